// The engine's clipboards: the system clipboard (copy, cut, paste and the
// clipboard properties), the selection clipboard and the drag board, each
// over a platform clipboard of items holding typed representations. Locks
// nest: the platform is read at the outermost lock and written at the
// outermost unlock, only when something changed. New data never mixes with
// data another application put there.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvObject;
class KvParagraph;

// The engine's names for the types it exchanges; the platform maps them to
// its own type strings.
enum KvClipboardKnownType : uint32_t {
    kKvClipboardTypeUtf8Text = 0,
    kKvClipboardTypeUtf16Text = 1,
    kKvClipboardTypeIsoLatin1Text = 2,
    kKvClipboardTypeMacRomanText = 3,
    kKvClipboardTypeWindows1252Text = 4,
    kKvClipboardTypeRtf = 5,
    kKvClipboardTypeHtml = 6,
    kKvClipboardTypePng = 7,
    kKvClipboardTypeGif = 8,
    kKvClipboardTypeJpeg = 9,
    kKvClipboardTypeTiff = 10,
    kKvClipboardTypeWindowsMetafile = 11,
    kKvClipboardTypeWindowsEnhancedMetafile = 12,
    kKvClipboardTypeDib = 13,
    kKvClipboardTypeDibV5 = 14,
    kKvClipboardTypeObjects = 15,
    kKvClipboardTypeStyledText = 16,
    kKvClipboardTypeFileUrl = 17,
    kKvClipboardTypeFileList = 18,
    kKvClipboardTypeUrl = 19,
    kKvClipboardTypeCount = 21,
};

class KvPlatformClipboardRepresentation {
public:
    virtual ~KvPlatformClipboardRepresentation() = default;
    // Borrowed.
    virtual KvStringRef typeString() = 0;
    // Retained for the caller; none when it cannot be read.
    virtual KvDataRef data() = 0;
};

class KvPlatformClipboardItem {
public:
    virtual ~KvPlatformClipboardItem() = default;
    virtual uint32_t representationCount() = 0;
    // Borrowed; none beyond the count.
    virtual KvPlatformClipboardRepresentation *representationAt(uint32_t index) = 0;
    // A representation of the same type is replaced.
    virtual bool addRepresentation(KvStringRef type, KvDataRef data) = 0;

    // Exact type comparison; none for an absent type.
    bool hasRepresentationOfType(KvStringRef type);
    KvPlatformClipboardRepresentation *fetchRepresentationOfType(KvStringRef type);
};

class KvPlatformClipboard {
public:
    virtual ~KvPlatformClipboard() = default;
    virtual uint32_t itemCount() = 0;
    // Borrowed; none beyond the end.
    virtual KvPlatformClipboardItem *itemAt(uint32_t index) = 0;
    virtual void clear() = 0;
    // Nothing another application wrote since our last write.
    virtual bool ownsContents() = 0;
    // The items came from outside the process.
    virtual bool holdsForeignContents() = 0;
    // A new item owned by the caller until attached.
    virtual KvPlatformClipboardItem *makeItem() = 0;
    // Takes the item over (also when it refuses).
    virtual bool attachItem(KvPlatformClipboardItem *item) = 0;
    virtual bool syncToPlatform() = 0;
    virtual bool syncFromPlatform() = 0;
    virtual bool flushToPlatform() = 0;
    // 1 on single-item platforms; all bits set where there is no limit.
    virtual uint32_t maxItemCount() = 0;
    // Borrowed; none when the platform has no such type.
    virtual KvStringRef typeStringFor(KvClipboardKnownType type) = 0;
    // One path (multi-item platforms) or a line-feed list of paths.
    virtual bool encodeFileList(KvStringRef paths, KvDataRef &r_data) = 0;
    virtual bool decodeFileList(KvDataRef data, KvStringRef &r_paths) = 0;
    // The platform's framing around UTF-8 HTML bytes, and the bytes inside
    // it; none where the platform frames nothing.
    virtual bool wrapHtml(KvDataRef html, KvDataRef &r_data);
    virtual bool unwrapHtml(KvDataRef data, KvDataRef &r_html);
    // The platform's bitmap bytes of a BMP file, and a BMP file of them;
    // the same bytes where the platform keeps BMP files as they are.
    virtual bool bmpToPlatform(KvDataRef bmp, KvDataRef &r_data);
    virtual bool bmpFromPlatform(KvDataRef data, KvDataRef &r_bmp);
};

class KvClipboard {
public:
    // Takes the platform clipboard over.
    KvClipboard(KvPlatformClipboard *platform, bool dragBoard);
    KvClipboard(const KvClipboard &) = delete;
    KvClipboard &operator=(const KvClipboard &) = delete;
    ~KvClipboard();

    // The count rises even when the pull fails (false); unlock balances it.
    bool lock(bool skipPull = false);
    bool unlock();
    bool isLocked() const { return m_lockCount > 0; }
    bool clear();
    bool ownsContents() { return m_platform->ownsContents(); }
    bool syncFromPlatform();
    bool syncToPlatform(bool force);
    bool flushToPlatform() { return m_platform->flushToPlatform(); }
    void dropForeignContents();
    bool isEmpty();
    bool isDragBoard() const { return m_dragBoard; }
    // For writers that go to the platform items directly: the outermost
    // unlock publishes.
    void markChanged() { m_dirty = true; }
    KvPlatformClipboard *platformClipboard() { return m_platform; }

    bool putText(KvStringRef text);
    bool putFileList(KvStringRef paths);
    bool putObjects(KvDataRef pickle);
    bool putRtf(KvDataRef data);
    bool putPng(KvDataRef data);
    bool putGif(KvDataRef data);
    bool putJpeg(KvDataRef data);
    // A BMP file as the platform's bitmap: a version-5 one when its header
    // is that long, else the plain one.
    bool putBmp(KvDataRef data);
    bool putWindowsMetafile(KvDataRef data);
    bool putWindowsEnhancedMetafile(KvDataRef data);
    // PNG, GIF, JPEG or BMP by signature; other data is refused untouched.
    bool putImage(KvDataRef data);
    bool setPrivateValue(KvValueRef value);
    void dropPrivateValue();

    bool containsText();
    bool containsFileList();
    bool containsObjects();
    bool containsRtf();
    bool containsHtml();
    bool containsStyledText();
    bool containsPng();
    bool containsGif();
    bool containsJpeg();
    // Either bitmap form.
    bool containsBmp();
    bool containsWindowsMetafile();
    bool containsWindowsEnhancedMetafile();
    bool containsImage();
    bool containsStyledTextLike();
    bool containsTextLike();
    bool containsPrivateValue() const { return m_privateValue != nullptr; }

    // Line endings come out as line feeds; without text the file list.
    bool fetchText(KvStringRef &r_text);
    bool fetchFileList(KvStringRef &r_paths);
    bool fetchObjects(KvDataRef &r_pickle);
    bool fetchRtf(KvDataRef &r_data);
    bool fetchPng(KvDataRef &r_data);
    bool fetchGif(KvDataRef &r_data);
    bool fetchJpeg(KvDataRef &r_data);
    // A BMP file of the version-5 bitmap, else of the plain one.
    bool fetchBmp(KvDataRef &r_data);
    bool fetchWindowsMetafile(KvDataRef &r_data);
    bool fetchWindowsEnhancedMetafile(KvDataRef &r_data);
    // PNG, then JPEG, then GIF, then BMP.
    bool fetchImage(KvDataRef &r_data);
    bool fetchPrivateValue(KvValueRef &r_value);

    // Styled text (clipboard_styled_text.cpp). A styled-text pickle goes on
    // with its RTF, HTML and plain-text forms; RTF and HTML for it are read
    // into one first.
    bool putStyledText(KvDataRef pickle);
    bool putRtfText(KvDataRef rtf);
    bool putHtmlText(KvStringRef html);
    bool putStyledTextArray(KvValueRef array);
    // HTML stored as it is (UTF-8 in the platform's framing).
    bool putHtml(KvStringRef html);
    // The pickle, else one made from the RTF, the HTML or the plain text,
    // the first of them present.
    bool fetchStyledText(KvDataRef &r_pickle);
    bool fetchRtfText(KvDataRef &r_rtf);
    bool fetchHtmlText(KvStringRef &r_html);
    bool fetchStyledTextArray(KvArrayRef &r_array);
    bool fetchHtml(KvStringRef &r_html);
    // The styled text as a list of the owner's, else the plain text cut at
    // line feeds; none when the clipboard holds neither.
    KvParagraph *fetchParagraphs(KvObject *owner);

    // The data of item 0's representation of the type.
    bool fetchRepresentation(KvClipboardKnownType type, KvDataRef &r_data);
    // The known text types the platform names, in order, encoded.
    bool putTextInItem(KvPlatformClipboardItem *item, KvStringRef text);

private:
    bool hasType(KvClipboardKnownType type);
    bool putSingle(KvClipboardKnownType type, KvDataRef data);
    // Item 0, made and attached when there is none.
    KvPlatformClipboardItem *writableItem();
    bool beginPut();

    KvPlatformClipboard *m_platform;
    KvValueRef m_privateValue;
    uint32_t m_lockCount;
    bool m_dirty;
    bool m_dragBoard;
};

// The three clipboards, made at engine open when the platform supplies
// platform clipboards; none before and after.
extern KvClipboard *g_clipboard;
extern KvClipboard *g_selectionClipboard;
extern KvClipboard *g_dragboard;

// The platform's clipboards: 0 the system one, 1 the selection, 2 the drag
// board. The platform layer defines it; none when it has no clipboard.
KvPlatformClipboard *KvPlatformClipboardCreate(uint32_t kind);

// Engine open and close.
bool KvClipboardsCreate(void);
void KvClipboardsDestroy(void);
