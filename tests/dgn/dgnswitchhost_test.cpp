// The switch host's tests through dgn-host on the example machine: the list of tests its
// function offers, the switch loopback, the queue-register, MSI-X and receive-checksum tests
// passing there, and what the model's faults (lost and corrupted frames, a stuck register bit,
// missing or unmasked interrupt messages, a blind checksum check) make of them. In this process,
// on a function whose configuration space can be read afterwards: what the MSI-X test leaves
// behind, whether it passed or failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dgn/src/dgnstatus.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module6/swq_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxpci.h"
#include "platform/sim/devices/swq/swq_nvm_image.h"
#include "tests/dgn/dgnhostfixture.h"
#include "tests/pax/module6/swq_machine.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

TEST_F(Host, TheSwitchHostListsItsTestsAndPassesThem) {
    int status = -1;
    json j = RunJson({"list"}, &status);
    ASSERT_EQ(status, kPass);
    json adapter;
    for (const auto& a : j["adapters"])
        if (a["location"] == kSwitchHost) adapter = a;
    ASSERT_TRUE(adapter.is_object());
    // The flash test is listed on a function that reaches the flash through its second window,
    // as the example's physical function does.
    EXPECT_EQ(adapter["supported"].get<std::vector<uint32_t>>(),
              (std::vector<uint32_t>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 63}));
    // The menu is the family's list: no receive filter test (31), which the family does not
    // run, though its slot is filled; RSS (41) with the DMA memory its 256 queues take.
    std::vector<uint32_t> types;
    for (const auto& t : adapter["tests"]) {
        types.push_back(t["type"].get<uint32_t>());
        // Its port has a link partner (outside the machine): the link test needs no more.
        EXPECT_EQ(t.value("needs", ""), t["type"] == 41 ? "needs 259 MiB of DMA memory" : "")
            << t.dump();
    }
    EXPECT_EQ(types, (std::vector<uint32_t>{3, 20, 21, 19, 17, 56, 44, 41, 22, 61, 11, 63}));

    // The switch loopback: 50000 frames of random sizes, verified, in the switch's loopback.
    j = RunJson({"run", "--pci", kSwitchHost, "--type", "56"}, &status);
    EXPECT_EQ(status, kPass) << j["lines"].dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
    EXPECT_EQ(j["link"]["loopback"], 6);
    EXPECT_EQ(j["statistics"]["verify_successes"], 50000);
    EXPECT_EQ(j["statistics"]["verify_errors"], 0);

    // The same in push mode, from queue 0.
    j = RunJson({"run", "--pci", kSwitchHost, "--type", "61"}, &status);
    EXPECT_EQ(status, kPass) << j["lines"].dump(1);
    EXPECT_EQ(j["statistics"]["verify_successes"], 50000);

    j = RunJson({"run", "--pci", kSwitchHost, "--type", "3"}, &status);
    EXPECT_EQ(status, kPass) << j["lines"].dump(1);
    EXPECT_EQ(j["result"], "0x00000000");
}

// The RSS test's queues take the DMA memory the listing says: with it the test passes and the
// listing no longer names the need, with a MiB less it cannot get its rings ("Not enough
// space") and the listing names it.
TEST_F(Host, TheSwitchHostsRssTestPassesWithTheDmaMemoryTheListingSays) {
    int status = -1;
    const json list = RunJson({"list"}, &status);
    std::string needs;
    for (const auto& a : list["adapters"])
        if (a["location"] == kSwitchHost)
            for (const auto& t : a["tests"])
                if (t["type"] == 41) needs = t.value("needs", "");
    unsigned mib = 0;
    ASSERT_EQ(std::sscanf(needs.c_str(), "needs %u MiB of DMA memory", &mib), 1) << needs;
    for (const unsigned given : {mib, mib - 1}) {
        SCOPED_TRACE(given);
        json machine = json::parse(testsupport::ReadFile(Root("machine.json")));
        machine["dma_ram_mb"] = given;
        ASSERT_TRUE(testsupport::WriteFile(Root("machine.json"), machine.dump(2)));
        const json j = RunJson({"run", "--pci", kSwitchHost, "--type", "41"}, &status);
        EXPECT_EQ(status, given == mib ? kPass : kCouldNotRun) << j.dump(1);
        EXPECT_EQ(j["result"], given == mib ? "0x00000000" : "0xC86A0002");
        std::string listed = "(not listed)";
        const json after = RunJson({"list"}, &status);
        for (const auto& a : after["adapters"])
            if (a["location"] == kSwitchHost)
                for (const auto& t : a["tests"])
                    if (t["type"] == 41) listed = t.value("needs", "(met)");
        EXPECT_EQ(listed, given == mib ? "(met)" : needs);
    }
}

struct SwitchHostFault {
    const char* name;  // of the case
    const char* fault;
    bool push;  // the push-mode loopback (test 61), else the switch loopback of 2000 frames
    const char* result;
    const char* line;  // a line of the run, or null
};

class SwitchHostFaults : public Host, public ::testing::WithParamInterface<SwitchHostFault> {};

TEST_P(SwitchHostFaults, TheSwitchHostsTestsFailUnderTheModelsFaults) {
    const SwitchHostFault& c = GetParam();
    const std::vector<std::string> loopback = {"loopback", "--pci",     kSwitchHost, "--mode",
                                               "switch",   "--packets", "2000"};
    const std::vector<std::string> push = {"run", "--pci", kSwitchHost, "--type", "61"};
    Faults(kSwitchHost, {c.fault});
    int status = -1;
    const json j = RunJson(c.push ? push : loopback, &status);
    EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
    EXPECT_EQ(status, std::string(c.result) == "0x00000000" ? kPass : kFail);
    if (c.line != nullptr) {
        EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SwitchHostFaults,
    ::testing::Values(
        // Frames that stop coming back fail after the core's retry; one lost frame is sent
        // again and the run passes.
        SwitchHostFault{"LoopbackFramesStopComing", "frames.drop-from=700", false, "0xC86B7014",
                        "_DgnSwqLoopback resetting and continuing. Packets Sent: 700"},
        SwitchHostFault{"LoopbackOneFrameLost", "frames.drop=700", false, "0x00000000",
                        "_DgnSwqLoopback resetting and continuing. Packets Sent: 700"},
        SwitchHostFault{"LoopbackFrameChanged", "frames.corrupt=300", false, "0x486B701A",
                        "Corrupted packet stored. Bad offset 60"},
        // The push-mode loopback goes on after a lost frame, but not past its attempts, and
        // stops at a changed one.
        SwitchHostFault{"PushModeFramesStopComing", "frames.drop-from=700", true, "0xC86B7014",
                        "_DgnSwqLoopback - too many times a packet was expected and not received."},
        SwitchHostFault{"PushModeFrameChanged", "frames.corrupt=300", true, "0x486B701A",
                        "Push Mode Switch Loopback Test ending returning 486b701a"}),
    [](const ::testing::TestParamInfo<SwitchHostFault>& info) {
        return std::string(info.param.name);
    });

TEST_F(Host, AStuckQueueRegisterBitFailsTheSwitchHostsRegisterTestAtItsLine) {
    // Bit 8 of queue 3's first register (0x80C1, byte offset 0x20304) reads 0: 0xAAAAAAAA has
    // the bit clear and reads back, 0x55555555 does not, on the fourth line of the register
    // (32 lines a queue).
    Edit([](json& f) {
        if (f["location"] == kSwitchHost) f["params"]["stuck_bits"] = {{"0x20304", "0x100"}};
    });
    int status = -1;
    const json j = RunJson({"run", "--pci", kSwitchHost, "--type", "3"}, &status);
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B8001") << j["lines"].dump(1);
    EXPECT_TRUE(HasLine(j, "Line 100: Compare failed! Read 0x55555455. Expected 0x55555555"))
        << j["lines"].dump(1);
}

TEST_F(Host, TheSwitchHostsFlashTestChecksTheModulesAndTheActiveBanksPointer) {
    std::string file;
    Edit([&](json& f) {
        if (f["location"] == kSwitchHost) file = Root(f["memories"]["flash"]["file"]);
    });
    const std::string sound = testsupport::ReadFile(file);
    ASSERT_EQ(sound.size(), sim::dev::swq::nvm::kFlashBytes);
    const auto withChange = [&](bool fixChecksums, auto change) {
        std::vector<uint8_t> image(sound.begin(), sound.end());
        change(image);
        if (fixChecksums) sim::dev::swq::nvm::FixChecksums(&image);
        return std::string(image.begin(), image.end());
    };
    struct Case {
        const char* what;
        std::string image;
        const char* result;
        const char* line;  // or null
    } cases[] = {
        {"sound", sound, "0x00000000", nullptr},
        // A byte of the base module changed under its checksum.
        {"checksum", withChange(false, [](std::vector<uint8_t>& i) { i[0x40] ^= 1; }), "0xC86B8015",
         "Flash test failed because checksums were incorrect"},
        // Bank B selected while the active pointer still names bank A: the pointers at 1 and 21
        // agree, but 25 is the one that counts.
        {"bank select", withChange(true, [](std::vector<uint8_t>& i) { i[11] |= 1; }), "0xC86B8015",
         "Flash test failed because pointers were incorrect"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(testsupport::WriteFile(file, c.image));
        int status = -1;
        const json j = RunJson({"run", "--pci", kSwitchHost, "--type", "63"}, &status);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
}

// A test by type under each case's fault (or none): its result, its exit and one of its lines.
struct FaultCase {
    const char* fault;  // or null
    const char* result;
    const char* line;
};

class SwitchHost : public Host {
  protected:
    void RunCases(const char* type, const std::vector<FaultCase>& cases) {
        for (const FaultCase& c : cases) {
            SCOPED_TRACE(c.fault != nullptr ? c.fault : "sound");
            Faults(kSwitchHost, c.fault != nullptr ? std::vector<std::string>{c.fault}
                                                   : std::vector<std::string>{});
            int status = -1;
            const json j = RunJson({"run", "--pci", kSwitchHost, "--type", type}, &status);
            EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
            EXPECT_EQ(status, c.fault == nullptr ? kPass : kFail);
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
};

// Each of the 256 vectors is raised through its moderator once enabled, when its message must
// arrive, and once masked, when it must not: a missing message and one that passes the mask both
// fail at the vector concerned.
TEST_F(SwitchHost, TheMsixTestWantsEachMessageOnlyWhileItsVectorIsEnabled) {
    RunCases("44", {
                       {nullptr, "0x00000000", "_DgnSwqTestMsiXInterrupts: Passed."},
                       {"interrupt.no-message", "0xC86B8002",
                        "MSIx Interrupt Test (vector enabled): Failed. (Vector: 0)"},
                       {"interrupt.masked-vector=5", "0xC86B8002",
                        "MSIx Interrupt Test (vector enabled): Failed. (Vector: 5)"},
                       {"interrupt.ignored-mask", "0xC86B8002",
                        "MSIx Interrupt Test (vector blocked): Failed. (Vector: 0)"},
                   });
}

// The generic receive-checksum test through the family's descriptor check: a good IPv4 header
// checksum is reported good and a corrupted one bad; a port that reports every checksum good,
// and one that receives nothing, fail it.
TEST_F(SwitchHost, ItsReceiveDescriptorsReportTheIpv4HeaderChecksum) {
    RunCases("21",
             {
                 {nullptr, "0x00000000",
                  "Starting RX checksum offload test to see if valid/invalid checksums are "
                  "identified correctly."},
                 {"frames.checksum-blind", "0x486B701A",
                  "IPv4 invalid checksum test failed to set IPE bit in RX descriptor "
                  "correctly."},
                 {"frames.drop-from=1", "0xC86B7014", "No packet received in IPV4 checksum test."},
             });
}

// The function's interrupt mode belongs to whoever uses the function next: the MSI-X test turns
// MSI-X on for its run and puts the control word back as it found it, also when a vector failed.
TEST(SwitchHostMsix, TheTestPutsTheMsixControlBackWhetherItPassedOrFailed) {
    constexpr uint32_t kMsixCapability = 0xB0;  // where the model places it
    const struct {
        const char* fault;  // or null
        PaxStatus status;
    } cases[] = {
        {nullptr, PAX_SUCCESS},
        {"interrupt.no-message", _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED)},
        {"interrupt.ignored-mask", _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "sound");
        swqtest::Machine machine;
        swqtest::Options options;
        if (c.fault != nullptr) options.faults = {c.fault};
        ASSERT_EQ(machine.Open(options), PAX_SUCCESS) << machine.error();
        DGN_ADAPTER_NODE node{};
        node.AdapterHandle = machine.handle();
        ASSERT_EQ(PaxGetAdapterLocation(machine.handle(), &node.Location), PAX_SUCCESS);
        uint32_t before = 0, after = 0;
        ASSERT_EQ(PaxReadPciConfig32(node.Location, kMsixCapability / 4, &before), PAX_SUCCESS);
        ASSERT_EQ(before & 0x800000FFu, 0x11u);  // the MSI-X capability, not enabled
        EXPECT_EQ(_DgnSwqTestMsiXInterrupts(&node), c.status);
        ASSERT_EQ(PaxReadPciConfig32(node.Location, kMsixCapability / 4, &after), PAX_SUCCESS);
        EXPECT_EQ(after, before);
    }
}

}  // namespace
