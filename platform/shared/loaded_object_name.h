// Which loaded object holds an address, from the loader's segment list.
// dladdr would also search the symbols for the nearest one, and both
// players export all of their own.
#pragma once

#include <cstdint>
#include <link.h>

// The name the loader knows the object holding the address by ("" for the
// program), or null when no loaded segment holds it.
inline const char *KvLoadedObjectNameContaining(const void *address) {
    struct Search {
        uintptr_t address;
        const char *name;
    } search = {reinterpret_cast<uintptr_t>(address), nullptr};
    dl_iterate_phdr(
        [](struct dl_phdr_info *info, size_t, void *data) {
            auto *found = static_cast<Search *>(data);
            for (ElfW(Half) index = 0; index < info->dlpi_phnum; index++) {
                const ElfW(Phdr) &segment = info->dlpi_phdr[index];
                uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && found->address >= start && found->address - start < segment.p_memsz) {
                    found->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
                    return 1;
                }
            }
            return 0;
        },
        &search);
    return search.name;
}
