// The properties array: most properties of an object read at once into an
// array keyed by property name, and such an array applied back to an object
// (to copy the look of one object to another). Each object type has its own
// list of keys; interdependent properties are applied in a fixed order first.
#include <string>

#include "engine/objects/model/object.h"
#include "engine/objects/model/object_properties.h"
#include "engine/core/value_helpers.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Pairs the spelling used as an array key with the number getProperty and setProperty take.
// Several spellings may share one id, as "lockLoc" and "lockLocation" both do with 260.
struct KvPropertyKey {
    const char *key;
    uint16_t id;
};

// The "name" row of most lists. The audio and video clip lists map "name" to 217 instead, so the
// shortcut for unnamed objects in getPropertiesArray does not touch them.
constexpr uint16_t kIdShortName = 218;
// Read into the array like other properties, but skipped by setPropertiesArray, so applying a
// copied array does not try to give the target the source's id.
constexpr uint16_t kIdId = 221;
constexpr uint16_t kIdFileName = 310;

// Row order is the order of the getProperty calls. The key lists steer reading only: when an array
// is applied, its keys are resolved through the keyword table, not through the list of the
// target's type.
const KvPropertyKey kStackKeys[] = {
    {"altId", 225}, {"alwaysBuffer", 344}, {"backColor", 240}, {"backPattern", 249}, {"behavior", 620},
    {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251}, {"bottomColor", 244}, {"bottomPattern", 253},
    {"cantAbort", 313}, {"cantDelete", 315}, {"cantModify", 317}, {"decorations", 354}, {"destroyStack", 342},
    {"destroyWindow", 343}, {"dynamicPaths", 353}, {"editMenus", 148}, {"externals", 338}, {"fileName", 310},
    {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248},
    {"formatForPrinting", 371}, {"fullscreen", 306}, {"fullscreenmode", 307}, {"hcAddressing", 351},
    {"hiliteColor", 241}, {"hilitePattern", 250}, {"icon", 474}, {"iconic", 328}, {"id", 221}, {"linkColor", 174},
    {"linkHiliteColor", 175}, {"linkVisitedColor", 176}, {"liveResizing", 375}, {"maxHeight", 327},
    {"maxWidth", 326}, {"menubar", 369}, {"metal", 373}, {"minHeight", 325}, {"minWidth", 324}, {"name", 218},
    {"rect", 264}, {"resizable", 322}, {"scalefactor", 308}, {"shadow", 266}, {"shadowColor", 245},
    {"shadowPattern", 254}, {"shadowOffset", 267}, {"showInvisibles", 159}, {"startUpIconic", 329}, {"style", 460},
    {"stackFiles", 27}, {"systemWindow", 374}, {"textFont", 298}, {"textSize", 300}, {"textStyle", 661},
    {"title", 497}, {"topColor", 243}, {"topPattern", 252}, {"underlineLinks", 177}, {"visible", 273},
    {"windowManagerPlace", 348}, {"windowShape", 372},
};

// "name" is 217 here, not 218, so even an unnamed clip has its name read through getProperty.
const KvPropertyKey kAudioClipKeys[] = {
    {"altID", 225}, {"id", 221}, {"name", 217}, {"playLoudness", 41},
};

const KvPropertyKey kVideoClipKeys[] = {
    {"altID", 225}, {"dontRefresh", 409}, {"frameRate", 410}, {"id", 221}, {"name", 217}, {"playLoudness", 41},
    {"scale", 449},
};

// Holds no rect, width, height or visible row, so an array read from a card carries neither
// geometry nor visibility to the object it is applied to.
const KvPropertyKey kCardKeys[] = {
    {"altId", 225}, {"backColor", 240}, {"backPattern", 249}, {"behavior", 620}, {"borderColor", 242},
    {"borderPattern", 251}, {"borderWidth", 275}, {"bottomColor", 244}, {"bottomPattern", 253}, {"blendLevel", 520},
    {"cantDelete", 315}, {"defaultButton", 404}, {"dontSearch", 551}, {"focusColor", 246}, {"focusPattern", 255},
    {"foreColor", 239}, {"forePattern", 248}, {"hiliteColor", 241}, {"hilitePattern", 250}, {"id", 221},
    {"ink", 292}, {"layer", 459}, {"mark", 403}, {"name", 218}, {"shadowColor", 245}, {"shadowPattern", 254},
    {"shadowOffset", 267}, {"showBorder", 227}, {"textFont", 298}, {"textSize", 300}, {"textStyle", 661},
    {"threeD", 268}, {"topColor", 243}, {"topPattern", 252},
};

const KvPropertyKey kGroupKeys[] = {
    {"altId", 225}, {"backColor", 240}, {"backPattern", 249}, {"backgroundBehavior", 397}, {"behavior", 620},
    {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275}, {"bottomColor", 244},
    {"bottomPattern", 253}, {"boundingRect", 398}, {"cantDelete", 315}, {"cantSelect", 316}, {"clipsToRect", 648},
    {"colorOverlay", 660}, {"disabled", 261}, {"dontSearch", 551}, {"dropShadow", 656}, {"focusColor", 246},
    {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248}, {"hiliteColor", 241}, {"hilitedButton", 392},
    {"hilitePattern", 250}, {"hScroll", 564}, {"hScrollbar", 566}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"layer", 459}, {"layerMode", 624}, {"lockLoc", 260}, {"margins", 491}, {"name", 218},
    {"outerGlow", 658}, {"opaque", 263}, {"radioBehavior", 391}, {"rect", 264}, {"selectGroupedControls", 170},
    {"scrollbarWidth", 570}, {"shadowColor", 245}, {"shadowPattern", 254}, {"shadowOffset", 267},
    {"sharedBehavior", 402}, {"showBorder", 227}, {"showFocusBorder", 462}, {"showName", 480},
    {"tabGroupBehavior", 390}, {"textFont", 298}, {"textSize", 300}, {"textStyle", 661}, {"threeD", 268},
    {"topColor", 243}, {"topPattern", 252}, {"traversalOn", 461}, {"unboundedHScroll", 401},
    {"unboundedVScroll", 400}, {"label", 497}, {"toolTip", 366}, {"visible", 273}, {"vScroll", 565},
    {"vScrollbar", 567},
};

// "labelWidth" and "titleWidth" share id 498, so a button's array reports the same property under
// both keys. Neither is a priority key, so both are applied in the second pass, in the array's own
// iteration order.
const KvPropertyKey kButtonKeys[] = {
    {"accelKey", 488}, {"accelMods", 489}, {"accelText", 486}, {"altId", 225}, {"armed", 469}, {"armedIcon", 471},
    {"armBorder", 465}, {"armFill", 466}, {"autoArm", 463}, {"autoHilite", 464}, {"backColor", 240},
    {"backPattern", 249}, {"behavior", 620}, {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251},
    {"borderWidth", 275}, {"bottomColor", 244}, {"bottomPattern", 253}, {"cantSelect", 316}, {"colorOverlay", 660},
    {"default", 496}, {"disabled", 261}, {"disabledIcon", 472}, {"dropShadow", 656}, {"family", 499},
    {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248}, {"hilited", 470},
    {"hiliteBorder", 467}, {"hiliteColor", 241}, {"hiliteFill", 468}, {"hiliteIcon", 473}, {"hilitePattern", 250},
    {"hoverIcon", 476}, {"icon", 474}, {"iconGravity", 647}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"label", 497}, {"labelWidth", 498}, {"layer", 459}, {"layerMode", 624}, {"lockLoc", 260},
    {"margins", 491}, {"menuHistory", 482}, {"menuLines", 483}, {"menuMouseButton", 481}, {"menuMode", 484},
    {"menuName", 485}, {"mnemonic", 490}, {"name", 218}, {"outerGlow", 658}, {"opaque", 263}, {"rect", 264},
    {"shadow", 266}, {"shadowColor", 245}, {"shadowOffset", 267}, {"shadowPattern", 254}, {"sharedHilite", 477},
    {"showBorder", 227}, {"showFocusBorder", 462}, {"showHilite", 478}, {"showIcon", 479}, {"showName", 480},
    {"style", 460}, {"textAlign", 297}, {"textFont", 298}, {"textSize", 300}, {"textStyle", 661}, {"threeD", 268},
    {"titleWidth", 498}, {"topColor", 243}, {"topPattern", 252}, {"traversalOn", 461}, {"text", 572},
    {"toolTip", 366}, {"visible", 273}, {"visitedIcon", 475},
};

const KvPropertyKey kScrollbarKeys[] = {
    {"altId", 225}, {"backColor", 240}, {"backPattern", 249}, {"behavior", 620}, {"blendLevel", 520},
    {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275}, {"bottomColor", 244},
    {"bottomPattern", 253}, {"cantSelect", 316}, {"colorOverlay", 660}, {"disabled", 261}, {"dropShadow", 656},
    {"endValue", 548}, {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248},
    {"hiliteColor", 241}, {"hilitePattern", 250}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"layer", 459}, {"layerMode", 624}, {"lineInc", 544}, {"lockLoc", 260}, {"name", 218},
    {"numberFormat", 17}, {"outerGlow", 658}, {"opaque", 263}, {"pageInc", 545}, {"rect", 264},
    {"shadowColor", 245}, {"shadowPattern", 254}, {"shadowOffset", 267}, {"showBorder", 227},
    {"showFocusBorder", 462}, {"showValue", 549}, {"startValue", 547}, {"style", 460}, {"textFont", 298},
    {"textSize", 300}, {"textStyle", 661}, {"threeD", 268}, {"thumbPosition", 543}, {"toolTip", 366},
    {"topColor", 243}, {"topPattern", 252}, {"traversalOn", 461}, {"visible", 273}, {"thumbSize", 542},
};

// Only fileName among the media rows is a priority key. startTime, endTime, playSelection and
// playRate are therefore set after the file has been assigned.
const KvPropertyKey kPlayerKeys[] = {
    {"altId", 225}, {"alwaysBuffer", 344}, {"backColor", 240}, {"backPattern", 249}, {"behavior", 620},
    {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275}, {"bottomColor", 244},
    {"bottomPattern", 253}, {"callbacks", 411}, {"cantSelect", 316}, {"colorOverlay", 660}, {"disabled", 261},
    {"dropShadow", 656}, {"endTime", 422}, {"fileName", 310}, {"focusColor", 246}, {"focusPattern", 255},
    {"foreColor", 239}, {"forePattern", 248}, {"hiliteColor", 241}, {"hilitePattern", 250}, {"id", 221},
    {"ink", 292}, {"innerGlow", 659}, {"innerShadow", 657}, {"layer", 459}, {"layerMode", 624}, {"lockLoc", 260},
    {"looping", 414}, {"name", 218}, {"outerGlow", 658}, {"opaque", 263}, {"playRate", 416}, {"playSelection", 424},
    {"rect", 264}, {"shadowColor", 245}, {"shadowPattern", 254}, {"shadowOffset", 267}, {"showBadge", 417},
    {"showBorder", 227}, {"showController", 418}, {"showFocusBorder", 462}, {"showSelection", 425},
    {"startTime", 421}, {"textFont", 298}, {"textSize", 300}, {"textStyle", 661}, {"threeD", 268}, {"toolTip", 366},
    {"topColor", 243}, {"topPattern", 252}, {"traversalOn", 461}, {"visible", 273},
};

// An image's array can hold both fileName and text. Both are priority keys, with fileName (310)
// ahead of text (572), so the text is applied last; an empty fileName goes through
// SkipsEmptyFileName first.
const KvPropertyKey kImageKeys[] = {
    {"altId", 225}, {"angle", 445}, {"alwaysBuffer", 344}, {"backColor", 240}, {"backPattern", 249},
    {"behavior", 620}, {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275},
    {"bottomColor", 244}, {"bottomPattern", 253}, {"cantSelect", 316}, {"centerRect", 646}, {"colorOverlay", 660},
    {"constantMask", 519}, {"currentFrame", 515}, {"disabled", 261}, {"dontDither", 514}, {"dropShadow", 656},
    {"fileName", 310}, {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248},
    {"hiliteColor", 241}, {"hilitePattern", 250}, {"hotSpot", 506}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"layer", 459}, {"layerMode", 624}, {"lockLoc", 260}, {"name", 218}, {"outerGlow", 658},
    {"opaque", 263}, {"palindromeFrames", 518}, {"rect", 264}, {"repeatCount", 517}, {"resizeQuality", 521},
    {"shadowColor", 245}, {"shadowPattern", 254}, {"shadowOffset", 267}, {"showBorder", 227},
    {"showFocusBorder", 462}, {"text", 572}, {"threeD", 268}, {"topColor", 243}, {"topPattern", 252},
    {"traversalOn", 461}, {"toolTip", 366}, {"visible", 273}, {"xHot", 507}, {"yHot", 508},
};

// points (523) is not a priority key while rect and style are, so the points are set once the
// rectangle and style are in place.
const KvPropertyKey kGraphicKeys[] = {
    {"altId", 225}, {"angle", 445}, {"antialiased", 536}, {"arcAngle", 526}, {"arrowSize", 528}, {"backColor", 240},
    {"backPattern", 249}, {"behavior", 620}, {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251},
    {"borderWidth", 275}, {"bottomColor", 244}, {"bottomPattern", 253}, {"cantSelect", 316}, {"colorOverlay", 660},
    {"dashes", 533}, {"disabled", 261}, {"dontResize", 522}, {"dropShadow", 656}, {"endArrow", 535},
    {"filled", 283}, {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248},
    {"hiliteColor", 241}, {"hilitePattern", 250}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"label", 497}, {"layer", 459}, {"layerMode", 624}, {"lineSize", 286}, {"lockLoc", 260},
    {"margins", 491}, {"markerDrawn", 529}, {"markerFilled", 530}, {"markerPoints", 532}, {"name", 218},
    {"points", 523}, {"polySides", 293}, {"outerGlow", 658}, {"opaque", 263}, {"rect", 264}, {"roundEnds", 296},
    {"roundRadius", 527}, {"shadowColor", 245}, {"shadowPattern", 254}, {"shadowOffset", 267}, {"showBorder", 227},
    {"showFocusBorder", 462}, {"showName", 480}, {"startArrow", 534}, {"style", 460}, {"textFont", 298},
    {"textSize", 300}, {"textStyle", 661}, {"threeD", 268}, {"topColor", 243}, {"topPattern", 252},
    {"traversalOn", 461}, {"toolTip", 366}, {"visible", 273}, {"markerLineSize", 531}, {"startAngle", 525},
    {"fillRule", 537}, {"fillGradient", 654}, {"strokeGradient", 655}, {"editMode", 538}, {"capStyle", 539},
    {"joinStyle", 540}, {"miterLimit", 541},
};

// Id 398 is spelled "boundingBox" here and "boundingRect" in the group list; the key in the
// resulting array depends on the type of the object read.
const KvPropertyKey kEpsObjectKeys[] = {
    {"altId", 225}, {"backColor", 240}, {"backPattern", 249}, {"behavior", 620}, {"blendLevel", 520},
    {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275}, {"bottomColor", 244},
    {"bottomPattern", 253}, {"boundingBox", 398}, {"cantSelect", 316}, {"currentPage", 457}, {"disabled", 261},
    {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239}, {"forePattern", 248}, {"hiliteColor", 241},
    {"hilitePattern", 250}, {"id", 221}, {"ink", 292}, {"layer", 459}, {"lockLoc", 260}, {"name", 218},
    {"opaque", 263}, {"pageCount", 458}, {"postScript", 444}, {"prolog", 446}, {"rect", 264}, {"retainImage", 447},
    {"retainPostScript", 448}, {"scale", 449}, {"scaleIndependently", 450}, {"shadowColor", 245},
    {"shadowPattern", 254}, {"showBorder", 227}, {"showFocusBorder", 462}, {"threeD", 268}, {"toolTip", 366},
    {"topColor", 243}, {"topPattern", 252}, {"traversalOn", 461}, {"visible", 273}, {"xExtent", 455},
    {"xOffset", 453}, {"xScale", 451}, {"yExtent", 456}, {"yOffset", 454}, {"xScale", 451}, {"yScale", 452},
};

const KvPropertyKey kColourPaletteKeys[] = {
    {"name", 218}, {"id", 221}, {"selectedColor", 612}, {"rect", 264},
};

// The content travels as htmlText; there is no plain text row. Being a priority key, htmlText is
// set before hilitedLines, hScroll and vScroll, which are left to the second pass.
const KvPropertyKey kFieldKeys[] = {
    {"altId", 225}, {"autoHilite", 464}, {"autoTab", 550}, {"backColor", 240}, {"backPattern", 249},
    {"behavior", 620}, {"blendLevel", 520}, {"borderColor", 242}, {"borderPattern", 251}, {"borderWidth", 275},
    {"bottomColor", 244}, {"bottomPattern", 253}, {"cantSelect", 316}, {"colorOverlay", 660},
    {"cursorMovement", 644}, {"disabled", 261}, {"dontSearch", 551}, {"dontWrap", 552}, {"dropShadow", 656},
    {"firstIndent", 555}, {"fixedLineHeight", 553}, {"focusColor", 246}, {"focusPattern", 255}, {"foreColor", 239},
    {"forePattern", 248}, {"hGrid", 589}, {"hiliteColor", 241}, {"hilitedLines", 584}, {"hilitePattern", 250},
    {"hScroll", 564}, {"hScrollbar", 566}, {"htmlText", 574}, {"id", 221}, {"ink", 292}, {"innerGlow", 659},
    {"innerShadow", 657}, {"layer", 459}, {"layerMode", 624}, {"listBehavior", 571}, {"lockLoc", 260},
    {"lockText", 556}, {"margins", 491}, {"multipleHilites", 582}, {"name", 218}, {"noncontiguousHilites", 583},
    {"outerGlow", 658}, {"opaque", 263}, {"rect", 264}, {"scrollbarWidth", 570}, {"shadow", 266},
    {"shadowColor", 245}, {"shadowOffset", 267}, {"shadowPattern", 254}, {"sharedText", 557}, {"showBorder", 227},
    {"showFocusBorder", 462}, {"showLines", 558}, {"style", 460}, {"tabStops", 585}, {"textAlign", 297},
    {"textDirection", 645}, {"textFont", 298}, {"textHeight", 299}, {"textSize", 300}, {"textStyle", 661},
    {"threeD", 268}, {"threeDHilite", 587}, {"toggleHilites", 586}, {"topColor", 243}, {"topPattern", 252},
    {"toolTip", 366}, {"traversalOn", 461}, {"vGrid", 590}, {"visible", 273}, {"vScroll", 565}, {"vScrollbar", 567},
};

// Ties an object type to its key list. The arrays are static, so a KeyList can be pointed to for
// the life of the program and is never freed.
struct KeyList {
    // Compared directly with what getType() returns.
    uint32_t type;
    const KvPropertyKey *keys;
    // Number of rows, computed with sizeof from the array itself, so adding or removing a row
    // needs no change here.
    uint32_t count;
};

// A new object type needs a row here as well as its own key array; without one, getPropertiesArray
// succeeds but yields a null array.
const KeyList kKeyLists[] = {
    {41, kStackKeys, uint32_t(sizeof kStackKeys / sizeof kStackKeys[0])},
    {43, kAudioClipKeys, uint32_t(sizeof kAudioClipKeys / sizeof kAudioClipKeys[0])},
    {44, kVideoClipKeys, uint32_t(sizeof kVideoClipKeys / sizeof kVideoClipKeys[0])},
    {46, kCardKeys, uint32_t(sizeof kCardKeys / sizeof kCardKeys[0])},
    {48, kGroupKeys, uint32_t(sizeof kGroupKeys / sizeof kGroupKeys[0])},
    {50, kButtonKeys, uint32_t(sizeof kButtonKeys / sizeof kButtonKeys[0])},
    {52, kScrollbarKeys, uint32_t(sizeof kScrollbarKeys / sizeof kScrollbarKeys[0])},
    {53, kPlayerKeys, uint32_t(sizeof kPlayerKeys / sizeof kPlayerKeys[0])},
    {54, kImageKeys, uint32_t(sizeof kImageKeys / sizeof kImageKeys[0])},
    {55, kGraphicKeys, uint32_t(sizeof kGraphicKeys / sizeof kGraphicKeys[0])},
    {56, kEpsObjectKeys, uint32_t(sizeof kEpsObjectKeys / sizeof kEpsObjectKeys[0])},
    {58, kColourPaletteKeys, uint32_t(sizeof kColourPaletteKeys / sizeof kColourPaletteKeys[0])},
    {60, kFieldKeys, uint32_t(sizeof kFieldKeys / sizeof kFieldKeys[0])},
};

// Applied before every other key, in this order.
const KvPropertyKey kPriorityKeys[] = {
    {"lockLocation", 260}, {"lockLoc", 260}, {"rectangle", 264}, {"rect", 264}, {"width", 274}, {"height", 257},
    {"style", 460}, {"textSize", 300}, {"fileName", 310}, {"listBehavior", 571}, {"htmlText", 574}, {"text", 572},
    {"menuHistory", 482}, {"forePattern", 248}, {"foregroundPattern", 248}, {"textPattern", 248},
    {"thumbPattern", 248}, {"backPattern", 249}, {"backgroundPattern", 249}, {"fillPat", 249},
    {"hilitePattern", 250}, {"markerPattern", 250}, {"thirdPattern", 250}, {"borderPattern", 251},
    {"topPattern", 252}, {"bottomPattern", 253}, {"shadowPattern", 254}, {"focusPattern", 255}, {"patterns", 256},
};

// Scans the table for the type and returns a pointer into it, which the caller must not free.
// Types are unique in the table, so the first match is the only one.
const KeyList *KeysOf(uint32_t type) {
    for (const KeyList &list : kKeyLists)
        if (list.type == type)
            return &list;
    // Not an error: getPropertiesArray takes null to mean that the type has no properties array.
    return nullptr;
}

// Compares ids, not spellings, so that the second pass of setPropertiesArray leaves out whatever
// belongs to the first. A "rect" key resolves to 264, is found here and is not applied twice.
bool InPriorityList(uint32_t id) {
    for (const KvPropertyKey &entry : kPriorityKeys)
        if (entry.id == id)
            return true;
    return false;
}

// Goes through a temporary string that the auto wrapper releases on return; the new name belongs
// to the caller. If the string cannot be made, r_name is not written.
bool MakeName(const char *text, KvNameRef &r_name) {
    KvAutoString string;
    return KvStringCreateWithCString(text, string.OutRef()) && KvNameCreate(string, r_name);
}

// An image keeps its file unless the array names one or it has none.
bool SkipsEmptyFileName(KvExecutionContext &context, KvObject *object, uint32_t partId, uint32_t id,
                        KvValueRef value) {
    // The check concerns just an empty file name headed for an image. Other ids, other object
    // types and non-empty values leave here without the extra property read below.
    if (id != kIdFileName || object->getType() != kKvObjectTypeImage || !KvValueIsEmpty(value))
        return false;
    // Starts as none because the release further down runs even when getProperty fails.
    KvTaggedValue current = KvTaggedValueNone();
    bool has = object->getProperty(context, partId, kIdFileName, nullptr, false, current);
    KvAutoValue text;
    // Stays true only if the current file name could be read, converted and found non-empty. A
    // failed read therefore counts the same as an image without a file.
    has = has && context.makeValueFromTaggedValue(current.kind, current.slot, text.OutRef()) &&
          !KvValueIsEmpty(text);
    KvTaggedValueRelease(current);
    // The read was only a probe, so a failure it left in the context must not carry over to the
    // assignments that follow.
    context.status = kKvEngineStatusNormal;
    // With an empty incoming value, an image that has no file is left alone, while one that has a
    // file gets the empty name assigned. So an image holding "a.png" is passed the empty value,
    // and one with no file name is skipped.
    return !has;
}

// Sets one property on a best-effort basis. A value the object rejects is dropped quietly, so one
// bad entry does not stop the rest of the array from being applied.
void Apply(KvExecutionContext &context, KvObject *object, uint32_t partId, uint32_t id, KvValueRef value) {
    if (SkipsEmptyFileName(context, object, partId, id, value))
        return;
    KvTaggedValue tagged = KvTaggedValueNone();
    // The array still owns its value, so the tagged value is handed a reference of its own, which
    // the release after setProperty gives up.
    KvTaggedValueSetFromValueRef(tagged, KvValueRetain(value));
    // The result is ignored on purpose of the loop: callers have no way to learn which keys
    // failed.
    object->setProperty(context, partId, id, nullptr, false, tagged);
    KvTaggedValueRelease(tagged);
    // Clears whatever status setProperty left, so the next key starts from normal and the caller
    // does not see a failure from a single property.
    context.status = kKvEngineStatusNormal;
}

// The property id a key names, when it is a property keyword.
bool PropertyIdOf(KvNameRef key, uint32_t &r_id) {
    KvStringRef text = KvNameGetString(key);
    uint32_t length = KvStringGetLength(text);
    // The keyword table is searched by native characters, so a key that is empty or cannot be
    // expressed in them is turned away before the lookup.
    if (length == 0 || !KvStringCanBeNative(text))
        return false;
    std::string chars;
    // Gathers the characters into one contiguous buffer. The lookup receives the length
    // separately, so it does not depend on a terminator.
    for (uint32_t i = 0; i < length; i++)
        chars.push_back(char(KvStringGetNativeCharAtIndex(text, i)));
    const KvKeywordRow *row = KvKeywordTableFind(kKvKeywordTableFactors,
                                                 reinterpret_cast<const KvNativeChar *>(chars.data()), length);
    // The table can return rows of other kinds, so finding a word is not enough: its code counts
    // as a property id only when the kind says so.
    if (row == nullptr || row->kind != kKvKeywordKindProperty)
        return false;
    // Shares its numbering with the key tables above, which is what lets the caller compare it
    // with kIdId and the priority ids. It is written only on success.
    r_id = row->code;
    return true;
}

// Holds error suppression for a scope; the destructor lifts it on early returns too. A counter
// rather than a flag lets scopes nest: going 0, 1, 2 and back to 1 keeps the outer scope
// suppressed until it ends.
struct SuppressErrors {
    SuppressErrors() { g_errorSuppressCount++; }
    ~SuppressErrors() { g_errorSuppressCount--; }
};

} // namespace

// Reads the listed properties one by one into a new array that the caller then owns. The result is
// all or nothing: on false r_array is null, never half filled. True with a null array means the
// type has no key list.
bool KvObject::getPropertiesArray(KvExecutionContext &context, uint32_t partId, bool effective, KvArrayRef &r_array) {
    r_array = nullptr;
    const KeyList *list = KeysOf(getType());
    if (list == nullptr)
        return true;
    KvAutoArray array;
    // The auto wrapper frees the partly filled array on the failing returns below.
    if (!KvArrayCreateMutable(array.OutRef()))
        return false;
    // Lasts until the function returns, so errors raised while probing properties stay suppressed
    // during the whole loop.
    SuppressErrors suppress;
    for (uint32_t i = 0; i < list->count; i++) {
        const KvPropertyKey &entry = list->keys[i];
        KvAutoValue value;
        // An unnamed object gets an empty value under "name" without a getProperty call, so the
        // key is still present in the array. The null test must come first, since a null m_name
        // may not reach KvNameIsEmpty.
        if (entry.id == kIdShortName && (m_name == nullptr || KvNameIsEmpty(m_name))) {
            // Retained because the auto wrapper will release it, like a value created by the
            // conversion in the other branch.
            value.Retain(kKvEmptyString);
        } else {
            KvTaggedValue tagged = KvTaggedValueNone();
            bool read = getProperty(context, partId, entry.id, nullptr, effective, tagged);
            // A failed context is checked before the return value, because it ends the whole read,
            // whereas a plain false only drops the one key.
            if (context.isFailed()) {
                KvTaggedValueRelease(tagged);
                return false;
            }
            // The property gave no value for this object: its key is left out of the array and the
            // loop goes on.
            if (!read) {
                KvTaggedValueRelease(tagged);
                continue;
            }
            // The short name's row is a string row: it reads as text.
            bool made = context.makeValueFromTaggedValue(tagged.kind, tagged.slot, value.OutRef());
            // Released before the conversion result is tested, so both outcomes give the tagged
            // value back.
            KvTaggedValueRelease(tagged);
            if (!made)
                return false;
        }
        // The key takes its spelling from the type's list, so id 497 appears as "title" for a
        // stack and as "label" for a button.
        KvAutoName key;
        if (!MakeName(entry.key, key.OutRef()) || !KvArrayStoreValue(array, false, key, value))
            return false;
    }
    // Ownership passes to the caller only now that the loop has completed; until this point
    // r_array has stayed null.
    r_array = array.Take();
    return true;
}

// Applies the array in two passes: priority keys in table order, then the remaining keys in
// iteration order. The target's type is not consulted, so an array from another kind of object
// works too, with unsuitable properties dropped by Apply. The array stays the caller's, and no
// failure is reported.
void KvObject::setPropertiesArray(KvExecutionContext &context, uint32_t partId, KvArrayRef array) {
    if (array == nullptr)
        return;
    SuppressErrors suppress;
    // Walks the table and looks each key up in the array, so the order does not depend on how the
    // array was built. Given both height and rect, rect is set first and height then adjusts the
    // result. If two spellings of one id are present, the later row wins.
    for (const KvPropertyKey &entry : kPriorityKeys) {
        KvAutoName key;
        KvValueRef value = nullptr;
        // A key that is absent from the array changes nothing, so a partial array touches only the
        // properties it names.
        if (MakeName(entry.key, key.OutRef()) && KvArrayFetchValue(array, false, key, value) && value != nullptr)
            Apply(context, this, partId, entry.id, value);
    }
    // Iteration starts from zero, and KvArrayIterate advances the cursor through the reference.
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    while (KvArrayIterate(array, cursor, key, value)) {
        uint32_t id = 0;
        // PropertyIdOf must come first, since id means nothing until it succeeds. With keys rect,
        // id, foreColor and a word that is no property, only foreColor (239) gets past this test:
        // rect was handled in the first pass and the other two are dropped.
        if (!PropertyIdOf(key, id) || id == kIdId || InPriorityList(id))
            continue;
        Apply(context, this, partId, id, value);
    }
}

// Getter for the plain, non-effective values. The storage is written in either case: on failure it
// receives null and the status is set to error. On success the array reference passes to whoever
// reads the storage.
void KvObjectGetProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvArrayRef array = nullptr;
    if (!target.object->getPropertiesArray(context, target.partId, false, array))
        context.status = kKvEngineStatusError;
    *static_cast<KvValueRef *>(storage) = array;
}

// Differs from the plain getter only in passing true for effective, which is handed on to each
// getProperty call.
void KvObjectGetEffectiveProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvArrayRef array = nullptr;
    if (!target.object->getPropertiesArray(context, target.partId, true, array))
        context.status = kKvEngineStatusError;
    *static_cast<KvValueRef *>(storage) = array;
}

// Reads the reference from storage without releasing it, so ownership stays with the caller.
void KvObjectSetProperties(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvValueRef value = *static_cast<KvValueRef *>(storage);
    // The type code must be checked before the cast to an array reference. Null or a value of
    // another type is ignored, leaving both the object and the status unchanged.
    if (value != nullptr && KvValueGetTypeCode(value) == kKvValueTypeCodeArray)
        target.object->setPropertiesArray(context, target.partId, static_cast<KvArrayRef>(value));
}
