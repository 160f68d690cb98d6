// The felka and gravlan families' part of the gigabit controller model (MAC types 13-18): the
// software/firmware semaphore and the manageability configuration-done bits they share with the
// felko family (gqb_controller_felko.cpp), and the flash of felke, felki and felmo: with params
// "nvm_flash" EECD bits 15-16 read set (the NVM is a flash behind the EEPROM registers), and a
// write of EECD bit 19 starts a flash-update cycle that shows in that bit for 20 ms. The words
// themselves live in the EEPROM memory, which EEWR writes at once; the model does not keep a
// separate flash copy. The packet-buffer split (PBA) is here for them and for the
// LAN-on-motherboard parts.
//
// params (MAC types 13-18, all optional):
//   "nvm_flash": false            felke, felki, felmo: the NVM is a flash
//   "mng_config_done": true       the firmware's configuration cycle has run (register 0x1010)
#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"

namespace sim::dev {

namespace {

constexpr uint32_t kEecdFlashPresent = 0x18000;
constexpr uint32_t kEecdFlashUpdate = 0x80000;
constexpr uint64_t kFlashUpdateNs = 20'000'000;

bool Flag(const nlohmann::json& params, const char* key, bool* out, std::string* error) {
    if (!params.is_object() || !params.contains(key)) return true;
    if (!params[key].is_boolean()) {
        *error = std::string("gqb-controller: params.") + key + " is not true or false";
        return false;
    }
    *out = params[key].get<bool>();
    return true;
}

// The packet buffer of felka to the LAN-on-motherboard parts, in KB: the whole, and the receive
// share it comes out of reset with.
struct PacketBuffer {
    uint32_t macType, totalKb, receiveKb;
};
constexpr PacketBuffer kPacketBuffers[] = {
    {gqbm::kMacFelka, 48, 32},     {gqbm::kMacFelka2, 48, 32},    {gqbm::kMacFelke, 32, 16},
    {gqbm::kMacFelki, 40, 20},     {gqbm::kMacFelmo, 40, 20},     {gqbm::kMacGravlan, 48, 32},
    {gqbm::kMacUvarlan, 20, 10},   {gqbm::kMacUvatlan, 24, 6},    {gqbm::kMacUvazlan, 24, 6},
    {gqbm::kMacWendallan, 32, 18}, {gqbm::kMacWendixlan, 32, 18}, {gqbm::kMacKosplan, 32, 18},
    {gqbm::kMacKosrlan, 32, 19},
};
constexpr uint32_t kPba = 0x1000;

}  // namespace

void GqbController::AddPacketBufferRegister() {
    // PBA: the receive share as written in bits 0-15; bits 16-31 read the transmit share, what the
    // receive share leaves of the buffer (the frame size the adapter module allows comes from it).
    for (const PacketBuffer& b : kPacketBuffers) {
        if (b.macType != macType_) continue;
        const uint32_t total = b.totalKb;
        regs_.Add({.offset = kPba,
                   .name = "PBA",
                   .reset = b.receiveKb,
                   .readOnly = 0xFFFF0000u,
                   .onRead = [total](uint32_t stored) {
                       const uint32_t receive = stored & 0xFFFF;
                       return receive | (total > receive ? total - receive : 0) << 16;
                   }});
    }
}

bool GqbController::FelkaGravlan() const {
    return macType_ >= gqbm::kMacFelka && macType_ <= gqbm::kMacGravlan;
}

bool GqbController::ConfigureFelka(const nlohmann::json& params, std::string* error) {
    if (!Flag(params, "nvm_flash", &felkaFlash_, error) ||
        !Flag(params, "mng_config_done", &mngConfigDone_, error))
        return false;
    if (felkaFlash_ && (macType_ < gqbm::kMacFelke || macType_ > gqbm::kMacFelmo)) {
        *error =
            "gqb-controller: params.nvm_flash: only felke, felki and felmo keep their NVM in a "
            "flash";
        return false;
    }
    return true;
}

void GqbController::AddFelkaRegisters() {
    // Plain registers the families' reset, initialisation and LPLU routines write and read back.
    static constexpr uint32_t kPlain[] = {0x0404, 0x0410, 0x0F10, 0x103C, 0x1100, 0x3828, 0x3840,
                                          0x3928, 0x3940, 0x5008, 0x5B58, 0x5B64, 0x5F04};
    for (uint32_t offset : kPlain)
        if (!regs_.Has(offset)) regs_.Add({.offset = offset, .name = "FELKA"});
    AddSwFwRegisters();
}

uint32_t GqbController::FelkaEecd() {
    uint32_t bits = felkaFlash_ ? kEecdFlashPresent : 0;
    if (Clock::NowNs() < flashUpdateEndNs_) bits |= kEecdFlashUpdate;
    return bits;
}

void GqbController::FelkaEecdWritten(uint32_t written) {
    if (!felkaFlash_ || !(written & kEecdFlashUpdate) || Clock::NowNs() < flashUpdateEndNs_) return;
    ++flashUpdates_;
    flashUpdateEndNs_ = Clock::NowNs() + kFlashUpdateNs;
}

}  // namespace sim::dev
