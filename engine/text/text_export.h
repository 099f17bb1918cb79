// What the text export walker hands its callbacks, and the records through
// which readers of other text forms feed the import builder. Every text form
// of a field leaves through the walker and enters through the builder, so
// no reader or writer touches paragraphs directly. Main thread only.
#pragma once

#include <cstdint>

#include "engine/text/paragraph.h"
#include "engine/text/text_block.h"

// Walker flags.
enum : uint32_t {
    kKvExportParagraphs = 0x01,
    kKvExportLineBreaks = 0x02,
    kKvExportRuns = 0x04,
    kKvExportListNumbers = 0x08,
    kKvExportParagraphStyles = 0x10,
    kKvExportRunStyles = 0x20,
    kKvExportEffective = 0x40,
    kKvExportPlainText = kKvExportParagraphs | kKvExportRuns,
    kKvExportLabelledText = kKvExportPlainText | kKvExportListNumbers | kKvExportParagraphStyles,
    kKvExportWrappedText = kKvExportLabelledText | kKvExportLineBreaks,
};

// Walker events.
enum : uint32_t {
    kKvExportEventParagraphBegin = 0,
    kKvExportEventParagraphEnd = 1,
    kKvExportEventLineBreak = 2,
    kKvExportEventNativeRun = 3,
    kKvExportEventUnicodeRun = 4,
};

// Owned by the walker and reused for every event; text and range are only
// meaningful in run events, and the callback copies what it keeps.
struct KvExportEvent {
    bool hasParagraphStyle = false;
    KvParagraphStyle paragraphStyle;
    bool hasRunStyle = false;
    KvRunStyle runStyle;
    KvStringRef text = nullptr;
    int32_t start = 0;
    int32_t count = 0;
    bool firstParagraph = true;
    bool lastParagraph = false;
    int32_t listNumber = 0;
};

// False stops the walk.
typedef bool (*KvExportCallback)(void *context, uint32_t event, const KvExportEvent &data);

// A paragraph record of the import builder; 0 (or -1 for colours, which are
// 0xBBGGRR) means not set.
struct KvRtfParagraphRecord {
    int32_t alignment = 0;
    int32_t listStyle = 0;
    int32_t listDepth = 1;
    int32_t borderWidth = 0;
    int32_t padding = 0;
    int32_t firstIndent = 0;
    int32_t leftIndent = 0;
    int32_t rightIndent = 0;
    int32_t spaceAbove = 0;
    int32_t spaceBelow = 0;
    int32_t backColor = -1;
    int32_t borderColor = -1;
    KvStringRef metadata = nullptr;
};

// A run record of the import builder: characters native or UTF-16.
struct KvRtfRunRecord {
    int32_t foreColor = -1;
    int32_t backColor = -1;
    const char *fontName = nullptr;
    int32_t textSize = 0;
    int32_t textStyle = 0;
    int32_t textShift = 0;
    KvNameRef linkText = nullptr;
    KvStringRef metadata = nullptr;
    bool native = true;
    const void *characters = nullptr;
    int32_t count = 0;
};

// Appends a run to the list's last paragraph (a run record) or ends that
// paragraph and starts the next (none, with the paragraph record's style
// when given). Always true.
bool KvFieldImportCallback(KvParagraph *&x_list, const KvRtfParagraphRecord *paragraph, const KvRtfRunRecord *run);
// A new paragraph of the owner, with the style when given, appended to the
// list or starting it.
bool KvFieldImportAddParagraph(KvObject *owner, KvParagraph *&x_list, const KvParagraphStyle *style);
// The bytes as a new run of the paragraph (UTF-16 code units in host order
// when unicode is set, else native characters) carrying the style; nothing
// for no bytes.
bool KvFieldImportAddRun(KvParagraph *paragraph, const KvRunStyle &style, const void *bytes, uint32_t byteCount,
                         bool unicode);
