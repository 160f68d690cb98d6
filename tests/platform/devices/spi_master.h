// Test helper: drives serial flash lines the way the core's bit-banged engine does (commands
// MSB first; put the bit on data-out, raise the clock, lower it; the first bit of the first
// byte after a command is sampled without a clock pulse, every further bit after raising and
// lowering the clock).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "pax/src/paxflashinfo.h"

namespace devtest {

class BitBangMaster {
  public:
    using Drive = std::function<void(bool csHigh, bool clock, bool dataOut)>;
    using Sample = std::function<bool()>;
    BitBangMaster(Drive drive, Sample sample)
        : drive_(std::move(drive)), sample_(std::move(sample)) {}

    void Select() {
        cs_ = false;
        Apply();
        firstAfterCommand_ = true;
    }
    void Deselect() {
        cs_ = true;
        clock_ = false;
        data_ = false;
        Apply();
    }
    void Send(uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            data_ = (byte >> i) & 1;
            Apply();
            clock_ = true;
            Apply();
            clock_ = false;
            Apply();
        }
        firstAfterCommand_ = true;
    }
    uint8_t Receive() {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if (i > 0 || !firstAfterCommand_) {
                clock_ = true;
                Apply();
                clock_ = false;
                Apply();
            }
            v = static_cast<uint8_t>((v << 1) | (sample_() ? 1 : 0));
        }
        firstAfterCommand_ = false;
        return v;
    }
    std::vector<uint8_t> Command(const std::vector<uint8_t>& tx, size_t rx = 0) {
        Select();
        for (uint8_t b : tx) Send(b);
        std::vector<uint8_t> in;
        for (size_t i = 0; i < rx; ++i) in.push_back(Receive());
        Deselect();
        return in;
    }

  private:
    void Apply() { drive_(cs_, clock_, data_); }
    Drive drive_;
    Sample sample_;
    bool cs_ = true;
    bool clock_ = false;
    bool data_ = false;
    bool firstAfterCommand_ = false;
};

// The core's serial identification over these lines, with the core's own flash-part table: the
// JEDEC id (0x9F) looked up and narrowed as the core does, then the older id commands 0x90, 0xAB
// and 0x15 in the core's order.
struct Identified {
    bool found = false;
    uint16_t id = 0;
    uint32_t size = 0;
};

inline Identified CoreIdentify(BitBangMaster& m) {
    const std::vector<uint8_t> jedec = m.Command({0x9F}, 3);
    const uint8_t answer[3] = {jedec[0], jedec[1], jedec[2]};
    uint32_t size = 0;
    uint16_t id = 0;
    const PaxFlashIdEntry* row = nullptr;
    if (PaxGetFlashInfoByJedecId(answer, &size, &id, &row)) return {true, id, size};
    const std::vector<std::vector<uint8_t>> legacy = {{0x90, 0, 0, 0}, {0xAB, 0, 0, 0}, {0x15}};
    for (const auto& command : legacy) {
        const std::vector<uint8_t> r = m.Command(command, 2);
        uint16_t legacyId = static_cast<uint16_t>(r[0] << 8 | r[1]);
        if (PaxGetFlashInfoById(&legacyId, &row)) return {true, legacyId, row->Size};
    }
    return {};
}

}  // namespace devtest
