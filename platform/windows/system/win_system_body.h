// Helpers of the Windows body of the foundation's system layer: engine paths
// as native UTF-16 paths, and the typed file errors of a last-error code.
#pragma once

#include <string>

#include "foundation/kv_base.h"

namespace kv_win {

// The native form of an engine path ("/" becomes "\"), NUL-free; throws the
// invalid-path error when it has none.
bool NativePath(KvStringRef path, std::u16string &r_native);
bool StringFromWide(const std::u16string &text, KvStringRef &r_string);
// The file error of the template with the code and the system's text for it.
bool ThrowFileErrorWithCode(const char *message_template, KvStringRef path, uint32_t code);

} // namespace kv_win
