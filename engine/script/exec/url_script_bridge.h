// How URL reads and writes reach scripts: "getURL" and the other URL
// messages go to the running object; when no script takes one, the
// do-nothing fallback of the message runs (a standalone engine has no
// network library of its own).
#pragma once

#include "foundation/kv_base.h"

class KvObject;

// Installs the bridge the URL operations send their messages through.
void KvUrlScriptBridgeInstall(void);

// The fallbacks of messages that were passed or not handled.
void KvUrlFallbackDelete(KvObject *object, KvStringRef url);
void KvUrlFallbackLoad(KvObject *object, KvStringRef url, KvStringRef message);
void KvUrlFallbackUnload(KvObject *object, KvStringRef url);
void KvUrlFallbackPost(KvObject *object, KvValueRef data, KvStringRef url);
void KvUrlFallbackPut(KvObject *object, KvValueRef data, KvStringRef url);
// The URL's value is then the URL result global, normally empty.
void KvUrlFallbackGet(KvObject *object, KvStringRef url);
