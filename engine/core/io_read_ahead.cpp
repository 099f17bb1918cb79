/*
 * Keeps unread bytes in one process-wide map keyed by handle address. An entry exists only while
 * it holds bytes, so finding the key is enough to know that some are waiting.
 */
#include "engine/core/io_read_ahead.h"

#include <map>

namespace {

std::map<KvIoHandle *, std::string> &KeptBack() {
    // Never destroyed: handles may still close during exit.
    static auto *kept = new std::map<KvIoHandle *, std::string>();
    return *kept;
}

} // namespace

void KvIoHandleKeepBack(KvIoHandle *handle, std::string bytes) {
    if (handle == nullptr || bytes.empty())
        return;
    // Replaces bytes already kept for this handle instead of adding to them.
    KeptBack()[handle] = std::move(bytes);
}

void KvIoHandleTakeKeptBack(KvIoHandle *handle, std::string &r_bytes) {
    r_bytes.clear();
    auto kept = KeptBack().find(handle);
    if (kept == KeptBack().end())
        return;
    r_bytes.swap(kept->second);
    KeptBack().erase(kept);
}

bool KvIoHandleHasKeptBack(KvIoHandle *handle) {
    return KeptBack().count(handle) != 0;
}

void KvIoHandleDropKeptBack(KvIoHandle *handle) {
    if (handle != nullptr)
        KeptBack().erase(handle);
}
