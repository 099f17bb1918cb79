// The builtin scalar foreign types: their descriptors, the numeric import and
// export rules, and the foreign module's start-up.
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"
#include "foundation/module_lifecycle.h"
#include "foundation/platform_record.h"

// Builds the builtin scalar foreign types from one table: KvForeignValueModuleInitialize walks
// kRows, MakeRow turns each row into a descriptor, and the new typeinfo lands in the row's global
// slot, which the accessors at the end return. Copying, equality and hashing are shared and find
// the width through the descriptor's layout code. Import, export and description are instantiated
// per row index, so they can name their own type in errors and texts. The slots are null until
// initialization and again after KvForeignValueModuleFinalize.
KvTypeInfoRef kKvBoolTypeInfo = nullptr;
KvTypeInfoRef kKvCBoolTypeInfo = nullptr;
KvTypeInfoRef kKvUInt8TypeInfo = nullptr;
KvTypeInfoRef kKvSInt8TypeInfo = nullptr;
KvTypeInfoRef kKvUInt16TypeInfo = nullptr;
KvTypeInfoRef kKvSInt16TypeInfo = nullptr;
KvTypeInfoRef kKvUInt32TypeInfo = nullptr;
KvTypeInfoRef kKvSInt32TypeInfo = nullptr;
KvTypeInfoRef kKvUInt64TypeInfo = nullptr;
KvTypeInfoRef kKvSInt64TypeInfo = nullptr;
KvTypeInfoRef kKvFloatTypeInfo = nullptr;
KvTypeInfoRef kKvDoubleTypeInfo = nullptr;
KvTypeInfoRef kKvPointerTypeInfo = nullptr;
// The size, pointer-sized and natural integer types have 64-bit codes in kRows, whatever the
// platform. Only the two C long types change width.
KvTypeInfoRef kKvUIntSizeTypeInfo = nullptr;
KvTypeInfoRef kKvSIntSizeTypeInfo = nullptr;
KvTypeInfoRef kKvUIntPtrTypeInfo = nullptr;
KvTypeInfoRef kKvSIntPtrTypeInfo = nullptr;
KvTypeInfoRef kKvNaturalUIntTypeInfo = nullptr;
KvTypeInfoRef kKvNaturalSIntTypeInfo = nullptr;
KvTypeInfoRef kKvNaturalFloatTypeInfo = nullptr;
KvTypeInfoRef kKvCCharTypeInfo = nullptr;
KvTypeInfoRef kKvCUCharTypeInfo = nullptr;
KvTypeInfoRef kKvCSCharTypeInfo = nullptr;
KvTypeInfoRef kKvCUShortTypeInfo = nullptr;
KvTypeInfoRef kKvCSShortTypeInfo = nullptr;
KvTypeInfoRef kKvCUIntTypeInfo = nullptr;
KvTypeInfoRef kKvCSIntTypeInfo = nullptr;
KvTypeInfoRef kKvCULongTypeInfo = nullptr;
KvTypeInfoRef kKvCSLongTypeInfo = nullptr;
KvTypeInfoRef kKvCULongLongTypeInfo = nullptr;
KvTypeInfoRef kKvCSLongLongTypeInfo = nullptr;
KvTypeInfoRef kKvUIntTypeInfo = nullptr;
KvTypeInfoRef kKvSIntTypeInfo = nullptr;

// Import throws the first of these and Export the second. The third wraps a member's failure in
// foreign_aggregate.cpp and adds the field's position.
KvTypeInfoRef kKvForeignImportErrorTypeInfo = nullptr;
KvTypeInfoRef kKvForeignExportErrorTypeInfo = nullptr;
KvTypeInfoRef kKvForeignAggregateExportErrorTypeInfo = nullptr;

namespace {

// Up to this magnitude a double holds each integer exactly; 2^53 + 1 already rounds to 2^53.
// Import and Export both use it as the limit for 64-bit integers.
constexpr double kTwoTo53 = 9007199254740992.0;

// The foundation type a row converts to and from. None, used by the pointer row, means that
// MakeRow installs no import or export callback.
enum class Bridge { Boolean, Number, None };
// PromotedType and PromoteCallback both switch on this, so the type a value is promoted to and the
// code that rewrites its bytes stay matched.
enum class Promotion { None, ToUInt32, ToSInt32, ToDouble };
// The C type a row's description template expects.
enum class Shown { Bool, Unsigned, Signed, Char, UnsignedLong, SignedLong, UnsignedLongLong, SignedLongLong,
                   // Size and SignedSize also serve the pointer-sized and natural integers, whose
                   // templates use %zu and %zd.
                   Size, SignedSize, Real, Pointer };

struct ScalarRow {
    // The global that receives the typeinfo. Import and Export read it again when they name the
    // type in an overflow error.
    KvTypeInfoRef *slot;
    const char *name;
    KvForeignLayoutCode code; // the 32-bit code of a C long; widened on LP64
    Bridge bridge;
    Promotion promotion;
    // Must agree with the conversion in description, because Describe picks the variadic
    // argument's C type from it. A mismatch would make the formatter read the wrong argument type.
    Shown shown;
    const char *description; // for booleans: the text of a true value
    // Null except for boolean rows, which have two fixed texts instead of a template.
    const char *falseDescription;
    bool isCLong;
};

// In the order they are made: uint32, sint32 and double first, since other
// rows are promoted to them.
const ScalarRow kRows[] = {
    {&kKvUInt32TypeInfo, "__builtin__.uint32", kKvForeignLayoutCodeUInt32, Bridge::Number, Promotion::None,
     Shown::Unsigned, "<foreign 32-bit unsigned integer %u>", nullptr, false},
    {&kKvSInt32TypeInfo, "__builtin__.sint32", kKvForeignLayoutCodeSInt32, Bridge::Number, Promotion::None,
     Shown::Signed, "<foreign 32-bit signed integer %d>", nullptr, false},
    {&kKvDoubleTypeInfo, "__builtin__.double", kKvForeignLayoutCodeDouble, Bridge::Number, Promotion::None,
     Shown::Real, "<foreign double %lg>", nullptr, false},
    {&kKvBoolTypeInfo, "__builtin__.bool", kKvForeignLayoutCodeBool, Bridge::Boolean, Promotion::ToUInt32,
     Shown::Bool, "<foreign bool true>", "<foreign bool false>", false},
    {&kKvFloatTypeInfo, "__builtin__.float", kKvForeignLayoutCodeFloat, Bridge::Number, Promotion::ToDouble,
     Shown::Real, "<foreign float %lg>", nullptr, false},
    {&kKvUInt8TypeInfo, "__builtin__.uint8", kKvForeignLayoutCodeUInt8, Bridge::Number, Promotion::ToUInt32,
     Shown::Unsigned, "<foreign 8-bit unsigned integer %u>", nullptr, false},
    {&kKvSInt8TypeInfo, "__builtin__.sint8", kKvForeignLayoutCodeSInt8, Bridge::Number, Promotion::ToSInt32,
     Shown::Signed, "<foreign 8-bit signed integer %d>", nullptr, false},
    {&kKvUInt16TypeInfo, "__builtin__.uint16", kKvForeignLayoutCodeUInt16, Bridge::Number, Promotion::ToUInt32,
     Shown::Unsigned, "<foreign 16-bit unsigned integer %u>", nullptr, false},
    {&kKvSInt16TypeInfo, "__builtin__.sint16", kKvForeignLayoutCodeSInt16, Bridge::Number, Promotion::ToSInt32,
     Shown::Signed, "<foreign 16-bit signed integer %d>", nullptr, false},
    {&kKvUInt64TypeInfo, "__builtin__.uint64", kKvForeignLayoutCodeUInt64, Bridge::Number, Promotion::None,
     Shown::UnsignedLongLong, "<foreign 64-bit unsigned integer %llu>", nullptr, false},
    {&kKvSInt64TypeInfo, "__builtin__.sint64", kKvForeignLayoutCodeSInt64, Bridge::Number, Promotion::None,
     Shown::SignedLongLong, "<foreign 64-bit signed integer %lld>", nullptr, false},
    {&kKvUIntSizeTypeInfo, "__builtin__.uintsize", kKvForeignLayoutCodeUInt64, Bridge::Number, Promotion::None,
     Shown::Size, "<foreign unsigned size %zu>", nullptr, false},
    {&kKvSIntSizeTypeInfo, "__builtin__.sintsize", kKvForeignLayoutCodeSInt64, Bridge::Number, Promotion::None,
     Shown::SignedSize, "<foreign signed size %zd>", nullptr, false},
    {&kKvUIntPtrTypeInfo, "__builtin__.uintptr", kKvForeignLayoutCodeUInt64, Bridge::Number, Promotion::None,
     Shown::Size, "<foreign unsigned intptr %zu>", nullptr, false},
    {&kKvSIntPtrTypeInfo, "__builtin__.sintptr", kKvForeignLayoutCodeSInt64, Bridge::Number, Promotion::None,
     Shown::SignedSize, "<foreign signed intptr %zd>", nullptr, false},
    {&kKvPointerTypeInfo, "__builtin__.pointer", kKvForeignLayoutCodePointer, Bridge::None, Promotion::None,
     Shown::Pointer, "<foreign pointer %p>", nullptr, false},
    {&kKvNaturalUIntTypeInfo, "__builtin__.naturaluint", kKvForeignLayoutCodeUInt64, Bridge::Number,
     Promotion::None, Shown::Size, "<foreign natural unsigned integer %zu>", nullptr, false},
    {&kKvNaturalSIntTypeInfo, "__builtin__.naturalsint", kKvForeignLayoutCodeSInt64, Bridge::Number,
     Promotion::None, Shown::SignedSize, "<foreign natural signed integer %zd>", nullptr, false},
    {&kKvNaturalFloatTypeInfo, "__builtin__.naturalfloat", kKvForeignLayoutCodeDouble, Bridge::Number,
     Promotion::None, Shown::Real, "<foreign natural float %lg>", nullptr, false},
    {&kKvCBoolTypeInfo, "__builtin__.cbool", kKvForeignLayoutCodeBool, Bridge::Boolean, Promotion::ToUInt32,
     Shown::Bool, "<foreign c bool true>", "<foreign c bool false>", false},
    {&kKvCUCharTypeInfo, "__builtin__.cuchar", kKvForeignLayoutCodeUInt8, Bridge::Number, Promotion::ToUInt32,
     Shown::Unsigned, "<foreign c unsigned char %u>", nullptr, false},
    {&kKvCSCharTypeInfo, "__builtin__.cschar", kKvForeignLayoutCodeSInt8, Bridge::Number, Promotion::ToSInt32,
     Shown::Signed, "<foreign c signed char %d>", nullptr, false},
    {&kKvCCharTypeInfo, "__builtin__.cchar", kKvForeignLayoutCodeSInt8, Bridge::Number, Promotion::ToSInt32,
     Shown::Char, "<foreign c char '%c'>", nullptr, false},
    {&kKvCUShortTypeInfo, "__builtin__.cushort", kKvForeignLayoutCodeUInt16, Bridge::Number, Promotion::ToUInt32,
     Shown::Unsigned, "<foreign c unsigned short %u>", nullptr, false},
    {&kKvCSShortTypeInfo, "__builtin__.csshort", kKvForeignLayoutCodeSInt16, Bridge::Number, Promotion::ToSInt32,
     Shown::Signed, "<foreign c signed short %d>", nullptr, false},
    {&kKvCUIntTypeInfo, "__builtin__.cuint", kKvForeignLayoutCodeUInt32, Bridge::Number, Promotion::None,
     Shown::Unsigned, "<foreign c unsigned int %u>", nullptr, false},
    {&kKvCSIntTypeInfo, "__builtin__.csint", kKvForeignLayoutCodeSInt32, Bridge::Number, Promotion::None,
     Shown::Signed, "<foreign c signed int %d>", nullptr, false},
    {&kKvCULongTypeInfo, "__builtin__.culong", kKvForeignLayoutCodeUInt32, Bridge::Number, Promotion::None,
     Shown::UnsignedLong, "<foreign c unsigned long %lu>", nullptr, true},
    {&kKvCSLongTypeInfo, "__builtin__.cslong", kKvForeignLayoutCodeSInt32, Bridge::Number, Promotion::None,
     Shown::SignedLong, "<foreign c signed long %ld>", nullptr, true},
    {&kKvCULongLongTypeInfo, "__builtin__.culonglong", kKvForeignLayoutCodeUInt64, Bridge::Number,
     Promotion::None, Shown::UnsignedLongLong, "<foreign c unsigned long long %llu>", nullptr, false},
    {&kKvCSLongLongTypeInfo, "__builtin__.cslonglong", kKvForeignLayoutCodeSInt64, Bridge::Number,
     Promotion::None, Shown::SignedLongLong, "<foreign c signed long long %lld>", nullptr, false},
    {&kKvUIntTypeInfo, "__builtin__.uint", kKvForeignLayoutCodeUInt32, Bridge::Number, Promotion::None,
     Shown::Unsigned, "<foreign unsigned integer %u>", nullptr, false},
    {&kKvSIntTypeInfo, "__builtin__.sint", kKvForeignLayoutCodeSInt32, Bridge::Number, Promotion::None,
     Shown::Signed, "<foreign signed integer %d>", nullptr, false},
};
// Sizes both the callback table and the start-up loop, so a row added to kRows gets its callbacks
// and its typeinfo without further changes.
constexpr size_t kRowCount = sizeof(kRows) / sizeof(kRows[0]);

// The layout code of a row on this platform: a C long follows the C data
// model of the player.
KvForeignLayoutCode RowCode(const ScalarRow &row) {
    // Any code other than UInt32 is taken as signed here, so isCLong may be set only on UInt32 and
    // SInt32 rows. With an 8-byte long, culong becomes UInt64 and cslong becomes SInt64.
    if (row.isCLong && KvPlatformRecordGet().cLongSize == 8)
        return row.code == kKvForeignLayoutCodeUInt32 ? kKvForeignLayoutCodeUInt64 : kKvForeignLayoutCodeSInt64;
    return row.code;
}

// Layout codes live in static storage: the typeinfo copies them anyway.
const KvForeignLayoutCode kLayoutCodes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// These widths must match the byte counts in the read and write helpers below, since MakeRow takes
// the descriptor's size from here.
size_t CodeSize(KvForeignLayoutCode code) {
    switch (code) {
    case kKvForeignLayoutCodeBool:
    case kKvForeignLayoutCodeUInt8:
    case kKvForeignLayoutCodeSInt8: return 1;
    case kKvForeignLayoutCodeUInt16:
    case kKvForeignLayoutCodeSInt16: return 2;
    case kKvForeignLayoutCodeUInt32:
    case kKvForeignLayoutCodeSInt32:
    case kKvForeignLayoutCodeFloat: return 4;
    default: return 8;
    }
}

// False for bool, pointer and the real codes as well as for unsigned integers, so callers sort
// those out first.
bool IsSignedCode(KvForeignLayoutCode code) {
    return code == kKvForeignLayoutCodeSInt8 || code == kKvForeignLayoutCodeSInt16 ||
           code == kKvForeignLayoutCodeSInt32 || code == kKvForeignLayoutCodeSInt64;
}

// A scalar has exactly one layout code. Callbacks ask the descriptor rather than the row because a
// C long's row holds the code before widening.
KvForeignLayoutCode CodeOf(const KvForeignTypeDescriptor *descriptor) { return descriptor->layout[0]; }

// Integer contents widened to 64 bits (sign-extended for signed codes).
int64_t ReadSigned(KvForeignLayoutCode code, const void *contents) {
    // memcpy lets the contents sit at any address, without an alignment requirement. The default
    // reads 8 bytes, so a narrower unsigned code must not be passed in.
    switch (code) {
    case kKvForeignLayoutCodeSInt8: { int8_t v; memcpy(&v, contents, 1); return v; }
    case kKvForeignLayoutCodeSInt16: { int16_t v; memcpy(&v, contents, 2); return v; }
    case kKvForeignLayoutCodeSInt32: { int32_t v; memcpy(&v, contents, 4); return v; }
    default: { int64_t v; memcpy(&v, contents, 8); return v; }
    }
}

// Zero-extends, so the byte 0xFF reads as 255 here but as -1 through ReadSigned. A bool is read as
// its raw byte and may be something other than 0 or 1.
uint64_t ReadUnsigned(KvForeignLayoutCode code, const void *contents) {
    switch (code) {
    case kKvForeignLayoutCodeBool:
    case kKvForeignLayoutCodeUInt8: { uint8_t v; memcpy(&v, contents, 1); return v; }
    case kKvForeignLayoutCodeUInt16: { uint16_t v; memcpy(&v, contents, 2); return v; }
    case kKvForeignLayoutCodeUInt32: { uint32_t v; memcpy(&v, contents, 4); return v; }
    default: { uint64_t v; memcpy(&v, contents, 8); return v; }
    }
}

// Any code but Float is read as an 8-byte double, so callers check IsRealCode first or come from a
// row shown as Real. Widening a float is exact.
double ReadReal(KvForeignLayoutCode code, const void *contents) {
    if (code == kKvForeignLayoutCodeFloat) {
        float v;
        memcpy(&v, contents, 4);
        return v;
    }
    double v;
    memcpy(&v, contents, 8);
    return v;
}

bool IsRealCode(KvForeignLayoutCode code) {
    return code == kKvForeignLayoutCodeFloat || code == kKvForeignLayoutCodeDouble;
}

// The export range of an integer code.
void IntegerRange(KvForeignLayoutCode code, double &r_min, double &r_max) {
    switch (code) {
    case kKvForeignLayoutCodeUInt8: r_min = 0; r_max = 255; return;
    case kKvForeignLayoutCodeSInt8: r_min = -128; r_max = 127; return;
    case kKvForeignLayoutCodeUInt16: r_min = 0; r_max = 65535; return;
    case kKvForeignLayoutCodeSInt16: r_min = -32768; r_max = 32767; return;
    case kKvForeignLayoutCodeUInt32: r_min = 0; r_max = 4294967295.0; return;
    case kKvForeignLayoutCodeSInt32: r_min = -2147483648.0; r_max = 2147483647.0; return;
    // The 64-bit codes stop at 2^53 instead of their full range, because the value arrives as a
    // double and larger integers may already have been rounded.
    case kKvForeignLayoutCodeUInt64: r_min = 0; r_max = kTwoTo53; return;
    default: r_min = -kTwoTo53; r_max = kTwoTo53; return;
    }
}

// The value must already be inside IntegerRange: in C++, converting an out-of-range double to an
// integer type is undefined. Export checks this first.
void WriteInteger(KvForeignLayoutCode code, double truncated, void *contents) {
    switch (code) {
    case kKvForeignLayoutCodeUInt8: { uint8_t v = static_cast<uint8_t>(truncated); memcpy(contents, &v, 1); return; }
    case kKvForeignLayoutCodeSInt8: { int8_t v = static_cast<int8_t>(truncated); memcpy(contents, &v, 1); return; }
    case kKvForeignLayoutCodeUInt16: { uint16_t v = static_cast<uint16_t>(truncated); memcpy(contents, &v, 2); return; }
    case kKvForeignLayoutCodeSInt16: { int16_t v = static_cast<int16_t>(truncated); memcpy(contents, &v, 2); return; }
    case kKvForeignLayoutCodeUInt32: { uint32_t v = static_cast<uint32_t>(truncated); memcpy(contents, &v, 4); return; }
    case kKvForeignLayoutCodeSInt32: { int32_t v = static_cast<int32_t>(truncated); memcpy(contents, &v, 4); return; }
    case kKvForeignLayoutCodeUInt64: { uint64_t v = static_cast<uint64_t>(truncated); memcpy(contents, &v, 8); return; }
    default: { int64_t v = static_cast<int64_t>(truncated); memcpy(contents, &v, 8); return; }
    }
}

// The keys "type" and "reason" fill the placeholders of the import and export messages in
// kErrorRows. The result is handed on as the caller's own.
bool ThrowNumericOverflow(KvTypeInfoRef errorType, KvTypeInfoRef rowType) {
    return KvErrorCreateAndThrow(errorType, "type", rowType, "reason", KvSTR("numeric overflow"), nullptr);
}

// The number is taken by reference: it is read after the call that makes it.
bool GiveNumber(bool made, const KvNumberRef &number, KvValueRef &r_value) {
    // On success the new number's reference passes to r_value. On failure r_value is left alone.
    if (made)
        r_value = number;
    return made;
}

// --- Callbacks shared by every row ------------------------------------------

void Finalize(void *) {}

// Installed as both move and copy, since a scalar's bytes own nothing.
bool CopyBytes(const KvForeignTypeDescriptor *descriptor, void *source, void *target) {
    memcpy(target, source, descriptor->size);
    return true;
}

bool Equal(const KvForeignTypeDescriptor *descriptor, void *left, void *right, bool &r_equal) {
    KvForeignLayoutCode code = CodeOf(descriptor);
    // Reals compare by value, so 0.0 equals -0.0 and a NaN differs even from itself. The other
    // codes compare by bytes.
    if (IsRealCode(code))
        r_equal = ReadReal(code, left) == ReadReal(code, right);
    else
        r_equal = memcmp(left, right, descriptor->size) == 0;
    return true;
}

bool Hash(const KvForeignTypeDescriptor *descriptor, void *contents, uint32_t &r_hash) {
    KvForeignLayoutCode code = CodeOf(descriptor);
    // Reduces the byte to true or false first, so any non-zero byte hashes as true.
    if (code == kKvForeignLayoutCodeBool) {
        r_hash = KvHashBool(ReadUnsigned(code, contents) != 0);
    } else if (IsRealCode(code)) {
        // A float is widened before hashing, so a float 0.5 and a double 0.5 get the same hash.
        r_hash = KvHashDouble(ReadReal(code, contents));
    } else if (code == kKvForeignLayoutCodePointer) {
        void *pointer;
        memcpy(&pointer, contents, sizeof(pointer));
        r_hash = KvHashPointer(pointer);
    } else {
        // The magnitude in the row's width, so an 8-bit -128 hashes as 128.
        uint64_t magnitude;
        if (IsSignedCode(code)) {
            int64_t value = ReadSigned(code, contents);
            // Negating in unsigned arithmetic keeps the smallest 64-bit value defined: it gives
            // 2^63, which int64_t cannot hold. As only the magnitude counts, 5 and -5 share a hash
            // and Equal tells them apart.
            magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        } else {
            magnitude = ReadUnsigned(code, contents);
        }
        // The width picks the hash function, so 5 hashes alike as uint8 and uint32, while 64-bit
        // types go through KvHashUInt64. A magnitude from a narrower type fits in 32 bits, so the
        // cast loses nothing.
        if (CodeSize(code) == 8)
            r_hash = KvHashUInt64(magnitude);
        else
            r_hash = KvHashUInteger(static_cast<uint32_t>(magnitude));
    }
    return true;
}

// Used by the pointer row alone; the other descriptors leave initialize null.
bool InitializePointer(void *contents) {
    void *null = nullptr;
    memcpy(contents, &null, sizeof(null));
    return true;
}

// A null pointer counts as undefined. When an aggregate is imported, this is what turns such a
// member into kKvNull.
bool PointerIsDefined(void *contents) {
    void *pointer;
    memcpy(&pointer, contents, sizeof(pointer));
    return pointer != nullptr;
}

// Widens in place: the narrow value is read completely before 4 bytes are written over it. The
// contents must therefore have room for 4 bytes, even for a 1-byte type. A sint8 of -1 stays -1,
// and a uint8 of 255 stays 255.
template <size_t Width, bool Signed>
void PromoteInteger(void *contents) {
    if (Signed) {
        int64_t value = ReadSigned(Width == 1 ? kKvForeignLayoutCodeSInt8 : kKvForeignLayoutCodeSInt16, contents);
        int32_t widened = static_cast<int32_t>(value);
        memcpy(contents, &widened, 4);
    } else {
        uint64_t value = ReadUnsigned(Width == 1 ? kKvForeignLayoutCodeUInt8 : kKvForeignLayoutCodeUInt16, contents);
        uint32_t widened = static_cast<uint32_t>(value);
        memcpy(contents, &widened, 4);
    }
}

// Also works in place, and needs room for 8 bytes where the float took 4.
void PromoteFloat(void *contents) {
    float value;
    memcpy(&value, contents, 4);
    double widened = value;
    memcpy(contents, &widened, 8);
}

// --- Callbacks that name their row ------------------------------------------

template <size_t Row>
bool Import(const KvForeignTypeDescriptor *descriptor, void *contents, bool, KvValueRef &r_value) {
    KvForeignLayoutCode code = CodeOf(descriptor);
    KvNumberRef number = nullptr;
    // Booleans map to the two shared constants, so nothing is created; retaining gives the caller
    // a reference to release, as with a new number.
    if (code == kKvForeignLayoutCodeBool) {
        r_value = KvValueRetain(ReadUnsigned(code, contents) != 0 ? kKvTrue : kKvFalse);
        return true;
    }
    if (IsRealCode(code))
        return GiveNumber(KvNumberCreateWithReal(ReadReal(code, contents), number), number, r_value);
    // Integers under 8 bytes fit the 32-bit number constructors, so no range check is needed.
    if (CodeSize(code) < 8) {
        if (IsSignedCode(code))
            return GiveNumber(KvNumberCreateWithInteger(static_cast<int32_t>(ReadSigned(code, contents)), number),
                              number, r_value);
        return GiveNumber(KvNumberCreateWithUnsignedInteger(static_cast<uint32_t>(ReadUnsigned(code, contents)),
                                                            number),
                          number, r_value);
    }
    // Three steps: a value in the int32 range becomes an integer number, one within 2^53 of zero a
    // real, and anything beyond falls through to the error. 3000000000 is past INT32_MAX, so it
    // becomes a real.
    if (IsSignedCode(code)) {
        int64_t value = ReadSigned(code, contents);
        if (value >= INT32_MIN && value <= INT32_MAX)
            return GiveNumber(KvNumberCreateWithInteger(static_cast<int32_t>(value), number), number, r_value);
        if (value >= -(int64_t(1) << 53) && value <= (int64_t(1) << 53))
            return GiveNumber(KvNumberCreateWithReal(static_cast<double>(value), number), number, r_value);
    } else {
        uint64_t value = ReadUnsigned(code, contents);
        // The integer step reaches UINT32_MAX here, so 3000000000 stays an integer when it comes
        // from an unsigned type.
        if (value <= UINT32_MAX)
            return GiveNumber(KvNumberCreateWithUnsignedInteger(static_cast<uint32_t>(value), number), number,
                              r_value);
        if (value <= (uint64_t(1) << 53))
            return GiveNumber(KvNumberCreateWithReal(static_cast<double>(value), number), number, r_value);
    }
    // Reached only by 64-bit values a double might not hold exactly. 2^53 itself is still
    // accepted; 2^53 + 1 ends here.
    return ThrowNumericOverflow(kKvForeignImportErrorTypeInfo, *kRows[Row].slot);
}

// The value must already be of the row's bridge type, as the cast to a number is unchecked.
// ExportMember compares the types before it calls this.
template <size_t Row>
bool Export(const KvForeignTypeDescriptor *descriptor, KvValueRef value, bool release, void *contents) {
    KvForeignLayoutCode code = CodeOf(descriptor);
    if (code == kKvForeignLayoutCodeBool) {
        // Compares identity with kKvTrue, so any other value is written as 0.
        uint8_t byte = value == kKvTrue ? 1 : 0;
        memcpy(contents, &byte, 1);
    } else {
        double real = KvNumberFetchAsReal(static_cast<KvNumberRef>(value));
        // Narrowing rounds: 0.1 becomes the nearest float, and importing that again gives a
        // slightly different number.
        if (code == kKvForeignLayoutCodeFloat) {
            float narrowed = static_cast<float>(real);
            memcpy(contents, &narrowed, 4);
        } else if (code == kKvForeignLayoutCodeDouble) {
            memcpy(contents, &real, 8);
        } else {
            // A NaN passes every range comparison, so it is refused first.
            double lowest, highest;
            IntegerRange(code, lowest, highest);
            if (std::isnan(real) || real < -kTwoTo53 || real > kTwoTo53 || real < lowest || real > highest)
                return ThrowNumericOverflow(kKvForeignExportErrorTypeInfo, *kRows[Row].slot);
            // The range was tested before truncation, so for a uint8 254.9 is stored as 254, while
            // 255.5 and -0.5 are refused although truncation would bring them into range.
            WriteInteger(code, std::trunc(real), contents);
        }
    }
    // Released only on success. The overflow path returns earlier and leaves the reference with
    // the caller.
    if (release)
        KvValueRelease(value);
    return true;
}

template <size_t Row>
bool Describe(const KvForeignTypeDescriptor *descriptor, void *contents, KvStringRef &r_description) {
    const ScalarRow &row = kRows[Row];
    KvForeignLayoutCode code = CodeOf(descriptor);
    switch (row.shown) {
    case Shown::Bool:
        // The boolean texts are passed as an argument to "%s", not used as templates.
        return KvStringFormat(r_description, "%s",
                              ReadUnsigned(code, contents) != 0 ? row.description : row.falseDescription);
    case Shown::Unsigned:
        // The cast drops no bits, because the rows shown as Unsigned are at most 32 bits wide.
        return KvStringFormat(r_description, row.description, static_cast<unsigned>(ReadUnsigned(code, contents)));
    case Shown::Signed:
        return KvStringFormat(r_description, row.description, static_cast<int>(ReadSigned(code, contents)));
    case Shown::Char:
        // %c expects an int in a variadic call, so the character is passed as one.
        return KvStringFormat(r_description, row.description, static_cast<int>(ReadSigned(code, contents)));
    case Shown::UnsignedLong:
        // The code in the descriptor is already widened where needed, so this reads 4 or 8 bytes
        // to match the platform's long.
        return KvStringFormat(r_description, row.description,
                              static_cast<unsigned long>(ReadUnsigned(code, contents)));
    case Shown::SignedLong:
        return KvStringFormat(r_description, row.description, static_cast<long>(ReadSigned(code, contents)));
    case Shown::UnsignedLongLong:
        return KvStringFormat(r_description, row.description,
                              static_cast<unsigned long long>(ReadUnsigned(code, contents)));
    case Shown::SignedLongLong:
        return KvStringFormat(r_description, row.description, static_cast<long long>(ReadSigned(code, contents)));
    case Shown::Size:
        return KvStringFormat(r_description, row.description, static_cast<size_t>(ReadUnsigned(code, contents)));
    case Shown::SignedSize:
        return KvStringFormat(r_description, row.description, static_cast<ptrdiff_t>(ReadSigned(code, contents)));
    case Shown::Real:
        return KvStringFormat(r_description, row.description, ReadReal(code, contents));
    case Shown::Pointer: {
        void *pointer;
        memcpy(&pointer, contents, sizeof(pointer));
        return KvStringFormat(r_description, row.description, pointer);
    }
    }
    // Each Shown value returns inside the switch, so this only covers a value outside the
    // enumeration.
    return false;
}

// The types are taken from the instantiations for row 0. Those for other rows have the same
// signatures, because the row index is not part of a parameter or result type.
struct RowCallbacks {
    decltype(&Import<0>) importValue;
    decltype(&Export<0>) exportValue;
    decltype(&Describe<0>) describe;
};

// Expands the index pack into one entry per row, so entry 3 holds Import<3>, Export<3> and
// Describe<3>. This turns a run-time index into functions that know their row at compile time.
template <size_t... Rows>
constexpr auto MakeRowCallbacks(std::index_sequence<Rows...>) {
    return std::array<RowCallbacks, sizeof...(Rows)>{RowCallbacks{&Import<Rows>, &Export<Rows>, &Describe<Rows>}...};
}

// Shares its indexing with kRows; MakeRow uses one index for both, so reordering the rows keeps
// them matched.
const auto kRowCallbacks = MakeRowCallbacks(std::make_index_sequence<kRowCount>());

void (*PromoteCallback(const ScalarRow &row))(void *) {
    switch (row.promotion) {
    case Promotion::ToUInt32:
        // Bool takes the 1-byte version too, since it is stored in one byte. The row's own code is
        // enough here: C long rows, the ones that RowCode widens, are not promoted.
        return row.code == kKvForeignLayoutCodeUInt16 ? &PromoteInteger<2, false> : &PromoteInteger<1, false>;
    case Promotion::ToSInt32:
        return row.code == kKvForeignLayoutCodeSInt16 ? &PromoteInteger<2, true> : &PromoteInteger<1, true>;
    case Promotion::ToDouble:
        return &PromoteFloat;
    case Promotion::None:
        break;
    }
    return nullptr;
}

// Returns what the slot holds at the time of the call. A row built before its target would store a
// null type in its descriptor.
KvTypeInfoRef PromotedType(const ScalarRow &row) {
    switch (row.promotion) {
    case Promotion::ToUInt32: return kKvUInt32TypeInfo;
    case Promotion::ToSInt32: return kKvSInt32TypeInfo;
    case Promotion::ToDouble: return kKvDoubleTypeInfo;
    case Promotion::None: break;
    }
    return kKvNullTypeInfo;
}

bool MakeRow(size_t index) {
    const ScalarRow &row = kRows[index];
    KvForeignLayoutCode code = RowCode(row);
    KvForeignTypeDescriptor descriptor = {};
    // Taken from the platform's code rather than row.code, so a C long gets 8 bytes where it needs
    // them.
    descriptor.size = CodeSize(code);
    descriptor.baseType = kKvNullTypeInfo;
    descriptor.bridgeType = row.bridge == Bridge::Boolean  ? kKvBooleanTypeInfo
                            : row.bridge == Bridge::Number ? kKvNumberTypeInfo
                                                           : kKvNullTypeInfo;
    // Works because each entry of kLayoutCodes equals its own index, which gives a pointer to a
    // one-element layout. A code above 12 would need the table extended.
    descriptor.layout = &kLayoutCodes[code];
    descriptor.layoutCount = 1;
    descriptor.finalize = &Finalize;
    descriptor.move = &CopyBytes;
    descriptor.copy = &CopyBytes;
    descriptor.equal = &Equal;
    descriptor.hash = &Hash;
    // Rows with a foundation form get conversions. The pointer row gets a null default and a
    // defined test instead, and its conversions stay null, so callers must check bridgeType before
    // calling them.
    if (row.bridge != Bridge::None) {
        descriptor.importValue = kRowCallbacks[index].importValue;
        descriptor.exportValue = kRowCallbacks[index].exportValue;
    } else {
        descriptor.initialize = &InitializePointer;
        descriptor.isDefined = &PointerIsDefined;
    }
    descriptor.describe = kRowCallbacks[index].describe;
    descriptor.promotedType = PromotedType(row);
    descriptor.promote = PromoteCallback(row);
    // Writes the typeinfo straight into the global slot, where later rows can find it as their
    // promotion target.
    return KvNamedForeignTypeInfoCreate(KvNAME(row.name), &descriptor, *row.slot);
}

struct ErrorRow {
    KvTypeInfoRef *slot;
    const char *name;
    // The names in %{...} must match the keys passed when the error is thrown: "type" and "reason"
    // for import and export, "field" and "reason" for aggregates.
    const char *message;
};

const ErrorRow kErrorRows[] = {
    {&kKvForeignImportErrorTypeInfo, "ombrelix.lang.ForeignTypeImportError",
     "error importing foreign '%{type}' value: %{reason}"},
    {&kKvForeignExportErrorTypeInfo, "ombrelix.lang.ForeignTypeExportError",
     "error exporting foreign '%{type}' value: %{reason}"},
    {&kKvForeignAggregateExportErrorTypeInfo, "ombrelix.lang.ForeignAggregateExportError",
     "error exporting aggregate field %{field}: %{reason}"},
};

} // namespace

// The null, boolean and number typeinfos and the platform record must be ready before this runs,
// because MakeRow copies their current values into the descriptors. It stops at the first row that
// fails.
bool KvForeignValueModuleInitialize() {
    for (size_t i = 0; i < kRowCount; i++)
        if (!MakeRow(i))
            return false;
    for (const ErrorRow &row : kErrorRows)
        if (!KvNamedErrorTypeInfoCreate(KvNAME(row.name), KvNAME("runtime"), KvSTR(row.message), *row.slot))
            return false;
    return true;
}

// Gives up the module's reference to each typeinfo, error types first, and clears the slots so
// that no stale reference stays behind.
void KvForeignValueModuleFinalize() {
    for (const ErrorRow &row : kErrorRows) {
        KvValueRelease(*row.slot);
        *row.slot = nullptr;
    }
    for (const ScalarRow &row : kRows) {
        KvValueRelease(*row.slot);
        *row.slot = nullptr;
    }
}

// These accessors return the slot's current value without retaining it, so the caller gets a
// borrowed reference, and null before initialization or after finalization.
KvTypeInfoRef KvForeignBoolTypeInfo(void) { return kKvBoolTypeInfo; }
KvTypeInfoRef KvForeignCBoolTypeInfo(void) { return kKvCBoolTypeInfo; }
KvTypeInfoRef KvForeignUInt8TypeInfo(void) { return kKvUInt8TypeInfo; }
KvTypeInfoRef KvForeignSInt8TypeInfo(void) { return kKvSInt8TypeInfo; }
KvTypeInfoRef KvForeignUInt16TypeInfo(void) { return kKvUInt16TypeInfo; }
KvTypeInfoRef KvForeignSInt16TypeInfo(void) { return kKvSInt16TypeInfo; }
KvTypeInfoRef KvForeignUInt32TypeInfo(void) { return kKvUInt32TypeInfo; }
KvTypeInfoRef KvForeignSInt32TypeInfo(void) { return kKvSInt32TypeInfo; }
KvTypeInfoRef KvForeignUInt64TypeInfo(void) { return kKvUInt64TypeInfo; }
KvTypeInfoRef KvForeignSInt64TypeInfo(void) { return kKvSInt64TypeInfo; }
KvTypeInfoRef KvForeignFloatTypeInfo(void) { return kKvFloatTypeInfo; }
KvTypeInfoRef KvForeignDoubleTypeInfo(void) { return kKvDoubleTypeInfo; }
KvTypeInfoRef KvForeignPointerTypeInfo(void) { return kKvPointerTypeInfo; }
KvTypeInfoRef KvForeignUIntSizeTypeInfo(void) { return kKvUIntSizeTypeInfo; }
KvTypeInfoRef KvForeignSIntSizeTypeInfo(void) { return kKvSIntSizeTypeInfo; }
KvTypeInfoRef KvForeignUIntPtrTypeInfo(void) { return kKvUIntPtrTypeInfo; }
KvTypeInfoRef KvForeignSIntPtrTypeInfo(void) { return kKvSIntPtrTypeInfo; }
KvTypeInfoRef KvForeignNaturalUIntTypeInfo(void) { return kKvNaturalUIntTypeInfo; }
KvTypeInfoRef KvForeignNaturalSIntTypeInfo(void) { return kKvNaturalSIntTypeInfo; }
KvTypeInfoRef KvForeignNaturalFloatTypeInfo(void) { return kKvNaturalFloatTypeInfo; }
KvTypeInfoRef KvForeignCCharTypeInfo(void) { return kKvCCharTypeInfo; }
KvTypeInfoRef KvForeignCUCharTypeInfo(void) { return kKvCUCharTypeInfo; }
KvTypeInfoRef KvForeignCSCharTypeInfo(void) { return kKvCSCharTypeInfo; }
KvTypeInfoRef KvForeignCUShortTypeInfo(void) { return kKvCUShortTypeInfo; }
KvTypeInfoRef KvForeignCSShortTypeInfo(void) { return kKvCSShortTypeInfo; }
KvTypeInfoRef KvForeignCUIntTypeInfo(void) { return kKvCUIntTypeInfo; }
KvTypeInfoRef KvForeignCSIntTypeInfo(void) { return kKvCSIntTypeInfo; }
// The size behind this type is settled when the module starts: 8 bytes if cLongSize is 8,
// otherwise 4.
KvTypeInfoRef KvForeignCULongTypeInfo(void) { return kKvCULongTypeInfo; }
KvTypeInfoRef KvForeignCSLongTypeInfo(void) { return kKvCSLongTypeInfo; }
KvTypeInfoRef KvForeignCULongLongTypeInfo(void) { return kKvCULongLongTypeInfo; }
KvTypeInfoRef KvForeignCSLongLongTypeInfo(void) { return kKvCSLongLongTypeInfo; }
KvTypeInfoRef KvForeignUIntTypeInfo(void) { return kKvUIntTypeInfo; }
KvTypeInfoRef KvForeignSIntTypeInfo(void) { return kKvSIntTypeInfo; }
