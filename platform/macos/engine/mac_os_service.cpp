#include "mac_os_service.h"

#include "engine/core/engine_result.h"
#include "mac_resources.h"
#include "mac_system.h"

bool KvMacOSService::setResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name,
                                 KvStringRef flags, KvStringRef value, KvStringRef &r_error) {
    return KvMacSetResource(file, type, id, name, flags, value, r_error);
}

bool KvMacOSService::getResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                                 KvStringRef &r_error) {
    return KvMacGetResource(file, type, idOrName, r_value, r_error);
}

bool KvMacOSService::listResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error) {
    return KvMacListResources(file, type, r_list, r_error);
}

bool KvMacOSService::copyResource(KvStringRef source, KvStringRef destination, KvStringRef type,
                                  KvStringRef idOrName, KvStringRef newId, KvStringRef &r_error) {
    return KvMacCopyResource(source, destination, type, idOrName, newId, r_error);
}

bool KvMacOSService::deleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName,
                                    KvStringRef &r_error) {
    return KvMacDeleteResource(file, type, idOrName, r_error);
}

void KvMacOSService::copyResourceFork(KvStringRef source, KvStringRef destination) {
    KvMacCopyResourceFork(source, destination);
}

void KvMacOSService::readResourceFork(KvStringRef file, KvStringRef &r_text) {
    KvMacReadResourceFork(file, r_text);
}

void KvMacOSService::writeResourceFork(KvStringRef file, KvDataRef data) {
    KvMacWriteResourceFork(file, data);
}

bool KvMacOSService::isForegroundApplication() {
    return m_system.isForegroundApplication();
}

bool KvMacOSService::ensureForegroundApplication(bool wanted) {
    return m_system.ensureForegroundApplication(wanted);
}

// Apple events between programs are not carried yet: program messages keep
// answering as a platform without them does.
void KvMacOSService::sendAppleEvent(KvStringRef, KvStringRef, KvStringRef, bool) {
    KvEngineResultSetCString("not supported");
}

void KvMacOSService::setAppleEventReply(KvStringRef, KvStringRef, bool) {
    KvEngineResultSetCString("not supported");
}

void KvMacOSService::queryAppleEvent(KvStringRef, uint16_t, KvStringRef &) {
    KvEngineResultSetCString("not supported");
}

void KvMacOSService::evaluateInProgram(KvStringRef, KvStringRef, KvStringRef &) {
    KvEngineResultSetCString("not supported");
}
