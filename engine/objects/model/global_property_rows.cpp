// The rows of the engine-wide property table, family by family, in search
// order. Codes are the property keywords' codes; the name beside each is the
// keyword it was written for.
#include "engine/core/engine_globals.h"
#include "engine/core/open_resources.h"
#include "engine/core/system_globals.h"
#include "engine/media/audio_clip.h"
#include "engine/media/image_rep.h"
#include "engine/objects/stacks/card_history.h"
#include "engine/script/exec/debugging_exec.h"
#include "engine/objects/model/file_settings.h"
#include "engine/objects/model/global_properties.h"
#include "engine/objects/model/input_settings.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/objects/model/interface_settings.h"
#include "engine/objects/model/media_settings.h"
#include "engine/script/exec/multimedia_exec.h"
#include "engine/objects/model/paint_settings.h"
#include "engine/script/exec/pasteboard_properties.h"
#include "engine/objects/model/pixel_scale_settings.h"
#include "engine/objects/model/script_settings.h"
#include "engine/objects/model/setting_accessors.h"
#include "engine/services/printing/print_properties.h"
#include "engine/script/exec/text_font_exec.h"

namespace {

using namespace KvScriptSettings;
using namespace KvSettingAccess;
using namespace KvInterfaceSettings;
using namespace KvInputSettings;
using namespace KvPaintSettings;
using namespace KvFileSettings;
using namespace KvMediaSettings;
using namespace KvPixelScaleSettings;

// Short names that keep the rows below readable. They are plain aliases, so a row that spells out
// kKvPropertyTypeBool and one that says kBool behave alike, and the two spellings can be mixed
// freely.
constexpr KvPropertyType kBool = kKvPropertyTypeBool;
// The width has to agree with the variable behind the row: polysides is a kUInt16 row and reads
// g_polySides through getUnsigned<uint16_t, ...>, while statusicon is a kUInt32 row and uses
// uint32_t. When a global changes its width, the type in its row has to change with it.
constexpr KvPropertyType kUInt16 = kKvPropertyTypeUInt16;
constexpr KvPropertyType kUInt32 = kKvPropertyTypeUInt32;
constexpr KvPropertyType kString = kKvPropertyTypeString;
constexpr KvPropertyType kAny = kKvPropertyTypeAny;
// A custom row says nothing about its value by itself; the conversion is described by the info
// object given as the row's last argument. Each custom row in the table passes one, and a new one
// must do so too.
constexpr KvPropertyType kCustom = kKvPropertyTypeCustom;
// Enumerated rows also need their own info object as the last argument. Their accessors work on
// the plain number: selectionmode, for instance, reads g_selectionMode through the same
// getUnsigned template as the numeric rows, and only the type and info mark it as an enumeration.
constexpr KvPropertyType kEnum = kKvPropertyTypeEnum;
// Reals are doubles in the cell, which is why the global behind a getReal row is read as a real
// and not as an integer, as with screengamma and recordrate.
constexpr KvPropertyType kReal = kKvPropertyTypeDouble;
// The one info object shared by the rows for named colours: those made by KV_COLOR and the ones
// written out for selectionhandlecolor, brushcolor and pencolor. Only its address is stored, so
// sharing it costs nothing and keeps the conversion of these colours the same.
constexpr const KvPropertyCustomInfo *kNamedColor = &kKvInterfaceNamedColorCustomInfo;

// A property that is just a global flag. The address is a template argument, so each flag gets its
// own pair of accessors and the row needs no field for the variable: KV_FLAG("grid", 284, g_grid)
// gives getFlag<&g_grid> and setFlag<&g_grid>. Where a write must do more than store, the row is
// written out with another setter, as underlinelinks does with setRedrawnFlag and lockmenus with
// setLockMenus.
#define KV_FLAG(name, id, global) {name, Row(id, kBool, getFlag<&global>, setFlag<&global>)}
// A property that is just an unsigned global. The accessors take the variable's type from
// decltype, but the row's type is given by hand and must be kept in step with it. Arguments after
// the global go to the setter's template only: "jpegquality" becomes
// setUnsigned<decltype(g_jpegQuality), &g_jpegQuality, 0, 100>, while the getter gets none. The ##
// drops the comma before an empty list, so rows without extra arguments still compile. An
// enumeration cannot use this macro, which has no place for an info object; paintcompression is
// written out for that reason.
#define KV_NUMBER(name, id, type, global, ...)                                                                     \
    {name, Row(id, type, getUnsigned<decltype(global), &global>, setUnsigned<decltype(global), &global, ##__VA_ARGS__>)}
// A property that is just a global string, read and written through the same variable. Use it only
// where any text may be stored as it is. A row whose text needs checking or has further effects
// names its own setter: defaultnetworkinterface tests for an address, and iconmenu reads with
// getText but writes with setIconMenu.
#define KV_TEXT(name, id, global) {name, Row(id, kString, getText<&global>, setText<&global>)}
// A colour property backed by two globals, the colour and its name, which are handed to both
// accessors together so that they can be kept in agreement. The setter argument is the bare name
// of a template; the macro adds the two addresses. So accentcolor becomes
// setNamedColor<&g_accentColor, &g_accentColorName>, and the three link colours choose
// setLinkColor instead. The setter of selectionhandlecolor is no such template, so its row is
// written out.
#define KV_COLOR(name, id, color, colorName, setter)                                                               \
    {name, Row(id, kCustom, getNamedColor<&color, &colorName>, setter<&color, &colorName>, kNamedColor)}
// A property that scripts may still mention but that holds nothing here: reading uses getEmpty and
// writing uses ignore. The row has to exist, because a code without one makes a read fail with
// error 456 and a write with error 448. Compare textalign, whose null setter makes a write fail
// with 448 instead of passing quietly.
#define KV_NOTHING(name, id) {name, Row(id, kAny, getEmpty, ignore)}

// Builds the ordinary row, with neither an effective form nor a key. Because its has-effective
// flag is false, the lookup takes it for "the effective" reading as well as the plain one; because
// its keyed flag is false, a reference with a key never finds it. The info pointer is untyped, so
// the compiler cannot notice an object of the wrong kind: an enumeration must be given enumeration
// info, a set its set info, and a custom type its custom info.
constexpr KvPropertyInfo Row(KvPropertyId id, KvPropertyType type, KvPropertyAccessor getter,
                             KvPropertyAccessor setter, const void *typeInfo = nullptr) {
    // The values are positional and follow the field order of KvPropertyInfo. The first false is
    // the effective flag, the next two are has-effective and keyed. Inserting or moving a field of
    // that struct means changing this list and those of the two functions below together, since
    // neighbouring flags of the same type would be swapped without an error.
    return {id, false, type, typeInfo, getter, setter, false, false, kKvPropertyChunkModeObject};
}

// Builds the row used when the reference carries a non-empty key, as in reading one element of the
// drag data. The key reaches the accessor as the index name of the target. A property may have a
// plain row beside it under the same code: dragdata has both under 118, and the lookup chooses by
// the key alone. By contrast zorlibrarymapping has only this kind, so a read without a key ends in
// error 456.
constexpr KvPropertyInfo KeyedRow(KvPropertyId id, KvPropertyType type, KvPropertyAccessor getter,
                                  KvPropertyAccessor setter) {
    // Differs from the plain row only in the keyed flag, the last true or false here. There is no
    // parameter for an info object and the pointer is null, so enumerations, sets and custom types
    // cannot be described by a keyed row as it stands.
    return {id, false, type, nullptr, getter, setter, false, true, kKvPropertyChunkModeObject};
}

// One of the two rows of a property read plainly or as "the effective".
constexpr KvPropertyInfo EffectiveRow(KvPropertyId id, bool effective, KvPropertyType type,
                                      KvPropertyAccessor getter, KvPropertyAccessor setter) {
    // Setting has-effective makes the lookup compare the effective flag exactly, so such a
    // property needs two rows; with one alone, the other form would not be found. For code 623 a
    // plain read runs getStackLimit and an effective read runs getEffectiveStackLimit. The
    // effective row has a null setter, so writing "the effective stackLimit" fails with error 448
    // while the plain form can still be set.
    return {id, effective, type, nullptr, getter, setter, true, false, kKvPropertyChunkModeObject};
}

// Rows are searched from the top and the first match wins, so a second row with the same code and
// flags would never be reached. The lookup compares codes, not names: a mistyped name still works
// under its code, a wrong code does not. A null setter makes a write fail with error 448, while a
// setter that ignores its value lets the script go on, so the choice between them is visible to
// scripts. Different codes may share a variable: linesize, penwidth and penheight all use
// g_lineSize, and setting one changes the other two.
const KvGlobalPropertyRow kRows[] = {
    // Settings each execution context holds.
    {"casesensitive", Row(9, kKvPropertyTypeBool, getCaseSensitive, setCaseSensitive)},
    {"formsensitive", Row(10, kKvPropertyTypeBool, getFormSensitive, setFormSensitive)},
    {"centurycutoff", Row(11, kKvPropertyTypeInt16, getCenturyCutoff, setCenturyCutoff)},
    {"convertoctals", Row(12, kKvPropertyTypeBool, getConvertOctals, setConvertOctals)},
    {"itemdelimiter", Row(13, kKvPropertyTypeString, getItemDelimiter, setItemDelimiter)},
    {"columndelimiter", Row(14, kKvPropertyTypeString, getColumnDelimiter, setColumnDelimiter)},
    {"linedelimiter", Row(15, kKvPropertyTypeString, getLineDelimiter, setLineDelimiter)},
    {"rowdelimiter", Row(16, kKvPropertyTypeString, getRowDelimiter, setRowDelimiter)},
    {"numberformat",
     Row(17, kKvPropertyTypeCustom, getNumberFormat, setNumberFormat, &kKvEngineNumberFormatCustomInfo)},
    {"wholematches", Row(18, kKvPropertyTypeBool, getWholeMatches, setWholeMatches)},
    {"usesystemdate", Row(19, kKvPropertyTypeBool, getUseSystemDate, setUseSystemDate)},
    {"useunicode", Row(20, kKvPropertyTypeBool, getUseUnicode, setUseUnicode)},

    // Engine-wide script and execution settings.
    {"allowinterrupts", Row(135, kKvPropertyTypeBool, getAllowInterrupts, setAllowInterrupts)},
    {"explicitvariables", Row(136, kKvPropertyTypeBool, getExplicitVariables, setExplicitVariables)},
    {"preservevariables", Row(137, kKvPropertyTypeBool, getPreserveVariables, setPreserveVariables)},
    {"recursionlimit", Row(50, kKvPropertyTypeUInt32, getRecursionLimit, setRecursionLimit)},
    {"stacklimit", EffectiveRow(623, false, kKvPropertyTypeUInt32, getStackLimit, setStackLimit)},
    {"stacklimit", EffectiveRow(623, true, kKvPropertyTypeUInt32, getEffectiveStackLimit, nullptr)},
    {"securemode", Row(145, kKvPropertyTypeBool, getSecureMode, setSecureMode)},
    {"securitycategories",
     Row(622, kKvPropertyTypeSet, getSecurityCategories, nullptr, &kKvEngineSecurityCategoriesSetInfo)},
    {"securitypermissions", Row(621, kKvPropertyTypeSet, getSecurityPermissions, setSecurityPermissions,
                                &kKvEngineSecurityCategoriesSetInfo)},
    {"randomseed", Row(161, kKvPropertyTypeInt32, getRandomSeed, setRandomSeed)},
    {"dialogdata", Row(115, kKvPropertyTypeAny, getDialogData, setDialogData)},
    {"acceptdrop", Row(116, kKvPropertyTypeBool, KvPasteboardGetAcceptDrop, KvPasteboardSetAcceptDrop)},
    {"allowabledragactions", Row(117, kKvPropertyTypeSet, KvPasteboardGetAllowableDragActions,
                                 KvPasteboardSetAllowableDragActions, &kKvPasteboardAllowableDragActionsSetInfo)},
    {"dragdata", Row(118, kKvPropertyTypeAny, KvPasteboardGetDragData, KvPasteboardSetDragData)},
    {"dragdata", KeyedRow(118, kKvPropertyTypeAny, KvPasteboardGetDragDataElement, KvPasteboardSetDragDataElement)},
    {"dragaction", Row(120, kKvPropertyTypeEnum, KvPasteboardGetDragAction, KvPasteboardSetDragAction,
                       &kKvPasteboardDragActionEnumInfo)},
    {"dragimage", Row(121, kKvPropertyTypeUInt32, KvPasteboardGetDragImage, KvPasteboardSetDragImage)},
    {"dragimageoffset",
     Row(122, kKvPropertyTypeOptionalPoint, KvPasteboardGetDragImageOffset, KvPasteboardSetDragImageOffset)},
    {"clipboarddata", Row(123, kKvPropertyTypeAny, KvPasteboardGetClipboardData, KvPasteboardSetClipboardData)},
    {"clipboarddata", KeyedRow(123, kKvPropertyTypeAny, KvPasteboardGetClipboardDataElement,
                               KvPasteboardSetClipboardDataElement)},
    {"hcimportstat", Row(124, kKvPropertyTypeString, getHcImportStat, setHcImportStat)},
    {"scripttextfont", Row(125, kKvPropertyTypeString, getScriptTextFont, setScriptTextFont)},
    {"scripttextsize", Row(126, kKvPropertyTypeUInt16, getScriptTextSize, setScriptTextSize)},
    {"zorruntimebehaviour", Row(618, kKvPropertyTypeUInt16, getRuntimeBehaviour, setRuntimeBehaviour)},
    {"scriptexecutionerrors", Row(208, kKvPropertyTypeString, getEmptyString, nullptr)},
    {"scriptparsingerrors", Row(209, kKvPropertyTypeString, getEmptyString, nullptr)},
    {"zorlibrarymapping", KeyedRow(746, kKvPropertyTypeString, getLibraryMapping, setLibraryMapping)},
    {"address", Row(213, kKvPropertyTypeString, getAddress, nullptr)},
    {"stacksinuse", Row(214, kKvPropertyTypeString, getStacksInUse, nullptr)},
    {"fontfilesinuse", Row(216, kKvPropertyTypeString, KvTextFontFilesInUseGetter, nullptr)},
    {"loadedextensions", Row(735, kKvPropertyTypeProperLinesOfString, getLoadedExtensions, nullptr)},
    {"rawclipboarddata",
     Row(736, kKvPropertyTypeAny, KvPasteboardGetRawClipboardData, KvPasteboardSetRawClipboardData)},
    {"rawclipboarddata", KeyedRow(736, kKvPropertyTypeAny, KvPasteboardGetRawClipboardDataElement,
                                  KvPasteboardSetRawClipboardDataElement)},
    {"rawdragdata", Row(737, kKvPropertyTypeAny, KvPasteboardGetRawDragData, KvPasteboardSetRawDragData)},
    {"rawdragdata", KeyedRow(737, kKvPropertyTypeAny, KvPasteboardGetRawDragDataElement,
                             KvPasteboardSetRawDragDataElement)},
    {"fullclipboarddata",
     Row(738, kKvPropertyTypeAny, KvPasteboardGetFullClipboardData, KvPasteboardSetFullClipboardData)},
    {"fullclipboarddata", KeyedRow(738, kKvPropertyTypeAny, KvPasteboardGetFullClipboardDataElement,
                                   KvPasteboardSetFullClipboardDataElement)},
    {"fulldragdata", Row(739, kKvPropertyTypeAny, KvPasteboardGetFullDragData, KvPasteboardSetFullDragData)},
    {"fulldragdata", KeyedRow(739, kKvPropertyTypeAny, KvPasteboardGetFullDragDataElement,
                              KvPasteboardSetFullDragDataElement)},

    // Debugger settings.
    {"traceabort", Row(79, kKvPropertyTypeBool, getTraceAbort, setTraceAbort)},
    {"tracedelay", Row(80, kKvPropertyTypeUInt16, getTraceDelay, setTraceDelay)},
    {"tracereturn", Row(81, kKvPropertyTypeBool, getTraceReturn, setTraceReturn)},
    {"tracestack", Row(82, kKvPropertyTypeString, getTraceStack, setTraceStack)},
    {"traceuntil", Row(83, kKvPropertyTypeUInt16, getTraceUntil, setTraceUntil)},
    {"breakpoints", Row(185, kKvPropertyTypeString, KvDebugging::getBreakpoints, KvDebugging::setBreakpoints)},
    {"debugcontext", Row(186, kKvPropertyTypeString, KvDebugging::getDebugContext, KvDebugging::setDebugContext)},
    {"executioncontexts", Row(187, kKvPropertyTypeString, KvDebugging::getExecutionContexts, nullptr)},
    {"messagemessages", Row(188, kKvPropertyTypeBool, getMessageMessages, setMessageMessages)},
    {"watchedvariables",
     Row(189, kKvPropertyTypeString, KvDebugging::getWatchedVariables, KvDebugging::setWatchedVariables)},
    {"logmessage", Row(190, kKvPropertyTypeString, getLogMessage, setLogMessage)},

    // Server settings: fixed answers.
    {"errormode", Row(197, kKvPropertyTypeEnum, getErrorMode, ignoreValue, &kKvServerErrorModeEnumInfo)},
    {"outputlineendings",
     Row(203, kKvPropertyTypeEnum, getOutputLineEndings, ignoreValue, &kKvServerOutputLineEndingsEnumInfo)},
    {"outputtextencoding",
     Row(202, kKvPropertyTypeEnum, getOutputTextEncoding, ignoreValue, &kKvServerOutputTextEncodingEnumInfo)},
    {"sessionsavepath", Row(204, kKvPropertyTypeString, getEmptyString, ignoreValue)},
    {"sessionlifetime", Row(205, kKvPropertyTypeUInt32, getZeroUnsigned, ignoreValue)},
    {"sessioncookiename", Row(206, kKvPropertyTypeString, getEmptyString, ignoreValue)},
    {"sessionid", Row(207, kKvPropertyTypeString, getEmptyString, ignoreValue)},

    // Interface and appearance.
    {"lookandfeel", Row(127, kEnum, getLookAndFeel, setLookAndFeel, &kKvInterfaceLookAndFeelEnumInfo)},
    {"backdrop", Row(133, kCustom, getBackdrop, setBackdrop, &kKvInterfaceBackdropCustomInfo)},
    KV_COLOR("accentcolor", 163, g_accentColor, g_accentColorName, setNamedColor),
    KV_COLOR("hilitecolor", 241, g_hiliteColor, g_hiliteColorName, setNamedColor),
    KV_COLOR("linkcolor", 174, g_linkColor, g_linkColorName, setLinkColor),
    KV_COLOR("linkhilitecolor", 175, g_linkHiliteColor, g_linkHiliteColorName, setLinkColor),
    KV_COLOR("linkvisitedcolor", 176, g_linkVisitedColor, g_linkVisitedColorName, setLinkColor),
    {"selectionhandlecolor",
     Row(171, kCustom, getNamedColor<&g_selectionHandleColor, &g_selectionHandleColorName>, setSelectionHandleColor,
         kNamedColor)},
    {"underlinelinks", Row(177, kBool, getFlag<&g_underlineLinks>, setRedrawnFlag<&g_underlineLinks>)},
    {"showinvisibles", Row(159, kBool, getFlag<&g_showInvisibles>, setRedrawnFlag<&g_showInvisibles>)},
    {"proportionalthumbs", Row(75, kBool, getFlag<&g_proportionalThumbs>, setProportionalThumbs)},
    KV_FLAG("selectgroupedcontrols", 170, g_selectGroupedControls),
    KV_FLAG("relayergroupedcontrols", 169, g_relayerGroupedControls),
    {"selectionmode", Row(172, kEnum, getUnsigned<uint32_t, &g_selectionMode>, setSelectionMode,
                          &kKvInterfaceSelectionModeEnumInfo)},
    {"systemappearance", Row(748, kEnum, getSystemAppearance, nullptr, &kKvInterfaceSystemAppearanceEnumInfo)},
    {"screenmouseloc", Row(128, kKvPropertyTypePoint, getScreenMouseLoc, setScreenMouseLoc)},
    {"screengamma", Row(129, kReal, getReal<&g_screenGamma>, setReal<&g_screenGamma>)},
    {"windowboundingrect", Row(173, kKvPropertyTypeRectangle, getWindowBoundingRect, setWindowBoundingRect)},
    {"defaultstack", Row(26, kString, getDefaultStack, setDefaultStack)},
    {"defaultmenubar", Row(162, kKvPropertyTypeName, getDefaultMenuBar, setDefaultMenuBar)},
    {"menubar", Row(369, kString, getMenuBar, ignore)},
    {"editbackground", Row(25, kBool, getEditBackground, setEditBackground)},
    {"lockmenus", Row(31, kBool, getFlag<&g_lockMenus>, setLockMenus)},
    {"lockerrordialogs", Row(30, kBool, getLockErrorDialogs, setLockErrorDialogs)},
    {"iconmenu", Row(198, kString, getText<&g_iconMenu>, setIconMenu)},
    {"statusicon", Row(199, kUInt32, getUnsigned<uint32_t, &g_statusIcon>, setStatusIcon)},
    {"statusiconmenu", Row(200, kString, getText<&g_statusIconMenu>, setStatusIconMenu)},
    {"statusicontooltip", Row(201, kString, getText<&g_statusIconTooltip>, setStatusIconTooltip)},
    KV_NUMBER("icon", 474, kUInt32, g_applicationIcon),
    KV_FLAG("raisewindows", 195, g_raiseWindows),
    {"processtype", Row(196, kEnum, getProcessType, setProcessType, &kKvInterfaceProcessTypeEnumInfo)},
    {"usermodify", Row(318, kBool, getFlag<&g_userModify>, setUserModify)},
    KV_NUMBER("userlevel", 312, kUInt16, g_userLevel),
    KV_FLAG("systemfileselector", 138, g_systemFileSelector),
    KV_FLAG("systemcolorselector", 139, g_systemColorSelector),
    KV_FLAG("systemprintselector", 140, g_systemPrintSelector),
    KV_FLAG("allowinlineinput", 191, g_allowInlineInput),
    KV_FLAG("bufferhiddenimages", 132, g_bufferHiddenImages),
    {"paintcompression", Row(166, kEnum, getUnsigned<uint32_t, &g_paintCompression>,
                             setUnsigned<uint32_t, &g_paintCompression>, &kKvInterfacePaintCompressionEnumInfo)},
    KV_NUMBER("jpegquality", 164, kUInt16, g_jpegQuality, 0, 100),
    KV_NUMBER("imagecachelimit", 211, kUInt32, g_imageCacheLimit),
    {"imagecacheusage", Row(212, kUInt32, getUnsigned<uint32_t, &g_imageRepCacheUsage>, nullptr)},
    {"colordialogcolors",
     Row(638, kKvPropertyTypeLinesOfString, getColorDialogColors, setColorDialogColors)},
    {"buffermode", Row(131, kString, getBufferMode, ignore)},
    {"colormap", Row(67, kString, getColormap, ignore)},
    {"editmenus", Row(148, kBool, getTrue, ignore)},
    {"multieffect", Row(134, kBool, getFalse, ignore)},
    KV_FLAG("longwindowtitles", 61, g_longWindowTitles),
    KV_FLAG("blindtyping", 62, g_blindTyping),
    KV_FLAG("powerkeys", 63, g_powerKeys),
    KV_FLAG("textarrows", 65, g_textArrows),
    KV_FLAG("navigationarrows", 64, g_navigationArrows),
    KV_FLAG("pointerfocus", 69, g_pointerFocus),
    KV_FLAG("raisemenus", 71, g_raiseMenus),
    KV_FLAG("activatepalettes", 72, g_activatePalettes),
    KV_FLAG("raisepalettes", 74, g_raisePalettes),
    KV_FLAG("screennopixmaps", 68, g_screenNoPixmaps),
    KV_FLAG("lowresolutiontimers", 70, g_lowResolutionTimers),
    KV_FLAG("emacskeybindings", 167, g_emacsKeyBindings),
    KV_FLAG("hidepalettes", 73, g_hidePalettes),
    KV_FLAG("hidebackdrop", 193, g_hideBackdrop),
    KV_FLAG("dontusens", 56, g_dontUseNS),
    KV_FLAG("screensharedmemory", 76, g_screenSharedMemory),
    KV_FLAG("screenvcsharedmemory", 77, g_screenVCSharedMemory),
    KV_NUMBER("extendkey", 66, kUInt16, g_extendKey),

    // Input timing, locks and cursors.
    {"idlerate", Row(46, kUInt16, getIdleRate, setIdleRate)},
    {"idleticks", Row(47, kUInt16, getIdleTicks, setIdleTicks)},
    KV_NUMBER("blinkrate", 49, kUInt16, g_blinkRate, 1),
    KV_NUMBER("repeatrate", 51, kUInt16, g_repeatRate, 1),
    KV_NUMBER("repeatdelay", 52, kUInt16, g_repeatDelay),
    KV_NUMBER("typingrate", 53, kUInt16, g_typingRate),
    KV_NUMBER("syncrate", 54, kUInt16, g_syncRate, 1),
    KV_NUMBER("effectrate", 55, kUInt16, g_effectRate),
    KV_NUMBER("doubleclickinterval", 59, kUInt16, g_doubleClickInterval),
    KV_NUMBER("doubleclickdelta", 60, kUInt16, g_doubleClickDelta),
    KV_NUMBER("tooltipdelay", 368, kUInt16, g_tooltipDelay),
    KV_NUMBER("dragdelta", 119, kUInt16, g_dragDelta),
    {"dragspeed", Row(23, kUInt16, getDragSpeed, setDragSpeed)},
    KV_NUMBER("movespeed", 24, kUInt16, g_moveSpeed),
    KV_FLAG("lockmessages", 32, g_lockMessages),
    KV_FLAG("lockrecent", 34, g_lockRecent),
    {"recentcards", Row(330, kKvPropertyTypeString, KvCardHistoryGetRecentCards, nullptr)},
    {"recentnames", Row(331, kKvPropertyTypeString, KvCardHistoryGetRecentNames, nullptr)},
    {"lockmoves", Row(33, kBool, getLockMoves, setLockMoves)},
    {"lockscreen", Row(35, kBool, getLockScreen, setLockScreen)},
    {"lockcursor", Row(29, kBool, getFlag<&g_lockCursor>, setLockCursor)},
    {"cursor", Row(21, kKvPropertyTypeOptionalUInt32, getCursor, setCursor)},
    {"defaultcursor", Row(22, kUInt32, getDefaultCursor, setDefaultCursor)},

    // Paint and graphic tools.
    {"tool", Row(147, kString, getTool, setTool)},
    {"brush", Row(277, kUInt32, getBrush, setBrush)},
    {"spray", Row(295, kUInt32, getSpray, setSpray)},
    {"eraser", Row(282, kUInt32, getEraser, setEraser)},
    {"brushcolor", Row(278, kCustom, getBrushColor, setBrushColor, kNamedColor)},
    {"pencolor", Row(289, kCustom, getPenColor, setPenColor, kNamedColor)},
    {"brushpattern", Row(279, kKvPropertyTypeOptionalUInt32, getBrushPattern, setBrushPattern)},
    {"penpattern", Row(290, kKvPropertyTypeOptionalUInt32, getPenPattern, setPenPattern)},
    KV_NOTHING("fillback", 280),
    KV_NOTHING("penback", 291),
    KV_FLAG("filled", 283, g_filled),
    KV_NUMBER("linesize", 286, kUInt16, g_lineSize),
    KV_NUMBER("penwidth", 151, kUInt16, g_lineSize),
    KV_NUMBER("penheight", 152, kUInt16, g_lineSize),
    {"polysides", Row(293, kUInt16, getUnsigned<uint16_t, &g_polySides>, setPolySides)},
    KV_NUMBER("roundradius", 527, kUInt16, g_roundRadius),
    {"startangle", Row(525, kUInt16, getUnsigned<uint16_t, &g_startAngle>, setStartAngle)},
    {"arcangle", Row(526, kUInt16, getUnsigned<uint16_t, &g_arcAngle>, setArcAngle)},
    KV_FLAG("roundends", 296, g_roundEnds),
    {"dashes", Row(533, kKvPropertyTypeItemsOfUInt, getDashes, setDashes)},
    KV_FLAG("centered", 281, g_centered),
    KV_FLAG("grid", 284, g_grid),
    KV_NUMBER("gridsize", 285, kUInt16, g_gridSize, 1),
    KV_NUMBER("slices", 294, kUInt16, g_slices, 2),
    KV_FLAG("multiple", 287, g_multiple),
    KV_NUMBER("multispace", 288, kUInt16, g_multiSpace),
    {"textalign", Row(297, kAny, getEmpty, nullptr)},
    KV_NOTHING("textfont", 298),
    KV_NOTHING("textheight", 299),
    KV_NOTHING("textsize", 300),
    KV_NOTHING("textstyle", 661),
    KV_NOTHING("printtextalign", 110),
    KV_NOTHING("printtextfont", 111),
    KV_NOTHING("printtextheight", 112),
    KV_NOTHING("printtextsize", 113),
    KV_NOTHING("printtextstyle", 114),

    // Files, folders and processes.
    {"defaultfolder", Row(43, kString, getDefaultFolder, setDefaultFolder)},
    {"engine", Row(625, kString, getEngineFolder, nullptr)},
    {"home", Row(629, kString, getHomeFolder, nullptr)},
    {"documents", Row(627, kString, getDocumentsFolder, nullptr)},
    {"desktop", Row(628, kString, getDesktopFolder, nullptr)},
    {"temporary", Row(626, kString, getTemporaryFolder, nullptr)},
    KV_TEXT("filetype", 141, g_fileType),
    KV_TEXT("stackfiletype", 142, g_stackFileType),
    {"stackfileversion", Row(143, kCustom, getStackFileVersion, setStackFileVersion,
                             &kKvInterfaceStackFileVersionCustomInfo)},
    {"stackfiles", Row(27, kString, getEmpty, ignore)},
    {"umask", Row(130, kUInt16, getUmask, setUmask)},
    KV_TEXT("shellcommand", 84, g_shellCommand),
    KV_FLAG("hideconsolewindows", 155, g_hideConsoleWindows),
    KV_TEXT("serialcontrolstring", 146, g_serialControlString),
    KV_FLAG("twelvehourtime", 44, g_twelveHourTime),

    // Network.
    {"ftpproxy", Row(156, kString, getFtpProxy, setFtpProxy)},
    KV_TEXT("httpproxy", 158, g_httpProxy),
    KV_TEXT("httpheaders", 157, g_httpHeaders),
    {"sockettimeoutinterval", Row(160, kReal, getSocketTimeoutInterval, setSocketTimeoutInterval)},
    KV_FLAG("allowdatagrambroadcasts", 633, g_allowDatagramBroadcasts),
    KV_TEXT("sslcertificates", 192, g_sslCertificates),
    {"defaultnetworkinterface", Row(210, kString, getDefaultNetworkInterface, setDefaultNetworkInterface)},
    {"urlresponse", Row(619, kString, getUrlResponse, nullptr)},
    {"networkinterfaces", Row(215, kString, getNetworkInterfaces, nullptr)},

    // Sound, recording, video and printers.
    {"beeploudness", Row(37, kKvPropertyTypeInt16, getBeepLoudness, setBeepLoudness)},
    {"beeppitch", Row(38, kKvPropertyTypeInt16, getBeepPitch, setBeepPitch)},
    {"beepduration", Row(39, kKvPropertyTypeInt16, getBeepDuration, setBeepDuration)},
    {"beepsound", Row(40, kString, getBeepSound, setBeepSound)},
    KV_NUMBER("soundchannel", 168, kUInt16, g_soundChannel),
    {"playloudness", Row(41, kUInt16, KvMultimediaSettings::getPlayLoudness, KvMultimediaSettings::setPlayLoudness)},
    {"playdestination", Row(42, kEnum, KvMultimediaSettings::getPlayDestination,
                            KvMultimediaSettings::setPlayDestination, &kKvAudioClipPlayDestinationEnumInfo)},
    KV_TEXT("videoclipplayer", 78, g_videoClipPlayer),
    KV_FLAG("dontuseqt", 57, g_dontUseQt),
    KV_FLAG("dontuseqteffects", 58, g_dontUseQtEffects),
    KV_NUMBER("qtidlerate", 194, kUInt16, g_qtIdleRate, 1),
    // Nothing records in this engine: a write changes nothing.
    {"recording", Row(178, kBool, getFlag<&g_recording>, ignore)},
    {"recordsamplesize", Row(181, kUInt16, getUnsigned<uint16_t, &g_recordSampleSize>, setRecordSampleSize)},
    {"recordchannels", Row(180, kUInt16, getUnsigned<uint16_t, &g_recordChannels>, setRecordChannels)},
    {"recordrate", Row(179, kReal, getReal<&g_recordRate>, setRecordRate)},
    {"recordcompression", Row(182, kString, getRecordCompression, setRecordCompression)},
    {"recordinput", Row(184, kString, getRecordInput, setRecordInput)},
    {"recordformat",
     Row(183, kCustom, getRecordFormat, setRecordFormat, &kKvMultimediaRecordFormatCustomInfo)},
    {"availableprinters", Row(85, kString, getAvailablePrinters, nullptr)},
    {"printername", Row(94, kString, KvPrintSettings::getPrinterName, KvPrintSettings::setPrinterName)},
    {"printersettings",
     Row(95, kKvPropertyTypeData, KvPrintSettings::getPrinterSettings, KvPrintSettings::setPrinterSettings)},
    {"printerfeatures", Row(97, kKvPropertyTypeSet, KvPrintSettings::getPrinterFeatures, nullptr,
                            &kKvPrintingPrinterFeaturesSetInfo)},
    {"printeroutput", Row(96, kCustom, KvPrintSettings::getPrinterOutput, KvPrintSettings::setPrinterOutput,
                          &kKvPrinterPrintDeviceOutputCustomInfo)},
    {"printpapersize",
     Row(99, kKvPropertyTypeInt16Point, KvPrintSettings::getPaperSize, KvPrintSettings::setPaperSize)},
    {"printpaperorientation", Row(100, kEnum, KvPrintSettings::getPaperOrientation,
                                  KvPrintSettings::setPaperOrientation, &kKvPrintingPrinterOrientationEnumInfo)},
    {"printpaperscale", Row(101, kReal, KvPrintSettings::getPaperScale, KvPrintSettings::setPaperScale)},
    {"printpaperrectangle", Row(102, kKvPropertyTypeInt32Rectangle, KvPrintSettings::getPaperRectangle, nullptr)},
    {"printrectangle", Row(98, kKvPropertyTypeInt32Rectangle, KvPrintSettings::getPrintRectangle, nullptr)},
    {"printmargins",
     Row(90, kKvPropertyTypeInt32Rectangle, KvPrintSettings::getMargins, KvPrintSettings::setMargins)},
    {"printtitle", Row(103, kString, KvPrintSettings::getTitle, KvPrintSettings::setTitle)},
    {"printcopies", Row(105, kUInt16, KvPrintSettings::getCopies, KvPrintSettings::setCopies)},
    {"printcollate", Row(106, kBool, KvPrintSettings::getCollate, KvPrintSettings::setCollate)},
    {"printcolors", Row(104, kBool, KvPrintSettings::getColors, KvPrintSettings::setColors)},
    {"printduplex", Row(107, kEnum, KvPrintSettings::getDuplex, KvPrintSettings::setDuplex,
                        &kKvPrintingPrintJobDuplexEnumInfo)},
    {"printranges", Row(108, kCustom, KvPrintSettings::getRanges, KvPrintSettings::setRanges,
                        &kKvPrintingPrinterPageRangeCustomInfo)},
    {"printpagenumber", Row(109, kKvPropertyTypeOptionalUInt32, KvPrintSettings::getPageNumber, nullptr)},
    {"printgutters", Row(89, kKvPropertyTypeInt16Point, KvPrintSettings::getGutters, KvPrintSettings::setGutters)},
    {"printscale", Row(93, kReal, KvPrintSettings::getScale, KvPrintSettings::setScale)},
    {"printrowsfirst", Row(92, kBool, KvPrintSettings::getRowsFirst, KvPrintSettings::setRowsFirst)},
    {"printrotated", Row(91, kBool, KvPrintSettings::getRotated, KvPrintSettings::setRotated)},
    {"printcardborders", Row(88, kBool, KvPrintSettings::getCardBorders, KvPrintSettings::setCardBorders)},
    {"printfonttable", Row(87, kString, KvPrintSettings::getFontTable, KvPrintSettings::setFontTable)},
    {"printcommand", Row(86, kString, KvPrintSettings::getCommand, KvPrintSettings::setCommand)},

    // Pixel scale.
    {"pixelscale", Row(639, kReal, getPixelScale, setPixelScale)},
    {"systempixelscale", Row(640, kReal, getSystemPixelScale, nullptr)},
    {"usepixelscaling", Row(641, kBool, getUsePixelScaling, setUsePixelScaling)},
    {"screenpixelscale", Row(642, kReal, getScreenPixelScale, nullptr)},
    {"screenpixelscales", Row(643, kKvPropertyTypeLinesOfDouble, getScreenPixelScales, nullptr)},
};

} // namespace

// Lives in this file because the array is local to it and its size is known only here. Together
// with the function below it is the way for other code to walk the rows, from 0 up to but not
// including this count.
uint32_t KvGlobalPropertyTableCount(void) {
    // Taken from the array itself, so adding or removing a row needs no second change. The
    // division is exact, because the array's size is its row count times the size of one row.
    return sizeof kRows / sizeof kRows[0];
}

// Returns the row itself and not a copy. The table lives as long as the program and is constant,
// so callers may keep the address; KvGlobalPropertyLookup relies on this when it returns a pointer
// to a row's info.
const KvGlobalPropertyRow &KvGlobalPropertyTableGet(uint32_t index) {
    // No range check: the index must be below KvGlobalPropertyTableCount. It is a position in
    // search order and shifts when a row is inserted above it, so code that needs to remember a
    // property should keep its code, not its index.
    return kRows[index];
}
