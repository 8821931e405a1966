// The Canny edge detector: each channel of the image area is replaced by its
// edge map (255 on an edge, 0 elsewhere).
//
// Per channel: Gaussian smoothing scaled by 90 into 16 bits, first
// differences, gradient magnitude, non-maximum suppression, and hysteresis
// with thresholds taken from the histogram of the candidates' magnitudes.
// A 24-bit area is three independent channels (blue, green, red), so an
// output pixel may be an edge in some channels only. Pixels outside the area
// are neither read nor written; the outermost rows and columns of the area
// are always 0.
//
// Arithmetic: intermediate values are single-precision floats, every
// expression is evaluated in double and rounded when stored; conversions to
// integers truncate toward zero after the + 0.5 where the detector rounds.
//
// What the detector does where the behaviour was ours to choose:
// - An area of one row or one column has no first differences; it is
//   refused with -5 like an area that is too small for sigma. An area two
//   pixels wide or high is processed: every pixel is on its border, so its
//   map is all 0.
// - Every work buffer, those of the smoothing and of the later steps
//   included, is taken before the first channel is written: a failed
//   allocation returns -14 with the whole image unchanged and nothing left
//   allocated; it never ends the program.
// - tlow or thigh that is not a finite number is refused with -5; the integer
//   thresholds derived from very large fractions are limited to the range of
//   a 64-bit integer instead of overflowing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imglib/imglib.h"
#include "platform/imglib/memory.h"

// Parameters of the detector.
struct CannyInfo {
    float sigma;  // standard deviation of the Gaussian, pixels
    float tlow;   // low threshold as a fraction of the high one
    float thigh;  // fraction of the candidates at or below the high threshold
};

// 0, -26 (not 8-bit grayscale nor 24-bit), -5 (sigma <= 1e-6, an area
// narrower or lower than 3 * sigma, one row or one column, a source and
// destination that do not match) or -14. hWnd is passed through, not used.
int canny_edge(void* hWnd, float c_sigma, float c_tlow, float c_thigh, imgdes* srcimg,
               imgdes* desimg);

// ---- the steps, on one channel of rows x cols pixels, row 0 the top row ----

// Number of taps of the Gaussian of this sigma: 1 + 2 * ceil(2.5 * sigma).
int canny_window_size(float sigma);
// The kernel: fx = 2.71828^(-x^2 / (2 sigma^2)) / (sigma * sqrt(6.2831853))
// for x = i - windowsize / 2, each stored as a float, then divided by their
// float sum.
void make_gaussian_kernel(float sigma, float* kernel, int windowsize);

// Work memory of the detector, taken once for every channel of a call and
// freed with the record. All blocks are zero-filled.
struct CannyWork {
    kv_ptr<float> kernel;       // windowsize taps
    int windowsize = 0;
    kv_ptr<float> rowsum;       // cols: per column, the sum of the taps that stay inside a row
    kv_ptr<float> line;         // cols: column sums of one output row
    kv_ptr<float> tempim;       // rows * cols: the image smoothed along the rows
    kv_ptr<short> smoothedim;   // rows * cols
    kv_ptr<short> delta_x;      // rows * cols
    kv_ptr<short> delta_y;      // rows * cols
    kv_ptr<short> magnitude;    // rows * cols
    kv_ptr<unsigned char> nms;  // rows * cols: 0 or 128
    kv_ptr<int> hist;           // 32768 counters
    kv_ptr<int> stack;          // rows * cols positions: the edges still to be followed
};
// Takes every block for rows x cols pixels and this sigma: 0, or -14 with
// whatever was taken freed by the record.
int canny_work_alloc(CannyWork* w, int rows, int cols, float sigma);

// Separable smoothing: along the rows into tempim, then along the columns
// into smoothedim = dot * 90 / sum + 0.5; taps that fall outside the area are
// dropped and the remaining weights renormalised.
void gaussian_smooth(const unsigned char* image, int rows, int cols, const CannyWork* w,
                     short* smoothedim);
// Central differences inside, one-sided at the first and last row / column
// (rows and cols at least 2).
void derrivative_x_y(const short* smoothedim, int rows, int cols, short* delta_x, short* delta_y);
// sqrt(dx^2 + dy^2) + 0.5, truncated.
void magnitude_x_y(const short* delta_x, const short* delta_y, int rows, int cols,
                   short* magnitude);
// 128 where the pixel is a local maximum across the gradient (mag1 <= 0 and
// mag2 < 0), else 0; the border of the result is 0. Tie rule: mag1 = 0 still
// allows a candidate and mag2 = 0 does not, so of two equal magnitudes side by
// side along the gradient the one further along it is kept (on a step, the
// first pixel of the bright side).
void non_max_supp(const short* mag, const short* gradx, const short* grady, int rows, int cols,
                  unsigned char* result);
// Hysteresis: edge = 255 on the candidates joined to a candidate of
// magnitude >= the high threshold by 8-connected candidates of magnitude
// above the low threshold, 0 elsewhere. The high threshold is the first
// magnitude r >= 1 at which the candidates of magnitudes 1..r number at least
// thigh * (all candidates of magnitude >= 1) + 0.5, truncated, the walk
// stopping at the largest magnitude - 1 (1 when there is no candidate); the
// low one is high * tlow + 0.5, truncated. Border pixels are never edges.
void apply_hysteresis(const short* mag, const unsigned char* nms, int rows, int cols, float tlow,
                      float thigh, unsigned char* edge, int* hist, int* stack);
// The suppression of row `mag_row` (a row of the magnitude plane, its
// neighbours cols before and after) for columns c0 .. c1 - 1 into out_row,
// from that row's differences gx_row and gy_row.
void canny_nms_row(const short* mag_row, const short* gx_row, const short* gy_row, int cols, int c0,
                   int c1, unsigned char* out_row);
// The thresholds from the histogram of the candidates' magnitudes (see
// apply_hysteresis): returns the high one, *lowval the low one.
int canny_thresholds(const int* hist, float tlow, float thigh, long long* lowval);
// Grows the edge from the edge pixel at `pos`: every 8-neighbour that is a
// candidate (128) of magnitude above lowval becomes 255 and is followed in
// turn. Uses `stack` (room for rows * cols positions) instead of recursion.
void follow_edges(unsigned char* edge, const short* mag, int cols, int pos, long long lowval,
                  int* stack);
// The whole detector on one channel, step by step: `edge` receives 0 / 255.
void canny(const unsigned char* image, int rows, int cols, float sigma, float tlow, float thigh,
           unsigned char* edge, const CannyWork* w);

// ---- the detector of canny_edge: the same edge map as canny() ----

// Work memory of one thread's bands (see CannyBands).
struct CannySlot {
    float* temp;              // temp_rows * cols: ring of rows smoothed along the row
    short* smooth;            // 4 * cols
    short* mag;               // 4 * cols
    unsigned char* gather;    // cols: one channel of a 24-bit row
    float* rowf;              // cols: a row's bytes as floats
    const float** tapin;      // windowsize
    double* tapk;             // windowsize
    int* hist;                // 2 * 32768: the histograms of its candidates
    int* top;                 // 1: the largest magnitude counted there
    uint64_t* grow;           // words
};

// Work memory of canny_bands: the candidate plane of the whole channel, and
// per thread (par::slots()) the rings of rows a band streams through and the
// histogram of its candidates. It is one block, so that a call after the
// first gets it back from kv_free's keeping instead of faulting in fresh
// pages; each slot's part starts on its own cache line. The edges still to
// be followed wait in the candidate plane's rows once their bits are made.
struct CannyBands {
    kv_ptr<unsigned char> block;
    float* kernel = nullptr;        // windowsize
    int windowsize = 0;
    int slots = 0;
    int temp_rows = 0;              // rows of a ring of tempim: min(windowsize, rows)
    float* rowsum = nullptr;        // cols
    short* cand = nullptr;          // rows * cols: magnitude of the candidates, 0 elsewhere
    int words = 0;                  // 64-bit words of a row of bits: (cols + 63) / 64
    uint64_t* xbits = nullptr;      // rows * words: pixels an edge may pass through
    uint64_t* ebits = nullptr;      // channels * rows * words: the edges of each channel
    CannySlot* slot = nullptr;      // slots
};
int canny_bands_alloc(CannyBands* w, int rows, int cols, int channels, float sigma);
// One row of magnitude_x_y from the smoothed rows above and below it (the
// row itself on the first or last row): first differences and magnitude, at
// the vector width of simd::level().
void canny_magnitude_row(const short* up, const short* row, const short* down, int cols, short* mag);
// One row of the smoothing along the columns before its scaling: line[c] =
// the sum over t of in[t][c] * k[t] in ascending t, each tap added in double
// and the sum rounded to float, at the vector width of simd::level().
void canny_column_sums(const float* const* in, const float* k, int n, int cols, float* line);
// The scaling of such a row: out[c] = line[c] * 90 / sum + 0.5 in double,
// truncated, at the vector width of simd::level().
void canny_scale_row(const float* line, int cols, double sum, short* out);
// canny() on channel k of the source's area, in bands of rows over every core
// and with vectors, into the channel's edge bits.
void canny_bands(const imgdes* src, int k, float sigma, float tlow, float thigh, const CannyBands* w);
// Every channel's edges into the destination's area (same size and depth as
// the source's): the source is read whole before anything is written.
void canny_bands_write(imgdes* des, const CannyBands* w);
// Test hook: at most n edge pixels wait to be followed at a time (SIZE_MAX,
// the default: as many as the free rows of the candidate plane hold). Past
// the limit the following starts again from what it has reached, with the
// same edge map.
void canny_limit_following(size_t n);
