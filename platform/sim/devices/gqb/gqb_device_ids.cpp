#include "platform/sim/devices/gqb/gqb_device_ids.h"

namespace sim::dev::gqbm {

namespace {

// Ids the chip code tests by value (a fiber port, a board that needs a PHY fix-up) under the
// MAC type whose routines test them; the others are ids of our own from 0xE000 + 16 x MAC type
// upwards.
constexpr DeviceIdRow kRows[] = {
    {0xE010, kMacDornu},     {0x1001, kMacDorpa},     {0xE020, kMacDorpa},
    {0x1009, kMacDorpe},     {0xE030, kMacDorpe},     {0xE031, kMacDorpe},
    {0xE032, kMacDorpe},     {0xE040, kMacDorma},     {0xE041, kMacDorma},
    {0xE042, kMacDorma},     {0xE043, kMacDorma},     {0xE044, kMacDorma},
    {0x1011, kMacDorpi},     {0x1012, kMacDorpi},     {0x1027, kMacDorpiRev2},
    {0x1028, kMacDorpiRev2}, {0xE060, kMacDorpiRev2}, {0x107A, kMacDorpo},
    {0x107B, kMacDorpo},     {0x1099, kMacDorpo},     {0x109B, kMacDorpoRev2},
    {0x10B5, kMacDorpoRev2}, {0xE080, kMacDorpoRev2}, {0xE081, kMacDorpoRev2},
    {0xE082, kMacDorpoRev2}, {0xE083, kMacDorpoRev2}, {0xE084, kMacDorpoRev2},
    {0xE090, kMacDorne},     {0xE091, kMacDorne},     {0xE092, kMacDorne},
    {0xE0A0, kMacDorneRev2}, {0xE0A1, kMacDorneRev2}, {0xE0A2, kMacDorneRev2},
    {0xE0A3, kMacDorneRev2}, {0xE0B0, kMacDorpu},     {0xE0B1, kMacDorpu},
    {0xE0C0, kMacDorpuRev2}, {0x105F, kMacFelka},     {0x1060, kMacFelka},
    {0x107E, kMacFelka},     {0x107F, kMacFelka},     {0x10A1, kMacFelka},
    {0x10A5, kMacFelka},     {0xE0D0, kMacFelka},     {0xE0D1, kMacFelka},
    {0xE0D2, kMacFelka},     {0xE0D3, kMacFelka},     {0xE0D4, kMacFelka},
    {0xE0D5, kMacFelka},     {0x10C1, kMacFelka2},    {0x10D9, kMacFelka2},
    {0x10DA, kMacFelka2},    {0xE0E0, kMacFelka2},    {0xE0F0, kMacFelke},
    {0xE0F1, kMacFelke},     {0xE0F2, kMacFelke},     {0xF0F3, kMacFelki},
    {0xE100, kMacFelki},     {0xE101, kMacFelki},     {0xE110, kMacFelmo},
    {0x1098, kMacGravlan},   {0xE120, kMacGravlan},   {0xE121, kMacGravlan},
    {0xE122, kMacGravlan},   {0x104A, kMacUvarlan},   {0x104B, kMacUvarlan},
    {0xE130, kMacUvarlan},   {0xE131, kMacUvarlan},   {0xE132, kMacUvarlan},
    {0xE133, kMacUvarlan},   {0xE134, kMacUvarlan},   {0xE135, kMacUvarlan},
    {0x10F5, kMacUvatlan},   {0xE140, kMacUvatlan},   {0xE141, kMacUvatlan},
    {0xE142, kMacUvatlan},   {0xE143, kMacUvatlan},   {0xE144, kMacUvatlan},
    {0xE145, kMacUvatlan},   {0xE146, kMacUvatlan},   {0xE147, kMacUvatlan},
    {0xE148, kMacUvatlan},   {0xE149, kMacUvatlan},   {0xE14A, kMacUvatlan},
    {0x10DF, kMacUvazlan},   {0x10EA, kMacUvazlan},   {0x10EB, kMacUvazlan},
    {0xF0FC, kMacUvazlan},   {0xE150, kMacUvazlan},   {0xE151, kMacUvazlan},
    {0x1525, kMacWendallan}, {0xF0FD, kMacWendallan}, {0xF0FE, kMacWendallan},
    {0xE160, kMacWendallan}, {0xE161, kMacWendallan}, {0xE162, kMacWendallan},
    {0xE170, kMacWendixlan}, {0xE171, kMacWendixlan}, {0x1559, kMacKosplan},
    {0x155A, kMacKosplan},   {0x15A2, kMacKosplan},   {0x15A3, kMacKosplan},
    {0xE180, kMacKosplan},   {0xE181, kMacKosplan},   {0xE182, kMacKosplan},
    {0xE183, kMacKosplan},   {0xE190, kMacKosrlan},   {0xE191, kMacKosrlan},
    {0xE192, kMacKosrlan},   {0xE193, kMacKosrlan},   {0xE194, kMacKosrlan},
    {0xE195, kMacKosrlan},   {0xE196, kMacKosrlan},   {0xE197, kMacKosrlan},
    {0xE198, kMacKosrlan},   {0xE1A0, kMacFelko},     {0xE1A1, kMacFelko},
    {0xE1A2, kMacFelko},     {0xE1A3, kMacFelko},     {0xE1A4, kMacFelko},
    {0xE1A5, kMacFelko},     {0xE1A6, kMacFelko},     {0x1510, kMacFelku},
    {0xE1B0, kMacFelku},     {0xE1B1, kMacFelku},     {0xE1B2, kMacFelku},
    {0xE1B3, kMacFelku},     {0xE1B4, kMacFelku},     {0xE1B5, kMacFelku},
    {0xE1B6, kMacFelku},     {0xE1B7, kMacFelku},     {0xF0E0, kMacFelme},
    {0xF0E1, kMacFelme},     {0xF0E2, kMacFelme},     {0xE1C0, kMacFelme},
    {0xE1C1, kMacFelme},     {0xE1C2, kMacFelme},     {0xE1C3, kMacFelme},
    {0xE1C4, kMacFelme},     {0xE1C5, kMacFelme},     {0xE1C6, kMacFelme},
    {0xE1C7, kMacFelme},     {0xE1C8, kMacFelme},     {0xE1C9, kMacFelme},
    {0xF0F0, kMacTelva},     {0x0438, kMacTelva},     {0xE1D0, kMacTelva},
    {0xE1D1, kMacTelva},     {0xE1D2, kMacTelva},     {0xE1D3, kMacTelva},
    {0xE1D4, kMacTelva},     {0xE1D5, kMacTelva},     {0xF0F8, kMacTelvo},
    {0xF0F9, kMacTelvo},     {0x1F40, kMacTelvo},     {0x1F45, kMacTelvo},
    {0x1531, kMacSabri},     {0xE1F0, kMacSabri},     {0xE1F1, kMacSabri},
    {0xE1F2, kMacSabri},     {0xE1F3, kMacSabri},     {0xE1F4, kMacSabri},
    {0xE1F5, kMacSabri},     {0xE1F6, kMacSabri},     {0xE1F7, kMacSabri},
    {0xE1F8, kMacSabri},     {0xE200, kMacSabriOtp},  {0xE201, kMacSabriOtp},
    {0xE202, kMacSabriOtp},  {0x10CA, kMacFelkuVf},   {0x152D, kMacFelkuVf},
    {0x1520, kMacTelvaVf},   {0x152F, kMacTelvaVf},
};

constexpr RegisterMove kDornuMoves[] = {
    {0x2160, 0x0168}, {0x2168, 0x0160}, {0x2410, 0x8000}, {0x2418, 0x8008}, {0x2800, 0x0110},
    {0x2804, 0x0114}, {0x2808, 0x0118}, {0x2810, 0x0120}, {0x2818, 0x0128}, {0x2820, 0x0108},
    {0x2900, 0x0138}, {0x2904, 0x013C}, {0x2908, 0x0140}, {0x2910, 0x0148}, {0x2918, 0x0150},
    {0x3410, 0x8010}, {0x3418, 0x8018}, {0x3800, 0x0420}, {0x3804, 0x0424}, {0x3808, 0x0428},
    {0x3810, 0x0430}, {0x3818, 0x0438}, {0x3820, 0x0440}, {0x5200, 0x0200}, {0x5400, 0x0040},
    {0x5600, 0x0600},
};

}  // namespace

std::span<const DeviceIdRow> DeviceIdRows() {
    return kRows;
}

uint32_t MacTypeOfDevice(uint16_t deviceId) {
    for (const DeviceIdRow& row : kRows)
        if (row.deviceId == deviceId) return row.macType;
    return kMacNone;
}

std::span<const RegisterMove> DornuRegisterMoves() {
    return kDornuMoves;
}

}  // namespace sim::dev::gqbm
