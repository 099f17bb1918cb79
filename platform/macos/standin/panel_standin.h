// Stand-in open, save and colour panels, with the few views the dialogs put
// in them (text labels, pop-up buttons, push buttons, plain containers).
// There is no user here: a panel is answered by the responder a test
// installs, and without one it is cancelled at once. Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct KvStandinRect {
    double x, y, width, height;
};

// Return codes of a panel.
enum : int32_t {
    kKvStandinPanelCancelButton = 0,
    kKvStandinPanelOKButton = 1,
};

enum : uint32_t {
    kKvStandinKeyCodeEscape = 53,
    kKvStandinKeyCodeReturn = 36,
};

// Style mask bits of panels.
enum : uint32_t {
    kKvStandinWindowTitled = 1u << 0,
    kKvStandinWindowClosable = 1u << 1,
    kKvStandinWindowResizable = 1u << 3,
};

class KvStandinView {
public:
    explicit KvStandinView(KvStandinRect frame) : m_frame(frame) {}
    virtual ~KvStandinView();
    KvStandinView(const KvStandinView &) = delete;
    KvStandinView &operator=(const KvStandinView &) = delete;

    virtual const char *className() const { return "NSView"; }
    KvStandinRect frame() const { return m_frame; }
    void setFrame(KvStandinRect frame) { m_frame = frame; }
    // Subviews are owned by their superview.
    void addSubview(KvStandinView *view);
    // Gives the subview back to the caller.
    void removeFromSuperview();
    const std::vector<KvStandinView *> &subviews() const { return m_subviews; }
    KvStandinView *superview() const { return m_superview; }
    // Counted for tests of a file list that must be reloaded.
    void reloadData() { m_reloads++; }
    uint32_t reloadCount() const { return m_reloads; }

private:
    KvStandinRect m_frame;
    std::vector<KvStandinView *> m_subviews;
    KvStandinView *m_superview = nullptr;
    uint32_t m_reloads = 0;
};

// A view whose class name a test chooses (the panel's file list).
class KvStandinNamedView : public KvStandinView {
public:
    KvStandinNamedView(KvStandinRect frame, const char *name) : KvStandinView(frame), m_name(name) {}
    const char *className() const override { return m_name; }

private:
    const char *m_name;
};

class KvStandinTextField : public KvStandinView {
public:
    using KvStandinView::KvStandinView;
    void setStringValue(const std::string &text) { m_text = text; }
    const std::string &stringValue() const { return m_text; }
    bool editable = true, selectable = true, bordered = true, drawsBackground = true;
    int32_t alignment = 0;

private:
    std::string m_text;
};

class KvStandinPopUpButton : public KvStandinView {
public:
    using KvStandinView::KvStandinView;
    void addItemWithTitle(const std::string &title) { m_items.push_back(title); }
    const std::vector<std::string> &itemTitles() const { return m_items; }
    int32_t indexOfSelectedItem() const { return m_items.empty() ? -1 : m_selected; }
    // What the user does: selects an item and the action runs.
    void selectItemAtIndex(int32_t index);
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    bool autoenablesItems = true;

private:
    std::vector<std::string> m_items;
    int32_t m_selected = 0;
    std::function<void()> m_action;
};

class KvStandinButton : public KvStandinView {
public:
    using KvStandinView::KvStandinView;
    void setTitle(const std::string &title) { m_title = title; }
    const std::string &title() const { return m_title; }
    void setAction(std::function<void()> action) { m_action = std::move(action); }
    void performClick() {
        if (m_action)
            m_action();
    }
    int32_t bezelStyle = 0;
    int32_t buttonType = -1;
    bool hasImage = true;

private:
    std::string m_title;
    std::function<void()> m_action;
};

class KvStandinSavePanel;

// The panel's delegate: whether a file shows in its list.
class KvStandinPanelDelegate {
public:
    virtual bool shouldShowFilename(KvStandinSavePanel *panel, const std::string &path) = 0;

protected:
    virtual ~KvStandinPanelDelegate() = default;
};

class KvStandinSavePanel {
public:
    // A new panel; the caller deletes it.
    static KvStandinSavePanel *savePanel();
    virtual ~KvStandinSavePanel() = default;
    KvStandinSavePanel(const KvStandinSavePanel &) = delete;
    KvStandinSavePanel &operator=(const KvStandinSavePanel &) = delete;

    virtual bool isOpenPanel() const { return false; }
    void setTitle(const std::string &text) { m_title = text; }
    void setMessage(const std::string &text) { m_message = text; }
    void setPrompt(const std::string &text) { m_prompt = text; }
    const std::string &title() const { return m_title; }
    const std::string &message() const { return m_message; }
    const std::string &prompt() const { return m_prompt; }
    bool canCreateDirectories = false;
    // Borrowed: the view stays its maker's.
    void setAccessoryView(KvStandinView *view) { m_accessory = view; }
    KvStandinView *accessoryView() const { return m_accessory; }
    void setDelegate(KvStandinPanelDelegate *delegate) { m_delegate = delegate; }
    KvStandinPanelDelegate *delegate() const { return m_delegate; }
    // The panel's own content, in which its file list sits.
    KvStandinView *contentView() { return &m_content; }
    // Set up by begin or run: the folder and file the panel starts with.
    const std::string &directory() const { return m_directory; }
    const std::string &file() const { return m_file; }

    int32_t runModalForDirectory(const std::string &directory, const std::string &file);
    // The sheet ends through didEnd(code), at once or when the responder or
    // a test ends it later (endSheet).
    void beginSheetForDirectory(const std::string &directory, const std::string &file, uint32_t window,
                                std::function<void(int32_t)> didEnd);
    bool isSheetRunning() const { return static_cast<bool>(m_didEnd); }
    void endSheet(int32_t code);
    uint32_t sheetWindow() const { return m_sheetWindow; }

    // What the user chose.
    void setChosen(std::vector<std::string> paths) { m_chosen = std::move(paths); }
    std::string filename() const { return m_chosen.empty() ? std::string() : m_chosen.front(); }
    const std::vector<std::string> &filenames() const { return m_chosen; }

protected:
    KvStandinSavePanel();

private:
    std::string m_title, m_message, m_prompt, m_directory, m_file;
    KvStandinView *m_accessory = nullptr;
    KvStandinPanelDelegate *m_delegate = nullptr;
    KvStandinView m_content;
    std::vector<std::string> m_chosen;
    std::function<void(int32_t)> m_didEnd;
    uint32_t m_sheetWindow = 0;
};

class KvStandinOpenPanel : public KvStandinSavePanel {
public:
    static KvStandinOpenPanel *openPanel();
    bool isOpenPanel() const override { return true; }
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;

private:
    KvStandinOpenPanel() = default;
};

// What the responder does with a file panel that runs.
enum class KvStandinPanelAnswer {
    kNow,   // the code it gives ends the panel at once
    kLater, // a sheet stays running until a test ends it
};
// Sets the code and, for OK, the chosen paths (setChosen).
typedef std::function<KvStandinPanelAnswer(KvStandinSavePanel *panel, int32_t &r_code)> KvStandinPanelResponder;
// None: panels are cancelled at once.
void KvStandinPanelSetResponder(KvStandinPanelResponder responder);

// The colour panel's delegate.
class KvStandinColorPanelDelegate {
public:
    virtual void windowDidBecomeKey() {}
    virtual void windowWillClose() {}
    virtual void windowDidResize() {}

protected:
    virtual ~KvStandinColorPanelDelegate() = default;
};

// One shared colour panel with 16-bit channels as fractions.
class KvStandinColorPanel {
public:
    static KvStandinColorPanel *sharedColorPanel();

    void setPickerMask(uint32_t mask) { m_pickerMask = mask; }
    uint32_t pickerMask() const { return m_pickerMask; }
    // Calibrated RGB.
    void setColor(double red, double green, double blue);
    void color(double &r_red, double &r_green, double &r_blue) const;
    // A colour in another model, as a picker might give it; color() then
    // answers none until converted.
    void setGrayColor(double white);
    bool colorIsRGB() const { return m_rgb; }
    void convertColorToRGB();

    // The content view is the panel's while it is set; the previous one goes
    // back to the caller.
    KvStandinView *contentView() const { return m_content; }
    KvStandinView *setContentView(KvStandinView *view);
    uint32_t styleMask = kKvStandinWindowTitled | kKvStandinWindowClosable | kKvStandinWindowResizable;
    int32_t level = 0;
    void setDelegate(KvStandinColorPanelDelegate *delegate) { m_delegate = delegate; }
    KvStandinColorPanelDelegate *delegate() const { return m_delegate; }
    // The button Return presses.
    KvStandinButton *defaultButton = nullptr;

    void makeKeyAndOrderFront();
    void close();
    bool isVisible() const { return m_visible; }
    // Resizes the content view and tells the delegate.
    void setContentSize(double width, double height);

    // Local monitors of key downs; a monitor that answers false swallows
    // the key. A key goes to the default button on Return.
    typedef std::function<bool(uint32_t keyCode)> KeyMonitor;
    uint32_t addLocalKeyMonitor(KeyMonitor monitor);
    void removeMonitor(uint32_t token);
    void keyDown(uint32_t keyCode);

private:
    KvStandinColorPanel();
    uint32_t m_pickerMask = 0;
    double m_red = 0, m_green = 0, m_blue = 0;
    bool m_rgb = true;
    KvStandinView *m_content;
    KvStandinColorPanelDelegate *m_delegate = nullptr;
    bool m_visible = false;
    std::vector<std::pair<uint32_t, KeyMonitor>> m_monitors;
    uint32_t m_nextToken = 1;
};

// Called when the colour panel comes to the front: the test acts as the
// user (setColor, a button's performClick, keyDown). None: the panel gets
// Escape at once.
typedef std::function<void(KvStandinColorPanel *panel)> KvStandinColorResponder;
void KvStandinColorPanelSetResponder(KvStandinColorResponder responder);

// The front panel: while one is set, stack windows take neither key status
// nor clicks.
void KvStandinSetFrontPanel(KvStandinColorPanel *panel);
KvStandinColorPanel *KvStandinGetFrontPanel(void);

// File system answers the stand-in has no source for: HFS type and creator
// codes a test gives a path (none by default).
void KvStandinSetHfsCodes(const std::string &path, uint32_t type, uint32_t creator);
void KvStandinClearHfsCodes(void);
bool KvStandinGetHfsCodes(const std::string &path, uint32_t &r_type, uint32_t &r_creator);
