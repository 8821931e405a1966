// Writes the seed inputs of the fuzz targets into DIR/<ext>/ (load targets)
// and DIR/info/ (the description target, each file prefixed with the byte
// that picks its format): every save type of the format table for every depth
// its save list names, small odd sizes, and a few TIF layouts that only other
// writers produce (tiles, separate planes, 16-bit samples, min-is-white).
//   fuzz_seeds DIR
#include <sys/stat.h>
#include <tiffio.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/files.h"
#include "fuzz/fuzz_util.h"
#include "platform/imglib/codecs.h"
#include "tests/support/test_images.h"

namespace {

// A file that cannot be opened comes back empty, which Keep takes as nothing to store.
std::vector<uint8_t> Read(const std::string& name) {
    std::vector<uint8_t> b;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back((uint8_t)c);
    std::fclose(f);
    return b;
}

void Write(const std::string& name, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return;
    // The negation uses up the result of fwrite, because GCC still warns about an ignored result
    // under a plain cast to void.
    if (!b.empty()) (void)!std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}

// The index found here becomes the first byte of an info seed, which fuzz_info takes modulo 8 to
// choose the extension again. An extension not in the list gives 0.
int RowOf(const char* ext) {
    for (int i = 0; i < 8; ++i)
        if (std::string(kvfuzz::kReadable[i]) == ext) return i;
    return 0;
}

// Copies a seed of extension ext into the load and info corpora.
void Keep(const std::string& dir, const std::string& file, const char* ext, const std::string& tag) {
    std::vector<uint8_t> b = Read(file);
    if (b.empty()) return;
    Write(dir + "/" + (ext + 1) + "/" + tag, b);
    // The prefix goes in only after the load seed is written, since fuzz_load takes its whole
    // input as the file.
    b.insert(b.begin(), (uint8_t)RowOf(ext));
    Write(dir + "/info/" + (ext + 1) + "_" + tag, b);
}

// Writes one TIFF of the given layout. If it cannot be opened no file appears, and Keep then skips
// the seed.
void TiffSeed(const std::string& name, int bps, int spp, int photo, int planar, bool tiled, int comp) {
    TIFF* t = TIFFOpen(name.c_str(), "w");
    if (!t) return;
    // Neither side is a multiple of the tile side 16 or the strip height 5, so tiles overhang the
    // right and bottom edges and the last strip holds one row (21 = 4 * 5 + 1).
    const uint32_t w = 37, h = 21;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bps);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photo);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(t, TIFFTAG_COMPRESSION, comp);
    if (tiled) {
        TIFFSetField(t, TIFFTAG_TILEWIDTH, 16);
        TIFFSetField(t, TIFFTAG_TILELENGTH, 16);
    } else {
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 5);
    }
    // libtiff works out these sizes from the tags, so all of them must be set before this line.
    std::vector<uint8_t> block(tiled ? (size_t)TIFFTileSize(t) : (size_t)TIFFStripSize(t));
    // A fixed pattern keeps the seeds the same from run to run. The i / 7 term shifts it slowly,
    // so it does not simply repeat every 256 bytes.
    for (size_t i = 0; i < block.size(); ++i) block[i] = (uint8_t)(i * 37 + i / 7);
    // With separate planes each sample has its own strips or tiles, so an RGB file is written in
    // three passes; interleaved samples need one.
    const int planes = planar == PLANARCONFIG_SEPARATE ? spp : 1;
    if (tiled) {
        // Tiles start at x = 0, 16, 32 and y = 0, 16, which makes six per plane, all with the same
        // bytes.
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; y += 16)
                for (uint32_t x = 0; x < w; x += 16)
                    TIFFWriteEncodedTile(t, TIFFComputeTile(t, x, y, 0, (uint16_t)p), block.data(), (tmsize_t)block.size());
    } else {
        for (int p = 0; p < planes; ++p)
            for (uint32_t y = 0; y < h; y += 5)
                TIFFWriteEncodedStrip(t, TIFFComputeStrip(t, y, (uint16_t)p), block.data(), (tmsize_t)block.size());
    }
    TIFFClose(t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // The results of mkdir are ignored so that an existing directory can be filled again.
    mkdir(dir.c_str(), 0755);
    for (const char* e : kvfuzz::kReadable) mkdir((dir + "/" + (e + 1)).c_str(), 0755);
    mkdir((dir + "/info").c_str(), 0755);
    const std::string scratch = dir + "/scratch";
    for (int bpp : {1, 8, 24}) {
        kvtest::TestImage img(23, 17, bpp);
        if (bpp == 1) {
            // Only the first eight pixels of each row are set; the XOR with y makes every row
            // differ, 0x5a in row 0 and 0x5b in row 1.
            for (int y = 0; y < 17; ++y) img_row(&img.d, (unsigned)y)[0] = (uint8_t)(0x5a ^ y);
        } else {
            kvtest::FillPhotoLike(&img.d, 7);
        }
        for (const signed char* t = SaveListFor(bpp); *t != -1; ++t) {
            const char* ext = FileList[*t].fextn;
            if (!FileList[*t].ldfctn) continue;  // write-only
            std::string file = scratch + ext;
            // A type that cannot be saved at this depth is left out without stopping the run.
            if (save_file(file.c_str(), &img.d, *t) != 0) continue;
            // An 8-bit image saved as type 9 under .bmp becomes bmp/type9_8 and info/bmp_type9_8.
            Keep(dir, file, ext, "type" + std::to_string(*t) + "_" + std::to_string(bpp));
            // The scratch name is reused for each type with this extension, so a leftover file
            // could be taken for the next seed.
            std::remove(file.c_str());
        }
    }
    {
        kvtest::TestImage img(23, 17, 24);
        kvtest::FillPhotoLike(&img.d, 9);
        std::string file = scratch + ".jpg";
        // Calls the codec directly, because save_jpg passes mode 2 for every type and so never
        // writes this variant.
        if (savejpgex(file.c_str(), &img.d, 80, 1) == 0) Keep(dir, file, ".jpg", "progressive");
        std::remove(file.c_str());
    }
    struct {
        int bps, spp, photo, planar;
        bool tiled;
        int comp;
        const char* tag;
    } tifs[] = {
        {8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_SEPARATE, false, COMPRESSION_NONE, "separate"},
        {8, 3, PHOTOMETRIC_RGB, PLANARCONFIG_CONTIG, true, COMPRESSION_LZW, "tiled_rgb"},
        {1, 1, PHOTOMETRIC_MINISWHITE, PLANARCONFIG_CONTIG, true, COMPRESSION_PACKBITS, "tiled_bilevel"},
        {16, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, COMPRESSION_DEFLATE, "gray16"},
        {8, 4, PHOTOMETRIC_SEPARATED, PLANARCONFIG_CONTIG, false, COMPRESSION_NONE, "cmyk"},
        {4, 1, PHOTOMETRIC_MINISBLACK, PLANARCONFIG_CONTIG, false, COMPRESSION_NONE, "gray4"},
    };
    for (const auto& s : tifs) {
        std::string file = scratch + ".tif";
        TiffSeed(file, s.bps, s.spp, s.photo, s.planar, s.tiled, s.comp);
        Keep(dir, file, ".tif", s.tag);
        std::remove(file.c_str());
    }
    return 0;
}
