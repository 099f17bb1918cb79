// Print jobs: nesting, cancelling, pages, the layout of cards on pages and
// the page furniture (anchors, links, bookmarks).
#include <cmath>
#include <cstdlib>

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/system_globals.h"
#include "engine/media/player.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/card.h"
#include "engine/objects/stacks/stack.h"
#include "engine/services/printing/print_controller.h"
#include "engine/drawing/drawing_context.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "foundation/kv_string_encoding.h"

namespace {

// Resolved from the handle at each call; callers here treat null as having no default stack.
KvStack *DefaultStack() {
    return static_cast<KvStack *>(KvObjectHandleGet(g_defaultStack));
}

// The default stack's title, else its name; empty without one.
KvStringRef DefaultJobName() {
    KvStack *stack = DefaultStack();
    if (stack == nullptr)
        return kKvEmptyString;
    KvStringRef title = stack->getTitle();
    // An empty title counts as no title, so the name is tried next. openJob releases only a name
    // it created itself, so the result here has to stay a borrowed one.
    if (title != nullptr && KvStringGetLength(title) > 0)
        return title;
    return stack->getName() != nullptr ? KvNameGetString(stack->getName()) : kKvEmptyString;
}

// The edges are added up as doubles, beyond the reach of 16-bit overflow: x 10 with width 100
// gives left 10 and right 110.
KvPrintRectangle DeviceRectangle(const KvRectangle &rect) {
    return {double(rect.x), double(rect.y), double(rect.x) + rect.width, double(rect.y) + rect.height};
}

// The card's rectangle below the default stack's scroll offset.
KvRectangle VisibleCardArea(KvCard *card) {
    KvRectangle area = card->getRect();
    KvStack *stack = DefaultStack();
    int32_t offset = stack != nullptr ? stack->getScrollOffset() : 0;
    // With a scroll offset of 20, a card at y 0 and 400 high gives y 20 and height 380. An offset
    // past the card's height gives height 0 instead of wrapping in the unsigned field.
    area.y = int16_t(area.y + offset);
    area.height = uint16_t(area.height > offset ? area.height - offset : 0);
    return area;
}

// Makes a card current without messages; answers the card it replaced.
KvCard *MakeCurrent(KvCard *card) {
    KvStack *stack = static_cast<KvStack *>(card->getStack());
    KvCard *old = static_cast<KvCard *>(stack->getCurrentCard());
    if (old != card) {
        bool oldLock = g_lockMessages;
        g_lockMessages = true;
        stack->setCurrentCard(card);
        g_lockMessages = oldLock;
    }
    return old;
}

} // namespace

void KvPrintController::restartLayout() {
    m_layoutX = m_margins[0];
    m_layoutY = m_margins[1];
    // The largest card size across the running row or column: a height when rows go first, a width
    // otherwise.
    m_layoutExtent = 0;
}

// Only the outermost call begins a document; nested calls just raise the depth. This lets each
// print method wrap itself in openJob and closeJob and work alone or within a larger job.
void KvPrintController::openJob() {
    if (m_jobDepth == 0 && m_jobStatus == kKvPrintJobRunning) {
        KvStringRef name = nullptr;
        bool named = m_jobName != nullptr && KvStringCreateWithCString(m_jobName, name);
        KvPrintDevice *device = nullptr;
        KvPrintResult result = platformBeginJob(named ? name : DefaultJobName(), device);
        if (named)
            KvValueRelease(name);
        m_device = result == kKvPrintResultSuccess ? device : nullptr;
        setStatus(result);
    }
    if (m_jobDepth == 0) {
        restartLayout();
        m_pageNumber = 1;
    }
    // Raised even when the begin failed, so that the matching closeJob still balances; the status
    // then keeps isRunning false and the print methods skip their work.
    m_jobDepth += 1;
    updateResult();
}

void KvPrintController::closeJob() {
    if (m_jobDepth == 0)
        return;
    m_jobDepth -= 1;
    if (m_jobDepth > 0) {
        updateResult();
        return;
    }
    if (m_jobStatus == kKvPrintJobRunning && m_device != nullptr) {
        KvPrintDevice *device = m_device;
        // Cleared first because platformEndJob deletes the device and the member must not keep the
        // old pointer.
        m_device = nullptr;
        setStatus(platformEndJob(device));
    }
    // The result is updated while the status still tells how the job ended. The status then
    // returns to running, which openJob demands before it begins another document.
    updateResult();
    setJobStatus(kKvPrintJobRunning, nullptr);
}

// The depth is left alone: enclosing openJob calls still need their closeJob, while the changed
// status stops later drawing.
void KvPrintController::cancelJob() {
    if (isRunning() && m_device != nullptr)
        setStatus(m_device->cancel());
    updateResult();
}

void KvPrintController::resetJob() {
    cancelJob();
    while (m_jobDepth > 0)
        closeJob();
    finalize();
    initialize();
    updateResult();
}

void KvPrintController::ejectPage() {
    openJob();
    if (isRunning()) {
        if (isPageSelected() && m_device != nullptr)
            setStatus(m_device->finishPage());
        // Counted even when the page was not selected and nothing was finished, so the numbers
        // follow the layout rather than the output.
        m_pageNumber += 1;
        if (isRunning())
            restartLayout();
    }
    closeJob();
}

// Places one card and answers whether it starts a new page. With paper 600 by 800, margins 50,
// spacing 10 and cards of 200 by 100 at scale 1, rows first, cards land at x 50 and 260; the third
// would end at 670, beyond 550, so it goes to x 50, y 160. Six rows fit, and the thirteenth card
// breaks the page.
bool KvPrintController::layoutNext(const KvRectangle &area, KvRectangle &r_destination) {
    int32_t w = int32_t(ceil(area.width * m_layoutScale));
    int32_t h = int32_t(ceil(area.height * m_layoutScale));
    int32_t right = m_paperWidth - m_margins[2];
    int32_t bottom = m_paperHeight - m_margins[3];
    bool pageBreak = false;
    // The first card of a page is placed without a test, so a card larger than the page cannot
    // cause a break before itself.
    if (m_layoutX != m_margins[0] || m_layoutY != m_margins[1]) {
        if (m_rowsFirst) {
            if (m_layoutX + w > right) {
                m_layoutY += m_rowSpacing + m_layoutExtent;
                m_layoutX = m_margins[0];
                m_layoutExtent = h;
                pageBreak = m_layoutY + h > bottom;
            }
        } else if (m_layoutY + h > bottom) {
            m_layoutY = m_margins[1];
            m_layoutX += m_columnSpacing + m_layoutExtent;
            m_layoutExtent = w;
            pageBreak = m_layoutX + w > right;
        }
        if (pageBreak)
            restartLayout();
    }
    r_destination = {int16_t(m_layoutX), int16_t(m_layoutY), uint16_t(w), uint16_t(h)};
    if (m_rowsFirst) {
        m_layoutExtent = m_layoutExtent > h ? m_layoutExtent : h;
        m_layoutX += m_columnSpacing + w;
    } else {
        m_layoutExtent = m_layoutExtent > w ? m_layoutExtent : w;
        m_layoutY += m_rowSpacing + h;
    }
    return pageBreak;
}

// Each card is made current in its stack while it is printed, with messages locked; the former
// card and lock come back at the end. One area serves the whole run, so the cards share one size.
void KvPrintController::layoutCards(KvCard *first, uint32_t count, const KvRectangle &area, bool markedOnly) {
    if (!isRunning())
        return;
    KvStack *stack = static_cast<KvStack *>(first->getStack());
    KvCard *remembered = static_cast<KvCard *>(stack->getCurrentCard());
    bool oldLock = g_lockMessages;
    g_lockMessages = true;
    KvCard *card = first;
    for (uint32_t i = 0; i < count && m_jobStatus == kKvPrintJobRunning; i++) {
        stack->setCurrentCard(card);
        KvRectangle destination;
        if (layoutNext(area, destination)) {
            // This finishes the page being left, so its selection is tested before the number
            // moves on. layoutNext has already restarted the layout.
            if (isRunning() && isPageSelected() && m_device != nullptr)
                setStatus(m_device->finishPage());
            m_pageNumber += 1;
        }
        printCardInto(card, area, destination);
        KvCard *next = static_cast<KvCard *>(card->Next());
        // Stops after a full round of the card ring, when no other card matches.
        while (next != card && !next->matchesFilter(0, markedOnly))
            next = static_cast<KvCard *>(next->Next());
        card = next;
    }
    if (remembered != nullptr)
        stack->setCurrentCard(remembered);
    g_lockMessages = oldLock;
}

void KvPrintController::printCardInto(KvCard *card, const KvRectangle &area, const KvRectangle &destination) {
    if (!isRunning() || !isPageSelected() || m_device == nullptr)
        return;
    KvCard *old = MakeCurrent(card);
    KvDrawingContext *context = nullptr;
    setStatus(m_device->beginCard(DeviceRectangle(area), DeviceRectangle(destination), context));
    if (context != nullptr) {
        KvPlayerListUpdateNativeLayers(card->getStack(), context);
        if (g_screen != nullptr)
            g_screen->wait(0, false, false);
        // The job can end during the wait, so status and device are tested again before drawing.
        if (m_jobStatus == kKvPrintJobRunning && m_device != nullptr) {
            card->draw(context, area);
            if (m_showCardBorders)
                card->KvObject::drawBorder(context, card->getRect(), card->getBorderWidth());
            setStatus(m_device->endCard(context));
        } else {
            // The device went with the job; the context is ours to drop.
            delete context;
        }
    }
    if (old != card)
        MakeCurrent(old);
}

// Starts at the stack's current card and goes round the ring, so the first page need not show the
// stack's first card. Without an area the full card is used, not the part below the scroll offset
// as in printCards.
void KvPrintController::printAllCards(KvStack *stack, bool markedOnly, const KvRectangle *area) {
    openJob();
    KvCard *first = static_cast<KvCard *>(stack->getCurrentCard());
    if (isRunning() && first != nullptr) {
        uint32_t count = 0;
        if (markedOnly) {
            // The marked filter is on just for the count. A count above 0 also guarantees that the
            // search for the first marked card ends.
            stack->setMarkedCardsOnly();
            stack->countObjects(kKvObjectTypeCard, 0, nullptr, count);
            stack->clearMarkedCardsOnly();
            if (count > 0)
                while (!first->matchesFilter(0, true))
                    first = static_cast<KvCard *>(first->Next());
        } else {
            stack->countObjects(kKvObjectTypeCard, 0, nullptr, count);
        }
        if (count > 0)
            layoutCards(first, count, area != nullptr ? *area : first->getRect(), markedOnly);
    }
    closeJob();
}

void KvPrintController::printCards(KvStack *stack, uint32_t count, const KvRectangle *area) {
    openJob();
    KvCard *first = static_cast<KvCard *>(stack->getCurrentCard());
    if (first != nullptr && count > 0)
        layoutCards(first, count, area != nullptr ? *area : VisibleCardArea(first), false);
    closeJob();
}

void KvPrintController::printCard(KvCard *card, const KvRectangle *area) {
    openJob();
    layoutCards(card, 1, area != nullptr ? *area : VisibleCardArea(card), false);
    closeJob();
}

// Bypasses layoutNext: the caller picks the destination, and the layout position is not advanced
// for later cards.
void KvPrintController::printCardRegion(KvCard *card, const KvRectangle &area, const KvRectangle &destination) {
    openJob();
    printCardInto(card, area, destination);
    closeJob();
}

// Anchors, links and bookmarks share one pattern: the text is converted only when the page is to
// be output, and it starts as null so that free is harmless when no conversion took place. A
// failed conversion leaves the job status as it was.
void KvPrintController::makeAnchor(KvStringRef name, KvPoint point) {
    openJob();
    char *text = nullptr;
    if (isRunning() && isPageSelected() && m_device != nullptr && KvStringConvertToCString(name, text))
        setStatus(m_device->addAnchor(text, point.x, point.y));
    free(text);
    closeJob();
}

void KvPrintController::makeLink(KvStringRef target, const KvRectangle &area, int32_t type) {
    openJob();
    char *text = nullptr;
    if (isRunning() && isPageSelected() && m_device != nullptr && KvStringConvertToCString(target, text))
        setStatus(m_device->addLink(text, DeviceRectangle(area), type));
    free(text);
    closeJob();
}

void KvPrintController::makeBookmark(KvStringRef title, KvPoint point, int32_t depth, bool closed) {
    openJob();
    char *text = nullptr;
    if (isRunning() && isPageSelected() && m_device != nullptr && KvStringConvertToCString(title, text))
        setStatus(m_device->addBookmark(text, point.x, point.y, depth, closed));
    free(text);
    closeJob();
}

// True means that r_result holds an answer text, refusals included; an unlisted platform answer
// gives false and null. The texts are literals and must not be freed.
bool KvPrintController::runDialog(bool pageSetup, bool windowModal, const char *&r_result) {
    if (!g_systemPrintSelector || g_screen == nullptr || !g_screen->hasFeature(3)) {
        r_result = "non-system page setup dialogs not supported";
        return true;
    }
    uintptr_t owner = KvGetDialogParentWindow();
    int32_t answer = pageSetup ? platformPageSetupDialog(windowModal, owner)
                               : platformPrinterDialog(windowModal, owner);
    switch (answer) {
    case 0:
        r_result = "";
        return true;
    case 1:
        r_result = "cancel";
        return true;
    case 2:
        r_result = "unable to open dialog";
        return true;
    default:
        r_result = nullptr;
        return false;
    }
}

bool KvPrintController::printerSetupDialog(bool windowModal, const char *&r_result) {
    return runDialog(false, windowModal, r_result);
}

bool KvPrintController::pageSetupDialog(bool windowModal, const char *&r_result) {
    return runDialog(true, windowModal, r_result);
}
