/*
 * Turns an image's colours into those of the display profile through the Windows colour management
 * functions. A calibrated colour space is described by its primaries and gamma, an ICC one by its
 * embedded profile, and either yields a transform handle kept in a small allocated block. That
 * block also remembers whether the source pixels are CMYK, which decides how the image is read
 * when it is converted in place. Each block made must go back through destroyColorTransform, which
 * frees both handle and memory.
 */
#include <cmath>
#include <cstring>

#include "engine/core/screen.h"
#include "engine/media/colour_chromaticity.h"
#include "foundation/kv_memory.h"
#include "graphics/kv_image_bitmap.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/standin/win_color_management.h"
#include "platform/windows/standin/win_files.h"

// The handle is null for a colour space that is neither calibrated nor ICC.
struct KvColorTransform {
    HTRANSFORM transform;
    bool cmyk;
};

namespace {

const char kDisplayProfileName[] = "sRGB Color Space Profile.icm";

// A matrix component as 2.30 fixed point; false when it does not fit.
bool ToFixed2Dot30(double value, FXPT2DOT30 &r_fixed) {
    // 2.30 fixed point reaches from -2 to just under 2. Written as a negated comparison, the test
    // refuses NaN as well. A value of 0.5 becomes 536870912.
    if (!(std::fabs(value) < 2))
        return false;
    r_fixed = FXPT2DOT30(value * double(1 << 30));
    return true;
}

bool ToCieXyz(const double column[3], CIEXYZ &r_xyz) {
    return ToFixed2Dot30(column[0], r_xyz.ciexyzX) && ToFixed2Dot30(column[1], r_xyz.ciexyzY) &&
           ToFixed2Dot30(column[2], r_xyz.ciexyzZ);
}

// The source profile is opened from memory and closed again on success and failure alike; the
// display profile belongs to the caller and stays open. r_cmyk is set only if the header can be
// read.
HTRANSFORM CreateIccTransform(const KvColorSpaceInfo &info, HPROFILE display, bool &r_cmyk) {
    PROFILE embedded = {PROFILE_MEMBUFFER, const_cast<void *>(info.profile), info.profile_size};
    HPROFILE source = OpenColorProfileA(&embedded, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
    if (source == nullptr)
        return nullptr;
    HTRANSFORM transform = nullptr;
    PROFILEHEADER header;
    if (GetColorProfileHeader(source, &header)) {
        r_cmyk = header.phDataColorSpace == kKvWinColorSpaceCmyk;
        HPROFILE profiles[2] = {source, display};
        DWORD intent = INTENT_RELATIVE_COLORIMETRIC;
        transform = CreateMultiProfileTransform(profiles, 2, &intent, 1, 0, 0);
    }
    CloseColorProfile(source);
    return transform;
}

} // namespace

// The caller owns the handle and closes it.
HPROFILE KvWinOpenDisplayProfile(void) {
    PROFILE profile = {PROFILE_FILENAME, const_cast<char *>(kDisplayProfileName), sizeof kDisplayProfileName};
    return OpenColorProfileA(&profile, PROFILE_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool KvWinCalibratedColorSpace(const KvColorSpaceInfo &info, LOGCOLORSPACEA &r_space) {
    // Refuses zero, negative and NaN gammas before the division below.
    if (!(info.gamma > 0))
        return false;
    KvChromaticityMatrix matrix;
    if (!KvColorComputeChromaticityMatrix(info, matrix))
        return false;
    // Also leaves the file name empty. After a false result from here on, r_space may be partly
    // filled.
    std::memset(&r_space, 0, sizeof r_space);
    r_space.lcsSignature = LCS_SIGNATURE;
    r_space.lcsVersion = 0x400;
    r_space.lcsSize = sizeof r_space;
    r_space.lcsCSType = LCS_CALIBRATED_RGB;
    r_space.lcsIntent = LCS_GM_GRAPHICS;
    // Each matrix column is the XYZ of one primary, and a component too large for 2.30 fails the
    // whole space.
    if (!ToCieXyz(matrix.columns[0], r_space.lcsEndpoints.ciexyzRed) ||
        !ToCieXyz(matrix.columns[1], r_space.lcsEndpoints.ciexyzGreen) ||
        !ToCieXyz(matrix.columns[2], r_space.lcsEndpoints.ciexyzBlue))
        return false;
    // The field is 16.16 fixed point of which the middle 16 bits are filled: 256 / gamma has 8
    // fraction bits and the shift adds 8 more. A gamma of 0.5 gives 512, then 0x20000, which is
    // 2.0.
    double inverse = 256 / info.gamma;
    // Keeps the conversion to a signed 32-bit integer within range.
    if (!(inverse < 2147483648.0))
        return false;
    DWORD gamma = DWORD(uint16_t(int32_t(inverse))) << 8;
    r_space.lcsGammaRed = r_space.lcsGammaGreen = r_space.lcsGammaBlue = gamma;
    return true;
}

KvColorTransform *KvWinScreen::createColorTransform(const KvColorSpaceInfo &info) {
    HTRANSFORM handle = nullptr;
    bool cmyk = false;
    if (info.kind == kKvColorSpaceCalibrated) {
        LOGCOLORSPACEA space;
        if (!KvWinCalibratedColorSpace(info, space) ||
            (handle = CreateColorTransformA(&space, m_colorProfile, nullptr, 0)) == nullptr)
            return nullptr;
    } else if (info.kind == kKvColorSpaceIcc) {
        if ((handle = CreateIccTransform(info, m_colorProfile, cmyk)) == nullptr)
            return nullptr;
    }
    void *block = nullptr;
    // Without the block nobody would hold the handle, so it is deleted before giving up.
    if (!KvMemoryNew(sizeof(KvColorTransform), &block)) {
        if (handle != nullptr)
            DeleteColorTransform(handle);
        return nullptr;
    }
    KvColorTransform *transform = static_cast<KvColorTransform *>(block);
    transform->transform = handle;
    transform->cmyk = cmyk;
    return transform;
}

void KvWinScreen::destroyColorTransform(KvColorTransform *transform) {
    if (transform == nullptr)
        return;
    if (transform->transform != nullptr)
        DeleteColorTransform(transform->transform);
    KvMemoryDelete(transform);
}

// Source and result are the same buffer with the same stride, which works because both layouts
// take four bytes a pixel.
bool KvWinScreen::transformImageColors(KvColorTransform *transform, KvImageBitmap *image) {
    if (transform == nullptr || image == nullptr)
        return false;
    return TranslateBitmapBits(transform->transform, image->data, transform->cmyk ? BM_KYMCQUADS : BM_xRGBQUADS,
                               image->width, image->height, image->stride, image->data, BM_xRGBQUADS,
                               image->stride, nullptr, 0) != FALSE;
}
