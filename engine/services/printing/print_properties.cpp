/*
 * Carries the printer properties between script values and the shared printer g_printer. Plain
 * values go straight through: a getter writes into untyped storage and a setter reads from it,
 * both relying on the property's declared type to match the cast. Output destinations and page
 * ranges need more, so each has a structure with functions that parse it from text, format it as
 * text and free it, joined in the exported descriptions. Parsers throw an error with the bad text,
 * while the getters and setters that report failure only set the context's status.
 */
#include "engine/services/printing/print_properties.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_lists.h"
#include "engine/objects/model/setting_accessors.h"
#include "engine/script/core/execution_context.h"
#include "engine/services/printing/print_controller.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_split.h"

using namespace KvSettingAccess;

namespace {

constexpr uint16_t kErrorBadPrintSetting = 438;

const KvPropertyEnumElement kFeatures[] = {
    {"collate", 0, false},
    {"copies", 1, false},
    {"color", 2, false},
    {"duplex", 3, false},
};
// getRotated and setRotated use these numbers directly, with 2 and 3 as the landscape pair, so
// renumbering has to include them.
const KvPropertyEnumElement kOrientations[] = {
    {"portrait", 0, false},
    {"reverse portrait", 1, false},
    {"landscape", 2, false},
    {"reverse landscape", 3, false},
};
const KvPropertyEnumElement kDuplexModes[] = {
    {"none", 0, false},
    {"short edge", 1, false},
    {"long edge", 2, false},
};

// --- printer output ----------------------------------------------------------

struct DeviceOutput {
    int32_t type;
    // An owned reference, released by FreeDeviceOutput; null when the output has no location.
    KvStringRef location;
};

// Accepts "preview", "device" and "file:" followed by a location, in upper or lower case; other
// text, "system" included, throws. The value starts as a plain device output, so the early returns
// and the error path leave storage that can still be formatted.
void ParseDeviceOutput(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    DeviceOutput &output = *static_cast<DeviceOutput *>(r_storage);
    output = {kKvPrintOutputDevice, nullptr};
    if (KvStringIsEqualToCString(string, "preview", kKvCompareCaseless)) {
        output.type = kKvPrintOutputPreview;
        return;
    }
    if (KvStringIsEqualToCString(string, "device", kKvCompareCaseless))
        return;
    KvAutoString head, tail;
    uint32_t colon = 0;
    // The colon is looked for first, so a bare "file" is refused. For "file:out.ps" the head is
    // "file" and the tail "out.ps".
    if (!KvStringFirstIndexOfChar(string, ':', 0, kKvCompareExact, colon) ||
        !KvStringDivideAtChar(string, ':', kKvCompareExact, head.OutRef(), tail.OutRef()) ||
        !KvStringIsEqualToCString(head, "file", kKvCompareCaseless)) {
        context.throwError(kErrorBadPrintSetting, string);
        return;
    }
    output.type = kKvPrintOutputFile;
    // Take moves the reference out of the automatic string, which would otherwise release it on
    // return.
    output.location = tail.Take();
}

void FormatDeviceOutput(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    const DeviceOutput &output = *static_cast<const DeviceOutput *>(storage);
    bool made;
    switch (output.type) {
    case kKvPrintOutputPreview:
        made = KvStringFormat(r_string, "preview");
        break;
    case kKvPrintOutputFile:
        made = KvStringFormat(r_string, "file:%@", output.location != nullptr ? output.location : kKvEmptyString);
        break;
    case kKvPrintOutputSystem:
        made = KvStringFormat(r_string, "system");
        break;
    default:
        made = KvStringFormat(r_string, "device");
        break;
    }
    if (!made)
        r_string = nullptr;
}

void FreeDeviceOutput(KvExecutionContext &, void *storage) {
    DeviceOutput &output = *static_cast<DeviceOutput *>(storage);
    KvValueRelease(output.location);
    output.location = nullptr;
}

// --- page ranges -------------------------------------------------------------

struct PageRanges {
    // Above 0, the number of entries in ranges; otherwise one of the kKvPrintRanges values, with
    // ranges null.
    int32_t count;
    // Owned by this structure and freed by FreePageRanges, so it must not point at the printer's
    // own list.
    KvRange *ranges;
};

// Empty text is refused before the coercion, which makes "3-" and "1,,2" errors.
bool ParsePageNumber(KvExecutionContext &context, KvStringRef text, int32_t &r_number) {
    return !KvStringIsEmpty(text) && context.coerceToInteger(text, r_number);
}

// One item: "n" or "a-b"; a range written backwards names the same pages.
bool ParseRangeItem(KvExecutionContext &context, KvStringRef item, KvRange *&x_ranges, uint32_t &x_count) {
    uint32_t dash = 0;
    int32_t from, to;
    // The search starts at the second character, so a leading minus stays with its number: "-3-4"
    // splits into "-3" and "4".
    if (KvStringFirstIndexOfChar(item, '-', 1, kKvCompareExact, dash)) {
        KvAutoString head, tail;
        // For "12-15" the dash is at 2: the head is 2 characters from 0, and the tail is 5 - 2 - 1
        // = 2 characters from 3.
        if (!KvStringCopySubstring(item, {0, dash}, head.OutRef()) ||
            !KvStringCopySubstring(item, {dash + 1, KvStringGetLength(item) - dash - 1}, tail.OutRef()) ||
            !ParsePageNumber(context, head, from) || !ParsePageNumber(context, tail, to))
            return false;
    } else {
        if (!ParsePageNumber(context, item, from))
            return false;
        to = from;
    }
    // "7-3" goes in as 3 to 7. A failed insertion returns false too, and so ends in the same error
    // as unreadable text.
    return from <= to ? KvRangeListInsert(x_ranges, x_count, from, to) : KvRangeListInsert(x_ranges, x_count, to, from);
}

// Empty text means the same as "all". The words are kept as a count of 0 or below with no list.
// The result stays at "all" until the whole text has been read, so an error leaves nothing
// half-built in it.
void ParsePageRanges(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    PageRanges &ranges = *static_cast<PageRanges *>(r_storage);
    ranges = {kKvPrintRangesAll, nullptr};
    if (KvStringIsEmpty(string) || KvStringIsEqualToCString(string, "all", kKvCompareCaseless))
        return;
    if (KvStringIsEqualToCString(string, "current", kKvCompareCaseless)) {
        ranges.count = kKvPrintRangesCurrent;
        return;
    }
    if (KvStringIsEqualToCString(string, "selection", kKvCompareCaseless)) {
        ranges.count = kKvPrintRangesSelection;
        return;
    }
    KvRange *list = nullptr;
    uint32_t count = 0;
    uint32_t start = 0;
    uint32_t length = KvStringGetLength(string);
    // Takes one item per pass. In "1-3,7" the first comma is at 3, so the item is "1-3" and the
    // next start is 4; the second pass finds no comma, takes the 1 remaining character "7" and
    // ends. A trailing comma leaves an empty last item, which is an error.
    while (true) {
        uint32_t comma = length;
        bool more = KvStringFirstIndexOfChar(string, ',', start, kKvCompareExact, comma);
        KvAutoString item;
        if (!KvStringCopySubstring(string, {start, (more ? comma : length) - start}, item.OutRef()) ||
            !ParseRangeItem(context, item, list, count)) {
            KvMemoryDeallocate(list);
            context.throwError(kErrorBadPrintSetting, string);
            return;
        }
        if (!more)
            break;
        start = comma + 1;
    }
    // The list changes hands here and belongs to the result from now on.
    ranges.count = int32_t(count);
    ranges.ranges = list;
}

void FormatPageRanges(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    const PageRanges &ranges = *static_cast<const PageRanges *>(storage);
    // A count of 0 or below that is neither special value reads as "all", so the loop further down
    // runs only for a real list.
    const char *word = ranges.count == kKvPrintRangesSelection ? "selection"
                       : ranges.count == kKvPrintRangesCurrent ? "current"
                       : ranges.count <= 0                     ? "all"
                                                               : nullptr;
    if (word != nullptr) {
        if (!KvStringFormat(r_string, "%s", word))
            r_string = nullptr;
        return;
    }
    KvStringRef text = nullptr;
    if (!KvStringCreateMutable(0, text)) {
        r_string = nullptr;
        return;
    }
    for (int32_t i = 0; i < ranges.count; i++) {
        const KvRange &range = ranges.ranges[i];
        // A range of one page is written as a single number, so 1 to 3 and 7 to 7 give "1-3,7", a
        // text ParsePageRanges can read back.
        bool appended = range.from == range.to
                            ? KvStringAppendFormat(text, i == 0 ? "%d" : ",%d", range.from)
                            : KvStringAppendFormat(text, i == 0 ? "%d-%d" : ",%d-%d", range.from, range.to);
        if (!appended) {
            KvValueRelease(text);
            r_string = nullptr;
            return;
        }
    }
    r_string = text;
}

void FreePageRanges(KvExecutionContext &, void *storage) {
    PageRanges &ranges = *static_cast<PageRanges *>(storage);
    KvMemoryDeallocate(ranges.ranges);
    ranges.ranges = nullptr;
}

// Null text and a failed conversion both end in GiveString with null and set no error status,
// unlike the location in getPrinterOutput.
void GiveCString(void *storage, const char *text) {
    KvStringRef string = nullptr;
    if (text != nullptr && KvStringCreateWithCString(text, string)) {
        ValueAt(storage) = string;
        return;
    }
    GiveString(storage, nullptr);
}

// The casts cut the fraction off toward zero, so 595.9 becomes 595.
void GiveRectangle(void *storage, const KvPrintRectangle &rect) {
    int32_t *quad = static_cast<int32_t *>(storage);
    quad[0] = int32_t(rect.left);
    quad[1] = int32_t(rect.top);
    quad[2] = int32_t(rect.right);
    quad[3] = int32_t(rect.bottom);
}

// The reference stays with the storage, so callers here use it without releasing it.
KvStringRef StringAt(void *storage) {
    return static_cast<KvStringRef>(ValueAt(storage));
}

// Takes success, not failure, as its argument: pass the outcome of a call as it is. True leaves
// the status untouched, so an earlier error is not cleared.
void Failed(KvExecutionContext &context, bool done) {
    if (!done)
        context.status = kKvEngineStatusError;
}

} // namespace

// The number is the length of the table beside it and has to change with it; the same goes for the
// two enum descriptions that follow.
const KvPropertySetInfo kKvPrintingPrinterFeaturesSetInfo = {"Printing.PrinterFeatures", 4, kFeatures};
const KvPropertyEnumInfo kKvPrintingPrinterOrientationEnumInfo = {"Printing.PrinterOrientation", 4, kOrientations};
const KvPropertyEnumInfo kKvPrintingPrintJobDuplexEnumInfo = {"Printing.PrintJobDuplex", 3, kDuplexModes};
// The size must stay that of the structure to which the parse, format and free functions, and
// getRanges and setRanges, cast the storage.
const KvPropertyCustomInfo kKvPrintingPrinterPageRangeCustomInfo = {
    "Printing.PrinterPageRange", sizeof(PageRanges), ParsePageRanges, FormatPageRanges, FreePageRanges,
};
const KvPropertyCustomInfo kKvPrinterPrintDeviceOutputCustomInfo = {
    "Printer.PrintDeviceOutput", sizeof(DeviceOutput), ParseDeviceOutput, FormatDeviceOutput, FreeDeviceOutput,
};

namespace KvPrintSettings {

void getPrinterName(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Starts as null and is stored on failure too, so the slot does not keep an undefined value.
    KvStringRef name = nullptr;
    Failed(context, g_printer->getPrinterName(name));
    ValueAt(storage) = name;
}
// A refused printer sets no error status here; it shows only in the printer's result.
void setPrinterName(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setPrinterName(StringAt(storage));
}

void getPrinterSettings(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvDataRef data = nullptr;
    Failed(context, g_printer->getPrinterSettings(data));
    ValueAt(storage) = data;
}
void setPrinterSettings(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setPrinterSettings(static_cast<KvDataRef>(ValueAt(storage)));
}

void getPrinterFeatures(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_printer->getDeviceFeatures();
}

void getPrinterOutput(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    DeviceOutput &output = *static_cast<DeviceOutput *>(storage);
    output = {g_printer->getDeviceOutputType(), nullptr};
    const char *location = g_printer->getDeviceOutputLocation();
    // The location is filled in only when the printer has one, and its bytes are read as UTF-8.
    if (location != nullptr)
        Failed(context, KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(location), uint32_t(strlen(location)),
                                                kKvTextEncodingUTF8, false, output.location));
}
void setPrinterOutput(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    const DeviceOutput &output = *static_cast<const DeviceOutput *>(storage);
    Failed(context, g_printer->setDeviceOutput(output.type, output.location));
}

void getPaperSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    int32_t *pair = static_cast<int32_t *>(storage);
    pair[0] = g_printer->getPageWidth();
    pair[1] = g_printer->getPageHeight();
}
void setPaperSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    const int32_t *pair = static_cast<const int32_t *>(storage);
    g_printer->setPageSize(pair[0], pair[1]);
}

void getPaperOrientation(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = uint32_t(g_printer->getPageOrientation());
}
void setPaperOrientation(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setPageOrientation(int32_t(UnsignedAt(storage)));
}

void getPaperScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    RealAt(storage) = g_printer->getPageScale();
}
void setPaperScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setPageScale(RealAt(storage));
}

void getPaperRectangle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveRectangle(storage, g_printer->getPageRectangle());
}
void getPrintRectangle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveRectangle(storage, g_printer->getPrintRectangle());
}

// The order is left, top, right, bottom, as restartLayout and layoutNext use the array. The local
// copy supplies the four-element array reference that the printer's method demands.
void getMargins(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    int32_t margins[4];
    g_printer->getPageMargins(margins);
    memcpy(storage, margins, sizeof margins);
}
void setMargins(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    int32_t margins[4];
    memcpy(margins, storage, sizeof margins);
    g_printer->setPageMargins(margins);
}

// An unset job name is not replaced here, though openJob would then name the job after the default
// stack.
void getTitle(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveCString(storage, g_printer->getJobName());
}
void setTitle(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    Failed(context, g_printer->setJobName(StringAt(storage)));
}

void getCopies(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_printer->getJobCopies();
}
void setCopies(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setJobCopies(UnsignedAt(storage));
}
void getCollate(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = g_printer->getJobCollate();
}
void setCollate(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setJobCollate(BoolAt(storage));
}
void getColors(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = g_printer->getJobColor();
}
void setColors(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setJobColor(BoolAt(storage));
}
void getDuplex(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = g_printer->getJobDuplex();
}
void setDuplex(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setJobDuplex(UnsignedAt(storage));
}

void getRanges(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    PageRanges &ranges = *static_cast<PageRanges *>(storage);
    ranges = {g_printer->getJobRangeCount(), nullptr};
    if (ranges.count <= 0)
        return;
    size_t size = sizeof(KvRange) * size_t(ranges.count);
    // A copy is needed because FreePageRanges frees whatever the storage holds, and the printer
    // keeps its own list.
    if (!KvMemoryAllocate(size, reinterpret_cast<void **>(&ranges.ranges))) {
        // Without a list the count must not stay above 0, or FormatPageRanges would read through
        // null.
        ranges.count = 0;
        context.status = kKvEngineStatusError;
        return;
    }
    memcpy(ranges.ranges, g_printer->getJobRanges(), size);
}
void setRanges(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    const PageRanges &ranges = *static_cast<const PageRanges *>(storage);
    Failed(context, g_printer->setJobRanges(ranges.count, ranges.ranges));
}

void getPageNumber(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // The slot holds a pointer to a number supplied by the caller. Outside a job the pointer
    // itself becomes null, meaning no value; within one the page number is written through it, so
    // it must point at valid memory on entry.
    void *&slot = OptionalSlot(storage);
    if (g_printer->getJobDepth() == 0)
        slot = nullptr;
    else
        *static_cast<uint32_t *>(slot) = g_printer->getPageNumber();
}

// Row spacing, the vertical gap, comes first, the reverse of the width and height order in
// getPaperSize. setGutters reads the same order.
void getGutters(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    int32_t *pair = static_cast<int32_t *>(storage);
    pair[0] = g_printer->getLayoutRowSpacing();
    pair[1] = g_printer->getLayoutColumnSpacing();
}
void setGutters(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    const int32_t *pair = static_cast<const int32_t *>(storage);
    g_printer->setLayoutSpacing(pair[0], pair[1]);
}

void getScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    RealAt(storage) = g_printer->getLayoutScale();
}
// The printer drops a negative scale without an error, so a script sees the old value on its next
// read.
void setScale(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setLayoutScale(RealAt(storage));
}
void getRowsFirst(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = g_printer->getLayoutRowsFirst();
}
void setRowsFirst(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setLayoutRowsFirst(BoolAt(storage));
}
void getRotated(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    int32_t orientation = g_printer->getPageOrientation();
    BoolAt(storage) = orientation == 2 || orientation == 3;
}
// Not an exact inverse of getRotated: reverse landscape, 3, reads as true, and writing true back
// makes it 2; writing false turns reverse portrait, 1, into 0.
void setRotated(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setPageOrientation(BoolAt(storage) ? 2 : 0);
}
void getCardBorders(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = g_printer->getLayoutShowBorders();
}
void setCardBorders(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_printer->setLayoutShowBorders(BoolAt(storage));
}

void getFontTable(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveCString(storage, g_printer->getDeviceFontTable());
}
void setFontTable(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    Failed(context, g_printer->setDeviceFontTable(StringAt(storage)));
}
void getCommand(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    GiveCString(storage, g_printer->getDeviceCommand());
}
// A command the printer cannot store sets the error status, while reading an unset one through
// getCommand does not.
void setCommand(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    Failed(context, g_printer->setDeviceCommand(StringAt(storage)));
}

} // namespace KvPrintSettings
