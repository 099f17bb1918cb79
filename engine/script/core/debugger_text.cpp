/*
 * Cuts lines of the debugger's lists into fields, joins fields back into lines and reads numbers
 * from text. The cutter makes new strings that its caller must release, while the joiner only
 * reads the fields it is given. Quote marks stay in the fields, so a line cut and joined again
 * keeps its quoting.
 */
#include "engine/script/core/debugger_text.h"

#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

bool KvDebuggerSplitFields(KvStringRef line, uint32_t maxFields, KvStringRef *r_fields, uint32_t &r_count) {
    r_count = 0;
    uint32_t length = KvStringGetLength(line);
    uint32_t start = 0;
    bool quoted = false;
    // The pass at i == length acts as a closing comma, so the text after the last comma becomes a
    // field too: with room for two, "a," gives "a" and an empty field.
    for (uint32_t i = 0; i <= length && r_count < maxFields; i++) {
        bool last = r_count + 1 == maxFields;
        if (i < length) {
            KvUnichar c = KvStringGetCharAtIndex(line, i);
            if (c == '"')
                quoted = !quoted;
            if (c != ',' || quoted || last)
                continue;
        }
        if (!KvStringCopySubstring(line, KvIndexRange{start, i - start}, r_fields[r_count])) {
            for (uint32_t f = 0; f < r_count; f++)
                KvValueRelease(r_fields[f]);
            r_count = 0;
            return false;
        }
        r_count++;
        start = i + 1;
    }
    return true;
}

int32_t KvDebuggerLeadingInteger(KvStringRef text) {
    uint32_t length = KvStringGetLength(text);
    uint32_t i = 0;
    while (i < length && (KvStringGetCharAtIndex(text, i) == ' ' || KvStringGetCharAtIndex(text, i) == '\t'))
        i++;
    bool negative = false;
    if (i < length && (KvStringGetCharAtIndex(text, i) == '-' || KvStringGetCharAtIndex(text, i) == '+')) {
        negative = KvStringGetCharAtIndex(text, i) == '-';
        i++;
    }
    int64_t value = 0;
    for (; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Capping at each digit keeps the next value * 10 within 64 bits; "-9999999999" gives
        // -2147483647.
        if (value > INT32_MAX)
            value = INT32_MAX;
    }
    return int32_t(negative ? -value : value);
}

bool KvDebuggerAppendLine(KvStringRef list, const KvStringRef *fields, uint32_t count) {
    if (!KvStringIsEmpty(list) && !KvStringAppendChar(list, '\n'))
        return false;
    for (uint32_t i = 0; i < count; i++) {
        if (i > 0 && !KvStringAppendChar(list, ','))
            return false;
        // A null field adds no text but keeps its comma, so later fields hold their places.
        if (fields[i] != nullptr && !KvStringAppend(list, fields[i]))
            return false;
    }
    return true;
}
