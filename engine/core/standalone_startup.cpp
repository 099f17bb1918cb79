/*
 * Finds the project a standalone engine has to run and starts it. The engine's own ELF image is
 * searched for a ".project" section whose first four bytes form a signed word: positive means a
 * capsule inside the section, negative a capsule in "<engine>.dat", zero a stack file named on the
 * command line. While a capsule is processed, KvCapsuleSectionCallback loads its sections into the
 * dispatcher and a shared KvCapsuleStartupState. The main stack then becomes top and default
 * stack, an optional banner is shown, the startup message is sent and the main stack opens.
 * KvStandaloneStartup returns 0 on success and 2 on failure.
 */
#include "engine/core/standalone_startup.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/capsule_sections.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_lifecycle.h"
#include "engine/core/engine_result.h"
#include "engine/core/memory_io_handle.h"
#include "engine/core/screen.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/model/custom_property_sets.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "modules/extensions/capsule_module_section.h"

namespace {

const char kProjectSectionName[] = ".project";

// Subtracts instead of adding so that huge values cannot wrap. With offset 10, size UINT64_MAX and
// total 100, the sum would wrap to 9 and pass; here the size is compared with 90 and fails.
bool FitsIn(uint64_t offset, uint64_t size, uint64_t total) {
    return offset <= total && size <= total - offset;
}

// An open image read by ranges: start-up reads the headers and the one
// section, never the whole player (megabytes, and more in checked builds).
class ImageFile {
public:
    // Through the system interface: the engine path is in the engine's own
    // form ("C:/..." on Windows).
    explicit ImageFile(KvStringRef path) : m_handle(KvSysOpenFile(path, kKvOpenRead, false, false, 0)) {
        // The size stays 0 for a file that did not open or reports no positive length, so a read
        // of one or more bytes then fails its range check.
        if (m_handle != nullptr && m_handle->getFileSize() > 0)
            m_size = uint64_t(m_handle->getFileSize());
    }
    ~ImageFile() { KvIoHandleClose(m_handle); }
    // A copy would close the same handle a second time in its destructor.
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Must be checked before read(), which uses the handle without testing it for null.
    bool isOpen() const { return m_handle != nullptr; }
    uint64_t size() const { return m_size; }
    // The bytes of a range that lies inside the file.
    bool read(uint64_t offset, uint64_t count, void *r_bytes) {
        if (!FitsIn(offset, count, m_size) || !m_handle->seek(int64_t(offset), kKvSeekFromStart))
            return false;
        // Reads of at most 4 GiB at a time, the handle's unit.
        char *bytes = static_cast<char *>(r_bytes);
        // A count of 0x50000000 is read as 0x40000000 and then 0x10000000 bytes. A short read
        // counts as failure, so true means that the whole buffer was filled.
        while (count > 0) {
            uint32_t chunk = count > 0x40000000u ? 0x40000000u : uint32_t(count), got = 0;
            if (!m_handle->read(bytes, chunk, got) || got != chunk)
                return false;
            bytes += chunk;
            count -= chunk;
        }
        return true;
    }

private:
    KvIoHandle *m_handle;
    uint64_t m_size = 0;
};

// The ".project" section of an ELF image, every offset checked against the
// file; an empty range when there is none.
bool FindProjectSection(ImageFile &file, uint64_t &r_offset, uint64_t &r_size) {
    // Two outcomes must be told apart: true with size 0 is a well-formed image without the
    // section, while false is an image that could not be read or did not pass the checks.
    r_offset = 0;
    r_size = 0;
    Elf64_Ehdr header;
    if (!file.read(0, sizeof header, &header) || memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return false;
    // The headers are copied straight into Elf64 structures with no byte swapping, so only 64-bit
    // little-endian images can be understood.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB)
        return false;
    if (header.e_shnum == 0)
        return true;
    // The entry size must equal the structure, as the table is read directly into an array of it,
    // and the name-table index must lie within that array. e_shnum has 16 bits, so the
    // multiplication cannot overflow.
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum ||
        !FitsIn(header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr), file.size()))
        return false;
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.read(header.e_shoff, sections.size() * sizeof(Elf64_Shdr), sections.data()))
        return false;
    const Elf64_Shdr &names = sections[header.e_shstrndx];
    // Checked before the table is allocated, so a corrupt size cannot ask for more memory than the
    // file has bytes.
    if (!FitsIn(names.sh_offset, names.sh_size, file.size()))
        return false;
    std::vector<char> nameTable(size_t(names.sh_size));
    if (!file.read(names.sh_offset, names.sh_size, nameTable.data()))
        return false;
    for (const Elf64_Shdr &entry : sections) {
        if (entry.sh_name >= names.sh_size)
            continue;
        const char *name = nameTable.data() + entry.sh_name;
        size_t room = names.sh_size - entry.sh_name;
        // strnlen returns room when no terminator lies within the table; such a name is skipped,
        // because strcmp would read past the buffer.
        if (strnlen(name, room) == room || strcmp(name, kProjectSectionName) != 0)
            continue;
        // A SHT_NOBITS section occupies no bytes in the file, so there would be nothing to read.
        // The 32-bit limit is there because the area's length is handed on as a uint32_t.
        if (entry.sh_type == SHT_NOBITS || !FitsIn(entry.sh_offset, entry.sh_size, file.size()) ||
            entry.sh_size > UINT32_MAX)
            return false;
        r_offset = entry.sh_offset;
        r_size = entry.sh_size;
        return true;
    }
    return true;
}

bool SetResultAndFail(const char *message) {
    KvEngineResultSetCString(message);
    return false;
}

// "failed to load external: <name>"
bool FailExternal(KvStringRef name) {
    // The message is built as UTF-8 and converted back, so names outside ASCII survive. If that
    // conversion fails the result is left as it was, but the answer is still false.
    std::string message = "failed to load external: " + KvStringToStdUtf8(name);
    KvAutoString text;
    if (KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(message.data()), uint32_t(message.size()),
                                kKvTextEncodingUTF8, false, text.OutRef()))
        KvEngineResultSet(text);
    return false;
}

bool HandleStackSection(KvCapsuleStartupState &x_state, uint32_t type, uint32_t length, KvIoHandle *handle) {
    KvObject *stack = nullptr;
    switch (type) {
    case kKvCapsuleSectionTypeMainStack:
    case kKvCapsuleSectionTypeScriptOnlyMainStack: {
        KvIoStatus status = type == kKvCapsuleSectionTypeMainStack
                                ? g_dispatcher->loadCapsuleStack(handle)
                                : g_dispatcher->loadCapsuleScriptOnlyStack(handle, length);
        // The main-stack loaders return only a status; the stack itself is picked up from the
        // dispatcher's list, so an empty list is a failure even after a normal status.
        if (status != kKvIoStatusNormal || g_dispatcher->getStacks() == nullptr)
            return SetResultAndFail("failed to read standalone stack");
        x_state.mainStack = static_cast<KvStack *>(g_dispatcher->getStacks());
        return true;
    }
    case kKvCapsuleSectionTypeAuxiliaryStack:
        if (g_dispatcher->loadStack(kKvEmptyString, kKvEmptyString, handle, stack) != kKvIoStatusNormal)
            return SetResultAndFail("failed to read auxillary stack");
        // Unlike the main-stack loaders, loadStack hands the stack back, and it has to be added to
        // the dispatcher explicitly.
        g_dispatcher->addLoadedStack(kKvEmptyString, stack);
        return true;
    case kKvCapsuleSectionTypeScriptOnlyAuxiliaryStack:
        if (g_dispatcher->loadScriptOnlyStack(kKvEmptyString, handle, length, nullptr, stack) != kKvIoStatusNormal)
            return SetResultAndFail("failed to read auxillary stack");
        g_dispatcher->addLoadedStack(kKvEmptyString, stack);
        return true;
    default:
        return true;
    }
}

bool HandleTextSection(KvCapsuleStartupState &x_state, uint32_t type, uint32_t length, KvIoHandle *handle) {
    KvAutoString text;
    // The body is read once for all three types, and the outcome is tested inside each case so
    // that the error message can name the kind of section.
    bool read = KvCapsuleReadTextBody(length, handle, text.OutRef());
    switch (type) {
    case kKvCapsuleSectionTypeExternal:
        if (!read)
            return SetResultAndFail("failed to read external ref");
        return g_dispatcher->loadExternal(text) || FailExternal(text);
    case kKvCapsuleSectionTypeStartupScript:
        if (!read)
            return SetResultAndFail("failed to read startup script");
        // The script runs as soon as its section is met, in the context of the main stack. The
        // main stack's section must therefore come earlier in the capsule; otherwise the script is
        // skipped without an error.
        if (x_state.mainStack != nullptr)
            x_state.mainStack->domess(text, nullptr, false);
        return true;
    case kKvCapsuleSectionTypeLibraryMapping:
        if (!read)
            return SetResultAndFail("failed to read library mapping");
        g_dispatcher->addLibraryMapping(text);
        return true;
    default:
        return true;
    }
}

} // namespace

bool KvStandaloneGetProjectArea(const uint8_t *&r_bytes, uint32_t &r_length) {
    // Holds the section for the life of the process, so the returned pointer stays valid and the
    // caller must not free it. Only a complete read sets s_read; after a failure the next call
    // tries again.
    static std::vector<uint8_t> s_area;
    static bool s_read = false;
    if (!s_read) {
        ImageFile file(g_enginePath);
        uint64_t offset = 0, size = 0;
        if (!file.isOpen() || !FindProjectSection(file, offset, size))
            return false;
        s_area.resize(size_t(size));
        if (!file.read(offset, size, s_area.data())) {
            s_area.clear();
            return false;
        }
        s_read = true;
    }
    r_bytes = s_area.data();
    r_length = uint32_t(s_area.size());
    return true;
}

int32_t KvStandaloneProjectWord(const uint8_t *area, uint32_t length) {
    // Too short an area gives 0, the same word that selects the command line. Bytes 10 01 00 00
    // (hex) give 272, and FF FF FF FF gives -1, which selects the ".dat" file.
    if (area == nullptr || length < 4)
        return 0;
    return int32_t(uint32_t(area[0]) | uint32_t(area[1]) << 8 | uint32_t(area[2]) << 16 | uint32_t(area[3]) << 24);
}

bool KvCapsuleSectionCallback(void *context, const uint8_t digest[kKvCapsuleDigestSize], uint32_t type,
                              uint32_t length, KvIoHandle *handle) {
    KvCapsuleStartupState &state = *static_cast<KvCapsuleStartupState *>(context);
    bool handled = false;
    // The shared handler sees each section first. Its return value reports failure, while handled
    // says whether it used the section up; only sections it left alone reach the switch.
    if (!KvCapsuleHandleOwnSection(state, digest, type, length, handle, handled))
        return false;
    if (handled)
        return true;
    switch (type) {
    case kKvCapsuleSectionTypeMainStack:
    case kKvCapsuleSectionTypeScriptOnlyMainStack:
    case kKvCapsuleSectionTypeAuxiliaryStack:
    case kKvCapsuleSectionTypeScriptOnlyAuxiliaryStack:
        return HandleStackSection(state, type, length, handle);
    case kKvCapsuleSectionTypeExternal:
    case kKvCapsuleSectionTypeStartupScript:
    case kKvCapsuleSectionTypeLibraryMapping:
        return HandleTextSection(state, type, length, handle);
    case kKvCapsuleSectionTypeModule:
        return KvCapsuleLoadModuleSection(length, handle);
    default:
        // An unrecognised type is not an error, so a capsule may carry section kinds that this
        // engine does not act on.
        return true;
    }
}

namespace {

// Reads the capsule, from the project area (L > 0) or "<engine>.dat" (L < 0).
bool ReadCapsule(const uint8_t *area, int32_t word, KvCapsuleStartupState &x_state) {
    KvCapsuleReader *reader = nullptr;
    if (!KvCapsuleCreate(KvCapsuleSectionCallback, &x_state, reader))
        return false;
    bool queued;
    // Only the sign of a negative word matters here; its magnitude is not used, and the whole
    // project lies in the file beside the engine.
    if (word < 0) {
        KvAutoString suffix, path;
        queued = KvStringCreateWithCString(".dat", suffix.OutRef()) &&
                 KvStringCreateWithStrings(path.OutRef(), g_enginePath, suffix) &&
                 KvCapsuleFillFromFile(reader, path, 0, true);
    } else {
        // The word counts its own four bytes: 272 leaves 268 capsule bytes starting at area + 4.
        // KvStandaloneStartup has already checked that it is at least 4 and no larger than the
        // area; below 4 the subtraction would wrap.
        queued = KvCapsuleFillFromMemory(reader, area + 4, uint32_t(word) - 4, true);
    }
    bool processed = queued && KvCapsuleProcess(reader);
    // Runs whether or not processing succeeded. After a failure x_state may be partly filled, and
    // the caller finalizes it.
    KvCapsuleDestroy(reader);
    return processed;
}

// The stack file named by the first plain argument; the argument goes.
bool LoadCommandLineStack(KvObject *&r_stack) {
    // The stack file is element 1, so the list needs at least two entries.
    if (g_argumentStrings == nullptr || KvProperListGetLength(g_argumentStrings) < 2) {
        KvEngineResultSetCString("no stackfile to run");
        return false;
    }
    KvStringRef path = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(g_argumentStrings, 1));
    if (g_dispatcher == nullptr || g_dispatcher->loadStackFile(path, r_stack) != kKvIoStatusNormal ||
        r_stack == nullptr) {
        KvEngineResultSetCString("failed to read stackfile");
        return false;
    }
    // Removed only after a successful load, so the arguments left for the stack no longer include
    // its own file name.
    KvProperListRemoveElement(g_argumentStrings, 1);
    return true;
}

// The engine folder and the folder the engine started in.
bool StoreStartFolders(KvDispatcher *dispatcher) {
    KvAutoString current;
    // An unknown current folder is not fatal: null is passed in its place, as it is for an empty
    // one.
    if (g_systemInterface == nullptr || !g_systemInterface->getCurrentFolder(current.OutRef()))
        return dispatcher->setStartFolders(g_engineFolder, nullptr);
    return dispatcher->setStartFolders(g_engineFolder,
                                       KvStringGetLength(current) != 0 ? static_cast<KvStringRef>(current) : nullptr);
}

bool SetBannerTimeout(KvObject *banner, uint32_t seconds) {
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    // The empty name selects the object's unnamed property set, where the number of seconds is
    // stored as "uTimeout".
    KvCustomPropertySet *set = KvCustomPropertiesFindOrCreate(banner->customPropertySets(), kKvEmptyName, false);
    KvAutoName key;
    KvAutoNumber value;
    return set != nullptr && KvNameCreateWithNativeChars("uTimeout", 8, key.OutRef()) &&
           KvNumberCreateWithInteger(int32_t(seconds), value.OutRef()) && set->store(context, key, value);
}

// Shows the banner stack for its seconds, the main stack staying the top
// and default stack.
bool ShowBanner(KvDispatcher *dispatcher, KvCapsuleStartupState &x_state, KvObject *mainStack) {
    KvAutoData packed, unpacked;
    if (!KvDataCreateWithBytes(x_state.bannerBytes, x_state.bannerLength, packed.OutRef()) ||
        !KvDataFilterGzipDecompress(packed, unpacked.OutRef())) {
        KvEngineResultSetCString("error decoding banner stack");
        return false;
    }
    KvObject *banner = nullptr;
    {
        // The handle reads from the bytes of unpacked, which is declared outside this block and so
        // outlives it.
        KvMemoryIoHandle handle(KvDataGetBytePtr(unpacked), KvDataGetLength(unpacked));
        if (dispatcher->loadStack(kKvEmptyString, kKvEmptyString, &handle, banner) != kKvIoStatusNormal ||
            banner == nullptr) {
            KvEngineResultSetCString("invalid banner stack");
            return false;
        }
    }
    g_allowInterrupts = false;
    KvStack *bannerStack = static_cast<KvStack *>(banner);
    bannerStack->setFileName(g_enginePath);
    // Set before the banner opens, so that code relying on these handles while it is shown finds
    // the main stack and not the banner.
    KvObjectHandleAssign(g_topStack, mainStack);
    KvObjectHandleAssign(g_defaultStack, mainStack);
    if (!SetBannerTimeout(banner, x_state.bannerSeconds))
        return false;
    bannerStack->openInOwnMode();
    double deadline = KvSysGetCurrentTime() + x_state.bannerSeconds;
    // A wait can return early, so the remaining time is worked out again on each pass: a 5-second
    // banner woken after 2 seconds waits 3 more. Quitting or a missing screen ends it sooner.
    for (double now = KvSysGetCurrentTime(); now < deadline && !g_quitFlag; now = KvSysGetCurrentTime()) {
        if (g_screen == nullptr)
            break;
        g_screen->wait(deadline - now, true, false);
    }
    dispatcher->destroyStack(banner);
    return true;
}

} // namespace

uint32_t KvStandaloneStartup(KvDispatcher *dispatcher) {
    const uint8_t *area = nullptr;
    uint32_t areaLength = 0;
    // Stays 0 when the project area cannot be read, so an engine without a usable section falls
    // back to the command line.
    int32_t word = 0;
    if (KvStandaloneGetProjectArea(area, areaLength))
        word = KvStandaloneProjectWord(area, areaLength);
    // A length word beyond the area is a damaged player, not a capsule.
    if (word > 0 && (word < 4 || uint32_t(word) > areaLength))
        return 2;

    // Done before any stack is loaded, so the folders are already known to the dispatcher when
    // loading begins.
    if (dispatcher == nullptr || !StoreStartFolders(dispatcher))
        return 2;

    KvCapsuleStartupState state;
    KvObject *mainStack = nullptr;
    if (word != 0) {
        bool read = ReadCapsule(area, word, state);
        mainStack = state.mainStack;
        // From here on, exits after a capsule read finalize the state first, since even a failed
        // read may have left something in it.
        if (!read) {
            KvCapsuleStartupStateFinalize(state);
            return 2;
        }
    } else if (!LoadCommandLineStack(mainStack)) {
        return 2;
    }
    // A capsule can be processed without error and still hold no main stack. The type test also
    // protects the casts to KvStack further down.
    if (mainStack == nullptr || mainStack->getType() != kKvObjectTypeStack) {
        KvCapsuleStartupStateFinalize(state);
        return 2;
    }
    KvObjectHandleAssign(g_topStack, mainStack);
    KvObjectHandleAssign(g_defaultStack, mainStack);

    if (g_screen != nullptr)
        g_screen->resetCursors();
    g_allowInterrupts = false;

    // Zero seconds means no banner and counts as success. The state is finalized only afterwards,
    // because ShowBanner reads the packed banner bytes from it.
    bool bannerShown = state.bannerSeconds == 0 || ShowBanner(dispatcher, state, mainStack);
    KvCapsuleStartupStateFinalize(state);
    if (!bannerShown)
        return 2;

    static_cast<KvStack *>(mainStack)->holdResourcesForSubstacks(false);
    // Placed after all loading, when every stack of the project is present to be found.
    dispatcher->resolveDeferredBehaviours();
    KvSendStartup(true);
    // The startup message may have made a script quit; the main stack is then not opened, yet the
    // start still counts as successful.
    if (!g_quitFlag)
        static_cast<KvStack *>(mainStack)->openInOwnMode();
    return 0;
}
