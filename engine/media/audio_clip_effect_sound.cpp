// The sound of a visual effect: the stack's clip of that name, else the file
// of that name read into a clip made for the one play.
#include "engine/media/audio_clip_effect_sound.h"

#include <new>

#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"

namespace {

// The clip starts with its first poll, once the effect's frames are under
// way.
constexpr uint32_t kStartDelayMs = 250;

KvAudioClip *ClipOfStack(KvStack *stack, KvStringRef name) {
    KvAutoName key;
    if (stack == nullptr || !KvNameCreate(name, key.OutRef()))
        return nullptr;
    return KvAudioClipCast(stack->getObjectByName(kKvObjectTypeAudioClip, key));
}

KvAudioClip *ClipOfFile(KvStringRef path) {
    KvAutoData data;
    if (!KvSysFileOrFolderExists(path, true) || !KvSysLoadBinaryFile(path, data.OutRef()) ||
        KvDataGetLength(data.Get()) == 0)
        return nullptr;
    KvAudioClip *clip = new (std::nothrow) KvAudioClip();
    if (clip == nullptr)
        return nullptr;
    clip->setDisposable(true);
    if (!clip->import(path, KvDataGetBytePtr(data.Get()), KvDataGetLength(data.Get()))) {
        delete clip;
        return nullptr;
    }
    return clip;
}

} // namespace

void KvAudioClipStartEffectSound(KvStack *stack, KvStringRef name) {
    if (name == nullptr)
        return;
    KvAudioClip *clip = ClipOfStack(stack, name);
    if (clip == nullptr)
        clip = ClipOfFile(name);
    if (clip == nullptr)
        return;
    KvAudioStopCurrentClip();
    KvAudioClipSetPlaying(clip);
    KvAudioClipSetLooping(false);
    if (g_screen != nullptr)
        g_screen->addTimer(clip, g_internalName, kStartDelayMs);
}
