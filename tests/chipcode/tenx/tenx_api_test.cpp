// Start-up and API of the 10 GbE chip code: the MAC type and register map of every device id,
// the refusal of unknown devices, the wrappers' fallbacks, and the start-up of every model on
// its simulated controller.
#include "chipcode/tenx/tenx_api.h"

#include <gtest/gtest.h>

#include <cstring>

#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_phy.h"
#include "pax/src/paxadapter.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

tenx_hw Scratch(uint16_t vendor, uint16_t device) {
    tenx_hw hw;
    std::memset(&hw, 0, sizeof hw);
    hw.vendor_id = vendor;
    hw.device_id = device;
    return hw;
}

// The register map each MAC type takes, with three entries that tell the generations apart: the
// NVM control register, the first of the map's bit masks and the I2C control register. Written
// by hand from the register layout of each generation (the masks one bit higher from Yimda on,
// the I2C control register at 0x15F5C from Yorva on, the NVM and semaphore registers moved on
// YorvaEM_a), not from the chip code's choice of map, so a type given the wrong map fails here.
struct MapCase {
    uint32_t macType;
    const uint32_t* map;
    uint32_t eec, firstMask, i2cControl;
};
const MapCase kMaps[] = {
    {TENX_MAC_TARKA, tenx_mvals_map1, 0x10010, 0x1, 0x28},
    {TENX_MAC_TARKE, tenx_mvals_map1, 0x10010, 0x1, 0x28},
    {TENX_MAC_TARKE_VF, tenx_mvals_map1, 0x10010, 0x1, 0x28},
    {TENX_MAC_YIMDA, tenx_mvals_map2, 0x10010, 0x2, 0x28},
    {TENX_MAC_YIMDA_VF, tenx_mvals_map2, 0x10010, 0x2, 0x28},
    {TENX_MAC_YORVA, tenx_mvals_map3, 0x10010, 0x2, 0x15F5C},
    {TENX_MAC_YORVA_VF, tenx_mvals_map3, 0x10010, 0x2, 0x15F5C},
    {TENX_MAC_YORVAEM_X, tenx_mvals_map4, 0x10010, 0x2, 0x15F5C},
    {TENX_MAC_YORVAEM_X_VF, tenx_mvals_map4, 0x10010, 0x2, 0x15F5C},
    {TENX_MAC_YORVAEM_A, tenx_mvals_map5, 0x15FF8, 0x2, 0x15F5C},
    {TENX_MAC_YORVAEM_A_VF, tenx_mvals_map5, 0x15FF8, 0x2, 0x15F5C},
};

const MapCase* MapOf(uint32_t mac_type) {
    for (const MapCase& c : kMaps)
        if (c.macType == mac_type) return &c;
    return nullptr;
}

TEST(TenxStartUp, EveryDeviceIdGivesItsMacTypeAndRegisterMap) {
    uint32_t perType[TENX_MAC_TYPE_COUNT] = {};
    for (const tenx_device_id_row& row : tenx_device_id_rows()) {
        tenx_hw hw = Scratch(PAX_VENDOR_ID, row.device_id);
        EXPECT_EQ(tenx_set_mac_type(&hw), TENX_SUCCESS) << std::hex << row.device_id;
        EXPECT_EQ(hw.mac.type, row.mac_type) << std::hex << row.device_id;
        const MapCase* expected = MapOf(row.mac_type);
        ASSERT_NE(expected, nullptr) << row.mac_type;
        EXPECT_EQ(hw.mvals, expected->map) << std::hex << row.device_id;
        ++perType[row.mac_type];
    }
    const uint32_t expected[TENX_MAC_TYPE_COUNT] = {0, 12, 20, 2, 5, 2, 4, 7, 14, 2, 2, 2};
    for (uint32_t t = 0; t < TENX_MAC_TYPE_COUNT; ++t) EXPECT_EQ(perType[t], expected[t]) << t;
    for (const MapCase& c : kMaps) {
        EXPECT_EQ(tenx_mvals_of(c.macType), c.map) << c.macType;
        EXPECT_EQ(c.map[TENX_MVALS_EEC], c.eec) << c.macType;
        EXPECT_EQ(c.map[8], c.firstMask) << c.macType;
        EXPECT_EQ(c.map[TENX_MVALS_I2CCTL], c.i2cControl) << c.macType;
    }
    // Any other type takes the first generation's map.
    EXPECT_EQ(tenx_mvals_of(TENX_MAC_UNKNOWN), tenx_mvals_map1);
    // The map of YorvaEM_a moves the NVM and semaphore registers.
    EXPECT_EQ(tenx_mvals_map5[TENX_MVALS_EEC], 0x15FF8u);
    EXPECT_EQ(tenx_mvals_map5[TENX_MVALS_SWFW_SYNC], 0x15F78u);
}

TEST(TenxStartUp, UnknownDevicesAreRefusedAndLeaveTheRecordUnset) {
    tenx_hw other = Scratch(0x1234, tenx_device_id_rows()[0].device_id);
    EXPECT_EQ(tenx_set_mac_type(&other), TENX_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(other.mvals, nullptr);
    EXPECT_EQ(other.mac.type, TENX_MAC_UNKNOWN);

    tenx_hw unlisted = Scratch(PAX_VENDOR_ID, 0x3AFF);
    EXPECT_EQ(tenx_init_shared_code(&unlisted), TENX_ERR_DEVICE_NOT_SUPPORTED);
    EXPECT_EQ(unlisted.mac.type, TENX_MAC_UNKNOWN);
    EXPECT_EQ(unlisted.mvals, tenx_mvals_map1);
    EXPECT_EQ(unlisted.mac.max_link_up_time, 90u);
}

TEST(TenxStartUp, EmptySlotsAnswerTheirFallbacks) {
    tenx_hw hw = Scratch(PAX_VENDOR_ID, 0x3A30);
    uint32_t speed = 0;
    bool autoneg = false;
    EXPECT_EQ(tenx_get_media_type(&hw), tenx_media_type_unknown);
    EXPECT_EQ(tenx_get_supported_physical_layer(&hw), 0u);
    EXPECT_EQ(tenx_setup_link(&hw, TENX_LINK_SPEED_10GB_FULL, false), TENX_NOT_IMPLEMENTED);
    EXPECT_EQ(tenx_get_link_capabilities(&hw, &speed, &autoneg), TENX_NOT_IMPLEMENTED);
    EXPECT_EQ(tenx_read_eeprom(&hw, 0, nullptr), TENX_NOT_IMPLEMENTED);
    EXPECT_EQ(tenx_setup_internal_phy_link(&hw), TENX_SUCCESS);
    tenx_release_swfw_semaphore(&hw, 1);  // nothing to call
    // A PHY that cannot be identified is never reset.
    EXPECT_EQ(tenx_reset_phy(&hw), TENX_ERR_PHY);
}

TEST(TenxStartUp, VirtualFunctionsRunTheirOwnStartUp) {
    for (uint32_t type : {TENX_MAC_TARKE_VF, TENX_MAC_YIMDA_VF, TENX_MAC_YORVA_VF,
                          TENX_MAC_YORVAEM_X_VF, TENX_MAC_YORVAEM_A_VF}) {
        tenx_hw hw = Scratch(PAX_VENDOR_ID, tenx_device_id_of(type));
        tenx_init_shared_code(&hw);
        EXPECT_EQ(hw.mac.type, type);
        EXPECT_EQ(hw.mac.max_tx_queues, 1u) << type;
        EXPECT_EQ(hw.mac.max_link_up_time, 90u);
    }
}

struct ModelCase {
    const char* model;
    uint32_t coreMacType;
    uint32_t eepromType;
    uint32_t words;
};

class TenxModels : public TenxFixture, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(TenxModels, OpensAndKnowsItsNvm) {
    const ModelCase& c = GetParam();
    PortSpec spec;
    spec.model = c.model;
    ASSERT_TRUE(Open(spec));
    EXPECT_EQ(PaxGetAdapterMacType(handle()), c.coreMacType);
    ASSERT_EQ(tenx_init_eeprom_params(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->eeprom.type, c.eepromType);
    EXPECT_EQ(hw()->eeprom.word_size, c.words);
    uint16_t checksum = 0;
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), &checksum), TENX_SUCCESS);
    tenx_nvm_version version;
    tenx_get_nvm_version(hw(), &version);
    EXPECT_EQ(version.etrack_id, 0x80001A2Bu);
    uint8_t pba[16] = {};
    EXPECT_EQ(tenx_read_pba_string(hw(), pba, sizeof pba), TENX_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(pba), "K98127-005");
}

INSTANTIATE_TEST_SUITE_P(AllModels, TenxModels,
                         ::testing::Values(ModelCase{"tenx-tarka", 0x30001, tenx_eeprom_spi, 4096},
                                           ModelCase{"tenx-tarke", 0x30002, tenx_eeprom_spi, 8192},
                                           ModelCase{"tenx-yimda", 0x30003, tenx_flash, 2048},
                                           ModelCase{"tenx-yorva", 0x30004, tenx_flash, 8192},
                                           ModelCase{"tenx-yorvaem-x", 0x30005, tenx_flash, 8192},
                                           ModelCase{"tenx-yorvaem-a", 0x30006, tenx_flash, 8192}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             std::string name = info.param.model + 5;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace tenxtest
