// The framework's install machinery for driver packages described by the installer XML: an INF
// installed as a legacy service, as a Plug-and-Play driver for the supported devices present,
// or as a virtual device, optionally followed by a program opened through the shell. The
// firmware component replaces Install with its own flow, so the exports never reach this code.
#include "installer/Source/BaseComponent.h"
#include "installer/Source/DeviceList.h"
#include "installer/Source/Inf.h"
#include "installer/Source/QtzText.h"
#include "platform/win/shell.h"

namespace {

// English, French, Italian, German, Spanish, Japanese.
const char16_t* const kUnknownType[6] = {
    u"Unknown INF file type -- installation will not continue.",
    u"Type de fichier INF inconnu -- installation interrompue",
    u"Unknown INF file type -- installation will not continue.",
    u"Unbekannter INF-Dateityp -- die Installation wird nicht fortgesetzt",
    u"Tipo de archivo INF desconocido. La instalación no continuará.",
    u"不明なINFファイル タイプです -- インストールを続行できません",
};
const char16_t* const kShellExecuteFailed[6] = {
    u"An error occurred during the ShellExecute command.",
    u"An error occurred during the ShellExecute command.",
    u"An error occurred during the ShellExecute command.",
    u"An error occurred during the ShellExecute command.",
    u"An error occurred during the ShellExecute command.",
    u"An error occurred during the ShellExecute command.",
};
const char16_t* const kNoSupportedDevices[6] = {
    u"No supported devices were specified.",
    u"Aucun périphérique pris en charge n'a été spécifié",
    u"No supported devices were specified.",
    u"Es wurden keine unterstützten Treiber angegeben",
    u"No se especificó ningún dispositivo compatible.",
    u"サポートされているデバイスが指定されていません。",
};
// The driver installer's results. Only their English texts are known; every language shows them.
const char16_t* const kNoDevicesFound[6] = {
    u"No devices were found to install.", u"No devices were found to install.",
    u"No devices were found to install.", u"No devices were found to install.",
    u"No devices were found to install.", u"No devices were found to install.",
};
const char16_t* const kInstallError[6] = {
    u"An error occurred during installation.", u"An error occurred during installation.",
    u"An error occurred during installation.", u"An error occurred during installation.",
    u"An error occurred during installation.", u"An error occurred during installation.",
};
constexpr const char16_t* kDeviceFailedText =
    u"Installation failed on at least one device.  One of the devices may have been deleted "
    u"through Device Manager and a reboot may be necessary to complete the driver installation for "
    u"this device.";
const char16_t* const kDeviceFailed[6] = {kDeviceFailedText, kDeviceFailedText, kDeviceFailedText,
                                          kDeviceFailedText, kDeviceFailedText, kDeviceFailedText};

void Put(char16_t* message, int capacity, const char16_t* text) {
    if (message != nullptr && capacity > 0)
        qtz::CopyTruncated(message, static_cast<size_t>(capacity), text);
}

// An INF-installed service name, for comparing two INFs' drivers.
std::u16string InfServiceName(const char16_t* infPath) {
    CInf inf(infPath);
    char16_t name[256] = {};
    if (inf.IsOpen()) inf.GetServiceName(nullptr, name, 256);
    return name;
}

}  // namespace

int CBaseComponent::Install(int silent, int reserved, char16_t* message, int capacity,
                            const char16_t* language) {
    log_->WriteF(LOG_BOTH_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"Initiating installation... ");
    int result = 0;
    switch (installType_) {
        case INSTALL_LEGACY:
            log_->WriteF(LOG_SETUP, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"\r\n");
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                         u"Type=LEGACY\r\n");
            result = InstallLegacy(silent, reserved, message, capacity, language);
            break;
        case INSTALL_PNP:
            log_->WriteF(LOG_SETUP, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"\r\n");
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Type=PNP\r\n");
            result = InstallPnP(silent, reserved, message, capacity, language);
            break;
        case INSTALL_VIRTUAL:
            log_->WriteF(LOG_SETUP, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"\r\n");
            log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                         u"Type=LEGACY\r\n");
            result = InstallVirtual(silent, reserved, message, capacity, language);
            break;
        default:
            Put(message, capacity, LocalizedText(kUnknownType, language));
            log_->WriteF(LOG_BOTH_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"\r\n");
            log_->WriteF(LOG_BOTH_CONTINUE, LOG_SEV_ERROR, QTZ_FILE, __LINE__, u"%s\r\n",
                         kUnknownType[0]);
            result = 0;
            break;
    }
    if (shellExecuteFile_[0] == 0) return result;
    log_->WriteF(LOG_VERBOSE, LOG_SEV_NONE, QTZ_FILE, __LINE__,
                 u"Executing ShellExecute command - open %s... ", shellExecuteFile_);
    intptr_t shell = win::ShellExecuteW(nullptr, u"open", shellExecuteFile_, nullptr,
                                        shellExecuteDirectory_, win::SW_HIDE);
    if (shell <= 32) {
        Put(message, capacity, LocalizedText(kShellExecuteFailed, language));
        log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Failed!\r\n");
        return 0;
    }
    log_->WriteF(LOG_VERBOSE_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"Done.\r\n");
    return result;
}

int CBaseComponent::InstallLegacy(int, int, char16_t*, int, const char16_t*) {
    CInf inf(infFileName_.GetString());
    if (!inf.IsOpen()) return 0;
    int reboot = 0;
    int ok = infSection_.IsEmpty() ? inf.Install(&reboot)
                                   : inf.InstallSection(infSection_.GetString(), &reboot, 1);
    if (!ok) return 0;
    return rebootRequired_ || reboot ? 2 : 1;
}

int CBaseComponent::InstallVirtual(int, int, char16_t*, int, const char16_t*) {
    CInf inf(infFileName_.GetString());
    if (!inf.IsOpen()) return 0;
    inf.SetVirtualDevice(1);
    int reboot = 0;
    int ok = infSection_.IsEmpty() ? inf.Install(&reboot)
                                   : inf.InstallSection(infSection_.GetString(), &reboot, 1);
    if (!ok) return 0;
    return rebootRequired_ || reboot ? 2 : 1;
}

int CBaseComponent::InstallPnP(int, int, char16_t* message, int capacity,
                               const char16_t* language) {
    if (supportedDevices_.empty()) {
        const char16_t* text = LocalizedText(kNoSupportedDevices, language);
        Put(message, capacity, text);
        log_->WriteF(LOG_BOTH_CONTINUE, LOG_SEV_NONE, QTZ_FILE, __LINE__, u"%s\r\n", text);
        return 0;
    }
    CWin2000PnPDriver driver(infFileName_.GetString(), 1);
    int foreignDriverKept = 0;
    std::u16string ownService;
    bool ownServiceRead = false;
    for (const CStr& id : supportedDevices_) {
        DeviceInstanceRecord device;
        if (!IsDevicePresent(id.GetString(), &device)) continue;
        if (!noOverwrite_) {
            driver.AddHardwareId(id.GetString());
            continue;
        }
        bool noDriver = device.driver.description[0] == 0 && device.detail.infFileName[0] == 0;
        if (noDriver || device.TestDriverFlags(win::DNF_INBOX_DRIVER) != 0) {
            driver.AddHardwareId(id.GetString());
            continue;
        }
        if (!ownServiceRead) {
            ownService = InfServiceName(infFileName_.GetString());
            ownServiceRead = true;
        }
        std::u16string theirs = InfServiceName(device.detail.infFileName);
        if (qtz::EqualsNoCase(ownService, theirs)) {
            driver.AddHardwareId(id.GetString());
        } else {
            foreignDriverKept = 1;
        }
    }
    switch (driver.Install(noOverwrite_, foreignDriverKept)) {
        case 0:
            return rebootRequired_ || driver.GetRebootRequired() ? 2 : 1;
        case 1:
            Put(message, capacity, LocalizedText(kNoDevicesFound, language));
            return 0;
        case 2:
        case 3:
            Put(message, capacity, LocalizedText(kInstallError, language));
            return 0;
        case 4:
            Put(message, capacity, LocalizedText(kDeviceFailed, language));
            return 0;
        default:
            return 0;
    }
}
