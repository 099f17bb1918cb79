/*
 * Puts the name servers read from the resolver file at path into a newline-separated list, as one
 * appended text; r_list is set only when every step succeeds.
 */
#include "foundation/kv_auto.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "mac_system.h"
#include "mac_text.h"
#include "platform/shared/resolv_conf.h"

bool KvMacReadDnsServers(KvStringRef path, KvListRef &r_list) {
    std::string file;
    if (!KvMacStringToUtf8(path, file))
        file.clear();
    KvAutoList list;
    KvAutoString text;
    if (!KvListCreateMutable('\n', list.OutRef()) ||
        !KvMacStringFromUtf8(KvPlatformReadDnsServers(file), text.OutRef()) || !KvListAppend(list, text.Get()))
        return false;
    r_list = list.Take();
    return true;
}
