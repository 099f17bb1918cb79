// Module code growing values through the builtin modules: a list by pushes,
// a string by puts after, then a walk of that string by character. Each is
// linear when an inout argument moves and the change happens in place, so
// the time at 200,000 stays near twice the time at 100,000.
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
#include "bench/support/bench_size.h"
#include "tools/module/module_text.h"

namespace {

// Each handler returns a value even when its work is done by side effect: walk returns the false
// that ended its loop, so a null result can stand for failure. In pushes and puts the target is
// the last, inout argument and is held in one local. The walk's iterator is reset first, since the
// first call must see it unset to begin at the start of the text.
const char kModule[] = R"(module b.growth
  use __builtin__
  use com.ombrelix.foreign
  use com.ombrelix.list
  use com.ombrelix.string
  use com.ombrelix.char
  import type any from __builtin__
  import type number from __builtin__
  import type string from __builtin__
  import type list from __builtin__
  import type uint from __builtin__
  import type Pointer from com.ombrelix.foreign
  import handler RepeatCounted from __builtin__
  import handler KvListExecPushSingleElementOnto from com.ombrelix.list
  import handler KvStringExecPutStringAfter from com.ombrelix.string
  import handler KvCharRepeatForEachChar from com.ombrelix.char
  export handler pushes(in n as number) returns any
    local c as uint
    local target as list
    CopyRegister c, n
    MakeList target
    LoadConstant r3, "x"
    LoadConstant r4, false
  top:
    Call RepeatCounted, r5, c
    GotoIfFalse r5, done
    Call KvListExecPushSingleElementOnto, r6, r3, r4, target
    Goto top
  done:
    Return target
  end handler
  export handler puts(in n as number) returns any
    local c as uint
    local target as string
    CopyRegister c, n
    LoadConstant target, ""
    LoadConstant r3, "x"
  top:
    Call RepeatCounted, r4, c
    GotoIfFalse r4, done
    Call KvStringExecPutStringAfter, r5, r3, target
    Goto top
  done:
    Return target
  end handler
  export handler walk(in text as string) returns any
    local iterator as optional Pointer
    ResetRegisters iterator
  top:
    Call KvCharRepeatForEachChar, r2, iterator, r3, text
    GotoIfTrue r2, top
    Return r2
  end handler
end module
)";

struct Growth {
    KvScriptModuleRef *modules = nullptr;
    uint32_t count = 0;
    KvScriptInstanceRef instance = nullptr;

    // The steps run in order and the chain stops at the first failure, leaving later fields null
    // for the destructor. The text defines a single module, so index 0 is b.growth; the modules it
    // uses are not in the text.
    bool Start() {
        if (!KvSInitialize() || !KvScriptInitialize())
            return false;
        std::vector<uint8_t> bytes;
        std::string error;
        KvAutoData data;
        return KvModuleAssemble(kModule, "growth.hma", bytes, error) &&
               KvDataCreateWithBytes(bytes.data(), uint32_t(bytes.size()), data.OutRef()) &&
               KvScriptCreateModulesFromData(data, modules, count) && KvScriptLinkModule(modules[0]) &&
               KvScriptCreateInstanceOfModule(modules[0], instance);
    }

    // The instance and modules are released while the runtime is still up, and the system layer
    // stops last because the runtime was started on top of it.
    ~Growth() {
        KvScriptReleaseInstance(instance);
        KvScriptReleaseModuleArray(modules, count);
        KvErrorReset();
        KvScriptFinalize();
        KvSFinalize();
    }

    // The handler's result, owned by the caller, or null when it failed.
    KvValueRef Call(const char *handler, KvValueRef argument) {
        KvValueRef arguments[1] = {argument}, result = nullptr;
        if (!KvScriptCallHandlerOfInstance(instance, KvNAME(handler), arguments, 1, result))
            return nullptr;
        return result;
    }
};

// Pushes and puts take the count; the walk takes the string puts made.
void RunGrowth(benchmark::State &state, const char *handler) {
    // Declared before the values below so that it is destroyed after them: count and argument drop
    // their references while the system layer is still running.
    Growth growth;
    if (!growth.Start()) {
        state.SkipWithError("the module runtime did not start");
        return;
    }
    const int32_t size = KvBenchSize(int32_t(state.range(0)));
    KvAutoNumber count;
    KvNumberCreateWithInteger(size, count.OutRef());
    KvAutoValue argument;
    // The std::string makes this a comparison of characters, not of pointers. Reset takes over the
    // reference that Call hands to its caller, while Retain adds a second one, because count keeps
    // and releases its own. Building the text here keeps the puts out of the walk's timing.
    if (std::string(handler) == "walk")
        argument.Reset(growth.Call("puts", count));
    else
        argument.Retain(count);
    // Catches a failed puts run before the walk would be given a null text.
    if (argument.Get() == nullptr) {
        state.SkipWithError("the module code failed");
        return;
    }
    for (auto _ : state) {
        // The same argument serves every iteration, but pushes and puts start from a fresh empty
        // target each time, so no growth carries over from one iteration to the next.
        KvValueRef result = growth.Call(handler, argument);
        if (result == nullptr) {
            state.SkipWithError("the module code failed");
            return;
        }
        // Inside the timed loop, so freeing the grown list or string counts towards the measured
        // time.
        KvValueRelease(result);
    }
    // One item is one push, one put or one character walked, as each put adds a single "x". With
    // linear growth the item rate stays level between sizes: 100,000 in 10 ms and 200,000 in 20 ms
    // are both 10 million a second.
    state.SetItemsProcessed(int64_t(state.iterations()) * size);
}

void BM_ListByPushes(benchmark::State &state) {
    RunGrowth(state, "pushes");
}
BENCHMARK(BM_ListByPushes)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_StringByPutsAfter(benchmark::State &state) {
    RunGrowth(state, "puts");
}
BENCHMARK(BM_StringByPutsAfter)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_StringWalkedByChar(benchmark::State &state) {
    RunGrowth(state, "walk");
}
// The argument is the number of puts that build the text, so 100000 gives a walk over 100,000
// characters at full bench size.
BENCHMARK(BM_StringWalkedByChar)->Arg(100000)->Arg(200000)->Unit(benchmark::kMillisecond);

} // namespace
