// The platform-only services reached through queryInterface: resources and
// Apple events on macOS (id 0), registry, media control and the clock on
// Windows (id 1). Operations keep this order. Errors come back as texts in
// the error out-parameters; a null error means success.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

// Reached by a static_cast from the void pointer of queryInterface. An implementation that has
// several base classes must therefore convert to this type before returning the pointer, or the
// calls land in the wrong virtual table.
class KvMacOSSystemInterface {
public:
    // The wrappers convert file paths to native form before calling, falling back to the path as
    // given when the conversion fails.
    virtual bool setResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name,
                             KvStringRef flags, KvStringRef value, KvStringRef &r_error) = 0;
    virtual bool getResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                             KvStringRef &r_error) = 0;
    virtual bool listResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error) = 0;
    virtual bool copyResource(KvStringRef source, KvStringRef destination, KvStringRef type,
                              KvStringRef idOrName, KvStringRef newId, KvStringRef &r_error) = 0;
    virtual bool deleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName,
                                KvStringRef &r_error) = 0;
    // Has no return value or error text, so a failed copy cannot be seen through this signature.
    virtual void copyResourceFork(KvStringRef source, KvStringRef destination) = 0;
    virtual void readResourceFork(KvStringRef file, KvStringRef &r_text) = 0;
    virtual void writeResourceFork(KvStringRef file, KvDataRef data) = 0;
    virtual bool isForegroundApplication() = 0;
    virtual bool ensureForegroundApplication(bool wanted) = 0;
    // Returns nothing; KvSysSendAppleEvent works out its own answer from the security mask
    // afterwards, so the two must agree on when an event is refused.
    virtual void sendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode,
                                bool waitForReply) = 0;
    virtual void setAppleEventReply(KvStringRef value, KvStringRef keyword, bool isError) = 0;
    virtual void queryAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text) = 0;
    virtual void evaluateInProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value) = 0;
    virtual ~KvMacOSSystemInterface() = default;
};

// The same pointer rule holds here: queryInterface must hand out exactly this base for the Windows
// id.
class KvWindowsSystemInterface {
public:
    // Unlike the registry operations, this one flags failure with a bool and uses r_result for the
    // reply and the error text alike.
    virtual bool mciSendString(KvStringRef command, KvStringRef &r_result, bool &r_error) = 0;
    virtual bool queryRegistry(KvStringRef key, KvValueRef &r_value, KvStringRef &r_type, KvStringRef &r_error) = 0;
    virtual bool setRegistry(KvStringRef key, KvValueRef value, int32_t type, KvStringRef &r_error) = 0;
    virtual bool deleteRegistry(KvStringRef key, KvStringRef &r_error) = 0;
    virtual bool listRegistry(KvStringRef key, KvListRef &r_list, KvStringRef &r_error) = 0;
    virtual void resetTimer() = 0;
    virtual ~KvWindowsSystemInterface() = default;
};
