// The 10 GbE adapter module's face towards the core: the MAC type of a device, the slot filler,
// opening and releasing a physical function, its register access, and the firmware-status,
// thermal and sideband operations.
#include "pax/adapters/module3/tenx_i.h"

#include <cstdio>
#include <cstring>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "pax/adapters/module3/tenx_bypass.h"
#include "pax/adapters/module3/tenx_eeprom.h"
#include "pax/adapters/module3/tenx_flash.h"
#include "pax/adapters/module3/tenx_i_features.h"
#include "pax/adapters/module3/tenx_i_offload.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/adapters/module3/tenx_txrx_bulk.h"
#include "pax/adapters/module3/tenx_virt.h"
#include "pax/src/paxaquantia.h"
#include "pax/src/paxcortina.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxverify.h"

namespace {

// Device ids on which the slot filler decides; every other decision is by PaxMacType.
enum class DeviceRole { kNone, kPhyFlash, kPhyEepromI2c, kPhyEepromMdio, kBypass };
struct DeviceRoleRow {
    uint16_t deviceId;
    DeviceRole role;
};
constexpr DeviceRoleRow kDeviceRoles[] = {
    {0x3A4E, DeviceRole::kPhyFlash},     {0x3A5B, DeviceRole::kPhyFlash},
    {0x3A4D, DeviceRole::kPhyEepromI2c}, {0x3A5A, DeviceRole::kPhyEepromMdio},
    {0x3A1B, DeviceRole::kBypass},       {0x3A1C, DeviceRole::kBypass},
};

DeviceRole RoleOf(uint16_t deviceId) {
    for (const DeviceRoleRow& row : kDeviceRoles)
        if (row.deviceId == deviceId) return row.role;
    return DeviceRole::kNone;
}

// Registers of this part.
constexpr uint32_t kStatusRegister = 0x00008;
constexpr uint32_t kCtrlExt = 0x00018;
constexpr uint32_t kInUseBit = 0x10000000;
constexpr uint32_t kStatusOverheated = 0x100000;
constexpr uint32_t kSemaphoreProbe = 0x05010;
constexpr uint32_t kVxlanPort = 0x0507C;
constexpr uint32_t kPhyResetBlock = 0x042D0;
constexpr uint32_t kFlashPresentYorva = 0x11048;
constexpr uint32_t kFlashPresentYimda = 0x110F4;
constexpr uint32_t kFirmwareValid = 0x8000;
constexpr uint32_t kFirmwareOverheatCheck = 0x1;
constexpr uint32_t kExternalPhyDevice = 0x1E;
constexpr uint32_t kExternalPhyAlarm = 0xCC00;
constexpr uint16_t kExternalPhyOverheat = 0x4000;
constexpr uint32_t kThermalRecordBytes = 12;

PaxAdapterStructure* Adapter(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// The chip code's record of a temporary identity: device, revision, vendor and subsystem ids.
PaxMacType MacTypeOfIdentity(uint16_t vendor, uint16_t device, uint8_t revision,
                             uint16_t subsystemVendor, uint16_t subsystem, bool* allocated) {
    auto* hw = static_cast<tenx_hw*>(PaxAllocateMemory(sizeof(tenx_hw), __FILE__, __LINE__));
    *allocated = hw != nullptr;
    if (hw == nullptr) return 0;
    std::memset(hw, 0, sizeof *hw);
    hw->device_id = device;
    hw->revision_id = revision;
    hw->vendor_id = vendor;
    hw->subsystem_device_id = subsystem;
    hw->subsystem_vendor_id = subsystemVendor;
    hw->mac.type = TENX_MAC_UNKNOWN;
    const PaxMacType macType = _PaxTenxGetMacTypeFromSharedCode(hw);
    PaxFreeAllocatedMemory(hw, __FILE__, __LINE__);
    return macType;
}

void Unmap(void*& address, uint64_t physical, uint32_t length) {
    if (address == nullptr) return;
    PaxUnmapPhysicalAddress(address, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
    address = nullptr;
}

// What an open leaves behind: the windows and the private block (also after a failed open).
void FreeAdapterInterface(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    Unmap(adapter->RegisterAddress, adapter->RegisterPhysicalAddress,
          _PaxTenxRegisterWindowSize(adapter->MacType));
    Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, PAX_TENX_MSIX_WINDOW);
    Unmap(adapter->Flash.FlashAddress, adapter->Flash.FlashBarAddress, adapter->Flash.FlashSize);
    auto* iface = static_cast<PaxTenxAdapterInterface*>(adapter->PrivateData);
    if (iface != nullptr) {
        PaxFreeAllocatedMemory(iface->TxQueues, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(iface->RxQueues, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(iface, __FILE__, __LINE__);
    }
    adapter->PrivateData = nullptr;
}

}  // namespace

PaxTenxAdapterInterface* _PaxTenxInterface(PaxAdapterHandle handle) {
    return static_cast<PaxTenxAdapterInterface*>(Adapter(handle)->PrivateData);
}

tenx_hw* _PaxTenxHw(PaxAdapterHandle handle) {
    return &_PaxTenxInterface(handle)->Hw;
}

uint32_t _PaxTenxRegisterWindowSize(PaxMacType macType) {
    return macType >= PAX_MAC_TENX_YORVA ? PAX_TENX_REGISTER_WINDOW_YORVA
                                         : PAX_TENX_REGISTER_WINDOW;
}

// ---- MAC type ---------------------------------------------------------------------------------

PaxMacType _PaxTenxGetMacTypeFromSharedCode(tenx_hw* hw) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxGetMacTypeFromSharedCode\n");
    hw->mac.type = TENX_MAC_UNKNOWN;
    if (hw->vendor_id != PAX_VENDOR_ID) return 0;
    tenx_set_mac_type(hw);
    return tenx_core_mac_type(hw->mac.type);
}

PaxMacType _PaxTenxGetMacTypeFromPci(const PCI_DEVICE* header) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxGetMacTypeFromPci\n");
    if (header == nullptr) return 0;
    bool allocated = false;
    return MacTypeOfIdentity(header->VendorId, header->DeviceId, header->RevisionId,
                             header->SubsystemVendorId, header->SubsystemId, &allocated);
}

bool _PaxTenxIsDeviceSupported(const PCI_DEVICE* header) {
    return _PaxTenxGetMacTypeFromPci(header) != 0;
}

bool _PaxTenxIsVirtualFunction(uint16_t deviceId) {
    const tenx_device_id_row* row = tenx_find_device_id(deviceId);
    return row != nullptr && tenx_core_mac_type(row->mac_type) == PAX_MAC_TENX_VF;
}

bool _PaxTenxSetMacType(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    bool allocated = false;
    const PaxMacType macType =
        MacTypeOfIdentity(adapter->VendorId, adapter->DeviceId, adapter->RevisionId,
                          adapter->SubsystemVendorId, adapter->SubsystemId, &allocated);
    if (!allocated) PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "tenx_hw mem allocation failed!");
    adapter->MacType = macType;
    return macType != 0;
}

// ---- Slot filler ------------------------------------------------------------------------------

namespace {

// What the slot rules branch on.
struct TenxSlotFacts {
    PaxMacType Mac;
    uint32_t Flags;
    DeviceRole Role;
    bool FirstFunction;    // the adapter's function 0
    bool VirtualFunction;  // a virtual function opened as a physical function
};
using TenxSlotRule = PaxSlotRule<TenxSlotFacts>;

constexpr uint32_t kRegisterPathFlags =
    PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS;

// The register path: the I/O-port window, or the configuration window from Yimda on.
bool IoPortRegisters(const TenxSlotFacts& f) {
    return (f.Flags & kRegisterPathFlags) == PAX_INIT_IO_PORT_REGISTERS;
}
bool ConfigSpaceRegisters(const TenxSlotFacts& f) {
    return (f.Flags & kRegisterPathFlags) == PAX_INIT_CONFIG_SPACE_REGISTERS &&
           f.Mac >= PAX_MAC_TENX_YIMDA;
}
// The generations, in MAC-type order (the virtual functions after them all).
bool BeforeYimda(const TenxSlotFacts& f) {
    return f.Mac < PAX_MAC_TENX_YIMDA;
}
bool Tarke(const TenxSlotFacts& f) {
    return f.Mac >= PAX_MAC_TENX_TARKE;
}
bool Yimda(const TenxSlotFacts& f) {
    return f.Mac >= PAX_MAC_TENX_YIMDA;
}
bool YimdaOnly(const TenxSlotFacts& f) {
    return f.Mac == PAX_MAC_TENX_YIMDA;
}
bool Yorva(const TenxSlotFacts& f) {
    return f.Mac >= PAX_MAC_TENX_YORVA;
}
bool YimdaOrYorvaOnly(const TenxSlotFacts& f) {
    return f.Mac == PAX_MAC_TENX_YIMDA || f.Mac == PAX_MAC_TENX_YORVA;
}
bool YorvaEm(const TenxSlotFacts& f) {
    return f.Mac == PAX_MAC_TENX_YORVAEM_X || f.Mac == PAX_MAC_TENX_YORVAEM_A;
}
// The boards with an external PHY that keeps an NVM of its own, and the bypass board.
bool PhyFlash(const TenxSlotFacts& f) {
    return f.Role == DeviceRole::kPhyFlash;
}
bool PhyEeprom(const TenxSlotFacts& f) {
    return f.Role == DeviceRole::kPhyEepromI2c || f.Role == DeviceRole::kPhyEepromMdio;
}
bool PhyEepromI2c(const TenxSlotFacts& f) {
    return f.Role == DeviceRole::kPhyEepromI2c;
}
bool PhyEepromMdio(const TenxSlotFacts& f) {
    return f.Role == DeviceRole::kPhyEepromMdio;
}
bool BypassController(const TenxSlotFacts& f) {
    return f.Role == DeviceRole::kBypass && f.FirstFunction;
}
bool VirtualFunction(const TenxSlotFacts& f) {
    return f.VirtualFunction;
}

// clang-format off
// The module's own slots, before the port, offload, feature and bulk-transmit fillers.
const TenxSlotRule kTenxSlotRules[] = {
    PAX_SLOT_RULE(SetFunctionPointers, _PaxTenxSetFunctionPointers, nullptr),
    PAX_SLOT_RULE(InitializeAdapter, _PaxTenxInitializeAdapterSlot, nullptr),

    // Open, release and register access.
    PAX_SLOT_RULE(ReleaseAdapter, _PaxTenxReleaseAdapter, nullptr),
    PAX_SLOT_RULE(SetRegisterAccessMethod, _PaxTenxSetRegisterAccessMethod, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxTenxGetRegisterSetAddress, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxTenxReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxTenxWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(GetIoPortAddress, _PaxTenxGetIoPortAddress, nullptr),
    PAX_SLOT_RULE(GetMsixBarSize, _PaxTenxGetMsixBarSize, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxTenxGetAdapterModuleNumber, nullptr),

    // The core's generic routines.
    PAX_SLOT_RULE(ReadMsixBar32, PaxGenericReadMsixBar32, nullptr),
    PAX_SLOT_RULE(WriteMsixBar32, PaxGenericWriteMsixBar32, nullptr),
    PAX_SLOT_RULE(GetMsixTableAddress, PaxGenericGetMsixTableAddress, nullptr),
    PAX_SLOT_RULE(IsMsiCapable, PaxGenericIsMsiCapable, nullptr),
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxGenericGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),
    PAX_SLOT_RULE(EraseFlashImage, _PaxSerialFlashEraseImage, nullptr),
    PAX_SLOT_RULE(EraseFlashRegion, PaxSerialFlashEraseFlashRegion, nullptr),
    PAX_SLOT_RULE(WriteFlashImage, PaxGenericWriteFlashImage, nullptr),
    PAX_SLOT_RULE(WriteFlashImageEx, PaxGenericWriteFlashImageEx, nullptr),
    PAX_SLOT_RULE(WriteFlashRegion, PaxGenericWriteFlashRegion, nullptr),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, nullptr),
    PAX_SLOT_RULE(VerifyNvm, PaxGenericVerifyNvm, nullptr),
    PAX_SLOT_RULE(VerifyNvmModule, _PaxGenericVerifyNvmModule, nullptr),

    // EEPROM.
    PAX_SLOT_RULE(GetEepromSize, _PaxTenxGetEepromSize, nullptr),
    PAX_SLOT_RULE(CalculateEepromSizeWord, _PaxTenxCalculateEepromSizeWord, nullptr),
    PAX_SLOT_RULE(ReadEeprom16, _PaxTenxReadEeprom16, nullptr),
    PAX_SLOT_RULE(ReadEepromBuffer16, _PaxTenxReadEepromBuffer16, nullptr),
    PAX_SLOT_RULE(WriteEeprom16, _PaxTenxWriteEeprom16, nullptr),
    PAX_SLOT_RULE(WriteEepromBuffer16, _PaxTenxWriteEepromBuffer16, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxTenxUpdateEepromChecksum, nullptr),
    PAX_SLOT_RULE(ValidateEepromChecksum, _PaxTenxValidateEepromChecksum, nullptr),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxTenxCalculateEepromChecksum, nullptr),
    PAX_SLOT_RULE(UpdateEepromCrc, _PaxTenxFixSectionChecksums, nullptr),
    PAX_SLOT_RULE(GetEepromCrcType, _PaxTenxGetEepromCrcType, nullptr),
    PAX_SLOT_RULE(WriteEepromImage, _PaxTenxWriteEepromImage, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageKeepConfig, PaxTenxWriteEepromImageKeepConfig, nullptr),
    PAX_SLOT_RULE(WriteSharedShadowRamImage, _PaxTenxWriteSharedEepromImageCopy, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, _PaxTenxWriteEepromImageToBuffer, nullptr),
    PAX_SLOT_RULE(ManuallyDetectEeprom, _PaxTenxManuallyDetectEeprom, nullptr),
    PAX_SLOT_RULE(ReadETrackId, _PaxTenxReadETrackId, nullptr),
    PAX_SLOT_RULE(WriteETrackId, _PaxTenxWriteETrackId, nullptr),
    PAX_SLOT_RULE(ReadMacAddressFromEeprom, _PaxTenxReadMacAddressFromEeprom, nullptr),
    PAX_SLOT_RULE(WriteMacAddressToEeprom, _PaxTenxWriteMacAddressToEeprom, nullptr),
    PAX_SLOT_RULE(ReadMacAddressFromEepromByIndex, _PaxTenxReadMacAddressFromEepromByIndex, nullptr),
    PAX_SLOT_RULE(GetNvmVersionString, _PaxTenxGetEepromVersionString, nullptr),
    PAX_SLOT_RULE(GetPortNumber, _PaxTenxGetLanFunctionNumber, nullptr),
    PAX_SLOT_RULE(HasMacTypeCapability, _PaxTenxIsModuleIdSupported, nullptr),

    // Flash.
    PAX_SLOT_RULE(GetFlashMemoryAddress, _PaxTenxGetFlashMemoryAddress, nullptr),
    PAX_SLOT_RULE(GetFlashSize, _PaxTenxGetFlashSize, nullptr),
    PAX_SLOT_RULE(GetFlashId, _PaxTenxGetFlashId, nullptr),
    PAX_SLOT_RULE(GetFlashInfo, _PaxTenxGetFlashInfo, nullptr),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxTenxFlashWriteEnable, nullptr),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxTenxFlashWriteDisable, nullptr),
    PAX_SLOT_RULE(GetEepromFlashSize, _PaxTenxGetEepromFlashSize, nullptr),
    PAX_SLOT_EMPTY(GetFlashTypeString, nullptr),  // the core names the part from its flash-id table
    PAX_SLOT_EMPTY(ReservedOperation139, nullptr),
};

// The MAC types', boards' and open flags' choices, after the fillers of the port and the rest.
const TenxSlotRule kTenxLateSlotRules[] = {
    // Registers through the I/O-port window, or the configuration window (Yimda and later).
    PAX_SLOT_RULE(ReadMacRegister32, _PaxTenxReadMacRegister32Io, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxTenxWriteMacRegister32Io, IoPortRegisters),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxGenericReadCsrViaConfigSpace, ConfigSpaceRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxGenericWriteCsrViaConfigSpace, ConfigSpaceRegisters),
    PAX_SLOT_RULE(IsIoCsrAccessAllowed, _PaxTenxIsIoCsrAccessAllowed, ConfigSpaceRegisters),

    // Size word of the EEPROMs with one (tarka, tarke).
    PAX_SLOT_RULE(UpdateEepromSizeWord, _PaxTenxUpdateEepromSizeWord, BeforeYimda),
    PAX_SLOT_RULE(VerifyEepromSizeWord, _PaxTenxVerifyEepromSizeWord, BeforeYimda),

    // Flash bytes through the window; from Yimda on under flash ownership.
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32, BeforeYimda),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16, BeforeYimda),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8, BeforeYimda),
    PAX_SLOT_RULE(WriteFlash32, PaxMemWriteFlash32, BeforeYimda),
    PAX_SLOT_RULE(WriteFlash16, PaxMemWriteFlash16, BeforeYimda),
    PAX_SLOT_RULE(WriteFlash8, PaxMemWriteFlash8, BeforeYimda),
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32WithSemaphore, Yimda),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16WithSemaphore, Yimda),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8WithSemaphore, Yimda),
    PAX_SLOT_RULE(WriteFlash32, PaxMemWriteFlash32WithSemaphore, Yimda),
    PAX_SLOT_RULE(WriteFlash16, PaxMemWriteFlash16WithSemaphore, Yimda),
    PAX_SLOT_RULE(WriteFlash8, PaxMemWriteFlash8WithSemaphore, Yimda),
    PAX_SLOT_RULE(ReadFlashImage, PaxMemReadFlashImageWithSemaphore, Yimda),

    // Yimda: firmware, flash modules and the register erase.
    PAX_SLOT_RULE(GetFirmwareStatus, _PaxTenxGetFirmwareStatus, YimdaOnly),
    PAX_SLOT_RULE(GetFirmwareVersion, _PaxYimdaGetFirmwareVersion, YimdaOnly),
    PAX_SLOT_RULE(WriteSharedFlashImageEx, _PaxYimdaWriteSharedFlashImageEx, YimdaOnly),
    PAX_SLOT_RULE(IsFlashModuleSupported, _PaxYimdaIsFlashModuleSupported, YimdaOnly),
    PAX_SLOT_RULE(GetFlashModuleSize, _PaxYimdaGetFlashModuleSize, YimdaOnly),
    PAX_SLOT_RULE(GetFlashModuleSizeFromBuffer, _PaxYimdaGetFlashModuleSizeFromBuffer, YimdaOnly),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxYimdaGetModuleFromComboImage, YimdaOnly),
    PAX_SLOT_RULE(GetFlashModulePointer, _PaxYimdaGetModulePointerWord, YimdaOnly),
    PAX_SLOT_RULE(ReadFlashModule, _PaxYimdaReadFlashModule, YimdaOnly),
    PAX_SLOT_RULE(UpdateFlashModule, _PaxYimdaUpdateFlashModule, YimdaOnly),
    PAX_SLOT_RULE(GetFlashVerifySkip, _PaxYimdaGetFlashVerifySkip, YimdaOnly),
    PAX_SLOT_RULE(EraseFlashRegion, _PaxTenxEraseFlashRegion, YimdaOnly),
    PAX_SLOT_RULE(EraseFlashImage, _PaxTenxEraseFlashImage, YimdaOnly),
    // Flash ownership, shared with the firmware from Yimda on.
    PAX_SLOT_RULE(AcquireFlashOwnership, _PaxTenxAcquireFlashOwnership, Yimda),
    PAX_SLOT_RULE(ReleaseFlashOwnership, _PaxTenxReleaseFlashOwnership, Yimda),
    // Yorva types, until identification installs their flash operations.
    PAX_SLOT_RULE(WriteSharedFlashImageEx, PaxGenericWriteFlashImageEx, Yorva),
    PAX_SLOT_RULE(GetFlashMode, _PaxYorvaGetFlashMode, Yorva),
    PAX_SLOT_RULE(GetFirmwareVersion, _PaxYorvaGetFirmwareVersion, Yorva),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxYorvaGetModuleFromComboImage, Yorva),
    PAX_SLOT_RULE(GetFirmwareStatus, _PaxTenxGetFirmwareStatus, Yorva),
    PAX_SLOT_RULE(SetVxlanUdpPort, _PaxTenxSetVxlanUdpPort, Yorva),
    // Thermal data, the PHY-reset block and the overheating check.
    PAX_SLOT_RULE(ReadThermalData, _PaxTenxReadThermalData, Tarke),
    PAX_SLOT_RULE(IsPhyResetBlocked, _PaxTenxIsPhyResetBlocked, Tarke),
    PAX_SLOT_RULE(CheckOverheating, _PaxTenxCheckOverheating, YimdaOrYorvaOnly),
    PAX_SLOT_RULE(ReloadPhyFirmware, _PaxTenxReloadPhyFirmware, YimdaOrYorvaOnly),

    // External PHYs with an NVM of their own: a flash, or an EEPROM behind the PHY's I2C or MDIO.
    PAX_SLOT_RULE(WritePhyFlash8, _PaxAquantiaWritePhyFlash8, PhyFlash),
    PAX_SLOT_RULE(WritePhyFlash16, _PaxWritePhyFlash16, PhyFlash),
    PAX_SLOT_RULE(WritePhyFlash32, _PaxWritePhyFlash32, PhyFlash),
    PAX_SLOT_RULE(WritePhyFlashImage, _PaxAquantiaWritePhyFlashImage, PhyFlash),
    PAX_SLOT_RULE(ReadPhyFlash8, _PaxAquantiaReadPhyFlash8, PhyFlash),
    PAX_SLOT_RULE(ReadPhyFlash16, _PaxReadPhyFlash16, PhyFlash),
    PAX_SLOT_RULE(ReadPhyFlash32, _PaxReadPhyFlash32, PhyFlash),
    PAX_SLOT_RULE(ReadPhyFlashImage, _PaxAquantiaReadPhyFlashImage, PhyFlash),
    PAX_SLOT_RULE(ErasePhyFlash, _PaxAquantiaErasePhyFlash, PhyFlash),
    PAX_SLOT_RULE(GetPhyFlashInfo, _PaxAquantiaDetectPhyFlash, PhyFlash),
    PAX_SLOT_RULE(AcquirePhyFlashOwnership, _PaxAquantiaPreparePhyFlash, PhyFlash),
    PAX_SLOT_RULE(ReleasePhyFlashOwnership, _PaxAquantiaReleasePhyFlash, PhyFlash),
    PAX_SLOT_RULE(GetExternalPhyFirmwareVersion, _PaxAquantiaGetExternalPhyFirmwareVersion, PhyFlash),
    PAX_SLOT_RULE(CheckOverheating, _PaxYorvaEmTCheckOverheating, PhyFlash),
    PAX_SLOT_RULE(WritePhyEeprom8, _PaxCortinaWritePhyEeprom8, PhyEeprom),
    PAX_SLOT_RULE(WritePhyEepromImage, _PaxCortinaWritePhyEepromImage, PhyEeprom),
    PAX_SLOT_RULE(ReadPhyEeprom8, _PaxCortinaReadPhyEeprom8, PhyEeprom),
    PAX_SLOT_RULE(ReadPhyEepromImage, _PaxCortinaReadPhyEepromImage, PhyEeprom),
    PAX_SLOT_RULE(ErasePhyEeprom, _PaxCortinaErasePhyEeprom, PhyEeprom),
    PAX_SLOT_RULE(GetPhyEepromInfo, _PaxCortinaDetectI2CPhyEeprom, PhyEeprom),
    PAX_SLOT_RULE(GetExternalPhyFirmwareVersion, _PaxCortinaGetPhyFirmwareVersion, PhyEeprom),
    PAX_SLOT_RULE(AcquirePhyFlashOwnership, _PaxTenxAcquirePhyFlashOwnership, PhyEeprom),
    PAX_SLOT_RULE(ReleasePhyFlashOwnership, _PaxTenxReleasePhyFlashOwnership, PhyEeprom),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxCortinaReadPhyRegister16I2C, PhyEepromI2c),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxCortinaWritePhyRegister16I2C, PhyEepromI2c),
    PAX_SLOT_RULE(GetPhyAddress, _PaxCortinaGetPhyAddress, PhyEepromI2c),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxCortinaReadPhyRegister16Mdio, PhyEepromMdio),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxCortinaWritePhyRegister16Mdio, PhyEepromMdio),
    PAX_SLOT_RULE(GetPhyEepromInfo, _PaxCortinaDetectMdioPhyEeprom, PhyEepromMdio),

    // SR-IOV and its virtual functions (tenx_virt.cpp).
    PAX_SLOT_RULE(EnableVirtualDevices, _PaxTenxEnableVirtualDevices, Tarke),
    PAX_SLOT_RULE(GetVirtualDevices, _PaxTenxGetVirtualDevices, Tarke),
    // The bypass controller answers on the adapter's first function only (tenx_bypass.cpp).
    PAX_SLOT_RULE(BypassOperation1, _PaxTenxSetBypassEventMode, BypassController),
    PAX_SLOT_RULE(BypassOperation2, _PaxTenxSetBypassLevel, BypassController),
    PAX_SLOT_RULE(BypassOperation3, _PaxTenxSetBypassFlag, BypassController),
    PAX_SLOT_RULE(BypassOperation4, _PaxTenxGetBypassEventMode, BypassController),
    PAX_SLOT_RULE(BypassOperation5, _PaxTenxGetBypassFlagAndLevel, BypassController),
    PAX_SLOT_RULE(ClearBypassLog, _PaxTenxClearBypassLog, BypassController),

    // A virtual function opened as a physical function has no reset of its own.
    PAX_SLOT_RULE(ResetAdapter, _PaxTenxResetAdapterNoOp, VirtualFunction),
    PAX_SLOT_RULE(ReadSbXfabRegister32, _PaxTenxReadSbXfabRegister32, YorvaEm),
    PAX_SLOT_RULE(WriteSbXfabRegister32, _PaxTenxWriteSbXfabRegister32, YorvaEm),
};
// clang-format on

}  // namespace

PaxAdapterHandle _PaxTenxSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = Adapter(handle);
    PaxDispatchSlots& s = adapter->Slots;

    TenxSlotFacts facts{};
    facts.Mac = adapter->MacType;
    facts.Flags = flags;
    facts.Role = RoleOf(adapter->DeviceId);
    facts.FirstFunction = PaxLocationFunction(adapter->Location.LocationWord) == 0;
    facts.VirtualFunction = _PaxTenxIsVirtualFunction(adapter->DeviceId);

    _PaxApplySlotRules(kTenxSlotRules, facts, &s);
    // Start, reset, link, PHY and analog access, LEDs, identity and statistics.
    _PaxTenxSetPortFunctionPointers(handle);
    _PaxTenxSetOffloadFunctionPointers(handle);
    _PaxTenxSetFeatureFunctionPointers(handle);
    _PaxTenxSetBulkTransmitFunctionPointers(handle);

    if (ConfigSpaceRegisters(facts))
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    _PaxApplySlotRules(kTenxLateSlotRules, facts, &s);
    if (PhyFlash(facts)) adapter->PhyNvmType = PAX_PHY_NVM_FLASH;
    if (PhyEeprom(facts)) adapter->PhyNvmType = PAX_PHY_NVM_EEPROM;

    // The EEPROM entry of the private operations.
    if (adapter->PrivateTable != nullptr)
        adapter->PrivateTable->GetFamilyValue = _PaxTenxPrivateEepromEntry;
    return handle;
}

PaxStatus _PaxTenxInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);
    // An adapter that holds its private block is open already: opening it again would lose
    // the block and its windows.
    if (adapter->PrivateData != nullptr) return PAX_SUCCESS;
    PAX_DEVICE device{};
    PaxStatus status = PaxGetDeviceInformation(adapter->Location, &device);
    if (status != PAX_SUCCESS) return status;
    return _PaxTenxInitializeAdapter(adapter->Location, &device, &handle, flags);
}

PaxStatus _PaxTenxResetAdapterNoOp(PaxAdapterHandle) {
    return PAX_SUCCESS;
}

// ---- Initialisation -------------------------------------------------------------------------

PaxStatus _PaxTenxInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                    PaxAdapterHandle* handlePointer, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxTenxInitializeAdapter\n");
    if (handlePointer == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxAdapterHandle handle = *handlePointer;
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = Adapter(handle);

    if (_PaxTenxIsVirtualFunction(device->DeviceId)) flags &= 0xFF;
    const uint32_t windows = PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS;
    if ((flags & windows) == windows) return PAX_INVALID_PARAMETER;

    auto* iface = static_cast<PaxTenxAdapterInterface*>(
        PaxAllocateMemory(sizeof(PaxTenxAdapterInterface), __FILE__, __LINE__));
    if (iface == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    std::memset(iface, 0, sizeof *iface);
    adapter->PrivateData = iface;

    // A failed open gives back what it mapped and allocated: the family keeps no reference.
    auto fail = [&](PaxStatus status) {
        FreeAdapterInterface(handle);
        return status;
    };
    if (!_PaxTenxSetMacType(handle)) return fail(PAX_ADAPTER_INIT_FAILED);
    const PaxMacType mac = adapter->MacType;

    if (flags & PAX_INIT_SETUP_PCI_COMMAND) PaxEnablePciDevice(&location, true);

    if (!(flags & PAX_INIT_CONFIG_SPACE_REGISTERS)) {
        _PaxTenxMapRegisters(handle, device, &adapter->RegisterAddress,
                             &adapter->RegisterPhysicalAddress);
    } else {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to the CSR via PCI I/O Configuration Space is forced\n");
    }
    if (adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Device could not get mapped memory address or access CSR via PCI "
                             "I/O was forced\n");
        flags = (flags & ~PAX_INIT_IO_PORT_REGISTERS) | PAX_INIT_CONFIG_SPACE_REGISTERS;
        adapter->InitFlags = flags;
        _PaxTenxSetFunctionPointers(handle, flags);
        if (!PaxIsIoCsrAccessAllowed(handle)) return fail(PAX_ADAPTER_INIT_FAILED);
    }
    if (!(flags & PAX_INIT_CONFIG_SPACE_REGISTERS)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Hardware physical address: 0x%08x'%08x\n",
                             static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                             static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
        _PaxTenxMapMsixBar(handle, device);
        uint32_t port = 0;
        PaxGetDeviceIoPortAddress(handle, device, &port);
        adapter->IoPortBase = port;
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Hardware Port I/O address: 0x%04x\n", port);
    }
    _PaxTenxSetFunctionPointers(handle, flags);
    std::memset(iface->Statistics, 0, sizeof iface->Statistics);
    _PaxTenxFillSupportedFeatures(handle);

    // EEPROM access implies flash access and the reverse on the Shadow RAM controllers.
    if (mac >= PAX_MAC_TENX_YIMDA && (flags & (PAX_INIT_EEPROM | PAX_INIT_FLASH)) != 0) {
        flags |= PAX_INIT_EEPROM | PAX_INIT_FLASH;
        adapter->InitFlags |= PAX_INIT_EEPROM | PAX_INIT_FLASH;
    }

    tenx_hw& hw = iface->Hw;
    std::memset(&hw, 0, sizeof hw);
    hw.hw_addr = static_cast<uint8_t*>(adapter->RegisterAddress);
    hw.back = handle;
    hw.adapter_stopped = 1;
    hw.device_id = adapter->DeviceId;
    hw.vendor_id = adapter->VendorId;
    hw.subsystem_device_id = adapter->SubsystemId;
    hw.subsystem_vendor_id = adapter->SubsystemVendorId;
    hw.revision_id = adapter->RevisionId;
    hw.fc.disable_fc_autoneg = 1;
    hw.phy.smart_speed = 2;
    hw.force_full_reset = 1;  // the MAC reset does not test the link for a link reset
    tenx_init_shared_code(&hw);
    if (hw.phy.ops.init != nullptr) hw.phy.ops.init(&hw);
    tenx_init_mbx_params_pf(&hw);
    hw.eeprom.semaphore_delay = 0;
    hw.allow_unsupported_sfp = 1;

    // Firmware that runs locks this register; without it the semaphores have no one to share
    // the NVM with.
    if ((flags & PAX_INIT_FLASH) && mac == PAX_MAC_TENX_YIMDA) {
        uint32_t first = 0;
        uint32_t back = 0;
        PaxReadMacRegister32(handle, kSemaphoreProbe, &first);
        PaxWriteMacRegister32(handle, kSemaphoreProbe, ~first);
        PaxReadMacRegister32(handle, kSemaphoreProbe, &back);
        if (back != first) {
            hw.mac.skip_semaphores = 1;
            PaxWriteMacRegister32(handle, kSemaphoreProbe, first);
        }
    }

    _PaxTenxInitializeLinkSettings(handle, &adapter->LinkSettings);

    std::memset(&adapter->Flash, 0, sizeof adapter->Flash);
    _PaxTenxGetFlashAddress(handle, device);
    if (flags & PAX_INIT_FLASH) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Mapping the flash\n");
        _PaxTenxInstallSerialFlashOps(handle);
        _PaxTenxMapAndIdFlash(handle);
    }

    iface->TxQueueCount = tenx_get_tx_queue_count(&hw);
    iface->RxQueueCount = tenx_get_rx_queue_count(&hw);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Queue Counts: Tx = %d, Rx = %d\n",
                         iface->TxQueueCount, iface->RxQueueCount);
    if (iface->TxQueueCount != 0) {
        iface->TxQueues = static_cast<PaxTenxTxQueue*>(
            PaxAllocateMemory(iface->TxQueueCount * static_cast<uint32_t>(sizeof(PaxTenxTxQueue)),
                              __FILE__, __LINE__));
        if (iface->TxQueues == nullptr) return fail(PAX_RESOURCE_ALLOCATION_FAILED);
    }
    if (iface->RxQueueCount != 0) {
        iface->RxQueues = static_cast<PaxTenxRxQueue*>(
            PaxAllocateMemory(iface->RxQueueCount * static_cast<uint32_t>(sizeof(PaxTenxRxQueue)),
                              __FILE__, __LINE__));
        if (iface->RxQueues == nullptr) return fail(PAX_RESOURCE_ALLOCATION_FAILED);
    }
    iface->TxFifoMode = 0;
    iface->RxFifoMode = 0;
    iface->TxFifoSize = mac == PAX_MAC_TENX_TARKA ? 0x50000 : 0x28000;
    iface->RxFifoSize = mac >= PAX_MAC_TENX_YIMDA ? 0x60000 : 0;
    iface->TxPacketBufferSize = mac == PAX_MAC_TENX_TARKA ? iface->TxQueueCount * 1024 : 0x14000;
    iface->RxPacketBufferSize = mac == PAX_MAC_TENX_TARKA ? iface->RxQueueCount * 1024 : 0x870;

    const uint32_t dmaLimit = PaxGetMaxDmaBufferSize();
    adapter->MaximumDmaBufferSize = dmaLimit < 0x4000 ? dmaLimit : 0x4000;

    if (flags & PAX_INIT_TRANSMIT_RECEIVE) {
        // Every supported offload starts from its default configuration (the chip code knows
        // the port's address by now, which the Lanseal defaults take).
        _PaxTenxSetupDefaultOffloads(handle);
        _PaxTenxSetInUseBit(handle, true);
        tenx_set_phy_power(&hw, true);
    }
    return PAX_SUCCESS;
}

void _PaxTenxMapRegisters(PaxAdapterHandle handle, const PAX_DEVICE* device, void** base,
                          uint64_t* physical) {
    *base = nullptr;
    *physical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    if (*physical == 0) return;
    uint32_t length = _PaxTenxRegisterWindowSize(Adapter(handle)->MacType);
    void* mapped = nullptr;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(*physical),
                              static_cast<uint32_t>(*physical >> 32), &length) != PAX_SUCCESS ||
        mapped == nullptr) {
        *physical = 0;
        return;
    }
    *base = mapped;
    if (_PaxTenxTestRegisterAccess(handle) != PAX_SUCCESS) {
        // A window whose registers read as all ones is no window.
        Unmap(*base, *physical, _PaxTenxRegisterWindowSize(Adapter(handle)->MacType));
        *physical = 0;
    }
}

PaxStatus _PaxTenxTestRegisterAccess(PaxAdapterHandle handle) {
    uint32_t value = 0;
    PaxStatus status = _PaxTenxReadMacRegister32(handle, kStatusRegister, &value);
    if (status != PAX_SUCCESS) return status;
    if (value == 0xFFFFFFFFu) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "_PaxTenxTestRegisterAccess: Cannot access to registers - the read "
                             "register value is 0x%X\n",
                             value);
        return PAX_REGISTER_ACCESS_FAILED;
    }
    return PAX_SUCCESS;
}

void _PaxTenxMapMsixBar(PaxAdapterHandle handle, const PAX_DEVICE* device) {
    PaxAdapterStructure* adapter = Adapter(handle);
    uint64_t physical = 0;
    if (adapter->MacType == PAX_MAC_TENX_TARKA) {
        physical = PaxGetBarAddress(device, 2, PAX_RESOURCE_MEMORY);
        if (physical == 0) physical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    } else {
        physical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    }
    if (physical == 0) return;
    uint32_t length = PAX_TENX_MSIX_WINDOW;
    void* mapped = nullptr;
    if (PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) != PAX_SUCCESS)
        return;
    adapter->MsixAddress = mapped;
    adapter->MsixPhysicalAddress = physical;
}

PaxStatus _PaxTenxGetFlashAddress(PaxAdapterHandle handle, const PAX_DEVICE* device) {
    PaxAdapterStructure* adapter = Adapter(handle);
    const PaxMacType mac = adapter->MacType;
    uint64_t address = 0;
    uint32_t value = 0;
    if (mac >= PAX_MAC_TENX_YORVA) {
        PaxReadMacRegister32(handle, kFlashPresentYorva, &value);
        if ((value & 0x1C0) != 0 || (value & 0x4) != 0)
            address = adapter->RegisterPhysicalAddress + PAX_TENX_REGISTER_WINDOW_YORVA;
    } else if (mac == PAX_MAC_TENX_TARKE || mac == PAX_MAC_TENX_YIMDA) {
        PaxReadMacRegister32(handle, kFlashPresentYimda, &value);
        if ((value & 0x700) != 0 || (value & 0x2000) != 0)
            address = adapter->RegisterPhysicalAddress + PAX_TENX_REGISTER_WINDOW;
    } else if (mac == PAX_MAC_TENX_TARKA) {
        address = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    }
    // Through the configuration window there is no register window to find the flash behind.
    if (adapter->RegisterPhysicalAddress == 0 && mac != PAX_MAC_TENX_TARKA) address = 0;
    adapter->Flash.FlashBarAddress = address;
    PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_INITIALIZATION,
                         "Flash Physical Address: %08X'%08X\n",
                         static_cast<uint32_t>(address >> 32), static_cast<uint32_t>(address));
    return address != 0 ? PAX_SUCCESS : PAX_FLASH_DOES_NOT_EXIST;
}

void _PaxTenxInitializeLinkSettings(PaxAdapterHandle handle, PaxLinkSettings* settings) {
    settings->Size = sizeof(PaxLinkSettings);
    uint32_t speeds = 0;
    bool autoneg = false;
    tenx_get_link_capabilities(_PaxTenxHw(handle), &speeds, &autoneg);
    if (autoneg) {
        settings->AutoNegEnabled = 1;
        settings->AutoNegAdvertisedSpeedDuplex = speeds;
        settings->ForcedSpeedDuplex = 0xFFFF;
    } else {
        settings->ForcedSpeedDuplex = speeds;
        settings->AutoNegAdvertisedSpeedDuplex = 0xFFFF;
    }
    settings->AutoNegAdvertisedFlowControl = 0;
    settings->LoopbackMode = 0;
}

void _PaxTenxSetInUseBit(PaxAdapterHandle handle, bool on) {
    uint32_t value = 0;
    PaxReadMacRegister32(handle, kCtrlExt, &value);
    value = on ? value | kInUseBit : value & ~kInUseBit;
    PaxWriteMacRegister32(handle, kCtrlExt, value);
}

// ---- Release ----------------------------------------------------------------------------------

PaxStatus _PaxTenxReleaseAdapter(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping adapter\n");
        PaxStopAdapter(handle);
        PaxSleepMilliseconds(10);
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Resetting adapter\n");
        PaxResetAdapter(handle);
        _PaxTenxSetInUseBit(handle, false);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
    PaxFreeTransmitResources(handle);
    PaxFreeReceiveResources(handle);
    if (adapter->TupleFilterConfiguration.Table != nullptr) {
        PaxFreeAllocatedMemory(adapter->TupleFilterConfiguration.Table, __FILE__, __LINE__);
        adapter->TupleFilterConfiguration.Table = nullptr;
    }
    if (adapter->SteerwellConfiguration.Table != nullptr) {
        PaxFreeAllocatedMemory(adapter->SteerwellConfiguration.Table, __FILE__, __LINE__);
        adapter->SteerwellConfiguration.Table = nullptr;
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping register set\n");
    Unmap(adapter->RegisterAddress, adapter->RegisterPhysicalAddress,
          _PaxTenxRegisterWindowSize(adapter->MacType));
    Unmap(adapter->MsixAddress, adapter->MsixPhysicalAddress, PAX_TENX_MSIX_WINDOW);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping flash BAR\n");
    Unmap(adapter->Flash.FlashAddress, adapter->Flash.FlashBarAddress, adapter->Flash.FlashSize);
    if (adapter->IpSecConfiguration.SaTable != nullptr) {
        PaxFreeAllocatedMemory(adapter->IpSecConfiguration.SaTable, __FILE__, __LINE__);
        adapter->IpSecConfiguration.SaTable = nullptr;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freed IpSec Sa Info structures.\n");
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing Adapter Interface\n");
    FreeAdapterInterface(handle);
    PaxReleaseSpinLock(&adapter->Lock);
    return PAX_SUCCESS;
}

// ---- Register access ------------------------------------------------------------------------

PaxStatus _PaxTenxReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (offset >= _PaxTenxRegisterWindowSize(adapter->MacType) ||
        adapter->RegisterAddress == nullptr)
        return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<const uint8_t*>(adapter->RegisterAddress) + offset);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxAdapterStructure* adapter = Adapter(handle);
    if (offset >= _PaxTenxRegisterWindowSize(adapter->MacType) ||
        adapter->RegisterAddress == nullptr)
        return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(adapter->RegisterAddress) + offset, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxReadMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->IoPortBase == 0) return PAX_IO_FAILURE;
    if (offset >= _PaxTenxRegisterWindowSize(adapter->MacType)) return PAX_INVALID_MAC_REGISTER;
    PaxPortWrite32(adapter->IoPortBase, offset);
    *value = PaxPortRead32(adapter->IoPortBase + 4);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteMacRegister32Io(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (adapter->IoPortBase == 0) return PAX_IO_FAILURE;
    if (offset >= _PaxTenxRegisterWindowSize(adapter->MacType)) return PAX_INVALID_MAC_REGISTER;
    PaxPortWrite32(adapter->IoPortBase, offset);
    PaxPortWrite32(adapter->IoPortBase + 4, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                          uint32_t second) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_NOT_IMPLEMENTED;
    PaxDispatchSlots& s = Adapter(handle)->Slots;
    if (method == 1) {
        s.ReadMacRegister32 = _PaxTenxReadMacRegister32Io;
        s.WriteMacRegister32 = _PaxTenxWriteMacRegister32Io;
    } else {
        s.ReadMacRegister32 = _PaxTenxReadMacRegister32;
        s.WriteMacRegister32 = _PaxTenxWriteMacRegister32;
    }
    return second == 1 ? PAX_NOT_IMPLEMENTED : PAX_SUCCESS;
}

void* _PaxTenxGetRegisterSetAddress(PaxAdapterHandle handle, uint64_t* physical) {
    const PaxAdapterStructure* adapter = Adapter(handle);
    if (physical != nullptr) *physical = adapter->RegisterPhysicalAddress;
    return adapter->RegisterAddress;
}

uint32_t _PaxTenxGetIoPortAddress(PaxAdapterHandle handle) {
    return Adapter(handle)->IoPortBase;
}

uint32_t _PaxTenxGetMsixBarSize(PaxAdapterHandle) {
    return PAX_TENX_MSIX_WINDOW;
}

uint32_t _PaxTenxGetAdapterModuleNumber(PaxAdapterHandle) {
    return PAX_TENX_MODULE_NUMBER;
}

// ---- Firmware status, thermal and sideband ---------------------------------------------------

PaxStatus _PaxTenxAcquirePhyFlashOwnership(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_PaxTenxAcquirePhyFlashOwnership");
    // The PHY's EEPROM shares the NVM arbitration with the firmware.
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(
            PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE,
            "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    return status;
}

PaxStatus _PaxTenxReleasePhyFlashOwnership(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering: %s\n",
                         "_PaxTenxReleasePhyFlashOwnership");
    PaxStatus status = PaxReleaseFlashOwnership(handle);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(
            PAX_DEBUG_PHY_REGISTER_READ | PAX_DEBUG_PHY_REGISTER_WRITE,
            "ERROR: Failed to release NVM ownership (to arbitrate PHY flash access).\n");
    return status;
}

bool _PaxTenxIsPhyResetBlocked(PaxAdapterHandle handle) {
    if (!(Adapter(handle)->InitFlags & PAX_INIT_HONOR_PHY_RESET_BLOCK)) return false;
    uint32_t value = 0;
    PaxReadMacRegister32(handle, kPhyResetBlock, &value);
    return (value & 0x1) != 0;
}

PaxStatus _PaxTenxCheckOverheating(PaxAdapterHandle handle, bool* overheated) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxCheckOverheating");
    *overheated = false;
    uint32_t firmware = 0;
    PaxReadMacRegister32(handle, TENX_MVALS(_PaxTenxHw(handle), TENX_MVALS_FWSM), &firmware);
    if (!(firmware & kFirmwareOverheatCheck)) return PAX_SUCCESS;
    uint32_t status = 0;
    PaxReadMacRegister32(handle, kStatusRegister, &status);
    if (status & kStatusOverheated) *overheated = true;
    return PAX_SUCCESS;
}

PaxStatus _PaxYorvaEmTCheckOverheating(PaxAdapterHandle handle, bool* overheated) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxYorvaEmTCheckOverheating");
    *overheated = false;
    uint16_t value = 0;
    PaxStatus status =
        PaxReadPhyRegister16Ex(handle, kExternalPhyDevice, kExternalPhyAlarm, &value);
    if (value & kExternalPhyOverheat) *overheated = true;
    return status;
}

PaxStatus _PaxTenxReadThermalData(PaxAdapterHandle handle, void* record) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxTenxReadThermalData");
    tenx_hw* hw = _PaxTenxHw(handle);
    if (tenx_get_thermal_sensor_data(hw) != TENX_SUCCESS || record == nullptr)
        return PAX_NOT_IMPLEMENTED;
    static_assert(sizeof hw->mac.thermal_sensor_data == kThermalRecordBytes);
    std::memcpy(record, hw->mac.thermal_sensor_data, kThermalRecordBytes);
    return PAX_SUCCESS;
}

PaxStatus _PaxYimdaGetFirmwareVersion(PaxAdapterHandle handle, char* text) {
    uint16_t pointer = 0;
    PaxStatus status = PaxReadEeprom16(handle, PAX_TENX_WORD_SECTION_TABLE, &pointer);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_EEPROM | PAX_DEBUG_DIAGNOSTIC_FAILURE,
                             "Error reading eeprom");
        return status;
    }
    const uint32_t base = uint32_t{pointer & 0x7FFFu} * 4096;
    uint16_t length = 0;
    uint16_t words[3] = {};
    status = PaxReadFlash16(handle, base + 8, &length);
    const uint16_t twice = static_cast<uint16_t>(2 * length);
    for (uint32_t i = 0; i < 3 && status == PAX_SUCCESS; ++i)
        status = PaxReadFlash16(handle, base + twice + 10 + 2 * i, &words[i]);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_FLASH | PAX_DEBUG_DIAGNOSTIC_FAILURE, "Error reading flash");
        return status;
    }
    std::snprintf(text, 29, "DATE:%u-%u-%u REV:%u.%u", static_cast<unsigned>(words[0] >> 8),
                  static_cast<unsigned>(words[0] & 0xFF), static_cast<unsigned>(words[1] & 0xFF),
                  static_cast<unsigned>(words[2] >> 8), static_cast<unsigned>(words[2] & 0xFF));
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxGetFirmwareStatus(PaxAdapterHandle handle, uint32_t* status) {
    PaxStatus result = PAX_INVALID_PARAMETER;
    if (status != nullptr) {
        uint32_t value = 0;
        result =
            PaxReadMacRegister32(handle, TENX_MVALS(_PaxTenxHw(handle), TENX_MVALS_FWSM), &value);
        if (value & kFirmwareValid) {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Firmware is valid.\n");
            *status = 0;
        } else {
            PaxPrintDebugMessage(PAX_DEBUG_FLASH, "Firmware is corrupted!.\n");
            *status = 1;
        }
    }
    if (result != PAX_SUCCESS)
        PaxPrintDebugMessage(PAX_DEBUG_FLASH, "_PaxTenxGetFirmwareStatus returned 0x%X\n", result);
    return result;
}

PaxStatus _PaxTenxReadSbXfabRegister32(PaxAdapterHandle handle, uint32_t address, uint32_t target,
                                       uint32_t* value) {
    if (target > 7 || address > 0xFFFF || value == nullptr) return PAX_INVALID_PARAMETER;
    if (tenx_read_xfab_sb_reg(_PaxTenxHw(handle), address, target, value) != TENX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_PHY_REGISTER_READ, "Error reading from SB XFAB");
        return PAX_XFAB_ACCESS_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxWriteSbXfabRegister32(PaxAdapterHandle handle, uint32_t address, uint32_t target,
                                        uint32_t value) {
    if (target > 7 || address > 0xFFFF) return PAX_INVALID_PARAMETER;
    if (tenx_write_xfab_sb_reg(_PaxTenxHw(handle), address, target, value) != TENX_SUCCESS)
        return PAX_XFAB_ACCESS_FAILED;
    return PAX_SUCCESS;
}

PaxStatus _PaxTenxSetVxlanUdpPort(PaxAdapterHandle handle, uint16_t port) {
    return PaxWriteMacRegister32(handle, kVxlanPort, port);
}
