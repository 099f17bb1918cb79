// halvex-win's script environments: an Active Scripting engine of the
// language's class, its site, and the host object through which scripts
// call the engine's callbacks; the alternate languages of `do ... as`.
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/screen.h"
#include "engine/objects/stacks/stack.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_encoding.h"
#include "platform/windows/engine/win_screen.h"
#include "platform/windows/engine/win_system.h"
#include "platform/windows/standin/win_active_script.h"
#include "platform/windows/standin/win_posix.h"

namespace {

// AddNamedItem announces the host under this name and GetItemInfo answers to it, so both must use
// the same constant.
const OLECHAR kHostItem[] = u"__ZORANDAL_HOST__";

// Case-sensitive. The loop stops at the first difference or at the end of left, and the last
// comparison decides: "ab" against "abc" stops at 2, where 0 differs from 'c', so they are not the
// same.
bool SameWide(const OLECHAR *left, const OLECHAR *right) {
    size_t i = 0;
    for (; left[i] != 0 && left[i] == right[i]; i++) {
    }
    return left[i] == right[i];
}

// A value as UTF-8 through a BSTR; false when it has no text form.
bool VariantToUtf8(const VARIANT &value, std::string &r_text) {
    VARIANT text;
    VariantInit(&text);
    // VARIANT_ALPHABOOL turns a boolean into a word instead of a number.
    if (VariantChangeType(&text, &value, VARIANT_ALPHABOOL, VT_BSTR) != S_OK)
        return false;
    // The length comes from the BSTR itself, so zeros inside the text do not cut it short.
    r_text = KvStandinUtf8FromWide(std::u16string(text.bstrVal, SysStringLen(text.bstrVal)));
    VariantClear(&text);
    return true;
}

// Exposes the defined callbacks to scripts as late-bound methods. A function's index in
// m_functions is its DISPID; the list only grows, so an id handed out earlier keeps its meaning.
class HostObject final : public KvComObject<IDispatch, IID_IDispatch> {
public:
    HRESULT GetTypeInfoCount(uint32_t *r_count) override {
        if (r_count == nullptr)
            return E_INVALIDARG;
        *r_count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    // Looks up each name on its own: an unknown one gets DISPID_UNKNOWN and turns the status into
    // an error, but the rest are still resolved.
    HRESULT GetIDsOfNames(const GUID &, LPOLESTR *names, uint32_t count, LCID, DISPID *r_ids) override {
        if (names == nullptr || r_ids == nullptr)
            return E_INVALIDARG;
        HRESULT status = S_OK;
        for (uint32_t i = 0; i < count; i++) {
            r_ids[i] = DISPID_UNKNOWN;
            for (size_t f = 0; f < m_functions.size(); f++)
                if (SameWide(names[i], m_functions[f].name.c_str())) {
                    // The first match wins, so of two functions defined with one name the earlier
                    // answers.
                    r_ids[i] = DISPID(f);
                    break;
                }
            if (r_ids[i] == DISPID_UNKNOWN)
                status = DISP_E_UNKNOWNNAME;
        }
        return status;
    }
    // Turns the arguments into UTF-8 text, calls the function whose index is the id, and hands its
    // answer back as a string. Other kinds of access, such as a plain property read, are refused.
    HRESULT Invoke(DISPID id, const GUID &, LCID, uint16_t flags, DISPPARAMS *parameters, VARIANT *r_result,
                   EXCEPINFO *, uint32_t *r_argumentError) override {
        if ((flags & DISPATCH_METHOD) == 0)
            return DISP_E_MEMBERNOTFOUND;
        // The functions have no parameter names that an argument could be matched to.
        if (parameters != nullptr && parameters->cNamedArgs != 0)
            return DISP_E_NONAMEDARGS;
        // The sign is tested first, because a negative id cast to size_t would become a huge
        // index.
        if (id < 0 || size_t(id) >= m_functions.size())
            return DISP_E_MEMBERNOTFOUND;
        uint32_t count = parameters != nullptr ? parameters->cArgs : 0;
        std::vector<std::string> texts(count);
        // The COM array holds the last argument first.
        for (uint32_t i = 0; i < count; i++) {
            VARIANT text;
            VariantInit(&text);
            // With three arguments, i = 0 reads rgvarg[2], the first one the script wrote.
            HRESULT status = VariantChangeType(&text, &parameters->rgvarg[count - 1 - i], VARIANT_ALPHABOOL, VT_BSTR);
            if (status != S_OK) {
                if (r_argumentError != nullptr)
                    *r_argumentError = i;
                return status;
            }
            texts[i] = KvStandinUtf8FromWide(std::u16string(text.bstrVal, SysStringLen(text.bstrVal)));
            VariantClear(&text);
        }
        // Pointers are taken only once texts is complete; it does not change again before the
        // call, so they stay valid through it.
        std::vector<const char *> arguments;
        for (const std::string &text : texts)
            arguments.push_back(text.c_str());
        char *answer = m_functions[size_t(id)].callback(arguments.data(), count);
        if (r_result != nullptr) {
            // Starts as an empty variant, which is what the script receives when the callback
            // answers null.
            VariantInit(r_result);
            if (answer != nullptr) {
                r_result->vt = VT_BSTR;
                std::u16string wide = KvStandinWideFromUtf8(answer);
                r_result->bstrVal = SysAllocStringLen(wide.data(), uint32_t(wide.size()));
            }
        }
        // The engine's callbacks are shared: their answers are the caller's.
        std::free(answer);
        return S_OK;
    }

    // Adds to the end of the list; the name is kept as UTF-16 to be compared directly with what
    // the script engine asks for.
    void define(const char *name, KvScriptEnvironment::Callback callback) {
        m_functions.push_back({KvStandinWideFromUtf8(name), callback});
    }

private:
    struct Function {
        std::u16string name;
        KvScriptEnvironment::Callback callback;
    };
    ~HostObject() = default;
    std::vector<Function> m_functions;
};

// The site, with its window interface as a second base of the same object.
class ScriptSite final : public IActiveScriptSite, public IActiveScriptSiteWindow {
public:
    // The site holds its own reference to the host, given back when the site's last reference
    // goes.
    explicit ScriptSite(HostObject *host) : m_host(host) { m_host->AddRef(); }

    // Each interface needs its own cast, since the two bases lie at different addresses in the
    // object. IUnknown is answered through the IActiveScriptSite base every time, as COM
    // identifies an object by that pointer.
    HRESULT QueryInterface(const GUID &id, LPVOID *r_object) override {
        if (r_object == nullptr)
            return E_POINTER;
        *r_object = nullptr;
        if (id == IID_IUnknown || id == IID_IActiveScriptSite)
            *r_object = static_cast<IActiveScriptSite *>(this);
        else if (id == IID_IActiveScriptSiteWindow)
            *r_object = static_cast<IActiveScriptSiteWindow *>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    DWORD AddRef() override { return DWORD(++m_references); }
    DWORD Release() override {
        // Kept in a local, because the member is gone after the object deletes itself.
        int32_t left = --m_references;
        if (left == 0) {
            m_host->Release();
            delete this;
        }
        return DWORD(left);
    }
    // E_NOTIMPL makes the script engine fall back to the system's locale.
    HRESULT GetLCID(LCID *r_locale) override { return r_locale == nullptr ? HRESULT(E_POINTER) : HRESULT(E_NOTIMPL); }
    // Resolves the item that initialize registered. The host goes out with an added reference that
    // the script engine must release; for another name the requested outputs are set to null and
    // the item counts as not found.
    HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown **r_item, ITypeInfo **r_info) override {
        if ((mask & SCRIPTINFO_IUNKNOWN) != 0) {
            if (r_item == nullptr)
                return E_INVALIDARG;
            if (name != nullptr && SameWide(name, kHostItem)) {
                m_host->AddRef();
                *r_item = static_cast<IUnknown *>(m_host);
                return S_OK;
            }
            *r_item = nullptr;
        }
        if ((mask & SCRIPTINFO_ITYPEINFO) != 0) {
            if (r_info == nullptr)
                return E_INVALIDARG;
            *r_info = nullptr;
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetDocVersionString(BSTR *r_version) override { return r_version == nullptr ? HRESULT(E_POINTER) : HRESULT(E_NOTIMPL); }
    HRESULT OnScriptTerminate(const VARIANT *, const EXCEPINFO *) override { return S_OK; }
    HRESULT OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Script errors are not reported.
    HRESULT OnScriptError(IActiveScriptError *) override { return S_OK; }
    HRESULT OnEnterScript() override { return S_OK; }
    HRESULT OnLeaveScript() override { return S_OK; }

    // Gives the script engine a parent for its dialogs: the default stack's window, or the top
    // stack's if the default handle yields no object. With neither, the window is null and the
    // call still succeeds.
    HRESULT GetWindow(HWND *r_window) override {
        if (r_window == nullptr)
            return E_POINTER;
        *r_window = nullptr;
        for (KvObjectHandle *handle : {g_defaultStack, g_topStack}) {
            auto *stack = static_cast<KvStack *>(KvObjectHandleGet(handle));
            if (stack != nullptr) {
                *r_window = reinterpret_cast<HWND>(uintptr_t(stack->getWindow()));
                break;
            }
        }
        return S_OK;
    }
    HRESULT EnableModeless(BOOL) override { return S_OK; }

private:
    // Private, so that an outside delete cannot bypass the reference count.
    ~ScriptSite() = default;
    // The first reference belongs to the creator; initialize gives it up once the script engine
    // has had the chance to take its own.
    int32_t m_references = 1;
    HostObject *m_host;
};

// Ties one script engine to one host object. initialize must succeed before define, run or call
// are used, as these use the pointers it fills without testing them. The object is counted and
// deletes itself on the last release.
class WinScriptEnvironment final : public KvScriptEnvironment {
public:
    // False when the language has no class or its engine does not start.
    bool initialize(const std::u16string &language) {
        m_host = new HostObject();
        auto *site = new ScriptSite(m_host);
        CLSID language_class;
        // The chain stops at the first failure, and its order matters: the site must be set before
        // the host item is added, since the script engine asks the site for that item, and the
        // item is added before the state becomes started. Pointers obtained before a failure stay
        // in the members for the destructor to release.
        bool made = CLSIDFromProgID(language.c_str(), &language_class) == S_OK &&
                    CoCreateInstance(language_class, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript,
                                     reinterpret_cast<LPVOID *>(&m_engine)) == S_OK &&
                    m_engine->QueryInterface(IID_IActiveScriptParse64, reinterpret_cast<LPVOID *>(&m_parse)) == S_OK &&
                    m_engine->SetScriptSite(site) == S_OK && m_parse->InitNew() == S_OK &&
                    m_engine->AddNamedItem(kHostItem, SCRIPTITEM_ISVISIBLE | SCRIPTITEM_GLOBALMEMBERS) == S_OK &&
                    m_engine->SetScriptState(SCRIPTSTATE_STARTED) == S_OK;
        // If the chain stopped before SetScriptSite, this was the last reference and the site goes
        // now, giving back its hold on the host.
        site->Release();
        return made;
    }

    void retain() override { m_references++; }
    void release() override {
        if (--m_references == 0)
            delete this;
    }

    // Can also be used after the script engine has started, because the host searches its current
    // list at each lookup.
    bool define(const char *name, Callback callback) override {
        if (name == nullptr || callback == nullptr)
            return false;
        m_host->define(name, callback);
        return true;
    }

    // Executes the script text in the global scope, then reads the global variable named "result"
    // as the answer. A script that sets result to 6 * 7 gives "42"; if the variable is missing or
    // has no text form, the answer is the empty string.
    bool run(KvStringRef script, KvStringRef &r_result) override {
        KvUnichar *wide = nullptr;
        if (!KvStringConvertToWString(script, wide))
            return false;
        std::string text;
        EXCEPINFO exception = {};
        bool ran = m_parse->ParseScriptText(reinterpret_cast<LPCOLESTR>(wide), nullptr, nullptr, nullptr, 0, 0,
                                            SCRIPTTEXT_ISVISIBLE, nullptr, &exception) == S_OK;
        KvMemoryDeallocate(wide);
        IDispatch *globals = nullptr;
        if (ran && m_engine->GetScriptDispatch(nullptr, &globals) == S_OK) {
            // A writable array, because GetIDsOfNames takes non-const name pointers.
            OLECHAR result_name[] = u"result";
            LPOLESTR names[1] = {result_name};
            DISPID id = DISPID_UNKNOWN;
            VARIANT value;
            // Initialized before the lookup, so that VariantClear below is valid even if Invoke
            // was not reached.
            VariantInit(&value);
            DISPPARAMS none = {nullptr, nullptr, 0, 0};
            if (globals->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id) == S_OK &&
                globals->Invoke(id, IID_IUnknown, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr) == S_OK)
                VariantToUtf8(value, text);
            VariantClear(&value);
            globals->Release();
        }
        return KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                       kKvTextEncodingUTF8, false, r_result);
    }

    // Calls a global function of the script with text arguments. The answer is a malloc copy that
    // the caller frees; null means that the function was not found, failed, or returned something
    // without a text form.
    char *call(const char *name, const char *const *arguments, uint32_t count) override {
        IDispatch *globals = nullptr;
        if (name == nullptr || m_engine->GetScriptDispatch(nullptr, &globals) != S_OK)
            return nullptr;
        std::u16string wide_name = KvStandinWideFromUtf8(name);
        LPOLESTR names[1] = {&wide_name[0]};
        DISPID id = DISPID_UNKNOWN;
        std::vector<VARIANT> values(count);
        for (uint32_t i = 0; i < count; i++) {
            // COM wants the last argument first: with count 3, arguments[0] goes into values[2].
            VARIANT &value = values[count - 1 - i];
            VariantInit(&value);
            std::u16string wide = KvStandinWideFromUtf8(arguments[i]);
            value.vt = VT_BSTR;
            // SysAllocStringLen copies the text, as wide ends with this turn of the loop. The
            // copies live until VariantClear after the call.
            value.bstrVal = SysAllocStringLen(wide.data(), uint32_t(wide.size()));
        }
        DISPPARAMS parameters = {values.data(), nullptr, count, 0};
        VARIANT result;
        VariantInit(&result);
        std::string text;
        // Evaluated in order: the id must be known before Invoke, and the result is converted only
        // after a successful call.
        bool answered = globals->GetIDsOfNames(IID_IUnknown, names, 1, 0, &id) == S_OK &&
                        globals->Invoke(id, IID_IUnknown, 0, DISPATCH_METHOD, &parameters, &result, nullptr,
                                        nullptr) == S_OK &&
                        VariantToUtf8(result, text);
        VariantClear(&result);
        // The caller of Invoke still owns the arguments, so their strings are freed here whether
        // or not the call succeeded.
        for (VARIANT &value : values)
            VariantClear(&value);
        globals->Release();
        return answered ? strdup(text.c_str()) : nullptr;
    }

    // Also runs after a failed initialize, hence the null tests. Close comes before the last
    // Release because it makes the script engine let go of the site and the host, which it would
    // otherwise keep referenced.
    ~WinScriptEnvironment() override {
        if (m_parse != nullptr)
            m_parse->Release();
        if (m_engine != nullptr) {
            m_engine->Close();
            m_engine->Release();
        }
        if (m_host != nullptr)
            m_host->Release();
    }

private:
    int32_t m_references = 1;
    IActiveScript *m_engine = nullptr;
    IActiveScriptParse64 *m_parse = nullptr;
    HostObject *m_host = nullptr;
};

} // namespace

// Takes the language's ProgID, such as "VBScript". The caller owns the one reference of the
// returned environment; null means that the language could not be converted, found or started.
KvScriptEnvironment *KvWinCreateScriptEnvironment(KvStringRef language) {
    KvUnichar *wide = nullptr;
    if (!KvStringConvertToWString(language, wide))
        return nullptr;
    // Copied, so that the converted buffer can be freed before the early returns below.
    std::u16string name(reinterpret_cast<const char16_t *>(wide));
    KvMemoryDeallocate(wide);
    auto *environment = new (std::nothrow) WinScriptEnvironment();
    if (environment == nullptr)
        return nullptr;
    if (!environment->initialize(name)) {
        // Drops the only reference, so the destructor cleans up whatever initialize had obtained.
        environment->release();
        return nullptr;
    }
    return environment;
}

KvScriptEnvironment *KvWinScreen::createScriptEnvironment(KvStringRef language) {
    return KvWinCreateScriptEnvironment(language);
}

// Each call gets a fresh environment, so variables and functions of one script are not seen by the
// next.
void KvWinSystem::doAlternateLanguage(KvStringRef script, KvStringRef language) {
    KvScriptEnvironment *environment = KvWinCreateScriptEnvironment(language);
    if (environment == nullptr) {
        KvEngineResultSetCString("alternate language not found");
        return;
    }
    KvAutoString result;
    bool ran = environment->run(script, result.OutRef());
    // The result is a separate string and outlives the environment.
    environment->release();
    if (!ran)
        KvEngineResultSetCString("execution error");
    else
        KvEngineResultSet(result);
}

// Lists the ProgIDs of the registered script engines, one per line. False means that the list
// could not be made or extended; if the category manager is not available, the answer is an empty
// list and true.
bool KvWinSystem::listAlternateLanguages(KvListRef &r_list) {
    if (!KvListCreateMutable('\n', r_list))
        return false;
    ICatInformation *categories = nullptr;
    if (CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER, IID_ICatInformation,
                         reinterpret_cast<LPVOID *>(&categories)) != S_OK)
        return true;
    IEnumCLSID *classes = nullptr;
    bool appended = true;
    // One category must be implemented; the count of -1 turns off filtering by required
    // categories.
    if (categories->EnumClassesOfCategories(1, &CATID_ActiveScriptParse, uint32_t(-1), nullptr, &classes) == S_OK) {
        CLSID language;
        uint32_t fetched = 0;
        while (appended && classes->Next(1, &language, &fetched) == S_OK && fetched == 1) {
            LPOLESTR name = nullptr;
            // A class without a ProgID has no name by which a script could choose it, so it is
            // passed over.
            if (ProgIDFromCLSID(language, &name) != S_OK)
                continue;
            std::string text = KvStandinUtf8FromWide(name);
            // ProgIDFromCLSID allocates the name with the COM task allocator, which must also free
            // it.
            CoTaskMemFree(name);
            KvAutoString entry;
            // A failed conversion or append clears the flag, which ends the loop and becomes the
            // answer.
            appended = KvStringCreateWithBytes(reinterpret_cast<const uint8_t *>(text.data()), uint32_t(text.size()),
                                               kKvTextEncodingUTF8, false, entry.OutRef()) &&
                       KvListAppend(r_list, entry);
        }
        classes->Release();
    }
    categories->Release();
    return appended;
}
