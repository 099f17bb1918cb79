// The menu text of a menu button: one item per line, with marks for
// nesting (leading tabs), check and radio state ("!c", "!r", ...), disabled
// items ("("), mnemonics ("&"), accelerators (after "/") and tags (after
// the last "|"). The parser never fails: whatever it does not recognise is
// label text, and an unknown key name gives no key.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

constexpr uint8_t kKvMenuItemFlagDisabled = 0x1;
constexpr uint8_t kKvMenuItemFlagRadio = 0x2;
constexpr uint8_t kKvMenuItemFlagMarked = 0x4;

constexpr uint8_t kKvMenuModifierShift = 0x1;
constexpr uint8_t kKvMenuModifierCommand = 0x2;
constexpr uint8_t kKvMenuModifierOption = 0x4;

// One line of menu text. The strings belong to the parser and live only
// during the visitor's item call; they are never null.
struct KvMenuItemRecord {
    uint32_t depth = 0;
    KvStringRef label = nullptr;
    uint8_t flags = 0;
    uint32_t acceleratorKey = 0;
    KvStringRef acceleratorKeyName = nullptr;
    uint8_t acceleratorModifiers = 0;
    // 1-based position in the label of the mnemonic character; 0 none.
    uint32_t mnemonic = 0;
    // The label unless a tag was written after "|".
    KvStringRef tag = nullptr;
    bool tagWritten = false;
    uint8_t menuMode = 0;
};

class KvMenuVisitor {
public:
    virtual ~KvMenuVisitor() = default;
    virtual void start() {}
    virtual void item(const KvMenuItemRecord &record) = 0;
    virtual void end(bool anyTagNotEmpty) { (void)anyTagNotEmpty; }
};

// Calls start, then item once for every line of the text (split at each
// line end, empty lines included), then end.
void KvParseMenuString(KvStringRef text, KvMenuVisitor &visitor, uint8_t menuMode);
