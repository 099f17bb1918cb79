// Windows has no Foundation objects: value types 17 to 27 answer 8.
#include "engine/services/externals/external_plugin_values.h"

const KvPluginObjectConversions *KvPluginValueConversions(void) {
    return nullptr;
}
