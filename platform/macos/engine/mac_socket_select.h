// halvex-mac's socket readiness: one thread selects on the descriptor sets
// the engine thread built and hands the result back through the
// notification queue, where the socket steps run.
#pragma once

// Makes the select service the sockets' readiness service. The thread starts
// with the first change and stops when the sockets are finalised.
void KvMacSocketSelectInstall(void);
