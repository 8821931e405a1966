// The histogram drawing: whole pictures of tiny rectangles worked out by
// hand, one curve for gray images, three for colour images, scaled to the
// largest count of the tables drawn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/imglib/histo.h"

namespace {

// One letter per pixel: '.' white, 'K' black, 'R', 'G', 'B' the curves.
std::vector<std::string> Render(int w, int h, int bits, const std::vector<long>& r, const std::vector<long>& g,
                                const std::vector<long>& b) {
    std::vector<uint32_t> px((size_t)w * (size_t)h, 0x12345678);
    renderhisto(px.data(), w, h, bits, r.data(), g.data(), b.data());
    std::vector<std::string> rows;
    for (int y = 0; y < h; ++y) {
        std::string s;
        for (int x = 0; x < w; ++x) {
            uint32_t c = px[(size_t)y * (size_t)w + (size_t)x];
            s += c == 0x00FFFFFF ? '.' : c == 0 ? 'K' : c == 0x00FF0000 ? 'R' : c == 0x0000A000 ? 'G'
                 : c == 0x000000FF ? 'B' : '?';
        }
        rows.push_back(s);
    }
    return rows;
}

std::vector<long> Table(std::initializer_list<std::pair<int, long>> counts) {
    std::vector<long> t(256, 0);
    for (auto [level, n] : counts) t[(size_t)level] = n;
    return t;
}

}  // namespace

TEST(DrawHisto, PicturesOfTinyRectangles) {
    struct Case {
        const char* name;
        int w, h, bits;
        std::vector<long> r, g, b;
        std::vector<std::string> want;
    };
    const std::vector<long> none = Table({});
    const Case cases[] = {
        // Levels 0..84 fall in column 0, 85..169 in 1, 170..254 in 2, 255 in 3;
        // the peak (2 pixels of level 0) touches the top.
        {"gray", 4, 3, 8, Table({{0, 2}, {100, 1}}), none, none, {"K...", "KK..", "KKKK"}},
        // The other tables are not drawn for 8 bits, nor counted in the scale.
        {"gray ignores green and blue", 4, 3, 8, Table({{0, 2}, {100, 1}}), Table({{5, 1000}}), Table({{9, 7}}),
         {"K...", "KK..", "KKKK"}},
        {"empty lies on the bottom edge", 3, 2, 8, none, none, none, {"...", "KKK"}},
        {"negative counts count as 0", 3, 2, 8, Table({{0, -5}}), none, none, {"...", "KKK"}},
        // Red, then green, then blue: the last drawn shows where they meet.
        {"colour", 2, 5, 24, Table({{0, 4}}), Table({{255, 2}}), none, {"R.", "R.", "RG", "RG", "BB"}},
        {"4 bits: one curve", 4, 3, 4, Table({{0, 2}, {100, 1}}), none, none, {"K...", "KK..", "KKKK"}},
        {"one pixel", 1, 1, 24, Table({{7, 3}}), none, none, {"B"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(c.w, c.h, c.bits, c.r, c.g, c.b), c.want) << c.name;
}

TEST(DrawHisto, LargeCountsScaleWithoutOverflow) {
    // Counts of a huge image: the products are taken in 64 bits.
    std::vector<long> r = Table({{0, 3000000000L}, {255, 1500000000L}});
    auto rows = Render(2, 3, 8, r, Table({}), Table({}));
    EXPECT_EQ(rows, (std::vector<std::string>{"K.", "KK", "K."}));
}
