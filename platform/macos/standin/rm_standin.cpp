/*
 * Serves resource calls and raw fork calls from two tables of open items, whose entries hold a
 * sidecar loaded whole, so edits stay in memory until the matching close stores them. Calls
 * without a handle work on the file s_current names; calls given a resource's handle go through
 * SlotOf, which finds the file by the block's owner and the slot by the block's address. The owner
 * field also decides who frees a handle: the file while it is set, the caller once it is 0.
 * Resource-file calls leave their result in s_error for ResError, while the fork calls return
 * theirs and leave s_error alone. The state has no lock, so calls must stay on one thread.
 */
#include "platform/macos/standin/rm_standin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <vector>

#include "platform/macos/standin/rm_apple_double.h"
#include "platform/macos/standin/rm_resource_map.h"

namespace {

// A Handle points at the master pointer, the block's first member.
struct HandleBlock {
    char *pointer = nullptr;
    size_t size = 0;
    // The open file whose resource this is; 0 for a handle of its own.
    ResFileRefNum owner = 0;
    // Set once Fill has given the block its bytes. Until then the pointer is null and the size 0,
    // as after a fetch with SetResLoad(false); a later fetch with loading on fills this same
    // handle.
    bool loaded = false;
};

// One resource of an open file. The handle's block has its own copy of entry.data, and
// CloseResFile writes from entry.data. Slots are held by unique_ptr so that a Slot pointer stays
// good while the vector around it grows.
struct Slot {
    KvResourceEntry entry;
    // Null before the first fetch, and again after DetachResource gives the block to the caller.
    HandleBlock *handle = nullptr;
};

// Removing the last resource leaves the type here with no slots, so counting, indexing and
// formatting have to skip empty types.
struct TypeSlots {
    ResType type;
    std::vector<std::unique_ptr<Slot>> slots;
};

// The sidecar is kept whole so that its Finder information goes back to disk along with the
// rebuilt fork.
struct OpenFile {
    std::string path;
    int8_t permission;
    KvAppleDouble sidecar;
    uint16_t fileAttributes;
    std::vector<TypeSlots> types;
    // Set by AddResource, RemoveResource and SetResAttrs; without it CloseResFile stores nothing.
    bool changed = false;
};

// A fork opened as plain bytes. Reads and writes act on sidecar.resourceFork in memory, and
// FSCloseFork stores it if written is set.
struct OpenFork {
    std::string path;
    int8_t permission;
    KvAppleDouble sidecar;
    bool written = false;
};

const char16_t kResourceForkName[] = u"RESOURCE_FORK";
// Counted in UTF-16 units, without the terminating zero.
constexpr uint16_t kResourceForkNameLength = 13;
constexpr ResID kFirstUniqueId = 128;
constexpr uint8_t kChanged = 0x02;

// Holds the result of the latest resource call that reports one; ResError reads it without
// clearing it, so callers must ask before making another such call.
OSErr s_error = kRmNoErr;
bool s_load = true;
// Numbers given out stay positive: 0 means no file, or a handle with no owner, and -1 is
// FSOpenResFile's failure.
ResFileRefNum s_nextFile = 20;
FSIORefNum s_nextFork = 100;
// Most recently opened last: closing the current file makes the one opened
// before it current.
std::vector<std::pair<ResFileRefNum, std::unique_ptr<OpenFile>>> s_files;
ResFileRefNum s_current = 0;
std::map<FSIORefNum, std::unique_ptr<OpenFork>> s_forks;

// The cast holds because pointer is the first member of a standard-layout struct, so its address
// is also the block's. Another member placed before it would break each Handle.
HandleBlock *Block(Handle handle) {
    return reinterpret_cast<HandleBlock *>(handle);
}

Handle AsHandle(HandleBlock *block) {
    return &block->pointer;
}

// Replaces the block's bytes with a copy. The master pointer changes but the Handle does not, so a
// pointer read from the handle earlier is stale afterwards.
bool Fill(HandleBlock *block, const std::vector<uint8_t> &bytes) {
    // malloc(0) may return null, which would look like a lack of memory, so an empty resource gets
    // one byte while its size stays 0.
    char *pointer = static_cast<char *>(malloc(bytes.empty() ? 1 : bytes.size()));
    if (pointer == nullptr)
        return false;
    if (!bytes.empty())
        memcpy(pointer, bytes.data(), bytes.size());
    // The old bytes go after the new ones are in hand, so a failed allocation leaves the block as
    // it was.
    free(block->pointer);
    block->pointer = pointer;
    block->size = bytes.size();
    block->loaded = true;
    return true;
}

void FreeBlock(HandleBlock *block) {
    free(block->pointer);
    delete block;
}

OpenFile *FileOf(ResFileRefNum file) {
    for (auto &open : s_files)
        if (open.first == file)
            return open.second.get();
    return nullptr;
}

// Resets s_error as well as finding the file, so callers set an error of their own after this
// call, not before it.
OpenFile *Current() {
    OpenFile *file = FileOf(s_current);
    s_error = file != nullptr ? kRmNoErr : kRmResFNotFound;
    return file;
}

TypeSlots *TypeOf(OpenFile *file, ResType type) {
    for (TypeSlots &slots : file->types)
        if (slots.type == type)
            return &slots;
    return nullptr;
}

// The resource a handle stands for, in the file that owns it.
Slot *SlotOf(Handle handle, OpenFile **r_file = nullptr, TypeSlots **r_type = nullptr) {
    // This reads the block itself, so the handle must still be allocated; one whose file has been
    // closed has been freed and must not be passed in.
    if (handle == nullptr || Block(handle)->owner == 0)
        return nullptr;
    OpenFile *file = FileOf(Block(handle)->owner);
    if (file == nullptr)
        return nullptr;
    // Searches by block address rather than by type and ID, which a map may hold twice.
    for (TypeSlots &type : file->types)
        for (auto &slot : type.slots)
            if (slot->handle == Block(handle)) {
                if (r_file != nullptr)
                    *r_file = file;
                if (r_type != nullptr)
                    *r_type = &type;
                return slot.get();
            }
    return nullptr;
}

// The slot's handle, made (and loaded when loading is on) on first use.
Handle HandleFor(ResFileRefNum owner, Slot *slot) {
    if (slot->handle == nullptr) {
        slot->handle = new HandleBlock();
        slot->handle->owner = owner;
    }
    // If memory runs out the empty block stays with the slot, and the next fetch tries again.
    if (s_load && !slot->handle->loaded && !Fill(slot->handle, slot->entry.data)) {
        s_error = kRmMemFullErr;
        return nullptr;
    }
    s_error = kRmNoErr;
    return AsHandle(slot->handle);
}

// Copies the resources with their data, in the order held, which is the order the indexed calls
// count in.
KvResourceMap MapOf(const OpenFile &file) {
    KvResourceMap map;
    map.fileAttributes = file.fileAttributes;
    for (const TypeSlots &type : file.types) {
        KvResourceTypeList list;
        list.type = type.type;
        for (const auto &slot : type.slots)
            list.resources.push_back(slot->entry);
        map.types.push_back(std::move(list));
    }
    return map;
}

// The name is a length byte followed by its characters. The match is exact to the byte, so case
// matters, and an unnamed resource does not match even a name of length 0.
bool SameName(const KvResourceEntry &entry, const unsigned char *name) {
    return entry.hasName && entry.name.size() == name[0] && memcmp(entry.name.data(), name + 1, name[0]) == 0;
}

bool IsResourceFork(uint16_t length, const uint16_t *name) {
    if (length != kResourceForkNameLength || name == nullptr)
        return false;
    for (uint16_t index = 0; index < length; index++)
        if (name[index] != kResourceForkName[index])
            return false;
    return true;
}

// Tests one bit: fsRdWrPerm (3) and fsWrPerm (2) pass, fsRdPerm (1) does not.
bool Writable(int8_t permission) {
    return (permission & fsWrPerm) != 0;
}

// Reads four bytes, so the caller must know that at + 3 is within the vector. Bytes 54 45 58 54 in
// hex give 0x54455854.
uint32_t BigEndian(const std::vector<uint8_t> &bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

} // namespace

// Leaves the reference untouched when it returns false.
bool FSPathMakeRef(const char *path, FSRef *r_ref) {
    struct stat info;
    if (path == nullptr || *path == '\0' || stat(path, &info) != 0)
        return false;
    // A folder's sidecar lies beside it, as a file's does.
    r_ref->path = path;
    // "/a/b//" becomes "/a/b", while a lone "/" is kept because the size must stay above 1.
    while (r_ref->path.size() > 1 && r_ref->path.back() == '/')
        r_ref->path.pop_back();
    return true;
}

OSErr FSGetFinderInfo(const FSRef *ref, FileInfo *r_info) {
    KvAppleDouble sidecar;
    // Type and creator take the first eight bytes, so anything shorter counts as having none.
    if (KvAppleDoubleLoad(ref->path, sidecar) != KvAppleDoubleState::kRead || sidecar.finderInfo.size() < 8)
        return kRmFnfErr;
    r_info->fileType = BigEndian(sidecar.finderInfo, 0);
    r_info->fileCreator = BigEndian(sidecar.finderInfo, 4);
    return kRmNoErr;
}

// On failure it returns -1 and leaves the current file as it was. The permission is merely
// recorded here; AddResource, RemoveResource and CloseResFile act on it.
ResFileRefNum FSOpenResFile(const FSRef *ref, int8_t permission) {
    auto file = std::make_unique<OpenFile>();
    file->path = ref->path;
    file->permission = permission;
    KvAppleDoubleState state = KvAppleDoubleLoad(ref->path, file->sidecar);
    // A missing sidecar and an empty fork both give kRmEofErr; kRmMapReadErr means there were
    // bytes that made no sense.
    if (state != KvAppleDoubleState::kRead || file->sidecar.resourceFork.empty()) {
        s_error = state == KvAppleDoubleState::kDamaged ? kRmMapReadErr : kRmEofErr;
        return -1;
    }
    KvResourceMap map;
    const std::vector<uint8_t> &fork = file->sidecar.resourceFork;
    if (!KvResourceMapParse(fork.data(), fork.size(), map)) {
        s_error = kRmMapReadErr;
        return -1;
    }
    file->fileAttributes = map.fileAttributes;
    for (KvResourceTypeList &list : map.types) {
        // Lists that repeat a type are merged into one, since TypeOf stops at the first match. The
        // pointer is looked up afresh for each list because push_back may move the vector's
        // elements.
        TypeSlots *type = TypeOf(file.get(), list.type);
        if (type == nullptr) {
            file->types.push_back(TypeSlots{list.type, {}});
            type = &file->types.back();
        }
        for (KvResourceEntry &entry : list.resources) {
            auto slot = std::make_unique<Slot>();
            slot->entry = std::move(entry);
            type->slots.push_back(std::move(slot));
        }
    }
    ResFileRefNum number = s_nextFile++;
    // Counting past 32767 wraps the 16-bit number below zero, and numbering starts again at 20.
    if (s_nextFile <= 0)
        s_nextFile = 20;
    s_files.emplace_back(number, std::move(file));
    s_current = number;
    s_error = kRmNoErr;
    return number;
}

// Makes the fork on disk without opening it, so FSOpenResFile must follow before resources can be
// added.
void FSCreateResFile(const FSRef *ref, const FileInfo *info) {
    KvAppleDouble sidecar;
    KvAppleDoubleState state = KvAppleDoubleLoad(ref->path, sidecar);
    // A sidecar that cannot be read is never replaced: it may be the only
    // copy of the fork.
    if (state == KvAppleDoubleState::kDamaged || !sidecar.resourceFork.empty()) {
        s_error = kRmDupFNErr;
        return;
    }
    // Finder information already in the sidecar wins over the caller's. Otherwise 32 zero bytes
    // are made and the type goes big-endian into bytes 0 to 3, the creator into 4 to 7; index 1,
    // for example, shifts by 16.
    if (sidecar.finderInfo.size() < 8) {
        sidecar.finderInfo.assign(32, 0);
        for (int index = 0; index < 4; index++) {
            sidecar.finderInfo[index] = uint8_t(info->fileType >> (24 - 8 * index));
            sidecar.finderInfo[4 + index] = uint8_t(info->fileCreator >> (24 - 8 * index));
        }
    }
    sidecar.hasResourceFork = true;
    // Writes a formatted empty map instead of leaving the fork without bytes, which FSOpenResFile
    // would refuse.
    KvResourceMapFormat(KvResourceMap(), sidecar.resourceFork);
    s_error = KvAppleDoubleStore(ref->path, sidecar) ? kRmNoErr : kRmIoErr;
}

// Writes a changed file back and frees the handles it owns, so callers must detach those they want
// to keep. The file is closed even when the write fails with kRmIoErr.
void CloseResFile(ResFileRefNum number) {
    auto found = std::find_if(s_files.begin(), s_files.end(), [&](auto &open) { return open.first == number; });
    if (found == s_files.end()) {
        s_error = kRmResFNotFound;
        return;
    }
    std::unique_ptr<OpenFile> file = std::move(found->second);
    s_files.erase(found);
    // The order is that of opening, which UseResFile does not alter: with 20, 21 and 22 open and
    // 20 chosen, closing 20 makes 22 current.
    if (s_current == number)
        s_current = s_files.empty() ? 0 : s_files.back().first;
    s_error = kRmNoErr;
    if (file->changed && Writable(file->permission)) {
        file->sidecar.hasResourceFork = true;
        if (!KvResourceMapFormat(MapOf(*file), file->sidecar.resourceFork) ||
            !KvAppleDoubleStore(file->path, file->sidecar))
            s_error = kRmIoErr;
    }
    // Detached handles have left their slots and removed ones have no slot, so neither is freed
    // here.
    for (TypeSlots &type : file->types)
        for (auto &slot : type.slots)
            if (slot->handle != nullptr)
                FreeBlock(slot->handle);
}

OSErr ResError(void) {
    return s_error;
}

ResFileRefNum CurResFile(void) {
    return s_current;
}

void UseResFile(ResFileRefNum file) {
    if (FileOf(file) == nullptr) {
        s_error = kRmResFNotFound;
        return;
    }
    s_current = file;
    s_error = kRmNoErr;
}

void SetResLoad(bool load) {
    s_load = load;
}

// Types without resources are passed over, and Get1IndType does the same, so indices from 1 to
// this count all name a type.
int16_t Count1Types(void) {
    OpenFile *file = Current();
    if (file == nullptr)
        return 0;
    int16_t count = 0;
    for (TypeSlots &type : file->types)
        if (!type.slots.empty())
            count++;
    return count;
}

void Get1IndType(ResType *r_type, int16_t index) {
    *r_type = 0;
    OpenFile *file = Current();
    if (file == nullptr)
        return;
    // The index drops only at types that have resources. With counts 3, 0 and 1, index 2 becomes 1
    // at the first type, skips the second and reaches 0 at the third.
    for (TypeSlots &type : file->types)
        if (!type.slots.empty() && --index == 0) {
            *r_type = type.type;
            return;
        }
    s_error = kRmResNotFound;
}

// A type the file lacks gives 0 with no error; with no current file the 0 comes with
// kRmResFNotFound.
int16_t Count1Resources(ResType type) {
    OpenFile *file = Current();
    TypeSlots *slots = file != nullptr ? TypeOf(file, type) : nullptr;
    return slots != nullptr ? int16_t(slots->slots.size()) : 0;
}

Handle Get1IndResource(ResType type, int16_t index) {
    OpenFile *file = Current();
    TypeSlots *slots = file != nullptr ? TypeOf(file, type) : nullptr;
    if (slots == nullptr || index < 1 || size_t(index) > slots->slots.size()) {
        // With no current file, Current has already set kRmResFNotFound, which must not be
        // overwritten.
        if (file != nullptr)
            s_error = kRmResNotFound;
        return nullptr;
    }
    return HandleFor(s_current, slots->slots[size_t(index) - 1].get());
}

// If an ID occurs twice in a type, the first in map order is returned.
Handle Get1Resource(ResType type, ResID id) {
    OpenFile *file = Current();
    TypeSlots *slots = file != nullptr ? TypeOf(file, type) : nullptr;
    if (slots != nullptr)
        for (auto &slot : slots->slots)
            if (slot->entry.id == id)
                return HandleFor(s_current, slot.get());
    if (file != nullptr)
        s_error = kRmResNotFound;
    return nullptr;
}

Handle Get1NamedResource(ResType type, const unsigned char *name) {
    OpenFile *file = Current();
    TypeSlots *slots = file != nullptr ? TypeOf(file, type) : nullptr;
    if (slots != nullptr)
        for (auto &slot : slots->slots)
            if (SameName(slot->entry, name))
                return HandleFor(s_current, slot.get());
    if (file != nullptr)
        s_error = kRmResNotFound;
    return nullptr;
}

// Returns the lowest free ID from 128 up, or 0 when none is left. With 128, 129 and 131 taken it
// gives 130.
ResID Unique1ID(ResType type) {
    OpenFile *file = Current();
    TypeSlots *slots = file != nullptr ? TypeOf(file, type) : nullptr;
    // The counter is wider than ResID because a 16-bit one could not pass 32767 to end the loop.
    for (int32_t id = kFirstUniqueId; id <= 32767; id++) {
        bool used = false;
        if (slots != nullptr)
            for (auto &slot : slots->slots)
                used = used || slot->entry.id == id;
        if (!used)
            return ResID(id);
    }
    return 0;
}

// Outputs passed as null are skipped. r_name needs room for a length byte and up to 255
// characters, as in Str255, and gets no terminating zero.
void GetResInfo(Handle resource, ResID *r_id, ResType *r_type, unsigned char *r_name) {
    TypeSlots *type = nullptr;
    Slot *slot = SlotOf(resource, nullptr, &type);
    if (slot == nullptr) {
        s_error = kRmResNotFound;
        return;
    }
    if (r_id != nullptr)
        *r_id = slot->entry.id;
    if (r_type != nullptr)
        *r_type = type->type;
    if (r_name != nullptr) {
        r_name[0] = uint8_t(slot->entry.name.size());
        memcpy(r_name + 1, slot->entry.name.data(), r_name[0]);
    }
    s_error = kRmNoErr;
}

// Zero is also a valid set of attributes, so ResError tells a failure apart.
ResAttributes GetResAttrs(Handle resource) {
    Slot *slot = SlotOf(resource);
    s_error = slot != nullptr ? kRmNoErr : kRmResNotFound;
    return slot != nullptr ? slot->entry.attributes : 0;
}

void SetResAttrs(Handle resource, ResAttributes attributes) {
    OpenFile *file = nullptr;
    Slot *slot = SlotOf(resource, &file);
    if (slot == nullptr) {
        s_error = kRmResNotFound;
        return;
    }
    slot->entry.attributes = uint8_t(attributes);
    file->changed = true;
    s_error = kRmNoErr;
}

// Takes the size from the entry, so it works before the handle is loaded, when GetHandleSize still
// gives 0.
long GetMaxResourceSize(Handle resource) {
    Slot *slot = SlotOf(resource);
    s_error = slot != nullptr ? kRmNoErr : kRmResNotFound;
    return slot != nullptr ? long(slot->entry.data.size()) : -1;
}

// Copies the handle's bytes into a new entry and makes the handle the file's. On failure the
// handle remains the caller's to dispose of.
void AddResource(Handle data, ResType type, ResID id, const unsigned char *name) {
    OpenFile *file = Current();
    if (file == nullptr)
        return;
    // A handle with an owner already stands for a resource and cannot stand for a second.
    if (data == nullptr || Block(data)->owner != 0 || !Writable(file->permission)) {
        s_error = kRmAddResFailed;
        return;
    }
    TypeSlots *slots = TypeOf(file, type);
    if (slots == nullptr) {
        file->types.push_back(TypeSlots{type, {}});
        slots = &file->types.back();
    }
    auto slot = std::make_unique<Slot>();
    const char *bytes = Block(data)->pointer;
    slot->entry.data.assign(bytes, bytes + Block(data)->size);
    slot->entry.id = id;
    // A resource added is a changed one until its attributes are set.
    slot->entry.attributes = kChanged;
    if (name != nullptr) {
        // An empty name counts as no name, so the resource cannot be found through
        // Get1NamedResource.
        slot->entry.hasName = name[0] != 0;
        slot->entry.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
    }
    slots->slots.push_back(std::move(slot));
    // A map the format cannot hold is refused before it is ever written.
    std::vector<uint8_t> fork;
    if (!KvResourceMapFormat(MapOf(*file), fork)) {
        slots->slots.pop_back();
        s_error = kRmAddResFailed;
        return;
    }
    // Ownership passes over after the trial format has succeeded, which is why a refusal needs to
    // undo nothing but the slot.
    slots->slots.back()->handle = Block(data);
    Block(data)->owner = s_current;
    Block(data)->loaded = true;
    file->changed = true;
    s_error = kRmNoErr;
}

// Drops the resource from the map but not its handle, which the caller must then dispose of.
void RemoveResource(Handle resource) {
    OpenFile *file = nullptr;
    TypeSlots *type = nullptr;
    Slot *slot = SlotOf(resource, &file, &type);
    if (slot == nullptr || !Writable(file->permission)) {
        s_error = kRmRmvResFailed;
        return;
    }
    // With the owner at 0, CloseResFile will not reach the block and DisposeHandle will accept it.
    Block(resource)->owner = 0;
    type->slots.erase(std::find_if(type->slots.begin(), type->slots.end(),
                                   [&](auto &held) { return held.get() == slot; }));
    file->changed = true;
    s_error = kRmNoErr;
}

// Hands the block to the caller while the resource stays in the file; the next fetch makes a fresh
// handle.
void DetachResource(Handle resource) {
    Slot *slot = SlotOf(resource);
    if (slot == nullptr) {
        s_error = kRmResNotFound;
        return;
    }
    // Loads even with SetResLoad(false), since a detached block has no slot left to be filled
    // from.
    if (!slot->handle->loaded && !Fill(slot->handle, slot->entry.data)) {
        s_error = kRmMemFullErr;
        return;
    }
    slot->handle->owner = 0;
    slot->handle = nullptr;
    s_error = kRmNoErr;
}

// The bytes start as zeros. Size 0 gives a valid handle, and null means a negative size or no
// memory.
Handle NewHandle(long size) {
    if (size < 0)
        return nullptr;
    auto *block = new HandleBlock();
    if (!Fill(block, std::vector<uint8_t>(size_t(size), 0))) {
        delete block;
        return nullptr;
    }
    return AsHandle(block);
}

void DisposeHandle(Handle handle) {
    // A resource's handle belongs to its file until it is detached or removed.
    if (handle != nullptr && Block(handle)->owner == 0)
        FreeBlock(Block(handle));
}

long GetHandleSize(Handle handle) {
    return handle != nullptr ? long(Block(handle)->size) : 0;
}

OSErr FSGetResourceForkName(HFSUniStr255 *r_name) {
    r_name->length = kResourceForkNameLength;
    for (uint16_t index = 0; index < kResourceForkNameLength; index++)
        r_name->unicode[index] = kResourceForkName[index];
    return kRmNoErr;
}

// Adds a fork to the sidecar, making the sidecar if there is none, but writes no resource map into
// it. Bytes must follow through FSWriteFork before FSOpenResFile will take it.
OSErr FSCreateResourceFork(const FSRef *ref, uint16_t nameLength, const uint16_t *name) {
    if (!IsResourceFork(nameLength, name))
        return kRmParamErr;
    KvAppleDouble sidecar;
    KvAppleDoubleState state = KvAppleDoubleLoad(ref->path, sidecar);
    if (state == KvAppleDoubleState::kDamaged)
        return kRmIoErr;
    if (sidecar.hasResourceFork)
        return kRmErrFSForkExists;
    sidecar.hasResourceFork = true;
    return KvAppleDoubleStore(ref->path, sidecar) ? kRmNoErr : kRmIoErr;
}

// Loads the sidecar into a copy of its own, so writes through one fork number are not seen through
// another.
OSErr FSOpenFork(const FSRef *ref, uint16_t nameLength, const uint16_t *name, int8_t permission,
                 FSIORefNum *r_fork) {
    if (!IsResourceFork(nameLength, name))
        return kRmParamErr;
    auto fork = std::make_unique<OpenFork>();
    fork->path = ref->path;
    fork->permission = permission;
    KvAppleDoubleState state = KvAppleDoubleLoad(ref->path, fork->sidecar);
    if (state == KvAppleDoubleState::kDamaged)
        return kRmIoErr;
    if (state == KvAppleDoubleState::kAbsent || !fork->sidecar.hasResourceFork)
        return kRmFnfErr;
    *r_fork = s_nextFork++;
    s_forks[*r_fork] = std::move(fork);
    return kRmNoErr;
}

OSErr FSGetForkSize(FSIORefNum fork, int64_t *r_size) {
    auto found = s_forks.find(fork);
    if (found == s_forks.end())
        return kRmParamErr;
    *r_size = int64_t(found->second->sidecar.resourceFork.size());
    return kRmNoErr;
}

// Shrinking drops the tail and growing adds zeros, in memory until the fork is closed.
OSErr FSSetForkSize(FSIORefNum fork, uint16_t mode, int64_t size) {
    auto found = s_forks.find(fork);
    if (found == s_forks.end() || mode != fsFromStart || size < 0)
        return kRmParamErr;
    if (!Writable(found->second->permission))
        return kRmWrPermErr;
    found->second->sidecar.resourceFork.resize(size_t(size), 0);
    found->second->written = true;
    return kRmNoErr;
}

OSErr FSReadFork(FSIORefNum fork, uint16_t mode, int64_t offset, uint32_t count, void *r_buffer, uint32_t *r_actual) {
    auto found = s_forks.find(fork);
    if (found == s_forks.end() || mode != fsFromStart || offset < 0)
        return kRmParamErr;
    const std::vector<uint8_t> &bytes = found->second->sidecar.resourceFork;
    // Start and length are clamped to the fork. In a fork of 100 bytes, offset 90 with count 20
    // reads 10 bytes and returns kRmEofErr; offset 200 starts at 100 and reads none.
    size_t start = size_t(std::min<int64_t>(offset, int64_t(bytes.size())));
    size_t length = std::min<size_t>(count, bytes.size() - start);
    if (length != 0)
        memcpy(r_buffer, bytes.data() + start, length);
    if (r_actual != nullptr)
        *r_actual = uint32_t(length);
    return length < count ? kRmEofErr : kRmNoErr;
}

OSErr FSWriteFork(FSIORefNum fork, uint16_t mode, int64_t offset, uint32_t count, const void *buffer,
                  uint32_t *r_actual) {
    auto found = s_forks.find(fork);
    if (found == s_forks.end() || mode != fsFromStart || offset < 0)
        return kRmParamErr;
    if (!Writable(found->second->permission))
        return kRmWrPermErr;
    std::vector<uint8_t> &bytes = found->second->sidecar.resourceFork;
    // Writing past the end fills the gap with zeros: 4 bytes at offset 16 in a fork of 10 make it
    // 20 long, with bytes 10 to 15 zero. Writing inside the fork keeps its size.
    if (bytes.size() < size_t(offset) + count)
        bytes.resize(size_t(offset) + count, 0);
    if (count != 0)
        memcpy(bytes.data() + offset, buffer, count);
    found->second->written = true;
    if (r_actual != nullptr)
        *r_actual = count;
    return kRmNoErr;
}

OSErr FSCloseFork(FSIORefNum fork) {
    auto found = s_forks.find(fork);
    if (found == s_forks.end())
        return kRmParamErr;
    // The number is retired before the store, so a close that returns kRmIoErr cannot be tried
    // again.
    std::unique_ptr<OpenFork> open = std::move(found->second);
    s_forks.erase(found);
    if (open->written && !KvAppleDoubleStore(open->path, open->sidecar))
        return kRmIoErr;
    return kRmNoErr;
}
