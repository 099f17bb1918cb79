// The HITheme fill halvex-mac's window patterns ask for: a theme brush set
// as a context's fill. The stand-in's brushes are flat greys; the active
// window backgrounds are the grey an unset background has always had.
#pragma once

#include <cstdint>

#include "platform/macos/standin/cg_standin.h"

typedef int32_t OSStatus;
typedef int16_t ThemeBrush;
typedef uint32_t HIThemeOrientation;

enum : OSStatus { kHIThemeNoErr = 0, kHIThemeParamErr = -50 };
enum : HIThemeOrientation { kHIThemeOrientationNormal = 1 };

// A brush the stand-in does not have, or no context, answers
// kHIThemeParamErr and leaves the fill as it was.
OSStatus HIThemeSetFill(ThemeBrush brush, void *info, CGContextRef context, HIThemeOrientation orientation);
