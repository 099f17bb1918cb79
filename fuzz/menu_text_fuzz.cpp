// Feeds arbitrary text to the menu text parser under each menu mode (the
// first byte picks it) with a visitor that checks what every item claims:
// calls in order, the mnemonic inside the label, flags and modifiers in
// their bits, key names only with keys, and no string missing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/objects/controls/button.h"
#include "engine/objects/controls/menu_text.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "fuzz/fuzz_script_context.h"

namespace {

class CheckingVisitor : public KvMenuVisitor {
public:
    void start() override {
        if (started)
            std::abort();
        started = true;
    }
    void item(const KvMenuItemRecord &record) override {
        if (!started || ended || record.label == nullptr || record.tag == nullptr ||
            record.acceleratorKeyName == nullptr)
            std::abort();
        if (record.mnemonic > KvStringGetLength(record.label) || (record.flags & ~0x7u) != 0 ||
            (record.acceleratorModifiers & ~0x7u) != 0)
            std::abort();
        if (record.acceleratorKey == 0 && (record.acceleratorModifiers != 0 || !KvStringIsEmpty(record.acceleratorKeyName)))
            std::abort();
        if (!KvStringIsEmpty(record.label) && KvStringIsEmpty(record.tag))
            std::abort();
        items++;
    }
    void end(bool) override {
        if (!started || ended)
            std::abort();
        ended = true;
    }
    bool started = false, ended = false;
    uint32_t items = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzScriptInitialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0 || size > 8192)
        return 0;
    static const uint8_t kModes[] = {0, 1, 7, 8, 9, 10, 11};
    uint8_t mode = kModes[data[0] % sizeof kModes];
    KvAutoString text;
    if (!KvStringCreateWithBytes(data + 1, uint32_t(size - 1), kKvTextEncodingUTF8, false, text.OutRef()))
        return 0;
    CheckingVisitor visitor;
    KvParseMenuString(text, visitor, mode);
    uint32_t lines = 1;
    for (uint32_t index = 0; index < KvStringGetLength(text); index++)
        lines += KvStringGetCharAtIndex(text, index) == '\n' ? 1 : 0;
    if (!visitor.ended || visitor.items != lines)
        std::abort();
    return 0;
}
