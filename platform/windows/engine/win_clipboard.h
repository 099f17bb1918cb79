// halvex-win's platform clipboards: one over the OLE clipboard (the engine
// clipboard) and in-process ones (the selection clipboard and the drag
// board). Each holds at most one item: our own, whose data object carries
// its representations to other programs, or another program's data object
// wrapped as an external item. Engine thread only.
#pragma once

#include <memory>

#include "engine/core/clipboard.h"
#include "platform/windows/standin/win_ole.h"

class KvWinClipboardItem;

class KvWinRawClipboard : public KvPlatformClipboard {
  public:
    ~KvWinRawClipboard() override;

    // Wraps an object handed in from outside (a drop) as the external
    // item; none forgets it. Takes its own reference.
    bool setDataObject(IDataObject *object);
    // Representations added set it; a publish that fails keeps it.
    void markChanged() { m_changed = true; }
    bool isChanged() const { return m_changed; }

    uint32_t itemCount() override;
    KvPlatformClipboardItem *itemAt(uint32_t index) override;
    void clear() override;
    bool holdsForeignContents() override { return m_external; }
    KvPlatformClipboardItem *makeItem() override;
    bool attachItem(KvPlatformClipboardItem *item) override;
    uint32_t maxItemCount() override { return 1; }
    KvStringRef typeStringFor(KvClipboardKnownType type) override;
    bool encodeFileList(KvStringRef paths, KvDataRef &r_data) override;
    bool decodeFileList(KvDataRef data, KvStringRef &r_paths) override;
    bool wrapHtml(KvDataRef html, KvDataRef &r_data) override;
    bool unwrapHtml(KvDataRef data, KvDataRef &r_html) override;
    bool bmpToPlatform(KvDataRef bmp, KvDataRef &r_data) override;
    bool bmpFromPlatform(KvDataRef data, KvDataRef &r_bmp) override;

  protected:
    KvWinRawClipboard();
    // The item over another program's object; none when it cannot list
    // its formats.
    bool wrapForeign(IDataObject *object);
    // Our item was just made; the OLE clipboard takes it at once.
    virtual void itemMade(KvWinClipboardItem *) {}

    std::unique_ptr<KvWinClipboardItem> m_item;
    bool m_changed = false;
    bool m_external = false;

  private:
    KvStringRef m_types[kKvClipboardTypeCount] = {};
};

class KvWinOleClipboard final : public KvWinRawClipboard {
  public:
    KvWinOleClipboard() = default;
    bool ownsContents() override;
    bool syncToPlatform() override;
    bool syncFromPlatform() override;
    bool flushToPlatform() override;

  protected:
    void itemMade(KvWinClipboardItem *item) override;
};

class KvWinLocalClipboard final : public KvWinRawClipboard {
  public:
    KvWinLocalClipboard() = default;
    bool ownsContents() override { return false; }
    bool syncToPlatform() override { return true; }
    bool syncFromPlatform() override { return true; }
    bool flushToPlatform() override { return true; }
};
