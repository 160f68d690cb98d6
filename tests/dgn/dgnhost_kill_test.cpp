// dgn-host beside the other programs of a machine, and killed as kill -9 kills a program at
// points of its work that a counter picks (ROMSMITH_KILL_AT: every step that changes what the
// machine's processes share, each program and erase of an NVM part among them), on the example
// machine with its cabled pair of gigabit ports:
//   - a discovery, the network test and transmit-and-dump on the pair beside a dgn-host that holds
//     one of its ports, and after a two-port run killed part-way;
//   - a table of kills of every kind of dgn-host run (the list, a one-port test, the EEPROM and
//     Shadow RAM tests that write the NVM and put it back, a blast, the network test with its
//     responder), each followed by a discovery, the same run and a comparison of every memory of
//     the machine: the adapter boots what it held before the run or after it, never a third
//     content, and nothing is left that the next program must clean (a held mark, a stopped network
//     driver, the library's driver service or users, a journal of memories).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/base/process_identity.h"
#include "platform/sim/roots.h"
#include "platform/win/netdriver.h"
#include "platform/win/process.h"
#include "tests/support/run_program.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

using nlohmann::json;
using Env = std::vector<std::pair<std::string, std::string>>;

// Kills per kind: spread evenly over the run's points, fewer under the sanitizers (CI budget).
constexpr bool kSanitized = testsupport::kSanitizedBuild;
constexpr uint64_t kKillsPerKind = kSanitized ? 3 : 9;

constexpr int kKilled = 128 + 9;
constexpr uint32_t kPatienceMs = 300000;  // a hang, not a wait
constexpr const char* kPairA = "0000:65:00.0";
constexpr const char* kPairB = "0000:66:00.0";

struct Ran {
    int code = -1;
    std::string out, err;
};

std::string Saying(const Ran& r) {
    return "exit " + std::to_string(r.code) + "\n" + r.out + r.err;
}

// Waits until the process says the text on its standard error (false when it ends first).
bool WaitForSaying(plat::Process* p, const std::string& text) {
    for (uint32_t waited = 0; waited < kPatienceMs; waited += 10) {
        if (p->ErrorOutput().find(text) != std::string::npos) return true;
        if (p->Wait(10)) return p->ErrorOutput().find(text) != std::string::npos;
    }
    return false;
}

class KilledHost : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim::CreateRoot(Root(), true, {}, true, &error)) << error;
        for (const char* f : {"kzdw32.sys", "kzdw32.sys.version"})
            ASSERT_TRUE(testsupport::WriteFile(
                Root("/C/Windows/System32/drivers/") + f,
                testsupport::ReadFile(testsupport::BuildDir() + "/lib/" + f)));
        before_ = Memories();
        ASSERT_FALSE(before_.empty());
    }
    std::string Root(const std::string& relative = "") const { return root_.file("m" + relative); }

    std::unique_ptr<plat::Process> Start(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const Env& env = {}) const {
        plat::ProcessSpec spec;
        spec.program = testsupport::BuildDir() + "/bin/" + program;
        spec.args = {spec.program, "--root", Root()};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        spec.cwd = scratch_.path();
        spec.extraEnv = env;
        if (std::none_of(env.begin(), env.end(),
                         [](const auto& v) { return v.first == "ROMSMITH_ADAPTER_WAIT"; }))
            spec.extraEnv.emplace_back("ROMSMITH_ADAPTER_WAIT", "120");
        spec.stdio = plat::ChildStdio::kCapture;
        auto process = std::make_unique<plat::Process>();
        uint32_t error = 0;
        return process->Start(spec, &error) ? std::move(process) : nullptr;
    }
    static Ran Finish(plat::Process* p) {
        Ran r;
        if (p == nullptr) return r;
        if (!p->Wait(kPatienceMs)) p->Terminate();
        r.code = static_cast<int>(p->ExitCode());
        r.out = p->Output();
        r.err = p->ErrorOutput();
        return r;
    }
    Ran Run(const std::string& program, const std::vector<std::string>& args,
            const Env& env = {}) const {
        return Finish(Start(program, args, env).get());
    }
    Ran Host(const std::vector<std::string>& args, const Env& env = {}) const {
        return Run("dgn-host", args, env);
    }
    Ran Discover() const {
        return Run("romsmith",
                   {"discover", "--package", testsupport::BuildDir() + "/examples/package", "--out",
                    scratch_.file("discovery.xml")});
    }
    // The number of kill points of a run.
    uint64_t Points(const std::vector<std::string>& args) const {
        const std::string file = scratch_.file("points");
        Host(args, {{"ROMSMITH_KILL_POINTS", file}});
        return std::strtoull(testsupport::ReadFile(file).c_str(), nullptr, 10);
    }

    // Every memory of the machine, by file name.
    std::map<std::string, std::string> Memories() const {
        std::map<std::string, std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Root("/nvm"), ec))
            out[e.path().filename().string()] = testsupport::ReadFile(e.path().string());
        return out;
    }
    bool SetMemories(const std::map<std::string, std::string>& memories) const {
        for (const auto& [name, bytes] : memories)
            if (!testsupport::WriteFile(Root("/nvm/" + name), bytes)) return false;
        return true;
    }
    // The memories that differ from the expected ones, "" when none does.
    static std::string Differing(const std::map<std::string, std::string>& expected,
                                 const std::map<std::string, std::string>& now) {
        std::string names;
        for (const auto& [name, bytes] : expected) {
            auto it = now.find(name);
            if (it == now.end() || it->second != bytes) names += " " + name;
        }
        return names;
    }

    // The process that holds a location's in-use mark (its file locked), 0 when none does.
    long MarkHolder(const std::string& location) const {
        std::string name = location;
        std::replace(name.begin(), name.end(), ':', '-');
        const std::string path = Root("/.inuse." + name);
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        ::close(fd);
        if (!held) return 0;
        const json record = json::parse(testsupport::ReadFile(path), nullptr, false);
        return record.is_object() && !record.contains("released") ? record.value("pid", 0L) : 0;
    }

    // A program run beside a dgn-host that holds the pair's second port: it waits for the port,
    // saying which process holds it, and takes it over once that one has been ended; without the
    // wait (ROMSMITH_ADAPTER_WAIT=0) it is refused at once.
    // `meanwhile` runs while the program waits, before the holder is ended.
    Ran BesideAHolder(const std::string& program, const std::vector<std::string>& args,
                      bool wait = true, const std::function<void()>& meanwhile = {}) const {
        std::unique_ptr<plat::Process> holder = Start("dgn-host", {"responder", "--pci", kPairB});
        if (!holder) return {};
        long pid = 0;
        for (uint32_t waited = 0; pid == 0 && waited < kPatienceMs && !holder->Wait(1); ++waited)
            pid = MarkHolder(kPairB);
        EXPECT_NE(pid, 0) << Saying(Finish(holder.get()));
        if (pid == 0) return {};
        if (!wait) {
            const Ran refused = Run(program, args, {{"ROMSMITH_ADAPTER_WAIT", "0"}});
            ::kill(pid, SIGTERM);
            Finish(holder.get());
            return refused;
        }
        std::unique_ptr<plat::Process> beside = Start(program, args);
        if (!beside) return {};
        EXPECT_TRUE(WaitForSaying(beside.get(), "Waiting for port [0000:66:00.0] "))
            << beside->ErrorOutput();
        EXPECT_NE(
            beside->ErrorOutput().find("in use by process " + std::to_string(pid) + " (dgn-host)"),
            std::string::npos)
            << beside->ErrorOutput();
        if (meanwhile) meanwhile();
        // SIGTERM cancels the responder, which ends and gives the port back; it got no frame, and
        // fails saying so.
        ::kill(pid, SIGTERM);
        const Ran held = Finish(holder.get());
        EXPECT_EQ(held.code, 1) << Saying(held);
        EXPECT_NE(held.out.find("responder on 0000:66:00.0: fail: cancelled by SIGTERM after "),
                  std::string::npos)
            << Saying(held);
        return Finish(beside.get());
    }
    // The file of a memory of the function at `location`.
    std::string MemoryFile(const std::string& location, const std::string& memory) const {
        const json machine = json::parse(testsupport::ReadFile(Root("/machine.json")));
        for (const auto& f : machine["functions"])
            if (f["location"] == location)
                return Root("/" + f["memories"][memory]["file"].get<std::string>());
        return "";
    }

    // What the programs that ended left for the next one to clean: marks still held, network
    // drivers still stopped by a process that has ended or by nobody, the library's driver
    // service and users, journals of memories; "" when nothing is left.
    std::string LeftBehind() const {
        std::string left;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Root(), ec)) {
            const std::string name = e.path().filename().string();
            if (name.rfind(".journal.", 0) == 0) left += "a journal " + name + "\n";
            if (name.rfind(".inuse.", 0) == 0) {
                std::string location = name.substr(7);
                std::replace(location.begin(), location.end(), '-', ':');
                if (const long pid = MarkHolder(location); pid != 0)
                    left += "the mark of " + location + " held by " + std::to_string(pid) + "\n";
            }
        }
        // The network drivers as a program of the machine finds them.
        const json net =
            json::parse(testsupport::ReadFile(Root("/netdriver.json")), nullptr, false);
        ::setenv("ROMSMITH_ROOT", Root().c_str(), 1);
        if (net.is_object())
            for (const auto& [id, state] : net.items()) {
                win::NetDriverState now;
                if (win::GetNetDriverState(id, &now) && !now.running)
                    left += "the network driver " + id + " stopped\n";
            }
        ::unsetenv("ROMSMITH_ROOT");
        const json services =
            json::parse(testsupport::ReadFile(Root("/services.json")), nullptr, false);
        if (services.is_object())
            for (const auto& s : services.value("services", json::array()))
                left += "the service " + s.value("name", std::string("?")) + "\n";
        const json users =
            json::parse(testsupport::ReadFile(Root("/driver-state.json")), nullptr, false);
        if (users.is_object())
            for (const auto& u : users.value("users", json::array())) {
                plat::ProcessIdentity user;
                if (plat::ProcessFromJson(u, &user) && plat::ProcessRuns(user))
                    left += "a driver user " + std::to_string(user.pid) + "\n";
            }
        return left;
    }

    testsupport::TempDir root_;
    testsupport::TempDir scratch_;
    std::map<std::string, std::string> before_;
};

// A cable's two ends are two models of each process; a process that takes a port over from another
// one makes that port's model afresh. The other end never keeps the one it replaced. A dgn-host
// waits for a port another program holds, as the update library does, and with no wait allowed
// is refused at once.
TEST_F(KilledHost, ACabledPairServesDiscoveryNetworkAndDumpBesideAHeldPortAndAfterAKilledRun) {
    // Beside a dgn-host that holds one port: a discovery and the network test wait for it, then
    // take it over once that one has ended, the other port of the cable open already.
    const Ran discovered = BesideAHolder(
        "romsmith", {"discover", "--package", testsupport::BuildDir() + "/examples/package",
                     "--out", scratch_.file("beside.xml")});
    EXPECT_EQ(discovered.code, 0) << Saying(discovered);
    const Ran tested = BesideAHolder("dgn-host", {"network", "--pci", kPairA, "--peer", kPairB});
    EXPECT_EQ(tested.code, 0) << Saying(tested);
    const Ran refused =
        BesideAHolder("dgn-host", {"run", "--pci", kPairB, "--type", "3"}, /*wait=*/false);
    EXPECT_EQ(refused.code, 2) << Saying(refused);
    EXPECT_NE(
        refused.err.find("the adapter at " + std::string(kPairB) + " is in use by another process"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("Waiting"), std::string::npos) << refused.err;

    // After a two-port run killed while it held both ports: a discovery, then the network test
    // or transmit-and-dump (the dump for as long as the link needs to come up and carry frames).
    const std::vector<std::string> pair = {"network", "--pci", kPairA, "--peer", kPairB};
    // Counted after a run that found nothing to clean, as each run after a kill here does.
    ASSERT_EQ(Host(pair).code, 0);
    const uint64_t total = Points(pair);
    ASSERT_GT(total, 10u);
    const struct {
        uint64_t point;
        std::vector<std::string> next;
    } kKills[] = {
        {total / 2, pair},
        {total - 1, {"dump", "--pci", kPairA, "--peer", kPairB, "--cancel-after", "3000"}},
    };
    for (const auto& kill : kKills) {
        SCOPED_TRACE("network killed at point " + std::to_string(kill.point) + " of " +
                     std::to_string(total) + ", then " + kill.next[0]);
        ASSERT_EQ(Host(pair, {{"ROMSMITH_KILL_AT", std::to_string(kill.point)}}).code, kKilled);
        const Ran after = Discover();
        EXPECT_EQ(after.code, 0) << Saying(after);
        const Ran next = Host(kill.next);
        EXPECT_EQ(next.code, 0) << Saying(next);
    }
    EXPECT_EQ(LeftBehind(), "");
}

// A capture is taken when the machine loads: a name changed while the program waits for the port
// (a link or a hard link to a file the machine keeps, of its description, its NVM or its drive
// tree) is never written when the first frame crosses; an existing capture moved away gets the
// frames where it is.
TEST_F(KilledHost, ACaptureNameChangedWhileAPassWaitsReachesNoFileTheMachineKeeps) {
    const std::string capture = scratch_.file("frames.pcap");
    ASSERT_EQ(testsupport::RunProgram(
                  {testsupport::BuildDir() + "/bin/simctl", "capture", Root(), kPairA, capture},
                  scratch_.path())
                  .status,
              0);
    const std::string machine = testsupport::ReadFile(Root("/machine.json"));
    const std::string pnputil = Root("/C/Windows/System32/pnputil.exe");
    const std::string tool = testsupport::ReadFile(pnputil);
    const std::string eeprom = MemoryFile(kPairB, "eeprom");
    ASSERT_FALSE(eeprom.empty());
    const struct {
        const char* name;
        bool existed;
        std::string leadsTo;
        bool hard;
    } kCases[] = {
        {"a link to machine.json", false, Root("/machine.json"), false},
        {"a hard link to the drive tree's tool", false, pnputil, true},
        {"a hard link to the other port's EEPROM", false, eeprom, true},
        {"moved away, a link to machine.json in its place", true, Root("/machine.json"), false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        fs::remove(capture);
        fs::remove(capture + ".away");
        if (c.existed) {
            ASSERT_TRUE(testsupport::WriteFile(capture, "an older capture"));
        }
        const std::map<std::string, std::string> memories = Memories();
        const Ran tested =
            BesideAHolder("dgn-host", {"network", "--pci", kPairA, "--peer", kPairB}, true, [&] {
                if (c.existed) fs::rename(capture, capture + ".away");
                if (c.hard)
                    fs::create_hard_link(c.leadsTo, capture);
                else
                    fs::create_symlink(c.leadsTo, capture);
            });
        EXPECT_EQ(tested.code, 0) << Saying(tested);
        EXPECT_EQ(testsupport::ReadFile(Root("/machine.json")), machine);
        EXPECT_EQ(testsupport::ReadFile(pnputil), tool);
        EXPECT_EQ(Differing(memories, Memories()), "");
        if (c.existed) {
            EXPECT_GT(fs::file_size(capture + ".away"), 24u) << "the frames are where it went";
        } else {
            EXPECT_NE(tested.err.find("capture " + capture +
                                      " was made by another since the "
                                      "machine was loaded"),
                      std::string::npos)
                << tested.err;
        }
    }
    fs::remove(capture);
}

// A memory file changed while a program waits for its adapter (held by another program) fails
// that adapter when the program takes it over, with a line that names the file: it is never
// made again, nothing is written where the name leads now, no open waits on a FIFO, and the
// program does not answer that it passed.
TEST_F(KilledHost, AMemoryFileChangedWhileAPassWaitsForItsAdapterFailsThatAdapter) {
    const std::string eeprom = MemoryFile(kPairB, "eeprom");
    const std::string other = MemoryFile(kPairA, "eeprom");
    ASSERT_FALSE(eeprom.empty());
    const std::string image = testsupport::ReadFile(eeprom);
    const std::string away = scratch_.file("away.bin");
    const struct {
        const char* name;
        std::function<void()> change;
        const char* says;
    } kCases[] = {
        {"deleted", [&] { fs::remove(eeprom); }, "was removed after the machine was loaded"},
        {"truncated", [&] { fs::resize_file(eeprom, image.size() - 4); },
         "bytes since the machine"},
        {"extended", [&] { fs::resize_file(eeprom, image.size() + 4096); },
         "bytes since the machine"},
        {"a FIFO",
         [&] {
             fs::remove(eeprom);
             ::mkfifo(eeprom.c_str(), 0600);
         },
         "is a FIFO since the machine was loaded"},
        // A holder killed in the middle of work on the memory leaves its journal, which the
        // program that takes the adapter over writes back: never by the name, a FIFO now.
        {"a FIFO, with the journal of a holder killed in its work",
         [&] {
             const json header = {{"process", {{"pid", 1}, {"start", 1}}},
                                  {"location", kPairB},
                                  {"memories", {{{"name", "eeprom"}, {"size", image.size()}}}}};
             ASSERT_TRUE(testsupport::WriteFile(Root("/.journal.0000-66-00.0"),
                                                header.dump() + "\n" + image));
             fs::remove(eeprom);
             ::mkfifo(eeprom.c_str(), 0600);
         },
         "is a FIFO since the machine was loaded"},
        {"a directory",
         [&] {
             fs::remove(eeprom);
             fs::create_directory(eeprom);
         },
         "is a directory since the machine was loaded"},
        {"a link out of the root",
         [&] {
             fs::rename(eeprom, away);
             fs::create_symlink(away, eeprom);
         },
         "is a symbolic link since the machine was loaded"},
        {"another port's content",
         [&] {
             fs::copy_file(other, eeprom + ".new");
             fs::rename(eeprom + ".new", eeprom);
         },
         "is another file since the machine was loaded"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Ran tested = BesideAHolder("dgn-host", {"network", "--pci", kPairA, "--peer", kPairB},
                                         true, c.change);
        EXPECT_NE(tested.code, 0) << Saying(tested);
        EXPECT_NE(tested.err.find(std::string(kPairB) + ": "), std::string::npos) << tested.err;
        EXPECT_NE(tested.err.find("memory " + eeprom + " "), std::string::npos) << tested.err;
        EXPECT_NE(tested.err.find(c.says), std::string::npos) << tested.err;
        // Nothing made in its place, nothing written where it leads.
        if (std::string(c.name) == "deleted") {
            EXPECT_FALSE(fs::exists(eeprom));
        }
        if (fs::is_symlink(eeprom)) {
            EXPECT_EQ(testsupport::ReadFile(away), image);
        }
        std::error_code ec;
        fs::remove_all(eeprom, ec);
        fs::remove(away, ec);
        fs::remove(Root("/.journal.0000-66-00.0"), ec);
        ASSERT_TRUE(testsupport::WriteFile(eeprom, image));
    }
    const Ran after = Host({"network", "--pci", kPairA, "--peer", kPairB});
    EXPECT_EQ(after.code, 0) << Saying(after);
}

struct Kind {
    const char* name;
    std::vector<std::string> args;
    // Frames by the thousand on every run: in the plain build only (the cable pair's programs
    // after a kill are run under the sanitizers by the test above).
    bool slow = false;
};

class KilledRuns : public KilledHost, public ::testing::WithParamInterface<Kind> {};

TEST_P(KilledRuns, LeaveTheAdapterAsBeforeOrAfterAndNothingForTheNextProgramToClean) {
    const Kind& kind = GetParam();
    if (kSanitized && kind.slow) GTEST_SKIP() << kind.name << ": run in the plain build only";
    // What one whole run leaves, and how many points it passes.
    const Ran clean = Host(kind.args);
    ASSERT_EQ(clean.code, 0) << Saying(clean);
    const std::map<std::string, std::string> after = Memories();
    ASSERT_TRUE(SetMemories(before_));
    const uint64_t total = Points(kind.args);
    ASSERT_GT(total, 10u);
    ASSERT_EQ(Differing(after, Memories()), "") << "a second whole run leaves another content";
    std::vector<uint64_t> points;
    for (uint64_t i = 0; i < kKillsPerKind; ++i)
        points.push_back(1 + i * (total - 1) / (kKillsPerKind - 1));
    for (uint64_t k : points) {
        SCOPED_TRACE(std::string(kind.name) + " killed at point " + std::to_string(k) + " of " +
                     std::to_string(total));
        ASSERT_TRUE(SetMemories(before_));
        const Ran killed = Host(kind.args, {{"ROMSMITH_KILL_AT", std::to_string(k)}});
        ASSERT_EQ(killed.code, kKilled) << Saying(killed);
        // The next program of another kind finds the adapter as it was before the run or as a
        // whole run leaves it.
        const Ran discovered = Discover();
        EXPECT_EQ(discovered.code, 0) << Saying(discovered);
        const std::map<std::string, std::string> now = Memories();
        const std::string fromBefore = Differing(before_, now), fromAfter = Differing(after, now);
        EXPECT_TRUE(fromBefore.empty() || fromAfter.empty())
            << "neither before nor after the run:" << fromBefore << " /" << fromAfter;
        EXPECT_EQ(LeftBehind(), "") << "after the discovery";
        const Ran again = Host(kind.args);
        EXPECT_EQ(again.code, 0) << Saying(again);
        EXPECT_EQ(Differing(after, Memories()), "");
        EXPECT_EQ(LeftBehind(), "");
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KilledRuns,
    ::testing::Values(
        Kind{"List", {"list"}},
        Kind{"Lockstep", {"lockstep", "--pci", "0000:04:00.0", "--loopback", "mac"}, true},
        Kind{"TenGigabitEepromWrite", {"run", "--pci", "0000:10:00.0", "--type", "1"}},
        Kind{"FortyGigabitShadowRam", {"run", "--pci", "0000:02:00.0", "--type", "49"}},
        Kind{"GigabitShadowRam", {"run", "--pci", "0000:03:00.0", "--type", "49"}},
        Kind{"TenGigabitShadowRam", {"run", "--pci", "0000:10:00.0", "--type", "49"}},
        Kind{"Blast", {"blast", "--pci", kPairA}, true},
        Kind{"Network", {"network", "--pci", kPairA, "--peer", kPairB}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
