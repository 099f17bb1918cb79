// The audio clip: one sound held in memory as raw sample bytes with their
// format, imported from ".snd", AIFF or WAV data, stored in the stack file
// and played through the platform's sound output. One clip sounds at a
// time; the engine-wide playing clip, its play-stopped target and the
// looping flag live here with the end-of-play steps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/media/audio_clip_output.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/property_types.h"

// Sample encodings of format.
enum : uint16_t {
    kKvAudioFormatSignedBigEndian = 0,
    kKvAudioFormatMuLaw = 1,
    kKvAudioFormatUnsignedLittleEndian = 2,
};

// The two clip bits of the object flags.
enum : uint32_t {
    kKvAudioClipFlagLoudnessStored = 0x4000,
    kKvAudioClipFlagExternal = 0x8000,
};

extern const KvPropertyTable kKvAudioClipPropertyTable;
// "external" 0, "internal" 1.
extern const KvPropertyEnumInfo kKvAudioClipPlayDestinationEnumInfo;

class KvAudioClip : public KvObject {
public:
    KvAudioClip();
    // Samples, format and loudness; no imported copy, not disposable.
    KvAudioClip(const KvAudioClip &source);
    // Stops the output first when this clip is the one sounding.
    ~KvAudioClip() override;

    uint32_t getType() override { return kKvObjectTypeAudioClip; }
    const char *getTypeString() override { return "audioclip"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    // "internal" polls the output while this clip sounds.
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    // Takes the clip out of its stack's list ("deleteAudioclip" first).
    bool deleteObject() override;

    // Decodes a whole sound file; false (the clip unchanged) when the data
    // is empty or its header runs past the data. The clip is named after
    // the path's last component (no path: the name is left).
    bool import(KvStringRef path, const uint8_t *data, size_t size);

    // The platform's play operation: the first call starts the output,
    // later calls answer whether the sound still plays.
    bool play();
    // Stops the output and drops the sound.
    void stop();
    KvPlatformSoundRef getSound() const { return playState.sound; }

    void setDisposable(bool on) { disposable = on; }
    bool isDisposable() const { return disposable; }
    // 0..100; the stored-loudness bit follows the value.
    void setLoudness(uint32_t value);
    uint16_t getLoudness() const { return loudness; }
    // Seconds of sound: size / (rate x channels x sample size), 0 when any
    // of them is 0.
    double getDuration() const;

    // Playback conversions, in place.
    void convertMuLawToUnsigned();
    void convertSignedToUnsigned();
    void convertUnsignedToSigned();
    // Puts back the data as imported when playback converted it.
    void restoreImported();
    // The ".snd" image the macOS output plays: a 24-byte header and the
    // samples; the caller frees it with delete[]. Null when out of memory.
    uint8_t *buildSoundImage(size_t &r_length) const;

    uint32_t size = 0;
    uint8_t *samples = nullptr;
    uint16_t format = kKvAudioFormatSignedBigEndian;
    uint16_t channels = 1;
    uint16_t sampleSize = 1;
    uint16_t rate = 8000;
    uint32_t importedSize = 0;
    uint8_t *importedSamples = nullptr;
    uint16_t importedFormat = 0, importedChannels = 0, importedSampleSize = 0, importedRate = 0;
    bool disposable = false;
    uint16_t loudness = 100;
    // Plays started on an output.
    uint32_t playCount = 0;

    // What the platform's play keeps for the clip between its calls.
    struct PlayState {
        KvPlatformSoundRef sound = nullptr;
        bool started = false;
        // Without a sound the clip counts as sounding until this time.
        double fallbackEnd = 0;
    };
    PlayState playState;
};

// A clip cast, or null.
KvAudioClip *KvAudioClipCast(KvObject *object);

// The clip sounding (or started last) and the stack that was default when
// it started, which hears "playStopped".
KvAudioClip *KvAudioClipGetPlaying(void);
void KvAudioClipSetPlaying(KvAudioClip *clip);
KvObject *KvAudioClipGetPlayStoppedTarget(void);
void KvAudioClipSetPlayStoppedTarget(KvObject *stack);

// The looping flag used by the next play.
void KvAudioClipSetLooping(bool looping);
bool KvAudioClipGetLooping(void);
// True once the output was initialised at engine open.
bool KvAudioClipSoundAvailable(void);
// Engine open: the output is available and the template clip takes the
// output's loudness.
void KvAudioClipInitializeSound(KvObject *templateClip);
// The platform output's loudness, 0..100, and its setter (values above 100
// become 100).
uint32_t KvAudioClipGetPlayLoudness(void);
void KvAudioClipSetPlayLoudness(uint32_t loudness);

// End of play: the poll, the stop and the finish of the sounding clip.
void KvAudioCheckCurrentClip(void);
void KvAudioStopCurrentClip(void);
void KvAudioFinishCurrentClip(void);

// An imported clip takes the last part of its file's path as its name; with
// no path, or one that does not split, it keeps the name it has.
void KvClipTakeNameFromPath(KvObject &clip, KvStringRef path);

// A clip record's sized byte block: the count, then the bytes, which
// replace r_bytes (new[]); a count beyond what the file holds is an error
// and leaves r_bytes as it was.
KvIoStatus KvClipReadBytes(KvIoHandle *handle, uint8_t *&r_bytes, uint32_t &r_size);
