// The Apple Event Manager and Process Manager calls halvex-mac's Apple-event
// services make, as those calls are expected to behave, between halvex-mac
// players of the same user: each running player listens on a Unix socket
// (mode 0600) named by its process name and id in a folder of mode 0700
// under $XDG_RUNTIME_DIR (or the temporary folder); the running processes
// are the players listening there. Sockets, folders and peers of another
// user are never used; a message that is no well-formed event is dropped
// and logged. Incoming events reach the installed pre-dispatch handler
// through the poster the caller installs (it runs them on its own thread).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef int16_t OSErr;
typedef uint32_t DescType;
typedef uint32_t AEKeyword;
typedef uint32_t AEEventClass;
typedef uint32_t AEEventID;

constexpr uint32_t KvFourCC(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint8_t(code[3]);
}

enum : OSErr {
    kAENoErr = 0,
    kAEIoErr = -36,
    kAEParamErr = -50,
    kAEProcNotFound = -600,
    errAECoercionFail = -1700,
    errAEDescNotFound = -1701,
    errAEEventNotHandled = -1708,
};

enum : int32_t { kAENoReply = 1, kAEQueueReply = 2 };
enum : int16_t { kAutoGenerateReturnID = -1 };

// A descriptor: typed bytes, or the items of a list ('list').
struct AEDesc {
    DescType descriptorType = KvFourCC("null");
    std::vector<uint8_t> data;
    std::vector<AEDesc> items;
};

struct AppleEvent {
    DescType descriptorType = KvFourCC("null");
    std::map<AEKeyword, AEDesc> attributes;
    std::map<AEKeyword, AEDesc> parameters;
};

struct ProcessSerialNumber {
    uint32_t highLongOfPSN;
    uint32_t lowLongOfPSN;
};

struct ProcessInfoRec {
    std::string processName;
    ProcessSerialNumber processNumber;
};

// Events and replies. A reply to an event that wants none is a null event.
OSErr AECreateDesc(DescType type, const void *bytes, size_t size, AEDesc *r_desc);
OSErr AECreateAppleEvent(AEEventClass eventClass, AEEventID eventId, const AEDesc *target, int16_t returnId,
                         int32_t transaction, AppleEvent *r_event);
OSErr AEPutParamPtr(AppleEvent *event, AEKeyword keyword, DescType type, const void *bytes, size_t size);
OSErr AEPutParamDesc(AppleEvent *event, AEKeyword keyword, const AEDesc *desc);
// Coerces to the type asked ('****' takes it as it is; text and UTF-8 turn
// into each other; a type to itself).
OSErr AEGetParamDesc(const AppleEvent *event, AEKeyword keyword, DescType desired, AEDesc *r_desc);
OSErr AEGetAttributeDesc(const AppleEvent *event, AEKeyword keyword, DescType desired, AEDesc *r_desc);
OSErr AECoerceDesc(const AEDesc *desc, DescType desired, AEDesc *r_desc);
OSErr AESizeOfParam(const AppleEvent *event, AEKeyword keyword, DescType *r_type, size_t *r_size);
void AEDisposeDesc(AEDesc *desc);

// Sends to the process the target address ('psn ') names; with
// kAEQueueReply the answer arrives later as an 'aevt'/'ansr' event through
// the pre-dispatch handler.
OSErr AESend(const AppleEvent *event, int32_t sendMode);

// Incoming events: the handler gets each event and its reply; the poster
// runs run(context) on the caller's thread (reply events urgent, others
// when arbitrary code may run there).
typedef OSErr (*AEPreDispatchHandler)(const AppleEvent *event, AppleEvent *reply);
typedef void (*AEPoster)(void (*run)(void *context, bool cancelled), void *context, bool urgent);
// Installs the handler and starts listening under the process name.
bool AEInstallPreDispatch(AEPreDispatchHandler handler, AEPoster poster, const std::string &processName);
// The event being handled stays open past its handler, until resumed; its
// reply is sent then.
void AESuspendTheCurrentEvent(const AppleEvent *event);
void AEResumeTheCurrentEvent(const AppleEvent *event, AppleEvent *reply);

// The wire form of one message (its length word not included): false when
// the bytes are no well-formed event.
bool KvAEMessageDecode(const uint8_t *bytes, size_t size, AppleEvent &r_event, bool &r_wantsReply);
std::vector<uint8_t> KvAEMessageEncode(const AppleEvent &event, bool wantsReply);

// Running processes, the current one included, in a fixed order; start
// from {0, 0}. procNotFound after the last.
OSErr GetNextProcess(ProcessSerialNumber *x_process);
OSErr GetProcessInformation(const ProcessSerialNumber *process, ProcessInfoRec *r_info);
