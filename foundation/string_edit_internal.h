// The shared primitive of the string editors: replacing a run of units of a
// mutable string with (repeated) text in either storage form.
#pragma once

#include "foundation/kv_base.h"

namespace kv_string_edit {

// Text to write: native bytes or UTF-16 units (exactly one is set).
struct TextView {
    const uint8_t *native;
    const KvUnichar *units;
    uint32_t count;
};

// The clamped range of a string's text, in its storage form.
TextView ViewOf(KvStringRef text, KvIndexRange range);

// Readies a string for editing: false (no error) for an immutable string,
// which is never edited; an indirect string is made direct.
bool BeginEdit(KvStringRef string);

// Removes count units at index of a direct string; the terminator moves down.
void CloseRoom(KvStringRef string, uint32_t index, uint32_t count);

// Replaces units [index, index + replaced) of a mutable string (made direct
// first) with repeat copies of the text; index and replaced lie within the
// text. The text must not point into the string's own buffer.
bool Splice(KvStringRef string, uint32_t index, uint32_t replaced, const TextView &text, uint32_t repeat);

// The same with the clamped range of a string, which may be the edited
// string itself.
bool SpliceString(KvStringRef string, uint32_t index, uint32_t replaced, KvStringRef text, KvIndexRange range,
                  uint32_t repeat);

// The length of a string, indirect or not.
uint32_t EditLength(KvStringRef string);

} // namespace kv_string_edit
