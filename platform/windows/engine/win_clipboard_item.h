// The item of a halvex-win clipboard and its representations: our own
// (type strings and data, mirrored in our data object) or another
// program's (its formats, read when first asked for).
#pragma once

#include <memory>
#include <vector>

#include "engine/core/clipboard.h"
#include "platform/windows/standin/win_ole.h"

class KvWinDataObject;
class KvWinRawClipboard;

class KvWinClipboardItemRep final : public KvPlatformClipboardRepresentation {
  public:
    // Ours: the type and data retained.
    KvWinClipboardItemRep(KvStringRef type, KvDataRef data);
    // Another program's: the format as it listed it, read from its object.
    KvWinClipboardItemRep(IDataObject *object, const FORMATETC &format);
    ~KvWinClipboardItemRep() override;
    KvWinClipboardItemRep(const KvWinClipboardItemRep &) = delete;
    KvWinClipboardItemRep &operator=(const KvWinClipboardItemRep &) = delete;

    KvStringRef typeString() override;
    KvDataRef data() override;
    void replaceData(KvDataRef data);

  private:
    IDataObject *m_object = nullptr;
    FORMATETC m_format{};
    KvStringRef m_type = nullptr;
    KvDataRef m_data = nullptr;
    bool m_read = false;
};

class KvWinClipboardItem final : public KvPlatformClipboardItem {
  public:
    // Ours, with a new empty data object.
    explicit KvWinClipboardItem(KvWinRawClipboard &owner);
    // Another program's: takes one reference to the object (none allowed).
    KvWinClipboardItem(KvWinRawClipboard &owner, IDataObject *foreign);
    ~KvWinClipboardItem() override;
    KvWinClipboardItem(const KvWinClipboardItem &) = delete;
    KvWinClipboardItem &operator=(const KvWinClipboardItem &) = delete;

    // The foreign object's formats, once; false when it cannot list them.
    bool listForeignFormats();
    bool isExternal() const { return m_external; }
    // Our data object or the foreign one; none for an empty external item.
    IDataObject *object() const;

    uint32_t representationCount() override { return uint32_t(m_reps.size()); }
    KvPlatformClipboardRepresentation *representationAt(uint32_t index) override;
    // False on an external item, and when a picture cannot be made a bitmap
    // (the picture stays).
    bool addRepresentation(KvStringRef type, KvDataRef data) override;

  private:
    bool addOne(KvStringRef type, KvDataRef data);
    bool addNamed(const char *type, KvDataRef data);
    bool hasNamed(const char *type);
    bool addBitmapOfPicture(KvDataRef data);

    KvWinRawClipboard &m_owner;
    bool m_external;
    KvWinDataObject *m_local = nullptr;
    IDataObject *m_foreign = nullptr;
    std::vector<std::unique_ptr<KvWinClipboardItemRep>> m_reps;
};
