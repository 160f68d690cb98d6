// Two processes updating one adapter of one state root at once. The first pass is frozen
// (SIGSTOP) while it holds the adapter, somewhere between its opening of the adapters and their
// release, as a slow or preempted process would be; a second pass meanwhile (an update, a
// discovery) must be refused with a message that says why and must write nothing. The first
// then goes on and completes, and the adapter is free for the next pass.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/win/process.h"
#include "tests/e2e/nvm_roads.h"

namespace {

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
        ASSERT_TRUE(road_.SetMemory(before_));
    }

    // Every lock file of the root taken without waiting (the locks of the driver's state, the
    // registry, the services, the machine ...), or none: false when a pass holds one.
    bool TryLockRoot(std::vector<int>* fds) const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(road_.machine().root(), ec)) {
            if (entry.path().extension() != ".lock") continue;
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
    // No longer running, sleeping or waiting on the disk: stopped (or gone).
    static bool Stopped(long pid) {
        const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() ||
               std::string("RSD").find(stat[close + 2]) == std::string::npos;
    }
    static void UnlockRoot(std::vector<int>* fds) {
        for (int fd : *fds) close(fd);
        fds->clear();
    }

    // Starts an update and stops it once the driver's shared state shows an adapter marked in
    // use by it. Looked at while the test holds every lock of the root, so the pass is never
    // frozen holding one of them. The pid of the stopped pass, or 0 when the pass ended
    // without being caught.
    long StartAndFreeze(plat::Process* pass) {
        plat::ProcessSpec spec;
        spec.program = e2e::HostPath();
        spec.args = {spec.program, "--root", road_.machine().root(), "--cwd",
                     road_.machine().run(), "flash-with-file", "--discovery",
                     road_.Discovery(), "--package", road_.Package()};
        spec.extraEnv = {{"ROMSMITH_ROOT", road_.machine().root()}};
        spec.stdio = plat::ChildStdio::kCapture;
        uint32_t error = 0;
        if (!pass->Start(spec, &error)) return 0;
        long frozen = 0;
        std::vector<int> fds;
        while (frozen == 0 && !pass->Wait(0)) {
            if (!TryLockRoot(&fds)) continue;
            nlohmann::json state = nlohmann::json::parse(
                testsupport::ReadFile(road_.machine().RootFile("driver-state.json")), nullptr,
                false);
            if (state.is_object())
                for (const auto& mark : state.value("marks", nlohmann::json::array()))
                    if (frozen == 0 && kill(mark.value("pid", 0L), SIGSTOP) == 0)
                        frozen = mark.value("pid", 0L);
            // The stop takes effect a little later; the locks go only once it has.
            while (frozen != 0 && !Stopped(frozen)) {
            }
            UnlockRoot(&fds);
        }
        return frozen;
    }

    e2e::RoadMachine road_{GetParam()};
    std::string before_, expected_;
};

TEST_P(TwoProcesses, ASecondPassIsRefusedWhileTheFirstHoldsTheAdapterAndWritesNothing) {
    // A pass too quick to be caught holding the adapter is run again.
    std::unique_ptr<plat::Process> first;
    long frozen = 0;
    for (int attempt = 0; attempt < 20 && frozen == 0; ++attempt) {
        ASSERT_TRUE(road_.SetMemory(before_));
        first = std::make_unique<plat::Process>();
        frozen = StartAndFreeze(first.get());
    }
    ASSERT_NE(frozen, 0) << "no pass was ever seen holding the adapter (marked in use)";

    // An update and a discovery of another process meanwhile: both fail for the adapter, say
    // why, and leave it as the first pass has it.
    const std::string held = road_.Memory();
    const e2e::Output others[] = {
        road_.Update(),
        e2e::RunHost(road_.machine(), {"discover", "--package", road_.Package(), "--out",
                                       road_.machine().RunFile("second-discovery.xml")})};
    for (const e2e::Output& second : others) {
        EXPECT_NE(second.exitCode, 0) << second.text;
        EXPECT_NE(second.exitCode, GetParam().completed) << second.text;
        EXPECT_TRUE(e2e::Contains(second.text, "in use by another process")) << second.text;
    }
    EXPECT_EQ(e2e::FirstDifference(road_.Memory(), held), -1) << "a refused pass wrote";

    ASSERT_EQ(kill(frozen, SIGCONT), 0);
    ASSERT_TRUE(first->Wait(60000));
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

INSTANTIATE_TEST_SUITE_P(Roads, TwoProcesses, ::testing::ValuesIn(e2e::NvmRoads()),
                         [](const auto& info) { return e2e::TestName(info.param); });

}  // namespace
