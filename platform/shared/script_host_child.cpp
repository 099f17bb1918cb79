// The host's side: duktape over a capped heap, answering its parent's
// requests one at a time on descriptor FD.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <duktape.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/shared/duktape_heap.h"
#include "platform/shared/duktape_library.h"
#include "platform/shared/framed_socket.h"
#include "platform/shared/script_host.h"
#include "platform/shared/script_host_wire.h"

namespace {

// Both are set once in KvScriptHostChildMain before the first request, and the functions below
// rely on them.
int g_socket = -1;
const KvDuktape *g_duk = nullptr;

// The parent went or spoke out of turn: nothing more to do.
[[noreturn]] void Lost() {
    _exit(0);
}

// Turns the stack value into a string in place, and an error thrown by its conversion becomes text
// instead of escaping. The explicit length keeps embedded zero bytes.
std::string StringAt(duk_context *context, duk_idx_t index) {
    duk_size_t length = 0;
    const char *text = g_duk->duk_safe_to_lstring(context, index, &length);
    return std::string(text, length);
}

// Sends the value on top of the stack, or none when context is null. Undefined travels as a
// defined byte of 0 with empty text.
void Done(bool ok, duk_context *context) {
    bool defined = context != nullptr && !g_duk->duk_is_undefined(context, -1);
    std::string value = defined ? StringAt(context, -1) : std::string();
    if (!KvFramedSocketSend(g_socket, KvScriptHostWriter(kKvScriptHostDone).byte(ok).byte(defined).text(value).frame()))
        Lost();
}

// The leading 0xFF makes this a hidden key in duktape, which script code cannot reach by name. The
// literal is split because the "f" would otherwise be read as part of the hex escape.
const char kFunctionId[] = "\xFF" "function";

// A defined function: its arguments go to the parent, its answer comes back.
duk_ret_t CallParent(duk_context *context) {
    // Counted before anything is pushed, since the function and its id would otherwise count as
    // arguments.
    duk_idx_t count = g_duk->duk_get_top(context);
    g_duk->duk_push_current_function(context);
    g_duk->duk_get_prop_string(context, -1, kFunctionId);
    uint32_t function = g_duk->duk_get_uint(context, -1);
    g_duk->duk_pop_2(context);
    KvScriptHostWriter message(kKvScriptHostCallback);
    message.number(function).number(uint32_t(count));
    for (duk_idx_t i = 0; i < count; i++)
        message.text(StringAt(context, i));
    std::string body;
    // There is no deadline on this side; the parent applies the limit and kills the child.
    if (!KvFramedSocketSend(g_socket, message.frame()) || !KvFramedSocketReceive(g_socket, body))
        Lost();
    KvScriptHostReader reader(body);
    uint8_t kind = 0, defined = 0;
    std::string answer;
    if (!reader.byte(kind) || kind != kKvScriptHostAnswer || !reader.byte(defined) || !reader.text(answer))
        Lost();
    // Returning 0 tells duktape there is no result, so the script sees undefined; 1 returns the
    // value on top.
    if (!defined)
        return 0;
    g_duk->duk_push_lstring(context, answer.data(), answer.size());
    return 1;
}

// Every request begins with a text field, the script or a name, so it is read before the kind is
// looked at. Each case that returns has sent exactly one Done.
void Handle(duk_context *context, const std::string &body) {
    KvScriptHostReader reader(body);
    uint8_t kind = 0;
    std::string text;
    if (!reader.byte(kind) || !reader.text(text))
        Lost();
    // The cases leave results, errors or functions on the stack; going back to this height at the
    // end keeps them from piling up across requests.
    duk_idx_t top = g_duk->duk_get_top(context);
    switch (kind) {
    case kKvScriptHostCheck:
        // As duk_pcompile_lstring, and duk_peval_lstring below.
        Done(g_duk->duk_compile_raw(context, text.data(), text.size(),
                                    DUK_COMPILE_SAFE | DUK_COMPILE_NOSOURCE | DUK_COMPILE_NOFILENAME) == 0,
             nullptr);
        break;
    case kKvScriptHostDefine: {
        uint32_t function;
        if (!reader.number(function))
            Lost();
        // DUK_VARARGS passes the arguments as given, with no padding or cutting, so CallParent
        // sees their true number.
        g_duk->duk_push_c_function(context, CallParent, DUK_VARARGS);
        g_duk->duk_push_uint(context, function);
        // The id is on top and the function below it, hence -2. Storing the id pops it and leaves
        // the function on top for the next step.
        g_duk->duk_put_prop_string(context, -2, kFunctionId);
        Done(g_duk->duk_put_global_lstring(context, text.data(), text.size()) != 0, nullptr);
        break;
    }
    case kKvScriptHostRun: {
        // The safe flag turns a thrown error into a nonzero result with the error on the stack.
        // Passing a null context then keeps the error text from being sent as a value.
        bool ok = g_duk->duk_eval_raw(context, text.data(), text.size(),
                                      DUK_COMPILE_EVAL | DUK_COMPILE_NOSOURCE | DUK_COMPILE_SAFE |
                                          DUK_COMPILE_NOFILENAME) == 0;
        Done(ok, ok ? context : nullptr);
        break;
    }
    case kKvScriptHostCall: {
        uint32_t count;
        if (!reader.number(count) || count > body.size() / 4)
            Lost();
        g_duk->duk_get_global_lstring(context, text.data(), text.size());
        // A missing name pushes undefined and lands here too; the request fails but the host goes
        // on.
        if (!g_duk->duk_is_function(context, -1)) {
            Done(false, nullptr);
            break;
        }
        for (uint32_t i = 0; i < count; i++) {
            std::string argument;
            if (!reader.text(argument))
                Lost();
            g_duk->duk_push_lstring(context, argument.data(), argument.size());
        }
        // duk_pcall expects the function with its arguments above it in order, and replaces them
        // all with one result or error.
        bool ok = g_duk->duk_pcall(context, duk_idx_t(count)) == DUK_EXEC_SUCCESS;
        Done(ok, ok ? context : nullptr);
        break;
    }
    case kKvScriptHostGlobal:
        g_duk->duk_get_global_lstring(context, text.data(), text.size());
        // The request itself succeeds even for a missing name; the defined byte is what tells the
        // parent.
        Done(true, context);
        break;
    default:
        Lost();
    }
    g_duk->duk_set_top(context, top);
}

} // namespace

int KvScriptHostChildMain(const char *descriptor) {
    char *end = nullptr;
    long socket = std::strtol(descriptor, &end, 10);
    // The whole text must be a decimal number: "3" passes, while "" and "3x" end with status 2.
    // Status 70 below means that the engine or its heap could not be had.
    if (end == descriptor || *end != '\0' || socket < 0 || socket > 1 << 20)
        return 2;
    g_socket = int(socket);
    g_duk = KvDuktapeGet();
    if (g_duk == nullptr)
        return 70;
    KvDuktapeHeapBudget heap;
    heap.cap = KvDuktapeHeapCapFromSetting(std::getenv("HALVEX_SCRIPT_HOST_MEMORY_MB"), 256);
    duk_context *context = KvDuktapeCreateCappedHeap(heap);
    if (context == nullptr)
        return 70;
    std::string body;
    // One request is finished before the next is read; the loop ends when receiving fails, as when
    // the parent closes its end.
    while (KvFramedSocketReceive(g_socket, body))
        Handle(context, body);
    g_duk->duk_destroy_heap(context);
    return 0;
}
