// Reading the debugger's lists as text: lines cut into fields at commas
// that stand outside double quotes (object references may quote names
// holding commas).
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// Calls visit(line) for each line of the text (line feeds), empty ones too.
template <typename Visit>
void KvDebuggerForEachLine(KvStringRef text, Visit visit);

// Cuts the line into at most maxFields fields; the last takes the rest of
// the line. Fields are new strings; r_count tells how many were made.
bool KvDebuggerSplitFields(KvStringRef line, uint32_t maxFields, KvStringRef *r_fields, uint32_t &r_count);

// The leading integer of the text (spaces and a sign allowed); 0 when none.
int32_t KvDebuggerLeadingInteger(KvStringRef text);

// Appends the fields joined by commas, and a line feed first when the list
// is not empty.
bool KvDebuggerAppendLine(KvStringRef list, const KvStringRef *fields, uint32_t count);

// --- implementation --------------------------------------------------------

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

template <typename Visit>
void KvDebuggerForEachLine(KvStringRef text, Visit visit) {
    if (text == nullptr)
        return;
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    while (start <= length) {
        uint32_t end = start;
        while (end < length && KvStringGetCharAtIndex(text, end) != '\n')
            end++;
        KvAutoString line;
        if (KvStringCopySubstring(text, KvIndexRange{start, end - start}, line.OutRef()))
            visit(KvStringRef(line));
        if (end >= length)
            break;
        start = end + 1;
    }
}
