// Module 6 of the core's module table: which devices the switch-host module takes and by which
// MAC type, the chip code's own decision and its wrappers over empty operation slots. The ids and
// MAC types are written out here as the hardware's description gives them, and the code's id table
// is held against the model's, so that a wrong id on either side shows.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "chipcode/swq/swq_api.h"
#include "chipcode/swq/swq_common.h"
#include "chipcode/swq/swq_devids.h"
#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxmodule.h"
#include "platform/sim/devices/swq/swq_model.h"

namespace {

TEST(SwqModuleEntry, DevicesAndMacTypesByPciIds) {
    struct Case {
        uint16_t vendor;
        uint16_t device;
        PaxMacType macType;
        const char* branding;
    };
    const Case cases[] = {
        {0x7A5C, 0x3D40, 0x60001, "Korvash Switch Host Interface S100 for QSFP"},
        {0x7A5C, 0x3D41, 0x60001, "Korvash Switch Host Interface S100 for SFP"},
        {0x7A5C, 0x3D42, 0x60001, "Korvash Switch Host Interface S100 for backplane"},
        {0x7A5C, 0x3D48, 0x60002, "Korvash Switch Host Interface S100 Virtual Function"},
        {0x7A5C, 0x3D49, 0, "Unknown Device"},  // the maker's, not a switch host
        {0x1234, 0x3D48, 0, "Unknown Device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        PCI_DEVICE header{};
        header.VendorId = c.vendor;
        header.DeviceId = c.device;
        EXPECT_EQ(_PaxSwqGetMacTypeFromPci(&header), c.macType);
        EXPECT_EQ(_PaxSwqIsDeviceSupported(&header), c.macType != 0);
        const PaxPciIdRecord ids = {c.vendor, c.device, PAX_VENDOR_ID, 1, 0};
        EXPECT_EQ(PaxModuleIsDeviceSupportedByIds(&ids, 6), c.macType != 0);
        uint32_t index = 99;
        EXPECT_EQ(PaxModuleFindForIds(&ids, &index), c.macType != 0);
        if (c.macType != 0) {
            EXPECT_EQ(index, 6u);
        }
        char text[128] = {};
        uint32_t length = sizeof text;
        EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 6), PAX_SUCCESS);
        EXPECT_STREQ(text, c.branding);
    }
    EXPECT_EQ(PaxModuleGetModuleKey(6), PaxModuleKeyTable[6]);
}

// The code's ids and MAC types against the model's and the hardware's description.
TEST(SwqModuleEntry, TheCodesIdsAreTheModelsIds) {
    namespace swq = sim::dev::swq;
    const struct {
        const char* name;
        uint32_t code, model;
    } rows[] = {
        {"PF, QSFP", SWQ_DEVID_PF_QSFP, swq::kDevicePfQsfp},
        {"PF, SFP", SWQ_DEVID_PF_SFP, swq::kDevicePfSfp},
        {"PF, backplane", SWQ_DEVID_PF_BP, swq::kDevicePfBackplane},
        {"VF", SWQ_DEVID_VF, swq::kDeviceVf},
        {"PF MAC type", PAX_SWQ_MAC_TYPE_PF, 0x60001},
        {"VF MAC type", PAX_SWQ_MAC_TYPE_VF, 0x60002},
        {"chip code's PF type", SWQ_MAC_TYPE_PF, 1},
        {"chip code's VF type", SWQ_MAC_TYPE_VF, 2},
    };
    for (const auto& r : rows) EXPECT_EQ(r.code, r.model) << r.name;
    const std::vector<std::pair<uint32_t, uint32_t>> table = {{swq::kDevicePfQsfp, 1},
                                                              {swq::kDevicePfSfp, 1},
                                                              {swq::kDevicePfBackplane, 1},
                                                              {swq::kDeviceVf, 2}};
    std::vector<std::pair<uint32_t, uint32_t>> code;
    for (const SwqDeviceId& row : SWQ_DEVICE_IDS) code.push_back({row.device_id, row.mac_type});
    EXPECT_EQ(code, table);
}

TEST(SwqChipCode, MacTypeDecisionLeavesTheTypeOnARejectedId) {
    struct Case {
        uint16_t vendor;
        uint16_t device;
        int32_t result;
        uint32_t type;  // starting from type 7, which a rejection must leave alone
    };
    const Case cases[] = {
        {0x7A5C, 0x3D40, SWQ_SUCCESS, 1},
        {0x7A5C, 0x3D48, SWQ_SUCCESS, 2},
        {0x7A5C, 0x3D49, SWQ_ERR_PARAM, 7},
        {0x1234, 0x3D48, SWQ_ERR_PARAM, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        swq_hw hw{};
        hw.vendor_id = c.vendor;
        hw.device_id = c.device;
        hw.mac.type = 7;
        EXPECT_EQ(swq_set_mac_type(&hw), c.result);
        EXPECT_EQ(hw.mac.type, c.type);
    }
}

TEST(SwqChipCode, SharedCodeMacTypeSkipsAForeignVendor) {
    swq_hw hw{};
    hw.vendor_id = 0x1234;
    hw.device_id = 0x3D41;
    hw.mac.type = 7;
    EXPECT_EQ(_PaxSwqGetMacTypeFromSharedCode(&hw), 0u);
    EXPECT_EQ(hw.mac.type, 0u);
    hw.vendor_id = PAX_VENDOR_ID;
    EXPECT_EQ(_PaxSwqGetMacTypeFromSharedCode(&hw), 0x60001u);
}

TEST(SwqChipCode, WrappersOverEmptySlots) {
    swq_hw hw{};
    EXPECT_EQ(swq_reset_hw(&hw), SWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(swq_start_hw(&hw), SWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(swq_stop_hw(&hw), SWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(swq_get_bus_info(&hw), SWQ_NOT_IMPLEMENTED);
    EXPECT_EQ(swq_get_fault(&hw, 0, nullptr), SWQ_NOT_IMPLEMENTED);
    EXPECT_TRUE(swq_is_slot_appropriate(&hw));
    swq_set_dma_mask(&hw, ~0ull);  // no slot: nothing happens
    swq_init_ops_generic(&hw);
    EXPECT_EQ(hw.mac.ops.get_bus_info, &swq_get_bus_info_generic);
    EXPECT_EQ(hw.mac.dglort_map, 0xFFFFu);
}

}  // namespace
