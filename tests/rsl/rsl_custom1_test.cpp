// The discovery XML: the document the writer makes (checked with a real XML parser), the
// planned actions, the component package version it reports, and the reader on written and on
// hand-edited files.
#include "rsl/rsl_custom1.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "rsl/rsl_component_file_custom1.h"
#include "rsl/rsl_config_file.h"
#include "rsl/rsl_device.h"
#include "rsl/rsl_log.h"
#include "rsl/rsl_markup.h"
#include "rsl/rsl_text.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/xml_check.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Changes the working directory of the whole process for the life of the object and puts the old
// one back on scope exit. The writer looks for the component package file in the current
// directory, so a test has to keep the guard alive across the writer call. saved_ is initialised
// before the constructor body runs, so it holds the directory from before the change.
class CurrentDirectory {
  public:
    explicit CurrentDirectory(const std::string& dir) : saved_(fs::current_path()) {
        fs::current_path(dir);
    }
    ~CurrentDirectory() { fs::current_path(saved_); }

  private:
    fs::path saved_;
};

// The bound is RSL_MAX_PATH whatever field really is, so field must have room for that many
// characters. Longer text is cut and still ends in a terminator.
void Copy(char* field, const std::string& text) {
    std::snprintf(field, RSL_MAX_PATH, "%s", text.c_str());
}

class DeviceList {
  public:
    ~DeviceList() { RslFreeDevicesList(&list_, 0); }
    // Appends a zeroed record and returns a reference to the one the list holds, so a test fills
    // it in place after adding it. Fields a test does not set stay zero, and the expected
    // documents count on that.
    RSL_DEVICE& Add() {
        RSL_DEVICE blank = {};
        EXPECT_EQ(RslListAddItemData(&list_, &blank, sizeof(blank)), 0u);
        return *static_cast<RSL_DEVICE*>(RslListGetItemData(RslListGetLastItem(&list_)));
    }
    RslList* get() { return &list_; }

  private:
    RslList list_ = {};
};

// Stores the version low byte first in bytes 5 to 8 of DeviceOromVersions. For 0x01020300 they
// become 00, 03, 02, 01, which the writer reports as 1.515.0: 0x01 is 1, 0x0203 is 515 and 0x00 is
// 0.
void SetDeviceCivd(RSL_DEVICE* d, uint32_t civd) {
    for (int i = 0; i < 4; ++i)
        d->DeviceOromVersions[5 + i] = static_cast<uint8_t>(civd >> (8 * i));
}

// The revision attribute stands before value, yet the reported version is value followed by
// revision. The escaped ampersand in it has to be decoded when read and escaped again when the
// discovery document is written.
const char kComponentFile[] =
    "<?xml version=\"1.0\"?>\n"
    "<qtz_package schemaVersion=\"1.0\">\n"
    "  <name lang=\"en\">x</name>\n"
    "  <version type_of_change=\"0\" revision=\"B&amp;C\" value=\"2.1.0\"/>\n"
    "</qtz_package>\n";

// ---- Writer ------------------------------------------------------------------------------------

class DiscoveryWriter : public ::testing::Test {
  protected:
    void SetUp() override { package_ = dir_.file("pkg") + "/"; }
    // Runs the writer from inside dir_, where a test may have put a QZ file, and returns the text
    // of the document. The status goes out through a pointer because tests look at the document
    // even when the status is an error.
    std::string Write(const RslList* devices, RSL_STATUS* status) {
        std::string out = dir_.file("discovery.xml");
        CurrentDirectory cwd(dir_.path());
        *status = _RslLogInventoryXmlCustom1(devices, out.c_str());
        return testsupport::ReadFile(out);
    }

    testsupport::TempDir dir_;
    std::string package_;
};

// Document and status are separate results: the report is complete and well formed although the
// missing component package file makes the status an error. With no device, header elements such
// as type and version are left out too.
TEST_F(DiscoveryWriter, AnEmptyListGivesTheSelfClosedRoot) {
    rsltest::LogCapture log;
    DeviceList devices;
    RSL_STATUS status = 0;
    std::string xml = Write(devices.get(), &status);
    EXPECT_EQ(xml,
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<zebo_rom_discovery version=\"2.0.0.0\"/>\n");
    // No component package file in the current directory: the failure says so.
    EXPECT_EQ(status, RSL_STATUS_FILE_ERROR);
    EXPECT_TRUE(Contains(log.Text(),
                         "RSL_ERROR:   No component package file (QZ??????.xml) in "
                         "the current directory"))
        << log.Text();
    std::string messages;
    EXPECT_TRUE(testsupport::XmlIsWellFormed(dir_.file("discovery.xml"), &messages)) << messages;
    EXPECT_TRUE(Contains(log.Text(), "Creating discovery report in file '"));
}

TEST_F(DiscoveryWriter, EscapesEveryTextAndReportsTheModules) {
    ASSERT_TRUE(testsupport::WriteFile(dir_.file("QZ123456.xml"), kComponentFile));
    rsltest::LogCapture log;
    DeviceList devices;
    RSL_DEVICE& d = devices.Add();
    Copy(d.EepromImageFile, package_ + "a&b <\"x'>.eep");
    // The image id is above the device id and the state asks for an update, so the action is
    // upgrade. The id is written in hexadecimal as the last part of a version whose first two
    // parts are zero.
    d.ETrackId = 0x80001234;
    d.DeviceETrackId = 0x80001000;
    d.Eeprom.State = RSL_STATE_UPDATE_REQUIRED;
    // The tab has to come out as a character reference, since an XML parser turns a literal tab
    // inside an attribute value into a space.
    Copy(d.OromImageFile, package_ + "boot\timg.flb");
    d.OromCombinedVersion = 0x01020304;  // 1.515.4
    // Differs from the image version in the last part, 0 against 4. In state skip that keeps the
    // action at skip; equal versions would turn it into rewrite.
    SetDeviceCivd(&d, 0x01020300);
    d.Orom.State = RSL_STATE_SKIP;
    Copy(d.PhyImageFile, package_ + "phy.bin");
    for (uint32_t i = 0; i < 5; ++i) d.PhyVersion[i] = d.DevicePhyVersion[i] = i + 1;
    d.Phy.State = RSL_STATE_UPDATE_REQUIRED;
    Copy(d.NvmImageFile, package_ + "nvm.bin");  // no Shadow RAM on this adapter: not written
    const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAB, 0xCD, 0xEF};
    std::memcpy(d.LanMacAddress, mac, 6);
    // Both records have a zero PCI location, so they count as one slot, and the log names function
    // 0 for the skipped record as well as for the one already written.
    devices.Add();  // a second function of the same slot

    RSL_STATUS status = 1;
    std::string xml = Write(devices.get(), &status);
    EXPECT_EQ(status, 0u) << log.Text();
    std::string messages;
    ASSERT_TRUE(testsupport::XmlIsWellFormed(dir_.file("discovery.xml"), &messages))
        << messages << xml;

    EXPECT_TRUE(Contains(xml,
                         "<zebo_rom_discovery version=\"2.0.0.0\">\n\t<type value=\"\"/>\n"
                         "\t<alt_name value=\"Zebo Parador Utility for "))
        << xml;
    EXPECT_TRUE(Contains(xml,
                         "\t<version value=\"2.1.0B&amp;C\"/>\n"
                         "\t<takes_effect value=\"deferred\"/>\n\t<devices>\n\t\t<device>\n"));
    EXPECT_TRUE(Contains(xml, "\t\t\t<macaddress value=\"001B21ABCDEF\"/>\n"));
    EXPECT_TRUE(Contains(xml, "\t\t\t<slotnumber value=\"FFFFFFFF\"/>\n"));
    EXPECT_TRUE(Contains(xml,
                         "\t\t\t\t<firmware_file value=\"a&amp;b &lt;&quot;x&apos;&gt;.eep\"/>\n"
                         "\t\t\t\t<version value=\"0.0.80001234\"/>\n"
                         "\t\t\t\t<active_version value=\"0.0.80001000\"/>\n"
                         "\t\t\t\t<action value=\"upgrade\"/>\n"
                         "\t\t\t\t<duration value=\"30\"/>\n"))
        << xml;
    EXPECT_TRUE(Contains(xml,
                         "\t\t\t\t<firmware_file value=\"boot&#9;img.flb\"/>\n"
                         "\t\t\t\t<version value=\"1.515.4\"/>\n"
                         "\t\t\t\t<active_version value=\"1.515.0\"/>\n"
                         "\t\t\t\t<action value=\"skip\"/>\n"
                         "\t\t\t\t<duration value=\"60\"/>\n"
                         "\t\t\t\t<message value=\"\"/>\n"
                         "\t\t\t\t<shared value=\"no\"/>\n"
                         "\t\t\t</fw_item>\n"));
    EXPECT_TRUE(Contains(xml,
                         "\t\t\t\t<version value=\"1.2.3.4.5\"/>\n"
                         "\t\t\t\t<active_version value=\"1.2.3.4.5\"/>\n"
                         "\t\t\t\t<action value=\"rewrite\"/>\n"
                         "\t\t\t\t<duration value=\"240\"/>\n"));
    EXPECT_FALSE(Contains(xml, "nvm.bin"));
    // One element per PCI slot: the second function is left out.
    EXPECT_EQ(xml.find("<device>"), xml.rfind("<device>"));
    EXPECT_TRUE(
        Contains(log.Text(), "\tSkip record for PCI device function 0 (done for function = 0)"));
    EXPECT_TRUE(Contains(xml, "\t</devices>\n</zebo_rom_discovery>\n"));
}

// With a device in the list the header elements are written, so the missing component file shows
// as an empty version value. The error does not cut the document short: the closing root tag is
// there and the status still reports the failure.
TEST_F(DiscoveryWriter, ADocumentWithoutAComponentVersionIsStillComplete) {
    rsltest::LogCapture log;
    DeviceList devices;
    devices.Add();
    RSL_STATUS status = 0;
    std::string xml = Write(devices.get(), &status);
    EXPECT_EQ(status, RSL_STATUS_FILE_ERROR);
    EXPECT_TRUE(Contains(xml, "\t<version value=\"\"/>\n"));
    EXPECT_TRUE(Contains(xml, "</zebo_rom_discovery>\n"));
    std::string messages;
    EXPECT_TRUE(testsupport::XmlIsWellFormed(dir_.file("discovery.xml"), &messages)) << messages;
}

// The parent directory does not exist, so the file cannot be created. Write is not used here
// because it would go on to read the document back, and there is none.
TEST_F(DiscoveryWriter, AFileThatCannotBeCreatedGivesFour) {
    rsltest::LogCapture log;
    DeviceList devices;
    std::string out = dir_.file("no-such-dir/discovery.xml");
    EXPECT_EQ(_RslLogInventoryXmlCustom1(devices.get(), out.c_str()), 4u);
    EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   Can't open inventory file '" + out + "'\n"));
}

// The state decides first, then the versions. RSL_STATE_UPDATE_REQUIRED gives a write named by
// comparing the image with the device: 5 over 4 is upgrade, 4 over 5 downgrade, 5 over 5 rewrite.
// RSL_STATE_SKIP gives rewrite for equal versions and skip otherwise. The other states listed give
// skip, even with a newer image.
TEST(FwItemAction, StateAndVersionsDecide) {
    const struct {
        uint32_t state;
        uint32_t image, device;
        const char* action;
    } kCases[] = {
        {RSL_STATE_UPDATE_REQUIRED, 5, 4, "upgrade"},
        {RSL_STATE_UPDATE_REQUIRED, 4, 5, "downgrade"},
        {RSL_STATE_UPDATE_REQUIRED, 5, 5, "rewrite"},
        {RSL_STATE_SKIP, 5, 5, "rewrite"},
        {RSL_STATE_SKIP, 5, 4, "skip"},
        {RSL_STATE_NONE, 5, 4, "skip"},
        {RSL_STATE_SAME_VERSION, 5, 5, "skip"},
        {RSL_STATE_UPDATED, 5, 4, "skip"},
    };
    for (const auto& c : kCases) {
        RSL_DEVICE d = {};
        d.Nvm.State = c.state;
        d.ETrackId = c.image;
        d.DeviceETrackId = c.device;
        const char* action = nullptr;
        const char* message = nullptr;
        ASSERT_EQ(_RslGetFwItemAction(&d, "NVM", &action, &message), 0u);
        EXPECT_STREQ(action, c.action) << c.state << " " << c.image << " " << c.device;
        // A skip comes with a message that says why; the writing actions come with an empty
        // string, not a null pointer.
        EXPECT_STREQ(message, std::strcmp(c.action, "skip") == 0 ? "Invalid image version(s)" : "");
    }
    // The PHY versions compare part by part, the first difference deciding.
    RSL_DEVICE d = {};
    d.Phy.State = RSL_STATE_UPDATE_REQUIRED;
    // The second part decides, 2 against 1, and the nines behind it have no say. Comparing the
    // last parts or a sum would give downgrade.
    const uint32_t image[5] = {1, 2, 0, 0, 0}, device[5] = {1, 1, 9, 9, 9};
    std::memcpy(d.PhyVersion, image, sizeof(image));
    std::memcpy(d.DevicePhyVersion, device, sizeof(device));
    const char* action = nullptr;
    ASSERT_EQ(_RslGetFwItemAction(&d, "PHY", &action, nullptr), 0u);
    EXPECT_STREQ(action, "upgrade");
    // The message pointer may be null, as in the call above. An unknown item type or a null action
    // pointer is refused with 4 instead.
    EXPECT_EQ(_RslGetFwItemAction(&d, "PAL", &action, nullptr), 4u);
    EXPECT_EQ(_RslGetFwItemAction(&d, "NVM", nullptr, nullptr), 4u);
}

TEST(XmlEscape, RoundTripsAndNeverCutsAnEscape) {
    const char* text = "a&b<c>\"d'\te\nf\rg";
    char escaped[128];
    RslXmlEscape(text, escaped, sizeof(escaped));
    EXPECT_STREQ(escaped, "a&amp;b&lt;c&gt;&quot;d&apos;&#9;e&#10;f&#13;g");
    RslXmlUnescape(escaped);
    EXPECT_STREQ(escaped, text);

    // Eight bytes hold seven characters and the terminator. In the first text the five characters
    // of the escape just fit, 2 + 5 + 1 = 8, and cd is dropped. In the second they would need 3 +
    // 5 + 1 = 9, so the whole escape is left out and the text ends there, without the d that would
    // still have fitted.
    char small[8];
    RslXmlEscape("ab&cd", small, sizeof(small));
    EXPECT_STREQ(small, "ab&amp;");
    RslXmlEscape("abc&d", small, sizeof(small));
    EXPECT_STREQ(small, "abc");

    // Bytes that are no UTF-8 character XML can hold (raw VPD bytes, a cut or overlong
    // sequence, a surrogate, U+FFFF) become "?"; characters are kept whole, also at the cut.
    const struct {
        const char* text;
        // Given apart from the real size of the output buffer and must not exceed its 64 bytes.
        // The euro sign takes three bytes: behind ab it needs 2 + 3 + 1 = 6, and with 5 it is
        // dropped whole.
        uint32_t capacity;
        // Each bad byte gives its own question mark, not each bad sequence: an overlong form of
        // two bytes and one of three give five.
        const char* escaped;
    } kBytes[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", 64,
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\xFF"
         "b\x80"
         "c",
         64, "a?b?c"},
        {"\xC3", 64, "?"},
        {"\xC0\xAF\xE0\x80\xAF", 64, "?????"},
        {"\xED\xA0\x80\xEF\xBF\xBF", 64, "??????"},
        {"\x01x\x1F", 64, "?x?"},
        {"ab\xE2\x82\xAC", 5, "ab"},
        {"ab\xE2\x82\xAC", 6, "ab\xE2\x82\xAC"},
    };
    for (const auto& c : kBytes) {
        char out[64];
        RslXmlEscape(c.text, out, c.capacity);
        EXPECT_STREQ(out, c.escaped) << c.text;
    }

    // What an editor may write: numeric references in either base; anything else stays.
    char edited[] = "&#x41;&#66;&#x20AC; &bogus; &#; &amp";
    // Needs a writable array, since the references are replaced in place. Hexadecimal 41 is A,
    // decimal 66 is B, and hexadecimal 20AC becomes three UTF-8 bytes. An unknown name, a
    // reference without digits and one without its semicolon stay as they are.
    RslXmlUnescape(edited);
    EXPECT_STREQ(edited, "AB\xE2\x82\xAC &bogus; &#; &amp");
}

// ---- Reader ------------------------------------------------------------------------------------

std::string Document(const std::string& device) {
    // The device text goes in as it is and may hold several device elements. Tests edit this
    // document by searching for exact pieces of it, so its tabs, quotes and line ends have to
    // match what they look for.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<zebo_rom_discovery version=\"2.0.0.0\">\n"
           "\t<type value=\"\"/>\n"
           "\t<alt_name value=\"Zebo Parador Utility for Linux\"/>\n"
           "\t<version value=\"1.0\"/>\n"
           "\t<takes_effect value=\"deferred\"/>\n"
           "\t<devices>\n" +
           device +
           "\t</devices>\n"
           "</zebo_rom_discovery>\n";
}

// The one version is written both as the image's and as the active one, so a record read back has
// equal versions. The arguments are not escaped here; a caller that wants an ampersand in a file
// name has to pass it escaped.
std::string FwItem(const std::string& type, const std::string& file, const std::string& version,
                   const std::string& action) {
    return "\t\t\t<fw_item>\n"
           "\t\t\t\t<type value=\"" +
           type +
           "\"/>\n"
           "\t\t\t\t<firmware_id value=\"C:\\pkg\\" +
           file +
           "\"/>\n"
           "\t\t\t\t<firmware_file value=\"" +
           file +
           "\"/>\n"
           "\t\t\t\t<version value=\"" +
           version +
           "\"/>\n"
           "\t\t\t\t<active_version value=\"" +
           version +
           "\"/>\n"
           "\t\t\t\t<action value=\"" +
           action +
           "\"/>\n"
           "\t\t\t\t<duration value=\"30\"/>\n"
           "\t\t\t\t<message value=\"\"/>\n"
           "\t\t\t\t<shared value=\"no\"/>\n"
           "\t\t\t</fw_item>\n";
}

std::string Device(const std::string& items, const std::string& skip = "") {
    std::string lines[] = {
        "\t\t\t<device_id value=\"Ethernet &quot;2&quot; &amp; more\"/>\n",
        "\t\t\t<venid value=\"7A5C\"/>\n",
        "\t\t\t<devid value=\"1583\"/>\n",
        "\t\t\t<subvenid value=\"7A5C\"/>\n",
        "\t\t\t<subdevid value=\"0001\"/>\n",
        "\t\t\t<macaddress value=\"001B21ABCDEF\"/>\n",
        "\t\t\t<product_id value=\"Adapter &lt;QSFP+&gt;\"/>\n",
        "\t\t\t<segment value=\"0000\"/>\n",
        "\t\t\t<busnumber value=\"03\"/>\n",
        "\t\t\t<devicenumber value=\"00\"/>\n",
        "\t\t\t<funcnumber value=\"01\"/>\n",
        "\t\t\t<slotnumber value=\"FFFFFFFF\"/>\n",
        "\t\t\t<nictype value=\"KORVASH_40GB_NIC\"/>\n",
    };
    std::string out = "\t\t<device>\n";
    for (const auto& l : lines) {
        // The search text includes the opening bracket and the space, so skipping venid does not
        // also take out subvenid. An empty skip keeps the whole list.
        if (!skip.empty() && Contains(l, "<" + skip + " ")) continue;
        out += l;
    }
    return out + items + "\t\t</device>\n";
}

// Sets the two pieces of library state the reader depends on, the package directory and the
// configuration version, and offers a Read that can be repeated within one test.
class DiscoveryReader : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reader puts this directory in front of the firmware_file names. The setting belongs
        // to the library and outlives the fixture, so TearDown replaces it.
        RslSetStaticArchivePath("C:\\pkg\\");
        ConfigVersion(1, 11, 0);
    }
    void TearDown() override {
        RslFreeConfigList(&records_);
        RslSetStaticArchivePath("");
    }
    // Clears the stored version before setting the new one, so a test can change it after SetUp,
    // for example from 1.11.0 to 1.4.0 and then to 1.5.0.
    static void ConfigVersion(uint32_t a, uint32_t b, uint32_t c) {
        _RslMarkupClearConfigVersion();
        _RslMarkupConfigVersion(nullptr, a, b, c);
    }
    RSL_STATUS Read(const std::string& content) {
        // Frees the records of an earlier read first, so the list size a test checks comes from
        // this file alone.
        RslFreeConfigList(&records_);
        std::string path = dir_.file("discovery.xml");
        EXPECT_TRUE(testsupport::WriteFile(path, content));
        rsltest::LogCapture log;
        RSL_STATUS status = RslReadConfigFile(path.c_str(), &records_, RSL_CONFIG_XML_CUSTOM1);
        log_ = log.Text();
        return status;
    }
    // Walks the list from its first item. The index must be below the list size, so callers assert
    // the size before they ask for a record.
    const RSL_CONFIG_DEVICE* Record(uint32_t index) {
        RslListItem* item = RslListGetFirstItem(&records_);
        for (uint32_t i = 0; item != nullptr && i < index; ++i) item = RslListGetNextItem(item);
        return static_cast<const RSL_CONFIG_DEVICE*>(RslListGetItemData(item));
    }

    testsupport::TempDir dir_;
    RslList records_ = {};
    std::string log_;
};

TEST_F(DiscoveryReader, EveryDeviceElementBecomesARecord) {
    std::string doc =
        Document(Device(FwItem("NVM", "nvm &amp; more.bin", "0.0.80002A8C", "downgrade") +
                        FwItem("ROM", "boot.flb", "1.515.4", "skip") +
                        FwItem("PHY", "phy.bin", "1.2.3.4.5", "rewrite")) +
                 Device(FwItem("EPROM", "eeprom.eep", "0.0.8000ABCD", "upgrade")));
    ASSERT_EQ(Read(doc), 0u) << log_;
    ASSERT_EQ(RslListGetSize(&records_), 2u);
    const RSL_CONFIG_DEVICE* r = Record(0);
    EXPECT_STREQ(r->ConnectionName, "Ethernet \"2\" & more");
    EXPECT_STREQ(r->DeviceName, "Adapter <QSFP+>");
    EXPECT_EQ(r->VendorId, 0x7A5C);
    EXPECT_EQ(r->DeviceId, 0x1583);
    EXPECT_EQ(r->SubDeviceId, 0x0001);
    EXPECT_EQ(r->BusNumber, 3u);
    EXPECT_EQ(r->FunctionNumber, 1u);
    EXPECT_EQ(r->SlotNumber, 0xFFFFFFFFu);
    EXPECT_EQ(r->Revision, 0xFF);
    const uint8_t mac[6] = {0x00, 0x1B, 0x21, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(r->MacAddress, mac, 6), 0);
    // Image files are the file names behind the package directory.
    EXPECT_STREQ(r->NvmImageFile, "C:\\pkg\\nvm & more.bin");
    // The last part of the version is read as hexadecimal. Downgrade, upgrade and rewrite become
    // RSL_ACTION_WRITE, and skip becomes RSL_ACTION_SKIP.
    EXPECT_EQ(r->ETrackId, 0x80002A8Cu);
    EXPECT_EQ(r->NvmAction, RSL_ACTION_WRITE);
    EXPECT_STREQ(r->OromImageFile, "C:\\pkg\\boot.flb");
    // 1.515.4 packs into one byte, two bytes and one byte: 515 is 0x0203, which gives 0x01020304.
    // The device side is the same because FwItem writes one version to both elements.
    EXPECT_EQ(r->OromCombinedVersion, 0x01020304u);
    EXPECT_EQ(r->DeviceOromCombinedVersion, 0x01020304u);
    EXPECT_EQ(r->OromAction, RSL_ACTION_SKIP);
    ASSERT_EQ(RslListGetSize(&r->PhyImageList), 1u);
    auto* phy = static_cast<const RSL_PHY_IMAGE_ITEM*>(
        RslListGetItemData(RslListGetFirstItem(&r->PhyImageList)));
    EXPECT_STREQ(phy->FileName, "C:\\pkg\\phy.bin");
    EXPECT_EQ(phy->PhyId, RSL_CONFIG_ANY_PHY_ID);
    EXPECT_EQ(r->PhyAction, RSL_ACTION_WRITE);
    EXPECT_STREQ(Record(1)->EepromImageFile, "C:\\pkg\\eeprom.eep");
    EXPECT_EQ(Record(1)->ETrackId, 0x8000ABCDu);
    EXPECT_EQ(Record(1)->EepromAction, RSL_ACTION_WRITE);
    EXPECT_EQ(RslListGetSize(&Record(1)->PhyImageList), 0u);

    // A self-closed root (a machine without adapters) holds no record.
    ASSERT_EQ(Read("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<zebo_rom_discovery version=\"2.0.0.0\"/>\n"),
              0u)
        << log_;
    EXPECT_EQ(RslListGetSize(&records_), 0u);
}

// Apart from the missing file, each case breaks one spot of an otherwise valid document. An
// unknown action word gives 2 and the other cases give 4.
TEST_F(DiscoveryReader, HandEditedFilesThatAreWrong) {
    std::string item = FwItem("NVM", "nvm.bin", "0.0.1", "upgrade");
    std::string good = Document(Device(item));
    // Takes the text by value, so good stays as it is, and changes the first match. The piece must
    // be present: with no match find returns npos and std::string::replace throws
    // std::out_of_range.
    auto replace = [](std::string text, const std::string& from, const std::string& to) {
        return text.replace(text.find(from), from.size(), to);
    };
    const struct {
        const char* name;
        std::string doc;
        RSL_STATUS status;
    } kCases[] = {
        {"root version 2.0.0.1", replace(good, "\"2.0.0.0\"", "\"2.0.0.1\""), 4},
        {"action update", replace(good, "\"upgrade\"", "\"update\""), 2},
        {"no macaddress", Document(Device(item, "macaddress")), 4},
        {"no venid", Document(Device(item, "venid")), 4},
        {"empty value (no attribute)", replace(good, "<devid value=\"1583\"/>", "<devid/>"), 4},
        {"fw_item without firmware_file",
         replace(good, "\t\t\t\t<firmware_file value=\"nvm.bin\"/>\n", ""), 4},
        {"unknown fw_item type", replace(good, "\"NVM\"", "\"PAL\""), 4},
        {"unknown element", replace(good, "<nictype", "<bogus"), 4},
        {"no root element children", replace(good, "\t<takes_effect value=\"deferred\"/>\n", ""),
         4},
        {"missing file", "", 4},
    };
    for (const auto& c : kCases) {
        RSL_STATUS status = c.doc.empty() ? RslReadConfigFile(dir_.file("none.xml").c_str(),
                                                              &records_, RSL_CONFIG_XML_CUSTOM1)
                                          : Read(c.doc);
        EXPECT_EQ(status, c.status) << c.name << "\n" << log_;
        // A failed read leaves no record behind, although the wrong spot may come after several
        // elements that were read correctly.
        EXPECT_EQ(RslListGetSize(&records_), 0u) << c.name;
    }
    ASSERT_EQ(Read(replace(good, "\"upgrade\"", "\"update\"")), 2u);
    EXPECT_TRUE(Contains(log_, "RSL_ERROR:   Invalid 'action' value\n")) << log_;
    ASSERT_EQ(Read(replace(good, "\"2.0.0.0\"", "\"2.0.0.1\"")), 4u);
    EXPECT_TRUE(Contains(log_, "Error: Invalid XML root element version: 2.0.0.1\n")) << log_;
}

// 1.4.0 and 1.5.0 sit on the two sides of the limit. The same document without subvenid is refused
// under the first and gives a record under the second, so the configuration version has to be set
// before the read.
TEST_F(DiscoveryReader, SubsystemIdsAreRequiredOnlyByOlderConfigurations) {
    std::string item = FwItem("EPROM", "e.eep", "0.0.1", "skip");
    std::string withoutIds = Document(Device(item, "subvenid"));
    ConfigVersion(1, 4, 0);
    EXPECT_EQ(Read(withoutIds), 4u) << log_;
    EXPECT_TRUE(Contains(log_, "Keyword '<subvenid' is required\n")) << log_;
    ConfigVersion(1, 5, 0);
    EXPECT_EQ(Read(withoutIds), 0u) << log_;
    EXPECT_EQ(RslListGetSize(&records_), 1u);
}

// The package directory makes a round trip too: the writer cuts it off the image path and the
// reader puts it back from the archive path set in SetUp.
TEST_F(DiscoveryReader, ReadsBackWhatTheWriterWrote) {
    DeviceList devices;
    RSL_DEVICE& d = devices.Add();
    Copy(d.EepromImageFile, "C:\\pkg\\a&b <\"x'>.eep");
    d.ETrackId = 0x8000BEEF;
    d.Eeprom.State = RSL_STATE_SKIP;
    Copy(d.OromImageFile, "C:\\pkg\\boot.flb");
    d.OromCombinedVersion = 0x01020304;
    d.Orom.State = RSL_STATE_UPDATE_REQUIRED;
    std::string out = dir_.file("written.xml");
    {
        // The block ends the log capture and the change of directory before Read starts a capture
        // of its own.
        rsltest::LogCapture log;
        CurrentDirectory cwd(dir_.path());
        ASSERT_TRUE(testsupport::WriteFile(dir_.file("QZ000001.xml"), kComponentFile));
        ASSERT_EQ(_RslLogInventoryXmlCustom1(devices.get(), out.c_str()), 0u) << log.Text();
    }
    ASSERT_EQ(Read(testsupport::ReadFile(out)), 0u) << log_;
    ASSERT_EQ(RslListGetSize(&records_), 1u);
    const RSL_CONFIG_DEVICE* r = Record(0);
    EXPECT_STREQ(r->EepromImageFile, "C:\\pkg\\a&b <\"x'>.eep");
    EXPECT_EQ(r->ETrackId, 0x8000BEEFu);
    EXPECT_EQ(r->EepromAction, RSL_ACTION_SKIP);  // different versions in state skip
    EXPECT_STREQ(r->OromImageFile, "C:\\pkg\\boot.flb");
    EXPECT_EQ(r->OromCombinedVersion, 0x01020304u);
    EXPECT_EQ(r->OromAction, RSL_ACTION_WRITE);
    EXPECT_STREQ(r->ConnectionName, "0000.0000.0000.0000");
}

// ---- Component package version -------------------------------------------------------------

TEST(ComponentVersion, ValueThenRevision) {
    testsupport::TempDir dir;
    std::string path = dir.file("QZ000001.xml");
    char version[16];
    rsltest::LogCapture log;
    ASSERT_TRUE(testsupport::WriteFile(
        path,
        "<qtz_package a=\"1\">\n <version type_of_change=\"0\" revision=\"B\" "
        "value=\"2.1.0\"/>\n</qtz_package>\n"));
    ASSERT_EQ(_RslReadComponentVersion(path.c_str(), version, sizeof(version)), 0u);
    EXPECT_STREQ(version, "2.1.0B");
    // The terminator must fit.
    EXPECT_EQ(_RslReadComponentVersion(path.c_str(), version, 6), 101u);
    // Version 2.1.0B has six characters and needs seven bytes with the terminator, so 7 is the
    // smallest size accepted and 6 gives 101.
    EXPECT_EQ(_RslReadComponentVersion(path.c_str(), version, 7), 0u);

    // A file without a version element does not report the one read before.
    ASSERT_TRUE(testsupport::WriteFile(path, "<qtz_package a=\"1\">\n</qtz_package>\n"));
    ASSERT_EQ(_RslReadComponentVersion(path.c_str(), version, sizeof(version)), 0u);
    EXPECT_STREQ(version, "");

    // The marker text shows that a file that cannot be opened leaves the caller's buffer
    // untouched, unlike a file that opens but has no version, which empties it.
    std::strcpy(version, "kept");
    EXPECT_EQ(_RslReadComponentVersion(dir.file("none.xml").c_str(), version, sizeof(version)), 2u);
    EXPECT_STREQ(version, "kept");
    EXPECT_TRUE(Contains(log.Text(), "Can't open config file '"));
}

}  // namespace
