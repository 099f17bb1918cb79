/*
 * Provides a COM-shaped script engine on top of KvScriptHost, along with the string, variant and
 * class lookup calls its callers use. A caller starts the host with InitNew, gives a site and
 * named items, moves the state to started and then parses text. Before a script runs, the
 * identifiers in it are offered to the global items, and those an item knows are defined in the
 * host as numbered callbacks. In the other direction, ScriptGlobals lets the caller reach the
 * script's own globals through IDispatch. Values cross between the host and COM as UTF-8 strings
 * on one side and BSTRs on the other.
 */
#include "platform/windows/standin/win_active_script.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/shared/script_host.h"
#include "platform/windows/standin/win_posix.h"

namespace {

size_t WideLength(const OLECHAR *text) {
    size_t length = 0;
    while (text != nullptr && text[length] != 0)
        length++;
    return length;
}

BSTR WideToBstr(const std::u16string &text) {
    return SysAllocStringLen(text.data(), uint32_t(text.size()));
}

// The length comes from the BSTR's prefix, so zeros inside the text survive. A null BSTR has
// length 0 and gives an empty string.
std::string BstrToUtf8(BSTR text) {
    return KvStandinUtf8FromWide(std::u16string(text != nullptr ? text : u"", SysStringLen(text)));
}

// Folds A to Z only. A text shorter than the name fails at its terminator, so nothing after it is
// read, and the final test refuses a longer one. The text must not be null.
bool SameCaseless(const OLECHAR *text, const char *name) {
    size_t i = 0;
    for (; name[i] != '\0'; i++) {
        OLECHAR c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = OLECHAR(c - 'A' + 'a');
        char n = name[i] >= 'A' && name[i] <= 'Z' ? char(name[i] - 'A' + 'a') : name[i];
        if (c != OLECHAR(n))
            return false;
    }
    return text[i] == 0;
}

// The identifiers a script text names, each once.
std::vector<std::string> Identifiers(const std::string &code) {
    // A plain scan that knows no script syntax: words inside strings and comments, and keywords,
    // are returned as well. That costs only a needless lookup when no item knows the word. For
    // "a1+b.a1" the result is "a1", "b".
    std::vector<std::string> found;
    std::set<std::string> seen;
    auto starts = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$'; };
    for (size_t i = 0; i < code.size();) {
        if (!starts(code[i])) {
            i++;
            continue;
        }
        size_t end = i + 1;
        while (end < code.size() && (starts(code[end]) || (code[end] >= '0' && code[end] <= '9')))
            end++;
        std::string name = code.substr(i, end - i);
        if (seen.insert(name).second)
            found.push_back(name);
        i = end;
    }
    return found;
}

class ScriptEngine;

// The script's globals as the engine's dispatch: names get ids as asked.
class ScriptGlobals final : public IDispatch {
public:
    // Holds a reference on the engine, so the engine outlives each globals object handed out.
    explicit ScriptGlobals(ScriptEngine *engine);
    HRESULT QueryInterface(const GUID &id, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        if (!(id == IID_IUnknown) && !(id == IID_IDispatch)) {
            *r_object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *r_object = static_cast<IDispatch *>(this);
        return S_OK;
    }
    DWORD AddRef() override { return ++m_references; }
    // The engine is released first, while m_engine can still be read; this may be the engine's
    // last reference.
    DWORD Release() override;
    HRESULT GetTypeInfoCount(uint32_t *r_count) override {
        if (r_count == nullptr)
            return E_INVALIDARG;
        *r_count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const GUID &, LPOLESTR *names, uint32_t count, LCID, DISPID *r_ids) override {
        if (names == nullptr || r_ids == nullptr)
            return E_INVALIDARG;
        for (uint32_t i = 0; i < count; i++) {
            // Each name asked for gets a fresh id, its index in m_names, even when it was asked
            // before. No check is made that the script defines it; that shows only in Invoke. Ids
            // are good for this object alone.
            m_names.push_back(KvStandinUtf8FromWide(names[i]));
            r_ids[i] = DISPID(m_names.size() - 1);
        }
        return S_OK;
    }
    HRESULT Invoke(DISPID id, const GUID &, LCID, uint16_t flags, DISPPARAMS *parameters, VARIANT *r_result,
                   EXCEPINFO *, uint32_t *) override;

private:
    ~ScriptGlobals() = default;
    DWORD m_references = 1;
    ScriptEngine *m_engine;
    std::vector<std::string> m_names;
};

// Joins both interfaces in one object with a single reference count, which starts at one for the
// creator. IUnknown is answered with the IActiveScript side, so callers comparing identities see
// one pointer.
class ScriptEngine final : public IActiveScript, public IActiveScriptParse64 {
public:
    HRESULT QueryInterface(const GUID &id, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        *r_object = nullptr;
        if (id == IID_IUnknown || id == IID_IActiveScript)
            *r_object = static_cast<IActiveScript *>(this);
        else if (id == IID_IActiveScriptParse64)
            *r_object = static_cast<IActiveScriptParse64 *>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    DWORD AddRef() override { return ++m_references; }
    DWORD Release() override {
        DWORD left = --m_references;
        if (left == 0) {
            // Gives back the items and the site before the object goes, for callers who never
            // called Close themselves.
            Close();
            delete this;
        }
        return left;
    }

    HRESULT SetScriptSite(IActiveScriptSite *site) override {
        if (site == nullptr)
            return E_POINTER;
        // One site at a time: a second is refused until Close lets the first go.
        if (m_site != nullptr)
            return E_FAIL;
        site->AddRef();
        m_site = site;
        return S_OK;
    }
    HRESULT SetScriptState(SCRIPTSTATE state) override {
        // Starting is the only change accepted, and it needs the host that InitNew creates.
        if (state != SCRIPTSTATE_STARTED || m_host == nullptr)
            return E_FAIL;
        m_started = true;
        return S_OK;
    }
    HRESULT Close() override {
        for (Item &item : m_items)
            if (item.dispatch != nullptr)
                item.dispatch->Release();
        m_items.clear();
        // Emptied along with m_items because each function refers to an item by index. A callback
        // arriving later fails its range check.
        m_functions.clear();
        if (m_site != nullptr)
            m_site->Release();
        m_site = nullptr;
        m_host.reset();
        return S_OK;
    }
    HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) override {
        if (name == nullptr)
            return E_INVALIDARG;
        // The dispatch stays null here and is fetched from the site when a script first needs it,
        // so items may be added before the site is set.
        m_items.push_back({std::u16string(name, WideLength(name)), flags, nullptr});
        return S_OK;
    }
    HRESULT GetScriptDispatch(LPCOLESTR item, IDispatch **r_dispatch) override {
        if (r_dispatch == nullptr)
            return E_POINTER;
        *r_dispatch = nullptr;
        if (item != nullptr || m_host == nullptr)
            return E_INVALIDARG;
        *r_dispatch = new ScriptGlobals(this);
        return S_OK;
    }

    HRESULT InitNew() override {
        if (m_host != nullptr)
            return E_FAIL;
        m_host.reset(KvScriptHost::Start());
        return m_host != nullptr ? S_OK : E_FAIL;
    }
    HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR, IUnknown *, LPCOLESTR, uint64_t, uint32_t, DWORD, VARIANT *,
                            EXCEPINFO *) override {
        if (code == nullptr)
            return E_POINTER;
        if (!m_started || m_host == nullptr)
            return E_FAIL;
        std::string text = KvStandinUtf8FromWide(code);
        // Must come before the run: the host has to know the item members by the time the script
        // calls them.
        lendGlobalMembers(text);
        return m_host->run(text, callbacks()) ? HRESULT(S_OK) : HRESULT(DISP_E_EXCEPTION);
    }

    KvScriptHost *host() { return m_host.get(); }
    KvScriptHostCallbacks callbacks() {
        // The callback captures this engine by plain pointer and takes no reference, so it must
        // not be kept beyond the engine's life. The function number is the index that
        // lendGlobalMembers gave to the host.
        return [this](uint32_t function, const std::vector<std::string> &arguments, std::string &r_answer) {
            return function < m_functions.size() && callItem(m_functions[function], arguments, r_answer);
        };
    }

private:
    struct Item {
        std::u16string name;
        DWORD flags;
        IDispatch *dispatch;
    };
    struct Function {
        size_t item;
        DISPID id;
    };

    ~ScriptEngine() = default;

    // Returns a borrowed pointer: the item keeps the reference until Close. A failed fetch leaves
    // nothing cached, so the next lookup asks the site again.
    IDispatch *dispatchOf(Item &item) {
        if (item.dispatch == nullptr && m_site != nullptr) {
            IUnknown *unknown = nullptr;
            if (m_site->GetItemInfo(item.name.c_str(), SCRIPTINFO_IUNKNOWN, &unknown, nullptr) == S_OK &&
                unknown != nullptr) {
                unknown->QueryInterface(IID_IDispatch, reinterpret_cast<LPVOID *>(&item.dispatch));
                // QueryInterface took its own reference for the item, so the site's can go.
                unknown->Release();
            }
        }
        return item.dispatch;
    }

    // Links names in the script to members of items flagged as global. Items are asked in the
    // order they were added and the first that knows a name wins, so order decides between two
    // items with the same member.
    void lendGlobalMembers(const std::string &code) {
        for (const std::string &name : Identifiers(code)) {
            if (m_lent.count(name) != 0)
                continue;
            std::u16string wide = KvStandinWideFromUtf8(name);
            LPOLESTR names[1] = {&wide[0]};
            for (size_t index = 0; index < m_items.size(); index++) {
                IDispatch *dispatch = (m_items[index].flags & SCRIPTITEM_GLOBALMEMBERS) != 0
                                          ? dispatchOf(m_items[index])
                                          : nullptr;
                DISPID id = DISPID_UNKNOWN;
                if (dispatch == nullptr || dispatch->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id) != S_OK)
                    continue;
                // The number given to the host must be the index the push below fills: with two
                // functions recorded, the name is defined as 2 and lands in m_functions[2]. A
                // refused definition records nothing, so a later script tries the name again.
                if (m_host->define(name, uint32_t(m_functions.size()))) {
                    m_functions.push_back({index, id});
                    m_lent.insert(name);
                }
                break;
            }
        }
    }

    bool callItem(const Function &function, const std::vector<std::string> &arguments, std::string &r_answer) {
        // Not null here: a function is recorded only after its item's dispatch was found, and
        // Close clears both lists.
        IDispatch *dispatch = m_items[function.item].dispatch;
        // COM takes the arguments last first.
        std::vector<VARIANT> values(arguments.size());
        for (size_t i = 0; i < arguments.size(); i++) {
            // For three arguments, the first goes to values[2] and the last to values[0].
            VARIANT &value = values[arguments.size() - 1 - i];
            VariantInit(&value);
            value.vt = VT_BSTR;
            value.bstrVal = WideToBstr(KvStandinWideFromUtf8(arguments[i]));
        }
        DISPPARAMS parameters = {values.data(), nullptr, uint32_t(values.size()), 0};
        VARIANT result;
        VariantInit(&result);
        uint32_t argument_error = 0;
        HRESULT status = dispatch->Invoke(function.id, IID_IUnknown, 0, DISPATCH_METHOD, &parameters, &result,
                                          nullptr, &argument_error);
        // The caller owns the arguments, so their strings are freed here whether or not the call
        // succeeded.
        for (VARIANT &value : values)
            VariantClear(&value);
        bool answered = false;
        // A failed call and one without a result both count as unanswered, and r_answer is then
        // left alone.
        if (status == S_OK && result.vt != VT_EMPTY) {
            VARIANT text;
            VariantInit(&text);
            if (VariantChangeType(&text, &result, VARIANT_ALPHABOOL, VT_BSTR) == S_OK) {
                r_answer = BstrToUtf8(text.bstrVal);
                answered = true;
            }
            VariantClear(&text);
        }
        VariantClear(&result);
        return answered;
    }

    DWORD m_references = 1;
    IActiveScriptSite *m_site = nullptr;
    std::unique_ptr<KvScriptHost> m_host;
    bool m_started = false;
    std::vector<Item> m_items;
    std::vector<Function> m_functions;
    std::set<std::string> m_lent;
    friend class ScriptGlobals;
};

ScriptGlobals::ScriptGlobals(ScriptEngine *engine) : m_engine(engine) {
    m_engine->AddRef();
}

DWORD ScriptGlobals::Release() {
    DWORD left = --m_references;
    if (left == 0) {
        m_engine->Release();
        delete this;
    }
    return left;
}

HRESULT ScriptGlobals::Invoke(DISPID id, const GUID &, LCID, uint16_t flags, DISPPARAMS *parameters,
                              VARIANT *r_result, EXCEPINFO *, uint32_t *) {
    // The object can outlive the host, since Close drops the host while references to the engine
    // remain.
    if (id < 0 || size_t(id) >= m_names.size() || m_engine->host() == nullptr)
        return DISP_E_MEMBERNOTFOUND;
    const std::string &name = m_names[size_t(id)];
    std::string value;
    bool defined = false;
    // When a caller sets both flags, the call wins over the property read.
    if ((flags & DISPATCH_METHOD) != 0) {
        std::vector<std::string> arguments;
        uint32_t count = parameters != nullptr ? parameters->cArgs : 0;
        for (uint32_t i = 0; i < count; i++) {
            VARIANT text;
            VariantInit(&text);
            // Reads from the end to undo COM's order, so the host gets the first argument first.
            // An argument with no text form stops the call before the script is entered.
            if (VariantChangeType(&text, &parameters->rgvarg[count - 1 - i], VARIANT_ALPHABOOL, VT_BSTR) != S_OK)
                return DISP_E_TYPEMISMATCH;
            arguments.push_back(BstrToUtf8(text.bstrVal));
            VariantClear(&text);
        }
        if (!m_engine->host()->call(name, arguments, m_engine->callbacks(), value, defined))
            return DISP_E_EXCEPTION;
    } else if ((flags & DISPATCH_PROPERTYGET) != 0) {
        if (!m_engine->host()->global(name, value))
            return DISP_E_MEMBERNOTFOUND;
        defined = true;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    if (r_result != nullptr) {
        VariantInit(r_result);
        // A call that leaves defined false still succeeds, with an empty variant as its result.
        // Otherwise the result is text, whatever type the script had.
        if (defined) {
            r_result->vt = VT_BSTR;
            r_result->bstrVal = WideToBstr(KvStandinWideFromUtf8(value));
        }
    }
    return S_OK;
}

// Lists a single class, once. Asking for two gives one and S_FALSE, and asking again gives none
// and S_FALSE.
class ClassList final : public KvComObject<IEnumCLSID> {
public:
    HRESULT Next(uint32_t count, CLSID *r_classes, uint32_t *r_fetched) override {
        uint32_t fetched = 0;
        if (count > 0 && !m_done && r_classes != nullptr) {
            r_classes[fetched++] = CLSID_JScript;
            m_done = true;
        }
        if (r_fetched != nullptr)
            *r_fetched = fetched;
        return fetched == count ? HRESULT(S_OK) : HRESULT(S_FALSE);
    }

private:
    ~ClassList() = default;
    bool m_done = false;
};

class CategoryManager final : public KvComObject<ICatInformation, IID_ICatInformation> {
public:
    HRESULT EnumClassesOfCategories(uint32_t implementedCount, const CATID *implemented, uint32_t, const CATID *,
                                    IEnumCLSID **r_classes) override {
        if (r_classes == nullptr)
            return E_POINTER;
        *r_classes = nullptr;
        // Exactly one implemented category is accepted, and it must be the script parsing one. The
        // required categories are ignored.
        if (implementedCount != 1 || implemented == nullptr || !(implemented[0] == CATID_ActiveScriptParse))
            return E_INVALIDARG;
        *r_classes = new ClassList();
        return S_OK;
    }

private:
    ~CategoryManager() = default;
};

template <typename Object>
HRESULT Hand(Object *object, const GUID &interfaceId, LPVOID *r_object) {
    HRESULT status = object->QueryInterface(interfaceId, r_object);
    // Drops the creator's reference. After a successful query the caller's own remains; after a
    // failed one none does, and a ScriptEngine then deletes itself.
    object->Release();
    return status;
}

} // namespace

BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length) {
    // The limit keeps the byte count within the 32-bit prefix: 0x3FFFFFFF units are 0x7FFFFFFE
    // bytes.
    if (length > 0x3FFF'FFFF)
        return nullptr;
    // The block holds a 4-byte length, the characters and a terminator that the length leaves out.
    // Three characters take 4 + 6 + 2 = 12 bytes, with 6 in the prefix. The caller gets the
    // address after the prefix.
    auto *block = static_cast<uint8_t *>(std::malloc(4 + size_t(length) * 2 + 2));
    if (block == nullptr)
        return nullptr;
    uint32_t bytes = length * 2;
    std::memcpy(block, &bytes, 4);
    BSTR characters = reinterpret_cast<BSTR>(block + 4);
    if (text != nullptr)
        std::memcpy(characters, text, size_t(length) * 2);
    else
        std::memset(characters, 0, size_t(length) * 2);
    characters[length] = 0;
    return characters;
}

BSTR SysAllocString(const OLECHAR *text) {
    return text != nullptr ? SysAllocStringLen(text, uint32_t(WideLength(text))) : nullptr;
}

void SysFreeString(BSTR text) {
    // Steps back to the start of the block, so only pointers from SysAllocStringLen may come here;
    // one to ordinary text has no prefix before it.
    if (text != nullptr)
        std::free(reinterpret_cast<uint8_t *>(text) - 4);
}

uint32_t SysStringLen(BSTR text) {
    if (text == nullptr)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<uint8_t *>(text) - 4, 4);
    return bytes / 2;
}

// Overwrites without freeing, so it suits new variants; one that may hold a string needs
// VariantClear.
void VariantInit(VARIANT *value) {
    if (value != nullptr)
        std::memset(value, 0, sizeof *value);
}

HRESULT VariantClear(VARIANT *value) {
    if (value == nullptr)
        return E_INVALIDARG;
    if (value->vt == VT_BSTR)
        SysFreeString(value->bstrVal);
    // Zeroing after the free makes a second clear do nothing more.
    VariantInit(value);
    return S_OK;
}

// Converts to text only. The result is built in full before the destination is touched, so a
// failure leaves it unchanged and source and destination may be the same variant. A separate
// destination is overwritten without being freed, so it must not hold a string.
HRESULT VariantChangeType(VARIANT *destination, const VARIANT *source, uint16_t flags, VARTYPE type) {
    if (destination == nullptr || source == nullptr)
        return E_INVALIDARG;
    if (type != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    std::u16string text;
    switch (source->vt) {
    case VT_EMPTY:
        break;
    case VT_BSTR:
        text.assign(source->bstrVal != nullptr ? source->bstrVal : u"", SysStringLen(source->bstrVal));
        break;
    case VT_I4:
        text = KvStandinWideFromUtf8(std::to_string(source->lVal));
        break;
    case VT_R8: {
        char number[32];
        // Fifteen significant digits hide binary rounding: 0.1 gives "0.1" and 2.0 gives "2". The
        // longest form, a sign, 15 digits, a point and "e-308", is 22 characters and fits.
        std::snprintf(number, sizeof number, "%.15g", source->dblVal);
        text = KvStandinWideFromUtf8(number);
        break;
    }
    case VT_BOOL:
        text = (flags & VARIANT_ALPHABOOL) != 0 ? (source->boolVal != 0 ? u"True" : u"False")
                                                : (source->boolVal != 0 ? u"-1" : u"0");
        break;
    default:
        return DISP_E_TYPEMISMATCH;
    }
    BSTR converted = WideToBstr(text);
    if (converted == nullptr)
        return E_OUTOFMEMORY;
    if (destination == source)
        VariantClear(destination);
    else
        VariantInit(destination);
    destination->vt = VT_BSTR;
    destination->bstrVal = converted;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR name, CLSID *r_class) {
    if (name == nullptr || r_class == nullptr)
        return E_INVALIDARG;
    // Both names lead to the same class, and ProgIDFromCLSID returns "JScript" for it, so
    // "JavaScript" does not come back as given.
    if (!SameCaseless(name, "JScript") && !SameCaseless(name, "JavaScript"))
        return CO_E_CLASSSTRING;
    *r_class = CLSID_JScript;
    return S_OK;
}

HRESULT ProgIDFromCLSID(const CLSID &classId, LPOLESTR *r_name) {
    if (r_name == nullptr)
        return E_INVALIDARG;
    *r_name = nullptr;
    if (!(classId == CLSID_JScript))
        return REGDB_E_CLASSNOTREG;
    static const OLECHAR kName[] = u"JScript";
    *r_name = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kName));
    if (*r_name == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*r_name, kName, sizeof kName);
    return S_OK;
}

HRESULT KvStandinCreateScriptEngine(const GUID &interfaceId, LPVOID *r_object) {
    return Hand(new ScriptEngine(), interfaceId, r_object);
}

HRESULT KvStandinCreateCategoryManager(const GUID &interfaceId, LPVOID *r_object) {
    return Hand(new CategoryManager(), interfaceId, r_object);
}
