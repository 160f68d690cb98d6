// The names of devices: branding texts by table, module and adapter, the copy rule of the text
// functions, flash-part names, physical-layer texts, and the connection names the network
// stack keeps for a fresh machine.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "pax/src/pax.h"
#include "pax/src/paxbranding.h"
#include "pax/src/winnt_wdm/library/paxadapteros.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"

namespace {

constexpr uint16_t V = PAX_VENDOR_ID;

const PaxBrandingEntry kTable[] = {
    {V, 0x1000, 0xFFFF, 0xFFFF, 0x02, "Revision two"},
    {V, 0x1001, 0xFFFF, 0xFFFF, 0x02, "Revision two only"},
    {V, 0x1001, 0xFFFF, 0xFFFF, 0xFF, "Any revision"},
    {V, 0x1002, 0xFFFF, 0xFFFF, 0xFF, "Any subsystem"},
    {V, 0x1002, 0x1111, 0x2222, 0xFF, "Exact, after the wildcard"},
    {V, 0x1003, 0x1111, 0x2222, 0xFF, "Exact"},
    {V, 0x1004, 0xFFFF, 0xFFFF, 0xFF, nullptr},
    {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFF, "Unknown Device"},
};

struct LookupCase {
    PaxPciIdRecord ids;
    const char* text;
};

class BrandingLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(BrandingLookup, FirstMatchingRowElseTheLast) {
    uint32_t length = 0;
    const char* text = PaxFindBrandingEntry(&GetParam().ids, &length, kTable, 8);
    EXPECT_STREQ(text, GetParam().text);
    EXPECT_EQ(length, std::strlen(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BrandingLookup,
    ::testing::Values(LookupCase{{V, 0x1000, 1, 1, 0x02}, "Revision two"},
                      LookupCase{{V, 0x1000, 1, 1, 0x03}, "Unknown Device"},
                      LookupCase{{V, 0x1001, 1, 1, 0x03}, "Any revision"},
                      LookupCase{{V, 0x1002, 0x1111, 0x2222, 1}, "Any subsystem"},
                      LookupCase{{V, 0x1003, 0x1111, 0x2222, 1}, "Exact"},
                      LookupCase{{V, 0x1003, 0x1111, 0x3333, 1}, "Unknown Device"},
                      LookupCase{{V, 0x1004, 0, 0, 1}, "Unknown Device"},
                      LookupCase{{0x5A7E, 0x1000, 1, 1, 0x02}, "Unknown Device"}),
    // Readable and stable test names: the ids looked up.
    [](const ::testing::TestParamInfo<LookupCase>& info) {
        const PaxPciIdRecord& i = info.param.ids;
        char name[64];
        std::snprintf(name, sizeof name, "Ven%04X_Dev%04X_Sub%04X_%04X_Rev%02X", i.VendorId,
                      i.DeviceId, i.SubsystemVendorId, i.SubsystemId, i.RevisionId);
        return std::string(name);
    });

TEST(BrandingCopy, ATextNeedsRoomForItsTerminator) {
    const char* text = "Korvash Host DMA Channel";  // 24 characters
    struct Case {
        uint32_t length;
        PaxStatus result;
        const char* copied;
    };
    for (const Case& c : {Case{25, PAX_SUCCESS, "Korvash Host DMA Channel"},
                          Case{24, PAX_NOT_ENOUGH_SPACE, "Korvash Host DMA Channe"},
                          Case{8, PAX_NOT_ENOUGH_SPACE, "Korvash"}}) {
        char buffer[32];
        std::memset(buffer, 'z', sizeof buffer);
        uint32_t length = c.length;
        EXPECT_EQ(_PaxCopyBrandingText(text, buffer, &length), c.result) << c.length;
        EXPECT_STREQ(buffer, c.copied);
        EXPECT_EQ(length, 24u) << "the length the text needs, without terminator";
        EXPECT_EQ(buffer[c.length], 'z') << "nothing after the buffer";
    }
    char buffer[4];
    uint32_t length = 0;
    EXPECT_EQ(_PaxCopyBrandingText(text, buffer, &length), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetDeviceBrandingStringByIds(nullptr, buffer, &length), PAX_INVALID_PARAMETER);
}

TEST(BrandingByIds, CoreTableOrTheSupportingModule) {
    char buffer[64];
    uint32_t length = sizeof buffer;
    PaxPciIdRecord dma{V, 0x0B62, 0, 0, 1};
    ASSERT_EQ(PaxGetDeviceBrandingStringByIds(&dma, buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Korvash Host DMA Controller");
    PaxPciIdRecord other{0x1234, 0x5678, 0, 0, 0};
    length = sizeof buffer;
    ASSERT_EQ(PaxGetDeviceBrandingStringByIds(&other, buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Unknown Device");
    paxtest::TestFamily family;
    PaxPciIdRecord test{V, 0x7E57, V, 1, 1};
    length = sizeof buffer;
    ASSERT_EQ(PaxGetDeviceBrandingStringByIds(&test, buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, paxtest::kTestFamilyBranding);
}

// ---- On the machine -----------------------------------------------------------------------

class Names : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        bare_.LocationWord = root_.adapterWord();
        ASSERT_EQ(PaxResolveDeviceLocation(&bare_, &full_), PAX_SUCCESS);
    }
    void TearDown() override { PaxShutdownOs(); }
    paxtest::Root root_;
    PaxDeviceLocation bare_{};
    PaxDeviceLocation full_{};
};

TEST_F(Names, AFreshMachineHasConnectionNames) {
    char name[64];
    uint32_t length = sizeof name;
    ASSERT_EQ(PaxGetDeviceConnectionName(&full_, name, &length), PAX_SUCCESS);
    EXPECT_STREQ(name, "Ethernet");
}

TEST_F(Names, BrandingOfLocationsHeaderImagesAndAdapters) {
    paxtest::TestFamily family;
    char buffer[64];
    for (const PaxDeviceLocation* location : {&bare_, &full_}) {
        uint32_t length = sizeof buffer;
        ASSERT_EQ(PaxGetDeviceBrandingString(location, buffer, &length), PAX_SUCCESS);
        EXPECT_STREQ(buffer, paxtest::kTestFamilyBranding);
    }
    // The host bridge belongs to no module: the core's default row.
    PaxDeviceLocation bridge{};
    uint32_t length = sizeof buffer;
    ASSERT_EQ(PaxGetDeviceBrandingString(&bridge, buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Unknown Device");
    length = sizeof buffer;
    ASSERT_EQ(_PaxGetBrandingStringFromTable(&full_, buffer, &length, PaxCoreBrandingTable,
                                             PAX_CORE_BRANDING_ROWS),
              PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Unknown Device");

    PCI_DEVICE header{};
    uint32_t dwords[16] = {};
    ASSERT_EQ(PaxReadPciConfigHeader(bare_, dwords, 16), PAX_SUCCESS);
    std::memcpy(&header, dwords, sizeof dwords);
    length = sizeof buffer;
    ASSERT_EQ(PaxGetPciDeviceBrandingString(&header, buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, paxtest::kTestFamilyBranding);
    header.RevisionId = 0x77;
    EXPECT_NE(PaxGetPciDeviceBrandingString(&header, buffer, &length), PAX_SUCCESS)
        << "no enumerated device has these ids";

    PaxAdapterHandle h = nullptr;
    ASSERT_EQ(PaxInitializeAdapter(bare_, nullptr, &h, 0), PAX_SUCCESS);
    length = 8;
    EXPECT_EQ(PaxGetAdapterBrandingString(h, buffer, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, std::strlen(paxtest::kTestFamilyBranding));
    EXPECT_STREQ(buffer, "Romsmit");
    PaxReleaseAdapter(h);
    EXPECT_EQ(PaxGetAdapterBrandingString(h, buffer, &length), PAX_INVALID_PARAMETER);
}

// ---- On adapter structures of their own ---------------------------------------------------

class FakeAdapter {
  public:
    FakeAdapter() {
        PaxDeviceLocation location{};
        location.LocationWord = 0x00000305;
        status_ = _PaxAllocateAdapterStructure(location, &adapter_);
    }
    ~FakeAdapter() { _PaxFreeAdapterStructure(adapter_); }
    bool ok() const { return status_ == PAX_SUCCESS; }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxAdapterStructure* operator->() const { return adapter_; }

  private:
    PaxAdapterStructure* adapter_ = nullptr;
    PaxStatus status_ = 1;
};

uint16_t g_word3 = 0;

PaxStatus Word3(PaxAdapterHandle, uint32_t offset, uint16_t* value) {
    *value = offset == 3 ? g_word3 : 0;
    return PAX_SUCCESS;
}

TEST(AdapterBranding, TheDualPortVariantTakesItsOwnName) {
    FakeAdapter adapter;
    ASSERT_TRUE(adapter.ok());
    adapter->VendorId = PAX_DUAL_PORT_VARIANT_IDS.VendorId;
    adapter->DeviceId = PAX_DUAL_PORT_VARIANT_IDS.DeviceId;
    adapter->SubsystemVendorId = PAX_DUAL_PORT_VARIANT_IDS.SubsystemVendorId;
    adapter->SubsystemId = PAX_DUAL_PORT_VARIANT_IDS.SubsystemId;
    adapter->InitFlags = PAX_INIT_EEPROM;
    adapter->Slots.ReadEeprom16 = Word3;
    char buffer[64];
    uint32_t length = sizeof buffer;
    g_word3 = 0x0800;
    ASSERT_EQ(PaxGetAdapterBrandingString(adapter.handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Unknown Device") << "bit 11 set: the table's text";
    g_word3 = 0;
    length = sizeof buffer;
    ASSERT_EQ(PaxGetAdapterBrandingString(adapter.handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, PAX_DUAL_PORT_VARIANT_TEXT);
    length = 20;
    EXPECT_EQ(PaxGetAdapterBrandingString(adapter.handle(), buffer, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(length, std::strlen(PAX_DUAL_PORT_VARIANT_TEXT));
    EXPECT_EQ(std::strlen(buffer), 19u);
    adapter->InitFlags = 0;
    length = sizeof buffer;
    ASSERT_EQ(PaxGetAdapterBrandingString(adapter.handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Unknown Device") << "opened without the EEPROM";
}

uint32_t g_layers = 0;
PaxStatus g_layersResult = PAX_SUCCESS;

PaxStatus Layers(PaxAdapterHandle, uint32_t* mask) {
    *mask = g_layers;
    return g_layersResult;
}

TEST(PhysicalLayer, TextOfTheExactMask) {
    FakeAdapter adapter;
    ASSERT_TRUE(adapter.ok());
    adapter->Slots.GetSupportedPhysicalLayer = Layers;
    struct Case {
        uint32_t mask;
        PaxStatus result;
        const char* text;
    };
    for (const Case& c :
         {Case{0x3, 0, "10GBase-T / 1000Base-T"}, Case{0x6, 0, "None"}, Case{0x1000, 0, "None"},
          Case{0x0, 0, "Unknown"}, Case{0xA80, 0, "10GBase-KR / 10GBase-KX4 / 1000Base-KX"},
          Case{0x1000000, 0, "40GBase-XLPPI"}, Case{0x3, PAX_NOT_IMPLEMENTED, "Unknown"}}) {
        g_layers = c.mask;
        g_layersResult = c.result;
        char buffer[64];
        EXPECT_EQ(PaxGetPhysicalLayerString(adapter.handle(), buffer, sizeof buffer), PAX_SUCCESS);
        EXPECT_STREQ(buffer, c.text) << c.mask;
    }
    g_layers = 0x3;
    g_layersResult = PAX_SUCCESS;
    char small[9];
    EXPECT_EQ(PaxGetPhysicalLayerString(adapter.handle(), small, sizeof small), PAX_SUCCESS);
    EXPECT_STREQ(small, "10GBase-");
}

// ---- Flash-part names ---------------------------------------------------------------------

TEST(FlashNames, ByIdAndForAnAdapter) {
    const char* name = "x";
    EXPECT_EQ(PaxGetFlashIdInfo(0xE700, &name), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_EQ(name, nullptr);
    for (uint16_t none : {0x0000, 0x9090, 0x9292, 0xFFFF})
        EXPECT_EQ(PaxGetFlashIdInfo(none, nullptr), PAX_FLASH_DOES_NOT_EXIST) << none;
    const PaxFlashIdEntry* row = nullptr;
    uint16_t id = 0xC220;
    ASSERT_TRUE(PaxGetFlashInfoById(&id, &row));
    ASSERT_EQ(PaxGetFlashIdInfo(0xC220, &name), PAX_SUCCESS);
    EXPECT_STREQ(name, row->Name);
    ASSERT_EQ(PaxGetFlashIdInfo(0x4242, &name), PAX_SUCCESS);
    EXPECT_STREQ(name, PaxFlashIdTable[0].Name) << "unknown ids get the generic row";

    FakeAdapter adapter;
    ASSERT_TRUE(adapter.ok());
    char buffer[64];
    uint32_t length = sizeof buffer;
    adapter->Flash.FlashId = 0xE700;
    EXPECT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_STREQ(buffer, "No FLASH");
    adapter->Flash.FlashId = 0xC220;
    length = sizeof buffer;
    ASSERT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, row->Name);
    EXPECT_EQ(length, std::strlen(row->Name));
    adapter->Flash.FlashPartValid = 1;
    adapter->Flash.FlashPart.Name = "Applied Part";
    length = 5;
    EXPECT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(buffer, "Appl");
    adapter->Flash.FlashPart.Name = nullptr;
    length = sizeof buffer;
    EXPECT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_FLASH_DOES_NOT_EXIST);
    EXPECT_STREQ(buffer, "No FLASH");

    adapter->Slots.GetFlashId = [](PaxAdapterHandle, uint16_t* flashId) -> PaxStatus {
        *flashId = 0x4242;
        return PAX_FLASH_ID_UNKNOWN;
    };
    length = sizeof buffer;
    EXPECT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_FLASH_ID_UNKNOWN);
    EXPECT_STREQ(buffer, "Unknown [4242]");
    adapter->Slots.GetFlashTypeString = [](PaxAdapterHandle, char* text, uint32_t*) -> PaxStatus {
        std::strcpy(text, "Family");
        return PAX_SUCCESS;
    };
    ASSERT_EQ(PaxGetFlashTypeString(adapter.handle(), buffer, &length), PAX_SUCCESS);
    EXPECT_STREQ(buffer, "Family");
}

}  // namespace
