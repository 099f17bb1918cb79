/* A new-interface external: handlers working on engine variables. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/services/externals/external_abi.h"

/* Lets scripts try out the engine's function table: variables, evaluation, context queries,
   threads, objects and waits. KvExternalInitialize stores the table in s_engine, and handlers can
   reach the engine only after that. A typical handler reads its arguments, makes the calls under
   test and writes their codes as text with put_text, so that a script can compare them. Text
   fetched as a C string is freed here, and variables and objects that were obtained are released.
   Callbacks from threads leave their traces in a log guarded by a lock. */
static const KvPluginInterface *s_engine;
/* Never reset here, so newStats also reveals a second call of an entry point while the library
   stays loaded. */
static int s_describes, s_initialisations, s_finalisations;

enum { kUtf8CString = 8, kInteger = 2 };

/* The engine takes the address of the pointer, not the pointer itself. Its 0 for success is turned
   into 1, so a handler can return this result directly. */
static int put_text(KvPluginVariableRef variable, const char *text) {
    return s_engine->variablePut(variable, kUtf8CString, &text) == 0;
}

/* The argument's text, freed by the caller. */
static char *text_of(KvPluginVariableRef variable) {
    /* Stays NULL if the engine refuses, and most callers then show "?" in its place. */
    char *text = NULL;
    if (s_engine->variableGet(variable, kUtf8CString, &text) != 0)
        return NULL;
    return text;
}

/* Joins the arguments with "|", so "a" and "b" give "a|b", and an argument that can't be read as
   text shows as "?". It serves as both a function and a command. */
static int echo(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    char joined[1024] = "";
    for (unsigned int i = 0; i < count; i++) {
        char *text = text_of(arguments[i]);
        if (i > 0)
            strcat(joined, "|");
        strncat(joined, text != NULL ? text : "?", 200);
        free(text);
    }
    return put_text(result, joined);
}

/* Writes to both arguments: the first may be a container, the second not. */
static int set_both(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)result;
    if (count < 2)
        return 0;
    /* The second write is tried only after the first succeeded, and the handler fails if either is
       refused. */
    return put_text(arguments[0], "changed") && put_text(arguments[1], "changed too");
}

static int fail(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    /* Written before the failing return, so that the failure has a text to go with it. */
    put_text(result, "new failure");
    return 0;
}

/* Succeeds without touching the result, for a command that has nothing to say. */
static int quiet(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count, (void)result;
    return 1;
}

/* Get as the type of argument 1 with the options' upper bits of argument 3;
   answers "code" or "code value". */
static int convert(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 2)
        return 0;
    int type = 0, high = 0;
    s_engine->variableGet(arguments[0], kInteger, &type);
    if (count > 2)
        s_engine->variableGet(arguments[2], kInteger, &high);
    /* The type sits in the low bits and the extra options in the top byte: type 2 with 1 as the
       third argument gives 0x01000002. Without a third argument the top byte is 0. */
    uint32_t options = (uint32_t)type | ((uint32_t)high << 24);
    char text[512];
    union {
        uint8_t flag;
        int32_t integer;
        uint32_t cardinal;
        double real;
        const char *cstring;
        KvPluginString string;
    } value;
    /* Cleared so that a member read below can't show leftovers from the stack. */
    memset(&value, 0, sizeof value);
    /* After a failure the code is shown alone, since there is no value to read. After a success
       the type picks the union member to print, and types without a branch of their own show just
       "0". */
    uint32_t code = s_engine->variableGet(arguments[1], options, &value);
    if (code != 0)
        snprintf(text, sizeof text, "%u", code);
    else if (type == 1)
        snprintf(text, sizeof text, "0 %s", value.flag ? "yes" : "no");
    else if (type == 2)
        snprintf(text, sizeof text, "0 %d", value.integer);
    else if (type == 3)
        snprintf(text, sizeof text, "0 %u", value.cardinal);
    else if (type == 4)
        snprintf(text, sizeof text, "0 %.17g", value.real);
    else if (type == 5 || type == 7)
        snprintf(text, sizeof text, "0 %u bytes", value.string.length);
    else if (type == 6 || type == 8)
        snprintf(text, sizeof text, "0 %s", value.cstring);
    else
        snprintf(text, sizeof text, "0");
    /* Types 7 to 10 hand over memory that this side must free, as a string structure for 7 and 9
       and as a plain pointer for 8 and 10. Results of types 5 and 6 are only read and not freed. */
    if (code == 0 && (type == 7 || type == 8 || type == 9 || type == 10))
        free(type == 8 || type == 10 ? (void *)value.cstring : (void *)value.string.buffer);
    return put_text(result, text);
}

/* Appends the second argument, as the type of the first, to a new variable
   holding the third. */
static int append(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 3)
        return 0;
    int type = 0;
    s_engine->variableGet(arguments[0], kInteger, &type);
    KvPluginVariableRef made = NULL;
    s_engine->variableNew(&made);
    /* Option 0 passes a variable and not a C value, which is why the address of the reference is
       given. */
    s_engine->variablePut(made, 0, &arguments[2]);
    union {
        int32_t integer;
        double real;
        const char *cstring;
    } value;
    /* Fetched with the low byte alone, so that any upper option bits take effect in the append
       below and not here. */
    s_engine->variableGet(arguments[1], (uint32_t)type & 0xFF, &value);
    uint32_t code = s_engine->variableAppend(made, (uint32_t)type, &value);
    /* Only the C string was allocated by the fetch, and it has to last until the append is done. */
    if ((type & 0xFF) == kUtf8CString)
        free((void *)value.cstring);
    char *text = text_of(made);
    char answer[300];
    snprintf(answer, sizeof answer, "%u %s", code, text != NULL ? text : "?");
    free(text);
    s_engine->variableRelease(made);
    return put_text(result, answer);
}

static int inspect(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 1)
        return 0;
    char text[64] = "";
    /* Asks all eight queries and lists the answers in order. A failed query shows 100 plus its
       code, so code 3 reads 103 and isn't taken for an answer. */
    for (uint32_t query = 1; query <= 8; query++) {
        uint32_t answer = 0;
        uint32_t code = s_engine->variableInspect(arguments[0], query, &answer);
        char part[16];
        snprintf(part, sizeof part, "%s%u", query > 1 ? " " : "", code != 0 ? 100 + code : answer);
        strcat(text, part);
    }
    return put_text(result, text);
}

static int evaluate(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 1)
        return 0;
    char *text = text_of(arguments[0]);
    KvPluginVariableRef value = NULL;
    s_engine->variableNew(&value);
    /* Filled in beforehand, so a script can tell an evaluation that left the variable alone from
       one that wrote to it. */
    put_text(value, "untouched");
    uint32_t code = s_engine->evaluate(text, 0, 0, 0, value);
    free(text);
    char *answer = text_of(value);
    char line[300];
    snprintf(line, sizeof line, "%u %s", code, answer);
    free(answer);
    s_engine->variableRelease(value);
    return put_text(result, line);
}

static int execute(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 1)
        return 0;
    char *text = text_of(arguments[0]);
    uint32_t code = s_engine->execute(text, 0, 0, 0);
    /* The script text is needed until the engine has finished running it. */
    free(text);
    char line[16];
    snprintf(line, sizeof line, "%u", code);
    return put_text(result, line);
}

/* Writes "it" of the calling handler, then reports query 3 twice. */
static int set_it(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    KvPluginVariableRef it = NULL, first = NULL, second = NULL;
    s_engine->queryContext(4, 0, &it);
    if (it == NULL || count < 1)
        return put_text(result, "no it");
    /* Writes the argument's value through the reference the context gave, which changes the
       caller's own variable. */
    s_engine->variablePut(it, 0, &arguments[0]);
    s_engine->queryContext(3, 0, &first);
    s_engine->queryContext(3, 0, &second);
    /* Two NULL references would also be equal, so the second test keeps a failed query from
       passing as the same result. */
    return put_text(result, first == second && first != NULL ? "same result" : "different results");
}

/* --- running on the engine thread ------------------------------------------ */

static char s_log[512];
/* The plug-in's threads and the callbacks they request all write to s_log, and newThreadLog reads
   it, so each access takes this lock. */
static pthread_mutex_t s_log_lock = PTHREAD_MUTEX_INITIALIZER;

static void note(const char *text) {
    pthread_mutex_lock(&s_log_lock);
    /* The 2 leaves room for a comma and the terminator. A text that doesn't fit is dropped whole,
       so the log never holds half an entry. */
    if (strlen(s_log) + strlen(text) + 2 < sizeof s_log) {
        if (s_log[0] != '\0')
            strcat(s_log, ",");
        strcat(s_log, text);
    }
    pthread_mutex_unlock(&s_log_lock);
}

/* The context is a string literal in each use, so it stays valid however late the callback runs,
   even after the asking thread has ended. */
static void ran(void *context) {
    note((const char *)context);
}

/* Heard at shut-down at the latest: written straight to standard output. */
static void ran_or_cancelled(void *context, int cancelled) {
    printf("%s %s\n", (const char *)context, cancelled ? "cancelled" : "ran");
    /* Pushed out at once, so the line isn't held in a buffer while the process shuts down. */
    fflush(stdout);
}

static void *thread_waiting(void *unused) {
    (void)unused;
    /* The callback notes its own text and this thread notes the code it got, so the log shows both
       that it ran and what the caller was told. */
    uint32_t code = s_engine->runOnEngineThread((void *)ran, "waited", 4);
    char text[32];
    snprintf(text, sizeof text, "waiting answered %u", code);
    note(text);
    return NULL;
}

static void *thread_queueing(void *unused) {
    (void)unused;
    /* Differs from the waiting thread by the lowest option bit only, 5 instead of 4. */
    uint32_t code = s_engine->runOnEngineThread((void *)ran, "queued", 5);
    char text[32];
    snprintf(text, sizeof text, "queueing answered %u", code);
    note(text);
    return NULL;
}

static int start_threads(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count, (void)result;
    pthread_t waiting, queueing;
    pthread_create(&waiting, NULL, thread_waiting, NULL);
    /* Nobody joins these threads. The handler returns at once, which leaves the engine free to run
       what they ask for. */
    pthread_detach(waiting);
    pthread_create(&queueing, NULL, thread_queueing, NULL);
    pthread_detach(queueing);
    return 1;
}

static int direct_runs(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    /* Three requests made from inside a handler, with options 16, 17 and 0; their codes are
       answered in that order. */
    char text[64];
    uint32_t direct = s_engine->runOnEngineThread((void *)ran, "direct", 16);
    uint32_t mixed = s_engine->runOnEngineThread((void *)ran, "mixed", 17);
    uint32_t safe_wait = s_engine->runOnEngineThread((void *)ran, "safe wait", 0);
    snprintf(text, sizeof text, "%u %u %u", direct, mixed, safe_wait);
    return put_text(result, text);
}

/* Queued for a safe point just before the script quits. */
static int park(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count, (void)result;
    /* The callback reports through standard output and not the log, because no script may be left
       to read the log by then. */
    return s_engine->runOnEngineThread((void *)ran_or_cancelled, "parked", 1 | 2) == 0;
}

static int thread_log(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    /* Copying and clearing happen under one lock, so a note from a thread lands either in this
       answer or in the next one, never in both. The lock is given back before the engine is
       called. */
    pthread_mutex_lock(&s_log_lock);
    char copy[sizeof s_log];
    strcpy(copy, s_log);
    s_log[0] = '\0';
    pthread_mutex_unlock(&s_log_lock);
    return put_text(result, copy);
}

/* Sends argument 1 with argument 2 to the default stack: "answer status exists". */
static int send_to_stack(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 2)
        return 0;
    KvPluginObjectRef stack = NULL;
    uint32_t found = s_engine->queryContext(12, 0, &stack);
    if (found != 0)
        return put_text(result, "no default stack");
    char *message = text_of(arguments[0]);
    /* Not a status from the engine: seeing 99 in the answer means that the send left the status
       unwritten. */
    uint32_t status = 99;
    uint32_t answer = s_engine->objectSend(stack, 0, message, &arguments[1], 1, &status);
    free(message);
    uint8_t exists = 0;
    /* Asked after the send, because the message may have deleted the stack. The reference is
       released either way. */
    s_engine->objectExists(stack, &exists);
    s_engine->objectRelease(stack);
    char text[48];
    snprintf(text, sizeof text, "%u %u %u", answer, status, exists);
    /* An exit to top stops the caller's script too: the plug-in tells. */
    if (status == 4) {
        printf("sent with an exit to top: %s\n", text);
        fflush(stdout);
    }
    return put_text(result, text);
}

/* The calling handler's item delimiter as text and its line delimiter's code. */
static int delimiters(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    /* The two delimiters come through different calls: the item delimiter as allocated text to be
       freed, the line delimiter as a single character code. */
    char *item = NULL;
    uint8_t line = 0;
    uint32_t item_code = s_engine->queryContext(8, kUtf8CString, &item);
    uint32_t line_code = s_engine->queryContextChar(9, &line);
    char text[64];
    snprintf(text, sizeof text, "%u item %s, %u line %u", item_code, item != NULL ? item : "?", line_code, line);
    free(item);
    return put_text(result, text);
}

/* --- objects by chunk text -------------------------------------------------- */

/* Resolves argument 1; "code" and, when found, the object's name. */
static int resolve(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    /* Without an argument the chunk is NULL and still goes to the engine, whose code is then the
       answer. */
    char *chunk = count > 0 ? text_of(arguments[0]) : NULL;
    KvPluginObjectRef object = NULL;
    uint32_t code = s_engine->objectResolve(chunk, &object);
    free(chunk);
    char text[160];
    snprintf(text, sizeof text, "%u", code);
    /* Only a successful resolve yields an object, so reading its name and releasing it stay inside
       this branch. */
    if (code == 0) {
        KvPluginVariableRef name = NULL;
        s_engine->variableNew(&name);
        s_engine->objectGetProperty(object, 0, "name", NULL, name);
        char *value = text_of(name);
        snprintf(text, sizeof text, "%u %s", code, value != NULL ? value : "?");
        free(value);
        s_engine->variableRelease(name);
        s_engine->objectRelease(object);
    }
    return put_text(result, text);
}

/* Argument 1 a chunk, 2 a property name, 3 a key or empty, 4 (when given)
   a value to set first; answers "set-code get-code value". */
static int property(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 3)
        return 0;
    char *chunk = text_of(arguments[0]), *name = text_of(arguments[1]), *key = text_of(arguments[2]);
    /* An empty third argument means no key at all. The pointer shares the memory of key, so key is
       freed only after the last use. */
    const char *keyed = key != NULL && key[0] != '\0' ? key : NULL;
    KvPluginObjectRef object = NULL;
    s_engine->objectResolve(chunk, &object);
    /* Setting comes before getting, so the value shown includes the change. 99 stands for no set
       being asked for. */
    uint32_t set = count > 3 ? s_engine->objectSetProperty(object, 0, name, keyed, arguments[3]) : 99;
    KvPluginVariableRef value = NULL;
    s_engine->variableNew(&value);
    uint32_t got = s_engine->objectGetProperty(object, 0, name, keyed, value);
    char *shown = text_of(value);
    char text[256];
    snprintf(text, sizeof text, "%u %u %s", set, got, shown != NULL ? shown : "?");
    free(shown);
    s_engine->variableRelease(value);
    /* An unresolved chunk leaves the object NULL; the calls above still run and show their codes,
       but there is nothing to release. */
    if (object != NULL)
        s_engine->objectRelease(object);
    free(chunk), free(name), free(key);
    return put_text(result, text);
}

/* Redraws argument 1 with options argument 2 and the rectangle after. */
static int redraw(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    if (count < 2)
        return 0;
    char *chunk = text_of(arguments[0]);
    int options = 0, rect[4] = {0, 0, 0, 0};
    s_engine->variableGet(arguments[1], kInteger, &options);
    /* Rectangle numbers start at the third argument, and those not given stay 0: with four
       arguments only rect[0] and rect[1] are filled. */
    for (unsigned int i = 0; i < 4 && i + 2 < count; i++)
        s_engine->variableGet(arguments[i + 2], kInteger, &rect[i]);
    KvPluginObjectRef object = NULL;
    s_engine->objectResolve(chunk, &object);
    free(chunk);
    char text[16];
    snprintf(text, sizeof text, "%u", s_engine->objectRedraw(object, (uint32_t)options, rect));
    if (object != NULL)
        s_engine->objectRelease(object);
    return put_text(result, text);
}

/* The interface query with argument 1: "code scale". */
static int query_interface(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    int query = 0;
    if (count > 0)
        s_engine->variableGet(arguments[0], kInteger, &query);
    /* Preset so that a query which writes no scale shows -1. */
    double scale = -1;
    uint32_t code = s_engine->queryInterface((uint32_t)query, &scale);
    char text[64];
    snprintf(text, sizeof text, "%u %g", code, scale);
    return put_text(result, text);
}

/* A wait that dispatches events: what is pending runs during it. */
static int wait_once(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    char text[32];
    snprintf(text, sizeof text, "%u", s_engine->wait(0, 1));
    return put_text(result, text);
}

static int stats(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    char text[96];
    snprintf(text, sizeof text, "described %d initialised %d finalised %d", s_describes, s_initialisations,
             s_finalisations);
    return put_text(result, text);
}

/* Ties the names that scripts use to the functions above, each as a function or a command. The end
   entry marks where the table stops and has to stay last. */
static const KvDescribedEntry s_handlers[] = {
    {kKvDescribedFunction, "newEcho", echo},
    {kKvDescribedCommand, "newEchoCommand", echo},
    {kKvDescribedCommand, "newSetBoth", set_both},
    {kKvDescribedFunction, "newFail", fail},
    {kKvDescribedCommand, "newQuiet", quiet},
    {kKvDescribedFunction, "newConvert", convert},
    {kKvDescribedFunction, "newAppend", append},
    {kKvDescribedFunction, "newInspect", inspect},
    {kKvDescribedFunction, "newEvaluate", evaluate},
    {kKvDescribedFunction, "newExecute", execute},
    {kKvDescribedCommand, "newSetIt", set_it},
    {kKvDescribedCommand, "newStartThreads", start_threads},
    {kKvDescribedFunction, "newDirectRuns", direct_runs},
    {kKvDescribedFunction, "newThreadLog", thread_log},
    {kKvDescribedCommand, "newPark", park},
    {kKvDescribedFunction, "newStats", stats},
    {kKvDescribedFunction, "newSend", send_to_stack},
    {kKvDescribedFunction, "newDelimiters", delimiters},
    {kKvDescribedFunction, "newResolve", resolve},
    {kKvDescribedFunction, "newProperty", property},
    {kKvDescribedFunction, "newRedraw", redraw},
    {kKvDescribedFunction, "newQueryInterface", query_interface},
    {kKvDescribedFunction, "newWait", wait_once},
    {kKvDescribedEnd, NULL, NULL},
};

static const KvDescribedDescriptor s_descriptor = {0, "newplug", s_handlers};

const KvDescribedDescriptor *KvExternalDescribe(void) {
    /* Counted separately from initialising, so a script can see whether the plug-in was described
       more often than it was started. */
    s_describes++;
    return &s_descriptor;
}

int KvExternalInitialize(const KvPluginInterface *table) {
    s_engine = table;
    s_initialisations++;
    /* Accepts version 7 of the interface and no other. The table is stored and the call counted
       even when the answer is a refusal. */
    return table->version == 7;
}

void KvExternalFinalize(void) {
    s_finalisations++;
}
