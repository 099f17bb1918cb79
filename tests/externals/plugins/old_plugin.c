/* An old-interface external: C-string handlers calling back into the engine. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/services/externals/external_abi.h"

/* Both come from getXtable and are used by the later handlers, so getXtable has to run before any
   handler that calls the engine. The table is indexed by request code. */
static KvXtableCallback *s_engine;
static KvXtableFreeFunction s_engine_free;
/* What the engine did to this plugin, kept across calls and read back through the stats handler. */
static int s_binds, s_shutdowns, s_version, s_disk, s_network;

static char *copy(const char *text) {
    char *result = malloc(strlen(text) + 1);
    strcpy(result, text);
    return result;
}

/* Joins the arguments with "|" into one heap string the caller must free. The size starts at 1 for
   the terminator and adds one byte per argument for a separator: "a" and "bc" reserve 6 bytes and
   fill 5 with "a|bc" and its terminator. No arguments give an empty string, not null. */
static char *joined(char *arguments[], int count) {
    size_t size = 1;
    for (int i = 0; i < count; i++)
        size += strlen(arguments[i]) + 1;
    char *result = malloc(size);
    result[0] = '\0';
    for (int i = 0; i < count; i++) {
        if (i > 0)
            strcat(result, "|");
        strcat(result, arguments[i]);
    }
    return result;
}

/* Like the other handlers, it leaves its result on the heap; getXtable hands out free as the
   matching release, so a literal or a static buffer must not be returned here. */
static void echo(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    *r_result = joined(arguments, count);
}

/* The bytes of the first argument in hexadecimal: what encoding arrived. */
static void bytes(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* Read as unsigned, because a negative char would be widened and print as "ffffff80" instead
       of "80", overrunning the two digits reserved per byte. */
    const unsigned char *text = (const unsigned char *)(count > 0 ? arguments[0] : "");
    char *result = malloc(strlen((const char *)text) * 2 + 1);
    /* Each sprintf below writes its own terminator, so this one matters only when the text is
       empty. */
    result[0] = '\0';
    for (size_t i = 0; text[i] != '\0'; i++)
        sprintf(result + 2 * i, "%02x", text[i]);
    *r_result = result;
}

/* This and twin_utf8 are registered under the same name with different kind letters, so the text
   of the answer tells which of the two was called. */
static void twin_native(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    *r_result = copy("native twin");
}

static void twin_utf8(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* A scratch copy that is freed once formatted. The result needs 10 bytes for the "utf8 twin "
       prefix and 1 for the terminator beyond this text, which the 12 extra bytes cover. */
    char *text = joined(arguments, count);
    *r_result = malloc(strlen(text) + 12);
    sprintf(*r_result, "utf8 twin %s", text);
    free(text);
}

static void pair_command(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    *r_result = copy("pair command");
}

/* Fails with its first argument as the message, or with none. */
static void fail(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass;
    *r_result = count > 0 ? copy(arguments[0]) : NULL;
    *r_error = 1;
}

static void pass_on(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_error;
    *r_result = copy("passed on");
    *r_pass = 1;
}

/* A prefix then counted bytes, those beyond ASCII as \\xNN so that the
   encoding shows. */
static char *shown(const char *prefix, const char *bytes, int length) {
    /* The worst case is four characters for a byte, as 0x8e becomes "\x8e", so length times 4 plus
       the prefix and terminator is enough. */
    char *result = malloc(strlen(prefix) + (size_t)length * 4 + 1);
    /* sprintf returns the number of characters written, so end stays on the terminator and each
       append starts there. With length 0 the result is just the prefix. */
    char *end = result + sprintf(result, "%s", prefix);
    for (int i = 0; i < length; i++) {
        unsigned char c = (unsigned char)bytes[i];
        /* A zero byte is spelled as two characters, so it neither cuts the C string short nor goes
           unseen in the answer. */
        end += c >= 0x80 ? sprintf(end, "\\x%02x", c) : c == 0 ? sprintf(end, "\\0") : sprintf(end, "%c", c);
    }
    return result;
}

/* Calls the engine with request code arguments[0] and up to three texts;
   answers "retval:result". */
static void request(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* With no argument the code is -1, which the range check below turns away before the table is
       indexed. */
    int code = count > 0 ? atoi(arguments[0]) : -1;
    const void *a1 = count > 1 ? arguments[1] : NULL, *a2 = count > 2 ? arguments[2] : NULL;
    const void *a3 = count > 3 ? arguments[3] : NULL;
    /* Stays -1 when no call is made, so a code outside the table answers "-1:(null)". */
    int retval = -1;
    char *answer = code >= 0 && code < kKvXtableCallbackCount && s_engine[code] != NULL
                       ? s_engine[code](a1, a2, a3, &retval)
                       : NULL;
    char prefix[16];
    /* The answer is copied by shown before it is released below; the two steps can't be swapped. */
    snprintf(prefix, sizeof prefix, "%d:", retval);
    *r_result = shown(prefix, answer != NULL ? answer : "(null)", answer != NULL ? (int)strlen(answer) : 6);
    /* Codes 55 and 56 hand out temporary strings the engine frees. */
    if (answer != NULL && code != 55 && code != 56)
        s_engine_free(answer);
}

static int code_of(char *arguments[], int count) {
    return count > 0 ? atoi(arguments[0]) : -1;
}

/* For requests that answer through the structures a1 to a3 point at, so that only the return code
   is passed back. It is -1 when the code is out of range or its slot is null, and the structures
   are then left as the caller set them. */
static int call(int code, const void *a1, const void *a2, const void *a3) {
    int retval = -1;
    if (code >= 0 && code < kKvXtableCallbackCount && s_engine[code] != NULL)
        s_engine[code](a1, a2, a3, &retval);
    return retval;
}

/* Element requests 19, 43, 44: code, variable, key; "retval:length:text". */
static void element(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* Starts as null and -1 so that an unanswered request can be told from an empty value: a code
       out of range gives "-1:-1:", while an empty value gives length 0. */
    KvExternalString out = {NULL, -1};
    int retval = call(code_of(arguments, count), count > 1 ? arguments[1] : NULL, count > 2 ? arguments[2] : NULL,
                      &out);
    char prefix[32];
    /* The counted length goes along with the buffer, so zero bytes inside the value are shown
       rather than ending it. */
    snprintf(prefix, sizeof prefix, "%d:%d:", retval, out.length);
    *r_result = shown(prefix, out.buffer != NULL ? out.buffer : "", out.buffer != NULL ? out.length : 0);
}

/* Element stores 20, 45, 46: code, variable, key, value. */
static void store_element(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* A missing fourth argument stores an empty string, not a null buffer. */
    const char *value = count > 3 ? arguments[3] : "";
    KvExternalString in = {value, (int)strlen(value)};
    char text[16];
    snprintf(text, sizeof text, "%d", call(code_of(arguments, count), count > 1 ? arguments[1] : NULL,
                                           count > 2 ? arguments[2] : NULL, &in));
    *r_result = copy(text);
}

/* qsort passes pointers to the elements, which are themselves char pointers, hence the extra
   dereference. Whole "key=value" entries are compared, so "k1=..." sorts before "k=...", as "1" is
   less than "=". */
static int by_key(const void *a, const void *b) {
    return strcmp(*(char *const *)a, *(char *const *)b);
}

/* Array reads 21, 47, 48: code, variable, room (0 asks the size), and
   "keys" to pass no strings; "retval:count:key=value;..." by key. */
static void read_array(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    int room = count > 2 ? atoi(arguments[2]) : 0;
    int keys_only = count > 3 && strcmp(arguments[3], "keys") == 0;
    /* The count goes in as the room available and is read back afterwards as the number of
       elements. With room 0 both pointers are null and only the count is asked for; with "keys"
       just the strings pointer is null. calloc leaves unfilled keys null and unfilled lengths
       zero. */
    KvExternalArray table = {room, room > 0 && !keys_only ? calloc(room, sizeof(KvExternalString)) : NULL,
                             room > 0 ? calloc(room, sizeof(char *)) : NULL};
    KvExternalString *strings = table.strings;
    int retval = call(code_of(arguments, count), count > 1 ? arguments[1] : NULL, NULL, &table);
    /* At least one element is allocated, so a count of zero or less doesn't ask calloc for an
       empty or negative size. */
    char **entries = calloc(table.count > 0 ? table.count : 1, sizeof(char *));
    size_t size = 32;
    /* A size request comes back with a count but no keys array, so the key pointer is tested as
       well as the count. */
    for (int i = 0; table.keys != NULL && i < table.count; i++) {
        const char *key = table.keys[i] != NULL ? table.keys[i] : "(null)";
        int length = strings != NULL ? strings[i].length : 0;
        /* The 2 extra bytes are for "=" and the terminator. The value is copied by its length,
           since it is counted and need not end in a zero byte. */
        char *entry = malloc(strlen(key) + (size_t)length + 2);
        sprintf(entry, "%s=", key);
        if (strings != NULL)
            memcpy(entry + strlen(key) + 1, strings[i].buffer, (size_t)length);
        entry[strlen(key) + 1 + length] = '\0';
        entries[i] = entry;
        size += strlen(entry) + 1;
    }
    /* Sorted so that the answer doesn't depend on the engine's order. Without keys the entries are
       still null and can't be compared, so the sort is skipped. */
    if (table.keys != NULL && table.count > 0)
        qsort(entries, (size_t)table.count, sizeof(char *), by_key);
    char *joined_text = malloc(size);
    joined_text[0] = '\0';
    for (int i = 0; table.keys != NULL && i < table.count; i++) {
        if (i > 0)
            strcat(joined_text, ";");
        strcat(joined_text, entries[i]);
        free(entries[i]);
    }
    char prefix[32];
    snprintf(prefix, sizeof prefix, "%d:%d:", retval, table.count);
    *r_result = shown(prefix, joined_text, (int)strlen(joined_text));
    free(joined_text);
    free(entries);
    /* Releases the arrays allocated above, not the texts their elements point at. */
    free(table.keys);
    free(strings);
}

/* Array stores 22, 49, 50: code, variable, then key,value pairs, or with
   "nokeys" values alone (a null keys pointer). */
static void store_array(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* Pairs start at argument 2. With "nokeys" that place is taken by the word itself, so the
       values start at 3 and advance one at a time. */
    int keyed = !(count > 2 && strcmp(arguments[2], "nokeys") == 0);
    int first = keyed ? 2 : 3, step = keyed ? 2 : 1;
    /* The division drops a last key that has no value: seven arguments give (7 - 2) / 2 = 2 pairs. */
    int n = count > first ? (count - first) / step : 0;
    KvExternalArray table = {n, calloc(n > 0 ? n : 1, sizeof(KvExternalString)),
                             keyed ? calloc(n > 0 ? n : 1, sizeof(char *)) : NULL};
    for (int i = 0; i < n; i++) {
        const char *value = arguments[first + i * step + (keyed ? 1 : 0)];
        /* Buffers and keys point straight into the arguments, so after the call only the two
           arrays are freed. */
        table.strings[i].buffer = value;
        table.strings[i].length = (int)strlen(value);
        if (keyed)
            table.keys[i] = arguments[first + i * step];
    }
    char text[16];
    snprintf(text, sizeof text, "%d", call(code_of(arguments, count), count > 1 ? arguments[1] : NULL, NULL, &table));
    free(table.strings);
    free(table.keys);
    *r_result = copy(text);
}

/* Rectangle requests 26, 27: code, window id, x, y, width, height;
   "retval:x,y,width,height". */
static void rect(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* Passed to the engine as both input and output: coordinates not given go in as 0, and
       whatever the array holds after the call is printed. */
    int values[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4 && i + 2 < count; i++)
        values[i] = atoi(arguments[i + 2]);
    /* The id itself travels in the pointer argument, not the address of a variable holding it. */
    uintptr_t window = count > 1 ? (uintptr_t)strtoull(arguments[1], NULL, 10) : 0;
    int retval = call(code_of(arguments, count), (const void *)window, values, NULL);
    char text[80];
    snprintf(text, sizeof text, "%d:%d,%d,%d,%d", retval, values[0], values[1], values[2], values[3]);
    *r_result = copy(text);
}

/* Raised by count_idle between handler calls, so it must outlive them. */
static int s_idle_calls;

static void count_idle(void *unused) {
    (void)unused;
    s_idle_calls++;
}

/* Asks for idle calls every arguments[0] milliseconds; answers the count so far. */
static void idle(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    int retval = 0;
    /* Without an argument nothing is registered and the count is simply read, so a script can ask
       again later. */
    if (count > 0) {
        /* The interval is passed as a number in the pointer argument, and is set before the
           callback is registered. */
        s_engine[2]((const void *)(uintptr_t)atoi(arguments[0]), NULL, NULL, &retval);
        s_engine[0]((const void *)count_idle, NULL, NULL, &retval);
    }
    char text[32];
    snprintf(text, sizeof text, "%d", s_idle_calls);
    *r_result = copy(text);
}

static int s_loop_runs;
/* Filled in by the "add" request through its third argument and handed back by "remove", so an add
   has to come first for the removal to name an action. */
static void *s_loop_action;

static void count_loop(void *unused) {
    (void)unused;
    s_loop_runs++;
}

/* "add" adds a run-loop action, "remove" removes it; answers retval and runs. */
static void runloop(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    /* Any other word, or none, makes no request and answers -1 with the runs so far. */
    int retval = -1;
    if (count > 0 && strcmp(arguments[0], "add") == 0)
        s_engine[23]((const void *)count_loop, NULL, &s_loop_action, &retval);
    else if (count > 0 && strcmp(arguments[0], "remove") == 0)
        s_engine[24](s_loop_action, NULL, NULL, &retval);
    char text[32];
    snprintf(text, sizeof text, "%d %d", retval, s_loop_runs);
    *r_result = copy(text);
}

static void stats(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    char text[96];
    snprintf(text, sizeof text, "binds %d shutdowns %d version %d disk %d network %d", s_binds, s_shutdowns,
             s_version, s_disk, s_network);
    *r_result = copy(text);
}

/* Upper-case kind letters mark handlers taking native text and lower-case ones UTF-8, so "twin"
   can appear once for each. "pair" is both a command and a function with one handler. getXtable
   passes no length, so the row with the empty name must stay last. */
static KvXtableEntry s_table[] = {
    {"oldEcho", "C", NULL, echo, NULL},
    {"oldEchoFunction", "F", NULL, echo, NULL},
    {"oldBytes", "F", NULL, bytes, NULL},
    {"oldBytes8", "f", NULL, bytes, NULL},
    {"twin", "C", NULL, twin_native, NULL},
    {"twin", "c", NULL, twin_utf8, NULL},
    {"pair", "C", NULL, pair_command, NULL},
    {"pair", "F", NULL, pair_command, NULL},
    {"oldFail", "C", NULL, fail, NULL},
    {"oldPass", "C", NULL, pass_on, NULL},
    {"oldRequest", "F", NULL, request, NULL},
    {"oldElement", "F", NULL, element, NULL},
    {"oldStoreElement", "F", NULL, store_element, NULL},
    {"oldReadArray", "F", NULL, read_array, NULL},
    {"oldStoreArray", "F", NULL, store_array, NULL},
    {"oldRect", "F", NULL, rect, NULL},
    {"oldStats", "F", NULL, stats, NULL},
    {"oldIdle", "F", NULL, idle, NULL},
    {"oldRunloop", "F", NULL, runloop, NULL},
    {"", "", NULL, NULL, NULL},
};

void setExternalInterfaceVersion(int version) {
    s_version = version;
}

/* Table and name have static storage and stay valid after the return. Counting the calls lets
   stats show whether the engine bound the plugin more than once. */
void getXtable(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
               KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free) {
    s_engine = callbacks;
    s_engine_free = engine_free;
    *r_name = "oldplug";
    *r_table = s_table;
    *r_plugin_free = free;
    s_binds++;
}

/* Asks both permission callbacks at once and keeps the answers, as the callbacks themselves are
   not stored for later. */
void configureSecurity(KvXtableSecurityCallback *callbacks) {
    s_disk = callbacks[0](NULL);
    s_network = callbacks[1]("example");
}

/* Only counts, since the plugin's statics own no memory to release. */
void shutdownXtable(void) {
    s_shutdowns++;
}
