// The PCI Express hot-plug slot of an adapter on a simulated machine with a root port (the
// "pcie-bridge" model): slot number, card presence, indicators, power off and on with the
// configuration spaces saved and written back, and the Max_Payload_Size alignment.
#include "pax/src/paxpcislot.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "pax/src/pax.h"
#include "platform/driver/windows.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/pcie_bridge.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "tests/pax/paxbusfamily.h"
#include "tests/pax/paxpcimachine.h"

namespace {

namespace slot = sim::dev::slot;

// The slot number sits from bit 19 upwards in the slot capabilities: 5 << 19 is 0x00280000. Tests
// clear single feature bits from this value and the slot stays number 5.
constexpr uint32_t kAll = slot::kCapAttentionButton | slot::kCapPowerController |
                          slot::kCapPowerIndicator | slot::kCapHotPlug | 5u << 19;

const sim::PciAddress kPort{0, 0, 0x1C, 0};
const sim::PciAddress kMiddle{0, 1, 0, 0};

// A negative slotCap leaves slot_cap out, which describes a port without a slot. The parameter has
// 64 bits so that -1 cannot collide with a 32-bit register value.
nlohmann::json Port(const char* location, int primary, int secondary, int subordinate,
                    const char* portType, int64_t slotCap) {
    nlohmann::json cap = {{"type", "pcie"}, {"port_type", portType}};
    if (slotCap >= 0) cap["slot_cap"] = slotCap;
    return {
        {"location", location},
        {"vendor", "0x7A5C"},
        {"device", "0x1C10"},
        {"class", "0x060400"},
        {"header_type", 1},
        {"bridge", {{"primary", primary}, {"secondary", secondary}, {"subordinate", subordinate}}},
        {"capabilities", {cap}},
        {"model", "pcie-bridge"}};
}

// Bits 5 to 7 of the device control value are the Max_Payload_Size code, where 0 means 128 bytes
// and 1 means 256. The default 0x2810 holds code 0, while 0x2830 holds code 1.
nlohmann::json Endpoint(const char* location, const char* deviceControl = "0x2810") {
    return {{"location", location},
            {"vendor", "0x7A5C"},
            {"device", "0x10FB"},
            {"class", "0x020000"},
            {"capabilities", {{{"type", "pcie"}, {"device_control", deviceControl}}}},
            {"interrupt", {{"line", 11}, {"pin", "A"}}}};
}

// A root port with a slot, and a two-function adapter below it.
nlohmann::json OneLevel(int64_t slotCap) {
    // The order of the array matters: a test edits the port as element 1. Only function 0 starts
    // with the larger payload code, so the two functions differ in what the alignment has to do.
    return {{"functions",
             {{{"location", "0000:00:00.0"},
               {"vendor", "0x5A7E"},
               {"device", "0x0001"},
               {"class", "0x060000"}},
              Port("0000:00:1c.0", 0, 1, 1, "root-port", slotCap),
              Endpoint("0000:01:00.0", "0x2830"),
              Endpoint("0000:01:00.1")}}};
}

// The slot is one level higher: root port with the slot, a port without one, the adapter.
nlohmann::json TwoLevels() {
    // The root port's subordinate number is 2, so it forwards to the adapter's bus as well as to
    // the port between. That port gets -1 and therefore no slot, which makes the search go on
    // upwards.
    return {{"functions",
             {{{"location", "0000:00:00.0"},
               {"vendor", "0x5A7E"},
               {"device", "0x0001"},
               {"class", "0x060000"}},
              Port("0000:00:1c.0", 0, 1, 2, "root-port", kAll),
              Port("0000:01:00.0", 1, 2, 2, "downstream", -1),
              Endpoint("0000:02:00.0")}}};
}

// Asks the current machine on each call, so no pointer is kept over a Restart. The result is null
// if the model at that address is not a PCI Express bridge.
sim::dev::PcieBridge* Bridge(const sim::PciAddress& a) {
    return dynamic_cast<sim::dev::PcieBridge*>(pdrv::detail::WindowMachine()->Model(a));
}

// Bus 1 is the adapter's place in OneLevel; tests on TwoLevels pass bus 2.
PaxDeviceLocation Adapter(uint32_t bus = 1, uint32_t function = 0) {
    return paxtest::BareLocation(0, bus, 0, function);
}

// The slot's control and status registers, read through the window.
uint16_t SlotRegister(uint32_t offset) {
    PaxDeviceLocation port = paxtest::BareLocation(0, 0, 0x1C, 0);
    uint32_t cap = 0;
    // 0x10 is the PCI Express capability id. The offset argument counts from the start of that
    // capability: 0x18 is slot control and 0x1A slot status. EXPECT is used because ASSERT cannot
    // return from a function that has a result.
    EXPECT_EQ(_PaxFindPciExCapability(&port, 0x10, &cap), PAX_SUCCESS);
    uint16_t value = 0;
    EXPECT_EQ(_PaxReadPciExConfigRange(port, cap + offset, 2, &value), PAX_SUCCESS);
    return value;
}

// Dword 15 is the register at byte 0x3C. The cast keeps the lowest byte, the interrupt line, and
// drops the pin above it: 0x0000010B gives 11.
uint8_t InterruptLine(const PaxDeviceLocation& location) {
    uint32_t dword = 0;
    PaxReadPciConfig32(location, 15, &dword);
    return static_cast<uint8_t>(dword);
}

// Each Restart changes one property of the slot while the adapter's location record is used again,
// since it holds only numbers and nothing from the earlier machine.
TEST(PciSlot, NumberPresenceAndCapability) {
    paxtest::PciRoot root(OneLevel(kAll));
    ASSERT_TRUE(root.started());
    PaxDeviceLocation adapter = Adapter();
    EXPECT_EQ(PaxGetPhysicalSlotNumber(&adapter), 5u);
    EXPECT_TRUE(PaxIsCardPresent(&adapter));
    PaxDeviceLocation bridge{};
    EXPECT_TRUE(PaxIsHotplugCapable(&adapter, &bridge));
    EXPECT_EQ(bridge.LocationWord & PAX_LOCATION_NAME_MASK, PaxMakeLocationWord(0, 0, 0x1C, 0));

    PaxDeviceLocation onBusZero = paxtest::BareLocation(0, 0, 0, 0);
    bridge = {};
    EXPECT_FALSE(PaxIsHotplugCapable(&onBusZero, &bridge));
    EXPECT_EQ(bridge.LocationWord, 0u) << "no bridge is looked at";

    // 0x00280000 is 5 << 19 with no feature bit, so the slot number can still be read but the slot
    // no longer counts as hot-plug capable. A null bridge pointer is accepted here.
    ASSERT_TRUE(root.Restart(OneLevel(0x00280000)));
    EXPECT_EQ(PaxGetPhysicalSlotNumber(&adapter), 5u);
    EXPECT_FALSE(PaxIsHotplugCapable(&adapter, nullptr));
    nlohmann::json absent = OneLevel(kAll);
    // Element 1 is the root port, whose model takes the card_present parameter. The adapter is
    // still described below it, so the answer has to come from the slot and not from whether the
    // functions respond.
    absent["functions"][1]["params"] = {{"card_present", false}};
    ASSERT_TRUE(root.Restart(absent));
    EXPECT_FALSE(PaxIsCardPresent(&adapter));
    // No bridge in this machine leads to bus 7, and the slot number is then reported as all ones.
    PaxDeviceLocation nowhere = paxtest::BareLocation(0, 7, 0, 0);
    EXPECT_EQ(PaxGetPhysicalSlotNumber(&nowhere), 0xFFFFFFFFu);
}

// A button event is made pending first. Slot control and slot status share one dword, and status
// events are cleared by writing 1, so writing the whole dword back would lose the event.
TEST(PciSlot, IndicatorBlinksAndPendingEventsSurvive) {
    paxtest::PciRoot root(OneLevel(kAll));
    ASSERT_TRUE(root.started());
    std::string error;
    ASSERT_TRUE(paxtest::InjectLiveFault(PaxMakeLocationWord(0, 0, 0x1C, 0),
                                         "slot.attention-button", &error))
        << error;
    PaxDeviceLocation adapter = Adapter();
    uint64_t start = sim::Clock::NowNs();
    ASSERT_EQ(PaxFlashSlotLeds(&adapter), PAX_SUCCESS);
    // The limit is in nanoseconds: flashing must take at least 10 seconds on the simulation clock.
    EXPECT_GE(sim::Clock::NowNs() - start, 10'000'000'000u);
    // The power indicator field is bits 8 and 9, and the value 3 in it means off.
    EXPECT_EQ(SlotRegister(0x18) & slot::kCtlPowerIndicator, 3u << 8) << "switched off at the end";
    EXPECT_EQ(Bridge(kPort)->commands(), 2u);
    EXPECT_NE(SlotRegister(0x1A) & slot::kStAttentionButton, 0)
        << "the slot status is not written back";

    // Without a power indicator nothing is written.
    ASSERT_TRUE(root.Restart(OneLevel(kAll & ~slot::kCapPowerIndicator)));
    // Restart has built a new machine, so the command count begins at zero and any write to the
    // slot would show.
    EXPECT_EQ(PaxFlashSlotLeds(&adapter), PAX_NOT_IMPLEMENTED);
    EXPECT_EQ(Bridge(kPort)->commands(), 0u);
}

// Power-off must save both functions, and power-on must write them back and empty the store. The
// pending button event has to outlive the power-off, as in the indicator test.
TEST(PciSlot, PowerOffAndOnWithTheConfigurationSpacesKept) {
    paxtest::PciRoot root(OneLevel(kAll));
    ASSERT_TRUE(root.started());
    std::string error;
    ASSERT_TRUE(paxtest::InjectLiveFault(PaxMakeLocationWord(0, 0, 0x1C, 0),
                                         "slot.attention-button", &error))
        << error;
    PaxDeviceLocation adapter = Adapter();
    ASSERT_EQ(PaxPowerOffSlot(adapter, 1), PAX_SUCCESS);
    EXPECT_FALSE(Bridge(kPort)->powered());
    EXPECT_EQ(SlotRegister(0x18) & slot::kCtlPowerOff, slot::kCtlPowerOff);
    EXPECT_EQ(SlotRegister(0x18) & 0x20, 0) << "hot-plug interrupts stay off";
    EXPECT_NE(SlotRegister(0x1A) & slot::kStAttentionButton, 0) << "the event is not cleared";
    // The count goes by location and not by function: both functions are found in the store below,
    // yet it is 1.
    EXPECT_EQ(_PaxGetSlotLocationCount(), 1u);
    // 0 means an entry that already exists and 1 a free one; 9 is neither, so a call that leaves
    // the value alone is noticed.
    uint8_t fresh = 9;
    EXPECT_GE(PaxFindStorageForConfigSpace(Adapter(1, 0), &fresh), 0);
    EXPECT_EQ(fresh, 0);
    EXPECT_GE(PaxFindStorageForConfigSpace(Adapter(1, 1), &fresh), 0);
    EXPECT_EQ(fresh, 0) << "both functions are saved";

    // What the functions lose while the slot is off comes back with the restore.
    PaxWritePciConfig32(Adapter(1, 0), 15, 0x0100);
    // 0x0100 sets the interrupt line to 0 and the pin to 1. A line of 11 after power-on can then
    // only come from the saved copy.
    PaxWritePciConfig32(Adapter(1, 1), 15, 0x0100);
    // Without this check the comparisons after power-on would also pass if the writes had done
    // nothing.
    ASSERT_NE(InterruptLine(Adapter(1, 1)), 11);
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    ASSERT_EQ(PaxPowerOnSlot(adapter, 1), PAX_SUCCESS);
    PaxSetDebugMask(0);
    EXPECT_TRUE(Bridge(kPort)->powered());
    EXPECT_EQ(InterruptLine(Adapter(1, 0)), 11);
    EXPECT_EQ(InterruptLine(Adapter(1, 1)), 11);
    // Restoring uses the entry up, so the next power-off starts with an empty store.
    EXPECT_EQ(_PaxGetSlotLocationCount(), 0u);
    EXPECT_NE(capture.Text().find("Multiport device, need to write back config for all other "
                                  "functions !!\n"),
              std::string::npos);

    // A location never saved is not written.
    EXPECT_EQ(_PaxRestoreConfigSpace(paxtest::BareLocation(0, 0, 0x1C, 0)),
              PAX_INVALID_ADAPTER_HANDLE);
}

TEST(PciSlot, TheSlotMayBeSeveralLevelsUp) {
    paxtest::PciRoot root(TwoLevels());
    ASSERT_TRUE(root.started());
    PaxDeviceLocation adapter = Adapter(2);
    ASSERT_EQ(PaxPowerOffSlot(adapter, 1), PAX_SUCCESS);
    EXPECT_EQ(_PaxGetSlotLocationCount(), 2u) << "the adapter and the port between";
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_BUS_SCAN);
    ASSERT_EQ(PaxPowerOnSlot(adapter, 1), PAX_SUCCESS);
    PaxSetDebugMask(0);
    // The bridge (device 1C10) is written back before the adapter below it (10FB).
    std::string text = capture.Text();
    // The ids are printed with their two bytes swapped: 7A5C appears as 5c7a, 1C10 as 101c and
    // 10FB as fb10. The order matters because the port between forwards accesses to bus 2 only
    // once its own bus numbers are back.
    size_t bridge = text.find("about to write vendor id 5c7a, device id 101c");
    size_t below = text.find("about to write vendor id 5c7a, device id fb10");
    ASSERT_NE(bridge, std::string::npos) << text;
    ASSERT_NE(below, std::string::npos) << text;
    EXPECT_LT(bridge, below);

    // An adapter with no hot-plug slot above it.
    ASSERT_TRUE(root.Restart(OneLevel(-1)));
    // The port still has its PCI Express capability here but no slot. The call fails and leaves no
    // saved location behind.
    EXPECT_EQ(PaxPowerOffSlot(Adapter(), 1), PAX_PCI_CAPABILITY_NOT_FOUND);
    EXPECT_EQ(_PaxGetSlotLocationCount(), 0u);
}

// With the power controller bit cleared the request is refused, and the port must still report
// power afterwards.
TEST(PciSlot, SlotWithoutPowerControllerIsNotSwitched) {
    paxtest::PciRoot root(OneLevel(kAll & ~slot::kCapPowerController));
    ASSERT_TRUE(root.started());
    EXPECT_EQ(PaxPowerOffSlot(Adapter(), 0), PAX_NOT_IMPLEMENTED);
    EXPECT_TRUE(Bridge(kPort)->powered());
}

// Adapter and port must agree on a payload size that both can take. Function 0 starts at code 1
// and the port at code 0, so the adapter has to come down.
TEST(PciSlot, MaxPayloadIsAlignedToTheSmallerSide) {
    paxtest::PciRoot root(OneLevel(kAll));
    ASSERT_TRUE(root.started());
    PaxDeviceLocation adapter = Adapter();
    uint32_t cap = 0;
    ASSERT_EQ(_PaxFindPciExCapability(&adapter, 0x10, &cap), PAX_SUCCESS);
    uint32_t control = 0;
    // The dword call takes an index, so the byte offset is divided by 4, and 2 more dwords reach
    // device control. A capability at 0x40 would give index 0x12, which is byte 0x48.
    ASSERT_EQ(_PaxReadPciExConfigDword(adapter, cap / 4 + 2, &control), PAX_SUCCESS);
    ASSERT_EQ((control >> 5) & 7, 1u) << "256 bytes on the adapter, 128 on the port";
    ASSERT_EQ(PaxAlignPciExMaxPayload(&adapter), PAX_SUCCESS);
    ASSERT_EQ(_PaxReadPciExConfigDword(adapter, cap / 4 + 2, &control), PAX_SUCCESS);
    EXPECT_EQ((control >> 5) & 7, 0u);
    // The mask drops the device status in the upper half, which may change on its own. 0x2830 with
    // the payload field cleared is 0x2810.
    EXPECT_EQ(control & 0xFFFF, 0x2810u) << "only the payload field changes";

    // Function 1 starts with 0x2810, whose payload code already matches the port.
    PaxDeviceLocation second = Adapter(1, 1);
    EXPECT_EQ(PaxAlignPciExMaxPayload(&second), PAX_SUCCESS) << "equal: nothing to do";
}

// Saved spaces belong to one run of the core. An entry left over from before a restart could
// otherwise be written to a device of another machine.
TEST(PciSlot, StartUpEmptiesTheStore) {
    paxtest::PciRoot root(OneLevel(kAll));
    ASSERT_TRUE(root.started());
    ASSERT_EQ(_PaxStoreConfigSpace(Adapter()), PAX_SUCCESS);
    uint8_t fresh = 9;
    ASSERT_GE(PaxFindStorageForConfigSpace(Adapter(), &fresh), 0);
    EXPECT_EQ(fresh, 0);
    ASSERT_TRUE(root.Restart(OneLevel(kAll)));
    // Index 0 alone would not show whether the old entry was found again; the fresh flag tells the
    // two apart.
    EXPECT_EQ(PaxFindStorageForConfigSpace(Adapter(), &fresh), 0);
    EXPECT_EQ(fresh, 1) << "a free entry, not the old one";
}

}  // namespace
