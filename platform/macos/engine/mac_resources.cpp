/*
 * Reads, writes, lists, copies and deletes Mac resources for scripts, and feeds icons, cursors and
 * sounds to the HyperCard import. Each operation opens its file through one shared opener, works
 * on the current resource file with the Get1 and Count1 calls, and then closes the file. A
 * resource failure is reported as a text in r_error, while the bool result stays true as long as
 * that text could be made. The current resource file is shared state, so the copy, which has two
 * files open, selects the one it needs before each step.
 */
#include "mac_resources.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/core/hc_import.h"
#include "engine/core/number_text.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_globals.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "mac_text.h"

namespace {

// Attribute letters in the order a listing shows them.
struct AttributeLetter {
    char letter;
    uint8_t bit;
};
// Serves both directions: AttributeText turns bits into letters and AttributesFromLetters turns
// letters into bits, so a row added here reaches both.
const AttributeLetter kAttributeLetters[] = {
    {'S', 0x40}, {'U', 0x20}, {'L', 0x10}, {'P', 0x08}, {'R', 0x04}, {'C', 0x02},
};
// The same bit as the C row. It marks a resource as needing to be written out with its file.
constexpr uint8_t kChanged = 0x02;

// Returns whether the text could be made, not whether the operation worked, so "return Fail(...)"
// normally returns true with r_error set. Callers of the opener therefore test both its result and
// r_error.
bool Fail(const char *text, KvStringRef &r_error) {
    return KvStringCreateWithCString(text, r_error);
}

// The string's native characters; empty for null.
std::string NativeText(KvStringRef string) {
    KvNativeChar *chars = nullptr;
    uint32_t count = 0;
    if (string == nullptr || !KvStringConvertToNative(string, chars, count))
        return std::string();
    std::string text(reinterpret_cast<const char *>(chars), count);
    // The converted buffer belongs to this function, and text already holds its own copy.
    KvMemoryDeallocate(chars);
    return text;
}

// The first character is the high byte; a short text is padded with zeros.
ResType FourCharCode(const std::string &text) {
    // "ICON" gives 0x49434F4E and "AB" gives 0x41420000. The uint8_t cast matters where char is
    // signed: a byte above 0x7F would otherwise sign-extend and overwrite the bytes already
    // shifted in.
    ResType code = 0;
    for (size_t index = 0; index < 4; index++)
        code = code << 8 | (index < text.size() ? uint8_t(text[index]) : 0);
    return code;
}

// Checks the length both as a string and after conversion, so a text that fails to convert does
// not pass. KvMacCopyResource uses this to choose between copying one resource and copying the
// whole file.
bool IsFourChars(KvStringRef type) {
    return type != nullptr && KvStringGetLength(type) == 4 && NativeText(type).size() == 4;
}

// A length-prefixed name; false when it is longer than 255 bytes.
bool PascalName(const std::string &name, Str255 r_name) {
    // The length has to fit in the single byte at the front, and Str255 has room for exactly 255
    // characters after it.
    if (name.size() > 255)
        return false;
    r_name[0] = uint8_t(name.size());
    memcpy(r_name + 1, name.data(), name.size());
    return true;
}

// By id when the text is a 16-bit integer, else by name.
Handle FindResource(ResType type, KvStringRef idOrName) {
    int16_t id;
    // A text that reads as an integer is looked up by id alone: with "128" a resource that is
    // merely named 128 is not found. A null text falls through to a lookup by the empty name.
    if (idOrName != nullptr && KvStringToInt16(idOrName, id))
        return Get1Resource(type, id);
    Str255 name;
    if (!PascalName(NativeText(idOrName), name))
        return nullptr;
    return Get1NamedResource(type, name);
}

// The engine's file-type setting: creator then type, four characters each.
FileInfo FileInfoFromSetting() {
    std::string setting = NativeText(g_fileType);
    // Pads a short setting with spaces and cuts a long one, so both substr calls below have four
    // characters. "ttxtTEXT" becomes type TEXT with creator ttxt.
    setting.resize(8, ' ');
    return FileInfo{FourCharCode(setting.substr(4, 4)), FourCharCode(setting.substr(0, 4))};
}

// Writes letters in table order: 0x28 is 0x20 plus 0x08 and gives "UP".
std::string AttributeText(ResAttributes attributes) {
    std::string text;
    for (const AttributeLetter &row : kAttributeLetters)
        if ((attributes & row.bit) != 0)
            text += row.letter;
    return text;
}

// Clearing bit 0x20 folds lower case to upper, so "pu" and "UP" both give 0x28. Letters without a
// row are ignored, and repeated letters change nothing.
uint8_t AttributesFromLetters(const std::string &letters) {
    uint8_t attributes = 0;
    for (char letter : letters)
        for (const AttributeLetter &row : kAttributeLetters)
            if ((letter & ~0x20) == row.letter)
                attributes |= row.bit;
    return attributes;
}

// Appends the listing line of every resource of the type in the current file.
bool ListType(ResType type, KvListRef list) {
    // Resource indexes start at 1. The lines carry type, id, name, size and attributes, such as
    // "ICON,128,Home,128,UP". The result is false only when a line could not be appended.
    int16_t count = Count1Resources(type);
    for (int16_t index = 1; index <= count; index++) {
        Handle resource = Get1IndResource(type, index);
        if (resource == nullptr)
            continue;
        ResID id;
        ResType ignored;
        Str255 name;
        GetResInfo(resource, &id, &ignored, name);
        char code[5] = {char(type >> 24), char(type >> 16), char(type >> 8), char(type), 0};
        std::string line = std::string(code, 4) + "," + std::to_string(id) + "," +
                           std::string(reinterpret_cast<const char *>(name + 1), name[0]) + "," +
                           std::to_string(GetMaxResourceSize(resource)) + "," +
                           AttributeText(GetResAttrs(resource));
        if (!KvListAppendNativeChars(list, reinterpret_cast<const KvNativeChar *>(line.data()), uint32_t(line.size())))
            return false;
    }
    return true;
}

// Detaches the current file's resource and adds it to the destination under
// the id, replacing a resource of that type and id there.
bool MoveInto(ResFileRefNum destination, Handle resource, ResType type, ResID id, const unsigned char *name) {
    // Detaching comes first because AddResource refuses a handle that is still a resource, and
    // because closing the source would otherwise free it. Callers must read the id and name
    // beforehand, since GetResInfo no longer works on a detached handle.
    DetachResource(resource);
    // Get1Resource and AddResource act on the current file. The destination stays current on
    // return, so the caller has to select the source again before its next lookup.
    UseResFile(destination);
    if (Handle existing = Get1Resource(type, id)) {
        // Clearing the attributes lifts the protected bit, which would make RemoveResource refuse.
        SetResAttrs(existing, 0);
        RemoveResource(existing);
        DisposeHandle(existing);
    }
    AddResource(resource, type, id, name);
    if (ResError() != kRmNoErr) {
        errno = ResError();
        // After a failed add the handle belongs to no file, so it is freed here. After a
        // successful one the destination owns it.
        DisposeHandle(resource);
        return false;
    }
    return true;
}

} // namespace

bool KvMacOpenResourceFile(KvStringRef path, int8_t permission, bool create, ResFileRefNum &r_file,
                           KvStringRef &r_error) {
    // Set before anything can fail, so that an error exit leaves no stale file number or text
    // behind.
    r_file = -1;
    r_error = nullptr;
    std::string file;
    FSRef ref;
    if (!KvMacStringToUtf8(path, file) || !FSPathMakeRef(file.c_str(), &ref))
        return Fail("can't open file", r_error);
    ResFileRefNum opened = FSOpenResFile(&ref, permission);
    // A negative number means that no resource map could be opened. With create set, one is made
    // and the open is tried a second time.
    if (opened < 0 && create) {
        FileInfo info;
        // A file that already has a Finder type and creator keeps them; the engine's setting is
        // only the fallback.
        if (FSGetFinderInfo(&ref, &info) != kRmNoErr)
            info = FileInfoFromSetting();
        FSCreateResFile(&ref, &info);
        if (ResError() != kRmNoErr) {
            errno = ResError();
            return Fail("can't create resource file", r_error);
        }
        opened = FSOpenResFile(&ref, permission);
    }
    if (opened < 0) {
        // A failed open is reported under this one fixed code, whatever ResError holds.
        errno = kRmFnfErr;
        return Fail("Can't open resource file", r_error);
    }
    if (ResError() != kRmNoErr) {
        // Read before CloseResFile, which sets an error of its own.
        errno = ResError();
        CloseResFile(opened);
        return Fail("Error opening resource file", r_error);
    }
    r_file = opened;
    return true;
}

OSErr KvMacCloseResourceFile(ResFileRefNum file) {
    CloseResFile(file);
    return ResError();
}

// Replaces or adds one resource. The old resource is looked up by id, or by name when there is no
// usable id, and hands on whatever the caller left out: its name, id or attributes.
bool KvMacSetResource(KvStringRef file, KvStringRef type, KvStringRef idText, KvStringRef name, KvStringRef flags,
                      KvStringRef value, KvStringRef &r_error) {
    std::string letters = NativeText(flags);
    uint8_t attributes = AttributesFromLetters(letters);
    int16_t id = 0;
    // Zero stands for "no id" from here on, so null, a text that is not an integer and "0" all
    // lead to the lookup by name.
    if (idText == nullptr || !KvStringToInt16(idText, id))
        id = 0;
    std::string newName = NativeText(name);
    Str255 pascalName;
    // Checked before the file is opened, so this exit has nothing to close.
    if (!PascalName(newName, pascalName))
        return false;
    ResFileRefNum opened;
    if (!KvMacOpenResourceFile(file, fsRdWrPerm, true, opened, r_error))
        return false;
    if (r_error != nullptr)
        return true;
    ResType code = FourCharCode(NativeText(type));
    // Works on the file just opened, because opening a resource file makes it the current one.
    Handle existing = id != 0 ? Get1Resource(code, id) : Get1NamedResource(code, pascalName);
    uint8_t replaced = 0;
    if (existing != nullptr) {
        ResID oldId;
        ResType ignored;
        Str255 oldName;
        GetResInfo(existing, &oldId, &ignored, oldName);
        // An empty name keeps the old name. With a new name and no id text, the resource was found
        // by that name and keeps its old id; with both given, the resource with that id is
        // renamed.
        if (newName.empty())
            memcpy(pascalName, oldName, size_t(oldName[0]) + 1);
        else if (idText == nullptr || KvStringIsEmpty(idText))
            id = oldId;
        // Must be read before the next line clears the attributes to allow the removal.
        replaced = uint8_t(GetResAttrs(existing));
        SetResAttrs(existing, 0);
        RemoveResource(existing);
        DisposeHandle(existing);
    }
    // Without letters the new resource inherits the old attributes plus the changed bit, so 0x20
    // becomes 0x22. With no old resource the result is just 0x02.
    if (letters.empty())
        attributes = replaced | kChanged;
    // Asks for an id that is free for this type, now that the old resource is gone from the file.
    if (id == 0)
        id = Unique1ID(code);
    std::string bytes = NativeText(value);
    // An empty value makes a handle of size zero, which is added like any other.
    Handle data = NewHandle(long(bytes.size()));
    if (data == nullptr) {
        KvMacCloseResourceFile(opened);
        return Fail("can't create resource handle", r_error);
    }
    if (!bytes.empty())
        memcpy(*data, bytes.data(), bytes.size());
    AddResource(data, code, id, pascalName);
    // Written on success as well, so errno then holds the no-error code.
    errno = ResError();
    if (ResError() != kRmNoErr) {
        // The handle passes to the file only when the add succeeds, so it is still ours to free
        // here.
        DisposeHandle(data);
        KvMacCloseResourceFile(opened);
        return Fail("can't add resource", r_error);
    }
    // Has to follow AddResource, since attributes can only be set on a handle that is a resource.
    SetResAttrs(data, attributes);
    KvMacCloseResourceFile(opened);
    return true;
}

bool KvMacGetResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                      KvStringRef &r_error) {
    ResFileRefNum opened;
    if (!KvMacOpenResourceFile(file, fsRdPerm, true, opened, r_error))
        return false;
    if (r_error != nullptr)
        return true;
    Handle resource = FindResource(FourCharCode(NativeText(type)), idOrName);
    bool done;
    if (resource == nullptr) {
        errno = ResError();
        done = Fail("can't find specified resource", r_error);
    } else if (GetHandleSize(resource) < 1) {
        done = Fail("can't get resouce length.", r_error);
    } else {
        // The string is made before the close below, which releases the file's resource handles.
        done = KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(*resource),
                                             uint32_t(GetHandleSize(resource)), r_value);
    }
    KvMacCloseResourceFile(opened);
    return done;
}

bool KvMacListResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error) {
    KvAutoList list;
    if (!KvListCreateMutable('\n', list.OutRef()))
        return false;
    ResFileRefNum opened;
    // With create set, a file without a resource map is given an empty one and lists as nothing.
    if (!KvMacOpenResourceFile(file, fsRdPerm, true, opened, r_error))
        return false;
    if (r_error != nullptr)
        return true;
    // The listing needs only ids, names, sizes and attributes, so resource data is not loaded.
    // This switch is global to the Resource Manager, so the code down to SetResLoad(true) must not
    // return early: later lookups would get empty handles.
    SetResLoad(false);
    bool done = true;
    if (type != nullptr) {
        done = ListType(FourCharCode(NativeText(type)), list);
    } else {
        int16_t types = Count1Types();
        for (int16_t index = 1; done && index <= types; index++) {
            ResType code;
            Get1IndType(&code, index);
            if (ResError() == kRmNoErr && code != 0)
                done = ListType(code, list);
        }
    }
    SetResLoad(true);
    KvMacCloseResourceFile(opened);
    if (done)
        r_list = list.Take();
    return done;
}

bool KvMacCopyResource(KvStringRef source, KvStringRef destination, KvStringRef type, KvStringRef idOrName,
                       KvStringRef newId, KvStringRef &r_error) {
    // Opening the two files changes the current file, so the caller's is kept to be restored at
    // the end.
    ResFileRefNum previous = CurResFile();
    ResFileRefNum from, to;
    // The source is opened without create: it must already have a resource map, while the
    // destination may be given one.
    if (!KvMacOpenResourceFile(source, fsRdPerm, false, from, r_error))
        return false;
    if (r_error != nullptr)
        return true;
    if (!KvMacOpenResourceFile(destination, fsRdWrPerm, true, to, r_error)) {
        KvMacCloseResourceFile(from);
        return false;
    }
    if (r_error != nullptr) {
        KvMacCloseResourceFile(from);
        return true;
    }
    bool done = true;
    // A type that is null or not four characters long copies every resource of the source, and
    // idOrName and newId are then ignored.
    if (IsFourChars(type)) {
        ResType code = FourCharCode(NativeText(type));
        // The destination was opened last and is current, so the source has to be selected first.
        UseResFile(from);
        Handle resource = FindResource(code, idOrName);
        if (resource == nullptr) {
            errno = ResError();
            done = Fail("can't find the resource specified", r_error);
        } else {
            ResID id;
            ResType ignored;
            Str255 name;
            GetResInfo(resource, &id, &ignored, name);
            int16_t target;
            // A new id that is null or not an integer keeps the resource's own id.
            if (newId != nullptr && KvStringToInt16(newId, target))
                id = target;
            if (!MoveInto(to, resource, code, id, name))
                done = Fail("can't add resource", r_error);
        }
    } else {
        UseResFile(from);
        int16_t types = Count1Types();
        for (int16_t typeIndex = 1; done && typeIndex <= types; typeIndex++) {
            UseResFile(from);
            ResType code;
            Get1IndType(&code, typeIndex);
            int16_t count = Count1Resources(code);
            for (int16_t index = 1; done && index <= count; index++) {
                // MoveInto leaves the destination current. The loop also relies on detaching to
                // leave the source's index unchanged, so that the counts taken above stay valid.
                UseResFile(from);
                Handle resource = Get1IndResource(code, index);
                if (resource == nullptr)
                    continue;
                ResID id;
                ResType ignored;
                Str255 name;
                GetResInfo(resource, &id, &ignored, name);
                if (!MoveInto(to, resource, code, id, name))
                    done = Fail("can't add resource", r_error);
            }
        }
    }
    KvMacCloseResourceFile(to);
    KvMacCloseResourceFile(from);
    if (previous != 0)
        UseResFile(previous);
    return done;
}

bool KvMacDeleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_error) {
    ResFileRefNum opened;
    if (!KvMacOpenResourceFile(file, fsRdWrPerm, true, opened, r_error))
        return false;
    if (r_error != nullptr)
        return true;
    Handle resource = FindResource(FourCharCode(NativeText(type)), idOrName);
    bool done = true;
    if (resource == nullptr) {
        errno = ResError();
        done = Fail("can't find the resource specified", r_error);
    } else {
        // Lifts the protected bit, which would make RemoveResource refuse.
        SetResAttrs(resource, 0);
        RemoveResource(resource);
        if (ResError() != kRmNoErr) {
            errno = ResError();
            done = Fail("can't remove the resource specified", r_error);
        } else {
            // Freed only after the removal succeeded; until then the handle belongs to the file
            // and goes with the close.
            DisposeHandle(resource);
        }
    }
    KvMacCloseResourceFile(opened);
    return done;
}

// Only icons, cursors and sounds are fetched; each that cannot be converted
// is left out. The stand-in's handles never move, so none is locked.
bool KvMacHyperCardReadResources(KvHyperCardReader &reader, KvStringRef path) {
    KvAutoString native, error;
    ResFileRefNum opened;
    if (g_systemInterface == nullptr || !g_systemInterface->pathToNative(path, native.OutRef()))
        return true;
    if (!KvMacOpenResourceFile(native, fsRdPerm, false, opened, error.OutRef()))
        return false;
    if (error.Get() != nullptr)
        return true;
    // The branches below pick the kind by position: 0 is a cursor, 1 an icon and anything else a
    // sound. The trailing space in "snd " is part of the type.
    static const ResType kRead[] = {FourCharCode("CURS"), FourCharCode("ICON"), FourCharCode("snd ")};
    int16_t types = Count1Types();
    for (int16_t typeIndex = 1; typeIndex <= types; typeIndex++) {
        ResType type;
        Get1IndType(&type, typeIndex);
        if (std::find(std::begin(kRead), std::end(kRead), type) == std::end(kRead))
            continue;
        int16_t count = Count1Resources(type);
        for (int16_t index = 1; index <= count; index++) {
            Handle resource = Get1IndResource(type, index);
            if (resource == nullptr)
                continue;
            ResID id;
            ResType ignored;
            Str255 name;
            GetResInfo(resource, &id, &ignored, name);
            std::string converted =
                KvHyperCardConvertText(std::string(reinterpret_cast<const char *>(name + 1), name[0]));
            // Points straight into the resource's memory, which is valid only until the file is
            // closed. Ids are passed on unsigned, so -1 arrives as 65535.
            KvHyperCardBytes data{reinterpret_cast<const uint8_t *>(*resource), size_t(GetHandleSize(resource))};
            if (type == kRead[0])
                KvHyperCardAddCursor(reader, uint16_t(id), converted, data);
            else if (type == kRead[1])
                KvHyperCardAddIcon(reader, uint16_t(id), converted, data);
            else
                KvHyperCardAddSound(reader, uint16_t(id), converted, data);
        }
    }
    KvMacCloseResourceFile(opened);
    return true;
}
