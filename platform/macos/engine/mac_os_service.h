// halvex-mac's sub-interface of the system interface (queryInterface id 0):
// resource files and forks, the foreground queries, and Apple events.
#pragma once

#include "engine/core/system_services.h"

// An adapter without fields of its own: the engine calls it through the base interface, and the
// work is done by free functions. Changing a signature here means changing the base interface too,
// since each method is an override.
class KvMacOSService : public KvMacOSSystemInterface {
public:
    bool setResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name, KvStringRef flags,
                     KvStringRef value, KvStringRef &r_error) override;
    bool getResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                     KvStringRef &r_error) override;
    // The bool tells whether the call succeeded; the list and the error text come back through the
    // reference arguments.
    bool listResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error) override;
    bool copyResource(KvStringRef source, KvStringRef destination, KvStringRef type, KvStringRef idOrName,
                      KvStringRef newId, KvStringRef &r_error) override;
    bool deleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_error) override;
    void copyResourceFork(KvStringRef source, KvStringRef destination) override;
    // Unlike getResource, this has no success result, so the text argument is the only thing it
    // can report through.
    void readResourceFork(KvStringRef file, KvStringRef &r_text) override;
    void writeResourceFork(KvStringRef file, KvDataRef data) override;
    bool isForegroundApplication() override;
    bool ensureForegroundApplication(bool wanted) override;
    void sendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode, bool waitForReply) override;
    // The isError flag travels with the value in the same call.
    void setAppleEventReply(KvStringRef value, KvStringRef keyword, bool isError) override;
    void queryAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text) override;
    void evaluateInProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value) override;
};
