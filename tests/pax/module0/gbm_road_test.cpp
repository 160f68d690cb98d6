// The update road of the example machine's gigabit port through the core's public functions, as
// the update library takes it: open with the library's flags, detect the EEPROM, read it, write
// the package's newer image with the device's own words carried over, and read the versions
// again; and the same road with a part that loses power or ignores write enable.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/src/pax.h"
#include "platform/sim/description.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/pax/paxtestroot.h"

namespace {

constexpr uint32_t kUpdateFlags = 0x68000020;  // what the update library opens with
constexpr const char* kPackageImage = "/examples/package/f62_eeprom_1_40.eep";

// The words of a text EEPROM image.
std::vector<uint16_t> ReadEep(const std::string& path) {
    std::istringstream in(testsupport::ReadFile(path));
    std::vector<uint16_t> words;
    std::string line;
    while (std::getline(in, line)) {
        line = line.substr(0, line.find(';'));
        std::istringstream tokens(line);
        std::string token;
        while (tokens >> token)
            words.push_back(static_cast<uint16_t>(std::stoul(token, nullptr, 16)));
    }
    return words;
}

class GbmRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        std::vector<sim::FunctionSummary> functions;
        std::string error;
        ASSERT_TRUE(sim::ListRoot(root_.path(), &functions, &error)) << error;
        for (const auto& f : functions)
            if (f.model == "gqb-controller") {
                location_ = f.location;
                file_ = root_.path() + "/" + f.memories.at(0).file;
            }
        ASSERT_FALSE(location_.empty()) << "the example machine has no gigabit port";
        package_ = ReadEep(testsupport::BuildDir() + kPackageImage);
        ASSERT_EQ(package_.size(), 1024u);
    }
    void TearDown() override { Close(); }

    PaxStatus OpenPort() {
        Close();
        EXPECT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        started_ = true;
        sim::PciAddress address;
        sim::ParseLocation(location_, &address);
        PaxDeviceLocation location{};
        location.LocationWord = sim::LocationWord(address);
        return PaxInitializeAdapter(location, nullptr, &handle_, kUpdateFlags);
    }
    void Close() {
        if (handle_ != nullptr) PaxReleaseAdapter(handle_);
        handle_ = nullptr;
        if (started_) PaxShutdownOs();
        started_ = false;
        sim::UnloadProcessMachine();
    }
    std::vector<uint16_t> File() const {
        const std::string bytes = testsupport::ReadFile(file_);
        std::vector<uint16_t> words(bytes.size() / 2);
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                             static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
        return words;
    }
    bool Fault(const std::string& spec) {
        std::string error;
        const bool added = sim::AddFault(root_.path(), location_, spec, &error);
        EXPECT_TRUE(added) << error;
        return added;
    }
    // What the update library reads before it writes: the EEPROM after a fresh detection.
    std::vector<uint16_t> Current() {
        EXPECT_EQ(PaxManuallyDetectEeprom(handle_), PAX_SUCCESS);
        uint32_t words = 0;
        EXPECT_EQ(PaxGetEepromSize(handle_, &words), PAX_SUCCESS);
        std::vector<uint16_t> current(words);
        EXPECT_EQ(PaxReadEepromBuffer16(handle_, 0, words, current.data()), PAX_SUCCESS);
        return current;
    }
    // The package image with the device's own words in it, as the update library's preserve
    // records for this MAC type carry them: MAC address, part number, boot words, the VPD.
    std::vector<uint16_t> Prepared(const std::vector<uint16_t>& current) const {
        std::vector<uint16_t> image = package_;
        auto keep = [&](uint32_t first, uint32_t count) {
            std::copy_n(current.begin() + first, count, image.begin() + first);
        };
        keep(0x00, 3);
        keep(0x08, 2);
        keep(0x30, 7);
        keep(0x38, 4);
        keep(current[0x2F], 128);
        return image;
    }
    // The prepared image as the device keeps it: the checksum taken again over its words.
    static std::vector<uint16_t> Checksummed(std::vector<uint16_t> image) {
        uint16_t sum = 0;
        for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + image[i]);
        image[0x3F] = static_cast<uint16_t>(0xBABA - sum);
        return image;
    }
    uint32_t ETrack() {
        uint32_t id = 0;
        EXPECT_EQ(PaxReadETrackId(handle_, &id), PAX_SUCCESS);
        return id;
    }
    std::string Version() {
        char text[PAX_VERSION_STRING_SIZE] = "";
        EXPECT_EQ(PaxGetNvmVersionString(handle_, text), PAX_SUCCESS);
        return text;
    }

    paxtest::Root root_;
    std::string location_;
    std::string file_;
    std::vector<uint16_t> package_;
    PaxAdapterHandle handle_ = nullptr;
    bool started_ = false;
};

TEST_F(GbmRoad, TheExamplePortTakesThePackagesImageAndKeepsItsOwnWords) {
    const std::vector<uint16_t> before = File();
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    EXPECT_EQ(PaxGetAdapterMacType(handle_), 62u);
    EXPECT_EQ(ETrack(), 0x80000A2Cu);
    EXPECT_EQ(Version(), "1.37");
    const std::vector<uint16_t> current = Current();
    ASSERT_EQ(current, before);
    EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromCrc(handle_, nullptr, 0), PAX_SUCCESS);

    const std::vector<uint16_t> image = Prepared(current);
    ASSERT_EQ(PaxWriteEepromImage(handle_, image.data(), 1024, 1, current.data()), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80000B3Au);
    EXPECT_EQ(Version(), "1.40");
    EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
    EXPECT_EQ(PaxValidateEepromCrc(handle_, nullptr, 0), PAX_SUCCESS);
    // The device holds the prepared image, its MAC address, serial number and boot set-up among
    // it; the package's manageability sections came with their CRCs right.
    const std::vector<uint16_t> after = File();
    EXPECT_EQ(after, Checksummed(image));
    EXPECT_EQ(std::vector<uint16_t>(after.begin(), after.begin() + 3),
              std::vector<uint16_t>(before.begin(), before.begin() + 3));
    EXPECT_EQ(after[0x30], before[0x30]);
    EXPECT_NE(after[0x30], package_[0x30]);

    // A second pass finds the new version and nothing to write.
    ASSERT_EQ(OpenPort(), PAX_SUCCESS);
    EXPECT_EQ(ETrack(), 0x80000B3Au);
    EXPECT_EQ(Current(), after);
}

TEST_F(GbmRoad, APowerCutOrARefusedWriteEnableFailsThePassAndTheNextPassCompletes) {
    const std::string original = testsupport::ReadFile(file_);
    const std::string machine = testsupport::ReadFile(root_.path() + "/machine.json");
    for (const char* fault : {"eeprom.power-cut=3", "eeprom.refuse-write-enable"}) {
        SCOPED_TRACE(fault);
        ASSERT_TRUE(testsupport::WriteFile(file_, original));
        ASSERT_TRUE(Fault(fault));
        ASSERT_EQ(OpenPort(), PAX_SUCCESS);
        std::vector<uint16_t> current = Current();
        const std::vector<uint16_t> image = Prepared(current);
        EXPECT_EQ(PaxWriteEepromImage(handle_, image.data(), 1024, 1, current.data()),
                  PAX_EEPROM_WRITE_FAILURE);
        EXPECT_NE(File(), image);
        if (std::string(fault) == "eeprom.refuse-write-enable") {
            EXPECT_EQ(File(), current);
        }

        // Power back, write enable working: the next pass writes what is left.
        Close();
        ASSERT_TRUE(testsupport::WriteFile(root_.path() + "/machine.json", machine));
        ASSERT_EQ(OpenPort(), PAX_SUCCESS);
        current = Current();
        ASSERT_EQ(PaxWriteEepromImage(handle_, image.data(), 1024, 1, current.data()), PAX_SUCCESS);
        EXPECT_EQ(File(), Checksummed(image));
        EXPECT_EQ(ETrack(), 0x80000B3Au);
        EXPECT_EQ(PaxValidateEepromChecksum(handle_), PAX_SUCCESS);
    }
}

}  // namespace
