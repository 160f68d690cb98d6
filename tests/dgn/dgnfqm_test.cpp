// The 10/100 family's tests through dgn-host, on the example machine with one fqm-vanta adapter
// added: the tests it lists pass, each fails under the model fault that breaks what it checks, and
// the IP-security known-answer test runs its built-in table on the adapter's engine; and the copy
// of a received frame over a receive frame descriptor (no slot reaches it).
#include <gtest/gtest.h>

#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pax/adapters/module1/fqm_diag.h"
#include "pax/src/paxstatus.h"
#include "platform/sim/devices/fqm/fqm_model.h"
#include "tests/dgn/dgnfamilymachine.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

constexpr const char* kFe = "0000:32:00.0";

class FastEthernet : public Host {
  protected:
    void SetUp() override {
        Host::SetUp();
        if (HasFatalFailure()) return;
        json f = sim::dev::fqm::FqmExampleFunction();
        f["location"] = kFe;
        AddFunction(sim::dev::fqm::kModelName, f);
    }
    void Set(const std::function<void(json&)>& change) {
        Edit([&](json& f) {
            if (f["location"] == kFe) change(f);
        });
    }
    json RunType(int type, int* status, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"run", "--pci", kFe, "--type", std::to_string(type)};
        args.insert(args.end(), more.begin(), more.end());
        return RunJson(args, status);
    }
    std::string Eeprom() { return Root("nvm/0000-32-00.0-eeprom.bin"); }
};

// In a loopback the family reports no speed (0xFFFF, its "not set"): the report says so rather
// than give the code as a speed.
TEST_F(FastEthernet, ALoopbacksLinkSpeedIsNotSet) {
    int status = -1;
    const json j = RunType(5, &status);
    EXPECT_EQ(status, kPass) << j.dump(1);
    EXPECT_EQ(j["link"]["loopback"], 1) << j.dump(1);
    EXPECT_EQ(j["link"]["speed"], "not set") << j.dump(1);
}

TEST_F(FastEthernet, TheTestsItListsPass) {
    Set([](json& f) { f["params"]["loopback_plug"] = true; });
    int status = -1;
    const json list = RunJson({"list"}, &status);
    ASSERT_EQ(status, kPass);
    json adapter;
    for (const auto& a : list["adapters"])
        if (a["location"] == kFe) adapter = a;
    ASSERT_TRUE(adapter.is_object()) << list.dump(1);
    EXPECT_EQ(adapter["supported"].get<std::vector<uint32_t>>(),
              (std::vector<uint32_t>{1, 3, 4, 12, 6, 5, 18, 11, 15, 8, 17}));
    struct Case {
        int type;
        const char* line;  // a line the pass prints, or null
    } cases[] = {
        {1, nullptr},
        {3, "The RomSignature is 0x4D1A5E1F and Result is 0x0"},
        {4, "Interrupt has been registered by the adapter"},
        {5, "_DgnFqmTestMacLoopback - ENTRY"},
        {6, nullptr},
        {15, nullptr},
        {8, "ExternalLoopback test - successful."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const json j = RunType(c.type, &status,
                               c.type == 8 ? std::vector<std::string>{"--counts", "300,300"}
                                           : std::vector<std::string>{});
        EXPECT_EQ(status, kPass) << j["lines"].dump(1);
        EXPECT_EQ(j["result"], "0x00000000");
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
}

TEST_F(FastEthernet, EachTestFailsUnderTheFaultThatBreaksWhatItChecks) {
    struct Case {
        int type;           // -5, -6: the MAC and PHY loopback by mode
        const char* fault;  // or null
        size_t eepromWord;  // a word whose bit 0 flips, or 0
        const char* result;
        const char* line;  // or null
    } cases[] = {
        {3, "selftest.fail", 0, "0xC86B8001", "The RomSignature is 0x4D1A5E1F and Result is 0x20"},
        {4, "interrupt.dead-cause=2", 0, "0xC86B8002",
         "Interrupt has not been registered by the adapter"},
        // Frames lost on the way (the loopback by mode, 200 frames).
        {-5, "wire.drop", 0, "0xC86B7014", nullptr},
        {-6, "wire.drop", 0, "0xC86B7014", nullptr},
        // A word inside the sum; then the modem bit of word 10.
        {1, nullptr, 3, "0xC86B8006", nullptr},
        {15, nullptr, 10, "0xC86B800D", nullptr},
    };
    const std::string sound = testsupport::ReadFile(Eeprom());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Set([&](json& f) {
            f["faults"] = json::array();
            if (c.fault != nullptr) f["faults"].push_back(c.fault);
        });
        ASSERT_TRUE(testsupport::WriteFile(Eeprom(), sound));
        if (c.eepromWord != 0) FlipWordBit(Eeprom(), c.eepromWord);
        int status = -1;
        const json j = c.type > 0 ? RunType(c.type, &status)
                                  : RunJson({"loopback", "--pci", kFe, "--mode",
                                             c.type == -5 ? "mac" : "phy", "--packets", "200"},
                                            &status);
        EXPECT_EQ(status, kFail);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
    }
}

TEST_F(FastEthernet, TheExternalLoopbackNeedsThePlugAndStopsAtTheFirstSpeedThatFails) {
    // Without the plug the frames leave for the partner and none comes back.
    int status = -1;
    json j = RunType(8, &status, {"--counts", "300,300"});
    EXPECT_EQ(status, kFail);
    EXPECT_EQ(j["result"], "0xC86B7014") << j["lines"].dump(1);
    EXPECT_EQ(j.value("result_text", ""), "External Loopback Test failed loopback at 10Mbps.\n");
    EXPECT_FALSE(HasLine(j, "ExternalLoopback test - successful.")) << j["lines"].dump(1);

    // Both counts 0: nothing runs.
    j = RunType(8, &status, {"--counts", "0,0"});
    EXPECT_NE(status, kPass);
    EXPECT_TRUE(HasLine(j, "Incorrect number of packets set for all supported speeds"))
        << j["lines"].dump(1);
}

// A lock-step run in external or transceiver loopback (the family only records the latter): with
// the plug every frame comes back; without it they leave for the partner, and the failure says
// that none came back and why.
TEST_F(FastEthernet, ALockStepRunInAnOutsideLoopbackNeedsThePlugAndSaysSo) {
    for (const char* mode : {"external", "transceiver"}) {
        for (bool plug : {true, false}) {
            SCOPED_TRACE(std::string(mode) + (plug ? " with the plug" : " without it"));
            Set([&](json& f) { f["params"]["loopback_plug"] = plug; });
            int status = -1;
            const json j =
                RunJson({"lockstep", "--pci", kFe, "--loopback", mode, "--packets", "20"}, &status);
            EXPECT_EQ(status, plug ? kPass : kFail) << j.dump(1);
            EXPECT_EQ(j["statistics"]["received"], plug ? 20 : 0) << j.dump(1);
            if (plug) continue;
            EXPECT_EQ(j.value("reason", ""),
                      "0xC86B7014 Expected packet was not received: no frame came back in " +
                          std::string(mode) +
                          " loopback (without a loopback plug in the port they leave for its "
                          "link partner)")
                << j.dump(1);
        }
    }
}

TEST_F(FastEthernet, TheIpSecurityKnownAnswerTestRunsItsTableOnTheEngine) {
    // The built-in tables as their layout gives them.
    EXPECT_EQ(_DgnFqmBuiltInIpSecTableSize(12), 1021u);
    EXPECT_EQ(_DgnFqmBuiltInIpSecTableSize(9), 1035u);
    EXPECT_EQ(_DgnFqmBuiltInIpSecTableSize(8), 0u);

    struct Case {
        const char* engine;  // params.ipsec, or null for none
        int revision;
        const char* fault;  // or null
        const char* result;
        size_t passed;     // records that pass
        const char* line;  // a line of the run, or null
    } cases[] = {
        {"full", 12, nullptr, "0x00000000", 5, "SHA1 authentication with HMAC"},
        {"full", 9, nullptr, "0x00000000", 5, "Triple DES encryption and decryption"},
        // The engine without triple DES: that record is skipped, the four others pass.
        {"no-3des", 12, nullptr, "0x00000000", 4, nullptr},
        // A card without the engine could not run the test: it is not started.
        {nullptr, 12, nullptr, "0xC86B8014", 0, nullptr},
        {"full", 8, nullptr, "0xC86A0003", 0, "Invalid IPSec data."},
        // The engine takes the block and does nothing: the first cipher record fails.
        {"full", 12, "ipsec.idle", "0xC86B800B", 0, "Decryption probably didn't work."},
        // Digests never written: the ciphers pass, the first authentication fails.
        {"full", 12, "ipsec.no-digest", "0xC86B800B", 2, "Signature failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.engine ? c.engine : "none") + " rev " +
                     std::to_string(c.revision) + " " + (c.fault ? c.fault : ""));
        Set([&](json& f) {
            f["revision"] = c.revision;
            f["params"].erase("ipsec");
            if (c.engine != nullptr) f["params"]["ipsec"] = c.engine;
            f["faults"] = json::array();
            if (c.fault != nullptr) f["faults"].push_back(c.fault);
        });
        int status = -1;
        const json j = RunJson({"ipsec", "--pci", kFe}, &status);
        EXPECT_EQ(j["result"], c.result) << j["lines"].dump(1);
        const std::string result = c.result;
        EXPECT_EQ(status, result == "0x00000000"                             ? kPass
                          : result == "0xC86A0003" || result == "0xC86B8014" ? kCouldNotRun
                                                                             : kFail);
        if (c.engine == nullptr) {
            EXPECT_EQ(j.value("reason", ""), "this adapter has no IP-security engine");
        }
        EXPECT_EQ(CountLines(j, "Test PASSED."), c.passed) << j["lines"].dump(1);
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
        }
        if (std::string(c.engine ? c.engine : "") == "no-3des") {
            EXPECT_FALSE(HasLine(j, "_DgnFqmPerformIpSecurityTest: Triple DES"))
                << j["lines"].dump(1);
        }
    }
}

// The propagation test unmasks the software interrupt and waits for it to show as pending; a
// cause that never fires fails it.
TEST_F(FastEthernet, TheSoftwareInterruptPropagatesUnlessItsCauseIsDead) {
    struct Case {
        const char* fault;  // or null
        int status;
        const char* line;
    } cases[] = {
        {nullptr, kPass, "Interrupt has been propagated to the system"},
        {"interrupt.dead-cause=2", kFail, "Interrupt has not been propagated to the system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "sound");
        Faults(kFe,
               c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = RunJson({"propagation", "--pci", kFe}, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(j["result"], c.status == kPass ? "0x00000000" : "0xC86B8002")
            << j["lines"].dump(1);
        EXPECT_TRUE(HasLine(j, "Beginning Interrupt Propogation Test")) << j["lines"].dump(1);
        EXPECT_TRUE(HasLine(j, c.line)) << j["lines"].dump(1);
    }
}

// The mode bits are the engine's two bits of byte 0x1D: mode 1 for the engine without triple
// DES, mode 3 for the full one, no mode without an engine.
TEST_F(FastEthernet, TheModeBitsNameTheEnginesKind) {
    struct Case {
        const char* engine;  // params.ipsec, or null
        std::vector<uint32_t> modes;
    } cases[] = {
        {"full", {3}},
        {"no-3des", {1}},
        {nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine != nullptr ? c.engine : "none");
        Set([&](json& f) {
            f["params"].erase("ipsec");
            if (c.engine != nullptr) f["params"]["ipsec"] = c.engine;
        });
        int status = -1;
        const json j = RunJson({"modes", "--pci", kFe}, &status);
        EXPECT_EQ(status, kPass) << j.dump(1);
        EXPECT_EQ(j["modes"].get<std::vector<uint32_t>>(), c.modes) << j.dump(1);
    }
}

// The IEEE counters come from the statistics the adapter dumps: every frame of a sound MAC
// loopback is a good frame received; frames lost on the way are not counted.
TEST_F(FastEthernet, TheIeeeCountersCountTheFramesTheLoopbackTookBack) {
    struct Case {
        const char* fault;  // or null
        uint64_t good;
    } cases[] = {
        {nullptr, 200},
        {"wire.drop", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault != nullptr ? c.fault : "sound");
        Faults(kFe,
               c.fault != nullptr ? std::vector<std::string>{c.fault} : std::vector<std::string>{});
        int status = -1;
        const json j = RunJson(
            {"loopback", "--pci", kFe, "--mode", "mac", "--packets", "200", "--ieee-statistics"},
            &status);
        EXPECT_EQ(status, c.fault == nullptr ? kPass : kFail) << j["lines"].dump(1);
        const json& ieee = j["ieee_statistics"];
        EXPECT_EQ(ieee["good_received"], c.good) << j.dump(1);
        EXPECT_EQ(ieee["crc_errors"], 0) << j.dump(1);
        EXPECT_EQ(ieee["missed"], 0) << j.dump(1);
    }
}

TEST_F(FastEthernet, TheIpSecurityTestRefusesAnotherFamilysAdapter) {
    int status = -1;
    const json j = RunJson({"ipsec", "--pci", kAdapters[1]}, &status);
    EXPECT_EQ(j["result"], "0xC86A0003");
    EXPECT_NE(status, kPass);
}

// A received frame copied over a receive frame descriptor: at most the largest Ethernet frame,
// the descriptor's link to the next one kept whatever the bytes held there.
TEST(FastEthernetCopy, AReceivedFrameIsCopiedUpToTheLargestFrameKeepingTheLink) {
    constexpr uint32_t kLink = 0x12345678;
    struct Case {
        uint32_t length;
        uint32_t copied;
        PaxStatus status;
    } cases[] = {
        {60, 60, PAX_SUCCESS},
        {1518, 1518, PAX_SUCCESS},
        {1519, 1518, PAX_PACKET_TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::vector<uint8_t> rfd(2064, 0xEE), source(c.length);
        std::memcpy(rfd.data() + 4, &kLink, sizeof kLink);
        for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + 1);
        EXPECT_EQ(_DgnFqmCopyReceivedFrame(nullptr, rfd.data(), source.data(), c.length), c.status);
        uint32_t link = 0;
        std::memcpy(&link, rfd.data() + 4, sizeof link);
        EXPECT_EQ(link, kLink);
        for (uint32_t i = 0; i < rfd.size(); ++i) {
            const uint8_t want = i >= 4 && i < 8 ? rfd[i] : i < c.copied ? source[i] : 0xEE;
            ASSERT_EQ(rfd[i], want) << "byte " << i;
        }
    }
}

}  // namespace
