/*
 * Lets scripts exchange Apple events with other programs, in both directions. For a sent event,
 * the program name is turned into a process address, the event goes out, and WaitForAnswer polls
 * until KvMacReplyHandler has left a text or an error in the pending variables. An arriving event
 * is kept as the current event and offered to the current card as a message; while that runs,
 * scripts can query the event and set a reply, which is written out once the message returns. If
 * no script takes it, 'misc' events with the id 'dosc' or 'eval' have their text run on the card.
 * The two directions meet only in file-level variables without a lock, so the handlers have to run
 * on the thread that waits, inside its screen wait.
 */
#include "mac_apple_events.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/notification_queue.h"
#include "engine/core/screen.h"
#include "engine/core/dispatcher.h"
#include "engine/core/security_checks.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "mac_text.h"

namespace {

// The event being handled, the reply set for it, and what the answers to
// the events sent have brought.
AppleEvent s_currentEvent;
bool s_hasCurrentEvent = false;
std::string s_replyValue;
bool s_hasReplyValue = false;
// Parameter under which the reply text is stored; it has meaning only while s_hasReplyValue is
// set.
AEKeyword s_replyKeyword = 0;
std::string s_pendingReply, s_pendingError;
// Separate flags are needed because an empty text is a valid answer: a reply without a direct
// object sets the flag and leaves the text empty.
bool s_hasPendingReply = false, s_hasPendingError = false;
double s_replyTimeout = 60;

// Packs the first four bytes with the first one highest and fills short texts with spaces, so "ab"
// becomes 0x61622020. Characters after the fourth are ignored.
uint32_t CodeOf(const std::string &text) {
    uint32_t code = 0;
    for (size_t index = 0; index < 4; index++)
        code = code << 8 | (index < text.size() ? uint8_t(text[index]) : uint8_t(' '));
    return code;
}

// The reverse of CodeOf. The result is four bytes long even when some are zero, so callers may
// pass a fixed length of 4.
std::string TextOf(uint32_t code) {
    return std::string{char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// Copies the converted characters into a std::string and frees the buffer. Null and a failed
// conversion both give an empty text, which CodeOf then turns into four spaces.
std::string Native(KvStringRef string) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (string == nullptr || !KvStringConvertToNative(string, chars, count))
        return std::string();
    std::string text(reinterpret_cast<const char *>(chars), count);
    KvMemoryDeallocate(chars);
    return text;
}

std::string Utf8(KvStringRef string) {
    std::string text;
    KvMacStringToUtf8(string, text);
    return text;
}

// Gives 0 when the attribute is missing or is not four bytes long, so callers compare the code
// without a separate error check. The array parameter accepts only a literal of four characters
// plus its terminator.
uint32_t CodeAttribute(const AppleEvent *event, const char (&key)[5]) {
    AEDesc desc;
    if (AEGetAttributeDesc(event, KvFourCC(key), KvFourCC("type"), &desc) != kAENoErr || desc.data.size() != 4)
        return 0;
    return uint32_t(desc.data[0]) << 24 | uint32_t(desc.data[1]) << 16 | uint32_t(desc.data[2]) << 8 | desc.data[3];
}

// Goes through a handle, so a default stack that no longer exists gives null instead of a dangling
// pointer.
KvObject *CurrentCard() {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    return stack != nullptr ? stack->getCurrentCard() : nullptr;
}

// The mask lists what is switched off, so a clear bit means AppleScript is allowed.
bool ApplescriptEnabled() {
    return (g_securityDisabled & kKvSecurityApplescript) == 0;
}

// The first running process of the name, without regard to case.
OSErr ProcessAddress(KvStringRef program, AEDesc &r_address) {
    std::string name = Utf8(program);
    if (program == nullptr)
        return kAEIoErr;
    if (name.find(':') != std::string::npos)
        return kAENoErr;
    // A serial number of zero in both halves asks GetNextProcess for the first entry of the list;
    // each call then moves it on.
    ProcessSerialNumber process = {0, 0};
    while (GetNextProcess(&process) == kAENoErr) {
        ProcessInfoRec info;
        // The lengths are compared first because strncasecmp looks only at the given count:
        // without that test "Mail" would also match a process called "Mailer".
        if (GetProcessInformation(&process, &info) == kAENoErr && info.processName.size() == name.size() &&
            strncasecmp(info.processName.c_str(), name.c_str(), name.size()) == 0) {
            uint8_t bytes[8];
            for (int index = 0; index < 4; index++) {
                // Writes both halves with the high byte first whatever the machine's own order. A
                // low half of 0x00012345 ends up as 00 01 23 45 in the last four bytes.
                bytes[index] = uint8_t(process.highLongOfPSN >> (24 - 8 * index));
                bytes[4 + index] = uint8_t(process.lowLongOfPSN >> (24 - 8 * index));
            }
            return AECreateDesc(KvFourCC("psn "), bytes, 8, &r_address);
        }
    }
    return kAEProcNotFound;
}

// If the text cannot be formatted, the previous result stays in place.
void SetResultFormat(const char *format, int value) {
    KvAutoString text;
    if (KvStringFormat(text.OutRef(), format, value))
        KvEngineResultSet(text);
}

// Waits for the answer to an event sent: the error or reply text it
// brought, or "user interrupt" or "timeout" in r_failure.
enum class Outcome { kReply, kError, kInterrupted, kTimeout };

Outcome WaitForAnswer(std::string &r_text) {
    // The timeout is read once here, so changing it during a wait affects only later ones.
    double deadline = g_screen->currentTime() + s_replyTimeout;
    for (;;) {
        // Waiting in slices of a quarter second lets the reply handler run and bounds how late an
        // interrupt or the deadline is noticed.
        g_screen->wait(0.25, false, true);
        if (g_interrupt) {
            r_text = "user interrupt";
            return Outcome::kInterrupted;
        }
        if (g_screen->currentTime() > deadline) {
            r_text = "timeout";
            return Outcome::kTimeout;
        }
        // Errors are looked at before replies, so when both are pending the error is the one
        // reported. Taking an answer clears its flag, which keeps the next wait from using it
        // again.
        if (s_hasPendingError) {
            r_text = s_pendingError;
            s_hasPendingError = false;
            return Outcome::kError;
        }
        if (s_hasPendingReply) {
            r_text = s_pendingReply;
            s_hasPendingReply = false;
            return Outcome::kReply;
        }
    }
}

void SetResultText(const std::string &text) {
    KvAutoString value;
    if (KvMacStringFromUtf8(text, value.OutRef()))
        KvEngineResultSet(value);
}

// Turns a descriptor into text according to its type. Only numbers of the wrong size set r_error;
// a type that is not listed comes back as readable text with no error, and several other
// mismatches give an empty or "false" text.
std::string DescText(const AEDesc &desc, OSErr &r_error) {
    r_error = kAENoErr;
    const std::vector<uint8_t> &d = desc.data;
    // Reads big-endian integers and insists on the exact size, so a 'long' with two bytes is a
    // coercion failure and not a small number.
    auto integer = [&](size_t size, bool isSigned) -> std::string {
        if (d.size() != size) {
            r_error = errAECoercionFail;
            return std::string();
        }
        uint64_t value = 0;
        for (uint8_t byte : d)
            value = value << 8 | byte;
        // Extends the sign to 64 bits. For a 'shor' of FF FE the value is 0xFFFE, bit 15 is set,
        // and filling the bits above gives -2. Eight-byte values are left out because they need no
        // filling and a shift by 64 is undefined.
        if (isSigned && size < 8 && (value >> (8 * size - 1)) != 0)
            value |= ~uint64_t(0) << (8 * size);
        return isSigned ? std::to_string(int64_t(value)) : std::to_string(value);
    };
    DescType type = desc.descriptorType;
    if (type == KvFourCC("utf8"))
        return std::string(d.begin(), d.end());
    // 'TEXT' is in the native encoding, so it is decoded to a string and written out again as
    // UTF-8, the form the other branches and the callers use.
    if (type == KvFourCC("TEXT")) {
        KvAutoString native;
        std::string text;
        if (KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(d.data()), uint32_t(d.size()),
                                          native.OutRef()))
            KvMacStringToUtf8(native, text);
        return text;
    }
    // Needs exactly one byte that is not zero for "true"; any other size reads as "false" and
    // raises no error.
    if (type == KvFourCC("bool"))
        return d.size() == 1 && d[0] != 0 ? "true" : "false";
    if (type == KvFourCC("shor"))
        return integer(2, true);
    if (type == KvFourCC("long"))
        return integer(4, true);
    if (type == KvFourCC("ushr"))
        return integer(2, false);
    if (type == KvFourCC("magn"))
        return integer(4, false);
    if (type == KvFourCC("comp"))
        return integer(8, true);
    if (type == KvFourCC("ucom"))
        return integer(8, false);
    if (type == KvFourCC("sing") || type == KvFourCC("doub")) {
        uint64_t bits = 0;
        for (uint8_t byte : d)
            bits = bits << 8 | byte;
        double value;
        // The length of the data, not the type code, picks single or double. The bits are
        // assembled in an integer and copied over with memcpy, which avoids an illegal pointer
        // cast and does not depend on the machine's byte order.
        if (d.size() == 4) {
            uint32_t single = uint32_t(bits);
            float number;
            memcpy(&number, &single, 4);
            value = number;
        } else if (d.size() == 8) {
            memcpy(&value, &bits, 8);
        } else {
            r_error = errAECoercionFail;
            return std::string();
        }
        char text[64];
        // The width of 12 pads short numbers on the left, so 1.5 comes out with nine spaces before
        // it; up to 12 significant digits are kept.
        snprintf(text, sizeof text, "%12.12g", value);
        return text;
    }
    if (type == KvFourCC("type"))
        return d.size() == 4 ? std::string(d.begin(), d.end()) : std::string();
    if (type == KvFourCC("fsrf") || type == KvFourCC("alis"))
        return std::string(d.begin(), d.end());
    if (type == KvFourCC("null"))
        return std::string();
    return "unknown type " + TextOf(type);
}

// The paths of the direct object's files, one a line; false when it holds none.
bool FileList(const AppleEvent *event, std::string &r_text) {
    AEDesc list;
    if (AEGetParamDesc(event, KvFourCC("----"), KvFourCC("list"), &list) != kAENoErr || list.items.empty())
        return false;
    r_text.clear();
    for (const AEDesc &item : list.items) {
        AEDesc file;
        // One item that is not a file makes the whole list fail. Paths gathered so far stay in
        // r_text, so a caller must not use it after false.
        if (AECoerceDesc(&item, KvFourCC("fsrf"), &file) != kAENoErr)
            return false;
        // The line break goes between paths, so the last one has none after it.
        if (!r_text.empty())
            r_text += "\n";
        r_text.append(file.data.begin(), file.data.end());
    }
    return true;
}

// Attributes and parameters are fetched by different calls, so QueryData needs to know which kind
// a keyword names before it asks.
bool IsAttributeKeyword(AEKeyword keyword) {
    static const char *const kAttributes[] = {"addr", "esrc", "evcl", "evid", "from", "inte",
                                              "optk", "miss", "rtid", "tran", "timo"};
    for (const char *name : kAttributes)
        if (CodeOf(name) == keyword)
            return true;
    return false;
}

// With a keyword it looks up that one attribute or parameter. Without one it tries the direct
// object as a list of files, then as text, and finally fetches it in any form just to tell a
// missing object from one it could not read. Failures come back as ordinary text.
std::string QueryData(const AppleEvent *event, KvStringRef keyword) {
    OSErr error;
    AEDesc desc;
    if (keyword != nullptr && !KvStringIsEmpty(keyword)) {
        std::string text = Native(keyword);
        // Only the last four characters of a longer keyword count, so "keyword evid" asks for
        // 'evid'; a shorter one is padded with spaces by CodeOf.
        AEKeyword code = CodeOf(text.size() > 4 ? text.substr(text.size() - 4) : text);
        error = IsAttributeKeyword(code) ? AEGetAttributeDesc(event, code, KvFourCC("****"), &desc)
                                         : AEGetParamDesc(event, code, KvFourCC("****"), &desc);
        if (error == kAENoErr) {
            std::string answer = DescText(desc, error);
            if (error == kAENoErr)
                return answer;
        }
        // Reached both when the fetch failed and when DescText rejected the data, since both write
        // to the same error variable.
        return error == errAECoercionFail ? "unknown type" : "not found";
    }
    std::string files;
    if (FileList(event, files))
        return files;
    if (AEGetParamDesc(event, KvFourCC("----"), KvFourCC("utf8"), &desc) == kAENoErr)
        return std::string(desc.data.begin(), desc.data.end());
    error = AEGetParamDesc(event, KvFourCC("----"), KvFourCC("****"), &desc);
    if (error == errAEDescNotFound)
        return "not found";
    return "file list error";
}

// Runs the direct object's text on the card as statements ('dosc') or as
// an expression ('eval'); its error when the event holds no text.
OSErr RunDirectObject(const AppleEvent *event, AEEventID id, KvObject *card, std::string &r_value) {
    AEDesc desc;
    OSErr error = AEGetParamDesc(event, KvFourCC("----"), KvFourCC("utf8"), &desc);
    if (error != kAENoErr)
        return error;
    KvAutoString text;
    if (!KvMacStringFromUtf8(reinterpret_cast<const char *>(desc.data.data()), desc.data.size(), text.OutRef()))
        return kAEIoErr;
    KvExecutionContext context{};
    KvExecutionContextInit(context, card, nullptr, nullptr);
    KvAutoValue value;
    if (id == KvFourCC("dosc")) {
        // Statements give their answer through the result, so it is emptied first; otherwise a
        // script that sets none would send back a leftover from earlier work.
        KvEngineResultClear();
        card->domess(text, nullptr, true);
        KvValueRef result = KvEngineResultGet();
        if (result != nullptr)
            value.Reset(KvValueRetain(result));
    } else {
        card->evalExpression(context, text, value.OutRef());
    }
    KvAutoString answer;
    // A missing value, or one that will not become a string, leaves r_value untouched; the call
    // still succeeds and the sender gets an empty text.
    if (value.Get() != nullptr && context.coerceToString(value, answer.OutRef()))
        KvMacStringToUtf8(answer, r_value);
    return kAENoErr;
}

void RunPosted(void (*run)(void *, bool), void *context, bool urgent) {
    KvNotifyPushRequired(run, context, false, !urgent);
}

} // namespace

void KvMacSetAppleEventReplyTimeout(double seconds) {
    s_replyTimeout = seconds;
}

bool KvMacAppleEventsListen(AEPreDispatchHandler dispatch) {
    return AEInstallPreDispatch(dispatch, RunPosted, program_invocation_short_name);
}

void KvMacSendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode, bool waitForReply) {
    if (!KvSecurityEnsureApplescriptAccess(0, 0))
        return;
    AEDesc address;
    if (ProcessAddress(program, address) != kAENoErr) {
        KvEngineResultSetCString("no such program");
        return;
    }
    // The eight characters are the event class followed by the event id; without a code the text
    // is sent as statements to run.
    std::string code = eventCode != nullptr ? Native(eventCode) : "miscdosc";
    // Pads or cuts to exactly eight, which keeps the substr calls below within range: "aevtodoc"
    // splits into 'aevt' and 'odoc', while "aevt" alone gets an id of four spaces.
    code.resize(8, ' ');
    AEEventID id = CodeOf(code.substr(4, 4));
    AppleEvent event;
    AECreateAppleEvent(CodeOf(code.substr(0, 4)), id, &address, kAutoGenerateReturnID, 0, &event);
    std::string text = Utf8(message);
    struct stat info;
    // For these two ids the message is sent as a one-item file list if it names an existing path;
    // otherwise it goes as plain text like any other message. An empty message adds no direct
    // object at all.
    if ((id == KvFourCC("odoc") || id == KvFourCC("pdoc")) && !text.empty() && stat(text.c_str(), &info) == 0) {
        AEDesc list, alias;
        list.descriptorType = KvFourCC("list");
        AECreateDesc(KvFourCC("alis"), text.data(), text.size(), &alias);
        list.items.push_back(alias);
        AEPutParamDesc(&event, KvFourCC("----"), &list);
    } else if (!text.empty()) {
        AEPutParamPtr(&event, KvFourCC("----"), KvFourCC("utf8"), text.data(), text.size());
    }
    // With kAEQueueReply the call returns without the answer, which arrives later as an event of
    // its own and is picked up by KvMacReplyHandler.
    OSErr sent = AESend(&event, waitForReply ? kAEQueueReply : kAENoReply);
    if (sent != kAENoErr) {
        SetResultFormat("error %d", sent);
        return;
    }
    if (!waitForReply) {
        KvEngineResultClear();
        return;
    }
    std::string answer;
    // The outcome is not needed, since reply, error, interrupt and timeout each leave their text
    // in the same variable and that text becomes the result.
    WaitForAnswer(answer);
    SetResultText(answer);
}

void KvMacEvaluateInProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value) {
    // Set to null first, so on each failing path the caller sees no value and finds the reason in
    // the result instead.
    r_value = nullptr;
    AEDesc address;
    if (ProcessAddress(program, address) != kAENoErr) {
        KvEngineResultSetCString("no such program");
        return;
    }
    AppleEvent event;
    AECreateAppleEvent(KvFourCC("misc"), KvFourCC("eval"), &address, kAutoGenerateReturnID, 0, &event);
    std::string text = Utf8(expression);
    AEPutParamPtr(&event, KvFourCC("----"), KvFourCC("utf8"), text.data(), text.size());
    OSErr sent = AESend(&event, kAEQueueReply);
    if (sent != kAENoErr) {
        SetResultFormat("error %d", sent);
        return;
    }
    std::string answer;
    switch (WaitForAnswer(answer)) {
    case Outcome::kReply:
        // Clearing the result is how a script tells success from the failures below, which put
        // their text there.
        KvEngineResultClear();
        KvMacStringFromUtf8(answer, r_value);
        break;
    default:
        SetResultText(answer);
        break;
    }
}

// Only stores the reply; KvMacAppleEventHandler sends it once the message has been handled. A
// later call replaces an earlier one, and a keyword that is given wins over isError.
void KvMacSetAppleEventReply(KvStringRef value, KvStringRef keyword, bool isError) {
    s_replyValue = Utf8(value);
    s_hasReplyValue = true;
    if (keyword != nullptr)
        s_replyKeyword = CodeOf(Native(keyword));
    else
        s_replyKeyword = isError ? KvFourCC("errs") : KvFourCC("----");
}

void KvMacQueryAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text) {
    std::string text;
    // Failures here are answered as text, so the calling script gets a string and no error is
    // thrown.
    if (!s_hasCurrentEvent) {
        text = "No current Apple event";
    } else {
        switch (what) {
        case 2:
            text = TextOf(CodeAttribute(&s_currentEvent, "evcl"));
            break;
        case 4:
            text = TextOf(CodeAttribute(&s_currentEvent, "evid"));
            break;
        case 6: {
            AEDesc desc;
            OSErr error = AEGetAttributeDesc(&s_currentEvent, KvFourCC("rtid"), KvFourCC("****"), &desc);
            text = error == kAENoErr ? DescText(desc, error) : "not found";
            break;
        }
        case 7:
            text.clear();
            break;
        case 3:
            text = QueryData(&s_currentEvent, keyword);
            break;
        default:
            text = "not found";
            break;
        }
    }
    KvMacStringFromUtf8(text, r_text);
}

OSErr KvMacAppleEventHandler(const AppleEvent *event, AppleEvent *reply) {
    if (!ApplescriptEnabled())
        return errAEEventNotHandled;
    AEEventClass eventClass = CodeAttribute(event, "evcl");
    AEEventID id = CodeAttribute(event, "evid");
    // Answers to our own events are declined here, because KvMacReplyHandler deals with them and
    // they must not reach scripts as messages.
    if (eventClass == KvFourCC("tsvc") || (eventClass == KvFourCC("aevt") && id == KvFourCC("ansr")))
        return errAEEventNotHandled;
    // Stored before the message is sent, since scripts handling that message read it through
    // KvMacQueryAppleEvent.
    s_currentEvent = *event;
    s_hasCurrentEvent = true;
    KvObject *card = CurrentCard();
    if (card == nullptr)
        return errAEEventNotHandled;
    KvAutoString classText, idText;
    std::string classCode = TextOf(eventClass), idCode = TextOf(id);
    KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(classCode.data()), 4, classText.OutRef());
    KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(idCode.data()), 4, idText.OutRef());
    // The message runs script code that may delete the card. The handle notices this, which is why
    // the fallback below asks it again instead of using the plain pointer.
    KvAutoObjectHandle target(card);
    KvEngineStatus status =
        KvObject::messageWithValues3(card, g_appleEventName, classText, idText, kKvEmptyString);
    OSErr answer = kAENoErr;
    // No script took the event. Only the two 'misc' ids have built-in behaviour; others are
    // reported as not handled so the system can go on with them.
    if (status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled) {
        if (eventClass != KvFourCC("misc") || (id != KvFourCC("dosc") && id != KvFourCC("eval")))
            return errAEEventNotHandled;
        if (target.get() == nullptr)
            return errAEEventNotHandled;
        std::string value;
        answer = RunDirectObject(event, id, target.get(), value);
        if (answer == kAENoErr && reply != nullptr)
            AEPutParamPtr(reply, KvFourCC("----"), KvFourCC("utf8"), value.data(), value.size());
    } else if (status == kKvEngineStatusError) {
        if (reply != nullptr) {
            // The same big-endian form that KvMacReplyHandler reads back from 'errn'.
            uint8_t bytes[2] = {0xF9, 0x5A}; // -1702
            AEPutParamPtr(reply, KvFourCC("errn"), KvFourCC("shor"), bytes, 2);
        }
        // The error goes back as the handler's return value too, so it is reported even when there
        // is no reply event to write to.
        answer = -1702;
    } else if (s_hasReplyValue) {
        if (reply == nullptr)
            answer = errAEEventNotHandled;
        else
            answer = AEPutParamPtr(reply, s_replyKeyword, KvFourCC("utf8"), s_replyValue.data(), s_replyValue.size());
    }
    // Dropped once used, so the next event does not send this event's reply again.
    s_hasReplyValue = false;
    s_replyValue.clear();
    return answer;
}

OSErr KvMacOpenDocumentsHandler(const AppleEvent *event, AppleEvent *) {
    if (!ApplescriptEnabled())
        return errAEEventNotHandled;
    AEDesc list;
    OSErr error = AEGetParamDesc(event, KvFourCC("----"), KvFourCC("list"), &list);
    if (error != kAENoErr)
        return error;
    for (const AEDesc &item : list.items) {
        AEDesc file;
        // Files are opened as the loop goes, so when an item fails here the ones before it are
        // already open and stay so.
        error = AECoerceDesc(&item, KvFourCC("fsrf"), &file);
        if (error != kAENoErr)
            return error;
        KvAutoString path;
        if (!KvMacStringFromUtf8(reinterpret_cast<const char *>(file.data.data()), file.data.size(), path.OutRef()))
            return kAEIoErr;
        KvObject *stack = nullptr;
        // A file that does not load is passed over and the loop goes on; the sender is not told.
        if (g_dispatcher != nullptr && g_dispatcher->loadStackFile(path, stack) == kKvIoStatusNormal &&
            stack != nullptr)
            static_cast<KvStack *>(stack)->openInOwnMode();
    }
    return kAENoErr;
}

// Sorts an answer into the pending error or the pending reply, one of which WaitForAnswer is
// polling for. An error text is preferred, then an error number, and only then the direct object
// is read as the reply.
OSErr KvMacReplyHandler(const AppleEvent *event, AppleEvent *) {
    if (!ApplescriptEnabled())
        return errAEEventNotHandled;
    AEDesc desc;
    if (AEGetParamDesc(event, KvFourCC("errs"), KvFourCC("utf8"), &desc) == kAENoErr) {
        s_pendingError.assign(desc.data.begin(), desc.data.end());
        s_hasPendingError = true;
        return kAENoErr;
    }
    OSErr error;
    if (AEGetParamDesc(event, KvFourCC("errn"), KvFourCC("shor"), &desc) == kAENoErr && desc.data.size() == 2) {
        // The cast to 16 bits restores the sign: F9 5A is 0xF95A, or 63834 unsigned, and becomes
        // -1702. A number of 0 means no error, so the code goes on to the reply.
        int number = int16_t(desc.data[0] << 8 | desc.data[1]);
        if (number != 0) {
            s_pendingError = "Got error " + std::to_string(number) + " when sending Apple event";
            s_hasPendingError = true;
            return kAENoErr;
        }
    }
    // Any reply that was not collected is discarded before this one is read, so old text cannot be
    // taken for the new answer.
    s_pendingReply.clear();
    s_hasPendingReply = false;
    error = AEGetParamDesc(event, KvFourCC("----"), KvFourCC("utf8"), &desc);
    // An answer without a direct object is still a success; raising the flag with empty text ends
    // the wait at once instead of letting it time out.
    if (error == errAEDescNotFound) {
        s_hasPendingReply = true;
        return kAENoErr;
    }
    if (error != kAENoErr) {
        // The failure is also stored as a pending error, so the waiting caller learns of it while
        // the system gets the code.
        s_pendingError = "Got error " + std::to_string(error) + " when receiving Apple event";
        s_hasPendingError = true;
        return error;
    }
    s_pendingReply.assign(desc.data.begin(), desc.data.end());
    s_hasPendingReply = true;
    return kAENoErr;
}
