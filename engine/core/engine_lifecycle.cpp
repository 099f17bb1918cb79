/*
 * Starts the engine and shuts it down again. KvEngineInitialize resets the globals, finds the
 * engine's own path, folder and locales, turns the command line into option flags and "$N" script
 * globals, and hands the untouched argument array to KvEngineOpen. KvEngineOpen builds the script
 * state, environment, services, dispatcher and display device in dependency order and ends in the
 * standalone start-up. A step that fails ends the start with false. KvEngineClose takes everything
 * down in an order of its own, because later steps still use what earlier ones leave standing, and
 * returns g_exitCode.
 */
#include "engine/core/engine_lifecycle.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/date_platform.h"
#include "engine/core/dispatcher.h"
#include "engine/core/recursion_guard.h"
#include "engine/core/engine_globals.h"
#include "engine/core/engine_result.h"
#include "engine/core/engine_templates.h"
#include "engine/core/event_queue.h"
#include "engine/core/pixel_scale.h"
#include "engine/core/random.h"
#include "engine/core/screen.h"
#include "engine/core/stack_file_primitives.h"
#include "engine/core/standalone_hooks.h"
#include "engine/core/standalone_startup.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_interface.h"
#include "engine/core/system_wrappers.h"
#include "engine/media/audio_clip.h"
#include "engine/objects/stacks/edit_services.h"
#include "engine/objects/model/object_handle.h"
#include "engine/media/image.h"
#include "engine/media/player_popup.h"
#include "engine/objects/model/pattern_cache.h"
#include "engine/objects/stacks/stack_list.h"
#include "engine/objects/stacks/stack_services.h"
#include "engine/objects/controls/theme.h"
#include "engine/services/crypto/crypto_library.h"
#include "engine/services/printing/printing_exec.h"
#include "engine/script/core/debugger_state.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/predefined_names.h"
#include "engine/text/font_cache.h"
#include "engine/script/exec/regex_cache.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/exec/url_script_bridge.h"
#include "engine/services/externals/external_handler_index.h"
#include "engine/services/externals/external_library.h"
#include "engine/services/sockets/net_socket.h"
#include "foundation/kv_array.h"
#include "graphics/kv_g_context.h"
#include "modules/extensions/loaded_extensions.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_encoding.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "modules/widget/widget_event_manager.h"

// Element N is the text of "$N". KvEngineAddArgumentVariable creates the list on first use and
// keeps it in step with g_argumentCount.
KvProperListRef g_argumentStrings = nullptr;
// Values keyed by variable name; null when no environment was given or the mode does not load one.
KvArrayRef g_environment = nullptr;
KvStringRef g_commandName = nullptr;
// Holds every argument after the command name, options included, whereas g_argumentStrings leaves
// out the options that ReadOptions takes.
KvArrayRef g_commandArguments = nullptr;
bool g_noPixmaps = false;
bool g_antialiasedFonts = true;
// Off and on are two separate flags: giving both "-s" and "+s" sets both, and neither clears the
// other.
bool g_sharedMemoryOff = false;
bool g_sharedMemoryOn = false;
void *g_platformCallback = nullptr;

namespace {

// True from the moment KvEngineOpen has initialised the script state until KvEngineClose has
// finalised it.
bool s_resultVariableExists = false;
// Both locales are owned here from CreateLocales until KvEngineClose releases them.
KvLocale *s_enUsLocale = nullptr;
KvLocale *s_systemLocale = nullptr;

// The format must hold exactly one %s, which receives g_enginePath, so the path has to be computed
// before options are read.
void ReportOptionError(const char *format) {
    std::string path = KvStringToStdUtf8(g_enginePath);
    fprintf(stderr, format, path.c_str());
}

// A following argument that begins with "-" counts as the next option, not as a value: "-d -u" is
// a bad display name. It also means a negative visual id is refused here, before IsWholeInteger
// sees it.
bool TakesValue(const std::string &value) {
    return !value.empty() && value[0] != '-';
}

// Reads a decimal number that must reach the end of the text: "12" gives 12, "12x" fails. Negative
// values down to INT32_MIN are accepted and wrap, so "-1" would give 4294967295. r_value is left
// alone on failure.
bool IsWholeInteger(const std::string &text, uint32_t &r_value) {
    if (text.empty())
        return false;
    char *end = nullptr;
    long long value = strtoll(text.c_str(), &end, 10);
    // strtoll saturates on overflow, and its limits lie outside this range, so numbers too long
    // for 64 bits are refused as well.
    if (*end != '\0' || value < INT32_MIN || value > UINT32_MAX)
        return false;
    r_value = uint32_t(value);
    return true;
}

// Makes the script global (when missing) and gives it the value.
bool SetScriptGlobal(KvStringRef name, KvValueRef value) {
    KvAutoName key;
    if (!KvNameCreate(name, key.OutRef()))
        return false;
    KvScriptVariable *variable = KvScriptVariableFindOrCreateGlobal(key);
    return variable != nullptr && variable->setValue(value);
}

// The "$" global of an environment variable. One made just now holds the
// environment's value already: writing it again would only set the
// variable in the environment to the value it has.
bool SetEnvironmentGlobal(KvStringRef name, KvStringRef value) {
    KvAutoName key;
    if (!KvNameCreate(name, key.OutRef()))
        return false;
    KvScriptVariable *variable = KvScriptVariableFindOrCreateGlobal(key);
    if (variable == nullptr)
        return false;
    // A global that is undefined or still holds its own name has no real value to compare, so it
    // goes straight to the write below.
    if (!variable->isUndefined() && !variable->holdsOwnName()) {
        KvValueRef held = variable->getValueRef();
        if (KvValueGetTypeCode(held) == kKvValueTypeCodeString &&
            KvStringIsEqualTo(static_cast<KvStringRef>(held), value, kKvCompareExact))
            return true;
    }
    return variable->setValue(value);
}

// "$N" for argument N.
bool SetArgumentGlobal(uint32_t number, KvValueRef value) {
    // Room enough for "$", the ten digits of the largest 32-bit number and the terminator.
    char text[16];
    snprintf(text, sizeof text, "$%u", number);
    KvAutoString name;
    return KvStringCreateWithCString(text, name.OutRef()) && SetScriptGlobal(name, value);
}

// "$#", the count of argument globals, "$0" included.
bool SetArgumentCountGlobal(void) {
    // Call this once the last argument is added, since the text is a snapshot of g_argumentCount.
    // With "$0", "$1" and "$2" set it stores "3".
    char text[16];
    snprintf(text, sizeof text, "%u", g_argumentCount);
    KvAutoString count, name;
    return KvStringCreateWithCString(text, count.OutRef()) && KvStringCreateWithCString("$#", name.OutRef()) &&
           SetScriptGlobal(name, count);
}

bool IsBlank(KvUnichar unit) {
    return KvScriptLexerClassifyChar(unit) == kKvCharClassBlank;
}

// The whole text reads as one script token.
bool IsScriptToken(KvStringRef text) {
    uint32_t length = KvStringGetLength(text);
    // Blanks at either end are tested on the text itself, because the token count below is about
    // tokens and not about what surrounds them.
    if (length == 0 || IsBlank(KvStringGetCharAtIndex(text, 0)) || IsBlank(KvStringGetCharAtIndex(text, length - 1)))
        return false;
    // Trying out a name that is no token must not raise a script error. There is no return between
    // the two count changes, so they balance.
    g_errorSuppressCount++;
    KvScriptLexer lexer(text);
    uint32_t type = 0;
    // Exactly one token and then the end: "PATH" passes, while "A B" fails because a second token
    // follows. If the first read fails the second is not made.
    bool single = lexer.nextTokenSkippingLineEnds(type) == kKvLexerToken &&
                  lexer.nextTokenSkippingLineEnds(type) == kKvLexerEndOfScript;
    g_errorSuppressCount--;
    return single;
}

// An environment name that also becomes a "$" global.
bool MayBeScriptGlobal(KvStringRef name) {
    if (KvStringGetLength(name) == 0)
        return false;
    // A leading "#" or digit is kept out because "$#" and "$N" belong to the arguments. The
    // environment is loaded after them, so a variable named "1" would otherwise replace the text
    // of "$1".
    KvUnichar first = KvStringGetCharAtIndex(name, 0);
    return first != u'#' && !(first >= u'0' && first <= u'9') && IsScriptToken(name);
}

bool AppendString(KvProperListRef list, KvStringRef text) {
    return KvProperListPushElementOntoBack(list, text);
}

// Reads the options from argument 1 on; the rest become "$N" and plain
// arguments. False (with the message printed) on a bad option.
bool ReadOptions(int32_t count, KvStringRef *arguments, KvProperListRef plain) {
    // Options may stand anywhere among the plain arguments, and an unknown one is no error but a
    // plain argument. With "$0" already set, "a -u b" sets g_noUi and gives "$1" as "a" and "$2"
    // as "b". An option with a value steps index once more, so that the value is not read again as
    // an argument.
    for (int32_t index = 1; index < count; ++index) {
        std::string option = KvStringToStdUtf8(arguments[index]);
        bool hasNext = index + 1 < count;
        std::string next = hasNext ? KvStringToStdUtf8(arguments[index + 1]) : std::string();
        if (option == "-d" || option == "-display") {
            if (!hasNext || !TakesValue(next)) {
                ReportOptionError("%s: bad display name\n");
                return false;
            }
            KvSystemGlobalSetString(g_displayName, arguments[++index]);
        } else if (option == "-f" || option == "-files") {
            // The same state that EnvironmentDisablesFiles leads to in KvEngineOpen. It must be
            // set after KvEngineResetGlobals, which puts secure mode back to false.
            g_secureMode = true;
            g_securityDisabled = kKvSecurityAllCategories;
        } else if (option == "-g" || option == "-geometry") {
            // The geometry is skipped without being used. TakesValue is not asked, so a value with
            // a leading minus such as "-10+5" is accepted.
            if (!hasNext) {
                ReportOptionError("%s: bad geometry\n");
                return false;
            }
            ++index;
        } else if (option == "-m" || option == "-mmap") {
            g_useMemoryMapping = false;
        } else if (option == "-n" || option == "-nopixmaps") {
            g_noPixmaps = true;
        } else if (option == "-x" || option == "-xftoff") {
            g_antialiasedFonts = false;
        } else if (option == "-s" || option == "-sharedoff") {
            g_sharedMemoryOff = true;
        } else if (option == "+s" || option == "+sharedon") {
            g_sharedMemoryOn = true;
        } else if (option == "-u" || option == "-ui") {
            g_noUi = true;
        } else if (option == "-v" || option == "-visualid") {
            uint32_t id = 0;
            // The id goes to a local first, so g_visualId changes only when the whole value has
            // been accepted.
            if (!hasNext || !TakesValue(next) || !IsWholeInteger(next, id)) {
                ReportOptionError("%s: bad visual id\n");
                return false;
            }
            g_visualId = id;
            ++index;
        } else {
            // Each plain argument goes to two places: the numbered script globals, and the list
            // KvEngineInitialize passes to KvSCommandLineSetArguments.
            if (!KvEngineAddArgumentVariable(arguments[index]) || !AppendString(plain, arguments[index]))
                return false;
        }
    }
    return true;
}

bool SetCStringGlobal(KvStringRef &x_global, const char *text) {
    KvAutoString string;
    if (!KvStringCreateWithCString(text, string.OutRef()))
        return false;
    KvSystemGlobalSetString(x_global, string);
    return true;
}

// The engine file's name begins "zor": the older stack-file type.
bool EngineFileNameBeginsWithZor(void) {
    // Only the part after the last slash counts, and case matters: "/opt/zora" matches,
    // "/zor/engine" and "/opt/Zora" do not. A path without a slash is taken whole.
    std::string path = KvStringToStdUtf8(g_enginePath);
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name.compare(0, 3, "zor") == 0;
}

bool SetEngineFolder(KvStringRef applicationFolder) {
    // A folder supplied by the host wins over the one derived from the engine path.
    if (applicationFolder != nullptr) {
        KvSystemGlobalSetString(g_engineFolder, applicationFolder);
        return true;
    }
    uint32_t length = KvStringGetLength(g_enginePath);
    uint32_t slash = length;
    // Stops just after the last slash. For "/opt/app/engine" slash ends at 9 and the first 8
    // characters, "/opt/app", are kept. "/engine" and a path with no slash both give an empty
    // folder.
    while (slash > 0 && KvStringGetCharAtIndex(g_enginePath, slash - 1) != u'/')
        --slash;
    KvAutoString folder;
    if (!KvStringCopySubstring(g_enginePath, {0, slash > 0 ? slash - 1 : 0}, folder.OutRef()))
        return false;
    KvSystemGlobalSetString(g_engineFolder, folder);
    return true;
}

bool CreateLocales(void) {
    KvAutoString name;
    if (!KvStringCreateWithCString("en_US", name.OutRef()) || !KvLocaleCreateWithName(name, s_enUsLocale))
        return false;
    s_systemLocale = KvPlatformGetSystemLocale();
    return s_systemLocale != nullptr;
}

// The command name and the arguments keyed by their index 1..n-1.
bool StoreCommandLineValues(int32_t count, KvStringRef *arguments) {
    if (!KvModeAnswer(kKvModeKeepCommandArguments) || count < 1)
        return true;
    KvSystemGlobalSetString(g_commandName, arguments[0]);
    KvAutoArray values;
    if (!KvArrayCreateMutable(values.OutRef()))
        return false;
    // Options keep their places here: for "engine -u a" index 1 is "-u" and index 2 is "a".
    for (int32_t index = 1; index < count; ++index) {
        if (!KvArrayStoreValueAtIndex(values, index, arguments[index]))
            return false;
    }
    // The old array is let go only once the new one is complete; Take then moves ownership to the
    // global.
    KvValueRelease(g_commandArguments);
    g_commandArguments = values.Take();
    return true;
}

// Needs KvEngineLoadEnvironment to have run. With no environment loaded the switch has no effect.
bool EnvironmentDisablesFiles(void) {
    if (g_environment == nullptr)
        return false;
    KvAutoName key;
    if (!KvNameCreateWithNativeChars("KvNOFILES", 9, key.OutRef()))
        return false;
    KvValueRef value = nullptr;
    if (!KvArrayFetchValue(g_environment, true, key, value))
        return false;
    // Anything not beginning with "0" disables files, so "1" and "no" both do, while "0" and "01"
    // do not. The cast relies on the environment array holding only strings.
    return !KvStringBeginsWithCString(static_cast<KvStringRef>(value), "0", kKvCompareExact);
}

bool CreateDisplayDevice(void) {
    // Without a user interface the plain KvScreen stands in and is not opened, so g_screen is set
    // either way and later code can call it.
    if (g_noUi) {
        g_screen = new (std::nothrow) KvScreen();
        return g_screen != nullptr;
    }
    g_screen = KvScreenCreatePlatform();
    return g_screen != nullptr && g_screen->open();
}

template <typename T>
void ReleaseGlobal(T &x_value) {
    KvValueRelease(x_value);
    x_value = nullptr;
}

} // namespace

// Falls back to the default locale before CreateLocales has run and after KvEngineClose has
// released the system one.
KvLocale *KvEngineGetSystemLocale(void) {
    return s_systemLocale != nullptr ? s_systemLocale : KvLocaleGetDefault();
}

bool KvEngineHasResultVariable(void) {
    return s_resultVariableExists;
}

bool KvEngineComputePath(void) {
    // The address of an object inside the engine identifies the binary that contains the engine,
    // which need not be the host program when the engine is loaded as a library.
    static const int s_engineAddress = 0;
    KvAutoValue library;
    KvSLibraryRef handle = nullptr;
    if (!KvSLibraryCreateWithAddress(&s_engineAddress, handle))
        return false;
    // The holder takes over the reference, so the handle is released on every return from here on.
    library.Reset(handle);
    KvAutoString path;
    if (!KvSLibraryCopyPath(handle, path.OutRef()))
        return false;
    KvSystemGlobalSetString(g_enginePath, path);
    return true;
}

bool KvEngineAddArgumentVariable(KvStringRef text) {
    if (g_argumentStrings == nullptr && !KvProperListCreateMutable(g_argumentStrings))
        return false;
    // The count rises only when both the global and the list entry exist, so the number of a "$N"
    // and its list index agree.
    if (!SetArgumentGlobal(g_argumentCount, text) || !AppendString(g_argumentStrings, text))
        return false;
    g_argumentCount++;
    return true;
}

bool KvEngineStoreEnvironmentVariable(KvArrayRef array, KvStringRef name, KvStringRef value, bool makeGlobal) {
    KvAutoName key;
    if (!KvNameCreate(name, key.OutRef()))
        return false;
    KvValueRef existing = nullptr;
    // The first entry for a name wins: after "A=1", a later "A=2" changes neither the array nor
    // the "$A" global, and still counts as success.
    if (KvArrayFetchValue(array, true, key, existing))
        return true;
    if (!KvArrayStoreValue(array, true, key, value))
        return false;
    // A name unfit for a script global stays in the array; only the "$" variable is left out.
    if (!makeGlobal || !MayBeScriptGlobal(name))
        return true;
    KvAutoString globalName;
    return KvStringFormat(globalName.OutRef(), "$%@", name) && SetEnvironmentGlobal(globalName, value);
}

bool KvEngineLoadEnvironment(KvStringRef *environment) {
    // Dropping the array here also removes one loaded by an earlier start.
    if (environment == nullptr || !KvModeAnswer(kKvModeLoadEnvironment)) {
        ReleaseGlobal(g_environment);
        return true;
    }
    KvAutoArray variables;
    KvAutoProperList bare;
    if (!KvArrayCreateMutable(variables.OutRef()) || !KvProperListCreateMutable(bare.OutRef()))
        return false;
    // The array of entries ends with a null pointer; there is no count.
    for (KvStringRef *entry = environment; *entry != nullptr; ++entry) {
        uint32_t length = KvStringGetLength(*entry);
        uint32_t equals = 0;
        // Splits at the first "=", so a value may contain more of them. "A=b=c" has equals at 1,
        // giving the name "A" and the 3 characters from index 2, "b=c".
        while (equals < length && KvStringGetCharAtIndex(*entry, equals) != u'=')
            ++equals;
        if (equals == length) {
            // Entries without "=" wait until the others are stored. As the first entry for a name
            // wins, a bare "A" can then never hide an "A=1" that comes later in the list.
            if (!KvProperListPushElementOntoBack(bare, *entry))
                return false;
            continue;
        }
        KvAutoString name, value;
        if (!KvStringCopySubstring(*entry, {0, equals}, name.OutRef()) ||
            !KvStringCopySubstring(*entry, {equals + 1, length - equals - 1}, value.OutRef()) ||
            !KvEngineStoreEnvironmentVariable(variables, name, value, true))
            return false;
    }
    uintptr_t cursor = 0;
    KvValueRef element = nullptr;
    while (KvProperListIterate(bare, cursor, element)) {
        if (!KvEngineStoreEnvironmentVariable(variables, static_cast<KvStringRef>(element), kKvEmptyString, false))
            return false;
    }
    // Replaced only after every entry went in, so a failure above leaves the previous environment
    // in place.
    KvValueRelease(g_environment);
    g_environment = variables.Take();
    return true;
}

bool KvEngineInitialize(const KvEngineStartRecord &record) {
    g_platformCallback = record.platformCallback;

    // Comes before the path, the options and the platform settings, all of which write globals
    // that the reset would put back to their defaults.
    KvEngineResetGlobals();
    // After the reset, which clears it: the recursion guard measures from here.
    volatile int stackBase = 0;
    // The address of a local marks how deep the native stack is now. Only the number is kept;
    // nothing reads through it after this function returns.
    g_nativeStackBase = uintptr_t(&stackBase);
    KvRecursionGuardUpdate();
    // Set back by hand so that options from an earlier start do not carry over into this one.
    g_noPixmaps = false;
    g_antialiasedFonts = true;
    g_sharedMemoryOff = false;
    g_sharedMemoryOn = false;
    // The count and the list are emptied together, since element N must stay the text of "$N".
    g_argumentCount = 0;
    ReleaseGlobal(g_argumentStrings);

    if (!KvPredefinedNamesInitialize())
        return false;
    KvEventQueueInitialize();
    KvSocketsInitialize();

    // Stack files and pickles are big-endian.
    g_swapBytes = std::endian::native == std::endian::little;

    // Errors raised while the system interface comes up have nowhere to go
    // but the result, which is emptied again before engine open.
    KvSysInitialize();
    bool hasPath = KvEngineComputePath();
    // The outcome is kept in hasPath and tested only after this, so even a failed start leaves no
    // message from the path lookup in the result.
    KvEngineResultClear();
    // The folder is cut from g_enginePath, so the path must be known first.
    if (!hasPath || !SetEngineFolder(record.applicationFolder) || !CreateLocales())
        return false;

    // Below one there is no arguments[0] for the command name.
    if (record.argumentCount < 1)
        return false;
    if (!KvSCommandLineSetName(record.arguments[0]))
        return false;
    // In this mode the command takes "$0" and plain arguments start at "$1". In other modes the
    // first plain argument becomes "$0".
    if (KvModeAnswer(kKvModeStoreArgumentZero) && !KvEngineAddArgumentVariable(record.arguments[0]))
        return false;

    KvAutoProperList plain;
    // Must be done before KvEngineOpen, which chooses the display device by g_noUi.
    if (!KvProperListCreateMutable(plain.OutRef()) || !ReadOptions(record.argumentCount, record.arguments, plain))
        return false;
    if (!SetArgumentCountGlobal())
        return false;
    if (!KvSCommandLineSetArguments(plain))
        return false;

    // The full array goes on, not the plain list, because StoreCommandLineValues keeps options
    // too.
    return KvEngineOpen(record.argumentCount, record.arguments, record.environment);
}

bool KvEngineOpen(int32_t argumentCount, KvStringRef *arguments, KvStringRef *environment) {
    if (!KvScriptStateInitialize())
        return false;
    s_resultVariableExists = true;
    KvEngineResultClear();
    KvRegexCacheClear();

    KvEngineInitTables();
    if (!KvGInitialize())
        return false;
    KvSslReset();
    KvFontInitialize();
    KvPatternCacheInitialize(g_patternCache);
    KvImageInstallPatternMaker();

    // The message box and "each" globals are made up front, and the start fails if either cannot
    // be.
    KvScriptVariable *messageBox = KvScriptVariableGetMessageBox();
    KvAutoName eachName;
    if (messageBox == nullptr || !KvNameCreateWithNativeChars("each", 4, eachName.OutRef()) ||
        KvScriptVariableFindOrCreateGlobal(eachName) == nullptr)
        return false;

    if (!KvEngineLoadEnvironment(environment))
        return false;
    // Checked straight after the environment is loaded. It can only switch file access off: a
    // missing variable or "0" does not undo a "-f" option.
    if (EnvironmentDisablesFiles()) {
        g_secureMode = true;
        g_securityDisabled = kKvSecurityAllCategories;
    }
    if (!StoreCommandLineValues(argumentCount, arguments))
        return false;
    if (!KvDeletionPoolInitialize())
        return false;
    KvStackListsCreate();

    if (!SetCStringGlobal(g_fileType, "ttxtTEXT") ||
        !SetCStringGlobal(g_stackFileType, EngineFileNameBeginsWithZor() ? "KvRDMSTK" : "ZoraRSTK") ||
        !SetCStringGlobal(g_serialControlString, "baud=9600 parity=N data=8 stop=1"))
        return false;

    KvStackServicesInstall();
    if (!KvEditServicesInstall())
        return false;
    KvUrlScriptBridgeInstall();
    KvExternalsInstall();
    if (!KvEngineTemplatesCreate())
        return false;
    g_dispatcher = new (std::nothrow) KvDispatcher();
    if (g_dispatcher == nullptr)
        return false;
    g_dispatcher->appendInternalStack(KvObjectHandleGet(g_tooltipStack));

    // The dispatcher exists before the device but is opened after it, when g_screen is set.
    if (!CreateDisplayDevice())
        return false;
    KvPixelScaleInitialize();
    g_dispatcher->open();
    if (!KvEngineTemplatesCreateEps())
        return false;
    KvImageInstallDefaultPaintTools();
    // Replaces the defaults from KvEngineResetGlobals with what the device reports, so these
    // cannot be read before the device exists.
    g_systemFileSelector = g_screen->hasFeature(1);
    g_systemColorSelector = g_screen->hasFeature(2);
    g_systemPrintSelector = g_screen->hasFeature(3);
    KvThemeInstallPlatform();
    if (!KvPrintingOpen())
        return false;
    g_widgetEventManager = new (std::nothrow) KvWidgetEventManager();
    if (g_widgetEventManager == nullptr)
        return false;

    if (!KvExtensionsInitialize())
        return false;
    // Whatever the steps above left in the result is dropped, so the start-up below begins with an
    // empty one.
    KvEngineResultClear();
    return KvStandaloneStartup(g_dispatcher) == 0;
}

int32_t KvEngineClose(void) {
    // Also covers a close after a start that ended before the device was made.
    if (g_screen != nullptr && !g_noUi) {
        g_screen->hideBackdrop();
        g_screen->hideBackdrop();
    }
    // Sent while the stacks, the dispatcher and the script state all still exist.
    KvModeNotify(kKvModeNotifyEngineClose);
    KvFontUnloadAllFiles();

    if (g_stackList != nullptr)
        g_stackList->closeAll();
    KvExtensionsFinalize();
    KvAudioStopCurrentClip();

    // Set after closeAll, so the lock covers the teardown below but not the closing of the stacks.
    g_lockMessages = true;
    KvSysKillAllProcesses();
    KvEngineTooltipStackDestroy();
    KvPlayerPopupsFinalize();
    // Silently: the objects that would hear of it are going too.
    KvSocketsFinalize();
    // Empties the pool while the dispatcher is still there. The pool itself stays until
    // KvDeletionPoolFinalize, after the dispatcher, the templates and the stack lists have gone.
    KvDeletionPoolDrain();

    if (g_dispatcher != nullptr)
        g_dispatcher->close();
    delete g_dispatcher;
    g_dispatcher = nullptr;
    KvImageFreePaintTools();
    KvEngineTemplatesDestroy();
    KvStackListsDestroy();
    KvDeletionPoolFinalize();
    KvStackServicesRemove();
    KvEditServicesRemove();
    // Closed here but deleted much later, so the steps in between still find g_screen set.
    if (g_screen != nullptr)
        g_screen->close(true);
    // Before the result goes: closing an open job reports through it.
    KvPrintingClose();
    delete g_widgetEventManager;
    g_widgetEventManager = nullptr;
    KvDebuggerFinalize();
    // The variables go before the script state is finalised.
    KvScriptVariablesFinalize();
    KvRegexCacheClear();
    KvScriptStateFinalize();
    s_resultVariableExists = false;
    KvEngineResultClear();

    // After every socket went: none holds a TLS connection any more.
    KvSslFinalize();
    KvSysFinalize();
    KvThemeUninstall();
    // Released after the script variables, whose environment globals were filled from these
    // values.
    ReleaseGlobal(g_environment);
    ReleaseGlobal(g_commandName);
    ReleaseGlobal(g_commandArguments);

    delete g_screen;
    g_screen = nullptr;
    // After the stacks and the dispatcher gave their indexes back, and
    // after the notification queue told the plug-ins' queued calls.
    KvExternalsUnloadAll();
    // After the objects: entries left over go with their patterns.
    KvPatternCacheFinalize(g_patternCache);
    KvGFinalize();

    ReleaseGlobal(g_argumentStrings);
    KvEventQueueFinalize();
    KvPredefinedNamesFinalize();
    KvLocaleRelease(s_systemLocale);
    s_systemLocale = nullptr;
    KvLocaleRelease(s_enUsLocale);
    s_enUsLocale = nullptr;
    // The path and folder go last and are computed afresh by the next KvEngineInitialize.
    ReleaseGlobal(g_engineFolder);
    ReleaseGlobal(g_enginePath);
    return g_exitCode;
}
