// The 10 GbE physical function's port services: its lifecycle (start, stop, reset, PHY reset,
// interrupts), its link (reset with new settings, state, capabilities, change, pause timers and
// the loopback in force), the thin PHY, I2C, analog and LED operations over the chip code, and
// what the port is and has counted (MAC address, part number, media, statistics).
//
// The hardware statistic counters clear when read, so every query adds what it reads to the
// adapter's own 64-bit counters and hands the caller the sums.
#include "pax/adapters/module3/tenx_i_port.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_tarke.h"
#include "chipcode/tenx/tenx_yorva.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_features.h"
#include "pax/adapters/module3/tenx_txrx.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"

namespace {

// Registers of these services.
constexpr uint32_t kCtrl = 0x00000;
// _PaxTenxResetAdapter sets this bit and then polls for it to read 0 again.
constexpr uint32_t kCtrlReset = 0x8;
constexpr uint32_t kEsdp = 0x00020;
constexpr uint32_t kLedControl = 0x00200;
// Two paths read this register. _PaxTenxSetInterrupts reads it while disabling and drops the
// value, and _PaxTenxHasLinkChanged tests kLinkStatusChange in it.
constexpr uint32_t kInterruptCause = 0x00800;
constexpr uint32_t kInterruptMaskSet = 0x00880;
constexpr uint32_t kInterruptMaskClear = 0x00888;
constexpr uint32_t kInterruptThrottle = 0x00810;
constexpr uint32_t kInterruptMiscMask = 0x11068;
constexpr uint32_t kPauseTimers = 0x03200;
constexpr uint32_t kMacLoopback = 0x04240;
constexpr uint32_t kMacLoopbackEnable = 0x8000;
constexpr uint32_t kLinks = 0x042A4;
constexpr uint32_t kLinksUp = 0x40000000;
constexpr uint32_t kAutonegControl2 = 0x042A8;
constexpr uint32_t kLinkStatusChange = 0x100000;

// Device ids of the family's table on which a service decides.
constexpr uint16_t kTarkeQsfpDevice = 0x3A22;  // the tarke QSFP+ port
constexpr uint16_t kPhyFlashDevice = 0x3A4E;   // YorvaEM_x with an external PHY of its own

constexpr uint32_t kAnalogSemaphore = 8;  // TENX_GSSR_MAC_CSR_SM
// The bank number is written to this analog register before the banked access itself. The
// selection is state shared by whoever uses the analog registers, so the select and the access
// that depends on it must stay under one hold of the semaphore.
constexpr uint32_t kAnalogBankSelect = 0x1;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
PaxTenxAdapterInterface* Interface(PaxAdapterHandle handle) {
    return _PaxTenxInterface(handle);
}
tenx_hw* Hw(PaxAdapterHandle handle) {
    return _PaxTenxHw(handle);
}
// Drops the read's status. The value starts at 0, so a read that fails without storing anything
// shows up as a register of all zeros.
uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
void WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}
PaxMacType MacType(PaxAdapterHandle handle) {
    return Adapter(handle)->MacType;
}

// A chip-code result at a slot: 0 stays 0, an absent operation is "Not Implemented", any other
// failure the operation's own status. The chip code's negative error numbers are no status of
// this library, so none is handed on as it stands (the MAC address, analog and firmware-version
// operations included).
PaxStatus Translate(int32_t result, PaxStatus failure) {
    if (result == TENX_SUCCESS) return PAX_SUCCESS;
    if (result == TENX_NOT_IMPLEMENTED) return PAX_NOT_IMPLEMENTED;
    return failure;
}

// The analog registers' semaphore; a refusal is a hardware failure of the step that needed it.
PaxStatus AcquireAnalog(PaxAdapterHandle handle) {
    const int32_t result = tenx_acquire_swfw_semaphore(Hw(handle), kAnalogSemaphore);
    return Translate(result, PAX_HARDWARE_FAILURE);
}
void ReleaseAnalog(PaxAdapterHandle handle) {
    tenx_release_swfw_semaphore(Hw(handle), kAnalogSemaphore);
}

// An analog register of a bank, read under the analog semaphore with the bank selected first.
PaxStatus ReadBankedAnalog(PaxAdapterHandle handle, uint8_t bank, uint32_t reg, uint8_t* value) {
    // A refused semaphore returns at once, without a release, because nothing is held yet.
    PaxStatus status = AcquireAnalog(handle);
    if (status != PAX_SUCCESS) return status;
    status = _PaxTenxWriteAnalogRegister(handle, kAnalogBankSelect, bank);
    // If the bank select failed, the register is not read, since the value would come from
    // whichever bank was selected before. The release below runs on both outcomes.
    if (status == PAX_SUCCESS) status = _PaxTenxReadAnalogRegister(handle, reg, value);
    ReleaseAnalog(handle);
    return status;
}

}  // namespace

// ---- Slots ----------------------------------------------------------------------------------

namespace {
// The slots pass the link state as the record's first word.
PaxStatus ResetLinkSlot(PaxAdapterHandle handle, PaxLinkSettings* settings, PaxLinkState* state) {
    return PaxTenxResetLink(handle, settings, state);
}
PaxStatus GetLinkStateSlot(PaxAdapterHandle handle, PaxLinkState* state) {
    // PaxTenxGetLinkState checks the handle first. Through the slot, a null state is therefore
    // reported as an invalid parameter even when the handle is bad too.
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    return PaxTenxGetLinkState(handle, state);
}
PaxStatus SetInterruptsSlot(PaxAdapterHandle handle, uint32_t enable) {
    return _PaxTenxSetInterrupts(handle, enable);
}
}  // namespace

// ---- Receive addresses, offload record, the family constant and the decoded register pair -----

namespace {

// May return null, and the functions below use that as their handle check, testing the interface
// pointer instead of PAX_VALID_HANDLE.
PaxTenxAdapterInterface* Iface(PaxAdapterHandle handle) {
    return _PaxTenxInterface(handle);
}

// Bits first..first+width-1 of a value with their order reversed.
uint32_t Reversed(uint64_t value, uint32_t first, uint32_t width) {
    // The shift happens in 64 bits and the cut to 32 follows, so a field may lie anywhere in the
    // raw value. The width must stay below 32, since 1u << 32 is undefined; the widest field here
    // is 26 bits. With first 2 and width 4, raw bits 2 to 5 holding 0b0001 come out as 0b1000,
    // which is 8.
    return PaxReverseBits(static_cast<uint32_t>(value >> first) & ((1u << width) - 1), width);
}

// Joins two 32-bit registers into one raw value and cuts it into bit-reversed fields, using one of
// two layouts. An all-zero raw value returns before the record is touched. A Second out of range
// returns after the fields are written but without setting Valid. Nothing here clears a field, so
// the flags and Valid mean something only in a record the caller has zeroed.
PaxStatus DecodedRegisterPair(PaxAdapterHandle handle, void* record, bool tarka) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t low = 0, high = 0;
    PaxReadMacRegister32(handle, tarka ? 0x16004 : 0x1603C, &low);
    PaxReadMacRegister32(handle, tarka ? 0x16008 : 0x16040, &high);
    const uint64_t raw = uint64_t{high} << 32 | low;
    if (raw == 0) return PAX_NOT_IMPLEMENTED;
    auto* r = static_cast<PaxTenxDecodedRegisterPair*>(record);
    r->Raw = raw;
    // These three fields occupy raw bits 0 to 11 in both layouts: two bits, four bits and six
    // bits. The layouts part from bit 12 on.
    r->First = static_cast<uint8_t>(Reversed(raw, 0, 2));
    r->Second = static_cast<uint8_t>(Reversed(raw, 2, 4));
    r->Third = static_cast<uint8_t>(Reversed(raw, 6, 6));
    if (tarka) {
        r->Fourth = Reversed(raw, 12, 10);
        // Bits 22 to 35 make one 14-bit number, which is split after the reversal: the upper ten
        // bits go to Fifth and the low four to Sixth. For example, 0x1234 gives Fifth 0x123 and
        // Sixth 4.
        const uint32_t x = Reversed(raw, 22, 14);
        r->Fifth = x / 16;
        r->Sixth = static_cast<uint8_t>(x & 0xF);
        r->Seventh = static_cast<uint8_t>(Reversed(raw, 36, 7));
        r->Eighth = static_cast<uint8_t>(Reversed(raw, 43, 7));
        // In this layout the flag travels inside the 7-bit field, as bit 6 once the field is
        // reversed. It is moved out to its own member: 0x45 becomes the value 0x05 with the flag
        // set to 1. A field without the bit leaves its flag as it was.
        for (auto [value, flag] :
             {std::pair{&r->Seventh, &r->SeventhFlag}, {&r->Eighth, &r->EighthFlag}}) {
            if ((*value & 0x40) == 0) continue;
            *value = static_cast<uint8_t>(*value & ~0x40);
            *flag = 1;
        }
        r->Ninth = static_cast<uint8_t>((raw >> 50) & 1);
    } else {
        // Here each flag is a raw bit just below its 6-bit value: bit 12 for the value in bits 13
        // to 18, bit 19 for the value in bits 20 to 25. Fourth follows in bits 26 to 30 and Fifth
        // in bits 31 to 56. Sixth is not written in this layout.
        r->Fourth = Reversed(raw, 26, 5);
        r->Fifth = Reversed(raw, 31, 26);
        r->Seventh = static_cast<uint8_t>(Reversed(raw, 13, 6));
        r->SeventhFlag = static_cast<uint8_t>((raw >> 12) & 1);
        r->Eighth = static_cast<uint8_t>(Reversed(raw, 20, 6));
        r->EighthFlag = static_cast<uint8_t>((raw >> 19) & 1);
        r->Ninth = static_cast<uint8_t>((raw >> 63) & 1);
    }
    // Values from 6 to 12 inclusive are accepted. Anything else reports the pair as not
    // implemented, although the fields above are already filled, so callers must go by the status
    // or by Valid.
    if (r->Second < 6 || r->Second > 12) return PAX_NOT_IMPLEMENTED;
    r->Valid = 1;
    return PAX_SUCCESS;
}

}  // namespace

// Installed as the GetInterruptCauseMask slot. The handle is ignored, so the answer is the same
// for each adapter and even for an invalid handle.
uint32_t _PaxTenxGetFamilyConstant(PaxAdapterHandle) {
    return 0xFFFF;
}

PaxStatus _PaxTenxSetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* record) {
    if (!PAX_VALID_HANDLE(handle) || record == nullptr) return PAX_INVALID_PARAMETER;
    // The settings are only handed over to be kept; this function writes no register itself.
    PaxKeepOffloadSettings(handle, *record);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetMacAddressFilter(PaxAdapterHandle handle, uint32_t entry,
                                      const uint8_t* address) {
    PaxTenxAdapterInterface* iface = Iface(handle);
    if (iface == nullptr || address == nullptr) return PAX_INVALID_PARAMETER;
    // Entries are numbered from 0, so the count itself is already out of range.
    if (entry >= tenx_get_rar_entry_count(&iface->Hw)) return PAX_INVALID_PARAMETER;
    // The chip code works on a local copy, so the caller's const buffer is never passed to it.
    uint8_t copy[6];
    std::memcpy(copy, address, sizeof copy);
    tenx_set_rar(&iface->Hw, entry, copy, 0, 1);
    return PAX_SUCCESS;
}

// Walks the receive-address entries and answers true at the first valid one that both covers the
// queue's pool and holds the same six bytes. The meaning of an entry's pool value depends on the
// MAC type: a pool number on the tarka, a bit mask of pools elsewhere.
bool _PaxTenxIsMacAddressAcceptedOnQueue(PaxAdapterHandle handle, const uint8_t* address,
                                         uint32_t queue) {
    if (Iface(handle) == nullptr || address == nullptr) return false;
    uint32_t pools = 0, perPool = 1, mode = 0;
    PaxGetQsplitPoolLayout(handle, &pools, &perPool, &mode);
    // perPool is used as a divisor below, so a layout that reports 0 is treated as one queue per
    // pool.
    if (perPool == 0) perPool = 1;
    const bool tarka = PaxGetAdapterStructure(handle)->MacType == PAX_MAC_TENX_TARKA;
    const uint32_t count = PaxGetReceiveAddressCount(handle);
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[6] = {};
        uint64_t pool = 0;
        uint8_t valid = 0;
        // An entry that cannot be read or is not valid is passed over rather than ending the
        // search, because valid entries may follow it.
        if (_PaxTenxGetReceiveAddress(handle, i, entry, &pool, &valid) != PAX_SUCCESS || !valid)
            continue;
        bool serves = false;
        if (tarka) {
            serves = pool == queue || pool == queue % perPool;
        } else {
            // In mode 1 the bit is the number of the queue's pool, in the other modes the queue's
            // place within its pool. With two queues per pool, queue 5 tests bit 2 in mode 1 and
            // bit 1 otherwise.
            const uint32_t bit = mode == 1 ? queue / perPool : queue % perPool;
            // The range test must come first: shifting a 64-bit value by 64 or more is undefined.
            serves = bit < 64 && ((pool >> bit) & 1) != 0;
        }
        if (serves && std::memcmp(entry, address, sizeof entry) == 0) return true;
    }
    return false;
}

PaxStatus _PaxTenxReadDecodedRegisterPair(PaxAdapterHandle handle, void* record) {
    return DecodedRegisterPair(handle, record, false);
}

PaxStatus _PaxTenxtarkaReadDecodedRegisterPair(PaxAdapterHandle handle, void* record) {
    return DecodedRegisterPair(handle, record, true);
}

// Chooses between variants by the adapter's MacType and RevisionId, so both must be filled in
// before this runs. Several of the comparisons are by order, which makes the order of the
// PaxMacType values part of the logic.
void _PaxTenxSetPortFunctionPointers(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;
    const PaxMacType mac = adapter->MacType;

    s.StartAdapter = PaxTenxStartAdapter;
    s.StopAdapter = _PaxTenxStopAdapter;
    s.ResetAdapter = _PaxTenxResetAdapter;
    s.ResetPhy = _PaxTenxResetPhy;
    s.SetInterrupts = SetInterruptsSlot;

    s.ResetLink = ResetLinkSlot;
    s.GetLinkState = GetLinkStateSlot;
    s.GetLinkSettings = _PaxTenxGetLinkSettings;
    s.GetLinkCapabilities = _PaxTenxGetLinkCapabilities;
    s.HasLinkChanged = _PaxTenxHasLinkChanged;
    s.GetFlowControlTimerValue = _PaxTenxGetFlowControlTimerValue;
    s.SetFlowControlTimerValue = _PaxTenxSetFlowControlTimerValue;

    s.SetAdapterLed = _PaxTenxSetAdapterLed;
    s.BlinkAdapterLeds = _PaxTenxBlinkAdapterLeds;
    s.GetPhyAddress = _PaxTenxGetPhyAddress;
    s.SetPhyAddress = _PaxTenxSetPhyAddress;
    s.GetPhyId = _PaxTenxGetPhyId;
    s.ReadPhyRegister16 = _PaxTenxReadPhyRegister16;
    s.WritePhyRegister16 = _PaxTenxWritePhyRegister16;
    s.ReadPhyRegister16Ex = _PaxTenxReadPhyRegister16Ex;
    s.WritePhyRegister16Ex = _PaxTenxWritePhyRegister16Ex;
    s.GetExternalPhyFirmwareVersion = _PaxTenxGetExternalPhyFirmwareVersion;
    s.ReadI2CEeprom8 = _PaxTenxReadI2CEeprom8;
    s.WriteI2CEeprom8 = _PaxTenxWriteI2CEeprom8;
    s.ReadI2CByte = _PaxTenxReadI2CByte;
    s.WriteI2CByte = _PaxTenxWriteI2CByte;
    s.ReadI2CCombined = _PaxTenxReadI2CCombined;
    s.WriteI2CCombined = _PaxTenxWriteI2CCombined;
    s.ReadAnalogRegister8 = _PaxTenxReadAnalogRegister8;
    s.WriteAnalogRegister8 = _PaxTenxWriteAnalogRegister8;

    s.ReadAdapterMacAddress = _PaxTenxReadAdapterMacAddress;
    s.ReadPartNumber = _PaxTenxReadPartNumber;
    s.ReadPartNumberString = _PaxTenxReadPartNumberString;
    s.ClearAdapterStatistics = _PaxTenxClearAdapterStatistics;
    s.GetMediaType = _PaxTenxGetMediaType;
    s.GetSfpType = _PaxTenxGetSfpType;
    s.GetSupportedPhysicalLayer = _PaxTenxGetSupportedPhysicalLayer;
    s.GetMaximumFrameSize = _PaxTenxGetMaximumFrameSize;
    s.GetFifoSize = _PaxTenxGetFifoSize;
    s.GetFifoRange = _PaxTenxGetFifoRange;
    s.GetPacketBufferSize = _PaxTenxGetPacketBufferSize;
    s.GetPacketBufferRange = _PaxTenxGetPacketBufferRange;
    s.FillSupportedFeatures = _PaxTenxFillSupportedFeatures;
    s.HasFeature20000 = _PaxTenxHasFeature20000;
    s.GetInterruptCauseMask = _PaxTenxGetFamilyConstant;
    s.SetOffloadSettings = _PaxTenxSetTransmitOffload;
    s.SetMacAddressFilter = _PaxTenxSetMacAddressFilter;
    s.IsMacAddressAcceptedOnQueue = _PaxTenxIsMacAddressAcceptedOnQueue;
    // The general layout serves the tarke and the types ordered after it. The types ordered before
    // it get the tarka layout.
    s.ReadRegisterRecord = mac >= PAX_MAC_TENX_TARKE ? _PaxTenxReadDecodedRegisterPair
                                                     : _PaxTenxtarkaReadDecodedRegisterPair;
    s.GetReceiveAddressCount = _PaxTenxGetReceiveAddressCount;
    s.ReadFifo32 = mac == PAX_MAC_TENX_TARKA ? _PaxTenxtarkaReadFifo32 : _PaxTenxReadFifo32;
    s.WriteFifo32 = mac == PAX_MAC_TENX_TARKA ? _PaxTenxtarkaWriteFifo32 : _PaxTenxWriteFifo32;
    s.ReadPacketBuffer32 =
        mac == PAX_MAC_TENX_TARKA ? _PaxTenxtarkaReadPacketBuffer32 : _PaxTenxReadPacketBuffer32;
    _PaxTenxSetTxRxFunctionPointers(handle);
    s.GetSupportedLinkMode = _PaxTenxGetSupportedLinkMode;
    // For the types from yimda on, these three slots are not written here and keep whatever they
    // held.
    if (mac < PAX_MAC_TENX_YIMDA) {
        s.GetLinkMode = _PaxTenxGetLinkMode;
        s.SetLinkMode = _PaxTenxSetLinkMode;
        s.VornSetLineLoopback = _PaxTenxSetLineLoopback;
    }
    // A first-revision tarka counts as the later controllers do.
    const bool firstRevisionTarka = mac == PAX_MAC_TENX_TARKA && adapter->RevisionId == 0;
    s.GetAdapterStatistics = mac == PAX_MAC_TENX_TARKA && !firstRevisionTarka
                                 ? _PaxTenxtarkaGetAdapterStatistics
                                 : _PaxTenxGetAdapterStatistics;
}

// ---- Start, stop, reset and PHY reset ------------------------------------------------------

PaxStatus PaxTenxStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    tenx_hw* hw = Hw(handle);
    // A running adapter is left alone and reported as started. The work below happens only while
    // the chip code has the adapter marked as stopped.
    if (!hw->adapter_stopped) return PAX_SUCCESS;
    // The result is kept rather than acted on here. The queue resources are set up either way, and
    // only the FIFO modes and the transmit and receive defaults further down depend on it.
    const bool started = tenx_start_hw(hw) == TENX_SUCCESS;
    const bool txrx = (Adapter(handle)->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    if (txrx) {
        // The queues' resources and rings belong to the transmit and receive operations; where
        // they are not filled there is nothing to allocate.
        PaxStatus status = PaxAllocateTransmitResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxTenxStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = PaxAllocateAllReceiveResources(handle, 0xFFFFFFFFu, 0);
        if (status != PAX_SUCCESS && status != PAX_NOT_IMPLEMENTED) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "PaxTenxStartAdapter failed to allocate RX resources\n");
            return status;
        }
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Setting up tx/rx resources and programming HW descriptor ring "
                             "locations\n");
        _PaxTenxSetupTransmitAndReceiveStructures(handle);
    }
    if (started && txrx) {
        PaxTenxAdapterInterface* iface = Interface(handle);
        // The modes come from the interface record, which _PaxTenxResetAdapter sets to 0 before it
        // starts the adapter. They are applied before the transmit and receive defaults.
        _PaxTenxSetTxFifoMode(handle, iface->TxFifoMode);
        _PaxTenxSetRxFifoMode(handle, iface->RxFifoMode);
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Setup tx and rx defaults\n");
        PaxTenxSetupTxDefaults(handle);
        PaxTenxSetupRxDefaults(handle);
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Skipping TX/RX register setup.\n");
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxStopAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    tenx_stop_adapter(Hw(handle));
    return PAX_SUCCESS;
}

// Brings the hardware and the library's own view of it back to a known start: MAC reset, cleared
// buffer and queue state, start, then the stored link settings and loopback mode. The software
// state has to be cleared before the start, because the start reads the FIFO modes from it.
PaxStatus _PaxTenxResetAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxTenxAdapterInterface* iface = Interface(handle);
    tenx_hw* hw = &iface->Hw;
    const PaxMacType mac = adapter->MacType;

    if (mac < PAX_MAC_TENX_YIMDA) {
        // Only the types before yimda get this explicit reset ahead of the chip code's own. The
        // bit is added to the current register value so that the other control bits keep their
        // state.
        WriteRegister(handle, kCtrl, ReadRegister(handle, kCtrl) | kCtrlReset);
        PaxSleepMilliseconds(1);
        // Polls at most ten times, about a microsecond apart, so a bit that stays set cannot hang
        // the caller. The code goes on after the last poll whatever the bit reads.
        for (int i = 0; i < 10; ++i) {
            PaxSleepMicroseconds(1);
            if (!(ReadRegister(handle, kCtrl) & kCtrlReset)) break;
        }
        // The wait runs in full even when the reset bit cleared at once, and the PHY is
        // initialised and identified again only after it.
        PaxSleepMilliseconds(50);
        _PaxTenxInitializePhy(handle);
    }
    // While the reset runs the chip code's PHY reset skips its over-temperature test.
    hw->phy.reset_if_overtemp = 1;
    // A blocked PHY reset lets the MAC reset test the link and choose its reset by it.
    hw->force_full_reset = PaxIsPhyResetBlocked(handle) ? 0 : 1;
    tenx_reset_hw(hw);
    // This PHY type is given its speeds again after the reset, 10 Gb and 1 Gb together, while
    // reset_if_overtemp is still raised.
    if (hw->phy.type == TENX_PHY_BASE_T_2)
        tenx_setup_phy_link_speed(hw, PAX_TENX_SPEED_10G | PAX_TENX_SPEED_1G, false);
    hw->phy.reset_if_overtemp = 0;

    // The descriptors' buffer indexes are forgotten before the start, so that no descriptor is
    // matched with a buffer from before the reset.
    _PaxTenxResetTransmitBuffers(handle);
    adapter->EnabledFeatures = 0x50;
    // The current queue is recorded twice, through these calls and in the interface record below.
    // Both go back to 0 together; the pause timer functions, for instance, use the interface's
    // copy.
    PaxSetCurrentTxQueue(handle, 0);
    PaxSetCurrentRxQueue(handle, 0);
    if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) _PaxTenxSetInUseBit(handle, true);
    iface->CurrentTxQueue = 0;
    iface->CurrentRxQueue = 0;
    iface->RxFifoMode = 0;
    iface->TxFifoMode = 0;
    // Sizes in bytes: 320 KB on the tarka and 160 KB on the others for transmit, 384 KB from yimda
    // on and 512 KB before it for receive.
    iface->TxFifoSize = mac == PAX_MAC_TENX_TARKA ? 0x50000 : 0x28000;
    iface->RxFifoSize = mac >= PAX_MAC_TENX_YIMDA ? 0x60000 : 0x80000;

    // The status is held until the end, so the link settings and the loopback mode are restored
    // even when the start failed.
    const PaxStatus status = PaxStartAdapter(handle);
    _PaxTenxInitializeLinkSettings(handle, &adapter->LinkSettings);
    _PaxTenxUpdateLoopbackMode(handle, &adapter->LinkSettings);
    // Double VLAN is switched off if at least one of these three feature bits is supported.
    if (adapter->SupportedFeatures & (0x10000000 | 0x20000000 | 0x40000000))
        PaxSetDoubleVlan(handle, false);
    return status;
}

PaxStatus _PaxTenxResetPhy(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Calling into shared code to reset the PHY\n");
    uint32_t index = 0;
    // Moves the shared code's messages under the reset debug mask for the length of this call. The
    // push can fail, and the pop below runs only when it succeeded, so that a mask pushed by
    // someone else is not removed.
    const bool pushed =
        PaxPushDebugMask(PAX_DEBUG_ADAPTER_RESET, PAX_DEBUG_SHARED_CODE, &index, 1) == PAX_SUCCESS;
    tenx_hw* hw = Hw(handle);
    hw->phy.reset_if_overtemp = 1;
    const int32_t result = tenx_reset_phy(hw);
    hw->phy.reset_if_overtemp = 0;
    if (pushed) PaxPopDebugMask(PAX_DEBUG_ADAPTER_RESET, index);
    return Translate(result, PAX_ADAPTER_RESET_FAILED);
}

// Only the value 1 enables. Any other value, not just 0, takes the disable path: throttle to 0,
// mask all causes, read the cause register, then write the miscellaneous mask, with a microsecond
// after each step.
PaxStatus _PaxTenxSetInterrupts(PaxAdapterHandle handle, uint32_t enable) {
    if (enable == 1) {
        WriteRegister(handle, kInterruptMaskSet, 0xFFFFFFFFu);
        return PAX_SUCCESS;
    }
    WriteRegister(handle, kInterruptThrottle, 0);
    PaxSleepMicroseconds(1);
    WriteRegister(handle, kInterruptMaskClear, 0xFFFFFFFFu);
    PaxSleepMicroseconds(1);
    // The value is dropped on purpose; the read itself is the step. It follows the masking, so
    // that no enabled cause is left to raise an interrupt after it.
    ReadRegister(handle, kInterruptCause);
    PaxSleepMicroseconds(1);
    WriteRegister(handle, kInterruptMiscMask, 0xFFFFF);
    PaxSleepMicroseconds(1);
    return PAX_SUCCESS;
}

int32_t _PaxTenxInitializePhy(PaxAdapterHandle handle) {
    tenx_hw* hw = Hw(handle);
    // The init operation is optional in the chip code's table, hence the null test. Identification
    // runs in either case, and its raw chip-code result is what this function returns.
    if (hw->phy.ops.init != nullptr) hw->phy.ops.init(hw);
    return tenx_identify_phy(hw);
}

PaxStatus _PaxTenxResetTransmitBuffers(PaxAdapterHandle handle) {
    PaxTenxAdapterInterface* iface = Interface(handle);
    // Before the queues exist there is nothing to reset, and that counts as success.
    // _PaxTenxResetAdapter may therefore call this at any stage.
    if (iface->TxQueues == nullptr) return PAX_SUCCESS;
    _PaxResetTransmitBuffers(handle);
    const uint32_t count = PaxGetTransmitQueueCount(handle);
    // Bounded by both the common layer's count and the length of the interface's array, so a
    // disagreement between the two cannot run past the array.
    for (uint32_t q = 0; q < count && q < iface->TxQueueCount; ++q) {
        PaxTenxTxQueue& tx = iface->TxQueues[q];
        // 0xFFFFFFFF marks a descriptor without a buffer; 0 would be a valid index. A queue whose
        // index array is not allocated is skipped by the loop condition.
        for (uint32_t i = 0; tx.BufferIndexes != nullptr && i < tx.DescriptorCount; ++i)
            tx.BufferIndexes[i] = 0xFFFFFFFFu;
    }
    return PAX_SUCCESS;
}

// ---- Link reset, link state and loopback detection -----------------------------------------

namespace {

void LogSettings(const PaxLinkSettings& settings) {
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "PaxTenxResetLink - New specified settings:\n");
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegEnabled               = %d\n",
                         settings.AutoNegEnabled);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedFlowControl = 0x%X\n",
                         settings.AutoNegAdvertisedFlowControl);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                         settings.AutoNegAdvertisedSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " ForcedSpeedDuplex            = 0x%X\n",
                         settings.ForcedSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, " LoopbackMode                 = 0x%X\n",
                         settings.LoopbackMode);
}

// Pairs a speed bit with its debug text. PaxTenxGetLinkState looks for the row equal to the speed
// the chip code reports.
struct SpeedText {
    uint32_t speed;
    const char* text;
};
constexpr SpeedText kSpeedTexts[] = {
    {PAX_TENX_SPEED_10G, "10gb full link found.\n"},
    {PAX_TENX_SPEED_5G, "5gb full link found.\n"},
    {PAX_TENX_SPEED_2_5G, "2.5gb full link found.\n"},
    {PAX_TENX_SPEED_1G, "1gb full link found.\n"},
    {PAX_TENX_SPEED_100M, "100mb full link found.\n"},
    {PAX_TENX_SPEED_10M, "10mb full link found.\n"},
};

}  // namespace

PaxStatus PaxTenxResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings,
                           PaxLinkState* state) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_LINK_RESET,
                         "Entering PaxTenxResetLink ....\n");
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxLinkSettings scratch{};
    const PaxLinkSettings* chosen = nullptr;
    if (settings != nullptr) {
        adapter->LinkSettings = *settings;
        LogSettings(*settings);
        chosen = settings;
    } else if (PaxGetLinkSettings(handle, &scratch) == PAX_SUCCESS) {
        chosen = &scratch;
    }

    // This status survives only when the caller passed no settings and the stored ones could not
    // be read. Each other path below replaces it.
    PaxStatus status = PAX_NOT_ENOUGH_SPACE;
    uint32_t speeds = 0;
    // A loopback request needs no link partner, so the speeds are not checked against the
    // capabilities and remain 0. They are not used later either, because tenx_setup_link runs only
    // without loopback.
    if (chosen != nullptr && chosen->LoopbackMode != PAX_LOOPBACK_MODE_NONE) {
        status = PAX_SUCCESS;
    } else if (chosen != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "PAX_LOOPBACK_MODE_NONE is set\n");
        uint32_t capabilities = 0;
        PaxGetLinkCapabilities(handle, &capabilities);
        status = PAX_INVALID_PARAMETER;
        if (chosen->AutoNegEnabled == 1) {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Autoneg link reset\n");
            // Each requested speed must be among the capabilities: masking those out has to leave
            // nothing. Asking for 10 Gb and 1 Gb on a port capable of 10 Gb alone leaves the 1 Gb
            // bit, and the whole request is refused rather than trimmed.
            if ((chosen->AutoNegAdvertisedSpeedDuplex & ~capabilities) == 0) {
                speeds = chosen->AutoNegAdvertisedSpeedDuplex;
                status = PAX_SUCCESS;
            } else {
                PaxPrintDebugMessage(
                    PAX_DEBUG_LINK_RESET,
                    "Unsupported autoneg speed settings 0x%X, adapter capabilities 0x%X\n",
                    chosen->AutoNegAdvertisedSpeedDuplex, capabilities);
            }
        } else if ((chosen->ForcedSpeedDuplex & ~capabilities) == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Forced link reset\n");
            speeds = chosen->ForcedSpeedDuplex;
            status = PAX_SUCCESS;
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Forcing an unsupported speed\n");
        }
    }

    if (status == PAX_SUCCESS) {
        adapter->LinkSettings = *chosen;
        // Loopback is brought in line first, so that tenx_setup_link below works on a port that
        // has already been taken out of any earlier loopback.
        _PaxTenxUpdateLoopbackMode(handle, &adapter->LinkSettings);
        tenx_hw* hw = Hw(handle);
        if (adapter->LinkSettings.LoopbackMode == PAX_LOOPBACK_MODE_NONE) {
            PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Calling tenx_setup_link\n");
            tenx_setup_link(hw, speeds, false);
        }
        // On the tarke, entering transceiver loopback ends with a pipeline reset, in the place
        // where the other case sets up a link.
        if (adapter->MacType == PAX_MAC_TENX_TARKE &&
            adapter->LinkSettings.LoopbackMode == PAX_LOOPBACK_MODE_TRANSCEIVER)
            tenx_reset_pipeline_tarke(hw);
    }
    // The state is filled in even when the request was refused, so the caller sees the link as it
    // is now.
    if (state != nullptr) PaxGetLinkState(handle, state);
    // The tarka gets this pause after each call that passed the handle check, successful or not. A
    // caller that polls should expect it.
    if (adapter->MacType == PAX_MAC_TENX_TARKA) PaxSleepMilliseconds(150);
    return status;
}

// Makes the hardware match settings->LoopbackMode by reading the mode in force, undoing it and
// applying the wanted one. The pointer is used without a null test, so it must be valid.
PaxStatus _PaxTenxUpdateLoopbackMode(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    // On the tarka the analog loopback is cleared before the mode is read. The comparison below
    // therefore sees the state after the clearing, not the one the port was in on entry.
    if (MacType(handle) == PAX_MAC_TENX_TARKA) _PaxTenxClearAnalogLoopback(handle);
    uint32_t current = 0;
    PaxStatus status = _PaxTenxGetLoopbackMode(handle, &current);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_LINK_RESET,
                             "_PaxTenxGetLoopbackMode failed!\n");
        return status;
    }
    // When the hardware already agrees, only the record is updated, which avoids disturbing the
    // port with a needless revert and apply.
    if (current == settings->LoopbackMode) {
        Interface(handle)->LoopbackMode = current;
        return PAX_SUCCESS;
    }
    // A failed revert is logged, but the new mode is still applied. The status returned is that of
    // the apply alone.
    status = _PaxTenxRevertLoopbackMode(handle, current);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_LINK_RESET,
                             "_PaxTenxRevertLoopbackMode failed!\n");
    status = _PaxTenxApplyLoopbackMode(handle, settings->LoopbackMode);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_LINK_RESET,
                             "_PaxTenxApplyLoopbackMode failed!\n");
    return status;
}

// Works out the loopback mode from the hardware, not from the stored settings. MAC loopback is
// tested first and ends the search. After that, the media type, PHY type and MAC type decide which
// register to look at. The mode is set to NONE before any test, so the caller has a defined value
// even when a later read fails.
PaxStatus _PaxTenxGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    if (mode == nullptr) return PAX_INVALID_PARAMETER;
    *mode = PAX_LOOPBACK_MODE_NONE;
    tenx_hw* hw = Hw(handle);
    const PaxMacType mac = MacType(handle);
    if (ReadRegister(handle, kMacLoopback) & kMacLoopbackEnable) {
        *mode = PAX_LOOPBACK_MODE_MAC;
        return PAX_SUCCESS;
    }
    const bool portB = hw->bus.lan_id != 0;
    // Media type 0 is copper, which is handled by the switch further down. Every other value, the
    // unknown 0xFFFF included, is examined here.
    if (PaxGetMediaType(handle) != 0) {
        if (mac == PAX_MAC_TENX_TARKA) {
            uint8_t value = 0;
            _PaxTenxReadAnalogRegister(handle, 0x24, &value);
            if (value & 0x1) *mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
        } else if (hw->phy.type == TENX_PHY_INTERNAL_A) {
            uint32_t value = 0;
            // Each of the two ports has its own copy of this register, and the chip code's lan_id
            // picks the address.
            PaxReadSbXfabRegister32(handle, portB ? 0x8E08 : 0x4E08, 0, &value);
            if (value & 0x20000) *mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
        } else if (hw->phy.type == TENX_PHY_INTERNAL_B) {
            uint32_t value = 0;
            PaxReadSbXfabRegister32(handle, portB ? 0x8000 : 0x4000, 1, &value);
            if (value & 0x20) *mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
        } else if (mac == PAX_MAC_TENX_TARKE) {
            uint8_t value = 0;
            PaxStatus status = ReadBankedAnalog(handle, 4, 0x86, &value);
            if (status != PAX_SUCCESS) return status;
            if (value & 0x2) *mode = PAX_LOOPBACK_MODE_TRANSCEIVER;
            // This test comes second and overrides the transceiver result. The external mode needs
            // both the 0x30000 field of the register to equal 0x20000 and the analog register to
            // read exactly 0x40.
            if (Adapter(handle)->DeviceId == PAX_TENX_TARKE_SFP_DEVICE &&
                (ReadRegister(handle, kAutonegControl2) & 0x30000) == 0x20000) {
                status = ReadBankedAnalog(handle, 7, 0x3, &value);
                if (status != PAX_SUCCESS) return status;
                if (value == 0x40) *mode = PAX_LOOPBACK_MODE_EXTERNAL;
            }
        }
        return PAX_SUCCESS;
    }
    // A copper PHY not identified yet is identified first: its type decides where to look.
    if (hw->phy.type == TENX_PHY_UNKNOWN) tenx_identify_phy(hw);
    switch (hw->phy.type) {
        case TENX_PHY_TNX:
        case TENX_PHY_BASE_T_1:
        case TENX_PHY_BASE_T_2: {
            uint16_t value = 0;
            // The external test comes first and returns, so it wins over the PHY loopback bits.
            // The chain also keeps the PHY from being read at this address on MAC types before
            // yimda, and tests the value only after a successful read.
            if (mac >= PAX_MAC_TENX_YIMDA &&
                tenx_read_phy_reg(hw, 0xE400, 1, &value) == TENX_SUCCESS && (value & 0x8000)) {
                *mode = PAX_LOOPBACK_MODE_EXTERNAL;
                return PAX_SUCCESS;
            }
            if (mac == PAX_MAC_TENX_YORVA &&
                tenx_read_phy_reg(hw, 0xC47A, 30, &value) == TENX_SUCCESS && (value & 0x800))
                *mode = PAX_LOOPBACK_MODE_PHY;
            // Device 3, register 0 is the standard PCS control register, whose bit 14 turns on
            // loopback. It is read in addition to the yorva's own register above, and either one
            // is enough to report PHY loopback.
            if (tenx_read_phy_reg(hw, 0x0, 3, &value) == TENX_SUCCESS && (value & 0x4000))
                *mode = PAX_LOOPBACK_MODE_PHY;
            return PAX_SUCCESS;
        }
        // This PHY type has no loopback test here, so it succeeds with NONE. Unlisted types also
        // leave NONE in the mode, but report it as not implemented.
        case TENX_PHY_EXT_2:
            return PAX_SUCCESS;
        default:
            return PAX_NOT_IMPLEMENTED;
    }
}

PaxStatus PaxTenxGetLinkState(PaxAdapterHandle handle, PaxLinkState* state) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (state == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    tenx_hw* hw = Hw(handle);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Checking for loopback mode\n");
    uint32_t loopback = 0;
    // The status is not used: a failed detection does not fail the link query. The state then
    // carries whatever mode had been found by that point, NONE unless a test had already matched.
    _PaxTenxGetLoopbackMode(handle, &loopback);
    state->LoopbackMode = loopback;
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                         "No loopback mode. reading the LINKS register 0x42A4.\n");
    _PaxTenxInitializePhy(handle);
    uint32_t speed = 0;
    bool up = false;
    tenx_check_link(hw, &speed, &up, false);
    // A multispeed fibre port without link gets one link reset with the stored settings and is
    // then checked again. The state argument must remain null: PaxTenxResetLink fills a non-null
    // state by asking for the link state, which would lead back here.
    if (!up && hw->phy.multispeed_fiber) {
        PaxResetLink(handle, nullptr, nullptr);
        tenx_check_link(hw, &speed, &up, false);
    }
    // For this PHY type a pending alarm may be what keeps the link down, so it is handled before
    // one more check. As with the fibre case, a query on a port that is down can therefore act on
    // the hardware.
    if (!up && hw->phy.type == TENX_PHY_BASE_T_2) {
        tenx_handle_phy_alarm(hw);
        tenx_check_link(hw, &speed, &up, true);
    }
    state->Size = sizeof(PaxLinkState);
    if (up) {
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                             "Links up bit Bit 30 indicates adapter has link.\n");
        state->LinkEstablished = 1;
        state->MediaPresent = 1;
        for (const SpeedText& row : kSpeedTexts) {
            if (speed != row.speed) continue;
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "%s", row.text);
            state->LinkSpeedDuplex = row.speed;
        }
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_GET_LINK,
                             "No Link according to bit 30 of LINKS register.\n");
        state->LinkSpeedDuplex = 0;
        state->LinkEstablished = 0;
        state->MediaPresent = 0;
    }
    // Taken from the stored settings: it is the flow control the port advertises, not a negotiated
    // result read from the hardware.
    state->LinkFlowControl = adapter->LinkSettings.AutoNegAdvertisedFlowControl;
    state->MediaType = _PaxTenxGetMediaType(handle);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "PaxTenxGetLinkState: returning(%08X)\n", 0);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkEstablished = %d\n", state->LinkEstablished);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LinkSpeedDuplex = 0x%x\n", state->LinkSpeedDuplex);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " MediaType       = %d\n", state->MediaType);
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, " LoopbackMode    = 0x%x\n", state->LoopbackMode);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    *settings = Adapter(handle)->LinkSettings;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds) {
    if (handle == nullptr || speeds == nullptr) return PAX_INVALID_PARAMETER;
    _PaxTenxInitializePhy(handle);
    uint32_t chip = 0;
    bool autoneg = false;
    // The chip code also reports whether autonegotiation applies, but the caller is not told. Its
    // speed bits are cut to those in PAX_TENX_SPEEDS below.
    tenx_get_link_capabilities(Hw(handle), &chip, &autoneg);
    *speeds = chip & PAX_TENX_SPEEDS;
    return PAX_SUCCESS;
}

uint32_t _PaxTenxHasLinkChanged(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    // The cause register is asked first, and its link bit settles the answer for all types. The
    // tests below are for ports where a change may have to be found by looking at the port.
    if (ReadRegister(handle, kInterruptCause) & kLinkStatusChange) return 1;
    tenx_hw* hw = Hw(handle);
    if (hw->phy.multispeed_fiber)
        return !(ReadRegister(handle, kEsdp) & 0x1) && !(ReadRegister(handle, kLinks) & kLinksUp);
    // This query is not passive. If the PHY reports a changed link, the internal link is set up
    // again before 1 is returned. Ports with bit 0x1000000 set in nw_mng_if_sel are left alone and
    // report no change.
    if (hw->phy.type == TENX_PHY_BASE_T_2 && !(hw->phy.nw_mng_if_sel & 0x1000000)) {
        bool changed = false;
        tenx_check_phy_alarms_Yorvaem(hw, &changed);
        if (changed) tenx_setup_internal_phy_link(hw);
        return changed ? 1 : 0;
    }
    return 0;
}

namespace {
// Each 32-bit register holds the 16-bit timers of two queues, the even one in the lower half. For
// queue 5 the register is 0x3200 + 4 * 2 = 0x3208 and upper is true.
uint32_t PauseTimerRegister(PaxAdapterHandle handle, bool* upper) {
    const uint32_t queue = Interface(handle)->CurrentTxQueue;
    *upper = (queue & 1) != 0;
    return kPauseTimers + 4 * (queue / 2);
}
}  // namespace

PaxStatus _PaxTenxGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    bool upper = false;
    const uint32_t timers = ReadRegister(handle, PauseTimerRegister(handle, &upper));
    *value = upper ? timers >> 16 : timers & 0xFFFF;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    bool upper = false;
    const uint32_t reg = PauseTimerRegister(handle, &upper);
    const uint32_t timers = ReadRegister(handle, reg);
    // Only the low 16 bits are kept, so 0x12345 is stored as 0x2345. The other half of the
    // register belongs to the neighbouring queue and is written back unchanged.
    const uint32_t half = value & 0xFFFF;
    WriteRegister(handle, reg,
                  upper ? (timers & 0xFFFF) | half << 16 : (timers & 0xFFFF0000u) | half);
    return PAX_SUCCESS;
}

// ---- PHY, I2C and analog registers and the LED ---------------------------------------------

uint32_t _PaxTenxGetPhyAddress(PaxAdapterHandle handle) {
    return Hw(handle)->phy.addr;
}

PaxStatus _PaxTenxSetPhyAddress(PaxAdapterHandle handle, uint32_t address) {
    // PHY addresses on the management bus have five bits, so 0 to 31 is the whole range.
    if (!PAX_VALID_HANDLE(handle) || address >= 32) return PAX_INVALID_PARAMETER;
    Hw(handle)->phy.addr = address;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetPhyId(PaxAdapterHandle handle, uint32_t* id) {
    if (!PAX_VALID_HANDLE(handle) || id == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = Hw(handle);
    // An id of 0 stands for a PHY not identified yet. Identification is tried once per call while
    // the id is 0, and 0 is still handed out with success if it finds nothing.
    if (hw->phy.id == 0) tenx_identify_phy(hw);
    *id = hw->phy.id;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetExternalPhyFirmwareVersion(PaxAdapterHandle handle, uint32_t* version) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (version == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = Hw(handle);
    if (hw->phy.type != TENX_PHY_TNX && hw->phy.type != TENX_PHY_BASE_T_1)
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    uint16_t word = 0;
    // The chip code's negative error numbers are no status of this library: a failed PHY read
    // is reported as the hardware failure it is.
    const PaxStatus status =
        Translate(tenx_get_phy_firmware_version(hw, &word), PAX_HARDWARE_FAILURE);
    // The 16-bit version is widened for the caller. On failure the caller's variable is left
    // untouched.
    if (status == PAX_SUCCESS) *version = word;
    return status;
}

PaxStatus _PaxTenxReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    // Without a device argument, device 1 is used, which in the standard register map is the
    // PMA/PMD.
    return _PaxTenxReadPhyRegister16Ex(handle, 1, reg, value);
}

PaxStatus _PaxTenxWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    return _PaxTenxWritePhyRegister16Ex(handle, 1, reg, value);
}

PaxStatus _PaxTenxReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                      uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    // The chip code takes the register before the device, the reverse of this function's order.
    // Both are plain integers, so a swap would compile without complaint.
    return tenx_read_phy_reg(Hw(handle), reg, device, value) == TENX_SUCCESS ? PAX_SUCCESS
                                                                             : PAX_HARDWARE_FAILURE;
}

PaxStatus _PaxTenxWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                       uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return tenx_write_phy_reg(Hw(handle), reg, device, value) == TENX_SUCCESS
               ? PAX_SUCCESS
               : PAX_HARDWARE_FAILURE;
}

// A plain access: it neither takes the semaphore nor selects a bank. On a banked MAC it reads from
// the bank selected last, so callers there do both first, as ReadBankedAnalog does.
PaxStatus _PaxTenxReadAnalogRegister(PaxAdapterHandle handle, uint32_t reg, uint8_t* value) {
    if (value == nullptr || !PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return Translate(tenx_read_analog_reg8(Hw(handle), reg, value), PAX_HARDWARE_FAILURE);
}

PaxStatus _PaxTenxWriteAnalogRegister(PaxAdapterHandle handle, uint32_t reg, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return Translate(tenx_write_analog_reg8(Hw(handle), reg, value), PAX_HARDWARE_FAILURE);
}

PaxStatus _PaxTenxReadAnalogRegister8(PaxAdapterHandle handle, uint32_t bank, uint32_t reg,
                                      uint8_t* value) {
    if (value == nullptr || !PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    // The tarka's analog registers are not banked, so the bank argument is ignored, and even one
    // that is out of range is accepted.
    if (MacType(handle) == PAX_MAC_TENX_TARKA)
        return _PaxTenxReadAnalogRegister(handle, reg, value);
    // Banks 0 to 14 are accepted. The check is also what makes the cast to 8 bits below lossless.
    if (bank >= 15) return PAX_INVALID_PARAMETER;
    return ReadBankedAnalog(handle, static_cast<uint8_t>(bank), reg, value);
}

PaxStatus _PaxTenxWriteAnalogRegister8(PaxAdapterHandle handle, uint32_t bank, uint32_t reg,
                                       uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    if (MacType(handle) == PAX_MAC_TENX_TARKA)
        return _PaxTenxWriteAnalogRegister(handle, reg, value);
    if (bank >= 15) return PAX_INVALID_PARAMETER;
    // Bank select and write are done under a single hold of the semaphore; released in between,
    // another holder could select a different bank and the write would land there. A failed select
    // skips the write but still reaches the release.
    PaxStatus status = AcquireAnalog(handle);
    if (status != PAX_SUCCESS) return status;
    status = _PaxTenxWriteAnalogRegister(handle, kAnalogBankSelect, static_cast<uint8_t>(bank));
    if (status == PAX_SUCCESS) status = _PaxTenxWriteAnalogRegister(handle, reg, value);
    ReleaseAnalog(handle);
    return status;
}

PaxStatus _PaxTenxReadI2CByte(PaxAdapterHandle handle, uint32_t a, uint32_t b, uint8_t* data) {
    return static_cast<PaxStatus>(
        tenx_read_i2c_byte(Hw(handle), static_cast<uint8_t>(a), static_cast<uint8_t>(b), data));
}

PaxStatus _PaxTenxWriteI2CByte(PaxAdapterHandle handle, uint32_t a, uint32_t b, uint8_t data) {
    return static_cast<PaxStatus>(
        tenx_write_i2c_byte(Hw(handle), static_cast<uint8_t>(a), static_cast<uint8_t>(b), data));
}

PaxStatus _PaxTenxReadI2CCombined(PaxAdapterHandle handle, uint16_t reg, uint16_t* data,
                                  uint8_t address) {
    // The address is the last parameter of this function but comes ahead of the register in the
    // chip code's call. The write counterpart reorders in the same way.
    return static_cast<PaxStatus>(tenx_read_i2c_combined(Hw(handle), address, reg, data));
}

PaxStatus _PaxTenxWriteI2CCombined(PaxAdapterHandle handle, uint16_t reg, uint16_t data,
                                   uint8_t address) {
    return static_cast<PaxStatus>(tenx_write_i2c_combined(Hw(handle), address, reg, data));
}

PaxStatus _PaxTenxReadI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t* data) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return static_cast<PaxStatus>(
        tenx_read_i2c_eeprom(Hw(handle), static_cast<uint8_t>(offset), data));
}

PaxStatus _PaxTenxWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t data) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_PARAMETER;
    return static_cast<PaxStatus>(
        tenx_write_i2c_eeprom(Hw(handle), static_cast<uint8_t>(offset), data));
}

PaxStatus _PaxTenxSetAdapterLed(PaxAdapterHandle handle, bool on) {
    const PaxMacType mac = MacType(handle);
    // Both yorvaEM types use LED 0, all others LED 2.
    const uint32_t led = mac == PAX_MAC_TENX_YORVAEM_X || mac == PAX_MAC_TENX_YORVAEM_A ? 0 : 2;
    tenx_hw* hw = Hw(handle);
    if (on)
        tenx_led_on(hw, led);
    else
        tenx_led_off(hw, led);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs) {
    const PaxMacType mac = MacType(handle);
    const uint16_t device = Adapter(handle)->DeviceId;
    tenx_hw* hw = Hw(handle);
    // The register is saved whole before anything changes it, and put back as the last step that
    // touches it.
    const uint32_t saved = ReadRegister(handle, kLedControl);
    const bool phyLed = mac == PAX_MAC_TENX_YORVAEM_X && device == kPhyFlashDevice;
    uint16_t savedPhy = 0;
    if (mac == PAX_MAC_TENX_YIMDA) {
        // Only one byte of the control register is replaced, the rest keeps its value. A saved
        // 0x00123456 becomes 0x0012344E here, and 0x00124E56 in the tarke QSFP+ case below, which
        // uses the next byte.
        WriteRegister(handle, kLedControl, (saved & ~0xFFu) | 0x4E);
    } else if (mac == PAX_MAC_TENX_TARKE && device == kTarkeQsfpDevice) {
        WriteRegister(handle, kLedControl, (saved & ~0xFF00u) | 0x4E00);
    } else if (phyLed) {
        // On this port the PHY register is saved and zeroed for the time of the blinking and
        // rewritten at the end. savedPhy starts at 0, which is what goes back if the read stores
        // nothing.
        tenx_read_phy_reg(hw, 0xC430, 30, &savedPhy);
        tenx_write_phy_reg(hw, 0xC430, 30, 0);
    }
    // An interval of 0 would never advance the loop below, so it skips the blinking altogether.
    if (seconds != 0 && intervalMs != 0) {
        bool on = true;
        // Counted in 64 bits because seconds * 1000 leaves 32 bits above about 4.29 million
        // seconds. The total is rounded up to whole intervals: 1 second at 300 ms makes four
        // switches, at 0, 300, 600 and 900, and lasts 1200 ms.
        for (uint64_t waited = 0; waited < uint64_t{seconds} * 1000; waited += intervalMs) {
            PaxSetAdapterLed(handle, on);
            on = !on;
            PaxSleepMilliseconds(intervalMs);
        }
    }
    // The LED is switched off before the saved register values return, so that the restored
    // settings are the ones that remain. The status returned is that of this last switch; those in
    // the loop are not looked at.
    const PaxStatus status = PaxSetAdapterLed(handle, false);
    WriteRegister(handle, kLedControl, saved);
    if (phyLed) tenx_write_phy_reg(hw, 0xC430, 30, savedPhy);
    return status;
}

// ---- MAC address, part number, media type and statistics -----------------------------------

PaxStatus _PaxTenxReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* address) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (address == nullptr) return PAX_INVALID_PARAMETER;
    return Translate(tenx_get_mac_addr(Hw(handle), address), PAX_EEPROM_READ_FAILED);
}

PaxStatus _PaxTenxReadPartNumber(PaxAdapterHandle handle, uint32_t* partNumber) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (partNumber == nullptr) return PAX_INVALID_PARAMETER;
    // Unlike the neighbours that go through Translate, each failure is reported as a failed EEPROM
    // read here, an absent operation included.
    return tenx_read_pba_num(Hw(handle), partNumber) == TENX_SUCCESS ? PAX_SUCCESS
                                                                     : PAX_EEPROM_READ_FAILED;
}

PaxStatus _PaxTenxReadPartNumberString(PaxAdapterHandle handle, char* text, uint32_t* length) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    const int32_t result =
        tenx_read_pba_string(Hw(handle), reinterpret_cast<uint8_t*>(text), *length);
    // On entry the length is the size of the caller's buffer. If that is too small, it is replaced
    // by 11, so the caller can come back with a larger buffer.
    if (result == TENX_ERR_NO_SPACE) {
        *length = 11;
        return PAX_NOT_ENOUGH_SPACE;
    }
    return Translate(result, PAX_EEPROM_READ_FAILED);
}

uint32_t _PaxTenxGetMediaType(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0xFFFF;
    // The library's codes are 0 for copper, 1 for fibre, 2 for QSFP and 3 for SerDes, with 0xFFFF
    // for an unknown type or a bad handle. CX4 is counted as fibre. _PaxTenxGetLoopbackMode relies
    // on 0 meaning copper.
    switch (tenx_get_media_type(Hw(handle))) {
        case tenx_media_type_copper:
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Media type is copper.\n");
            return 0;
        case tenx_media_type_fiber:
        case tenx_media_type_fiber_fixed:
        case tenx_media_type_fiber_lco:
        case tenx_media_type_cx4:
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Media type is fiber.\n");
            return 1;
        case tenx_media_type_fiber_qsfp:
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Media type is QSFP.\n");
            return 2;
        case tenx_media_type_backplane:
            PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Media type is SerDes.\n");
            return 3;
        default:
            return 0xFFFF;
    }
}

uint32_t _PaxTenxGetSfpType(PaxAdapterHandle handle) {
    // Folds the chip code's many module types into four classes. Types 0, 3, 4 and 7 to 10 give 0;
    // types 1, 2, 5, 6 and 11 to 16 give 1; 0xFFFE gives 2; the rest, such as 17, give 3.
    const uint32_t type = Hw(handle)->phy.sfp_type;
    if (type == 0xFFFE) return 2;
    if (type == 0 || type == 3 || type == 4 || (type >= 7 && type <= 10)) return 0;
    if (type == 1 || type == 2 || type == 5 || type == 6 || (type >= 11 && type <= 16)) return 1;
    return 3;
}

PaxStatus _PaxTenxGetSupportedPhysicalLayer(PaxAdapterHandle handle, uint32_t* layers) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (layers == nullptr) return PAX_INVALID_PARAMETER;
    tenx_hw* hw = Hw(handle);
    *layers = hw->phy.sfp_type == 0xFFFE ? 0 : tenx_get_supported_physical_layer(hw);
    return PAX_SUCCESS;
}

namespace {

// A run of counters fed by registers `stride` apart.
struct CounterRun {
    // The row {5, 8, 0x3FA0, 4} feeds counters 5 to 12 from registers 0x3FA0 to 0x3FBC. Rows with
    // a count of 1 have stride 0, which is never used for more than the first register.
    uint16_t first;
    uint16_t count;
    uint32_t base;
    uint32_t stride;
};
// A counter fed by a 64-bit register pair.
struct CounterPair {
    uint16_t counter;
    uint32_t low;
    uint32_t high;
};

// The general form, in the order the sources are read.
constexpr CounterRun kGeneralRuns[] = {
    {1, 1, 0x4004, 0},  {2, 1, 0x4008, 0},  {3, 1, 0x4010, 0},  {5, 8, 0x3FA0, 4},
    {13, 1, 0x4034, 0}, {14, 1, 0x4038, 0}, {15, 1, 0x4040, 0}, {16, 1, 0x3F60, 0},
    {17, 1, 0x41A4, 0}, {18, 1, 0x3F68, 0}, {19, 1, 0x41A8, 0}, {20, 8, 0x3F00, 4},
    {28, 8, 0x4140, 4}, {36, 8, 0x3F20, 4}, {44, 8, 0x4160, 4}, {52, 10, 0x405C, 4},
};
// Kept apart from the runs because each takes two registers for a single counter. The general form
// reads them between kGeneralRuns and kGeneralRuns2, which keeps the reading order fixed.
constexpr CounterPair kGeneralPairs[] = {{62, 0x4088, 0x408C}, {63, 0x4090, 0x4094}};
constexpr CounterRun kGeneralRuns2[] = {
    {64, 8, 0x3FC0, 4},
    {72, 6, 0x40A4, 4},
    {78, 1, 0xCF90, 0},
};
// Counters that no table row or statement names, such as 80 and 81, are not changed by a general
// query and keep their stored value.
constexpr CounterPair kGeneralPair79 = {79, 0x40C0, 0x40C4};
constexpr CounterRun kGeneralRuns3[] = {
    {82, 8, 0x40D8, 4},    {90, 1, 0x4120, 0},    {91, 16, 0x1030, 64},
    {107, 16, 0x6030, 64}, {123, 16, 0x1034, 64},
};
// The registers behind counters 139 to 154 lie in two places: 8 bytes apart from 0x8700, or 64
// bytes apart from 0x6034. The general query picks the second for a first-revision tarka.
constexpr CounterRun kQueueDrops = {139, 16, 0x8700, 8};
constexpr CounterRun kQueueDropsTarka = {139, 16, 0x6034, 64};

// The tarka form's plain runs (the adjusted counters are read by code).
constexpr CounterRun kTarkaRuns[] = {
    {1, 1, 0x4004, 0},  {2, 1, 0x4008, 0},  {3, 1, 0x4010, 0},  {13, 1, 0x4034, 0},
    {14, 1, 0x4038, 0}, {15, 1, 0x4040, 0}, {16, 1, 0x3F60, 0}, {17, 1, 0x3F60, 0},
    {18, 1, 0x3F68, 0}, {19, 1, 0xCF68, 0}, {20, 8, 0x3F00, 4}, {28, 8, 0xCF00, 4},
    {36, 8, 0x3F20, 4}, {44, 8, 0xCF20, 4}, {52, 6, 0x405C, 4},
};
// Counters 58 to 60 are missing between the two tables because the query corrects them in code.
// Counters 62, 63 and 79 are fed by a single 32-bit register each, where the general form joins a
// pair.
constexpr CounterRun kTarkaRuns2[] = {
    {61, 1, 0x4080, 0},    {62, 1, 0x408C, 0},   {63, 1, 0x4094, 0},    {64, 8, 0x3FC0, 4},
    {72, 6, 0x40A4, 4},    {78, 1, 0xCF90, 0},   {79, 1, 0x40C4, 0},    {82, 8, 0x40D8, 4},
    {90, 1, 0x4120, 0},    {91, 16, 0x1030, 64}, {107, 16, 0x6030, 64}, {123, 16, 0x1034, 64},
    {139, 16, 0x6034, 64},
};

// The record's counters, in aligned memory while a query adds to them.
struct CounterSet {
    // The copies below move PAX_TENX_STATISTICS_BYTES, so that size must not exceed this array.
    // The yimda branch writes index 195, so the array needs at least 196 entries.
    uint64_t value[PAX_TENX_STATISTICS_COUNTERS];
};
void LoadCounters(PaxAdapterHandle handle, CounterSet* set) {
    std::memcpy(set->value, Interface(handle)->Statistics, PAX_TENX_STATISTICS_BYTES);
}
void StoreCounters(PaxAdapterHandle handle, const CounterSet& set) {
    std::memcpy(Interface(handle)->Statistics, set.value, PAX_TENX_STATISTICS_BYTES);
}

// Adds to the counters instead of setting them. The registers clear when read, so each one must be
// read once per query and its value added at that point, or the count is lost.
void AddRun(PaxAdapterHandle handle, uint64_t* counters, const CounterRun& run) {
    for (uint32_t i = 0; i < run.count; ++i)
        counters[run.first + i] += ReadRegister(handle, run.base + run.stride * i);
}

void AddPair(PaxAdapterHandle handle, uint64_t* counters, const CounterPair& pair) {
    // The upper register is read first and the lower second. An upper value of 1 and a lower value
    // of 2 add 0x100000002 to the counter.
    const uint64_t high = ReadRegister(handle, pair.high);
    const uint64_t low = ReadRegister(handle, pair.low);
    counters[pair.counter] += high << 32 | low;
}

uint16_t PhyCounter(PaxAdapterHandle handle, uint32_t reg) {
    // Starts at 0, so a PHY read that stores nothing adds nothing to the counter.
    uint16_t value = 0;
    tenx_read_phy_reg(Hw(handle), reg, 3, &value);
    return value;
}

// What both forms do first and last.
PaxStatus BeginStatistics(PaxAdapterHandle handle, uint32_t length) {
    if (length < PAX_TENX_STATISTICS_BYTES) return PAX_NOT_ENOUGH_SPACE;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // Both calls come before the callers load the stored counters. Whatever they may change in the
    // stored record is thus taken up by the query instead of being overwritten when the set is
    // stored.
    PaxUpdatePacketCounts(handle, 1, 1);
    PaxGetHwStatFailures(handle);
    return PAX_SUCCESS;
}

PaxStatus EndStatistics(PaxAdapterHandle handle, void* buffer) {
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    std::memcpy(buffer, Interface(handle)->Statistics, PAX_TENX_STATISTICS_BYTES);
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxTenxGetAdapterStatistics(PaxAdapterHandle handle, void* buffer, uint32_t length) {
    PaxStatus status = BeginStatistics(handle, length);
    if (status != PAX_SUCCESS) return status;
    // Tested before the first statistics register is read in this function, so a refused call does
    // not start adding to the counters.
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    CounterSet set;
    LoadCounters(handle, &set);
    uint64_t* counters = set.value;
    for (const CounterRun& run : kGeneralRuns) AddRun(handle, counters, run);
    for (const CounterPair& pair : kGeneralPairs) AddPair(handle, counters, pair);
    for (const CounterRun& run : kGeneralRuns2) AddRun(handle, counters, run);
    AddPair(handle, counters, kGeneralPair79);
    for (const CounterRun& run : kGeneralRuns3) AddRun(handle, counters, run);
    PaxAdapterStructure* adapter = Adapter(handle);
    // A first-revision tarka is routed to this general form by _PaxTenxSetPortFunctionPointers,
    // but its drop counters are still at the tarka addresses. This test must agree with the one
    // made there.
    const bool firstRevisionTarka =
        adapter->MacType == PAX_MAC_TENX_TARKA && adapter->RevisionId == 0;
    AddRun(handle, counters, firstRevisionTarka ? kQueueDropsTarka : kQueueDrops);
    if (adapter->MacType == PAX_MAC_TENX_YIMDA) {
        // Each value is split over two 16-bit PHY registers with the upper part at the higher
        // address: 0x0001 and 0x2345 add 0x12345.
        counters[194] += uint64_t{PhyCounter(handle, 0xE821)} << 16 | PhyCounter(handle, 0xE820);
        // The mask limits the value to 21 bits, so only the low five bits of the upper register
        // count: 0x003F there contributes 0x1F0000.
        counters[195] +=
            ((uint64_t{PhyCounter(handle, 0xE811)} << 16) & 0x1FFFFF) | PhyCounter(handle, 0xE810);
    }
    // Must come before EndStatistics, which copies the caller's data from the stored record and
    // not from this local set.
    StoreCounters(handle, set);
    return EndStatistics(handle, buffer);
}

PaxStatus _PaxTenxtarkaGetAdapterStatistics(PaxAdapterHandle handle, void* buffer,
                                            uint32_t length) {
    PaxStatus status = BeginStatistics(handle, length);
    if (status != PAX_SUCCESS) return status;
    if (buffer == nullptr) return PAX_INVALID_PARAMETER;
    CounterSet set;
    LoadCounters(handle, &set);
    uint64_t* counters = set.value;
    for (const CounterRun& run : kTarkaRuns) AddRun(handle, counters, run);
    // Counters 5..12 and their sum of this query in counter 4.
    uint64_t missed = 0;
    // Each register is read into a local first because its value is needed twice, for its own
    // counter and for the sum, and a second read would find it cleared.
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t value = ReadRegister(handle, 0x3FA0 + 4 * i);
        counters[5 + i] += value;
        missed += value;
    }
    counters[4] += missed;
    // The hardware counts missed packets in 0x4074 and the 0x4078 packets in 0x407C as well.
    counters[58] += ReadRegister(handle, 0x4074);
    // Takes this query's missed packets back out, and only when the total covers them, so the
    // unsigned counter cannot wrap. From 100, a reading of 7 with 3 missed gives 104.
    if (counters[58] >= missed) counters[58] -= missed;
    const uint32_t broadcast = ReadRegister(handle, 0x4078);
    counters[59] += broadcast;
    // Uses the value already read for counter 59, since that register is now cleared. With a
    // stored 50, a reading of 20 here and 5 there, the counter ends at 65.
    counters[60] += ReadRegister(handle, 0x407C);
    if (counters[60] >= broadcast) counters[60] -= broadcast;
    for (const CounterRun& run : kTarkaRuns2) AddRun(handle, counters, run);
    StoreCounters(handle, set);
    return EndStatistics(handle, buffer);
}

PaxStatus _PaxTenxClearAdapterStatistics(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // The hardware counters and the stored sums are cleared together. With only the sums cleared,
    // the next query would add the counts still waiting in the registers.
    tenx_clear_hw_cntrs(Hw(handle));
    std::memset(Interface(handle)->Statistics, 0, PAX_TENX_STATISTICS_BYTES);
    return PAX_SUCCESS;
}
