// Power cuts across every update road: the road's memory loses power after the k-th of its
// program and erase operations, for at least 20 values of k spread from the first operation of
// a clean update to its last. The update that was cut must report failure; the next update,
// with power back, must complete (or find the image already whole); afterwards the memory
// equals what a clean update leaves and the adapter's own data equals what it held before the
// first update. A road whose update takes fewer operations than that is cut at every one of
// them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/nvm_roads.h"

namespace {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROMSMITH_CLANG_ASAN 1
#endif
#endif

// Cut points per road: 24 in the plain build; the sanitizer build walks the same road at 6 of
// them, enough to check the memory of the cut paths, within the test budget of CI.
// At least 20 distinct points in the plain build (every point when the update has fewer).
#if defined(__SANITIZE_ADDRESS__) || defined(ROMSMITH_CLANG_ASAN)
constexpr uint32_t kCutPoints = 6;
constexpr uint32_t kLeastPoints = 6;
#else
constexpr uint32_t kCutPoints = 24;
constexpr uint32_t kLeastPoints = 20;
#endif
// The host's exit code for a pass that found the adapter's image equal to the package's: after a
// cut at the last operations the image may be whole, and the next pass has nothing to write.
constexpr int kUpToDate = 2;

class PowerCut : public ::testing::TestWithParam<e2e::NvmRoad> {
  protected:
    void SetUp() override {
        if (road_.absent()) GTEST_SKIP() << road_.error();
#if defined(__SANITIZE_ADDRESS__) || defined(ROMSMITH_CLANG_ASAN)
        if (GetParam().slow) GTEST_SKIP() << GetParam().name << ": run in the plain build only";
#endif
        ASSERT_TRUE(road_.ok()) << road_.error();
        before_ = road_.Memory();
        std::string why;
        ASSERT_TRUE(road_.Discover(&why)) << why;
    }
    std::string Cut(uint64_t after) const {
        return std::string(GetParam().memory) + ".power-cut=" + std::to_string(after);
    }
    // One update from the starting image with these faults: whether it completed.
    bool UpdateFromStart(const std::vector<std::string>& faults, e2e::Output* run) {
        EXPECT_TRUE(road_.SetMemory(before_));
        EXPECT_TRUE(road_.SetFaults(faults));
        *run = road_.Update();
        return run->exitCode == GetParam().completed;
    }

    e2e::RoadMachine road_{GetParam()};
    std::string before_;
};

TEST_P(PowerCut, EveryCutPassFailsAndTheNextPassCompletesWithTheDevicesDataKept) {
    const e2e::NvmRoad& road = GetParam();
    e2e::Output run;
    ASSERT_TRUE(UpdateFromStart({}, &run)) << run.text << road_.LogText();
    const std::string expected = road_.Memory();
    ASSERT_NE(e2e::FirstDifference(expected, before_), -1)
        << "the package's image is the one the adapter has already";
    ASSERT_EQ(road_.OwnDataChanged(before_, expected), "");

    // The number of operations of a clean update: the least cut count the update outlives.
    uint64_t low = 0, high = 64;
    while (!UpdateFromStart({Cut(high)}, &run)) {
        low = high;
        high *= 2;
        ASSERT_LE(high, 1u << 24) << "the update never outlives a power cut";
    }
    while (high - low > 1) {
        const uint64_t middle = (low + high) / 2;
        (UpdateFromStart({Cut(middle)}, &run) ? high : low) = middle;
    }
    const uint64_t operations = high;
    ASSERT_TRUE(UpdateFromStart({Cut(operations)}, &run)) << run.text;
    ASSERT_EQ(e2e::FirstDifference(road_.Memory(), expected), -1);

    std::vector<uint64_t> points;
    const uint64_t count = std::min<uint64_t>(kCutPoints, operations);
    for (uint64_t i = 0; i < count; ++i)
        points.push_back(count == 1 ? 0 : i * (operations - 1) / (count - 1));
    points.erase(std::unique(points.begin(), points.end()), points.end());

    uint32_t passes = 0;
    for (uint64_t k : points) {
        SCOPED_TRACE("power cut after " + std::to_string(k) + " of " +
                     std::to_string(operations) + " operations");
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
    std::printf("%s: %llu operations per update, %zu cut points, %u passes\n", road.name,
                static_cast<unsigned long long>(operations), points.size(), passes);
    EXPECT_GE(points.size(), std::min<uint64_t>(kLeastPoints, operations));
}

INSTANTIATE_TEST_SUITE_P(Roads, PowerCut, ::testing::ValuesIn(e2e::NvmRoads()),
                         [](const auto& info) { return e2e::TestName(info.param); });

}  // namespace
