// A stack's record in stack files: the fields after the common object
// record, its cards and other children, and the substacks of a main stack.
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_lists.h"
#include "engine/core/font_table.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/media/audio_clip.h"
#include "engine/media/video_clip.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/controls/control.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_record.h"
#include "engine/text/field.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_value.h"

namespace {

// Flag bits of the record.
enum : uint32_t {
    // Set in a record whose font index can be resolved only once the font table has been read.
    // loadFields clears it after that point, so it does not outlive a successful load.
    kFlagFontIndexPending = 1u << 3,
    kFlagLinkColors = 1u << 5,
    kFlagLegacy = 1u << 6,
    kFlagLegacyThreeD = 1u << 8,
    kFlagMenubar = 1u << 17,
    kFlagDecorations = 1u << 21,
    kFlagSizeLimits = 1u << 24,
    kFlagTitle = 1u << 25,
    kFlagFormatForPrinting = 1u << 27,
    kFlagTransient = 1u << 30,
    kFlagStackFiles = 1u << 31,
};

// The charset state bit: the file came from the other player's charset.
constexpr uint32_t kStateOtherCharset = 1u << 28;

// With this bit set the decorations are one plain number, and the lower bits are not read as
// flags. 0x0020 therefore means that a window shape id follows in the file, while 0x8020 means
// that none does.
constexpr uint16_t kDecorationsPlainNumber = 0x8000;
constexpr uint16_t kDecorationShaped = 0x20;
// Read together with the height below: a stored maximum of exactly 1280 by 1024 stands for no
// limit, and loadFields turns it into 65535 by 65535.
constexpr uint16_t kUnsetMaxWidth = 1280;
constexpr uint16_t kUnsetMaxHeight = 1024;

// Versions at which the stack's own fields change.
constexpr uint32_t kVersionTitle = 1001;
constexpr uint32_t kVersionFontTable = 1301;
constexpr uint32_t kVersionLegacyFlags = 2300;

// Null and the empty string count as the same thing, so save sets no presence flag for either.
bool IsEmpty(KvStringRef string) { return string == nullptr || KvStringIsEmpty(string); }

// The stack-file string: compact UTF-8 from 7000, native before.
KvIoStatus WriteText(KvStringRef text, KvIoHandle *handle, uint32_t version) {
    // A null text goes out as the empty string, because the reader expects a string at this place
    // whether or not the stack has one.
    return KvIoWriteString(text != nullptr ? text : kKvEmptyString, handle, version >= kKvRecordVersionUnicode, 2);
}

KvIoStatus ReadText(KvStringRef &r_text, KvIoHandle *handle, uint32_t version, const KvStackFileReadState &state) {
    return KvIoReadString(r_text, handle, version >= kKvRecordVersionUnicode, 2, state);
}

// The title has three encodings where the other strings have two. The Unicode test comes first, so
// the middle branch takes only versions below it. ReadTitle has to make the same choices in the
// same order, or the bytes after the title are misread.
KvIoStatus WriteTitle(KvStringRef title, KvIoHandle *handle, uint32_t version) {
    if (version >= kKvRecordVersionUnicode)
        return KvIoWriteString(title, handle, true, 2);
    if (version >= kKvRecordVersionUtf8Text)
        return KvIoWriteStringAsUtf8(title, handle, 2);
    return KvIoWriteString(title, handle, false, 2);
}

KvIoStatus ReadTitle(KvStringRef &r_title, KvIoHandle *handle, uint32_t version, const KvStackFileReadState &state) {
    if (version >= kKvRecordVersionUnicode)
        return KvIoReadString(r_title, handle, true, 2, state);
    if (version >= kKvRecordVersionUtf8Text)
        return KvIoReadCStringAsString(r_title, handle, 2, state);
    return KvIoReadString(r_title, handle, false, 2, state);
}

// Takes over the caller's reference to the value without retaining it, and gives up the reference
// held before. The caller must not release the value afterwards.
void Replace(KvStringRef &x_target, KvStringRef value) {
    KvValueRelease(x_target);
    x_target = value;
}

// The fonts of the stack and the objects it holds, as the collector sees them.
class FontObject final : public KvFontTableObject {
public:
    // Borrows the object and does not own it. These adapters live on the stack frame for one
    // visit, so the object must outlive the visitor's call.
    explicit FontObject(KvObject *object) : m_object(object) {}
    bool hasOwnTextAttributes() override { return m_object->hasTextAttributesInRecord(); }
    void getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style) override {
        m_object->getFontAttributes(r_name, r_size, r_style);
    }
    bool hasUnicodeFont() override { return m_object->hasUnicodeFontMark(); }

private:
    KvObject *m_object;
};

// Presents one stack to the font collector. save builds it as a local and hands it to
// KvFontTableCollect before a byte of the stack is written.
class StackFonts final : public KvFontTableVisitable {
public:
    explicit StackFonts(KvStack *stack) : m_stack(stack) {}
    // The && chain visits the stack itself, then cards, controls, audio clips and video clips, and
    // the first false ends the whole visit. Substacks are left out here, because saveChildren
    // calls save on each of them and that collects their fonts in turn.
    bool visitFonts(KvFontTableVisitor &visitor, uint32_t part) override {
        auto visit = [&visitor](KvObject *object) {
            FontObject fonts(object);
            return visitor.onObject(fonts);
        };
        // A field's runs follow the field.
        auto control = [&](KvControl *object) { return visit(object) && KvFieldVisitFonts(object, visitor, part); };
        return visit(m_stack) && KvDLListEach(m_stack->getCards(), visit) &&
               KvDLListEach(m_stack->getControls(), control) && KvDLListEach(m_stack->getAudioClips(), visit) &&
               KvDLListEach(m_stack->getVideoClips(), visit);
    }

private:
    KvStack *m_stack;
};

// A colour is stored as its value followed by its name. A colour without a name still writes an
// empty string, which ReadLinkColor turns back into null.
KvIoStatus WriteLinkColor(const KvColor &color, KvStringRef name, KvIoHandle *handle, uint32_t version) {
    KvIoStatus status = KvIoWriteColor(color, handle);
    if (status == kKvIoStatusNormal)
        status = WriteText(name, handle, version);
    return status;
}

KvIoStatus ReadLinkColor(KvColor &r_color, KvStringRef &r_name, KvIoHandle *handle, uint32_t version,
                         const KvStackFileReadState &state) {
    KvIoStatus status = KvIoReadColor(r_color, handle);
    if (status == kKvIoStatusNormal)
        status = ReadText(r_name, handle, version, state);
    // The file cannot tell a missing name from an empty one, so both become null in memory. The
    // reference to the empty string has to be released before the pointer is dropped.
    if (status == kKvIoStatusNormal && IsEmpty(r_name)) {
        KvValueRelease(r_name);
        r_name = nullptr;
    }
    return status;
}

} // namespace

// The struct owns one reference to each name. Whoever fills it must therefore hand over a retained
// string or null, as copyLinkColors and ReadLinkColor do.
KvStackLinkColors::~KvStackLinkColors() {
    KvValueRelease(colorName);
    KvValueRelease(hiliteName);
    KvValueRelease(visitedName);
}

// The choice is all or nothing. Without a colour set of its own the stack uses the four global
// values, and with one it uses none of them, so a set must be filled completely before it is
// installed.
void KvStack::getLinkColors(KvColor &r_link, KvColor &r_hilite, KvColor &r_visited, bool &r_underline) const {
    if (m_linkColors == nullptr) {
        r_link = g_linkColor;
        r_hilite = g_linkHiliteColor;
        r_visited = g_linkVisitedColor;
        r_underline = g_underlineLinks;
        return;
    }
    r_link = m_linkColors->color;
    r_hilite = m_linkColors->hiliteColor;
    r_visited = m_linkColors->visitedColor;
    r_underline = m_linkColors->underline;
}

// Takes ownership of the set and deletes the one held before. Passing null sends the stack back to
// the global link colours.
void KvStack::setLinkColors(KvStackLinkColors *colors) { m_linkColors.reset(colors); }

static KvStringRef RetainedOrNull(KvStringRef string) {
    return string != nullptr ? static_cast<KvStringRef>(KvValueRetain(string)) : nullptr;
}

// Makes this stack's link colours match the source, including having none. The names are shared by
// retaining them, since each copy releases its own references when it is destroyed.
void KvStack::copyLinkColors(const KvStack &source) {
    const KvStackLinkColors *from = source.m_linkColors.get();
    if (from == nullptr) {
        m_linkColors.reset();
        return;
    }
    KvStackLinkColors *copy = new (std::nothrow) KvStackLinkColors{};
    // When memory runs out the stack silently keeps the colours it had, because the old set is
    // replaced only by the last line.
    if (copy == nullptr)
        return;
    copy->color = from->color;
    copy->colorName = RetainedOrNull(from->colorName);
    copy->hiliteColor = from->hiliteColor;
    copy->hiliteName = RetainedOrNull(from->hiliteName);
    copy->visitedColor = from->visitedColor;
    copy->visitedName = RetainedOrNull(from->visitedName);
    copy->underline = from->underline;
    m_linkColors.reset(copy);
}

// --- reading --------------------------------------------------------------------

KvIoStatus KvStack::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    // Reads no tag byte itself: the caller must already have consumed it, leaving the handle at
    // the first byte of the object record.
    return loadRecord(handle, version, kKvObjectTagStack, context);
}

KvIoStatus KvStack::loadRecord(KvIoHandle *handle, uint32_t version, uint8_t tag, KvStackFileContext &context) {
    if (tag != kKvObjectTagStack)
        return kKvIoStatusError;
    uint16_t fontIndex = 0xFFFF;
    KvIoStatus status = loadObjectRecord(handle, version, context, &fontIndex);
    // The font index arrives in the object record, but the table it points into comes later among
    // the stack's own fields. The index is carried along until then, and only for versions above
    // kKvRecordVersionFontIndex.
    bool fontIndexPending = status == kKvIoStatusNormal && (m_flags & kFlagFontIndexPending) != 0 &&
                            version > kKvRecordVersionFontIndex;
    // These four bytes are read to move past them and the value is dropped. saveFields fills the
    // same place with two 16-bit zeros.
    uint32_t legacyStrings;
    if (status == kKvIoStatusNormal)
        status = KvIoReadUInt32(legacyStrings, handle);
    if (status == kKvIoStatusNormal)
        status = loadFields(handle, version, context, fontIndexPending, fontIndex);
    return status;
}

// Reads the fields in the exact order in which saveFields writes them. Nothing in the file marks
// an optional field except its bit in m_flags, so a wrong bit shifts everything after it. An early
// return leaves the stack partly filled, and loadSubstacks deletes a substack that ends this way.
KvIoStatus KvStack::loadFields(KvIoHandle *handle, uint32_t version, KvStackFileContext &context,
                               bool fontIndexPending, uint16_t fontIndex) {
    const KvStackFileReadState &state = context.read;
    if (version < kKvRecordVersionExtension)
        m_flags |= kFlagLegacy;
    if (state.translateCharset)
        m_state |= kStateOtherCharset;

    KvIoStatus status = KvIoReadUInt32(m_icon, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // Versions below 1001 do not use these two bits for a title and decorations. They must be
    // cleared before the tests further down, or the reader would take the bytes of the next field
    // for a title.
    if (version < kVersionTitle)
        m_flags &= ~(kFlagDecorations | kFlagTitle);
    // Below 2300 these four bits are ignored as well. For the link colours this also keeps the
    // reader from looking for a colour block further on.
    if (version < kVersionLegacyFlags)
        m_flags &= ~(kFlagLinkColors | kFlagLegacy | kFlagLegacyThreeD | kFlagFormatForPrinting);
    if ((m_flags & kFlagTitle) != 0) {
        // The title is read into a local first, so a failed read leaves the stack's present title
        // in place.
        KvStringRef title = nullptr;
        if ((status = ReadTitle(title, handle, version, state)) != kKvIoStatusNormal)
            return status;
        Replace(m_title, title);
    }
    if ((m_flags & kFlagDecorations) != 0) {
        if ((status = KvIoReadUInt16(m_decorations, handle)) != kKvIoStatusNormal)
            return status;
        // The shape id is present only when the number is a set of flags and the shaped bit is on.
        // The assignment inside the condition runs only after both tests pass, so no bytes are
        // consumed otherwise.
        if ((m_decorations & kDecorationsPlainNumber) == 0 && (m_decorations & kDecorationShaped) != 0 &&
            (status = KvIoReadUInt32(m_windowShape, handle)) != kKvIoStatusNormal)
            return status;
    }
    if ((m_flags & kFlagSizeLimits) != 0) {
        if ((status = KvIoReadUInt16(m_minWidth, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(m_minHeight, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(m_maxWidth, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(m_maxHeight, handle)) != kKvIoStatusNormal)
            return status;
        // Both values must match. A stored 1280 by 1024 becomes 65535 by 65535, while 1280 by 900
        // is taken as a real limit and stays as it is.
        if (m_maxWidth == kUnsetMaxWidth && m_maxHeight == kUnsetMaxHeight) {
            m_maxWidth = 65535;
            m_maxHeight = 65535;
        }
    }
    {
        // No flag guards this string. It is in the record even when the stack has no externals,
        // and is then empty.
        KvStringRef externals = nullptr;
        if ((status = ReadText(externals, handle, version, state)) != kKvIoStatusNormal)
            return status;
        setExternals(externals);
        KvValueRelease(externals);
    }
    // The table goes into the shared context, where the children loaded later can use it. A
    // pending font index can be applied only now, after the table has been read.
    if (version >= kVersionFontTable) {
        if ((status = KvFontTableRead(context.fontTable, handle, version, state)) != kKvIoStatusNormal)
            return status;
        if (fontIndexPending)
            applyFontTableEntry(context, fontIndex);
    }
    // Cleared for older versions without a table too, since after this point nothing is left to
    // resolve the index.
    m_flags &= ~kFlagFontIndexPending;

    if ((m_flags & kFlagStackFiles) != 0) {
        KvAutoString text;
        if ((status = ReadText(text.OutRef(), handle, version, state)) != kKvIoStatusNormal)
            return status;
        KvStringRef kept = nullptr;
        uint32_t count = 0;
        // Text that cannot be parsed fails the whole load. Text that parses to no entries is
        // accepted, but the flag is dropped below so that it does not claim a list that is not
        // there.
        if (!KvParseStackFiles(text, kept, count))
            return kKvIoStatusError;
        KvValueRelease(m_stackFiles);
        m_stackFiles = kept;
        if (count == 0)
            m_flags &= ~kFlagStackFiles;
    }
    if ((m_flags & kFlagMenubar) != 0) {
        KvAutoName menubar;
        if ((status = KvIoReadName(menubar.OutRef(), handle, version >= kKvRecordVersionUnicode, 2, state)) !=
            kKvIoStatusNormal)
            return status;
        // A missing name is replaced by the empty name, so the setter is not handed null.
        setMenubarName(menubar.Get() != nullptr ? menubar.Get() : kKvEmptyName);
    }
    if ((m_flags & kFlagLinkColors) != 0) {
        // The unique_ptr frees the set, with any names read so far, on each early return below.
        // The stack's own set is replaced only after all three colours and the underline byte have
        // been read.
        std::unique_ptr<KvStackLinkColors> colors(new (std::nothrow) KvStackLinkColors{});
        if (colors == nullptr)
            return kKvIoStatusError;
        uint8_t underline = 0;
        if ((status = ReadLinkColor(colors->color, colors->colorName, handle, version, state)) != kKvIoStatusNormal ||
            (status = ReadLinkColor(colors->hiliteColor, colors->hiliteName, handle, version, state)) !=
                kKvIoStatusNormal ||
            (status = ReadLinkColor(colors->visitedColor, colors->visitedName, handle, version, state)) !=
                kKvIoStatusNormal ||
            (status = KvIoReadUInt8(underline, handle)) != kKvIoStatusNormal)
            return status;
        colors->underline = underline != 0;
        m_linkColors = std::move(colors);
    }
    // Custom properties close the stack's own fields. What follows in the file is the first
    // child's tag, so the two calls cannot change places.
    if ((status = loadCustomProperties(handle, version, context)) != kKvIoStatusNormal)
        return status;
    return loadChildren(handle, version, context);
}

// The file holds no child count. Each child starts with a tag byte, and the loop runs until it
// meets a tag that is not a child of a stack, then hands that byte back to the caller. Children
// are appended in file order.
KvIoStatus KvStack::loadChildren(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    for (;;) {
        uint8_t tag;
        KvIoStatus status = KvIoReadUInt8(tag, handle);
        if (status != kKvIoStatusNormal)
            return status;
        switch (tag) {
        case kKvObjectTagCard: {
            KvCard *card = new (std::nothrow) KvCard();
            if (card == nullptr)
                return kKvIoStatusError;
            // The owner is set before the load, so the card's reader already runs with its parent
            // in place. The card joins the list only after a successful load, which is why a
            // failed one can simply be deleted.
            card->setOwner(this);
            if ((status = card->load(handle, version, context)) != kKvIoStatusNormal) {
                delete card;
                return status;
            }
            KvDLListAppend(card, m_cards);
            // The first card read becomes the current one, unless the stack already has one. Later
            // cards do not change it.
            if (m_currentCard == nullptr)
                storeCurrentCard(card);
            break;
        }
        case kKvObjectTagGroup:
        case kKvObjectTagButton:
        case kKvObjectTagField:
        case kKvObjectTagImage:
        case kKvObjectTagScrollbar:
        case kKvObjectTagMagnifier:
        case kKvObjectTagColorPalette:
        case kKvObjectTagGraphic:
        case kKvObjectTagEps:
        case kKvObjectTagPlayer:
        case kKvObjectTagWidget: {
            // Controls carry no length, so a record of a kind without a
            // reader cannot be stepped over.
            KvControl *control = KvControlCreateForTag(tag);
            // Null covers a kind without a reader as well as a failed allocation, and either one
            // ends the load of the whole stack.
            if (control == nullptr)
                return kKvIoStatusError;
            control->setOwner(this);
            if ((status = control->load(handle, version, context)) != kKvIoStatusNormal) {
                delete control;
                return status;
            }
            KvDLListAppend(control, m_controls);
            break;
        }
        case kKvObjectTagAudioClip: {
            KvAudioClip *clip = new (std::nothrow) KvAudioClip();
            if (clip == nullptr)
                return kKvIoStatusError;
            clip->setOwner(this);
            if ((status = clip->load(handle, version, context)) != kKvIoStatusNormal) {
                delete clip;
                return status;
            }
            KvObject *loaded = clip;
            KvDLListAppend(loaded, m_audioClips);
            break;
        }
        case kKvObjectTagVideoClip: {
            KvVideoClip *clip = new (std::nothrow) KvVideoClip();
            if (clip == nullptr)
                return kKvIoStatusError;
            clip->setOwner(this);
            if ((status = clip->load(handle, version, context)) != kKvIoStatusNormal) {
                delete clip;
                return status;
            }
            KvObject *loaded = clip;
            KvDLListAppend(loaded, m_videoClips);
            break;
        }
        default:
            // The stored rectangle is kept as the one to return to. save writes restoreRect in
            // place of m_rect while the stack fills the screen, so it needs a valid value from the
            // start.
            m_view.restoreRect = m_rect;
            // Steps back over the one byte just read. When that byte is a stack tag, loadSubstacks
            // reads it again and begins the next substack with it.
            return KvIoHandleSeekCur(handle, -1);
        }
    }
}

// Call this after the main stack has been loaded. Each substack's loadChildren stops in front of
// the next stack tag, so the loop reads the substacks one after another at a single level, until a
// tag of another kind, which it leaves unread for the caller.
KvIoStatus KvStack::loadSubstacks(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    for (;;) {
        uint8_t tag;
        KvIoStatus status = KvIoReadUInt8(tag, handle);
        if (status != kKvIoStatusNormal)
            return status;
        if (tag != kKvObjectTagStack)
            return KvIoHandleSeekCur(handle, -1);
        KvStack *substack = new (std::nothrow) KvStack();
        if (substack == nullptr)
            return kKvIoStatusError;
        substack->setOwner(this);
        if ((status = substack->loadRecord(handle, version, tag, context)) != kKvIoStatusNormal) {
            delete substack;
            return status;
        }
        appendSubstack(substack);
        // Must wait until loadRecord has finished, because the check counts how many of the
        // substack's cards hold each group.
        substack->fixSharedGroups();
    }
}

// Settles which groups count as shared after a load. A group without the shared flag stays private
// only if exactly one card holds it; with no card, or with two or more, it gets the flag. Groups
// that already have the flag, and controls of other types, are passed over.
void KvStack::fixSharedGroups() {
    KvDLListEach(m_controls, [this](KvControl *control) {
        if (control->getType() != kKvObjectTypeGroup || control->getFlag(kKvGroupFlagShared))
            return true;
        uint32_t users = 0;
        KvDLListEach(m_cards, [&](KvCard *card) {
            if (card->hasObjectId(control->getId()))
                users++;
            // Ends the walk at the second user, since a higher count would not change the answer.
            // With a group on cards 1 and 2 of 50, only two cards are examined, users is 2, and
            // the group becomes shared.
            return users < 2;
        });
        if (users != 1)
            control->setFlags(kKvGroupFlagShared, kKvGroupFlagShared);
        return true;
    });
}

// --- writing --------------------------------------------------------------------

KvIoStatus KvStack::save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                         KvStackFileContext &context) {
    StackFonts fonts(this);
    // saveFields writes the table ahead of the children, so the fonts of the children have to be
    // gathered before anything is written.
    if (!KvFontTableCollect(context.fontTable, fonts, part))
        return kKvIoStatusError;
    stopEditingBackground();

    // These presence bits are worked out again from what the stack holds now, because loadFields
    // trusts them to tell which fields follow. The transient bit is dropped for good and does not
    // come back after the save.
    m_flags &= ~(kFlagLinkColors | kFlagTitle | kFlagTransient | kFlagStackFiles);
    if (m_linkColors != nullptr)
        m_flags |= kFlagLinkColors;
    if (!IsEmpty(m_title))
        m_flags |= kFlagTitle;
    // A list or menu bar set by a script is written even when it did not
    // come from a file.
    if (!IsEmpty(m_stackFiles))
        m_flags |= kFlagStackFiles;
    if (m_menubar != nullptr && !KvNameIsEmpty(m_menubar))
        m_flags |= kFlagMenubar;

    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagStack, handle);
    if (status != kKvIoStatusNormal)
        return status;
    // The object record is written from m_flags and m_rect, so both are changed for that one call.
    // The originals are put back before the status is tested, so a failed write does not leave the
    // stack altered.
    uint32_t flags = m_flags;
    KvRectangle rect = m_rect;
    if (version < kKvRecordVersionExtension)
        m_flags |= kFlagLegacy;
    // The size that fills the screen is not stored; the record gets the rectangle the stack had
    // before.
    if (isViewFullscreen())
        m_rect = m_view.restoreRect;
    // The offset is negative while a menu is scrolled down: a height of 300 with an offset of -40
    // is stored as 260.
    m_rect.height = uint16_t(m_rect.height + m_scrollOffset);
    status = saveObjectRecord(handle, false, forceExtended, version, context);
    m_flags = flags;
    m_rect = rect;
    if (status == kKvIoStatusNormal)
        status = saveFields(handle, version, context);
    if (status == kKvIoStatusNormal)
        status = saveChildren(handle, part, forceExtended, version, context);
    return status;
}

// Writes the fields in the order loadFields reads them, so a change to one needs the same change
// in the other. It relies on save having brought the presence flags up to date.
KvIoStatus KvStack::saveFields(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    bool ok = true;
    // Remembers that a write failed. Each later write is guarded by ok, so nothing follows a
    // failure, and the caller gets a plain error in place of the particular status.
    auto step = [&ok](KvIoStatus status) {
        if (status != kKvIoStatusNormal)
            ok = false;
    };
    // This zero and the next fill the four bytes that loadRecord reads as a single 32-bit number.
    step(KvIoWriteUInt16(0, handle));
    if (ok)
        step(KvIoWriteUInt16(0, handle));
    if (ok)
        step(KvIoWriteUInt32(m_icon, handle));
    if (ok && (m_flags & kFlagTitle) != 0)
        step(WriteTitle(m_title, handle, version));
    if (ok && (m_flags & kFlagDecorations) != 0) {
        step(KvIoWriteUInt16(m_decorations, handle));
        // Has to stay the same test as in loadFields, or the reader would be four bytes off from
        // here on.
        if (ok && (m_decorations & kDecorationsPlainNumber) == 0 && (m_decorations & kDecorationShaped) != 0)
            step(KvIoWriteUInt32(m_windowShape, handle));
    }
    if (ok && (m_flags & kFlagSizeLimits) != 0) {
        step(KvIoWriteUInt16(m_minWidth, handle));
        if (ok)
            step(KvIoWriteUInt16(m_minHeight, handle));
        if (ok)
            step(KvIoWriteUInt16(m_maxWidth, handle));
        if (ok)
            step(KvIoWriteUInt16(m_maxHeight, handle));
    }
    if (ok)
        step(WriteText(m_externals, handle, version));
    if (ok)
        step(KvFontTableWrite(context.fontTable, handle, version));
    if (ok && (m_flags & kFlagStackFiles) != 0)
        step(WriteText(m_stackFiles, handle, version));
    if (ok && (m_flags & kFlagMenubar) != 0)
        step(KvIoWriteName(m_menubar, handle, version >= kKvRecordVersionUnicode, 2));
    if (ok && (m_flags & kFlagLinkColors) != 0) {
        // m_linkColors is used without a null test because save sets this flag only when the set
        // exists.
        step(WriteLinkColor(m_linkColors->color, m_linkColors->colorName, handle, version));
        if (ok)
            step(WriteLinkColor(m_linkColors->hiliteColor, m_linkColors->hiliteName, handle, version));
        if (ok)
            step(WriteLinkColor(m_linkColors->visitedColor, m_linkColors->visitedName, handle, version));
        if (ok)
            step(KvIoWriteUInt8(m_linkColors->underline ? 1 : 0, handle));
    }
    if (ok)
        step(saveCustomProperties(handle, version));
    return ok ? kKvIoStatusNormal : kKvIoStatusError;
}

// The substacks must come last. loadChildren stops at the first stack tag, so a card or control
// written after a substack would be read back as a child of that substack.
KvIoStatus KvStack::saveChildren(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                                 KvStackFileContext &context) {
    KvIoStatus status = kKvIoStatusNormal;
    // The walk over a list ends when this returns false. The failing status stays in the outer
    // variable, which the method returns.
    auto save = [&](KvObject *object) {
        status = object->save(handle, part, forceExtended, version, context);
        return status == kKvIoStatusNormal;
    };
    if (KvDLListEach(m_cards, save) && KvDLListEach(m_controls, save) && KvDLListEach(m_audioClips, save) &&
        KvDLListEach(m_videoClips, save))
        KvDLListEach(m_substacks, save);
    return status;
}
