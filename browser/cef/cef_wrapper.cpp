/*
 * Turns C++ calls into calls of CEF's C functions, passing raw pointers down and turning integer
 * results into bool. It also takes ownership of what CEF hands back: strings are copied out and
 * cleared, and new objects are adopted into reference pointers.
 */
#include "browser/cef/cef_wrapper.h"

int CefExecuteProcess(const cef_main_args_t &args, CefRefPtr<CefApp> application, void *sandbox_info) {
    return cef_execute_process(&args, application.get(), sandbox_info);
}

bool CefInitialize(const cef_main_args_t &args, const cef_settings_t &settings, CefRefPtr<CefApp> application,
                   void *sandbox_info) {
    return cef_initialize(&args, &settings, application.get(), sandbox_info) != 0;
}

void CefShutdown() {
    cef_shutdown();
}

bool CefParseURL(const CefString &url, CefURLParts &r_parts) {
    cef_urlparts_t parts = {};
    bool parsed = cef_parse_url(url.GetStruct(), &parts) != 0;
    // The two arrays pair up by index, so a part must sit at the same place in both.
    cef_string_t *fields[] = {&parts.spec, &parts.scheme, &parts.username, &parts.password, &parts.host,
                              &parts.port, &parts.origin, &parts.path,     &parts.query};
    CefString *out[] = {&r_parts.spec, &r_parts.scheme, &r_parts.username, &r_parts.password, &r_parts.host,
                        &r_parts.port, &r_parts.origin, &r_parts.path,     &r_parts.query};
    for (size_t i = 0; i < sizeof fields / sizeof fields[0]; i++) {
        if (parsed)
            *out[i] = CefString(fields[i]);
        // CEF's strings are cleared whether or not parsing worked; after a failure r_parts keeps
        // its old contents.
        cef_string_utf16_clear(fields[i]);
    }
    return parsed;
}

bool CefScopedTempDir::CreateUniqueTempDir() {
    // One object holds one folder at a time; Delete or Take must empty the path before another can
    // be made.
    if (!m_path.empty())
        return false;
    CefString prefix;
    return prefix.FromUTF8("kvcef") && cef_create_new_temp_directory(prefix.GetStruct(), m_path.GetWritableStruct()) != 0;
}

bool CefScopedTempDir::IsValid() const {
    return !m_path.empty() && cef_directory_exists(m_path.GetStruct()) != 0;
}

bool CefScopedTempDir::Delete() {
    if (m_path.empty())
        return false;
    bool deleted = cef_delete_file(m_path.GetStruct(), 1) != 0;
    // The path is forgotten only once the folder is gone, so a failed Delete can be tried again.
    if (deleted)
        m_path.clear();
    return deleted;
}

CefRefPtr<CefListValue> CefListValue::Create() {
    // The created object already carries a reference for the caller. Adopt takes it over; adding
    // another would leak the object.
    return CefRefPtr<CefListValue>::Adopt(cef_list_value_create());
}

CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString &name) {
    return CefRefPtr<CefProcessMessage>::Adopt(cef_process_message_create(name.GetStruct()));
}

bool CefBrowserHost::CreateBrowser(const cef_window_info_t &window_info, CefRefPtr<CefClient> client,
                                   const CefString &url, const cef_browser_settings_t &settings) {
    // True means only that creation was requested; the browser itself arrives later through the
    // client's callbacks.
    return cef_browser_host_create_browser(&window_info, client.get(), url.GetStruct(), &settings, nullptr) != 0;
}
