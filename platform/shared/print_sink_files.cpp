/*
 * Chooses the folder for printed PDF files, turns a job title into a usable file name and moves
 * the file there under a name not yet taken.
 */
#include "platform/shared/print_sink.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/shared/xdg_folders.h"

bool KvPrintSinkFileFolder(std::string &r_folder) {
    const char *folder = getenv("HALVEX_PRINT_FOLDER");
    if (folder != nullptr && folder[0] != '\0') {
        r_folder = folder;
        return true;
    }
    return KvPlatformFindSpecialFolder("documents", r_folder);
}

std::string KvPrintSinkSafeFileName(const std::string &title) {
    std::string name;
    for (char c : title) {
        // Control characters would make the name unreadable in listings.
        if (c == '/' || (static_cast<unsigned char>(c) < 0x20))
            name += '_';
        else
            name += c;
    }
    // Slashes are replaced before this, so "/.x" stays "_.x", while "..a" becomes "a" and "..."
    // becomes empty and ends as "Untitled".
    size_t start = name.find_first_not_of('.');
    name.erase(0, start == std::string::npos ? name.size() : start);
    // Room for the counter and the suffix within NAME_MAX.
    if (name.size() > 200) {
        name.resize(200);
        // Never cut a UTF-8 sequence.
        while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
            name.pop_back();
        // With 199 ASCII bytes before a two-byte character, the cut leaves its lead byte at the
        // end, and this drops it. A multi-byte character that just fits goes too.
        if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0)
            name.pop_back();
    }
    return name.empty() ? std::string("Untitled") : name;
}

bool KvPrintSinkDeliverFile(const std::string &pdf_path, const std::string &title, std::string &r_path) {
    std::string folder;
    if (!KvPrintSinkFileFolder(folder))
        return false;
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    std::string base = folder + KvPrintSinkSafeFileName(title);
    for (uint32_t number = 1; number < 10000; number++) {
        std::string candidate = number == 1 ? base + ".pdf" : base + " " + std::to_string(number) + ".pdf";
        // A hard link never replaces what is there.
        if (link(pdf_path.c_str(), candidate.c_str()) == 0) {
            unlink(pdf_path.c_str());
            r_path = candidate;
            return true;
        }
        // Only a taken name is worth another number. A hard link cannot cross file systems, so the
        // PDF must lie on the folder's own; on failure it stays where it was.
        if (errno != EEXIST)
            return false;
    }
    return false;
}
