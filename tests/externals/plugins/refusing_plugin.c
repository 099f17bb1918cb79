/* A new-interface external whose first initialisation refuses. */
#include "engine/services/externals/external_abi.h"

static const KvPluginInterface *s_engine;
static int s_attempts;

/* Answers how often initialisation was tried. The count is copied to an int32_t because
   variablePut takes the value's address; a return of 0 from it counts as success here. */
static int attempts(KvPluginVariableRef *arguments, unsigned int count, KvPluginVariableRef result) {
    (void)arguments, (void)count;
    int32_t value = s_attempts;
    return s_engine->variablePut(result, 2, &value) == 0;
}

static const KvDescribedEntry s_handlers[] = {
    {kKvDescribedFunction, "refuserAttempts", attempts},
    {kKvDescribedEnd, 0, 0},
};
static const KvDescribedDescriptor s_descriptor = {0, "refuser", s_handlers};

const KvDescribedDescriptor *KvExternalDescribe(void) {
    return &s_descriptor;
}

int KvExternalInitialize(const KvPluginInterface *table) {
    s_engine = table;
    /* The first call compares 1 > 1 and refuses; the second compares 2 > 1 and accepts. */
    return ++s_attempts > 1;
}
