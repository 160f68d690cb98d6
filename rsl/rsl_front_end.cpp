// The passes of the exports and their common start and end, argument conversion, the
// full-flash narrowing and the result mapping.
#include "rsl/rsl_front_end.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "olm/src/olm.h"
#include "pax/src/pax.h"
#include "pax/src/paxmactypes.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/batch.h"
#include "platform/win/text.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_file.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_text.h"

namespace {

const char kConfigFileName[] = "zeboromsmith.cfg";
const char kScriptFileName[] = "romsmith.bat";
const char kHeadingFormat[] = "-------- RomSmith lib v1.28.1.11 - %s\n";

// Process-wide front-end state, set only by RslGetDebugInfo.
uint32_t g_loggingOn = 0;
char g_logPath[RSL_MAX_PATH] = "";

// What one working pass makes and releases.
struct Pass {
    RSL_STATUS status = RSL_STATUS_SUCCESS;
    RslList devices = {};
    RslList failed = {};            // devices that could not be initialised
    RslList configs = {};           // the configuration file
    RslList discoveryConfigs = {};  // the discovery file of a flash with file
    char configPath[RSL_MAX_PATH] = "";
};

void SetLogFormat(const char* heading) {
    RslDebugSetPrefixes(heading, "RSL_ERROR:   ", "RSL_WARNING: ", "RSL_INFO:    ");
    RslDebugClearFlags(RSL_LOG_WRITE);
    RslDebugSetFlags(RSL_LOG_APPEND);
}

// Common start, step 3: a pass writes to the saved log while logging is on.
bool ReopenLog(Pass* pass) {
    if (g_loggingOn == 0) return true;
    SetLogFormat("");
    RSL_STATUS status = RslDebugOpenLog(g_logPath);
    if (status == RSL_STATUS_SUCCESS) return true;
    pass->status = status;
    return false;
}

// Common start, step 4: the package directory and the configuration path behind it.
bool SetPackageDirectory(Pass* pass, const char* directory, bool reportLength) {
    RslSetStaticArchivePath(directory);
    const char* package = RslGetStaticArchivePath();
    size_t total = std::strlen(package) + std::strlen(kConfigFileName);
    if (total >= RSL_MAX_PATH) {
        if (reportLength) {
            RslDebugPrint(RSL_LEVEL_ERROR, "Config file name exceeds max size (%d)\n",
                          static_cast<int>(total));
        }
        pass->status = RSL_STATUS_GENERAL_ERROR;
        return false;
    }
    RslMakeArchivePath(kConfigFileName, pass->configPath, sizeof(pass->configPath));
    return true;
}

bool Convert(Pass* pass, const char16_t* source, char* destination, const char* name) {
    RSL_STATUS status = ConvertWcharToChar(source, destination, RSL_ARGUMENT_SIZE);
    if (status == RSL_STATUS_SUCCESS) return true;
    RslDebugPrint(RSL_LEVEL_ERROR, "ConvertWcharToChar(%s) failed [0x%X]\n", name, status);
    pass->status = RSL_STATUS_GENERAL_ERROR;
    return false;
}

// One step of a chain: a failure is logged with the step's name and becomes the status. The
// caller decides whether the chain stops or goes on.
bool Step(Pass* pass, RSL_STATUS status, const char* name) {
    if (status == RSL_STATUS_SUCCESS) return true;
    RslDebugPrint(RSL_LEVEL_ERROR, "%s failed [0x%X]\n", name, status);
    pass->status = status;
    return false;
}

// Common end, on every path.
int32_t EndPass(Pass* pass) {
    RslDebugCloseLog();
    int32_t result = GetReturnCode(&pass->devices, pass->status);
    RslFreeConfigList(&pass->configs);
    RslFreeConfigList(&pass->discoveryConfigs);
    RslFreeDevicesList(&pass->devices, 1);
    RslFreeDevicesList(&pass->failed, 1);
    RslReleaseSystemDevices();
    // The force of a full flash holds only within the pass that asked for it.
    RslClearGlobalFlags(RSL_FLAG_FORCE);
    return result;
}

// The package's optional batch file, run before discovery.
bool RunPackageScript(Pass* pass) {
    if (std::strlen(RslGetStaticArchivePath()) + std::strlen(kScriptFileName) >= RSL_MAX_PATH) {
        RslDebugPrint(RSL_LEVEL_INFO, "Path to script file is too long [0x%X]\n",
                      RSL_STATUS_FILE_ERROR);
        pass->status = RSL_STATUS_FILE_ERROR;
        return false;
    }
    char script[RSL_MAX_PATH];
    RslMakeArchivePath(kScriptFileName, script, sizeof(script));
    std::FILE* file = plat::OpenRegularFile(plat::MapPath(script), "r");
    if (file == nullptr) return true;  // a package without a batch file
    std::fclose(file);
    uint32_t exitCode = 0;
    uint32_t error = 0;
    bool timedOut = false;
    const bool started = plat::RunBatchFile(script, &exitCode, &error, &timedOut);
    if (!started) {
        exitCode = error != 0 ? error : 1;
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Script %s could not be started (error %u); nothing was inventoried or "
                      "written\n",
                      script, static_cast<unsigned>(exitCode));
    } else if (timedOut) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Script %s did not end within %u s and was stopped; nothing was "
                      "inventoried or written\n",
                      script, static_cast<unsigned>((plat::BatchTimeLimitMs() + 999) / 1000));
    } else if (exitCode != 0) {
        // Its output went to the caller's console; the exit code is what says it failed.
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Script %s ended with exit code %u; nothing was inventoried or written\n",
                      script, static_cast<unsigned>(exitCode));
    }
    if (exitCode != 0) {
        RslDebugTrace("Run external script failed: [0x%X]\n", exitCode);
        pass->status = RSL_STATUS_SCRIPT_FAILED;
        return false;
    }
    RslDebugPrint(RSL_LEVEL_INFO, "Script: %s executed successful", script);
    return true;
}

// Reads the configuration or a discovery file. Either must be a file: the readers refuse a device
// or a FIFO named instead (it would never end, or block in its open) as a file they cannot open,
// saying it is no regular file.
RSL_STATUS ReadInput(const char* path, RslList* list, uint32_t type) {
    return RslReadConfigFile(path, list, type);
}

RSL_DEVICE* FirstDevice(const RslList* devices) {
    return static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetFirstItem(devices)));
}

}  // namespace

// ---- Conversion --------------------------------------------------------------------------------

RSL_STATUS ConvertWcharToChar(const char16_t* source, char* destination, uint32_t size) {
    if (source == nullptr || destination == nullptr || size < 2) return RSL_STATUS_GENERAL_ERROR;
    std::string text = win::Utf16ToUtf8(std::u16string_view(source, win::WideLength(source)));
    if (text.size() + 1 > size - 1) {
        destination[0] = '\0';
        return RSL_STATUS_GENERAL_ERROR;
    }
    std::memcpy(destination, text.c_str(), text.size() + 1);
    return RSL_STATUS_SUCCESS;
}

RSL_STATUS ConvertCharToWchar(const char* source, char16_t* destination, uint32_t size) {
    if (source == nullptr || destination == nullptr || size < 2) return RSL_STATUS_GENERAL_ERROR;
    std::u16string text = win::Utf8ToUtf16(source);
    if (text.size() + 1 > size - 1) {
        destination[0] = u'\0';
        return RSL_STATUS_GENERAL_ERROR;
    }
    std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return RSL_STATUS_SUCCESS;
}

// ---- Narrowing and mapping ---------------------------------------------------------------------

RSL_STATUS SetConfigData(void* /*adapter*/, const char* firmwareFile, uint8_t force,
                         uint32_t /*segment*/, uint32_t /*bus*/, uint32_t /*device*/,
                         uint32_t /*function*/, RslList* devices) {
    uint32_t kind = RslGetImageFileType(firmwareFile);
    if (firmwareFile == nullptr || RslListGetSize(devices) != 1) return RSL_STATUS_BAD_ARGUMENT;
    RSL_DEVICE* d = FirstDevice(devices);
    if (d == nullptr) return RSL_STATUS_BAD_ARGUMENT;
    auto is = [&](const char* path) { return std::strcmp(firmwareFile, path) == 0; };
    switch (kind) {
        case RSL_FILE_TYPE_NONE:
            // The named file does not open (it is missing, or no regular file): a file of the
            // package that does not open, as the configuration's own images are answered (6),
            // not an image of another kind than the configuration names (3).
            RslDebugPrint(RSL_LEVEL_ERROR, "Can't open image file [%s] named for the update\n",
                          firmwareFile);
            return RSL_STATUS_CONFIG_FILE_ERROR;
        case RSL_FILE_TYPE_EEP:
            if (!is(d->EepromImageFile) && !is(d->PhyImageFile)) {
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "File name for EEPROM image differ between config file and function "
                              "argument.\n");
                return RSL_STATUS_IMAGE_DOES_NOT_FIT;
            }
            d->NvmImageFile[0] = '\0';
            d->OromImageFile[0] = '\0';
            break;
        case RSL_FILE_TYPE_BIN:
            if (!is(d->NvmImageFile) && !is(d->PhyImageFile)) {
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "File name for NVM image differ between config file and function "
                              "argument.\n");
                return RSL_STATUS_IMAGE_DOES_NOT_FIT;
            }
            d->EepromImageFile[0] = '\0';
            d->OromImageFile[0] = '\0';
            break;
        case RSL_FILE_TYPE_FLB:
            if (!is(d->OromImageFile)) {
                RslDebugPrint(RSL_LEVEL_ERROR,
                              "File name for OROM image differ between config file and function "
                              "argument.\n");
                return RSL_STATUS_IMAGE_DOES_NOT_FIT;
            }
            d->EepromImageFile[0] = '\0';
            d->NvmImageFile[0] = '\0';
            d->PhyImageFile[0] = '\0';
            break;
        default:
            RslDebugPrint(RSL_LEVEL_ERROR, "Incorrect file specified for update.\n");
            return RSL_STATUS_IMAGE_DOES_NOT_FIT;
    }
    uint8_t allow = force == 1 ? 1 : 0;
    if (allow != 0)
        RslSetGlobalFlags(RSL_FLAG_FORCE);
    else
        RslClearGlobalFlags(RSL_FLAG_FORCE);
    if (kind == RSL_FILE_TYPE_FLB)
        d->OromDowngrade = allow;
    else
        d->ImageDowngrade = allow;
    if (kind == RSL_FILE_TYPE_FLB && d->SkipOrom != 0) {
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "Cannot update OROM image. Config file specifies 'skip OROM update'.\n");
        return RSL_STATUS_GENERAL_ERROR;
    }
    return RSL_STATUS_SUCCESS;
}

int32_t GetReturnCode(const RslList* devices, RSL_STATUS status) {
    bool reboot = false, sameVersion = false, olderVersion = false;
    for (RslListItem* i = RslListGetFirstItem(devices); i != nullptr; i = RslListGetNextItem(i)) {
        const auto* d = static_cast<const RSL_DEVICE*>(RslListGetItemData(i));
        if (d == nullptr) break;
        auto updated = [](const RSL_MODULE_STATUS& m) {
            return m.State == RSL_STATE_UPDATED && m.Status == RSL_STATUS_SUCCESS;
        };
        // A double reboot is a reboot the caller must make too: nothing in the library makes it.
        if ((updated(d->Nvm) || updated(d->Eeprom) || updated(d->Orom)) &&
            (d->ResetType == RSL_RESET_REBOOT || d->ResetType == RSL_RESET_DOUBLE_REBOOT ||
             d->ResetType == RSL_RESET_POWER)) {
            reboot = true;
        }
        for (const RSL_MODULE_STATUS* m : {&d->Eeprom, &d->Nvm, &d->Orom, &d->Phy}) {
            if (m->State != RSL_STATE_SKIP_REPORTED) continue;
            if (m->Reason == RSL_REASON_SAME_VERSION) sameVersion = true;
            if (m->Reason == RSL_REASON_OLDER_VERSION) olderVersion = true;
        }
    }
    // A module that failed while it was written is the worst a pass can end with: a reboot, an
    // equal or an older image of another adapter would hide it behind a result that asks for
    // nothing but a restart (a switch left without its base module, beside a port that took its
    // image, would answer 1).
    if (status == RSL_STATUS_UPDATE_ERROR) return 7;
    if (reboot) return 1;
    if (sameVersion) return 2;
    if (olderVersion || RslListGetSize(devices) == 0 || status == RSL_STATUS_IMAGE_DOES_NOT_FIT) {
        return 3;
    }
    switch (status) {
        case RSL_STATUS_SUCCESS:
            return 0;
        case RSL_STATUS_DEVICE_ACCESS_ERROR:
            return 4;
        case RSL_STATUS_GENERAL_ERROR:
        case RSL_STATUS_CONFIG_FILE_ERROR:
            return 6;
        case 60:
        case 61:
        case 62:
        case 63:
        case 64:
            return static_cast<int32_t>(status) - 52;
        case RSL_STATUS_INVENTORY_FAILED:
            return 101;
        case RSL_STATUS_LOG_FILE_ERROR:
            return 102;
        case RSL_STATUS_IMAGE_DIFFERS:
            return 103;
        default:
            return 200;
    }
}

bool RslIsHexTestText() {
    return OlmIsHexString("AAAAA");
}

uint32_t RslGetDefaultResetType(void* adapter) {
    switch (PaxGetAdapterMacType(adapter)) {
        case GQB_LIB_TELVA:
        case TENX_CORE_MAC_TYPE_TARKE:
            return RSL_RESET_REBOOT;
        case TENX_CORE_MAC_TYPE_YIMDA:
        case TENX_CORE_MAC_TYPE_YORVA:
        case FTY_CORE_MAC_TYPE_ZORVA:
            return RSL_RESET_POWER;
        default:
            return RSL_RESET_NONE;
    }
}

// ---- Passes ------------------------------------------------------------------------------------

int32_t RslDoDiscoveryWithFiles(const char16_t* discoveryFile, const char16_t* filePath) {
    Pass pass;
    char discovery[RSL_ARGUMENT_SIZE];
    char package[RSL_ARGUMENT_SIZE];
    if (discoveryFile == nullptr || filePath == nullptr) {
        pass.status = RSL_STATUS_BAD_ARGUMENT;
        return EndPass(&pass);
    }
    if (!Convert(&pass, discoveryFile, discovery, "discovery_file") ||
        !Convert(&pass, filePath, package, "file_path") || !ReopenLog(&pass) ||
        !SetPackageDirectory(&pass, package, false)) {
        return EndPass(&pass);
    }
    RslDebugPrint(RSL_LEVEL_INFO, "oem_do_discovery_with_files: '%s', '%s'\n", discovery, package);

    if (!RunPackageScript(&pass) ||
        !Step(&pass, RslGetDevicesList(&pass.devices, nullptr), "RslGetDevicesList") ||
        !Step(&pass, ReadInput(pass.configPath, &pass.configs, RSL_CONFIG_TEXT),
              "RslReadConfigFile")) {
        return EndPass(&pass);
    }
    Step(&pass, RslInitializeDevices(&pass.devices, &pass.failed, nullptr), "RslInitializeDevices");
    if (!Step(&pass, RslFilterDevicesByConfigList(&pass.devices, &pass.configs, nullptr),
              "RslFilterDevicesByConfigList") ||
        !Step(&pass, RslUpdateDevicesList(&pass.devices, &pass.configs, 1),
              "RslUpdateDevicesList")) {
        return EndPass(&pass);
    }
    Step(&pass, RslInventoryDevices(&pass.devices, RSL_INVENTORY_PRE_UPDATE),
         "RslInventoryDevices");
    Step(&pass,
         RslLogInventory(&pass.devices, &pass.failed, 0, discovery, RSL_INVENTORY_XML_CUSTOM1),
         "RslLogInventory");
    return EndPass(&pass);
}

int32_t RslDoFullFlashPci(const char16_t* firmwareFile, uint8_t force, int32_t segment, int32_t bus,
                          int32_t device, int32_t function) {
    Pass pass;
    char firmware[RSL_ARGUMENT_SIZE];
    if (firmwareFile == nullptr) {
        pass.status = RSL_STATUS_BAD_ARGUMENT;
        return EndPass(&pass);
    }
    if (!Convert(&pass, firmwareFile, firmware, "firmware_file") || !ReopenLog(&pass)) {
        return EndPass(&pass);
    }
    // The image's directory is the package directory (empty when it has none or is too long).
    char directory[RSL_MAX_PATH];
    if (RslGetDirectoryFromPath(firmware, directory, sizeof(directory)) != RSL_STATUS_SUCCESS) {
        directory[0] = '\0';
    }
    if (!SetPackageDirectory(&pass, directory, true)) return EndPass(&pass);
    RslDebugPrint(RSL_LEVEL_INFO, "oem_do_full_flash_PCI: '%s', %d, %d, %d, %d, %d\n", firmware,
                  force, segment, bus, device, function);

    auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    if (!Step(&pass, RslGetDevicesList(&pass.devices, nullptr), "RslGetDevicesList") ||
        !Step(&pass,
              RslFilterDevicesByPci(&pass.devices, u(segment), u(bus), u(device), u(function)),
              "RslFilterDevicesByPci") ||
        !Step(&pass, ReadInput(pass.configPath, &pass.configs, RSL_CONFIG_TEXT),
              "RslReadConfigFile(RSL_CONFIG_TEXT)") ||
        !Step(&pass, RslInitializeDevices(&pass.devices, &pass.failed, nullptr),
              "RslInitializeDevices") ||
        !Step(&pass, RslFilterDevicesByConfigList(&pass.devices, &pass.configs, nullptr),
              "RslFilterDevicesByConfigList")) {
        return EndPass(&pass);
    }
    if (RslListGetSize(&pass.devices) == 0) {
        // Said, as the result (3) alone does not tell it from an older image; an adapter that is
        // there but that this library does not update is named as such, not as missing.
        uint16_t unsupported = 0;
        const RslLocationText at = RslFormatLocation(u(segment), u(bus), u(device), u(function));
        if (_RslFindUnsupportedDevice(u(segment), u(bus), u(device), u(function), &unsupported))
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "The adapter at [%s] (device 0x%04X) is supported by no section of "
                          "the update library: it is not updated\n",
                          at.text, unsupported);
        else
            RslDebugPrint(RSL_LEVEL_ERROR,
                          "%s: no adapter that the configuration file names is at [%s]\n",
                          RslGetStatusText(RSL_STATUS_DEVICE_NOT_FOUND), at.text);
        pass.status = RSL_STATUS_DEVICE_NOT_FOUND;
        return EndPass(&pass);
    }
    void* adapter = _RslGetDeviceAdapter(FirstDevice(&pass.devices));
    if (!Step(&pass, RslUpdateDevicesList(&pass.devices, &pass.configs, 1),
              "RslUpdateDevicesList") ||
        !Step(&pass,
              SetConfigData(adapter, firmware, force, u(segment), u(bus), u(device), u(function),
                            &pass.devices),
              "SetConfigData") ||
        !Step(&pass, RslInventoryDevices(&pass.devices, RSL_INVENTORY_PRE_UPDATE),
              "RslInventoryDevices")) {
        return EndPass(&pass);
    }
    Step(&pass, RslUpdateDevices(&pass.devices), "RslUpdateDevices");
    return EndPass(&pass);
}

namespace {

// A discovery file made on another computer, or kept from before an adapter moved, names
// adapters that are not here: the pass updates only those it finds, so say which it did not.
void WarnSectionsWithoutAdapter(const RslList* devices, const RslList* sections) {
    for (RslListItem* s = RslListGetFirstItem(sections); s != nullptr; s = RslListGetNextItem(s)) {
        const auto* section = static_cast<const RSL_CONFIG_DEVICE*>(RslListGetItemData(s));
        if (section == nullptr) continue;
        bool found = false;
        for (RslListItem* d = RslListGetFirstItem(devices); d != nullptr && !found;
             d = RslListGetNextItem(d)) {
            const auto* device = static_cast<const RSL_DEVICE*>(RslListGetItemData(d));
            found = device != nullptr && _RslMatchDevice(device, section) != 140;
        }
        if (!found)
            RslDebugPrint(RSL_LEVEL_WARNING,
                          "The discovery file names an adapter that is not in this computer, "
                          "not updated: '%s' [%s]\n",
                          section->DeviceName,
                          RslFormatLocation(section->PciSegment, section->BusNumber,
                                            section->DeviceNumber, section->FunctionNumber)
                              .text);
    }
}

}  // namespace

int32_t RslDoFlashWithFile(const char16_t* discoveryFile, const char16_t* firmwareFilePath) {
    Pass pass;
    char discovery[RSL_ARGUMENT_SIZE];
    char package[RSL_ARGUMENT_SIZE];
    if (discoveryFile == nullptr || firmwareFilePath == nullptr) {
        pass.status = RSL_STATUS_BAD_ARGUMENT;
        return EndPass(&pass);
    }
    if (!Convert(&pass, discoveryFile, discovery, "discovery_file") ||
        !Convert(&pass, firmwareFilePath, package, "firmware_file_path") || !ReopenLog(&pass) ||
        !SetPackageDirectory(&pass, package, false)) {
        return EndPass(&pass);
    }
    RslDebugPrint(RSL_LEVEL_INFO, "oem_do_flash_with_file: '%s', '%s'\n", discovery, package);

    if (!Step(&pass, RslGetDevicesList(&pass.devices, nullptr), "RslGetDevicesList") ||
        !Step(&pass, ReadInput(pass.configPath, &pass.configs, RSL_CONFIG_TEXT),
              "RslReadConfigFile")) {
        return EndPass(&pass);
    }
    Step(&pass, RslInitializeDevices(&pass.devices, &pass.failed, nullptr), "RslInitializeDevices");
    if (!Step(&pass, RslFilterDevicesByConfigList(&pass.devices, &pass.configs, nullptr),
              "RslFilterDevicesByConfigList") ||
        !Step(&pass, RslUpdateDevicesList(&pass.devices, &pass.configs, 1),
              "RslUpdateDevicesList") ||
        !Step(&pass, ReadInput(discovery, &pass.discoveryConfigs, RSL_CONFIG_XML_CUSTOM1),
              "RslReadConfigFile(RSL_CONFIG_XML_CUSTOM1)")) {
        return EndPass(&pass);
    }
    WarnSectionsWithoutAdapter(&pass.devices, &pass.discoveryConfigs);
    if (!Step(&pass, RslFilterDevicesByConfigList(&pass.devices, &pass.discoveryConfigs, nullptr),
              "RslFilterDevicesByConfigList") ||
        // Every merge flag from 2 to 512: the discovery file's versions and actions.
        !Step(&pass, RslUpdateDevicesList(&pass.devices, &pass.discoveryConfigs, 1022),
              "RslUpdateDevicesList")) {
        return EndPass(&pass);
    }
    Step(&pass, RslUpdateDevices(&pass.devices), "RslUpdateDevices");
    return EndPass(&pass);
}

int32_t RslGetAdapterInfo(RSL_ADAPTER_INFO* records, int32_t* count,
                          const char16_t* firmwareFilePath) {
    Pass pass;
    char package[RSL_ARGUMENT_SIZE];
    if (count == nullptr || firmwareFilePath == nullptr) {
        pass.status = RSL_STATUS_BAD_ARGUMENT;
        return EndPass(&pass);
    }
    // With records, the count is the room the caller made (the count of its first call): no
    // more records are ever written than it names.
    const int32_t room = *count;
    uint32_t capacity = records != nullptr && room > 0 ? static_cast<uint32_t>(room) : 0;
    if (!Convert(&pass, firmwareFilePath, package, "firmware_file_path")) return EndPass(&pass);
    *count = 0;
    if (!ReopenLog(&pass) || !SetPackageDirectory(&pass, package, false)) return EndPass(&pass);
    RslDebugPrint(RSL_LEVEL_INFO, "oem_get_adapter_info: %p, %d, '%s'\n",
                  static_cast<void*>(records), *count, package);
    if (records != nullptr && capacity == 0) {
        // Records asked for without room for one: a bad argument, said as such, not an empty list.
        RslDebugPrint(RSL_LEVEL_ERROR,
                      "oem_get_adapter_info: the count gives no room for records (%d)\n", room);
        pass.status = RSL_STATUS_BAD_ARGUMENT;
        return EndPass(&pass);
    }

    if (!Step(&pass, RslGetDevicesList(&pass.devices, nullptr), "RslGetDevicesList") ||
        !Step(&pass, ReadInput(pass.configPath, &pass.configs, RSL_CONFIG_TEXT),
              "RslReadConfigFile")) {
        return EndPass(&pass);
    }
    Step(&pass, RslInitializeDevices(&pass.devices, &pass.failed, nullptr), "RslInitializeDevices");
    if (!Step(&pass, RslFilterDevicesByConfigList(&pass.devices, &pass.configs, nullptr),
              "RslFilterDevicesByConfigList") ||
        !Step(&pass, RslUpdateDevicesList(&pass.devices, &pass.configs, 1),
              "RslUpdateDevicesList")) {
        return EndPass(&pass);
    }
    RSL_STATUS status = RslRemoveRedundantPciPorts(&pass.devices);
    if (status != RSL_STATUS_SUCCESS) {
        pass.status = status;
        return EndPass(&pass);
    }
    if (records == nullptr) {
        *count = static_cast<int32_t>(RslListGetSize(&pass.devices));
        return EndPass(&pass);
    }
    // Adapters that appeared since the count call find no room and are left out.
    RslKeepFirstDevices(&pass.devices, capacity);
    Step(&pass, RslInventoryDevices(&pass.devices, RSL_INVENTORY_PRE_UPDATE),
         "RslInventoryDevices");
    uint32_t written = capacity;
    status = GetDevicesInfo(&pass.devices, records, &written);
    *count = static_cast<int32_t>(written);
    Step(&pass, status, "GetDevicesInfo");
    return EndPass(&pass);
}

const char16_t* RslTextForErrorCode(int32_t code) {
    if (g_loggingOn != 0) {
        SetLogFormat("");
        if (RslDebugOpenLog(g_logPath) != RSL_STATUS_SUCCESS) {
            RslDebugCloseLog();
            return nullptr;
        }
    }
    RslDebugPrint(RSL_LEVEL_INFO, "oem_text_for_error_code: %d\n", code);
    RslDebugCloseLog();
    switch (code) {
        case 101:
            return u"Inventory failed";
        case 102:
            return u"Can't open log file";
        case 103:
            return u"Binary comparison of images failed";
        default:
            return u"Not Supported Return Code Value";
    }
}

int32_t RslGetDebugInfo(const char16_t* logFile) {
    constexpr int32_t kFailed = 6;
    if (logFile == nullptr) return kFailed;
    char path[RSL_ARGUMENT_SIZE];
    RSL_STATUS status = ConvertWcharToChar(logFile, path, sizeof(path));
    if (status != RSL_STATUS_SUCCESS) {
        RslDebugPrint(RSL_LEVEL_ERROR, "ConvertWcharToChar(log_file) failed [0x%X]\n", status);
        return kFailed;
    }
    // The local time in the fixed 24-character form, "Wed Jun 30 21:49:08 1993".
    char timeText[32] = "";
    std::time_t now = std::time(nullptr);
    const std::tm* local = now != static_cast<std::time_t>(-1) ? std::localtime(&now) : nullptr;
    if (local == nullptr ||
        std::strftime(timeText, sizeof(timeText), "%a %b %e %H:%M:%S %Y", local) == 0) {
        timeText[0] = '\0';
    }
    char heading[128];
    std::snprintf(heading, sizeof(heading), kHeadingFormat, timeText);
    SetLogFormat(heading);
    if (RslDebugOpenLog(path) != RSL_STATUS_SUCCESS) return kFailed;
    g_loggingOn = 1;
    std::snprintf(g_logPath, sizeof(g_logPath), "%s", path);
    RslDebugCloseLog();
    return 0;
}
