// Script values into module types (one table per type row) and module
// values back into script values.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/script/core/execution_context.h"
#include "foundation/kv_array.h"
#include "foundation/kv_data.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_handler.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_record.h"
#include "foundation/kv_set.h"
#include "foundation/kv_string.h"
#include "foundation/kv_typeinfo.h"
#include "modules/extensions/script_value_conversion.h"
#include "tests/support/system_test_support.h"

namespace {

// A value as the tables write it: strings quoted, names after "#",
// numbers by %g, array keys sorted.
std::string Show(KvValueRef value) {
    // Arrays, lists and records call back into this function, so a nested value comes out as one
    // line, such as {k: {inner: "deep"}}.
    switch (KvValueGetTypeCode(value)) {
    case kKvValueTypeCodeNull:
        return "null";
    case kKvValueTypeCodeBoolean:
        // The booleans are two shared values, so comparing references is enough.
        return value == kKvTrue ? "true" : "false";
    case kKvValueTypeCodeNumber: {
        char text[32];
        // %g keeps six significant digits and drops trailing zeros: 41.0 reads "41" and 1.5 reads
        // "1.5".
        snprintf(text, sizeof text, "%g", KvNumberFetchAsReal(static_cast<KvNumberRef>(value)));
        return text;
    }
    case kKvValueTypeCodeName:
        return "#" + Utf8(KvNameGetString(static_cast<KvNameRef>(value)));
    case kKvValueTypeCodeString:
        return "\"" + Utf8(static_cast<KvStringRef>(value)) + "\"";
    case kKvValueTypeCodeData: {
        std::string text = "<data:";
        KvDataRef data = static_cast<KvDataRef>(value);
        for (uint32_t i = 0; i < KvDataGetLength(data); i++) {
            // Room for a space, two hex digits and the terminator, so the bytes of "ab" read
            // "<data: 61 62>".
            char byte[4];
            snprintf(byte, sizeof byte, " %02x", KvDataGetBytePtr(data)[i]);
            text += byte;
        }
        return text + ">";
    }
    case kKvValueTypeCodeArray: {
        // Collected in a map first, which makes the text independent of the array's own order.
        // Keys sort as text, so "10" would come before "2".
        std::map<std::string, std::string> entries;
        uintptr_t cursor = 0;
        KvNameRef key;
        KvValueRef element;
        while (KvArrayIterate(static_cast<KvArrayRef>(value), cursor, key, element))
            entries[Utf8(KvNameGetString(key))] = Show(element);
        std::string text;
        for (auto &[key, shown] : entries)
            text += (text.empty() ? "" : ", ") + key + ": " + shown;
        return "{" + text + "}";
    }
    case kKvValueTypeCodeProperList: {
        std::string text;
        uintptr_t cursor = 0;
        KvValueRef element;
        while (KvProperListIterate(static_cast<KvProperListRef>(value), cursor, element))
            text += (text.empty() ? "" : ", ") + Show(element);
        return "[" + text + "]";
    }
    case kKvValueTypeCodeRecord: {
        KvTypeInfoRef type = KvValueGetTypeInfo(value);
        std::string text;
        // Fields follow the order of the record type and not the alphabet, so a person shows its
        // name before its age.
        for (uint32_t i = 0; i < KvRecordTypeInfoGetFieldCount(type); i++) {
            KvValueRef field = nullptr;
            KvNameRef name = KvRecordTypeInfoGetFieldName(type, i);
            KvRecordFetchValue(static_cast<KvRecordRef>(value), name, field);
            text += (text.empty() ? "" : ", ") + Utf8(KvNameGetString(name)) + " = " + Show(field);
        }
        return "<record: " + text + ">";
    }
    case kKvValueTypeCodeForeignValue:
        return "<foreign>";
    default:
        return "<other>";
    }
}

// The new reference passes to the caller; in the tables that is the row runner, which releases it.
KvValueRef Number(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

// Takes the length from the string and not from a terminator, so any byte values can be given.
KvValueRef Data(const std::string &bytes) {
    KvDataRef data = nullptr;
    EXPECT_TRUE(KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(bytes.data()), uint32_t(bytes.size()), data));
    return data;
}

// An array of the keys and values given (values adopted).
KvValueRef Array(std::vector<std::pair<std::string, KvValueRef>> entries) {
    KvArrayRef array = nullptr;
    EXPECT_TRUE(KvArrayCreateMutable(array));
    for (auto &[key, value] : entries) {
        KvAutoString text(MakeString(key));
        KvAutoName name;
        EXPECT_TRUE(KvNameCreate(text, name.OutRef()));
        EXPECT_TRUE(KvArrayStoreValue(array, false, name, value));
        // The array holds its own reference after the store, so the one handed in is dropped here
        // and callers can write nested values inline.
        KvValueRelease(value);
    }
    return array;
}

// Retained because the tables release each input, and the reference from KvNAME is not theirs to
// give up.
KvValueRef Name(const char *text) {
    return KvValueRetain(KvNAME(text));
}

// Runs tables of script values through the context's conversion to a module type. It owns a
// context with default settings, which a case may change between two runs, and the record and
// optional types that have to be built before use. The functions in a row build its type and input
// only when that row's turn comes.
class ScriptValueConversion : public ::testing::Test {
protected:
    void SetUp() override {
        KvExecutionContextInit(m_context, nullptr, nullptr, nullptr);
        // The record cases rely on exactly these two fields: "name" holding a string and "age"
        // holding a number.
        KvRecordTypeInfoField fields[2] = {{KvNAME("name"), kKvStringTypeInfo}, {KvNAME("age"), kKvNumberTypeInfo}};
        ASSERT_TRUE(KvRecordTypeInfoCreate(fields, 2, m_person.OutRef()));
        ASSERT_TRUE(KvOptionalTypeInfoCreate(kKvNumberTypeInfo, m_optionalNumber.OutRef()));
        ASSERT_TRUE(KvOptionalTypeInfoCreate(kKvBooleanTypeInfo, m_optionalBoolean.OutRef()));
    }

    // One conversion to try. The description is compared only for rows that fit, so the others
    // leave it empty.
    struct Case {
        const char *what;
        std::function<KvTypeInfoRef()> type;
        std::function<KvValueRef()> input; // adopted
        bool fits;
        const char *converted; // description when it fits
    };

    void Run(const std::vector<Case> &cases) {
        for (const Case &row : cases) {
            KvValueRef value = row.input();
            // Starts as the opposite of what is expected, so a conversion that forgets to set it
            // fails the check below.
            bool fits = !row.fits;
            // The return value and the fit are separate answers: a value that doesn't fit still
            // returns true, leaves no error pending and only sets fits to false. A value that fits
            // is replaced in place.
            EXPECT_TRUE(m_context.convertToTypeInfo(row.type(), value, fits)) << row.what;
            EXPECT_EQ(fits, row.fits) << row.what;
            if (fits && row.fits)
                EXPECT_EQ(Show(value), row.converted) << row.what;
            EXPECT_FALSE(KvErrorIsPending()) << row.what;
            // Whether converted or left as it was, the variable holds one reference at this point.
            KvValueRelease(value);
        }
    }

    KvExecutionContext m_context{};
    KvAutoTypeInfo m_person, m_optionalNumber, m_optionalBoolean;
};

// Only names change. The last row puts a name two arrays deep, so the conversion has to go down
// through each level and not just the outermost elements.
TEST_F(ScriptValueConversion, AnyTurnsNamesIntoStringsInsideArrays) {
    auto any = [] { return kKvAnyTypeInfo; };
    Run({
        {"a name", any, [] { return Name("word"); }, true, "\"word\""},
        {"a number is kept", any, [] { return Number(2); }, true, "2"},
        {"names inside arrays", any, [] { return Array({{"k", Array({{"inner", Name("deep")}})}}); }, true,
         "{k: {inner: \"deep\"}}"},
    });
}

// Just "true" and "false" count as text for a boolean, in any case and also as names. Empty text
// fits only the optional type, where it becomes null.
TEST_F(ScriptValueConversion, Booleans) {
    auto boolean = [] { return kKvBooleanTypeInfo; };
    auto optional = [this] { return m_optionalBoolean.Get(); };
    Run({
        {"a boolean", boolean, [] { return KvValueRetain(kKvTrue); }, true, "true"},
        {"TRUE in capitals", boolean, [] { return MakeString("TRUE"); }, true, "true"},
        {"false", boolean, [] { return Name("False"); }, true, "false"},
        {"yes", boolean, [] { return MakeString("yes"); }, false, ""},
        {"empty", boolean, [] { return MakeString(""); }, false, ""},
        {"empty, optional", optional, [] { return MakeString(""); }, true, "null"},
        {"a list has no string form", boolean, [] { return KvValueRetain(kKvEmptyProperList); }, false, ""},
    });
}

// Text may have spaces around the number, and data is read as text, so the byte of "7" gives 7.
// Empty text is no number, but the optional type turns it into null.
TEST_F(ScriptValueConversion, NumbersByTheOctalSetting) {
    auto number = [] { return kKvNumberTypeInfo; };
    auto optional = [this] { return m_optionalNumber.Get(); };
    Run({
        {"a number", number, [] { return Number(1.5); }, true, "1.5"},
        {"text", number, [] { return MakeString(" 12 "); }, true, "12"},
        {"010 without octals", number, [] { return MakeString("010"); }, true, "10"},
        {"unreadable text", number, [] { return MakeString("two"); }, false, ""},
        {"empty", number, [] { return MakeString(""); }, false, ""},
        {"empty, optional", optional, [] { return MakeString(""); }, true, "null"},
        {"data", number, [] { return Data("7"); }, true, "7"},
    });
    // Set after the first table, since the rows there expect "010" to be decimal 10. With the flag
    // the same text is read in base eight and gives 8.
    m_context.flags |= kKvContextFlagConvertOctals;
    Run({{"010 with octals", number, [] { return MakeString("010"); }, true, "8"}});
}

// Arrays and null turn into empty text, while a proper list has no string form and doesn't fit.
// The data row turns the single byte 8e into the two UTF-8 bytes c3 a9, so data is read in the
// native encoding and not as UTF-8.
TEST_F(ScriptValueConversion, StringsByTheNumberFormat) {
    auto string = [] { return kKvStringTypeInfo; };
    Run({
        {"a name", string, [] { return Name("word"); }, true, "\"word\""},
        {"data as native text", string, [] { return Data("caf\x8e"); }, true, "\"caf\xc3\xa9\""},
        {"a boolean", string, [] { return KvValueRetain(kKvFalse); }, true, "\"false\""},
        {"an integer", string, [] { return Number(42); }, true, "\"42\""},
        {"a real, default format", string, [] { return Number(1.0 / 3); }, true, "\"0.333333\""},
        {"an array", string, [] { return Array({{"1", MakeString("x")}}); }, true, "\"\""},
        {"null", string, [] { return KvValueRetain(kKvNull); }, true, "\"\""},
        {"a list", string, [] { return KvValueRetain(kKvEmptyProperList); }, false, ""},
    });
    // These settings change the text of a real number: 1/3 gave "0.333333" with the defaults above
    // and gives "0.33" with two places.
    m_context.numberFormatWidth = 1;
    m_context.numberFormatTrailing = 2;
    m_context.numberFormatForce = 2;
    Run({{"a real, two places", string, [] { return Number(1.0 / 3); }, true, "\"0.33\""}});
}

// An array fits a list only if its keys are exactly 1 to N. Stored as 3, 1, 2 it still comes out
// in key order, keys 1 and 3 leave a gap at 2 and don't fit, and no keys at all give the empty
// list. Text given for an array becomes an empty array and is not refused.
TEST_F(ScriptValueConversion, DataArraysAndLists) {
    auto data = [] { return kKvDataTypeInfo; };
    auto array = [] { return kKvArrayTypeInfo; };
    auto list = [] { return kKvProperListTypeInfo; };
    Run({
        {"text to data", data, [] { return MakeString("ab"); }, true, "<data: 61 62>"},
        {"data is kept", data, [] { return Data("z"); }, true, "<data: 7a>"},
        {"text to an array", array, [] { return MakeString("text"); }, true, "{}"},
        {"an array's names", array, [] { return Array({{"a", Name("n")}}); }, true, "{a: \"n\"}"},
        {"a list to an array", array, [] { return KvValueRetain(kKvEmptyProperList); }, false, ""},
        {"keys 1 to 3", list,
         [] { return Array({{"3", Name("c")}, {"1", MakeString("a")}, {"2", MakeString("b")}}); }, true,
         "[\"a\", \"b\", \"c\"]"},
        {"keys 1 and 3", list, [] { return Array({{"1", MakeString("a")}, {"3", MakeString("c")}}); }, false, ""},
        {"the empty array", list, [] { return KvValueRetain(kKvEmptyArray); }, true, "[]"},
        {"a list is kept", list, [] { return KvValueRetain(kKvEmptyProperList); }, true, "[]"},
    });
}

// The array must have the record's fields and no others, matched without case. Each value is then
// converted to its field's type, so "41" becomes 41, while "old" is no number and makes the whole
// record not fit.
TEST_F(ScriptValueConversion, RecordsFieldByField) {
    auto person = [this] { return m_person.Get(); };
    Run({
        {"all fields, caseless", person, [] { return Array({{"NAME", Name("Ann")}, {"age", MakeString("41")}}); },
         true, "<record: name = \"Ann\", age = 41>"},
        {"a field missing", person, [] { return Array({{"name", MakeString("Ann")}}); }, false, ""},
        {"a field too many", person,
         [] { return Array({{"name", MakeString("Ann")}, {"age", Number(1)}, {"x", Number(2)}}); }, false, ""},
        {"a field that does not fit", person,
         [] { return Array({{"name", MakeString("Ann")}, {"age", MakeString("old")}}); }, false, ""},
    });
}

// A foreign type takes a script value only if it has a conversion for it: the boolean type does
// and the pointer type doesn't. The description shows just the kind of value, not the boolean
// stored inside.
TEST_F(ScriptValueConversion, ForeignTypesThroughTheirBridge) {
    auto flag = [] { return kKvBoolTypeInfo; };
    auto pointer = [] { return kKvPointerTypeInfo; };
    Run({
        {"text through the boolean bridge", flag, [] { return MakeString("true"); }, true, "<foreign>"},
        {"no bridge", pointer, [] { return MakeString("1"); }, false, ""},
    });
    // A type the conversion has no rule for is a plain misfit too, with no error raised.
    auto other = [] { return kKvSetTypeInfo; };
    Run({{"a type no row takes", other, [] { return MakeString("1"); }, false, ""}});
}

TEST_F(ScriptValueConversion, ModuleValuesToScriptValues) {
    // One value on its way back to the script. A null description means that the conversion must
    // fail with an error, unlike the fits flag of the other direction.
    struct Row {
        const char *what;
        std::function<KvValueRef()> input;
        const char *converted; // null: unrepresentable
    };
    const std::vector<Row> rows = {
        {"a name is kept", [] { return Name("n"); }, "#n"},
        {"a list becomes an array keyed 1 to N",
         [] {
             KvValueRef elements[2] = {MakeString("a"), Number(2)};
             KvProperListRef list = nullptr;
             EXPECT_TRUE(KvProperListCreate(elements, 2, list));
             // The list holds its own references, so those made for the elements are given up
             // here.
             KvValueRelease(elements[0]);
             KvValueRelease(elements[1]);
             return static_cast<KvValueRef>(list);
         },
         "{1: \"a\", 2: 2}"},
        {"a record becomes an array by field",
         [this] {
             // Values are given in the order of the type's fields, name and then age; the
             // description lists age first because array keys are shown sorted.
             KvValueRef values[2] = {MakeString("Ann"), Number(41)};
             KvRecordRef record = nullptr;
             EXPECT_TRUE(KvRecordCreate(m_person, values, 2, record));
             KvValueRelease(values[0]);
             KvValueRelease(values[1]);
             return static_cast<KvValueRef>(record);
         },
         "{age: 41, name: \"Ann\"}"},
        {"a foreign value that imports",
         [] {
             bool value = true;
             KvForeignValueRef foreign = nullptr;
             EXPECT_TRUE(KvForeignValueCreate(kKvBoolTypeInfo, &value, foreign));
             return static_cast<KvValueRef>(foreign);
         },
         "true"},
        {"a foreign value that cannot",
         [] {
             // The stored pointer is null, but it is the type that decides: a pointer has no
             // script form.
             void *value = nullptr;
             KvForeignValueRef foreign = nullptr;
             EXPECT_TRUE(KvForeignValueCreate(kKvPointerTypeInfo, &value, foreign));
             return static_cast<KvValueRef>(foreign);
         },
         nullptr},
        {"an array holding a list",
         [] { return Array({{"k", KvValueRetain(kKvEmptyProperList)}}); }, "{k: {}}"},
        {"a typeinfo", [] { return KvValueRetain(kKvNumberTypeInfo); }, nullptr},
        {"an array holding a set",
         [] {
             // The set sits one level down, so this row shows that a single element without a
             // script form makes the whole array fail.
             KvSetRef set = nullptr;
             EXPECT_TRUE(KvSetCreateWithIndices(nullptr, 0, set));
             return Array({{"k", set}});
         },
         nullptr},
    };
    for (const Row &row : rows) {
        KvValueRef value = row.input();
        bool converted = KvExtensionConvertToScriptType(m_context, value);
        EXPECT_EQ(converted, row.converted != nullptr) << row.what;
        if (converted) {
            EXPECT_EQ(Show(value), row.converted) << row.what;
        } else {
            // A failure raises an error here. Catching it also clears it, so the next row starts
            // with none pending.
            CaughtError error = CatchError();
            EXPECT_EQ(error.message, "unrepresentable value") << row.what;
        }
        // Needed after a failure as well, since the variable then still holds a reference.
        KvValueRelease(value);
    }
}

// The same misfit that a table reports through its flag becomes a raised error in this wrapper.
TEST_F(ScriptValueConversion, FromScriptTypeRaisesCannotConvert) {
    KvValueRef value = MakeString("yes");
    EXPECT_FALSE(KvExtensionConvertFromScriptType(m_context, kKvBooleanTypeInfo, value));
    EXPECT_EQ(CatchError().message, "cannot convert value");
    // The failed conversion left the string with the caller, so it is released before the variable
    // is used again.
    KvValueRelease(value);
    value = MakeString("TRUE");
    EXPECT_TRUE(KvExtensionConvertFromScriptType(m_context, kKvBooleanTypeInfo, value));
    // A reference comparison, which works because true is one shared value.
    EXPECT_EQ(value, kKvTrue);
    KvValueRelease(value);
}

} // namespace
