// The 40 GbE adapter module: the family private block that every open 40 GbE port carries, and
// the module's routines as the core's slots, its module operations and the module's own files
// (fty_i, fty_eeprom, fty_flash and its fty_flash_* parts) reach each other.
//
// The chip-code record fty_hw heads the private block, so the chip code and every routine here
// find it from the adapter structure's private-block pointer.
#pragma once

#include <cstdint>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_helpers.h"
#include "chipcode/fty/fty_type.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/adapters/module5/fty_txrx.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxtypes.h"

constexpr uint32_t PAX_FTY_MODULE_NUMBER = 5;
constexpr uint32_t PAX_FTY_STATISTICS_COUNT = 102;

// The RDMA engine's device record and hardware record (chipcode/fqw): made at the open, filled
// by the protocol-engine routines (fty_iwarp.h), freed at the release.
struct fqw_sc_dev;
struct fqw_hw;

// The family private block of one open port, from the family's open to its release.
struct PaxFtyAdapter {
    fty_hw Hw;  // first: the chip code's record
    fqw_sc_dev* ProtocolEngineBlock;
    fqw_hw* ProtocolEngineHw;
    uint32_t TxQueueCount;
    uint32_t RxQueueCount;
    uint32_t CurrentTxQueue;
    uint32_t CurrentRxQueue;
    uint32_t FirstQueue;  // absolute index of the PF's first queue
    uint64_t Statistics[PAX_FTY_STATISTICS_COUNT];
    uint64_t StatisticsBase[PAX_FTY_STATISTICS_COUNT];
    void* TxQueues;
    void* RxQueues;
    uint8_t FirmwareDebugMode;  // bit 0 of the firmware status register at the open
    uint8_t ZrnFlashState;      // 1 once the Kelvane flash size was found in debug mode
    uint8_t AdminQRunning;
    uint8_t AdminQEverStarted;
    uint8_t SwitchLoopback;
    uint8_t UsesSecondMacRegisterSet;
    int32_t PfContextDepth;  // nesting of the tools-queue PF context
    uint8_t* SwitchConfig;   // the last switch-configuration reply
    fty_filter_control_settings FilterControl;
    fty_vsi_context MainVsi;
    uint16_t VebSeid;
    uint16_t VebUplinkSeid;
    uint32_t MacSeid;
    uint32_t PfSeid;
    uint32_t MainVsiSeid;
    uint32_t FirstVsiIndex;
    uint8_t HasVeb;
    uint8_t VlanFilteringEnabled;
    uint32_t FlashModuleState;  // command flags of the last module-13 completion event
    PaxFtyPortState Port;       // the port services' own state (fty_port.h)
    // Ports the switch keeps to itself: port mode 1 has no link or PHY side of its own, and a
    // restricted port takes no loopback but the switch's. The open leaves both clear; either
    // makes switch loopback the diagnostics' loopback mode.
    uint32_t PortMode;
    uint8_t RestrictedPort;
    // The promiscuous flags last set on the main VSI (_PaxFtySetPromiscueousMode): 0 at open.
    uint32_t PromiscuousFlags;
};
constexpr uint32_t PAX_FTY_PORT_MODE_SWITCH_ONLY = 1;

// ---- Access to the block ----------------------------------------------------------------

PaxAdapterStructure* _PaxFtyAdapterOf(PaxAdapterHandle handle);
// The private block of an open 40 GbE port (null before the open made it).
PaxFtyAdapter* _PaxFtyPrivateOf(PaxAdapterHandle handle);
fty_hw* _PaxFtyHwOf(PaxAdapterHandle handle);
// True when the core reports driverless mode and the adapter has a base-driver connection.
bool _PaxFtyIsDriverlessWithBaseDriver(PaxAdapterHandle handle);
// A chip-code result as a core status word (0 stays 0, anything else the given word).
inline PaxStatus _PaxFtyStatusOf(int32_t chip, PaxStatus failure) {
    return chip == FTY_SUCCESS ? PAX_SUCCESS : failure;
}

// ---- Module operations and the slot filler (fty_i.cpp) ----------------------------------

PaxMacType _PaxFtyGetMacTypeFromPci(const PCI_DEVICE* header);
bool _PaxFtyIsDeviceSupported(const PCI_DEVICE* header);
bool _PaxFtySetMacType(PaxAdapterStructure* adapter);
PaxAdapterHandle _PaxFtySetFunctionPointers(PaxAdapterHandle handle, uint32_t flags);
uint32_t _PaxFtyGetAdapterModuleNumber(PaxAdapterHandle handle);
// The device ids the module treats by role.
bool _PaxFtyIsPhyFlashGroup(uint16_t deviceId);
bool _PaxFtyIsVornGroup(uint16_t deviceId);

// ---- Open, release, start, stop, resets and the admin queue (fty_i.cpp) ----------------

PaxStatus _PaxFtyInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags);
PaxStatus _PaxFtyInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags);
PaxStatus _PaxFtyReleaseAdapter(PaxAdapterHandle handle);
PaxStatus _PaxFtyStartAdapter(PaxAdapterHandle handle);
PaxStatus _PaxFtyStopAdapter(PaxAdapterHandle handle);
PaxStatus _PaxFtyResetAdapter(PaxAdapterHandle handle);
// Reset types of _PaxFtyResetAdapterByType.
enum PaxFtyResetType : uint32_t {
    PAX_FTY_RESET_EMP = 4,
    PAX_FTY_RESET_GLOBAL = 5,
    PAX_FTY_RESET_CORE = 6,
    PAX_FTY_RESET_PF = 7,
    PAX_FTY_RESET_VF = 8,
};
PaxStatus _PaxFtyResetAdapterByType(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxFtyPerformReset(PaxAdapterHandle handle, uint32_t type);
PaxStatus _PaxFtyWaitForEmpReset(PaxAdapterHandle handle);
PaxStatus _PaxFtyCloseAltRamConfiguration(PaxAdapterHandle handle);
// device: 1 the device's capabilities, 0 the function's.
PaxStatus _PaxFtyDiscoverCapabilities(PaxAdapterHandle handle, uint8_t device);
PaxStatus _PaxFtyInitializeAdminQ(PaxAdapterHandle handle, uint32_t entries);
PaxStatus _PaxFtyShutdownAdminQ(PaxAdapterHandle handle);
// noWait, when given, points to a byte: 1 sends without waiting for the write-back.
PaxStatus _PaxFtySendAdminQCommand(PaxAdapterHandle handle, void* descriptor,
                                   uint32_t descriptorSize, void* buffer, uint32_t bufferSize,
                                   void* noWait);
PaxStatus _PaxFtyCleanAdminQ(PaxAdapterHandle handle);
PaxStatus _PaxFtyReceiveAdminQEvent(PaxAdapterHandle handle, void* descriptor,
                                    uint32_t descriptorSize, void* buffer, uint32_t bufferSize,
                                    uint32_t* pending);
PaxStatus _PaxFtyGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status);
bool _PaxFtyIsIoCsrAccessAllowed(PaxAdapterHandle handle);
// The tools-queue PF context around every firmware-command sequence of the module.
PaxStatus _PaxFtySetToolsAqPfContext(PaxAdapterHandle handle);
PaxStatus _PaxFtyRestorePfContext(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetSwitchConfiguration(PaxAdapterHandle handle);

// ---- Registers and identity (fty_i.cpp) -------------------------------------------------

constexpr uint32_t PAX_FTY_REGISTER_WINDOW = 0x400000;
// The mapping of BAR 0 reaches up to the flash window: the RDMA engine's QP and CQ doorbells lie
// beyond the register window.
constexpr uint32_t PAX_FTY_MAPPED_WINDOW = 0x800000;
// The last offset whose 32-bit access stays inside the mapped window.
constexpr uint32_t PAX_FTY_LAST_REGISTER = PAX_FTY_REGISTER_WINDOW - 4;
constexpr uint32_t PAX_FTY_MSIX_WINDOW = 0x8000;
void* _PaxFtyGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physicalAddress);
PaxStatus _PaxFtyReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxFtyWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
uint32_t _PaxFtyGetMsixBarSize(PaxAdapterHandle handle);
uint32_t _PaxFtyGetPortNumber(PaxAdapterHandle handle);
uint8_t _PaxFtyGetPfId(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress);
PaxStatus _PaxFtyReadPartNumberString(PaxAdapterHandle handle, char* buffer, uint32_t* length);

// ---- NVM configuration records (fty_eeprom.cpp) -----------------------------------------

PaxStatus _PaxFtyReadNvmConfig(PaxAdapterHandle handle, uint32_t id, void* buffer, uint32_t size,
                               uint32_t* count);
PaxStatus _PaxFtyReadNvmConfigDefaults(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                       uint32_t size, uint32_t* count);
PaxStatus _PaxFtyWriteNvmConfig(PaxAdapterHandle handle, const void* data, uint32_t size,
                                uint32_t count);
PaxStatus _PaxFtyWriteNvmConfigDefaults(PaxAdapterHandle handle, const void* data, uint32_t size,
                                        uint32_t count);
PaxStatus _PaxFtyReadNvmConfigRecords(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                      uint32_t size, uint32_t* count, uint8_t defaults);
PaxStatus _PaxFtyWriteNvmConfigRecords(PaxAdapterHandle handle, const void* data, uint32_t size,
                                       uint32_t count, uint8_t defaults);
PaxStatus _PaxFtyBaseDriverReadNvmConfig(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                         uint32_t size, uint32_t* count);
PaxStatus _PaxFtyBaseDriverReadNvmConfigDefaults(PaxAdapterHandle handle, uint32_t id, void* buffer,
                                                 uint32_t size, uint32_t* count);
PaxStatus _PaxFtyBaseDriverWriteNvmConfig(PaxAdapterHandle handle, const void* data, uint32_t size,
                                          uint32_t count);
PaxStatus _PaxFtyBaseDriverWriteNvmConfigDefaults(PaxAdapterHandle handle, const void* data,
                                                  uint32_t size, uint32_t count);
bool _PaxFtyIsNvmConfigSupported(PaxAdapterHandle handle);
PaxStatus _PaxFtyBaseDriverSendAdminQCommand(PaxAdapterHandle handle, fty_aq_desc* descriptor,
                                             void* data, uint16_t* length, uint8_t wait);

// One feature-configuration record: the feature identifier word and its value word, each high
// byte first.
struct PaxFtyFeatureRecord {
    uint8_t Bytes[4];
};
inline uint16_t _PaxFtyFeatureId(const PaxFtyFeatureRecord& r) {
    return static_cast<uint16_t>(r.Bytes[0] << 8 | r.Bytes[1]);
}
inline uint16_t _PaxFtyFeatureValue(const PaxFtyFeatureRecord& r) {
    return static_cast<uint16_t>(r.Bytes[2] << 8 | r.Bytes[3]);
}
PaxStatus _PaxFtyReadFeatureConfigFromNvm(PaxAdapterHandle handle, PaxFtyFeatureRecord* records,
                                          uint32_t* count);
PaxStatus _PaxFtyReadFeatureConfigFromImage(PaxAdapterHandle handle, const uint16_t* image,
                                            uint32_t words, PaxFtyFeatureRecord* records,
                                            uint32_t* count);
PaxStatus _PaxFtyWriteFeatureConfigToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                           const PaxFtyFeatureRecord* records, uint32_t count);

// ---- Shadow RAM (fty_eeprom.cpp) --------------------------------------------------------

// Shadow RAM words the module reads by number.
constexpr uint16_t PAX_FTY_SR_DEVICE_SECTION = 0x07;
constexpr uint16_t PAX_FTY_SR_NVM_VERSION = 0x18;
constexpr uint16_t PAX_FTY_SR_SAN_SECTION = 0x28;
constexpr uint16_t PAX_FTY_SR_MAP_VERSION = 0x29;
constexpr uint16_t PAX_FTY_SR_STRUCTURE_VERSION = 0x2B;
constexpr uint16_t PAX_FTY_SR_ETRACK_LOW = 0x2D;
constexpr uint16_t PAX_FTY_SR_ETRACK_HIGH = 0x2E;
constexpr uint16_t PAX_FTY_SR_PORT_SECTION = 0x3B;
constexpr uint16_t PAX_FTY_SR_CHECKSUM = 0x3F;
constexpr uint16_t PAX_FTY_SR_PF_ALLOCATION = 0x48;
constexpr uint16_t PAX_FTY_SR_FEATURE_CONFIG = 0x49;
constexpr uint16_t PAX_FTY_SR_METADATA = 0x4D;
constexpr uint16_t PAX_FTY_SR_IMMEDIATE_FIELDS = 0x4E;
constexpr uint32_t PAX_FTY_SR_CHUNK_WORDS = 2048;  // the most one update command carries

PaxStatus _PaxFtyGetShadowRamSize(PaxAdapterHandle handle, uint32_t* words);
PaxStatus _PaxFtyReadShadowRam16(PaxAdapterHandle handle, uint32_t index, uint16_t* value);
PaxStatus _PaxFtyReadShadowRamBuffer16(PaxAdapterHandle handle, uint32_t first, uint32_t count,
                                       uint16_t* words);
PaxStatus _PaxFtyWriteShadowRam16(PaxAdapterHandle handle, uint32_t index, uint16_t value);
PaxStatus _PaxFtyUpdateShadowRamSwChecksum(PaxAdapterHandle handle);
PaxStatus _PaxFtyVerifyShadowRamSwChecksum(PaxAdapterHandle handle);
PaxStatus _PaxFtyCalculateShadowRamSwChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxFtyWriteEepromImage(PaxAdapterHandle handle, const uint16_t* image, uint32_t words,
                                  uint8_t skipMac, const uint16_t* current);
PaxStatus _PaxFtyWriteSharedShadowRamImage(PaxAdapterHandle handle, const uint16_t* image,
                                           uint32_t words, uint8_t skipMac, uint8_t skipPointers,
                                           const uint16_t* current);
PaxStatus _PaxFtyWriteShadowRamImageKeepConfig(PaxAdapterHandle handle, uint16_t* image,
                                               uint32_t words, uint8_t write,
                                               const uint16_t* current, uint32_t selection,
                                               void* blocks, uint16_t blockCount);
PaxStatus _PaxFtyWriteShadowRamImageToBuffer(PaxAdapterHandle handle, uint16_t* image,
                                             uint32_t words, uint8_t skipMac, uint16_t* buffer,
                                             uint32_t bufferWords);
void _PaxFtyWritePointersToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words);
PaxStatus _PaxFtyReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId);
PaxStatus _PaxFtyWriteETrackId(PaxAdapterHandle handle, uint32_t eTrackId);
PaxStatus _PaxFtyGetNvmVersionString(PaxAdapterHandle handle, char* buffer);
bool _PaxFtyIsPointerWord(PaxAdapterHandle handle, uint32_t word);
PaxStatus _PaxFtyGetPrivateConstant(uint32_t* value);

// ---- MAC addresses and immediate fields (fty_eeprom.cpp) --------------------------------

// MAC address types of the core's MAC-address operations.
enum PaxFtyMacType : uint32_t {
    PAX_FTY_MAC_LAN = 0,
    PAX_FTY_MAC_SAN = 1,
    PAX_FTY_MAC_BMC = 2,
    PAX_FTY_MAC_PORT = 3,
    PAX_FTY_MAC_PF_LAN = 4,
    PAX_FTY_MAC_PCIE_SERIAL = 5,
    PAX_FTY_MAC_ALTERNATE = 6,
};
constexpr uint16_t PAX_FTY_STRUCTURE_IMMEDIATE =
    0x4000;  // structure versions with immediate fields

PaxStatus _PaxFtyReadMacAddressFromEeprom(PaxAdapterHandle handle, uint32_t type, uint8_t* mac);
PaxStatus _PaxFtyWriteMacAddressToEeprom(PaxAdapterHandle handle, uint32_t type,
                                         const uint8_t* mac);
PaxStatus _PaxFtyReadMacAddressFromEepromByIndex(PaxAdapterHandle handle, uint32_t type,
                                                 uint8_t* mac, uint32_t index);
PaxStatus _PaxFtyWriteMacAddressByIndex(PaxAdapterHandle handle, uint32_t type, const uint8_t* mac,
                                        uint32_t index);
PaxStatus _PaxFtyGetNvmMapVersion(PaxAdapterHandle handle, uint16_t* map, uint16_t* structure,
                                  const uint16_t* image, uint32_t words);
PaxStatus _PaxFtyGetMacAddressOffset(PaxAdapterHandle handle, uint32_t type, uint32_t index,
                                     uint32_t* off1, uint32_t* off2, const uint16_t* image,
                                     uint32_t words);
PaxStatus _PaxFtyGetMacAddressConfigId(PaxAdapterHandle handle, uint32_t type, uint16_t* base);
PaxStatus _PaxFtyReadImageOrNvmWord(PaxAdapterHandle handle, uint32_t index, uint16_t* value,
                                    const uint16_t* image, uint32_t words);
PaxStatus _PaxFtyWriteImmediateField(PaxAdapterHandle handle, uint16_t id, uint16_t value,
                                     uint16_t* image, uint32_t words);
PaxStatus _PaxFtyWriteMacAddressToImmediateField(PaxAdapterHandle handle, uint32_t type,
                                                 const uint8_t* mac, uint32_t index,
                                                 uint16_t* image, uint32_t words);
PaxStatus _PaxFtyWriteMacAddressToImage(PaxAdapterHandle handle, uint16_t* image, uint32_t words);
PaxStatus _PaxFtyWriteMacAddressToImageByIndex(PaxAdapterHandle handle, uint32_t type,
                                               uint32_t index, uint16_t* image, uint32_t words);
PaxStatus _PaxFtyWritePortMacAddress(PaxAdapterHandle handle, const uint8_t* mac, uint32_t port,
                                     uint16_t* image, uint32_t words);
PaxStatus _PaxFtyReadPfPortNum(PaxAdapterHandle handle, uint32_t pf, uint32_t* port,
                               const uint16_t* image, uint32_t words);
PaxStatus _PaxFtyPreserve40GbMacAddresses(PaxAdapterHandle handle, uint16_t* image, uint32_t words);
PaxStatus _PaxFtyCopy40GbMacField(PaxAdapterHandle handle, uint16_t* image, uint32_t words,
                                  uint32_t field, uint16_t* out, uint32_t outCount);
PaxStatus _PaxFtyGetPortMacAddressCount(PaxAdapterHandle handle, uint32_t* count);

// ---- Shadow RAM through the base driver and configuration preservation (fty_eeprom.cpp) -

PaxStatus _PaxFtyBaseDriverReadEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t* value);
PaxStatus _PaxFtyBaseDriverReadEepromBuffer16(PaxAdapterHandle handle, uint32_t first,
                                              uint32_t count, uint16_t* words);
PaxStatus _PaxFtyBaseDriverWriteEeprom16(PaxAdapterHandle handle, uint32_t index, uint16_t value);
PaxStatus _PaxFtyBaseDriverUpdateEepromChecksum(PaxAdapterHandle handle);
PaxStatus _PaxFtyBaseDriverWriteSharedEepromImage(PaxAdapterHandle handle, const uint16_t* image,
                                                  uint32_t words, uint8_t skipMac, uint8_t unused,
                                                  const uint16_t* current);
PaxStatus _PaxFtyPreservePfAllocation(PaxAdapterHandle handle, uint16_t* image, uint32_t words);
PaxStatus _PaxFtyPreserveFeatureConfig(PaxAdapterHandle handle, uint16_t* image, uint32_t words);

// ---- Flash interface, NVM ownership and blank mode (fty_flash.cpp) ----------------------

uint32_t _PaxFtyIsBlankNvmMode(PaxAdapterHandle handle);
void _PaxFtyStoreFlashAddress(PaxAdapterHandle handle);
void _PaxFtyInitFlashInterface(PaxAdapterHandle handle);
PaxStatus _PaxFtyMapAndIdFlash(PaxAdapterHandle handle);
PaxStatus _PaxFtyGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxFtyGetFlashId(PaxAdapterHandle handle, uint16_t* id);
PaxStatus _PaxFtyGetFlashInfo(PaxAdapterHandle handle, FlashInfo* info);
PaxStatus _PaxFtyReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFtyReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxFtyReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxFtyWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxFtyWriteFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t value);
PaxStatus _PaxFtyWriteFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t value);
// Widths of the read and write routines: 0 8 bits, 1 16 bits, 2 32 bits.
PaxStatus _PaxFtyReadFlash(PaxAdapterHandle handle, uint32_t offset, uint32_t width,
                           uint32_t* value);
PaxStatus _PaxFtyWriteFlash(PaxAdapterHandle handle, uint32_t offset, uint32_t width,
                            uint32_t value);
PaxStatus _PaxFtyReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                PaxProgressCallback progress);
PaxStatus _PaxFtyEraseFlashImage(PaxAdapterHandle handle);
PaxStatus _PaxFtyAcquireNvm(PaxAdapterHandle handle, bool write);
PaxStatus _PaxFtyReleaseNvm(PaxAdapterHandle handle);
PaxStatus _PaxFtyReadFlashSector(PaxAdapterHandle handle, uint32_t sector, uint8_t* buffer,
                                 uint32_t* size);
PaxStatus _PaxFtyEraseFlashSector(PaxAdapterHandle handle, uint32_t sector);
PaxStatus _PaxFtyWriteFlashSector(PaxAdapterHandle handle, uint32_t sector, const uint8_t* data,
                                  uint32_t length);
// True when the flash is still busy at the time limit (0 for the defaults of 500 ms and 10 ms).
bool _PaxFtyWaitWhileFlashBusy(PaxAdapterHandle handle, uint32_t limitMs, uint32_t intervalMs);
PaxStatus _PaxFtyEmpWriteFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t value);
PaxStatus _PaxFtyRequestFlashAccess(PaxAdapterHandle handle);
PaxStatus _PaxFtyReleaseFlashAccess(PaxAdapterHandle handle);
PaxStatus _PaxFtySerialFlashBegin(void* adapter);
PaxStatus _PaxFtySerialFlashEnd(void* adapter);
PaxStatus _PaxFtyGetFlashWindow(PaxAdapterHandle handle, void** mapped, uint32_t* physicalLow,
                                uint32_t* physicalHigh);

// ---- Flash modules (fty_flash.cpp) ------------------------------------------------------

// Flash module numbers of the family.
enum PaxFtyFlashModule : uint32_t {
    PAX_FTY_MODULE_SHADOW_RAM = 0,
    PAX_FTY_MODULE_OPTION_ROM = 7,
    PAX_FTY_MODULE_METADATA = 12,
    PAX_FTY_MODULE_13 = 13,
    PAX_FTY_MODULE_EMP = 15,
    PAX_FTY_MODULE_FPA_24 = 24,
    PAX_FTY_MODULE_FPA_25 = 25,
    PAX_FTY_MODULE_FPA_26 = 26,
    PAX_FTY_MODULE_FPA_27 = 27,
    PAX_FTY_MODULE_LAST_LISTED = 21,  // module lists of updates and verification end here
};
constexpr uint32_t PAX_FTY_CHUNK_BYTES = 4096;
// A failed module update: this word with the module number in the low byte.
constexpr PaxStatus PAX_FTY_MODULE_UPDATE_FAILED = 0xC86A2F00;
constexpr uint32_t PAX_FTY_BANK_BYTES = 0x10000;
constexpr uint32_t PAX_FTY_HEADER_BYTES = 660;
constexpr uint32_t PAX_FTY_FW_VERSION_OFFSET = 968;  // in module 15

bool _PaxFtyIsFlashModulePointer(PaxAdapterHandle handle, uint32_t version, uint32_t word);
PaxStatus _PaxFtyIsFlatNvm(PaxAdapterHandle handle, bool* flat, const void* image,
                           uint32_t imageSize);
bool _PaxFtyIsFlashModuleSupported(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxFtyGetFlashModulePointer(PaxAdapterHandle handle, uint32_t module, uint32_t* pointer);
PaxStatus _PaxFtyGetFlashModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size);
PaxStatus _PaxFtyGetFlashModuleSizeFromBuffer(PaxAdapterHandle handle, uint32_t module,
                                              const void* image, uint32_t imageSize,
                                              uint32_t* size);
PaxStatus _PaxFtyGetFpaModule(PaxAdapterHandle handle, uint32_t module, uint32_t* fpa);
PaxStatus _PaxFtyGetFlashModuleOffset(PaxAdapterHandle handle, uint32_t module, uint32_t* offset);
// The byte offset of an image's valid Shadow RAM bank (the first when both are marked valid),
// found in the image alone; false when neither bank is marked valid.
bool _PaxFtyImageShadowRamBank(const void* image, uint32_t imageSize, uint32_t* base);
PaxStatus _PaxFtyGetModuleFromComboImage(PaxAdapterHandle handle, uint32_t module,
                                         const void* image, uint32_t imageSize,
                                         const void** moduleData, uint32_t* moduleSize);
PaxStatus _PaxFtyReadFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                 void* buffer, uint32_t length);
PaxStatus _PaxFtyEraseFlashModule(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxFtyWriteFlashModule(PaxAdapterHandle handle, uint32_t module, const uint8_t* data,
                                  const uint32_t* length);
PaxStatus _PaxFtyUpdateFlashModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset,
                                   const void* data, uint32_t length);
PaxStatus _PaxFtyWaitForRomSmithCompletion(PaxAdapterHandle handle, uint8_t pointer,
                                           uint32_t offset, uint16_t length);

// ---- Blank flash (fty_flash_checksum.cpp) -----------------------------------------------

PaxStatus _PaxFtyBlankFlashGetShadowRamPointer(PaxAdapterHandle handle, uint32_t* offset);
PaxStatus _PaxFtyGetSectionPointerWord(uint32_t type, uint16_t* word);
PaxStatus _PaxFtyBlankFlashGetSectionPointer(PaxAdapterHandle handle, uint32_t type,
                                             uint32_t* offset);
PaxStatus _PaxFtyBlankFlashIsSectionInShadowRam(uint16_t pointer, uint32_t* sector);
PaxStatus _PaxFtyBlankFlashCalculateChecksum(PaxAdapterHandle handle, uint16_t* checksum);
PaxStatus _PaxFtyBlankFlashUpdateChecksum(PaxAdapterHandle handle);
PaxStatus _PaxFtyBlankFlashWriteImmediateField(PaxAdapterHandle handle, uint16_t id,
                                               uint16_t value);
PaxStatus _PaxFtyBlankFlashWriteMacAddressByIndex(PaxAdapterHandle handle, uint32_t type,
                                                  const uint8_t* mac, uint32_t index);
PaxStatus _PaxFtyBlankFlashPreserveMacField(PaxAdapterHandle handle, uint16_t* image,
                                            uint32_t words, uint32_t field, uint16_t* out,
                                            uint32_t outCount);

// ---- Verification and validation (fty_flash_image.cpp) ----------------------------------

bool _PaxFtyHasModuleHeader(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxFtyIsAdaptiveNvmEnabled(PaxAdapterHandle handle, const void* image,
                                      uint32_t imageSize, uint8_t* imageFlag, uint8_t* deviceFlag);
PaxStatus _PaxFtyVerifyNvm(PaxAdapterHandle handle, const void* image, uint32_t imageSize,
                           uint32_t* module, uint32_t* offset, PaxProgressCallback progress);
PaxStatus _PaxFtyValidateImageForUpdate(PaxAdapterHandle handle, uint32_t flags, const void* image,
                                        uint32_t imageSize);

// ---- Kelvane SPI controller (fty_flash_spi.cpp) -----------------------------------------

PaxStatus _PaxZrnGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxZrnDiscoverFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxZrnEraseFlashSector(PaxAdapterHandle handle, uint32_t sector);
PaxStatus _PaxZrnEraseFlashImage(PaxAdapterHandle handle);
PaxStatus _PaxZrnWriteFlash(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data,
                            uint32_t count);
PaxStatus _PaxZrnWriteFlash32(PaxAdapterHandle handle, uint32_t offset, const uint8_t* data);
PaxStatus _PaxZrnWriteFlashSector(PaxAdapterHandle handle, uint32_t sector, const uint8_t* data,
                                  uint32_t length);
PaxStatus _PaxZrnWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress);
PaxStatus _PaxZrnWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxZrnReadFlash(PaxAdapterHandle handle, uint32_t offset, uint8_t* buffer,
                           uint32_t count);
PaxStatus _PaxZrnReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxZrnReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxZrnReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);

// ---- Flash through the base driver (fty_flash_driver.cpp) -------------------------------

PaxStatus _PaxFtyBaseDriverReadFlash8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value);
PaxStatus _PaxFtyBaseDriverReadFlash16(PaxAdapterHandle handle, uint32_t offset, uint16_t* value);
PaxStatus _PaxFtyBaseDriverReadFlash32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value);
PaxStatus _PaxFtyBaseDriverReadFlashImage(PaxAdapterHandle handle, void* buffer, uint32_t* size,
                                          PaxProgressCallback progress);
PaxStatus _PaxFtyBaseDriverGetFlashSize(PaxAdapterHandle handle, uint32_t* size);
PaxStatus _PaxFtyBaseDriverReadFlashModule(PaxAdapterHandle handle, uint32_t module,
                                           uint32_t offset, void* buffer, uint32_t length);
PaxStatus _PaxFtyBaseDriverUpdateFlashModule(PaxAdapterHandle handle, uint32_t module,
                                             uint32_t offset, const void* data, uint32_t length);
PaxStatus _PaxFtyBaseDriverWriteFlashModule(PaxAdapterHandle handle, uint32_t module,
                                            const void* data, uint32_t length);
PaxStatus _PaxFtyBaseDriverEraseFpa(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxFtyBaseDriverCancelWrite(PaxAdapterHandle handle, uint32_t module);
PaxStatus _PaxFtyBaseDriverReadStatus(PaxAdapterHandle handle);
PaxStatus _PaxFtyWaitForDriverStatus(PaxAdapterHandle handle, uint32_t limitMs, uint32_t stepUs);
PaxStatus _PaxFtyBaseDriverAcquireNvm(PaxAdapterHandle handle, bool write);
PaxStatus _PaxFtyBaseDriverReleaseNvm(PaxAdapterHandle handle);

// ---- NVM image update (fty_flash_image.cpp) ---------------------------------------------

// Update flags of the image writers.
constexpr uint32_t PAX_FTY_UPDATE_NO_ERASE = 0x1;
constexpr uint32_t PAX_FTY_UPDATE_SKIP_MAC = 0x2;
constexpr uint32_t PAX_FTY_UPDATE_SKIP_MODULE7 = 0x4;
constexpr uint32_t PAX_FTY_UPDATE_KEEP_FEATURES = 0x8;  // no feature-configuration preservation
constexpr uint32_t PAX_FTY_UPDATE_NO_VALIDATION = 0x20;
constexpr uint32_t PAX_FTY_UPDATE_KEEP_PF_ALLOCATION = 0x80000000;  // no PF-allocation preservation

PaxStatus _PaxFtyWriteSharedFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                         uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxFtyWriteFlatFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                     uint32_t flags, PaxProgressCallback progress);
PaxStatus _PaxFtyPreUpdateEmpImage(PaxAdapterHandle handle, const void* image, uint32_t size);
PaxStatus _PaxFtyRunOemPostUpdate(PaxAdapterHandle handle);
PaxStatus _PaxFtyWriteFlashImage(PaxAdapterHandle handle, const void* image, uint32_t size,
                                 PaxProgressCallback progress);
PaxStatus _PaxFtyWriteFlashImageEx(PaxAdapterHandle handle, const void* image, uint32_t size,
                                   uint32_t flags, PaxProgressCallback progress);

// The little-endian words of a byte image.
inline uint16_t _PaxFtyImageWord(const void* image, uint64_t byteOffset) {
    const auto* b = static_cast<const uint8_t*>(image) + byteOffset;
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t _PaxFtyImageDword(const void* image, uint64_t byteOffset) {
    return _PaxFtyImageWord(image, byteOffset) | uint32_t{_PaxFtyImageWord(image, byteOffset + 2)}
                                                     << 16;
}
