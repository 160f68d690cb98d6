// The 40 GbE module's port services: the second register path through the firmware, PHY
// registers over MDIO, the external PHY's identity and access mode, the controller's I2C engine
// with the arbitration of the PHY's memory against the firmware, the link (state, settings,
// capabilities, link modes, media type and the loopback modes the diagnostics use), and the
// identification LEDs, firmware-version text and feature masks.
//
// The state these services keep lives in the family private block (PaxFtyAdapter::Port).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// What the module knows of the external PHY of a port.
struct PaxFtyExternalPhyInfo {
    uint32_t Type;          // the core's external PHY type number (0: none known)
    uint32_t PhyId;         // PHY registers 2 and 3
    uint32_t Addresses[4];  // MDIO address of the PHY of each port 0-3
    uint8_t Selected;       // index of the address PHY accesses use
    uint8_t PortNumber;
    uint8_t Valid;        // 1 once the addresses and the PHY id were read
    uint32_t NvmAddress;  // MDIO address of the PHY that carries the NVM
};

// What the Vorn PHY counted, as the statistics code keeps it.
struct PaxFtyVornStatistics {
    uint64_t TxCounter1;
    uint64_t RxCounter1;
    uint64_t TxCounter2;
    uint16_t TxCount[5];
    uint32_t TxSum;
    uint64_t RxCounter2;
    uint64_t RxCounter3;
    uint16_t RxCount[2];
    uint32_t RxSum;
};

struct PaxFtyPortState {
    PaxFtyExternalPhyInfo Phy;
    // The MAC configuration register as it was when the MAC loopback went on: switching the
    // loopback off gives this port its own bits back.
    uint32_t MacConfigKept;
    PaxFtyVornStatistics VornStatistics;
    // The PHY-ID NVM of the Kelvane parts: its I2C device address, MDIO port, size and presence.
    uint8_t PhyIdDeviceAddress;
    uint8_t PhyIdMdioPort;
    uint32_t PhyIdSize;
    uint8_t PhyIdPresent;
};

// The link-state record the core's link-state slot fills: the core's 32-byte record
// (PaxLinkState), field for field at the same offsets, with the autonegotiation mode in its
// last word.
struct PaxFtyLinkState {
    uint32_t Size;  // 32
    uint8_t LinkUp;
    uint32_t Speed;        // the core's speed code
    uint32_t FlowControl;  // 0 none, 1, 2, 3 both
    uint8_t LinkFlag;
    uint32_t MediaType;
    uint32_t LoopbackMode;
    uint32_t AutoNegotiationMode;
};
static_assert(sizeof(PaxFtyLinkState) == sizeof(PaxLinkState));
static_assert(offsetof(PaxFtyLinkState, Speed) == offsetof(PaxLinkState, LinkSpeedDuplex));
static_assert(offsetof(PaxFtyLinkState, LoopbackMode) == offsetof(PaxLinkState, LoopbackMode));

// Loopback modes.
enum PaxFtyLoopbackMode : uint32_t {
    PAX_FTY_LPBK_NONE = 0,
    PAX_FTY_LPBK_MAC = 1,
    PAX_FTY_LPBK_PHY = 2,
    PAX_FTY_LPBK_EXTERNAL = 4,
    PAX_FTY_LPBK_SWITCH = 6,
    PAX_FTY_LPBK_PCS = 7,
};

// Media types of the core.
constexpr uint32_t PAX_FTY_MEDIA_COPPER = 0;
constexpr uint32_t PAX_FTY_MEDIA_FIBER = 1;
constexpr uint32_t PAX_FTY_MEDIA_DIRECT_ATTACH = 6;
constexpr uint32_t PAX_FTY_MEDIA_BACKPLANE = 7;
constexpr uint32_t PAX_FTY_MEDIA_UNKNOWN = 0xFFFF;

constexpr uint32_t PAX_FTY_ALT_RAM_SIZE = 2048;
constexpr uint32_t PAX_FTY_SUPPORTED_FEATURES = 0x09E120DD;

// Fills the slots of the port services (called by the slot filler).
void _PaxFtySetPortServiceSlots(PaxAdapterHandle handle, uint32_t flags);

// ---- Registers, PHY registers and Alt RAM ------------------------------------------------

PaxStatus _PaxFtyReadMacRegister32Checked(PaxAdapterHandle handle, uint32_t offset,
                                          uint32_t* value);
PaxStatus _PaxFtyWriteMacRegister32Checked(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t value);
PaxStatus _PaxFtyReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value);
PaxStatus _PaxFtyWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value);
PaxStatus _PaxFtyReadPhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                     uint16_t* value);
PaxStatus _PaxFtyWritePhyRegister16Ex(PaxAdapterHandle handle, uint32_t device, uint32_t reg,
                                      uint16_t value);
uint32_t _PaxFtyGetPhyAddress(PaxAdapterHandle handle);
PaxStatus _PaxFtySetPhyAddress(PaxAdapterHandle handle, uint32_t address);
PaxStatus _PaxFtyGetPhyId(PaxAdapterHandle handle, uint32_t* phyId);
PaxStatus _PaxFtyReadAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t* value);
PaxStatus _PaxFtyWriteAltRam32(PaxAdapterHandle handle, uint32_t address, uint32_t value);
PaxStatus _PaxFtyReadAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t dwords,
                            void* buffer);
PaxStatus _PaxFtyWriteAltRam(PaxAdapterHandle handle, uint32_t address, uint32_t dwords,
                             const void* buffer);
PaxStatus _PaxFtyGetAltRamSize(PaxAdapterHandle handle, uint32_t* size);
uint32_t _PaxFtyGetAbsoluteQueue(PaxAdapterHandle handle, uint32_t queue);

// ---- External PHY, I2C and PHY NVM arbitration -------------------------------------------

// enable 1 takes the PHY into debug mode; stopLinkManagement 1 also stops the firmware's link
// management. (0, 0) hands the PHY back.
PaxStatus _PaxFtySetPhyDebugMode(PaxAdapterHandle handle, uint8_t enable,
                                 uint8_t stopLinkManagement);
// 0 clause 22, 1 clause 45; an unidentified PHY type stores 2 and fails.
PaxStatus _PaxFtyGetPhyAccessMode(PaxAdapterHandle handle, uint32_t* mode);
PaxStatus _PaxFtyFillExternalPhyInfo(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetExternalPhyType(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetExternalPhyAddress(PaxAdapterHandle handle, uint32_t mdioPort, uint32_t port);
PaxStatus _PaxFtyAcquirePhyFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxFtyReleasePhyFlashOwnership(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadI2CWordByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                       uint32_t deviceAddress, uint8_t port, uint16_t* value);
PaxStatus _PaxFtyWriteI2CWordByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                        uint32_t deviceAddress, uint8_t port, uint16_t value);
PaxStatus _PaxFtyReadI2CByteByMdioPort(PaxAdapterHandle handle, uint32_t port,
                                       uint32_t deviceAddress, uint32_t byteAddress,
                                       uint8_t* value);
PaxStatus _PaxFtyWriteI2CByteByMdioPort(PaxAdapterHandle handle, uint32_t byteAddress,
                                        uint32_t deviceAddress, uint8_t port, uint8_t value);
PaxStatus _PaxFtyReadI2CByte(PaxAdapterHandle handle, uint32_t deviceAddress, uint32_t byteAddress,
                             uint8_t* value);
PaxStatus _PaxFtyWriteI2CByte(PaxAdapterHandle handle, uint32_t deviceAddress, uint32_t byteAddress,
                              uint8_t value);
PaxStatus _PaxFtyReadI2CEeprom8(PaxAdapterHandle handle, uint32_t byteAddress, uint8_t* value);
PaxStatus _PaxFtyWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t byteAddress, uint8_t value);
uint32_t _PaxFtyGetSfpType(PaxAdapterHandle handle);

// ---- Link, media type and loopback modes -------------------------------------------------

PaxStatus _PaxFtyGetLinkState(PaxAdapterHandle handle, uint32_t* state);
PaxStatus _PaxFtyReadLinkStateRegisters(PaxAdapterHandle handle, PaxFtyLinkState* state);
PaxStatus _PaxFtyGetLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings);
PaxStatus _PaxFtyResetLink(PaxAdapterHandle handle, PaxLinkSettings* settings, uint32_t* state);
uint32_t _PaxFtyHasLinkChanged(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetLinkCapabilities(PaxAdapterHandle handle, uint32_t* speeds);
uint32_t _PaxFtyGetLinkMode(PaxAdapterHandle handle);
PaxStatus _PaxFtySetLinkMode(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxFtyGetSupportedLinkModes(PaxAdapterHandle handle, uint32_t* modes, uint32_t* count);
PaxStatus _PaxFtyGetSupportedPhysicalLayer(PaxAdapterHandle handle, uint32_t* mask);
uint32_t _PaxFtyGetMediaType(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetVornAutonegotiationMode(PaxAdapterHandle handle, uint32_t* mode);
// Sets that mode on the Vorn group (0 to 2, 4 and 5; others 1) and restarts auto-negotiation;
// nothing outside the group. No slot takes it.
PaxStatus _PaxFtySetVornAutonegotiationMode(PaxAdapterHandle handle, uint32_t mode);
// Waits for the port's I2C engine to be ready (bit 29 of its command register); "IO Failure"
// after 1000 polls 10 us apart, or at once when the engine reports an error. No slot takes it.
PaxStatus _PaxFtyWaitForI2CReady(PaxAdapterHandle handle, uint32_t port);
PaxStatus _PaxFtyGetLoopbackMode(PaxAdapterHandle handle, uint32_t* mode);
bool _PaxFtySetLoopbackMode(PaxAdapterHandle handle, uint32_t mode);
bool _PaxFtySetLoopbackModeFpga(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxFtySetLoopbackOnSwitch(PaxAdapterHandle handle, uint32_t mode, bool on);
bool _PaxFtySetLoopbackModeMac(PaxAdapterHandle handle, bool on);
PaxStatus _PaxFtySetLineLoopback(PaxAdapterHandle handle, bool on);
// The Marl PHY's external and PHY loopbacks (FTY_DEVID_COPPER_2).
bool _PaxFtyIsExternalLoopbackMarlEnabled(PaxAdapterHandle handle);
bool _PaxFtyEnableExternalLoopbackMarl(PaxAdapterHandle handle);
bool _PaxFtyDisableExternalLoopbackMarl(PaxAdapterHandle handle);
bool _PaxFtyIsPhyLoopbackMarlEnabled(PaxAdapterHandle handle);
bool _PaxFtyEnablePhyLoopbackMarl(PaxAdapterHandle handle);
bool _PaxFtyDisablePhyLoopbackMarl(PaxAdapterHandle handle);

// ---- Other port services -----------------------------------------------------------------

// The firmware-version text "FW:%d.%d API:%d.%d %s" (PAX_FTY_FIRMWARE_TEXT_SIZE bytes).
constexpr uint32_t PAX_FTY_FIRMWARE_TEXT_SIZE = 40;
PaxStatus _PaxFtyGetFirmwareVersionText(PaxAdapterHandle handle, char* buffer);
PaxStatus _PaxFtySetAdapterLed(PaxAdapterHandle handle, bool on);
PaxStatus _PaxFtyBlinkAdapterLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs);
// The external PHY's LED (the PHY-flash group).
PaxStatus _PaxFtyBlinkPhyLeds(PaxAdapterHandle handle, uint32_t seconds, uint32_t intervalMs);
// A second form of the identification blink: the port's first pin whose LED mode is 13 toggles
// its mode bits every interval for the seconds given, and is then restored. No slot takes it.
PaxStatus _PaxFtyBlinkAdapterLedByMode(PaxAdapterHandle handle, uint32_t seconds,
                                       uint32_t intervalMs);
// The 32-bit word at byte 968 of the firmware module (15) of a combined image, its two 16-bit
// halves swapped. No slot takes it.
PaxStatus _PaxFtyGetFirmwareImageWord(PaxAdapterHandle handle, const void* image, uint32_t size,
                                      uint32_t* word);
// One page of the host memory cache: the kind and addresses of segment `segment`'s entry.
// "HMC is not initialized" without the table, "not marked valid" for a segment past the count or
// a page past 512. No slot takes it.
struct PaxFtyHmcPage {
    uint32_t Kind;
    void* VirtualAddress;
    uint64_t PhysicalAddress;
};
PaxStatus _PaxFtyGetHmcPage(PaxAdapterHandle handle, uint32_t segment, uint32_t page,
                            PaxFtyHmcPage* record);
PaxStatus _PaxFtyFillSupportedFeatures(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadSystemTime(PaxAdapterHandle handle, uint64_t* time);
PaxStatus _PaxFtyCheckOverheating(PaxAdapterHandle handle, bool* overheated);
PaxStatus _PaxFtyGetRssHwSpecs(PaxAdapterHandle handle, uint32_t* queues, uint32_t* tableSize);
PaxStatus _PaxFtySetupRss(PaxAdapterHandle handle, uint8_t on);
uint32_t _PaxFtyGetRssRedirectionEntry(PaxAdapterHandle handle, uint32_t index);
PaxStatus _PaxFtyAddUdpTunnel(PaxAdapterHandle handle, uint16_t port, uint32_t protocol,
                              uint32_t* index);
PaxStatus _PaxFtyDelUdpTunnel(PaxAdapterHandle handle, uint32_t index);
// defaults 1 stores the default time-sync configuration first.
PaxStatus _PaxFtyEnableTimeSync(PaxAdapterHandle handle, uint8_t defaults, bool on);
PaxStatus _PaxFtySetEnabledFeatures(PaxAdapterHandle handle, uint32_t wanted);
// The time-sync clock: its default configuration (the nominal increment), a frequency change
// of dividend / divisor increments (limited to 1.5 times the nominal one) and a clock period.
void _PaxFtySetDefaultTimeSyncConfiguration(PaxAdapterHandle handle);
PaxStatus _PaxFtyAdjustClockFrequency(PaxAdapterHandle handle, uint64_t divisor, uint64_t dividend);
PaxStatus _PaxFtySetClockPeriod(PaxAdapterHandle handle, PaxScaledTime period);
PaxStatus _PaxFtyReadTxTimestamp(PaxAdapterHandle handle, uint64_t* stamp);
PaxStatus _PaxFtyClearTxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadRxTimestamp(PaxAdapterHandle handle, uint64_t* stamp);
PaxStatus _PaxFtyClearRxTimestamp(PaxAdapterHandle handle);
PaxStatus _PaxFtyAdjustSystemTime(PaxAdapterHandle handle, uint64_t delta, bool negative);
// The slot's form: a signed offset.
PaxStatus _PaxFtyAdjustSystemTimeBy(PaxAdapterHandle handle, int64_t offset);
PaxStatus _PaxFtySetWakeUpFilterControl(PaxAdapterHandle handle, uint32_t mode);
PaxStatus _PaxFtyClearWakeUpStatus(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetWakeUpStatus(PaxAdapterHandle handle, uint32_t* status);
PaxStatus _PaxFtyEnableRxFcoeFiltering(PaxAdapterHandle handle, bool on);
PaxStatus _PaxFtySetTransmitOffload(PaxAdapterHandle handle, const PaxOffloadSettings* record);

// ---- Sideband registers, the PHY-ID NVM and the external PHY's flash ----------------------

// register below 0x10000, destination below 8.
PaxStatus _PaxFtyReadSbXfabRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t destination,
                                      uint32_t* value);
PaxStatus _PaxFtyWriteSbXfabRegister32(PaxAdapterHandle handle, uint32_t reg, uint32_t destination,
                                       uint32_t value);
PaxStatus _PaxFtyGetPhyIdNvmConfiguration(PaxAdapterHandle handle);
bool _PaxFtyGetPhyIdConfiguration(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadPhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFtyWritePhyIdNvm8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxFtyReadPhyIdNvmImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                   PaxProgressCallback progress);
PaxStatus _PaxFtyWritePhyIdNvmImage(PaxAdapterHandle handle, const void* data, uint32_t length,
                                    PaxProgressCallback progress);
PaxStatus _PaxFtyGetPhyFlashInfo(PaxAdapterHandle handle, PaxPhyNvmInfo* info);

// ---- The Vorn PHY (fty_vorn.cpp) ---------------------------------------------------------

// Module types of the firmware upload.
enum PaxFtyVornModule : uint32_t {
    PAX_FTY_VORN_SBUS_MASTER = 0,
    PAX_FTY_VORN_SERDES = 1,
    PAX_FTY_VORN_DORV = 2,
};
constexpr uint32_t PAX_FTY_VORN_DORV_WORDS = 0x8000;
constexpr uint32_t PAX_FTY_VORN_EEPROM_SIZE = 0x10000;

// One SPICO interrupt: kind 0 SBus master or 1 SerDes, the interrupt code, and a check word
// (low 16 bits a mask, high 16 the expected value of the result; 0: none).
struct PaxFtyVornInterrupt {
    uint32_t Kind;
    uint32_t Code;
    uint32_t Check;
};
extern const PaxFtyVornInterrupt PAX_FTY_VORN_SERDES_CRC;
extern const PaxFtyVornInterrupt PAX_FTY_VORN_SBUS_CRC;

void _PaxFtySetVornSlots(PaxAdapterHandle handle);
PaxStatus _PaxFtyVornResetPhy(PaxAdapterHandle handle);
PaxStatus _PaxFtyVornResetPhyEx(PaxAdapterHandle handle, uint16_t flags);
PaxStatus _PaxFtyVornDorvRamCommand(PaxAdapterHandle handle, uint16_t command);
PaxStatus _PaxFtyVornUploadDorvFirmware(PaxAdapterHandle handle, const uint16_t* words,
                                        uint32_t count, uint8_t reset,
                                        PaxProgressCallback progress);
PaxStatus _PaxFtyVornDownloadDorvFirmware(PaxAdapterHandle handle, uint16_t* buffer,
                                          uint32_t* count);
PaxStatus _PaxFtyVornSbusWrite(PaxAdapterHandle handle, uint32_t receiver, uint32_t address,
                               uint32_t value);
PaxStatus _PaxFtyVornSbusRead(PaxAdapterHandle handle, uint32_t receiver, uint32_t address,
                              uint32_t* value);
PaxStatus _PaxFtyVornSpicoInterrupt(PaxAdapterHandle handle, uint32_t receiver,
                                    const PaxFtyVornInterrupt& interrupt, uint16_t parameter,
                                    uint32_t* result);
// data: the module's words as 32-bit pairs; count in 16-bit words.
PaxStatus _PaxFtyVornUploadFirmwareIndirect(PaxAdapterHandle handle, uint32_t module,
                                            const uint16_t* words, uint32_t count,
                                            PaxProgressCallback progress);
PaxStatus _PaxFtyVornUploadFirmwareModule(PaxAdapterHandle handle, uint32_t module,
                                          const void* buffer, uint32_t length, uint32_t flags);
PaxStatus _PaxFtyVornGetFirmwareVersionEx(PaxAdapterHandle handle, uint32_t module,
                                          uint32_t* version);
PaxStatus _PaxFtyVornGetKrTrainingLogs(PaxAdapterHandle handle, uint32_t lane, uint16_t* record);

PaxStatus _PaxFtyVornGetPhyEepromInfo(PaxAdapterHandle handle, PaxPhyEepromInfo* info);
PaxStatus _PaxFtyVornWritePhyEepromByte(PaxAdapterHandle handle, uint32_t address, uint8_t value);
PaxStatus _PaxFtyVornReadPhyEepromByte(PaxAdapterHandle handle, uint32_t address, uint8_t* value);
PaxStatus _PaxFtyVornWritePhyEepromImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t flags,
                                         PaxProgressCallback progress);
PaxStatus _PaxFtyVornReadPhyEepromImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                        PaxProgressCallback progress);
PaxStatus _PaxFtyVornWritePhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t value);
PaxStatus _PaxFtyVornReadPhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t* value);
PaxStatus _PaxFtyVornGetPhyTemperature(PaxAdapterHandle handle, int8_t* temperature);
PaxStatus _PaxFtyVornSetPhyTemperatureThreshold(PaxAdapterHandle handle, int8_t threshold);
PaxStatus _PaxFtyVornGetPhyTemperatureThreshold(PaxAdapterHandle handle, int8_t* threshold);
PaxStatus _PaxFtyVornReadThermalData(PaxAdapterHandle handle, void* record);
// Bits 11 and 10 of nineteen PHY registers (1:0x0008 and the PCS and lane registers of device
// 3) as one mask: register i's bit 11 at bit 2i, its bit 10 at bit 2i + 1. No slot takes it.
PaxStatus _PaxFtyVornGetFaultStatus(PaxAdapterHandle handle, uint64_t* mask);
// The PHY EEPROM moved by a transfer program the caller gives: the Dorv takes chunks of at most
// 4096 words through its RAM at 0x1000 (the first chunk the words past 4096 when they are that
// many or fewer). The write waits up to 10 s for each chunk (a timeout then); the read needs a
// buffer for the whole EEPROM (1 otherwise). No slot takes them.
PaxStatus _PaxFtyVornWritePhyEepromByProgram(PaxAdapterHandle handle, const uint16_t* program,
                                             uint32_t programWords, const uint16_t* image,
                                             uint32_t words, PaxProgressCallback progress);
PaxStatus _PaxFtyVornReadPhyEepromByProgram(PaxAdapterHandle handle, const uint16_t* program,
                                            uint32_t programWords, uint16_t* buffer, uint32_t words,
                                            PaxProgressCallback progress);
PaxStatus _PaxFtyVornGetTxRxStatistics(PaxAdapterHandle handle, uint8_t transmit, uint8_t receive);
PaxStatus _PaxFtyVornClearStatiscs(PaxAdapterHandle handle);
PaxStatus _PaxFtyVornSetLineLoopback(PaxAdapterHandle handle, bool enable);
// 1 when the loopback is on afterwards.
uint8_t _PaxFtyVornSetPcsLoopback(PaxAdapterHandle handle, uint8_t enable);
uint8_t _PaxFtyVornSetPmaLoopback(PaxAdapterHandle handle, uint8_t enable);
PaxStatus _PaxFtyVornGetFecMode(PaxAdapterHandle handle, uint8_t lane, uint8_t second,
                                uint32_t* mode);
PaxStatus _PaxFtyVornSetFecMode(PaxAdapterHandle handle, uint8_t lane, uint8_t second,
                                uint32_t mode);

// ---- Bit-banged combined I2C transfers (fty_i2c.cpp) -------------------------------------

// One 16-bit register of an I2C device with a 15-bit offset and a checksum both ways; up to
// three attempts, with a bus clear before each retry.
PaxStatus _PaxFtyReadI2CCombined(PaxAdapterHandle handle, uint16_t offset, uint16_t* data,
                                 uint8_t deviceAddress);
PaxStatus _PaxFtyWriteI2CCombined(PaxAdapterHandle handle, uint16_t offset, uint16_t data,
                                  uint8_t deviceAddress);
PaxStatus _PaxFtyReadI2CCombinedUnlocked(PaxAdapterHandle handle, uint16_t offset, uint16_t* data,
                                         uint8_t deviceAddress);
PaxStatus _PaxFtyWriteI2CCombinedUnlocked(PaxAdapterHandle handle, uint16_t offset, uint16_t data,
                                          uint8_t deviceAddress);
// The end-around-carry sum of the checksum.
uint8_t _PaxFtyI2CChecksumAdd(uint8_t a, uint8_t b);
