/*
 * Reads and writes the engine-wide interface settings for a property table. Each getter fills an
 * untyped storage slot and each setter reads one, so the two must agree on the type behind the
 * pointer. Most values sit in engine globals, and the setters' real work is what has to follow a
 * change: redrawing open stacks, telling the screen device, or moving object handles. The screen
 * is checked for null before each use, so a setting can be stored without a device. Failures go to
 * the execution context, as an error status or a thrown error code.
 */
#include "engine/objects/model/interface_settings.h"

#include <new>

#include "engine/core/colour_names.h"
#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/core/system_wrappers.h"
#include "engine/core/tool_state.h"
#include "engine/media/image.h"
#include "engine/objects/controls/button.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/object_names.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/stack_properties.h"
#include "engine/objects/controls/theme.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/script/exec/interface_dialogs.h"
#include "engine/objects/model/setting_accessors.h"
#include "foundation/kv_auto.h"
#include "graphics/kv_image_bitmap.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_format.h"

using namespace KvSettingAccess;

namespace {

// Appearance Manager is a request rather than a lasting value: when a theme loads, setLookAndFeel
// stores the look which that theme reports.
const KvPropertyEnumElement kLookAndFeel[] = {
    {"Appearance Manager", kKvLookAppearanceManager, false},
    {"Motif", kKvLookMotif, false},
    {"Macintosh", kKvLookMacintosh, false},
    {"Windows 95", kKvLookWindows95, false},
};
const KvPropertyEnumElement kPaintCompression[] = {
    {"png", kKvPaintCompressionPng, false},
    {"jpeg", kKvPaintCompressionJpeg, false},
    {"gif", kKvPaintCompressionGif, false},
    {"rle", kKvPaintCompressionRle, false},
};
// The codes are the ones getProcessType gives and setProcessType tests: 1 for foreground, 0 for
// background.
const KvPropertyEnumElement kProcessType[] = {{"background", 0, false}, {"foreground", 1, false}};
const KvPropertyEnumElement kSelectionMode[] = {{"surround", 0, false}, {"intersect", 1, false}};
// getSystemAppearance passes the device's number through unchanged, so the device has to use these
// same codes.
const KvPropertyEnumElement kSystemAppearance[] = {{"light", 0, false}, {"dark", 1, false}};

// The element count comes from the array type, so a row added to a table is counted without
// further edits; kLookAndFeel gives 4. The description refers to the table itself, which therefore
// has to live as long as the description does.
template <size_t N>
constexpr KvPropertyEnumInfo Enumeration(const char *name, const KvPropertyEnumElement (&elements)[N]) {
    return {name, uint32_t(N), elements};
}

// The new value is retained before the old one is released. In the other order, storing the value
// the global already holds could free it before it is retained again. Null empties the global.
void RetainInto(KvStringRef &x_global, KvStringRef value) {
    KvStringRef old = x_global;
    x_global = value != nullptr ? static_cast<KvStringRef>(KvValueRetain(value)) : nullptr;
    KvValueRelease(old);
}

// The field holding the keyboard focus, which a change of look takes the
// focus from and gives it back to.
KvObject *FocusedField() {
    KvObject *focused = KvObjectHandleGet(g_focusedObject);
    // A focused object of another type counts as none, so a change of look leaves its focus alone.
    return focused != nullptr && focused->getType() == kKvObjectTypeField ? focused : nullptr;
}

// Having no object is not an error: the text then stays unset and is handed to GiveString as it
// is. If the name cannot be formatted, the error status is set, false is returned and the storage
// is not written.
bool GiveNameForm(KvExecutionContext &context, KvObject *object, uint32_t form, void *storage) {
    KvAutoString text;
    if (object != nullptr && !object->formatNameProperty(form, text.OutRef())) {
        context.status = kKvEngineStatusError;
        return false;
    }
    GiveString(storage, text);
    return true;
}

// Fills the kind and just one other member, the named colour or the pattern id. The result has to
// be released by whoever uses it as a temporary, as setBackdrop does.
void CurrentBackdrop(KvInterfaceBackdrop &r_backdrop) {
    r_backdrop.kind = KvInterfaceBackdropKind(g_backdropKind);
    if (r_backdrop.kind == kKvInterfaceBackdropColor)
        KvInterfaceNamedColorMake(g_backdropColor, g_backdropColorName, r_backdrop.color);
    else
        r_backdrop.pattern = g_backdropPattern;
}

// Compares only the member that the kind gives meaning to. Two backdrops of neither colour nor
// pattern kind are equal whatever their other members hold.
bool SameBackdrop(const KvInterfaceBackdrop &a, const KvInterfaceBackdrop &b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case kKvInterfaceBackdropColor:
        return KvInterfaceNamedColorEqual(a.color, b.color);
    case kKvInterfaceBackdropPattern:
        return a.pattern == b.pattern;
    default:
        return true;
    }
}

// The device takes the icon, menu and tooltip in one call, so a change to one of them sends the
// other two again from the globals. Texts that were never set go out as the empty string, not as
// null.
void PassStatusIcon() {
    if (g_screen != nullptr)
        g_screen->setStatusIcon(g_statusIcon, g_statusIconMenu != nullptr ? g_statusIconMenu : kKvEmptyString,
                                g_statusIconTooltip != nullptr ? g_statusIconTooltip : kKvEmptyString);
}

// Stores the text when it changed and tells the display device.
void SetStatusText(KvStringRef &x_global, void *storage) {
    KvStringRef text = static_cast<KvStringRef>(ValueAt(storage));
    // A text that was never set counts as equal to an empty one, so writing empty to it neither
    // stores anything nor reaches the device.
    if (x_global != nullptr ? KvStringIsEqualTo(x_global, text, kKvCompareExact) : KvStringIsEmpty(text))
        return;
    // The global has to change first, because PassStatusIcon reads the texts from the globals.
    RetainInto(x_global, text);
    PassStatusIcon();
}

// The pattern image's pixels for the device, which copies them; null when
// no image has the id or it has no picture. A hidden image is buffered for
// the copy, as for a cursor.
KvImageBitmap *CopyPatternPixels(KvObject *near, uint32_t id) {
    KvImage *image = KvImageFindById(near, id);
    if (image == nullptr)
        return nullptr;
    // The flag is shared by the whole engine, so its earlier value is put back at the end instead
    // of plain false; a caller that had it on keeps it on. It has to be on before the image opens.
    bool buffered = g_bufferHiddenImages;
    g_bufferHiddenImages = true;
    image->openImage();
    KvImageBitmap *pixels = nullptr;
    // A failed copy is reported as null, whatever the call left in the pointer.
    if (!image->copyBitmap(false, pixels))
        pixels = nullptr;
    image->closeImage();
    g_bufferHiddenImages = buffered;
    // The copy belongs to the caller, which frees it with KvImageBitmapFree.
    return pixels;
}

} // namespace

const KvPropertyEnumInfo kKvInterfaceLookAndFeelEnumInfo = Enumeration("Interface.LookAndFeel", kLookAndFeel);
const KvPropertyEnumInfo kKvInterfacePaintCompressionEnumInfo =
    Enumeration("Interface.PaintCompression", kPaintCompression);
// The three two-word enumerations share the one description name.
const KvPropertyEnumInfo kKvInterfaceProcessTypeEnumInfo = Enumeration("Interface.ProcessType", kProcessType);
const KvPropertyEnumInfo kKvInterfaceSelectionModeEnumInfo = Enumeration("Interface.ProcessType", kSelectionMode);
const KvPropertyEnumInfo kKvInterfaceSystemAppearanceEnumInfo =
    Enumeration("Interface.ProcessType", kSystemAppearance);

void KvInterfaceExecLockColormap(KvExecutionContext &) {
    g_lockColormap = true;
}

void KvInterfaceExecUnlockColormap(KvExecutionContext &) {
    g_lockColormap = false;
}

namespace KvInterfaceSettings {

// The storage has to hold a KvInterfaceNamedColor. The header's templates bind this function to
// one pair of colour and name globals.
void GetNamedColor(const KvColor &color, KvStringRef name, void *storage) {
    KvInterfaceNamedColorMake(color, name, *static_cast<KvInterfaceNamedColor *>(storage));
}

// Colour and name are passed on together, so that the stored name goes with the stored colour.
void SetNamedColor(KvColor &r_color, KvStringRef &x_name, void *storage) {
    KvInterfaceNamedColorAssign(*static_cast<KvInterfaceNamedColor *>(storage), r_color, x_name);
}

void RedrawOpenStacks(void) {
    if (g_stackList == nullptr)
        return;
    KvStackListNode *first = g_stackList->getNodes();
    KvStackListNode *node = first;
    while (node != nullptr) {
        node->getStack()->dirtyAll();
        node = static_cast<KvStackListNode *>(node->Next());
        // The list is circular: the node after the last is the first again, and without this test
        // the walk would not end. The null test in the loop condition covers an empty list.
        if (node == first)
            break;
    }
}

void getLookAndFeel(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    UnsignedAt(storage) = KvEngineGetLookAndFeel();
}

// Switches the look in a fixed order: take the focus from the field, set the old theme aside,
// settle the new theme and look code, delete the old theme, redraw, and give the focus back.
// Writing the look already in force with no theme loaded changes nothing and redraws nothing.
void setLookAndFeel(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Held through a handle and looked up again at the end, instead of keeping a bare pointer
    // across the focus and theme calls.
    KvAutoObjectHandle field(FocusedField());
    if (field.get() != nullptr)
        field.get()->focusOut();
    uint32_t previousCode = g_lookAndFeel;
    KvTheme *previousTheme = g_theme;
    // From here previousTheme alone refers to the old theme. Each path below has to either put it
    // back into g_theme or delete it.
    g_theme = nullptr;
    g_lookAndFeel = UnsignedAt(storage);
    if (g_lookAndFeel == kKvLookAppearanceManager) {
        uint32_t family = previousTheme != nullptr ? previousTheme->getThemeId() : 0;
        // A theme with an id from 6 to 8 is kept and no new one is loaded. With id 7, for example,
        // theme is null, the branch below restores both globals, and the later comparison finds no
        // change, so nothing is redrawn. With no previous theme the id counts as 0 and a load is
        // tried.
        KvTheme *theme = family >= 6 && family <= 8 ? nullptr : KvThemeCreateLoaded();
        if (theme == nullptr) {
            // A native theme stays, and without a new one the look is kept.
            g_theme = previousTheme;
            g_lookAndFeel = previousCode;
        } else {
            // The old theme is deleted only once the new one exists, so a failed load can still
            // fall back to it.
            KvThemeDelete(previousTheme);
            // Clearing the pointer keeps the delete further down from freeing the theme a second
            // time. It also makes g_theme differ from it, so the stacks redraw even if the new
            // theme reports the same look as before.
            previousTheme = nullptr;
            g_theme = theme;
            g_lookAndFeel = theme->getLookAndFeel();
        }
    }
    // The emulated Macintosh look draws radio marks from images of its own;
    // it also takes over from a native theme that reported the same look.
    if (g_lookAndFeel == kKvLookMacintosh && g_theme == nullptr &&
        (g_lookAndFeel != previousCode || previousTheme != nullptr))
        KvButtonCreateRadioMarkImages();
    // When an emulated look replaces a theme, g_theme is null while previousTheme is still set.
    // They differ, so the old theme is deleted here and the stacks redraw, even if the look code
    // stayed the same.
    if (g_lookAndFeel != previousCode || g_theme != previousTheme) {
        if (previousTheme != g_theme)
            KvThemeDelete(previousTheme);
        RedrawOpenStacks();
    }
    // The focus goes back even when nothing changed, because it was taken away before that could
    // be known.
    if (field.get() != nullptr)
        field.get()->focusIn();
}

void getBackdrop(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    CurrentBackdrop(*static_cast<KvInterfaceBackdrop *>(storage));
}

void setBackdrop(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // With an error already recorded, the value in the storage is not looked at and the old
    // backdrop stays.
    if (context.status != kKvEngineStatusNormal)
        return;
    KvInterfaceBackdrop &backdrop = *static_cast<KvInterfaceBackdrop *>(storage);
    KvInterfaceBackdrop current;
    CurrentBackdrop(current);
    bool same = SameBackdrop(current, backdrop);
    // The comparison copy is released before the early return, so both ways out are covered.
    KvInterfaceBackdropRelease(current);
    if (same)
        return;
    // The old pattern is given back before the pattern case below overwrites its handle;
    // afterwards there would be nothing left to release it by.
    KvPatternCacheRelease(g_patternCache, g_backdropPatternHandle);
    // The name is dropped for every kind, and the colour case stores a new one. The colour itself
    // is kept, and the other cases still pass it to the device.
    RetainInto(g_backdropColorName, nullptr);
    g_backdropKind = backdrop.kind;
    g_backdropPattern = 0;
    switch (backdrop.kind) {
    case kKvInterfaceBackdropColor:
        KvInterfaceNamedColorAssign(backdrop.color, g_backdropColor, g_backdropColorName);
        if (g_screen != nullptr) {
            // The device is configured before it shows the backdrop, so the new colour is in place
            // when it appears.
            g_screen->configureBackdrop(g_backdropColor, nullptr);
            g_screen->showBackdrop();
        }
        break;
    case kKvInterfaceBackdropPattern:
        g_backdropPattern = backdrop.pattern;
        g_backdropPatternHandle = KvPatternCacheAcquire(g_patternCache, backdrop.pattern, context.object);
        if (g_screen != nullptr) {
            KvImageBitmap *pixels = CopyPatternPixels(context.object, backdrop.pattern);
            // If no image has the id, the pixels are null and the device is set up as in the
            // colour case, with the colour last stored.
            g_screen->configureBackdrop(g_backdropColor, pixels);
            KvImageBitmapFree(pixels);
            g_screen->showBackdrop();
        }
        break;
    default:
        if (g_screen != nullptr) {
            // Hiding comes before configuring here, the reverse of the other cases, so the change
            // is not made to a backdrop still on view.
            g_screen->hideBackdrop();
            g_screen->configureBackdrop(g_backdropColor, nullptr);
        }
        break;
    }
}

// Only the selection handles are redrawn, after the new colour is stored, unlike link colours,
// which redraw every open stack.
void setSelectionHandleColor(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetNamedColor(g_selectionHandleColor, g_selectionHandleColorName, storage);
    if (g_interfaceServices != nullptr)
        g_interfaceServices->redrawSelectionHandles();
}

// No theme of the native family that draws its own thumbs exists here, so a
// write always takes effect.
void setProportionalThumbs(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_proportionalThumbs = BoolAt(storage);
    RedrawOpenStacks();
}

void setSelectionMode(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Any code other than 0 selects intersect, so the global holds one of the two modes whatever
    // number arrives.
    g_selectionMode = UnsignedAt(storage) != 0 ? kKvSelectionModeIntersect : kKvSelectionModeSurround;
}

void getSystemAppearance(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Without a screen the answer is 0, which reads as light.
    UnsignedAt(storage) = g_screen != nullptr ? g_screen->getSystemAppearance() : 0;
}

void getScreenMouseLoc(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    KvPoint &point = *static_cast<KvPoint *>(storage);
    // Zeroed first, so that without a screen the result is 0,0 and not whatever the storage held.
    point = {0, 0};
    if (g_screen != nullptr)
        g_screen->queryMouse(point.x, point.y);
}

void setScreenMouseLoc(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    const KvPoint &point = *static_cast<const KvPoint *>(storage);
    // Nothing is remembered without a screen; the write is simply dropped.
    if (g_screen != nullptr)
        g_screen->setMouse(point.x, point.y);
}

void getWindowBoundingRect(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<KvRectangle *>(storage) = g_windowBoundingRect;
}

void setWindowBoundingRect(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_windowBoundingRect = *static_cast<const KvRectangle *>(storage);
}

void getDefaultStack(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveNameForm(context, KvObjectHandleGet(g_defaultStack), kKvNameCodeShortName, storage);
}

void setDefaultStack(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvAutoName name;
    if (!KvNameCreate(static_cast<KvStringRef>(ValueAt(storage)), name.OutRef())) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvObject *from = KvObjectHandleGet(g_defaultStack);
    KvObject *stack = nullptr;
    // The lookup goes through the current default stack when there is one, so the same name may be
    // resolved from its point of view. The dispatcher is asked only when the handle gives no
    // stack.
    if (from != nullptr && from->getType() == kKvObjectTypeStack)
        stack = static_cast<KvStack *>(from)->findStackByName(name);
    else if (g_dispatcher != nullptr)
        stack = g_dispatcher->findStackByName(name);
    if (stack == nullptr) {
        // Thrown before either handle is assigned, so an unknown name leaves the default stack as
        // it was.
        context.throwError(kKvInterfaceErrorNoSuchStack);
        return;
    }
    // The top stack and the default stack move together on a write.
    KvObjectHandleAssign(g_topStack, stack);
    KvObjectHandleAssign(g_defaultStack, stack);
}

void getDefaultMenuBar(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvObject *group = KvObjectHandleGet(g_defaultMenubar);
    KvAutoString text;
    KvNameRef name = nullptr;
    // With no group the text stays unset and an empty name is made from it. If formatting fails,
    // the name is not created at all.
    if ((group != nullptr && !group->formatNameProperty(kKvNameCodeLongName, text.OutRef())) ||
        !KvNameCreate(text.Get() != nullptr ? text.Get() : kKvEmptyString, name)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The storage receives a name and not a plain string as in getMenuBar. The reference made
    // above passes to the reader, so it is not released here.
    ValueAt(storage) = name;
}

// No group is a menu bar until groups exist.
void setDefaultMenuBar(KvExecutionContext &context, const KvPropertyTarget &, void *) {
    context.throwError(kKvInterfaceErrorNoSuchMenuBar);
}

void getMenuBar(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveNameForm(context, KvObjectHandleGet(g_currentMenubar), kKvNameCodeLongName, storage);
}

void getEditBackground(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr) {
        // Without a default stack a read gives false, while a write is an error because there is
        // nothing to hold the value. Otherwise both forward to the stack's own property through a
        // target built for it.
        BoolAt(storage) = false;
        return;
    }
    KvStackGetEditBackground(context, KvPropertyTarget{stack, 0, nullptr, 0, 0}, storage);
}

void setEditBackground(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvObject *stack = KvObjectHandleGet(g_defaultStack);
    if (stack == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    KvStackSetEditBackground(context, KvPropertyTarget{stack, 0, nullptr, 0, 0}, storage);
}

void setLockMenus(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_lockMenus = BoolAt(storage);
    // The menu bar is updated on locking as well as on unlocking.
    if (g_screen != nullptr)
        g_screen->updateMenuBar(true);
}

void getLockErrorDialogs(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    BoolAt(storage) = g_lockErrorDialogs;
}

// The writer receives "errorDialog" while the dialogs stay locked.
void setLockErrorDialogs(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    g_lockErrorDialogs = BoolAt(storage);
    // Assigned on every write, so unlocking also replaces the object remembered before.
    KvObjectHandleAssign(g_errorDialogObject, context.object);
}

void setIconMenu(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    TakeString(g_iconMenu, storage);
    if (g_screen != nullptr)
        g_screen->setIconMenu(g_iconMenu);
}

void setStatusIcon(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // An unchanged id returns before the device is told, as an unchanged text does in
    // SetStatusText.
    if (UnsignedAt(storage) == g_statusIcon)
        return;
    g_statusIcon = UnsignedAt(storage);
    PassStatusIcon();
}

void setStatusIconMenu(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetStatusText(g_statusIconMenu, storage);
}

void setStatusIconTooltip(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetStatusText(g_statusIconTooltip, storage);
}

void getProcessType(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Asked of the system at each read and not kept in a global, so a refused change does not show
    // up here.
    UnsignedAt(storage) = KvSysIsForegroundApplication() ? 1 : 0;
}

void setProcessType(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (!KvSysMakeForegroundApplication(UnsignedAt(storage) != 0))
        context.throwError(kKvInterfaceErrorProcessType);
}

void setUserModify(KvExecutionContext &, const KvPropertyTarget &, void *) {
    g_userModify = true;
}

void getColorDialogColors(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvInterfaceGetColorDialogColors(context, *static_cast<KvPropertyList *>(storage));
}

void setColorDialogColors(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvInterfaceSetColorDialogColors(context, *static_cast<const KvPropertyList *>(storage));
}

void getBufferMode(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // A constant answer that does not depend on the screen. The new string belongs to the reader.
    if (!KvStringCreateWithCString("millions", *reinterpret_cast<KvStringRef *>(storage)))
        context.status = kKvEngineStatusError;
}

void getColormap(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (!KvStringCreateWithCString("fixed", *reinterpret_cast<KvStringRef *>(storage)))
        context.status = kKvEngineStatusError;
}

} // namespace KvInterfaceSettings
