// The 10 GbE model keeps the device ids and MAC types it models, with the little it tells boards
// apart by, in a table of its own; here it is held to the chip code's table row for row, so an
// id added to one side alone, a MAC type numbered apart or a board wired as another stands out.
#include <gtest/gtest.h>

#include <cstdint>

#include "chipcode/tenx/tenx_devids.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"

namespace {

namespace tx = sim::dev::tenx;

TEST(TenxModelIds, TheModelsMacTypesAreTheChipCodes) {
    const struct {
        const char* name;
        uint32_t chip;
        uint32_t model;
    } types[] = {
        {"TENX_MAC_UNKNOWN", TENX_MAC_UNKNOWN, tx::kMacNone},
        {"TENX_MAC_TARKA", TENX_MAC_TARKA, tx::kMacTarka},
        {"TENX_MAC_TARKE", TENX_MAC_TARKE, tx::kMacTarke},
        {"TENX_MAC_TARKE_VF", TENX_MAC_TARKE_VF, tx::kMacTarkeVf},
        {"TENX_MAC_YIMDA", TENX_MAC_YIMDA, tx::kMacYimda},
        {"TENX_MAC_YIMDA_VF", TENX_MAC_YIMDA_VF, tx::kMacYimdaVf},
        {"TENX_MAC_YORVA", TENX_MAC_YORVA, tx::kMacYorva},
        {"TENX_MAC_YORVAEM_X", TENX_MAC_YORVAEM_X, tx::kMacYorvaEmX},
        {"TENX_MAC_YORVAEM_A", TENX_MAC_YORVAEM_A, tx::kMacYorvaEmA},
        {"TENX_MAC_YORVA_VF", TENX_MAC_YORVA_VF, tx::kMacYorvaVf},
        {"TENX_MAC_YORVAEM_X_VF", TENX_MAC_YORVAEM_X_VF, tx::kMacYorvaEmXVf},
        {"TENX_MAC_YORVAEM_A_VF", TENX_MAC_YORVAEM_A_VF, tx::kMacYorvaEmAVf},
    };
    for (const auto& t : types) EXPECT_EQ(t.chip, t.model) << t.name;
}

// The board the model wires for a chip-code variant; kPlain for the variants it does not.
tx::Board BoardOf(tenx_device_variant variant) {
    switch (variant) {
        case TENX_VARIANT_EMX_FIBER_1:
            return tx::Board::kEmxFiber1;
        case TENX_VARIANT_EMA_BACKPLANE_1:
            return tx::Board::kEmaBackplane1;
        case TENX_VARIANT_EMA_BACKPLANE_2:
            return tx::Board::kEmaBackplane2;
        case TENX_VARIANT_EMA_FIBER_1:
            return tx::Board::kEmaFiber1;
        case TENX_VARIANT_EMA_FIBER_4:
            return tx::Board::kEmaFiber4;
        case TENX_VARIANT_EMA_COPPER_2:
            return tx::Board::kEmaCopper2;
        case TENX_VARIANT_EMA_COPPER_3:
            return tx::Board::kEmaCopper3;
        default:
            return tx::Board::kPlain;
    }
}

TEST(TenxModelIds, TheModelsDeviceIdsAreTheChipCodesRowForRow) {
    const auto model = tx::DeviceIdRows();
    const auto rows = tenx_device_id_rows();
    ASSERT_EQ(model.size(), rows.size());
    for (size_t i = 0; i < model.size(); ++i) {
        const tenx_device_id_row& chip = rows[i];
        SCOPED_TRACE(chip.device_id);
        EXPECT_EQ(model[i].deviceId, chip.device_id);
        EXPECT_EQ(model[i].macType, chip.mac_type);
        EXPECT_EQ(model[i].board, BoardOf(chip.variant));
        EXPECT_EQ((model[i].flags & tx::kIdCopper) != 0, chip.media_type == tenx_media_type_copper);
        EXPECT_EQ((model[i].flags & tx::kIdQsfpSharedBus) != 0,
                  (chip.flags & TENX_DEVF_QSFP_SHARED_BUS) != 0);
    }
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const tenx_device_id_row* chip = tenx_find_device_id(static_cast<uint16_t>(id));
        const tx::DeviceIdRow* row = tx::FindDeviceId(static_cast<uint16_t>(id));
        ASSERT_EQ(chip == nullptr, row == nullptr) << std::hex << id;
        if (chip != nullptr) {
            ASSERT_EQ(chip->mac_type, row->macType) << std::hex << id;
        }
    }
}

}  // namespace
