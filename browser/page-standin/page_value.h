// A value page script passed to a page interface, as the player receives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "browser/page-standin/page_wire.h"

struct KvPageValue {
    KvPageValueTag tag = kKvPageValueUndefined;
    bool boolean = false;
    int32_t integer = 0;
    double number = 0;
    std::string text;
    // Objects (arrays too, keyed "0", "1" ...), in the page's order.
    std::vector<std::string> names;
    std::vector<KvPageValue> members;
};

// Reads one value; false past the caps or the frame's end. The node count
// is shared by the values of one message.
bool KvPageValueRead(KvScriptHostReader &reader, KvPageValue &r_value, uint32_t &r_nodes, uint32_t depth = 0);
