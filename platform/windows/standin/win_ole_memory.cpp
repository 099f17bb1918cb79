// Movable global memory and storage media: a handle is a block that knows
// its size; stands for the real allocator's handles.
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/windows/standin/win_ole.h"

namespace {

// The handle is the address of this header, while GlobalLock gives the address of bytes, where the
// payload starts and runs past the declared one byte.
struct GlobalBlock {
    uint32_t magic;
    size_t size;
    uint8_t bytes[1];
};

constexpr uint32_t kMagic = 0x474D454D;
bool s_failAllocs = false;

// The magic is read through the handle itself, so a handle other than null must point to readable
// memory.
GlobalBlock *BlockOf(HGLOBAL memory) {
    GlobalBlock *block = static_cast<GlobalBlock *>(memory);
    return block != nullptr && block->magic == kMagic ? block : nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
    // The upper bound also keeps the header's size plus the request from overflowing.
    if (s_failAllocs || bytes > (size_t(1) << 40))
        return nullptr;
    GlobalBlock *block = static_cast<GlobalBlock *>(malloc(sizeof(GlobalBlock) + bytes));
    if (block == nullptr)
        return nullptr;
    block->magic = kMagic;
    block->size = bytes;
    if ((flags & GMEM_ZEROINIT) != 0)
        memset(block->bytes, 0, bytes);
    return block;
}

LPVOID GlobalLock(HGLOBAL memory) {
    GlobalBlock *block = BlockOf(memory);
    return block != nullptr ? block->bytes : nullptr;
}

BOOL GlobalUnlock(HGLOBAL memory) {
    // Blocks do not move, so no lock count is kept.
    return BlockOf(memory) != nullptr ? TRUE : FALSE;
}

size_t GlobalSize(HGLOBAL memory) {
    GlobalBlock *block = BlockOf(memory);
    return block != nullptr ? block->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL memory) {
    GlobalBlock *block = BlockOf(memory);
    if (block == nullptr)
        return memory;
    block->magic = 0;
    free(block);
    return nullptr;
}

void ReleaseStgMedium(STGMEDIUM *medium) {
    if (medium == nullptr)
        return;
    // A medium with a release object leaves its storage to that object, so neither the memory nor
    // the stream is released here.
    if (medium->pUnkForRelease != nullptr) {
        medium->pUnkForRelease->Release();
    } else if (medium->tymed == TYMED_HGLOBAL) {
        GlobalFree(medium->hGlobal);
    } else if (medium->tymed == TYMED_ISTREAM && medium->pstm != nullptr) {
        medium->pstm->Release();
    }
    // Once reset, a second call on the same medium finds nothing to release.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}

void KvStandinFailGlobalAllocs(bool fail) {
    s_failAllocs = fail;
}
