// Native calls into handler values: a closure call with two scalar arguments
// (imported, invoked, exported), against a plain C call of the same work, and
// the cached call-interface lookup of a handler typeinfo.
#include <benchmark/benchmark.h>

#include "foundation/kv_foreign.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"
#include "foundation/kv_value.h"

namespace {

// Takes both arguments as reals and hands the sum out as a new number through r_result, which is
// the exporting side's to deal with. When the number cannot be created it returns false and leaves
// r_result untouched. The context pointer is ignored.
bool AddInvoke(void *, KvValueRef *arguments, uint32_t, KvValueRef &r_result) {
    double sum = KvNumberFetchAsReal(static_cast<KvNumberRef>(arguments[0])) +
                 KvNumberFetchAsReal(static_cast<KvNumberRef>(arguments[1]));
    KvNumberRef number = nullptr;
    if (!KvNumberCreateWithReal(sum, number))
        return false;
    r_result = number;
    return true;
}

// AddInvoke is the one callback supplied, which suits a handler created with a null context.
const KvHandlerCallbacks kAddCallbacks = {0, nullptr, AddInvoke, nullptr};

// Describes a handler taking two unsigned 32-bit values by "in" parameters and returning a third.
// The caller owns the typeinfo and releases it with KvValueRelease.
KvTypeInfoRef AddType() {
    KvHandlerTypeInfoParameter parameters[] = {{kKvUInt32TypeInfo, kKvHandlerTypeInfoParameterModeIn},
                                               {kKvUInt32TypeInfo, kKvHandlerTypeInfoParameterModeIn}};
    KvTypeInfoRef type = nullptr;
    KvHandlerTypeInfoCreate(parameters, 2, kKvUInt32TypeInfo, type);
    return type;
}

// Without noinline the compiler could fold the addition into the loop, leaving no call to compare
// with.
__attribute__((noinline)) uint32_t PlainAdd(uint32_t left, uint32_t right) {
    return left + right;
}

void BM_ClosureCall(benchmark::State &state) {
    KvTypeInfoRef type = AddType();
    KvHandlerRef handler = nullptr;
    KvHandlerCreate(type, &kAddCallbacks, nullptr, handler);
    void *function = nullptr;
    KvHandlerGetFunctionPtr(handler, function);
    // This signature has to agree with AddType's parameters and result, because the cast hides a
    // mismatch from the compiler.
    auto add = reinterpret_cast<uint32_t (*)(uint32_t, uint32_t)>(function);
    uint32_t value = 0;
    for (auto _ : state) {
        // Feeding the result back makes each call depend on the one before. The mask keeps the sum
        // at 65538 or less: 65535 gives 65538, which masks to 2 and gives 5 next.
        value = add(value & 0xFFFF, 3);
        benchmark::DoNotOptimize(value);
    }
    // The function pointer came from the handler, so the handler stays alive until the last call
    // is done.
    KvValueRelease(handler);
    KvValueRelease(type);
}
BENCHMARK(BM_ClosureCall);

void BM_PlainCall(benchmark::State &state) {
    uint32_t value = 0;
    for (auto _ : state) {
        value = PlainAdd(value & 0xFFFF, 3);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_PlainCall);

void BM_CachedCallInterface(benchmark::State &state) {
    KvTypeInfoRef type = AddType();
    ffi_cif *cif = nullptr;
    for (auto _ : state) {
        // The same typeinfo is asked on every pass, so at most the first lookup has anything to
        // build.
        KvHandlerTypeInfoGetLayoutType(type, FFI_DEFAULT_ABI, cif);
        benchmark::DoNotOptimize(cif);
    }
    KvValueRelease(type);
}
BENCHMARK(BM_CachedCallInterface);

} // namespace
