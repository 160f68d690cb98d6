// Protected NVM blocks of the 40 GbE Shadow RAM: the board's own configuration that must survive
// an NVM update. A small built-in table describes them; the routines select the blocks a caller
// asks for, find where each lies (at a word offset, or behind a section pointer), read their
// contents, and merge saved contents back into a new image or into the NVM under a mask.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_type.h"

// Kinds: both the selection flag and the rule for the block's size.
constexpr uint32_t FTY_PROTECTED_KIND_64 = 64;      // size = section length word + 1
constexpr uint32_t FTY_PROTECTED_KIND_128 = 128;    // size = second section word >> 1
constexpr uint32_t FTY_PROTECTED_KIND_4096 = 4096;  // size = section length word + 1

struct FtyProtectedBlock {
    uint32_t word;  // first word (direct block) or the word holding the section pointer
    uint32_t kind;
    uint8_t is_pointer;       // 1: the block lies in the section `word` points to
    uint32_t section_offset;  // words from the section pointer to the block
    uint32_t size;            // words; 0 until computed
    uint16_t mask;            // bits of each word taken from `data` when merging
    uint16_t* data;           // the caller's storage for the contents (size words)
};

constexpr uint32_t FTY_PROTECTED_BLOCK_COUNT = 5;
extern const FtyProtectedBlock fty_protected_block_table[FTY_PROTECTED_BLOCK_COUNT];

// The blocks of the built-in table that `selection` names (a kind bit in common); with no array
// only their number. -5 without a count, -55 when more are selected than the array holds.
int32_t fty_get_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t* count,
                                 uint32_t selection, const uint16_t* image, uint32_t words);
int32_t fty_get_protected_blocks_from_table(fty_hw* hw, const FtyProtectedBlock* table,
                                            uint32_t table_length, FtyProtectedBlock* blocks,
                                            uint32_t* count, uint32_t selection,
                                            const uint16_t* image, uint32_t words);
// Words come from the image when one is given, else from the NVM.
int32_t fty_get_protected_block_size(fty_hw* hw, FtyProtectedBlock* block, const uint16_t* image,
                                     uint32_t words);
int32_t fty_read_protected_block(fty_hw* hw, FtyProtectedBlock* block, const uint16_t* image,
                                 uint32_t words);
int32_t fty_read_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t count,
                                  const uint16_t* image, uint32_t words);
// Merges a block's saved contents under its mask into the image, or into the NVM without one.
int32_t fty_write_protected_block(fty_hw* hw, FtyProtectedBlock* block, uint16_t* image,
                                  uint32_t words);
int32_t fty_write_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t count,
                                   uint16_t* image, uint32_t words);
