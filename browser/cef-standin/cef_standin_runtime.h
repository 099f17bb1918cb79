// The stand-in's process-wide state: whether it was started, the settings
// and switches it was given, the player's calls, and the UI thread every
// client callback runs on.
#pragma once

#include <functional>
#include <string>

#include "browser/cef-standin/cef_api.h"

// The player's calls; null outside a player that exports them.
const KvCefStandinHostCalls *KvCefStandinHost();
bool KvCefStandinRunning();
// Runs the task on the UI thread, in order; false when the stand-in is not
// running.
bool KvCefStandinPost(std::function<void()> task);
// Runs it there and waits until it ran (at once when already there).
bool KvCefStandinRunAndWait(const std::function<void()> &task);
bool KvCefStandinOnUiThread();
// The application's child-process hook, run before a page program starts;
// the switches it appended are kept for tests.
void KvCefStandinBeforeChildLaunch();
// A process message the player sent, kept for tests.
void KvCefStandinRecordMessage(const std::string &line);
std::string KvCefStandinUtf8(const CefString &text);
CefString KvCefStandinString(const std::string &utf8);
