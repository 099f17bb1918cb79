// The factory table: ids, the default row, creators that fail, instances
// made lazily and deleted by the library's end.
#include <gtest/gtest.h>

#include "tests/browser/browser_double.h"

namespace {

// Runs the factory lookup against a six-row table whose creators make, refuse or fail on demand.
// The creators and the test factory's constructor and destructor move counters at file scope,
// which tell a test how often a creator ran and how many factories exist. The fixture installs its
// own table before each test, and afterwards finalizes the library, removes the table and expects
// no factory to be left.
int s_factoriesAlive = 0;
// Reset in SetUp, unlike s_factoriesAlive, which has to come back to 0 by itself.
// RefusingFactoryCreator does not count here.
int s_creatorCalls = 0;
bool s_flakyFails = true;

// With m_makes false, createBrowser answers false without writing r_browser, so a caller's value
// can be checked for staying as it was.
class TestFactory : public KvBrowserFactory {
public:
    explicit TestFactory(bool makes) : m_makes(makes) { ++s_factoriesAlive; }
    ~TestFactory() override { --s_factoriesAlive; }
    bool createBrowser(void *, void *, KvBrowser *&r_browser) override {
        if (!m_makes)
            return false;
        r_browser = new BrowserDouble();
        return r_browser != nullptr;
    }

private:
    bool m_makes;
};

bool FailingCreator(KvBrowserFactoryRef &) {
    ++s_creatorCalls;
    return false;
}

bool MakingCreator(KvBrowserFactoryRef &r_factory) {
    ++s_creatorCalls;
    r_factory = new TestFactory(true);
    return r_factory != nullptr;
}

bool RefusingFactoryCreator(KvBrowserFactoryRef &r_factory) {
    r_factory = new TestFactory(false);
    return r_factory != nullptr;
}

// Fails while s_flakyFails is set.
bool FlakyCreator(KvBrowserFactoryRef &r_factory) {
    ++s_creatorCalls;
    if (s_flakyFails)
        return false;
    r_factory = new TestFactory(true);
    return r_factory != nullptr;
}

class FactoryTable : public ::testing::Test {
protected:
    void SetUp() override {
        s_creatorCalls = 0;
        s_flakyFails = true;
        KvBrowserFactoryTableInstall(m_table);
    }
    void TearDown() override {
        // The instances are kept in the table's rows, so they are deleted while it is still
        // installed. The table is then removed because m_table dies with the fixture.
        KvBrowserLibraryFinalize();
        KvBrowserFactoryTableInstall(nullptr);
        EXPECT_EQ(s_factoriesAlive, 0);
    }

    KvBrowserFactoryRef instance(int row) { return m_table[row].factory; }

    // Tests name rows by index, so the order matters: the default must pass a failing creator (0)
    // and a missing one (1) before it reaches row 2.
    KvBrowserFactoryTableEntry m_table[6] = {
        {"Failing", nullptr, FailingCreator},
        {"NoCreator", nullptr, nullptr},
        {"CEF", nullptr, MakingCreator},
        {"Flaky", nullptr, FlakyCreator},
        {"Refusing", nullptr, RefusingFactoryCreator},
        {nullptr, nullptr, nullptr},
    };
};

TEST_F(FactoryTable, IdsFindTheirRowCaselesslyAndTheDefaultTakesTheFirstUsableRow) {
    struct Case {
        const char *id;
        bool found;
        int row;
    } cases[] = {
        {"default", true, 2}, {"DEFAULT", true, 2}, {"", true, 2},       {nullptr, true, 2},
        {"CEF", true, 2},     {"cef", true, 2},     {"Failing", false, 0}, {"nocreator", false, 0},
        {"WebKit", false, 0}, {"CEF ", false, 0},
    };
    // This one lives on the stack and counts itself, so the 2 expected below is this factory plus
    // the one in row 2.
    TestFactory untouched(true);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id != nullptr ? c.id : "(null)");
        KvBrowserFactoryRef factory = &untouched;
        ASSERT_EQ(KvBrowserFactoryGet(c.id, &factory), c.found);
        if (c.found)
            EXPECT_EQ(factory, instance(c.row));
        else
            EXPECT_EQ(factory, &untouched);
    }
    // One instance, made once, not retained for the callers.
    EXPECT_EQ(s_factoriesAlive, 2);
    // Six lookups above found this row and the count is still 1, so a caller only borrows the
    // factory.
    EXPECT_EQ(instance(2)->referenceCount(), 1u);
    EXPECT_EQ(instance(0), nullptr);
}

TEST_F(FactoryTable, AFailingCreatorIsTriedAgainNextTime) {
    KvBrowserFactoryRef factory = nullptr;
    EXPECT_FALSE(KvBrowserFactoryGet("flaky", &factory));
    // The failure is not remembered in the row, so the second lookup runs the creator again and
    // the count reaches 2.
    EXPECT_FALSE(KvBrowserFactoryGet("Flaky", &factory));
    EXPECT_EQ(s_creatorCalls, 2);
    EXPECT_EQ(instance(3), nullptr);
    s_flakyFails = false;
    ASSERT_TRUE(KvBrowserFactoryGet("FLAKY", &factory));
    EXPECT_EQ(factory, instance(3));
    EXPECT_EQ(s_creatorCalls, 3);
    // An existing instance needs no creator.
    ASSERT_TRUE(KvBrowserFactoryGet("flaky", &factory));
    EXPECT_EQ(s_creatorCalls, 3);
}

TEST_F(FactoryTable, TheDefaultWalksPastRowsThatGiveNoInstance) {
    KvBrowserFactoryRef factory = nullptr;
    ASSERT_TRUE(KvBrowserFactoryGet("default", &factory));
    // "Failing" was tried, "NoCreator" passed over, "CEF" made.
    EXPECT_EQ(s_creatorCalls, 2);
    ASSERT_TRUE(KvBrowserFactoryGet("default", &factory));
    // "Failing" is tried again before the existing instance is reached.
    EXPECT_EQ(s_creatorCalls, 3);
    EXPECT_EQ(factory, instance(2));
}

TEST_F(FactoryTable, FinalizingDeletesTheInstancesAndTheNextRequestMakesANewOne) {
    KvBrowserFactoryRef first = nullptr, second = nullptr;
    ASSERT_TRUE(KvBrowserFactoryGet("CEF", &first));
    // Finalizing empties the rows but leaves the table installed, so the next lookup runs the
    // creator again: one call before and one after make 2. From here on, first points at a deleted
    // factory and must not be used.
    KvBrowserLibraryFinalize();
    EXPECT_EQ(s_factoriesAlive, 0);
    EXPECT_EQ(instance(2), nullptr);
    ASSERT_TRUE(KvBrowserFactoryGet("CEF", &second));
    EXPECT_EQ(s_factoriesAlive, 1);
    EXPECT_EQ(s_creatorCalls, 2);
}

TEST_F(FactoryTable, CreatingABrowserGivesTheCallerItsOnlyReference) {
    KvBrowserFactoryRef factory = nullptr, refusing = nullptr;
    ASSERT_TRUE(KvBrowserFactoryGet("CEF", &factory));
    ASSERT_TRUE(KvBrowserFactoryGet("Refusing", &refusing));
    // The address of a local serves as a marker that is not null. It is only compared, never
    // followed, and shows that both refused calls leave the out value alone.
    KvBrowserRef untouched = reinterpret_cast<KvBrowserRef>(&factory);
    KvBrowserRef browser = untouched;
    EXPECT_FALSE(KvBrowserFactoryCreateBrowser(nullptr, nullptr, nullptr, &browser));
    EXPECT_FALSE(KvBrowserFactoryCreateBrowser(refusing, nullptr, nullptr, &browser));
    EXPECT_EQ(browser, untouched);
    ASSERT_TRUE(KvBrowserFactoryCreateBrowser(factory, nullptr, nullptr, &browser));
    EXPECT_EQ(browser->referenceCount(), 1u);
    // The total runs on across tests, so only its change is checked: with a count of 1, a single
    // release destroys the browser.
    int destroyed = BrowserDouble::destroyed;
    KvBrowserRelease(browser);
    EXPECT_EQ(BrowserDouble::destroyed, destroyed + 1);
}

TEST(FactoryWithoutTable, NoTableGivesNoFactory) {
    // This test has no fixture, so it clears the table itself.
    KvBrowserFactoryTableInstall(nullptr);
    KvBrowserFactoryRef factory = nullptr;
    EXPECT_FALSE(KvBrowserFactoryGet("default", &factory));
    EXPECT_FALSE(KvBrowserFactoryGet("CEF", &factory));
    EXPECT_EQ(factory, nullptr);
    // Initializing succeeds without a table, and finalizing then has no rows to empty.
    EXPECT_TRUE(KvBrowserLibraryInitialize());
    KvBrowserLibraryFinalize();
}

} // namespace
