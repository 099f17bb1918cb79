// The stand-in's values made from what page script passed.
#pragma once

#include <vector>

#include "browser/cef-standin/cef_api.h"
#include "browser/page-standin/page_value.h"

// Lists grow no longer than this.
constexpr size_t kKvCefStandinMaxValues = 1u << 20;

class KvCefStandinDictionary : public CefDictionaryValue {};

// Null (undefined) arguments stay null values, which the browser refuses.
CefRefPtr<CefListValue> KvCefStandinListFromPageValues(const std::vector<KvPageValue> &values);
CefRefPtr<CefProcessMessage> KvCefStandinMessage(const CefString &name);
