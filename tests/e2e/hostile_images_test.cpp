// Package NVM images a hostile author makes for the 10 GbE, 40 GbE and switch-host adapters (and
// the flash-backed gigabit port, which already held), with every checksum made right: random
// values in the pointer words, pairs of them, a pointer set to another pointer's value, moved into
// the other bank or by one word. Each image ends one of two ways: refused before anything of it is
// written (the adapter's NVM byte for byte as before), or written and brought back by the
// package's good image (a plain update, else a forced one), after which the good image again
// answers 2, "equal". The issue's seven images that stopped every later update are named rows
// that must now be refused, also by discovery; adapters whose NVM was damaged by hand the same way
// are brought back by a forced update, with a warning naming what it could not keep.
#include "tests/e2e/hostile_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace {

using namespace hostile;

// ---- The issue's images ----------------------------------------------------------------------

struct Named {
    const char* name;
    const char* family;
    std::vector<Edit> edits;
    const char* says;  // the refusal's reason
};

void PrintTo(const Named& n, std::ostream* out) {
    *out << n.name;
}

class IssueImages : public ::testing::TestWithParam<Named> {};

TEST_P(IssueImages, AreRefusedBeforeAnythingIsWrittenAndNotOffered) {
    HostileImages h(FamilyNamed(GetParam().family));
    const std::string setup = h.SetUp();
    ASSERT_EQ(setup, "");
    std::string said;
    const HostileImages::Ending ending = h.Road(GetParam().edits, &said);
    EXPECT_EQ(NameOf(ending), std::string("refused")) << said;
    EXPECT_TRUE(e2e::Contains(said, "Incorrect image")) << said;
    EXPECT_TRUE(e2e::Contains(said, GetParam().says)) << said;
    // The image check runs at discovery too: the image is not offered.
    const e2e::Output offer = e2e::RunHost(
        h.machine_, {"discover", "--package", h.package_, "--out", h.machine_.RunFile("d.xml")});
    EXPECT_NE(offer.exitCode, 0) << offer.text;
    EXPECT_TRUE(e2e::Contains(offer.text, "Incorrect image")) << offer.text;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IssueImages,
    ::testing::Values(
        Named{"forty_gig_vpd_pointer_one_word_on",
              "forty_gig",
              {{0x2F, 0x0201}},
              "its pointer word 0x2F (0x0201) leads"},
        // Its FPA area 26 made longer than the flash by its size word: written, it left the
        // adapter refusing every later image.
        Named{"forty_gig_fpa_26_size_past_the_flash",
              "forty_gig",
              {{0x45, 0x8000}},
              "flash module 26 of the adapter is not whole in it (its size word gives 0x8000000 "
              "bytes from offset 0x30000)"},
        // Its structure version word set to 0x2000 on its 0x2001 layout: written, the
        // adapter's LAN addresses were not carried over, its PF section's table pointers were
        // overwritten, and it read a MAC address of zeros after an update that reported success.
        Named{"forty_gig_structure_version_0x2000_on_a_0x2001_layout",
              "forty_gig",
              {{0x2B, 0x2000}},
              "its PF MAC address table, where its structure version 0x2000 places it (word "
              "0x710), is 0 words long"},
        Named{"switch_host_vpd_area_0_onto_area_4",
              "switch_host",
              {{0x1D, 0x001000, 3}},
              "its VPD area 0 "},
        Named{"switch_host_bank_a_a_sector_down",
              "switch_host",
              {{21, 0x00F000, 3}},
              "its active bank offset (0x10000) is not where its bank A lies (0xF000)"},
        Named{"ten_gig_yorva_section_07_onto_another",
              "ten_gig_yorva",
              {{0x07, 0x01E0}},
              "0x16 (0x01E0)"},
        Named{"ten_gig_yorva_word_27_onto_word_20",
              "ten_gig_yorva",
              {{0x27, 0x02A0}},
              "its pointer word 0x27 (0x02A0) leads"},
        Named{"ten_gig_yimda_section_07_onto_another",
              "ten_gig_yimda",
              {{0x07, 0x02C0}},
              "pointer word 0x07 (0x02C0)"},
        Named{"ten_gig_yimda_alternate_addresses_onto_the_vpd",
              "ten_gig_yimda",
              {{0x37, 0x0600}},
              "its pointer word 0x37 (0x0600) leads onto the data of pointer word 0x2F (0x0600)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The check finds the table by the image's own structure version: an image laid out by
// 0x2000's rule (its PF section's words packed, the table pointers 8 words earlier) is written
// and the adapter keeps its LAN address.
TEST(StructureVersionImages, AnImageLaidOutByItsOwnStructureVersionKeepsTheMacAddress) {
    HostileImages h(FamilyNamed("forty_gig"));
    const std::string setup = h.SetUp();
    ASSERT_EQ(setup, "");
    std::vector<Edit> edits = {
        {0x2B, 0x2000}, {0x0F, 0x5A + 8, 0, 0x48}, {0x10, 0x18 + 8, 0, 0x48}};
    for (uint32_t at = 0x11; at <= 0x28; ++at)
        edits.push_back({at, (at <= 0x14 || (at >= 0x1D && at <= 0x20)) ? 0x7FFFu : 0u, 0, 0x48});
    const std::string bad = h.package_ + "/" + h.f_.image;
    ASSERT_TRUE(testsupport::WriteFile(bad, Edited(h.f_, h.packageImage_, edits)));
    const e2e::Output run =
        e2e::RunHost(h.machine_, {"flash", "--image", bad, "--pci", h.f_.location});
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.text;
    const std::string xml = h.machine_.RunFile("d.xml");
    const e2e::Output found =
        e2e::RunHost(h.machine_, {"discover", "--package", h.package_, "--out", xml});
    EXPECT_EQ(found.exitCode, 0) << found.text;
    EXPECT_TRUE(e2e::Contains(testsupport::ReadFile(xml), "<macaddress value=\"027A5C400000\"/>"))
        << testsupport::ReadFile(xml);
}

// ---- Images the update builds against the adapter and refuses --------------------------------

// An image whose checks hold but that cannot take the adapter's data (its VPD or a section
// pointer set to none) is refused while the update builds it, before anything is written. That is
// no module that failed half-way, which another run would finish: the update says nothing was
// written and ends as for any image that is no good for the adapter, 200, not 7.
struct Unbuildable {
    const char* name;
    const char* family;
    std::vector<Edit> edits;
    const char* says;  // the build's refusal
};

void PrintTo(const Unbuildable& u, std::ostream* out) {
    *out << u.name;
}

class UnbuildableImages : public ::testing::TestWithParam<Unbuildable> {};

TEST_P(UnbuildableImages, EndWithTheImagesFailureAndNothingWritten) {
    HostileImages h(FamilyNamed(GetParam().family));
    const std::string setup = h.SetUp();
    ASSERT_EQ(setup, "");
    const std::string bad = h.package_ + "/" + h.f_.image;
    ASSERT_TRUE(testsupport::WriteFile(bad, Edited(h.f_, h.packageImage_, GetParam().edits)));
    const e2e::Output run =
        e2e::RunHost(h.machine_, {"flash", "--image", bad, "--pci", h.f_.location});
    EXPECT_EQ(run.exitCode, 200) << run.text;
    EXPECT_TRUE(e2e::Contains(run.text, GetParam().says)) << run.text;
    EXPECT_TRUE(
        e2e::Contains(run.text, "RSL_ERROR:   \tNothing was written to the adapter's flash"))
        << run.text;
    EXPECT_EQ(testsupport::ReadFile(h.flash_), h.factory_) << "the adapter's NVM was written";
}

INSTANTIATE_TEST_SUITE_P(Rows, UnbuildableImages,
                         ::testing::Values(
                             Unbuildable{
                                 "ten_gig_yorva_vpd_pointer_none",
                                 "ten_gig_yorva",
                                 {{0x2F, 0xFFFF}},
                                 "Cannot preserve the device's VPD: the image has no place for it"},
                             Unbuildable{"ten_gig_yimda_word_0a_none",
                                         "ten_gig_yimda",
                                         {{0x0A, 0xFFFF}},
                                         "NVM image cannot be built from"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A seeded sweep per family -----------------------------------------------------------------

struct Sweep {
    const char* family;
    int count;
};

void PrintTo(const Sweep& s, std::ostream* out) {
    *out << s.family;
}

class SeededSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(SeededSweep, EveryImageIsRefusedOrBroughtBackByTheGoodImage) {
    const Family& f = FamilyNamed(GetParam().family);
    HostileImages h(f);
    const std::string setup = h.SetUp();
    ASSERT_EQ(setup, "");
    // The sanitizer build, whose passes take many times longer, makes a third of the images. A
    // longer sweep by hand: ROMSMITH_HOSTILE_IMAGES images per family, from ROMSMITH_HOSTILE_SEED.
    int count = testsupport::kSanitizedBuild ? (GetParam().count + 2) / 3 : GetParam().count;
    uint32_t seed = 106;
    if (const char* n = std::getenv("ROMSMITH_HOSTILE_IMAGES")) count = std::atoi(n);
    if (const char* n = std::getenv("ROMSMITH_HOSTILE_SEED"))
        seed = static_cast<uint32_t>(std::strtoul(n, nullptr, 0));
    int endings[4] = {};
    for (const std::vector<Edit>& edits : Sample(f, h.packageImage_, seed, count)) {
        SCOPED_TRACE(Describe(edits));
        std::string said;
        const HostileImages::Ending ending = h.Road(edits, &said);
        ++endings[static_cast<int>(ending)];
        EXPECT_NE(ending, HostileImages::Ending::kBricked) << said;
    }
    std::cout << f.name << ": " << count << " images, " << endings[0] << " refused, " << endings[1]
              << " brought back, " << endings[2] << " brought back by --force, " << endings[3]
              << " not brought back\n";
}

INSTANTIATE_TEST_SUITE_P(Families, SeededSweep,
                         ::testing::Values(Sweep{"gigabit_f68", 8}, Sweep{"ten_gig_yimda", 15},
                                           Sweep{"ten_gig_yorva", 20}, Sweep{"forty_gig", 20},
                                           Sweep{"switch_host", 20}),
                         [](const auto& info) { return std::string(info.param.family); });

// ---- Adapters damaged by hand ----------------------------------------------------------------

struct Damaged {
    const char* name;
    const char* family;
    std::vector<Edit> edits;  // made to the adapter's own NVM with simctl write
    const char* warning;      // the forced update's warning of what it could not keep
    // A plain update first, which refuses the adapter and says how to bring it back; without,
    // the forced update comes first.
    bool plainFirst = true;
    const char* refusal = nullptr;  // what the plain update's refusal names, when it is checked
};

void PrintTo(const Damaged& d, std::ostream* out) {
    *out << d.name;
}

class DamagedByHand : public ::testing::TestWithParam<Damaged> {};

TEST_P(DamagedByHand, AForcedUpdateFromTheGoodImageBringsTheAdapterBack) {
    const Damaged& d = GetParam();
    HostileImages h(FamilyNamed(d.family));
    const std::string setup = h.SetUp();
    ASSERT_EQ(setup, "");
    const std::string damaged = h.machine_.RunFile("damaged.bin");
    ASSERT_TRUE(testsupport::WriteFile(damaged, Edited(h.f_, h.factory_, d.edits)));
    const e2e::Output put =
        e2e::RunProgram(h.machine_, testsupport::BuildDir() + "/bin/simctl",
                        {"write", h.machine_.root(), h.f_.location, "flash", damaged});
    ASSERT_EQ(put.exitCode, 0) << put.text;
    const std::string before = testsupport::ReadFile(h.flash_);
    ASSERT_NE(before, h.factory_);
    const std::string good = h.good_ + "/" + h.f_.image;

    // Inventory and discovery name what is bad and do not fail for the whole adapter.
    const e2e::Output offer = e2e::RunHost(
        h.machine_, {"discover", "--package", h.good_, "--out", h.machine_.RunFile("d.xml")});
    EXPECT_NE(offer.exitCode, 101) << offer.text;
    EXPECT_FALSE(e2e::Contains(offer.text, "RslInventoryDevices failed")) << offer.text;
    if (d.plainFirst) {
        const e2e::Output plain =
            e2e::RunHost(h.machine_, {"flash", "--image", good, "--pci", h.f_.location});
        EXPECT_TRUE(plain.exitCode != 0 && plain.exitCode != 1 && plain.exitCode != 2)
            << plain.text;
        EXPECT_TRUE(e2e::Contains(plain.text, "with --force from a package image")) << plain.text;
        if (d.refusal != nullptr) {
            EXPECT_TRUE(e2e::Contains(plain.text, d.refusal)) << plain.text;
        }
        EXPECT_EQ(testsupport::ReadFile(h.flash_), before);
    }

    const e2e::Output forced =
        e2e::RunHost(h.machine_, {"flash", "--force", "--image", good, "--pci", h.f_.location});
    EXPECT_TRUE(forced.exitCode == 0 || forced.exitCode == 1) << forced.text;
    EXPECT_TRUE(e2e::Contains(forced.text, std::string("RSL_WARNING: ") + d.warning))
        << forced.text;
    const e2e::Output again =
        e2e::RunHost(h.machine_, {"flash", "--image", good, "--pci", h.f_.location});
    EXPECT_EQ(again.exitCode, 2) << again.text;
    EXPECT_FALSE(e2e::Contains(again.text, "RSL_WARNING")) << again.text;
    const e2e::Output discovered = e2e::RunHost(
        h.machine_, {"discover", "--package", h.good_, "--out", h.machine_.RunFile("after.xml")});
    EXPECT_EQ(discovered.exitCode, 0) << discovered.text;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, DamagedByHand,
    ::testing::Values(
        // The alternate addresses written over the start of the VPD, as an image that placed
        // them there left it.
        Damaged{"ten_gig_yimda_vpd_start_overwritten",
                "ten_gig_yimda",
                {{0, 0x7A02, 0, 0x2F}, {1, 0x605C, 0, 0x2F}, {2, 0x0100, 0, 0x2F}},
                "The device's VPD cannot be decoded"},
        Damaged{"forty_gig_vpd_start_overwritten",
                "forty_gig",
                {{0, 0x7A02, 0, 0x2F}, {1, 0x605C, 0, 0x2F}, {2, 0x0100, 0, 0x2F}},
                "The device's VPD cannot be decoded"},
        Damaged{"ten_gig_yorva_vlan_signature",
                "ten_gig_yorva",
                {{0, 0x1234, 0, 0x20}},
                "The device's VLAN Configuration block cannot be decoded"},
        Damaged{"switch_host_vpd_area_0_onto_area_4",
                "switch_host",
                {{0x1D, 0x001000, 3}},
                "The device's VPD area 0 cannot be decoded"},
        // Its first LAN section moved onto the part number block, as an image that placed it
        // there left it: the adapter's option-ROM area no longer reads, which the inventory says
        // without failing the adapter; the plain update refuses to carry either's data over the
        // other, and the forced update keeps neither's.
        Damaged{"ten_gig_yorva_lan_section_onto_the_part_number",
                "ten_gig_yorva",
                {{0x07, 0x01E0}},
                "The device's data of record 38 (pointer word 0x7) overlaps",
                true,
                "RSL_ERROR:   The device's data of record 38 (pointer word 0x7) overlaps the data "
                "of another of its pointer words"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
