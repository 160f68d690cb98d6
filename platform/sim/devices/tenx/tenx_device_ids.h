// The 10 GbE device ids the model makes adapters and images of: each id with its MAC type and
// the little the model tells boards apart by (a copper port, the embedded boards with their own
// PHY, retimer or manageability wiring, the QSFP port whose two functions share one module
// bus). The model keeps them itself; a test holds them to the chip code's table row for row.
#pragma once

#include <cstdint>
#include <span>

namespace sim::dev::tenx {

// The MAC types, numbered as the family numbers them: the model compares them by order (the
// Yorva family from kMacYorva on, the parts before Yimda).
constexpr uint32_t kMacNone = 0;
constexpr uint32_t kMacTarka = 1;
constexpr uint32_t kMacTarke = 2;
constexpr uint32_t kMacTarkeVf = 3;
constexpr uint32_t kMacYimda = 4;
constexpr uint32_t kMacYimdaVf = 5;
constexpr uint32_t kMacYorva = 6;
constexpr uint32_t kMacYorvaEmX = 7;
constexpr uint32_t kMacYorvaEmA = 8;
constexpr uint32_t kMacYorvaVf = 9;
constexpr uint32_t kMacYorvaEmXVf = 10;
constexpr uint32_t kMacYorvaEmAVf = 11;

// The boards of the embedded types the model wires apart; every other id is kPlain.
enum class Board : uint8_t {
    kPlain,
    kEmxFiber1,      // a retimer and a port expander on the I2C bus
    kEmaBackplane1,  // the manageability interface selections of the board
    kEmaBackplane2,
    kEmaFiber1,
    kEmaFiber4,
    kEmaCopper2,  // a gigabit PHY of its own
    kEmaCopper3,
};

// What else sets an id apart (DeviceIdRow::flags).
constexpr uint8_t kIdCopper = 0x1;         // a copper port
constexpr uint8_t kIdQsfpSharedBus = 0x2;  // both ports share the module bus

struct DeviceIdRow {
    uint16_t deviceId;
    uint32_t macType;
    Board board;
    uint8_t flags;
};

// Every id of the family, by MAC type.
std::span<const DeviceIdRow> DeviceIdRows();

// The row of a device id; null when the family has no such id.
const DeviceIdRow* FindDeviceId(uint16_t deviceId);

}  // namespace sim::dev::tenx
