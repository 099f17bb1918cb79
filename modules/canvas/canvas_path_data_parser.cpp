// The path data parser (SVG path syntax) and the builder that turns its
// commands into a path value.
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "foundation/kv_error.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_path.h"

namespace {

// Reads SVG path data and reports each command with its numbers to a callback; one such callback,
// BuildInstruction, draws them into a graphics path. The letter table gives the parser both the
// command and how many numbers to read, and Scanner keeps the place in the text. Builder carries
// the points that later commands depend on, so instructions must reach it in text order. A syntax
// error is thrown with its position and stops the parse, and the partly built path is then
// released. A complete path goes through KvCanvasPathFreezeAndRelease to become a value.
struct CommandLetter {
    char letter;
    KvCanvasPathCommand command;
    uint32_t parameters;
};

// Case separates absolute from relative commands, except that Z and z both mean close.
const CommandLetter kLetters[] = {
    {'M', kKvCanvasPathCommandMoveTo, 2},
    {'m', kKvCanvasPathCommandMoveToRelative, 2},
    {'L', kKvCanvasPathCommandLineTo, 2},
    {'l', kKvCanvasPathCommandLineToRelative, 2},
    {'H', kKvCanvasPathCommandHorizontalLineTo, 1},
    {'h', kKvCanvasPathCommandHorizontalLineToRelative, 1},
    {'V', kKvCanvasPathCommandVerticalLineTo, 1},
    {'v', kKvCanvasPathCommandVerticalLineToRelative, 1},
    {'C', kKvCanvasPathCommandCubicTo, 6},
    {'c', kKvCanvasPathCommandCubicToRelative, 6},
    {'S', kKvCanvasPathCommandSmoothCubicTo, 4},
    {'s', kKvCanvasPathCommandSmoothCubicToRelative, 4},
    {'Q', kKvCanvasPathCommandQuadraticTo, 4},
    {'q', kKvCanvasPathCommandQuadraticToRelative, 4},
    {'T', kKvCanvasPathCommandSmoothQuadraticTo, 2},
    {'t', kKvCanvasPathCommandSmoothQuadraticToRelative, 2},
    {'A', kKvCanvasPathCommandArcTo, 7},
    {'a', kKvCanvasPathCommandArcToRelative, 7},
    {'Z', kKvCanvasPathCommandClose, 0},
    {'z', kKvCanvasPathCommandClose, 0},
};
// Sizes the parser's parameter array. A table row with a larger count would make the reading loop
// write past its end.
constexpr uint32_t kMaximumParameters = 7;

// Null means the character is no command letter, which the parser takes as a possible repeat of
// the previous command.
const CommandLetter *FindLetter(char c) {
    for (const CommandLetter &row : kLetters)
        if (row.letter == c)
            return &row;
    return nullptr;
}

uint32_t ParameterCount(KvCanvasPathCommand command) {
    for (const CommandLetter &row : kLetters)
        if (row.command == command)
            return row.parameters;
    return 0;
}

// Numbers are read as in the C locale, whatever the process's is.
locale_t NumberLocale() {
    // Created once, on the first call, and kept for the life of the process.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

// Borrows the vector's buffer, which must outlive the scanner and stay unchanged. Position and
// remaining always add up to the text length, because step moves both together.
class Scanner {
public:
    // The text ends at its first NUL; a NUL stays after it for strtod.
    explicit Scanner(std::vector<char> &text) : m_text(text.data()), m_remaining(uint32_t(strlen(text.data()))) {}

    bool atEnd() const { return m_remaining == 0; }
    // Has no end check of its own; at the end it reads the terminating NUL.
    char current() const { return m_text[m_position]; }
    uint32_t position() const { return m_position; }

    void step(uint32_t count) {
        if (count > m_remaining)
            count = m_remaining;
        m_position += count;
        m_remaining -= count;
    }

    void skipWhitespace() {
        while (m_remaining != 0 && IsWhitespace(current()))
            step(1);
    }

    // Any strtod form, its own leading whitespace included.
    bool readNumber(float &r_number) {
        const char *start = m_text + m_position;
        char *end = nullptr;
        // strtod never resets errno, so an old ERANGE would otherwise be taken for a failure of
        // this number.
        errno = 0;
        double number = strtod_l(start, &end, NumberLocale());
        // Nothing converted, or a value outside the range of double such as 1e999, fails without
        // moving the position. A number ends where strtod stops, so "10-5" reads as 10 and then
        // -5.
        if (end == start || errno == ERANGE)
            return false;
        step(uint32_t(end - start));
        r_number = float(number);
        return true;
    }

private:
    static bool IsWhitespace(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

    const char *m_text;
    uint32_t m_position = 0;
    uint32_t m_remaining;
};

// Always returns false, so callers can throw and leave in one statement. The position is counted
// from 0 inside and reported from 1. If the number object cannot be made, no parse error is
// thrown.
bool Fail(const char *reason, uint32_t position) {
    KvNumberRef where = nullptr;
    if (!KvNumberCreateWithUnsignedInteger(position + 1, where))
        return false;
    KvErrorCreateAndThrow(kKvCanvasSVGPathParseErrorTypeInfo, "reason", KvSTR(reason), "position", where, nullptr);
    KvValueRelease(where);
    return false;
}

} // namespace

// Commands are delivered as they are read, so when this returns false the callback may already
// have seen the earlier ones. Empty text succeeds without calling it.
KV_API bool KvCanvasPathParseInstructions(KvStringRef instructions, KvCanvasPathInstructionCallback callback,
                                          void *context) {
    KvStringRef native = nullptr;
    if (!KvStringNativeCopy(instructions, native))
        return false;
    uint32_t length = 0;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(native, length);
    std::vector<char> text;
    if (chars != nullptr)
        text.assign(chars, chars + length);
    // Scanner measures the text with strlen, so the vector needs this terminator.
    text.push_back('\0');
    // The characters have been copied, so the native string can be released before the null test
    // and needs no second release there.
    KvValueRelease(native);
    if (chars == nullptr)
        return KvErrorThrowOutOfMemory();

    Scanner scanner(text);
    bool first = true;
    KvCanvasPathCommand command = kKvCanvasPathCommandMoveTo;
    while (!scanner.atEnd()) {
        scanner.skipWhitespace();
        const CommandLetter *letter = scanner.atEnd() ? nullptr : FindLetter(scanner.current());
        if (letter != nullptr) {
            command = letter->command;
            scanner.step(1);
        }
        // Text of nothing but blanks also ends up here with no letter, and fails as lacking its
        // moveto.
        if (first) {
            if (letter == nullptr ||
                (command != kKvCanvasPathCommandMoveTo && command != kKvCanvasPathCommandMoveToRelative))
                return Fail("Path must begin with moveto command", scanner.position());
            first = false;
        } else if (letter == nullptr) {
            // Numbers without a letter repeat the last command, but a moveto continues as a
            // lineto: "M 1 2 3 4" moves to (1, 2) and draws to (3, 4). A close takes no numbers,
            // so it cannot repeat.
            if (command == kKvCanvasPathCommandMoveTo)
                command = kKvCanvasPathCommandLineTo;
            else if (command == kKvCanvasPathCommandMoveToRelative)
                command = kKvCanvasPathCommandLineToRelative;
            else if (command == kKvCanvasPathCommandClose)
                return Fail("Path command character expected", scanner.position());
        }
        uint32_t count = ParameterCount(command);
        float parameters[kMaximumParameters];
        for (uint32_t i = 0; i < count; i++) {
            uint32_t start = scanner.position();
            if (!scanner.readNumber(parameters[i]))
                return Fail("Expected number value", start);
            scanner.skipWhitespace();
            // One comma at most is taken after a number; in "1,,2" the second comma fails as the
            // next number.
            if (!scanner.atEnd() && scanner.current() == ',')
                scanner.step(1);
            scanner.skipWhitespace();
        }
        // A callback that returns false ends the parse, and no error is added here.
        if (!callback(context, command, parameters, count))
            return false;
        // A command without numbers skips no blanks in the loop above. In "M0 0Z " the last blank
        // would otherwise start another round and fail for want of a command letter.
        scanner.skipWhitespace();
    }
    return true;
}

namespace {

// The start point is where a close returns to. The last control point counts only while the
// previous command is a curve of the matching kind.
struct Builder {
    KvGPathRef path;
    KvGPoint start = {0, 0};
    KvGPoint current = {0, 0};
    KvGPoint last_control = {0, 0};
    KvCanvasPathCommand previous = kKvCanvasPathCommandMoveTo;
};

bool IsRelative(KvCanvasPathCommand command) {
    // Relies on relative commands having odd values in the enumeration; close is ruled out first,
    // whatever its value.
    return command != kKvCanvasPathCommandClose && (command & 1) != 0;
}

// Mirrors the last control point through the current point: with current (10, 10) and control (8,
// 6) it gives (12, 14). Without a matching curve before it, the current point itself serves as
// control.
KvGPoint Reflection(const Builder &builder, bool follows_curve) {
    if (!follows_curve)
        return builder.current;
    return {2 * builder.current.x - builder.last_control.x, 2 * builder.current.y - builder.last_control.y};
}

bool FollowsCubic(KvCanvasPathCommand command) {
    // A range test, so the cubic commands must stay together in the enumeration, with these two as
    // its ends.
    return command >= kKvCanvasPathCommandCubicTo && command <= kKvCanvasPathCommandSmoothCubicToRelative;
}

bool FollowsQuadratic(KvCanvasPathCommand command) {
    return command >= kKvCanvasPathCommandQuadraticTo && command <= kKvCanvasPathCommandSmoothQuadraticToRelative;
}

bool BuildInstruction(void *context, KvCanvasPathCommand command, const float *p, uint32_t) {
    Builder &b = *static_cast<Builder *>(context);
    // Relative coordinates are offset by the current point as it was when
    // the command started.
    KvGPoint origin = IsRelative(command) ? b.current : KvGPoint{0, 0};
    // Origin is a copy, so updating the current point does not shift later pairs. From (10, 10),
    // "c 1 2 3 4 5 6" gives controls (11, 12) and (13, 14) and the end (15, 16).
    auto at = [&](uint32_t i) { return KvGPoint{p[i] + origin.x, p[i + 1] + origin.y}; };
    switch (command) {
    case kKvCanvasPathCommandMoveTo:
    case kKvCanvasPathCommandMoveToRelative:
        b.start = b.current = at(0);
        KvGPathMoveTo(b.path, b.current);
        break;
    case kKvCanvasPathCommandLineTo:
    case kKvCanvasPathCommandLineToRelative:
        b.current = at(0);
        KvGPathLineTo(b.path, b.current);
        break;
    case kKvCanvasPathCommandHorizontalLineTo:
    case kKvCanvasPathCommandHorizontalLineToRelative:
        // Only x changes; the line keeps the current y.
        b.current.x = p[0] + origin.x;
        KvGPathLineTo(b.path, b.current);
        break;
    case kKvCanvasPathCommandVerticalLineTo:
    case kKvCanvasPathCommandVerticalLineToRelative:
        b.current.y = p[0] + origin.y;
        KvGPathLineTo(b.path, b.current);
        break;
    case kKvCanvasPathCommandCubicTo:
    case kKvCanvasPathCommandCubicToRelative:
        b.last_control = at(2);
        KvGPathCubicTo(b.path, at(0), b.last_control, at(4));
        b.current = at(4);
        break;
    case kKvCanvasPathCommandSmoothCubicTo:
    case kKvCanvasPathCommandSmoothCubicToRelative: {
        // Must come before last_control is overwritten, or the new control point would be mirrored
        // instead of the old one.
        KvGPoint first = Reflection(b, FollowsCubic(b.previous));
        b.last_control = at(0);
        KvGPathCubicTo(b.path, first, b.last_control, at(2));
        b.current = at(2);
        break;
    }
    case kKvCanvasPathCommandQuadraticTo:
    case kKvCanvasPathCommandQuadraticToRelative:
        b.last_control = at(0);
        KvGPathQuadraticTo(b.path, b.last_control, at(2));
        b.current = at(2);
        break;
    case kKvCanvasPathCommandSmoothQuadraticTo:
    case kKvCanvasPathCommandSmoothQuadraticToRelative:
        // The derived control is stored so that a following T can mirror it in turn. After "M0 0
        // Q5 5 10 0", "T20 0" uses (15, -5).
        b.last_control = Reflection(b, FollowsQuadratic(b.previous));
        KvGPathQuadraticTo(b.path, b.last_control, at(0));
        b.current = at(0);
        break;
    case kKvCanvasPathCommandArcTo:
    case kKvCanvasPathCommandArcToRelative:
        // Radii, rotation and flags are never offset.
        KvGPathEllipticArcToWithFlags(b.path, KvGSize{p[0], p[1]}, p[2], p[3] != 0, p[4] != 0, at(5));
        b.current = at(5);
        break;
    case kKvCanvasPathCommandClose:
        KvGPathCloseSubpath(b.path);
        // A relative command after the close is measured from the start of the sub-path.
        b.current = b.start;
        break;
    }
    // Set after every command, so a line or move between two curves turns the mirroring off.
    b.previous = command;
    // False on an invalid path makes the parser stop at this command.
    return KvGPathIsValid(b.path);
}

} // namespace

KV_API void KvCanvasPathMakeWithInstructionsAsString(KvStringRef instructions, KvCanvasPathRef &r_path) {
    Builder builder;
    if (!KvGPathCreateMutable(&builder.path))
        return;
    if (!KvCanvasPathParseInstructions(instructions, BuildInstruction, &builder)) {
        // A failed parse leaves the path owned here, so it is released; on success the freeze step
        // below does that instead.
        KvGPathRelease(builder.path);
        return;
    }
    KvCanvasPathFreezeAndRelease(builder.path, r_path);
}
