// The printer properties: row functions of the engine-wide property table
// over the current printer, and the value types they use.
#pragma once

#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"

class KvExecutionContext;

// A const object at namespace scope has internal linkage in C++ unless declared extern, so the
// keyword is what lets the property table and the definitions share one object per descriptor.
extern const KvPropertySetInfo kKvPrintingPrinterFeaturesSetInfo;
extern const KvPropertyEnumInfo kKvPrintingPrinterOrientationEnumInfo;
extern const KvPropertyEnumInfo kKvPrintingPrintJobDuplexEnumInfo;
extern const KvPropertyCustomInfo kKvPrintingPrinterPageRangeCustomInfo;
extern const KvPropertyCustomInfo kKvPrinterPrintDeviceOutputCustomInfo;

namespace KvPrintSettings {

// Gives each accessor one shared signature, so a table row can hold a pointer to it. The value
// travels through the untyped last parameter: the compiler cannot check that the type a row states
// is the type its getter writes or its setter reads, so the two must be changed together.
#define KV_PRINT_ACCESSOR(name) void name(KvExecutionContext &, const KvPropertyTarget &, void *)
KV_PRINT_ACCESSOR(getPrinterName);
KV_PRINT_ACCESSOR(setPrinterName);
KV_PRINT_ACCESSOR(getPrinterSettings);
KV_PRINT_ACCESSOR(setPrinterSettings);
// Has no setter in this list, and neither do getPaperRectangle, getPrintRectangle and
// getPageNumber: these four can be read but not assigned.
KV_PRINT_ACCESSOR(getPrinterFeatures);
KV_PRINT_ACCESSOR(getPrinterOutput);
KV_PRINT_ACCESSOR(setPrinterOutput);
KV_PRINT_ACCESSOR(getPaperSize);
KV_PRINT_ACCESSOR(setPaperSize);
KV_PRINT_ACCESSOR(getPaperOrientation);
KV_PRINT_ACCESSOR(setPaperOrientation);
KV_PRINT_ACCESSOR(getPaperScale);
KV_PRINT_ACCESSOR(setPaperScale);
KV_PRINT_ACCESSOR(getPaperRectangle);
KV_PRINT_ACCESSOR(getPrintRectangle);
KV_PRINT_ACCESSOR(getMargins);
KV_PRINT_ACCESSOR(setMargins);
KV_PRINT_ACCESSOR(getTitle);
KV_PRINT_ACCESSOR(setTitle);
KV_PRINT_ACCESSOR(getCopies);
KV_PRINT_ACCESSOR(setCopies);
KV_PRINT_ACCESSOR(getCollate);
KV_PRINT_ACCESSOR(setCollate);
KV_PRINT_ACCESSOR(getColors);
KV_PRINT_ACCESSOR(setColors);
KV_PRINT_ACCESSOR(getDuplex);
KV_PRINT_ACCESSOR(setDuplex);
// The getter and setter of one property must agree on the type behind the pointer, or a value read
// and then written back would be misread.
KV_PRINT_ACCESSOR(getRanges);
KV_PRINT_ACCESSOR(setRanges);
KV_PRINT_ACCESSOR(getPageNumber);
KV_PRINT_ACCESSOR(getGutters);
KV_PRINT_ACCESSOR(setGutters);
KV_PRINT_ACCESSOR(getScale);
KV_PRINT_ACCESSOR(setScale);
KV_PRINT_ACCESSOR(getRowsFirst);
KV_PRINT_ACCESSOR(setRowsFirst);
KV_PRINT_ACCESSOR(getRotated);
KV_PRINT_ACCESSOR(setRotated);
KV_PRINT_ACCESSOR(getCardBorders);
KV_PRINT_ACCESSOR(setCardBorders);
KV_PRINT_ACCESSOR(getFontTable);
KV_PRINT_ACCESSOR(setFontTable);
KV_PRINT_ACCESSOR(getCommand);
KV_PRINT_ACCESSOR(setCommand);
#undef KV_PRINT_ACCESSOR

} // namespace KvPrintSettings
