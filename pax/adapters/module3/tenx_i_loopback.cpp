// The 10 GbE port's loopbacks: where the port turns its own transmissions back (inside the MAC,
// in the PHY, in the serial transceiver, or outside the port with settings for a plug), applied
// and reverted as fixed read-modify-write sequences on device, PHY, analog and sideband
// registers. The family records the code last applied in its private block; a revert always
// leaves it 0.
#include <cstdint>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_tarke.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Sets up and undoes four kinds of loopback, each with an apply and a revert function behind two
// dispatchers that choose by mode code. A route picks its register sequence by MAC type, PHY type
// or device, and its revert has to pick the same way to undo it. Shared helpers do the
// read-modify-write steps, so unrelated bits keep their values. Tarke routes that touch analog
// registers hold a semaphore meanwhile and reset the pipeline for the new settings. Reverts of the
// auto-negotiation mode rely on the select field that the chip code's structure has stored.
constexpr uint32_t kLog = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_LINK_RESET;

constexpr uint32_t kMacLoopback = 0x04240;
constexpr uint32_t kMacLoopbackEnable = 0x8000;
constexpr uint32_t kAutoneg = 0x042A0;
constexpr uint32_t kAutonegModeMask = 0xE000;
constexpr uint32_t kAutonegRestart = 0x1000;
constexpr uint32_t kAutonegForceLinkUp = 0x1;
constexpr uint32_t kAutoneg2 = 0x042A8;
constexpr uint32_t kForceLinkUp = 0x04330;

constexpr uint16_t kTarkeXauiDevice = 0x3A17;  // the tarke XAUI (CX4) port

constexpr uint32_t kAnalogSemaphore = 8;

// Analog settings of the tarke SFP+ port for a plug in the cage, and the defaults again.
struct AnalogWrite {
    uint8_t reg;
    uint8_t value;
};
// Order matters. The same register number appears more than once with different values, depending
// on the last write to register 1: register 11 gets 32 after {1, 7} and 8 after {1, 13}. Do not
// sort or merge the rows.
constexpr AnalogWrite kExternalLoopbackAnalog[] = {
    {1, 4},   {121, 0}, {130, 252}, {1, 7},   {3, 64},  {7, 0},   {11, 32}, {15, 32}, {19, 32},
    {23, 32}, {27, 0},  {31, 32},   {35, 32}, {39, 0},  {43, 32}, {47, 32}, {51, 32}, {55, 32},
    {59, 32}, {1, 13},  {2, 8},     {5, 8},   {8, 8},   {11, 8},  {14, 8},  {17, 8},  {20, 8},
    {23, 8},  {26, 8},  {29, 8},    {32, 16}, {35, 24}, {38, 24}, {41, 24},
};
// Lists the same registers in the same order as the table above, so that writing it replaces each
// setting made there. A row added to one table needs its partner in the other.
constexpr AnalogWrite kDefaultAnalog[] = {
    {1, 4},    {121, 52}, {130, 24}, {1, 7},    {3, 192},  {7, 128},  {11, 160},
    {15, 160}, {19, 160}, {23, 160}, {27, 128}, {31, 160}, {35, 160}, {39, 128},
    {43, 160}, {47, 160}, {51, 160}, {55, 160}, {59, 160}, {1, 13},   {2, 136},
    {5, 136},  {8, 136},  {11, 136}, {14, 136}, {17, 136}, {20, 136}, {23, 136},
    {26, 136}, {29, 136}, {32, 144}, {35, 152}, {38, 152}, {41, 152},
};

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}
tenx_hw* Hw(PaxAdapterHandle handle) {
    return _PaxTenxHw(handle);
}
// Stores the code and touches no hardware, so each route calls it itself after its register steps.
void Record(PaxAdapterHandle handle, uint32_t mode) {
    _PaxTenxInterface(handle)->LoopbackMode = mode;
}

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}
void Write(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}
void Set(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) | bits);
}
// Takes the bits to clear, unlike PhyAnd and AnalogAnd, which take the mask of bits to keep.
void Clear(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    Write(handle, offset, Read(handle, offset) & ~bits);
}

// PHY registers through the core, read-modify-write.
void PhyOr(PaxAdapterHandle handle, uint32_t device, uint32_t reg, uint16_t bits) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, device, reg, &value);
    PaxWritePhyRegister16Ex(handle, device, reg, static_cast<uint16_t>(value | bits));
}
// The mask names the bits that survive: 0xBFFF clears bit 14 alone.
void PhyAnd(PaxAdapterHandle handle, uint32_t device, uint32_t reg, uint16_t mask) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, device, reg, &value);
    PaxWritePhyRegister16Ex(handle, device, reg, static_cast<uint16_t>(value & mask));
}
uint16_t PhyRead(PaxAdapterHandle handle, uint32_t device, uint32_t reg) {
    uint16_t value = 0;
    PaxReadPhyRegister16Ex(handle, device, reg, &value);
    return value;
}

// Analog registers, unbanked, read-modify-write.
PaxStatus AnalogOr(PaxAdapterHandle handle, uint32_t reg, uint8_t bits) {
    uint8_t value = 0;
    _PaxTenxReadAnalogRegister(handle, reg, &value);
    return _PaxTenxWriteAnalogRegister(handle, reg, static_cast<uint8_t>(value | bits));
}
// As in PhyAnd the mask is what stays, so 0xFE clears bit 0. The status returned is that of the
// write.
PaxStatus AnalogAnd(PaxAdapterHandle handle, uint32_t reg, uint8_t mask) {
    uint8_t value = 0;
    _PaxTenxReadAnalogRegister(handle, reg, &value);
    return _PaxTenxWriteAnalogRegister(handle, reg, static_cast<uint8_t>(value & mask));
}

// Sideband registers, read-modify-write (single steps are not examined).
void SbUpdate(PaxAdapterHandle handle, uint32_t address, uint32_t target, uint32_t clear,
              uint32_t set) {
    // Bits are cleared before others are set, so a field can be replaced in one call: clearing
    // 0x20000700 and setting 0x400 turns 0x20000200 into 0x400. A bit given in both arguments ends
    // up set.
    uint32_t value = 0;
    PaxReadSbXfabRegister32(handle, address, target, &value);
    PaxWriteSbXfabRegister32(handle, address, target, (value & ~clear) | set);
}

// The analog registers' semaphore; a refusal is a hardware failure of the route.
// The chip code's negative error numbers are no status of this library: a refused semaphore
// is the hardware failure of the step that needed it.
PaxStatus AcquireAnalog(PaxAdapterHandle handle) {
    const int32_t result = tenx_acquire_swfw_semaphore(Hw(handle), kAnalogSemaphore);
    if (result == TENX_SUCCESS) return PAX_SUCCESS;
    return result == TENX_NOT_IMPLEMENTED ? PAX_NOT_IMPLEMENTED : PAX_HARDWARE_FAILURE;
}
// To be called only after AcquireAnalog has returned success, as the callers here do.
void ReleaseAnalog(PaxAdapterHandle handle) {
    tenx_release_swfw_semaphore(Hw(handle), kAnalogSemaphore);
}

// The auto-negotiation control with its link mode back at the stored value, restarted.
void RestoreAutoneg(PaxAdapterHandle handle, uint32_t alsoClear) {
    // The mode comes from the stored control value, because the register itself holds the
    // loopback's mode by now. With 0x8000 stored and 0x2001 in the register, clearing the force
    // bit as well gives 0x9000: the old mode plus restart.
    const uint32_t stored = Hw(handle)->mac.orig_link_control & kAutonegModeMask;
    Write(handle, kAutoneg,
          (Read(handle, kAutoneg) & ~(kAutonegModeMask | alsoClear)) | stored | kAutonegRestart);
}

PaxStatus WriteAnalogTable(PaxAdapterHandle handle, const AnalogWrite* table, uint32_t count) {
    // Rows are written strictly in table order, and the status returned belongs to the last write.
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t i = 0; i < count; ++i)
        status = _PaxTenxWriteAnalogRegister(handle, table[i].reg, table[i].value);
    return status;
}

// The transceiver routes use this to pick the register block of the port they run on.
bool PortB(PaxAdapterHandle handle) {
    return Hw(handle)->bus.lan_id != 0;
}

}  // namespace

// ---- Dispatchers ------------------------------------------------------------------------------

PaxStatus _PaxTenxApplyLoopbackMode(PaxAdapterHandle handle, uint32_t mode) {
    switch (mode) {
        case PAX_LOOPBACK_MODE_NONE:
            return PAX_SUCCESS;
        case PAX_LOOPBACK_MODE_MAC:
            // The MAC route has no failure result, so success is reported for it here.
            _PaxTenxApplyMacLoopback(handle);
            return PAX_SUCCESS;
        case PAX_LOOPBACK_MODE_PHY:
            return _PaxTenxApplyPhyLoopback(handle);
        case PAX_LOOPBACK_MODE_TRANSCEIVER:
            return _PaxTenxApplyTransceiverLoopback(handle);
        case PAX_LOOPBACK_MODE_EXTERNAL:
            return _PaxTenxApplyExternalLoopback(handle);
        default:
            return PAX_NOT_IMPLEMENTED;
    }
}

PaxStatus _PaxTenxRevertLoopbackMode(PaxAdapterHandle handle, uint32_t mode) {
    // Stays in force for a mode code that no case handles.
    PaxStatus status = PAX_NOT_IMPLEMENTED;
    switch (mode) {
        case PAX_LOOPBACK_MODE_NONE:
            status = PAX_SUCCESS;
            break;
        case PAX_LOOPBACK_MODE_MAC:
            _PaxTenxRevertMacLoopback(handle);
            status = PAX_SUCCESS;
            break;
        case PAX_LOOPBACK_MODE_PHY:
            status = _PaxTenxRevertPhyLoopback(handle);
            break;
        case PAX_LOOPBACK_MODE_TRANSCEIVER:
            status = _PaxTenxRevertTransceiverLoopback(handle);
            break;
        case PAX_LOOPBACK_MODE_EXTERNAL:
            status = _PaxTenxRevertExternalLoopback(handle);
            break;
        default:
            break;
    }
    // Some routes return early, before their own Record call, when the hardware has no such
    // loopback. Recording here clears the code for those and for unknown modes too.
    Record(handle, PAX_LOOPBACK_MODE_NONE);
    return status;
}

// ---- tarka's analog loopback --------------------------------------------------------------

PaxStatus _PaxTenxSetAnalogLoopback(PaxAdapterHandle handle) {
    // Register 0x24 is written first, and its bit 0x10 is the mark by which
    // _PaxTenxClearAnalogLoopback recognises that the loopback is on.
    AnalogOr(handle, 0x24, 0x10);
    AnalogOr(handle, 0x0B, 0xF0);
    AnalogOr(handle, 0x0C, 0xF0);
    return AnalogOr(handle, 0x0D, 0xF0);
}

void _PaxTenxClearAnalogLoopback(PaxAdapterHandle handle) {
    uint8_t value = 0;
    _PaxTenxReadAnalogRegister(handle, 0x24, &value);
    // Without the mark nothing is written, so the upper halves of the three other registers keep
    // values that this loopback did not set.
    if (!(value & 0x10)) return;
    _PaxTenxWriteAnalogRegister(handle, 0x24, static_cast<uint8_t>(value & ~0x10));
    AnalogAnd(handle, 0x0B, 0x0F);
    AnalogAnd(handle, 0x0C, 0x0F);
    AnalogAnd(handle, 0x0D, 0x0F);
}

// ---- MAC loopback ---------------------------------------------------------------------------

void _PaxTenxApplyMacLoopback(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_LINK_RESET, "Entering MAC loopback\n");
    const PaxMacType mac = Adapter(handle)->MacType;
    // The older MAC types get their link through the auto-negotiation register, the later ones
    // through a separate force register. The revert splits at the same point and must stay in
    // step.
    if (mac < PAX_MAC_TENX_YIMDA) {
        // 10 Gb/s without negotiation, or 1 Gb/s when that speed is forced.
        const uint32_t linkMode =
            Adapter(handle)->LinkSettings.ForcedSpeedDuplex == PAX_TENX_SPEED_1G ? 0 : 0x2000;
        // Mode, restart and forced link go out in one write, so the restart already sees the new
        // mode. At 10 Gb/s the added bits are 0x2000 + 0x1000 + 0x1 = 0x3001. The stored control
        // value is deliberately not updated, since the revert reads the old mode from it.
        Write(handle, kAutoneg,
              (Read(handle, kAutoneg) & ~kAutonegModeMask) | linkMode | kAutonegRestart |
                  kAutonegForceLinkUp);
        if (mac == PAX_MAC_TENX_TARKE) tenx_reset_pipeline_tarke(Hw(handle));
    } else {
        Set(handle, kForceLinkUp, 1);
    }
    // The loop is closed only after the link has been set up and forced.
    Set(handle, kMacLoopback, kMacLoopbackEnable);
    if (mac == PAX_MAC_TENX_TARKA) _PaxTenxSetAnalogLoopback(handle);
    PaxPrintDebugMessage(kLog, "Applied MAC loopback mode.\n");
    Record(handle, PAX_LOOPBACK_MODE_MAC);
}

void _PaxTenxRevertMacLoopback(PaxAdapterHandle handle) {
    const PaxMacType mac = Adapter(handle)->MacType;
    // The loop is opened first, and only then is the normal link mode brought back.
    Clear(handle, kMacLoopback, kMacLoopbackEnable);
    if (mac < PAX_MAC_TENX_YIMDA) {
        // The force bit has to be named here because RestoreAutoneg otherwise clears just the mode
        // field.
        RestoreAutoneg(handle, kAutonegForceLinkUp);
        if (mac == PAX_MAC_TENX_TARKE) tenx_reset_pipeline_tarke(Hw(handle));
    } else {
        Clear(handle, kForceLinkUp, 1);
    }
    PaxPrintDebugMessage(kLog, "Cleared MAC loopback mode.\n");
    Record(handle, PAX_LOOPBACK_MODE_NONE);
}

// ---- PHY loopback ---------------------------------------------------------------------------

namespace {
bool HasLoopbackPhy(PaxAdapterHandle handle) {
    tenx_hw* hw = Hw(handle);
    // The type may still be unknown if nothing has identified the PHY yet, so it is looked up
    // before the decision.
    if (hw->phy.type == TENX_PHY_UNKNOWN) tenx_identify_phy(hw);
    const uint32_t type = hw->phy.type;
    return type == TENX_PHY_TNX || type == TENX_PHY_BASE_T_1 || type == TENX_PHY_BASE_T_2;
}
}  // namespace

PaxStatus _PaxTenxApplyPhyLoopback(PaxAdapterHandle handle) {
    // Tested before the first register access, so an unsuitable PHY leaves the port and the
    // recorded code as they were.
    if (!HasLoopbackPhy(handle)) return PAX_NOT_IMPLEMENTED;
    const PaxMacType mac = Adapter(handle)->MacType;
    if (mac == PAX_MAC_TENX_YORVA) {
        PaxPrintDebugMessage(kLog, "Setting up PHY System Interface - System Loopback\n");
        // Sets bits 0, 1 and 11 of a register in MDIO device 30, a vendor-specific device. The
        // revert's mask 0xF7FC is the exact complement of 0x803.
        PhyOr(handle, 30, 0xC47A, 0x803);
        Set(handle, kForceLinkUp, 1);
    } else {
        PaxPrintDebugMessage(kLog, "Setting up PHY 10G PCS DSQ System Loopback\n");
        // Bit 14 of control register 0 in MDIO device 3 (PCS) is the standard loopback bit of IEEE
        // 802.3 Clause 45.
        PhyOr(handle, 3, 0x0000, 0x4000);
        // The older MAC types skip this, as their force bit lies in the auto-negotiation register
        // and this route leaves that alone.
        if (mac >= PAX_MAC_TENX_YIMDA) Set(handle, kForceLinkUp, 1);
    }
    // This PHY gets four seconds after the switch, so the call blocks that long before the mode is
    // recorded.
    if (Hw(handle)->phy.type == TENX_PHY_TNX) PaxSleepMilliseconds(4000);
    PaxPrintDebugMessage(kLog, "Applied PHY loopback mode.\n");
    Record(handle, PAX_LOOPBACK_MODE_PHY);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxRevertPhyLoopback(PaxAdapterHandle handle) {
    if (!HasLoopbackPhy(handle)) return PAX_NOT_IMPLEMENTED;
    const PaxMacType mac = Adapter(handle)->MacType;
    if (mac == PAX_MAC_TENX_YORVA) {
        // The forced link is dropped before the PHY leaves loopback, the reverse of the order used
        // to apply it.
        Clear(handle, kForceLinkUp, 1);
        PhyAnd(handle, 30, 0xC47A, 0xF7FC);
    } else {
        PaxPrintDebugMessage(kLog, "Undo PHY 10G PCS DSQ System Loopback\n");
        if (mac >= PAX_MAC_TENX_YIMDA) Clear(handle, kForceLinkUp, 1);
        PhyAnd(handle, 3, 0x0000, 0xBFFF);
    }
    PaxPrintDebugMessage(kLog, "Cleared PHY loopback mode.\n");
    Record(handle, PAX_LOOPBACK_MODE_NONE);
    return PAX_SUCCESS;
}

// ---- Transceiver loopback -------------------------------------------------------------------

PaxStatus _PaxTenxApplyTransceiverLoopback(PaxAdapterHandle handle) {
    const PaxMacType mac = Adapter(handle)->MacType;
    const uint32_t phy = Hw(handle)->phy.type;
    // The second port's registers lie 0x4000 higher, so 0x420C becomes 0x820C there.
    const uint32_t high = PortB(handle) ? 0x4000 : 0;
    PaxStatus status = PAX_SUCCESS;
    if (mac == PAX_MAC_TENX_TARKA) {
        PaxPrintDebugMessage(kLog, "Setting up Pyrel loopback\n");
        // Sets one bit in each of two analog registers; the revert clears them with the
        // complementary masks 0xFE and 0xEF.
        AnalogOr(handle, 0x24, 0x01);
        AnalogOr(handle, 0x07, 0x10);
    } else if (mac == PAX_MAC_TENX_TARKE) {
        PaxPrintDebugMessage(kLog, "Setting up Vask loopback\n");
        // 0x7000 is select value 3 (0x6000), the one the serial 10 Gb/s link modes use, together
        // with the restart bit 0x1000.
        Write(handle, kAutoneg, (Read(handle, kAutoneg) & ~kAutonegModeMask) | 0x7000);
        tenx_reset_pipeline_tarke(Hw(handle));
        // If the semaphore is refused, the analog steps are skipped and the failure is returned,
        // but the link mode has already been switched and the loopback code is still recorded.
        status = AcquireAnalog(handle);
        if (status == PAX_SUCCESS) {
            // Register 1 gets the value 4 before registers 0x86 and 0x00 are changed, as at the
            // head of both analog tables. The revert repeats this write so that it reaches the
            // same settings.
            _PaxTenxWriteAnalogRegister(handle, 1, 4);
            AnalogOr(handle, 0x86, 0x02);
            AnalogOr(handle, 0x00, 0x01);
            ReleaseAnalog(handle);
        }
        PaxPrintDebugMessage(kLog, "Applied transceiver loopback mode.\n");
    } else if (phy == TENX_PHY_INTERNAL_A) {
        // Takes bit 29 and the old field in bits 8-10 out and puts 0x400 in. The revert empties
        // that field and sets bit 29 again.
        SbUpdate(handle, 0x420C + high, 0, 0x20000700, 0x400);
        SbUpdate(handle, 0x4B00 + high, 0, 0, 0x4);
        SbUpdate(handle, 0x4E08 + high, 0, 0, 0x20000);
        SbUpdate(handle, 0x4100 + high, 0, 0, 0x600);
        SbUpdate(handle, 0x4010 + high, 0, 0, 0x800);
        SbUpdate(handle, 0x4C18 + high, 0, 0, 0x40);
        // Bit 31 of the first register is set last, after the other steps are in place; the revert
        // ends with the same write.
        SbUpdate(handle, 0x420C + high, 0, 0, 0x80000000);
    } else if (phy == TENX_PHY_INTERNAL_B) {
        // 0xB00 sets bits 8, 9 and 11, one bit beyond the field cleared here. The revert therefore
        // clears 0xF00 and not just 0x700.
        SbUpdate(handle, 0x4C, 2, 0x20000700, 0xB00);
        // This address depends on the port, while the one before it is the same for both.
        SbUpdate(handle, PortB(handle) ? 0x8000 : 0x4000, 1, 0, 0x20);
    } else {
        // Returns before Record, so a refused request does not change the recorded code.
        return PAX_NOT_IMPLEMENTED;
    }
    Record(handle, PAX_LOOPBACK_MODE_TRANSCEIVER);
    return status;
}

PaxStatus _PaxTenxRevertTransceiverLoopback(PaxAdapterHandle handle) {
    const PaxMacType mac = Adapter(handle)->MacType;
    const uint32_t phy = Hw(handle)->phy.type;
    const uint32_t high = PortB(handle) ? 0x4000 : 0;
    PaxStatus status = PAX_SUCCESS;
    if (mac == PAX_MAC_TENX_TARKA) {
        PaxPrintDebugMessage(kLog, "Clearing Pyrel loopback\n");
        AnalogAnd(handle, 0x24, 0xFE);
        AnalogAnd(handle, 0x07, 0xEF);
    } else if (mac == PAX_MAC_TENX_TARKE) {
        PaxPrintDebugMessage(kLog, "Clearing Vask loopback\n");
        // The semaphore is needed again for the way back; if it is refused, the link mode below is
        // still restored and the failure is returned.
        status = AcquireAnalog(handle);
        if (status == PAX_SUCCESS) {
            _PaxTenxWriteAnalogRegister(handle, 1, 4);
            AnalogAnd(handle, 0x86, 0xFD);
            AnalogAnd(handle, 0x00, 0xFE);
            ReleaseAnalog(handle);
        }
        // Nothing more to clear, since this loopback did not force the link up.
        RestoreAutoneg(handle, 0);
        tenx_reset_pipeline_tarke(Hw(handle));
        PaxPrintDebugMessage(kLog, "Cleared transceiver loopback mode.\n");
    } else if (phy == TENX_PHY_INTERNAL_A) {
        // Undoes the apply sequence address by address, with the clear and set arguments exchanged
        // where a bit was simply added.
        SbUpdate(handle, 0x420C + high, 0, 0x700, 0x20000000);
        SbUpdate(handle, 0x4B00 + high, 0, 0x4, 0);
        SbUpdate(handle, 0x4E08 + high, 0, 0x20000, 0);
        SbUpdate(handle, 0x4100 + high, 0, 0x600, 0);
        SbUpdate(handle, 0x4010 + high, 0, 0x800, 0);
        SbUpdate(handle, 0x4C18 + high, 0, 0x40, 0);
        SbUpdate(handle, 0x420C + high, 0, 0, 0x80000000);
    } else if (phy == TENX_PHY_INTERNAL_B) {
        SbUpdate(handle, 0x4C, 2, 0xF00, 0x20000000);
        SbUpdate(handle, PortB(handle) ? 0x8000 : 0x4000, 1, 0x20, 0);
    } else {
        return PAX_NOT_IMPLEMENTED;
    }
    Record(handle, PAX_LOOPBACK_MODE_NONE);
    return status;
}

// ---- External loopback ----------------------------------------------------------------------

PaxStatus _PaxTenxApplyExternalLoopback(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const PaxMacType mac = adapter->MacType;
    PaxStatus status = PAX_SUCCESS;
    // Keeps the shared logging and Record below from running twice for copper.
    bool copper = false;  // the copper route logs and records its own loopback
    if (PaxGetMediaType(handle) == 1) {
        PaxPrintDebugMessage(kLog, "Setting external loopback for fiber\n");
        // Other fiber devices need no register change: the plug closes the loop, and the mode is
        // merely logged and recorded.
        if (adapter->DeviceId == PAX_TENX_TARKE_SFP_DEVICE) {
            const uint32_t autoneg2 = Read(handle, kAutoneg2);
            uint32_t layer = 0;
            // The plug settings are for a serial field of 0x20000, the value link mode 16 writes,
            // and for two physical layers. If the query fails or one value differs, the analog
            // registers stay as they are and the status remains success.
            if (PaxGetSupportedPhysicalLayer(handle, &layer) == PAX_SUCCESS &&
                (autoneg2 & 0x30000) == 0x20000 && (layer == 0x10 || layer == 0x40)) {
                status = AcquireAnalog(handle);
                if (status == PAX_SUCCESS) {
                    PaxPrintDebugMessage(kLog, "Applying analog settings for external loopback\n");
                    WriteAnalogTable(handle, kExternalLoopbackAnalog,
                                     sizeof kExternalLoopbackAnalog / sizeof(AnalogWrite));
                    ReleaseAnalog(handle);
                    // Reached only when the table was written, so a refused semaphore does not
                    // cause a reset.
                    tenx_reset_pipeline_tarke(Hw(handle));
                }
            }
        }
    } else if (adapter->DeviceId == kTarkeXauiDevice) {
        PaxPrintDebugMessage(kLog, "Setting external loopback for XAUI\n");
    } else if (mac == PAX_MAC_TENX_YIMDA || mac == PAX_MAC_TENX_YORVA) {
        copper = true;
        PaxPrintDebugMessage(kLog, "Setting external loopback for copper\n");
        // Sets bit 15 in a register of MDIO device 1 (PMA/PMD); the revert clears it with 0x7FFF.
        PhyOr(handle, 1, 0xE400, 0x8000);
        PaxPrintDebugMessage(kLog, "Applied external loopback mode.\n");
        // The state is the five-bit field in bits 9-13: a register value of 0x0800 gives 4, the
        // state expected here. The result only goes to the log and does not alter the status.
        const uint32_t state = (PhyRead(handle, 7, 0xC810) >> 9) & 0x1F;
        PaxPrintDebugMessage(kLog, "External loopback mode %s established.\n",
                             state == 4 ? "" : "NOT");
        Record(handle, PAX_LOOPBACK_MODE_EXTERNAL);
    } else if (mac == PAX_MAC_TENX_YORVAEM_X) {
        PaxPrintDebugMessage(kLog, "Setting external loopback for Backplane\n");
    } else {
        return PAX_NOT_IMPLEMENTED;
    }
    if (!copper) {
        PaxPrintDebugMessage(kLog, "Applied external loopback mode.\n");
        Record(handle, PAX_LOOPBACK_MODE_EXTERNAL);
    }
    // Depends on the MAC type alone, so it follows whichever branch above was taken.
    if (mac == PAX_MAC_TENX_YORVA) {
        PaxLinkState state{};
        // Polls up to 200 times with 100 microseconds between, about 20 ms in all. The PHY write
        // after the loop happens whether or not the link came up.
        for (int i = 0; i < 200; ++i) {
            state.Size = sizeof state;
            PaxGetLinkState(handle, &state);
            if (state.LinkEstablished) break;
            PaxSleepMicroseconds(100);
        }
        PaxWritePhyRegister16Ex(handle, 3, 0xC485, 0x14);
    }
    return status;
}

PaxStatus _PaxTenxRevertExternalLoopback(PaxAdapterHandle handle) {
    const PaxMacType mac = Adapter(handle)->MacType;
    PaxStatus status = PAX_SUCCESS;
    // Takes back the value 0x14 written at the end of the apply function, before the loopback bit
    // itself is cleared.
    if (mac == PAX_MAC_TENX_YORVA) PaxWritePhyRegister16Ex(handle, 3, 0xC485, 0);
    if (mac == PAX_MAC_TENX_YIMDA || mac == PAX_MAC_TENX_YORVA) {
        PhyAnd(handle, 1, 0xE400, 0x7FFF);
        PaxPrintDebugMessage(kLog, "Cleared external loopback mode.\n");
        // The PHY gets two seconds to leave loopback before its state is read; the caller is
        // blocked meanwhile.
        PaxSleepMilliseconds(2000);
        // The same field as on applying, now expected to be 2, which is a register value of
        // 0x0400. Again this is only logged.
        const uint32_t state = (PhyRead(handle, 7, 0xC810) >> 9) & 0x1F;
        PaxPrintDebugMessage(kLog, "PHY state %s moved to autonegotiation.\n",
                             state == 2 ? "" : "NOT");
    } else if (mac == PAX_MAC_TENX_TARKE) {
        // Both the table write and the pipeline reset depend on the semaphore. A refusal leaves
        // the analog registers unchanged and is returned as the status.
        status = AcquireAnalog(handle);
        if (status == PAX_SUCCESS) {
            PaxPrintDebugMessage(kLog, "Applying default analog settings\n");
            WriteAnalogTable(handle, kDefaultAnalog, sizeof kDefaultAnalog / sizeof(AnalogWrite));
            ReleaseAnalog(handle);
            tenx_reset_pipeline_tarke(Hw(handle));
        }
        PaxPrintDebugMessage(kLog, "Cleared external loopback mode.\n");
    } else {
        status = PAX_NOT_IMPLEMENTED;
    }
    // Reached from all branches, so the code is cleared even where the revert is not implemented
    // or failed.
    Record(handle, PAX_LOOPBACK_MODE_NONE);
    return status;
}
