/*
 * Gives duktape allocation callbacks that charge each block to the KvDuktapeHeapBudget passed as
 * the heap's user data. Allocate adds a block's size to used, Free reads it back from the header
 * and subtracts it, and Reallocate charges the difference. The cap must be set before the heap is
 * made, since making it already allocates.
 */
#include "platform/shared/duktape_heap.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/shared/duktape_library.h"

namespace {

// Each block carries its size in front, so the cap sees every byte.
constexpr size_t kHeader = 16;

void *Allocate(void *data, duk_size_t size) {
    KvDuktapeHeapBudget *heap = static_cast<KvDuktapeHeapBudget *>(data);
    // Subtracting avoids overflow while used stays within cap: with cap 100 and used 90, a size of
    // 11 is refused.
    if (size > heap->cap - heap->used)
        return nullptr;
    char *block = static_cast<char *>(std::malloc(size + kHeader));
    if (block == nullptr)
        return nullptr;
    std::memcpy(block, &size, sizeof size);
    heap->used += size;
    return block + kHeader;
}

void Free(void *data, void *pointer) {
    if (pointer == nullptr)
        return;
    char *block = static_cast<char *>(pointer) - kHeader;
    size_t size;
    std::memcpy(&size, block, sizeof size);
    static_cast<KvDuktapeHeapBudget *>(data)->used -= size;
    std::free(block);
}

void *Reallocate(void *data, void *pointer, duk_size_t size) {
    if (pointer == nullptr)
        return Allocate(data, size);
    if (size == 0) {
        Free(data, pointer);
        return nullptr;
    }
    KvDuktapeHeapBudget *heap = static_cast<KvDuktapeHeapBudget *>(data);
    char *block = static_cast<char *>(pointer) - kHeader;
    size_t old_size;
    std::memcpy(&old_size, block, sizeof old_size);
    if (size > old_size && size - old_size > heap->cap - heap->used)
        return nullptr;
    // A failed realloc leaves the old block valid, so header and used change only after success.
    char *grown = static_cast<char *>(std::realloc(block, size + kHeader));
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, &size, sizeof size);
    heap->used = heap->used - old_size + size;
    return grown + kHeader;
}

void Fatal(void *, const char *) {
    _exit(70);
}

} // namespace

duk_context *KvDuktapeCreateCappedHeap(KvDuktapeHeapBudget &budget) {
    const KvDuktape *duk = KvDuktapeGet();
    return duk != nullptr ? duk->duk_create_heap(Allocate, Reallocate, Free, &budget, Fatal) : nullptr;
}

size_t KvDuktapeHeapCapFromSetting(const char *setting, size_t default_megabytes) {
    // "64" gives 67108864 bytes; null, zero, negative, non-numeric or 65536 and above take the
    // default.
    long megabytes = setting != nullptr ? std::strtol(setting, nullptr, 10) : 0;
    return size_t(megabytes > 0 && megabytes < 65536 ? megabytes : long(default_megabytes)) << 20;
}
