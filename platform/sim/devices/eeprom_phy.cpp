/*
 * Answers register accesses for a PHY and runs the EEPROM commands they start. MDIO accesses are
 * passed to the same register handlers that serve the 16-bit register interface, so both see one
 * state. Timing is kept as deadlines on the virtual clock, compared when a register is read or a
 * command arrives, with no background work. A command changes memory or fetches its byte at once,
 * and the deadline only delays when the host sees it done.
 */
#include "platform/sim/devices/eeprom_phy.h"

#include <limits>
#include <vector>

#include "platform/sim/clock.h"

namespace sim::dev {

std::unique_ptr<EepromPhy> EepromPhy::Open(const std::string& path, std::string* error) {
    auto memory = PersistentMemory::Open(path, eephy::kEepromBytes, error);
    if (!memory) return nullptr;
    return std::make_unique<EepromPhy>(std::move(memory));
}

EepromPhy::EepromPhy(std::unique_ptr<PersistentMemory> memory) : memory_(std::move(memory)) {
    partFaults_.WatchMemory(memory_->lostFlag());
    // The power-up load is given the current time, so the version shows without the reload delay.
    // It also counts in stats_.reloads, which is 1 on a new object.
    Load(Clock::NowNs());
}

void EepromPhy::Load(uint64_t doneNs) {
    auto read = [this](uint32_t offset, uint32_t count) {
        std::vector<uint8_t> bytes(count, 0xFF);
        // After a power loss the checker sees nothing but 0xFF; bytes past the end of the EEPROM
        // read 0xFF too.
        if (!partFaults_.powerLost())
            for (uint32_t i = 0; i < count && offset + i < eephy::kEepromBytes; ++i)
                bytes[i] = memory_->data()[offset + i];
        return bytes;
    };
    firmwareValid_ = CheckPhyFirmware(read, eephy::kEepromBytes, &firmwareVersion_);
    // The image is checked now and the result held back until doneNs, so bytes written to the
    // EEPROM during the load don't affect it.
    loadDoneNs_ = doneNs;
    ++stats_.reloads;
}

bool EepromPhy::Done() const {
    return !faults_.busy && Clock::NowNs() >= doneAtNs_;
}

bool EepromPhy::Read45(uint8_t device, uint16_t reg, uint16_t* value) {
    if (device != 0) return false;
    uint16_t v = ReadRegister(reg);
    if (value) *value = v;
    return true;
}

bool EepromPhy::Write45(uint8_t device, uint16_t reg, uint16_t value) {
    if (device != 0) return false;
    WriteRegister(reg, value);
    return true;
}

uint16_t EepromPhy::ReadRegister(uint16_t reg) {
    const bool done = Done();
    // A finished read is published by the next access to any register here. Until then kReadData
    // returns the earlier byte.
    if (done && readPending_) {
        readData_ = pendingRead_;
        readPending_ = false;
    }
    switch (reg) {
        case eephy::kChipId:
            return eephy::kChipIdValue;
        case eephy::kImageWrite:
            return reg11_;
        case eephy::kImageDone:
            return reg14_;
        case eephy::kFirmwareVersion:
            return Clock::NowNs() >= loadDoneNs_ && firmwareValid_ ? firmwareVersion_ : 0;
        case eephy::kCommand:
            return command_;
        case eephy::kStatus:
            return done ? eephy::kDone : 0;
        case eephy::kAddress:
            return address_;
        case eephy::kReadData:
            return readData_;
        case eephy::kWriteData:
            return writeData_;
        default:
            return 0;
    }
}

void EepromPhy::WriteRegister(uint16_t reg, uint16_t value) {
    switch (reg) {
        case eephy::kReload:
            if (value == eephy::kReloadMagic) Load(Clock::NowNs() + eephy::kReloadNs);
            return;
        case eephy::kImageWrite:
            reg11_ = value;
            ++stats_.register11Writes;
            return;
        case eephy::kImageDone:
            reg14_ = value;
            return;
        case eephy::kCommand:
            Command(value);
            return;
        case eephy::kAddress:
            address_ = value;
            return;
        case eephy::kWriteData:
            writeData_ = value;
            return;
        default:
            return;
    }
}

void EepromPhy::Command(uint16_t value) {
    if (value != eephy::kCommandRead && value != eephy::kCommandWrite) return;
    // An ignored command leaves command_ unchanged too, so the register still shows the last
    // accepted one.
    if (!Done()) {
        ++stats_.ignoredWhileBusy;
        return;
    }
    // Called for its side effect: it publishes a finished read that was never polled, before
    // pendingRead_ can be overwritten.
    ReadRegister(eephy::kStatus);  // a finished read's data stays visible
    command_ = value;
    const uint64_t now = Clock::NowNs();
    // The command is recorded and shows done at once, but kReadData keeps its earlier value and
    // the EEPROM isn't touched.
    if (faults_.refuse) {
        doneAtNs_ = now;
        return;
    }
    uint8_t* mem = memory_->data();
    if (value == eephy::kCommandRead) {
        // The byte is fetched now, so changing the address during the transfer has no effect. A
        // 16-bit address can't exceed the 65,536 bytes.
        pendingRead_ = partFaults_.powerLost() ? 0xFF : mem[address_];
        readPending_ = true;
        doneAtNs_ = now + eephy::kTransferNs;
        ++stats_.reads;
        return;
    }
    // Set before the early returns, so a refused or lost write still shows done after the 100 us
    // transfer, without a write cycle.
    doneAtNs_ = now + eephy::kTransferNs;
    if (partFaults_.refuseWriteEnable()) return;
    PartFaults::Outcome outcome = partFaults_.BeginOperation();
    if (outcome == PartFaults::Outcome::kLost) return;
    const uint8_t byte = static_cast<uint8_t>(writeData_);
    // A cut write keeps the old high nibble: 0x3C over 0xA5 leaves 0xAC.
    if (!partFaults_.programNoEffect())
        mem[address_] = outcome == PartFaults::Outcome::kPartial
                            ? static_cast<uint8_t>((mem[address_] & 0xF0) | (byte & 0x0F))
                            : byte;
    ++stats_.writes;
    // A normal write is done after 100,000 + 5,000,000 ns, so 5.1 ms. The maximum is never
    // reached, and later commands are then ignored as busy.
    doneAtNs_ = partFaults_.stuckBusy() ? std::numeric_limits<uint64_t>::max()
                                        : now + eephy::kTransferNs + eephy::kWriteCycleNs;
}

}  // namespace sim::dev
