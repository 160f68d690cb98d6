/*
 * Checks how a JSON machine description is parsed, where the parser puts BARs that name no
 * address, how a finished parse passes from one reader to the next, and how PCI locations convert
 * to text and to words. The fixture builds one valid probe machine in a temporary directory; the
 * tests copy its JSON, change the copy and parse it against that directory. A refusal can
 * therefore be traced to the one change made, while links, FIFOs and files a test creates stay
 * there for the rest of that test. BAR placement is checked both against address rules and against
 * a separate walk over the taken ranges.
 */
#include "platform/sim/description.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/kept_description.h"
#include "tests/platform/sim/test_model.h"
#include "tests/support/temp_root.h"

using nlohmann::json;

namespace {

// The tests address functions by index: functions[1] is the bridge at 0000:00:1c.0, functions[2]
// the probe at 0000:03:00.0 and functions[3] the second function of the same device, 0000:03:00.1.
// Reordering the base machine shifts both the mutations and the indexes in the expected messages.
// GoogleTest builds a new fixture object for each test, so a change to base_ or dir_ does not
// reach the next one.
class DescriptionTest : public ::testing::Test {
  protected:
    // The probe model is registered before anything is parsed because the parser refuses a model
    // name it does not know. A failed ASSERT here keeps the test body from running on a
    // half-written machine.
    void SetUp() override {
        testsupport::RegisterTestProbe();
        base_ = testsupport::ProbeMachine();
        ASSERT_TRUE(testsupport::WriteMachine(dir_.path(), base_));
    }
    // The base directory is always dir_, so relative memory and capture names in the JSON resolve
    // against the files written in SetUp.
    bool Parse(const json& j, sim::Description* d, std::string* error) {
        return sim::ParseDescription(j, dir_.path(), d, error);
    }
    // Returns a reference into the caller's JSON, so an assignment through it changes j itself.
    json& Probe(json& j) { return j["functions"][2]; }

    testsupport::TempDir dir_;
    json base_;
};

// Each row breaks one thing in an otherwise valid machine and gives a part of the error that must
// come back. Matching a part that names the field proves the parse failed for the intended reason,
// and not on some other check that happened to run first.
TEST_F(DescriptionTest, RefusesBadDescriptionsNamingTheField) {
    struct Case {
        const char* what;
        std::function<void(json&)> mutate;
        const char* message;  // a part of the error
    };
    // The explicit json& return type matters: with a plain deduced type the lambda would return a
    // copy, the mutations would change that copy, and the machine under test would stay valid.
    auto probe = [](json& j) -> json& { return j["functions"][2]; };
    // Its 4096 bytes equal the length of nvm/probe0.bin, so the cases that link to it cannot be
    // refused for a wrong size; only the way out of the directory is left as the reason.
    testsupport::TempDir outside;  // a memory file of the right size beside the machine
    ASSERT_TRUE(testsupport::WriteFile(outside.file("away.bin"), std::string(4096, '\xFF')));
    const Case cases[] = {
        {"not an object", [](json& j) { j = json::array(); }, "must be a JSON object"},
        {"no functions", [](json& j) { j.erase("functions"); }, "functions: must be an array"},
        {"short location", [&](json& j) { probe(j)["location"] = "0000:03:00"; },
         "functions[2].location: must read"},
        {"device 0x20", [&](json& j) { probe(j)["location"] = "0000:03:20.0"; },
         "functions[2].location"},
        {"function 8", [&](json& j) { probe(j)["location"] = "0000:03:00.8"; },
         "functions[2].location"},
        {"not hex", [&](json& j) { probe(j)["location"] = "0000:0g:00.0"; },
         "functions[2].location"},
        {"duplicate location", [&](json& j) { j["functions"][3]["location"] = "0000:03:00.0"; },
         "is also the location of functions[2]"},
        {"no vendor", [&](json& j) { probe(j).erase("vendor"); },
         "(0000:03:00.0): vendor: is missing"},
        {"vendor too wide", [&](json& j) { probe(j)["vendor"] = 0x10000; },
         "vendor: 0x10000 is larger"},
        {"vendor all ones", [&](json& j) { probe(j)["vendor"] = "0xFFFF"; },
         "vendor: 0xFFFF is not a vendor id"},
        {"bad number text", [&](json& j) { probe(j)["device"] = "0x12G4"; },
         "device: \"0x12G4\" is not a number"},
        {"class too wide", [&](json& j) { probe(j)["class"] = "0x1000000"; },
         "class: 0x1000000 is larger"},
        {"BAR size not a power of two", [&](json& j) { probe(j)["bars"][0]["size"] = "0x3000"; },
         "bars[0].size: 0x3000 is not a power of two"},
        {"I/O BAR too large", [&](json& j) { probe(j)["bars"][2]["size"] = 512; }, "bars[2].size"},
        {"BAR slot used twice", [&](json& j) { probe(j)["bars"][2]["index"] = 3; },
         "bars[2].index: BAR slot 3 is already used"},
        {"mem64 at slot 5",
         [&](json& j) {
             // The whole entry is replaced so that kind and slot change together. A function has
             // BAR slots 0 to 5, and a 64-bit BAR fills two, so one at slot 5 would need a slot 6.
             probe(j)["bars"][2] = {{"index", 5}, {"kind", "mem64"}, {"size", 4096}};
         },
         "a 64-bit BAR needs this slot and the next one"},
        {"unknown BAR kind", [&](json& j) { probe(j)["bars"][0]["kind"] = "mem16"; },
         "bars[0].kind"},
        {"BAR address misaligned", [&](json& j) { probe(j)["bars"][0]["address"] = "0xC0010000"; },
         "bars[0].address: 0xC0010000 is not aligned"},
        {"BARs overlapping",
         [&](json& j) {
             // Both BARs are aligned and inside the memory window, so the overlap is the only
             // fault. The error names the BAR of functions[2] as the one already there.
             probe(j)["bars"][0]["address"] = "0xC0000000";
             j["functions"][3]["bars"][0]["address"] = "0xC0000000";
         },
         "overlaps 0000:03:00.0 bars[0]"},
        {"BAR over DMA RAM", [&](json& j) { probe(j)["bars"][0]["address"] = "0x10000000"; },
         "overlaps DMA RAM"},
        {"BAR over ECAM", [&](json& j) { probe(j)["bars"][0]["address"] = "0xE0000000"; },
         "overlaps the ECAM window"},
        {"I/O BAR over 0xCF8", [&](json& j) { probe(j)["bars"][2]["address"] = "0xCE0"; },
         "overlaps the configuration ports"},
        {"unknown capability", [&](json& j) { probe(j)["capabilities"][0]["type"] = "agp"; },
         "capabilities[0].type: unknown capability \"agp\""},
        {"capability twice",
         [&](json& j) {
             probe(j)["capabilities"][1] = {{"type", "pm"}};
         },
         "\"pm\" is listed twice"},
        {"capability offsets overlap",
         [&](json& j) {
             // Both offsets lie in the allowed 0x40..0xFF, so the range check passes and the
             // second capability is refused only because it starts 4 bytes into the first.
             probe(j)["capabilities"][0]["offset"] = "0x40";
             probe(j)["capabilities"][1]["offset"] = "0x44";
         },
         "capabilities[1].offset: overlaps another capability"},
        {"capability below 0x40", [&](json& j) { probe(j)["capabilities"][0]["offset"] = "0x3C"; },
         "capabilities[0].offset: must lie in 0x40..0xFF"},
        {"MSI-X table in an I/O BAR",
         [&](json& j) { probe(j)["capabilities"][3]["table_bar"] = 4; },
         "msix.table_bar: BAR 4 is not a memory BAR"},
        {"MSI-X table beyond its BAR",
         [&](json& j) { probe(j)["capabilities"][3]["table_offset"] = "0x3F80"; },
         "the MSI-X table does not fit in BAR 2"},
        {"extended capabilities without PCIe", [&](json& j) { probe(j)["capabilities"].erase(2); },
         "extended_capabilities: need a \"pcie\" capability"},
        {"first extended capability elsewhere",
         [&](json& j) { probe(j)["extended_capabilities"][0]["offset"] = "0x200"; },
         "must be at 0x100"},
        {"SR-IOV with more VFs than it has",
         [&](json& j) { probe(j)["extended_capabilities"][2]["num_vfs"] = 9; },
         "num_vfs: is larger than total_vfs"},
        {"bridge without buses", [&](json& j) { j["functions"][1].erase("bridge"); },
         "(0000:00:1c.0): bridge: is missing"},
        {"bridge secondary below primary",
         [&](json& j) { j["functions"][1]["bridge"]["secondary"] = 0; },
         "bridge.secondary: must be above the primary bus"},
        {"bridge subordinate below secondary",
         [&](json& j) { j["functions"][1]["bridge"]["subordinate"] = 2; }, "bridge.subordinate"},
        {"bad interrupt pin", [&](json& j) { probe(j)["interrupt"]["pin"] = "E"; },
         "interrupt.pin"},
        {"unknown model", [&](json& j) { probe(j)["model"] = "no-such-model"; },
         "model: unknown model \"no-such-model\""},
        {"memories without a model", [&](json& j) { probe(j).erase("model"); },
         "model: is missing"},
        {"memory file missing",
         [&](json& j) { probe(j)["memories"]["nvm"]["file"] = "nvm/absent.bin"; },
         "memories.nvm.file: nvm/absent.bin does not exist"},
        {"memory of the wrong size", [&](json& j) { probe(j)["memories"]["nvm"]["size"] = 8192; },
         "memories.nvm.size: the file nvm/probe0.bin holds 4096 bytes, not 8192"},
        {"memory outside the root",
         [&](json& j) { probe(j)["memories"]["nvm"]["file"] = "../outside.bin"; },
         "must be a relative path inside"},
        {"memory at an absolute path",
         [&](json& j) { probe(j)["memories"]["nvm"]["file"] = "/etc/hostname"; },
         "must be a relative path inside"},
        {"memory that is a link out of the machine's directory",
         [&](json& j) {
             // Here the last part of the path is the link. The name itself is relative and has no
             // "..", so a check of the text alone would accept it; the path has to be resolved.
             std::filesystem::create_symlink(outside.file("away.bin"), dir_.file("nvm/away.bin"));
             probe(j)["memories"]["nvm"]["file"] = "nvm/away.bin";
         },
         "memories.nvm.file: nvm/away.bin leads out of the machine's directory"},
        {"memory in a directory that is a link out of the machine's",
         [&](json& j) {
             // Here the link is a directory in the middle of the path and the file at its end is a
             // regular one, so testing just the last part for a link would miss it.
             std::filesystem::create_directory_symlink(outside.path(), dir_.file("away"));
             probe(j)["memories"]["nvm"]["file"] = "away/away.bin";
         },
         "memories.nvm.file: away/away.bin leads out of the machine's directory"},
        {"fault not a text", [&](json& j) { probe(j)["faults"] = {1}; },
         "faults[0]: must be a text"},
        {"capture not a file name", [&](json& j) { probe(j)["params"]["capture"] = 5; },
         "params.capture: must name a file"},
        {"capture out of the machine's directory",
         [&](json& j) { probe(j)["params"]["capture"] = "../frames.pcap"; },
         "params.capture: \"../frames.pcap\" must be an absolute path or a relative path"},
        {"capture into a missing directory",
         [&](json& j) { probe(j)["params"]["capture"] = "missing/frames.pcap"; },
         "missing is not a directory"},
        {"capture into a FIFO",
         [&](json& j) {
             ::mkfifo((dir_.path() + "/frames.fifo").c_str(), 0600);
             // A capture path that already exists must be a regular file. Opening a FIFO for
             // writing can block until a reader appears, which would hang the machine at its first
             // frame.
             probe(j)["params"]["capture"] = "frames.fifo";
         },
         "frames.fifo is not a regular file"},
        {"capture that is a link",
         [&](json& j) {
             // The link's target was never created, so the link dangles. A check that follows
             // links would find nothing there and take the name as free; the link itself has to be
             // examined.
             std::filesystem::create_symlink(outside.file("frames.pcap"), dir_.file("link.pcap"));
             probe(j)["params"]["capture"] = "link.pcap";
         },
         "link.pcap is a symbolic link, which a capture never writes through"},
        // A capture is made anew with the first frame: never over a file the machine keeps.
        {"capture over another function's memory",
         [&](json& j) {
             // The capture belongs to functions[3] and the memory to functions[2], so the check
             // must compare a capture with the memories of other functions as well as its own.
             j["functions"][3]["params"] = {{"capture", "nvm/probe0.bin"}};
         },
         "nvm/probe0.bin is memory nvm of 0000:03:00.0: a capture never writes"},
        {"capture over the description",
         [&](json& j) { probe(j)["params"]["capture"] = "machine.json"; },
         "/machine.json is the machine's description: a capture never writes"},
        {"DMA RAM of 0", [](json& j) { j["dma_ram_mb"] = 0; }, "dma_ram_mb"},
        {"DMA RAM too large", [](json& j) { j["dma_ram_mb"] = 4096; }, "dma_ram_mb"},
        {"ASF without ACPI",
         [](json& j) {
             // ASF! is an ACPI table, found through the ACPI root tables, so it cannot be offered
             // with ACPI switched off.
             j["firmware"] = {{"acpi", false}, {"asf", true}};
         },
         "firmware.asf: needs firmware.acpi"},
        {"iBFT naming an absent NIC",
         [](json& j) {
             // The location is well formed, so it passes the syntax check and fails only because
             // no function sits at it.
             j["firmware"] = {{"ibft", {{"nics", {"0000:09:00.0"}}}}};
         },
         "firmware.ibft.nics[0]: names no function"},
        {"more segments than the MCFG table holds before ASF!",
         [&](json& j) {
             // Segments 1 to 13 are added to the base machine's segment 0, which makes 14, one
             // more than the table holds.
             for (int s = 1; s <= 13; ++s) {
                 json f = j["functions"][0];
                 char location[16];
                 // The segment is written in hexadecimal, as the parser reads it: s = 10 gives
                 // "000a:00:00.0".
                 std::snprintf(location, sizeof location, "%04x:00:00.0", s);
                 f["location"] = location;
                 j["functions"].push_back(f);
             }
             j["firmware"] = {{"asf", true}};
         },
         "firmware.mcfg: the machine's 14 segments do not fit its MCFG table (at most 13"},
        {"more devices with an interrupt pin than the $PIR table holds",
         [&](json& j) {
             // 128 buses of 32 devices make 4096, and the base machine brings one more device with
             // a pin: 4097 against a limit of 4090. The buses run from 0x10 to 0x8F, clear of the
             // probe's bus 3.
             for (int bus = 0x10; bus < 0x10 + 128; ++bus)
                 for (int dev = 0; dev < 32; ++dev) {
                     json f = j["functions"][0];
                     char location[16];
                     std::snprintf(location, sizeof location, "0000:%02x:%02x.0", bus, dev);
                     f["location"] = location;
                     // Only devices with an interrupt pin count towards the table, so each copy is
                     // given one.
                     f["interrupt"] = {{"pin", "A"}};
                     j["functions"].push_back(f);
                 }
             j["firmware"] = {{"pir", true}};
         },
         "firmware.pir: the machine's 4097 devices with an interrupt pin do not fit its $PIR "
         "table (at most 4090)"},
        {"iBFT OEM id too long",
         [](json& j) {
             // Seven characters, one more than the six-byte OEM id field of an ACPI table header.
             j["firmware"] = {{"ibft", {{"oem_id", "KORVASH"}}}};
         },
         "oem_id"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps the JSON changes apart. Changes to the directory do
        // carry over to later cases, which is why the links and the FIFO above all have different
        // names.
        json j = base_;
        c.mutate(j);
        sim::Description d;
        std::string error;
        // EXPECT and not ASSERT, so one wrong case is reported by name and the rest still run.
        EXPECT_FALSE(Parse(j, &d, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
    // A link that stays inside the directory is followed.
    std::filesystem::create_symlink("probe0.bin", dir_.file("nvm/alias.bin"));
    json j = base_;
    probe(j)["memories"]["nvm"]["file"] = "nvm/alias.bin";
    sim::Description d;
    std::string error;
    // This accepted parse also shows that the base machine is valid with the leftover links and
    // the FIFO lying in its directory, so the refusals above came from the mutated JSON.
    EXPECT_TRUE(Parse(j, &d, &error)) << error;
}

// Compares each placed BAR with all those before it, so every pair is checked once. The fixed BAR
// sits in the memory window, where an allocator that handled BARs strictly in order could already
// have put another one.
TEST_F(DescriptionTest, AssignsAlignedDisjointBarsAndMarksMultiFunctionDevices) {
    sim::Description d;
    std::string error;
    json j = base_;
    j["functions"][3]["bars"][0]["address"] = "0xC0000000";  // a fixed BAR the others avoid
    ASSERT_TRUE(Parse(j, &d, &error)) << error;
    struct Placed {
        uint64_t start, end;
        bool io;
    };
    std::vector<Placed> placed;
    for (const auto& f : d.functions) {
        for (const auto& b : f.bars) {
            bool io = b.kind == sim::BarKind::kIo;
            EXPECT_EQ(b.address % b.size, 0u) << f.location << " bar " << b.index;
            if (io) {
                EXPECT_GE(b.address, sim::kIoBase);
            } else {
                EXPECT_GE(b.address, sim::kMmioBase);
                EXPECT_LE(b.address + b.size, sim::kMmioEnd);
            }
            for (const auto& p : placed) {
                // I/O ports and memory are separate address spaces, so equal numbers in the two do
                // not collide. Ranges are half open: a BAR may start exactly where another ends.
                if (p.io == io) {
                    EXPECT_TRUE(b.address >= p.end || b.address + b.size <= p.start);
                }
            }
            placed.push_back({b.address, b.address + b.size, io});
        }
    }
    EXPECT_EQ(d.Find({0, 3, 0, 1})->bars[0].address, 0xC0000000u);
    // Functions 0 and 1 share device 0000:03:00, and both are marked, not just function 0. The
    // function at 0000:00:00.0 is alone on its device and stays unmarked.
    EXPECT_TRUE(d.Find({0, 3, 0, 0})->multiFunction);
    EXPECT_TRUE(d.Find({0, 3, 0, 1})->multiFunction);
    EXPECT_FALSE(d.Find({0, 0, 0, 0})->multiFunction);
    // The relative file name of the description comes out joined to the base directory.
    EXPECT_EQ(d.Find({0, 3, 0, 0})->memories.at("nvm").path, dir_.path() + "/nvm/probe0.bin");
}

// A server of many large adapters: the 64-bit BARs leave the area below 4 GiB to the 32-bit ones
// once the area cannot hold them all; while it can, every BAR stays below 4 GiB. 32-bit BARs that
// need more than the 512 MiB below the ECAM window take the window down to 2 GiB; beyond that
// the machine is refused.
TEST_F(DescriptionTest, SixtyFourBitBarsGoAbove4GiBWhenTheLowAreaIsFull) {
    // Builds the base machine plus one adapter per bus from 0x40 up, each with a 16 MiB BAR of the
    // given kind and a 32 KiB 32-bit one. Keep the count at 192 or less: the next adapter would
    // wrap to bus 0 and take the location 0000:00:00.0, which the base machine already uses.
    auto machineOf = [&](int adapters, const char* kind) {
        json j = base_;
        for (int i = 0; i < adapters; ++i) {
            char location[24];
            std::snprintf(location, sizeof location, "0000:%02x:00.0", (0x40 + i) & 0xFF);
            j["functions"].push_back({{"location", location},
                                      {"vendor", "0x7A5C"},
                                      {"device", "0x0100"},
                                      {"class", "0x020000"},
                                      {"bars",
                                       {{{"index", 0}, {"kind", kind}, {"size", "0x1000000"}},
                                        {{"index", 3}, {"kind", "mem32"}, {"size", "0x8000"}}}}});
        }
        return j;
    };
    struct Case {
        int adapters;
        const char* kind;
        bool fits;
        int above;        // BARs placed above 4 GiB
        uint64_t lowest;  // the lowest address the window below 4 GiB reached
    } cases[] = {
        {8, "mem64", true, 0, sim::kMmioBase},         // 128 MiB: all below 4 GiB, as before
        {64, "mem64", true, 64, sim::kMmioBase},       // 1 GiB of 64-bit BARs
        {64, "mem32", true, 0, sim::kMmioLowestBase},  // 1 GiB of 32-bit BARs
        {100, "mem32", false, 0, 0},                   // more than 1.5 GiB of 32-bit BARs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.adapters) + " " + c.kind);
        sim::Description d;
        std::string error;
        // ASSERT, because the checks below read a description that means nothing if the parse went
        // the wrong way.
        ASSERT_EQ(Parse(machineOf(c.adapters, c.kind), &d, &error), c.fits) << error;
        if (!c.fits) {
            EXPECT_NE(error.find("no room left for a BAR of 0x1000000 bytes"), std::string::npos)
                << error;
            continue;
        }
        int above = 0;
        // Starts at the top of the window so that the first low BAR replaces it. The final
        // comparison is for equality, so the window must reach down exactly as far as expected,
        // not merely stay within its bounds.
        uint64_t lowest = sim::kMmioEnd;
        std::vector<std::pair<uint64_t, uint64_t>> placed;
        for (const auto& f : d.functions) {
            for (const auto& b : f.bars) {
                if (b.kind == sim::BarKind::kIo) continue;
                EXPECT_EQ(b.address % b.size, 0u) << f.location;
                const bool high = b.address >= sim::kMmio64Base;
                if (high) {
                    if (f.device == 0x0100) ++above;  // the probe's own 64-bit BAR moves too
                    EXPECT_EQ(b.kind, sim::BarKind::kMem64) << f.location;
                    EXPECT_LE(b.address + b.size, sim::kMmio64End) << f.location;
                } else {
                    lowest = std::min(lowest, b.address);
                    EXPECT_LE(b.address + b.size, sim::kMmioEnd) << f.location;
                }
                for (const auto& [start, end] : placed)
                    EXPECT_TRUE(b.address >= end || b.address + b.size <= start) << f.location;
                placed.push_back({b.address, b.address + b.size});
            }
        }
        // The 64-bit BARs of the adapters move together: with 64 adapters all 64 are above 4 GiB,
        // not just those that failed to fit below.
        EXPECT_EQ(above, c.above);
        EXPECT_EQ(lowest, c.lowest);
    }
}

// Each BAR without an address goes, largest first (in the order of the functions among equals),
// to the lowest address of its window aligned to its size that nothing taken overlaps (the
// window's start when that is free): the machine's BARs, fixed ones between them, as the simple
// walk over everything taken places them.
TEST_F(DescriptionTest, EachBarTakesTheLowestAlignedFreeAddressLargestFirst) {
    json j = base_;
    // A fixed seed gives the same machine on every run, so a failure can be repeated. Adding,
    // removing or reordering calls of next changes all the sizes and addresses drawn after that
    // point.
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low 8 bits are dropped because the low bits of such a generator repeat after very
        // few steps. The multiplication above wraps, which is defined for unsigned numbers.
        return (seed >> 8) % n;
    };
    for (int i = 0; i < 200; ++i) {
        char location[24];
        // Fills 32 devices per bus: i = 199 becomes 0000:46:07.0.
        std::snprintf(location, sizeof location, "0000:%02x:%02x.0", 0x40 + i / 32, i % 32);
        // Sizes are powers of two, as the parser demands: 4 KiB to 1 MiB for memory, 8 to 64 bytes
        // for I/O. The 64-bit BAR at slot 0 also uses slot 1, so the next one goes to slot 2.
        json bars = {{{"index", 0}, {"kind", "mem64"}, {"size", 4096u << next(9)}},
                     {{"index", 2}, {"kind", "mem32"}, {"size", 4096u << next(9)}},
                     {{"index", 4}, {"kind", "io"}, {"size", 8u << next(4)}}};
        // Ten functions get a fixed BAR, at i = 3, 23 and so on up to 183. Two equal draws would
        // put two of them at one address and the parse would be refused, so a new seed or a
        // different count can fail here without any change in the parser.
        if (i % 20 == 3)  // fixed ones that leave holes of every size in the window
            bars.push_back({{"index", 5},
                            {"kind", "mem32"},
                            {"size", 0x10000},
                            {"address", sim::kMmioBase + 0x10000ull * (1 + 37 * next(64))}});
        j["functions"].push_back({{"location", location},
                                  {"vendor", "0x7A5C"},
                                  {"device", "0x0200"},
                                  {"class", "0x020000"},
                                  {"bars", bars}});
    }
    sim::Description d;
    std::string error;
    ASSERT_TRUE(Parse(j, &d, &error)) << error;

    // The walk, over the placed description: fixed BARs and the windows' fixed ranges first.
    struct Taken {
        uint64_t start, end;
        bool io;
    };
    // Ranges are half open, so the configuration ports 0xCF8 to 0xCFF end at 0xD00. The DMA RAM
    // range uses the size the parser reported.
    std::vector<Taken> taken = {{0, sim::kLowMemoryEnd, false},
                                {sim::kDmaRamBase, sim::kDmaRamBase + d.dmaRamBytes, false},
                                {sim::kEcamBase, sim::kEcamBase + sim::kEcamSize, false},
                                {0xCF8, 0xD00, true}};
    std::vector<const sim::BarDesc*> todo;
    for (const auto& f : d.functions)
        for (const auto& b : f.bars) {
            // Recognizes the fixed BARs by shape: slot 5 of a function with more than three BARs.
            // A base machine function of that shape without an address would be wrongly taken as
            // fixed.
            const bool isFixed = f.entry["bars"].size() > 3 && b.index == 5;
            if (isFixed)
                taken.push_back({b.address, b.address + b.size, false});
            else
                todo.push_back(&b);
        }
    // The sort must be stable, since equal sizes are placed in the order of the functions; an
    // unstable one could swap two of them and expect the wrong addresses.
    std::stable_sort(todo.begin(), todo.end(),
                     [](const auto* a, const auto* b) { return a->size > b->size; });
    for (const sim::BarDesc* b : todo) {
        const bool io = b->kind == sim::BarKind::kIo;
        // Starts 64-bit BARs in the low window too. That holds while everything fits there: the
        // 200 functions need at most 400 MiB for the BARs without an address, below the 512 MiB
        // under the ECAM window.
        uint64_t a = io ? sim::kIoBase : sim::kMmioBase;
        for (;;) {
            const Taken* hit = nullptr;
            // Any overlapping range will do as the hit, here the last in the list: an aligned
            // address between a and that range's end would overlap it as well, so no free place is
            // skipped.
            for (const auto& t : taken)
                if (t.io == io && a < t.end && t.start < a + b->size) hit = &t;
            if (hit == nullptr) break;
            // Rounds the end of the hit up to a multiple of the BAR's size: an end of 0x12000 and
            // a size of 0x8000 give 0x18000. The address rises each time, so the loop ends.
            a = (hit->end + b->size - 1) / b->size * b->size;
        }
        EXPECT_EQ(b->address, a) << "a BAR of " << b->size << " bytes";
        // Records the walk's own address, not the parser's, so the expected layout stays
        // independent after a mismatch.
        taken.push_back({a, a + b->size, io});
    }
}

// A parse kept by one reader of machine.json is handed to the next only for the very text, path
// and base directory it was checked with, while its memory files are still the ones it checked,
// and only once.
TEST_F(DescriptionTest, AKeptParseIsHandedOnOnceForTheSameFile) {
    const std::string path = dir_.file("machine.json");
    std::string text;
    ASSERT_TRUE(sim::ReadMachineJsonText(path, &text, nullptr));
    const std::string memory = dir_.file("nvm/probe0.bin");
    // The function in before runs between keeping and taking. Path and base directory are compared
    // as text: "./machine.json" and a trailing slash name the same places on disk and are refused
    // all the same.
    struct Case {
        const char* what;
        std::string path, text, baseDir;
        std::function<void()> before;
        bool taken;
    } cases[] = {
        {"the same file", path, text, dir_.path(), nullptr, true},
        {"another text", path, text + " ", dir_.path(), nullptr, false},
        {"another path", dir_.file("./machine.json"), text, dir_.path(), nullptr, false},
        {"another base directory", path, text, dir_.path() + "/", nullptr, false},
        {"a memory file replaced since", path, text, dir_.path(),
         [&] {
             // The replacement has the same length and arrives by rename, so a comparison of sizes
             // would not notice it. A failed ASSERT here leaves only this lambda, not the test.
             ASSERT_TRUE(testsupport::WriteFile(memory + ".new", std::string(4096, '\xFF')));
             std::filesystem::rename(memory + ".new", memory);
         },
         false},
    };
    for (const Case& c : cases) {
        sim::Description parsed;
        std::string error;
        ASSERT_TRUE(Parse(base_, &parsed, &error)) << error;
        // Counted before the move below, after which the contents of parsed can no longer be
        // relied on.
        const size_t functions = parsed.functions.size();
        sim::KeepParsedDescription(path, text, std::move(parsed));
        if (c.before) c.before();
        sim::Description taken;
        EXPECT_EQ(sim::TakeParsedDescription(c.path, c.text, c.baseDir, &taken), c.taken) << c.what;
        // A refused take leaves the output as it was, here an empty description.
        EXPECT_EQ(taken.functions.size(), c.taken ? functions : 0u) << c.what;
        // Asks with the right path, text and directory, and must still get nothing. After a match
        // this shows the parse is handed out once; after a mismatch it shows that the failed
        // attempt dropped the kept parse too.
        EXPECT_FALSE(sim::TakeParsedDescription(path, text, dir_.path(), &taken)) << c.what;
    }
}

// Hexadecimal digits are read in either case and written in lower case. In the word for
// 00a1:03:1f.7, function 7 shifted left by 5 joins device 0x1F to make 0xFF, bus 3 is the low byte
// and segment 0xA1 the top one: 0xA100FF03.
TEST(Location, TextAndWordRoundTrip) {
    sim::PciAddress a;
    ASSERT_TRUE(sim::ParseLocation("00a1:03:1F.7", &a));
    EXPECT_EQ(sim::FormatLocation(a), "00a1:03:1f.7");
    // bits 7-0 bus, 12-8 device, 15-13 function, 31-24 segment
    EXPECT_EQ(sim::LocationWord(a), 0xA100FF03u);
    // The byte 0x20 in bits 15-8 splits into function 1 and device 0, on bus 3.
    EXPECT_EQ(sim::FromLocationWord(0x00002003), (sim::PciAddress{0, 3, 0, 1}));
    EXPECT_EQ(sim::FromLocationWord(0xA1FFFF03), a);       // bits 23-16 do not matter
    // The word has 8 bits for the segment, so 0x100 could not survive the round trip and is
    // refused while still text.
    EXPECT_FALSE(sim::ParseLocation("0100:00:00.0", &a));  // segment beyond 8 bits
}

}  // namespace
