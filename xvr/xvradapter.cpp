// Adapter identity: functions, port, ids, the EEPROM's subsystem ids and the 40 GbE family's
// records and option-ROM access check.
#include "xvr/xvradapter.h"

#include "chipcode/fty/fty_type.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "xvr/xvreeprom.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrsupport.h"

namespace {

// Answers what an adapter is from four sources: the core's location and vendor records, MAC
// registers, the EEPROM, and the 40 GbE family's hardware record. Values are read into locals and
// reach the caller once the read has succeeded. The hardware record is reached through FtyHw,
// whose null answer becomes an invalid-adapter status. Subsystem getters and setters share
// SubsystemIdWord, so both address the same word, and a setter ends in _XvrFinishSettingWrite. No
// state is kept between calls.
constexpr uint32_t kModule40G = 5;

// Takes module number 5 in the core's location record as the mark of the family; a failed lookup
// counts as no, so FtyHw then gives null.
bool Is40G(PaxAdapterHandle adapter) {
    PaxDeviceLocation location;
    return PaxGetAdapterLocation(adapter, &location) == PAX_SUCCESS &&
           PaxGetDeviceModuleNumber(&location) == static_cast<int32_t>(kModule40G);
}

// The 40 GbE family's hardware record heads its private block; the family fills it when it
// opens the adapter.
const fty_hw* FtyHw(PaxAdapterHandle adapter) {
    // The cast below fits this family's private block alone, so the family test has to come first.
    if (!Is40G(adapter)) return nullptr;
    return static_cast<const fty_hw*>(PaxGetAdapterPrivateData(adapter));
}

// The word that holds a subsystem id: `word`, or on family code 15 word 6's value + `offset10G`
// (word 6 unreadable counts as 0).
uint32_t SubsystemIdWord(PaxAdapterHandle adapter, uint32_t word, uint32_t offset10G,
                         const uint16_t* image, uint32_t imageWords) {
    // Other families use the fixed word as given. On family 10G a pointer value of 0x40 with
    // offset 8 gives word 0x48, and `word` plays no part.
    if (XvrGetAdapterFamily(adapter) != XVR_FAMILY_10G) return word;
    uint16_t base = 0;
    // In image mode the pointer comes from the image being changed, so the id lands where that
    // image itself places it.
    if (XvrReadEepromWord(adapter, XVR_WORD_10G_BLOCK_POINTER, &base, image, imageWords) !=
        PAX_SUCCESS)
        base = 0;
    return base + offset10G;
}

PaxStatus GetSubsystemId(PaxAdapterHandle adapter, uint16_t* id, uint32_t word,
                         uint32_t offset10G) {
    if (adapter == nullptr || id == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint16_t value = 0;
    // Null images send both reads, the pointer's and the id's, to the adapter.
    PaxStatus status = XvrReadEepromWord(
        adapter, SubsystemIdWord(adapter, word, offset10G, nullptr, 0), &value, nullptr, 0);
    if (status == PAX_SUCCESS) *id = value;
    return status;
}

PaxStatus SetSubsystemId(PaxAdapterHandle adapter, uint16_t id, uint16_t** image,
                         uint32_t imageWords, uint32_t word, uint32_t offset10G) {
    if (adapter == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    // Image mode needs both the pointer and the buffer behind it; an Ex call with either one null
    // writes the adapter instead.
    const bool imageMode = image != nullptr && *image != nullptr;
    uint32_t index =
        SubsystemIdWord(adapter, word, offset10G, imageMode ? *image : nullptr, imageWords);
    PaxStatus status =
        XvrWriteEepromWord(adapter, index, id, imageMode ? image : nullptr, imageWords);
    // A failed write skips the finishing step, so no checksum update follows it.
    if (status != PAX_SUCCESS) return status;
    return _XvrFinishSettingWrite(adapter, imageMode, false);
}

}  // namespace

PaxStatus XvrGetPciFunction(PaxAdapterHandle adapter, uint8_t* function) {
    if (adapter == nullptr || function == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    // The record lives on the heap for this call, so each path after a successful allocation has
    // to reach the free below, and the function number must be taken out before it.
    auto* location = static_cast<PaxDeviceLocation*>(
        PaxAllocateMemory(sizeof(PaxDeviceLocation), __FILE__, __LINE__));
    if (location == nullptr) return XvrStatus(XVR_ALLOCATION_FAILURE);
    PaxStatus status = PaxGetAdapterLocation(adapter, location);
    // The function number sits in bits 13 to 15: a location word of 0x6000 gives 3.
    if (status == PAX_SUCCESS) *function = static_cast<uint8_t>((location->LocationWord >> 13) & 7);
    PaxFreeAllocatedMemory(location, __FILE__, __LINE__);
    return status;
}

PaxStatus XvrGetPhysicalFunctionNumber(PaxAdapterHandle adapter, uint32_t* number) {
    if (adapter == nullptr || number == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const fty_hw* hw = FtyHw(adapter);
    if (hw == nullptr) return XvrStatus(XVR_INVALID_ADAPTER);
    *number = hw->pf_id;
    return PAX_SUCCESS;
}

PaxStatus XvrGetAdminQueueApiVersion(PaxAdapterHandle adapter, uint16_t* major, uint16_t* minor) {
    if (adapter == nullptr || major == nullptr || minor == nullptr)
        return XvrStatus(XVR_BAD_PARAMETER);
    const fty_hw* hw = FtyHw(adapter);
    if (hw == nullptr) return XvrStatus(XVR_INVALID_ADAPTER);
    *major = hw->aq.api_major;
    *minor = hw->aq.api_minor;
    return PAX_SUCCESS;
}

PaxStatus XvrCompareAdminQueueApiVersion(PaxAdapterHandle adapter, uint32_t* result) {
    if (result == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    uint16_t major = 0, minor = 0;
    // The adapter's null check is left to this call, which also refuses adapters outside the 40
    // GbE family.
    PaxStatus status = XvrGetAdminQueueApiVersion(adapter, &major, &minor);
    if (status != PAX_SUCCESS) return status;
    PaxMacType mac = PaxGetAdapterMacType(adapter);
    const uint16_t supportedMinor =
        mac == FTY_CORE_MAC_TYPE_ZORVA || mac == FTY_CORE_MAC_TYPE_KELVANE ? 5 : 0;
    // The major version is settled before the minor one counts. With 1.5 supported, 1.7 gives 2,
    // 1.5 gives 0 and 1.4 gives 3; major 0 gives 3 whatever the minor.
    if (major >= 2)
        *result = 1;
    else if (major == 1 && minor > supportedMinor)
        *result = 2;
    else if (major == 1 && minor == supportedMinor)
        *result = 0;
    else
        *result = 3;
    return PAX_SUCCESS;
}

PaxStatus XvrGetPortNumber(PaxAdapterHandle adapter, uint32_t* port) {
    if (adapter == nullptr || port == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    PaxDeviceLocation location;
    PaxStatus status = PaxGetAdapterLocation(adapter, &location);
    if (status != PAX_SUCCESS) return status;
    // Modules 0, 1 and 3 use the PCI function as the port, module 5 the physical function of the
    // hardware record. Other numbers leave *port as the caller set it while the lookup's status is
    // returned.
    switch (PaxGetDeviceModuleNumber(&location)) {
        case 0:
        case 1:
        case 3:
            *port = (location.LocationWord >> 13) & 7;
            break;
        case 5: {
            uint32_t number = 0;
            if (XvrGetPhysicalFunctionNumber(adapter, &number) == PAX_SUCCESS) *port = number;
            break;
        }
        default:
            break;
    }
    return status;
}

PaxStatus XvrGetLanFunction(PaxAdapterHandle adapter, uint8_t* function) {
    if (adapter == nullptr || function == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    const int32_t family = XvrGetAdapterFamily(adapter);
    const PaxMacType mac = PaxGetAdapterMacType(adapter);
    uint32_t value = 0;
    // The 40 GbE family has the number in the low two bits of its own register, so it is settled
    // before the shared register is considered.
    if (family == XVR_FAMILY_40G) {
        if (PaxReadMacRegister32(adapter, XVR_REGISTER_40G_LAN_FUNCTION, &value) != PAX_SUCCESS)
            return XvrStatus(XVR_ERROR);
        *function = static_cast<uint8_t>(value & 3);
        return PAX_SUCCESS;
    }
    // A match on either the family or the MAC type is enough. A register value of 0x0C gives
    // function 3.
    if (family == XVR_FAMILY_FELKA || family == XVR_FAMILY_FELKO || family == XVR_FAMILY_10G ||
        mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA || mac == GQB_LIB_TELVO) {
        if (PaxReadMacRegister32(adapter, XVR_REGISTER_LAN_FUNCTION, &value) != PAX_SUCCESS)
            return XvrStatus(XVR_ERROR);
        *function = static_cast<uint8_t>((value >> 2) & 3);
        return PAX_SUCCESS;
    }
    // All other adapters use their PCI function. The core's status is passed on here, while the
    // register paths above report XVR_ERROR.
    return XvrGetPciFunction(adapter, function);
}

PaxStatus XvrGetDeviceId(PaxAdapterHandle adapter, uint16_t* deviceId) {
    if (adapter == nullptr || deviceId == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    PaxPciIdRecord ids;
    if (PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS) return XvrStatus(XVR_ERROR);
    *deviceId = ids.DeviceId;
    return PAX_SUCCESS;
}

PaxStatus XvrGet4PartDeviceId(PaxAdapterHandle adapter, XVR_DEVICE_ID* id) {
    if (adapter == nullptr || id == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    PaxPciIdRecord ids;
    if (PaxGetVendorInformation(adapter, &ids) != PAX_SUCCESS) return XvrStatus(XVR_ERROR);
    // Built aside so that a failed register read below cannot leave the caller a half-filled
    // record.
    XVR_DEVICE_ID result = {ids.VendorId, ids.DeviceId, ids.SubsystemVendorId, ids.SubsystemId};
    if (XvrGetAdapterFamily(adapter) == XVR_FAMILY_40G) {
        uint32_t value = 0;
        if (PaxReadMacRegister32(adapter, XVR_REGISTER_40G_SUBSYSTEM_ID, &value) != PAX_SUCCESS)
            return XvrStatus(XVR_ERROR);
        // The register replaces the vendor record's subsystem id, cut to 16 bits: 0x00010002 gives
        // 0x0002. The subsystem vendor id stays the core's.
        result.SubsystemDeviceId = static_cast<uint16_t>(value);
    }
    *id = result;
    return PAX_SUCCESS;
}

PaxStatus XvrGetSubsystemDeviceId(PaxAdapterHandle adapter, uint16_t* id) {
    // Offset 8 counts on family 10G alone; the others read the fixed word. The setters pass the
    // same pair, and the two must stay in step.
    return GetSubsystemId(adapter, id, XVR_WORD_SUBSYSTEM_DEVICE_ID, 8);
}

PaxStatus XvrGetSubsystemVendorId(PaxAdapterHandle adapter, uint16_t* id) {
    return GetSubsystemId(adapter, id, XVR_WORD_SUBSYSTEM_VENDOR_ID, 9);
}

PaxStatus XvrSetSubsystemDeviceId(PaxAdapterHandle adapter, uint16_t id) {
    return SetSubsystemId(adapter, id, nullptr, 0, XVR_WORD_SUBSYSTEM_DEVICE_ID, 8);
}

PaxStatus XvrSetSubsystemDeviceIdEx(PaxAdapterHandle adapter, uint16_t id, uint16_t** image,
                                    uint32_t imageWords) {
    return SetSubsystemId(adapter, id, image, imageWords, XVR_WORD_SUBSYSTEM_DEVICE_ID, 8);
}

PaxStatus XvrSetSubsystemVendorId(PaxAdapterHandle adapter, uint16_t id) {
    return SetSubsystemId(adapter, id, nullptr, 0, XVR_WORD_SUBSYSTEM_VENDOR_ID, 9);
}

PaxStatus XvrSetSubsystemVendorIdEx(PaxAdapterHandle adapter, uint16_t id, uint16_t** image,
                                    uint32_t imageWords) {
    return SetSubsystemId(adapter, id, image, imageWords, XVR_WORD_SUBSYSTEM_VENDOR_ID, 9);
}

PaxStatus XvrCheckOptionRomAccess(PaxAdapterHandle adapter) {
    XVR_SUPPORT_CONTEXT context;
    // Each result other than XVR_SUPPORT_OK becomes the same status, and the flags are then not
    // looked at.
    if (XvrInitSupportContext(adapter, &context) != XVR_SUPPORT_OK)
        return XvrStatus(XVR_BAD_PARAMETER);
    return XvrCheckOptionRomFlags(&context);
}

bool XvrIsOptionRomAccessOk(PaxAdapterHandle adapter) {
    if (XvrGetAdapterFamily(adapter) != XVR_FAMILY_40G) return true;
    return XvrCheckOptionRomAccess(adapter) != 0;
}
