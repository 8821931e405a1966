// The smoothing and the non-maximum suppression of the edge detector written
// the straightforward way, pixel by pixel and branch by branch: the
// references the faster routines must match bit for bit.
#pragma once

#include <vector>

namespace canny_oracle {

// Recomputes two stages of edge detection in plain loops, so that a faster routine can be compared
// with the results exactly. GaussianSmooth filters along the rows into a float buffer, then down
// the columns of that buffer into shorts scaled by 90. NonMaxSupp takes gradient magnitudes and
// their two components and marks with 128 the pixels that stand out across the edge. The functions
// share no state, and the order and width of each rounding are part of the result.
inline std::vector<short> GaussianSmooth(const std::vector<unsigned char>& image, int rows,
                                         int cols, const float* kernel, int windowsize) {
    // The window must be odd, because taps 0 to 2 * center are read: 5 gives center 2 and taps 0
    // to 4.
    const int center = windowsize / 2;
    std::vector<float> tempim((size_t)rows * cols);
    std::vector<short> smoothedim((size_t)rows * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            float dot = 0.0f, sum = 0.0f;
            for (int cc = -center; cc <= center; ++cc) {
                // Taps beyond the border are skipped, and dividing by the sum of those used keeps
                // a uniform level unchanged there.
                if (c + cc < 0 || c + cc >= cols) continue;
                // Rounding to float after each tap is deliberate; accumulating in double
                // throughout could change the last bits.
                dot = (float)((double)dot +
                              (double)image[(size_t)r * cols + c + cc] * (double)kernel[center + cc]);
                sum = (float)((double)sum + (double)kernel[center + cc]);
            }
            tempim[(size_t)r * cols + c] = (float)((double)dot / (double)sum);
        }
    }
    for (int c = 0; c < cols; ++c) {
        for (int r = 0; r < rows; ++r) {
            float dot = 0.0f, sum = 0.0f;
            for (int rr = -center; rr <= center; ++rr) {
                if (r + rr < 0 || r + rr >= rows) continue;
                dot = (float)((double)dot + (double)tempim[(size_t)(r + rr) * cols + c] *
                                                (double)kernel[center + rr]);
                sum = (float)((double)sum + (double)kernel[center + rr]);
            }
            // Adding 0.5 before truncation rounds non-negative values to nearest; level 255 gives
            // 22950, which fits a short.
            smoothedim[(size_t)r * cols + c] = (short)((double)dot * 90.0 / (double)sum + 0.5);
        }
    }
    return smoothedim;
}


// Non-maximum suppression branching on the signs and sizes of the gradient,
// row by row of the octant table. Border pixels are 0.
inline std::vector<unsigned char> NonMaxSupp(const short* mag, const short* gradx, const short* grady,
                                             int rows, int cols) {
    std::vector<unsigned char> result((size_t)rows * cols, 0);
    for (int r = 1; r <= rows - 2; ++r) {
        for (int c = 1; c <= cols - 2; ++c) {
            const size_t p = (size_t)r * cols + c;
            const int M = mag[p];
            // This test must precede the divisions by M below.
            if (M == 0) {
                result[p] = 0;
                continue;
            }
            const int gx = gradx[p], gy = grady[p];
            const float xperp = (float)(-(double)gx / (double)M);
            const float yperp = (float)((double)gy / (double)M);
            // Held as int so that differences of two shorts cannot overflow.
            const int N = mag[p - cols], S = mag[p + cols], W = mag[p - 1], E = mag[p + 1];
            const int NW = mag[p - cols - 1], NE = mag[p - cols + 1];
            const int SW = mag[p + cols - 1], SE = mag[p + cols + 1];
            // The two interpolated neighbours across the gradient, as
            // differences to M weighted by the unit normal.
            int a1, b1, a2, b2;
            if (gx >= 0) {
                if (gy >= 0) {
                    if (gx >= gy) {
                        // With gx 3, gy 1, M 10, W 8, NW 0, E 6, SE 12: mag1 is -0.6 - 0.8 = -1.4
                        // and mag2 is -1.2 + 0.6 = -0.6, so the pixel is marked.
                        a1 = M - W;  b1 = NW - W;  a2 = M - E;  b2 = SE - E;
                    } else {
                        a1 = N - NW; b1 = N - M;   a2 = S - SE; b2 = S - M;
                    }
                } else {
                    if (gx >= -gy) {
                        a1 = M - W;  b1 = W - SW;  a2 = M - E;  b2 = E - NE;
                    } else {
                        a1 = S - SW; b1 = M - S;   a2 = N - NE; b2 = M - N;
                    }
                }
            } else {
                if (gy >= 0) {
                    if (-gx >= gy) {
                        a1 = E - M;  b1 = NE - E;  a2 = W - M;  b2 = SW - W;
                    } else {
                        a1 = NE - N; b1 = N - M;   a2 = SW - S; b2 = S - M;
                    }
                } else {
                    // Strict, unlike the other three size tests: gx = gy = -5 takes the else
                    // branch.
                    if (-gx > -gy) {
                        a1 = E - M;  b1 = E - SE;  a2 = W - M;  b2 = W - NW;
                    } else {
                        a1 = SE - S; b1 = M - S;   a2 = NW - N; b2 = M - N;
                    }
                }
            }
            // A negative value means the interpolated neighbour on that side is below M.
            const float mag1 = (float)((double)a1 * (double)xperp + (double)b1 * (double)yperp);
            const float mag2 = (float)((double)a2 * (double)xperp + (double)b2 * (double)yperp);
            // mag1 = 0 still allows a candidate, mag2 = 0 does not.
            result[p] = (mag1 <= 0.0f && mag2 < 0.0f) ? 128 : 0;
        }
    }
    return result;
}

}  // namespace canny_oracle
