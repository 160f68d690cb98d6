/*
 * Answers register reads and writes for a PHY and passes host commands on to the flash that holds
 * its firmware. Work is done inside the register write that asks for it: Command moves all its
 * bytes and Load checks the whole image at once. Only deadlines are kept, and reads compare them
 * with the clock to show busy, reset or loading. Host commands and Load share one flash, so
 * selected_ tracks whether a command still holds it.
 */
#include "platform/sim/devices/nvr_phy.h"

#include "platform/sim/clock.h"

namespace sim::dev {

NvrPhy::NvrPhy(std::unique_ptr<SpiFlash> flash, std::unique_ptr<DataFlash> dataflash,
               uint32_t phyId, uint32_t resetMs)
    : flash_(std::move(flash)),
      dataflash_(std::move(dataflash)),
      phyId_(phyId),
      resetNs_(uint64_t{resetMs} * 1'000'000) {
    // The PHY was powered long before the machine was looked at: its firmware runs.
    Load(Clock::NowNs());
}

// The version is known as soon as Load returns but stays hidden until both deadlines pass. A
// pending restart hides it too, even if the old image was valid.
uint16_t NvrPhy::FirmwareVersion() const {
    const uint64_t now = Clock::NowNs();
    if (stalled() || restartPending_ || now < loadDoneNs_ || now < pmaResetUntilNs_ ||
        !firmwareValid_)
        return 0;
    return firmwareVersion_;
}

bool NvrPhy::CommandBusy() const {
    return faults_.busy || Clock::NowNs() < commandUntilNs_;
}

// Each byte is an exchange: the part's outgoing byte is fetched and dropped before the incoming
// one is delivered, the same order as for reads in Command.
void NvrPhy::Transfer(uint8_t byte) {
    SpiTarget& t = target();
    t.NextOut();
    t.Receive(byte);
}

void NvrPhy::Deselect() {
    if (selected_) target().Deselect(true);
    selected_ = false;
}

// The reset value of globalControl2_ has the stall bit clear, so this also lets a stalled
// processor run. Faults and statistics are kept.
void NvrPhy::ResetRegisters() {
    Deselect();
    control_ = 0;
    address_ = 0;
    dataHigh_ = dataLow_ = 0;
    globalControl2_ = nvr::kGlobalControl2Reset;
    globalReset_ = 0;
    config1_ = 0;
    provisioning2_ = provisioning3_ = 0;
    commandUntilNs_ = 0;
    restartPending_ = false;
}

// The image is read now, whatever doneNs says, so flash writes made during the loading time do not
// count until the next load. A load that starts during another replaces its deadline.
void NvrPhy::Load(uint64_t doneNs) {
    // The processor reads its image from the flash, which a host command must not hold.
    Deselect();
    SpiTarget& t = target();
    auto read = [&t](uint32_t offset, uint32_t count) {
        return SpiTransfer(t,
                           {0x03, static_cast<uint8_t>(offset >> 16),
                            static_cast<uint8_t>(offset >> 8), static_cast<uint8_t>(offset)},
                           count);
    };
    firmwareValid_ = CheckPhyFirmware(read, FlashSize(), &firmwareVersion_);
    loadDoneNs_ = doneNs;
    restartPending_ = false;
    ++stats_.loads;
}

// While stalled, only the request is kept; Write45 carries it out when the stall bit is cleared.
void NvrPhy::Restart() {
    restartPending_ = true;
    if (!stalled()) Load(Clock::NowNs() + nvr::kFirmwareLoadNs);
}

bool NvrPhy::Read45(uint8_t device, uint16_t reg, uint16_t* value) {
    uint16_t v = 0;
    if (device == nvr::kPmaDevice) {
        if (reg == nvr::kPmaControl)
            v = static_cast<uint16_t>(nvr::kPmaControlValue |
                                      (Clock::NowNs() < pmaResetUntilNs_ ? 0x8000 : 0));
        else if (reg == nvr::kPhyId1)
            v = static_cast<uint16_t>(phyId_ >> 16);
        else if (reg == nvr::kPhyId2)
            v = static_cast<uint16_t>(phyId_);
    } else if (device == nvr::kNvrDevice) {
        switch (reg) {
            case nvr::kFirmwareVersion:
                v = FirmwareVersion();
                break;
            case nvr::kControl: {
                const bool busy = CommandBusy();
                // The start and read bits are not held in control_ but derived from the time on
                // each read, so they clear by themselves.
                v = static_cast<uint16_t>(
                    control_ | (busy ? nvr::kStart : 0) |
                    (busy && (commandRead_ || faults_.busy) ? nvr::kReadInProgress : 0));
                break;
            }
            case nvr::kAddressHigh:
                v = static_cast<uint16_t>(address_ >> 16);
                break;
            case nvr::kAddressLow:
                v = static_cast<uint16_t>(address_);
                break;
            case nvr::kDataHigh:
                v = dataHigh_;
                break;
            case nvr::kDataLow:
                v = dataLow_;
                break;
            case nvr::kGlobalControl2:
                v = globalControl2_;
                break;
            case nvr::kGlobalResetControl:
                v = globalReset_;
                break;
            case nvr::kConfig1:
                v = config1_;
                break;
            case nvr::kProvisioning2:
                v = provisioning2_;
                break;
            case nvr::kProvisioning3:
                v = provisioning3_;
                break;
            default:
                break;
        }
    } else {
        return false;
    }
    if (value) *value = v;
    return true;
}

bool NvrPhy::Write45(uint8_t device, uint16_t reg, uint16_t value) {
    const uint64_t now = Clock::NowNs();
    if (device == nvr::kPmaDevice) {
        if (reg == nvr::kPmaControl && (value & 0x8000)) {
            ResetRegisters();
            // The load gets the same deadline as the reset, so the firmware version appears at the
            // moment the reset bit reads 0.
            pmaResetUntilNs_ = now + resetNs_;
            Load(pmaResetUntilNs_);
        }
        return true;
    }
    if (device != nvr::kNvrDevice) return false;
    switch (reg) {
        case nvr::kStdControl:
            if (value & 0x8000) {
                // Without this bit the command's busy time runs on. The flash may still be
                // deselected, as Restart loads at once when the processor is not stalled.
                if (globalReset_ & nvr::kNvrResetOnSoftReset) {
                    Deselect();
                    commandUntilNs_ = 0;
                }
                Restart();
            }
            break;
        case nvr::kControl:
            Command(value);
            break;
        case nvr::kAddressHigh:
            address_ = (address_ & 0xFFFF) | uint32_t{value} << 16;
            break;
        case nvr::kAddressLow:
            address_ = (address_ & 0xFFFF0000u) | value;
            break;
        case nvr::kDataHigh:
            dataHigh_ = value;
            break;
        case nvr::kDataLow:
            dataLow_ = value;
            break;
        case nvr::kGlobalControl2:
            // The new stall bit must be stored before stalled() is asked. Writing 0x8001 stalls
            // with a restart pending; writing 0x0000 later starts the 50 ms load. With nothing
            // pending, clearing the stall bit loads nothing.
            globalControl2_ = static_cast<uint16_t>(value & ~nvr::kRestart);
            if (value & nvr::kRestart) restartPending_ = true;
            // A restarted processor loads its image as soon as it is let run.
            if (!stalled() && restartPending_) Load(now + nvr::kFirmwareLoadNs);
            break;
        case nvr::kGlobalResetControl:
            globalReset_ = value;
            break;
        case nvr::kConfig1:
            config1_ = value;
            break;
        case nvr::kProvisioning2:
            provisioning2_ = value;
            break;
        case nvr::kProvisioning3:
            provisioning3_ = value;
            break;
        default:
            break;
    }
    return true;
}

void NvrPhy::Command(uint16_t value) {
    // A write while busy is dropped whole, so its opcode and flag bits are not stored either.
    if (CommandBusy()) {
        if (value & nvr::kStart) ++stats_.ignoredWhileBusy;
        return;
    }
    control_ = static_cast<uint16_t>(value & ~(nvr::kStart | nvr::kReadInProgress));
    if (!(value & nvr::kStart)) return;

    const uint64_t now = Clock::NowNs();
    const bool write = value & nvr::kWrite;
    commandRead_ = !write;
    if (faults_.refuse) {
        // A deadline equal to now is already over, so the command reads as finished at once.
        commandUntilNs_ = now;
        return;
    }
    if ((provisioning3_ & 3) != 3) {
        ++stats_.unowned;
        commandUntilNs_ = now;
        return;
    }
    ++stats_.commands;
    if (!stalled()) ++stats_.whileRunning;

    // With config1_ = 0x0403 a command has 4 data, 0 dummy and 3 address bytes. With the opcode
    // that makes 8 bytes, so it is busy for 2000 + 8 * 320 = 4560 ns.
    unsigned dataBytes = (config1_ >> 8) & 7;
    if (dataBytes > 4) dataBytes = 4;
    const unsigned dummyBytes = (config1_ >> 4) & 7;
    const unsigned addressBytes = config1_ & 3;
    // Taken before selected_ changes, as the address step below needs it too. A continued command
    // sends only data; its opcode bits go unused.
    const bool continued = selected_;
    unsigned bytes = dataBytes;
    SpiTarget& t = target();
    if (!continued) {
        t.Select();
        selected_ = true;
        Transfer(static_cast<uint8_t>(value));
        for (unsigned i = addressBytes; i-- > 0;)
            Transfer(static_cast<uint8_t>(address_ >> (8 * i)));
        for (unsigned i = 0; i < dummyBytes; ++i) Transfer(0x00);
        bytes += 1 + addressBytes + dummyBytes;
    }
    // Low register first, low byte first: dataLow_ = 0x2211 and dataHigh_ = 0x4433 go out as 11 22
    // 33 44.
    uint8_t data[4] = {static_cast<uint8_t>(dataLow_), static_cast<uint8_t>(dataLow_ >> 8),
                       static_cast<uint8_t>(dataHigh_), static_cast<uint8_t>(dataHigh_ >> 8)};
    for (unsigned i = 0; i < dataBytes; ++i) {
        if (write) {
            Transfer(data[i]);
        } else {
            data[i] = t.NextOut();
            t.Receive(0x00);
        }
    }
    if (!write) {
        for (unsigned i = dataBytes; i < 4; ++i) data[i] = 0;
        dataLow_ = static_cast<uint16_t>(data[0] | data[1] << 8);
        dataHigh_ = static_cast<uint16_t>(data[2] | data[3] << 8);
    }
    // A fresh command without address bytes leaves the address alone, while a 4-byte transfer at
    // 0x1000 moves it to 0x1004, ready for the next one.
    if (addressBytes != 0 || continued) address_ += dataBytes;
    if (!(value & nvr::kKeepSelected)) Deselect();
    commandUntilNs_ = now + nvr::kCommandNs + bytes * nvr::kByteNs;
}

}  // namespace sim::dev
