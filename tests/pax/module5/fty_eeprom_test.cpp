// The 40 GbE adapter's Shadow RAM as the core's EEPROM functions reach it: words and buffers,
// writes through the firmware with the checksum, image writes that keep the device's pointers,
// the protected-block merge, the eTrack id and version text, MAC addresses by kind and their
// preservation into a new image, feature configuration and NVM configuration records.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "chipcode/fty/fty_register.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxprivate.h"
#include "platform/sim/devices/fty/fty_model.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/win/debugout.h"
#include "tests/pax/module5/ftymodulefixture.h"
#include "tests/pax/paxsecrettrace.h"

namespace {

using ftymodule::MakeImage;
using ftymodule::ModuleFixture;
using ftymodule::ShadowRamOf;
using ftytest::Adapter;
namespace fm = sim::dev::fty;

const std::array<uint8_t, 6> kBase = {0x02, 0x7A, 0x5C, 0x40, 0x00, 0x00};

class ShadowRam : public ModuleFixture {
  protected:
    std::vector<uint16_t> DeviceWords() {
        std::vector<uint16_t> words(0x8000);
        EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0, 0x8000, words.data()), PAX_SUCCESS);
        return words;
    }
    std::vector<fty_aq_desc> Updates() {
        std::vector<fty_aq_desc> out;
        for (const fty_aq_desc& d : NewCommands())
            if (d.opcode == FTY_AQC_NVM_UPDATE) out.push_back(d);
        return out;
    }
    std::vector<uint8_t> Mac(uint32_t type, uint32_t index) {
        std::vector<uint8_t> mac(6);
        EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), type, mac.data(), index),
                  PAX_SUCCESS);
        return mac;
    }
    static std::vector<uint8_t> Plus(uint32_t n) {
        const std::array<uint8_t, 6> m = fm::MacPlus(kBase, n);
        return std::vector<uint8_t>(m.begin(), m.end());
    }
};

TEST_F(ShadowRam, WordsBuffersAndTheirLimits) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    uint32_t size = 0;
    ASSERT_EQ(PaxGetEepromSize(handle(), &size), PAX_SUCCESS);
    EXPECT_EQ(size, 0x8000u);
    const PaxEepromInfo* info = PaxGetEepromInfo(handle());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Kind, 2u);
    EXPECT_EQ(DeviceWords(), model()->ShadowRam());
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0x8000, &word), PAX_INVALID_PARAMETER);
    std::vector<uint16_t> words(2);
    EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0x7FFF, 2, words.data()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    // Without the EEPROM open flag there is no Shadow RAM to reach.
    ASSERT_EQ(OpenAgain(PAX_INIT_TRANSMIT_RECEIVE), PAX_SUCCESS);
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_NOT_IMPLEMENTED);
}

TEST_F(ShadowRam, AWordWriteGoesThroughTheFirmwareAndLastsWithTheChecksum) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    NewCommands();
    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x100, 0xBEEF), PAX_SUCCESS);
    std::vector<fty_aq_desc> updates = Updates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(fty_aq_get32(&updates[0], 20), 0x200u);
    EXPECT_EQ(fty_aq_get16(&updates[0], 18), 2);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_MNG_CRC_CALCULATION_FAILED);
    ASSERT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    // The checksum write is the last command: the firmware keeps the Shadow RAM in the flash.
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0x100, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(ShadowRam, AnImageIsWrittenInChunksAndThenChecksummed) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint16_t> image = DeviceWords();
    image[0x200] = 0x1234;
    NewCommands();
    ASSERT_EQ(PaxWriteSharedShadowRamImage(handle(), image.data(), 1000, 1, 1, nullptr),
              PAX_SUCCESS);
    std::vector<fty_aq_desc> updates = Updates();
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(fty_aq_get32(&updates[0], 20), 0u);
    EXPECT_EQ(fty_aq_get16(&updates[0], 18), 2000);
    EXPECT_EQ(fty_aq_get8(&updates[0], 16), 0);
    EXPECT_EQ(fty_aq_get32(&updates[1], 20), 0x7Eu);  // the checksum word, last
    EXPECT_EQ(fty_aq_get8(&updates[1], 16), FTY_NVM_LAST_CMD);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    // An image longer than the Shadow RAM is cut to it.
    image.resize(0x9000, 0xFFFF);
    EXPECT_EQ(PaxWriteSharedShadowRamImage(handle(), image.data(), 0x9000, 1, 1, nullptr),
              PAX_SUCCESS);
}

TEST_F(ShadowRam, AWriteThatFailsIsNotChecksummed) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint8_t> before = Flash();
    std::vector<uint16_t> image = DeviceWords();
    for (uint32_t i = 0x100; i < 0x180; ++i) image[i] = 0x5555;
    ASSERT_TRUE(InjectFault("flash.refuse-command"));
    NewCommands();
    EXPECT_NE(PaxWriteSharedShadowRamImage(handle(), image.data(), 0x8000, 1, 1, nullptr),
              PAX_SUCCESS);
    // No checksum over what was left half written: no last command went to the firmware.
    for (const fty_aq_desc& d : Updates()) EXPECT_EQ(fty_aq_get8(&d, 16), 0);
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    EXPECT_EQ(Flash(), before);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(ShadowRam, AnImageWriteKeepsTheDevicesPointerWords) {
    struct Case {
        uint16_t device;
        bool word3Kept;
    };
    for (const Case& c : {Case{FTY_DEVID_ZORVA_SFP, true}, Case{FTY_DEVID_KELVANE_SFP, false}}) {
        SCOPED_TRACE(c.device);
        Adapter adapter;
        adapter.deviceId = c.device;
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        const std::vector<uint16_t> device = DeviceWords();
        std::vector<uint16_t> image = device;
        for (uint16_t w : {0x03, 0x05, 0x0B, 0x40, 0x46, 0x44}) image[w] = 0x8123;
        ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 0x8000, 1, device.data()),
                  PAX_SUCCESS);
        const std::vector<uint16_t> after = DeviceWords();
        EXPECT_EQ(after[0x05], device[0x05]);
        EXPECT_EQ(after[0x0B], device[0x0B]);
        EXPECT_EQ(after[0x40], device[0x40]);
        EXPECT_EQ(after[0x46], device[0x46]);
        EXPECT_EQ(after[0x44], 0x8123);  // not a kept word: the image's
        EXPECT_EQ(after[0x03], c.word3Kept ? device[0x03] : 0x8123);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
        Close();
    }
}

TEST_F(ShadowRam, TheKeepConfigMergeTakesTheProtectedBlocks) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint16_t> current = DeviceWords();
    std::vector<uint16_t> image = current;
    current[0x33] = 0x2222;
    image[0x33] = 0x1111;
    // Blocks of kind 64: behind words 0x30 and 0x31 (no section: size 0) and word 0x33 itself.
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 0x8000, 0, current.data(),
                                               64, nullptr, 0),
              PAX_SUCCESS);
    EXPECT_EQ(image[0x33], 0x2222);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);  // nothing written yet
    // With the write flag the merged image goes to the device.
    image[0x200] = 0x4321;
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 0x8000, 1, current.data(),
                                               64, nullptr, 0),
              PAX_SUCCESS);
    const std::vector<uint16_t> after = DeviceWords();
    EXPECT_EQ(after[0x33], 0x2222);
    EXPECT_EQ(after[0x200], 0x4321);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(ShadowRam, ETrackIdAndVersionText) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    uint32_t id = 0;
    EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x80001A2Bu);
    ASSERT_EQ(PaxWriteETrackId(handle(), 0x12345678), PAX_SUCCESS);
    EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x12345678u);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    char text[PAX_VERSION_STRING_SIZE] = {};
    EXPECT_EQ(PaxGetNvmVersionString(handle(), text), PAX_SUCCESS);
    EXPECT_STREQ(text, "0.53 MAP2.11");
    // A firmware that answers nothing: the id is not made up.
    ASSERT_TRUE(InjectFault("firmware.refuse-command"));
    id = 7;
    EXPECT_NE(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
}

// Every Shadow RAM operation says on entry which one it is, whatever it then answers.
TEST_F(ShadowRam, EveryOperationLogsItsEntry) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    std::vector<uint16_t> image(64, 0xFFFF);
    std::vector<uint16_t> copy(64);
    uint32_t value = 0;
    char text[PAX_VERSION_STRING_SIZE] = {};
    const struct {
        const char* name;
        std::function<void()> call;
    } cases[] = {
        {"_PaxFtyGetShadowRamSize", [&] { PaxGetEepromSize(handle(), &value); }},
        {"_PaxFtyReadETrackId", [&] { PaxReadETrackId(handle(), &value); }},
        {"_PaxFtyGetNvmVersionString", [&] { PaxGetNvmVersionString(handle(), text); }},
        {"_PaxFtyWriteShadowRamImageToBuffer",
         [&] { PaxWriteShadowRamImageToBuffer(handle(), image.data(), 64, 1, copy.data(), 64); }},
        {"_PaxFtyWriteEepromImage",
         [&] { _PaxFtyWriteEepromImage(handle(), nullptr, 0, 1, nullptr); }},
        {"_PaxFtyWriteShadowRamImageKeepConfig",
         [&] {
             _PaxFtyWriteShadowRamImageKeepConfig(handle(), nullptr, 0, 0, nullptr, 0, nullptr, 0);
         }},
        {"_PaxFtyWriteETrackId", [&] { _PaxFtyWriteETrackId(handle(), 0x80001A2B); }},
        {"_PaxFtyIsPointerWord", [&] { _PaxFtyIsPointerWord(handle(), 0x40); }},
        {"_PaxFtyGetPrivateConstant", [&] { _PaxFtyGetPrivateConstant(&value); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        win::DebugOutputCapture capture;
        PaxSetDebugMask(PAX_DEBUG_SDK_FUNCTION);
        c.call();
        PaxSetDebugMask(0);
        EXPECT_NE(capture.Text().find(std::string("Entering ") + c.name + ".\n"),
                  std::string::npos);
    }
}

TEST_F(ShadowRam, MacAddressesByKind) {
    Adapter adapter;
    adapter.function = 1;
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    struct Case {
        uint32_t type;
        uint32_t index;
        uint32_t plus;
    };
    const Case cases[] = {{4, 0, 0},    {4, 15, 15},  {1, 3, 0x13}, {2, 0, 0x20},
                          {3, 0, 0x30}, {3, 3, 0x33}, {5, 0, 0x40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.index);
        EXPECT_EQ(Mac(c.type, c.index), Plus(c.plus));
    }
    // By type the module picks this PF's index: PF 1, port 1.
    uint8_t mac[6] = {};
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 0, mac), PAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), Plus(1));
    ASSERT_EQ(PaxReadMacAddressFromEeprom(handle(), 3, mac), PAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), Plus(0x31));
    // Indexes out of range and the alternate address.
    const Case refused[] = {{1, 16, 0}, {3, 4, 0}, {5, 1, 0}, {6, 0, 0}, {9, 0, 0}};
    for (const Case& c : refused)
        EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), c.type, mac, c.index),
                  PAX_INVALID_PARAMETER)
            << c.type;
    EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), 6, mac), PAX_INVALID_PARAMETER);
    // A write by index lands where the read finds it.
    const uint8_t written[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(PaxBlankFlashWriteMacAddressByIndex(handle(), 3, written, 2), PAX_SUCCESS);
    EXPECT_EQ(Mac(3, 2), std::vector<uint8_t>(written, written + 6));
}

TEST_F(ShadowRam, TheDevicesAddressesIntoANewImage) {
    Adapter adapter;
    adapter.function = 1;
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint16_t> image =
        ShadowRamOf(MakeImage(FTY_DEVID_ZORVA_SFP, {{"mac", "02:7a:5c:99:00:00"}}));
    auto at = [&](uint32_t word) {
        return std::vector<uint8_t>{uint8_t(image[word]),     uint8_t(image[word] >> 8),
                                    uint8_t(image[word + 1]), uint8_t(image[word + 1] >> 8),
                                    uint8_t(image[word + 2]), uint8_t(image[word + 2] >> 8)};
    };
    ASSERT_EQ(_PaxFtyWriteMacAddressToImage(handle(), image.data(), 0x8000), PAX_SUCCESS);
    EXPECT_EQ(at(0x731), Plus(0));  // LAN of PF 0
    EXPECT_EQ(at(0x731 + 4 * 5), Plus(5));
    EXPECT_EQ(at(0x772), Plus(0x20));          // manageability
    EXPECT_EQ(at(0x781 + 3 * 2), Plus(0x12));  // SAN of PF 2
    EXPECT_EQ(at(0x640), Plus(0x40));          // PCIe serial
    // A step that fails is reported even when the steps after it succeed: an image whose SAN
    // table lies beyond its end.
    std::vector<uint16_t> cut =
        ShadowRamOf(MakeImage(FTY_DEVID_ZORVA_SFP, {{"mac", "02:7a:5c:99:00:00"}}));
    cut.resize(0x778);
    EXPECT_EQ(
        _PaxFtyWriteMacAddressToImage(handle(), cut.data(), static_cast<uint32_t>(cut.size())),
        PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(cut[0x731], uint16_t(kBase[0] | kBase[1] << 8));  // the LAN step still ran
}

TEST_F(ShadowRam, AnImmediateFieldTakesThePortsOwnAddress) {
    // An image whose port address lives in immediate fields as well: they take the address of
    // the port this PF serves, not that of whichever port was written last.
    Adapter adapter;
    adapter.function = 1;
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint16_t> image = ShadowRamOf(MakeImage(FTY_DEVID_ZORVA_SFP, {}));
    image[0x2B] = 0x4000;
    image[0x4E] = 0x07F2;
    const uint16_t table[] = {6, 0x3C, 0, 0x4C, 0, 0x5C, 0};
    std::copy(std::begin(table), std::end(table), image.begin() + 0x7F2);
    ASSERT_EQ(_PaxFtyWriteMacAddressToImage(handle(), image.data(), 0x8000), PAX_SUCCESS);
    const std::vector<uint8_t> port1 = Plus(0x31);
    for (uint32_t k = 0; k < 3; ++k)
        EXPECT_EQ(image[0x7F4 + 2 * k], uint16_t(port1[2 * k] | port1[2 * k + 1] << 8)) << k;
}

TEST_F(ShadowRam, TheFortyGigabitFieldsGoIntoTheImageAndEachOfItsImmediateFields) {
    // Both maps new enough for the fields; the image keeps immediate fields, and its table has
    // some of the fields' identifiers only: each one present takes its word, whether or not the
    // identifier written before it was found.
    Adapter adapter;
    adapter.params = {{"map_version", 0x2048}};
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    const std::vector<uint16_t> device = DeviceWords();
    std::vector<uint16_t> image = ShadowRamOf(
        MakeImage(FTY_DEVID_ZORVA_SFP, {{"mac", "06:11:22:99:00:00"}, {"map_version", 0x2048}}));
    // Where a field's words start: the sum of its pointer pair in the device section.
    auto field = [](const std::vector<uint16_t>& sr, uint32_t k) {
        const uint32_t d = sr[7] + 0x2F + 2 * k;
        return static_cast<uint32_t>(sr[d] + sr[d + 1]);
    };
    for (uint32_t k = 0; k < 4; ++k)
        ASSERT_NE(image[field(image, k) + 1], device[field(device, k) + 1]);
    const struct {
        uint16_t id;
        int fieldWord;  // the device field word it takes: field * 4 + word; -1 none
    } rows[] = {
        {0xC83F, 0 * 4 + 1},  // field 0, second word of the first entry (0xC83E is absent)
        {0xCA3E, 1 * 4 + 0},  // field 1, first entry
        {0xCA3F, -1},         // field 1 has no second-word identifier
        {0x743F, 2 * 4 + 3},  // field 2, second word of the second entry (0x743E is absent)
    };
    constexpr uint16_t kTable = 0x07F2, kUntouched = 0xA5A5;
    image[0x2B] = 0x4000;
    image[0x4E] = kTable;
    image[kTable] = 2 * std::size(rows);
    for (size_t r = 0; r < std::size(rows); ++r) {
        image[kTable + 1 + 2 * r] = rows[r].id;
        image[kTable + 2 + 2 * r] = kUntouched;
    }
    ASSERT_EQ(_PaxFtyWriteMacAddressToImage(handle(), image.data(), 0x8000), PAX_SUCCESS);
    for (uint32_t k = 0; k < 4; ++k)
        for (uint32_t w = 0; w < 4; ++w)
            EXPECT_EQ(image[field(image, k) + w], device[field(device, k) + w]) << k << "/" << w;
    for (size_t r = 0; r < std::size(rows); ++r) {
        const int fw = rows[r].fieldWord;
        EXPECT_EQ(image[kTable + 2 + 2 * r],
                  fw < 0 ? kUntouched : device[field(device, fw / 4) + fw % 4])
            << std::hex << rows[r].id;
    }
}

TEST_F(ShadowRam, FeatureConfigurationOfTheDeviceAndAnImage) {
    Adapter adapter;
    adapter.params = {{"features", {{"0x0010", 7}, {"0x0050", 3}}}};
    ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
    std::vector<uint16_t> image = ShadowRamOf(MakeImage(FTY_DEVID_ZORVA_SFP, {}));
    // Through the core's entry of the private table, as the update library calls it.
    ASSERT_EQ(_PaxPreserveFeatureConfig(handle(), image.data(), 0x8000), PAX_SUCCESS);
    EXPECT_EQ(image[0x7E8], 8);
    EXPECT_EQ(image[0x7E9], 0x10);
    EXPECT_EQ(image[0x7EA], 7);
    EXPECT_EQ(image[0x7EC], 3);  // 0x20 keeps the image's value
    // An image without a feature section; more records than the section holds.
    std::vector<uint16_t> none = image;
    none[0x49] = 0x7FFF;
    EXPECT_EQ(_PaxPreserveFeatureConfig(handle(), none.data(), 0x8000),
              PAX_FEATURE_NOT_ENABLED_IN_HW);
    PaxFtyFeatureRecord records[5] = {};
    const std::vector<uint16_t> kept = image;
    EXPECT_EQ(_PaxFtyWriteFeatureConfigToImage(handle(), image.data(), 0x8000, records, 5),
              PAX_INVALID_PARAMETER);
    EXPECT_EQ(image, kept);
    uint32_t value = 0;
    EXPECT_EQ(PaxPrivGetFamilyValue(handle(), &value), PAX_SUCCESS);
    EXPECT_EQ(value, 52u);
    // A device without a feature section has no record to count.
    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x49, 0x7FFF), PAX_SUCCESS);
    uint32_t count = 5;
    EXPECT_EQ(_PaxFtyReadFeatureConfigFromNvm(handle(), records, &count),
              PAX_FEATURE_NOT_ENABLED_IN_HW);
    EXPECT_EQ(count, 0u);
}

TEST_F(ShadowRam, NvmConfigurationRecords) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    uint8_t element[10] = {60, 0, 0, 0, 0x11, 0x22};
    ASSERT_EQ(PaxWriteNvmConfig(handle(), element, sizeof element, 1), PAX_SUCCESS);
    uint8_t back[10] = {};
    uint32_t count = 0;
    ASSERT_EQ(PaxReadNvmConfig(handle(), 60, back, sizeof back, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(back[4], 0x11);
    EXPECT_EQ(back[5], 0x22);
    // Opened with flags 0 there is no firmware path.
    ASSERT_EQ(OpenAgain(0), PAX_SUCCESS);
    EXPECT_EQ(PaxReadNvmConfig(handle(), 60, back, sizeof back, &count), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxRunOemPostUpdate(handle()), PAX_NOT_IMPLEMENTED);
}

}  // namespace

namespace {

TEST_F(ShadowRam, AnImageWriteStopsAtAPointerWordItCannotRead) {
    // The firmware takes the NVM for good after the open: the device's pointer words cannot be
    // read, and the write answers that read's failure before it asks to write anything.
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    const std::vector<uint16_t> device = DeviceWords();
    std::vector<uint16_t> image = device;
    image[0x18] = 0x0460;
    ASSERT_TRUE(InjectFault("flash.no-grant"));
    uint16_t word = 0;
    const PaxStatus read = PaxReadEeprom16(handle(), 0x05, &word);
    ASSERT_NE(read, PAX_SUCCESS);
    NewCommands();
    EXPECT_EQ(PaxWriteEepromImage(handle(), image.data(), 0x8000, 1, device.data()), read);
    for (const fty_aq_desc& d : NewCommands()) EXPECT_NE(d.opcode, FTY_AQC_NVM_UPDATE);
    EXPECT_EQ(model()->ShadowRam(), device);
}

// The register trace of a CHAP secret word's access (the Shadow RAM control and data registers,
// the firmware's command registers of a write) is left out with a line that says so; the words
// beside the secret are traced as ever.
TEST_F(ShadowRam, TheRegisterTraceLeavesOutTheSecretWords) {
    ASSERT_EQ(OpenAdapter(), PAX_SUCCESS);
    uint16_t base = 0;
    ASSERT_EQ(PaxReadEeprom16(handle(), 0x17, &base), PAX_SUCCESS);
    const paxtest::SecretTrace t = paxtest::TraceSecretWords(handle(), 0x17, base);
    EXPECT_EQ(t.secret.find("MAC Register"), std::string::npos) << t.secret;
    EXPECT_NE(t.secret.find(paxtest::SecretRegisterNote(t, t.first)), std::string::npos)
        << t.secret;
    EXPECT_NE(t.beside.find("MAC Register offset"), std::string::npos) << t.beside;
}

}  // namespace
