// Key presses and releases turned into the dispatcher's key events.
#include "platform/macos/engine/mac_keyboard_events.h"

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/text/field.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

std::deque<KvMacKeyRecord> &KeyUpRecords() {
    static std::deque<KvMacKeyRecord> records;
    return records;
}

// The text and key scripts see for a key: plain ASCII as itself, a
// character the native charset has as that character (its code as the key
// below 128), any other as UTF-16 text with the key symbol; keypad keys
// keep their symbol.
bool TextAndKey(const KvMacKeyRecord &record, KvStringRef &r_text, uint32_t &r_key) {
    int32_t c = record.character;
    if (!record.typed) {
        KvNativeChar native = KvNativeChar(c);
        r_key = uint32_t(record.keySymbol);
        return KvStringCreateWithNativeChars(&native, 1, r_text);
    }
    r_key = uint32_t(record.keySymbol);
    if (c < 0 || c > 0xFFFF)
        return KvStringCreateWithNativeChars(nullptr, 0, r_text);
    bool keypad = record.keySymbol >= 0xFF80 && record.keySymbol <= 0xFFBD;
    if (c < 128) {
        KvNativeChar native = KvNativeChar(c);
        if (!keypad)
            r_key = uint32_t(c);
        return KvStringCreateWithNativeChars(&native, 1, r_text);
    }
    KvUnichar unit = KvUnichar(c);
    KvAutoString wide;
    if (!KvStringCreateWithChars(&unit, 1, wide.OutRef()))
        return false;
    if (!KvStringCanBeNative(wide)) {
        r_text = wide.Take();
        return true;
    }
    KvNativeChar native = KvStringGetNativeCharAtIndex(wide, 0);
    uint8_t code = uint8_t(native);
    if (code < 128 && !keypad)
        r_key = code;
    return KvStringCreateWithNativeChars(&native, 1, r_text);
}

} // namespace

std::deque<KvMacKeyRecord> &KvMacRawKeyDowns(void) {
    static std::deque<KvMacKeyRecord> records;
    return records;
}

void KvMacSendKeyDown(KvWindowId window, const KvMacKeyRecord &record) {
    KvAutoString text;
    uint32_t key = 0;
    if (TextAndKey(record, text.OutRef(), key) && g_dispatcher != nullptr)
        g_dispatcher->keyDown(window, text, key);
}

void KvMacQueueKeyUp(const KvMacKeyRecord &record) { KeyUpRecords().push_back(record); }

void KvEngineOnKeyDown(KvWindowId window, int32_t keySymbol, int32_t character, uint32_t keyCode) {
    KvMacKeyRecord record = {keySymbol, character, keyCode};
    KvAutoString text;
    uint32_t key = 0;
    if (!TextAndKey(record, text.OutRef(), key))
        return;
    if (g_dispatcher != nullptr)
        g_dispatcher->keyDown(window, text, key);
    KeyUpRecords().push_back(record);
}

// Without a composition no key is waiting for its text any more (also
// when no field has the focus: nothing would take them).
void KvEngineOnRawKeyDown(KvWindowId, int32_t keySymbol, int32_t character, uint32_t keyCode) {
    std::deque<KvMacKeyRecord> &records = KvMacRawKeyDowns();
    if (!g_composing)
        records.clear();
    records.push_back({keySymbol, character, keyCode});
}

void KvEngineOnKeyUp(KvWindowId window) {
    std::deque<KvMacKeyRecord> &records = KeyUpRecords();
    while (!records.empty()) {
        KvMacKeyRecord record = records.front();
        records.pop_front();
        KvAutoString text;
        uint32_t key = 0;
        if (TextAndKey(record, text.OutRef(), key) && g_dispatcher != nullptr)
            g_dispatcher->keyUp(window, text, key);
    }
}

void KvMacKeyboardReset(void) {
    KeyUpRecords().clear();
    KvMacRawKeyDowns().clear();
}
