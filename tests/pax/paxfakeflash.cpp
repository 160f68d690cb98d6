/*
 * Turns the register accesses of an adapter under test into chip-select, clock and data levels for
 * a scripted SPI part, and the part's output back into a register bit. The slot functions find the
 * fixture through the global g_fake, which the constructor fills and the destructor clears, so one
 * fixture can be alive at a time. The part gathers bytes between Select and Deselect, answers from
 * what it has gathered so far, and acts on a command when the cycle ends.
 */
#include "tests/pax/paxfakeflash.h"

#include "pax/src/paxflashinfo.h"
#include "pax/src/paxstatus.h"

namespace paxtest {

namespace {

// The line register of the fake: the test adapter's layout.
constexpr uint32_t kLines = 0x20;
constexpr uint32_t kSck = 0x1;
constexpr uint32_t kCs = 0x2;
constexpr uint32_t kDi = 0x4;
constexpr uint32_t kDo = 0x8;

struct Fake {
    FakeFlashAdapter* owner = nullptr;
    std::unique_ptr<sim::dev::SpiBitSerial> lines;
    // Chip select is active low, so the lines start with kCs set and the part not selected.
    uint32_t value = kCs;
} g_fake;

PaxStatus ReadRegister(PaxAdapterHandle, uint32_t offset, uint32_t* value) {
    if (offset != kLines) {
        *value = 0;
        return PAX_SUCCESS;
    }
    *value = (g_fake.value & ~kDo) | (g_fake.lines->DataFromPart() ? kDo : 0);
    return PAX_SUCCESS;
}

PaxStatus WriteRegister(PaxAdapterHandle, uint32_t offset, uint32_t value) {
    if (offset != kLines) return PAX_SUCCESS;
    g_fake.value = value & (kSck | kCs | kDi);
    g_fake.lines->Drive((value & kCs) != 0, (value & kSck) != 0, (value & kDi) != 0);
    return PAX_SUCCESS;
}

PaxStatus Hook(void*) {
    ++g_fake.owner->hookCalls;
    return PAX_SUCCESS;
}

bool SetsBusy(uint8_t opcode) {
    switch (opcode) {
        case 0x01:
        case 0x02:
        case 0x20:
        case 0x52:
        case 0x60:
        case 0x62:
        case 0xC7:
        case 0xD7:
        case 0xD8:
        case 0xDB:
        case 0xAD:
        case 0xAF:
            return true;
        default:
            return false;
    }
}

uint32_t Address(const std::vector<uint8_t>& command) {
    return static_cast<uint32_t>(command[1]) << 16 | static_cast<uint32_t>(command[2]) << 8 |
           command[3];
}

}  // namespace

void ScriptedPart::Select() {
    current_.clear();
}

// The number of bytes received so far picks the answer: after the 0x9F opcode alone n is 1 and
// jedec[0] goes out. Unknown opcodes and positions past an answer give 0xFF.
uint8_t ScriptedPart::NextOut() {
    const size_t n = current_.size();
    if (n == 0) return 0xFF;
    switch (current_[0]) {
        case 0x05:
            return busyLeft_ > 0 ? 0x03 : 0x00;
        case 0x9F:
            return n <= 3 ? jedec[n - 1] : 0xFF;
        case 0x90:
        case 0xAB: {
            const uint16_t id = current_[0] == 0x90 ? id90 : idAB;
            if (n == 4) return static_cast<uint8_t>(id >> 8);
            if (n == 5) return static_cast<uint8_t>(id);
            return 0xFF;
        }
        case 0x15:
            if (n == 1) return static_cast<uint8_t>(id15 >> 8);
            if (n == 2) return static_cast<uint8_t>(id15);
            return 0xFF;
        case 0x03:
            if (n < 4) return 0xFF;
            return memory[(Address(current_) + (n - 4)) % memory.size()];
        default:
            return 0xFF;
    }
}

void ScriptedPart::Receive(uint8_t byte) {
    current_.push_back(byte);
}

void ScriptedPart::Deselect(bool) {
    if (current_.empty()) return;
    commands.push_back(current_);
    const uint8_t opcode = current_[0];
    // A status cycle uses up one busy answer when it ends, however many bytes were read in it.
    // With busyReads at 2, two status cycles answer 0x03 and the third 0x00.
    if (opcode == 0x05 && busyLeft_ > 0 && busyLeft_ != UINT32_MAX) --busyLeft_;
    if (SetsBusy(opcode)) busyLeft_ = busyReads;
    if (opcode == 0x02 && current_.size() > 4) {
        const uint32_t address = Address(current_);
        // Programming can only clear bits, as in NOR flash: 0xF0 over 0x3C leaves 0x30. Erase
        // opcodes set the busy count but leave memory alone.
        for (size_t i = 4; i < current_.size(); ++i)
            memory[(address + i - 4) % memory.size()] &= current_[i];
    }
    current_.clear();
}

std::vector<std::vector<uint8_t>> ScriptedPart::With(uint8_t opcode) const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : commands)
        if (!c.empty() && c[0] == opcode) out.push_back(c);
    return out;
}

std::vector<std::vector<uint8_t>> ScriptedPart::WithoutStatusReads() const {
    std::vector<std::vector<uint8_t>> out;
    for (const auto& c : commands)
        if (!c.empty() && c[0] != 0x05) out.push_back(c);
    return out;
}

FakeFlashAdapter::FakeFlashAdapter() {
    PaxDeviceLocation location{};
    location.LocationWord = 0x00007005;
    if (_PaxAllocateAdapterStructure(location, &adapter_) != PAX_SUCCESS) {
        adapter_ = nullptr;
        return;
    }
    g_fake.owner = this;
    g_fake.lines = std::make_unique<sim::dev::SpiBitSerial>(&part);
    g_fake.value = kCs;
    adapter_->Slots.ReadMacRegister32 = ReadRegister;
    adapter_->Slots.WriteMacRegister32 = WriteRegister;
    FlashInfo& f = adapter_->Flash;
    f.SpiControlRegister = kLines;
    f.SpiDataRegister = kLines;
    f.SpiClockMask = kSck;
    f.SpiChipSelectMask = kCs;
    f.SpiDataOutMask = kDi;
    f.SpiDataInMask = kDo;
    f.SpiDataInShift = 3;
    f.BeginSerialAccess = Hook;
    f.EndSerialAccess = Hook;
}

FakeFlashAdapter::~FakeFlashAdapter() {
    if (adapter_ != nullptr) _PaxFreeAdapterStructure(adapter_);
    // The front-end was given a pointer to part, so it goes before the members are destroyed.
    g_fake.lines.reset();
    g_fake.owner = nullptr;
}

void FakeFlashAdapter::ApplyRow(uint16_t id, uint32_t chipSize) {
    const PaxFlashIdEntry* row = nullptr;
    PaxGetFlashInfoById(&id, &row);
    PaxSetFlashInfo(adapter_, row, chipSize);
}

}  // namespace paxtest
