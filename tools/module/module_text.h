// The module text form (tools/module/README.md gives its grammar): text to
// module bytes and module bytes back to text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Assembles every module and raw chunk of the text in order. On failure
// r_error is "FILE:LINE: message".
bool KvModuleAssemble(const std::string &text, const std::string &file, std::vector<uint8_t> &r_bytes,
                      std::string &r_error);

// The text of each module the bytes hold, read with the module schema
// alone. On a failure the text of the modules before it is kept and false
// comes back with the foundation's error pending (or none, as the stream
// left it).
bool KvModuleDump(const uint8_t *bytes, size_t count, std::string &r_text);

// Opcode names by number (0-12); null past them.
const char *KvModuleOpcodeName(uint32_t opcode);
