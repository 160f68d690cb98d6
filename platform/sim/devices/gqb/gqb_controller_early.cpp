// The first gigabit families' part of the controller model (MAC types 1-12): the medium each
// device id was built for, the dornu controller's older register offsets (its registers answer
// only there), the duplicate device control register of the later dorpi and dorpo revisions,
// and the packet-buffer and transmit-FIFO registers their workarounds read and write (plain
// storage; the FIFO is not modelled). dorpa's software-driven management pins are in
// gqb_mdio_bitbang.h.
//
// Media by device id (params "media" overrides it): dornu and the ids 0x1001, 0x1009, 0x1011,
// 0x1012, 0x1027, 0x107A and 0x109B are fiber; 0x1028 and 0x107B internal SerDes; the rest copper.
// The fiber ports of dorpa and dorpe report a lost signal in CTRL bit 19, the later ones a present
// one.
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"

namespace sim::dev {

namespace {

// The first families' media by device id, and the felka and gravlan ports that the chip code
// recognises by id.
constexpr uint16_t kFiberIds[] = {0x1001, 0x1009, 0x1011, 0x1012, 0x1027, 0x107A,
                                  0x109B, 0x105F, 0x107E, 0x10A1, 0x10A5, 0x10C1};
constexpr uint16_t kSerdesIds[] = {0x1028, 0x107B, 0x1060, 0x107F, 0x10D9, 0x10DA, 0x1098};

constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kPbaReset = 0x00100030;  // 48 KB receive, 16 KB transmit
constexpr uint32_t kCtrlDup = 0x0004;
// (The transmit ring's head, tail and control are the packet engine's.)
constexpr uint32_t kEarlyPlain[] = {0x0038, 0x3410, 0x3418, 0x3420, 0x3428};

// The span of each moved register: the receive-address, multicast and VLAN arrays move whole.
uint32_t MoveSpan(uint32_t offset) {
    switch (offset) {
        case 0x5400:
            return 0x80;
        case 0x5200:
        case 0x5600:
            return 0x200;
        default:
            return 4;
    }
}

}  // namespace

GqbController::Media GqbController::DefaultMedia() const {
    if (macType_ == gqbm::kMacDornu) return Media::kFiber;
    for (uint16_t id : kFiberIds)
        if (id == deviceId_) return Media::kFiber;
    for (uint16_t id : kSerdesIds)
        if (id == deviceId_) return Media::kSerdes;
    return Media::kCopper;
}

bool GqbController::DornuRemap(uint64_t* offset) const {
    for (const gqbm::RegisterMove& move : gqbm::DornuRegisterMoves()) {
        const uint32_t span = MoveSpan(move.offset);
        if (*offset >= move.dornu && *offset < move.dornu + span) {
            *offset = move.offset + (*offset - move.dornu);
            return true;
        }
        if (*offset >= move.offset && *offset < move.offset + span) return false;
    }
    return true;
}

void GqbController::AddEarlyRegisters() {
    regs_.Add({.offset = kPba, .name = "PBA", .reset = kPbaReset});
    for (uint32_t offset : kEarlyPlain) regs_.Add({.offset = offset, .name = "EARLY"});
    if (macType_ == gqbm::kMacDorpiRev2 || macType_ == gqbm::kMacDorpoRev2)
        regs_.Add({.offset = kCtrlDup,
                   .name = "CTRL_DUP",
                   .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                       if (*stored & 0x4000000) {
                           regs_.Set(0x0000, *stored & ~0x4000000u);
                           DeviceReset();
                       }
                       *stored = 0;
                   }});
}

}  // namespace sim::dev
