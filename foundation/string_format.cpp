// KvStringFormat: the format is cut at each "%@"; each piece before one goes
// to the C library's formatted output with the current arguments, which are
// then skipped by type, and "%@" appends the text of a foundation value.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"
#include "foundation/string_internal.h"

namespace {

// The argument list as an object, so that helpers can advance it in place.
struct Arguments {
    va_list list;
};

// The type each variadic argument is read with after C's default promotions. Char and short
// lengths are therefore read as Int and a float as Double, and both "%s" and "%p" are read as
// Pointer.
enum class Argument : uint8_t { Int, Long, LongLong, IntMax, PtrDiff, Size, WideChar, Double, LongDouble, Pointer };

// Int64, Int32 and PointerSized stand for the prefixes "I64", "I32" and "I", which ReadLength
// accepts only when told that the platform is Windows.
enum class Length : uint8_t { None, Char, Short, Long, LongLong, IntMax, PtrDiff, Size, LongDouble, Int64, Int32, PointerSized };

// A piece of the format that the C library expands.
struct Piece {
    // start and end delimit a half-open stretch of the caller's format. Nothing is copied, so the
    // format must outlive the piece.
    const char *start;
    const char *end;
    bool hasDirective = false;
    bool translatesPrefixes = false; // holds a Windows size prefix
    // In the order the C library takes them, stars included: "%*.*d" fills three entries.
    Argument arguments[64];
    uint32_t argumentCount = 0;
    bool overflow = false;
};

// What scanning one stretch of the format found.
struct Scan {
    Piece piece;
    bool atValue = false;     // stopped at a "%@" directive
    bool valueHasRange = false; // "%*@": a KvIndexRange pointer comes first
    bool failed = false;
    const char *next = nullptr; // where the following stretch begins
};

// A 65th argument sets overflow instead of being dropped silently. ScanStretch turns that into a
// failure, because SkipArguments would otherwise stop short and the next value would be read from
// the wrong place.
void Count(Piece &piece, Argument argument) {
    if (piece.argumentCount == sizeof(piece.arguments) / sizeof(piece.arguments[0])) {
        piece.overflow = true;
        return;
    }
    piece.arguments[piece.argumentCount++] = argument;
}

// Chooses how wide an integer conversion reads. Char, Short, Int32 and no prefix all end in the
// default, as each of them arrives as an int, and "L" before an integer is read like "ll".
Argument IntegerArgument(Length length) {
    switch (length) {
    case Length::Long:
        return Argument::Long;
    case Length::LongLong:
    case Length::LongDouble:
    case Length::Int64:
        return Argument::LongLong;
    case Length::IntMax:
        return Argument::IntMax;
    case Length::PtrDiff:
        return Argument::PtrDiff;
    case Length::Size:
    case Length::PointerSized:
        return Argument::Size;
    default:
        return Argument::Int;
    }
}

// Advances p past a size prefix, or leaves it alone when there is none. The longer spellings are
// tested first, so that "ll" is not taken as "l" followed by a conversion "l". Outside Windows an
// "I" stays unread, and ScanStretch then rejects it as an unknown conversion.
Length ReadLength(const char *&p, bool windows) {
    switch (*p) {
    case 'h':
        if (p[1] == 'h') {
            p += 2;
            return Length::Char;
        }
        p++;
        return Length::Short;
    case 'l':
        if (p[1] == 'l') {
            p += 2;
            return Length::LongLong;
        }
        p++;
        return Length::Long;
    case 'j':
        p++;
        return Length::IntMax;
    case 't':
        p++;
        return Length::PtrDiff;
    case 'z':
        p++;
        return Length::Size;
    case 'L':
        p++;
        return Length::LongDouble;
    case 'I':
        if (!windows)
            return Length::None;
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            return Length::Int64;
        }
        if (p[1] == '3' && p[2] == '2') {
            p += 3;
            return Length::Int32;
        }
        p++;
        return Length::PointerSized;
    default:
        return Length::None;
    }
}

void SkipDigits(const char *&p) {
    while (*p >= '0' && *p <= '9')
        p++;
}

// Scans from p to the next "%@" directive or the end of the format.
Scan ScanStretch(const char *p, bool windows) {
    // For "a%d b%@c" the first scan yields the piece "a%d b" with one Int and atValue set, and
    // next points at "c". The second scan yields "c" with no directive and reaches the end.
    Scan scan;
    scan.piece.start = p;
    while (*p != 0) {
        if (*p != '%') {
            p++;
            continue;
        }
        // The position of the "%" is kept so that a piece can end before a whole "%@" directive.
        // Flags and a numeric width written inside it, as in "%-5@", are left out of the piece and
        // have no effect.
        const char *directive = p++;
        while (*p == ' ' || *p == '#' || *p == '+' || *p == '-' || *p == '0')
            p++;
        bool star_width = false;
        if (*p == '*') {
            star_width = true;
            p++;
        } else {
            SkipDigits(p);
        }
        bool star_precision = false;
        if (*p == '.') {
            p++;
            if (*p == '*') {
                star_precision = true;
                p++;
            } else {
                SkipDigits(p);
            }
        }
        Length length = ReadLength(p, windows);
        char conversion = *p;
        if (conversion == '@') {
            // A "*" precision has no meaning for a value and takes no argument.
            scan.failed = star_precision;
            scan.atValue = true;
            scan.valueHasRange = star_width;
            scan.piece.end = directive;
            scan.next = p + 1;
            return scan;
        }
        // The format ended inside a directive, as in "50%". Stopping here keeps p from stepping
        // over the terminator.
        if (conversion == 0) {
            scan.failed = true;
            break;
        }
        p++;
        if (length == Length::Int64 || length == Length::Int32 || length == Length::PointerSized)
            scan.piece.translatesPrefixes = true;
        // Set for "%%" too, although it takes no argument: the piece must pass through the C
        // library to have the pair reduced to one sign.
        scan.piece.hasDirective = true;
        // Width, then precision, then the value is the order in which the C library consumes them,
        // so "%*.*f" counts Int, Int, Double.
        if (star_width)
            Count(scan.piece, Argument::Int);
        if (star_precision)
            Count(scan.piece, Argument::Int);
        switch (conversion) {
        case '%':
            break;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            Count(scan.piece, IntegerArgument(length));
            break;
        case 'c':
            Count(scan.piece, length == Length::Long ? Argument::WideChar : Argument::Int);
            break;
        case 'a':
        case 'A':
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
            // An "l" changes nothing here, since "%lf" is also passed as a double; only "L"
            // selects the wider type.
            Count(scan.piece, length == Length::LongDouble ? Argument::LongDouble : Argument::Double);
            break;
        case 'p':
        case 's':
            Count(scan.piece, Argument::Pointer);
            break;
        default:
            // Only conversions whose argument type is known get through, since the list could not
            // be advanced past others. "%n" ends here as well and so never reaches the C library.
            scan.failed = true;
            break;
        }
        if (scan.failed)
            break;
    }
    scan.failed = scan.failed || scan.piece.overflow;
    scan.piece.end = p;
    scan.next = p;
    return scan;
}

// Moves the shared list past what a piece consumed. AppendPiece works on copies and leaves the
// list at the piece's first argument, so without this step the next value would be read from
// there. Each type must match the one the conversion implies, as va_arg advances by it.
void SkipArguments(const Piece &piece, Arguments &args) {
    for (uint32_t i = 0; i < piece.argumentCount; i++) {
        switch (piece.arguments[i]) {
        case Argument::Int:
            (void)va_arg(args.list, int);
            break;
        case Argument::Long:
            (void)va_arg(args.list, long);
            break;
        case Argument::LongLong:
            (void)va_arg(args.list, long long);
            break;
        case Argument::IntMax:
            (void)va_arg(args.list, intmax_t);
            break;
        case Argument::PtrDiff:
            (void)va_arg(args.list, ptrdiff_t);
            break;
        case Argument::Size:
            (void)va_arg(args.list, size_t);
            break;
        case Argument::WideChar:
            (void)va_arg(args.list, wint_t);
            break;
        case Argument::Double:
            (void)va_arg(args.list, double);
            break;
        case Argument::LongDouble:
            (void)va_arg(args.list, long double);
            break;
        case Argument::Pointer:
            (void)va_arg(args.list, void *);
            break;
        }
    }
}

// The piece as a NUL-terminated C format, with the Windows size prefixes
// spelt the way the C library here knows them.
bool CopyPieceFormat(const Piece &piece, char *&r_format) {
    size_t length = size_t(piece.end - piece.start);
    char *format;
    // Rewriting never lengthens the text: "I64" becomes the shorter "ll", "I32" vanishes and "I"
    // becomes "z". The piece's own length plus the terminator is therefore enough.
    if (!kv_string::AllocateBlock(length + 2, format))
        return false;
    char *out = format;
    const char *p = piece.start;
    while (p < piece.end) {
        char c = *p++;
        *out++ = c;
        // Only what directly follows a directive's "%" is rewritten. The pair "%%" is copied as a
        // unit further down, so the "I64" in "%%I64" remains plain text.
        if (c != '%' || !piece.translatesPrefixes)
            continue;
        // Flags, width and precision come before the size prefix and are copied unchanged, which
        // makes "%08I64x" come out as "%08llx" and "%Iu" as "%zu".
        while (p < piece.end && strchr(" #+-0123456789.*", *p) != nullptr)
            *out++ = *p++;
        if (p == piece.end)
            break;
        if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
            *out++ = 'l';
            *out++ = 'l';
            p += 3;
        } else if (p[0] == 'I' && p[1] == '3' && p[2] == '2') {
            p += 3;
        } else if (p[0] == 'I') {
            *out++ = 'z';
            p++;
        } else if (p[0] == '%') {
            *out++ = *p++;
        }
    }
    *out = 0;
    // The block now belongs to the caller; AppendPiece frees it.
    r_format = format;
    return true;
}

// Expands a piece with the current arguments and appends its bytes.
bool AppendPiece(KvStringRef result, const Piece &piece, Arguments &args) {
    // A stretch without directives holds no "%", so its bytes can be appended straight from the
    // caller's format.
    if (!piece.hasDirective)
        return KvStringAppendNativeChars(result, piece.start, uint32_t(piece.end - piece.start));
    char *format;
    if (!CopyPieceFormat(piece, format))
        return false;
    char small[256];
    va_list measure;
    // A list handed to vsnprintf cannot be used again afterwards. Each pass gets its own copy,
    // which keeps args.list in place for a second pass and for SkipArguments.
    va_copy(measure, args.list);
    int length = vsnprintf(small, sizeof(small), format, measure);
    va_end(measure);
    bool ok = length >= 0;
    // The reported length excludes the terminator: 255 bytes still fit the buffer, while 256 need
    // a second pass into a block of 257. A negative length means the expansion failed and makes
    // the result false.
    if (ok && size_t(length) < sizeof(small)) {
        ok = KvStringAppendNativeChars(result, small, uint32_t(length));
    } else if (ok) {
        char *expanded;
        ok = kv_string::AllocateBlock(size_t(length) + 1, expanded);
        if (ok) {
            va_list expand;
            va_copy(expand, args.list);
            vsnprintf(expanded, size_t(length) + 1, format, expand);
            va_end(expand);
            ok = KvStringAppendNativeChars(result, expanded, uint32_t(length));
            kv_string::FreeBlock(expanded);
        }
    }
    // Released only now because the second pass reads the format again.
    kv_string::FreeBlock(format);
    return ok;
}

// Finds the text of a value and appends it, whole or cut to the range. A null value gives "(null)"
// and a string gives its own text, both borrowed. Any other value gives a description that this
// function owns and must release.
bool AppendValue(KvStringRef result, const KvIndexRange *range, KvValueRef value) {
    KvStringRef text;
    bool owned = false;
    if (value == nullptr) {
        text = KvSTR("(null)");
        if (text == nullptr)
            return false;
    } else if (KvValueGetTypeCode(value) == kKvValueTypeCodeString) {
        text = static_cast<KvStringRef>(value);
    } else {
        if (!KvValueCopyDescription(value, text))
            return false;
        owned = true;
    }
    // The range selects from the text found above, so it applies to a description or to "(null)"
    // just as it does to a string.
    bool ok = range != nullptr ? KvStringAppendSubstring(result, text, *range) : KvStringAppend(result, text);
    if (owned)
        KvValueRelease(text);
    return ok;
}

// Handles one stretch per pass: text and C directives first, then the value that ended the
// stretch. After a failure result may already hold earlier stretches, so the caller has to discard
// it.
bool FormatInto(KvStringRef result, const char *format, Arguments &args) {
    // The installed platform record decides whether the Windows prefixes are understood, not the
    // system this code is built for.
    bool windows = strcmp(KvPlatformRecordGet().platform, "Win32") == 0;
    const char *p = format;
    while (*p != 0) {
        Scan scan = ScanStretch(p, windows);
        if (scan.failed)
            return false;
        // The piece is empty when a stretch starts with a value, as with both stretches of "%@%@".
        if (scan.piece.end != scan.piece.start) {
            if (!AppendPiece(result, scan.piece, args))
                return false;
            // Has to come before the reads below, which expect the list to stand at the value's
            // own arguments.
            SkipArguments(scan.piece, args);
        }
        if (scan.atValue) {
            // Stays null for a plain "%@", which appends the whole text; a null pointer passed for
            // "%*@" has the same effect.
            const KvIndexRange *range = nullptr;
            if (scan.valueHasRange)
                range = va_arg(args.list, const KvIndexRange *);
            KvValueRef value = va_arg(args.list, KvValueRef);
            if (!AppendValue(result, range, value))
                return false;
        }
        p = scan.next;
    }
    return true;
}

} // namespace

// Builds the text in a temporary mutable string. If formatting fails, that string is released with
// whatever it holds, and r_string is not written.
bool KvStringFormatV(KvStringRef &r_string, const char *format, va_list args) {
    KvStringRef result;
    if (!KvStringCreateMutable(63, result))
        return false;
    Arguments own;
    // Formatting advances this copy, so the caller's list is not consumed and the caller still
    // ends it.
    va_copy(own.list, args);
    bool ok = FormatInto(result, format, own);
    va_end(own.list);
    if (!ok) {
        KvValueRelease(result);
        return false;
    }
    return KvStringCopyAndRelease(result, r_string);
}

bool KvStringFormat(KvStringRef &r_string, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = KvStringFormatV(r_string, format, args);
    va_end(args);
    return ok;
}

// Formats into a separate string before touching the target. A format that fails leaves the target
// as it was, and the target may itself be one of the "%@" arguments, since it is read before it
// grows.
bool KvStringAppendFormatV(KvStringRef string, const char *format, va_list args) {
    KvStringRef formatted;
    if (!KvStringFormatV(formatted, format, args))
        return false;
    bool ok = KvStringAppend(string, formatted);
    KvValueRelease(formatted);
    return ok;
}

bool KvStringAppendFormat(KvStringRef string, const char *format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = KvStringAppendFormatV(string, format, args);
    va_end(args);
    return ok;
}
