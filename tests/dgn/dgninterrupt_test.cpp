// The interrupt tests through dgn-host on the example machine: the interrupt test (type 4) and
// the MSI-X test (type 44) of every family pass on the example adapters, and a cause that never
// fires or a message that never comes fails them with the test's own line; so does the gigabit
// interrupt propagation test.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sim/devices/tenx/tenx_model.h"
#include "tests/dgn/dgnhostfixture.h"

namespace {

using nlohmann::json;
using namespace dgnhosttest;

const char* const kGigabitPorts[] = {"0000:03:00.0", "0000:04:00.0"};
const char* const kTenGigabitPorts[] = {"0000:10:00.0", "0000:11:00.0"};

struct Case {
    std::vector<std::string> faults;
    const char* result;
    const char* line;
};

class Interrupt : public Host {
  protected:
    // Each case's faults on the port, then the test by type: its result and one of its lines.
    void RunCases(const char* location, const char* type, const std::vector<Case>& cases) {
        RunCommand({"run", "--pci", location, "--type", type}, location, cases);
    }
    void RunCommand(const std::vector<std::string>& command, const char* location,
                    const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(location) + " " + command.back() + " " +
                         (c.faults.empty() ? "good" : c.faults[0]));
            Faults(location, c.faults);
            int status = -1;
            const json j = RunJson(command, &status);
            EXPECT_EQ(j["result"], c.result) << j.dump(1);
            EXPECT_EQ(status, std::string(c.result) == "0x00000000" ? kPass : kFail);
            EXPECT_TRUE(HasLine(j, c.line)) << j.dump(1);
        }
    }
};

TEST_F(Interrupt, EveryCauseArrivesAsTheMsiMessage) {
    const std::vector<Case> gigabit = {
        {{}, "0x00000000", "MSI Interrupt Test: Pass 7, Read ICR: 80"},
        {{"interrupt.dead-cause=4"},
         "0xC86B8002",
         " Failed. The ICR did not respond to the ICS trigger for bit 16"},
        {{"interrupt.no-message"},
         "0xC86B8002",
         " MSI Interrupt Test: Failed. Message Received/Expected 0000/BEEF"},
    };
    for (const char* location : kGigabitPorts) RunCases(location, "4", gigabit);
    const std::vector<Case> tenGigabit = {
        {{}, "0x00000000", "MSI Interrupt Test: Pass 30, Read ICR: 40000000"},
        {{"interrupt.dead-cause=19"},
         "0xC86B8002",
         " MSI Interrupt Test: Failed. The ICR did not respond to the ICS trigger for bit 524288"},
        {{"interrupt.no-message"},
         "0xC86B8002",
         " MSI Interrupt Test: Failed. Message Received/Expected 0000/BEEF"},
    };
    for (const char* location : kTenGigabitPorts) RunCases(location, "4", tenGigabit);
    RunCases(kFortyGigabit, "4",
             {
                 {{}, "0x00000000", "Resetting Adapter to put into known state."},
                 {{"interrupt.dead-cause=31"},
                  "0xC86B8002",
                  "MSI Interrupt Test: Failed. Unknown interrupt cause."},
                 {{"interrupt.no-message"},
                  "0xC86B8002",
                  "MSI Interrupt Test: Failed. Message Received/Expected 0000/BEEF"},
             });
}

// The gigabit propagation test, which no slot holds: one unmasked cause set through ICS must
// reach the system as the function's interrupt.
TEST_F(Interrupt, AnUnmaskedGigabitCauseReachesTheSystem) {
    const std::vector<Case> cases = {
        {{}, "0x00000000", "Interrupt HAS been propagated to the system"},
        {{"interrupt.no-message"}, "0xC86B8002", "Interrupt has not been propagated to the system"},
        {{"interrupt.dead-cause=0"},
         "0xC86B8002",
         "Interrupt has not been propagated to the system"},
    };
    for (const char* location : kGigabitPorts)
        RunCommand({"propagation", "--pci", location}, location, cases);
}

TEST_F(Interrupt, EveryVectorDeliversItsMsixMessage) {
    // The 1 GbE and 10 GbE tests mask, trigger and unmask each vector in turn.
    const std::vector<Case> maskedVectors = {
        {{}, "0x00000000", " MSI-X Interrupt Test: OK. Message Received/Expected"},
        {{"interrupt.no-message"},
         "0xC86B8002",
         " MSI-X Interrupt Test: Failed. Message Received/Expected 55555555/FFFFFFFE"},
        // Only the third vector's message is kept back: every vector is tried.
        {{"interrupt.masked-vector=2"},
         "0xC86B8002",
         " MSI-X Interrupt Test: Failed. Message Received/Expected 55555555/FFFFFFFB"},
    };
    for (const char* location :
         {kGigabitPorts[0], kGigabitPorts[1], kTenGigabitPorts[0], kTenGigabitPorts[1]})
        RunCases(location, "44", maskedVectors);
    // The 10 GbE test also reads each masked vector's pending bit: a mask that does not hold
    // fails it, and a sound mask shows vector 0 pending.
    for (const char* location : kTenGigabitPorts)
        RunCases(location, "44",
                 {{{}, "0x00000000", " Reading PBACL = 0x00000001"},
                  {{"interrupt.ignored-mask"},
                   "0xC86B8002",
                   " MSI-X Interrupt Test: Failed. Vector 0 was masked but not pending"}});
    RunCases(kFortyGigabit, "44",
             {
                 {{}, "0x00000000", "32 MSIx vectors enabled by PCI-E 0x72 (EEPROM word 0x16)"},
                 {{"interrupt.no-message"},
                  "0xC86B8002",
                  " MSI-X Interrupt Test: Failed. Interrupt 0 not received."},
             });
}

// The older 1 GbE parts route causes to vectors through their own registers (felki through IVAR,
// felko through its vector-to-cause maps): the example's EEPROM port made one of them must
// deliver each vector's message only where the routing sends it.
TEST_F(Interrupt, OlderGigabitPartsRouteCausesToTheirVectors) {
    struct Part {
        const char* device;
        const char* passLine;
    };
    const Part parts[] = {
        {"0xE100", " Bit 24, Received MSIx message buffer of 0xffffffef correctly"},  // felki
        {"0xE1A0", " MSI-X Interrupt Test: Pass 9, Read EICR: 80000000"},             // felko
    };
    for (const Part& part : parts) {
        Edit([&](json& f) {
            if (f["location"] == kGigabitPorts[1]) f["device"] = part.device;
        });
        RunCases(kGigabitPorts[1], "44",
                 {
                     {{}, "0x00000000", part.passLine},
                     // Every cause on vector 0: the second vector's message never comes.
                     {{"interrupt.no-routing"},
                      "0xC86B8002",
                      " MSI-X Interrupt Test: Failed. Message Received/Expected 00000000/FFFFFFFD"},
                     {{"interrupt.masked-vector=2"},
                      "0xC86B8002",
                      " MSI-X Interrupt Test: Failed. Message Received/Expected 00000000/FFFFFFFB"},
                 });
    }
}

// The first 10 GbE MAC generation raises each vector's cause, then again with auto-clear.
TEST_F(Interrupt, FirstTenGigabitGenerationDeliversEveryVector) {
    constexpr const char* kTarka = "0000:12:00.0";
    const sim::dev::tenx::Profile* tarka = sim::dev::tenx::FindProfile("tenx-tarka");
    ASSERT_NE(tarka, nullptr);
    AddFunction(tarka->model,
                sim::dev::tenx::TenxExampleFunction(*tarka, kTarka, "02:7a:5c:30:01:00"));
    RunCases(kTarka, "44",
             {
                 {{}, "0x00000000", "Starting auto-clear test"},
                 {{"interrupt.no-message"},
                  "0xC86B8002",
                  " MSI-X Interrupt Test: Failed. Message Received/Expected 00000000/FFFFFFFE"},
                 // Every vector is tried: the one after the silent vector still reports.
                 {{"interrupt.masked-vector=2"},
                  "0xC86B8002",
                  " MSI-X Interrupt Test: OK. Message Received/Expected FFFFFFF7/FFFFFFF7"},
             });
}

// The example's adapters carry an MSI and an MSI-X capability, as real ones do.
TEST_F(Interrupt, ExampleAdaptersCarryMsiAndMsixCapabilities) {
    const testsupport::ProgramResult r = testsupport::RunProgram(
        {testsupport::BuildDir() + "/bin/simctl", "--json", "config", Root()}, scratch_.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string dump = json::parse(r.out)["dump"];
    std::vector<std::string> locations(std::begin(kGigabitPorts), std::end(kGigabitPorts));
    locations.insert(locations.end(), std::begin(kTenGigabitPorts), std::end(kTenGigabitPorts));
    locations.push_back(kFortyGigabit);
    for (const std::string& location : locations) {
        SCOPED_TRACE(location);
        const size_t at = dump.find(location);
        ASSERT_NE(at, std::string::npos);
        // The function's 256 configuration bytes, from its block of 16-byte lines.
        std::vector<unsigned> bytes;
        size_t line = dump.find('\n', at) + 1;
        while (bytes.size() < 256 && line < dump.size()) {
            const size_t end = dump.find('\n', line);
            std::istringstream in(dump.substr(line, end - line).substr(3));
            unsigned b = 0;
            while (in >> std::hex >> b) bytes.push_back(b);
            line = end + 1;
        }
        ASSERT_EQ(bytes.size(), 256u);
        std::vector<unsigned> ids;
        for (unsigned o = bytes[0x34]; o != 0 && ids.size() < 16; o = bytes[o + 1])
            ids.push_back(bytes[o]);
        EXPECT_NE(std::find(ids.begin(), ids.end(), 0x05u), ids.end()) << "no MSI";
        EXPECT_NE(std::find(ids.begin(), ids.end(), 0x11u), ids.end()) << "no MSI-X";
    }
}

}  // namespace
