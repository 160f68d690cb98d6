// Device initialisation, configuration matching, validation and merge, driven through the
// passes of the exports on simulated machines of test adapters: several functions of one device,
// devices on one bus, a virtual function, an adapter that cannot be opened. Each validation
// failure is reported with its result and message, and no NVM is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_log.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/rsl/rsl_passes.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

using namespace rsltest;

// Gives two uppercase digits, the form the discovery document uses for bus and device numbers, so
// the result can be searched for in it.
std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Moves on by one character after a hit, so overlapping hits would count too. The parts searched
// for here cannot overlap themselves, so the number is that of separate occurrences.
int Count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- Initialisation and grouping -------------------------------------------------------------

TEST_F(Passes, DiscoveryListsOneElementPerAdapterAndSetsTheOthersAside) {
    // Six functions give three adapters. 0000:03:00.1 shares the NVM of 0000:03:00.0, the virtual
    // function and the adapter that cannot be opened are set aside, and 0000:03:01.0 and
    // 0001:03:00.0 stand on their own. The order matters for the status, because an adapter that
    // opens has to follow the one that fails.
    Start({Adapter("0000:03:00.0"), Adapter("0000:03:00.1"), Adapter("0000:03:01.0"),
           Bare("0000:04:00.0", kVirtualFunction), Bare("0000:05:00.0", kUnopenable),
           Adapter("0001:03:00.0")});
    Config(Section(""));
    std::string xml;
    // An adapter that opens after the one that cannot be opened sets the status back.
    EXPECT_EQ(Discover(&xml), 0) << LogText();
    std::string log = LogText();
    EXPECT_TRUE(Contains(log, "RSL_WARNING: Virtual function is not supported: [00:004:00:00]"))
        << log;
    EXPECT_TRUE(Contains(log, "RSL_WARNING: Cannot initialize port: [00:005:00:00]")) << log;
    EXPECT_TRUE(Contains(log, "Verification of base driver version skipped [MAC type: 0x30002]"))
        << log;
    // Functions of one device share its NVM; two devices of one bus and the same bus number on
    // another segment are adapters of their own.
    EXPECT_TRUE(Contains(log, "Skip record for PCI device function 1 (done for function = 0)"))
        << log;
    EXPECT_EQ(Count(xml, "<device>"), 3u) << xml;
    // Each place is matched as segment, bus and device lines in a row, so the bus of one adapter
    // cannot be paired with the device number of another.
    for (const char* place :
         {"<segment value=\"0000\"/>\n\t\t\t<busnumber value=\"03\"/>\n\t\t\t<devicenumber "
          "value=\"00\"/>",
          "<segment value=\"0000\"/>\n\t\t\t<busnumber value=\"03\"/>\n\t\t\t<devicenumber "
          "value=\"01\"/>",
          "<segment value=\"0001\"/>\n\t\t\t<busnumber value=\"03\"/>\n\t\t\t<devicenumber "
          "value=\"00\"/>"})
        EXPECT_TRUE(Contains(xml, place)) << place << "\n" << xml;
    EXPECT_FALSE(Contains(xml, "<devid value=\"10CA\"/>")) << xml;
    EXPECT_FALSE(Contains(xml, "<devid value=\"7E58\"/>")) << xml;
}

TEST_F(Passes, TheLastAdapterThatCannotBeOpenedGivesThePassItsStatus) {
    Start({Adapter("0000:03:00.0"), Bare("0000:04:00.0", kVirtualFunction)});
    Config(Section(""));
    std::string xml;
    EXPECT_EQ(Discover(&xml), 0) << LogText();  // a virtual function leaves the status alone
    EXPECT_EQ(Count(xml, "<device>"), 1u) << xml;
    // Ends the first machine before the second is started. GoogleTest calls TearDown once more
    // after the test, which ends the second.
    TearDown();
    Start({Adapter("0000:03:00.0"), Bare("0000:05:00.0", kUnopenable)});
    // No adapter opens after the failing one here, so its status 4 is what the pass returns, while
    // the adapter that did open is still listed.
    EXPECT_EQ(Discover(&xml), 4) << LogText();
    EXPECT_EQ(Count(xml, "<device>"), 1u) << xml;
}

// The memory files of a machine's adapters are mapped by the process as their models first touch
// them: after a discovery of a thousand adapters, of which the library opens the 128 its table
// holds, the process maps the EEPROM files of those it opened and no other (/proc/self/maps).
TEST_F(Passes, ADiscoveryMapsTheMemoriesOfTheAdaptersItOpensAndNoOther) {
    constexpr int kAdapters = 1000;
    std::vector<rsltest::Function> functions;
    for (int i = 0; i < kAdapters; ++i) {
        char location[32];
        // A PCI bus has 32 device numbers, so the index is spread over buses from 1 up: adapter
        // 999 is bus 1 + 31 = 0x20, device 7. With function 0 throughout, each location is an
        // adapter of its own and none is skipped as a further function of another.
        std::snprintf(location, sizeof location, "0000:%02x:%02x.0", 1 + i / 32, i % 32);
        functions.push_back(Adapter(location));
    }
    Start(functions);
    Config(Section(""));
    // Collects the paths of the mapped files under the machine's nvm directory. The path is made
    // canonical because the kernel lists resolved names, and a set is used since one file can take
    // several lines of the maps file.
    auto mapped = [&] {
        std::set<std::string> files;
        std::istringstream maps(testsupport::ReadFile("/proc/self/maps"));
        const std::string nvm = fs::canonical(machine_->root()).string() + "/nvm/";
        for (std::string line; std::getline(maps, line);)
            if (size_t at = line.find(nvm); at != std::string::npos) files.insert(line.substr(at));
        return files;
    };
    // Taken before the pass, so that the files counted afterwards are known to have been mapped by
    // it.
    EXPECT_EQ(mapped().size(), 0u) << "a memory was mapped before the pass";
    std::string xml;
    EXPECT_EQ(Discover(&xml), 4) << LogText();  // the adapters beyond the table were not opened
    const std::set<std::string> files = mapped();
    EXPECT_EQ(files.size(), 128u);
    // Checks both directions at once: an adapter in the document has its EEPROM file mapped, and
    // one that is not in the document has not. count gives 0 or 1 for a set, which is compared
    // with listed.
    for (int i = 0; i < kAdapters; ++i) {
        const bool listed =
            Contains(xml, "<busnumber value=\"" + Hex2(1 + i / 32) +
                              "\"/>\n\t\t\t<devicenumber value=\"" + Hex2(i % 32) + "\"/>");
        EXPECT_EQ(files.count(fs::canonical(machine_->MemoryFile(i, "eeprom")).string()), listed)
            << "adapter " << i << (listed ? " was opened" : " was not opened");
    }
}

TEST_F(Passes, AdapterInformationCountsOneRecordPerAdapter) {
    Start({Adapter("0000:03:00.0"), Adapter("0000:03:00.1"), Adapter("0000:03:01.0")});
    Config(Section(""));
    Log();
    int32_t count = 0;
    // The count is delivered although the first argument is null. Three functions give 2, because
    // 0000:03:00.1 is a second function of the first device.
    EXPECT_EQ(RslGetAdapterInfo(nullptr, &count, W(Package()).c_str()), 0) << LogText();
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Contains(LogText(), "Port: [00:03:00:01] won't be used for discovery"))
        << LogText();
}

// Of the two adapters, the one without flash is taken out of the device list and put in the
// removed list, not in the failed one, and the call still returns 0.
TEST_F(Passes, ASwitchHostWithoutFlashIsDroppedAndOneWithFlashStays) {
    rsltest::Function withFlash = Adapter("0000:03:00.0");
    withFlash.flash = true;
    Start({withFlash, Adapter("0000:04:00.0")}, 0x60001);
    RslList devices = {}, failed = {}, removed = {};
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslListGetSize(&devices), 2u);
    EXPECT_EQ(RslInitializeDevices(&devices, &failed, &removed), 0u);
    ASSERT_EQ(RslListGetSize(&devices), 1u);
    // The size alone does not tell which one stayed; the location word shows that it is the
    // adapter on bus 3, the one with flash.
    EXPECT_EQ(_RslGetDeviceLocationWord(
                  static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)))),
              PaxMakeLocationWord(0, 3, 0, 0));
    EXPECT_EQ(RslListGetSize(&removed), 1u);
    EXPECT_EQ(RslListGetSize(&failed), 0u);
    RslFreeDevicesList(&removed, 1);
    RslFreeDevicesList(&devices, 1);
    RslReleaseSystemDevices();
}

// ---- Matching ---------------------------------------------------------------------------------

TEST_F(Passes, AReplacesSectionWinsAndOneWithoutTheAdaptersEtrackMatchesNothing) {
    Start({Adapter("0000:03:00.0")});
    RslList devices = {}, failed = {};
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
    const auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
    // Gives vendor, device and subsystem ids and leaves revision, bus and device number open, so
    // it rates as a partial match for the adapter.
    RSL_CONFIG_DEVICE generic = {};
    generic.VendorId = 0x7A5C;
    generic.DeviceId = 0x7E57;
    generic.SubVendorId = 0x7A5C;
    generic.SubDeviceId = 0x0001;
    generic.Revision = RSL_CONFIG_ANY_REVISION;
    generic.BusNumber = RSL_CONFIG_ANY_BUS;
    generic.DeviceNumber = RSL_CONFIG_ANY_DEVICE;
    // The adapter's id is the second of the two, so the search has to go on through the list up to
    // ReplacedCount. A hit lifts the rating from partial to full.
    RSL_CONFIG_DEVICE replaces = generic;
    replaces.ReplacedCount = 2;
    replaces.ReplacedETrackIds[0] = 0x80000001;
    replaces.ReplacedETrackIds[1] = kETrack;
    // With a list that lacks the adapter's id, the section does not fall back to the partial match
    // its other ids would give; it does not match at all.
    RSL_CONFIG_DEVICE otherReplaces = replaces;
    otherReplaces.ReplacedETrackIds[1] = 0x80000002;
    // Zero in both subsystem fields stands for any subsystem, while the nonzero 2 in the section
    // after this one is compared with the adapter's value and fails.
    RSL_CONFIG_DEVICE anySubsystem = replaces;
    anySubsystem.SubVendorId = anySubsystem.SubDeviceId = 0;
    RSL_CONFIG_DEVICE otherSubsystem = generic;
    otherSubsystem.SubDeviceId = 2;
    RSL_CONFIG_DEVICE here = generic;  // a discovery file's section names the place
    here.BusNumber = 3;
    here.DeviceNumber = 0;
    // Differs from the section before it in the segment alone, so the segment has to be part of
    // the comparison: bus 3 can exist on both.
    RSL_CONFIG_DEVICE otherSegment = here;
    otherSegment.PciSegment = 1;
    const struct {
        const char* what;
        const RSL_CONFIG_DEVICE* section;
        RSL_STATUS rating;
    } kCases[] = {
        {"ids", &generic, RSL_STATUS_PARTIAL_MATCH},
        {"replaces the adapter's eTrack id", &replaces, RSL_STATUS_FULL_MATCH},
        {"replaces other eTrack ids", &otherReplaces, RSL_STATUS_NO_MATCH},
        {"replaces with any subsystem", &anySubsystem, RSL_STATUS_FULL_MATCH},
        {"another subsystem", &otherSubsystem, RSL_STATUS_NO_MATCH},
        {"the adapter's place", &here, RSL_STATUS_PARTIAL_MATCH},
        {"the same bus on another segment", &otherSegment, RSL_STATUS_NO_MATCH},
    };
    for (const auto& c : kCases) EXPECT_EQ(_RslMatchDevice(d, c.section), c.rating) << c.what;
    // The section that replaces the adapter's eTrack id is taken whatever the order.
    for (bool replacesFirst : {true, false}) {
        // Runs in both orders, so that a search that simply takes the first or the last match
        // fails in one of them. DeviceName tells the two sections apart afterwards.
        RslList sections = {};
        RSL_CONFIG_DEVICE first = replacesFirst ? replaces : generic;
        RSL_CONFIG_DEVICE second = replacesFirst ? generic : replaces;
        std::snprintf(first.DeviceName, sizeof first.DeviceName, "%s",
                      replacesFirst ? "replaces" : "generic");
        std::snprintf(second.DeviceName, sizeof second.DeviceName, "%s",
                      replacesFirst ? "generic" : "replaces");
        RslListAddItemData(&sections, &first, sizeof first);
        RslListAddItemData(&sections, &second, sizeof second);
        // The callback gets untyped pointers, the device first and the data of a list item second,
        // and the casts depend on that order.
        RslListItem* best = RslListFindBestMatch(&sections, d, [](const void* a, const void* b) {
            return _RslMatchDevice(static_cast<const RSL_DEVICE*>(a),
                                   static_cast<const RSL_CONFIG_DEVICE*>(b));
        });
        ASSERT_NE(best, nullptr);
        EXPECT_STREQ(static_cast<RSL_CONFIG_DEVICE*>(RslListGetItemData(best))->DeviceName,
                     "replaces");
        RslListRemoveAllItems(&sections);
    }
    RslFreeDevicesList(&devices, 1);
    RslFreeDevicesList(&failed, 1);
    RslReleaseSystemDevices();
}

// ---- Validation ---------------------------------------------------------------------------------

TEST_F(Passes, EachValidationFailureIsReportedAndNothingIsWritten) {
    // With a flash beside the EEPROM: an option ROM has a place to go, so its file is checked.
    rsltest::Function first = Adapter("0000:03:00.0"), second = Adapter("0000:03:00.1");
    first.flash = second.flash = true;
    Start({first, second});
    File("good.eep", EepromText());
    File("other.eep", EepromText(0x0200));
    File("boot.flb", std::string("FLB3") + std::string(300, '\0'));
    File("nvm.bin", std::string(0x100, '\xFF'));
    File("phy.bin", std::string(0x100, '\xFF'));
    ASSERT_TRUE(testsupport::WriteFile(run_.file("outside.eep"), EepromText()));
    // Taken before the first case and compared after each one, so a write is pinned to the case
    // that caused it.
    const std::vector<std::vector<uint16_t>> before = Eeproms(2);
    const struct {
        const char* what;
        // These lines go into the configuration section, while image is the file handed to
        // FullFlash. Where the two name different files, the expected message is about the
        // configured line, so the refusal comes from the configuration.
        std::string lines;
        const char* image;
        // The wrong hash ends with 200, the other cases with 6.
        int32_t result;
        // Some messages stop at an opening bracket because the path behind it depends on the
        // temporary directory.
        const char* message;
    } kCases[] = {
        {"a missing image", "    EEP IMAGE: missing.eep\n", "missing.eep", 6,
         "RSL_ERROR:   Can't open EEPROM image file ["},
        {"a wrong hash",
         "    EEP IMAGE: good.eep\n    EEP HASH: "
         "cafa4b4a1a163dd3751386358c7074861b55849afc8707442e501cc5868f4c39\n",
         "good.eep", 200, "RSL_ERROR:   SHA hashes don't match for EEPROM image.\n"},
        {"a configured eTrack id the image does not have",
         "    EEP IMAGE: other.eep\n    EEPID: 80000100\n", "other.eep", 6,
         "RSL_ERROR:   Config file ETrackId doesn't match EEPROM image version [config: "
         "0x80000100, image: 0x80000200]\n"},
        {"a shared image that is not there", "    EEP IMAGE: ../common/missing.eep\n", "x.eep", 6,
         "RSL_ERROR:   Can't open EEPROM image file ["},
        {"an absolute file name, read inside the package", "    EEP IMAGE: /etc/hostname\n",
         "x.eep", 6, "RSL_ERROR:   Can't open EEPROM image file ["},
        {"a drive", "    EEP IMAGE: C:\\Windows\\win.ini\n", "x.eep", 6,
         "RSL_ERROR:   File name is not a file of the drive ["},
        {"an alternate data stream", "    EEP IMAGE: good.eep:hidden\n", "x.eep", 6,
         "RSL_ERROR:   File name is not a file of the drive ["},
        {"a device name", "    EEP IMAGE: ../nul.eep\n", "x.eep", 6,
         "RSL_ERROR:   File name is not a file of the drive ["},
        {"a serial port", "    EEP IMAGE: COM1\n", "x.eep", 6,
         "RSL_ERROR:   File name is not a file of the drive ["},
        {"an NVM image for an EEPROM", "    NVM IMAGE: nvm.bin\n", "nvm.bin", 6,
         "RSL_ERROR:   NVM image is not allowed for device 'Romsmith test adapter'\n"},
        {"a PHY image for an adapter without PHY NVM", "    PHY IMAGE: phy.bin\n", "phy.bin", 6,
         "RSL_ERROR:   No support for PHY NVM update for device 'Romsmith test adapter'.\n"},
        {"the double-reboot feature", "    FEATURES: DOUBLE_REBOOT\n", "x.eep", 6,
         "RSL_ERROR:   'Double reboot' feature not allowed for the adapter '"},
        {"an option-ROM combination that cannot be checked",
         "    OROM IMAGE: boot.flb\n    PXE: 1.2.3\n", "boot.flb", 6,
         "RSL_INFO:    Unsupported OROM Combo Image\n"},
        {"an option-ROM image whose version cannot be read",
         "    OROM IMAGE: boot.flb\n    CIVD: 1.2.3\n", "boot.flb", 6,
         "RSL_ERROR:   Cannot determine CIVD value.\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        Config(Section(c.lines));
        EXPECT_EQ(FullFlash(Package() + c.image), c.result) << LogText();
        EXPECT_TRUE(Contains(LogText(), c.message)) << LogText();
        EXPECT_EQ(Eeproms(2), before);
    }
    // The option-ROM refusals say why: the file's first block is no record, so it carries no
    // combined-image version.
    EXPECT_TRUE(Contains(LogText(), "RSL_ERROR:   Cannot determine CIVD value.\n"));
}

TEST_F(Passes, AValidImageFillsTheEtrackIdAndTheHashIsAccepted) {
    Start({Adapter("0000:03:00.0")});
    File("good.eep", EepromText());
    // The section gives a hash but no eTrack id, so the id the device ends up with has to come
    // from the image file itself.
    Config(Section(std::string("    EEP IMAGE: good.eep\n    EEP HASH: ") + kEepromDigest + "\n"));
    rsltest::LogCapture log;
    // The configuration reader builds the image path from this directory, so it is set before the
    // file is read.
    RslSetStaticArchivePath(Package().c_str());
    RslList sections = {}, devices = {}, failed = {};
    ASSERT_EQ(RslReadConfigFile((Package() + "zeboromsmith.cfg").c_str(), &sections, 0), 0u);
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
    ASSERT_EQ(RslUpdateDevicesList(&devices, &sections, RSL_MERGE_CONFIG_FILE), 0u) << log.Text();
    const auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
    EXPECT_EQ(d->ETrackId, kETrack);
    EXPECT_EQ(std::string(d->EepromImageFile), Package() + "good.eep");
    // Version 1.11.0 takes one byte for each part: 0x01, then 0x0B for 11, then 0x00.
    EXPECT_EQ(d->ConfigVersion, 0x010B00u);
    RslFreeConfigList(&sections);
    RslFreeDevicesList(&devices, 1);
    RslFreeDevicesList(&failed, 1);
    RslReleaseSystemDevices();
}

TEST_F(Passes, AnNvmImageWithoutShadowRamCarriesItsEtrackIdAsTheAdapterReadsIt) {
    rsltest::Function f = Adapter("0000:03:00.0");
    f.flash = true;
    Start({f}, 0x30002, 2);  // an NVM in flash, no module 0
    std::string image(0x100, '\xFF');
    // The id is stored as two little-endian words, low word first: bytes 00 01 are 0x0100 and
    // bytes 00 80 are 0x8000, together 0x80000100. Byte offset 0x54 is word 0x2A.
    image[0x54] = 0x00, image[0x55] = 0x01, image[0x56] = 0x00, image[0x57] = '\x80';
    File("nvm.bin", image);
    rsltest::LogCapture log;
    RslSetStaticArchivePath(Package().c_str());
    RslList devices = {}, failed = {};
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
    auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
    // Zero stands for a section without an eTrack id, which gets the id of the image; the second
    // value already equals it and is accepted. The section is made anew in each round, so the
    // first result cannot help the second.
    for (uint32_t eTrack : {0u, 0x80000100u}) {
        RSL_CONFIG_DEVICE section = {};
        std::snprintf(section.NvmImageFile, sizeof section.NvmImageFile, "%snvm.bin",
                      Package().c_str());
        section.ETrackId = eTrack;
        EXPECT_EQ(_RslValidateConfigDevice(d, &section, RSL_MERGE_CONFIG_FILE), 0u) << log.Text();
        EXPECT_EQ(section.ETrackId, 0x80000100u);
    }
    RslFreeDevicesList(&devices, 1);
    RslFreeDevicesList(&failed, 1);
    RslReleaseSystemDevices();
}

TEST_F(Passes, ThePhyImageIsChosenByThePhyIdOfTheNvmImage) {
    rsltest::Function f = Adapter("0000:03:00.0");
    f.flash = true;
    Start({f}, 0x30002, 2);
    std::string image(0x100, '\0');
    // Words are stored low byte first, so word 0x1A has its byte 0x34 at offset 0x34 and 0x12
    // right behind it.
    image[2 * 0x1A] = 0x34, image[2 * 0x1A + 1] = 0x12;  // PHY id 0x1234
    File("nvm.bin", image);
    File("phy-any.bin", "x");
    File("phy-other.bin", "x");
    // The first PHY image is for id 5678 and does not fit the 0x1234 of the NVM image, so the
    // search has to pass over it to the entry without an id. The PHY VERSION line is tied to its
    // image by the file name.
    Config(
        Section("    NVM IMAGE: nvm.bin\n    PHY IMAGE: phy-other.bin 5678\n"
                "    PHY IMAGE: phy-any.bin\n    PHY VERSION: 1.2.3.4.5 phy-any.bin\n"));
    RslSetStaticArchivePath(Package().c_str());
    RslList sections = {}, devices = {}, failed = {};
    ASSERT_EQ(RslReadConfigFile((Package() + "zeboromsmith.cfg").c_str(), &sections, 0), 0u);
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
    auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
    // The first section is used directly, without the matching step, so the test covers the merge
    // alone.
    const auto* section =
        static_cast<const RSL_CONFIG_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&sections)));
    // An entry without an id serves any PHY; its version names the file in the package.
    ASSERT_EQ(_RslMergeDeviceStruct(d, section, RSL_MERGE_CONFIG_FILE), 0u);
    EXPECT_EQ(std::string(d->PhyImageFile), Package() + "phy-any.bin");
    EXPECT_EQ(std::vector<uint32_t>(d->PhyVersion, d->PhyVersion + 5),
              (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // An entry for the PHY's own id wins over one for any PHY.
    RSL_PHY_IMAGE_ITEM own = {};
    // Names the file that was passed over before. Now its id fits, and it is added behind the
    // entry without an id, so its being chosen shows that the id decides and not the position.
    std::snprintf(own.FileName, sizeof own.FileName, "%sphy-other.bin", Package().c_str());
    own.PhyId = 0x1234;
    // The section is viewed as const, but the list behind it was not created const, so writing
    // through the cast is allowed.
    RslList* images = const_cast<RslList*>(&section->PhyImageList);
    ASSERT_EQ(RslListAddItemData(images, &own, sizeof own), 0u);
    ASSERT_EQ(_RslMergeDeviceStruct(d, section, RSL_MERGE_CONFIG_FILE), 0u);
    EXPECT_EQ(std::string(d->PhyImageFile), Package() + "phy-other.bin");
    RslFreeConfigList(&sections);
    RslFreeDevicesList(&devices, 1);
    RslFreeDevicesList(&failed, 1);
    RslReleaseSystemDevices();
}

// ---- A discovery file as the second configuration ------------------------------------------

// A discovery file's "downgrade" is its caller's choice: the older image is written with or
// without the configuration's permission (which decides only what discovery offers).
TEST_F(Passes, ADiscoveryFileDowngradeIsWritten) {
    Start({Adapter("0000:03:00.0")});
    File("older.eep", EepromText(0x00FF));  // 0x800000FF, below the adapter's 0x80000100
    const std::vector<std::vector<uint16_t>> before = Eeproms(1);
    for (bool permitted : {false, true}) {
        SCOPED_TRACE(permitted ? "permitted" : "not permitted");
        Config(Section(std::string("    EEP IMAGE: older.eep\n") +
                       (permitted ? "    IMAGE DOWNGRADE: TRUE\n" : "")));
        std::string xml;
        Discover(&xml);
        // The discovery offers the downgrade only with the permission; without it the caller
        // asks for it in the file.
        ASSERT_TRUE(
            Contains(xml, permitted ? "<action value=\"downgrade\"/>" : "<action value=\"skip\"/>"))
            << xml;
        // 22 is the length of the skip element being replaced, so the search text and the number
        // have to change together.
        if (!permitted)
            xml.replace(xml.find("<action value=\"skip\"/>"), 22, "<action value=\"downgrade\"/>");
        ASSERT_TRUE(testsupport::WriteFile(run_.file("edited.xml"), xml));
        int32_t result = FlashWithFile(run_.file("edited.xml"));
        // The write is taken; it ends where this library cannot yet carry the adapter's data
        // over, before anything is written, and says so.
        EXPECT_TRUE(Contains(LogText(), "RSL_INFO:    \tEEPROM update started\n")) << LogText();
        EXPECT_FALSE(Contains(LogText(), "downgrade forbidden")) << LogText();
        EXPECT_TRUE(
            Contains(LogText(), "RSL_ERROR:   \tNothing was written to the adapter's EEPROM\n"))
            << LogText();
        // A request that is taken but writes nothing ends with a nonzero result, so a caller does
        // not mistake it for a finished update.
        EXPECT_EQ(result, 200) << LogText();
        EXPECT_EQ(Eeproms(1), before);
    }
}

TEST_F(Passes, ADiscoveryFileRequestStatesFollowTheConfigurationRules) {
    Start({Adapter("0000:03:00.0")});
    File("same.eep", EepromText());
    File("newer.eep", EepromText(0x0101));
    const struct {
        // The action word does not have to agree with the versions: same.eep with downgrade is
        // still an update that is required. Skip is the word that holds an image back, here a
        // newer one, and the reason then says that it was not requested.
        const char* image;
        const char* action;
        uint32_t state, reason;
    } kCases[] = {
        {"same.eep", "rewrite", RSL_STATE_UPDATE_REQUIRED, 0},  // written whatever it holds
        {"same.eep", "downgrade", RSL_STATE_UPDATE_REQUIRED, 0},
        {"newer.eep", "upgrade", RSL_STATE_UPDATE_REQUIRED, 0},
        {"newer.eep", "skip", RSL_STATE_SKIP, RSL_REASON_NOT_REQUESTED},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.image) + " " + c.action);
        Config(Section(std::string("    EEP IMAGE: ") + c.image + "\n"));
        std::string xml;
        Discover(&xml);
        size_t at = xml.find("<action value=\"");
        ASSERT_NE(at, std::string::npos) << xml;
        // The replaced piece runs from the start of the element up to, but not including, its
        // closing bracket, whatever word the discovery had put there. It is the first action in
        // the document, and the configuration names one image for the one adapter.
        xml.replace(at, xml.find("/>", at) - at, std::string("<action value=\"") + c.action + "\"");
        ASSERT_TRUE(testsupport::WriteFile(run_.file("edited.xml"), xml));
        RslSetStaticArchivePath(Package().c_str());
        RslList sections = {}, discovery = {}, devices = {}, failed = {};
        ASSERT_EQ(RslReadConfigFile((Package() + "zeboromsmith.cfg").c_str(), &sections, 0), 0u);
        ASSERT_EQ(RslReadConfigFile(run_.file("edited.xml").c_str(), &discovery, 1), 0u);
        ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
        ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
        ASSERT_EQ(RslUpdateDevicesList(&devices, &sections, RSL_MERGE_CONFIG_FILE), 0u);
        // The order of the two merges counts: the configuration file is applied first, then the
        // discovery file decides over the state that results.
        ASSERT_EQ(RslUpdateDevicesList(&devices, &discovery, RSL_MERGE_DISCOVERY_FILE), 0u);
        const auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
        EXPECT_EQ(d->Eeprom.State, c.state);
        EXPECT_EQ(d->Eeprom.Reason, c.reason);
        RslFreeConfigList(&sections);
        RslFreeConfigList(&discovery);
        RslFreeDevicesList(&devices, 1);
        RslFreeDevicesList(&failed, 1);
        RslReleaseSystemDevices();
    }
}

// An option-ROM downgrade that the configuration does not permit refuses only the device the
// discovery file asks it for: its line is logged and nothing of it is written, the next device
// of the file is still updated.
TEST_F(Passes, AForbiddenOptionRomDowngradeRefusesThatDeviceAlone) {
    // The adapters stand on different buses, so discovery gives each its own element, and an item
    // added to the first does not touch the second.
    Start({Adapter("0000:03:00.0"), Adapter("0000:04:00.0")});
    File("good.eep", EepromText());
    File("boot.flb", std::string("FLB3") + std::string(300, '\0'));
    Config(Section("    EEP IMAGE: good.eep\n"));
    const std::vector<std::vector<uint16_t>> before = Eeproms(2);
    std::string xml;
    Discover(&xml);
    // The first device is asked to take an older option ROM than it runs.
    const std::string first = "<fw_item>";
    const size_t at = xml.find(first);
    ASSERT_NE(at, std::string::npos) << xml;
    // The configuration names no option ROM, so this item comes from the discovery file alone.
    // Version 1.0.0 packs to 0x01000000 and 2.0.0 to 0x02000000, the two numbers of the expected
    // log line, which prints them without the leading zero.
    xml.insert(at,
               "<fw_item>\n<type value=\"ROM\"/>\n<firmware_id value=\"boot.flb\"/>\n"
               "<firmware_file value=\"boot.flb\"/>\n<version value=\"1.0.0\"/>\n"
               "<active_version value=\"2.0.0\"/>\n<action value=\"downgrade\"/>\n"
               "<duration value=\"60\"/>\n<message value=\"\"/>\n<shared value=\"no\"/>\n"
               "</fw_item>\n");
    ASSERT_TRUE(testsupport::WriteFile(run_.file("edited.xml"), xml));
    FlashWithFile(run_.file("edited.xml"));
    const std::string log = LogText();
    const size_t refused = log.find(
        "RSL_ERROR:   OROM downgrade forbidden [config CIVD: 0x1000000, image CIVD: "
        "0x2000000]\n");
    ASSERT_NE(refused, std::string::npos) << log;
    // The second device's EEPROM write is taken (and ends where this library cannot yet carry
    // the adapter's data over, before anything is written); the first device's is not.
    EXPECT_EQ(Count(log, "\tEEPROM update started\n"), 1) << log;
    // A count of one does not say whose write it was; the location of the second adapter in the
    // log shows that the pass went on to it.
    EXPECT_NE(log.find("[00:004:00:00]"), std::string::npos) << log;
    EXPECT_EQ(Eeproms(2), before);
}

// A discovery file may name an image beside the package (packages share images between their
// directories); a name that is no file of the drive is refused and nothing is written.
TEST_F(Passes, ADiscoveryFileNamesFilesOfTheDriveOnly) {
    Start({Adapter("0000:03:00.0")});
    File("good.eep", EepromText());
    Config(Section("    EEP IMAGE: good.eep\n"));
    // An image of another directory, reached by a name that leaves the package directory.
    const std::string package = Package().substr(0, Package().size() - 1);
    // Goes up from the package directory and into its sibling: for a package /tmp/pkg the name is
    // ../pkg-common/x.eep. package must not end in a slash, or rfind would find that one and leave
    // the directory name empty.
    const std::string elsewhere = "../" + package.substr(package.rfind('/') + 1) + "-common/x.eep";
    fs::create_directories(package + "-common");
    ASSERT_TRUE(testsupport::WriteFile(package + "-common/x.eep", EepromText(0x0101)));
    const std::vector<std::vector<uint16_t>> before = Eeproms(1);
    std::string xml;
    Discover(&xml);
    const std::string named = "<firmware_file value=\"good.eep\"/>";
    ASSERT_NE(xml.find(named), std::string::npos) << xml;
    const struct {
        const char* file;
        // The version goes with the file: x.eep carries 0x80000101, while the refused names keep
        // the number offered for good.eep, so that in those cases the name is the one thing
        // changed.
        const char* version;
        const char* line;
    } kCases[] = {
        {elsewhere.c_str(), "0.0.80000101", "RSL_INFO:    \tEEPROM update started\n"},
        {"good.eep:stream", "0.0.80000100", "RSL_ERROR:   File name is not a file of the drive ["},
        {"AUX", "0.0.80000100", "RSL_ERROR:   File name is not a file of the drive ["},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        // Starts from the untouched discovery document in each round, so the pieces searched for
        // below are present again.
        std::string edited = xml;
        edited.replace(edited.find(named), named.size(),
                       std::string("<firmware_file value=\"") + c.file + "\"/>");
        // The opening bracket keeps the search off active_version, which holds the same number
        // because the adapter runs 0x80000100.
        const std::string offered = "<version value=\"0.0.80000100\"/>";
        edited.replace(edited.find(offered), offered.size(),
                       std::string("<version value=\"") + c.version + "\"/>");
        ASSERT_TRUE(testsupport::WriteFile(run_.file("edited.xml"), edited));
        FlashWithFile(run_.file("edited.xml"));
        EXPECT_TRUE(Contains(LogText(), c.line)) << LogText();
        EXPECT_EQ(Eeproms(1), before);
    }
    // The directory lies beside the package and not inside it, so it is removed here on its own.
    fs::remove_all(package + "-common");
}

// ---- NVM arrays of a 40 GbE device ----------------------------------------------------------

TEST_F(Passes, AFortyGbeDeviceGetsTheArraysOfItsImagesStructureVersion) {
    rsltest::Function f = Adapter("0000:03:00.0");
    // The adapter's own word 0x2B is 0x2003, while the image below carries 0x2010. A lookup that
    // used one version for both would be caught, since the image's array and the device's are
    // expected from different rows of the table.
    f.eeprom = rsltest::Eeprom({{0x2B, 0x2003}});
    f.flash = true;
    Start({f}, 0x50001, 2);
    std::string image(0x20000, '\0');
    image[0] = 0x40;  // bank 0 valid
    image[2 * 0x2B] = 0x10;
    image[2 * 0x2B + 1] = 0x20;  // 0x2010
    File("nvm.bin", image);
    RslList devices = {}, failed = {};
    ASSERT_EQ(RslGetDevicesList(&devices, nullptr), 0u);
    ASSERT_EQ(RslInitializeDevices(&devices, &failed, nullptr), 0u);
    auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(&devices)));
    std::snprintf(d->NvmImageFile, sizeof d->NvmImageFile, "%snvm.bin", Package().c_str());
    ASSERT_EQ(_RslInitializeDeviceStruct(d), 0u);
    EXPECT_EQ(d->ImagePreserveArray, RslDeviceConfigTable[5].PreserveArray);   // 0x2010
    EXPECT_EQ(d->DevicePreserveArray, RslDeviceConfigTable[6].PreserveArray);  // 0x2003
    EXPECT_EQ(d->ImagePreserveArraySize, 78u);
    EXPECT_EQ(d->CrcCalculationArraySize, 3u);
    // Changing the low byte alone turns 0x2010 into 0x2004. A version without a row is refused
    // with a status and not mapped to a neighbour such as 0x2003.
    image[2 * 0x2B] = 0x04;  // 0x2004: no row
    File("nvm.bin", image);
    EXPECT_EQ(_RslInitializeDeviceStruct(d), RSL_STATUS_UNSUPPORTED_NVM);
    RslFreeDevicesList(&devices, 1);
    RslFreeDevicesList(&failed, 1);
    RslReleaseSystemDevices();
}

}  // namespace
