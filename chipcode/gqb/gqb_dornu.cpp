// The dornu MAC family: the first gigabit controller, whose register map keeps about twenty
// registers at older addresses. Every register access of the chip code to it goes through the
// map below.
#include <cstddef>

#include "chipcode/gqb/gqb_osdep.h"

namespace {

struct RegisterMove {
    uint32_t offset;
    uint32_t dornu;
};

constexpr RegisterMove kDornuRegisters[] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008},
    {0x2800, 0x0110}, {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120},
    {0x2818, 0x0128}, {0x2820, 0x0108}, {0x2900, 0x0138}, {0x2904, 0x013C},
    {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150}, {0x3410, 0x8010},
    {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200},
    {0x5400, 0x0040}, {0x5600, 0x0600},
};

}  // namespace

uint32_t gqb_translate_register_dornu(uint32_t reg) {
    for (const RegisterMove& move : kDornuRegisters)
        if (move.offset == reg) return move.dornu;
    return reg;
}
