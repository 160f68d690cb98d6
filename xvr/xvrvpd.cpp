// VPD update from an FLB file.
#include "xvr/xvrvpd.h"

#include "pax/src/pax.h"
#include "vpd/vpd.h"
#include "xvr/xvradapter.h"
#include "xvr/xvrflb.h"
#include "xvr/xvroprom.h"
#include "xvr/xvrstatus.h"
#include "xvr/xvrversion.h"

namespace {

PaxStatus ApplyRecord(PaxAdapterHandle adapter, const void* flb, uint32_t size,
                      const XVR_DEVICE_ID& id, const uint8_t* edits, uint32_t length) {
    PaxStatus status =
        XvrReadVpdDataFromFlb(id, 0xFFFF, flb, size, const_cast<uint8_t*>(edits), length);
    if (status != PAX_SUCCESS) return status;
    // The image is large: it lives on the heap for the call.
    auto* vpd = static_cast<VPDImage*>(PaxAllocateMemory(sizeof(VPDImage), __FILE__, __LINE__));
    if (vpd == nullptr) return XvrStatus(XVR_ALLOCATION_FAILURE);
    if (LoadVPDDefault(adapter, vpd) != VPD_OK) {
        PaxFreeAllocatedMemory(vpd, __FILE__, __LINE__);
        return XvrStatus(XVR_ERROR);
    }
    XVR_VPD_VERSIONS versions = {};
    status = XvrGetVersionsFromFlb(adapter, flb, size, &versions.Versions);
    if (status == PAX_SUCCESS) {
        XVR_CIVD civd = {};
        if (XvrGetCivdFromFlb(flb, size, reinterpret_cast<uint8_t*>(&civd)) == PAX_SUCCESS)
            versions.Civd = civd.Version;
        status = XvrGetComboVersion(flb, size, versions.Combo);
    }
    if (status == PAX_SUCCESS) {
        status = XvrApplyVpdEdits(edits, length, &versions, vpd);
        if (status != XvrStatus(XVR_ERROR) && SaveVPD(vpd) != VPD_OK) status = XvrStatus(XVR_ERROR);
    }
    PaxFreeAllocatedMemory(vpd, __FILE__, __LINE__);
    return status;
}

}  // namespace

PaxStatus XvrUpdateVpdFromFlb(PaxAdapterHandle adapter, const void* flb, uint32_t size) {
    if (adapter == nullptr || flb == nullptr) return XvrStatus(XVR_BAD_PARAMETER);
    XVR_DEVICE_ID id = {};
    PaxStatus status = XvrGet4PartDeviceId(adapter, &id);
    if (status != PAX_SUCCESS) return status;
    const uint32_t length = XvrGetVpdDataSize(flb, size);
    auto* edits = static_cast<uint8_t*>(PaxAllocateMemory(length, __FILE__, __LINE__));
    if (edits == nullptr) return XvrStatus(XVR_ALLOCATION_FAILURE);
    status = ApplyRecord(adapter, flb, size, id, edits, length);
    PaxFreeAllocatedMemory(edits, __FILE__, __LINE__);
    return status;
}
