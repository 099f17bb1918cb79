// Benchmark entry: the foundation runs on halvex-mac's platform record.
#include <benchmark/benchmark.h>

#include "foundation/foundation_lifecycle.h"
#include "foundation/platform_record.h"

int main(int argc, char **argv) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    KvFinalize();
    return 0;
}
