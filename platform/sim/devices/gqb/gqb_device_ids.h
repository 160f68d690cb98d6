// The gigabit device ids the controller model makes adapters and images of, each with the MAC
// type it gives the part, and the registers the dornu controller keeps at older offsets. The
// model keeps them itself; a test holds them to the chip code's tables row for row.
//
// A MAC type is the part's number as the family's chip code numbers it (1 dornu to 32 the Sabri
// without flash, 33 and 34 the virtual functions): the model tests ranges of it, so the numeric
// order matters.
#pragma once

#include <cstdint>
#include <span>

namespace sim::dev::gqbm {

enum MacType : uint32_t {
    kMacNone = 0,
    kMacDornu = 1,
    kMacDorpa = 2,
    kMacDorpe = 3,
    kMacDorma = 4,
    kMacDorpi = 5,
    kMacDorpiRev2 = 6,
    kMacDorpo = 7,
    kMacDorpoRev2 = 8,
    kMacDorne = 9,
    kMacDorneRev2 = 10,
    kMacDorpu = 11,
    kMacDorpuRev2 = 12,
    kMacFelka = 13,
    kMacFelka2 = 14,
    kMacFelke = 15,
    kMacFelki = 16,
    kMacFelmo = 17,
    kMacGravlan = 18,
    kMacUvarlan = 19,
    kMacUvatlan = 20,
    kMacUvazlan = 21,
    kMacWendallan = 22,
    kMacWendixlan = 23,
    kMacKosplan = 24,
    kMacKosrlan = 25,
    kMacFelko = 26,
    kMacFelku = 27,
    kMacFelme = 28,
    kMacTelva = 29,
    kMacTelvo = 30,
    kMacSabri = 31,
    kMacSabriOtp = 32,
    kMacFelkuVf = 33,
    kMacTelvaVf = 34,
    kMacCount = 35,
};

struct DeviceIdRow {
    uint16_t deviceId;
    uint32_t macType;
};

// Every gigabit id, by MAC type.
std::span<const DeviceIdRow> DeviceIdRows();

// The MAC type of a device id; kMacNone when the family has no such id.
uint32_t MacTypeOfDevice(uint16_t deviceId);

// A virtual function's MAC type (it has no NVM of its own).
constexpr bool IsVirtualFunction(uint32_t macType) {
    return macType == kMacFelkuVf || macType == kMacTelvaVf;
}

// A register the dornu controller answers at an older offset (every other offset is the same).
struct RegisterMove {
    uint32_t offset;
    uint32_t dornu;
};

std::span<const RegisterMove> DornuRegisterMoves();

}  // namespace sim::dev::gqbm
