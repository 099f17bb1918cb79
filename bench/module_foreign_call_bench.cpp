// Module handlers looping over a callee of the commonest shim shape (two
// pointer words, no result): bound by row number to a shim, bound by name
// and called through libffi, and as a bytecode handler. Each loop counts
// down through the same counter shim, so the three differ by the callee.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "modules/kv_script.h"
#include "modules/runtime/foreign_handlers.h"
#include "bench/support/bench_size.h"
#include "tools/module/module_text.h"

// C linkage keeps the name unmangled, so the "c:halvex_bench_touch" binding can find this function
// by name. ShimTouch calls it too, so the shim and libffi loops end in the same body and differ in
// how the call gets there.
extern "C" KV_EXPORT void halvex_bench_touch(KvValueRef first, KvValueRef second) {
    benchmark::DoNotOptimize(first);
    benchmark::DoNotOptimize(second);
}

namespace {

// Tests before it decrements, so a count of 2 gives true, true, false and ends at 0. A count of 0
// stays 0 instead of wrapping round to the largest uint32_t.
bool RepeatCounted(uint32_t &count) {
    if (count == 0)
        return false;
    --count;
    return true;
}

// Each argument slot points to the argument's storage. The count is inout, so that storage holds a
// pointer to the caller's variable: hence two dereferences, and the decrement reaches the loop's
// own register.
void ShimCounted(void *result, void **arguments) {
    *static_cast<bool *>(result) = RepeatCounted(**static_cast<uint32_t **>(arguments[0]));
}

// Both arguments are "in", so one dereference yields the value. The handler returns undefined, and
// the result slot is left untouched.
void ShimTouch(void *, void **arguments) {
    halvex_bench_touch(*static_cast<KvValueRef *>(arguments[0]), *static_cast<KvValueRef *>(arguments[1]));
}

// The order is part of the binding: "0" in the module text selects ShimCounted and "1" selects
// ShimTouch, so moving a row means changing those strings too. The table is handed over without a
// length.
const KvScriptShim kBenchShims[] = {ShimCounted, ShimTouch, nullptr};

// LOOP(NAME, CALLEE) gives a handler that calls CALLEE n times.
std::string Loop(const char *name, const char *callee) {
    // The constant is loaded once, above the label, so a turn costs only the counter call, the
    // branch, the callee and the jump. For n = 2 the counter is called three times and the callee
    // twice.
    return std::string("  export handler ") + name + R"((in n as any) returns any
    local c as UInt32
    CopyRegister c, n
    LoadConstant r2, "word"
  top:
    Call counted, r3, c
    GotoIfFalse r3, done
    Call )" + callee + R"(, r4, r2, r2
    Goto top
  done:
    Return c
  end handler
)";
}

// The callee names given to Loop must match handlers declared here, and the loop names must match
// those the benchmarks pass to RunLoop. b.calls has to stay the last module, because Start picks
// it by position.
std::string ModuleText() {
    return std::string(R"(
module __builtin__
  export type any is foreign "KvAnyTypeInfo"
  export type undefined is foreign "KvNullTypeInfo"
end module
module b.calls
  use __builtin__
  import type any from __builtin__
  import type undefined from __builtin__
  type UInt32 is foreign "KvForeignUInt32TypeInfo"
  type CBool is foreign "KvForeignCBoolTypeInfo"
  foreign handler counted(inout count as UInt32) returns CBool binds to "0"
  foreign handler touchByRow(in a as any, in b as any) returns undefined binds to "1"
  foreign handler touchByName(in a as any, in b as any) returns undefined binds to "c:halvex_bench_touch"
  handler touch(in a as any, in b as any) returns undefined
    Return
  end handler
)") + Loop("loopShim", "touchByRow") +
           Loop("loopLibffi", "touchByName") + Loop("loopBytecode", "touch") + "end module\n";
}

// The runtime, the modules and an instance for one benchmark.
struct Bench {
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    KvScriptInstanceRef instance = nullptr;

    bool Start() {
        if (!KvSInitialize() || !KvScriptInitialize())
            return false;
        std::vector<uint8_t> bytes;
        std::string error;
        KvAutoData data;
        if (!KvModuleAssemble(ModuleText(), "bench.hma", bytes, error) ||
            !KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()) ||
            !KvScriptCreateModulesFromData(data, modules, count))
            return false;
        // The text defines two modules, so with a count of 2 this is index 1, b.calls, the one
        // whose handlers need the shims.
        KvScriptModuleRef module = modules[count - 1];
        KvScriptSetModuleShimTable(module, kBenchShims);
        return KvScriptLinkModule(module) && KvScriptCreateInstanceOfModule(module, instance);
    }

    // Also runs when Start stopped halfway, with the fields it did not reach still null or zero.
    // The instance goes before its modules, and both before the runtime they live in.
    ~Bench() {
        KvScriptReleaseInstance(instance);
        KvScriptReleaseModuleArray(modules, count);
        KvErrorReset();
        KvScriptFinalize();
        KvSFinalize();
    }
};

void RunLoop(benchmark::State &state, const char *handler) {
    Bench bench;
    if (!bench.Start()) {
        state.SkipWithError("the module runtime did not start");
        return;
    }
    const int32_t iterations = KvBenchSize(1000000);
    for (auto _ : state) {
        KvNumberRef n = nullptr;
        KvNumberCreateWithInteger(iterations, n);
        KvValueRef arguments[1] = {n}, result = nullptr;
        if (!KvScriptCallHandlerOfInstance(bench.instance, KvNAME(handler), arguments, 1, result)) {
            KvValueRelease(n);
            state.SkipWithError("the loop failed");
            return;
        }
        KvValueRelease(result);
        KvValueRelease(n);
    }
    // An item is one turn of the module's loop, so the rate includes the shared counter call as
    // well as the callee.
    state.SetItemsProcessed(int64_t(state.iterations()) * iterations);
}

void BM_ShimLoop(benchmark::State &state) {
    RunLoop(state, "loopShim");
}
BENCHMARK(BM_ShimLoop)->Unit(benchmark::kMillisecond);

void BM_LibffiLoop(benchmark::State &state) {
    RunLoop(state, "loopLibffi");
}
BENCHMARK(BM_LibffiLoop)->Unit(benchmark::kMillisecond);

void BM_BytecodeLoop(benchmark::State &state) {
    RunLoop(state, "loopBytecode");
}
BENCHMARK(BM_BytecodeLoop)->Unit(benchmark::kMillisecond);

} // namespace
