// Whole flash images written through PaxWriteSharedFlashImageEx as the update library writes
// them: Yimda's modules into the free area with the pointer swap, the Yorva modules authenticated
// by the firmware and its new firmware applied, the Shadow RAM last with the device's own data;
// refused modules, an update in progress, power cuts and the image checks.
#include <cstring>
#include <string>
#include <vector>

#include "chipcode/tenx/tenx_type.h"
#include "pax/adapters/module3/tenx_eeprom.h"
#include "pax/adapters/module3/tenx_flash.h"
#include "pax/adapters/module3/tenx_i.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

namespace nvm = sim::dev::tenx::nvm;

constexpr uint32_t kUpdateFlags = 0x8000000A;  // what the update library passes

// A newer image from the package: another firmware, eTrack id, version and MAC address.
nlohmann::json Newer(nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json params = {{"etrack", 0x80002B3C},
                             {"version", 0x2245},
                             {"firmware_version", 0x0104},
                             {"mac", "02:7a:5c:ee:ee:00"}};
    for (auto& [key, value] : extra.items()) params[key] = value;
    return params;
}

class UpdateTest : public TenxModuleTest {
  protected:
    bool OpenModel(const char* model, nlohmann::json params = nlohmann::json::object()) {
        model_ = model;
        PortSpec spec;
        spec.model = model;
        spec.params = std::move(params);
        return Open(spec);
    }
    uint16_t Word(uint32_t word) {
        uint16_t value = 0;
        EXPECT_EQ(PaxReadEeprom16(handle(), word, &value), PAX_SUCCESS) << word;
        return value;
    }
    std::vector<uint8_t> Lan() {
        std::vector<uint8_t> mac(6);
        EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), PAX_TENX_MAC_LAN, mac.data()), PAX_SUCCESS);
        return mac;
    }
    std::string Firmware() {
        char text[32] = {};
        EXPECT_EQ(PaxGetFirmwareVersion(handle(), text), PAX_SUCCESS);
        return text;
    }
    uint32_t ETrack() {
        uint32_t id = 0;
        EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
        return id;
    }
    // Every write leaves the caller's image as it was given.
    PaxStatus Write(const std::vector<uint8_t>& image, uint32_t flags) {
        const std::vector<uint8_t> given = image;
        const PaxStatus status = PaxWriteSharedFlashImageEx(
            handle(), image.data(), static_cast<uint32_t>(image.size()), flags, nullptr);
        EXPECT_TRUE(image == given) << "the write changed the caller's image";
        return status;
    }
    PaxStatus Verify(const std::vector<uint8_t>& image) {
        uint32_t module = 0, offset = 0;
        return PaxVerifyNvm(handle(), image.data(), static_cast<uint32_t>(image.size()), &module,
                            &offset, nullptr);
    }
    // A flash region as the NVM file holds it.
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t length) const {
        const std::vector<uint8_t> nvm = Nvm();
        return std::vector<uint8_t>(nvm.begin() + offset, nvm.begin() + offset + length);
    }
    uint32_t Pointer(uint16_t word) {
        uint32_t offset = 0;
        sim::dev::tenx::DecodeFlashPointer(Word(word), &offset);
        return offset;
    }

    std::string model_;
};

TEST_F(UpdateTest, YimdaWritesTheFirmwareIntoTheFreeAreaAndSwapsThePointers) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    const std::vector<uint8_t> mac = Lan();
    const uint16_t firmware = Word(nvm::kFirmwarePtrYimda);
    const uint16_t free = Word(nvm::kFreeAreaPtrYimda);
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    std::vector<int> progress;
    static std::vector<int>* seen;
    seen = &progress;
    EXPECT_EQ(
        PaxWriteSharedFlashImageEx(handle(), image.data(), static_cast<uint32_t>(image.size()), 0,
                                   [](uint32_t p) { seen->push_back(int(p)); }),
        PAX_SUCCESS);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_EQ(Word(nvm::kFirmwarePtrYimda), free);
    EXPECT_EQ(Word(nvm::kFreeAreaPtrYimda), firmware);
    EXPECT_EQ(Firmware(), "DATE:21-3-20 REV:1.4");
    EXPECT_EQ(ETrack(), 0x80002B3Cu);
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);

    // After a power cycle the device runs from the area just written.
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Firmware(), "DATE:21-3-20 REV:1.4");
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    uint32_t at = Pointer(nvm::kFirmwarePtrYimda);
    EXPECT_EQ(Flash(at, 256 * 1024),
              std::vector<uint8_t>(image.begin() + 0x80000, image.begin() + 0x80000 + 256 * 1024));
}

// A Yimda PHY firmware module is written in its own area and still ends with the Shadow RAM's
// checksum made right, its pointer word as it was.
TEST_F(UpdateTest, AYimdaPhyModuleWriteEndsWithAValidChecksum) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(PaxGetModuleFromComboImage(handle(), PAX_TENX_MODULE_PHY_FIRMWARE, image.data(),
                                         uint32_t(image.size()), &data, &size),
              PAX_SUCCESS);
    const uint16_t pointer = Word(nvm::kPhyFirmwarePtr);
    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x3F, static_cast<uint16_t>(Word(0x3F) ^ 0x5A5A)),
              PAX_SUCCESS);
    ASSERT_NE(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxUpdateFlashModule(handle(), PAX_TENX_MODULE_PHY_FIRMWARE, data, size),
              PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(Word(nvm::kPhyFirmwarePtr), pointer);
    EXPECT_EQ(Flash(Pointer(nvm::kPhyFirmwarePtr), size),
              std::vector<uint8_t>(static_cast<const uint8_t*>(data),
                                   static_cast<const uint8_t*>(data) + size));
}

TEST_F(UpdateTest, YimdaSkipsTheOptionRomWhenAskedAndModulesWithoutAPointer) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    const std::vector<uint8_t> rom = Flash(Pointer(nvm::kOromPtr), 64 * 1024);
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    // The package's option ROM differs; its PHY module has no pointer.
    image[0x100000 + 100] ^= 0xFF;
    image[2 * nvm::kPhyFirmwarePtr] = 0xFF;
    image[2 * nvm::kPhyFirmwarePtr + 1] = 0xFF;
    EXPECT_EQ(Write(image, kUpdateFlags | PAX_TENX_WRITE_SKIP_OPTION_ROM), PAX_SUCCESS);
    EXPECT_EQ(Flash(Pointer(nvm::kOromPtr), 64 * 1024), rom);
    EXPECT_EQ(Firmware(), "DATE:21-3-20 REV:1.4");
    // The device keeps its own PHY module pointer.
    EXPECT_NE(Word(nvm::kPhyFirmwarePtr), 0xFFFF);
}

TEST_F(UpdateTest, ABlankShadowRamTakesTheWholeImage) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    for (uint16_t word : {nvm::kFirmwarePtrYimda, nvm::kFreeAreaPtrYimda})
        ASSERT_EQ(PaxWriteEeprom16(handle(), word, 0xFFFF), PAX_SUCCESS);
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    ASSERT_TRUE(Reopen());
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    EXPECT_EQ(Write(image, kUpdateFlags), PAX_SUCCESS);
    EXPECT_EQ(Firmware(), "DATE:21-3-20 REV:1.4");
    EXPECT_EQ(ETrack(), 0x80002B3Cu);
}

TEST_F(UpdateTest, APowerCutInAModuleLeavesTheOldFirmwareAndTheNextWriteCompletes) {
    struct Case {
        const char* model;
        const char* firmware;
        const char* newFirmware;
    } cases[] = {{"tenx-yimda", "DATE:21-3-20 REV:1.3", "DATE:21-3-20 REV:1.4"},
                 {"tenx-yorva", "REV:1.3", "REV:1.4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(OpenModel(c.model));
        const std::vector<uint8_t> mac = Lan();
        std::vector<uint8_t> image = MakerImage(model_, Newer());
        std::string error;
        // Far enough into the writes to be inside a module, before the Shadow RAM.
        ASSERT_TRUE(model()->InjectFault("flash.power-cut=300", &error)) << error;
        EXPECT_NE(Write(image, 0), PAX_SUCCESS);
        ASSERT_TRUE(Reopen());
        EXPECT_EQ(Firmware(), c.firmware);
        EXPECT_EQ(Lan(), mac);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
        EXPECT_EQ(Write(image, 0), PAX_SUCCESS);
        EXPECT_EQ(Firmware(), c.newFirmware);
        EXPECT_EQ(Lan(), mac);
        EXPECT_EQ(Verify(image), PAX_SUCCESS);
    }
}

TEST_F(UpdateTest, YorvaModulesAreAuthenticatedAndTheNewFirmwareApplied) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    ASSERT_EQ(PaxGetFlashMode(handle()), PAX_TENX_FLASH_MODE_HOST_INTERFACE);
    const std::vector<uint8_t> mac = Lan();
    const uint16_t fpaSize = Word(nvm::kFpaSizeYorva);
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    EXPECT_EQ(Write(image, 0), PAX_SUCCESS);
    EXPECT_EQ(model()->stats().authentications, 3u);
    EXPECT_EQ(model()->firmwareApplies(), 1u);
    EXPECT_EQ(Firmware(), "REV:1.4");
    EXPECT_EQ(ETrack(), 0x80002B3Cu);
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(Word(nvm::kFpaSizeYorva), fpaSize);
    EXPECT_EQ(Verify(image), PAX_SUCCESS);
    // Every module now lies where a pointer word says; the free area is the one left over.
    const uint32_t firmware = Pointer(nvm::kFirmwarePtrYorva);
    EXPECT_EQ(Flash(firmware, 0x1000),
              std::vector<uint8_t>(image.begin() + 0x40000, image.begin() + 0x41000));
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Firmware(), "REV:1.4");
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

// A Yorva whose flash is reached directly (the firmware keeps no window of its own) takes the
// image as a whole: the device's Shadow RAM words are merged into a copy of it, the flash is
// written and compared with that copy.
TEST_F(UpdateTest, AYorvaInDirectModeWritesAndVerifiesAPreparedCopy) {
    ASSERT_TRUE(OpenModel("tenx-yorva", {{"flash_access", "direct"}}));
    ASSERT_EQ(PaxGetFlashMode(handle()), PAX_TENX_FLASH_MODE_DIRECT);
    const std::vector<uint8_t> mac = Lan();
    const std::vector<uint8_t> image = MakerImage(model_, Newer());
    EXPECT_EQ(Write(image, 0), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80002B3Cu);
    EXPECT_EQ(Lan(), mac);
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(ETrack(), 0x80002B3Cu);
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(UpdateTest, ARefusedModuleFailsTheWriteAndKeepsTheMacAddress) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    const std::vector<uint8_t> mac = Lan();
    const uint16_t rom = Word(nvm::kOromPtr);
    // Modules signed for another device: the firmware refuses them (the host's own checks are
    // skipped).
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    image[0x100000 + 0x40000 - nvm::kDescriptorSize + nvm::kDescriptorDeviceId] ^= 0x01;
    EXPECT_EQ(Write(image, PAX_TENX_WRITE_SKIP_VALIDATION), PAX_FLASH_IMAGE_AUTHENTICATION_FAILED);
    EXPECT_EQ(model()->stats().refusedModules, 1u);
    EXPECT_EQ(Lan(), mac);
    EXPECT_EQ(Word(nvm::kOromPtr), rom);
    EXPECT_EQ(Firmware(), "REV:1.3");
    // Checked by the host first, the same image is refused before anything is written.
    const size_t commands = model()->hostCommands().size();
    EXPECT_EQ(Write(image, 0), PAX_FLASH_IMAGE_BAD);
    for (size_t i = commands; i < model()->hostCommands().size(); ++i)
        EXPECT_NE(model()->hostCommands()[i].bytes[0], PAX_TENX_HI_WRITE_FLASH) << i;
}

TEST_F(UpdateTest, ValidationComparesTheDescriptorsWithTheDevice) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    const uint32_t all = 0xFFFFFFFF;
    std::vector<uint8_t> same = MakerImage(model_, Newer());
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), all, same.data(), uint32_t(same.size())),
              PAX_SUCCESS);
    // The firmware's update behaviour is asked for beside every revision read, also when no
    // revision is lower.
    const size_t from = model()->hostCommands().size();
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), PAX_TENX_CHECK_SECURITY_REVISION, same.data(),
                                        uint32_t(same.size())),
              PAX_SUCCESS);
    const auto sent = [&](uint8_t code) {
        size_t n = 0;
        for (size_t i = from; i < model()->hostCommands().size(); ++i)
            n += model()->hostCommands()[i].bytes[0] == code;
        return n;
    };
    EXPECT_GT(sent(PAX_TENX_HI_UPDATE_BEHAVIOR), 0u);
    EXPECT_EQ(sent(PAX_TENX_HI_UPDATE_BEHAVIOR), sent(PAX_TENX_HI_READ_FLASH));
    // An older security revision is refused unless the firmware allows it.
    std::vector<uint8_t> older = MakerImage(model_, Newer({{"security_revision", 1}}));
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), all, older.data(), uint32_t(older.size())),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), 0, older.data(), uint32_t(older.size())),
              PAX_SUCCESS);
    ASSERT_TRUE(OpenModel("tenx-yorva", {{"update_behavior", 3}}));
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), all, older.data(), uint32_t(older.size())),
              PAX_SUCCESS);
    // The free area's size counts from the image's valid bank, which need not be the first.
    std::vector<uint8_t> moved = same;
    std::memcpy(moved.data() + 0x4000, moved.data(), 0x4000);
    moved[0] = 0xFF;
    moved[0x4000 + 2 * nvm::kFpaSizeYorva] = 0x20;
    uint32_t size = 0;
    EXPECT_EQ(PaxGetFlashModuleSizeFromBuffer(handle(), PAX_TENX_MODULE_FIRMWARE, moved.data(),
                                              uint32_t(moved.size()), &size),
              PAX_SUCCESS);
    EXPECT_EQ(size, 0x20u * 4096);
    EXPECT_EQ(PaxValidateImageForUpdate(handle(), PAX_TENX_CHECK_FREE_AREA_SIZE, moved.data(),
                                        uint32_t(moved.size())),
              PAX_FLASH_IMAGE_BAD);
}

TEST_F(UpdateTest, AnUpdateInProgressIsNotInterrupted) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    model()->SetSyncBits(0x200);
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    EXPECT_EQ(Write(image, 0), PAX_UPDATE_IN_PROGRESS);
    for (const auto& command : model()->hostCommands())
        EXPECT_NE(command.bytes[0], PAX_TENX_HI_WRITE_FLASH);
    EXPECT_EQ(Firmware(), "REV:1.3");
}

TEST_F(UpdateTest, APhyModuleThatAVirtualFunctionCannotWriteIsNoSuccess) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    std::vector<uint8_t> image = MakerImage(model_, Newer());
    const void* data = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(PaxGetModuleFromComboImage(handle(), PAX_TENX_MODULE_PHY_FIRMWARE, image.data(),
                                         uint32_t(image.size()), &data, &size),
              PAX_SUCCESS);
    hw()->mac.type = TENX_MAC_YORVA_VF;
    EXPECT_EQ(PaxUpdateFlashModule(handle(), PAX_TENX_MODULE_PHY_FIRMWARE, data, size),
              PAX_FEATURE_NOT_SUPPORTED);
    hw()->mac.type = TENX_MAC_YORVA;
    for (const auto& command : model()->hostCommands())
        EXPECT_NE(command.bytes[0], PAX_TENX_HI_WRITE_FLASH);
}

// A module read of either kind gives the bytes where the module lies in the flash, is shortened
// at the module's end and refused past it. On a flash the family could not size (Yimda opened
// without flash access, a Yorva whose firmware refuses to identify it) no read succeeds, not even
// one of no bytes.
TEST_F(UpdateTest, AModuleReadStaysInsideTheModuleAndAFlashOfKnownSize) {
    struct Case {
        const char* model;
        PaxStatus (*moduleOffset)(PaxAdapterHandle, uint32_t, uint32_t*);
        std::vector<std::string> unsizedFaults;
        uint32_t unsizedFlags;
    };
    const Case cases[] = {
        {"tenx-yimda", _PaxYimdaGetFlashModuleOffset, {}, kUpdateFlags & ~PAX_INIT_FLASH},
        {"tenx-yorva", _PaxYorvaGetFlashModuleOffset, {"flash.refuse-command"}, kUpdateFlags},
    };
    constexpr uint32_t kModule = PAX_TENX_MODULE_FIRMWARE;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        PortSpec spec;
        spec.model = c.model;
        ASSERT_TRUE(Open(spec));
        uint32_t at = 0, size = 0;
        ASSERT_EQ(c.moduleOffset(handle(), kModule, &at), PAX_SUCCESS);
        ASSERT_EQ(PaxGetFlashModuleSize(handle(), kModule, &size), PAX_SUCCESS);
        std::vector<uint8_t> buffer(7);  // not whole dwords
        ASSERT_EQ(PaxReadFlashModule(handle(), kModule, 0x101, buffer.data(), 7), PAX_SUCCESS);
        EXPECT_EQ(buffer, Flash(at + 0x101, 7));
        buffer.assign(16, 0);
        ASSERT_EQ(PaxReadFlashModule(handle(), kModule, size - 6, buffer.data(), 16), PAX_SUCCESS);
        std::vector<uint8_t> expected = Flash(at + size - 6, 6);
        expected.resize(16, 0xFF);
        EXPECT_EQ(buffer, expected);
        EXPECT_EQ(PaxReadFlashModule(handle(), kModule, size, buffer.data(), 1),
                  PAX_INVALID_PARAMETER);

        spec.faults = c.unsizedFaults;
        ASSERT_TRUE(Open(spec, c.unsizedFlags));
        for (uint32_t length : {4u, 0u}) {
            EXPECT_NE(
                PaxReadFlashModule(handle(), PAX_TENX_MODULE_SHADOW_RAM, 0, buffer.data(), length),
                PAX_SUCCESS)
                << length;
        }
    }
}

}  // namespace
}  // namespace tenxtest
