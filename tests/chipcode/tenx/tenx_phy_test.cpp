// PHY and module identification and access: the PHY search and its types, MDIO registers, PHY
// reset and copper link set-up, SFP+ and QSFP+ identification with the support decision, the
// bit-banged module bus on both register layouts, the rate selects, the module list in the
// EEPROM, and the tarke thermal sensor on the module bus.
#include "chipcode/tenx/tenx_phy.h"

#include <gtest/gtest.h>

#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

class Phy : public TenxFixture {
  protected:
    bool OpenWithPhy(const char* model, nlohmann::json phy, uint16_t device = 0) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = {{"phy", std::move(phy)}};
        return Open(spec);
    }
};

TEST(PhyTypes, IdentifiersNameTheirTypes) {
    EXPECT_EQ(tenx_get_phy_type_from_id(0x01540221), TENX_PHY_BASE_T_1);
    EXPECT_EQ(tenx_get_phy_type_from_id(0x00A19410), TENX_PHY_TNX);
    EXPECT_EQ(tenx_get_phy_type_from_id(0x01540250), TENX_PHY_BASE_T_2);
    EXPECT_EQ(tenx_get_phy_type_from_id(0x03429050), TENX_PHY_NL);
    EXPECT_EQ(tenx_get_phy_type_from_id(0x01410EA0), TENX_PHY_EXT_2);
    EXPECT_EQ(tenx_get_phy_type_from_id(0x12345670), TENX_PHY_UNKNOWN);
}

TEST_F(Phy, SearchFindsThePhyAndItsType) {
    const struct {
        nlohmann::json phy;
        uint32_t type;
        uint32_t address;
        uint32_t id;
    } cases[] = {
        {{{"id", "0x01540221"}, {"address", 0}}, TENX_PHY_BASE_T_1, 0, 0x01540220},
        {{{"id", "0x00A19410"}, {"address", 7}}, TENX_PHY_TNX, 7, 0x00A19410},
        {{{"id", "0x12345670"}, {"address", 3}, {"extended_ability", "0xA4"}},
         TENX_PHY_GENERIC,
         3,
         0x12345670},
        {{{"id", "0x12345670"}, {"extended_ability", 0}}, TENX_PHY_OTHER, 0, 0x12345670},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phy.dump());
        ASSERT_TRUE(OpenWithPhy("tenx-yimda", c.phy));
        EXPECT_EQ(tenx_identify_phy(hw()), TENX_SUCCESS);
        EXPECT_EQ(hw()->phy.type, c.type);
        EXPECT_EQ(hw()->phy.addr, c.address);
        EXPECT_EQ(hw()->phy.id, c.id);
        EXPECT_EQ(hw()->phy.semaphore_mask, TENX_GSSR_PHY0_SM);
        Close();
    }
    ASSERT_TRUE(OpenWithPhy("tenx-yimda", "none"));
    EXPECT_EQ(tenx_identify_phy(hw()), TENX_ERR_PHY_ADDR_INVALID);
    EXPECT_EQ(hw()->phy.addr, 0u);
    Close();
    // Yorva assumes its usual PHY when none answers.
    ASSERT_TRUE(OpenWithPhy("tenx-yorva", "none"));
    EXPECT_EQ(tenx_identify_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->phy.id, 0x01540220u);
    EXPECT_EQ(hw()->phy.type, TENX_PHY_BASE_T_1);
}

TEST_F(Phy, RegistersResetAndCopperLinkSetUp) {
    ASSERT_TRUE(OpenWithPhy("tenx-yimda", nlohmann::json::object()));
    uint16_t value = 0;
    ASSERT_EQ(tenx_get_phy_firmware_version(hw(), &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0x0104);
    ASSERT_EQ(tenx_write_phy_reg(hw(), 0xC401, 7, 0xBEEF), TENX_SUCCESS);
    ASSERT_EQ(tenx_read_phy_reg(hw(), 0xC401, 7, &value), TENX_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
    EXPECT_EQ(model()->RegisterValue(0x10160) & 0x2, 0u);  // the PHY semaphore is given back

    uint32_t speed = 0;
    bool autoneg = false;
    ASSERT_EQ(tenx_get_link_capabilities(hw(), &speed, &autoneg), TENX_SUCCESS);
    EXPECT_EQ(speed,
              TENX_LINK_SPEED_10GB_FULL | TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL);
    EXPECT_TRUE(autoneg);
    ASSERT_EQ(tenx_setup_link(hw(), TENX_LINK_SPEED_1GB_FULL | TENX_LINK_SPEED_100_FULL, false),
              TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->Register(7, 0x20) & 0x1000, 0);
    EXPECT_EQ(model()->phy()->Register(7, 0xC400) & 0x8000, 0x8000);
    EXPECT_EQ(model()->phy()->Register(7, 0x10) & 0x180, 0x100);
    EXPECT_EQ(model()->phy()->autonegRestarts(), 1u);
    EXPECT_EQ(tenx_get_supported_physical_layer(hw()), TENX_PHYSICAL_LAYER_10GBASE_T |
                                                           TENX_PHYSICAL_LAYER_1000BASE_T |
                                                           TENX_PHYSICAL_LAYER_100BASE_TX);

    // The reset polls until the PHY is back (the module's PHY start-up installed it).
    EXPECT_EQ(tenx_reset_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->resets(), 1u);
    model()->SetRegister(TENX_MMNGC, 0x1);  // manageability vetoes PHY resets
    EXPECT_EQ(tenx_reset_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->resets(), 1u);

    ASSERT_EQ(tenx_set_phy_power(hw(), true), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->Register(30, 0) & 0x800, 0);
}

TEST_F(Phy, OverTemperatureStopsThePhyReset) {
    ASSERT_TRUE(OpenWithPhy("tenx-tarke", {{"id", "0x03A1B420"}}, 0x3A18));
    model()->phy()->SetOverTemperature(true);
    EXPECT_EQ(tenx_tn_check_overtemp(hw()), TENX_ERR_OVERTEMP);
    EXPECT_EQ(tenx_reset_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->resets(), 0u);
    hw()->phy.reset_if_overtemp = 1;
    EXPECT_EQ(tenx_reset_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->resets(), 1u);
}

TEST_F(Phy, NlResetRunsTheModuleScriptFromTheEeprom) {
    ASSERT_TRUE(OpenWithPhy("tenx-tarke", {{"id", "0x03429050"}}, 0x3A1A));
    ASSERT_EQ(tenx_identify_phy(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->phy.type, TENX_PHY_NL);
    hw()->phy.sfp_type = TENX_SFP_TYPE_DA_CU_CORE0;
    ASSERT_EQ(tenx_reset_phy_nl(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->phy()->resets(), 1u);
    // The script: a 5 ms delay, then two data words for registers 0xC000 and 0xC001.
    EXPECT_EQ(model()->phy()->Register(1, 0xC000), 0x1234);
    EXPECT_EQ(model()->phy()->Register(1, 0xC001), 0x5678);
    hw()->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    EXPECT_EQ(tenx_reset_phy_nl(hw()), TENX_ERR_SFP_NOT_SUPPORTED);
}

// ---- Modules -------------------------------------------------------------------------------

struct ModuleCase {
    const char* name;
    nlohmann::json module;  // null: none plugged
    uint8_t allow;
    int32_t status;
    uint32_t sfpType;
    uint32_t phyType;
    uint32_t layer;
};

class Modules : public TenxFixture {
  protected:
    bool OpenPort(const char* model, uint16_t device,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.device = device;
        spec.params = std::move(params);
        return Open(spec);
    }
    void Run(const ModuleCase& c) {
        SCOPED_TRACE(c.name);
        model()->UnplugModule();
        std::string error;
        if (!c.module.is_null()) {
            ASSERT_TRUE(model()->PlugModule(c.module, &error)) << error;
        }
        hw()->phy.type = TENX_PHY_UNKNOWN;
        hw()->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
        hw()->allow_unsupported_sfp = c.allow;
        EXPECT_EQ(tenx_identify_module_generic(hw()), c.status);
        EXPECT_EQ(hw()->phy.sfp_type, c.sfpType);
        EXPECT_EQ(hw()->phy.type, c.phyType);
        if (c.status == TENX_SUCCESS) {
            EXPECT_EQ(tenx_get_supported_phy_sfp_layer_generic(hw()), c.layer);
        }
    }
};

TEST_F(Modules, SfpIdentificationAndSupport) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A));
    const nlohmann::json unknownVendor = "0x123456";
    const ModuleCase cases[] = {
        {"SR of another vendor",
         {{"type", "sfp-sr"}, {"oui", unknownVendor}},
         0,
         TENX_ERR_SFP_NOT_SUPPORTED,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_UNSUPPORTED,
         0},
        {"SR of another vendor, untested allowed",
         {{"type", "sfp-sr"}, {"oui", unknownVendor}},
         1,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_UNKNOWN,
         TENX_PHYSICAL_LAYER_10GBASE_SR},
        {"SR of the maker",
         {{"type", "sfp-sr"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_KORVASH,
         TENX_PHYSICAL_LAYER_10GBASE_SR},
        {"LR of vendor C",
         {{"type", "sfp-lr"}, {"oui", "0x00176A"}},
         0,
         TENX_ERR_SFP_NOT_SUPPORTED,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_UNSUPPORTED,
         0},
        {"1000BASE-T of any vendor",
         {{"type", "sfp-1g-t"}, {"oui", unknownVendor}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_1G_CU_CORE0,
         TENX_PHY_SFP_UNKNOWN,
         TENX_PHYSICAL_LAYER_1000BASE_T},
        {"1000BASE-SX",
         {{"type", "sfp-1g-sx"}, {"oui", unknownVendor}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_1G_SX_CORE0,
         TENX_PHY_SFP_UNKNOWN,
         TENX_PHYSICAL_LAYER_1000BASE_SX},
        {"ER",
         {{"type", "sfp-er"}, {"oui", unknownVendor}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_ER_CORE0,
         TENX_PHY_SFP_UNKNOWN,
         0},
        {"passive cable of vendor A",
         {{"type", "sfp-da-passive"}, {"oui", "0x004076"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_CU_CORE0,
         TENX_PHY_SFP_PASSIVE_OUI_A,
         TENX_PHYSICAL_LAYER_SFP_PLUS_CU},
        {"active limiting cable of vendor B",
         {{"type", "sfp-da-active"}, {"oui", "0x009065"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_ACT_CORE0,
         TENX_PHY_SFP_ACTIVE_OUI_B,
         TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
        {"active cable that is not limiting",
         {{"type", "sfp-da-active"}, {"oui", unknownVendor}, {"bytes", {{"60", 0}}}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_UNKNOWN,
         TENX_PHY_SFP_ACTIVE_UNKNOWN,
         TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
        {"QSFP identifier in an SFP cage",
         {{"type", "sfp-sr"}, {"bytes", {{"0", 13}}}},
         1,
         TENX_ERR_SFP_NOT_SUPPORTED,
         TENX_SFP_TYPE_UNKNOWN,
         TENX_PHY_SFP_UNSUPPORTED,
         0},
        {"no module", nullptr, 1, TENX_ERR_SFP_NOT_PRESENT, TENX_SFP_TYPE_NOT_PRESENT,
         TENX_PHY_UNKNOWN, 0},
    };
    for (const ModuleCase& c : cases) Run(c);
    // A module that does 1 and 10 Gb/s of the same reach is multispeed.
    Run({"multispeed SR",
         {{"type", "sfp-sr"}, {"bytes", {{"6", 1}}}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_KORVASH,
         TENX_PHYSICAL_LAYER_10GBASE_SR});
    EXPECT_EQ(hw()->phy.multispeed_fiber, 1);
    EXPECT_EQ(hw()->phy.sfp_setup_needed, 1);
}

TEST_F(Modules, CapabilityWordAcceptsAnyModuleAndPortOneTakesTheSecondOfAPair) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A, {{"device_caps", "0x81"}, {"port", 1}}));
    Run({"SR of another vendor",
         {{"type", "sfp-sr"}, {"oui", "0x123456"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE1,
         TENX_PHY_SFP_UNKNOWN,
         TENX_PHYSICAL_LAYER_10GBASE_SR});
    Run({"passive cable of vendor A",
         {{"type", "sfp-da-passive"}, {"oui", "0x004076"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_CU_CORE1,
         TENX_PHY_SFP_PASSIVE_OUI_A,
         TENX_PHYSICAL_LAYER_SFP_PLUS_CU});
}

TEST_F(Modules, QsfpIdentificationAndSupport) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A22));
    const ModuleCase cases[] = {
        {"SR of the maker",
         {{"type", "qsfp-sr"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_QSFP_KORVASH,
         TENX_PHYSICAL_LAYER_10GBASE_SR},
        {"LR of another vendor",
         {{"type", "qsfp-lr"}, {"oui", "0x123456"}},
         0,
         TENX_ERR_SFP_NOT_SUPPORTED,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_SFP_UNSUPPORTED,
         0},
        {"LR of another vendor, untested allowed",
         {{"type", "qsfp-lr"}, {"oui", "0x123456"}},
         1,
         TENX_SUCCESS,
         TENX_SFP_TYPE_SRLR_CORE0,
         TENX_PHY_QSFP_UNKNOWN,
         TENX_PHYSICAL_LAYER_10GBASE_LR},
        {"passive copper",
         {{"type", "qsfp-da-passive"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_CU_CORE0,
         TENX_PHY_QSFP_PASSIVE,
         TENX_PHYSICAL_LAYER_SFP_PLUS_CU},
        {"active cable",
         {{"type", "qsfp-active"}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_ACT_CORE0,
         TENX_PHY_QSFP_ACTIVE,
         TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
        {"active copper by its connector and length",
         {{"type", "qsfp-active"}, {"bytes", {{"131", 0}, {"147", "0x0A"}}}},
         0,
         TENX_SUCCESS,
         TENX_SFP_TYPE_DA_ACT_CORE0,
         TENX_PHY_QSFP_ACTIVE,
         TENX_PHYSICAL_LAYER_SFP_ACTIVE_DA},
        {"nothing it knows",
         {{"type", "qsfp-sr"}, {"bytes", {{"131", 0}}}},
         1,
         TENX_ERR_SFP_NOT_SUPPORTED,
         TENX_SFP_TYPE_UNKNOWN,
         TENX_PHY_SFP_UNSUPPORTED,
         0},
    };
    for (const ModuleCase& c : cases) Run(c);
}

TEST_F(Modules, ProbingAnAbsentModuleGivesItTenTries) {
    ASSERT_TRUE(OpenPort("tenx-yorvaem-x", 0x3A4C));
    uint8_t value = 0;
    // The port's start-up already looked for a module: count from here.
    const uint64_t before = model()->moduleBus().AddressCount(0xA0);
    hw()->phy.sfp_type = TENX_SFP_TYPE_NOT_PRESENT;
    EXPECT_EQ(tenx_read_i2c_eeprom(hw(), 0, &value), TENX_ERR_I2C);
    EXPECT_EQ(model()->moduleBus().AddressCount(0xA0) - before, 10u);
    hw()->phy.sfp_type = TENX_SFP_TYPE_UNKNOWN;
    EXPECT_EQ(tenx_read_i2c_eeprom(hw(), 0, &value), TENX_ERR_I2C);
    EXPECT_EQ(model()->moduleBus().AddressCount(0xA0) - before, 13u);  // three on this MAC type
    EXPECT_EQ(model()->RegisterValue(0x10160) & 0x2, 0u);
}

TEST_F(Modules, RateSelectsAndDiagnosticBytesOnBothBusLayouts) {
    for (const auto& [model_name, device] :
         {std::pair<const char*, uint16_t>{"tenx-tarke", 0x3A23}, {"tenx-yorvaem-x", 0x3A4C}}) {
        SCOPED_TRACE(model_name);
        ASSERT_TRUE(OpenPort(model_name, device, {{"module", {{"type", "sfp-sr"}}}}));
        hw()->phy.media_type = tenx_media_type_fiber_fixed;
        tenx_set_soft_rate_select_speed(hw(), TENX_LINK_SPEED_10GB_FULL);
        EXPECT_EQ(model()->moduleDiagnostics()->bytes()[110] & 0x8, 0x8);
        EXPECT_EQ(model()->moduleDiagnostics()->bytes()[118] & 0x8, 0x8);
        tenx_set_soft_rate_select_speed(hw(), TENX_LINK_SPEED_1GB_FULL);
        EXPECT_EQ(model()->moduleDiagnostics()->bytes()[110] & 0x8, 0);
        EXPECT_EQ(model()->moduleDiagnostics()->bytes()[118] & 0x8, 0);
        tenx_set_soft_rate_select_speed(hw(), TENX_LINK_SPEED_100_FULL);
        EXPECT_EQ(model()->moduleDiagnostics()->bytes()[110] & 0x8, 0);

        uint8_t value = 0;
        ASSERT_EQ(tenx_write_i2c_byte(hw(), 0x80, 0xA2, 0x5C), TENX_SUCCESS);
        ASSERT_EQ(tenx_read_i2c_byte(hw(), 0x80, 0xA2, &value), TENX_SUCCESS);
        EXPECT_EQ(value, 0x5C);
        ASSERT_EQ(tenx_read_i2c_eeprom(hw(), 37, &value), TENX_SUCCESS);
        EXPECT_EQ(value, 0x00);
        ASSERT_EQ(tenx_read_i2c_eeprom(hw(), 39, &value), TENX_SUCCESS);
        EXPECT_EQ(value, 0x5C);
        Close();
    }
}

TEST_F(Modules, InitialisationSequenceFromTheModuleList) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A));
    uint16_t list = 0, data = 0;
    const struct {
        uint32_t sfpType;
        int32_t status;
        uint16_t data;
    } cases[] = {
        {TENX_SFP_TYPE_SRLR_CORE0, TENX_SUCCESS, 0x0310},
        {TENX_SFP_TYPE_1G_CU_CORE0, TENX_SUCCESS, 0x0310},
        {TENX_SFP_TYPE_DA_CU_CORE1, TENX_SUCCESS, 0x0300},
        {TENX_SFP_TYPE_UNKNOWN, TENX_ERR_SFP_NOT_SUPPORTED, 0},
        {TENX_SFP_TYPE_NOT_PRESENT, TENX_ERR_SFP_NOT_PRESENT, 0},
        {TENX_SFP_TYPE_LR, TENX_ERR_SFP_NOT_SUPPORTED, 0},  // not in the list
    };
    for (const auto& c : cases) {
        hw()->phy.sfp_type = c.sfpType;
        data = 0;
        EXPECT_EQ(tenx_get_sfp_init_sequence_offsets(hw(), &list, &data), c.status) << c.sfpType;
        if (c.status == TENX_SUCCESS) {
            EXPECT_EQ(data, c.data) << c.sfpType;
        }
    }
    // An entry without a sequence refuses the module.
    hw()->phy.sfp_type = TENX_SFP_TYPE_SRLR_CORE0;
    ASSERT_EQ(tenx_get_sfp_init_sequence_offsets(hw(), &list, &data), TENX_SUCCESS);
    ASSERT_EQ(tenx_write_eeprom(hw(), list, 0xFFFF), TENX_SUCCESS);
    EXPECT_EQ(tenx_get_sfp_init_sequence_offsets(hw(), &list, &data), TENX_ERR_SFP_NOT_SUPPORTED);
}

TEST_F(Modules, TarkeThermalSensorOnTheModuleBus) {
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A));
    ASSERT_EQ(tenx_init_thermal_sensor_thresh(hw()), TENX_SUCCESS);
    EXPECT_EQ(model()->thermalSensor()->bytes()[0x20], 0x5A);
    EXPECT_EQ(model()->thermalSensor()->bytes()[0x19], 0x55);
    const tenx_thermal_diode_data* d = hw()->mac.thermal_sensor_data;
    EXPECT_EQ(d[0].location, 1);
    EXPECT_EQ(d[0].caution_thresh, 0x5A);
    EXPECT_EQ(d[0].max_op_thresh, 0x55);
    EXPECT_EQ(d[1].location, 2);
    EXPECT_EQ(d[1].max_op_thresh, 0x50);
    ASSERT_EQ(tenx_get_thermal_sensor_data(hw()), TENX_SUCCESS);
    EXPECT_EQ(d[0].temp, 0x2E);
    EXPECT_EQ(d[1].temp, 0x31);
    Close();
    ASSERT_TRUE(OpenPort("tenx-tarke", 0x3A1A, {{"port", 1}}));
    EXPECT_EQ(tenx_get_thermal_sensor_data(hw()), TENX_NOT_IMPLEMENTED);
}

}  // namespace
}  // namespace tenxtest
