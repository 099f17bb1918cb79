// Active Scripting as halvex-win's script environments use it: BSTRs and
// VARIANTs, IDispatch, the script engine's and its site's interfaces, the
// component category manager, and the one language class: "JScript" (also
// "JavaScript", matched without regard to case), over the shared script
// host (platform/shared/script_host.h).
//
// A named item with SCRIPTITEM_GLOBALMEMBERS lends its functions to the
// script: when a text is parsed, every identifier in it that the item's
// GetIDsOfNames knows becomes a global function calling the item's Invoke.
#pragma once

#include <cstdint>

#include "platform/windows/standin/win_com.h"
#include "platform/windows/standin/win_shell.h"
#include "platform/windows/standin/win_user.h"

typedef WCHAR OLECHAR;
typedef OLECHAR *LPOLESTR;
typedef const OLECHAR *LPCOLESTR;
// Counted UTF-16 text; the count (bytes) sits before the characters.
typedef OLECHAR *BSTR;
typedef GUID CLSID;
typedef GUID CATID;
typedef LONG DISPID;
typedef DWORD LCID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;

enum : HRESULT {
    E_NOTIMPL = HRESULT(0x80004001u),
    DISP_E_MEMBERNOTFOUND = HRESULT(0x80020003u),
    DISP_E_TYPEMISMATCH = HRESULT(0x80020005u),
    DISP_E_UNKNOWNNAME = HRESULT(0x80020006u),
    DISP_E_NONAMEDARGS = HRESULT(0x80020007u),
    DISP_E_EXCEPTION = HRESULT(0x80020009u),
    TYPE_E_ELEMENTNOTFOUND = HRESULT(0x8002802Bu),
    CO_E_CLASSSTRING = HRESULT(0x800401F3u),
    S_FALSE = HRESULT(1),
};

BSTR SysAllocString(const OLECHAR *text);
BSTR SysAllocStringLen(const OLECHAR *text, uint32_t length);
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);

enum : VARTYPE { VT_EMPTY = 0, VT_NULL = 1, VT_I4 = 3, VT_R8 = 5, VT_BSTR = 8, VT_BOOL = 11 };
enum : uint16_t { VARIANT_ALPHABOOL = 2 };
struct VARIANT {
    VARTYPE vt;
    uint16_t reserved[3];
    union {
        LONG lVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
    };
};
void VariantInit(VARIANT *value);
HRESULT VariantClear(VARIANT *value);
// Only to VT_BSTR; booleans as "True" and "False" with VARIANT_ALPHABOOL.
HRESULT VariantChangeType(VARIANT *destination, const VARIANT *source, uint16_t flags, VARTYPE type);

struct DISPPARAMS {
    VARIANT *rgvarg;
    DISPID *rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
};
struct EXCEPINFO {
    uint16_t wCode;
    uint16_t wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void *pvReserved;
    void *pfnDeferredFillIn;
    HRESULT scode;
};
enum : uint16_t { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2 };
constexpr DISPID DISPID_UNKNOWN = -1;

struct ITypeInfo;
inline constexpr GUID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(uint32_t *r_count) = 0;
    virtual HRESULT GetTypeInfo(uint32_t index, LCID locale, ITypeInfo **r_info) = 0;
    virtual HRESULT GetIDsOfNames(const GUID &reserved, LPOLESTR *names, uint32_t count, LCID locale,
                                  DISPID *r_ids) = 0;
    virtual HRESULT Invoke(DISPID id, const GUID &reserved, LCID locale, uint16_t flags, DISPPARAMS *parameters,
                           VARIANT *r_result, EXCEPINFO *r_exception, uint32_t *r_argumentError) = 0;

protected:
    ~IDispatch() = default;
};

enum SCRIPTSTATE { SCRIPTSTATE_UNINITIALIZED = 0, SCRIPTSTATE_STARTED = 1, SCRIPTSTATE_CLOSED = 4 };
enum : DWORD {
    SCRIPTITEM_ISVISIBLE = 2,
    SCRIPTITEM_GLOBALMEMBERS = 8,
    SCRIPTINFO_IUNKNOWN = 1,
    SCRIPTINFO_ITYPEINFO = 2,
    SCRIPTTEXT_ISVISIBLE = 2,
};

struct IActiveScriptError;
inline constexpr GUID IID_IActiveScriptSite = {0xDB01A1E3, 0xA42B, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
struct IActiveScriptSite : IUnknown {
    virtual HRESULT GetLCID(LCID *r_locale) = 0;
    virtual HRESULT GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown **r_item, ITypeInfo **r_info) = 0;
    virtual HRESULT GetDocVersionString(BSTR *r_version) = 0;
    virtual HRESULT OnScriptTerminate(const VARIANT *result, const EXCEPINFO *exception) = 0;
    virtual HRESULT OnStateChange(SCRIPTSTATE state) = 0;
    virtual HRESULT OnScriptError(IActiveScriptError *error) = 0;
    virtual HRESULT OnEnterScript() = 0;
    virtual HRESULT OnLeaveScript() = 0;

protected:
    ~IActiveScriptSite() = default;
};
inline constexpr GUID IID_IActiveScriptSiteWindow = {0xD10F6761, 0x83E9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
struct IActiveScriptSiteWindow : IUnknown {
    virtual HRESULT GetWindow(HWND *r_window) = 0;
    virtual HRESULT EnableModeless(BOOL enable) = 0;

protected:
    ~IActiveScriptSiteWindow() = default;
};

inline constexpr GUID IID_IActiveScript = {0xBB1A2AE1, 0xA4F9, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
struct IActiveScript : IUnknown {
    virtual HRESULT SetScriptSite(IActiveScriptSite *site) = 0;
    virtual HRESULT SetScriptState(SCRIPTSTATE state) = 0;
    virtual HRESULT Close() = 0;
    virtual HRESULT AddNamedItem(LPCOLESTR name, DWORD flags) = 0;
    virtual HRESULT GetScriptDispatch(LPCOLESTR item, IDispatch **r_dispatch) = 0;

protected:
    ~IActiveScript() = default;
};
inline constexpr GUID IID_IActiveScriptParse64 = {0xC7EF7658, 0xE1EE, 0x480E, {0x97, 0xEA, 0xD5, 0x2C, 0xB4, 0xD7, 0x6D, 0x17}};
struct IActiveScriptParse64 : IUnknown {
    virtual HRESULT InitNew() = 0;
    // Parses and runs the text at once (the engine is started).
    virtual HRESULT ParseScriptText(LPCOLESTR code, LPCOLESTR item, IUnknown *context, LPCOLESTR delimiter,
                                    uint64_t cookie, uint32_t line, DWORD flags, VARIANT *r_result,
                                    EXCEPINFO *r_exception) = 0;

protected:
    ~IActiveScriptParse64() = default;
};

// The category of the languages, and the manager that lists its classes.
inline constexpr GUID CATID_ActiveScriptParse = {0xF0B7A1A2, 0x9847, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr GUID CLSID_StdComponentCategoriesMgr = {0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr GUID IID_ICatInformation = {0x0002E013, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The stand-in's JScript class.
inline constexpr GUID CLSID_JScript = {0xF414C260, 0x6AC0, 0x11CF, {0xB6, 0xD1, 0x00, 0xAA, 0x00, 0xBB, 0xBB, 0x58}};
struct IEnumCLSID : IUnknown {
    virtual HRESULT Next(uint32_t count, CLSID *r_classes, uint32_t *r_fetched) = 0;

protected:
    ~IEnumCLSID() = default;
};
struct ICatInformation : IUnknown {
    virtual HRESULT EnumClassesOfCategories(uint32_t implementedCount, const CATID *implemented,
                                            uint32_t requiredCount, const CATID *required,
                                            IEnumCLSID **r_classes) = 0;

protected:
    ~ICatInformation() = default;
};

HRESULT CLSIDFromProgID(LPCOLESTR name, CLSID *r_class);
// The name in memory of CoTaskMemAlloc.
HRESULT ProgIDFromCLSID(const CLSID &classId, LPOLESTR *r_name);

// CoCreateInstance's makers of these classes.
HRESULT KvStandinCreateScriptEngine(const GUID &interfaceId, LPVOID *r_object);
HRESULT KvStandinCreateCategoryManager(const GUID &interfaceId, LPVOID *r_object);
