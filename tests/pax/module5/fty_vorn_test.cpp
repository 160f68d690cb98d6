// The Vorn PHY of the Vorn group on the model: its reset, firmware uploads into the Dorv RAM and
// the SPICO processors with their read-back and CRC checks, versions, the PHY's EEPROM with the
// arbitration around it, temperature, the PCS loopback and the FEC mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

constexpr uint32_t kPortFlags =
    PAX_INIT_EEPROM | PAX_INIT_FLASH | PAX_INIT_STOP_OS_DRIVER | PAX_INIT_NEWER_FIRMWARE_INTERFACE;

std::vector<uint32_t> g_progress;
void Record(uint32_t percent) {
    g_progress.push_back(percent);
}

// Words whose sum is 0 modulo 65536: what the model's SPICOs take as a sound image.
std::vector<uint16_t> SoundImage(uint32_t count, uint16_t seed) {
    std::vector<uint16_t> words(count);
    for (uint32_t i = 0; i + 1 < count; ++i) words[i] = static_cast<uint16_t>(seed + 13 * i);
    const uint32_t sum = std::accumulate(words.begin(), words.end() - 1, 0u);
    words.back() = static_cast<uint16_t>(0x10000 - (sum & 0xFFFF));
    return words;
}

class FtyVorn : public ModuleFixture {
  protected:
    void OpenVorn(Adapter adapter = {}) {
        adapter.deviceId = FTY_DEVID_VORN_1;
        adapter.openFlags = kPortFlags;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        g_progress.clear();
    }
    uint16_t Phy(uint32_t device, uint32_t reg) {
        uint16_t value = 0;
        EXPECT_EQ(PaxReadPhyRegister16Ex(handle(), device, reg, &value), PAX_SUCCESS);
        return value;
    }
    std::vector<uint8_t> DebugFlags() {
        std::vector<uint8_t> flags;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == FTY_AQC_SET_PHY_DEBUG) flags.push_back(fty_aq_get8(&d, 16));
        return flags;
    }
};

TEST_F(FtyVorn, ResetHoldsTheProcessorsWithoutAPowerCycle) {
    OpenVorn();
    ASSERT_EQ(PaxResetPhy(handle()), PAX_SUCCESS);
    EXPECT_EQ(Phy(31, 0xF404), 0xE000);
    EXPECT_EQ(_PaxFtyVornResetPhyEx(handle(), 0), PAX_INVALID_PARAMETER);
}

TEST_F(FtyVorn, DorvFirmwareUploadAndReadBack) {
    OpenVorn();
    std::vector<uint16_t> image(PAX_FTY_VORN_DORV_WORDS);
    for (uint32_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    // One word too many is refused before anything is written.
    std::vector<uint16_t> tooLong(PAX_FTY_VORN_DORV_WORDS + 1, 0x1234);
    EXPECT_EQ(_PaxFtyVornUploadDorvFirmware(handle(), tooLong.data(),
                                            static_cast<uint32_t>(tooLong.size()), 1, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(model()->VornDorvRam()[0], 0);
    ASSERT_EQ(_PaxFtyVornUploadDorvFirmware(handle(), image.data(),
                                            static_cast<uint32_t>(image.size()), 1, Record),
              PAX_SUCCESS);
    EXPECT_EQ(model()->VornDorvRam(), image);
    EXPECT_EQ(Phy(31, 0xF404), 0);  // the Dorv runs again
    ASSERT_FALSE(g_progress.empty());
    EXPECT_TRUE(std::is_sorted(g_progress.begin(), g_progress.end()));
    std::vector<uint16_t> back(PAX_FTY_VORN_DORV_WORDS);
    uint32_t count = 0;
    ASSERT_EQ(_PaxFtyVornDownloadDorvFirmware(handle(), back.data(), &count), PAX_SUCCESS);
    EXPECT_EQ(count, PAX_FTY_VORN_DORV_WORDS);
    EXPECT_EQ(back, image);
}

TEST_F(FtyVorn, SpicoUploadsAreCheckedByTheirCrc) {
    OpenVorn();
    struct Case {
        uint32_t module;
        bool sound;
        PaxStatus expected;
    };
    const Case cases[] = {
        {PAX_FTY_VORN_SBUS_MASTER, true, PAX_SUCCESS},
        {PAX_FTY_VORN_SBUS_MASTER, false, PAX_FIRMWARE_CRC_CALCULATION_FAILED},
        {PAX_FTY_VORN_SERDES, true, PAX_SUCCESS},
        {PAX_FTY_VORN_SERDES, false, PAX_IO_FAILURE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module * 2 + c.sound);
        std::vector<uint16_t> image = SoundImage(400, static_cast<uint16_t>(c.module + 1));
        if (!c.sound) image.back() ^= 1;
        EXPECT_EQ(_PaxFtyVornUploadFirmwareIndirect(handle(), c.module, image.data(),
                                                    static_cast<uint32_t>(image.size()), nullptr),
                  c.expected);
        EXPECT_EQ(model()->VornUpload(static_cast<int>(c.module)), image);
    }
    uint32_t version = 0;
    ASSERT_EQ(_PaxFtyVornGetFirmwareVersionEx(handle(), PAX_FTY_VORN_SBUS_MASTER, &version),
              PAX_SUCCESS);
    EXPECT_EQ(version, 0x10532001u);
    ASSERT_EQ(_PaxFtyVornGetFirmwareVersionEx(handle(), PAX_FTY_VORN_SERDES, &version),
              PAX_SUCCESS);
    EXPECT_EQ(version, 0x0A1B0207u);
    EXPECT_EQ(_PaxFtyVornGetFirmwareVersionEx(handle(), 3, &version), PAX_INVALID_PARAMETER);
}

TEST_F(FtyVorn, EepromImageWrittenAndReadBackUnderArbitration) {
    OpenVorn();
    PaxPhyEepromInfo info{};
    ASSERT_EQ(PaxGetPhyEepromInfo(handle(), &info), PAX_SUCCESS);
    EXPECT_EQ(info.Size, PAX_FTY_VORN_EEPROM_SIZE);
    EXPECT_EQ(info.Valid, 1);
    std::vector<uint8_t> image(600);
    for (uint32_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + 7);
    NewCommands();
    ASSERT_EQ(PaxWritePhyEepromImage(handle(), image.data(), static_cast<uint32_t>(image.size()), 0,
                                     Record),
              PAX_SUCCESS);
    EXPECT_EQ(g_progress.back(), 100u);
    const std::vector<uint8_t> eeprom = model()->VornEeprom();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), eeprom.begin()));
    EXPECT_EQ(eeprom[image.size()], 0xFF);
    // The firmware's link management was stopped for the write and is back on after it.
    EXPECT_EQ(DebugFlags(), (std::vector<uint8_t>{0x10, 0x00}));
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
    EXPECT_EQ(Phy(31, 0xF404), 0);

    uint8_t byte = 0;
    ASSERT_EQ(PaxReadPhyEeprom8(handle(), 599, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, image[599]);
    std::vector<uint8_t> half(0x8000);
    EXPECT_EQ(_PaxFtyVornReadPhyEepromImage(handle(), half.data(), 0x8000, nullptr),
              PAX_INVALID_PARAMETER);
    std::vector<uint8_t> over(PAX_FTY_VORN_EEPROM_SIZE + 1);
    NewCommands();
    EXPECT_EQ(_PaxFtyVornWritePhyEepromImage(handle(), over.data(),
                                             static_cast<uint32_t>(over.size()), 0, nullptr),
              PAX_INVALID_PARAMETER);
    EXPECT_TRUE(NewCommands().empty());
}

// A byte the EEPROM does not take (it reads back what it held) fails the write, and the PHY is
// handed back to the firmware all the same.
TEST_F(FtyVorn, AnEepromByteThatReadsBackDifferentlyFailsTheWrite) {
    Adapter adapter;
    adapter.faults = {"phy_eeprom.program-no-effect"};
    OpenVorn(adapter);
    const uint8_t image[4] = {1, 2, 3, 4};
    NewCommands();
    EXPECT_EQ(PaxWritePhyEepromImage(handle(), image, sizeof image, 0, nullptr),
              PAX_EEPROM_WRITE_FAILURE);
    EXPECT_EQ(PaxWritePhyEeprom8(handle(), 10, 0x5A), PAX_EEPROM_WRITE_FAILURE);
    EXPECT_EQ(model()->VornEeprom()[0], 0xFF);
    EXPECT_EQ(DebugFlags(), (std::vector<uint8_t>{0x10, 0x00, 0x10, 0x00}));
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
}

// An image read waits for the EEPROM interface to be idle before its first byte; an interface
// that stays busy ends the read before any byte is asked for, and the PHY goes back.
TEST_F(FtyVorn, AnEepromImageReadWaitsForAnIdleInterface) {
    OpenVorn();
    ASSERT_TRUE(InjectFault("phy_eeprom.interface-busy"));
    std::vector<uint8_t> image(PAX_FTY_VORN_EEPROM_SIZE);
    NewCommands();
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0x180);
    EXPECT_EQ(PaxReadPhyEepromImage(handle(), image.data(), PAX_FTY_VORN_EEPROM_SIZE, nullptr),
              PAX_TIMEOUT_ERROR);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find("Timeout in waiting for VORNs I2C interface.\n"),
              std::string::npos);
    EXPECT_EQ(capture.Text().find("Read fgailed at address"), std::string::npos);
    EXPECT_EQ(DebugFlags(), (std::vector<uint8_t>{0x10, 0x00}));
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
}

TEST_F(FtyVorn, TemperatureAndThreshold) {
    OpenVorn();
    uint8_t record[4] = {};
    ASSERT_EQ(PaxReadThermalData(handle(), record), PAX_SUCCESS);
    EXPECT_EQ(static_cast<int8_t>(record[1]), 25);
    EXPECT_EQ(static_cast<int8_t>(record[2]), 50);
    ASSERT_EQ(_PaxFtyVornSetPhyTemperatureThreshold(handle(), 60), PAX_SUCCESS);
    EXPECT_EQ(Phy(31, 0xF707), (60 + 75) << 8 | 0x64);
}

TEST_F(FtyVorn, PcsLoopbackAndFecMode) {
    OpenVorn();
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_PCS));
    EXPECT_NE(Phy(3, 0x2000) & 0x4000, 0);
    EXPECT_NE(Phy(3, 0x3600) & 0x4000, 0);
    uint32_t mode = 0;
    ASSERT_EQ(_PaxFtyGetLoopbackMode(handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, PAX_FTY_LPBK_PCS);
    ASSERT_TRUE(_PaxFtySetLoopbackMode(handle(), PAX_FTY_LPBK_NONE));
    EXPECT_EQ(Phy(3, 0x2000) & 0x4000, 0);

    ASSERT_EQ(PaxWritePhyRegister16Ex(handle(), 1, 0xAA + 0x2000, 0x3), PAX_SUCCESS);  // lane 1
    for (uint32_t wanted : {0x19u, 0x1Du, 0x0u, 0x03u}) {
        SCOPED_TRACE(wanted);
        ASSERT_EQ(PaxVornSetFecMode(handle(), 1, wanted, 0), PAX_SUCCESS);
        uint32_t got = 0xFF;
        uint32_t second = 0;
        ASSERT_EQ(PaxVornGetFecMode(handle(), 1, &got, &second), PAX_SUCCESS);
        EXPECT_EQ(got, wanted);
    }
    EXPECT_EQ(PaxVornSetFecMode(handle(), 5, 1, 0), PAX_INVALID_PARAMETER);
}

// A PCS loopback that a register keeps on is answered as still on, and the firmware gets the
// PHY back all the same.
TEST_F(FtyVorn, APcsLoopbackLeftOnStillHandsThePhyBack) {
    OpenVorn();
    ASSERT_EQ(_PaxFtyVornSetPcsLoopback(handle(), 1), 1);
    NewCommands();
    ASSERT_TRUE(InjectFault("mdio.interface-busy"));
    EXPECT_EQ(_PaxFtyVornSetPcsLoopback(handle(), 0), 1);
    EXPECT_EQ(DebugFlags(), (std::vector<uint8_t>{0x00}));
}

}  // namespace

namespace {

using ftymodule::ModuleFixture;

class FtyVornRoutines : public ModuleFixture {};

// The auto-negotiation setter reads back as the mode it set, with auto-negotiation restarted;
// the fault status takes bits 11 and 10 of its registers in order.
TEST_F(FtyVornRoutines, AutoNegotiationSetterAndFaultStatus) {
    ftytest::Adapter adapter;
    adapter.deviceId = FTY_DEVID_VORN_1;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    const struct {
        uint32_t mode;
        PaxStatus result;
    } kModes[] = {{0, PAX_SUCCESS}, {1, PAX_SUCCESS}, {2, PAX_SUCCESS},
                  {4, PAX_SUCCESS}, {5, PAX_SUCCESS}, {3, PAX_INVALID_PARAMETER}};
    for (const auto& c : kModes) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(_PaxFtySetVornAutonegotiationMode(handle(), c.mode), c.result);
        if (c.result != PAX_SUCCESS) continue;
        uint32_t mode = 9;
        ASSERT_EQ(_PaxFtyGetVornAutonegotiationMode(handle(), &mode), PAX_SUCCESS);
        EXPECT_EQ(mode, c.mode);
        uint16_t control = 0;
        ASSERT_EQ(PaxReadPhyRegister16Ex(handle(), 7, 0, &control), PAX_SUCCESS);
        EXPECT_EQ(control & 0x1200, 0x1200);
    }
    ASSERT_EQ(PaxWritePhyRegister16Ex(handle(), 1, 0x0008, 0x0400), PAX_SUCCESS);
    ASSERT_EQ(PaxWritePhyRegister16Ex(handle(), 3, 0x8003, 0x0800), PAX_SUCCESS);
    ASSERT_EQ(PaxWritePhyRegister16Ex(handle(), 3, 0xA602, 0x0C00), PAX_SUCCESS);
    uint64_t mask = 0;
    ASSERT_EQ(_PaxFtyVornGetFaultStatus(handle(), &mask), PAX_SUCCESS);
    EXPECT_EQ(mask, (1ull << 1) | (1ull << 4) | (3ull << 36));
}

}  // namespace

namespace {

using ftymodule::ModuleFixture;

class FtyVornPrograms : public ModuleFixture {};

// A transfer program moves the image chunk by chunk through the Dorv RAM: what goes in by the
// write program comes back by the read program, and is what the EEPROM holds. A read buffer
// smaller than the EEPROM is refused.
TEST_F(FtyVornPrograms, ProgramDrivenTransfersMoveTheImageInChunks) {
    ftytest::Adapter adapter;
    adapter.deviceId = FTY_DEVID_VORN_1;
    adapter.openFlags = kPortFlags;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    const uint16_t toEeprom[4] = {sim::dev::fty::kVornProgramToEeprom, 1, 2, 3};
    const uint16_t fromEeprom[4] = {sim::dev::fty::kVornProgramFromEeprom, 1, 2, 3};
    for (uint32_t words : {1000u, 6000u, 0x8000u}) {
        SCOPED_TRACE(words);
        std::vector<uint16_t> image(words);
        for (uint32_t i = 0; i < words; ++i) image[i] = static_cast<uint16_t>(i * 7 + words);
        ASSERT_EQ(
            _PaxFtyVornWritePhyEepromByProgram(handle(), toEeprom, 4, image.data(), words, nullptr),
            PAX_SUCCESS);
        std::vector<uint16_t> back(0x8000);
        ASSERT_EQ(_PaxFtyVornReadPhyEepromByProgram(handle(), fromEeprom, 4, back.data(), 0x8000,
                                                    nullptr),
                  PAX_SUCCESS);
        back.resize(words);
        EXPECT_EQ(back, image);
        uint8_t byte = 0;  // word 1's low byte, read by the byte interface
        ASSERT_EQ(PaxReadPhyEeprom8(handle(), 2, &byte), PAX_SUCCESS);
        EXPECT_EQ(byte, image[1] & 0xFF);
    }
    std::vector<uint16_t> small(100);
    EXPECT_EQ(
        _PaxFtyVornReadPhyEepromByProgram(handle(), fromEeprom, 4, small.data(), 100, nullptr),
        PAX_INVALID_PARAMETER);
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
}

}  // namespace
