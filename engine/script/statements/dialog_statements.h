// answer and ask: the form from the dialog keyword word, the operands of that
// form, a title and the sheet presentation, handed to the dialog operations.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/script/core/syntax_nodes.h"

enum : uint32_t {
    kKvStatementCodeAnswer = 3,
    kKvStatementCodeAsk = 4,
};

// Dialog keyword codes the statements read by name.
enum : uint32_t {
    kKvDialogFormPlain = 0,
    kKvDialogFormClear = 1,
    kKvDialogFormColor = 2,
    kKvDialogFormEffect = 3,
    kKvDialogFormError = 4,
    kKvDialogFormFile = 5,
    kKvDialogFormFolder = 6,
    kKvDialogFormInformation = 7,
    kKvDialogFormPassword = 8,
    kKvDialogFormPrinter = 9,
    kKvDialogFormQuestion = 11,
    kKvDialogFormRecord = 12,
    kKvDialogFormWarning = 14,
    kKvDialogFormFiles = 16,
    kKvDialogFormPage = 19,
    kKvDialogFormPageSetup = 21,
};

class KvDialogStatement : public KvStatementNode {
public:
    ~KvDialogStatement() override;

    uint32_t form = kKvDialogFormPlain;
    KvExpressionNode *title = nullptr;
    bool asSheet = false;
    KvExpressionNode *prompt = nullptr;
    // Initial path, or the initial colour of answer color.
    KvExpressionNode *initial = nullptr;
    KvExpressionNode *filter = nullptr;
    // Buttons of answer, or file types.
    std::vector<KvExpressionNode *> items;

protected:
    bool parseTitleAndSheet(KvScriptLexer &lexer);
    // The file forms after the prompt; pathCode and typeCode are the
    // parse errors of the path and of the filter or types.
    bool parseFileOperands(KvScriptLexer &lexer, uint16_t pathCode, uint16_t typeCode);
    bool parseTypes(KvScriptLexer &lexer, uint16_t code);
    // The title, and an initial path made absolute when it holds "/".
    bool evaluateTitle(KvExecutionContext &context, KvStringRef &r_title);
    bool evaluatePath(KvExecutionContext &context, uint16_t code, KvStringRef &r_path);
    bool evaluateItems(KvExecutionContext &context, uint16_t code, std::vector<KvStringRef> &r_items);
};

class KvAnswerStatement : public KvDialogStatement {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

private:
    void execFile(KvExecutionContext &context, KvStringRef title);
};

class KvAskStatement : public KvDialogStatement {
public:
    uint32_t parse(KvScriptLexer &lexer) override;
    void exec(KvExecutionContext &context) override;

    // Bit 0: the default answer is a hint.
    uint8_t flags = 0;

private:
    bool parseQuestion(KvScriptLexer &lexer);
};
