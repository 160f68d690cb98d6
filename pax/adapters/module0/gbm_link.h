// The link of the 1 GbE family: link reset, link state, settings, capabilities, flow-control
// timer, media and SFP type, and the loopbacks the diagnostics ask the link reset for (MAC, PHY
// at a speed, transceiver, external, mPHY), each a fixed sequence of MAC and PHY writes chosen by
// MAC type and PHY type; then paged PHY access with the PHYs' paging schemes and the wake-up
// window, mPHY access and its mode switches, link modes and the line loopback.
#pragma once

#include <cstdint>

#include "pax/adapters/module0/gbm_i.h"

// Loopback modes of the link settings.
constexpr uint32_t PAX_GBM_LOOPBACK_NONE = 0;
constexpr uint32_t PAX_GBM_LOOPBACK_MAC = 1;
constexpr uint32_t PAX_GBM_LOOPBACK_PHY = 2;
constexpr uint32_t PAX_GBM_LOOPBACK_TRANSCEIVER = 3;
constexpr uint32_t PAX_GBM_LOOPBACK_EXTERNAL = 4;
constexpr uint32_t PAX_GBM_LOOPBACK_MPHY = 5;
constexpr uint32_t PAX_GBM_LOOPBACK_UNCHANGED = 0xFFFF;  // no loopback change: set the link up
// ForcedSpeedDuplex asking for the PHY's best external loopback.
constexpr uint32_t PAX_GBM_EXTERNAL_BEST = 0x8000;

// Media types GetMediaType answers.
constexpr uint32_t PAX_GBM_MEDIA_COPPER = 0;
constexpr uint32_t PAX_GBM_MEDIA_FIBER = 1;
constexpr uint32_t PAX_GBM_MEDIA_SERDES = 3;
constexpr uint32_t PAX_GBM_MEDIA_UNKNOWN = 0xFFFF;

// Link modes (registered texts).
constexpr uint32_t PAX_GBM_LINK_MODE_UNKNOWN = 0;
constexpr uint32_t PAX_GBM_LINK_MODE_COPPER = 2;
constexpr uint32_t PAX_GBM_LINK_MODE_SGMII = 3;
constexpr uint32_t PAX_GBM_LINK_MODE_SERDES = 4;
constexpr uint32_t PAX_GBM_LINK_MODE_KX = 5;
constexpr uint32_t PAX_GBM_LINK_MODE_2500_KX = 26;

// ---- Link slots -----------------------------------------------------------------------------

// A failed step answers its own status: a link set-up the chip code refused
// PAX_CONFIGURATION_FAILED, a loopback this port cannot do PAX_FEATURE_NOT_SUPPORTED, an unknown
// loopback mode or speed PAX_INVALID_PARAMETER, a failed mPHY step the mPHY's status; only when
// every step worked does a missing link give PAX_ADAPTER_NO_LINK.
PaxStatus _PaxGbmResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, PaxLinkState* state);
PaxStatus _PaxGbmGetLinkState(PaxAdapterHandle handle, PaxLinkState* state);
PaxStatus _PaxGbmGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxGbmGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* capabilities);
uint32_t _PaxGbmHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxGbmGetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t* value);
PaxStatus _PaxGbmSetFlowControlTimerValue(PaxAdapterHandle handle, uint32_t value);
uint32_t _PaxGbmGetMediaType(PaxAdapterHandle handle);
uint32_t _PaxGbmGetSfpType(PaxAdapterHandle handle);

// TRUE when the mode of the settings was set up (the settings may be adjusted: an FPGA board's
// PHY loopback becomes an external one).
bool _PaxGbmSetLoopbackMode(PaxAdapterStructure* adapter, PaxLinkSettings* settings);
void _PaxGbmGetDefaultLinkSettings(PaxAdapterStructure* adapter, PaxLinkSettings* settings);
void _PaxGbmApplyLinkSettingsToHw(const PaxLinkSettings* settings, gqb_hw* hw);
void _PaxGbmReadLinkSettingsFromHw(PaxLinkSettings* settings, const gqb_hw* hw);
// The loopback the MAC and PHY registers show (0 none, 1 MAC, 2 PHY, 3 transceiver).
uint32_t _PaxGbmDetectLoopbackMode(PaxAdapterHandle handle, uint32_t mediaType);

// ---- Paged PHY, mPHY, link modes --------------------------------------------------------------

PaxStatus _PaxGbmReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t offset,
                                     uint16_t* value);
PaxStatus _PaxGbmWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t page, uint32_t offset,
                                      uint16_t value);
int32_t _PaxGbmAccessPhyWakeupRegister(PaxAdapterStructure* adapter, uint32_t reg, uint16_t* data,
                                       bool read, bool hostWakeup);
PaxStatus _PaxGbmReadMphyRegister16(PaxAdapterHandle handle, uint32_t address, uint32_t* value);
PaxStatus _PaxGbmWriteMphyRegister16(PaxAdapterHandle handle, uint32_t address, uint32_t value,
                                     bool lineOverride);
PaxStatus _PaxGbmSetMphyGbeMode(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetMphySapisMode(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetMphySapisLoopbackMode(PaxAdapterHandle handle);
uint32_t _PaxGbmGetLinkMode(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetLinkMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxGbmGetSupportedLinkMode(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count);
bool _PaxGbmIsSgmiiActive(PaxAdapterHandle handle);
PaxStatus _PaxGbmSetLineLoopback(PaxAdapterHandle handle, bool enable);
bool _PaxSabriSetPhyLoopback(PaxAdapterHandle handle, uint16_t speed);
bool _PaxGbmIsPhyResetBlocked(PaxAdapterHandle handle);
