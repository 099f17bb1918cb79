// Bringing the foundation library up and down. The platform entry calls
// KvInitialize once before anything else of the library is used, and
// KvFinalize once after the engine has closed.
#pragma once

// Runs the module initialisers in their fixed order; false at the first that
// fails (those that ran are not undone).
bool KvInitialize();

// Runs the module finalisers in their fixed order.
void KvFinalize();
