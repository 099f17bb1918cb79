// Reads arbitrary bytes as an Apple-event message between players; one
// that reads must write back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/macos/standin/ae_standin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    AppleEvent event;
    bool wantsReply = false;
    if (!KvAEMessageDecode(data, size, event, wantsReply))
        return 0;
    std::vector<uint8_t> written = KvAEMessageEncode(event, wantsReply);
    AppleEvent again;
    bool wantsAgain = false;
    if (!KvAEMessageDecode(written.data(), written.size(), again, wantsAgain) || wantsAgain != wantsReply ||
        KvAEMessageEncode(again, wantsAgain) != written)
        abort();
    return 0;
}
