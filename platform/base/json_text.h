// The JSON texts the platform reads from the state root and its files (settings, registry,
// services, the driver's shared state, the driver store, the machine description): a text is
// parsed into a tree only when its arrays and objects nest no deeper than a limit. A parsed value
// is copied and destroyed one call per level, so a hostile file nested a hundred thousand levels
// deep would otherwise end the program on its stack.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

namespace plat {

// Enough for every file the platform writes itself, with room to spare.
constexpr size_t kMaxJsonDepth = 64;

// How deep arrays and objects nest in a JSON text (the text inside strings does not count).
size_t JsonNestingDepth(std::string_view text);

// The parsed text; a discarded value (is_discarded()) when it is not JSON or nests deeper than
// maxDepth.
nlohmann::json ParseJson(std::string_view text, size_t maxDepth = kMaxJsonDepth);

}  // namespace plat
