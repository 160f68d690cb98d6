// Services of the diagnostics that the families' diagnostics code calls: the list of test types
// an adapter supports (the family's slot 81), and the question whether one type is in it.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "dgn/src/dgntesttypes.h"
#include "pax/src/paxtypes.h"

// The most test types a list holds; what a caller without an array is told to make room for.
constexpr uint32_t DGN_MAX_SUPPORTED_TEST_TYPES = 67;

// The types of the record's adapter: *count is the room in `types` on the way in and the number
// of entries on the way out. 1 for a null record or count; with a null array the count becomes
// 67 and the answer PAX_NOT_ENOUGH_SPACE. Otherwise slot 81's answer (PAX_NOT_IMPLEMENTED when
// the family left it empty); a list with MAC or PHY loopback and room left gains the plain
// loopback type (17).
PaxStatus DgnGetSupportedLinkModes(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* types);
// True when the list of 67 entries that the record's family gives holds the type.
uint8_t DgnIsLinkModeSupported(DGN_ADAPTER_NODE* node, uint32_t type);

// The slot-9 hooks' step: gives the record a zeroed family block of `size` bytes, freeing the one
// it held (a record opened again keeps no block of its last opening). 1 for a null record, else
// 0, also when the allocation fails (the block is then null and the tests that need it report
// their own errors).
PaxStatus _DgnReplaceFamilyScratch(DGN_ADAPTER_NODE* node, uint32_t size);
