// Old-interface requests on the controls of the default stack's current
// card (field text, image redraws) and on the coordinates of a stack's
// window.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/object_text.h"
#include "engine/services/externals/external_xtable.h"
#include "engine/services/externals/external_xtable_text.h"
#include "engine/text/field.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Serves table requests that read or set a field's text, redraw an image, or map a rectangle
// between a stack's view and the screen. The install function at the end fills the slots with
// template instances, each bound to a constant Request that fixes control type, lookup and
// encoding. Those instances call shared workers, which search the default stack's current card
// afresh on every call. The rectangle requests start from a native window id instead and overwrite
// the caller's four integers in place. Success or failure goes out through r_retval, and only the
// field reads return text.
constexpr uint32_t kLayerBackground = 45;
constexpr uint32_t kLayerCard = 46;
constexpr uint32_t kOrdinalId = 27;
constexpr uint32_t kOrdinalName = 28;

enum Lookup { kByName, kById, kByIdOrChunk };

struct Request {
    uint32_t type;
    Lookup lookup;
    KvXtableEncoding encoding;
};

KvCard *CurrentCard(void) {
    // The handle may resolve to nothing, and the type is tested before the downcast, so callers
    // get either a real card or null.
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    KvObject *card = stack != nullptr ? stack->getCurrentCard() : nullptr;
    return card != nullptr && card->getType() == kKvObjectTypeCard ? static_cast<KvCard *>(card) : nullptr;
}

// "true" the card's controls, "false" the background's, anything else either.
uint32_t Layer(const void *part) {
    // The comparison is exact, so "TRUE" is neither word and gives 0, just as a null part does.
    const char *text = KvXtableText(part);
    if (text != nullptr && strcmp(text, "true") == 0)
        return kLayerCard;
    if (text != nullptr && strcmp(text, "false") == 0)
        return kLayerBackground;
    return 0;
}

// A control named by the text within the default stack's current card: a
// number is its position and any other text its name, or its id; the
// image requests by id also take an object chunk (an image elsewhere).
KvControl *Find(const void *name, const void *part, Request request) {
    KvCard *card = CurrentCard();
    KvAutoString text;
    // A null name fails to decode here, which is what lets the code further down read raw[0]
    // without a null test.
    if (card == nullptr || !KvXtableStringFromText(KvXtableText(name), request.encoding, text.OutRef()))
        return nullptr;
    uint32_t layer = Layer(part);
    int32_t number = 0;
    bool numeric = KvStringToInt32(text, number);
    // Under kByName, "3" asks for the third control of the type, while "0" and "-2" are numbers
    // too and find nothing; they are not retried as names. A control whose name is itself a number
    // is therefore not reachable by that name.
    if (request.lookup == kByName)
        return numeric ? (number > 0 ? card->getNthChild(uint32_t(number), request.type, layer) : nullptr)
                       : card->getChild(kOrdinalName, text, request.type, layer);
    const char *raw = KvXtableText(name);
    // Under kByIdOrChunk the first character decides: "1004" goes to the id lookup, "image 2 of
    // card 3" falls through to the chunk resolver.
    if (request.lookup == kById || (raw[0] >= '0' && raw[0] <= '9'))
        return card->getChild(kOrdinalId, text, request.type, layer);
    // The chunk is resolved in a context set up here with the card as its object, not in that of
    // the running handler.
    KvExecutionContext context;
    context.ownedDelimiters = 0;
    KvExecutionContextInit(context, card, nullptr, nullptr);
    KvObject *found = KvResolveChunkFromString(context, text);
    // A chunk can name an object of another type, so the type must match before the downcast.
    return found != nullptr && found->getType() == request.type ? static_cast<KvControl *>(found) : nullptr;
}

char *FieldText(const void *name, const void *part, Request request, int *r_retval) {
    KvControl *field = Find(name, part, request);
    KvAutoString text;
    // The cast to a field relies on Find having matched request.type, so only requests for fields
    // may come this way. The range 0 to INT32_MAX covers the whole text.
    if (field == nullptr || !static_cast<KvField *>(field)->exportAsPlainText(0, 0, INT32_MAX, text.OutRef()))
        return KvXtableFail(r_retval);
    return KvXtableAnswer(r_retval, KvXtableTextFromString(text, request.encoding));
}

char *SetFieldText(const void *name, const void *part, const void *value, Request request, int *r_retval) {
    KvControl *field = Find(name, part, request);
    KvAutoString text;
    // The steps run in order and stop at the first failure, so the field is not touched unless it
    // was found and the value decoded.
    bool done = field != nullptr && KvXtableStringFromText(KvXtableText(value), kKvXtableUtf8, text.OutRef()) &&
                static_cast<KvField *>(field)->setText(0, text, false);
    *r_retval = done ? 0 : 1;
    return nullptr;
}

char *RedrawImage(const void *name, const void *part, Request request, int *r_retval) {
    KvControl *image = Find(name, part, request);
    if (image == nullptr)
        return KvXtableFail(r_retval);
    image->redrawAll();
    *r_retval = 0;
    return nullptr;
}

// A table slot holds a bare function pointer with no room for extra data, so the request is a
// template argument and each constant yields its own function. The unnamed parameter keeps the
// signature the same as that of the setters.
template <const Request &request> char *GetField(const void *name, const void *part, const void *, int *r_retval) {
    return FieldText(name, part, request, r_retval);
}

template <const Request &request>
char *SetField(const void *name, const void *part, const void *value, int *r_retval) {
    return SetFieldText(name, part, value, request, r_retval);
}

template <const Request &request> char *Redraw(const void *name, const void *part, const void *, int *r_retval) {
    return RedrawImage(name, part, request, r_retval);
}

// These are bound by reference as template arguments, so they must stay objects with static
// storage. Only the image id requests use kByIdOrChunk; the field ones accept plain ids.
constexpr Request kFieldNative = {kKvObjectTypeField, kByName, kKvXtableNative};
constexpr Request kFieldIdNative = {kKvObjectTypeField, kById, kKvXtableNative};
constexpr Request kFieldUtf8 = {kKvObjectTypeField, kByName, kKvXtableUtf8};
constexpr Request kFieldIdUtf8 = {kKvObjectTypeField, kById, kKvXtableUtf8};
constexpr Request kImageNative = {kKvObjectTypeImage, kByName, kKvXtableNative};
constexpr Request kImageIdNative = {kKvObjectTypeImage, kByIdOrChunk, kKvXtableNative};
constexpr Request kImageUtf8 = {kKvObjectTypeImage, kByName, kKvXtableUtf8};
constexpr Request kImageIdUtf8 = {kKvObjectTypeImage, kByIdOrChunk, kKvXtableUtf8};

// --- window coordinates ------------------------------------------------------

KvStack *StackOfWindow(const void *window) {
    // The argument is the native id itself carried in a pointer, not the address of one. A
    // non-null result also proves g_screen is set, and both callers below use g_screen on that
    // basis.
    KvWindowId id = 0;
    if (g_screen == nullptr || g_dispatcher == nullptr ||
        !g_screen->createWindowForNativeId(reinterpret_cast<uintptr_t>(window), id))
        return nullptr;
    KvObject *stack = g_dispatcher->findStackByWindowId(id);
    return stack != nullptr && stack->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(stack) : nullptr;
}

// Comparing in 64 bits keeps an oversized value intact until it has been limited.
int64_t Clamp(int64_t value, int64_t low, int64_t high) { return std::clamp(value, low, high); }

// The smallest integer rectangle holding {x, y, width, height} mapped
// through the transform.
void Enclose(const KvViewTransform &transform, double x, double y, double width, double height, int64_t r_rect[4]) {
    // A negative scale swaps the two corners, so the edges are picked with min and max below.
    double x0 = transform.sx * x + transform.tx, x1 = transform.sx * (x + width) + transform.tx;
    double y0 = transform.sy * y + transform.ty, y1 = transform.sy * (y + height) + transform.ty;
    // Edges round outward: with scale 1.5 and no offset, x 1 and width 3 map to 1.5 to 6, giving x
    // 1 and width 5.
    double left = std::floor(std::min(x0, x1)), top = std::floor(std::min(y0, y1));
    r_rect[0] = int64_t(left);
    r_rect[1] = int64_t(top);
    r_rect[2] = int64_t(std::ceil(std::max(x0, x1)) - left);
    r_rect[3] = int64_t(std::ceil(std::max(y0, y1)) - top);
}

// Narrowing saturates instead of wrapping: an x of 40000 becomes 32767 and a width of -5 becomes
// 0.
KvRectangle Clamped(const int64_t rect[4]) {
    return {int16_t(Clamp(rect[0], INT16_MIN, INT16_MAX)), int16_t(Clamp(rect[1], INT16_MIN, INT16_MAX)),
            uint16_t(Clamp(rect[2], 0, UINT16_MAX)), uint16_t(Clamp(rect[3], 0, UINT16_MAX))};
}

void Write(const KvRectangle &rect, int32_t *r_rect) {
    r_rect[0] = rect.x;
    r_rect[1] = rect.y;
    r_rect[2] = rect.width;
    r_rect[3] = rect.height;
}

char *StackToScreen(const void *window, const void *x_rect, const void *, int *r_retval) {
    KvStack *stack = StackOfWindow(window);
    // The shared signature is const, but this rectangle is both input and output, so the caller
    // must pass writable storage for four 32-bit integers.
    auto *rect = static_cast<int32_t *>(const_cast<void *>(x_rect));
    if (stack == nullptr || rect == nullptr)
        return KvXtableFail(r_retval);
    int64_t mapped[4];
    // The view transform comes first and the screen mapping second; ScreenToStack undoes them in
    // the opposite order.
    Enclose(stack->getViewTransform(), rect[0], rect[1], rect[2], rect[3], mapped);
    Write(g_screen->logicalToScreenRect(Clamped(mapped)), rect);
    *r_retval = 0;
    return nullptr;
}

char *ScreenToStack(const void *window, const void *x_rect, const void *, int *r_retval) {
    KvStack *stack = StackOfWindow(window);
    auto *rect = static_cast<int32_t *>(const_cast<void *>(x_rect));
    if (stack == nullptr || rect == nullptr)
        return KvXtableFail(r_retval);
    // Narrowed to 16-bit fields first, because the screen mapping takes a KvRectangle.
    int64_t given[4] = {rect[0], rect[1], rect[2], rect[3]};
    KvRectangle logical = g_screen->screenToLogicalRect(Clamped(given));
    int64_t mapped[4];
    // Outward rounding means a round trip may grow the rectangle. With a view scale of 0.5 and a
    // one-to-one screen, x 1 width 1 goes out as x 0 width 1 and returns as x 0 width 2.
    Enclose(KvViewTransformInvert(stack->getViewTransform()), logical.x, logical.y, logical.width, logical.height,
            mapped);
    // Inverting a small scale can enlarge values past 32 bits, so they are limited before the
    // cast.
    rect[0] = int32_t(Clamp(mapped[0], INT32_MIN, INT32_MAX));
    rect[1] = int32_t(Clamp(mapped[1], INT32_MIN, INT32_MAX));
    rect[2] = int32_t(Clamp(mapped[2], 0, INT32_MAX));
    rect[3] = int32_t(Clamp(mapped[3], 0, INT32_MAX));
    *r_retval = 0;
    return nullptr;
}

} // namespace

void KvXtableInstallObjectCallbacks(KvXtableCallback *table) {
    // Adjacent slots share one function because the lookup by name also takes a number as a
    // position. Slots 32 to 40 repeat 8 to 16 in the same order with the UTF-8 requests. The table
    // must have at least 41 entries.
    table[8] = table[9] = GetField<kFieldNative>;
    table[10] = GetField<kFieldIdNative>;
    table[11] = table[12] = SetField<kFieldNative>;
    table[13] = SetField<kFieldIdNative>;
    table[14] = table[15] = Redraw<kImageNative>;
    table[16] = Redraw<kImageIdNative>;
    table[26] = StackToScreen;
    table[27] = ScreenToStack;
    table[32] = table[33] = GetField<kFieldUtf8>;
    table[34] = GetField<kFieldIdUtf8>;
    table[35] = table[36] = SetField<kFieldUtf8>;
    table[37] = SetField<kFieldIdUtf8>;
    table[38] = table[39] = Redraw<kImageUtf8>;
    table[40] = Redraw<kImageIdUtf8>;
}
