/*
 * Passes resource, resource fork and Apple event requests to the matching KvMac functions, with
 * the arguments in the order they came and the results handed back unchanged. The two foreground
 * methods are the exception, as they answer without calling the platform. The methods keep nothing
 * between calls, so this layer imposes no order on them.
 */
#include "mac_os_service.h"

#include "mac_apple_events.h"
#include "mac_resources.h"

bool KvMacOSService::setResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name,
                                 KvStringRef flags, KvStringRef value, KvStringRef &r_error) {
    return KvMacSetResource(file, type, id, name, flags, value, r_error);
}

// One string carries either an id or a name here, while setResource takes the two apart; telling
// them apart is left to the function called.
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

// The three fork methods return nothing and have no error argument, so a caller learns of no
// failure through them.
void KvMacOSService::copyResourceFork(KvStringRef source, KvStringRef destination) {
    KvMacCopyResourceFork(source, destination);
}

void KvMacOSService::readResourceFork(KvStringRef file, KvStringRef &r_text) {
    KvMacReadResourceFork(file, r_text);
}

void KvMacOSService::writeResourceFork(KvStringRef file, KvDataRef data) {
    KvMacWriteResourceFork(file, data);
}

// A constant answer: no state is consulted.
bool KvMacOSService::isForegroundApplication() {
    return true;
}

// Gives the request back as the answer and changes nothing: true for true, false for false.
bool KvMacOSService::ensureForegroundApplication(bool wanted) {
    return wanted;
}

void KvMacOSService::sendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode,
                                    bool waitForReply) {
    KvMacSendAppleEvent(message, program, eventCode, waitForReply);
}

void KvMacOSService::setAppleEventReply(KvStringRef value, KvStringRef keyword, bool isError) {
    KvMacSetAppleEventReply(value, keyword, isError);
}

void KvMacOSService::queryAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text) {
    KvMacQueryAppleEvent(keyword, what, r_text);
}

void KvMacOSService::evaluateInProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value) {
    KvMacEvaluateInProgram(expression, program, r_value);
}
