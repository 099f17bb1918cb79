/* Built twice: externals offering a handler whose names differ only in case. */
#include <stdlib.h>
#include <string.h>

#include "engine/services/externals/external_abi.h"

/* Answers a fixed text under a handler name, both set when the plug-in is built, so two builds can
   differ in the case of a name alone. The text is allocated with room for its terminator, and
   getXtable hands over the matching free. */
static void answer(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    *r_result = malloc(sizeof TWIN_ANSWER);
    strcpy(*r_result, TWIN_ANSWER);
}

static KvXtableEntry s_table[] = {
    {TWIN_HANDLER, "F", NULL, answer, NULL},
    {"", "", NULL, NULL, NULL},
};

void getXtable(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
               KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free) {
    (void)callbacks, (void)engine_free;
    *r_name = TWIN_ANSWER;
    *r_table = s_table;
    *r_plugin_free = free;
}
