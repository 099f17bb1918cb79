/*
 * Checks the execution context that script evaluation runs on: its defaults, its status, its error
 * records and its conversions from syntax nodes and values. The fixture starts the script state
 * before it sets up the context, since errors are gathered in the global list g_executionErrors
 * and not in the context itself. A failing call sets the context's status to error and adds a
 * record of code, line and column. Neither goes away by itself, so the tests set the status back
 * to normal and clear the list wherever the next check needs a fresh start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../support/text_test_support.h"
#include "engine/core/system_globals.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

// Narrows each UTF-16 unit to a char, so it gives a faithful result for ASCII text only.
std::string Ascii(KvStringRef string) {
    std::u16string units = text_test::Text(string);
    return std::string(units.begin(), units.end());
}

class ExecutionContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(KvScriptStateInitialize());
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    void TearDown() override { KvScriptStateFinalize(); }

    // Reads the list without clearing it, so records from earlier failures in the same test show
    // up again, one per line.
    std::string Errors() {
        KvAutoString text;
        EXPECT_TRUE(g_executionErrors->copyText(text.OutRef()));
        return Ascii(text);
    }

    KvExecutionContext context{};
};

TEST_F(ExecutionContextTest, FreshContextDefaults) {
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    EXPECT_EQ(Ascii(context.itemDelimiter), ",");
    EXPECT_EQ(Ascii(context.columnDelimiter), "\t");
    EXPECT_EQ(Ascii(context.lineDelimiter), "\n");
    EXPECT_EQ(Ascii(context.rowDelimiter), "\n");
    EXPECT_EQ(context.numberFormatWidth, 8);
    EXPECT_EQ(context.numberFormatTrailing, 6);
    EXPECT_EQ(context.numberFormatForce, 0);
    EXPECT_EQ(context.centuryCutoff, 35);
    // The value 3 goes with comparisons that ignore case, as the isCaseSensitive check below
    // confirms.
    EXPECT_EQ(context.stringOptions, 3u);
    EXPECT_EQ(context.flags, 0);
    EXPECT_FALSE(context.isCaseSensitive());
    KvAutoString text;
    // Width 8 with up to 6 decimals and none forced drops the trailing zeros, giving 1.5 and not
    // 1.500000.
    ASSERT_TRUE(context.formatReal(1.5, text.OutRef()));
    EXPECT_EQ(Ascii(text), "1.5");
}

// Failure is not a simple threshold: 0 counts as failed as well as 10 and 11, while 1 to 9 do not.
// A new status value has to be placed with this in mind.
TEST_F(ExecutionContextTest, FailedStatuses) {
    const uint32_t failed[] = {0, 10, 11};
    for (uint32_t status : failed) {
        context.status = status;
        EXPECT_TRUE(context.isFailed()) << status;
    }
    for (uint32_t status = 1; status <= 9; status++) {
        context.status = status;
        EXPECT_FALSE(context.isFailed()) << status;
    }
}

TEST_F(ExecutionContextTest, ErrorsCarryCodeLineAndColumn) {
    context.line = 12;
    context.column = 7;
    // Only the first line of the detail text is kept, since a line break separates one record from
    // the next.
    context.throwError(831, KvSTR("two\nlines"));
    EXPECT_EQ(context.status, kKvEngineStatusError);
    context.status = kKvEngineStatusNormal;
    context.throwErrorWithNumber(453, 70000);
    EXPECT_EQ(Errors(), "831,12,7,two\n453,12,7,70000");

    // A thrown value replaces the gathered records with its own text, and the later throwError(1)
    // leaves that text as it is while still setting the error status.
    context.throwErrorValue(KvSTR("my error"));
    context.throwError(1);
    EXPECT_EQ(Errors(), "my error");
    EXPECT_EQ(context.status, kKvEngineStatusError);
}

TEST_F(ExecutionContextTest, DisabledSecurityCategoryFails) {
    // The setting is global, so it is saved here and put back at the end to keep later tests
    // unaffected.
    uint32_t saved = g_securityDisabled;
    g_securityDisabled = kKvSecurityDisk;
    EXPECT_FALSE(context.checkDiskPermission());
    EXPECT_EQ(context.status, kKvEngineStatusError);
    context.status = kKvEngineStatusNormal;
    EXPECT_TRUE(context.checkNetworkPermission());
    // A single record shows that the permitted network check added none. Line and column are 0
    // because this context was never given a position.
    EXPECT_EQ(Errors(), "679,0,0");
    g_securityDisabled = saved;
}

// A node that answers a fixed value, or fails with a status of its own.
class FixedNode : public KvExpressionNode {
public:
    // Keeps the pointer and not a copy, so the text must outlive the node; the tests pass
    // literals.
    FixedNode(const char *text, uint32_t failure) : m_text(text), m_failure(failure) {}
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override {
        if (m_failure != kKvEngineStatusNormal) {
            // Sets the status alone and records no error, which lets a test tell what the
            // evaluating call adds on its own.
            context.status = m_failure;
            return;
        }
        KvStringRef string;
        // The assertion returns from eval only, not from the test that called it.
        ASSERT_TRUE(KvStringCreateWithCString(m_text, string));
        KvTaggedValueSetFromValueRef(r_value, string);
    }

private:
    const char *m_text;
    uint32_t m_failure;
};

TEST_F(ExecutionContextTest, EvaluatingNodes) {
    FixedNode number("3.7", kKvEngineStatusNormal);
    int32_t integer = 0;
    ASSERT_TRUE(context.evaluateNodeAsInteger(&number, 100, integer));
    // Conversion to an integer rounds to nearest, so 3.7 gives 4 where truncation would give 3.
    EXPECT_EQ(integer, 4);

    FixedNode empty("", kKvEngineStatusNormal);
    // Starts at 9 so that the 0 below can only have been written by the call. Empty text reads as
    // zero for the plain unsigned form, but the non-empty form refuses it with the caller's code.
    uint32_t count = 9;
    EXPECT_TRUE(context.evaluateNodeAsUnsigned(&empty, 100, count));
    EXPECT_EQ(count, 0u);
    EXPECT_FALSE(context.evaluateNodeAsNonEmptyUnsigned(&empty, 101, count));
    context.status = kKvEngineStatusNormal;

    // A node that reports itself as not handled must not let that status escape: the evaluator
    // turns it into an error and records code 102.
    FixedNode unhandled("", kKvEngineStatusNotHandled);
    KvValueRef value = nullptr;
    EXPECT_FALSE(context.evaluateNodeAsValue(&unhandled, 102, value));
    EXPECT_EQ(context.status, kKvEngineStatusError);
    EXPECT_EQ(Errors(), "101,0,0\n102,0,0");

    context.status = kKvEngineStatusNormal;
    bool flag = false;
    FixedNode yes("TRUE", kKvEngineStatusNormal);
    ASSERT_TRUE(context.evaluateNodeIsTrue(&yes, 103, flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(context.evaluateOptionalNodeAsBool(nullptr, true, 104, flag));
    EXPECT_TRUE(flag);

    KvArrayRef array = nullptr;
    FixedNode broken("", kKvEngineStatusError);
    // The array form treats failure as an empty answer. The node's error status is put back to
    // normal, and the caller still receives an array that it has to release.
    ASSERT_TRUE(context.evaluateNodeAsArrayOrEmpty(&broken, 105, array));
    EXPECT_EQ(context.status, kKvEngineStatusNormal);
    KvValueRelease(array);
}

// A form that parsed without an operand hands the evaluator null: every
// evaluation fails with the caller's code instead of calling through it.
TEST_F(ExecutionContextTest, MissingOperandFailsWithCallersCode) {
    struct Case {
        const char *form;
        // The lambdas in the table capture nothing, which is what lets them convert to this plain
        // function pointer.
        bool (*evaluate)(KvExecutionContext &context, uint16_t code);
    };
    const Case cases[] = {
        {"string", [](KvExecutionContext &c, uint16_t code) {
             KvStringRef value = nullptr;
             return c.evaluateNodeAsString(nullptr, code, value);
         }},
        {"unsigned", [](KvExecutionContext &c, uint16_t code) {
             uint32_t value = 0;
             return c.evaluateNodeAsUnsigned(nullptr, code, value);
         }},
        {"integer", [](KvExecutionContext &c, uint16_t code) {
             int32_t value = 0;
             return c.evaluateNodeAsInteger(nullptr, code, value);
         }},
        {"double", [](KvExecutionContext &c, uint16_t code) {
             double value = 0;
             return c.evaluateNodeAsDouble(nullptr, code, value);
         }},
        {"non-empty unsigned", [](KvExecutionContext &c, uint16_t code) {
             uint32_t value = 0;
             return c.evaluateNodeAsNonEmptyUnsigned(nullptr, code, value);
         }},
        {"bool", [](KvExecutionContext &c, uint16_t code) {
             bool value = false;
             return c.evaluateNodeAsBool(nullptr, code, value);
         }},
        {"point", [](KvExecutionContext &c, uint16_t code) {
             KvPoint value{};
             return c.evaluateNodeAsPoint(nullptr, code, value);
         }},
    };
    for (const Case &test : cases) {
        context.status = kKvEngineStatusNormal;
        EXPECT_FALSE(test.evaluate(context, 217)) << test.form;
        EXPECT_EQ(context.status, kKvEngineStatusError) << test.form;
        EXPECT_EQ(Errors(), "217,0,0") << test.form;
        // Without this the next form's record would be appended and the exact comparison with a
        // single record would fail.
        g_executionErrors->clear();
    }
}

// The font functions' nodes leave a missing argument to the evaluator.
TEST_F(ExecutionContextTest, UnparsedFontFunctionsFailWithTheirCodes) {
    struct Case {
        uint32_t function;
        const char *errors;
    };
    const Case cases[] = {
        {77, "216,0,0"},  // fontStyles: the font comes first
        {271, "797,0,0"}, // measureText: the object is resolved first
    };
    for (const Case &test : cases) {
        context.status = kKvEngineStatusNormal;
        // The node is created but never parsed, so its arguments are still unset when eval runs.
        // Comparing the full text also proves that evaluation stops at the first missing argument
        // and adds no second record.
        KvExpressionNode *node = KvFontFunctionCreate(test.function);
        ASSERT_NE(node, nullptr);
        KvTaggedValue value = KvTaggedValueNone();
        node->eval(context, value);
        EXPECT_EQ(context.status, kKvEngineStatusError) << test.function;
        EXPECT_EQ(Errors(), test.errors) << test.function;
        KvTaggedValueRelease(value);
        delete node;
        g_executionErrors->clear();
    }
}

} // namespace

namespace {

// Text the foundation reads as hexadecimal is no number in scripts, as a
// string, a name or data; the same characters read in place agree.
TEST_F(ExecutionContextTest, HexadecimalTextIsNoNumber) {
    struct Case {
        const char *text;
        bool number;
    };
    // The refused forms cover both letter cases of the prefix, a sign, a leading space and a
    // hexadecimal exponent. Plain integers, negative decimals and decimal exponents stay numbers,
    // so the check cannot simply refuse letters.
    const Case cases[] = {{"0x10", false}, {"0X1f", false}, {"-0x10", false}, {" +0x10", false},
                          {"0x1p4", false}, {"16", true},   {"-16.5", true},  {"1e3", true},
                          {"0", true},      {"x10", false}};
    for (const Case &c : cases) {
        KvAutoString string;
        ASSERT_TRUE(KvStringCreateWithCString(c.text, string.OutRef()));
        KvAutoName name;
        ASSERT_TRUE(KvNameCreate(string, name.OutRef()));
        KvAutoData data;
        // The length leaves out the terminating zero, so the data holds exactly the characters of
        // the text.
        ASSERT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(c.text), uint32_t(strlen(c.text)),
                                          data.OutRef()));
        double real;
        KvAutoNumber number;
        // The routes are checked side by side because a script value may reach a conversion in
        // either form; if one alone accepted 0x10, the same text would be a number or not
        // depending on its type.
        EXPECT_EQ(context.coerceToNumber(string, number.OutRef()), c.number) << c.text;
        EXPECT_EQ(context.coerceToReal(string, real), c.number) << c.text;
        EXPECT_EQ(context.coerceToReal(name, real), c.number) << c.text;
        EXPECT_EQ(context.coerceToReal(data, real), c.number) << c.text;
        EXPECT_EQ(context.coerceCharsToReal(c.text, uint32_t(strlen(c.text)), real), c.number) << c.text;
    }
}

} // namespace
