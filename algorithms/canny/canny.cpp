// The Canny edge detector (see canny.h for the contract), step by step;
// canny_edge runs the same steps in bands (canny_bands.cpp).
//
// Two steps are written for speed, each giving exactly the result of the
// straightforward form that the tests keep as the reference: the smoothing
// runs its loops tap by tap over a whole row instead of pixel by pixel (every
// pixel still adds its taps in the same order with the same roundings), and
// the non-maximum suppression looks the neighbours of the gradient's octant
// up in a table instead of branching on the gradient.
#include "algorithms/canny/canny.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstring>

#include "algorithms/filters/plane.h"
#include "platform/imglib/memory.h"

namespace {

enum : unsigned char { NOEDGE = 0, POSSIBLE_EDGE = 128, EDGE = 255 };

constexpr int kHistSize = 32768;

// Truncation toward zero, limited to the range of long long (thresholds of
// out-of-range fractions stay defined).
long long trunc_ll(double v) {
    if (v >= 9.0e18) return (long long)9.0e18;
    if (v <= -9.0e18) return -(long long)9.0e18;
    return (long long)v;
}

}  // namespace

int canny_window_size(float sigma) {
    return (int)(1.0 + 2.0 * std::ceil(2.5 * (double)sigma));
}

void make_gaussian_kernel(float sigma, float* kernel, int windowsize) {
    const int center = windowsize / 2;
    const double s = (double)sigma;
    float sum = 0.0f;
    for (int i = 0; i < windowsize; ++i) {
        float x = (float)(i - center);
        float fx = (float)(std::pow(2.71828, -0.5 * (double)x * (double)x / (s * s)) /
                           (s * std::sqrt(6.2831853)));
        kernel[i] = fx;
        sum = (float)((double)sum + (double)fx);
    }
    for (int i = 0; i < windowsize; ++i) kernel[i] = (float)((double)kernel[i] / (double)sum);
}

void gaussian_smooth(const unsigned char* image, int rows, int cols, const CannyWork* w,
                     short* smoothedim) {
    const float* kernel = w->kernel.get();
    const int center = w->windowsize / 2;
    float* rowsum = w->rowsum.get();
    float* tempim = w->tempim.get();
    float* line = w->line.get();

    // Along the rows. Column c takes the taps cc with 0 <= c + cc < cols,
    // in ascending cc; the sum of those taps depends on c only.
    for (int c = 0; c < cols; ++c) rowsum[c] = 0.0f;
    for (int cc = -center; cc <= center; ++cc) {
        const int lo = std::max(0, -cc), hi = std::min(cols, cols - cc);
        const double k = (double)kernel[center + cc];
        for (int c = lo; c < hi; ++c) rowsum[c] = (float)((double)rowsum[c] + k);
    }
    for (int r = 0; r < rows; ++r) {
        float* dot = tempim + (size_t)r * cols;
        const unsigned char* im = image + (size_t)r * cols;
        for (int c = 0; c < cols; ++c) dot[c] = 0.0f;
        for (int cc = -center; cc <= center; ++cc) {
            const int lo = std::max(0, -cc), hi = std::min(cols, cols - cc);
            const double k = (double)kernel[center + cc];
            const unsigned char* in = im + cc;
            for (int c = lo; c < hi; ++c) dot[c] = (float)((double)dot[c] + (double)in[c] * k);
        }
        for (int c = 0; c < cols; ++c) dot[c] = (float)((double)dot[c] / (double)rowsum[c]);
    }

    // Along the columns; here the taps that stay inside depend on the row only.
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) line[c] = 0.0f;
        float sum = 0.0f;
        const int lo = std::max(-center, -r), hi = std::min(center, rows - 1 - r);
        for (int rr = lo; rr <= hi; ++rr) {
            const double k = (double)kernel[center + rr];
            const float* in = tempim + (size_t)(r + rr) * cols;
            for (int c = 0; c < cols; ++c) line[c] = (float)((double)line[c] + (double)in[c] * k);
            sum = (float)((double)sum + k);
        }
        short* out = smoothedim + (size_t)r * cols;
        for (int c = 0; c < cols; ++c)
            out[c] = (short)((double)line[c] * 90.0 / (double)sum + 0.5);
    }
}

void derrivative_x_y(const short* s, int rows, int cols, short* delta_x, short* delta_y) {
    for (int r = 0; r < rows; ++r) {
        const short* in = s + (size_t)r * cols;
        short* dx = delta_x + (size_t)r * cols;
        dx[0] = (short)(in[1] - in[0]);
        for (int c = 1; c < cols - 1; ++c) dx[c] = (short)(in[c + 1] - in[c - 1]);
        dx[cols - 1] = (short)(in[cols - 1] - in[cols - 2]);
    }
    for (int c = 0; c < cols; ++c) {
        delta_y[c] = (short)(s[cols + c] - s[c]);
        const size_t last = (size_t)(rows - 1) * cols;
        delta_y[last + c] = (short)(s[last + c] - s[last - cols + c]);
    }
    for (int r = 1; r < rows - 1; ++r) {
        const short* up = s + (size_t)(r - 1) * cols;
        const short* down = s + (size_t)(r + 1) * cols;
        short* dy = delta_y + (size_t)r * cols;
        for (int c = 0; c < cols; ++c) dy[c] = (short)(down[c] - up[c]);
    }
}

void magnitude_x_y(const short* delta_x, const short* delta_y, int rows, int cols,
                   short* magnitude) {
    const size_t n = (size_t)rows * cols;
    for (size_t i = 0; i < n; ++i) {
        int sq1 = (int)delta_x[i] * (int)delta_x[i];
        int sq2 = (int)delta_y[i] * (int)delta_y[i];
        magnitude[i] = (short)(0.5 + std::sqrt((double)sq1 + (double)sq2));
    }
}

void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols,
                  unsigned char* result) {
    for (int c = 0; c < cols; ++c) {
        result[c] = NOEDGE;
        result[(size_t)(rows - 1) * cols + c] = NOEDGE;
    }
    for (int r = 0; r < rows; ++r) {
        result[(size_t)r * cols] = NOEDGE;
        result[(size_t)r * cols + cols - 1] = NOEDGE;
    }
    for (int r = 1; r <= rows - 2; ++r) {
        const size_t p = (size_t)r * cols;
        canny_nms_row(mag + p, gradx + p, grady + p, cols, 1, cols - 1, result + p);
    }
}

void canny_nms_row(const short* mag, const short* gradx, const short* grady, int cols, int c0,
                   int c1, unsigned char* result) {
    // The two interpolated neighbours across the gradient are
    //   mag1 = (A - B) * xperp + (C - D) * yperp,  mag2 = (E - F) * xperp + (G - H) * yperp
    // with A..H magnitudes around the pixel chosen by the gradient's octant;
    // the octants are numbered 4 (gx < 0) + 2 (gy < 0) + 1 (the steeper half),
    // the steeper half being |gx| < |gy|, or |gx| <= |gy| when both are
    // negative. Looking the neighbours up in a table instead of branching
    // keeps the per-pixel arithmetic and order unchanged.
    const int M = 0, N = -cols, S = cols, W = -1, E = 1;
    const int NW = -cols - 1, NE = -cols + 1, SW = cols - 1, SE = cols + 1;
    const int pick[8][8] = {
        {M, W, NW, W, M, E, SE, E},   // gx >= 0, gy >= 0, gx >= gy
        {N, NW, N, M, S, SE, S, M},   // gx >= 0, gy >= 0, gx < gy
        {M, W, W, SW, M, E, E, NE},   // gx >= 0, gy < 0, gx >= -gy
        {S, SW, M, S, N, NE, M, N},   // gx >= 0, gy < 0, gx < -gy
        {E, M, NE, E, W, M, SW, W},   // gx < 0, gy >= 0, -gx >= gy
        {NE, N, N, M, SW, S, S, M},   // gx < 0, gy >= 0, -gx < gy
        {E, M, E, SE, W, M, W, NW},   // gx < 0, gy < 0, -gx > -gy
        {SE, S, M, S, NW, N, M, N},   // gx < 0, gy < 0, -gx <= -gy
    };
    for (int c = c0; c < c1; ++c) {
        const short* m = mag + c;
        const int m00 = m[0];
        if (m00 == 0) {
            result[c] = NOEDGE;
            continue;
        }
        const int gx = gradx[c], gy = grady[c];
        const float xperp = (float)(-(double)gx / (double)m00);
        const float yperp = (float)((double)gy / (double)m00);
        const int ax = gx < 0 ? -gx : gx, ay = gy < 0 ? -gy : gy;
        const int q = (gx < 0) * 4 + (gy < 0) * 2;
        const int steep = q == 6 ? (ax <= ay) : (ax < ay);
        const int* o = pick[q + steep];
        const float mag1 = (float)((double)(m[o[0]] - m[o[1]]) * (double)xperp +
                                   (double)(m[o[2]] - m[o[3]]) * (double)yperp);
        const float mag2 = (float)((double)(m[o[4]] - m[o[5]]) * (double)xperp +
                                   (double)(m[o[6]] - m[o[7]]) * (double)yperp);
        // mag1 = 0 still allows a candidate, mag2 = 0 does not.
        result[c] = ((mag1 <= 0.0f) & (mag2 < 0.0f)) ? POSSIBLE_EDGE : NOEDGE;
    }
}

void follow_edges(unsigned char* edge, const short* mag, int cols, int pos, long long lowval,
                  int* stack) {
    // (dx, dy) = (1,0) (1,1) (0,1) (-1,1) (-1,0) (-1,-1) (0,-1) (1,-1), dy = 1 the row above.
    const int off[8] = {1, -cols + 1, -cols, -cols - 1, -1, cols - 1, cols, cols + 1};
    int top = 0;
    stack[top++] = pos;
    while (top > 0) {
        const int p = stack[--top];
        for (int k = 0; k < 8; ++k) {
            const int q = p + off[k];
            if (edge[q] == POSSIBLE_EDGE && mag[q] > lowval) {
                edge[q] = EDGE;
                stack[top++] = q;
            }
        }
    }
}

int canny_thresholds(const int* hist, float tlow, float thigh, long long* lowval) {
    // Candidates of magnitude 0 are not counted.
    long long numedges = 0;
    int maximum_mag = 0;
    for (int m = 1; m < kHistSize; ++m) {
        if (hist[m] != 0) maximum_mag = m;
        numedges += hist[m];
    }
    const long long highcount = trunc_ll((double)numedges * (double)thigh + 0.5);

    int r = 1;
    long long count = hist[1];
    while (r < maximum_mag - 1 && count < highcount) {
        r++;
        count += hist[r];
    }
    *lowval = trunc_ll((double)r * (double)tlow + 0.5);
    return r;
}

void apply_hysteresis(const short* mag, const unsigned char* nms, int rows, int cols, float tlow,
                      float thigh, unsigned char* edge, int* hist, int* stack) {
    const size_t n = (size_t)rows * cols;
    for (size_t i = 0; i < n; ++i) edge[i] = nms[i] == POSSIBLE_EDGE ? POSSIBLE_EDGE : NOEDGE;
    for (int r = 0; r < rows; ++r) {
        edge[(size_t)r * cols] = NOEDGE;
        edge[(size_t)r * cols + cols - 1] = NOEDGE;
    }
    for (int c = 0; c < cols; ++c) {
        edge[c] = NOEDGE;
        edge[(size_t)(rows - 1) * cols + c] = NOEDGE;
    }

    std::memset(hist, 0, sizeof(int) * kHistSize);
    for (size_t i = 0; i < n; ++i)
        if (edge[i] == POSSIBLE_EDGE) hist[mag[i]]++;
    long long lowthreshold;
    const int highthreshold = canny_thresholds(hist, tlow, thigh, &lowthreshold);

    for (size_t i = 0; i < n; ++i) {
        if (edge[i] == POSSIBLE_EDGE && mag[i] >= highthreshold) {
            edge[i] = EDGE;
            follow_edges(edge, mag, cols, (int)i, lowthreshold, stack);
        }
    }
    // Written unconditionally, so that the loop vectorises.
    for (size_t i = 0; i < n; ++i) edge[i] = edge[i] == EDGE ? EDGE : NOEDGE;
}

int canny_work_alloc(CannyWork* w, int rows, int cols, float sigma) {
    size_t n;
    if (rows < 1 || cols < 1 || !kv_mul_ok((size_t)rows, (size_t)cols, &n) || n > (size_t)INT_MAX)
        return BAD_MEM;
    w->windowsize = canny_window_size(sigma);
    w->kernel = kv_alloc<float>((size_t)w->windowsize);
    w->rowsum = kv_alloc<float>((size_t)cols);
    w->line = kv_alloc<float>((size_t)cols);
    w->tempim = kv_alloc<float>(n);
    w->smoothedim = kv_alloc<short>(n);
    w->delta_x = kv_alloc<short>(n);
    w->delta_y = kv_alloc<short>(n);
    w->magnitude = kv_alloc<short>(n);
    w->nms = kv_alloc<unsigned char>(n);
    w->hist = kv_alloc<int>(kHistSize);
    w->stack = kv_alloc<int>(n);
    if (!w->kernel || !w->rowsum || !w->line || !w->tempim || !w->smoothedim || !w->delta_x ||
        !w->delta_y || !w->magnitude || !w->nms || !w->hist || !w->stack)
        return BAD_MEM;
    return NO_ERROR_CODE;
}

void canny(const unsigned char* image, int rows, int cols, float sigma, float tlow, float thigh,
           unsigned char* edge, const CannyWork* w) {
    make_gaussian_kernel(sigma, w->kernel.get(), w->windowsize);
    gaussian_smooth(image, rows, cols, w, w->smoothedim.get());
    derrivative_x_y(w->smoothedim.get(), rows, cols, w->delta_x.get(), w->delta_y.get());
    magnitude_x_y(w->delta_x.get(), w->delta_y.get(), rows, cols, w->magnitude.get());
    non_max_supp(w->magnitude.get(), w->delta_x.get(), w->delta_y.get(), rows, cols, w->nms.get());
    apply_hysteresis(w->magnitude.get(), w->nms.get(), rows, cols, tlow, thigh, edge, w->hist.get(),
                     w->stack.get());
}

int canny_edge(void* hWnd, float c_sigma, float c_tlow, float c_thigh, imgdes* srcimg,
               imgdes* desimg) {
    // Depth first (-26), then the areas of both images (-5, or -26 for a
    // destination of another depth).
    if (int rc = filters::check_images(srcimg, desimg)) return rc;
    const int nboctet = img_bpp(srcimg) / 8;
    const int cols = (int)img_area_w(srcimg);
    const int rows = (int)img_area_h(srcimg);

    if (!((double)c_sigma > 1e-6)) return BAD_DATA;
    if ((double)std::min(rows, cols) * (1.0 / 3.0) < (double)c_sigma) return BAD_DATA;
    // The first differences need two rows and two columns.
    if (rows < 2 || cols < 2) return BAD_DATA;
    if (!std::isfinite(c_tlow) || !std::isfinite(c_thigh)) return BAD_DATA;

    size_t n;
    if (!kv_mul_ok((size_t)rows, (size_t)cols, &n) || n > (size_t)INT_MAX) return BAD_MEM;

    // Everything is taken before the first channel is written.
    CannyBands w;
    if (int rc = canny_bands_alloc(&w, rows, cols, nboctet, c_sigma)) return rc;
    for (int color = 0; color < nboctet; ++color) canny_bands(srcimg, color, c_sigma, c_tlow, c_thigh, &w);
    canny_bands_write(desimg, &w);
    return NO_ERROR_CODE;
}
