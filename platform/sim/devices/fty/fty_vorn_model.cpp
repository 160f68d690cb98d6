// The Vorn PHY of the 40 GbE model's Vorn group: the external PHY on each port's MDIO address,
// with its Dorv microcontroller, its SBus to the two SPICO processors and the EEPROM that only
// the Dorv reaches.
//
// What it models (device 31 of the PHY's clause-45 space):
// - The Dorv program RAM (32768 words) through its address, data and command registers
//   (0xF840-0xF843) with auto-increment (0xF844); a command completes at once.
// - The SBus (0xF441-0xF449): writes and reads of SBus registers; while a SPICO's IMEM upload is
//   enabled, its burst-data address (SBus master 0xFD:0x14, SerDes 0xFF:0x0A) takes two words a
//   write, low half first. The SPICO interrupts answer versions, builds and the CRC of the last
//   upload: an upload is sound when its words sum to 0 modulo 65536. KR-training-log
//   interrupts answer their check value.
// - The EEPROM (64 KB; the "phy_eeprom" memory file when the machine names one, else kept in
//   memory) through its command, address, data and result registers (0xF848-0xF84B): a byte
//   write takes 5 ms and a read 100 us, busy (status 2) until then, done (1) with the byte after;
//   0xF428 bit 1 says the EEPROM is there.
// - Every other register holds what is written (the temperature at 0xF707 starts at 25 degrees
//   with a 50 degree threshold).
//
// - Program-driven EEPROM transfers: letting the Dorv run (0xF404 written 0) with a transfer
//   program moves one chunk (0xF860-0xF866) between its RAM and the EEPROM and sets 0xF851
//   bit 0; the program's first word says the direction (see VornRunChunk).
//
// The copper PHYs' cable diagnostic (vendor device 30), of the Vorn group and of the second
// PHY-flash board: 0x10 written to 0xC470 starts it, busy for a second; the fault summary
// (0xC800) and the pairs' distances (0xC801 + 2 x pair) then describe the port's "cable"
// parameter (cable.h).
//
// What it does not model: the Dorv running a program's code, the reset and power-cycle timing,
// or link, FEC and loopback behaviour of the PHY's registers.
//
// Faults: phy_eeprom.program-no-effect  byte writes run their time and change nothing;
//         phy_eeprom.interface-busy     the EEPROM interface reports busy from then on.
#include <numeric>

#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_device_ids.h"
#include "platform/sim/devices/fty/fty_model.h"

namespace sim::dev {

namespace {

constexpr uint32_t kDorvWords = 0x8000;
constexpr uint32_t kEepromBytes = 0x10000;
constexpr uint64_t kEepromWriteNs = 5'000'000;
constexpr uint64_t kEepromReadNs = 100'000;
constexpr uint16_t kSbusMaster = 0xFD;
constexpr uint16_t kSerdesBroadcast = 0xFF;
constexpr uint16_t kSerdes = 1;

bool IsVornDevice(uint16_t id) {
    return id == fty::kDevIdVorn1 || id == fty::kDevIdVorn2;
}

bool Sound(const std::vector<uint16_t>& words) {
    if (words.empty()) return false;
    const uint32_t sum = std::accumulate(words.begin(), words.end(), 0u);
    return (sum & 0xFFFF) == 0;
}

}  // namespace

bool FtyAdapter::ConfigureVorn(const ModelContext& ctx, std::string* error) {
    vorn_ = IsVornDevice(deviceId_);
    if (!vorn_) return true;
    vornPhy_.dorvRam.assign(kDorvWords, 0);
    auto memory = ctx.memories.find("phy_eeprom");
    if (memory != ctx.memories.end()) {
        vornPhy_.eepromFile = PersistentMemory::Open(memory->second.path, kEepromBytes, error);
        if (!vornPhy_.eepromFile) return false;
        vornPhy_.eeprom = vornPhy_.eepromFile->data();
    } else {
        vornPhy_.eepromRam.assign(kEepromBytes, 0xFF);
        vornPhy_.eeprom = vornPhy_.eepromRam.data();
    }
    return true;
}

bool FtyAdapter::VornFault(FaultKind kind, std::string* error) {
    if (!vorn_ || (kind != FaultKind::kProgramNoEffect && kind != FaultKind::kInterfaceBusy)) {
        *error = "phy_eeprom takes program-no-effect and interface-busy, on the Vorn group only";
        return false;
    }
    if (kind == FaultKind::kProgramNoEffect)
        vornPhy_.eepromNoEffect = true;
    else
        vornPhy_.eepromStalled = true;
    return true;
}

uint32_t FtyAdapter::VornInterrupt(uint32_t receiver, uint32_t value) {
    Vorn& v = vornPhy_;
    if (receiver == kSbusMaster) {
        switch (value & 0xFFFF) {
            case 0:
                return 0x1053;  // firmware version
            case 1:
                return 0x2001;  // build
            case 2:
                return Sound(v.imem[0]) ? 1 : 0;
            default:
                return 0;
        }
    }
    switch (value >> 16) {
        case 0x00:
            return 0x0A1B;
        case 0x3F:
            return 0x0207;
        case 0x3C:
            return Sound(v.imem[1]) ? 0 : 1;
        case 0x3D:
            return 0x3D;
        default:
            return 0;
    }
}

void FtyAdapter::VornSbusExecute() {
    Vorn& v = vornPhy_;
    const uint32_t receiver = v.sbusAddress >> 8;
    const uint32_t address = v.sbusAddress & 0xFF;
    if (v.sbusCommand == 0x22) {
        if (receiver == kSbusMaster && address == 8)
            v.sbusRead = v.interruptResult[0] << 16;  // busy 0x8000 clear
        else if (receiver != kSbusMaster && address == 4)
            v.sbusRead = v.interruptResult[1] & 0xFFFF;  // busy (bit 16) clear
        else
            v.sbusRead = 0;
        return;
    }
    if (v.sbusCommand != 0x21) return;
    const uint32_t value = uint32_t{v.sbusHigh} << 16 | v.sbusLow;
    if (receiver == kSbusMaster) {
        switch (address) {
            case 1:
                if (value == 0x240) {
                    v.uploading[0] = true;
                    v.imem[0].clear();
                } else if (value == 0x40 || value == 0x140) {
                    v.uploading[0] = false;
                }
                break;
            case 0x14:
                if (v.uploading[0]) {
                    v.imem[0].push_back(v.sbusLow);
                    v.imem[0].push_back(v.sbusHigh);
                }
                break;
            case 2:
                v.interruptResult[0] = VornInterrupt(receiver, value);
                break;
            default:
                break;
        }
        return;
    }
    if (receiver == kSerdesBroadcast) {
        if (address == 0 && value == 0x40000000) {
            v.uploading[1] = true;
            v.imem[1].clear();
        } else if (address == 0 && value == 0) {
            v.uploading[1] = false;
        } else if (address == 0x0A && v.uploading[1]) {
            v.imem[1].push_back(v.sbusLow);
            v.imem[1].push_back(v.sbusHigh);
        }
        return;
    }
    if (address == 3)
        v.interruptResult[1] = VornInterrupt(receiver == kSerdes ? 1 : receiver, value);
}

// The Dorv let run with a transfer program in its RAM moves one chunk between its RAM and the
// EEPROM: the model takes the program's first word as its kind (fty::kVornProgramToEeprom or
// fty::kVornProgramFromEeprom; real programs are microcode it does not run) and the chunk from
// 0xF860-0xF866 (word count, word offset in the EEPROM, RAM address), then sets 0xF851 bit 0.
void FtyAdapter::VornRunChunk() {
    Vorn& v = vornPhy_;
    const uint16_t kind = v.dorvRam[0];
    if (kind != fty::kVornProgramToEeprom && kind != fty::kVornProgramFromEeprom) return;
    v.chunkDone = 0;
    const uint32_t count = uint32_t{v.chunk[0]} << 8 | (v.chunk[1] & 0xFF);
    const uint32_t offset =
        (uint32_t{v.chunk[2]} << 8 | (v.chunk[3] & 0xFF)) | (v.chunk[6] != 0 ? 0x10000u : 0u);
    const uint32_t ram = uint32_t{v.chunk[4]} << 8 | (v.chunk[5] & 0xFF);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t byte = 2 * (offset + i);
        if (byte + 1 >= kEepromBytes) break;
        uint16_t& word = v.dorvRam[(ram + i) % kDorvWords];
        if (kind == fty::kVornProgramToEeprom && !v.eepromNoEffect) {
            v.eeprom[byte] = static_cast<uint8_t>(word);
            v.eeprom[byte + 1] = static_cast<uint8_t>(word >> 8);
        } else if (kind == fty::kVornProgramFromEeprom) {
            word = static_cast<uint16_t>(v.eeprom[byte] | v.eeprom[byte + 1] << 8);
        }
    }
    v.chunkDone |= 1;
}

bool FtyAdapter::VornRegister(uint32_t device, uint32_t reg, bool write, uint16_t value,
                              uint16_t* read) {
    if (device != 31) return false;
    Vorn& v = vornPhy_;
    const uint64_t now = Clock::NowNs();
    auto answer = [&](uint16_t stored, uint16_t* slot) {
        if (write)
            *slot = value;
        else
            *read = stored;
        return true;
    };
    if (reg >= 0xF860 && reg <= 0xF866)
        return answer(v.chunk[reg - 0xF860], &v.chunk[reg - 0xF860]);
    switch (reg) {
        case 0xF404:
            if (write && value == 0 && v.control != 0) {
                v.control = 0;
                VornRunChunk();
                return true;
            }
            return answer(v.control, &v.control);
        case 0xF851:
            return answer(v.chunkDone, &v.chunkDone);
        case 0xF840:
            return answer(v.ramAddress, &v.ramAddress);
        case 0xF841:
            return answer(v.ramWrite, &v.ramWrite);
        case 0xF842:
            if (!write) *read = v.ramRead;
            return true;
        case 0xF844:
            return answer(v.autoIncrement, &v.autoIncrement);
        case 0xF843:
            if (!write) {
                *read = 0;  // done
                return true;
            }
            if (value == 2) {
                v.dorvRam[v.ramAddress % kDorvWords] = v.ramWrite;
                if (v.autoIncrement & 2) ++v.ramAddress;
            } else if (value == 1) {
                v.ramRead = v.dorvRam[v.ramAddress % kDorvWords];
                if (v.autoIncrement & 1) ++v.ramAddress;
            }
            return true;
        case 0xF441:
            return answer(v.sbusCommand, &v.sbusCommand);
        case 0xF442:
            return answer(v.sbusAddress, &v.sbusAddress);
        case 0xF444:
            return answer(v.sbusLow, &v.sbusLow);
        case 0xF445:
            return answer(v.sbusHigh, &v.sbusHigh);
        case 0xF443:
            if (write && (value & 1) != 0) VornSbusExecute();
            if (!write) *read = 0;  // not busy
            return true;
        case 0xF448:
            if (!write) *read = static_cast<uint16_t>(v.sbusRead);
            return true;
        case 0xF449:
            if (!write) *read = static_cast<uint16_t>(v.sbusRead >> 16);
            return true;
        case 0xF428:
            if (!write) *read = 0x0002;  // EEPROM present
            return true;
        case 0xF707:
            return answer(v.temperature, &v.temperature);
        case 0xF849:
            return answer(v.eepromAddress, &v.eepromAddress);
        case 0xF84B:
            return answer(v.eepromData, &v.eepromData);
        case 0xF848:
            if (!write) {
                *read = 0;
                return true;
            }
            if (value == 0xA800) {
                if (!v.eepromNoEffect)
                    v.eeprom[v.eepromAddress] = static_cast<uint8_t>(v.eepromData);
                v.eepromDoneNs = now + kEepromWriteNs;
            } else if (value == 0xA900) {
                v.eepromDoneNs = now + kEepromReadNs;
            } else {
                return true;
            }
            v.eepromResult = static_cast<uint16_t>(0x100 | v.eeprom[v.eepromAddress]);
            return true;
        case 0xF84A:
            if (!write)
                *read = v.eepromStalled || now < v.eepromDoneNs ? uint16_t{0x200} : v.eepromResult;
            return true;
        default:
            return false;
    }
}

std::vector<uint16_t> FtyAdapter::VornDorvRam() {
    std::lock_guard<ModelLock> lock(mutex_);
    return vornPhy_.dorvRam;
}

std::vector<uint16_t> FtyAdapter::VornUpload(int processor) {
    std::lock_guard<ModelLock> lock(mutex_);
    return vornPhy_.imem[processor & 1];
}

std::vector<uint8_t> FtyAdapter::VornEeprom() {
    std::lock_guard<ModelLock> lock(mutex_);
    if (vornPhy_.eeprom == nullptr) return {};
    return {vornPhy_.eeprom, vornPhy_.eeprom + kEepromBytes};
}

// 0x10 written to 0xC470 starts the diagnostic, which reads busy (0x10) for a second; the
// summary and the distances describe the cable.
bool FtyAdapter::CableDiagnosticRegister(uint32_t reg, bool write, uint16_t value, uint16_t* read) {
    const uint64_t now = Clock::NowNs();
    if (reg == 0xC470) {
        if (write && (value & 0x10)) cableDoneNs_ = now + 1'000'000'000;
        if (!write) *read = now < cableDoneNs_ ? 0x10 : 0;
        return true;
    }
    if (write) return false;
    if (reg == 0xC800) {
        *read = CableFaultSummary(copperCable_);
        return true;
    }
    if (reg >= 0xC801 && reg <= 0xC807 && (reg & 1) != 0) {
        *read = CableDistanceWord(copperCable_, static_cast<int>((reg - 0xC801) / 2));
        return true;
    }
    return false;
}

}  // namespace sim::dev
