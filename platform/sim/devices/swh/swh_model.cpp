/*
 * Models a PCI device as two sparse register windows, regs_ behind BAR 0 and global_ behind BAR 4,
 * which mostly just hold what was written. Two kinds of write do more: one to the SPI control
 * register in BAR 4 runs a flash command before it returns, and a 32-bit configuration write at
 * the VPD capability puts the answer straight into configuration space. Create builds the device
 * from its parameters and an optional flash memory, and SwhModel hands out that factory.
 */
#include "platform/sim/devices/swh/swh_model.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sim/devices/spi_flash.h"

namespace sim::dev {

namespace {

constexpr uint32_t kRegBar4Permission = 0x0;
constexpr uint32_t kBar4PermissionBit = 0x4;
// Registers are numbered in 32-bit words, while the windows are keyed by byte offset, hence the
// factor of 4: 0x1886A becomes 0x621A8.
constexpr uint32_t kRegSmEmulated = 0x1886A * 4;
constexpr uint8_t kCapVpd = 3;
// The SPI controller of the global window (byte offsets) and its control bits.
constexpr uint64_t kRegSpiDataOut = 0xC26 * 4;
constexpr uint64_t kRegSpiDataIn = 0xC27 * 4;
constexpr uint64_t kRegSpiHeader = 0xC28 * 4;
constexpr uint64_t kRegSpiControl = 0xC29 * 4;
// Covers bits 14..11, which include the three action bits below; a control write with all four
// clear starts nothing.
constexpr uint32_t kSpiCommandField = 0x7800;
constexpr uint32_t kSpiShiftHeader = 0x800;
constexpr uint32_t kSpiShiftData = 0x2000;
constexpr uint32_t kSpiReleaseSelect = 0x4000;
constexpr uint32_t kVpdFlag = 0x80000000;
constexpr const char* kDefaultVpd = "820400484f53549006005650023000780000";  // "HOST", VP "0"

bool ParseHex(const std::string& text, std::vector<uint8_t>* out) {
    // Two digits make one byte, so an odd length is refused before anything is appended. A bad
    // pair further on leaves the earlier bytes in the output.
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        unsigned byte = 0;
        if (std::sscanf(text.c_str() + i, "%2x", &byte) != 1) return false;
        out->push_back(static_cast<uint8_t>(byte));
    }
    return true;
}

class SwhHost : public Device {
  public:
    static std::unique_ptr<Device> Create(const ModelContext& ctx, std::string* error) {
        auto model = std::unique_ptr<SwhHost>(new SwhHost(ctx));
        const std::string vpd = ctx.params.value("vpd", std::string(kDefaultVpd));
        if (!ParseHex(vpd, &model->vpd_)) {
            if (error) *error = "swh-host: \"vpd\" is not a hex string";
            return nullptr;
        }
        // These are only starting values: MemWrite treats both registers as plain storage, so the
        // host can overwrite them.
        if (ctx.params.value("bar4", true)) model->regs_[kRegBar4Permission] = kBar4PermissionBit;
        model->regs_[kRegSmEmulated] = ctx.params.value("sm_emulated", 0u);
        const auto memory = ctx.memories.find("flash");
        // The flash is optional. Without it flash_ stays null, and RunSpiCommand returns before
        // touching it.
        if (memory != ctx.memories.end()) {
            const std::string name = memory->second.spec.value("part", std::string());
            const SpiFlashPart* part = FindSpiFlashPart(name);
            if (part == nullptr) {
                if (error) *error = "swh-host: unknown flash part \"" + name + "\"";
                return nullptr;
            }
            model->flash_ = SpiFlash::Open(*part, memory->second.path, error);
            if (!model->flash_) return nullptr;
        }
        return model;
    }

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto& window = bar == 0 ? regs_ : global_;
        // Other BARs, such as the MSI-X one, read as 0 even though the line above has already
        // bound them to global_.
        if (bar != 0 && bar != 4) return 0;
        const auto it = window.find(offset & ~3ull);
        const uint32_t value = it == window.end() ? 0 : it->second;
        const unsigned shift = 8 * (offset & 3);
        // Narrow reads pick their bytes out of the stored word: offset 6 with width 2 takes bits
        // 31..16 of the word at 4. Width 4 needs its own case, because shifting a 32-bit 1 by 32
        // is undefined.
        return width == 4 ? value : (value >> shift) & ((1u << (8 * width)) - 1);
    }

    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (bar != 0 && bar != 4) return;
        auto& window = bar == 0 ? regs_ : global_;
        if (width != 4) return;  // the host interface takes 32-bit accesses only
        // The value must be stored before the command runs, since RunSpiCommand takes its header
        // and output data from global_.
        window[offset & ~3ull] = value;
        if (bar == 4 && offset == kRegSpiControl) RunSpiCommand(value);
    }

    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override {
        const uint32_t cap = config_->FindCapability(kCapVpd);
        // Only a 32-bit write at the capability itself counts; its upper half carries the VPD
        // address and flag.
        if (cap == 0 || offset != cap || width != 4) return;
        if ((value & kVpdFlag) != 0) return;  // VPD writes are not kept
        // Drops the flag bit and aligns to a word: an upper half of 0x0006 reads bytes 4 to 7.
        // Bytes past the end of vpd_ read as 0xFF.
        const uint32_t address = (value >> 16) & 0x7FFC;
        uint32_t data = 0;
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = address + i;
            const uint8_t byte = at < vpd_.size() ? vpd_[at] : 0xFF;
            data |= static_cast<uint32_t>(byte) << (8 * i);
        }
        config_->Poke(cap + 4, 4, data);
        // The set flag tells software that the data is ready, so it goes in after the data.
        config_->Poke(cap + 2, 2, ((value >> 16) & 0x7FFF) | 0x8000);
    }

    SpiFlash* flash() const { return flash_.get(); }

  private:
    // One command of the SPI controller: header out, data out and in (full duplex), chip
    // select released at the end when asked. Finishes at once: the busy bit never shows.
    void RunSpiCommand(uint32_t control) {
        if ((control & kSpiCommandField) == 0 || !flash_) return;
        if ((control & kSpiShiftHeader) != 0) {
            // The select stays active across control writes until one asks for release, so a flash
            // command may be split, with its header in one write and its data in several more.
            if (!selected_) flash_->Select();
            selected_ = true;
            const uint32_t header = global_[kRegSpiHeader];
            const uint32_t size = (control >> 15) & 3;
            if (size == 1) {
                Exchange(static_cast<uint8_t>(header));
            } else {
                // Four header bytes leave high byte first: 0x03123456 goes out as 03 12 34 56.
                const uint32_t count = size == 2 ? 2 : 4;
                for (uint32_t i = 0; i < count; ++i)
                    Exchange(static_cast<uint8_t>(header >> (24 - 8 * i)));
            }
        }
        if ((control & kSpiShiftData) != 0) {
            if (!selected_) flash_->Select();
            selected_ = true;
            const uint32_t size = (control >> 17) & 3;
            // A size of 0 means four bytes. Shorter transfers use the low end of both data
            // registers, high byte first: size 3 sends 0x00AABBCC as AA BB CC, and a reply of 11
            // 22 33 is stored as 0x00112233.
            const uint32_t count = size == 0 ? 4 : size;
            const uint32_t out = global_[kRegSpiDataOut];
            uint32_t in = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t byte = static_cast<uint8_t>(out >> (8 * (count - 1 - i)));
                in = (in << 8) | Exchange(byte);
            }
            global_[kRegSpiDataIn] = in;
        }
        if ((control & kSpiReleaseSelect) != 0 && selected_) {
            flash_->Deselect(true);
            selected_ = false;
        }
    }

    uint8_t Exchange(uint8_t out) {
        // Both directions shift at once, so the reply is taken before the flash sees the new byte
        // and cannot depend on it.
        const uint8_t in = flash_->NextOut();
        flash_->Receive(out);
        return in;
    }

    explicit SwhHost(const ModelContext& ctx) : config_(ctx.config) {}

    ConfigSpace* config_;
    // MemRead and MemWrite hold this throughout, flash traffic included. It is not recursive, so
    // RunSpiCommand and Exchange must not lock it again.
    std::mutex mutex_;
    std::map<uint64_t, uint32_t> regs_;
    std::map<uint64_t, uint32_t> global_;
    std::vector<uint8_t> vpd_;
    std::unique_ptr<SpiFlash> flash_;
    bool selected_ = false;
};

}  // namespace

nlohmann::json SwhExampleFunction(uint16_t deviceId) {
    // Six characters and the terminator fit in eight bytes. The JSON value keeps its own copy of
    // the text, so the local array may go out of scope.
    char device[8];
    std::snprintf(device, sizeof device, "0x%04X", deviceId);
    return {
        {"model", swh::kModelName},
        {"vendor", "0x7A5C"},
        {"device", device},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 0},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", swh::kRegisterBarSize}},
          {{"index", 1}, {"kind", "mem32"}, {"size", swh::kMsixBarSize}},
          {{"index", 4}, {"kind", "mem32"}, {"size", swh::kGlobalBarSize}}}},
        {"capabilities",
         {{{"type", "pcie"}, {"offset", "0x70"}, {"port_type", "endpoint"}, {"link_cap", "0x83"}},
          {{"type", "vpd"}, {"offset", "0xB0"}}}},
        {"params", nlohmann::json::object()},
    };
}

// SwhHost is local to this source file, so other code creates one through this factory.
ModelInfo SwhModel() {
    ModelInfo info;
    info.name = swh::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) {
        return SwhHost::Create(ctx, error);
    };
    return info;
}

}  // namespace sim::dev
