// The editable field of a combo box: made from the template field while
// the button is open, placed over the button less its arrow, and deleted
// at the last close. Its text and the button's label are kept equal: the
// label takes the field's text before anyone reads or saves it. A new
// rectangle places the field; a new rectangle or text font, size, style or
// height reaches the field and remakes the panel built from the menu text.
#include <algorithm>
#include <new>

#include "engine/core/engine_globals.h"
#include "engine/core/engine_templates.h"
#include "engine/objects/controls/button.h"
#include "engine/text/field.h"
#include "engine/objects/controls/theme.h"
#include "engine/objects/stacks/undo_list.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

constexpr uint32_t kThemeWidgetComboBox = 9;
constexpr uint32_t kThemeWidgetTextField = 11;
constexpr uint32_t kThemeComboPartField = 8;
constexpr uint32_t kThemePartText = 9;
constexpr uint32_t kThemePartContent = 10;

KvField *NewEntryField() {
    auto *pattern = static_cast<KvField *>(g_templates.field);
    return pattern != nullptr ? new (std::nothrow) KvField(*pattern) : new (std::nothrow) KvField();
}

} // namespace

bool KvButton::holdsEntryField() const {
    return getStoredStyle() == kKvButtonStyleMenu && menuMode == kKvButtonMenuModeComboBox;
}

void KvButton::createEntryField() {
    if (m_openCount == 0 || m_entryField != nullptr || !holdsEntryField())
        return;
    KvField *field = NewEntryField();
    if (field == nullptr)
        return;
    field->setCantSelect((m_extraFlags & kKvObjectExtraCantSelect) != 0);
    KvStringRef text = getFlag(kKvButtonFlagHasLabel) && label != nullptr ? label : kKvEmptyString;
    if (!field->makeComboEntry(this, text)) {
        delete field;
        return;
    }
    m_entryField = field;
    field->open();
    placeEntryField();
}

void KvButton::removeEntryField() {
    KvField *field = m_entryField;
    if (field == nullptr)
        return;
    syncLabelFromEntryField();
    m_entryField = nullptr;
    if (g_undoList != nullptr && g_undoList->getLastObject() == field)
        g_undoList->clear();
    while (field->getOpenCount() > 0)
        field->close();
    // A handler of the field's own messages may be running: the deletion
    // waits for it.
    field->setOwner(nullptr);
    field->scheduleDeletion();
}

void KvButton::syncLabelFromEntryField() {
    if (m_entryField == nullptr)
        return;
    KvAutoString text;
    if (!m_entryField->exportAsPlainText(0, 0, INT32_MAX, text.OutRef()))
        return;
    // The label alone: giving the text back to the field would reset its
    // selection.
    KvStringRef old = label;
    label = static_cast<KvStringRef>(KvValueRetain(text.Get()));
    if (old != nullptr)
        KvValueRelease(old);
    m_flags |= kKvButtonFlagHasLabel;
}

void KvButton::setEntryFieldText(KvStringRef text) {
    if (m_entryField != nullptr)
        m_entryField->setText(0, text != nullptr ? text : kKvEmptyString, false);
}

void KvButton::placeEntryField() {
    if (m_entryField == nullptr)
        return;
    KvRectangle rect = m_rect;
    if (g_theme != nullptr && g_theme->isWidgetSupported(kThemeWidgetComboBox)) {
        KvThemeDrawInfo info{};
        getThemeDrawInfo(info);
        // The combo's field part, then the text inside that field.
        info.widgetType = kThemeWidgetComboBox;
        info.part = kThemeComboPartField;
        KvRectangle content{}, text{};
        g_theme->getWidgetRect(info, kThemePartContent, m_rect, content);
        info.widgetType = kThemeWidgetTextField;
        g_theme->getWidgetRect(info, kThemePartText, content, text);
        text.y = int16_t(std::clamp<int32_t>(m_rect.y + (int32_t(m_rect.height) - text.height) / 2, INT16_MIN,
                                             INT16_MAX));
        rect = text;
    } else {
        int32_t border = m_borderWidth;
        int32_t width = int32_t(m_rect.width) - 2 * border - m_rect.height;
        int32_t height = int32_t(m_rect.height) - 2 * border;
        if (g_lookAndFeel == kKvLookMacintosh && g_theme == nullptr)
            height -= 5;
        rect = KvRectangle{int16_t(std::clamp<int32_t>(m_rect.x + border, INT16_MIN, INT16_MAX)),
                           int16_t(std::clamp<int32_t>(m_rect.y + border, INT16_MIN, INT16_MAX)),
                           uint16_t(std::max(width, 0)), uint16_t(std::max(height, 0))};
    }
    m_entryField->setRect(rect);
}

void KvButton::setRect(const KvRectangle &rectangle) {
    bool resized = rectangle.width != m_rect.width || rectangle.height != m_rect.height;
    KvControl::setRect(rectangle);
    placeEntryField();
    if (resized)
        remakeOwnPanel();
}

void KvButton::remakeOwnPanel() {
    // Only a panel built from the button's own menu text: a cascade item's
    // panel is its builder's.
    bool ownPanel = menuName == nullptr && menuString != nullptr && !KvStringIsEmpty(menuString);
    if (!ownPanel || getMenuStack() == nullptr || isMenuShowing())
        return;
    freeMenu(true);
    resolveMenu(true);
}

void KvButton::setTextFont(KvExecutionContext &context, KvStringRef font) {
    KvControl::setTextFont(context, font);
    if (m_entryField != nullptr)
        m_entryField->setTextFont(context, font);
    remakeOwnPanel();
}

void KvButton::setTextSize(KvExecutionContext &context, uint32_t size) {
    KvControl::setTextSize(context, size);
    if (m_entryField != nullptr)
        m_entryField->setTextSize(context, size);
    remakeOwnPanel();
}

void KvButton::setTextStyle(KvExecutionContext &context, uint16_t style) {
    KvControl::setTextStyle(context, style);
    if (m_entryField != nullptr)
        m_entryField->setTextStyle(context, style);
    remakeOwnPanel();
}

void KvButton::setTextHeight(KvExecutionContext &context, uint32_t height) {
    KvControl::setTextHeight(context, height);
    if (m_entryField != nullptr)
        m_entryField->setTextHeight(context, height);
    remakeOwnPanel();
}
