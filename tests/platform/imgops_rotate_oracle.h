// The straightforward rotation, kept as the oracle of rotate: every pixel of
// the box with its own floor() calls and bounds tests, on packed planes.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/imglib/ops_util.h"

namespace kvtest {

// Turns the packed w x h plane of c channels by `angle` degrees into `out`,
// a packed ow x oh plane holding the destination's levels, from the box of
// bw x bh; pixels the turn does not reach keep their levels.
inline void OracleRotate(const std::vector<uint8_t>& in, unsigned w, unsigned h, int c, double angle,
                         unsigned long long bw, unsigned long long bh, std::vector<uint8_t>* out, unsigned ow,
                         unsigned oh) {
    double sn, cs;
    imgops::turn_sincos(angle, &sn, &cs);
    const double hb = (double)bw / 2, vb = (double)bh / 2;
    const double hs = (double)w / 2 - 0.5, vs = (double)h / 2 - 0.5;
    const double lim = 1e-9;
    for (unsigned j = 0; j < oh; ++j) {
        double v = j + 0.5 - vb;
        for (unsigned i = 0; i < ow; ++i) {
            double u = i + 0.5 - hb;
            double sx = u * cs - v * sn + hs;
            double sy = u * sn + v * cs + vs;
            if (sx < -0.5 - lim || sy < -0.5 - lim || sx > w - 0.5 + lim || sy > h - 0.5 + lim) continue;
            double fx0 = std::floor(sx), fy0 = std::floor(sy);
            double fx = sx - fx0, fy = sy - fy0;
            long x0 = (long)fx0, y0 = (long)fy0, x1 = x0 + 1, y1 = y0 + 1;
            if (x0 < 0) x0 = 0;
            if (y0 < 0) y0 = 0;
            if (x1 > (long)w - 1) x1 = (long)w - 1;
            if (y1 > (long)h - 1) y1 = (long)h - 1;
            if (x0 > (long)w - 1) x0 = (long)w - 1;
            if (y0 > (long)h - 1) y0 = (long)h - 1;
            const uint8_t* r0 = in.data() + (size_t)y0 * w * c;
            const uint8_t* r1 = in.data() + (size_t)y1 * w * c;
            for (int k = 0; k < c; ++k) {
                double top = r0[x0 * c + k] * (1 - fx) + r0[x1 * c + k] * fx;
                double bot = r1[x0 * c + k] * (1 - fx) + r1[x1 * c + k] * fx;
                double val = top * (1 - fy) + bot * fy + 0.5;
                (*out)[((size_t)j * ow + i) * c + k] = (uint8_t)(val < 0 ? 0 : val > 255 ? 255 : val);
            }
        }
    }
}

}  // namespace kvtest
