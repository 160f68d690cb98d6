// Application of an EEPROM map's records: the NVM records of one kind as a record array for the
// preservation engine.
#pragma once

#include <cstdint>

#include "rsl/rsl_list.h"
#include "rsl/rsl_preserve.h"
#include "rsl/rsl_status.h"

// An allocated array (the caller frees it with PaxFreeAllocatedMemory) of the preserve records of
// every NVM record of the map with that record id, in list order; none and a count of 0 when
// there is none. 0, 101 (an item without data) or 103.
RSL_STATUS _RslGetEepromOffsetsFromList(const RslList* map, uint32_t recordId,
                                        RSL_PRESERVE_RECORD** records, uint32_t* count);
