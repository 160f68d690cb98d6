// The 10 GbE family's flash through the core's public functions: the Yorva firmware's flash
// commands (chunks, the tail of a write, byte lanes, erase blocks, identification, ownership)
// and Yimda's register erase, FLOP and the grant of the bit-banged lines.
#include "pax/adapters/module3/tenx_flash.h"

#include <cstring>
#include <vector>

#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxadapter.h"
#include "platform/sim/clock.h"
#include "tests/pax/module3/tenx_module_fixture.h"

namespace tenxtest {
namespace {

// Beyond every module of the Yorva layout: flash nobody uses.
constexpr uint32_t kSpare = 0x200000;

class FlashTest : public TenxModuleTest {
  protected:
    bool OpenModel(const char* model, std::vector<std::string> faults = {}) {
        PortSpec spec;
        spec.model = model;
        spec.faults = std::move(faults);
        return Open(spec);
    }
    // The firmware commands of a kind sent since `from`.
    std::vector<std::array<uint8_t, 16>> Sent(uint8_t command, size_t from = 0) const {
        std::vector<std::array<uint8_t, 16>> out;
        const auto& all = model()->hostCommands();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].bytes[0] == command) out.push_back(all[i].bytes);
        return out;
    }
    static uint32_t Address(const std::array<uint8_t, 16>& c) {
        return uint32_t{c[4]} << 24 | uint32_t{c[5]} << 16 | uint32_t{c[6]} << 8 | c[7];
    }
    std::vector<uint8_t> Flash(uint32_t offset, uint32_t length) const {
        const std::vector<uint8_t> nvm = Nvm();
        return std::vector<uint8_t>(nvm.begin() + offset, nvm.begin() + offset + length);
    }
};

TEST_F(FlashTest, ReadsGoInChunksOfWholeDwords) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    std::vector<uint32_t> buffer(512);
    EXPECT_EQ(_PaxTenxHostIfReadFlashData(handle(), 0, 6, buffer.data(), nullptr),
              PAX_INVALID_PARAMETER);
    static std::vector<uint32_t>* progress;
    std::vector<uint32_t> seen;
    progress = &seen;
    const size_t before = model()->hostCommands().size();
    ASSERT_EQ(_PaxTenxHostIfReadFlashData(handle(), 0x40000, 2048, buffer.data(),
                                          [](uint32_t p) { progress->push_back(p); }),
              PAX_SUCCESS);
    EXPECT_EQ(Sent(PAX_TENX_HI_READ_FLASH, before).size(), 2u);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 50}));
    const std::vector<uint8_t> flash = Flash(0x40000, 2048);
    EXPECT_EQ(std::memcmp(buffer.data(), flash.data(), 2048), 0);
    // A byte near the end reads a whole dword that would pass the end.
    uint32_t size = 0;
    ASSERT_EQ(PaxGetFlashSize(handle(), &size), PAX_SUCCESS);
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadFlash8(handle(), size - 2, &byte), PAX_INVALID_PARAMETER);
}

TEST_F(FlashTest, WritesCarryEveryByteToWhereTheReadsFindIt) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    // The first data dword (RAM 0x1580C) as a write command found it.
    auto loaded = [](const std::array<uint8_t, 16>& c) {
        return uint32_t{c[12]} | uint32_t{c[13]} << 8 | uint32_t{c[14]} << 16 |
               uint32_t{c[15]} << 24;
    };
    // One byte: one dword loaded with the byte in bits 24-31, byte count 1, data length 9.
    size_t before = model()->hostCommands().size();
    ASSERT_EQ(PaxWriteFlash8(handle(), kSpare, 0xAB), PAX_SUCCESS);
    auto writes = Sent(PAX_TENX_HI_WRITE_FLASH, before);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0][1] << 8 | writes[0][2], 9);
    EXPECT_EQ(writes[0][8] << 8 | writes[0][9], 1);
    EXPECT_EQ(loaded(writes[0]), 0xAB000000u);
    EXPECT_EQ(Flash(kSpare, 2), (std::vector<uint8_t>{0xAB, 0xFF}));
    // Two bytes: the value in bits 16-31, its low byte at the offset.
    before = model()->hostCommands().size();
    ASSERT_EQ(PaxWriteFlash16(handle(), kSpare + 0x30, 0x1234), PAX_SUCCESS);
    writes = Sent(PAX_TENX_HI_WRITE_FLASH, before);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(loaded(writes[0]), 0x12340000u);
    EXPECT_EQ(Flash(kSpare + 0x30, 3), (std::vector<uint8_t>{0x34, 0x12, 0xFF}));
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadFlash8(handle(), kSpare, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0xAB);
    uint16_t word = 0;
    ASSERT_EQ(PaxWriteFlash16(handle(), kSpare + 0x10, 0xBEEF), PAX_SUCCESS);
    EXPECT_EQ(PaxReadFlash16(handle(), kSpare + 0x10, &word), PAX_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    uint32_t dword = 0;
    ASSERT_EQ(PaxWriteFlash32(handle(), kSpare + 0x20, 0x12345678), PAX_SUCCESS);
    EXPECT_EQ(PaxReadFlash32(handle(), kSpare + 0x20, &dword), PAX_SUCCESS);
    EXPECT_EQ(dword, 0x12345678u);

    // A length that is no multiple of 4 writes its tail exactly, in two chunks.
    std::vector<uint8_t> data(1027);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
    before = model()->hostCommands().size();
    ASSERT_EQ(
        PaxWriteFlashRegion(handle(), data.data(), uint32_t(data.size()), kSpare + 0x1000, nullptr),
        PAX_SUCCESS);
    EXPECT_EQ(Sent(PAX_TENX_HI_WRITE_FLASH, before).size(), 2u);
    EXPECT_EQ(Flash(kSpare + 0x1000, 1028), [&] {
        std::vector<uint8_t> v = data;
        v.push_back(0xFF);
        return v;
    }());
}

TEST_F(FlashTest, AnEraseCoversEveryBlockTheRegionTouches) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    ASSERT_EQ(PaxWriteFlash32(handle(), kSpare + 0x6200, 0), PAX_SUCCESS);
    const size_t before = model()->hostCommands().size();
    ASSERT_EQ(PaxEraseFlashRegion(handle(), kSpare + 0x1234, 0x5000), PAX_SUCCESS);
    const auto erases = Sent(PAX_TENX_HI_ERASE_FLASH, before);
    ASSERT_EQ(erases.size(), 4u);
    const uint32_t expected[][2] = {
        {kSpare + 0x1000, 3}, {kSpare + 0x4000, 1}, {kSpare + 0x5000, 1}, {kSpare + 0x6000, 1}};
    for (size_t i = 0; i < erases.size(); ++i) {
        EXPECT_EQ(Address(erases[i]), expected[i][0]) << i;
        EXPECT_EQ(erases[i][8], expected[i][1]) << i;
    }
    // The tail past 0x6000 is erased too.
    EXPECT_EQ(Flash(kSpare + 0x6200, 4), (std::vector<uint8_t>(4, 0xFF)));
}

// A firmware that keeps the flash's semaphore past the acquire's rounds is taken to have stopped
// holding it: ownership is taken over (the chip code warns), and the commands go to the flash.
TEST_F(FlashTest, AFlashTheFirmwareNeverReleasesIsTakenOverAfterTheRounds) {
    ASSERT_TRUE(OpenModel("tenx-yorva"));
    machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
    std::string error;
    ASSERT_TRUE(model()->InjectFault("flash.no-grant", &error)) << error;
    const size_t before = model()->hostCommands().size();
    const uint64_t taken = model()->stats().takenWhileFirmwareHeld;
    const uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(PaxEraseFlashRegion(handle(), kSpare, 0x1000), PAX_SUCCESS);
    EXPECT_GE(sim::Clock::NowNs() - start, 200ull * 5 * 1000 * 1000);
    EXPECT_GT(model()->stats().takenWhileFirmwareHeld, taken);
    EXPECT_EQ(Sent(PAX_TENX_HI_ERASE_FLASH, before).size(), 1u);
    EXPECT_EQ(Flash(kSpare, 4), (std::vector<uint8_t>(4, 0xFF)));
}

TEST_F(FlashTest, AFailedIdentificationIsReported) {
    ASSERT_TRUE(OpenModel("tenx-yorva", {"flash.refuse-command"}));
    uint32_t size = 0;
    EXPECT_EQ(PaxGetFlashSize(handle(), &size), PAX_HOST_INTERFACE_COMMAND_FAILURE);
    EXPECT_EQ(size, 0u);
    // The family's modules stay (an update must not take the adapter for one of another
    // layout), and a flash access reports the failure.
    EXPECT_TRUE(PaxIsFlashModuleSupported(handle(), PAX_TENX_MODULE_SHADOW_RAM));
    EXPECT_TRUE(PaxIsFlashModuleSupported(handle(), PAX_TENX_MODULE_FIRMWARE));
    uint8_t byte = 0;
    EXPECT_NE(PaxReadFlash8(handle(), 0, &byte), PAX_SUCCESS);
}

TEST_F(FlashTest, YimdaErasesBlocksThroughFla) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    // FLOP holds the part's chip and 4 KiB erase opcodes.
    EXPECT_EQ(model()->RegisterValue(0x1013C) & 0xFF, 0x20u);
    ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash8(handle(), 0x1FF000, 0x00), PAX_SUCCESS);
    ASSERT_EQ(PaxWriteFlash8(handle(), 0x1FE000, 0x00), PAX_SUCCESS);
    ASSERT_EQ(PaxFlashWriteDisable(handle()), PAX_SUCCESS);
    uint64_t erases = model()->stats().flaErases;
    // Offset 0x1FF000 length 1 is block 0x1FF alone.
    EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x1FF000, 1), PAX_SUCCESS);
    EXPECT_EQ(model()->stats().flaErases, erases + 1);
    EXPECT_EQ(Flash(0x1FF000, 1)[0], 0xFF);
    EXPECT_EQ(Flash(0x1FE000, 1)[0], 0x00);
    EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x1FF001, 1), PAX_INVALID_PARAMETER);
    // Five blocks from a multiple of four give the firmware the flash after the first.
    erases = model()->stats().flaErases;
    EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x1F8000, 0x5000), PAX_SUCCESS);
    EXPECT_EQ(model()->stats().flaErases, erases + 5);
    // A part that stays busy fails the erase.
    std::string error;
    ASSERT_TRUE(model()->InjectFault("flash.stuck-busy", &error)) << error;
    ASSERT_EQ(PaxFlashWriteEnable(handle()), PAX_SUCCESS);
    PaxWriteFlash8(handle(), 0x1FF000, 0x00);
    ASSERT_EQ(PaxFlashWriteDisable(handle()), PAX_SUCCESS);
    EXPECT_EQ(PaxEraseFlashRegion(handle(), 0x1FF000, 1), PAX_TIMEOUT_ERROR);
}

TEST_F(FlashTest, TheLinesAreNotDrivenWithoutTheGrant) {
    ASSERT_TRUE(OpenModel("tenx-yimda"));
    // The takeover after the rounds is the family's answer to a firmware that never lets go.
    machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
    // The semaphores are skipped (as without firmware): only the grant is missing.
    hw()->mac.skip_semaphores = 1;
    std::string error;
    ASSERT_TRUE(model()->InjectFault("flash.no-grant", &error)) << error;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle());
    EXPECT_EQ(_PaxTenxSerialFlashBeginAccess(adapter), PAX_TIMEOUT_ERROR);
    uint32_t fla = 0;
    ASSERT_EQ(PaxReadMacRegister32(handle(), 0x1001C, &fla), PAX_SUCCESS);
    EXPECT_EQ(fla & 0x10, 0u);  // the request is withdrawn
    EXPECT_EQ(adapter->Flash.ReadOwnershipHeld, 0);
    EXPECT_EQ(PaxSerialFlashIdentify(adapter), PAX_FLASH_DOES_NOT_EXIST);
}

}  // namespace
}  // namespace tenxtest
