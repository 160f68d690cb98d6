// Processes that work on one adapter of one state root at once. A pass that finds the adapter
// held by another process waits for it and then ends as it would have after that one; with the
// wait set to none it is refused with a message that says why and writes nothing. The first pass
// is frozen (SIGSTOP) while it holds the adapter, as a slow or preempted process would be, and
// let go once the second has shown what it does meanwhile. Many passes of every kind started
// together (discoveries, updates, full flashes, a repair program) all end with their normal
// results and leave the memory of one uninterrupted pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/process.h"
#include "tests/e2e/nvm_roads.h"

namespace fs = std::filesystem;

namespace {

// An update of minutes under the sanitizers (a road marked slow) is run by the refusal test
// alone there, to keep the sanitizer run within the CI budget.
constexpr bool kSanitized = e2e::kSanitizedBuild;

// How long a pass may take in real time before the test calls it hung: generous, because a
// sanitized pass on a busy machine takes minutes, and a real hang is still caught.
constexpr int kHangMs = 300000;

using Env = std::vector<std::pair<std::string, std::string>>;

// The process that holds an in-use mark of the root (its mark file locked, its record naming
// it), or 0 when none does.
long MarkHolder(const std::string& root) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        if (entry.path().filename().string().rfind(".inuse.", 0) != 0) continue;
        int fd = open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
        close(fd);
        if (!held) continue;
        nlohmann::json record =
            nlohmann::json::parse(testsupport::ReadFile(entry.path().string()), nullptr, false);
        if (record.is_object() && !record.contains("released") && record.value("pid", 0L) > 0)
            return record.value("pid", 0L);
    }
    return 0;
}

// A program of the build as a process of its own on the machine, its output captured.
std::unique_ptr<plat::Process> StartProgram(const e2e::Machine& machine, const std::string& program,
                                            const std::vector<std::string>& args = {}) {
    plat::ProcessSpec spec;
    spec.program = program;
    spec.args = {program};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    spec.extraEnv = {{"ROMSMITH_ROOT", machine.root()}};
    spec.stdio = plat::ChildStdio::kCapture;
    auto process = std::make_unique<plat::Process>();
    uint32_t error = 0;
    return process->Start(spec, &error) ? std::move(process) : nullptr;
}

// romsmith --root <root> --cwd <run> ARGS the same way.
std::unique_ptr<plat::Process> StartHost(const e2e::Machine& machine,
                                         const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--root", machine.root(), "--cwd", machine.run()};
    all.insert(all.end(), args.begin(), args.end());
    return StartProgram(machine, e2e::HostPath(), all);
}

// No longer running, sleeping or waiting on the disk: stopped (or gone).
bool Stopped(long pid) {
    const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ||
           std::string("RSD").find(stat[close + 2]) == std::string::npos;
}

// Every lock file of the root and every named mutex taken without waiting (the locks of the
// registry, the services, the driver's users, the machine ..., and the driver's set-up), or none:
// false when a pass holds one.
void UnlockRoot(std::vector<int>* fds) {
    for (int fd : *fds) close(fd);
    fds->clear();
}
bool TryLockRoot(const std::string& root, std::vector<int>* fds) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(root, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".lock" && name.rfind(".mutex.", 0) != 0) continue;
        int fd = open(entry.path().c_str(), O_RDWR | O_CLOEXEC);
        if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fds->push_back(fd);
            continue;
        }
        if (fd >= 0) close(fd);
        UnlockRoot(fds);
        return false;
    }
    return true;
}

// Starts a pass and stops it while it holds an adapter's in-use mark. Looked at while the test
// holds every lock and mutex of the root, so the pass is never frozen holding one of them; a
// pass that gave its mark up before the stop took effect goes on and is looked at again. The
// pid of the stopped pass, or 0 when the pass ended without being caught.
long StartAndFreeze(const e2e::Machine& machine, const std::vector<std::string>& args,
                    std::unique_ptr<plat::Process>* pass) {
    *pass = StartHost(machine, args);
    if (!*pass) return 0;
    std::vector<int> fds;
    while (!(*pass)->Wait(0)) {
        if (!TryLockRoot(machine.root(), &fds)) continue;
        long frozen = 0;
        const long holder = MarkHolder(machine.root());
        if (holder != 0 && kill(holder, SIGSTOP) == 0) {
            while (!Stopped(holder)) {
            }
            if (MarkHolder(machine.root()) == holder)
                frozen = holder;
            else
                kill(holder, SIGCONT);
        }
        UnlockRoot(&fds);
        if (frozen != 0) return frozen;
    }
    return 0;
}

// Lets the process run until its standard error holds the text (false when it ends first or
// does not say it within the hang limit).
bool WaitForSaying(plat::Process* process, const std::string& text) {
    for (int look = 0; look < kHangMs / 10; ++look) {
        if (e2e::Contains(process->ErrorOutput(), text)) return true;
        if (process->Wait(10)) return e2e::Contains(process->ErrorOutput(), text);
    }
    return false;
}

class TwoProcesses : public ::testing::TestWithParam<e2e::NvmRoad> {
  protected:
    void SetUp() override {
        if (road_.absent()) GTEST_SKIP() << road_.error();
        ASSERT_TRUE(road_.ok()) << road_.error();
        before_ = road_.Memory();
        std::string why;
        ASSERT_TRUE(road_.Discover(&why)) << why;
        e2e::Output run = road_.Update();
        ASSERT_EQ(run.exitCode, GetParam().completed) << run.text << road_.LogText();
        expected_ = road_.Memory();
        // What an update with the same discovery answers after it.
        rerun_ = road_.Update().exitCode;
        ASSERT_TRUE(road_.SetMemory(before_));
    }

    std::string Differs(const std::string& expected, const std::string& after) const {
        return GetParam().differs != nullptr ? GetParam().differs(expected, after)
                                             : e2e::PlainDifference(expected, after);
    }

    // Tries passes until one is caught holding the adapter (a pass may be too quick).
    long Freeze(std::unique_ptr<plat::Process>* first) {
        long frozen = 0;
        for (int attempt = 0; attempt < 20 && frozen == 0; ++attempt) {
            if (!road_.SetMemory(before_)) return 0;
            frozen = StartAndFreeze(road_.machine(), road_.UpdateArgs(), first);
        }
        return frozen;
    }

    e2e::RoadMachine road_{GetParam()};
    std::string before_, expected_;
    int rerun_ = -1;
};

TEST_P(TwoProcesses, ASecondPassIsRefusedWhileTheFirstHoldsTheAdapterAndWritesNothing) {
    std::unique_ptr<plat::Process> first;
    long frozen = Freeze(&first);
    ASSERT_NE(frozen, 0) << "no pass was ever seen holding the adapter (marked in use)";

    // With no wait, an update and a discovery of another process meanwhile: both fail for the
    // adapter, say why, and leave it as the first pass has it.
    const Env noWait = {{"ROMSMITH_ADAPTER_WAIT", "0"}};
    const std::string held = road_.Memory();
    const e2e::Output others[] = {road_.Update(noWait),
                                  e2e::RunHost(road_.machine(),
                                               {"discover", "--package", road_.Package(), "--out",
                                                road_.machine().RunFile("second-discovery.xml")},
                                               noWait)};
    for (const e2e::Output& second : others) {
        EXPECT_NE(second.exitCode, 0) << second.text;
        EXPECT_NE(second.exitCode, GetParam().completed) << second.text;
        EXPECT_TRUE(e2e::Contains(second.text, "in use by another process")) << second.text;
    }
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), held), -1) << "a refused pass wrote";

    ASSERT_EQ(kill(frozen, SIGCONT), 0);
    ASSERT_TRUE(first->Wait(kHangMs));
    EXPECT_EQ(first->ExitCode(), uint32_t(GetParam().completed))
        << first->Output() << first->ErrorOutput();
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), expected_), -1);
    EXPECT_EQ(road_.OwnDataChanged(before_, road_.Memory()), "");

    // The adapter is free again once the first pass has ended.
    ASSERT_TRUE(road_.SetMemory(before_));
    e2e::Output next = road_.Update();
    EXPECT_EQ(next.exitCode, GetParam().completed) << next.text << road_.LogText();
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), expected_), -1);
}

TEST_P(TwoProcesses, ASecondPassWaitsForTheFirstAndEndsAsItWouldAfterIt) {
    if (kSanitized && GetParam().slow) GTEST_SKIP() << "run in the plain build only";
    std::unique_ptr<plat::Process> first;
    long frozen = Freeze(&first);
    ASSERT_NE(frozen, 0) << "no pass was ever seen holding the adapter (marked in use)";

    const std::string held = road_.Memory();
    std::unique_ptr<plat::Process> second = StartHost(road_.machine(), road_.UpdateArgs());
    ASSERT_TRUE(second);
    // It says which adapter it waits for and who holds it, and waits.
    const std::string waiting = "in use by process " + std::to_string(frozen) + " (romsmith)";
    EXPECT_TRUE(WaitForSaying(second.get(), waiting)) << second->ErrorOutput();
    EXPECT_TRUE(e2e::Contains(second->ErrorOutput(), "Waiting for port ["))
        << second->ErrorOutput();
    EXPECT_FALSE(second->Wait(0)) << second->Output() << second->ErrorOutput();
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), held), -1) << "a waiting pass wrote";

    ASSERT_EQ(kill(frozen, SIGCONT), 0);
    ASSERT_TRUE(first->Wait(kHangMs));
    ASSERT_TRUE(second->Wait(kHangMs));
    EXPECT_EQ(first->ExitCode(), uint32_t(GetParam().completed))
        << first->Output() << first->ErrorOutput();
    EXPECT_EQ(second->ExitCode(), uint32_t(rerun_)) << second->Output() << second->ErrorOutput();
    EXPECT_FALSE(e2e::Contains(second->ErrorOutput(), "in use by another process"));
    EXPECT_EQ(Differs(expected_, road_.Memory()), "");
    EXPECT_EQ(road_.OwnDataChanged(before_, road_.Memory()), "");
}

// Three updates and two discoveries started together: the updates take turns, the first to get
// the adapter updates it and the others find it updated; the discoveries see it before or after.
TEST_P(TwoProcesses, PassesStartedTogetherEndWithTheirNormalResults) {
    if (kSanitized && GetParam().slow) GTEST_SKIP() << "run in the plain build only";
    std::vector<std::unique_ptr<plat::Process>> updates, discoveries;
    for (int i = 0; i < 3; ++i) updates.push_back(StartHost(road_.machine(), road_.UpdateArgs()));
    for (int i = 0; i < 2; ++i)
        discoveries.push_back(StartHost(
            road_.machine(), {"discover", "--package", road_.Package(), "--out",
                              road_.machine().RunFile("together" + std::to_string(i) + ".xml")}));
    int completed = 0;
    for (auto& p : updates) {
        ASSERT_TRUE(p && p->Wait(kHangMs));
        const int code = static_cast<int>(p->ExitCode());
        EXPECT_TRUE(code == GetParam().completed || code == rerun_)
            << code << "\n"
            << p->Output() << p->ErrorOutput();
        completed += code == GetParam().completed ? 1 : 0;
    }
    if (rerun_ != GetParam().completed) {
        EXPECT_EQ(completed, 1);
    }
    for (auto& p : discoveries) {
        ASSERT_TRUE(p && p->Wait(kHangMs));
        EXPECT_EQ(p->ExitCode(), 0u) << p->Output() << p->ErrorOutput();
    }
    EXPECT_EQ(Differs(expected_, road_.Memory()), "");
    EXPECT_EQ(road_.OwnDataChanged(before_, road_.Memory()), "");
}

INSTANTIATE_TEST_SUITE_P(Roads, TwoProcesses, ::testing::ValuesIn(e2e::NvmRoads()),
                         [](const auto& info) { return e2e::TestName(info.param); });

// A Vornak board whose VPD has the placeholder serial, and a package that updates it: a repair
// program and every kind of pass at once on the one board.
class EveryKindAtOnce : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(machine_.ok()) << machine_.error();
        fs::copy(e2e::ExamplePackage(), package_, fs::copy_options::recursive);
        const std::string config = package_ + "/zeboromsmith.cfg";
        ASSERT_TRUE(testsupport::WriteFile(
            config, testsupport::ReadFile(config) +
                        "\nBEGIN DEVICE\n    DEVICENAME: Vornak Gigabit Server Adapter 2 Ports\n"
                        "    VENDOR: 7A5C\n    DEVICE: E1B0\n    SUBVENDOR: 7A5C\n"
                        "    SUBDEVICE: B07A\n    EEP IMAGE: f62_eeprom_1_40.eep\n"
                        "    EEPID: 80000B3A\nEND DEVICE\n"));
        eeprom_ = machine_.RootFile("nvm/0000-01-00.0-eeprom.bin");
        before_ = testsupport::ReadFile(eeprom_);
        ASSERT_FALSE(before_.empty());
        ASSERT_EQ(Run({"discover", "--package", package_, "--out", discovery_}).exitCode, 0);
        // One after the other: the update, then the repair.
        ASSERT_EQ(Run(UpdateArgs()).exitCode, 0);
        e2e::Output repaired = e2e::RunProgram(machine_, Remakeid(), {});
        ASSERT_TRUE(e2e::Contains(repaired.text, "Saved!")) << repaired.text;
        expected_ = testsupport::ReadFile(eeprom_);
        ASSERT_TRUE(testsupport::WriteFile(eeprom_, before_));
        clean_ = e2e::InstalledState(machine_);
    }

    e2e::Output Run(const std::vector<std::string>& args) { return e2e::RunHost(machine_, args); }
    std::vector<std::string> UpdateArgs() const {
        return {"flash-with-file", "--discovery", discovery_, "--package", package_};
    }
    static std::string Remakeid() { return testsupport::BuildDir() + "/bin/remakeid"; }

    e2e::Machine machine_{std::vector<std::string>{"vornak:placeholder-serial"}};
    std::string package_ = machine_.RunFile("pkg");
    std::string discovery_ = machine_.RunFile("discovery.xml");
    std::string eeprom_, before_, expected_, clean_;
};

// The repair program beside an update of its board: it waits for the board, saying who holds it,
// and repairs it once the update is done; without a wait it leaves the board alone and says why.
TEST_F(EveryKindAtOnce, TheRepairProgramWaitsForAnUpdateOfItsBoard) {
    std::unique_ptr<plat::Process> update;
    long frozen = 0;
    for (int attempt = 0; attempt < 20 && frozen == 0; ++attempt) {
        ASSERT_TRUE(testsupport::WriteFile(eeprom_, before_));
        frozen = StartAndFreeze(machine_, UpdateArgs(), &update);
    }
    ASSERT_NE(frozen, 0) << "no update was ever seen holding the board";
    const std::string held = testsupport::ReadFile(eeprom_);

    e2e::Output refused =
        e2e::RunProgram(machine_, Remakeid(), {}, {{"ROMSMITH_ADAPTER_WAIT", "0"}});
    EXPECT_TRUE(e2e::Contains(refused.err, "The adapter at 1/0/0 is in use by another process"))
        << refused.text;
    EXPECT_FALSE(e2e::Contains(refused.text, "Saved!")) << refused.text;

    std::unique_ptr<plat::Process> repair = StartProgram(machine_, Remakeid());
    ASSERT_TRUE(repair);
    EXPECT_TRUE(WaitForSaying(repair.get(),
                              "Waiting for the adapter at 1/0/0: it is in use by "
                              "process " +
                                  std::to_string(frozen) + " (romsmith)"))
        << repair->ErrorOutput();
    EXPECT_FALSE(repair->Wait(0));
    EXPECT_EQ(e2e::FirstDifference(testsupport::ReadFile(eeprom_), held), -1);

    ASSERT_EQ(kill(frozen, SIGCONT), 0);
    ASSERT_TRUE(update->Wait(kHangMs) && repair->Wait(kHangMs));
    EXPECT_EQ(update->ExitCode(), 0u) << update->Output() << update->ErrorOutput();
    EXPECT_EQ(repair->ExitCode(), 0u) << repair->Output() << repair->ErrorOutput();
    EXPECT_TRUE(e2e::Contains(repair->Output(), "Saved!")) << repair->Output();
    EXPECT_EQ(e2e::FirstDifference(testsupport::ReadFile(eeprom_), expected_), -1);
}

// Programs that start and end beside each other in loops, the repair program and the update
// program: they take turns setting up and taking down the driver service, so that none finds it
// half made or gone between its start and its open.
TEST_F(EveryKindAtOnce, StartsAndEndsBesideEachOtherNeverFail) {
    ASSERT_EQ(Run(UpdateArgs()).exitCode, 0);  // the board as repaired: the loops change nothing
    ASSERT_EQ(e2e::RunProgram(machine_, Remakeid(), {}).exitCode, 0);
    const std::string script = machine_.RunFile("loop.sh");
    ASSERT_TRUE(testsupport::WriteFile(script,
                                       "i=0\nwhile [ $i -lt 12 ]; do\n"
                                       "  \"$@\" >/dev/null 2>&1; echo $?\n"
                                       "  i=$((i + 1))\ndone\n"));
    const std::vector<std::vector<std::string>> loops = {
        {Remakeid()},
        {e2e::HostPath(), "--root", machine_.root(), "--cwd", machine_.run(), "text", "0"},
        {Remakeid()},
        {e2e::HostPath(), "--root", machine_.root(), "--cwd", machine_.run(), "text", "0"}};
    std::vector<std::unique_ptr<plat::Process>> running;
    for (const auto& loop : loops) {
        std::vector<std::string> args = {script};
        args.insert(args.end(), loop.begin(), loop.end());
        running.push_back(StartProgram(machine_, "/bin/sh", args));
        ASSERT_TRUE(running.back());
    }
    std::string expected;
    for (int i = 0; i < 12; ++i) expected += "0\n";
    for (auto& loop : running) {
        ASSERT_TRUE(loop->Wait(kHangMs));
        EXPECT_EQ(loop->Output(), expected);
    }
    EXPECT_EQ(e2e::InstalledState(machine_), clean_);
}

TEST_F(EveryKindAtOnce, AllEndWithTheirNormalResultsAndTheBoardAsAfterOneOfEach) {
    struct Pass {
        const char* kind;
        std::unique_ptr<plat::Process> process;
    };
    std::vector<Pass> passes;
    for (int i = 0; i < 2; ++i) {
        passes.push_back({"repair", StartProgram(machine_, Remakeid())});
        passes.push_back({"update", StartHost(machine_, UpdateArgs())});
        passes.push_back(
            {"flash", StartHost(machine_, {"flash", "--image", package_ + "/f62_eeprom_1_40.eep",
                                           "--pci", "0:1:0.0", "--force"})});
        passes.push_back(
            {"discovery",
             StartHost(machine_, {"discover", "--package", package_, "--out",
                                  machine_.RunFile("d" + std::to_string(i) + ".xml")})});
    }
    int updated = 0, repaired = 0;
    for (Pass& p : passes) {
        ASSERT_TRUE(p.process && p.process->Wait(kHangMs)) << p.kind;
        const std::string text = p.process->Output() + p.process->ErrorOutput();
        const int code = static_cast<int>(p.process->ExitCode());
        if (std::string(p.kind) == "update") {
            // The discovery file's upgrade is carried out as it was written, whatever the board
            // holds by then: each update writes the image.
            EXPECT_EQ(code, 0) << p.kind << "\n" << text;
            updated += code == 0 ? 1 : 0;
        } else {
            EXPECT_EQ(code, 0) << p.kind << "\n" << text;
        }
        if (std::string(p.kind) == "repair") {
            EXPECT_TRUE(e2e::Contains(text, "Saved!") ||
                        e2e::Contains(text, "Device does not need fixing."))
                << text;
            repaired += e2e::Contains(text, "Saved!") ? 1 : 0;
        }
    }
    EXPECT_EQ(updated, 2);
    EXPECT_EQ(repaired, 1);
    EXPECT_EQ(e2e::FirstDifference(testsupport::ReadFile(eeprom_), expected_), -1);
}

// The child's process id, from its process descriptor's record.
long PidOf(const plat::Process& p) {
    const std::string info =
        testsupport::ReadFile("/proc/self/fdinfo/" + std::to_string(p.WaitDescriptor()));
    const size_t at = info.find("Pid:");
    return at == std::string::npos ? 0 : std::strtol(info.c_str() + at + 4, nullptr, 10);
}

// Whether a process has a memory file of the machine mapped (the model that holds it made).
bool Maps(long pid, const std::string& file) {
    return testsupport::ReadFile("/proc/" + std::to_string(pid) + "/maps").find("/" + file) !=
           std::string::npos;
}

// Whether a process holds a memory file of the machine open (its description checked).
bool Holds(long pid, const std::string& file) {
    std::error_code ec;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code gone;
        const std::string target = std::filesystem::read_symlink(fd.path(), gone).string();
        if (!gone && target.size() > file.size() &&
            target.compare(target.size() - file.size() - 1, std::string::npos, "/" + file) == 0)
            return true;
    }
    return false;
}

// The first byte of a file (0 when it cannot be read).
uint8_t FirstByte(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char c = 0;
    in.get(c);
    return static_cast<uint8_t>(c);
}

// A diagnostic run and an update of one adapter, two processes: the 40 GbE Shadow RAM test commits
// twice (the adapter moves to its other bank and back), the update writes its Shadow RAM into the
// bank the adapter does not boot from. Whatever the moment, one takes the adapter once the other
// has given it up and works on the adapter as that one left it, so the flash ends as one order or
// the other leaves it: never with the new image in the bank the test moved the adapter back from.
// The moments are those that matter: the update starts while the test is between its commits,
// and the test ends while the update, which has checked the adapter's memory files by then, has
// not taken the adapter yet (each of the two is held there while the other goes on): its model of
// the adapter, made when the adapter is first used, reads the adapter as the test left it.
TEST(DiagnosticsBesideAnUpdate, EndAsOneOrderOrTheOtherLeavesTheAdapter) {
    constexpr int kCopies = 40, kAttempts = 10;
    e2e::Machine machine(e2e::Machine::kFamilies, "fty-");
    ASSERT_TRUE(machine.ok()) << machine.error();
    ASSERT_TRUE(machine.InstallDriver());  // as dgn-host needs it
    const std::string package = e2e::ExamplePackage();
    const std::string discovery = machine.RunFile("discovery.xml");
    ASSERT_EQ(
        e2e::RunHost(machine, {"discover", "--package", package, "--out", discovery}).exitCode, 0);
    std::string error;
    ASSERT_FALSE(
        e2e::ReplicateFunctions(machine, "test-adapter", false, kCopies, true, &error).empty())
        << error;
    const std::string fortyGigabit = "0000-02-00.0-flash.bin";
    const std::vector<std::string> update = {"flash-with-file", "--discovery", discovery,
                                             "--package", package};
    const std::string dgnHost = testsupport::BuildDir() + "/bin/dgn-host";
    const std::vector<std::string> test = {"--root",       machine.root(), "run", "--pci",
                                           "0000:02:00.0", "--type",       "49"};
    const std::string flash = machine.RootFile("nvm/" + fortyGigabit);
    const std::string start = testsupport::ReadFile(flash);
    ASSERT_FALSE(start.empty());
    auto finish = [](plat::Process* p) {
        EXPECT_TRUE(p != nullptr && p->Wait(kHangMs));
        return p != nullptr ? static_cast<int>(p->ExitCode()) : -1;
    };
    // Looks until `done` holds, for as long as a pass may take.
    auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangMs);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
        }
    };
    // Holds a child that still runs where it is, or lets it go on.
    auto signal = [](plat::Process* p, int number) {
        const long pid = p->Ended() ? 0 : PidOf(*p);
        if (pid <= 0 || kill(pid, number) != 0) return;
        while (number == SIGSTOP && !Stopped(pid)) {
        }
    };

    // Each order on its own.
    EXPECT_EQ(finish(StartProgram(machine, dgnHost, test).get()), 0);
    EXPECT_EQ(finish(StartHost(machine, update).get()), 1);  // done, a reboot to come
    const std::string testFirst = testsupport::ReadFile(flash);
    ASSERT_TRUE(testsupport::WriteFile(flash, start));
    EXPECT_EQ(finish(StartHost(machine, update).get()), 1);
    EXPECT_EQ(finish(StartProgram(machine, dgnHost, test).get()), 0);
    const std::string updateFirst = testsupport::ReadFile(flash);
    ASSERT_TRUE(testFirst != updateFirst) << "the two orders leave the same flash";

    bool caught = false;
    for (int attempt = 0; attempt < kAttempts && !caught; ++attempt) {
        ASSERT_TRUE(testsupport::WriteFile(flash, start));
        std::unique_ptr<plat::Process> diagnostic = StartProgram(machine, dgnHost, test);
        ASSERT_TRUE(diagnostic);
        // Between the test's commits: the first bank is no longer the valid one.
        until([&] { return diagnostic->Wait(0) || (FirstByte(flash) & 0xC0) != 0x40; });
        if (diagnostic->Wait(0)) continue;
        signal(diagnostic.get(), SIGSTOP);
        std::unique_ptr<plat::Process> updating = StartHost(machine, update);
        if (!updating) {
            signal(diagnostic.get(), SIGCONT);
            finish(diagnostic.get());
            FAIL() << "the update did not start";
        }
        until([&] { return updating->Wait(0) || Holds(PidOf(*updating), fortyGigabit); });
        if (!updating->Wait(0)) signal(updating.get(), SIGSTOP);
        // Caught before it took the adapter: it has not made its model of the adapter yet.
        caught = !updating->Wait(0) && !Maps(PidOf(*updating), fortyGigabit);
        // The test gives the adapter up (it may then wait for what the update holds to end).
        signal(diagnostic.get(), SIGCONT);
        until([&] { return diagnostic->Wait(0) || MarkHolder(machine.root()) == 0; });
        signal(updating.get(), SIGCONT);
        EXPECT_EQ(finish(diagnostic.get()), 0) << diagnostic->ErrorOutput();
        EXPECT_EQ(finish(updating.get()), 1) << updating->Output() << updating->ErrorOutput();
        const std::string now = testsupport::ReadFile(flash);
        EXPECT_TRUE(now == testFirst || now == updateFirst)
            << "neither order's flash: the update worked on the adapter as it was before the "
               "test's second commit";
    }
    EXPECT_TRUE(caught) << "the update was never caught before it took the adapter";
}

}  // namespace
