// Wrappers over the platform-only services. A platform without the service
// answers "not supported" instead of failing.
#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_services.h"
#include "engine/core/system_wrappers.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

// Before the system interface exists no service does either.
static KvWindowsSystemInterface *WindowsService(void) {
    if (g_systemInterface == nullptr)
        return nullptr;
    // The interface comes back as an untyped pointer and static_cast checks nothing, so the id and
    // the class named here must belong together. A null answer passes through unchanged and is
    // what the wrappers below take as "no such service".
    return static_cast<KvWindowsSystemInterface *>(g_systemInterface->queryInterface(kKvSystemServiceWindows));
}

// Works as WindowsService does, with the macOS id and class; an id swapped between the two would
// call through the wrong virtual table.
static KvMacOSSystemInterface *MacService(void) {
    if (g_systemInterface == nullptr)
        return nullptr;
    return static_cast<KvMacOSSystemInterface *>(g_systemInterface->queryInterface(kKvSystemServiceMac));
}

// The native form of a path the service takes; the path itself when it has none.
static KvStringRef Native(KvStringRef path, KvAutoString &r_holder) {
    // The converted string stays owned by r_holder and is returned borrowed, so the caller's
    // holder must outlive the use of the result. g_systemInterface is used without a null check
    // because callers come here only after MacService returned a service, which proves the
    // interface exists.
    if (path != nullptr && g_systemInterface->pathToNative(path, r_holder.OutRef()))
        return r_holder.Get();
    return path;
}

// The outcome has two levels: true with a text in r_error means the operation is unavailable,
// while false means that even the text could not be created. In the false case r_error is left as
// it was.
static bool NotSupported(KvStringRef &r_error) {
    KvStringRef text = nullptr;
    if (!KvStringCreateWithCString("not supported", text))
        return false;
    r_error = text;
    return true;
}

// For wrappers that have no error out-parameter: the text goes to the engine result instead, where
// the script can read it.
static void ResultNotSupported(void) {
    KvEngineResultSetCString("not supported");
}

bool KvSysMciSendString(KvStringRef command, KvStringRef &r_result, bool &r_error) {
    if (KvWindowsSystemInterface *service = WindowsService())
        return service->mciSendString(command, r_result, r_error);
    // Here the error is a flag and its text travels in r_result, so both must be set for the
    // caller to tell the message from ordinary output.
    r_error = true;
    return NotSupported(r_result);
}

bool KvSysQueryRegistry(KvStringRef key, KvValueRef &r_value, KvStringRef &r_type, KvStringRef &r_error) {
    if (KvWindowsSystemInterface *service = WindowsService())
        return service->queryRegistry(key, r_value, r_type, r_error);
    // Without the service r_value and r_type are not written; a caller must look at r_error before
    // using them, since the return value is still true.
    return NotSupported(r_error);
}

bool KvSysSetRegistry(KvStringRef key, KvValueRef value, int32_t type, KvStringRef &r_error) {
    if (KvWindowsSystemInterface *service = WindowsService())
        return service->setRegistry(key, value, type, r_error);
    return NotSupported(r_error);
}

bool KvSysDeleteRegistry(KvStringRef key, KvStringRef &r_error) {
    if (KvWindowsSystemInterface *service = WindowsService())
        return service->deleteRegistry(key, r_error);
    return NotSupported(r_error);
}

bool KvSysListRegistry(KvStringRef key, KvListRef &r_list, KvStringRef &r_error) {
    if (KvWindowsSystemInterface *service = WindowsService())
        return service->listRegistry(key, r_list, r_error);
    // r_list stays untouched on this path, so a true return alone does not mean that there is a
    // list to release.
    return NotSupported(r_error);
}

void KvSysResetTime(void) {
    // Without the service this does nothing and leaves the engine result alone, as there is no
    // failure worth telling a script.
    if (KvWindowsSystemInterface *service = WindowsService())
        service->resetTimer();
}

bool KvSysSetResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name, KvStringRef flags,
                      KvStringRef value, KvStringRef &r_error) {
    if (KvMacOSSystemInterface *service = MacService()) {
        // The holder is declared outside the call expression so that the native path lives until
        // the service has returned.
        KvAutoString native;
        return service->setResource(Native(file, native), type, id, name, flags, value, r_error);
    }
    return NotSupported(r_error);
}

bool KvSysGetResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                      KvStringRef &r_error) {
    if (KvMacOSSystemInterface *service = MacService()) {
        KvAutoString native;
        return service->getResource(Native(file, native), type, idOrName, r_value, r_error);
    }
    return NotSupported(r_error);
}

bool KvSysGetResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error) {
    if (KvMacOSSystemInterface *service = MacService()) {
        KvAutoString native;
        return service->listResources(Native(file, native), type, r_list, r_error);
    }
    return NotSupported(r_error);
}

bool KvSysCopyResource(KvStringRef source, KvStringRef destination, KvStringRef type, KvStringRef idOrName,
                       KvStringRef newId, KvStringRef &r_error) {
    if (KvMacOSSystemInterface *service = MacService()) {
        // Two holders are needed because both native paths must stay alive through the same call.
        KvAutoString from, to;
        return service->copyResource(Native(source, from), Native(destination, to), type, idOrName, newId, r_error);
    }
    return NotSupported(r_error);
}

bool KvSysDeleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_error) {
    if (KvMacOSSystemInterface *service = MacService()) {
        KvAutoString native;
        return service->deleteResource(Native(file, native), type, idOrName, r_error);
    }
    return NotSupported(r_error);
}

void KvSysCopyResourceFork(KvStringRef source, KvStringRef destination) {
    // Silent without the service: neither a result text nor a return value tells the caller that
    // no fork was copied.
    if (KvMacOSSystemInterface *service = MacService())
        {
        KvAutoString from, to;
        service->copyResourceFork(Native(source, from), Native(destination, to));
    }
}

bool KvSysIsForegroundApplication(void) {
    if (KvMacOSSystemInterface *service = MacService())
        return service->isForegroundApplication();
    ResultNotSupported();
    // Where the service is lacking the application counts as being in the foreground, though the
    // result also says "not supported".
    return true;
}

bool KvSysMakeForegroundApplication(bool wanted) {
    if (KvMacOSSystemInterface *service = MacService())
        return service->ensureForegroundApplication(wanted);
    ResultNotSupported();
    // Reports success whatever was wanted; only the engine result shows that nothing changed.
    return true;
}

bool KvSysSendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode, bool waitForReply) {
    if (KvMacOSSystemInterface *service = MacService()) {
        service->sendAppleEvent(message, program, eventCode, waitForReply);
        // The service raises 696 and sends nothing while the applescript
        // category is off.
        return (g_securityDisabled & kKvSecurityApplescript) == 0;
    }
    ResultNotSupported();
    // True although nothing was sent, so a false return is kept for the switched-off category
    // alone. For example, a mask of 128 has the applescript bit set and gives false on macOS, but
    // this path still gives true.
    return true;
}

void KvSysReplyAppleEvent(KvStringRef value, KvStringRef keyword, bool isError) {
    if (KvMacOSSystemInterface *service = MacService())
        service->setAppleEventReply(value, keyword, isError);
    else
        ResultNotSupported();
}

// r_text is written only by the service; on the other path the caller keeps the value it passed in
// and learns of the failure from the engine result.
void KvSysRequestAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text) {
    if (KvMacOSSystemInterface *service = MacService())
        service->queryAppleEvent(keyword, what, r_text);
    else
        ResultNotSupported();
}

// As with KvSysRequestAppleEvent, r_value keeps its earlier value when there is no service, so it
// should be initialised before the call.
void KvSysRequestProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value) {
    if (KvMacOSSystemInterface *service = MacService())
        service->evaluateInProgram(expression, program, r_value);
    else
        ResultNotSupported();
}
