// halvex-mac's file, folder and colour panels: a dialog is begun (modal, or
// as a sheet on a stack window), its outcome is kept in a small record, and
// the end call answers the state when the engine polls. File dialogs take
// the engine's type list (entries "label|extensions|file types"), offer the
// labelled entries in a "Format:" pop-up and filter the listed files by the
// chosen entry. Engine thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/engine_types.h"
#include "foundation/kv_base.h"
#include "platform/macos/standin/panel_standin.h"

enum : int32_t {
    kKvDialogStateRunning = 0,
    kKvDialogStateConfirmed = 2,
    kKvDialogStateCancelled = 3,
};

enum : uint32_t {
    kKvFileDialogSave = 0,
    kKvFileDialogOpen = 1,
    kKvFileDialogOpenMultiple = 2,
    kKvFileDialogFolder = 3,
};

// owner: a stand-in window number, 0 for an application-modal panel.
void KvPlatformBeginFileDialog(uint32_t kind, uint32_t owner, KvStringRef title, KvStringRef prompt,
                               KvStringRef initial, const KvStringRef *types, uint32_t count);
// State of the newest dialog; on 0 nothing changes, otherwise the outputs
// are filled (new references or none) and the record is popped.
int32_t KvPlatformEndFileDialog(bool multiple, KvStringRef &r_result, KvStringRef &r_type);
int32_t KvPlatformEndFolderDialog(KvStringRef &r_result);
// Channels of 16 bits.
void KvPlatformBeginColorDialog(const KvColor &initial);
int32_t KvPlatformEndColorDialog(KvColor &r_color);
// As the Cancel button does.
void KvPlatformCancelColorDialog(void);
// Whether a colour dialog has begun and not yet been polled to its end.
bool KvPlatformColorDialogIsOpen(void);
// The newest file dialog's panel, none when no dialog runs (for tests).
KvStandinSavePanel *KvPlatformGetFileDialogPanel(void);

// One entry of a type list.
struct KvFileFilter {
    KvFileFilter *next;
    std::string label; // empty: none
    std::vector<std::string> extensions;
    std::vector<std::string> types;
};

// The pop-up below a file panel and the panel's file filter.
class com_tessmark_ombrelix_KvFileDialogAccessoryView : public KvStandinView, public KvStandinPanelDelegate {
public:
    explicit com_tessmark_ombrelix_KvFileDialogAccessoryView(KvStandinSavePanel *panel);
    ~com_tessmark_ombrelix_KvFileDialogAccessoryView() override;

    // Entries that cannot be split are left out.
    void setTypes(const std::vector<std::string> &types);
    void setLabel(const std::string &label) { m_label->setStringValue(label); }
    // The chosen entry's label, or empty.
    std::string currentType() const;
    void typeChanged();
    bool shouldShowFilename(KvStandinSavePanel *panel, const std::string &path) override;

    const KvFileFilter *filters() const { return m_filters; }
    KvStandinPopUpButton *options() const { return m_options; }
    KvStandinTextField *label() const { return m_label; }

private:
    KvStandinTextField *m_label;
    KvStandinPopUpButton *m_options;
    KvFileFilter *m_filters = nullptr;
    KvFileFilter *m_filter = nullptr;
    uint32_t m_filter_index = 0;
    KvStandinSavePanel *m_panel;
    KvStandinView *m_panel_view_hack = nullptr;
};

// The OK and Cancel buttons under the colour panel's picker.
class com_tessmark_ombrelix_KvColorPanelDelegate : public KvStandinColorPanelDelegate {
public:
    com_tessmark_ombrelix_KvColorPanelDelegate(KvStandinColorPanel *panel, KvStandinView *contentView);
    ~com_tessmark_ombrelix_KvColorPanelDelegate() override;

    void relayout();
    void pickerOkClicked();
    void pickerCancelClicked();
    void processEscKeyDown() { pickerCancelClicked(); }
    void getColor();
    void closePanel();
    void windowDidBecomeKey() override;
    void windowWillClose() override;
    void windowDidResize() override { relayout(); }

    KvStandinButton *okButton() const { return mOkButton; }
    KvStandinButton *cancelButton() const { return mCancelButton; }
    KvStandinView *pickerView() const { return mColorPickerView; }
    int32_t result() const { return mResult; }

private:
    KvStandinButton *mCancelButton;
    KvStandinButton *mOkButton;
    KvStandinView *mColorPickerView;
    KvStandinView *mUpdatedView;
    KvStandinColorPanel *mColorPanel;
    int32_t mResult = kKvDialogStateRunning;
    uint32_t eventMonitor = 0;
};
