// Test entry of the Windows suites: chooses the source file's tests to run
// (--source), installs halvex-win's platform record and the stand-in's
// process start-up, starts the foundation, runs the tests and shuts it down.
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "platform/windows/standin/win_process_start.h"
#include "tests/support/test_file_selection.h"

int main(int argc, char **argv) {
    unsetenv("DISPLAY");
    KvStandinStartProcess(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (!TestSelectSourceFile(argc, argv))
        return 1;
    KvPlatformRecordInstall(kKvPlatformRecordWin);
    if (!KvInitialize() || !KvSInitialize()) {
        fprintf(stderr, "foundation failed to initialise\n");
        return 1;
    }
    int status = RUN_ALL_TESTS();
    KvSFinalize();
    KvFinalize();
    return status;
}
