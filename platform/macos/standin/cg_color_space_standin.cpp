/*
 * Makes reference-counted colour spaces and converts rows of pixels between them with Little CMS.
 * The sRGB spaces share one profile made on first use, calibrated and ICC spaces own theirs, and
 * the generic grey space has none. Drawing code can ask KvCGColorSpacesNeedConversion first and
 * then hand its rows to KvCGColorSpaceConvertPixels; both find the profiles through ProfileOf. The
 * library comes from KvLcms2Get, which may give null: profiles are then not made and conversion is
 * refused.
 */
#include "platform/macos/standin/cf_collections_standin.h"
#include "platform/macos/standin/cg_color_space_internal.h"
#include "platform/shared/lcms2_library.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

const char *const kCGColorSpaceSRGB = "kCGColorSpaceSRGB";
const char *const kCGColorSpaceGenericGray = "kCGColorSpaceGenericGray";

namespace {

// Any non-empty value counts as set, even "0".
bool DisplayProfileRemoved() {
    const char *setting = std::getenv("HALVEX_STANDIN_NO_DISPLAY_PROFILE");
    return setting != nullptr && *setting != '\0';
}

// Made once: sRGB spaces are made for every drawing.
cmsHPROFILE SharedSRGBProfile() {
    // The setting and the library are looked at on the first call alone, so a null result lasts
    // for the whole run.
    static const cmsHPROFILE s_profile =
        DisplayProfileRemoved() || KvLcms2Get() == nullptr ? nullptr : KvLcms2Get()->cmsCreate_sRGBProfile();
    return s_profile;
}

cmsHPROFILE ProfileOf(CGColorSpaceRef space) {
    return space->srgb ? SharedSRGBProfile() : space->profile;
}

// The profile stays null so that releasing the space does not close the shared one.
CGColorSpaceRef MakeSRGB() {
    return new KvCGColorSpace{1, 3, kCGColorSpaceModelRGB, nullptr, true};
}

bool SameName(const char *name, const char *known) {
    return name == known || (name != nullptr && std::strcmp(name, known) == 0);
}

// XYZ to x, y and Y: 0.9505, 1, 1.089 sum to 3.0395 and give x 0.3127, y 0.3290, Y 1. A zero sum
// gives all zeros instead of a division by zero.
cmsCIExyY ChromaticityOf(const double xyz[3]) {
    double sum = xyz[0] + xyz[1] + xyz[2];
    return sum != 0 ? cmsCIExyY{xyz[0] / sum, xyz[1] / sum, xyz[1]} : cmsCIExyY{0, 0, 0};
}

} // namespace

CGColorSpaceRef CGColorSpaceCreateWithName(const char *name) {
    if (SameName(name, kCGColorSpaceSRGB))
        return MakeSRGB();
    if (SameName(name, kCGColorSpaceGenericGray))
        return new KvCGColorSpace{1, 1, kCGColorSpaceModelMonochrome, nullptr, false};
    return nullptr;
}

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) {
    return MakeSRGB();
}

CGColorSpaceRef CGColorSpaceCreateCalibratedRGB(const double white[3], const double[3], const double gamma[3],
                                                const double matrix[9]) {
    // White must already be scaled to a Y of exactly 1. The unnamed parameter is not used.
    if (white == nullptr || gamma == nullptr || matrix == nullptr || white[1] != 1)
        return nullptr;
    for (int i = 0; i < 9; i++)
        if (!std::isfinite(matrix[i]))
            return nullptr;
    cmsCIExyY white_point = ChromaticityOf(white);
    // The matrix holds the XYZ values of red, green and blue in turn, three numbers each.
    cmsCIExyYTRIPLE primaries = {ChromaticityOf(matrix), ChromaticityOf(matrix + 3), ChromaticityOf(matrix + 6)};
    const KvLcms2 *cms = KvLcms2Get();
    // Negated so that a NaN y fails as well as a zero or negative one.
    if (!(white_point.y > 0) || cms == nullptr)
        return nullptr;
    cmsToneCurve *curves[3] = {};
    bool made = true;
    // The loop goes on after a bad gamma and leaves null in that slot, so the clean-up below frees
    // exactly the curves that were built.
    for (int i = 0; i < 3; i++) {
        curves[i] = gamma[i] > 0 && std::isfinite(gamma[i]) ? cms->cmsBuildGamma(nullptr, gamma[i]) : nullptr;
        made = made && curves[i] != nullptr;
    }
    cmsHPROFILE profile = made ? cms->cmsCreateRGBProfile(&white_point, &primaries, curves) : nullptr;
    for (cmsToneCurve *curve : curves)
        if (curve != nullptr)
            cms->cmsFreeToneCurve(curve);
    if (profile == nullptr)
        return nullptr;
    return new KvCGColorSpace{1, 3, kCGColorSpaceModelRGB, profile, false};
}

CGColorSpaceRef CGColorSpaceCreateWithICCProfile(CFDataRef data) {
    const KvLcms2 *cms = KvLcms2Get();
    if (data == nullptr || CFDataGetLength(data) <= 0 || cms == nullptr)
        return nullptr;
    cmsHPROFILE profile =
        cms->cmsOpenProfileFromMem(CFDataGetBytePtr(data), cmsUInt32Number(CFDataGetLength(data)));
    if (profile == nullptr)
        return nullptr;
    size_t components;
    CGColorSpaceModel model;
    // As a number: the bytes may name no known colour space.
    uint32_t colours = uint32_t(cms->cmsGetColorSpace(profile));
    if (colours == uint32_t(cmsSigGrayData)) {
        components = 1, model = kCGColorSpaceModelMonochrome;
    } else if (colours == uint32_t(cmsSigRgbData)) {
        components = 3, model = kCGColorSpaceModelRGB;
    } else if (colours == uint32_t(cmsSigCmykData)) {
        components = 4, model = kCGColorSpaceModelCMYK;
    } else {
        // No space takes the profile over on this path, so it is closed here.
        cms->cmsCloseProfile(profile);
        return nullptr;
    }
    return new KvCGColorSpace{1, components, model, profile, false};
}

CGColorSpaceRef CGColorSpaceRetain(CGColorSpaceRef space) {
    if (space != nullptr)
        space->references++;
    return space;
}

void CGColorSpaceRelease(CGColorSpaceRef space) {
    if (space == nullptr || --space->references != 0)
        return;
    // Only calibrated and ICC spaces get here with a profile, and they exist only if the library
    // was open.
    if (space->profile != nullptr)
        KvLcms2Get()->cmsCloseProfile(space->profile);
    delete space;
}

size_t CGColorSpaceGetNumberOfComponents(CGColorSpaceRef space) {
    return space != nullptr ? space->components : 0;
}

CGColorSpaceModel CGColorSpaceGetModel(CGColorSpaceRef space) {
    return space != nullptr ? space->model : kCGColorSpaceModelUnknown;
}

bool KvCGColorSpacesNeedConversion(CGColorSpaceRef from, CGColorSpaceRef to) {
    // Identity is judged by object or by the sRGB flag: two spaces made separately from the same
    // ICC bytes still count as different.
    if (from == nullptr || to == nullptr || from == to || (from->srgb && to->srgb))
        return false;
    return ProfileOf(from) != nullptr && ProfileOf(to) != nullptr;
}

bool KvCGColorSpaceConvertPixels(CGColorSpaceRef from, CGColorSpaceRef to, KvCGPixelLayout layout,
                                 const void *source, size_t source_stride, void *target, size_t target_stride,
                                 size_t width, size_t height) {
    // The library takes 32-bit sizes. The width limit also keeps a row of four-byte pixels within
    // 32 bits: 0x3FFFFFFF * 4 is 0xFFFFFFFC.
    if (from == nullptr || to == nullptr || ProfileOf(from) == nullptr || ProfileOf(to) == nullptr ||
        to->model != kCGColorSpaceModelRGB || width == 0 || height == 0 || width > 0x3FFF'FFFF ||
        height > 0xFFFF'FFFF || source_stride > 0xFFFF'FFFF || target_stride > 0xFFFF'FFFF)
        return false;
    bool cmyk = layout == KvCGPixelLayout::kCmyk;
    // The layout must agree with the source's model, CMYK with CMYK and words with RGB; grey
    // sources are refused.
    if (cmyk != (from->model == kCGColorSpaceModelCMYK) || (!cmyk && from->model != kCGColorSpaceModelRGB))
        return false;
    // B, G, R, A in memory is a 0xAARRGGBB word on a little-endian machine.
    cmsUInt32Number output = layout == KvCGPixelLayout::kPremultiplied ? TYPE_BGRA_8_PREMUL : TYPE_BGRA_8;
    cmsUInt32Number input = cmyk ? TYPE_CMYK_8 : output;
    // Both have profiles: the library is open.
    const KvLcms2 *cms = KvLcms2Get();
    // CMYK input has no alpha to copy, so the flag is left out and the loop below writes 255.
    cmsHTRANSFORM transform = cms->cmsCreateTransform(ProfileOf(from), input, ProfileOf(to), output,
                                                      INTENT_RELATIVE_COLORIMETRIC, cmyk ? 0 : cmsFLAGS_COPY_ALPHA);
    if (transform == nullptr)
        return false;
    cms->cmsDoTransformLineStride(transform, source, target, cmsUInt32Number(width), cmsUInt32Number(height),
                                  cmsUInt32Number(source_stride), cmsUInt32Number(target_stride), 0, 0);
    cms->cmsDeleteTransform(transform);
    if (cmyk)
        for (size_t y = 0; y < height; y++) {
            uint8_t *row = static_cast<uint8_t *>(target) + y * target_stride;
            for (size_t x = 0; x < width; x++)
                row[x * 4 + 3] = 0xFF;
        }
    return true;
}
