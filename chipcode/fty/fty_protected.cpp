#include "chipcode/fty/fty_protected.h"

#include "chipcode/fty/fty_nvm.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"

const FtyProtectedBlock fty_protected_block_table[FTY_PROTECTED_BLOCK_COUNT] = {
    {0x17, FTY_PROTECTED_KIND_128, 1, 0, 0, 0xFFFF, nullptr},
    {0x30, FTY_PROTECTED_KIND_64, 1, 0, 0, 0xFFFF, nullptr},
    {0x31, FTY_PROTECTED_KIND_64, 1, 0, 0, 0xFFFF, nullptr},
    {0x33, FTY_PROTECTED_KIND_64, 0, 0, 1, 0xFFFF, nullptr},
    {0x37, FTY_PROTECTED_KIND_4096, 1, 0, 0, 0xFFFF, nullptr},
};

namespace {

constexpr uint16_t kAbsent = 0xFFFF;
constexpr uint16_t kNoSection = 0x7FFF;

// One word of the image or, without one, of the NVM.
int32_t Word(fty_hw* hw, uint32_t index, uint16_t* value, const uint16_t* image, uint32_t words) {
    if (image != nullptr) {
        if (index >= words) return FTY_ERR_PARAM;
        *value = image[index];
        return FTY_SUCCESS;
    }
    if (index > 0xFFFF) return FTY_ERR_PARAM;
    return fty_read_nvm_word(hw, static_cast<uint16_t>(index), value);
}

// The first word of a block and whether its section exists at all.
int32_t BlockStart(fty_hw* hw, const FtyProtectedBlock* block, const uint16_t* image,
                   uint32_t words, uint32_t* start, uint16_t* pointer) {
    *pointer = 0;
    if (!block->is_pointer) {
        *start = block->word;
        return FTY_SUCCESS;
    }
    int32_t status = Word(hw, block->word, pointer, image, words);
    if (status != FTY_SUCCESS) return status;
    *start = uint32_t{*pointer} + block->section_offset;
    return FTY_SUCCESS;
}

}  // namespace

int32_t fty_get_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t* count,
                                 uint32_t selection, const uint16_t* image, uint32_t words) {
    FTY_ENTER();
    if (count == nullptr) return FTY_ERR_PARAM;
    return fty_get_protected_blocks_from_table(hw, fty_protected_block_table,
                                               FTY_PROTECTED_BLOCK_COUNT, blocks, count, selection,
                                               image, words);
}

int32_t fty_get_protected_blocks_from_table(fty_hw* hw, const FtyProtectedBlock* table,
                                            uint32_t table_length, FtyProtectedBlock* blocks,
                                            uint32_t* count, uint32_t selection,
                                            const uint16_t* image, uint32_t words) {
    FTY_ENTER();
    if (table == nullptr || count == nullptr) return FTY_ERR_PARAM;
    uint32_t selected = 0;
    for (uint32_t i = 0; i < table_length; ++i) {
        const FtyProtectedBlock& row = table[i];
        if ((selection & row.kind) == 0) continue;
        if (row.is_pointer) {
            uint16_t pointer = 0;
            int32_t status = fty_read_nvm_word(hw, static_cast<uint16_t>(row.word), &pointer);
            if (status != FTY_SUCCESS) return status;
            if (pointer == kAbsent) continue;
        }
        if (blocks != nullptr) {
            if (selected == *count) return FTY_ERR_PROTECTED_TABLE_FULL;
            FtyProtectedBlock block = row;
            const int32_t status = fty_get_protected_block_size(hw, &block, image, words);
            blocks[selected] = block;
            ++selected;
            if (status != FTY_SUCCESS) return status;
        } else {
            ++selected;
        }
    }
    *count = selected;
    return FTY_SUCCESS;
}

int32_t fty_get_protected_block_size(fty_hw* hw, FtyProtectedBlock* block, const uint16_t* image,
                                     uint32_t words) {
    FTY_ENTER();
    if (block == nullptr) return FTY_ERR_PARAM;
    if (block->size != 0 || !block->is_pointer) return FTY_SUCCESS;
    uint16_t pointer = 0;
    int32_t status = Word(hw, block->word, &pointer, image, words);
    if (status != FTY_SUCCESS) return status;
    if (pointer == kAbsent || pointer == kNoSection) {
        block->size = 0;
        return FTY_SUCCESS;
    }
    uint16_t value = 0;
    switch (block->kind) {
        case FTY_PROTECTED_KIND_64:
        case FTY_PROTECTED_KIND_4096:
            status = Word(hw, pointer, &value, image, words);
            if (status == FTY_SUCCESS) block->size = uint32_t{value} + 1;
            return status;
        case FTY_PROTECTED_KIND_128:
            status = Word(hw, uint32_t{pointer} + 1, &value, image, words);
            if (status == FTY_SUCCESS) block->size = uint32_t{value} >> 1;
            return status;
        default:
            return FTY_ERR_PARAM;
    }
}

int32_t fty_read_protected_block(fty_hw* hw, FtyProtectedBlock* block, const uint16_t* image,
                                 uint32_t words) {
    FTY_ENTER();
    if (block == nullptr || block->data == nullptr) return FTY_ERR_PARAM;
    uint32_t start = 0;
    uint16_t pointer = 0;
    int32_t status = BlockStart(hw, block, image, words, &start, &pointer);
    if (status != FTY_SUCCESS) return status;
    if (block->size == 0) return FTY_SUCCESS;
    if (image != nullptr) {
        if (uint64_t{start} + block->size > words) return FTY_ERR_PARAM;
        for (uint32_t i = 0; i < block->size; ++i) block->data[i] = image[start + i];
        return FTY_SUCCESS;
    }
    if (uint64_t{start} + block->size > 0x10000 || block->size > 0xFFFF) return FTY_ERR_PARAM;
    uint16_t count = static_cast<uint16_t>(block->size);
    return fty_read_nvm_buffer(hw, static_cast<uint16_t>(start), &count, block->data);
}

int32_t fty_read_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t count,
                                  const uint16_t* image, uint32_t words) {
    FTY_ENTER();
    if (blocks == nullptr) return FTY_ERR_PARAM;
    for (uint32_t i = 0; i < count; ++i)
        if (blocks[i].data == nullptr) return FTY_ERR_PARAM;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t status = fty_read_protected_block(hw, &blocks[i], image, words);
        if (status != FTY_SUCCESS) return status;
    }
    return FTY_SUCCESS;
}

int32_t fty_write_protected_block(fty_hw* hw, FtyProtectedBlock* block, uint16_t* image,
                                  uint32_t words) {
    FTY_ENTER();
    if (block == nullptr || block->data == nullptr) return FTY_ERR_PARAM;
    uint32_t start = 0;
    uint16_t pointer = 0;
    int32_t status = BlockStart(hw, block, image, words, &start, &pointer);
    if (status != FTY_SUCCESS) return status;
    if (block->is_pointer && pointer == kAbsent) {
        PaxPrintDebugMessage(FTY_DEBUG_STATUS, "%s: Error. Cannot merge record %d", __func__,
                             block->word);
        return FTY_ERR_CONFIG;
    }
    if (image != nullptr && uint64_t{start} + block->size > words) return FTY_ERR_PARAM;
    for (uint32_t i = 0; i < block->size; ++i) {
        const uint32_t at = start + i;
        if (at > 0xFFFF) return FTY_ERR_PARAM;
        uint16_t current = 0;
        status = fty_read_nvm_word(hw, static_cast<uint16_t>(at), &current);
        if (status != FTY_SUCCESS) return status;
        uint16_t merged =
            static_cast<uint16_t>((current & ~block->mask) | (block->data[i] & block->mask));
        if (image != nullptr) {
            image[at] = merged;
        } else {
            status = __fty_write_nvm_word(hw, at, &merged);
            if (status != FTY_SUCCESS) return status;
        }
    }
    return FTY_SUCCESS;
}

int32_t fty_write_protected_blocks(fty_hw* hw, FtyProtectedBlock* blocks, uint32_t count,
                                   uint16_t* image, uint32_t words) {
    FTY_ENTER();
    if (blocks == nullptr) return FTY_ERR_PARAM;
    for (uint32_t i = 0; i < count; ++i)
        if (blocks[i].data == nullptr) return FTY_ERR_PARAM;
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t status = fty_write_protected_block(hw, &blocks[i], image, words);
        if (status != FTY_SUCCESS) return status;
    }
    return FTY_SUCCESS;
}
