// The messages between the page program and the player that started it,
// framed as the script host's are (platform/shared/script_host_wire.h): a
// 32-bit length, a kind byte, then 32-bit numbers and counted strings.
// Load and frame ids are the player's; a frame id of 0 is the main frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/shared/framed_socket.h"
#include "platform/shared/script_host_wire.h"

enum KvPageMessage : uint8_t {
    // To the page program.
    kKvPageLoad = 1,     // load id, url, trusted byte (the player asked), user agent
    kKvPageLoadHTML = 2, // load id, html, base url, user agent
    kKvPageEvaluate = 3, // request id, script
    kKvPageSource = 4,   // request id
    kKvPageInstall = 5,  // window property name of a page interface
    kKvPageResume = 6,   // token, answer byte
    kKvPageCredentials = 7, // token, answer byte, user name, password
    // From the page program.
    kKvPageReply = 20,             // request id, ok byte, defined byte, text
    kKvPageProvisionalStart = 21,  // load id, frame id, url
    kKvPageProvisionalFailed = 22, // load id, frame id, error
    kKvPageCommitted = 23,         // load id, frame id, token (waits for its resume)
    kKvPageFinished = 24,          // load id, frame id
    kKvPageProgress = 25,          // load id, per mille
    kKvPageCall = 26,              // interface name, method, count, values
    kKvPageNavigate = 27,          // frame id, url, new-window byte
    kKvPageAlert = 28,             // token, text (waits)
    kKvPageConfirm = 29,           // token, text (waits; the answer byte is the choice)
    kKvPageHistory = 30,           // steps (signed)
    kKvPageAuth = 31,              // token, host, port, realm, scheme (waits for its credentials)
};

// Value tags of a page call's arguments.
enum KvPageValueTag : uint8_t {
    kKvPageValueUndefined = 0,
    kKvPageValueNull = 1,
    kKvPageValueBoolean = 2, // byte
    kKvPageValueInteger = 3, // 32-bit two's complement
    kKvPageValueDouble = 4,  // two 32-bit halves, low first
    kKvPageValueString = 5,  // text
    kKvPageValueObject = 6,  // count, then name and value pairs
};

// Nesting and member caps on page values, on both sides.
constexpr uint32_t kKvPageValueMaxDepth = 32;
constexpr uint32_t kKvPageValueMaxNodes = 100000;

class KvPageWriter : public KvScriptHostWriter {
public:
    explicit KvPageWriter(KvPageMessage kind) : KvScriptHostWriter(KvScriptHostMessage(kind)) {}
};

// The private argument: "PROGRAM -kv-page-socket FD".
extern const char kKvPageSocketArgument[];
