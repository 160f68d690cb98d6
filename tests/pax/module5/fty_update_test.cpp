// The whole NVM image update of a 40 GbE adapter through the core's image writer: module by
// module or flat, what the device keeps, validation, and the firmware's failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "chipcode/fty/fty_register.h"
#include "pax/src/pax.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::MakeImage;
using ftymodule::ModuleFixture;
using ftymodule::ModuleOffset;
using ftymodule::ShadowRamOf;
using ftytest::Adapter;
namespace fm = sim::dev::fty;

constexpr uint32_t kRoadFlags = 0x8000000A;  // the update library's flags
constexpr uint32_t kResetDelay = 0x14;       // the model's EMP reset delay register

nlohmann::json Newer(nlohmann::json more = nlohmann::json::object()) {
    nlohmann::json p = {{"mac", "02:7a:5c:99:00:00"},
                        {"etrack", 0x80002A8C},
                        {"nvm_version", 0x0460},
                        {"fw_version", "4.60"},
                        {"content_seed", 7}};
    for (const auto& [k, v] : more.items()) p[k] = v;
    return p;
}

class ImageUpdate : public ModuleFixture {
  protected:
    PaxStatus Write(std::vector<uint8_t>& image, uint32_t flags = kRoadFlags) {
        return PaxWriteSharedFlashImageEx(handle(), image.data(),
                                          static_cast<uint32_t>(image.size()), flags, nullptr);
    }
    PaxStatus Verify(const std::vector<uint8_t>& image, uint32_t* module = nullptr) {
        uint32_t m = 0, offset = 0;
        PaxStatus s = PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), &m,
                                   &offset, nullptr);
        if (module != nullptr) *module = m;
        return s;
    }
    uint32_t ETrack() {
        uint32_t id = 0;
        EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
        return id;
    }
    std::vector<uint8_t> Mac(uint32_t type, uint32_t index) {
        std::vector<uint8_t> mac(6);
        EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), type, mac.data(), index),
                  PAX_SUCCESS);
        return mac;
    }
    uint16_t DeviceWord(uint32_t index) {
        uint16_t w = 0;
        EXPECT_EQ(PaxReadEeprom16(handle(), index, &w), PAX_SUCCESS);
        return w;
    }
    // The module pointers of the update commands, in order.
    std::vector<uint8_t> UpdatedPointers() {
        std::vector<uint8_t> pointers;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == FTY_AQC_NVM_UPDATE &&
                (pointers.empty() || pointers.back() != d.params[1]))
                pointers.push_back(d.params[1]);
        return pointers;
    }
    uint32_t ResetDelay() { return PaxGetMacRegister32(handle(), FTY_REG_RESET_DELAY); }
};

TEST_F(ImageUpdate, ANewerImageModuleByModule) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    NewCommands();
    ASSERT_EQ(Write(image), PAX_SUCCESS);
    // The Shadow RAM first, then modules 1, 2, 3, 5, 6, 7, 11, 12 and 15 in ascending order,
    // then the post-update command.
    const std::vector<uint8_t> expected = {0x00, 0x03, 0x04, 0x09, 0x0E,
                                           0x0F, 0x05, 0x3D, 0x4D, 0x0B};
    EXPECT_EQ(UpdatedPointers(), expected);
    EXPECT_EQ(ResetDelay(), kResetDelay);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
    char text[PAX_VERSION_STRING_SIZE] = {};
    EXPECT_EQ(PaxGetNvmVersionString(handle(), text), PAX_SUCCESS);
    EXPECT_STREQ(text, "0.60 MAP2.11");
    // After a power cycle the firmware runs the new NVM.
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    EXPECT_EQ(hw()->aq.fw_minor, 60);
    // The same image again: nothing to change, the same road.
    ASSERT_EQ(Write(image), PAX_SUCCESS);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
}

TEST_F(ImageUpdate, TheFamilyCarriesTheDevicesDataIntoTheImage) {
    // Without the library's flags the family keeps the MAC addresses, the PF allocation with the
    // OEM technology field and the feature configuration itself.
    Adapter adapter;
    adapter.params = {{"features", {{"0x0010", 7}, {"0x0020", 9}, {"0x0050", 1}}},
                      {"pf_allocation", {9, 8, 7, 6}},
                      {"oem_technology", 5}};
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    const std::vector<uint8_t> lan = Mac(4, 1), san = Mac(1, 2), bmc = Mac(2, 0);
    const std::vector<uint8_t> port = Mac(3, 1), serial = Mac(5, 0);
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    ASSERT_EQ(Write(image, 0), PAX_SUCCESS);
    EXPECT_EQ(Mac(4, 1), lan);
    EXPECT_EQ(Mac(1, 2), san);
    EXPECT_EQ(Mac(2, 0), bmc);
    EXPECT_EQ(Mac(3, 1), port);
    EXPECT_EQ(Mac(5, 0), serial);
    EXPECT_EQ(DeviceWord(0x704), 5);  // OEM technology
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(DeviceWord(0x776 + i), 9 - i) << i;
    // Features the image has take the device's values; the one only the device had is not
    // added, the one only the image has keeps its value.
    const uint16_t section = DeviceWord(0x49);
    EXPECT_EQ(DeviceWord(section), 8);
    const std::vector<std::pair<uint16_t, uint16_t>> features = {
        {0x10, 7}, {0x20, 9}, {0x30, 0}, {0x40, 0xFF}};
    for (size_t i = 0; i < features.size(); ++i) {
        EXPECT_EQ(DeviceWord(section + 1 + 2 * i), features[i].first) << i;
        EXPECT_EQ(DeviceWord(section + 2 + 2 * i), features[i].second) << i;
    }
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(ImageUpdate, APfAllocationOfAnotherSizeDoesNotStopTheUpdate) {
    // An image whose allocation has another size is not merged with the device's: the update
    // goes on, with the device's OEM technology field.
    Adapter adapter;
    adapter.params = {{"pf_allocation", {9, 8, 7, 6}}, {"oem_technology", 5}};
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    image[2 * 0x775] = 5;  // the image's allocation holds five words
    ASSERT_EQ(Write(image, 0x8), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
    EXPECT_EQ(DeviceWord(0x704), 5);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(ImageUpdate, ModuleSevenStaysWhenTheOptionRomIsSkipped) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    ASSERT_EQ(Write(image, kRoadFlags | 0x4), PAX_SUCCESS);
    const std::vector<uint16_t> sr = ShadowRamOf(before);
    const uint64_t module7 = ModuleOffset(sr, 0x05), module15 = ModuleOffset(sr, 0x0B);
    const std::vector<uint8_t> after = Flash();
    EXPECT_TRUE(std::equal(after.begin() + module7, after.begin() + module7 + 0x122000,
                           before.begin() + module7));
    EXPECT_TRUE(std::equal(after.begin() + module15, after.begin() + module15 + 0x122000,
                           image.begin() + module15));
    uint32_t failed = 0;
    EXPECT_EQ(Verify(image, &failed), PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(failed, 7u);
}

TEST_F(ImageUpdate, FlatImagesAndLayoutsThatDoNotMatch) {
    const nlohmann::json flat = {{"structure_version", 0x4000}};
    struct Case {
        bool deviceFlat;
        bool imageFlat;
        PaxStatus result;
    };
    const Case cases[] = {{true, false, 1}, {false, true, 1}, {true, true, PAX_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.deviceFlat << c.imageFlat);
        Adapter adapter;
        if (c.deviceFlat) adapter.params = flat;
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        const std::vector<uint8_t> before = Flash();
        std::vector<uint8_t> image =
            MakeImage(FTY_DEVID_ZORVA_SFP, Newer(c.imageFlat ? flat : nlohmann::json{}));
        EXPECT_EQ(Write(image), c.result);
        EXPECT_EQ(ResetDelay(), kResetDelay);
        if (c.result != PAX_SUCCESS) {
            EXPECT_EQ(Flash(), before);
        } else {
            // Modules 7 and 13; the Shadow RAM is not written in the flat layout.
            EXPECT_EQ(UpdatedPointers(), (std::vector<uint8_t>{0x44, 0x42}));
            EXPECT_EQ(Verify(image), PAX_SUCCESS);
            EXPECT_TRUE(std::equal(before.begin(), before.begin() + 0x20000, Flash().begin()));
        }
        Close();
    }
}

TEST_F(ImageUpdate, ValidationRefusesImagesThatDoNotBelong) {
    struct Case {
        const char* what;
        nlohmann::json device;
        nlohmann::json image;
        uint16_t imageDevice;
        PaxStatus result;
    };
    const Case cases[] = {
        {"older security revision",
         {{"security_revision", 5}},
         {{"security_revision", 3}},
         FTY_DEVID_ZORVA_SFP,
         PAX_FLASH_IMAGE_BAD},
        {"older revision, check disabled",
         {{"security_revision", 5}, {"sec_rev_check", false}},
         {{"security_revision", 3}},
         FTY_DEVID_ZORVA_SFP,
         PAX_SUCCESS},
        {"newer revision",
         {{"security_revision", 3}},
         {{"security_revision", 5}},
         FTY_DEVID_ZORVA_SFP,
         PAX_SUCCESS},
        {"another device", {}, {}, FTY_DEVID_ZORVA_QSFP, PAX_FLASH_IMAGE_BAD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        adapter.params = c.device;
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        const std::vector<uint8_t> before = Flash();
        std::vector<uint8_t> image = MakeImage(c.imageDevice, Newer(c.image));
        EXPECT_EQ(Write(image), c.result);
        if (c.result != PAX_SUCCESS) {
            EXPECT_EQ(Flash(), before);
        }
        // The library's own check (flags 0) only asks that the headed modules exist.
        EXPECT_EQ(PaxValidateImageForUpdate(handle(), 0, image.data(),
                                            static_cast<uint32_t>(image.size())),
                  PAX_SUCCESS);
        Close();
    }
}

TEST_F(ImageUpdate, AnImageWithoutFindableAddressesIsRefusedUnasked) {
    // Where the image's Shadow RAM leaves the MAC addresses nowhere to be found, validation
    // refuses it from the image alone, whatever its flags: the adapter is not read and no
    // virtual time passes, so a sound image's validation takes its own checks' time only.
    const struct {
        const char* what;
        uint16_t word, value;
    } cases[] = {
        {"LAN address section past the Shadow RAM", 0x07, 0x7FFE},
        {"erased NVM map version", 0x29, 0xFFFF},
    };
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> sound = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    const uint64_t bank = fm::BankValid(ftymodule::Word(sound, 0)) ? 0 : 0x10000;
    for (const auto& c : cases) {
        std::vector<uint8_t> image = sound;
        image[bank + 2 * c.word] = static_cast<uint8_t>(c.value);
        image[bank + 2 * c.word + 1] = static_cast<uint8_t>(c.value >> 8);
        for (uint32_t flags : {0u, 0xFFFFFFFFu}) {
            SCOPED_TRACE(testing::Message() << c.what << ", flags 0x" << std::hex << flags);
            const uint64_t before = sim::Clock::NowNs();
            EXPECT_EQ(PaxValidateImageForUpdate(handle(), flags, image.data(),
                                                static_cast<uint32_t>(image.size())),
                      PAX_FLASH_IMAGE_BAD);
            EXPECT_EQ(sim::Clock::NowNs(), before);
        }
    }
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), 0xFFFFFFFF, sound.data(),
                                        static_cast<uint32_t>(sound.size())),
              PAX_SUCCESS);
}

TEST_F(ImageUpdate, AnUpdateCutOffInAModulesHeaderCanBeWrittenAgain) {
    // An update cut off while it wrote a module's header leaves the header's end erased: its
    // whole sector when the cut came at the sector's erase (here the EMP firmware's first, which
    // holds its header), the pages from the cut on when it came inside (here in the option ROM's
    // header, its last 660 bytes, with the key field half written). The validation has no
    // header there to compare, and the next update writes the whole NVM.
    constexpr uint32_t kModuleBytes = 0x122000, kSector = 4096;
    const struct {
        const char* what;
        uint16_t pointerWord;
        uint32_t erasedFrom, erasedTo;  // inside the module
    } cases[] = {
        {"option ROM, from a page inside its header", 0x05, kModuleBytes - 512, kModuleBytes},
        {"EMP firmware, its first sector", 0x0B, 0, kSector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Adapter adapter;
        adapter.image = MakeImage(FTY_DEVID_ZORVA_SFP);
        const uint64_t module = ModuleOffset(ShadowRamOf(adapter.image), c.pointerWord);
        std::fill(adapter.image.begin() + module + c.erasedFrom,
                  adapter.image.begin() + module + c.erasedTo, 0xFF);
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
        EXPECT_EQ(Write(image), PAX_SUCCESS);
        EXPECT_EQ(Verify(image), PAX_SUCCESS);
        EXPECT_EQ(ETrack(), 0x80002A8Cu);
        Close();
    }
    // A whole header of another device is still refused.
    Adapter adapter;
    adapter.image = MakeImage(FTY_DEVID_ZORVA_SFP);
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint8_t> other = MakeImage(FTY_DEVID_ZORVA_QSFP, Newer());
    EXPECT_EQ(Write(other), PAX_FLASH_IMAGE_BAD);
}

TEST_F(ImageUpdate, ThePostUpdateCommand) {
    struct Case {
        uint16_t device;
        bool implemented;
        bool sent;
    };
    const Case cases[] = {{FTY_DEVID_ZORVA_SFP, true, true},
                          {FTY_DEVID_ZORVA_SFP, false, true},
                          {FTY_DEVID_KELVANE_SFP, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.device << c.implemented);
        Adapter adapter;
        adapter.deviceId = c.device;
        adapter.params = {{"post_update", c.implemented}};
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        std::vector<uint8_t> image = MakeImage(c.device, Newer());
        NewCommands();
        EXPECT_EQ(Write(image), PAX_SUCCESS);
        const std::vector<uint16_t> ops = Opcodes();
        EXPECT_EQ(std::count(ops.begin(), ops.end(), FTY_AQC_NVM_POST_UPDATE), c.sent ? 1 : 0);
        EXPECT_EQ(Verify(image), PAX_SUCCESS);
        Close();
    }
}

TEST_F(ImageUpdate, FirmwareThatRefusesIsBusyOrSilentFailsTheUpdate) {
    const char* faults[] = {"firmware.refuse-command", "firmware.interface-busy",
                            "flash.refuse-command",    "flash.interface-busy",
                            "flash.no-grant",          "flash.refuse-write-enable"};
    for (const char* fault : faults) {
        SCOPED_TRACE(fault);
        ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
        const uint32_t etrack = ETrack();
        std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
        ASSERT_TRUE(InjectFault(fault));
        EXPECT_NE(Write(image), PAX_SUCCESS);
        // Power back: the device runs its old, whole NVM, and the next update completes.
        ASSERT_EQ(Reopen(), PAX_SUCCESS);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
        EXPECT_EQ(ETrack(), etrack);
        ASSERT_EQ(Write(image), PAX_SUCCESS);
        EXPECT_EQ(Verify(image), PAX_SUCCESS);
        Close();
    }
}

TEST_F(ImageUpdate, TheNvmResourceHeldByTheFirmware) {
    struct Case {
        uint64_t holdMs;
        bool succeeds;
    };
    // The module asks again for the owner time-out of 18 s.
    for (const Case& c : {Case{3000, true}, Case{60000, false}}) {
        SCOPED_TRACE(c.holdMs);
        ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
        const std::vector<uint8_t> before = Flash();
        std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
        model()->HoldNvmResource(c.holdMs);
        EXPECT_EQ(Write(image) == PAX_SUCCESS, c.succeeds);
        if (c.succeeds) {
            EXPECT_EQ(Verify(image), PAX_SUCCESS);
        } else {
            EXPECT_EQ(Flash(), before);
        }
        Close();
    }
}

TEST_F(ImageUpdate, APowerCutInTheMiddleOfAModule) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_ZORVA_SFP, Newer());
    // The Shadow RAM and the small modules take about 450 operations of the part: the cut
    // falls inside module 7.
    ASSERT_TRUE(InjectFault("flash.power-cut=1500"));
    EXPECT_EQ(Write(image), PAX_FTY_MODULE_UPDATE_FAILED | 7);
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    uint32_t failed = 0;
    EXPECT_EQ(Verify(image, &failed), PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(failed, 7u);
    ASSERT_EQ(Write(image), PAX_SUCCESS);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
}

TEST_F(ImageUpdate, AKelvaneAdapter) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_KELVANE_SFP;
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint8_t> image = MakeImage(FTY_DEVID_KELVANE_SFP, Newer());
    NewCommands();
    ASSERT_EQ(Write(image), PAX_SUCCESS);
    // Modules 3, 5, 6, 7, 8, 10, 11, 12 and 15.
    const std::vector<uint8_t> expected = {0x00, 0x09, 0x0E, 0x0F, 0x05,
                                           0x0C, 0x53, 0x3D, 0x4D, 0x0B};
    EXPECT_EQ(UpdatedPointers(), expected);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002A8Cu);
}

}  // namespace
