// A packaged project's module section: its modules load as an extension at
// start, with the resource folder its library mapping gives.
#pragma once

#include <cstdint>

class KvIoHandle;

// The section's body is module bytecode (or at most 3 bytes, which fail as
// bytecode does) or a builtin module's name. False with the message in the
// result when the modules cannot be read or the main one is not loaded.
bool KvCapsuleLoadModuleSection(uint32_t length, KvIoHandle *handle);
