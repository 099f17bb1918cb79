// halvex-shim-generator --rows ROWS... --table NAME [--records] -o OUT MODULE.hma...
// Writes the shim table's C++ for the modules' definitions that bind by
// row number; a refusal goes to standard error with status 1. A later row
// list replaces the rows it lists of the earlier ones.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/foundation_lifecycle.h"
#include "foundation/platform_record.h"
#include "tools/module/module_text.h"
#include "tools/module/shim_generator.h"

namespace {

const char kUsage[] =
    "usage: halvex-shim-generator --rows ROWS [--rows ROWS...] --table NAME [--records] -o OUT MODULE.hma...\n";

// Reads in binary mode so that bytes arrive unchanged. An empty file counts as read: nothing is
// inserted into the stream, `r_text` becomes empty and the result is true. Only a failed open
// returns false, and then `r_text` keeps its old content.
bool ReadFile(const std::string &path, std::string &r_text) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    r_text = text.str();
    return true;
}

int Fail(const std::string &message) {
    std::fprintf(stderr, "halvex-shim-generator: %s\n", message.c_str());
    return 1;
}

// Returns 2 for a bad command line, 1 through Fail for a refusal and 0 on success. All reading,
// assembling and generating comes before the output is opened, so a refusal in those steps leaves
// an existing output file as it was.
int Generate(int argc, char **argv) {
    std::string table, output;
    std::vector<std::string> rowsPaths;
    std::vector<std::string> inputs;
    bool records = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--records") {
            // An option given last without its value fails the `i + 1 < argc` test, and its
            // leading '-' also keeps it from being an input, so it ends at the usage text.
            records = true;
        } else if (argument == "--rows" && i + 1 < argc) {
            rowsPaths.push_back(argv[++i]);
        } else if ((argument == "--table" || argument == "-o") && i + 1 < argc) {
            // A repeated `--table` or `-o` overwrites the earlier value, unlike `--rows`, which
            // collects every path.
            std::string &target = argument == "--table" ? table : output;
            target = argv[++i];
        } else if (!argument.empty() && argument[0] != '-') {
            inputs.push_back(argument);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (rowsPaths.empty() || table.empty() || output.empty() || inputs.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string text, error;
    KvShimRowList rows;
    for (const std::string &rowsPath : rowsPaths) {
        // A fresh list for each file keeps its rows apart from the merged ones until the overlay,
        // where command-line order decides which row wins.
        KvShimRowList list;
        if (!ReadFile(rowsPath, text))
            return Fail("cannot read " + rowsPath);
        if (!KvShimReadRowList(text, rowsPath, list, error))
            return Fail(error);
        KvShimOverlayRowList(list, rows);
    }
    std::vector<std::vector<uint8_t>> modules;
    for (const std::string &input : inputs) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(input, text))
            return Fail("cannot read " + input);
        if (!KvModuleAssemble(text, input, bytes, error))
            return Fail(error);
        // Keeps command-line order, which is the order in which `--records` registers the modules.
        modules.push_back(std::move(bytes));
    }
    std::string source;
    if (!KvShimGenerate(modules, rows, table, records, source, error))
        return Fail(error);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << source;
    // One test covers a failed open too, since inserting into a stream that did not open leaves it
    // failed.
    if (!out)
        return Fail("cannot write " + output);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize()) {
        std::fputs("halvex-shim-generator: the foundation did not start\n", stderr);
        return 2;
    }
    // The status is held so that every return path of Generate, early ones included, still reaches
    // KvFinalize, after Generate's locals are destroyed.
    int status = Generate(argc, argv);
    KvFinalize();
    return status;
}
