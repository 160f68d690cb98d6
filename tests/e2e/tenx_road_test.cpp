// The 10 GbE update road through the update library's exports, on a copy of the example machine
// with the example update package, each pass a run of the romsmith host of its own as the
// firmware-update program makes them: discovery shows the Yimda and the Yorva with their
// installed and offered versions; an update writes the package's images and leaves each adapter
// its own MAC addresses, VPD and setup word, the new firmware in the free area that became the
// firmware module; a second discovery shows the new versions; a Yorva firmware that refuses a
// module's signature, a flash that stays busy, a firmware that refuses its commands or keeps the
// NVM, and a power cut in a module write are failures that leave the old firmware, and the next
// update completes.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/e2e/e2e_support.h"
#include "tests/e2e/host_road.h"

namespace fs = std::filesystem;
namespace tenx = sim::dev::tenx;
namespace nvm = sim::dev::tenx::nvm;

namespace {

struct Adapter {
    const char* model;
    const char* location;
    const char* device;
    const char* mac;    // the adapter's own, as discovery prints it
    const char* image;  // the package's image for it
    uint32_t oldETrack, newETrack;
};

constexpr Adapter kYimda = {"tenx-yimda",   "0000:10:00.0",          "3A30",
                            "027A5C300300", "y30_t2_0x80002b3c.bin", 0x80001A2B,
                            0x80002B3C};
constexpr Adapter kYorva = {"tenx-yorva",   "0000:11:00.0",          "3A40",
                            "027A5C300400", "y40_t2_0x80002b4d.bin", 0x80001A2B,
                            0x80002B4D};
constexpr const Adapter* kAdapters[] = {&kYimda, &kYorva};

// The package images' own data, which no adapter may get (examples/CMakeLists.txt).
constexpr uint16_t kPackageSetupWord = 0x0099;
constexpr uint16_t kNewVersion = 0x2245;
constexpr uint16_t kNewFirmware = 0x0104;

std::string Version(uint32_t eTrack) {
    char text[16];
    std::snprintf(text, sizeof text, "0.0.%08X", eTrack);
    return text;
}

std::string Stem(const char* location) {
    std::string stem = location;
    for (char& c : stem)
        if (c == ':') c = '-';
    return stem;
}

uint16_t WordAt(const std::string& bytes, uint64_t offset) {
    return static_cast<uint16_t>(uint8_t(bytes[offset]) | uint8_t(bytes[offset + 1]) << 8);
}

class TenxRoad : public e2e::HostRoad {
  protected:
    TenxRoad() : HostRoad("tenx-") {}
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        package_ = machine_.RunFile("pkg") + "/";
        fs::create_directories(package_);
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        for (const Adapter* a : kAdapters) {
            ASSERT_TRUE(fs::exists(Flash(*a))) << Flash(*a);
            factory_.push_back(testsupport::ReadFile(Flash(*a)));
            factoryShadow_.push_back(ShadowRam(*a));
        }
    }
    const std::vector<uint16_t>& FactoryShadow(const Adapter& a) const {
        return factoryShadow_[&a == &kYimda ? 0 : 1];
    }

    std::string Flash(const Adapter& a) const {
        return machine_.RootFile("nvm/" + Stem(a.location) + "-flash.bin");
    }
    std::string FlashBytes(const Adapter& a) const { return testsupport::ReadFile(Flash(a)); }

    // The adapter's Shadow RAM as its flash holds it: the bank whose signature is valid.
    std::vector<uint16_t> ShadowRam(const Adapter& a) const {
        const tenx::Profile* p = tenx::FindProfile(a.model);
        const std::string flash = FlashBytes(a);
        std::vector<uint16_t> words;
        for (uint32_t bank : {0u, p->bankBytes}) {
            if ((WordAt(flash, bank) & 0xC0) != 0x40) continue;
            for (uint32_t i = 0; i < p->bankBytes / 2; ++i)
                words.push_back(WordAt(flash, bank + 2ull * i));
            break;
        }
        EXPECT_FALSE(words.empty()) << a.model << ": no valid bank";
        return words;
    }
    // The Shadow RAM words that point to the firmware module and to the free area.
    static uint16_t FirmwarePointerWord(const Adapter& a) {
        return &a == &kYimda ? nvm::kFirmwarePtrYimda : nvm::kFirmwarePtrYorva;
    }
    static uint16_t FreeAreaPointerWord(const Adapter& a) {
        return &a == &kYimda ? nvm::kFreeAreaPtrYimda : nvm::kFreeAreaPtrYorva;
    }
    static uint32_t ETrackOf(const std::vector<uint16_t>& w) {
        return w.size() <= nvm::kEtrackHigh
                   ? 0
                   : uint32_t{w[nvm::kEtrackLow]} << 16 | w[nvm::kEtrackHigh];
    }
    // The firmware version the firmware module names: Yimda's header word 15, the Yorva
    // firmware's word at 0x290.
    uint16_t FirmwareVersion(const Adapter& a) const {
        const std::vector<uint16_t> w = ShadowRam(a);
        uint32_t module = 0;
        if (w.empty() || !tenx::DecodeFlashPointer(w[FirmwarePointerWord(a)], &module)) return 0;
        return WordAt(FlashBytes(a), module + (&a == &kYimda ? 2 * 15 : 0x290));
    }
    std::string SerialNumber(const Adapter& a) const {
        const std::vector<uint16_t> w = ShadowRam(a);
        std::string vpd;
        for (uint32_t i = w[nvm::kVpdPtr]; i < w.size() && i < w[nvm::kVpdPtr] + 0x80u; ++i) {
            vpd.push_back(static_cast<char>(w[i] & 0xFF));
            vpd.push_back(static_cast<char>(w[i] >> 8));
        }
        const size_t at = vpd.find("SN");
        return at == std::string::npos ? "" : vpd.substr(at + 3, uint8_t(vpd[at + 2]));
    }

    // The adapter's faults for the runs that follow (none: an empty list).
    void Faults(const Adapter& a, const std::vector<std::string>& faults) {
        ASSERT_TRUE(e2e::SetFaults(machine_, a.location, faults));
    }

    e2e::Output UpdateAll() {
        Discover();
        return Update();
    }
    e2e::Output UpdateOne(const Adapter& a) {
        return Run({"flash", "--image", package_ + a.image, "--pci", a.location});
    }

    // What an update must leave: the package's versions and firmware, the adapter's own data.
    void ExpectUpdated(const Adapter& a) {
        SCOPED_TRACE(a.model);
        const std::vector<uint16_t> w = ShadowRam(a);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(ETrackOf(w), a.newETrack);
        EXPECT_EQ(w[nvm::kVersion], kNewVersion);
        EXPECT_EQ(FirmwareVersion(a), kNewFirmware);
        // The new firmware went into a free area, which became the firmware module. On Yimda,
        // whose firmware alone passes through it, the old module is the free area now; on Yorva
        // every module takes its turn through the free area.
        const std::vector<uint16_t>& before = FactoryShadow(a);
        EXPECT_NE(w[FirmwarePointerWord(a)], before[FirmwarePointerWord(a)]);
        EXPECT_NE(w[FirmwarePointerWord(a)], w[FreeAreaPointerWord(a)]);
        if (&a == &kYimda) {
            EXPECT_EQ(w[FirmwarePointerWord(a)], before[FreeAreaPointerWord(a)]);
            EXPECT_EQ(w[FreeAreaPointerWord(a)], before[FirmwarePointerWord(a)]);
        }
        ExpectOwnData(a);
    }
    // What a failed update must leave: the old Shadow RAM and firmware, the adapter's own data.
    void ExpectNotUpdated(const Adapter& a) {
        SCOPED_TRACE(a.model);
        const std::vector<uint16_t> w = ShadowRam(a);
        ASSERT_FALSE(w.empty());
        EXPECT_EQ(ETrackOf(w), a.oldETrack);
        EXPECT_EQ(w[FirmwarePointerWord(a)], FactoryShadow(a)[FirmwarePointerWord(a)]);
        EXPECT_EQ(FirmwareVersion(a), nvm::kFirmwareVersion);
        ExpectOwnData(a);
    }
    void ExpectOwnData(const Adapter& a) {
        SCOPED_TRACE(a.model);
        const std::vector<uint16_t> w = ShadowRam(a);
        ASSERT_FALSE(w.empty());
        std::string mac;
        for (int i = 1; i <= 3; ++i) {
            char byte[8];
            const uint16_t word = w[w[nvm::kLanCore0] + i];
            std::snprintf(byte, sizeof byte, "%02X%02X", word & 0xFF, word >> 8);
            mac += byte;
        }
        EXPECT_EQ(mac, a.mac);
        EXPECT_EQ(SerialNumber(a), nvm::kDefaultSerial);
        EXPECT_EQ(w[nvm::kSetupWord], nvm::kDefaultSetupWord);
        EXPECT_NE(w[nvm::kSetupWord], kPackageSetupWord);
    }

    std::vector<std::string> factory_;
    std::vector<std::vector<uint16_t>> factoryShadow_;
};

TEST_F(TenxRoad, DiscoveryShowsEachAdapterWithItsInstalledAndOfferedVersions) {
    const std::string xml = Discover();
    for (const Adapter* a : kAdapters) {
        SCOPED_TRACE(a->model);
        const size_t at = xml.find(std::string("<devid value=\"") + a->device + "\"/>");
        ASSERT_NE(at, std::string::npos) << xml;
        const std::string device = xml.substr(at, xml.find("</device>", at) - at);
        EXPECT_TRUE(e2e::Contains(device, std::string("<macaddress value=\"") + a->mac + "\"/>"))
            << device;
        EXPECT_TRUE(e2e::Contains(device, "<nictype value=\"KORVASH_10GB_NIC\"/>")) << device;
        EXPECT_TRUE(e2e::Contains(device, "<product_id value=\"Korvash Ethernet Controller"))
            << device;
        EXPECT_TRUE(e2e::Contains(device, std::string("<firmware_file value=\"") + a->image))
            << device;
        EXPECT_TRUE(e2e::Contains(device, "<version value=\"" + Version(a->newETrack) +
                                              "\"/>\n\t\t\t\t<active_version value=\"" +
                                              Version(a->oldETrack) +
                                              "\"/>\n\t\t\t\t<action value=\"upgrade\"/>"))
            << device;
    }
    e2e::Output info = Run({"info", "--package", package_, "--count"});
    EXPECT_TRUE(e2e::Contains(info.text, "Adapters: 2\n")) << info.text;
    // Discovery writes nothing.
    for (size_t i = 0; i < std::size(kAdapters); ++i)
        EXPECT_EQ(FlashBytes(*kAdapters[i]), factory_[i]);
}

TEST_F(TenxRoad, AnUpdateWritesTheImagesAndASecondDiscoveryShowsTheNewVersions) {
    e2e::Output run = UpdateAll();
    // Both were written; their reset type asks for a power cycle.
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(Logged("[00:016:00:00]: Korvash Ethernet Controller Yimda 10GBASE-T\n"))
        << LogText();
    EXPECT_TRUE(Logged("[00:017:00:00]: Korvash Ethernet Controller Yorva 10GBASE-T\n"));
    for (const Adapter* a : kAdapters) ExpectUpdated(*a);

    const std::string xml = Discover();
    for (const Adapter* a : kAdapters) {
        EXPECT_TRUE(e2e::Contains(xml, "<active_version value=\"" + Version(a->newETrack) +
                                           "\"/>\n\t\t\t\t<action value=\"rewrite\"/>"))
            << a->model << "\n"
            << xml;
        EXPECT_TRUE(e2e::Contains(xml, std::string("<macaddress value=\"") + a->mac + "\"/>"));
    }
    // The installed version again: equal contents are skipped.
    run = UpdateOne(kYorva);
    EXPECT_EQ(run.exitCode, 2) << run.text << LogText();
    EXPECT_EQ(machine_.Violations(), "");
}

TEST_F(TenxRoad, AnUpdateByLocationWritesThatAdapterOnly) {
    e2e::Output run = UpdateOne(kYorva);
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    ExpectUpdated(kYorva);
    EXPECT_EQ(FlashBytes(kYimda), factory_[0]);
}

// A flash that stays busy and a power cut fail the write (7); a firmware that refuses its
// commands, keeps the NVM or never finishes a command fails the inventory (101), or the image
// build (200), before anything is written. Each failure leaves the old Shadow RAM and firmware, so
// the faults follow one another on each adapter, the power cut last; then the update completes on
// what they left.
TEST_F(TenxRoad, FaultsAreFailedUpdatesAndTheNextUpdateCompletes) {
    const struct {
        const Adapter* adapter;
        const char* fault;
        int result;
        const char* line;
    } kCases[] = {
        {&kYimda, "flash.stuck-busy", 7, "RslUpdateDevices failed [0x6]"},
        // The semaphore is taken over after its rounds, the flash's grant still never comes:
        // the adapter's own data cannot be read into the image.
        {&kYimda, "flash.no-grant", 200, "NVM image cannot be built from"},
        // EERD finishes at once without reaching the Shadow RAM: what the inventory reads is
        // not the adapter's.
        {&kYimda, "flash.refuse-command", 101, "RslInventoryDevices failed [0x3]"},
        {&kYimda, "flash.power-cut=40", 7, "RslUpdateDevices failed [0x6]"},
        {&kYorva, "flash.stuck-busy", 7, "RslUpdateDevices failed [0x6]"},
        {&kYorva, "flash.refuse-command", 101, "Can't read flash size"},
        {&kYorva, "flash.interface-busy", 101, "Can't read flash size"},
        {&kYorva, "flash.power-cut=40", 7, "RslUpdateDevices failed [0x6]"},
    };
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& c = kCases[i];
        const Adapter& a = *c.adapter;
        {
            SCOPED_TRACE(std::string(a.model) + " " + c.fault);
            const std::string before = FlashBytes(a);
            if (c.fault == std::string("flash.no-grant"))
                machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
            Faults(a, {c.fault});
            e2e::Output run = UpdateOne(a);
            EXPECT_EQ(run.exitCode, c.result) << run.text << LogText();
            EXPECT_TRUE(Logged(std::string("RSL_ERROR:   ") + c.line)) << LogText();
            EXPECT_FALSE(Logged("Flash update successful")) << LogText();
            if (c.result != 7) {
                EXPECT_EQ(FlashBytes(a), before);
            }
            ExpectNotUpdated(a);
        }
        if (i + 1 < std::size(kCases) && kCases[i + 1].adapter == &a) continue;
        SCOPED_TRACE(std::string(a.model) + " after the faults");
        Faults(a, {});
        e2e::Output run = UpdateOne(a);
        EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
        EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
        ExpectUpdated(a);
    }
}

// A Yorva whose firmware never releases the NVM's semaphore: after the acquire's rounds the
// semaphore is taken over, and as the Yorva's flash is reached through its firmware's commands,
// the update completes.
TEST_F(TenxRoad, AYorvaWhoseFirmwareNeverReleasesTheNvmIsTakenOverAndUpdated) {
    Faults(kYorva, {"flash.no-grant"});
    machine_.ExpectViolation("SW_FW_SYNC: a resource taken while the firmware held it");
    e2e::Output run = UpdateOne(kYorva);
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    EXPECT_TRUE(Logged("\tFlash update successful\n")) << LogText();
    ExpectUpdated(kYorva);
}

// The Yorva firmware checks each module's signature before it takes the module: an image whose
// firmware module was changed after signing is refused, the adapter keeps its firmware, its
// Shadow RAM and its MAC addresses, and the signed image then goes in.
TEST_F(TenxRoad, AYorvaModuleThatFailsItsSignatureIsRefusedAndTheSignedImageGoesIn) {
    const std::string path = package_ + kYorva.image;
    const std::string signedImage = testsupport::ReadFile(path);
    uint32_t module = 0;
    ASSERT_TRUE(tenx::DecodeFlashPointer(WordAt(signedImage, 2 * nvm::kFirmwarePtrYorva), &module));
    std::string changed = signedImage;
    changed[module + 0x800] = static_cast<char>(changed[module + 0x800] ^ 0x5A);
    ASSERT_TRUE(testsupport::WriteFile(path, changed));
    e2e::Output run = UpdateOne(kYorva);
    EXPECT_EQ(run.exitCode, 7) << run.text << LogText();
    EXPECT_FALSE(Logged("Flash update successful")) << LogText();
    ExpectNotUpdated(kYorva);
    ASSERT_TRUE(testsupport::WriteFile(path, signedImage));
    run = UpdateOne(kYorva);
    EXPECT_EQ(run.exitCode, 1) << run.text << LogText();
    ExpectUpdated(kYorva);
}

}  // namespace
