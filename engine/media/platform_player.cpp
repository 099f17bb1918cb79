// The reference count of platform players, the installed factory and the
// free functions that forward to the virtual operations.
#include "engine/media/platform_player.h"

namespace {

// Keeps the one installed player factory and turns the engine's free-function calls into virtual
// calls on a platform player. A player starts with one reference and lives until releases have
// matched that one and each later retain. The forwarders use the player pointer without a check,
// so callers must pass a live one.
KvPlatformPlayerFactory s_factory = nullptr;

} // namespace

// The count is a plain integer, so retains and releases must not overlap on different threads. The
// caller must not touch the player after giving up its own reference.
void KvPlatformPlayer::release() {
    if (--m_references == 0)
        delete this;
}

// A later install replaces the earlier factory; null goes back to making no players.
void KvPlatformInstallPlayerFactory(KvPlatformPlayerFactory factory) { s_factory = factory; }
KvPlatformPlayerFactory KvPlatformGetPlayerFactory(void) { return s_factory; }

bool KvPlatformCreatePlayer(bool dontUseQT, KvPlatformPlayerRef &r_player) {
    r_player = nullptr;
    // A factory that fails may still have written to r_player, so it is set to null again. One
    // that returns true but leaves null counts as a failure too.
    if (s_factory == nullptr || !s_factory(dontUseQT, r_player))
        r_player = nullptr;
    return r_player != nullptr;
}

void KvPlatformRetainPlayer(KvPlatformPlayerRef player) { player->retain(); }
void KvPlatformReleasePlayer(KvPlatformPlayerRef player) { player->release(); }

void *KvPlatformGetPlayerNativeView(KvPlatformPlayerRef player) {
    void *view = nullptr;
    // The view is passed on only when the player reports success, so null stands for no view.
    return player->getNativeView(view) ? view : nullptr;
}

bool KvPlatformAttachPlayer(KvPlatformPlayerRef player, void *window) { return player->attach(window); }
bool KvPlatformPlayerIsPlaying(KvPlatformPlayerRef player) { return player->isPlaying(); }
void KvPlatformStartPlayer(KvPlatformPlayerRef player, double rate) { player->start(rate); }
void KvPlatformStopPlayer(KvPlatformPlayerRef player) { player->stop(); }
void KvPlatformStepPlayer(KvPlatformPlayerRef player, int32_t amount) { player->step(amount); }

bool KvPlatformLockPlayerBitmap(KvPlatformPlayerRef player, const KvPlatformPlayerBitmapSize &size,
                                KvImageBitmap *&r_bitmap) {
    return player->lockBitmap(size, r_bitmap);
}

void KvPlatformUnlockPlayerBitmap(KvPlatformPlayerRef player, KvImageBitmap *bitmap) { player->unlockBitmap(bitmap); }

void KvPlatformSetPlayerProperty(KvPlatformPlayerRef player, uint32_t property, uint32_t type, void *value) {
    player->setProperty(property, type, value);
}

void KvPlatformGetPlayerProperty(KvPlatformPlayerRef player, uint32_t property, uint32_t type, void *r_value) {
    player->getProperty(property, type, r_value);
}

void KvPlatformCountPlayerTracks(KvPlatformPlayerRef player, uint32_t &r_count) { player->countTracks(r_count); }

bool KvPlatformFindPlayerTrackWithId(KvPlatformPlayerRef player, uint32_t id, uint32_t &r_index) {
    return player->findTrackWithId(id, r_index);
}

void KvPlatformSetPlayerTrackProperty(KvPlatformPlayerRef player, uint32_t index, uint32_t property, uint32_t type,
                                      void *value) {
    player->setTrackProperty(index, property, type, value);
}

void KvPlatformGetPlayerTrackProperty(KvPlatformPlayerRef player, uint32_t index, uint32_t property, uint32_t type,
                                      void *r_value) {
    player->getTrackProperty(index, property, type, r_value);
}
