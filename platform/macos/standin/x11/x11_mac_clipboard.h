// The stand-in's general pasteboard as the X CLIPBOARD selection: each
// write is offered under the targets X programs ask for, and what another
// client owns reads back as pasteboard items (one per file of a URI list).
#pragma once

#include "platform/macos/standin/pasteboard_standin.h"
#include "platform/shared/x11/x11_clipboard.h"

// Pasteboard items as X targets and back, for the clipboard and drags.
KvX11ClipboardContents KvX11MacContentsOfItems(const std::vector<KvStandinPasteboardItem> &items);
std::vector<KvStandinPasteboardItem> KvX11MacItemsOfContents(const KvX11ClipboardContents &contents);

class KvX11MacClipboard final : public KvStandinPasteboardSystem {
public:
    explicit KvX11MacClipboard(KvX11Clipboard &clipboard) : m_clipboard(clipboard) {}
    void written(const std::vector<KvStandinPasteboardItem> &items) override;
    uint64_t otherWrites() override { return m_clipboard.losses(); }
    std::vector<KvStandinPasteboardItem> read() override;

private:
    KvX11Clipboard &m_clipboard;
};
