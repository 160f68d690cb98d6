// The slot table and its public functions, from the same table the core is made from: for every
// row, the answer to a handle that is not open, to each argument that must not be zero, to an
// empty slot, and the call of a filled slot with the handle and the arguments unchanged. Then
// the rows that do more: queue variants, checks, log texts and the fall-backs.
#include "pax/src/paxslots.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "pax/src/paxadapter.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"
#include "platform/win/debugout.h"

namespace {

// ---- A fake open adapter ------------------------------------------------------------------

constexpr uint32_t kFunction = 3;
constexpr uint32_t kLocationWord = 0x00006005;  // bus 5, device 0, function 3

class FakeAdapter {
  public:
    FakeAdapter() {
        PaxDeviceLocation location{};
        location.LocationWord = kLocationWord;
        status_ = _PaxAllocateAdapterStructure(location, &adapter_);
    }
    ~FakeAdapter() { _PaxFreeAdapterStructure(adapter_); }
    bool ok() const { return status_ == PAX_SUCCESS && adapter_ != nullptr; }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxAdapterStructure* operator->() const { return adapter_; }
    PaxDispatchSlots& slots() const { return adapter_->Slots; }

  private:
    PaxAdapterStructure* adapter_ = nullptr;
    PaxStatus status_ = 1;
};

// A handle that was valid once: its structure was released.
PaxAdapterHandle StaleHandle() {
    FakeAdapter adapter;
    return adapter.handle();
}

// ---- Calling a public function with made-up arguments --------------------------------------

alignas(16) uint8_t g_scratch[65536];

// An argument: objects get scratch memory, call-backs none, numbers 0 unless the row needs them
// non-zero; the argument numbered `zero` (the handle is 1) is 0 or null.
template <typename T>
T Argument(uint32_t number, uint32_t mask, uint32_t zero) {
    if constexpr (std::is_pointer_v<T>) {
        if (number == zero || std::is_function_v<std::remove_pointer_t<T>>) return nullptr;
        return reinterpret_cast<T>(g_scratch);
    } else if constexpr (std::is_class_v<T>) {
        return T{};  // records by value (a scaled time) are never checked for zero
    } else {
        if (number == zero) return T{};
        return ((mask >> number) & 1u) != 0 ? T(1) : T{};
    }
}

template <typename R>
uint64_t AsNumber(R value) {
    if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<uintptr_t>(value);
    else
        return static_cast<uint64_t>(value);
}

template <typename R, typename... A, size_t... I>
uint64_t CallWith(R (*function)(PaxAdapterHandle, A...), PaxAdapterHandle handle,
                  [[maybe_unused]] uint32_t mask, [[maybe_unused]] uint32_t zero,
                  std::index_sequence<I...>) {
    return AsNumber(function(handle, Argument<A>(I + 2, mask, zero)...));
}

template <typename R, typename... A>
std::function<uint64_t(PaxAdapterHandle, uint32_t)> Caller(R (*function)(PaxAdapterHandle, A...),
                                                           uint32_t mask) {
    return [function, mask](PaxAdapterHandle handle, uint32_t zero) {
        return CallWith(function, handle, mask, zero, std::index_sequence_for<A...>{});
    };
}

// ---- Recording slots ---------------------------------------------------------------------

constexpr uint32_t kMarker = 0x5A5A0001;
std::vector<uint32_t> g_calledSlots;
PaxAdapterHandle g_slotHandle = nullptr;

template <typename R>
R Marker() {
    if constexpr (std::is_same_v<R, bool>)
        return true;
    else if constexpr (std::is_pointer_v<R>)
        return reinterpret_cast<R>(static_cast<uintptr_t>(kMarker));
    else
        return static_cast<R>(kMarker);
}

template <uint32_t N, typename R, typename... A>
R Recorder(PaxAdapterHandle handle, A...) {
    g_calledSlots.push_back(N);
    g_slotHandle = handle;
    return Marker<R>();
}

void FillAllSlots(PaxDispatchSlots& slots) {
#define PAX_TEST_FILL(n, op, ...) slots.op = Recorder<n>;
    PAX_SLOT_TABLE(PAX_TEST_FILL)
#undef PAX_TEST_FILL
}

// ---- The rows ----------------------------------------------------------------------------

struct Row {
    uint32_t slot;
    const char* name;
    std::function<uint64_t(PaxAdapterHandle, uint32_t)> call;
    uint64_t invalid;
    uint64_t empty;
    uint32_t zeroMask;
    uint64_t zeroValue;
    uint64_t marker;
};

#define PAX_TEST_ROW_GEN(n, op, pub, ret, params, args, invalid, empty, zero, zeroValue, ...) \
    rows.push_back({n, #pub, Caller(&pub, zero), AsNumber(_PaxSlotValue<ret>(invalid)),       \
                    AsNumber(_PaxSlotValue<ret>(empty)), zero,                                \
                    AsNumber(_PaxSlotValue<ret>(zeroValue)), AsNumber(Marker<ret>())});
#define PAX_TEST_ROW_CUSTOM(...) PAX_TEST_ROW_GEN(__VA_ARGS__)
#define PAX_TEST_ROW_OWN(...)
#define PAX_TEST_ROW_NONE(...)
#define PAX_TEST_ROW(n, op, pub, kind, ...) PAX_TEST_ROW_##kind(n, op, pub, __VA_ARGS__)

#define PAX_TEST_QUEUE_ROW(op, pub, ret, params, args, current, invalid, empty, zero, zeroValue, \
                           ...)                                                                  \
    rows.push_back({static_cast<uint32_t>(offsetof(PaxDispatchSlots, op) / sizeof(void*)), #pub, \
                    Caller(&pub, zero), AsNumber(_PaxSlotValue<ret>(invalid)),                   \
                    AsNumber(_PaxSlotValue<ret>(empty)), zero,                                   \
                    AsNumber(_PaxSlotValue<ret>(zeroValue)), AsNumber(Marker<ret>())});

std::vector<Row> Rows() {
    std::vector<Row> rows;
    PAX_SLOT_TABLE(PAX_TEST_ROW)
    PAX_SLOT_QUEUE_VARIANTS(PAX_TEST_QUEUE_ROW)
    return rows;
}

// The rows whose public function does more than the generic answer in the cases below; each is
// covered by a test of its own.
bool Special(uint32_t slot) {
    switch (slot) {
        case 1:   // release frees the adapter
        case 10:  // a buffer needs its size (ArgumentChecksOfSingleRows)
        case 12:
        case 109:  // fall-backs to FlashInfo and the flash-id check
        case 110:
        case 112:
        case 124:  // module support is asked first (paxflash_test.cpp)
        case 131:  // the flash information is read first (paxflash_test.cpp)
        case 138:
        case 142:  // a release without an acquire calls nothing (paxflash_test.cpp)
        case 147:  // fall-back to the generic module verification
        case 165:  // the port number from the location word
        case 176:  // queue 0 is always current
        case 177:
        case 189:  // frame-size checks
        case 204:  // answers the stored frame size
        case 216:  // masks equal to the current ones need no family
        // The flash name, link modes, OTP, alternate RAM and the external-PHY NVM first ask the
        // family for the flash id, the supported modes, the availability or the size, or need
        // the ownership they keep.
        case 111:
        case 252:
        case 300:
        case 301:
        case 303:
        case 304:
        case 305:
        case 306:
        case 307:
        case 308:
        case 316:
        case 317:
        case 318:
        case 319:
        case 322:
        case 323:
        case 326:
        case 327:
        case 330:
        case 335:
        case 336:
        case 337:
        case 338:
        case 347:
        case 348:
        case 349:
        case 350:
            return true;
        default:
            return false;
    }
}

class SlotTable : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(adapter_.ok());
        g_calledSlots.clear();
        g_slotHandle = nullptr;
    }
    FakeAdapter adapter_;
};

TEST_F(SlotTable, EverySlotIsNumberedAndAllAreEmptyAtOpen) {
    // The layout is checked at compile time (static_assert per row); here the state at open.
    const auto* slots = reinterpret_cast<void* const*>(&adapter_.slots());
    for (uint32_t i = 0; i < PAX_SLOT_COUNT; ++i) EXPECT_EQ(slots[i], nullptr) << "slot " << i;
    const auto* priv = reinterpret_cast<void* const*>(adapter_->PrivateTable);
    for (uint32_t i = 0; i < PAX_PRIVATE_SLOT_COUNT; ++i) EXPECT_EQ(priv[i], nullptr) << i;
}

TEST_F(SlotTable, HandlesThatAreNotOpenGetTheRowsInvalidAnswer) {
    FillAllSlots(adapter_.slots());
    PaxAdapterHandle stale = StaleHandle();
    for (const Row& row : Rows()) {
        if (row.slot == 1) continue;
        EXPECT_EQ(row.call(nullptr, 0), row.invalid) << row.name << " with a null handle";
        EXPECT_EQ(row.call(stale, 0), row.invalid) << row.name << " with a released handle";
    }
    EXPECT_TRUE(g_calledSlots.empty()) << "slot " << g_calledSlots.front() << " was called";
}

TEST_F(SlotTable, MissingArgumentsAreRefusedWithoutCallingTheFamily) {
    FillAllSlots(adapter_.slots());
    uint32_t checked = 0;
    for (const Row& row : Rows()) {
        for (uint32_t number = 2; number < 32; ++number) {
            if (((row.zeroMask >> number) & 1u) == 0) continue;
            g_calledSlots.clear();
            EXPECT_EQ(row.call(adapter_.handle(), number), row.zeroValue)
                << row.name << " argument " << number;
            for (uint32_t called : g_calledSlots)
                EXPECT_NE(called, row.slot) << row.name << " argument " << number;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100u);
}

TEST_F(SlotTable, EmptySlotsGetTheRowsEmptyAnswer) {
    for (const Row& row : Rows()) {
        if (Special(row.slot)) continue;
        EXPECT_EQ(row.call(adapter_.handle(), 0), row.empty) << row.name;
    }
}

TEST_F(SlotTable, FilledSlotsAreCalledWithTheHandleAndTheirAnswerIsPassedOn) {
    FillAllSlots(adapter_.slots());
    for (const Row& row : Rows()) {
        if (Special(row.slot)) continue;
        g_calledSlots.clear();
        g_slotHandle = nullptr;
        EXPECT_EQ(row.call(adapter_.handle(), 0), row.marker) << row.name;
        bool called = false;
        for (uint32_t s : g_calledSlots) called = called || s == row.slot;
        EXPECT_TRUE(called) << row.name;
        EXPECT_EQ(g_slotHandle, adapter_.handle()) << row.name;
    }
}

// ---- Arguments reach the slot unchanged; queue variants and checks -----------------------

struct Captured {
    uint32_t calls = 0;
    uint32_t queue = 0;
    uint32_t timeout = 0;
    const void* data = nullptr;
    uint32_t length = 0;
} g_captured;

PaxStatus CaptureTransmit(PaxAdapterHandle, uint32_t queue, const void* data, uint32_t length,
                          uint32_t*) {
    ++g_captured.calls;
    g_captured.queue = queue;
    g_captured.data = data;
    g_captured.length = length;
    return PAX_SUCCESS;
}

PaxStatus CaptureConfirm(PaxAdapterHandle, uint32_t queue, const void*, uint32_t, uint32_t timeout,
                         uint32_t*) {
    ++g_captured.calls;
    g_captured.queue = queue;
    g_captured.timeout = timeout;
    return PAX_SUCCESS;
}

uint32_t g_queueCount = 4;
uint32_t QueueCount(PaxAdapterHandle) {
    return g_queueCount;
}
uint32_t CurrentQueue(PaxAdapterHandle) {
    return 2;
}

TEST_F(SlotTable, CurrentQueueVariantsPutInTheFamilysCurrentQueue) {
    g_captured = {};
    auto& s = adapter_.slots();
    s.TransmitDataOnQueue = CaptureTransmit;
    s.TransmitDataOnQueueAndConfirm = CaptureConfirm;
    s.GetTransmitQueueCount = QueueCount;
    uint32_t status = 0;
    uint8_t frame[64] = {};
    // Without a current-queue operation the current queue is 0.
    EXPECT_EQ(PaxTransmitData(adapter_.handle(), frame, 60, &status), PAX_SUCCESS);
    EXPECT_EQ(g_captured.queue, 0u);
    EXPECT_EQ(g_captured.data, frame);
    EXPECT_EQ(g_captured.length, 60u);
    s.GetCurrentTransmitQueue = CurrentQueue;
    EXPECT_EQ(PaxTransmitData(adapter_.handle(), frame, 60, &status), PAX_SUCCESS);
    EXPECT_EQ(g_captured.queue, 2u);

    // A confirming transmit waits 500 ms when asked for 0.
    EXPECT_EQ(PaxTransmitDataAndConfirm(adapter_.handle(), frame, 60, 0, &status), PAX_SUCCESS);
    EXPECT_EQ(g_captured.timeout, 500u);
    EXPECT_EQ(PaxTransmitDataOnQueueAndConfirm(adapter_.handle(), 1, frame, 60, 7, &status),
              PAX_SUCCESS);
    EXPECT_EQ(g_captured.timeout, 7u);
    EXPECT_EQ(g_captured.queue, 1u);
}

TEST_F(SlotTable, ExplicitQueuesMustBeBelowTheQueueCount) {
    g_captured = {};
    auto& s = adapter_.slots();
    s.TransmitDataOnQueue = CaptureTransmit;
    s.GetTransmitQueueCount = QueueCount;
    g_queueCount = 4;
    uint32_t status = 0;
    EXPECT_EQ(PaxTransmitDataOnQueue(adapter_.handle(), 3, g_scratch, 60, &status), PAX_SUCCESS);
    EXPECT_EQ(PaxTransmitDataOnQueue(adapter_.handle(), 4, g_scratch, 60, &status),
              PAX_INVALID_ADAPTER_HANDLE);
    EXPECT_EQ(g_captured.calls, 1u);
    // Without a queue-count operation there is one queue.
    s.GetTransmitQueueCount = nullptr;
    EXPECT_EQ(PaxTransmitDataOnQueue(adapter_.handle(), 1, g_scratch, 60, &status),
              PAX_INVALID_ADAPTER_HANDLE);
    uint32_t count = 0;
    EXPECT_EQ(PaxGetReceiveResourceCountOnQueue(adapter_.handle(), 1, &count), 1u);
    EXPECT_EQ(PaxTransmitPackets(adapter_.handle(), 1, g_scratch, 60, 60, &count), 1u);
}

TEST_F(SlotTable, ArgumentChecksOfSingleRows) {
    FillAllSlots(adapter_.slots());
    // The module update asks the flash first; a flash that answers lets the arguments decide.
    adapter_.slots().GetFlashInfo = [](PaxAdapterHandle, FlashInfo*) -> PaxStatus {
        return PAX_SUCCESS;
    };
    PaxAdapterHandle h = adapter_.handle();
    struct Case {
        const char* name;
        std::function<uint64_t()> call;
        uint64_t expected;
    };
    uint32_t value = 0;
    const Case cases[] = {
        {"flash module 29", [&] { return PaxGetFlashModuleSize(h, 29, &value); }, 1},
        {"flash module 28", [&] { return PaxGetFlashModuleSize(h, 28, &value); }, kMarker},
        {"module supported 29", [&] { return uint64_t{PaxIsFlashModuleSupported(h, 29)}; }, 0},
        {"module checksum 29", [&] { return PaxUpdateFlashModuleChecksum(h, 29); }, 1},
        {"admin queue buffer without size",
         [&] { return PaxSendAdminQCommand(h, g_scratch, 32, g_scratch, 0, nullptr); }, 1},
        {"admin queue size without buffer",
         [&] { return PaxSendAdminQCommand(h, g_scratch, 32, nullptr, 8, nullptr); }, 1},
        {"admin queue with both",
         [&] { return PaxSendAdminQCommand(h, g_scratch, 32, g_scratch, 8, nullptr); }, kMarker},
        {"read MAC register, null value", [&] { return PaxReadMacRegister32(h, 0, nullptr); }, 1},
        {"write MAC register, bad handle", [&] { return PaxWriteMacRegister32(nullptr, 0, 0); },
         PAX_INVALID_ADAPTER_HANDLE},
        {"read MAC register, bad handle", [&] { return PaxReadMacRegister32(nullptr, 0, &value); },
         1},
        {"flash update module 29", [&] { return PaxUpdateFlashModule(h, 29, g_scratch, 4); }, 1},
        {"flash update no data", [&] { return PaxUpdateFlashModule(h, 1, nullptr, 4); }, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), c.expected) << c.name;
}

uint32_t g_msixSize = 0;
uint32_t MsixSize(PaxAdapterHandle) {
    return g_msixSize;
}

TEST_F(SlotTable, MsixAccessNeedsABarAndAnIndexInsideIt) {
    FillAllSlots(adapter_.slots());
    adapter_.slots().GetMsixBarSize = MsixSize;
    uint32_t value = 0;
    g_msixSize = 0;
    EXPECT_EQ(PaxReadMsixBar32(adapter_.handle(), 0, &value), PAX_NOT_IMPLEMENTED);
    g_msixSize = 16;
    EXPECT_EQ(PaxReadMsixBar32(adapter_.handle(), 3, &value), kMarker);
    EXPECT_EQ(PaxReadMsixBar32(adapter_.handle(), 4, &value), 1u);
    EXPECT_EQ(PaxWriteMsixBar32(adapter_.handle(), 4, 0), 1u);
    EXPECT_EQ(PaxWriteMsixBar32(adapter_.handle(), 3, 0), kMarker);
}

PaxStatus CrcSlot(PaxAdapterHandle, void*, uint32_t size, bool update) {
    g_captured.length = size;
    g_captured.queue = update ? 1 : 0;
    return PAX_SUCCESS;
}
PaxStatus UpdateModuleSlot(PaxAdapterHandle, uint32_t module, uint32_t offset, const void*,
                           uint32_t length) {
    g_captured.queue = module;
    g_captured.timeout = offset;
    g_captured.length = length;
    return PAX_SUCCESS;
}

TEST_F(SlotTable, SharedSlotsGetTheirFixedArguments) {
    adapter_->Flash.FlashId = 0xC220;  // a flash that the module update accepts
    adapter_.slots().UpdateEepromCrc = CrcSlot;
    adapter_.slots().UpdateFlashModule = UpdateModuleSlot;
    g_captured = {};
    EXPECT_EQ(PaxUpdateEepromCrc(adapter_.handle(), nullptr, 9), PAX_SUCCESS);
    EXPECT_EQ(g_captured.queue, 1u);
    EXPECT_EQ(PaxValidateEepromCrc(adapter_.handle(), nullptr, 9), PAX_SUCCESS);
    EXPECT_EQ(g_captured.queue, 0u);
    EXPECT_EQ(PaxUpdateEepromCrc(nullptr, nullptr, 9), PAX_INVALID_ADAPTER_HANDLE);
    g_captured.timeout = 99;
    EXPECT_EQ(PaxUpdateFlashModule(adapter_.handle(), 5, g_scratch, 12), PAX_SUCCESS);
    EXPECT_EQ(g_captured.queue, 5u);
    EXPECT_EQ(g_captured.timeout, 0u) << "modules are written from their start";
    EXPECT_EQ(g_captured.length, 12u);
    adapter_.slots().UpdateFlashModule = nullptr;
    EXPECT_EQ(PaxUpdateFlashModule(adapter_.handle(), 5, g_scratch, 12), PAX_NOT_IMPLEMENTED);
}

// ---- Log texts ---------------------------------------------------------------------------

PaxStatus ReadRegister(PaxAdapterHandle, uint32_t, uint32_t* value) {
    *value = 0xCAFEF00D;
    return PAX_SUCCESS;
}
PaxStatus FailEepromRead(PaxAdapterHandle, uint32_t, uint16_t*) {
    return PAX_EEPROM_READ_FAILED;
}
PaxStatus ReadPhy(PaxAdapterHandle, uint32_t, uint16_t* value) {
    *value = 0x1234;
    return PAX_SUCCESS;
}
PaxStatus FailPhyWrite(PaxAdapterHandle, uint32_t, uint16_t) {
    return PAX_HARDWARE_FAILURE;
}

TEST_F(SlotTable, RowsWithLogTextsPrintThemAfterTheCall) {
    auto& s = adapter_.slots();
    s.ReadMacRegister32 = ReadRegister;
    s.ReadEeprom16 = FailEepromRead;
    s.ReadPhyRegister16 = ReadPhy;
    s.WritePhyRegister16 = FailPhyWrite;
    win::DebugOutputCapture capture;
    PaxSetDebugMask(0xFFFFFFFFu);
    uint32_t value = 0;
    uint16_t word = 0;
    PaxReadMacRegister32(adapter_.handle(), 0x24, &value);
    PaxReadEeprom16(adapter_.handle(), 7, &word);
    PaxReadPhyRegister16(adapter_.handle(), 2, &word);
    PaxWritePhyRegister16(adapter_.handle(), 9, 1);
    PaxSetDebugMask(0);
    std::string text = capture.Text();
    struct Expected {
        const char* mask;
        const char* message;
    };
    for (const Expected& e : {
             Expected{"00000002:", "Read  MAC Register offset 0x00000024 = 0xcafef00d\n"},
             Expected{"00040000:",
                      "Read from word 7 failed code c86a2029 Failed to read EEPROM or EEPROM "
                      "image.\n"},
             Expected{"00000080:", "Read PHY Register offset 0x00000002 = 0x1234\n"},
             Expected{"00000080:", "FAILED to Write PHY Register offset 0x00000009\n"},
         }) {
        size_t at = text.find(e.message);
        ASSERT_NE(at, std::string::npos) << e.message << "in\n" << text;
        size_t start = text.rfind('\n', at);
        start = start == std::string::npos ? 0 : start + 1;
        EXPECT_EQ(text.compare(start, std::strlen(e.mask), e.mask), 0) << text.substr(start, at);
    }
}

// A row's text is written when the active or the secondary mask selects its class, and only then.
TEST_F(SlotTable, RowTextsFollowTheActiveAndTheSecondaryMask) {
    adapter_.slots().ReadMacRegister32 = ReadRegister;
    struct Case {
        uint32_t active;
        uint32_t secondary;
        bool printed;
    };
    for (const Case& c :
         {Case{PAX_DEBUG_MAC_REGISTER_READ, 0, true}, Case{0, PAX_DEBUG_MAC_REGISTER_READ, true},
          Case{PAX_DEBUG_MAC_REGISTER_WRITE, PAX_DEBUG_EEPROM, false}, Case{0, 0, false}}) {
        win::DebugOutputCapture capture;
        PaxSetDebugMask(c.active);
        PaxSetSecondaryLogMask(c.secondary);
        uint32_t value = 0;
        EXPECT_EQ(PaxReadMacRegister32(adapter_.handle(), 0x24, &value), PAX_SUCCESS);
        PaxSetDebugMask(0);
        PaxSetSecondaryLogMask(0);
        EXPECT_EQ(value, 0xcafef00du);
        const std::string text = capture.Text();
        const size_t at = text.find("Read  MAC Register offset 0x00000024 = 0xcafef00d\n");
        EXPECT_EQ(at != std::string::npos, c.printed)
            << std::hex << c.active << " " << c.secondary << "\n"
            << text;
        if (at == std::string::npos) continue;
        const size_t start = text.rfind('\n', at);
        EXPECT_EQ(text.compare(start == std::string::npos ? 0 : start + 1, 9, "00000002:"), 0)
            << text;
    }
}

}  // namespace
