// Foundation values from CoreFoundation objects.
#pragma once

#include "foundation/kv_base.h"
#include "platform/macos/standin/cf_standin.h"

// The CFString's UTF-16 code units as a new string.
bool KvStringCreateWithCFStringRef(CFStringRef string, KvStringRef &r_string);
