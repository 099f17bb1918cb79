// The Image Color Management calls halvex-win's colour management makes,
// over lcms2. The file name "sRGB Color Space Profile.icm" opens lcms2's
// sRGB profile, unless HALVEX_STANDIN_NO_DISPLAY_PROFILE is set in the
// environment (a machine without it); no other profile file exists.
// Transforms map the pixels' colours and leave each pixel's fourth byte
// as it was (the alpha of xRGB quads, K of KYMC quads).
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_types.h"

typedef struct KvWinColorProfile *HPROFILE;
typedef struct KvWinColorTransform *HTRANSFORM;

enum : DWORD {
    PROFILE_FILENAME = 1,
    PROFILE_MEMBUFFER = 2,
    PROFILE_READ = 1,
};

struct PROFILE {
    DWORD dwType;
    void *pProfileData;
    DWORD cbDataSize;
};

struct PROFILEHEADER {
    DWORD phSize;
    DWORD phCMMType;
    DWORD phVersion;
    DWORD phClass;
    DWORD phDataColorSpace;
    DWORD phConnectionSpace;
    DWORD phDateTime[3];
    DWORD phSignature;
    DWORD phPlatform;
    DWORD phProfileFlags;
    DWORD phManufacturer;
    DWORD phModel;
    DWORD phAttributes[2];
    DWORD phRenderingIntent;
    LONG phIlluminant[3];
    DWORD phCreator;
    BYTE phReserved[44];
};

typedef LONG FXPT2DOT30;
struct CIEXYZ {
    FXPT2DOT30 ciexyzX, ciexyzY, ciexyzZ;
};
struct CIEXYZTRIPLE {
    CIEXYZ ciexyzRed, ciexyzGreen, ciexyzBlue;
};

enum : LONG {
    LCS_CALIBRATED_RGB = 0,
    LCS_GM_GRAPHICS = 2,
};
enum : DWORD {
    LCS_SIGNATURE = 0x50534F43,
};

struct LOGCOLORSPACEA {
    DWORD lcsSignature;
    DWORD lcsVersion;
    DWORD lcsSize;
    LONG lcsCSType;
    LONG lcsIntent;
    CIEXYZTRIPLE lcsEndpoints;
    // 16.16 fixed-point exponents from the stored values to linear light.
    DWORD lcsGammaRed, lcsGammaGreen, lcsGammaBlue;
    char lcsFilename[260];
};

// lcms2's header defines the same intents, with the same values.
#ifndef INTENT_PERCEPTUAL
enum : DWORD {
    INTENT_PERCEPTUAL = 0,
    INTENT_RELATIVE_COLORIMETRIC = 1,
    INTENT_SATURATION = 2,
    INTENT_ABSOLUTE_COLORIMETRIC = 3,
};
#endif

// Pixel layouts of TranslateBitmapBits.
enum BMFORMAT : DWORD {
    BM_xRGBQUADS = 8,
    BM_KYMCQUADS = 773,
};
typedef intptr_t LPARAM;
typedef BOOL (*PBMCALLBACKFN)(DWORD, DWORD, LPARAM);

// The colour space of the header that means CMYK ('CMYK').
enum : DWORD {
    kKvWinColorSpaceCmyk = 0x434D594B,
};

HPROFILE OpenColorProfileA(const PROFILE *profile, DWORD access, DWORD share, DWORD creation);
BOOL CloseColorProfile(HPROFILE profile);
// The header's fields as the profile stores them, in the host's byte order.
BOOL GetColorProfileHeader(HPROFILE profile, PROFILEHEADER *header);
HTRANSFORM CreateColorTransformA(const LOGCOLORSPACEA *space, HPROFILE destination, HPROFILE target, DWORD flags);
HTRANSFORM CreateMultiProfileTransform(HPROFILE *profiles, DWORD count, DWORD *intents, DWORD intentCount,
                                       DWORD flags, DWORD cmm);
BOOL DeleteColorTransform(HTRANSFORM transform);
// Input and output may be the same pixels. Stride 0 means rows of whole
// quads.
BOOL TranslateBitmapBits(HTRANSFORM transform, void *input, BMFORMAT inputFormat, DWORD width, DWORD height,
                         DWORD inputStride, void *output, BMFORMAT outputFormat, DWORD outputStride,
                         PBMCALLBACKFN callback, LPARAM data);
