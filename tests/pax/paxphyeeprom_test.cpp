// The EEPROM of the external EEPROM PHY, driven end to end through the core's public PHY-NVM
// functions on the simulated machine, over I2C and over MDIO: detection, byte and image access,
// erase, the reload, and an image write that fails part-way.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxcortina.h"
#include "pax/src/paxphynvm.h"
#include "platform/driver/windows.h"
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

// Each test makes its own machine through Load, so nothing is started before the test has chosen
// the bus and the PHY's parameters. Results are checked in two ways: through the core, and
// directly in the memory's file or the simulated PHY.
class PhyEeprom : public ::testing::Test {
  protected:
    // The order is fixed: the adapter's memory must be described before the core starts, and the
    // family and its bus slots must be set up before the adapter is initialized. A step that fails
    // earlier leaves h_ null, which TearDown allows for.
    void Load(PhyNvm bus, nlohmann::json params = nlohmann::json::object(),
              uint32_t familyAddress = 0) {
        ASSERT_TRUE(root_.ok()) << root_.error();
        std::string error;
        ASSERT_TRUE(paxtest::AddTestAdapterMemory(root_, "phy_eeprom", {{"size", 65536}},
                                                  {{"phy_eeprom", params}}, &error))
            << error;
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        family_ = std::make_unique<paxtest::TestFamily>();
        paxtest::UseBusSlots({bus, false, familyAddress});
        PaxDeviceLocation location{};
        location.LocationWord = root_.adapterWord();
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &h_, 0), PAX_SUCCESS);
    }
    // Undoes Load backwards: the adapter goes while its family still exists, and the core stops
    // last. The debug mask is global and would otherwise carry over into the next test.
    void TearDown() override {
        if (h_ != nullptr) PaxReleaseAdapter(h_);
        family_.reset();
        PaxShutdownOs();
        PaxSetDebugMask(0);
    }
    // Reads the memory's backing file, so a check does not depend on the read functions under
    // test.
    std::string EepromFile() const {
        return testsupport::ReadFile(root_.path() + "/nvm/test-phy_eeprom.bin");
    }
    // Null if the machine has another model at the adapter's address.
    sim::dev::EepromPhy* Phy() const {
        auto* adapter = dynamic_cast<sim::dev::TestAdapter*>(
            pdrv::detail::WindowMachine()->Model(sim::FromLocationWord(root_.adapterWord())));
        return adapter != nullptr ? adapter->eepromPhy() : nullptr;
    }

    paxtest::Root root_;
    std::unique_ptr<paxtest::TestFamily> family_;
    PaxAdapterHandle h_ = nullptr;
};

// params places the simulated PHY, while familyAddress is where the family tells the core to look;
// 0 is the default. The two are separate so that a case can move the PHY and the search
// independently.
struct DetectCase {
    PhyNvm bus;
    nlohmann::json params;
    uint32_t familyAddress;
    uint32_t found;  // 0xFFFFFFFF: not found
};

class PhyEepromDetection : public PhyEeprom, public ::testing::WithParamInterface<DetectCase> {};

// The capture starts after Load, so it holds only what the information call prints. If no PHY is
// found, the record must stay invalid and the test ends there.
TEST_P(PhyEepromDetection, FindsThePhyOnItsBus) {
    const DetectCase& c = GetParam();
    Load(c.bus, c.params, c.familyAddress);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_INITIALIZATION);
    PaxPhyEepromInfo info{};
    PaxStatus status = PaxGetPhyEepromInfo(h_, &info);
    if (c.found == 0xFFFFFFFFu) {
        EXPECT_EQ(status, PAX_INVALID_PARAMETER);
        EXPECT_EQ(info.Valid, 0);
        EXPECT_NE(capture.Text().find("Unable to detect Cortina PHY!\n"), std::string::npos);
        return;
    }
    ASSERT_EQ(status, PAX_SUCCESS);
    EXPECT_EQ(info.Valid, 1);
    EXPECT_EQ(info.Size, 0xFFFFu);
    // The adapter structure keeps the address that was found, and the version read further down
    // depends on it.
    EXPECT_EQ(PaxGetAdapterStructure(h_)->PhyEepromWord, c.found);
    char line[64];
    std::snprintf(line, sizeof line, "Detected Cortina PHY at address 0x%04X\n", c.found);
    EXPECT_NE(capture.Text().find(line), std::string::npos) << capture.Text();
    uint32_t version = 0;
    ASSERT_EQ(PaxGetExternalPhyFirmwareVersion(h_, &version), PAX_SUCCESS);
    EXPECT_EQ(version, 0x0100u) << "registers go to the address found";
}

INSTANTIATE_TEST_SUITE_P(
    Buses, PhyEepromDetection,
    ::testing::Values(DetectCase{PhyNvm::kEepromI2c, {{"i2c_address", "0xBE"}}, 0, 0xBE},
                      DetectCase{PhyNvm::kEepromI2c, {{"i2c_address", "0x20"}}, 0, 0x20},
                      DetectCase{PhyNvm::kEepromI2c, {{"i2c_address", "none"}}, 0, 0xFFFFFFFFu},
                      DetectCase{PhyNvm::kEepromMdio, {{"mdio_address", 5}}, 0, 5},
                      DetectCase{PhyNvm::kEepromMdio, {{"mdio_address", 7}}, 7, 7},
                      DetectCase{PhyNvm::kEepromMdio, {{"mdio_address", "none"}}, 0, 0xFFFFFFFFu}),
    // Readable and stable test names: the bus, where the PHY sits, where the family looks.
    [](const ::testing::TestParamInfo<DetectCase>& info) {
        const DetectCase& c = info.param;
        bool i2c = c.bus == PhyNvm::kEepromI2c;
        // The parameter's key depends on the bus. Its value may be a text such as 0xBE or none, or
        // a number, and the name is built from either kind.
        const nlohmann::json& at = c.params[i2c ? "i2c_address" : "mdio_address"];
        // GoogleTest allows only letters, digits and underscores here. The MDIO case with 7 in
        // both places becomes Mdio_at_7_asked_at_7, and the I2C case at 0xBE becomes I2c_at_0xBE.
        std::string name = std::string(i2c ? "I2c" : "Mdio") + "_at_" +
                           (at.is_string() ? at.get<std::string>() : std::to_string(at.get<int>()));
        if (c.familyAddress != 0) name += "_asked_at_" + std::to_string(c.familyAddress);
        return name;
    });

// Follows one byte through write, read and erase, then tries the first values outside the range.
TEST_F(PhyEeprom, BytesEraseAndChecks) {
    Load(PhyNvm::kEepromMdio);
    std::string before = EepromFile();
    ASSERT_EQ(before[0], '\xA5') << "a valid image to start with";
    ASSERT_EQ(PaxWritePhyEeprom8(h_, 0x1234, 0x42), PAX_SUCCESS);
    uint8_t byte = 0;
    ASSERT_EQ(PaxReadPhyEeprom8(h_, 0x1234, &byte), PAX_SUCCESS);
    EXPECT_EQ(byte, 0x42);
    // One write and one read make two acquires, each matched by a release.
    paxtest::OwnershipCounts counts = paxtest::EepromOwnership();
    EXPECT_EQ(counts.acquires, 2u);
    EXPECT_EQ(counts.releases, 2u);

    // The erase invalidates the image by clearing byte 0 only.
    ASSERT_EQ(PaxErasePhyEeprom(h_), PAX_SUCCESS);
    std::string after = EepromFile();
    EXPECT_EQ(after[0], '\0');
    // The expected file is the original with two changes. The byte written at 0x1234 must outlive
    // the erase, which shows that the rest of the memory is not touched.
    std::string want = before;
    want[0] = '\0';
    want[0x1234] = '\x42';
    EXPECT_TRUE(after == want);

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_PHY_NVM);
    // The size is 0xFFFF, so the last valid offset is 0xFFFE although the simulated memory holds
    // 65536 bytes.
    EXPECT_EQ(PaxReadPhyEeprom8(h_, 0xFFFF, &byte), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWritePhyEeprom8(h_, 0xFFFF, 0), PAX_INVALID_PARAMETER);
    EXPECT_NE(capture.Text().find("Specified offset is not in range of Eeprom.\n"),
              std::string::npos);
    std::vector<uint8_t> image(0x10000, 0);
    // 0x10000 is one byte more than fits. For reading, the buffer must hold the full 0xFFFF bytes,
    // so 0xFFFE is one too few.
    EXPECT_EQ(PaxWritePhyEepromImage(h_, image.data(), 0x10000, 0, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadPhyEepromImage(h_, image.data(), 0xFFFE, nullptr), PAX_INVALID_PARAMETER);
    // Two acquires from the byte accesses and one from the erase make 3; the four refused calls
    // add none.
    EXPECT_EQ(paxtest::EepromOwnership().acquires, 3u) << "refused before the family";
}

// Byte 0 marks an image as valid, so it is cleared first and written last. A write that stops in
// between then leaves an image that does not count as valid.
TEST_F(PhyEeprom, ImageWriteMarksValidLastAndReloads) {
    Load(PhyNvm::kEepromI2c);
    PaxPhyEepromInfo info{};
    ASSERT_EQ(PaxGetPhyEepromInfo(h_, &info), PAX_SUCCESS);
    // Taken as a base, because the test needs the increase and not the total.
    uint64_t reloads = Phy()->stats().reloads;

    // A three-byte image: byte 0 := 0, bytes 1 and 2, byte 0, the two image registers, reload.
    paxtest::RecordPhyWrites(true);
    const uint8_t three[3] = {0xA5, 0x11, 0x22};
    ASSERT_EQ(PaxWritePhyEepromImage(h_, three, 3, 0, nullptr), PAX_SUCCESS);
    std::vector<std::pair<uint32_t, uint16_t>> writes;
    for (const paxtest::RegisterWrite& w : paxtest::PhyWrites())
        writes.push_back({w.where, w.value});
    using W = std::pair<uint32_t, uint16_t>;
    // Each byte takes three writes: its offset to 0x5007, its value to 0x5009 and 2 to 0x5005.
    // Offset 0 appears twice, first with 0 and at the end with 0xA5. Register 0x0011 is 1 around
    // the whole sequence and goes back to 0 before the last two writes.
    std::vector<W> want = {{0x0011, 1},    {0x5007, 0},    {0x5009, 0},      {0x5005, 2},
                           {0x5007, 1},    {0x5009, 0x11}, {0x5005, 2},      {0x5007, 2},
                           {0x5009, 0x22}, {0x5005, 2},    {0x5007, 0},      {0x5009, 0xA5},
                           {0x5005, 2},    {0x0011, 0},    {0x0014, 0xD232}, {0x000D, 0xDEAD}};
    EXPECT_EQ(writes, want);
    EXPECT_EQ(Phy()->stats().reloads, reloads + 1);
    paxtest::RecordPhyWrites(false);

    // A real image round-trips, and the PHY runs it once reloaded.
    std::vector<uint8_t> image = sim::dev::MakePhyFirmware(1200, 0x0307);
    std::vector<uint32_t> progress;
    // The progress lambda has no captures and can reach only objects with static storage. The
    // pointer is assigned in a statement of its own because a static initializer runs only once.
    static std::vector<uint32_t>* s_progress = nullptr;
    s_progress = &progress;
    ASSERT_EQ(PaxWritePhyEepromImage(h_, image.data(), 1200, 0,
                                     [](uint32_t p) { s_progress->push_back(p); }),
              PAX_SUCCESS);
    // One report comes every 256 bytes, rounded down: 256 of 1200 is 21, 512 is 42, 768 is 64 and
    // 1024 is 85. The rest ends at 100.
    EXPECT_EQ(progress, (std::vector<uint32_t>{21, 42, 64, 85, 100}));
    paxtest::OwnershipCounts counts = paxtest::EepromOwnership();
    // A depth of 1 means that ownership is never taken again while it is held.
    EXPECT_EQ(counts.deepest, 1u);
    EXPECT_EQ(counts.acquires, counts.releases);
    // 1200 bytes are held in runs of 512, 512 and 176, so at least three acquires are needed.
    // Other calls add to the count, hence the lower bound.
    EXPECT_GE(counts.acquires, 3u) << "a break every 512 bytes";
    // The read covers the whole EEPROM, but only its first 1200 bytes are compared, since the
    // image says nothing about the rest.
    std::vector<uint8_t> back(0xFFFF);
    ASSERT_EQ(PaxReadPhyEepromImage(h_, back.data(), 0xFFFF, nullptr), PAX_SUCCESS);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), back.begin()));
    EXPECT_TRUE(Phy()->firmwareValid());
    uint32_t version = 0;
    ASSERT_EQ(PaxGetExternalPhyFirmwareVersion(h_, &version), PAX_SUCCESS);
    EXPECT_EQ(version, 0x0307u);
}

// Checks what a broken write leaves behind: the bytes done so far, the old contents after them,
// byte 0 cleared, and both the register and the ownership given back.
TEST_F(PhyEeprom, FailureAtAByteLeavesTheImageInvalidAndNothingReloaded) {
    Load(PhyNvm::kEepromMdio);
    PaxPhyEepromInfo info{};
    ASSERT_EQ(PaxGetPhyEepromInfo(h_, &info), PAX_SUCCESS);
    uint64_t reloads = Phy()->stats().reloads;
    std::string before = EepromFile();

    // The write cycle of byte 513 never ends (the fault is given when byte 512 is done).
    static uint32_t s_word = 0;
    // Static because the progress lambda below captures nothing and still needs the adapter's
    // address.
    s_word = root_.adapterWord();
    std::vector<uint8_t> image = sim::dev::MakePhyFirmware(1200, 0x0307);
    PaxStatus status = PaxWritePhyEepromImage(h_, image.data(), 1200, 0, [](uint32_t percent) {
        // 512 of 1200 bytes is 42 percent after rounding down, so the fault starts between two
        // bytes and strikes the next one.
        if (percent == 42) paxtest::InjectLiveFault(s_word, "phy_eeprom.stuck-busy");
    });
    EXPECT_EQ(status, PAX_EEPROM_WRITE_FAILURE);
    std::string after = EepromFile();
    EXPECT_EQ(after[0], '\0') << "the image stays marked invalid";
    // 513 bytes from offset 1 end at offset 513. The failing byte is therefore in the memory
    // already; only the end of its write cycle was never seen.
    EXPECT_TRUE(after.compare(1, 513, std::string(image.begin() + 1, image.begin() + 514)) == 0);
    // Offsets 514 to 1199 must still hold what was there before the call.
    EXPECT_TRUE(after.compare(514, 1200 - 514, before, 514, 1200 - 514) == 0)
        << "nothing after the failing byte";
    EXPECT_EQ(Phy()->stats().reloads, reloads) << "no reload";
    // Starts at 1, so that the check also fails if the read does not set it.
    uint16_t imageWrite = 1;
    ASSERT_EQ(PaxReadPhyRegister16(h_, 0x0011, &imageWrite), PAX_SUCCESS);
    EXPECT_EQ(imageWrite, 0) << "the image-write register is reset";
    paxtest::OwnershipCounts counts = paxtest::EepromOwnership();
    EXPECT_EQ(counts.acquires, counts.releases);
}

TEST_F(PhyEeprom, ReadsOfAStuckEepromFail) {
    Load(PhyNvm::kEepromI2c);
    PaxPhyEepromInfo info{};
    // The PHY is detected before the fault is given, so the errors below come from the byte
    // accesses and not from a failed detection.
    ASSERT_EQ(PaxGetPhyEepromInfo(h_, &info), PAX_SUCCESS);
    std::string error;
    ASSERT_TRUE(paxtest::InjectLiveFault(root_.adapterWord(), "phy_eeprom.interface-busy", &error))
        << error;
    uint8_t byte = 0;
    EXPECT_EQ(PaxReadPhyEeprom8(h_, 5, &byte), PAX_EEPROM_READ_FAILED);
    EXPECT_EQ(PaxWritePhyEeprom8(h_, 5, 0), PAX_EEPROM_WRITE_FAILURE);
    // Ownership has to be given back on the error paths too, or the next user would find it taken.
    EXPECT_EQ(paxtest::EepromOwnership().acquires, paxtest::EepromOwnership().releases);
}

}  // namespace
