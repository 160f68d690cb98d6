// The inventory reports and the adapter records on simulated machines of test adapters whose
// NVM is kept in flash: the text inventory, the DeviceInventory / DeviceUpdate XML and the
// second inventory XML, each written after a discovery and after an update and compared whole
// (every written document also well-formed under xmllint); the module elements of every state;
// and the adapter records of oem_get_adapter_info, which never go past the caller's room.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_custom3.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_front_end.h"
#include "rsl/rsl_log.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/rsl_machine.h"
#include "tests/rsl/rsl_passes.h"
#include "tests/rsl/xml_check.h"
#include "tests/support/temp_root.h"

namespace {

using namespace rsltest;

constexpr uint32_t kOld = 0x80000100, kNew = 0x80000200;
constexpr size_t kImageSize = 0x1000;
// Texts that XML must escape, in the product name the family gives and in the VPD.
const char kBranding[] = "Romsmith <test> & \"adapter\"";
const char kBrandingXml[] = "Romsmith &lt;test&gt; &amp; &quot;adapter&quot;";

std::string NvmImage(uint32_t eTrack, char fill) {
    std::string image(kImageSize, fill);
    image[0] = 0x40;
    for (int i = 0; i < 4; ++i) image[0x54 + i] = static_cast<char>(eTrack >> (8 * i));
    return image;
}

// A VPD of an identifier string, a read-only area (PN, V0 with the family version FFV1.2.3, RV)
// and a read-write area (V1), as EEPROM words from word 0x100, with the pointer at word 0x2F.
void AddVpd(std::vector<uint16_t>* eeprom) {
    std::string id = "Adapter <B> & 'C'";
    std::string b;
    auto put16 = [&](size_t n) {
        b.push_back(static_cast<char>(n & 0xFF));
        b.push_back(static_cast<char>(n >> 8));
    };
    b.push_back('\x82');
    put16(id.size());
    b += id;
    std::string ro =
        "PN\x06"
        "A1B2C3"
        "V0\x08"
        "FFV1.2.3";
    b.push_back('\x90');
    put16(ro.size() + 4);
    b += ro;
    b += "RV\x01";
    uint8_t sum = 0;
    for (char c : b) sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    b.push_back(static_cast<char>(-sum));
    std::string rw =
        "V1\x05"
        "x<y&z";
    b.push_back('\x91');
    put16(rw.size());
    b += rw;
    b.push_back('\x78');
    if (b.size() % 2 != 0) b.push_back('\0');
    (*eeprom)[0x2F] = 0x100;
    for (size_t i = 0; i < b.size(); i += 2)
        (*eeprom)[0x100 + i / 2] =
            static_cast<uint16_t>(static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8);
}

// An adapter whose flash holds an NVM image at kOld; its MAC address 027A5C0000nn.
Function FlashAdapter(const char* location, uint16_t subsystem, uint8_t mac, bool vpd = false) {
    Function f = Adapter(location, subsystem);
    f.eeprom = Eeprom({{0, 0x7A02}, {1, 0x005C}, {2, static_cast<uint16_t>(mac << 8)}});
    if (vpd) AddVpd(&f.eeprom);
    f.flash = true;
    f.flashStart = NvmImage(kOld, '\x11');
    return f;
}

std::string ReadAll(const std::string& path) {
    return testsupport::ReadFile(path);
}

// The steps of a discovery on the machine, then those of an update, with the lists they make.
class Steps {
  public:
    explicit Steps(const std::string& package) {
        RslSetStaticArchivePath(package.c_str());
        ok_ = RslGetDevicesList(&devices_, nullptr) == 0 &&
              RslReadConfigFile((package + "zeboromsmith.cfg").c_str(), &configs_,
                                RSL_CONFIG_TEXT) == 0;
        RslInitializeDevices(&devices_, &failed_, nullptr);
        ok_ = ok_ && RslFilterDevicesByConfigList(&devices_, &configs_, nullptr) == 0 &&
              RslUpdateDevicesList(&devices_, &configs_, 1) == 0;
        RslInventoryDevices(&devices_, RSL_INVENTORY_PRE_UPDATE);
    }
    ~Steps() {
        RslFreeConfigList(&configs_);
        RslFreeDevicesList(&devices_, 1);
        RslFreeDevicesList(&failed_, 1);
        RslReleaseSystemDevices();
        RslUpdatePhase = 0;
    }
    Steps(const Steps&) = delete;
    Steps& operator=(const Steps&) = delete;
    bool ok() const { return ok_; }
    RSL_STATUS Update() {
        RSL_STATUS status = RslUpdateDevices(&devices_);
        RslInventoryDevices(&devices_, RSL_INVENTORY_POST_UPDATE);
        return status;
    }
    RslList* devices() { return &devices_; }
    RslList* failed() { return &failed_; }
    RSL_DEVICE* at(size_t i) {
        RslListItem* item = RslListGetFirstItem(&devices_);
        while (item != nullptr && i-- > 0) item = RslListGetNextItem(item);
        return item != nullptr ? static_cast<RSL_DEVICE*>(RslListGetItemData(item)) : nullptr;
    }

  private:
    RslList devices_ = {};
    RslList failed_ = {};
    RslList configs_ = {};
    bool ok_ = false;
};

class Reports : public Passes {
  protected:
    void StartRoad(const std::vector<Function>& functions) {
        options_.eTrackInFlash = true;
        options_.branding = kBranding;
        Start(functions, 0x30004, 2);
        File("nvm.bin", NvmImage(kNew, '\x22'));
    }
    // The report of a format written to a file, which must be well-formed.
    std::string Written(Steps* steps, uint32_t format, RSL_STATUS expected = 0) {
        std::string path = run_.file("report" + std::to_string(++reports_) + ".xml");
        EXPECT_EQ(RslLogInventory(steps->devices(), steps->failed(), 0, path.c_str(), format),
                  expected);
        std::string messages;
        EXPECT_TRUE(testsupport::XmlIsWellFormed(path, &messages)) << messages << ReadAll(path);
        return ReadAll(path);
    }
    // The text inventory: exactly the lines it writes.
    std::string Text(Steps* steps) {
        LogCapture log("0");
        EXPECT_EQ(RslLogInventory(steps->devices(), steps->failed(), 0, "", RSL_INVENTORY_TEXT),
                  0u);
        return log.Text();
    }
    int reports_ = 0;
};

// ---- Each report after a discovery and after an update ------------------------------------------

std::string Display() {
    return std::string("display=\"") + kBrandingXml + "\"";
}

std::string InstanceHead(int bus, int function, int functions, int subsystem, int device = 0x7E57) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "\t<Instance vendor=\"7A5C\" device=\"%X\" subdevice=\"%X\" subvendor=\"7A5C\" "
                  "bus=\"%d\" dev=\"0\" func=\"%d\" port_id=\"Port %d of %d\" ",
                  device, subsystem, bus, function, function + 1, functions);
    return text + Display() + ">\n";
}

const char kVpdXml[] =
    "\t\t<VPD>\n"
    "\t\t\t<VPDField type=\"String\">Adapter &lt;B&gt; &amp; &apos;C&apos;</VPDField>\n"
    "\t\t\t<VPDField type=\"Readable\" key=\"PN\">A1B2C3</VPDField>\n"
    "\t\t\t<VPDField type=\"Readable\" key=\"V0\">FFV1.2.3</VPDField>\n"
    "\t\t\t<VPDField type=\"Checksum\" key=\"RV\">26</VPDField>\n"
    "\t\t\t<VPDField type=\"Writable\" key=\"V1\">x&lt;y&amp;z</VPDField>\n"
    "\t\t</VPD>\n";

std::string MacXml(int last) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "\t\t<MACAddresses>\n\t\t\t<MAC address=\"027A5C0000%02X\">\n\t\t\t</MAC>\n"
                  "\t\t</MACAddresses>\n",
                  last);
    return text;
}

const char kNvmBefore[] =
    "\t\t<Module type=\"NVM\" version=\"80000100\" display=\"\" update=\"1\">\n\t\t</Module>\n";
const char kNvmAfter[] =
    "\t\t<Module type=\"NVM\" version=\"80000200\" previous_version=\"80000100\" display=\"\">\n"
    "\t\t\t<Status result=\"Success\" id=\"0\">All operations completed successfully.</Status>\n"
    "\t\t</Module>\n";

std::string DeviceInventory(const std::string& nvm) {
    return InstanceHead(3, 0, 2, 1) + nvm + kVpdXml + MacXml(1) + "\t</Instance>\n" +
           InstanceHead(3, 1, 2, 1) + nvm + kVpdXml + MacXml(2) + "\t</Instance>\n" +
           InstanceHead(4, 0, 1, 2) + nvm + MacXml(3) + "\t</Instance>\n" +
           InstanceHead(5, 0, 1, 1, 0x7E58) +
           "\t\t<Status result=\"fail\" id=\"8\">An error occurred accessing the port</Status>\n"
           "\t</Instance>\n";
}

std::string SvmDevice(int bus, int function, int subsystem, const char* version, bool execution) {
    char head[256];
    std::snprintf(head, sizeof head,
                  "\t<Device vendorID=\"7A5C\" deviceID=\"7E57\" subVendorID=\"7A5C\" "
                  "subDeviceID=\"%04X\" bus=\"%d\" device=\"0\" function=\"%d\" ",
                  subsystem, bus, function);
    std::string text = head + Display() + ">\n\t\t<Application componentType=\"FRMW\" version=\"" +
                       version + "\" " + Display();
    if (!execution) return text + "/>\n\t</Device>\n";
    return text + ">\n\t\t\t<Package version=\"" + version +
           "\"/>\n\t\t\t<SPStatus result=\"true\">\n"
           "\t\t\t\t<Message id=\"0\">All operations completed successfully</Message>\n"
           "\t\t\t</SPStatus>\n\t\t</Application>\n\t</Device>\n";
}

// The text inventory of the first adapter: before the update the flash is to be written with
// the package's eTrack id, after it the adapter runs that id.
std::string FirstAdapterText(bool updated) {
    std::string text = std::string("RSL_INFO:    [00:003:00:00]: ") + kBranding +
                       "\n"
                       "RSL_INFO:    \tVendor                 : 7A5C\n"
                       "RSL_INFO:    \tDevice                 : 7E57\n"
                       "RSL_INFO:    \tSubvendor              : 7A5C\n"
                       "RSL_INFO:    \tSubdevice              : 1\n"
                       "RSL_INFO:    \tRevision               : 0\n"
                       "RSL_INFO:    \tLAN MAC                : 027A5C000001\n"
                       "RSL_INFO:    \tAlt MAC                : 000000000000\n"
                       "RSL_INFO:    \tSAN MAC                : 000000000000\n"
                       "RSL_INFO:    \tETrackId               : " +
                       (updated ? "80000200" : "80000100") +
                       "\n"
                       "RSL_INFO:    \tNVM Version            :  \n"
                       "RSL_INFO:    \tFlash update           : " +
                       (updated ? "Update Not Available" : "Update Required") +
                       "\n"
                       "RSL_INFO:    \t  size                 : 1048576\n"
                       "RSL_INFO:    \tVPD status:            : Valid\n"
                       "RSL_INFO:    \tVPD size               : 59\n"
                       "RSL_INFO:    \tNVM update             : No config file entry\n"
                       "RSL_INFO:    \t  checksum             : Invalid\n"
                       "RSL_INFO:    \tOROM update            : No config file entry\n"
                       "RSL_INFO:    \t  CIVD                 : 0.0.0\n";
    if (!updated)
        text +=
            "RSL_INFO:    \tUpdate information\nRSL_INFO:    \t  ETrackID             : 80000200\n";
    return text + "RSL_INFO:    [00:003:00:01]: ";
}

TEST_F(Reports, EachReportAfterADiscoveryAndAfterAnUpdate) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1, true), FlashAdapter("0000:03:00.1", 1, 2),
               FlashAdapter("0000:04:00.0", 2, 3), Bare("0000:05:00.0", kUnopenable)});
    Config(Section("    NVM IMAGE: nvm.bin\n    RESET TYPE: REBOOT\n", "0001") +
           Section("    NVM IMAGE: nvm.bin\n    RESET TYPE: POWER\n", "0002"));
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());

    std::string text = Text(&steps);
    EXPECT_EQ(text.find(FirstAdapterText(false)), 0u) << text;
    EXPECT_EQ(Count(text, "RSL_INFO:    \tUpdate information\n"), 3u) << text;
    EXPECT_EQ(Written(&steps, RSL_INVENTORY_XML), header + "<DeviceInventory lang=\"en\">\n" +
                                                      DeviceInventory(kNvmBefore) +
                                                      "</DeviceInventory>\n");
    EXPECT_EQ(Written(&steps, RSL_INVENTORY_XML_CUSTOM3),
              header + "<SVMInventory lang=\"en\">\n" + SvmDevice(3, 0, 1, "1.2.3", false) +
                  SvmDevice(3, 1, 1, "1.2.3", false) + SvmDevice(4, 0, 2, "0.0.0", false) +
                  "</SVMInventory>\n");

    {
        LogCapture log;
        ASSERT_EQ(steps.Update(), 0u) << log.Text();
    }
    text = Text(&steps);
    EXPECT_EQ(text.find(FirstAdapterText(true)), 0u) << text;
    EXPECT_FALSE(Contains(text, "Update information")) << text;
    // The two reset types of the updated adapters, in list order: reboot, then power cycle.
    EXPECT_EQ(Written(&steps, RSL_INVENTORY_XML),
              header + "<DeviceUpdate lang=\"en\">\n" + DeviceInventory(kNvmAfter) +
                  "\t<NextUpdateAvailable> 0 </NextUpdateAvailable>\n"
                  "\t<RebootRequired> 1 </RebootRequired>\n"
                  "\t<PowerCycleRequired> 1 </PowerCycleRequired>\n"
                  "</DeviceUpdate>\n");
    // A device without a family version reports the configuration's version instead.
    EXPECT_EQ(Written(&steps, RSL_INVENTORY_XML_CUSTOM3),
              header + "<SVMExecution lang=\"en\">\n" + SvmDevice(3, 0, 1, "1.2.3", true) +
                  SvmDevice(3, 1, 1, "1.2.3", true) + SvmDevice(4, 0, 2, "1.11.0", true) +
                  "\t<RebootRequired>1</RebootRequired>\n</SVMExecution>\n");
}

TEST_F(Reports, AReportedRebootGivesWayToAPowerCycleReportedBeforeIt) {
    const struct {
        const char *first, *second;
        const char* summary;
    } kCases[] = {
        {"REBOOT", "POWER",
         "\t<RebootRequired> 1 </RebootRequired>\n\t<PowerCycleRequired> 1 "
         "</PowerCycleRequired>\n"},
        {"POWER", "REBOOT",
         "\t<RebootRequired> 0 </RebootRequired>\n\t<PowerCycleRequired> 1 "
         "</PowerCycleRequired>\n"},
        {"REBOOT", "NONE",
         "\t<RebootRequired> 1 </RebootRequired>\n\t<PowerCycleRequired> 0 "
         "</PowerCycleRequired>\n"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.first) + ", " + c.second);
        StartRoad({FlashAdapter("0000:03:00.0", 1, 1), FlashAdapter("0000:04:00.0", 2, 2)});
        Config(Section(std::string("    NVM IMAGE: nvm.bin\n    RESET TYPE: ") + c.first + "\n",
                       "0001") +
               Section(std::string("    NVM IMAGE: nvm.bin\n    RESET TYPE: ") + c.second + "\n",
                       "0002"));
        {
            Steps steps(Package());
            ASSERT_TRUE(steps.ok());
            LogCapture log;
            ASSERT_EQ(steps.Update(), 0u) << log.Text();
            EXPECT_TRUE(Contains(Written(&steps, RSL_INVENTORY_XML), c.summary));
        }
        TearDown();
    }
}

// ---- Module elements of every state -------------------------------------------------------------

void AddOromEntry(RSL_DEVICE* d, uint32_t type, std::vector<uint8_t> installed,
                  std::vector<uint8_t> before, std::vector<uint8_t> configured, uint32_t presence,
                  uint8_t checksum) {
    RSL_OROM_VERSION_ENTRY e = {};
    e.Type = type;
    std::memcpy(e.InstalledVersion, installed.data(), 4);
    std::memcpy(e.VersionBeforeUpdate, before.data(), 4);
    std::memcpy(e.ConfiguredVersion, configured.data(), 4);
    e.Presence = presence;
    e.ChecksumFlag = checksum;
    ASSERT_EQ(RslListAddItemData(&d->OromVersionList, &e, sizeof e), 0u);
}

// The body of a device's Instance element (after its first line), and the two summary bytes.
std::string InstanceBody(const std::string& dir, const RSL_DEVICE* d, uint8_t* reboot,
                         uint8_t* power) {
    std::string path = dir + "/instance.xml";
    std::FILE* file = std::fopen(path.c_str(), "w");
    _RslLogInventoryXmlForDevice(file, d, 1, reboot, power);
    std::fclose(file);
    std::string text = ReadAll(path);
    return text.substr(text.find('\n') + 1);
}

const char kPlainMac[] =
    "\t\t<MACAddresses>\n\t\t\t<MAC address=\"027A5C000001\">\n\t\t\t</MAC>\n\t\t</MACAddresses>\n"
    "\t</Instance>\n";

TEST_F(Reports, ModuleElementsFollowThePhaseAndTheModuleStates) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1)});
    Config(Section("    NVM IMAGE: nvm.bin\n    RESET TYPE: REBOOT\n"));
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    RSL_DEVICE* d = steps.at(0);
    ASSERT_NE(d, nullptr);
    AddOromEntry(d, 1, {1, 2, 3, 0}, {1, 1, 0, 0}, {1, 3, 0, 0}, 0x3, 1);
    AddOromEntry(d, 6, {2, 0, 1, 0}, {2, 0, 0, 0}, {0, 0, 0, 0}, 0x1, 0);
    AddOromEntry(d, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {4, 0, 0, 0}, 0x2, 0);  // package only
    d->DeviceETrackId = kNew;
    d->ETrackIdBeforeUpdate = kOld;
    const std::string updatedOrom =
        "\t\t<Module type=\"PXE\" version=\"1.2.3\" previous_version=\"1.1.0\" display=\"\">\n"
        "%STATUS%\t\t</Module>\n"
        "\t\t<Module type=\"EFI\" version=\"2.0.1\" previous_version=\"2.0.0\" display=\"\">\n"
        "%STATUS%\t\t</Module>\n";
    const std::string plainOrom =
        "\t\t<Module type=\"PXE\" version=\"1.2.3\" display=\"\">\n\t\t</Module>\n"
        "\t\t<Module type=\"EFI\" version=\"2.0.1\" display=\"\">\n\t\t</Module>\n";
    const char kSuccess[] =
        "\t\t\t<Status result=\"Success\" id=\"0\">All operations completed "
        "successfully.</Status>\n";
    const char kFail[] =
        "\t\t\t<Status result=\"Fail\" id=\"6\">An error occurred when updating a "
        "module.</Status>\n";
    const std::string updatedNvm =
        "\t\t<Module type=\"NVM\" version=\"80000200\" previous_version=\"80000100\" "
        "display=\"\">\n%STATUS%\t\t</Module>\n";
    const std::string plainNvm =
        "\t\t<Module type=\"NVM\" version=\"80000200\" display=\"\">\n\t\t</Module>\n";
    auto with = [](std::string text, const std::string& status) {
        for (size_t at; (at = text.find("%STATUS%")) != std::string::npos;)
            text.replace(at, 8, status);
        return text;
    };
    const struct {
        const char* what;
        uint32_t phase;
        RSL_MODULE_STATUS orom, nvm;
        uint8_t skipOrom;
        uint32_t flags;
        std::string modules;
        uint8_t reboot;
    } kCases[] = {
        {"inventory, option ROM to be written",
         0,
         {2, 0, 0},
         {1, 0, 0},
         0,
         0,
         "\t\t<Module type=\"PXE\" version=\"1.2.3\" display=\"\" update=\"1\">\n\t\t</Module>\n"
         "\t\t<Module type=\"EFI\" version=\"2.0.1\" display=\"\" update=\"1\">\n\t\t</Module>\n"
         "\t\t<Module type=\"NVM\" version=\"80000200\" display=\"\" update=\"0\">\n"
         "\t\t</Module>\n",
         0},
        {"option ROM updated",
         1,
         {5, 0, 0},
         {6, 1, 0},
         0,
         0,
         with(updatedOrom, kSuccess) + plainNvm,
         0},
        {"NVM updated with its option ROM, and failed",
         1,
         {0, 0, 0},
         {5, 0, 6},
         0,
         0,
         with(updatedOrom, kFail) + with(updatedNvm, kFail),
         0},
        {"NVM updated, option ROM skipped by the option word",
         1,
         {0, 0, 0},
         {5, 0, 0},
         0,
         RSL_FLAG_SKIP_OROM,
         plainOrom + with(updatedNvm, kSuccess),
         1},
        {"NVM updated, option ROM skipped by the configuration",
         1,
         {0, 0, 0},
         {5, 0, 0},
         1,
         0,
         plainOrom + with(updatedNvm, kSuccess),
         1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        RslUpdatePhase = c.phase;
        d->Orom = c.orom;
        d->Nvm = c.nvm;
        d->SkipOrom = c.skipOrom;
        RslSetGlobalFlags(c.flags);
        uint8_t reboot = 0, power = 0;
        EXPECT_EQ(InstanceBody(run_.path(), d, &reboot, &power), c.modules + kPlainMac);
        EXPECT_EQ(reboot, c.reboot);
        EXPECT_EQ(power, 0);
        RslClearGlobalFlags(c.flags);
    }

    // A SAN or alternate address whose bytes are all 0x00 or 0xFF is not shown.
    RslUpdatePhase = 0;
    RslListRemoveAllItems(&d->OromVersionList);
    d->Nvm = {};
    const uint8_t kUnset[6] = {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00};
    const uint8_t kSet[6] = {0x00, 0xFF, 0xFF, 0x00, 0x00, 0x01};
    std::memcpy(d->SanMacAddress, kUnset, 6);
    std::memcpy(d->AltMacAddress, kSet, 6);
    uint8_t reboot = 0, power = 0;
    EXPECT_EQ(InstanceBody(run_.path(), d, &reboot, &power),
              "\t\t<Module type=\"NVM\" version=\"80000200\" display=\"\" update=\"0\">\n"
              "\t\t</Module>\n"
              "\t\t<MACAddresses>\n\t\t\t<MAC address=\"027A5C000001\">\n\t\t\t</MAC>\n"
              "\t\t\t<AltMAC address=\"00FFFF000001\">\n\t\t\t</AltMAC>\n\t\t</MACAddresses>\n"
              "\t</Instance>\n");
}

TEST_F(Reports, ThePlatformImageOfTheSwitchHost) {
    options_.branding = kBranding;
    Start({FlashAdapter("0000:03:00.0", 1, 1)}, 0x60001, 2);
    Config(Section(""));
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    RSL_DEVICE* d = steps.at(0);
    ASSERT_NE(d, nullptr);
    d->DevicePlatformVersion[0] = 0x1C;
    d->PlatformVersionBeforeUpdate[0] = 0x1A;
    d->DeviceETrackId = kOld;
    const char kNvm[] =
        "\t\t<Module type=\"NVM\" version=\"80000100\" display=\"\">\n\t\t</Module>\n";
    const struct {
        uint32_t phase;
        RSL_MODULE_STATUS platform;
        const char* modules;
    } kCases[] = {
        {0,
         {2, 0, 0},
         "\t\t<Module type=\"NVM\" version=\"80000100\" display=\"\" update=\"0\">\n\t\t</Module>\n"
         "\t\t<Module type=\"PAL\" version=\"0x1C\" update=\"1\">\n\t\t</Module>\n"},
        {1,
         {5, 0, 0},
         "\t\t<Module type=\"PAL\" version=\"0x1C\" previous_version=\"0x1A\">\n"
         "\t\t\t<Status result=\"Success\" id=\"0\">All operations completed "
         "successfully</Status>\n"
         "\t\t</Module>\n"},
        {1,
         {5, 0, 8},
         "\t\t<Module type=\"PAL\" version=\"0x1C\">\n"
         "\t\t\t<Status result=\"Fail\" id=\"8\">An error occurred accessing the device</Status>\n"
         "\t\t</Module>\n"},
        {1,
         {6, 1, 0},
         "\t\t<Module type=\"PAL\" version=\"0x1C\">\n"
         "\t\t\t<Status result=\"No update\" id=\"0\">All operations completed successfully"
         "</Status>\n\t\t</Module>\n"},
    };
    for (const auto& c : kCases) {
        RslUpdatePhase = c.phase;
        d->Platform = c.platform;
        uint8_t reboot = 0, power = 0;
        std::string expected = c.modules;
        if (c.phase == 1) expected = kNvm + expected;
        EXPECT_EQ(InstanceBody(run_.path(), d, &reboot, &power), expected + kPlainMac)
            << c.platform.State << " " << c.platform.Status;
    }
    // The text inventory: the platform image in place of the option ROM.
    LogCapture log("0");
    EXPECT_EQ(_RslLogInventoryText(steps.devices()), 0u);
    EXPECT_TRUE(Contains(log.Text(),
                         "RSL_INFO:    \tPAL update             : No config file "
                         "entry\nRSL_INFO:    \t  version              : 28\n"))
        << log.Text();
    EXPECT_FALSE(Contains(log.Text(), "OROM")) << log.Text();
}

// ---- The text inventory's option ROM ------------------------------------------------------------

TEST_F(Reports, TheTextInventoryShowsEveryOptionRomComponentWithItsChecksum) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1)});
    Config(Section(""));
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    RSL_DEVICE* d = steps.at(0);
    ASSERT_NE(d, nullptr);
    const uint8_t civd[4] = {0x04, 0x03, 0x02, 0x01};  // 0x01020304: 1.515.4
    std::memcpy(d->DeviceOromVersions + 5, civd, 4);
    const struct {
        std::vector<std::pair<uint32_t, uint8_t>> entries;  // type, checksum flag
        std::vector<std::string> lines;
    } kCases[] = {
        {{{1, 1}}, {"PXE                  : 1.0.0, checksum Valid"}},
        {{{1, 0}}, {"PXE                  : 1.0.0, checksum Invalid"}},
        {{{1, 1}, {2, 0}},
         {"PXE                  : 1.0.0, checksum Not Relevant",
          "SMCLP                : 1.0.0, checksum Invalid"}},
        {{{16, 1}, {13, 1}},
         {"IMAGE_SHARED_1G      : 1.0.0, checksum Not Relevant",
          "CLP_LOADER           : 1.0.0, checksum Valid"}},
        {{{6, 0}, {17, 1}, {19, 0}},
         {"EFI                  : 1.0.0, checksum None",
          "EFI_FCOE             : 1.0.0, checksum None",
          "FCODE                : 1.0.0, checksum None"}},
    };
    for (const auto& c : kCases) {
        RslListRemoveAllItems(&d->OromVersionList);
        std::string expected =
            "RSL_INFO:    \tOROM update            : No config file entry\n"
            "RSL_INFO:    \t  CIVD                 : 1.515.4\n";
        for (const auto& [type, checksum] : c.entries)
            AddOromEntry(d, type, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x1, checksum);
        for (const std::string& line : c.lines) expected += "RSL_INFO:    \t  " + line + "\n";
        LogCapture log("0");
        EXPECT_EQ(_RslLogInventoryText(steps.devices()), 0u);
        std::string text = log.Text();
        EXPECT_TRUE(Contains(text, expected) &&
                    text.size() == text.find(expected) + expected.size())
            << text;
    }

    // What an update of the option ROM would bring: the package's CIVD and its components.
    RslListRemoveAllItems(&d->OromVersionList);
    AddOromEntry(d, 1, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 3, 0, 0}, 0x3, 1);
    AddOromEntry(d, 6, {2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, 0x1, 1);
    AddOromEntry(d, 3, {0, 0, 0, 0}, {0, 0, 0, 0}, {4, 1, 2, 0}, 0x2, 1);
    std::snprintf(d->OromImageFile, sizeof d->OromImageFile, "%sboot.flb", Package().c_str());
    d->Orom.State = RSL_STATE_UPDATE_REQUIRED;
    d->OromCombinedVersion = 0x02000105;
    LogCapture log("0");
    EXPECT_EQ(_RslLogInventoryText(steps.devices()), 0u);
    EXPECT_TRUE(Contains(log.Text(), "RSL_INFO:    \tOROM update            : Update Required\n"))
        << log.Text();
    EXPECT_TRUE(Contains(log.Text(),
                         "RSL_INFO:    \tUpdate information\n"
                         "RSL_INFO:    \t  CIVD                 : 2.1.5\n"
                         "RSL_INFO:    \t  PXE                  : 1.3.0\n"
                         "RSL_INFO:    \t  ISCSI                : 4.1.2\n"))
        << log.Text();
}

// The family's NVM version text, read by the rule of the MAC type.
const char* g_versionText = "";
PaxStatus VersionText(PaxAdapterHandle, char* buffer) {
    std::strcpy(buffer, g_versionText);
    return PAX_SUCCESS;
}

TEST_F(Reports, TheNvmVersionTextIsReadByTheRuleOfTheMacType) {
    Start({Adapter("0000:03:00.0")});
    paxtest::NvmFamily::SetSlotFiller([](PaxAdapterHandle handle) {
        PaxGetAdapterStructure(handle)->Slots.GetNvmVersionString = VersionText;
    });
    const struct {
        uint32_t macType;
        const char* text;
        const char* shown;
    } kCases[] = {
        {62, "1234567", "12345"},     {64, "0.9", "0.9"},      {65, "1.2A", "1.42"},
        {0x50001, "6.01 x", "6.01"},  {0x60001, "A", "10.00"}, {0x30002, "1F05", "31.05"},
        {0x30003, "2 ab 12", "2.18"}, {0x30004, "3", "3.00"},  {0x40001, "1.2", " "},
    };
    for (const auto& c : kCases) {
        paxtest::NvmFamily::Options options;
        options.macType = c.macType;
        paxtest::NvmFamily::SetOptions(options);
        PaxDeviceLocation location{};
        location.LocationWord = machine_->WordOf(0);
        PaxAdapterHandle handle = nullptr;
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &handle, RSL_INIT_FLAGS), PAX_SUCCESS);
        g_versionText = c.text;
        char shown[32] = "";
        _RslGetNvmVersionText(handle, shown);
        EXPECT_STREQ(shown, c.shown) << std::hex << c.macType << " " << c.text;
        PaxReleaseAdapter(handle);
    }
}

// ---- Documents without devices, and failures ---------------------------------------------------

TEST_F(Reports, EmptyListsAndFailuresGiveCompleteDocuments) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1)});
    Config(Section(""));
    const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    RslList none = {};
    auto write = [&](const RslList* devices, const RslList* failed, uint32_t format,
                     RSL_STATUS expected) {
        std::string path = run_.file("empty.xml");
        EXPECT_EQ(RslLogInventory(devices, failed, 1, path.c_str(), format), expected);
        std::string messages;
        EXPECT_TRUE(testsupport::XmlIsWellFormed(path, &messages)) << messages << ReadAll(path);
        return ReadAll(path);
    };
    for (uint32_t phase : {0u, 1u}) {
        RslUpdatePhase = phase;
        const char* root = phase == 0 ? "DeviceInventory" : "DeviceUpdate";
        EXPECT_EQ(write(&none, &none, RSL_INVENTORY_XML, 0),
                  header + "<" + root +
                      " lang=\"en\">\n\t<Status result=\"fail\" id=\"8\">No devices on the "
                      "list.</Status>\n</" +
                      root + ">\n");
    }
    RslUpdatePhase = 0;
    EXPECT_EQ(write(&none, &none, RSL_INVENTORY_XML_CUSTOM3, 0),
              header + "<SVMInventory lang=\"en\"/>\n");
    EXPECT_EQ(RslLogInventory(&none, &none, 0, "", 4), RSL_STATUS_GENERAL_ERROR);

    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    // A failed inventory before any update: the short document with the failure's text.
    steps.at(0)->InventoryStatus = RSL_STATUS_INVENTORY_FAILED;
    EXPECT_EQ(write(steps.devices(), &none, RSL_INVENTORY_XML_CUSTOM3, 0),
              header +
                  "<SVMInventory lang=\"en\">\n\t<SPStatus result=\"false\">\n"
                  "\t\t<Message id=\"2\">The inventory process failed</Message>\n"
                  "\t</SPStatus>\n</SVMInventory>\n");
    steps.at(0)->InventoryStatus = 0;
    // A device in both lists ends the body; the document is still closed.
    std::string both = write(steps.devices(), steps.devices(), RSL_INVENTORY_XML, 4);
    EXPECT_EQ(both, header + "<DeviceInventory lang=\"en\">\n</DeviceInventory>\n");
    // An item without data ends the device loop; the document is still closed.
    RslList broken = {};
    ASSERT_EQ(RslListAddItem(&broken, steps.at(0)), 0u);
    ASSERT_EQ(RslListAddItem(&broken, nullptr), 0u);
    std::string cut = write(&broken, &none, RSL_INVENTORY_XML_CUSTOM3, 4);
    EXPECT_EQ(Count(cut, "<Device "), 1u) << cut;
    EXPECT_TRUE(Contains(cut, "\t</Device>\n</SVMInventory>\n")) << cut;
    RslListRemoveAllItems(&broken);
    // A file that cannot be created.
    LogCapture log;
    std::string out = run_.file("no-such-dir/report.xml");
    for (uint32_t format : {RSL_INVENTORY_XML, RSL_INVENTORY_XML_CUSTOM3}) {
        EXPECT_EQ(RslLogInventory(steps.devices(), &none, 0, out.c_str(), format), 4u);
        EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   Can't open result file '" + out + "'\n"));
    }
}

// ---- Adapter records ----------------------------------------------------------------------------

std::u16string U(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

TEST_F(Reports, AdapterRecordsNeverGoPastTheCallersRoom) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1), FlashAdapter("0000:03:00.1", 1, 2),
               FlashAdapter("0000:04:00.0", 2, 3), FlashAdapter("0000:06:00.0", 2, 4)});
    Config(Section("    NVM IMAGE: nvm.bin\n", "0001") + Section("", "0002"));
    Log();
    int32_t count = 0;
    ASSERT_EQ(RslGetAdapterInfo(nullptr, &count, W(Package()).c_str()), 0) << LogText();
    EXPECT_EQ(count, 3);  // one record per adapter

    // Room for two of the three: the third record is left as the caller made it.
    std::vector<RSL_ADAPTER_INFO> records(3);
    std::memset(records.data(), 0xA5, records.size() * sizeof(RSL_ADAPTER_INFO));
    const std::vector<RSL_ADAPTER_INFO> untouched = records;
    count = 2;
    Log();
    ASSERT_EQ(RslGetAdapterInfo(records.data(), &count, W(Package()).c_str()), 0) << LogText();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::memcmp(&records[2], &untouched[2], sizeof(RSL_ADAPTER_INFO)), 0);

    const RSL_ADAPTER_INFO& r = records[0];
    EXPECT_EQ(std::u16string(r.Branding), U(kBranding));
    EXPECT_EQ(std::u16string(r.ConnectionName), u"Ethernet");
    EXPECT_EQ(r.VendorId, 0x7A5Cu);
    EXPECT_EQ(r.DeviceId, 0x7E57u);
    EXPECT_EQ(r.SubsystemVendorId, 0x7A5Cu);
    EXPECT_EQ(r.SubsystemId, 1u);
    EXPECT_EQ(r.PciSegment, 0u);
    EXPECT_EQ(r.PciBus, 3u);
    EXPECT_EQ(r.PciDevice, 0u);
    EXPECT_EQ(r.PciFunction, 0u);
    EXPECT_EQ(std::u16string(r.Port), u"0");
    EXPECT_EQ(std::u16string(r.MacAddress), u"027A5C000001");
    ASSERT_EQ(r.ImageCount, 1u);
    EXPECT_EQ(std::u16string(r.Images[0].Kind), u"NVM");
    EXPECT_EQ(std::u16string(r.Images[0].FileName), u"nvm.bin");
    const uint32_t installed[3] = {0, 0, kOld}, available[3] = {0, 0, kNew};
    EXPECT_EQ(std::memcmp(r.Images[0].InstalledVersion, installed, sizeof installed), 0);
    EXPECT_EQ(std::memcmp(r.Images[0].AvailableVersion, available, sizeof available), 0);
    EXPECT_EQ(records[1].PciBus, 4u);
    EXPECT_EQ(std::u16string(records[1].MacAddress), u"027A5C000003");
    EXPECT_EQ(records[1].ImageCount, 0u);  // a section without images
}

TEST_F(Reports, AdapterRecordsListTheImagesInTheirOrder) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1), FlashAdapter("0000:04:00.0", 1, 2)});
    Config(Section(""));
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    RSL_DEVICE* a = steps.at(0);
    RSL_DEVICE* b = steps.at(1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    std::snprintf(a->EepromImageFile, RSL_MAX_PATH, "%s", "C:\\pkg\\image.eep");
    std::snprintf(a->NvmImageFile, RSL_MAX_PATH, "%s", "nvm.bin");  // no separator: whole
    std::snprintf(a->OromImageFile, RSL_MAX_PATH, "%s", "/pkg/boot.flb");
    a->DeviceETrackId = 0x80000001;
    a->ETrackId = 0x80000002;
    const uint8_t civd[4] = {0x04, 0x03, 0x02, 0x01};
    std::memcpy(a->DeviceOromVersions + 5, civd, 4);
    a->OromCombinedVersion = 0x02000105;
    std::snprintf(b->NvmImageFile, RSL_MAX_PATH, "%s", "nvm.bin");
    std::snprintf(b->OromImageFile, RSL_MAX_PATH, "%s", "boot.flb");

    std::vector<RSL_ADAPTER_INFO> records(2);
    uint32_t count = 2;
    ASSERT_EQ(GetDevicesInfo(steps.devices(), records.data(), &count), 0u);
    ASSERT_EQ(count, 2u);
    const struct {
        const char16_t *kind, *file;
        uint32_t installed[3], available[3];
    } kFirst[] = {
        {u"EPROM", u"image.eep", {0, 0, 0x80000001}, {0, 0, 0x80000002}},
        {u"NVM", u"nvm.bin", {0, 0, 0x80000001}, {0, 0, 0x80000002}},
        {u"ROM", u"boot.flb", {1, 515, 4}, {2, 1, 5}},
    };
    ASSERT_EQ(records[0].ImageCount, 3u);
    for (size_t i = 0; i < 3; ++i) {
        const RSL_ADAPTER_IMAGE_INFO& e = records[0].Images[i];
        EXPECT_EQ(std::u16string(e.Kind), kFirst[i].kind);
        EXPECT_EQ(std::u16string(e.FileName), kFirst[i].file);
        EXPECT_EQ(std::memcmp(e.InstalledVersion, kFirst[i].installed, 12), 0) << i;
        EXPECT_EQ(std::memcmp(e.AvailableVersion, kFirst[i].available, 12), 0) << i;
    }
    ASSERT_EQ(records[1].ImageCount, 2u);
    EXPECT_EQ(std::u16string(records[1].Images[0].Kind), u"NVM");
    EXPECT_EQ(std::u16string(records[1].Images[1].Kind), u"ROM");

    // No room: nothing written. A branding text one character too long for its field stops
    // the walk with 1 after the records completed before it.
    count = 0;
    ASSERT_EQ(GetDevicesInfo(steps.devices(), records.data(), &count), 0u);
    EXPECT_EQ(count, 0u);
    paxtest::NvmFamily::Options options = options_;
    options.macType = 0x30004;
    options.eepromKind = 2;
    options.branding = std::string(1023, 'x');
    paxtest::NvmFamily::SetOptions(options);
    LogCapture log;
    count = 2;
    EXPECT_EQ(GetDevicesInfo(steps.devices(), records.data(), &count), 1u);
    EXPECT_EQ(count, 0u);
    // (the log line holds 1023 characters: the text is cut there)
    EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   Cannot convert string 'xxxxxxxx")) << log.Text();
}

TEST(Custom3Status, TheWorstOfTheFourModulesDecides) {
    const struct {
        RSL_STATUS eeprom, nvm, orom, phy, worst;
    } kCases[] = {
        {0, 0, 0, 0, 0}, {6, 20, 0, 0, 20}, {8, 23, 20, 0, 23}, {0, 0, 8, 0, 8},
        {3, 0, 0, 0, 6}, {0, 115, 0, 6, 6}, {0, 0, 0, 20, 20},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(_RslCustom3WorstStatus(c.eeprom, c.nvm, c.orom, c.phy), c.worst)
            << c.eeprom << " " << c.nvm << " " << c.orom << " " << c.phy;
}

TEST_F(Reports, AnUpdatedDeviceReportsTheWorstStatusOfItsModules) {
    StartRoad({FlashAdapter("0000:03:00.0", 1, 1, true)});
    Config(Section(""));
    Steps steps(Package());
    ASSERT_TRUE(steps.ok());
    RSL_DEVICE* d = steps.at(0);
    d->Eeprom = {RSL_STATE_UPDATED, 0, RSL_STATUS_UPDATE_ERROR};
    d->Nvm = {RSL_STATE_SKIP_REPORTED, 1, RSL_STATUS_BASE_DRIVER_ERROR};
    std::string xml = Written(&steps, RSL_INVENTORY_XML_CUSTOM3);
    EXPECT_TRUE(Contains(xml,
                         "\t\t\t<SPStatus result=\"false\">\n\t\t\t\t<Message id=\"20\">"
                         "Communication with base driver failed. Please verify that the base "
                         "driver is present</Message>\n"))
        << xml;
    EXPECT_TRUE(Contains(xml, "\t<RebootRequired>0</RebootRequired>\n</SVMExecution>\n")) << xml;
}

}  // namespace
