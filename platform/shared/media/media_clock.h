// The one media clock of the stand-in movie and sound layer, read from any
// thread: monotonic seconds by default; tests install a clock of their own
// to step by hand.
#pragma once

// Seconds on the installed clock.
double KvStandinMediaClockNow(void);
// Installs a clock (null puts the monotonic one back).
void KvStandinMediaClockInstall(double (*now)(void));
// True while a clock of a test's own is installed.
bool KvStandinMediaClockIsManual(void);
