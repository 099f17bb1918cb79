// encrypt and decrypt, with a named cipher or with RSA.
#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/security_exec.h"
#include "engine/script/statements/container_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"

namespace {

// Two unrelated sets of values: a keyword table number for lookupKeyword, and the key kinds stored
// in rsaKeyKind.
enum : uint32_t {
    kTableCipher = 5,
    kRsaPublic = 0,
    kRsaPrivate = 2,
};

enum : uint16_t {
    kParseErrorUsing = 460,
    kParseErrorWith = 461,
    kParseErrorBitWord = 462,
    kParseErrorSource = 463,
    kParseErrorCipher = 464,
    kParseErrorSecret = 465,
    kParseErrorSalt = 466,
    kParseErrorIv = 467,
    kParseErrorBits = 468,
    kParseErrorWord = 469,
};

enum : uint16_t {
    kExecErrorOperand = 368,
    kExecErrorSource = 471,
};

constexpr uint32_t kLargestKeyBits = 65535;

// Returns 0, the failure value of parse, so callers can record the error and leave in one
// statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// For operands that "and" or "at" may follow; the operand has to end before that word, because the
// callers test for it themselves.
bool ParseFactor(KvScriptLexer &lexer, KvExpressionNode *&r_node) {
    return lexer.parseExpression(true, true, r_node) == 1;
}

} // namespace

// A parse fills either the cipher fields or the RSA fields besides source, so the deletes rely on
// the other set being null.
KvEncryptStatement::~KvEncryptStatement() {
    delete cipher;
    delete source;
    delete secretValue;
    delete bits;
    delete salt;
    delete iv;
    delete rsaKey;
    delete rsaPassphrase;
}

// Both statements share this grammar; parse does not touch isDecrypt, which only exec reads. "rsa"
// has to be tried before the cipher expression, which would otherwise be given that word.
uint32_t KvEncryptStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (lexer.parseExpression(false, true, source) != 1)
        return FailAt(lexer, kParseErrorSource);
    if (!KvSkipPlainWord(lexer, "using"))
        return FailAt(lexer, kParseErrorUsing);
    if (KvSkipPlainWord(lexer, "rsa")) {
        isRsa = true;
        return parseRsa(lexer);
    }
    if (lexer.parseExpression(false, true, cipher) != 1)
        return FailAt(lexer, kParseErrorCipher);
    return parseCipher(lexer);
}

// Reads: with public|private key K [and passphrase P]. Without "and" the parse ends well and exec
// supplies the default passphrase; once "and" is read, the passphrase is required.
uint32_t KvEncryptStatement::parseRsa(KvScriptLexer &lexer) {
    if (!KvSkipPlainWord(lexer, "with"))
        return FailAt(lexer, kParseErrorWith);
    if (KvSkipPlainWord(lexer, "public"))
        rsaKeyKind = kRsaPublic;
    else if (KvSkipPlainWord(lexer, "private"))
        rsaKeyKind = kRsaPrivate;
    else
        return FailAt(lexer, kParseErrorWord);
    if (!KvSkipPlainWord(lexer, "key"))
        return FailAt(lexer, kParseErrorWord);
    if (!ParseFactor(lexer, rsaKey))
        return FailAt(lexer, kParseErrorSecret);
    if (!KvSkipPlainWord(lexer, "and"))
        return 1;
    if (!KvSkipPlainWord(lexer, "passphrase"))
        return FailAt(lexer, kParseErrorWord);
    return ParseFactor(lexer, rsaPassphrase) ? 1 : FailAt(lexer, kParseErrorSecret);
}

// Reads: with [password|key] S, then any number of "and salt X" or "and iv Y" in either order,
// then an optional "at N" and its unit word.
uint32_t KvEncryptStatement::parseCipher(KvScriptLexer &lexer) {
    if (!KvSkipPlainWord(lexer, "with"))
        return FailAt(lexer, kParseErrorWith);
    // Only "key" changes isPassword. The word "password" may be left out: with or without it the
    // field keeps its initial value.
    if (KvSkipPlainWord(lexer, "key"))
        isPassword = false;
    else
        KvSkipPlainWord(lexer, "password");
    if (!ParseFactor(lexer, secretValue))
        return FailAt(lexer, kParseErrorSecret);
    while (KvSkipPlainWord(lexer, "and")) {
        if (KvSkipPlainWord(lexer, "salt")) {
            // Salt is refused after "key" because the key calls in exec have no salt argument; an
            // iv is accepted in both forms.
            if (!isPassword)
                return FailAt(lexer, kParseErrorWord);
            if (!ParseFactor(lexer, salt))
                return FailAt(lexer, kParseErrorSalt);
        } else if (KvSkipPlainWord(lexer, "iv")) {
            if (!ParseFactor(lexer, iv))
                return FailAt(lexer, kParseErrorIv);
        } else {
            return FailAt(lexer, kParseErrorWord);
        }
    }
    if (!KvSkipPlainWord(lexer, "at"))
        return 1;
    if (!ParseFactor(lexer, bits))
        return FailAt(lexer, kParseErrorBits);
    uint32_t type;
    const KvKeywordRow *row = nullptr;
    // The word after the number must be unquoted and found in the cipher keyword table. Only its
    // presence counts; the row is not used afterwards.
    if (lexer.nextToken(type) != kKvLexerToken || lexer.isQuotedLiteral() ||
        lexer.lookupKeyword(kTableCipher, row) != kKvLexerToken)
        return FailAt(lexer, kParseErrorBitWord);
    return 1;
}

// The result is cleared first, so an early return cannot leave the result of an earlier statement
// in place. Operands are evaluated in a fixed order with source last, and the first failure skips
// the operation.
void KvEncryptStatement::exec(KvExecutionContext &context) {
    context.clearResult();
    if (isRsa) {
        KvAutoString key, passphrase, data;
        if (!context.evaluateNodeAsString(rsaKey, kExecErrorOperand, key.OutRef()) ||
            !context.evaluateOptionalNodeAsString(rsaPassphrase, kKvEmptyString, kExecErrorOperand,
                                                  passphrase.OutRef()) ||
            !context.evaluateNodeAsString(source, kExecErrorOperand, data.OutRef()))
            return;
        // Set after the operands are evaluated, so the context holds this statement's position
        // when the operation runs.
        context.line = line;
        context.column = column;
        bool isPublic = rsaKeyKind != kRsaPrivate;
        if (isDecrypt)
            KvSecurityExecRsaDecrypt(context, data, isPublic, key, passphrase);
        else
            KvSecurityExecRsaEncrypt(context, data, isPublic, key, passphrase);
        return;
    }
    KvAutoName cipherName;
    KvAutoString secret, saltText, ivText, data;
    uint32_t keyBits = 0;
    // Without "at", bits is null and keyBits becomes 0.
    if (!context.evaluateNodeAsName(cipher, kExecErrorOperand, cipherName.OutRef()) ||
        !context.evaluateNodeAsString(secretValue, kExecErrorOperand, secret.OutRef()) ||
        !context.evaluateOptionalNodeAsUnsigned(bits, 0, kExecErrorOperand, keyBits))
        return;
    if (keyBits > kLargestKeyBits)
        return;
    // Unlike the RSA passphrase, a missing salt or iv is given no default string here.
    if (!context.evaluateOptionalNodeAsNullableString(salt, kExecErrorOperand, saltText.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(iv, kExecErrorOperand, ivText.OutRef()) ||
        !context.evaluateNodeAsString(source, kExecErrorSource, data.OutRef()))
        return;
    context.line = line;
    context.column = column;
    KvStringRef name = KvNameGetString(cipherName);
    // The password test picks the argument list, with or without salt, and isDecrypt picks the
    // direction.
    if (isPassword && isDecrypt)
        KvSecurityExecDecryptWithPassword(context, data, name, secret, saltText, ivText, keyBits);
    else if (isPassword)
        KvSecurityExecEncryptWithPassword(context, data, name, secret, saltText, ivText, keyBits);
    else if (isDecrypt)
        KvSecurityExecDecryptWithKey(context, data, name, secret, ivText, keyBits);
    else
        KvSecurityExecEncryptWithKey(context, data, name, secret, ivText, keyBits);
}
