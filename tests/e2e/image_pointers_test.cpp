// Package NVM images with one word of the Shadow RAM's pointer area set out of range, as a hostile
// image author makes them (the Shadow RAM's checksum made right by the model's own rule), and
// adapters whose NVM already holds such a word. An image is either refused before anything of it
// is written (the adapter's NVM byte for byte as before, an error line; a refusal of the image
// check also by discovery), or it is written and the adapter takes the package's good image
// again; an adapter whose pointer leads outside its NVM is brought back by a forced update from a
// good image, with a warning for each record it could not keep, and the whole machine's discovery
// answers 0 afterwards.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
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

// What a case must come to.
enum class Expect { kEither, kRefused, kWritten };

struct Case {
    uint16_t word;
    uint16_t value;
    Expect expect;
    const char* says = "";  // a refusal's line
};

struct Family {
    const char* name;
    const char* model;
    const char* location;
    const char* image;   // the package's image for the adapter
    uint32_t bankBytes;  // each of the two Shadow RAM banks
    uint32_t signature;  // the valid bank's byte with bits 7:6 = 01
    uint16_t (*checksum)(const Words& bank);
    // Beyond 0x7FFF in every word: blanks that mean "none", values past the image or the NVM,
    // sector pointers that wrap round into the banks, and the words of the adapters.
    std::vector<Case> cases;
};

const std::vector<Family>& Families() {
    static const std::vector<Family> families = {
        {"gigabit_f68",
         "gqb-controller",
         "0000:03:00.0",
         "f68_flash_3_02.bin",
         0x1000,
         0x25,
         SabriChecksum,
         {
             {0x2F, 0x7FFF, Expect::kRefused, "its pointer word 0x2F (0x7FFF) leads past the end"},
             {0x2F, 0xFFFF, Expect::kWritten},  // no VPD
             {0x37, 0xFFFF, Expect::kWritten},  // no alternate addresses
             {0x10, 0x7FFF, Expect::kRefused, "does not start a 4 KiB flash sector"},
         }},
        {"ten_gig_yimda",
         "tenx-yimda",
         "0000:10:00.0",
         "y30_t2_0x80002b3c.bin",
         0x1000,
         0,
         YimdaChecksum,
         {
             {0x09, 0x8000, Expect::kRefused, "its pointer word 0x09 (0x8000) leads into the"},
             {0x07, 0x07FF, Expect::kRefused, "leads past the end of the Shadow RAM (0x800 words)"},
             {0x04, 0xFFFF, Expect::kRefused, "is not in it (its pointer is not set)"},
             {0x0F, 0x8000, Expect::kRefused, "lies in its Shadow RAM banks"},
             {0x37, 0xFFFF, Expect::kWritten},
         }},
        {"ten_gig_yorva",
         "tenx-yorva",
         "0000:11:00.0",
         "y40_t2_0x80002b4d.bin",
         0x4000,
         0,
         YorvaChecksum,
         {
             {0x0F, 0x7FFF, Expect::kRefused, "its pointer word 0x0F (0x7FFF) leads past the end"},
             {0x0F, 0x8004, Expect::kRefused, "its pointer word 0x0F (0x8004) leads into the"},
             {0x16, 0x2000, Expect::kRefused, "its pointer word 0x16 (0x2000) leads past the end"},
             {0x3A, 0xFFFF, Expect::kRefused, "is not in it (its pointer is not set)"},
             {0x17, 0xFFFF, Expect::kWritten},  // no iSCSI boot block
         }},
        {"forty_gig",
         "fty-40g",
         "0000:02:00.0",
         "z40_q2_0x80002a8c.bin",
         0x10000,
         0,
         FtyChecksum,
         {
             {0x16, 0x7FFF, Expect::kRefused, "its pointer word 0x16 (0x7FFF) leads past the end"},
             {0x07, 0x7FFE, Expect::kRefused, "Incorrect image"},  // its addresses cannot be found
             {0x0E, 0xFFFE, Expect::kRefused, "flash module 5 of the adapter is not in it"},
             {0x28, 0xFFFE, Expect::kRefused,
              "its pointer word 0x28 (0xFFFE) leads past the end of the image (0x800000 bytes)"},
             {0x09, 0x8000, Expect::kRefused, "lies in its Shadow RAM banks, at offset 0x0"},
             {0x29, 0xFFFF, Expect::kRefused, "Incorrect image"},
             {0x29, 0x0000, Expect::kRefused, "Incorrect image"},
             {0x17, 0xFFFF, Expect::kWritten},
         }},
    };
    return families;
}

uint16_t WordOf(const std::string& bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The byte offset of the valid Shadow RAM bank.
uint64_t ValidBank(const Family& f, const std::string& bytes) {
    return (static_cast<uint8_t>(bytes[f.signature]) & 0xC0) == 0x40 ? 0 : f.bankBytes;
}

// The memory with one Shadow RAM word changed in its valid bank and the checksum made right.
std::string WithWord(const Family& f, std::string bytes, uint16_t word, uint16_t value) {
    const uint64_t bank = ValidBank(f, bytes);
    Words words(f.bankBytes / 2);
    for (size_t i = 0; i < words.size(); ++i) words[i] = WordOf(bytes, bank + 2 * i);
    words[word] = value;
    words[kChecksumWord] = f.checksum(words);
    for (uint16_t i : {word, kChecksumWord}) {
        bytes[bank + 2 * i] = static_cast<char>(words[i]);
        bytes[bank + 2 * i + 1] = static_cast<char>(words[i] >> 8);
    }
    return bytes;
}

std::string Hex(uint16_t word, uint16_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "word 0x%02X = 0x%04X", word, value);
    return text;
}

const Family& FamilyNamed(const std::string& name) {
    for (const Family& f : Families())
        if (name == f.name) return f;
    return Families().front();
}

// The words of one test: the gigabit and 10 GbE Yorva passes are long, so their words take two
// tests, and the 10 GbE Yimda's writes are longer still, so its words take four.
struct Shard {
    const char* family;
    uint16_t first, end;  // the words [first, end) set to 0x7FFF; the family's cases with the first
};

void PrintTo(const Shard& s, std::ostream* out) {
    *out << s.family << " words " << s.first << "-" << s.end - 1;
}

class PointerWords : public ::testing::TestWithParam<Shard> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        // Installed once, as a setup would have: each pass then loads the library alone.
        ASSERT_TRUE(machine_.InstallDriver());
        flash_ = e2e::MemoryFile(machine_, f_.location);
        ASSERT_FALSE(flash_.empty());
        factory_ = testsupport::ReadFile(flash_);
        // A package of the test's own: the example's files but the image, which each case
        // writes.
        package_ = machine_.RunFile("package");
        fs::create_directories(package_);
        for (const auto& e : fs::directory_iterator(good_))
            if (e.path().filename() != f_.image)
                fs::create_symlink(e.path(), fs::path(package_) / e.path().filename());
        packageImage_ = testsupport::ReadFile(good_ + "/" + f_.image);
        ASSERT_FALSE(packageImage_.empty());
    }

    const Family& f_ = FamilyNamed(GetParam().family);
    e2e::Machine machine_{e2e::Machine::kFamilies, f_.model};
    const std::string good_ = e2e::ExamplePackage();
    std::string flash_, factory_, package_, packageImage_;
};

TEST_P(PointerWords, EachIsRefusedBeforeAnythingIsWrittenOrWrittenAndTheAdapterTakesUpdates) {
    const std::string bad = package_ + "/" + f_.image;
    std::vector<Case> cases;
    const uint64_t bank = ValidBank(f_, packageImage_);
    for (uint16_t word = GetParam().first; word < GetParam().end; ++word) {
        // A word that is 0x7FFF in the package image already makes no image of its own. The
        // sanitizer build, whose passes take minutes here, sets a third of the words, each
        // family its own third, and makes every one of the family's cases.
        if (WordOf(packageImage_, bank + 2 * word) != 0x7FFF &&
            testsupport::RunsHere(word, std::string(f_.name).size()))
            cases.push_back({word, 0x7FFF, Expect::kEither});
    }
    if (GetParam().first == 0) cases.insert(cases.end(), f_.cases.begin(), f_.cases.end());
    // The good package's discovery, handed back with the bad image in the package.
    const std::string discovery = machine_.RunFile("good.xml");
    ASSERT_EQ(e2e::RunHost(machine_, {"discover", "--package", good_, "--out", discovery}).exitCode,
              0);
    int refused = 0, written = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(Hex(c.word, c.value));
        ASSERT_TRUE(testsupport::WriteFile(bad, WithWord(f_, packageImage_, c.word, c.value)));
        const e2e::Output run =
            e2e::RunHost(machine_, {"flash", "--image", bad, "--pci", f_.location});
        const bool changed = testsupport::ReadFile(flash_) != factory_;
        if (!changed) {
            ++refused;
            EXPECT_NE(c.expect, Expect::kWritten) << run.text;
            EXPECT_TRUE(run.exitCode != 0 && run.exitCode != 1 && run.exitCode != 2) << run.text;
            EXPECT_TRUE(e2e::Contains(run.text, "RSL_ERROR:")) << run.text;
            EXPECT_TRUE(e2e::Contains(run.text, c.says)) << run.text;
            if (e2e::Contains(run.text, "Incorrect image " + bad)) {
                // The image check runs on every road: discovery does not offer the image, and
                // an update with a discovery file does not write it.
                const e2e::Output offer = e2e::RunHost(
                    machine_, {"discover", "--package", package_, "--out", discovery + ".bad"});
                EXPECT_NE(offer.exitCode, 0) << offer.text;
                EXPECT_TRUE(e2e::Contains(offer.text, "Incorrect image " + bad)) << offer.text;
                if (c.expect == Expect::kRefused) {
                    const e2e::Output with = e2e::RunHost(
                        machine_,
                        {"flash-with-file", "--discovery", discovery, "--package", package_});
                    EXPECT_NE(with.exitCode, 0) << with.text;
                    EXPECT_NE(with.exitCode, 1) << with.text;
                    EXPECT_EQ(testsupport::ReadFile(flash_), factory_);
                }
            }
            continue;
        }
        // Written: the pass says it completed, and the next pass reads the adapter through the
        // pointers it now holds (its inventory, the carrying-over of its data and the comparison
        // with the image find nothing or little left to do).
        ++written;
        EXPECT_NE(c.expect, Expect::kRefused) << run.text;
        EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << run.text;
        const e2e::Output next =
            e2e::RunHost(machine_, {"flash", "--image", bad, "--pci", f_.location});
        EXPECT_TRUE(next.exitCode == 0 || next.exitCode == 1 || next.exitCode == 2) << next.text;
        ASSERT_TRUE(testsupport::WriteFile(flash_, factory_));
    }
    // The package's own image, which the machine's discovery then finds in place.
    const e2e::Output back = e2e::RunHost(
        machine_, {"flash", "--force", "--image", good_ + "/" + f_.image, "--pci", f_.location});
    EXPECT_TRUE(back.exitCode == 0 || back.exitCode == 1) << back.text;
    EXPECT_EQ(e2e::RunHost(machine_, {"discover", "--package", good_, "--out", discovery}).exitCode,
              0);
    std::cout << f_.name << " words 0x" << std::hex << GetParam().first << "-0x"
              << GetParam().end - 1 << std::dec << " and the family's cases: " << cases.size()
              << " images, " << refused << " refused, " << written << " written\n";
}

INSTANTIATE_TEST_SUITE_P(
    Images, PointerWords,
    ::testing::Values(Shard{"gigabit_f68", 0, 0x20}, Shard{"gigabit_f68", 0x20, kChecksumWord},
                      Shard{"ten_gig_yimda", 0, 0x10}, Shard{"ten_gig_yimda", 0x10, 0x20},
                      Shard{"ten_gig_yimda", 0x20, 0x30},
                      Shard{"ten_gig_yimda", 0x30, kChecksumWord}, Shard{"ten_gig_yorva", 0, 0x20},
                      Shard{"ten_gig_yorva", 0x20, kChecksumWord},
                      Shard{"forty_gig", 0, kChecksumWord}),
    [](const auto& info) {
        char name[48];
        std::snprintf(name, sizeof name, "%s_words_%02X_%02X", info.param.family, info.param.first,
                      info.param.end - 1);
        return std::string(name);
    });

// Adapters whose NVM holds a pointer that leads outside it, as an older build that took such an
// image, or a hand with simctl write, left them.
struct Bad {
    const char* family;  // a row of Families()
    uint16_t word, value;
    bool plainUpdateRefused;  // without --force the update says how to bring the adapter back
    const char* warning;      // the forced update's warning of the record it could not keep
};

void PrintTo(const Bad& b, std::ostream* out) {
    *out << b.family << " " << Hex(b.word, b.value);
}

class PointerOutside : public ::testing::TestWithParam<Bad> {};

TEST_P(PointerOutside, AForcedUpdateFromAGoodImageBringsTheAdapterBack) {
    const Bad& b = GetParam();
    const Family& f = FamilyNamed(b.family);
    const e2e::Machine machine(e2e::Machine::kFamilies);
    ASSERT_TRUE(machine.ok()) << machine.error();
    const std::string flash = e2e::MemoryFile(machine, f.location);
    const std::string written = machine.RunFile("bad-nvm.bin");
    ASSERT_TRUE(testsupport::WriteFile(written,
                                       WithWord(f, testsupport::ReadFile(flash), b.word, b.value)));
    const e2e::Output put =
        e2e::RunProgram(machine, testsupport::BuildDir() + "/bin/simctl",
                        {"write", machine.root(), f.location, "flash", written});
    ASSERT_EQ(put.exitCode, 0) << put.text;
    const std::string package = e2e::ExamplePackage(), image = package + "/" + f.image;
    const std::string before = testsupport::ReadFile(flash);

    const e2e::Output plain =
        e2e::RunHost(machine, {"flash", "--image", image, "--pci", f.location});
    if (b.plainUpdateRefused) {
        EXPECT_TRUE(plain.exitCode != 0 && plain.exitCode != 1 && plain.exitCode != 2)
            << plain.text;
        EXPECT_TRUE(e2e::Contains(plain.text, "with --force from a package image")) << plain.text;
        EXPECT_EQ(testsupport::ReadFile(flash), before);
    }
    const e2e::Output forced =
        e2e::RunHost(machine, {"flash", "--force", "--image", image, "--pci", f.location});
    EXPECT_TRUE(forced.exitCode == 0 || forced.exitCode == 1) << forced.text;
    if (b.warning[0] != '\0') {
        EXPECT_TRUE(e2e::Contains(forced.text, std::string("RSL_WARNING: ") + b.warning))
            << forced.text;
    }
    // The adapter holds the package's word again, and every pass takes it.
    const std::string after = testsupport::ReadFile(flash);
    const std::string package_image = testsupport::ReadFile(image);
    EXPECT_EQ(WordOf(after, ValidBank(f, after) + 2 * b.word),
              WordOf(package_image, ValidBank(f, package_image) + 2 * b.word));
    const e2e::Output discovered = e2e::RunHost(
        machine, {"discover", "--package", package, "--out", machine.RunFile("after.xml")});
    EXPECT_EQ(discovered.exitCode, 0) << discovered.text;
    const e2e::Output again =
        e2e::RunHost(machine, {"flash", "--image", image, "--pci", f.location});
    EXPECT_EQ(again.exitCode, 2) << again.text;
}

INSTANTIATE_TEST_SUITE_P(
    Adapters, PointerOutside,
    ::testing::Values(
        Bad{"forty_gig", 0x16, 0x7FFF, true,
            "The device's data of record 11 (NVM offset 0x7FFF) lies outside its NVM"},
        Bad{"gigabit_f68", 0x2F, 0x7FFF, true,
            "The device's data of record 12 (NVM offset 0x7FFF) lies outside its NVM"},
        Bad{"ten_gig_yorva", 0x0F, 0x7FFF, false, ""},
        Bad{"forty_gig", 0x07, 0x7FFE, true, "The device's data of record 41"},
        Bad{"ten_gig_yimda", 0x09, 0x7FFF, true,
            "The device's MAC address cannot be preserved: its NVM location (0x9 0x1 0x0) is not "
            "set on the device"}),
    [](const auto& info) {
        char name[48];
        std::snprintf(name, sizeof name, "%s_word_%02X", info.param.family, info.param.word);
        return std::string(name);
    });

}  // namespace
