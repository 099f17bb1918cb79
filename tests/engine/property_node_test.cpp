// The property node: the shapes its parse gives the words after "the" (or
// a property word alone), its parse errors, and evaluation and assignment of
// engine-wide and object properties.
#include "engine/objects/model/property_node.h"

#include <string>

#include "engine/objects/model/function_forms.h"
#include "engine/objects/model/object_properties.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/lexer.h"
#include "tests/support/expression_test_support.h"

namespace {

using expression_test::MakeText;

// What a parse made of the words: "code C[ fn F][ plural P][ of][ key][ var][
// effective]", "no reading" (failed without an error) or "error N" with the
// node's own code (listed after those of the words it parsed).
struct Shape {
    const char *words;
    bool theSeen;
    const char *shape;
};

class PropertyNodeTest : public expression_test::ExpressionTest {
protected:
    static std::string LastCode() {
        KvAutoString text;
        g_parseErrors->copyText(text.OutRef());
        std::string all = expression_test::Ascii(text);
        size_t start = all.rfind('\n', all.size() > 1 ? all.size() - 2 : 0);
        std::string line = start == std::string::npos ? all : all.substr(start + 1);
        return line.substr(0, line.find(','));
    }

    std::string shapeOf(const char *words, bool theSeen) {
        g_parseErrors->clear();
        KvAutoString source(MakeText(words));
        KvScriptLexer lexer(context, source);
        KvProperty node;
        if (node.parse(lexer, theSeen) != 1)
            return g_parseErrors->isEmpty() ? "no reading" : "error " + LastCode();
        std::string shape = "code " + std::to_string(node.propertyCode);
        if (node.functionCode != 0)
            shape += " fn " + std::to_string(node.functionCode);
        if (node.pluralType != 0)
            shape += " plural " + std::to_string(node.pluralType);
        if (node.target != nullptr)
            shape += " of";
        if (node.key != nullptr)
            shape += " key";
        if (node.variable != nullptr)
            shape += " var";
        if (node.effective)
            shape += " effective";
        return shape;
    }
};

TEST_F(PropertyNodeTest, ParseShapes) {
    const Shape shapes[] = {
        // Engine-wide properties, and those that become object properties
        // when "of" follows.
        {"itemdelimiter", true, "code 13"},
        {"textfont", true, "code 298"},
        {"textfont of button 1", true, "code 298 of"},
        {"effective textfont of button 1", true, "code 298 of effective"},
        {"textstyle", true, "code 661"},
        {"textstyle into x", true, "error 290"},
        {"linesize div 2", true, "error 290"},
        {"tool()", true, "code 147"},
        {"tool(", true, "error 125"},
        {"clipboarddata[\"text\"]", true, "code 123 key"},
        {"clipboarddata[\"text\"", true, "error 443"},
        {"home folder", true, "code 629"},
        {"home", true, "error 146"},
        {"home page", true, "error 145"},
        // A property word with neither "the" nor "of" is a variable.
        {"textfont", false, "code 298 var"},
        // Names and ids with their modifiers, and the owner forms.
        {"name of button 1", true, "code 217 of"},
        {"short name of button 1", true, "code 218 of"},
        {"abbrev id of button 1", true, "code 223 of"},
        {"long id of button 1", true, "code 224 of"},
        {"long owner of button 1", true, "code 360 of"},
        {"short textfont of button 1", true, "error 292"},
        {"short frobnitz", true, "error 145"},
        {"short", true, "error 146"},
        {"short length", true, "error 144"},
        {"name of", true, "error 294"},
        // The modified function forms.
        {"long date", true, "code 3 fn 50"},
        {"long internet date", true, "code 4 fn 50"},
        {"internet time", true, "error 122"},
        {"short system time", true, "code 2001 fn 238"},
        {"english date", true, "code 1006 fn 50"},
        {"system date", true, "code 2007 fn 50"},
        {"working screenrects", true, "code 1003 fn 187"},
        {"long screenrect", true, "error 122"},
        // The number of elements.
        {"number of cards", true, "code 226 plural 46 of"},
        {"number of marked cards of stack \"x\"", true, "code 226 plural 47 of"},
        {"number of card buttons", true, "code 226 plural 50 of"},
        {"number of card 3", true, "code 226 of"},
        {"number of lines", true, "error 293"},
        {"number of lines x", true, "error 298"},
        {"number of lines of \"a\"", true, "code 226 plural 61 of"},
        // Custom properties.
        {"uColour of button 1", true, "code 361 of"},
        {"uColour[\"dark\"] of button 1", true, "code 361 of key"},
        {"uColour of button 1", false, "no reading"},
        {"uColour", true, "no reading"},
        {"uColour[\"dark\" of button 1", true, "error 291"},
        // Words that are no property.
        {"", true, "error 295"},
        {"length", true, "error 296"},
    };
    for (const Shape &shape : shapes)
        EXPECT_EQ(shapeOf(shape.words, shape.theSeen), shape.shape) << shape.words;
}

TEST_F(PropertyNodeTest, AVariableHoldingAPropertyNameIsReadAtRunTime) {
    Global("tProp");
    EXPECT_EQ(shapeOf("tProp of button 1", true), "code 362 of var");
}

} // namespace

namespace {

struct FormCall {
    uint32_t functionCode;
    uint32_t modifierCode;
    bool effective;
};
FormCall g_lastFormCall;

void RecordFormCall(KvExecutionContext &, uint32_t functionCode, uint32_t modifierCode, bool effective,
                    KvTaggedValue &r_value) {
    g_lastFormCall = {functionCode, modifierCode, effective};
    KvTaggedValueRelease(r_value);
    KvTaggedValueSetFromValueRef(r_value, KvValueRetain(kKvTrue));
}

TEST_F(PropertyNodeTest, FunctionFormsReachTheirLibrary) {
    // Without a screen of its own the headless device has no area.
    EXPECT_EQ(Evaluate("the working screenrect"), "0,0,0,0");
    g_propertyFunctionFormEval = RecordFormCall;
    const struct {
        const char *text;
        uint32_t functionCode;
        uint32_t modifierCode;
    } forms[] = {
        {"the long date", 50, 3},          {"the long internet date", 50, 4}, {"the short system time", 238, 2001},
        {"the english date", 50, 1006},   {"the working screenrects", 187, 1003},
        {"the working screenrect", 187, 1008}, {"the long files", 70, 3},   {"the abbrev monthnames", 131, 2},
    };
    for (const auto &form : forms) {
        g_lastFormCall = {};
        EXPECT_EQ(Evaluate(form.text), "true") << form.text;
        EXPECT_EQ(g_lastFormCall.functionCode, form.functionCode) << form.text;
        EXPECT_EQ(g_lastFormCall.modifierCode, form.modifierCode) << form.text;
    }
    g_propertyFunctionFormEval = KvFunctionFormDispatch;
}

TEST_F(PropertyNodeTest, EngineWidePropertiesGoToTheGlobalTable) {
    EXPECT_EQ(Evaluate("the itemdelimiter"), ",");
    EXPECT_EQ(Evaluate("the itemdel & the itemdelimiter"), ",,");
    // Any word after "textstyle" makes it an object property.
    EXPECT_EQ(Evaluate("the textstyle into"), "parse error 297");
}

} // namespace
