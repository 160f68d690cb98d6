// The 10/100 family's command-block unit: commands to the system control block, placing a
// command block into the ring and letting the suspended command unit run it (the suspend-bit
// handover), the individual-address and configure blocks, the 32-byte configure byte map, the
// flow-control timer slots, start and stop and the interrupt mask.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kCommandPolls = 100;
constexpr uint32_t kCommandPollUs = 5;
constexpr uint8_t kCuStatusMask = 0xC0;
constexpr uint8_t kInterruptMask = 0x01;
constexpr uint32_t kPendingWaitUs = 20;
constexpr uint8_t kByte1CBit2 = 0x04;
constexpr uint32_t kByte1CPolls = 100;
constexpr uint32_t kByte1CPollUs = 100;
constexpr uint8_t kByte1DBit6 = 0x40;
constexpr uint32_t kByte1DPolls = 1000;
constexpr uint32_t kByte1DPollUs = 10;
constexpr uint32_t kMapBytes = 32;
constexpr PaxMacType kShortConfigureBelow = 0x10008;

// The configure byte map the family starts from; byte 0 (the count) depends on the MAC type.
constexpr uint8_t kDefaultMap[kMapBytes] = {
    0x16, 0x08, 0x00, 0x00, 0x00, 0x00, 0x32, 0x07, 0x01, 0x00, 0x2B, 0x00, 0x60, 0x00, 0xF2, 0x49,
    0x00, 0x40, 0xF2, 0x80, 0x3F, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

bool ValidHandle(PaxAdapterHandle handle) {
    return PAX_VALID_HANDLE(handle) && PaxGetAdapterStructure(handle) != nullptr &&
           _PaxFqmPrivate(handle) != nullptr;
}

uint8_t ReadByte(PaxAdapterHandle handle, uint32_t offset) {
    uint8_t value = 0;
    PaxReadMacRegister8(handle, offset, &value);
    return value;
}

uint16_t CommandWord(const uint8_t* block) {
    return static_cast<uint16_t>(block[2] | block[3] << 8);
}

void SetCommandWord(uint8_t* block, uint16_t command) {
    block[2] = static_cast<uint8_t>(command);
    block[3] = static_cast<uint8_t>(command >> 8);
}

uint8_t* AllocateScratch() {
    return static_cast<uint8_t*>(PaxAllocateMemory(PAX_FQM_CB_BYTES, __FILE__, __LINE__));
}

void FreeScratch(uint8_t* buffer) {
    if (buffer != nullptr) PaxFreeAllocatedMemory(buffer, __FILE__, __LINE__);
}

// Sets or clears bit 2 of CSR byte 0x1C, once the command unit is idle.
void ChangeByte1CBit2(PaxAdapterHandle handle, bool set) {
    const uint8_t byte = ReadByte(handle, PAX_FQM_CSR_BYTE_1C);
    if (((byte & kByte1CBit2) != 0) == set) return;
    for (uint32_t i = 0; i < kByte1CPolls; ++i) {
        PaxSleepMicroseconds(kByte1CPollUs);
        if (_PaxFqmGetCuStatus(handle) == 0) break;
    }
    PaxWriteMacRegister8(handle, PAX_FQM_CSR_BYTE_1C,
                         set ? byte | kByte1CBit2 : byte & ~kByte1CBit2);
}

}  // namespace

// ---- Commands -----------------------------------------------------------------------------------

PaxStatus _PaxFqmIssueScbCommand(PaxAdapterHandle handle, uint8_t command, uint32_t pointer) {
    bool accepted = false;
    for (uint32_t i = 0; i < kCommandPolls; ++i) {
        if (ReadByte(handle, PAX_FQM_CSR_SCB_COMMAND) == 0) {
            accepted = true;
            break;
        }
        PaxSleepMicroseconds(kCommandPollUs);
    }
    if (!accepted) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "Command failed and timed out (this should not happen)\n");
        return PAX_TIMEOUT_ERROR;
    }
    // A zero pointer is not written: the general pointer keeps its value.
    if (pointer != 0) PaxWriteMacRegister32(handle, PAX_FQM_CSR_GENERAL_POINTER, pointer);
    PaxWriteMacRegister8(handle, PAX_FQM_CSR_SCB_COMMAND, command);
    return PAX_SUCCESS;
}

uint8_t _PaxFqmGetCuStatus(PaxAdapterHandle handle) {
    return ReadByte(handle, PAX_FQM_CSR_SCB_STATUS) & kCuStatusMask;
}

PaxStatus _PaxFqmIssueFirstCb(PaxAdapterHandle handle) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->NextCommandBlockNode == nullptr) return PAX_RESOURCE_UNAVAILABLE;
    uint32_t free = 0;
    _PaxFqmGetTransmitResourceCount(handle, &free);
    if (free < 2) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "_PaxFqmExecuteCb: ResourceCount = %d\n",
                             static_cast<int>(free));
        return PAX_RESOURCE_UNAVAILABLE;
    }
    uint8_t* buffer = AllocateScratch();
    if (buffer == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "_PaxFqmExecuteCb: Failed to allocate memory\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    PaxFqmCbListNode* node = block->NextCommandBlockNode;
    PaxCopyFromKernelMemory(buffer, node->Cb, PAX_FQM_CB_BYTES);
    SetCommandWord(buffer, PAX_FQM_CB_NOP | PAX_FQM_CB_SUSPEND);
    PaxCopyToKernelMemory(node->Cb, buffer, PAX_FQM_CB_BYTES);
    const PaxStatus status = _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_START,
                                                    static_cast<uint32_t>(node->PhysicalAddress));
    block->NextCommandBlockNode = node->Next;
    block->CommandUnitRunning = 1;
    FreeScratch(buffer);
    return status;
}

PaxStatus _PaxFqmExecuteCb(PaxAdapterHandle handle, const void* data, uint32_t length,
                           PaxFqmCbFiller filler) {
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->CommandUnitRunning != 1) {
        PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                             "_PaxFqmExecuteCb: Command issued when cmd unit not running\n");
        return PAX_ADAPTER_START_REQUIRED;
    }
    const bool transmit = filler == _PaxFqmFillTransmitCb;
    const uint32_t needed = transmit ? 2 : 1;
    uint32_t free = 0;
    _PaxFqmGetTransmitResourceCount(handle, &free);
    if (free <= needed) {
        if (!transmit)
            PaxPrintDebugMessage(PAX_DEBUG_TXRX_LOOP,
                                 "_PaxFqmExecuteCb: No resources - ResourceCount = %d\n",
                                 static_cast<int>(free));
        return PAX_RESOURCE_UNAVAILABLE;
    }
    uint8_t* next = AllocateScratch();
    uint8_t* previous = AllocateScratch();
    if (next == nullptr || previous == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_MEMORY | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "_PaxFqmExecuteCb: Memory allocation failed\n");
        FreeScratch(next);
        FreeScratch(previous);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    PaxFqmCbListNode* node = block->NextCommandBlockNode;
    node->ByteCount = 0;
    PaxCopyFromKernelMemory(next, node->Cb, PAX_FQM_CB_BYTES);
    filler(handle, next, data, length);
    SetCommandWord(next, CommandWord(next) | PAX_FQM_CB_SUSPEND);
    PaxCopyToKernelMemory(node->Cb, next, PAX_FQM_CB_BYTES);
    // The unit, suspended at the previous block, goes on into this one and suspends after it.
    PaxCopyFromKernelMemory(previous, node->Previous->Cb, PAX_FQM_CB_BYTES);
    SetCommandWord(previous, CommandWord(previous) & ~PAX_FQM_CB_SUSPEND);
    PaxCopyToKernelMemory(node->Previous->Cb, previous, PAX_FQM_CB_BYTES);
    const PaxStatus status = _PaxFqmIssueScbCommand(handle, PAX_FQM_CU_RESUME, 0);
    block->NextCommandBlockNode = node->Next;
    FreeScratch(next);
    FreeScratch(previous);
    return status;
}

PaxStatus _PaxFqmFillIndividualAddressCb(PaxAdapterHandle handle, uint8_t* block, const void* data,
                                         uint32_t length) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    SetCommandWord(block, PAX_FQM_CB_INDIVIDUAL_ADDRESS);
    if (data != nullptr) std::memcpy(block + 8, data, std::min(length, PAX_FQM_CB_BYTES - 8));
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmFillConfigureCb(PaxAdapterHandle handle, uint8_t* block, const void* /*data*/,
                                 uint32_t /*length*/) {
    PaxFqmPrivateBlock* p = _PaxFqmPrivate(handle);
    SetCommandWord(block, PAX_FQM_CB_CONFIGURE);
    std::memcpy(block + 8, p->FqmConfigureByteMap, kMapBytes);
    p->FlowControlTimerReadBack = p->FqmConfigureByteMap[16];
    return PAX_SUCCESS;
}

// ---- Configure byte map -------------------------------------------------------------------------

void _PaxFqmSetupDefaultConfigByteMap(PaxAdapterHandle handle) {
    if (!ValidHandle(handle)) return;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setup default config byte map\n");
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    std::memcpy(block->FqmConfigureByteMap, kDefaultMap, kMapBytes);
    if (PaxGetAdapterStructure(handle)->MacType >= kShortConfigureBelow)
        block->FqmConfigureByteMap[0] = 0x18;
}

PaxStatus _PaxFqmGetConfigurationByteMap(PaxAdapterHandle handle, uint8_t* map, uint32_t* size) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (*size < kMapBytes) {
        *size = kMapBytes;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (map == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    std::memcpy(map, _PaxFqmPrivate(handle)->FqmConfigureByteMap, kMapBytes);
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetConfigurationByteMap(PaxAdapterHandle handle, const uint8_t* map,
                                         uint32_t* size) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (size == nullptr) return PAX_INVALID_PARAMETER;
    if (*size < kMapBytes) {
        *size = kMapBytes;
        return PAX_NOT_ENOUGH_SPACE;
    }
    if (map == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    std::memcpy(_PaxFqmPrivate(handle)->FqmConfigureByteMap, map, kMapBytes);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "_PaxFqmSetConfigurationByteMap: issuing configure command\n");
    return _PaxFqmExecuteCb(handle, nullptr, 0, _PaxFqmFillConfigureCb);
}

PaxStatus _PaxFqmSetConfigurationByteMapSlot(PaxAdapterHandle handle, const uint8_t* map,
                                             uint32_t size) {
    return _PaxFqmSetConfigurationByteMap(handle, map, &size);
}

void _PaxFqmPrintConfigurationByteMap(PaxAdapterStructure* adapter) {
    constexpr uint32_t kClasses = PAX_DEBUG_ADAPTER_RESET | PAX_DEBUG_LINK_RESET;
    if ((PaxGetDebugMask() & kClasses) == 0) return;
    const PaxFqmPrivateBlock* block = static_cast<PaxFqmPrivateBlock*>(adapter->PrivateData);
    PaxPrintDebugMessage(kClasses, "Printing configuration byte map\n");
    for (uint32_t line = 0; line < kMapBytes; line += 8) {
        char text[64];
        int used = 0;
        for (uint32_t i = 0; i < 8; ++i)
            used += std::snprintf(text + used, sizeof text - used, "%02X ",
                                  block->FqmConfigureByteMap[line + i]);
        PaxPrintDebugMessage(kClasses, "0x%02X: %s\n", line, text);
    }
}

// ---- Flow-control timer -------------------------------------------------------------------------

PaxStatus _PaxFqmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    *value = _PaxFqmPrivate(handle)->FlowControlTimerReadBack;
    return PAX_SUCCESS;
}

PaxStatus _PaxFqmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value) {
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    block->FlowControlTimerLow = static_cast<uint8_t>(value);
    block->FlowControlTimerHigh = static_cast<uint8_t>(value >> 8);
    return PAX_SUCCESS;
}

// ---- Start and stop -----------------------------------------------------------------------------

PaxStatus PaxFqmStartAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering PaxFqmStartAdapter\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    if (block == nullptr || block->AdapterStarted) return PAX_SUCCESS;
    _PaxFqmSetupDefaultConfigByteMap(handle);
    if (!block->HardwareResetDone) _PaxFqmResetHardware(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setup transmit and receive structures\n");
    _PaxFqmSetupTransmitStructures(handle);
    _PaxFqmSetupReceiveStructures(handle);
    PaxStatus status = PAX_SUCCESS;
    if (_PaxFqmGetCuStatus(handle) == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Command unit is idle, issue first CB\n");
        status = _PaxFqmIssueFirstCb(handle);
        if (status != PAX_SUCCESS)
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "_PaxFqmIssueFirstCb failed.\n");
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Reading MAC address\n");
        uint8_t mac[6] = {};
        status = PaxReadAdapterMacAddress(handle, mac);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxFqmStartAdapter: PaxReadAdapterMacAddress failed.\n");
        } else {
            status = _PaxFqmExecuteCb(handle, mac, sizeof mac, _PaxFqmFillIndividualAddressCb);
            if (status != PAX_SUCCESS)
                PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "_PaxFqmSetupMacAddress failed.\n");
            else
                status = _PaxFqmExecuteCb(handle, nullptr, 0, _PaxFqmFillConfigureCb);
        }
    }
    // A start that did not get its blocks to the unit does not count as started, so the next
    // start tries again.
    block->AdapterStarted = status == PAX_SUCCESS ? 1 : 0;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Clearing adapter stats\n");
    _PaxFqmClearAdapterStatistics(handle);
    return status;
}

PaxStatus PaxFqmStopAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering PaxFqmStopAdapter\n");
    if (!ValidHandle(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Updating stats one last time\n");
    _PaxFqmUpdatePacketCounts(handle, 1, 1);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Disabling transmitter, receiver, and interrupts\n");
    _PaxFqmSetReceiveUnit(handle, false);
    _PaxFqmSetTransmitUnit(handle, false);
    _PaxFqmSetInterrupts(handle, 0);
    PaxFqmPrivateBlock* block = _PaxFqmPrivate(handle);
    block->ReceiveUnitRunning = 0;
    block->CommandUnitRunning = 0;
    block->AdapterStarted = 0;
    return PAX_SUCCESS;
}

// ---- Interrupts and the IP-security bytes -------------------------------------------------------

PaxStatus _PaxFqmSetInterrupts(PaxAdapterHandle handle, uint32_t enable) {
    if (!PAX_VALID_HANDLE(handle) || PaxGetAdapterStructure(handle) == nullptr)
        return PAX_INVALID_ADAPTER_HANDLE;
    const uint8_t control = ReadByte(handle, PAX_FQM_CSR_INTERRUPT_CONTROL);
    PaxWriteMacRegister8(handle, PAX_FQM_CSR_INTERRUPT_CONTROL,
                         enable == 1 ? control & ~kInterruptMask : control | kInterruptMask);
    return PAX_SUCCESS;
}

bool _PaxFqmIsInterruptPending(PaxAdapterHandle handle) {
    PaxSleepMicroseconds(kPendingWaitUs);
    return ReadByte(handle, PAX_FQM_CSR_STAT_ACK) != 0;
}

void _PaxFqmSetCsrByte1CBit2(PaxAdapterHandle handle) {
    ChangeByte1CBit2(handle, true);
}

void _PaxFqmClearCsrByte1CBit2(PaxAdapterHandle handle) {
    ChangeByte1CBit2(handle, false);
}

uint8_t _PaxFqmWaitCsrByte1DBit6(PaxAdapterHandle handle) {
    for (uint32_t i = 0; i < kByte1DPolls; ++i) {
        if (ReadByte(handle, PAX_FQM_CSR_BYTE_1D) & kByte1DBit6) return kByte1DBit6;
        PaxSleepMicroseconds(kByte1DPollUs);
    }
    return 0;
}
