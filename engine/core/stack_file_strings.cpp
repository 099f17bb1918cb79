// Length-prefixed text of the stack-file formats: C strings with 1-, 2- or
// 4-byte length fields (native, UTF-8 or UTF-16 big-endian bytes) and UTF-8
// text after a compact length.
#include <algorithm>
#include <cstring>

#include "engine/core/stack_file_charset.h"
#include "engine/core/stack_file_io_internal.h"
#include "engine/core/stack_file_primitives.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Frees a foundation buffer on scope exit.
struct BufferHolder {
    // Stays null until a method hands over its buffer. The methods below set it straight after the
    // read or conversion, so that each later return frees the bytes.
    void *block = nullptr;
    ~BufferHolder() { KvMemoryDeallocate(block); }
};

// Widens a field of 1, 2 or 4 bytes to 32 bits. A size outside those consumes nothing from the
// handle and gives 0, which the raw reader then treats as an empty field. Callers use the length
// only after a normal status.
KvIoStatus ReadLengthField(uint32_t &r_length, KvIoHandle *handle, uint8_t lengthSize) {
    switch (lengthSize) {
    case 1: {
        uint8_t length;
        KvIoStatus status = KvIoReadUInt8(length, handle);
        r_length = length;
        return status;
    }
    case 2: {
        uint16_t length;
        KvIoStatus status = KvIoReadUInt16(length, handle);
        r_length = length;
        return status;
    }
    case 4:
        return KvIoReadUInt32(r_length, handle);
    default:
        r_length = 0;
        return kKvIoStatusNormal;
    }
}

// Hands out the shared empty string with a reference added, so the caller releases it just as it
// would a newly created one.
KvIoStatus EmptyString(KvStringRef &r_string) {
    r_string = KvRetain(kKvEmptyString);
    return kKvIoStatusNormal;
}

// A count of 0 is answered before the pointer is touched, so the null that the raw reader gives
// for an empty field may be passed in.
KvIoStatus StringFromBytes(const char *bytes, uint32_t count, KvTextEncoding encoding, KvStringRef &r_string) {
    if (count == 0)
        return EmptyString(r_string);
    return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes), count, encoding, false, r_string)
               ? kKvIoStatusNormal
               : kKvIoStatusError;
}

// Takes over the string's reference once the status is normal; the caller must not release it as
// well. With any other status the string is left alone, because the read before it made none, and
// that status goes back unchanged.
KvIoStatus NameFromString(KvIoStatus status, KvStringRef string, KvNameRef &r_name) {
    if (status != kKvIoStatusNormal)
        return status;
    return KvNameCreateAndRelease(string, r_name) ? kKvIoStatusNormal : kKvIoStatusError;
}

// Shared end of the converting writers. The holder is only looked into here: the buffer stays with
// the caller's holder, which frees it after the write.
KvIoStatus WriteConverted(bool converted, BufferHolder &holder, uint32_t count, KvIoHandle *handle,
                          uint8_t lengthSize) {
    if (!converted)
        return kKvIoStatusError;
    return KvIoWriteCStringRaw(static_cast<const char *>(holder.block), count, handle, lengthSize, true);
}

} // namespace

// Reads the length field, then that many bytes as one block, and sets the results only on success.
// Callers that free the buffer whatever the status must therefore start with a null pointer.
KvIoStatus KvIoReadCStringRaw(char *&r_bytes, uint32_t &r_count, KvIoHandle *handle, uint8_t lengthSize,
                              bool terminator, bool translate, const KvStackFileReadState &state) {
    uint32_t length;
    KvIoStatus status = ReadLengthField(length, handle, lengthSize);
    if (status != kKvIoStatusNormal)
        return status;
    // Returning here also keeps the subtraction below from wrapping, since length is at least 1
    // from this point on. A field of 1 with a terminator gives a count of 0 but a buffer that is
    // not null.
    if (length == 0) {
        r_bytes = nullptr;
        r_count = 0;
        return kKvIoStatusNormal;
    }
    char *bytes;
    status = KvStackFileReadBlock(handle, length, state, bytes);
    if (status != kKvIoStatusNormal)
        return status;
    // The stored terminator byte is not trusted: the text always ends in a zero.
    uint32_t count = terminator ? length - 1 : length;
    // With a terminator and a field of 6, count is 5 and this overwrites the sixth stored byte.
    // Without one, count is 6 and the zero lands just past the bytes read, so the block must have
    // room for one byte more than length.
    bytes[count] = '\0';
    if (translate && state.translateCharset)
        KvStackFileTranslateNativeText(reinterpret_cast<uint8_t *>(bytes), count);
    r_bytes = bytes;
    r_count = count;
    return kKvIoStatusNormal;
}

KvIoStatus KvIoWriteCStringRaw(const char *bytes, uint32_t count, KvIoHandle *handle, uint8_t lengthSize,
                               bool terminator) {
    uint64_t terminatorSize = terminator ? 1 : 0;
    // Kept in 64 bits because a count of 4294967295 plus the terminator is 4294967296; in 32 bits
    // it would wrap to 0 and look like an empty text instead of being refused below.
    uint64_t field = count == 0 ? 0 : count + terminatorSize;
    KvIoStatus status;
    switch (lengthSize) {
    case 1:
        // The limit covers the terminator too. A count of 300 makes a field of 301, cut to 255:
        // 254 text bytes and the zero.
        field = std::min<uint64_t>(field, 255);
        status = KvIoWriteUInt8(static_cast<uint8_t>(field), handle);
        break;
    case 2:
        field = std::min<uint64_t>(field, 65535);
        status = KvIoWriteUInt16(static_cast<uint16_t>(field), handle);
        break;
    case 4:
        if (field > UINT32_MAX)
            return kKvIoStatusError;
        status = KvIoWriteUInt32(static_cast<uint32_t>(field), handle);
        break;
    default:
        return kKvIoStatusNormal;
    }
    // An empty text ends here, after its zero field and without a terminator byte, which is what
    // the raw reader expects.
    if (status != kKvIoStatusNormal || field == 0)
        return status;
    // The byte count comes from the clamped field and not from count, so that the field and the
    // bytes after it agree even when the text was cut.
    status = KvIoWriteBytes(bytes, static_cast<uint32_t>(field - terminatorSize), handle);
    if (status == kKvIoStatusNormal && terminator)
        status = KvIoWriteUInt8(0, handle);
    return status;
}

// The count is dropped, so a caller finds the end of the text by its zero byte alone.
KvIoStatus KvIoReadCString(char *&r_text, KvIoHandle *handle, uint8_t lengthSize, const KvStackFileReadState &state) {
    uint32_t count;
    return KvIoReadCStringRaw(r_text, count, handle, lengthSize, true, true, state);
}

KvIoStatus KvIoReadCStringUntranslated(char *&r_text, KvIoHandle *handle, uint8_t lengthSize,
                                       const KvStackFileReadState &state) {
    uint32_t count;
    return KvIoReadCStringRaw(r_text, count, handle, lengthSize, true, false, state);
}

KvIoStatus KvIoWriteCString(const char *text, KvIoHandle *handle, uint8_t lengthSize) {
    // Null becomes a count of 0, for which the raw writer never looks at the pointer.
    uint32_t count = text == nullptr ? 0 : static_cast<uint32_t>(strlen(text));
    return KvIoWriteCStringRaw(text, count, handle, lengthSize, true);
}

// Reads the text in full and frees it, so the handle ends where a real read would leave it. The
// null start matters because the pointer is freed even when the read fails.
KvIoStatus KvIoSkipCString(KvIoHandle *handle, uint8_t lengthSize, const KvStackFileReadState &state) {
    char *text = nullptr;
    KvIoStatus status = KvIoReadCStringUntranslated(text, handle, lengthSize, state);
    KvMemoryDeallocate(text);
    return status;
}

KvIoStatus KvIoReadCStringAsString(KvStringRef &r_string, KvIoHandle *handle, uint8_t lengthSize,
                                   const KvStackFileReadState &state) {
    BufferHolder holder;
    char *text = nullptr;
    KvIoStatus status = KvIoReadCStringUntranslated(text, handle, lengthSize, state);
    holder.block = text;
    if (status != kKvIoStatusNormal)
        return status;
    if (text == nullptr)
        return EmptyString(r_string);
    // Measured with strlen, which stops at the latest at the zero the raw reader placed. Bytes
    // "ab", zero, "cd" give the string "ab".
    return StringFromBytes(text, static_cast<uint32_t>(strlen(text)), kKvTextEncodingUTF8, r_string);
}

KvIoStatus KvIoWriteStringAsUtf8(KvStringRef string, KvIoHandle *handle, uint8_t lengthSize) {
    BufferHolder holder;
    char *bytes = nullptr;
    uint32_t count = 0;
    bool converted = KvStringConvertToUTF8(string, bytes, count);
    holder.block = bytes;
    return WriteConverted(converted, holder, count, handle, lengthSize);
}

// Translation is off for UTF-16, whose bytes are halves of code units and not native characters.
// The raw count is used and not strlen, since UTF-16 text holds zero bytes: "A" is 00 41. A
// damaged count of 5 is rounded down to 4, two code units.
KvIoStatus KvIoReadStringEncoded(KvStringRef &r_string, KvIoHandle *handle, bool utf16, uint8_t lengthSize,
                                 const KvStackFileReadState &state) {
    BufferHolder holder;
    char *bytes = nullptr;
    uint32_t count = 0;
    KvIoStatus status = KvIoReadCStringRaw(bytes, count, handle, lengthSize, true, !utf16, state);
    holder.block = bytes;
    if (status != kKvIoStatusNormal)
        return status;
    if (!utf16)
        return StringFromBytes(bytes, count, KvTextEncodingGetNative(), r_string);
    // A damaged field may hold half a code unit at its end.
    return StringFromBytes(bytes, count & ~1u, kKvTextEncodingUTF16BE, r_string);
}

// The terminator is one zero byte for UTF-16 as well: two code units give a field of 5. Text cut
// by a small field still ends on a whole code unit, as the limits leave 254 or 65534 bytes.
KvIoStatus KvIoWriteStringEncoded(KvStringRef string, KvIoHandle *handle, bool utf16, uint8_t lengthSize) {
    BufferHolder holder;
    uint8_t *bytes = nullptr;
    uint32_t count = 0;
    bool converted = KvStringConvertToBytes(string, utf16 ? kKvTextEncodingUTF16BE : KvTextEncodingGetNative(),
                                            false, bytes, count);
    holder.block = bytes;
    return WriteConverted(converted, holder, count, handle, lengthSize);
}

KvIoStatus KvIoReadNameEncoded(KvNameRef &r_name, KvIoHandle *handle, bool utf16, uint8_t lengthSize,
                               const KvStackFileReadState &state) {
    KvStringRef string = nullptr;
    KvIoStatus status = KvIoReadStringEncoded(string, handle, utf16, lengthSize, state);
    return NameFromString(status, string, r_name);
}

KvIoStatus KvIoWriteNameEncoded(KvNameRef name, KvIoHandle *handle, bool utf16, uint8_t lengthSize) {
    return KvIoWriteStringEncoded(KvNameGetString(name), handle, utf16, lengthSize);
}

// Here byteCount is the exact size of the text, with no terminator in the file. For 0 the handle
// is not touched.
KvIoStatus KvIoReadUtf8(KvStringRef &r_string, KvIoHandle *handle, uint32_t byteCount,
                        const KvStackFileReadState &state) {
    if (byteCount == 0)
        return EmptyString(r_string);
    BufferHolder holder;
    char *bytes = nullptr;
    KvIoStatus status = KvStackFileReadBlock(handle, byteCount, state, bytes);
    holder.block = bytes;
    if (status != kKvIoStatusNormal)
        return status;
    return StringFromBytes(bytes, byteCount, kKvTextEncodingUTF8, r_string);
}

// The two forms differ in what their length means: the compact length counts text bytes only,
// while the C string's field includes the terminator.
KvIoStatus KvIoReadString(KvStringRef &r_string, KvIoHandle *handle, bool utf8, uint8_t lengthSize,
                          const KvStackFileReadState &state) {
    if (utf8) {
        uint32_t length;
        KvIoStatus status = KvIoReadCompactLength(length, handle);
        if (status != kKvIoStatusNormal)
            return status;
        return KvIoReadUtf8(r_string, handle, length, state);
    }
    return KvIoReadStringEncoded(r_string, handle, false, lengthSize, state);
}

KvIoStatus KvIoWriteString(KvStringRef string, KvIoHandle *handle, bool utf8, uint8_t lengthSize) {
    if (!utf8)
        return KvIoWriteStringEncoded(string, handle, false, lengthSize);
    BufferHolder holder;
    char *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToUTF8(string, bytes, count))
        return kKvIoStatusError;
    holder.block = bytes;
    // The length goes first and the bytes follow only if it was accepted, so a text too long for
    // the compact form fails before any of its bytes are written.
    KvIoStatus status = KvIoWriteCompactLength(count, handle);
    if (status == kKvIoStatusNormal)
        status = KvIoWriteBytes(bytes, count, handle);
    return status;
}

// Reads the text as a string and turns it into a name; the string's reference is used up on the
// way.
KvIoStatus KvIoReadName(KvNameRef &r_name, KvIoHandle *handle, bool utf8, uint8_t lengthSize,
                        const KvStackFileReadState &state) {
    KvStringRef string = nullptr;
    KvIoStatus status = KvIoReadString(string, handle, utf8, lengthSize, state);
    return NameFromString(status, string, r_name);
}

KvIoStatus KvIoWriteName(KvNameRef name, KvIoHandle *handle, bool utf8, uint8_t lengthSize) {
    return KvIoWriteString(KvNameGetString(name), handle, utf8, lengthSize);
}
