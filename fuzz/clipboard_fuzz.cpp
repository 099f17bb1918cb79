// Feeds arbitrary bytes, as another application would leave them on the
// pasteboard, to the clipboard's text, file-list, image, object and styled
// text reads (RTF and HTML read into styled text and written back): the
// first two bytes choose the types the bytes are offered under, the rest is
// split between two items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/clipboard.h"
#include "engine/core/system_wrappers.h"
#include "engine/text/rich_text.h"
#include "foundation/kv_error.h"
#include "fuzz/fuzz_pickle_objects.h"
#include "platform/macos/standin/pasteboard_standin.h"

namespace {

const char *const kTypes[] = {
    "public.utf8-plain-text", "public.utf16-external-plain-text", "com.apple.traditional-mac-plain-text",
    "public.file-url",        "com.tessmark.ombrelix.objects-1",  "public.png",
    "com.compuserve.gif",     "public.jpeg",                      "public.rtf",
    "public.html",            "com.tessmark.ombrelix.text-styled-1",
};
constexpr uint32_t kTypeCount = sizeof kTypes / sizeof kTypes[0];

KvClipboard *s_clipboard = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzPickleInitialize();
    // RTF names code pages, which the platform converts.
    KvSysCreateSystemInterface();
    s_clipboard = new KvClipboard(KvPlatformClipboardCreate(0), false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t choice = uint32_t(data[0]) | uint32_t(data[1]) << 8;
    std::vector<uint8_t> bytes(data + 2, data + size);
    size_t half = bytes.size() / 2;
    KvStandinPasteboardItem first, second;
    for (uint32_t index = 0; index < kTypeCount; ++index) {
        if ((choice & (1u << index)) == 0)
            continue;
        first.types.emplace_back(kTypes[index], std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(half)));
        second.types.emplace_back(kTypes[index], std::vector<uint8_t>(bytes.begin() + long(half), bytes.end()));
    }
    KvStandinPasteboardWriteAsOtherApplication(kKvStandinGeneralPasteboard, {first, second});

    KvAutoString text, files;
    s_clipboard->fetchText(text.OutRef());
    s_clipboard->fetchFileList(files.OutRef());
    KvAutoData image, pickle;
    s_clipboard->fetchImage(image.OutRef());
    if (s_clipboard->fetchObjects(pickle.OutRef())) {
        KvObject *objects = nullptr;
        if (KvObjectPickleRead(pickle, nullptr, objects))
            FuzzPickleDestroy(objects);
    }
    KvAutoData styled, rtf;
    KvAutoString html;
    s_clipboard->fetchStyledText(styled.OutRef());
    s_clipboard->fetchRtf(rtf.OutRef());
    s_clipboard->fetchHtml(html.OutRef());
    KvParagraph *paragraphs = s_clipboard->fetchParagraphs(nullptr);
    KvParagraphListDelete(paragraphs);
    KvErrorReset();
    return 0;
}
