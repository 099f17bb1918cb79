// Bringing the system layer up after the foundation and down before it.
#include "foundation/kv_system.h"
#include "foundation/system_internal.h"

using namespace kv_system_shared;

bool KvSInitialize(void) {
    CommandLineClear();
    if (!FileErrorTypesCreate())
        return false;
    StandardStreamsClear();
    if (!StreamErrorTypesCreate())
        return false;
    return LibraryTypeInfoCreate();
}

void KvSFinalize(void) {
    LibraryTypeInfoRelease();
    StandardStreamsRelease();
    StreamErrorTypesRelease();
    FileErrorTypesRelease();
    CommandLineClear();
}
