// The bounds of one read: how many bytes its input can still deliver.
#include "engine/core/stack_file_read_state.h"

#include "engine/core/stack_file_charset.h"

KvStackFileReadState KvStackFileReadState::ForFileCharset(uint8_t fileCharset) {
    KvStackFileReadState state;
    state.translateCharset = KvStackFileCharsetNeedsTranslation(fileCharset);
    return state;
}

bool KvStackFileReadState::GetRemaining(KvIoHandle *handle, uint64_t &r_remaining) const {
    if (handle == nullptr)
        return false;
    int64_t limit = end;
    // Handles that cannot tell their size report 0; the state's end then
    // has to say it, or the bound is unknown.
    if (limit < 0) {
        limit = handle->getFileSize();
        if (limit <= 0)
            return false;
    }
    int64_t position = handle->tell();
    r_remaining = (position < 0 || position >= limit) ? 0 : static_cast<uint64_t>(limit - position);
    return true;
}

bool KvStackFileReadState::CanHold(KvIoHandle *handle, uint64_t count) const {
    uint64_t remaining;
    return !GetRemaining(handle, remaining) || count <= remaining;
}
