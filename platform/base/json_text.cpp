/*
 * Bounds the nesting of a JSON text before it is parsed: one pass over the characters, without
 * recursion, finds the depth, and only a text within the limit reaches the parser.
 */
#include "platform/base/json_text.h"

#include <algorithm>

namespace plat {

size_t JsonNestingDepth(std::string_view text) {
    size_t depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // For [{"a": "]"}] this reaches 2, as the bracket inside the string is skipped.
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

nlohmann::json ParseJson(std::string_view text, size_t maxDepth) {
    if (JsonNestingDepth(text) > maxDepth)
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace plat
