// The straightforward resize, kept as the oracle of resizeex: the same
// arithmetic one sample at a time, axis by axis (columns first), each output
// sample computed on its own from a strided line of 8.8 fixed-point samples.
#pragma once

#include <cstdint>
#include <vector>

namespace kvtest {

// One axis: n_in samples at stride `sin` become n_out samples at stride `sout`.
inline void OracleResampleLine(const uint16_t* in, size_t sin, unsigned n_in, uint16_t* out, size_t sout,
                               unsigned n_out, int mode) {
    if (mode == 0) {
        for (unsigned i = 0; i < n_out; ++i) {
            unsigned long long s = ((unsigned long long)(2 * i + 1) * n_in) / (2ull * n_out);
            out[i * sout] = in[s * sin];
        }
    } else if (n_out < n_in) {
        // Output i covers [i n_in, (i + 1) n_in) and source k [k n_out, (k + 1) n_out).
        for (unsigned i = 0; i < n_out; ++i) {
            unsigned long long a = (unsigned long long)i * n_in, b = a + n_in;
            unsigned long long k = a / n_out, sum = 0;
            for (; k * n_out < b; ++k) {
                unsigned long long lo = k * n_out > a ? k * n_out : a;
                unsigned long long hi = (k + 1) * n_out < b ? (k + 1) * n_out : b;
                sum += (hi - lo) * in[k * sin];
            }
            out[i * sout] = (uint16_t)((sum + n_in / 2) / n_in);
        }
    } else {
        // Source position of output centre i: ((2i + 1) n_in - n_out) / (2 n_out).
        unsigned long long den = 2ull * n_out;
        for (unsigned i = 0; i < n_out; ++i) {
            long long num = (long long)(2 * i + 1) * n_in - n_out;
            unsigned x0 = 0, f = 0;
            if (num > 0) {
                x0 = (unsigned)(num / (long long)den);
                unsigned long long fr = (unsigned long long)num % den;
                f = (unsigned)((fr * 256 + den / 2) / den);
                if (f == 256) {
                    ++x0;
                    f = 0;
                }
            }
            if (x0 >= n_in - 1) {
                x0 = n_in - 1;
                f = 0;
            }
            unsigned v0 = in[x0 * sin], v1 = f ? in[(x0 + 1) * sin] : v0;
            out[i * sout] = (uint16_t)((v0 * (256 - f) + v1 * f + 128) >> 8);
        }
    }
}

// A packed w x h plane of c channels scaled to nw x nh.
inline std::vector<uint8_t> OracleResize(const std::vector<uint8_t>& in, unsigned w, unsigned h, int c,
                                         unsigned nw, unsigned nh, int mode) {
    std::vector<uint16_t> a(in.size()), b((size_t)nw * c * h), col(nh);
    for (size_t i = 0; i < in.size(); ++i) a[i] = (uint16_t)(in[i] << 8);
    for (unsigned y = 0; y < h; ++y)
        for (int k = 0; k < c; ++k)
            OracleResampleLine(a.data() + (size_t)y * w * c + k, c, w, b.data() + (size_t)y * nw * c + k, c, nw, mode);
    std::vector<uint8_t> out((size_t)nw * nh * c);
    for (unsigned x = 0; x < nw; ++x)
        for (int k = 0; k < c; ++k) {
            OracleResampleLine(b.data() + (size_t)x * c + k, (size_t)nw * c, h, col.data(), 1, nh, mode);
            for (unsigned y = 0; y < nh; ++y) {
                unsigned v = (col[y] + 128u) >> 8;
                out[((size_t)y * nw + x) * c + k] = (uint8_t)(v > 255 ? 255 : v);
            }
        }
    return out;
}

}  // namespace kvtest
