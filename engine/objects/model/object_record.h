// The base record every object writes first in stack files and object
// pickles: the bits that announce its optional fields and the items of its
// extension block, shared by the reader and the writer.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"

// Bits of the pattern word above the pattern count.
enum : uint16_t {
    kKvRecordPatternCountMask = 0x000F,
    kKvRecordHasExtension = 0x0010,
    kKvRecordHasOpacity = 0x0020,
    kKvRecordHideFocusBorder = 0x0040,
    kKvRecordExtraFlag1 = 0x0080,
    kKvRecordScriptElsewhere = 0x0100,
    kKvRecordCantSelect = 0x0200,
    kKvRecordHasInk = 0x0400,
    kKvRecordHasAltId = 0x0800,
    kKvRecordHasTooltip = 0x1000,
    kKvRecordHasShadowOffset = 0x2000,
    kKvRecordHasBorderWidth = 0x4000,
    kKvRecordHasDefaultProperties = 0x8000,
};

// Tag bits of the extension block's base part.
enum : uint32_t {
    kKvExtensionNestedProperties = 0x1,
    kKvExtensionBehaviour = 0x2,
    kKvExtensionBitmapEffects = 0x4,
    kKvExtensionLayerMode = 0x8,
    kKvExtensionTextAttributeSet = 0x10,
    kKvExtensionTheme = 0x20,
};

// Bits of textAttributeFlags.
enum : uint8_t {
    kKvTextAttributeFont = 0x1,
    kKvTextAttributeStyle = 0x2,
    kKvTextAttributeSize = 0x4,
    kKvTextAttributesAll = 0x7,
    kKvTextAttributeUnicode = 0x40,
    kKvTextAttributeUnicodeEntry = 0x80,
};

// Versions at which the record changes.
enum : uint32_t {
    kKvRecordVersionFontIndex = 1300,  // above: font index; at or below: attributes in full
    kKvRecordVersionExtension = 2700,  // extension block, opacity and check byte
    kKvRecordVersionUtf8Text = 5500,   // UTF-8 bytes in the native layout
    kKvRecordVersionUnicode = 7000,    // compact-length UTF-8 everywhere
};

// Scripts this long or longer do not fit field 5 before 7000.
constexpr uint32_t kKvRecordShortScriptLimit = 65535;
// Ink codes of 25 and more are unknown before 2700 and saved as copy (3).
constexpr uint8_t kKvRecordFirstNewInk = 25;
constexpr uint8_t kKvInkCopy = 3;

// One byte mixed from the id and the flags word; no reader checks it.
uint8_t KvObjectRecordCheckByte(uint32_t id, uint32_t flags);

// Added to every rectangle an object record writes: groups store scrolled
// children at their unscrolled positions.
extern KvPoint g_saveOriginOffset;
