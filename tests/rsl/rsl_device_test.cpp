// The device list's filters and the discovery XML of several ports, on device records whose
// adapter-list nodes name PCI locations and ids (the adapters are not open).
#include "rsl/rsl_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "rsl/rsl_custom1.h"
#include "tests/rsl/log_capture.h"
#include "tests/rsl/xml_check.h"
#include "tests/support/temp_root.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Device records over nodes of the given locations (segment, bus, device, function).
class Devices {
  public:
    explicit Devices(const std::vector<std::vector<uint32_t>>& locations) {
        for (const auto& l : locations) {
            auto node = std::make_unique<DGN_ADAPTER_NODE>();
            node->Location.LocationWord = PaxMakeLocationWord(l[0], l[1], l[2], l[3]);
            node->PciConfigImage.VendorId = 0x7A5C;
            node->PciConfigImage.DeviceId = 0x1583;
            node->PciConfigImage.SubsystemVendorId = 0x7A5C;
            node->PciConfigImage.SubsystemId = static_cast<uint16_t>(l[3] + 1);
            RSL_DEVICE record = {};
            record.AdapterNode = node.get();
            record.LanMacAddress[5] = static_cast<uint8_t>(l[3]);
            EXPECT_EQ(RslListAddItemData(&list_, &record, sizeof(record)), 0u);
            nodes_.push_back(std::move(node));
        }
    }
    ~Devices() { RslFreeDevicesList(&list_, 1); }
    RslList* get() { return &list_; }
    std::vector<uint32_t> Words() const {
        std::vector<uint32_t> words;
        for (RslListItem* i = RslListGetFirstItem(&list_); i != nullptr; i = RslListGetNextItem(i))
            words.push_back(
                _RslGetDeviceLocationWord(static_cast<RSL_DEVICE*>(RslListGetItemData(i))));
        return words;
    }

  private:
    RslList list_ = {};
    std::vector<std::unique_ptr<DGN_ADAPTER_NODE>> nodes_;
};

// The functions of one device share its NVM; two devices on one bus are two adapters.
TEST(DeviceList, OnePortPerAdapterRemains) {
    rsltest::LogCapture log;
    Devices devices(
        {{0, 3, 0, 0}, {0, 3, 0, 1}, {0, 3, 1, 0}, {0, 3, 1, 3}, {0, 5, 0, 0}, {1, 3, 0, 0}});
    ASSERT_EQ(RslRemoveRedundantPciPorts(devices.get()), 0u);
    EXPECT_EQ(
        devices.Words(),
        (std::vector<uint32_t>{PaxMakeLocationWord(0, 3, 0, 0), PaxMakeLocationWord(0, 3, 1, 0),
                               PaxMakeLocationWord(0, 5, 0, 0), PaxMakeLocationWord(1, 3, 0, 0)}));
    EXPECT_TRUE(
        Contains(log.Text(), "RSL_INFO:    Port: [00:03:00:01] won't be used for discovery\n"))
        << log.Text();
    EXPECT_TRUE(
        Contains(log.Text(), "RSL_INFO:    Port: [00:03:01:03] won't be used for discovery\n"))
        << log.Text();
    EXPECT_FALSE(Contains(log.Text(), "Port: [00:03:01:00]")) << log.Text();
}

TEST(DeviceList, TheSlotComparisonsNameOneAdapterByItsDevice) {
    const struct {
        std::vector<uint32_t> a, b;
        int32_t same;
    } kCases[] = {
        {{0, 3, 0, 0}, {0, 3, 0, 7}, 0},  // functions of one device
        {{0, 3, 0, 0}, {0, 3, 1, 0}, 1},  // two devices on one bus
        {{0, 3, 0, 0}, {0, 4, 0, 0}, 1},
        {{0, 3, 0, 0}, {2, 3, 0, 0}, 1},
    };
    for (const auto& c : kCases) {
        Devices devices({c.a, c.b});
        std::vector<uint32_t> w = devices.Words();
        EXPECT_EQ(_RslCompareSlot(&w[0], &w[1]), c.same) << std::hex << w[0] << " " << w[1];
        RslListItem* first = RslListGetFirstItem(devices.get());
        EXPECT_EQ(_RslCompareDeviceSlot(RslListGetItemData(first),
                                        RslListGetItemData(RslListGetNextItem(first))),
                  c.same);
    }
}

TEST(DeviceList, FilterByPciKeepsOnlyThatFunction) {
    Devices devices({{0, 3, 0, 0}, {0, 3, 0, 1}, {0, 4, 0, 1}});
    ASSERT_EQ(RslFilterDevicesByPci(devices.get(), 0, 3, 0, 1), 0u);
    EXPECT_EQ(devices.Words(), (std::vector<uint32_t>{PaxMakeLocationWord(0, 3, 0, 1)}));
    ASSERT_EQ(RslFilterDevicesByPci(devices.get(), 1, 3, 0, 1), 0u);  // another segment
    EXPECT_EQ(RslListGetSize(devices.get()), 0u);
}

TEST(DeviceList, AMacAddressOfTheWrongFormatChangesNothing) {
    rsltest::LogCapture log;
    Devices devices({{0, 3, 0, 0}, {0, 3, 0, 1}});
    for (const char* mac : {"001B21ABCD", "001B21ABCDEFAB", "001B21ABCDXY", ""}) {
        EXPECT_EQ(RslFilterDevicesByMac(devices.get(), mac), 5u) << mac;
    }
    EXPECT_EQ(RslListGetSize(devices.get()), 2u);
    EXPECT_TRUE(Contains(log.Text(), "RSL_ERROR:   MAC address format is incorrect\n"));
}

TEST(DeviceList, TheDiscoveryXmlHoldsOneDeviceElementPerSlot) {
    testsupport::TempDir dir;
    rsltest::LogCapture log;
    Devices devices({{0, 3, 0, 0}, {0, 3, 0, 1}, {0, 0x2A, 0x1F, 7}});
    std::string out = dir.file("discovery.xml");
    fs::path saved = fs::current_path();
    fs::current_path(dir.path());
    RSL_STATUS status = _RslLogInventoryXmlCustom1(devices.get(), out.c_str());
    fs::current_path(saved);
    EXPECT_EQ(status, RSL_STATUS_FILE_ERROR);  // no component package file
    std::string xml = testsupport::ReadFile(out);
    std::string messages;
    ASSERT_TRUE(testsupport::XmlIsWellFormed(out, &messages)) << messages << xml;
    EXPECT_TRUE(
        Contains(log.Text(),
                 "RSL_INFO:    \tSkip record for PCI device function 1 (done for function = 0)\n"))
        << log.Text();
    size_t first = xml.find("<device>"), second = xml.find("<device>", first + 1);
    ASSERT_NE(second, std::string::npos) << xml;
    EXPECT_EQ(xml.find("<device>", second + 1), std::string::npos) << xml;
    // The adapters are not open: the connection name falls back to the ids, the type too.
    EXPECT_TRUE(Contains(xml,
                         "\t\t<device>\n"
                         "\t\t\t<device_id value=\"7A5C.1583.7A5C.0001\"/>\n"
                         "\t\t\t<venid value=\"7A5C\"/>\n"
                         "\t\t\t<devid value=\"1583\"/>\n"
                         "\t\t\t<subvenid value=\"7A5C\"/>\n"
                         "\t\t\t<subdevid value=\"0001\"/>\n"
                         "\t\t\t<macaddress value=\"000000000000\"/>\n"))
        << xml;
    EXPECT_TRUE(Contains(xml,
                         "\t\t\t<segment value=\"0000\"/>\n"
                         "\t\t\t<busnumber value=\"2A\"/>\n"
                         "\t\t\t<devicenumber value=\"1F\"/>\n"
                         "\t\t\t<funcnumber value=\"07\"/>\n"
                         "\t\t\t<slotnumber value=\"FFFFFFFF\"/>\n"
                         "\t\t\t<nictype value=\"7A5C.1583.7A5C.0008\"/>\n"))
        << xml;
    EXPECT_TRUE(
        Contains(log.Text(), "Error getting branding string for S00:B03:D00:F00 - error  0x"))
        << log.Text();
}

}  // namespace
