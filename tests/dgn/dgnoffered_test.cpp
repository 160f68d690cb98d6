// Every test `dgn-host list` offers, on every adapter of the example machine and of the
// diagnostics machine as simctl makes them: on the sound adapter each passes through dgn-host, as
// a user runs it, and leaves every byte of every NVM file as it was (both Shadow RAM banks; only
// the 40 GbE Shadow RAM test, whose commits only the firmware writes, leaves its other bank as
// the commits do), and each passes in this process too, leaving the function's configuration
// space and MSI-X table as it found them; under the fault that breaks what it checks, each kind
// of test fails, in this process, and leaves configuration space, MSI-X table and NVM as it
// found them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnpacket.h"
#include "dgn/src/dgnstatus.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "platform/win/debugout.h"
#include "tests/dgn/dgnasfound.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_root.h"

namespace {

using nlohmann::json;

constexpr int kPass = 0, kFail = 1;

// A machine as `simctl create DIR --example` or `--diagnostics` makes it, with the driver
// stand-in's files in place.
void MakeMachine(const std::string& dir, bool diagnostics) {
    std::string error;
    ASSERT_TRUE(sim::CreateRoot(dir, !diagnostics, {}, false, diagnostics, &error)) << error;
    for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
        ASSERT_TRUE(
            testsupport::WriteFile(dir + "/C/Windows/System32/drivers/" + f,
                                   testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
}

// Every NVM file of the machine, by name.
std::map<std::string, std::string> Nvm(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/nvm"))
        files[e.path().filename().string()] = testsupport::ReadFile(e.path().string());
    return files;
}

// Byte for byte; or, for a test whose commits only the adapter's firmware writes, the adapter
// booting the same NVM.
void ExpectSameNvm(const std::map<std::string, std::string>& before,
                   const std::map<std::string, std::string>& after, bool firmwareCommits = false) {
    ASSERT_EQ(before.size(), after.size());
    for (const auto& [name, bytes] : before) {
        const auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name;
        EXPECT_EQ(firmwareCommits ? dgnasfound::BootChange(bytes, it->second)
                                  : dgnasfound::NvmChange(bytes, it->second),
                  "")
            << name;
    }
}

constexpr uint32_t kOpenFlags = 0xF8000000;  // as dgn-host opens an adapter

DGN_ADAPTER_NODE* Find(DGN_ADAPTER_LIST_ELEMENT* list, const std::string& location) {
    for (DGN_ADAPTER_LIST_ELEMENT* e = list; e != nullptr; e = e->Next) {
        const uint32_t w = e->Node.Location.LocationWord;
        char text[32];
        std::snprintf(text, sizeof text, "%04x:%02x:%02x.%x", (w >> 24) & 0xFF, w & 0xFF,
                      (w >> 8) & 0x1F, (w >> 13) & 0x7);
        if (location == text) return &e->Node;
    }
    return nullptr;
}

// ---- Sound adapters, through dgn-host ----------------------------------------------------------

struct Adapter {
    const char* name;  // of the test
    bool diagnostics;  // the diagnostics machine's, else the example's
    const char* location;
    const char* loopback;  // the one its same-packet engine runs in
    // The test whose commits only the adapter's firmware writes (0: none): its other Shadow RAM
    // bank keeps what they leave there.
    uint32_t firmwareCommits = 0;
    // The cases its menu is shared among (ctest runs them side by side): the k-th of n runs
    // the tests at the places k, k + n, k + 2n, ... of the menu.
    uint32_t shares = 1;
};

constexpr Adapter kAdapters[] = {{"FortyGigabit", false, "0000:02:00.0", "mac", 49, 2},
                                 {"GigabitSabri", false, "0000:03:00.0", "mac", 0, 4},
                                 {"Gigabit", false, "0000:04:00.0", "mac", 0, 4},
                                 {"TenGigabitYimda", false, "0000:10:00.0", "mac", 0, 4},
                                 {"TenGigabitYorva", false, "0000:11:00.0", "mac", 0, 4},
                                 {"SwitchHost", false, "0000:21:00.0", "6", 0, 2},
                                 {"FirstTenGigabit", true, "0000:01:00.0", "mac"},
                                 {"Iwarp", true, "0000:02:00.0", "phy"},
                                 {"FastEthernet", true, "0000:03:00.0", "mac"}};

// One share of an adapter's menu.
struct Share {
    const Adapter* adapter;
    uint32_t index;
    // The tests at this place of the menu (counted without those that need more than the
    // sound adapter) are this share's; the sanitizer build runs a part of them, each adapter
    // its own (by its name's length).
    bool Runs(size_t place) const {
        return place % adapter->shares == index &&
               testsupport::RunsHere(place, std::string(adapter->name).size());
    }
};

std::vector<Share> Shares() {
    std::vector<Share> shares;
    for (const Adapter& a : kAdapters)
        for (uint32_t k = 0; k < a.shares; ++k) shares.push_back({&a, k});
    return shares;
}

std::string ShareName(const ::testing::TestParamInfo<Share>& info) {
    const Adapter& a = *info.param.adapter;
    if (a.shares == 1) return a.name;
    return std::string(a.name) + "_" + std::to_string(info.param.index + 1) + "_of_" +
           std::to_string(a.shares);
}

// dgn-host on a machine of the test's own.
class HostRuns : public ::testing::Test {
  protected:
    testsupport::ProgramResult Host(std::vector<std::string> args) const {
        args.insert(args.begin(),
                    {testsupport::BuildDir() + "/bin/dgn-host", "--json", "--root", root_.path()});
        return testsupport::RunProgram(args, scratch_.path());
    }
    testsupport::TempDir root_, scratch_;
};

class Offered : public HostRuns, public ::testing::WithParamInterface<Share> {};

TEST_P(Offered, EveryListedTestPassesAndLeavesEveryNvmByteAsItWas) {
    const Share& share = GetParam();
    const Adapter& a = *share.adapter;
    MakeMachine(root_.path(), a.diagnostics);
    const testsupport::ProgramResult listed = Host({"list"});
    ASSERT_EQ(listed.status, kPass) << listed.err;
    const json list = json::parse(listed.out, nullptr, false);
    json adapter;
    for (const json& e : list["adapters"])
        if (e["location"] == a.location) adapter = e;
    ASSERT_TRUE(adapter.is_object()) << listed.out;
    ASSERT_FALSE(adapter.contains("open")) << adapter.dump(1);
    ASSERT_FALSE(adapter["tests"].empty()) << adapter.dump(1);
    size_t place = 0;
    for (const json& t : adapter["tests"]) {
        // A test offered with what it needs (a plug, a cable, more memory) is not run here.
        if (t.contains("needs")) continue;
        if (!share.Runs(place++)) continue;
        const std::string type = std::to_string(t["type"].get<uint32_t>());
        SCOPED_TRACE("type " + type + " " + t["name"].get<std::string>());
        const std::map<std::string, std::string> before = Nvm(root_.path());
        const testsupport::ProgramResult r = Host({"run", "--pci", a.location, "--type", type});
        const json j = json::parse(r.out, nullptr, false);
        EXPECT_EQ(r.status, kPass) << (j.is_discarded() ? r.out + r.err : j.dump(1));
        ExpectSameNvm(before, Nvm(root_.path()), t["type"] == a.firmwareCommits);
    }
}

// The family's same-packet engine: one frame sent again and again, in the adapter's loopback
// (txrx) and out on its line (blast; the example's 10 GbE ports get the link partner their line
// needs), every frame sent and, in loopback, every one back. The throughput command is the same
// blast counted where it arrives, so it needs a cabled port at the other end (the cabled pair's
// tests run it).
class SamePacketEngine : public HostRuns, public ::testing::WithParamInterface<Adapter> {};

TEST_P(SamePacketEngine, RunsInLoopbackAndOnTheLine) {
    const Adapter& a = GetParam();
    MakeMachine(root_.path(), a.diagnostics);
    const std::string path = root_.file("machine.json");
    json machine = json::parse(testsupport::ReadFile(path));
    for (json& f : machine["functions"])
        if (f.value("model", "").rfind("tenx", 0) == 0)
            f["params"]["link"] = {{"up", true}, {"speed", "10G"}};
    ASSERT_TRUE(testsupport::WriteFile(path, machine.dump(2)));
    const struct {
        std::vector<std::string> args;
        bool back;
    } runs[] = {
        {{"txrx", "--pci", a.location, "--loopback", a.loopback, "--packets", "3000"}, true},
        {{"blast", "--pci", a.location, "--packets", "3000"}, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args[0]);
        const testsupport::ProgramResult r = Host(run.args);
        const json j = json::parse(r.out, nullptr, false);
        ASSERT_FALSE(j.is_discarded()) << r.out << r.err;
        EXPECT_EQ(r.status, kPass) << j.dump(1);
        EXPECT_EQ(j["statistics"]["sent"], 3000);
        if (run.back) {
            EXPECT_GT(j["statistics"]["received"].get<uint64_t>(), 0u);
        }
    }
}

// The menu dgn-host lists for the adapter, without what needs more than the sound adapter.
std::vector<uint32_t> Menu(const testsupport::ProgramResult& listed, const Adapter& a) {
    std::vector<uint32_t> types;
    const json list = json::parse(listed.out, nullptr, false);
    if (list.is_discarded()) return types;
    for (const json& e : list["adapters"])
        if (e["location"] == a.location && e.contains("tests"))
            for (const json& t : e["tests"])
                if (!t.contains("needs")) types.push_back(t["type"].get<uint32_t>());
    return types;
}

// The same tests in this process, one after another, each on the adapter opened anew as dgn-host
// opens it: every one passes and leaves configuration space and the MSI-X table as it found
// them.
TEST_P(Offered, InThisProcessEachLeavesConfigurationSpaceAsItFoundIt) {
    const Share& share = GetParam();
    const Adapter& a = *share.adapter;
    testsupport::TempRoot root;
    MakeMachine(root.path(), a.diagnostics);
    const std::vector<uint32_t> menu = Menu(
        testsupport::RunProgram(
            {testsupport::BuildDir() + "/bin/dgn-host", "--json", "--root", root.path(), "list"},
            scratch_.path()),
        a);
    ASSERT_FALSE(menu.empty());
    ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    _DgnRegisterStatusTexts();
    // The random frames' seed, which the failure of a test names.
    _DgnSeedRandom();
    uint32_t seed = 0;
    ASSERT_TRUE(_DgnGetRandomSeed(&seed));
    SCOPED_TRACE("random seed " + std::to_string(seed));
    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &list);
    DGN_ADAPTER_NODE* node = Find(list, a.location);
    ASSERT_NE(node, nullptr);
    sim::PciAddress address;
    ASSERT_TRUE(sim::ParseLocation(a.location, &address));
    for (size_t place = 0; place < menu.size(); ++place) {
        const uint32_t type = menu[place];
        if (!share.Runs(place)) continue;
        SCOPED_TRACE("type " + std::to_string(type));
        // Each test on a model made afresh from the NVM, as each dgn-host run has it; the
        // function's configuration space stays with the machine.
        std::string error;
        ASSERT_TRUE(sim::ProcessMachine()->RenewModel(address, &error)) << error;
        if (DgnInitializeAdapter(kOpenFlags, node) != PAX_SUCCESS) {
            ADD_FAILURE() << "the adapter did not open";
            continue;
        }
        const std::vector<uint32_t> before = dgnasfound::FunctionState(a.location);
        uint32_t cancel = 0;
        char text[DGN_RESULT_TEXT_SIZE] = {};
        win::DebugOutputCapture capture;
        PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE);
        EXPECT_EQ(DgnPerformDiagnosticTest(node, nullptr, 0, type, &cancel, nullptr, text),
                  PAX_SUCCESS)
            << capture.Text();
        PaxSetDebugMask(0);
        EXPECT_EQ(dgnasfound::StateChange(before, dgnasfound::FunctionState(a.location)), "");
        DgnReleaseAdapter(node);
    }
    DgnFreeAdapterList(&list);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
}

INSTANTIATE_TEST_SUITE_P(Machines, Offered, ::testing::ValuesIn(Shares()), ShareName);
INSTANTIATE_TEST_SUITE_P(Machines, SamePacketEngine, ::testing::ValuesIn(kAdapters),
                         [](const ::testing::TestParamInfo<Adapter>& info) {
                             return std::string(info.param.name);
                         });

// ---- Faults, in this process -------------------------------------------------------------------

struct BrokenCase {
    const char* what;
    bool diagnostics;
    const char* location;
    uint32_t type;
    std::vector<std::string> faults;  // of the adapter's model, in machine.json
    int byte = -1;                    // the byte a failed compare names, when it must
};

// What a test sets up on the adapter for its frames and the dispatcher gives back after it:
// the descriptor types, the enabled offload features and the offload settings, as text. (The
// switch host's receive queues take one descriptor type only, which they report once they are
// set up: its cases are not compared.)
std::string SetUpOf(PaxAdapterHandle h) {
    PaxOffloadSettings offload{};
    const bool haveOffload = PaxGetOffloadSettings(h, &offload) == PAX_SUCCESS;
    std::string text = "tx descriptors " + std::to_string(PaxGetTxDescriptorType(h)) +
                       ", rx descriptors " + std::to_string(PaxGetRxDescriptorType(h)) +
                       ", features " + std::to_string(PaxGetEnabledFeatures(h)) + ", offloads";
    if (!haveOffload) return text + " none";
    // Not the families' own mark that the next frame needs a new context (byte 29, and the
    // 10 and 40 GbE families' byte of their own), which setting the offloads back raises.
    constexpr size_t kChangedMark = 29;
    constexpr size_t kTenxChangedMark = offsetof(PaxOffloadSettings, Changed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&offload);
    for (size_t i = 0; i < sizeof offload; ++i)
        if (i != kChangedMark && i != kTenxChangedMark) text += " " + std::to_string(bytes[i]);
    return text;
}

// Runs the case's test in this process on a machine of its own: the result, and the function's
// configuration space and MSI-X table as the open left them and as the test left them, and the
// test set-up (SetUpOf) before and after.
void RunBroken(const BrokenCase& c, PaxStatus* result, std::vector<uint32_t>* before,
               std::vector<uint32_t>* after, std::map<std::string, std::string>* nvmBefore,
               std::map<std::string, std::string>* nvmAfter, int* byte, std::string* setUpBefore,
               std::string* setUpAfter) {
    testsupport::TempRoot root;
    MakeMachine(root.path(), c.diagnostics);
    const std::string path = root.file("machine.json");
    json machine = json::parse(testsupport::ReadFile(path));
    for (json& f : machine["functions"])
        if (f["location"] == c.location) f["faults"] = c.faults;
    ASSERT_TRUE(testsupport::WriteFile(path, machine.dump(2)));
    *nvmBefore = Nvm(root.path());
    ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
    _DgnRegisterStatusTexts();
    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    DgnGenerateAdapterList(DGN_FILTER_SUPPORTED, 0, &list);
    DGN_ADAPTER_NODE* node = Find(list, c.location);
    EXPECT_NE(node, nullptr);
    if (node != nullptr && DgnInitializeAdapter(kOpenFlags, node) == PAX_SUCCESS) {
        *before = dgnasfound::FunctionState(c.location);
        *setUpBefore = SetUpOf(node->AdapterHandle);
        uint32_t cancel = 0;
        char text[DGN_RESULT_TEXT_SIZE] = {};
        *result = DgnPerformDiagnosticTest(node, nullptr, 0, c.type, &cancel, nullptr, text);
        *byte =
            node->Statistics.VerifyErrors != 0 ? static_cast<int>(node->Miscompare.BadOffset) : -1;
        *after = dgnasfound::FunctionState(c.location);
        *setUpAfter = SetUpOf(node->AdapterHandle);
        DgnReleaseAdapter(node);
    } else {
        ADD_FAILURE() << "the adapter did not open";
    }
    DgnFreeAdapterList(&list);
    PaxShutdownOs();
    sim::UnloadProcessMachine();
    *nvmAfter = Nvm(root.path());
}

const BrokenCase kBroken[] = {
    // Interrupt tests switch the function to MSI, MSI-X tests program its table.
    {"40 GbE interrupt", false, "0000:02:00.0", 4, {"interrupt.no-message"}},
    {"gigabit MSI-X", false, "0000:03:00.0", 44, {"interrupt.masked-vector=1"}},
    {"gigabit interrupt", false, "0000:04:00.0", 4, {"interrupt.no-message"}},
    {"10 GbE MSI-X", false, "0000:10:00.0", 44, {"interrupt.masked-vector=2"}},
    {"10 GbE interrupt", false, "0000:11:00.0", 4, {"interrupt.no-message"}},
    {"switch host MSI-X", false, "0000:21:00.0", 44, {"interrupt.masked-vector=3"}},
    {"first-generation 10 GbE interrupt", true, "0000:01:00.0", 4, {"interrupt.dead-cause=0"}},
    {"10/100 interrupt", true, "0000:03:00.0", 4, {"interrupt.dead-cause=2"}},
    // Loopbacks set the link up for themselves and give it back.
    {"40 GbE MAC loopback", false, "0000:02:00.0", 5, {"frames.corrupt=5"}, 60},
    {"gigabit PHY loopback", false, "0000:04:00.0", 6, {"frames.drop-from=3"}},
    {"10 GbE MAC loopback", false, "0000:10:00.0", 5, {"frames.corrupt=5"}, 60},
    {"switch loopback", false, "0000:21:00.0", 56, {"frames.corrupt=5"}, 60},
    // The Shadow RAM tests commit twice: a flash that takes no program fails them, and every
    // byte of the NVM is what it was.
    {"10 GbE Shadow RAM", false, "0000:10:00.0", 49, {"flash.program-no-effect"}},
    {"gigabit Shadow RAM", false, "0000:03:00.0", 49, {"flash.program-no-effect"}},
    // Offloads turn features on for the test.
    {"switch host checksum check", false, "0000:21:00.0", 21, {"frames.checksum-blind"}},
    {"40 GbE checksum insertion", false, "0000:02:00.0", 20, {"frames.no-checksum-insert"}},
    {"switch host checksum insertion", false, "0000:21:00.0", 20, {"frames.no-checksum-insert"}},
    // The checksum inserted says nothing of the rest of the frame: one damaged on its way
    // back fails the test on every adapter that runs it.
    {"40 GbE checksum insertion, a damaged frame",
     false,
     "0000:02:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"Sabri checksum insertion, a damaged frame",
     false,
     "0000:03:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"gigabit checksum insertion, a damaged frame",
     false,
     "0000:04:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"Yimda checksum insertion, a damaged frame",
     false,
     "0000:10:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"Yorva checksum insertion, a damaged frame",
     false,
     "0000:11:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"switch host checksum insertion, a damaged frame",
     false,
     "0000:21:00.0",
     20,
     {"frames.corrupt=5"},
     60},
    {"switch host VLAN stripping", false, "0000:21:00.0", 22, {"frames.no-vlan-strip"}},
    {"switch host VLAN filter", false, "0000:21:00.0", 22, {"frames.vlan-leak"}},
    // The FIFO test reads back what it wrote to the packet buffer.
    {"gigabit FIFO", false, "0000:04:00.0", 2, {"fifo.stuck-bit=5"}},
    {"Sabri FIFO", false, "0000:03:00.0", 2, {"fifo.stuck-bit=31"}},
    // What the MAC sends is damaged on its way, in its loopback too.
    {"first-generation 10 GbE MAC loopback", true, "0000:01:00.0", 5, {"wire.corrupt"}, 60},
    {"10/100 MAC loopback", true, "0000:03:00.0", 5, {"wire.corrupt"}, 60},
    // Segmentation and the checksum checks choose their descriptor types; the failed test
    // leaves them to the dispatcher, which gives them back as for a passed one.
    {"gigabit segmentation", false, "0000:04:00.0", 19, {"frames.corrupt=3"}},
    {"10 GbE checksum check", false, "0000:10:00.0", 21, {"frames.checksum-blind"}},
};

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, EachTestFailsUnderItsFaultAndLeavesTheAdapterAsItFoundIt) {
    const BrokenCase& c = GetParam();
    PaxStatus result = PAX_SUCCESS;
    std::vector<uint32_t> before, after;
    std::map<std::string, std::string> nvmBefore, nvmAfter;
    int byte = -1;
    std::string setUpBefore, setUpAfter;
    RunBroken(c, &result, &before, &after, &nvmBefore, &nvmAfter, &byte, &setUpBefore, &setUpAfter);
    EXPECT_NE(result, PAX_SUCCESS);
    if (c.byte >= 0) {
        EXPECT_EQ(byte, c.byte);
    }
    EXPECT_NE(result, PAX_NOT_IMPLEMENTED);
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(dgnasfound::StateChange(before, after), "");
    if (std::string(c.location) != "0000:21:00.0") {
        EXPECT_EQ(setUpAfter, setUpBefore);
    }
    ExpectSameNvm(nvmBefore, nvmAfter);
}

// The case's words run together, each begun with a capital ("40 GbE MAC loopback":
// 40GbEMACLoopback).
std::string CaseName(const ::testing::TestParamInfo<BrokenCase>& info) {
    std::string name;
    bool wordStart = true;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        if (!std::isalnum(static_cast<unsigned char>(*p))) {
            wordStart = true;
            continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(*p))) : *p;
        wordStart = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Faults, Broken, ::testing::ValuesIn(kBroken), CaseName);

}  // namespace
