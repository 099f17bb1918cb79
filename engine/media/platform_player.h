// The platform movie player the player control drives: an abstract class
// with numbered properties and track properties, the free functions the
// engine calls it through, and the five entry points by which the platform
// reports back. The platform layer installs the factory; without one no
// player is made and a player control stays without a movie.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

struct KvImageBitmap;

// How the value behind a property pointer is stored.
enum KvPlatformPlayerPropertyType : uint32_t {
    kKvPlatformPlayerPropertyTypeBool = 1,
    kKvPlatformPlayerPropertyTypeUInt16 = 2,
    kKvPlatformPlayerPropertyTypeUInt32 = 4,
    kKvPlatformPlayerPropertyTypeTime = 6,
    kKvPlatformPlayerPropertyTypeDouble = 8,
    kKvPlatformPlayerPropertyTypeRectangle = 9,
    kKvPlatformPlayerPropertyTypeString = 11,
    kKvPlatformPlayerPropertyTypeFilename = 12,
    kKvPlatformPlayerPropertyTypeMediaTypes = 20,
    kKvPlatformPlayerPropertyTypePanoramaConstraints = 21,
    kKvPlatformPlayerPropertyTypeMarkerList = 24,
};

enum KvPlatformPlayerProperty : uint32_t {
    kKvPlatformPlayerPropertyURL = 0,
    kKvPlatformPlayerPropertyFilename = 1,
    kKvPlatformPlayerPropertyInvalid = 2,
    kKvPlatformPlayerPropertyOffscreen = 3,
    kKvPlatformPlayerPropertyMovieRect = 5,
    kKvPlatformPlayerPropertyMediaTypes = 7,
    kKvPlatformPlayerPropertyDuration = 8,
    kKvPlatformPlayerPropertyTimeScale = 9,
    kKvPlatformPlayerPropertyCurrentTime = 10,
    kKvPlatformPlayerPropertyStartTime = 11,
    kKvPlatformPlayerPropertyFinishTime = 12,
    kKvPlatformPlayerPropertyPlayRate = 13,
    kKvPlatformPlayerPropertyVolume = 14,
    kKvPlatformPlayerPropertyMarkers = 15,
    kKvPlatformPlayerPropertyLoadedTime = 16,
    kKvPlatformPlayerPropertyLeftBalance = 17,
    kKvPlatformPlayerPropertyRightBalance = 18,
    kKvPlatformPlayerPropertyPan = 19,
    kKvPlatformPlayerPropertyShowSelection = 20,
    kKvPlatformPlayerPropertyPlaySelection = 21,
    kKvPlatformPlayerPropertyLoop = 22,
    kKvPlatformPlayerPropertyMirrored = 23,
    kKvPlatformPlayerPropertyQTVRNode = 25,
    kKvPlatformPlayerPropertyQTVRPan = 26,
    kKvPlatformPlayerPropertyQTVRTilt = 27,
    kKvPlatformPlayerPropertyQTVRZoom = 28,
    kKvPlatformPlayerPropertyQTVRConstraints = 29,
};

enum KvPlatformPlayerTrackProperty : uint32_t {
    kKvPlatformPlayerTrackPropertyId = 0,
    kKvPlatformPlayerTrackPropertyMediaTypeName = 1,
    kKvPlatformPlayerTrackPropertyOffset = 2,
    kKvPlatformPlayerTrackPropertyDuration = 3,
    kKvPlatformPlayerTrackPropertyEnabled = 4,
};

// Bits of the media-types value.
enum : uint32_t {
    kKvPlatformPlayerMediaTypeVideo = 1,
    kKvPlatformPlayerMediaTypeAudio = 2,
    kKvPlatformPlayerMediaTypeText = 4,
};

// The value of the marker-list property; the platform copies the times.
struct KvPlatformPlayerMarkerList {
    const uint64_t *times;
    uint32_t count;
};

struct KvPlatformPlayerPanoramaConstraints {
    float minimumPan, maximumPan;
    float minimumTilt, maximumTilt;
    float minimumFieldOfView, maximumFieldOfView;
};

// The wanted size of a locked frame, in device pixels.
struct KvPlatformPlayerBitmapSize {
    uint32_t width;
    uint32_t height;
};

class KvPlatformPlayer {
public:
    KvPlatformPlayer() = default;
    virtual ~KvPlatformPlayer() = default;
    KvPlatformPlayer(const KvPlatformPlayer &) = delete;
    KvPlatformPlayer &operator=(const KvPlatformPlayer &) = delete;

    virtual bool getNativeView(void *&r_view) = 0;
    // May be called again for the same window and then succeeds at once.
    virtual bool attach(void *window) = 0;
    virtual bool isPlaying() = 0;
    virtual void start(double rate) = 0;
    // Pauses, keeping the position.
    virtual void stop() = 0;
    virtual void step(int32_t amount) = 0;
    // The current frame scaled to the size; false when there is none.
    virtual bool lockBitmap(const KvPlatformPlayerBitmapSize &size, KvImageBitmap *&r_bitmap) = 0;
    virtual void unlockBitmap(KvImageBitmap *bitmap) = 0;
    virtual void setProperty(uint32_t property, uint32_t type, void *value) = 0;
    // A property the platform does not know leaves the storage untouched.
    virtual void getProperty(uint32_t property, uint32_t type, void *r_value) = 0;
    virtual void countTracks(uint32_t &r_count) = 0;
    virtual bool findTrackWithId(uint32_t id, uint32_t &r_index) = 0;
    virtual void setTrackProperty(uint32_t index, uint32_t property, uint32_t type, void *value) = 0;
    virtual void getTrackProperty(uint32_t index, uint32_t property, uint32_t type, void *r_value) = 0;

    void retain() { m_references++; }
    // At 0 the player is destroyed.
    void release();

private:
    uint32_t m_references = 1;
};

typedef KvPlatformPlayer *KvPlatformPlayerRef;

// The platform layer's maker of players (the flag is the player's
// "dontuseqt"); none installed makes none.
typedef bool (*KvPlatformPlayerFactory)(bool dontUseQT, KvPlatformPlayerRef &r_player);
void KvPlatformInstallPlayerFactory(KvPlatformPlayerFactory factory);
KvPlatformPlayerFactory KvPlatformGetPlayerFactory(void);

bool KvPlatformCreatePlayer(bool dontUseQT, KvPlatformPlayerRef &r_player);
void KvPlatformRetainPlayer(KvPlatformPlayerRef player);
void KvPlatformReleasePlayer(KvPlatformPlayerRef player);
void *KvPlatformGetPlayerNativeView(KvPlatformPlayerRef player);
bool KvPlatformAttachPlayer(KvPlatformPlayerRef player, void *window);
bool KvPlatformPlayerIsPlaying(KvPlatformPlayerRef player);
void KvPlatformStartPlayer(KvPlatformPlayerRef player, double rate);
void KvPlatformStopPlayer(KvPlatformPlayerRef player);
void KvPlatformStepPlayer(KvPlatformPlayerRef player, int32_t amount);
bool KvPlatformLockPlayerBitmap(KvPlatformPlayerRef player, const KvPlatformPlayerBitmapSize &size,
                                KvImageBitmap *&r_bitmap);
void KvPlatformUnlockPlayerBitmap(KvPlatformPlayerRef player, KvImageBitmap *bitmap);
void KvPlatformSetPlayerProperty(KvPlatformPlayerRef player, uint32_t property, uint32_t type, void *value);
void KvPlatformGetPlayerProperty(KvPlatformPlayerRef player, uint32_t property, uint32_t type, void *r_value);
void KvPlatformCountPlayerTracks(KvPlatformPlayerRef player, uint32_t &r_count);
bool KvPlatformFindPlayerTrackWithId(KvPlatformPlayerRef player, uint32_t id, uint32_t &r_index);
void KvPlatformSetPlayerTrackProperty(KvPlatformPlayerRef player, uint32_t index, uint32_t property, uint32_t type,
                                      void *value);
void KvPlatformGetPlayerTrackProperty(KvPlatformPlayerRef player, uint32_t index, uint32_t property, uint32_t type,
                                      void *r_value);

// What the platform reports, on the engine thread: the platform layer's
// forwarders, each calling the engine's handler of the same event.
void KvPlatformCallbackSendPlayerFrameChanged(KvPlatformPlayerRef player);
void KvPlatformCallbackSendPlayerMarkerChanged(KvPlatformPlayerRef player, uint64_t time);
void KvPlatformCallbackSendPlayerCurrentTimeChanged(KvPlatformPlayerRef player);
void KvPlatformCallbackSendPlayerFinished(KvPlatformPlayerRef player);
void KvPlatformCallbackSendPlayerBufferUpdated(KvPlatformPlayerRef player);

// The engine's handlers. Each finds the player control whose platform
// player is the reporter; none: nothing happens.
void KvEngineOnPlayerFrameChanged(KvPlatformPlayerRef player);
// The callbacks of exactly that time are queued.
void KvEngineOnPlayerMarkerChanged(KvPlatformPlayerRef player, uint64_t time);
void KvEngineOnPlayerCurrentTimeChanged(KvPlatformPlayerRef player);
// The wait is woken, the player redrawn and "playStopped" queued.
void KvEngineOnPlayerFinished(KvPlatformPlayerRef player);
void KvEngineOnPlayerBufferUpdated(KvPlatformPlayerRef player);
