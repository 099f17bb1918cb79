/*
 * Parses property references in scripts, such as "the pencolor" or "the short name of" an object,
 * into KvProperty nodes, and reads or stores what they name. The parse records which form it met
 * in the node's fields: a variable, a function code, a plural type, a target object, or none of
 * these for an engine-wide property. Evaluation tests those fields in a fixed order, so the parse
 * has to leave them in agreement. Three word lists decide whether a property takes an object, and
 * names held in variables are resolved only at run time.
 */
#include "engine/objects/model/property_node.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/objects/model/property_table.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/expression_parser.h"
#include "engine/objects/model/function_forms.h"
#include "engine/objects/model/global_properties.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

// evalFunctionForm calls through this pointer, which starts as KvFunctionFormDispatch, so another
// evaluator can be installed without changing the node.
void (*g_propertyFunctionFormEval)(KvExecutionContext &context, uint32_t functionCode, uint32_t modifierCode,
                                   bool effective, KvTaggedValue &r_value) = KvFunctionFormDispatch;

namespace {

// Factor-table codes the parse looks for.
constexpr uint32_t kCodeOf = 8;          // "of" and the words sharing its code
constexpr uint32_t kCodeFolderWord = 43; // "folder", "directory", "defaultfolder"
constexpr uint32_t kCodeNumber = 226;
// The plural word kPluralMarked stands for this property when it appears where a property name is
// expected.
constexpr uint32_t kCodeMark = 403;
constexpr uint32_t kCodeUrl = 662;
// A chunk word with this code is read as the property kCodeUrl, but only after "the".
constexpr uint32_t kCodeUrlElement = 30;
constexpr uint32_t kCodeTool = 147;
constexpr uint32_t kCodeName = 217;
constexpr uint32_t kCodeId = 221;
// Codes in this range, both ends included, must be followed by the folder word and take no object.
constexpr uint32_t kCodeFirstSpecialFolder = 625;
constexpr uint32_t kCodeLastSpecialFolder = 629;
constexpr uint32_t kCodeKeyedFromHere = 650; // codes above it take the object path on any word
constexpr uint32_t kPluralMarked = 47;
constexpr uint32_t kPluralCards = 46;
// Plurals from this code up are counted only inside a container, so parseNumberOf insists on "of"
// or "in" after them.
constexpr uint32_t kPluralFirstTextUnit = 61;

// Function words of the modified forms (factor-table function codes).
enum : uint32_t {
    kFunctionDate = 50,
    kFunctionDateFormat = 51,
    kFunctionFolders = 54,
    kFunctionFiles = 70,
    kFunctionMilliseconds = 129,
    kFunctionMonthNames = 131,
    kFunctionOwner = 159,
    kFunctionScreenRect = 187,
    kFunctionSeconds = 192,
    kFunctionTicks = 237,
    kFunctionTime = 238,
    kFunctionWeekdayNames = 256,
};
// evalFunctionForm does not accept this code; parseModifier stores kFunctionScreenRect instead and
// keeps the plural in propertyCode.
constexpr uint32_t kFunctionScreenRects = 188;
// The stored code of the plural working form.
constexpr uint32_t kWorkingPluralScreenRects = 1003;

// After "the", the parse ends right behind one of these words and an "of" is not consumed. Order
// does not matter, as CodesOf sorts the codes. A word the keyword table lacks drops out silently,
// and its property is then parsed as one that needs an object.
const char *const kEngineWideOnly[] = {
    "casesensitive", "formsensitive", "centurycutoff", "convertoctals", "itemdelimiter", "columndelimiter",
    "linedelimiter", "rowdelimiter", "wholematches", "usesystemdate", "useunicode", "cursor", "defaultcursor",
    "dragspeed", "movespeed", "defaultstack", "lockcolormap", "lockcursor", "lockerrordialogs", "lockmenus",
    "lockmessages", "lockmoves", "lockrecent", "beeploudness", "beeppitch", "beepduration", "beepsound",
    "defaultfolder", "twelvehourtime", "privatecolors", "idlerate", "idleticks", "blinkrate", "recursionlimit",
    "repeatrate", "repeatdelay", "typingrate", "syncrate", "effectrate", "dontusens", "dontuseqteffects",
    "doubleclickinterval", "doubleclickdelta", "longwindowtitles", "blindtyping", "powerkeys", "navigationarrows",
    "textarrows", "extendkey", "colormap", "screennopixmaps", "pointerfocus", "lowresolutiontimers", "raisemenus",
    "activatepalettes", "hidepalettes", "raisepalettes", "proportionalthumbs", "screensharedmemory",
    "screenvcsharedmemory", "videoclipplayer", "traceabort", "tracedelay", "tracereturn", "tracestack",
    "traceuntil", "shellcommand", "availableprinters", "printcommand", "printfonttable", "printcardborders",
    "printgutters", "printmargins", "printrotated", "printrowsfirst", "printscale", "printername",
    "printersettings", "printeroutput", "printerfeatures", "printrectangle", "printpapersize",
    "printpaperorientation", "printpaperscale", "printpaperrectangle", "printtitle", "printcolors", "printcopies",
    "printcollate", "printduplex", "printranges", "printpagenumber", "printtextalign", "printtextfont",
    "printtextheight", "printtextsize", "printtextstyle", "dialogdata", "acceptdrop", "allowabledragactions",
    "dragdelta", "dragaction", "dragimage", "dragimageoffset", "hcimportstat", "scripttextfont", "scripttextsize",
    "lookandfeel", "screenmouseloc", "screengamma", "umask", "buffermode", "bufferhiddenimages", "backdrop",
    "multieffect", "allowinterrupts", "explicitvariables", "preservevariables", "systemfileselector",
    "systemcolorselector", "systemprintselector", "filetype", "stackfiletype", "stackfileversion", "securemode",
    "serialcontrolstring", "editscripts", "colorworld", "allowkeyinfield", "remapcolor", "hideconsolewindows",
    "ftpproxy", "httpheaders", "httpproxy", "sockettimeoutinterval", "randomseed", "defaultmenubar",
    "jpegquality", "emacskeybindings", "soundchannel", "relayergroupedcontrols", "selectionhandlecolor",
    "selectionmode", "windowboundingrect", "recording", "recordrate", "recordchannels", "recordsamplesize",
    "recordcompression", "recordformat", "recordinput", "breakpoints", "debugcontext", "executioncontexts",
    "messagemessages", "watchedvariables", "logmessage", "allowinlineinput", "sslcertificates", "hidebackdrop",
    "qtidlerate", "raisewindows", "processtype", "errormode", "iconmenu", "statusicon", "statusiconmenu",
    "statusicontooltip", "outputtextencoding", "outputlineendings", "sessionsavepath", "sessionlifetime",
    "sessioncookiename", "sessionid", "scriptexecutionerrors", "scriptparsingerrors", "defaultnetworkinterface",
    "imagecachelimit", "imagecacheusage", "address", "stacksinuse", "networkinterfaces", "fontfilesinuse", "brush",
    "centered", "eraser", "grid", "gridsize", "multiple", "multispace", "slices", "spray", "userlevel",
    "usermodify", "tooltipdelay", "allowfieldredraw", "zorruntimebehaviour", "urlresponse",
    "securitypermissions", "securitycategories", "stacklimit", "engine", "temporary", "documents", "desktop",
    "home", "allowdatagrambroadcasts", "colordialogcolors", "pixelscale", "systempixelscale", "usepixelscaling",
    "screenpixelscale", "screenpixelscales", "loadedextensions", "systemappearance",
};

// These also take no object, but a key in brackets may follow them.
const char *const kEngineWideWithKey[] = {
    "dragdata", "clipboarddata", "rawclipboarddata", "rawdragdata", "fullclipboarddata", "fulldragdata",
    "zorlibrarymapping",
};

// These have both an engine-wide and an object form, so the parse looks one token ahead to choose.
const char *const kEngineWideUnlessOf[] = {
    "numberformat", "editbackground", "stackfiles", "lockscreen", "playloudness", "playdestination", "dontuseqt",
    "editmenus", "penwidth", "penheight", "showinvisibles", "accentcolor", "paintcompression",
    "selectgroupedcontrols", "linkcolor", "linkhilitecolor", "linkvisitedcolor", "underlinelinks", "hilitecolor",
    "brushcolor", "brushpattern", "fillback", "filled", "linesize", "pencolor", "penpattern", "penback",
    "polysides", "roundends", "textalign", "textfont", "textheight", "textsize", "recentcards", "recentnames",
    "menubar", "icon", "startangle", "arcangle", "roundradius", "dashes", "textstyle", "tool",
};

// The ways a property word can continue after "the"; Object is the default for a code found in
// none of the lists.
enum class ParseClass { Object, EngineWide, EngineWideWithKey, EngineWideUnlessOf };

// The codes of a word list, sorted; words the keyword table lacks are skipped.
template <size_t N>
std::vector<uint32_t> CodesOf(const char *const (&words)[N]) {
    std::vector<uint32_t> codes;
    for (const char *word : words) {
        // A word that the table knows as something other than a property, for example a function,
        // is left out as well.
        const KvKeywordRow *row = KvKeywordTableFind(kKvKeywordTableFactors, word, uint32_t(strlen(word)));
        if (row != nullptr && row->kind == kKvKeywordKindProperty)
            codes.push_back(row->code);
    }
    // ClassOf uses binary search, which needs the codes in ascending order.
    std::sort(codes.begin(), codes.end());
    return codes;
}

ParseClass ClassOf(uint32_t code) {
    // The three vectors are built from the keyword table on the first call and kept for later
    // ones. The lists are searched in this order, so a code present in two of them takes the first
    // class.
    static const std::vector<uint32_t> s_only = CodesOf(kEngineWideOnly);
    static const std::vector<uint32_t> s_keyed = CodesOf(kEngineWideWithKey);
    static const std::vector<uint32_t> s_unlessOf = CodesOf(kEngineWideUnlessOf);
    if (std::binary_search(s_only.begin(), s_only.end(), code))
        return ParseClass::EngineWide;
    if (std::binary_search(s_keyed.begin(), s_keyed.end(), code))
        return ParseClass::EngineWideWithKey;
    if (std::binary_search(s_unlessOf.begin(), s_unlessOf.end(), code))
        return ParseClass::EngineWideUnlessOf;
    return ParseClass::Object;
}

bool IsModifier(uint32_t code) {
    // "effective" is left out because parse consumes it beforehand and records it as a flag, not
    // as a modifier code.
    return code >= kKvPropertyModifierShort && code <= kKvPropertyModifierWorking &&
           code != kKvPropertyModifierEffective;
}

// The factor-table row of the current token, or null.
const KvKeywordRow *FactorRow(KvScriptLexer &lexer) {
    const KvKeywordRow *row = nullptr;
    return lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken ? row : nullptr;
}

// The end of the script and a lexer error both count as having no next token.
bool NextToken(KvScriptLexer &lexer, uint32_t &r_type) {
    return lexer.nextToken(r_type) == kKvLexerToken;
}

// The next token is a factor keyword of the kind; it is consumed when so.
bool SkipKind(KvScriptLexer &lexer, uint32_t kind) {
    uint32_t type;
    if (!NextToken(lexer, type))
        return false;
    const KvKeywordRow *row = FactorRow(lexer);
    if (row != nullptr && row->kind == kind)
        return true;
    // A token of another kind is put back, so the caller can test for several things in turn at
    // the same place.
    lexer.ungetToken();
    return false;
}

bool SkipCharClass(KvScriptLexer &lexer, uint32_t charClass) {
    uint32_t type;
    if (!NextToken(lexer, type))
        return false;
    if (type == charClass)
        return true;
    lexer.ungetToken();
    return false;
}

// The error is recorded at the current token. The false result lets a parse step return the call
// directly, and it becomes 0, meaning failure, in the functions that return a number.
bool Fail(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return false;
}

// "[" was read: an expression, then "]".
bool ParseKey(KvScriptLexer &lexer, KvExpressionNode *&r_key, uint16_t failedCode, uint16_t unclosedCode) {
    // The key is written straight into the caller's pointer, so when "]" is missing the expression
    // made so far still belongs to the node, whose destructor deletes it.
    if (lexer.parseExpression(false, true, r_key) != 1)
        return Fail(lexer, failedCode);
    if (!SkipCharClass(lexer, kKvCharClassRightBracket))
        return Fail(lexer, unclosedCode);
    return true;
}

// The name part of a variable-held property name is one property word.
bool BuiltInCodeOf(KvStringRef name, uint32_t &r_code) {
    // The name is run through a lexer of its own, so it is recognised by the same keyword table as
    // script text. A second token rules it out: "textsize" is built in, "textsize extra" is a
    // custom name.
    KvScriptLexer lexer(name);
    uint32_t type;
    if (!NextToken(lexer, type))
        return false;
    const KvKeywordRow *row = FactorRow(lexer);
    if (row == nullptr || row->kind != kKvKeywordKindProperty)
        return false;
    if (lexer.nextToken(type) == kKvLexerToken)
        return false;
    r_code = row->code;
    return true;
}

bool IsQuote(KvUnichar unit) {
    return unit == '"';
}

// The index a built-in property is read or stored at: the key, or none.
KvNameRef IndexOf(const KvAutoName &key) {
    return key.Get() != nullptr ? key.Get() : kKvEmptyName;
}

} // namespace

// Every field starts empty because eval and set choose their path by testing which ones are
// filled.
KvProperty::KvProperty()
    : pluralType(0), elementQualifier(0), propertyCode(0), target(nullptr), functionCode(0), variable(nullptr),
      effective(false), customName(nullptr), key(nullptr) {}

KvProperty::~KvProperty() {
    delete target;
    delete variable;
    delete key;
    // customName is a counted value retained in parse, not an object made with new, so it is
    // released and not deleted.
    KvValueRelease(customName);
}

uint32_t KvProperty::parse(KvScriptLexer &lexer) {
    return parse(lexer, afterThe);
}

// Returns 1 when the whole reference was read and 0 otherwise. A 0 does not always come with a
// recorded error, since a word without "the" may simply have another reading.
uint32_t KvProperty::parse(KvScriptLexer &lexer, bool theSeen) {
    // The position is kept in the node because eval, set and failAccess report errors with it.
    initPosition(lexer);
    uint32_t type;
    if (!NextToken(lexer, type))
        return Fail(lexer, kKvParseErrorPropertyNothingAfterThe);
    const KvKeywordRow *row = FactorRow(lexer);
    if (row != nullptr && row->kind == kKvKeywordKindProperty && row->code == kKvPropertyModifierEffective) {
        // The flag is set and the word behind it takes its place as the property word, so the rest
        // of the parse is the same with or without it.
        effective = true;
        if (!NextToken(lexer, type))
            return Fail(lexer, kKvParseErrorPropertyNothingAfterThe);
        row = FactorRow(lexer);
    }

    if (row == nullptr) {
        KvNameRef word = lexer.getTokenName();
        KvVariableReferenceNode *reference = nullptr;
        // A word that is no keyword is looked up as a variable first, so a variable hides a custom
        // property of the same name. Its value then supplies the property name each time the node
        // runs.
        if (KvScriptFindVariable(lexer, word, reference)) {
            variable = reference;
            if (variable->parse(lexer) != 1)
                return 0;
            propertyCode = kKvPropertyIdCustomVariable;
        } else {
            propertyCode = kKvPropertyIdCustom;
            // The node outlives the lexer's current token, so it keeps its own reference to the
            // name.
            customName = static_cast<KvNameRef>(KvValueRetain(word));
            if (SkipCharClass(lexer, kKvCharClassLeftBracket) &&
                !ParseKey(lexer, key, kKvParseErrorPropertyBadKey, kKvParseErrorPropertyBadKey))
                return 0;
        }
        // Without "the" and "of" the words have another reading.
        if (!theSeen || !SkipKind(lexer, kKvKeywordKindOf))
            return 0;
        // The "of" was only tested for and goes back, because parseObjectPart reads it itself.
        lexer.ungetToken();
        return parseObjectPart(lexer, theSeen, word) ? 1 : 0;
    }

    // The word is retained because parseObjectPart may need it after the lexer has moved on to
    // later tokens.
    KvAutoName propertyWord;
    propertyWord.Retain(lexer.getTokenName());
    if (row->kind == kKvKeywordKindProperty)
        propertyCode = row->code;
    else if (row->kind == kKvKeywordKindPluralChunk && row->code == kPluralMarked)
        propertyCode = kCodeMark;
    else if (theSeen && row->kind == kKvKeywordKindChunk && row->code == kCodeUrlElement)
        propertyCode = kCodeUrl;
    else
        return Fail(lexer, kKvParseErrorPropertyNotAProperty);

    // The folder word only completes the name; the code that gets stored is the one of the first
    // word.
    if (propertyCode >= kCodeFirstSpecialFolder && propertyCode <= kCodeLastSpecialFolder) {
        if (!NextToken(lexer, type))
            return Fail(lexer, kKvParseErrorPropertyNothingAfterModifier);
        const KvKeywordRow *folder = FactorRow(lexer);
        if (folder == nullptr || folder->code != kCodeFolderWord)
            return Fail(lexer, kKvParseErrorPropertyBadWordAfterModifier);
        return 1;
    }

    if (IsModifier(propertyCode)) {
        // When done stays 0, propertyCode now holds the combined form, such as that of "short
        // name", and the class is chosen from that code.
        uint32_t done = 0;
        if (!parseModifier(lexer, done))
            return 0;
        if (done)
            return 1;
    }

    // Without "the" only the object forms apply; else the word is a variable.
    switch (theSeen ? ClassOf(propertyCode) : ParseClass::Object) {
    case ParseClass::EngineWide:
        return 1;
    case ParseClass::EngineWideWithKey:
        // The bracket is optional; without it key stays null and the property is read or set as a
        // whole.
        if (SkipCharClass(lexer, kKvCharClassLeftBracket) &&
            !ParseKey(lexer, key, kKvParseErrorPropertyGlobalKeyFailed, kKvParseErrorPropertyGlobalKeyNotClosed))
            return 0;
        return 1;
    case ParseClass::EngineWideUnlessOf: {
        // Empty parentheses are accepted after this one word, and nothing may stand between them.
        if (propertyCode == kCodeTool && SkipCharClass(lexer, kKvCharClassLeftParen)) {
            if (!SkipCharClass(lexer, kKvCharClassRightParen))
                return Fail(lexer, kKvParseErrorPropertyToolParenthesis);
            return 1;
        }
        // With nothing left in the script there can be no "of", so the word is the engine-wide
        // property.
        if (!NextToken(lexer, type))
            return 1;
        const KvKeywordRow *next = FactorRow(lexer);
        // In "the pencolor of graphic 1" the next word is "of", which selects the object form;
        // when another word follows a code of 650 or less, the property is engine-wide.
        bool objectForm = propertyCode > kCodeKeyedFromHere || (next != nullptr && next->code == kCodeOf);
        // The token was only looked at and goes back in either case, for parseObjectPart or for
        // whoever parses on after this node.
        lexer.ungetToken();
        if (!objectForm)
            return 1;
        break;
    }
    case ParseClass::Object:
        break;
    }
    return parseObjectPart(lexer, theSeen, propertyWord) ? 1 : 0;
}

// Combines up to two modifiers into one code and then reads the word they apply to. The first
// modifier is the number below 1000; 1000 is added for english or working and 2000 for system.
// "short system date" therefore stores 2000 plus the code of short, with the date in functionCode.
// r_done is set when no object can follow.
bool KvProperty::parseModifier(KvScriptLexer &lexer, uint32_t &r_done) {
    uint32_t modifier = propertyCode;
    uint32_t code = modifier;
    uint32_t type;
    if (modifier == kKvPropertyModifierSystem) {
        // Standing alone, system, english and working get the same thousands as they give when
        // they come second, so the evaluator finds the choice in one place.
        code = 2000 + kKvPropertyModifierSystem;
    } else if (modifier == kKvPropertyModifierEnglish || modifier == kKvPropertyModifierWorking) {
        code = 1000 + modifier;
    } else if (NextToken(lexer, type)) {
        // A second word that is no such modifier is the word being modified; it is put back and
        // read again below.
        const KvKeywordRow *second = FactorRow(lexer);
        uint32_t secondCode = second != nullptr && second->kind == kKvKeywordKindProperty ? second->code : 0;
        if (secondCode == kKvPropertyModifierSystem)
            code += 2000;
        else if (secondCode == kKvPropertyModifierEnglish || secondCode == kKvPropertyModifierWorking)
            code += 1000;
        else if (secondCode == kKvPropertyModifierInternet)
            code = kKvPropertyModifierInternet;
        else
            lexer.ungetToken();
    }
    if (!NextToken(lexer, type))
        return Fail(lexer, kKvParseErrorPropertyNothingAfterModifier);
    const KvKeywordRow *row = FactorRow(lexer);
    if (row == nullptr)
        return Fail(lexer, kKvParseErrorPropertyBadWordAfterModifier);
    // Recovers the first modifier from the combined code, which relies on modifier codes staying
    // below 1000.
    uint32_t base = code % 1000;
    bool lengthForm = base == kKvPropertyModifierShort || base == kKvPropertyModifierAbbreviated ||
                      base == kKvPropertyModifierLong;
    if (row->kind == kKvKeywordKindFunction) {
        switch (row->code) {
        case kFunctionDate:
        case kFunctionDateFormat:
        case kFunctionFolders:
        case kFunctionFiles:
        case kFunctionMilliseconds:
        case kFunctionMonthNames:
        case kFunctionSeconds:
        case kFunctionTicks:
        case kFunctionTime:
        case kFunctionWeekdayNames:
            // The internet form exists for the date alone; the other functions of this group
            // refuse it.
            if (code == kKvPropertyModifierInternet && row->code != kFunctionDate)
                return Fail(lexer, kKvParseErrorPropertyBadModifierFunction);
            // The modifier goes into propertyCode and the function into functionCode, the pair
            // that evalFunctionForm passes on.
            propertyCode = code;
            functionCode = row->code;
            r_done = 1;
            return true;
        case kFunctionOwner:
            // The owner takes a single length modifier, so a code raised by 1000 or 2000 is
            // refused. r_done stays 0 because the object whose owner is meant still has to be
            // parsed.
            if (!lengthForm || code >= 1000)
                return Fail(lexer, kKvParseErrorPropertyModifierNotAllowed);
            propertyCode = 357 + base;
            return true;
        case kFunctionScreenRect:
        case kFunctionScreenRects:
            // The first modifier must itself be working, so "short working" fails here although
            // its code is above 1000.
            if (code < 1000 || code % 1000 != kKvPropertyModifierWorking)
                return Fail(lexer, kKvParseErrorPropertyBadModifierFunction);
            // Singular and plural share one function code, and propertyCode alone tells them
            // apart.
            propertyCode = row->code == kFunctionScreenRects ? kWorkingPluralScreenRects : code;
            functionCode = kFunctionScreenRect;
            r_done = 1;
            return true;
        default:
            return Fail(lexer, kKvParseErrorPropertyModifierNotAllowed);
        }
    }
    if (row->kind == kKvKeywordKindProperty) {
        if (row->code != kCodeName && row->code != kCodeId)
            return Fail(lexer, kKvParseErrorPropertyModifierOnProperty);
        // A length modifier selects a neighbouring property: the code of the name or id plus the
        // modifier's code. Other combinations keep the combined modifier code as the property.
        propertyCode = lengthForm && code < 1000 ? row->code + base : code;
        return true;
    }
    return Fail(lexer, kKvParseErrorPropertyBadWordAfterModifier);
}

// Reads what follows the property word: an optional key, then the object after "of" or in
// parentheses. After "the" the connecting word may be missing and the object is parsed directly.
bool KvProperty::parseObjectPart(KvScriptLexer &lexer, bool theSeen, KvNameRef word) {
    uint32_t type;
    // A custom property has had its key read in parse already, so a second bracket is not taken as
    // a key.
    if (key == nullptr && SkipCharClass(lexer, kKvCharClassLeftBracket) &&
        !ParseKey(lexer, key, kKvParseErrorPropertyBadKey, kKvParseErrorPropertyBadKey))
        return false;
    bool parenthesised = SkipCharClass(lexer, kKvCharClassLeftParen);
    if (!parenthesised && !SkipKind(lexer, kKvKeywordKindOf) && !theSeen) {
        // "textfont" with neither "the" nor "of" is a plain variable.
        KvVariableReferenceNode *reference = nullptr;
        // A word not yet known as a variable is declared as a local one, so a script can use a
        // property word as a name.
        if (!KvScriptFindVariable(lexer, word, reference) &&
            (!KvScriptDeclareLocal(lexer, word, nullptr, reference) || reference == nullptr))
            return Fail(lexer, kKvParseErrorPropertyNotAVariable);
        delete variable;
        // propertyCode keeps the word's own code here. By that eval and set tell this plain
        // variable from one that holds a property name.
        variable = reference;
        return true;
    }
    // This only looks ahead, so that a missing object gets its own error and not a general one
    // from the chunk parse.
    if (!NextToken(lexer, type))
        return Fail(lexer, kKvParseErrorPropertyNothingAfterOf);
    lexer.ungetToken();

    // parseNumberOf returns true once it has taken the text, even when it then failed and reported
    // an error; a plural type together with a target is what marks success.
    if (propertyCode == kCodeNumber && parseNumberOf(lexer))
        return pluralType != 0 && target != nullptr;

    target = new (std::nothrow) KvChunk(false);
    if (target == nullptr)
        return false;
    if (target->parse(lexer) != 1)
        return Fail(lexer, kKvParseErrorPropertyBadObject);
    if (parenthesised)
        SkipCharClass(lexer, kKvCharClassRightParen);
    return true;
}

// Handles a count of elements. False means that this is no count, with the tokens put back so the
// normal object parse can start over. True means the form was recognised; on failure pluralType is
// 0 or target is null.
bool KvProperty::parseNumberOf(KvScriptLexer &lexer) {
    uint32_t type;
    NextToken(lexer, type);
    const KvKeywordRow *row = FactorRow(lexer);
    uint32_t qualifier = 0;
    if (row != nullptr && row->kind == kKvKeywordKindChunk &&
        (row->code == kKvChunkCard || row->code == kKvChunkBackground)) {
        // The card or background word is a qualifier only when a plural follows it; otherwise it
        // begins an ordinary object reference.
        qualifier = row->code;
        if (!NextToken(lexer, type)) {
            lexer.ungetToken();
            return false;
        }
        row = FactorRow(lexer);
        if (row == nullptr || row->kind != kKvKeywordKindPluralChunk) {
            // Two tokens were read by now, the qualifier and the word after it, so both go back.
            lexer.ungetToken();
            lexer.ungetToken();
            return false;
        }
    } else if (row == nullptr || row->kind != kKvKeywordKindPluralChunk) {
        lexer.ungetToken();
        return false;
    }
    pluralType = row->code;
    elementQualifier = qualifier;
    if (pluralType == kPluralMarked) {
        // The cards word after the marked plural is optional and adds nothing to the count's type,
        // so any other word is put back.
        uint32_t after;
        if (NextToken(lexer, after)) {
            const KvKeywordRow *cards = FactorRow(lexer);
            if (cards == nullptr || cards->kind != kKvKeywordKindPluralChunk || cards->code != kPluralCards)
                lexer.ungetToken();
        }
    }
    bool hasContainer = SkipKind(lexer, kKvKeywordKindOf) || SkipKind(lexer, kKvKeywordKindIn);
    if (!hasContainer) {
        if (pluralType >= kPluralFirstTextUnit) {
            // Clearing the type makes parseObjectPart report failure, since this function returns
            // true for a form it has recognised.
            pluralType = 0;
            uint32_t probe;
            // Looks one token ahead just to choose between the error for a script that ends here
            // and the one for a wrong word.
            bool atEnd = lexer.nextToken(probe) != kKvLexerToken;
            lexer.ungetToken();
            Fail(lexer, atEnd ? kKvParseErrorPropertyNumberOfUnitAtEnd : kKvParseErrorPropertyNumberOfUnitWithoutOf);
            return true;
        }
        // A count without a container still needs a chunk, because eval calls countElements on the
        // target and parseObjectPart takes a null target as failure. This one is left unparsed.
        target = new (std::nothrow) KvChunk(false);
        return true;
    }
    bool afterThe = SkipKind(lexer, kKvKeywordKindThe);
    target = new (std::nothrow) KvChunk(false);
    if (target == nullptr)
        return true;
    // The "the" has been consumed here, so the chunk is told about it before it parses the words
    // that follow.
    target->afterThe = afterThe;
    if (target->parse(lexer) != 1) {
        delete target;
        // The pointer is cleared after the delete because the node's destructor deletes target
        // again.
        target = nullptr;
        Fail(lexer, kKvParseErrorPropertyBadObject);
        pluralType = 0;
    }
    return true;
}

// Works out at run time which property is meant. r_code is a built-in code with r_name null, or
// kKvPropertyIdCustom with the name; r_key is null when there is no key. References handed out
// belong to the caller, and both are null after a failure.
bool KvProperty::resolveNameAndKey(KvExecutionContext &context, uint32_t &r_code, KvNameRef &r_name,
                                   KvNameRef &r_key) {
    r_code = propertyCode;
    r_name = nullptr;
    r_key = nullptr;
    if (propertyCode == kKvPropertyIdCustomVariable) {
        KvAutoString text;
        if (!context.evaluateNodeAsString(variable, kKvScriptErrorPropertyBadName, text.OutRef()))
            return false;
        KvAutoString namePart, keyPart;
        uint32_t length = KvStringGetLength(text);
        uint32_t open = 0, close = 0;
        // The text counts as keyed only if it ends in "]" and has a "[" before it. The first "["
        // and the last "]" are used, so a[b[c]] has the name a and the key b[c].
        bool keyed = length > 0 && KvStringGetCharAtIndex(text, length - 1) == ']' &&
                     KvStringFirstIndexOfChar(text, '[', 0, kKvCompareExact, open) &&
                     KvStringLastIndexOfChar(text, ']', length, kKvCompareExact, close) && close > open;
        bool made;
        if (keyed) {
            // For foo["bar"] open is 3 and close is 9, so the key starts as 4 to 9. Dropping the
            // quotes makes it 5 to 8, which is bar.
            uint32_t keyStart = open + 1, keyEnd = close;
            // At least two characters are required, as a key of one quote would otherwise pass
            // both tests with the same character and end before it starts.
            if (keyEnd - keyStart >= 2 && IsQuote(KvStringGetCharAtIndex(text, keyStart)) &&
                IsQuote(KvStringGetCharAtIndex(text, keyEnd - 1))) {
                keyStart++;
                keyEnd--;
            }
            KvAutoName keyName;
            made = KvStringCopySubstring(text, KvIndexRange{0, open}, namePart.OutRef()) &&
                   KvStringCopySubstring(text, KvIndexRange{keyStart, keyEnd - keyStart}, keyPart.OutRef()) &&
                   KvNameCreate(keyPart, keyName.OutRef());
            // With empty brackets the key is an empty name and not null, so the access still
            // counts as keyed.
            r_key = keyName.Take();
        } else {
            made = KvStringCopy(text, namePart.OutRef());
        }
        uint32_t builtIn;
        // Built-in words win over custom names here as they do in script text, and a key found in
        // the text goes along as the index.
        if (made && BuiltInCodeOf(namePart, builtIn)) {
            r_code = builtIn;
            return true;
        }
        r_code = kKvPropertyIdCustom;
        if (!made || !KvNameCreate(namePart, r_name)) {
            // The key was already handed out above, so it is taken back before reporting failure.
            KvValueRelease(r_key);
            r_key = nullptr;
            context.status = kKvEngineStatusError;
            return false;
        }
        return true;
    }
    // The extra reference matches the one the caller releases, so the node's own name stays valid
    // for the next run.
    if (propertyCode == kKvPropertyIdCustom)
        r_name = static_cast<KvNameRef>(KvValueRetain(customName));
    if (key != nullptr && !context.evaluateNodeAsName(key, kKvScriptErrorPropertyBadName, r_key)) {
        // When the key cannot be evaluated the name is dropped too, so no reference is left
        // behind.
        KvValueRelease(r_name);
        r_name = nullptr;
        return false;
    }
    return true;
}

void KvProperty::eval(KvExecutionContext &context, KvTaggedValue &r_value) {
    // The context gets the node's position before anything runs, so that errors thrown below can
    // point to this property.
    context.line = line;
    context.column = column;
    // A variable holding a property name is excluded here; resolveNameAndKey evaluates it later.
    if (variable != nullptr && propertyCode != kKvPropertyIdCustomVariable) {
        variable->eval(context, r_value);
        return;
    }
    // Function forms have no target, so this test must come before the one for engine-wide
    // properties.
    if (functionCode != 0) {
        evalFunctionForm(context, r_value);
        return;
    }
    if (pluralType != 0) {
        // When the count fails, the function returns before r_value is touched.
        uint32_t count = 0;
        if (!target->countElements(context, int32_t(pluralType), elementQualifier, count))
            return;
        KvTaggedValueRelease(r_value);
        // The whole slot is cleared before the number is stored, so no bits of the previous value
        // remain beside it.
        r_value.slot.bits = 0;
        r_value.slot.unsignedValue = count;
        r_value.kind = kKvTaggedValueKindUnsigned;
        return;
    }
    // No target means an engine-wide property, which has at most a key.
    if (target == nullptr) {
        KvAutoName keyName;
        if (!evaluateGlobalKey(context, keyName.OutRef()))
            return;
        KvGlobalPropertyGet(context, propertyCode, effective, keyName, r_value);
        return;
    }
    uint32_t code;
    KvAutoName name, keyName;
    if (!resolveNameAndKey(context, code, name.OutRef(), keyName.OutRef()))
        return;
    // A keyed custom property is a key of the set of that name; a plain one
    // a key of the current set.
    bool read = code != kKvPropertyIdCustom
                    ? target->getProperty(context, code, IndexOf(keyName), effective, r_value)
                : keyName.Get() != nullptr ? target->getCustomProperty(context, name, keyName, r_value)
                                           : target->getCustomProperty(context, nullptr, name, r_value);
    // The object's refusal becomes a script error at the position of this node.
    if (!read)
        failAccess(context, kKvScriptErrorPropertyCantGet);
}

// Stores along the same paths as eval for a plain variable, an engine-wide property and an object
// property.
void KvProperty::set(KvExecutionContext &context, const KvTaggedValue &value) {
    context.line = line;
    context.column = column;
    if (variable != nullptr && propertyCode != kKvPropertyIdCustomVariable) {
        variable->setTaggedValue(context, value, 0);
        return;
    }
    if (target == nullptr) {
        KvAutoName keyName;
        if (!evaluateGlobalKey(context, keyName.OutRef()))
            return;
        KvGlobalPropertySet(context, propertyCode, effective, keyName, value);
        return;
    }
    uint32_t code;
    KvAutoName name, keyName;
    if (!resolveNameAndKey(context, code, name.OutRef(), keyName.OutRef()))
        return;
    // With a key the custom name is the set and the key the entry in it; without one the name
    // itself is the entry and a null set selects the current set.
    bool stored = code != kKvPropertyIdCustom
                      ? target->setProperty(context, code, IndexOf(keyName), effective, value)
                  : keyName.Get() != nullptr ? target->setCustomProperty(context, name, keyName, value)
                                             : target->setCustomProperty(context, nullptr, name, value);
    if (!stored)
        failAccess(context, kKvScriptErrorPropertyCantSetObject);
}

bool KvProperty::evaluateGlobalKey(KvExecutionContext &context, KvNameRef &r_key) {
    // Having no key counts as success and leaves r_key as the caller set it up, which is null in
    // eval and set.
    return key == nullptr || context.evaluateNodeAsName(key, kKvScriptErrorPropertyBadName, r_key);
}

void KvProperty::failAccess(KvExecutionContext &context, uint16_t errorCode) {
    // The status is set even when there is no error list, so the script still stops being treated
    // as successful.
    if (g_executionErrors != nullptr)
        g_executionErrors->add(errorCode, line, column);
    context.status = kKvEngineStatusError;
}

void KvProperty::evalFunctionForm(KvExecutionContext &context, KvTaggedValue &r_value) {
    // The accepted codes match what parseModifier stores. The owner is absent because it was
    // turned into an object property there; any other code is reported on stderr and sets the
    // error status.
    switch (functionCode) {
    case kFunctionDate:
    case kFunctionDateFormat:
    case kFunctionFolders:
    case kFunctionFiles:
    case kFunctionMilliseconds:
    case kFunctionMonthNames:
    case kFunctionScreenRect:
    case kFunctionSeconds:
    case kFunctionTicks:
    case kFunctionTime:
    case kFunctionWeekdayNames:
        break;
    default:
        fprintf(stderr, "KvProperty: ERROR bad function in eval\n");
        context.status = kKvEngineStatusError;
        return;
    }
    g_propertyFunctionFormEval(context, functionCode, propertyCode, effective, r_value);
}

KvExpressionNode *KvPropertyNodeCreate(bool afterThe) {
    KvProperty *node = new (std::nothrow) KvProperty();
    // The flag has to be set before parsing, since parse without a second argument takes it from
    // the node. When memory runs out the result is null.
    if (node != nullptr)
        node->afterThe = afterThe;
    return node;
}
