/* A new-interface external whose describe entry answers nothing. */
#include "engine/services/externals/external_abi.h"

const KvDescribedDescriptor *KvExternalDescribe(void) {
    return 0;
}
