// The korvane Python module: the workbench's own algorithms and its file
// formats on NumPy arrays.
//
// Every function copies its array into an image of the workbench (8-bit
// grayscale for H x W, 24-bit for H x W x 3 in R, G, B order), sets the area,
// runs the very routine the menu command runs, with the parameter limits and
// defaults of the command's dialog, and returns a new array. The routines are
// the program's own, so the results are the program's to the bit.
//
// The interpreter lock is released while a routine runs. The median filter
// and the edge-driven engine keep their state in module variables: each of
// these families runs one call at a time behind its own lock; the other
// routines (the morphology among them) run in parallel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/canny/canny.h"
#include "algorithms/edges/derivatives.h"
#include "algorithms/edges/engine.h"
#include "algorithms/filters/binomial.h"
#include "algorithms/filters/flou.h"
#include "algorithms/filters/homogene.h"
#include "algorithms/filters/median.h"
#include "algorithms/morphology/morpho.h"
#include "algorithms/thresholds/thresholds.h"
#include "python/pyimage.h"
#include "resources/resources.h"

namespace py = pybind11;
using kvpy::Area;
using kvpy::Image8;

namespace {

// Two separate mutexes, so a median call and an edge-driven call never wait for each other. median
// and cwmedian pass g_median_lock to run; dalmoret, contour, zorlanet and impressionism pass
// g_engine_lock. A new binding on a routine of either family must pass the same mutex, because
// nothing but that argument enforces the exclusion.
std::mutex g_median_lock, g_engine_lock;

// A parameter outside the limits of the command's dialog: the dialog's
// "Invalid Data", with what was expected.
void check_int(const char* name, long v, long lo, long hi) {
    // Both ends are allowed: with limits 3..101, 3 and 101 pass while 2 and 102 raise. The
    // exception is thrown with the interpreter lock held, as the checks run in the bindings before
    // run releases it.
    if (v < lo || v > hi)
        throw py::value_error(kvpy::message(-5) + ": " + name + " must be " + std::to_string(lo) + ".." +
                              std::to_string(hi) + ", got " + std::to_string(v));
}
// The counterpart of check_int for real parameters. It tests the double as Python gave it, before
// the caller narrows it to float, so a limit such as 0.1 is compared without single-precision
// rounding.
void check_real(const char* name, double v, double lo, double hi) {
    // The test is written as a negated "inside" so that NaN is refused: both comparisons are false
    // for NaN, the conjunction is false and the negation throws. The form v < lo || v > hi would
    // let NaN through to the routine.
    if (!(v >= lo && v <= hi)) {
        char buf[160];
        // %g prints the limits in short form, for example 0.1..10 instead of the six decimals
        // std::to_string would give. snprintf cuts a text that would not fit in buf, so a long
        // message is shortened, not overrun.
        std::snprintf(buf, sizeof buf, "%s: %s must be %g..%g, got %g", kvpy::message(-5).c_str(), name, lo, hi, v);
        throw py::value_error(buf);
    }
}

// The edge-driven dialogs take a window of 3 up to half the shorter side of
// the area.
void check_frame(const Image8& img, int frame) {
    // The sizes come from the area held in the image's descriptor, not from the array, so the
    // Image8 must exist before this check. That is why the edge-driven bindings build the image
    // themselves.
    const int w = (int)img_area_w(&img.des), h = (int)img_area_h(&img.des);
    // The integer division rounds down: an area of 101 x 41 gives 41 / 2 = 20, so frame may be
    // 3..20. When the shorter side is under 6 the upper limit falls below 3 and each frame is
    // refused, the default included.
    check_int("frame", frame, 3, (w < h ? w : h) / 2);
}

// Called before the Image8 is built, so a wrong mode is refused without copying the array. The
// three values select the derivative, as listed in modeDoc.
void check_mode(int mode) { check_int("mode", mode, 0, 2); }

// Runs `op` on the image without the interpreter lock; raises on a non-zero code.
template <class Op>
py::array run(Image8& img, std::mutex* lock, Op op) {
    // Declared outside the inner block because the code must outlive it: it is set without the
    // interpreter lock and examined only after the block has ended and the lock is held again.
    int rc;
    {
        // The order of these two objects matters. They are destroyed in reverse, so the mutex is
        // freed before the interpreter lock is taken back. With the mutex outermost, one thread
        // could hold it while waiting for the interpreter, and another could hold the interpreter
        // while waiting for the mutex: a deadlock. The destructors also restore both if op throws.
        py::gil_scoped_release nogil;
        std::unique_lock<std::mutex> held;
        // A null pointer means the routine needs no exclusion; held then stays empty and its
        // destructor unlocks nothing. The wait for a busy mutex happens here with the interpreter
        // already released, so other Python threads keep running.
        if (lock) held = std::unique_lock<std::mutex>(*lock);
        // op must not touch a Python object, since the interpreter lock is not held here. The
        // closures passed in this module use only numbers, optionals of numbers and the
        // descriptor.
        rc = op(&img.des);
    }
    // Must stay after the block, because raising a Python exception needs the interpreter lock. It
    // also comes before to_array, so a failed routine hands back no half-processed image; to_array
    // in turn creates a Python object and needs the lock as well.
    kvpy::raise_for(rc);
    return img.to_array();
}

// The usual entry, for bindings whose parameter limits do not depend on the area: it builds the
// image while the interpreter lock is held, then passes it to the overload above. A binding that
// has to inspect the area first calls that overload directly with its own Image8.
template <class Op>
py::array run(py::array in, std::optional<Area> area, std::mutex* lock, Op op) {
    Image8 img(in, area);
    return run(img, lock, op);
}

// The thresholds also give the level chosen for each channel, in R, G, B
// order for a colour image; Abutaleb gives a pair (S, T) per channel.
template <class Op>
py::tuple run_levels(py::array in, std::optional<Area> area, bool pairs, Op op) {
    Image8 img(in, area);
    // Room for two values in each of three channels. With single levels the entries 0..2 are used,
    // one per channel; with pairs, channel c uses 2c and 2c + 1, so channel 2 ends at index 5. The
    // array is local to the call, so parallel calls do not share it.
    int levels[6] = {0, 0, 0, 0, 0, 0};
    int rc;
    {
        // No mutex is taken here, unlike in run: a threshold routine that kept module state could
        // not use this helper as it stands.
        py::gil_scoped_release nogil;
        rc = op(&img.des, levels);
    }
    kvpy::raise_for(rc);
    // Builds the Python value for one channel, so it may run only after the interpreter lock is
    // back. For pairs, channel 1 yields (levels[2], levels[3]); otherwise it yields the single
    // number levels[1].
    auto of = [&](int channel) -> py::object {
        if (pairs) return py::make_tuple(levels[2 * channel], levels[2 * channel + 1]);
        return py::int_(levels[channel]);
    };
    // The routines store levels in the image's channel order, blue first, so the order is reversed
    // for the caller: levels 10, 20, 30 come out as (30, 20, 10). A grey image gives the bare
    // value instead of a tuple of one. The conversion to py::object gives both branches of the
    // conditional the same type.
    py::object lv = img.channels == 1 ? of(0) : py::object(py::make_tuple(of(2), of(1), of(0)));
    return py::make_tuple(img.to_array(), lv);
}

// Grey or two-level steps: the command counts the area's levels; `binary`
// forces the choice (needed when tiles of one image are processed apart).
int morpho_code(imgdes* d, std::optional<bool> binary, int grey, int two) {
    // An explicit choice skips the count altogether. Without it, a tile of a grey image that
    // happens to hold only two levels would get the two-level steps while its neighbours get the
    // grey ones.
    if (binary) return *binary ? two : grey;
    const int levels = test_binaire(d);
    // A negative count is an error code and is passed up unchanged. It has to be tested before the
    // comparison below, which would otherwise take it for a small number of levels and pick the
    // two-level steps.
    if (levels < 0) return levels;
    // An area of one single level counts as two-level too: counts 1 and 2 give two, 3 and above
    // give grey.
    return levels >= 3 ? grey : two;
}

// Shared by dilate, erode, open and close, which differ only in the pair of operation codes they
// pass. The radius is checked before the array is copied.
py::array morpho(py::array in, int radius, std::optional<Area> area, std::optional<bool> binary, int grey, int two) {
    check_int("radius", radius, 1, 15);
    // Capturing by reference is valid because run calls the closure and returns before this
    // function ends. Counting the levels inside the closure keeps that scan outside the
    // interpreter lock too, and makes it work on the image with its area already set.
    return run(in, area, nullptr, [&](imgdes* d) {
        const int code = morpho_code(d, binary, grey, two);
        // Negative values are reserved for errors, so neither operation code may be negative.
        // Returned from here, the error reaches raise_for in run like a failure of the routine
        // itself.
        if (code < 0) return code;
        return morpho_8bits(code, radius, d, d, nullptr);
    });
}

// Spliced into the middle of the help texts, hence the space at its end. The texts are built as
// temporary strings whose c_str() lasts only until the end of each m.def statement; that is
// enough, as pybind11 keeps its own copy.
const char* kAreaDoc = "area: optional (left, top, right, bottom), inclusive image coordinates; pixels outside it are "
                       "returned unchanged. ";

}  // namespace

// Runs once at import. The name must match that of the compiled extension, as Python looks up the
// initialiser by it. Each binding below checks its parameters, then hands a small closure to run,
// run_levels or morpho, which do the copying, the locking and the conversion of errors.
PYBIND11_MODULE(_korvane, m) {
    // The messages and file type names come from the program's string table.
    RegisterKorvaneResources();
    m.doc() = "Korvane's own image algorithms and file formats on NumPy uint8 arrays (H x W gray, H x W x 3 RGB).";
    auto A = py::arg("area") = py::none();

    // ---- thresholds ---------------------------------------------------------
    m.def("otsu", [](py::array a, std::optional<Area> area) {
        // The descriptor is given twice because the routine works in place: the image is both
        // source and destination. The closure's return value is the error code, while the chosen
        // levels come back through lv. An area left out or given as None arrives as an empty
        // optional.
        return run_levels(a, area, false, [](imgdes* d, int* lv) { return otsu_levels(d, d, lv); });
    }, py::arg("image"), A,
          (std::string("Otsu threshold of each channel: 255 above the level that maximises the between-class variance, "
                       "0 elsewhere. Returns (image, level) - level per channel (R, G, B) for colour. ") + kAreaDoc +
           "Numerics: exact 64-bit counts, single-precision class means, first maximum wins.").c_str());
    m.def("pun", [](py::array a, std::optional<Area> area) {
        return run_levels(a, area, false, [](imgdes* d, int* lv) { return pun_levels(d, d, lv); });
    }, py::arg("image"), A,
          (std::string("Pun entropy threshold of each channel; returns (image, level). ") + kAreaDoc +
           "Numerics: single-precision entropies, natural logarithms.").c_str());
    m.def("kapur", [](py::array a, std::optional<Area> area) {
        return run_levels(a, area, false, [](imgdes* d, int* lv) { return kapur_levels(d, d, lv); });
    }, py::arg("image"), A,
          (std::string("Kapur, Sahoo and Wong entropy threshold of each channel (maximum of the summed class "
                       "entropies); returns (image, level). ") + kAreaDoc +
           "Numerics: single-precision entropies, natural logarithms.").c_str());
    m.def("kittler", [](py::array a, std::optional<Area> area) {
        return run_levels(a, area, false, [](imgdes* d, int* lv) { return kittler_levels(d, d, lv); });
    }, py::arg("image"), A,
          (std::string("Kittler and Illingworth minimum-error threshold of each channel; returns (image, level). ") +
           kAreaDoc + "Numerics: single-precision class statistics, 1e-6 stands for zero.").c_str());
    m.def("abutaleb", [](py::array a, int width, std::optional<Area> area) {
        check_int("width", width, 3, 101);
        // The true asks run_levels for (S, T) pairs, so abutaleb_levels has to fill two entries
        // per channel. The width is captured by value.
        return run_levels(a, area, true, [width](imgdes* d, int* lv) { return abutaleb_levels(width, d, d, lv); });
    }, py::arg("image"), py::arg("width") = 5, A,
          (std::string("Abutaleb two-dimensional entropy threshold on (level, local mean of a width x width window); "
                       "four output levels 0, 63, 127, 255. width 3..101 (even runs as width - 1), default 5. Returns "
                       "(image, (S, T)) - per channel (R, G, B) for colour. ") + kAreaDoc +
           "Numerics: double-precision entropies over the 256 x 256 histogram.").c_str());

    // ---- smoothing and illumination ----------------------------------------
    m.def("averaging", [](py::array a, int width, std::optional<Area> area) {
        check_int("width", width, 3, 101);
        return run(a, area, nullptr, [width](imgdes* d) { return averaging(width, d, d); });
    }, py::arg("image"), py::arg("width") = 7, A,
          (std::string("Box mean of a width x width window, clipped at the area's border, rows then columns. width "
                       "3..101 (even runs as width - 1), default 7. ") + kAreaDoc +
           "Numerics: integer sums, each pass truncated.").c_str());
    m.def("binomial", [](py::array a, int width, std::optional<Area> area) {
        check_int("width", width, 3, 101);
        return run(a, area, nullptr, [width](imgdes* d) { return binomial(width, d, d); });
    }, py::arg("image"), py::arg("width") = 5, A,
          (std::string("Binomial (Gaussian-like) weighted mean, separable, renormalised at the border. width 3..101, "
                       "default 5. ") + kAreaDoc + "Numerics: exact integer weights and sums, each pass truncated.")
              .c_str());
    m.def("median", [](py::array a, int width, int height, std::optional<Area> area) {
        check_int("width", width, 3, 101);
        check_int("height", height, 3, 101);
        // The weight 0 selects the plain median. cwmedian calls this same routine with its own
        // weight, which is why both must hold the same mutex.
        return run(a, area, &g_median_lock, [=](imgdes* d) { return median(width, height, 0, d, d); });
    }, py::arg("image"), py::arg("width") = 3, py::arg("height") = 3, A,
          (std::string("Median of a width x height window clipped to the area. width, height 3..101 (even runs as "
                       "value - 1), default 3 x 3. ") + kAreaDoc + "Numerics: exact rank selection.").c_str());
    m.def("cwmedian", [](py::array a, int width, int height, int weight, std::optional<Area> area) {
        check_int("width", width, 3, 101);
        check_int("height", height, 3, 101);
        // The lower limit of 3 also keeps out 0, the value median passes to ask for no centre
        // weighting.
        check_int("weight", weight, 3, 101);
        return run(a, area, &g_median_lock, [=](imgdes* d) { return median(width, height, weight, d, d); });
    }, py::arg("image"), py::arg("width") = 3, py::arg("height") = 3, py::arg("weight") = 3, A,
          (std::string("Centred weighted median: the centre pixel counts weight times. width, height, weight "
                       "3..101, default 3, 3, 3. ") + kAreaDoc + "Numerics: exact rank selection.").c_str());
    m.def("homogene", [](py::array a, int width, std::optional<Area> area) {
        // The window may be much wider here and in straighten than in the smoothing filters, 511
        // against 101, as the local mean has to follow the illumination and not the detail.
        check_int("width", width, 3, 511);
        return run(a, area, nullptr, [width](imgdes* d) { return homogene(width, d, d); });
    }, py::arg("image"), py::arg("width") = 45, A,
          (std::string("Homogenisation: evens out the illumination with a local mean of width x width. width 3..511, "
                       "default 45. ") + kAreaDoc + "Numerics: single-precision ratios, truncated.").c_str());
    m.def("straighten", [](py::array a, int width, std::optional<Area> area) {
        check_int("width", width, 3, 511);
        return run(a, area, nullptr, [width](imgdes* d) { return straighten(width, d, d); });
    }, py::arg("image"), py::arg("width") = 45, A,
          (std::string("Straightening: removes the background given by a local mean of width x width. width 3..511, "
                       "default 45. ") + kAreaDoc + "Numerics: single-precision differences, limited to 0..255.")
              .c_str());

    // ---- Canny ----------------------------------------------------------------
    m.def("canny", [](py::array a, double sigma, double tlow, double thigh, std::optional<Area> area) {
        check_real("sigma", sigma, 0.1, 200.0);
        check_real("tlow", tlow, 0.0, 1.0);
        check_real("thigh", thigh, 0.0, 1.0);
        // Narrowed only after the checks, so the limits apply to the caller's exact values. The
        // closure then copies three plain floats.
        const float s = (float)sigma, l = (float)tlow, h = (float)thigh;
        return run(a, area, nullptr, [=](imgdes* d) { return canny_edge(nullptr, s, l, h, d, d); });
    }, py::arg("image"), py::arg("sigma") = 2.0, py::arg("tlow") = 0.1, py::arg("thigh") = 0.1, A,
          (std::string("Canny edges of each channel: 255 on an edge, 0 elsewhere. sigma 0.1..200 (default 2), tlow "
                       "and thigh fractions 0..1 (default 0.1, 0.1). ") + kAreaDoc +
           "Numerics: single-precision stores, double evaluation, hysteresis on 16-bit magnitudes.").c_str());

    // ---- morphology -----------------------------------------------------------
    const char* binDoc = " binary: None decides as the command does (two-level steps on an area of at most two "
                         "levels), True or False forces the two-level or the grey steps. Numerics: integer, "
                         "saturated at 0 and 255.";
    m.def("dilate", [](py::array a, int r, std::optional<Area> area, std::optional<bool> b) {
        // Both codes are passed, the grey one first and the two-level one second; morpho_code
        // picks one once the area's levels are known. Swapping them would still compile, since
        // both parameters are plain ints.
        return morpho(a, r, area, b, MORPHO_DILATE_8, MORPHO_DILATE_2);
    }, py::arg("image"), py::arg("radius") = 1, A, py::arg("binary") = py::none(),
          (std::string("Dilatation with a disc of radius 1..15 (default 1), weighted by the distance. ") + kAreaDoc +
           binDoc).c_str());
    m.def("erode", [](py::array a, int r, std::optional<Area> area, std::optional<bool> b) {
        return morpho(a, r, area, b, MORPHO_ERODE_8, MORPHO_ERODE_2);
    }, py::arg("image"), py::arg("radius") = 1, A, py::arg("binary") = py::none(),
          (std::string("Erosion with a disc of radius 1..15 (default 1). ") + kAreaDoc + binDoc).c_str());
    m.def("open", [](py::array a, int r, std::optional<Area> area, std::optional<bool> b) {
        // Opening is one operation code, so both of its steps take place within a single call of
        // morpho_8bits and the grey or two-level choice is made once, on the input image.
        return morpho(a, r, area, b, MORPHO_OPEN_8, MORPHO_OPEN_2);
    }, py::arg("image"), py::arg("radius") = 1, A, py::arg("binary") = py::none(),
          (std::string("Aperture: erosion then dilatation, disc radius 1..15 (default 1). ") + kAreaDoc + binDoc)
              .c_str());
    m.def("close", [](py::array a, int r, std::optional<Area> area, std::optional<bool> b) {
        return morpho(a, r, area, b, MORPHO_CLOSE_8, MORPHO_CLOSE_2);
    }, py::arg("image"), py::arg("radius") = 1, A, py::arg("binary") = py::none(),
          (std::string("Closure: dilatation then erosion, disc radius 1..15 (default 1). ") + kAreaDoc + binDoc)
              .c_str());
    m.def("skeleton", [](py::array a, std::optional<Area> area) {
        // Does not go through morpho, because the skeleton has no grey variant to fall back on and
        // no radius for the caller to choose: the level count here decides between running and
        // refusing.
        return run(a, area, nullptr, [](imgdes* d) {
            const int levels = test_binaire(d);
            if (levels < 0) return levels;
            // The cast keeps the closure's return type int in each return statement; a lambda
            // without a declared return type does not compile if they differ. run passes the code
            // to raise_for, which makes it the ValueError named in the help text.
            if (levels >= 3) return (int)kvpy::NOT_BINARY;
            return morpho_8bits(MORPHO_SKELETON, 1, d, d, nullptr);
        });
    }, py::arg("image"), A,
          (std::string("Skeleton of a two-level image by eight thinning templates until nothing changes; an area of "
                       "three levels or more raises ValueError(\"This is not a binary image\"). ") + kAreaDoc +
           "Numerics: removed pixels become 0, kept pixels keep their value.").c_str());

    // ---- derivatives ------------------------------------------------------------
    m.def("sobel", [](py::array a, std::optional<Area> area) {
        return run(a, area, nullptr, [](imgdes* d) { return sobel_method(d, d); });
    }, py::arg("image"), A, (std::string("Sobel gradient magnitude, saturated at 255. ") + kAreaDoc +
                                    "Numerics: integer sums, truncated square root.").c_str());
    m.def("rosenfeld", [](py::array a, std::optional<Area> area) {
        return run(a, area, nullptr, [](imgdes* d) { return rosenfeld_method(d, d); });
    }, py::arg("image"), A,
          (std::string("Rosenfeld operator: the larger difference of 2 x 2 block means. ") + kAreaDoc +
           "Numerics: block means of the pixels that exist, truncated.").c_str());
    m.def("roberts", [](py::array a, std::optional<Area> area) {
        return run(a, area, nullptr, [](imgdes* d) { return roberts_method(d, d); });
    }, py::arg("image"), A, (std::string("Roberts cross: the larger diagonal difference. ") + kAreaDoc + "Numerics: integer.").c_str());
    m.def("gradient", [](py::array a, std::optional<Area> area) {
        // The offset of 127 keeps both signs visible: equal pixels give 127, 100 above 120 gives
        // 107, and 250 above 10 would give 367 and is limited to 255.
        return run(a, area, nullptr, [](imgdes* d) { return subtraction(d, d); });
    }, py::arg("image"), A,
          (std::string("Vertical gradient: pixel minus the pixel below, plus 127, limited to 0..255. ") + kAreaDoc +
           "Numerics: integer.").c_str());

    // ---- the edge-driven engine ------------------------------------------------
    const char* modeDoc = "mode: derivative 0 Sobel, 1 Rosenfeld, 2 Roberts. frame: window width 3..half the shorter "
                          "side of the area. ";
    m.def("dalmoret", [](py::array a, int mode, int frame, std::optional<Area> area) {
        check_mode(mode);
        // Built here and not in run because check_frame needs the area. The cheap check of mode
        // comes first, so the array is copied only when that has passed.
        Image8 img(a, area);
        check_frame(img, frame);
        return run(img, &g_engine_lock, [=](imgdes* d) { return dalmoret(d, d, mode, frame); });
    }, py::arg("image"), py::arg("mode") = 0, py::arg("frame") = 9, A,
          (std::string("Threshold by the edge-weighted local mean (255 above the midpoint of the two side means). ") +
           modeDoc + "Defaults 0, 9. " + kAreaDoc + "Numerics: single-precision sums.").c_str());
    m.def("contour", [](py::array a, int mode, int frame, double expo, std::optional<Area> area) {
        check_mode(mode);
        check_real("expo", expo, 0.1, 10.0);
        Image8 img(a, area);
        // With the default frame of 49 the shorter side of the area must be at least 98 pixels; on
        // a smaller one the caller has to give a frame. The defaults of 9 and 13 in the sibling
        // functions need 18 and 26.
        check_frame(img, frame);
        const float e = (float)expo;
        return run(img, &g_engine_lock, [=](imgdes* d) { return contour(d, d, mode, frame, e); });
    }, py::arg("image"), py::arg("mode") = 0, py::arg("frame") = 49, py::arg("expo") = 1.0, A,
          (std::string("Contours where the image crosses its edge-weighted local mean. ") + modeDoc +
           "expo: edge weight exponent 0.1..10. Defaults 0, 49, 1.0. " + kAreaDoc +
           "Numerics: single-precision sums, double evaluation.").c_str());
    m.def("zorlanet",
          [](py::array a, int mode, int frame, double expo, int op, double beta, int k, std::optional<Area> area) {
              // The checks that do not depend on the area all come before the copy of the array;
              // only frame has to wait for it. When several parameters are wrong, the first in
              // this order is the one reported.
              check_mode(mode);
              check_real("expo", expo, 0.1, 10.0);
              check_int("op", op, 0, 4);
              check_real("beta", beta, 0.1, 10.0);
              check_int("k", k, 0, 1);
              Image8 img(a, area);
              check_frame(img, frame);
              const float e = (float)expo, b = (float)beta;
              return run(img, &g_engine_lock,
                         [=](imgdes* d) { return zorlanet(d, d, mode, frame, e, op, b, k); });
          },
          py::arg("image"), py::arg("mode") = 0, py::arg("frame") = 9, py::arg("expo") = 1.0, py::arg("op") = 0,
          py::arg("beta") = 0.5, py::arg("k") = 0, A,
          (std::string("Contrast enhancement around the edge-weighted local mean. ") + modeDoc +
           "expo 0.1..10, op: contrast function 0..4, beta 0.1..10, k: 0 or 1 (the dialog's radio index). Defaults "
           "0, 9, 1.0, 0, 0.5, 0. " + kAreaDoc + "Numerics: single-precision stores, double evaluation.").c_str());
    m.def("impressionism",
          [](py::array a, int mode, int frame, double expo, double delta, std::optional<Area> area) {
              check_mode(mode);
              check_real("expo", expo, 0.1, 10.0);
              check_real("delta", delta, 0.1, 10.0);
              Image8 img(a, area);
              check_frame(img, frame);
              const float e = (float)expo, dl = (float)delta;
              // The closure copies the numbers, while img stays in this function's frame and is
              // passed to run by reference; it outlives the call, and the result is read from it
              // afterwards.
              return run(img, &g_engine_lock, [=](imgdes* d) { return impressionism(d, d, mode, frame, e, dl); });
          },
          py::arg("image"), py::arg("mode") = 0, py::arg("frame") = 13, py::arg("expo") = 1.0, py::arg("delta") = 2.0,
          A,
          (std::string("Flattens the image into edge-delimited stages (weighted side means). ") + modeDoc +
           "expo 0.1..10, delta 0.1..10. Defaults 0, 13, 1.0, 2.0. " + kAreaDoc +
           "Numerics: single-precision stores, double evaluation, limited to 0..255.").c_str());

    // Adds the file format functions to this same module object, so they appear beside the
    // algorithms under one import. It comes after RegisterKorvaneResources, which supplies the
    // file type names.
    kvpy::register_files(m);
}
