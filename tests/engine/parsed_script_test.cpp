// Cutting script text into handlers: the six kinds, duplicates, private
// handlers, stray text and the listing.
#include "tests/support/script_object_support.h"

namespace {

// Each test parses into the one KvParsedScript it holds, so a second parse within a test works on
// an object that already has handlers and must replace them.
class ParsedScriptTest : public ObjectModelTest {
protected:
    bool parse(const char *text) {
        KvAutoString script(TestString(text));
        return parsed.parseText(nullptr, script);
    }
    std::string listing(bool includePrivate) {
        KvAutoString lines;
        if (!parsed.listHandlers(includePrivate, false, lines.OutRef()))
            return "<failed>";
        return TextOf(lines);
    }
    // Any status but normal gives null. Tests that call a method on the result rely on the handler
    // being there; a missing one ends in a null dereference, not in a failed check.
    KvScriptHandler *find(uint32_t kind, const char *name) {
        KvAuto<KvNameRef> key(TestName(name));
        KvScriptHandler *handler = nullptr;
        if (KvParsedScriptFindHandler(&parsed, kind, key, handler) != kKvEngineStatusNormal)
            return nullptr;
        return handler;
    }

    KvParsedScript parsed;
};

TEST_F(ParsedScriptTest, CutsTheSixKindsAndListsThem) {
    ASSERT_TRUE(parse("on mouseUp\nend mouseUp\n"
                      "function double x\nend double\n"
                      "getprop size\nend size\n"
                      "setprop size v\nend size\n"
                      "before openCard\nend openCard\n"
                      "after openCard\nend openCard\n"))
        << parseErrors();
    // The lookup ignores case and keeps to one kind: mouseUp is there as a message, so asking for
    // it as a function finds nothing.
    EXPECT_NE(find(kKvHandlerKindSetProp, "SIZE"), nullptr);
    EXPECT_EQ(find(kKvHandlerKindFunction, "mouseup"), nullptr);
    EXPECT_EQ(find(kKvHandlerKindFunction, "double")->getParameterCount(), 1u);
    EXPECT_EQ(listing(false), "M mouseUp 1 2\nF double 3 4\nG size 5 6\nS size 7 8\n"
                              "B openCard 9 10\nA openCard 11 12");
    // The word command makes the same kind of handler as on.
    ASSERT_TRUE(parse("command go2\nend go2\n"));
    EXPECT_NE(find(kKvHandlerKindMessage, "go2"), nullptr);
}

TEST_F(ParsedScriptTest, FirstOfTwoSameHandlersCountsAndKindsKeepApart) {
    // The first beat takes one parameter and the second two, so the count of 1 below shows which
    // was kept. The duplicate is dropped without an error.
    ASSERT_TRUE(parse("on beat a\nend beat\non beat a, b\nend beat\nfunction beat\nend beat\n"));
    EXPECT_EQ(parsed.getHandlerCount(kKvHandlerKindMessage), 1u);
    EXPECT_EQ(find(kKvHandlerKindMessage, "beat")->getParameterCount(), 1u);
    EXPECT_NE(find(kKvHandlerKindFunction, "Beat"), nullptr);
    EXPECT_TRUE(g_parseErrors->isEmpty());
}

TEST_F(ParsedScriptTest, StrayTextAndCommentsAreIgnored) {
    ASSERT_TRUE(parse("-- a comment\nsome words outside\n\n# another\non a\n  -- inside\nend a\ntrailing 1 2 3"))
        << parseErrors();
    EXPECT_NE(find(kKvHandlerKindMessage, "a"), nullptr);
}

TEST_F(ParsedScriptTest, PrivateHandlersAreMarkedAndListedOnRequest) {
    ASSERT_TRUE(parse("private on hidden\nend hidden\nprivate function secret\nend secret\nfunction shown\nend shown\n"));
    EXPECT_TRUE(find(kKvHandlerKindMessage, "hidden")->isPrivate());
    EXPECT_EQ(listing(false), "F shown 5 6");
    std::string all = listing(true);
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    EXPECT_EQ(all.rfind("PM hidden 1 2\n", 0), 0u) << all;
    EXPECT_NE(all.find("PF secret 3 4"), std::string::npos) << all;
    EXPECT_NE(all.find("\nF shown 5 6"), std::string::npos) << all;
}

TEST_F(ParsedScriptTest, FailuresRecordTheirCodes) {
    const struct {
        const char *script;
        // The comma ends the code, so 165 cannot match a longer number that begins with it.
        const char *firstError;
    } cases[] = {
        {"private getprop p\nend p\n", "165,"},
        {"private\n", "165,"},
        {"on a\nend b\n", "167,"},
        {"\"open literal\non a\nend a\n", "268,"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(parse(c.script)) << c.script;
        EXPECT_EQ(parseErrors().rfind(c.firstError, 0), 0u) << c.script << " gave " << parseErrors();
    }
}

TEST_F(ParsedScriptTest, ParsingClearsEarlierErrorsAndHandlers) {
    EXPECT_FALSE(parse("on a\nend b\n"));
    ASSERT_TRUE(parse("on c\nend c\n"));
    EXPECT_TRUE(g_parseErrors->isEmpty());
    EXPECT_EQ(find(kKvHandlerKindMessage, "a"), nullptr);
    EXPECT_NE(find(kKvHandlerKindMessage, "c"), nullptr);
}

TEST_F(ParsedScriptTest, HandlesMessageCountsBeforeAndAfterButNotPrivate) {
    ASSERT_TRUE(parse("private on p\nend p\nbefore b\nend b\nafter a\nend a\nfunction f\nend f\n"));
    const struct {
        const char *name;
        bool handles;
    } cases[] = {{"p", false}, {"b", true}, {"a", true}, {"f", false}, {"none", false}};
    for (const auto &c : cases)
        EXPECT_EQ(KvParsedScriptHandlesMessage(&parsed, KvAuto<KvNameRef>(TestName(c.name))), c.handles) << c.name;
}

} // namespace
