// Bringing the engine up and down: the platform entry fills a start record,
// calls KvEngineInitialize once and, after the main loop has ended,
// KvEngineClose. Engine thread only.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvScreen;

struct KvEngineStartRecord {
    int32_t argumentCount;
    // Argument 0 is the program path.
    KvStringRef *arguments;
    // "NAME=VALUE" entries ended by a null entry; may be null.
    KvStringRef *environment;
    // None: the folder of the engine path.
    KvStringRef applicationFolder;
    void *platformCallback;
};

// False when start-up failed; the reason, when any, is in the result.
bool KvEngineInitialize(const KvEngineStartRecord &record);
// Called by KvEngineInitialize after the options are read.
bool KvEngineOpen(int32_t argumentCount, KvStringRef *arguments, KvStringRef *environment);
// Destroys everything engine open made; the script's exit code.
int32_t KvEngineClose(void);

// The engine path from the module holding the engine's code.
bool KvEngineComputePath(void);
// Makes "$N" for the next N and appends the text to the argument strings.
bool KvEngineAddArgumentVariable(KvStringRef text);
// Builds the environment array from "NAME=VALUE" entries (null-ended).
bool KvEngineLoadEnvironment(KvStringRef *environment);
// Stores value under name unless the key exists; asked, also makes "$name".
bool KvEngineStoreEnvironmentVariable(KvArrayRef array, KvStringRef name, KvStringRef value, bool makeGlobal);

// The locale of the machine, which case mapping in scripts follows; the
// foundation's default before engine open.
struct KvLocale;
KvLocale *KvEngineGetSystemLocale(void);

// True from engine open's creation of the result variable until close.
bool KvEngineHasResultVariable(void);

// The argument strings ("$0" first), a mutable list owned by the engine.
extern KvProperListRef g_argumentStrings;
// Environment names to values (mutable array); null before loading.
extern KvArrayRef g_environment;
// The command name and the arguments keyed 1..n-1 (standalone mode).
extern KvStringRef g_commandName;
extern KvArrayRef g_commandArguments;
// The option flags the engine stores without consulting them.
extern bool g_noPixmaps;
extern bool g_antialiasedFonts;
extern bool g_sharedMemoryOff;
extern bool g_sharedMemoryOn;
// The platform callback of the start record.
extern void *g_platformCallback;

// The platform's display device, used unless the engine runs without a
// user interface; none when the platform cannot give one.
KvScreen *KvScreenCreatePlatform(void);
