// The primary IPv4 address: the interface of the default route, read from
// the kernel's routing table, and that interface's first IPv4 address.
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "foundation/kv_string.h"
#include "platform/shared/primary_address.h"

namespace {

// The interface of the lowest-metric default route; false when none.
bool FindPrimaryInterface(char (&r_interface)[IF_NAMESIZE]) {
    // The output name is written only when a route qualifies, so callers may read it only after a
    // true result.
    FILE *routes = fopen("/proc/net/route", "r");
    if (routes == nullptr)
        return false;
    char line[512];
    bool found = false;
    unsigned long best_metric = 0;
    // The first line names the columns.
    if (fgets(line, sizeof line, routes) != nullptr) {
        while (fgets(line, sizeof line, routes) != nullptr) {
            char name[IF_NAMESIZE + 1];
            unsigned long destination, gateway, flags, references, use, metric, mask;
            // The width of 16 matches the size of name, which leaves one byte for the terminator;
            // change both together. Addresses, flags and mask are hexadecimal, the counters and
            // metric decimal. Lines without all eight fields are skipped.
            if (sscanf(line, "%16s %lx %lx %lx %lu %lu %lu %lx", name, &destination, &gateway, &flags, &references,
                       &use, &metric, &mask) != 8)
                continue;
            const unsigned long kRouteUp = 0x1;
            // A default route has both destination and mask zero. The length test ensures that the
            // strcpy below fits r_interface with its terminator.
            if (destination != 0 || mask != 0 || (flags & kRouteUp) == 0 || strlen(name) >= IF_NAMESIZE)
                continue;
            // The strict comparison keeps the earlier of two routes with equal metrics; of 600 and
            // 100, the second wins.
            if (!found || metric < best_metric) {
                strcpy(r_interface, name);
                best_metric = metric;
                found = true;
            }
        }
    }
    fclose(routes);
    return found;
}

bool FindInterfaceAddress(const char *interface, char (&r_text)[INET_ADDRSTRLEN]) {
    struct ifaddrs *addresses = nullptr;
    if (getifaddrs(&addresses) != 0)
        return false;
    bool found = false;
    for (struct ifaddrs *entry = addresses; entry != nullptr && !found; entry = entry->ifa_next) {
        // Entries can carry a null address, so that is tested before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            strcmp(entry->ifa_name, interface) != 0)
            continue;
        const struct sockaddr_in *address = reinterpret_cast<const struct sockaddr_in *>(entry->ifa_addr);
        found = inet_ntop(AF_INET, &address->sin_addr, r_text, INET_ADDRSTRLEN) != nullptr;
    }
    freeifaddrs(addresses);
    return found;
}

} // namespace

// Without a route or an address the result is an empty string. The return value tells only whether
// the string was created, so callers must test the text itself.
bool KvPlatformGetPrimaryIPv4Address(KvStringRef &r_address) {
    char interface[IF_NAMESIZE];
    char text[INET_ADDRSTRLEN];
    if (!FindPrimaryInterface(interface) || !FindInterfaceAddress(interface, text))
        text[0] = '\0';
    return KvStringCreateWithCString(text, r_address);
}
