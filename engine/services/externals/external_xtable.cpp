// Externals speaking the old interface: handlers take C strings, native or
// UTF-8 by the case of their type letter.
#include "engine/services/externals/external_xtable.h"

#include <cctype>
#include <cstring>
#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/external_string_pool.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/services/externals/external_library.h"
#include "engine/objects/model/object_interface.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint16_t kHandlerFailedError = 634;

// Adapts one plug-in's handler table to KvExternalLibrary. bind must succeed first, since listing
// and calling both read m_handlers; the index listHandlers reports is the table position that
// handle later gets back.
class XtableExternal final : public KvExternalLibrary {
public:
    using KvExternalLibrary::KvExternalLibrary;

    const char *getName() override { return m_name; }
    uint32_t getHandlerKind(uint32_t index) override {
        char letter = m_handlers[index].type[0];
        return letter == 'C' || letter == 'c' ? kKvExternalCommand : kKvExternalFunction;
    }
    bool listHandlers(KvExternalListCallback callback, void *context) override;
    KvEngineStatus handle(KvObject *object, uint32_t kind, uint32_t index, KvMessageParameter *parameters) override;
    bool bind() override;
    bool initialize() override { return true; }
    // The shutdown entry point is optional, so m_shutdown stays null when the plug-in does not
    // export it.
    void finalize() override {
        if (m_shutdown != nullptr)
            m_shutdown();
    }

private:
    bool hidesNativeTwin(uint32_t index);

    const char *m_name = nullptr;
    KvXtableEntry *m_handlers = nullptr;
    // Result strings come from the plug-in's allocator, so they go back through this function and
    // not through the engine's.
    KvXtableFreeFunction m_pluginFree = nullptr;
    KvXtableShutdown m_shutdown = nullptr;
};

// A null name or type ends the table too: neither can be read.
bool EntryIsEnd(const KvXtableEntry &entry) {
    return entry.name == nullptr || entry.name[0] == '\0' || entry.type == nullptr;
}

bool XtableExternal::bind() {
    // The version is announced before getXtable, so a plug-in that exports the setter knows it by
    // the time it fills in its table.
    if (auto setVersion = reinterpret_cast<KvXtableSetVersion>(lookup("setExternalInterfaceVersion")))
        setVersion(kKvXtableInterfaceVersion);
    auto getXtable = reinterpret_cast<KvXtableGet>(lookup("getXtable"));
    getXtable(KvXtableCallbackTable(), KvXtableEngineFree, &m_name, &m_handlers, &m_pluginFree);
    // The plug-in's own failures show as what it left unset.
    if (m_name == nullptr || m_handlers == nullptr)
        return false;
    if (auto configure = reinterpret_cast<KvXtableConfigureSecurity>(lookup("configureSecurity")))
        configure(KvXtableSecurityCallbackTable());
    m_shutdown = reinterpret_cast<KvXtableShutdown>(lookup("shutdownXtable"));
    return true;
}

// An upper-case entry is hidden by a lower-case (UTF-8) one of the same name.
bool XtableExternal::hidesNativeTwin(uint32_t index) {
    // With entries "foo" of type F and "foo" of type f, the first is hidden and the second is
    // offered. Names are compared with case, so "Foo" would hide neither.
    const KvXtableEntry &entry = m_handlers[index];
    if (!isupper(static_cast<unsigned char>(entry.type[0])))
        return false;
    for (uint32_t other = 0; !EntryIsEnd(m_handlers[other]); other++)
        if (other != index && islower(static_cast<unsigned char>(m_handlers[other].type[0])) &&
            strcmp(m_handlers[other].name, entry.name) == 0)
            return true;
    return false;
}

// An entry without a function is not offered: it could not be called.
bool XtableExternal::listHandlers(KvExternalListCallback callback, void *context) {
    // Skipped entries leave gaps in the reported indexes instead of renumbering the rest, which
    // keeps each index usable in m_handlers. A callback that returns false ends the walk and makes
    // the listing fail.
    for (uint32_t i = 0; !EntryIsEnd(m_handlers[i]); i++)
        if (m_handlers[i].handler != nullptr && !hidesNativeTwin(i) &&
            !callback(context, getHandlerKind(i), m_handlers[i].name, i))
            return false;
    return true;
}

// The count is the number of strings already made, not the size of the array, so a half-filled
// array can be released too.
void FreeArguments(char **arguments, uint32_t count) {
    for (uint32_t i = 0; i < count; i++)
        KvMemoryDeallocate(arguments[i]);
    KvMemoryDeallocateArray(arguments);
}

bool ArgumentText(KvExecutionContext &context, KvMessageParameter *parameter, bool utf8, char *&r_text) {
    KvAutoString text;
    // A parameter without a value reaches the plug-in as an empty string.
    KvValueRef value = parameter->value != nullptr ? parameter->value : kKvEmptyString;
    if (!context.coerceToString(value, text.OutRef()))
        return false;
    return utf8 ? KvStringConvertToUTF8String(text, r_text) : KvStringNormalizeAndConvertToCString(text, r_text);
}

KvEngineStatus XtableExternal::handle(KvObject *object, uint32_t kind, uint32_t index,
                                      KvMessageParameter *parameters) {
    const KvXtableEntry &entry = m_handlers[index];
    char letter = static_cast<char>(toupper(static_cast<unsigned char>(entry.type[0])));
    // A command entry asked for as a function, or the reverse, is turned down here, before
    // anything is allocated.
    if (letter != (kind == kKvExternalFunction ? 'F' : 'C'))
        return kKvEngineStatusNotHandled;
    bool utf8 = islower(static_cast<unsigned char>(entry.type[0])) != 0;

    uint32_t count = 0;
    for (KvMessageParameter *parameter = parameters; parameter != nullptr; parameter = parameter->next)
        count++;
    char **arguments = nullptr;
    // The extra slot means a call without parameters still asks for an array of one.
    if (!KvMemoryNewArray(count + 1, arguments)) {
        KvErrorReset();
        return kKvEngineStatusError;
    }
    KvExecutionContext context;
    context.ownedDelimiters = 0;
    KvExecutionContextInit(context, object, nullptr, nullptr);
    uint32_t made = 0;
    // made advances only after a conversion succeeds. If the third of five arguments fails, made
    // is 2 and just the first two strings are freed.
    for (KvMessageParameter *parameter = parameters; parameter != nullptr; parameter = parameter->next, made++)
        if (!ArgumentText(context, parameter, utf8, arguments[made])) {
            KvErrorReset();
            FreeArguments(arguments, made);
            return kKvEngineStatusError;
        }

    char *result = nullptr;
    int pass = 0, error = 0;
    {
        // The scope surrounds the handler call alone, which bounds the life of the temporary
        // strings that callbacks hand out from the pool.
        KvExternalStringPoolScope pool;
        entry.handler(arguments, int(count), &result, &pass, &error);
    }
    // The argument strings end with the call, so a plug-in has to copy what it wants to keep.
    FreeArguments(arguments, count);

    KvEngineStatus status = pass != 0 ? kKvEngineStatusPass : kKvEngineStatusNormal;
    // An error outranks pass: with both set the status is an error. The result string then serves
    // as the message and is not stored as the result.
    if (error != 0) {
        g_executionErrors->addCString(kHandlerFailedError, 0, 0, result != nullptr ? result : "");
        status = kKvEngineStatusError;
    } else if (result == nullptr) {
        // Clearing keeps the result of an earlier call from showing as this one's.
        context.clearResult();
    } else if (utf8) {
        KvAutoString text;
        if (KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(result), uint32_t(strlen(result)),
                                    kKvTextEncodingUTF8, false, text.OutRef()))
            context.storeResult(text);
        else
            KvErrorReset();
    } else {
        context.storeResultNativeBuffer(result);
    }
    // Freed last, because each branch above that uses the string reads it in place.
    if (result != nullptr && m_pluginFree != nullptr)
        m_pluginFree(result);
    return status;
}

} // namespace

KvExternalLibrary *KvXtableExternalCreate(KvSLibraryRef library) {
    return new (std::nothrow) XtableExternal(library);
}
