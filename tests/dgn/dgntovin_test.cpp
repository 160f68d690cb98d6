// The software TDR analysis on captured-style fixtures: a capture with its marker, DC reference
// and samples analysed for a short, an open, a near-end reflection or a good channel; eight
// analyses of a pair averaged; four pair verdicts combined into the cable-quality record.
#include "dgn/src/dgntovin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "dgn/src/dgnteststatus.h"

namespace {

// Feeds hand-made captures and result records to the three stages of the cable analysis and
// compares what comes out with tables of expected numbers. One capture gives a status and a
// distance, eight such records give a pair's result, and four pair results give the cable record;
// the stages are tested apart, so a wrong verdict points at one of them. The detection thresholds
// are set without a handle and so are shared by the tests, which is why the test that raises them
// puts the defaults back.
constexpr PaxStatus kFailure = 0xC86B6010u;

// A capture: some bytes before the marker, the marker, four bytes, ten DC reference bytes, four
// bytes and 253 samples (`dc` where `samples` names none), then `tail` bytes.
std::vector<uint8_t> MakeCapture(const std::vector<int8_t>& dcBytes,
                                 const std::map<int, int8_t>& samples, int8_t level,
                                 size_t tail = 16) {
    // The filler differs from the marker value 0x7F, so the first marker is at index 24. Counted
    // from the marker, the DC bytes start at offset 5 and sample 0 at offset 19.
    std::vector<uint8_t> c(24, 0x11);
    c.push_back(0x7F);
    c.insert(c.end(), 4, 0);
    // The caller must pass exactly ten DC bytes, since another count would move the samples away
    // from offset 19.
    for (int8_t b : dcBytes) c.push_back(static_cast<uint8_t>(b));
    c.insert(c.end(), 4, 0);
    for (int k = 0; k < 253; ++k) {
        const auto it = samples.find(k);
        // A negative level is stored as its two's complement byte: -120 becomes 0x88.
        c.push_back(static_cast<uint8_t>(it != samples.end() ? it->second : level));
    }
    c.insert(c.end(), tail, 0);
    return c;
}
std::vector<int8_t> Dc(int8_t v) {
    return std::vector<int8_t>(10, v);
}
int32_t Metres(int k) {
    return static_cast<int32_t>(_DgnTovinSampleDistance(k));
}

// Both ends of the tables and some places between are checked. The neighbours 67 and 68 hold a
// step from -147 to -145, so a table shifted by one entry fails there.
TEST(TovinTables, DistancesAndReferencesHaveTheirPlaces) {
    const std::map<int, double> distances = {{0, 0.0},  {1, 0.0},    {2, 0.1},     {3, 0.9},
                                             {10, 6.6}, {100, 79.9}, {249, 201.2}, {250, 202.1}};
    for (const auto& [k, d] : distances) EXPECT_NEAR(_DgnTovinSampleDistance(k), d, 1e-9) << k;
    EXPECT_EQ(_DgnTovinShortReference(0), -147);
    EXPECT_EQ(_DgnTovinShortReference(67), -147);
    EXPECT_EQ(_DgnTovinShortReference(68), -145);
    EXPECT_EQ(_DgnTovinShortReference(250), -11);
    EXPECT_EQ(_DgnTovinOpenReference(0), 92);
    EXPECT_EQ(_DgnTovinOpenReference(5), 93);
    EXPECT_EQ(_DgnTovinOpenReference(24), 94);
    EXPECT_EQ(_DgnTovinOpenReference(250), 19);
}

struct AnalysisCase {
    const char* name;
    std::vector<int8_t> dc;
    std::map<int, int8_t> samples;
    int8_t level;
    // Amplitude, peak and dip are relative to the DC reference: a sample of 90 over a DC of 2 is
    // expected as 88.
    int32_t status, distance, index, amplitude, threshold, peak, dip;
};

// 69.75 truncates to 69. The good channel's 41 stays below it, the open's 88 exceeds it.
const int32_t kOpenAt60 = static_cast<int32_t>(0.75 * 93);      // R_o(60) = 93
// -77.25 truncates to -77, which the short's -122 passes.
const int32_t kShortAt100 = static_cast<int32_t>(0.75 * -103);  // R_s(100) = -103
const int32_t kShortAt0 = static_cast<int32_t>(0.75 * -147);

// Equal lowest samples test where the fault is placed. With two, at 100 and 101, the index stays
// 100 but the distance is 80 rather than the 79 of sample 100 alone; with three, the middle one,
// 101, is taken. In the near-end rows the amplitude is a sum, 60 + 70 + 60 + 60 + 60 = 310, held
// against 200.
const AnalysisCase kAnalyses[] = {
    // DC (-15 / 10) truncates toward zero: -1.
    {"good channel",
     {-1, -1, -1, -1, -1, -2, -2, -2, -2, -2},
     {{60, 40}},
     -1,
     DGN_TOVIN_NO_PROBLEM,
     0,
     60,
     41,
     kOpenAt60,
     41,
     0},
    {"open, interpolated",
     Dc(2),
     {{59, 50}, {60, 90}, {61, 50}},
     2,
     DGN_TOVIN_OPEN,
     47,
     60,
     88,
     kOpenAt60,
     88,
     0},
    {"short",
     Dc(2),
     {{100, -120}},
     2,
     DGN_TOVIN_SHORT,
     Metres(100),
     100,
     -122,
     kShortAt100,
     0,
     -122},
    {"short, two equal samples",
     Dc(2),
     {{100, -120}, {101, -120}},
     2,
     DGN_TOVIN_SHORT,
     80,
     100,
     -122,
     kShortAt100,
     0,
     -122},
    {"short, three equal samples",
     Dc(2),
     {{100, -120}, {101, -120}, {102, -120}},
     2,
     DGN_TOVIN_SHORT,
     Metres(101),
     101,
     -122,
     static_cast<int32_t>(0.75 * -101),
     0,
     -122},
    {"short, saturated",
     Dc(0),
     {{200, -126}},
     0,
     DGN_TOVIN_SHORT,
     Metres(200),
     200,
     -126,
     static_cast<int32_t>(0.75 * -32),
     0,
     -126},
    {"near-end open",
     Dc(0),
     {{0, 60}, {1, 70}, {2, 60}, {3, 60}, {4, 60}},
     0,
     DGN_TOVIN_OPEN,
     Metres(1),
     1,
     310,
     200,
     0,
     0},
    // The dip that stays at sample 0 is measured there, without interpolation.
    {"near-end short",
     Dc(0),
     {{0, -60}, {1, -60}, {2, -60}, {3, -60}, {4, -60}},
     0,
     DGN_TOVIN_SHORT,
     0,
     0,
     -300,
     200,
     0,
     -60},
    {"open at the last sample",
     Dc(0),
     {{250, 100}},
     0,
     DGN_TOVIN_OPEN,
     202,
     250,
     100,
     static_cast<int32_t>(0.75 * 19),
     100,
     0},
};

TEST(TovinAnalysis, ACaptureGivesItsVerdict) {
    for (const AnalysisCase& c : kAnalyses) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> capture = MakeCapture(c.dc, c.samples, c.level);
        DgnTovinCapture a{};
        ASSERT_EQ(
            _DgnGbmTovinAnalyzeCapture(&a, static_cast<uint32_t>(capture.size()), capture.data()),
            PAX_SUCCESS);
        EXPECT_EQ(a.Status, c.status);
        EXPECT_EQ(a.Distance, c.distance);
        EXPECT_EQ(a.SampleIndex, c.index);
        EXPECT_EQ(a.Amplitude, c.amplitude);
        EXPECT_EQ(a.Threshold, c.threshold);
        EXPECT_EQ(a.Peak, c.peak);
        EXPECT_EQ(a.Dip, c.dip);
    }
}

// Covers a missing marker, a DC average beyond 100 either way, and the shortest usable length.
TEST(TovinAnalysis, AnUnusableCaptureFailsAndLeavesTheRecord) {
    std::vector<uint8_t> noMarker = MakeCapture(Dc(0), {}, 0);
    // Overwrites the marker itself; the zeros behind it cannot be taken for another one.
    noMarker[24] = 0x11;
    const std::vector<uint8_t> dcHigh = MakeCapture(Dc(101), {}, 0);
    const std::vector<uint8_t> dcLow = MakeCapture(Dc(-101), {}, 0);
    std::vector<uint8_t> shortOne = MakeCapture(Dc(0), {}, 0, 0);
    shortOne.resize(24 + 269);  // one byte short of the marker's 270
    std::vector<uint8_t> justEnough = MakeCapture(Dc(0), {}, 0, 0);
    // 19 bytes up to sample 0 and samples 0 to 250 make 270, so the last two of the 253 samples
    // are not needed.
    justEnough.resize(24 + 270);
    struct {
        const char* name;
        // Only a reference is held, so the vectors above must outlive the table.
        const std::vector<uint8_t>& capture;
        PaxStatus result;
    } const cases[] = {{"no marker", noMarker, kFailure},
                       {"DC above 100", dcHigh, kFailure},
                       {"DC below -100", dcLow, kFailure},
                       {"269 bytes from the marker", shortOne, kFailure},
                       {"270 bytes from the marker", justEnough, PAX_SUCCESS}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DgnTovinCapture a{};
        // 77 is an arbitrary mark: finding it again after a failure shows that the status was not
        // written.
        a.Status = 77;
        EXPECT_EQ(_DgnGbmTovinAnalyzeCapture(&a, static_cast<uint32_t>(c.capture.size()),
                                             c.capture.data()),
                  c.result);
        if (c.result != PAX_SUCCESS) {
            EXPECT_EQ(a.Status, 77);
        }
    }
}

// The same near-end capture is analysed under raised and default thresholds, so only the
// thresholds can change the verdict.
TEST(TovinAnalysis, TheThresholdsCanBeSetAndRestored) {
    const std::vector<uint8_t> nearEnd =
        MakeCapture(Dc(0), {{0, 60}, {1, 70}, {2, 60}, {3, 60}, {4, 60}}, 0);
    // The near-end sum of 310 lies between the default 200 and this 400, so the open is no longer
    // reported.
    const uint32_t raised[6] = {400, 400, 60, 100, 75, 75};
    _DgnGbmTovinSetThresholds(raised);
    uint32_t got[6];
    _DgnGbmTovinGetThresholds(got);
    EXPECT_EQ(got[0], 400u);
    DgnTovinCapture a{};
    ASSERT_EQ(_DgnGbmTovinAnalyzeCapture(&a, static_cast<uint32_t>(nearEnd.size()), nearEnd.data()),
              PAX_SUCCESS);
    EXPECT_EQ(a.Status, DGN_TOVIN_NO_PROBLEM);
    // A null pointer restores the defaults, which later analyses in this process rely on.
    _DgnGbmTovinSetThresholds(nullptr);
    _DgnGbmTovinGetThresholds(got);
    EXPECT_EQ(got[0], 200u);
    EXPECT_EQ(got[5], 75u);
    ASSERT_EQ(_DgnGbmTovinAnalyzeCapture(&a, static_cast<uint32_t>(nearEnd.size()), nearEnd.data()),
              PAX_SUCCESS);
    EXPECT_EQ(a.Status, DGN_TOVIN_OPEN);
}

struct AverageCase {
    const char* name;
    // Status comes first here, the reverse of the pair results further down. The test reads
    // indices 0 to 7, so a row needs eight entries.
    std::vector<std::pair<int32_t, int32_t>> analyses;  // {status, distance} × 8
    uint32_t status, distance;
};

// The first row averages 240 / 8 = 30 over all eight, yet 40 is expected because the two good
// results are left out. The seven opens sum to 91 and give 91 / 7 = 13. In the last row the 100
// would pull the mean to 30, but the result stays 20.
const AverageCase kAverages[] = {
    {"shorts outvote results far from the mean",
     {{4, 40}, {4, 40}, {4, 40}, {4, 40}, {4, 40}, {4, 40}, {1, 0}, {1, 0}},
     DGN_TOVIN_SHORT,
     40},
    {"three good results are too many",
     {{4, 20}, {4, 20}, {4, 20}, {4, 20}, {4, 20}, {1, 0}, {1, 0}, {1, 0}},
     DGN_TOVIN_UNDETERMINED,
     0},
    {"eight good results",
     {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}},
     DGN_TOVIN_NO_PROBLEM,
     0},
    {"opens with one short",
     {{3, 10}, {3, 11}, {3, 12}, {3, 13}, {3, 14}, {3, 15}, {3, 16}, {4, 12}},
     DGN_TOVIN_OPEN,
     13},
    {"an outlier does not count",
     {{4, 20}, {4, 20}, {4, 20}, {4, 20}, {4, 20}, {4, 20}, {4, 20}, {4, 100}},
     DGN_TOVIN_SHORT,
     20},
};

TEST(TovinAverage, EightAnalysesGiveThePairsVerdict) {
    for (const AverageCase& c : kAverages) {
        SCOPED_TRACE(c.name);
        DgnTovinCapture analyses[8] = {};
        for (int i = 0; i < 8; ++i) {
            analyses[i].Status = c.analyses[i].first;
            analyses[i].Distance = c.analyses[i].second;
        }
        DgnTovinPairResult r{0, 0};
        // The function returns the record it was given, so the pointer is compared as well as the
        // contents.
        EXPECT_EQ(_DgnGbmTovinTdrGetAverageResults(analyses, &r), &r);
        EXPECT_EQ(r.Status, c.status);
        EXPECT_EQ(r.Distance, c.distance);
    }
}

struct CombineCase {
    const char* name;
    // Distance comes first, then status: {30, 3} is an open at 30.
    DgnTovinPairResult pairs[4];
    PaxStatus result;
    uint32_t quality, kind, distance, faulty;
};

// The short at 20 wins over the open at 30 because it is nearer. An undetermined pair counts as
// faulty in both rows that have one, but turns the result into a failure only where no open or
// short is found.
const CombineCase kCombines[] = {
    {"four good pairs", {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, PAX_SUCCESS, 9, 0, 0, 0},
    {"the nearest open or short", {{0, 1}, {30, 3}, {20, 4}, {0, 1}}, PAX_SUCCESS, 0, 1, 20, 2},
    {"an open above an undetermined pair",
     {{0, 0}, {50, 3}, {0, 1}, {0, 1}},
     PAX_SUCCESS,
     0,
     2,
     50,
     2},
    {"an undetermined pair", {{0, 1}, {0, 0}, {0, 1}, {0, 1}}, kFailure, 0, 3, 0, 1},
};

TEST(TovinCombine, TheWorstNearestPairIsReported) {
    for (const CombineCase& c : kCombines) {
        SCOPED_TRACE(c.name);
        // Starts at 5, which no row expects, so a quality that is never written shows up.
        uint32_t quality = 5;
        DgnCableQuality record{};
        EXPECT_EQ(_DgnTovinCombinePairs(c.pairs, PAX_SUCCESS, &quality, &record), c.result);
        EXPECT_EQ(quality, c.quality);
        EXPECT_EQ(record.FaultKind, c.kind);
        EXPECT_EQ(record.FaultDistance, c.distance);
        EXPECT_EQ(record.FaultyPairCount, c.faulty);
        for (int p = 0; p < 4; ++p) {
            const uint32_t s = c.pairs[p].Status;
            // The record numbers its states differently from the analysis: open 3 becomes 2, short
            // 4 becomes 1, good 1 becomes 0, and the undetermined 0 becomes 3.
            EXPECT_EQ(record.Pairs[p].State, s == 3 ? 2u : s == 4 ? 1u : s == 1 ? 0u : 3u) << p;
            EXPECT_EQ(record.Pairs[p].Distance, c.pairs[p].Distance) << p;
        }
    }
}

}  // namespace
