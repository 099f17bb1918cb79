// The platform parts halvex-win does not have yet (the theme and fonts):
// each entry point links and answers as its
// part does when the system lacks it.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/pixel_scale.h"
#include "engine/objects/controls/theme.h"
#include "engine/text/platform_font_list.h"
#include "foundation/kv_string.h"
#include "platform/windows/standin/win_modules.h"

namespace {

// UxTheme is not there: the theme never loads, and its look is the
// engine's own Windows one.
class KvWinUnloadedTheme : public KvTheme {
  public:
    bool load() override { return false; }
    uint32_t getLookAndFeel() override { return kKvLookWindows95; }
};

} // namespace

KvTheme *KvThemeCreatePlatform(void) {
    return new (std::nothrow) KvWinUnloadedTheme();
}

// No fonts: no font can be opened.
// The list never holds a node.
KvFontList::~KvFontList() {}

KvPlatformFont *KvFontList::getFont(KvNameRef, uint16_t, int32_t, bool) {
    return nullptr;
}

namespace {

void Prepare(void) {}

// Pixel scaling needs a process the system knows as DPI-aware.
bool Supported(void) {
    HINSTANCE user = LoadLibraryA("user32.dll");
    return user != nullptr && GetProcAddress(user, "IsProcessDPIAware") != nullptr;
}

bool No(void) {
    return false;
}

double One(void) {
    return 1.0;
}

void Changed(void) {}

const KvPixelScalePlatform kWinPixelScale = {Prepare, Supported, No, No, One, One, Changed};

} // namespace

const KvPixelScalePlatform &KvPlatformPixelScaleHooks(void) {
    return kWinPixelScale;
}

bool KvFontList::getFontNames(KvStringRef &r_names) const {
    return KvStringCopy(kKvEmptyString, r_names);
}

bool KvFontList::getFontSizes(KvNameRef, KvStringRef &r_sizes) const {
    return KvStringCopy(kKvEmptyString, r_sizes);
}

bool KvFontList::getFontStyles(KvNameRef, uint16_t, KvStringRef &r_styles) const {
    return KvStringCopy(kKvEmptyString, r_styles);
}
