// Model "hqd-100g": the early 100 GbE controller of the chip maker with its firmware, as the
// 100 GbE adapter module sees it through the register BAR and DMA memory.
//
// What it models:
// - PCI: vendor 0x7A5C (the function entry may name another), device 0xF0A5, class 0x020000;
//   BAR0 memory of 8 MiB holding the registers.
// - The admin queue: a send and a receive ring in DMA memory, each with base, length, head and
//   tail registers. A tail write on the send ring of an enabled queue makes the firmware take
//   each new descriptor in order, answer it (20 us a command on the virtual clock), write the
//   descriptor back (return value, reply parameters, data into the attached buffer) and move
//   the head. Commands: get version; request and release of the NVM resource (read grants of
//   3 s; while another agent holds the NVM a request is refused as busy with the time left);
//   NVM read and NVM update of the flat NVM (module pointer 0); an update completes with an
//   event (opcode 0x0703 with the update's parameters) on the receive ring, and one that
//   touches a read-only word is refused (return value 1). Any other opcode is answered "not
//   implemented" (return value 3) and changes nothing.
// - The NVM: the "flash" memory, whose first words are the Shadow RAM; its size code in the
//   NVM size register; blank mode (NVM status bit 6 clear) on request.
// - The free-running microsecond timer, the ready bits of the reset-status registers and the
//   firmware debug-mode register; other registers hold what is written to them.
//
// What it does not model yet: NVM erase, module
// pointers other than 0, the SPI controller of blank and debug mode, resets.
//
// machine.json:
//   memories: "flash": {"size": bytes (default 2 MiB)}
//   params:   "fw_version": "0.9", "fw_build": number, "api_version": "0.5" (major.minor)
//             "sr_size_code": 0..6 (default 4: 8192 words)
//             "blank": true (the NVM reads as blank)
//             "debug_mode": true
//             "nvm_busy_ms": another agent holds the NVM this long from power-up
//             "silent": true (the firmware answers no command)
//             "read_only_words": [word offsets the firmware refuses to update]
//             "refuse_updates": true (every NVM update is refused as invalid, return value 2)
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/persistent_memory.h"

namespace sim::dev {

namespace hqd {
constexpr const char* kModelName = "hqd-100g";
constexpr uint16_t kDeviceId = 0xF0A5;
constexpr uint64_t kBar0Size = 0x800000;
constexpr uint64_t kDefaultFlashSize = 0x200000;
}  // namespace hqd

// The Shadow RAM image the maker writes: word values a test can check against.
struct HqdImageSettings {
    uint32_t srSizeCode = 4;
    uint16_t nvmVersion = 0x1203;
    uint16_t mapVersion = 0x2010;
    uint32_t etrack = 0x80001234;
};

// A flash image: the Shadow RAM (PBA block, versions, two skipped areas behind words 0x2F and
// 0x3E, a valid checksum in word 0x3F), the rest erased.
std::vector<uint8_t> MakeHqdImage(uint64_t size, const HqdImageSettings& settings);

class HqdAdapter : public Device {
  public:
    static std::unique_ptr<HqdAdapter> Create(const ModelContext& ctx, std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;

    // A command as the firmware took it.
    struct Command {
        uint16_t opcode;
        uint16_t flags;
        uint16_t datalen;
        uint8_t params[16];  // descriptor bytes 16-31
    };
    const std::vector<Command>& Commands() const { return commands_; }
    const uint8_t* Flash() const { return flash_->data(); }
    bool NvmOwned() const { return nvmOwned_; }

  private:
    HqdAdapter() = default;
    bool Configure(const ModelContext& ctx, std::string* error);
    uint32_t ReadRegister(uint32_t offset);
    void WriteRegister(uint32_t offset, uint32_t value);
    void RunSendRing();
    // Answers one command in place; the return value goes into the descriptor.
    void Answer(uint8_t* desc);
    // Places one event on the receive ring, into the next slot the driver handed over.
    void PostEvent(uint16_t opcode, const uint8_t* params);

    Host* host_ = nullptr;
    std::unique_ptr<PersistentMemory> flash_;
    std::unordered_map<uint32_t, uint32_t> registers_;
    std::vector<Command> commands_;
    uint32_t sendHead_ = 0;
    uint32_t receiveHead_ = 0;
    uint32_t srSizeCode_ = 4;
    bool blank_ = false;
    bool debugMode_ = false;
    bool silent_ = false;
    bool refuseUpdates_ = false;
    uint8_t fwMajor_ = 0, fwMinor_ = 9, apiMajor_ = 0, apiMinor_ = 5;
    uint32_t fwBuild_ = 4711;
    uint64_t otherOwnerUntilNs_ = 0;
    bool nvmOwned_ = false;
    std::vector<uint32_t> readOnlyWords_;
    uint32_t lostEvents_ = 0;
};

// A function entry of the model without "location".
nlohmann::json HqdExampleFunction();
ModelInfo HqdModel();

}  // namespace sim::dev
