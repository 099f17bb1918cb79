/*
 * Installs a recorder factory that makes no recorder: a request yields null, false and an error
 * text in the engine's result. Finalising replaces the factory with null.
 */
#include "platform/macos/engine/mac_sound_recorder.h"

#include "engine/core/engine_result.h"
#include "engine/media/sound_recorder.h"

namespace {

bool CreateSoundRecorder(KvPlatformSoundRecorder *&r_recorder) {
    r_recorder = nullptr;
    KvEngineResultSetCString("could not initialize quicktime");
    return false;
}

} // namespace

void KvPlatformInitializeSoundRecorder(void) { KvPlatformInstallSoundRecorderFactory(CreateSoundRecorder); }

void KvPlatformFinalizeSoundRecorder(void) { KvPlatformInstallSoundRecorderFactory(nullptr); }
