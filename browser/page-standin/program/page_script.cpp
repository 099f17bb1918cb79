/*
 * Runs page script in one duktape heap per document and passes what the script asks for to the
 * delegate. The constructor stores the heap object's pointer in the global stash, evaluates the
 * bootstrap with the table of natives, and keeps the interface maker it returns. When script later
 * calls a native, the native finds its heap object through the stash and calls the delegate, which
 * may block. A single process-wide timer limits running script and is paused around the calls that
 * wait for the user.
 */
#include "browser/page-standin/program/page_script.h"

#include <cstdlib>
#include <cstring>
#include <sys/time.h>

#include "browser/page-standin/page_wire.h"
#include "browser/page-standin/program/page_document.h"
#include "browser/page-standin/program/page_script_bootstrap.h"

namespace {

// Duktape treats a key starting with the byte 0xFF as a hidden symbol, which page script cannot
// name with an ordinary string.
const char kHeapKey[] = "\xFF" "kvPageHeap";
const char kInterfaceMakerKey[] = "\xFF" "kvInterfaceMaker";

// An unset, unreadable, zero or negative setting gives 10000. It is read again whenever an
// outermost run starts.
long LimitMilliseconds() {
    const char *setting = std::getenv("HALVEX_PAGE_SCRIPT_LIMIT_MS");
    long limit = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    return limit > 0 ? limit : 10000;
}

// The default action of SIGALRM ends the program: no handler is needed.
struct ScriptClock {
    // Counts nested runs. Only the outermost one sets the timer, and only its end clears it, so an
    // inner run gets no fresh allowance.
    int depth = 0;
    itimerval paused = {};

    void start() {
        if (depth++ > 0)
            return;
        long limit = LimitMilliseconds();
        // The zero interval makes the timer fire once. A limit of 1500 becomes 1 second and 500000
        // microseconds.
        itimerval timer = {{0, 0}, {limit / 1000, (limit % 1000) * 1000}};
        setitimer(ITIMER_REAL, &timer, nullptr);
    }
    void stop() {
        if (--depth > 0)
            return;
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    // Turning the timer off hands back the time that was left, which resume() sets again.
    void pause() {
        itimerval off = {};
        setitimer(ITIMER_REAL, &off, &paused);
    }
    void resume() {
        // A remaining time of zero means no timer was running at the pause, so there is nothing to
        // restart.
        if (depth > 0 && (paused.it_value.tv_sec != 0 || paused.it_value.tv_usec != 0))
            setitimer(ITIMER_REAL, &paused, nullptr);
    }
};

ScriptClock s_clock;

KvPageScriptHeap *HeapOf(duk_context *context) {
    duk_push_global_stash(context);
    duk_get_prop_string(context, -1, kHeapKey);
    auto *heap = static_cast<KvPageScriptHeap *>(duk_get_pointer(context, -1));
    duk_pop_2(context);
    return heap;
}

// This conversion turns an error thrown by the value's own toString into a string instead of
// throwing past C++ objects. It replaces the stack slot, and the length keeps embedded NULs.
std::string StringAt(duk_context *context, duk_idx_t index) {
    duk_size_t length = 0;
    const char *text = duk_safe_to_lstring(context, index, &length);
    return std::string(text, length);
}

duk_ret_t NativeAlert(duk_context *context) {
    std::string text = StringAt(context, 0);
    KvPageScriptClockPause();
    HeapOf(context)->delegate().alert(text);
    KvPageScriptClockResume();
    return 0;
}

duk_ret_t NativeConfirm(duk_context *context) {
    std::string text = StringAt(context, 0);
    KvPageScriptClockPause();
    bool chosen = HeapOf(context)->delegate().confirm(text);
    KvPageScriptClockResume();
    duk_push_boolean(context, chosen);
    return 1;
}

duk_ret_t NativeNavigate(duk_context *context) {
    std::string url = StringAt(context, 0);
    KvPageScriptHeap *heap = HeapOf(context);
    // The document goes along so that the session can resolve the URL against it and name the
    // asking frame.
    heap->delegate().navigate(heap->document(), url, duk_to_boolean(context, 1) != 0);
    return 0;
}

duk_ret_t NativeHistory(duk_context *context) {
    HeapOf(context)->delegate().history(duk_to_int32(context, 0));
    return 0;
}

duk_ret_t NativeOuterHTML(duk_context *context) {
    std::string html = HeapOf(context)->document().outerHTML();
    duk_push_lstring(context, html.data(), html.size());
    return 1;
}

// Reads the flattened arguments (index 0 of the stack) into the message.
// Run as a safe call, so an error thrown while reading leaves no C++ frame
// unwound: nothing here has a destructor.
struct FlatReading {
    KvScriptHostWriter *message;
    // The next element to read. Every read moves it on, so nested values continue where the last
    // one ended.
    duk_uarridx_t index;
    duk_uarridx_t length;
    uint32_t depth;
};

bool ReadFlatValue(duk_context *context, FlatReading &reading);

// A non-string is sent as empty text; converting it could run page script in the middle of the
// reading.
void AppendString(duk_context *context, FlatReading &reading) {
    duk_get_prop_index(context, 0, reading.index++);
    duk_size_t length = 0;
    const char *text = duk_is_string(context, -1) ? duk_get_lstring(context, -1, &length) : "";
    reading.message->text(std::string(text, length));
    duk_pop(context);
}

// Reads one value, a tag and then its payload, and calls itself for each member of an object.
// False means the array ended early, the nesting is too deep or the tag is unknown; the whole
// message is then dropped.
bool ReadFlatValue(duk_context *context, FlatReading &reading) {
    if (reading.index >= reading.length || reading.depth > kKvPageValueMaxDepth)
        return false;
    duk_get_prop_index(context, 0, reading.index++);
    uint32_t tag = duk_get_uint(context, -1);
    duk_pop(context);
    reading.message->byte(uint8_t(tag));
    switch (tag) {
    case kKvPageValueUndefined:
    case kKvPageValueNull:
        return true;
    case kKvPageValueBoolean:
        duk_get_prop_index(context, 0, reading.index++);
        reading.message->byte(duk_get_boolean(context, -1) ? 1 : 0);
        duk_pop(context);
        return true;
    case kKvPageValueInteger:
        duk_get_prop_index(context, 0, reading.index++);
        // Sent as the 32-bit pattern: -1 becomes 4294967295.
        reading.message->number(uint32_t(duk_get_int(context, -1)));
        duk_pop(context);
        return true;
    case kKvPageValueDouble: {
        duk_get_prop_index(context, 0, reading.index++);
        double number = duk_get_number(context, -1);
        duk_pop(context);
        uint64_t bits;
        // The double's bits go out unchanged as two numbers, low half first.
        std::memcpy(&bits, &number, sizeof bits);
        reading.message->number(uint32_t(bits)).number(uint32_t(bits >> 32));
        return true;
    }
    case kKvPageValueString:
        AppendString(context, reading);
        return true;
    case kKvPageValueObject: {
        duk_get_prop_index(context, 0, reading.index++);
        uint32_t count = duk_get_uint(context, -1);
        duk_pop(context);
        // Each member takes several elements, so a count above the array's length cannot be real
        // and is refused before the loop.
        if (count > reading.length)
            return false;
        reading.message->number(count);
        reading.depth++;
        for (uint32_t i = 0; i < count; i++) {
            AppendString(context, reading);
            if (!ReadFlatValue(context, reading))
                return false;
        }
        // The early return above leaves depth raised, which does no harm because a false ends the
        // whole reading.
        reading.depth--;
        return true;
    }
    default:
        return false;
    }
}

// A negative return makes duktape raise an error of that type, so the caller sees the call fail.
duk_ret_t ReadFlatValues(duk_context *context, void *data) {
    FlatReading &reading = *static_cast<FlatReading *>(data);
    uint32_t count = duk_get_uint(context, 1);
    for (uint32_t i = 0; i < count; i++)
        if (!ReadFlatValue(context, reading))
            return DUK_RET_RANGE_ERROR;
    return 0;
}

duk_ret_t NativeCall(duk_context *context) {
    std::string name = StringAt(context, 0), method = StringAt(context, 1);
    if (!duk_is_array(context, 2))
        return 0;
    // The number of arguments the page passed, not of array elements: one object argument counts 1
    // but fills several elements.
    uint32_t count = duk_get_uint(context, 3);
    KvPageWriter message(kKvPageCall);
    message.text(name).text(method).number(count);
    FlatReading reading = {&message, 0, duk_uarridx_t(duk_get_length(context, 2)), 0};
    // The safe call sees the flattened array and the count only.
    duk_dup(context, 2);
    duk_dup(context, 3);
    // The copies sit at 4 and 5. Removing index 0 four times brings them to 0 and 1, where the
    // readers expect the array and the count.
    duk_remove(context, 0);
    duk_remove(context, 0);
    duk_remove(context, 0);
    duk_remove(context, 0);
    if (duk_safe_call(context, ReadFlatValues, &reading, 2, 1) != DUK_EXEC_SUCCESS)
        return 0;
    HeapOf(context)->delegate().pageCall(message);
    return 0;
}

// The number is the argument count duktape fixes for the native: missing arguments arrive as
// undefined, so fixed indexes can be read.
const duk_function_list_entry kNatives[] = {
    {"alert", NativeAlert, 1},       {"confirm", NativeConfirm, 1}, {"navigate", NativeNavigate, 2},
    {"history", NativeHistory, 1},   {"outerHTML", NativeOuterHTML, 0}, {"call", NativeCall, 4},
    {nullptr, nullptr, 0},
};

} // namespace

void KvPageScriptClockPause() {
    s_clock.pause();
}

void KvPageScriptClockResume() {
    s_clock.resume();
}

KvPageScriptHeap::KvPageScriptHeap(const KvPageDocument &document, KvPageScriptDelegate &delegate)
    : m_document(document), m_delegate(delegate) {
    m_budget.cap = KvDuktapeHeapCapFromSetting(std::getenv("HALVEX_PAGE_MEMORY_MB"), 256);
    m_context = KvDuktapeCreateCappedHeap(m_budget);
    if (m_context == nullptr)
        return;
    duk_push_global_stash(m_context);
    duk_push_pointer(m_context, this);
    duk_put_prop_string(m_context, -2, kHeapKey);
    // Evaluating the bootstrap leaves its outer function on the stack. Calling that with the
    // natives and the URL sets up the globals and returns the maker.
    bool made = duk_peval_string(m_context, kKvPageScriptBootstrap) == 0;
    if (made) {
        duk_push_object(m_context);
        duk_put_function_list(m_context, -1, kNatives);
        duk_push_lstring(m_context, document.url().data(), document.url().size());
        made = duk_pcall(m_context, 2) == DUK_EXEC_SUCCESS && duk_is_function(m_context, -1);
    }
    if (made)
        duk_put_prop_string(m_context, -2, kInterfaceMakerKey);
    duk_set_top(m_context, 0);
    // A heap without its globals is not kept. The null context makes install() do nothing and
    // run() return false.
    if (!made) {
        duk_destroy_heap(m_context);
        m_context = nullptr;
    }
}

KvPageScriptHeap::~KvPageScriptHeap() {
    if (m_context != nullptr)
        duk_destroy_heap(m_context);
}

void KvPageScriptHeap::install(const std::string &name) {
    if (m_context == nullptr)
        return;
    duk_push_global_object(m_context);
    duk_push_global_stash(m_context);
    duk_get_prop_string(m_context, -1, kInterfaceMakerKey);
    duk_push_lstring(m_context, name.data(), name.size());
    // The stack is global object, stash, interface, so -3 is the global object. If the maker
    // fails, the global is left as it was.
    if (duk_pcall(m_context, 1) == DUK_EXEC_SUCCESS)
        duk_put_prop_lstring(m_context, -3, name.data(), name.size());
    duk_set_top(m_context, 0);
}

bool KvPageScriptHeap::run(const std::string &script, std::string &r_value, bool &r_defined) {
    if (m_context == nullptr)
        return false;
    s_clock.start();
    bool ok = duk_peval_lstring(m_context, script.data(), script.size()) == 0;
    s_clock.stop();
    // Checked before StringAt, which would turn undefined into the text "undefined".
    r_defined = ok && !duk_is_undefined(m_context, -1);
    r_value = r_defined ? StringAt(m_context, -1) : std::string();
    duk_set_top(m_context, 0);
    return ok;
}
