// The 40 GbE adapter module's own part: the MAC type from the PCI ids, the slot filler, the open
// and release of a port, start, stop and the four hardware resets, the admin-queue slots with
// the tools-queue PF context that brackets every firmware-command sequence, and the register and
// identity answers the other files build on.
//
// The tools admin queue is shared with other agents on the device (management firmware, other
// tools): it is armed only between an enter of the PF context and the matching leave, and the
// module recognises a queue that someone else armed by its send-ring base address.
#include "pax/adapters/module5/fty_i.h"

#include <cstring>

#include "chipcode/fqw/fqw_type.h"
#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/adapters/module5/fty_port.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxverify.h"

namespace {

constexpr const char* kFile = "fty_i";

// Registers of the open and the resets.
constexpr uint32_t kRegResetTrigger = FTY_REG_RESET_TRIGGER;
constexpr uint32_t kRegResetStatus = FTY_REG_RESET_STATUS;
constexpr uint32_t kRegReceiveRule = 0xBE480;  // bit 13 cleared at Tx/Rx preparation
constexpr uint32_t kReceiveRuleBit = 0x2000;
constexpr uint32_t kRegCsrWindowTest = 0x1C0AB4;
constexpr uint32_t kRegReceiveControlA = 0x245980;
constexpr uint32_t kRegReceiveControlB = 0x245900;

// Register access through the PCI configuration window: the dwords that take the register
// offset and carry the value, and the enable bit ORed into the offset.
constexpr uint32_t kConfigWindowAddressDword = 38;
constexpr uint32_t kConfigWindowDataDword = 39;
constexpr uint32_t kConfigWindowEnable = 0x80000000;

constexpr uint32_t kAdminQueueEntries = 32;
constexpr uint16_t kAdminQueueBufferSize = 4096;
constexpr uint32_t kEventBufferSize = 4096;
constexpr uint16_t kSupportedApiMajor = 1;
constexpr uint16_t kSupportedApiMinor = 5;

constexpr uint32_t kResetPolls = 600;
constexpr uint32_t kResetPollMs = 100;
constexpr uint32_t kResetSettleMs = 2500;
constexpr uint32_t kEmpResetPolls = 50;
constexpr uint32_t kEmpResetPollMs = 100;
constexpr uint32_t kFirmwareReadyPolls = 200;
constexpr uint32_t kFirmwareReadyPollMs = 10;
constexpr uint32_t kEmpMask = 0x80800;

constexpr uint32_t kInitMask = PAX_DEBUG_INITIALIZATION;
constexpr uint32_t kReleaseMask = PAX_DEBUG_ADAPTER_RELEASE;
constexpr uint32_t kStartStopMask = 0x800800;

// Open flags the module tests.
constexpr uint32_t kAnyAccessFlags = 0xF0000000;
constexpr uint32_t kNvmAccessFlags = PAX_INIT_EEPROM | PAX_INIT_FLASH;
constexpr uint32_t kMapToUserFlags = 0x60000000;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// The 64-bit base of a ring for comparison with a queue's base registers.
uint64_t RingBase(const fty_adminq_ring& ring) {
    return ring.desc_buf.pa;
}

}  // namespace

// ---- Access to the block ----------------------------------------------------------------

PaxAdapterStructure* _PaxFtyAdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

PaxFtyAdapter* _PaxFtyPrivateOf(PaxAdapterHandle handle) {
    if (handle == nullptr) return nullptr;
    return static_cast<PaxFtyAdapter*>(Adapter(handle)->PrivateData);
}

fty_hw* _PaxFtyHwOf(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? nullptr : &p->Hw;
}

bool _PaxFtyIsDriverlessWithBaseDriver(PaxAdapterHandle handle) {
    return PaxIsDriverlessMode() && handle != nullptr && Adapter(handle)->OsValue >= 0;
}

// ---- Module operations ------------------------------------------------------------------

PaxMacType _PaxFtyGetMacTypeFromPci(const PCI_DEVICE* header) {
    if (header == nullptr) return 0;
    auto* probe = static_cast<fty_hw*>(PaxAllocateMemory(sizeof(fty_hw), kFile, __LINE__));
    if (probe == nullptr) return 0;
    probe->vendor_id = header->VendorId;
    probe->device_id = header->DeviceId;
    probe->subsystem_vendor_id = header->SubsystemVendorId;
    probe->subsystem_device_id = header->SubsystemId;
    probe->revision_id = header->RevisionId;
    PaxMacType type = 0;
    if (fty_set_mac_type(probe) == FTY_SUCCESS) {
        switch (probe->mac_type) {
            case FTY_MAC_ZORVA:
                type = FTY_CORE_MAC_TYPE_ZORVA;
                break;
            case FTY_MAC_VF:
                type = FTY_CORE_MAC_TYPE_VF;
                break;
            case FTY_MAC_KELVANE:
                type = FTY_CORE_MAC_TYPE_KELVANE;
                break;
            default:
                type = 0;
                break;
        }
    }
    PaxFreeAllocatedMemory(probe, kFile, __LINE__);
    return type;
}

bool _PaxFtyIsDeviceSupported(const PCI_DEVICE* header) {
    return _PaxFtyGetMacTypeFromPci(header) != 0;
}

bool _PaxFtySetMacType(PaxAdapterStructure* adapter) {
    PCI_DEVICE header{};
    header.VendorId = adapter->VendorId;
    header.DeviceId = adapter->DeviceId;
    header.SubsystemVendorId = adapter->SubsystemVendorId;
    header.SubsystemId = adapter->SubsystemId;
    header.RevisionId = adapter->RevisionId;
    adapter->MacType = _PaxFtyGetMacTypeFromPci(&header);
    return adapter->MacType != 0;
}

uint32_t _PaxFtyGetAdapterModuleNumber(PaxAdapterHandle) {
    return PAX_FTY_MODULE_NUMBER;
}

bool _PaxFtyIsPhyFlashGroup(uint16_t deviceId) {
    return deviceId == FTY_DEVID_COPPER_1 || deviceId == FTY_DEVID_COPPER_2 ||
           deviceId == FTY_DEVID_PHYFLASH_1 || deviceId == FTY_DEVID_PHYFLASH_2;
}

bool _PaxFtyIsVornGroup(uint16_t deviceId) {
    return deviceId == FTY_DEVID_VORN_1 || deviceId == FTY_DEVID_VORN_2;
}

// ---- The slot filler ---------------------------------------------------------------------

namespace {

PaxStatus SetDceModeNotImplemented(PaxAdapterHandle, bool, uint32_t*) {
    return PAX_NOT_IMPLEMENTED;
}
PaxStatus SetupBcnFilterNotImplemented(PaxAdapterHandle, uint32_t, uint32_t, uint32_t, uint32_t) {
    return PAX_NOT_IMPLEMENTED;
}
bool HasFeature20000(PaxAdapterHandle) {
    return false;
}
// The family keeps no filters of the kinds the slot counts.
uint32_t _PaxFtyGetFilterCount(PaxAdapterHandle, uint32_t /*kind*/) {
    return 0;
}
// The family constant of the core's MSI-X table lookup.
uint32_t InterruptCauseMask(PaxAdapterHandle) {
    return 0xFFFFFFFF;
}

// What the slot rows branch on.
struct FtySlotFacts {
    PaxMacType Mac;
    uint32_t Flags;
    bool Driverless;
    bool BaseDriver;  // driverless, with the network base driver bound to the port
    bool Blank;       // the NVM is blank (the private block is still zero in the first run)
    bool Direct;      // the flash is written directly: blank, or the firmware in its debug mode
};
using FtySlotRule = PaxSlotRule<FtySlotFacts>;

bool ConfigWindow(const FtySlotFacts& f) {
    return (f.Flags & PAX_INIT_CONFIG_SPACE_REGISTERS) != 0;
}
// The firmware's admin queue: an open with flags, outside the driverless mode.
bool Firmware(const FtySlotFacts& f) {
    return f.Flags != 0 && !f.Driverless;
}
bool BaseDriver(const FtySlotFacts& f) {
    return f.BaseDriver;
}
bool Eeprom(const FtySlotFacts& f) {
    return (f.Flags & PAX_INIT_EEPROM) != 0;
}
bool EepromBlank(const FtySlotFacts& f) {
    return Eeprom(f) && f.Blank;
}
bool EepromNotBlank(const FtySlotFacts& f) {
    return Eeprom(f) && !f.Blank;
}
bool EepromBaseDriver(const FtySlotFacts& f) {
    return Eeprom(f) && f.BaseDriver;
}
bool Flash(const FtySlotFacts& f) {
    return (f.Flags & PAX_INIT_FLASH) != 0;
}
bool FlashDirectKelvane(const FtySlotFacts& f) {
    return Flash(f) && f.Direct && f.Mac == FTY_CORE_MAC_TYPE_KELVANE;
}
bool FlashDirectOther(const FtySlotFacts& f) {
    return Flash(f) && f.Direct && f.Mac != FTY_CORE_MAC_TYPE_KELVANE;
}
bool FlashNotBlank(const FtySlotFacts& f) {
    return Flash(f) && !f.Blank;
}
bool FlashBaseDriver(const FtySlotFacts& f) {
    return Flash(f) && f.BaseDriver;
}

// clang-format off
// The module's own slots, before the port services (fty_port.cpp).
const FtySlotRule kFtySlotRules[] = {
    // Open, release, start, stop, reset, registers and identity.
    PAX_SLOT_RULE(SetFunctionPointers, _PaxFtySetFunctionPointers, nullptr),
    PAX_SLOT_RULE(InitializeAdapter, _PaxFtyInitializeAdapterSlot, nullptr),
    PAX_SLOT_RULE(ReleaseAdapter, _PaxFtyReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, _PaxFtyStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxFtyStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxFtyResetAdapter, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxFtyGetAdapterModuleNumber, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxFtyGetRegisterSetAddress, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxFtyReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxFtyWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(GetFirmwareStatus, _PaxFtyGetFirmwareStatus, nullptr),
    PAX_SLOT_RULE(ReadMsixBar32, PaxGenericReadMsixBar32, nullptr),
    PAX_SLOT_RULE(WriteMsixBar32, PaxGenericWriteMsixBar32, nullptr),
    PAX_SLOT_RULE(GetMsixBarSize, _PaxFtyGetMsixBarSize, nullptr),
    PAX_SLOT_RULE(GetPortNumber, _PaxFtyGetPortNumber, nullptr),
    PAX_SLOT_RULE(ValidateImageForUpdate, _PaxFtyValidateImageForUpdate, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),

    // Registers through the PCI configuration window.
    PAX_SLOT_RULE(ReadMacRegister32, _PaxGenericReadCsrViaConfigSpace, ConfigWindow),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxGenericWriteCsrViaConfigSpace, ConfigWindow),
    PAX_SLOT_RULE(IsIoCsrAccessAllowed, _PaxFtyIsIoCsrAccessAllowed, ConfigWindow),

    // The firmware's admin queue, and the NVM settings through it or through the base driver.
    PAX_SLOT_RULE(InitializeAdminQ, _PaxFtyInitializeAdminQ, Firmware),
    PAX_SLOT_RULE(ShutdownAdminQ, _PaxFtyShutdownAdminQ, Firmware),
    PAX_SLOT_RULE(SendAdminQCommand, _PaxFtySendAdminQCommand, Firmware),
    PAX_SLOT_RULE(CleanAdminQ, _PaxFtyCleanAdminQ, Firmware),
    PAX_SLOT_RULE(ReceiveAdminQEvent, _PaxFtyReceiveAdminQEvent, Firmware),
    PAX_SLOT_RULE(RunOemPostUpdate, _PaxFtyRunOemPostUpdate, Firmware),
    PAX_SLOT_RULE(ReadNvmConfigDefaults, _PaxFtyReadNvmConfigDefaults, Firmware),
    PAX_SLOT_RULE(WriteNvmConfigDefaults, _PaxFtyWriteNvmConfigDefaults, Firmware),
    PAX_SLOT_RULE(WriteNvmConfig, _PaxFtyWriteNvmConfig, Firmware),
    PAX_SLOT_RULE(ReadNvmConfig, _PaxFtyReadNvmConfig, Firmware),
    PAX_SLOT_RULE(ReadNvmConfigDefaults, _PaxFtyBaseDriverReadNvmConfigDefaults, BaseDriver),
    PAX_SLOT_RULE(WriteNvmConfigDefaults, _PaxFtyBaseDriverWriteNvmConfigDefaults, BaseDriver),
    PAX_SLOT_RULE(WriteNvmConfig, _PaxFtyBaseDriverWriteNvmConfig, BaseDriver),
    PAX_SLOT_RULE(ReadNvmConfig, _PaxFtyBaseDriverReadNvmConfig, BaseDriver),
    PAX_SLOT_RULE(RunOemPostUpdate, _PaxFtyRunOemPostUpdate, BaseDriver),

    // The Shadow RAM; a blank NVM has checksum and MAC-address writes of its own.
    PAX_SLOT_RULE(GetEepromSize, _PaxFtyGetShadowRamSize, Eeprom),
    PAX_SLOT_RULE(ReadEeprom16, _PaxFtyReadShadowRam16, Eeprom),
    PAX_SLOT_RULE(ReadEepromBuffer16, _PaxFtyReadShadowRamBuffer16, Eeprom),
    PAX_SLOT_RULE(WriteEeprom16, _PaxFtyWriteShadowRam16, Eeprom),
    PAX_SLOT_RULE(ValidateEepromChecksum, _PaxFtyVerifyShadowRamSwChecksum, Eeprom),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxFtyCalculateShadowRamSwChecksum, Eeprom),
    PAX_SLOT_RULE(WriteEepromImage, _PaxFtyWriteEepromImage, Eeprom),
    PAX_SLOT_RULE(WriteShadowRamImageKeepConfig, _PaxFtyWriteShadowRamImageKeepConfig, Eeprom),
    PAX_SLOT_RULE(WriteSharedShadowRamImage, _PaxFtyWriteSharedShadowRamImage, Eeprom),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, _PaxFtyWriteShadowRamImageToBuffer, Eeprom),
    PAX_SLOT_RULE(ReadPartNumberString, _PaxFtyReadPartNumberString, Eeprom),
    PAX_SLOT_RULE(ReadETrackId, _PaxFtyReadETrackId, Eeprom),
    PAX_SLOT_RULE(WriteETrackId, _PaxFtyWriteETrackId, Eeprom),
    PAX_SLOT_RULE(GetNvmVersionString, _PaxFtyGetNvmVersionString, Eeprom),
    PAX_SLOT_RULE(IsFlashModulePresent, _PaxFtyIsPointerWord, Eeprom),
    PAX_SLOT_RULE(ReadMacAddressFromEeprom, _PaxFtyReadMacAddressFromEeprom, Eeprom),
    PAX_SLOT_RULE(WriteMacAddressToEeprom, _PaxFtyWriteMacAddressToEeprom, Eeprom),
    PAX_SLOT_RULE(ReadMacAddressFromEepromByIndex, _PaxFtyReadMacAddressFromEepromByIndex, Eeprom),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxFtyBlankFlashUpdateChecksum, EepromBlank),
    PAX_SLOT_RULE(BlankFlashWriteMacAddressByIndex, _PaxFtyBlankFlashWriteMacAddressByIndex, EepromBlank),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxFtyUpdateShadowRamSwChecksum, EepromNotBlank),
    PAX_SLOT_RULE(BlankFlashWriteMacAddressByIndex, _PaxFtyWriteMacAddressByIndex, EepromNotBlank),
    PAX_SLOT_RULE(ReadEeprom16, _PaxFtyBaseDriverReadEeprom16, EepromBaseDriver),
    PAX_SLOT_RULE(ReadEepromBuffer16, _PaxFtyBaseDriverReadEepromBuffer16, EepromBaseDriver),
    PAX_SLOT_RULE(WriteEeprom16, _PaxFtyBaseDriverWriteEeprom16, EepromBaseDriver),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxFtyBaseDriverUpdateEepromChecksum, EepromBaseDriver),
    PAX_SLOT_RULE(WriteSharedShadowRamImage, _PaxFtyBaseDriverWriteSharedEepromImage, EepromBaseDriver),
    PAX_SLOT_RULE(VerifyNvm, _PaxFtyVerifyNvm, EepromBaseDriver),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxGenericVerifyNvmModule, EepromBaseDriver),

    // The NVM mode is always answered.
    PAX_SLOT_RULE(GetFlashMode, _PaxFtyIsBlankNvmMode, nullptr),

    // The flash: read through the firmware; written directly when blank or in the firmware's
    // debug mode (the Kelvane parts by their own routines); by modules when not blank.
    PAX_SLOT_RULE(GetFlashSize, _PaxFtyGetFlashSize, Flash),
    PAX_SLOT_RULE(GetFlashId, _PaxFtyGetFlashId, Flash),
    PAX_SLOT_RULE(GetFlashInfo, _PaxFtyGetFlashInfo, Flash),
    PAX_SLOT_RULE(ReadFlash32, _PaxFtyReadFlash32, Flash),
    PAX_SLOT_RULE(ReadFlash16, _PaxFtyReadFlash16, Flash),
    PAX_SLOT_RULE(ReadFlash8, _PaxFtyReadFlash8, Flash),
    PAX_SLOT_RULE(ReadFlashImage, _PaxFtyReadFlashImage, Flash),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxFlswFlashWriteEnable, Flash),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxFlswFlashWriteDisable, Flash),
    PAX_SLOT_RULE(AcquireFlashOwnership, _PaxFtyAcquireNvm, Flash),
    PAX_SLOT_RULE(ReleaseFlashOwnership, _PaxFtyReleaseNvm, Flash),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, Flash),
    PAX_SLOT_RULE(IsNvmConfigAvailable, _PaxFtyIsNvmConfigSupported, Flash),
    PAX_SLOT_RULE(GetFlashSize, _PaxZrnGetFlashSize, FlashDirectKelvane),
    PAX_SLOT_RULE(EraseFlashImage, _PaxZrnEraseFlashImage, FlashDirectKelvane),
    PAX_SLOT_RULE(WriteFlashImage, _PaxZrnWriteFlashImage, FlashDirectKelvane),
    PAX_SLOT_RULE(WriteFlashImageEx, _PaxZrnWriteFlashImageEx, FlashDirectKelvane),
    PAX_SLOT_RULE(WriteFlash32, _PaxFtyWriteFlash32, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlash16, _PaxFtyWriteFlash16, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlash8, _PaxFtyWriteFlash8, FlashDirectOther),
    PAX_SLOT_RULE(EraseFlashImage, _PaxFtyEraseFlashImage, FlashDirectOther),
    PAX_SLOT_RULE(EraseFlashRegion, PaxSerialFlashEraseFlashRegion, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlashImage, _PaxFtyWriteFlashImage, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlashImageEx, _PaxFtyWriteFlashImageEx, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlashRegion, PaxGenericWriteFlashRegion, FlashDirectOther),
    PAX_SLOT_RULE(WriteFlashRegionEx, PaxGenericWriteFlashRegionEx, FlashDirectOther),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxFtyWriteFlashImageEx, FlashDirectOther),
    PAX_SLOT_RULE(IsFlashModuleSupported, _PaxFtyIsFlashModuleSupported, FlashNotBlank),
    PAX_SLOT_RULE(GetFlashModuleSize, _PaxFtyGetFlashModuleSize, FlashNotBlank),
    PAX_SLOT_RULE(GetFlashModuleSizeFromBuffer, _PaxFtyGetFlashModuleSizeFromBuffer, FlashNotBlank),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxFtyGetModuleFromComboImage, FlashNotBlank),
    PAX_SLOT_RULE(GetFlashModulePointer, _PaxFtyGetFlashModulePointer, FlashNotBlank),
    PAX_SLOT_RULE(GetFlashModuleOffset, _PaxFtyGetFlashModuleOffset, FlashNotBlank),
    PAX_SLOT_RULE(ReadFlashModule, _PaxFtyReadFlashModule, FlashNotBlank),
    PAX_SLOT_RULE(UpdateFlashModule, _PaxFtyUpdateFlashModule, FlashNotBlank),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxFtyWriteSharedFlashImageEx, FlashNotBlank),
    PAX_SLOT_RULE(VerifyNvm, _PaxFtyVerifyNvm, FlashNotBlank),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxGenericVerifyNvmModule, FlashNotBlank),
    PAX_SLOT_RULE(GetFlashSize, _PaxFtyBaseDriverGetFlashSize, FlashBaseDriver),
    PAX_SLOT_RULE(ReadFlash32, _PaxFtyBaseDriverReadFlash32, FlashBaseDriver),
    PAX_SLOT_RULE(ReadFlash16, _PaxFtyBaseDriverReadFlash16, FlashBaseDriver),
    PAX_SLOT_RULE(ReadFlash8, _PaxFtyBaseDriverReadFlash8, FlashBaseDriver),
    PAX_SLOT_RULE(ReadFlashImage, _PaxFtyBaseDriverReadFlashImage, FlashBaseDriver),
    PAX_SLOT_RULE(ReadFlashModule, _PaxFtyBaseDriverReadFlashModule, FlashBaseDriver),
    PAX_SLOT_RULE(UpdateFlashModule, _PaxFtyBaseDriverUpdateFlashModule, FlashBaseDriver),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxFtyWriteSharedFlashImageEx, FlashBaseDriver),
    PAX_SLOT_RULE(AcquireFlashOwnership, _PaxFtyBaseDriverAcquireNvm, FlashBaseDriver),
    PAX_SLOT_RULE(ReleaseFlashOwnership, _PaxFtyBaseDriverReleaseNvm, FlashBaseDriver),
    PAX_SLOT_RULE(VerifyNvm, _PaxFtyVerifyNvm, FlashBaseDriver),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxGenericVerifyNvmModule, FlashBaseDriver),

    // The port services the module answers itself.
    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxFtyReadAdapterMacAddress, nullptr),
    PAX_SLOT_RULE(SetDceMode, SetDceModeNotImplemented, nullptr),
    PAX_SLOT_RULE(SetupBcnFilter, SetupBcnFilterNotImplemented, nullptr),
    PAX_SLOT_RULE(HasFeature20000, HasFeature20000, nullptr),
    PAX_SLOT_RULE(GetFilterCount, _PaxFtyGetFilterCount, nullptr),
    PAX_SLOT_RULE(GetInterruptCauseMask, InterruptCauseMask, nullptr),
    PAX_SLOT_RULE(GetMsixTableAddress, PaxGenericGetMsixTableAddress, nullptr),
    PAX_SLOT_RULE(IsMsiCapable, PaxGenericIsMsiCapable, nullptr),
};
// clang-format on

}  // namespace

PaxAdapterHandle _PaxFtySetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    const uint16_t device = adapter->DeviceId;

    FtySlotFacts facts{};
    facts.Mac = adapter->MacType;
    facts.Flags = flags;
    facts.Driverless = PaxIsDriverlessMode();
    facts.BaseDriver = _PaxFtyIsDriverlessWithBaseDriver(handle);
    facts.Blank = _PaxFtyIsBlankNvmMode(handle) == 1;
    facts.Direct = facts.Blank || (p != nullptr && p->FirmwareDebugMode == 1);
    _PaxApplySlotRules(kFtySlotRules, facts, &adapter->Slots);

    // The external PHY's NVM kind by device: a flash, or an EEPROM (the Vorn PHY's its own).
    if (_PaxFtyIsPhyFlashGroup(device)) adapter->PhyNvmType = PAX_PHY_NVM_FLASH;
    if (device == FTY_DEVID_PHYEEPROM || _PaxFtyIsVornGroup(device))
        adapter->PhyNvmType = PAX_PHY_NVM_EEPROM;

    // The private table.
    PaxDevicePrivateTable* table = adapter->PrivateTable;
    if (table != nullptr) {
        table->GetFamilyValue = _PaxFtyGetPrivateConstant;
        table->PreserveFeatureConfig = _PaxFtyPreserveFeatureConfig;
    }

    // The port services (fty_port.cpp).
    _PaxFtySetPortServiceSlots(handle, flags);
    return handle;
}

// ---- Open and release --------------------------------------------------------------------

namespace {

void FreeBlock(PaxAdapterStructure* adapter) {
    auto* p = static_cast<PaxFtyAdapter*>(adapter->PrivateData);
    if (p == nullptr) return;
    PaxFreeAllocatedMemory(p->TxQueues, kFile, __LINE__);
    PaxFreeAllocatedMemory(p->RxQueues, kFile, __LINE__);
    PaxFreeAllocatedMemory(p->SwitchConfig, kFile, __LINE__);
    PaxFreeAllocatedMemory(p->ProtocolEngineHw, kFile, __LINE__);
    PaxFreeAllocatedMemory(p->ProtocolEngineBlock, kFile, __LINE__);
    PaxFreeAllocatedMemory(p, kFile, __LINE__);
    adapter->PrivateData = nullptr;
}

void Unmap(void** address, uint64_t physical, uint32_t length) {
    if (*address == nullptr) return;
    PaxUnmapPhysicalAddress(*address, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
    *address = nullptr;
}

// The window of every mapping the open made, released in reverse.
void UnmapAll(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(kReleaseMask, "Unmapping register set\n");
    Unmap(&adapter->RegisterAddress, adapter->RegisterPhysicalAddress, PAX_FTY_MAPPED_WINDOW);
    PaxPrintDebugMessage(kReleaseMask, "Unmapping Msi-x BAR\n");
    Unmap(&adapter->MsixAddress, adapter->MsixPhysicalAddress, PAX_FTY_MSIX_WINDOW);
    PaxPrintDebugMessage(kReleaseMask, "Unmapping flash BAR\n");
    Unmap(&adapter->Flash.FlashAddress, adapter->Flash.FlashBarAddress, adapter->Flash.FlashSize);
}

PaxStatus _PaxFtyTestRegisterAccess(void* registers) {
    const uint32_t value = PaxMmioRead32(static_cast<uint8_t*>(registers) + FTY_REG_RESET_STATUS);
    if (value == 0xFFFFFFFF) {
        PaxPrintDebugMessage(kInitMask,
                             "_PaxFtyTestRegisterAccess: Cannot access to registers - the read "
                             "register value is 0x%X\n",
                             value);
        return PAX_REGISTER_ACCESS_FAILED;
    }
    return PAX_SUCCESS;
}

// Maps BAR 0 and checks that its registers answer; the register base stays null otherwise.
void _PaxFtyGetMemoryAddress(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    const uint64_t physical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    adapter->RegisterPhysicalAddress = physical;
    if (adapter->RegisterAddress == nullptr && physical != 0) {
        uint32_t length = PAX_FTY_MAPPED_WINDOW;
        void* mapped = nullptr;
        if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                                  static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS &&
            mapped != nullptr) {
            if (_PaxFtyTestRegisterAccess(mapped) == PAX_SUCCESS) {
                adapter->RegisterAddress = mapped;
            } else {
                PaxUnmapPhysicalAddress(mapped, static_cast<uint32_t>(physical),
                                        static_cast<uint32_t>(physical >> 32), length);
            }
        }
        if (adapter->RegisterAddress == nullptr) adapter->RegisterPhysicalAddress = 0;
    }
    PaxPrintDebugMessage(kInitMask, "%s:%d: PhysicalAddress=%p (0x%lx), VirtualAddress=0x%lx\n",
                         kFile, __LINE__, reinterpret_cast<void*>(adapter->RegisterPhysicalAddress),
                         static_cast<unsigned long>(adapter->RegisterPhysicalAddress),
                         reinterpret_cast<unsigned long>(adapter->RegisterAddress));
}

void MapMsixBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    const uint64_t physical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    adapter->MsixPhysicalAddress = physical;
    if (physical == 0) return;
    uint32_t length = PAX_FTY_MSIX_WINDOW;
    void* mapped = nullptr;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
        adapter->MsixAddress = mapped;
}

PaxStatus _PaxFtyInitializeAdminQAndCapabilities(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    fty_hw& hw = p->Hw;
    if ((adapter->InitFlags & PAX_INIT_NEWER_FIRMWARE_INTERFACE) != 0) hw.aq.allow_newer_api = 1;
    PaxStatus status = PaxInitializeAdminQ(handle, hw.aq.arq_entries);
    PaxPrintDebugText("Detected AQ API version: %d.%d, SW supported version: %d.%d.\n",
                      hw.aq.api_major, hw.aq.api_minor, kSupportedApiMajor, kSupportedApiMinor);
    const char* older =
        "The application for the device detected an older version of the NVM image than "
        "expected.\nPlease update the NVM image.\n";
    if (hw.aq.api_major > kSupportedApiMajor)
        PaxPrintDebugText(
            "The application for the device stopped because the NVM image is newer than "
            "expected.\nYou must install the most recent version of the network software.\n");
    else if (hw.aq.api_major < kSupportedApiMajor)
        PaxPrintDebugText("%s", older);
    else if (hw.aq.api_minor > kSupportedApiMinor)
        PaxPrintDebugText(
            "The application for the device detected a newer version of the NVM image than "
            "expected.\nPlease install the most recent version of the network software.\n");
    else if (hw.aq.api_minor < kSupportedApiMinor)
        PaxPrintDebugText("%s", older);
    if (status != PAX_SUCCESS) {
        if (status == PAX_TOOLS_AQ_INIT_FAILED || PaxGetFlashMode(handle) != 0 ||
            (adapter->InitFlags == kMapToUserFlags && p->FirmwareDebugMode == 1))
            return PAX_SUCCESS;
        return status;
    }
    if (_PaxFtyDiscoverCapabilities(handle, 1) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Device Capability discovery failed\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    if (_PaxFtyDiscoverCapabilities(handle, 0) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "PF Capability discovery failed\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    // A board without an external PHY of its own answers 1 here and has nothing to record.
    _PaxFtyFillExternalPhyInfo(handle);
    if (p->AdminQRunning != 1 || hw.aq.use_tools_queue) return PAX_SUCCESS;
    const uint16_t device = adapter->DeviceId;
    const bool altRamDevice = device == FTY_DEVID_ALTRAM_1 || device == FTY_DEVID_ALTRAM_2;
    if (altRamDevice && (hw.dev_caps.mfp_mode_a != 0 || hw.dev_caps.mfp_mode_b != 0) &&
        hw.dev_caps.weave10_mode == 1 && (hw.dev_caps.weave10_status & 1) != 0) {
        status = _PaxFtyCloseAltRamConfiguration(handle);
        if (status != PAX_SUCCESS) return status;
        if (_PaxFtyDiscoverCapabilities(handle, 1) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kInitMask,
                                 "Device Capability discovery failed after closing Alt RAM "
                                 "config\n");
            return PAX_ADAPTER_INIT_FAILED;
        }
        if ((hw.dev_caps.weave10_status & 1) != 0) {
            PaxPrintDebugMessage(kInitMask, "Closing AltRAM configuration failed.\n");
            return PAX_ADAPTER_INIT_FAILED;
        }
    }
    status = _PaxFtyGetSwitchConfiguration(handle);
    if (status != PAX_SUCCESS && altRamDevice) {
        status = _PaxFtyCloseAltRamConfiguration(handle);
        if (status != PAX_SUCCESS) return status;
        status = _PaxFtyGetSwitchConfiguration(handle);
    }
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Switch configuration discovery failed\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    return PAX_SUCCESS;
}

// The queue records of the transmit/receive tests are their own code's; without it a PF that
// asks for them is opened without transmit and receive.
PaxStatus InitializeTxRxStructures(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    const uint32_t allocation = PaxGetMacRegister32(handle, FTY_REG_QUEUE_RANGE);
    const bool wanted = (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    if (wanted && (allocation & FTY_RANGE_VALID) != 0) {
        PaxPrintDebugMessage(kInitMask, "Read FTY_PFLAN_QALLOC 0x%x\n", allocation);
        p->FirstQueue = allocation & 0x7FF;
        if (p->Hw.func_caps.tx_qp != 0) {
            p->TxQueueCount = p->Hw.func_caps.tx_qp;
            p->RxQueueCount = p->Hw.func_caps.rx_qp;
        } else {
            p->TxQueueCount = p->RxQueueCount =
                ((allocation >> 16) & 0x7FF) - (allocation & 0x7FF) + 1;
        }
        PaxPrintDebugMessage(kInitMask, "Queue Counts: Tx = %d, Rx = %d\n", p->TxQueueCount,
                             p->RxQueueCount);
        p->FilterControl = {};
        p->FilterControl.enable_18 = 1;
        p->FilterControl.enable_19 = 1;
        if (fty_set_filter_control(&p->Hw, &p->FilterControl) != FTY_SUCCESS)
            PaxPrintDebugMessage(kInitMask, "ERROR: setting up filter control\n");
        PaxWriteMacRegister32(handle, kRegReceiveRule,
                              PaxGetMacRegister32(handle, kRegReceiveRule) & ~kReceiveRuleBit);
        p->FirstVsiIndex =
            ((PaxGetMacRegister32(handle, FTY_REG_VECTOR_COUNTS) >> 2) & 0x7FF) - p->Hw.port;
        if (adapter->MacType == FTY_CORE_MAC_TYPE_KELVANE &&
            fty_aq_lldp_agent_stop(&p->Hw, false, nullptr) != FTY_SUCCESS)
            PaxPrintDebugMessage(kInitMask, "ERROR: disable LLDP agent failed\n");
        // The queue records and the default link settings (fty_txrx.cpp).
        return _PaxFtyPrepareTxRx(handle);
    }
    if ((allocation & FTY_RANGE_VALID) == 0) {
        adapter->InitFlags &= ~PAX_INIT_TRANSMIT_RECEIVE;
        PaxPrintDebugMessage(kInitMask,
                             "ERROR: Queues were not allocated for this PF, disable Tx/Rx init\n");
    }
    return PAX_SUCCESS;
}

}  // namespace

PaxStatus _PaxFtyInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags) {
    const uint32_t function = PaxLocationFunction(location.LocationWord);
    const uint32_t deviceNumber = PaxLocationDevice(location.LocationWord);
    PaxPrintDebugMessage(0x10200, "Entering %s: PF%d\n", "_PaxFtyInitializeAdapter", function);
    if (handle == nullptr || !PAX_VALID_HANDLE(*handle)) {
        PaxPrintDebugMessage(kInitMask, "Invalid adapter handle\n");
        return PAX_INVALID_ADAPTER_HANDLE;
    }
    PaxAdapterStructure* adapter = Adapter(*handle);
    if ((flags & PAX_INIT_IO_PORT_REGISTERS) != 0) return PAX_INVALID_PARAMETER;
    PAX_DEVICE record{};
    if (device == nullptr) {
        PaxStatus read = PaxGetDeviceInformation(location, &record);
        if (read != PAX_SUCCESS) return read;
        device = &record;
    }

    auto* p =
        static_cast<PaxFtyAdapter*>(PaxAllocateMemory(sizeof(PaxFtyAdapter), kFile, __LINE__));
    if (p == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Failed to allocate adapter interface\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    adapter->PrivateData = p;
    p->ProtocolEngineBlock =
        static_cast<fqw_sc_dev*>(PaxAllocateMemory(sizeof(fqw_sc_dev), kFile, __LINE__));
    if (p->ProtocolEngineBlock == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Failed to allocate RDMA SC interface\n");
        FreeBlock(adapter);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    p->ProtocolEngineHw = static_cast<fqw_hw*>(PaxAllocateMemory(sizeof(fqw_hw), kFile, __LINE__));
    if (p->ProtocolEngineHw == nullptr) {
        PaxPrintDebugMessage(kInitMask, "Failed to allocate RDMA SC (HW part) interface\n");
        FreeBlock(adapter);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    p->ProtocolEngineHw->back_dev = *handle;

    // From here on every failure gives back what the open made.
    auto fail = [&](PaxStatus status) {
        UnmapAll(adapter);
        FreeBlock(adapter);
        return status;
    };
    if ((flags & PAX_INIT_SETUP_PCI_COMMAND) != 0) PaxEnablePciDevice(&location, true);
    if ((flags & kNvmAccessFlags) != 0) adapter->InitFlags |= kNvmAccessFlags;
    if (!_PaxFtySetMacType(adapter)) {
        PaxPrintDebugMessage(kInitMask, "Mac not supported\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    if (adapter->MacType == FTY_CORE_MAC_TYPE_KELVANE) adapter->FamilyByte = 1;

    if ((adapter->InitFlags & PAX_INIT_CONFIG_SPACE_REGISTERS) != 0) {
        PaxPrintDebugMessage(kInitMask,
                             "Access to the CSR via PCI Configuration Space I/O is forced\n");
    } else {
        _PaxFtyGetMemoryAddress(adapter, device);
        if (adapter->RegisterAddress == nullptr) {
            PaxPrintDebugMessage(kInitMask,
                                 "Device could not get mapped memory address, we switch to PCI "
                                 "Configuration Space I/O mode\n");
            adapter->InitFlags |= PAX_INIT_CONFIG_SPACE_REGISTERS;
        }
    }
    _PaxFtySetFunctionPointers(*handle, adapter->InitFlags);
    if ((adapter->InitFlags & PAX_INIT_CONFIG_SPACE_REGISTERS) == 0) {
        PaxPrintDebugMessage(kInitMask, "Hardware physical address: 0x%08x'%08x\n",
                             static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                             static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
        MapMsixBar(adapter, device);
    } else if (!PaxIsIoCsrAccessAllowed(*handle)) {
        PaxPrintDebugMessage(kInitMask, "PCI CSR access not supported\n");
        if (!PaxIsDriverlessMode()) return fail(PAX_ADAPTER_INIT_FAILED);
    }

    fty_hw& hw = p->Hw;
    hw.reg_base = adapter->RegisterAddress;
    hw.adapter = *handle;
    hw.adapter_stopped = 1;
    hw.device_id = adapter->DeviceId;
    hw.vendor_id = adapter->VendorId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.revision_id = adapter->RevisionId;
    hw.bus.device = static_cast<uint16_t>(deviceNumber);
    hw.bus.func = static_cast<uint16_t>(function);
    hw.link_stale = 1;
    hw.debug_mask = 0xFFFFFFFF;
    hw.aq.arq_entries = hw.aq.asq_entries = kAdminQueueEntries;
    hw.aq.arq_buf_size = hw.aq.asq_buf_size = kAdminQueueBufferSize;
    p->AdminQRunning = 0;
    if ((adapter->InitFlags & kNvmAccessFlags) != 0 &&
        (adapter->InitFlags & PAX_INIT_STOP_OS_DRIVER) == 0) {
        PaxPrintDebugMessage(kInitMask, "Switch to Tools AQ for EEPROM/NVM access\n");
        hw.aq.use_tools_queue = 1;
    }
    if (fty_init_shared_code(&hw) == FTY_ERR_DEVICE_NOT_SUPPORTED) {
        PaxPrintDebugMessage(kInitMask, "Device not supported by SharedCode.\n");
        return fail(PAX_ADAPTER_INIT_FAILED);
    }
    p->FirmwareDebugMode = static_cast<uint8_t>(PaxGetMacRegister32(*handle, FTY_REG_FW_STATUS) &
                                                FTY_FW_STATUS_DEBUG_MODE);
    _PaxFtySetFunctionPointers(*handle, adapter->InitFlags);

    if ((adapter->InitFlags & PAX_INIT_FLASH) != 0) {
        _PaxFtyStoreFlashAddress(*handle);
        _PaxFtyInitFlashInterface(*handle);
        PaxStatus status = _PaxFtyMapAndIdFlash(*handle);
        if (status != PAX_SUCCESS && !PaxIsDriverlessMode()) {
            PaxPrintDebugMessage(kInitMask, "ERROR: Flash init/mapping failed.\n");
            return fail(status);
        }
    }
    if (PaxIsDriverlessMode()) return PAX_SUCCESS;
    if ((adapter->InitFlags & kAnyAccessFlags) != 0) {
        PaxStatus status = _PaxFtyInitializeAdminQAndCapabilities(*handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kInitMask,
                                 "ERROR: Failed to initialized AQ or get capabilities.\n");
            if (p->AdminQRunning == 1) PaxShutdownAdminQ(*handle);
            return fail(status);
        }
    }
    PaxStatus status = InitializeTxRxStructures(*handle);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "ERROR: Failed to initialized Tx/Rx structures.\n");
        if (p->AdminQRunning == 1) PaxShutdownAdminQ(*handle);
        return fail(status);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    // An adapter that holds its private block is open already: opening it again would lose
    // the block and its windows.
    if (Adapter(handle)->PrivateData != nullptr) return PAX_SUCCESS;
    return _PaxFtyInitializeAdapter(Adapter(handle)->Location, nullptr, &handle, flags);
}

PaxStatus _PaxFtyReleaseAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kReleaseMask, "Entering %s\n", "_PaxFtyReleaseAdapter");
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p != nullptr) {
        if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
            if (!p->Hw.slow_platform) _PaxFtySetLoopbackMode(handle, PAX_FTY_LPBK_NONE);
            PaxPrintDebugMessage(kReleaseMask, "Stopping adapter\n");
            PaxStopAdapter(handle);
            PaxPrintDebugMessage(kReleaseMask, "Freeing tx/rx resources\n");
            _PaxFtyReleaseTxRx(handle);
        }
        if (p->AdminQRunning == 1) {
            PaxPrintDebugMessage(kReleaseMask, "Shutting down AQ\n");
            PaxShutdownAdminQ(handle);
        }
    }
    UnmapAll(adapter);
    PaxPrintDebugMessage(kReleaseMask, "Freeing PE SC structure\n");
    PaxPrintDebugMessage(kReleaseMask, "Freeing Adapter Interface\n");
    FreeBlock(adapter);
    if (adapter->ConfigWindowEnableFlag != 0) PaxDeleteSpinLock(&adapter->Lock);
    return PAX_SUCCESS;
}

// ---- Start, stop and resets --------------------------------------------------------------

PaxStatus _PaxFtyStartAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kStartStopMask, "Entering %s\n", "_PaxFtyStartAdapter");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->Hw.adapter_stopped == 0) return PAX_SUCCESS;
    if ((Adapter(handle)->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        PaxStatus status = _PaxFtyStartTxRx(handle);  // the rings (fty_txrx.cpp)
        if (status != PAX_SUCCESS) return status;
    }
    p->Hw.adapter_stopped = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyStopAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kStartStopMask, "Entering %s\n", "_PaxFtyStopAdapter");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    // The chip's queues and the host memory cache (fty_txrx.cpp); the rings stay till release.
    if ((Adapter(handle)->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0)
        status = _PaxFtyStopTxRx(handle);
    p->Hw.adapter_stopped = 1;
    return status;
}

PaxStatus _PaxFtyResetAdapter(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Entering %s\n", "_PaxFtyResetAdapter");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t type = _PaxFtyIsBlankNvmMode(handle) == 1 && p->AdminQEverStarted == 0 &&
                                  Adapter(handle)->InitFlags != 0
                              ? PAX_FTY_RESET_GLOBAL
                              : PAX_FTY_RESET_PF;
    PaxStatus status = _PaxFtyResetAdapterByType(handle, type);
    p->VebSeid = 0;
    return status;
}

PaxStatus _PaxFtyResetAdapterByType(PaxAdapterHandle handle, uint32_t type) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    const bool driverless = PaxIsDriverlessMode();
    PaxStopAdapter(handle);
    if (!driverless) {
        PaxStatus status = PaxShutdownAdminQ(handle);
        if (status != PAX_SUCCESS) return status;
    }
    PaxStatus status = _PaxFtyPerformReset(handle, type);
    if (status != PAX_SUCCESS) return status;
    if (p->AdminQEverStarted && !driverless) {
        status = PaxInitializeAdminQ(handle, p->Hw.aq.arq_entries);
        if (status != PAX_SUCCESS) return status;
    }
    p->CurrentTxQueue = p->CurrentRxQueue = 0;
    _PaxResetTransmitBuffers(handle);
    return PaxStartAdapter(handle);
}

PaxStatus _PaxFtyPerformReset(PaxAdapterHandle handle, uint32_t type) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    switch (type) {
        case PAX_FTY_RESET_EMP:
        case PAX_FTY_RESET_GLOBAL:
        case PAX_FTY_RESET_CORE: {
            const uint32_t trigger = type == PAX_FTY_RESET_EMP      ? FTY_RESET_TRIGGER_EMP
                                     : type == PAX_FTY_RESET_GLOBAL ? FTY_RESET_TRIGGER_GLOBAL
                                                                    : FTY_RESET_TRIGGER_CORE;
            PaxWriteMacRegister32(handle, kRegResetTrigger, trigger);
            for (uint32_t round = 0; round < kResetPolls; ++round) {
                if ((PaxGetMacRegister32(handle, kRegResetStatus) & FTY_RESET_STATUS_BUSY) == 0) {
                    PaxSleepMilliseconds(kResetSettleMs);
                    return PAX_SUCCESS;
                }
                PaxSleepMilliseconds(kResetPollMs);
            }
            PaxPrintDebugMessage(
                PAX_DEBUG_ADAPTER_RESET, "%s",
                type == PAX_FTY_RESET_EMP      ? "EMP reset polling failed to complete.\n"
                : type == PAX_FTY_RESET_GLOBAL ? "Global reset polling failed to complete.\n"
                                               : "Core reset polling failed to complete.\n");
            return PAX_ADAPTER_RESET_FAILED;
        }
        case PAX_FTY_RESET_PF: {
            PaxStatus status = PAX_SUCCESS;
            if (fty_pf_reset(hw) != FTY_SUCCESS) {
                PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "PF reset failed\n");
                status = PAX_ADAPTER_RESET_FAILED;
            }
            fty_rx_control_register_write(hw, kRegReceiveControlA, 0);
            fty_rx_control_register_write(hw, kRegReceiveControlB, 0);
            return status;
        }
        case PAX_FTY_RESET_VF:
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "VF reset currently not supported.\n");
            return PAX_NOT_IMPLEMENTED;
        default:
            return PAX_INVALID_PARAMETER;
    }
}

PaxStatus _PaxFtyWaitForEmpReset(PaxAdapterHandle handle) {
    const uint32_t delayMs =
        (PaxGetMacRegister32(handle, FTY_REG_RESET_DELAY) & FTY_RESET_DELAY_MASK) * 100;
    PaxSleepMilliseconds(delayMs);
    uint32_t polledMs = 0;
    bool done = false;
    for (uint32_t poll = 0; poll < kEmpResetPolls; ++poll) {
        if ((PaxGetMacRegister32(handle, kRegResetStatus) & FTY_RESET_STATUS_BUSY) == 0) {
            done = true;
            break;
        }
        PaxSleepMilliseconds(kEmpResetPollMs);
        polledMs += kEmpResetPollMs;
    }
    if (!done) {
        PaxPrintDebugMessage(kEmpMask,
                             "ERROR: EMP Image Update: EMP reset timeout after %d + %d [ms].\n",
                             delayMs, polledMs);
        return PAX_TIMEOUT_ERROR;
    }
    PaxPrintDebugMessage(kEmpMask, "EMP Image Update: EMP reset done after %d + %d [ms]\n", delayMs,
                         polledMs);
    const uint32_t ready = FTY_ULD_CORE_DONE | FTY_ULD_GLOBAL_DONE;
    for (uint32_t poll = 0; poll < kFirmwareReadyPolls; ++poll) {
        if ((PaxGetMacRegister32(handle, FTY_GLNVM_ULD) & ready) == ready) {
            PaxPrintDebugMessage(kEmpMask, "EMP Image Update: FW ready after EMPR (+%d[ms])\n",
                                 poll * kFirmwareReadyPollMs);
            return PAX_SUCCESS;
        }
        PaxSleepMilliseconds(kFirmwareReadyPollMs);
    }
    PaxPrintDebugMessage(kEmpMask,
                         "ERROR: EMP Image Update: FW or other modules affected are not ready "
                         "after EMPR\n");
    return PAX_TIMEOUT_ERROR;
}

PaxStatus _PaxFtyCloseAltRamConfiguration(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kInitMask, "Entering %s.\n", "_PaxFtyCloseAltRamConfiguration");
    bool resetNeeded = false;
    if (fty_aq_alt_write_done(_PaxFtyHwOf(handle), 0, &resetNeeded) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Can't finish AltRAM configuration.\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    if (resetNeeded) _PaxFtyResetAdapterByType(handle, PAX_FTY_RESET_GLOBAL);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDiscoverCapabilities(PaxAdapterHandle handle, uint8_t device) {
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    fty_hw* hw = _PaxFtyHwOf(handle);
    const uint16_t list = device == 1 ? FTY_AQC_QUERY_DEV_CAPS : FTY_AQC_QUERY_FUNC_CAPS;
    uint16_t size = FTY_CAPABILITY_BUFFER;
    void* buffer = PaxAllocateMemory(size, kFile, __LINE__);
    if (buffer == nullptr) {
        _PaxFtyRestorePfContext(handle);
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    uint16_t needed = 0;
    if (fty_aq_query_capabilities(hw, buffer, size, &needed, list, nullptr) != FTY_SUCCESS) {
        PaxFreeAllocatedMemory(buffer, kFile, __LINE__);
        buffer = needed == 0 ? nullptr : PaxAllocateMemory(needed, kFile, __LINE__);
        if (buffer == nullptr) {
            status = PAX_RESOURCE_ALLOCATION_FAILED;
        } else {
            uint16_t again = 0;
            if (fty_aq_query_capabilities(hw, buffer, needed, &again, list, nullptr) != FTY_SUCCESS)
                status = PAX_AQ_COMMAND_FAILED;
        }
    }
    _PaxFtyRestorePfContext(handle);
    PaxFreeAllocatedMemory(buffer, kFile, __LINE__);
    return status;
}

// ---- The admin queue ---------------------------------------------------------------------

PaxStatus _PaxFtyInitializeAdminQ(PaxAdapterHandle handle, uint32_t entries) {
    PaxPrintDebugMessage(kInitMask, "Entering %s\n", "_PaxFtyInitializeAdminQ");
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    fty_hw& hw = p->Hw;
    if (p->AdminQRunning == 1) {
        PaxPrintDebugMessage(kInitMask, "ERROR: Failed to initialize AQ - AQ is already running\n");
        return PAX_AQ_ALREADY_INITIALIZED;
    }
    if ((Adapter(handle)->InitFlags & kAnyAccessFlags) == 0 || PaxIsDriverlessMode()) {
        PaxPrintDebugMessage(kInitMask,
                             "ERROR: Failed to initialize AQ - adapter is in ZERO init or Driver "
                             "Less mode\n");
        return PAX_AQ_INIT_FAILED;
    }
    if (hw.aq.use_tools_queue &&
        (PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.len) & FTY_AQ_LEN_ENABLE) != 0) {
        PaxPrintDebugMessage(kInitMask, "ERROR: Failed to initialize Tools AQ - AQ is in use\n");
        return PAX_TOOLS_AQ_INIT_FAILED;
    }
    hw.aq.arq_entries = hw.aq.asq_entries = static_cast<uint16_t>(entries);
    const int32_t chip = fty_aq_init_queues(&hw);
    if (chip != FTY_SUCCESS) {
        PaxWriteMacRegister32(handle, FTY_TOOLS_ASQ.len, 0);
        PaxWriteMacRegister32(handle, FTY_TOOLS_ARQ.len, 0);
        PaxPrintDebugMessage(kInitMask,
                             "ERROR: Failed to initialize Admin Queue (HW status: 0x%x)\n",
                             static_cast<uint32_t>(chip));
        return chip == FTY_ERR_API_VERSION ? PAX_AQ_API_VERSION_NOT_SUPPORTED : PAX_AQ_INIT_FAILED;
    }
    PaxPrintDebugMessage(kInitMask, "Admin Queue initialized successfully\n");
    p->AdminQRunning = 1;
    p->AdminQEverStarted = 1;
    // The tools queue stays disarmed until the next firmware-command sequence.
    if (hw.aq.use_tools_queue) _PaxFtyRestorePfContext(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyShutdownAdminQ(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (p->PfContextDepth > 0) {
        p->PfContextDepth = 1;
        _PaxFtyRestorePfContext(handle);
    }
    if (p->AdminQRunning != 1) return PAX_SUCCESS;
    if (fty_aq_shutdown_queues(&p->Hw) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "Failed to stop Admin Queue\n");
        return PAX_AQ_COMMAND_FAILED;
    }
    p->AdminQRunning = 0;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtySendAdminQCommand(PaxAdapterHandle handle, void* descriptor,
                                   uint32_t descriptorSize, void* buffer, uint32_t bufferSize,
                                   void* noWait) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    fty_hw& hw = p->Hw;
    PaxStatus status = PAX_FEATURE_NOT_ENABLED_IN_HW;
    uint32_t enable = 0;
    if (hw.aq.use_tools_queue) {
        PaxStatus entered = _PaxFtySetToolsAqPfContext(handle);
        if (entered != PAX_SUCCESS) status = entered;
        enable = PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.len);
    } else {
        enable = PaxGetMacRegister32(handle, FTY_PF_ASQ.len);
    }
    if (descriptorSize != sizeof(fty_aq_desc)) {
        status = PAX_INVALID_PARAMETER;
    } else if (p->AdminQRunning == 1 && (enable & FTY_AQ_LEN_ENABLE) != 0 && bufferSize <= 0xFFFF) {
        auto* desc = static_cast<fty_aq_desc*>(descriptor);
        fty_asq_cmd_details details{};
        if (noWait != nullptr && *static_cast<uint8_t*>(noWait) != 0) {
            details.async = 1;
            details.postpone = 1;
            details.cookie = uint64_t{desc->cookie_high} << 32 | desc->cookie_low;
        }
        const int32_t chip = fty_osdep_send_aq_command(&hw, desc, buffer,
                                                       static_cast<uint16_t>(bufferSize), &details);
        switch (chip) {
            case FTY_SUCCESS:
                status = PAX_SUCCESS;
                break;
            case FTY_ERR_AQ_TIMEOUT:
                PaxPrintDebugMessage(kInitMask, "ERROR: Send Admin Queue timeout\n");
                status = PAX_AQ_COMMAND_TIMEOUT;
                break;
            case FTY_ERR_AQ_ERROR:
                PaxPrintDebugMessage(kInitMask,
                                     "ERROR: Admin Queue command failed (AQ retval: 0x%X)\n",
                                     desc->retval);
                status = PAX_AQ_COMMAND_FAILED;
                break;
            default:
                PaxPrintDebugMessage(kInitMask,
                                     "ERROR: Send Admin Queue command failed (HW error 0x%X)\n",
                                     static_cast<uint32_t>(chip));
                status = PAX_AQ_SEND_COMMAND_FAILED;
                break;
        }
    }
    if (hw.aq.use_tools_queue) _PaxFtyRestorePfContext(handle);
    return status;
}

PaxStatus _PaxFtyCleanAdminQ(PaxAdapterHandle handle) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (hw->aq.use_tools_queue) {
        PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
        if (status != PAX_SUCCESS) return status;
    }
    fty_aq_reclaim_send_slots(hw);
    _PaxFtyRestorePfContext(handle);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyReceiveAdminQEvent(PaxAdapterHandle handle, void* descriptor,
                                    uint32_t descriptorSize, void* buffer, uint32_t bufferSize,
                                    uint32_t* pending) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (descriptorSize != sizeof(fty_aq_desc)) return PAX_INVALID_PARAMETER;
    auto* message = static_cast<uint8_t*>(PaxAllocateMemory(kEventBufferSize, kFile, __LINE__));
    if (message == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    if (hw->aq.use_tools_queue) {
        PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
        if (status != PAX_SUCCESS) {
            PaxFreeAllocatedMemory(message, kFile, __LINE__);
            return status;
        }
    }
    fty_arq_event_info event{};
    event.buf_len = kEventBufferSize;
    event.msg_buf = message;
    uint16_t left = 0;
    const int32_t chip = fty_aq_receive_event(hw, &event, &left);
    PaxStatus status = PAX_SUCCESS;
    if (chip == FTY_ERR_AQ_NO_WORK)
        status = PAX_NO_RECEIVE_PENDING;
    else if (chip != FTY_SUCCESS)
        status = PAX_AQ_COMMAND_FAILED;
    // The caller gets the descriptor taken, an empty one when nothing was pending.
    std::memcpy(descriptor, &event.desc, sizeof event.desc);
    if (chip == FTY_SUCCESS || chip == FTY_ERR_AQ_ERROR) {
        if (buffer != nullptr && bufferSize != 0)
            std::memcpy(buffer, message, bufferSize < event.msg_len ? bufferSize : event.msg_len);
    }
    if (pending != nullptr) *pending = left;
    _PaxFtyRestorePfContext(handle);
    PaxFreeAllocatedMemory(message, kFile, __LINE__);
    return status;
}

PaxStatus _PaxFtyGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr || status == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t word = 0;
    if (p->AdminQEverStarted == 1 && p->AdminQRunning == 1)
        *status = 0;
    else if (PaxIsDriverlessMode() && PaxReadEeprom16(handle, 0, &word) == PAX_SUCCESS)
        *status = 0;
    else
        *status = 1;
    return PAX_SUCCESS;
}

bool _PaxFtyIsIoCsrAccessAllowed(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kInitMask,
                         "Checking if the access to CSR via PCI I/O Configuration Space is "
                         "allowed\n");
    PaxAdapterStructure* adapter = Adapter(handle);
    adapter->ConfigWindowAddressDword = kConfigWindowAddressDword;
    adapter->ConfigWindowDataDword = kConfigWindowDataDword;
    adapter->ConfigWindowEnableFlag = kConfigWindowEnable;
    PaxInitializeSpinLock(&adapter->Lock);
    uint32_t value = 0;
    const PaxStatus read = PaxReadMacRegister32(handle, kRegCsrWindowTest, &value);
    PaxPrintDebugMessage(kInitMask, "CSR via PCI I/O: STATUS #%08X\n", value);
    if (read == PAX_SUCCESS && value != 0 && value != 0xFFFFFFFF) return true;
    PaxPrintDebugMessage(kInitMask, "CSR via PCI I/O: STATUS RD error (#%08x)\n", value);
    return false;
}

// ---- The tools-queue PF context ----------------------------------------------------------

PaxStatus _PaxFtySetToolsAqPfContext(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    fty_hw& hw = p->Hw;
    if (_PaxFtyIsDriverlessWithBaseDriver(handle) || !hw.aq.use_tools_queue) return PAX_SUCCESS;
    if (p->AdminQRunning == 0 && PaxInitializeAdminQ(handle, hw.aq.arq_entries) != PAX_SUCCESS)
        return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t length = PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.len);
    if ((length & FTY_AQ_LEN_ENABLE) != 0) {
        const uint64_t base = uint64_t{PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.bah)} << 32 |
                              PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.bal);
        if (base != RingBase(hw.aq.asq)) return PAX_RESOURCE_UNAVAILABLE;
        ++p->PfContextDepth;
        return PAX_SUCCESS;
    }
    fty_aq_reprogram_queues(&hw);
    if (fty_aq_pf_context(&hw, hw.pf_id, nullptr) != FTY_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_SHARED_CODE,
                             "ERROR: Failed to set PF context for TOOLS AQ\n");
    ++p->PfContextDepth;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyRestorePfContext(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (_PaxFtyIsDriverlessWithBaseDriver(handle)) return PAX_SUCCESS;
    fty_hw& hw = p->Hw;
    if (p->AdminQRunning != 1 || !hw.aq.use_tools_queue) return PAX_RESOURCE_UNAVAILABLE;
    const uint32_t length = PaxGetMacRegister32(handle, hw.aq.asq.len);
    const uint64_t base = uint64_t{PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.bah)} << 32 |
                          PaxGetMacRegister32(handle, FTY_TOOLS_ASQ.bal);
    if (base == RingBase(hw.aq.asq) && (length & FTY_AQ_LEN_ENABLE) != 0) --p->PfContextDepth;
    if (p->PfContextDepth <= 0) {
        p->PfContextDepth = 0;
        for (uint32_t reg : {hw.aq.arq.len, hw.aq.arq.tail, hw.aq.arq.head, hw.aq.asq.len,
                             hw.aq.asq.tail, hw.aq.asq.head})
            PaxWriteMacRegister32(handle, reg, 0);
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyGetSwitchConfiguration(PaxAdapterHandle handle) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    constexpr uint16_t kBufferSize = FTY_SWITCH_HEADER_SIZE + 31 * FTY_SWITCH_ELEMENT_SIZE;
    if (p->SwitchConfig == nullptr)
        p->SwitchConfig = static_cast<uint8_t*>(PaxAllocateMemory(kBufferSize, kFile, __LINE__));
    if (p->SwitchConfig == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    constexpr const char* kMe = "_PaxFtyGetSwitchConfiguration";
    PaxStatus status = _PaxFtySetToolsAqPfContext(handle);
    if (status != PAX_SUCCESS) return status;
    p->HasVeb = 0;
    uint16_t cursor = 0;
    int32_t chip =
        fty_aq_query_switch_config(&p->Hw, p->SwitchConfig, kBufferSize, &cursor, nullptr);
    if (chip != FTY_SUCCESS) {
        PaxPrintDebugMessage(kInitMask, "%s: get switch config failed %d aq_err=%x\n", kMe, chip,
                             p->Hw.aq.asq_last_status);
        _PaxFtyRestorePfContext(handle);
        return PAX_AQ_COMMAND_FAILED;
    }
    const uint8_t* b = p->SwitchConfig;
    uint32_t reported = static_cast<uint32_t>(b[0] | b[1] << 8);
    PaxPrintDebugMessage(kInitMask, "%s: header: %d reported %d total\n", kMe, reported,
                         static_cast<uint32_t>(b[2] | b[3] << 8));
    if (reported > 31) reported = 31;
    for (uint32_t i = 0; i < reported; ++i) {
        const uint8_t* e = b + FTY_SWITCH_HEADER_SIZE + i * FTY_SWITCH_ELEMENT_SIZE;
        const uint16_t seid = static_cast<uint16_t>(e[2] | e[3] << 8);
        const uint16_t uplink = static_cast<uint16_t>(e[4] | e[5] << 8);
        switch (e[0]) {
            case FTY_SWITCH_ELEMENT_MAC:
                p->MacSeid = seid;
                break;
            case FTY_SWITCH_ELEMENT_PF:
                p->PfSeid = seid;
                p->MainVsiSeid = uplink;
                PaxPrintDebugMessage(kInitMask, "%s pf_seid=%d main_vsi_seid=%d\n", kMe, p->PfSeid,
                                     p->MainVsiSeid);
                break;
            case FTY_SWITCH_ELEMENT_VEB:
                p->VebSeid = seid;
                p->VebUplinkSeid = static_cast<uint16_t>(p->PfSeid);
                p->HasVeb = 1;
                break;
            case FTY_SWITCH_ELEMENT_VSI:
                p->MainVsiSeid = seid;
                p->MainVsi.seid = seid;
                chip = fty_aq_query_vsi(&p->Hw, &p->MainVsi);
                if (chip != FTY_SUCCESS) {
                    PaxPrintDebugMessage(kInitMask, "%s: get switch config failed %d aq_err=%x\n",
                                         kMe, chip, p->Hw.aq.asq_last_status);
                    status = PAX_AQ_COMMAND_FAILED;
                }
                p->MainVsi.uplink_seid = uplink;
                break;
            default:
                break;
        }
    }
    _PaxFtyRestorePfContext(handle);
    return status;
}

// ---- Registers and identity --------------------------------------------------------------

void* _PaxFtyGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (physicalAddress != nullptr) *physicalAddress = adapter->RegisterPhysicalAddress;
    return adapter->RegisterAddress;
}

PaxStatus _PaxFtyReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    if (offset > PAX_FTY_LAST_REGISTER) return PAX_INVALID_MAC_REGISTER;
    void* base = Adapter(handle)->RegisterAddress;
    // A register window that was never mapped is refused rather than read through.
    if (base == nullptr) return PAX_MEMORY_MAP_ADDRESS_NOT_MAPPED;
    *value = PaxMmioRead32(static_cast<uint8_t*>(base) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (offset > PAX_FTY_LAST_REGISTER) return PAX_INVALID_MAC_REGISTER;
    void* base = Adapter(handle)->RegisterAddress;
    // A register window that was never mapped is refused rather than written through.
    if (base == nullptr) return PAX_MEMORY_MAP_ADDRESS_NOT_MAPPED;
    PaxMmioWrite32(static_cast<uint8_t*>(base) + offset, value);
    return PAX_SUCCESS;
}

uint32_t _PaxFtyGetMsixBarSize(PaxAdapterHandle) {
    return PAX_FTY_MSIX_WINDOW;
}

uint32_t _PaxFtyGetPortNumber(PaxAdapterHandle handle) {
    return PaxGetMacRegister32(handle, FTY_REG_PORT_NUMBER) & FTY_PORT_NUMBER_MASK;
}

uint8_t _PaxFtyGetPfId(PaxAdapterHandle handle) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    return hw == nullptr ? 0 : hw->pf_id;
}

PaxStatus _PaxFtyReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || macAddress == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_SUCCESS;
    if (hw->aq.use_tools_queue) {
        status = _PaxFtySetToolsAqPfContext(handle);
        if (status != PAX_SUCCESS) return status;
    }
    const uint32_t firmware = uint32_t{hw->aq.fw_major} << 16 | hw->aq.fw_minor;
    if (_PaxFtyIsBlankNvmMode(handle) == 1 || PaxIsDriverlessMode() ||
        (hw->aq.use_tools_queue && firmware < 0x40001)) {
        status = PaxReadMacAddressFromEeprom(handle, PAX_FTY_MAC_LAN, macAddress);
    } else if (fty_get_mac_addr(hw, macAddress) != FTY_SUCCESS) {
        status = PAX_HARDWARE_FAILURE;
    }
    _PaxFtyRestorePfContext(handle);
    return status;
}

PaxStatus _PaxFtyReadPartNumberString(PaxAdapterHandle handle, char* buffer, uint32_t* length) {
    fty_hw* hw = _PaxFtyHwOf(handle);
    if (hw == nullptr || buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    if (fty_read_pba_string(hw, reinterpret_cast<uint8_t*>(buffer), *length) != FTY_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM, "ERROR: Failed to read Part Number string.\n");
        return PAX_EEPROM_READ_FAILED;
    }
    return PAX_SUCCESS;
}
