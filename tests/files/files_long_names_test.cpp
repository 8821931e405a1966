// Names are kept whole up to the system's limit: loads, saves and
// descriptions see the whole name; a longer one is refused, never cut.
#include <sys/stat.h>

#include "tests/files/files_util.h"

using namespace kvf;

namespace {

// A folder about `length` characters deep, in names of 199 characters.
std::string DeepFolder(const TempDir& dir, size_t length) {
    std::string folder = dir.path;
    while (folder.size() + 200 < length) {
        folder += "/" + std::string(199, 'f');
        if (mkdir(folder.c_str(), 0755) != 0) return "";
    }
    return folder;
}

}  // namespace

TEST(LongNames, FilesOfNearlyPathMaxCharactersLoadSaveAndDescribe) {
    TempDir dir;
    std::string folder = DeepFolder(dir, PATH_MAX - 240);
    ASSERT_FALSE(folder.empty());
    // The name itself is as long as a name may be, so the temporary file of
    // a save must be named within the folder, not beside the whole path.
    std::string name = folder + "/" + std::string(251, 'n') + ".png";
    ASSERT_LT(name.size(), (size_t)PATH_MAX);
    kvtest::TestImage src(23, 19, 8);
    kvtest::FillPhotoLike(src.get(), 6);
    ASSERT_EQ(save_file(name.c_str(), src.get(), 14), 0);
    ASSERT_EQ(save_file(name.c_str(), src.get(), 14), 0);  // over the file just written
    kvtest::TestImage img(16, 16, 8);
    ASSERT_EQ(load_file(name.c_str(), img.get()), 0);
    EXPECT_EQ(img_width(img.get()), 23);
    char text[INFO_TEXT_SIZE];
    ASSERT_EQ(info_png(name.c_str(), text), 0);
    EXPECT_EQ(std::string(text).rfind("File name: " + name + "\n", 0), 0u);
    // One character more than the system takes.
    std::string too_long = folder + "/" + std::string(PATH_MAX - folder.size() - 5, 'x') + ".png";
    ASSERT_EQ(too_long.size(), (size_t)PATH_MAX);
    EXPECT_EQ(save_file(too_long.c_str(), src.get(), 14), BAD_CRT);
    EXPECT_EQ(load_file(too_long.c_str(), img.get()), BAD_OPN);
}
