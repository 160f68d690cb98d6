// The LAN host memory cache on the model: sizing and its limits, direct and paged segments as
// the controller is told of them, the reference counts of page descriptors, object addresses,
// and queue contexts packed and unpacked field by field.
#include "chipcode/fty/fty_hmc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "chipcode/fty/fty_common.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::FtyFixture;

class Hmc : public FtyFixture {
  protected:
    void SetUp() override {
        ASSERT_EQ(Open(), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    }
    void TearDown() override {
        if (hw() != nullptr && hw()->hmc.hmc_obj != nullptr) fty_lan_hmc_shutdown(hw());
        FtyFixture::TearDown();
    }
};

TEST_F(Hmc, SizesAndLimits) {
    EXPECT_EQ(fty_hmc_align512(0), 0u);
    EXPECT_EQ(fty_hmc_align512(513), 1024u);
    EXPECT_EQ(fty_estimate_lan_hmc_size(64, 64, 0, 0), 10240u);
    // More transmit queues than the controller allows: -50, the later kinds untouched.
    const uint32_t max = fty_rd32(hw(), FTY_REG_HMC_TX_MAX);
    EXPECT_EQ(fty_init_lan_hmc(hw(), max + 1, 64, 0, 0), FTY_ERR_HMC_OBJECT_COUNT);
    EXPECT_EQ(hw()->hmc.hmc_obj[FTY_HMC_LAN_RX].cnt, 0u);
    // An unknown configuration mode touches nothing.
    ASSERT_EQ(fty_init_lan_hmc(hw(), 64, 64, 0, 0), FTY_SUCCESS);
    EXPECT_EQ(hw()->hmc.sd_cnt, 1u);
    EXPECT_EQ(hw()->hmc.hmc_obj[FTY_HMC_LAN_FULL].size, 10240u);
    EXPECT_EQ(hw()->hmc.hmc_obj[FTY_HMC_LAN_RX].base, 8192u);
    EXPECT_EQ(fty_configure_lan_hmc(hw(), 3), FTY_ERR_HMC_SD_TYPE);
    EXPECT_FALSE(model()->RegisterWritten(FTY_REG_HMC_BASE));
}

TEST_F(Hmc, DirectAndPagedSegmentsAsTheControllerIsToldOfThem) {
    struct Case {
        int32_t mode;
        uint32_t lowBits;  // of the SD data register: 0x800 | direct 2 | valid 1
    };
    for (const Case c :
         {Case{FTY_HMC_MODEL_DIRECT_ONLY, 0x803}, Case{FTY_HMC_MODEL_PAGED_ONLY, 0x801}}) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(fty_init_lan_hmc(hw(), 64, 64, 0, 0), FTY_SUCCESS);
        ASSERT_EQ(fty_configure_lan_hmc(hw(), c.mode), FTY_SUCCESS);
        const fty_hmc_sd_entry& sd = hw()->hmc.sd_entry[0];
        EXPECT_EQ(sd.valid, 1);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_SD_DATA_LOW) & 0xFFF, c.lowBits);
        if (c.mode == FTY_HMC_MODEL_PAGED_ONLY) {
            EXPECT_EQ(sd.pd_ref_cnt, 3u);  // 10240 bytes: three pages
            uint64_t slot = 0;
            std::memcpy(&slot, static_cast<uint8_t*>(sd.pd_page.va) + 8, 8);
            EXPECT_EQ(slot, sd.pd_entry[1].bp.pa | 1);
        }
        // The base and count registers of the receive contexts.
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_HMC_BASE + 0x200 + 4 * hw()->pf_id), 8192u / 512);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_HMC_COUNT + 0x200 + 4 * hw()->pf_id), 64u);
        uint8_t* a = nullptr;
        uint8_t* b = nullptr;
        ASSERT_EQ(fty_hmc_get_object_va(hw(), &a, FTY_HMC_LAN_RX, 0), FTY_SUCCESS);
        ASSERT_EQ(fty_hmc_get_object_va(hw(), &b, FTY_HMC_LAN_RX, 1), FTY_SUCCESS);
        EXPECT_EQ(b - a, 32);
        EXPECT_EQ(fty_hmc_get_object_va(hw(), &a, FTY_HMC_LAN_RX, 64), FTY_ERR_HMC_OBJECT_INDEX);
        ASSERT_EQ(fty_lan_hmc_shutdown(hw()), FTY_SUCCESS);
        EXPECT_EQ(fty_rd32(hw(), FTY_REG_SD_DATA_LOW) & 1, 0u);  // invalidated
        EXPECT_EQ(fty_hmc_get_object_va(hw(), &a, FTY_HMC_LAN_RX, 0), FTY_ERR_BAD_HMC_RECORD);
    }
}

TEST_F(Hmc, PageDescriptorsAreCounted) {
    ASSERT_EQ(fty_init_lan_hmc(hw(), 64, 64, 0, 0), FTY_SUCCESS);
    ASSERT_EQ(fty_configure_lan_hmc(hw(), FTY_HMC_MODEL_PAGED_ONLY), FTY_SUCCESS);
    fty_hmc_sd_entry& sd = hw()->hmc.sd_entry[0];
    ASSERT_EQ(fty_add_pd_table_entry(hw(), &hw()->hmc, 0, nullptr), FTY_SUCCESS);
    EXPECT_EQ(sd.pd_entry[0].ref_cnt, 2u);
    ASSERT_EQ(fty_remove_pd_bp(hw(), &hw()->hmc, 0), FTY_SUCCESS);
    EXPECT_EQ(sd.pd_entry[0].valid, 1);
    ASSERT_EQ(fty_remove_pd_bp(hw(), &hw()->hmc, 0), FTY_SUCCESS);
    EXPECT_EQ(sd.pd_entry[0].valid, 0);
    EXPECT_EQ(fty_rd32(hw(), FTY_REG_PD_INVALIDATE), 0u << 16 | 0u);
    // A paged segment with pages still valid cannot be let go.
    EXPECT_EQ(fty_unref_pd_page(&hw()->hmc, 0), FTY_ERR_WRONG_STATE);
    EXPECT_EQ(fty_free_pd_page(hw(), &hw()->hmc, 0, false), FTY_ERR_HMC_PAGE_REMOVAL);
}

TEST_F(Hmc, ContextsReadBackExactlyAsWritten) {
    ASSERT_EQ(fty_init_lan_hmc(hw(), 64, 64, 0, 0), FTY_SUCCESS);
    ASSERT_EQ(fty_configure_lan_hmc(hw(), FTY_HMC_MODEL_DIRECT_PREFERRED), FTY_SUCCESS);
    std::mt19937_64 random(29);
    // Every field at a value that fills its width (and random bits below).
    auto fill = [&](const fty_context_field* table, uint8_t* record) {
        for (const fty_context_field* f = table; f->width != 0; ++f) {
            const uint64_t mask = f->width >= 64 ? ~uint64_t{0} : (uint64_t{1} << f->width) - 1;
            const uint64_t value = (random() & mask) | (uint64_t{1} << (f->width - 1));
            std::memcpy(record + f->offset, &value, f->size_of);
        }
    };
    fty_hmc_obj_txq tx{};
    fill(FTY_HMC_TXQ_CE_INFO, reinterpret_cast<uint8_t*>(&tx));
    ASSERT_EQ(fty_zero_txq_context(hw(), 5), FTY_SUCCESS);
    ASSERT_EQ(fty_write_txq_context(hw(), 5, &tx), FTY_SUCCESS);
    fty_hmc_obj_txq txBack{};
    ASSERT_EQ(fty_read_txq_context(hw(), 5, &txBack), FTY_SUCCESS);
    EXPECT_EQ(std::memcmp(&tx, &txBack, sizeof tx), 0);
    // The neighbour's context is untouched.
    fty_hmc_obj_txq other{};
    ASSERT_EQ(fty_read_txq_context(hw(), 6, &other), FTY_SUCCESS);
    EXPECT_EQ(other.ring_base, 0u);

    fty_hmc_obj_rxq rx{};
    fill(FTY_HMC_RXQ_CE_INFO, reinterpret_cast<uint8_t*>(&rx));
    ASSERT_EQ(fty_write_rxq_context(hw(), 63, &rx), FTY_SUCCESS);
    fty_hmc_obj_rxq rxBack{};
    ASSERT_EQ(fty_read_rxq_context(hw(), 63, &rxBack), FTY_SUCCESS);
    EXPECT_EQ(std::memcmp(&rx, &rxBack, sizeof rx), 0);
    EXPECT_EQ(fty_write_rxq_context(hw(), 64, &rx), FTY_ERR_HMC_OBJECT_INDEX);
}

}  // namespace
