// Package NVM images a hostile author makes for the 10 GbE, 40 GbE and switch-host adapters (and
// the flash-backed gigabit port, which already held), with every checksum made right: random
// values in the pointer words, pairs of them, a pointer set to another pointer's value, moved into
// the other bank or by one word. Each image ends one of two ways: refused before anything of it is
// written (the adapter's NVM byte for byte as before), or written and brought back by the
// package's good image (a plain update, else a forced one), after which the good image again
// answers 2, "equal". The issue's seven images that stopped every later update are named rows
// that must now be refused, also by discovery; adapters whose NVM was damaged by hand the same way
// are brought back by a forced update, with a warning naming what it could not keep.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace fs = std::filesystem;

namespace {

using Words = std::vector<uint16_t>;

uint16_t SabriChecksum(const Words& w) {
    return sim::dev::sabri::Checksum(w.data());
}
uint16_t YimdaChecksum(const Words& w) {
    return sim::dev::tenx::NvmChecksum({0, sim::dev::tenx::ChecksumRule::kYimda, 0, true, 0}, w);
}
uint16_t YorvaChecksum(const Words& w) {
    return sim::dev::tenx::NvmChecksum({0, sim::dev::tenx::ChecksumRule::kYorva, 0, true, 0}, w);
}
uint16_t FtyChecksum(const Words& w) {
    return sim::dev::fty::ShadowRamChecksum(w);
}

constexpr uint16_t kChecksumWord = 0x3F;

// One field of an image set to a value: a Shadow RAM word of the valid bank, or `bytes` bytes
// (big-endian) at a byte offset of the switch host's flash.
struct Edit {
    uint32_t at;
    uint32_t value;
    uint32_t bytes = 0;  // 0: a word
    int32_t via = -1;    // a word: `at` words past where this pointer word leads
};

struct Family {
    const char* name;
    const char* model;
    const char* location;
    const char* image;   // the package's image for the adapter
    uint32_t bankBytes;  // each of the two Shadow RAM banks; 0 for the switch host
    uint16_t (*checksum)(const Words& bank);
};

const Family kFamilies[] = {
    {"gigabit_f68", "gqb-controller", "0000:03:00.0", "f68_flash_3_02.bin", 0x1000, SabriChecksum},
    {"ten_gig_yimda", "tenx-yimda", "0000:10:00.0", "y30_t2_0x80002b3c.bin", 0x1000, YimdaChecksum},
    {"ten_gig_yorva", "tenx-yorva", "0000:11:00.0", "y40_t2_0x80002b4d.bin", 0x4000, YorvaChecksum},
    {"forty_gig", "fty-40g", "0000:02:00.0", "z40_q2_0x80002a8c.bin", 0x10000, FtyChecksum},
    {"switch_host", "swq-host", "0000:21:00.0", "s60_nvm_0x80001b00.bin", 0, nullptr},
};

const Family& FamilyNamed(const std::string& name) {
    for (const Family& f : kFamilies)
        if (name == f.name) return f;
    return kFamilies[0];
}

uint16_t WordOf(const std::string& bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The byte offset of the valid Shadow RAM bank (bits 7:6 of its first word 01).
uint64_t ValidBank(const Family& f, const std::string& bytes) {
    const bool gigabit = f.name == std::string("gigabit_f68");
    return (static_cast<uint8_t>(bytes[gigabit ? 0x25 : 0]) & 0xC0) == 0x40 ? 0 : f.bankBytes;
}

// The NVM with the edits made and every checksum made right by the model's own rule.
std::string Edited(const Family& f, std::string bytes, const std::vector<Edit>& edits) {
    if (f.bankBytes == 0) {
        std::vector<uint8_t> image(bytes.begin(), bytes.end());
        for (const Edit& e : edits)
            for (uint32_t i = 0; i < e.bytes; ++i)
                image[e.at + i] = static_cast<uint8_t>(e.value >> 8 * (e.bytes - 1 - i));
        sim::dev::swq::nvm::FixChecksums(&image);
        return std::string(image.begin(), image.end());
    }
    const uint64_t bank = ValidBank(f, bytes);
    Words words(f.bankBytes / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = WordOf(bytes, bank + 2 * i);
    for (const Edit& e : edits)
        words[(e.via < 0 ? 0 : words[e.via]) + e.at] = static_cast<uint16_t>(e.value);
    words[kChecksumWord] = f.checksum(words);
    for (size_t i = 0; i < words.size(); ++i) {
        bytes[bank + 2 * i] = static_cast<char>(words[i]);
        bytes[bank + 2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    return bytes;
}

std::string Describe(const std::vector<Edit>& edits) {
    std::string text;
    for (const Edit& e : edits) {
        char one[48];
        if (e.bytes == 0)
            std::snprintf(one, sizeof one, "word 0x%02X = 0x%04X ", e.at, e.value);
        else
            std::snprintf(one, sizeof one, "byte 0x%02X = 0x%06X ", e.at, e.value);
        text += one;
    }
    return text;
}

std::string MemoryFile(const e2e::Machine& m, const std::string& location) {
    const nlohmann::json machine =
        nlohmann::json::parse(testsupport::ReadFile(m.RootFile("machine.json")), nullptr, false);
    for (const auto& function : machine["functions"])
        if (function.value("location", "") == location)
            return m.RootFile(function["memories"]["flash"]["file"]);
    return "";
}

// A machine of one family's adapter, and a package of the test's own whose image for it each
// case replaces.
class HostileImages {
  public:
    explicit HostileImages(const Family& f) : f_(f), machine_(e2e::Machine::kFamilies, f.model) {}

    // Empty, or what keeps the machine from being used.
    std::string SetUp() {
        if (!machine_.ok()) return machine_.error();
        if (!machine_.InstallDriver()) return "the driver cannot be installed";
        flash_ = MemoryFile(machine_, f_.location);
        factory_ = testsupport::ReadFile(flash_);
        package_ = machine_.RunFile("package");
        fs::create_directories(package_);
        for (const auto& e : fs::directory_iterator(good_))
            if (e.path().filename() != f_.image && !fs::is_directory(e.path()))
                fs::create_symlink(e.path(), fs::path(package_) / e.path().filename());
        packageImage_ = testsupport::ReadFile(good_ + "/" + f_.image);
        if (factory_.empty() || packageImage_.empty()) return "no NVM or no package image";
        return "";
    }

    enum class Ending { kRefused, kBroughtBack, kForcedBack, kBricked };

    // One hostile image's road: the bad image, then the good one (plain, else forced), then the
    // good one again and a discovery. The adapter's factory NVM is put back after it.
    Ending Road(const std::vector<Edit>& edits, std::string* said) {
        const std::string bad = package_ + "/" + f_.image;
        testsupport::WriteFile(bad, Edited(f_, packageImage_, edits));
        const e2e::Output hostile =
            e2e::RunHost(machine_, {"flash", "--image", bad, "--pci", f_.location});
        *said = hostile.text;
        Ending ending = Ending::kBricked;
        if (testsupport::ReadFile(flash_) == factory_) {
            ending = hostile.exitCode != 0 && hostile.exitCode != 1 && hostile.exitCode != 2 &&
                             e2e::Contains(hostile.text, "RSL_ERROR:")
                         ? Ending::kRefused
                         : Ending::kBricked;
        } else {
            const std::string good = good_ + "/" + f_.image;
            const e2e::Output plain =
                e2e::RunHost(machine_, {"flash", "--image", good, "--pci", f_.location});
            *said += plain.text;
            bool back = plain.exitCode == 0 || plain.exitCode == 1;
            ending = Ending::kBroughtBack;
            if (!back) {
                const e2e::Output forced = e2e::RunHost(
                    machine_, {"flash", "--force", "--image", good, "--pci", f_.location});
                *said += forced.text;
                back = forced.exitCode == 0 || forced.exitCode == 1;
                ending = Ending::kForcedBack;
            }
            const e2e::Output again =
                e2e::RunHost(machine_, {"flash", "--image", good, "--pci", f_.location});
            *said += again.text;
            // And the whole machine's discovery takes the adapter as any other.
            const e2e::Output found = e2e::RunHost(
                machine_, {"discover", "--package", good_, "--out", machine_.RunFile("d.xml")});
            *said += found.text;
            if (!back || again.exitCode != 2 || found.exitCode != 0) ending = Ending::kBricked;
        }
        testsupport::WriteFile(flash_, factory_);
        return ending;
    }

    const Family& f_;
    e2e::Machine machine_;
    const std::string good_ = e2e::ExamplePackage();
    std::string flash_, factory_, package_, packageImage_;
};

const char* NameOf(HostileImages::Ending e) {
    switch (e) {
        case HostileImages::Ending::kRefused:
            return "refused";
        case HostileImages::Ending::kBroughtBack:
            return "brought back";
        case HostileImages::Ending::kForcedBack:
            return "brought back by --force";
        case HostileImages::Ending::kBricked:
            break;
    }
    return "left an adapter no update brings back";
}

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

// ---- A seeded sweep per family -----------------------------------------------------------------

// The fields a hostile author changes: the Shadow RAM's pointer-area words, or the switch host's
// module sizes and 3-byte pointers (modules 18 and 19, banks A and B, the nine VPD areas).
struct Field {
    uint32_t at, bytes;
};

std::vector<Field> FieldsOf(const Family& f) {
    std::vector<Field> fields;
    if (f.bankBytes == 0) {
        for (uint32_t at : {12u, 16u, 20u, 24u}) {
            fields.push_back({at, 1});
            fields.push_back({at + 1, 3});
        }
        for (uint32_t k = 0; k < sim::dev::swq::nvm::kVpdAreas; ++k)
            fields.push_back({sim::dev::swq::nvm::kVpdPointers + 4 * k, 3});
        return fields;
    }
    for (uint32_t word = 0; word < kChecksumWord; ++word) fields.push_back({word, 0});
    return fields;
}

uint32_t ValueAt(const Family& f, const std::string& image, const Field& field) {
    if (field.bytes == 0) return WordOf(image, ValidBank(f, image) + 2 * field.at);
    uint32_t value = 0;
    for (uint32_t i = 0; i < field.bytes; ++i)
        value = value << 8 | static_cast<uint8_t>(image[field.at + i]);
    return value;
}

// A pointer among the fields: a word that leads into the Shadow RAM past its pointer area or is
// a sector pointer, or a switch host's pointer that is set.
bool IsPointer(const Family& f, const Field& field, uint32_t value) {
    if (f.bankBytes == 0) return field.bytes == 3 && value != 0xFFFFFF;
    if (value == 0xFFFF || value == 0x7FFF) return false;
    return (value >= 0x40 && value < f.bankBytes / 2) || (value & 0x8000) != 0;
}

// The seeded sample: random values, pairs, a pointer set to another's value, a pointer moved
// into the other bank, a pointer moved by one word (or byte).
std::vector<std::vector<Edit>> Sample(const Family& f, const std::string& image, uint32_t seed,
                                      int count) {
    const std::vector<Field> fields = FieldsOf(f);
    std::vector<Field> pointers;
    for (const Field& field : fields)
        if (IsPointer(f, field, ValueAt(f, image, field))) pointers.push_back(field);
    std::mt19937 random(seed);
    auto pick = [&random](const std::vector<Field>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    auto any = [&random](const Field& field) {
        const uint32_t bits = field.bytes == 0 ? 16 : 8 * field.bytes;
        return static_cast<uint32_t>(random() & ((1ull << bits) - 1));
    };
    auto edit = [](const Field& field, uint32_t value) {
        return Edit{field.at, value, field.bytes};
    };
    const uint32_t otherBank = f.bankBytes == 0 ? sim::dev::swq::nvm::kBankBytes : f.bankBytes / 2;
    std::vector<std::vector<Edit>> sample;
    for (int i = 0; i < count; ++i) {
        const Field a = pick(fields), p = pick(pointers), q = pick(pointers);
        const uint32_t pv = ValueAt(f, image, p), mask = p.bytes == 0 ? 0xFFFF : 0xFFFFFF;
        switch (i % 5) {
            case 0:
                sample.push_back({edit(a, any(a))});
                break;
            case 1: {
                const Field b = pick(fields);
                sample.push_back({edit(a, any(a)), edit(b, any(b))});
                break;
            }
            case 2:
                sample.push_back({edit(p, ValueAt(f, image, q))});
                break;
            case 3:
                sample.push_back({edit(p, (pv + otherBank) & mask)});
                break;
            default:
                sample.push_back({edit(p, (random() % 2 == 0 ? pv + 1 : pv - 1) & mask)});
                break;
        }
    }
    return sample;
}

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
        // without failing the adapter, and the forced update keeps neither's data.
        Damaged{"ten_gig_yorva_lan_section_onto_the_part_number",
                "ten_gig_yorva",
                {{0x07, 0x01E0}},
                "The device's data of record 38 (pointer word 0x7) overlaps",
                false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
