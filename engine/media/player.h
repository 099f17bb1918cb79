// The player control: it keeps a movie's settings (file, selection, rate,
// loudness, balances, flags, callbacks) in itself, pushes them into a
// platform player once a movie opens, turns the platform's events into
// script messages and keeps every player in one engine-wide list.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/media/platform_player.h"
#include "engine/objects/controls/control.h"

// Bits of the flags word the player gives meaning to.
enum : uint32_t {
    kKvPlayerFlagAlwaysBuffer = 0x8000,
    kKvPlayerFlagDontRefresh = 0x10000,
    kKvPlayerFlagShowController = 0x20000,
    kKvPlayerFlagShowBadge = 0x40000,
    kKvPlayerFlagLooping = 0x80000,
    kKvPlayerFlagPlaySelection = 0x100000,
    kKvPlayerFlagShowSelection = 0x200000,
    kKvPlayerFlagMirrored = 0x800000,
};

// Bits of the state word.
enum : uint32_t {
    kKvPlayerStatePrepared = 0x2000,
    kKvPlayerStatePaused = 0x8000,
    kKvPlayerStateClosing = 0x10000,
    kKvPlayerStateTimeChangePending = 0x40000,
};

// Bits of the controller state.
enum : uint8_t {
    kKvPlayerControllerPausedBeforeStep = 0x01,
    kKvPlayerControllerInsideStep = 0x02,
    kKvPlayerControllerVolumeShown = 0x04,
    kKvPlayerControllerStepBackPressed = 0x08,
    kKvPlayerControllerStepForwardPressed = 0x10,
    kKvPlayerControllerExtendingSelection = 0x20,
};

// The step buttons' part codes, which the hold step reads.
constexpr uint32_t kKvPlayerControllerStepBack = 9;
constexpr uint32_t kKvPlayerControllerStepForward = 10;

// A time the platform is never sent: no selection end is set.
constexpr uint64_t kKvPlayerTimeUnset = 4294967295u;
constexpr uint16_t kKvPlayerControllerHeight = 26;

extern const KvPropertyTable kKvPlayerPropertyTable;

struct KvPlayerCallback {
    KvNameRef message;
    KvStringRef parameter;
    uint64_t time;
};

class KvPlayer : public KvControl {
public:
    KvPlayer();
    // Names, selection, rate, callbacks text, loudness and balances; no
    // platform player, no parsed callbacks, not temporary.
    KvPlayer(const KvPlayer &source);
    ~KvPlayer() override;

    uint32_t getType() override { return kKvObjectTypePlayer; }
    const char *getTypeString() override { return "player"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    uint32_t open() override;
    uint32_t close() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    // A move while pressed drags the bar's part under the press.
    bool mouseMove(int32_t x, int32_t y) override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    // Inside a bar part: a click on it.
    bool mouseDoubleDown(uint32_t button) override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    void removeReferences() override;
    void layerToolChanged(uint32_t tool) override;
    // The platform's view shows the movie in the content rectangle, inside
    // the border and above the controller bar the engine draws.
    KvRectangle mapToLayer(const KvRectangle &rectangle) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;

    // --- the movie ---
    // Opens the movie of the file name; false while closed or without a
    // platform player, and when the movie cannot be made ("could not
    // create movie reference" in the result).
    bool prepare();
    // Prepares and plays.
    bool playStart();
    bool setPaused(bool paused);
    bool isPaused();
    bool isPlaying();
    void stepForward();
    void stepBackward();
    // False when no movie was open.
    bool closeMovie();
    // Deletes the temporary file when asked to.
    void cleanUp();
    // A player that plays a file made for it and goes when it stops.
    void setTemporaryFile(KvStringRef path, bool deleteWhenDone);
    bool isTemporary() const { return m_isTemporary; }
    // The "filename" setter; false with the result set when the same name
    // no longer opens.
    bool setFileName(KvStringRef name);
    KvStringRef getFileName() const { return m_fileName; }

    uint64_t getDuration();
    uint64_t getTimeScale();
    uint64_t getCurrentTime();
    void setCurrentTime(uint64_t time, bool notify);
    void setStartTime(uint64_t time);
    void pushEndTime();
    // Pushes the stored selection when it differs from the platform's.
    void syncSelection(bool notify);
    // After "playrate" changed: the platform plays at it or stops.
    void applyPlayRate();
    void setCallbacks(KvStringRef text);
    // Applies the natural size of the movie to the rectangle.
    void applyMovieSize();
    void updateOffscreen(KvDrawingContext *context);
    bool isOffscreen();
    // Pushes a boolean to the platform, only with a movie.
    void pushFlag(uint32_t property, uint32_t flag);
    void pushLoudness();
    // The movie rectangle: the platform's while prepared, else the stored
    // natural size.
    KvRectangle getMovieRect();
    // The rectangle less the controller bar and the border.
    KvRectangle getContentRect();
    void showControllerChanged(bool grow);
    void redrawController();
    void refresh();

    // --- the platform's events ---
    void frameChanged();
    void fireCallbacksAt(uint64_t time);
    void currentTimeChanged();
    void finished();
    void bufferUpdated();
    // While a step button is held: the platform plays at twice the speed
    // (backwards for step back), stopped while the pointer is outside it.
    void holdStep();

    KvPlatformPlayerRef getPlatformPlayer() const { return m_platformPlayer; }
    // A platform player and a file name.
    bool hasMovie() const;

    double playRate = 1.0;
    uint64_t startTime = kKvPlayerTimeUnset;
    uint64_t endTime = kKvPlayerTimeUnset;
    KvStringRef callbacks = nullptr;
    uint16_t movieWidth = 0;
    uint16_t movieHeight = 0;
    uint16_t loudness = 100;
    uint64_t lastTime = 0;
    bool dontUseQT;
    double leftBalance = 100.0;
    double rightBalance = 100.0;
    double audioPan = 0.0;
    uint8_t controllerState = kKvPlayerControllerPausedBeforeStep;
    uint32_t controllerPart = 0;
    double savedRate = 0;

private:
    void queueMessage(KvNameRef name, KvValueRef parameter);
    void deliverNow(KvNameRef name);
    void releasePlatformPlayer();
    // The platform's view becomes the native layer, unless the player
    // always renders offscreen or has a layer already.
    void attachNativeView();
    void clearCallbacks();

    KvStringRef m_fileName = nullptr;
    KvStringRef m_resolvedFileName = nullptr;
    bool m_isTemporary = false;
    bool m_deleteFileWhenDone = false;
    KvPlatformPlayerRef m_platformPlayer = nullptr;
    std::vector<KvPlayerCallback> m_callbacks;
};

KvPlayer *KvPlayerCast(KvObject *object);

// The engine-wide list, newest first.
KvPlayer *KvPlayerListFirst(void);
KvPlayer *KvPlayerListNext(KvPlayer *player);
KvPlayer *KvPlayerFindByName(KvNameRef name);
KvPlayer *KvPlayerFindById(uint32_t id);
KvPlayer *KvPlayerFindByPlatformPlayer(KvPlatformPlayerRef platformPlayer);
// Closes the movies (or the players) of a stack's players.
void KvPlayerListCloseMoviesOfStack(KvObject *stack);
void KvPlayerListCloseForStack(KvObject *stack);
// Each player of the stack, or of every stack, decides again whether it
// renders offscreen.
void KvPlayerListUpdateNativeLayers(KvObject *stack, KvDrawingContext *context);
// A stack takes its players' native views out of its window before it
// reopens or changes card, and puts them back afterwards.
void KvPlayerListDetachForStack(KvObject *stack);
void KvPlayerListAttachForStack(KvObject *stack);
void KvPlayerListNotifyLoudness(void);
