// The iWARP family's EEPROM on the simulated adapter: the section layout, word access and its
// bounds and timing, the part's write protect, section 2's checksum and signature, and the MAC
// address of each port.
#include "pax/adapters/module4/wrp_eeprom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pax/adapters/module4/wrp_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/wrp/wrp_model.h"
#include "tests/pax/module4/wrp_fixture.h"

namespace {

namespace wrp = sim::dev::wrp;
using wrptest::WrpModule;

// Layouts by word 0 and the headers of sections 1..4.
TEST_F(WrpModule, SectionStartsFollowWordZeroAndTheHeaderChain) {
    struct Case {
        uint16_t word0;
        uint16_t headers[4];
        uint16_t starts[5];
    } const cases[] = {
        {0x0005, {0x0102, 0x0108, 0x0002, 0x0001}, {21, 37, 101, 109, 161}},
        {0x0085, {0x0302, 0x0101, 0x0001, 0x0002}, {41, 73, 81, 85, 109}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word0);
        Stop();
        std::vector<uint16_t> words(1024, 0xFFFF);
        words[0] = c.word0;
        for (int k = 0; k < 4; ++k) words[c.starts[k] + 1] = c.headers[k];
        eeprom_ = wrptest::Bytes(words);
        Start(wrp::kDeviceIdDual);
        PaxAdapterHandle h = Opened(0);
        for (uint32_t k = 1; k <= 5; ++k)
            EXPECT_EQ(_PaxWrpGetEepromSectionStartOffset(h, k), c.starts[k - 1]) << k;
        EXPECT_EQ(_PaxWrpGetEepromSectionStartOffset(h, 6), 0);
        uint32_t size = 0;
        EXPECT_EQ(PaxGetEepromSize(h, &size), PAX_SUCCESS);
        EXPECT_EQ(size, 1024u);
    }
}

TEST_F(WrpModule, WordAccessStopsAtTheEepromsEnd) {
    PaxAdapterHandle h = Opened(0);
    uint16_t value = 0x1234;
    EXPECT_EQ(PaxReadEeprom16(h, 1024, &value), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(value, 0x1234);
    EXPECT_EQ(PaxWriteEeprom16(h, 1024, 0), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxWriteEeprom16(h, 1023, 0xBEEF), PAX_SUCCESS);
    EXPECT_EQ(FileWord(1023), 0xBEEF);
    EXPECT_EQ(PaxReadEeprom16(h, 1023, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0xBEEF);
}

TEST_F(WrpModule, TheModelsEepromChecksOutInEverySection) {
    PaxAdapterHandle h = Opened(0);
    EXPECT_EQ(_PaxWrpVerifyEepromChecksum(h), PAX_SUCCESS);
    for (uint32_t k = 1; k <= 5; ++k) EXPECT_EQ(_PaxWrpVerifyEepromSignature(h, k), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpVerifyEepromSignature(h, 6), PAX_EEPROM_IMAGE_BAD);
}

TEST_F(WrpModule, ChecksumUpdateRepairsSection2AfterAWordChanges) {
    PaxAdapterHandle h = Opened(0);
    const uint16_t s = wrp::kSection2;
    ASSERT_EQ(PaxWriteEeprom16(h, s + 20, 0x0102), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpVerifyEepromChecksum(h), PAX_MNG_CRC_CALCULATION_FAILED);
    ASSERT_EQ(PaxWriteEeprom16(h, s + 2, 0), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpVerifyEepromSignature(h, 2), PAX_EEPROM_IMAGE_BAD);
    EXPECT_EQ(PaxUpdateEepromChecksum(h), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpVerifyEepromSignature(h, 2), PAX_SUCCESS);
    EXPECT_EQ(_PaxWrpVerifyEepromChecksum(h), PAX_SUCCESS);
    uint16_t sum = 0;
    for (uint16_t i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + FileWord(s + i));
    EXPECT_EQ(FileWord(s + 63), sum);
}

TEST_F(WrpModule, BlankSection2SumsTo0xFFC1) {
    Stop();
    std::vector<uint16_t> words(1024, 0xFFFF);
    words[0] = 0x0005;
    words[22] = 0x0102;
    eeprom_ = wrptest::Bytes(words);
    Start(wrp::kDeviceIdDual);
    uint16_t sum = 0;
    EXPECT_EQ(PaxCalculateShadowRamSwChecksum(Opened(0), &sum), PAX_SUCCESS);
    EXPECT_EQ(sum, 0xFFC1);
}

TEST_F(WrpModule, EachPortsMacAddressIsTheFirstPortsPlusItsNumber) {
    struct Case {
        uint32_t port;
        uint8_t last;
    } const cases[] = {{0, 0xFE}, {1, 0xFF}};
    for (const Case& c : cases) {
        uint8_t mac[6] = {};
        EXPECT_EQ(PaxReadAdapterMacAddress(Opened(c.port), mac), PAX_SUCCESS);
        const uint8_t expected[6] = {0x02, 0x7A, 0x5E, 0x3D, 0x10, c.last};
        EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(expected, expected + 6))
            << c.port;
    }
}

TEST_F(WrpModule, ABadSignatureStillGivesThePortItsOffset) {
    PaxAdapterHandle h0 = Opened(0);
    ASSERT_EQ(PaxWriteEeprom16(h0, wrp::kSection2 + 2, 0x1111), PAX_SUCCESS);
    uint8_t mac[6] = {1, 2, 3, 4, 5, 0x10};
    EXPECT_EQ(PaxReadAdapterMacAddress(Opened(1), mac), PAX_EEPROM_IMAGE_BAD);
    const uint8_t expected[6] = {1, 2, 3, 4, 5, 0x11};
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), std::vector<uint8_t>(expected, expected + 6));
}

TEST_F(WrpModule, MacAddressWritesGoToSection2OnlyForSelectorZero) {
    PaxAdapterHandle h = Opened(0);
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(PaxWriteMacAddressToEeprom(h, 1, mac), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(FileWord(wrp::kSection2 + 5), 0x027A);
    EXPECT_EQ(PaxWriteMacAddressToEeprom(h, 0, mac), PAX_SUCCESS);
    EXPECT_EQ(FileWord(wrp::kSection2 + 5), 0x0211);
    EXPECT_EQ(FileWord(wrp::kSection2 + 6), 0x2233);
    EXPECT_EQ(FileWord(wrp::kSection2 + 7), 0x4455);
}

// A controller that never finishes a command gives a timeout; a checksum update whose sum
// stopped at such a word writes no checksum, and a MAC address write whose first word failed
// does not report success because the later words went in.
TEST_F(WrpModule, AStuckEepromWordFailsWhatDependsOnIt) {
    struct Case {
        uint16_t word;
    } const cases[] = {{wrp::kSection2 + 20}, {wrp::kSection2 + 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Stop();
        params_["eeprom_stuck_word"] = c.word;
        Start(wrp::kDeviceIdDual);
        PaxAdapterHandle h = Opened(0);
        uint16_t value = 0;
        EXPECT_EQ(PaxReadEeprom16(h, c.word, &value), PAX_TIMEOUT_ERROR);
        const uint16_t checksum = FileWord(wrp::kSection2 + 63);
        EXPECT_EQ(PaxUpdateEepromChecksum(h), PAX_TIMEOUT_ERROR);
        EXPECT_EQ(FileWord(wrp::kSection2 + 63), checksum);
        const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
        const PaxStatus write = PaxWriteMacAddressToEeprom(h, 0, mac);
        if (c.word == wrp::kSection2 + 5) {
            EXPECT_EQ(write, PAX_TIMEOUT_ERROR);
        } else {
            EXPECT_EQ(write, PAX_SUCCESS);
        }
        EXPECT_EQ(FileWord(wrp::kSection2 + 7), 0x4455);
    }
}

TEST_F(WrpModule, AnImageWriteKeepsTheDevicesMacUnlessAskedAndSumsItsSection2) {
    struct Case {
        uint8_t writeMac;
        uint16_t firstMacWord;
    } const cases[] = {{0, 0x027A}, {1, 0x0A0B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int{c.writeMac});
        Stop();
        Start(wrp::kDeviceIdDual);
        PaxAdapterHandle h = Opened(0);
        std::vector<uint16_t> image = wrp::MakeEepromWords({{"mac", "0a:0b:0c:0d:0e:0f"}});
        image[700] = 0x7007;
        image[wrp::kSection2 + 30] = 0x3003;  // the image's own checksum is now wrong
        EXPECT_EQ(PaxWriteEepromImage(h, image.data(), 1024, c.writeMac, nullptr), PAX_SUCCESS);
        EXPECT_EQ(FileWord(700), 0x7007);
        EXPECT_EQ(FileWord(wrp::kSection2 + 5), c.firstMacWord);
        EXPECT_EQ(_PaxWrpVerifyEepromChecksum(h), PAX_SUCCESS);

        std::vector<uint16_t> buffer(2048, 0);
        EXPECT_EQ(
            PaxWriteShadowRamImageToBuffer(h, image.data(), 1024, c.writeMac, buffer.data(), 2048),
            PAX_SUCCESS);
        EXPECT_EQ(buffer[wrp::kSection2 + 5], c.firstMacWord);
        EXPECT_EQ(buffer[1023], image[1023]);
        EXPECT_EQ(buffer[1024], 0);
    }
}

// A word of the image that does not go in fails the write, even when the checksum goes in.
TEST_F(WrpModule, AnImageWriteReportsAWordThatDidNotGoIn) {
    Stop();
    params_["eeprom_stuck_word"] = 700;
    Start(wrp::kDeviceIdDual);
    PaxAdapterHandle h = Opened(0);
    std::vector<uint16_t> image = wrp::MakeEepromWords({{"mac", "02:7a:5e:3d:10:fe"}});
    image[700] = 0x7007;
    image[701] = 0x7117;
    EXPECT_EQ(PaxWriteEepromImage(h, image.data(), 1024, 1, nullptr), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(FileWord(700), 0xFFFF);
    EXPECT_EQ(FileWord(701), 0x7117);
}

// The controller's commands take the part's time: a read some microseconds, a write its write
// cycle, during which the command's bit reads 1 and a further command is not taken. Words under
// the part's write protect keep their value through a write that otherwise looks done.
TEST_F(WrpModule, EepromCommandsTakeThePartsTimeAndItsWriteProtectHolds) {
    PaxAdapterHandle h = Opened(0);
    uint16_t word = 0;
    uint64_t start = sim::Clock::NowNs();
    ASSERT_EQ(PaxReadEeprom16(h, 700, &word), PAX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - start, 30'000u);
    start = sim::Clock::NowNs();
    ASSERT_EQ(PaxWriteEeprom16(h, 700, 0x1234), PAX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - start, 5'000'000u);
    EXPECT_EQ(FileWord(700), 0x1234);

    // A command written while a write runs is not taken.
    root_.ExpectViolation("EEPROM: a command while the last one ran");
    ASSERT_EQ(PaxWriteMacRegister32(h, wrp::kEepromData, 0x5678), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(h, wrp::kEepromCommand, 701 | wrp::kEepromWrite), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteMacRegister32(h, wrp::kEepromCommand, 702 | wrp::kEepromWrite), PAX_SUCCESS);
    uint32_t command = 0;
    ASSERT_EQ(PaxReadMacRegister32(h, wrp::kEepromCommand, &command), PAX_SUCCESS);
    EXPECT_EQ(command, 701 | wrp::kEepromWrite);
    EXPECT_EQ(Model(0)->CommandsWhileBusy(), 1u);
    PaxSleepMilliseconds(6);
    ASSERT_EQ(PaxReadMacRegister32(h, wrp::kEepromCommand, &command), PAX_SUCCESS);
    EXPECT_EQ(command, 701u);
    EXPECT_EQ(FileWord(701), 0x5678);
    EXPECT_EQ(FileWord(702), 0xFFFF);

    // The MAC address words under the write protect: the writes run and change nothing.
    params_["eeprom_write_protect"] = {wrp::kSection2 + 5, wrp::kSection2 + 7};
    Restart();
    h = Opened(0);
    root_.ExpectViolation("EEPROM: a write into its write-protected words");
    const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(PaxWriteMacAddressToEeprom(h, 0, mac), PAX_SUCCESS);
    EXPECT_EQ(FileWord(wrp::kSection2 + 5), 0x027A);
    EXPECT_EQ(FileWord(wrp::kSection2 + 7), 0x10FE);
    EXPECT_EQ(PaxWriteEeprom16(h, wrp::kSection2 + 8, 0x0808), PAX_SUCCESS);
    EXPECT_EQ(FileWord(wrp::kSection2 + 8), 0x0808);
}

}  // namespace
