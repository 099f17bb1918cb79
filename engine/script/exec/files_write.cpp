// Writes to files, drivers, processes and the standard streams; seeks; the
// position texts of read and write.
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/io_read_ahead.h"
#include "engine/core/open_resources.h"
#include "engine/core/process_list.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/files_internal.h"
#include "engine/script/exec/files_ops.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Encode uses this and IsNumericUnit to choose the encoder. A unit that neither one lists is
// refused as a write error.
bool IsTextUnit(uint32_t unit) {
    return unit == kKvFilesUnitCharacter || unit == kKvFilesUnitItem || unit == kKvFilesUnitLine ||
           unit == kKvFilesUnitWord;
}

bool IsNumericUnit(uint32_t unit) {
    switch (unit) {
    case kKvFilesUnitInt1:
    case kKvFilesUnitUint1:
    case kKvFilesUnitInt2:
    case kKvFilesUnitUint2:
    case kKvFilesUnitInt4:
    case kKvFilesUnitUint4:
    case kKvFilesUnitInt8:
    case kKvFilesUnitUint8:
    case kKvFilesUnitReal4:
    case kKvFilesUnitReal8:
        return true;
    default:
        return false;
    }
}

// The 64-bit pattern whose low bytes a numeric unit writes: values not
// finite or out of range saturate, NaN is 0.
uint64_t SaturatedBits(double value) {
    // NaN is tested first because it fails every comparison below and would otherwise reach the
    // last cast, which is undefined for it.
    if (std::isnan(value))
        return 0;
    if (value >= 18446744073709551616.0)
        return UINT64_MAX;
    if (value >= 0)
        return uint64_t(value);
    if (value < -9223372036854775808.0)
        return uint64_t(INT64_MIN);
    // Negative values go through the signed type, since casting a negative double straight to
    // unsigned is undefined. So -1 becomes all one bits, and its low 1, 2 or 4 bytes are -1 in
    // that size too.
    return uint64_t(int64_t(value));
}

// Writes the low size bytes of bits, highest first: 0x1234 with size 2 gives 0x12, then 0x34.
// Higher bits are dropped, so 300 written as one byte is 0x2C.
void PutBigEndian(std::string &x_bytes, uint64_t bits, uint32_t size) {
    for (uint32_t i = size; i-- > 0;)
        x_bytes.push_back(char((bits >> (8 * i)) & 0xFF));
}

// The comma-separated values in the unit's byte layout; false (222 thrown)
// when one is not a number.
bool EncodeNumbers(KvExecutionContext &context, KvStringRef data, uint32_t unit, std::string &r_bytes) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToNative(data, chars, count))
        return false;
    std::string text(chars, count);
    free(chars);
    size_t start = 0;
    // The comparison includes the end of the text, so a piece after a trailing comma counts as
    // well: "1,2" gives two pieces, while "1," gives "1" and an empty one. An empty text is one
    // empty piece. Each piece has to pass coerceToReal.
    while (start <= text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        KvAutoString element;
        double value = 0;
        if (!KvStringCreateWithNativeChars(text.data() + start, uint32_t(end - start), element.OutRef()) ||
            !context.coerceToReal(element, value)) {
            // Pieces encoded before the bad one are still in r_bytes; callers drop them because
            // Encode returns false.
            context.throwError(kKvFilesErrorNumericWrite);
            return false;
        }
        uint64_t bits = SaturatedBits(value);
        switch (unit) {
        case kKvFilesUnitInt1:
        case kKvFilesUnitUint1:
            PutBigEndian(r_bytes, bits, 1);
            break;
        case kKvFilesUnitInt2:
        case kKvFilesUnitUint2:
            PutBigEndian(r_bytes, bits, 2);
            break;
        case kKvFilesUnitInt4:
        case kKvFilesUnitUint4:
            PutBigEndian(r_bytes, bits, 4);
            break;
        case kKvFilesUnitInt8:
            PutBigEndian(r_bytes, value < 0 ? 0xFFFFFFFFu : 0, 4);
            PutBigEndian(r_bytes, bits, 4);
            break;
        case kKvFilesUnitUint8:
            PutBigEndian(r_bytes, 0, 4);
            PutBigEndian(r_bytes, bits, 4);
            break;
        // The reals are copied as they lie in memory, so they have the byte order of the host,
        // while PutBigEndian fixes the order of the integers.
        case kKvFilesUnitReal4: {
            float single = float(value);
            r_bytes.append(reinterpret_cast<const char *>(&single), 4);
            break;
        }
        // Reached for the 8-byte real, the one unit of IsNumericUnit without a case of its own. A
        // unit added there needs a case here, or it is written as a double.
        default:
            r_bytes.append(reinterpret_cast<const char *>(&value), 8);
            break;
        }
        start = end + 1;
    }
    return true;
}

// The text in the encoding; text encodings (not binary) with the platform's
// line ending when converting.
bool EncodeText(KvStringRef data, KvFileEncoding encoding, bool convertLineEndings, std::string &r_bytes) {
    KvAutoString text;
    // Binary data keeps its line endings even when the caller asks for conversion, as changing
    // them would alter the data.
    if (convertLineEndings && encoding != kKvFileEncodingBinary) {
        if (!KvStringNormalizeLineEndings(data, KvSysTextFileLineEnding(), 0, text.OutRef(), nullptr))
            return false;
    } else {
        text.Retain(data);
    }
    // These three encodings share the native form; the others are converted by the string encoding
    // they map to.
    if (encoding == kKvFileEncodingNative || encoding == kKvFileEncodingBinary || encoding == kKvFileEncodingText) {
        KvNativeChar *chars = nullptr;
        uint32_t count = 0;
        if (!KvStringConvertToNative(text, chars, count))
            return false;
        r_bytes.assign(chars, count);
        free(chars);
        return true;
    }
    uint8_t *bytes = nullptr;
    uint32_t count = 0;
    if (!KvStringConvertToBytes(text, KvFileEncodingToStringEncoding(encoding), false, bytes, count))
        return false;
    r_bytes.assign(reinterpret_cast<const char *>(bytes), count);
    KvMemoryDeallocate(bytes);
    return true;
}

// The bytes a write of the unit puts out; false with the result set (or an
// error thrown) when there are none.
bool Encode(KvExecutionContext &context, KvStringRef data, uint32_t unit, KvFileEncoding encoding,
            bool convertLineEndings, std::string &r_bytes) {
    bool encoded = false;
    if (IsTextUnit(unit))
        encoded = EncodeText(data, encoding, convertLineEndings, r_bytes);
    else if (IsNumericUnit(unit))
        encoded = EncodeNumbers(context, data, unit, r_bytes);
    // Also runs after EncodeNumbers has thrown its error, so the result is set in that case as
    // well.
    if (!encoded)
        context.storeResultCString("error writing file");
    return encoded;
}

// Empty data skips the write but still flushes. A failed flush counts as a failed write, so an
// error that shows up only when buffers are emptied reaches the script.
bool WriteAll(KvIoHandle *handle, const std::string &bytes) {
    if (!bytes.empty() && KvIoHandleWrite(bytes.data(), 1, uint32_t(bytes.size()), handle) != kKvIoStatusNormal)
        return false;
    return KvIoHandleFlush(handle) == kKvIoStatusNormal;
}

// The standard streams take native text with its line endings unchanged. On success the result is
// left as it was, unlike in the file and process writes, which clear it.
void WriteToStandard(KvExecutionContext &context, KvIoHandle *handle, KvStringRef data, uint32_t unit) {
    std::string bytes;
    if (!Encode(context, data, unit, kKvFileEncodingNative, false, bytes))
        return;
    if (handle == nullptr || !WriteAll(handle, bytes))
        context.storeResultCString("error writing file");
}

// For kFromEnd the offset is a positive distance, so it is negated here: 10 seeks to ten bytes
// before the end. The default case is the current position, which is synced rather than moved.
KvIoStatus SeekEntry(KvIoHandle *handle, const KvFilesPosition &position) {
    switch (position.kind) {
    case KvFilesPosition::kEnd:
        return KvIoHandleSeekEnd(handle, 0);
    case KvFilesPosition::kFromEnd:
        return KvIoHandleSeekEnd(handle, -position.offset);
    case KvFilesPosition::kFromStart:
        return KvIoHandleSeekSet(handle, position.offset);
    default:
        return KvIoHandleSync(handle);
    }
}

} // namespace

// Turns a position text into a kind and an offset. A text that starts with the character 4, or is
// "eof" in any case, means the end. On false r_position is the current position with offset 0.
bool KvFilesParsePosition(KvExecutionContext &context, KvStringRef text, bool forRead, KvFilesPosition &r_position) {
    r_position = {KvFilesPosition::kCurrent, 0};
    if ((KvStringGetLength(text) != 0 && KvStringGetCharAtIndex(text, 0) == 4) ||
        KvStringIsEqualToCString(text, "eof", kKvCompareCaseless)) {
        r_position.kind = KvFilesPosition::kEnd;
        return true;
    }
    double number = 0;
    int64_t offset = 0;
    // INT64_MIN is refused because negating it below would overflow.
    if (!context.coerceToReal(text, number) || !KvFilesOffsetFromReal(number, offset) || offset == INT64_MIN)
        return false;
    // Negative numbers count from the end, and the distance is stored as positive: -10 becomes
    // kFromEnd with 10.
    if (offset < 0) {
        r_position = {KvFilesPosition::kFromEnd, -offset};
    } else {
        // Reads count from 1; 0 reads from the first byte too.
        r_position = {KvFilesPosition::kFromStart, forRead && offset > 0 ? offset - 1 : offset};
    }
    return true;
}

// Reports a failure through the result and clears the result on success. The entry needs an output
// handle and a mode that allows writing.
void KvFilesExecWriteToFile(KvExecutionContext &context, bool isDriver, KvNameRef name,
                            const KvFilesPosition &position, KvStringRef data, uint32_t unit) {
    (void)isDriver;
    if (!context.checkDiskPermission())
        return;
    uint32_t index;
    if (!KvOpenFilesFind(name, index) || g_openFiles[index].output == nullptr ||
        g_openFiles[index].mode == kKvFilesModeRead || g_openFiles[index].mode == kKvFilesModeNeither) {
        context.storeResultCString("file is not open for write");
        return;
    }
    KvOpenStreamEntry &entry = g_openFiles[index];
    std::string bytes;
    // Encoding comes before the seek, so data that cannot be encoded leaves the file and its
    // position unchanged.
    if (!Encode(context, data, unit, entry.encoding, true, bytes))
        return;
    // Bytes kept back belong to the old position and must not be served to a read after this write
    // moves it.
    KvIoHandleDropKeptBack(entry.output);
    if (SeekEntry(entry.output, position) != kKvIoStatusNormal) {
        context.storeResultCString("error seeking in file");
        return;
    }
    if (!WriteAll(entry.output, bytes)) {
        context.storeResultCString("error writing file");
        return;
    }
    context.clearResult();
}

// Writes to the child's input and can close it. Data such as "abc", the character 4 and "def"
// sends "abc", closes the input and drops "def".
void KvFilesExecWriteToProcess(KvExecutionContext &context, KvNameRef name, KvStringRef data, uint32_t unit) {
    if (!context.checkProcessPermission())
        return;
    uint32_t index;
    if (!KvOpenProcessesFind(name, index) || KvProcessListAt(index).output == nullptr ||
        KvProcessListAt(index).mode == kKvFilesModeRead || KvProcessListAt(index).mode == kKvFilesModeNeither) {
        context.storeResultCString("process is not open for write");
        return;
    }
    KvProcessEntry &entry = KvProcessListAt(index);
    // The character 4 ends the child's input: what comes before it is the last.
    KvAutoString before;
    uint32_t end = 0;
    bool closing = KvStringFirstIndexOfChar(data, 4, 0, kKvCompareExact, end);
    if (closing && !KvStringCopySubstring(data, {0, end}, before.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    std::string bytes;
    bool text = entry.encoding != int32_t(kKvFileEncodingBinary);
    // If encoding fails, the function returns before the close, so the input stays open even when
    // the data held the character 4.
    if (!Encode(context, closing ? before.Get() : data, unit, KvFileEncoding(entry.encoding), text, bytes))
        return;
    bool written = WriteAll(entry.output, bytes);
    // The input is closed even if the write failed. The mode then loses its write half: update
    // becomes read, so the child's output can still be read, and other modes become neither. The
    // mode check above relies on this to refuse later writes.
    if (closing) {
        KvIoHandleClose(entry.output);
        entry.mode = entry.mode == int32_t(kKvFilesModeUpdate) ? int32_t(kKvFilesModeRead) : int32_t(kKvFilesModeNeither);
    }
    if (!written)
        context.storeResultCString("error writing to process");
    else
        context.clearResult();
}

void KvFilesExecWriteToStdout(KvExecutionContext &context, KvStringRef data, uint32_t unit) {
    WriteToStandard(context, g_stdoutHandle, data, unit);
}

void KvFilesExecWriteToStderr(KvExecutionContext &context, KvStringRef data, uint32_t unit) {
    WriteToStandard(context, g_stderrHandle, data, unit);
}

// Finds the handle to seek on, the input if there is one and else the output. Kept-back bytes are
// dropped because they belong to the position being left. On null the callers do nothing more; a
// file that is not open has thrown its error here.
static KvIoHandle *SeekHandle(KvExecutionContext &context, KvNameRef name) {
    if (!context.checkDiskPermission())
        return nullptr;
    uint32_t index;
    if (!KvOpenFilesFind(name, index)) {
        context.throwError(kKvFilesErrorSeekNotOpen);
        return nullptr;
    }
    KvIoHandle *handle = g_openFiles[index].input != nullptr ? g_openFiles[index].input : g_openFiles[index].output;
    KvIoHandleDropKeptBack(handle);
    return handle;
}

// Seeks report failure as a thrown error, not through the result as a write does, and success
// changes nothing in the context.
static void Sought(KvExecutionContext &context, KvIoStatus status) {
    if (status != kKvIoStatusNormal)
        context.throwError(kKvFilesErrorSeekPosition);
}

void KvFilesExecSeekToEnd(KvExecutionContext &context, KvNameRef name) {
    if (KvIoHandle *handle = SeekHandle(context, name))
        Sought(context, KvIoHandleSeekEnd(handle, 0));
}

// A negative offset counts from the end, so -10 lands ten bytes before it. Others are plain
// offsets from the start: 5 skips five bytes, without the shift by one that KvFilesParsePosition
// makes for reads.
void KvFilesExecSeekTo(KvExecutionContext &context, KvNameRef name, int64_t offset) {
    if (KvIoHandle *handle = SeekHandle(context, name))
        Sought(context, offset < 0 ? KvIoHandleSeekEnd(handle, offset) : KvIoHandleSeekSet(handle, offset));
}

// Counts from just after the last byte a read used, since the destructor of KvFilesSource moves a
// file back over what it had buffered beyond that.
void KvFilesExecSeekRelative(KvExecutionContext &context, KvNameRef name, int64_t offset) {
    if (KvIoHandle *handle = SeekHandle(context, name))
        Sought(context, KvIoHandleSeekCur(handle, offset));
}
