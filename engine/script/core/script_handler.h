// One handler of a script: its header (kind, name, parameters), its
// declarations and its statement list; parsed from the lexer and run in an
// execution context, one activation per call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;
class KvParsedScript;
class KvScriptLexer;
class KvScriptVariable;
class KvStatementNode;
class KvVariableReferenceNode;
struct KvMessageParameter;
struct KvVariableTarget;
enum KvEngineStatus : uint32_t;

// Handler kinds; 0 and 7 only name kinds in notifications.
enum KvHandlerKind : uint32_t {
    kKvHandlerKindUndefined = 0,
    kKvHandlerKindMessage = 1,
    kKvHandlerKindFunction = 2,
    kKvHandlerKindGetProp = 3,
    kKvHandlerKindSetProp = 4,
    kKvHandlerKindBefore = 5,
    kKvHandlerKindAfter = 6,
    kKvHandlerKindPrivate = 7,
};
constexpr uint32_t kKvHandlerKindCount = 6;

// The most arguments a call passes as reals alone (KvScriptHandler::runReals).
constexpr uint32_t kKvRealArgumentLimit = 6;

// "undefined", "message", "function", "getprop", "setprop", "before",
// "after", "private".
const char *KvHandlerKindGetName(uint32_t kind);

class KvScriptHandler {
public:
    KvScriptHandler(uint32_t kind, bool isPrivate);
    ~KvScriptHandler();
    KvScriptHandler(const KvScriptHandler &) = delete;
    KvScriptHandler &operator=(const KvScriptHandler &) = delete;

    // The handler keyword already read: 1 parsed, 0 failed (listed).
    uint32_t parse(KvScriptLexer &lexer, bool isPropertyHandler);
    // Binds the parameters, runs the statements, maps the final status.
    KvEngineStatus run(KvExecutionContext &context, KvMessageParameter *parameters);
    // The same, inline (script_handler_run.h), for the handler-call paths.
    KvEngineStatus runInline(KvExecutionContext &context, KvMessageParameter *parameters);
    // The same for a call whose arguments are all reals (none left out,
    // none by reference): bound straight into a kept frame's variables.
    KvEngineStatus runReals(KvExecutionContext &context, const double *reals, uint32_t count);

    // The current token is a parameter name; a leading "@" marks it by
    // reference. A name declared twice is error 493.
    bool declareParameter(KvScriptLexer &lexer);
    // Appends to the body (the parser and those that build handlers).
    void appendStatement(KvStatementNode *statement);
    // Handler constants (names owned, values retained).
    bool addConstant(KvNameRef name, KvValueRef value);
    // The constant's value, borrowed; false when not declared here.
    bool findConstantValue(KvNameRef name, KvValueRef &r_value) const;
    // A literal node of the handler's constant, else of the script's; a new
    // node owned by the caller; false when neither declares the name.
    bool findConstant(KvNameRef name, KvExpressionNode *&r_node) const;
    bool addLocal(KvNameRef name, KvValueRef initialValue);

    // Locals, then parameters, then the handler's globals; a "$" name is the
    // environment global; else the script's lookup. A new node owned by the
    // caller; false when the name is unknown.
    bool findVariable(KvNameRef name, KvVariableReferenceNode *&r_node);
    // Declares a local (null initial: the name as an unquoted literal); while
    // running it also exists in the current activation at once.
    bool newLocal(KvNameRef name, KvValueRef initialValue, KvVariableReferenceNode *&r_node);
    // The global of the name, found or made, unless already declared here.
    bool declareGlobal(KvNameRef name);
    // The node that stands for "it": a local, or the parameter named "it".
    // Whoever takes it may change the local.
    KvVariableReferenceNode *getItReference() {
        m_localsReached = true;
        return m_itReference;
    }

    // The running activation: actual parameter count; 0 names the handler,
    // beyond the parameters is empty (borrowed values).
    uint32_t getParamCount() const {
        return m_activationDepth > 0 ? m_frames[m_activationDepth - 1].actualParameterCount : 0;
    }
    KvValueRef getParameter(uint32_t index) const;
    // The running activation's local value at a position, borrowed.
    KvValueRef getLocal(uint32_t index) const;
    // The running activation's variables (null outside an activation).
    // Inline: every variable access of a running handler comes here.
    KvScriptVariable *getLocalVariable(uint32_t index) const {
        return index < m_activation.localVariableCount ? m_activation.localVariables[index] : nullptr;
    }
    // Each hand-out of a parameter's target or variable is counted: its
    // taker may store anything in it (reading it may box its number).
    KvVariableTarget *getParameterTarget(uint32_t index) const {
        m_parameterHandOuts += 1;
        return index < m_activation.parameterTargetCount ? m_activation.parameterTargets[index] : nullptr;
    }
    // The whole variable a parameter stands for; null for one bound to an
    // element (or none).
    KvScriptVariable *getParameterVariable(uint32_t index) const {
        m_parameterHandOuts += 1;
        return index < m_activation.parameterTargetCount ? m_activation.parameterVariables[index] : nullptr;
    }
    // Where the running activation's parameter variables are: every
    // activation, and the idle handler, has a place for each declared
    // parameter, so a parameter's node reads its place unchecked. For
    // reading the tagged value as it is and storing reals only: anything
    // else takes the variable from getParameterVariable.
    KvScriptVariable *const *const *getParameterPlaces() const { return &m_activation.parameterVariables; }

    // Parameter and local names joined by commas, one line each.
    bool listVariables(KvStringRef &r_list) const;
    // One line each: parameters, locals, the script's locals and, when asked,
    // the handler's globals followed by the script's globals not named yet.
    bool listVariables(bool includeGlobals, KvStringRef &r_list) const;
    // The names as proper lists of names.
    bool copyParameterNames(KvProperListRef &r_names) const;
    bool copyLocalNames(KvProperListRef &r_names) const;
    bool copyGlobalNames(KvProperListRef &r_names) const;
    bool copyConstantNames(KvProperListRef &r_names) const;

    uint32_t getKind() const { return m_kind; }
    bool isPrivate() const { return m_isPrivate; }
    bool isPropertyHandler() const { return m_isPropertyHandler; }
    bool hasKeyParameter() const { return m_hasKeyParameter; }
    KvNameRef getName() const { return m_name; }
    uint16_t getFirstLine() const { return m_firstLine; }
    uint16_t getLastLine() const { return m_lastLine; }
    uint32_t getParameterCount() const { return m_parameterCount; }
    uint32_t getLocalCount() const { return m_localCount; }
    uint32_t getGlobalCount() const { return m_globalCount; }
    KvScriptVariable *getGlobal(uint32_t index) const { return m_globals[index]; }
    KvNameRef getParameterName(uint32_t index) const { return m_parameters[index].name; }
    bool isParameterByReference(uint32_t index) const { return m_parameters[index].byReference; }
    KvStatementNode *getStatements() const { return m_statements; }
    KvParsedScript *getScript() const { return m_script; }
    bool isRunning() const { return m_activationDepth > 0; }
    uint16_t getActivationDepth() const { return m_activationDepth; }

private:
    struct Parameter {
        KvNameRef name;
        bool byReference;
    };
    struct Local {
        KvNameRef name;
        KvValueRef initialValue;
    };
    struct Constant {
        KvNameRef name;
        KvValueRef value;
    };
    // What one activation holds. A parameter target owns its variable
    // unless the parameter is taken by reference; no targets means the
    // activation is not made. Beside each target, the whole variable it
    // is, if it is one: what reads take. Its locals are those of the
    // handler's locals version it was made (or last grown) at.
    struct Activation {
        KvVariableTarget **parameterTargets;
        KvScriptVariable **parameterVariables;
        KvScriptVariable **localVariables;
        uint32_t parameterTargetCount;
        uint32_t localVariableCount;
        uint32_t actualParameterCount;
        uint32_t localsVersion;
        // A place was bound to something other than a real since the frame
        // last retired.
        bool placesMayHoldValues;
    };
    // What variable reads need of the running activation, copied from its
    // frame: a read takes one load fewer than through the frame.
    struct ActivationView {
        KvVariableTarget **parameterTargets;
        KvScriptVariable **parameterVariables;
        KvScriptVariable **localVariables;
        uint32_t parameterTargetCount;
        uint32_t localVariableCount;
    };

    bool parseName(KvScriptLexer &lexer);
    bool parseParameters(KvScriptLexer &lexer, bool isPropertyHandler);
    uint32_t parseBody(KvScriptLexer &lexer);
    bool hasParameterNamed(KvNameRef name) const;
    bool findParameter(KvNameRef name, uint32_t &r_index) const;
    bool findLocal(KvNameRef name, uint32_t &r_index) const;
    bool makeItReference();
    // The frame of the next activation, made or made ready again.
    bool activate(KvMessageParameter *parameters, Activation &x_frame);
    bool reuseFrame(KvMessageParameter *parameters, Activation &x_frame);
    bool activateReals(const double *reals, uint32_t count, Activation &x_frame);
    bool activateRealsAsParameters(const double *reals, uint32_t count, Activation &x_frame);
    // The run after and around binding, which activate does.
    template <typename Activate>
    [[gnu::always_inline]] KvEngineStatus runActivated(KvExecutionContext &context, Activate activate);
    bool bindPlace(uint32_t index, KvMessageParameter *parameter, Activation &x_frame) const;
    bool growFrames(uint32_t count);
    // After a deep recursion: the frames array back to the kept depth.
    void shrinkFrames();
    // Keeps an ended activation's variables (values dropped) for the next
    // call at its depth, or frees them; handOuts is the count of parameter
    // hand-outs as it started.
    void retire(Activation &x_frame, uint32_t depth, uint64_t handOuts);
    void retireChanged(Activation &x_frame, uint32_t depth);
    void retireReferenceParameters(Activation &x_frame) const;
    // Shows the frame's variables to the variable reads.
    void view(const Activation &frame) {
        m_activation = ActivationView{frame.parameterTargets, frame.parameterVariables, frame.localVariables,
                                      frame.parameterTargetCount, frame.localVariableCount};
    }
    // The same for an activation starting: the parameter hand-outs so far,
    // for its retire to tell whether any came while it ran.
    uint64_t viewStarting(const Activation &frame) {
        view(frame);
        return m_parameterHandOuts;
    }
    void viewIdle() { m_activation = ActivationView{nullptr, m_idleParameterVariables, nullptr, 0, 0}; }
    bool bindParameters(KvMessageParameter *parameters, Activation &r_activation);
    bool makeLocals(Activation &x_activation);
    bool makeLocalVariable(uint32_t index, KvScriptVariable *&r_variable) const;
    void removeLocalsFrom(uint32_t count);
    void changeLocalsVersion();
    void bindRealsInPlace(bool binds);
    static constexpr uint32_t kNoFrameVersion = UINT32_MAX;
    // By-reference parameters borrow the caller's variables.
    void freeActivation(Activation &x_activation) const;

    KvParsedScript *m_script;
    KvStatementNode *m_statements;
    KvStatementNode *m_lastStatement;
    uint32_t m_kind;
    bool m_isPrivate;
    bool m_isPropertyHandler;
    bool m_hasKeyParameter;
    // Some parameter is taken by reference (the rest bind by value alone).
    bool m_hasReferenceParameter;
    // Neither a property handler nor by reference: a call's reals go
    // straight into a kept frame's places.
    bool m_bindsRealsInPlace;
    // The locals version a kept frame has when the reals go into its
    // places: m_localsVersion, or a version no frame has.
    uint32_t m_realsFrameVersion;
    // The frames kept below this depth end with retire's quick look: none
    // when a parameter is by reference (its target is let go each time).
    uint32_t m_quickRetireDepth;
    KvNameRef m_name;
    uint16_t m_firstLine;
    uint16_t m_lastLine;
    Parameter *m_parameters;
    uint32_t m_parameterCount;
    Local *m_locals;
    uint32_t m_localCount;
    // Changes whenever a local is declared or removed: a kept frame whose
    // version differs is made again. Never 0 (a frame not made) nor
    // kNoFrameVersion.
    uint32_t m_localsVersion;
    // Set once a local is handed to a node or to "it"'s writers: until
    // then no activation's local can hold anything but its declared value.
    bool m_localsReached;
    // Parameter targets and variables handed out so far (never wraps).
    mutable uint64_t m_parameterHandOuts;
    Constant *m_constants;
    uint32_t m_constantCount;
    KvScriptVariable **m_globals;
    uint32_t m_globalCount;
    KvVariableReferenceNode *m_itReference;
    // The running activation's frame is the frame of the depth below
    // m_activationDepth; this is its view (when none runs, empty but for
    // the idle places).
    ActivationView m_activation;
    // A null for each declared parameter: the places while none runs.
    KvScriptVariable **m_idleParameterVariables;
    uint16_t m_activationDepth;
    // One frame per depth of recursion, kept with its variables after the
    // call ends so that the next call at that depth allocates nothing;
    // frames deeper than kKeptFrames are freed when their call ends.
    static constexpr uint32_t kKeptFrames = 64;
    Activation *m_frames;
    size_t m_frameCapacity;
};
