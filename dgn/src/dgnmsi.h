// The message-signalled interrupt test and the MSI / MSI-X set-up that the families' interrupt
// tests share. No interrupt is serviced: the adapter's message writes land in DMA memory that
// the tests read back.
#pragma once

#include <cstdint>

#include "dgn/src/dgnnode.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t DGN_INTERRUPT_DEBUG = 0x100000;  // the lines a diagnostics run shows

// Fills the node's MSI-X vector records (one per bit of the usable-vector mask the family
// reports, each with its message word in one DMA page) and its MSI message page. A failed
// query leaves no vectors; the result is that query's failure, else 0.
PaxStatus DgnSetupMsiXTestVectors(DGN_ADAPTER_NODE* node);
// Frees what DgnSetupMsiXTestVectors made; nothing when it made nothing.
void DgnReleaseMsiXTestVectors(DGN_ADAPTER_NODE* node);

// Switches between MSI (msi 1) and MSI-X (msi 0) with enable 1, saving the capabilities'
// first dwords where given; enable 0 writes the saved dwords back. Always 0.
PaxStatus _DgnSetMsiMode(DGN_ADAPTER_NODE* node, uint8_t msi, uint8_t enable, uint32_t* savedMsi,
                         uint32_t* savedMsix);

// Raises every cause bit b whose table byte is not 0 through the cause set register and expects
// the cause register and the MSI message (data 0xBEEF in the node's MSI page) to show it.
// 0 or "Interrupt test failed"; a table without a tested cause fails too.
PaxStatus _DgnGenericTestMsiInterrupt(DGN_ADAPTER_NODE* node, uint32_t causeRead, uint32_t causeSet,
                                      uint32_t maskClear, uint32_t maskSet,
                                      const uint8_t causeTable[32]);

// program 1: saves the node's vectors' table entries into save (4 words per vector) and points
// each at its message word, unmasked, with its data value; the words are cleared. program 0:
// restores the saved entries, vector control first.
void _DgnProgramMsixTable(DGN_ADAPTER_NODE* node, uint32_t* save, uint8_t program);

// The save area a family's MSI-X test keeps the table in: four words per vector, 128 vectors.
constexpr uint32_t DGN_MSIX_SAVE_WORDS = 2048 / 4;

// One run of a family's MSI-X test: the save area allocated (its failure traced) and the function
// switched to MSI-X; Program saves the first vectors' table entries and points them at their
// message words. RestoreMode puts the control words back, RestoreTable (or the end of the run)
// the saved entries, vector control first.
class DgnMsixRun {
  public:
    explicit DgnMsixRun(DGN_ADAPTER_NODE* node);
    ~DgnMsixRun();
    DgnMsixRun(const DgnMsixRun&) = delete;
    DgnMsixRun& operator=(const DgnMsixRun&) = delete;
    bool Ready() const { return save_ != nullptr; }
    // No more than the save area holds.
    void Program(uint32_t vectors);
    void RestoreMode();
    void RestoreTable();

  private:
    DGN_ADAPTER_NODE* node_;
    uint32_t* save_ = nullptr;
    uint32_t savedMsi_ = 0, savedMsix_ = 0;
    uint32_t programmed_ = 0;
};
// True when the vector's message word reads back as its message (the inverted vector bit).
bool DgnMsixDelivered(const DGN_MSIX_VECTOR& vector);
// The vectors the function's MSI-X capability enables, no more than the node built.
uint32_t DgnEnabledMsixVectors(DGN_ADAPTER_NODE* node);

// The registers and texts of a family's masked-vector MSI-X test.
struct DgnMsixMaskedTest {
    const char* title;        // the test's first line
    const char* pendingName;  // how the lines name the pending-bit register
    uint32_t causeSet, maskSet, maskClear, autoClear, cause, gpie, pending;
    // What the clean-up masks, clears and reads (the legacy registers on the 1 GbE family).
    uint32_t cleanupMaskSet, cleanupMaskClear, cleanupCause;
    // The pending-bit register shows vectors 0-31: a masked, triggered vector must be pending
    // there, or its mask did not hold.
    bool pendingJudged = false;
};
// Each vector the function's MSI-X capability enables (no more than the node built) is masked,
// triggered through the cause-set register (its message held pending), unmasked (the message
// goes out) and auto-cleared from the cause register. 0, or "Interrupt test failed" when a
// message is missing, a judged pending bit is not set or a queue cause (bits 0-15) stays set. The
// table and modes are restored.
PaxStatus _DgnGenericTestMsixMaskedVectors(DGN_ADAPTER_NODE* node, const DgnMsixMaskedTest& t);

// Resets the adapter, builds the test vectors and runs the family's MSI-X test on them, then
// releases them and stops the adapter. A failed vector query fails (nothing could be tested);
// without vectors or an MSI-X table the answer is that the adapter does not support the feature.
PaxStatus DgnRunMsixTest(DGN_ADAPTER_NODE* node, PaxStatus (*test)(DGN_ADAPTER_NODE* node));
