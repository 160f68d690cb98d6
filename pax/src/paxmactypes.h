// The core's MAC types (PaxMacType: the module index in the upper 16 bits, the family's chip
// number below) that code outside the families compares: the update, option-ROM, VPD and
// diagnostics libraries name a family's parts by these without including the family's chip-code
// headers, so a change to a family's code compiles that family alone. The families' id headers
// include this one and map their chip-code MAC types onto these. Plain data with no dependency,
// so the device models can read it too.
#pragma once

#include <cstdint>

// ---- 1 GbE (module 0) ---------------------------------------------------------------------

// The adapter library's MAC types of the gigabit parts (the PaxMacType of module 0, the chip
// number alone), named after the first part of each. Several chip-code types share one (dorpi and
// dorpo, felka and its second variant, felki and felmo). Routines test these by range too: the
// LAN-on-motherboard parts are one group, and some ranges span numbers no part has (56, 58, 59,
// 61), which is why they are written as bounds of the named types.
constexpr uint32_t GQB_LIB_DORNU = 1;
constexpr uint32_t GQB_LIB_DORPA = 3;
constexpr uint32_t GQB_LIB_DORPE = 6;
constexpr uint32_t GQB_LIB_DORMA = 7;
constexpr uint32_t GQB_LIB_DORPI = 8;
constexpr uint32_t GQB_LIB_DORNE = 11;
constexpr uint32_t GQB_LIB_DORPU = 13;
constexpr uint32_t GQB_LIB_FELKA = 20;
constexpr uint32_t GQB_LIB_FELKE = 30;
constexpr uint32_t GQB_LIB_FELKI = 31;
constexpr uint32_t GQB_LIB_GRAVLAN = 40;
constexpr uint32_t GQB_LIB_UVARLAN = 50;
constexpr uint32_t GQB_LIB_UVATLAN = 51;
constexpr uint32_t GQB_LIB_UVAZLAN = 52;
constexpr uint32_t GQB_LIB_WENDALLAN = 53;
constexpr uint32_t GQB_LIB_WENDIXLAN = 54;
constexpr uint32_t GQB_LIB_KOSPLAN = 55;
constexpr uint32_t GQB_LIB_KOSRLAN = 57;
constexpr uint32_t GQB_LIB_FELKO = 60;
constexpr uint32_t GQB_LIB_FELKU = 62;
constexpr uint32_t GQB_LIB_FELKU_VF = 63;
constexpr uint32_t GQB_LIB_FELME = 64;
constexpr uint32_t GQB_LIB_TELVA = 65;
constexpr uint32_t GQB_LIB_TELVA_VF = 66;
constexpr uint32_t GQB_LIB_TELVO = 67;
constexpr uint32_t GQB_LIB_SABRI = 68;
constexpr uint32_t GQB_LIB_SABRI_OTP = 69;
// The LAN-on-motherboard group (flash-cycle NVM, the indirect register window).
constexpr uint32_t GQB_LIB_LOM_FIRST = GQB_LIB_UVARLAN;
constexpr uint32_t GQB_LIB_LOM_LAST = GQB_LIB_KOSRLAN;

// ---- 10 GbE (module 3) --------------------------------------------------------------------

// The core's MAC types of the family (module 3 in the upper half): one per controller, and one
// for every virtual function.
constexpr uint32_t TENX_CORE_MAC_TYPE_TARKA = 0x30001;
constexpr uint32_t TENX_CORE_MAC_TYPE_TARKE = 0x30002;
constexpr uint32_t TENX_CORE_MAC_TYPE_YIMDA = 0x30003;
constexpr uint32_t TENX_CORE_MAC_TYPE_YORVA = 0x30004;
constexpr uint32_t TENX_CORE_MAC_TYPE_YORVAEM_X = 0x30005;  // first embedded Yorva variant
constexpr uint32_t TENX_CORE_MAC_TYPE_YORVAEM_A = 0x30006;  // second embedded Yorva variant
constexpr uint32_t TENX_CORE_MAC_TYPE_VF = 0x30064;

// ---- 40 GbE (module 5) --------------------------------------------------------------------

// The core's MAC types of the family (module 5 in the high half).
constexpr uint32_t FTY_CORE_MAC_TYPE_ZORVA = 0x50001;
constexpr uint32_t FTY_CORE_MAC_TYPE_KELVANE = 0x50003;
constexpr uint32_t FTY_CORE_MAC_TYPE_VF = 0x50064;

// ---- Switch host (module 6) ---------------------------------------------------------------

// The core's MAC types of the family (module 6 in the upper half).
constexpr uint32_t SWQ_CORE_MAC_TYPE_PF = 0x60001;
constexpr uint32_t SWQ_CORE_MAC_TYPE_VF = 0x60002;
