// Feeds arbitrary bytes to the audio clip import (".snd", AIFF, WAV and
// headerless data), then builds the sound image playback would hand to the
// output and reads it back.
#include <cstdlib>
#include <cstring>

#include "foundation/platform_record.h"
#include "engine/media/audio_clip.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_string.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    KvAudioClip clip;
    if (!clip.import(nullptr, bytes, size))
        return 0;
    if (clip.size > size)
        abort();
    clip.convertUnsignedToSigned();
    size_t length = 0;
    uint8_t *image = clip.buildSoundImage(length);
    if (image == nullptr)
        return 0;
    KvAudioClip again;
    if (!again.import(nullptr, image, length) || again.size != clip.size ||
        (clip.size != 0 && std::memcmp(again.samples, clip.samples, clip.size) != 0))
        abort();
    delete[] image;
    return 0;
}
