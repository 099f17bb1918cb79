// The button: push button, check box, radio button, menu button and menu
// item in one class. The stored style lives in the low bits of the flags
// word and the script style is derived from it and the border, opacity and
// shadow flags. Hilites are kept per card (or shared) in card-data records;
// the state word caches the current card's. A menu button's panels are
// menu stacks built from its menu text or named by menuName.
#pragma once

#include <cstdint>

#include "engine/objects/stacks/card_data.h"
#include "engine/objects/controls/control.h"

class KvCard;
class KvField;
class KvStack;
class KvGroup;
class KvImage;

// Takes a menu button's choices in place of its "menuPick" (a menu popped
// up by module code, which waits for the item itself).
class KvButtonPickReceiver {
public:
    virtual void menuPicked(KvStringRef item) = 0;

protected:
    ~KvButtonPickReceiver() = default;
};

// Bits of the flags word the button gives meaning to.
constexpr uint32_t kKvButtonFlagStyleMask = 0x7;
constexpr uint32_t kKvButtonFlagAutoArm = 0x4000;
constexpr uint32_t kKvButtonFlagAutoHilite = 0x8000;
constexpr uint32_t kKvButtonFlagSharedHilite = 0x10000;
constexpr uint32_t kKvButtonFlagShowIcon = 0x20000;
constexpr uint32_t kKvButtonFlagShowName = 0x40000;
constexpr uint32_t kKvButtonFlagDefault = 0x80000;
constexpr uint32_t kKvButtonFlagShowHilite = 0x100000;
constexpr uint32_t kKvButtonFlagHasLabel = 0x200000;
constexpr uint32_t kKvButtonFlagDefaultMargins = 0x400000;
constexpr uint32_t kKvButtonFlagHasMenuString = 0x800000;
constexpr uint32_t kKvButtonFlagHasLabelWidth = 0x1000000;
constexpr uint32_t kKvButtonFlagHasIcons = 0x2000000;
constexpr uint32_t kKvButtonFlagHasMenuLines = 0x4000000;
constexpr uint32_t kKvButtonFlagArmFill = 0x10000000;
constexpr uint32_t kKvButtonFlagArmBorder = 0x20000000;
constexpr uint32_t kKvButtonFlagHiliteFill = 0x40000000;
constexpr uint32_t kKvButtonFlagHiliteBorder = 0x80000000;
// What a new button gains over the object's defaults: a standard button.
constexpr uint32_t kKvButtonFlagsNew = 0xE005A200;
// A button made as a menu (type 51).
constexpr uint32_t kKvButtonFlagsNewMenu = 0x20142947;

// Bits of the state word.
constexpr uint32_t kKvButtonStateFocused = 0x10;
constexpr uint32_t kKvButtonStatePressed = 0x20;
constexpr uint32_t kKvButtonStateHilited = 0x40;
constexpr uint32_t kKvButtonStateArmed = 0x2000;
constexpr uint32_t kKvButtonStateMenuShowing = 0x4000;
constexpr uint32_t kKvButtonStateDefaultRing = 0x10000;
constexpr uint32_t kKvButtonStateToField = 0x20000;
constexpr uint32_t kKvButtonStateMixed = 0x100000;
constexpr uint32_t kKvButtonStateListScrollbar = 0x40000;
constexpr uint32_t kKvButtonStateSubmenuChosen = 0x80000;
constexpr uint32_t kKvButtonStateSticky = 0x200000;
constexpr uint32_t kKvButtonStateVisited = 0x400000;

// Stored styles (flags bits 0-2) and the derived script styles.
enum : uint32_t {
    kKvButtonStyleStandard = 0,
    kKvButtonStyleRoundRect = 1,
    kKvButtonStyleCheckbox = 3,
    kKvButtonStyleRadio = 4,
    kKvButtonStyleMenu = 5,
    kKvButtonStyleOval = 6,
    kKvButtonStyleRectangle = 7,
    kKvButtonStylePopup = 8,
    kKvButtonStyleTransparent = 9,
    kKvButtonStyleShadow = 10,
    kKvButtonStyleOpaque = 11,
};

enum : uint8_t {
    kKvButtonMenuModeNone = 0,
    kKvButtonMenuModeTabbed = 1,
    kKvButtonMenuModePulldown = 7,
    kKvButtonMenuModePopup = 8,
    kKvButtonMenuModeOption = 9,
    kKvButtonMenuModeCascade = 10,
    kKvButtonMenuModeComboBox = 11,
};

// Families are stored in four bits of the record.
constexpr int16_t kKvButtonMaxFamily = 15;
// Width of a check box or radio mark before the label.
constexpr int32_t KvButtonGetCheckWidth() { return 13; }

struct KvButtonIcons {
    KvObject *currentImage = nullptr;
    // armed, disabled, hilited, icon, visited, hover.
    uint32_t ids[6] = {0, 0, 0, 0, 0, 0};
};

extern const KvPropertyTable kKvButtonPropertyTable;

// The button being pressed: the hilite it took, or whether a check box or
// radio button shows its pressed look.
extern uint8_t g_buttonTrackState;
extern int16_t g_hoverTab;
extern int16_t g_pressedTab;

class KvButton : public KvControl {
public:
    KvButton();
    // Type 51 makes a menu button.
    explicit KvButton(bool menu);
    KvButton(const KvButton &source);
    ~KvButton() override;

    // --- object and control operations ---
    uint32_t getType() override { return kKvObjectTypeButton; }
    const char *getTypeString() override { return "button"; }
    const KvPropertyTable *getPropertyTable() override;
    bool visitSelf(KvObjectVisitor *visitor) override;
    KvIoStatus save(KvIoHandle *handle, uint32_t part, bool forceExtended, uint32_t version,
                    KvStackFileContext &context) override;
    KvIoStatus load(KvIoHandle *handle, uint32_t version, KvStackFileContext &context) override;
    KvIoStatus saveExtended(KvObjectOutputStream &stream, uint32_t part, uint32_t version) override;
    KvIoStatus loadExtended(KvObjectInputStream &stream, uint32_t version, uint32_t remaining) override;
    uint32_t open() override;
    uint32_t close() override;
    void focusIn() override;
    bool takeFocusNext() override;
    bool takeFocusPrevious() override;
    void focusOut() override;
    bool keyDown(KvStringRef text, uint32_t keyCode) override;
    bool keyUp(KvStringRef text, uint32_t keyCode) override;
    bool mouseMove(int32_t x, int32_t y) override;
    void mouseLeave() override;
    bool mouseDown(uint32_t button) override;
    bool mouseUp(uint32_t button, bool releasedElsewhere) override;
    bool mouseDoubleDown(uint32_t button) override;
    bool mouseDoubleUp(uint32_t button) override;
    // "internal" ends a default button's pulse and redraws it (button_parts.cpp).
    void deliverTimerMessage(KvNameRef name, KvMessageParameter *parameters) override;
    uint32_t getTransientOutset() override;
    bool getShape(KvObjectShape &r_shape) override;
    bool imageChanged(KvObject *image, bool forget) override;
    void setNameProperty(KvExecutionContext &context, KvStringRef value) override;
    void setShowBorder(bool on) override;
    void setEnabled(KvExecutionContext &context, uint32_t partId, bool enabled) override;
    void setDisabled(KvExecutionContext &context, uint32_t partId, bool disabled) override;
    // A combo box's entry field follows the button's enabled and cantSelect.
    void setCantSelect(bool on) override;
    uint32_t getThemeControlType() override;
    uint32_t getThemeControlPart() override { return 0; }
    uint32_t getThemeState() override;
    // The control's information with the button's own state bits.
    void getThemeDrawInfo(KvThemeDrawInfo &r_info) override;
    void draw(KvDrawingContext *context, const KvRectangle &dirty, bool isolated, bool sprite) override;
    KvControl *clone(bool place, uint32_t placement, bool invisible) override;
    KvControl *findByNumber(uint32_t type, uint32_t &x_count) override;
    KvControl *findByName(uint32_t type, KvNameRef name) override;
    bool countUpTo(uint32_t type, KvObject *target, uint32_t &x_count) override;
    bool maskHit(const KvRectangle &probe) override;
    void installAccelerator(KvObject *stack) override;
    void removeAccelerator(KvObject *stack) override;

    // --- per-card data ---
    KvCardData *copyCardData(uint32_t cardId, bool copy) override;
    void replaceCardData(KvCardData *&x_records, uint32_t cardId) override;
    void purgeCardData() override;
    void resetCardData() override;
    KvCardData *getCardHilites() const { return m_cardHilites; }
    // Takes over the record (the loader's).
    void appendCardRecord(KvCardData *record) { KvDLListAppend(record, m_cardHilites); }

    // --- hilites (card id 0: the current card) ---
    bool getHiliteForCard(uint32_t cardId);
    // Stores 0, 1 or 2 (mixed); true when the cached state changed.
    bool storeHiliteForCard(uint32_t cardId, uint32_t value);
    void setHiliteForCard(uint32_t cardId, uint32_t value);
    bool isHilited() const { return getStateFlag(kKvButtonStateHilited); }
    // Unhilites the other buttons of the family on the current card.
    void unhiliteFamily();

    // --- styles and the default ring ---
    uint32_t getStyle();
    uint32_t getStoredStyle() const { return m_flags & kKvButtonFlagStyleMask; }
    void setStyle(uint32_t style);
    bool isBox() const {
        return getStoredStyle() == kKvButtonStyleCheckbox || getStoredStyle() == kKvButtonStyleRadio;
    }
    bool isTabbed() const { return getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeTabbed; }
    // The card's way to move the ring between buttons.
    void setDefault(bool on);
    // The "default" property's change.
    void changeDefaultFlag(bool on);

    // --- clicks from the keyboard, a mnemonic or an accelerator ---
    void activate(uint32_t key);

    // --- menus (button_menu_panels.cpp) ---
    bool hasMenu();
    bool resolveMenu(bool create);
    void freeMenu(bool force);

    // --- menu fields (button_menu.cpp) ---
    void setMenuText(KvStringRef text);
    void setMenuMode(uint8_t mode);
    void setMenuName(KvNameRef name);
    // Not given: back to the default of 5.
    void setMenuLines(bool given, uint16_t lines);
    // Pulldowns, popups and cascades report the item's path every time;
    // the line menus clamp to their lines and report a change.
    void setMenuHistory(int32_t wanted);
    // Options and combo boxes show line menuHistory; true when the label changed.
    bool updateLabelFromHistory();
    // Offset and length of line menuHistory; (0, 0) past the last line.
    KvIndexRange getMenuHistoryRange();
    // "menuPick", then "mouseUp" when nothing handled it; with a pick
    // receiver the choice goes to it and no message is sent.
    void sendMenuPick(KvStringRef choice);
    // Borrowed; none sends the messages again.
    void setPickReceiver(KvButtonPickReceiver *receiver) { m_pickReceiver = receiver; }
    void sendTabPick(KvStringRef choice, KvStringRef previous);
    bool getSelectedChunk(KvStringRef &r_text);
    bool getSelectedLine(KvStringRef &r_text);
    bool getSelectedText(KvStringRef &r_text);

    // --- menu panels and tracking (button_menu_panels.cpp, button_menu_tracking.cpp) ---
    KvStack *getMenuStack();
    void adoptMenuStack(KvStack *stack);
    void setItemsReportName(bool value);
    void openMenu(bool grab);
    // With a popup showing, the object's close; else the panel closes.
    void closeMenu(bool focus, bool disarm) override;
    bool isMenuShowing() const { return getStateFlag(kKvButtonStateMenuShowing); }
    // A native menu (button_native_menu.cpp): popped up, then the choice
    // goes to the menu history, the label of a line menu and "menuPick";
    // nothing chosen in a line menu sends "mouseRelease".
    void showNativeMenu();

    // --- the entry field of a combo box (button_entry_field.cpp) ---
    // Made at the first open of a combo box (or when a button becomes one),
    // deleted at the last close; removing it hands its text to the label.
    void createEntryField();
    void removeEntryField();
    // The label takes the entry field's text.
    void syncLabelFromEntryField();
    KvField *getEntryField() const { return m_entryField; }
    // Stores the rectangle and places the entry field over it.
    void setRect(const KvRectangle &rectangle) override;
    // The text attributes reach the entry field and remake a built panel.
    void setTextFont(KvExecutionContext &context, KvStringRef font) override;
    void setTextSize(KvExecutionContext &context, uint32_t size) override;
    void setTextStyle(KvExecutionContext &context, uint16_t style) override;
    void setTextHeight(KvExecutionContext &context, uint32_t height) override;

    // --- label, mnemonic, icons ---
    // The label when set, else the name (not retained).
    KvStringRef getLabel();
    void setLabel(KvStringRef text);
    void installMnemonic();
    void removeMnemonic();
    void updateIcon();
    void setIcon(uint32_t index, uint32_t id);
    void setFamily(int16_t value) { family = value; }

    // --- tabs ---
    // Splits the menu text at line ends into the tab labels.
    void splitTabs();
    uint32_t getTabCount() const { return m_tabCount; }
    KvStringRef getTab(uint32_t index) const { return m_tabs[index]; }
    // 65535 when the last mouse position is off the strip; else the index
    // (0-based) of the tab under it, or the count.
    uint32_t tabAtPoint(int32_t startX);
    int32_t measureTabs();
    int32_t tabWidth(KvStringRef tab);

    // --- drawing helpers (button_draw.cpp) ---
    void redrawAfterMouseChange();
    // Only an icon shows: no name, border, fill or hilite marks.
    bool showsIconOnly();
    int32_t formattedWidth();
    int32_t formattedHeight();
    KvRectangle bodyRect() const;

    // --- fields (the property table, the records and tests read them) ---
    KvStringRef label = nullptr;        // retained, only with hasLabel
    KvNameRef menuName = nullptr;       // retained
    KvStringRef menuString = nullptr;   // retained
    KvStringRef acceleratorText = nullptr;
    KvButtonIcons *icons = nullptr;
    uint16_t menuHistory = 1;
    uint16_t menuLines = 5;
    // 32 bits in memory so that keys such as "help" round-trip; records
    // keep the low 16 bits.
    uint32_t acceleratorKey = 0;
    int16_t labelWidth = 0;
    int16_t family = 0;
    uint8_t menuLevel = 0;
    uint8_t menuMouseButton = 1;
    uint8_t menuMode = kKvButtonMenuModeNone;
    uint8_t acceleratorModifiers = 0;
    uint8_t mnemonic = 0;
    uint8_t itemKind = 0;
    uint8_t iconGravity = 0;
    bool reportsName = false;
    bool pulsePending = false;  // a themed default button's "internal" is scheduled
    void *nativeMenu = nullptr; // the platform's menu while it shows one
    uint8_t mouseInside = 0;

private:
    void initialise();
    KvCardData *findCardRecord(uint32_t key);
    uint32_t hiliteKey(uint32_t cardId);
    uint32_t currentCardId();
    KvCard *getCard();
    KvStack *getOwnStack();
    void clearTabs();
    void freeIcons();
    bool insideRect(int32_t x, int32_t y) const;
    // The look counts as Macintosh (emulated or through the theme).
    bool macLook() const;
    // The transient outset with the focus as given.
    uint32_t transientOutset(bool focused);

    // Event steps (button_events.cpp).
    bool pressBrowse();
    void releaseBrowse(bool releasedElsewhere);
    void trackMove(int32_t x, int32_t y);
    void sendMessageWithNumber(KvNameRef name, uint32_t number);
    void deliverMenuPick(KvValueRef first, KvValueRef second);
    void updateMenuBarIfOwner();
    void setLabelField(KvStringRef text);
    uint32_t getNumberOnCard();
    bool menuPress(uint32_t button);
    bool menuMove(int32_t x, int32_t y);
    bool menuRelease(uint32_t button, bool releasedElsewhere);
    bool menuKey(KvStringRef text, uint32_t keyCode);
    bool switchPulldown(KvButton *other, bool grab);
    void takeMenuChoice(uint32_t button);
    KvObjectHandle *m_menuStack = nullptr;
    // A menu style in combo-box mode holds an entry field while open.
    bool holdsEntryField() const;
    // The last mouse position lies on the entry field, which takes it.
    bool pressInEntryField();
    void placeEntryField();
    void setEntryFieldText(KvStringRef text);
    void remakeOwnPanel();
    // The list panel of a combo box or a Windows 95 option menu.
    bool buildListPanel();
    KvField *m_entryField = nullptr;

    KvCardData *m_cardHilites = nullptr;
    KvStringRef *m_tabs = nullptr;
    uint32_t m_tabCount = 0;
    KvButtonPickReceiver *m_pickReceiver = nullptr;
    // Between a focusIn that took the focus and the focusOut that gives it
    // up: the card clears the focused bit before it calls focusOut, and a
    // click's release clears the armed bit.
    bool m_hasFocus = false;
};

// The menus open now, the time and place (in its panel's coordinates) of
// the click that opened the last, and whether a panel is reporting its item
// (button_menu_panels.cpp).
extern uint8_t g_menuDepth;
extern uint8_t g_menuReleasing;
extern uint32_t g_menuOpenTime;
extern KvPoint g_menuClickLocation;

// The button at the object, or null. By class, not type code: other
// controls may answer the button's type code.
inline KvButton *KvButtonCast(KvObject *object) { return dynamic_cast<KvButton *>(object); }

// The built-in radio marks of the emulated Macintosh look (button_radio_marks.cpp).
extern KvImage *g_radioMarkOff;
extern KvImage *g_radioMarkOffPressed;
extern KvImage *g_radioMarkOn;
extern KvImage *g_radioMarkOnPressed;
// A new set of open, invisible images owned by the dispatcher takes the
// place of the current one.
void KvButtonCreateRadioMarkImages(void);
void KvButtonDestroyRadioMarkImages(void);
// The encoded marks: off, off pressed, on, on pressed.
const uint8_t *KvButtonRadioMarkData(uint32_t index, uint32_t &r_length);

// Tabs follow the mouse and choose at the release.
bool KvButtonTabsUseHotTracking(void);
