// The configuration records of an adapter, the scaled-time arithmetic of the SDP clock output,
// the enum texts and link modes, the IPsec defaults and the small helpers around them, on an
// adapter structure whose slots the tests fill.
#include "pax/src/paxconfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxqueue.h"
#include "platform/base/root.h"
#include "platform/win/debugout.h"
#include "tests/support/temp_root.h"

namespace {

class FakeAdapter {
  public:
    FakeAdapter() {
        PaxDeviceLocation location{};
        location.LocationWord = 0x00000205;
        status_ = _PaxAllocateAdapterStructure(location, &adapter_);
    }
    ~FakeAdapter() {
        // The tables the setters made belong to the adapter; a family frees them at release.
        for (void* table :
             {adapter_->IpSecConfiguration.SaTable, adapter_->TupleFilterConfiguration.Table,
              adapter_->SteerwellConfiguration.Table})
            if (table != nullptr) PaxFreeAllocatedMemory(table, __FILE__, __LINE__);
        _PaxFreeAdapterStructure(adapter_);
    }
    bool ok() const { return status_ == PAX_SUCCESS; }
    PaxAdapterHandle handle() const { return adapter_; }
    PaxAdapterStructure* operator->() const { return adapter_; }
    PaxDispatchSlots& slots() const { return adapter_->Slots; }

  private:
    PaxAdapterStructure* adapter_ = nullptr;
    PaxStatus status_ = 1;
};

PaxAdapterHandle StaleHandle() {
    FakeAdapter adapter;
    return adapter.handle();
}

uint32_t FourFilters(PaxAdapterHandle, uint32_t) {
    return 4;
}

class Config : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(adapter_.ok());
        adapter_.slots().GetFilterCount = FourFilters;
    }
    FakeAdapter adapter_;
};

// ---- Five-tuple and Steerwell filters -----------------------------------------------------

TEST_F(Config, TupleFiltersGetTenPortPairsNoFilterUses) {
    PaxTupleFilterEntry table[4] = {};
    PaxTupleFilterConfiguration record{};
    record.Table = table;
    record.SelectionIndex = 3;
    ASSERT_EQ(PaxSetTupleFilterConfiguration(adapter_.handle(), &record, 1), PAX_SUCCESS);
    const PaxTupleFilterConfiguration& stored = adapter_->TupleFilterConfiguration;
    EXPECT_NE(stored.Table, table) << "the adapter keeps its own table";
    EXPECT_EQ(stored.SelectionIndex, 3);
    const uint16_t pairs[10][2] = {{31, 37},   {67, 71},   {101, 103}, {133, 137}, {167, 169},
                                   {199, 203}, {233, 239}, {269, 241}, {271, 277}, {307, 311}};
    for (uint32_t j = 0; j < 10; ++j) {
        EXPECT_EQ(stored.Generated[j].SourcePort, pairs[j][0]) << j;
        EXPECT_EQ(stored.Generated[j].SourceValue, pairs[j][0]) << j;
        EXPECT_EQ(stored.Generated[j].DestinationPort, pairs[j][1]) << j;
        EXPECT_EQ(stored.Generated[j].Selector, j % 3) << j;
    }

    // A filter on port 31 pushes the first pair on; a MAC type of 64 or more gives selector 0.
    table[2].SourcePort = 31;
    adapter_->MacType = 0x30001;
    ASSERT_EQ(PaxSetTupleFilterConfiguration(adapter_.handle(), &record, 1), PAX_SUCCESS);
    EXPECT_EQ(stored.Generated[0].SourcePort, 67);
    EXPECT_EQ(stored.Generated[0].DestinationPort, 71);
    for (const PaxTupleFilterPair& pair : stored.Generated) EXPECT_EQ(pair.Selector, 0);

    // The getter copies the table into the caller's and keeps the caller's pointer.
    PaxTupleFilterEntry copy[4] = {};
    PaxTupleFilterConfiguration out{};
    out.Table = copy;
    ASSERT_EQ(PaxGetTupleFilterConfiguration(adapter_.handle(), &out), PAX_SUCCESS);
    EXPECT_EQ(out.Table, copy);
    EXPECT_EQ(copy[2].SourcePort, 31);
    EXPECT_EQ(out.Generated[0].SourcePort, 67);

    record.Table = nullptr;
    EXPECT_EQ(PaxSetTupleFilterConfiguration(adapter_.handle(), &record, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetTupleFilterConfiguration(StaleHandle(), &record, 1), PAX_INVALID_PARAMETER);
}

TEST_F(Config, FilterTablesAreMadeOnlyWhenGenerating) {
    PaxTupleFilterConfiguration tuple{};
    EXPECT_EQ(PaxSetTupleFilterConfiguration(adapter_.handle(), &tuple, 0),
              PAX_RESOURCE_ALLOCATION_FAILED);
    PaxSteerwellConfiguration steer{};
    EXPECT_EQ(PaxSetSteerwellConfiguration(adapter_.handle(), &steer, 0),
              PAX_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(adapter_->TupleFilterConfiguration.Table, nullptr);
}

TEST_F(Config, SteerwellEntriesAreGeneratedInTheirOwnForm) {
    PaxSteerwellFilterEntry table[4] = {};
    table[0].DestinationPortValue = 37;
    PaxSteerwellConfiguration record{};
    record.Table = table;
    ASSERT_EQ(PaxSetSteerwellConfiguration(adapter_.handle(), &record, 1), PAX_SUCCESS);
    const PaxSteerwellConfiguration& stored = adapter_->SteerwellConfiguration;
    EXPECT_EQ(stored.Generated[0].SourcePort, 67) << "37 is in use as a destination";
    for (uint32_t j = 0; j < 10; ++j) {
        const PaxSteerwellEntry& e = stored.Generated[j];
        EXPECT_EQ(e.Valid, 1);
        EXPECT_EQ(e.Ethertype, 0x0800);
        EXPECT_EQ(e.Queue, j % 3);
        EXPECT_EQ(e.SourcePortValue, e.SourcePort);
        EXPECT_EQ(e.DestinationPortValue, e.DestinationPort);
    }
}

// ---- Scaled time and the SDP clock output ---------------------------------------------------

TEST(ScaledTime, Arithmetic) {
    EXPECT_EQ(PaxDivideScaledTimes({1000, -3}, {1, 0}), 1000000u);
    EXPECT_EQ(PaxDivideScaledTimes({3, 1}, {7000, 0}), 2u) << "7000 at exponent 0 is 7 at 1";
    EXPECT_EQ(PaxDivideScaledTimes({0, 0}, {7, 0}), 0u);
    PaxScaledTime a{5, 2};
    PaxScaledTime b{7, 0};
    ASSERT_EQ(PaxAlignScaledTimes(&a, &b), PAX_SUCCESS);
    EXPECT_EQ(a.Value, 5000000u);
    EXPECT_EQ(a.Exponent, 0);
    EXPECT_EQ(PaxAlignScaledTimes(&a, nullptr), PAX_INVALID_PARAMETER);
    PaxScaledTime r{};
    ASSERT_EQ(PaxScaledTimeReciprocal({125, -1}, &r), PAX_SUCCESS);
    EXPECT_EQ(r.Value, 8u);
    EXPECT_EQ(r.Exponent, 0);
    ASSERT_EQ(PaxScaledTimeReciprocal({3, 1}, &r), PAX_SUCCESS);
    EXPECT_EQ(r.Value, 333333333u) << "two steps down, 1000^3 / 3";
    EXPECT_EQ(r.Exponent, 0);
    EXPECT_EQ(PaxScaledTimeReciprocal({0, 0}, &r), PAX_INVALID_PARAMETER);
    EXPECT_EQ(r.Value, 0u);
}

TEST_F(Config, SdpClockOutput) {
    ASSERT_EQ(PaxSetTimeSyncClockPeriod(adapter_.handle(), {8, -3}), PAX_SUCCESS);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC);
    ASSERT_EQ(PaxSetSdpClockOutput(adapter_.handle(), {125, -1}, 1), PAX_SUCCESS);
    const PaxTimeSyncConfiguration& sync = adapter_->TimeSyncConfiguration;
    EXPECT_EQ(sync.SdpTargetPeriod.Value, 8000000000u);
    EXPECT_EQ(sync.SdpTargetPeriod.Exponent, -3);
    EXPECT_EQ(sync.SdpDelay, 500000000u);
    EXPECT_EQ(sync.SdpEnable, 1);
    EXPECT_NE(capture.Text().find("Sdp Delay = 500000000\n"), std::string::npos);

    // An output faster than the clock is switched off.
    ASSERT_EQ(PaxSetTimeSyncClockPeriod(adapter_.handle(), {8, 1}), PAX_SUCCESS);
    EXPECT_EQ(PaxSetSdpClockOutput(adapter_.handle(), {1000, 0}, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(sync.SdpEnable, 0);
    EXPECT_EQ(sync.SdpDelay, 0u);
    capture.Clear();
    EXPECT_EQ(PaxSetSdpClockOutput(nullptr, {1, 0}, 1), PAX_INVALID_PARAMETER);
    EXPECT_NE(capture.Text().find("Sdp Delay = 0\n"), std::string::npos);
    PaxSetDebugMask(0);
}

TEST_F(Config, PlainRecordsAreCopiedInAndOut) {
    PaxExtendedConfiguration extended{};
    extended.Words[6] = 0xABCD;
    ASSERT_EQ(PaxSetExtendedConfiguration(adapter_.handle(), &extended), PAX_SUCCESS);
    PaxExtendedConfiguration back{};
    ASSERT_EQ(PaxGetExtendedConfiguration(adapter_.handle(), &back), PAX_SUCCESS);
    EXPECT_EQ(back.Words[6], 0xABCDu);
    ASSERT_EQ(_PaxSetDefaultAdapterConfigWord(adapter_.handle()), PAX_SUCCESS);
    uint32_t word = 0;
    ASSERT_EQ(PaxGetAdapterConfigWord(adapter_.handle(), &word), PAX_SUCCESS);
    EXPECT_EQ(word, 560u);
    ASSERT_EQ(PaxSetTimeSyncMode(adapter_.handle(), 3), PAX_SUCCESS);
    uint32_t mode = 0;
    ASSERT_EQ(PaxGetTimeSyncMode(adapter_.handle(), &mode), PAX_SUCCESS);
    EXPECT_EQ(mode, 3u);
    EXPECT_EQ(PaxGetExtendedConfiguration(adapter_.handle(), nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxSetQsplitConfiguration(StaleHandle(), nullptr), PAX_INVALID_PARAMETER);
}

// ---- Enum texts and link modes ------------------------------------------------------------

TEST(EnumTexts, FirstTextStaysAndAFullTableTakesNoMore) {
    _PaxClearEnumTextsForTests();
    EXPECT_EQ(PaxRegisterEnumText(7, "Seven"), 7);
    EXPECT_EQ(PaxRegisterEnumText(7, "Other"), 7);
    EXPECT_STREQ(PaxGetEnumText(7), "Seven");
    EXPECT_EQ(PaxGetEnumText(8), nullptr);
    std::string longText(300, 'x');
    PaxRegisterEnumText(8, longText.c_str());
    EXPECT_EQ(std::strlen(PaxGetEnumText(8)), 127u);
    for (int32_t v = 100; v < 100 + 200; ++v) EXPECT_EQ(PaxRegisterEnumText(v, "v"), v);
    EXPECT_NE(PaxGetEnumText(100 + 125), nullptr);
    EXPECT_EQ(PaxGetEnumText(100 + 126), nullptr) << "128 entries in all";
    _PaxClearEnumTextsForTests();
}

uint32_t g_media = 1;
uint32_t g_setMode = 0;
uint32_t g_setCalls = 0;

uint32_t NoLinkMode(PaxAdapterHandle) {
    return 0;
}
uint32_t Media(PaxAdapterHandle) {
    return g_media;
}
PaxStatus Modes(PaxAdapterHandle, uint32_t* modes, uint32_t* count) {
    const uint32_t mine[3] = {1, 2, 0x40};
    std::memcpy(modes, mine, sizeof mine);
    *count = 3;
    return PAX_SUCCESS;
}
PaxStatus SetMode(PaxAdapterHandle, uint32_t mode) {
    ++g_setCalls;
    g_setMode = mode;
    return PAX_SUCCESS;
}

TEST_F(Config, LinkModes) {
    _PaxClearEnumTextsForTests();
    PaxDispatchSlots& s = adapter_.slots();
    s.GetLinkMode = NoLinkMode;
    s.GetMediaType = Media;
    s.GetSupportedLinkMode = Modes;
    s.SetLinkMode = SetMode;
    g_media = 1;
    EXPECT_EQ(PaxGetLinkMode(adapter_.handle()), PAX_LINK_MODE_FIBER);
    EXPECT_STREQ(PaxGetEnumText(1), "Fiber");
    EXPECT_STREQ(PaxGetEnumText(0), "Unknown");
    g_media = 3;
    EXPECT_EQ(PaxGetLinkMode(adapter_.handle()), PAX_LINK_MODE_SERDES);
    g_media = 9;
    EXPECT_EQ(PaxGetLinkMode(adapter_.handle()), PAX_LINK_MODE_UNKNOWN);
    EXPECT_EQ(PaxGetLinkMode(nullptr), PAX_LINK_MODE_UNKNOWN);

    uint32_t count = 0;
    EXPECT_EQ(PaxGetSupportedLinkMode(adapter_.handle(), nullptr, &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 3u);
    uint32_t modes[3] = {};
    EXPECT_EQ(PaxGetSupportedLinkMode(adapter_.handle(), modes, &count), PAX_SUCCESS);
    EXPECT_EQ(modes[2], 0x40u);
    EXPECT_EQ(PaxGetSupportedLinkMode(adapter_.handle(), modes, nullptr), PAX_NOT_ENOUGH_SPACE);

    g_media = 0;  // the current mode is copper (2)
    g_setCalls = 0;
    EXPECT_EQ(PaxSetLinkMode(adapter_.handle(), 2), PAX_SUCCESS);
    EXPECT_EQ(g_setCalls, 0u) << "already the mode";
    EXPECT_EQ(PaxSetLinkMode(adapter_.handle(), 0x80), PAX_SUCCESS);
    EXPECT_EQ(g_setCalls, 0u) << "not supported: not set";
    EXPECT_EQ(PaxSetLinkMode(adapter_.handle(), 0x40), PAX_SUCCESS);
    EXPECT_EQ(g_setCalls, 1u);
    EXPECT_EQ(g_setMode, 0x40u);
    EXPECT_EQ(PaxSetLinkMode(StaleHandle(), 0x40), PAX_INVALID_ADAPTER_HANDLE);
    // A family without the list supports no mode: nothing is set, and that is no failure.
    s.GetSupportedLinkMode = nullptr;
    EXPECT_EQ(PaxGetSupportedLinkMode(adapter_.handle(), modes, &count), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxSetLinkMode(adapter_.handle(), 0x40), PAX_SUCCESS);
    EXPECT_EQ(g_setCalls, 1u) << "no list: not set";
    _PaxClearEnumTextsForTests();
}

// ---- IPsec defaults -----------------------------------------------------------------------

uint32_t SaTableSize(PaxAdapterHandle) {
    return 256;
}

class IpSec : public Config {
  protected:
    void SetUp() override {
        Config::SetUp();
        adapter_.slots().GetIpSecSaTableSize = SaTableSize;
    }
    testsupport::TempRoot root_;
};

TEST_F(IpSec, DefaultTableHasOneReceiveSaWithTheTestKey) {
    ASSERT_EQ(_PaxSetupDefaultIpSecSaTable(adapter_.handle()), PAX_SUCCESS);
    PaxIpSecSaEntry entry{};
    EXPECT_EQ(PaxGetCurrentIpSecSa(adapter_.handle(), &entry), 0);
    EXPECT_EQ(std::memcmp(entry.Key, PAX_DEFAULT_IPSEC_TEST_KEY, 16), 0);
    EXPECT_EQ(entry.Salt, PAX_DEFAULT_IPSEC_TEST_SALT);
    EXPECT_EQ(entry.Spi, 1u);
    EXPECT_EQ(entry.Direction, 0);
    const uint8_t address[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(entry.IpAddress, address, 16), 0);
    const PaxIpSecConfiguration& ipsec = adapter_->IpSecConfiguration;
    EXPECT_EQ(ipsec.Value, 1);
    EXPECT_EQ(ipsec.Enable[0], 1);
    EXPECT_EQ(ipsec.Enable[1], 1);
    const auto* table = static_cast<const PaxIpSecSaEntry*>(ipsec.SaTable);
    EXPECT_EQ(table[1].Spi, 0u);

    // Another SA made current; the caller's table is copied, never kept.
    ASSERT_EQ(PaxSetCurrentIpSecSa(adapter_.handle(), 200, &entry), PAX_SUCCESS);
    EXPECT_EQ(PaxGetCurrentIpSecSa(adapter_.handle(), &entry), 200);
    std::vector<PaxIpSecSaEntry> mine(256);
    mine[5].Spi = 55;
    PaxIpSecConfiguration record = ipsec;
    record.SaTable = mine.data();
    ASSERT_EQ(PaxSetIpSecConfiguration(adapter_.handle(), &record), PAX_SUCCESS);
    EXPECT_EQ(adapter_->IpSecConfiguration.SaTable, table);
    mine[5].Spi = 66;
    EXPECT_EQ(table[5].Spi, 55u);
    std::vector<PaxIpSecSaEntry> out(256);
    PaxIpSecConfiguration read{};
    read.SaTable = out.data();
    ASSERT_EQ(PaxGetIpSecConfiguration(adapter_.handle(), &read), PAX_SUCCESS);
    EXPECT_EQ(read.SaTable, out.data());
    EXPECT_EQ(out[5].Spi, 55u);
}

TEST_F(IpSec, AFamilyWithoutAnSaTableGetsNoDefaultTable) {
    adapter_.slots().GetIpSecSaTableSize = nullptr;
    EXPECT_EQ(_PaxSetupDefaultIpSecSaTable(adapter_.handle()), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(adapter_->IpSecConfiguration.SaTable, nullptr);
}

TEST_F(IpSec, TheTestKeyIsASetting) {
    ASSERT_TRUE(plat::SetRootSetting("ipsec_test_key", "\"00112233445566778899aabbccddeeff\""));
    ASSERT_TRUE(plat::SetRootSetting("ipsec_test_salt", "\"0x01020304\""));
    ASSERT_EQ(_PaxSetupDefaultIpSecSaTable(adapter_.handle()), PAX_SUCCESS);
    PaxIpSecSaEntry entry{};
    PaxGetCurrentIpSecSa(adapter_.handle(), &entry);
    const uint8_t key[16] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    EXPECT_EQ(std::memcmp(entry.Key, key, 16), 0);
    EXPECT_EQ(entry.Salt, 0x01020304u);
    ASSERT_TRUE(plat::SetRootSetting("ipsec_test_salt", "16909060"));
    ASSERT_EQ(_PaxSetupDefaultIpSecSaTable(adapter_.handle()), PAX_SUCCESS);
    PaxGetCurrentIpSecSa(adapter_.handle(), &entry);
    EXPECT_EQ(entry.Salt, 0x01020304u);

    // A malformed setting configures nothing.
    for (const char* bad : {"\"0011\"", "\"zz112233445566778899aabbccddeeff\"", "12"}) {
        ASSERT_TRUE(plat::SetRootSetting("ipsec_test_key", std::string(bad)));
        EXPECT_EQ(_PaxSetupDefaultIpSecSaTable(adapter_.handle()), PAX_INVALID_PARAMETER) << bad;
        PaxGetCurrentIpSecSa(adapter_.handle(), &entry);
        EXPECT_EQ(std::memcmp(entry.Key, key, 16), 0) << "the SA table is as it was";
    }
}

// ---- Small helpers ------------------------------------------------------------------------

TEST(IndexedMacAddress, TheIndexGoesIntoByteTwo) {
    const uint8_t base[6] = {0x00, 0x11, 0xFE, 0x33, 0x44, 0x55};
    uint8_t out[6] = {};
    ASSERT_EQ(PaxMakeIndexedMacAddress(base, 3, out), PAX_SUCCESS);
    const uint8_t want[6] = {0x00, 0x11, 0x01, 0x33, 0x44, 0x55};
    EXPECT_EQ(std::memcmp(out, want, 6), 0);
    EXPECT_EQ(PaxMakeIndexedMacAddress(base, 255, out), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxMakeIndexedMacAddress(base, 1, nullptr), PAX_INVALID_PARAMETER);
}

PaxStatus PhyId(PaxAdapterHandle, uint32_t* id) {
    *id = 0x7A5C3E01;
    return PAX_SUCCESS;
}

TEST_F(Config, DeviceHelpers) {
    adapter_.slots().GetPhyId = PhyId;
    uint16_t high = 0;
    ASSERT_EQ(PaxGetPhyIdHighWord(adapter_.handle(), &high), PAX_SUCCESS);
    EXPECT_EQ(high, 0x7A5C);
    EXPECT_EQ(PaxGetPhyIdHighWord(StaleHandle(), &high), PAX_INVALID_PARAMETER);
    PAX_DEVICE device{};
    device.Marker = PAX_DEVICE_RECORD_MARKER;
    device.ResourceCount = 2;
    device.Resources[0] = {PAX_RESOURCE_MEMORY, 0xC0000000};
    device.Resources[1] = {PAX_RESOURCE_IO, 0x13020};
    uint32_t port = 0;
    ASSERT_EQ(PaxGetDeviceIoPortAddress(nullptr, &device, &port), PAX_SUCCESS);
    EXPECT_EQ(port, 0x3020u);
    EXPECT_EQ(PaxReturnZero1(), PAX_SUCCESS);
    PaxOffloadSettings settings{};
    adapter_->OffloadSettings.L3Length = 20;
    ASSERT_EQ(PaxGetOffloadSettings(adapter_.handle(), &settings), PAX_SUCCESS);
    EXPECT_EQ(settings.L3Length, 20);
    EXPECT_EQ(PaxGetOffloadSettings(StaleHandle(), &settings), PAX_INVALID_ADAPTER_HANDLE);
}

}  // namespace
