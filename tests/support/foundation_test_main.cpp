// Test entry for every suite: chooses the source file's tests to run
// (--source), starts the foundation on halvex-mac's platform record, runs
// the tests, and shuts it down so leaks show.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "tests/support/test_file_selection.h"

int main(int argc, char **argv) {
    // Suites keep every window offscreen, whatever X display the shell has.
    unsetenv("DISPLAY");
    ::testing::InitGoogleTest(&argc, argv);
    if (!TestSelectSourceFile(argc, argv))
        return 1;
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize()) {
        fprintf(stderr, "foundation failed to initialise\n");
        return 1;
    }
    if (!KvSInitialize()) {
        fprintf(stderr, "system layer failed to initialise\n");
        return 1;
    }
    int status = RUN_ALL_TESTS();
    KvSFinalize();
    KvFinalize();
    return status;
}
