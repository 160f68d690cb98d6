// The first-generation 10 GbE family's link slots (reset link with flow control and loopback,
// link state and settings, flow-control timer, link change), its statistics (60 counters that
// clear on read, kept as 64-bit totals in two forms), and the single-queue transmit/receive path
// of the diagnostics: descriptor rings and buffers in DMA memory, packet loading, transmit with
// confirmation, receive, resource counts and the packet-buffer FIFO reads.
#include <algorithm>
#include <cstring>

#include "chipcode/tqb/tqb_hw.h"
#include "pax/adapters/module2/tqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

constexpr uint32_t kLinkCapabilities = PAX_LINK_10000_FULL;
constexpr uint32_t kDefaultCount = 0xFFFFFFFFu;
constexpr uint32_t kTctlSetup = 0x5;
constexpr uint32_t kRctlSetup = 0x04038018;
constexpr uint32_t kCtrlSetup = 0x10;
constexpr uint32_t kRegister20 = 0x20;
constexpr uint32_t kRegister20Setup = 0xFFFF0000;
constexpr uint32_t kDataDescriptorBits = 0x00F00000;
constexpr uint32_t kNoLoopbackChange = tqb_lbm_invalid;
constexpr uint32_t kResourceMethodScan = 1;
constexpr uint32_t kFifoWindowMask = 0xFFF;
constexpr uint32_t kFifoDwordMask = 0x3FF;
constexpr uint32_t kRxFifoDwords = 0x10000;
constexpr uint32_t kTxFifoDwordsEnd = 0x12000;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxTqmPrivateBlock* Block(PaxAdapterHandle handle) {
    return _PaxTqmPrivateOf(handle);
}

tqb_hw* Hw(PaxAdapterHandle handle) {
    return &Block(handle)->Hw;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

// A 16-byte hardware descriptor as the host builds and reads it.
struct Descriptor {
    uint64_t Address;
    uint32_t Command;  // transmit: flags and length; receive: length in bits 15-0
    uint32_t Status;
};
static_assert(sizeof(Descriptor) == PAX_TQM_DESCRIPTOR_SIZE);

void* Slot(void* ring, uint32_t index) {
    return static_cast<uint8_t*>(ring) + uint64_t{index} * PAX_TQM_DESCRIPTOR_SIZE;
}

Descriptor ReadRing(void* ring, uint32_t index) {
    Descriptor local{};
    const void* d = PaxReadDescriptor(Slot(ring, index), &local, 0, false);
    if (d != &local) std::memcpy(&local, d, sizeof local);
    return local;
}

void WriteRing(void* ring, uint32_t index, const Descriptor& d) {
    PaxWriteDescriptor(Slot(ring, index), &d, 0, false);
}

// The place of a counter register in the raw form, and in the combined form with the half of a
// 64-bit pair it is (the registers of the 4-byte blocks pair up as low, high).
struct CounterPlace {
    uint32_t Raw;
    uint32_t Combined;
    bool High;
};

CounterPlace PlaceOf(uint32_t raw) {
    if (raw < 18) return {raw, raw / 2, (raw & 1) != 0};
    if (raw < 26) return {raw, 9 + (raw - 18), false};
    if (raw < 44) return {raw, 17 + (raw - 26) / 2, ((raw - 26) & 1) != 0};
    return {raw, 26 + (raw - 44), false};
}

void Accumulate(PaxAdapterHandle handle, uint32_t raw) {
    PaxTqmPrivateBlock* block = Block(handle);
    const uint32_t value = Read(handle, TQB_STATISTICS_REGISTERS[raw]);
    const CounterPlace place = PlaceOf(raw);
    block->RawStatistics[raw] += value;
    block->Statistics[place.Combined] += place.High ? uint64_t{value} << 32 : value;
}

uint32_t RawIndexOf(uint32_t reg) {
    for (uint32_t i = 0; i < TQB_STATISTICS_COUNT; ++i)
        if (TQB_STATISTICS_REGISTERS[i] == reg) return i;
    return TQB_STATISTICS_COUNT;
}

// Debug mask widened by the shared-code and error classes around chip-code calls of a link reset.
class LinkResetMask {
  public:
    LinkResetMask() { PaxPushDebugMask(PAX_DEBUG_LINK_RESET, 0x44, &index_, 1); }
    ~LinkResetMask() { PaxPopDebugMask(PAX_DEBUG_LINK_RESET, index_); }
    LinkResetMask(const LinkResetMask&) = delete;
    LinkResetMask& operator=(const LinkResetMask&) = delete;

  private:
    uint32_t index_ = 0;
};

// The buffer arrays of one ring, with what a failed allocation leaves to free.
template <typename Queue>
PaxStatus AllocateBuffers(Queue& q, bool zeroArrays) {
    const uint32_t count = q.DescriptorCount;
    q.BufferPhysicalAddresses =
        static_cast<uint64_t*>(PaxAllocateMemory(count * sizeof(uint64_t), __FILE__, __LINE__));
    q.BufferAddresses =
        static_cast<void**>(PaxAllocateMemory(count * sizeof(void*), __FILE__, __LINE__));
    if (q.BufferPhysicalAddresses == nullptr || q.BufferAddresses == nullptr)
        return PAX_RESOURCE_ALLOCATION_FAILED;
    if (zeroArrays) {
        std::memset(q.BufferPhysicalAddresses, 0, count * sizeof(uint64_t));
        std::memset(q.BufferAddresses, 0, count * sizeof(void*));
    }
    q.BufferCount = count;
    const uint32_t size = _PaxTqmBufferSize();
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t physical = 0;
        void* buffer = PaxAllocateKernelMemory(size, 0, &physical, __FILE__, __LINE__);
        if (buffer == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
        PaxSetKernelMemory(buffer, 0, size);
        q.BufferAddresses[i] = buffer;
        q.BufferPhysicalAddresses[i] = physical;
    }
    return PAX_SUCCESS;
}

template <typename Queue>
void FreeQueue(Queue& q) {
    if (q.Ring != nullptr) PaxFreeKernelMemory(q.Ring, __FILE__, __LINE__);
    q.Ring = nullptr;
    q.RingPhysicalAddress = 0;
    if (q.BufferAddresses != nullptr && q.BufferAddresses[0] != nullptr) {
        for (uint32_t i = 0; i < q.BufferCount; ++i) {
            if (q.BufferAddresses[i] != nullptr)
                PaxFreeKernelMemory(q.BufferAddresses[i], __FILE__, __LINE__);
            q.BufferAddresses[i] = nullptr;
            if (q.BufferPhysicalAddresses != nullptr) q.BufferPhysicalAddresses[i] = 0;
        }
    }
    if (q.BufferAddresses != nullptr) PaxFreeAllocatedMemory(q.BufferAddresses, __FILE__, __LINE__);
    if (q.BufferPhysicalAddresses != nullptr)
        PaxFreeAllocatedMemory(q.BufferPhysicalAddresses, __FILE__, __LINE__);
    q.BufferAddresses = nullptr;
    q.BufferPhysicalAddresses = nullptr;
    q.BufferCount = 0;
    q.DescriptorCount = 0;
}

// A ring of count (rounded up to 8) descriptors in 4 KiB-aligned DMA memory.
template <typename Queue>
PaxStatus AllocateRing(Queue& q, uint32_t count) {
    q.DescriptorCount = (count + 7) / 8 * 8;
    q.Ring = PaxAllocateKernelMemory(q.DescriptorCount * PAX_TQM_DESCRIPTOR_SIZE, 4096,
                                     &q.RingPhysicalAddress, __FILE__, __LINE__);
    if (q.Ring == nullptr) {
        q.DescriptorCount = 0;
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    return PAX_SUCCESS;
}

uint32_t CountOf(uint32_t count) {
    return count == 0 || count == kDefaultCount ? PAX_TQM_DEFAULT_DESCRIPTORS : count;
}

}  // namespace

// ---- Link ---------------------------------------------------------------------------------------

PaxStatus PaxTqmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                          PaxLinkState* linkState) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_LINK_RESET,
                         "Entering PaxTqmResetLink ....\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    tqb_hw* hw = Hw(handle);
    uint32_t mode = kNoLoopbackChange;
    if (settings != nullptr) {
        hw->fc.type = settings->AutoNegAdvertisedFlowControl;
        mode = settings->LoopbackMode;
        adapter->LinkSettings = *settings;
    }
    PaxStatus result = PAX_SUCCESS;
    {
        LinkResetMask mask;
        if (mode == tqb_lbm_none) {
            tqb_set_loopback_mode(hw, tqb_lbm_none);
            mode = kNoLoopbackChange;
        }
        if (mode == kNoLoopbackChange) {
            if (settings != nullptr) tqb_setup_fc(hw);
        } else if (!tqb_set_loopback_mode(hw, mode)) {
            // A loopback mode the MAC does not take is the caller's answer, whatever the link.
            result = PAX_FEATURE_NOT_SUPPORTED;
        }
    }
    PaxLinkState local{};
    local.Size = sizeof local;
    PaxLinkState* state = linkState != nullptr ? linkState : &local;
    PaxTqmGetLinkState(handle, state);
    if (result == PAX_SUCCESS && state->LinkEstablished == 0) result = PAX_ADAPTER_NO_LINK;
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                         "               Cached Settings    Current Settings:\n");
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET,
                         "-------------------------------------------------------\n");
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "AutoNeg FC     0x%08X             0x%08X\n",
                         adapter->LinkSettings.AutoNegAdvertisedFlowControl, hw->fc.type);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "LoopbackMode   0x%08X             0x%08X\n",
                         adapter->LinkSettings.LoopbackMode, state->LoopbackMode);
    return result;
}

PaxStatus PaxTqmGetLinkState(PaxAdapterHandle handle, PaxLinkState* linkState) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (linkState == nullptr) return PAX_INVALID_PARAMETER;
    tqb_hw* hw = Hw(handle);
    const uint8_t stopped = hw->adapter_stopped;
    hw->adapter_stopped = 0;
    tqb_check_for_link(hw);
    const bool up = (Read(handle, TQB_STATUS) & TQB_STATUS_LINK_UP) != 0;
    linkState->LinkEstablished = up ? 1 : 0;
    linkState->LinkSpeedDuplex = up ? PAX_LINK_10000_FULL : PAX_LINK_SPEED_UNKNOWN;
    linkState->MediaPresent = linkState->LinkEstablished;
    linkState->LinkFlowControl = hw->fc.type;
    linkState->MediaType = 1;
    _PaxTqmGetLoopbackMode(handle, &linkState->LoopbackMode);
    hw->adapter_stopped = stopped;
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "PaxTqmGetLinkState: returning(%08X)\n", PAX_SUCCESS);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkEstablished = %d\n", linkState->LinkEstablished);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkFlowControl = 0x%x\n",
                         linkState->LinkFlowControl);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " MediaPresent    = %d\n", linkState->MediaPresent);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LoopbackMode    = 0x%x\n", linkState->LoopbackMode);
    return PAX_SUCCESS;
}

PaxStatus PaxTqmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = Adapter(handle);
    std::memset(settings, 0, sizeof *settings);
    settings->Size = sizeof *settings;
    settings->AutoNegAdvertisedFlowControl = Hw(handle)->fc.type;
    _PaxTqmGetLoopbackMode(handle, &settings->LoopbackMode);
    if (std::memcmp(settings, &adapter->LinkSettings, sizeof *settings) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                             "PaxTqmGetLinkSettings: Current link settings do no match shared "
                             "code.\n");
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "               Cached     Current\n");
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Size           0x%08X 0x%08X\n",
                             adapter->LinkSettings.Size, settings->Size);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "AutoNeg FC     0x%08X 0x%08X\n",
                             adapter->LinkSettings.AutoNegAdvertisedFlowControl,
                             settings->AutoNegAdvertisedFlowControl);
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "LoopbackMode   0x%08X 0x%08X\n",
                             adapter->LinkSettings.LoopbackMode, settings->LoopbackMode);
    }
    settings->AutoNegAdvertisedSpeedDuplex = PAX_LINK_10000_FULL;
    settings->AutoNegEnabled = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    if (mode == nullptr) return PAX_INVALID_PARAMETER;
    *mode = (Read(handle, TQB_CTRL) & TQB_CTRL_MAC_LOOPBACK) ? tqb_lbm_mac : tqb_lbm_none;
    return PAX_SUCCESS;
}

uint32_t _PaxTqmHasLinkChanged(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return (Read(handle, TQB_ICR) & TQB_ICR_LINK_CHANGE) != 0 ? 1 : 0;
}

PaxStatus _PaxTqmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (capabilities == nullptr) return PAX_INVALID_PARAMETER;
    *capabilities = kLinkCapabilities;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = Read(handle, TQB_FCTTV);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Used by the next flow-control set-up.
    Hw(handle)->fc.pause_time = static_cast<uint16_t>(value);
    return PAX_SUCCESS;
}

// ---- Statistics ---------------------------------------------------------------------------------

PaxStatus _PaxTqmUpdatePacketCounts(PaxAdapterHandle handle, uint32_t transmit, uint32_t receive) {
    if (transmit == 1) {
        Accumulate(handle, RawIndexOf(TQB_STAT_TX_PACKETS));
        Accumulate(handle, RawIndexOf(TQB_STAT_TX_PACKETS + 4));
    }
    if (receive == 1) {
        Accumulate(handle, RawIndexOf(TQB_STAT_RX_PACKETS));
        Accumulate(handle, RawIndexOf(TQB_STAT_RX_PACKETS + 4));
    }
    return PAX_SUCCESS;
}

uint64_t _PaxTqmGetTransmittedPackets(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return Block(handle)->Statistics[PlaceOf(RawIndexOf(TQB_STAT_TX_PACKETS)).Combined];
}

uint32_t _PaxTqmGetHwStatFailures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    const uint32_t raw = RawIndexOf(TQB_STAT_CRC_ERRORS);
    Accumulate(handle, raw);
    return static_cast<uint32_t>(Block(handle)->Statistics[PlaceOf(raw).Combined]);
}

PaxStatus _PaxTqmGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (size != PAX_TQM_STATISTICS_BYTES && size != PAX_TQM_RAW_STATISTICS_BYTES)
        return PAX_NOT_ENOUGH_SPACE;
    _PaxTqmUpdatePacketCounts(handle, 1, 1);
    _PaxTqmGetHwStatFailures(handle);
    const uint32_t done[] = {RawIndexOf(TQB_STAT_RX_PACKETS), RawIndexOf(TQB_STAT_RX_PACKETS + 4),
                             RawIndexOf(TQB_STAT_TX_PACKETS), RawIndexOf(TQB_STAT_TX_PACKETS + 4),
                             RawIndexOf(TQB_STAT_CRC_ERRORS)};
    for (uint32_t raw = 0; raw < TQB_STATISTICS_COUNT; ++raw)
        if (std::find(std::begin(done), std::end(done), raw) == std::end(done))
            Accumulate(handle, raw);
    const PaxTqmPrivateBlock* block = Block(handle);
    if (size == PAX_TQM_STATISTICS_BYTES)
        std::memcpy(buffer, block->Statistics, sizeof block->Statistics);
    else
        std::memcpy(buffer, block->RawStatistics, sizeof block->RawStatistics);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmClearAdapterStatistics(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    tqb_clear_hw_cntrs(Hw(handle));
    PaxTqmPrivateBlock* block = Block(handle);
    std::memset(block->RawStatistics, 0, sizeof block->RawStatistics);
    std::memset(block->Statistics, 0, sizeof block->Statistics);
    return PAX_SUCCESS;
}

// ---- Resources and rings ------------------------------------------------------------------------

PaxStatus _PaxTqmAllocateTransmitResources(PaxAdapterHandle handle, uint32_t count,
                                           uint32_t /*bufferSize*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    count = CountOf(count);
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating %d TX resources\n", static_cast<int>(count));
    PaxTqmTxQueue& q = Block(handle)->TxQueue;
    if (q.Ring == nullptr) {
        if (AllocateRing(q, count) != PAX_SUCCESS) return PAX_RESOURCE_ALLOCATION_FAILED;
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Adjusted TxDescCount %d\n",
                             static_cast<int>(q.DescriptorCount));
    }
    if (q.BufferAddresses != nullptr) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating TX Buffers\n");
    const PaxStatus status = AllocateBuffers(q, false);
    if (status != PAX_SUCCESS) _PaxTqmFreeTransmitResources(handle);
    return status;
}

PaxStatus _PaxTqmAllocateReceiveResources(PaxAdapterHandle handle, uint32_t count,
                                          uint32_t /*bufferSize*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    count = CountOf(count);
    PaxTqmRxQueue& q = Block(handle)->RxQueue;
    if (q.Ring == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating rx descriptor ring\n");
        if (AllocateRing(q, count) != PAX_SUCCESS) return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    if (q.BufferAddresses != nullptr) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Allocating %d receive resources\n",
                         static_cast<int>(q.DescriptorCount));
    const PaxStatus status = AllocateBuffers(q, true);
    if (status != PAX_SUCCESS) _PaxTqmFreeReceiveResources(handle);
    return status;
}

PaxStatus _PaxTqmFreeTransmitResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle) || Block(handle) == nullptr) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing TX Resources\n");
    FreeQueue(Block(handle)->TxQueue);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmFreeReceiveResources(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle) || Block(handle) == nullptr) return PAX_SUCCESS;
    PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Freeing RX Resources\n");
    FreeQueue(Block(handle)->RxQueue);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetupRings(PaxAdapterStructure* adapter) {
    PaxTqmPrivateBlock* block = Block(adapter);
    PaxTqmRxQueue& rx = block->RxQueue;
    rx.NextToReceive = 0;
    rx.ReadyCount = 0;
    if (rx.Ring != nullptr && rx.BufferPhysicalAddresses != nullptr) {
        for (uint32_t i = 0; i < rx.DescriptorCount; ++i)
            WriteRing(rx.Ring, i, Descriptor{rx.BufferPhysicalAddresses[i], 0, 0});
        Write(adapter, PAX_TQM_RDBAL, static_cast<uint32_t>(rx.RingPhysicalAddress));
        Write(adapter, PAX_TQM_RDBAH, static_cast<uint32_t>(rx.RingPhysicalAddress >> 32));
        Write(adapter, PAX_TQM_RDLEN, rx.DescriptorCount * PAX_TQM_DESCRIPTOR_SIZE);
        Write(adapter, PAX_TQM_RDH, 0);
        Write(adapter, PAX_TQM_RDT, rx.DescriptorCount - 1);
    }
    PaxTqmTxQueue& tx = block->TxQueue;
    tx.ReservedIndex = 0;
    tx.NextToUse = 0;
    tx.FreeCount = tx.DescriptorCount;
    if (tx.Ring != nullptr) {
        PaxSetKernelMemory(tx.Ring, 0, tx.DescriptorCount * PAX_TQM_DESCRIPTOR_SIZE);
        Write(adapter, PAX_TQM_TDBAL, static_cast<uint32_t>(tx.RingPhysicalAddress));
        Write(adapter, PAX_TQM_TDBAH, static_cast<uint32_t>(tx.RingPhysicalAddress >> 32));
        Write(adapter, PAX_TQM_TDLEN, tx.DescriptorCount * PAX_TQM_DESCRIPTOR_SIZE);
        Write(adapter, PAX_TQM_TDH, 0);
        Write(adapter, PAX_TQM_TDT, 0);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetupTransmitReceiveControl(PaxAdapterStructure* adapter) {
    Write(adapter, TQB_TCTL, kTctlSetup);
    Write(adapter, TQB_RCTL, Read(adapter, TQB_RCTL) | kRctlSetup);
    Write(adapter, TQB_CTRL, Read(adapter, TQB_CTRL) | kCtrlSetup);
    Write(adapter, kRegister20, kRegister20Setup);
    return PAX_SUCCESS;
}

// ---- Transmit -----------------------------------------------------------------------------------

PaxStatus _PaxTqmTransmitDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                  const void* data, uint32_t length,
                                                  void* descriptor, uint32_t* /*flags*/) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (descriptor == nullptr) return PAX_INVALID_PARAMETER;
    // A frame longer than one buffer is refused before anything is written.
    if (data != nullptr && length > _PaxTqmBufferSize()) return PAX_PACKET_TOO_LARGE;
    PaxTqmTxQueue& q = Block(handle)->TxQueue;
    uint32_t free = 0;
    _PaxTqmGetTransmitResourceCountOnQueue(handle, 0, &free);
    q.FreeCount = free;
    if (free <= 2 || q.Ring == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (q.BufferAddresses == nullptr || q.BufferAddresses[q.NextToUse] == nullptr)
        return PAX_RESOURCE_UNAVAILABLE;
    Descriptor d{};
    std::memcpy(&d, descriptor, sizeof d);
    if ((d.Command & kDataDescriptorBits) != 0 && data != nullptr) {
        PaxCopyToKernelMemory(q.BufferAddresses[q.NextToUse], data, length);
        d.Address = q.BufferPhysicalAddresses[q.NextToUse];
        d.Command += length;
    }
    WriteRing(q.Ring, q.NextToUse, d);
    q.NextToUse = (q.NextToUse + 1) % q.DescriptorCount;
    Write(handle, PAX_TQM_TDT, q.NextToUse);
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmTransmitDescriptorOnQueue(PaxAdapterHandle handle, uint32_t queue,
                                           void* descriptor) {
    return _PaxTqmTransmitDataAndDescriptorOnQueue(handle, queue, nullptr, 0, descriptor, nullptr);
}

namespace {

Descriptor DataDescriptor(const uint32_t* flags) {
    Descriptor d{};
    d.Command = PAX_TQM_TX_DATA;
    if (flags == nullptr || (*flags & 1) != 0) d.Command |= PAX_TQM_TX_END_OF_PACKET;
    return d;
}

}  // namespace

PaxStatus _PaxTqmTransmitDataOnQueue(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                     uint32_t length, uint32_t* flags) {
    Descriptor d = DataDescriptor(flags);
    return _PaxTqmTransmitDataAndDescriptorOnQueue(handle, queue, data, length, &d, flags);
}

PaxStatus _PaxTqmTransmitDataOnQueueAndConfirm(PaxAdapterHandle handle, uint32_t queue,
                                               const void* data, uint32_t length, uint32_t polls,
                                               uint32_t* flags) {
    PaxStatus status = _PaxTqmTransmitDataOnQueue(handle, queue, data, length, flags);
    if (status != PAX_SUCCESS) return status;
    const PaxTqmTxQueue& q = Block(handle)->TxQueue;
    const uint32_t sent = q.NextToUse == 0 ? q.DescriptorCount - 1 : q.NextToUse - 1;
    for (uint32_t i = 0; i < polls; ++i) {
        if (ReadRing(q.Ring, sent).Status & PAX_TQM_DESCRIPTOR_DONE) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TRANSMIT_TIMEOUT;
}

// ---- Receive ------------------------------------------------------------------------------------

PaxStatus _PaxTqmReceiveDataAndDescriptorOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                 void* buffer, uint32_t* length, void* descriptor,
                                                 uint32_t* endOfPacket) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxTqmRxQueue& q = Block(handle)->RxQueue;
    if (q.Ring == nullptr || q.DescriptorCount == 0) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t index = q.NextToReceive;
    const Descriptor d = ReadRing(q.Ring, index);
    if (descriptor != nullptr) std::memcpy(descriptor, &d, sizeof d);
    if (endOfPacket != nullptr) *endOfPacket = (d.Status & PAX_TQM_RX_END_OF_PACKET) ? 1 : 0;
    if ((d.Status & PAX_TQM_DESCRIPTOR_DONE) == 0) return PAX_RESOURCE_UNAVAILABLE;
    if (buffer != nullptr && length != nullptr && *length != 0) {
        const uint32_t received = d.Command & 0xFFFF;
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet length: %d\n",
                             static_cast<int>(received));
        *length = std::min(*length, received);
        PaxCopyFromKernelMemory(buffer, q.BufferAddresses[index], *length);
    }
    // Give the descriptor back to the hardware.
    WriteRing(q.Ring, index, Descriptor{d.Address, 0, 0});
    Write(handle, PAX_TQM_RDT, index);
    q.NextToReceive = (index + 1) % q.DescriptorCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmReceiveDataOnQueue(PaxAdapterHandle handle, uint32_t queue, void* buffer,
                                    uint32_t* length, uint32_t* endOfPacket) {
    return _PaxTqmReceiveDataAndDescriptorOnQueue(handle, queue, buffer, length, nullptr,
                                                  endOfPacket);
}

// ---- Resource counts ----------------------------------------------------------------------------

PaxStatus _PaxTqmGetReceiveResourceCountOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxTqmRxQueue& q = Block(handle)->RxQueue;
    uint32_t ready = 0;
    if (q.Ring != nullptr) {
        for (uint32_t i = 0; i < q.DescriptorCount; ++i) {
            const uint32_t index = (q.NextToReceive + i) % q.DescriptorCount;
            if ((ReadRing(q.Ring, index).Status & PAX_TQM_DESCRIPTOR_DONE) == 0) break;
            ++ready;
        }
    }
    q.ReadyCount = ready;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = ready;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetTransmitResourceCountOnQueue(PaxAdapterHandle handle, uint32_t /*queue*/,
                                                 uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const PaxTqmTxQueue& q = Block(handle)->TxQueue;
    uint32_t free = 0;
    if (q.Ring != nullptr && q.DescriptorCount != 0) {
        if (Adapter(handle)->TransmitCalculationMethod == kResourceMethodScan) {
            for (uint32_t i = 0; i < q.DescriptorCount; ++i) {
                const uint32_t index = (q.NextToUse + i) % q.DescriptorCount;
                const Descriptor d = ReadRing(q.Ring, index);
                const bool clean = (d.Address == 0 && d.Command == 0 && d.Status == 0) ||
                                   (d.Status & PAX_TQM_DESCRIPTOR_DONE) != 0;
                if (!clean) {
                    PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                         "Desc index %d not clean, TX resources available: %d\n",
                                         static_cast<int>(index), static_cast<int>(free));
                    break;
                }
                ++free;
            }
        } else {
            const uint32_t head = Read(handle, PAX_TQM_TDH);
            const uint32_t tail = Read(handle, PAX_TQM_TDT);
            free = head > tail ? head - tail : q.DescriptorCount - (tail - head);
        }
    }
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    *count = free;
    return PAX_SUCCESS;
}

// ---- Packets ------------------------------------------------------------------------------------

PaxStatus _PaxTqmLoadPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                             uint32_t dataSize, uint32_t packetSize, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (data == nullptr || count == nullptr || packetSize == 0 || packetSize > dataSize)
        return PAX_INVALID_PARAMETER;
    if (packetSize > _PaxTqmBufferSize()) return PAX_PACKET_TOO_LARGE;
    PaxTqmTxQueue& q = Block(handle)->TxQueue;
    if (q.Ring == nullptr || q.BufferAddresses == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t free = 0;
    _PaxTqmGetTransmitResourceCountOnQueue(handle, queue, &free);
    const uint32_t n = std::min(*count, free);
    *count = n;
    uint32_t index = Read(handle, PAX_TQM_TDT) % q.DescriptorCount;
    uint32_t offset = 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < n && i < q.DescriptorCount; ++i) {
        // A packet that would run past the data starts again at its beginning.
        if (offset >= dataSize || dataSize - offset < packetSize) offset = 0;
        PaxCopyToKernelMemory(q.BufferAddresses[index], bytes + offset, packetSize);
        WriteRing(q.Ring, index,
                  Descriptor{q.BufferPhysicalAddresses[index], PAX_TQM_TX_LOAD | packetSize, 0});
        index = (index + 1) % q.DescriptorCount;
        offset += packetSize;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmTransmitPackets(PaxAdapterHandle handle, uint32_t queue, const void* data,
                                 uint32_t dataSize, uint32_t packetSize, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (count == nullptr) return PAX_INVALID_PARAMETER;
    PaxTqmTxQueue& q = Block(handle)->TxQueue;
    if (q.Ring == nullptr || q.DescriptorCount == 0) return PAX_RESOURCE_UNAVAILABLE;
    if (data != nullptr) {
        const PaxStatus status = PaxLoadPackets(handle, queue, data, dataSize, packetSize, count);
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP, "Packet Count from PaxLoadPackets = %d\n",
                             static_cast<int>(*count));
        if (status != PAX_SUCCESS) return status;
    } else {
        uint32_t free = 0;
        PaxGetTransmitResourceCount(handle, &free);
        *count = std::min(*count, free);
    }
    if (*count == q.DescriptorCount) *count = q.DescriptorCount - 1;
    const uint32_t tail = (Read(handle, PAX_TQM_TDT) + *count) % q.DescriptorCount;
    Write(handle, PAX_TQM_TDT, tail);
    q.NextToUse = tail;
    return PAX_SUCCESS;
}

// ---- Queue records ------------------------------------------------------------------------------

PaxStatus _PaxTqmGetTransmitRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (Block(handle) == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    *size = Block(handle)->TxQueue.DescriptorCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetReceiveRingSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (Block(handle) == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    *size = Block(handle)->RxQueue.DescriptorCount;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetCurrentTransmitQueueInfo(PaxAdapterHandle handle, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, &Block(handle)->TxQueue, sizeof(PaxTqmTxQueue));
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetCurrentReceiveQueueInfo(PaxAdapterHandle handle, void* info) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (info == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(info, &Block(handle)->RxQueue, sizeof(PaxTqmRxQueue));
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmSetStoreBadPacket(PaxAdapterHandle handle, bool store) {
    const uint32_t rctl = Read(handle, TQB_RCTL);
    Write(handle, TQB_RCTL, store ? rctl | PAX_TQM_RCTL_STORE_BAD : rctl & ~PAX_TQM_RCTL_STORE_BAD);
    return PAX_SUCCESS;
}

// ---- Queue-less forms ---------------------------------------------------------------------------

PaxStatus _PaxTqmTransmitData(PaxAdapterHandle handle, const void* data, uint32_t length,
                              uint32_t* flags) {
    return _PaxTqmTransmitDataOnQueue(handle, 0, data, length, flags);
}

PaxStatus _PaxTqmTransmitDataAndConfirm(PaxAdapterHandle handle, const void* data, uint32_t length,
                                        uint32_t polls, uint32_t* flags) {
    return _PaxTqmTransmitDataOnQueueAndConfirm(handle, 0, data, length, polls, flags);
}

PaxStatus _PaxTqmReceiveData(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                             uint32_t* endOfPacket) {
    return _PaxTqmReceiveDataOnQueue(handle, 0, buffer, length, endOfPacket);
}

PaxStatus _PaxTqmTransmitDataAndDescriptor(PaxAdapterHandle handle, const void* data,
                                           uint32_t length, void* descriptor, uint32_t* flags) {
    return _PaxTqmTransmitDataAndDescriptorOnQueue(handle, 0, data, length, descriptor, flags);
}

PaxStatus _PaxTqmTransmitDescriptor(PaxAdapterHandle handle, void* descriptor) {
    return _PaxTqmTransmitDescriptorOnQueue(handle, 0, descriptor);
}

PaxStatus _PaxTqmReceiveDataAndDescriptor(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                          void* descriptor, uint32_t* endOfPacket) {
    return _PaxTqmReceiveDataAndDescriptorOnQueue(handle, 0, buffer, length, descriptor,
                                                  endOfPacket);
}

PaxStatus _PaxTqmGetTransmitResourceCount(PaxAdapterHandle handle, uint32_t* count) {
    return _PaxTqmGetTransmitResourceCountOnQueue(handle, 0, count);
}

PaxStatus _PaxTqmGetReceiveResourceCount(PaxAdapterHandle handle, uint32_t* count) {
    return _PaxTqmGetReceiveResourceCountOnQueue(handle, 0, count);
}

PaxStatus _PaxTqmGetTransmitQueueRecord(PaxAdapterHandle handle, PaxTqmTxQueue** record) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    *record = &Block(handle)->TxQueue;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmGetReceiveQueueRecord(PaxAdapterHandle handle, PaxTqmRxQueue** record) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    *record = &Block(handle)->RxQueue;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmCheckTransmitQueue(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) ? PAX_SUCCESS : PAX_INVALID_ADAPTER_HANDLE;
}

PaxStatus _PaxTqmCheckReceiveQueue(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) ? PAX_SUCCESS : PAX_INVALID_ADAPTER_HANDLE;
}

// ---- FIFO ---------------------------------------------------------------------------------------

uint32_t _PaxTqmGetFifoSize(PaxAdapterHandle /*handle*/) {
    return PAX_TQM_FIFO_BYTES;
}

PaxStatus _PaxTqmGetFifoRange(PaxAdapterHandle /*handle*/, uint32_t which, uint32_t* first,
                              uint32_t* end) {
    if (first == nullptr || end == nullptr) return PAX_INVALID_PARAMETER;
    *first = which == 0 ? 0 : kRxFifoDwords;
    *end = which == 0 ? kRxFifoDwords : kTxFifoDwordsEnd;
    return PAX_SUCCESS;
}

PaxStatus _PaxTqmReadFifo32(PaxAdapterHandle handle, uint32_t index, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return PAX_INVALID_PARAMETER;
    if (index >= PAX_TQM_FIFO_BYTES / 4) return PAX_INVALID_PARAMETER;
    const uint32_t offset = index * 4;
    const uint32_t dword = (index & kFifoDwordMask) * 4;
    if (offset >= PAX_TQM_TX_FIFO_OFFSET) {
        Write(handle, PAX_TQM_TX_FIFO_WINDOW, (offset - PAX_TQM_TX_FIFO_OFFSET) & ~kFifoWindowMask);
        *value = Read(handle, PAX_TQM_TX_FIFO_DATA + dword);
    } else {
        Write(handle, PAX_TQM_RX_FIFO_WINDOW, offset & ~kFifoWindowMask);
        *value = Read(handle, PAX_TQM_RX_FIFO_DATA + dword);
    }
    return PAX_SUCCESS;
}
