// The 1 GbE module's entry and open on the simulated controller: MAC types from the PCI ids,
// the slots the filler writes by MAC type, the open flags, the register paths and ranges, the
// indirect window, PHY address and page rules, and the MAC address with its EEPROM reload.
#include <gtest/gtest.h>

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "pax/src/pax.h"
#include "pax/src/paxmodule.h"
#include "platform/sim/clock.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gbmtest::DeviceOfLibraryType;
using gbmtest::GbmFixture;
using gbmtest::Interface;
using gbmtest::Port;
using gbmtest::PortImage;

PCI_DEVICE Header(uint16_t vendor, uint16_t device) {
    PCI_DEVICE header{};
    header.VendorId = vendor;
    header.DeviceId = device;
    header.SubsystemVendorId = PAX_VENDOR_ID;
    header.SubsystemId = 0x0001;
    header.RevisionId = 2;
    return header;
}

TEST(GbmEntry, MacTypesComeFromTheChipCodesTableAndAliasedIdsAreStoredReplaced) {
    // Every chip-code MAC type of the table gives the library's number of its type.
    for (uint32_t chip = 1; chip < gqb_num_macs; ++chip) {
        SCOPED_TRACE(chip);
        const PCI_DEVICE header = Header(PAX_VENDOR_ID, gqb_first_device_id(chip));
        EXPECT_EQ(_PaxGbmGetMacIdFromPci(&header, nullptr),
                  gqb_mac_type_infos()[chip].library_mac_type);
        EXPECT_TRUE(_PaxGbmIsDeviceSupported(&header));
    }
    const struct {
        uint16_t device, stored;
        PaxMacType macType;
    } aliases[] = {{0x10BE, 0x10F5, 51}, {0xFF20, 0xF0E0, 64}};
    for (const auto& a : aliases) {
        gqb_hw hw{};
        const PCI_DEVICE header = Header(PAX_VENDOR_ID, a.device);
        EXPECT_EQ(_PaxGbmGetMacIdFromPci(&header, &hw), a.macType);
        EXPECT_EQ(hw.device_id, a.stored);
        EXPECT_EQ(hw.subsystem_device_id, 0x0001);
        EXPECT_EQ(hw.revision_id, 2);
    }
    const PCI_DEVICE unknown = Header(PAX_VENDOR_ID, 0x7E57);
    const PCI_DEVICE foreign = Header(0x1234, gqb_first_device_id(gqb_felku));
    EXPECT_EQ(_PaxGbmGetMacIdFromPci(&unknown, nullptr), 0u);
    EXPECT_FALSE(_PaxGbmIsDeviceSupported(&unknown));
    EXPECT_FALSE(_PaxGbmIsDeviceSupported(&foreign));
    EXPECT_FALSE(_PaxGbmIsDeviceSupported(nullptr));
    for (uint16_t id : {0x10CA, 0x1520, 0x152D, 0x152F}) EXPECT_TRUE(_PaxGbmIsVirtualFunction(id));
    EXPECT_FALSE(_PaxGbmIsVirtualFunction(0x10ED));
}

class GbmOpen : public GbmFixture {};

TEST_F(GbmOpen, TheFillerWritesTheSlotsOfEachMacType) {
    struct Case {
        uint32_t macType;
        bool eraseAndSizeWord;  // the EEPROM-size word of the 13 to 20 group
        bool wordByWord;        // image writes and per-port addresses of 64 and up
        bool eTrack;
        bool nvmVersion;
        bool firmwareVersion;
        uint32_t msix;
    };
    const Case cases[] = {
        {13, true, false, false, true, false, 0},
        {20, true, false, false, true, false, 0},
        {31, false, false, false, true, false, 0x4000},
        {40, false, false, false, true, false, 0},
        {62, false, false, true, true, false, 0x4000},
        {64, false, true, true, true, false, 0x4000},
        {67, false, true, true, true, false, 0x4000},
        {68, false, true, true, true, true, 0x4000},
        {69, false, true, true, false, true, 0x4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.macType);
        // MAC type 68 with its flash: without one it keeps no NVM version text either.
        ASSERT_EQ(OpenPort({.macType = c.macType,
                            .interface = Interface::kNone,
                            .flash = c.macType == 68 ? "mx-25l-family-2m" : ""}),
                  PAX_SUCCESS);
        EXPECT_EQ(PaxGetAdapterMacType(handle()), c.macType);
        const PaxDispatchSlots& s = slots();
        EXPECT_EQ(s.EraseEeprom != nullptr, c.eraseAndSizeWord);
        EXPECT_EQ(s.VerifyEepromSizeWord == _PaxGbmCheckEepromSizeWord, c.eraseAndSizeWord);
        EXPECT_EQ(s.UpdateEepromSizeWord == _PaxGbmSetEepromSizeWord,
                  c.eraseAndSizeWord || c.macType >= 60);
        EXPECT_EQ(s.WriteEepromImage == _PaxGbmWriteEepromImageWordByWord, c.wordByWord);
        EXPECT_EQ(s.ReadMacAddressFromEeprom == _PaxGbmReadPortMacAddressFromEeprom, c.wordByWord);
        EXPECT_EQ(s.ReadETrackId != nullptr, c.eTrack);
        EXPECT_EQ(s.GetNvmVersionString != nullptr, c.nvmVersion);
        EXPECT_EQ(s.GetFirmwareVersionString != nullptr, c.firmwareVersion);
        EXPECT_EQ(PaxGetMsixBarSize(handle()), c.msix);
        EXPECT_EQ(PaxGetAdapterModuleNumber(handle()), 0u);
        EXPECT_EQ(s.ReadMacRegister16, nullptr);
        EXPECT_EQ(PaxReadMacRegister16(handle(), 0, nullptr), 1u);
    }
}

TEST_F(GbmOpen, OpenFlagsSettleTheRegisterPath) {
    // Both register paths at once are refused before anything is made.
    EXPECT_EQ(OpenPort({}, {}, {}, PAX_INIT_EEPROM | 0x6), 1u);

    // I/O-port registers: the window at the I/O BAR, which applies no offset map.
    ASSERT_EQ(OpenPort({}, {}, {}, PAX_INIT_EEPROM | PAX_INIT_IO_PORT_REGISTERS), PAX_SUCCESS);
    EXPECT_EQ(slots().ReadMacRegister32, _PaxGbmReadMacRegisterIo);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadMacRegister32(handle(), 0x5400, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x005C7A02u);  // receive address 0 from the EEPROM
    EXPECT_EQ(PaxReadMacRegister32(handle(), 0x20000, &value), PAX_INVALID_MAC_REGISTER);
    adapter()->IoPortBase = 0;
    EXPECT_EQ(PaxReadMacRegister32(handle(), 0x8, &value), PAX_IO_FAILURE);

    // Without an I/O BAR the configuration window stands in, which this controller does not
    // answer: the open is refused.
    gqbtest::Device noIo;
    noIo.deviceId = DeviceOfLibraryType(64);
    noIo.ioBar = false;
    noIo.realModule = true;
    noIo.flags = PAX_INIT_EEPROM | PAX_INIT_IO_PORT_REGISTERS;
    EXPECT_EQ(Open(noIo), PAX_ADAPTER_INIT_FAILED);

    // The transmit/receive flag brings flash identification with it.
    ASSERT_EQ(OpenPort({}, {}, {}, PAX_INIT_EEPROM | PAX_INIT_TRANSMIT_RECEIVE), PAX_SUCCESS);
    uint32_t flags = 0;
    ASSERT_EQ(PaxGetInitFlags(handle(), &flags), PAX_SUCCESS);
    EXPECT_EQ(flags, PAX_INIT_EEPROM | PAX_INIT_TRANSMIT_RECEIVE | PAX_INIT_FLASH);
    EXPECT_EQ(PaxGetSupportedFeatures(handle()), 0x6055u | 0x88000u | 0x8010000u);

    // Method 1 of the register-access slot selects the I/O window, method 2 the memory window.
    ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), 1, 0), PAX_SUCCESS);
    EXPECT_EQ(slots().ReadMacRegister32, _PaxGbmReadMacRegisterIo);
    ASSERT_EQ(PaxSetRegisterAccessMethod(handle(), 2, 0), PAX_SUCCESS);
    EXPECT_EQ(slots().ReadMacRegister32, _PaxGbmReadMacRegister32);
}

TEST_F(GbmOpen, MemoryRegistersKeepToTheirMacTypesRanges) {
    const struct {
        uint32_t macType;
        uint32_t offset;
        PaxStatus status;
    } cases[] = {
        {3, 0x57FC, PAX_SUCCESS},
        {3, 0x5800, PAX_INVALID_MAC_REGISTER},
        {3, 0x10000, PAX_SUCCESS},
        {3, 0x20000, PAX_INVALID_MAC_REGISTER},
        {62, 0x5800, PAX_SUCCESS},
        {62, 0x1FFFC, PAX_SUCCESS},
        {62, 0x20000, PAX_INVALID_MAC_REGISTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.macType << " 0x" << std::hex << c.offset);
        if (PaxGetAdapterMacType(handle()) != c.macType) {
            // MAC type 68 with its flash: without one it keeps no NVM version text either.
            ASSERT_EQ(OpenPort({.macType = c.macType,
                                .interface = Interface::kNone,
                                .flash = c.macType == 68 ? "mx-25l-family-2m" : ""}),
                      PAX_SUCCESS);
        }
        uint32_t value = 0;
        EXPECT_EQ(_PaxGbmReadMacRegister32(handle(), c.offset, &value), c.status);
        EXPECT_EQ(_PaxGbmWriteMacRegister32(handle(), c.offset, 0), c.status);
    }
    EXPECT_EQ(_PaxGbmReadMacRegister32(handle(), 0, nullptr), 1u);
    EXPECT_EQ(_PaxGbmReadMacRegister32(nullptr, 0, nullptr), PAX_INVALID_ADAPTER_HANDLE);

    // The oldest part keeps the receive addresses at 0x40: the memory window reads its 0x5400
    // there, the I/O window (no offset map) only at 0x40 itself.
    ASSERT_EQ(OpenPort({.macType = 1, .part = "93c46", .interface = Interface::kNone}),
              PAX_SUCCESS);
    uint32_t mapped = 0;
    ASSERT_EQ(_PaxGbmReadMacRegister32(handle(), 0x5400, &mapped), PAX_SUCCESS);
    const auto* window = static_cast<const uint8_t*>(adapter()->RegisterAddress);
    EXPECT_NE(mapped, 0u);
    EXPECT_EQ(mapped, PaxMmioRead32(window + 0x0040));
    EXPECT_NE(mapped, PaxMmioRead32(window + 0x5400));
    EXPECT_EQ(_PaxGbmTranslateRegisterOffset(0x5400), 0x0040u);
}

TEST_F(GbmOpen, TheIndirectWindowGivesUpAfterFiftyPolls) {
    ASSERT_EQ(OpenPort({.macType = 52, .interface = Interface::kNone}), PAX_SUCCESS);
    uint32_t value = 0;
    const uint64_t start = NowUs();
    EXPECT_EQ(_PaxGbmReadIndirectMacRegister32(handle(), 0x100, &value), PAX_TIMEOUT_ERROR);
    EXPECT_GE(NowUs() - start, 100u);
    EXPECT_EQ(_PaxGbmWriteIndirectMacRegister32(handle(), 0x100, 1), PAX_TIMEOUT_ERROR);
    // Other MAC types reach the register itself.
    ASSERT_EQ(OpenPort({.interface = Interface::kNone}), PAX_SUCCESS);
    ASSERT_EQ(_PaxGbmReadIndirectMacRegister32(handle(), 0x5400, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x005C7A02u);
}

TEST_F(GbmOpen, TheMacAddressComesFromTheReceiveAddressAndAZeroOneReloadsTheEeprom) {
    ASSERT_EQ(OpenPort({}, PortImage(1024)), PAX_SUCCESS);
    const uint8_t expected[6] = {0x02, 0x7A, 0x5C, 0x00, 0x11, 0x44};
    uint8_t address[6] = {};
    uint64_t reloads = model()->stats().nvmReloads;
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), address), PAX_SUCCESS);
    EXPECT_EQ(std::memcmp(address, expected, 6), 0);
    EXPECT_EQ(model()->stats().nvmReloads, reloads);
    EXPECT_EQ(std::memcmp(hw()->mac.perm_addr, expected, 6), 0);

    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x5400, 0), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(handle(), 0x5404, 0x80000000), PAX_SUCCESS);
    std::memset(address, 0, sizeof address);
    const uint64_t start = NowUs();
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), address), PAX_SUCCESS);
    EXPECT_EQ(model()->stats().nvmReloads, reloads + 1);
    EXPECT_GE(NowUs() - start, 100'000u);
    EXPECT_EQ(std::memcmp(address, expected, 6), 0);
    EXPECT_EQ(PaxReadAdapterMacAddress(handle(), nullptr), 1u);
}

TEST_F(GbmOpen, PhyAddressAndPageRegisters) {
    ASSERT_EQ(OpenPort({.interface = Interface::kNone}), PAX_SUCCESS);
    hw()->phy.id = 0x01410C20;
    hw()->phy.type = gqb_phy_m88;
    ASSERT_EQ(PaxSetPhyAddress(handle(), 7), PAX_SUCCESS);
    EXPECT_EQ(PaxSetPhyAddress(handle(), 32), 1u);
    EXPECT_EQ(PaxGetPhyAddress(handle()), 7u);
    uint32_t id = 0;
    ASSERT_EQ(PaxGetPhyId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x01410C20u);

    const struct {
        uint32_t type;
        uint16_t reg;
        uint32_t value;
        bool page;
        uint32_t result;
    } cases[] = {
        {gqb_phy_m88, 22, 0x1203, true, 0x03},    {gqb_phy_m88, 29, 0x00FF, true, 0x3F},
        {gqb_phy_m88, 31, 0x0100, false, 0x0100}, {gqb_phy_sabri, 22, 0x0105, true, 0x0105},
        {gqb_phy_rimb, 31, 0x0C00, true, 0x60},   {gqb_phy_rimb, 22, 0x0C00, false, 0x0C00},
    };
    for (const auto& c : cases) {
        hw()->phy.type = c.type;
        uint32_t value = c.value;
        EXPECT_EQ(PaxGetPhyPageFromRegister(handle(), c.reg, &value), c.page);
        EXPECT_EQ(value, c.result);
    }
    // A port without a PHY has no PHY address and no PHY to reset.
    ASSERT_EQ(
        OpenPort({.interface = Interface::kNone}, {}, {}, PAX_INIT_EEPROM, 0, {{"phy", "none"}}),
        PAX_SUCCESS);
    EXPECT_EQ(PaxGetPhyAddress(handle()), 0xFFFFFFFFu);
    EXPECT_EQ(PaxResetPhy(handle()), PAX_INVALID_ADAPTER_HANDLE);
}

TEST_F(GbmOpen, AnUnsupportedIdIsRefusedAndAVirtualFunctionResetsNothing) {
    gqbtest::Device vf;
    vf.deviceId = 0x10CA;
    vf.realModule = true;
    vf.flags = PAX_INIT_EEPROM | PAX_INIT_TRANSMIT_RECEIVE;
    ASSERT_EQ(Open(vf), PAX_SUCCESS);
    uint32_t flags = 0;
    ASSERT_EQ(PaxGetInitFlags(handle(), &flags), PAX_SUCCESS);
    EXPECT_EQ(flags, 0u);  // a virtual function keeps only the low byte of its flags
    EXPECT_EQ(slots().ResetAdapter, _PaxGbmResetAdapterStub);
    const uint64_t resets = model()->stats().deviceResets;
    EXPECT_EQ(PaxResetAdapter(handle()), PAX_SUCCESS);
    EXPECT_EQ(model()->stats().deviceResets, resets);
}

TEST_F(GbmOpen, StartInitialisesTheHardwareForTheUpdateLibrarysFlagsOnly) {
    const struct {
        uint32_t flags;
        bool initialised;
    } cases[] = {{0x68000020, true}, {0x90000000, false}, {0x00000020, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags);
        ASSERT_EQ(OpenPort({}, PortImage(1024), {}, c.flags), PAX_SUCCESS);
        EXPECT_EQ(adapter()->Stopped, 1);
        const uint64_t reloads = model()->stats().nvmReloads;
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(adapter()->Stopped, 0);
        EXPECT_EQ(_PaxGbmHardwareInitialized(adapter()), c.initialised ? 1 : 0);
        // The hardware reset of the start reloads the EEPROM.
        const uint64_t started = model()->stats().nvmReloads;
        EXPECT_EQ(started > reloads, c.initialised);
        ASSERT_EQ(PaxStartAdapter(handle()), PAX_SUCCESS);  // already started: nothing again
        EXPECT_EQ(model()->stats().nvmReloads, started);
    }
}

TEST_F(GbmOpen, ReleaseResetsTheHardwareOnlyAfterATransmitReceiveOpen) {
    for (uint32_t flags : {0x68000020u, 0x80000000u}) {
        SCOPED_TRACE(testing::Message() << std::hex << flags);
        ASSERT_EQ(OpenPort({}, PortImage(1024), {}, flags), PAX_SUCCESS);
        const uint64_t reloads = model()->stats().nvmReloads;
        sim::dev::GqbController* controller = model();
        ASSERT_EQ(PaxReleaseAdapter(handle()), PAX_SUCCESS);
        EXPECT_EQ(controller->stats().nvmReloads > reloads, flags == 0x80000000u);
        Close();
    }
}

}  // namespace
