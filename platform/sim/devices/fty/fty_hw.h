// What the 40 GbE part shows software, as the model builds it: register offsets and bits, the
// admin-queue descriptor with its flags, opcodes and return values, and the layouts of the
// records firmware commands carry. The model keeps its own copy so that a wrong value in the
// driver code is not mirrored here: when the two disagree, a road test sees it.
#pragma once

#include <bit>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "descriptor fields are little-endian");

namespace sim::dev::fty {

// ---- The admin-queue descriptor ------------------------------------------------------------
// 32 bytes, little-endian. Bytes 16-31 are the command's parameters; a command with a buffer
// carries the buffer's address in bytes 24-31 (high half first).
#pragma pack(push, 1)
struct AqDesc {
    uint16_t flags;
    uint16_t opcode;
    uint16_t datalen;
    uint16_t retval;
    uint32_t cookie_high;
    uint32_t cookie_low;
    uint8_t params[16];
};
#pragma pack(pop)
static_assert(sizeof(AqDesc) == 32);

// Parameter fields by their byte offset in the descriptor (16..31).
inline uint8_t DescGet8(const AqDesc* d, unsigned at) {
    return d->params[at - 16];
}
inline uint16_t DescGet16(const AqDesc* d, unsigned at) {
    return static_cast<uint16_t>(d->params[at - 16] | d->params[at - 15] << 8);
}
inline uint32_t DescGet32(const AqDesc* d, unsigned at) {
    return DescGet16(d, at) | uint32_t{DescGet16(d, at + 2)} << 16;
}
inline void DescSet8(AqDesc* d, unsigned at, uint8_t v) {
    d->params[at - 16] = v;
}
inline void DescSet16(AqDesc* d, unsigned at, uint16_t v) {
    d->params[at - 16] = static_cast<uint8_t>(v);
    d->params[at - 15] = static_cast<uint8_t>(v >> 8);
}
inline void DescSet32(AqDesc* d, unsigned at, uint32_t v) {
    DescSet16(d, at, static_cast<uint16_t>(v));
    DescSet16(d, at + 2, static_cast<uint16_t>(v >> 16));
}

// Descriptor flags: DD, CMP and ERR are the firmware's; the others describe the buffer.
constexpr uint16_t kFlagDd = 1u << 0;
constexpr uint16_t kFlagCmp = 1u << 1;
constexpr uint16_t kFlagErr = 1u << 2;
constexpr uint16_t kFlagLb = 1u << 9;    // the buffer is longer than 512 bytes
constexpr uint16_t kFlagRd = 1u << 10;   // the firmware reads the buffer (host to firmware)
constexpr uint16_t kFlagBuf = 1u << 12;  // a buffer is attached

// Return values the firmware writes back.
constexpr uint16_t kRcOk = 0;
constexpr uint16_t kRcEperm = 1;    // not permitted (an NVM change without write ownership)
constexpr uint16_t kRcEnoent = 2;   // no such element, field or module
constexpr uint16_t kRcEnosys = 3;   // the firmware does not support the command
constexpr uint16_t kRcEio = 4;      // the flash did not do what was asked
constexpr uint16_t kRcEfail = 5;    // the operation failed
constexpr uint16_t kRcEinval = 6;   // a wrong parameter or descriptor flag
constexpr uint16_t kRcErange = 7;   // an offset or length outside the area
constexpr uint16_t kRcEbusy = 8;    // busy: try again
constexpr uint16_t kRcEnomem = 9;   // the buffer is too small (the data length says what fits)
constexpr uint16_t kRcEowned = 12;  // another agent owns the resource (+20: for how long)

// ---- Opcodes the firmware carries out (any other it answers kRcEnosys) --------------------
constexpr uint16_t kOpQueryVersions = 0x0001;
constexpr uint16_t kOpShutdownNotice = 0x0003;  // +16 bit 0: the driver unloads
constexpr uint16_t kOpPfContext = 0x0004;
constexpr uint16_t kOpRequestResource = 0x0008;
constexpr uint16_t kOpReleaseResource = 0x0009;
constexpr uint16_t kOpQueryFuncCaps = 0x000A;
constexpr uint16_t kOpQueryDevCaps = 0x000B;
constexpr uint16_t kOpMacAddressQuery = 0x0107;
constexpr uint16_t kOpStartNotify = 0x0110;  // the driver has started the adapter
constexpr uint16_t kOpQuerySwitchConfig = 0x0200;
constexpr uint16_t kOpRxControlRead = 0x0206;
constexpr uint16_t kOpRxControlWrite = 0x0207;
constexpr uint16_t kOpAddVsi = 0x0210;
constexpr uint16_t kOpChangeVsi = 0x0211;
constexpr uint16_t kOpQueryVsi = 0x0212;
constexpr uint16_t kOpCreateVeb = 0x0230;
constexpr uint16_t kOpQueryVeb = 0x0232;
constexpr uint16_t kOpSwitchElementDelete = 0x0243;  // +16 the element's id
constexpr uint16_t kOpAddMacVlanFilters = 0x0250;
constexpr uint16_t kOpRemoveMacVlanFilters = 0x0251;
constexpr uint16_t kOpAddCloudFilters = 0x025C;  // +16 element count (byte), +18 VSI
constexpr uint16_t kOpRemoveCloudFilters = 0x025D;
constexpr uint16_t kOpSetPromisc = 0x0254;  // +16 flags, +18 the flags it sets, +20 element id
constexpr uint16_t kOpQueryPhyAbilities = 0x0600;
constexpr uint16_t kOpApplyPhyConfig = 0x0601;
constexpr uint16_t kOpApplyMacConfig = 0x0603;
constexpr uint16_t kOpGetLinkInfo = 0x0607;
constexpr uint16_t kOpPhyEventMask = 0x0613;  // the PHY events the driver wants to hear of
constexpr uint16_t kOpSetLoopbackMode = 0x0618;
constexpr uint16_t kOpSetPhyDebug = 0x0622;  // +16 the value
constexpr uint16_t kOpNvmRead = 0x0701;
constexpr uint16_t kOpNvmErase = 0x0702;
constexpr uint16_t kOpNvmUpdate = 0x0703;
constexpr uint16_t kOpNvmConfigRead = 0x0704;
constexpr uint16_t kOpNvmConfigWrite = 0x0705;
constexpr uint16_t kOpNvmPostUpdate = 0x0720;
constexpr uint16_t kOpSendMsgToPf = 0x0802;
constexpr uint16_t kOpQueueLoopback = 0x0803;  // the descriptor comes back as an event
constexpr uint16_t kOpAltWrite = 0x0900;
constexpr uint16_t kOpAltWriteIndirect = 0x0901;
constexpr uint16_t kOpAltRead = 0x0902;
constexpr uint16_t kOpAltReadIndirect = 0x0903;
constexpr uint16_t kOpAltWriteDone = 0x0904;
constexpr uint16_t kOpAltSetMode = 0x0905;
constexpr uint16_t kOpAltClear = 0x0906;
constexpr uint16_t kOpLldpAgentStop = 0x0A05;
constexpr uint16_t kOpUdpTunnelAdd = 0x0B00;
constexpr uint16_t kOpUdpTunnelRemove = 0x0B01;  // +18 the filter index
// RSS key (52 bytes) and lookup table of a VSI: +16 the VSI id with bit 15 set; a buffer.
constexpr uint16_t kOpSetRssKey = 0x0B02;
constexpr uint16_t kOpSetRssLut = 0x0B03;
constexpr uint16_t kOpDebugRegisterRead = 0xFF03;
constexpr uint16_t kOpDebugRegisterWrite = 0xFF04;

// ---- Records of the commands ---------------------------------------------------------------
// Ownership: the NVM is resource 1, taken for reading (1) or writing (2).
constexpr uint16_t kNvmResourceId = 1;
constexpr uint16_t kResourceRead = 1;
constexpr uint16_t kResourceWrite = 2;

// NVM read, erase and update: bit 0 of byte +16 marks the last command of a sequence; an erase
// of length 0xFFFF takes the module pointer's whole area.
constexpr uint8_t kNvmLastCmd = 0x01;
constexpr uint16_t kNvmEraseWhole = 0xFFFF;

// NVM configuration: 10-byte elements (field id, flags, value); flag bit 0 of a read asks for
// every field.
constexpr uint16_t kNvmConfigElementSize = 10;
constexpr uint8_t kNvmConfigAllFields = 0x1;

// The alternate-structure write-done reply: bit 1 of +16 says a reset is needed.
constexpr uint16_t kAltResetNeeded = 0x2;

// One 32-byte element of the capability replies.
#pragma pack(push, 1)
struct CapabilityElement {
    uint16_t id;
    uint8_t version;
    uint8_t unused;
    uint32_t first;  // the count or value; 1 means enabled for the on/off capabilities
    uint32_t second;
    uint32_t third;
    uint8_t reserved[16];
};
#pragma pack(pop)
static_assert(sizeof(CapabilityElement) == 32);

// Capability ids.
constexpr uint16_t kCapSwitchMode = 0x0001;
constexpr uint16_t kCapMngMode = 0x0002;
constexpr uint16_t kCapNparActive = 0x0003;
constexpr uint16_t kCapOs2bmc = 0x0004;
constexpr uint16_t kCapFunctionsValid = 0x0005;
constexpr uint16_t kCapWolProxy = 0x0008;
constexpr uint16_t kCapSriov = 0x0012;
constexpr uint16_t kCapVf = 0x0013;
constexpr uint16_t kCapVmdq = 0x0014;
constexpr uint16_t kCap8021qbg = 0x0015;
constexpr uint16_t kCapVsi = 0x0017;
constexpr uint16_t kCapDcb = 0x0018;
constexpr uint16_t kCapFcoe = 0x0021;
constexpr uint16_t kCapIscsi = 0x0022;
constexpr uint16_t kCapRss = 0x0040;
constexpr uint16_t kCapRxQueues = 0x0041;
constexpr uint16_t kCapTxQueues = 0x0042;
constexpr uint16_t kCapMsix = 0x0043;
constexpr uint16_t kCapVfMsix = 0x0044;
constexpr uint16_t kCapFlowDirector = 0x0045;
constexpr uint16_t kCap1588 = 0x0046;
constexpr uint16_t kCapIwarp = 0x0051;
constexpr uint16_t kCapLed = 0x0061;
constexpr uint16_t kCapSdp = 0x0062;
constexpr uint16_t kCapMdio = 0x0063;
constexpr uint16_t kCapWriteCsrProt = 0x0064;
constexpr uint16_t kCapFwFlags = 0x0080;
constexpr uint16_t kCapWeave10 = 0x00F1;
constexpr uint16_t kCapCem = 0x00F2;

// PHY abilities: a 536-byte buffer; byte offsets of its fields.
constexpr uint16_t kPhyAbilitiesSize = 536;
constexpr unsigned kPhyAbilityTypes = 0;      // 32-bit PHY-type mask
constexpr unsigned kPhyAbilitySpeed = 4;      // link-speed bits
constexpr unsigned kPhyAbilityAbilities = 5;  // bit 0 transmit pause, bit 1 receive pause
constexpr unsigned kPhyAbilityTypeExt = 13;
constexpr unsigned kPhyAbilityModuleType = 20;  // 3 bytes
constexpr uint8_t kPhyFlowControlTx = 0x01;
constexpr uint8_t kPhyFlowControlRx = 0x02;

// Link information (the reply of 0x0607) and its link-status event control (+16).
constexpr uint8_t kLinkInfoUp = 0x01;
constexpr uint8_t kLinkInfoModulePresent = 0x40;
constexpr uint8_t kLinkAnTxPause = 0x20;
constexpr uint8_t kLinkAnRxPause = 0x40;
constexpr uint16_t kLinkLseEnable = 0x3;
constexpr uint16_t kLinkLseDisable = 0x2;
constexpr uint16_t kLinkLseIsEnabled = 0x1;
constexpr uint8_t kLinkSpeed100mb = 0x02;
constexpr uint8_t kLinkSpeed1gb = 0x04;
constexpr uint8_t kLinkSpeed10gb = 0x08;
constexpr uint8_t kLinkSpeed40gb = 0x10;
constexpr uint8_t kLinkSpeed20gb = 0x20;
constexpr uint8_t kLinkSpeed25gb = 0x40;

// MAC address query: flags at +16 say which addresses are valid; a 24-byte buffer with the
// LAN address at 0 and the port address at 12.
constexpr uint16_t kMacQueryLanValid = 0x10;
constexpr uint16_t kMacQueryPortValid = 0x40;
constexpr uint16_t kMacQueryBuffer = 24;
constexpr unsigned kMacQueryLanOffset = 0;
constexpr unsigned kMacQueryPortOffset = 12;

// Switch configuration: a 16-byte header, then 16 bytes an element, by element type.
constexpr unsigned kSwitchHeaderSize = 16;
constexpr unsigned kSwitchElementSize = 16;
constexpr uint8_t kSwitchElementMac = 1;
constexpr uint8_t kSwitchElementPf = 2;
constexpr uint8_t kSwitchElementVsi = 19;

// ---- Admin-queue registers -----------------------------------------------------------------
// Each ring has a head, tail, length and base (high and low half) register.
struct AqRegisters {
    uint32_t head, tail, len, bah, bal;
};
constexpr AqRegisters kPfAsq = {0x80300, 0x80400, 0x80200, 0x80100, 0x80000};
constexpr AqRegisters kPfArq = {0x80380, 0x80480, 0x80280, 0x80180, 0x80080};
constexpr AqRegisters kToolsAsq = {0x80340, 0x80440, 0x80240, 0x80140, 0x80040};
constexpr AqRegisters kToolsArq = {0x803C0, 0x804C0, 0x802C0, 0x801C0, 0x800C0};
constexpr uint32_t kAqLenEnable = 1u << 31;
constexpr uint32_t kAqLenMask = 0x3FF;
constexpr uint32_t kAqHeadMask = 0x3FF;

// ---- Identity, functions and resets --------------------------------------------------------
constexpr uint32_t kRegPortNumber = 0x1C0480;  // bits 0-1: the physical port
constexpr uint32_t kRegPciCaps = 0xBE4A8;
constexpr uint32_t kPciCapsAri = 1u << 4;  // 8-bit function numbers
constexpr uint32_t kRegPfFunction = 0x9C000;
constexpr uint32_t kRegFwStatus = 0x78E8C;
constexpr uint32_t kFwStatusDebugMode = 1u << 0;
constexpr uint32_t kRegResetDelay = 0xB8180;  // bits 0-5: in 100 ms units
constexpr uint32_t kResetDelayMask = 0x3F;
constexpr uint32_t kRegResetStatus = 0xB8188;
constexpr uint32_t kResetStatusBusy = 0x3;  // bits 0-1: a reset is in progress
constexpr uint32_t kRegResetTrigger = 0xB8190;
constexpr uint32_t kResetTriggerCore = 1u << 0;
constexpr uint32_t kResetTriggerGlobal = 1u << 1;
constexpr uint32_t kResetTriggerEmp = 1u << 2;
constexpr uint32_t kGlnvmUld = 0xB6008;  // what the firmware finished after a reset
constexpr uint32_t kUldCoreDone = 1u << 3;
constexpr uint32_t kUldGlobalDone = 1u << 4;
constexpr uint32_t kRegPfControl = 0x92400;
constexpr uint32_t kPfControlReset = 1u << 0;  // PF software reset, self-clearing
constexpr uint32_t kRegPortDisable = 0xB8120;  // + 4 x port; bit 0: the port is not in use
constexpr uint32_t kPortCountMax = 4;
constexpr uint32_t kRegVectorCounts = 0xBE494;  // bits 2-12 PF vectors, 13-23 VF vectors
constexpr uint32_t kRegQueueRange = 0x1C0400;   // bits 0-10 first, 16-26 last
constexpr uint32_t kRegVfRange = 0x1C0500;      // bits 0-7 first VF, 8-15 last
constexpr uint32_t kRangeValid = 1u << 31;
constexpr uint32_t kRegIntCauseEnable = 0x38800;
constexpr uint32_t kRegIntVectorControl = 0x34800;  // + 4 x vector
constexpr uint32_t kRegPfCount = 0x1C0AB4;          // bits 0-4
constexpr uint32_t kRegMfpStatus = 0xBE4C0;
constexpr uint32_t kMfpStatusEnabled = 1u << 1;  // multi-function (Weave10) mode
constexpr uint32_t kRegFilterSpace = 0xC20D0;    // low 16 bits: filter space in the packet buffer
constexpr uint32_t kRegTimerUs = 0x881BC;        // free-running microsecond timer

// ---- NVM, Shadow RAM and flash -------------------------------------------------------------
constexpr uint32_t kRegNvmStatus = 0xB6100;
constexpr uint32_t kNvmStatusPresent = 1u << 0;
constexpr unsigned kNvmStatusSrSizeShift = 5;  // bits 5-7: the Shadow RAM size code
constexpr uint32_t kNvmStatusAutoloadDone = 1u << 25;
constexpr uint32_t kRegFlashId = 0xB6104;  // bits 0-15: the part's id, high byte first
constexpr uint32_t kGlnvmSrctl = 0xB6110;
constexpr unsigned kSrctlAddrShift = 14;  // bits 14-28: the word
constexpr uint32_t kSrctlAddrMask = 0x7FFF;
constexpr uint32_t kSrctlStart = 1u << 30;
constexpr uint32_t kSrctlDone = 1u << 31;
constexpr uint32_t kRegSrData = 0xB6114;
constexpr unsigned kSrDataShift = 16;  // bits 16-31: the word read

// The flash access register: bit-banged serial lines, their request and grant, the NVM's mode
// and the sector and device erases.
constexpr uint32_t kRegFlashAccess = 0xB6108;
constexpr uint32_t kFlashAccessClock = 1u << 0;
constexpr uint32_t kFlashAccessChipSelect = 1u << 1;  // set: the part is deselected
constexpr uint32_t kFlashAccessDataOut = 1u << 2;
constexpr uint32_t kFlashAccessDataIn = 1u << 3;
constexpr uint32_t kFlashAccessRequest = 1u << 4;
constexpr uint32_t kFlashAccessGrant = 1u << 5;
constexpr uint32_t kFlashAccessNvmValid = 1u << 6;  // set: normal mode; clear: blank mode
constexpr unsigned kFlashAccessSectorShift = 18;
constexpr uint32_t kFlashAccessSectorMask = 0x7FF;
constexpr uint32_t kFlashAccessSectorErase = 1u << 29;
constexpr uint32_t kFlashAccessBusy = 1u << 30;
constexpr uint32_t kFlashAccessDeviceErase = 1u << 31;

// The EMP engine's one-byte programming: control (address, start, state) and data.
constexpr uint32_t kRegEmpFlashControl = 0xB6120;
constexpr uint32_t kRegEmpFlashData = 0xB6124;
constexpr uint32_t kEmpFlashAddressMask = 0xFFFFFF;
constexpr uint32_t kEmpFlashStart = (1u << 24) | (1u << 26);
constexpr uint32_t kEmpFlashNotReady = (1u << 27) | (1u << 30);
constexpr uint32_t kEmpFlashDone = 1u << 31;

// The SPI controller of the Kelvane parts: up to 64 bytes an operation through data FIFOs.
constexpr uint32_t kRegSpiCommand = 0xB7020;
constexpr uint32_t kRegSpiResult = 0xB7024;
constexpr uint32_t kRegSpiOperation = 0xB70F4;
constexpr uint32_t kRegSpiAddress = 0xB70F8;
constexpr uint32_t kRegSpiCount = 0xB70FC;
constexpr uint32_t kRegSpiWriteData = 0xB7100;  // each write pushes 4 bytes
constexpr uint32_t kRegSpiReadData = 0xB7300;   // each read pops 4 bytes
constexpr uint32_t kSpiOperationRead = 0x11000;
constexpr uint32_t kSpiOperationWrite = 0x21000;
constexpr uint32_t kSpiOperationErase = 0x41000;
constexpr uint32_t kSpiCommandStartRead = 0x80000003;  // | (dwords << 8)
constexpr uint32_t kSpiCommandStartWrite = 0xC0000003;
constexpr unsigned kSpiCommandDwordsShift = 8;
constexpr uint32_t kSpiCommandBusy = 1u << 31;
constexpr uint32_t kSpiResultSizeMismatch = 1u << 30;
constexpr uint32_t kSpiResultFailed = 1u << 31;
constexpr uint32_t kSpiMaxBytes = 64;

// ---- LED pins and MDIO ---------------------------------------------------------------------
constexpr uint32_t kRegPinControl = 0x88100;  // + 4 x pin
constexpr uint32_t kPinCount = 30;
// The MDIO masters, one a port (+ 4 x port): command, data and the port's PHY address.
constexpr uint32_t kRegMdioCommand = 0x8818C;
constexpr uint32_t kRegMdioData = 0x8819C;
constexpr uint32_t kRegMdioPhyAddresses = 0x881C0;
constexpr uint32_t kMdioPortCount = 4;
constexpr uint32_t kMdioAddressMask = 0xFFFF;
constexpr unsigned kMdioDeviceShift = 16;
constexpr unsigned kMdioPhyShift = 21;
constexpr uint32_t kMdioOpMask = 3u << 26;
constexpr uint32_t kMdioOpAddress = 0u << 26;
constexpr uint32_t kMdioOpWrite = 1u << 26;
constexpr uint32_t kMdioOpReadC22 = 2u << 26;
constexpr uint32_t kMdioOpRead = 3u << 26;
constexpr uint32_t kMdioClause22 = 1u << 28;
constexpr uint32_t kMdioBusy = 1u << 30;  // set to start, cleared when done
constexpr uint32_t kMdioClause45 = 1u << 31;
constexpr unsigned kMdioReadShift = 16;
// The external PHY's LED register (device 30).
constexpr uint8_t kPhyLedDevice = 0x1E;
constexpr uint16_t kPhyLedRegister = 0xC430;

// ---- The host memory cache -----------------------------------------------------------------
// Segment descriptors are written through data (low, high) and command registers; the object
// sizes and limits the firmware reports; each function's object bases and counts.
constexpr uint32_t kRegSdCommand = 0xC0000;
constexpr uint32_t kRegSdDataLow = 0xC0100;
constexpr uint32_t kRegSdDataHigh = 0xC0200;
constexpr uint32_t kRegHmcTxSize = 0xC2004;
constexpr uint32_t kRegHmcTxMax = 0xC2008;
constexpr uint32_t kRegHmcRxSize = 0xC200C;
constexpr uint32_t kRegHmcFcoeSize = 0xC2010;
constexpr uint32_t kRegHmcFcoeMax = 0xC2014;
constexpr uint32_t kRegHmcFilterSize = 0xC2018;
constexpr uint32_t kRegHmcFilterMax = 0xC20D0;
constexpr uint32_t kRegHmcBase = 0xC6200;   // + 0x200 x (object kind - 1) + 4 x function
constexpr uint32_t kRegHmcCount = 0xC6300;  // the same

}  // namespace sim::dev::fty
