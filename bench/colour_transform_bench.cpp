// A 4000 x 3000 picture with an embedded ICC profile (sRGB with red and
// green swapped) through each player's colour transform, made, applied and
// freed, against lcms2's cmsDoTransform of the same pixels alone in the same
// run (goal: ratio 1.5 or less). halvex-win's is the mscms stand-in in the
// steps its display device takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <lcms2.h>
#include <vector>

#include "bench/support/bench_ratio.h"
#include "bench/support/bench_size.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/macos/engine/mac_screen.h"
#include "platform/windows/standin/win_color_management.h"
#include "platform/windows/standin/win_files.h"
#include "tests/support/colour_profiles.h"

namespace {

// Only what happens inside the callable is timed, so a caller picks the work that counts by what
// it puts in the lambda.
template <typename F>
double Seconds(F run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Width and height must stay declared before the pixels, because the constructor sizes the vector
// from them and members are initialised in declaration order.
struct Picture {
    uint32_t width = KvBenchSize(4000u), height = KvBenchSize(3000u);
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> profile = KvTestSwappedProfile();

    Picture() : pixels(size_t(width) * height) {
        uint32_t seed = 11;
        for (uint32_t &pixel : pixels) {
            // The seed is fixed and the unsigned product wraps, so every run gets the same pixels.
            // The shift drops the lowest bits, which repeat soonest in this kind of generator, and
            // the top byte is set to 0xFF.
            seed = seed * 1103515245u + 12345u;
            pixel = 0xFF000000u | (seed >> 8 & 0xFFFFFFu);
        }
    }
    KvImageBitmap bitmap() { return KvImageBitmap{width, height, width * 4, pixels.data(), false, false}; }
};

// Profiles and transform are made and freed outside the timed lambda, so the baseline holds the
// pixel conversion alone. It converts in place, which works because both formats take four bytes a
// pixel.
double LcmsAlone(Picture &picture) {
    cmsHPROFILE source = cmsOpenProfileFromMem(picture.profile.data(), cmsUInt32Number(picture.profile.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, TYPE_BGRA_8, srgb, TYPE_BGRA_8, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    double seconds = Seconds([&] {
        cmsDoTransform(transform, picture.pixels.data(), picture.pixels.data(), cmsUInt32Number(picture.pixels.size()));
    });
    cmsDeleteTransform(transform);
    cmsCloseProfile(source);
    cmsCloseProfile(srgb);
    return seconds;
}

void BM_MacColourTransform(benchmark::State &state) {
    Picture picture;
    KvColorSpaceInfo info{};
    info.kind = kKvColorSpaceIcc;
    // The info points into the picture's profile bytes, so the picture has to outlive every
    // transform made from it.
    info.profile = picture.profile.data();
    info.profile_size = uint32_t(picture.profile.size());
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        double measured = Seconds([&] {
            KvColorTransform *transform = KvMacColorTransformCreate(info);
            KvImageBitmap bitmap = picture.bitmap();
            // A failed step ends the program, since a round that skipped the conversion would
            // otherwise count as a very fast one.
            if (transform == nullptr || !KvMacColorTransformApply(transform, &bitmap))
                std::abort();
            KvMacColorTransformRelease(transform);
        });
        // LcmsAlone starts after the measured lambda has ended, and works on the same buffer as
        // that lambda left it.
        KvBenchReportRatio(state, totals, measured, LcmsAlone(picture));
    }
}
BENCHMARK(BM_MacColourTransform)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_WinColourTransform(benchmark::State &state) {
    Picture picture;
    // The size counts the terminating zero: 28 characters and one more make 29.
    PROFILE name = {PROFILE_FILENAME, const_cast<char *>("sRGB Color Space Profile.icm"), 29};
    // The display profile is opened once and shared by all rounds, so its opening and closing are
    // not part of the measured time.
    HPROFILE display = OpenColorProfileA(&name, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    KvBenchRatioTotals totals;
    for (auto _ : state) {
        double measured = Seconds([&] {
            PROFILE embedded = {PROFILE_MEMBUFFER, picture.profile.data(), DWORD(picture.profile.size())};
            HPROFILE source = OpenColorProfileA(&embedded, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
            PROFILEHEADER header;
            HPROFILE profiles[2] = {source, display};
            DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
            // A source that fails to open or has no readable header leaves the transform null,
            // which the check below turns into an abort.
            HTRANSFORM transform = source != nullptr && GetColorProfileHeader(source, &header)
                                       ? CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0)
                                       : nullptr;
            // The source is closed before the transform is used, so the transform has to work
            // without that handle from here on.
            CloseColorProfile(source);
            if (transform == nullptr ||
                !TranslateBitmapBits(transform, picture.pixels.data(), BM_xRGBQUADS, picture.width, picture.height,
                                     picture.width * 4, picture.pixels.data(), BM_xRGBQUADS, picture.width * 4,
                                     nullptr, 0))
                std::abort();
            DeleteColorTransform(transform);
        });
        KvBenchReportRatio(state, totals, measured, LcmsAlone(picture));
    }
    CloseColorProfile(display);
}
BENCHMARK(BM_WinColourTransform)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
