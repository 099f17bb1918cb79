// The factory table and the library's start and end.
#include "browser/core/browser.h"
#include "foundation/c_strings.h"

namespace {

// Rows end at the first null factoryId. The table is used in place and not copied, so it must stay
// valid while installed.
KvBrowserFactoryTableEntry *s_factoryTable = nullptr;

// The row's instance, made by its creator when there is none yet; a
// failing creator leaves the row empty for the next request.
bool RowInstance(KvBrowserFactoryTableEntry &row, KvBrowserFactoryRef &r_factory) {
    // The instance is kept in the row, so later requests share it and the creator does not run
    // again until KvBrowserLibraryFinalize clears it.
    if (row.factory == nullptr) {
        KvBrowserFactoryRef made = nullptr;
        if (row.creator == nullptr || !row.creator(made) || made == nullptr)
            return false;
        row.factory = made;
    }
    r_factory = row.factory;
    return true;
}

bool AsksForDefault(const char *factory_id) {
    return KvCStringIsEmpty(factory_id) || KvCStringIsEqualCaseless(factory_id, "default");
}

} // namespace

void KvBrowserFactoryTableInstall(KvBrowserFactoryTableEntry *table) {
    s_factoryTable = table;
}

// Nothing is prepared here: factories are made on demand by KvBrowserFactoryGet.
bool KvBrowserLibraryInitialize(void) {
    return true;
}

void KvBrowserLibraryFinalize(void) {
    if (s_factoryTable == nullptr)
        return;
    for (KvBrowserFactoryTableEntry *row = s_factoryTable; row->factoryId != nullptr; row++) {
        delete row->factory;
        // Cleared so that a later request makes a new instance instead of returning the deleted
        // one; the table itself stays installed.
        row->factory = nullptr;
    }
}

// The factory handed out still belongs to the table. A default request takes the first row that
// yields an instance, passing over failing creators.
bool KvBrowserFactoryGet(const char *factory_id, KvBrowserFactoryRef *r_factory) {
    if (s_factoryTable == nullptr || r_factory == nullptr)
        return false;
    bool any_row = AsksForDefault(factory_id);
    for (KvBrowserFactoryTableEntry *row = s_factoryTable; row->factoryId != nullptr; row++) {
        if (any_row) {
            if (RowInstance(*row, *r_factory))
                return true;
        } else if (KvCStringIsEqualCaseless(factory_id, row->factoryId)) {
            // The first row with a matching id decides, so a failing creator ends the search here.
            return RowInstance(*row, *r_factory);
        }
    }
    return false;
}

bool KvBrowserFactoryCreateBrowser(KvBrowserFactoryRef factory, void *display, void *parent_view,
                                   KvBrowserRef *r_browser) {
    if (factory == nullptr || r_browser == nullptr)
        return false;
    KvBrowser *browser = nullptr;
    // A factory that reports success but gives no browser counts as a failure, and the caller's
    // value is left untouched.
    if (!factory->createBrowser(display, parent_view, browser) || browser == nullptr)
        return false;
    *r_browser = browser;
    return true;
}
