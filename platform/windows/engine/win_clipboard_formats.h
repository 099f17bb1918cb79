// Windows clipboard formats by name: the engine's known types (rows 0-20 of
// the format table), the other standard formats, and registered ones.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows/standin/win_ole.h"

// The table's name of an engine known type; none for an empty row.
const char *KvWinClipboardKnownTypeName(uint32_t knownType);
// 0 for an empty name. A table name (caseless) gives its id, registering a
// registered row on first use; another name is registered.
UINT KvWinClipboardFormatFromName(const std::u16string &name);
// The table name of the id, else its registered name, else the id in
// decimal; false only for 0.
bool KvWinClipboardNameFromFormat(UINT format, std::u16string &r_name);
