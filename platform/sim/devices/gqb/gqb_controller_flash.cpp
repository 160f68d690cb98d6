// The flash behind the MAC of the gigabit parts that carry one of their own (felka to gravlan,
// felko to telva): a generic SPI NOR part (spi_flash.h) that the MAC's flash logic reads and
// programs through a memory window and that software may also drive bit by bit.
//
//   window     the function's second memory BAR (counted from 0 as the family counts them:
//              memory BAR 1); felki, felmo, felko and felku its third (memory BAR 2); felme and
//              telva the upper half of BAR0 (0x20000 up, BAR0 then 256 KiB), announced in 0x5BBC
//              (felme) or 0x5BFC (telva) as size code << 8 | 0x2000 (size = 64 KiB << code). The
//              families map their MSI-X table from memory BAR 2 too: on felki to felku with a
//              flash, that mapping reaches this window. Reads go
//              to the part; writes program byte by byte while EECD bits 4-5 read 10 (flash
//              write enabled), otherwise they are dropped (flash_window.h)
//   0x0010 EECD  bits 4-5 stored (write control: 10 enabled, 01 disabled)
//   0x001C FLA   bits 0-2 the lines (clock, chip select: 1 = deselected, data to the part),
//                bit 3 data from the part (RO), bit 4 request, bit 5 grant (RO; given at once
//                unless flash.no-grant). While granted the lines reach the part and the window
//                does not (reads all ones). From felko on, a written 1 in bit 31 makes the MAC
//                send the part write enable and FLOP's chip-erase opcode (bits 0-7), unless the
//                lines are granted; bit 30 (RO) reads 1 while the part is busy with it, and
//                always once flash.interface-busy is set. Bit 31 reads 0.
//   0x103C FLOP  stored; reset 0x20C7 (sector erase 0x20, chip erase 0xC7)
//   I/O-port window: an address of 0x80000 + o at offset 0 makes the data port (offsets 4-7,
//              any width) reach flash byte o | (port offset - 4) through the window, with the
//              window's write rule
//
// memories: "flash": {"part": <spi_flash_parts.cpp name>} (without it the part has no flash and
// the window reads all ones; without the memory BAR the part has no window). faults: "flash." with
// the part's faults, no-grant and interface-busy. Not modelled: the flash of the parts before
// felka, parallel flash behind the window, the bit-banged lines of dorma (CTRL and CTRL_EXT pins),
// the felki and felmo NVM area's link to the EEPROM words (the words stay in the EEPROM memory),
// erase suspend.
#include <algorithm>
#include <vector>

#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace {

constexpr uint32_t kFla = 0x001C;
constexpr uint32_t kFlop = 0x103C;
constexpr uint32_t kWindowFelme = 0x5BBC;
constexpr uint32_t kWindowTelva = 0x5BFC;

constexpr uint32_t kFlaClock = 0x01;
constexpr uint32_t kFlaSelect = 0x02;
constexpr uint32_t kFlaDataIn = 0x04;
constexpr uint32_t kFlaDataOut = 0x08;
constexpr uint32_t kFlaRequest = 0x10;
constexpr uint32_t kFlaGrant = 0x20;
constexpr uint32_t kFlaBusy = 1u << 30;
constexpr uint32_t kFlaErase = 1u << 31;
constexpr uint32_t kFlopReset = 0x20C7;
constexpr uint32_t kEecdWriteMask = 0x30;
constexpr uint32_t kEecdWriteEnabled = 0x20;
constexpr uint32_t kIoFlashBase = 0x80000;

}  // namespace

int gqbm::FlashWindowBar(uint32_t macType) {
    if (macType == gqbm::kMacFelki || macType == gqbm::kMacFelmo || macType == gqbm::kMacFelko ||
        macType == gqbm::kMacFelku)
        return 2;
    if (macType == gqbm::kMacFelme || macType == gqbm::kMacTelva) return 0;
    if (macType >= gqbm::kMacFelka && macType <= gqbm::kMacGravlan) return 1;
    return -1;
}

struct GqbController::MacFlash {
    std::unique_ptr<SpiFlash> part;
    std::unique_ptr<SpiBitSerial> lines;
    std::unique_ptr<FlashWindow> window;
    int bar = -1;  // the PCI BAR of the window (0: the upper half of BAR0), -1: none
    bool noGrant = false;
    bool granted = false;
    bool stuckBusy = false;
    bool eraseSent = false;
    uint64_t erases = 0;
};

void GqbController::MacFlashDeleter::operator()(MacFlash* state) const {
    delete state;
}

SpiFlash* GqbController::macFlash() {
    return macFlash_ ? macFlash_->part.get() : nullptr;
}

uint64_t GqbController::macFlashErases() {
    std::lock_guard<ModelLock> lock(mutex_);
    return macFlash_ ? macFlash_->erases : 0;
}

bool GqbController::ConfigureMacFlash(const ModelContext& ctx, std::string* error) {
    auto it = ctx.memories.find("flash");
    if (it == ctx.memories.end()) return true;
    if (gqbm::FlashWindowBar(macType_) < 0) {
        *error = "gqb-controller: this MAC type has no flash behind its MAC";
        return false;
    }
    const nlohmann::json& spec = it->second.spec;
    const std::string name = spec.is_object() && spec.contains("part") && spec["part"].is_string()
                                 ? spec["part"].get<std::string>()
                                 : std::string();
    const SpiFlashPart* part = FindSpiFlashPart(name);
    if (part == nullptr) {
        *error = "gqb-controller memory 'flash': unknown SPI flash part '" + name + "'";
        return false;
    }
    std::unique_ptr<MacFlash, MacFlashDeleter> state(new MacFlash);
    state->part = SpiFlash::Open(*part, it->second.path, error);
    if (!state->part) return false;
    state->lines = std::make_unique<SpiBitSerial>(state->part.get());
    state->window = std::make_unique<FlashWindow>(state->part.get(),
                                                  static_cast<uint32_t>(state->part->size()));
    // The n-th memory BAR of the function, by BAR index.
    const int ordinal = gqbm::FlashWindowBar(macType_);
    state->bar = ordinal == 0 ? 0 : -1;
    std::vector<int> memoryBars;
    const nlohmann::json bars = ctx.function.value("bars", nlohmann::json::array());
    for (const nlohmann::json& bar : bars) {
        const std::string kind = bar.value("kind", std::string());
        if (kind == "mem32" || kind == "mem64") memoryBars.push_back(bar.value("index", -1));
    }
    std::sort(memoryBars.begin(), memoryBars.end());
    if (ordinal > 0 && static_cast<size_t>(ordinal) < memoryBars.size())
        state->bar = memoryBars[ordinal];
    MacFlash* s = state.get();
    state->window->SetBlocked([s] { return s->granted; });
    macFlash_ = std::move(state);
    return true;
}

bool GqbController::MacFlashFault(const Fault& fault, std::string* error) {
    MacFlash& s = *macFlash_;
    if (fault.kind == FaultKind::kNoGrant) {
        s.noGrant = true;
        s.granted = false;
        s.lines->Drive(true, false, false);
        return true;
    }
    if (fault.kind == FaultKind::kInterfaceBusy) {
        s.stuckBusy = true;
        return true;
    }
    return s.part->faults().Apply(fault.kind, fault.count, error);
}

void GqbController::AddMacFlashRegisters() {
    MacFlash& s = *macFlash_;
    const bool eraseBit = macType_ >= gqbm::kMacFelko;
    regs_.Add({.offset = kFla,
               .name = "FLA",
               .readOnly = kFlaDataOut | kFlaGrant | kFlaBusy | kFlaErase,
               .onRead =
                   [&s](uint32_t stored) {
                       uint32_t v = stored & (kFlaClock | kFlaSelect | kFlaDataIn | kFlaRequest);
                       if (s.granted) v |= kFlaGrant;
                       if (!s.granted || s.lines->DataFromPart()) v |= kFlaDataOut;
                       if (s.eraseSent && (s.stuckBusy || s.part->Busy())) v |= kFlaBusy;
                       return v;
                   },
               .onWrite =
                   [this, &s, eraseBit](const RegisterWrite& w, uint32_t* stored) {
                       const uint32_t v = *stored;
                       if ((v & kFlaRequest) == 0)
                           s.granted = false;
                       else if (!s.granted && !s.noGrant)
                           s.granted = true;
                       if (s.granted)
                           s.lines->Drive((v & kFlaSelect) != 0, (v & kFlaClock) != 0,
                                          (v & kFlaDataIn) != 0);
                       else
                           s.lines->Drive(true, false, false);
                       if (eraseBit && (w.written & kFlaErase) && !s.granted && !s.part->Busy()) {
                           const uint8_t enable = 0x06;
                           const uint32_t flop = regs_.Get(kFlop) & 0xFF;
                           const uint8_t erase = static_cast<uint8_t>(flop != 0 ? flop : 0xC7);
                           SpiTransferBytes(*s.part, &enable, 1, nullptr, 0);
                           SpiTransferBytes(*s.part, &erase, 1, nullptr, 0);
                           s.eraseSent = true;
                           ++s.erases;
                       }
                   }});
    regs_.Add({.offset = kFlop, .name = "FLOP", .reset = kFlopReset});
    if (macType_ == gqbm::kMacFelme || macType_ == gqbm::kMacTelva) {
        uint32_t code = 0;
        while (code < 7 && (0x10000u << code) < s.part->size()) ++code;
        regs_.Add({.offset = macType_ == gqbm::kMacFelme ? kWindowFelme : kWindowTelva,
                   .name = "FLASHWINDOW",
                   .reset = code << 8 | 0x2000,
                   .readOnly = ~0u});
    }
}

void GqbController::MacFlashEecdWritten(uint32_t eecd) {
    macFlash_->window->SetWriteEnabled((eecd & kEecdWriteMask) == kEecdWriteEnabled);
}

bool GqbController::MacFlashWindow(int bar, uint64_t* offset) const {
    if (!macFlash_) return false;
    const int windowBar = macFlash_->bar;
    if (windowBar < 0) return false;
    if (windowBar == 0) {
        if (bar != 0 || *offset < gqbm::kSabriFlashWindow || *offset >= gqbm::kSabriBar0Size)
            return false;
        *offset -= gqbm::kSabriFlashWindow;
        return true;
    }
    return bar == windowBar && *offset < macFlash_->part->size();
}

uint32_t GqbController::MacFlashRead(uint64_t offset, unsigned width) {
    return macFlash_->window->Read(static_cast<uint32_t>(offset), width);
}

void GqbController::MacFlashWrite(uint64_t offset, unsigned width, uint32_t value) {
    macFlash_->window->Write(static_cast<uint32_t>(offset), width, value);
}

bool GqbController::MacFlashIoByte(uint32_t port, uint32_t* byte) const {
    if (!macFlash_ || ioAddress_ < kIoFlashBase || port < 4 || port > 7) return false;
    *byte = (ioAddress_ - kIoFlashBase) | (port - 4);
    return true;
}

}  // namespace sim::dev
