/* An old-interface external: C-string handlers calling back into the engine. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/services/externals/external_abi.h"

static KvXtableCallback *s_engine;
static KvXtableFreeFunction s_engine_free;
static int s_binds, s_shutdowns, s_version, s_disk, s_network;

static char *copy(const char *text) {
    char *result = malloc(strlen(text) + 1);
    strcpy(result, text);
    return result;
}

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

static void echo(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    *r_result = joined(arguments, count);
}

/* The bytes of the first argument in hexadecimal: what encoding arrived. */
static void bytes(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    const unsigned char *text = (const unsigned char *)(count > 0 ? arguments[0] : "");
    char *result = malloc(strlen((const char *)text) * 2 + 1);
    result[0] = '\0';
    for (size_t i = 0; text[i] != '\0'; i++)
        sprintf(result + 2 * i, "%02x", text[i]);
    *r_result = result;
}

static void twin_native(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    *r_result = copy("native twin");
}

static void twin_utf8(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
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

/* Calls the engine with request code arguments[0] and up to three texts;
   answers "retval:result". */
static void request(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    int code = count > 0 ? atoi(arguments[0]) : -1;
    const void *a1 = count > 1 ? arguments[1] : NULL, *a2 = count > 2 ? arguments[2] : NULL;
    int retval = -1;
    char *answer = code >= 0 && code < kKvXtableCallbackCount && s_engine[code] != NULL
                       ? s_engine[code](a1, a2, NULL, &retval)
                       : NULL;
    /* Bytes beyond ASCII as \xNN, so that the encoding shows. */
    const unsigned char *text = (const unsigned char *)(answer != NULL ? answer : "(null)");
    char *result = malloc(strlen((const char *)text) * 4 + 16);
    char *end = result + sprintf(result, "%d:", retval);
    for (; *text != '\0'; text++)
        end += *text < 0x80 ? sprintf(end, "%c", *text) : sprintf(end, "\\x%02x", *text);
    /* Codes 55 and 56 hand out temporary strings the engine frees. */
    if (answer != NULL && code != 55 && code != 56)
        s_engine_free(answer);
    *r_result = result;
}

static int s_idle_calls;

static void count_idle(void *unused) {
    (void)unused;
    s_idle_calls++;
}

/* Asks for idle calls every arguments[0] milliseconds; answers the count so far. */
static void idle(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
    int retval = 0;
    if (count > 0) {
        s_engine[2]((const void *)(uintptr_t)atoi(arguments[0]), NULL, NULL, &retval);
        s_engine[0]((const void *)count_idle, NULL, NULL, &retval);
    }
    char text[32];
    snprintf(text, sizeof text, "%d", s_idle_calls);
    *r_result = copy(text);
}

static int s_loop_runs;
static void *s_loop_action;

static void count_loop(void *unused) {
    (void)unused;
    s_loop_runs++;
}

/* "add" adds a run-loop action, "remove" removes it; answers retval and runs. */
static void runloop(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)r_pass, (void)r_error;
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
    {"oldStats", "F", NULL, stats, NULL},
    {"oldIdle", "F", NULL, idle, NULL},
    {"oldRunloop", "F", NULL, runloop, NULL},
    {"", "", NULL, NULL, NULL},
};

void setExternalInterfaceVersion(int version) {
    s_version = version;
}

void getXtable(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
               KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free) {
    s_engine = callbacks;
    s_engine_free = engine_free;
    *r_name = "oldplug";
    *r_table = s_table;
    *r_plugin_free = free;
    s_binds++;
}

void configureSecurity(KvXtableSecurityCallback *callbacks) {
    s_disk = callbacks[0](NULL);
    s_network = callbacks[1]("example");
}

void shutdownXtable(void) {
    s_shutdowns++;
}
