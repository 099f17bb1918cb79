// Paragraph text and runs kept consistent through inserts, deletions,
// splits, joins and copies; the attribute record and its flat form.
#include "engine/text/paragraph.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/text/field.h"
#include "engine/objects/model/object.h"
#include "engine/text/text_block.h"
#include "engine/text/text_line.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_value.h"

namespace {

// Keeps a paragraph as one text and a ring of runs that cover it, and holds the two in step
// through edits. Most methods reach the runs through getBlocks(), which makes a plain run when
// there is none, and then shift, cut or move run ranges by the amounts the text changes. Lines
// point at runs, so they are dropped when runs are deleted. Runs are open while the paragraph's
// open count is above zero, and a run that joins must match that. Attributes sit in an optional
// record whose flags tell which values are set.
template <typename T>
T *CopyArray(const T *from, uint16_t count) {
    if (from == nullptr || count == 0)
        return nullptr;
    T *copy = new (std::nothrow) T[count];
    // The bytes are copied as they are, so T must be a plain type without pointers of its own to
    // manage.
    if (copy != nullptr)
        std::memcpy(copy, from, count * sizeof(T));
    return copy;
}

void DeleteBlocks(KvBlock *&x_head) {
    while (x_head != nullptr) {
        KvBlock *block = x_head;
        // The head moves on before the delete, while the link can still be read. In a ring the
        // last run is its own neighbour, hence the test for a lone one.
        x_head = block->IsLone() ? nullptr : block->next();
        delete block;
    }
}

KvBlock *NewPlainBlock(KvParagraph *paragraph, int32_t start, int32_t length) {
    KvBlock *block = new (std::nothrow) KvBlock();
    if (block != nullptr) {
        block->setParagraph(paragraph);
        block->setRange(start, length);
    }
    return block;
}

} // namespace

KvParagraphAttrs::~KvParagraphAttrs() {
    delete[] tabStops;
    delete[] tabAligns;
    KvValueRelease(KvValueRef(metadata));
}

// Makes a deep copy: the arrays and the metadata string belong to the new record, as the
// destructor frees them.
KvParagraphAttrs *KvParagraphAttrs::copy() const {
    KvParagraphAttrs *result = new (std::nothrow) KvParagraphAttrs();
    if (result == nullptr)
        return nullptr;
    result->flags = flags;
    result->booleans = booleans;
    result->borderWidth = borderWidth;
    result->padding = padding;
    result->firstIndent = firstIndent;
    result->leftIndent = leftIndent;
    result->rightIndent = rightIndent;
    result->spaceAbove = spaceAbove;
    result->spaceBelow = spaceBelow;
    result->listIndex = listIndex;
    result->backColor = backColor;
    result->borderColor = borderColor;
    result->tabStops = CopyArray(tabStops, tabStopCount);
    // CopyArray() gives null for an empty array and when memory runs out. Taking the count from
    // the result keeps a null array from being read.
    result->tabStopCount = result->tabStops != nullptr ? tabStopCount : 0;
    result->tabAligns = CopyArray(tabAligns, tabAlignCount);
    result->tabAlignCount = result->tabAligns != nullptr ? tabAlignCount : 0;
    if (metadata != nullptr)
        KvStringCopy(metadata, result->metadata);
    return result;
}

namespace {

// One counter serves all paragraphs: a changed stamp tells that an edit was noted somewhere, not
// in which paragraph.
uint64_t s_editStamp = 0;

} // namespace

uint64_t KvParagraphEditStamp() { return s_editStamp; }

void KvParagraphNoteEdit() { s_editStamp++; }

KvParagraph::KvParagraph() {
    KvStringCreateMutable(0, m_text);
    KvParagraphNoteEdit();
}

// The copy belongs to no list, and the open count, selection and lines are not taken over. Runs
// are copied one by one and pointed at the new paragraph; the owner pointer is shared.
KvParagraph::KvParagraph(const KvParagraph &source)
    : KvDLListNode(), m_owner(source.m_owner), m_textDirection(source.m_textDirection) {
    if (!KvStringMutableCopy(source.m_text, m_text))
        KvStringCreateMutable(0, m_text);
    if (source.m_blocks != nullptr) {
        const KvBlock *from = source.m_blocks;
        do {
            KvBlock *copy = new (std::nothrow) KvBlock(*from);
            if (copy == nullptr)
                break;
            copy->setParagraph(this);
            KvDLListAppend(copy, m_blocks);
            from = from->next();
        } while (from != source.m_blocks);
    }
    copyAttributes(&source);
}

KvParagraph::~KvParagraph() {
    KvParagraphNoteEdit();
    // However often the paragraph was opened, its runs are closed before they are deleted. Lines
    // go before the runs they point at.
    while (m_openCount > 0)
        close();
    deleteLines();
    DeleteBlocks(m_blocks);
    delete m_attributes;
    KvValueRelease(KvValueRef(m_text));
}

KvField *KvParagraph::getField() const {
    // The type is tested before the cast, since an owner may be some other kind of object.
    if (m_owner == nullptr || m_owner->getType() != kKvObjectTypeField)
        return nullptr;
    return static_cast<KvField *>(m_owner);
}

// The caller releases the result in both cases; the empty string is retained to make that hold for
// the fallback.
KvStringRef KvParagraph::getText() const {
    KvStringRef copy = nullptr;
    if (!KvStringCopy(m_text, copy))
        return KvStringRef(KvValueRetain(KvValueRef(kKvEmptyString)));
    return copy;
}

int32_t KvParagraph::getLength() const {
    return int32_t(KvStringGetLength(m_text));
}

KvUnichar KvParagraph::getCharAt(int32_t index) const {
    if (index < 0 || index >= getLength())
        return 0;
    return KvStringGetCharAtIndex(m_text, uint32_t(index));
}

bool KvParagraph::setText(KvStringRef text) {
    // The copy is made before anything is dropped, so a failure leaves the paragraph as it was,
    // and passing the paragraph's own text works too. Text past the maximum length is cut off.
    KvStringRef copy = nullptr;
    if (!KvStringMutableCopy(text, copy))
        return false;
    if (KvStringGetLength(copy) > uint32_t(kKvParagraphMaxLength))
        KvStringRemove(copy, KvIndexRange{uint32_t(kKvParagraphMaxLength),
                                          KvStringGetLength(copy) - uint32_t(kKvParagraphMaxLength)});
    deleteLines();
    DeleteBlocks(m_blocks);
    KvValueRelease(KvValueRef(m_text));
    m_text = copy;
    KvParagraphNoteEdit();
    // This comes after the new text is in place, because the plain run takes its length from it.
    resetBlocks();
    return true;
}

void KvParagraph::resetBlocks() {
    deleteLines();
    DeleteBlocks(m_blocks);
    m_blocks = NewPlainBlock(this, 0, getLength());
    // A new run starts closed, so it has to be opened to match a paragraph that is already open.
    if (m_blocks != nullptr && m_openCount > 0)
        m_blocks->open(m_ownerFont);
    setNeedsLayout();
}

KvBlock *KvParagraph::getBlocks() {
    if (m_blocks == nullptr)
        resetBlocks();
    return m_blocks;
}

// Calls nest, and just the first one opens the runs. The count and the font are set before
// resetBlocks() runs, which relies on both to open the run it makes.
void KvParagraph::open(KvFont *ownerFont) {
    if (m_openCount++ > 0)
        return;
    m_ownerFont = ownerFont;
    m_state &= ~(kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd | kKvParagraphStateRunsChanged);
    if (m_blocks == nullptr) {
        resetBlocks();
        return;
    }
    KvBlock *block = m_blocks;
    do {
        block->open(ownerFont);
        block = block->next();
    } while (block != m_blocks);
    setNeedsLayout();
}

void KvParagraph::close() {
    // An extra close() does nothing. The last one merges equal runs, drops the lines and the
    // selection, and closes what runs are left.
    if (m_openCount == 0 || --m_openCount > 0)
        return;
    mergeBlocks();
    deleteLines();
    m_selectionStart = m_selectionEnd = m_selectionAnchor = kKvParagraphNoIndex;
    if (m_blocks != nullptr) {
        KvBlock *block = m_blocks;
        do {
            block->close();
            block = block->next();
        } while (block != m_blocks);
    }
    m_ownerFont = nullptr;
}

// An empty last run is reused; otherwise a new one is added at the end. No other run has to shift,
// as the text grows behind all of them. Text beyond the room left is dropped, and when no run can
// be made the old last run is returned without the text.
KvBlock *KvParagraph::appendTextAsBlock(KvStringRef text) {
    KvBlock *last = getBlocks()->prev();
    KvBlock *block = last;
    if (last->getLength() != 0) {
        block = NewPlainBlock(this, getLength(), 0);
        if (block == nullptr)
            return last;
        KvDLListAppend(block, m_blocks);
        if (m_openCount > 0)
            block->open(m_ownerFont);
    }
    uint32_t room = uint32_t(kKvParagraphMaxLength) - uint32_t(getLength());
    uint32_t count = std::min(KvStringGetLength(text), room);
    int32_t start = getLength();
    if (count > 0 && KvStringAppendSubstring(m_text, text, KvIndexRange{0, count}))
        block->setRange(block->getIndex(), start + int32_t(count) - block->getIndex());
    setNeedsLayout();
    return block;
}

void KvParagraph::insertText(KvStringRef text, KvIndexRange range) {
    setNeedsLayout();
    uint32_t length = KvStringGetLength(text);
    if (range.offset > length)
        return;
    range.length = std::min(range.length, length - range.offset);
    uint32_t room = uint32_t(kKvParagraphMaxLength) - uint32_t(getLength());
    int32_t count = int32_t(std::min(range.length, room));
    if (count <= 0)
        return;
    int32_t cursor = std::clamp(m_cursor, 0, getLength());
    // The run is looked up before the text changes, because findBlock() compares the cursor with
    // the present ranges and may add a run of its own.
    KvBlock *block = findBlock(cursor, true, true);
    if (!KvStringInsertSubstring(m_text, uint32_t(cursor), text, KvIndexRange{range.offset, uint32_t(count)}))
        return;
    // The run with the cursor grows and the later ones shift. With runs 0-3 and 3-5, four
    // characters at 2 give 0-7 and 7-9, and the cursor goes to 6.
    block->moveRange(0, count);
    for (KvBlock *later = block->next(); later != m_blocks; later = later->next())
        later->moveRange(count, 0);
    m_cursor = cursor + count;
}

bool KvParagraph::insertTextWithBreaks(KvStringRef text) {
    KvParagraph *current = this;
    uint32_t length = KvStringGetLength(text);
    uint32_t start = 0;
    bool splits = false;
    // The loop runs one step past the end so that the last piece is inserted as well. Putting
    // "x\ny" at 1 into "ab" gives "ax" and "yb": each break splits at the cursor, and the next
    // piece goes to the start of the new paragraph.
    for (uint32_t i = 0; i <= length; i++) {
        bool end = i == length;
        KvUnichar unit = end ? 0 : KvStringGetCharAtIndex(text, i);
        if (!end && unit != '\n' && unit != 0x2029)
            continue;
        current->insertText(text, KvIndexRange{start, i - start});
        if (!end) {
            KvParagraph *next = current->splitAtCursor();
            if (next == nullptr)
                break;
            current = next;
            splits = true;
        }
        start = i + 1;
    }
    for (KvLine *line = m_lines; line != nullptr;) {
        line->width = 0;
        line = line->next() == m_lines ? nullptr : line->next();
    }
    // The caret ends behind the inserted text, in the paragraph that took the last piece. If that
    // is another one, this paragraph gives up its selection and cursor.
    current->m_selectionStart = current->m_selectionEnd = current->m_selectionAnchor = current->m_cursor;
    if (splits) {
        m_selectionStart = m_selectionEnd = m_selectionAnchor = kKvParagraphNoIndex;
        m_cursor = 0;
    }
    m_state &= ~kKvParagraphStateRunsChanged;
    return splits;
}

// A run holds its start but not its end, so at a boundary the later run is returned and an empty
// run is never matched. An index at or past the end gives the last run.
KvBlock *KvParagraph::blockHolding(int32_t index) {
    KvBlock *block = getBlocks();
    do {
        if (index >= block->getIndex() && index < block->getEnd())
            return block;
        block = block->next();
    } while (block != m_blocks);
    return m_blocks->prev();
}

void KvParagraph::deleteRange(int32_t start, int32_t end, uint32_t mode) {
    int32_t length = getLength();
    // A range that does not lie within the text is refused whole, not clamped.
    if (end > length || start < 0 || start > end)
        return;
    int32_t count = end - start;
    // A cursor behind the range moves back with its text, and one inside it lands on start.
    // Deleting 2 to 8 takes a cursor at 9 to 3 and one at 5 to 2.
    if (m_cursor >= end)
        m_cursor -= count;
    else if (m_cursor > start)
        m_cursor = start;
    m_selectionStart = m_selectionEnd = m_selectionAnchor = m_cursor;
    KvBlock *first = getBlocks();
    // The run holding start is cut there; a new empty run may go at start.
    KvBlock *left = nullptr;
    KvBlock *block = first;
    do {
        if (block->getIndex() >= start)
            break;
        left = block;
        block = block->next();
    } while (block != first);
    KvBlock *keep = nullptr;
    if (mode == kKvDeleteLeavePlainRun) {
        // If the run goes on past start, it is split so that the plain run can stand between its
        // halves.
        if (left != nullptr && left->getEnd() > start)
            left->split(start);
        keep = NewPlainBlock(this, start, 0);
        if (keep != nullptr) {
            KvBlock *after = left != nullptr ? left->next() : m_blocks;
            KvDLListInsertBefore(keep, after);
            // Inserting before the head of a ring puts the run at the end, so the head has to be
            // moved to make it the first.
            if (left == nullptr)
                m_blocks = keep;
            if (m_openCount > 0)
                keep->open(m_ownerFont);
        }
    } else if (mode == kKvDeleteLeaveStyledRun) {
        KvBlock *at = blockHolding(start);
        // A run that begins before start keeps text of its own, and with it the style. Just a run
        // that begins at start could vanish, so an empty copy is left in front of it.
        if (at->getIndex() == start && at->getLength() > 0) {
            keep = new (std::nothrow) KvBlock(*at);
            if (keep != nullptr) {
                keep->setRange(start, 0);
                KvDLListInsertBefore(keep, at);
                if (at == m_blocks)
                    m_blocks = keep;
                if (m_openCount > 0)
                    keep->open(m_ownerFont);
            }
        }
    }
    // Cut the runs against [start, end).
    KvBlock *firstAffected = nullptr;
    block = m_blocks;
    bool done = false;
    while (!done) {
        KvBlock *next = block->next();
        done = next == m_blocks;
        if (block != keep) {
            int32_t s = block->getIndex();
            int32_t e = block->getEnd();
            if (e <= start) {
                // before the range
            } else if (s >= end) {
                block->moveRange(-count, 0);
            } else {
                // What remains of a run is its part before start plus its part after end. With
                // runs 0-4, 4-7 and 7-10, deleting 2 to 8 gives 0-2, an empty run at 2, and 2-4,
                // which together match the four characters left.
                int32_t newStart = std::min(s, start);
                int32_t keepBefore = std::max(0, start - s);
                int32_t keepAfter = std::max(0, e - end);
                block->setRange(newStart, keepBefore + keepAfter);
                if (firstAffected == nullptr)
                    firstAffected = block;
            }
        }
        block = next;
    }
    if (count > 0)
        KvStringRemove(m_text, KvIndexRange{uint32_t(start), uint32_t(count)});
    // Empty runs go, except the one left for typing.
    bool deleted = false;
    if (m_blocks != nullptr && !m_blocks->IsLone() && firstAffected != nullptr) {
        block = firstAffected;
        while (true) {
            // The neighbour and the end test are taken before the delete, which may also move the
            // head. The last run left is kept even when empty.
            KvBlock *next = block->next();
            bool last = next == m_blocks;
            if (block->getLength() == 0 && block != keep && !m_blocks->IsLone()) {
                if (block == m_blocks)
                    m_blocks = next;
                delete block;
                deleted = true;
            }
            if (last)
                break;
            block = next;
        }
    }
    m_state |= kKvParagraphStateRunsChanged;
    setNeedsLayout();
    // Lines must not point at runs that are gone.
    if (deleted)
        deleteLines();
}

void KvParagraph::deleteSelection() {
    if (m_selectionStart != m_selectionEnd && m_selectionStart != kKvParagraphNoIndex) {
        int32_t start = std::min(m_selectionStart, m_selectionEnd);
        // The end is clamped because deleteRange() refuses a range that runs past the text.
        int32_t end = std::min(std::max(m_selectionStart, m_selectionEnd), getLength());
        m_cursor = start;
        deleteRange(start, end, kKvDeleteOnly);
    }
    m_state &= ~(kKvParagraphStateSelectedFromStart | kKvParagraphStateSelectedToEnd);
    m_selectionStart = m_selectionEnd = m_selectionAnchor = kKvParagraphNoIndex;
}

KvParagraph *KvParagraph::split(int32_t index) {
    int32_t length = getLength();
    index = std::clamp(index, 0, length);
    KvParagraph *next = new (std::nothrow) KvParagraph();
    if (next == nullptr)
        return nullptr;
    next->m_owner = m_owner;
    next->m_textDirection = m_textDirection;
    if (m_attributes != nullptr) {
        next->m_attributes = m_attributes->copy();
        // The second half takes the attributes but not a set list number, or both halves would
        // show the same one. A record that held nothing else is dropped.
        if (next->m_attributes != nullptr) {
            next->m_attributes->flags &= ~kKvParagraphAttrListIndex;
            next->m_attributes->listIndex = 0;
            next->dropEmptyAttributes();
        }
    }
    // A line feed at the index ends up in neither half: "ab\ncd" split at 2 gives "ab" and "cd",
    // with tail at 3.
    bool dropLineFeed = index < length && getCharAt(index) == '\n';
    int32_t tail = index + (dropLineFeed ? 1 : 0);
    KvStringAppendSubstring(next->m_text, m_text, KvIndexRange{uint32_t(tail), uint32_t(length - tail)});
    // The run at the index (at a boundary, the one after it) is cut there.
    KvBlock *first = getBlocks();
    KvBlock *at = first->prev();
    KvBlock *block = first;
    do {
        if (index >= block->getIndex() && index < block->getEnd()) {
            at = block;
            break;
        }
        block = block->next();
    } while (block != first);
    // Nothing in this paragraph's text has been removed yet, so giving up here means just deleting
    // the new paragraph.
    KvBlock *moved = at->split(index);
    if (moved == nullptr) {
        delete next;
        return nullptr;
    }
    // Everything from the moved run on goes to the new paragraph.
    int32_t shift = tail;
    while (true) {
        KvBlock *b = moved;
        bool last = b->next() == m_blocks;
        KvBlock *following = b->next();
        b->Unlink();
        b->setParagraph(next);
        // The ranges become relative to the new text. When a line feed was dropped, the first
        // moved run starts one before tail; in the example 2-5 becomes -1 to 2, and the clamp
        // makes it 0-2.
        int32_t s = std::max(b->getIndex() - shift, 0);
        int32_t e = std::max(b->getEnd() - shift, 0);
        b->setRange(s, e - s);
        KvDLListAppend(b, next->m_blocks);
        if (last)
            break;
        moved = following;
    }
    KvStringRemove(m_text, KvIndexRange{uint32_t(index), uint32_t(length - index)});
    if (m_cursor >= index) {
        // The text is already cut, so getLength() equals the index here. The dropped line feed can
        // leave the cursor one too far, hence the clamp.
        next->m_cursor = m_cursor - getLength();
        if (next->m_cursor > next->getLength())
            next->m_cursor = next->getLength();
        m_cursor = 0;
    }
    if (m_openCount > 0) {
        // Moved runs are open already; the paragraph takes the count.
        next->m_openCount = 1;
        // The new paragraph needs one close() of its own, however often this one was opened.
        next->m_ownerFont = m_ownerFont;
    }
    KvDLListInsertBefore(next, Next());
    deleteLines();
    next->setNeedsLayout();
    return next;
}

bool KvParagraph::join(bool keepAttributes) {
    KvParagraph *other = next();
    // In a ring a paragraph is its own neighbour just when it is alone, and then there is nothing
    // to join.
    if (other == this)
        return false;
    KvParagraphNoteEdit();
    int64_t joined = int64_t(getLength()) + other->getLength();
    if (joined > kKvParagraphMaxJoinLength)
        return false;
    // An empty paragraph takes on the look of the one joined to it, unless the caller wants its
    // own attributes kept.
    if (!keepAttributes && getLength() == 0) {
        copyAttributes(other);
    }
    // The old length is both the place of the cursor and the shift for the other's runs, so it is
    // read before the append. For "ab" and "cd" the run 0-2 becomes 2-4.
    int32_t point = getLength();
    m_cursor = point;
    if (!KvStringAppend(m_text, other->m_text))
        return false;
    other->deleteLines();
    other->getBlocks();
    while (other->m_blocks != nullptr) {
        KvBlock *b = other->m_blocks;
        other->m_blocks = b->IsLone() ? nullptr : b->next();
        b->Unlink();
        b->setParagraph(this);
        b->setRange(b->getIndex() + point, b->getLength());
        // A run from a paragraph in another open state is brought in line with this one, with as
        // many closes as it takes.
        if (m_openCount > 0 && !b->isOpen())
            b->open(m_ownerFont);
        else if (m_openCount == 0)
            while (b->isOpen())
                b->close();
        KvDLListAppend(b, m_blocks);
    }
    // By now the other paragraph has no runs left, so deleting it cannot take the moved ones
    // along.
    delete other;
    if (m_blocks != nullptr && !m_blocks->IsLone())
        removeEmptyBlocks(nullptr);
    deleteLines();
    return true;
}

// Works on a full copy, so this paragraph is not changed. The tail is cut off first, while start
// still counts from the beginning of the copy. The result belongs to the caller and is in no list.
KvParagraph *KvParagraph::copyRange(int32_t start, int32_t end) {
    KvParagraph *copy = new (std::nothrow) KvParagraph(*this);
    if (copy == nullptr)
        return nullptr;
    int32_t length = copy->getLength();
    start = std::clamp(start, 0, length);
    end = std::clamp(end, start, length);
    if (end != length) {
        KvParagraph *after = copy->split(end);
        delete after;
    }
    if (start != 0) {
        // Keep the part after start; the copy's attributes go with it.
        KvParagraph *after = copy->split(start);
        if (after != nullptr) {
            after->Unlink();
            // split() took the set list number out of the second half. Copying the record once
            // more brings it back.
            if (copy->m_attributes != nullptr) {
                delete after->m_attributes;
                after->m_attributes = copy->m_attributes->copy();
            }
            delete copy;
            copy = after;
        }
    }
    copy->Unlink();
    copy->m_cursor = 0;
    return copy;
}

KvParagraph *KvParagraph::copySelection() {
    int32_t start = std::min(m_selectionStart, m_selectionEnd);
    int32_t end = std::max(m_selectionStart, m_selectionEnd);
    // Without a selection the result is an empty paragraph that carries the attributes.
    if (start == kKvParagraphNoIndex)
        start = end = m_cursor;
    return copyRange(start, std::min(end, getLength()));
}

// The two uses differ at a boundary. With runs 0-3 and 3-6, index 3 gives the second run for a
// lookup, unless the affinity is used and is 1, but the first run for insertion, so typing goes on
// in the style before it.
KvBlock *KvParagraph::findBlock(int32_t index, bool forInsertion, bool useAffinity) {
    if (index == kKvParagraphNoIndex)
        index = 0;
    KvBlock *first = getBlocks();
    KvBlock *last = first->prev();
    if (!forInsertion) {
        KvBlock *block = first;
        do {
            if (index >= block->getIndex() && index <= block->getEnd()) {
                if (index == block->getEnd() && block != last && !(useAffinity && m_affinity == 1))
                    return block->next();
                return block;
            }
            block = block->next();
        } while (block != first);
        return last;
    }
    KvBlock *found = last;
    KvBlock *block = first;
    do {
        bool inside = index >= block->getIndex() && index < block->getEnd();
        // An empty run that follows wins over the end of this one. That is how the run
        // deleteRange() leaves at the cursor receives the typed text.
        bool atEnd = index == block->getEnd() && index >= block->getIndex() &&
                     !(block != last && block->next()->getLength() == 0);
        if (inside || atEnd) {
            found = block;
            break;
        }
        block = block->next();
    } while (block != first);
    if (!found->hasImageSource())
        return found;
    // An image run never grows: its neighbour takes the text, or a new
    // empty run without the source.
    if (index <= found->getIndex()) {
        if (found != first)
            return found->prev();
    } else if (found != last) {
        return found->next();
    }
    KvBlock *made = new (std::nothrow) KvBlock(*found);
    if (made == nullptr)
        return found;
    made->setImageSource(nullptr);
    // This point is reached just when the image run is at the outer end of the ring, so the new
    // run becomes either the first or the last. As the first it must also become the head.
    if (index <= found->getIndex()) {
        made->setRange(found->getIndex(), 0);
        KvDLListInsertBefore(made, found);
        m_blocks = made;
    } else {
        made->setRange(found->getEnd(), 0);
        KvDLListAppend(made, m_blocks);
    }
    if (m_openCount > 0)
        made->open(m_ownerFont);
    return made;
}

void KvParagraph::mergeBlocks() {
    KvBlock *block = getBlocks();
    bool merged = false;
    while (block->next() != m_blocks) {
        KvBlock *next = block->next();
        // After a merge the loop stays on the same run and compares it with its new neighbour, so
        // three equal runs become one. A run with an image source takes in nothing.
        if (!block->hasImageSource() && block->sameAttributes(next, false)) {
            block->setRange(block->getIndex(), block->getLength() + next->getLength());
            delete next;
            merged = true;
            continue;
        }
        block = next;
    }
    if (merged) {
        m_state |= kKvParagraphStateRunsChanged;
        deleteLines();
    }
}

// Starts at from, or at the first run when it is null, and goes to the end. The last run left
// stays even when empty, as the paragraph needs one to type into.
bool KvParagraph::removeEmptyBlocks(KvBlock *from) {
    KvBlock *first = getBlocks();
    if (first->IsLone())
        return false;
    bool removed = false;
    KvBlock *block = from != nullptr ? from : first;
    while (true) {
        KvBlock *next = block->next();
        bool last = next == m_blocks;
        if (block->getLength() == 0 && !m_blocks->IsLone()) {
            if (block == m_blocks)
                m_blocks = next;
            delete block;
            removed = true;
        }
        if (last)
            break;
        block = next;
    }
    if (removed) {
        m_state |= kKvParagraphStateRunsChanged;
        deleteLines();
    }
    return removed;
}

bool KvParagraph::recomputeFonts(KvFont *ownerFont) {
    m_ownerFont = ownerFont;
    bool changed = false;
    KvBlock *block = getBlocks();
    do {
        // The result is collected with |= and not ||, so a change in one run does not keep the
        // later ones from being updated.
        changed |= block->recomputeFont(ownerFont);
        block = block->next();
    } while (block != m_blocks);
    if (changed)
        setNeedsLayout();
    return changed;
}

bool KvParagraph::imageDeleted(KvObject *image, bool clear) {
    bool shows = false;
    KvBlock *block = getBlocks();
    do {
        shows |= block->imageDeleted(image, clear);
        block = block->next();
    } while (block != m_blocks);
    return shows;
}

// Appends pairs of a first position counted from 1 and a last position, both inclusive and moved
// by offset. Flagged runs 2-5 and 5-7 with offset 0 give the single pair 3, 7, because touching
// runs extend the open pair.
void KvParagraph::getFlaggedRanges(int32_t start, int32_t end, int32_t offset, std::vector<int32_t> &r_pairs) {
    if (getLength() == 0)
        return;
    KvBlock *first = getBlocks();
    if (start == end) {
        // A caret: the run holding it, or at the start of a later run the
        // run before; its own range is asked for, so the pair is not empty.
        KvBlock *taken = blockHolding(start);
        if (taken != first && taken->getIndex() == start)
            taken = taken->prev();
        start = taken->getIndex();
        end = taken->getEnd();
    }
    bool open = false;
    KvBlock *block = first;
    do {
        int32_t s = block->getIndex();
        int32_t e = block->getEnd();
        // An empty run neither adds to a pair nor ends one, so flagged text on both sides of it
        // stays in one pair.
        if (block->getLength() > 0) {
            if (s < end && e > start && block->getFlag(kKvBlockFlagFlagged)) {
                if (!open) {
                    r_pairs.push_back(std::max(s, start) + offset + 1);
                    r_pairs.push_back(0);
                    open = true;
                }
                r_pairs.back() = std::min(e, end) + offset;
            } else {
                open = false;
            }
        }
        block = block->next();
    } while (block != first);
}

// The option puts the paragraph after its runs instead of before them. A false from the visitor
// ends the visit at once. The next run is read after the call, so the visitor must leave the run
// it was given in the ring.
bool KvParagraph::visit(uint32_t options, uint32_t, KvObjectVisitor *visitor) {
    bool runsFirst = (options & kKvVisitOptionChildrenFirst) != 0;
    if (!runsFirst && !visitor->onParagraph(this))
        return false;
    KvBlock *block = getBlocks();
    do {
        if (!visitor->onBlock(block))
            return false;
        block = block->next();
    } while (block != m_blocks);
    return !runsFirst || visitor->onParagraph(this);
}

// The result is null when memory runs out, so the setters test it before writing.
KvParagraphAttrs *KvParagraph::ensureAttributes() {
    // Callers write through the record.
    KvParagraphNoteEdit();
    if (m_attributes == nullptr)
        m_attributes = new (std::nothrow) KvParagraphAttrs();
    return m_attributes;
}

// From must not be this paragraph, as its record is deleted before the other one is read. A source
// without attributes clears them.
void KvParagraph::copyAttributes(const KvParagraph *from) {
    delete m_attributes;
    m_attributes = from != nullptr && from->m_attributes != nullptr ? from->m_attributes->copy() : nullptr;
    setNeedsLayout();
}

void KvParagraph::clearAttributes() {
    delete m_attributes;
    m_attributes = nullptr;
    setNeedsLayout();
}

void KvParagraph::dropEmptyAttributes() {
    if (m_attributes != nullptr && (m_attributes->flags & kKvParagraphAttrPresenceMask) == 0)
        clearAttributes();
}

void KvParagraph::setFirstIndent(int16_t indent) {
    if (ensureAttributes() == nullptr)
        return;
    // First indent and list indent share one field, so setting either flag has to clear the other.
    m_attributes->flags = (m_attributes->flags & ~kKvParagraphAttrListIndent) | kKvParagraphAttrFirstIndent;
    m_attributes->firstIndent = indent;
    setNeedsLayout();
}

void KvParagraph::setListIndent(int16_t indent) {
    if (ensureAttributes() == nullptr)
        return;
    m_attributes->flags = (m_attributes->flags & ~kKvParagraphAttrFirstIndent) | kKvParagraphAttrListIndent;
    m_attributes->firstIndent = indent;
    // A list indent needs a list: a paragraph without one becomes a disc item at depth 1.
    if (m_attributes->getListStyle() == kKvListStyleNone) {
        m_attributes->flags |= kKvParagraphAttrListStyle;
        m_attributes->setListStyle(kKvListStyleDisc);
        m_attributes->setListDepth(1);
    }
    setNeedsLayout();
}

void KvParagraph::setListStyle(uint32_t style) {
    if (ensureAttributes() == nullptr)
        return;
    // A new list starts at depth 1.
    if ((m_attributes->flags & kKvParagraphAttrListStyle) == 0)
        m_attributes->setListDepth(1);
    m_attributes->setListStyle(style);
    if (style == kKvListStyleNone)
        m_attributes->flags &= ~kKvParagraphAttrListStyle;
    else
        m_attributes->flags |= kKvParagraphAttrListStyle;
    // This may delete the record, so m_attributes must not be used after it. It happens when the
    // list style was the last thing set.
    dropEmptyAttributes();
    setNeedsLayout();
}

void KvParagraph::setListDepth(uint32_t depth) {
    if (ensureAttributes() == nullptr)
        return;
    // The range 1 to 16 lets depth minus 1 fit into four bits, the form in which exportStyle()
    // packs it. A paragraph without a list becomes a disc list here as well.
    m_attributes->setListDepth(std::clamp(depth, 1u, 16u));
    if (m_attributes->getListStyle() == kKvListStyleNone)
        m_attributes->setListStyle(kKvListStyleDisc);
    m_attributes->flags |= kKvParagraphAttrListStyle;
    setNeedsLayout();
}

// Starts from an empty style and fills in what the record's flags name; without a record it stays
// empty. Tab arrays and metadata are passed as the record's own pointers, so they hold no longer
// than the record does.
void KvParagraph::exportStyle(KvParagraphStyle &r_style) const {
    r_style = KvParagraphStyle();
    const KvParagraphAttrs *a = m_attributes;
    if (a == nullptr)
        return;
    uint32_t f = a->flags;
    // Alignment takes the lowest two bits, the list style starts at bit 2 and the depth at bit 6,
    // stored less 1. Alignment 1, style 4 and depth 2 give 1 + 16 + 64 = 81.
    r_style.packed = a->getAlignment() | (a->getListStyle() << 2) | ((a->getListDepth() - 1) << 6);
    r_style.booleans = a->booleans;
    if (f & kKvParagraphAttrTextAlign)
        r_style.flags |= kKvParagraphStyleTextAlign;
    if (f & kKvParagraphAttrListStyle)
        r_style.flags |= kKvParagraphStyleListStyle;
    if (f & kKvParagraphAttrFirstIndent) {
        r_style.flags |= kKvParagraphStyleFirstIndent;
        r_style.firstIndent = a->firstIndent;
    }
    if (f & kKvParagraphAttrLeftIndent) {
        r_style.flags |= kKvParagraphStyleLeftIndent;
        r_style.leftIndent = a->leftIndent;
    }
    if (f & kKvParagraphAttrRightIndent) {
        r_style.flags |= kKvParagraphStyleRightIndent;
        r_style.rightIndent = a->rightIndent;
    }
    if (f & kKvParagraphAttrSpaceAbove) {
        r_style.flags |= kKvParagraphStyleSpaceAbove;
        r_style.spaceAbove = a->spaceAbove;
    }
    if (f & kKvParagraphAttrSpaceBelow) {
        r_style.flags |= kKvParagraphStyleSpaceBelow;
        r_style.spaceBelow = a->spaceBelow;
    }
    if (f & kKvParagraphAttrTabStops) {
        r_style.flags |= kKvParagraphStyleTabStops;
        r_style.tabStopCount = a->tabStopCount;
        r_style.tabStops = a->tabStops;
    }
    if (f & kKvParagraphAttrTabAlign) {
        r_style.flags2 |= kKvParagraphStyleTabAlign;
        r_style.tabAlignCount = a->tabAlignCount;
        r_style.tabAligns = a->tabAligns;
    }
    if (f & kKvParagraphAttrBackColor) {
        r_style.flags2 |= kKvParagraphStyleBackColor;
        r_style.backColor = a->backColor;
    }
    if (f & kKvParagraphAttrBorderWidth) {
        r_style.flags2 |= kKvParagraphStyleBorderWidth;
        r_style.borderWidth = a->borderWidth;
    }
    if (f & kKvParagraphAttrListIndent) {
        r_style.flags2 |= kKvParagraphStyleListIndent;
        // The sign is dropped on the way out: a stored -20 is given as 20.
        r_style.listIndent = int16_t(a->firstIndent < 0 ? -a->firstIndent : a->firstIndent);
    }
    // The grid and wrap flags bring no value along here; the booleans were copied whole above.
    if (f & kKvParagraphAttrHGrid)
        r_style.flags2 |= kKvParagraphStyleHGrid;
    if (f & kKvParagraphAttrVGrid)
        r_style.flags2 |= kKvParagraphStyleVGrid;
    if (f & kKvParagraphAttrBorderColor) {
        r_style.flags2 |= kKvParagraphStyleBorderColor;
        r_style.borderColor = a->borderColor;
    }
    if (f & kKvParagraphAttrDontWrap)
        r_style.flags2 |= kKvParagraphStyleDontWrap;
    if (f & kKvParagraphAttrPadding) {
        r_style.flags3 |= kKvParagraphStylePadding;
        r_style.padding = a->padding;
    }
    if (f & kKvParagraphAttrMetadata) {
        r_style.flags3 |= kKvParagraphStyleMetadata;
        r_style.metadata = a->metadata;
    }
    if (f & kKvParagraphAttrListIndex) {
        r_style.flags3 |= kKvParagraphStyleListIndex;
        r_style.listIndex = a->listIndex;
    }
}
