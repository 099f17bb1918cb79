// halvex-pack: packs an application into a copy of a player.
//
//   halvex-pack --player PLAYER --output OUTPUT [--dat] [--banner-seconds N]
//               KIND=VALUE...
//
// Sections go into the capsule in the order given, after the prologue and
// before the checksum and the end section.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/core/capsule_reader.h"
#include "tools/capsule/capsule_writer.h"
#include "tools/capsule/player_project_area.h"

namespace {

// How VALUE becomes a section body: kText takes the argument itself, the others take it as a path.
// kTextFile adds a NUL to the file's bytes and kGzippedFile compresses them.
enum class BodyFrom { kFile, kText, kTextFile, kGzippedFile };

struct SectionKind {
    const char *name;
    uint32_t type;
    BodyFrom body;
};

// Drives both the parsing of KIND=VALUE and the list that Usage prints, so a new kind needs a row
// here and, if its body is made in a new way, a case in AddSection.
const SectionKind kSectionKinds[] = {
    {"stack", kKvCapsuleSectionTypeMainStack, BodyFrom::kFile},
    {"script-only-stack", kKvCapsuleSectionTypeScriptOnlyMainStack, BodyFrom::kFile},
    {"external", kKvCapsuleSectionTypeExternal, BodyFrom::kText},
    {"module", kKvCapsuleSectionTypeModule, BodyFrom::kFile},
    {"auxiliary-stack", kKvCapsuleSectionTypeAuxiliaryStack, BodyFrom::kFile},
    {"script-only-auxiliary-stack", kKvCapsuleSectionTypeScriptOnlyAuxiliaryStack, BodyFrom::kFile},
    {"startup-script", kKvCapsuleSectionTypeStartupScript, BodyFrom::kTextFile},
    {"library-mapping", kKvCapsuleSectionTypeLibraryMapping, BodyFrom::kText},
    {"banner", kKvCapsuleSectionTypeBanner, BodyFrom::kGzippedFile},
};

int Usage() {
    fprintf(stderr, "usage: halvex-pack --player PLAYER --output OUTPUT [--dat] [--banner-seconds N] KIND=VALUE...\n"
                    "kinds:");
    for (const SectionKind &kind : kSectionKinds)
        fprintf(stderr, " %s", kind.name);
    fprintf(stderr, "\n");
    // Status 2 marks a bad command line; Failure returns 1 for work that could not be done.
    return 2;
}

int Failure(const std::string &message) {
    fprintf(stderr, "halvex-pack: %s\n", message.c_str());
    return 1;
}

bool ReadFile(const std::string &path, KvCapsuleBytes &r_bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    r_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

const SectionKind *FindKind(const std::string &name) {
    for (const SectionKind &kind : kSectionKinds)
        if (name == kind.name)
            return &kind;
    return nullptr;
}

// Leaves the writer untouched on failure, because the body is complete before addSection is
// called.
bool AddSection(KvCapsuleWriter &x_writer, const SectionKind &kind, const std::string &value, std::string &r_error) {
    if (kind.body == BodyFrom::kText) {
        x_writer.addTextSection(kind.type, value);
        return true;
    }
    KvCapsuleBytes body;
    if (!ReadFile(value, body)) {
        r_error = "cannot read " + value;
        return false;
    }
    // Gives a text file the same ending that addTextSection gives to text from the command line.
    if (kind.body == BodyFrom::kTextFile)
        body.push_back(0);
    if (kind.body == BodyFrom::kGzippedFile) {
        KvCapsuleBytes compressed;
        if (!KvCapsuleGzip(body, compressed)) {
            r_error = "cannot compress " + value;
            return false;
        }
        body.swap(compressed);
    }
    x_writer.addSection(kind.type, body);
    return true;
}

bool ParseSeconds(const char *text, uint32_t &r_seconds) {
    char *end = nullptr;
    errno = 0;
    unsigned long value = strtoul(text, &end, 10);
    // The first-character test refuses what strtoul would accept: leading spaces, a sign and an
    // empty string. Without it "-1" would wrap to a huge value. The errno and UINT32_MAX tests
    // refuse numbers that are too large, such as 4294967296.
    if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || value > UINT32_MAX)
        return false;
    r_seconds = uint32_t(value);
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    std::string player, output;
    bool useDatFile = false;
    uint32_t bannerSeconds = 0;
    std::vector<std::pair<const SectionKind *, std::string>> sections;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // An option given last, without its value, matches no branch above the final one, has no
        // '=' and so ends in Usage.
        bool hasValue = index + 1 < argc;
        if (argument == "--player" && hasValue) {
            player = argv[++index];
        } else if (argument == "--output" && hasValue) {
            output = argv[++index];
        } else if (argument == "--dat") {
            useDatFile = true;
        } else if (argument == "--banner-seconds" && hasValue) {
            if (!ParseSeconds(argv[++index], bannerSeconds))
                return Failure(std::string("bad banner seconds: ") + argv[index]);
        } else {
            // Splits at the first '=', so the value may hold more of them: "external=a=b" gives
            // the value "a=b".
            size_t equals = argument.find('=');
            const SectionKind *kind = equals == std::string::npos ? nullptr : FindKind(argument.substr(0, equals));
            if (kind == nullptr)
                return Usage();
            // Only recorded here; no section file is opened until the whole command line has been
            // accepted.
            sections.emplace_back(kind, argument.substr(equals + 1));
        }
    }
    if (player.empty() || output.empty())
        return Usage();

    KvCapsuleWriter writer;
    writer.addPrologue(bannerSeconds);
    std::string error;
    for (const auto &[kind, value] : sections)
        if (!AddSection(writer, *kind, value, error))
            return Failure(error);
    // The digest has to follow all the sections it covers, and the end section has to come after
    // the digest.
    writer.addChecksum();
    writer.addEnd();
    KvCapsuleBytes capsule;
    if (!KvCapsuleCompress(writer.inflated(), capsule))
        return Failure("cannot compress the capsule");
    // The output is touched only here, so an unreadable section file or a failed compression
    // leaves an earlier output as it was.
    if (!KvPlayerPlaceCapsule(player, output, capsule, useDatFile, error))
        return Failure(error);
    return 0;
}
