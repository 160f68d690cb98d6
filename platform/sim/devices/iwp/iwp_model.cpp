/*
 * Emulates an adapter's 4 KiB register window and offers it to the simulator as a device model. An
 * access goes to the internal register map if it hits a pair's data register, a write to the
 * EEPROM command register runs the command at once, and the rest is plain storage in registers_.
 * The public methods take lock_ before touching that state, so the helpers they call must not take
 * it again. IwpModel supplies both the device factory and the EEPROM image builder, which have to
 * agree on image size and byte order.
 */
#include "platform/sim/devices/iwp/iwp_model.h"

#include <cstdio>
#include <string>

namespace sim::dev::iwp {

namespace {

// Pads with zeros to at least `digits` digits and never cuts a longer value, so Hex(0x020000, 6)
// gives "0x020000".
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%0*X", digits, v);
    return buf;
}

// Reads each part into a full unsigned first, so that a part such as 1FF is refused by the range
// check instead of being cut to a byte.
bool ParseMac(const std::string& text, uint8_t mac[6]) {
    unsigned b[6];
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) !=
        6)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (b[i] > 0xFF) return false;
        mac[i] = static_cast<uint8_t>(b[i]);
    }
    return true;
}

}  // namespace

std::vector<uint16_t> MakeEepromWords(const nlohmann::json& params) {
    std::vector<uint16_t> words(kEepromWords, 0xFFFF);
    words[0] = 0x0005;
    // Section headers (low byte L, high byte H): each moves the next start by 4 * L * (H + 1);
    // section 5 follows section 4 by 4 * (L1 + L2 + L3) + 4 * L4.
    words[kSectionStarts[0] + 1] = 0x0102;  // 16 words
    // L = 8 and H = 1 give 4 * 8 * 2 = 64, which leads from word 37 to word 101.
    words[kSectionStarts[1] + 1] = 0x0108;  // 64 words
    words[kSectionStarts[2] + 1] = 0x0002;  // 8 words
    // The sum of L1..L3 is 2 + 8 + 2 = 12, so section 5 starts at 109 + 48 + 4 = 161. Changing any
    // header moves the later sections, and kSectionStarts must move with it.
    words[kSectionStarts[3] + 1] = 0x0001;  // 4 * 12 + 4 words
    for (int k = 0; k < 5; ++k) words[kSectionStarts[k] + 2] = kSectionTags[k];
    uint8_t mac[6] = {0x02, 0x7A, 0x5E, 0x3D, 0x00, 0x00};
    if (params.is_object() && params.contains("mac") && params["mac"].is_string())
        ParseMac(params["mac"].get<std::string>(), mac);
    // The default address starts 02:7A, so word 42 becomes 0x027A.
    for (int i = 0; i < 3; ++i)
        words[kSection2 + 5 + i] = static_cast<uint16_t>(mac[2 * i] << 8 | mac[2 * i + 1]);
    // The sum wraps at 16 bits and covers words 37..99, so it has to come after the header, tag
    // and MAC are in place. It lands in word 100, the last one before section 3.
    uint16_t sum = 0;
    for (int i = 0; i < 63; ++i) sum = static_cast<uint16_t>(sum + words[kSection2 + i]);
    words[kSection2 + 63] = sum;
    return words;
}

// Looks at the backing memory directly, past the command register, so a stuck word is still
// readable here.
uint16_t IwpAdapter::EepromWord(uint32_t word) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (!eeprom_ || word >= kEepromWords) return 0xFFFF;
    const uint8_t* d = eeprom_->data();
    return static_cast<uint16_t>(d[2 * word] | d[2 * word + 1] << 8);
}

// Runs with lock_ already held by MemWrite; std::mutex is not recursive, so calling EepromWord
// from here would deadlock.
void IwpAdapter::RunEepromCommand(uint32_t command) {
    const uint32_t word = command & 0xFFFF;
    // The address is 0..0xFFFF, so the -1 that stands for no stuck word never matches. Storing the
    // whole command keeps its READ or WRITE bit visible to a polling driver.
    if (static_cast<int64_t>(word) == stuckWord_) {
        registers_[kEepromCommand / 4] = command;
        return;
    }
    uint8_t* d = eeprom_ ? eeprom_->data() : nullptr;
    // READ wins when both bits are set. An address past the last word, or no memory, still
    // completes and gives 0xFFFF.
    if (command & kEepromRead) {
        uint16_t value = 0xFFFF;
        if (d != nullptr && word < kEepromWords)
            value = static_cast<uint16_t>(d[2 * word] | d[2 * word + 1] << 8);
        registers_[kEepromData / 4] = value;
    } else if (command & kEepromWrite) {
        if (d != nullptr && word < kEepromWords) {
            // The data register keeps all 32 bits a driver wrote; only the low 16 reach the
            // EEPROM.
            const uint32_t value = registers_[kEepromData / 4];
            d[2 * word] = static_cast<uint8_t>(value);
            d[2 * word + 1] = static_cast<uint8_t>(value >> 8);
        }
    }
    // Storing the bare address drops the command bits, which is how the driver sees completion.
    registers_[kEepromCommand / 4] = word;
}

// Matches exactly 0x54 and 0x5C; kPairCount means that the offset is no data register.
uint32_t IwpAdapter::DataPairAt(uint64_t offset) {
    for (uint32_t p = 0; p < kPairCount; ++p)
        if (offset == kDataRegister + kPairStride * p) return p;
    return kPairCount;
}

uint32_t IwpAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    // The bound also keeps offset / 4 inside registers_, whose last slot is 1023.
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return 0xFFFFFFFFu;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t pair = DataPairAt(offset);
    if (pair < kPairCount) {
        ++pairAccesses_[pair];
        // find, unlike operator[], adds no entry when an unwritten internal register is read.
        auto it = internal_.find(registers_[(kIndexRegister + kPairStride * pair) / 4]);
        return it == internal_.end() ? 0 : it->second;
    }
    return registers_[offset / 4];
}

void IwpAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || width != 4 || offset % 4 != 0 || offset >= kBar0Size) return;
    std::lock_guard<std::mutex> guard(lock_);
    const uint32_t pair = DataPairAt(offset);
    if (pair < kPairCount) {
        ++pairAccesses_[pair];
        internal_[registers_[(kIndexRegister + kPairStride * pair) / 4]] = value;
        return;
    }
    if (offset == kEepromCommand) {
        RunEepromCommand(value);
        return;
    }
    registers_[offset / 4] = value;
}

uint32_t IwpAdapter::Internal(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = internal_.find(offset);
    return it == internal_.end() ? 0 : it->second;
}

void IwpAdapter::SetInternal(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    internal_[offset] = value;
}

uint32_t IwpAdapter::PairAccesses(uint32_t pair) const {
    std::lock_guard<std::mutex> guard(lock_);
    return pair < kPairCount ? pairAccesses_[pair] : 0;
}

// Gives the raw slot and counts no access. A pair's data register reads 0 here, because MemWrite
// sends its values to internal_.
uint32_t IwpAdapter::Register(uint32_t offset) const {
    std::lock_guard<std::mutex> guard(lock_);
    return offset < kBar0Size ? registers_[offset / 4] : 0;
}

// The EEPROM size has to stay kEepromWords * 2, or the model's create refuses the entry.
nlohmann::json IwpExampleFunction(uint16_t deviceId) {
    return {
        {"model", kModelName},
        {"vendor", Hex(kVendorId, 4)},
        {"device", Hex(deviceId, 4)},
        {"subsystem_vendor", Hex(kVendorId, 4)},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", Hex(kClassCode, 6)},
        {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", Hex(kBar0Size, 4)}}}},
        {"capabilities", {{{"type", "pm"}}, {{"type", "pcie"}, {"port_type", "endpoint"}}}},
        {"memories",
         {{"eeprom",
           {{"size", kEepromWords * 2}, {"file", "nvm/iwp-" + Hex(deviceId, 4) + ".bin"}}}}},
    };
}

ModelInfo IwpModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        // Stays null only when the machine lists no "eeprom"; a wrong size or a failed Open
        // refuses the device.
        std::unique_ptr<PersistentMemory> eeprom;
        auto it = ctx.memories.find("eeprom");
        if (it != ctx.memories.end()) {
            if (it->second.size != kEepromWords * 2) {
                if (error) *error = "iwp-adapter: the eeprom holds 2048 bytes";
                return nullptr;
            }
            eeprom = PersistentMemory::Open(it->second.path, it->second.size, error);
            if (!eeprom) return nullptr;
        }
        // A negative or non-integer parameter leaves -1, so no word is stuck.
        int64_t stuck = -1;
        if (ctx.params.is_object() && ctx.params.contains("eeprom_stuck_word") &&
            ctx.params["eeprom_stuck_word"].is_number_unsigned())
            stuck = ctx.params["eeprom_stuck_word"].get<int64_t>();
        return std::make_unique<IwpAdapter>(std::move(eeprom), stuck);
    };
    info.makeImage = [](const std::string& memory, const nlohmann::json& function,
                        std::vector<uint8_t>* image, std::string* error) {
        if (memory != "eeprom") {
            if (error) *error = "iwp-adapter has no memory " + memory;
            return false;
        }
        const std::vector<uint16_t> words =
            MakeEepromWords(function.contains("params") ? function["params"] : nlohmann::json());
        image->clear();
        // Low byte first, as RunEepromCommand reads it back: word 0, 0x0005, becomes the bytes 05
        // 00.
        for (uint16_t w : words) {
            image->push_back(static_cast<uint8_t>(w));
            image->push_back(static_cast<uint8_t>(w >> 8));
        }
        return true;
    };
    return info;
}

}  // namespace sim::dev::iwp
