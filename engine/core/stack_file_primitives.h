// The byte-level readers and writers of the engine's own formats (stack
// files, pickles, capsule sections, custom properties): fixed-width integers,
// reals, colours, the compact length and length-prefixed text. Every one
// answers a KvIoStatus (0 normal, 2 error, 3 end of the handle's data);
// callers stop at the first non-zero status and pass it on.
//
// Argument order: results first, then the inputs, the handle, and last the
// read state of the load (translation and the input's end).
//
// Buffers handed out are owned by the caller and freed with KvMemoryDeallocate.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "engine/core/stack_file_read_state.h"
#include "foundation/kv_base.h"

// While set, integers are swapped between host and file order (the files are
// big-endian); set on little-endian hosts. A reader of a little-endian format
// inverts it around its own reads and restores it.
extern bool g_swapBytes;

// Integers, big-endian in the file.
KvIoStatus KvIoReadUInt8(uint8_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoReadInt8(int8_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoReadUInt16(uint16_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoReadInt16(int16_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoReadUInt32(uint32_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoReadInt32(int32_t &r_value, KvIoHandle *handle);
KvIoStatus KvIoWriteUInt8(uint8_t value, KvIoHandle *handle);
KvIoStatus KvIoWriteInt8(int8_t value, KvIoHandle *handle);
KvIoStatus KvIoWriteUInt16(uint16_t value, KvIoHandle *handle);
KvIoStatus KvIoWriteInt16(int16_t value, KvIoHandle *handle);
KvIoStatus KvIoWriteUInt32(uint32_t value, KvIoHandle *handle);
KvIoStatus KvIoWriteInt32(int32_t value, KvIoHandle *handle);

// Reals: the bytes of the float or double in host order.
KvIoStatus KvIoReadReal32(float &r_value, KvIoHandle *handle);
KvIoStatus KvIoWriteReal32(float value, KvIoHandle *handle);
KvIoStatus KvIoReadReal64(double &r_value, KvIoHandle *handle);
KvIoStatus KvIoWriteReal64(double value, KvIoHandle *handle);

// Three 16-bit big-endian components: red, green, blue.
KvIoStatus KvIoReadColor(KvColor &r_color, KvIoHandle *handle);
KvIoStatus KvIoWriteColor(const KvColor &color, KvIoHandle *handle);

// The length before UTF-8 text: one word below 0x4000, else two words.
// Lengths of 2^31 and above cannot be written (status 2).
KvIoStatus KvIoReadCompactLength(uint32_t &r_length, KvIoHandle *handle);
KvIoStatus KvIoWriteCompactLength(uint32_t length, KvIoHandle *handle);

// Exactly count bytes.
KvIoStatus KvIoReadBytes(void *buffer, uint32_t count, KvIoHandle *handle);
KvIoStatus KvIoWriteBytes(const void *buffer, uint32_t count, KvIoHandle *handle);
KvIoStatus KvIoHandleReadBytes(void *buffer, uint32_t count, KvIoHandle *handle);
KvIoStatus KvIoHandleWriteItems(const void *buffer, uint32_t itemSize, uint32_t itemCount, KvIoHandle *handle);

// C strings: a length field of 1, 2 or 4 bytes (2 and 4 big-endian) holding
// the text's byte count plus the terminator, the text, the terminator. An
// empty text is a zero field alone; other length sizes read as empty and
// write nothing.
//
// The raw reader gives the bytes (without the terminator) and their count,
// null and 0 for an empty field. The buffer always has a zero byte after the
// count bytes, whatever byte the file stored there. With translate, native
// text from the other player is mapped when the read state asks for it.
KvIoStatus KvIoReadCStringRaw(char *&r_bytes, uint32_t &r_count, KvIoHandle *handle, uint8_t lengthSize,
                              bool terminator, bool translate, const KvStackFileReadState &state);
// The field is clamped to 255 (1 byte) or 65535 (2 bytes), cutting the text.
KvIoStatus KvIoWriteCStringRaw(const char *bytes, uint32_t count, KvIoHandle *handle, uint8_t lengthSize,
                               bool terminator);
// Null for an empty field.
KvIoStatus KvIoReadCString(char *&r_text, KvIoHandle *handle, uint8_t lengthSize, const KvStackFileReadState &state);
KvIoStatus KvIoReadCStringUntranslated(char *&r_text, KvIoHandle *handle, uint8_t lengthSize,
                                       const KvStackFileReadState &state);
// Null writes the empty text.
KvIoStatus KvIoWriteCString(const char *text, KvIoHandle *handle, uint8_t lengthSize);
KvIoStatus KvIoSkipCString(KvIoHandle *handle, uint8_t lengthSize, const KvStackFileReadState &state);

// A C string whose bytes are UTF-8 text (read up to its first zero byte).
KvIoStatus KvIoReadCStringAsString(KvStringRef &r_string, KvIoHandle *handle, uint8_t lengthSize,
                                   const KvStackFileReadState &state);
KvIoStatus KvIoWriteStringAsUtf8(KvStringRef string, KvIoHandle *handle, uint8_t lengthSize);

// A C string holding UTF-16 big-endian text (utf16) or native text; native
// text is translated.
KvIoStatus KvIoReadStringEncoded(KvStringRef &r_string, KvIoHandle *handle, bool utf16, uint8_t lengthSize,
                                 const KvStackFileReadState &state);
KvIoStatus KvIoWriteStringEncoded(KvStringRef string, KvIoHandle *handle, bool utf16, uint8_t lengthSize);
KvIoStatus KvIoReadNameEncoded(KvNameRef &r_name, KvIoHandle *handle, bool utf16, uint8_t lengthSize,
                               const KvStackFileReadState &state);
KvIoStatus KvIoWriteNameEncoded(KvNameRef name, KvIoHandle *handle, bool utf16, uint8_t lengthSize);

// With utf8: a compact length and the UTF-8 bytes (the length size unused);
// without: a translated native C string.
KvIoStatus KvIoReadString(KvStringRef &r_string, KvIoHandle *handle, bool utf8, uint8_t lengthSize,
                          const KvStackFileReadState &state);
KvIoStatus KvIoWriteString(KvStringRef string, KvIoHandle *handle, bool utf8, uint8_t lengthSize);
KvIoStatus KvIoReadName(KvNameRef &r_name, KvIoHandle *handle, bool utf8, uint8_t lengthSize,
                        const KvStackFileReadState &state);
KvIoStatus KvIoWriteName(KvNameRef name, KvIoHandle *handle, bool utf8, uint8_t lengthSize);

// A string from that many UTF-8 bytes.
KvIoStatus KvIoReadUtf8(KvStringRef &r_string, KvIoHandle *handle, uint32_t byteCount,
                        const KvStackFileReadState &state);

// The bytes from the handle's position to its end; 2 only when memory runs out.
KvIoStatus KvIoReadRemainingData(KvDataRef &r_data, KvIoHandle *handle);

// One line into a buffer of size bytes, zero-terminated, cut at its first
// line feed; the handle then stands just after that line feed. A size of 0
// writes nothing.
KvIoStatus KvIoReadLine(char *buffer, uint32_t size, KvIoHandle *handle);
