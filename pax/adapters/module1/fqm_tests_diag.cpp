// The 10/100 family's adapter tests: the register test through the controller's self-test, the
// interrupt registration and propagation tests, the EEPROM and modem tests, the mode-bit check,
// the hooks for the default link, the supported tests and the statistics, and the copy of a
// received frame over a receive frame descriptor.
#include <cstring>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnentry.h"
#include "dgn/src/dgnfamilytests.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module1/fqm_diag.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kSelectiveReset = 2, kSelfTest = 1;
constexpr uint32_t kSelfTestAttempts = 100;
constexpr uint8_t kLastRevisionWithoutSelfTest = 7;
constexpr uint8_t kInterruptMask = 0x01, kSoftwareInterrupt = 0x02;
constexpr uint32_t kModemWord = 10;
constexpr uint32_t kIeeeWords[] = {18, 20, 26};  // 32-bit places of the statistics record
// A receive frame descriptor's status, command and link fields; the largest Ethernet frame.
constexpr uint32_t kRfdStatus = 0x00, kRfdCommand = 0x02, kRfdLink = 0x04;
constexpr uint32_t kLargestFrame = 1518;

uint8_t Revision(PaxAdapterHandle h) {
    PaxPciIdRecord ids{};
    PaxGetVendorInformation(h, &ids);
    return ids.RevisionId;
}

uint8_t CsrByte(PaxAdapterHandle h, uint32_t offset) {
    uint8_t value = 0;
    PaxReadMacRegister8(h, offset, &value);
    return value;
}

// Raises a software interrupt with the interrupt control byte `control` and polls for it.
bool SoftwareInterruptSeen(PaxAdapterHandle h, uint8_t control, uint32_t pollUs) {
    const uint8_t saved = CsrByte(h, PAX_FQM_CSR_INTERRUPT_CONTROL);
    PaxWriteMacRegister8(h, PAX_FQM_CSR_STAT_ACK, 0xFF);
    PaxWriteMacRegister8(h, PAX_FQM_CSR_INTERRUPT_CONTROL, control);
    bool pending = false;
    for (uint32_t i = 0; i < 100 && !pending; ++i) {
        pending = _PaxFqmIsInterruptPending(h);
        if (!pending) PaxSleepMicroseconds(pollUs);
    }
    PaxWriteMacRegister8(h, PAX_FQM_CSR_INTERRUPT_CONTROL, saved);
    return pending;
}

PaxFqmPrivateBlock* Private(DGN_ADAPTER_NODE* node) {
    return static_cast<PaxFqmPrivateBlock*>(PaxGetAdapterPrivateData(node->AdapterHandle));
}

}  // namespace

// ---- Register test ------------------------------------------------------------------------------

PaxStatus _DgnFqmTestAdapterRegisters(DGN_ADAPTER_NODE* node, uint32_t* /*failing*/,
                                      uint32_t* /*cancel*/) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxStatus result = PAX_INVALID_PARAMETER;
    DgnClearStatistics(node);
    PaxFqmStopAdapter(h);
    void* host = PaxAllocateMemory(8, __FILE__, __LINE__);
    uint64_t physical = 0;
    auto* block =
        static_cast<uint32_t*>(PaxAllocateKernelMemory(8, 16, &physical, __FILE__, __LINE__));
    const uint8_t revision = Revision(h);
    for (uint32_t attempt = 0; attempt < kSelfTestAttempts && host != nullptr && block != nullptr;
         ++attempt) {
        PaxWriteMacRegister32(h, PAX_FQM_CSR_PORT, kSelectiveReset);
        PaxSleepMicroseconds(20);
        _PaxFqmSetInterrupts(h, 0);
        if (revision <= kLastRevisionWithoutSelfTest) {
            result = PAX_SUCCESS;
            break;
        }
        const uint32_t start[2] = {0, 0xFFFFFFFF};
        PaxCopyToKernelMemory(block, start, sizeof start);
        PaxWriteMacRegister32(h, PAX_FQM_CSR_PORT, static_cast<uint32_t>(physical) | kSelfTest);
        PaxSleepMilliseconds(20);
        _PaxFqmSetInterrupts(h, 0);
        uint32_t answer[2];
        PaxCopyFromKernelMemory(answer, block, sizeof answer);
        PaxPrintDebugMessage(kLine,
                             "_DgnFqmTestAdapterRegisters: The RomSignature is 0x%X and Result is "
                             "0x%X\n",
                             answer[0], answer[1]);
        if (answer[0] != 0 && answer[1] == 0) {
            result = PAX_SUCCESS;
            break;
        }
        result = _DgnMakeStatus(DGN_REGISTER_TEST_FAILED);
        PaxResetAdapter(h);
    }
    if (block != nullptr) PaxFreeKernelMemory(block, __FILE__, __LINE__);
    if (host != nullptr) PaxFreeAllocatedMemory(host, __FILE__, __LINE__);
    PaxResetAdapter(h);
    PaxStopAdapter(h);
    return result;
}

// ---- Interrupt tests ----------------------------------------------------------------------------

bool _DgnFqmTestInterruptRegistration(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetInterrupts(h, 0);
    const uint8_t control = CsrByte(h, PAX_FQM_CSR_INTERRUPT_CONTROL);
    const bool seen = SoftwareInterruptSeen(h, control | kInterruptMask | kSoftwareInterrupt, 20);
    if (seen)
        PaxPrintDebugMessage(kLine, "Interrupt has been registered by the adapter\n");
    else
        PaxPrintDebugMessage(kFailure, "Interrupt has not been registered by the adapter\n");
    PaxSetInterrupts(h, 0);
    return seen;
}

PaxStatus _DgnFqmTestInterrupt(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    DgnClearStatistics(node);
    PaxFqmStartAdapter(node->AdapterHandle);
    const bool passed = _DgnFqmTestInterruptRegistration(node);
    PaxStopAdapter(node->AdapterHandle);
    return passed ? PAX_SUCCESS : _DgnMakeStatus(DGN_INTERRUPT_TEST_FAILED);
}

bool _DgnFqmTestInterruptPropagation(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return false;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxSetInterrupts(h, 0);
    if (PaxInitializeInterrupts(h) != PAX_SUCCESS) return false;
    PaxPrintDebugMessage(kLine, "Beginning Interrupt Propogation Test\n");
    const uint8_t control = CsrByte(h, PAX_FQM_CSR_INTERRUPT_CONTROL);
    const bool seen =
        SoftwareInterruptSeen(h, static_cast<uint8_t>((control & 0xFC) | kSoftwareInterrupt), 100);
    PaxPrintDebugMessage(kLine, seen ? "Interrupt has been propagated to the system\n"
                                     : "Interrupt has not been propagated to the system\n");
    PaxSetInterrupts(h, 0);
    PaxUninitializeInterrupts(h);
    return seen;
}

// ---- EEPROM, modem and mode bits ----------------------------------------------------------------

PaxStatus _DgnFqmTestEeprom(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t words = 0;
    PaxGetEepromSize(node->AdapterHandle, &words);
    return _DgnGenericTestEeprom(node, words - 1);
}

PaxStatus _DgnFqmTestModem(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t word = 0;
    const PaxStatus read = PaxReadEeprom16(node->AdapterHandle, kModemWord, &word);
    if (read == PAX_SUCCESS && (word & 1) != 0) return PAX_SUCCESS;
    // What the test read is what the user acts on: the word, or that it could not be read.
    if (read != PAX_SUCCESS)
        PaxPrintDebugMessage(kFailure, "EEPROM word %u could not be read: 0x%08x\n", kModemWord,
                             read);
    else
        PaxPrintDebugMessage(kFailure,
                             "EEPROM word %u holds 0x%04X: its modem bit (bit 0) is clear\n",
                             kModemWord, word);
    return _DgnMakeStatus(DGN_ADAPTER_HAS_NO_MODEM);
}

uint8_t _DgnFqmCheckModeBits(DGN_ADAPTER_NODE* node, uint32_t mode) {
    if (node == nullptr || node->AdapterHandle == nullptr) return 0;
    const uint8_t bits = CsrByte(node->AdapterHandle, PAX_FQM_CSR_BYTE_1D) & 0x30;
    if (mode == 1) return bits == 0x20;
    if (mode == 3) return bits == 0x30;
    return 0;
}

// ---- Hooks --------------------------------------------------------------------------------------

PaxStatus _DgnFqmGetDefaultLinkSettings(DGN_ADAPTER_NODE* node, PaxLinkSettings* link) {
    if (node == nullptr || link == nullptr) return PAX_INVALID_PARAMETER;
    link->AutoNegEnabled = 1;
    link->AutoNegAdvertisedSpeedDuplex = 15;  // 10 and 100 Mbit/s, half and full duplex
    link->AutoNegAdvertisedFlowControl = 1;
    link->ForcedSpeedDuplex = 0;
    link->LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmGetSupportedTests(DGN_ADAPTER_NODE* node, uint32_t* count, uint32_t* codes) {
    if (node == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    DgnTestTypeList list{codes, *count, 0};
    for (const uint32_t code :
         {DGN_TEST_TYPE_EEPROM, DGN_TEST_TYPE_REGISTER, DGN_TEST_TYPE_INTERRUPT,
          DGN_TEST_TYPE_NETWORK, DGN_TEST_TYPE_PHY_LOOPBACK, DGN_TEST_TYPE_MAC_LOOPBACK,
          DGN_TEST_TYPE_EXTENDED_LOOPBACK, DGN_TEST_TYPE_LINK})
        list.Add(code);
    FlashInfo flash{};
    if (PaxGetFlashInfo(node->AdapterHandle, &flash) == PAX_SUCCESS && flash.FlashBarAddress != 0)
        list.Add(DGN_TEST_TYPE_FLASH);
    list.Add(DGN_TEST_TYPE_MODEM);
    list.Add(DGN_TEST_TYPE_EXTERNAL_LOOPBACK);
    const PaxMacType mac = PaxGetAdapterMacType(node->AdapterHandle);
    if (mac == PAX_FQM_MAC_PHY_032002A8 || mac == PAX_FQM_MAC_PHY_033002A8)
        list.Add(DGN_TEST_TYPE_TDR);
    // The list is always the whole answer: the count says how many codes there are.
    *count = list.Count;
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmUpdateStatistics(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* /*params*/) {
    if (node == nullptr) return PAX_INVALID_PARAMETER;
    PaxUpdatePacketCounts(node->AdapterHandle, 1, 0);
    const PaxFqmPrivateBlock* block = Private(node);
    if (block != nullptr) node->Statistics.PacketsSent = block->Statistics[0];
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmGet64BitTxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const PaxFqmPrivateBlock* block = Private(node);
    if (block == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[PAX_FQM_STAT_BYTES_SENT];
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmGet64BitRxCounter(DGN_ADAPTER_NODE* node, uint64_t* counter) {
    if (node == nullptr || counter == nullptr) return PAX_INVALID_PARAMETER;
    const PaxFqmPrivateBlock* block = Private(node);
    if (block == nullptr) return PAX_INVALID_PARAMETER;
    *counter = block->Statistics[PAX_FQM_STAT_BYTES_RECEIVED];
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmGetIeeeStatistics(DGN_ADAPTER_NODE* node, DGN_IEEE_STATISTICS* statistics) {
    if (node == nullptr || statistics == nullptr) return PAX_INVALID_PARAMETER;
    auto* record =
        static_cast<uint32_t*>(PaxAllocateMemory(DGN_FQM_SCRATCH_SIZE, __FILE__, __LINE__));
    if (record == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    const PaxStatus status =
        PaxGetAdapterStatistics(node->AdapterHandle, record, DGN_FQM_SCRATCH_SIZE);
    uint64_t* out[] = {&statistics->GoodPacketsReceived, &statistics->CrcErrors,
                       &statistics->MissedPackets};
    for (size_t i = 0; i < 3; ++i) std::memcpy(out[i], record + kIeeeWords[i], sizeof(uint64_t));
    PaxFreeAllocatedMemory(record, __FILE__, __LINE__);
    return status;
}

PaxStatus _DgnFqmCopyReceivedFrame(void*, void* rfd, const void* source, uint32_t length) {
    if (rfd == nullptr || (source == nullptr && length != 0)) return PAX_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(rfd);
    const auto show = [&](const char* format) {
        uint16_t status = 0, command = 0;
        uint32_t link = 0;
        std::memcpy(&status, bytes + kRfdStatus, sizeof status);
        std::memcpy(&command, bytes + kRfdCommand, sizeof command);
        std::memcpy(&link, bytes + kRfdLink, sizeof link);
        PaxPrintDebugMessage(kLine, format, command, status, link);
    };
    PaxPrintDebugMessage(kLine, "DataLength = %d\n", static_cast<int>(length));
    show("Precopy  Header: %x, Status %x, Link %x\n");
    uint32_t link = 0;
    std::memcpy(&link, bytes + kRfdLink, sizeof link);
    const uint32_t copied = length < kLargestFrame ? length : kLargestFrame;
    if (copied != 0) std::memcpy(bytes, source, copied);
    std::memcpy(bytes + kRfdLink, &link, sizeof link);
    show("Postcopy Header: %x, Status %x, Link %x\n");
    return length > kLargestFrame ? PAX_PACKET_TOO_LARGE : PAX_SUCCESS;
}
