// The software TDR analysis of the 1 GbE PHYs that stream a sampled reflected pulse instead of
// reporting cable-test results: one capture analysed for an open or shorted pair, eight
// analyses of a pair averaged into a verdict, the four pairs combined into the cable-quality
// record, and the process-wide instrumentation (thresholds, capture dump switch, capture log).
//
// A capture is the bytes of the frames received after one pulse, signed 8-bit samples: it starts
// at its first 0x7F byte (the marker); bytes 5 to 14 after it are the DC reference and sample
// s(k), k = 0 to 252, is byte 19 + k after it.
#pragma once

#include <cstdint>

#include "dgn/src/dgncable.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t DGN_TOVIN_CAPTURE_SIZE = 0x40000;
constexpr uint32_t DGN_TOVIN_CAPTURES_PER_PAIR = 8;
constexpr uint32_t DGN_TOVIN_MIN_CAPTURE = 270;  // bytes from the marker on

// Analysis and pair verdicts.
constexpr int32_t DGN_TOVIN_UNDETERMINED = 0;
constexpr int32_t DGN_TOVIN_NO_PROBLEM = 1;
constexpr int32_t DGN_TOVIN_OPEN = 3;
constexpr int32_t DGN_TOVIN_SHORT = 4;

struct DgnTovinCapture {
    int32_t Distance;  // metres, truncated
    int32_t Status;
    int32_t SampleIndex;  // of the decisive reflection
    int32_t Amplitude;    // of the decisive reflection
    int32_t Threshold;    // it was compared with
    int32_t Peak;         // peak amplitude
    int32_t Dip;          // dip amplitude
};

struct DgnTovinPairResult {
    uint32_t Distance;
    uint32_t Status;
};

// Metres from the port to the point that sample k (0 to 250) sees.
double _DgnTovinSampleDistance(int k);
// The short and open reference amplitudes of sample k (0 to 250).
int32_t _DgnTovinShortReference(int k);
int32_t _DgnTovinOpenReference(int k);

// One capture into *analysis; "Cable diagnostic falure" (the record untouched) when it has no
// marker with 270 bytes after it or its DC reference lies beyond ±100.
PaxStatus _DgnGbmTovinAnalyzeCapture(DgnTovinCapture* analysis, uint32_t length,
                                     const uint8_t* capture);

// The verdict of eight analyses of a pair into *result (which it returns): the analyses within
// 15 m of the mean distance vote; four of one kind with at most one of each other decide.
DgnTovinPairResult* _DgnGbmTovinTdrGetAverageResults(const DgnTovinCapture analyses[8],
                                                     DgnTovinPairResult* result);

// The four pair verdicts into the record and the quality: the reported pair is the nearest of
// the worst class (open or short, then undetermined, then no problem). "Cable diagnostic falure"
// for an undetermined verdict, else `lastStatus`.
PaxStatus _DgnTovinCombinePairs(const DgnTovinPairResult results[4], PaxStatus lastStatus,
                                uint32_t* quality, DgnCableQuality* record);

// ---- Instrumentation (process-wide) ---------------------------------------------------------

void DgnEnableTdrCaptureDump();
void DgnDisableTdrCaptureDump();
bool DgnIsTdrCaptureDumpEnabled();

// Six thresholds (null: the defaults 200, 400, 60, 100, 75, 75); the analysis uses the first
// (near-end threshold), the fifth (short factor, %) and the sixth (open factor, %).
void _DgnGbmTovinSetThresholds(const uint32_t* thresholds);
void _DgnGbmTovinGetThresholds(uint32_t thresholds[6]);

// The eight analyses of each pair's last successful pair TDR, pair-major.
struct DgnTovinCaptureLog {
    uint32_t CapturesPerPair;
    int32_t Status[32];
    int32_t Distance[32];
    int32_t SampleIndex[32];
    int32_t Peak[32];
    int32_t Dip[32];
    int32_t Threshold[32];
};
void _DgnGbmTovinGetCaptureLog(DgnTovinCaptureLog* log);
void _DgnTovinLogCaptures(uint32_t pair, const DgnTovinCapture analyses[8]);
