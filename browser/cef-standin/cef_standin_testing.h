// The stand-in's test entries (exported beside the entry points, for tests
// only): what it was given and sent, and what a user does in a browser.
// Tests look them up in the loaded library by these names.
#pragma once

extern "C" {
// A setting cef_initialize was given, as UTF-8 ("" when unknown).
typedef const char *(*KvCefStandinTestSetting)(const char *name);
// The switches appended for "browser" (this process) or "child" (the page
// program last started), separated by spaces.
typedef const char *(*KvCefStandinTestSwitches)(const char *process);
// Calls of "execute_process", "initialize" and "shutdown".
typedef int (*KvCefStandinTestCounter)(const char *name);
// The next call of "execute_process" or "initialize" fails.
typedef void (*KvCefStandinTestFailNext)(const char *call);
// The process messages sent to page programs, one a line: name, then the
// arguments.
typedef const char *(*KvCefStandinTestMessages)(void);
typedef void (*KvCefStandinTestReset)(void);
// A user's click on a link of the browser's page (a user gesture), in a new
// window or not.
typedef void (*KvCefStandinTestClickLink)(int browser, const char *url, int new_window);
// The standard context menu through the client's filter: its items, one a
// line (command ids, "-" for separators, submenus indented).
typedef const char *(*KvCefStandinTestContextMenu)(int browser);
// A drag over the browser: 1 when the client refused it.
typedef int (*KvCefStandinTestDrag)(int browser);
}
