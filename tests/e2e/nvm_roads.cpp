#include "tests/e2e/nvm_roads.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "platform/sim/devices/tenx/tenx_model.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"

namespace e2e {

namespace {

namespace tenx = sim::dev::tenx;
namespace tenxnvm = sim::dev::tenx::nvm;

constexpr uint32_t kFtyBank = 0x10000;
// The 40 GbE flash area of the small modules, whose sections keep the device's settings.
constexpr uint16_t kFtyFpa25 = 0x46;
constexpr uint32_t kSabriBank = 4096, kSabriSignature = 37;

// The 40 GbE adapter's own words in its Shadow RAM: LAN addresses of the PFs, manageability and
// SAN addresses, PCIe serial address and board serial, port addresses, the two device data
// areas, the iSCSI block, the OEM technology field, the PF allocation, the part number and the
// VPD; and of the feature configuration the adapter's value of feature 0x0020.
const std::vector<OwnSpan> kFtyOwn = {{"LAN addresses", -1, 0x731, 0x40},
                                      {"manageability addresses", -1, 0x772, 3},
                                      {"SAN addresses", -1, 0x781, 0x30},
                                      {"PCIe serial address", -1, 0x640, 3},
                                      {"board serial", -1, 0x644, 2},
                                      {"port addresses", -1, 0x648, 0x10},
                                      {"device data", -1, 0x6C1, 4},
                                      {"device data", -1, 0x6D1, 4},
                                      {"iSCSI block", -1, 0x102, 0x1E},
                                      {"OEM technology", -1, 0x704, 1},
                                      {"PF allocation", -1, 0x776, 4},
                                      {"part number", 0x16, 0, 6},
                                      {"VPD", 0x2F, 0, 512}};

// The value word of feature 0x0020 in the feature list at pointer word 0x49 (its length in
// words, then id and value pairs), or -1.
int64_t FtyFeatureWord(const std::vector<uint16_t>& w) {
    if (w.size() <= 0x49) return -1;
    const uint32_t at = w[0x49];
    for (uint32_t i = 1; at + i + 1 < w.size() && i + 1 <= w[at]; i += 2)
        if (w[at + i] == 0x0020) return at + i + 1;
    return -1;
}

// The feature list at pointer word 0x49: its length in words, then id and value pairs. An
// update keeps the device's value of every feature the device has.
std::vector<std::pair<uint32_t, uint32_t>> FtyOwnWords(const std::vector<uint16_t>& device,
                                                       const std::vector<uint16_t>& now) {
    auto values = [](const std::vector<uint16_t>& w) {
        std::vector<std::pair<uint16_t, uint32_t>> list;  // id, index of its value
        if (w.size() <= 0x49) return list;
        const uint32_t at = w[0x49];
        for (uint32_t i = 1; at + i + 1 < w.size() && i + 1 <= w[at]; i += 2)
            list.emplace_back(w[at + i], at + i + 1);
        return list;
    };
    std::vector<std::pair<uint32_t, uint32_t>> own;
    for (const auto& [id, was] : values(device))
        for (const auto& [idNow, is] : values(now))
            if (id == idNow) own.emplace_back(was, is);
    return own;
}

std::string FtyOwnChanged(const std::string& before, const std::string& after) {
    const std::vector<uint16_t> old = ValidBank(before, kFtyBank, 0);
    const std::vector<uint16_t> now = ValidBank(after, kFtyBank, 0);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    std::string changed = SpansChanged(kFtyOwn, old, now);
    const int64_t was = FtyFeatureWord(old), is = FtyFeatureWord(now);
    if (was < 0 || is < 0 || old[was] != now[is])
        changed += std::string(changed.empty() ? "" : ", ") + "feature 0x0020";
    return changed;
}

// The flash-backed gigabit port's MAC address, part number and boot agent's block, in its
// valid Shadow RAM bank.
const std::vector<OwnSpan> kSabriOwn = {
    {"MAC address", -1, 0x00, 3},      {"part number", -1, 0x08, 2},
    {"LED word", -1, 0x24, 1, 0x0480}, {"VPD", 0x2F, 0, 512},
    {"boot set-up", -1, 0x30, 7},      {"alternate MAC address", 0x37, 0, 3},
    {"VLAN block", 0x3C, 0, 1},        {"boot block", 0x3D, 0, 0x20}};

std::string SabriOwnChanged(const std::string& before, const std::string& after) {
    const std::vector<uint16_t> old = ValidBank(before, kSabriBank, kSabriSignature);
    const std::vector<uint16_t> now = ValidBank(after, kSabriBank, kSabriSignature);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    return SpansChanged(kSabriOwn, old, now);
}

std::string SabriDifference(const std::string& expected, const std::string& after) {
    static const MovingModules layout = {kSabriBank, kSabriSignature, {0x10}, 0x40, 0x10000, 0x3F};
    return MovedDifference(expected, after, layout);
}

// A 10 GbE port's MAC addresses (behind the LAN core pointers), VPD and setup word.
// A 10 GbE port's own words. Both LAN cores' MAC addresses are the device's, whichever port is
// updated; so are the SAN and alternate address slots.
const std::vector<OwnSpan> kTenxOwn = {{"MAC address of LAN core 0", tenxnvm::kLanCore0, 1, 3},
                                       {"MAC address of LAN core 1", tenxnvm::kLanCore1, 1, 3},
                                       {"PCIe analog words", 0x06, 0x11, 3},
                                       {"core 0 analog bit", 0x07, 1, 1, 0x0100},
                                       {"core 1 analog bit", 0x08, 1, 1, 0x0100},
                                       {"part number", -1, tenxnvm::kPbaWord0, 2},
                                       {"iSCSI block", 0x17, 0, 1},
                                       {"VLAN block", 0x20, 0, 1},
                                       {"manageability block", 0x27, 0, 9},
                                       {"SAN MAC addresses", 0x28, 0, 6},
                                       {"VPD", tenxnvm::kVpdPtr, 0, 0x80},
                                       {"setup words", -1, tenxnvm::kSetupWord, 7},
                                       {"alternate MAC addresses", 0x37, 0, 6},
                                       {"device caps bits", -1, 0x38, 1, 0x0003}};
// The Yorva's: more words of its PCIe and LAN core sections and a larger VPD.
const std::vector<OwnSpan> kYorvaOwn = {{"control bits", -1, 0x01, 1, 0x8F0A},
                                        {"PCIe words", 0x06, 0x04, 4},
                                        {"PCIe bit", 0x06, 0x08, 1, 0x0001},
                                        {"PCIe bit", 0x06, 0x0A, 1, 0x0020},
                                        {"PCIe words", 0x06, 0x10, 2},
                                        {"PCIe word", 0x06, 0x1C, 1},
                                        {"core 0 bit", 0x07, 2, 1, 0x0008},
                                        {"core 1 bit", 0x08, 2, 1, 0x0008},
                                        {"MAC address of LAN core 0", tenxnvm::kLanCore0, 1, 3},
                                        {"LAN core 0 words", tenxnvm::kLanCore0, 4, 3},
                                        {"MAC address of LAN core 1", tenxnvm::kLanCore1, 1, 3},
                                        {"LAN core 1 words", tenxnvm::kLanCore1, 4, 3},
                                        {"word 0x10", -1, 0x10, 1},
                                        {"part number", -1, tenxnvm::kPbaWord0, 2},
                                        {"iSCSI block", 0x17, 0, 1},
                                        {"VLAN block", 0x20, 0, 1},
                                        {"manageability block", 0x27, 0, 9},
                                        {"SAN MAC addresses", 0x28, 0, 6},
                                        {"device caps", -1, 0x2C, 1},
                                        {"VPD", tenxnvm::kVpdPtr, 0, 512},
                                        {"setup words", -1, tenxnvm::kSetupWord, 7},
                                        {"alternate MAC addresses", 0x37, 0, 6},
                                        {"device caps bits", -1, 0x38, 1, 0x01EF}};

std::string TenxOwnChanged(const char* model, const std::string& before, const std::string& after) {
    const uint32_t bank = tenx::FindProfile(model)->bankBytes;
    const std::vector<uint16_t> old = ValidBank(before, bank, 0);
    const std::vector<uint16_t> now = ValidBank(after, bank, 0);
    if (old.empty() || now.empty()) return "no valid Shadow RAM bank";
    return SpansChanged(std::string(model) == "tenx-yorva" ? kYorvaOwn : kTenxOwn, old, now);
}

// The 10 GbE modules are 256 KiB, the free area as large.
constexpr uint32_t kTenxModule = 0x40000;

// The switch host's own data: the MAC records of module 18, the platform configuration of module
// 19 and the nine VPD areas of the active bank, each found where its image's base module says.
std::string SwitchHostOwnChanged(const std::string& before, const std::string& after) {
    namespace swq = sim::dev::swq::nvm;
    const std::vector<uint8_t> old(before.begin(), before.end()), now(after.begin(), after.end());
    if (old.size() < swq::kFlashBytes || now.size() < swq::kFlashBytes) return "the size";
    auto pointer = [](const std::vector<uint8_t>& m, uint32_t at) {
        return uint32_t{m[at]} << 16 | uint32_t{m[at + 1]} << 8 | m[at + 2];
    };
    auto same = [&](uint32_t from, uint32_t to, uint32_t length) {
        return uint64_t{from} + length <= old.size() && uint64_t{to} + length <= now.size() &&
               std::equal(old.begin() + from, old.begin() + from + length, now.begin() + to);
    };
    std::string changed;
    auto note = [&](const std::string& what) { changed += (changed.empty() ? "" : ", ") + what; };
    const uint32_t serials = pointer(old, 13), serialsNow = pointer(now, 13);
    if (!same(serials + swq::kMacRecords, serialsNow + swq::kMacRecords, 8 * swq::kPeps))
        note("MAC records");
    if (!same(serials + swq::kFurtherRecords, serialsNow + swq::kFurtherRecords,
              swq::kFurtherRecordsBytes))
        note("further records");
    if (!same(pointer(old, 17), pointer(now, 17), old[16] * swq::kModuleBytes) ||
        old[16] != now[16])
        note("platform configuration");
    for (uint32_t area = 0; area < swq::kVpdAreas; ++area) {
        const uint32_t from = swq::VpdAreaOffset(old, area), to = swq::VpdAreaOffset(now, area);
        if (from != 0 && (to == 0 || !same(from, to, swq::kVpdAreaBytes)))
            note("VPD area " + std::to_string(area));
    }
    return changed;
}

// Where the switch host's flash differs from the image but for the device's own data, each
// found where the flash's own base module says (compared with the device's by
// SwitchHostOwnChanged).
std::string SwitchHostImageDifference(const std::string& image, const std::string& after) {
    namespace swq = sim::dev::swq::nvm;
    if (image.size() != after.size() || after.size() < swq::kFlashBytes) return "the size";
    const std::vector<uint8_t> now(after.begin(), after.end());
    std::vector<bool> own(after.size(), false);
    auto mark = [&](uint64_t from, uint64_t length) {
        for (uint64_t i = from; i < from + length && i < own.size(); ++i) own[i] = true;
    };
    auto pointer = [&](uint32_t at) {
        return uint32_t{now[at]} << 16 | uint32_t{now[at + 1]} << 8 | now[at + 2];
    };
    // The checksums that cover own data are the update's: the base module's and module 18's.
    mark(126, 2);
    mark(pointer(13) + swq::kModuleBytes - 2, 2);
    mark(pointer(13) + swq::kMacRecords, 8 * swq::kPeps);
    mark(pointer(13) + swq::kFurtherRecords, swq::kFurtherRecordsBytes);
    mark(16, 1);
    mark(pointer(17), uint64_t{now[16]} * swq::kModuleBytes);
    for (uint32_t area = 0; area < swq::kVpdAreas; ++area)
        if (const uint32_t at = swq::VpdAreaOffset(now, area); at != 0)
            mark(at, swq::kVpdAreaBytes);
    for (size_t i = 0; i < after.size(); ++i)
        if (!own[i] && after[i] != image[i]) {
            char text[48];
            std::snprintf(text, sizeof text, "byte 0x%zX: 0x%02X, not 0x%02X", i, uint8_t(after[i]),
                          uint8_t(image[i]));
            return text;
        }
    return "";
}

// The switch host's update from the example's NVM, operation by operation: each region a 4 KiB
// erase per sector, then a 256-byte program per page; bank B (the new bank A), the base module,
// module 18, the switch to bank B (the base module again), bank A, the switch back, bank B. The
// flash keeps one copy of the base module and of module 18: the three erases of the base module
// and the erase of module 18, which the update survives by the copy of the flash it keeps in the
// package directory first.
std::vector<uint64_t> SwitchHostErases(uint64_t operations) {
    namespace swq = sim::dev::swq::nvm;
    constexpr uint64_t kModule = swq::kModuleBytes / 4096 + swq::kModuleBytes / 256;
    constexpr uint64_t kBank = swq::kBankBytes / 4096 + swq::kBankBytes / 256;
    constexpr uint64_t kBase = kBank, kSerials = kBank + kModule;
    constexpr uint64_t kSwitchToB = kBank + 2 * kModule;
    constexpr uint64_t kSwitchToA = kSwitchToB + kModule + kBank;
    if (operations != kSwitchToA + kModule + kBank) return {};
    return {kBase, kSerials, kSwitchToB, kSwitchToA};
}

// The EEPROM-only gigabit port's own words.
const std::vector<OwnSpan> kFelkuOwn = {{"MAC address", -1, 0x00, 3},
                                        {"part number", -1, 0x08, 2},
                                        {"LED words", -1, 0x14, 1, 0x0480},
                                        {"LED words", -1, 0x24, 1, 0x0480},
                                        {"boot set-up", -1, 0x30, 7},
                                        {"boot words", -1, 0x38, 4},
                                        {"VPD", 0x2F, 0, 128},
                                        {"alternate MAC address", 0x37, 0, 3},
                                        {"VLAN block", 0x3C, 0, 1},
                                        {"iSCSI block", 0x3D, 0, 0x20}};

}  // namespace

const std::vector<NvmRoad>& NvmRoads() {
    // The gigabit port of the example machine with its SPI EEPROM, and the example package's
    // newer EEPROM image: the port keeps its MAC address, part number, boot set-up, VPD and
    // iSCSI block. Its SPI EEPROM takes the update as a few page programs, and a cut at any of
    // them is survived: the next update writes every page again.
    static const std::vector<NvmRoad> roads = {
        {"gigabit-eeprom",
         "gqb-controller",
         0,
         "eeprom",
         "examples/package",
         0,
         {{"MAC address", -1, 0x00, 3},
          {"part number", -1, 0x08, 2},
          {"boot set-up", -1, 0x30, 2},
          {"boot words", -1, 0x36, 1},
          {"boot words", -1, 0x38, 1},
          {"VPD", 0x2F, 0, 128},
          {"iSCSI block", 0x3D, 0, 0x20}},
         nullptr,
         nullptr,
         nullptr,
         false,
         {"f62_eeprom_1_40.eep",
          true,
          0,
          0,
          kFelkuOwn,
          {0x3F},
          {},
          0,
          0,
          nullptr,
          false,
          R"({"image_version": 4737, "etrack": 2147486523, "mac": "02:7a:5c:00:00:00",
              "serial": "000000000000", "pxe": 304, "mng_revision": 3})",
          "80000B3A",
          "80000B3B",
          nullptr}},
        // The 40 GbE adapter's flash and the package's NVM image: an update that completes needs
        // a reboot; two updates leave the Shadow RAM in either bank.
        {"forty-gig-flash",
         "fty-40g",
         0,
         "flash",
         "examples/package",
         1,
         {},
         FtyOwnChanged,
         [](const std::string& expected, const std::string& after) {
             return BankedDifference(expected, after, kFtyBank, 0);
         },
         nullptr,
         false,
         {"z40_q2_0x80002a8c.bin",
          false,
          kFtyBank,
          0,
          kFtyOwn,
          {0x3F},
          {},
          0,
          0,
          FtyOwnWords,
          kFtyFpa25,
          R"({"nvm_version": 1121, "etrack": 2147494541, "fw_version": "4.61", "content_seed": 8,
              "mac": "02:7a:5c:ff:00:00", "features": {"0x0010": 1, "0x0020": 3, "0x0030": 1,
              "0x0040": 255, "0x0050": 7}, "oem_technology": 2,
              "pf_allocation": [273, 546, 819, 1365], "pba": "Z40G15-021"})",
          "80002A8C",
          "80002A8D",
          nullptr}},
        // The flash-backed gigabit port (the Sabri part) and the package's flash image: the new
        // firmware goes into the free area and the firmware swaps the pointers, so an update
        // after a cut that came after the swap puts the firmware back in its first place.
        {"gigabit-flash",
         "gqb-controller",
         0,
         "flash",
         "examples/package",
         0,
         {},
         SabriOwnChanged,
         SabriDifference,
         nullptr,
         false,
         {"f68_flash_3_02.bin",
          false,
          kSabriBank,
          kSabriSignature,
          kSabriOwn,
          {0x3F},
          {0x10},
          0x40,
          0x10000,
          nullptr,
          false,
          R"({"image_version": 771, "etrack": 2147487007, "firmware_version": 771,
              "mac": "02:7a:5c:00:00:00"})",
          "80000D1E",
          "80000D1F",
          nullptr}},
        // The 10 GbE ports: Yimda's firmware goes into the free area and the pointers swap;
        // Yorva's modules each take their turn through the free area. Both need a power cycle.
        {"ten-gig-yimda",
         "tenx-yimda",
         0,
         "flash",
         "examples/package",
         1,
         {},
         [](const std::string& before, const std::string& after) {
             return TenxOwnChanged("tenx-yimda", before, after);
         },
         [](const std::string& expected, const std::string& after) {
             static const MovingModules layout = {tenx::FindProfile("tenx-yimda")->bankBytes,
                                                  0,
                                                  {tenxnvm::kFirmwarePtrYimda},
                                                  tenxnvm::kFreeAreaPtrYimda,
                                                  kTenxModule,
                                                  tenxnvm::kChecksum};
             return MovedDifference(expected, after, layout);
         },
         nullptr,
         true,
         {"y30_t2_0x80002b3c.bin",
          false,
          tenx::FindProfile("tenx-yimda")->bankBytes,
          0,
          kTenxOwn,
          {tenxnvm::kChecksum},
          {tenxnvm::kFirmwarePtrYimda},
          tenxnvm::kFreeAreaPtrYimda,
          kTenxModule,
          nullptr,
          false,
          R"({"etrack": "0x80002B3D", "version": "0x2246", "firmware_version": "0x0105",
              "mac": "02:7a:5c:3f:00:00", "serial": "ZXPACKAGE031", "setup_word": "0x0098"})",
          "80002B3C",
          "80002B3D",
          nullptr}},
        {"ten-gig-yorva",
         "tenx-yorva",
         0,
         "flash",
         "examples/package",
         1,
         {},
         [](const std::string& before, const std::string& after) {
             return TenxOwnChanged("tenx-yorva", before, after);
         },
         [](const std::string& expected, const std::string& after) {
             static const MovingModules layout = {
                 tenx::FindProfile("tenx-yorva")->bankBytes,
                 0,
                 {tenxnvm::kFirmwarePtrYorva, tenxnvm::kPhyFirmwarePtr, tenxnvm::kOromPtr},
                 tenxnvm::kFreeAreaPtrYorva,
                 kTenxModule,
                 tenxnvm::kChecksum};
             return MovedDifference(expected, after, layout);
         },
         nullptr,
         false,
         {"y40_t2_0x80002b4d.bin",
          false,
          tenx::FindProfile("tenx-yorva")->bankBytes,
          0,
          kYorvaOwn,
          {tenxnvm::kChecksum},
          {tenxnvm::kFirmwarePtrYorva, tenxnvm::kPhyFirmwarePtr, tenxnvm::kOromPtr},
          tenxnvm::kFreeAreaPtrYorva,
          kTenxModule,
          nullptr,
          false,
          R"({"etrack": "0x80002B4E", "version": "0x2246", "firmware_version": "0x0105",
              "mac": "02:7a:5c:3f:01:00", "serial": "ZXPACKAGE041", "setup_word": "0x0098"})",
          "80002B4D",
          "80002B4E",
          nullptr}},
        // The switch host's flash and the package's NVM image: the inactive bank first, the base
        // module and module 18, the switch to it, then the other bank; a power cycle boots the
        // new image. Every byte goes through the SPI controller four at a time, an
        // update of minutes under a sanitizer.
        {"switch-host-flash",
         "swq-host",
         0,
         "flash",
         "examples/package",
         1,
         {},
         SwitchHostOwnChanged,
         nullptr,
         nullptr,
         true,
         {"s60_nvm_0x80001b00.bin",
          false,
          0,
          0,
          {},
          {},
          {},
          0,
          0,
          nullptr,
          false,
          R"({"etrack": "0x80001B01", "nvm_version": "01.21.0", "content_seed": 6,
              "mac": "02:7a:5c:ff:60:00", "serial": "PACKAGE60", "board_serial": "PACKAGESN01",
              "platform_version": 5})",
          "80001B00",
          "80001B01",
          SwitchHostImageDifference},
         SwitchHostErases},
    };
    return roads;
}

const NvmRoad& FindRoad(const std::string& name) {
    for (const NvmRoad& road : NvmRoads())
        if (name == road.name) return road;
    return NvmRoads().front();
}

std::string TestName(const NvmRoad& road) {
    std::string name = road.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

void PrintTo(const NvmRoad& road, std::ostream* out) {
    *out << road.name;
}

uint16_t WordAt(const std::string& bytes, uint32_t index) {
    if (2 * uint64_t(index) + 1 >= bytes.size()) return 0xFFFF;
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * index]) |
                                 static_cast<uint8_t>(bytes[2 * index + 1]) << 8);
}

std::string PlainDifference(const std::string& expected, const std::string& after) {
    const int64_t at = FirstDifference(expected, after);
    return at < 0 ? "" : "word " + std::to_string(at);
}

std::string BankedDifference(const std::string& expected, const std::string& after, uint32_t bank,
                             uint32_t signature) {
    if (expected.size() != after.size()) return "the size";
    if (expected.size() < 2 * uint64_t(bank)) return PlainDifference(expected, after);
    auto valid = [&](const std::string& image) -> uint32_t {
        return (static_cast<uint8_t>(image[signature]) & 0xC0) == 0x40 ? 0 : bank;
    };
    for (uint32_t i = 0; i < bank; i += 2)
        if (expected.compare(valid(expected) + i, 2, after, valid(after) + i, 2) != 0)
            return "Shadow RAM word " + std::to_string(i / 2);
    const int64_t at = FirstDifference(expected.substr(2 * bank), after.substr(2 * bank));
    return at < 0 ? "" : "word " + std::to_string(at + bank);
}

int64_t FirstDifference(const std::string& a, const std::string& b) {
    const size_t n = std::max(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (i >= a.size() || i >= b.size() || a[i] != b[i]) return static_cast<int64_t>(i / 2);
    return -1;
}

std::vector<uint16_t> ValidBank(const std::string& image, uint32_t bank, uint32_t signature) {
    std::vector<uint16_t> words;
    for (uint32_t base : {0u, bank}) {
        if (image.size() < base + uint64_t{bank} || signature >= bank ||
            (static_cast<uint8_t>(image[base + signature]) & 0xC0) != 0x40)
            continue;
        for (uint32_t i = 0; i < bank / 2; ++i) words.push_back(WordAt(image, base / 2 + i));
        break;
    }
    return words;
}

std::string SpansChanged(const std::vector<OwnSpan>& spans, const std::vector<uint16_t>& before,
                         const std::vector<uint16_t>& after) {
    auto word = [](const std::vector<uint16_t>& w, uint64_t i) -> uint16_t {
        return i < w.size() ? w[i] : 0xFFFF;
    };
    auto start = [&](const OwnSpan& span, const std::vector<uint16_t>& w) -> uint64_t {
        return span.offset + (span.pointer >= 0 ? word(w, uint32_t(span.pointer)) : 0u);
    };
    std::string changed;
    for (const OwnSpan& span : spans) {
        // A pointer to nothing: the device has no such data.
        if (span.pointer >= 0 && (word(before, uint32_t(span.pointer)) == 0 ||
                                  word(before, uint32_t(span.pointer)) == 0xFFFF))
            continue;
        const uint64_t from = start(span, before), to = start(span, after);
        for (uint32_t i = 0; i < span.words; ++i) {
            if (((word(before, from + i) ^ word(after, to + i)) & span.mask) == 0) continue;
            changed += std::string(changed.empty() ? "" : ", ") + span.what + " (word " +
                       std::to_string(to + i) + ")";
            break;
        }
    }
    return changed;
}

namespace {

// A module's byte offset from its pointer word, or false for a pointer to nowhere.
bool PointedOffset(uint16_t pointer, uint64_t* offset) {
    if (pointer == 0 || pointer == 0xFFFF) return false;
    *offset = (pointer & 0x8000) ? uint64_t{pointer & 0x7FFFu} << 12 : pointer;
    return true;
}

}  // namespace

std::string MovedDifference(const std::string& expected, const std::string& after,
                            const MovingModules& layout) {
    if (expected.size() != after.size()) return "the size";
    const std::vector<uint16_t> want = ValidBank(expected, layout.bank, layout.signature);
    const std::vector<uint16_t> have = ValidBank(after, layout.bank, layout.signature);
    if (want.empty() || have.empty()) return "no valid Shadow RAM bank";
    std::vector<uint16_t> moving = layout.modules;
    moving.push_back(layout.freeArea);
    bool moved = false;
    for (uint16_t p : moving) moved = moved || want[p] != have[p];
    for (uint32_t i = 0; i < want.size(); ++i) {
        const bool pointer = std::find(moving.begin(), moving.end(), i) != moving.end();
        if (!pointer && !(moved && i == layout.checksum) && want[i] != have[i])
            return "Shadow RAM word " + std::to_string(i) + ": " + std::to_string(have[i]) +
                   ", not " + std::to_string(want[i]);
    }
    // The bytes no module nor free area of either image covers, and the banks, are compared
    // byte for byte below; the modules through their pointers here.
    std::vector<bool> covered(expected.size(), false);
    const uint64_t banks = std::min<uint64_t>(covered.size(), 2 * uint64_t{layout.bank});
    std::fill(covered.begin(), covered.begin() + banks, true);
    for (uint16_t p : moving) {
        uint64_t from = 0, to = 0;
        if (!PointedOffset(want[p], &from) || !PointedOffset(have[p], &to) ||
            from + layout.moduleBytes > expected.size() || to + layout.moduleBytes > after.size())
            return "the pointer word " + std::to_string(p);
        std::fill(covered.begin() + from, covered.begin() + from + layout.moduleBytes, true);
        std::fill(covered.begin() + to, covered.begin() + to + layout.moduleBytes, true);
        if (p != layout.freeArea &&
            expected.compare(from, layout.moduleBytes, after, to, layout.moduleBytes) != 0)
            return "the module of pointer word " + std::to_string(p);
    }
    for (size_t i = 0; i < expected.size(); ++i)
        if (!covered[i] && expected[i] != after[i]) return "word " + std::to_string(i / 2);
    return "";
}

namespace {

std::vector<uint16_t> Words(const std::string& bytes) {
    std::vector<uint16_t> words(bytes.size() / 2);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = WordAt(bytes, i);
    return words;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

}  // namespace

std::string ImageBytes(const ImageLayout& layout, const std::string& file) {
    if (!layout.words) return file;
    // Hexadecimal words, a ';' comment to the end of its line.
    std::string bytes, token;
    bool comment = false;
    auto flush = [&] {
        if (token.empty()) return;
        const unsigned long word = std::stoul(token, nullptr, 16);
        bytes.push_back(static_cast<char>(word & 0xFF));
        bytes.push_back(static_cast<char>(word >> 8 & 0xFF));
        token.clear();
    };
    for (char c : file) {
        if (c == '\n') comment = false;
        if (comment) continue;
        if (c == ';') comment = true;
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0 && !comment)
            token.push_back(c);
        else
            flush();
    }
    flush();
    return bytes;
}

std::string ImageDifference(const ImageLayout& layout, const std::string& image,
                            const std::string& before, const std::string& after) {
    if (layout.differs != nullptr) return layout.differs(image, after);
    if (image.size() > after.size()) return "the image is larger than the memory";
    auto view = [&](const std::string& bytes) {
        return layout.bank != 0 ? ValidBank(bytes, layout.bank, layout.signature) : Words(bytes);
    };
    const std::vector<uint16_t> want = view(image), had = view(before), have = view(after);
    if (want.empty() || had.empty() || have.empty()) return "no valid Shadow RAM bank";
    const std::string changed = SpansChanged(layout.own, had, have);
    if (!changed.empty()) return "the device's own data: " + changed;

    // Which words of the memory read are whose: the device's own (through its pointers as the
    // memory has them now), computed, or a moving module's pointer.
    enum Owner : uint8_t { kImage, kDevice, kComputed, kPointer };
    std::vector<Owner> owner(have.size(), kImage);
    auto mark = [&](uint64_t word, Owner who) {
        if (word < owner.size()) owner[word] = who;
    };
    std::vector<uint16_t> mask(have.size(), 0);
    for (const OwnSpan& span : layout.own) {
        uint64_t from = span.offset;
        if (span.pointer >= 0) {
            const uint16_t pointer = uint32_t(span.pointer) < have.size() ? have[span.pointer] : 0;
            if (pointer == 0 || pointer == 0xFFFF) continue;
            from += pointer;
        }
        for (uint64_t i = from; i < from + span.words && i < have.size(); ++i) {
            mask[i] |= span.mask;
            if (mask[i] == 0xFFFF) owner[i] = kDevice;
        }
    }
    if (layout.ownWords != nullptr)
        for (const auto& [was, is] : layout.ownWords(had, have)) {
            if (was >= had.size() || is >= have.size() || had[was] != have[is])
                return "the device's own word " + Hex(is) + ": " + Hex(have[is]) + ", not " +
                       Hex(had[was]);
            mark(is, kDevice);
        }
    for (uint16_t w : layout.computed) mark(w, kComputed);
    for (uint16_t w : layout.modules) mark(w, kPointer);
    if (!layout.modules.empty()) mark(layout.freeArea, kPointer);

    // In a memory without banks, the words past the image are the device's.
    const size_t imageWords = layout.bank != 0 ? want.size() : image.size() / 2;
    for (uint32_t i = 0; i < have.size(); ++i) {
        const uint16_t device = i < had.size() ? had[i] : 0xFFFF;
        const uint16_t expected = i < imageWords ? want[i] : device;
        const uint16_t merged = static_cast<uint16_t>((expected & ~mask[i]) | (device & mask[i]));
        if (owner[i] == kImage && have[i] != merged)
            return "word " + Hex(i) + ": " + Hex(have[i]) + ", not " + Hex(merged) +
                   (mask[i] != 0 ? " (bits " + Hex(mask[i]) + " the device's)" : "");
    }
    if (layout.bank == 0) return "";

    // Past the banks: the moving modules where each memory's pointer says, the rest byte for byte.
    std::vector<bool> covered(after.size(), false);
    std::fill(covered.begin(),
              covered.begin() + std::min<uint64_t>(covered.size(), 2 * uint64_t{layout.bank}),
              true);
    if (layout.keepingArea != 0) {
        const uint16_t p = layout.keepingArea;
        uint64_t from = 0;
        if (uint32_t{p} + 1 >= want.size() || want[p] != have[p] || want[p + 1] != have[p + 1] ||
            !PointedOffset(want[p], &from))
            return "the pointer word " + Hex(p);
        const uint64_t to = std::min<uint64_t>(covered.size(), from + uint64_t{want[p + 1]} * 4096);
        if (from < to) std::fill(covered.begin() + from, covered.begin() + to, true);
    }
    std::vector<uint16_t> moving = layout.modules;
    if (!moving.empty()) moving.push_back(layout.freeArea);
    for (uint16_t p : moving) {
        uint64_t from = 0, to = 0;
        if (!PointedOffset(want[p], &from) || !PointedOffset(have[p], &to) ||
            from + layout.moduleBytes > image.size() || to + layout.moduleBytes > after.size())
            return "the pointer word " + Hex(p);
        std::fill(covered.begin() + from, covered.begin() + from + layout.moduleBytes, true);
        std::fill(covered.begin() + to, covered.begin() + to + layout.moduleBytes, true);
        if (p != layout.freeArea &&
            image.compare(from, layout.moduleBytes, after, to, layout.moduleBytes) != 0)
            return "the module of pointer word " + Hex(p);
    }
    for (size_t i = 0; i < after.size(); ++i) {
        const char expected = i < image.size() ? image[i] : before[i];
        if (!covered[i] && after[i] != expected)
            return "byte " + Hex(uint32_t(i)) + ": " + Hex(uint8_t(after[i])) + ", not " +
                   Hex(uint8_t(expected));
    }
    return "";
}

namespace {

nlohmann::json ReadMachine(const Machine& machine) {
    return nlohmann::json::parse(testsupport::ReadFile(machine.RootFile("machine.json")), nullptr,
                                 false);
}

}  // namespace

RoadMachine::RoadMachine(const NvmRoad& road) : road_(road) {
    if (!machine_.ok()) {
        error_ = machine_.error();
        return;
    }
    nlohmann::json machine = ReadMachine(machine_);
    uint32_t seen = 0;
    for (const auto& f : machine["functions"]) {
        if (f.value("model", "") != road.model || !f.contains("memories") ||
            !f["memories"].is_object() || !f["memories"].contains(road.memory) ||
            seen++ != road.instance)
            continue;
        location_ = f.value("location", "");
        memory_ = machine_.RootFile(f["memories"][road.memory].value("file", ""));
    }
    if (location_.empty()) {
        absent_ = true;
        error_ = std::string("the example machine has no function ") + road.model + " #" +
                 std::to_string(road.instance) + " with the memory " + road.memory;
    } else if (Memory().empty())
        error_ = std::string("the function ") + location_ + " has an empty " + road.memory;
    if (!error_.empty()) return;

    // The other adapters go, so that every pass is about this one alone (an adapter already up
    // to date would make a pass answer "skipped"); functions without memories (bridges) and
    // those that share a memory file with the road's (the other ports of its device) stay.
    std::string file;
    for (const auto& f : machine["functions"])
        if (f.value("location", "") == location_)
            file = f["memories"][road.memory].value("file", "");
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& f : machine["functions"]) {
        bool keep = !f.contains("memories") || f["memories"].empty();
        if (f.contains("memories"))
            for (const auto& m : f["memories"])
                keep = keep || (m.is_object() && m.value("file", "") == file);
        if (keep) kept.push_back(f);
    }
    machine["functions"] = kept;
    if (!testsupport::WriteFile(machine_.RootFile("machine.json"), machine.dump(2) + "\n"))
        error_ = "cannot write machine.json";
}

std::string RoadMachine::Memory() const {
    return testsupport::ReadFile(memory_);
}

bool RoadMachine::SetMemory(const std::string& bytes) const {
    return testsupport::WriteFile(memory_, bytes);
}

bool RoadMachine::SetFaults(const std::vector<std::string>& faults) const {
    return e2e::SetFaults(machine_, location_, faults);
}

std::string RoadMachine::Package() const {
    return package_.empty() ? PrivatePackage(testsupport::BuildDir() + "/" + road_.package)
                            : package_;
}

bool RoadMachine::Discover(std::string* why) {
    log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
    Output run = RunHost(machine_,
                         {"--log", log_, "discover", "--package", Package(), "--out", Discovery()});
    if (run.exitCode == 0) return true;
    *why = "discovery ended with " + std::to_string(run.exitCode) + ": " + run.text + LogText();
    return false;
}

Output RoadMachine::Update(const std::vector<std::pair<std::string, std::string>>& env) {
    log_ = machine_.RunFile("romsmith" + std::to_string(++runs_) + ".log");
    std::vector<std::string> args = {"--log", log_};
    for (const std::string& a : UpdateArgs()) args.push_back(a);
    return RunHost(machine_, args, env);
}

std::vector<std::string> RoadMachine::UpdateArgs() const {
    return {"flash-with-file", "--discovery", Discovery(), "--package", Package()};
}

std::string RoadMachine::OwnDataChanged(const std::string& before, const std::string& after) const {
    if (road_.ownChanged != nullptr) return road_.ownChanged(before, after);
    return SpansChanged(road_.own, Words(before), Words(after));
}

}  // namespace e2e
