// What the stand-in library exports: its entry points and its test entries.
#pragma once

#define KV_CEF_STANDIN_EXPORT extern "C" __attribute__((visibility("default")))
