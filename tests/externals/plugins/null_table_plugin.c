/* An old-interface external whose getXtable leaves its handler table unset. */
#include "engine/services/externals/external_abi.h"

void getXtable(KvXtableCallback *callbacks, KvXtableFreeFunction engine_free, const char **r_name,
               KvXtableEntry **r_table, KvXtableFreeFunction *r_plugin_free) {
    (void)callbacks, (void)engine_free, (void)r_table, (void)r_plugin_free;
    *r_name = "nulltable";
}
