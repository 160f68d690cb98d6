// The SPI flash parts the models know: every serial row of the core's flash-part table that a
// machine can carry, with datasheet-like typical timings and geometry. Rows of the core's table
// that describe part families (no fixed size) appear at one or a few capacities.
//
// Names: the core table's name in lower case with '-' for spaces, and for family rows the
// capacity ("mx-25l-family-1m"). Left out: the 45DB321 row (0x1F27: a buffered part with its own
// command set, status opcode and 528-byte pages, which the generic engines do not speak) and the
// "Protected ..." rows, whose ids the adapter families make up themselves rather than read from
// a part.
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace {

// Builds the read-only catalogue of flash parts and looks one up by name. Small factory functions
// fill an SpiFlashPart from the few values that differ inside a maker's range, and BuildParts
// strings their results together with rows written out in full. The table is built once, on first
// use, and both lookup functions work on that one copy. An SpiFlash keeps a reference to its row,
// so rows must stay where they are once handed out. Fields a factory leaves out keep the struct's
// defaults, and for the id fields that default means the part does not answer that command.
constexpr uint32_t K = 1024;
constexpr uint32_t M = 1024 * 1024;
// Products are worked out in 32-bit unsigned arithmetic, which tops out near 4294 seconds; the
// longest time here, 128 s for a 16 MiB chip erase, fits easily.
constexpr uint32_t ms = 1000;  // timings are in microseconds
constexpr uint32_t s = 1000 * 1000;

using Sig = SpiSignature;
using Prot = SpiProtectScheme;
using Prog = SpiProgramScheme;

// 4 KiB / 32 KiB / 64 KiB erases and both chip-erase opcodes, the set of most current parts.
constexpr std::array<SpiEraseOp, 5> Uniform(uint32_t t4k, uint32_t t32k, uint32_t t64k,
                                            uint32_t tChip) {
    // Uses all five slots, so the list has no closing zero opcode, and a search must stop at the
    // array's end as well. The outer braces are the std::array, the next pair its inner array.
    return {{{0x20, 4 * K, t4k},
             {0x52, 32 * K, t32k},
             {0xD8, 64 * K, t64k},
             {0xC7, 0, tChip},
             {0x60, 0, tChip}}};
}

// Parts of one maker share everything but size and ids.
SpiFlashPart Atmel25F(const char* name, uint16_t id, uint32_t size, uint32_t sector,
                      uint32_t tChip) {
    // The id goes out through 0x15 alone, since jedecId, rems and ab stay unset. With two protect
    // bits the steps are quarters: on the 512 KiB part BP 1 covers the top 128 KiB, BP 2 covers
    // 256 KiB and BP 3 everything. The two unused erase slots after these entries, and a third,
    // are zero and end the list.
    return {.name = name,
            .tableId = id,
            .size = size,
            .id15 = id,
            .fastRead = false,
            .bpBits = 2,
            .programUs = 2500,
            .statusWriteUs = 5 * ms,
            .erases = {{{0x52, sector, 1100 * ms}, {0x62, 0, tChip}}}};
}

SpiFlashPart AtmelDF(const char* name, uint16_t id, uint32_t size, uint8_t capacity) {
    // The division comes first and drops fractions, so parts below 1 MiB get 0 here and depend on
    // the two-second floor applied below. A 2 MiB part gets 2 * 7 = 14 s.
    uint32_t chip = size / M * 7 * s;
    // 0x3C sets bits 5..2, the pattern this scheme takes as "protect everything", so a driver has
    // to clear them with a status write before it programs or erases. Widening the id first keeps
    // the shift unsigned; a plain int result would be a narrowing error inside these braces. For
    // example, 0x1F43 with capacity 0x01 gives 0x1F4301.
    return {.name = name,
            .tableId = id,
            .size = size,
            .jedecId = (uint32_t{id} << 8) | capacity,
            .protect = Prot::kGlobal,
            .powerUpStatus = 0x3C,
            .programUs = 1500,
            .erases = Uniform(50 * ms, 250 * ms, 400 * ms, chip < 2 * s ? 2 * s : chip)};
}

SpiFlashPart Pmc(const char* name, uint16_t id, uint32_t size, uint32_t block) {
    // 0x90 and 0xAB give the same two-byte answer, and 0x9F gets none. The 64, 128 and 256 KiB
    // parts have two protect bits and so protect by quarters; larger ones count up from 64 KiB.
    // The cast is needed because the conditional yields an int, which braces refuse to narrow.
    return {.name = name,
            .tableId = id,
            .size = size,
            .rems = id,
            .ab = Sig::kManufacturerDevice,
            .bpBits = static_cast<uint8_t>(size <= 256 * K ? 2 : 3),
            .programUs = 1500,
            .statusWriteUs = 5 * ms,
            .erases = {{{0xD7, 4 * K, 40 * ms}, {0xD8, block, 80 * ms}, {0xC7, 0, 160 * ms}}}};
}

// Takes the device byte before the capacity byte, the reverse of Modern. Both are uint8_t, so
// swapped arguments compile and merely give wrong ids.
SpiFlashPart Mx(const char* name, uint16_t id, uint32_t size, uint8_t device, uint8_t capacity) {
    // The 1 MiB family row, with device 0x13 and capacity 0x14, answers 0xC22014 to 0x9F, 0xC213
    // to 0x90 and 0x13 to 0xAB. Chip erase is 3.5 s plus 7 s per whole MiB: 3.5 s at 512 KiB, 10.5
    // s at 1 MiB.
    return {.name = name,
            .tableId = id,
            .size = size,
            .jedecId = (uint32_t{id} << 8) | capacity,
            .rems = static_cast<uint16_t>(0xC200 | device),
            .ab = Sig::kSignature,
            .signature = device,
            .bpBits = static_cast<uint8_t>(size >= 2 * M ? 4 : 3),
            .programUs = 1400,
            .statusWriteUs = 5 * ms,
            .erases = Uniform(60 * ms, 300 * ms, 700 * ms, size / M * 7 * s + 3500 * ms)};
}

SpiFlashPart M25P(const char* name, uint16_t id, uint32_t size, uint8_t capacity, uint8_t signature,
                  uint32_t sector, uint32_t tSector) {
    // Whole MiB again, so the parts under 1 MiB come out as 0 and are raised to one second below;
    // 16 MiB gives 128 s.
    uint32_t chip = size / M * 8 * s;
    // The 0x9F answer is built from a fixed 0x2020 prefix and not from the id, because several of
    // these rows have a table id that differs from what the part sends: numonyx-m25p05 is listed
    // as 0x20FC but answers 0x202010. There is no 4 KiB erase, so the smallest unit is the given
    // sector, up to 256 KiB on the 16 MiB row.
    return {.name = name,
            .tableId = id,
            .size = size,
            .jedecId = 0x202000u | capacity,
            .ab = Sig::kSignature,
            .signature = signature,
            .bpBits = static_cast<uint8_t>(size <= 128 * K ? 2 : 3),
            .programUs = 1400,
            .statusWriteUs = 5 * ms,
            .erases = {{{0xD8, sector, tSector}, {0xC7, 0, chip < 1 * s ? 1 * s : chip}}}};
}

SpiFlashPart WinbondP(const char* name, uint16_t id, uint32_t size) {
    // The low byte of the id doubles as the 0xAB signature: 0xEF12 gives 0x12. Chip erase costs
    // one second per 128 KiB, so the 512 KiB part takes 4 s; a size under 128 KiB would divide to
    // 0.
    return {.name = name,
            .tableId = id,
            .size = size,
            .rems = id,
            .ab = Sig::kSignature,
            .signature = static_cast<uint8_t>(id),
            .bpBits = 3,
            .programUs = 1500,
            .statusWriteUs = 10 * ms,
            .erases = {{{0xD8, 64 * K, 1 * s}, {0xC7, 0, size / (128 * K) * 1 * s}}}};
}

// A current part with JEDEC, 0x90 and 0xAB answers and the uniform erase set.
SpiFlashPart Modern(const char* name, uint16_t id, uint32_t size, uint8_t capacity, uint8_t device,
                    uint32_t programUs, uint32_t statusWriteUs, std::array<SpiEraseOp, 5> erases) {
    // The maker byte comes from the id and the device byte replaces its low half for 0x90: id
    // 0x0102 with device 0x15 gives 0x0115, while 0x9F with capacity 0x15 gives 0x010215. The
    // fourth protect bit starts at 4 MiB here, not at 2 MiB as in Mx.
    return {.name = name,
            .tableId = id,
            .size = size,
            .jedecId = (uint32_t{id} << 8) | capacity,
            .rems = static_cast<uint16_t>((id & 0xFF00) | device),
            .ab = Sig::kSignature,
            .signature = device,
            .bpBits = static_cast<uint8_t>(size >= 4 * M ? 4 : 3),
            .programUs = programUs,
            .statusWriteUs = statusWriteUs,
            .erases = erases};
}

SpiFlashPart SstB(const char* name, uint16_t id, uint32_t size) {
    // The table id lacks the middle byte of the 0x9F answer, so it is put in here: 0xBF41 becomes
    // 0xBF2541. Power-up status 0x1C puts 7 in the BP field, which protects 64 KiB << 6 = 4 MiB,
    // at least the size of each part built this way. They therefore start fully protected. A page
    // size of 1 makes PageProgramUs return the full programUs for a single byte.
    return {.name = name,
            .tableId = id,
            .size = size,
            .jedecId = 0xBF2500u | (id & 0xFF),
            .rems = id,
            .ab = Sig::kManufacturerDevice,
            .program = Prog::kSstWord,
            .pageSize = 1,
            .bpBits = 4,
            .powerUpStatus = 0x1C,
            .ewsr = true,
            .programUs = 10,
            .erases = {{{0x20, 4 * K, 18 * ms},
                        {0x52, 32 * K, 18 * ms},
                        {0xD8, 64 * K, 18 * ms},
                        {0x60, 0, 35 * ms},
                        {0xC7, 0, 35 * ms}}}};
}

SpiFlashPart SstOld(const char* name, uint16_t id, uint32_t size, bool fastRead) {
    // 0x0C puts 3 in the two-bit BP field, its maximum, so these parts also start fully protected.
    // Chip erase is 0x60 alone, and there is no 64 KiB erase.
    return {.name = name,
            .tableId = id,
            .size = size,
            .rems = id,
            .ab = Sig::kManufacturerDevice,
            .program = Prog::kSstByte,
            .pageSize = 1,
            .fastRead = fastRead,
            .bpBits = 2,
            .powerUpStatus = 0x0C,
            .ewsr = true,
            .programUs = 20,
            .erases = {{{0x20, 4 * K, 18 * ms}, {0x52, 32 * K, 18 * ms}, {0x60, 0, 70 * ms}}}};
}

// Names must be unique, since the lookup returns the first match. Table ids need not be: the five
// mx-25l-family rows share 0xC220 and differ in size and capacity byte. Designated initialisers
// must follow the field order of SpiFlashPart, so reordering that struct breaks these rows.
std::vector<SpiFlashPart> BuildParts() {
    return {
        Atmel25F("atmel-25f512", 0x1F65, 64 * K, 32 * K, 2200 * ms),
        Atmel25F("atmel-25f1024", 0x1F60, 128 * K, 32 * K, 4400 * ms),
        Atmel25F("atmel-25f2048", 0x1F63, 256 * K, 64 * K, 4400 * ms),
        Atmel25F("atmel-25f4096", 0x1F64, 512 * K, 64 * K, 8800 * ms),
        {.name = "atmel-25fs-family-128k",
         .tableId = 0x1F66,
         .size = 128 * K,
         .jedecId = 0x1F6601,
         .programUs = 1500,
         .statusWriteUs = 5 * ms,
         .erases = {{{0xD7, 4 * K, 50 * ms},
                     {0x20, 4 * K, 50 * ms},
                     {0xD8, 64 * K, 500 * ms},
                     {0xC7, 0, 1500 * ms},
                     {0x60, 0, 1500 * ms}}}},
        AtmelDF("atmel-25df021", 0x1F43, 256 * K, 0x01),
        AtmelDF("atmel-25df041a", 0x1F44, 512 * K, 0x01),
        AtmelDF("atmel-26df081", 0x1F45, 1 * M, 0x01),
        AtmelDF("atmel-26df161", 0x1F46, 2 * M, 0x02),
        AtmelDF("atmel-26df321", 0x1F47, 4 * M, 0x00),
        Pmc("pmc-25lv512", 0x9D7B, 64 * K, 32 * K),
        Pmc("pmc-25lv010", 0x9D7C, 128 * K, 32 * K),
        Pmc("pmc-25lv020", 0x9D7D, 256 * K, 64 * K),
        Pmc("pmc-25lv040", 0x9D7E, 512 * K, 64 * K),
        Pmc("pmc-25lv080", 0x9D13, 1 * M, 64 * K),
        Pmc("pmc-25lv016", 0x9D14, 2 * M, 64 * K),
        Mx("mx-25l-family-512k", 0xC220, 512 * K, 0x12, 0x13),
        Mx("mx-25l-family-1m", 0xC220, 1 * M, 0x13, 0x14),
        Mx("mx-25l-family-2m", 0xC220, 2 * M, 0x14, 0x15),
        Mx("mx-25l-family-4m", 0xC220, 4 * M, 0x15, 0x16),
        Mx("mx-25l-family-16m", 0xC220, 16 * M, 0x17, 0x18),
        Mx("mx-25l1633e", 0xC224, 2 * M, 0x24, 0x15),
        M25P("numonyx-m25p05", 0x20FC, 64 * K, 0x10, 0x05, 32 * K, 600 * ms),
        M25P("numonyx-m25p10", 0x20FD, 128 * K, 0x11, 0x10, 32 * K, 600 * ms),
        M25P("numonyx-m25p-512k", 0x20FE, 512 * K, 0x13, 0x12, 64 * K, 600 * ms),
        M25P("numonyx-m25p-1m", 0x20FE, 1 * M, 0x14, 0x13, 64 * K, 600 * ms),
        M25P("numonyx-m25p-family-16m", 0x2020, 16 * M, 0x18, 0x17, 256 * K, 1600 * ms),
        {.name = "numonyx-m45pe-family-1m",
         .tableId = 0x2040,
         .size = 1 * M,
         .jedecId = 0x204014,
         .protect = Prot::kNone,
         .bpBits = 0,
         .programUs = 800,
         .erases = {{{0xDB, 256, 10 * ms}, {0xD8, 64 * K, 1 * s}}}},
        {.name = "numonyx-m25pe-family-1m",
         .tableId = 0x2080,
         .size = 1 * M,
         .jedecId = 0x208014,
         .protect = Prot::kNone,
         .bpBits = 0,
         .programUs = 800,
         .erases = {{{0xDB, 256, 10 * ms}, {0x20, 4 * K, 50 * ms}, {0xD8, 64 * K, 1 * s}}}},
        {.name = "numonyx-m25pe16",
         .tableId = 0x20FB,
         .size = 2 * M,
         .jedecId = 0x208015,
         .programUs = 800,
         .statusWriteUs = 5 * ms,
         .erases = {{{0xDB, 256, 10 * ms},
                     {0x20, 4 * K, 50 * ms},
                     {0xD8, 64 * K, 1 * s},
                     {0xC7, 0, 17 * s}}}},
        {.name = "numonyx-m25px-family-1m",
         .tableId = 0x2071,
         .size = 1 * M,
         .jedecId = 0x207114,
         .programUs = 800,
         .statusWriteUs = 5 * ms,
         .erases = {{{0x20, 4 * K, 70 * ms}, {0xD8, 64 * K, 700 * ms}, {0xC7, 0, 8 * s}}}},
        {.name = "numonyx-n25q032",
         .tableId = 0x20BA,
         .size = 4 * M,
         .jedecId = 0x20BA16,
         .bpBits = 4,
         .programUs = 500,
         .statusWriteUs = 1300,
         .erases = {{{0x20, 4 * K, 250 * ms}, {0xD8, 64 * K, 700 * ms}, {0xC7, 0, 30 * s}}}},
        {.name = "numonyx-n25q064a",
         .tableId = 0x20BB,
         .size = 8 * M,
         .jedecId = 0x20BB17,
         .bpBits = 4,
         .programUs = 500,
         .statusWriteUs = 1300,
         .erases = {{{0x20, 4 * K, 250 * ms}, {0xD8, 64 * K, 700 * ms}, {0xC7, 0, 60 * s}}}},
        WinbondP("winbond-w25p10", 0xEF10, 128 * K),
        WinbondP("winbond-w25p20", 0xEF11, 256 * K),
        WinbondP("winbond-w25p40", 0xEF12, 512 * K),
        Modern("winbond-w25q-family-1m", 0xEF40, 1 * M, 0x14, 0x13, 700, 10 * ms,
               Uniform(45 * ms, 120 * ms, 150 * ms, 2500 * ms)),
        Modern("winbond-w25q-family-4m", 0xEF40, 4 * M, 0x16, 0x15, 700, 10 * ms,
               Uniform(45 * ms, 120 * ms, 150 * ms, 10 * s)),
        Modern("winbond-w25x-family-1m", 0xEF30, 1 * M, 0x14, 0x13, 1500, 10 * ms,
               {{{0x20, 4 * K, 150 * ms}, {0xD8, 64 * K, 1 * s}, {0xC7, 0, 10 * s}}}),
        Modern("spansion-s25fl032p", 0x0102, 4 * M, 0x15, 0x15, 1500, 5 * ms,
               {{{0x20, 4 * K, 50 * ms},
                 {0xD8, 64 * K, 500 * ms},
                 {0xC7, 0, 32 * s},
                 {0x60, 0, 32 * s}}}),
        Modern("spansion-s25fl128s", 0x0120, 16 * M, 0x18, 0x17, 250, 5 * ms,
               {{{0x20, 4 * K, 130 * ms},
                 {0xD8, 64 * K, 520 * ms},
                 {0xC7, 0, 33 * s},
                 {0x60, 0, 33 * s}}}),
        Modern("spansion-s25fl208k", 0x0140, 8 * M, 0x17, 0x16, 1500, 5 * ms,
               Uniform(50 * ms, 300 * ms, 500 * ms, 56 * s)),
        SstB("sst-25vf016b", 0xBF41, 2 * M),
        SstB("sst-25vf032b", 0xBF4A, 4 * M),
        SstB("sst-25vf040b", 0xBF8D, 512 * K),
        SstB("sst-25vf080b", 0xBF8E, 1 * M),
        SstOld("sst-25vf080", 0xBF80, 1 * M, false),
        SstOld("sst-25vf040", 0xBF44, 512 * K, true),
        SstOld("sst-25vf020", 0xBF43, 256 * K, true),
        SstOld("sst-25vf010", 0xBF49, 128 * K, true),
        Modern("eon-en25q-family-1m", 0x1C30, 1 * M, 0x14, 0x13, 1300, 10 * ms,
               Uniform(90 * ms, 400 * ms, 500 * ms, 5 * s)),
        Modern("eon-en25qh16", 0x1C70, 2 * M, 0x15, 0x14, 1300, 10 * ms,
               Uniform(90 * ms, 400 * ms, 500 * ms, 10 * s)),
        Modern("fidelix-fm25s16a", 0xF832, 2 * M, 0x15, 0x14, 1000, 10 * ms,
               Uniform(60 * ms, 300 * ms, 500 * ms, 12 * s)),
        Modern("amic-a25l040m", 0x3730, 512 * K, 0x13, 0x12, 1500, 10 * ms,
               Uniform(60 * ms, 300 * ms, 500 * ms, 4 * s)),
        Modern("esmt-f25l04pa", 0x8C30, 512 * K, 0x13, 0x12, 1500, 10 * ms,
               Uniform(60 * ms, 300 * ms, 500 * ms, 4 * s)),
    };
}

}  // namespace

const std::vector<SpiFlashPart>& SpiFlashParts() {
    // Initialised on the first call, which the language makes thread-safe, and const from then on,
    // so references and pointers to its elements stay valid until static destruction at exit.
    static const std::vector<SpiFlashPart> parts = BuildParts();
    return parts;
}

const SpiFlashPart* FindSpiFlashPart(const std::string& name) {
    // Must iterate by reference: the address returned has to be that of the table's element, not
    // of a loop copy. The comparison is on the text, exact and case-sensitive.
    for (const SpiFlashPart& p : SpiFlashParts())
        if (name == p.name) return &p;
    return nullptr;
}

}  // namespace sim::dev
