/* Exports both entry points: only the new interface is used. */
#include <stdlib.h>
#include <string.h>

#include "engine/services/externals/external_abi.h"

/* Offers one handler name through both plug-in interfaces, each with its own answer, so the text
   tells which interface the engine used. On the new path the engine's table arrives in
   KvExternalInitialize and is kept in s_engine, which which_new needs to write its result. The old
   path returns allocated text, and getXtable hands over the matching free. */
static const KvPluginInterface *s_engine;

static int which_new(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    const char *text = "new interface";
    /* The engine answers 0 for success, whereas a handler returns nonzero for it. */
    return s_engine->variablePut(result, 8, &text) == 0;
}

static const KvDescribedEntry s_handlers[] = {
    {kKvDescribedFunction, "bothWhich", which_new},
    {kKvDescribedEnd, NULL, NULL},
};
static const KvDescribedDescriptor s_descriptor = {0, "bothplug", s_handlers};

const KvDescribedDescriptor *KvExternalDescribe(void) {
    return &s_descriptor;
}

int KvExternalInitialize(const KvPluginInterface *table) {
    s_engine = table;
    return 1;
}

static void which_old(char *arguments[], int count, char **r_result, int *r_pass, int *r_error) {
    (void)arguments, (void)count, (void)r_pass, (void)r_error;
    *r_result = malloc(16);
    strcpy(*r_result, "old interface");
}

static KvXtableEntry s_table[] = {
    {"bothWhich", "F", NULL, which_old, NULL},
    {"", "", NULL, NULL, NULL},
};

void getXtable(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
               KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free) {
    (void)callbacks, (void)engine_free;
    *r_name = "bothplug-old";
    *r_table = s_table;
    *r_plugin_free = free;
}
