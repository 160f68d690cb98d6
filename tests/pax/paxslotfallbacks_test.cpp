// The public functions that fall back to generic work when the family leaves a slot empty (or
// answers "Not Implemented"), and the private operations table.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxos.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"

namespace {

// Owns one adapter structure of the core from construction to destruction, so a test can fill
// slots and fields without hardware. The arrow operator reaches the structure itself and slots()
// its dispatch slots; both hand out writable access although they are const, because the constness
// covers the pointer and not what it points to.
class FakeAdapter {
  public:
    // The default word carries bus 5 in its low byte, device 0 in bits 8-12 and function 3 in bits
    // 13-15 (0x6005 >> 13 = 3). The port number test relies on that 3.
    explicit FakeAdapter(uint32_t locationWord = 0x00006005) {
        PaxDeviceLocation location{};
        location.LocationWord = locationWord;
        _PaxAllocateAdapterStructure(location, &adapter_);
    }
    ~FakeAdapter() { _PaxFreeAdapterStructure(adapter_); }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxAdapterStructure* operator->() const { return adapter_; }
    PaxDispatchSlots& slots() const { return adapter_->Slots; }

  private:
    PaxAdapterStructure* adapter_ = nullptr;
};

// An EEPROM of 64 words behind the EEPROM slots, with a word whose access fails.
struct Eeprom {
    std::array<uint16_t, 64> words{};
    // The default lies outside the 64 words, so no word in range fails until a test picks one.
    uint32_t failingWord = 0xFFFFFFFF;
    PaxStatus sizeStatus = PAX_SUCCESS;
    // Counts attempts, including those that fail, whereas writes counts only the words really
    // stored. With one failing word among three, a full pass therefore shows 3 reads but 2 writes.
    uint32_t reads = 0;
    uint32_t writes = 0;
} g_eeprom;

PaxStatus EepromSize(PaxAdapterHandle, uint32_t* words) {
    // On failure the output stays untouched, so a caller that ignored the status would work with
    // whatever size it had before.
    if (g_eeprom.sizeStatus != PAX_SUCCESS) return g_eeprom.sizeStatus;
    *words = static_cast<uint32_t>(g_eeprom.words.size());
    return PAX_SUCCESS;
}
PaxStatus EepromRead(PaxAdapterHandle, uint32_t offset, uint16_t* value) {
    // Counted before the range and failure check, so that a test can tell a pass that went on
    // after a failure from one that stopped there.
    ++g_eeprom.reads;
    if (offset == g_eeprom.failingWord || offset >= g_eeprom.words.size())
        return PAX_EEPROM_READ_FAILED;
    *value = g_eeprom.words[offset];
    return PAX_SUCCESS;
}
PaxStatus EepromWrite(PaxAdapterHandle, uint32_t offset, uint16_t value) {
    if (offset == g_eeprom.failingWord || offset >= g_eeprom.words.size())
        return PAX_EEPROM_WRITE_FAILURE;
    ++g_eeprom.writes;
    g_eeprom.words[offset] = value;
    return PAX_SUCCESS;
}
PaxStatus NotImplementedErase(PaxAdapterHandle) {
    return PAX_NOT_IMPLEMENTED;
}

// Gives each test a fresh adapter whose EEPROM size, read and write slots lead to g_eeprom. Tests
// add the further slots they need themselves; those go away with the adapter.
class Fallbacks : public ::testing::Test {
  protected:
    void SetUp() override {
        // g_eeprom is global and outlives a test, so contents, counters, the failing word and the
        // size status must go back to their defaults here.
        g_eeprom = {};
        auto& s = adapter_.slots();
        s.GetEepromSize = EepromSize;
        s.ReadEeprom16 = EepromRead;
        s.WriteEeprom16 = EepromWrite;
    }
    FakeAdapter adapter_;
};

TEST_F(Fallbacks, EepromEraseWritesEveryWordWhenTheFamilyHasNoErase) {
    // A pattern other than 0xFFFF, so that a word the erase skipped would show.
    g_eeprom.words.fill(0x1234);
    adapter_.slots().EraseEeprom = NotImplementedErase;  // "Not Implemented" counts as empty
    EXPECT_EQ(PaxEraseEeprom(adapter_.handle()), PAX_SUCCESS);
    for (uint16_t w : g_eeprom.words) EXPECT_EQ(w, 0xFFFF);
    EXPECT_EQ(g_eeprom.writes, 64u);

    // The result is that of the last write.
    g_eeprom.failingWord = 63;
    // Word 63 is the last one written. Failures at words 0 to 2, with successful writes after
    // them, are covered by AnUnreadWordDoesNotGiveAPartNumberOrAnAddress, where the erase still
    // returns the failure.
    EXPECT_EQ(PaxEraseEeprom(adapter_.handle()), PAX_EEPROM_WRITE_FAILURE);
}

TEST_F(Fallbacks, EepromEraseWithoutASizeIsNotReportedAsDone) {
    g_eeprom.words.fill(0x1234);
    g_eeprom.sizeStatus = PAX_ADAPTER_NO_EEPROM;
    // Without a size the generic erase has no word range to go through, so the status of the size
    // slot must come back unchanged and nothing may be written.
    EXPECT_EQ(PaxEraseEeprom(adapter_.handle()), PAX_ADAPTER_NO_EEPROM);
    EXPECT_EQ(g_eeprom.writes, 0u);
}

TEST_F(Fallbacks, PartNumberAndMacAddressComeFromTheEeprom) {
    // Each word holds two address bytes, the lower one first: 0x1100 gives 00 11, 0x3322 gives 22
    // 33 and 0x5544 gives 44 55.
    g_eeprom.words[0] = 0x1100;
    g_eeprom.words[1] = 0x3322;
    g_eeprom.words[2] = 0x5544;
    // The part number takes word 8 as its high half and word 9 as its low half: 0xABCD and 0x0123
    // make 0xABCD0123. Its halves are ordered high first, unlike the bytes of the address.
    g_eeprom.words[8] = 0xABCD;
    g_eeprom.words[9] = 0x0123;
    uint32_t part = 0;
    EXPECT_EQ(PaxReadPartNumber(adapter_.handle(), &part), PAX_SUCCESS);
    EXPECT_EQ(part, 0xABCD0123u);
    EXPECT_EQ(PaxReadPartNumber(adapter_.handle(), nullptr), 1u);

    uint8_t mac[6] = {};
    EXPECT_EQ(PaxReadMacAddressFromEeprom(adapter_.handle(), 0, mac), PAX_SUCCESS);
    const uint8_t expected[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(mac, expected, 6), 0);
    // The second argument selects the address. Without a family slot only 0 is served here;
    // reading tells 1 (feature not supported) from 2 (not implemented), while writing answers "not
    // implemented" for 1 already.
    EXPECT_EQ(PaxReadMacAddressFromEeprom(adapter_.handle(), 1, mac), PAX_FEATURE_NOT_SUPPORTED);
    EXPECT_EQ(PaxReadMacAddressFromEeprom(adapter_.handle(), 2, mac), PAX_NOT_IMPLEMENTED);

    const uint8_t written[6] = {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xC1};
    EXPECT_EQ(PaxWriteMacAddressToEeprom(adapter_.handle(), 0, written), PAX_SUCCESS);
    // Writing packs the bytes the way reading unpacks them: A0 A1 becomes 0xA1A0, with the first
    // byte in the low half.
    EXPECT_EQ(g_eeprom.words[0], 0xA1A0);
    EXPECT_EQ(g_eeprom.words[1], 0xB1B0);
    EXPECT_EQ(g_eeprom.words[2], 0xC1C0);
    EXPECT_EQ(PaxWriteMacAddressToEeprom(adapter_.handle(), 1, written), PAX_NOT_IMPLEMENTED);
}

TEST_F(Fallbacks, AnUnreadWordDoesNotGiveAPartNumberOrAnAddress) {
    uint32_t part = 0;
    // Word 8 still reads well, so a number put together from the good half alone must not be
    // reported as success.
    g_eeprom.failingWord = 9;  // the low half
    EXPECT_EQ(PaxReadPartNumber(adapter_.handle(), &part), PAX_EEPROM_READ_FAILED);

    // The address fall-backs go through all three words whichever fails, and a failure is not
    // hidden by a later word that worked.
    for (uint32_t failing : {0u, 1u, 2u}) {
        SCOPED_TRACE(failing);
        g_eeprom.words.fill(0);
        g_eeprom.failingWord = failing;
        // Reset in each round, because the exact counts below belong to one failing word.
        g_eeprom.reads = g_eeprom.writes = 0;
        uint8_t mac[6] = {};
        EXPECT_EQ(PaxReadMacAddressFromEeprom(adapter_.handle(), 0, mac), PAX_EEPROM_READ_FAILED);
        // Three attempts even when word 0 fails, which shows that the loop does not stop at the
        // first failure.
        EXPECT_EQ(g_eeprom.reads, 3u);
        const uint8_t written[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_EQ(PaxWriteMacAddressToEeprom(adapter_.handle(), 0, written),
                  PAX_EEPROM_WRITE_FAILURE);
        EXPECT_EQ(g_eeprom.writes, 2u) << "the other two words are written";
        // Cleared again so that the two address writes do not count towards the erase, which
        // stores 64 - 1 = 63 words.
        g_eeprom.writes = 0;
        adapter_.slots().EraseEeprom = NotImplementedErase;
        EXPECT_EQ(PaxEraseEeprom(adapter_.handle()), PAX_EEPROM_WRITE_FAILURE);
        EXPECT_EQ(g_eeprom.writes, 63u);
    }
}

TEST_F(Fallbacks, FlashQuestionsAreAnsweredFromFlashInfo) {
    adapter_->Flash.FlashId = 0xC220;
    adapter_->Flash.FlashSize = 0x100000;
    uint32_t size = 0;
    uint16_t id = 0;
    FlashInfo info{};
    // The expected status is asked from the flash table instead of being written down, so the test
    // holds whether or not the table knows this id.
    PaxStatus check = PaxGetFlashIdInfo(0xC220, nullptr);
    EXPECT_EQ(PaxGetFlashSize(adapter_.handle(), &size), check);
    // Checked without regard to the status: the size and the id are handed out from the adapter's
    // flash fields even when the lookup did not succeed.
    EXPECT_EQ(size, 0x100000u);
    EXPECT_EQ(PaxGetFlashId(adapter_.handle(), &id), check);
    EXPECT_EQ(id, 0xC220);
    if (check != PAX_FLASH_DOES_NOT_EXIST) {
        EXPECT_EQ(PaxGetFlashInfo(adapter_.handle(), &info), PAX_SUCCESS);
        EXPECT_EQ(info.FlashSize, 0x100000u);
    }
    EXPECT_EQ(PaxGetFlashSize(adapter_.handle(), nullptr), 1u);
}

uint32_t g_verifyCalls = 0;
// Reports a mismatch at 0x40 past the start it is given, so the 0x40 seen by the test also shows
// that the comparison began at offset 0.
PaxStatus VerifyFlashMismatch(PaxAdapterHandle, uint32_t start, const void*, uint32_t,
                              uint32_t* mismatch, PaxProgressCallback) {
    ++g_verifyCalls;
    if (mismatch != nullptr) *mismatch = 0x40 + start;
    return PAX_FLASH_IMAGE_BAD;
}

TEST_F(Fallbacks, NvmVerificationFallsBackToTheFlashComparison) {
    adapter_.slots().VerifyFlash = VerifyFlashMismatch;
    uint8_t image[16] = {};
    uint32_t reason = 0, mismatch = 0;
    EXPECT_EQ(PaxVerifyNvm(adapter_.handle(), image, sizeof image, &reason, &mismatch, nullptr),
              PAX_FLASH_IMAGE_BAD);
    EXPECT_EQ(reason, PAX_VERIFY_REASON_FLASH_MISMATCH);
    EXPECT_EQ(mismatch, 0x40u) << "the caller hears where the flash differs";
    // A null image is refused with 1 before the slot is reached, which is why the call count below
    // stays at 1.
    EXPECT_EQ(PaxVerifyNvm(adapter_.handle(), nullptr, 16, &reason, &mismatch, nullptr), 1u);
    EXPECT_EQ(g_verifyCalls, 1u);

    // A module verification without a family slot is the generic one.
    EXPECT_EQ(
        PaxVerifyNvmModule(adapter_.handle(), image, sizeof image, 3, &mismatch, nullptr),
        _PaxGenericVerifyNvmModule(adapter_.handle(), image, sizeof image, 3, &mismatch, nullptr));
}

TEST_F(Fallbacks, QueuesAndPortsWithoutFamilyOperations) {
    EXPECT_EQ(PaxGetPortNumber(adapter_.handle()), 3u) << "function 3 of the location";
    // Queue 0 can be selected without any family operation; queue 1 would need one and gives "Not
    // Implemented".
    EXPECT_EQ(PaxSetCurrentTxQueue(adapter_.handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(PaxSetCurrentRxQueue(adapter_.handle(), 0), PAX_SUCCESS);
    EXPECT_EQ(PaxSetCurrentTxQueue(adapter_.handle(), 1), PAX_NOT_IMPLEMENTED);
    uint8_t info[64];
    EXPECT_EQ(PaxGetReceiveQueueInfo(adapter_.handle(), 0, info), PAX_NOT_IMPLEMENTED);
    // The null output is refused before the empty slot is noticed, hence 1 and not "Not
    // Implemented" as in the call above.
    EXPECT_EQ(PaxGetReceiveQueueInfo(adapter_.handle(), 0, nullptr), 1u);

    // A value the adapter does not hold, so an output left unwritten would show.
    uint32_t frame = 7;
    adapter_->MaximumFrameSize = 9018;
    EXPECT_EQ(PaxGetMaximumFrameSize(adapter_.handle(), &frame), PAX_SUCCESS);
    EXPECT_EQ(frame, 9018u);
    // This function answers a null output with the invalid-handle status, not with the 1 that its
    // neighbours return.
    EXPECT_EQ(PaxGetMaximumFrameSize(adapter_.handle(), nullptr), PAX_INVALID_ADAPTER_HANDLE);
}

PaxStatus LoadPacketsSlot(PaxAdapterHandle, uint32_t, const void*, uint32_t, uint32_t,
                          uint32_t* count) {
    *count = 1;
    return PAX_SUCCESS;
}

TEST_F(Fallbacks, PacketLoadingChecksLengthsAgainstTheFrameSize) {
    adapter_->MaximumFrameSize = 1518;
    adapter_.slots().LoadPackets = LoadPacketsSlot;
    uint8_t packets[4096];
    uint32_t count = 0;
    // The total must be a non-zero multiple of the packet length: 3000 / 1000 is three packets,
    // 3001 leaves a remainder and 0 holds none. The length may not exceed the frame size of 1518;
    // 1519 is one above it and does not divide 3000 either. Queue 1 is refused although its
    // lengths are those of the good case.
    struct Case {
        uint32_t queue, total, length;
        PaxStatus expected;
    } cases[] = {
        {0, 3000, 1000, PAX_SUCCESS}, {0, 3001, 1000, 1}, {0, 3000, 1519, 1}, {0, 0, 1000, 1},
        {0, 1000, 3000, 1},           {1, 3000, 1000, 1},  // one transmit queue
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaxLoadPackets(adapter_.handle(), c.queue, packets, c.total, c.length, &count),
                  c.expected)
            << c.total << "/" << c.length << " on queue " << c.queue;
}

// The LED states in the order they were set. It is kept between calls, so tests clear it before a
// sequence they compare.
std::vector<bool> g_led;
PaxStatus SetLed(PaxAdapterHandle, bool on) {
    g_led.push_back(on);
    return PAX_SUCCESS;
}

TEST_F(Fallbacks, GenericLedBlinkTogglesAndEndsOff) {
    g_led.clear();
    adapter_.slots().SetAdapterLed = SetLed;
    EXPECT_EQ(PaxBlinkAdapterLeds(adapter_.handle(), 1, 250), PAX_SUCCESS);
    // The sequence starts with an explicit off, so the blinking does not depend on the state the
    // LED was in, and its last entry is off again.
    EXPECT_EQ(g_led, (std::vector<bool>{false, true, false, true, false}));
    g_led.clear();
    // A zero first count still switches the LED off once before "Not Implemented" is returned.
    EXPECT_EQ(PaxBlinkAdapterLeds(adapter_.handle(), 0, 250), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(g_led, (std::vector<bool>{false}));
}

TEST_F(Fallbacks, MsiQueriesZeroTheirOutputsAndRefuseNullsFirst) {
    // All outputs start at 1, so a zero afterwards proves that the function wrote it.
    uint64_t address = 1;
    uint32_t offset = 1, vectors = 1, bar = 1, location = 1;
    uint8_t found = 1;
    // Handle and last pointer are both null here; the answer 1, not the invalid-handle status,
    // shows that the pointers are checked first. With the pointers in order, the null handle is
    // what gets reported.
    EXPECT_EQ(PaxGetMsixTableAddress(nullptr, &address, &offset, &vectors, &bar, nullptr), 1u);
    EXPECT_EQ(PaxIsMsiCapable(nullptr, &location, nullptr), 1u);
    EXPECT_EQ(PaxIsMsiCapable(nullptr, &location, &found), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxGetMsixTableAddress(adapter_.handle(), &address, &offset, &vectors, &bar, &found),
              PAX_NOT_IMPLEMENTED);
    // One sum stands for five checks: the values are unsigned, so any small leftover makes it
    // non-zero.
    EXPECT_EQ(address + offset + vectors + bar + found, 0u);
    location = found = 1;
    EXPECT_EQ(PaxIsMsiCapable(adapter_.handle(), &location, &found), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(location + found, 0u);

    uint8_t record[40];
    std::memset(record, 0xEE, sizeof record);
    EXPECT_EQ(PaxReadRegisterRecord(adapter_.handle(), record), PAX_NOT_IMPLEMENTED);
    for (uint8_t b : record) EXPECT_EQ(b, 0);

    uint32_t pools = 0, perPool = 0, first = 0;
    // The outputs start at 0 and add up to 3 afterwards, so this function writes values even when
    // it has no adapter and returns 0.
    EXPECT_EQ(PaxGetQsplitPoolLayout(nullptr, &pools, &perPool, &first), 0u);
    EXPECT_EQ(pools + perPool + first, 3u);
}

// The status the features slot will give, settable by the test to play a family failure. Being
// global, it is put back to success after use.
PaxStatus g_featureAnswer = PAX_SUCCESS;
uint32_t g_featureCalls = 0;
PaxStatus SetFeatures(PaxAdapterHandle, uint32_t) {
    ++g_featureCalls;
    return g_featureAnswer;
}
PaxStatus SetDce(PaxAdapterHandle, bool, uint32_t* classes) {
    *classes = 8;
    return PAX_SUCCESS;
}

TEST_F(Fallbacks, EnabledFeaturesStayInsideTheSupportedOnes) {
    g_featureCalls = 0;
    adapter_.slots().SetEnabledFeatures = SetFeatures;
    adapter_->SupportedFeatures = 0x100100;
    // 0x200 is not among the supported bits 0x100100, so it is refused with 1 and, as the call
    // count further down confirms, without asking the family.
    EXPECT_EQ(PaxSetEnabledFeatures(adapter_.handle(), 0x200), 1u);
    EXPECT_EQ(PaxSetEnabledFeatures(adapter_.handle(), 0x100), PAX_SUCCESS);
    EXPECT_EQ(PaxGetEnabledFeatures(adapter_.handle()), 0x100u);
    EXPECT_EQ(PaxSetEnabledFeatures(adapter_.handle(), 0x100), PAX_SUCCESS);
    EXPECT_EQ(g_featureCalls, 1u) << "the mask in force needs no family call";
    g_featureAnswer = PAX_HARDWARE_FAILURE;
    EXPECT_EQ(PaxSetEnabledFeatures(adapter_.handle(), 0x100100), PAX_HARDWARE_FAILURE);
    // After a family failure the mask in force is 0, not the 0x100 from before, so callers must
    // not assume that the old features survived.
    EXPECT_EQ(PaxGetEnabledFeatures(adapter_.handle()), 0u);
    g_featureAnswer = PAX_SUCCESS;

    adapter_.slots().SetDceMode = SetDce;
    uint32_t classes = 0;
    EXPECT_EQ(PaxSetDceMode(adapter_.handle(), true, &classes), PAX_SUCCESS);
    EXPECT_EQ(classes, 8u);
    // The mask was 0 after the failure above, so it is the successful DCE call that turned on
    // 0x100000.
    EXPECT_TRUE(PaxIsEnabledFeature(adapter_.handle(), 0x100000));
    // An empty mask counts as supported.
    EXPECT_TRUE(PaxIsFeatureSupported(adapter_.handle(), 0));
}

// ---- The private operations table --------------------------------------------------------

struct PrivateCalls {
    // Starts at a number none of the stubs use, so it cannot pass for a recorded call. The stubs
    // below store their slot number, their first argument and one value, which lets a test see
    // which entry was reached and with what.
    uint32_t slot = 0xFFFFFFFF;
    void* first = nullptr;
    uint32_t value = 0;
} g_private;

PaxStatus EnableQueue(PaxAdapterHandle h, uint32_t queue, uint32_t) {
    g_private = {0, h, queue};
    return PAX_SUCCESS;
}
PaxStatus VfSend(PaxVirtualAdapter* v, const void*, uint32_t length) {
    g_private = {8, v, length};
    return PAX_SUCCESS;
}
PaxStatus Slot6(PaxVirtualAdapter* v, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t e) {
    g_private = {6, v, e};
    return PAX_SUCCESS;
}
// Receives no adapter, so a bad handle can be caught only by the dispatcher in front of it.
PaxStatus FamilyValue(uint32_t* value) {
    *value = 52;
    return PAX_SUCCESS;
}
// Answers with a status other than success or "Not Implemented", so that the test can see it
// passed on unchanged.
PaxStatus Preserve(PaxAdapterHandle h, uint16_t*, uint32_t size) {
    g_private = {27, h, size};
    return PAX_FEATURE_NOT_ENABLED_IN_HW;
}

TEST(PrivateTable, DispatchersCheckTheirFirstArgumentAndTheSlot) {
    FakeAdapter adapter;
    PaxAdapterHandle h = adapter.handle();
    PaxAdapterHandle stale = nullptr;
    {
        // Freed at the end of this block, which leaves stale with the address of an adapter that
        // is gone. The adapter above is created first and is still alive, so the two addresses
        // differ; another adapter allocated after this block might get the freed address and make
        // the stale handle look good.
        FakeAdapter gone;
        stale = gone.handle();
    }
    uint32_t value = 0;
    uint16_t length = 0;
    uint8_t buffer[16];
    // Empty table: "Not Implemented" everywhere, after the checks.
    EXPECT_EQ(PaxPrivateInterfaceSlot0(h, 1, 1), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxPrivateInterfaceSlot0(stale, 1, 1), PAX_INVALID_ADAPTER_HANDLE);
    // A null buffer is reported with the invalid-handle status although h is valid, and ahead of
    // the empty slot.
    EXPECT_EQ(PaxPrivPfReceiveMessageFromVf(h, nullptr, &length), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxPrivPfSendMessageToVf(h, 0, nullptr, 4), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxPrivVfSendMessageToPf(nullptr, buffer, 4), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxPrivVfReceiveMessageFromPf(nullptr, buffer, &length), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxPrivVfFreeReceiveRing(nullptr, 0), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(PaxPrivGetFamilyValue(h, &value), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(_PaxPreserveFeatureConfig(h, nullptr, 0), PAX_NOT_IMPLEMENTED);
    // Slots 26 and 27 check the handle as well.
    EXPECT_EQ(PaxPrivGetFamilyValue(stale, &value), PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(_PaxPreserveFeatureConfig(stale, nullptr, 0), PAX_INVALID_ADAPTER_HANDLE);

    PaxDevicePrivateTable* table = adapter->PrivateTable;
    table->EnableQueue = EnableQueue;
    table->VfSendMessageToPf = VfSend;
    table->Slot6 = Slot6;
    table->GetFamilyValue = FamilyValue;
    table->PreserveFeatureConfig = Preserve;
    EXPECT_EQ(PaxPrivateInterfaceSlot0(h, 5, 1), PAX_SUCCESS);
    EXPECT_EQ(g_private.slot, 0u);
    EXPECT_EQ(g_private.value, 5u);
    PaxVirtualAdapter vf{nullptr, h};
    // 0xFFFF is the largest 16-bit value; widening it with its sign would give 0xFFFFFFFF in the
    // slot.
    EXPECT_EQ(PaxPrivVfSendMessageToPf(&vf, buffer, 0xFFFF), PAX_SUCCESS);
    EXPECT_EQ(g_private.first, &vf);
    EXPECT_EQ(g_private.value, 0xFFFFu) << "16-bit values reach the slot widened";
    EXPECT_EQ(PaxPrivateInterfaceSlot6(&vf, 1, 2, 3, 4, 0xFF), PAX_SUCCESS);
    EXPECT_EQ(g_private.value, 0xFFu);
    EXPECT_EQ(PaxPrivGetFamilyValue(h, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 52u);
    uint16_t module[4] = {};
    EXPECT_EQ(_PaxPreserveFeatureConfig(h, module, 4), PAX_FEATURE_NOT_ENABLED_IN_HW);
    EXPECT_EQ(g_private.value, 4u);
}

// Writes through *record, so the record must exist before the slot is called. The context is the
// number plus one, which keeps it non-null for number 0; number 4 gives 5.
PaxStatus CreateVirtual(PaxAdapterHandle, uint32_t number, PaxVirtualAdapter** record, uint32_t) {
    (*record)->Context = reinterpret_cast<void*>(static_cast<uintptr_t>(number + 1));
    return PAX_SUCCESS;
}

TEST(PrivateTable, CreatingAVirtualAdapterHandsOutARecordOfTheParent) {
    FakeAdapter adapter;
    PaxVirtualAdapter* record = nullptr;
    // A bad handle still leaves the record with its parent field for the caller to free.
    PaxAdapterHandle bad = reinterpret_cast<PaxAdapterHandle>(uintptr_t{0x1000});
    EXPECT_EQ(PaxPrivCreateVirtualAdapter(bad, 0, &record, 0), PAX_INVALID_ADAPTER_HANDLE);
    // Stops the test here, since the next lines go through the pointer.
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Parent, bad);
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);

    // Cleared before each call, so that a record seen afterwards comes from that call and not from
    // the one just freed. The caller frees the record after failures as well as after success.
    record = nullptr;
    EXPECT_EQ(PaxPrivCreateVirtualAdapter(adapter.handle(), 0, &record, 0), PAX_NOT_IMPLEMENTED);
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);

    adapter->PrivateTable->CreateVirtualAdapter = CreateVirtual;
    record = nullptr;
    EXPECT_EQ(PaxPrivCreateVirtualAdapter(adapter.handle(), 4, &record, 0), PAX_SUCCESS);
    EXPECT_EQ(record->Parent, adapter.handle());
    EXPECT_EQ(record->Context, reinterpret_cast<void*>(uintptr_t{5}));
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);
}

}  // namespace
