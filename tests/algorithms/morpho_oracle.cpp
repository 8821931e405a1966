/*
 * Computes reference results for morphology operations by brute force on a plain byte plane.
 * morpho_plane looks up one or two steps for the code; for each step the Engine copies the plane
 * into a framed buffer, writes the result into a second framed buffer and copies the interior
 * back, so a second step starts from the first one's output. The neighbour offsets come from disc
 * and hold only for the framed row length they were built with. morpho_image feeds the channels of
 * an image area through morpho_plane one at a time.
 */
#include "tests/algorithms/morpho_oracle.h"

#include <cmath>
#include <cstring>

#include "tests/support/test_images.h"

namespace oracle {

Disc disc(int r, int longx) {
    Disc d;
    const int r2 = r * r;
    for (int m = -r; m <= r; ++m)
        for (int e = -r; e <= r; ++e) {
            // The centre is left out because the steps test or start from the pixel's own value
            // before they visit the offsets.
            if (m == 0 && e == 0) continue;
            float x = (float)(m * m + e * e);
            if (r2 >= x) {
                d.voisin.push_back(e + m * longx);
                // The weight is the distance rounded to the nearest integer. At r = 2 the diagonal
                // (1, 1) has x = 2, and 1.41 + 0.5 truncates to 1, while (0, 2) has x = 4 and
                // weight 2.
                d.boule.push_back((int)(std::sqrt((double)x) + 0.5));
            }
        }
    return d;
}

namespace {

struct Engine {
    int dx, dy, r, longx;
    Disc d;
    std::vector<uint8_t> imbyte, result;
    uint8_t dat;

    void prepa(const std::vector<uint8_t>& image) {
        // The frame is r pixels wide on each side, so p + voisin[k] stays inside the buffer even
        // for a corner pixel.
        imbyte.assign((size_t)longx * (dy + 2 * r), dat);
        result.assign(imbyte.size(), dat);
        for (int i = 0; i < dy; ++i)
            std::memcpy(&imbyte[(size_t)(i + r) * longx + r], &image[(size_t)i * dx], (size_t)dx);
    }
    void fill(std::vector<uint8_t>& image) const {
        for (int i = 0; i < dy; ++i)
            std::memcpy(&image[(size_t)i * dx], &result[(size_t)(i + r) * longx + r], (size_t)dx);
    }
    size_t pos(int i, int j) const { return (size_t)(i + r) * longx + r + j; }

    // dilate_8 (max of n - boule) or erode_8 (min of n + boule).
    void grey(bool dilate) {
        for (int i = 0; i < dy; ++i)
            for (int j = 0; j < dx; ++j) {
                size_t p = pos(i, j);
                // Starting from the pixel itself keeps v within 0..255: a dilatation can only
                // raise it to at most 255 - 1, an erosion can only lower it to at least 0 + 1.
                int v = imbyte[p];
                for (size_t k = 0; k < d.voisin.size(); ++k) {
                    int n = imbyte[p + d.voisin[k]];
                    if (dilate && n - d.boule[k] > v) v = n - d.boule[k];
                    if (!dilate && n + d.boule[k] < v) v = n + d.boule[k];
                }
                result[p] = (uint8_t)v;
            }
    }
    // A background pixel with no foreground in reach is not written; it keeps the 0 that prepa put
    // in result. erode_2 relies on 255 in the same way.
    void dilate_2() {
        for (int i = 0; i < dy; ++i)
            for (int j = 0; j < dx; ++j) {
                size_t p = pos(i, j);
                if (imbyte[p]) {
                    result[p] = 255;
                    continue;
                }
                for (size_t k = 0; k < d.voisin.size(); ++k)
                    if (imbyte[p + d.voisin[k]]) {
                        result[p] = 255;
                        break;
                    }
            }
    }
    void erode_2() {
        for (int i = 0; i < dy; ++i)
            for (int j = 0; j < dx; ++j) {
                size_t p = pos(i, j);
                if (!imbyte[p]) {
                    result[p] = 0;
                    continue;
                }
                for (size_t k = 0; k < d.voisin.size(); ++k)
                    if (!imbyte[p + d.voisin[k]]) {
                        result[p] = 0;
                        break;
                    }
            }
    }
    void skelet_2() {
        const int dx2 = dx + 2;
        // Zero / non-zero neighbours of each pass: NW N NE W E SW S SE as
        // offsets.
        const int NW = -dx2 - 1, N = -dx2, NE = -dx2 + 1, W = -1, E = 1, SW = dx2 - 1, S = dx2, SE = dx2 + 1;
        const int passes[8][6] = {
            {NW, W, SW, NE, E, SE}, {W, NW, N, E, SE, S}, {NW, N, NE, SW, S, SE}, {N, NE, E, W, SW, S},
            {NE, E, SE, NW, W, SW}, {E, SE, S, W, NW, N}, {SW, S, SE, NW, N, NE}, {W, SW, S, N, NE, E},
        };
        int flag;
        // Each of the eight passes judges the whole plane from imbyte, and removals show only
        // after the copy at its end. The loop stops after a full round without a removal.
        do {
            flag = 1;
            for (const auto& t : passes) {
                for (int i = 0; i < dy; ++i)
                    for (int j = 0; j < dx; ++j) {
                        size_t p = (size_t)(i + 1) * dx2 + 1 + j;
                        if (imbyte[p] == 0) {
                            result[p] = 0;
                        } else if (imbyte[p + t[0]] == 0 && imbyte[p + t[1]] == 0 && imbyte[p + t[2]] == 0 &&
                                   imbyte[p + t[3]] != 0 && imbyte[p + t[4]] != 0 && imbyte[p + t[5]] != 0) {
                            result[p] = 0;
                            flag = 0;
                        } else {
                            result[p] = imbyte[p];
                        }
                    }
                imbyte = result;
            }
        } while (flag == 0);
    }
};

}  // namespace

void morpho_plane(int code, int rayon, std::vector<uint8_t>& image, int dx, int dy) {
    Engine e;
    e.dx = dx;
    e.dy = dy;
    e.r = code == 9 ? 1 : rayon;
    e.longx = dx + 2 * e.r;
    // The offsets depend on longx, so r and longx must be set first.
    e.d = disc(e.r, e.longx);
    // Steps: 1 dilate_8, 2 erode_8, 3 dilate_2, 4 erode_2, 5 skelet_2.
    static const int steps[10][2] = {{0, 0}, {1, 0}, {2, 0}, {1, 2}, {2, 1}, {4, 0}, {3, 0}, {3, 4}, {4, 3}, {5, 0}};
    for (int step : steps[code]) {
        if (!step) break;
        // The frame value must never win: 255 for erosions, 0 otherwise.
        e.dat = (step == 2 || step == 4) ? 255 : 0;
        e.prepa(image);
        switch (step) {
            case 1: e.grey(true); break;
            case 2: e.grey(false); break;
            case 3: e.dilate_2(); break;
            case 4: e.erode_2(); break;
            case 5: e.skelet_2(); break;
        }
        e.fill(image);
    }
}

void morpho_image(int code, int rayon, imgdes* img) {
    const int b = img_bpp(img) / 8;
    const int dx = (int)img_area_w(img), dy = (int)img_area_h(img);
    for (int k = 0; k < b; ++k) {
        std::vector<uint8_t> plane =
            kvtest::PlaneRect(img, k, (int)img->stx, (int)img->sty, (int)img->endx, (int)img->endy);
        morpho_plane(code, rayon, plane, dx, dy);
        for (int y = 0; y < dy; ++y)
            for (int x = 0; x < dx; ++x) kvtest::SetPx(img, (int)img->stx + x, (int)img->sty + y, k, plane[(size_t)y * dx + x]);
    }
}

}  // namespace oracle
