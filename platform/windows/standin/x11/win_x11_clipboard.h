// The stand-in's OLE clipboard as the X CLIPBOARD selection: each object
// set is offered under the targets X programs ask for (text as UTF-8, the
// HTML document without its header, bitmaps as BMP files, dropped files as
// a URI list, registered formats under their names), and what another
// client owns reads back as clipboard formats.
#pragma once

#include "platform/shared/x11/x11_clipboard.h"
#include "platform/windows/standin/win_ole_data_object.h"

// Clipboard formats as X targets and back, for the clipboard and drags.
KvX11ClipboardContents KvWinX11ContentsOfEntries(const std::vector<KvStandinTransferEntry> &entries);
std::vector<KvStandinTransferEntry> KvWinX11EntriesOfContents(const KvX11ClipboardContents &contents);

class KvWinX11Clipboard final : public KvStandinClipboardSystem {
  public:
    explicit KvWinX11Clipboard(KvX11Clipboard &clipboard) : m_clipboard(clipboard) {}
    void written(const std::vector<KvStandinTransferEntry> &entries) override;
    uint64_t otherWrites() override { return m_clipboard.losses(); }
    std::vector<KvStandinTransferEntry> read() override;

  private:
    KvX11Clipboard &m_clipboard;
};
