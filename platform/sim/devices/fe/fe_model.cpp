/*
 * Models a network controller as an array of register bytes with a bit-banged Microwire EEPROM
 * behind one of them. BAR 0 (memory) and BAR 1 (I/O) lead to the same Read() and Write(), which
 * take the lock and pass the EEPROM line levels to and from the part. Create() opens the part's
 * file and then applies the configured faults, while MakeImage() builds the contents such a file
 * starts with.
 */
#include "platform/sim/devices/fe/fe_model.h"

#include <mutex>

#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev::fe {

namespace {

constexpr const char* kDefaultMac = "02:7a:5c:2b:00:01";

// Both MakeImage() and Create() choose the part here, so the image and the opened part agree in
// size when their specs do.
const MicrowirePart* PartOf(const nlohmann::json& spec, std::string* error) {
    // value() throws on JSON that is not an object, hence the test first.
    const std::string name = spec.is_object() ? spec.value("part", "") : "";
    const MicrowirePart* part = FindMicrowirePart(name);
    if (part == nullptr || (part->words != 64 && part->words != 128 && part->words != 256)) {
        if (error) *error = "fe-vanta eeprom: part must be 93c46, 93c56 or 93c66, not '" + name + "'";
        return nullptr;
    }
    return part;
}

bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    if (memory != "eeprom") {
        if (error) *error = "fe-vanta has no memory '" + memory + "'";
        return false;
    }
    const MicrowirePart* part = PartOf(function["memories"]["eeprom"], error);
    if (part == nullptr) return false;
    std::array<uint8_t, 6> mac{};
    const nlohmann::json params = function.value("params", nlohmann::json::object());
    if (!ParseMacAddress(params.value("mac", kDefaultMac), &mac)) {
        if (error) *error = "fe-vanta: bad mac";
        return false;
    }
    // Words not set below keep 0xFFFF, the erased state.
    std::vector<uint16_t> words(part->words, 0xFFFF);
    // The first address byte goes in the low half: 02 7a becomes 0x7A02.
    for (int i = 0; i < 3; ++i)
        words[i] = static_cast<uint16_t>(mac[2 * i] | (mac[2 * i + 1] << 8));
    words[3] = 0;
    uint16_t sum = 0;
    // Sums modulo 65536 all words but the last, which then brings the total to kChecksumSum. For
    // 64 words and the default MAC the sum is 0xA623, as the 59 erased words count as -59. Any
    // word changed later in this function must be set before this loop.
    for (size_t i = 0; i + 1 < words.size(); ++i) sum = static_cast<uint16_t>(sum + words[i]);
    words.back() = static_cast<uint16_t>(kChecksumSum - sum);
    image->clear();
    for (uint16_t w : words) {
        image->push_back(static_cast<uint8_t>(w));
        image->push_back(static_cast<uint8_t>(w >> 8));
    }
    return true;
}

}  // namespace

std::unique_ptr<FeController> FeController::Create(const ModelContext& ctx, std::string* error) {
    std::unique_ptr<FeController> model(new FeController());
    // A function without an EEPROM is valid and leaves eeprom_ null, but then any configured fault
    // makes creation fail.
    auto it = ctx.memories.find("eeprom");
    if (it != ctx.memories.end()) {
        const MicrowirePart* part = PartOf(it->second.spec, error);
        if (part == nullptr) return nullptr;
        model->eeprom_ = MicrowireEeprom::Open(*part, it->second.path, error);
        if (!model->eeprom_) return nullptr;
    }
    for (const std::string& fault : ctx.faults)
        if (!model->InjectFault(fault, error)) return nullptr;
    return model;
}

bool FeController::InjectFault(const std::string& spec, std::string* error) {
    Fault fault;
    if (!ParseFault(spec, &fault, error)) return false;
    if (fault.memory != "eeprom" || eeprom_ == nullptr) {
        if (error) *error = "fe-vanta: no memory '" + fault.memory + "' for fault " + spec;
        return false;
    }
    // Register accesses consult the same part under this lock, so a fault given at run time cannot
    // strike in the middle of one.
    std::lock_guard<ModelLock> hold(lock_);
    return eeprom_->faults().Apply(fault.kind, fault.count, error);
}

uint32_t FeController::Read(uint32_t offset, unsigned width) {
    std::lock_guard<ModelLock> hold(lock_);
    ++accesses_;
    // Accesses past the registers or not aligned to their width read as all ones, 0xFFFF for two
    // bytes. Width 4 is apart because shifting a 32-bit 1 by 32 is undefined.
    if (offset + width > kCsrBytes || offset % width != 0)
        return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    uint32_t value = 0;
    for (unsigned i = 0; i < width; ++i) {
        const uint32_t at = offset + i;
        uint8_t byte = csr_[at];
        // These bytes read as 0 whatever was written to them.
        if (at == 0x00 || at == 0x02 || (at >= 0x08 && at < 0x0C)) byte = 0;
        if (at == kEepromControl) {
            // Software reads back only the lines it drives; the data-out bit comes from the part,
            // and is high when there is none.
            byte &= kSk | kCs | kDi;
            if (eeprom_ == nullptr || eeprom_->DataOut()) byte |= kDo;
        }
        value |= uint32_t{byte} << (8 * i);
    }
    return value;
}

void FeController::Write(uint32_t offset, unsigned width, uint32_t value) {
    std::lock_guard<ModelLock> hold(lock_);
    ++accesses_;
    if (offset + width > kCsrBytes || offset % width != 0) return;
    for (unsigned i = 0; i < width; ++i) {
        const uint32_t at = offset + i;
        const uint8_t byte = static_cast<uint8_t>(value >> (8 * i));
        csr_[at] = byte;
        // Going byte by byte lets a wider write that covers this register move the lines too. Each
        // write sets one level per line, so a full clock pulse takes two writes.
        if (at == kEepromControl && eeprom_)
            eeprom_->Drive((byte & kCs) != 0, (byte & kSk) != 0, (byte & kDi) != 0);
    }
}

uint32_t FeController::MemRead(int bar, uint64_t offset, unsigned width) {
    // The range is checked on the 64-bit offset, since the cast below would turn 0x100000010 into
    // 0x10.
    if (bar != 0 || offset >= kBar0Size) return width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    return Read(static_cast<uint32_t>(offset), width);
}

void FeController::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar == 0 && offset < kBar0Size) Write(static_cast<uint32_t>(offset), width, value);
}

uint32_t FeController::IoRead(int bar, uint32_t offset, unsigned width) {
    if (bar != 1) return Device::IoRead(bar, offset, width);
    return Read(offset, width);
}

void FeController::IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) {
    if (bar == 1) Write(offset, width, value);
}

ModelInfo FeModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return FeController::Create(ctx, error);
    };
    info.makeImage = MakeImage;
    return info;
}

}  // namespace sim::dev::fe
