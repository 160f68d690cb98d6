// Power cuts across every update road: the road's memory loses power after the k-th of its
// program and erase operations, for at least 20 values of k spread from the first operation of
// a clean update to its last. The update that was cut must report failure; the next update,
// with power back, must complete (or find the image already whole); afterwards the memory
// equals what a clean update leaves and the adapter's own data equals what it held before the
// first update. A road whose update takes fewer operations than that is cut at every one of
// them; a road whose update erases the only copy of some of its data is cut in those erases
// too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/nvm_roads.h"
#include "tests/support/temp_root.h"

namespace {

// Cut points per road: 24 in the plain build; the sanitizer build walks the same road at 6 of
// them, enough to check the memory of the cut paths, within the test budget of CI.
// At least 20 distinct points in the plain build (every point when the update has fewer).
constexpr uint32_t kCutPoints = e2e::kSanitizedBuild ? 6 : 24;
constexpr uint32_t kLeastPoints = e2e::kSanitizedBuild ? 6 : 20;
// The host's exit code for a pass that found the adapter's image equal to the package's: after a
// cut at the last operations the image may be whole, and the next pass has nothing to write.
constexpr int kUpToDate = 2;
// A road's cut points are shared out among this many tests, which ctest runs side by side; each
// makes its own clean update first.
constexpr uint32_t kShards = e2e::kSanitizedBuild ? 2 : 4;
// A power cut that never strikes: it only counts the operations of a clean update.
constexpr uint64_t kNever = 1000000000000000000ull;

struct CutShard {
    const e2e::NvmRoad* road;
    uint32_t shard;  // takes every kShards-th cut point from this one
};

void PrintTo(const CutShard& s, std::ostream* out) {
    *out << s.road->name << " " << s.shard + 1 << "/" << kShards;
}

std::vector<CutShard> Shards() {
    std::vector<CutShard> shards;
    for (const e2e::NvmRoad& road : e2e::NvmRoads())
        for (uint32_t s = 0; s < kShards; ++s) shards.push_back({&road, s});
    return shards;
}

class PowerCut : public ::testing::TestWithParam<CutShard> {
  protected:
    void SetUp() override {
        if (road_.absent()) GTEST_SKIP() << road_.error();
        if (e2e::kSanitizedBuild && Road().slow)
            GTEST_SKIP() << Road().name << ": run in the plain build only";
        ASSERT_TRUE(road_.ok()) << road_.error();
        before_ = road_.Memory();
        std::string why;
        ASSERT_TRUE(road_.Discover(&why)) << why;
    }
    const e2e::NvmRoad& Road() const { return *GetParam().road; }
    std::string Cut(uint64_t after) const {
        return std::string(Road().memory) + ".power-cut=" + std::to_string(after);
    }
    // One update from the starting image with these faults: whether it completed.
    bool UpdateFromStart(const std::vector<std::string>& faults, e2e::Output* run,
                         const std::vector<std::pair<std::string, std::string>>& env = {}) {
        EXPECT_TRUE(road_.SetMemory(before_));
        EXPECT_TRUE(road_.SetFaults(faults));
        *run = road_.Update(env);
        return run->exitCode == Road().completed;
    }

    e2e::RoadMachine road_{Road()};
    std::string before_;
};

TEST_P(PowerCut, EveryCutPassFailsAndTheNextPassCompletesWithTheDevicesDataKept) {
    const e2e::NvmRoad& road = Road();
    const uint32_t shard = GetParam().shard;
    e2e::Output run;
    // A clean update, whose memory's part counts its program and erase operations.
    const std::string counted = road_.machine().RunFile("operations");
    ASSERT_TRUE(UpdateFromStart({Cut(kNever)}, &run, {{"ROMSMITH_SIM_OPERATIONS", counted}}))
        << run.text << road_.LogText();
    const std::string expected = road_.Memory();
    ASSERT_NE(e2e::FirstDifference(expected, before_), -1)
        << "the package's image is the one the adapter has already";
    ASSERT_EQ(road_.OwnDataChanged(before_, expected), "");
    const uint64_t operations = std::strtoull(testsupport::ReadFile(counted).c_str(), nullptr, 10);
    ASSERT_GT(operations, 0u) << "the update's operations were not counted";
    // The count is the least cut the update outlives: a cut after all of them completes it (and
    // the last point of the matrix, a cut during the last one, fails it).
    if (shard == 0) {
        ASSERT_TRUE(UpdateFromStart({Cut(operations)}, &run)) << run.text;
        ASSERT_EQ(e2e::FirstDifference(road_.Memory(), expected), -1);
    }

    std::vector<uint64_t> points;
    const uint64_t count = std::min<uint64_t>(kCutPoints, operations);
    for (uint64_t i = 0; i < count; ++i)
        points.push_back(count == 1 ? 0 : i * (operations - 1) / (count - 1));
    if (road.critical != nullptr) {
        const std::vector<uint64_t> critical = road.critical(operations);
        EXPECT_FALSE(critical.empty()) << "the update no longer takes the operations it did";
        points.insert(points.end(), critical.begin(), critical.end());
        std::sort(points.begin(), points.end());
    }
    points.erase(std::unique(points.begin(), points.end()), points.end());

    uint32_t passes = 0, cuts = 0;
    for (size_t i = shard; i < points.size(); i += kShards) {
        const uint64_t k = points[i];
        ++cuts;
        SCOPED_TRACE("power cut after " + std::to_string(k) + " of " + std::to_string(operations) +
                     " operations");
        EXPECT_FALSE(UpdateFromStart({Cut(k)}, &run)) << run.text;
        EXPECT_NE(run.exitCode, 0) << run.text;
        ASSERT_TRUE(road_.SetFaults({}));
        if (const char* why = road.lost != nullptr ? road.lost(k, operations) : nullptr) {
            std::printf("%s: a cut after %llu operations is not survived: %s\n", road.name,
                        static_cast<unsigned long long>(k), why);
            ++passes;
            continue;
        }
        run = road_.Update();
        passes += 2;
        EXPECT_TRUE(run.exitCode == road.completed || run.exitCode == kUpToDate)
            << run.exitCode << ": " << run.text << road_.LogText();
        const std::string after = road_.Memory();
        EXPECT_EQ((road.differs != nullptr ? road.differs : e2e::PlainDifference)(expected, after),
                  "");
        EXPECT_EQ(road_.OwnDataChanged(before_, after), "");
    }
    std::printf("%s: %llu operations per update, %zu cut points, %u of them here in %u passes\n",
                road.name, static_cast<unsigned long long>(operations), points.size(), cuts,
                passes);
    EXPECT_GE(points.size(), std::min<uint64_t>(kLeastPoints, operations));
}

INSTANTIATE_TEST_SUITE_P(Roads, PowerCut, ::testing::ValuesIn(Shards()), [](const auto& info) {
    return e2e::TestName(*info.param.road) + "_" + std::to_string(info.param.shard + 1) + "_of_" +
           std::to_string(kShards);
});

}  // namespace
