#include "platform/macos/standin/ct_font_internal.h"

#include <strings.h>

namespace {

// Names the engine and old stacks ask for, and the installed face that
// stands in for each (compared caselessly).
const KvCTSubstitute kSubstitutes[] = {
    {"Helvetica", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Helvetica Neue", "Liberation Sans"},
    {"(Default)", "Liberation Sans"},
    {"Times", "Liberation Serif"},
    {"Times New Roman", "Liberation Serif"},
    {"New Century Schoolbook", "Liberation Serif"},
    {"Courier", "Liberation Mono"},
    {"Courier New", "Liberation Mono"},
    {"Charter", "Liberation Mono"},
    {"Clean", "Liberation Mono"},
    {"terminal", "Liberation Mono"},
    {"Lucida", "DejaVu Sans Mono"},
    {"LucidaBright", "DejaVu Sans Mono"},
    {"LucidaTypewriter", "DejaVu Sans Mono"},
    {"Lucida Console", "DejaVu Sans Mono"},
    {"fixed", "DejaVu Sans"},
    {"System", "DejaVu Sans"},
    {"MS Sans Serif", "DejaVu Sans"},
    {"Geneva", "DejaVu Sans"},
    {"Chicago", "DejaVu Sans"},
    {"Charcoal", "DejaVu Sans"},
    {"Lucida Grande", "DejaVu Sans"},
    {"San Francisco", "DejaVu Sans"},
};

} // namespace

// The user-interface fonts and their sizes when asked for size 0.
const KvCTInterfaceFont kKvCTInterfaceFonts[] = {
    {"DejaVu Sans", 13}, // system
    {"DejaVu Sans", 12}, // user
    {"DejaVu Sans", 13}, // control content
    {"DejaVu Sans", 13}, // menu
    {"DejaVu Sans", 13}, // message
    {"DejaVu Sans", 11}, // tool tips
};

const char *const kKvCTLastResortFace = "Liberation Sans";

// Characters the font lacks come from the first of these that has them.
const char *const kKvCTFallbackFaces[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
const size_t kKvCTFallbackFaceCount = sizeof kKvCTFallbackFaces / sizeof kKvCTFallbackFaces[0];

const char *KvCTFindSubstitute(const std::string &name) {
    for (const KvCTSubstitute &entry : kSubstitutes)
        if (strcasecmp(entry.name, name.c_str()) == 0)
            return entry.face;
    return nullptr;
}
