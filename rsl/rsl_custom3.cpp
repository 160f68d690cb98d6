// The second inventory XML (SVMInventory / SVMExecution).
#include "rsl/rsl_custom3.h"

#include <cstdio>

#include "pax/src/pax.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kUnit[] = "rsl_custom3";

constexpr uint32_t kBrandingSize = 1024;  // a branding text of 1023 characters
constexpr uint32_t kEscapedSize = 6 * kBrandingSize;

// The four modules the report looks at (not the platform image).
bool AnyModule(const RSL_DEVICE* d, bool (*test)(const RSL_MODULE_STATUS&)) {
    return test(d->Eeprom) || test(d->Nvm) || test(d->Orom) || test(d->Phy);
}

bool Succeeded(const RSL_MODULE_STATUS& m) {
    return m.State == RSL_STATE_UPDATED && m.Status == RSL_STATUS_SUCCESS;
}

bool AnyDeviceInState(const RslList* devices, uint32_t state) {
    return RslListFindItem(devices, nullptr, &state, _RslCustom3HasModuleState) != nullptr;
}

// The status of the last device in list order whose inventory failed, 0 when none did.
RSL_STATUS LastInventoryFailure(const RslList* devices) {
    const uint32_t any = 0;
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    for (RslListItem* i = RslListFindItem(devices, nullptr, &any, _RslCustom3HasInventoryStatus);
         i != nullptr; i = RslListFindItem(devices, i, &any, _RslCustom3HasInventoryStatus)) {
        status = static_cast<const RSL_DEVICE*>(RslListGetItemData(i))->InventoryStatus;
    }
    return status;
}

RSL_STATUS DeviceStatus(const RSL_DEVICE* d) {
    if (!AnyModule(d, [](const RSL_MODULE_STATUS& m) { return m.State == RSL_STATE_UPDATED; }))
        return RSL_STATUS_SUCCESS;
    return _RslCustom3WorstStatus(d->Eeprom.Status, d->Nvm.Status, d->Orom.Status, d->Phy.Status);
}

bool RebootRequired(const RslList* devices) {
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* d = static_cast<const RSL_DEVICE*>(RslListGetItemData(i));
        if (d == nullptr) break;
        if ((Succeeded(d->Nvm) || Succeeded(d->Eeprom)) &&
            (d->ResetType == RSL_RESET_REBOOT || d->ResetType == RSL_RESET_POWER))
            return true;
    }
    return false;
}

void WriteDevice(std::FILE* file, RSL_DEVICE* d, bool execution) {
    const PCI_DEVICE* header = _RslGetDevicePciHeader(d);
    uint32_t word = _RslGetDeviceLocationWord(d);
    char branding[kBrandingSize] = "";
    const PaxDeviceLocation* location = _RslGetDeviceLocation(d);
    uint32_t length = sizeof(branding);
    if (location == nullptr || PaxGetDeviceBrandingString(location, branding, &length) != 0)
        branding[0] = '\0';
    branding[sizeof(branding) - 1] = '\0';
    // The branding and status texts go out escaped: a "&", "<" or quote in them would leave
    // an attribute or element that no XML reader takes, and the report with it.
    char display[kEscapedSize];
    RslXmlEscape(branding, display, sizeof(display));
    if (execution && d->FamilyVersion[0] == 0 && d->FamilyVersion[1] == 0 &&
        d->FamilyVersion[2] == 0) {
        d->FamilyVersion[0] = static_cast<uint8_t>(d->ConfigVersion >> 16);
        d->FamilyVersion[1] = static_cast<uint8_t>(d->ConfigVersion >> 8);
        d->FamilyVersion[2] = static_cast<uint8_t>(d->ConfigVersion);
    }
    const uint8_t* v = d->FamilyVersion;

    std::fputs("\t<Device ", file);
    std::fprintf(file, "vendorID=\"%04X\" ", header != nullptr ? header->VendorId : 0);
    std::fprintf(file, "deviceID=\"%04X\" ", header != nullptr ? header->DeviceId : 0);
    std::fprintf(file, "subVendorID=\"%04X\" ", header != nullptr ? header->SubsystemVendorId : 0);
    std::fprintf(file, "subDeviceID=\"%04X\" ", header != nullptr ? header->SubsystemId : 0);
    std::fprintf(file, "bus=\"%d\" ", static_cast<int>(PaxLocationBus(word)));
    std::fprintf(file, "device=\"%d\" ", static_cast<int>(PaxLocationDevice(word)));
    std::fprintf(file, "function=\"%d\" ", static_cast<int>(PaxLocationFunction(word)));
    std::fprintf(file, "display=\"%s\">\n", display);
    std::fputs("\t\t<Application ", file);
    std::fputs("componentType=\"FRMW\" ", file);
    std::fprintf(file, "version=\"%d.%d.%d\" ", v[0], v[1], v[2]);
    std::fprintf(file, "display=\"%s\"", display);
    if (!execution) {
        std::fputs("/>\n", file);
    } else {
        RSL_STATUS status = DeviceStatus(d);
        char text[kEscapedSize];
        RslXmlEscape(RslGetStatusText(status), text, sizeof(text));
        std::fputs(">\n", file);
        std::fprintf(file, "\t\t\t<Package version=\"%d.%d.%d\"/>\n", v[0], v[1], v[2]);
        std::fprintf(file, "\t\t\t<SPStatus result=\"%s\">\n",
                     status == RSL_STATUS_SUCCESS ? "true" : "false");
        std::fprintf(file, "\t\t\t\t<Message id=\"%d\">%s</Message>\n", static_cast<int>(status),
                     text);
        std::fputs("\t\t\t</SPStatus>\n", file);
        std::fputs("\t\t</Application>\n", file);
    }
    std::fputs("\t</Device>\n", file);
}

}  // namespace

int32_t _RslCustom3HasModuleState(const void* key, const void* device) {
    const auto* d = static_cast<const RSL_DEVICE*>(device);
    if (key == nullptr || d == nullptr) return 1;
    uint32_t state = *static_cast<const uint32_t*>(key);
    return d->Eeprom.State == state || d->Nvm.State == state || d->Orom.State == state ||
                   d->Phy.State == state
               ? 0
               : 1;
}

int32_t _RslCustom3HasInventoryStatus(const void* /*key*/, const void* device) {
    const auto* d = static_cast<const RSL_DEVICE*>(device);
    return d != nullptr && d->InventoryStatus != RSL_STATUS_SUCCESS ? 0 : 1;
}

RSL_STATUS _RslCustom3WorstStatus(RSL_STATUS eeprom, RSL_STATUS nvm, RSL_STATUS orom,
                                  RSL_STATUS phy) {
    const RSL_STATUS all[] = {eeprom, nvm, orom, phy};
    auto any = [&](RSL_STATUS code) {
        for (RSL_STATUS s : all)
            if (s == code) return true;
        return false;
    };
    if (eeprom == 0 && nvm == 0 && orom == 0 && phy == 0) return RSL_STATUS_SUCCESS;
    for (RSL_STATUS code : {RSL_STATUS_IMAGE_NOT_APPLICABLE, RSL_STATUS_BASE_DRIVER_ERROR,
                            RSL_STATUS_DEVICE_ACCESS_ERROR})
        if (any(code)) return code;
    return RSL_STATUS_UPDATE_ERROR;
}

RSL_STATUS _RslLogInventoryXmlCustom3(const RslList* devices, const RslList* /*failed*/,
                                      const char* path) {
    bool toFile = path != nullptr && path[0] != '\0';
    std::FILE* file = stdout;
    if (toFile) {
        file = plat::OpenRegularFile(plat::MapPath(path), "w");
        if (file == nullptr) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't open result file '%s'\n", path);
            return RSL_STATUS_RESULTS_FILE_ERROR;
        }
    }
    bool execution = AnyDeviceInState(devices, RSL_STATE_UPDATED) ||
                     AnyDeviceInState(devices, RSL_STATE_SKIP_REPORTED);
    const char* start = execution ? "<SVMExecution" : "<SVMInventory";
    const char* end = execution ? "</SVMExecution>" : "</SVMInventory>";
    RSL_STATUS inventory = LastInventoryFailure(devices);
    RSL_STATUS result = RSL_STATUS_SUCCESS;

    std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", file);
    if (!execution && inventory != RSL_STATUS_SUCCESS) {
        char text[kEscapedSize];
        RslXmlEscape(RslGetStatusText(inventory), text, sizeof(text));
        std::fprintf(file, "%s lang=\"en\">\n", start);
        std::fputs("\t<SPStatus result=\"false\">\n", file);
        std::fprintf(file, "\t\t<Message id=\"2\">%s</Message>\n", text);
        std::fputs("\t</SPStatus>\n", file);
        std::fprintf(file, "%s\n", end);
    } else if (RslListGetSize(devices) == 0) {
        std::fprintf(file, "%s lang=\"en\"/>\n", start);
    } else {
        std::fprintf(file, "%s lang=\"en\">\n", start);
        for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr;
             i = RslListGetNextItem(i)) {
            auto* d = static_cast<RSL_DEVICE*>(RslListGetItemData(i));
            if (d == nullptr) {
                RSL_TRACE(kUnit, "RslListGetItemData error", RSL_STATUS_RESULTS_FILE_ERROR);
                result = RSL_STATUS_RESULTS_FILE_ERROR;
                break;
            }
            WriteDevice(file, d, execution);
        }
        if (result == RSL_STATUS_SUCCESS && execution)
            std::fprintf(file, "\t<RebootRequired>%d</RebootRequired>\n",
                         RebootRequired(devices) ? 1 : 0);
        // Also after a failure: the devices written so far stay a well-formed document.
        std::fprintf(file, "%s\n", end);
    }
    if (toFile) {
        if (std::fclose(file) != 0) {
            RSL_TRACE(kUnit, "fclose error", RSL_STATUS_RESULTS_FILE_ERROR);
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't close result file\n");
            result = RSL_STATUS_RESULTS_FILE_ERROR;
        }
    } else {
        std::fflush(file);
    }
    return result;
}
