// The platform's sound recorder: a reference-counted object holding the
// recording settings, taken from the engine's record settings when it is
// made, and the recording operations. The platform layer installs the
// maker; a platform that cannot record makes none and may say why in the
// engine's result.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvSoundRecorderSettings {
    int32_t input;
    char compressionType[8];
    int32_t sampleRate;
    int32_t sampleSize;
    int32_t channels;
    // Platform settings of its own (owned, freed with the recorder).
    uint8_t *extra;
    uint32_t extraLength;
};

class KvPlatformSoundRecorder {
public:
    KvPlatformSoundRecorder();
    virtual ~KvPlatformSoundRecorder();
    KvPlatformSoundRecorder(const KvPlatformSoundRecorder &) = delete;
    KvPlatformSoundRecorder &operator=(const KvPlatformSoundRecorder &) = delete;

    // Records into the file; false when it cannot.
    virtual bool startRecording(KvStringRef path) = 0;
    virtual void stopRecording() = 0;
    virtual void pauseRecording() = 0;
    virtual void resumeRecording() = 0;

    void retain() { m_references++; }
    // At 0 the recorder is destroyed.
    void release();

    KvSoundRecorderSettings settings;
    bool recording = false;

private:
    uint32_t m_references = 1;
};

typedef bool (*KvPlatformSoundRecorderFactory)(KvPlatformSoundRecorder *&r_recorder);
void KvPlatformInstallSoundRecorderFactory(KvPlatformSoundRecorderFactory factory);
KvPlatformSoundRecorderFactory KvPlatformGetSoundRecorderFactory(void);
// False, and no recorder, without a maker or when the maker makes none.
bool KvPlatformCreateSoundRecorder(KvPlatformSoundRecorder *&r_recorder);

// "record sound": records into the file with a new recorder, ending the
// recording before; false when no recorder is made (the result then says
// why: the platform's reason, else "not supported").
bool KvSoundRecordingStart(KvStringRef path);
// "record pause" and "record resume" act on the recording, if any.
void KvSoundRecordingPause(bool pause);
// Ends the recording and releases its recorder.
void KvSoundRecordingStop(void);
