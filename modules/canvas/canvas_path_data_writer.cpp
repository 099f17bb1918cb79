// The path data writer: a path as M, L, C, Q and Z commands, consecutive
// segments of one kind sharing their letter, each number with six
// decimals, separated by a blank or by its own minus sign.
#include <cmath>
#include <cstdio>

#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "modules/canvas/canvas_internal.h"
#include "modules/canvas/kv_canvas_path.h"

namespace {

struct Writer {
    KvStringRef text;
    KvGPathCommand last = kKvGPathCommandEnd;
};

char LetterOf(KvGPathCommand command) {
    switch (command) {
    case kKvGPathCommandMoveTo:
        return 'M';
    case kKvGPathCommandLineTo:
        return 'L';
    case kKvGPathCommandCubicTo:
        return 'C';
    case kKvGPathCommandQuadraticTo:
        return 'Q';
    default:
        return 'Z';
    }
}

// The widest float with six decimals and a sign fits.
bool AppendNumber(KvStringRef text, float number, bool blank) {
    char buffer[64];
    int length = snprintf(buffer, sizeof buffer, blank ? " %f" : "%f", double(number));
    return length > 0 && size_t(length) < sizeof buffer && KvStringAppendNativeChars(text, buffer, uint32_t(length));
}

bool WriteSegment(void *context, KvGPathCommand command, const KvGPoint *points, uint32_t count) {
    Writer &w = *static_cast<Writer *>(context);
    if (command == kKvGPathCommandEnd)
        return true;
    bool lettered = command != w.last;
    if (lettered) {
        if (!KvStringAppendNativeChar(w.text, LetterOf(command)))
            return false;
        w.last = command;
    }
    for (uint32_t i = 0; i < count; i++) {
        bool x_blank = !(lettered && i == 0) && !std::signbit(points[i].x);
        if (!AppendNumber(w.text, points[i].x, x_blank) ||
            !AppendNumber(w.text, points[i].y, !std::signbit(points[i].y)))
            return false;
    }
    return true;
}

} // namespace

KV_API void KvCanvasPathGetInstructionsAsString(KvCanvasPathRef path, KvStringRef &r_instructions) {
    KvGPathRef geometry = KvCanvasPathGetGPath(path);
    if (KvGPathIsEmpty(geometry)) {
        r_instructions = KvRetain(kKvEmptyString);
        return;
    }
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return;
    Writer writer = {text};
    if (!KvGPathIterate(geometry, WriteSegment, &writer))
        return;
    KvStringCopyAndRelease(text.Take(), r_instructions);
}
