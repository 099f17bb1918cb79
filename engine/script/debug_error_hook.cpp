// The debugger's hook on execution errors: "traceError" goes to the running
// object with the handler's name, the position and the error text; a
// debugger script that handles it asks for the failed step to run again.
#include "engine/objects/object.h"
#include "engine/script/execution_context.h"
#include "engine/script/execution_context_stack.h"
#include "engine/script/predefined_names.h"
#include "engine/script/script_errors.h"
#include "engine/script/script_handler.h"
#include "engine/script/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint16_t kErrorObjectHint = 353;

// A second error while "traceError" is handled is not offered again.
bool s_sendingTraceError = false;

} // namespace

bool KvExecutionContext::debugError(uint16_t errorLine, uint16_t errorColumn, uint16_t code) {
    if (s_sendingTraceError || object == nullptr || g_traceErrorName == nullptr)
        return false;
    line = errorLine;
    column = errorColumn;

    // The error text: the code at the position, then the object it ran in.
    g_executionErrors->add(code, errorLine, errorColumn);
    KvAutoString longId;
    if (object->getLongId(longId.OutRef()))
        g_executionErrors->addValue(kErrorObjectHint, errorLine, errorColumn, longId);
    KvAutoString errorText, lineText, columnText;
    bool made = g_executionErrors->copyText(errorText.OutRef()) && KvFormatUnsigned(errorLine, lineText.OutRef()) &&
                KvFormatUnsigned(errorColumn, columnText.OutRef());
    if (!made) {
        g_executionErrors->clear();
        return false;
    }
    KvNameRef handlerName = handler != nullptr ? handler->getName() : kKvEmptyName;

    s_sendingTraceError = true;
    bool savedTrace = g_traceEnabled;
    g_traceEnabled = false;
    KvEngineStatus sent;
    {
        KvExecutionContextStackEntry entry(*this);
        sent = KvObject::messageWithValues4(object, g_traceErrorName, handlerName, lineText, columnText, errorText);
    }
    g_traceEnabled = savedTrace;
    s_sendingTraceError = false;
    g_executionErrors->clear();
    return sent == kKvEngineStatusNormal;
}
