// The CEF binding: all 197 entry points from "./Externals/CEF/libcef" or
// none, rebinding, and the entry points no browser calls failing.
#include <gtest/gtest.h>

#include "browser/cef-standin/cef_api.h"
#include "browser/cef/cef_library.h"
#include "tests/browser/cef/cef_test_support.h"

namespace {

// Gives the path of the shared library an address lies in. A null or unknown address gives an
// empty string, which fails a comparison instead of crashing.
std::string LibraryOf(void *address) {
    Dl_info info = {};
    return address != nullptr && dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

TEST(CefBinding, BindsEveryNameFromTheExternalsFolderOnly) {
    // The third row's library lacks a single entry point, and yet none of the names checked below
    // may be bound, not even cef_initialize, which it is not said to lack.
    struct Case {
        const char *name;
        bool inCef, inExternals;
        const char *library;
        bool bound;
    } cases[] = {
        {"no library", false, false, HALVEX_CEF_STANDIN, false},
        {"only under ./CEF", true, false, HALVEX_CEF_STANDIN, false},
        {"without cef_zip_reader_create", false, true, HALVEX_CEF_STANDIN_INCOMPLETE, false},
        {"complete", false, true, HALVEX_CEF_STANDIN, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CefScratch scratch(c.inCef, c.inExternals, c.library);
        EXPECT_EQ(KvCefLibraryBindDefault(), c.bound);
        for (const char *name : {"cef_add_cross_origin_whitelist_entry", "cef_initialize", "cef_zip_directory"})
            EXPECT_EQ(KvCefLibraryBoundAddress(name) != nullptr, c.bound) << name;
        KvCefLibraryUnbind();
    }
}

TEST(CefBinding, RebindingPointsEverySlotIntoTheLibraryLoadedLast) {
    CefScratch first(false, true);
    ASSERT_TRUE(KvCefLibraryBindDefault());
    // Binding again without an unbind in between must succeed as well.
    ASSERT_TRUE(KvCefLibraryBindDefault());
    EXPECT_EQ(LibraryOf(KvCefLibraryBoundAddress("cef_zip_reader_create")), first.path() + "/Externals/CEF/libcef.so");
    // Points the engine folder at itself while the first folder still exists, so the path of an
    // address tells which of the two libraries a slot uses.
    CefScratch second(false, true);
    ASSERT_TRUE(KvCefLibraryBindDefault());
    for (const char *name : {"cef_add_cross_origin_whitelist_entry", "cef_shutdown", "cef_zip_reader_create"})
        EXPECT_EQ(LibraryOf(KvCefLibraryBoundAddress(name)), second.path() + "/Externals/CEF/libcef.so") << name;
    // A name no browser calls answers failure through its forwarder.
    EXPECT_EQ(cef_api_hash(), 0);
    EXPECT_EQ(cef_zip_reader_create(), 0);
    // One unbind is enough to empty the slot, although the library was bound three times.
    KvCefLibraryUnbind();
    EXPECT_EQ(KvCefLibraryBoundAddress("cef_shutdown"), nullptr);
}

} // namespace
