// Custom property value types of the interface (a colour that remembers
// its name, the backdrop, the stack file version), the tab-stop lists of
// paragraphs, and the colour, point and rectangle predicates. Parse
// operations raise their error through the context and answer false;
// nothing is stored then.
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/objects/model/property_types.h"
#include "foundation/kv_base.h"

class KvExecutionContext;

// Errors of these operations.
enum : uint16_t {
    kKvInterfaceErrorBadColor = 415,
    kKvInterfaceErrorBadTabStop = 453,
};

// A colour and the name it was given (none when given as numbers).
struct KvInterfaceNamedColor {
    KvStringRef name;
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};

// The record takes a new reference to the name.
void KvInterfaceNamedColorMake(const KvColor &color, KvStringRef name, KvInterfaceNamedColor &r_record);
// Moves the record into a colour slot and a name slot, releasing the old name.
void KvInterfaceNamedColorAssign(KvInterfaceNamedColor &x_record, KvColor &r_color, KvStringRef &x_name);
// No name, black.
void KvInterfaceNamedColorClear(KvInterfaceNamedColor &r_record);
void KvInterfaceNamedColorRelease(KvInterfaceNamedColor &x_record);
// Both named: the names without regard to case; neither: the channels.
bool KvInterfaceNamedColorEqual(const KvInterfaceNamedColor &a, const KvInterfaceNamedColor &b);
// Empty text gives an empty name; else "r,g,b", a palette index or a
// colour name (kept); 415 for anything else.
bool KvInterfaceNamedColorParse(KvExecutionContext &context, KvStringRef text, KvInterfaceNamedColor &r_record);
bool KvInterfaceNamedColorFormat(KvExecutionContext &context, const KvInterfaceNamedColor &record,
                                 KvStringRef &r_text);

enum KvInterfaceBackdropKind : uint32_t {
    kKvInterfaceBackdropNone = 0,
    kKvInterfaceBackdropColor = 1,
    kKvInterfaceBackdropPattern = 2,
};

struct KvInterfaceBackdrop {
    KvInterfaceBackdropKind kind;
    union {
        KvInterfaceNamedColor color;
        uint32_t pattern;
    };
};

// "none" or empty; a number (1 to 164 are the built-in patterns, stored
// from 137); else a named colour.
bool KvInterfaceBackdropParse(KvExecutionContext &context, KvStringRef text, KvInterfaceBackdrop &r_backdrop);
bool KvInterfaceBackdropFormat(KvExecutionContext &context, const KvInterfaceBackdrop &backdrop,
                               KvStringRef &r_text);
void KvInterfaceBackdropRelease(KvInterfaceBackdrop &x_backdrop);

// Tab stops from a list of values: each value is a width from the previous
// stop when relative is set or when it is below that stop, else the stop
// itself. A value or a stop above 65,535 fails with 453 (nothing given).
// The stops are a new[] array the caller deletes.
bool KvInterfaceConvertTabStops(KvExecutionContext &context, bool relative, const uint32_t *values,
                                uint32_t count, uint16_t *&r_stops);

// Whether the value converts to a colour, a point, a rectangle.
void KvInterfaceEvalIsColor(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvInterfaceEvalIsNotColor(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvInterfaceEvalIsPoint(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvInterfaceEvalIsNotPoint(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvInterfaceEvalIsRectangle(KvExecutionContext &context, KvValueRef value, bool &r_result);
void KvInterfaceEvalIsNotRectangle(KvExecutionContext &context, KvValueRef value, bool &r_result);

// "major.minor[.patch]" to major·1000 + minor·100 + patch·10, accepted from
// 2400 to 8100; 632 otherwise (also for numbers too large for 32 bits).
bool KvInterfaceStackFileVersionParse(KvExecutionContext &context, KvStringRef text, uint32_t &r_version);
// "major.minor.patch", or "major.minor" when the patch is 0.
bool KvInterfaceStackFileVersionFormat(KvExecutionContext &context, uint32_t version, KvStringRef &r_text);

// Storage: KvInterfaceNamedColor, KvInterfaceBackdrop, uint32_t version.
extern const KvPropertyCustomInfo kKvInterfaceNamedColorCustomInfo;
extern const KvPropertyCustomInfo kKvInterfaceBackdropCustomInfo;
extern const KvPropertyCustomInfo kKvInterfaceStackFileVersionCustomInfo;
