// The 197 entry points of the CEF stand-in, in ascending byte order (the
// binding walks them in this order). KV_CEF_ENTRY(name, result, parameters,
// arguments) for those the browser calls; KV_CEF_STUB(name) for the rest,
// which take nothing and fail (0).
// clang-format off
#pragma once
// Expands to one macro call per function of the CEF interface, so a single list can drive any
// table or set of definitions built from it. The user defines KV_CEF_ENTRY and KV_CEF_STUB first,
// then expands this name. Parameters and arguments keep their own parentheses, so their commas do
// not split them and the arguments can follow a function name directly as a call. A new or moved
// name must keep the byte order: "utf16" comes before "utf8", as '1' is below '8'. Each line but
// the last ends in a backslash, so a // comment inside would swallow the entries after it.
#define KV_CEF_ENTRY_POINTS \
    KV_CEF_STUB(cef_add_cross_origin_whitelist_entry) \
    KV_CEF_STUB(cef_api_hash) \
    KV_CEF_STUB(cef_base64decode) \
    KV_CEF_STUB(cef_base64encode) \
    KV_CEF_STUB(cef_begin_tracing) \
    KV_CEF_STUB(cef_binary_value_create) \
    KV_CEF_ENTRY(cef_browser_host_create_browser, int, (const cef_window_info_t *window_info, CefClient *client, const cef_string_t *url, const cef_browser_settings_t *settings, void *request_context), (window_info, client, url, settings, request_context)) \
    KV_CEF_STUB(cef_browser_host_create_browser_sync) \
    KV_CEF_STUB(cef_browser_view_create) \
    KV_CEF_STUB(cef_browser_view_get_for_browser) \
    KV_CEF_STUB(cef_clear_cross_origin_whitelist) \
    KV_CEF_STUB(cef_clear_scheme_handler_factories) \
    KV_CEF_STUB(cef_command_line_create) \
    KV_CEF_STUB(cef_command_line_get_global) \
    KV_CEF_STUB(cef_cookie_manager_create_manager) \
    KV_CEF_STUB(cef_cookie_manager_get_blocking_manager) \
    KV_CEF_STUB(cef_cookie_manager_get_global_manager) \
    KV_CEF_STUB(cef_crash_reporting_enabled) \
    KV_CEF_STUB(cef_create_context_shared) \
    KV_CEF_STUB(cef_create_directory) \
    KV_CEF_ENTRY(cef_create_new_temp_directory, int, (const cef_string_t *prefix, cef_string_t *r_path), (prefix, r_path)) \
    KV_CEF_STUB(cef_create_temp_directory_in_directory) \
    KV_CEF_STUB(cef_create_url) \
    KV_CEF_STUB(cef_currently_on) \
    KV_CEF_ENTRY(cef_delete_file, int, (const cef_string_t *path, int recursive), (path, recursive)) \
    KV_CEF_STUB(cef_dictionary_value_create) \
    KV_CEF_ENTRY(cef_directory_exists, int, (const cef_string_t *path), (path)) \
    KV_CEF_STUB(cef_display_get_alls) \
    KV_CEF_STUB(cef_display_get_count) \
    KV_CEF_STUB(cef_display_get_matching_bounds) \
    KV_CEF_STUB(cef_display_get_nearest_point) \
    KV_CEF_STUB(cef_display_get_primary) \
    KV_CEF_STUB(cef_do_message_loop_work) \
    KV_CEF_STUB(cef_drag_data_create) \
    KV_CEF_STUB(cef_enable_highdpi_support) \
    KV_CEF_STUB(cef_end_tracing) \
    KV_CEF_STUB(cef_execute_java_script_with_user_gesture_for_tests) \
    KV_CEF_ENTRY(cef_execute_process, int, (const cef_main_args_t *args, CefApp *application, void *sandbox_info), (args, application, sandbox_info)) \
    KV_CEF_STUB(cef_format_url_for_security_display) \
    KV_CEF_STUB(cef_get_current_platform_thread_handle) \
    KV_CEF_STUB(cef_get_current_platform_thread_id) \
    KV_CEF_STUB(cef_get_extensions_for_mime_type) \
    KV_CEF_STUB(cef_get_mime_type) \
    KV_CEF_STUB(cef_get_min_log_level) \
    KV_CEF_STUB(cef_get_path) \
    KV_CEF_STUB(cef_get_temp_directory) \
    KV_CEF_STUB(cef_get_vlog_level) \
    KV_CEF_STUB(cef_image_create) \
    KV_CEF_ENTRY(cef_initialize, int, (const cef_main_args_t *args, const cef_settings_t *settings, CefApp *application, void *sandbox_info), (args, settings, application, sandbox_info)) \
    KV_CEF_STUB(cef_is_cert_status_error) \
    KV_CEF_STUB(cef_is_cert_status_minor_error) \
    KV_CEF_STUB(cef_is_web_plugin_unstable) \
    KV_CEF_STUB(cef_label_button_create) \
    KV_CEF_STUB(cef_launch_process) \
    KV_CEF_ENTRY(cef_list_value_create, CefListValue *, (void), ()) \
    KV_CEF_STUB(cef_load_crlsets_file) \
    KV_CEF_STUB(cef_log) \
    KV_CEF_STUB(cef_menu_button_create) \
    KV_CEF_STUB(cef_menu_model_create) \
    KV_CEF_STUB(cef_now_from_system_trace_time) \
    KV_CEF_STUB(cef_panel_create) \
    KV_CEF_STUB(cef_parse_json) \
    KV_CEF_STUB(cef_parse_jsonand_return_error) \
    KV_CEF_ENTRY(cef_parse_url, int, (const cef_string_t *url, cef_urlparts_t *r_parts), (url, r_parts)) \
    KV_CEF_STUB(cef_post_data_create) \
    KV_CEF_STUB(cef_post_data_element_create) \
    KV_CEF_STUB(cef_post_delayed_task) \
    KV_CEF_STUB(cef_post_task) \
    KV_CEF_STUB(cef_print_settings_create) \
    KV_CEF_ENTRY(cef_process_message_create, CefProcessMessage *, (const cef_string_t *name), (name)) \
    KV_CEF_STUB(cef_quit_message_loop) \
    KV_CEF_STUB(cef_refresh_web_plugins) \
    KV_CEF_STUB(cef_register_extension) \
    KV_CEF_STUB(cef_register_scheme_handler_factory) \
    KV_CEF_STUB(cef_register_web_plugin_crash) \
    KV_CEF_STUB(cef_register_widevine_cdm) \
    KV_CEF_STUB(cef_remove_cross_origin_whitelist_entry) \
    KV_CEF_STUB(cef_request_context_create_context) \
    KV_CEF_STUB(cef_request_context_get_global_context) \
    KV_CEF_STUB(cef_request_create) \
    KV_CEF_STUB(cef_resource_bundle_get_global) \
    KV_CEF_STUB(cef_response_create) \
    KV_CEF_STUB(cef_run_message_loop) \
    KV_CEF_STUB(cef_scroll_view_create) \
    KV_CEF_STUB(cef_server_create) \
    KV_CEF_STUB(cef_set_crash_key_value) \
    KV_CEF_STUB(cef_set_osmodal_loop) \
    KV_CEF_ENTRY(cef_shutdown, void, (void), ()) \
    KV_CEF_STUB(cef_stream_reader_create_for_data) \
    KV_CEF_STUB(cef_stream_reader_create_for_file) \
    KV_CEF_STUB(cef_stream_reader_create_for_handler) \
    KV_CEF_STUB(cef_stream_writer_create_for_file) \
    KV_CEF_STUB(cef_stream_writer_create_for_handler) \
    KV_CEF_STUB(cef_string_ascii_to_utf16) \
    KV_CEF_STUB(cef_string_ascii_to_wide) \
    KV_CEF_STUB(cef_string_list_alloc) \
    KV_CEF_STUB(cef_string_list_append) \
    KV_CEF_STUB(cef_string_list_clear) \
    KV_CEF_STUB(cef_string_list_copy) \
    KV_CEF_STUB(cef_string_list_free) \
    KV_CEF_STUB(cef_string_list_size) \
    KV_CEF_STUB(cef_string_list_value) \
    KV_CEF_STUB(cef_string_map_alloc) \
    KV_CEF_STUB(cef_string_map_append) \
    KV_CEF_STUB(cef_string_map_clear) \
    KV_CEF_STUB(cef_string_map_find) \
    KV_CEF_STUB(cef_string_map_free) \
    KV_CEF_STUB(cef_string_map_key) \
    KV_CEF_STUB(cef_string_map_size) \
    KV_CEF_STUB(cef_string_map_value) \
    KV_CEF_STUB(cef_string_multimap_alloc) \
    KV_CEF_STUB(cef_string_multimap_append) \
    KV_CEF_STUB(cef_string_multimap_clear) \
    KV_CEF_STUB(cef_string_multimap_enumerate) \
    KV_CEF_STUB(cef_string_multimap_find_count) \
    KV_CEF_STUB(cef_string_multimap_free) \
    KV_CEF_STUB(cef_string_multimap_key) \
    KV_CEF_STUB(cef_string_multimap_size) \
    KV_CEF_STUB(cef_string_multimap_value) \
    KV_CEF_STUB(cef_string_userfree_utf16_alloc) \
    KV_CEF_ENTRY(cef_string_userfree_utf16_free, void, (cef_string_t *string), (string)) \
    KV_CEF_STUB(cef_string_userfree_utf8_alloc) \
    KV_CEF_STUB(cef_string_userfree_utf8_free) \
    KV_CEF_STUB(cef_string_userfree_wide_alloc) \
    KV_CEF_STUB(cef_string_userfree_wide_free) \
    KV_CEF_ENTRY(cef_string_utf16_clear, void, (cef_string_t *string), (string)) \
    KV_CEF_ENTRY(cef_string_utf16_cmp, int, (const cef_string_t *a, const cef_string_t *b), (a, b)) \
    KV_CEF_ENTRY(cef_string_utf16_set, int, (const char16_t *text, size_t length, cef_string_t *r_string, int copy), (text, length, r_string, copy)) \
    KV_CEF_STUB(cef_string_utf16_to_lower) \
    KV_CEF_STUB(cef_string_utf16_to_upper) \
    KV_CEF_ENTRY(cef_string_utf16_to_utf8, int, (const char16_t *text, size_t length, cef_string_utf8_t *r_string), (text, length, r_string)) \
    KV_CEF_STUB(cef_string_utf16_to_wide) \
    KV_CEF_ENTRY(cef_string_utf8_clear, void, (cef_string_utf8_t *string), (string)) \
    KV_CEF_STUB(cef_string_utf8_cmp) \
    KV_CEF_STUB(cef_string_utf8_set) \
    KV_CEF_ENTRY(cef_string_utf8_to_utf16, int, (const char *text, size_t length, cef_string_t *r_string), (text, length, r_string)) \
    KV_CEF_STUB(cef_string_utf8_to_wide) \
    KV_CEF_STUB(cef_string_wide_clear) \
    KV_CEF_STUB(cef_string_wide_cmp) \
    KV_CEF_STUB(cef_string_wide_set) \
    KV_CEF_STUB(cef_string_wide_to_utf16) \
    KV_CEF_STUB(cef_string_wide_to_utf8) \
    KV_CEF_STUB(cef_task_runner_get_for_current_thread) \
    KV_CEF_STUB(cef_task_runner_get_for_thread) \
    KV_CEF_STUB(cef_textfield_create) \
    KV_CEF_STUB(cef_thread_create) \
    KV_CEF_STUB(cef_time_delta) \
    KV_CEF_STUB(cef_time_from_doublet) \
    KV_CEF_STUB(cef_time_from_timet) \
    KV_CEF_STUB(cef_time_now) \
    KV_CEF_STUB(cef_time_to_doublet) \
    KV_CEF_STUB(cef_time_to_timet) \
    KV_CEF_STUB(cef_trace_counter) \
    KV_CEF_STUB(cef_trace_counter_id) \
    KV_CEF_STUB(cef_trace_event_async_begin) \
    KV_CEF_STUB(cef_trace_event_async_end) \
    KV_CEF_STUB(cef_trace_event_async_step_into) \
    KV_CEF_STUB(cef_trace_event_async_step_past) \
    KV_CEF_STUB(cef_trace_event_begin) \
    KV_CEF_STUB(cef_trace_event_end) \
    KV_CEF_STUB(cef_trace_event_instant) \
    KV_CEF_STUB(cef_translator_test_create) \
    KV_CEF_STUB(cef_translator_test_ref_ptr_library_child_child_create) \
    KV_CEF_STUB(cef_translator_test_ref_ptr_library_child_create) \
    KV_CEF_STUB(cef_translator_test_ref_ptr_library_create) \
    KV_CEF_STUB(cef_translator_test_scoped_library_child_child_create) \
    KV_CEF_STUB(cef_translator_test_scoped_library_child_create) \
    KV_CEF_STUB(cef_translator_test_scoped_library_create) \
    KV_CEF_STUB(cef_unregister_internal_web_plugin) \
    KV_CEF_STUB(cef_uridecode) \
    KV_CEF_STUB(cef_uriencode) \
    KV_CEF_STUB(cef_urlrequest_create) \
    KV_CEF_STUB(cef_v8context_get_current_context) \
    KV_CEF_STUB(cef_v8context_get_entered_context) \
    KV_CEF_STUB(cef_v8context_in_context) \
    KV_CEF_STUB(cef_v8stack_trace_get_current) \
    KV_CEF_STUB(cef_v8value_create_array) \
    KV_CEF_STUB(cef_v8value_create_array_buffer) \
    KV_CEF_STUB(cef_v8value_create_bool) \
    KV_CEF_STUB(cef_v8value_create_date) \
    KV_CEF_STUB(cef_v8value_create_double) \
    KV_CEF_STUB(cef_v8value_create_function) \
    KV_CEF_STUB(cef_v8value_create_int) \
    KV_CEF_STUB(cef_v8value_create_null) \
    KV_CEF_STUB(cef_v8value_create_object) \
    KV_CEF_STUB(cef_v8value_create_string) \
    KV_CEF_STUB(cef_v8value_create_uint) \
    KV_CEF_STUB(cef_v8value_create_undefined) \
    KV_CEF_STUB(cef_value_create) \
    KV_CEF_STUB(cef_version_info) \
    KV_CEF_STUB(cef_visit_web_plugin_info) \
    KV_CEF_STUB(cef_waitable_event_create) \
    KV_CEF_STUB(cef_window_create_top_level) \
    KV_CEF_STUB(cef_write_json) \
    KV_CEF_STUB(cef_xml_reader_create) \
    KV_CEF_STUB(cef_zip_directory) \
    KV_CEF_STUB(cef_zip_reader_create)
// clang-format on
