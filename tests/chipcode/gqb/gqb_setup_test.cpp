// The MAC-type table, the set-up of the operation tables, the dispatch routines' empty answers,
// and the glue to configuration space, the I/O-port window and the software flag.
#include <gtest/gtest.h>

#include <set>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/adapters/module0/gbm_i.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::GqbFixture;

TEST(GqbMacTypes, EveryIdYieldsItsMacTypeWithTheCountsOfEachType) {
    // Device ids per MAC type 1..34.
    const uint32_t expected[gqb_num_macs] = {0, 1,  2, 4, 5,  2, 3, 3,  7,  3, 4, 2,
                                             1, 12, 4, 3, 3,  1, 4, 8,  12, 6, 6, 2,
                                             8, 9,  7, 9, 13, 8, 4, 10, 3,  2, 2};
    uint32_t counts[gqb_num_macs] = {};
    std::set<uint16_t> ids;
    for (const gqb_device_id_entry& e : gqb_device_ids()) {
        ASSERT_GT(e.mac_type, 0u);
        ASSERT_LT(e.mac_type, uint32_t{gqb_num_macs});
        ++counts[e.mac_type];
        EXPECT_TRUE(ids.insert(e.device_id).second) << std::hex << e.device_id;

        gqb_hw hw{};  // a bare record: no register access
        hw.device_id = e.device_id;
        EXPECT_EQ(gqb_set_mac_type(&hw), GQB_SUCCESS);
        EXPECT_EQ(hw.mac.type, e.mac_type);
    }
    for (uint32_t type = 1; type < gqb_num_macs; ++type) {
        EXPECT_EQ(counts[type], expected[type]) << "MAC type " << type;
        EXPECT_EQ(gqb_mac_type_infos()[type].mac_type, type);
    }
    EXPECT_EQ(ids.size(), 173u);
    // The ids the adapter module rewrites are looked up in their rewritten form only.
    EXPECT_EQ(gqb_mac_type_of_device(GQB_DEV_ID_ALIAS_1), uint32_t{gqb_undefined});
    EXPECT_EQ(gqb_mac_type_of_device(GQB_DEV_ID_ALIAS_2), uint32_t{gqb_undefined});
    EXPECT_NE(gqb_mac_type_of_device(GQB_DEV_ID_ALIAS_1_TARGET), uint32_t{gqb_undefined});
    EXPECT_NE(gqb_mac_type_of_device(GQB_DEV_ID_ALIAS_2_TARGET), uint32_t{gqb_undefined});
}

TEST(GqbMacTypes, LibraryMacTypesOfTheUpdatedPartsMatchTheUpdateLibrary) {
    // The update library's device-configuration table names these library MAC types.
    const struct {
        uint32_t chip, library;
    } cases[] = {{gqb_felku, 62}, {gqb_felme, 64},     {gqb_telva, 65},    {gqb_telvo, 67},
                 {gqb_sabri, 68}, {gqb_sabri_otp, 69}, {gqb_felku_vf, 63}, {gqb_dorpo_rev2, 8}};
    for (const auto& c : cases)
        EXPECT_EQ(gqb_mac_type_infos()[c.chip].library_mac_type, c.library) << c.chip;
}

TEST(GqbMacTypes, AnUnknownIdFailsAndLeavesTheTypeAlone) {
    gqb_hw hw{};
    hw.device_id = 0x7E57;
    hw.mac.type = gqb_felko;
    EXPECT_EQ(gqb_set_mac_type(&hw), GQB_ERR_MAC_INIT);
    EXPECT_EQ(hw.mac.type, uint32_t{gqb_felko});
    hw.hw_addr = &hw;  // mapped, but never reached
    EXPECT_EQ(gqb_setup_init_funcs(&hw, true), GQB_ERR_MAC_INIT);
    EXPECT_EQ(hw.mac.ops.reset_hw, nullptr);
}

TEST(GqbSetup, UnmappedRegistersStopTheSetUpBeforeAnyTable) {
    gqb_hw hw{};
    hw.device_id = DeviceOf(gqb_felku);
    EXPECT_EQ(gqb_setup_init_funcs(&hw, false), GQB_ERR_CONFIG);
    EXPECT_EQ(hw.mac.type, uint32_t{gqb_felku});
    EXPECT_EQ(hw.mac.ops.rar_set, nullptr);
    EXPECT_EQ(hw.nvm.ops.read, nullptr);
}

// The generic defaults of the four tables; entries without a default stay empty. A family's
// installer puts only its parameter steps over them.
void ExpectDefaults(const gqb_hw& hw, bool familyBuilt) {
    const gqb_mac_operations& mac = hw.mac.ops;
    if (familyBuilt) {
        EXPECT_NE(mac.init_params, gqb_null_ops_generic);
        EXPECT_NE(mac.init_params, nullptr);
        EXPECT_NE(hw.nvm.ops.init_params, gqb_null_ops_generic);
        EXPECT_NE(hw.phy.ops.init_params, gqb_null_ops_generic);
    } else {
        EXPECT_EQ(mac.init_params, gqb_null_ops_generic);
    }
    EXPECT_EQ(mac.id_led_init, nullptr);
    EXPECT_EQ(mac.check_mng_mode, gqb_null_mng_mode);
    EXPECT_EQ(mac.clear_hw_cntrs, gqb_null_mac_generic);
    EXPECT_EQ(mac.set_lan_id, gqb_set_lan_id_multi_port_pcie);
    EXPECT_EQ(mac.get_link_up_info, gqb_null_link_info);
    EXPECT_EQ(mac.update_mc_addr_list, gqb_null_update_mc);
    EXPECT_EQ(mac.shutdown_serdes, nullptr);
    EXPECT_EQ(mac.write_vfta, gqb_null_write_vfta);
    EXPECT_EQ(mac.config_collision_dist, gqb_config_collision_dist_generic);
    EXPECT_EQ(mac.rar_set, gqb_rar_set_generic);
    EXPECT_EQ(mac.read_mac_addr, gqb_read_mac_addr_generic);
    EXPECT_EQ(mac.validate_mdi_setting, gqb_validate_mdi_setting_generic);
    EXPECT_EQ(mac.get_mac_addr, gqb_get_mac_addr_generic);
    EXPECT_EQ(mac.set_obff_timer, gqb_null_set_obff_timer);
    EXPECT_EQ(mac.acquire_swfw_sync, nullptr);

    const gqb_phy_operations& phy = hw.phy.ops;
    EXPECT_EQ(phy.acquire, gqb_null_ops_generic);
    EXPECT_EQ(phy.set_page, gqb_null_set_page);
    EXPECT_EQ(phy.read_reg_page, gqb_null_read_reg);
    EXPECT_EQ(phy.release, gqb_null_phy_generic);
    EXPECT_EQ(phy.set_d3_lplu_state, gqb_null_lplu_state);
    EXPECT_EQ(phy.write_reg_locked, gqb_null_write_reg);
    EXPECT_EQ(phy.power_down, gqb_null_phy_generic);
    EXPECT_EQ(phy.read_i2c_byte, gqb_read_i2c_byte_null);
    EXPECT_EQ(phy.write_i2c_byte, gqb_write_i2c_byte_null);

    const gqb_nvm_operations& nvm = hw.nvm.ops;
    EXPECT_EQ(nvm.read, gqb_null_read_nvm);
    EXPECT_EQ(nvm.release, gqb_null_nvm_generic);
    EXPECT_EQ(nvm.reload, gqb_reload_nvm_generic);
    EXPECT_EQ(nvm.valid_led_default, gqb_null_led_default);
    EXPECT_EQ(nvm.write, gqb_null_write_nvm);
    EXPECT_EQ(nvm.get_protected_block_size, gqb_get_protected_block_size_generic);
    EXPECT_EQ(nvm.get_protected_blocks, nullptr);
    EXPECT_EQ(nvm.read_protected_blocks, gqb_read_protected_blocks_generic);
    EXPECT_EQ(nvm.write_protected_blocks, gqb_write_protected_blocks_generic);

    const gqb_mbx_operations& mbx = hw.mbx.ops;
    EXPECT_EQ(mbx.read, gqb_null_mbx_transact);
    EXPECT_EQ(mbx.read_posted, gqb_read_posted_mbx);
    EXPECT_EQ(mbx.write_posted, gqb_write_posted_mbx);
    EXPECT_EQ(mbx.check_for_rst, gqb_null_mbx_check_for_flag);
}

TEST(GqbSetup, TheGenericDefaultsComeFirstAndAFamilyOutsideTheBuildIsNotSupported) {
    gqb_hw hw{};
    hw.hw_addr = &hw;
    for (uint32_t type = 1; type < gqb_num_macs; ++type) {
        SCOPED_TRACE(type);
        hw = gqb_hw{};
        hw.hw_addr = &hw;
        hw.device_id = DeviceOf(type);
        const bool built = gqb_family_setup_of(gqb_family_of(type)) != nullptr;
        const int32_t ret = gqb_setup_init_funcs(&hw, false);
        EXPECT_EQ(ret, built ? GQB_SUCCESS : GQB_ERR_CONFIG);
        ExpectDefaults(hw, built);
    }
}

TEST(GqbSetup, ParameterStepsNeedTheirEntryAndReportItsFailure) {
    gqb_hw hw{};
    EXPECT_EQ(gqb_init_mac_params(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_init_nvm_params(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(hw.nvm.write_cycle_ms, 0u);
    EXPECT_EQ(gqb_init_phy_params(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_init_mbx_params(&hw), GQB_ERR_CONFIG);
    hw.nvm.ops.init_params = [](gqb_hw*) { return GQB_ERR_NVM; };
    EXPECT_EQ(gqb_init_nvm_params(&hw), GQB_ERR_NVM);
    EXPECT_EQ(hw.nvm.write_cycle_ms, 10u);
    hw.phy.ops.init_params = gqb_null_ops_generic;
    EXPECT_EQ(gqb_init_phy_params(&hw), GQB_SUCCESS);
}

TEST(GqbDispatch, EmptyEntriesGiveTheirRowsAnswer) {
    gqb_hw hw{};  // every entry empty
    uint16_t word = 0x1234, speed = 0, duplex = 0;
    uint8_t address[6] = {};
    EXPECT_EQ(gqb_read_nvm(&hw, 0, 1, &word), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_write_nvm(&hw, 0, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(gqb_validate_nvm_checksum(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_update_nvm_checksum(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_get_protected_blocks(&hw, nullptr, nullptr, 0, nullptr, 0), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_check_for_link(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_reset_hw(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_init_hw(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_setup_link(&hw), GQB_ERR_CONFIG);
    EXPECT_EQ(gqb_get_speed_and_duplex(&hw, &speed, &duplex), GQB_ERR_CONFIG);
    EXPECT_FALSE(gqb_check_mng_mode(&hw));
    EXPECT_EQ(gqb_get_bus_info(&hw), GQB_SUCCESS);
    EXPECT_EQ(gqb_setup_led(&hw), GQB_SUCCESS);
    EXPECT_EQ(gqb_led_on(&hw), GQB_SUCCESS);
    EXPECT_EQ(gqb_rar_set(&hw, address, 0), GQB_SUCCESS);
    EXPECT_EQ(gqb_read_phy_reg(&hw, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(word, 0x1234);
    EXPECT_EQ(gqb_phy_hw_reset(&hw), GQB_SUCCESS);
    EXPECT_EQ(gqb_check_reset_block(&hw), GQB_SUCCESS);
    EXPECT_EQ(gqb_get_thermal_sensor_data(&hw), GQB_SUCCESS);
    // The defaults' null routines leave buffers alone too.
    gqb_init_nvm_ops_generic(&hw);
    EXPECT_EQ(gqb_read_nvm(&hw, 0, 1, &word), GQB_SUCCESS);
    EXPECT_EQ(word, 0x1234);
}

TEST(GqbDornu, TheRegisterMapMovesOnlyItsListedRegisters) {
    const struct {
        uint32_t offset, dornu;
    } cases[] = {{0x2160, 0x0168}, {0x2168, 0x0160}, {0x5400, 0x0040},
                 {0x5200, 0x0200}, {0x5600, 0x0600}, {0x3820, 0x0440},
                 {0x0000, 0x0000}, {0x5404, 0x5404}, {0x0E00, 0x0E00}};
    for (const auto& c : cases) EXPECT_EQ(gqb_translate_register_dornu(c.offset), c.dornu);
}

// ---- Glue on the simulated controller ----------------------------------------------------------

class GqbGlue : public GqbFixture {};

TEST_F(GqbGlue, ConfigurationWordsFollowTheHalfOfTheirDword) {
    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_felku)}), PAX_SUCCESS);
    uint16_t word = 0;
    gqb_read_pci_cfg(hw(), 0x00, &word);
    EXPECT_EQ(word, PAX_VENDOR_ID);
    gqb_read_pci_cfg(hw(), 0x02, &word);
    EXPECT_EQ(word, DeviceOf(gqb_felku));
    gqb_read_pci_cfg(hw(), 0x08, &word);
    EXPECT_EQ(word & 0xFF, 3);  // the revision
    gqb_read_pci_cfg(hw(), 0x0A, &word);
    EXPECT_EQ(word, 0x0200);  // class 0x020000: subclass and base class
    word = 0xBEEF;
    gqb_read_pci_cfg(hw(), 0x101, &word);
    EXPECT_EQ(word, 0xBEEF);
    uint16_t value = 0x0040;
    EXPECT_EQ(gqb_write_pci_cfg(hw(), 0x0C, &value), 0);
    gqb_read_pci_cfg(hw(), 0x0C, &word);
    EXPECT_EQ(word & 0xFF, 0x40);
    EXPECT_EQ(gqb_read_pcie_cap_reg(hw(), 0x12, &word), 1);
}

TEST_F(GqbGlue, MemoryWriteInvalidateOnlyWithTheCommandRegisterFlag) {
    for (const bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_dorpi),
                        .flags = PAX_INIT_EEPROM | (flag ? PAX_INIT_SETUP_PCI_COMMAND : 0u)}),
                  PAX_SUCCESS);
        uint16_t command = 0;
        gqb_read_pci_cfg(hw(), 0x04, &command);
        hw()->bus.pci_cmd_word = command;
        EXPECT_EQ(gqb_pci_set_mwi(hw()), 0);
        uint16_t after = 0;
        gqb_read_pci_cfg(hw(), 0x04, &after);
        EXPECT_EQ(after, flag ? (command | 0x10) : command);
        EXPECT_EQ(gqb_pci_clear_mwi(hw()), 0);
        gqb_read_pci_cfg(hw(), 0x04, &after);
        EXPECT_EQ(after, command & ~0x10);
    }
}

TEST_F(GqbGlue, TheIoPortWindowReachesTheRegisters) {
    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_dorne)}), PAX_SUCCESS);
    ASSERT_NE(hw()->io_base, 0u);
    EXPECT_EQ(gqb_write_reg_io(hw()->back, GQB_LEDCTL, 0x0E0E0E0E), 0);
    EXPECT_EQ(model()->Register(GQB_LEDCTL), 0x0E0E0E0Eu);
    EXPECT_EQ(gqb_read_reg_io(hw()->back, GQB_LEDCTL), 0x0E0E0E0Eu);
    EXPECT_EQ(gqb_read_reg_io(hw()->back, GQB_STATUS), gqb_read_reg(hw(), GQB_STATUS));
    EXPECT_EQ(gqb_write_reg_io(hw()->back, 0x20000, 1),
              static_cast<int32_t>(PAX_INVALID_MAC_REGISTER));
    EXPECT_EQ(gqb_write_reg_io(nullptr, 0, 1), static_cast<int32_t>(PAX_INVALID_ADAPTER_HANDLE));
    uint32_t value = 0;
    EXPECT_EQ(_PaxGbmReadMacRegisterIo(hw()->back, GQB_LEDCTL, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxGbmReadMacRegisterIo(hw()->back, GQB_LEDCTL, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x0E0E0E0Eu);

    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_dorne), .ioBar = false}), PAX_SUCCESS);
    EXPECT_EQ(gqb_write_reg_io(hw()->back, GQB_LEDCTL, 1), static_cast<int32_t>(PAX_IO_FAILURE));
    EXPECT_EQ(gqb_read_reg_io(hw()->back, GQB_LEDCTL), 0u);
}

TEST_F(GqbGlue, FlashRegisterRoutinesAddTheOffsetToTheBase) {
    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_kosplan)}), PAX_SUCCESS);
    void* base = hw()->hw_addr;
    EXPECT_EQ(gqb_write_flash_reg32(hw(), base, GQB_LEDCTL, 0x11223344), 0);
    EXPECT_EQ(gqb_read_flash_reg32(hw(), base, GQB_LEDCTL), 0x11223344u);
    EXPECT_EQ(gqb_write_flash_reg16(hw(), base, GQB_LEDCTL + 2, 0xAABB), 0);
    EXPECT_EQ(gqb_write_flash_reg8(hw(), base, GQB_LEDCTL, 0x55), 0);
    EXPECT_EQ(gqb_read_flash_reg16(hw(), base, GQB_LEDCTL + 2), 0xAABB);
    EXPECT_EQ(gqb_read_flash_reg8(hw(), base, GQB_LEDCTL), 0x55);
    EXPECT_EQ(model()->Register(GQB_LEDCTL), 0xAABB3355u);
}

TEST_F(GqbGlue, TheSoftwareFlagIsTakenAndGivenBackAndNeverFails) {
    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_uvatlan)}), PAX_SUCCESS);
    EXPECT_EQ(gqb_acquire_swflag_uvarlan_kzd(hw()), GQB_SUCCESS);
    EXPECT_NE(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0u);
    gqb_release_swflag_uvarlan_kzd(hw());
    EXPECT_EQ(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0u);

    // A foreign owner for longer than 100 ms: ignored, the flag untouched.
    ASSERT_EQ(Open({.deviceId = DeviceOf(gqb_uvatlan), .params = {{"firmware_holds", {"swflag"}}}}),
              PAX_SUCCESS);
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_acquire_swflag_uvarlan_kzd(hw()), GQB_SUCCESS);
    EXPECT_GE(NowUs() - start, 100'000u);
    EXPECT_LT(NowUs() - start, 150'000u);
    EXPECT_EQ(model()->Register(GQB_EXTCNF_CTRL) & 0x20, 0u);
}

}  // namespace
