// The Gaussian smoothing of the edge detector written pixel by pixel, as the
// detector's description states it: the reference the row-at-a-time routine
// must match bit for bit.
#pragma once

#include <vector>

namespace canny_oracle {

inline std::vector<short> GaussianSmooth(const std::vector<unsigned char>& image, int rows,
                                         int cols, const float* kernel, int windowsize) {
    const int center = windowsize / 2;
    std::vector<float> tempim((size_t)rows * cols);
    std::vector<short> smoothedim((size_t)rows * cols);
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            float dot = 0.0f, sum = 0.0f;
            for (int cc = -center; cc <= center; ++cc) {
                if (c + cc < 0 || c + cc >= cols) continue;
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
            smoothedim[(size_t)r * cols + c] = (short)((double)dot * 90.0 / (double)sum + 0.5);
        }
    }
    return smoothedim;
}

}  // namespace canny_oracle
