// Playing vector drawings: the container checked, then its opcodes run
// against the context, every argument read only after checking that it
// remains.
#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/kv_g_drawing_render.h"

namespace {

// Two streams read side by side: opcode bytes, and operands as four-byte floats, with
// operand_cursor counting floats. The pointers borrow the caller's bytes. Each cursor stays at or
// below its count, so count minus cursor cannot wrap. Once status is set, the loops stop.
struct Program {
    KvGDrawingStatus status = kKvGDrawingStatusNone;
    const uint8_t *opcodes = nullptr;
    uint32_t opcode_count = 0;
    uint32_t opcode_cursor = 0;
    const uint8_t *operands = nullptr;
    uint32_t operand_count = 0;
    uint32_t operand_cursor = 0;
    float width = 0;
    float height = 0;
};

enum class Segment { None, Cubic, Quadratic };

// The pen while a path runs. start is where a close returns to; control and last let a smooth
// curve continue the curve before it. paint is the caller's and may be null.
struct Target {
    KvGContextRef context;
    KvGPaintRef paint;
    KvGPoint start{0, 0};
    KvGPoint current{0, 0};
    KvGPoint control{0, 0};
    Segment last = Segment::None;
};

uint32_t ReadUInt32(const uint8_t *bytes) {
    // Built byte by byte, so the data is little-endian on any host and needs no alignment: 01 02
    // 00 00 gives 1 + 2 * 256 = 513.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

float ReadFloat(const uint8_t *bytes) {
    uint32_t word = ReadUInt32(bytes);
    float value;
    // Copies the bits instead of converting the number: 0x3F800000 becomes 1.0.
    memcpy(&value, &word, sizeof value);
    return value;
}

// Sizes in 64 bits: 4 x n may pass 2^32.
KvGDrawingStatus Parse(const uint8_t *bytes, uint32_t length, Program &r_program) {
    // A 16-byte header plus the four-byte opcode count is the smallest container, one with no
    // operands and no opcodes.
    if (bytes == nullptr || length < 20)
        return kKvGDrawingStatusBadContainer;
    uint64_t operand_count = ReadUInt32(bytes + 12);
    // The operands start at 16 and the opcode count follows them: with 3 operands it is at byte 28
    // and the opcodes start at 32.
    uint64_t opcodes_at = 16 + 4 * operand_count;
    // Must pass before the opcode count is read, since operand_count comes straight from the
    // input.
    if (opcodes_at + 4 > length)
        return kKvGDrawingStatusBadContainer;
    uint64_t opcode_count = ReadUInt32(bytes + opcodes_at);
    // The length must match exactly, so trailing bytes are refused as well as missing ones. This
    // runs before the magic check, so data of the wrong length reports a bad container whatever
    // its first bytes are.
    if (opcodes_at + 4 + opcode_count != length)
        return kKvGDrawingStatusBadContainer;
    if (memcmp(bytes, "OXD", 3) != 0)
        return kKvGDrawingStatusBadMagic;
    if (bytes[3] != 0)
        return kKvGDrawingStatusBadVersion;
    float width = ReadFloat(bytes + 4), height = ReadFloat(bytes + 8);
    // NaN is no size either.
    if (!(width >= 0))
        return kKvGDrawingStatusNegativeWidth;
    if (!(height >= 0))
        return kKvGDrawingStatusNegativeHeight;
    // Filled in only once every check has passed; after a failure the program keeps its empty
    // streams.
    r_program.operands = bytes + 16;
    r_program.operand_count = uint32_t(operand_count);
    r_program.opcodes = bytes + opcodes_at + 4;
    r_program.opcode_count = uint32_t(opcode_count);
    r_program.width = width;
    r_program.height = height;
    return kKvGDrawingStatusNone;
}

// Returns false so that a reader can record the status and leave in one statement.
bool Fail(Program &x_program, KvGDrawingStatus status) {
    x_program.status = status;
    return false;
}

bool ReadByte(Program &x_program, uint8_t &r_byte) {
    // Running out of opcodes is an error, not an end: both the main program and a path need an
    // explicit 0 opcode to finish cleanly.
    if (x_program.opcode_cursor >= x_program.opcode_count)
        return Fail(x_program, kKvGDrawingStatusOpcodesExhausted);
    r_byte = x_program.opcodes[x_program.opcode_cursor++];
    return true;
}

// A byte below 64 is the count. A byte with 0x40 set gives the next six
// bits of a longer count (its low six bits, most significant first) and
// another byte follows; the last byte's low six bits end it.
bool ReadCount(Program &x_program, uint64_t &r_count) {
    // Bytes 0x41 0x02 give 1 * 64 + 2 = 66. Growth stops once the count passes 2^40, so it stays
    // below 2^47: more than any 32-bit operand count, yet small enough that the multiplication
    // cannot overflow.
    uint64_t count = 0;
    uint8_t byte;
    do {
        if (!ReadByte(x_program, byte))
            return false;
        // More than the operands can hold: saturate, the float read fails.
        count = count > (uint64_t(1) << 40) ? count : count * 64 + (byte & 0x3F);
    } while ((byte & 0x40) != 0);
    r_count = count;
    return true;
}

bool ReadFloats(Program &x_program, uint64_t count, float *r_values) {
    // All or nothing: when too few floats remain, none is consumed and r_values is untouched.
    if (count > x_program.operand_count - x_program.operand_cursor)
        return Fail(x_program, kKvGDrawingStatusOperandsExhausted);
    const uint8_t *at = x_program.operands + size_t(x_program.operand_cursor) * 4;
    for (uint64_t i = 0; i < count; i++)
        r_values[i] = ReadFloat(at + i * 4);
    x_program.operand_cursor += uint32_t(count);
    return true;
}

// Checks the remaining floats before allocating, so the size is bounded by
// the input.
bool ReadFloatList(Program &x_program, uint64_t count, std::vector<float> &r_values) {
    if (count > x_program.operand_count - x_program.operand_cursor)
        return Fail(x_program, kKvGDrawingStatusOperandsExhausted);
    r_values.resize(size_t(count));
    return ReadFloats(x_program, count, r_values.data());
}

// A kind byte of 0 is the identity and uses no operands; 1 takes six floats in the order of the
// transform's fields.
bool ReadTransform(Program &x_program, KvGAffineTransform &r_transform) {
    uint8_t kind;
    if (!ReadByte(x_program, kind))
        return false;
    if (kind == 0) {
        r_transform = KvGAffineTransformMakeIdentity();
        return true;
    }
    if (kind != 1)
        return Fail(x_program, kKvGDrawingStatusBadTransformKind);
    float m[6];
    if (!ReadFloats(x_program, 6, m))
        return false;
    r_transform = KvGAffineTransform{m[0], m[1], m[2], m[3], m[4], m[5]};
    return true;
}

// A gradient record after its kind byte; false with the status set, or
// true with a paint made (null when it could not be).
bool ReadGradient(Program &x_program, uint8_t kind, KvGPaintRef &r_paint) {
    uint8_t spread;
    if (!ReadByte(x_program, spread))
        return false;
    if (spread > 2)
        return Fail(x_program, kKvGDrawingStatusBadGradientSpread);
    KvGAffineTransform transform;
    uint64_t count;
    if (!ReadTransform(x_program, transform) || !ReadCount(x_program, count))
        return false;
    // Each stop takes five floats, four for the colour and one for the offset. Dividing what
    // remains avoids multiplying an unchecked count: with 12 floats left, 2 stops fit and 3 do
    // not.
    if (count > (x_program.operand_count - x_program.operand_cursor) / 5)
        return Fail(x_program, kKvGDrawingStatusOperandsExhausted);
    std::vector<float> colors, offsets;
    float focal[3] = {0, 0, 0};
    // The order is the format's: all colours, then all offsets, then the three focal values for
    // kind 4. The short-circuit keeps the reads in that order and stops at the first failure.
    if (!ReadFloatList(x_program, count * 4, colors) || !ReadFloatList(x_program, count, offsets) ||
        (kind == 4 && !ReadFloats(x_program, 3, focal)))
        return false;
    r_paint = nullptr;
    KvGGradientStopsRef stops = nullptr;
    // Stops that cannot be made are not an error of the program: r_paint stays null, the operands
    // are already consumed, and the drawing goes on.
    if (!KvGGradientStopsCreateWithRGBAColors(offsets.data(), colors.data(), uint32_t(count), &stops))
        return true;
    int32_t mode = int32_t(spread);
    switch (kind) {
    // The gradients are made in unit space, here from (0, 0) to (1, 0), and the transform from the
    // record places them.
    case 2:
        KvGPaintCreateLinearGradient({0, 0}, {1, 0}, stops, mode, transform, &r_paint);
        break;
    case 3:
        KvGPaintCreateRadialGradient({0, 0}, 1, stops, mode, transform, &r_paint);
        break;
    // Kind 4, since ReadPaint passes only 2, 3 and 4.
    default:
        // The focal circle is where the ramp starts; the unit circle where it ends.
        KvGPaintCreateTwoPointConicalGradient({focal[0], focal[1]}, focal[2], {0, 0}, 1, stops, mode, transform,
                                              &r_paint);
        break;
    }
    KvGGradientStopsRelease(stops);
    return true;
}

// Sets the fill or the stroke paint from one record. It returns nothing: a failure is left in the
// program's status, which RunOpcode checks afterwards.
void ReadPaint(Program &x_program, Target &x_target, bool fill) {
    KvGContextRef context = x_target.context;
    uint8_t kind;
    if (!ReadByte(x_program, kind))
        return;
    switch (kind) {
    case 0:
        fill ? KvGContextSetFillNone(context) : KvGContextSetStrokeNone(context);
        return;
    case 1: {
        float c[4];
        if (!ReadFloats(x_program, 4, c))
            return;
        fill ? KvGContextSetFillRGBAColor(context, c[0], c[1], c[2], c[3])
             : KvGContextSetStrokeRGBAColor(context, c[0], c[1], c[2], c[3]);
        return;
    }
    case 2:
    case 3:
    case 4: {
        KvGPaintRef paint = nullptr;
        // A null paint without an error leaves the context's present paint in place.
        if (!ReadGradient(x_program, kind, paint) || paint == nullptr)
            return;
        fill ? KvGContextSetFillPaint(context, paint) : KvGContextSetStrokePaint(context, paint);
        // Drops the reference ReadGradient handed over; the caller's paint in case 5 is not
        // released, as it is only borrowed.
        KvGPaintRelease(paint);
        return;
    }
    case 5:
        // Without a paint from the caller, this kind counts as none.
        if (x_target.paint != nullptr)
            fill ? KvGContextSetFillPaint(context, x_target.paint) : KvGContextSetStrokePaint(context, x_target.paint);
        else
            fill ? KvGContextSetFillNone(context) : KvGContextSetStrokeNone(context);
        return;
    default:
        Fail(x_program, kKvGDrawingStatusBadPaintKind);
        return;
    }
}

// A style byte of 0 to max, else the status.
bool ReadStyle(Program &x_program, uint8_t max, KvGDrawingStatus status, int32_t &r_style) {
    uint8_t byte;
    if (!ReadByte(x_program, byte))
        return false;
    if (byte > max)
        return Fail(x_program, status);
    r_style = byte;
    return true;
}

bool ReadPoints(Program &x_program, std::vector<KvGPoint> &r_points) {
    uint64_t count;
    if (!ReadCount(x_program, count))
        return false;
    // The count is of floats, not points: 6 gives three points, and 5 is refused before any
    // operand is read.
    if (count % 2 != 0)
        return Fail(x_program, kKvGDrawingStatusOddPointList);
    std::vector<float> floats;
    if (!ReadFloatList(x_program, count, floats))
        return false;
    r_points.resize(floats.size() / 2);
    for (size_t i = 0; i < r_points.size(); i++)
        r_points[i] = KvGPoint{floats[2 * i], floats[2 * i + 1]};
    return true;
}

// First control point of a smooth curve: the last one mirrored through the current point. With
// current (10, 10) and control (8, 6) it is (12, 14). After a segment of another kind it is the
// current point itself.
KvGPoint Reflected(const Target &target, Segment kind) {
    if (target.last != kind)
        return target.current;
    return KvGPoint{2 * target.current.x - target.control.x, 2 * target.current.y - target.control.y};
}

// One path opcode; false when the path ends (normally or not).
bool RunPathOpcode(Program &x_program, Target &x_target, uint8_t opcode) {
    KvGContextRef context = x_target.context;
    float f[6];
    switch (opcode) {
    case 0:
        KvGContextFillAndStroke(context);
        return false;
    // Move and line share their reading, but only a move sets the start of the subpath.
    case 1:
    case 2:
        if (!ReadFloats(x_program, 2, f))
            return false;
        x_target.current = {f[0], f[1]};
        if (opcode == 1) {
            KvGContextMoveTo(context, x_target.current);
            x_target.start = x_target.current;
        } else {
            KvGContextLineTo(context, x_target.current);
        }
        x_target.last = Segment::None;
        return true;
    // Horizontal and vertical lines carry one coordinate and keep the other: from (5, 7), opcode 3
    // with 20 goes to (20, 7).
    case 3:
    case 4:
        if (!ReadFloats(x_program, 1, f))
            return false;
        x_target.current = opcode == 3 ? KvGPoint{f[0], x_target.current.y} : KvGPoint{x_target.current.x, f[0]};
        KvGContextLineTo(context, x_target.current);
        x_target.last = Segment::None;
        return true;
    case 5:
    case 6: {
        bool smooth = opcode == 6;
        if (!ReadFloats(x_program, smooth ? 4 : 6, f))
            return false;
        // The smooth form leaves out the first control point, so the second control point and the
        // end are at f[0] to f[3] instead of f[2] to f[5].
        const float *rest = smooth ? f : f + 2;
        // Must come before control and current are overwritten, because Reflected reads their old
        // values.
        KvGPoint first = smooth ? Reflected(x_target, Segment::Cubic) : KvGPoint{f[0], f[1]};
        x_target.control = {rest[0], rest[1]};
        x_target.current = {rest[2], rest[3]};
        KvGContextCubicTo(context, first, x_target.control, x_target.current);
        x_target.last = Segment::Cubic;
        return true;
    }
    case 7:
    case 8: {
        bool smooth = opcode == 8;
        if (!ReadFloats(x_program, smooth ? 2 : 4, f))
            return false;
        // The mirrored point is stored as the new control, so a run of smooth quadratics goes on
        // mirroring from one to the next. current must change after this, not before.
        x_target.control = smooth ? Reflected(x_target, Segment::Quadratic) : KvGPoint{f[0], f[1]};
        x_target.current = smooth ? KvGPoint{f[0], f[1]} : KvGPoint{f[2], f[3]};
        KvGContextQuadraticTo(context, x_target.control, x_target.current);
        x_target.last = Segment::Quadratic;
        return true;
    }
    // The four arc opcodes differ only in two flags: 9 sets neither, 10 the first, 11 the second
    // and 12 both.
    case 9:
    case 10:
    case 11:
    case 12:
        if (!ReadFloats(x_program, 5, f))
            return false;
        x_target.current = {f[3], f[4]};
        KvGContextArcTo(context, {f[0], f[1]}, f[2], opcode == 10 || opcode == 12, opcode >= 11, x_target.current);
        x_target.last = Segment::None;
        return true;
    case 13:
        KvGContextCloseSubpath(context);
        // The pen returns to the subpath's start, so a following horizontal or vertical line takes
        // its kept coordinate from there.
        x_target.current = x_target.start;
        return true;
    default:
        return Fail(x_program, kKvGDrawingStatusBadPathOpcode);
    }
}

// Runs path opcodes until opcode 0 paints the path or an error stops it. They have their own
// numbering: 1 is a move here but a transform in the main program.
void RunPath(Program &x_program, Target &x_target) {
    KvGContextBeginPath(x_target.context);
    // Each path starts afresh at the origin, so no pen position or control point carries over from
    // the path before.
    x_target.start = x_target.current = {0, 0};
    x_target.last = Segment::None;
    uint8_t opcode;
    while (ReadByte(x_program, opcode) && RunPathOpcode(x_program, x_target, opcode)) {
    }
    // A path stopped by an error is not drawn and not kept.
    if (x_program.status != kKvGDrawingStatusNone)
        KvGContextDiscardPath(x_target.context);
}

void RunShape(Program &x_program, Target &x_target, uint8_t opcode) {
    KvGContextRef context = x_target.context;
    // Floats taken by opcodes 13 to 17, indexed from 13: opcode 15, a circle, finds 3 at index 2.
    // The largest entry, 6, sets the size of f.
    static const uint8_t kFloats[] = {4, 6, 3, 4, 4};
    float f[6];
    std::vector<KvGPoint> points;
    if (opcode <= 17) {
        if (!ReadFloats(x_program, kFloats[opcode - 13], f))
            return;
    } else if (!ReadPoints(x_program, points)) {
        return;
    }
    switch (opcode) {
    case 13:
        KvGContextAddRectangle(context, {f[0], f[1], f[2], f[3]});
        break;
    case 14:
        KvGContextAddRoundedRectangle(context, {f[0], f[1], f[2], f[3]}, {f[4], f[5]});
        break;
    // A circle is an ellipse with its one radius used on both axes.
    case 15:
        KvGContextAddEllipse(context, {f[0], f[1]}, {f[2], f[2]}, 0);
        break;
    case 16:
        KvGContextAddEllipse(context, {f[0], f[1]}, {f[2], f[3]}, 0);
        break;
    case 17:
        KvGContextAddLine(context, {f[0], f[1]}, {f[2], f[3]});
        break;
    case 18:
        KvGContextAddPolyline(context, points.data(), uint32_t(points.size()));
        break;
    // Opcode 19, since RunOpcode sends only 13 to 19 here.
    default:
        KvGContextAddPolygon(context, points.data(), uint32_t(points.size()));
        break;
    }
    // A shape is painted at once, with the fill and stroke set by the opcodes before it.
    KvGContextFillAndStroke(context);
}

// One main opcode; false at the end of the program.
bool RunOpcode(Program &x_program, Target &x_target, uint8_t opcode) {
    KvGContextRef context = x_target.context;
    float f;
    int32_t style;
    switch (opcode) {
    case 0:
        return false;
    case 1: {
        KvGAffineTransform transform;
        if (ReadTransform(x_program, transform))
            KvGContextSetTransform(context, transform);
        break;
    }
    case 2:
    case 5:
        ReadPaint(x_program, x_target, opcode == 2);
        break;
    // These opcodes each take a single float and differ only in the setter that gets it.
    case 3:
    case 6:
    case 7:
    case 11:
    case 12:
        if (!ReadFloats(x_program, 1, &f))
            break;
        opcode == 3    ? KvGContextSetFillOpacity(context, f)
        : opcode == 6  ? KvGContextSetStrokeOpacity(context, f)
        : opcode == 7  ? KvGContextSetStrokeWidth(context, f)
        : opcode == 11 ? KvGContextSetStrokeDashOffset(context, f)
                       : KvGContextSetStrokeMiterLimit(context, f);
        break;
    case 4:
        if (ReadStyle(x_program, 1, kKvGDrawingStatusBadFillRule, style))
            KvGContextSetFillRule(context, style);
        break;
    case 8:
        if (ReadStyle(x_program, 2, kKvGDrawingStatusBadJoinStyle, style))
            KvGContextSetStrokeJoinStyle(context, style);
        break;
    case 9:
        if (ReadStyle(x_program, 2, kKvGDrawingStatusBadCapStyle, style))
            KvGContextSetStrokeCapStyle(context, style);
        break;
    case 10: {
        uint64_t count;
        std::vector<float> lengths;
        if (ReadCount(x_program, count) && ReadFloatList(x_program, count, lengths))
            KvGContextSetStrokeDashArray(context, lengths.data(), uint32_t(lengths.size()));
        break;
    }
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
        RunShape(x_program, x_target, opcode);
        break;
    case 20:
        RunPath(x_program, x_target);
        break;
    default:
        Fail(x_program, kKvGDrawingStatusBadOpcode);
        break;
    }
    // The one place where failures inside ReadPaint, RunShape and RunPath, which return nothing,
    // stop the main loop.
    return x_program.status == kKvGDrawingStatusNone;
}

} // namespace

KvGDrawingStatus KvGDrawingRenderWithStatus(KvGContextRef context, const uint8_t *bytes, uint32_t length,
                                            KvGRectangle source, KvGRectangle destination, KvGPaintRef paint) {
    Program program;
    program.status = Parse(bytes, length, program);
    // A drawing of zero width or height is valid but has nothing to show, so it returns without an
    // error and without touching the context.
    if (program.status == kKvGDrawingStatusNone && (program.width == 0 || program.height == 0))
        return program.status;
    // A zero source size gives an infinity or, for 0 / 0, a NaN; the check below catches both.
    float sx = destination.width / source.width, sy = destination.height / source.height;
    // A source of no size would need an infinite scale.
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(source.x) || !std::isfinite(source.y) ||
        !std::isfinite(destination.x) || !std::isfinite(destination.y))
        return program.status;
    KvGContextSave(context);
    // Together these map source onto destination. With source (10, 10, 20, 20) and destination (0,
    // 0, 40, 40) the scale is 2, and point (15, 10) lands on (10, 0).
    KvGContextTranslateCTM(context, destination.x, destination.y);
    KvGContextScaleCTM(context, sx, sy);
    KvGContextTranslateCTM(context, -source.x, -source.y);
    KvGContextSetShouldAntialias(context, true);
    // A second save around the program's own state changes. Both saves need their restore, so the
    // loop below leaves by break, not by return.
    KvGContextSave(context);
    Target target{context, paint};
    // After a failed Parse the loop does not run at all and its status is returned. After an error
    // midway, what was already drawn stays.
    while (program.status == kKvGDrawingStatusNone) {
        uint8_t opcode;
        if (!ReadByte(program, opcode) || !RunOpcode(program, target, opcode))
            break;
    }
    KvGContextRestore(context);
    KvGContextRestore(context);
    return program.status;
}

// The same rendering for callers that have no use for the status.
void KvGDrawingRender(KvGContextRef context, const uint8_t *bytes, uint32_t length, KvGRectangle source,
                      KvGRectangle destination, KvGPaintRef paint) {
    KvGDrawingRenderWithStatus(context, bytes, length, source, destination, paint);
}
