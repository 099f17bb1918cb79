// Script variables (handler locals and parameters, script locals, globals and
// "$" environment globals) and assignment targets: a variable plus a path of
// array keys. Every write ends with the change notification (environment,
// message box, debugger watches).
#pragma once

#include <cstdint>

#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvVariableReferenceNode;

// The debugger's count of watches (debugger_state.h): every write tests it,
// so it is declared as what it is, a symbol of this program, which the
// compiler then reads with one load (see loop_pass.h).
extern uint32_t g_watchCount __attribute__((visibility("hidden")));

// A path of array keys (borrowed names).
struct KvNameSpan {
    const KvNameRef *keys;
    uint32_t count;
};

class KvScriptVariable {
public:
    KvScriptVariable();
    ~KvScriptVariable();
    KvScriptVariable(const KvScriptVariable &) = delete;
    KvScriptVariable &operator=(const KvScriptVariable &) = delete;

    // Releases the value and the name.
    void dispose();

    // Borrowed. A variable in the unquoted-literal state gives its name; a
    // scalar is first boxed in place.
    KvValueRef getValueRef();
    // New references.
    bool copyValue(KvValueRef &r_value);
    bool evalCopy(KvExecutionContext &context, KvValueRef &r_value);
    bool copyTaggedValue(KvTaggedValue &r_value);
    // The element at the path of an array value, else empty; the whole value
    // for an empty path. A new reference.
    bool fetchOnPath(KvExecutionContext &context, KvNameSpan path, KvValueRef &r_value);

    bool isUndefined() const { return value.kind == kKvTaggedValueKindNone; }
    bool isEmpty();
    bool isArray() const;
    bool holdsOwnName() const { return m_holdsOwnName; }

    // Writes; each copies the value it is given. A write made in a context
    // (a handler's) is offered to the debugger's watches.
    bool setValue(KvValueRef newValue, KvExecutionContext *context = nullptr);
    // As setValue for the string or number a tagged value holds, taking over
    // its reference and leaving it empty (kept by the caller when false).
    bool takeValue(KvTaggedValue &x_value, KvExecutionContext *context);
    bool storeOnPath(KvNameSpan path, bool caseless, KvValueRef newValue, KvExecutionContext *context = nullptr);
    // Mode 0 into, 1 after, 2 before.
    bool store(KvExecutionContext &context, KvValueRef newValue, KvNameSpan path, uint32_t mode);
    bool setTaggedValue(KvExecutionContext &context, const KvTaggedValue &newValue, KvNameSpan path,
                        uint32_t mode);
    // setTaggedValue into the element under the one key of that native text
    // and hash (KvArrayHashKeyChars), whose name is made only if the array
    // cannot keep the key as text.
    bool setTaggedValueAtKey(KvExecutionContext &context, const KvTaggedValue &newValue, const KvNativeChar *key,
                             uint32_t count, uint32_t hash);
    // Code units (or bytes when data is involved) of the text at the place.
    bool replaceRange(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range, KvNameSpan path);
    bool deleteRange(KvExecutionContext &context, KvIndexRange range, KvNameSpan path);
    // An empty path undefines the variable (and unsets its environment
    // variable); a path removes the element.
    bool remove(KvExecutionContext &context, KvNameSpan path);
    void clear();
    // Inline: the loop counter and arithmetic put into a variable store here
    // on every pass.
    void setReal(double number, KvExecutionContext *context = nullptr) {
        KvTaggedValueRelease(value);
        value.slot.doubleValue = number;
        value.kind = kKvTaggedValueKindDouble;
        m_holdsOwnName = false;
        changed(context);
    }
    // A handler's parameter: as setValue, but a real number is held as a
    // real, as arithmetic leaves one, so reading it back boxes nothing.
    bool setParameterValue(KvValueRef newValue);
    // A handler local starting again at its declared value, which is
    // immutable (a literal): held as it is, no change notification (a local
    // is never the environment, the message box or watched yet).
    void resetLocal(KvValueRef initialValue);
    bool setNativeChars(const KvNativeChar *chars, uint32_t count);
    // Takes the buffer, also on failure.
    bool setNativeBuffer(KvNativeChar *buffer, uint32_t count);

    // Enters the unquoted-literal state: the value is the variable's name.
    void makeUnquotedLiteral();
    // Leaves it: a value equal to the name is dropped.
    void endLiteralState();

    // A reference node for a global (owned by the caller).
    KvVariableReferenceNode *newReference();

    KvNameRef name;
    KvTaggedValue value;
    KvScriptVariable *next;
    bool isMessageBox;
    bool isEnvironment;
    bool isGlobal;

private:
    // Makes the value a mutable array (any other value first becomes empty).
    bool makeMutableArray(KvArrayRef &r_array);
    bool extend(KvExecutionContext &context, KvValueRef newValue, KvNameSpan path, uint32_t mode);
    bool replaceAt(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range, KvNameSpan path);
    void changed(KvExecutionContext *context) {
        // Most writes concern none of the three: the test stays in each writer.
        if (isEnvironment || isMessageBox || (g_watchCount != 0 && context != nullptr))
            tellChange(context);
    }
    // The environment, the message box and the watches, out of line.
    [[gnu::noinline]] void tellChange(KvExecutionContext *context);
    // Holds a value the caller made for it (its one reference), then tells.
    bool adopt(KvValueRef copy, KvExecutionContext *context);

    bool m_holdsOwnName;
};

KvScriptVariable *KvScriptVariableCreate(void);
// Takes a new reference to the name.
KvScriptVariable *KvScriptVariableCreateWithName(KvNameRef name);
void KvScriptVariableDelete(KvScriptVariable *variable);

// The engine's global variables, newest first.
extern KvScriptVariable *g_globalVariables;
// The message-box variable ("msg"), made on first use.
KvScriptVariable *KvScriptVariableGetMessageBox(void);
// Called with the new text of the message box; none set means nothing shows.
extern void (*g_messageBoxChanged)(KvValueRef value);

KvScriptVariable *KvScriptVariableFindGlobal(KvNameRef name);
KvScriptVariable *KvScriptVariableFindGlobalByCString(const char *name);
// Made when missing; a "$" name takes the process environment's value.
KvScriptVariable *KvScriptVariableFindOrCreateGlobal(KvNameRef name);
// Deletes every global and the message box (engine shut-down).
void KvScriptVariablesFinalize(void);

// An assignment target: a variable and a key path (six keys inline).
struct KvVariableTarget {
    KvVariableTarget();
    ~KvVariableTarget();
    KvVariableTarget(const KvVariableTarget &) = delete;
    KvVariableTarget &operator=(const KvVariableTarget &) = delete;

    // Takes a new reference to the key.
    bool appendKey(KvNameRef key);
    // Copies the other's variable and keys.
    bool copyFrom(const KvVariableTarget &other);
    KvNameSpan getKeyPath() const;
    // Drops the keys and the variable.
    void release();

    bool copyValue(KvExecutionContext &context, KvValueRef &r_value);
    bool fetchTaggedValue(KvExecutionContext &context, KvTaggedValue &r_value);
    // Borrowed; caseless keys.
    KvValueRef peekValue();
    bool store(KvExecutionContext &context, KvValueRef newValue, uint32_t mode);
    bool storeTaggedValue(KvExecutionContext &context, const KvTaggedValue &newValue, uint32_t mode);
    // Ends the unquoted-literal state first.
    bool setValue(KvExecutionContext &context, KvValueRef newValue);
    bool setReal(KvExecutionContext &context, double number);
    bool setEmpty(KvExecutionContext &context);
    bool remove(KvExecutionContext &context);
    bool replaceRange(KvExecutionContext &context, KvValueRef newValue, KvIndexRange range);
    bool deleteRange(KvExecutionContext &context, KvIndexRange range);

    uint32_t keyCount;
    KvNameRef inlineKeys[6];
    KvNameRef *heapKeys;
    uint32_t heapCapacity;
    KvScriptVariable *variable;
};
