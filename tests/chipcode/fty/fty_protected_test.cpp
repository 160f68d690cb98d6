// The protected NVM blocks against the model: which blocks a selection names on a device, their
// sizes behind their section pointers, a full array, and the merge of a device's block into a
// new image that leaves the NVM alone.
#include "chipcode/fty/fty_protected.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;

// The maker's image of a Zorva board with some Shadow RAM words of bank 0 replaced.
std::vector<uint8_t> ImageWith(const std::vector<std::pair<uint16_t, uint16_t>>& words) {
    sim::RegisterBuiltinModels();
    nlohmann::json function = sim::dev::FtyExampleFunction(FTY_DEVID_ZORVA_SFP);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_TRUE(
        sim::FindModel(sim::dev::fty::kModelName)->makeImage("flash", function, &image, &error))
        << error;
    for (const auto& [word, value] : words) {
        image[2 * word] = static_cast<uint8_t>(value);
        image[2 * word + 1] = static_cast<uint8_t>(value >> 8);
    }
    // The bank's checksum made right again, as on a device that holds these words.
    std::vector<uint16_t> bank(512u << 6);
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<uint16_t>(image[2 * i] | image[2 * i + 1] << 8);
    const uint16_t checksum = sim::dev::fty::ShadowRamChecksum(bank);
    image[2 * sim::dev::fty::kSrChecksum] = static_cast<uint8_t>(checksum);
    image[2 * sim::dev::fty::kSrChecksum + 1] = static_cast<uint8_t>(checksum >> 8);
    return image;
}

class ProtectedBlocks : public FtyFixture {
  protected:
    void OpenWith(const std::vector<std::pair<uint16_t, uint16_t>>& words) {
        Adapter adapter;
        adapter.image = ImageWith(words);
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    }
    // The (word, size) of each block a selection gives.
    std::vector<std::pair<uint32_t, uint32_t>> Selected(uint32_t selection) {
        uint32_t count = 0;
        EXPECT_EQ(fty_get_protected_blocks(hw(), nullptr, &count, selection, nullptr, 0),
                  FTY_SUCCESS);
        std::vector<FtyProtectedBlock> blocks(count + 1);
        EXPECT_EQ(fty_get_protected_blocks(hw(), blocks.data(), &count, selection, nullptr, 0),
                  FTY_SUCCESS);
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t i = 0; i < count; ++i) out.emplace_back(blocks[i].word, blocks[i].size);
        return out;
    }
};

using Blocks = std::vector<std::pair<uint32_t, uint32_t>>;

TEST_F(ProtectedBlocks, ASelectionNamesTheBlocksOfItsKindsThatTheDeviceHas) {
    // The maker's board: the OEM block behind word 0x17 (its second word 0x40 gives 32 words),
    // no sections behind words 0x30, 0x31 and 0x37 (0x7FFF: selected, size 0), and the direct
    // one-word block at word 0x33.
    const struct {
        const char* what;
        std::vector<std::pair<uint16_t, uint16_t>> words;
        uint32_t selection;
        Blocks blocks;
    } cases[] = {
        {"kind 64", {}, FTY_PROTECTED_KIND_64, {{0x30, 0}, {0x31, 0}, {0x33, 1}}},
        {"kind 128", {}, FTY_PROTECTED_KIND_128, {{0x17, 32}}},
        {"kind 4096", {}, FTY_PROTECTED_KIND_4096, {{0x37, 0}}},
        {"every kind", {}, 0xFFFF, {{0x17, 32}, {0x30, 0}, {0x31, 0}, {0x33, 1}, {0x37, 0}}},
        {"no kind", {}, 0x1, {}},
        {"no pointer at word 0x30",
         {{0x30, 0xFFFF}},
         FTY_PROTECTED_KIND_64,
         {{0x31, 0}, {0x33, 1}}},
        {"a section behind word 0x31",
         {{0x31, 0x0400}, {0x0400, 5}},
         FTY_PROTECTED_KIND_64,
         {{0x30, 0}, {0x31, 6}, {0x33, 1}}},
    };
    // The maker's board is opened once for the cases that keep its words.
    bool open = false, changed = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!open || changed || !c.words.empty()) {
            Close();
            OpenWith(c.words);
            open = true;
            changed = !c.words.empty();
        }
        EXPECT_EQ(Selected(c.selection), c.blocks);
    }
}

TEST_F(ProtectedBlocks, AnArrayTooSmallIsFilledAndRefused) {
    OpenWith({});
    FtyProtectedBlock blocks[2] = {};
    uint32_t count = 2;
    EXPECT_EQ(fty_get_protected_blocks(hw(), blocks, &count, FTY_PROTECTED_KIND_64, nullptr, 0),
              FTY_ERR_PROTECTED_TABLE_FULL);
    EXPECT_EQ(blocks[0].word, 0x30u);
    EXPECT_EQ(blocks[1].word, 0x31u);
    EXPECT_EQ(fty_get_protected_blocks(hw(), blocks, nullptr, FTY_PROTECTED_KIND_64, nullptr, 0),
              FTY_ERR_PARAM);
}

TEST_F(ProtectedBlocks, TheDevicesBlockMergedIntoAnImage) {
    OpenWith({});
    const std::vector<uint16_t> nvm = model()->ShadowRam();
    FtyProtectedBlock block = {};
    uint32_t count = 1;
    ASSERT_EQ(fty_get_protected_blocks(hw(), &block, &count, FTY_PROTECTED_KIND_128, nullptr, 0),
              FTY_SUCCESS);
    std::vector<uint16_t> saved(block.size);
    block.data = saved.data();
    ASSERT_EQ(fty_read_protected_blocks(hw(), &block, 1, nullptr, 0), FTY_SUCCESS);
    const uint32_t start = nvm[0x17];
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), nvm.begin() + start));

    // A new image whose words all differ from the device's: the block's words become the
    // device's, the others stay the image's, and the NVM is not written.
    std::vector<uint16_t> image(nvm.size());
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint16_t>(~nvm[i]);
    image[0x17] = nvm[0x17];
    const std::vector<uint16_t> fresh = image;
    ASSERT_EQ(fty_write_protected_blocks(hw(), &block, 1, image.data(),
                                         static_cast<uint32_t>(image.size())),
              FTY_SUCCESS);
    for (uint32_t i = 0; i < image.size(); ++i) {
        const bool inBlock = i >= start && i < start + block.size;
        ASSERT_EQ(image[i], inBlock ? nvm[i] : fresh[i]) << i;
    }
    EXPECT_EQ(model()->ShadowRam(), nvm);
    // A block that does not lie inside the image is refused.
    EXPECT_EQ(fty_write_protected_blocks(hw(), &block, 1, image.data(), start + 4), FTY_ERR_PARAM);
    // Merging needs the contents.
    block.data = nullptr;
    EXPECT_EQ(fty_write_protected_blocks(hw(), &block, 1, image.data(),
                                         static_cast<uint32_t>(image.size())),
              FTY_ERR_PARAM);
}

}  // namespace
