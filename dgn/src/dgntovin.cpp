#include "dgn/src/dgntovin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "dgn/src/dgnteststatus.h"
#include "pax/src/paxdebug.h"

namespace {

// The reference amplitudes a short and an open give at each sample of a good cable.
constexpr int16_t kShortReference[251] = {
    -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147,
    -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147,
    -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147,
    -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147, -147,
    -147, -147, -147, -147, -145, -144, -142, -140, -138, -137, -135, -133, -131, -130, -128, -127,
    -126, -126, -125, -124, -123, -123, -122, -121, -120, -120, -119, -118, -116, -115, -113, -111,
    -110, -108, -106, -104, -103, -101, -99,  -98,  -96,  -95,  -94,  -93,  -92,  -91,  -90,  -89,
    -88,  -87,  -86,  -85,  -84,  -83,  -82,  -81,  -80,  -79,  -79,  -78,  -77,  -76,  -75,  -74,
    -73,  -72,  -71,  -70,  -69,  -68,  -68,  -67,  -66,  -65,  -64,  -63,  -62,  -61,  -61,  -60,
    -60,  -59,  -58,  -58,  -57,  -56,  -56,  -55,  -55,  -54,  -53,  -53,  -52,  -52,  -51,  -51,
    -50,  -49,  -49,  -48,  -48,  -47,  -46,  -46,  -46,  -45,  -44,  -44,  -44,  -43,  -43,  -42,
    -42,  -41,  -41,  -40,  -40,  -39,  -39,  -38,  -38,  -38,  -37,  -37,  -36,  -36,  -36,  -35,
    -35,  -35,  -34,  -34,  -34,  -33,  -33,  -33,  -32,  -32,  -32,  -31,  -31,  -31,  -31,  -30,
    -30,  -30,  -30,  -30,  -29,  -29,  -29,  -29,  -28,  -28,  -28,  -28,  -27,  -27,  -27,  -27,
    -26,  -26,  -26,  -26,  -25,  -25,  -24,  -23,  -21,  -20,  -19,  -18,  -16,  -15,  -14,  -14,
    -13,  -13,  -13,  -13,  -12,  -12,  -12,  -12,  -11,  -11,  -11,
};
constexpr int16_t kOpenReference[251] = {
    92, 92, 92, 92, 92, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93,
    93, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 93, 93, 93, 93, 93, 93, 93, 93, 93,
    93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93, 93,
    93, 93, 93, 93, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92,
    92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 92, 91, 91, 90, 89, 89, 88, 87, 87, 86, 85,
    85, 84, 83, 82, 82, 81, 80, 79, 78, 77, 77, 76, 75, 74, 73, 72, 72, 71, 70, 69, 68, 67, 67,
    66, 65, 64, 63, 63, 62, 61, 61, 60, 59, 58, 58, 57, 56, 56, 55, 54, 54, 53, 52, 52, 51, 50,
    50, 49, 48, 48, 47, 47, 46, 46, 46, 45, 45, 45, 44, 44, 43, 43, 43, 42, 42, 42, 41, 41, 40,
    40, 39, 39, 38, 38, 37, 37, 36, 36, 36, 36, 35, 35, 35, 35, 34, 34, 34, 34, 33, 33, 33, 32,
    32, 32, 32, 31, 31, 31, 30, 30, 30, 30, 29, 29, 29, 29, 29, 28, 28, 28, 28, 28, 27, 27, 27,
    26, 26, 25, 24, 24, 23, 22, 22, 21, 21, 21, 21, 20, 20, 20, 20, 20, 20, 20, 20, 19,
};

constexpr int kLastSample = 250;
constexpr int kSamplesAfterMarker = 19;
constexpr int kDcFirst = 5;
constexpr int kDcCount = 10;
constexpr int32_t kDcLimit = 100;
constexpr uint32_t kDefaultThresholds[6] = {200, 400, 60, 100, 75, 75};

struct Instrumentation {
    std::mutex Lock;
    bool Dump = false;
    bool Set = false;
    uint32_t Thresholds[6] = {200, 400, 60, 100, 75, 75};
    DgnTovinCaptureLog Log = {DGN_TOVIN_CAPTURES_PER_PAIR, {}, {}, {}, {}, {}, {}};
};
Instrumentation& State() {
    static Instrumentation state;
    return state;
}

void Thresholds(uint32_t out[6]) {
    Instrumentation& s = State();
    std::lock_guard<std::mutex> hold(s.Lock);
    for (int i = 0; i < 6; ++i) out[i] = s.Set ? s.Thresholds[i] : kDefaultThresholds[i];
}

// The distance of an extreme at index i of the samples, interpolated over its neighbours;
// `toward` is +1 for a peak (neighbours above 0 count) and -1 for a dip. A run of three equal
// samples moves the index one further.
double ExtremeDistance(const int32_t* s, int* index, int toward) {
    int i = *index;
    if (i == 0 || i == kLastSample) return _DgnTovinSampleDistance(i);
    double previous = 0, middle = 1, next = 0;
    if (s[i] == s[i + 1] && s[i + 1] == s[i + 2]) {
        *index = ++i;
    } else if (s[i] == s[i + 1]) {
        middle = 0.5;
        next = 0.5;
    } else if ((s[i + 1] * toward > 0 || s[i - 1] * toward > 0) && s[i + 1] - 3 < s[i - 1] &&
               s[i - 1] < s[i + 1] + 3) {
        const double sum = s[i - 1] + s[i] + s[i + 1];
        previous = s[i - 1] / sum;
        middle = s[i] / sum;
        next = s[i + 1] / sum;
    }
    return previous * _DgnTovinSampleDistance(i - 1) + middle * _DgnTovinSampleDistance(i) +
           next * _DgnTovinSampleDistance(i + 1);
}

}  // namespace

double _DgnTovinSampleDistance(int k) {
    if (k < 2) return 0.0;
    return std::round(0.8144 * (k - 1.9) * 10.0) / 10.0;
}

int32_t _DgnTovinShortReference(int k) {
    return kShortReference[k < 0 ? 0 : k > kLastSample ? kLastSample : k];
}

int32_t _DgnTovinOpenReference(int k) {
    return kOpenReference[k < 0 ? 0 : k > kLastSample ? kLastSample : k];
}

PaxStatus _DgnGbmTovinAnalyzeCapture(DgnTovinCapture* analysis, uint32_t length,
                                     const uint8_t* capture) {
    const PaxStatus failure = _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    if (analysis == nullptr || capture == nullptr) return failure;
    const uint8_t* marker = static_cast<const uint8_t*>(std::memchr(capture, 0x7F, length));
    if (marker == nullptr ||
        length - static_cast<uint32_t>(marker - capture) < DGN_TOVIN_MIN_CAPTURE)
        return failure;
    int32_t dcSum = 0;
    for (int i = 0; i < kDcCount; ++i) dcSum += static_cast<int8_t>(marker[kDcFirst + i]);
    const int32_t dc = dcSum / kDcCount;
    if (dc > kDcLimit || dc < -kDcLimit) return failure;

    int32_t s[253];
    for (int k = 0; k < 253; ++k) s[k] = static_cast<int8_t>(marker[kSamplesAfterMarker + k]);
    int peak = 5, dip = 0;
    for (int k = 5; k <= kLastSample; ++k) {
        if (s[k] > s[peak]) peak = k;
        if (s[k] < s[dip]) dip = k;
    }
    const double peakDistance = ExtremeDistance(s, &peak, +1);
    const double dipDistance = ExtremeDistance(s, &dip, -1);

    uint32_t thresholds[6];
    Thresholds(thresholds);
    DgnTovinCapture r{};
    r.Peak = s[peak] - dc;
    r.Dip = s[dip] - dc;

    const int32_t shortThreshold =
        static_cast<int32_t>(thresholds[4] / 100.0 * _DgnTovinShortReference(dip));
    if (r.Dip <= shortThreshold || s[dip] <= -126) {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Short at %.1f meters\n", dipDistance);
        r.Distance = static_cast<int32_t>(dipDistance);
        r.Status = DGN_TOVIN_SHORT;
        r.SampleIndex = dip;
        r.Amplitude = r.Dip;
        r.Threshold = shortThreshold;
        *analysis = r;
        return PAX_SUCCESS;
    }

    int32_t nearEnd = -5 * dc;
    int nearest = 0;
    for (int k = 0; k < 5; ++k) {
        nearEnd += s[k];
        if (s[k] > s[nearest]) nearest = k;
    }
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "PulseNear0 substract DC Value %d", std::abs(nearEnd));
    if (static_cast<uint32_t>(std::abs(nearEnd)) > thresholds[0]) {
        const double at = _DgnTovinSampleDistance(nearest);
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "OpenS at %.1f meters\n", at);
        r.Distance = static_cast<int32_t>(at);
        r.Status = nearEnd > 0 ? DGN_TOVIN_OPEN : DGN_TOVIN_SHORT;
        r.SampleIndex = nearest;
        r.Amplitude = nearEnd;
        r.Threshold = static_cast<int32_t>(thresholds[0]);
        *analysis = r;
        return PAX_SUCCESS;
    }

    const int32_t openThreshold =
        static_cast<int32_t>(thresholds[5] / 100.0 * _DgnTovinOpenReference(peak));
    r.SampleIndex = peak;
    r.Amplitude = r.Peak;
    r.Threshold = openThreshold;
    if (r.Peak >= openThreshold || s[peak] >= 126) {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Open at %.1f meters\n", peakDistance);
        r.Distance = static_cast<int32_t>(peakDistance);
        r.Status = DGN_TOVIN_OPEN;
    } else {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "No problem found in channel\n");
        r.Distance = 0;
        r.Status = DGN_TOVIN_NO_PROBLEM;
    }
    *analysis = r;
    return PAX_SUCCESS;
}

DgnTovinPairResult* _DgnGbmTovinTdrGetAverageResults(const DgnTovinCapture analyses[8],
                                                     DgnTovinPairResult* result) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < DGN_TOVIN_CAPTURES_PER_PAIR; ++i)
        sum += static_cast<uint32_t>(analyses[i].Distance);
    const int64_t mean = sum / DGN_TOVIN_CAPTURES_PER_PAIR;
    uint32_t count[5] = {}, total[5] = {};
    for (uint32_t i = 0; i < DGN_TOVIN_CAPTURES_PER_PAIR; ++i) {
        const DgnTovinCapture& a = analyses[i];
        if (std::llabs(mean - a.Distance) >= 15) continue;
        if (a.Status == DGN_TOVIN_SHORT || a.Status == DGN_TOVIN_OPEN ||
            a.Status == DGN_TOVIN_NO_PROBLEM) {
            ++count[a.Status];
            total[a.Status] += static_cast<uint32_t>(a.Distance);
        }
    }
    const uint32_t shorts = count[DGN_TOVIN_SHORT], opens = count[DGN_TOVIN_OPEN],
                   good = count[DGN_TOVIN_NO_PROBLEM];
    int32_t verdict = DGN_TOVIN_UNDETERMINED;
    if (shorts >= 4 && good <= 1 && opens <= 1)
        verdict = DGN_TOVIN_SHORT;
    else if (good >= 4 && shorts <= 1 && opens <= 1)
        verdict = DGN_TOVIN_NO_PROBLEM;
    else if (opens >= 4 && shorts <= 1 && good <= 1)
        verdict = DGN_TOVIN_OPEN;
    result->Status = static_cast<uint32_t>(verdict);
    if (verdict != DGN_TOVIN_UNDETERMINED) result->Distance = total[verdict] / count[verdict];
    return result;
}

namespace {
int Precedence(uint32_t status) {
    if (status == DGN_TOVIN_OPEN || status == DGN_TOVIN_SHORT) return 2;
    return status == DGN_TOVIN_UNDETERMINED ? 1 : 0;
}
}  // namespace

PaxStatus _DgnTovinCombinePairs(const DgnTovinPairResult results[4], PaxStatus lastStatus,
                                uint32_t* quality, DgnCableQuality* record) {
    int chosen = -1;
    uint32_t distance = 300;
    for (int p = 0; p < 4; ++p) {
        const DgnTovinPairResult& r = results[p];
        const bool take =
            distance == 300 || Precedence(r.Status) > Precedence(results[chosen].Status) ||
            (Precedence(r.Status) == Precedence(results[chosen].Status) && r.Distance < distance);
        if (take) {
            chosen = p;
            distance = r.Distance;
        }
    }
    uint32_t faulty = 0;
    for (int p = 0; p < 4; ++p) {
        const uint32_t s = results[p].Status;
        const uint32_t state = s == DGN_TOVIN_OPEN         ? DGN_PAIR_OPEN
                               : s == DGN_TOVIN_SHORT      ? DGN_PAIR_SHORT
                               : s == DGN_TOVIN_NO_PROBLEM ? DGN_PAIR_GOOD
                                                           : DGN_PAIR_INVALID;
        record->Pairs[p].State = state;
        record->Pairs[p].Distance = results[p].Distance;
        if (state != DGN_PAIR_GOOD) ++faulty;
    }
    record->FaultyPairCount = faulty;
    record->FaultDistance = distance;
    switch (results[chosen].Status) {
        case DGN_TOVIN_NO_PROBLEM:
            record->FaultKind = DGN_CABLE_NO_FAULT;
            *quality = DGN_CABLE_QUALITY_GOOD;
            return lastStatus;
        case DGN_TOVIN_SHORT:
            record->FaultKind = DGN_CABLE_SHORT;
            break;
        case DGN_TOVIN_OPEN:
            record->FaultKind = DGN_CABLE_OPEN;
            break;
        default:
            record->FaultKind = DGN_CABLE_DIAGNOSTIC_ERROR;
            *quality = DGN_CABLE_QUALITY_FAULT;
            return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    }
    *quality = DGN_CABLE_QUALITY_FAULT;
    return lastStatus;
}

void DgnEnableTdrCaptureDump() {
    std::lock_guard<std::mutex> hold(State().Lock);
    State().Dump = true;
}

void DgnDisableTdrCaptureDump() {
    std::lock_guard<std::mutex> hold(State().Lock);
    State().Dump = false;
}

bool DgnIsTdrCaptureDumpEnabled() {
    std::lock_guard<std::mutex> hold(State().Lock);
    return State().Dump;
}

void _DgnGbmTovinSetThresholds(const uint32_t* thresholds) {
    Instrumentation& s = State();
    std::lock_guard<std::mutex> hold(s.Lock);
    for (int i = 0; i < 6; ++i)
        s.Thresholds[i] = thresholds != nullptr ? thresholds[i] : kDefaultThresholds[i];
    s.Set = true;
}

void _DgnGbmTovinGetThresholds(uint32_t thresholds[6]) {
    Thresholds(thresholds);
}

void _DgnGbmTovinGetCaptureLog(DgnTovinCaptureLog* log) {
    std::lock_guard<std::mutex> hold(State().Lock);
    *log = State().Log;
}

void _DgnTovinLogCaptures(uint32_t pair, const DgnTovinCapture analyses[8]) {
    if (pair > 3) return;
    Instrumentation& s = State();
    std::lock_guard<std::mutex> hold(s.Lock);
    for (uint32_t i = 0; i < DGN_TOVIN_CAPTURES_PER_PAIR; ++i) {
        const uint32_t at = pair * DGN_TOVIN_CAPTURES_PER_PAIR + i;
        s.Log.Status[at] = analyses[i].Status;
        s.Log.Distance[at] = analyses[i].Distance;
        s.Log.SampleIndex[at] = analyses[i].SampleIndex;
        s.Log.Peak[at] = analyses[i].Peak;
        s.Log.Dip[at] = analyses[i].Dip;
        s.Log.Threshold[at] = analyses[i].Threshold;
    }
}
