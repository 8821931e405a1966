// Pixellize against a straightforward block-by-block oracle: gray and 24-bit,
// sub-areas, factors that do and do not divide the area, one thread, three
// threads and all cores, in place, into another image and onto an
// overlapping area of the same image.
#include <algorithm>

#include "platform/par/par.h"
#include "tests/platform/imgops_fixtures.h"

using namespace kvtest;

namespace {

// Blocks f x f from the source area's top-left, each channel of a block set
// to its rounded mean, written at the same place from the destination area's
// top-left (w x h, the common size of the areas); `des` holds the expected
// image afterwards.
void Oracle(const imgdes* src, imgdes* des, int f) {
    const int w = std::min(src->endx - src->stx, des->endx - des->stx) + 1;
    const int h = std::min(src->endy - src->sty, des->endy - des->sty) + 1;
    const int c = img_bpp(src) / 8;
    if (f < 1) f = 1;
    for (int by = 0; by < h; by += f)
        for (int bx = 0; bx < w; bx += f) {
            const int bw = std::min(f, w - bx), bh = std::min(f, h - by);
            const unsigned long n = (unsigned long)bw * bh;
            for (int k = 0; k < c; ++k) {
                unsigned long s = 0;
                for (int y = by; y < by + bh; ++y)
                    for (int x = bx; x < bx + bw; ++x) s += Px(src, src->stx + x, src->sty + y, k);
                const int m = (int)((s + n / 2) / n);
                for (int y = by; y < by + bh; ++y)
                    for (int x = bx; x < bx + bw; ++x) SetPx(des, des->stx + x, des->sty + y, k, m);
            }
        }
}

}  // namespace

TEST(ImgopsPixellize, InPlaceGivesTheBlockMeansForEveryFactorAndThreadCount) {
    for (int bpp : {8, 24})
        for (int f : {0, 1, 2, 3, 7, 8, 29, 200})
            for (int photo : {0, 1}) {
                SCOPED_TRACE("bpp " + std::to_string(bpp) + " factor " + std::to_string(f) +
                             (photo ? " photo" : " random"));
                TestImage before(97, 61, bpp);
                if (photo)
                    FillPhotoLike(before.get(), 4);
                else
                    FillRandom(before.get(), 11);
                setimagearea(before.get(), 5, 3, 90, 58);  // 86 x 56
                TestImage want;
                CopyInto(before.get(), &want);
                Oracle(before.get(), want.get(), f);
                for (int threads : {1, 3, 0}) {
                    SCOPED_TRACE("threads " + std::to_string(threads));
                    par::set_threads(threads);
                    TestImage img;
                    CopyInto(before.get(), &img);
                    ASSERT_EQ(pixellize(f, img.get(), img.get()), 0);
                    ASSERT_EQ(AllPixels(img.get()), AllPixels(want.get()));
                }
            }
    par::set_threads(0);
}

TEST(ImgopsPixellize, IntoAnotherImageAndOntoAnOverlappingAreaReadTheSourceAsItWas) {
    for (int bpp : {8, 24})
        for (int threads : {1, 0}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " threads " + std::to_string(threads));
            par::set_threads(threads);
            TestImage src(70, 40, bpp);
            FillPhotoLike(src.get(), 5);
            setimagearea(src.get(), 4, 2, 60, 35);
            TestImage before;
            CopyInto(src.get(), &before);
            // Another image, a smaller area 3 right and 2 down.
            TestImage des(70, 40, bpp);
            FillRandom(des.get(), 6);
            setimagearea(des.get(), 7, 4, 55, 37);
            TestImage want;
            CopyInto(des.get(), &want);
            Oracle(before.get(), want.get(), 6);
            ASSERT_EQ(pixellize(6, src.get(), des.get()), 0);
            EXPECT_EQ(AllPixels(des.get()), AllPixels(want.get()));
            EXPECT_EQ(AllPixels(src.get()), AllPixels(before.get()));
            // The same image, the destination area 2 left and 1 up.
            imgdes shifted = *src.get();
            setimagearea(&shifted, 2, 1, 58, 34);
            TestImage want2;
            CopyInto(before.get(), &want2);
            setimagearea(want2.get(), 2, 1, 58, 34);
            Oracle(before.get(), want2.get(), 5);
            ASSERT_EQ(pixellize(5, src.get(), &shifted), 0);
            EXPECT_EQ(AllPixels(src.get()), AllPixels(want2.get()));
        }
    par::set_threads(0);
}
