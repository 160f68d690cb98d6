// The front end's result mapping, the full-flash narrowing to the image the caller named, and
// the argument conversion limits.
#include "rsl/rsl_front_end.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rsl/rsl_device.h"
#include "tests/rsl/log_capture.h"
#include "tests/support/temp_root.h"

namespace {

RSL_MODULE_STATUS Module(uint32_t state, uint32_t reason = 0, uint32_t status = 0) {
    return {state, reason, status};
}

class DeviceList {
  public:
    ~DeviceList() { RslFreeDevicesList(&list_, 0); }
    RSL_DEVICE& Add() {
        RSL_DEVICE blank = {};
        EXPECT_EQ(RslListAddItemData(&list_, &blank, sizeof(blank)), 0u);
        return *static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetLastItem(&list_)));
    }
    RslList* get() { return &list_; }

  private:
    RslList list_ = {};
};

// ---- GetReturnCode ---------------------------------------------------------------------------

TEST(GetReturnCode, StatusesMapToExportResults) {
    const struct {
        RSL_STATUS status;
        int32_t result;
    } kCases[] = {
        {0, 0},    {8, 4},     {1, 6},     {2, 6},    {6, 7},    {60, 8},    {61, 9},
        {62, 10},  {63, 11},   {64, 12},   {3, 101},  {7, 102},  {115, 103}, {4, 200},
        {19, 200}, {101, 200}, {201, 200}, {65, 200}, {59, 200}, {107, 3},
    };
    for (const auto& c : kCases) {
        DeviceList devices;
        devices.Add();
        EXPECT_EQ(GetReturnCode(devices.get(), c.status), c.result) << "status " << c.status;
    }
}

TEST(GetReturnCode, AnEmptyListGivesThreeWhateverTheStatus) {
    DeviceList devices;
    for (RSL_STATUS status : {0u, 1u, 8u, 101u, 19u, 201u}) {
        EXPECT_EQ(GetReturnCode(devices.get(), status), 3) << "status " << status;
    }
}

// Marks before the pass's own failure: the status here is a device that could not be accessed
// (4); a module that failed while it was written (status 6) comes before the marks, below.
TEST(GetReturnCode, ModuleMarksComeBeforeTheStatus) {
    const struct {
        const char* name;
        void (*set)(RSL_DEVICE&);
        int32_t result;
    } kCases[] = {
        {"NVM updated with reboot",
         [](RSL_DEVICE& d) {
             d.Nvm = Module(RSL_STATE_UPDATED);
             d.ResetType = RSL_RESET_REBOOT;
         },
         1},
        {"option ROM updated with power cycle",
         [](RSL_DEVICE& d) {
             d.Orom = Module(RSL_STATE_UPDATED);
             d.ResetType = RSL_RESET_POWER;
         },
         1},
        {"NVM updated with the double reboot the update armed",
         [](RSL_DEVICE& d) {
             d.Nvm = Module(RSL_STATE_UPDATED);
             d.ResetType = RSL_RESET_DOUBLE_REBOOT;
         },
         1},
        {"failed update does not ask for a reboot",
         [](RSL_DEVICE& d) {
             d.Eeprom = Module(RSL_STATE_UPDATED, 0, 6);
             d.ResetType = RSL_RESET_REBOOT;
         },
         4},
        {"PHY NVM updates do not count for the reboot",
         [](RSL_DEVICE& d) {
             d.Phy = Module(RSL_STATE_UPDATED);
             d.Platform = Module(RSL_STATE_UPDATED);
             d.ResetType = RSL_RESET_REBOOT;
         },
         4},
        {"link reset needs no reboot",
         [](RSL_DEVICE& d) {
             d.Nvm = Module(RSL_STATE_UPDATED);
             d.ResetType = RSL_RESET_LINK;
         },
         4},
        {"same version",
         [](RSL_DEVICE& d) { d.Phy = Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_SAME_VERSION); },
         2},
        {"older version",
         [](RSL_DEVICE& d) {
             d.Eeprom = Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_OLDER_VERSION);
         },
         3},
        {"a skip that was not reported",
         [](RSL_DEVICE& d) { d.Nvm = Module(RSL_STATE_SKIP, RSL_REASON_SAME_VERSION); }, 4},
        {"the platform image's skip does not count",
         [](RSL_DEVICE& d) {
             d.Platform = Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_SAME_VERSION);
         },
         4},
    };
    for (const auto& c : kCases) {
        DeviceList devices;
        c.set(devices.Add());
        EXPECT_EQ(GetReturnCode(devices.get(), 8), c.result) << c.name;
    }
}

// A module that failed while it was written (status 6) is the worst result of a pass: another
// device's reboot, equal or older image does not hide it.
TEST(GetReturnCode, AFailedModuleComesBeforeEveryMark) {
    const struct {
        const char* name;
        RSL_MODULE_STATUS nvm;
        uint32_t reset;
    } kCases[] = {
        {"an NVM updated that asks for a reboot", Module(RSL_STATE_UPDATED), RSL_RESET_REBOOT},
        {"an image equal to the adapter's",
         Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_SAME_VERSION), RSL_RESET_NONE},
        {"an older image", Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_OLDER_VERSION),
         RSL_RESET_NONE},
    };
    for (const auto& c : kCases) {
        DeviceList devices;
        RSL_DEVICE& other = devices.Add();
        other.Nvm = c.nvm;
        other.ResetType = c.reset;
        devices.Add();  // the device whose module failed, with no mark of its own
        EXPECT_EQ(GetReturnCode(devices.get(), 6), 7) << c.name;
        EXPECT_NE(GetReturnCode(devices.get(), 8), 7) << c.name;
    }
}

TEST(GetReturnCode, ARebootOnOneDeviceWinsOverASkipOnAnother) {
    DeviceList devices;
    devices.Add().Nvm = Module(RSL_STATE_SKIP_REPORTED, RSL_REASON_SAME_VERSION);
    RSL_DEVICE& updated = devices.Add();
    updated.Nvm = Module(RSL_STATE_UPDATED);
    updated.ResetType = RSL_RESET_REBOOT;
    EXPECT_EQ(GetReturnCode(devices.get(), 0), 1);
}

// ---- SetConfigData ---------------------------------------------------------------------------

class SetConfigDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        RslClearGlobalFlags(RSL_FLAG_FORCE);
        eep_ = dir_.file("image.eep");
        bin_ = dir_.file("image.bin");
        flb_ = dir_.file("image.flb");
        ASSERT_TRUE(testsupport::WriteFile(eep_, "; EEPROM image\n0102 0304\n"));
        ASSERT_TRUE(testsupport::WriteFile(bin_, std::string(64, '\x5A')));
        ASSERT_TRUE(testsupport::WriteFile(flb_, "FLB" + std::string(64, '\0')));
        devices_.Add();
        Refill();
    }
    void Refill() {
        RSL_DEVICE& d = device();
        Copy(d.EepromImageFile, eep_);
        Copy(d.NvmImageFile, bin_);
        Copy(d.OromImageFile, flb_);
        Copy(d.PhyImageFile, dir_.file("phy.bin"));
        Copy(d.PlatformImageFile, dir_.file("pal.bin"));
    }
    void TearDown() override { RslClearGlobalFlags(RSL_FLAG_FORCE); }
    static void Copy(char* field, const std::string& text) {
        std::snprintf(field, RSL_MAX_PATH, "%s", text.c_str());
    }
    RSL_DEVICE& device() {
        return *static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(devices_.get())));
    }
    RSL_STATUS Call(const std::string& file, uint8_t force) {
        return SetConfigData(nullptr, file.c_str(), force, 0, 1, 0, 0, devices_.get());
    }

    testsupport::TempDir dir_;
    std::string eep_, bin_, flb_;
    DeviceList devices_;
};

TEST_F(SetConfigDataTest, TheNamedImageKeepsItsModulesAndClearsTheOthers) {
    rsltest::LogCapture log;
    ASSERT_EQ(Call(eep_, 0), 0u);
    RSL_DEVICE& d = device();
    EXPECT_STREQ(d.EepromImageFile, eep_.c_str());
    EXPECT_STREQ(d.NvmImageFile, "");
    EXPECT_STREQ(d.OromImageFile, "");
    EXPECT_STRNE(d.PhyImageFile, "");
    EXPECT_STRNE(d.PlatformImageFile, "");  // the platform image is never narrowed
}

TEST_F(SetConfigDataTest, EachKindKeepsItsOwnPaths) {
    rsltest::LogCapture log;
    ASSERT_EQ(Call(bin_, 0), 0u);
    EXPECT_STREQ(device().EepromImageFile, "");
    EXPECT_STREQ(device().OromImageFile, "");
    EXPECT_STREQ(device().NvmImageFile, bin_.c_str());
    EXPECT_STRNE(device().PhyImageFile, "");

    Refill();
    ASSERT_EQ(Call(flb_, 0), 0u);
    EXPECT_STREQ(device().EepromImageFile, "");
    EXPECT_STREQ(device().NvmImageFile, "");
    EXPECT_STREQ(device().PhyImageFile, "");
    EXPECT_STREQ(device().OromImageFile, flb_.c_str());
}

TEST_F(SetConfigDataTest, AFileTheConfigurationDoesNotNameDoesNotFit) {
    const struct {
        std::string file;
        const char* message;
    } kCases[] = {
        {"other.eep",
         "File name for EEPROM image differ between config file and function "
         "argument.\n"},
        {"other.bin",
         "File name for NVM image differ between config file and function "
         "argument.\n"},
        {"other.flb",
         "File name for OROM image differ between config file and function "
         "argument.\n"},
    };
    const std::string sources[] = {eep_, bin_, flb_};
    for (size_t i = 0; i < 3; ++i) {
        std::string other = dir_.file(kCases[i].file);
        ASSERT_TRUE(testsupport::WriteFile(other, testsupport::ReadFile(sources[i])));
        rsltest::LogCapture log;
        EXPECT_EQ(Call(other, 1), 107u) << kCases[i].file;
        EXPECT_NE(log.Text().find(kCases[i].message), std::string::npos) << log.Text();
        EXPECT_FALSE(RslIsGlobalFlagSet(RSL_FLAG_FORCE));
    }
    // A file that does not open is a file of the package that does not open (6), not one of
    // another kind than the configuration names (3).
    rsltest::LogCapture log;
    EXPECT_EQ(Call(dir_.file("missing.bin"), 0), 2u);
    EXPECT_NE(log.Text().find("Can't open image file [" + dir_.file("missing.bin") +
                              "] named for the update\n"),
              std::string::npos)
        << log.Text();
    // The comparison is byte-exact: another spelling of the same file does not fit.
    std::string upper = eep_.substr(0, eep_.size() - 3) + "EEP";
    ASSERT_TRUE(testsupport::WriteFile(upper, testsupport::ReadFile(eep_)));
    EXPECT_EQ(Call(upper, 0), 107u);
}

TEST_F(SetConfigDataTest, ForceHoldsOnlyForTheCallThatAsksForIt) {
    rsltest::LogCapture log;
    ASSERT_EQ(Call(bin_, 1), 0u);
    EXPECT_TRUE(RslIsGlobalFlagSet(RSL_FLAG_FORCE));
    EXPECT_EQ(device().ImageDowngrade, 1);
    EXPECT_EQ(device().OromDowngrade, 0);

    device().ImageDowngrade = 1;  // as the configuration's IMAGE DOWNGRADE would set it
    Copy(device().NvmImageFile, bin_);
    ASSERT_EQ(Call(bin_, 0), 0u);
    EXPECT_FALSE(RslIsGlobalFlagSet(RSL_FLAG_FORCE));
    EXPECT_EQ(device().ImageDowngrade, 0);

    Copy(device().OromImageFile, flb_);
    ASSERT_EQ(Call(flb_, 1), 0u);
    EXPECT_EQ(device().OromDowngrade, 1);
    // Any value but 1 is no force.
    Copy(device().OromImageFile, flb_);
    ASSERT_EQ(Call(flb_, 2), 0u);
    EXPECT_EQ(device().OromDowngrade, 0);
    EXPECT_FALSE(RslIsGlobalFlagSet(RSL_FLAG_FORCE));
}

TEST_F(SetConfigDataTest, SkipOromRefusesAnOptionRomImage) {
    rsltest::LogCapture log;
    device().SkipOrom = 1;
    EXPECT_EQ(Call(flb_, 0), 1u);
    EXPECT_NE(log.Text().find("Cannot update OROM image. Config file specifies 'skip OROM "
                              "update'.\n"),
              std::string::npos);
}

TEST_F(SetConfigDataTest, OnlyASingleDeviceIsNarrowed) {
    devices_.Add();
    EXPECT_EQ(Call(bin_, 0), 101u);
    DeviceList none;
    EXPECT_EQ(SetConfigData(nullptr, bin_.c_str(), 0, 0, 0, 0, 0, none.get()), 101u);
}

// ---- Conversion ------------------------------------------------------------------------------

TEST(ConvertWcharToChar, AllowsTheTextAndItsTerminatorSizeMinusOneBytes) {
    char buffer[RSL_ARGUMENT_SIZE];
    std::u16string fits(258, u'a');
    ASSERT_EQ(ConvertWcharToChar(fits.c_str(), buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(std::strlen(buffer), 258u);
    std::u16string longer(259, u'a');
    EXPECT_EQ(ConvertWcharToChar(longer.c_str(), buffer, sizeof(buffer)), 1u);
    // Multi-byte characters count with their bytes.
    std::u16string wide(129, u'\u00E9');  // 258 bytes
    EXPECT_EQ(ConvertWcharToChar(wide.c_str(), buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(std::strlen(buffer), 258u);
    EXPECT_EQ(buffer[0], '\xC3');
    EXPECT_EQ(buffer[1], '\xA9');
    std::u16string wider = wide + u"x";
    EXPECT_EQ(ConvertWcharToChar(wider.c_str(), buffer, sizeof(buffer)), 1u);
    EXPECT_EQ(ConvertWcharToChar(nullptr, buffer, sizeof(buffer)), 1u);

    char16_t back[8];
    EXPECT_EQ(ConvertCharToWchar("abcdef", back, 8), 0u);
    EXPECT_EQ(std::u16string(back), u"abcdef");
    EXPECT_EQ(ConvertCharToWchar("abcdefg", back, 8), 1u);
}

}  // namespace

namespace {

// The adapter records of a second call get no more room than the count call reported.
TEST(DeviceList, KeepFirstDevicesLeavesOutTheLaterOnes) {
    DeviceList devices;
    for (uint32_t i = 0; i < 4; ++i) {
        RSL_DEVICE& d = devices.Add();
        d.ETrackId = i;
        uint32_t version = i;
        ASSERT_EQ(RslListAddItemData(&d.OromVersionList, &version, sizeof(version)), 0u);
    }
    RslKeepFirstDevices(devices.get(), 2);
    ASSERT_EQ(RslListGetSize(devices.get()), 2u);
    uint32_t expected = 0;
    for (RslListItem* i = RslListGetFirstItem(devices.get()); i != nullptr;
         i = RslListGetNextItem(i)) {
        EXPECT_EQ(static_cast<RSL_DEVICE*>(RslListGetItemData(i))->ETrackId, expected++);
    }
    RslKeepFirstDevices(devices.get(), 5);
    EXPECT_EQ(RslListGetSize(devices.get()), 2u);
    RslKeepFirstDevices(devices.get(), 0);
    EXPECT_EQ(RslListGetSize(devices.get()), 0u);
}

}  // namespace

namespace {

// The device-configuration table decides which adapters the update library handles at all.
TEST(DeviceConfigTable, ThirteenMacTypesAreSupported) {
    const uint32_t supported[] = {0x60001, 0x50001, 0x50003, 0x30002, 0x30003, 0x30004, 0x30005,
                                  0x30006, 62,      64,      65,      67,      68};
    for (uint32_t macType : supported) EXPECT_TRUE(_RslIsSupportedMacType(macType)) << macType;
    for (uint32_t macType : {0u, 0x30001u, 0x50002u, 0x60002u, 0x70001u, 20u, 31u, 63u, 66u}) {
        EXPECT_FALSE(_RslIsSupportedMacType(macType)) << macType;
    }
    // 40 GbE rows are per NVM structure version; the other families have one row per type.
    uint32_t zorva = 0;
    for (const RSL_DEVICE_CONFIG& row : RslDeviceConfigTable) zorva += row.MacType == 0x50001;
    EXPECT_EQ(zorva, 8u);
}

}  // namespace
