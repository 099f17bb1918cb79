/*
 * Keeps at most one sound recording running and drives it through a recorder object made by the
 * installed factory. Starting first ends any current recording, then makes a recorder, whose
 * constructor copies the global record settings, and stores it only once it has begun. Pause,
 * resume and stop act on that stored recorder, and g_recording is set and cleared along with it.
 * The module holds the recorder's first reference and gives it up on stop or on a failed start.
 */
#include "engine/media/sound_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "foundation/kv_memory.h"

namespace {

KvPlatformSoundRecorderFactory s_factory = nullptr;
KvPlatformSoundRecorder *s_recording = nullptr;

// Packs four characters with the first in the highest byte, so "abcd" gives 0x61626364. It reads
// exactly four bytes and looks for no terminator.
int32_t FourCharCode(const char *code) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; i++)
        value = value << 8 | uint8_t(code[i]);
    return int32_t(value);
}

} // namespace

KvPlatformSoundRecorder::KvPlatformSoundRecorder() : settings{} {
    // The record rate is kept in kHz; the recorder counts samples a second.
    settings.input = FourCharCode(g_recordInput);
    memcpy(settings.compressionType, g_recordCompression, std::min(sizeof settings.compressionType,
                                                                   sizeof g_recordCompression));
    // Rounds, so that 44.1 gives 44100 even if the product falls just below it. The clamp keeps
    // the value within what int32_t holds.
    settings.sampleRate = int32_t(std::lround(std::clamp(g_recordRate * 1000.0, 0.0, 2147483647.0)));
    settings.sampleSize = g_recordSampleSize;
    settings.channels = g_recordChannels;
}

KvPlatformSoundRecorder::~KvPlatformSoundRecorder() { KvMemoryDeallocate(settings.extra); }

void KvPlatformSoundRecorder::release() {
    // The count starts at 1 for whoever made the recorder. After the last release the object is
    // gone, so callers must not touch it again.
    if (--m_references == 0)
        delete this;
}

void KvPlatformInstallSoundRecorderFactory(KvPlatformSoundRecorderFactory factory) { s_factory = factory; }

KvPlatformSoundRecorderFactory KvPlatformGetSoundRecorderFactory(void) { return s_factory; }

bool KvPlatformCreateSoundRecorder(KvPlatformSoundRecorder *&r_recorder) {
    r_recorder = nullptr;
    // A factory that reports success but hands back no recorder counts as a failure.
    return s_factory != nullptr && s_factory(r_recorder) && r_recorder != nullptr;
}

bool KvSoundRecordingStart(KvStringRef path) {
    KvSoundRecordingStop();
    KvPlatformSoundRecorder *recorder = nullptr;
    if (!KvPlatformCreateSoundRecorder(recorder)) {
        if (s_factory == nullptr)
            KvEngineResultSetCString("not supported");
        return false;
    }
    if (!recorder->startRecording(path)) {
        recorder->release();
        return false;
    }
    recorder->recording = true;
    g_recording = true;
    s_recording = recorder;
    return true;
}

void KvSoundRecordingPause(bool pause) {
    if (s_recording == nullptr)
        return;
    if (pause)
        s_recording->pauseRecording();
    else
        s_recording->resumeRecording();
}

void KvSoundRecordingStop(void) {
    KvPlatformSoundRecorder *recorder = s_recording;
    // The shared state is cleared before the recorder is told to stop, so a nested call made
    // during stopRecording finds nothing left to stop.
    s_recording = nullptr;
    g_recording = false;
    if (recorder == nullptr)
        return;
    recorder->stopRecording();
    recorder->recording = false;
    recorder->release();
}
