// What the files of the adapter screens share (olmcontl.cpp and olmcontl_*.cpp): the screen's
// width, the action code of the escape key and the buttons of the memory editor, which the
// debug-print options screen uses as well. Internal to the screens; their interface is
// olmcontl.h.
#pragma once

#include <cstdint>

#include "olm/src/olmui.h"

namespace olmcontl {

constexpr uint32_t kScreenColumns = 80;
constexpr uint16_t kMemoryEscape = 0xF102;

// A button of the memory editor's row: its text at row and column, and the action code it sets
// when entered (the escape and function keys set theirs too) (olmcontl_memory.cpp).
void InitButton(OLM_CONTROL* b, const char* text, uint32_t row, uint32_t column, uint16_t action);

}  // namespace olmcontl
