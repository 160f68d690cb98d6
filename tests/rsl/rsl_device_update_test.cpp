// Inventory, update, verification, reset and backup on simulated machines of test adapters,
// through the passes of the exports where the road allows and the steps themselves where a
// device record has to be set up by hand: the option word's backup and verification bits,
// a skip the configuration asks for ends the module updated with nothing written, the EEPROM
// backup holds every word, a failed inventory of one device is not hidden by the next, and the
// comparisons' edge cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_log.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/rsl/rsl_passes.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

using namespace rsltest;

constexpr uint32_t kOld = 0x80000100, kNew = 0x80000200;
constexpr size_t kImageSize = 0x1000;
const char kMacText[] = "027A5C000001";  // EEPROM words 0 to 2 below

// An NVM image as the adapter's flash keeps it: its first bank valid, its eTrack id at byte
// 0x54, the rest one fill byte.
std::string NvmImage(uint32_t eTrack, char fill) {
    std::string image(kImageSize, fill);
    image[0] = 0x40;
    for (int i = 0; i < 4; ++i) image[0x54 + i] = static_cast<char>(eTrack >> (8 * i));
    return image;
}

std::vector<uint16_t> EepromWithMac() {
    return Eeprom({{0, 0x7A02}, {1, 0x005C}, {2, 0x0100}, {0x2D, 0x0100}, {0x2E, 0x8000}});
}

// The adapter of the NVM-in-flash tests: its flash holds an image at kOld.
Function FlashAdapter(const char* location = "0000:03:00.0") {
    Function f = Adapter(location);
    f.eeprom = EepromWithMac();
    f.flash = true;
    f.flashStart = NvmImage(kOld, '\x11');
    return f;
}

// The devices of the machine, opened as a pass opens them.
class Devices {
  public:
    Devices() {
        ok_ = RslGetDevicesList(&devices_, nullptr) == RSL_STATUS_SUCCESS &&
              RslInitializeDevices(&devices_, &failed_, nullptr) == RSL_STATUS_SUCCESS;
    }
    ~Devices() {
        RslFreeDevicesList(&devices_, 1);
        RslFreeDevicesList(&failed_, 1);
        RslReleaseSystemDevices();
    }
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;
    bool ok() const { return ok_; }
    RslList* list() { return &devices_; }
    RSL_DEVICE* at(size_t i) {
        RslListItem* item = RslListGetFirstItem(&devices_);
        while (item != nullptr && i-- > 0) item = RslListGetNextItem(item);
        return item != nullptr ? static_cast<RSL_DEVICE*>(RslListGetItemData(item)) : nullptr;
    }

  private:
    RslList devices_ = {};
    RslList failed_ = {};
    bool ok_ = false;
};

class Updates : public Passes {
  protected:
    void StartFlash(std::vector<Function> functions, uint32_t macType = 0x30004,
                    uint32_t eepromKind = 2) {
        options_.eTrackInFlash = true;
        Start(functions, macType, eepromKind);
        File("nvm.bin", NvmImage(kNew, '\x22'));
    }
    ~Updates() override { RslClearGlobalFlags(RSL_FLAG_BACKUP | RSL_FLAG_SKIP_VERIFY); }
    std::string Backup(const char* suffix) const {
        return Package() + kMacText + "/" + kMacText + suffix;
    }
};

// ---- The option word ---------------------------------------------------------------------------

TEST_F(Updates, TheBackupBitSavesTheFlashBeforeItIsWritten) {
    Function f = FlashAdapter();
    f.flashPart = "pmc-25lv512";  // the backup reads the whole flash: a small one will do
    f.flashSize = 0x10000;
    StartFlash({f});
    Config(Section("    NVM IMAGE: nvm.bin\n"));
    const std::string before = machine_->FlashOf(0);
    RslSetGlobalFlags(RSL_FLAG_BACKUP);
    EXPECT_EQ(FullFlash(Package() + "nvm.bin"), 0) << LogText();
    EXPECT_TRUE(Contains(LogText(), std::string("\tCreating backup images in directory: ") +
                                        Package() + kMacText + "\n"))
        << LogText();
    EXPECT_TRUE(Contains(LogText(), "RSL_INFO:    \tBackup images created.\n")) << LogText();
    // An NVM in flash: the whole flash, no EEPROM text; no option ROM to save.
    EXPECT_EQ(testsupport::ReadFile(Backup(".bin")), before);
    EXPECT_FALSE(fs::exists(Backup(".eep")));
    EXPECT_FALSE(fs::exists(Backup(".flb")));
    EXPECT_EQ(machine_->FlashOf(0).substr(0, kImageSize), NvmImage(kNew, '\x22'));
}

TEST_F(Updates, AFailedBackupTakesNoUpdate) {
    StartFlash({FlashAdapter()});
    Config(Section("    NVM IMAGE: nvm.bin\n"));
    File(kMacText, "a file where the backup directory would be");
    const std::string before = machine_->FlashOf(0);
    RslSetGlobalFlags(RSL_FLAG_BACKUP);
    EXPECT_EQ(FullFlash(Package() + "nvm.bin"), 200) << LogText();  // status 22
    EXPECT_TRUE(Contains(LogText(),
                         "RSL_ERROR:   Creation of image backup copy failed, update not taken.\n"))
        << LogText();
    EXPECT_FALSE(Contains(LogText(), "Flash update started")) << LogText();
    EXPECT_EQ(machine_->FlashOf(0), before);
}

TEST_F(Updates, TheVerificationBitDecidesWhetherAWriteThatDidNotTakeIsFound) {
    Function f = FlashAdapter();
    f.faults = {"flash.program-no-effect"};
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "verification skipped" : "verified");
        StartFlash({f});
        Config(Section("    NVM IMAGE: nvm.bin\n"));
        if (skip) RslSetGlobalFlags(RSL_FLAG_SKIP_VERIFY);
        EXPECT_EQ(FullFlash(Package() + "nvm.bin"), skip ? 0 : 7) << LogText();
        EXPECT_EQ(Contains(LogText(), "RSL_INFO:    \tNVM image verification skipped\n"), skip);
        EXPECT_EQ(Contains(LogText(), "Image differences found in module FLASH_IMAGE"), !skip);
        RslClearGlobalFlags(RSL_FLAG_SKIP_VERIFY);
        TearDown();
    }
}

// ---- Skips the configuration asks for, and modules that cannot be written ---------------------

// A write the configuration's skip leaves empty is carried out as the skip it asked for: the
// module ends updated with status 0, and nothing reaches the adapter.
TEST_F(Updates, AFlashThatHoldsOnlyTheSkippedOptionRomIsNotWritten) {
    StartFlash({FlashAdapter()}, 0x30002, 3);  // a flat flash, no Shadow RAM bank to find
    File("nvm.bin", NvmImage(kNew, '\xFF'));   // its pointers unset: nothing to carry over
    Config(Section("    NVM IMAGE: nvm.bin\n    SKIP OROM: TRUE\n"));
    const std::string before = machine_->FlashOf(0);
    EXPECT_EQ(FullFlash(Package() + "nvm.bin"), 0) << LogText();
    EXPECT_TRUE(Contains(LogText(), "RSL_INFO:    \tFlash update started\n")) << LogText();
    EXPECT_TRUE(Contains(LogText(), "RSL_INFO:    \tFlash update successful\n")) << LogText();
    EXPECT_FALSE(Contains(LogText(), "skipping update")) << LogText();
    EXPECT_EQ(machine_->FlashOf(0), before);
}

TEST_F(Updates, ASkippedOptionRomEndsUpdatedAndAPhyNvmThatCannotBeWrittenFails) {
    Start({Adapter("0000:03:00.0")});
    File("boot.flb", "FLB3" + std::string(300, '\0'));
    File("phy.bin", std::string(0x100, '\x5A'));
    const struct {
        const char* what;
        void (*set)(RSL_DEVICE*, const std::string& package);
        RSL_MODULE_STATUS RSL_DEVICE::*module;
        uint32_t state, status;
        const char* line;
        bool successful;  // the skip asked for is done: nothing written, and no failure
    } kCases[] = {
        {"an option ROM the configuration skips",
         [](RSL_DEVICE* d, const std::string& p) {
             std::snprintf(d->OromImageFile, sizeof d->OromImageFile, "%sboot.flb", p.c_str());
             d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
             d->SkipOrom = 1;
         },
         &RSL_DEVICE::Orom, RSL_STATE_UPDATED, 0, "RSL_INFO:    \tSkip OROM update\n", true},
        {"a PHY NVM that is neither an EEPROM nor a flash",
         [](RSL_DEVICE* d, const std::string& p) {
             std::snprintf(d->PhyImageFile, sizeof d->PhyImageFile, "%sphy.bin", p.c_str());
             d->Phy.State = RSL_STATE_UPDATE_REQUIRED;
         },
         &RSL_DEVICE::Phy, RSL_STATE_UPDATED, RSL_STATUS_UPDATE_ERROR,
         "RSL_ERROR:   PHY NVM of this adapter cannot be written\n", false},
    };
    for (bool skipVerify : {false, true}) {
        if (skipVerify) RslSetGlobalFlags(RSL_FLAG_SKIP_VERIFY);
        for (const auto& c : kCases) {
            SCOPED_TRACE(std::string(c.what) + (skipVerify ? ", verification skipped" : ""));
            LogCapture log;
            Devices devices;
            ASSERT_TRUE(devices.ok());
            RSL_DEVICE* d = devices.at(0);
            c.set(d, Package());
            RslUpdateDevices(devices.list());
            EXPECT_EQ((d->*c.module).State, c.state);
            EXPECT_EQ((d->*c.module).Status, c.status);
            EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
            EXPECT_EQ(Contains(log.Text(), "update successful"), c.successful) << log.Text();
            EXPECT_FALSE(Contains(log.Text(), "skipping update")) << log.Text();
        }
    }
}

TEST_F(Updates, AnEepromUpdateThatCannotCarryTheAdaptersDataWritesNothing) {
    Start({Adapter("0000:03:00.0")});
    File("newer.eep", EepromText(0x0101));
    Config(Section("    EEP IMAGE: newer.eep\n"));
    const auto before = machine_->EepromOf(0);
    // Nothing was written: not a module that failed half-way (7), which another run would finish.
    EXPECT_EQ(FullFlash(Package() + "newer.eep"), 200) << LogText();
    EXPECT_TRUE(Contains(LogText(), "RSL_ERROR:   \tNothing was written to the adapter's EEPROM\n"))
        << LogText();
    // The erased adapter has no LAN module pointer: the image's generic MAC addresses must not
    // take the place of its own.
    EXPECT_TRUE(Contains(LogText(),
                         "RSL_ERROR:   Cannot preserve the device's MAC address: its NVM "
                         "location (0x9 0x1 0x0) is not set on the device.\n"))
        << LogText();
    EXPECT_FALSE(Contains(LogText(), "EEPROM update successful")) << LogText();
    EXPECT_EQ(machine_->EepromOf(0), before);
}

// ---- Backup of the EEPROM -----------------------------------------------------------------------

TEST_F(Updates, TheEepromBackupHoldsEveryWordEightToALine) {
    options_.eepromWords = 0x43;  // a last line of three words
    Function f = Adapter("0000:03:00.0");
    f.eeprom = EepromWithMac();
    for (uint32_t i = 3; i < 0x43; ++i) f.eeprom[i] = static_cast<uint16_t>(0xA000 + i);
    Start({f});
    RslSetStaticArchivePath(Package().c_str());
    Devices devices;
    ASSERT_TRUE(devices.ok());
    LogCapture log;
    ASSERT_EQ(_RslBackupDeviceContent(devices.at(0)), 0u) << log.Text();
    std::istringstream lines(testsupport::ReadFile(Backup(".eep")));
    std::vector<uint16_t> saved;
    std::string line;
    size_t count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_EQ(line.size(), 5 * (count < 9 ? 8 : 3)) << line;
        std::istringstream words(line);
        for (unsigned w = 0; words >> std::hex >> w;) saved.push_back(static_cast<uint16_t>(w));
    }
    EXPECT_EQ(count, 9u);
    EXPECT_EQ(saved, std::vector<uint16_t>(f.eeprom.begin(), f.eeprom.begin() + 0x43));
    EXPECT_FALSE(fs::exists(Backup(".bin")));  // an EEPROM with a word interface
}

// ---- Inventory -------------------------------------------------------------------------------

TEST_F(Updates, PortsOfOneAdapterShareOneInventory) {
    Start({Adapter("0000:03:00.0"), Adapter("0000:03:00.1"), Adapter("0000:03:01.0")});
    File("good.eep", EepromText());
    Config(Section("    EEP IMAGE: good.eep\n"));
    std::string xml;
    Discover(&xml);
    EXPECT_EQ(Count(LogText(), "\tDevice already inventoried.\n"), 1u) << LogText();
    EXPECT_EQ(Count(LogText(), "\tEEPROM inventory started\n"), 2u) << LogText();
}

TEST_F(Updates, AFailedInventoryIsNotHiddenByALaterDevice) {
    Function unreadable = Adapter("0000:03:00.0");
    unreadable.faults = {"eeprom.refuse-command"};
    Start({unreadable, Adapter("0000:04:00.0")});
    LogCapture log;
    Devices devices;
    ASSERT_NE(devices.at(1), nullptr);
    EXPECT_EQ(RslInventoryDevices(devices.list(), RSL_INVENTORY_PRE_UPDATE),
              RSL_STATUS_INVENTORY_FAILED)
        << log.Text();
    EXPECT_EQ(devices.at(0)->InventoryStatus, RSL_STATUS_INVENTORY_FAILED);
    EXPECT_EQ(devices.at(1)->InventoryStatus, RSL_STATUS_SUCCESS);
    EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   LAN MAC address cannot be read\n"))
        << log.Text();
    EXPECT_EQ(RslInventoryDevices(devices.list(), 2), RSL_STATUS_GENERAL_ERROR);
}

TEST_F(Updates, AnImageThatCannotBeBuiltFailsTheInventoryWithItsReason) {
    // The installed version, on a MAC type without Shadow RAM banks: the image to compare cannot
    // be made.
    Function f = FlashAdapter();
    f.flashStart = NvmImage(kNew, '\x22');
    StartFlash({f}, 0x30002);
    Config(Section("    NVM IMAGE: nvm.bin\n"));
    EXPECT_EQ(FullFlash(Package() + "nvm.bin"), 101) << LogText();
    EXPECT_TRUE(Contains(
        LogText(), "RSL_ERROR:   NVM image cannot be built from " + Package() + "nvm.bin [0x65]\n"))
        << LogText();
    EXPECT_TRUE(Contains(LogText(), "RSL_INFO:    \tFlash inventory failed\n")) << LogText();
    EXPECT_FALSE(Contains(LogText(), "Incorrect action comment")) << LogText();
}

// ---- Reset -----------------------------------------------------------------------------------

TEST_F(Updates, OnlyTheResetsTheLibraryCanMakeAreMade) {
    const struct {
        uint32_t macType, reset;
        RSL_STATUS result;
        const char* line;  // none: nothing is logged
    } kCases[] = {
        {0x30004, RSL_RESET_LINK, RSL_STATUS_RESET_ERROR, "RSL_ERROR:   Link reset failed\n"},
        {0x30004, RSL_RESET_PHY, RSL_STATUS_RESET_ERROR, "RSL_ERROR:   PHY reset failed\n"},
        {0x30004, RSL_RESET_HICR, RSL_STATUS_SUCCESS, "RSL_INFO:    \tHICR reset successful\n"},
        {0x30005, RSL_RESET_HICR, RSL_STATUS_SUCCESS,
         "RSL_WARNING: HICR reset not supported for this device.\n"},
        {0x30004, RSL_RESET_REBOOT, RSL_STATUS_SUCCESS, nullptr},
        {0x30004, RSL_RESET_DOUBLE_REBOOT, RSL_STATUS_SUCCESS, nullptr},
        {0x30004, RSL_RESET_POWER, RSL_STATUS_SUCCESS, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.macType) + " reset " + std::to_string(c.reset));
        Start({Adapter("0000:03:00.0")}, c.macType);
        {
            Devices devices;
            ASSERT_TRUE(devices.ok());
            LogCapture log;
            devices.at(0)->ResetType = c.reset;
            EXPECT_EQ(_RslExecuteReset(devices.at(0)), c.result);
            if (c.line != nullptr)
                EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
            else
                EXPECT_EQ(log.Text(), "");
        }
        TearDown();
    }
}

// ---- Comparisons -----------------------------------------------------------------------------

TEST_F(Updates, AnEepromImageIsComparedOverTheWordsBothHave) {
    Function f = Adapter("0000:03:00.0");
    for (uint32_t i = 0; i < kEepromWords; ++i) f.eeprom[i] = static_cast<uint16_t>(i * 3);
    Start({f});
    Devices devices;
    ASSERT_TRUE(devices.ok());
    void* adapter = _RslGetDeviceAdapter(devices.at(0));
    auto image = [&](uint32_t words) {
        std::vector<uint16_t> w(f.eeprom.begin(), f.eeprom.begin() + std::min(words, kEepromWords));
        w.resize(words, 0xFFFF);
        return w;
    };
    std::vector<uint16_t> padded = image(0x800);
    padded[0x7FF] = 0x1234;  // the last word is not padding
    std::vector<uint16_t> unpadded = padded;
    unpadded[0x500] = 0;
    std::vector<uint16_t> shorter = image(0x40);
    std::vector<uint16_t> differs = image(0x40);
    differs[5] = 0xBEEF;
    const struct {
        const char* what;
        const std::vector<uint16_t>* words;
        RSL_STATUS result;
        const char* line;
    } kCases[] = {
        {"a longer image padded with 0xFFFF", &padded, RSL_STATUS_SUCCESS,
         "RSL_INFO:    EEPROM image size is bigger than physical EEPROM size (Device=1024, "
         "Buffer=2048), FF's padding used for comparison\n"},
        {"a longer image that is not padded", &unpadded, RSL_STATUS_IMAGE_DIFFERS,
         "RSL_ERROR:   Image verification failed: Buffer isn't padded with 0xFF's above Device "
         "EEPROM size\n"},
        {"a shorter image", &shorter, RSL_STATUS_SUCCESS,
         "RSL_INFO:    EEPROM image size is smaller than physical EEPROM size (Device=1024, "
         "Buffer=64)\n"},
        {"a difference", &differs, RSL_STATUS_IMAGE_DIFFERS,
         "RSL_INFO:    Image differences found at offset 0x5 [Device=0xF, Buffer=0xBEEF] - update "
         "required.\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(_RslVerifyEeprom(adapter, RSL_IMAGE_WORDS,
                                   reinterpret_cast<const uint8_t*>(c.words->data()),
                                   static_cast<uint32_t>(c.words->size()), 0, nullptr, 0, nullptr),
                  c.result);
        EXPECT_TRUE(Contains(log.Text(), c.line)) << log.Text();
    }
}

std::vector<uint32_t> g_progress;

TEST_F(Updates, AModuleIsComparedWithItsSizeAndReportsTheFirstDifference) {
    constexpr uint32_t kModule = 2, kAt = 0x20000, kSize = 0x400;  // of the test family
    std::string module(kSize, '\0');
    for (uint32_t i = 0; i < kSize; ++i) module[i] = static_cast<char>(i * 7);
    Function f = Adapter("0000:03:00.0");
    f.flash = true;
    f.flashStart = std::string(kAt, '\xFF') + module;
    Start({f});
    Devices devices;
    ASSERT_TRUE(devices.ok());
    void* adapter = _RslGetDeviceAdapter(devices.at(0));
    auto data = reinterpret_cast<const uint8_t*>(module.data());
    uint32_t offset = 0;
    g_progress.clear();
    EXPECT_EQ(_RslVerifyModule(adapter, data, kSize, kModule, &offset,
                               [](uint32_t p) { g_progress.push_back(p); }),
              RSL_STATUS_SUCCESS);
    // 0 first, then after every tenth byte of 1024 and after the last.
    ASSERT_EQ(g_progress.size(), 1u + 103u + 1u);
    EXPECT_EQ(g_progress[1], 0u);  // after byte 0
    EXPECT_EQ(g_progress[2], 1u);  // after byte 10: 11 * 100 / 1024
    EXPECT_EQ(g_progress.back(), 100u);
    std::string changed = module;
    changed[0x123] ^= 0x40;
    EXPECT_EQ(_RslVerifyModule(adapter, reinterpret_cast<const uint8_t*>(changed.data()), kSize,
                               kModule, &offset, nullptr),
              RSL_STATUS_IMAGE_DIFFERS);
    EXPECT_EQ(offset, 0x123u);
    EXPECT_EQ(_RslVerifyModule(adapter, data, kSize - 1, kModule, &offset, nullptr),
              RSL_STATUS_PRESERVE_SKIPPED_MISMATCH);
    EXPECT_EQ(_RslVerifyModule(adapter, nullptr, kSize, kModule, &offset, nullptr),
              RSL_STATUS_BAD_ARGUMENT);
}

}  // namespace
