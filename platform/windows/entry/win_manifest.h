// halvex-win's application manifest, as its executable carries it: the
// process is DPI-aware.
#pragma once

extern const char kKvWinApplicationManifest[];
