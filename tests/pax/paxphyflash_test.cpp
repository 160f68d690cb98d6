// The flash of the external NVR PHY, driven end to end through the core's public PHY-NVM
// functions on the simulated machine: detection and sizes by id, byte, word and image access,
// erase, the buffered part's page handling, bounded waits and the PHY reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxaquantia.h"
#include "pax/src/paxphynvm.h"
#include "platform/driver/windows.h"
#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/phy.h"
#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxbusfamily.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"
#include "tests/support/temp_root.h"

namespace {

using paxtest::PhyNvm;

// 0x80000 is 524288 bytes, so 0x7FFFF is the last valid offset.
constexpr uint32_t kMx512k = 0x80000;

// Works as a chain from the core's public functions through the family's slots to a simulated PHY
// with a flash part. Tests look at three places: the status returned, the commands recorded on the
// way, and the part's file.
class PhyFlash : public ::testing::Test {
  protected:
    // The part's name and size are both needed, since one part can be described with different
    // page sizes. Memory and parameters must be written before the core starts, and the family
    // must exist before the adapter is initialized.
    void Load(const char* part, uint64_t size, nlohmann::json params = nlohmann::json::object()) {
        ASSERT_TRUE(root_.ok()) << root_.error();
        std::string error;
        nlohmann::json phy = {{"phy_flash", params}};
        ASSERT_TRUE(paxtest::AddTestAdapterMemory(root_, "phy_flash",
                                                  {{"part", part}, {"size", size}}, phy, &error))
            << error;
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        family_ = std::make_unique<paxtest::TestFamily>();
        paxtest::UseBusSlots({PhyNvm::kFlash});
        PaxDeviceLocation location{};
        location.LocationWord = root_.adapterWord();
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &h_, 0), PAX_SUCCESS);
    }
    // h_ is null if Load stopped early. The adapter is released before its family is destroyed,
    // and the global debug mask is cleared for the next test.
    void TearDown() override {
        if (h_ != nullptr) PaxReleaseAdapter(h_);
        family_.reset();
        PaxShutdownOs();
        PaxSetDebugMask(0);
    }
    // Shows the part's contents without going through the read functions under test.
    std::string FlashFile() const {
        return testsupport::ReadFile(root_.path() + "/nvm/test-phy_flash.bin");
    }
    // Null if the adapter's model is of another type.
    sim::dev::NvrPhy* Phy() const {
        auto* adapter = dynamic_cast<sim::dev::TestAdapter*>(
            pdrv::detail::WindowMachine()->Model(sim::FromLocationWord(root_.adapterWord())));
        return adapter != nullptr ? adapter->nvrPhy() : nullptr;
    }
    // The command words written to the NVR control register while recording.
    std::vector<uint16_t> Commands() const {
        // A recorded address holds the MDIO device, here 30, in its upper half and the register in
        // the lower. Writes with bit 15 clear are left out because they start no command.
        std::vector<uint16_t> out;
        for (const paxtest::RegisterWrite& w : paxtest::PhyWrites())
            if (w.where == (30u << 16 | 0x0100) && (w.value & 0x8000) != 0) out.push_back(w.value);
        return out;
    }

    paxtest::Root root_;
    std::unique_ptr<paxtest::TestFamily> family_;
    PaxAdapterHandle h_ = nullptr;
};

// fileSize describes the simulated part, and size is what the core should report. They differ for
// a part whose id can be read but whose size the core does not offer.
struct SizeCase {
    const char* part;
    uint64_t fileSize;
    uint32_t manufacturer;
    uint32_t device;
    uint32_t size;  // 0: not available
};

class PhyFlashSizes : public PhyFlash, public ::testing::WithParamInterface<SizeCase> {};

// The ids must be filled in even if the part is refused; only Valid and the status tell the two
// outcomes apart.
TEST_P(PhyFlashSizes, DetectionGivesTheSizeOfTheId) {
    const SizeCase& c = GetParam();
    Load(c.part, c.fileSize);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM);
    PaxPhyNvmInfo info{};
    PaxStatus status = PaxGetPhyFlashInfo(h_, &info);
    EXPECT_EQ(info.ManufacturerId, c.manufacturer);
    EXPECT_EQ(info.DeviceId, c.device);
    EXPECT_EQ(info.Ownership, 0) << "the detection gives the flash back";
    uint32_t size = 1;
    if (c.size != 0) {
        EXPECT_EQ(status, PAX_SUCCESS);
        EXPECT_EQ(info.Valid, 1);
        EXPECT_EQ(PaxGetPhyFlashSize(h_, &size), PAX_SUCCESS);
        EXPECT_EQ(size, c.size);
    } else {
        EXPECT_EQ(status, PAX_FLASH_DOES_NOT_EXIST);
        EXPECT_EQ(info.Valid, 0);
        EXPECT_NE(capture.Text().find("PHY flash is not available.\n"), std::string::npos);
        // A failed detection is asked again, and a byte access refuses with its status.
        EXPECT_EQ(PaxGetPhyFlashSize(h_, &size), PAX_FLASH_DOES_NOT_EXIST);
        // A byte read needs the size first, so it runs the detection again and passes its error
        // on.
        uint8_t byte = 0;
        EXPECT_EQ(PaxReadPhyFlash8(h_, 0, &byte), PAX_FLASH_DOES_NOT_EXIST);
    }
}

// The last case is a 4 MiB part: its ids are read correctly, but the expected size 0 sends it down
// the refusal branch.
INSTANTIATE_TEST_SUITE_P(
    Parts, PhyFlashSizes,
    ::testing::Values(SizeCase{"mx-25l-family-512k", 0x80000, 0xC2, 0x2013, 0x80000},
                      SizeCase{"numonyx-m25p-512k", 0x80000, 0x20, 0x2013, 0x80000},
                      SizeCase{"atmel-25df021", 0x40000, 0x1F, 0x4301, 0x40000},
                      SizeCase{"atmel-45db041", 0x80000, 0x1F, 0x2400, 0x80000},
                      SizeCase{"mx-25l-family-4m", 0x400000, 0xC2, 0x2016, 0}),
    // Readable and stable test names: the part.
    [](const ::testing::TestParamInfo<SizeCase>& info) {
        // GoogleTest allows no hyphens in these names: atmel-25df021 becomes atmel_25df021.
        std::string name = info.param.part;
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

// Offsets are checked at two levels, by the public functions and by the slot routine below them,
// and each must refuse without help from the other.
TEST_F(PhyFlash, InformationIsAskedOnceAndOffsetsAreChecked) {
    Load("mx-25l-family-512k", kMx512k);
    PaxPhyNvmInfo info{};
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);
    // Recording starts after the first detection, so any write seen from here on would mean a
    // second one.
    paxtest::RecordPhyWrites(true);
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);
    EXPECT_TRUE(paxtest::PhyWrites().empty()) << "a valid record is not detected again";

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM | PAX_DEBUG_FLASH);
    uint8_t byte = 0;
    // An offset equal to the size is the first one outside the flash.
    EXPECT_EQ(PaxReadPhyFlash8(h_, kMx512k, &byte), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWritePhyFlash8(h_, kMx512k, 0), PAX_INVALID_PARAMETER);
    EXPECT_NE(capture.Text().find("Specified offset is not in range of flash.\n"),
              std::string::npos);
    // The recording still runs from above, so it also covers both refused accesses. The check has
    // to come before the next read, which does reach the PHY.
    EXPECT_TRUE(paxtest::PhyWrites().empty()) << "the family is not called";
    EXPECT_EQ(PaxReadPhyFlash8(h_, kMx512k - 1, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0xFF);

    // Images: the NVM's size decides (a write may be smaller, a read buffer not).
    std::vector<uint8_t> big(kMx512k + 1, 0);
    // One byte more than the flash holds is refused, while smaller images are allowed.
    EXPECT_EQ(PaxWritePhyFlashImage(h_, big.data(), kMx512k + 1, 0, nullptr),
              PAX_INVALID_PARAMETER);
    // A read fills the buffer with the whole flash, so a buffer one byte short is refused.
    EXPECT_EQ(PaxReadPhyFlashImage(h_, big.data(), kMx512k - 1, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_NE(capture.Text().find("Flash size is too small to fit image.\n"), std::string::npos);
    EXPECT_NE(capture.Text().find("Buffer is too small to fit image.\n"), std::string::npos);

    // The slot routine refuses the same offset on its own, switches the latch off and gives
    // the flash back.
    paxtest::RecordPhyWrites(true);
    // Called directly to get past the check in the public function. Ownership is taken and write
    // enabled before the refusal, so the routine has to undo both.
    EXPECT_EQ(_PaxAquantiaWritePhyFlash8(h_, kMx512k, 0), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetAdapterStructure(h_)->PhyFlashInfo.Ownership, 0);
    std::vector<uint16_t> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), aqnvr::kWriteDisable), commands.end());
    // The write-disable command must be there and the program command must not: the refusal comes
    // before any data is programmed.
    EXPECT_EQ(std::find(commands.begin(), commands.end(), aqnvr::kProgram), commands.end());
}

// The steps build on each other. The values written here also serve as old contents that the image
// write must erase.
TEST_F(PhyFlash, BytesWordsImagesAndErase) {
    Load("mx-25l-family-512k", kMx512k);
    ASSERT_EQ(PaxErasePhyFlash(h_), PAX_SUCCESS);
    // An erased flash reads as 0xFF; the first 4096 bytes are checked as a sample.
    EXPECT_EQ(FlashFile().substr(0, 4096), std::string(4096, '\xFF'));

    // A single byte is programmed with the program opcode.
    paxtest::RecordPhyWrites(true);
    ASSERT_EQ(PaxWritePhyFlash8(h_, 0x20, 0x5A), PAX_SUCCESS);
    std::vector<uint16_t> commands = Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), aqnvr::kProgram), commands.end());
    EXPECT_EQ(std::find(commands.begin(), commands.end(), uint16_t{0xC00B}), commands.end());
    EXPECT_EQ(FlashFile()[0x20], '\x5A');
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadPhyFlash8(h_, 0x20, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0x5A);

    // Multi-byte values are big-endian in the flash.
    ASSERT_EQ(PaxWritePhyFlash16(h_, 0x10, 0x1234), PAX_SUCCESS);
    ASSERT_EQ(PaxWritePhyFlash32(h_, 0x40, 0xA1B2C3D4), PAX_SUCCESS);
    EXPECT_EQ(FlashFile().substr(0x10, 2), std::string("\x12\x34"));
    EXPECT_EQ(FlashFile().substr(0x40, 4), std::string("\xA1\xB2\xC3\xD4"));
    uint16_t half = 0;
    uint32_t word = 0;
    ASSERT_EQ(PaxReadPhyFlash16(h_, 0x10, &half), PAX_SUCCESS);
    ASSERT_EQ(PaxReadPhyFlash32(h_, 0x40, &word), PAX_SUCCESS);
    EXPECT_EQ(half, 0x1234);
    EXPECT_EQ(word, 0xA1B2C3D4u);
    EXPECT_EQ(PaxGetAdapterStructure(h_)->PhyFlashInfo.Ownership, 0);

    // An image of 257 bytes, erased first: two pages, the last word of each without bit 10.
    std::vector<uint8_t> image = sim::dev::MakePhyFirmware(256, 0x0203);
    // One byte past a full 256-byte page makes the image need a second page, which is almost
    // empty.
    image.push_back(0x77);
    std::vector<uint32_t> progress;
    static std::vector<uint32_t>* s_progress = nullptr;
    s_progress = &progress;
    paxtest::RecordPhyWrites(true);
    ASSERT_EQ(PaxWritePhyFlashImage(h_, image.data(), 257, 1,
                                    [](uint32_t p) { s_progress->push_back(p); }),
              PAX_SUCCESS);
    commands = Commands();
    // A page of 256 bytes is sent as 64 words of 4 bytes. The first 63 carry 0xC402 with bit 10
    // set, and the last goes out as kProgram. Two pages give 126 and 2, so the page with a single
    // image byte is sent in full as well. The counts are exact, so the recording must not contain
    // commands from the earlier writes.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), uint16_t{0xC402}), 2 * 63);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), aqnvr::kProgram), 2);
    // After the first page 256 of 257 bytes are done, which is 99 percent rounded down.
    EXPECT_EQ(progress, (std::vector<uint32_t>{0, 99, 100}));
    std::string file = FlashFile();
    EXPECT_EQ(file.substr(0, 257), std::string(image.begin(), image.end()));
    EXPECT_EQ(file.substr(257, 255), std::string(255, '\xFF')) << "the rest of page 1 is 0xFF";
    // Offset 0x40 held A1B2C3D4 from the earlier write. Programming can only turn ones into zeros,
    // so the new bytes would be mixed with the old ones without the erase.
    EXPECT_EQ(file.substr(0x40, 4), std::string(image.begin() + 0x40, image.begin() + 0x44))
        << "erased first";

    // The whole flash reads back through the public function.
    std::vector<uint8_t> back(kMx512k);
    // The buffer must have the size of the whole flash, not that of the image just written.
    ASSERT_EQ(PaxReadPhyFlashImage(h_, back.data(), kMx512k, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(std::string(back.begin(), back.end()) == file);

    // Given back, the PHY runs the new image.
    PaxSleepMilliseconds(100);
    uint32_t version = 0;
    // The version is the one built into the image. It is read only after the wait above, which
    // gives the PHY time to start on the new contents.
    ASSERT_EQ(PaxGetExternalPhyFirmwareVersion(h_, &version), PAX_SUCCESS);
    EXPECT_EQ(version, 0x0203u);
}

// This part is written a page at a time through a buffer. Changing one byte must therefore bring
// the page's other 255 bytes back unchanged.
TEST_F(PhyFlash, BufferedPartKeepsTheRestOfItsPage) {
    Load("atmel-45db041", 0x80000);  // 256-byte pages
    PaxPhyNvmInfo info{};
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);
    std::string before = FlashFile();
    paxtest::RecordPhyWrites(true);
    // With 256-byte pages, 0x105 is byte 5 of page 1, so there are kept bytes on both sides of it.
    ASSERT_EQ(PaxWritePhyFlash8(h_, 0x105, 0x3C), PAX_SUCCESS);
    std::vector<uint16_t> commands = Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), aqnvr::kProgramBuffered), 1);
    EXPECT_EQ(std::count(commands.begin(), commands.end(), aqnvr::kWriteEnable), 0)
        << "the buffered part has no write latch";
    std::string after = FlashFile();
    std::string want = before;
    want[0x105] = '\x3C';
    // The first 0x400 bytes are four pages, so the neighbours of page 1 are compared too.
    EXPECT_EQ(after.substr(0, 0x400), want.substr(0, 0x400));

    ASSERT_EQ(PaxErasePhyFlash(h_), PAX_SUCCESS);
    EXPECT_EQ(FlashFile().substr(0, 0x400), std::string(0x400, '\xFF'));
}

// 540672 bytes are 2048 pages of 264, while the 0x80000 of the other test are 2048 pages of 256.
// The id is the same for both, so detection succeeds and the page size is only noticed on
// acquiring.
TEST_F(PhyFlash, BufferedPartWithOddPagesIsSetUpAndRefused) {
    Load("atmel-45db041", 540672);  // 264-byte pages, as shipped
    PaxPhyNvmInfo info{};
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);
    EXPECT_EQ(info.DeviceId, 0x2400u);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM);
    // Acquiring switches the part to 256-byte pages, but that takes effect only after a power
    // cycle. The call therefore fails and must not keep ownership.
    EXPECT_EQ(PaxAcquirePhyFlashOwnership(h_), PAX_FLASH_WRITE_FAILED);
    EXPECT_EQ(PaxGetAdapterStructure(h_)->PhyFlashInfo.Ownership, 0);
    EXPECT_TRUE(Phy()->dataflash()->powerOfTwoConfigured());
    EXPECT_NE(capture.Text().find("PowerOn reset is required.\n"), std::string::npos);
}

// Two different waits are tried: the one for the flash to finish a program, and the one for the
// PHY's interface to become free. Detection comes first so that neither fault can disturb it.
TEST_F(PhyFlash, WaitsAreBounded) {
    Load("mx-25l-family-512k", kMx512k);
    PaxPhyNvmInfo info{};
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);

    // A program that never finishes: the page's wait for the flash ends in a timeout.
    std::string error;
    ASSERT_TRUE(paxtest::InjectLiveFault(root_.adapterWord(), "phy_flash.stuck-busy", &error))
        << error;
    // 300 bytes need two pages, and the first program already fails to finish.
    std::vector<uint8_t> image(300, 0x00);
    EXPECT_EQ(PaxWritePhyFlashImage(h_, image.data(), 300, 0, nullptr), PAX_TIMEOUT_ERROR);
    // A write that times out still gives the flash back.
    EXPECT_EQ(PaxGetAdapterStructure(h_)->PhyFlashInfo.Ownership, 0);
    // Taken after the first fault, since the write that timed out may have changed the flash. Only
    // the second fault has to leave it untouched.
    std::string before = FlashFile();

    // An interface that stays busy: 300 polls 10 ms apart, then a timeout.
    ASSERT_TRUE(paxtest::InjectLiveFault(root_.adapterWord(), "phy_flash.interface-busy", &error))
        << error;
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM);
    uint64_t start = sim::Clock::NowNs();
    EXPECT_EQ(PaxAcquirePhyFlashOwnership(h_), PAX_TIMEOUT_ERROR);
    // 300 polls of 10 ms are 3 seconds, or 3,000,000,000 ns. This is a lower bound, as the calls
    // may take time of their own.
    EXPECT_GE(sim::Clock::NowNs() - start, 3'000'000'000u);
    EXPECT_NE(capture.Text().find("Timeout, PHY NVR is busy.\n"), std::string::npos);
    EXPECT_TRUE(FlashFile() == before) << "nothing was programmed";
}

// The same busy interface as above, but met by reads and writes instead of by the acquire.
TEST_F(PhyFlash, CommandsThatNeverFinishTimeOut) {
    Load("mx-25l-family-512k", kMx512k);
    PaxPhyNvmInfo info{};
    ASSERT_EQ(PaxGetPhyFlashInfo(h_, &info), PAX_SUCCESS);
    // Ownership is taken while the interface still answers, so this call cannot be the one that
    // times out.
    ASSERT_EQ(PaxAcquirePhyFlashOwnership(h_), PAX_SUCCESS);
    std::string error;
    ASSERT_TRUE(paxtest::InjectLiveFault(root_.adapterWord(), "phy_flash.interface-busy", &error))
        << error;
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadPhyFlash8(h_, 0, &byte), PAX_TIMEOUT_ERROR);
    EXPECT_EQ(PaxWritePhyFlash8(h_, 0, 0), PAX_TIMEOUT_ERROR);
    // The buffer has the full flash size; a smaller one would be refused with
    // PAX_INVALID_PARAMETER before the PHY is asked.
    std::vector<uint8_t> buffer(kMx512k);
    EXPECT_EQ(PaxReadPhyFlashImage(h_, buffer.data(), kMx512k, nullptr), PAX_TIMEOUT_ERROR);
}

// The end of the reset is noticed only at a poll, so a reset of 250 ms is reported as done after
// 300 ms.
TEST_F(PhyFlash, PhyResetIsPolledUntilDone) {
    Load("mx-25l-family-512k", kMx512k, {{"reset_ms", 250}});
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM);
    EXPECT_EQ(PaxResetPhy(h_), PAX_SUCCESS);
    EXPECT_NE(capture.Text().find("PHY reset is done after 300 ms.\n"), std::string::npos)
        << capture.Text();
}

// A reset of 2000 ms lasts longer than the core is willing to poll, and the call returns a timeout
// instead of waiting for it.
TEST_F(PhyFlash, PhyResetThatNeverEndsTimesOut) {
    Load("mx-25l-family-512k", kMx512k, {{"reset_ms", 2000}});
    EXPECT_EQ(PaxResetPhy(h_), PAX_TIMEOUT_ERROR);
}

}  // namespace
