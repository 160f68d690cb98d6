// The 40 GbE port's link (fty_port.h): its state, settings and capabilities, the link modes and
// media type, the firmware's speed bits in both directions, and the loopback modes the
// diagnostics use, with those of the Marl PHY (FTY_DEVID_COPPER_2).
//
// Every firmware-command sequence here runs inside the tools-queue PF context (fty_port.cpp).
#include <cstring>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_hmc.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_port_shared.h"
#include "pax/src/paxconfig.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

using namespace fty_port;

namespace {

// ---- Tables -------------------------------------------------------------------------------

// The core's speed codes and the firmware's speed bits, in both directions.
struct SpeedRow {
    // One bit of the core's speed mask, as it appears in PaxFtyLinkState::Speed and in the
    // advertised and forced speed settings.
    uint32_t core;
    // The single bit of the firmware's link_speed byte for the same speed. The two codings do not
    // run in the same order: core 0x100 is firmware 0x20, while core 0x200 is firmware 0x10, so no
    // shift can replace the table.
    uint8_t firmware;
};
// Each core bit and each firmware bit occurs once, so a row can be looked up from either side.
constexpr SpeedRow kSpeeds[] = {
    {0x8, 0x02}, {0x20, 0x04}, {0x80, 0x08}, {0x100, 0x20}, {0x200, 0x10}, {0x1000, 0x40},
};

// Takes one speed, not a mask: the comparison is for equality, so 0x10 gives 0x200, but a
// combination such as 0x06 matches no row and gives 0, as does a firmware value of 0.
uint32_t CoreSpeedOf(uint32_t firmware) {
    for (const SpeedRow& r : kSpeeds)
        if (r.firmware == firmware) return r.core;
    return 0;
}

// Takes a mask, unlike CoreSpeedOf, and gathers the firmware bit of each speed in it. Core bits
// that have no row are dropped silently, so a mask of only such bits gives 0.
uint8_t FirmwareSpeedsOf(uint32_t core) {
    uint8_t bits = 0;
    // Core bit 0x4 has no row of its own and shares firmware bit 0x02 with core 0x8, so it is lost
    // on the way back. A mask of 0x24 becomes 0x02 | 0x04 = 0x06, which _PaxFtyGetLinkCapabilities
    // would turn into 0x28.
    if (core & 0x4) bits |= 0x02;
    for (const SpeedRow& r : kSpeeds)
        if (core & r.core) bits |= r.firmware;
    return bits;
}

// Link modes: the core's number, its text, the firmware PHY types that report it, and the
// PHY-type mask (and extended bits) that selects it.
struct LinkModeRow {
    uint32_t mode;
    const char* text;
    // Type numbers as link.phy_type reports them. Modes with one number fill the second place with
    // kNoType.
    uint8_t phyTypes[2];
    // For a type number below 31 this is 1 << number, with both bits set where a mode has two
    // numbers: CR1 has types 11 and 23, hence 0x800 | 0x800000 = 0x800800.
    uint32_t typeMask;
    // Types from 31 upwards do not go in the 32-bit mask but count from bit 0 here: type 33 is bit
    // 2, so 0x4.
    uint8_t extended;
};
// Filler for an unused type place. A lookup of 0xFF itself would meet the "Unknown" row first and
// give mode 0, the same answer as for a type that is not listed.
constexpr uint8_t kNoType = 0xFF;
constexpr LinkModeRow kLinkModes[] = {
    {0, "Unknown", {kNoType, kNoType}, 0, 0},
    {3, "SGMII", {0, kNoType}, 0x1, 0},
    {5, "1000BASE-KX", {kNoType, kNoType}, 0, 0},
    {6, "XAUI 10gb No AN", {5, kNoType}, 0x20, 0},
    {12, "KX4 10gb No AN", {2, kNoType}, 0x4, 0},
    {13, "KX 1gb", {1, kNoType}, 0x2, 0},
    {16, "SFI 10gb Serial No Backplane AN", {7, kNoType}, 0x80, 0},
    {17, "KR 10gb Serial No Backplane AN", {3, kNoType}, 0x8, 0},
    {18, "XFI 10gb Serial No Backplane AN", {6, kNoType}, 0x40, 0},
    {27, "KR2 20gb Serial No Backplane AN", {30, kNoType}, 0x40000000, 0},
    {28, "KR4 40gb Serial No Backplane AN", {4, kNoType}, 0x10, 0},
    {29, "XLAUI", {8, kNoType}, 0x100, 0},
    {30, "XLPPI", {9, kNoType}, 0x200, 0},
    {31, "CR1 10gb", {11, 23}, 0x800800, 0},
    {32, "CR4 40gb", {10, 24}, 0x1000400, 0},
    {33, "LR 10gb", {21, kNoType}, 0x200000, 0},
    {34, "LR4 40gb", {26, kNoType}, 0x4000000, 0},
    {35, "SR 10gb", {20, kNoType}, 0x100000, 0},
    {36, "SR4 40gb", {25, kNoType}, 0x2000000, 0},
    {37, "KR 25gb", {31, kNoType}, 0, 0x1},
    {38, "CR 25gb", {32, kNoType}, 0, 0x2},
    {39, "SR 25gb", {33, kNoType}, 0, 0x4},
    {40, "LR 25gb", {34, kNoType}, 0, 0x8},
};
// Copper stands outside kLinkModes because four PHY types report it and a row holds two. Code that
// walks the table therefore has to handle this mode separately.
constexpr uint32_t kCopperMode = 2;
// Bits 17, 18, 19 and 22, the four types that LinkModeOfPhyType maps to copper: 0x20000 + 0x40000
// + 0x80000 + 0x400000. The two lists have to change together, along with the copper rows of
// kTypeBits.
constexpr uint32_t kCopperTypeMask = 0x4E0000;

// Gives null for a number that is neither copper nor in the table; RegisterLinkMode relies on that
// to skip it. The text is a literal, so the pointer stays valid.
const char* LinkModeText(uint32_t mode) {
    if (mode == kCopperMode) return "Copper";
    for (const LinkModeRow& r : kLinkModes)
        if (r.mode == mode) return r.text;
    return nullptr;
}

// Maps the firmware's type number to the core's mode number. These are separate numberings: type 2
// is mode 12, whereas mode 2 is copper. A type that is not listed gives 0, which the table calls
// "Unknown".
uint32_t LinkModeOfPhyType(uint32_t phyType) {
    if (phyType == 17 || phyType == 18 || phyType == 19 || phyType == 22) return kCopperMode;
    for (const LinkModeRow& r : kLinkModes)
        if (r.phyTypes[0] == phyType || r.phyTypes[1] == phyType) return r.mode;
    return 0;
}

void RegisterLinkMode(uint32_t mode) {
    const char* text = LinkModeText(mode);
    if (text != nullptr) PaxRegisterEnumText(static_cast<int32_t>(mode), text);
}

// Supported link modes and physical layers by PHY-type bit, in the order they are reported.
struct TypeBitRow {
    // A bit of abilities.phy_type in kTypeBits, or of abilities.phy_type_ext in kExtendedBits. The
    // same value means different things in the two tables, so a row must be tested against its own
    // field.
    uint32_t bit;
    uint32_t mode;
    // Bit of the mask that _PaxFtyGetSupportedPhysicalLayer builds. The copper rows share mode 2
    // but have four different layers.
    uint32_t layer;
};
constexpr TypeBitRow kTypeBits[] = {
    {0x1, 3, 0x100000},       {0x2, 5, 0x200},           {0x4, 12, 0x80},
    {0x8, 17, 0x800},         {0x10, 28, 0x4000},        {0x20, 6, 0x1000},
    {0x40, 18, 0x200000},     {0x80, 16, 0x400000},      {0x100, 29, 0x800000},
    {0x200, 30, 0x1000000},   {0x400, 32, 0x8000},       {0x800, 31, 0x10000},
    {0x20000, 2, 0x4},        {0x40000, 2, 0x2},         {0x80000, 2, 0x1},
    {0x400000, 2, 0x8},       {0x100000, 35, 0x40},      {0x200000, 33, 0x10},
    {0x800000, 31, 0x10000},  {0x1000000, 32, 0x8000},   {0x2000000, 36, 0x20000},
    {0x4000000, 34, 0x40000}, {0x40000000, 27, 0x80000},
};
constexpr TypeBitRow kExtendedBits[] = {
    {0x1, 37, 0x2000000},
    {0x2, 38, 0x4000000},
    {0x4, 39, 0x8000000},
    {0x8, 40, 0x2000000},
};

}  // namespace

// ---- Link ---------------------------------------------------------------------------------

PaxStatus _PaxFtyReadLinkStateRegisters(PaxAdapterHandle handle, PaxFtyLinkState* state) {
    const uint32_t value = PaxGetMacRegister32(handle, kRegLinkStatus);
    const bool kelvane = Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE;
    if ((value & 0x40000000) != 0) state->LinkUp = state->LinkFlag = 1;
    // Bits 27 to 29 hold the speed code, just below the link-up bit 30. A value of 0x50000000 is
    // link up with code 2, which reads as 0x80, or as 0x400 on a Kelvane MAC. Codes 2 to 4 depend
    // on the MAC type, so the type must be known before they are decoded.
    switch ((value >> 27) & 7) {
        case 0:
            state->Speed = 0x8;
            break;
        case 1:
            state->Speed = 0x20;
            break;
        case 2:
            state->Speed = kelvane ? 0x400 : 0x80;
            break;
        case 3:
            state->Speed = kelvane ? 0x800 : 0x200;
            break;
        case 4:
            state->Speed = kelvane ? 0x80 : 0x100;
            break;
        default:
            state->Speed = 0;
            break;
    }
    // The status of the call is not passed on: if the loopback cannot be read, mode keeps its
    // starting value unless the call has written one, and the link state is still returned as a
    // success.
    uint32_t mode = 0;
    _PaxFtyGetLoopbackMode(handle, &mode);
    state->LoopbackMode = mode;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetLinkState(PaxAdapterHandle handle, uint32_t* record) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || record == nullptr) return PAX_INVALID_PARAMETER;
    auto* state = reinterpret_cast<PaxFtyLinkState*>(record);
    std::memset(state, 0, sizeof *state);
    state->Size = sizeof *state;
    // The firmware path is taken only on a real platform and when the adapter was opened with
    // PAX_INIT_STOP_OS_DRIVER. In the other cases the state comes from registers, and
    // AutoNegotiationMode, MediaType and FlowControl stay at the zero written above.
    if (p->Hw.slow_platform || (Adapter(handle)->InitFlags & PAX_INIT_STOP_OS_DRIVER) == 0)
        return _PaxFtyReadLinkStateRegisters(handle, state);
    // The loopback and media type calls below open a PfContext of their own while this one is
    // held, so the context has to allow nesting.
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    fty_hw& hw = p->Hw;
    // Marked before the status call, so that what is read from hw.link below is not an older
    // result.
    hw.link_stale = 1;
    bool up = false;
    fty_get_link_status(&hw, &up);
    state->LinkUp = up ? 1 : 0;
    state->LinkFlag = (hw.link.link_info & 0x40) != 0 ? 1 : 0;
    uint32_t loopback = 0;
    _PaxFtyGetLoopbackMode(handle, &loopback);
    state->LoopbackMode = loopback;
    uint32_t autonegotiation = 0;
    // A failed read does not fail the whole call. The mode is zeroed before the PHY is read, so 0
    // is stored here, which is also the answer for adapters outside the Vorn group.
    if (_PaxFtyGetVornAutonegotiationMode(handle, &autonegotiation) != PAX_SUCCESS)
        PaxPrintDebugMessage(kLinkStateMask, "Can't read AutoNegotiation mode.\n");
    state->AutoNegotiationMode = autonegotiation;
    // link_speed holds the one speed in use, so the exact lookup fits. A value without a row is
    // reported as speed 0.
    state->Speed = CoreSpeedOf(hw.link.link_speed);
    state->MediaType = _PaxFtyGetMediaType(handle);
    const bool pause5 = (hw.link.an_info & 0x20) != 0;
    const bool pause6 = (hw.link.an_info & 0x40) != 0;
    // Folds two independent bits into one code: 0x20 alone gives 2, 0x40 alone gives 1, both give
    // 3. _PaxFtyResetLink uses the same 1, 2 and 3 for the flow control it is asked for.
    state->FlowControl = pause5 && pause6 ? 3 : pause5 ? 2 : pause6 ? 1 : 0;
    PaxPrintDebugMessage(kLinkStateMask, "Link status: %s, speed: 0x%X, loopback: 0x%X\n",
                         state->LinkUp ? "UP" : "DOWN", state->Speed, state->LoopbackMode);
    return PAX_SUCCESS;
}

// Returns the settings last stored in the adapter, which _PaxFtyResetLink writes, and not what the
// link is doing now; _PaxFtyGetLinkState reports that.
PaxStatus _PaxFtyGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    if (settings == nullptr) return PAX_INVALID_PARAMETER;
    *settings = Adapter(handle)->LinkSettings;
    return PAX_SUCCESS;
}

// Works by receiving pending admin-queue events and looking for a link-info opcode. Events of
// other kinds received on the way are not passed on, so nothing else should depend on seeing them
// after this call.
uint32_t _PaxFtyHasLinkChanged(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || p->Hw.slow_platform) return 0;
    bool changed = false;
    // One more than the queue has entries: with 32 entries there are at most 33 receives. Without
    // the limit, firmware that kept posting events could hold the loop for ever.
    const uint32_t limit = p->Hw.aq.arq_entries + 1u;
    for (uint32_t i = 0; i < limit; ++i) {
        fty_aq_desc desc{};
        uint32_t pending = 0;
        // An empty queue and a real failure both end the loop here. A change that was already seen
        // is still reported.
        if (PaxReceiveAdminQEvent(handle, &desc, sizeof desc, nullptr, 0, &pending) != PAX_SUCCESS)
            break;
        // The loop goes on after a hit, so that further queued link events do not show up as a new
        // change at the next call.
        if (desc.opcode == FTY_AQC_GET_LINK_INFO) changed = true;
        if (pending == 0) break;
    }
    return changed ? 1 : 0;
}

PaxStatus _PaxFtyGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || speeds == nullptr) return PAX_INVALID_PARAMETER;
    // A slow platform is not asked; it gets the fixed mask 0x28, which is core speeds 0x8 and
    // 0x20.
    if (p->Hw.slow_platform) {
        *speeds = 0x28;
        return PAX_SUCCESS;
    }
    PaxSleepMilliseconds(10);
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    fty_phy_abilities abilities{};
    int32_t chip = fty_aq_query_phy_abilities(&p->Hw, false, true, &abilities, nullptr);
    // Only FTY_ERR_PHY_ABILITIES is retried, with waits of 100, 200, 400 and 800 ms. That makes up
    // to five queries and 1.5 seconds of waiting, all with the PF context held. Another error ends
    // the loop at once.
    uint32_t wait = 100;
    for (int retry = 0; retry < 4 && chip == FTY_ERR_PHY_ABILITIES; ++retry, wait *= 2) {
        PaxSleepMilliseconds(wait);
        chip = fty_aq_query_phy_abilities(&p->Hw, false, true, &abilities, nullptr);
    }
    if (chip != FTY_SUCCESS) return PAX_AQ_COMMAND_FAILED;
    // The media type is looked up only for a Zorva MAC, since that lookup costs another firmware
    // command.
    const bool directAttach1g = Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_ZORVA &&
                                _PaxFtyGetMediaType(handle) == PAX_FTY_MEDIA_DIRECT_ATTACH;
    uint32_t mask = 0;
    for (const SpeedRow& r : kSpeeds) {
        if ((abilities.link_speed & r.firmware) == 0) continue;
        // With direct-attach media on a Zorva MAC, speed 0x20 is left out even if the firmware
        // lists it: abilities of 0x06 give 0x28 in general, but 0x8 here.
        if (r.core == 0x20 && directAttach1g) continue;
        mask |= r.core;
    }
    *speeds = mask;
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetLinkMode(PaxAdapterHandle handle) {
    // Registered before anything can fail, because every failure below returns 0 and the caller
    // should still find a text for it.
    RegisterLinkMode(0);
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return 0;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return 0;
    // The query refreshes Hw.link, and the type is then read from there, so the order of these two
    // steps matters.
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS) return 0;
    const uint32_t mode = LinkModeOfPhyType(p->Hw.link.phy_type);
    RegisterLinkMode(mode);
    return mode;
}

// Selects a mode by restricting the PHY types in the firmware's PHY configuration. The current
// abilities are read first, and what is not being changed is copied from them into the new
// configuration.
PaxStatus _PaxFtySetLinkMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t typeMask = 0;
    uint8_t extended = 0;
    // Copper has no table row, so its mask is set here and the loop below leaves it alone. Mode 32
    // ends up with typeMask 0x1000400 and no extended bit, mode 38 with typeMask 0 and extended
    // 0x2.
    if (mode == kCopperMode) typeMask = kCopperTypeMask;
    for (const LinkModeRow& r : kLinkModes) {
        if (r.mode == mode && mode != 0) {
            typeMask = r.typeMask;
            extended = r.extended;
        }
    }
    // In this multi-function mode the request is refused before a firmware command is sent, so the
    // PHY configuration stays as it was.
    if (p->Hw.dev_caps.mfp_mode_a == 1) {
        PaxPrintDebugMessage(0xFFFFFFFF,
                             "Speed & duplex settings are not available in current mode\n");
        return PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
    }
    fty_phy_abilities abilities{};
    if (fty_aq_query_phy_abilities(&p->Hw, false, false, &abilities, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get PHY capabilities\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    fty_phy_config config{};
    config.phy_type = typeMask;
    config.phy_type_ext = extended;
    config.link_speed = static_cast<uint8_t>(abilities.link_speed & ~0x04);
    // The ability bits in force are kept and the automatic link update is added, as in
    // _PaxFtyResetLink.
    config.abilities = static_cast<uint8_t>(abilities.abilities | FTY_PHY_ABILITY_AUTO_LINK_UPDATE);
    // The configuration is sent as a whole and starts out zeroed, so the energy-efficiency and D3
    // values have to be carried over or they would be sent as zero.
    config.eee_capability = abilities.eee_capability;
    config.eeer = abilities.eeer;
    config.d3_lpan = abilities.d3_lpan;
    if (fty_aq_apply_phy_config(&p->Hw, &config, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: AQ set link settings failed\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    return PAX_SUCCESS;
}

namespace {

// Holds the PF context just for the query; the callers then work on their own copy of the
// abilities without it. Unlike _PaxFtyGetLinkCapabilities it does not retry. It passes true as the
// third query argument, where _PaxFtySetLinkMode and _PaxFtyResetLink pass false, so it cannot
// simply replace their queries.
PaxStatus QueryAbilitiesInContext(PaxAdapterHandle handle, fty_phy_abilities* abilities) {
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (fty_aq_query_phy_abilities(_PaxFtyHwOf(handle), false, true, abilities, nullptr) !=
        FTY_SUCCESS)
        return PAX_AQ_COMMAND_FAILED;
    return PAX_SUCCESS;
}

}  // namespace

// No array length is passed in, so the caller must provide for the largest result: 19 non-copper
// rows, one copper entry and 4 extended rows, 24 in all. The modes and the count are written only
// on success.
PaxStatus _PaxFtyGetSupportedLinkModes(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count) {
    if (_PaxFtyPrivateOf(handle) == nullptr || modes == nullptr || count == nullptr)
        return PAX_INVALID_PARAMETER;
    fty_phy_abilities abilities{};
    PaxStatus status = QueryAbilitiesInContext(handle, &abilities);
    if (status != PAX_SUCCESS) return status;
    uint32_t n = 0;
    bool copper = false;
    for (const TypeBitRow& r : kTypeBits) {
        if ((abilities.phy_type & r.bit) == 0) continue;
        if (r.mode == kCopperMode) {
            if (copper) continue;  // the four copper bits make one entry
            copper = true;
        }
        // Just copper is merged. Modes 31 and 32 have two bits each, so a PHY reporting 0x800 and
        // 0x800000 gets mode 31 listed twice, and the count includes both.
        modes[n++] = r.mode;
    }
    for (const TypeBitRow& r : kExtendedBits)
        if ((abilities.phy_type_ext & r.bit) != 0) modes[n++] = r.mode;
    for (uint32_t i = 0; i < n; ++i) RegisterLinkMode(modes[i]);
    *count = n;
    return PAX_SUCCESS;
}

// Walks the same tables as _PaxFtyGetSupportedLinkModes but ORs layers together, so it keeps the
// copper types apart: a phy_type of 0x60000 gives 0x4 | 0x2 = 0x6 here and the single mode 2
// there. The mask is cleared first and stays 0 on the failures that follow.
PaxStatus _PaxFtyGetSupportedPhysicalLayer(PaxAdapterHandle handle, uint32_t* mask) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mask == nullptr) return PAX_INVALID_PARAMETER;
    *mask = 0;
    if (p->Hw.slow_platform && Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_ZORVA)
        return PAX_NOT_IMPLEMENTED;
    fty_phy_abilities abilities{};
    PaxStatus status = QueryAbilitiesInContext(handle, &abilities);
    if (status != PAX_SUCCESS) return status;
    for (const TypeBitRow& r : kTypeBits)
        if ((abilities.phy_type & r.bit) != 0) *mask |= r.layer;
    for (const TypeBitRow& r : kExtendedBits)
        if ((abilities.phy_type_ext & r.bit) != 0) *mask |= r.layer;
    return PAX_SUCCESS;
}

// Asks the firmware for the link information first and then reads Hw.media_type. An error gives
// the same answer as media that is not recognised, so the caller cannot tell the two apart.
uint32_t _PaxFtyGetMediaType(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_FTY_MEDIA_UNKNOWN;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return PAX_FTY_MEDIA_UNKNOWN;
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS)
        return PAX_FTY_MEDIA_UNKNOWN;
    const uint16_t device = Adapter(handle)->DeviceId;
    switch (p->Hw.media_type) {
        case FTY_MEDIA_COPPER:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is copper.\n");
            return PAX_FTY_MEDIA_COPPER;
        case FTY_MEDIA_FIBER:
        case FTY_MEDIA_FIBER_ALT:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is fiber.\n");
            return PAX_FTY_MEDIA_FIBER;
        case FTY_MEDIA_BACKPLANE:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is backplane.\n");
            return PAX_FTY_MEDIA_BACKPLANE;
        case FTY_MEDIA_DA:
            PaxPrintDebugMessage(kLinkStateMask, "Media type is Direct Attach.\n");
            return PAX_FTY_MEDIA_DIRECT_ATTACH;
        default:
            // When the reported media type decides nothing, the device id does: these two devices
            // count as copper, whatever else was reported.
            if (device == FTY_DEVID_COPPER_1 || device == FTY_DEVID_COPPER_2) {
                PaxPrintDebugMessage(kLinkStateMask, "Media type is copper.\n");
                return PAX_FTY_MEDIA_COPPER;
            }
            PaxPrintDebugMessage(kLinkStateMask, "Media type unknown.\n");
            return PAX_FTY_MEDIA_UNKNOWN;
    }
}

// Condenses two PHY registers into a mode from 0 to 5. A result of 0 with success means either an
// adapter outside the Vorn group or the register pattern 0x00A0 with 0; on a failed read it is 0
// as well, but with the error returned.
PaxStatus _PaxFtyGetVornAutonegotiationMode(PaxAdapterHandle handle, uint32_t* mode) {
    if (mode == nullptr) return PAX_INVALID_PARAMETER;
    *mode = 0;
    if (!_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) return PAX_SUCCESS;
    uint16_t a = 0;
    uint16_t c = 0;
    PaxStatus status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x11, &a);
    if (status != PAX_SUCCESS) return status;
    status = _PaxFtyReadPhyRegister16Ex(handle, 7, 0x8014, &c);
    if (status != PAX_SUCCESS) return status;
    // Just the upper eleven bits of the first register and bits 4, 5, 8 and 9 of the second take
    // part. A raw value of 0x00B5 therefore counts as 0x00A0.
    a &= 0xFFE0;
    c &= 0x330;
    // The exact patterns must come before the general tests. With the order changed, 0x00A0 with 0
    // would fall under "c == 0" and become 1, and two zeros would fall under "a == 0" and become
    // 2.
    if (a == 0xFFE0 && c == 0x330)
        *mode = 5;
    else if (a == 0x00A0 && c == 0)
        *mode = 0;
    else if (a == 0 && c == 0)
        *mode = 4;
    else if (a == 0)
        *mode = 2;
    else if (c == 0)
        *mode = 1;
    else
        *mode = 3;
    return PAX_SUCCESS;
}

namespace {

// A register that cannot be read counts as a clear bit, so a failed read looks like "no loopback"
// to the caller.
bool MacRegisterBit(PaxAdapterHandle handle, uint32_t offset, uint32_t bit) {
    uint32_t value = 0;
    return ReadChecked(handle, offset, &value) && (value & bit) != 0;
}

}  // namespace

namespace fty_port {

// Refreshes p->MainVsi from the firmware. Callers edit its info bytes and send the same structure
// back, so it must be called just before such an edit, or old flags would be written again.
PaxStatus ReadMainVsi(PaxFtyAdapter* p) {
    // The query is handed this structure, so the id has to be in it beforehand.
    p->MainVsi.seid = static_cast<uint16_t>(p->MainVsiSeid);
    return fty_aq_query_vsi(&p->Hw, &p->MainVsi) == FTY_SUCCESS ? PAX_SUCCESS
                                                                : PAX_AQ_COMMAND_FAILED;
}

}  // namespace fty_port

// ---- The Marl PHY's loopbacks (FTY_DEVID_COPPER_2) ---------------------------------------

namespace {

// Turns the status into a bool and logs a failure under the name given in me, so that callers can
// chain register steps with && or || and stop at the first that fails.
bool MarlRead(PaxAdapterHandle handle, const char* me, uint32_t device, uint32_t reg,
              uint16_t* value) {
    const PaxStatus status = PaxReadPhyRegister16Ex(handle, device, reg, value);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: PaxReadPhyRegister16Ex failed with error: 0x%x - %s\n", me,
                         status, _PaxStatusText(status));
    return false;
}

bool MarlWrite(PaxAdapterHandle handle, const char* me, uint32_t device, uint32_t reg,
               uint16_t value) {
    const PaxStatus status = PaxWritePhyRegister16Ex(handle, device, reg, value);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: PaxWritePhyRegister16Ex failed with error: 0x%x - %s\n",
                         me, status, _PaxStatusText(status));
    return false;
}

// Passes the same value for both of the call's settings, so they are switched on and off together.
bool MarlDebugMode(PaxAdapterHandle handle, const char* me, uint8_t on) {
    const PaxStatus status = _PaxFtySetPhyDebugMode(handle, on, on);
    if (status == PAX_SUCCESS) return true;
    PaxPrintDebugMessage(kLinkMask, "%s: _PaxFtySetPhyDebugMode failed with error: 0x%x - %s\n", me,
                         status, _PaxStatusText(status));
    return false;
}

// The test shared by both Marl loopbacks. The caller works out the first and third conditions from
// its own registers; the second, register 0xE812 of device 4 equal to 0x3310, is read here. They
// are tested in order, so the log names the first one that fails.
bool MarlConditions(PaxAdapterHandle handle, const char* me, bool first, bool third) {
    uint16_t loop = 0;
    if (!MarlRead(handle, me, 4, 0xE812, &loop)) return false;
    if (!first) {
        PaxPrintDebugMessage(kLinkMask, "%s: 1st condition does not met\n", me);
        return false;
    }
    if (loop != 0x3310) {
        PaxPrintDebugMessage(kLinkMask, "%s: 2nd condition does not met\n", me);
        return false;
    }
    if (!third) {
        PaxPrintDebugMessage(kLinkMask, "%s: 3rd condition does not met\n", me);
        return false;
    }
    return true;
}

// Checks first and sleeps afterwards, so a loopback that is already up costs no wait. Each failed
// check is followed by a full second, the last included: 10 tries take at least 10 seconds before
// false is returned.
bool WaitForMarl(PaxAdapterHandle handle, bool (*enabled)(PaxAdapterHandle), uint32_t tries) {
    for (uint32_t i = 0; i < tries; ++i) {
        if (enabled(handle)) return true;
        PaxSleepMilliseconds(1000);
    }
    return false;
}

}  // namespace

bool _PaxFtyIsExternalLoopbackMarlEnabled(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyIsExternalLoopbackMarlEnabled";
    uint16_t control = 0;
    uint16_t status = 0;
    if (!MarlRead(handle, me, 1, 0xE400, &control) || !MarlRead(handle, me, 7, 1, &status))
        return false;
    // Both status bits 0x20 and 0x04 must be set; one alone does not meet the third condition.
    if (!MarlConditions(handle, me, (control & 0x8000) != 0, (status & 0x24) == 0x24)) return false;
    PaxPrintDebugMessage(kLinkMask, "%s: INFO external loopback set\n", me);
    return true;
}

// Debug mode has to come first, then the loopback bit, then the MAC configuration; the result is
// whatever polling finds. On failure nothing is undone here: _PaxFtySetLoopbackMode calls the
// disable function for that.
bool _PaxFtyEnableExternalLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyEnableExternalLoopbackMarl";
    uint16_t control = 0;
    if (!MarlDebugMode(handle, me, 1) || !MarlRead(handle, me, 1, 0xE400, &control) ||
        !MarlWrite(handle, me, 1, 0xE400, static_cast<uint16_t>(control | 0x8000)))
        return false;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + PortOffset(handle), 0x80000404);
    return WaitForMarl(handle, _PaxFtyIsExternalLoopbackMarlEnabled, 10);
}

// Goes in the reverse order of enabling: the loopback bit is cleared while debug mode is still on,
// and debug mode is left last. The other bits of the register are kept.
bool _PaxFtyDisableExternalLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyDisableExternalLoopbackMarl";
    uint16_t control = 0;
    if (!MarlRead(handle, me, 1, 0xE400, &control) ||
        !MarlWrite(handle, me, 1, 0xE400, static_cast<uint16_t>(control & ~0x8000)))
        return false;
    return MarlDebugMode(handle, me, 0);
}

bool _PaxFtyIsPhyLoopbackMarlEnabled(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyIsPhyLoopbackMarlEnabled";
    uint16_t control = 0;
    if (!MarlRead(handle, me, 4, 0xC444, &control)) return false;
    uint32_t link = 0;
    ReadChecked(handle, kRegLinkStatus + PortOffset(handle), &link);
    // Either of the two link bits is enough here, unlike the external loopback's test, which needs
    // both of its bits.
    if (!MarlConditions(handle, me, (control & 0x0800) != 0, (link & 0x50000000) != 0))
        return false;
    PaxPrintDebugMessage(kLinkMask, "%s: INFO PHY loopback set\n", me);
    return true;
}

bool _PaxFtyEnablePhyLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyEnablePhyLoopbackMarl";
    // The register is written whole rather than changed bit by bit. 0x0803 contains the 0x0800
    // that _PaxFtyIsPhyLoopbackMarlEnabled looks for, and disabling writes the whole register back
    // to 0.
    if (!MarlDebugMode(handle, me, 1) || !MarlWrite(handle, me, 4, 0xC444, 0x0803)) return false;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + PortOffset(handle), 0x80000404);
    return WaitForMarl(handle, _PaxFtyIsPhyLoopbackMarlEnabled, 5);
}

bool _PaxFtyDisablePhyLoopbackMarl(PaxAdapterHandle handle) {
    const char* me = "_PaxFtyDisablePhyLoopbackMarl";
    if (!MarlWrite(handle, me, 4, 0xC444, 0)) return false;
    return MarlDebugMode(handle, me, 0);
}

// Finds the mode in force by asking one source after another: the firmware's link information, the
// Marl PHY, the Vorn PHY registers, the VSI's switch flags and the MAC register. The order decides
// which mode is reported when several show a loopback.
PaxStatus _PaxFtyGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode) {
    PaxPrintDebugMessage(0x10000, "Entering %s\n", "_PaxFtyGetLoopbackMode");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || mode == nullptr) return PAX_INVALID_PARAMETER;
    if (p->Hw.slow_platform) {
        *mode = (PaxGetMacRegister32(handle, kRegMacControl) & kMacControlLoopback) != 0
                    ? PAX_FTY_LPBK_MAC
                    : PAX_FTY_LPBK_NONE;
        return PAX_SUCCESS;
    }
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    PaxStatus status = PAX_SUCCESS;
    // A failed query does not end the function. The decoding goes on with what Hw.link holds, so
    // *mode is still written, but the error is what gets returned at the end.
    if (fty_aq_get_link_info(&p->Hw, true, nullptr, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get link info - HW status = %x\n",
                             p->Hw.aq.asq_last_status);
        status = PAX_AQ_COMMAND_FAILED;
    }
    // The firmware's values are not the core's mode codes, hence the translation: 1 is PHY, 2
    // external and 4 MAC. Other values lead to the checks further down.
    switch (p->Hw.link.loopback) {
        case 1:
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        case 2:
            *mode = PAX_FTY_LPBK_EXTERNAL;
            return status;
        case 4:
            *mode = PAX_FTY_LPBK_MAC;
            return status;
        default:
            break;
    }
    *mode = PAX_FTY_LPBK_NONE;
    // The Marl checks cost several PHY reads and log the condition that was not met, so those
    // messages are normal when no loopback is set.
    if (Adapter(handle)->DeviceId == FTY_DEVID_COPPER_2) {
        if (_PaxFtyIsExternalLoopbackMarlEnabled(handle)) {
            *mode = PAX_FTY_LPBK_EXTERNAL;
            return status;
        }
        if (_PaxFtyIsPhyLoopbackMarlEnabled(handle)) {
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        }
    }
    if (_PaxFtyIsVornGroup(Adapter(handle)->DeviceId)) {
        uint16_t value = 0;
        PaxStatus read = _PaxFtyReadPhyRegister16Ex(handle, 3, 0x2000, &value);
        // From here on a PHY read error is returned at once, with *mode already set to
        // PAX_FTY_LPBK_NONE.
        if (read != PAX_SUCCESS) return read;
        if ((value & 0x4000) != 0) {
            *mode = PAX_FTY_LPBK_PCS;
            return status;
        }
        read = _PaxFtyReadPhyRegister16Ex(handle, 1, 0, &value);
        if (read != PAX_SUCCESS) return read;
        if ((value & 0x1) != 0) {
            PaxPrintDebugMessage(kLinkMask, "PMA loopback is set.\n");
            *mode = PAX_FTY_LPBK_PHY;
            return status;
        }
    }
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get VSI parameters\n");
        return status;
    }
    if ((Get16(p->MainVsi.info, kVsiSwitchFlags) & kSwitchFlagVeb) != 0)
        *mode = PAX_FTY_LPBK_SWITCH;
    const bool second = p->UsesSecondMacRegisterSet != 0;
    // Tested after the switch flag so that it wins. On a Kelvane MAC, _PaxFtySetLoopbackOnSwitch
    // sets the VEB flag for a MAC loopback too; both signs are then present, and the answer must
    // be MAC, or taking the loopback away would follow the switch path and leave the MAC bit set.
    if (MacRegisterBit(handle, (second ? kRegMacControl2 : kRegMacControl) + PortOffset(handle),
                       second ? 0x1 : kMacControlLoopback))
        *mode = PAX_FTY_LPBK_MAC;
    return status;
}

// The slow platform's version, which changes one bit of the MAC control register and knows just
// MAC loopback and none. Other modes leave the register as it was and return false.
bool _PaxFtySetLoopbackModeFpga(PaxAdapterHandle handle, uint32_t mode) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, kRegMacControl, &value);
    if (mode == PAX_FTY_LPBK_MAC) {
        PaxWriteMacRegister32(handle, kRegMacControl, value | kMacControlLoopback);
        return true;
    }
    if (mode == PAX_FTY_LPBK_NONE) {
        PaxWriteMacRegister32(handle, kRegMacControl, value & ~kMacControlLoopback);
        return true;
    }
    PaxPrintDebugMessage(
        kLinkMask, "ERROR: Failed to set Loopback mode, only MAC loopback is supported on FPGA\n");
    return false;
}

// The switch side of a MAC or switch loopback, done by changing the main VSI's flags and, where
// needed, creating or deleting a VEB. When turning off, mode is the loopback being removed and not
// the new one, since it decides which parts are undone.
PaxStatus _PaxFtySetLoopbackOnSwitch(PaxAdapterHandle handle, uint32_t mode, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PfContext context(handle);
    if (context.status != PAX_SUCCESS) return context.status;
    if (ReadMainVsi(p) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to get VSI parameters\n");
        return PAX_CONFIGURATION_FAILED;
    }
    uint8_t* info = p->MainVsi.info;
    // A VEB is used for every mode on a Kelvane MAC, and on other MACs for every mode but MAC
    // loopback. The answer must come out the same for on and off, or a VEB would be left behind.
    const bool veb =
        Adapter(handle)->MacType == FTY_CORE_MAC_TYPE_KELVANE || mode != PAX_FTY_LPBK_MAC;
    uint16_t flags = Get16(info, kVsiSwitchFlags);
    if (on) {
        Put16(info, kVsiValidSections, 0);
        if (veb) {
            // Cleared before the attempt. If creation fails, the id stays 0 and the VEB flag is
            // not added, but the VSI update still goes ahead; turning off later takes 0 to mean
            // that there is nothing to delete.
            p->VebSeid = 0;
            PaxPrintDebugMessage(kLinkMask, "Create VEB\n");
            uint16_t seid = 0;
            if (fty_aq_create_veb(&p->Hw, p->MainVsi.uplink_seid,
                                  static_cast<uint16_t>(p->MainVsiSeid), 1, p->Hw.pf_id != 0, &seid,
                                  false, nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Cannot create VEB - HwStatus=%x\n",
                                     p->Hw.aq.asq_last_status);
            } else {
                p->VebSeid = seid;
                flags |= kSwitchFlagVeb;
            }
        }
        // Marks the switch section as the one that this update carries; the other bytes in info
        // are just what ReadMainVsi brought.
        Put16(info, kVsiValidSections, kVsiSectionSwitch);
        Put16(info, kVsiSwitchFlags, static_cast<uint16_t>(flags | kSwitchFlagLoopback));
        if (fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(kLinkMask, "ERROR: failed to update VSI parameters\n");
            return PAX_CONFIGURATION_FAILED;
        }
        return PAX_SUCCESS;
    }
    if (veb) {
        PaxPrintDebugMessage(kLinkMask, "Disable VEB.\n");
        // The VEB is looked up before it is deleted. If it can no longer be found, that is a
        // warning and the id is dropped; if it exists but cannot be deleted, the function returns
        // with the id kept, so a later call can try again.
        if (p->VebSeid != 0) {
            uint16_t first = 0, second = 0, third = 0, fourth = 0;
            bool flag = false;
            if (fty_aq_query_veb(&p->Hw, p->VebSeid, &first, &flag, &second, &third, &fourth,
                                 nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(
                    kLinkMask, "WARNING: Cannot find specified VEB with SEID: 0x%X.\n", p->VebSeid);
            } else if (fty_aq_switch_element_delete(&p->Hw, p->VebSeid, nullptr) != FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Can't disable VEB with SEID: 0x%X.\n",
                                     p->VebSeid);
                return PAX_CONFIGURATION_FAILED;
            }
            p->VebSeid = 0;
        }
    }
    Put16(info, kVsiValidSections, kVsiSectionSwitch);
    flags = static_cast<uint16_t>(flags & ~kSwitchFlagVeb);
    // The MAC loopback's switch part is the VSI's loopback bit alone: left set, the port would
    // go on turning its frames round after the loopback was taken away.
    if (mode == PAX_FTY_LPBK_MAC || !veb)
        flags = static_cast<uint16_t>(flags & ~kSwitchFlagLoopback);
    Put16(info, kVsiSwitchFlags, flags);
    if (fty_aq_change_vsi(&p->Hw, &p->MainVsi, nullptr) != FTY_SUCCESS)
        PaxPrintDebugMessage(kLinkMask, "ERROR: failed to update VSI parameters\n");
    return PAX_SUCCESS;
}

// The MAC side of the loopback. Turning off restores bits from the configuration kept when it was
// turned on, so the calls must alternate: a second "on" would overwrite the kept value with the
// loopback's own settings. _PaxFtySetLoopbackMode sees to this by returning early when the mode is
// already in force.
bool _PaxFtySetLoopbackModeMac(PaxAdapterHandle handle, bool on) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return false;
    const uint32_t offset = PortOffset(handle);
    const bool second = p->UsesSecondMacRegisterSet != 0;
    const uint32_t control = (second ? kRegMacControl2 : kRegMacControl) + offset;
    const uint32_t loopBit = second ? 0x1 : kMacControlLoopback;
    uint32_t value = 0;
    uint32_t config = 0;
    ReadChecked(handle, kRegMacConfig + offset, &config);
    ReadChecked(handle, control, &value);
    const uint32_t port = p->Hw.port;
    if (on) {
        // Has to be saved before config is changed on the next line.
        p->Port.MacConfigKept = config;
        // Takes out bit 0x20000000 and the three-bit field 0x700, then sets 0x40000000 and a fixed
        // value in the field. A config of 0x20000100 becomes 0x40000400, or 0x40000500 with the
        // second register set.
        config = (config & ~(0x20000000u | 0x700u)) | 0x40000000u;
        config |= second ? 0x500u : 0x400u;
        config &= ~0x800000u;
        _PaxFtyWriteMacRegister32Checked(handle, control, value | loopBit);
        _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + offset, config);
        // Ports 0 and 1 have a register each, 0x8E040 and 0x8E044. It is written whole, with 7 for
        // on and 1 for off.
        if (port == 0 || port == 1) {
            _PaxFtyWriteMacRegister32Checked(handle, 0x8E040 + 4 * port, 7);
        } else if (port == 2 || port == 3) {
            uint32_t lanes = 0;
            // Ports 2 and 3 share register 0xA403C, each with its own bits: 0x6 for port 2 and
            // 0x30 for port 3. It is read and changed rather than overwritten, so the other port's
            // loopback stays as it is. The write to 0xA4038 comes before each access.
            _PaxFtyWriteMacRegister32Checked(handle, 0xA4038, 0xF0009038);
            ReadChecked(handle, 0xA403C, &lanes);
            _PaxFtyWriteMacRegister32Checked(handle, 0xA403C, lanes | (port == 2 ? 0x6u : 0x30u));
        }
        return true;
    }
    _PaxFtyWriteMacRegister32Checked(handle, control, value & ~loopBit);
    // Takes back only bit 0x20000000 and the field 0x700 from the kept value; the rest comes from
    // the register as it is now. In the example above, 0x40000400 loses its loopback bits and gets
    // 0x20000100 again.
    const uint32_t kept = p->Port.MacConfigKept & (0x20000000u | 0x700u);
    config = (config & ~(0x20000000u | 0x40000000u | 0x700u)) | kept;
    _PaxFtyWriteMacRegister32Checked(handle, kRegMacConfig + offset, config);
    if (port == 0 || port == 1) {
        _PaxFtyWriteMacRegister32Checked(handle, 0x8E040 + 4 * port, 1);
    } else if (port == 2 || port == 3) {
        uint32_t lanes = 0;
        _PaxFtyWriteMacRegister32Checked(handle, 0xA4038, 0xF0009038);
        ReadChecked(handle, 0xA403C, &lanes);
        _PaxFtyWriteMacRegister32Checked(handle, 0xA403C, lanes & ~(port == 2 ? 0x6u : 0x30u));
    }
    return true;
}

// Brings the port from whatever loopback is in force to the one asked for. Which steps are needed
// depends on the current mode, so that is read first, and nothing is changed if it cannot be read.
bool _PaxFtySetLoopbackMode(PaxAdapterHandle handle, uint32_t mode) {
    PaxPrintDebugMessage(0x11000, "Entering %s\n", "_PaxFtySetLoopbackMode");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return false;
    if (p->Hw.slow_platform) return _PaxFtySetLoopbackModeFpga(handle, mode);
    uint32_t current = 0;
    if (_PaxFtyGetLoopbackMode(handle, &current) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get Loopback mode\n");
        return false;
    }
    if (current == mode) return true;
    // A mode the family does not know is refused before anything changes: it must not take
    // the loopback in force away on its way to failing.
    if (mode > PAX_FTY_LPBK_PCS) return false;
    const bool vorn = _PaxFtyIsVornGroup(Adapter(handle)->DeviceId);
    const bool marl = Adapter(handle)->DeviceId == FTY_DEVID_COPPER_2;
    // Going from one loopback to another passes through none. The call to itself goes no deeper
    // than one level, since this condition is false for PAX_FTY_LPBK_NONE.
    if (mode != PAX_FTY_LPBK_NONE && current != PAX_FTY_LPBK_NONE &&
        !_PaxFtySetLoopbackMode(handle, PAX_FTY_LPBK_NONE)) {
        PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to reset Loopback mode to LPBK_NONE\n");
        return false;
    }
    if (mode == PAX_FTY_LPBK_NONE) {
        switch (current) {
            case PAX_FTY_LPBK_MAC:
                // Takes the current mode, because the switch part has to undo what that mode set
                // up. The result returned is that of the MAC part alone.
                _PaxFtySetLoopbackOnSwitch(handle, current, false);
                return _PaxFtySetLoopbackModeMac(handle, false);
            case PAX_FTY_LPBK_SWITCH:
                _PaxFtySetLoopbackOnSwitch(handle, current, false);
                p->SwitchLoopback = 0;
                return true;
            case PAX_FTY_LPBK_PHY:
                if (marl) return _PaxFtyDisablePhyLoopbackMarl(handle);
                // The Vorn functions are compared with the setting asked for, 0 for off and 1 for
                // on, so their result must not be read as an ordinary status. Adapters that are
                // neither Marl nor Vorn return false.
                return vorn && _PaxFtyVornSetPmaLoopback(handle, 0) == 0;
            case PAX_FTY_LPBK_EXTERNAL:
                return marl && _PaxFtyDisableExternalLoopbackMarl(handle);
            case PAX_FTY_LPBK_PCS:
                return vorn && _PaxFtyVornSetPcsLoopback(handle, 0) == 0;
            default:
                return false;
        }
    }
    switch (mode) {
        case PAX_FTY_LPBK_MAC:
            _PaxFtySetLoopbackOnSwitch(handle, mode, true);
            return _PaxFtySetLoopbackModeMac(handle, true);
        case PAX_FTY_LPBK_SWITCH:
            // For this mode the switch is the whole loopback, so its failure counts, whereas the
            // MAC case above goes on to the MAC part regardless.
            if (_PaxFtySetLoopbackOnSwitch(handle, mode, true) != PAX_SUCCESS) return false;
            p->SwitchLoopback = 1;
            return true;
        case PAX_FTY_LPBK_PHY:
            if (marl) {
                if (_PaxFtyEnablePhyLoopbackMarl(handle)) return true;
                // A failed enable may already have switched on debug mode or written the loopback
                // register, so it is undone before false is returned. The external case does the
                // same.
                _PaxFtyDisablePhyLoopbackMarl(handle);
                return false;
            }
            return vorn && _PaxFtyVornSetPmaLoopback(handle, 1) == 1;
        case PAX_FTY_LPBK_EXTERNAL:
            if (!marl) return false;
            if (_PaxFtyEnableExternalLoopbackMarl(handle)) return true;
            _PaxFtyDisableExternalLoopbackMarl(handle);
            return false;
        case PAX_FTY_LPBK_PCS:
            return vorn && _PaxFtyVornSetPcsLoopback(handle, 1) == 1;
        default:
            return false;
    }
}

// Sets or clears one bit in each of two registers, 0x2 in the first and 0x1 in the second, and
// keeps the rest. It is independent of the modes above, and _PaxFtyGetLoopbackMode does not look
// at these registers.
PaxStatus _PaxFtySetLineLoopback(PaxAdapterHandle handle, bool on) {
    uint32_t a = 0;
    uint32_t b = 0;
    PaxReadMacRegister32(handle, kRegLineLoopbackA, &a);
    PaxReadMacRegister32(handle, kRegLineLoopbackB, &b);
    PaxWriteMacRegister32(handle, kRegLineLoopbackA, on ? a | 0x2 : a & ~0x2u);
    PaxWriteMacRegister32(handle, kRegLineLoopbackB, on ? b | 0x1 : b & ~0x1u);
    return PAX_SUCCESS;
}

// Applies new settings, or the stored ones again if settings is null. The order is: remove a
// loopback that is no longer wanted, read the abilities, write the pause registers, send the PHY
// configuration, and set the wanted loopback last.
PaxStatus _PaxFtyResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, uint32_t* state) {
    PaxPrintDebugMessage(0x11000, "Entering %s\n", "_PaxFtyResetLink");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxStatus status = PAX_SUCCESS;
    const bool multiFunction = p->Hw.dev_caps.mfp_mode_a == 1;
    // On a slow Zorva platform the loopback is the only setting that is applied, and the settings
    // are not stored in the adapter.
    if (adapter->MacType == FTY_CORE_MAC_TYPE_ZORVA && p->Hw.slow_platform && !multiFunction &&
        settings != nullptr) {
        if (!_PaxFtySetLoopbackMode(handle, settings->LoopbackMode)) {
            PaxPrintDebugMessage(kLinkMask, "ERROR: Cannot set Loopback = 0x%X\n",
                                 settings->LoopbackMode);
            status = PAX_ADAPTER_RESET_FAILED;
        }
    } else {
        // Called for its effect and not its answer: it takes link events from before the reset off
        // the queue, so they are not later mistaken for a result of it.
        _PaxFtyHasLinkChanged(handle);
        PaxFtyLinkState current{};
        _PaxFtyGetLinkState(handle, reinterpret_cast<uint32_t*>(&current));
        PaxLinkSettings wanted{};
        if (settings != nullptr) {
            // Stored before they are applied, so a reset that fails further down still leaves them
            // as the ones a later call with null settings will use.
            adapter->LinkSettings = *settings;
            wanted = *settings;
            PaxPrintDebugMessage(kLinkMask, "PaxFtyResetLink - New specified settings:\n");
            PaxPrintDebugMessage(kLinkMask, " AutoNegEnabled               = %d\n",
                                 wanted.AutoNegEnabled);
            PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedFlowControl = 0x%X\n",
                                 wanted.AutoNegAdvertisedFlowControl);
            PaxPrintDebugMessage(kLinkMask, " AutoNegAdvertisedSpeedDuplex = 0x%X\n",
                                 wanted.AutoNegAdvertisedSpeedDuplex);
            PaxPrintDebugMessage(kLinkMask, " ForcedSpeedDuplex            = 0x%X\n",
                                 wanted.ForcedSpeedDuplex);
            PaxPrintDebugMessage(kLinkMask, " LoopbackMode                 = 0x%X\n",
                                 wanted.LoopbackMode);
        } else {
            wanted = adapter->LinkSettings;
        }
        // Run as a lambda so that each step can return early while the state report at the end
        // still takes place. The PF context opened inside is also gone by then.
        status = [&]() -> PaxStatus {
            if (current.LoopbackMode != PAX_FTY_LPBK_NONE &&
                wanted.LoopbackMode == PAX_FTY_LPBK_NONE &&
                !_PaxFtySetLoopbackMode(handle, PAX_FTY_LPBK_NONE)) {
                PaxPrintDebugMessage(kLinkMask,
                                     "ERROR: Failed to reset Loopback mode to non = 0x%X\n",
                                     current.LoopbackMode);
                return PAX_ADAPTER_RESET_FAILED;
            }
            uint32_t supported = 0;
            // Done before the context below is opened, since reading the capabilities can wait and
            // retry for more than a second.
            PaxStatus s = PaxGetLinkCapabilities(handle, &supported);
            if (s != PAX_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get link capabilities\n");
                return s;
            }
            PfContext context(handle);
            if (context.status != PAX_SUCCESS) return context.status;
            fty_phy_abilities abilities{};
            if (fty_aq_query_phy_abilities(&p->Hw, false, false, &abilities, nullptr) !=
                FTY_SUCCESS) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to get PHY capabilities\n");
                return PAX_ADAPTER_RESET_FAILED;
            }
            uint8_t bits = abilities.abilities;
            // Compares major and minor as one number, so the test is for version 4.0 or later: 4.0
            // is 0x40000, and 3.9 is 0x30009 and falls below it.
            const bool newFirmware =
                (uint32_t{p->Hw.aq.fw_major} << 16 | p->Hw.aq.fw_minor) >= 0x40000;
            uint32_t speeds = 0;
            if (wanted.AutoNegEnabled == 1) {
                // Bit 0x10 is set for autonegotiation on both firmware generations; 0x08 is set on
                // the newer one and cleared on the older. Starting from 0x08, the result is 0x18
                // or 0x10.
                bits = static_cast<uint8_t>(newFirmware ? bits | 0x18 : (bits & ~0x18) | 0x10);
                speeds = wanted.AutoNegAdvertisedSpeedDuplex;
                PaxPrintDebugMessage(kLinkMask, "Autoneg link reset\n");
                // An unsupported speed is logged and not refused; it still goes into the
                // configuration, and the firmware has the last word.
                if ((speeds & ~supported) != 0)
                    PaxPrintDebugMessage(kLinkMask, "AutoNeg an unsupported speed\n");
            } else {
                // The forced case clears 0x10. Newer firmware must have 0x08 set, older must have
                // it clear: 0x18 becomes 0x08 or 0x00.
                bits = static_cast<uint8_t>(newFirmware ? (bits & ~0x10) | 0x08 : bits & ~0x18);
                speeds = wanted.ForcedSpeedDuplex;
                PaxPrintDebugMessage(kLinkMask, "Forced link reset\n");
                if ((speeds & ~supported) != 0)
                    PaxPrintDebugMessage(kLinkMask, "Forcing an unsupported speed\n");
            }
            uint32_t a = PaxGetMacRegister32(handle, kRegPauseA);
            uint32_t b = PaxGetMacRegister32(handle, kRegPauseB);
            const uint32_t fc = wanted.AutoNegAdvertisedFlowControl;
            // The pause bits are the ones asked for, not those the PHY had: asking for no flow
            // control must not leave pause advertised.
            bits = static_cast<uint8_t>(bits & ~0x03);
            if (fc == 0) {
                a &= ~0x18u;
            } else {
                // The registers get the same bits for every kind of flow control; which direction
                // is meant is carried by the ability bits alone. A value of 0x10 in the first
                // becomes 0x08, and 0x04 in the second becomes 0x08.
                a = (a | 0x8) & ~0x10u;
                b = (b | 0x8) & ~0x4u;
                if (fc == 2 || fc == 3) bits |= 0x01;
                if (fc == 1 || fc == 3) bits |= 0x02;
            }
            // Written before the multi-function check below, so the pause registers change even
            // when the speed settings are then refused.
            PaxWriteMacRegister32(handle, kRegPauseA, a);
            PaxWriteMacRegister32(handle, kRegPauseB, b);
            fty_phy_config config{};
            // The PHY types stay as the abilities report them. A link mode is chosen in
            // _PaxFtySetLinkMode; here only speeds, negotiation and pause change.
            config.phy_type = abilities.phy_type;
            config.link_speed = FirmwareSpeedsOf(speeds);
            config.abilities = bits;
            config.eee_capability = abilities.eee_capability;
            config.eeer = abilities.eeer;
            config.d3_lpan = abilities.d3_lpan;
            config.phy_type_ext = abilities.phy_type_ext;
            if (multiFunction) {
                PaxPrintDebugMessage(0xFFFFFFFF,
                                     "Speed & duplex settings are not available in current mode\n");
                // Recorded rather than returned, so that the loopback below is still set. The
                // caller then gets this status even if the loopback succeeded.
                s = PAX_FEATURE_NOT_SUPPORTED_IN_MODE;
            } else {
                config.abilities |= FTY_PHY_ABILITY_AUTO_LINK_UPDATE;
                if (fty_aq_apply_phy_config(&p->Hw, &config, nullptr) != FTY_SUCCESS) {
                    PaxPrintDebugMessage(kLinkMask, "ERROR: AQ set link settings failed\n");
                    return PAX_ADAPTER_RESET_FAILED;
                }
            }
            // Set after the PHY configuration, so that the reset does not disturb the new
            // loopback. If it is already in force, _PaxFtySetLoopbackMode returns true without
            // touching it.
            if (wanted.LoopbackMode != PAX_FTY_LPBK_NONE &&
                !_PaxFtySetLoopbackMode(handle, wanted.LoopbackMode)) {
                PaxPrintDebugMessage(kLinkMask, "ERROR: Failed to set Loopback mode = 0x%X\n",
                                     wanted.LoopbackMode);
                return PAX_AQ_COMMAND_FAILED;
            }
            return s;
        }();
    }
    // Filled in after a failure as well, so the caller should go by the returned status and not by
    // the presence of a state.
    if (state != nullptr) PaxGetLinkState(handle, reinterpret_cast<PaxLinkState*>(state));
    return status;
}
