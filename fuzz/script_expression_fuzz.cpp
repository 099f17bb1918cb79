// Feeds arbitrary text to the "value" path: a started engine (no window,
// files, processes, network and the rest switched off as KvNOFILES does)
// evaluates it as an expression of its stack, so chunks, operators and the
// built-in functions run on it. A display device with a step budget ends
// loops and recursion (the abort key it answers is polled after each loop
// pass and at each call) and lets no wait sleep.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"

namespace {

constexpr size_t kMaximumInput = 4096;
constexpr uint32_t kStepBudget = 2000;

class BudgetScreen final : public KvScreen {
public:
    bool getAbortKey() override { return ++m_steps > kStepBudget; }
    bool wait(double, bool, bool) override { return ++m_steps > kStepBudget; }
    void reset() { m_steps = 0; }

private:
    uint32_t m_steps = 0;
};

BudgetScreen *s_screen = nullptr;
// The engine's own device stays alive beside ours: what start-up queued on
// it is never delivered, and nothing here needs it to be.
KvScreen *s_engineScreen = nullptr;

KvStringRef MakeString(const char *text) {
    KvStringRef string = nullptr;
    if (!KvStringCreateWithCString(text, string))
        abort();
    return string;
}

// Starts the engine on a one-line stack whose script does nothing.
void StartEngine() {
    char path[] = "/tmp/halvex-expression-fuzz-XXXXXX.kv";
    int descriptor = mkstemps(path, 3);
    const char script[] = "script \"expression_fuzz\"\non startUp\nend startUp\n";
    if (descriptor < 0 || write(descriptor, script, sizeof script - 1) != ssize_t(sizeof script - 1))
        abort();
    close(descriptor);
    // Plain arrays: the engine keeps using them until the process ends.
    static KvStringRef s_arguments[] = {MakeString("halvex-mac"), MakeString("-ui"), MakeString(path)};
    static KvStringRef s_environment[] = {MakeString("KvNOFILES=1"), nullptr};
    KvEngineStartRecord record = {3, s_arguments, s_environment, nullptr, nullptr};
    bool started = KvEngineInitialize(record);
    unlink(path);
    if (!started || g_dispatcher == nullptr || g_dispatcher->getStacks() == nullptr)
        abort();
    s_screen = new BudgetScreen();
    s_engineScreen = g_screen;
    g_screen = s_screen;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("TZ", "UTC", 1);
    setenv("LC_ALL", "C", 1);
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize() || !KvSInitialize())
        abort();
    StartEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > kMaximumInput)
        return 0;
    KvAutoString text;
    if (!KvStringCreateWithBytes(data, uint32_t(size), kKvTextEncodingUTF8, false, text.OutRef()))
        return 0;
    KvObject *stack = g_dispatcher->getStacks();
    if (stack == nullptr)
        abort();
    s_screen->reset();
    KvExecutionContext context{};
    KvExecutionContextInit(context, stack, nullptr, nullptr);
    KvValueRef value = nullptr;
    stack->evalExpression(context, text, value);
    KvValueRelease(value);
    // What one input did to the engine's state is not carried to the next.
    g_quitFlag = false;
    g_abortRequested = false;
    g_parseErrors->clear();
    g_executionErrors->clear();
    KvEngineResultClear();
    KvErrorReset();
    return 0;
}
