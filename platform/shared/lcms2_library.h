// Little CMS, opened with the first colour profile instead of linked into
// the players: loading and binding it was part of every start, also for
// scripts that never convert a colour.
#pragma once

#include <lcms2.h>

#define KV_LCMS2_FUNCTIONS(X)                                                                                    \
    X(cmsCreate_sRGBProfile)                                                                                     \
    X(cmsCreateRGBProfile)                                                                                       \
    X(cmsOpenProfileFromMem)                                                                                     \
    X(cmsCloseProfile)                                                                                           \
    X(cmsBuildGamma)                                                                                             \
    X(cmsFreeToneCurve)                                                                                          \
    X(cmsGetColorSpace)                                                                                          \
    X(cmsGetDeviceClass)                                                                                         \
    X(cmsGetPCS)                                                                                                 \
    X(cmsGetEncodedICCversion)                                                                                   \
    X(cmsGetHeaderRenderingIntent)                                                                               \
    X(cmsXYZ2xyY)                                                                                                \
    X(cmsCreateTransform)                                                                                        \
    X(cmsDoTransformLineStride)                                                                                  \
    X(cmsDeleteTransform)

// The functions the colour stand-ins call, under their own names.
struct KvLcms2 {
#define KV_LCMS2_MEMBER(name) decltype(&::name) name;
    KV_LCMS2_FUNCTIONS(KV_LCMS2_MEMBER)
#undef KV_LCMS2_MEMBER
};

// Opens the library once; null when it or one of the functions is missing,
// and then on every later call too. A profile or transform exists only once
// this has answered, so code holding one may use the table unchecked.
const KvLcms2 *KvLcms2Get();
