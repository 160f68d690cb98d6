// Virtual functions of the 10 GbE ports through the core: SR-IOV switched on and off in the
// port's configuration space and registers, the functions listed as location records and
// described from their parent, and a virtual function opened through its parent: its register
// window, link, address and statistics, its start with the reset request to the physical
// function, its queues, and messages both ways through the mailbox.
#include "pax/adapters/module3/tenx_virt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_devids.h"
#include "chipcode/tenx/tenx_mbx.h"
#include "dgn/src/dgnnode.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_iov_diag.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxslots.h"
#include "platform/sim/clock.h"
#include "tests/pax/module3/tenx_module_fixture.h"
#include "tests/support/temp_root.h"

namespace tenxtest {
namespace {

constexpr uint32_t kFirstVfOffset = 0x180;
constexpr uint32_t kVfStride = 2;
constexpr uint32_t kTxRx = 0x80000000;

// What the physical function's receive-address operations will do; until the family has them
// the tests give the parent these, on the chip code's receive-address registers.
PaxStatus SetReceiveAddress(PaxAdapterHandle handle, const uint8_t* address, uint32_t index) {
    return tenx_set_rar(_PaxTenxHw(handle), index, const_cast<uint8_t*>(address), 0, 1) == 0
               ? PAX_SUCCESS
               : PAX_INVALID_PARAMETER;
}
PaxStatus GetReceiveAddress(PaxAdapterHandle handle, uint32_t index, uint8_t* address,
                            uint32_t* pool, bool* valid) {
    const uint32_t low = PaxGetMacRegister32(handle, 0x5400 + 8 * index);
    const uint32_t high = PaxGetMacRegister32(handle, 0x5404 + 8 * index);
    for (int i = 0; i < 4; ++i) address[i] = static_cast<uint8_t>(low >> (8 * i));
    address[4] = static_cast<uint8_t>(high);
    address[5] = static_cast<uint8_t>(high >> 8);
    *pool = 0;
    *valid = (high & 0x80000000u) != 0;
    return PAX_SUCCESS;
}
void GiveAddressOperations(PaxAdapterHandle handle) {
    PaxDispatchSlots& s = PaxGetAdapterStructure(handle)->Slots;
    s.SetReceiveAddress = SetReceiveAddress;
    s.GetReceiveAddress = GetReceiveAddress;
}

class VirtualFunctions : public TenxModuleTest {
  protected:
    void TearDown() override {
        for (PaxAdapterHandle vf : vfs_) PaxReleaseAdapter(vf);
        vfs_.clear();
        if (handle() != nullptr) PaxEnableVirtualDevices(handle(), 0, 0);
        PaxTenxVirtLastLinkBit = 1;
        TenxModuleTest::TearDown();
    }

    // A port with its SR-IOV capability at 0x160 (VFs from routing offset 0x180, stride 2).
    bool OpenPort(const char* model = "tenx-tarke",
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = model;
        spec.params = std::move(params);
        if (!machine_.Configure(spec)) {
            ADD_FAILURE() << machine_.error();
            return false;
        }
        const std::string path = machine_.file("machine.json");
        nlohmann::json machine = nlohmann::json::parse(testsupport::ReadFile(path));
        for (auto& f : machine["functions"]) {
            if (f.value("location", "") != machine_.location()) continue;
            f["extended_capabilities"] = {
                {{"type", "dsn"}, {"offset", "0x100"}, {"serial", "0x0011223344556677"}},
                {{"type", "sriov"},
                 {"offset", "0x160"},
                 {"total_vfs", 64},
                 {"vf_offset", kFirstVfOffset},
                 {"vf_stride", kVfStride},
                 {"vf_device", "0x3A28"},
                 {"vf_model", "tenx-vf"},
                 {"vf_bars", {{{"index", 0}, {"kind", "mem64"}, {"size", "0x4000"}}}}}};
        }
        testsupport::WriteFile(path, machine.dump(2));
        if (!Reopen()) return false;
        GiveAddressOperations(handle());
        return true;
    }

    uint32_t Config(uint32_t dword) {
        uint32_t value = 0;
        _PaxReadPciExConfigDword(machine_.Location(), dword, &value);
        return value;
    }

    std::vector<PaxDeviceLocation> List() {
        uint32_t count = 0;
        EXPECT_EQ(PaxGetVirtualDevices(handle(), nullptr, &count), PAX_NOT_ENOUGH_SPACE);
        std::vector<PaxDeviceLocation> records(count);
        if (count != 0) {
            EXPECT_EQ(PaxGetVirtualDevices(handle(), records.data(), &count), PAX_SUCCESS);
        }
        return records;
    }

    // Enables `count` VFs and opens VF `index` through the core.
    PaxAdapterHandle OpenVf(uint32_t index, uint32_t flags, uint32_t count = 2) {
        EXPECT_EQ(PaxEnableVirtualDevices(handle(), count, 1), PAX_SUCCESS);
        std::vector<PaxDeviceLocation> records = List();
        if (index >= records.size()) return nullptr;
        PaxAdapterHandle vf = nullptr;
        if (PaxInitializeAdapter(records[index], nullptr, &vf, flags) != PAX_SUCCESS) {
            ADD_FAILURE() << "the VF did not open";
            return nullptr;
        }
        vfs_.push_back(vf);
        GiveAddressOperations(Vf(vf)->ParentAdapter);
        return vf;
    }

    static PaxAdapterStructure* Vf(PaxAdapterHandle vf) { return PaxGetAdapterStructure(vf); }

    // The PF driver's stand-in: it reads each VF request at once and answers a reset request
    // with the VF's address and the multicast filter type.
    void AnswerRequests(bool answerResets = true) {
        model()->SetVfRequestHook([this, answerResets](uint32_t vf) {
            const uint16_t n = static_cast<uint16_t>(vf);
            if (tenx_check_for_msg(hw(), n) != 0) return;
            uint32_t msg[16] = {};
            if (tenx_read_mbx(hw(), msg, 16, n) != 0) return;
            requests_.push_back(std::vector<uint32_t>(msg, msg + 16));
            if (msg[0] != 1 || !answerResets) return;
            uint32_t reply[4] = {0x80000001, 0, 0, 3};
            std::memcpy(&reply[1], kVfAddress, 6);
            tenx_write_mbx(hw(), reply, 4, n);
        });
    }

    std::vector<PaxAdapterHandle> vfs_;
    std::vector<std::vector<uint32_t>> requests_;
    static constexpr uint8_t kVfAddress[6] = {0x02, 0x7A, 0x5C, 0x35, 0x00, 0x01};
};

// ---- SR-IOV and the listing ---------------------------------------------------------------

TEST_F(VirtualFunctions, EnableSwitchesTheCapabilityAndThePortAndDisableUndoesIt) {
    ASSERT_TRUE(OpenPort());
    model()->SetRegister(0x8120, 0xFFFFFFF5);
    // Routing ids 0x2000 + 0x180 + 2i: no functions before the enable, two after it.
    const PaxDeviceLocation vfs[] = {TenxMachine::LocationOf("0000:21:10.0"),
                                     TenxMachine::LocationOf("0000:21:10.2")};
    uint32_t ids = 0;
    _PaxReadPciExConfigDword(vfs[0], 0, &ids);
    EXPECT_EQ(ids, 0xFFFFFFFFu);
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 2, 1), PAX_SUCCESS);
    for (const PaxDeviceLocation& vf : vfs) {
        ASSERT_EQ(_PaxReadPciExConfigDword(vf, 0, &ids), PAX_SUCCESS);
        EXPECT_EQ(ids, 0x3A287A5Cu);
        // Bus master on, set through the port's window into the function's configuration space.
        uint32_t command = 0;
        ASSERT_EQ(_PaxReadPciExConfigDword(vf, 1, &command), PAX_SUCCESS);
        EXPECT_EQ(command & 0x4, 0x4u);
    }
    EXPECT_EQ(Config(PAX_TENX_SRIOV_CONTROL_DWORD) & 0x9, 0x9u);
    EXPECT_EQ(Config(PAX_TENX_SRIOV_NUMVFS_DWORD) & 0xFFFF, 2u);
    EXPECT_EQ(PaxTenxVirtualFunctionCount, 2u);
    const struct {
        uint32_t reg, mask, value;
    } enabled[] = {
        {0x5818, 0xA, 0xA},
        {0xA600, 1, 1},
        {0xA608, ~0u, 1},
        {0xA610, ~0u, 2},
        {0x11000, 3, 3},
        {0x11050, 0x4C4B402, 0x4C4B402},
        {0x898, 0xC000, 0x8000},
        {0x51B0, 1, 1},
        {0x8120, ~0u, 0x5 | 0xA},
        {0x4900, ~0u, 0},
        {0x11088, ~0u, 0x80010004},
    };
    for (const auto& r : enabled)
        EXPECT_EQ(model()->RegisterValue(r.reg) & r.mask, r.value) << std::hex << r.reg;
    // Each VF's receive address is the port's with its number added to the third byte.
    uint8_t port[6] = {}, second[6] = {};
    uint32_t pool = 0;
    bool valid = false;
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), port), PAX_SUCCESS);
    ASSERT_EQ(PaxGetReceiveAddress(handle(), 2, second, &pool, &valid), PAX_SUCCESS);
    EXPECT_EQ(second[2], static_cast<uint8_t>(port[2] + 2));
    EXPECT_TRUE(valid);

    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 0, 0), PAX_SUCCESS);
    ids = 0;
    _PaxReadPciExConfigDword(vfs[1], 0, &ids);
    EXPECT_EQ(ids, 0xFFFFFFFFu);  // the functions are gone
    EXPECT_EQ(Config(PAX_TENX_SRIOV_CONTROL_DWORD) & 0x9, 0u);
    EXPECT_EQ(Config(PAX_TENX_SRIOV_NUMVFS_DWORD) & 0xF, 0u);
    EXPECT_EQ(model()->RegisterValue(0x11000) & 3, 0u);
    EXPECT_EQ(model()->RegisterValue(0x898) & 0xC000, 0u);
    EXPECT_EQ(model()->RegisterValue(0x51B0) & 1, 0u);
    EXPECT_EQ(model()->RegisterValue(0x8120) & 2, 0u);
    EXPECT_EQ(model()->RegisterValue(0x11050) & 0x4C4B403, 0u);
    EXPECT_TRUE(List().empty());
}

TEST_F(VirtualFunctions, CountsAreLimitedOnlyWhenTheCapabilityIsSetUp) {
    ASSERT_TRUE(OpenPort());
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 100, 1), PAX_SUCCESS);
    EXPECT_EQ(PaxTenxVirtualFunctionCount, 64u);
    EXPECT_EQ(Config(PAX_TENX_SRIOV_NUMVFS_DWORD) & 0xFFFF, 64u);
    // Enabled again: the port is already set up, so no function's registers are written.
    model()->SetRegister(0xA608 + 8 * 70, 0);
    model()->SetRegister(0xA608, 0xDEAD);
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 3, 1), PAX_SUCCESS);
    EXPECT_EQ(PaxTenxVirtualFunctionCount, 3u);
    EXPECT_EQ(model()->RegisterValue(0xA608), 0xDEADu);
    // Every function of the count gets its record, beyond 15 too.
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 0, 0), PAX_SUCCESS);
    model()->SetRegister(0x5818, 0);
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 20, 1), PAX_SUCCESS);
    EXPECT_EQ(List().size(), 20u);
}

TEST_F(VirtualFunctions, RecordsCarryTheRoutingOfEachFunctionAndTheirParent) {
    ASSERT_TRUE(OpenPort());
    ASSERT_EQ(PaxEnableVirtualDevices(handle(), 2, 1), PAX_SUCCESS);
    const std::vector<PaxDeviceLocation> records = List();
    ASSERT_EQ(records.size(), 2u);
    const uint32_t parent = machine_.Location().LocationWord;
    const uint32_t routing[] = {48, 50};  // (0x180 >> 3) + i x 2
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const PaxDeviceLocation& r = records[i];
        const uint32_t word = r.LocationWord;
        EXPECT_EQ((word >> 8) & 0x7F, routing[i]);
        EXPECT_EQ(word & ~0xFF00u, parent & ~0xFF00u);
        EXPECT_EQ(static_cast<uint32_t>(r.VirtualFunction.PhysicalFunctionWord), parent);
        EXPECT_EQ(static_cast<uint16_t>(r.VirtualFunction.ModuleIndex), 3);
        EXPECT_EQ(static_cast<uint8_t>(r.VirtualFunction.VirtualFunctionMark), 1);
        EXPECT_TRUE(_PaxTenxIsVirtualDeviceRecord(&r));
        EXPECT_EQ(_PaxTenxVirtGetFunctionIndex(r.LocationWord), 16 + i);
    }
    PaxDeviceLocation other = records[0];
    other.VirtualFunction.VirtualFunctionMark = 2;
    EXPECT_FALSE(_PaxTenxIsVirtualDeviceRecord(&other));
    EXPECT_FALSE(_PaxTenxIsVirtualDeviceRecord(nullptr));
    // The records come first, then the count; only a missing count is refused.
    uint32_t count = 0;
    PaxDeviceLocation room[2] = {};
    EXPECT_EQ(PaxGetVirtualDevices(handle(), nullptr, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxGetVirtualDevices(handle(), room, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(room[0].Marker, 0u);
    EXPECT_EQ(PaxGetVirtualDevices(handle(), nullptr, &count), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(count, 2u);
}

TEST_F(VirtualFunctions, DeviceInformationComesFromTheParent) {
    const struct {
        const char* model;
        PaxStatus status;
        uint16_t device;
    } cases[] = {
        {"tenx-tarke", PAX_SUCCESS, tenx_device_id_of(TENX_MAC_TARKE_VF)},
        {"tenx-yimda", PAX_SUCCESS, tenx_device_id_of(TENX_MAC_YIMDA_VF)},
        {"tenx-yorva", PAX_INVALID_PCI_SLOT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        ASSERT_TRUE(OpenPort(c.model));
        ASSERT_EQ(PaxEnableVirtualDevices(handle(), 1, 1), PAX_SUCCESS);
        const std::vector<PaxDeviceLocation> records = List();
        ASSERT_EQ(records.size(), 1u);
        PAX_DEVICE parent{}, vf{};
        ASSERT_EQ(PaxGetDeviceInformation(machine_.Location(), &parent), PAX_SUCCESS);
        ASSERT_EQ(PaxGetDeviceInformation(records[0], &vf), c.status);
        if (c.status == PAX_SUCCESS) {
            EXPECT_EQ(static_cast<uint32_t>(vf.Marker), PAX_DEVICE_RECORD_MARKER);
            EXPECT_EQ(static_cast<uint16_t>(vf.DeviceId), c.device);
            EXPECT_EQ(static_cast<uint16_t>(vf.VendorId), static_cast<uint16_t>(parent.VendorId));
            EXPECT_EQ(static_cast<uint16_t>(vf.SubsystemId),
                      static_cast<uint16_t>(parent.SubsystemId));
            EXPECT_EQ(static_cast<uint8_t>(vf.RevisionId), static_cast<uint8_t>(parent.RevisionId));
            EXPECT_EQ(static_cast<uint32_t>(vf.BaseClass), 2u);
            EXPECT_EQ(static_cast<uint32_t>(vf.ResourceCount), 2u);
            EXPECT_EQ(std::memcmp(vf.Resources, parent.Resources, sizeof vf.Resources), 0);
            EXPECT_EQ(std::memcmp(&vf.Location, &records[0], sizeof vf.Location), 0);
        }
        PaxDeviceLocation plain = records[0];
        plain.VirtualFunction.VirtualFunctionMark = 0;
        EXPECT_EQ(_PaxTenxVirtGetDeviceInformation(plain, &vf), PAX_INVALID_PCI_SLOT);
        PaxEnableVirtualDevices(handle(), 0, 0);
        Close();
    }
}

// ---- The virtual-function adapter ---------------------------------------------------------

TEST_F(VirtualFunctions, AFunctionOpensThroughItsParentAndReleasesIt) {
    ASSERT_TRUE(OpenPort());
    const uint32_t before = _PaxCountOpenAdapters();
    PaxAdapterHandle vf = OpenVf(1, 0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(_PaxCountOpenAdapters(), before + 2);  // the function and its parent
    const PaxAdapterStructure* a = Vf(vf);
    EXPECT_EQ(a->MacType, PAX_MAC_TENX_VF);
    EXPECT_EQ(a->IsVirtualFunction, 1);
    EXPECT_EQ(a->VfRoutingNumber, 17u);
    EXPECT_EQ(a->Stopped, 1);
    EXPECT_EQ(a->ParentLocation.LocationWord & PAX_LOCATION_NAME_MASK,
              machine_.Location().LocationWord & PAX_LOCATION_NAME_MASK);
    ASSERT_TRUE(PAX_VALID_HANDLE(a->ParentAdapter));
    uint64_t mine = 0, parents = 0;
    EXPECT_EQ(PaxGetAdapterMemoryAddress(vf, &mine),
              PaxGetAdapterMemoryAddress(a->ParentAdapter, &parents));
    EXPECT_EQ(mine, parents);
    EXPECT_NE(mine, 0u);
    EXPECT_EQ(PaxGetAdapterModuleNumber(vf), 3u);
    EXPECT_EQ(_PaxTenxHw(vf)->mac.type, TENX_MAC_TARKE_VF);
    EXPECT_EQ(_PaxTenxHw(vf)->mbx.size, 16);
    // The frame size and the link settings are the family's operations on the function's record.
    uint32_t frame = 0;
    ASSERT_EQ(PaxGetMaximumFrameSize(vf, &frame), PAX_SUCCESS);
    const uint32_t dma = PaxGetMaxDmaBufferSize();
    EXPECT_EQ(frame, dma < 0x3E00u ? dma : 0x3E00u);
    EXPECT_EQ(a->MaximumFrameSize, frame);
    Vf(vf)->LinkSettings.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    PaxLinkSettings settings{};
    ASSERT_EQ(PaxGetLinkSettings(vf, &settings), PAX_SUCCESS);
    EXPECT_EQ(settings.LoopbackMode, PAX_LOOPBACK_MODE_MAC);
    EXPECT_EQ(PaxGetLinkSettings(vf, nullptr), PAX_INVALID_PARAMETER);
    // Operations a virtual function does not have.
    EXPECT_EQ(PaxClearAdapterStatistics(vf), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxEnableVirtualDevices(vf, 1, 1), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxAllocateTxBlastResources(vf, 64, 64), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxAllocateReceiveResources(vf, 0, 0), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(PaxSetInterrupts(vf, 7), PAX_SUCCESS);
    ASSERT_EQ(PaxFillSupportedFeatures(vf), PAX_SUCCESS);
    EXPECT_EQ(PaxGetSupportedFeatures(vf), 0x2055u);

    ASSERT_EQ(PaxReleaseAdapter(vf), PAX_SUCCESS);
    vfs_.clear();
    EXPECT_EQ(_PaxCountOpenAdapters(), before);
}

TEST_F(VirtualFunctions, AParentWithoutARegisterWindowRefusesTheFunctionAndLeavesNothingOpen) {
    // With memory decode off the parent's window reads all ones: the tarke parent does not open,
    // the Yimda parent opens with its registers through configuration space and no window.
    for (const char* model : {"tenx-tarke", "tenx-yimda"}) {
        SCOPED_TRACE(model);
        ASSERT_TRUE(OpenPort(model));
        ASSERT_EQ(PaxEnableVirtualDevices(handle(), 1, 1), PAX_SUCCESS);
        uint32_t command = 0;
        ASSERT_EQ(_PaxReadPciExConfigDword(machine_.Location(), 1, &command), PAX_SUCCESS);
        ASSERT_EQ(_PaxWritePciExConfigDword(machine_.Location(), 1, command & 0xFFFF0000),
                  PAX_SUCCESS);
        const std::vector<PaxDeviceLocation> records = List();
        ASSERT_EQ(records.size(), 1u);
        const uint32_t before = _PaxCountOpenAdapters();
        PaxAdapterHandle vf = nullptr;
        EXPECT_EQ(PaxInitializeAdapter(records[0], nullptr, &vf, 0), PAX_ADAPTER_INIT_FAILED);
        EXPECT_EQ(vf, nullptr);
        EXPECT_EQ(_PaxCountOpenAdapters(), before);
        _PaxWritePciExConfigDword(machine_.Location(), 1, command);
        PaxEnableVirtualDevices(handle(), 0, 0);
        Close();
    }
}

TEST_F(VirtualFunctions, RegistersAreTheParentsAtTheTranslatedOffsets) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(1, 0);
    ASSERT_NE(vf, nullptr);
    const struct {
        uint32_t vf, pf;
    } cases[] = {{0x0000, 0x0304}, {0x0300, 0xEA04}, {0x1000, 0x1100},
                 {0x2000, 0x6100}, {0x201C, 0x8304}, {0x5000, 0x5000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vf);
        // The value keeps the low seven bits of a ring's base address clear: they read 0.
        ASSERT_EQ(PaxWriteMacRegister32(vf, c.vf, 0x12340000 + c.vf), PAX_SUCCESS);
        EXPECT_EQ(model()->RegisterValue(c.pf), 0x12340000 + c.vf);
        model()->SetRegister(c.pf, 0xA5A50000 | c.vf);
        uint32_t value = 0;
        ASSERT_EQ(PaxReadMacRegister32(vf, c.vf, &value), PAX_SUCCESS);
        EXPECT_EQ(value, 0xA5A50000 | c.vf);
    }
    EXPECT_EQ(PaxReadMacRegister32(vf, 0, nullptr), PAX_INVALID_PARAMETER);
}

TEST_F(VirtualFunctions, LinkIsTheParentsAndAChangeIsReportedOnce) {
    const struct {
        bool up;
        const char* speed;
        uint8_t link;
        uint32_t reported;
    } cases[] = {{true, "10G", 1, 0x80}, {false, "10G", 0, 0x20}, {true, "100M", 1, 0x20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.speed);
        ASSERT_TRUE(OpenPort("tenx-yimda", {{"link", {{"up", c.up}, {"speed", c.speed}}}}));
        PaxAdapterHandle vf = OpenVf(0, 0);
        ASSERT_NE(vf, nullptr);
        PaxLinkState state{};
        state.Size = sizeof state;
        state.LoopbackMode = 9;
        ASSERT_EQ(PaxGetLinkState(vf, &state), PAX_SUCCESS);
        EXPECT_EQ(state.LinkEstablished, c.link);
        EXPECT_EQ(state.MediaPresent, c.link);
        EXPECT_EQ(state.LinkSpeedDuplex, c.reported);
        EXPECT_EQ(state.MediaType, 5u);
        EXPECT_EQ(state.LoopbackMode, 9u);  // left as the caller set it
        PaxReleaseAdapter(vf);
        vfs_.clear();
        Close();
    }
    // The process starts with link bit 1: a clear bit is a change, once.
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    EXPECT_EQ(PaxHasLinkChanged(vf), 1u);
    EXPECT_EQ(PaxHasLinkChanged(vf), 0u);
}

TEST_F(VirtualFunctions, TheAddressIsTheParentsReceiveAddressOfTheFunction) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(1, 0);  // routing number 17: receive address 2
    ASSERT_NE(vf, nullptr);
    uint8_t port[6] = {}, mine[6] = {};
    ASSERT_EQ(PaxReadAdapterMacAddress(handle(), port), PAX_SUCCESS);
    ASSERT_EQ(PaxReadAdapterMacAddress(vf, mine), PAX_SUCCESS);
    port[2] = static_cast<uint8_t>(port[2] + 2);
    EXPECT_EQ(std::memcmp(mine, port, 6), 0);
    EXPECT_EQ(PaxReadAdapterMacAddress(vf, nullptr), PAX_INVALID_PARAMETER);  // the core's check
    EXPECT_EQ(_PaxTenxVirtReadAdapterMacAddress(vf, nullptr), PAX_SUCCESS);
}

TEST(VirtualFunctionCounters, AWrappedValueCarriesIntoTheHighHalf) {
    const struct {
        uint64_t counter;
        uint32_t wraps, value;
        uint64_t after;
        uint32_t wrapsAfter;
    } cases[] = {
        {0xFFFFFFF0, 0, 0x10, 0x100000010, 1},
        {0x200000005, 2, 0x7, 0x200000007, 2},
        {0x5, 0, 0x5, 0x5, 0},
    };
    for (const auto& c : cases) {
        uint64_t counter = c.counter;
        uint32_t wraps = c.wraps;
        EXPECT_EQ(_PaxTenxVirtExtendCounter(&counter, c.value, &wraps), c.value);
        EXPECT_EQ(counter, c.after);
        EXPECT_EQ(wraps, c.wrapsAfter);
    }
}

TEST_F(VirtualFunctions, StatisticsAreTheSoftwareCountsOrTheFunctionsRegisters) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(1, 0);
    ASSERT_NE(vf, nullptr);
    std::vector<uint64_t> stats(200);
    auto counter = [&](uint32_t i) { return stats[i]; };
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(vf);
    const uint64_t sent = 7, received = 9;
    std::memcpy(iface->Statistics + 8 * PAX_TENX_VF_TX_PACKETS, &sent, 8);
    std::memcpy(iface->Statistics + 8 * PAX_TENX_VF_RX_PACKETS, &received, 8);
    // A virtual function's counts are those its transmit and receive paths kept.
    ASSERT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1600), PAX_SUCCESS);
    EXPECT_EQ(counter(PAX_TENX_VF_TX_PACKETS_HW), 7u);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_PACKETS_HW), 9u);
    EXPECT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1599), PAX_NOT_ENOUGH_SPACE);
    EXPECT_EQ(_PaxTenxVirtGetAdapterStatistics(vf, nullptr, 1600), PAX_INVALID_PARAMETER);

    // Without the chip code's flag: the function's registers, extended over their wraps.
    iface->Hw.mac.fpga_platform = 0;
    model()->SetRegister(0x101C + 64, 0xFFFFFFF0);  // received packets of VF 1
    model()->SetRegister(0x8304, 11);               // transmitted packets
    model()->SetRegister(0x1020 + 64, 1500);        // received octets
    model()->SetRegister(0x8408, 3000);             // transmitted octets
    model()->SetRegister(0xD01C + 64, 4);           // received multicast
    ASSERT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1600), PAX_SUCCESS);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_PACKETS), 0xFFFFFFF0u);
    EXPECT_EQ(counter(PAX_TENX_VF_TX_PACKETS), 11u);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_BYTES), 1500u);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_BYTES_HW), 1500u);
    EXPECT_EQ(counter(PAX_TENX_VF_TX_BYTES), 3000u);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_MULTICAST), 4u);
    model()->SetRegister(0x101C + 64, 0x10);
    ASSERT_EQ(PaxUpdatePacketCounts(vf, 0, 1), PAX_SUCCESS);
    ASSERT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1600), PAX_SUCCESS);
    EXPECT_EQ(counter(PAX_TENX_VF_RX_PACKETS), 0x100000010u);
}

// ---- Start, reset and the mailbox ---------------------------------------------------------

TEST_F(VirtualFunctions, TheFirstStartAsksThePhysicalFunctionForAReset) {
    ASSERT_TRUE(OpenPort());
    AnswerRequests();
    PaxAdapterHandle vf = OpenVf(1, 0x08000000);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(PaxStartAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(Vf(vf)->AdapterInitialized, 1);
    EXPECT_EQ(Vf(vf)->Stopped, 0);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0][0], 1u);
    const tenx_hw* hw = _PaxTenxHw(vf);
    EXPECT_EQ(std::memcmp(hw->mac.perm_addr, kVfAddress, 6), 0);
    EXPECT_EQ(hw->mac.mc_filter_type, 3u);
    EXPECT_EQ(hw->mbx.timeout, 2000u);
    for (uint32_t reg : {0x51E0u, 0x51E4u, 0x8110u, 0x8114u})
        EXPECT_EQ(model()->RegisterValue(reg), 0xFFFFFFFFu) << std::hex << reg;
    // A started function starts once; a reset sets its hardware up again.
    ASSERT_EQ(PaxStartAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(requests_.size(), 1u);
    ASSERT_EQ(PaxResetAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_EQ(Vf(vf)->Stopped, 0);
    ASSERT_EQ(PaxStopAdapter(vf), PAX_SUCCESS);
    EXPECT_EQ(Vf(vf)->Stopped, 1);
}

TEST_F(VirtualFunctions, TheResetRequestWantsThePhysicalFunctionsAnswer) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    AnswerRequests(false);  // read, never answered
    EXPECT_EQ(_PaxTenxVirtResetThroughMailbox(vf), PAX_INVALID_MAC_REGISTER);
    EXPECT_EQ(requests_.size(), 1u);
    AnswerRequests();
    EXPECT_EQ(_PaxTenxVirtResetThroughMailbox(vf), PAX_SUCCESS);
    // The start flags' top byte 0x80 leaves the hardware as it is, and no request is made.
    PaxAdapterHandle other = OpenVf(1, 0x80000000);
    ASSERT_NE(other, nullptr);
    requests_.clear();
    ASSERT_EQ(PaxStartAdapter(other), PAX_SUCCESS);
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(Vf(other)->AdapterInitialized, 0);
    EXPECT_EQ(Vf(other)->Stopped, 0);
}

TEST_F(VirtualFunctions, MessagesTravelBothWaysThroughTheParentsWindow) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    AnswerRequests();
    PaxAdapterHandle vf = OpenVf(1, 0);
    ASSERT_NE(vf, nullptr);
    // To the physical function: read and acknowledged at once.
    PaxTenxMailboxMessage out{7, 3, {0x11, 0x22, 0x33}};
    uint64_t before = sim::Clock::NowNs();
    ASSERT_EQ(PaxSendMailboxMessage(vf, &out), PAX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - before, 5'000'000u);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0][0], 0x11u);
    EXPECT_EQ(requests_[0][2], 0x33u);
    // From the physical function: there at the first look.
    uint32_t back[2] = {0xAB, 0xCD};
    ASSERT_EQ(tenx_write_mbx(hw(), back, 2, 1), 0);
    PaxTenxMailboxMessage in{0, 2, {}};
    before = sim::Clock::NowNs();
    ASSERT_EQ(PaxReceiveMailboxMessage(vf, &in), PAX_SUCCESS);
    EXPECT_LT(sim::Clock::NowNs() - before, 1'000'000u);
    EXPECT_EQ(in.Words[0], 0xABu);
    EXPECT_EQ(in.Words[1], 0xCDu);
    EXPECT_EQ(tenx_check_for_ack(hw(), 1), 0);
    EXPECT_EQ(model()->stats().mailboxViolations, 0u);
}

// The diagnostics' mailbox test: the PF's word must be read on VF 0's own side, so a message
// that never reaches the VF fails although the PF's buffer holds it.
TEST_F(VirtualFunctions, TheMailboxTestReadsThePfsWordOnTheVfsSide) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    DGN_ADAPTER_NODE pf{}, function{};
    pf.AdapterHandle = handle();
    function.AdapterHandle = vf;
    EXPECT_EQ(_DgnTenxTestIovMailbox(&pf, &function, nullptr), PAX_SUCCESS);
    EXPECT_EQ(_DgnTenxTestIovMailbox(&pf, nullptr, nullptr), PAX_INVALID_PARAMETER);
    std::string error;
    ASSERT_TRUE(model()->InjectFault("mailbox.no-message", &error)) << error;
    EXPECT_EQ(_DgnTenxTestIovMailbox(&pf, &function, nullptr), 0xC86B7014u);
}

TEST_F(VirtualFunctions, MailboxFailuresAreTimeouts) {
    ASSERT_TRUE(OpenPort("tenx-yimda"));
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    // Seventeen words are refused by the chip code: no acknowledgement is awaited.
    PaxTenxMailboxMessage big{0, 17, {}};
    uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(PaxSendMailboxMessage(vf, &big), PAX_TIMEOUT_ERROR);
    EXPECT_LT(sim::Clock::NowNs() - before, 1'000'000u);
    // A physical function that never acknowledges: 1000 polls 5 ms apart.
    PaxTenxMailboxMessage one{0, 1, {0x5}};
    before = sim::Clock::NowNs();
    EXPECT_EQ(PaxSendMailboxMessage(vf, &one), PAX_TIMEOUT_ERROR);
    EXPECT_GE(sim::Clock::NowNs() - before, 5'000'000'000u);
    // Nothing to receive: about five seconds, and the record keeps its words.
    PaxTenxMailboxMessage in{0, 2, {0x77, 0x88}};
    before = sim::Clock::NowNs();
    EXPECT_EQ(PaxReceiveMailboxMessage(vf, &in), PAX_TIMEOUT_ERROR);
    EXPECT_GE(sim::Clock::NowNs() - before, 5'000'000'000u);
    EXPECT_EQ(in.Words[0], 0x77u);
    EXPECT_EQ(in.Words[1], 0x88u);
    EXPECT_EQ(PaxSendMailboxMessage(vf, nullptr), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReceiveMailboxMessage(vf, nullptr), PAX_INVALID_PARAMETER);
}

// ---- Queues -------------------------------------------------------------------------------

TEST_F(VirtualFunctions, AStartWithTransmitAndReceiveSetsUpTheFunctionsRings) {
    ASSERT_TRUE(OpenPort());
    AnswerRequests();
    PaxAdapterHandle vf = OpenVf(1, 0x08000000 | kTxRx);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(PaxStartAdapter(vf), PAX_SUCCESS);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(vf);
    ASSERT_NE(iface->RxQueues, nullptr);
    const PaxTenxRxQueue& rx = iface->RxQueues[0];
    const PaxTenxTxQueue& tx = iface->TxQueues[0];
    ASSERT_NE(rx.Ring, nullptr);
    // VF 1's queue 0 is the parent's queue 4.
    EXPECT_EQ(model()->RegisterValue(0x1000 + 4 * 64), static_cast<uint32_t>(rx.RingBusAddress));
    EXPECT_EQ(model()->RegisterValue(0x1008 + 4 * 64), rx.DescriptorCount * 16);
    EXPECT_EQ(model()->RegisterValue(0x1018 + 4 * 64), rx.DescriptorCount - 1);
    const uint32_t srrctl = model()->RegisterValue(0x1014 + 4 * 64);
    EXPECT_EQ(srrctl & 0x3F, 16u);  // the 16 KiB the buffers are limited to
    EXPECT_EQ((srrctl >> 25) & 3, 1u);
    EXPECT_EQ(model()->RegisterValue(0xF004) & 0x19000000, 0x19000000u);
    EXPECT_EQ(model()->RegisterValue(0x6000 + 4 * 64), static_cast<uint32_t>(tx.RingBusAddress));
    EXPECT_EQ(tx.HeadRegister, 0x2010u);
    EXPECT_EQ(rx.TailRegister, 0x1018u);
    EXPECT_EQ(rx.DescriptorType, 1u);
    // The receive ring holds each buffer's address twice.
    uint64_t first[2] = {};
    std::memcpy(first, rx.Ring, sizeof first);
    EXPECT_EQ(first[0], rx.BufferBusAddresses[0]);
    EXPECT_EQ(first[1], rx.BufferBusAddresses[0]);
}

TEST_F(VirtualFunctions, QueueSelectionUnitsAndDescriptorTypes) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    PaxTenxAdapterInterface* iface = _PaxTenxInterface(vf);
    ASSERT_EQ(PaxSetCurrentRxQueue(vf, 0), PAX_SUCCESS);
    const uint64_t ring = iface->RxQueues[0].RingBusAddress;
    model()->SetRegister(0x1000, 0x5A5A);
    ASSERT_EQ(PaxSetCurrentRxQueue(vf, 0), PAX_SUCCESS);  // already has its ring: no set-up
    EXPECT_EQ(model()->RegisterValue(0x1000), 0x5A5Au);
    EXPECT_EQ(iface->RxQueues[0].RingBusAddress, ring);
    EXPECT_EQ(PaxSetCurrentTxQueue(vf, iface->TxQueueCount), PAX_INVALID_PARAMETER);
    EXPECT_EQ(iface->CurrentTxQueue, 0u);
    EXPECT_EQ(PaxSetCurrentRxQueue(vf, iface->RxQueueCount), PAX_INVALID_ADAPTER_HANDLE);
    ASSERT_EQ(PaxSetCurrentTxQueue(vf, 0), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsQueueEnabled(vf, 0, true));

    ASSERT_EQ(PaxSetTransmitUnit(vf, true), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x4A80) & 1, 1u);
    ASSERT_EQ(PaxSetReceiveUnit(vf, true), PAX_SUCCESS);
    EXPECT_TRUE(PaxIsQueueEnabled(vf, 0, false));
    EXPECT_EQ(model()->RegisterValue(0x3000) & 1, 1u);
    EXPECT_EQ(model()->RegisterValue(0x2F00) & 0x1000, 0x1000u);
    ASSERT_EQ(PaxSetReceiveUnit(vf, false), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsQueueEnabled(vf, 0, false));
    ASSERT_EQ(PaxSetTransmitUnit(vf, false), PAX_SUCCESS);
    EXPECT_FALSE(PaxIsQueueEnabled(vf, 0, true));
    EXPECT_EQ(model()->RegisterValue(0x4A80) & 1, 1u);  // the parent's stays on

    // Legacy descriptors are not a VF's: every queue stays advanced.
    iface->TxQueues[0].DescriptorType = 0;
    iface->RxQueues[0].DescriptorType = 0;
    ASSERT_EQ(PaxSetTxDescriptorType(vf, 0), PAX_SUCCESS);
    ASSERT_EQ(PaxSetRxDescriptorType(vf, 0), PAX_SUCCESS);
    EXPECT_EQ(iface->TxQueues[0].DescriptorType, 1u);
    EXPECT_EQ(iface->RxQueues[0].DescriptorType, 1u);
    EXPECT_EQ((model()->RegisterValue(0x1014) >> 25) & 3, 1u);
}

TEST_F(VirtualFunctions, AFunctionsFrameComesBackThroughItsParentsLoopback) {
    ASSERT_TRUE(OpenPort("tenx-tarke", {{"link", {{"up", true}, {"speed", "10G"}}}}));
    AnswerRequests();
    // VF 4's queues are the parent's 16 to 19; the parent itself has no rings.
    PaxAdapterHandle vf = OpenVf(4, 0x08000000 | kTxRx, 5);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(PaxStartAdapter(vf), PAX_SUCCESS);
    ASSERT_EQ(PaxSetTransmitUnit(vf, true), PAX_SUCCESS);
    ASSERT_EQ(PaxSetReceiveUnit(vf, true), PAX_SUCCESS);
    PaxLinkSettings settings{};
    ASSERT_EQ(PaxGetLinkSettings(handle(), &settings), PAX_SUCCESS);
    settings.LoopbackMode = PAX_LOOPBACK_MODE_MAC;
    ASSERT_EQ(PaxResetLink(handle(), &settings, nullptr), PAX_SUCCESS);

    for (const uint32_t size : {60u, 1514u}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> frame(size);
        for (uint32_t i = 0; i < size; ++i) frame[i] = static_cast<uint8_t>(0x35 + 3 * i);
        ASSERT_EQ(PaxTransmitDataOnQueueAndConfirm(vf, 0, frame.data(), size, 10, nullptr),
                  PAX_SUCCESS);
        std::vector<uint8_t> back(2048, 0);
        uint32_t length = static_cast<uint32_t>(back.size());
        uint32_t status = 0;
        ASSERT_EQ(PaxReceiveDataOnQueue(vf, 0, back.data(), &length, &status), PAX_SUCCESS);
        EXPECT_EQ(length, size);
        EXPECT_EQ(status & 0x1, 1u);  // end of packet, no errors
        back.resize(length);
        EXPECT_EQ(back, frame);
    }
    EXPECT_EQ(model()->packetStats().looped, 2u);
    // The function's statistics are what its own transmits and receives counted.
    std::vector<uint64_t> stats(200);
    ASSERT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1600), PAX_SUCCESS);
    EXPECT_EQ(stats[PAX_TENX_VF_TX_PACKETS], 2u);
    EXPECT_EQ(stats[PAX_TENX_VF_TX_BYTES], 60u + 1514u);
    EXPECT_EQ(stats[PAX_TENX_VF_RX_PACKETS], 2u);
    EXPECT_EQ(stats[PAX_TENX_VF_RX_BYTES], 60u + 1514u);
    EXPECT_EQ(stats[PAX_TENX_VF_RX_BYTES_HW], 60u + 1514u);
    EXPECT_EQ(stats[PAX_TENX_VF_TX_PACKETS_HW], 2u);
    EXPECT_EQ(stats[PAX_TENX_VF_RX_PACKETS_HW], 2u);
    // The descriptor went back to the hardware in the function's own form: its buffer twice,
    // the tail the parent's queue 16's.
    const PaxTenxRxQueue& rx = _PaxTenxInterface(vf)->RxQueues[0];
    uint64_t slot[2] = {};
    std::memcpy(slot, static_cast<const uint8_t*>(rx.Ring) + 16, sizeof slot);
    EXPECT_EQ(slot[0], rx.BufferBusAddresses[1]);
    EXPECT_EQ(slot[1], rx.BufferBusAddresses[1]);
    EXPECT_EQ(model()->RegisterValue(0x1018 + 16 * 64), 1u);
    // Nothing more came back.
    uint8_t spare[64];
    uint32_t length = sizeof spare;
    EXPECT_EQ(PaxReceiveDataOnQueue(vf, 0, spare, &length, nullptr), PAX_RESOURCE_UNAVAILABLE);

    // A bulk transmission goes out on the function's ring too, and is counted as its own.
    std::vector<uint8_t> packets(3 * 64, 0x5A);
    uint32_t count = 3;
    ASSERT_EQ(PaxTransmitPackets(vf, 0, packets.data(), 3 * 64, 64, &count), PAX_SUCCESS);
    EXPECT_EQ(count, 3u);
    ASSERT_EQ(PaxGetAdapterStatistics(vf, stats.data(), 1600), PAX_SUCCESS);
    EXPECT_EQ(stats[PAX_TENX_VF_TX_PACKETS], 5u);
    EXPECT_EQ(stats[PAX_TENX_VF_TX_BYTES], 60u + 1514u + 3 * 64u);
}

TEST_F(VirtualFunctions, AHandedBackDescriptorGetsItsBufferAgainAndTheLastWraps) {
    ASSERT_TRUE(OpenPort());
    PaxAdapterHandle vf = OpenVf(0, 0);
    ASSERT_NE(vf, nullptr);
    ASSERT_EQ(PaxSetCurrentRxQueue(vf, 0), PAX_SUCCESS);
    PaxTenxRxQueue& rx = _PaxTenxInterface(vf)->RxQueues[0];
    const uint32_t last = rx.DescriptorCount - 1;
    // The hardware's write-back: status in the second half.
    uint64_t written[2] = {0x1111, 0x2222};
    std::memcpy(static_cast<uint8_t*>(rx.Ring) + 16 * last, written, sizeof written);
    _PaxTenxVirtReturnReceiveDescriptor(vf, 0, last);
    uint64_t copy[2] = {}, now[2] = {};
    std::memcpy(copy, rx.DescriptorCopies + 16 * last, sizeof copy);
    std::memcpy(now, static_cast<uint8_t*>(rx.Ring) + 16 * last, sizeof now);
    EXPECT_EQ(copy[1], 0x2222u);
    EXPECT_EQ(now[0], rx.BufferBusAddresses[last]);
    EXPECT_EQ(now[1], rx.BufferBusAddresses[last]);
    EXPECT_EQ(rx.NextToClean, 0u);
    EXPECT_EQ(model()->RegisterValue(0x1018), last);
}

}  // namespace
}  // namespace tenxtest
