// Installs the stack class behind the interfaces through which the engine
// core, the stack-file frame, pickles, object names and behaviours reach
// stacks, which those layers only know as KvObject.
#pragma once

// Installs every interface; called as the engine opens. Installing twice
// is harmless.
void KvStackServicesInstall(void);
// Leaves the interfaces unset, as before the engine opened.
void KvStackServicesRemove(void);
