// The frame shared by the one-dimensional histogram thresholds: the checks,
// the exact per-channel histograms of the area and the write of the two-level
// result. Internal to algorithms/thresholds/.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/imglib/imglib.h"

// 0, or -26 (source not 8-bit grayscale or 24-bit, destination of another
// depth), or -5 (area not inside both images, or in the wrong order).
int thr_check(const imgdes* srcimg, const imgdes* desimg);

// Bytes per pixel of an accepted image: 1 or 3.
inline int thr_nboctet(const imgdes* img) { return img_bpp(img) / 8; }

// count[color * 256 + v] = number of pixels of the area whose channel `color`
// is v, for every channel of the image (count holds nboctet * 256 entries and
// is overwritten).
void thr_count(const imgdes* srcimg, uint64_t* count);

// *n = the number of pixels counted, *kd and *kf = the lowest and the highest
// level present (-1 both when the histogram is empty).
void thr_range(const uint64_t count[256], uint64_t* n, int* kd, int* kf);

// Writes, for every pixel of the area and every channel, 255 to the
// destination where the source value is greater than T[color], else 0.
void thr_apply(const imgdes* srcimg, imgdes* desimg, const int* T);

// The whole frame: thr_check, the exact histograms, then `nfloat` work arrays
// of 256 zero-filled floats, taken one after the other (the first refusal
// returns -14 with nothing written), T of each channel from `threshold`
// (its histogram and the work arrays), and the two-level write. `levels`,
// when given, receives T of each channel in storage order.
using ThresholdOf = std::function<int(const uint64_t* count, float* const* work)>;
int thr_run(imgdes* srcimg, imgdes* desimg, int nfloat, const ThresholdOf& threshold, int* levels = nullptr);
