// The interface of the CEF stand-in, ours alone: the plain structures its
// entry points take, the objects (C++ interfaces, counted) its browsers and
// their clients hand each other, and the entry points. The stand-in and the
// browser that uses it are built from this one header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "browser/cef-standin/cef_entry_points.h"

// --- plain structures ------------------------------------------------------
// UTF-16; dtor frees str (null when the string does not own it).
struct cef_string_t {
    char16_t *str;
    // Counts char16_t units, not bytes or characters: a character outside the basic plane takes
    // two.
    size_t length;
    // Travels with the string so that the side that allocated the text also frees it, whichever
    // side drops the string.
    void (*dtor)(char16_t *str);
};
// The UTF-8 counterpart, with the length in bytes. CefString::ToUTF8() receives its result in one
// of these.
struct cef_string_utf8_t {
    char *str;
    size_t length;
    void (*dtor)(char *str);
};

struct cef_main_args_t {
    void *instance;
};

// The flags are ints and the texts cef_string_t, which keeps the structure plain enough to cross a
// C entry point. Its layout is shared by both sides, so a field added or moved here means
// rebuilding both.
struct cef_settings_t {
    size_t size;
    int no_sandbox;
    cef_string_t browser_subprocess_path;
    int multi_threaded_message_loop;
    int windowless_rendering_enabled;
    int command_line_args_disabled;
    cef_string_t cache_path;
    int log_severity;
    cef_string_t resources_dir_path;
    cef_string_t locales_dir_path;
};

// CreateBrowser() takes it as const, while OnBeforePopup() gets it by plain reference, so that a
// client can change a popup's window before it is made.
struct cef_window_info_t {
    uint32_t ex_style;
    cef_string_t window_name;
    uint32_t style;
    int x, y, width, height;
    // Window handles are void pointers here, which keeps the platform's window headers out of this
    // one.
    void *parent_window;
    int windowless_rendering_enabled;
    void *window;
};

struct cef_browser_settings_t {
    size_t size;
};

// Each of the nine parts is a string with its own dtor, so a filled structure is freed part by
// part.
struct cef_urlparts_t {
    cef_string_t spec, scheme, username, password, host, port, origin, path, query;
};

enum cef_process_id_t { PID_BROWSER = 0, PID_RENDERER = 1 };
// The values follow from the order, from VTYPE_INVALID at 0 to VTYPE_LIST at 8, so inserting one
// in the middle renumbers those after it. The list and dictionary below have no getter for
// VTYPE_BINARY.
enum cef_value_type_t { VTYPE_INVALID, VTYPE_NULL, VTYPE_BOOL, VTYPE_INT, VTYPE_DOUBLE, VTYPE_STRING, VTYPE_BINARY,
                        VTYPE_DICTIONARY, VTYPE_LIST };
// Numbered by order as well: a separator is 4 and a submenu 5.
enum cef_menu_item_type_t { MENUITEMTYPE_NONE, MENUITEMTYPE_COMMAND, MENUITEMTYPE_CHECK, MENUITEMTYPE_RADIO,
                            MENUITEMTYPE_SEPARATOR, MENUITEMTYPE_SUBMENU };
enum cef_return_value_t { RV_CANCEL = 0, RV_CONTINUE = 1 };

// Declared ahead of the entry point list, whose signatures can then name these classes before they
// are defined.
class CefApp;
class CefClient;
class CefListValue;
class CefProcessMessage;

// --- entry points ----------------------------------------------------------
#define KV_CEF_ENTRY(name, result, parameters, arguments) extern "C" result name parameters;
// Rows of this kind become functions without parameters that return int.
#define KV_CEF_STUB(name) extern "C" int name(void);
// Expands the shared list into one C prototype per row. The arguments column is dropped here, and
// both macros are undefined afterwards so that the list can be expanded again with other
// definitions.
KV_CEF_ENTRY_POINTS
#undef KV_CEF_ENTRY
#undef KV_CEF_STUB

// --- objects -------------------------------------------------------------
// Counted objects; Release answers true when it freed the object.
class CefBaseRefCounted {
public:
    // Const, so that a reference can also be held on a const object.
    virtual void AddRef() const = 0;
    virtual bool Release() const = 0;

protected:
    // Protected, so that holders can't delete an object through this base: it goes when its own
    // Release() finds no references left.
    virtual ~CefBaseRefCounted() = default;
};

// A counted reference.
template <class T> class CefRefPtr {
public:
    CefRefPtr() = default;
    // Adds a reference of its own and leaves the caller's alone. Not explicit on purpose of use:
    // getters can return nullptr or a raw pointer where a CefRefPtr is expected.
    CefRefPtr(T *object) : m_object(object) {
        if (m_object != nullptr)
            m_object->AddRef();
    }
    // Still needed beside the template below, since a template never counts as the copy
    // constructor; the compiler's own would copy the pointer without AddRef().
    CefRefPtr(const CefRefPtr &other) : CefRefPtr(other.m_object) {}
    // Lets a reference to a derived class pass as one to its base; it compiles only where U's
    // pointer converts to T's.
    template <class U> CefRefPtr(const CefRefPtr<U> &other) : CefRefPtr(other.get()) {}
    ~CefRefPtr() {
        if (m_object != nullptr)
            m_object->Release();
    }
    CefRefPtr &operator=(const CefRefPtr &other) {
        // The new object is counted before the old one is let go, which happens when kept leaves
        // scope holding the old pointer. Assigning a reference to itself therefore never drops the
        // count to zero midway.
        CefRefPtr kept(other);
        std::swap(m_object, kept.m_object);
        return *this;
    }
    // Takes a reference the caller already holds.
    static CefRefPtr Adopt(T *object) {
        // Starts empty and sets the pointer directly, so AddRef() is not called. An object with a
        // count of 1 stays at 1 here, where the constructor from a pointer would make it 2 and the
        // caller would still owe a Release().
        CefRefPtr reference;
        reference.m_object = object;
        return reference;
    }
    // The pointer is borrowed: it adds no reference and is good only while some reference keeps
    // the object.
    T *get() const { return m_object; }
    // There is no null check, so test an optional handler or result with operator bool first.
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

// A UTF-16 string kept as a cef_string_t through the entry points.
class CefString {
public:
    CefString() = default;
    // The last argument asks for a copy, so the string doesn't depend on the caller's buffer
    // afterwards.
    CefString(const char16_t *text, size_t length) { cef_string_utf16_set(text, length, &m_string, 1); }
    explicit CefString(const std::u16string &text) : CefString(text.data(), text.size()) {}
    // A null pointer gives an empty string, so optional C parameters can be wrapped without a
    // test.
    explicit CefString(const cef_string_t *string) {
        if (string != nullptr)
            cef_string_utf16_set(string->str, string->length, &m_string, 1);
    }
    CefString(const CefString &other) : CefString(other.m_string.str, other.m_string.length) {}
    CefString &operator=(const CefString &other) {
        // Without the check above, the same buffer would be both source and target of the call.
        if (this != &other)
            cef_string_utf16_set(other.m_string.str, other.m_string.length, &m_string, 1);
        return *this;
    }
    // An empty string owns nothing: no entry point is needed to drop it.
    ~CefString() { clear(); }

    // False for text that is not UTF-8.
    bool FromUTF8(const char *text) {
        // Measures up to the first NUL, so text after an embedded one is not taken. Null answers
        // false and leaves the string as it was.
        return text != nullptr && cef_string_utf8_to_utf16(text, std::char_traits<char>::length(text), &m_string) != 0;
    }
    std::string ToUTF8() const {
        cef_string_utf8_t out = {};
        std::string text;
        // The text is copied out before the entry point's own buffer is cleared below. A failed
        // conversion gives an empty string, which the caller can't tell from empty text.
        if (cef_string_utf16_to_utf8(m_string.str, m_string.length, &out) != 0 && out.str != nullptr)
            text.assign(out.str, out.length);
        cef_string_utf8_clear(&out);
        return text;
    }
    // An empty string may have a null str, so its length is tested before the pointer is used.
    std::u16string ToUTF16() const { return m_string.length ? std::u16string(m_string.str, m_string.length) : u""; }
    bool empty() const { return m_string.length == 0; }
    void clear() {
        if (m_string.str != nullptr)
            cef_string_utf16_clear(&m_string);
        // Resets length and dtor along with the pointer, so a second clear() finds null and makes
        // no call.
        m_string = {};
    }
    const cef_string_t *GetStruct() const { return &m_string; }
    // For entry points that fill a cef_string_t; what they store is then freed by this object's
    // clear().
    cef_string_t *GetWritableStruct() { return &m_string; }
    // Negative, zero or positive, as the two operators below expect. The ordering is what lets a
    // CefString be a map key, as in CefHeaderMap.
    int compare(const CefString &other) const { return cef_string_utf16_cmp(&m_string, &other.m_string); }
    bool operator<(const CefString &other) const { return compare(other) < 0; }
    bool operator==(const CefString &other) const { return compare(other) == 0; }

private:
    cef_string_t m_string = {};
};

class CefBrowser;
class CefFrame;
class CefDictionaryValue;

// Calls on these interfaces go through the vtable, so the order of the virtual methods is part of
// what the two sides share: change it and both must be rebuilt.
class CefCommandLine : public CefBaseRefCounted {
public:
    virtual void AppendSwitch(const CefString &name) = 0;
    virtual bool HasSwitch(const CefString &name) = 0;
};

// The interfaces a client implements inherit the counted base virtually, so that one class can be
// several handlers at once and still have a single AddRef() and Release().
class CefBrowserProcessHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeChildProcessLaunch(CefRefPtr<CefCommandLine>) {}
};

class CefApp : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeCommandLineProcessing(const CefString &, CefRefPtr<CefCommandLine>) {}
    // Null means the application has no such handler.
    virtual CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() { return nullptr; }
};

// Slots are addressed by index and typed one by one: ask GetType() first, then use the getter that
// matches.
class CefListValue : public CefBaseRefCounted {
public:
    virtual size_t GetSize() = 0;
    virtual bool SetSize(size_t size) = 0;
    virtual cef_value_type_t GetType(size_t index) = 0;
    virtual bool GetBool(size_t index) = 0;
    virtual int GetInt(size_t index) = 0;
    virtual double GetDouble(size_t index) = 0;
    virtual CefString GetString(size_t index) = 0;
    virtual CefRefPtr<CefListValue> GetList(size_t index) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) = 0;
    virtual bool SetBool(size_t index, bool value) = 0;
    virtual bool SetInt(size_t index, int value) = 0;
    virtual bool SetDouble(size_t index, double value) = 0;
    virtual bool SetString(size_t index, const CefString &value) = 0;
    virtual bool SetList(size_t index, CefRefPtr<CefListValue> value) = 0;
    virtual bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) = 0;
    virtual bool SetNull(size_t index) = 0;
    virtual CefRefPtr<CefListValue> Copy() = 0;
    // Static, so it is not reached through an object's vtable: the module that calls it must link
    // a definition of its own.
    static CefRefPtr<CefListValue> Create();
};

// Read-only through this interface, with neither setters nor a Create(). To walk one, take the
// keys from GetKeys() and ask GetType() for each before reading it.
class CefDictionaryValue : public CefBaseRefCounted {
public:
    virtual bool GetKeys(std::vector<CefString> &r_keys) = 0;
    virtual cef_value_type_t GetType(const CefString &key) = 0;
    virtual bool GetBool(const CefString &key) = 0;
    virtual int GetInt(const CefString &key) = 0;
    virtual double GetDouble(const CefString &key) = 0;
    virtual CefString GetString(const CefString &key) = 0;
    virtual CefRefPtr<CefListValue> GetList(const CefString &key) = 0;
    virtual CefRefPtr<CefDictionaryValue> GetDictionary(const CefString &key) = 0;
};

// Create() takes only the name; the arguments are put into the list that GetArgumentList()
// returns, before the message is sent.
class CefProcessMessage : public CefBaseRefCounted {
public:
    virtual CefString GetName() = 0;
    virtual CefRefPtr<CefListValue> GetArgumentList() = 0;
    static CefRefPtr<CefProcessMessage> Create(const CefString &name);
};

// Receives the text of CefFrame::GetSource(), which returns nothing itself. Being counted, the
// visitor can outlive the call that passed it.
class CefStringVisitor : public virtual CefBaseRefCounted {
public:
    virtual void Visit(const CefString &text) = 0;
};

class CefSSLStatus : public CefBaseRefCounted {
public:
    virtual bool IsSecureConnection() = 0;
};

// The middle step from a browser host to IsSecureConnection(). Each step returns a reference that
// can be empty, so test each before going on.
class CefNavigationEntry : public CefBaseRefCounted {
public:
    virtual CefRefPtr<CefSSLStatus> GetSSLStatus() = 0;
};

class CefBrowserHost : public CefBaseRefCounted {
public:
    virtual void CloseBrowser(bool force) = 0;
    virtual void *GetWindowHandle() = 0;
    virtual CefRefPtr<CefNavigationEntry> GetVisibleNavigationEntry() = 0;
    // Answers only success or failure; the browser itself reaches the client through
    // CefLifeSpanHandler::OnAfterCreated().
    static bool CreateBrowser(const cef_window_info_t &window_info, CefRefPtr<CefClient> client, const CefString &url,
                              const cef_browser_settings_t &settings);
};

class CefFrame : public CefBaseRefCounted {
public:
    virtual bool IsMain() = 0;
    virtual int64_t GetIdentifier() = 0;
    virtual CefString GetURL() = 0;
    virtual void LoadURL(const CefString &url) = 0;
    virtual void LoadString(const CefString &text, const CefString &url) = 0;
    virtual void GetSource(CefRefPtr<CefStringVisitor> visitor) = 0;
};

class CefBrowser : public CefBaseRefCounted {
public:
    virtual CefRefPtr<CefBrowserHost> GetHost() = 0;
    virtual CefRefPtr<CefFrame> GetMainFrame() = 0;
    virtual int GetIdentifier() = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Reload() = 0;
    virtual void StopLoad() = 0;
    // The target names the process that is to get the message; the receiving client sees it in
    // OnProcessMessageReceived().
    virtual bool SendProcessMessage(cef_process_id_t target, CefRefPtr<CefProcessMessage> message) = 0;
};

// A multimap, because a header name may occur more than once: two values under one name stay two
// entries.
typedef std::multimap<CefString, CefString> CefHeaderMap;

class CefRequest : public CefBaseRefCounted {
public:
    virtual CefString GetURL() = 0;
    // Fills the caller's own map, so editing that map changes nothing in the request until
    // SetHeaderMap() is called with it.
    virtual void GetHeaderMap(CefHeaderMap &r_headers) = 0;
    virtual void SetHeaderMap(const CefHeaderMap &headers) = 0;
};

class CefRequestCallback : public CefBaseRefCounted {
public:
    virtual void Continue(bool allow) = 0;
};

// Counted, so a client can keep it while it asks the user, then answer with either Continue() or
// Cancel().
class CefAuthCallback : public CefBaseRefCounted {
public:
    virtual void Continue(const CefString &user_name, const CefString &password) = 0;
    virtual void Cancel() = 0;
};

// Items are addressed by position, so remove them from the end: after RemoveAt(0) the former item
// 1 is item 0, and a loop counting up would skip it.
class CefMenuModel : public CefBaseRefCounted {
public:
    virtual size_t GetCount() = 0;
    virtual cef_menu_item_type_t GetTypeAt(size_t index) = 0;
    virtual int GetCommandIdAt(size_t index) = 0;
    virtual CefRefPtr<CefMenuModel> GetSubMenuAt(size_t index) = 0;
    virtual bool RemoveAt(size_t index) = 0;
    virtual bool Clear() = 0;
};

// Neither this nor the drag data has methods of its own; clients can only hold them and pass them
// on.
class CefContextMenuParams : public CefBaseRefCounted {};
class CefDragData : public CefBaseRefCounted {};

// Follows one browser from OnAfterCreated() through DoClose() to OnBeforeClose(). The defaults let
// popups open and closing go ahead.
class CefLifeSpanHandler : public virtual CefBaseRefCounted {
public:
    // True cancels the popup; the window information may be changed.
    virtual bool OnBeforePopup(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, const CefString &, cef_window_info_t &) {
        return false;
    }
    virtual void OnAfterCreated(CefRefPtr<CefBrowser>) {}
    virtual bool DoClose(CefRefPtr<CefBrowser>) { return false; }
    // The last call for a browser, and so the place to drop references kept since
    // OnAfterCreated().
    virtual void OnBeforeClose(CefRefPtr<CefBrowser>) {}
};

class CefLoadHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnLoadStart(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*transition*/) {}
    virtual void OnLoadEnd(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*http_status*/) {}
    virtual void OnLoadError(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, int /*code*/, const CefString & /*text*/,
                             const CefString & /*failed_url*/) {}
};

class CefRequestHandler : public virtual CefBaseRefCounted {
public:
    // True cancels the navigation.
    virtual bool OnBeforeBrowse(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>, bool /*gesture*/,
                                bool /*redirect*/) {
        return false;
    }
    virtual cef_return_value_t OnBeforeResourceLoad(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefRequest>,
                                                    CefRefPtr<CefRequestCallback>) {
        // By default a request goes ahead. The enum offers only cancel and continue, so the return
        // value has no way to say that the decision comes later.
        return RV_CONTINUE;
    }
    // True when the callback will be (or was) answered; false cancels.
    virtual bool GetAuthCredentials(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, bool /*proxy*/, const CefString & /*host*/,
                                    int /*port*/, const CefString & /*realm*/, const CefString & /*scheme*/,
                                    CefRefPtr<CefAuthCallback>) {
        return false;
    }
};

class CefContextMenuHandler : public virtual CefBaseRefCounted {
public:
    virtual void OnBeforeContextMenu(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefContextMenuParams>,
                                     CefRefPtr<CefMenuModel>) {}
};

class CefDragHandler : public virtual CefBaseRefCounted {
public:
    // True cancels the drag.
    virtual bool OnDragEnter(CefRefPtr<CefBrowser>, CefRefPtr<CefDragData>, uint32_t /*mask*/) { return false; }
};

// The root object a browser is given: each getter hands out one group of callbacks, and null
// leaves that group at its defaults. A class that implements several handlers can return this from
// each getter, as CefRefPtr converts it.
class CefClient : public virtual CefBaseRefCounted {
public:
    virtual CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() { return nullptr; }
    virtual CefRefPtr<CefLoadHandler> GetLoadHandler() { return nullptr; }
    virtual CefRefPtr<CefRequestHandler> GetRequestHandler() { return nullptr; }
    virtual CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() { return nullptr; }
    virtual CefRefPtr<CefDragHandler> GetDragHandler() { return nullptr; }
    // True when the client took the message.
    virtual bool OnProcessMessageReceived(CefRefPtr<CefBrowser>, cef_process_id_t, CefRefPtr<CefProcessMessage>) {
        return false;
    }
};

// The player's calls the stand-in makes, from the player's exported
// KvCefStandinHost: the browser windows it makes and the paths it reads.
struct KvCefStandinHostCalls {
    // A child window of the parent, of the given style and place.
    void *(*createBrowserWindow)(void *parent, uint32_t style, int x, int y, int width, int height);
    // Takes a window that createBrowserWindow returned.
    void (*destroyWindow)(void *window);
    // A Windows path as a Linux one; false when it names none.
    bool (*posixPath)(const char16_t *windows_path, std::string *r_posix);
    // The opposite direction of posixPath. Both fill a standard string owned by the caller, so the
    // two sides must be built with the same C++ library.
    bool (*windowsPath)(const char *posix_path, std::u16string *r_windows);
};
typedef const KvCefStandinHostCalls *(*KvCefStandinHostFunction)(void);
