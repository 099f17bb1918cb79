// A group's record in stack files and pickles: the object record, label,
// margins and bounding rectangle, then the children's records up to the
// end tag. Scrolled children are stored at their unscrolled positions.
#include <initializer_list>
#include <new>

#include "engine/core/object_stream.h"
#include "engine/core/stack_file_context.h"
#include "engine/core/stack_file_format.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/objects/stacks/group.h"
#include "engine/objects/model/object_record.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Reads and writes one group in a stack stream, with load and save as mirror images: a field added
// to one must appear at the same place in the other. Flag bits decide which optional fields
// follow, so the object record that carries them comes first. Children are handled by recursion, a
// nested group running the same load or save, with the nesting depth kept in the shared context
// and the scroll offset in a global. The extended pair carries the clipping flag, which the main
// part does not write itself.
constexpr uint8_t kTagGroupEnd = 6;
constexpr uint32_t kVersionFirstRelease = 1000;
constexpr uint32_t kExtensionClipsToRect = 0x1;

// The save offset while a scrolled group writes its children.
class SaveOffset {
public:
    SaveOffset(int32_t dx, int32_t dy) : m_saved(g_saveOriginOffset) {
        // The sum is taken in unsigned 16-bit steps so that it wraps instead of overflowing: 32767
        // plus 1 becomes -32768. Adding to the saved value, not replacing it, lets scrolled groups
        // nest, each contributing its own offset.
        g_saveOriginOffset.x = int16_t(uint16_t(uint16_t(m_saved.x) + uint16_t(dx)));
        g_saveOriginOffset.y = int16_t(uint16_t(uint16_t(m_saved.y) + uint16_t(dy)));
    }
    ~SaveOffset() { g_saveOriginOffset = m_saved; }
    SaveOffset(const SaveOffset &) = delete;
    SaveOffset &operator=(const SaveOffset &) = delete;

private:
    KvPoint m_saved;
};

// Counts the groups being read so that a deep file cannot exhaust the stack.
class NestingGuard {
public:
    // The count lives in the context because each nested group is a separate object sharing only
    // that. It is raised before the test, so a group at exactly kKvGroupMaxNesting still loads and
    // the next one down fails; the destructor lowers it on every return path.
    explicit NestingGuard(KvStackFileContext &context) : m_context(context) { m_context.groupDepth++; }
    ~NestingGuard() { m_context.groupDepth--; }
    NestingGuard(const NestingGuard &) = delete;
    NestingGuard &operator=(const NestingGuard &) = delete;
    bool tooDeep() const { return m_context.groupDepth > kKvGroupMaxNesting; }

private:
    KvStackFileContext &m_context;
};

// Tags of the controls a group may hold.
bool IsChildTag(uint8_t tag) {
    switch (tag) {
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
    case kKvObjectTagWidget: return true;
    default: return false;
    }
}

bool SameRectangle(const KvRectangle &a, const KvRectangle &b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

} // namespace

KvIoStatus KvGroup::load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) {
    NestingGuard nesting(context);
    if (nesting.tooDeep())
        return kKvIoStatusError;
    KvIoStatus status = loadObjectRecord(handle, version, context);
    if (status != kKvIoStatusNormal)
        return status;
    // Older files mark every background as shared.
    if (isBackground())
        m_flags |= kKvGroupFlagShared;
    // This must come after the object record and before the label, because the older label reader
    // below is told the encoding through m_labelUtf16.
    if (hasUnicodeFontMark())
        m_labelUtf16 = true;
    if ((m_flags & kKvGroupFlagLabel) != 0) {
        KvStringRef label = nullptr;
        status = version >= kKvRecordVersionUnicode
                     ? KvIoReadString(label, handle, true, 2, context.read)
                     : KvIoReadStringEncoded(label, handle, m_labelUtf16, 2, context.read);
        if (status != kKvIoStatusNormal)
            return status;
        // The old label is released only once the new one has been read, so a failed read leaves
        // the group's label as it was.
        KvValueRelease(m_label);
        m_label = label;
    }
    if ((m_flags & kKvGroupFlagMargins) != 0) {
        if ((status = KvIoReadInt16(m_leftMargin, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadInt16(m_rightMargin, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadInt16(m_topMargin, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadInt16(m_bottomMargin, handle)) != kKvIoStatusNormal)
            return status;
        // Margins that all equal the default lose their flag, and the next save then omits them.
        // With a default of 4, the values 4, 4, 4, 4 drop the flag, while 4, 4, 4, 5 keep it.
        int16_t margin = int16_t(g_defaultControlMargin);
        if (m_leftMargin == margin && m_rightMargin == margin && m_topMargin == margin && m_bottomMargin == margin)
            m_flags &= ~kKvGroupFlagMargins;
    }
    if ((m_flags & kKvGroupFlagBoundingRect) != 0) {
        if ((status = KvIoReadInt16(m_contentBounds.x, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadInt16(m_contentBounds.y, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(m_contentBounds.width, handle)) != kKvIoStatusNormal ||
            (status = KvIoReadUInt16(m_contentBounds.height, handle)) != kKvIoStatusNormal)
            return status;
    }
    if ((status = loadCustomProperties(handle, version, context)) != kKvIoStatusNormal)
        return status;

    for (;;) {
        uint8_t tag;
        if ((status = KvIoReadUInt8(tag, handle)) != kKvIoStatusNormal)
            return status;
        if (tag == kTagGroupEnd)
            break;
        // A tag that no child uses belongs to whoever reads after this group, so the one byte is
        // given back and the result is that of the seek. This exit bypasses the first-release step
        // below, which is reached only through the end tag.
        if (!IsChildTag(tag))
            return KvIoHandleSeekCur(handle, -1);
        KvControl *child = KvControlCreateForTag(tag);
        // Controls carry no length, so a kind without a reader cannot be
        // stepped over.
        if (child == nullptr)
            return kKvIoStatusError;
        child->setOwner(this);
        // Until it is appended, the child belongs to this loop and must be deleted on failure.
        // Siblings read earlier stay in m_controls.
        if ((status = child->load(handle, version, context)) != kKvIoStatusNormal) {
            delete child;
            return status;
        }
        // A bar accepted by takeLoadedScrollbar stays out of the child list; one it turns down is
        // kept as an ordinary child.
        if (tag == kKvObjectTagScrollbar && takeLoadedScrollbar(child))
            continue;
        // This runs after the child's own load, which may just have set the shared flag through
        // the background test above.
        if (tag == kKvObjectTagGroup)
            child->setFlags(kKvGroupFlagNotBackground, kKvGroupFlagShared | kKvGroupFlagNotBackground);
        KvDLListAppend(child, m_controls);
    }
    // For this version, a group whose computed content bounds equal its rectangle loses its opaque
    // and border flags. The computation overwrites m_contentBounds, so bounds read from the file
    // are put back afterwards; without them the computed ones stay.
    if (version == kVersionFirstRelease) {
        KvRectangle saved = m_contentBounds;
        computeContentBounds();
        if (SameRectangle(m_contentBounds, m_rect))
            m_flags &= ~(kKvObjectFlagOpaque | kKvObjectFlagShowBorder);
        if ((m_flags & kKvGroupFlagBoundingRect) != 0)
            m_contentBounds = saved;
    }
    return kKvIoStatusNormal;
}

KvIoStatus KvGroup::save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                         KvStackFileContext &context) {
    KvIoStatus status = KvIoWriteUInt8(kKvObjectTagGroup, handle);
    bool clips = (m_groupFlags & kKvGroupClipsToRect) != 0;
    // Clipping forces the extended part, since saveExtended is where that flag is written.
    if (status == kKvIoStatusNormal)
        status = saveObjectRecord(handle, false, clips || forceExtended, version, context);
    // With the label flag set, load expects a string, so a null label is written as an empty one
    // and not left out. The version test matches the one in load.
    if (status == kKvIoStatusNormal && (m_flags & kKvGroupFlagLabel) != 0)
        status = version >= kKvRecordVersionUnicode
                     ? KvIoWriteString(m_label != nullptr ? m_label : kKvEmptyString, handle, true, 2)
                     : KvIoWriteStringEncoded(m_label != nullptr ? m_label : kKvEmptyString, handle, m_labelUtf16, 2);
    if (status == kKvIoStatusNormal && (m_flags & kKvGroupFlagMargins) != 0) {
        for (int16_t margin : {m_leftMargin, m_rightMargin, m_topMargin, m_bottomMargin})
            if (status == kKvIoStatusNormal)
                status = KvIoWriteInt16(margin, handle);
    }
    // This stays in force until the function returns, so it covers the bounds and all the
    // children, while the group's own object record above was written under the enclosing offset
    // alone. With no outer offset, a scroll of 40 turns a content x of -25 into a stored 15.
    SaveOffset offset(m_scrollX, m_scrollY);
    if (status == kKvIoStatusNormal && (m_flags & kKvGroupFlagBoundingRect) != 0) {
        int16_t left = int16_t(uint16_t(uint16_t(m_contentBounds.x) + uint16_t(g_saveOriginOffset.x)));
        int16_t top = int16_t(uint16_t(uint16_t(m_contentBounds.y) + uint16_t(g_saveOriginOffset.y)));
        if ((status = KvIoWriteInt16(left, handle)) == kKvIoStatusNormal &&
            (status = KvIoWriteInt16(top, handle)) == kKvIoStatusNormal &&
            (status = KvIoWriteUInt16(m_contentBounds.width, handle)) == kKvIoStatusNormal)
            status = KvIoWriteUInt16(m_contentBounds.height, handle);
    }
    if (status == kKvIoStatusNormal)
        status = saveCustomProperties(handle, version);
    for (KvControl *bar : {m_vScrollbar, m_hScrollbar})
        if (status == kKvIoStatusNormal && bar != nullptr)
            status = bar->save(handle, part, forceExtended, version, context);
    if (status == kKvIoStatusNormal)
        KvDLListEach(m_controls, [&](KvControl *child) {
            // The lambda shares status with the function, so a child's failure ends the save
            // before the end tag is written.
            status = child->save(handle, part, forceExtended, version, context);
            return status == kKvIoStatusNormal;
        });
    if (status != kKvIoStatusNormal)
        return status;
    return KvIoWriteUInt8(kTagGroupEnd, handle);
}

KvIoStatus KvGroup::saveExtended(KvObjectOutputStream &stream, uint32_t, uint32_t version) {
    // A tag is written even when the group does not clip, with no flags and zero length, because
    // loadExtended reads one whenever bytes remain.
    KvIoStatus status = stream.writeTag((m_groupFlags & kKvGroupClipsToRect) != 0 ? kExtensionClipsToRect : 0, 0);
    if (status == kKvIoStatusNormal)
        status = saveExtendedBase(stream, version);
    return status;
}

KvIoStatus KvGroup::loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) {
    if (remaining == 0)
        return kKvIoStatusNormal;
    uint32_t tag, length, headerSize;
    KvIoStatus status = stream.readTag(tag, length, headerSize);
    if (status != kKvIoStatusNormal)
        return status;
    // The position is marked right after the tag header so that skipToEnd can pass over length
    // bytes of data that this reader does not interpret.
    stream.mark();
    if ((tag & kExtensionClipsToRect) != 0)
        m_groupFlags |= kKvGroupClipsToRect;
    if ((status = stream.skipToEnd(length)) != kKvIoStatusNormal)
        return status;
    // The sum is made in 64 bits because a length near 4294967295 plus the header would wrap to a
    // small number and pass the test. With 20 bytes remaining, a 4-byte header and length 0, the
    // base part is given 16.
    uint64_t used = uint64_t(headerSize) + length;
    if (used > remaining)
        return kKvIoStatusError;
    return loadExtendedBase(stream, version, uint32_t(remaining - used));
}
