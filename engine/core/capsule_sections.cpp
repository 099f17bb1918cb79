/*
 * Sorts a capsule's sections into those settled here and those left to the caller. The dispatcher
 * picks a helper by type, which pulls what it needs through the handle and records any result in
 * the start-up state. That state must persist across the calls for one capsule, because the end
 * section sets a flag that makes each later section fail. Loading a whole body is shared by the
 * banner and the text helper, which the caller uses for its own sections.
 */
#include "engine/core/capsule_sections.h"

#include <cstdlib>
#include <cstring>

#include "engine/core/engine_result.h"
#include "foundation/kv_string.h"

namespace {

bool Fail(const char *message) {
    KvEngineResultSetCString(message);
    return false;
}

uint32_t ReadBigEndian32(const uint8_t *bytes) {
    // Each byte is widened before its shift, so a high first byte cannot reach the sign bit of an
    // int. Bytes 0, 0, 1, 2 give 258.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

} // namespace

uint8_t *KvCapsuleReadBody(uint32_t length, KvIoHandle *handle, bool &r_outOfMemory) {
    r_outOfMemory = false;
    // One byte is requested for an empty body because malloc(0) may return null, and null here
    // means failure.
    uint8_t *body = static_cast<uint8_t *>(malloc(length != 0 ? length : 1));
    if (body == nullptr) {
        r_outOfMemory = true;
        return nullptr;
    }
    if (length != 0 && KvIoHandleRead(body, length, handle) != kKvIoStatusNormal) {
        free(body);
        return nullptr;
    }
    return body;
}

namespace {

// Works through a fixed buffer, so a long body needs no heap: 10000 bytes go as 4096, 4096 and
// 1808.
bool ReadAndIgnore(uint32_t length, KvIoHandle *handle) {
    uint8_t scratch[4096];
    while (length != 0) {
        uint32_t step = length < sizeof scratch ? length : uint32_t(sizeof scratch);
        if (KvIoHandleRead(scratch, step, handle) != kKvIoStatusNormal)
            return false;
        length -= step;
    }
    return true;
}

// Takes eight bytes whatever length the section declares, and changes the state only after both
// words have arrived.
bool ReadPrologue(KvCapsuleStartupState &x_state, KvIoHandle *handle) {
    uint8_t prologue[kKvCapsulePrologueSize];
    if (KvIoHandleRead(prologue, sizeof prologue, handle) != kKvIoStatusNormal)
        return Fail("failed to read standalone prologue");
    x_state.bannerSeconds = ReadBigEndian32(prologue);
    x_state.reservedPrologueWord = ReadBigEndian32(prologue + 4);
    return true;
}

bool CheckDigest(const uint8_t digest[kKvCapsuleDigestSize], KvIoHandle *handle) {
    uint8_t stored[kKvCapsuleDigestSize];
    if (KvIoHandleRead(stored, sizeof stored, handle) != kKvIoStatusNormal)
        return Fail("failed to read standalone checksum");
    if (memcmp(stored, digest, sizeof stored) != 0)
        return Fail("standalone checksum mismatch");
    return true;
}

bool ReadBanner(KvCapsuleStartupState &x_state, uint32_t length, KvIoHandle *handle) {
    bool outOfMemory = false;
    uint8_t *banner = KvCapsuleReadBody(length, handle, outOfMemory);
    if (banner == nullptr)
        return Fail(outOfMemory ? "out of memory" : "failed to read banner stack");
    // The old banner goes only after the new one is read, so a failed read keeps it and a repeated
    // banner section replaces it.
    free(x_state.bannerBytes);
    x_state.bannerBytes = banner;
    x_state.bannerLength = length;
    return true;
}

}  // namespace

// Clearing the pointer makes a second call harmless. mainStack is left alone.
void KvCapsuleStartupStateFinalize(KvCapsuleStartupState &x_state) {
    free(x_state.bannerBytes);
    x_state.bannerBytes = nullptr;
    x_state.bannerLength = 0;
}

bool KvCapsuleHandleOwnSection(KvCapsuleStartupState &x_state, const uint8_t digest[kKvCapsuleDigestSize],
                               uint32_t type, uint32_t length, KvIoHandle *handle, bool &r_handled) {
    // Set before anything can fail, so a false answer always comes with r_handled true.
    r_handled = true;
    if (x_state.endSeen)
        return Fail("unexpected data encountered");
    switch (type) {
    case kKvCapsuleSectionTypeEnd:
        x_state.endSeen = true;
        return true;
    case kKvCapsuleSectionTypePrologue:
        return ReadPrologue(x_state, handle);
    case kKvCapsuleSectionTypeDigest:
        return CheckDigest(digest, handle);
    case kKvCapsuleSectionTypeRedirect:
        return ReadAndIgnore(length, handle) || Fail("failed to read redirect ref");
    case kKvCapsuleSectionTypeFontMap:
        return ReadAndIgnore(length, handle) || Fail("failed to read fontmap");
    case kKvCapsuleSectionTypeReserved:
        return true;
    case kKvCapsuleSectionTypeBanner:
        return ReadBanner(x_state, length, handle);
    case kKvCapsuleSectionTypeMainStack:
    case kKvCapsuleSectionTypeScriptOnlyMainStack:
    case kKvCapsuleSectionTypeExternal:
    case kKvCapsuleSectionTypeModule:
    case kKvCapsuleSectionTypeAuxiliaryStack:
    case kKvCapsuleSectionTypeScriptOnlyAuxiliaryStack:
    case kKvCapsuleSectionTypeStartupScript:
    case kKvCapsuleSectionTypeLibraryMapping:
        // Nothing has been read from the body yet, so the caller starts at its first byte.
        r_handled = false;
        return true;
    default:
        return Fail("unrecognized section encountered");
    }
}

// False also covers running out of memory and a string that could not be created, and the cause is
// not passed on.
bool KvCapsuleReadTextBody(uint32_t length, KvIoHandle *handle, KvStringRef &r_text) {
    bool outOfMemory = false;
    uint8_t *body = KvCapsuleReadBody(length, handle, outOfMemory);
    if (body == nullptr)
        return false;
    const void *nul = memchr(body, 0, length);
    // A five-byte body of abc and two NULs gives 3. With length 0 the search looks at nothing and
    // the text is empty.
    uint32_t count = nul != nullptr ? uint32_t(static_cast<const uint8_t *>(nul) - body) : length;
    bool made = KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(body), count, r_text);
    free(body);
    return made;
}
