// The registries behind the literal constants of strings and names: one
// entry, and so one reference, per literal text, kept until shut-down.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kv_string {

struct LiteralHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// Keyed by the literal's text; looked up by string_view without a copy.
template <typename Value>
using LiteralTable = std::unordered_map<std::string, Value, LiteralHash, std::equal_to<>>;

} // namespace kv_string
