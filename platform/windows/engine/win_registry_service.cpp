// halvex-win's Windows sub-interface: the registry through its key paths,
// the Media Control Interface (none here) and the clock reset.
#include <cerrno>
#include <cstring>
#include <cwctype>
#include <vector>

#include "engine/core/engine_result.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_registry.h"

namespace {

// A root key by the name scripts use. readAccess holds extra bits that queryRegistry adds to
// KEY_READ, which is how one HKEY_LOCAL_MACHINE key is read in its 32-bit or 64-bit view.
struct Root {
    const char *name;
    HKEY key;
    DWORD readAccess;
};

const Root kRoots[] = {
    {"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT, 0},          {"HKEY_CURRENT_USER", HKEY_CURRENT_USER, 0},
    {"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE, 0},        {"HKEY_LOCAL_MACHINE_32", HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
    {"HKEY_LOCAL_MACHINE_64", HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY}, {"HKEY_USERS", HKEY_USERS, 0},
    {"HKEY_PERFORMANCE_DATA", HKEY_PERFORMANCE_DATA, 0},  {"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG, 0},
    {"HKEY_DYN_DATA", HKEY_DYN_DATA, 0},
};

// Searched in both directions. Several names share a type, and the lookup by type answers with the
// first, so the order matters: REG_SZ reads back as "string", not "sz", and REG_DWORD as "dword".
const struct {
    const char *name;
    uint32_t type;
} kTypes[] = {
    {"binary", REG_BINARY},          {"dword", REG_DWORD},     {"dwordlittleendian", REG_DWORD},
    {"dwordbigendian", REG_DWORD_BIG_ENDIAN}, {"expandsz", REG_EXPAND_SZ}, {"link", REG_LINK},
    {"multisz", REG_MULTI_SZ},       {"none", REG_NONE},       {"resourcelist", REG_RESOURCE_LIST},
    {"string", REG_SZ},              {"sz", REG_SZ},           {"qword", REG_QWORD},
    {"qwordlittleendian", REG_QWORD},
};

// Compares whole names without regard to case. The lengths must match first, so
// "HKEY_LOCAL_MACHINE" is not taken for one of its longer variants. The result points into the
// static table; null means an unknown root.
const Root *FindRoot(const std::u16string &name) {
    for (const Root &root : kRoots) {
        KvAutoString text;
        std::u16string wide;
        if (KvWinStringOfUtf8(root.name, text.OutRef()) && KvWinWideOf(text, wide) && wide.size() == name.size()) {
            bool same = true;
            for (size_t index = 0; same && index < name.size(); index++)
                same = towupper(wint_t(name[index])) == towupper(wint_t(wide[index]));
            if (same)
                return &root;
        }
    }
    return nullptr;
}

// The answer says only whether the text could be created. The registry methods return it directly,
// so true with r_error set is an error for the script, while false is an internal failure.
bool SetError(KvStringRef &r_error, const char *text) {
    return KvStringCreateWithCString(text, r_error);
}

// Root, key path between the first and the last "\", and the value name.
struct ValuePath {
    // hasValue means the path has at least one "\", hasKey at least two. The value name itself may
    // still be empty.
    std::u16string root, key, value;
    bool hasKey = false, hasValue = false;
};

// "HKEY_CURRENT_USER\Software\Demo\Size" splits into the root, key "Software\Demo" and value
// "Size". With a single "\" the key stays empty and the rest is the value name; a path ending in
// "\" has an empty value name, which the registry takes as the key's default value.
ValuePath SplitValuePath(const std::u16string &path) {
    ValuePath parts;
    size_t first = path.find(u'\\'), last = path.rfind(u'\\');
    parts.root = path.substr(0, first);
    if (first == std::u16string::npos)
        return parts;
    parts.hasValue = true;
    parts.value = path.substr(last + 1);
    if (last > first) {
        parts.hasKey = true;
        parts.key = path.substr(first + 1, last - first - 1);
    }
    return parts;
}

} // namespace

// A null or unknown name falls back to REG_SZ.
uint32_t KvWinRegistryTypeOfName(KvStringRef name) {
    for (const auto &entry : kTypes) {
        if (name != nullptr && KvStringIsEqualToCString(name, entry.name, kKvCompareCaseless))
            return entry.type;
    }
    return REG_SZ;
}

// A type that is not in the table gives an empty name.
const char *KvWinRegistryNameOfType(uint32_t type) {
    for (const auto &entry : kTypes) {
        if (entry.type == type)
            return entry.name;
    }
    return "";
}

bool KvWinSystemService::mciSendString(KvStringRef, KvStringRef &r_result, bool &r_error) {
    // No MCI devices here: every command is refused as by a missing driver.
    r_error = true;
    return KvStringCreateWithCString("The specified device is not open or is not recognized by MCI.", r_result);
}

// Finds the root, opens the key, asks for the value's type and size, then reads its bytes and
// turns them into a string or data by type. Script errors come back as true with r_error set.
bool KvWinSystemService::queryRegistry(KvStringRef key, KvValueRef &r_value, KvStringRef &r_type,
                                        KvStringRef &r_error) {
    std::u16string path;
    if (!KvWinWideOf(key, path))
        return false;
    ValuePath parts = SplitValuePath(path);
    if (!parts.hasValue)
        return SetError(r_error, "no key") && KvStringCopy(kKvEmptyString, reinterpret_cast<KvStringRef &>(r_value));
    const Root *root = FindRoot(parts.root);
    if (root == nullptr)
        return SetError(r_error, "bad key");
    HKEY opened = nullptr;
    DWORD access = KEY_READ | root->readAccess;
    if (RegOpenKeyExW(root->key, parts.key.c_str(), 0, access, &opened) != ERROR_SUCCESS)
        return SetError(r_error, "bad key");
    DWORD type = 0, size = 0;
    // Without a buffer this call only reports the type and size; the bytes are read below once
    // there is room for them.
    LSTATUS status = RegQueryValueExW(opened, parts.value.c_str(), nullptr, &type, nullptr, &size);
    if (status == LSTATUS(ERROR_FILE_NOT_FOUND)) {
        // The name may be a subkey.
        std::u16string subkey = parts.key.empty() ? parts.value : parts.key + u"\\" + parts.value;
        HKEY sub = nullptr;
        if (RegOpenKeyExW(root->key, subkey.c_str(), 0, access, &sub) == ERROR_SUCCESS) {
            RegCloseKey(sub);
            RegCloseKey(opened);
            return KvStringCopy(kKvEmptyString, reinterpret_cast<KvStringRef &>(r_value)) &&
                   KvStringCreateWithCString("none", r_type);
        }
    }
    std::vector<BYTE> bytes(size);
    if (status == ERROR_SUCCESS && size > 0)
        status = RegQueryValueExW(opened, parts.value.c_str(), nullptr, &type, bytes.data(), &size);
    RegCloseKey(opened);
    if (status != ERROR_SUCCESS) {
        // errno carries the Windows status out beside the text.
        errno = int(status);
        return SetError(r_error, "can't find key");
    }
    // A value without data succeeds with r_value and r_type left as the caller passed them.
    if (size == 0)
        return true;
    if (!KvStringCreateWithCString(KvWinRegistryNameOfType(type), r_type))
        return false;
    if (type == REG_NONE)
        return KvStringCopy(kKvEmptyString, reinterpret_cast<KvStringRef &>(r_value));
    if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ || type == REG_LINK) {
        // The size is in bytes, so an odd last byte is dropped.
        std::u16string text(size / 2, u'\0');
        memcpy(text.data(), bytes.data(), text.size() * 2);
        if (type != REG_LINK) {
            // Terminators are stored with the text and are stripped here. A multi-string gets one
            // back to close its last item: "a\0b\0\0" becomes "a\0b\0". REG_LINK text is kept as
            // stored.
            bool hadNul = !text.empty() && text.back() == 0;
            while (!text.empty() && text.back() == 0)
                text.pop_back();
            if (type == REG_MULTI_SZ && hadNul)
                text += u'\0';
        }
        KvStringRef value = nullptr;
        if (!KvWinStringOf(text, value))
            return false;
        r_value = value;
        return true;
    }
    // Every other type, numbers included, is handed over as raw bytes: a dword of 1 arrives as 01
    // 00 00 00.
    KvDataRef data = nullptr;
    if (!KvDataCreateWithBytes(bytes.data(), size, data))
        return false;
    r_value = data;
    return true;
}

// Writes a value, creating its key when needed, or deletes the value when the new one is empty.
// The type decides what value must be: a string for the text types, data for the rest except
// REG_NONE.
bool KvWinSystemService::setRegistry(KvStringRef key, KvValueRef value, int32_t type, KvStringRef &r_error) {
    std::u16string path;
    if (!KvWinWideOf(key, path))
        return false;
    ValuePath parts = SplitValuePath(path);
    const Root *root = FindRoot(parts.root);
    if (root == nullptr)
        return SetError(r_error, "bad key");
    // At least two "\" are needed, so a value directly under a root key is refused.
    if (!parts.hasKey)
        return SetError(r_error, "bad key specified");
    HKEY opened = nullptr;
    // This opens an existing key or makes a new one, and it runs before the check for an empty
    // value, so a deletion can also create the key.
    LSTATUS status = RegCreateKeyExW(root->key, parts.key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    if (status != ERROR_SUCCESS) {
        errno = int(status);
        return SetError(r_error, "can't create key");
    }
    // Null, an empty string and empty data all mean deletion. The null test comes first because
    // the others look into the value.
    bool empty = value == nullptr ||
                 (KvValueGetTypeCode(value) == kKvValueTypeCodeString && KvStringIsEmpty(static_cast<KvStringRef>(value))) ||
                 (KvValueGetTypeCode(value) == kKvValueTypeCodeData && KvDataGetLength(static_cast<KvDataRef>(value)) == 0);
    bool answered = true;
    if (empty) {
        status = RegDeleteValueW(opened, parts.value.c_str());
        // Set on success too, where it becomes 0.
        errno = int(status);
        if (status != ERROR_SUCCESS)
            answered = SetError(r_error, "can't delete value");
    } else if (type == int32_t(REG_NONE)) {
        // Stored without bytes, whatever the value holds.
        status = RegSetValueExW(opened, parts.value.c_str(), 0, REG_NONE, nullptr, 0);
    } else if (type == int32_t(REG_SZ) || type == int32_t(REG_EXPAND_SZ) || type == int32_t(REG_LINK) ||
               type == int32_t(REG_MULTI_SZ)) {
        std::u16string text;
        // A value of the wrong kind is an internal failure without a script error; the key must be
        // closed before leaving.
        if (KvValueGetTypeCode(value) != kKvValueTypeCodeString || !KvWinWideOf(static_cast<KvStringRef>(value), text)) {
            RegCloseKey(opened);
            return false;
        }
        // The size is in bytes and includes the terminator: "abc" takes 3 * 2 + 2 = 8. For a
        // multi-string already ending in a NUL, as queryRegistry returns it, this adds the second
        // one that closes the list.
        status = RegSetValueExW(opened, parts.value.c_str(), 0, DWORD(type),
                                reinterpret_cast<const BYTE *>(text.c_str()), DWORD(text.size() * 2 + 2));
    } else {
        if (KvValueGetTypeCode(value) != kKvValueTypeCodeData) {
            RegCloseKey(opened);
            return false;
        }
        KvDataRef data = static_cast<KvDataRef>(value);
        status = RegSetValueExW(opened, parts.value.c_str(), 0, DWORD(type), KvDataGetBytePtr(data),
                                KvDataGetLength(data));
    }
    // A failed deletion has already set its own error, so it is left out here.
    if (!empty && status != ERROR_SUCCESS) {
        errno = int(status);
        answered = SetError(r_error, "can't set value");
    }
    RegCloseKey(opened);
    return answered;
}

// Deletes a key with all its subkeys and values, so everything after the first "\" is the key path
// and no value name is split off.
bool KvWinSystemService::deleteRegistry(KvStringRef key, KvStringRef &r_error) {
    std::u16string path;
    if (!KvWinWideOf(key, path))
        return false;
    size_t first = path.find(u'\\');
    // Something must follow the first "\"; an empty subkey would mean the root key itself.
    if (first == std::u16string::npos || first + 1 >= path.size())
        return SetError(r_error, "no key");
    const Root *root = FindRoot(path.substr(0, first));
    if (root == nullptr)
        return SetError(r_error, "bad key");
    if (SHDeleteKeyW(root->key, path.substr(first + 1).c_str()) != ERROR_SUCCESS)
        return SetError(r_error, "could not delete key");
    KvEngineResultClear();
    return true;
}

// Lists the names of a key's direct subkeys. A root name without "\" is accepted and lists the
// root itself.
bool KvWinSystemService::listRegistry(KvStringRef key, KvListRef &r_list, KvStringRef &r_error) {
    std::u16string path;
    if (!KvWinWideOf(key, path))
        return false;
    size_t first = path.find(u'\\');
    const Root *root = FindRoot(path.substr(0, first));
    if (root == nullptr)
        return SetError(r_error, "bad key");
    std::u16string subkey = first == std::u16string::npos ? std::u16string() : path.substr(first + 1);
    HKEY opened = nullptr;
    // A missing key is the script's answer, not an internal failure.
    if (RegOpenKeyExW(root->key, subkey.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return SetError(r_error, "bad key");
    DWORD longest = 0;
    if (RegQueryInfoKeyA(opened, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS) {
        RegCloseKey(opened);
        return false;
    }
    std::string names;
    // The reported longest name does not count its terminator, which the enumeration writes as
    // well.
    std::vector<char> name(longest + 1);
    for (DWORD index = 0;; index++) {
        // The call replaces size with the length of the name it found, so the full capacity is set
        // again on each pass.
        DWORD size = DWORD(name.size());
        LSTATUS status = RegEnumKeyExA(opened, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (status == LSTATUS(ERROR_NO_MORE_ITEMS))
            break;
        if (status != ERROR_SUCCESS) {
            RegCloseKey(opened);
            return false;
        }
        names += std::string(name.data(), size) + "\n";
    }
    RegCloseKey(opened);
    // Each name was added with a newline after it; dropping the last keeps the list from ending in
    // a separator. A key without subkeys gives an empty text.
    if (!names.empty())
        names.pop_back();
    KvAutoList list;
    KvAutoString text;
    if (!KvListCreateMutable('\n', list.OutRef()) || !KvWinStringOfUtf8(names.c_str(), text.OutRef()) ||
        !KvListAppend(list, text.Get()))
        return false;
    // Take hands the list to the caller; on the failure path above, the holders still own what was
    // made.
    r_list = list.Take();
    return true;
}

void KvWinSystemService::resetTimer() {
    KvWinClockReset();
}
