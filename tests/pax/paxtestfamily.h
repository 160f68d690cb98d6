// A family module for tests only: it claims the simulated machine's test adapter (vendor
// 0x7A5C, device 0x7E57), so that the open, the release, the slot table and the private table
// can be driven end to end before any real family exists. It is put into the module table at
// one index with the registry's test seam.
//
// Its open maps BAR0, makes a private block and fills a few slots: ReleaseAdapter, StartAdapter,
// StopAdapter, ResetAdapter, Read/WriteMacRegister32 (the registers of the model),
// ReadAdapterMacAddress, GetEepromSize (256 words), GetMaximumFrameSize, and private slot 26
// (family value 7). Like the real families it refuses register access through both the
// configuration window and the I/O BAR (flags 0x2 and 0x4 together) with 1.
#pragma once

#include <cstdint>

#include "pax/src/paxmodule.h"
#include "pax/src/paxtypes.h"

namespace paxtest {

constexpr uint32_t kTestFamilyIndex = 8;
constexpr uint32_t kTestFamilyMacType = (kTestFamilyIndex << 16) | 1;
constexpr uint32_t kTestFamilyValue = 7;
constexpr const char* kTestFamilyBranding = "Romsmith Test Adapter";

// Installs the test family at an index for as long as the object lives.
class TestFamily {
  public:
    explicit TestFamily(uint32_t index = kTestFamilyIndex);
    ~TestFamily();
    TestFamily(const TestFamily&) = delete;
    TestFamily& operator=(const TestFamily&) = delete;

    // Makes the next opens fail after the family made its private block (it frees it again and
    // returns the status); 0: open normally.
    static void FailInitialization(PaxStatus status);
    // Gives the wrong module key from now on (true) or the right one.
    static void UseWrongKey(bool wrong);
    // Family releases and open attempts since the object was made.
    static uint32_t Releases();
    static uint32_t Opens();
    // The number of private blocks the family holds.
    static uint32_t LivePrivateBlocks();
    // A further slot filler that every later open runs after its own, as a family's slot filler
    // adds the operations of the parts an adapter carries (null: none). Reset by the constructor.
    using SlotFiller = void (*)(PaxAdapterHandle handle);
    static void SetSlotFiller(SlotFiller filler);

  private:
    uint32_t index_;
};

}  // namespace paxtest
