// The 10 GbE family's EEPROM through the core's public functions: word and buffer ranges,
// checksums and the eTrack id, the size word and detection, image writes that keep the
// device's own data, the section CRCs and the MAC addresses.
#include "pax/adapters/module3/tenx_eeprom.h"

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "pax/adapters/module3/tenx_i.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/pax/module3/tenx_module_fixture.h"
#include "tests/pax/paxsecrettrace.h"
#include "vpd/vpd.h"

namespace tenxtest {
namespace {

namespace nvm = sim::dev::tenx::nvm;

class EepromTest : public TenxModuleTest {
  protected:
    bool OpenModel(const char* model, nlohmann::json params = nlohmann::json::object()) {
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
    std::vector<uint16_t> Words() {
        uint32_t size = 0;
        PaxGetEepromSize(handle(), &size);
        std::vector<uint16_t> words(size);
        EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0, size, words.data()), PAX_SUCCESS);
        return words;
    }
    std::vector<uint8_t> MacOf(uint32_t kind) {
        std::vector<uint8_t> mac(6);
        EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), kind, mac.data()), PAX_SUCCESS) << kind;
        return mac;
    }
};

TEST_F(EepromTest, WordsAndBuffersStayInsideTheEeprom) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    uint16_t value = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 2047, &value), PAX_SUCCESS);
    EXPECT_EQ(PaxReadEeprom16(handle(), 2048, &value), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxWriteEeprom16(handle(), 2047, 0x1234), PAX_SUCCESS);
    EXPECT_EQ(PaxWriteEeprom16(handle(), 2048, 0x1234), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    std::vector<uint16_t> buffer(4);
    EXPECT_EQ(PaxReadEepromBuffer16(handle(), 2044, 4, buffer.data()), PAX_SUCCESS);
    EXPECT_EQ(buffer[3], 0x1234);
    EXPECT_EQ(PaxReadEepromBuffer16(handle(), 2045, 4, buffer.data()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWriteEepromBuffer16(handle(), 2045, 4, buffer.data()), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0, 0, buffer.data()), PAX_INVALID_PARAMETER);
}

TEST_F(EepromTest, ChecksumsAndTheETrackId) {
    ASSERT_TRUE(OpenModel("tenx-yorva", {{"etrack", 0x80001A2B}}));
    uint32_t id = 0;
    EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x80001A2Bu);
    // The low half goes to word 45, the high half to word 46.
    EXPECT_EQ(PaxWriteETrackId(handle(), 0x80003C4D), PAX_SUCCESS);
    EXPECT_EQ(Word(45), 0x3C4D);
    EXPECT_EQ(Word(46), 0x8000);
    EXPECT_EQ(PaxReadETrackId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0x80003C4Du);

    // The words changed, the checksum word did not.
    uint16_t checksum = 0;
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_EEPROM_READ_FAILED);
    EXPECT_EQ(PaxCalculateShadowRamSwChecksum(handle(), &checksum), PAX_EEPROM_IMAGE_BAD);
    EXPECT_EQ(PaxUpdateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxGetEepromCrcType(handle(), 0, 0), 2u);

    // Without EEPROM access the first half cannot be written: the second is not tried.
    ASSERT_TRUE(Reopen(0));
    EXPECT_EQ(PaxWriteETrackId(handle(), 0x12345678), PAX_EEPROM_INDEX_OUT_OF_RANGE);
}

// What an update carries over from the device is where the update library looks for it: the
// iSCSI and VLAN configuration blocks with their signatures and lengths in bytes (the VLAN
// block's in the high byte), the VPD with the serial number the image was made with, and the
// setup word.
TEST_F(EepromTest, TheDataAnUpdateCarriesOverIsWhereTheUpdateLibraryLooks) {
    for (const char* model : {"tenx-yimda", "tenx-yorva", "tenx-yorvaem-a", "tenx-tarke"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(OpenModel(model, {{"serial", "SN-OF-THIS-ONE"}, {"setup_word", 0x0123}}));
        const uint16_t iscsi = Word(0x17), vlan = Word(0x20);
        EXPECT_EQ(Word(iscsi), nvm::kIscsiSignature);
        EXPECT_EQ(Word(iscsi + 1), 0x0010);
        EXPECT_EQ(Word(vlan), nvm::kVlanSignature);
        EXPECT_EQ(Word(vlan + 1) >> 8, 0x10);
        EXPECT_EQ(Word(nvm::kSetupWord), 0x0123);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
        VPDImage vpd;
        ASSERT_EQ(LoadVPDDefault(handle(), &vpd), VPD_OK);
        VPDField serial = {};
        ASSERT_EQ(FindVPDField(&vpd, VPD_FIELD_READ_KEY, "SN", &serial), VPD_OK);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(serial.Data), serial.Length),
                  "SN-OF-THIS-ONE");
        // Every byte up to the checksum (the last before the end tag) sums to 0.
        uint8_t sum = 0;
        uint32_t at = 0;
        for (; at < VPD_IMAGE_BYTES && GetVPDByte(&vpd, at) != 0x78; ++at)
            sum = static_cast<uint8_t>(sum + GetVPDByte(&vpd, at));
        EXPECT_EQ(sum, 0);
        EXPECT_EQ(GetVPDByte(&vpd, at - 1), GetVPDChecksum(&vpd));
    }
}

TEST_F(EepromTest, SizeWordOfTheEepromControllers) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    // 8192 words: a size field of 13 - 6.
    uint16_t word = 0;
    EXPECT_EQ(PaxCalculateEepromSizeWord(handle(), &word), PAX_SUCCESS);
    EXPECT_EQ(word, (Word(0) & 0xF0FF) | 0x0700);
    EXPECT_EQ(PaxVerifyEepromSizeWord(handle()), PAX_EEPROM_SIZE_INCORRECT);
    uint8_t changed = 0;
    EXPECT_EQ(PaxUpdateEepromSizeWord(handle(), nullptr, 0, &changed), PAX_SUCCESS);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(Word(0), word);
    EXPECT_EQ(PaxVerifyEepromSizeWord(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxUpdateEepromSizeWord(handle(), nullptr, 0, &changed), PAX_SUCCESS);
    EXPECT_EQ(changed, 0);

    // The Shadow RAM controllers have no size word.
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    EXPECT_EQ(PaxVerifyEepromSizeWord(handle()), PAX_NOT_IMPLEMENTED);
}

TEST_F(EepromTest, DetectionFindsTheAddressingAndTheSize) {
    // An EEPROM whose checksum is wrong in both address widths is detected by trial.
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    ASSERT_EQ(PaxWriteEeprom16(handle(), nvm::kChecksum, 0x0000), PAX_SUCCESS);
    ASSERT_TRUE(Reopen());
    uint32_t words = 0;
    EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
    EXPECT_EQ(words, 8192u);
    EXPECT_EQ(PaxManuallyDetectEeprom(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
    EXPECT_EQ(words, 8192u);
    EXPECT_EQ(PaxGetEepromInfo(handle())->Kind, 1u);
}

// A chip-code EEPROM whose trial word reads back wrong: the word the trial wrote over goes back.
uint16_t g_trialWord = 0;
int g_trialReads = 0;
int32_t TrialRead(tenx_hw*, uint16_t, uint16_t* data) {
    *data = ++g_trialReads == 1 ? g_trialWord : 0x0000;
    return TENX_SUCCESS;
}
int32_t TrialWrite(tenx_hw*, uint16_t, uint16_t data) {
    g_trialWord = data;
    return TENX_SUCCESS;
}

TEST_F(EepromTest, ATrialThatDoesNotReadBackPutsTheWordBack) {
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    tenx_eeprom_operations saved = hw()->eeprom.ops;
    hw()->eeprom.ops.read = TrialRead;
    hw()->eeprom.ops.write = TrialWrite;
    g_trialWord = 0x1357;
    g_trialReads = 0;
    EXPECT_FALSE(_PaxTenxDoesEepromAccessWork(handle()));
    EXPECT_EQ(g_trialWord, 0x1357);
    hw()->eeprom.ops = saved;
}

TEST_F(EepromTest, AnImageKeepsTheDeviceAddressesPointersAndSections) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    const std::vector<uint16_t> device = Words();
    // The image of another adapter, with its own addresses and pointers.
    sim::dev::tenx::NvmLayout layout{
        TENX_MAC_YIMDA, sim::dev::tenx::ChecksumRule::kYimda, 2048, true, 4096, 2 * 1024 * 1024};
    sim::dev::tenx::NvmContent other;
    other.mac = {0x02, 0x7A, 0x5C, 0xEE, 0xEE, 0x00};
    std::vector<uint16_t> image = sim::dev::tenx::MakeNvmWords(layout, other);
    image[0x3E] = 0x80AA;  // the free-area pointer of the other adapter
    image[0x0F] = 0x80BB;
    image[0] = static_cast<uint16_t>((image[0] & ~0x700u) | 0x300);
    const uint16_t alternate = image[55];
    const std::vector<uint16_t> given = image;
    ASSERT_EQ(PaxWriteEepromImage(handle(), image.data(), 2048, 0, device.data()), PAX_SUCCESS);
    EXPECT_TRUE(image == given) << "the write changed the caller's image";

    const std::vector<uint16_t> after = Words();
    for (uint32_t word : {0x09u, 0x0Au}) {
        for (uint32_t i = 1; i <= 3; ++i)
            EXPECT_EQ(after[after[word] + i], device[device[word] + i]) << word << "+" << i;
    }
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(after[alternate + i], 0xFFFF) << i;
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(after[after[40] + i], device[device[40] + i]);
    for (uint32_t word : {0x3Eu, 0x0Fu, 0x04u, 0x05u}) EXPECT_EQ(after[word], device[word]) << word;
    EXPECT_EQ(after[0] & 0x700, device[0] & 0x700);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    // Committed: a power cycle loads it from the flash.
    ASSERT_TRUE(Reopen());
    EXPECT_EQ(Words(), after);
}

TEST_F(EepromTest, AnImageThatDidNotGoInIsAFailedWriteAndIsNotSealed) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    std::vector<uint16_t> image = Words();
    image[0x300] = 0x4242;
    const uint64_t commits = model()->stats().commits;
    // The firmware keeps the register semaphore long enough for the buffer and the first word
    // to fail, and gives it back before the checksum would be updated.
    model()->HoldRegsmp(2500ull * 1000 * 1000);
    EXPECT_EQ(PaxWriteSharedShadowRamImage(handle(), image.data(), 2048, 1, 1, nullptr),
              PAX_EEPROM_WRITE_FAILURE);
    EXPECT_NE(ShadowWord(0x300), 0x4242);
    EXPECT_EQ(model()->stats().commits, commits);
    // Once the NVM is free again the same image goes in.
    sim::Clock::AdvanceNs(3000ull * 1000 * 1000);
    EXPECT_EQ(PaxWriteSharedShadowRamImage(handle(), image.data(), 2048, 1, 1, nullptr),
              PAX_SUCCESS);
    EXPECT_EQ(ShadowWord(0x300), 0x4242);
}

TEST_F(EepromTest, KeepConfigCarriesTheProtectedBlocksOver) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    std::vector<uint16_t> current = Words();
    sim::dev::tenx::NvmLayout layout{
        TENX_MAC_YIMDA, sim::dev::tenx::ChecksumRule::kYimda, 2048, true, 4096, 2 * 1024 * 1024};
    sim::dev::tenx::NvmContent other;
    other.mac = {0x02, 0x7A, 0x5C, 0xEE, 0xEE, 0x00};
    std::vector<uint16_t> image = sim::dev::tenx::MakeNvmWords(layout, other);
    const uint16_t core0 = image[0x09];
    // Merged without writing: the device's address is in the new image.
    ASSERT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 2048, 0, current.data(),
                                               0xFFFFFFFF, nullptr, 0),
              PAX_SUCCESS);
    EXPECT_EQ(image[core0 + 1], current[current[0x09] + 1]);
    // A caller's list of no blocks merges nothing; with the write flag the image goes in.
    image[0x300] = 0x4242;
    tenx_protected_block none[1] = {};
    EXPECT_EQ(PaxWriteShadowRamImageKeepConfig(handle(), image.data(), 2048, 1, current.data(),
                                               0xFFFFFFFF, none, 0),
              PAX_SUCCESS);
    EXPECT_EQ(ShadowWord(0x300), 0x4242);
    EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
}

TEST_F(EepromTest, SectionCrcsAreRepairedAndAnUnrepairableOneFailsTheWrite) {
    struct Case {
        const char* model;
        uint16_t table;  // word of the table entry that names the section
        uint16_t entry;  // what it holds
        uint16_t crcWord;
        bool leading;
    } cases[] = {
        // tarke: a pointer at table + 5 to a section whose first word holds length and CRC.
        {"tenx-tarke", 0x1D5, 0x0100, 0x0100, true},
        // Yorva: entry 4 names the trailing-CRC section at 0x3AC.
        {"tenx-yorva", 0x1D4, 0x01D8, nvm::kCrcSection + 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(OpenModel(c.model));
        ASSERT_EQ(PaxWriteEeprom16(handle(), c.table, c.entry), PAX_SUCCESS);
        const uint16_t section = c.leading ? c.entry : nvm::kCrcSection;
        ASSERT_EQ(PaxWriteEeprom16(handle(), section + 1u, 0x4711), PAX_SUCCESS);
        EXPECT_NE(PaxValidateEepromCrc(handle(), nullptr, 0), PAX_SUCCESS);
        ASSERT_EQ(PaxUpdateEepromChecksumAndCrc(handle()), PAX_SUCCESS);
        EXPECT_EQ(PaxValidateEepromCrc(handle(), nullptr, 0), PAX_SUCCESS);
        const uint16_t length = c.leading ? (Word(section) & 0xFF) : Word(section);
        std::vector<uint16_t> words(length);
        for (uint16_t i = 0; i < length; ++i) words[i] = Word(section + i);
        if (c.leading) words[0] &= 0xFF;
        EXPECT_EQ(Word(c.crcWord) >> 8, sim::dev::tenx::SectionCrc8(words.data(), length));
    }
    // A table entry whose section lies beyond the Shadow RAM cannot be repaired: the image
    // write that ends in that repair fails.
    ASSERT_EQ(PaxWriteEeprom16(handle(), 0x1D1, 0x7000), PAX_SUCCESS);
    std::vector<uint16_t> image = Words();
    EXPECT_EQ(PaxWriteSharedShadowRamImage(handle(), image.data(), 8192, 1, 1, nullptr),
              PAX_MNG_CRC_CALCULATION_FAILED);
}

TEST_F(EepromTest, MacAddressesOfEveryKind) {
    ASSERT_TRUE(OpenModel("tenx-yimda", {{"mac", "02:7a:5c:31:00:40"}}));
    EXPECT_EQ(MacOf(PAX_TENX_MAC_LAN), Mac("02:7a:5c:31:00:40"));
    EXPECT_EQ(MacOf(PAX_TENX_MAC_SAN), Mac("02:7a:5c:31:00:50"));
    EXPECT_EQ(MacOf(PAX_TENX_MAC_ALTERNATE), Mac("00:37:01:37:02:37"));
    const std::vector<uint8_t> serial = MacOf(PAX_TENX_MAC_PCIE_SERIAL);
    uint8_t byIndex[6] = {};
    EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), PAX_TENX_MAC_PCIE_SERIAL, byIndex, 3),
              PAX_SUCCESS);
    EXPECT_EQ(std::vector<uint8_t>(byIndex, byIndex + 6), serial);
    EXPECT_EQ(PaxReadMacAddressFromEepromByIndex(handle(), PAX_TENX_MAC_LAN, byIndex, 0),
              PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), 2, byIndex), PAX_FEATURE_NOT_SUPPORTED);
    char text[21] = {};
    EXPECT_EQ(PaxGetNvmVersionString(handle(), text), PAX_SUCCESS);
    EXPECT_STREQ(text, "2.13.4");

    // A Yorva port whose LAN functions are swapped is LAN function 1 at PCI function 0; writing
    // its address also rewrites its alternate slot.
    ASSERT_TRUE(OpenModel("tenx-yorva", {{"mac", "02:7a:5c:31:00:40"}}));
    ASSERT_EQ(PaxWriteEeprom16(handle(), 1, Word(1) | 0x8000), PAX_SUCCESS);
    EXPECT_EQ(PaxGetPortNumber(handle()), 1u);
    EXPECT_EQ(MacOf(PAX_TENX_MAC_LAN), Mac("02:7a:5c:31:00:41"));
    ASSERT_EQ(PaxWriteEeprom16(handle(), 55, 0x0340), PAX_SUCCESS);
    const std::vector<uint8_t> fresh = Mac("02:7a:5c:31:77:01");
    EXPECT_EQ(PaxWriteMacAddressToEeprom(handle(), PAX_TENX_MAC_LAN, fresh.data()), PAX_SUCCESS);
    EXPECT_EQ(MacOf(PAX_TENX_MAC_LAN), fresh);
    // The alternate slot of a swapped port is re-inverted: LAN function 1 writes slot 0.
    EXPECT_EQ(Word(0x340), 0x7A02);
    EXPECT_EQ(Word(0x342), 0x0177);
    EXPECT_EQ(Word(0x343), 0xFFFF);

    // tarke's version words, and the PCIe serial-number address tarka does not have.
    ASSERT_TRUE(OpenModel("tenx-tarke"));
    EXPECT_EQ(PaxGetNvmVersionString(handle(), text), PAX_SUCCESS);
    EXPECT_STREQ(text, "5003.0203");
    ASSERT_TRUE(OpenModel("tenx-tarka"));
    EXPECT_EQ(PaxReadMacAddressFromEeprom(handle(), PAX_TENX_MAC_PCIE_SERIAL, byIndex),
              PAX_FEATURE_NOT_SUPPORTED);
}

// The register trace of a CHAP secret word's access (the read and write registers, or the
// bit-banged lines of the ports that use them) is left out with a line that says so, on both
// ports; the words beside the secret are traced as ever.
TEST_F(EepromTest, TheRegisterTraceLeavesOutTheSecretWords) {
    for (const char* model : {"tenx-yimda", "tenx-yorva"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(OpenModel(model));
        const paxtest::SecretTrace t = paxtest::TraceSecretWords(handle(), 0x17, Word(0x17));
        EXPECT_EQ(t.secret.find("MAC Register"), std::string::npos) << t.secret;
        EXPECT_NE(t.secret.find(paxtest::SecretRegisterNote(t, t.last)), std::string::npos)
            << t.secret;
        EXPECT_NE(t.beside.find("MAC Register offset"), std::string::npos) << t.beside;
        Close();
    }
}

}  // namespace
}  // namespace tenxtest
