// Package NVM images a hostile author makes for the 10 GbE, 40 GbE and switch-host adapters (and
// the flash-backed gigabit port), with every checksum made right, and the road each one takes
// through the romsmith host on a machine of its family's adapter: the seeded sample of random
// values, pairs, a pointer set to another pointer's value, moved into the other bank or by one
// word, and how each ends. The end-to-end test runs a small sample per family; the benchmark
// (bench_hostile) a longer one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "tests/e2e/e2e_support.h"

namespace hostile {

using Words = std::vector<uint16_t>;

inline uint16_t SabriChecksum(const Words& w) {
    return sim::dev::sabri::Checksum(w.data());
}
inline uint16_t YimdaChecksum(const Words& w) {
    return sim::dev::tenx::NvmChecksum({0, sim::dev::tenx::ChecksumRule::kYimda, 0, true, 0}, w);
}
inline uint16_t YorvaChecksum(const Words& w) {
    return sim::dev::tenx::NvmChecksum({0, sim::dev::tenx::ChecksumRule::kYorva, 0, true, 0}, w);
}
inline uint16_t FtyChecksum(const Words& w) {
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

inline const Family kFamilies[] = {
    {"gigabit_f68", "gqb-controller", "0000:03:00.0", "f68_flash_3_02.bin", 0x1000, SabriChecksum},
    {"ten_gig_yimda", "tenx-yimda", "0000:10:00.0", "y30_t2_0x80002b3c.bin", 0x1000, YimdaChecksum},
    {"ten_gig_yorva", "tenx-yorva", "0000:11:00.0", "y40_t2_0x80002b4d.bin", 0x4000, YorvaChecksum},
    {"forty_gig", "fty-40g", "0000:02:00.0", "z40_q2_0x80002a8c.bin", 0x10000, FtyChecksum},
    {"switch_host", "swq-host", "0000:21:00.0", "s60_nvm_0x80001b00.bin", 0, nullptr},
};

inline const Family& FamilyNamed(const std::string& name) {
    for (const Family& f : kFamilies)
        if (name == f.name) return f;
    return kFamilies[0];
}

inline uint16_t WordOf(const std::string& bytes, uint64_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                 static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// The byte offset of the valid Shadow RAM bank (bits 7:6 of its first word 01).
inline uint64_t ValidBank(const Family& f, const std::string& bytes) {
    const bool gigabit = f.name == std::string("gigabit_f68");
    return (static_cast<uint8_t>(bytes[gigabit ? 0x25 : 0]) & 0xC0) == 0x40 ? 0 : f.bankBytes;
}

// The NVM with the edits made and every checksum made right by the model's own rule.
inline std::string Edited(const Family& f, std::string bytes, const std::vector<Edit>& edits) {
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

inline std::string Describe(const std::vector<Edit>& edits) {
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

// A machine of one family's adapter, and a package of the test's own whose image for it each
// case replaces.
class HostileImages {
  public:
    explicit HostileImages(const Family& f) : f_(f), machine_(e2e::Machine::kFamilies, f.model) {}

    // Empty, or what keeps the machine from being used.
    std::string SetUp() {
        if (!machine_.ok()) return machine_.error();
        if (!machine_.InstallDriver()) return "the driver cannot be installed";
        flash_ = e2e::MemoryFile(machine_, f_.location);
        factory_ = testsupport::ReadFile(flash_);
        package_ = machine_.RunFile("package");
        std::filesystem::create_directories(package_);
        for (const auto& e : std::filesystem::directory_iterator(good_))
            if (e.path().filename() != f_.image && !std::filesystem::is_directory(e.path()))
                std::filesystem::create_symlink(
                    e.path(), std::filesystem::path(package_) / e.path().filename());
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

inline const char* NameOf(HostileImages::Ending e) {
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

// The fields a hostile author changes: the Shadow RAM's pointer-area words, or the switch host's
// module sizes and 3-byte pointers (modules 18 and 19, banks A and B, the nine VPD areas).
struct Field {
    uint32_t at, bytes;
};

inline std::vector<Field> FieldsOf(const Family& f) {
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

inline uint32_t ValueAt(const Family& f, const std::string& image, const Field& field) {
    if (field.bytes == 0) return WordOf(image, ValidBank(f, image) + 2 * field.at);
    uint32_t value = 0;
    for (uint32_t i = 0; i < field.bytes; ++i)
        value = value << 8 | static_cast<uint8_t>(image[field.at + i]);
    return value;
}

// A pointer among the fields: a word that leads into the Shadow RAM past its pointer area or is
// a sector pointer, or a switch host's pointer that is set.
inline bool IsPointer(const Family& f, const Field& field, uint32_t value) {
    if (f.bankBytes == 0) return field.bytes == 3 && value != 0xFFFFFF;
    if (value == 0xFFFF || value == 0x7FFF) return false;
    return (value >= 0x40 && value < f.bankBytes / 2) || (value & 0x8000) != 0;
}

// The seeded sample: random values, pairs, a pointer set to another's value, a pointer moved
// into the other bank, a pointer moved by one word (or byte).
inline std::vector<std::vector<Edit>> Sample(const Family& f, const std::string& image,
                                             uint32_t seed, int count) {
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

}  // namespace hostile
