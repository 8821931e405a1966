// The threshold of one channel chosen by each method, its tie rule, the
// values we chose where a method leaves T undetermined, and the results on
// images.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "algorithms/filters/flou.h"
#include "algorithms/thresholds/histo_frame.h"
#include "algorithms/thresholds/thresholds.h"
#include "platform/imglib/memory.h"
#include "platform/par/par.h"
#include "platform/par/simd.h"
#include "tests/algorithms/thresholds_oracle.h"
#include "tests/support/test_images.h"

using kvtest::Plane;
using kvtest::TestImage;

namespace {

using Hist = std::map<int, uint64_t>;  // level -> count

struct Counts {
    uint64_t c[256] = {};
    explicit Counts(const Hist& h) {
        for (auto [k, n] : h) c[k] = n;
    }
};

struct Work {
    float a[8][256];
    PunWork pun{a[0], a[1]};
    KapurWork kapur{a[0], a[1], a[2], a[3], a[4]};
    KittlerWork kittler{a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]};
};

int Otsu(const Hist& h) { return otsu_threshold(Counts(h).c); }
int Pun(const Hist& h) {
    Work w;
    return pun_threshold(Counts(h).c, w.pun);
}
int Kapur(const Hist& h) {
    Work w;
    return kapur_threshold(Counts(h).c, w.kapur);
}
int Kittler(const Hist& h) {
    Work w;
    return kittler_threshold(Counts(h).c, w.kittler);
}

// Two Gaussian-like modes, at 60 (1000 at the top) and 180 (600).
Hist Bimodal(uint64_t scale = 1) {
    Hist h;
    for (int i = 0; i < 256; ++i) {
        const auto n = (uint64_t)(1000 * std::exp(-(i - 60) * (i - 60) / 200.0) +
                                  600 * std::exp(-(i - 180) * (i - 180) / 300.0));
        if (n) h[i] = n * scale;
    }
    return h;
}

// One pixel on every level.
Hist Uniform() {
    Hist h;
    for (int i = 0; i < 256; ++i) h[i] = 1;
    return h;
}

// One pixel on each of 0..254 and 10000 on 255.
Hist Rising() {
    Hist h;
    for (int i = 0; i < 255; ++i) h[i] = 1;
    h[255] = 10000;
    return h;
}

// An 8-bit image whose pixels take the levels of `h` (row after row).
void FillFromHist(TestImage& img, const Hist& h) {
    std::vector<int> v;
    for (auto [k, n] : h) v.insert(v.end(), (size_t)n, k);
    const int w = img_width(img.get());
    kvtest::FillGray(img.get(), [&](int x, int y) { return v[((size_t)y * w + x) % v.size()]; });
}

}  // namespace

TEST(Otsu, ThresholdOfOneChannel) {
    struct Case {
        const char* what;
        Hist h;
        int want;
    } cases[] = {
        // Every candidate 1..254 gives the same g: the first wins.
        {"levels 0 and 255 only", {{0, 5}, {255, 5}}, 1},
        // s = 1: g = 2 * 2 * (0.5 - 6)^2 = 121; s = 2..9: g = 3 * 1 * 9^2 = 243.
        {"hand-computed", {{0, 1}, {1, 1}, {2, 1}, {10, 1}}, 2},
        // s = 11..19 share the largest g; kmin and kmax are never tried.
        {"first of equal maxima", {{10, 5}, {11, 5}, {20, 5}, {21, 5}}, 11},
        // No candidate (kmax - kmin < 2): our rule, T = kmin.
        {"one level", {{77, 40}}, 77},
        {"two adjacent levels", {{10, 3}, {11, 9}}, 10},
        {"one level at 0", {{0, 1}}, 0},
        {"one level at 255", {{255, 6}}, 255},
    };
    for (const Case& c : cases) EXPECT_EQ(Otsu(c.h), c.want) << c.what;
    const int t = Otsu(Bimodal());
    EXPECT_GT(t, 60);
    EXPECT_LT(t, 180);
}

// The running lower sums and the candidates' upper chains side by side give
// the thresholds of the plain computation, at every vector width, on
// histograms wide and narrow, sparse and dense, small and beyond 2^24.
TEST(Otsu, SameThresholdAsThePlainComputationAtEveryWidth) {
    std::vector<Hist> hists = {Bimodal(), Bimodal(1ull << 22), Uniform(), Rising(),
                               {{0, 3}, {1, 1}, {2, 7}}, {{250, 2}, {252, 5}, {255, 1}}, {{0, 9}, {255, 4}}};
    uint32_t seed = 7;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 40; ++i) {
        Hist h;
        const int lo = (int)(next() >> 24), span = 1 + (int)(next() >> 24) % (256 - lo);
        const int fill = 1 + (int)(next() >> 28);
        for (int k = lo; k < lo + span; ++k)
            if ((next() >> 28) < (uint32_t)fill) h[k] = 1 + (next() >> (i % 2 ? 8 : 20));
        h[lo] = 1 + (next() >> 16);
        hists.push_back(h);
    }
    const int saved = simd::level();
    for (int level = 0; level <= simd::max_level(); ++level) {
        simd::set_level(level);
        for (size_t i = 0; i < hists.size(); ++i) {
            const Counts c(hists[i]);
            EXPECT_EQ(otsu_threshold(c.c), oracle::otsu_threshold(c.c)) << "histogram " << i << " level " << level;
        }
    }
    simd::set_level(saved);
}

TEST(Pun, ThresholdOfOneChannel) {
    struct Case {
        const char* what;
        Hist h;
        int want;
    } cases[] = {
        // Candidates 10..19 share the largest criterion (1); t = 20 gives 0:
        // the last of the equal maxima separates the two levels.
        {"two equal levels", {{10, 50}, {20, 50}}, 19},
        {"two equal levels, wide apart", {{0, 7}, {255, 7}}, 254},
        {"one level: the only candidate", {{130, 12}}, 130},
    };
    for (const Case& c : cases) EXPECT_EQ(Pun(c.h), c.want) << c.what;
}

TEST(Kapur, ThresholdOfOneChannel) {
    struct Case {
        const char* what;
        Hist h;
        int want;
    } cases[] = {
        // Smoothed entropy ln((t + 1)(255 - t)) peaks in the middle.
        {"uniform histogram", Uniform(), 127},
        // The entropy is flat over the whole range: every level is a local
        // maximum, all at distance 0 from one half, and the lowest wins.
        {"flat entropy", {{0, 10}, {1, 10}, {254, 10}, {255, 10}}, 4},
        // A single level: H is 0 everywhere, flat; the lowest level wins.
        {"one level", {{128, 9}}, 4},
        // The smoothed entropy rises over the whole range, so no level of
        // 4..250 is a local maximum. Our rule: the level of 4..250 with the
        // largest f.
        {"no local maximum", Rising(), 250},
        // The distance to one half is a float like the best distance htt:
        // the local maxima 92 and 180 lie 3.7e-9 apart in cumulative
        // probability (the 2 pixels of level 114 among 5.4e8), which is the
        // same float distance, so the lower one is kept. Compared in double,
        // 180 would replace it and those 2 pixels would become 0.
        {"distances equal as floats",
         {{39, 1149}, {55, 4587}, {56, 1046}, {58, 941}, {90, 40}, {114, 2}, {183, 536870912}},
         92},
    };
    for (const Case& c : cases) EXPECT_EQ(Kapur(c.h), c.want) << c.what;
}

TEST(Kapur, NeverBelowFourOrAboveTwoHundredFifty) {
    const Hist cases[] = {{{0, 1}},
                          {{255, 1}},
                          {{0, 5}, {1, 9}, {2, 3}},
                          {{253, 5}, {254, 1}, {255, 30}},
                          {{0, 100}, {255, 1}},
                          {{0, 1}, {255, 100}},
                          Bimodal()};
    for (const Hist& h : cases) {
        const int t = Kapur(h);
        EXPECT_GE(t, 4);
        EXPECT_LE(t, 250);
    }
}

TEST(Kittler, ThresholdOfOneChannel) {
    struct Case {
        const char* what;
        Hist h;
        int want;
    } cases[] = {
        // t = 11..19 (the empty levels 12..19 included) give equal criteria;
        // t = 10 and t = 20 leave one level on a side and are skipped. The
        // highest of the equal minima wins.
        {"last of equal minima over empty levels", {{10, 5}, {11, 5}, {20, 5}, {21, 5}}, 19},
        // No valid candidate: our rule, T = kd.
        {"three levels", {{10, 4}, {20, 4}, {30, 4}}, 10},
        {"two levels", {{0, 8}, {255, 3}}, 0},
        {"one level", {{99, 8}}, 99},
    };
    for (const Case& c : cases) EXPECT_EQ(Kittler(c.h), c.want) << c.what;
    const int t = Kittler(Bimodal());
    EXPECT_GT(t, 60);
    EXPECT_LT(t, 180);
}

// The probabilities come from exact counts: multiplying every count by a
// power of two leaves them, and so every threshold, unchanged, even when
// levels then hold far more than 2^24 pixels (where a single-precision
// counter stops growing).
TEST(HistogramThresholds, CountsBeyondSinglePrecisionKeepTheThreshold) {
    const Hist hists[] = {Bimodal(), {{10, 5}, {11, 7}, {40, 2}, {41, 9}, {200, 13}}};
    for (const Hist& h : hists) {
        Hist big;
        uint64_t largest = 0;
        for (auto [k, n] : h) largest = std::max(largest, big[k] = n << 22);
        ASSERT_GT(largest, 1ull << 24);
        EXPECT_EQ(Otsu(big), Otsu(h));
        EXPECT_EQ(Pun(big), Pun(h));
        EXPECT_EQ(Kapur(big), Kapur(h));
        EXPECT_EQ(Kittler(big), Kittler(h));
    }
}

// The counts of every channel against counting pixel by pixel, with one
// thread and with all cores, and when work memory is refused at each step:
// photo-like and random pixels, areas whose rows end inside a pair, and one
// level or two alternating levels on enough pixels that one pair of
// neighbours is counted more than 65536 times over.
TEST(HistogramThresholds, CountsAreThoseOfCountingPixelByPixel) {
    struct Case {
        const char* name;
        int w, h, bpp;
        std::function<int(int x, int y, int k)> f;
    };
    uint32_t seed = 7;
    auto next = [&seed] { return (int)((seed = seed * 69069u + 1u) >> 24); };
    const Case cases[] = {
        {"one level", 700, 500, 8, [](int, int, int) { return 77; }},
        {"two levels", 700, 500, 8, [](int x, int, int) { return x % 2 ? 250 : 3; }},
        {"photo-like", 211, 150, 8, nullptr},
        {"photo-like", 211, 150, 24, nullptr},
        {"random", 211, 150, 8, [&](int, int, int) { return next(); }},
        {"random", 211, 150, 24, [&](int, int, int) { return next(); }},
    };
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, c.bpp);
        if (!c.f) {
            kvtest::FillPhotoLike(img.get(), 5);
        } else if (c.bpp == 8) {
            kvtest::FillGray(img.get(), [&](int x, int y) { return c.f(x, y, 0); });
        } else {
            kvtest::Fill24(img.get(), c.f);
        }
        const int areas[][4] = {{0, 0, c.w - 1, c.h - 1}, {1, 2, c.w - 3, c.h - 4}, {4, 1, 4, c.h - 1}};
        for (const auto& a : areas) {
            ASSERT_EQ(setimagearea(img.get(), a[0], a[1], a[2], a[3]), 0);
            std::vector<uint64_t> want;
            for (int k = 0; k < c.bpp / 8; ++k) {
                const std::vector<uint64_t> h = oracle::histogram(img.get(), k);
                want.insert(want.end(), h.begin(), h.end());
            }
            for (int threads : {1, 0})
                for (long fail_after : {-1L, 0L, 1L, 2L}) {
                    par::set_threads(threads);
                    std::vector<uint64_t> got(want.size(), 12345);
                    kv_fail_allocations_after(fail_after);
                    thr_count(img.get(), got.data());
                    kv_fail_allocations_after(-1);
                    EXPECT_EQ(got, want) << c.name << " " << c.bpp << "-bit area " << a[0] << "," << a[1] << ".."
                                         << a[2] << " threads " << threads << " refusal after " << fail_after;
                }
        }
    }
    par::set_threads(0);
}

TEST(HistogramThresholds, ImageBecomesTwoLevelsSplitAtT) {
    using Fn = int (*)(imgdes*, imgdes*);
    using ThrFn = int (*)(const Hist&);
    const struct {
        const char* name;
        Fn run;
        ThrFn threshold;
    } methods[] = {{"otsu", otsu, Otsu}, {"pun", pun, Pun}, {"kapur", kapur, Kapur}, {"kittler", kittler, Kittler}};
    for (const auto& m : methods) {
        TestImage img(64, 48, 8);
        kvtest::FillPhotoLike(img.get(), 2);
        Hist h;
        for (uint8_t v : Plane(img.get())) ++h[v];
        const int T = m.threshold(h);
        std::vector<uint8_t> want = Plane(img.get());
        for (uint8_t& v : want) v = v > T ? 255 : 0;
        ASSERT_EQ(m.run(img.get(), img.get()), 0) << m.name;
        EXPECT_EQ(Plane(img.get()), want) << m.name;
    }
}

// Areas of many bands of rows, each channel its own threshold from its own
// counts, with one thread and with all cores.
TEST(HistogramThresholds, BandsAndThreadsSplitEachChannelAtItsT) {
    const int X = 160, Y = 300, l = 3, t = 5, r = 150, b = 290;
    for (int bpp : {8, 24}) {
        TestImage src(X, Y, bpp);
        kvtest::FillPhotoLike(src.get(), (uint32_t)bpp);
        ASSERT_EQ(setimagearea(src.get(), l, t, r, b), 0);
        std::vector<std::vector<uint8_t>> want;
        for (int k = 0; k < bpp / 8; ++k) {
            std::vector<uint8_t> plane = kvtest::PlaneRect(src.get(), k, l, t, r, b);
            Hist h;
            for (uint8_t v : plane) ++h[v];
            const int T = Otsu(h);
            for (uint8_t& v : plane) v = v > T ? 255 : 0;
            want.push_back(plane);
        }
        for (int threads : {1, 0}) {
            par::set_threads(threads);
            TestImage des(X, Y, bpp);
            ASSERT_EQ(setimagearea(des.get(), l, t, r, b), 0);
            ASSERT_EQ(otsu(src.get(), des.get()), 0);
            for (int k = 0; k < bpp / 8; ++k)
                EXPECT_EQ(kvtest::PlaneRect(des.get(), k, l, t, r, b), want[(size_t)k])
                    << bpp << "-bit channel " << k << " threads " << threads;
        }
        par::set_threads(0);
    }
}

// The whole image after otsu against the plain frame: photo-like and random
// pixels, 8- and 24-bit, whole images and areas whose rows end in part of a
// vector, at every vector width, with one thread and with all cores. Pixels
// outside the area keep their values.
TEST(HistogramThresholds, OtsuImageMatchesThePlainFrame) {
    struct Area {
        int l, t, r, b;
    };
    const int X = 211, Y = 150;
    const Area areas[] = {{0, 0, X - 1, Y - 1}, {5, 3, 200, 140}, {1, 7, 97, 90}, {30, 2, 36, 148}};
    const int saved = simd::level();
    for (int bpp : {8, 24})
        for (int random = 0; random < 2; ++random) {
            TestImage src(X, Y, bpp);
            if (random) {
                uint32_t seed = 99u + (uint32_t)bpp;
                auto next = [&] { return (int)((seed = seed * 69069u + 1u) >> 24); };
                if (bpp == 8) {
                    kvtest::FillGray(src.get(), [&](int, int) { return next(); });
                } else {
                    kvtest::Fill24(src.get(), [&](int, int, int) { return next(); });
                }
            } else {
                kvtest::FillPhotoLike(src.get(), 3u + (uint32_t)bpp);
            }
            for (const Area& a : areas) {
                ASSERT_EQ(setimagearea(src.get(), a.l, a.t, a.r, a.b), 0);
                TestImage want(X, Y, bpp);
                kvtest::FillPhotoLike(want.get(), 11);
                ASSERT_EQ(setimagearea(want.get(), a.l, a.t, a.r, a.b), 0);
                oracle::two_levels(src.get(), want.get(), oracle::otsu_threshold);
                for (int level = 0; level <= simd::max_level(); ++level)
                    for (int threads : {1, 0}) {
                        simd::set_level(level);
                        par::set_threads(threads);
                        TestImage des(X, Y, bpp);
                        kvtest::FillPhotoLike(des.get(), 11);
                        ASSERT_EQ(setimagearea(des.get(), a.l, a.t, a.r, a.b), 0);
                        ASSERT_EQ(otsu(src.get(), des.get()), 0);
                        EXPECT_EQ(kvtest::AllPixels(des.get()), kvtest::AllPixels(want.get()))
                            << bpp << "-bit random " << random << " area " << a.l << "," << a.t << " level " << level
                            << " threads " << threads;
                    }
            }
        }
    simd::set_level(saved);
    par::set_threads(0);
}

TEST(HistogramThresholds, ZeroAnd255AreaStaysAsItIsAfterTwoRuns) {
    for (auto run : {otsu, pun, kittler}) {
        TestImage img(10, 6, 8);
        kvtest::FillGray(img.get(), [](int x, int y) { return (x + y) % 3 ? 255 : 0; });
        const auto before = Plane(img.get());
        ASSERT_EQ(run(img.get(), img.get()), 0);
        ASSERT_EQ(run(img.get(), img.get()), 0);
        EXPECT_EQ(Plane(img.get()), before);
    }
}

TEST(HistogramThresholds, OurRulesForUndeterminedThresholdsOnImages) {
    struct Case {
        const char* what;
        int (*run)(imgdes*, imgdes*);
        Hist levels;
        std::map<int, int> want;  // level -> output
    } cases[] = {
        {"otsu, one level", otsu, {{90, 1}}, {{90, 0}}},
        {"otsu, adjacent levels", otsu, {{90, 1}, {91, 1}}, {{90, 0}, {91, 255}}},
        {"pun, one level", pun, {{90, 1}}, {{90, 0}}},
        {"kittler, three levels", kittler, {{10, 1}, {20, 1}, {30, 1}}, {{10, 0}, {20, 255}, {30, 255}}},
        {"kittler, one level", kittler, {{200, 1}}, {{200, 0}}},
        {"kapur, one level above 4", kapur, {{200, 1}}, {{200, 255}}},
    };
    for (const Case& c : cases) {
        TestImage img(9, 5, 8);
        FillFromHist(img, c.levels);
        std::vector<uint8_t> want = Plane(img.get());
        for (uint8_t& v : want) v = (uint8_t)c.want.at(v);
        ASSERT_EQ(c.run(img.get(), img.get()), 0) << c.what;
        EXPECT_EQ(Plane(img.get()), want) << c.what;
    }
}

TEST(Abutaleb, UniformAreaBecomes255) {
    TestImage img(12, 11, 8);
    kvtest::FillGray(img.get(), [](int, int) { return 140; });
    ASSERT_EQ(abutaleb(5, img.get(), img.get()), 0);
    EXPECT_EQ(Plane(img.get()), std::vector<uint8_t>(12 * 11, 255));
}

TEST(Abutaleb, OutputHoldsTheFourLevelsOnly) {
    for (int bpp : {8, 24}) {
        TestImage img(60, 40, bpp);
        kvtest::FillPhotoLike(img.get(), 8);
        ASSERT_EQ(abutaleb(7, img.get(), img.get()), 0);
        for (int k = 0; k < bpp / 8; ++k) {
            std::set<int> levels;
            for (uint8_t v : Plane(img.get(), k)) levels.insert(v);
            for (int v : levels) EXPECT_TRUE(v == 0 || v == 63 || v == 127 || v == 255) << v;
            EXPECT_GT(levels.size(), 1u);
        }
    }
}

TEST(Abutaleb, WindowWidthRules) {
    struct Case {
        int w, h, width, want;
    } cases[] = {{20, 10, 11, BAD_DATA}, {20, 10, 10, 0}, {20, 10, 2, BAD_DATA}, {20, 10, 4, 0}};
    for (const Case& c : cases) {
        TestImage img(c.w, c.h, 8);
        kvtest::FillPhotoLike(img.get(), 6);
        EXPECT_EQ(abutaleb(c.width, img.get(), img.get()), c.want) << c.width;
    }
    // An even width is used as the odd width below it.
    TestImage a(30, 20, 8), b(30, 20, 8);
    kvtest::FillPhotoLike(a.get(), 6);
    kvtest::FillPhotoLike(b.get(), 6);
    ASSERT_EQ(abutaleb(4, a.get(), a.get()), 0);
    ASSERT_EQ(abutaleb(3, b.get(), b.get()), 0);
    EXPECT_EQ(Plane(a.get()), Plane(b.get()));
}

// Two regions, dark (40..49) on the left and bright (200..209) on the right:
// the pair (S, T) lies between them, so far from the border the dark pixels
// become 0 and the bright ones 255.
TEST(Abutaleb, TwoRegionsAreSeparated) {
    const int W = 40, H = 20;
    TestImage img(W, H, 8);
    kvtest::FillGray(img.get(), [](int x, int y) { return (x < 20 ? 40 : 200) + (x * 7 + y * 3) % 10; });
    ASSERT_EQ(abutaleb(5, img.get(), img.get()), 0);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < 17; ++x) EXPECT_EQ(kvtest::Px(img.get(), x, y), 0) << x << "," << y;
        for (int x = 23; x < W; ++x) EXPECT_EQ(kvtest::Px(img.get(), x, y), 255) << x << "," << y;
    }
}

// Abutaleb on areas of many tasks, photo-like and random, both depths, one
// thread and all cores: per channel the pair of the plain computation from
// the same local means, and the four levels it gives.
TEST(Abutaleb, SameAsThePlainComputationOnOneThreadAndAllCores) {
    const int X = 330, Y = 250, l = 4, t = 3, r = 320, b = 245, w = r - l + 1, h = b - t + 1;
    for (int bpp : {8, 24})
        for (int random = 0; random < 2; ++random) {
            TestImage src(X, Y, bpp);
            uint32_t seed = 5u + (uint32_t)bpp;
            auto next = [&] { return (int)((seed = seed * 69069u + 1u) >> 24); };
            if (random && bpp == 8) {
                kvtest::FillGray(src.get(), [&](int, int) { return next(); });
            } else if (random) {
                kvtest::Fill24(src.get(), [&](int, int, int) { return next(); });
            } else {
                kvtest::FillPhotoLike(src.get(), (uint32_t)bpp);
            }
            ASSERT_EQ(setimagearea(src.get(), l, t, r, b), 0);
            std::vector<std::vector<uint8_t>> want;
            std::vector<int> pairs;
            for (int k = 0; k < bpp / 8; ++k) {
                const std::vector<uint8_t> g = kvtest::PlaneRect(src.get(), k, l, t, r, b);
                std::vector<uint8_t> m = g;
                ASSERT_NE(flou(7, m.data(), w, h), nullptr);
                const auto [S, T] = oracle::abutaleb_pair(g, m);
                pairs.push_back(S), pairs.push_back(T);
                std::vector<uint8_t> out(g.size());
                for (size_t i = 0; i < g.size(); ++i)
                    out[i] = g[i] >= S ? (m[i] >= T ? 255 : 127) : (m[i] >= T ? 63 : 0);
                want.push_back(out);
            }
            for (int threads : {1, 0}) {
                par::set_threads(threads);
                TestImage des(X, Y, bpp);
                ASSERT_EQ(setimagearea(des.get(), l, t, r, b), 0);
                int levels[6] = {};
                ASSERT_EQ(abutaleb_levels(7, src.get(), des.get(), levels), 0);
                for (int k = 0; k < bpp / 8; ++k) {
                    EXPECT_EQ(levels[2 * k], pairs[2 * (size_t)k]) << bpp << "-bit channel " << k;
                    EXPECT_EQ(levels[2 * k + 1], pairs[2 * (size_t)k + 1]) << bpp << "-bit channel " << k;
                    EXPECT_EQ(kvtest::PlaneRect(des.get(), k, l, t, r, b), want[(size_t)k])
                        << bpp << "-bit random " << random << " channel " << k << " threads " << threads;
                }
            }
            par::set_threads(0);
        }
}

// A large area whose single-precision cumulative probability reaches 1
// before the last level: 2^30 pixels, most on level 0, 38 on each of 1..240
// (each addition rounds up by most of a unit), 3221 on 255 (p about 3e-6).
// From some t on, 1 - p is 0 while the upper class still holds a level above
// 1e-6. Our rule: that candidate's upper term counts 0, so every criterion
// stays finite and the routine chooses among them as usual.
TEST(Pun, CumulativeProbabilityRoundedToOneKeepsTheCriteriaFinite) {
    Hist h;
    h[0] = (1ull << 30) - 240 * 38 - 3221;
    for (int k = 1; k <= 240; ++k) h[k] = 38;
    h[255] = 3221;
    const Counts c(h);
    // The fixture does reach the case.
    const float eps0 = (float)(1.0 / (double)(1ull << 30));
    float p = 0.0f;
    int reaches = -1;
    for (int t = 0; t < 255 && reaches < 0; ++t) {
        p = (float)((double)p + (double)(float)((double)eps0 * (double)c.c[t]));
        if (1.0 - (double)p <= 0.0) reaches = t;
    }
    ASSERT_GE(reaches, 0);
    ASSERT_GT((double)(float)((double)eps0 * 3221.0), 1e-6);

    Work w;
    const int T = pun_threshold(c.c, w.pun);
    for (int t = 0; t < 256; ++t) EXPECT_TRUE(std::isfinite(w.pun.s[t])) << t;
    EXPECT_GE(T, 0);
    EXPECT_LE(T, 255);
}
