// The 1 GbE family's cable tests by PHY kind. Every routine leaves the PHY as it found it or
// resets it at its end; a measurement that does not finish in its poll limit fails the test with
// "Cable diagnostic falure".
#include "pax/adapters/module0/gbm_cable_diag.h"

#include <cstring>

#include "chipcode/gqb/gqb_ids.h"
#include "dgn/src/dgncable.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnphyaccess.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module0/gbm_diag_tests.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

// Put into the record's FaultDistance before measuring. A measurement that does not complete
// returns before the record is touched again, so 300 is then what remains there.
constexpr uint32_t kStartDistance = 300;
// MAC ids below this one are measured through VirtualCableTest, this one and those above it
// through InternalPhyCableTest.
constexpr uint32_t kInternalPhyMacId = GQB_LIB_TELVO;
constexpr uint32_t kRegisterB0MacId = GQB_LIB_GRAVLAN;

using dgnphy::Read;
using dgnphy::ReadPaged;
using dgnphy::Write;
using dgnphy::WritePaged;
// Update takes a mask of bits to keep and then the bits to turn on; keeping 0xFFFF makes this a
// pure set.
void Set(PaxAdapterHandle h, uint32_t reg, uint16_t bits) {
    dgnphy::Update(h, reg, 0xFFFF, bits);
}
// The complement is computed as an int and has to be cut back to 16 bits: for 0x6000 the mask of
// kept bits is 0x9FFF.
void Clear(PaxAdapterHandle h, uint32_t reg, uint16_t bits) {
    dgnphy::Update(h, reg, static_cast<uint16_t>(~bits), 0);
}
void SetPaged(PaxAdapterHandle h, uint32_t page, uint32_t reg, uint16_t bits) {
    dgnphy::UpdatePaged(h, page, reg, 0xFFFF, bits);
}

// The text goes through "%s" so that a percent sign in it is not taken as a format.
void Print(const char* text) {
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "%s", text);
}

// Four pair words of the m88 layout and whether the measurement found a good channel.
struct PairWords {
    // Good and Words mean something only when Completed is true. The words start at zero, which
    // JudgeWords would take for a good cable, so callers test Completed first.
    bool Completed = false;
    bool Good = false;
    uint16_t Words[4] = {};
};

void PrintTiming(uint64_t start, int polls) {
    const uint64_t delta = PaxReadPerformanceCounter() - start;
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR time was: 3000 + (%d * 100) milliseconds.\n", polls);
    PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR delta timestamps: 0x%08X'%08X\n",
                         static_cast<uint32_t>(delta), static_cast<uint32_t>(delta >> 32));
}

// Prints the four words and judges them: good when none has a bit of `badBits`.
void JudgeWords(PairWords* run, uint16_t badBits) {
    // One bad word spoils the whole run, yet the loop goes on so that all four words are traced.
    // With badBits 0x6000, the word 0x4012 is bad and 0x0012 is not.
    bool bad = false;
    for (uint16_t w : run->Words) {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "TDR test results - %08X\n", w);
        bad = bad || (w & badBits) != 0;
    }
    if (bad) Print("TDR results indicate bad CAT-5 cable\n");
    run->Good = !bad;
}

// Waits 3000 ms, then up to 70 polls 100 ms apart until `done` says the measurement ended.
template <typename Done>
bool PollCableTest(Done done) {
    // The limit is 3000 + 70 * 100 ms, or 10 seconds. `done` is asked before each pause, so a
    // measurement that is over after the first wait counts zero polls; one seen on the 13th
    // question has cost 12 pauses, or 4200 ms.
    const uint64_t start = PaxReadPerformanceCounter();
    PaxSleepMilliseconds(3000);
    int polls = 0;
    bool finished = false;
    for (; polls < 70; ++polls) {
        if (done()) {
            finished = true;
            break;
        }
        PaxSleepMilliseconds(100);
    }
    PrintTiming(start, polls);
    if (!finished) Print("TDR function did not complete in 10 sec.\n");
    return finished;
}

// Leaves its words in the layout that DecodeM88 reads. The PHY is reset at the end whether or not
// the measurement finished, which also ends the use of the registers written here.
PairWords VirtualCableTest(PaxAdapterHandle h) {
    PairWords run;
    Write(h, 29, 30);
    for (uint16_t v : {0xCC00, 0xC800, 0xC400, 0xC000, 0xC100}) {
        Write(h, 30, v);
        PaxSleepMilliseconds(10);
    }
    // Register 22 picks what register 28 shows. It is 0 for the start and the polling, then runs
    // from 0 to 3 to bring up one pair's word at a time.
    Write(h, 22, 0);
    PaxSleepMilliseconds(10);
    // Bit 15 starts the measurement, and the poll waits for the PHY to clear it again.
    Write(h, 28, 0x8000);
    run.Completed = PollCableTest([&] { return (Read(h, 28) & 0x8000) == 0; });
    if (run.Completed) {
        for (uint16_t p = 0; p < 4; ++p) {
            Write(h, 22, p);
            PaxSleepMilliseconds(20);
            run.Words[p] = Read(h, 28);
        }
        JudgeWords(&run, 0x6000);
    }
    Set(h, 0, 0x8000);
    return run;
}

// This PHY keeps its results apart, a 4-bit code per pair in register 20 and the pair words in
// registers 16 to 19. They are merged into the layout of VirtualCableTest so that JudgeWords and
// DecodeM88 serve both.
PairWords InternalPhyCableTest(PaxAdapterHandle h) {
    PairWords run;
    uint32_t kept = 0;
    // The whole register is kept, because bit 0 is cleared for the length of the measurement and
    // must come back as it was, also after a timeout.
    PaxReadMacRegister32(h, 0xE14, &kept);
    PaxWriteMacRegister32(h, 0xE14, kept & ~1u);
    SetPaged(h, 7, 21, 0x8400);
    PaxSleepMilliseconds(10);
    run.Completed = PollCableTest([&] { return (ReadPaged(h, 7, 21) & 0x0800) == 0; });
    if (run.Completed) {
        const uint16_t codes = ReadPaged(h, 7, 20);
        for (int p = 0; p < 4; ++p) {
            uint16_t w = ReadPaged(h, 7, static_cast<uint32_t>(16 + p));
            // Pair p has bits 4p to 4p + 3. With codes 0x1121, pair 1 has code 2 and the other
            // pairs have code 1; if pair 1's word is 0x0012 it becomes 0x4012, and the others get
            // no fault bit.
            const uint16_t code = (codes >> (4 * p)) & 0xF;
            if (code == 2) {
                w |= 0x4000;
            } else if (code == 3 || code == 4) {
                w |= 0x2000;
            } else if (code != 1) {
                // Codes other than 1 to 4 set both fault bits, so a pair that gave no usable
                // result still makes the run bad instead of slipping through as good.
                w |= 0x6000;
                PaxPrintDebugMessage(
                    DGN_CABLE_DEBUG,
                    "Pair #%d is invalid, busy or wrong TDR codewas returned: 0x%04X\n", p, code);
            }
            run.Words[p] = w;
        }
        JudgeWords(&run, 0x6000);
    }
    Set(h, 0, 0x8000);
    PaxWriteMacRegister32(h, 0xE14, kept);
    return run;
}

// The TDR of PHY type 5 and 8 (page 5), or of MAC id 40 (registers 0xB0 to 0xB3).
PairWords PageFiveTdr(PaxAdapterHandle h, bool registerB0) {
    // Both variants share the waits and the bit 15 handshake; they differ in the registers, in the
    // validity check and in which bits make a word bad.
    PairWords run;
    PaxResetAdapter(h);
    Print("Reset the adapter..\n");
    Set(h, 0, 0x8000);
    PaxSleepMilliseconds(1000);
    // Reads the register that holds the start bit, so the polling below is the same for both
    // variants.
    auto control = [&] { return registerB0 ? Read(h, 0xB0) : ReadPaged(h, 5, 23); };
    if (registerB0) {
        Write(h, 0xB0, 0x8000);
        PaxSleepMilliseconds(10);
    } else {
        SetPaged(h, 5, 28, 0x80);
        WritePaged(h, 5, 23, 0x8000);
    }
    PaxSleepMilliseconds(4000);
    bool cleared = false;
    // After the fixed 4 seconds this adds at most 130 * 100 ms, so the polling gives up after
    // about 17 seconds.
    for (int poll = 0; poll < 130 && !cleared; ++poll) {
        cleared = (control() & 0x8000) == 0;
        if (!cleared) PaxSleepMilliseconds(100);
    }
    run.Completed = cleared;
    if (cleared && !registerB0) {
        // On page 5 a cleared start bit only says that the measurement is over; bit 14 tells
        // whether its data may be used. The 0xB0 variant has no such check and counts as complete
        // once bit 15 clears.
        run.Completed = (control() & 0x4000) != 0;
        Print(run.Completed ? "PHY says TDR data is valid.\n"
                            : "PHY says TDR data is not valid.\n");
    }
    if (run.Completed) {
        for (uint32_t p = 0; p < 4; ++p)
            run.Words[p] = registerB0 ? Read(h, 0xB0 + p) : ReadPaged(h, 5, 16 + p);
        // The page 5 words are good only when bits 0 to 14 are all zero, so 0x8000 passes and
        // 0x0001 does not. The 0xB0 words fail on bits 13 and 14 alone.
        JudgeWords(&run, registerB0 ? 0x6000 : 0x7FFF);
    } else {
        Print("TDR function did not complete in 20 sec.\n");
    }
    Set(h, 0, 0x8000);
    return run;
}

// A measurement's pair words into the record: the channel-good result, or each word decoded and
// the nearest-fault walk.
template <typename Decode>
PaxStatus Evaluate(const PairWords& run, uint32_t* quality, DgnCableQuality* record,
                   Decode decode) {
    // Tested before Good and before decoding, since an unfinished run has only zero words. The
    // caller's quality is not written in this case.
    if (!run.Completed) return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    if (run.Good) {
        _DgnCableChannelGood(quality, record);
        return PAX_SUCCESS;
    }
    uint32_t states[4], distances[4];
    // `decode` holds the PHY's own word layout, so the walk sees just states and distances and
    // works for each kind of PHY.
    for (int p = 0; p < 4; ++p) decode(run.Words[p], &states[p], &distances[p]);
    PaxStatus status = PAX_SUCCESS;
    _DgnCableNearestFaultWalk(record, states, distances, quality, &status);
    return status;
}

void DecodeM88(uint16_t w, uint32_t* state, uint32_t* distance) {
    *state = _DgnM88PairState(w);
    *distance = _DgnM88PairDistance(w, DGN_M88_DISTANCE_OFFSET);
}

}  // namespace

PaxStatus _DgnM88GetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    Print("... In _DgnM88GetCableQuality\n");
    DgnCableQuality scratch;
    // The record is written without a null test from here on, so _DgnCableRecord has to return a
    // usable one; `scratch` is there for it to fall back on.
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    r->FaultDistance = kStartDistance;
    const PaxAdapterHandle h = node->AdapterHandle;
    const PairWords run =
        PaxGetAdapterMacType(h) < kInternalPhyMacId ? VirtualCableTest(h) : InternalPhyCableTest(h);
    return Evaluate(run, static_cast<uint32_t*>(quality), r, DecodeM88);
}

PaxStatus _DgnGbm88EC022GetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    Print("... In _DgnGbm88EC022GetCableQuality\n");
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    r->FaultDistance = kStartDistance;
    const PaxAdapterHandle h = node->AdapterHandle;
    // The register variant is chosen by this one MAC id; other MACs on this path use page 5.
    const PairWords run = PageFiveTdr(h, PaxGetAdapterMacType(h) == kRegisterB0MacId);
    return Evaluate(run, static_cast<uint32_t*>(quality), r, DecodeM88);
}

PaxStatus _DgnGbmQmGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    // The entry line is ended here: without its newline the next trace would run on in it.
    Print("... In _DgnGbm88EC022GetCableQuality\n");
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    r->FaultDistance = kStartDistance;
    // Always the page 5 registers, whatever the MAC id. The words get their own decoding here: low
    // four bits zero means good, otherwise bit 15 separates open from short. So 0x8003 is an open
    // and 0x0003 a short.
    const PairWords run = PageFiveTdr(node->AdapterHandle, false);
    return Evaluate(
        run, static_cast<uint32_t*>(quality), r,
        [](uint16_t w, uint32_t* state, uint32_t* distance) {
            *state = (w & 0xF) == 0 ? DGN_PAIR_GOOD : (w & 0x8000) ? DGN_PAIR_OPEN : DGN_PAIR_SHORT;
            *distance = _DgnM88PairDistance(w, 8.751);
        });
}

// ---- PHY types 9 to 13: checks that report per-pair states ------------------------------------

namespace {

// Valid says that the check gave a usable answer, Good that it found no fault. RateChecks repeats
// a check that is not Valid and looks at the pairs only when Good is false.
struct PairCheck {
    bool Valid = false;
    bool Good = false;
    uint32_t States[4] = {};
    uint32_t Distances[4] = {};
};

// Polls `reg` up to 10000 times, 1 ms apart, until (value & mask) == want; the last value read.
bool PollRegister(PaxAdapterHandle h, uint32_t reg, uint16_t mask, uint16_t want, uint16_t* last,
                  int* attempts) {
    // The limit is about 10 seconds. `last` is filled on failure too, while `attempts` is written
    // only on success and counts from 0.
    for (int i = 0; i < 10000; ++i) {
        *last = Read(h, reg);
        if ((*last & mask) == want) {
            if (attempts != nullptr) *attempts = i;
            return true;
        }
        PaxSleepMilliseconds(1);
    }
    return false;
}

constexpr const char* kInvalidDelay =
    "The TDR test results were invalid, delaying 10 seconds for link to stabilize at the link "
    "partner\n";

// Run between two adapter resets, so the PHY bits set here are not left to the next user. An
// invalid answer returns with Valid false, and RateChecks then tries again.
PairCheck LsiCheck(PaxAdapterHandle h) {
    PairCheck c;
    PaxResetAdapter(h);
    Clear(h, 23, 0x6000);
    Set(h, 18, 0x0004);
    uint16_t last = 0;
    int attempt = 0;
    // Reaching standby is only traced here. Unlike in Type12Check, the measurement starts even
    // when the PHY did not report it.
    if (PollRegister(h, 26, 0x8000, 0x8000, &last, &attempt))
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Standby entered on attempt %d\n", attempt);
    Set(h, 30, 0xC000);
    const bool done = PollRegister(h, 30, 0x8000, 0, &last, nullptr);
    if (!done) {
        Print("The TDR test did not complete\n");
    } else if ((last & 0x4000) == 0) {
        // `last` still holds the value that ended the poll, so bit 14 is judged from the same read
        // that showed bit 15 clear.
        Print(kInvalidDelay);
        PaxSleepMilliseconds(10000);
    } else {
        c.Valid = true;
        c.Good = true;
        for (int pass = 1; pass <= 4 && c.Valid; ++pass) {
            // Each read of register 31 names its own pair, so results are stored by that number
            // and not by pass. For 0x8051, bits 0 and 1 give pair 1, bits 2 to 9 give 20 meters,
            // and the top two bits give 2, an open or short.
            const uint16_t v = Read(h, 31);
            const uint32_t pair = v & 3u, distance = (v >> 2) & 0xFFu;
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pass %d of 4, looking at pair %d\n",
                                 pass, pair);
            c.Distances[pair] = distance;
            switch (v >> 14) {
                case 2:
                    PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                                         "Analysis pair is open/short at %d meters\n", distance);
                    c.States[pair] = DGN_PAIR_OPEN;
                    c.Good = false;
                    break;
                case 1:
                    PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                                         "Analysis pair is mismatched at %d meters\n", distance);
                    c.States[pair] = DGN_PAIR_MISMATCHED;
                    c.Good = false;
                    break;
                case 0:
                    Print("Analysis pair is good\n");
                    c.States[pair] = DGN_PAIR_GOOD;
                    break;
                default:
                    Print("Analysis says test was invalid\n");
                    // Ends the loop at once; the pairs already stored do not matter, because the
                    // caller discards a check that is not Valid.
                    c.Valid = false;
                    break;
            }
        }
    }
    PaxResetAdapter(h);
    return c;
}

PairCheck Type12Check(PaxAdapterHandle h) {
    PairCheck c;
    PaxResetAdapter(h);
    Clear(h, 23, 0x2000);
    Set(h, 18, 0x0004);
    uint16_t last = 0;
    int attempt = 0;
    // Standby is required here: without it the measurement is not started and the check comes back
    // not Valid.
    if (!PollRegister(h, 26, 0x8000, 0x8000, &last, &attempt)) {
        Print("PHY can not enter standby mode.\n");
    } else {
        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Standby entered on attempt %d\n", attempt);
        // Register 16 selects what register 17 then reads or writes. The selection has to come
        // first each time, and it stays at 0xBA1B through the start and the polling.
        Write(h, 16, 0xBA1B);
        Set(h, 17, 0x8400);
        if (!PollRegister(h, 17, 0x0800, 0, &last, nullptr)) {
            Print("The TDR test did not complete\n");
        } else {
            c.Valid = true;
            c.Good = true;
            Write(h, 16, 0xBA1C);
            // All four codes are fetched before the loop, because the loop moves the selection on
            // to the distances at 0xBA1D to 0xBA20. The code of pair p is in bits 4p to 4p + 3.
            const uint16_t codes = Read(h, 17);
            for (int p = 0; p < 4; ++p) {
                Write(h, 16, static_cast<uint16_t>(0xBA1D + p));
                const uint32_t distance = Read(h, 17);
                c.Distances[p] = distance;
                switch ((codes >> (4 * p)) & 0xF) {
                    case 0:
                        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pair (%d) is invalid\n", p);
                        c.States[p] = DGN_PAIR_INVALID;
                        c.Valid = false;
                        break;
                    case 1:
                        PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                                             "Analysis pair (%d) is well terminated\n", p);
                        c.States[p] = DGN_PAIR_GOOD;
                        break;
                    case 2:
                        PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                                             "Analysis pair (%d) is open at %d meters\n", p,
                                             distance);
                        c.States[p] = DGN_PAIR_OPEN;
                        c.Good = false;
                        break;
                    case 3:
                    case 4:
                        PaxPrintDebugMessage(DGN_CABLE_DEBUG,
                                             "Analysis pair (%d) is short at %d meters\n", p,
                                             distance);
                        c.States[p] = DGN_PAIR_SHORT;
                        c.Good = false;
                        break;
                    case 9:
                        PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pair (%d) is busy\n", p);
                        c.States[p] = DGN_PAIR_INVALID;
                        break;
                    default:
                        break;
                }
            }
        }
    }
    PaxResetAdapter(h);
    return c;
}

// Measures one pair at a time with up to three attempts each. A pair that fails all three makes
// the check not Valid and the remaining pairs are skipped.
PairCheck AthCheck(PaxAdapterHandle h) {
    PairCheck c;
    PaxResetAdapter(h);
    bool faulty = false;
    c.Valid = true;
    for (int pair = 0; pair < 4 && c.Valid; ++pair) {
        bool read = false;
        for (int attempt = 0; attempt < 3 && !read; ++attempt) {
            // The pair goes in from bit 8 and bit 0 starts the measurement, so pair 2 is written
            // as 0x0201. The PHY clears bit 0 when it is done.
            const uint16_t control = static_cast<uint16_t>(pair << 8 | 1);
            Write(h, 22, control);
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Control register %d\n", control);
            uint16_t last = 0;
            if (!PollRegister(h, 22, 0x0001, 0, &last, nullptr)) {
                Print("The TDR test did not complete, will try again\n");
                continue;
            }
            const uint16_t status = Read(h, 28);
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Status register %d\n", status);
            // Bits 8 and 9 carry the result: 3 invalid, 2 open, 1 short, 0 good. The low byte is
            // the distance, so 0x0214 is an open at 20 meters. Testing for 3 first matters, since
            // the later test of bit 8 would take it for a short.
            if (((status >> 8) & 3) == 3) {
                Print(kInvalidDelay);
                PaxSleepMilliseconds(10000);
                continue;
            }
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pass %d of 3, looking at pair %d\n",
                                 attempt, pair + 1);
            const uint32_t distance = status & 0xFFu;
            c.Distances[pair] = distance;
            if (((status >> 8) & 3) == 2) {
                PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pair is open at %d meters\n",
                                     distance);
                c.States[pair] = DGN_PAIR_OPEN;
                faulty = true;
            } else if (status & 0x100) {
                PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Analysis pair is short at %d meters\n",
                                     distance);
                c.States[pair] = DGN_PAIR_SHORT;
                faulty = true;
            } else {
                Print("Analysis pair is good\n");
                c.States[pair] = DGN_PAIR_GOOD;
            }
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "Test completed for pair %d\n", pair + 1);
            read = true;
        }
        if (!read) {
            PaxPrintDebugMessage(DGN_CABLE_DEBUG, "The TDR test didnot succeed for pair %d\n",
                                 pair + 1);
            c.Valid = false;
        }
    }
    // An invalid check must never look good, even if the pairs measured before the failure were
    // all good.
    c.Good = c.Valid && !faulty;
    PaxResetAdapter(h);
    return c;
}

// The quality of types 9 to 13 from a valid check: `fault` states zero the quality, `degraded`
// states lower it to 7 minus their count. The pairs' distances stay 0 in the record.
PaxStatus RateChecks(DGN_ADAPTER_NODE* node, void* quality, void* record, bool type12,
                     bool athCheck) {
    if (node == nullptr || quality == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PairCheck check;
    // `check` starts out not Valid, so at least one check runs. Each attempt replaces the earlier
    // result as a whole.
    for (int attempt = 0; attempt < 3 && !check.Valid; ++attempt)
        check = athCheck ? AthCheck(h) : type12 ? Type12Check(h) : LsiCheck(h);
    if (!check.Valid) {
        Print("_DgnVzkLsiPerformTdrCheck did not get a valid cable status\n");
        return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    }
    uint32_t* q = static_cast<uint32_t*>(quality);
    DgnCableQuality scratch;
    DgnCableQuality* r = _DgnCableRecord(record, &scratch);
    // The record is cleared only once a valid check exists; after three invalid ones the caller's
    // record and quality are left untouched.
    std::memset(r, 0, sizeof *r);
    *q = DGN_CABLE_QUALITY_GOOD;
    if (check.Good) return PAX_SUCCESS;
    uint32_t degraded = 0;
    for (int p = 0; p < 4; ++p) {
        const uint32_t s = check.States[p];
        r->Pairs[p].State = s;
        // An open zeroes the quality on every kind; a short does on the kinds that tell it from a
        // degraded pair (type 9 reports a short as its only degraded state).
        const bool zeroes = s == DGN_PAIR_OPEN || (!athCheck && s == DGN_PAIR_SHORT);
        const bool lowers = athCheck ? s == DGN_PAIR_SHORT : s == DGN_PAIR_MISMATCHED;
        // States that neither zero nor lower the quality, good pairs among them, are kept in the
        // record but not counted as faulty.
        if (!zeroes && !lowers) continue;
        // With several faulty pairs the last one in pair order supplies the kind and the distance;
        // the nearest is not searched for.
        r->FaultKind = s;
        r->FaultDistance = check.Distances[p];
        ++r->FaultyPairCount;
        if (zeroes) *q = DGN_CABLE_QUALITY_FAULT;
        if (lowers) ++degraded;
    }
    // Two degraded pairs give 7 - 2 = 5. An open, or another state that zeroes the quality, wins
    // over this, whichever pair comes first.
    if (*q == DGN_CABLE_QUALITY_GOOD && degraded != 0) *q = 7 - degraded;
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _DgnVzkLsiGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    Print("... In _DgnVzkLsiGetCableQuality\n");
    // A null node is let through here without being read, because RateChecks turns it down with
    // PAX_INVALID_PARAMETER.
    const PaxGbmPrivateBlock* block = node != nullptr ? _DgnGbmBlock(node->AdapterHandle) : nullptr;
    const bool type12 = block != nullptr && block->Hw.phy.type == gqb_phy_vzk12;
    return RateChecks(node, quality, record, type12, false);
}

PaxStatus _DgnVzkAthGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    Print("... In _DgnVzkAthGetCableQuality\n");
    return RateChecks(node, quality, record, false, true);
}

// ---- The 10/100 PHY ---------------------------------------------------------------------------

namespace {

// The defaulted comparison covers all three fields, so two readings are equal only if distance and
// both flags agree.
struct PalqReading {
    uint16_t Raw = 0;
    bool Open = false;
    bool Short = false;
    bool operator==(const PalqReading&) const = default;
};

void PalqTdrRun(PaxAdapterHandle h, uint32_t* quality, DgnCableQuality* record) {
    *quality = DGN_CABLE_QUALITY_GOOD;
    if (record != nullptr) {
        std::memset(record, 0, sizeof *record);
        for (DgnCablePair& p : record->Pairs) p.State = DGN_PAIR_SHORT;
    }
    PalqReading last[3];
    // Takes readings 100 microseconds apart until three in a row agree. If 100 readings never
    // settle, the last one is used as it is.
    for (int i = 0; i < 100; ++i) {
        Write(h, 29, 0xA000);
        PaxSleepMicroseconds(100);
        const uint16_t v = Read(h, 29);
        last[0] = last[1];
        last[1] = last[2];
        // Bits 0 to 8 are the raw distance, bit 9 is the open flag and bit 10 the short flag.
        last[2] = {static_cast<uint16_t>(v & 0x1FF), (v & 0x200) != 0, (v & 0x400) != 0};
        // Before the third reading the array still holds default entries, and an all-zero reading
        // would match them; i >= 2 keeps those out of the comparison.
        if (i >= 2 && last[0] == last[1] && last[1] == last[2]) break;
    }
    Write(h, 29, 0);
    const PalqReading& r = last[2];
    // Neither flag means no fault was seen, and both together are not taken as one either; the
    // quality then stays good.
    if (r.Open == r.Short) return;
    *quality = DGN_CABLE_QUALITY_FAULT;
    // Multiplied before dividing to keep the precision: a raw 25 becomes 2000 / 100 = 20 meters.
    // The largest raw value, 511, gives 408.
    const uint32_t distance = r.Raw * 80u / 100u;
    PaxPrintDebugText(r.Open ? "Cable open detected.\n" : "Cable short detected.\n");
    PaxPrintDebugText("Distance to cable problem: %dm\n", distance);
    if (record == nullptr) return;
    record->FaultKind = r.Open ? DGN_CABLE_OPEN : DGN_CABLE_SHORT;
    record->Pairs[0].State = record->FaultKind;
    record->FaultDistance = distance;
    record->Pairs[0].Distance = distance;
    record->FaultyPairCount = 1;
}

}  // namespace

PaxStatus _DgnPalqGetCableQuality(DGN_ADAPTER_NODE* node, void* quality, void* record) {
    if (node == nullptr || quality == nullptr) return 1;
    const PaxAdapterHandle h = node->AdapterHandle;
    uint32_t* q = static_cast<uint32_t*>(quality);
    DgnCableQuality* r = static_cast<DgnCableQuality*>(record);
    // Both registers are changed for the measurement and written back at the end, after one run or
    // two.
    const uint16_t control = Read(h, 0), mode = Read(h, 28);
    Write(h, 0, 0x2100);
    Write(h, 28, 0);
    PaxSleepMicroseconds(100);
    PalqTdrRun(h, q, r);
    // The second run, with register 28 at 0x40, happens only when the first found nothing, because
    // PalqTdrRun starts by overwriting the quality and the record and would wipe out a fault
    // already found.
    if (*q != DGN_CABLE_QUALITY_FAULT) {
        Write(h, 28, 0x40);
        PalqTdrRun(h, q, r);
    }
    Write(h, 28, mode);
    Write(h, 0, control);
    return PAX_SUCCESS;
}

PaxStatus _DgnPalqTestTdr(DGN_ADAPTER_NODE* node, char* text, uint32_t* /*cancel*/) {
    if (node == nullptr) return 1;
    uint32_t quality = DGN_CABLE_QUALITY_GOOD;
    DgnCableQuality record{};
    const PaxStatus status = _DgnPalqGetCableQuality(node, &quality, &record);
    // A pass leaves `text` as the caller gave it; only a failure clears it and writes the reason.
    if (status == PAX_SUCCESS && record.FaultKind == DGN_CABLE_NO_FAULT) return PAX_SUCCESS;
    _DgnClearResultText(text);
    _DgnAppendResultText(text, "TDR Test located problem: %s",
                         record.FaultKind == DGN_CABLE_SHORT  ? "Short\n"
                         : record.FaultKind == DGN_CABLE_OPEN ? "Open\n"
                                                              : "Internal TDR Test Error\n");
    return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
}

// ---- The m88 TDR test -------------------------------------------------------------------------

PaxStatus _DgnM88TdrTest(DGN_ADAPTER_NODE* node, char* text, uint32_t* cancel) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    _DgnClearResultText(text);
    // Always the VirtualCableTest sequence; the MAC id is not consulted here as it is in
    // _DgnM88GetCableQuality.
    const PairWords run = VirtualCableTest(node->AdapterHandle);
    // A measurement that never finished read no pair words: judged as they stand (all zero) they
    // would pass the cable as good.
    if (!run.Completed) return _DgnMakeStatus(DGN_CABLE_DIAGNOSTIC_FAILURE);
    // `found` needs one good pair, `valid` needs that no pair is faulty, and the test passes only
    // with both. A good run has both from the start and skips the pair list.
    bool found = run.Good, valid = true;
    if (!run.Good) {
        Print("TDR test - Some bad pairs found.\n");
        bool listed = false;
        for (int p = 0; p < 4; ++p) {
            const uint32_t s = _DgnM88PairState(run.Words[p]);
            if (s == DGN_PAIR_GOOD) {
                found = true;
                continue;
            }
            // The heading is written once, ahead of the first faulty pair, and not at all when
            // each pair decodes as good.
            if (!listed) _DgnAppendResultText(text, "TDR Test located problems on pair(s):\n");
            listed = true;
            _DgnAppendResultText(text, "   Pair %d - %s [0x%04X]\n", p,
                                 s == DGN_PAIR_SHORT  ? "Short"
                                 : s == DGN_PAIR_OPEN ? "Open"
                                                      : "Internal TDR Test Error",
                                 run.Words[p]);
            // A fault on any pair makes the cable unusable, the first two pairs included.
            valid = false;
        }
    }
    if (!found || !valid) {
        const char* line = "Connection test failed to locate valid CAT-5 cable.\n";
        _DgnAppendResultText(text, "%s", line);
        Print(line);
        return _DgnMakeStatus(DGN_CABLE_NOT_FOUND);
    }
    // Cancelling is looked at only after the measurement, so it does not shorten the wait, and a
    // cable fault is reported ahead of it. Only the value 1 counts as cancelled.
    if (cancel != nullptr && *cancel == 1) {
        _DgnAppendResultText(text, "Connection test cancelled by user.\n");
        Print("TDR test cancelled by user.\n");
        return _DgnMakeStatus(DGN_OPERATOR_TERMINATION);
    }
    return PAX_SUCCESS;
}
