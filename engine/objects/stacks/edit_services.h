// The engine-wide edit lists (the selection, the undo list and the
// clipboards) and the interface steps a tool switch and the end of an event
// ask of them. Engine open installs them, engine close removes them.
#pragma once

// Makes the lists and installs g_interfaceServices; false when out of memory.
bool KvEditServicesInstall(void);
// Deletes the lists (deselecting everything) and clears g_interfaceServices.
void KvEditServicesRemove(void);
