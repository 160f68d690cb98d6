// The 40 GbE device ids the model makes adapters and images of: the runs of ids of each MAC type
// (Zorva, Kelvane) and the boards whose ids the model treats apart. The model keeps them itself,
// written from the boards' own list; a test holds them to the chip code's table row for row.
#pragma once

#include <cstdint>
#include <span>

namespace sim::dev::fty {

// The MAC types the model tells apart (the numbers the chip code gives them).
enum class MacType : uint32_t {
    kNone = 0,  // not a device id of the model
    kZorva = 2,
    kKelvane = 4,
};

// Boards the model treats apart.
constexpr uint16_t kDevIdZorvaQsfp = 0x3B50;  // the example machine's board
constexpr uint16_t kDevIdCopper2 = 0x3B55;    // the copper board with PHY register quirks
constexpr uint16_t kDevIdVorn1 = 0x3B56;      // Vorn PHY boards
constexpr uint16_t kDevIdVorn2 = 0x3B57;
constexpr uint16_t kDevIdPhyFlash2 = 0x3B59;     // the PHY-flash board with a cable diagnostic
constexpr uint16_t kDevIdPhyEeprom = 0x3B5A;     // the external PHY with its EEPROM
constexpr uint16_t kDevIdModule9First = 0x3B5B;  // the boards with flash module 9
constexpr uint16_t kDevIdModule9Second = 0x3B60;

// A run of consecutive device ids of one MAC type.
struct DeviceIdRun {
    uint16_t first;
    uint16_t count;
    MacType macType;
};

// Every run the model knows, in ascending order.
std::span<const DeviceIdRun> DeviceIdRuns();

// The MAC type of a device id; kNone when no run holds it.
MacType MacTypeOfDevice(uint16_t deviceId);

}  // namespace sim::dev::fty
