// The engine's printer: every print setting the printer properties read and
// write, nested print jobs, the layout of cards on pages, the platform's
// print and page-setup dialogs, and the script result of a failed or
// cancelled job. Platform printers derive from it and implement the
// platform operations; drawing reaches the page through the print device a
// job's begin hands out.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"

class KvCard;
class KvDrawingContext;
class KvStack;

enum KvPrintResult : int32_t {
    kKvPrintResultSuccess = 0,
    kKvPrintResultCancelled = 2,
    kKvPrintResultError = 3,
};

// A rectangle as the device sees it, {left, top, right, bottom}.
struct KvPrintRectangle {
    double left;
    double top;
    double right;
    double bottom;
};

enum : int32_t {
    kKvPrintLinkUnspecified = 0,
    kKvPrintLinkAnchor = 1,
    kKvPrintLinkUrl = 2,
};

enum : int32_t {
    kKvPrintOutputPreview = 0,
    kKvPrintOutputDevice = 1,
    kKvPrintOutputFile = 2,
    kKvPrintOutputSystem = 4,
};

enum : int32_t {
    kKvPrintRangesAll = 0,
    kKvPrintRangesCurrent = -1,
    kKvPrintRangesSelection = -2,
};

enum : int32_t {
    kKvPrintJobRunning = 0,
    kKvPrintJobCancelled = 1,
    kKvPrintJobFailed = 2,
};

// The document of one running job; the platform printer makes it at the
// job's begin and deletes it at its end.
class KvPrintDevice {
public:
    virtual ~KvPrintDevice() = default;
    virtual const char *errorText() = 0;
    // Abandons the document; cancelled on success.
    virtual KvPrintResult cancel() = 0;
    virtual KvPrintResult finishPage() = 0;
    // Source in card coordinates, destination in page points; hands out the
    // card's drawing context.
    virtual KvPrintResult beginCard(const KvPrintRectangle &source, const KvPrintRectangle &destination,
                                    KvDrawingContext *&r_context) = 0;
    // Takes the context of beginCard over and deletes it.
    virtual KvPrintResult endCard(KvDrawingContext *context) = 0;
    virtual KvPrintResult addAnchor(const char *name, double x, double y) = 0;
    virtual KvPrintResult addLink(const char *target, const KvPrintRectangle &area, int32_t type) = 0;
    virtual KvPrintResult addBookmark(const char *title, double x, double y, int32_t depth, bool closed) = 0;
};

class KvPrintController {
public:
    KvPrintController();
    virtual ~KvPrintController();
    KvPrintController(const KvPrintController &) = delete;
    KvPrintController &operator=(const KvPrintController &) = delete;

    // Every setting to its default, then the platform's own set-up.
    void initialize();
    // The platform's teardown, then every owned setting freed.
    void finalize();

    // --- settings (the printer properties) ---
    int32_t getDeviceOutputType() const { return m_outputType; }
    const char *getDeviceOutputLocation() const { return m_outputLocation; }
    bool setDeviceOutput(int32_t type, KvStringRef location);
    // False when the platform does not know the printer: the result is then
    // "unknown printer" and the old printer stays.
    void setPrinterName(KvStringRef name);
    bool getPrinterName(KvStringRef &r_name);
    void setPrinterSettings(KvDataRef data);
    bool getPrinterSettings(KvDataRef &r_data);
    const char *getDeviceCommand() const { return m_printCommand; }
    bool setDeviceCommand(KvStringRef command);
    const char *getDeviceFontTable() const { return m_fontTable; }
    bool setDeviceFontTable(KvStringRef table);
    void setDeviceFeatures(uint32_t features) { m_deviceFeatures = features; }
    uint32_t getDeviceFeatures();
    void setPageRectangle(const KvPrintRectangle &rect) { m_pageRectangle = rect; }
    KvPrintRectangle getPageRectangle();
    int32_t getPageWidth() const { return m_paperWidth; }
    int32_t getPageHeight() const { return m_paperHeight; }
    void setPageSize(int32_t width, int32_t height);
    int32_t getPageOrientation() const { return m_orientation; }
    void setPageOrientation(int32_t orientation);
    void getPageMargins(int32_t (&r_margins)[4]) const;
    void setPageMargins(const int32_t (&margins)[4]);
    double getPageScale() const { return m_paperScale; }
    // Answers the old scale.
    double setPageScale(double scale);
    KvPrintRectangle getPrintRectangle() const;
    uint32_t getJobCopies() const { return m_copies; }
    void setJobCopies(uint32_t copies);
    bool getJobCollate() const { return m_collate; }
    void setJobCollate(bool collate);
    uint32_t getJobDuplex() const { return m_duplex; }
    void setJobDuplex(uint32_t duplex);
    bool getJobColor() const { return m_color; }
    void setJobColor(bool color) { m_color = color; }
    const char *getJobName() const { return m_jobName; }
    bool setJobName(KvStringRef name);
    int32_t getJobRangeCount() const { return m_rangeCount; }
    const KvRange *getJobRanges() const { return m_ranges; }
    // The ranges are copied when the count is above 0.
    bool setJobRanges(int32_t count, const KvRange *ranges);
    bool getLayoutShowBorders() const { return m_showCardBorders; }
    void setLayoutShowBorders(bool show) { m_showCardBorders = show; }
    int32_t getLayoutRowSpacing() const { return m_rowSpacing; }
    int32_t getLayoutColumnSpacing() const { return m_columnSpacing; }
    void setLayoutSpacing(int32_t rowSpacing, int32_t columnSpacing);
    bool getLayoutRowsFirst() const { return m_rowsFirst; }
    void setLayoutRowsFirst(bool rowsFirst) { m_rowsFirst = rowsFirst; }
    double getLayoutScale() const { return m_layoutScale; }
    // Negative scales are ignored.
    void setLayoutScale(double scale);
    bool areSettingsChanged() const { return m_settingsChanged; }

    // --- jobs ---
    uint32_t getJobDepth() const { return m_jobDepth; }
    int32_t getJobStatus() const { return m_jobStatus; }
    uint32_t getPageNumber() const { return m_pageNumber; }
    void openJob();
    void closeJob();
    void cancelJob();
    // Cancels, closes every level and returns every setting to its default.
    void resetJob();
    void ejectPage();
    // A missing area is given as null.
    void printAllCards(KvStack *stack, bool markedOnly, const KvRectangle *area);
    void printCards(KvStack *stack, uint32_t count, const KvRectangle *area);
    void printCard(KvCard *card, const KvRectangle *area);
    void printCardRegion(KvCard *card, const KvRectangle &area, const KvRectangle &destination);
    void makeAnchor(KvStringRef name, KvPoint point);
    void makeLink(KvStringRef target, const KvRectangle &area, int32_t type);
    void makeBookmark(KvStringRef title, KvPoint point, int32_t depth, bool closed);
    // False when the dialog failed; else the dialog's answer as a result
    // text (empty when accepted).
    bool printerSetupDialog(bool windowModal, const char *&r_result);
    bool pageSetupDialog(bool windowModal, const char *&r_result);

protected:
    // --- platform operations ---
    virtual void platformInitialize() = 0;
    virtual void platformFinalize() = 0;
    virtual bool platformSelectPrinter(const char *name) = 0;
    virtual bool platformLoadSettings(const uint8_t *data, uint32_t length) = 0;
    // A new C string (freed with KvMemoryDeallocate), or null.
    virtual char *platformPrinterName() = 0;
    // A new buffer (freed with KvMemoryDeallocate) and its length.
    virtual bool platformSaveSettings(uint8_t *&r_bytes, uint32_t &r_length) = 0;
    // Must clear the settings-changed flag.
    virtual void platformSync() = 0;
    // 0 accepted, 1 cancelled, 2 not opened, other values failure.
    virtual int32_t platformPrinterDialog(bool windowModal, uintptr_t owner) = 0;
    virtual int32_t platformPageSetupDialog(bool windowModal, uintptr_t owner) = 0;
    virtual KvPrintResult platformBeginJob(KvStringRef name, KvPrintDevice *&r_device) = 0;
    // Finishes the document and deletes the device.
    virtual KvPrintResult platformEndJob(KvPrintDevice *device) = 0;

    void clearSettingsChanged() { m_settingsChanged = false; }

private:
    // Every setting at its default, as a new controller has them.
    void setDefaults();
    void setStatus(KvPrintResult result);
    void setJobStatus(int32_t status, const char *errorText);
    void updateResult();
    bool isRunning() const { return m_jobDepth > 0 && m_jobStatus == kKvPrintJobRunning; }
    bool isPageSelected() const;
    void restartLayout();
    bool layoutNext(const KvRectangle &area, KvRectangle &r_destination);
    void layoutCards(KvCard *first, uint32_t count, const KvRectangle &area, bool markedOnly);
    void printCardInto(KvCard *card, const KvRectangle &area, const KvRectangle &destination);
    bool runDialog(bool pageSetup, bool windowModal, const char *&r_result);
    void markChanged(bool changed) { m_settingsChanged = m_settingsChanged || changed; }

    bool m_settingsChanged;
    int32_t m_outputType;
    char *m_outputLocation;
    char *m_printCommand;
    char *m_fontTable;
    KvPrintRectangle m_pageRectangle;
    uint32_t m_deviceFeatures;
    int32_t m_paperWidth;
    int32_t m_paperHeight;
    int32_t m_orientation;
    int32_t m_margins[4];
    double m_paperScale;
    uint32_t m_copies;
    bool m_collate;
    char *m_jobName;
    uint32_t m_duplex;
    bool m_color;
    int32_t m_rangeCount;
    KvRange *m_ranges;
    bool m_showCardBorders;
    int32_t m_rowSpacing;
    int32_t m_columnSpacing;
    double m_layoutScale;
    bool m_rowsFirst;
    uint32_t m_jobDepth;
    int32_t m_layoutX;
    int32_t m_layoutY;
    int32_t m_layoutExtent;
    char *m_errorText;
    int32_t m_jobStatus;
    uint32_t m_pageNumber;
    KvPrintDevice *m_device;
};
