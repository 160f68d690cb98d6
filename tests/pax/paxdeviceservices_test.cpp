// Generic operations the families put into their slots, on simulated machines: the MSI and
// MSI-X capabilities, register access through the configuration window, 16-bit configuration
// access and paged PHY registers; and the transmit buffer pool with the descriptor helpers on
// the test adapter's DMA memory.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxtxbuffers.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxpcimachine.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/pax/paxtestroot.h"

namespace {

class FakeAdapter {
  public:
    explicit FakeAdapter(PaxDeviceLocation location) {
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

// A function with MSI and an MSI-X table in a 64-bit prefetchable BAR, and one without either.
nlohmann::json MsixMachine() {
    return nlohmann::json::parse(R"({
      "functions": [
        {"location": "0000:00:00.0", "vendor": "0x5A7E", "device": "0x0001", "class": "0x060000"},
        {"location": "0000:01:00.0", "vendor": "0x7A5C", "device": "0x10FB", "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem32", "size": "0x20000", "address": "0xC0000000"},
                  {"index": 2, "kind": "mem64", "size": "0x4000", "address": "0x3C0100000",
                   "prefetchable": true}],
         "capabilities": [{"type": "pm"}, {"type": "msi"},
                          {"type": "msix", "table_size": 64, "table_bar": 2,
                           "table_offset": "0x2000"},
                          {"type": "pcie"}]},
        {"location": "0000:02:00.0", "vendor": "0x7A5C", "device": "0x1533", "class": "0x020000",
         "bars": [{"index": 0, "kind": "mem32", "size": "0x20000", "address": "0xC0100000"}],
         "capabilities": [{"type": "pm"}, {"type": "pcie"}]}
      ]
    })");
}

uint32_t CauseMask(PaxAdapterHandle) {
    return 0xFFFF;
}

TEST(GenericPci, MsiAndMsixCapabilities) {
    paxtest::PciRoot root(MsixMachine());
    ASSERT_TRUE(root.started());
    FakeAdapter adapter(paxtest::BareLocation(0, 1, 0, 0));
    ASSERT_TRUE(adapter.ok());
    adapter->Slots.GetInterruptCauseMask = CauseMask;

    uint32_t offset = 0;
    uint8_t found = 0;
    ASSERT_EQ(PaxGenericIsMsiCapable(adapter.handle(), &offset, &found), PAX_SUCCESS);
    EXPECT_EQ(found, 1);
    EXPECT_NE(offset, 0u);

    uint64_t address = 1;
    uint32_t table = 1, mask = 1, capability = 0;
    ASSERT_EQ(PaxGenericGetMsixTableAddress(adapter.handle(), &address, &table, &mask, &capability,
                                            &found),
              PAX_SUCCESS);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(address, 0x3C0100000u) << "the BAR's type and prefetch bits are no address bits";
    EXPECT_EQ(table, 0x2000u);
    EXPECT_EQ(mask, 0xFFFFu);
    EXPECT_NE(capability, 0u);

    FakeAdapter plain(paxtest::BareLocation(0, 2, 0, 0));
    ASSERT_TRUE(plain.ok());
    address = table = mask = 7;
    found = 1;
    ASSERT_EQ(
        PaxGenericGetMsixTableAddress(plain.handle(), &address, &table, &mask, &capability, &found),
        PAX_SUCCESS);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(address, 0u);
    EXPECT_EQ(table, 0u);
    EXPECT_EQ(mask, 0u);
    ASSERT_EQ(PaxGenericIsMsiCapable(plain.handle(), &offset, &found), PAX_SUCCESS);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(offset, 0u);

    uint32_t value = 0;
    EXPECT_EQ(PaxGenericReadMsixBar32(plain.handle(), 0, &value), PAX_FEATURE_NOT_ENABLED_IN_HW);
    EXPECT_EQ(PaxGenericWriteMsixBar32(plain.handle(), 0, 1), PAX_FEATURE_NOT_ENABLED_IN_HW);
}

TEST(GenericPci, RegistersThroughTheConfigurationWindow) {
    paxtest::PciRoot root(MsixMachine());
    ASSERT_TRUE(root.started());
    PaxDeviceLocation location = paxtest::BareLocation(0, 1, 0, 0);
    FakeAdapter adapter(location);
    ASSERT_TRUE(adapter.ok());

    // Not configured: 1, the value untouched, the lock given back.
    uint32_t value = 0x5555;
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_MAC_REGISTER_READ);
    EXPECT_EQ(_PaxGenericReadCsrViaConfigSpace(adapter.handle(), 0x10, &value),
              PAX_INVALID_PARAMETER);
    PaxSetDebugMask(0);
    EXPECT_EQ(value, 0x5555u);
    EXPECT_EQ(adapter->Lock.Held, 0);
    EXPECT_NE(capture.Text().find("Improper PCI I/O registers configuration\n"), std::string::npos);

    // The function has no window of its own; the MSI capability's address registers stand in
    // for the pair of dwords (both writable, the low one with bit 31).
    uint32_t msi = 0;
    uint8_t found = 0;
    ASSERT_EQ(PaxGenericIsMsiCapable(adapter.handle(), &msi, &found), PAX_SUCCESS);
    ASSERT_EQ(found, 1);
    adapter->ConfigWindowAddressDword = (msi + 4) / 4;
    adapter->ConfigWindowDataDword = (msi + 8) / 4;
    adapter->ConfigWindowEnableFlag = PAX_CONFIG_WINDOW_ENABLE;
    ASSERT_EQ(_PaxGenericWriteCsrViaConfigSpace(adapter.handle(), 0x1234, 0xCAFEF00D), PAX_SUCCESS);
    uint32_t addressDword = 0;
    uint32_t dataDword = 0;
    ASSERT_EQ(_PaxReadPciExConfigDword(location, (msi + 4) / 4, &addressDword), PAX_SUCCESS);
    ASSERT_EQ(_PaxReadPciExConfigDword(location, (msi + 8) / 4, &dataDword), PAX_SUCCESS);
    EXPECT_EQ(addressDword, 0x1234u) << "the enable bit is cleared at the end";
    EXPECT_EQ(dataDword, 0xCAFEF00Du);
    ASSERT_EQ(_PaxWritePciExConfigDword(location, (msi + 8) / 4, 0x600DCAFE), PAX_SUCCESS);
    ASSERT_EQ(_PaxGenericReadCsrViaConfigSpace(adapter.handle(), 0x1234, &value), PAX_SUCCESS);
    EXPECT_EQ(value, 0x600DCAFEu);
    EXPECT_EQ(adapter->Lock.Held, 0);

    // 16-bit configuration access (the MSI data register).
    ASSERT_EQ(PaxWritePciExConfig16(adapter.handle(), msi + 12, 0xBEEF), PAX_SUCCESS);
    EXPECT_EQ(PaxReadPciExConfig16(adapter.handle(), msi + 12), 0xBEEF);
    EXPECT_EQ(PaxReadPciExConfig16(nullptr, msi + 12), 0);
}

uint32_t g_phyRegister = 0;

PaxStatus PhyRead(PaxAdapterHandle, uint32_t reg, uint16_t* value) {
    g_phyRegister = reg;
    *value = 0x1111;
    return PAX_SUCCESS;
}

PaxStatus MacRead(PaxAdapterHandle, uint32_t offset, uint32_t* value) {
    if (offset == 0x100) return PAX_INVALID_MAC_REGISTER;
    *value = offset == 0x10 ? 0x89ABCDEF : 0x01234567;
    return PAX_SUCCESS;
}

TEST(GenericPci, PagedPhyRegistersAndMacHelpers) {
    FakeAdapter adapter(paxtest::BareLocation(0, 3, 0, 0));
    ASSERT_TRUE(adapter.ok());
    adapter->Slots.ReadPhyRegister16 = PhyRead;
    adapter->Slots.ReadMacRegister32 = MacRead;
    uint16_t value = 0;
    ASSERT_EQ(PaxReadPagedPhyRegister16(adapter.handle(), 0x800, 3, &value), PAX_SUCCESS);
    EXPECT_EQ(g_phyRegister, 3u) << "the page is cut to 11 bits";
    ASSERT_EQ(PaxReadPagedPhyRegister16(adapter.handle(), 0x7FF, 0x21, &value), PAX_SUCCESS);
    EXPECT_EQ(g_phyRegister, 0xFFE1u);
    EXPECT_EQ(PaxGetMacRegister64(adapter.handle(), 0x10), 0x0123456789ABCDEFu);
    EXPECT_EQ(PaxGetMacRegister32(adapter.handle(), 0x100), 0u);
    char text[] = "abc-XYZ-42z";
    PaxStringToUpper(text);
    EXPECT_STREQ(text, "ABC-XYZ-42Z");
    PaxStringToUpper(nullptr);
}

// ---- The transmit buffer pool -------------------------------------------------------------

uint32_t g_freeDescriptors = 100;

PaxStatus FreeDescriptors(PaxAdapterHandle, uint32_t, uint32_t* count) {
    *count = g_freeDescriptors;
    return PAX_SUCCESS;
}

class TransmitPool : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(root_.ok()) << root_.error();
        // 1 MiB of DMA memory: eight buffers of 128 KiB.
        std::string path = root_.path() + "/machine.json";
        std::ifstream in(path);
        nlohmann::json machine = nlohmann::json::parse(in);
        machine["dma_ram_mb"] = 1;
        std::ofstream(path) << machine.dump(2);
        ASSERT_EQ(PaxInitializeOs(), PAX_SUCCESS);
        family_ = std::make_unique<paxtest::TestFamily>();
        PaxDeviceLocation location{};
        location.LocationWord = root_.adapterWord();
        ASSERT_EQ(PaxInitializeAdapter(location, nullptr, &h_, 0), PAX_SUCCESS);
        PaxGetAdapterStructure(h_)->Slots.GetTransmitDescriptorCountOnQueue = FreeDescriptors;
    }
    void TearDown() override {
        if (h_ != nullptr) {
            _PaxFreeTransmitBuffers(h_);
            PaxReleaseAdapter(h_);
        }
        family_.reset();
        PaxShutdownOs();
    }
    PaxTransmitBufferPool& Pool() { return PaxGetAdapterStructure(h_)->TransmitBufferPool; }

    paxtest::Root root_;
    std::unique_ptr<paxtest::TestFamily> family_;
    PaxAdapterHandle h_ = nullptr;
};

TEST_F(TransmitPool, ShortOfMemoryKeepsEightOrMoreAndDropsFewer) {
    EXPECT_EQ(_PaxAllocateTransmitBuffers(h_, 20, 0x20000, 0x1000),
              PAX_RESOURCE_PARTIALLY_ALLOCATED);
    EXPECT_EQ(Pool().Count, 8u) << "the ninth did not fit";
    EXPECT_EQ(_PaxGetFreeTransmitBufferCount(h_), 8u);
    EXPECT_EQ(_PaxFreeTransmitBuffers(h_), PAX_SUCCESS);
    EXPECT_EQ(Pool().Entries, nullptr);

    uint64_t physical = 0;
    void* taken = PaxAllocateDmaMemory(h_, 0x20000, 0x1000, &physical, __FILE__, __LINE__);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(_PaxAllocateTransmitBuffers(h_, 20, 0x20000, 0x1000), PAX_RESOURCE_ALLOCATION_FAILED);
    EXPECT_EQ(Pool().Count, 0u) << "seven buffers make no pool";
    EXPECT_EQ(Pool().Entries, nullptr);
    EXPECT_EQ(_PaxResetTransmitBuffers(h_), PAX_ADAPTER_START_REQUIRED);
    PaxReleaseDmaMemory(h_, taken, __FILE__, __LINE__);
    EXPECT_EQ(_PaxAllocateTransmitBuffers(h_, 7, 0x20000, 0x1000), PAX_SUCCESS)
        << "all the buffers asked for, even fewer than eight";
}

TEST_F(TransmitPool, AGrownCountGetsAnArrayOfItsSize) {
    ASSERT_EQ(_PaxAllocateTransmitBuffers(h_, 4, 0x1000, 0x1000), PAX_SUCCESS);
    ASSERT_EQ(_PaxAllocateTransmitBuffers(h_, 16, 0x1000, 0x1000), PAX_SUCCESS);
    EXPECT_EQ(Pool().Count, 16u);
    EXPECT_GE(Pool().Capacity, 16u);
    std::set<uint64_t> addresses;
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_NE(Pool().Entries[i].VirtualAddress, nullptr) << i;
        addresses.insert(Pool().Entries[i].PhysicalAddress);
    }
    EXPECT_EQ(addresses.size(), 16u);
    // The four buffers of the first pool were given back: all of 1 MiB but 16 pages is free.
    uint64_t physical = 0;
    void* rest =
        PaxAllocateDmaMemory(h_, 0x100000 - 0x10000, 0x1000, &physical, __FILE__, __LINE__);
    EXPECT_NE(rest, nullptr);
    PaxReleaseDmaMemory(h_, rest, __FILE__, __LINE__);
}

TEST_F(TransmitPool, BuffersAreTakenRoundRobinAndReferencedByTheirQueue) {
    ASSERT_EQ(_PaxAllocateTransmitBuffers(h_, 4, 0x800, 0x100), PAX_SUCCESS);
    PaxTransmitBufferPool& pool = Pool();
    pool.Entries[1] = {pool.Entries[1].PhysicalAddress, pool.Entries[1].VirtualAddress, 1, 1};
    pool.Entries[2] = {pool.Entries[2].PhysicalAddress, pool.Entries[2].VirtualAddress, 1, 1};
    pool.NextIndex = 1;
    EXPECT_EQ(_PaxGetFreeTransmitBuffer(h_, 2), 3u);
    EXPECT_EQ(pool.NextIndex, 2u);
    EXPECT_EQ(pool.Entries[3].Owner, 3u);
    EXPECT_EQ(_PaxGetFreeTransmitBuffer(h_, 2), 0u);
    EXPECT_EQ(_PaxGetFreeTransmitBuffer(h_, 2), PAX_NO_TRANSMIT_BUFFER);
    EXPECT_EQ(_PaxGetFreeTransmitBufferCount(h_), 0u);

    uint32_t count = 0;
    g_freeDescriptors = 100;
    ASSERT_EQ(_PaxGenericGetTransmitResourceCountOnQueue(h_, 2, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 0u) << "no more than the free buffers";

    // Queue 2 owns buffer 3: another queue may neither reference nor release it.
    EXPECT_EQ(_PaxReferenceTransmitBuffer(h_, 3, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(_PaxReferenceTransmitBuffer(h_, 4, 2), PAX_INVALID_PARAMETER);
    ASSERT_EQ(_PaxReferenceTransmitBuffer(h_, 3, 2), PAX_SUCCESS);
    uint32_t index = 3;
    EXPECT_EQ(_PaxReleaseTransmitBuffer(h_, &index, 1), PAX_INVALID_PARAMETER);
    EXPECT_EQ(index, 3u);
    ASSERT_EQ(_PaxReleaseTransmitBuffer(h_, &index, 2), PAX_SUCCESS);
    EXPECT_EQ(index, PAX_NO_TRANSMIT_BUFFER);
    EXPECT_EQ(pool.Entries[3].ReferenceCount, 1u);
    EXPECT_EQ(pool.Entries[3].Owner, 3u) << "still held once";
    index = 3;
    ASSERT_EQ(_PaxReleaseTransmitBuffer(h_, &index, 2), PAX_SUCCESS);
    EXPECT_EQ(pool.Entries[3].Owner, 0u);
    g_freeDescriptors = 0;
    ASSERT_EQ(_PaxGenericGetTransmitResourceCountOnQueue(h_, 2, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 0u) << "no more than the free descriptors";
    g_freeDescriptors = 100;
    ASSERT_EQ(_PaxGenericGetTransmitResourceCountOnQueue(h_, 2, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 1u);

    ASSERT_EQ(_PaxResetTransmitBuffers(h_), PAX_SUCCESS);
    EXPECT_EQ(_PaxGetFreeTransmitBufferCount(h_), 4u);
    EXPECT_EQ(pool.NextIndex, 0u);
}

TEST_F(TransmitPool, DescriptorsOfBothSizes) {
    uint64_t physical = 0;
    auto* device =
        static_cast<uint8_t*>(PaxAllocateDmaMemory(h_, 64, 16, &physical, __FILE__, __LINE__));
    ASSERT_NE(device, nullptr);
    uint8_t local[32];
    for (uint8_t i = 0; i < 32; ++i) local[i] = static_cast<uint8_t>(0xA0 + i);
    for (uint32_t type : {3u, 4u}) {
        PaxSetKernelMemory(device, 0, 64);
        PaxWriteDescriptor(device, local, type, false);
        uint8_t back[64];
        PaxCopyFromKernelMemory(back, device, 64);
        uint32_t size = PaxDescriptorSize(type);
        EXPECT_EQ(std::memcmp(back, local, size), 0) << type;
        EXPECT_EQ(back[size], 0) << "type " << type << " writes " << size << " bytes";
        uint8_t copy[32] = {};
        void* read = PaxReadDescriptor(device, copy, type, false);
        EXPECT_EQ(read, copy);
        EXPECT_EQ(std::memcmp(copy, local, size), 0) << type;
    }
    EXPECT_EQ(PaxReadDescriptor(device, local, 4, true),
              PaxIsMemoryMappedToUser() ? device : local);

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_TXRX_LOOP);
    PaxPrintDescriptor(local, 3);
    PaxSetDebugMask(0);
    EXPECT_NE(capture.Text().find(" LowPart.LowDword:\tA3A2A1A0 LowPart.HighDword:\tA7A6A5A4\n"),
              std::string::npos)
        << capture.Text();
    EXPECT_EQ(capture.Text().find("PartThree"), std::string::npos);
    PaxReleaseDmaMemory(h_, device, __FILE__, __LINE__);
}

}  // namespace
