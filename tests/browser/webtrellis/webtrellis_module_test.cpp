// The webtrellis module's handlers called through the module runtime: a
// browser made by a test factory table (a double that records each call),
// properties by name and by number, and lists and dictionaries turned
// into lists and arrays, with the log line of each step that fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/kv_foreign.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "tests/browser/browser_double.h"
#include "tests/browser/webtrellis/webtrellis_doubles.h"
#include "tests/support/module_test_support.h"

namespace {

class DoubleFactory : public KvBrowserFactory {
public:
    // Ownership of the new browser goes to the caller; the fixture gives it back with
    // KvBrowserRelease.
    bool createBrowser(void *, void *, KvBrowser *&r_browser) override {
        r_browser = new BrowserDouble();
        return r_browser != nullptr;
    }
};

bool MakeDoubleFactory(KvBrowserFactoryRef &r_factory) {
    r_factory = new DoubleFactory();
    return r_factory != nullptr;
}

// The value wraps the pointer itself, which is why its address is passed as the contents. The
// object pointed to stays the test's own to release.
KvValueRef Pointer(void *pointer) {
    KvForeignValueRef value = nullptr;
    return KvForeignValueCreate(KvForeignPointerTypeInfo(), &pointer, value) ? value : nullptr;
}

KvValueRef Number(double number) {
    KvNumberRef value = nullptr;
    return KvNumberCreateWithReal(number, value) ? value : nullptr;
}

KvValueRef String(const char *text) {
    KvStringRef value = nullptr;
    return KvStringCreateWithCString(text, value) ? value : nullptr;
}

// Stands in the place of an out parameter. It is retained because Call releases each argument it
// is given.
KvValueRef Unset() {
    return KvValueRetain(kKvNull);
}

// "RESULT" or "RESULT, OUT" for a handler with an out parameter last;
// "error: MESSAGE" when the handler throws. The arguments are released.
std::string Call(KvScriptInstanceRef instance, const char *name, std::vector<KvValueRef> arguments,
                 bool outLast = false) {
    KvValueRef result = nullptr;
    bool called = KvScriptCallHandlerOfInstance(instance, KvNAME(name), arguments.data(), uint32_t(arguments.size()),
                                                result);
    // Both texts are made before anything is released. A handler that throws leaves its message
    // pending, and it is read from there.
    std::string text = called ? ValueDescription(result) : "error: " + PendingErrorMessage();
    // The call writes an out parameter back into the argument array, so its new value is the last
    // element and not the one the test passed in.
    if (called && outLast)
        text += ", " + ValueDescription(arguments.back());
    KvValueRelease(result);
    for (KvValueRef argument : arguments)
        KvValueRelease(argument);
    return text;
}

class Webtrellis : public ::testing::Test {
protected:
    void SetUp() override {
        // The doubles are global, so log lines, counts and a failing reader left by the previous
        // test are wiped here.
        g_webtrellisDoubles = WebtrellisDoubles();
        // The table must be installed before the "default" factory is looked up below, since the
        // lookup is answered from it.
        KvBrowserFactoryTableInstall(m_table);
        ASSERT_TRUE(KvScriptInitialize());
        KvScriptModuleRef module = nullptr;
        ASSERT_TRUE(KvScriptLookupModule(KvNAME("com.ombrelix.extensions.webtrellis"), module));
        ASSERT_TRUE(KvScriptLinkModule(module)) << PendingErrorMessage();
        ASSERT_TRUE(KvScriptCreateInstanceOfModule(module, m_instance));
        KvBrowserFactoryRef factory = nullptr;
        ASSERT_TRUE(KvBrowserFactoryGet("default", &factory));
        KvBrowserRef browser = nullptr;
        ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, nullptr, &browser));
        // The cast holds because the table's only row makes BrowserDouble objects.
        m_browser = static_cast<BrowserDouble *>(browser);
    }
    void TearDown() override {
        // The browser and the instance are released while the script engine and the library are
        // still up; KvScriptFinalize ends both.
        KvBrowserRelease(m_browser);
        KvScriptReleaseInstance(m_instance);
        KvScriptFinalize();
        // The module's finaliser ends the library, which deletes the
        // factories it made.
        EXPECT_EQ(m_table[0].factory, nullptr);
        KvBrowserFactoryTableInstall(nullptr);
    }

    std::string CallWithBrowser(const char *name, std::vector<KvValueRef> rest, bool outLast = false) {
        // The browser is the first argument of each property handler. The vector is the function's
        // own copy, and Call releases the added pointer value along with the rest.
        rest.insert(rest.begin(), Pointer(m_browser));
        return Call(m_instance, name, rest, outLast);
    }

    // This is a writable member and not a constant, because the library keeps the factory it makes
    // in the row, and TearDown checks that the field is null again. The row of nulls ends the
    // table.
    KvBrowserFactoryTableEntry m_table[2] = {{"Double", nullptr, MakeDoubleFactory}, {nullptr, nullptr, nullptr}};
    KvScriptInstanceRef m_instance = nullptr;
    BrowserDouble *m_browser = nullptr;
};

// A name's position is its property number: "url" is 6, "dataDetectorTypes" is 16 and
// "scrollCanBounce" is 18. Reordering the names would break the tests that count on this.
const char *const kPropertyNames[] = {"verticalScrollbarEnabled",
                                      "horizontalScrollbarEnabled",
                                      "allowNewWindows",
                                      "enableContextMenu",
                                      "allowUserInteraction",
                                      "isSecure",
                                      "url",
                                      "htmlText",
                                      "userAgent",
                                      "javaScriptHandlers",
                                      "delayRequests",
                                      "allowsInlineMediaPlayback",
                                      "mediaPlaybackRequiresUserAction",
                                      "autoFit",
                                      "canGoForward",
                                      "canGoBack",
                                      "dataDetectorTypes",
                                      "scrollEnabled",
                                      "scrollCanBounce"};

// The operation a property's kind reads and writes with, and the value
// the double answers.
struct Kind {
    const char *operation;
    const char *value;
};
// Numbers 6 to 9 are strings, 16 is the one integer, and the rest are booleans. For "userAgent",
// number 8, this gives StringProperty and the quoted "text".
Kind KindOf(int property) {
    if (property >= 6 && property <= 9)
        return {"StringProperty", "\"text\""};
    if (property == 16)
        return {"IntegerProperty", "42"};
    return {"BoolProperty", "true"};
}

TEST_F(Webtrellis, EachPropertyNameReadsItsNumberWithTheFunctionOfItsKind) {
    for (int property = 0; property < 19; ++property) {
        SCOPED_TRACE(kPropertyNames[property]);
        m_browser->calls.clear();
        EXPECT_EQ(CallWithBrowser("browserGetProperty", {String(kPropertyNames[property])}), KindOf(property).value);
        // The whole list of calls is compared, so a second read or a read of another kind would
        // fail too. For "htmlText" it must be exactly "getStringProperty 7".
        EXPECT_EQ(m_browser->calls,
                  std::vector<std::string>{"get" + std::string(KindOf(property).operation) + " " +
                                           std::to_string(property)});
    }
}

TEST_F(Webtrellis, AnUnknownNameThrowsAndCallsNothing) {
    EXPECT_EQ(CallWithBrowser("browserGetProperty", {String("x")}), "error: Unknown property: x");
    EXPECT_EQ(CallWithBrowser("browserSetProperty", {String("x"), Number(1)}), "error: Unknown property: x");
    // The name is looked up before the browser is used, so neither form reaches it.
    EXPECT_TRUE(m_browser->calls.empty());
}

// The rows cover both ends of the range, 0 and 18, and the numbers just outside, -1 and 19. The
// double answers a read with a fixed value, so row 18 reads true although false is what gets set.
TEST_F(Webtrellis, NumbersGetAndSetByTheirKindAndOtherNumbersGiveFalse) {
    struct Case {
        double property;
        KvValueRef value;
        const char *got;
        const char *set;
        std::vector<std::string> calls;
    };
    Case cases[] = {
        {0, KvValueRetain(kKvTrue), "true, true", "true", {"getBoolProperty 0", "setBoolProperty 0 true"}},
        {18, KvValueRetain(kKvFalse), "true, true", "true", {"getBoolProperty 18", "setBoolProperty 18 false"}},
        {6, String("http://127.0.0.1/"), "true, \"text\"", "true",
         {"getStringProperty 6", "setStringProperty 6 http://127.0.0.1/"}},
        {9, String("a,b"), "true, \"text\"", "true", {"getStringProperty 9", "setStringProperty 9 a,b"}},
        {16, Number(5), "true, 42", "true", {"getIntegerProperty 16", "setIntegerProperty 16 5"}},
        {19, Number(5), "false, <null>", "false", {}},
        {-1, KvValueRetain(kKvTrue), "false, <null>", "false", {}},
    };
    for (Case &test : cases) {
        SCOPED_TRACE(test.property);
        m_browser->calls.clear();
        EXPECT_EQ(CallWithBrowser("browserGetEnumProperty", {Number(test.property), Unset()}, true), test.got);
        // Call releases its arguments, so the value is retained for it and the row's own reference
        // is dropped below.
        EXPECT_EQ(CallWithBrowser("browserSetEnumProperty", {Number(test.property), KvValueRetain(test.value)}),
                  test.set);
        KvValueRelease(test.value);
        // Both calls share one record, so the get must come first and the set second. For 19 and
        // -1 the record stays empty: the number is refused before the browser is called.
        EXPECT_EQ(m_browser->calls, test.calls);
    }
}

TEST_F(Webtrellis, ABrowserThatAnswersFalseMakesTheNamedFormsThrow) {
    m_browser->answer = false;
    // One property of each kind, so that the failure path of the string, boolean and integer
    // functions is taken both ways.
    std::pair<const char *, KvValueRef> cases[] = {
        {"url", String("http://127.0.0.1/")}, {"canGoBack", KvValueRetain(kKvTrue)}, {"dataDetectorTypes", Number(1)}};
    for (auto &[name, value] : cases) {
        EXPECT_EQ(CallWithBrowser("browserGetProperty", {String(name)}),
                  "error: Error retrieving browser property: " + std::string(name));
        // The value is handed over without a retain, since Call releases it and the row is not
        // used again.
        EXPECT_EQ(CallWithBrowser("browserSetProperty", {String(name), value}),
                  "error: Error setting browser property: " + std::string(name));
    }
    m_browser->answer = true;
    // A named set that works returns nothing, so its result reads "<null>" and not "true" as the
    // numbered form's does.
    EXPECT_EQ(CallWithBrowser("browserSetProperty", {String("userAgent"), String("agent")}), "<null>");
    // The record was not cleared in this test, so only its last entry is compared.
    EXPECT_EQ(m_browser->calls.back(), "setStringProperty 8 agent");
}

// A list of every kind, nesting a list and a dictionary that nests another.
KvBrowserListRef NestedList() {
    // The caller owns the returned list and must release it. The positions matter to the
    // failing-step test: 0 is a boolean, 1 an integer, 2 a double, 3 a string, 4 a list and 5 a
    // dictionary.
    KvBrowserListRef inner = nullptr, list = nullptr;
    KvBrowserDictionaryRef dictionary = nullptr, deeper = nullptr;
    KvBrowserListCreate(&list, 0);
    KvBrowserListCreate(&inner, 0);
    KvBrowserDictionaryCreate(&dictionary, 0);
    KvBrowserDictionaryCreate(&deeper, 0);
    KvBrowserListAppendInteger(inner, 1);
    KvBrowserListAppendUTF8String(inner, "two");
    KvBrowserDictionarySetDouble(deeper, "x", 0.5);
    KvBrowserDictionarySetBoolean(dictionary, "Flag", false);
    // Each inner container is filled before it is put into its outer one, so the result does not
    // depend on whether the outer one copies it or shares it.
    KvBrowserDictionarySetDictionary(dictionary, "deeper", deeper);
    KvBrowserListAppendBoolean(list, true);
    KvBrowserListAppendInteger(list, -7);
    KvBrowserListAppendDouble(list, 2.5);
    KvBrowserListAppendUTF8String(list, "s");
    KvBrowserListAppendList(list, inner);
    KvBrowserListAppendDictionary(list, dictionary);
    // Only the local references end here; the contents can still be read through the outer list.
    KvBrowserListRelease(inner);
    KvBrowserDictionaryRelease(dictionary);
    KvBrowserDictionaryRelease(deeper);
    return list;
}

TEST_F(Webtrellis, ListsAndDictionariesBecomeListsAndArraysAllTheWayDown) {
    KvBrowserListRef list = NestedList();
    // Reals are printed with six decimals, so 2.5 shows as 2.500000 and cannot be mistaken for an
    // integer. Keys keep their case, as "Flag" shows.
    EXPECT_EQ(Call(m_instance, "browserListToOXBList", {Pointer(list), Unset()}, true),
              "true, [true, -7, 2.500000, \"s\", [1, \"two\"], {deeper: {x: 0.500000}, Flag: false}]");
    KvBrowserDictionaryRef dictionary = nullptr;
    KvBrowserDictionaryCreate(&dictionary, 0);
    KvBrowserDictionarySetList(dictionary, "items", list);
    KvBrowserDictionarySetUTF8String(dictionary, "Name", "n");
    KvBrowserDictionarySetInteger(dictionary, "count", 3);
    // The same nested list is read again one level further down. The expected text fixes the order
    // of the keys, which is not the order they were set in: "Name" is set second and printed last.
    EXPECT_EQ(Call(m_instance, "browserDictionaryToOXBArray", {Pointer(dictionary), Unset()}, true),
              "true, {items: [true, -7, 2.500000, \"s\", [1, \"two\"], {deeper: {x: 0.500000}, Flag: false}], "
              "count: 3, Name: \"n\"}");
    // A conversion that succeeds must log nothing.
    EXPECT_TRUE(g_webtrellisDoubles.logLines.empty());
    KvBrowserDictionaryRelease(dictionary);
    KvBrowserListRelease(list);
}

// The reader that fails, and the lines logged on the way out.
struct FailingStep {
    const char *reader;
    std::vector<std::string> lines;
};

// Lines come innermost first, each with the position inside its own container. For
// DictionaryGetDouble, "x" fails at 0 of the deepest dictionary, which is element 1 of the
// dictionary at 5 in the list, so the lines name 0, 1 and 5. ListGetInteger stops at element 1 of
// the outer list, before the inner list is reached.
TEST_F(Webtrellis, EachFailingStepOfAListLogsItsLineAndGivesFalse) {
    const FailingStep steps[] = {
        {"ListGetSize", {"couldn't get size"}},
        {"ListGetType", {"couldn't get type of 0"}},
        {"ListGetBoolean", {"couldn't get boolean 0"}},
        {"ListGetInteger", {"couldn't get integer 1"}},
        {"ListGetDouble", {"couldn't get double 2"}},
        {"ListGetUTF8String", {"couldn't get string 3"}},
        {"ListGetList", {"couldn't get list 4"}},
        {"ListGetDictionary", {"couldn't get dictionary 5"}},
        {"DictionaryGetBoolean", {"couldn't get boolean 0", "couldn't convert dictionary 5"}},
        {"DictionaryGetDouble", {"couldn't get double 0", "couldn't convert dictionary 1", "couldn't convert dictionary 5"}},
    };
    KvBrowserListRef list = NestedList();
    for (const FailingStep &step : steps) {
        SCOPED_TRACE(step.reader);
        g_webtrellisDoubles.failingReader = step.reader;
        // The list is reused for each step, so the log has to be emptied or earlier lines would be
        // compared again.
        g_webtrellisDoubles.logLines.clear();
        // The out parameter stays null: a conversion that stops partway does not hand over the
        // elements it has already converted.
        EXPECT_EQ(Call(m_instance, "browserListToOXBList", {Pointer(list), Unset()}, true), "false, <null>");
        EXPECT_EQ(g_webtrellisDoubles.logLines, step.lines);
    }
    KvBrowserListRelease(list);
}

// The keys "a" to "f" hold one value of each kind, and the log gives a key's position and not its
// name. A failing DictionaryGetDouble stops at "c", so its line says 2. ListGetInteger fails
// inside the list under "e", which adds a second line for position 4.
TEST_F(Webtrellis, EachFailingStepOfADictionaryLogsItsLineAndGivesFalse) {
    const FailingStep steps[] = {
        {"DictionaryGetKeyCount", {"couldn't get size"}},
        {"DictionaryGetKey", {"couldn't get key of 0"}},
        {"DictionaryGetType", {"couldn't get type of 0"}},
        {"DictionaryGetBoolean", {"couldn't get boolean 0"}},
        {"DictionaryGetInteger", {"couldn't get integer 1"}},
        {"DictionaryGetDouble", {"couldn't get double 2"}},
        {"DictionaryGetUTF8String", {"couldn't get string 3"}},
        {"DictionaryGetList", {"couldn't get list 4"}},
        {"DictionaryGetDictionary", {"couldn't get dictionary 5"}},
        {"ListGetInteger", {"couldn't get integer 0", "couldn't convert list 4"}},
    };
    KvBrowserDictionaryRef dictionary = nullptr, nested = nullptr;
    KvBrowserListRef list = nullptr;
    KvBrowserDictionaryCreate(&dictionary, 0);
    // This dictionary stays empty, because only the step that fetches it from the outer one is
    // tested.
    KvBrowserDictionaryCreate(&nested, 0);
    KvBrowserListCreate(&list, 0);
    KvBrowserListAppendInteger(list, 1);
    KvBrowserDictionarySetBoolean(dictionary, "a", true);
    KvBrowserDictionarySetInteger(dictionary, "b", 2);
    KvBrowserDictionarySetDouble(dictionary, "c", 3.5);
    KvBrowserDictionarySetUTF8String(dictionary, "d", "four");
    KvBrowserDictionarySetList(dictionary, "e", list);
    KvBrowserDictionarySetDictionary(dictionary, "f", nested);
    for (const FailingStep &step : steps) {
        SCOPED_TRACE(step.reader);
        g_webtrellisDoubles.failingReader = step.reader;
        g_webtrellisDoubles.logLines.clear();
        EXPECT_EQ(Call(m_instance, "browserDictionaryToOXBArray", {Pointer(dictionary), Unset()}, true),
                  "false, <null>");
        EXPECT_EQ(g_webtrellisDoubles.logLines, step.lines);
    }
    // The outer dictionary is used throughout the loop, so the references to its parts are dropped
    // only after it.
    KvBrowserListRelease(list);
    KvBrowserDictionaryRelease(nested);
    KvBrowserDictionaryRelease(dictionary);
}

// An element of no kind (a list's new element) is logged with its kind.
TEST_F(Webtrellis, AnElementOfNoKindIsUnrecognised) {
    KvBrowserListRef list = nullptr, outer = nullptr;
    KvBrowserListCreate(&list, 2);
    // The list has two elements and only the first is set, so the conversion gets past element 0
    // and stops at element 1.
    KvBrowserListSetInteger(list, 0, 1);
    KvBrowserListCreate(&outer, 0);
    KvBrowserListAppendList(outer, list);
    EXPECT_EQ(Call(m_instance, "browserListToOXBList", {Pointer(outer), Unset()}, true), "false, <null>");
    // The first line gives the element's kind, 0, and not its index, which is 1. The second comes
    // from the outer list, where the failing list is element 0.
    EXPECT_EQ(g_webtrellisDoubles.logLines,
              (std::vector<std::string>{"unrecognised type 0", "couldn't convert list 0"}));
    KvBrowserListRelease(outer);
    KvBrowserListRelease(list);
}

// A setup that fails is tried again on the next call, and one that works is not repeated. Of the
// four calls the first fails, the second succeeds and the last two skip the setup, so the count is
// 2. The handler's result is "<null>" in both cases, so only the count tells them apart.
TEST_F(Webtrellis, InitSetsTheRunLoopUpOnceItHasWorked) {
    g_webtrellisDoubles.setupAnswer = false;
    EXPECT_EQ(Call(m_instance, "webtrellisInit", {}), "<null>");
    g_webtrellisDoubles.setupAnswer = true;
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(Call(m_instance, "webtrellisInit", {}), "<null>");
    EXPECT_EQ(g_webtrellisDoubles.setups, 2);
}

} // namespace
