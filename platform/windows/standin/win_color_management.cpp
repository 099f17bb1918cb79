/*
 * Carries out the Win32 colour management calls with lcms2. OpenColorProfileA must succeed first,
 * since it is the call that checks that the library is there; the profiles it returns feed the two
 * transform makers, and TranslateBitmapBits then runs a transform over rows of four-byte pixels.
 * Each handle is a small heap object around an lcms2 handle and is released by its own close or
 * delete call. A transform remembers its input layout, so that pixels of another layout are
 * refused.
 */
#include "platform/windows/standin/win_color_management.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/shared/lcms2_library.h"

struct KvWinColorProfile {
    cmsHPROFILE profile;
};

struct KvWinColorTransform {
    cmsHTRANSFORM transform;
    // The layout of TranslateBitmapBits' input the transform was made for.
    BMFORMAT input;
};

namespace {

const char kDisplayProfileName[] = "sRGB Color Space Profile.icm";

bool DisplayProfileRemoved() {
    // Read anew on each call, so a change takes effect at the next open. Whatever text is set
    // counts, even 0; an empty value does not.
    const char *setting = std::getenv("HALVEX_STANDIN_NO_DISPLAY_PROFILE");
    return setting != nullptr && *setting != '\0';
}

// Takes over the lcms2 profile, which CloseColorProfile later closes. A null from lcms2, as for
// bytes it cannot read as a profile, becomes ERROR_INVALID_PARAMETER.
HPROFILE Wrap(cmsHPROFILE profile) {
    if (profile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new KvWinColorProfile{profile};
}

HTRANSFORM WrapTransform(cmsHTRANSFORM transform, BMFORMAT input) {
    if (transform == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return new KvWinColorTransform{transform, input};
}

// The pixel layouts as lcms2 formats: both keep the fourth byte (alpha or
// K) out of the colour.
cmsUInt32Number FormatOf(BMFORMAT format) {
    return format == BM_KYMCQUADS ? TYPE_CMYK_8 : TYPE_BGRA_8;
}

double Fixed2Dot30(FXPT2DOT30 value) {
    // Two integer bits and 30 fraction bits: 0x40000000 is 1.0 and 0x20000000 is 0.5.
    return double(value) / double(1 << 30);
}

// Profiles and transforms exist only once the library has opened.
const KvLcms2 &Cms() {
    return *KvLcms2Get();
}

cmsCIExyY ChromaticityOf(const CIEXYZ &xyz) {
    double x = Fixed2Dot30(xyz.ciexyzX), y = Fixed2Dot30(xyz.ciexyzY), z = Fixed2Dot30(xyz.ciexyzZ);
    double sum = x + y + z;
    // Scales X and Y by the sum and keeps Y as the luminance: X 0.5, Y 0.25, Z 0.25 gives x 0.5, y
    // 0.25, Y 0.25. An all-zero endpoint would divide by zero, so it gives zeros.
    return sum != 0 ? cmsCIExyY{x / sum, y / sum, y} : cmsCIExyY{0, 0, 0};
}

} // namespace

HPROFILE OpenColorProfileA(const PROFILE *profile, DWORD access, DWORD, DWORD) {
    if (profile == nullptr || access != PROFILE_READ) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (KvLcms2Get() == nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (profile->dwType == PROFILE_MEMBUFFER) {
        if (profile->pProfileData == nullptr || profile->cbDataSize == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        return Wrap(Cms().cmsOpenProfileFromMem(profile->pProfileData, profile->cbDataSize));
    }
    if (profile->dwType != PROFILE_FILENAME || profile->pProfileData == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const char *name = static_cast<const char *>(profile->pProfileData);
    // The size must count the terminator, 29 bytes for this name. It is compared first, so memcmp
    // never reads past the caller's data. The match is exact, including case, and every other file
    // name is reported as not found.
    if (profile->cbDataSize != sizeof kDisplayProfileName || std::memcmp(name, kDisplayProfileName, sizeof kDisplayProfileName) != 0 ||
        DisplayProfileRemoved()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    // No file is read for the display profile; lcms2 builds it in memory.
    return Wrap(Cms().cmsCreate_sRGBProfile());
}

BOOL CloseColorProfile(HPROFILE profile) {
    if (profile == nullptr)
        return FALSE;
    Cms().cmsCloseProfile(profile->profile);
    delete profile;
    return TRUE;
}

BOOL GetColorProfileHeader(HPROFILE profile, PROFILEHEADER *header) {
    if (profile == nullptr || header == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Fields that are not set below stay zero, so a caller sees no size, date or other header data
    // from the profile.
    std::memset(header, 0, sizeof *header);
    header->phVersion = Cms().cmsGetEncodedICCversion(profile->profile);
    header->phClass = DWORD(Cms().cmsGetDeviceClass(profile->profile));
    header->phDataColorSpace = DWORD(Cms().cmsGetColorSpace(profile->profile));
    header->phConnectionSpace = DWORD(Cms().cmsGetPCS(profile->profile));
    header->phRenderingIntent = Cms().cmsGetHeaderRenderingIntent(profile->profile);
    header->phSignature = 0x61637370; // 'acsp'
    return TRUE;
}

HTRANSFORM CreateColorTransformA(const LOGCOLORSPACEA *space, HPROFILE destination, HPROFILE, DWORD) {
    if (space == nullptr || destination == nullptr || space->lcsSignature != LCS_SIGNATURE ||
        space->lcsCSType != LCS_CALIBRATED_RGB) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const CIEXYZTRIPLE &ends = space->lcsEndpoints;
    // The colour space gives no white point of its own. Full red, green and blue add up to white,
    // so the sum of the three endpoints serves as one.
    cmsCIEXYZ white = {Fixed2Dot30(ends.ciexyzRed.ciexyzX) + Fixed2Dot30(ends.ciexyzGreen.ciexyzX) +
                           Fixed2Dot30(ends.ciexyzBlue.ciexyzX),
                       Fixed2Dot30(ends.ciexyzRed.ciexyzY) + Fixed2Dot30(ends.ciexyzGreen.ciexyzY) +
                           Fixed2Dot30(ends.ciexyzBlue.ciexyzY),
                       Fixed2Dot30(ends.ciexyzRed.ciexyzZ) + Fixed2Dot30(ends.ciexyzGreen.ciexyzZ) +
                           Fixed2Dot30(ends.ciexyzBlue.ciexyzZ)};
    cmsCIExyY white_point;
    Cms().cmsXYZ2xyY(&white_point, &white);
    cmsCIExyYTRIPLE primaries = {ChromaticityOf(ends.ciexyzRed), ChromaticityOf(ends.ciexyzGreen),
                                 ChromaticityOf(ends.ciexyzBlue)};
    const DWORD gammas[3] = {space->lcsGammaRed, space->lcsGammaGreen, space->lcsGammaBlue};
    cmsToneCurve *curves[3] = {};
    bool made = true;
    for (int i = 0; i < 3; i++) {
        // The gammas are 16.16 fixed point: 0x00023333 is about 2.2. A gamma of zero builds no
        // curve, which makes the whole call fail below.
        double gamma = double(gammas[i]) / 65536.0;
        curves[i] = gamma > 0 ? Cms().cmsBuildGamma(nullptr, gamma) : nullptr;
        made = made && curves[i] != nullptr;
    }
    // Endpoints that add up to zero make the division in cmsXYZ2xyY yield values that are not
    // finite, so the white point is checked before a profile is built from it.
    cmsHPROFILE source = made && std::isfinite(white_point.x) && white_point.y > 0
                             ? Cms().cmsCreateRGBProfile(&white_point, &primaries, curves)
                             : nullptr;
    // Runs on success and failure alike, because some curves may exist when another could not be
    // built. The new profile holds its own copies of them.
    for (cmsToneCurve *curve : curves)
        if (curve != nullptr)
            Cms().cmsFreeToneCurve(curve);
    if (source == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    cmsHTRANSFORM transform = Cms().cmsCreateTransform(source, TYPE_BGRA_8, destination->profile, TYPE_BGRA_8,
                                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_COPY_ALPHA);
    // The finished transform no longer needs its source profile, so it is closed here whether or
    // not the transform was made.
    Cms().cmsCloseProfile(source);
    return WrapTransform(transform, BM_xRGBQUADS);
}

HTRANSFORM CreateMultiProfileTransform(HPROFILE *profiles, DWORD count, DWORD *intents, DWORD intentCount, DWORD,
                                       DWORD) {
    // Takes exactly a source and a destination profile. Only the first intent is used, and it must
    // be one of the four ICC intents, 0 to 3.
    if (profiles == nullptr || count != 2 || profiles[0] == nullptr || profiles[1] == nullptr || intents == nullptr ||
        intentCount < 1 || intents[0] > INTENT_ABSOLUTE_COLORIMETRIC) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // As a number: a profile's bytes may name no known colour space.
    uint32_t source_space = uint32_t(Cms().cmsGetColorSpace(profiles[0]->profile));
    BMFORMAT input;
    if (source_space == uint32_t(cmsSigCmykData))
        input = BM_KYMCQUADS;
    else if (source_space == uint32_t(cmsSigRgbData))
        input = BM_xRGBQUADS;
    else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // CMYK pixels use all four bytes for colour, so only RGB input has an alpha byte to carry
    // over.
    cmsUInt32Number flags = input == BM_xRGBQUADS ? cmsFLAGS_COPY_ALPHA : 0;
    cmsHTRANSFORM transform = Cms().cmsCreateTransform(profiles[0]->profile, FormatOf(input), profiles[1]->profile,
                                                 TYPE_BGRA_8, intents[0], flags);
    return WrapTransform(transform, input);
}

BOOL DeleteColorTransform(HTRANSFORM transform) {
    if (transform == nullptr)
        return FALSE;
    Cms().cmsDeleteTransform(transform->transform);
    delete transform;
    return TRUE;
}

BOOL TranslateBitmapBits(HTRANSFORM transform, void *input, BMFORMAT inputFormat, DWORD width, DWORD height,
                         DWORD inputStride, void *output, BMFORMAT outputFormat, DWORD outputStride, PBMCALLBACKFN,
                         LPARAM) {
    // The width limit keeps width * 4 within 32 bits: 0x3FFFFFFF gives 0xFFFFFFFC, while one pixel
    // more would wrap to 0 and defeat the stride checks below.
    if (transform == nullptr || input == nullptr || output == nullptr || inputFormat != transform->input ||
        outputFormat != BM_xRGBQUADS || width == 0 || height == 0 || width > 0x3FFF'FFFF) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD row = width * 4;
    // A stride of zero means rows without padding: 3 pixels take 12 bytes. A given stride may be
    // longer than the row but not shorter, or rows would overlap.
    if (inputStride == 0)
        inputStride = row;
    if (outputStride == 0)
        outputStride = row;
    if (inputStride < row || outputStride < row) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The fourth byte of CMYK quads is K: it stays where the output's x is.
    if (inputFormat == BM_KYMCQUADS && input != output)
        for (DWORD y = 0; y < height; y++)
            for (DWORD x = 0; x < width; x++)
                static_cast<uint8_t *>(output)[size_t(y) * outputStride + x * 4 + 3] =
                    static_cast<const uint8_t *>(input)[size_t(y) * inputStride + x * 4 + 3];
    // The two zeros are the distances between colour planes, which interleaved pixels do not have.
    Cms().cmsDoTransformLineStride(transform->transform, input, output, width, height, inputStride, outputStride, 0,
                                   0);
    return TRUE;
}
