// The dispatcher: the one object above all stacks. It keeps the open main
// stacks (the packaged application's first), the menu and internal stacks,
// finds stacks by name, reads and writes stack files, and is the last
// station of every message: the stacks in use, the back scripts, the
// externals and the library handlers of extension modules.
#pragma once

#include <cstdint>

#include "engine/core/io_handle.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object.h"
#include "foundation/kv_base.h"

enum KvEngineStatus : uint32_t;
class KvFontList;
class KvStack;
struct KvPlatformFont;

// A set of handlers that messages reach at the end of their path (the
// loaded externals, the library handlers of extension modules); installed
// by those subsystems.
class KvMessageHandlerSource {
public:
    virtual bool isLoaded() = 0;
    // Not handled (10) when none of its handlers takes the message.
    virtual KvEngineStatus handle(uint32_t kind, KvNameRef name, KvMessageParameter *parameters) = 0;

protected:
    virtual ~KvMessageHandlerSource() = default;
};
extern KvMessageHandlerSource *g_externalHandlers;
extern KvMessageHandlerSource *g_libraryHandlers;

// Stacks a script is using: offered every message before the back scripts,
// from the last to the first.
extern KvObject **g_stacksInUse;
extern uint16_t g_stacksInUseCount;
// Takes a stack out of the stacks in use; false when it was not in use.
bool KvStacksInUseRemove(KvObject *stack);
// The top-level stack last opened; weak.
extern KvObjectHandle *g_lastTopLevelStack;

class KvDispatcher : public KvObject {
public:
    KvDispatcher();
    ~KvDispatcher() override;

    // The text and colour defaults at the root of every inheritance.
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    using KvObject::handleMessage;
    KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                 KvObject *passing) override;
    // The dispatcher's handling is its stacks and back scripts.
    bool takesMessagesOwnScriptFirst() override { return false; }
    // Its own font again, then every open stack's from it.
    bool recomputeFonts(KvFont *ownerFont, bool force) override;
    // True when forced, without a user interface, or when the dispatcher's
    // flag 0x4000 is set.
    virtual bool isPermitted(bool force);

    // --- stack lists ---
    void appendStack(KvObject *stack);
    void removeStack(KvObject *stack);
    // The first open stack; none when no stack is open.
    KvObject *getStacks() const { return m_stacks; }
    bool hasStack(KvObject *stack) const;
    void appendMenuStack(KvObject *stack);
    void removeMenuStack(KvObject *stack);
    void appendInternalStack(KvObject *stack);
    void removeInternalStack(KvObject *stack);
    bool hasInternalStack(KvObject *stack) const;
    // Unlinks and deletes the stack (with its substacks first when asked)
    // while g_deletingStacks is raised; the last top-level and default
    // stack handles move off it first.
    void destroyStack(KvObject *stack, bool withSubstacks = false);
    // Short names of the open main stacks, one a line.
    bool getMainStackNames(KvStringRef &r_names);
    // Calls the function for every open stack until one answers false.
    bool forEachStack(bool (*function)(KvObject *stack, void *context), void *context);
    // Raised by every change of the main-stack list; the interface clears it.
    bool stackListChanged() const { return m_stackListChanged; }
    void clearStackListChanged() { m_stackListChanged = false; }

    // --- lookup ---
    // An open stack or substack, a stack from a stackfiles list, a file of
    // that name, or "<stem>.kv" then "<stem>.zor"; none for an empty name.
    KvObject *findStackByName(KvNameRef name);
    // An open stack or one of its substacks with the id; none for 0.
    KvObject *findStackById(uint32_t id);
    // The main, then the menu, then the internal stack whose window it is;
    // none for 0.
    KvObject *findStackByWindowId(KvWindowId window);
    // The first open stack holding an object of the type with the id.
    KvObject *findObjectById(uint32_t type, uint32_t id);
    // The first open stack's audio clip, video clip or image of the name;
    // for images, a name with ":" is then a URL whose contents become an
    // image kept here (dispatcher_url_images.cpp).
    KvObject *findImageOrClipByName(uint32_t type, KvNameRef name);

    // --- fonts ---
    // The font list's platform font (the list is made on first use): names
    // match caselessly, size 0 takes any of the name, equal requests give
    // the same one. The size becomes the font's.
    KvPlatformFont *createFont(KvNameRef name, uint16_t &x_size, uint16_t style, bool printer);
    // Deletes every platform font, and the widths measured with them (a new
    // font may come at the address of a deleted one).
    void flushFonts();
    // A new reference to the font of objects without one: plain Helvetica 14.
    bool getDefaultFont(KvFont *&r_font);
    // The platform font list, made on first use; none when it cannot be.
    KvFontList *getFontList();

    // --- cursors ---
    // Forgets a script's standard cursors and lets every open stack reset
    // its cursor; for when the platform's cursors change.
    void flushCursors();

    // --- externals ---
    // False (nothing kept) when the library cannot be loaded.
    bool loadExternal(KvStringRef name);

    // --- event entry points (dispatcher_events.cpp) ---
    // The platform turns native window events into these calls. Each finds
    // the stack of the window and does nothing without one; the stack is
    // held by its handle across every message it sends.
    KvStack *findStackForWindow(KvWindowId window);
    void configure(KvWindowId window);
    // "closeStackRequest" to the current card; passed or not handled closes
    // the stack and deletes it when nothing else needs it.
    void closeRequest(KvWindowId window);
    void keyFocus(KvWindowId window);
    void keyUnfocus(KvWindowId window);
    // True when handled: the active popup, else the stack, else a button
    // whose mnemonic the key is while Alt is down.
    // The window forms below sit beside the object's own event routines.
    using KvObject::keyDown;
    using KvObject::keyUp;
    using KvObject::mouseDown;
    using KvObject::mouseEnter;
    using KvObject::mouseLeave;
    using KvObject::mouseMove;
    using KvObject::mouseUp;
    using KvObject::paste;
    bool keyDown(KvWindowId window, KvStringRef text, uint32_t keyCode);
    bool keyUp(KvWindowId window, KvStringRef text, uint32_t keyCode);
    // Window coordinates.
    void mouseMove(KvWindowId window, int32_t x, int32_t y);
    void mouseEnter(KvWindowId window);
    void mouseLeave(KvWindowId window);
    void mouseDown(KvWindowId window, uint32_t button);
    void mouseUp(KvWindowId window, uint32_t button);
    void doubleDown(KvWindowId window, uint32_t button);
    void doubleUp(KvWindowId window, uint32_t button);
    void dragStart(KvWindowId window, uint16_t modifiers);
    void dragEnter(KvWindowId window);
    // The drag action.
    uint32_t dragMove(KvWindowId window, int32_t x, int32_t y);
    void dragLeave(KvWindowId window);
    uint32_t dragDrop(KvWindowId window);
    void clearWindowFocus(KvWindowId window);
    void redrawArea(KvWindowId window, const KvRectangle &area);
    // The default behaviour of "paste": true when something was pasted; the
    // last object placed comes back in r_last (none for text).
    bool paste(KvObject *&r_last, bool explicitPaste);
    // Shared with the script command that simulates a click.
    void routeMouseMove(KvStack *stack, int32_t x, int32_t y);
    void routeMouseDown(KvStack *stack, uint32_t button);
    void routeMouseUp(KvObject *object, uint32_t button);
    // "dragEnd" to the source when nothing was dropped on the engine; in
    // the drop mode also "dragDrop" to the destination first.
    void finishDragAndDrop(bool afterPlatformDrag);
    // The popup stack or the button whose menu holds the pointer grab; weak.
    void setActivePopup(KvObject *object);
    void clearActivePopup();
    KvObject *getActivePopup() const;
    bool isDragSource() const { return m_dragSourceActive; }
    bool isDragTarget() const { return m_dragTargetActive; }
    bool areMnemonicsShown() const { return m_mnemonicsShown; }

    // --- stack files (status 0 ok, 2 failed; texts go to the result) ---
    KvIoStatus loadStackFile(KvStringRef path, KvObject *&r_stack);
    KvIoStatus loadStack(KvStringRef name, KvStringRef path, KvIoHandle *handle, KvObject *&r_stack);
    KvIoStatus loadStackFromHandle(KvStringRef filePath, KvStringRef name, KvIoHandle *handle, KvObject *&r_stack);
    // Reads the stack of the file without adding it to the stacks (for
    // putting it in place of another); a file that is no stack fails.
    KvIoStatus readStackFile(KvStringRef path, KvObject *&r_stack);
    KvIoStatus loadScriptOnlyStack(KvStringRef filePath, KvIoHandle *handle, uint32_t count, KvObject *owner,
                                   KvObject *&r_stack);
    // Adds the stack, or deletes it and hands back the open stack of that
    // name (none when a "reloadStack" handler made it go).
    KvObject *addLoadedStack(KvStringRef filePath, KvObject *stack);
    void resolveDeferredBehaviours();
    KvIoStatus loadCapsuleStack(KvIoHandle *handle);
    KvIoStatus loadCapsuleScriptOnlyStack(KvIoHandle *handle, uint32_t count);
    // Script-only stacks as text, others binary; version -1 is the default.
    KvIoStatus saveStack(KvObject *stack, KvStringRef path, int32_t version);
    KvIoStatus saveBinaryStack(KvObject *stack, KvStringRef path, uint32_t version);
    KvIoStatus saveScriptOnlyStack(KvObject *stack, KvStringRef path);

    // --- start folders (the engine's folder, the folder it started in) ---
    // Copies both; a start folder may be none.
    bool setStartFolders(KvStringRef engineFolder, KvStringRef startFolder);
    KvStringRef getEngineFolder() const { return m_engineFolder; }
    KvStringRef getStartFolder() const { return m_startFolder; }

    // --- library mappings of the packaged application (g_libraryMappings,
    // released with the dispatcher) ---
    // "name:value"; false when there is no colon.
    bool addLibraryMapping(KvStringRef mapping);
    // False when missing or empty; the string is borrowed.
    bool getLibraryMapping(KvStringRef name, KvStringRef &r_value);
    bool hasLibraryMapping(KvStringRef name);

private:
    // Deletes the images named by URL (dispatcher_url_images.cpp).
    void freeUrlImages();
    // The owner of a loaded stack: the given one, else the first open stack,
    // else the dispatcher.
    KvObject *ownerFor(KvObject *owner);
    KvIoStatus runAsScriptFile(KvIoHandle *handle, KvObject *&r_stack);
    // The stack of the bytes, not yet added; r_notAStack for bytes that
    // are neither a binary nor a script-only stack.
    KvIoStatus readStackFromHandle(KvStringRef filePath, KvIoHandle *handle, KvObject *&r_stack,
                                   bool &r_notAStack);
    KvEngineStatus offerToSource(KvMessageHandlerSource *source, uint32_t kind, KvNameRef name,
                                 KvMessageParameter *parameters, KvEngineStatus status, bool &x_passed);

    KvObject *m_stacks = nullptr;
    KvObject *m_menuStacks = nullptr;
    KvObject *m_internalStacks = nullptr;
    // Stacks whose behaviour references wait for resolveDeferredBehaviours.
    KvObjectHandle **m_deferredBehaviours = nullptr;
    uint32_t m_deferredBehaviourCount = 0;
    bool m_stackListChanged = false;
    KvStringRef m_engineFolder = nullptr;
    KvStringRef m_startFolder = nullptr;
    KvFontList *m_fontList = nullptr;
    KvObjectHandle *m_activePopup = nullptr;
    bool m_dragSourceActive = false;
    bool m_dragEndSent = false;
    bool m_dragTargetActive = false;
    bool m_mnemonicsShown = false;
    // The previous drag-over event, to skip repeats.
    KvPoint m_lastDragPoint = {INT16_MIN, INT16_MIN};
    uint16_t m_lastDragModifiers = 0xFFFF;
};

// The file of the default stack, else of its main stack (a new reference);
// false when neither has one. Installed as g_defaultStackFilename while a
// dispatcher exists.
bool KvDispatcherDefaultStackFilename(KvStringRef &r_filename);

// Raised while the dispatcher deletes stacks.
extern bool g_deletingStacks;

// Loads an external library into the handlers that messages reach at the
// end of their path; installed by the extension runtime, none until then
// (every load fails).
typedef bool (*KvExternalLibraryLoader)(KvStringRef name);
extern KvExternalLibraryLoader g_externalLibraryLoader;

// Formats a path (KvStringFormat's conventions) and opens that file for
// reading; false when it cannot be formatted or opened.
bool KvOpenFormattedPath(KvStringRef &r_path, KvIoHandle *&r_handle, const char *format, ...);

// The dispatcher's rows; their parent is the object table.
extern const KvPropertyTable kKvDispatcherPropertyTable;
// The colour an object inherits by property id: "black" for the fore,
// border, top, bottom, shadow and focus colours, "white" for the back and
// hilite colours, else empty.
const char *KvDispatcherEffectiveColorName(uint32_t propertyId);

// "startUp" to the current card of the default stack; the default stack, or
// none when there is none. With the relaunch check, a default stack that
// handles "relaunch" first offers the command line to a running instance
// through the platform's hand-over; when that instance takes it the process
// exits with code 0.
KvObject *KvSendStartup(bool relaunchCheck);
// The platform's relaunch hand-over (none where the platform has none):
// true when a running instance registered under the name took the command
// line.
typedef bool (*KvRelaunchHandOver)(KvStringRef stackName);
extern KvRelaunchHandOver g_relaunchHandOver;
// The default stack while "startUp" is being sent to it; none otherwise.
extern KvObjectHandle *g_startupStack;

// The dispatcher's flag that permits what isPermitted guards.
constexpr uint32_t kKvDispatcherFlagPermitted = 0x4000;
