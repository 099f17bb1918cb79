// The base of every script object (stacks, cards, groups, controls, clips):
// identity, owner, flags, geometry, script and parsed handlers, behaviour
// link, weak handle and deletion frame, and the virtual operations through
// which the engine drives objects. Each class overrides a subset.
#pragma once

#include <cstdint>

#include "engine/core/engine_lists.h"
#include "engine/core/engine_types.h"
#include "engine/core/io_handle.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_script.h"
#include "foundation/kv_base.h"
#include "graphics/kv_g_geometry.h"

class KvDrawingContext;
class KvExecutionContext;
class KvNativeLayer;
class KvObjectInputStream;
class KvObjectOutputStream;
struct KvBitmapEffects;
struct KvImageBitmap;
class KvGraphicsContext;
struct KvStackFileContext;
class KvParsedScript;
class KvStack;
class KvParentScriptUse;
class KvScriptHandler;
struct KvCustomPropertySet;
struct KvFont;
struct KvMessageParameter;
struct KvPropertyTable;
struct KvTaggedValue;
struct KvTextAttributes;
struct KvInterfaceNamedColor;
enum KvEngineStatus : uint32_t;

// Object type codes. 45 (background) and 49 (any control) only serve
// lookups; a type of at least 48 is a control or group, below 45 a stack or
// clip.
enum KvObjectType : uint32_t {
    kKvObjectTypeControl = 0,
    kKvObjectTypeStack = 41,
    kKvObjectTypeAudioClip = 43,
    kKvObjectTypeVideoClip = 44,
    kKvObjectTypeBackground = 45,
    kKvObjectTypeCard = 46,
    kKvObjectTypeGroup = 48,
    kKvObjectTypeAnyControl = 49,
    kKvObjectTypeButton = 50,
    kKvObjectTypeScrollbar = 52,
    kKvObjectTypePlayer = 53,
    kKvObjectTypeImage = 54,
    kKvObjectTypeGraphic = 55,
    kKvObjectTypeEps = 56,
    kKvObjectTypeMagnifier = 57,
    kKvObjectTypeColorPalette = 58,
    kKvObjectTypeWidget = 59,
    kKvObjectTypeField = 60,
};

// The type word of a class ("control" for codes without a word of their own).
const char *KvObjectTypeGetString(uint32_t type);

// Bits of flags the base class defines.
enum : uint32_t {
    kKvObjectFlagRecordTextAttributes = 0x8,
    kKvObjectFlagRecordScript = 0x10,
    kKvObjectFlagShowBorder = 0x20,
    kKvObjectFlagOpaque = 0x40,
    kKvObjectFlagShadow = 0x80,
    kKvObjectFlagThreeD = 0x100,
    kKvObjectFlagAlignMask = 0x600,
    kKvObjectFlagVisible = 0x800,
    kKvObjectFlagDisabled = 0x1000,
    kKvObjectFlagTraversalOn = 0x2000,
    kKvObjectFlagLockLocation = 0x8000000,
    kKvObjectFlagsDefault = 0x960,
};

// Bits of state.
enum : uint32_t {
    kKvObjectStateMessagesBlocked = 0x1,
    kKvObjectStateSelected = 0x8,
    kKvObjectStateFocused = 0x10,
    kKvObjectStateMenuPressed = 0x20,
    kKvObjectStateChangeMask = 0xf80,
    kKvObjectStateShowHideMark = 0x40000000,
    kKvObjectStateMenuShowing = 0x80000000,
};

// Bits of extraFlags.
enum : uint8_t {
    kKvObjectExtraCantSelect = 0x1,
    kKvObjectExtraHideFocusBorder = 0x4,
};

// Bits of internalFlags.
enum : uint8_t {
    kKvObjectInternalIsBehaviour = 0x2,
    kKvObjectInternalFrameLent = 0x4,
};

// Bits of getThemeState.
enum : uint32_t {
    kKvThemeStateDisabled = 0x1,
    kKvThemeStateHover = 0x4,
    kKvThemeStateMouseControl = 0x8,
    kKvThemeStateFocusedStack = 0x200,
    kKvThemeStateLegacy = 0x80000000,
};

// Options of visit.
enum : uint32_t {
    kKvVisitOptionRecurse = 0x2,
    kKvVisitOptionChildrenFirst = 0x4,
};

struct KvObjectPattern {
    uint32_t id;
    // From the pattern cache while the object is open.
    void *pattern;
};

// A shape of an object: 3 a rectangle; masks (kind 2) belong to images.
struct KvObjectShape {
    uint32_t kind;
    KvRectangle rectangle;
    void *mask;
};

class KvObject;
class KvParagraph;
class KvBlock;
struct KvUndoRecord;

// Handed to visitSelf by visit: each class calls its own entry; false stops
// the walk.
class KvObjectVisitor {
public:
    virtual ~KvObjectVisitor() = default;
    virtual bool onObject(KvObject *object);
    virtual bool onControl(KvObject *object);
    virtual bool onStack(KvObject *object);
    virtual bool onAudioClip(KvObject *object);
    virtual bool onVideoClip(KvObject *object);
    virtual bool onCard(KvObject *object);
    virtual bool onGroup(KvObject *object);
    virtual bool onField(KvObject *object);
    virtual bool onButton(KvObject *object);
    virtual bool onImage(KvObject *object);
    virtual bool onScrollbar(KvObject *object);
    virtual bool onPlayer(KvObject *object);
    virtual bool onGraphic(KvObject *object);
    virtual bool onEps(KvObject *object);
    // Paragraphs and runs are list nodes, not objects.
    virtual bool onParagraph(KvParagraph *paragraph);
    virtual bool onBlock(KvBlock *block);
    virtual bool onStyledText(KvObject *object);
    virtual bool onWidget(KvObject *object);
};

class KvObject : public KvDLListNode {
public:
    KvObject();
    // Clone and paste: a closed, unselected copy with a fresh handle.
    KvObject(const KvObject &source);
    KvObject &operator=(const KvObject &) = delete;
    ~KvObject() override;

    // --- virtual operations, in slot order ---
    virtual void referenceDeleted();
    virtual uint32_t getType();
    virtual const char *getTypeString();
    virtual const KvPropertyTable *getPropertyTable();
    virtual const KvPropertyTable *getModePropertyTable();
    virtual bool visit(uint32_t options, uint32_t part, KvObjectVisitor *visitor);
    // Classes call their own visitor entry.
    virtual bool visitSelf(KvObjectVisitor *visitor);
    virtual bool visitChildren(uint32_t options, uint32_t part, KvObjectVisitor *visitor);
    // Answers the new open count.
    virtual uint32_t open();
    virtual uint32_t close();
    virtual void focusIn();
    virtual bool takeFocusNext();
    virtual bool takeFocusPrevious();
    virtual void focusOut();
    virtual bool keyDown(KvStringRef text, uint32_t keyCode);
    virtual bool keyUp(KvStringRef text, uint32_t keyCode);
    virtual bool mouseMove(int32_t x, int32_t y);
    virtual void setMouseChild(KvObject *child);
    virtual void mouseLeave();
    virtual void beginDrag();
    virtual bool mouseDown(uint32_t button);
    virtual bool mouseUp(uint32_t button, bool release);
    virtual bool mouseDoubleDown(uint32_t button);
    virtual bool mouseDoubleUp(uint32_t button);
    virtual void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters);
    virtual uint32_t getTransientOutset();
    virtual void setRect(const KvRectangle &rectangle);
    virtual void select();
    virtual void deselect();
    virtual bool deleteObject();
    virtual void paste();
    // Undoes what the record says and turns the record into its redo.
    virtual void undo(KvUndoRecord &x_record);
    virtual void freeUndo();
    virtual void removeReferences();
    virtual KvObject *getStack();
    // The object's own script, its behaviours, then (when passing is given)
    // travelOn.
    virtual KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters,
                                         KvObject *passing);
    // Whether handleMessage looks at the object's own script before
    // anything else (a stack off the dynamic path and a closed card do not).
    virtual bool takesMessagesOwnScriptFirst();
    // The path after the object's own script and behaviours let the message
    // travel on: its owner.
    virtual KvEngineStatus travelOn(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvObject *passing,
                                    KvEngineStatus status);
    // The popup menu of any object (object_popup_menu.cpp): false while
    // another popup menu shows. The caller opens the menu stack.
    bool openMenu(KvStack *menu);
    virtual void closeMenu(bool kill, bool redraw);
    virtual void relayout();
    virtual void layerToolChanged(uint32_t tool);
    virtual void layerRelayered();
    virtual void layerVisibilityChanged(bool visible);
    virtual void layerGeometryChanged();
    virtual void layerClipChanged(const KvRectangle &clip);
    virtual void layerReapplyGeometry();
    virtual void layerOpened();
    virtual void layerClosed();
    virtual void layerAttach();
    virtual void layerDetach();
    virtual bool getShape(KvObjectShape &r_shape);
    virtual void releaseShape(KvObjectShape &x_shape);
    // True when the font changed.
    virtual bool recomputeFonts(KvFont *ownerFont, bool force);
    // True for a stack formatting for printing: it and everything taking its
    // font measure with printer metrics.
    virtual bool usesPrintingFonts();
    virtual bool getProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                             bool effective, KvTaggedValue &r_value);
    virtual bool setProperty(KvExecutionContext &context, uint32_t partId, uint32_t propertyId, KvNameRef index,
                             bool effective, const KvTaggedValue &value);
    virtual KvRectangle getRectangle(bool effective);
    virtual void relayerChild(KvObject *child, KvObject *before);
    virtual void removeChild(KvObject *child);
    virtual void insertChild(KvObject *child, KvObject *before);
    virtual KvRectangle mapToLayer(const KvRectangle &rectangle);
    virtual bool resolveParentScript();
    virtual void releaseDeletionFrame(bool keep);
    virtual bool canDelete();
    virtual bool imageChanged(KvObject *image, bool deleting);
    virtual uint32_t getMinimumStackFileVersion();
    virtual uint32_t getThemeControlType();
    virtual uint32_t getThemeControlPart();
    virtual uint32_t getThemeState();

    // --- what the engine core asks of every object ---
    virtual KvObjectHandle *getHandle();
    // A deleted object put back (by undo) is reachable by handle again.
    void renewHandle();
    virtual uint32_t getTypeCode();
    virtual bool getLongId(KvStringRef &r_id);
    virtual bool getShortName(KvStringRef &r_name);
    // Plain message: change default, not send, not forced.
    virtual KvEngineStatus message(KvNameRef name, KvMessageParameter *parameters);
    virtual KvEngineStatus messageWithValue(KvNameRef name, KvValueRef value);
    // Front-script form: no passing object.
    virtual KvEngineStatus handleMessage(uint32_t kind, KvNameRef name, KvMessageParameter *parameters);
    virtual KvRectangle getRect();
    virtual void setWindowRect(const KvRectangle &rectangle);
    virtual void setRectWithRedraw(const KvRectangle &rectangle);
    virtual uint32_t getEffectiveTool();
    virtual KvObject *getCurrentCard();
    virtual void resetCursor(bool force);
    virtual KvPoint windowToStackLoc(const KvPoint &point);
    virtual KvPoint stackToWindowLoc(const KvPoint &point);
    virtual void resolveButtonMenus();
    virtual bool hasHandler(KvNameRef name);
    virtual void redrawIfOpenControl();
    virtual void mouseEnter();
    virtual void setScaleFactor(float scale);
    virtual void viewReconfigure();
    // Stacks give out the ids of the objects they hold; 0 elsewhere.
    virtual uint32_t takeNextId();
    // The "id" and "name" property setters; subclasses may refine them.
    virtual void setIdProperty(KvExecutionContext &context, uint32_t partId, uint32_t newId);
    virtual void setNameProperty(KvExecutionContext &context, KvStringRef value);
    // Appearance and state setters; a change redraws an open control.
    virtual void setShowBorder(bool on);
    virtual void setShowFocusBorder(bool on);
    virtual void setBorderWidth(uint32_t width);
    virtual void setOpaque(bool on);
    virtual void setShadow(bool on, bool hasOffset, int32_t offset);
    virtual void setThreeD(bool on);
    virtual void setVisible(KvExecutionContext &context, uint32_t partId, bool visible);
    virtual void setInvisible(KvExecutionContext &context, uint32_t partId, bool invisible);
    virtual void setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled);
    virtual void setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled);
    virtual void setCantSelect(bool on);
    virtual void setBlendLevel(uint32_t level);
    virtual void setTheme(uint32_t theme);
    virtual void setThemeClass(uint32_t themeClass);
    // Colour, pixel and pattern setters of one slot (0..7). A named colour
    // with an empty name clears the slot; a null pixel does nothing; a null
    // or zero pattern removes it.
    virtual void setColorSlot(KvExecutionContext &context, uint32_t slot, const KvInterfaceNamedColor &color);
    virtual void setPixelSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *pixel);
    virtual void setPatternSlot(KvExecutionContext &context, uint32_t slot, const uint32_t *id);
    // Text attribute setters: null or 0 clears the explicit attribute.
    virtual void setTextFont(KvExecutionContext &context, KvStringRef font);
    virtual void setTextSize(KvExecutionContext &context, uint32_t size);
    virtual void setTextStyle(KvExecutionContext &context, uint16_t style);
    virtual void setTextHeight(KvExecutionContext &context, uint32_t height);
    // Geometry setters; the effective forms take the transient outset off.
    virtual void setWidth(KvExecutionContext &context, uint32_t width);
    virtual void setEffectiveWidth(KvExecutionContext &context, uint32_t width);
    virtual void setHeight(KvExecutionContext &context, uint32_t height);
    virtual void setEffectiveHeight(KvExecutionContext &context, uint32_t height);
    virtual void setRectangleProperty(KvExecutionContext &context, const KvRectangle &rectangle);
    virtual void setEffectiveRectangleProperty(KvExecutionContext &context, const KvRectangle &rectangle);
    // Custom properties, offered to getProp and setProp handlers first. A
    // nested key path is not supported (false).
    // An element key reaches a widget's element handlers; the object's own
    // sets ignore it.
    virtual bool getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                   uint32_t pathLength, KvTaggedValue &r_value, KvValueRef elementKey = nullptr);
    virtual bool setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                                   uint32_t pathLength, const KvTaggedValue &value, KvValueRef elementKey = nullptr);
    // A property owners pass on to their children (text attributes, theme)
    // changed on this object or an owner; groups pass it on.
    virtual void parentPropertyChanged();

    // --- flags and state ---
    bool changeFlags(uint32_t set, uint32_t mask);
    bool changeState(uint32_t set, uint32_t mask);
    bool setExtendedFlags(uint8_t set, uint8_t mask);
    void setFlags(uint32_t set, uint32_t mask) { changeFlags(set, mask); }
    void setState(uint32_t set, uint32_t mask) { changeState(set, mask); }
    uint32_t getFlags() const { return m_flags; }
    uint32_t getState() const { return m_state; }
    uint8_t getExtraFlags() const { return m_extraFlags; }
    uint8_t getInternalFlags() const { return m_internalFlags; }
    void setInternalFlags(uint8_t set, uint8_t mask) { m_internalFlags = uint8_t((m_internalFlags & ~mask) | set); }
    bool getFlag(uint32_t mask) const { return (m_flags & mask) != 0; }
    bool getStateFlag(uint32_t mask) const { return (m_state & mask) != 0; }
    void setMessagesBlocked(bool allowed) {
        changeState(allowed ? 0u : uint32_t(kKvObjectStateMessagesBlocked), kKvObjectStateMessagesBlocked);
    }
    bool isVisible(bool effective);
    bool isDisabled() const { return getFlag(kKvObjectFlagDisabled); }
    bool isSelectable(bool ownOnly);
    bool isOwnedBy(KvObject *object);
    // The rectangle every geometry write goes through: an unchanged one does
    // nothing; fields are clamped to their range.
    void changeRectangle(KvExecutionContext &context, bool effective, const KvRectangle &rectangle);
    // A group owner recomputes its bounds; true when they changed.
    bool signalParentGroupChanged();
    // After show and hide: a hidden object loses the focus, the parent group
    // is updated and the object under the mouse is found again.
    void signalVisibilityChanged(bool hidden, bool updateParent);
    // Sends getProp or setProp: the set name is the message and the key the
    // parameter, or the key is the message for the default set. Not handled
    // at once with messages locked or from the object's own handler of that
    // name.
    KvEngineStatus sendGetProp(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                               KvTaggedValue &r_value);
    KvEngineStatus sendSetProp(KvExecutionContext &context, KvNameRef setName, KvNameRef key, KvValueRef value);
    // The properties array: the type's keys read at once, and an array
    // applied back in priority order; failing properties are skipped.
    bool getPropertiesArray(KvExecutionContext &context, uint32_t partId, bool effective, KvArrayRef &r_array);
    void setPropertiesArray(KvExecutionContext &context, uint32_t partId, KvArrayRef array);
    bool stackShowsInvisibles();

    // --- identity ---
    uint32_t getId() const { return m_id; }
    void setId(uint32_t id) { m_id = id; }
    uint16_t getAltId() const { return m_altId; }
    KvNameRef getName() const { return m_name; }
    bool hasName(KvNameRef name) const;
    // Retains the new name.
    void setName(KvNameRef name);
    bool setNameFromCString(const char *chars);
    // Retains the owner's handle; none unplaces the object.
    void setOwner(KvObject *owner);
    KvObject *getOwner() const { return KvObjectHandleGet(m_owner); }
    // The owner while it exists; null otherwise.
    KvObject *getParent() const;
    void setAltId(uint16_t altId) { m_altId = altId; }
    KvObjectHandle *getOwnerHandle() const { return m_owner; }
    // The object's text forms of codes 217-224 and 743; false for others.
    bool formatNameProperty(uint32_t code, KvStringRef &r_text);
    bool getNameProperty(uint32_t code, KvStringRef &r_text) { return formatNameProperty(code, r_text); }

    // Sets a property through a context of its own; false only when the
    // setter failed with an error.
    bool setPropertyValue(uint32_t propertyId, KvValueRef value);

    // --- geometry ---
    void applyRect(const KvRectangle &rectangle);
    uint8_t getBorderWidth() const { return m_borderWidth; }
    int8_t getShadowOffset() const { return m_shadowOffset; }
    void setShadowOffset(int8_t offset) { m_shadowOffset = offset; }
    uint8_t getInk() const { return m_ink; }
    uint8_t getOpacity() const { return m_opacity; }

    // --- snapshots ---
    // The object drawn into a new bitmap of premultiplied pixels: a card
    // over its rectangle, a control over its rectangle grown by its outset
    // (and its effects' extent with effects), clipped to the region when
    // given, scaled to the size when given. None for a stack, an empty area
    // or a size of 0 or below; the caller frees it.
    KvImageBitmap *snapshot(const KvRectangle *region, const KvPoint *size, double scale, bool withEffects);
    // Draws the object as its snapshot does (card: over the area) into a
    // context whose user space is the card's.
    void drawForSnapshot(KvGraphicsContext &context, const KvRectangle &area, bool withEffects);
    // Whether the two overlap: by rectangles for threshold 0, else where
    // both have drawn pixels of alpha at least the threshold; false from 256.
    bool intersects(KvObject *other, uint32_t threshold);

    // --- open state ---
    uint32_t getOpenCount() const { return m_openCount; }
    int32_t getBusyCount() const { return m_busyCount; }
    void addBusy(int32_t delta) { m_busyCount += delta; }

    // --- script and handlers ---
    KvStringRef getScript() const { return m_script; }
    // Replaces the text; the parsed handlers are left alone.
    void setScriptText(KvStringRef text);
    // Frees the parsed handlers; they are parsed again on next use.
    void freeHandlers();
    // Forgets which messages the script handles and that its parse failed
    // (for a new script).
    void clearHandlerFlags();
    KvParsedScript *getHandlers() const { return m_handlers; }
    uint8_t getHandlerFlags() const { return m_handlerFlags; }
    bool parseScript(bool reportErrors, bool force);
    KvScriptHandler *findHandler(uint32_t kind, KvNameRef name);
    bool hasHandlerOfKind(uint32_t kind, KvNameRef name);
    // A one-off statement text run as a message handler: 1 or 0.
    uint32_t domess(KvStringRef text, KvMessageParameter *parameters, bool clearErrorsOnFailure);
    void evalExpression(KvExecutionContext &context, KvStringRef text, KvValueRef &r_value);
    void editScript(KvStringRef position);

    // --- behaviour ---
    KvParentScriptUse *getParentScriptUse() const { return m_parentScript; }
    // Takes over the use (destroying the one held).
    void setParentScriptUse(KvParentScriptUse *use);
    bool setParentScriptByName(uint32_t objectId, KvNameRef stackName);
    KvObject *getParentScript();

    // --- message routine (message_routine.cpp) ---
    static KvEngineStatus message(KvObject *object, KvNameRef name, KvMessageParameter *parameters,
                                  bool changeDefault, bool send, bool force);
    static KvEngineStatus messageWithValue(KvObject *object, KvNameRef name, KvValueRef value);
    static KvEngineStatus messageWithValues2(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second);
    static KvEngineStatus messageWithValues3(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second,
                                             KvValueRef third);
    static KvEngineStatus messageWithValues4(KvObject *object, KvNameRef name, KvValueRef first, KvValueRef second,
                                             KvValueRef third, KvValueRef fourth);
    static KvEngineStatus messageWithInteger(KvObject *object, KvNameRef name, int32_t first);
    static KvEngineStatus messageWithIntegers2(KvObject *object, KvNameRef name, int32_t first, int32_t second);
    static KvEngineStatus messageWithIntegers3(KvObject *object, KvNameRef name, int32_t first, int32_t second,
                                               int32_t third);
    static KvEngineStatus messageWithIntegers4(KvObject *object, KvNameRef name, int32_t first, int32_t second,
                                               int32_t third, int32_t fourth);
    static KvEngineStatus conditionalMessage(KvObject *object, uint8_t mask, KvNameRef name);
    static KvEngineStatus dispatch(KvObject *object, uint32_t kind, KvNameRef name, KvMessageParameter *parameters);
    KvEngineStatus executeHandler(uint32_t kind, KvNameRef name, KvMessageParameter *parameters);
    // handleMessage as a handler call of this object's own handlers makes
    // it when nothing can come before its script (no front scripts, no
    // behaviours, takesMessagesOwnScriptFirst): false, with nothing run,
    // when the script has no public handler of the kind and name.
    bool handleInOwnScript(uint32_t kind, KvNameRef name, KvMessageParameter *parameters, KvEngineStatus &r_status);
    // handleInOwnScript in halves, for a call site that keeps the handler it
    // found while the route's number stays the same: whether nothing
    // comes before the own script, its public handler of the kind and name
    // (null when none), and running that handler as handleInOwnScript does.
    bool routesOwnScriptFirst() { return m_parentScript == nullptr && takesMessagesOwnScriptFirst(); }
    KvScriptHandler *findOwnPublicHandler(uint32_t kind, KvNameRef name);
    KvEngineStatus runOwnScriptHandler(KvScriptHandler *handler, uint32_t kind, KvNameRef name,
                                       KvMessageParameter *parameters);
    // The rest of that run for a status other than normal: a target the
    // handler deleted, a pass on along the path, the error's object.
    KvEngineStatus endOwnScriptRun(KvEngineStatus status, bool targetExisted, uint32_t kind, KvNameRef name,
                                   KvMessageParameter *parameters);
    KvEngineStatus runParentScripts(uint32_t kind, KvNameRef name, KvMessageParameter *parameters);
    KvEngineStatus runHandler(KvScriptHandler *handler, KvMessageParameter *parameters);
    KvEngineStatus runParentScriptHandler(KvScriptHandler *handler, KvMessageParameter *parameters,
                                          KvParentScriptUse *use);
    void sendErrorDialog();
    void notifyMessageHandled(uint32_t kind, KvNameRef name, bool handled);

    // --- deferred deletion ---
    void acquireDeletionFrame();
    void scheduleDeletion() { releaseDeletionFrame(false); }
    void releaseDeletionFrameUse();
    // Around a handler run, so that an object deleted by its own handler
    // outlives the wait loop running it; answers the frame to restore.
    KvDeletionFrame *lendDeletionFrame();
    void restoreDeletionFrame(KvDeletionFrame *saved);
    KvDeletionFrame *getDeletionFrame() const { return m_deletionFrame; }

    // --- listeners ---
    void signalPropertyChanged(uint32_t propertyId);
    void signalLayerChanged(uint8_t mask);

    // --- native layer ---
    KvNativeLayer *getNativeLayer() const { return m_nativeLayer; }
    // A layer made by the platform for the view replaces the old one (none
    // drops it); false, with the old layer kept, when it cannot be made.
    bool setNativeLayer(void *view);
    // The layer's platform view; null without a layer.
    void *getNativeView();

    uint32_t computeMinimumStackFileVersion();

    // --- stack-file records (object_record_read.cpp, object_record_write.cpp) ---
    // The class's whole record, tag byte first; a class without a record
    // form answers 2.
    virtual KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                            KvStackFileContext &context);
    // The class's record after its tag byte.
    virtual KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);
    // The extension block's class part, then its base part.
    virtual KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version);
    virtual KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining);
    // The base record every class writes first. With a deferred font index
    // (stacks, whose font table follows their record) the index is handed
    // back and flags bit 3 stays set until it is applied.
    KvIoStatus saveObjectRecord(KvIoHandle *handle, bool dropId, bool needsExtension, uint32_t version,
                                KvStackFileContext &context);
    KvIoStatus loadObjectRecord(KvIoHandle *handle, uint32_t version, KvStackFileContext &context,
                                uint16_t *r_deferredFontIndex = nullptr);
    KvIoStatus saveExtendedBase(KvObjectOutputStream &stream, uint32_t version);
    uint32_t measureExtendedBase(uint32_t version);
    KvIoStatus loadExtendedBase(KvObjectInputStream &stream, uint32_t version, uint32_t remaining);
    void setRawFlags(uint32_t flags) { m_flags = flags; }
    void setInk(uint8_t ink) { m_ink = ink; }
    uint32_t getTheme() const { return m_theme; }
    uint32_t getThemeClass() const { return m_themeClass; }
    KvStringRef getTooltip() const { return m_tooltip; }

    // --- custom property sets (custom_property_sets.cpp) ---
    KvNameRef getCustomPropertySetName();
    KvCustomPropertySet *findCustomPropertySet(KvNameRef name, bool emptyMeansCurrent);
    KvCustomPropertySet *findOrCreateCustomPropertySet(KvNameRef name, bool emptyMeansCurrent);
    KvCustomPropertySet *&customPropertySets() { return m_customProperties; }
    void copyCustomPropertySets(const KvObject &source);
    void freeCustomPropertySets();
    KvIoStatus saveCustomProperties(KvIoHandle *handle, uint32_t version);
    KvIoStatus loadCustomProperties(KvIoHandle *handle, uint32_t version, KvStackFileContext &context);

    // --- colours and patterns (object_colours.cpp) ---
    bool getColorIndex(uint32_t slot, uint16_t &r_index) const;
    bool getPatternIndex(uint32_t slot, uint16_t &r_index) const;
    uint16_t insertColorSlot(uint32_t slot);
    void removeColorSlot(uint32_t slot, uint16_t index);
    uint16_t insertPatternSlot(uint32_t slot);
    void removePatternSlot(uint32_t slot, uint16_t index);
    // Stores a colour (and its name, retained; null for none) in the slot,
    // replacing a pattern there.
    bool setColor(uint32_t slot, const KvColor &color, KvStringRef name);
    bool getColor(uint32_t slot, KvColor &r_color, KvStringRef &r_name) const;
    void removeColor(uint32_t slot);
    uint32_t getPixelColor(uint32_t slot);
    bool getColorOrPattern(uint32_t slot, bool reversed, bool themed, KvColor &r_color, void *&r_pattern,
                           int32_t &r_originX, int32_t &r_originY, KvObject *themeObject, bool themeFlag);
    bool setPattern(uint32_t slot, KvStringRef text);
    bool setPatterns(KvStringRef text);
    bool getPatternId(uint32_t slot, uint32_t &r_id) const;
    uint16_t getColorPatternMask() const { return m_colorPatternMask; }
    KvObject *resolveImage(uint32_t id);
    KvObject *resolveImageByName(KvNameRef name);
    // While the object is open its patterns hold cache references.
    void acquirePatterns();
    void releasePatterns();

    // --- drawing (object_drawing.cpp) ---
    // The effective colour or pattern of the slot as the context's
    // foreground; reversed swaps top and bottom and takes the hilite for
    // the background.
    void setDrawingForeground(KvDrawingContext *context, uint32_t slot, bool reversed, bool themed = false);
    // A shadow inside the rectangle, along its bottom and right edges (top
    // and left for a negative offset).
    void drawShadow(KvDrawingContext *context, const KvRectangle &rect, int32_t offset);
    // Kinds 2 and 3 are pressed; the shape follows the look and feel.
    void draw3DBorder(KvDrawingContext *context, const KvRectangle &rect, uint32_t kind, uint32_t width);
    void drawBorder(KvDrawingContext *context, const KvRectangle &rect, uint32_t width);
    void drawDottedRect(KvDrawingContext *context, const KvRectangle &rect);
    // Right to left when the text does not resolve left to right.
    void drawTextAt(KvDrawingContext *context, int16_t x, int16_t y, KvStringRef text, KvFont *font);
    // Moves the rectangle beside or onto the other one (horizontal codes
    // 1-5, vertical 6-10; other codes leave that axis).
    void alignRect(const KvRectangle &other, uint32_t horizontal, uint32_t vertical);

    // --- text attributes and fonts (object_text_attributes.cpp) ---
    uint32_t getFontAttributes(KvNameRef &r_name, uint16_t &r_size, uint16_t &r_style);
    KvNameRef getTextFont();
    uint16_t getTextSize();
    uint16_t getTextStyle();
    uint16_t getTextHeight();
    uint16_t getStoredTextHeight() const { return m_textHeight; }
    uint8_t getTextAttributeFlags() const { return m_textAttributeFlags; }
    KvTextAttributes *getTextAttributesRecord() const { return m_textAttributes; }
    void setTextAttributeFlags(uint8_t flags) { m_textAttributeFlags = flags; }
    bool setFontAttributes(KvStringRef name, uint16_t size, uint16_t style);
    bool setTextAttributes(uint32_t mask, KvStringRef name, uint16_t size, uint16_t style);
    bool copyTextAttributes(const KvObject &source);
    void freeTextAttributes();
    bool hasTextAttributes() const;
    bool hasTextAttributesInRecord();
    bool needsTextAttributeSet();
    bool hasUnicodeFontMark() const;
    uint16_t getFontTableIndex(KvStackFileContext &context);
    void applyFontTableEntry(KvStackFileContext &context, uint16_t index);
    bool usesInheritedFont();
    uint32_t getEffectiveTheme();

    // --- the resolved font (object_fonts.cpp) ---
    // Resolves the font from the object's attributes, its owner's font or
    // the default font; inheritOnly refuses the fonts that are not an
    // owner's. True when a font was resolved.
    bool mapFont(bool inheritOnly);
    void releaseFont();
    KvFont *getFont() const { return m_font; }
    // A new reference to the object's font, resolved for the time when the
    // object has none; null when none can be.
    KvFont *copyFont();
    // {0, -ascent, width, ascent + descent} in the object's font.
    void measureText(KvStringRef text, KvGRectangle &r_rect);

    // --- bitmap effects of controls and groups (bitmap_effects.cpp) ---
    KvBitmapEffects *getBitmapEffects() const { return m_bitmapEffects; }
    // Takes over the record (null removes the effects).
    void setBitmapEffects(KvBitmapEffects *effects);
    KvBitmapEffects *&bitmapEffectsSlot() { return m_bitmapEffects; }

protected:
    // The script's parse without the checks of parseScript.
    bool parseHandlers(bool reportErrors);
    void cancelIdle();

    uint32_t m_id;
    KvObjectHandle *m_owner;
    KvNameRef m_name;
    uint32_t m_flags;
    KvRectangle m_rect;
    KvColor *m_colors;
    KvStringRef *m_colorNames;
    KvStringRef m_script;
    KvObjectPattern *m_patterns;
    KvParsedScript *m_handlers;
    KvCustomPropertySet *m_customProperties;
    uint32_t m_state;
    int32_t m_busyCount;
    uint16_t m_textHeight;
    uint16_t m_colorPatternMask;
    uint16_t m_colorCount;
    uint16_t m_patternCount;
    uint16_t m_altId;
    uint8_t m_handlerFlags;
    uint8_t m_borderWidth;
    int8_t m_shadowOffset;
    uint8_t m_ink;
    uint8_t m_extraFlags;
    uint8_t m_opacity;
    uint8_t m_textAttributeFlags;
    uint8_t m_listenerFlags;
    uint8_t m_internalFlags;
    uint32_t m_theme;
    uint32_t m_themeClass;
    KvStringRef m_tooltip;
    KvParentScriptUse *m_parentScript;
    KvObjectHandle *m_handle;
    uint32_t m_openCount;
    KvFont *m_font;
    KvTextAttributes *m_textAttributes;
    KvDeletionFrame *m_deletionFrame;
    KvNativeLayer *m_nativeLayer;
    KvBitmapEffects *m_bitmapEffects = nullptr;
};
