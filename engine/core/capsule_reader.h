// The capsule reader: inflates a packaged application's capsule (a raw
// deflate stream of four-byte aligned sections) on demand and hands each
// section to a callback with an I/O handle over its body. Memory stays
// bounded by what a callback itself buffers.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "foundation/kv_base.h"

// Section types of the inflated capsule.
enum : uint32_t {
    kKvCapsuleSectionTypeEnd = 0,
    kKvCapsuleSectionTypePrologue = 1,
    kKvCapsuleSectionTypeDigest = 2,
    kKvCapsuleSectionTypeMainStack = 3,
    kKvCapsuleSectionTypeScriptOnlyMainStack = 4,
    kKvCapsuleSectionTypeExternal = 5,
    kKvCapsuleSectionTypeModule = 6,
    kKvCapsuleSectionTypeAuxiliaryStack = 7,
    kKvCapsuleSectionTypeScriptOnlyAuxiliaryStack = 8,
    kKvCapsuleSectionTypeRedirect = 9,
    kKvCapsuleSectionTypeStartupScript = 10,
    kKvCapsuleSectionTypeFontMap = 11,
    kKvCapsuleSectionTypeLibraryMapping = 12,
    kKvCapsuleSectionTypeReserved = 13,
    kKvCapsuleSectionTypeBanner = 14,
};

enum : uint32_t {
    kKvCapsuleDigestSize = 16,
    kKvCapsulePrologueSize = 8,
    // Incremental reading never buffers a section longer than this.
    kKvCapsuleIncrementalSectionLimit = 1048576,
};

// A section: context, the digest of every inflated byte of the sections
// completed before it, its type and body length, and a handle positioned at
// the body. The handle belongs to the reader: it reads at most the rest of
// the body, seeks only forward within it (or back by one byte, once, before
// the next read) and is closed by the reader. False stops the capsule.
typedef bool (*KvCapsuleCallback)(void *context, const uint8_t digest[kKvCapsuleDigestSize], uint32_t type,
                                  uint32_t length, KvIoHandle *handle);

struct KvCapsuleReader;

// A new reader; false when memory or the inflater cannot be set up.
bool KvCapsuleCreate(KvCapsuleCallback callback, void *context, KvCapsuleReader *&r_reader);
// Queues borrowed bytes (they must outlive the reader); isLast marks the
// final input, after which processing reads sections of any length.
bool KvCapsuleFillFromMemory(KvCapsuleReader *reader, const void *bytes, uint32_t length, bool isLast);
// Queues a file's bytes from offset to its end (an engine path); false when
// it cannot be opened or is shorter than the offset.
bool KvCapsuleFillFromFile(KvCapsuleReader *reader, KvStringRef path, uint32_t offset, bool isLast);
// Reads as many sections as the queued input allows. False when a callback
// failed, the deflate data is damaged or truncated, a section is longer than
// the capsule could hold, or, once the last input is in, bytes are left over.
bool KvCapsuleProcess(KvCapsuleReader *reader);
// Ends the inflater and frees the queue (closing the handles it opened).
void KvCapsuleDestroy(KvCapsuleReader *reader);
