/*
 * Records drawing calls as a tree of marks instead of drawing them. Each call appends a mark to
 * the innermost open group, with the clip of that moment and pointers to the current stroke and
 * fill states. Marks share those states, so a state that a mark points to is never changed again:
 * the next setter copies it first. Marks, states and copied arrays live in an arena that is freed
 * as a whole, while the strings, images, paths and patterns they refer to are counted references
 * that the destructor gives back beforehand.
 */
#include "engine/services/printing/recording_context.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/core/geometry.h"
#include "engine/objects/stacks/bitmap_effects.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "engine/drawing/engine_path.h"
#include "engine/drawing/pattern.h"
#include "engine/drawing/theme_items.h"
#include "graphics/kv_g_image.h"

namespace {

// These two inks, at full opacity, let an unforced begin do without a layer of its own.
constexpr KvInk kInkSrcCopy = 3;
constexpr KvInk kInkBlendSrcOver = 29;
constexpr size_t kArenaGranule = 4096;

bool IsEmpty(const KvRectangle &rect) {
    return rect.width == 0 || rect.height == 0;
}

bool SameColor(const KvColor &a, const KvColor &b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

} // namespace

// Requests are rounded to 8 bytes, so marks holding pointers and doubles
// stay aligned.
struct KvRecordingContext::ArenaBlock {
    // The header sits at the start of its own malloc block. next is the first free byte after it
    // and left the number of bytes from there to the block's end, so the two must move together.
    ArenaBlock *previous;
    uint8_t *next;
    size_t left;
};

// The stack of open groups. Nodes are heap objects deleted as groups end, while the group marks
// they point to stay in the arena as part of the recording.
struct KvRecordingContext::GroupNode {
    GroupNode *below;
    // Begins that made no layer; end() pays these back before it closes the group.
    int32_t nesting;
    KvGroupMark *group;
    // What the layer's children draw under, given back when it ends.
    KvInk ink;
    uint8_t opacity;
};

KvRecordingContext::KvRecordingContext(const KvRectangle &area)
    : m_ink(kInkSrcCopy), m_opacity(255), m_clip(area), m_stroke(nullptr), m_fill(nullptr), m_background(nullptr),
      m_fills(nullptr), m_strokeReferenced(false), m_fillReferenced(false), m_backgroundReferenced(false),
      m_groups(nullptr), m_root(nullptr), m_clips(nullptr), m_clipCapacity(0), m_clipCount(0), m_arena(nullptr),
      m_locked(nullptr), m_lockedClip{0, 0, 0, 0}, m_replayTarget(nullptr), m_replayClip{0, 0, 0, 0},
      m_replayStroke(nullptr), m_replayFill(nullptr) {
    // Makes the root group, for which m_groups, m_arena, m_clip, m_ink and m_opacity must already
    // be set. If it cannot be allocated, m_groups stays null and newMark refuses every mark.
    beginGroup(true, nullptr, area);
}

// The arena goes last: the marks and the fill states hold the pointers to be released, and both
// are stored in it.
KvRecordingContext::~KvRecordingContext() {
    while (m_groups != nullptr) {
        GroupNode *node = m_groups;
        m_groups = node->below;
        delete node;
    }
    if (m_root != nullptr)
        releaseMarks(m_root);
    // The list holds every fill and background state made, not just the current ones, and each has
    // its own reference to its pattern.
    for (KvFillState *fill = m_fills; fill != nullptr; fill = fill->replaced)
        KvPatternRelease(fill->pattern);
    if (m_locked != nullptr)
        KvGContextRelease(m_locked);
    free(m_clips);
    while (m_arena != nullptr) {
        ArenaBlock *block = m_arena;
        m_arena = block->previous;
        free(block);
    }
}

// Arena marks get no destructor call, so references are given back here by kind, walking down into
// nested groups. A new kind of mark that retains something needs a case here, or its reference is
// never released.
void KvRecordingContext::releaseMarks(KvGroupMark *group) {
    for (KvMark *mark = group->first; mark != nullptr; mark = mark->next) {
        switch (mark->kind) {
        case kKvMarkGroup:
            releaseMarks(static_cast<KvGroupMark *>(mark));
            break;
        case kKvMarkText:
            KvValueRelease(static_cast<KvTextMark *>(mark)->text);
            break;
        case kKvMarkImage:
            KvGImageRelease(static_cast<KvImageMark *>(mark)->image.image);
            break;
        case kKvMarkLink:
            KvValueRelease(static_cast<KvLinkMark *>(mark)->target);
            break;
        case kKvMarkPath:
            static_cast<KvPathMark *>(mark)->path->release();
            break;
        default:
            break;
        }
    }
}

// Sizes are rounded up to a multiple of 8: 13 becomes 16. A request too large for the newest block
// starts another and the rest of the old one stays unused. Nothing can be freed singly; on failure
// the answer is null and the arena is unchanged.
void *KvRecordingContext::allocate(size_t size) {
    size = (size + 7) & ~size_t(7);
    if (m_arena == nullptr || m_arena->left < size) {
        size_t header = (sizeof(ArenaBlock) + 7) & ~size_t(7);
        // Whole granules, header included. With a header of 24 bytes, a request for 40 makes a
        // block of 4096 with 4072 left, and one for 5000 makes a block of 8192.
        size_t total = (header + size + kArenaGranule - 1) / kArenaGranule * kArenaGranule;
        ArenaBlock *block = static_cast<ArenaBlock *>(malloc(total));
        if (block == nullptr)
            return nullptr;
        block->previous = m_arena;
        block->next = reinterpret_cast<uint8_t *>(block) + header;
        block->left = total - header;
        m_arena = block;
    }
    void *bytes = m_arena->next;
    m_arena->next += size;
    m_arena->left -= size;
    return bytes;
}

// Copy on write. A state no mark points to is changed in place; after that a copy becomes current.
// Set width 2, draw a line, set width 5: the line keeps its state with 2, and the 5 goes into a
// new one.
KvStrokeState *KvRecordingContext::writableStroke() {
    if (m_stroke != nullptr && !m_strokeReferenced)
        return m_stroke;
    KvStrokeState *state = static_cast<KvStrokeState *>(allocate(sizeof(KvStrokeState)));
    if (state == nullptr)
        return nullptr;
    if (m_stroke != nullptr)
        *state = *m_stroke;
    else
        // Miter limit 0: none set, the target keeps its own.
        *state = {0, 0, kKvCapStyleButt, kKvJoinStyleBevel, nullptr, 0, 0, 0.0};
    m_stroke = state;
    m_strokeReferenced = false;
    return state;
}

// Works as writableStroke does, with the pattern reference and the release list added.
KvFillState *KvRecordingContext::writableFill() {
    if (m_fill != nullptr && !m_fillReferenced)
        return m_fill;
    KvFillState *state = static_cast<KvFillState *>(allocate(sizeof(KvFillState)));
    if (state == nullptr)
        return nullptr;
    if (m_fill != nullptr)
        *state = *m_fill;
    else
        *state = {kKvFillStyleSolid, getBlack(), nullptr, 0, 0, nullptr, nullptr};
    // The copy shares its pattern with the state it came from, so it takes a reference of its own;
    // the destructor releases once per state.
    KvPatternRetain(state->pattern);
    // Set after the copy above, which brought along the old state's link; keeping that one would
    // drop states from the list.
    state->replaced = m_fills;
    m_fills = state;
    m_fill = state;
    m_fillReferenced = false;
    return state;
}

// Uses the same release list as the fills, so the destructor needs no separate walk. It differs
// from a new fill in starting white.
KvFillState *KvRecordingContext::writableBackground() {
    if (m_background != nullptr && !m_backgroundReferenced)
        return m_background;
    KvFillState *state = static_cast<KvFillState *>(allocate(sizeof(KvFillState)));
    if (state == nullptr)
        return nullptr;
    if (m_background != nullptr)
        *state = *m_background;
    else
        *state = {kKvFillStyleSolid, getWhite(), nullptr, 0, 0, nullptr, nullptr};
    KvPatternRetain(state->pattern);
    state->replaced = m_fills;
    m_fills = state;
    m_background = state;
    m_backgroundReferenced = false;
    return state;
}

// Makes and links a mark. States and memory are obtained first and the mark is linked last, so a
// null answer leaves the tree as it was. A stroked mark takes the fill state too, because the
// drawing colour is kept there.
template <typename T>
T *KvRecordingContext::newMark(KvMarkKind kind, bool stroked, bool filled) {
    if (m_groups == nullptr)
        return nullptr;
    if ((stroked && m_stroke == nullptr && writableStroke() == nullptr) ||
        ((stroked || filled) && m_fill == nullptr && writableFill() == nullptr))
        return nullptr;
    void *bytes = allocate(sizeof(T));
    if (bytes == nullptr)
        return nullptr;
    T *mark = new (bytes) T();
    mark->kind = kind;
    mark->clip = m_clip;
    if (stroked) {
        mark->stroke = m_stroke;
        // Freezes the state: the next setter that changes it must copy.
        m_strokeReferenced = true;
    }
    if (stroked || filled) {
        mark->fill = m_fill;
        m_fillReferenced = true;
    }
    // Appending keeps the marks in the order they were drawn, which decides what covers what.
    KvGroupMark *group = m_groups->group;
    mark->previous = group->last;
    if (group->last != nullptr)
        group->last->next = mark;
    else
        group->first = mark;
    group->last = mark;
    return mark;
}

// --- groups and clips --------------------------------------------------------

void KvRecordingContext::beginGroup(bool force, const KvBitmapEffects *effects, const KvRectangle &effectRect) {
    // A begin that needs no layer only counts itself in the open group. Ink or opacity that would
    // affect the result, or effects on the open group, call for a real one.
    if (!force && m_opacity == 255 && (m_ink == kInkSrcCopy || m_ink == kInkBlendSrcOver) && m_groups != nullptr &&
        m_groups->group->effects == nullptr) {
        m_groups->nesting += 1;
        return;
    }
    GroupNode *node = new (std::nothrow) GroupNode();
    KvGroupMark *group = nullptr;
    if (node != nullptr) {
        // The root is built by hand, since newMark needs an open group to link into.
        if (m_groups == nullptr) {
            void *bytes = allocate(sizeof(KvGroupMark));
            group = bytes != nullptr ? new (bytes) KvGroupMark() : nullptr;
            if (group != nullptr) {
                group->kind = kKvMarkGroup;
                group->clip = m_clip;
                m_root = group;
            }
        } else {
            group = newMark<KvGroupMark>(kKvMarkGroup, false, false);
        }
    }
    // A group that could not be made is counted as a nested begin, so the caller's matching end()
    // does not close the outer group. Later marks then go into that outer group.
    if (group == nullptr) {
        delete node;
        if (m_groups != nullptr)
            m_groups->nesting += 1;
        return;
    }
    // The current ink and opacity move to the group as a whole, and its children start from plain
    // copy at 255. Left in force inside, an opacity of 128 would be applied twice, once per child
    // and once to the layer.
    group->opacity = m_opacity;
    group->ink = m_ink;
    group->effects = effects;
    group->effectRect = effectRect;
    *node = {m_groups, 0, group, m_ink, m_opacity};
    m_groups = node;
    m_ink = kInkSrcCopy;
    m_opacity = 255;
}

void KvRecordingContext::begin(bool force) {
    beginGroup(force, nullptr, m_clip);
}

// False means nothing would be visible and no group was begun, so the caller must not call end()
// for it.
bool KvRecordingContext::beginWithEffects(const KvBitmapEffects *effects, const KvRectangle &rect) {
    KvRectangle grown = KvRectangleIntersect(effects != nullptr ? effects->growRect(rect) : rect, m_clip);
    if (IsEmpty(grown))
        return false;
    // Begun before the clip changes: the group mark keeps the outer clip and its children get the
    // grown one. end() does not put the clip back, so callers need save() and restore() around the
    // pair.
    beginGroup(true, effects, rect);
    m_clip = grown;
    return true;
}

// Undoes one begin: a counted one if there is any, else the innermost group, whose node gives back
// the ink and opacity from before it.
void KvRecordingContext::end() {
    if (m_groups == nullptr)
        return;
    if (m_groups->nesting > 0) {
        m_groups->nesting -= 1;
        return;
    }
    // The root group lasts as long as the card.
    if (m_groups->below == nullptr)
        return;
    GroupNode *node = m_groups;
    m_groups = node->below;
    m_ink = node->ink;
    m_opacity = node->opacity;
    delete node;
}

void KvRecordingContext::save() {
    // Room is added one entry at a time and kept after restore(), so saving again to the same
    // depth needs no new memory. The result of realloc goes to a separate variable because the old
    // block stays valid when it fails.
    if (m_clipCount == m_clipCapacity) {
        KvRectangle *grown =
            static_cast<KvRectangle *>(realloc(m_clips, sizeof(KvRectangle) * (size_t(m_clipCapacity) + 1)));
        if (grown == nullptr)
            return;
        m_clips = grown;
        m_clipCapacity += 1;
    }
    m_clips[m_clipCount++] = m_clip;
}

void KvRecordingContext::restore() {
    // An extra restore() without a save() is ignored.
    if (m_clipCount > 0)
        m_clip = m_clips[--m_clipCount];
}

void KvRecordingContext::clipToRect(const KvRectangle &rect) {
    // Clips can only shrink this way; restore() or clearClip() widens them again.
    m_clip = KvRectangleIntersect(m_clip, rect);
}

void KvRecordingContext::clearClip() {
    // Goes back to the clip the open group was recorded with, which may be smaller than the
    // context's whole area.
    if (m_groups != nullptr)
        m_clip = m_groups->group->clip;
}

// --- state -------------------------------------------------------------------

// A colour replaces a gradient as the paint, as it does on the screen.
void KvRecordingContext::setForeground(const KvColor &color) {
    // Returning early for an unchanged colour is what lets marks share states: a hundred lines in
    // one colour need one fill state, not a hundred.
    if (m_fill != nullptr && SameColor(m_fill->color, color) && m_fill->gradient == nullptr)
        return;
    if (KvFillState *fill = writableFill()) {
        fill->color = color;
        fill->gradient = nullptr;
    }
}

void KvRecordingContext::setBackground(const KvColor &color) {
    if (m_background != nullptr && SameColor(m_background->color, color))
        return;
    if (KvFillState *background = writableBackground())
        background->color = color;
}

// Has no test for equal values, so each call after a mark makes a new stroke state. The lengths
// are copied into the arena, as the caller's array may go. An empty list or a failed copy leaves a
// null pointer with a count of 0, so the two agree.
void KvRecordingContext::setDashes(uint16_t phase, const uint8_t *lengths, uint16_t count) {
    KvStrokeState *stroke = writableStroke();
    if (stroke == nullptr)
        return;
    uint8_t *copy = count > 0 ? static_cast<uint8_t *>(allocate(count)) : nullptr;
    if (copy != nullptr)
        memcpy(copy, lengths, count);
    stroke->dashes = copy;
    stroke->dashCount = copy != nullptr ? count : 0;
    stroke->dashOffset = phase;
}

void KvRecordingContext::setFillStyle(uint16_t style, KvPattern *pattern, int16_t x, int16_t y) {
    // A tiled style without a tile has nothing to draw with, so it becomes solid before the
    // comparison with the current state.
    if (style == kKvFillStyleTiled && pattern == nullptr)
        style = kKvFillStyleSolid;
    if (m_fill != nullptr && m_fill->style == int16_t(style) && m_fill->pattern == pattern && m_fill->patternX == x &&
        m_fill->patternY == y)
        return;
    KvFillState *fill = writableFill();
    if (fill == nullptr)
        return;
    // Retained before the release: when only the origin changes, say from (0, 0) to (8, 0), both
    // are the same pattern, and releasing first could destroy it.
    KvPatternRetain(pattern);
    KvPatternRelease(fill->pattern);
    fill->style = int16_t(style);
    fill->pattern = pattern;
    fill->patternX = x;
    fill->patternY = y;
}

void KvRecordingContext::getFillStyle(uint16_t &r_style, KvPattern *&r_pattern, int16_t &r_x, int16_t &r_y) {
    // Answers the defaults without making a state. The pattern is handed out without a reference
    // for the caller.
    if (m_fill == nullptr) {
        r_style = kKvFillStyleSolid;
        r_pattern = nullptr;
        r_x = r_y = 0;
        return;
    }
    r_style = uint16_t(m_fill->style);
    r_pattern = m_fill->pattern;
    r_x = m_fill->patternX;
    r_y = m_fill->patternY;
}

void KvRecordingContext::setLineAttributes(uint16_t width, uint16_t style, uint16_t cap, uint16_t join) {
    // Both sides of the comparison are narrowed alike, so large values still match: a width of
    // 40000 is held as -25536 and getLineAttributes turns it back into 40000.
    if (m_stroke != nullptr && m_stroke->width == int16_t(width) && m_stroke->style == int16_t(style) &&
        m_stroke->cap == int16_t(cap) && m_stroke->join == int16_t(join))
        return;
    if (KvStrokeState *stroke = writableStroke()) {
        stroke->width = int16_t(width);
        stroke->style = int16_t(style);
        stroke->cap = int16_t(cap);
        stroke->join = int16_t(join);
    }
}

void KvRecordingContext::getLineAttributes(uint16_t &r_width, uint16_t &r_style, uint16_t &r_cap,
                                           uint16_t &r_join) {
    // Must give the same values a new state starts with in writableStroke, or reading before the
    // first change would differ from reading after it.
    if (m_stroke == nullptr) {
        r_width = 0;
        r_style = 0;
        r_cap = kKvCapStyleButt;
        r_join = kKvJoinStyleBevel;
        return;
    }
    r_width = uint16_t(m_stroke->width);
    r_style = uint16_t(m_stroke->style);
    r_cap = uint16_t(m_stroke->cap);
    r_join = uint16_t(m_stroke->join);
}

void KvRecordingContext::setMiterLimit(double limit) {
    if (m_stroke != nullptr && m_stroke->miterLimit == limit)
        return;
    if (KvStrokeState *stroke = writableStroke())
        stroke->miterLimit = limit;
}

double KvRecordingContext::getMiterLimit() {
    return m_stroke != nullptr ? m_stroke->miterLimit : 0;
}

// Compared and kept by address, neither copied nor retained, so the gradient must last as long as
// the recording. Null goes back to the plain colour.
void KvRecordingContext::setGradient(const KvGradientFill *gradient) {
    if (m_fill != nullptr && m_fill->gradient == gradient)
        return;
    if (KvFillState *fill = writableFill())
        fill->gradient = gradient;
}

// --- marks -------------------------------------------------------------------

void KvRecordingContext::drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2) {
    if (KvLineMark *mark = newMark<KvLineMark>(kKvMarkLine, true, false)) {
        mark->x1 = x1;
        mark->y1 = y1;
        mark->x2 = x2;
        mark->y2 = y2;
    }
}

void KvRecordingContext::drawLines(const KvPoint *points, uint16_t count, bool closed) {
    // The points are copied before the mark is made, so a mark is never linked without its points.
    // If the mark then fails, the copy just stays in the arena until the end.
    KvPoint *copy = count > 0 ? static_cast<KvPoint *>(allocate(sizeof(KvPoint) * count)) : nullptr;
    if (copy == nullptr)
        return;
    memcpy(copy, points, sizeof(KvPoint) * count);
    if (KvPointsMark *mark = newMark<KvPointsMark>(kKvMarkPoints, true, false)) {
        mark->points = copy;
        mark->count = count;
        mark->closed = closed;
    }
}

void KvRecordingContext::drawSegments(const KvSegment *segments, uint16_t count) {
    // Each segment becomes a mark of its own; they all share one stroke state and clip.
    for (uint16_t i = 0; i < count; i++)
        drawLine(segments[i].x1, segments[i].y1, segments[i].x2, segments[i].y2);
}

void KvRecordingContext::drawText(float x, int16_t y, KvStringRef text, KvFont *font, bool opaque, int split,
                                  int direction) {
    if (text != nullptr)
        drawTextSubstring(x, y, text, {0, KvStringGetLength(text)}, font, opaque, split, direction);
}

void KvRecordingContext::drawTextSubstring(float x, int16_t y, KvStringRef text, KvIndexRange range, KvFont *font,
                                           bool opaque, int split, int direction) {
    if (text == nullptr || range.length == 0 || KvStringGetLength(text) == 0)
        return;
    // The background must exist before the mark is made, because newMark sees to the stroke and
    // fill states only.
    if (opaque && m_background == nullptr && writableBackground() == nullptr)
        return;
    KvTextMark *mark = newMark<KvTextMark>(kKvMarkText, false, true);
    if (mark == nullptr)
        return;
    // Transparent text does not freeze the background state, so that can still be changed in
    // place.
    if (opaque) {
        mark->background = m_background;
        m_backgroundReferenced = true;
    }
    // The font is stored without a reference and must outlive the recording; the string is
    // retained.
    mark->font = font;
    mark->x = x;
    mark->y = y;
    mark->text = static_cast<KvStringRef>(KvValueRetain(text));
    mark->range = range;
    mark->split = split;
    mark->direction = direction;
}

// Takes exactly one role: outlined with stroke and fill states, or filled with the fill state
// alone.
void KvRecordingContext::recordRectangle(const KvRectangle &rect, bool stroked, bool inside) {
    if (KvRectangleMark *mark = newMark<KvRectangleMark>(kKvMarkRectangle, stroked, !stroked)) {
        mark->rect = rect;
        mark->inset = insetFor(inside);
    }
}

void KvRecordingContext::drawRect(const KvRectangle &rect, bool inside) {
    recordRectangle(rect, true, inside);
}

void KvRecordingContext::fillRect(const KvRectangle &rect, bool inside) {
    recordRectangle(rect, false, inside);
}

void KvRecordingContext::fillRects(const KvRectangle *rects, uint16_t count) {
    for (uint16_t i = 0; i < count; i++)
        recordRectangle(rects[i], false, false);
}

// Records the same kind of mark as drawLines, told apart by having no stroke state, and marked
// closed.
void KvRecordingContext::fillPolygon(const KvPoint *points, uint16_t count) {
    KvPoint *copy = count > 0 ? static_cast<KvPoint *>(allocate(sizeof(KvPoint) * count)) : nullptr;
    if (copy == nullptr)
        return;
    memcpy(copy, points, sizeof(KvPoint) * count);
    if (KvPointsMark *mark = newMark<KvPointsMark>(kKvMarkPoints, false, true)) {
        mark->points = copy;
        mark->count = count;
        mark->closed = true;
    }
}

void KvRecordingContext::drawRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) {
    if (KvRoundRectangleMark *mark = newMark<KvRoundRectangleMark>(kKvMarkRoundRectangle, true, false)) {
        mark->rect = rect;
        mark->radius = cornerSize;
        mark->inset = insetFor(inside);
    }
}

void KvRecordingContext::fillRoundRect(const KvRectangle &rect, uint16_t cornerSize, bool inside) {
    if (KvRoundRectangleMark *mark = newMark<KvRoundRectangleMark>(kKvMarkRoundRectangle, false, true)) {
        mark->rect = rect;
        mark->radius = cornerSize;
        mark->inset = insetFor(inside);
    }
}

// The segment flag is false for a plain outlined arc and true for sectors and filled arcs.
void KvRecordingContext::recordArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool segment,
                                   bool stroked, bool inside) {
    if (KvArcMark *mark = newMark<KvArcMark>(kKvMarkArc, stroked, !stroked)) {
        mark->rect = rect;
        mark->start = start;
        mark->angle = angle;
        mark->segment = segment;
        mark->inset = insetFor(inside);
    }
}

void KvRecordingContext::drawArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    recordArc(rect, start, angle, false, true, inside);
}

void KvRecordingContext::drawSector(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    recordArc(rect, start, angle, true, true, inside);
}

void KvRecordingContext::fillArc(const KvRectangle &rect, uint16_t start, uint16_t angle, bool inside) {
    recordArc(rect, start, angle, true, false, inside);
}

void KvRecordingContext::drawPath(const KvPath *path) {
    if (path == nullptr)
        return;
    // The retain needs a non-const path; the reference belongs to the mark and releaseMarks gives
    // it back.
    if (KvPathMark *mark = newMark<KvPathMark>(kKvMarkPath, true, false))
        mark->path = const_cast<KvPath *>(path)->retain();
}

void KvRecordingContext::fillPath(const KvPath *path, bool evenOdd) {
    if (path == nullptr)
        return;
    if (KvPathMark *mark = newMark<KvPathMark>(kKvMarkPath, false, true)) {
        mark->path = const_cast<KvPath *>(path)->retain();
        mark->evenOdd = evenOdd;
    }
}

// With copy set the bytes move into the arena. Without it the mark points at the caller's bytes,
// which must then last as long as the recording.
void KvRecordingContext::drawRawData(const uint8_t *bytes, uint32_t length, bool copy, const KvRectangle &source,
                                     const KvRectangle &destination) {
    const uint8_t *data = bytes;
    if (copy) {
        uint8_t *owned = static_cast<uint8_t *>(allocate(length));
        if (owned == nullptr)
            return;
        memcpy(owned, bytes, length);
        data = owned;
    }
    if (KvPictureMark *mark = newMark<KvPictureMark>(kKvMarkPicture, false, false)) {
        mark->data = data;
        mark->length = length;
        mark->source = source;
        mark->destination = destination;
    }
}

void KvRecordingContext::drawImage(const KvImageDescriptor &image, int16_t sx, int16_t sy, uint16_t sw, uint16_t sh,
                                   int16_t dx, int16_t dy) {
    if (image.image == nullptr)
        return;
    // A see-through image, or ink or opacity other than the defaults, is put in a group of its
    // own: the group takes the ink and opacity and the image is recorded plainly inside it.
    bool layered = !KvGImageIsOpaque(image.image) || m_ink != kInkSrcCopy || m_opacity != 255;
    KvRectangle oldClip = m_clip;
    // Clipped first, so a layer around the image is only the image's size.
    if ((image.flags & kKvImageDescriptorHasTransform) == 0)
        m_clip = KvRectangleIntersect(KvRectangle{dx, dy, sw, sh}, m_clip);
    // For an untransformed image the clip is already cut to its area: 50 by 40 at (10, 10) under a
    // clip of {0, 0, 40, 100} gives a layer of {10, 10, 30, 40}. A transformed image may reach
    // outside its untransformed rectangle, so it keeps the full clip.
    if (layered)
        beginGroup(true, nullptr, m_clip);
    if (KvImageMark *mark = newMark<KvImageMark>(kKvMarkImage, false, false)) {
        mark->image = image;
        // The descriptor is copied by value, and the image is the one thing in it that gets a
        // reference.
        KvGImageRetain(image.image);
        mark->sx = sx;
        mark->sy = sy;
        mark->sw = sw;
        mark->sh = sh;
        mark->dx = dx;
        mark->dy = dy;
    }
    // Runs even if the image mark failed, to match the begin above.
    if (layered)
        end();
    m_clip = oldClip;
}

void KvRecordingContext::drawLink(KvStringRef link, const KvRectangle &region) {
    if (link == nullptr)
        return;
    if (KvLinkMark *mark = newMark<KvLinkMark>(kKvMarkLink, false, false)) {
        mark->target = static_cast<KvStringRef>(KvValueRetain(link));
        mark->area = region;
    }
}

// In a group of its own, which every device bands: the band draws the part
// through the painter, as the screen does.
bool KvRecordingContext::drawTheme(int32_t part, const void *record) {
    const KvThemeItemRenderer *renderer = KvThemeItemRendererInstalled();
    if (renderer == nullptr || record == nullptr)
        return false;
    // The renderer alone knows the record's size, so record must point at that many bytes.
    // Pointers inside it are copied as they are.
    uint32_t size = renderer->recordSize();
    auto *copy = static_cast<uint8_t *>(allocate(size));
    if (copy == nullptr)
        return false;
    std::memcpy(copy, record, size);
    begin(true);
    KvThemeMark *mark = newMark<KvThemeMark>(kKvMarkTheme, false, false);
    if (mark != nullptr) {
        mark->part = part;
        mark->record = copy;
    }
    // Ended whether or not the mark was made, so the groups stay balanced; the return value tells
    // the caller which it was.
    end();
    return mark != nullptr;
}

KvGContextRef KvRecordingContext::lockGContext() {
    // Kept because the clip may change while the context is out, and the picture must land where
    // it was started.
    m_lockedClip = m_clip;
    KvGContextRef context = nullptr;
    // An empty clip or a failed creation falls back to one pixel, so the caller usually still gets
    // something to draw on.
    if (IsEmpty(m_clip) || !KvGContextCreate(m_clip.width, m_clip.height, true, &context))
        KvGContextCreate(1, 1, true, &context);
    // Lets the caller draw in card coordinates: with the clip at (100, 50), the point (120, 60)
    // lands on (20, 10) of the bitmap.
    if (context != nullptr)
        KvGContextTranslateCTM(context, -float(m_clip.x), -float(m_clip.y));
    // One context can be out at a time; locking again discards what was drawn in the earlier one.
    if (m_locked != nullptr)
        KvGContextRelease(m_locked);
    m_locked = context;
    return context;
}

void KvRecordingContext::unlockGContext(KvGContextRef context) {
    // Accepts just the context lockGContext last gave out, so a second unlock of the same one
    // records nothing.
    if (context == nullptr || context != m_locked)
        return;
    m_locked = nullptr;
    m_clip = m_lockedClip;
    KvGImageRef image = nullptr;
    if (!IsEmpty(m_clip) && KvGContextCopyImage(context, &image)) {
        KvImageDescriptor descriptor{};
        descriptor.image = image;
        descriptor.xScale = descriptor.yScale = 1;
        // Recorded as an ordinary image at the clip's origin, so drawImage adds a layer when the
        // bitmap is not opaque.
        drawImage(descriptor, 0, 0, m_clip.width, m_clip.height, m_clip.x, m_clip.y);
        // The mark took its own reference, so this one from the copy is given back.
        KvGImageRelease(image);
    }
    KvGContextRelease(context);
}

KvGAffineTransform KvRecordingContext::getDeviceTransform() {
    // Marks are kept in card coordinates, so there is no device scale to report while recording.
    return KvGAffineTransformMakeIdentity();
}

// The display's colours, as the graphics context answers them.
KvColor KvRecordingContext::getBlack() {
    return KvColor{0, 0, 0};
}
KvColor KvRecordingContext::getWhite() {
    return KvColor{65535, 65535, 65535};
}
KvColor KvRecordingContext::getGray() {
    // Channels run to 65535: 32896 is 128 * 257, the 8-bit level 128 widened to 16 bits, and the
    // 49344 below is 192 * 257.
    return KvColor{32896, 32896, 32896};
}
KvColor KvRecordingContext::getBackgroundGray() {
    return KvColor{49344, 49344, 49344};
}
