/*
 * Answers every font lookup and query with null or false and leaves the out parameters unset, so a
 * list gains no font here.
 */
#include "engine/text/platform_font_list.h"

// Placeholder bodies until the font stand-in lands: no platform font opens.

KvFontList::~KvFontList() {
    KvFontListDeleteAll(*this);
}

KvPlatformFont *KvFontList::getFont(KvNameRef, uint16_t, int32_t, bool) {
    return nullptr;
}

KvPlatformFont *KvFontList::getFontByHandle(void *, KvNameRef) {
    return nullptr;
}

bool KvFontList::lookupFontAttributes(const KvPlatformFont *, KvNameRef &, uint16_t &, uint16_t &, bool &) const {
    return false;
}

bool KvFontList::getFontNames(KvStringRef &) const {
    return false;
}

bool KvFontList::getFontSizes(KvNameRef, KvStringRef &) const {
    return false;
}

bool KvFontList::getFontStyles(KvNameRef, uint16_t, KvStringRef &) const {
    return false;
}

// Also run by the destructor; clearing the head leaves the list empty, and a second call changes
// nothing.
void KvFontListDeleteAll(KvFontList &list) {
    list.m_first = nullptr;
}
