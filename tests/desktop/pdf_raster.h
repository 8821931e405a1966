// A PDF's first page rasterised by pdftoppm (gray, 100 dots per inch) and
// the box of what is not paper on it: the print tests' view of a printout.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace kvdesk {

struct Raster {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
    int left = 0, top = 0, right = -1, bottom = -1;  // the box of pixels darker than 240
    int At(int x, int y) const { return px[(size_t)y * w + x]; }
};

// Rasterises `pdf` into `out`.pgm and reads it; false when either fails.
inline bool RasterisePdf(const std::string& pdf, const std::string& out, Raster* r) {
    std::string cmd = "pdftoppm -r 100 -gray -singlefile '" + pdf + "' '" + out + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    FILE* f = std::fopen((out + ".pgm").c_str(), "rb");
    if (!f) return false;
    int maxval = 0;
    bool ok = std::fscanf(f, "P5 %d %d %d", &r->w, &r->h, &maxval) == 3 && maxval == 255 && std::fgetc(f) != EOF;
    if (ok) {
        r->px.resize((size_t)r->w * r->h);
        ok = std::fread(r->px.data(), 1, r->px.size(), f) == r->px.size();
    }
    std::fclose(f);
    if (!ok) return false;
    r->left = r->w;
    r->top = r->h;
    for (int y = 0; y < r->h; ++y)
        for (int x = 0; x < r->w; ++x)
            if (r->At(x, y) < 240) {
                r->left = std::min(r->left, x);
                r->right = std::max(r->right, x);
                r->top = std::min(r->top, y);
                r->bottom = std::max(r->bottom, y);
            }
    return true;
}

}  // namespace kvdesk
