// Feeds arbitrary bytes, as another Windows program would leave them on the
// clipboard, to the file-list, "HTML Format" and bitmap decoders. What they
// give must lie inside the data, and a decoded bitmap must go back to the
// same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/windows/engine/win_clipboard_transfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvWinTransferredFileList list = KvWinDecodeFileList(data, size);
    size_t units = 0;
    for (const std::u16string &name : list.names)
        units += name.size() + 1;
    if (units > size)
        abort();
    if (KvWinDecodeHtml(data, size).size() > size)
        abort();
    std::vector<uint8_t> file;
    if (KvWinDecodeBmp(data, size, file) && KvWinEncodeBmp(file.data(), file.size()) !=
                                                std::vector<uint8_t>(data, data + size))
        abort();
    return 0;
}
