// ICC profiles made with lcms2 for the colour tests, benchmark and fuzz
// seeds: sRGB with its red and green primaries swapped, and a CMYK profile
// whose inks are the plain complement of sRGB.
#pragma once

#include <cstdint>
#include <lcms2.h>
#include <vector>

// Each builder assembles an lcms2 profile in memory and hands it to the save helper, which
// serialises and closes it, so the handle is dead after that call. The helper asks for the size
// with a null buffer, then saves into a vector of that size. A null profile or a failed save comes
// back as an empty vector.
inline std::vector<uint8_t> KvTestSaveProfile(cmsHPROFILE profile) {
    std::vector<uint8_t> bytes;
    cmsUInt32Number size = 0;
    if (profile != nullptr && cmsSaveProfileToMem(profile, nullptr, &size) && size > 0) {
        bytes.resize(size);
        if (!cmsSaveProfileToMem(profile, bytes.data(), &size))
            bytes.clear();
    }
    if (profile != nullptr)
        cmsCloseProfile(profile);
    return bytes;
}

inline std::vector<uint8_t> KvTestSwappedProfile() {
    cmsCIExyY white = {0.3127, 0.3290, 1.0};
    // The triples go red, green, blue. Red gets sRGB's green point (0.30, 0.60) and green its red
    // point, so a pure red pixel shows as green.
    cmsCIExyYTRIPLE primaries = {{0.30, 0.60, 1.0}, {0.64, 0.33, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve *curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve *curves[3] = {curve, curve, curve};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(curve);
    return KvTestSaveProfile(profile);
}

inline std::vector<uint8_t> KvTestCmykProfile() {
    const int grid = 9, count = grid * grid * grid * grid;
    std::vector<double> rgb(size_t(count) * 3);
    // The digits of i in base 9 are C, M, Y, K with K fastest, the order the lookup table needs.
    // For i = 740 they are 1, 0, 1, 2, so red is (1 - 1/8) * (1 - 2/8) = 0.65625.
    for (int i = 0; i < count; i++) {
        double c = (i / (grid * grid * grid)) % grid, m = (i / (grid * grid)) % grid, y = (i / grid) % grid,
               k = i % grid;
        c /= grid - 1, m /= grid - 1, y /= grid - 1, k /= grid - 1;
        rgb[size_t(i) * 3] = (1 - c) * (1 - k);
        rgb[size_t(i) * 3 + 1] = (1 - m) * (1 - k);
        rgb[size_t(i) * 3 + 2] = (1 - y) * (1 - k);
    }
    std::vector<cmsUInt16Number> table(size_t(count) * 3);
    cmsHPROFILE srgb = cmsCreate_sRGBProfile(), lab = cmsCreateLab4Profile(nullptr);
    // TYPE_Lab_16 is the version 4 encoding, so the results can fill the table unchanged as long
    // as the profile is marked version 4.
    cmsHTRANSFORM to_lab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_16, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsDoTransform(to_lab, rgb.data(), table.data(), cmsUInt32Number(count));
    cmsDeleteTransform(to_lab);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);
    cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(profile, 4.3);
    cmsSetDeviceClass(profile, cmsSigOutputClass);
    cmsSetColorSpace(profile, cmsSigCmykData);
    cmsSetPCS(profile, cmsSigLabData);
    cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 4, 3);
    // Null curves make identity stages. The version 4 tag is written as curves, table, curves, so
    // both sets are needed though they change nothing.
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocCLut16bit(nullptr, grid, 4, 3, table.data()));
    cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
    // The tag keeps its own copy of the pipeline, so this one is freed here with its stages.
    cmsPipelineFree(pipeline);
    return KvTestSaveProfile(profile);
}
