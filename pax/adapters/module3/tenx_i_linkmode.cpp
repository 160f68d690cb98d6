// The link modes of the first two 10 GbE MAC types (tarka, tarke): the mode the auto-negotiation
// control registers select, decoded into a numbered link mode with its text; the modes a port
// offers; a mode written into those registers; and the line loopback.
//
// The chip code keeps the auto-negotiation control values it starts from; after the first
// selection the family starts from them too, so a register changed behind its back is put back.
#include <cstdint>

#include "chipcode/tenx/tenx_phy.h"
#include "chipcode/tenx/tenx_tarke.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Translates between numbered link modes and the bit fields of two auto-negotiation registers, in
// both directions. Reading decodes the live registers by a chain of tests, while setting looks the
// mode up in an encoding table and merges its fields into the start values. Some modes share one
// encoding, so the MAC type decides which number a pattern stands for. The values written are also
// kept in the chip code's hardware structure, where the next selection starts and where the
// loopback code finds the mode to restore. Line loopback is separate and touches none of these
// fields.
constexpr uint32_t kAutoneg = 0x042A0;
constexpr uint32_t kAutoneg2 = 0x042A8;
constexpr uint32_t kLinkControl = 0x042B8;
constexpr uint32_t kModeSelect = 0xE000;  // bits 13-15
constexpr uint32_t kRestart = 0x1000;
constexpr uint32_t k1gPma = 0x200;        // bit 9
constexpr uint32_t k10gParallel = 0x180;  // bits 7-8
constexpr uint32_t k10gSerial = 0x30000;  // bits 16-17 of the second register
// All ones cannot be mistaken for a field value, since each real value lies within its field's
// mask. Zero would not serve, because several modes write 0 to clear a field.
constexpr uint32_t kLeave = 0xFFFFFFFFu;  // a field the mode leaves as it was

struct LinkModeText {
    uint32_t mode;
    const char* text;
};
constexpr LinkModeText kTexts[] = {
    {0, "Unknown"},
    {6, "XAUI 10gb No AN"},
    {7, "CX4 10gb No AN"},
    {8, "KX/KX4 1gb/10gb"},
    {9, "KX/KX4 1g/10g with Clause 37 1gb AN "},
    {10, "BX 1gb"},
    {11, "BX 1gb with Clause 37 AN"},
    {12, "KX4 10gb No AN"},
    {13, "KX 1gb"},
    {14, "SFI 1gb"},
    {15, "SFI 1gb with Clause 37 AN"},
    {16, "SFI 10gb Serial No Backplane AN"},
    {17, "KR 10gb Serial No Backplane AN"},
    {18, "XFI 10gb Serial No Backplane AN"},
    {19, "KR/KX4/KX 1gb/10gb No 1gb AN"},
    {20, "KR/KX4/KX with Clause 37 1gb AN"},
    {21, "KR/KX4/KX/SGMII 100mb/1gb/10gb"},
    {22, "SGMII KX 100mb/1gb"},
    {23, "SGMII SFI 100mb/1gb"},
    {24, "KX/BX 1gb"},
    {25, "KX/BX 1gb with Clause 37 AN"},
};

// Registers the mode's text with the core and gives the mode back.
uint32_t Named(uint32_t mode) {
    // A mode without a row is returned all the same, just without a text being registered.
    for (const LinkModeText& row : kTexts)
        if (row.mode == mode) PaxRegisterEnumText(static_cast<int32_t>(mode), row.text);
    return mode;
}

// What a mode writes: the mode-select field value, bit 9, bits 7-8 and bits 16-17 of the second
// register (kLeave: untouched).
struct LinkModeEncoding {
    uint32_t mode;
    // Held unshifted, 0 to 7; _PaxTenxSetLinkMode moves it up to bits 13-15. The other three
    // fields are stored already in place.
    uint32_t select;
    uint32_t pma1g;
    uint32_t parallel10g;
    uint32_t serial10g;
};
// Modes 10 and 14 have equal rows, as do 11 and 15, and 13 and 24. The registers cannot tell such
// a pair apart, so _PaxTenxGetLinkMode separates them by MAC type.
constexpr LinkModeEncoding kEncodings[] = {
    {6, 1, kLeave, 0, kLeave},        {7, 1, kLeave, 0x100, kLeave},
    {12, 1, kLeave, 0x80, kLeave},    {8, 4, k1gPma, 0x80, kLeave},
    {9, 6, k1gPma, 0x80, kLeave},     {13, 0, k1gPma, kLeave, kLeave},
    {10, 0, 0, kLeave, kLeave},       {11, 2, 0, kLeave, kLeave},
    {14, 0, 0, kLeave, kLeave},       {15, 2, 0, kLeave, kLeave},
    {16, 3, kLeave, kLeave, 0x20000}, {17, 3, kLeave, kLeave, 0},
    {18, 3, kLeave, kLeave, 0x10000}, {19, 4, k1gPma, 0x80, 0},
    {20, 6, k1gPma, 0x80, 0},         {21, 7, k1gPma, 0x80, 0},
    {22, 5, k1gPma, kLeave, kLeave},  {23, 5, 0, kLeave, kLeave},
    {24, 0, k1gPma, kLeave, kLeave},  {25, 2, k1gPma, kLeave, kLeave},
};

constexpr uint32_t kTarkaModes[] = {6, 7, 8, 9, 10, 11, 12, 13};
// The order is the order in which callers receive the modes; it is not sorted by number.
constexpr uint32_t kTarkeModes[] = {6, 7, 22, 23, 24, 25, 14, 15, 16, 17, 18, 19, 20, 21, 12};

uint32_t Read(PaxAdapterHandle handle, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, offset, &value);
    return value;
}

}  // namespace

uint32_t _PaxTenxGetLinkMode(PaxAdapterHandle handle) {
    // Mode 0 is the answer for an invalid handle as well as for any register pattern that no test
    // below matches.
    uint32_t mode = Named(0);
    if (!PAX_VALID_HANDLE(handle)) return mode;
    const uint32_t a = Read(handle, kAutoneg);
    const uint32_t b = Read(handle, kAutoneg2);
    const uint32_t m = a & kModeSelect;
    const bool k = (a & k1gPma) != 0;
    const uint32_t s = a & k10gParallel;
    const uint32_t p = b & k10gSerial;
    // Select value 1 means the same on both MAC types, so it is decoded before they part. With
    // bits 7-8 both set none of the three tests matches and the mode stays 0.
    if (m == 0x2000) {
        if (s == 0x100) mode = Named(7);
        if (s == 0) mode = Named(6);
        if (s == 0x80) mode = Named(12);
    }
    // The tarka's tests ignore the second register and return here, so that the tarke's meanings
    // of the same select values cannot overwrite the result.
    if (PaxGetAdapterStructure(handle)->MacType == PAX_MAC_TENX_TARKA) {
        if (k && m == 0) mode = Named(13);
        if (k && s == 0x80 && m == 0xC000) mode = Named(9);
        if (k && s == 0x80 && m == 0x8000) mode = Named(8);
        if (!k && m == 0x4000) mode = Named(11);
        if (!k && m == 0) mode = Named(10);
        return mode;
    }
    if (m == 0x4000) mode = Named(k ? 25 : 15);
    if (m == 0xA000) mode = Named(k ? 22 : 23);
    // With select value 3 the second register alone decides. Mode 16 writes 0x6000 and 0x20000,
    // and that pair is decoded here as 16 again.
    if (m == 0x6000) {
        if (p == 0x20000) mode = Named(16);
        if (p == 0x10000) mode = Named(18);
        if (p == 0) mode = Named(17);
    }
    // These modes need bit 9, the 0x80 setting and an empty serial field together; if one differs,
    // the mode stays 0.
    if (m != 0 && k && s == 0x80 && p == 0) {
        if (m == 0x8000) mode = Named(19);
        if (m == 0xC000) mode = Named(20);
        if (m == 0xE000) mode = Named(21);
    }
    if (m == 0) mode = Named(k ? 24 : 14);
    return mode;
}

PaxStatus _PaxTenxSetLinkMode(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const bool tarke = PaxGetAdapterStructure(handle)->MacType == PAX_MAC_TENX_TARKE;
    tenx_hw* hw = _PaxTenxHw(handle);
    uint32_t autoneg = 0;
    uint32_t autoneg2 = 0;
    // The stored values win over the live registers, so bits changed in the registers since the
    // last selection are not carried over.
    if (hw->mac.orig_link_settings_stored) {
        autoneg = hw->mac.orig_link_control;
        if (tarke) autoneg2 = hw->mac.orig_link_control_2;
    } else {
        autoneg = Read(handle, kAutoneg);
        autoneg2 = Read(handle, kAutoneg2);
    }
    // The select field has to be emptied before a row is merged by OR, or bits of the old mode
    // would remain.
    autoneg &= ~kModeSelect;
    for (const LinkModeEncoding& row : kEncodings) {
        Named(row.mode);
        if (row.mode != mode) continue;
        // For mode 9 the row gives 6 << 13 = 0xC000, sets bit 9 and replaces bits 7-8 with 0x80;
        // the serial field keeps its start value.
        autoneg |= row.select << 13;
        if (row.pma1g != kLeave) autoneg = (autoneg & ~k1gPma) | row.pma1g;
        if (row.parallel10g != kLeave) autoneg = (autoneg & ~k10gParallel) | row.parallel10g;
        if (row.serial10g != kLeave) autoneg2 = (autoneg2 & ~k10gSerial) | row.serial10g;
        break;
    }
    // The second register is written before the first, so its serial field is in place when the
    // restart bit takes effect.
    if (tarke) {
        hw->mac.orig_link_control_2 = autoneg2;
        PaxWriteMacRegister32(handle, kAutoneg2, autoneg2);
    }
    // The value is kept without the restart bit, which is a command and not part of the mode.
    // RestoreAutoneg in the loopback code takes its select field from here.
    hw->mac.orig_link_control = autoneg;
    PaxWriteMacRegister32(handle, kAutoneg, autoneg | kRestart);
    if (tarke) tenx_reset_pipeline_tarke(hw);
    hw->mac.orig_link_settings_stored = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // No capacity is passed in, so the caller must supply room for the longest list, the 15 modes
    // of the tarke.
    if (modes == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t* list = nullptr;
    uint32_t n = 0;
    switch (PaxGetAdapterStructure(handle)->MacType) {
        case PAX_MAC_TENX_TARKA:
            list = kTarkaModes;
            n = sizeof kTarkaModes / sizeof kTarkaModes[0];
            break;
        case PAX_MAC_TENX_TARKE:
            list = kTarkeModes;
            n = sizeof kTarkeModes / sizeof kTarkeModes[0];
            break;
        default:
            *count = 0;
            return PAX_FEATURE_NOT_SUPPORTED;
    }
    // Naming each mode here registers its text, so a caller can print the list it has just
    // received.
    for (uint32_t i = 0; i < n; ++i) modes[i] = Named(list[i]);
    *count = n;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetLineLoopback(PaxAdapterHandle handle, bool enable) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // The state is needed just for the loopback test further down; its Size must be set before the
    // call.
    PaxLinkState state{};
    state.Size = sizeof state;
    PaxGetLinkState(handle, &state);
    tenx_hw* hw = _PaxTenxHw(handle);
    // This PHY has its own switch, bit 14 of control register 0 in MDIO device 4 (PHY XS), and the
    // MAC's link control is left alone. The loopback test below does not apply to it.
    if (hw->phy.type == TENX_PHY_TNX) {
        uint16_t value = 0;
        PaxReadPhyRegister16Ex(handle, 4, 0, &value);
        value = enable ? value | 0x4000 : value & ~0x4000;
        PaxWritePhyRegister16Ex(handle, 4, 0, value);
        return PAX_SUCCESS;
    }
    // Enabling is refused while another loopback is active; disabling always goes through.
    if (enable && state.LoopbackMode != PAX_LOOPBACK_MODE_NONE) return PAX_NOT_IMPLEMENTED;
    const uint32_t value = Read(handle, kLinkControl);
    PaxWriteMacRegister32(handle, kLinkControl, enable ? value | 0x800 : value & ~0x800u);
    return PAX_SUCCESS;
}
