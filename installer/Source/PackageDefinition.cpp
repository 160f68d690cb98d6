// The package definition ("qz*.xml", root "qtz_package") and the installer XML ("install.xml",
// root "qtz_install") of a package folder, and the name, description and version answers.
#include <cstring>

#include "installer/Source/BaseComponent.h"
#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"

namespace {

// A decimal number as the run-time library's text-to-integer conversion reads it: leading white
// space, an optional sign, digits; anything else gives 0.
int32_t DecimalValue(const char16_t* text) {
    if (text == nullptr) return 0;
    while (qtz::IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == u'-' || *text == u'+') negative = *text++ == u'-';
    int64_t v = 0;
    while (*text >= u'0' && *text <= u'9') {
        v = v * 10 + (*text++ - u'0');
        if (v > 0x80000000ll) v = 0x80000000ll;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFF) v = 0x7FFFFFFF;
    return static_cast<int32_t>(v);
}

const char16_t* FirstText(const CQtzXMLNode* node) {
    if (node == nullptr) return nullptr;
    const CQtzXMLNode* child = node->GetFirstChild();
    if (child == nullptr || child->GetType() != CQtzXMLNode::kText) return nullptr;
    return child->GetText();
}

struct EditionName {
    const char16_t* name;
    uint16_t mask;
};
constexpr EditionName kEditions[] = {
    {u"", 0xFFFF},         {u"srvr", 0xFF05},     {u"core", 0xFF0A},   {u"r2", 0xFF0C},
    {u"r2srvr", 0xFF04},   {u"r2core", 0xFF08},   {u"sbs", 0x0205},    {u"sbsr2", 0x0204},
    {u"dc", 0x040F},       {u"dcsrvr", 0x0405},   {u"dccore", 0x040A}, {u"dcr2", 0x040C},
    {u"dcr2srvr", 0x0404}, {u"dcr2core", 0x0408}, {u"ebs", 0x0206},    {u"ebsr2", 0x0207},
};

uint16_t EditionMask(const char16_t* attribute) {
    if (attribute == nullptr) return 0xFFFF;
    CStr lower(attribute);
    lower.MakeLower();
    for (const auto& e : kEditions)
        if (lower.Text() == e.name) return e.mask;
    return 0x0000;
}

bool IsYes(const char16_t* value) {
    return value != nullptr && qtz::CompareNoCase(value, u"yes") == 0;
}

}  // namespace

int CBaseComponent::FindPackageDefinition(char16_t* buffer, int capacity) {
    const std::vector<std::u16string> names = FindFiles(u"qz*.xml");
    for (const std::u16string& name : names) {
        CQtzXMLReader reader;
        if (reader.Load(name.c_str()) != QTZXML_OK || !reader.IsLoaded()) continue;
        if (reader.FindChild(nullptr, u"qtz_package", nullptr, nullptr) == nullptr) continue;
        if (capacity > 0) qtz::CopyTruncated(buffer, static_cast<size_t>(capacity), name);
        return 1;
    }
    // None to use: the setup log says why of each, so that the component's silence (no name,
    // no tool) has a reason a user can act on.
    if (names.empty())
        log_->WriteF(LOG_SETUP, LOG_SEV_ERROR, QTZ_FILE, __LINE__,
                     u"No package definition (qz*.xml) in the package directory.\r\n");
    for (const std::u16string& name : names) {
        CQtzXMLReader reader;
        const int load = reader.Load(name.c_str());
        const char16_t* why = load == QTZXML_OPEN_FAILED
                                  ? u"it cannot be opened (it must be a regular file)"
                              : load == QTZXML_PARSE_FAILED || load == QTZXML_READ_FAILED
                                  ? u"it is not a well-formed XML document (cut short, damaged, or "
                                    u"expanding without end)"
                                  : u"it holds no <qtz_package> document";
        log_->WriteF(LOG_SETUP, LOG_SEV_ERROR, QTZ_FILE, __LINE__,
                     u"Package definition %s cannot be used: %s.\r\n", name, why);
    }
    return 0;
}

int CBaseComponent::ReadPackageDefinition(const char16_t* fileName) {
    if (fileName == nullptr || *fileName == 0) return 4;
    if (packageReader_ != nullptr) return 1;
    packageReader_ = new CQtzXMLReader();
    int load = packageReader_->Load(fileName);
    if (load != QTZXML_OK) return load;
    if (!packageReader_->IsLoaded()) return 3;
    CQtzXMLReader& r = *packageReader_;
    CQtzXMLNode* package = r.FindChild(nullptr, u"qtz_package", nullptr, nullptr);
    if (package == nullptr) return 0;

    // Package name: the file name without its four-character extension. A name shorter than
    // the extension leaves no name at all.
    if (const char16_t* text = FirstText(package->FindChildByName(u"filename"))) {
        std::u16string name = text;
        if (name.size() > 127) name.resize(127);
        name.resize(name.size() >= 4 ? name.size() - 4 : 0);
        qtz::CopyTruncated(packageName_, 128, name);
    }

    // Tool path: the first candidate that exists as a file, else the first candidate.
    if (CQtzXMLNode* keys = package->FindChildByName(u"sw_keys")) {
        for (CQtzXMLNode* and_ = keys->FindChildByName(u"sw_keys_and"); and_;
             and_ = and_->GetNextSibling()) {
            CQtzXMLNode* key = and_->FindChildByName(u"sw_key");
            const char16_t* file = key ? key->GetAttribute(u"name") : nullptr;
            if (file == nullptr) continue;
            std::u16string dir;
            if (const char16_t* text = FirstText(key->FindChildByName(u"sw_key_expectedpath")))
                dir = text;
            std::u16string joined = dir;
            if (joined.empty() || joined.back() != u'\\') joined += u'\\';
            joined += file;
            char16_t expanded[QTZ_MAX_PATH];
            if (ExpandEnvironmentText(joined.c_str(), expanded, QTZ_MAX_PATH) == 0) continue;
            if (toolPath_.IsEmpty()) toolPath_.Assign(expanded);
            if (FileExists(expanded)) {
                toolPath_.Assign(expanded);
                break;
            }
        }
    }

    // Install capabilities.
    if (CQtzXMLNode* installation = package->FindChildByName(u"installation")) {
        if (CQtzXMLNode* install = installation->FindChildByName(u"install")) {
            if (CQtzXMLNode* caps = install->FindChildByName(u"install_caps")) {
                if (const char16_t* silent = caps->GetAttribute(u"silent"))
                    silentCapable_ = IsYes(silent);
            }
            if (CQtzXMLNode* reboot = install->FindChildByName(u"reboot_required")) {
                if (const char16_t* value = reboot->GetAttribute(u"value"))
                    rebootRequired_ = IsYes(value);
            }
        }
    }

    CQtzXMLNode* prerequisites = package->FindChildByName(u"prerequisites");
    if (prerequisites != nullptr) {
        if (CQtzXMLNode* disk = prerequisites->FindChildByName(u"required_diskspace"))
            requiredDiskSpaceKb_ =
                static_cast<uint32_t>(DecimalValue(disk->GetAttribute(u"size_kb")));

        if (CQtzXMLNode* devices = prerequisites->FindChildByName(u"supported_devices")) {
            for (CQtzXMLNode* and_ = devices->FindChildByName(u"supported_devices_and"); and_;
                 and_ = and_->FindNextSiblingByName(u"supported_devices_and")) {
                CQtzXMLNode* device = and_->FindChildByName(u"supported_device");
                if (device == nullptr) continue;
                const char16_t* type = device->GetAttribute(u"type");
                if (type == nullptr) continue;
                if (qtz::CompareNoCase(type, u"pci") == 0) {
                    std::u16string id;
                    for (const char16_t* part : {u"ven", u"dev", u"subven", u"subdev"}) {
                        CQtzXMLNode* data =
                            r.FindChild(device, u"supported_device_data", u"name", part);
                        if (const char16_t* text = FirstText(data)) id += text;
                        if (id.size() > 64) id.resize(64);
                    }
                    CStr hardwareId;
                    FormatPciHardwareId(hardwareId, id.c_str());
                    supportedDevices_.push_back(hardwareId);
                    continue;
                }
                bool eisa = qtz::CompareNoCase(type, u"eisa") == 0;
                bool pnp = qtz::CompareNoCase(type, u"pnp") == 0;
                bool scsi = qtz::CompareNoCase(type, u"scsi") == 0;
                if (!eisa && !pnp && !scsi) continue;
                CQtzXMLNode* data = device->FindChildByName(u"supported_device_data");
                const char16_t* dataName = data ? data->GetAttribute(u"name") : nullptr;
                const char16_t* text = FirstText(data);
                if (dataName == nullptr || qtz::CompareNoCase(dataName, u"id") != 0 ||
                    text == nullptr)
                    continue;
                if (eisa) {
                    CStr hardwareId;
                    FormatPciHardwareId(hardwareId, text);
                    supportedDevices_.push_back(hardwareId);
                } else if (pnp) {
                    supportedDevices_.emplace_back(text);
                } else {
                    scsiIds_.emplace_back(text);
                }
            }
        }

        if (CQtzXMLNode* systems = prerequisites->FindChildByName(u"supported_operating_systems")) {
            for (CQtzXMLNode* os = systems->FindChildByName(u"supported_operating_system"); os;
                 os = os->FindNextSiblingByName(u"supported_operating_system")) {
                SupportedOSRecord rec;
                std::memset(&rec, 0, sizeof rec);
                qtz::CopyTruncated(
                    rec.platform, 64,
                    os->GetAttribute(u"platform") ? os->GetAttribute(u"platform") : u"");
                const char16_t* major = os->GetAttribute(u"major");
                const char16_t* minor = os->GetAttribute(u"minor");
                const char16_t* sr = os->GetAttribute(u"sr");
                rec.major = major ? DecimalValue(major) : -1;
                rec.minor = minor ? DecimalValue(minor) : -1;
                rec.servicePack = sr ? DecimalValue(sr) : -1;
                rec.editionMask = EditionMask(os->GetAttribute(u"edition"));
                // Server Core from version 10 on accepts every edition.
                if (rec.editionMask == 0xFF0A && rec.major >= 10 && rec.minor >= 0)
                    rec.editionMask = 0xFFFF;
                supportedOS_.push_back(rec);
            }
        }
    }
    return 0;
}

int CBaseComponent::ReadInstallerXml(const char16_t* fileName) {
    if (fileName == nullptr || *fileName == 0) return 4;
    uint32_t major = PlatformMajorVersion();
    const char16_t* element = major == 4   ? u"inf_file_nt4"
                              : major == 5 ? u"inf_file_nt5"
                                           : u"inf_file";
    CQtzXMLReader r;
    int load = r.Load(fileName);
    if (load != QTZXML_OK) return load;
    if (!r.IsLoaded()) return 3;
    CQtzXMLNode* install = r.FindChild(nullptr, u"qtz_install", nullptr, nullptr);
    if (install == nullptr) return 0;
    if (CQtzXMLNode* info = install->FindChildByName(u"inf_information")) {
        CQtzXMLNode* inf = info->FindChildByName(element);
        if (inf == nullptr) inf = info->FindChildByName(u"inf_file");
        if (inf != nullptr) {
            if (const char16_t* v = inf->GetAttribute(u"filename")) infFileName_.Assign(v);
            if (const char16_t* v = inf->GetAttribute(u"type")) {
                if (qtz::CompareNoCase(v, u"LEGACY") == 0)
                    installType_ = INSTALL_LEGACY;
                else if (qtz::CompareNoCase(v, u"PNP") == 0)
                    installType_ = INSTALL_PNP;
                else if (qtz::CompareNoCase(v, u"VIRTUAL") == 0)
                    installType_ = INSTALL_VIRTUAL;
            }
            if (const char16_t* v = inf->GetAttribute(u"section")) infSection_.Assign(v);
            if (const char16_t* v = inf->GetAttribute(u"service_name")) serviceName_.Assign(v);
        }
    }
    if (CQtzXMLNode* shell = install->FindChildByName(u"ShellExecute")) {
        if (CQtzXMLNode* info = shell->FindChildByName(u"ShellExecute_Info")) {
            if (const char16_t* v = info->GetAttribute(u"file"))
                ExpandEnvironmentText(v, shellExecuteFile_, 260);
            if (const char16_t* v = info->GetAttribute(u"DefaultDir"))
                ExpandEnvironmentText(v, shellExecuteDirectory_, 260);
        }
    }
    return 0;
}

int CBaseComponent::GetName(char16_t* buffer, int capacity, const char16_t* language) {
    if (packageReader_ == nullptr || capacity <= 0) return 0;
    CQtzXMLReader& r = *packageReader_;
    CQtzXMLNode* package = r.FindChild(nullptr, u"qtz_package", nullptr, nullptr);
    CQtzXMLNode* name = package ? package->FindChildByName(u"name") : nullptr;
    if (name == nullptr) return 0;
    CQtzXMLNode* xlate = r.FindChild(name, u"name_xlate", u"lang", language ? language : u"");
    if (xlate == nullptr) xlate = r.FindChild(name, u"name_xlate", u"lang", u"en");
    const char16_t* text = FirstText(xlate);
    if (text == nullptr) return 0;
    return qtz::CopyIfFits(buffer, static_cast<size_t>(capacity), text) ? 1 : 0;
}

int CBaseComponent::GetDescription(char16_t* buffer, int capacity, const char16_t* language) {
    if (packageReader_ == nullptr || capacity <= 0) return 0;
    CQtzXMLReader& r = *packageReader_;
    CQtzXMLNode* package = r.FindChild(nullptr, u"qtz_package", nullptr, nullptr);
    CQtzXMLNode* description = package ? package->FindChildByName(u"description") : nullptr;
    if (description == nullptr) return 0;
    CQtzXMLNode* xlate =
        r.FindChild(description, u"description_xlate", u"lang", language ? language : u"");
    if (xlate == nullptr) xlate = r.FindChild(description, u"description_xlate", u"lang", u"en");
    CQtzXMLNode* cdata = xlate ? xlate->FindChildByName(u"#CDATA") : nullptr;
    if (cdata == nullptr || cdata->GetText() == nullptr) return 0;
    return qtz::CopyIfFits(buffer, static_cast<size_t>(capacity), cdata->GetText()) ? 1 : 0;
}

int CBaseComponent::GetPackageVersion(char16_t* buffer, int capacity) {
    if (packageReader_ == nullptr || capacity <= 0) return 0;
    CQtzXMLNode* package = packageReader_->FindChild(nullptr, u"qtz_package", nullptr, nullptr);
    CQtzXMLNode* version = package ? package->FindChildByName(u"version") : nullptr;
    const char16_t* value = version ? version->GetAttribute(u"value") : nullptr;
    if (value == nullptr || *value == 0) return 0;
    return qtz::CopyIfFits(buffer, static_cast<size_t>(capacity), value) ? 1 : 0;
}
