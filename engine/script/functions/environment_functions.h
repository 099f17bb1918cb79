// Built-in functions that evaluate script text (value), list array and
// clipboard keys, read the command line and the script lists, list files
// and folders, read and write resources and the registry, talk to the media
// control interface, and resolve host names and proxies.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"

// Only a pointer to this class is held below, so the declaration is enough.
class KvChunk;

// Function codes of the family.
enum : uint32_t {
    // KvEnvironmentFunctionCreate() has a case for each of these codes. A code added here without
    // a case there creates no node.
    kKvFunctionCodeBackScripts = 11,
    kKvFunctionCodeCommandArguments = 40,
    kKvFunctionCodeCommandName = 42,
    kKvFunctionCodeCopyResource = 48,
    kKvFunctionCodeDeleteResource = 53,
    kKvFunctionCodeFolders = 54,
    kKvFunctionCodeFiles = 70,
    kKvFunctionCodeFrontScripts = 84,
    kKvFunctionCodeGetResource = 86,
    kKvFunctionCodeGetResources = 87,
    kKvFunctionCodeHostNameToAddress = 97,
    kKvFunctionCodeKeys = 103,
    kKvFunctionCodeMciSendString = 122,
    kKvFunctionCodeQueryRegistry = 174,
    kKvFunctionCodeSetRegistry = 202,
    kKvFunctionCodeSetResource = 203,
    kKvFunctionCodeValue = 252,
    kKvFunctionCodeHttpProxyForUrl = 262,
};

// Parse errors.
enum : uint16_t {
    kKvParseErrorHttpProxyArguments = 9,
    kKvParseErrorCommandArguments = 122,
    kKvParseErrorKeysOf = 123,
    // The measureText node reports the same two numbers, 124 and 125, for a missing opening or
    // closing parenthesis.
    kKvParseErrorValueOpen = 124,
    kKvParseErrorValueClose = 125,
    kKvParseErrorHostNameArguments = 183,
    kKvParseErrorKeysOperand = 209,
    kKvParseErrorMciArguments = 240,
    kKvParseErrorQueryRegistryArguments = 303,
    kKvParseErrorResourceArguments = 350,
    kKvParseErrorSetRegistryArguments = 376,
    kKvParseErrorValueText = 440,
    kKvParseErrorValueObject = 441,
    kKvParseErrorFilesArguments = 575,
    kKvParseErrorFoldersArguments = 576,
};

// Execution errors.
enum : uint16_t {
    kKvExecErrorHostName = 250,
    kKvExecErrorMciCommand = 307,
    kKvExecErrorHostNameCallback = 367,
    kKvExecErrorQueryRegistryKey = 468,
    kKvExecErrorResourceArgument = 509,
    kKvExecErrorSetRegistryArgument = 537,
    kKvExecErrorValueText = 617,
    kKvExecErrorValueObject = 619,
    kKvExecErrorRegistryTypeContainer = 677,
    kKvExecErrorCommandArgumentIndex = 862,
    kKvExecErrorFilesFolder = 892,
    kKvExecErrorFoldersFolder = 893,
    kKvExecErrorFilesKind = 905,
    kKvExecErrorFoldersKind = 906,
};

// Evaluates text as script, optionally in the context of an object, as its two operand pointers
// suggest in the node's public fields.
class KvValueFunction : public KvExpressionNode {
public:
    // The fields have no initializers in the class, so the constructor has to set them before the
    // parser or the destructor reads them.
    KvValueFunction();
    ~KvValueFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    KvExpressionNode *text;
    // A raw pointer like the text above it, so copying the node would leave two nodes with the
    // same operands.
    KvChunk *object;
};

// Clipboard and drag-data words of keys().
enum : uint32_t {
    kKvKeysOfArray = 0,
    kKvKeysOfDragData = 1,
    kKvKeysOfClipboardData = 2,
    kKvKeysOfRawClipboardData = 3,
    kKvKeysOfRawDragData = 4,
    kKvKeysOfFullClipboardData = 5,
    kKvKeysOfFullDragData = 6,
};

class KvKeysFunction : public KvExpressionNode {
public:
    KvKeysFunction();
    ~KvKeysFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    // Has no initializer here either; the constructor must give it a value, since a node can be
    // destroyed without a successful parse.
    KvExpressionNode *source;
    uint32_t which;
};

// cmdargs, cmdname, frontscripts and backscripts.
class KvEngineListFunction : public KvExpressionNode {
public:
    // Receives the function code from the factory, the only thing that distinguishes the four
    // functions sharing this class. It is explicit so that a plain number does not turn into a
    // node by itself.
    explicit KvEngineListFunction(uint32_t code);
    ~KvEngineListFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    uint32_t code;
    // Separate from the code, which is fixed at construction, while an operand can only come from
    // parsing.
    KvExpressionNode *index;
};

// files and folders.
class KvFilesFunction : public KvExpressionNode {
public:
    // The factory passes true for files and false for folders, and parsing and evaluation have
    // just this flag to go by when they choose between the error codes of the two.
    explicit KvFilesFunction(bool files);
    ~KvFilesFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    KvExpressionNode *folder;
    KvExpressionNode *kind;
    uint8_t wantFiles;
};

// The resource, registry, media-control and network functions: arguments
// evaluated as strings, then one operation.
class KvServiceFunction : public KvExpressionNode {
public:
    // Ten function codes lead to this constructor, so the stored code has to stay unchanged for
    // the life of the node.
    explicit KvServiceFunction(uint32_t code);
    ~KvServiceFunction() override;
    uint32_t parse(KvScriptLexer &lexer) override;
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;

    uint32_t code;
    // The array is part of the node and has a fixed size, so count must never go above
    // kKvMaximumArgumentCount.
    KvExpressionNode *arguments[kKvMaximumArgumentCount];
    uint32_t count;

private:
    // The output is a bare pointer that carries no length, so the caller must provide enough room
    // for the strings.
    bool evaluateStrings(KvExecutionContext &context, uint16_t error, uint32_t first, KvStringRef *r_strings);
    void evalResource(KvExecutionContext &context, KvTaggedValue &r_value);
    void evalQueryRegistry(KvExecutionContext &context, KvTaggedValue &r_value);
    void evalSetRegistry(KvExecutionContext &context, KvTaggedValue &r_value);
};
