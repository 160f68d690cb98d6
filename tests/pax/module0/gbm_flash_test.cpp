// The 1 GbE module's flash on the simulated controller, through the core's public functions:
// identification of the internal-NVM (Sabri) parts by flash mode, their module geometry in the
// device and in an image, module reads and the protected regions, the shared-image update with
// the firmware's authentication (accepted, refused, silent, a previous update or commit that did
// not finish, a power cut), verification module by module, flash ownership and the OTP
// primitives with the shadow-RAM mirror of the parts without flash.
#include "pax/adapters/module0/gbm_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_sabri.h"
#include "pax/src/pax.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "tests/pax/module0/gbmfixture.h"

namespace {

using gqbtest::Device;
namespace sabri = sim::dev::sabri;

constexpr const char* kFlashPart = "mx-25l-family-2m";
constexpr uint16_t kSabriBoard = 0xE1F0;  // a board of our own; 0x1531 takes whole images only
constexpr uint32_t kFirmware = 0x10000;   // the factory layout of a 2 MiB part
constexpr uint32_t kFreeArea = 0x20000;
constexpr uint32_t kArea = 0x10000;
constexpr uint32_t kSharedFlags = 0x8000000A;

std::vector<uint32_t> gProgress;
void Record(uint32_t percent) {
    gProgress.push_back(percent);
}

uint16_t WordAt(const std::vector<uint8_t>& bytes, uint32_t byteOffset) {
    return static_cast<uint16_t>(bytes[byteOffset] | bytes[byteOffset + 1] << 8);
}

class GbmFlash : public gbmtest::GbmFixture {
  protected:
    static nlohmann::json FunctionOf(uint16_t deviceId, const nlohmann::json& params) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", deviceId);
        return {
            {"device", id}, {"params", params}, {"memories", {{"flash", {{"part", kFlashPart}}}}}};
    }
    // The factory flash of a Sabri board (the image an update package carries is one too).
    static std::vector<uint8_t> Image(nlohmann::json params = nlohmann::json::object(),
                                      uint16_t deviceId = kSabriBoard) {
        sim::RegisterBuiltinModels();
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(sabri::MakeImage("flash", FunctionOf(deviceId, params), true, &bytes, &error))
            << error;
        return bytes;
    }
    // A Sabri port opened as the update library opens it (EEPROM and flash access).
    PaxStatus OpenSabri(nlohmann::json params = nlohmann::json::object(),
                        std::vector<std::string> faults = {}, std::vector<uint8_t> flash = {},
                        uint16_t deviceId = kSabriBoard, bool withFlash = true) {
        if (params.is_null()) params = nlohmann::json::object();
        Device d{.deviceId = deviceId,
                 .params = params,
                 .flash = withFlash ? kFlashPart : "",
                 .flashBytes = flash,
                 .invm = true,
                 .faults = faults,
                 .flags = PAX_INIT_EEPROM | PAX_INIT_FLASH,
                 .realModule = true};
        return Open(d);
    }
    uint16_t Shadow(uint16_t word) {
        uint16_t value = 0;
        EXPECT_EQ(PaxReadEeprom16(handle(), word, &value), PAX_SUCCESS);
        return value;
    }
    std::vector<uint8_t> MacOnFlash(const std::vector<uint8_t>& flash, uint32_t bank) const {
        return {flash.begin() + bank, flash.begin() + bank + 6};
    }
};

// ---- Identification and the operation set -------------------------------------------------------

TEST_F(GbmFlash, TheFlashModeDecidesIdentificationAndTheOperationSet) {
    const struct {
        const char* name;
        uint16_t deviceId;
        bool flash;
        nlohmann::json params;
        uint32_t mode;
        uint16_t id;
        uint32_t size;
        bool modules;  // the module slots and the shared-image write
    } cases[] = {
        {"normal", kSabriBoard, true, nlohmann::json::object(), PAX_GBM_FLASH_MODE_NORMAL, 0xC220,
         0x200000, true},
        // Restricted: the protected row, its size from the flash access register.
        {"restricted",
         kSabriBoard,
         true,
         {{"flash_mode", "restricted"}},
         PAX_GBM_FLASH_MODE_RESTRICTED,
         PAX_GBM_FLASH_ID_PROTECTED,
         0x200000,
         true},
        {"whole images only", PAX_SABRI_PLAIN_IMAGE_DEVICE, true, nlohmann::json::object(),
         PAX_GBM_FLASH_MODE_NORMAL, 0xC220, 0x200000, false},
        {"no flash", kSabriBoard, false, nlohmann::json::object(), PAX_GBM_FLASH_MODE_NONE, 0xFFFF,
         0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenSabri(c.params, {}, {}, c.deviceId, c.flash), PAX_SUCCESS);
        EXPECT_EQ(PaxGetAdapterMacType(handle()), 68u);
        EXPECT_EQ(PaxGetFlashMode(handle()), c.mode);
        uint32_t size = 1;
        uint16_t id = 0;
        const PaxStatus expected = c.flash ? PAX_SUCCESS : PAX_FLASH_DOES_NOT_EXIST;
        EXPECT_EQ(PaxGetFlashSize(handle(), &size), expected);
        EXPECT_EQ(PaxGetFlashId(handle(), &id), expected);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(adapter()->Flash.FlashAddress, nullptr);  // reached through the FLSW registers
        EXPECT_EQ(PaxIsFlashModuleSupported(handle(), PAX_SABRI_MODULE_SHADOW_RAM), c.modules);
        EXPECT_EQ(slots().WriteSharedFlashImageEx != nullptr, c.flash);
        EXPECT_EQ(slots().ReadFlash8 != nullptr, c.flash);
        EXPECT_EQ(slots().WriteOtpImageToShadowRam != nullptr, !c.flash);
        EXPECT_EQ(slots().GetNvmVersionString != nullptr, c.flash);
        EXPECT_EQ(slots().WriteFlashRegion == _PaxSabriWriteFlashRegion,
                  c.mode == PAX_GBM_FLASH_MODE_RESTRICTED);
        if (!c.flash) continue;
        // The flash reads through the software flash registers.
        const std::vector<uint8_t> flash = Flash();
        uint32_t dword = 0;
        ASSERT_EQ(PaxReadFlash32(handle(), kFirmware, &dword), PAX_SUCCESS);
        EXPECT_EQ(dword, uint32_t{flash[kFirmware]} | flash[kFirmware + 1] << 8 |
                             flash[kFirmware + 2] << 16 | uint32_t{flash[kFirmware + 3]} << 24);
    }
}

TEST_F(GbmFlash, AnOpenWithoutFlashAccessReportsNoFlash) {
    Device d{.deviceId = kSabriBoard,
             .flash = kFlashPart,
             .invm = true,
             .flags = PAX_INIT_EEPROM,
             .realModule = true};
    ASSERT_EQ(Open(d), PAX_SUCCESS);
    uint32_t size = 1;
    uint16_t id = 0;
    EXPECT_EQ(PaxGetFlashSize(handle(), &size), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(PaxGetFlashId(handle(), &id), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(id, 0xFFFF);
    EXPECT_FALSE(PaxIsFlashModuleSupported(handle(), PAX_SABRI_MODULE_SHADOW_RAM));
}

// ---- Modules ------------------------------------------------------------------------------------

TEST_F(GbmFlash, ModulesLieWhereThePointerWordsSay) {
    ASSERT_EQ(OpenSabri(), PAX_SUCCESS);
    const struct {
        uint32_t module;
        uint32_t offset;
        uint32_t size;
    } cases[] = {
        {PAX_SABRI_MODULE_SHADOW_RAM, 0, 4096},
        {PAX_SABRI_MODULE_OPTION_ROM, 8192, kFirmware - 8192},  // up to the firmware
        {PAX_SABRI_MODULE_FIRMWARE, kFirmware, kArea},
        {PAX_SABRI_MODULE_FREE_AREA, kFreeArea, kArea},
    };
    const std::vector<uint8_t> image = Image();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        uint32_t offset = 0, size = 0, imageSize = 0;
        EXPECT_EQ(PaxGetFlashModuleOffset(handle(), c.module, &offset), PAX_SUCCESS);
        EXPECT_EQ(PaxGetFlashModuleSize(handle(), c.module, &size), PAX_SUCCESS);
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(size, c.size);
        const void* start = nullptr;
        ASSERT_EQ(
            PaxGetModuleFromComboImage(handle(), c.module, image.data(),
                                       static_cast<uint32_t>(image.size()), &start, &imageSize),
            PAX_SUCCESS);
        EXPECT_EQ(static_cast<const uint8_t*>(start) - image.data(), c.offset);
        EXPECT_EQ(imageSize, c.size);
    }
    EXPECT_FALSE(PaxIsFlashModuleSupported(handle(), 18));

    // The shadow-RAM module of an image: the first valid bank.
    const struct {
        uint8_t byte37, byte4133;
        PaxStatus status;
        uint32_t offset;
    } banks[] = {{0x40, 0xFF, PAX_SUCCESS, 0},
                 {0xFF, 0x7F, PAX_SUCCESS, 4096},
                 {0xFF, 0xFF, PAX_FLASH_IMAGE_BAD, 0}};
    for (const auto& b : banks) {
        std::vector<uint8_t> copy = image;
        copy[37] = b.byte37;
        copy[4096 + 37] = b.byte4133;
        const void* start = nullptr;
        uint32_t size = 0;
        EXPECT_EQ(PaxGetModuleFromComboImage(handle(), 0, copy.data(), 8192, &start, &size),
                  b.status);
        if (b.status == PAX_SUCCESS) {
            EXPECT_EQ(static_cast<const uint8_t*>(start) - copy.data(), b.offset);
        }
    }
    // Images too short for what they declare are refused.
    const void* start = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(PaxGetModuleFromComboImage(handle(), 0, image.data(), 8191, &start, &size),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(PaxGetModuleFromComboImage(handle(), PAX_SABRI_MODULE_FIRMWARE, image.data(),
                                         kFirmware + kArea - 1, &start, &size),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(start, nullptr);
    EXPECT_EQ(PaxGetFlashModuleSizeFromBuffer(handle(), PAX_SABRI_MODULE_FIRMWARE, image.data(),
                                              0x80, &size),
              PAX_FLASH_IMAGE_BAD);
}

TEST_F(GbmFlash, AModuleReadStopsAtTheModulesEnd) {
    ASSERT_EQ(OpenSabri(), PAX_SUCCESS);
    const std::vector<uint8_t> flash = Flash();
    std::vector<uint8_t> buffer(100, 0);
    ASSERT_EQ(PaxReadFlashModule(handle(), 0, 4090, buffer.data(), 100), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + 6, flash.begin() + 4090));
    EXPECT_TRUE(std::all_of(buffer.begin() + 6, buffer.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(PaxReadFlashModule(handle(), 0, 4096, buffer.data(), 1), 1u);
}

TEST_F(GbmFlash, TheRestrictedModeKeepsWritesOutOfTheBanksAndTheRunningFirmware) {
    ASSERT_EQ(OpenSabri({{"flash_mode", "restricted"}}), PAX_SUCCESS);
    const std::vector<uint8_t> data(16, 0x5A);
    const struct {
        uint32_t offset;
        bool written;
    } cases[] = {
        {0x1FFF, false},                 // reaches into bank 1
        {kFirmware - 16, true},          // ends one byte before the firmware
        {kFirmware - 8, false},          // into the firmware
        {kFirmware + kArea - 8, false},  // its last bytes
        {kFirmware + kArea, true},       // behind it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(PaxWriteFlashRegion(handle(), data.data(), 16, c.offset, nullptr),
                  c.written ? PAX_SUCCESS : PAX_FLASH_REGION_PROTECTED);
        const std::vector<uint8_t> flash = Flash();
        EXPECT_EQ(std::equal(data.begin(), data.end(), flash.begin() + c.offset), c.written);
    }
}

// ---- The shared-image update --------------------------------------------------------------------

TEST_F(GbmFlash, AnUpdateMovesTheFirmwareThroughTheFreeAreaAndKeepsTheMacAddress) {
    ASSERT_EQ(OpenSabri({{"mac", "02:7a:5c:11:22:33"}}), PAX_SUCCESS);
    // The package's image: a newer firmware and image version, the vendor's placeholder address.
    const std::vector<uint8_t> image = Image(
        {{"firmware_version", 0x0402}, {"image_version", 0x0203}, {"mac", "02:7a:5c:00:00:00"}});
    const std::vector<uint8_t> before = Flash();
    gProgress.clear();
    // Without the keep flag the device's MAC-address words stay.
    ASSERT_EQ(
        PaxWriteSharedFlashImageEx(handle(), image.data(), static_cast<uint32_t>(image.size()),
                                   kSharedFlags & ~PAX_SABRI_KEEP_FLAG, Record),
        PAX_SUCCESS);
    EXPECT_EQ(gProgress, (std::vector<uint32_t>{0, 30, 70, 100, 100}));
    // The device ran the old firmware at 64 KiB: the new one went to the free area, was
    // authenticated and activated, and the old place became the free area.
    EXPECT_EQ(Shadow(0x10), 0x8020);
    EXPECT_EQ(Shadow(0x40), 0x8010);
    EXPECT_EQ(Shadow(0x41), kArea >> 12);
    EXPECT_EQ(Shadow(0x05), 0x0203);
    const std::vector<uint8_t> after = Flash();
    EXPECT_TRUE(std::equal(image.begin() + kFirmware, image.begin() + kFirmware + kArea,
                           after.begin() + kFreeArea));
    uint8_t mac[6] = {};
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 0, mac), PAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), MacOnFlash(before, 0));
    uint32_t reason = 0, mismatch = 0;
    EXPECT_EQ(PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), &reason,
                           &mismatch, nullptr),
              PAX_SUCCESS);

    // The next update finds the running firmware above the image's lowest module: the new one
    // goes below it, where the image has it.
    ASSERT_EQ(
        PaxWriteSharedFlashImageEx(handle(), image.data(), static_cast<uint32_t>(image.size()),
                                   kSharedFlags, nullptr),
        PAX_SUCCESS);
    EXPECT_EQ(Shadow(0x10), 0x8010);
    EXPECT_EQ(Shadow(0x40), 0x8020);
    EXPECT_EQ(PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), &reason,
                           &mismatch, nullptr),
              PAX_SUCCESS);
}

TEST_F(GbmFlash, AFirmwareThatIsNotTakenFailsTheUpdateAndKeepsTheRunningOne) {
    const std::vector<uint8_t> image = Image({{"firmware_version", 0x0402}});
    const struct {
        const char* name;
        nlohmann::json params;
        PaxStatus status;
    } cases[] = {
        {"refused", {{"fw_authentication", "refuse"}}, PAX_FLASH_IMAGE_AUTHENTICATION_FAILED},
        {"never answered", {{"fw_authentication", "silent"}}, PAX_FIRMWARE_AUTHENTICATION_TIMEOUT},
        {"previous update failed",
         {{"fw_previous_update", "failed"}},
         PAX_FIRMWARE_AUTHENTICATION_FAILED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(OpenSabri(c.params), PAX_SUCCESS);
        const std::vector<uint8_t> before = Flash();
        EXPECT_EQ(
            PaxWriteSharedFlashImageEx(handle(), image.data(), static_cast<uint32_t>(image.size()),
                                       kSharedFlags, nullptr),
            c.status);
        EXPECT_EQ(Shadow(0x10), 0x8010);
        const std::vector<uint8_t> after = Flash();
        // The running firmware and the shadow-RAM banks are as they were.
        EXPECT_TRUE(std::equal(before.begin() + kFirmware, before.begin() + kFirmware + kArea,
                               after.begin() + kFirmware));
        EXPECT_TRUE(std::equal(before.begin(), before.begin() + 8192, after.begin()));
    }
}

TEST_F(GbmFlash, ACommitStillRunningStopsTheFirmwareUpdateWithAStatus) {
    ASSERT_EQ(OpenSabri(), PAX_SUCCESS);
    const std::vector<uint8_t> image = Image({{"firmware_version", 0x0402}});
    const std::vector<uint8_t> before = Flash();
    // A shadow-RAM commit under way when the firmware module is to be written.
    PaxWriteMacRegister32(handle(), 0x10, PaxGetMacRegister32(handle(), 0x10) | 0x800000);
    ASSERT_EQ(PaxGetMacRegister32(handle(), 0x10) & 0x4000000, 0u);
    EXPECT_EQ(
        PaxWriteSharedFlashImageEx(handle(), image.data(), static_cast<uint32_t>(image.size()),
                                   kSharedFlags | PAX_SABRI_SKIP_OPTION_ROM, nullptr),
        PAX_FLASH_BUSY);
    const std::vector<uint8_t> after = Flash();
    EXPECT_TRUE(std::equal(before.begin() + kFreeArea, before.begin() + kFreeArea + kArea,
                           after.begin() + kFreeArea));
}

// ---- Verification -------------------------------------------------------------------------------

TEST_F(GbmFlash, VerificationSkipsTheDevicesWordsAndNamesTheFirstDifference) {
    ASSERT_EQ(OpenSabri(), PAX_SUCCESS);
    const std::vector<uint8_t> flash = Flash();
    const uint16_t configArea = WordAt(flash, 2 * 0x2F);
    const struct {
        const char* name;
        uint32_t byte;  // changed in the image
        PaxStatus status;
        uint32_t mismatch;
    } cases[] = {
        {"the same", 0xFFFFFFFF, PAX_SUCCESS, 0},
        {"checksum word", 2 * 0x3F, PAX_SUCCESS, 0},
        {"MAC address", 1, PAX_SUCCESS, 0},
        {"free-area size", 2 * 0x41, PAX_SUCCESS, 0},
        {"the device's configuration area", 2u * configArea + 10, PAX_SUCCESS, 0},
        {"a bank byte", 0x30, PAX_FLASH_READ_FAILED, 0x30},
        {"the option ROM", 8192 + 100, 1, 8192 + 100},
        {"the firmware", kFirmware + 0x200, 1, kFirmware + 0x200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> image = flash;
        if (c.byte != 0xFFFFFFFF) image[c.byte] ^= 0x5A;
        uint32_t mismatch = 0;
        EXPECT_EQ(PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), nullptr,
                               &mismatch, nullptr),
                  c.status);
        if (c.status != PAX_SUCCESS) {
            EXPECT_EQ(mismatch, c.mismatch);
        }
    }
    // An image shorter than the areas the comparison reads is refused before any of them is
    // read past its end (the buffer is exactly that long).
    for (uint32_t length : {4096u, kFirmware + 0x100}) {
        SCOPED_TRACE(length);
        std::vector<uint8_t> shortImage(flash.begin(), flash.begin() + length);
        uint32_t mismatch = 0;
        EXPECT_EQ(PaxVerifyNvm(handle(), shortImage.data(), length, nullptr, &mismatch, Record),
                  PAX_FLASH_IMAGE_BAD);
    }
}

// ---- Ownership ----------------------------------------------------------------------------------

TEST_F(GbmFlash, WriteOwnershipIsTheNvmSemaphoreAndGivesUpAfterTenTries) {
    ASSERT_EQ(OpenSabri({}, {"flash.no-grant"}), PAX_SUCCESS);
    EXPECT_EQ(PaxAcquireFlashOwnership(handle(), false), PAX_SUCCESS);  // reading takes nothing
    EXPECT_EQ(PaxReleaseFlashOwnership(handle()), PAX_SUCCESS);
    const uint64_t start = NowUs();
    EXPECT_EQ(PaxAcquireFlashOwnership(handle(), true), PAX_TIMEOUT_ERROR);
    EXPECT_GE(NowUs() - start, 9u * 800'000u);
}

// ---- OTP ----------------------------------------------------------------------------------------

TEST_F(GbmFlash, OtpUnitsAndLockBitsThroughTheGenericRoutines) {
    ASSERT_EQ(OpenSabri({}, {}, {}, gqbtest::DeviceOf(gqb_sabri_otp), false), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterMacType(handle()), 69u);
    const PaxOtpInfo& otp = adapter()->OtpInfo;
    EXPECT_EQ(otp.BytesPerWord, 4);
    EXPECT_EQ(otp.WordCount, 64);
    EXPECT_EQ(otp.WordsPerLockBit, 2);
    uint32_t size = 0;
    ASSERT_EQ(PaxGetOtpSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 256u);
    // Offsets 12 to 15 are one unit.
    uint32_t a = 0, b = 0;
    ASSERT_EQ(PaxReadOtp32(handle(), 12, &a), PAX_SUCCESS);
    ASSERT_EQ(_PaxSabriReadOtp32(handle(), 15, &b), PAX_SUCCESS);
    EXPECT_EQ(a, b);
    // A free unit near the end programs and reads back; a lock bit covers offsets 8 to 15 of
    // its pair.
    const uint32_t unit = 200;
    ASSERT_EQ(PaxWriteOtp32(handle(), unit, 0x12345678), PAX_SUCCESS);
    uint32_t value = 0;
    ASSERT_EQ(PaxReadOtp32(handle(), unit, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(PaxGetMacRegister32(handle(), GQB_SABRI_OTP_CONTROL) & ~0x5u, 0u);  // locked again
    ASSERT_EQ(PaxSetOtpLockBit(handle(), unit, true), PAX_SUCCESS);
    for (uint32_t at : {unit, unit + 7}) {
        bool locked = false;
        ASSERT_EQ(PaxGetOtpLockBit(handle(), at, &locked), PAX_SUCCESS);
        EXPECT_TRUE(locked) << at;
    }
    bool next = true;
    ASSERT_EQ(PaxGetOtpLockBit(handle(), unit + 8, &next), PAX_SUCCESS);
    EXPECT_FALSE(next);
    uint32_t protection = 7;
    ASSERT_EQ(PaxGetOtpProtectionStatus(handle(), &protection), PAX_SUCCESS);
    EXPECT_EQ(protection, 0u);
}

TEST_F(GbmFlash, TheMirrorPutsTheWordsInBeforeItClearsAndReportsATimeout) {
    ASSERT_EQ(OpenSabri({}, {}, {}, gqbtest::DeviceOf(gqb_sabri_otp), false), PAX_SUCCESS);
    std::vector<uint8_t> data(4098);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    EXPECT_EQ(_PaxSabriMirrorOtpToShadowRam(handle(), data.data(), 4098), 1u);
    EXPECT_EQ(_PaxSabriMirrorOtpToShadowRam(handle(), data.data(), 4097), PAX_SUCCESS);
    EXPECT_EQ(model()->sabri()->shadow().at(2047), WordAt(data, 4094));
    EXPECT_EQ(_PaxSabriMirrorOtpToShadowRam(handle(), data.data(), 8), PAX_SUCCESS);
    EXPECT_EQ(model()->sabri()->shadow().at(3), WordAt(data, 6));
    EXPECT_EQ(model()->sabri()->shadow().at(4), 0);

    // A shadow RAM whose writes never finish: a timeout, and the words there stay.
    ASSERT_TRUE(InjectFault("shadow-ram.interface-busy"));
    EXPECT_EQ(_PaxSabriMirrorOtpToShadowRam(handle(), data.data() + 2, 8), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(model()->sabri()->shadow().at(1), WordAt(data, 2));
}

}  // namespace

// ---- The family's other engines on the same machine ---------------------------------------------

namespace {

class GbmFlashEngines : public GbmFlash {};

// The Lindow parts' identification by trial only reads: it finds the kind whose opcodes the NVM
// was configured with and never writes the flash. (The flash reads of a Sabri port serve here.)
TEST_F(GbmFlashEngines, LindowIdentificationByTrialOnlyReads) {
    const struct {
        const char* name;
        uint16_t sector, sectorSize, chip;  // NVM words 0x11, 0x12 and 0x4A in bank 1
        PaxStatus status;
        uint16_t id;
        uint32_t size;
    } cases[] = {
        {"PMC", 0xD700, 0x7E14, 0xC720, PAX_SUCCESS, 0x9D86, 0x100000},
        {"Numonyx", 0xDB00, 0x7E10, 0x0020, PAX_SUCCESS, 0x2086, 0x100000},
        {"none", 0x1234, 0x7E10, 0x0000, PAX_FLASH_ID_UNKNOWN, 0xFFFF, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> flash = Image();
        auto put = [&](uint32_t word, uint16_t value) {
            flash[4096 + 2 * word] = static_cast<uint8_t>(value);
            flash[4096 + 2 * word + 1] = static_cast<uint8_t>(value >> 8);
        };
        put(0x11, c.sector);
        put(0x12, c.sectorSize);
        put(0x4A, c.chip);
        ASSERT_EQ(OpenSabri({}, {}, flash), PAX_SUCCESS);
        const auto before = model()->sabri()->part()->stats();
        uint32_t size = 7;
        uint16_t id = 0;
        EXPECT_EQ(_PaxGbmGetLindowFlashIdAndSize(adapter(), &size, &id), c.status);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(model()->sabri()->part()->stats().programs, before.programs);
        EXPECT_EQ(model()->sabri()->part()->stats().erases, before.erases);
        EXPECT_EQ(Flash(), flash);
    }
}

// A LAN-on-motherboard region erase clears the bank the region lies in and leaves the other.
TEST_F(GbmFlashEngines, ALanOnMotherboardRegionEraseLeavesTheOtherBank) {
    Device d{.deviceId = gqbtest::DeviceOf(gqb_uvarlan),
             .flash = "winbond-w25q-family-1m",
             .flags = PAX_INIT_EEPROM | PAX_INIT_FLASH,
             .realModule = true};
    ASSERT_EQ(Open(d), PAX_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(PaxGetFlashSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 0x2000u);  // the GbE region: two banks of 4 KiB
    uint16_t id = 0;
    ASSERT_EQ(PaxGetFlashId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, PAX_GBM_FLASH_ID_LOM);
    const std::vector<uint8_t> before = Flash();
    const uint32_t region = 0x1000;  // where the model puts the GbE region
    ASSERT_EQ(PaxEraseFlashRegion(handle(), 0x1001, 1), PAX_SUCCESS);
    const std::vector<uint8_t> after = Flash();
    EXPECT_TRUE(std::equal(before.begin() + region, before.begin() + region + 0x1000,
                           after.begin() + region));
    EXPECT_TRUE(std::all_of(after.begin() + region + 0x1000, after.begin() + region + 0x2000,
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x1001, 0x1001), 1u);  // beyond the region
}

// A LAN-on-motherboard port opened without NVM access gains it, with its flash mapped and
// identified, when its LEDs blink: the LED modes come from the NVM from then on.
TEST_F(GbmFlashEngines, ABlinkGivesALanOnMotherboardPortItsNvmAndFlash) {
    const uint32_t kMacs[] = {gqb_wendallan, gqb_kosrlan};
    for (uint32_t mac : kMacs) {
        SCOPED_TRACE(mac);
        Device d{.deviceId = gqbtest::DeviceOf(mac),
                 .flash = "winbond-w25q-family-1m",
                 .flags = 0,
                 .realModule = true};
        ASSERT_EQ(Open(d), PAX_SUCCESS);
        ASSERT_EQ(adapter()->InitFlags & (PAX_INIT_EEPROM | PAX_INIT_FLASH), 0u);
        EXPECT_EQ(PaxBlinkAdapterLeds(handle(), 0, 0), 1u);
        EXPECT_EQ(adapter()->InitFlags & (PAX_INIT_EEPROM | PAX_INIT_FLASH),
                  PAX_INIT_EEPROM | PAX_INIT_FLASH);
        EXPECT_EQ(adapter()->Flash.FlashSize, 0x2000u);
        EXPECT_EQ(adapter()->Flash.FlashId, PAX_GBM_FLASH_ID_LOM);
        Close();
    }
}

}  // namespace

namespace {

// The LAN-on-motherboard parts: the flash chip id read by a software-sequenced cycle, and the
// window the flash slots reach (memory BAR 1; KOSR's sequencer registers at 0xE000 of BAR 0, its
// register BAR). A controller that refuses its cycles fails the id read.
TEST_F(GbmFlashEngines, TheLanOnMotherboardFlashIdAndItsWindow) {
    const struct {
        uint32_t mac;
        bool insideRegisterBar;
    } kCases[] = {{gqb_uvarlan, false}, {gqb_kosrlan, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mac);
        Device d{.deviceId = gqbtest::DeviceOf(c.mac),
                 .flash = "winbond-w25q-family-1m",
                 .flags = PAX_INIT_EEPROM | PAX_INIT_FLASH,
                 .realModule = true};
        ASSERT_EQ(Open(d), PAX_SUCCESS);
        uint16_t id = 0;
        ASSERT_EQ(_PaxGbmUvaReadFlashId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, 0xEF40);
        void* window = nullptr;
        uint64_t physical = 0;
        ASSERT_EQ(PaxGetFlashMemoryAddress(handle(), &window, &physical), PAX_SUCCESS);
        EXPECT_NE(window, nullptr);
        const uint64_t registers = adapter()->RegisterPhysicalAddress;
        EXPECT_EQ(physical == registers + 0xE000, c.insideRegisterBar) << std::hex << physical;
        Close();
        d.faults = {"flash.refuse-command"};
        ASSERT_EQ(Open(d), PAX_SUCCESS);
        EXPECT_EQ(_PaxGbmUvaReadFlashId(handle(), &id), PAX_HARDWARE_FAILURE);
        Close();
    }
}

}  // namespace
