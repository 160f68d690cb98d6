// The Vorn PHY of two 40 GbE device ids (fty_port.h): its reset, the firmware upload into the
// Dorv microcontroller's RAM and, over the PHY's SBus, into the two SPICO processors with their
// CRC checks, versions and KR training logs; the PHY's EEPROM, which only the Dorv reaches; the
// PHY's temperature, counters, loopbacks and FEC mode.
//
// Every Vorn register is a clause-45 PHY register (device:register below) reached through the
// module's PHY register access. Work on the PHY's memory takes the NVM resource and the
// firmware's PHY debug mode first and hands both back on every exit.
#include <cstring>
#include <iterator>

#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

// Debug masks: failures and results are printed under kMask, the "Entering" and "Exiting" traces
// under kEntry. The unknown-speed message of the statistics code passes its own mask, 0x18.
constexpr uint32_t kMask = 0x180;
constexpr uint32_t kEntry = 0x10000;
// Default device of the Read and Write helpers below. Registers of devices 1, 3 and 4 need the
// device passed as the last argument; leaving it out silently addresses device 31 instead.
constexpr uint32_t kDevice = 31;

// Device 31 registers.
constexpr uint32_t kControl = 0xF404;
constexpr uint32_t kEepromStatus = 0xF428;
// The Dorv RAM is reached indirectly. To store a word, put it in kRamWrite and issue command 2; to
// fetch one, issue command 1 and then read kRamRead. The address is set once, ahead of a run of
// words.
constexpr uint32_t kRamAddress = 0xF840;
constexpr uint32_t kRamWrite = 0xF841;
constexpr uint32_t kRamRead = 0xF842;
constexpr uint32_t kRamCommand = 0xF843;
// Bit 0x2 is set before runs of writes and bit 0x1 before runs of reads; the EEPROM programs,
// which need both directions, set 3. Since the loops set kRamAddress just once, a missing bit
// would send the words of a run to the same place.
constexpr uint32_t kRamAutoIncrement = 0xF844;
constexpr uint32_t kRamAfterUpload = 0xF847;
// An SBus access is staged in these registers: command (0x21 write, 0x22 read), target address,
// data halves, and last the execute register, which starts it and then shows whether it is still
// running.
constexpr uint32_t kSbusCommand = 0xF441;
constexpr uint32_t kSbusAddress = 0xF442;
constexpr uint32_t kSbusExecute = 0xF443;
constexpr uint32_t kSbusWriteLow = 0xF444;
constexpr uint32_t kSbusWriteHigh = 0xF445;
constexpr uint32_t kSbusReadLow = 0xF448;
constexpr uint32_t kSbusReadHigh = 0xF449;
constexpr uint32_t kEepromCommand = 0xF848;
constexpr uint32_t kEepromAddress = 0xF849;
constexpr uint32_t kEepromResult = 0xF84A;
constexpr uint32_t kEepromData = 0xF84B;
constexpr uint16_t kEepromWriteCommand = 0xA800;
constexpr uint16_t kEepromReadCommand = 0xA900;

// Receiver numbers on the SBus. Register writes for the SerDes upload go to the broadcast number,
// while interrupts, which need an answer read back, address a single receiver: kSerdes here, or
// lane + 1 in the training logs.
constexpr uint32_t kSbusMaster = 0xFD;
constexpr uint32_t kSerdesBroadcast = 0xFF;
constexpr uint32_t kSerdes = 1;
// One polling budget shared by the RAM, SBus and SPICO waits: 20 polls with 100 us between them,
// so about 2 ms plus the time of the register accesses.
constexpr uint32_t kPolls = 20;
constexpr uint32_t kPollUs = 100;

// The device comes last here so that it can default, whereas the module's own access function
// takes it before the register.
PaxStatus Read(PaxAdapterHandle handle, uint32_t reg, uint16_t* value, uint32_t device = kDevice) {
    return _PaxFtyReadPhyRegister16Ex(handle, device, reg, value);
}
PaxStatus Write(PaxAdapterHandle handle, uint32_t reg, uint16_t value, uint32_t device = kDevice) {
    return _PaxFtyWritePhyRegister16Ex(handle, device, reg, value);
}

// Hands the status back unchanged, so a call can be wrapped in place. Wrapped calls nest, and one
// failure may therefore print several lines, the innermost cause first. The message goes through
// "%s", so a percent sign in it is harmless.
PaxStatus Fail(PaxStatus status, const char* message) {
    if (status != PAX_SUCCESS) PaxPrintDebugMessage(kMask, "%s", message);
    return status;
}

// Callers may pass a null callback when nobody follows the progress; the module upload does.
void Progress(PaxProgressCallback progress, uint32_t percent) {
    if (progress != nullptr) progress(percent);
}

}  // namespace

// The last field is an expected answer: mask in the low half, wanted value in the high half.
// 0x000000FF asks for a low byte of 0, so a SerDes CRC answer of 0x0001 fails inside the interrupt
// call itself.
const PaxFtyVornInterrupt PAX_FTY_VORN_SERDES_CRC = {1, 0x3C0000, 0x000000FF};
// A last field of 0 switches the built-in check off; FinishUpload compares this answer with 1 on
// its own.
const PaxFtyVornInterrupt PAX_FTY_VORN_SBUS_CRC = {0, 2, 0};
namespace {
// The check 0x003D00FF wants 0x3D in the low byte of the answer. The code's low 16 bits are left
// zero because the log selector, such as 0xD008, is merged into them.
constexpr PaxFtyVornInterrupt kKrLog = {1, 0x3D0000, 0x003D00FF};
constexpr PaxFtyVornInterrupt kSerdesVersion = {1, 0, 0};
constexpr PaxFtyVornInterrupt kSerdesBuild = {1, 0x3F0000, 0};
constexpr PaxFtyVornInterrupt kSbusVersion = {0, 0, 0};
constexpr PaxFtyVornInterrupt kSbusBuild = {0, 1, 0};
}  // namespace

// ---- Reset ---------------------------------------------------------------------------------

namespace {

// Toggles a pin of the MAC twice, with 100 ms after each change, so that it ends at the level it
// started from. Nothing is driven unless the pin's control register has bits 7 to 9 clear and bit
// 4 set; otherwise the result is PAX_ADAPTER_RESET_FAILED.
PaxStatus PowerCycle(PaxAdapterHandle handle) {
    const uint32_t mdio = _PaxFtyHwOf(handle)->dev_caps.mdio_port_num;
    // MDIO ports 0 and 1 use pin 0x10, higher ones pin 0x11. The number serves three times: as the
    // index of the control register, as the bit position in the level register, and as the low
    // bits of the value written.
    const uint32_t pin = mdio <= 1 ? 0x10 : 0x11;
    const uint32_t control = PaxGetMacRegister32(handle, FTY_REG_PIN_CONTROL + 4 * pin);
    if ((control & 0x380) != 0 || (control & 0x10) == 0) return PAX_ADAPTER_RESET_FAILED;
    for (int i = 0; i < 2; ++i) {
        // The level is read anew in both rounds, and the opposite one is written. With pin 0x10
        // low, the first round writes 0x70 (0x10, 0x40 and the level bit 0x20); once the pin reads
        // high, the second writes 0x50.
        const uint32_t levels = PaxGetMacRegister32(handle, 0x8817C);
        PaxWriteMacRegister32(handle, 0x88184,
                              pin | 0x40 | ((levels & (1u << pin)) == 0 ? 0x20u : 0u));
        PaxSleepMilliseconds(100);
    }
    return PAX_SUCCESS;
}

}  // namespace

// Flags 1, 2 and 4 are translated to control bits 0x4000, 0x8000 and 0x2000 and go out in one
// write; 5 gives 0x6000 and 15 gives 0xE000. Flag 8, the pin toggle, is looked at only when none
// of those three is set. No flag at all is an invalid parameter. The control bits are not cleared
// here: the Dorv upload, for one, writes 0 itself when it is done.
PaxStatus _PaxFtyVornResetPhyEx(PaxAdapterHandle handle, uint16_t flags) {
    uint16_t value = 0;
    if (flags & 0x1) value |= 0x4000;
    if (flags & 0x2) value |= 0x8000;
    if (flags & 0x4) value |= 0x2000;
    if (value != 0) return Write(handle, kControl, value);
    if (flags & 0x8) return PowerCycle(handle);
    return PAX_INVALID_PARAMETER;
}

PaxStatus _PaxFtyVornResetPhy(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(kEntry, "Entering: %s\n", "_PaxFtyVornResetPhy");
    return _PaxFtyVornResetPhyEx(handle, 15);
}

// ---- Dorv RAM ------------------------------------------------------------------------------

PaxStatus _PaxFtyVornDorvRamCommand(PaxAdapterHandle handle, uint16_t command) {
    // The caller prepares the address, and for a store also the data word, before issuing a
    // command. Bit 0x2 of the same register is then polled, and a failed register access ends the
    // wait with its status.
    PaxStatus status = Write(handle, kRamCommand, command);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < kPolls; ++i) {
        uint16_t value = 0;
        status = Read(handle, kRamCommand, &value);
        if (status != PAX_SUCCESS) return status;
        if ((value & 0x2) == 0) break;
        PaxSleepMicroseconds(kPollUs);
    }
    return PAX_SUCCESS;
}

// Loads the words into the Dorv RAM from address 0. With reset set, the control register gets
// 0x6000 before the copy and 0 after it. With reset clear the control register is left alone,
// which is what PrepareEepromAccess needs: it already holds the Dorv and wants it to stay held. An
// empty image is an invalid parameter, one above PAX_FTY_VORN_DORV_WORDS a bad image.
PaxStatus _PaxFtyVornUploadDorvFirmware(PaxAdapterHandle handle, const uint16_t* words,
                                        uint32_t count, uint8_t reset,
                                        PaxProgressCallback progress) {
    if (words == nullptr || count == 0) return PAX_INVALID_PARAMETER;
    if (count > PAX_FTY_VORN_DORV_WORDS) return PAX_FLASH_IMAGE_BAD;
    if (reset) Fail(_PaxFtyVornResetPhyEx(handle, 5), "Can't reset VORN.\n");
    // The copy keeps its own status, loop, apart from the later control write, so that a failure
    // here skips the remaining words without skipping the steps that follow the loop.
    uint16_t increment = 0;
    PaxStatus loop = Read(handle, kRamAutoIncrement, &increment);
    // Read, then written back with the bit added, so the read-direction bit and the rest of the
    // register survive.
    if (loop == PAX_SUCCESS) loop = Write(handle, kRamAutoIncrement, increment | 0x2);
    Fail(loop, "Can't set auto incrementation.\n");
    if (loop == PAX_SUCCESS)
        loop = Fail(Write(handle, kRamAddress, 0), "Can't set starting address in PHY DORV RAM.\n");
    for (uint32_t i = 0; loop == PAX_SUCCESS && i < count; ++i) {
        loop = Write(handle, kRamWrite, words[i]);
        if (loop != PAX_SUCCESS) {
            PaxPrintDebugMessage(kMask, "Can't write data to DORV RAM, address %#X.\n", i);
            break;
        }
        loop = _PaxFtyVornDorvRamCommand(handle, 2);
        // Reported every 200 words: with 1000 words the callback sees 0, 20, 40, 60 and 80. This
        // function does not report 100.
        if (i % 200 == 0) Progress(progress, i * 100 / count);
    }
    // The Dorv is let run again whatever the loop came to.
    PaxStatus status = PAX_SUCCESS;
    // Clears the bits set by the reset above. Without reset this write must not happen, because it
    // would start the Dorv while the caller is still preparing the EEPROM.
    if (reset) status = Write(handle, kControl, 0);
    PaxSleepMilliseconds(100);
    uint16_t ignored = 0;
    // Neither the value nor the status of this read affects the result.
    Read(handle, kRamAfterUpload, &ignored);
    // A copy error takes precedence over an error of the control write, as it came first and
    // explains more.
    return loop != PAX_SUCCESS ? loop : status;
}

// Reads the whole Dorv RAM back, so the buffer needs room for PAX_FTY_VORN_DORV_WORDS words. The
// count is purely an output: its incoming value is not consulted, and it is set before the first
// register access, so after a failure it does not tell how many words arrived.
PaxStatus _PaxFtyVornDownloadDorvFirmware(PaxAdapterHandle handle, uint16_t* buffer,
                                          uint32_t* count) {
    if (buffer == nullptr || count == nullptr) return PAX_INVALID_PARAMETER;
    *count = PAX_FTY_VORN_DORV_WORDS;
    uint16_t increment = 0;
    PaxStatus status = Read(handle, kRamAutoIncrement, &increment);
    if (status == PAX_SUCCESS) status = Write(handle, kRamAutoIncrement, increment | 0x1);
    if (status == PAX_SUCCESS) status = Write(handle, kRamAddress, 0);
    for (uint32_t i = 0; status == PAX_SUCCESS && i < *count; ++i) {
        // The fetch command has to precede the read, since it is what brings the word at the
        // current address into kRamRead.
        status = _PaxFtyVornDorvRamCommand(handle, 1);
        if (status == PAX_SUCCESS) status = Read(handle, kRamRead, &buffer[i]);
    }
    return status;
}

// ---- SBus and the SPICO interrupts ---------------------------------------------------------

namespace {

// Starts the access staged in the SBus registers and waits for it. The first loop gives an earlier
// command time to finish and tolerates failed reads. The second decides the result: success once
// bits 0 and 1 are both clear, PAX_TIMEOUT_ERROR if they are not after 20 polls, or the status of
// a failed read.
PaxStatus SbusExecute(PaxAdapterHandle handle) {
    uint16_t value = 0;
    for (uint32_t i = 0; i < kPolls; ++i) {
        if (Read(handle, kSbusExecute, &value) == PAX_SUCCESS && (value & 3) == 0) break;
        PaxSleepMicroseconds(kPollUs);
    }
    PaxStatus status = Write(handle, kSbusExecute, 1);
    if (status != PAX_SUCCESS) return status;
    for (uint32_t i = 0; i < kPolls; ++i) {
        status = Read(handle, kSbusExecute, &value);
        if (status != PAX_SUCCESS) return status;
        if ((value & 3) == 0) {
            PaxPrintDebugMessage(kMask, "Command executed correctly.\n");
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(kPollUs);
    }
    return PAX_TIMEOUT_ERROR;
}

// Receiver in the high byte, register address in the low one: receiver 0xFD and address 0x14 make
// 0xFD14, the burst target that the indirect upload writes as a literal.
uint16_t SbusTarget(uint32_t receiver, uint32_t address) {
    return static_cast<uint16_t>(receiver << 8 | (address & 0xFF));
}

}  // namespace

// Stages and runs one 32-bit write. The execute step must come last, as it sends whatever the
// registers hold at that moment. 0x80000000, for instance, goes out as 0x8000 in the high and 0 in
// the low register. The first failure skips the remaining steps. The command and address registers
// keep their contents afterwards, so code that writes the data registers directly has to set both
// again.
PaxStatus _PaxFtyVornSbusWrite(PaxAdapterHandle handle, uint32_t receiver, uint32_t address,
                               uint32_t value) {
    PaxStatus s = Fail(Write(handle, kSbusCommand, 0x21), "Can't set SBus command.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Write(handle, kSbusAddress, SbusTarget(receiver, address)),
                 "Can't set SBus address.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Write(handle, kSbusWriteHigh, static_cast<uint16_t>(value >> 16)),
                 "Can't write high data word.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Write(handle, kSbusWriteLow, static_cast<uint16_t>(value)),
                 "Can't write low data word.\n");
    if (s == PAX_SUCCESS) s = Fail(SbusExecute(handle), "Can't execute SBus command.\n");
    return Fail(s, "Can't write data through SBus.\n");
}

// Here the execute step comes before the data registers are touched, since it is what fills them.
// The two halves are joined only after both reads succeeded; on a failure *value keeps its old
// contents.
PaxStatus _PaxFtyVornSbusRead(PaxAdapterHandle handle, uint32_t receiver, uint32_t address,
                              uint32_t* value) {
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t high = 0;
    uint16_t low = 0;
    PaxStatus s = Fail(Write(handle, kSbusCommand, 0x22), "Can't set SBus command.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Write(handle, kSbusAddress, SbusTarget(receiver, address)),
                 "Can't set SBus address.\n");
    if (s == PAX_SUCCESS) s = Fail(SbusExecute(handle), "Can't execute SBus command.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Read(handle, kSbusReadHigh, &high), "Can't read high data word.\n");
    if (s == PAX_SUCCESS) s = Fail(Read(handle, kSbusReadLow, &low), "Can't read low data word.\n");
    if (s == PAX_SUCCESS) *value = uint32_t{high} << 16 | low;
    return Fail(s, "Can't read data via SBus.\n");
}

// Sends an interrupt to a SPICO and polls for its answer. Kind 0 is the SBus master, kind 1 a
// SerDes, and the two differ in layout: the master takes the code in the low half and the
// parameter in the high half, a SerDes the other way round. KR log 0xD008 is thus written as
// 0x3DD008 to address 3.
PaxStatus _PaxFtyVornSpicoInterrupt(PaxAdapterHandle handle, uint32_t receiver,
                                    const PaxFtyVornInterrupt& interrupt, uint16_t parameter,
                                    uint32_t* result) {
    if (interrupt.Kind > 1 || result == nullptr) return PAX_INVALID_PARAMETER;
    const bool master = interrupt.Kind == 0;
    const uint32_t writeAddress = master ? 2 : 3;
    const uint32_t readAddress = master ? 8 : 4;
    const uint32_t value = interrupt.Code | (master ? uint32_t{parameter} << 16 : parameter);
    PaxStatus status = Fail(_PaxFtyVornSbusWrite(handle, receiver, writeAddress, value),
                            "Can't set selected interrupt.\n");
    if (status != PAX_SUCCESS) return status;
    if (master) {
        // The master needs this second write, to address 7, after the code is in place; for a
        // SerDes the single write above is the whole request.
        status = Fail(_PaxFtyVornSbusWrite(handle, kSbusMaster, 7, 1),
                      "Can't select interrupt for SBus module.\n");
        if (status != PAX_SUCCESS) return status;
    }
    uint32_t answer = 0;
    status = PAX_TIMEOUT_ERROR;
    for (uint32_t i = 0; i < kPolls; ++i) {
        uint32_t raw = 0;
        PaxStatus read = Fail(_PaxFtyVornSbusRead(handle, receiver, readAddress, &raw),
                              "Can't read data via SBus interface.\n");
        if (read != PAX_SUCCESS) return read;
        // The answer and the busy flag swap halves as well. The master reports its answer in the
        // upper 16 bits with busy in bit 15, a SerDes in the lower 16 bits with busy in bit 16. A
        // master reading of 0x00010000 is therefore a finished answer of 1, while the same reading
        // from a SerDes still means busy.
        const bool busy = master ? (raw & 0x8000) != 0 : (raw & 0x10000) != 0;
        answer = master ? raw >> 16 : raw & 0xFFFF;
        if (!busy) {
            status = PAX_SUCCESS;
            break;
        }
        PaxSleepMicroseconds(kPollUs);
    }
    // After a timeout *result is left as it was.
    if (status != PAX_SUCCESS) return status;
    *result = answer;
    // By this point *result already holds the answer, so a caller that gets PAX_IO_FAILURE from
    // the comparison can still look at the value that was refused. A zero mask accepts whatever
    // came back.
    const uint32_t mask = interrupt.Check & 0xFFFF;
    if (mask != 0 && (answer & mask) != (interrupt.Check >> 16)) return PAX_IO_FAILURE;
    return PAX_SUCCESS;
}

// ---- SPICO upload --------------------------------------------------------------------------

namespace {

// One register write of a setup sequence, with the message to print should it fail.
struct SbusStep {
    uint32_t receiver;
    uint32_t address;
    uint32_t value;
    const char* message;
};
// Order matters in these tables: the processor is disabled before its instruction memory is
// opened, and the burst mode is set last, right before the data words. kFinishMaster undoes this
// after the copy.
constexpr SbusStep kPrepareMaster[] = {
    {kSbusMaster, 1, 0xC0, "Can't disable SPICO for SBus.\n"},
    {kSbusMaster, 1, 0x240, "Can't enable IMEM for SBus.\n"},
    {kSbusMaster, 3, 0x80000000, "Can't set burst upload for SBus.\n"},
};
// The SerDes counterpart, with its own register addresses. All three writes go to the broadcast
// receiver, as does the burst that follows.
constexpr SbusStep kPrepareSerdes[] = {
    {kSerdesBroadcast, 7, 0x11, "Can't disable SPICO for SerDes.\n"},
    {kSerdesBroadcast, 7, 0x10, "Can't clear SPICO reset for SerDes.\n"},
    {kSerdesBroadcast, 0, 0x40000000, "Can't set burst IMEM upload for SerDes.\n"},
};
// The instruction memory is closed and ECC turned on before the SPICO is enabled again, so the
// processor does not start while its memory is still in upload mode. The CRC interrupt needs the
// running SPICO and therefore comes after this table.
constexpr SbusStep kFinishMaster[] = {
    {kSbusMaster, 1, 0x40, "Can't clear IMEM for SBus.\n"},
    {kSbusMaster, 0x16, 0xC0000, "Can't turn on ECC for SBus.\n"},
    {kSbusMaster, 1, 0x140, "Can't enable SPICO for SBus.\n"},
};
// Same order as for the master, plus a last write that enables the core interrupt. FinishUpload
// sends its CRC interrupt to a SerDes right after this table.
constexpr SbusStep kFinishSerdes[] = {
    {kSerdesBroadcast, 0, 0, "Can't clear IMEM for SerDes.\n"},
    {kSerdesBroadcast, 0x0B, 0xC0000, "Can't turn on ECC for SerDes.\n"},
    {kSerdesBroadcast, 7, 2, "Can't enable SPICO for SerDes.\n"},
    {kSerdesBroadcast, 8, 0, "Can't enable core interrupt for SerDes.\n"},
};

// Taking the array by reference lets the compiler supply the length, so a step can be added to a
// table without touching a count. The run stops at the first failed write and does not undo the
// steps before it.
template <size_t N>
PaxStatus RunSteps(PaxAdapterHandle handle, const SbusStep (&steps)[N]) {
    for (const SbusStep& s : steps) {
        PaxStatus status = _PaxFtyVornSbusWrite(handle, s.receiver, s.address, s.value);
        if (status != PAX_SUCCESS) return Fail(status, s.message);
    }
    return PAX_SUCCESS;
}

// Restarts the processor and checks the CRC of what was loaded. The two modules report a bad CRC
// differently: for the master the answer must be 1, and another one gives
// PAX_FIRMWARE_CRC_CALCULATION_FAILED; for the SerDes the interrupt's own check applies, and a
// mismatch comes back as PAX_IO_FAILURE.
PaxStatus FinishUpload(PaxAdapterHandle handle, uint32_t module) {
    uint32_t crc = 0;
    if (module == PAX_FTY_VORN_SBUS_MASTER) {
        PaxStatus status = RunSteps(handle, kFinishMaster);
        if (status != PAX_SUCCESS) return status;
        status = _PaxFtyVornSpicoInterrupt(handle, kSbusMaster, PAX_FTY_VORN_SBUS_CRC, 0, &crc);
        if (status != PAX_SUCCESS)
            return Fail(status, "Can't read data delivered by interrupt for SBus.\n");
        if (crc != 1)
            return Fail(PAX_FIRMWARE_CRC_CALCULATION_FAILED, "CRC check failed for SBus.\n");
        return PAX_SUCCESS;
    }
    PaxStatus status = RunSteps(handle, kFinishSerdes);
    if (status != PAX_SUCCESS) return status;
    return Fail(_PaxFtyVornSpicoInterrupt(handle, kSerdes, PAX_FTY_VORN_SERDES_CRC, 0, &crc),
                "Can't read data deilvered by interrupt for SerDes.\n");
}

}  // namespace

// Loads a SPICO image through the SBus: prepare table, burst of 32-bit writes, finish table with
// the CRC check. Taking the PHY from the firmware is left to the caller, as
// _PaxFtyVornUploadFirmwareModule does. A module number up to PAX_FTY_VORN_SERDES that is not the
// master is handled as the SerDes.
PaxStatus _PaxFtyVornUploadFirmwareIndirect(PaxAdapterHandle handle, uint32_t module,
                                            const uint16_t* words, uint32_t count,
                                            PaxProgressCallback progress) {
    if (words == nullptr || module > PAX_FTY_VORN_SERDES) return PAX_INVALID_PARAMETER;
    PaxStatus status = module == PAX_FTY_VORN_SBUS_MASTER ? RunSteps(handle, kPrepareMaster)
                                                          : RunSteps(handle, kPrepareSerdes);
    if (status != PAX_SUCCESS)
        return Fail(status, "Can't configure indirect FW upload for module.\n");
    // Command and target address are set a single time for the burst; the loop below changes just
    // the data registers and executes. No other SBus access may come between, since it would
    // overwrite both.
    status = Fail(Write(handle, kSbusCommand, 0x21), "Can't set write operation.\n");
    if (status != PAX_SUCCESS) return status;
    // Address 0x14 of the master or 0x0A of the broadcast receiver, in the packing that SbusTarget
    // produces.
    status = Fail(Write(handle, kSbusAddress, module == PAX_FTY_VORN_SBUS_MASTER ? 0xFD14 : 0xFF0A),
                  "Can't set device address for write.\n");
    if (status != PAX_SUCCESS) return status;
    const uint32_t pairs = count / 2;
    for (uint32_t i = 0; i < pairs; ++i) {
        // The buffer holds the low word of a pair first: words 0x1234 and 0xABCD go out as
        // 0xABCD1234. Both halves must be in place before the execute step sends them.
        status = Write(handle, kSbusWriteHigh, words[2 * i + 1]);
        if (status == PAX_SUCCESS) status = Write(handle, kSbusWriteLow, words[2 * i]);
        if (status == PAX_SUCCESS) status = SbusExecute(handle);
        if (status != PAX_SUCCESS) return Fail(status, "Can't burst write data.\n");
        if (i % 200 == 0) Progress(progress, i * 100 / pairs);
    }
    return Fail(FinishUpload(handle, module), "Can't restore previous configuration.\n");
}

namespace {

// Module `module` of a combined buffer: word k + 1 holds the distance from itself to the
// module's block, whose first word is its length in words with the header.
bool ModuleOfCombined(const uint16_t* buffer, uint32_t words, uint32_t module,
                      const uint16_t** data, uint32_t* count) {
    // Checks the table word and the block against the buffer before anything is handed out.
    // Example: with 10 in word 2, module 1's block starts at word 12; if word 12 holds 103 and the
    // header takes three words, the data starts at word 15 and has 100 words. That needs a buffer
    // of at least 115 words.
    if (module > PAX_FTY_VORN_DORV || words < 4) return false;
    const uint32_t at = module + 1 + buffer[module + 1];
    if (at >= words) return false;
    const uint32_t length = buffer[at];
    // The Dorv block has a header one word shorter than the two SPICO blocks. The length counts
    // the header, so a block shorter than its header is refused before the subtraction below could
    // wrap.
    const uint32_t header = module == PAX_FTY_VORN_DORV ? 2 : 3;
    if (length < header || at + length > words) return false;
    *data = buffer + at + header;
    *count = length - header;
    return true;
}

}  // namespace

// Entry point for one module's firmware, with the length in bytes. It finds the module's words,
// takes the PHY from the firmware, uploads by the route that fits the module and gives the PHY
// back. The last parameter is not used.
PaxStatus _PaxFtyVornUploadFirmwareModule(PaxAdapterHandle handle, uint32_t module,
                                          const void* buffer, uint32_t length, uint32_t) {
    if (buffer == nullptr || length < 2) return PAX_INVALID_PARAMETER;
    uint32_t moduleSize = 0;
    PaxStatus status = PaxGetFlashModuleSize(handle, 9, &moduleSize);
    if (status != PAX_SUCCESS) return status;
    const auto* words = static_cast<const uint16_t*>(buffer);
    const uint16_t* data = words;
    uint32_t count = length / 2;
    // Size decides how the buffer is read: at least as large as flash module 9 means a combined
    // buffer from which the module is cut out, anything smaller is taken as the bare words of the
    // requested module.
    if (length >= moduleSize && !ModuleOfCombined(words, length / 2, module, &data, &count)) {
        PaxPrintDebugMessage(kMask, "Can't get uCode from buffer.\n");
        return PAX_INVALID_PARAMETER;
    }
    // Held across the whole upload. The returns above this point need no clean-up; below it,
    // control has to reach the matching call at the end.
    status = _PaxFtySetPhyDebugMode(handle, 1, 1);
    if (status != PAX_SUCCESS) return Fail(status, "Can't disable link management.\n");
    switch (module) {
        case PAX_FTY_VORN_SBUS_MASTER:
        case PAX_FTY_VORN_SERDES:
            status = _PaxFtyVornUploadFirmwareIndirect(handle, module, data, count, nullptr);
            break;
        case PAX_FTY_VORN_DORV:
            status = _PaxFtyVornUploadDorvFirmware(handle, data, count, 1, nullptr);
            break;
        default:
            // No early return here, because the debug mode is already on and must still be
            // switched off.
            status = PAX_INVALID_PARAMETER;
            break;
    }
    Fail(status, "Can't upload PHY FW module.\n");
    // The result of handing the PHY back is not reported; the caller gets the outcome of the
    // upload.
    _PaxFtySetPhyDebugMode(handle, 0, 0);
    return status;
}

// Version in the high half, build in the low half: 0x1055 and 0x2084 make 0x10552084. Both SPICO
// modules need two interrupts for this, and a failure of either leaves *version untouched.
PaxStatus _PaxFtyVornGetFirmwareVersionEx(PaxAdapterHandle handle, uint32_t module,
                                          uint32_t* version) {
    if (version == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t v = 0;
    uint32_t build = 0;
    PaxStatus status = PAX_SUCCESS;
    switch (module) {
        case PAX_FTY_VORN_SBUS_MASTER:
            status = Fail(_PaxFtyVornSpicoInterrupt(handle, kSbusMaster, kSbusVersion, 0, &v),
                          "Can't read SBus FW version.\n");
            if (status == PAX_SUCCESS)
                status = Fail(_PaxFtyVornSpicoInterrupt(handle, kSbusMaster, kSbusBuild, 0, &build),
                              "Can't read SBus build version.\n");
            break;
        case PAX_FTY_VORN_SERDES:
            status = Fail(_PaxFtyVornSpicoInterrupt(handle, kSerdes, kSerdesVersion, 0, &v),
                          "Can't read SerDes FW version.\n");
            if (status == PAX_SUCCESS)
                status = Fail(_PaxFtyVornSpicoInterrupt(handle, kSerdes, kSerdesBuild, 0, &build),
                              "Can't read SerDes build version.\n");
            break;
        case PAX_FTY_VORN_DORV: {
            uint16_t word = 0;
            // The Dorv's version is a plain register, number 0 of device 31. There is no build
            // number for it, so the low half of the result is 0.
            status = Read(handle, 0, &word);
            v = word;
            break;
        }
        default:
            return PAX_INVALID_PARAMETER;
    }
    if (status == PAX_SUCCESS) *version = v << 16 | (build & 0xFFFF);
    return status;
}

// Collects the training log of one lane, a SPICO interrupt per word; lane 0 is receiver 1. The
// highest index written is 38, so the record needs at least 39 words. Words 0 and 12 are not
// filled here and keep what the caller put there.
PaxStatus _PaxFtyVornGetKrTrainingLogs(PaxAdapterHandle handle, uint32_t lane, uint16_t* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    // Pairs an interrupt parameter with the index of the record word that takes its answer.
    struct Place {
        uint16_t parameter;
        uint16_t word;
    };
    constexpr Place kTriples[] = {{0xD008, 27}, {0xD009, 30}, {0xD00C, 36}, {0xD00D, 33},
                                  {0xD00A, 13}, {0xD00B, 16}, {0xD00E, 22}, {0xD00F, 19}};
    constexpr Place kSingles[] = {
        {0xD004, 26}, {0xD005, 25}, {0xD006, 11}, {0xD003, 1}, {0xD002, 10}};
    auto get = [&](uint16_t parameter, uint16_t word) {
        // Starts at 0, so a word whose interrupt gives no answer is stored as 0. Individual
        // failures do not stop the collection or change the result.
        uint32_t value = 0;
        _PaxFtyVornSpicoInterrupt(handle, lane + 1, kKrLog, parameter, &value);
        record[word] = static_cast<uint16_t>(value);
    };
    // A triple is three consecutive words whose selectors differ in bits 8 and 9: {0xD008, 27}
    // asks for 0xD008, 0xD108 and 0xD208 and fills words 27, 28 and 29.
    for (const Place& p : kTriples)
        for (uint16_t k = 0; k < 3; ++k)
            get(static_cast<uint16_t>(k << 8 | p.parameter), static_cast<uint16_t>(p.word + k));
    // Selectors 0xD300 to 0xD307 go to words 2 to 9.
    for (uint16_t k = 0; k < 8; ++k)
        get(static_cast<uint16_t>(0xD300 + k), static_cast<uint16_t>(2 + k));
    for (const Place& p : kSingles) get(p.parameter, p.word);
    return PAX_SUCCESS;
}

// ---- The PHY's EEPROM ----------------------------------------------------------------------

PaxStatus _PaxFtyVornGetPhyEepromInfo(PaxAdapterHandle handle, PaxPhyEepromInfo* info) {
    // Bit 1 of the status register says whether an EEPROM is there. If it is not, the result is
    // still success and neither the caller's record nor the adapter's is changed, so callers have
    // to look at Valid rather than at the status.
    uint16_t value = 0;
    PaxStatus status = Fail(Read(handle, kEepromStatus, &value), "Can't read EEPROM status.\n");
    if (status != PAX_SUCCESS) return status;
    if ((value & 0x2) != 0) {
        PaxPrintDebugMessage(kMask, "VORN EEPROM detected..\n");
        PaxPhyEepromInfo& kept = PaxGetAdapterStructure(handle)->PhyEepromInfo;
        kept.Size = PAX_FTY_VORN_EEPROM_SIZE;
        kept.Valid = 1;
        // The caller may pass no record, or the adapter's own one, in which case there is nothing
        // to copy. The size is the fixed constant, not something measured.
        if (info != nullptr && info != &kept) *info = kept;
    }
    return PAX_SUCCESS;
}

namespace {

// Takes the PHY from the firmware and holds the Dorv for EEPROM access.
PaxStatus PrepareEepromAccess(PaxAdapterHandle handle, const uint16_t* program, uint32_t count) {
    // Flash ownership comes first, as it arbitrates the access to the PHY's flash. On success the
    // caller owes a FinishEepromAccess on every path. On failure this function has already
    // released what it took, so the caller simply returns.
    PaxStatus status = PaxAcquireFlashOwnership(handle, true);
    if (status != PAX_SUCCESS)
        return Fail(status,
                    "ERROR: Failed to get NVM ownership (to arbitrate PHY flash access).\n");
    status = Fail(_PaxFtySetPhyDebugMode(handle, 1, 0),
                  "ERROR: Failed to turn off FW link management.\n");
    if (status == PAX_SUCCESS) status = Write(handle, 0xF418, 0);
    // Control goes to 0x3000 for 200 ms and then to 0x2000. That last value stays in force and
    // holds the Dorv until a caller writes something else.
    if (status == PAX_SUCCESS) status = Write(handle, kControl, 0x3000);
    if (status == PAX_SUCCESS) {
        PaxSleepMilliseconds(200);
        status = Write(handle, kControl, 0x2000);
    }
    uint16_t mode = 0;
    if (status == PAX_SUCCESS) status = Read(handle, 0xF856, &mode);
    // Replaces the lowest two bits by 01 and keeps the others: 0x0007 becomes 0x0005.
    if (status == PAX_SUCCESS)
        status = Write(handle, 0xF856, static_cast<uint16_t>((mode & ~3) | 1));
    if (status == PAX_SUCCESS && program != nullptr) {
        // Both increment directions are turned on because the callers that pass a program later
        // move whole chunks through the RAM, one way or the other, and set the address just once
        // per chunk.
        status = Fail(Write(handle, kRamAutoIncrement, 3), "Can't set auto incrementation.\n");
        // The reset argument is 0 because the Dorv is already held and has to remain so; with 1
        // the upload would end by letting it run before its first chunk is set up. A program of
        // zero words is refused by the upload and ends up in the release below.
        if (status == PAX_SUCCESS)
            status = Fail(_PaxFtyVornUploadDorvFirmware(handle, program, count, 0, nullptr),
                          "Can't upload program for PHY EEPROM update.\n");
    }
    PaxPrintDebugMessage(kEntry, "Exiting: %s\n", "_PaxFtyVornPrepareEepromAccess");
    if (status != PAX_SUCCESS) _PaxFtyReleasePhyFlashOwnership(handle);
    return status;
}

// Lets the Dorv run again and hands the PHY back to the firmware.
void FinishEepromAccess(PaxAdapterHandle handle, uint16_t control) {
    // The control value comes from the caller: the image routines pass 0, the single-byte access
    // passes what the register held before. The write is attempted first, while the PHY is still
    // owned.
    Write(handle, kControl, control);
    _PaxFtyReleasePhyFlashOwnership(handle);
}

// Waits for an EEPROM command and fetches its result. Bits 8 to 10 hold a code: 2 means still
// busy, 1 success, and any other value is returned as PAX_TIMEOUT_ERROR, like a wait that runs out
// after 200 polls of 1 ms. The low byte is the data, so 0x015A is success with byte 0x5A.
PaxStatus WaitForEeprom(PaxAdapterHandle handle, uint8_t* byte) {
    PaxSleepMilliseconds(1);
    uint16_t value = 0;
    uint32_t code = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        PaxStatus status = Read(handle, kEepromResult, &value);
        if (status != PAX_SUCCESS) return status;
        code = (value >> 8) & 7;
        if (code != 2) {
            PaxPrintDebugMessage(kMask, "Operation completed with status code %d.\n", code);
            break;
        }
        PaxSleepMilliseconds(1);
    }
    // Stored before the code is judged: a caller may find a byte here although the call fails, and
    // should go by the status.
    if (byte != nullptr) *byte = static_cast<uint8_t>(value);
    return code == 1 ? PAX_SUCCESS : PAX_TIMEOUT_ERROR;
}

}  // namespace

// Expects the PHY to be prepared by PrepareEepromAccess. Data and address are put in place first,
// because the command write starts the operation with what they hold. The data register takes
// 0x7400 along with the byte, so 0x5A is written as 0x745A.
PaxStatus _PaxFtyVornWritePhyEepromByte(PaxAdapterHandle handle, uint32_t address, uint8_t value) {
    PaxStatus status = Fail(Write(handle, kEepromData, static_cast<uint16_t>(value | 0x7400)),
                            "Can't write data to I2C interface.\n");
    if (status == PAX_SUCCESS)
        status = Fail(Write(handle, kEepromAddress, static_cast<uint16_t>(address)),
                      "Can't write address to I2C interface.\n");
    if (status == PAX_SUCCESS)
        status = Fail(Write(handle, kEepromCommand, kEepromWriteCommand),
                      "Can't execute I2C command.\n");
    // Receives the byte that the result register shows after the write, for the comparison below.
    uint8_t written = 0;
    if (status == PAX_SUCCESS) status = WaitForEeprom(handle, &written);
    // A byte the EEPROM reports back otherwise than it was asked to hold was not written: the
    // write fails rather than leave a wrong byte in the PHY's configuration unnoticed.
    if (status == PAX_SUCCESS && written != value) {
        PaxPrintDebugMessage(kMask,
                             "Write should be successful at address 0x%04X but values wanted "
                             "(0x%X) and written (0x%X) differs.\n",
                             address, value, written);
        status = PAX_EEPROM_WRITE_FAILURE;
    }
    if (status == PAX_SUCCESS)
        PaxPrintDebugMessage(kMask, "Successful write to address 0x%04X.\n", address);
    else
        PaxPrintDebugMessage(kMask, "Write fgailed at address 0x%04X.\n", address);
    return status;
}

// Has the same precondition as the byte write. The command may be issued only after the address is
// set. *value can change even when the read fails, as the wait stores the byte first.
PaxStatus _PaxFtyVornReadPhyEepromByte(PaxAdapterHandle handle, uint32_t address, uint8_t* value) {
    PaxStatus status = Fail(Write(handle, kEepromAddress, static_cast<uint16_t>(address)),
                            "Can't write address to I2C interface.\n");
    if (status == PAX_SUCCESS)
        status =
            Fail(Write(handle, kEepromCommand, kEepromReadCommand), "Can't execute I2C command.\n");
    if (status == PAX_SUCCESS) status = WaitForEeprom(handle, value);
    if (status == PAX_SUCCESS)
        PaxPrintDebugMessage(kMask, "Successful read reom address 0x%04X.\n", address);
    else
        PaxPrintDebugMessage(kMask, "Read fgailed at address 0x%04X.\n", address);
    return status;
}

// Writes the image byte by byte from address 0, which needs no helper program in the Dorv. The
// first failed byte ends the run; bytes before it stay written. An empty image goes through the
// preparation and clean-up and succeeds. The unnamed parameter is not used.
PaxStatus _PaxFtyVornWritePhyEepromImage(PaxAdapterHandle handle, const void* image,
                                         uint32_t length, uint32_t, PaxProgressCallback progress) {
    if (image == nullptr || length > PAX_FTY_VORN_EEPROM_SIZE) return PAX_INVALID_PARAMETER;
    PaxStatus status = PrepareEepromAccess(handle, nullptr, 0);
    if (status != PAX_SUCCESS) return Fail(status, "Can't disable link manageability.\n");
    const auto* bytes = static_cast<const uint8_t*>(image);
    for (uint32_t i = 0; i < length; ++i) {
        status = _PaxFtyVornWritePhyEepromByte(handle, i, bytes[i]);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kMask, "Can't write byte to VORNs EEPROM.\n");
            break;
        }
        if (i % 200 == 0) Progress(progress, i * 100 / length);
    }
    // Runs after a failed byte as well, so that the Dorv and the PHY are given back. 100 percent
    // is reported only after this.
    FinishEepromAccess(handle, 0);
    if (status != PAX_SUCCESS) return status;
    Progress(progress, 100);
    PaxPrintDebugMessage(kMask, "VORNs EEPROM written successfuly.\n");
    return PAX_SUCCESS;
}

namespace {

constexpr uint32_t kChunkWords = 4096;
constexpr uint16_t kChunkRam = 0x1000;         // where a chunk's words wait in the Dorv RAM
constexpr uint32_t kChunkParameters = 0xF860;  // count, EEPROM offset, RAM address, high and low
constexpr uint32_t kProgramStatus = 0xF851;
// The wait for one chunk is at most 100 polls of 100 ms, about 10 seconds.
constexpr uint32_t kChunkPolls = 100;
constexpr uint32_t kChunkPollMs = 100;

// The first chunk: the words past 4096 when they are 4096 or fewer, else 4096; never more than
// the image has (a count below 4096 is one chunk of that count).
uint32_t FirstChunk(uint32_t count) {
    // Taking the odd part first lets the last chunk be a full one for images of up to two chunks:
    // 5000 words go as 904 and then 4096. Larger images start with a full chunk: 10000 words go as
    // 4096, 4096 and 1808.
    if (count > kChunkWords && count - kChunkWords <= kChunkWords) return count - kChunkWords;
    return count < kChunkWords ? count : kChunkWords;
}

// Tells the program in the Dorv what to move, with counts and offsets in 16-bit words. The
// registers take one byte each, high byte first: 4096 words at offset 904 (0x0388) become 0x10,
// 0x00, 0x03, 0x88, then 0x10, 0x00 for the RAM address, then 0. The seventh value marks an offset
// above 0xFFFF, which the two offset bytes can't express.
PaxStatus SetChunk(PaxAdapterHandle handle, uint32_t offset, uint32_t words) {
    const uint16_t values[7] = {
        static_cast<uint16_t>((words >> 8) & 0xFF),    static_cast<uint16_t>(words & 0xFF),
        static_cast<uint16_t>((offset >> 8) & 0xFF),   static_cast<uint16_t>(offset & 0xFF),
        static_cast<uint16_t>(kChunkRam >> 8),         static_cast<uint16_t>(kChunkRam & 0xFF),
        static_cast<uint16_t>(offset > 0xFFFF ? 1 : 0)};
    for (uint32_t i = 0; i < 7; ++i) {
        PaxStatus status = Write(handle, kChunkParameters + i, values[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

}  // namespace

// Writes the image with the help of a program that runs in the Dorv. The program is loaded at RAM
// address 0 and the chunks wait at 0x1000, so program words from 4096 on would be overwritten by
// the first chunk. Per chunk the Dorv is held, the words and parameters are put in place, the Dorv
// is let run, and its done flag is awaited.
PaxStatus _PaxFtyVornWritePhyEepromByProgram(PaxAdapterHandle handle, const uint16_t* program,
                                             uint32_t programWords, const uint16_t* image,
                                             uint32_t words, PaxProgressCallback progress) {
    // The product is formed in 64 bits: in 32 bits a count of 0x80000000 would wrap to 0 and pass
    // the size test.
    if (program == nullptr || image == nullptr || words == 0 ||
        uint64_t{words} * 2 > PAX_FTY_VORN_EEPROM_SIZE)
        return PAX_INVALID_PARAMETER;
    PaxStatus status = PrepareEepromAccess(handle, program, programWords);
    if (status != PAX_SUCCESS) return Fail(status, "Can't disable link manageability.\n");
    uint32_t done = 0;
    // In the step expression done moves on first, and the next chunk is then measured from the new
    // position. After the last chunk the remainder is 0 and the loop condition ends the run.
    for (uint32_t chunk = FirstChunk(words); status == PAX_SUCCESS && done < words;
         done += chunk, chunk = words - done < kChunkWords ? words - done : kChunkWords) {
        // The previous round left the Dorv running, so it is held again before its RAM is changed.
        status = Write(handle, kControl, 0x2000);
        // The address must be set for every chunk, since the auto increment has moved it past the
        // program or the chunk before.
        if (status == PAX_SUCCESS)
            status = Fail(Write(handle, kRamAddress, kChunkRam), "Can't write data to DORV RAM.\n");
        for (uint32_t i = 0; status == PAX_SUCCESS && i < chunk; ++i) {
            status = Write(handle, kRamWrite, image[done + i]);
            if (status == PAX_SUCCESS) status = _PaxFtyVornDorvRamCommand(handle, 2);
            if ((done + i) % 200 == 0) Progress(progress, (done + i) * 100 / words);
        }
        if (status == PAX_SUCCESS) status = SetChunk(handle, done, chunk);
        // Lets the program run. The words and parameters have to be complete by now, because it
        // works from them.
        if (status == PAX_SUCCESS) status = Write(handle, kControl, 0);
        uint16_t chunkDone = 0;
        for (uint32_t poll = 0; status == PAX_SUCCESS && poll < kChunkPolls; ++poll) {
            status = Read(handle, kProgramStatus, &chunkDone);
            // Bit 0 of the status register is the program's sign that the chunk is done. A failed
            // read ends the loop through its condition, and the check below then keeps that status
            // instead of turning it into a timeout.
            if ((chunkDone & 1) != 0) break;
            PaxSleepMilliseconds(kChunkPollMs);
        }
        if (status == PAX_SUCCESS && (chunkDone & 1) == 0) status = PAX_TIMEOUT_ERROR;
    }
    FinishEepromAccess(handle, 0);
    if (status == PAX_SUCCESS) Progress(progress, 100);
    return status;
}

// The reverse of the write by program. The count is the room in the buffer and must cover the
// whole EEPROM; it is then cut to exactly that size, so a larger buffer keeps its tail unchanged.
PaxStatus _PaxFtyVornReadPhyEepromByProgram(PaxAdapterHandle handle, const uint16_t* program,
                                            uint32_t programWords, uint16_t* buffer, uint32_t words,
                                            PaxProgressCallback progress) {
    if (program == nullptr || buffer == nullptr) return PAX_INVALID_PARAMETER;
    if (uint64_t{words} * 2 < PAX_FTY_VORN_EEPROM_SIZE) return PAX_INVALID_PARAMETER;
    words = PAX_FTY_VORN_EEPROM_SIZE / 2;
    PaxStatus status = PrepareEepromAccess(handle, program, programWords);
    if (status != PAX_SUCCESS) return Fail(status, "Can't disable link manageability.\n");
    uint32_t done = 0;
    for (uint32_t chunk = FirstChunk(words); status == PAX_SUCCESS && done < words;
         done += chunk, chunk = words - done < kChunkWords ? words - done : kChunkWords) {
        // Parameters come before the run here, as the program has to know which part to bring into
        // the RAM. The Dorv gets 10 ms for it and is held again before the RAM is read.
        status = SetChunk(handle, done, chunk);
        if (status == PAX_SUCCESS) status = Write(handle, kControl, 0);
        PaxSleepMilliseconds(10);
        if (status == PAX_SUCCESS) status = Write(handle, kControl, 0x2000);
        // Points the RAM access at the start of the chunk again; the increment then walks through
        // it word by word.
        if (status == PAX_SUCCESS) status = Write(handle, kRamAddress, kChunkRam);
        for (uint32_t i = 0; status == PAX_SUCCESS && i < chunk; ++i) {
            status = _PaxFtyVornDorvRamCommand(handle, 1);
            // The word comes back in the RAM's read register.
            if (status == PAX_SUCCESS) status = Read(handle, kRamRead, &buffer[done + i]);
            if ((done + i) % 200 == 0) Progress(progress, (done + i) * 100 / words);
        }
    }
    FinishEepromAccess(handle, 0);
    if (status == PAX_SUCCESS) Progress(progress, 100);
    return status;
}

// Reads the whole EEPROM byte by byte without a helper program. The buffer must hold
// PAX_FTY_VORN_EEPROM_SIZE bytes, and a larger length does not make it read more.
PaxStatus _PaxFtyVornReadPhyEepromImage(PaxAdapterHandle handle, void* buffer, uint32_t length,
                                        PaxProgressCallback progress) {
    if (buffer == nullptr || length < PAX_FTY_VORN_EEPROM_SIZE) return PAX_INVALID_PARAMETER;
    PaxStatus status = PrepareEepromAccess(handle, nullptr, 0);
    if (status != PAX_SUCCESS) return Fail(status, "Can't disable link manageability.\n");
    // The result register must show the success code before the first byte is requested. If it
    // does not, the PHY is given back at once.
    status = Fail(WaitForEeprom(handle, nullptr), "Timeout in waiting for VORNs I2C interface.\n");
    if (status != PAX_SUCCESS) {
        FinishEepromAccess(handle, 0);
        return status;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < PAX_FTY_VORN_EEPROM_SIZE; ++i) {
        status = _PaxFtyVornReadPhyEepromByte(handle, i, &bytes[i]);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kMask, "Can't read byte from VORNs EEPROM.\n");
            break;
        }
        if (i % 200 == 0) Progress(progress, i * 100 / PAX_FTY_VORN_EEPROM_SIZE);
    }
    FinishEepromAccess(handle, 0);
    if (status != PAX_SUCCESS) return status;
    Progress(progress, 100);
    PaxPrintDebugMessage(kMask, "VORNs EEPROM read successfuly.\n");
    return PAX_SUCCESS;
}

namespace {

// Shared by the two single-byte entry points, with value as the source or the destination. Taking
// and returning the PHY costs over 200 ms of waiting per byte, so whole images are better moved by
// the routines above.
PaxStatus SingleByte(PaxAdapterHandle handle, uint32_t address, uint8_t* value, bool write) {
    if (address >= PAX_FTY_VORN_EEPROM_SIZE || value == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t control = 0;
    // Read before the preparation, which overwrites the control register; FinishEepromAccess later
    // puts this value back, so a Dorv that was held before the call is held after it too.
    PaxStatus status = Fail(Read(handle, kControl, &control), "Can't disable DORV processor.\n");
    if (status != PAX_SUCCESS) return status;
    status = PrepareEepromAccess(handle, nullptr, 0);
    // A plain return is enough, as a failed preparation has already released the PHY.
    if (status != PAX_SUCCESS)
        return Fail(status, write ? "Can't disable link manageability.\n"
                                  : "Can't prepare EEPROM access.\n");
    status = write ? _PaxFtyVornWritePhyEepromByte(handle, address, *value)
                   : _PaxFtyVornReadPhyEepromByte(handle, address, value);
    FinishEepromAccess(handle, control);
    return status;
}

}  // namespace

PaxStatus _PaxFtyVornWritePhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t value) {
    // The address of the by-value parameter is handed down merely to fit the shared signature.
    return SingleByte(handle, address, &value, true);
}

PaxStatus _PaxFtyVornReadPhyEeprom8(PaxAdapterHandle handle, uint32_t address, uint8_t* value) {
    return SingleByte(handle, address, value, false);
}

// ---- Temperature ---------------------------------------------------------------------------

PaxStatus _PaxFtyVornGetPhyTemperature(PaxAdapterHandle handle, int8_t* temperature) {
    // Measures on demand: sets the top two bits of 0xF706 to 10, pulses bit 0x20 of 0xF705 for 50
    // ms, reads the low byte of 0xF707 and then puts the saved contents of 0xF706 back.
    if (temperature == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t value = 0;
    uint16_t saved = 0;
    PaxStatus s = Read(handle, 0xF006, &value);
    if (s == PAX_SUCCESS) s = Write(handle, 0xF006, static_cast<uint16_t>(value | 0x8000));
    if (s == PAX_SUCCESS)
        s = Fail(Read(handle, 0xF706, &saved), "Can't read temperature configuration register.\n");
    if (s == PAX_SUCCESS)
        s = Fail(Write(handle, 0xF706, static_cast<uint16_t>((saved & 0x3FFF) | 0x8000)),
                 "Can't write temperature configuration register.\n");
    if (s == PAX_SUCCESS) s = Read(handle, 0xF705, &value);
    if (s == PAX_SUCCESS) s = Write(handle, 0xF705, static_cast<uint16_t>(value | 0x20));
    if (s == PAX_SUCCESS) {
        PaxSleepMilliseconds(50);
        // The variable still holds 0xF705 as it was before the pulse, so this clears the trigger
        // bit and leaves the other bits as they were.
        s = Fail(Write(handle, 0xF705, static_cast<uint16_t>(value & ~0x20)),
                 "Can't write temperature configuration register, trigering failed.\n");
    }
    if (s == PAX_SUCCESS) s = Fail(Read(handle, 0xF707, &value), "Can't read temperature.\n");
    // The register holds the temperature plus 75: 0x78 (120) is 45. Raw values from 0x80 up work
    // too, as the arithmetic wraps: 0x90 reads as -112, minus 75 is -187, which becomes 69, the
    // same as 144 - 75.
    if (s == PAX_SUCCESS)
        *temperature = static_cast<int8_t>(static_cast<int8_t>(value & 0xFF) - 75);
    if (s == PAX_SUCCESS) s = Fail(Write(handle, 0xF706, saved), "Can't reconfigure PHY.\n");
    return s;
}

// The threshold shares 0xF707 with the measured value: threshold in the high byte, reading in the
// low byte. Hence the read first, which keeps the low byte. A threshold of 85 is stored as 160, or
// 0xA0.
PaxStatus _PaxFtyVornSetPhyTemperatureThreshold(PaxAdapterHandle handle, int8_t threshold) {
    uint16_t value = 0;
    PaxStatus s =
        Fail(Read(handle, 0xF707, &value), "Can't read temperature configuration register.\n");
    if (s != PAX_SUCCESS) return s;
    const auto high = static_cast<uint8_t>(threshold + 75);
    return Fail(Write(handle, 0xF707, static_cast<uint16_t>(high << 8 | (value & 0xFF))),
                "Can't set threshold.\n");
}

PaxStatus _PaxFtyVornGetPhyTemperatureThreshold(PaxAdapterHandle handle, int8_t* threshold) {
    if (threshold == nullptr) return PAX_INVALID_PARAMETER;
    uint16_t value = 0;
    PaxStatus s = Fail(Read(handle, 0xF707, &value), "Can't read threshold.\n");
    // Undoes the offset of the setter with the same wrapping: 0xA0 reads as -96, minus 75 is -171,
    // which becomes 85.
    if (s == PAX_SUCCESS) *threshold = static_cast<int8_t>(static_cast<int8_t>(value >> 8) - 75);
    return s;
}

// Fills bytes 1 and 2 of the record with temperature and threshold, both signed, and leaves byte 0
// alone. If the threshold can't be read, byte 1 has already been updated.
PaxStatus _PaxFtyVornReadThermalData(PaxAdapterHandle handle, void* record) {
    if (record == nullptr) return PAX_INVALID_PARAMETER;
    auto* bytes = static_cast<uint8_t*>(record);
    int8_t t = 0;
    PaxStatus s = Fail(_PaxFtyVornGetPhyTemperature(handle, &t),
                       "Can't read temperature for thermal data.\n");
    if (s != PAX_SUCCESS) return s;
    bytes[1] = static_cast<uint8_t>(t);
    s = Fail(_PaxFtyVornGetPhyTemperatureThreshold(handle, &t),
             "Can't read threshold for thermal data.\n");
    if (s == PAX_SUCCESS) bytes[2] = static_cast<uint8_t>(t);
    return s;
}

// ---- Counters ------------------------------------------------------------------------------

namespace {

// Joins three consecutive 16-bit registers, lowest first: 0x0001, 0x0002, 0x0000 give 0x20001. The
// words are widened before the shift, which reaches 32. The output changes only when all three
// reads succeeded.
PaxStatus Counter48(PaxAdapterHandle handle, uint32_t device, uint32_t reg, uint64_t* out) {
    uint64_t value = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        uint16_t word = 0;
        PaxStatus s = Read(handle, reg + i, &word, device);
        if (s != PAX_SUCCESS) return s;
        value |= uint64_t{word} << (16 * i);
    }
    *out = value;
    return PAX_SUCCESS;
}

// Scales a device 31 counter and keeps the low 16 bits of the product, the width of the statistics
// field.
PaxStatus Count16(PaxAdapterHandle handle, uint32_t reg, uint32_t scale, uint16_t* out) {
    uint16_t word = 0;
    PaxStatus s = Read(handle, reg, &word);
    if (s == PAX_SUCCESS) *out = static_cast<uint16_t>(word * scale);
    return s;
}

// Adds two neighbouring registers in 32 bits, so 0xFFFF and 1 give 0x10000 without loss.
PaxStatus Sum(PaxAdapterHandle handle, uint32_t reg, uint32_t* out) {
    uint16_t a = 0;
    uint16_t b = 0;
    PaxStatus s = Read(handle, reg, &a);
    if (s == PAX_SUCCESS) s = Read(handle, reg + 1, &b);
    if (s == PAX_SUCCESS) *out = uint32_t{a} + b;
    return s;
}

// Sets bit 0x40 and clears bit 0x8000 of a device 3 control register, then reads it up to 20 times
// until bit 0x40 has gone back to 0. There is no pause between the reads, so the wait lasts as
// long as the register accesses take.
PaxStatus ResetCounter(PaxAdapterHandle handle, uint32_t reg) {
    uint16_t value = 0;
    PaxStatus s = Read(handle, reg, &value, 3);
    if (s == PAX_SUCCESS)
        s = Write(handle, reg, static_cast<uint16_t>((value | 0x40) & ~0x8000), 3);
    if (s != PAX_SUCCESS) return s;
    for (uint32_t i = 0; i < 20; ++i) {
        s = Read(handle, reg, &value, 3);
        if (s != PAX_SUCCESS) return s;
        if ((value & 0x40) == 0) return PAX_SUCCESS;
    }
    return PAX_TIMEOUT_ERROR;
}

}  // namespace

// Packs two bits from each of 19 status registers into one mask. Source i supplies bit 2i from its
// register bit 11 and bit 2i + 1 from bit 10; 0x0400 in the second source sets bit 3 of the mask.
// The table order thus defines the mask, and inserting an entry would move the bits after it. One
// failed read leaves *mask untouched.
PaxStatus _PaxFtyVornGetFaultStatus(PaxAdapterHandle handle, uint64_t* mask) {
    if (mask == nullptr) return PAX_INVALID_PARAMETER;
    struct Source {
        uint32_t device, reg;
    };
    static constexpr Source kSources[] = {
        {1, 0x0008}, {3, 0x8001}, {3, 0x8003}, {3, 0x8005}, {3, 0x9001}, {3, 0x9002}, {3, 0x9003},
        {3, 0xA000}, {3, 0xA001}, {3, 0xA002}, {3, 0xA200}, {3, 0xA201}, {3, 0xA202}, {3, 0xA400},
        {3, 0xA401}, {3, 0xA402}, {3, 0xA600}, {3, 0xA601}, {3, 0xA602}};
    uint64_t faults = 0;
    for (uint32_t i = 0; i < std::size(kSources); ++i) {
        uint16_t value = 0;
        PaxStatus status = Read(handle, kSources[i].reg, &value, kSources[i].device);
        if (status != PAX_SUCCESS) return status;
        // The bit is widened to 64 bits before the shift, because the last source reaches bits 36
        // and 37.
        faults |= uint64_t{(value >> 11) & 1u} << (2 * i);
        faults |= uint64_t{(value >> 10) & 1u} << (2 * i + 1);
    }
    *mask = faults;
    return PAX_SUCCESS;
}

// Picks the counter block for the current link speed, makes sure it is enabled, and updates the
// port's statistics when both transmit and receive are 1; other combinations stop after the
// enabling. If a read fails, the fields before it are new and the later ones still old.
PaxStatus _PaxFtyVornGetTxRxStatistics(PaxAdapterHandle handle, uint8_t transmit, uint8_t receive) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    if (p == nullptr) return PAX_INVALID_PARAMETER;
    PaxFtyLinkState state{};
    PaxStatus s = PaxGetLinkState(handle, reinterpret_cast<PaxLinkState*>(&state));
    if (s != PAX_SUCCESS) return s;
    uint32_t base = 0;
    switch (state.Speed) {
        case 0x2000:
            base = 0x9010;
            break;
        case 0x4000:
            base = 0x8100;
            break;
        case 0x1000:
        case 0x80:
            base = 0xA010;
            break;
        case 4:
            base = 0xB010;
            break;
        // A speed without a counter block is not an error: the statistics are left as they are.
        default:
            PaxPrintDebugMessage(0x18, "Unknown link state \n");
            return PAX_SUCCESS;
    }
    for (uint32_t device : {3u, 4u}) {
        uint16_t value = 0;
        s = Read(handle, base, &value, device);
        if (s != PAX_SUCCESS) return s;
        // A block whose bit 0 is already set is not written, so repeated calls leave a running
        // block alone. Otherwise bit 0 is set and bit 1 cleared in the same write.
        if ((value & 1) == 0) {
            s = Write(handle, base, static_cast<uint16_t>((value & ~2) | 1), device);
            if (s != PAX_SUCCESS) return s;
        }
    }
    PaxFtyVornStatistics& v = p->Port.VornStatistics;
    if (transmit == 1 && receive == 1) {
        // Counters in the block lie three registers apart, at base + 17, + 20 and + 23, matching
        // the three words that Counter48 reads. Device 4 supplies the transmit side, device 3 the
        // receive side. At base 0x9010 the first one starts at 0x9021.
        if (s == PAX_SUCCESS) s = Counter48(handle, 4, base + 17, &v.TxCounter1);
        if (s == PAX_SUCCESS) s = Counter48(handle, 3, base + 17, &v.RxCounter1);
        if (s == PAX_SUCCESS) s = Counter48(handle, 4, base + 20, &v.TxCounter2);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF60A, 16, &v.TxCount[0]);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF603, 16, &v.TxCount[1]);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF604, 16, &v.TxCount[2]);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF607, 16, &v.TxCount[3]);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF646, 1, &v.TxCount[4]);
        if (s == PAX_SUCCESS) s = Sum(handle, 0xF644, &v.TxSum);
        if (s == PAX_SUCCESS) s = Counter48(handle, 3, base + 20, &v.RxCounter2);
        if (s == PAX_SUCCESS) s = Counter48(handle, 3, base + 23, &v.RxCounter3);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF60B, 16, &v.RxCount[0]);
        if (s == PAX_SUCCESS) s = Count16(handle, 0xF605, 16, &v.RxCount[1]);
        if (s == PAX_SUCCESS) s = Sum(handle, 0xF684, &v.RxSum);
    }
    return s;
}

// Resets the blocks of all the speeds that the statistics know, not just the current one, and then
// the device 31 counters.
PaxStatus _PaxFtyVornClearStatiscs(PaxAdapterHandle handle) {
    PaxStatus s = ResetCounter(handle, 0x8100);
    if (s == PAX_SUCCESS) s = ResetCounter(handle, 0x9010);
    if (s != PAX_SUCCESS) return s;
    // Four blocks, 0x200 apart: 0xA010, 0xA210, 0xA410, 0xA610 and the same from 0xB010. A failure
    // ends this loop but not the function, which goes on to the counters below.
    for (uint32_t i = 0; i < 4; ++i) {
        if (ResetCounter(handle, 0xA010 + 0x200 * i) != PAX_SUCCESS ||
            ResetCounter(handle, 0xB010 + 0x200 * i) != PAX_SUCCESS)
            break;
    }
    // These clear by a plain write of 0. They are the pairs behind TxSum (0xF644, 0xF645) and
    // RxSum (0xF684, 0xF685) and the counter kept in TxCount[4].
    for (uint32_t reg : {0xF644u, 0xF645u, 0xF646u, 0xF685u, 0xF684u}) {
        s = Write(handle, reg, 0);
        if (s != PAX_SUCCESS) return s;
    }
    return s;
}

// ---- Loopbacks and FEC ---------------------------------------------------------------------

PaxStatus _PaxFtyVornSetLineLoopback(PaxAdapterHandle handle, bool enable) {
    uint16_t value = 0;
    PaxStatus s = Read(handle, 0xF010, &value, 3);
    if (s != PAX_SUCCESS) return s;
    // The upper four bits are switched together and the lower twelve kept: enabling turns 0x0123
    // into 0xF123.
    value = enable ? static_cast<uint16_t>(value | 0xF000) : static_cast<uint16_t>(value & 0x0FFF);
    return Write(handle, 0xF010, value, 3);
}

namespace {

// Sets or clears one bit in a list of registers. The result is the loopback state, not a status: 1
// is on and 0 is off. A caller therefore sees failure as 0 after enabling and 1 after disabling.
uint8_t SetLoopbackBits(PaxAdapterHandle handle, uint8_t enable, uint32_t device,
                        const uint16_t* regs, uint32_t count, uint16_t bit) {
    // Taken only when enabling and kept after success, so the firmware stays off the PHY while the
    // loopback is on. The later disabling call is what gives it back.
    if (enable && _PaxFtySetPhyDebugMode(handle, 1, 0) != PAX_SUCCESS) return 0;
    bool failed = false;
    for (uint32_t i = 0; i < count && !failed; ++i) {
        uint16_t value = 0;
        // The write is skipped when the read fails, so a register is not overwritten with a value
        // that was never read. The first failure also ends the loop.
        failed = Read(handle, regs[i], &value, device) != PAX_SUCCESS ||
                 Write(handle, regs[i], static_cast<uint16_t>(enable ? value | bit : value & ~bit),
                       device) != PAX_SUCCESS;
    }
    if (!enable) {
        // The firmware gets the PHY back even when a register kept its loopback bit: the answer
        // then says the loopback is still on.
        if (_PaxFtySetPhyDebugMode(handle, 0, 0) != PAX_SUCCESS) return 0;
        return failed ? 1 : 0;
    }
    return failed ? 0 : 1;
}

// The number of entries is passed as a literal by the callers below, so a change to either table
// needs the matching count changed too.
constexpr uint16_t kPcsRegisters[] = {0x0000, 0x1000, 0x2000, 0x2200, 0x2400,
                                      0x2600, 0x3000, 0x3200, 0x3400, 0x3600};
constexpr uint16_t kPmaRegisters[] = {0x0000, 0x2000, 0x4000, 0x6000};

}  // namespace

uint8_t _PaxFtyVornSetPcsLoopback(PaxAdapterHandle handle, uint8_t enable) {
    return SetLoopbackBits(handle, enable, 3, kPcsRegisters, 10, 0x4000);
}

uint8_t _PaxFtyVornSetPmaLoopback(PaxAdapterHandle handle, uint8_t enable) {
    return SetLoopbackBits(handle, enable, 1, kPmaRegisters, 4, 0x0001);
}

namespace {

// Device 1 register addresses for one lane's FEC settings.
struct FecRegisters {
    uint32_t ability, controlA, controlB, lane;
};
// Lanes are 0x2000 apart for the first three registers but 0x200 apart for the last, and second
// adds 0x1000 to all four. Lane 2 with second set gives 0x50AA, 0x50AB, 0x50C8 and 0xD500.
FecRegisters Fec(uint8_t lane, uint8_t second) {
    const uint32_t add = second ? 0x1000 : 0;
    return {0xAAu + 0x2000u * lane + add, 0xABu + 0x2000u * lane + add,
            0xC8u + 0x2000u * lane + add, 0xC100u + 0x200u * lane + add};
}

}  // namespace

// Translates the mode bits to two control registers. Bits 0x01, 0x02 and 0x04 go to controlB, bits
// 0x08 and 0x10 to controlA. The latter two are granted only as far as the ability register
// allows, and a refused request is still a success; _PaxFtyVornGetFecMode tells what was really
// set.
PaxStatus _PaxFtyVornSetFecMode(PaxAdapterHandle handle, uint8_t lane, uint8_t second,
                                uint32_t mode) {
    if (lane >= 5) return PAX_INVALID_PARAMETER;
    const FecRegisters r = Fec(lane, second);
    uint16_t ability = 0;
    uint16_t laneControl = 0;
    PaxStatus s = Read(handle, r.ability, &ability, 1);
    if (s == PAX_SUCCESS) s = Read(handle, r.lane, &laneControl, 1);
    if (s == PAX_SUCCESS) s = Write(handle, r.lane, static_cast<uint16_t>(laneControl & ~1), 1);
    if (s != PAX_SUCCESS) return s;
    uint16_t b = 0;
    // Mode bits 0x02 and 0x04 count only together with 0x01, and 0x04 works inverted, as it leaves
    // out bit 0x2. Mode 0x03 gives 7, mode 0x05 gives 4, and mode 0x06 gives 0.
    if (mode & 0x01)
        b = static_cast<uint16_t>(0x4 | ((mode & 0x04) ? 0 : 0x2) | ((mode & 0x02) ? 0x1 : 0));
    uint16_t a = 0;
    // Mode 0x18 gives 3 when both ability bits are set and 1 when just the lower one is. Without
    // mode bit 0x08 the bit 0x10 has no effect.
    if ((mode & 0x08) && (ability & 1))
        a = static_cast<uint16_t>(0x1 | (((mode & 0x10) && (ability & 2)) ? 0x2 : 0));
    s = Write(handle, r.controlA, a, 1);
    if (s == PAX_SUCCESS) s = Write(handle, r.controlB, b, 1);
    return s;
}

// The inverse of the setter, read from the registers rather than from anything remembered. *mode
// is written only after all three reads succeeded.
PaxStatus _PaxFtyVornGetFecMode(PaxAdapterHandle handle, uint8_t lane, uint8_t second,
                                uint32_t* mode) {
    if (lane >= 5 || mode == nullptr) return PAX_INVALID_PARAMETER;
    const FecRegisters r = Fec(lane, second);
    uint16_t a = 0, b = 0, ability = 0;
    PaxStatus s = Read(handle, r.controlA, &a, 1);
    if (s == PAX_SUCCESS) s = Read(handle, r.controlB, &b, 1);
    if (s == PAX_SUCCESS) s = Read(handle, r.ability, &ability, 1);
    if (s != PAX_SUCCESS) return s;
    uint32_t m = 0;
    if (b & 0x4) m |= 0x01;
    if (b & 0x1) m |= 0x02;
    // The test of 0x4 is needed because this mode bit stands for a cleared register bit; without
    // it a lane with controlB at 0 would report 0x04 instead of 0.
    if ((b & 0x4) && (b & 0x2) == 0) m |= 0x04;
    if ((ability & 1) && (a & 1)) m |= 0x08;
    if ((ability & 2) && (a & 2)) m |= 0x10;
    *mode = m;
    return PAX_SUCCESS;
}

// ---- Slots ---------------------------------------------------------------------------------

namespace {

PaxStatus ThermalSlot(PaxAdapterHandle handle, void* record) {
    return _PaxFtyVornReadThermalData(handle, record);
}
// Adapts the slot's parameter order. Bit 0 of *second is an input that picks the register set, and
// a null pointer means the first one.
PaxStatus GetFecSlot(PaxAdapterHandle handle, uint32_t lane, uint32_t* mode, uint32_t* second) {
    return _PaxFtyVornGetFecMode(handle, static_cast<uint8_t>(lane),
                                 second != nullptr ? static_cast<uint8_t>(*second & 1) : 0, mode);
}
// Here the register set is picked by bit 0 of the flags, which arrive by value.
PaxStatus SetFecSlot(PaxAdapterHandle handle, uint32_t lane, uint32_t mode, uint32_t flags) {
    return _PaxFtyVornSetFecMode(handle, static_cast<uint8_t>(lane),
                                 static_cast<uint8_t>(flags & 1), mode);
}

}  // namespace

// Points the adapter's dispatch entries at the Vorn routines, replacing what those slots held;
// other slots stay as they are. The adapter structure must exist by then. The routines that work
// through a Dorv program are not among these slots and are called directly.
void _PaxFtySetVornSlots(PaxAdapterHandle handle) {
    PaxDispatchSlots& s = PaxGetAdapterStructure(handle)->Slots;
    s.ResetPhy = _PaxFtyVornResetPhy;
    s.VornUploadFirmwareModule = _PaxFtyVornUploadFirmwareModule;
    s.GetPhyEepromInfo = _PaxFtyVornGetPhyEepromInfo;
    s.WritePhyEeprom8 = _PaxFtyVornWritePhyEeprom8;
    s.ReadPhyEeprom8 = _PaxFtyVornReadPhyEeprom8;
    s.WritePhyEepromImage = _PaxFtyVornWritePhyEepromImage;
    s.ReadPhyEepromImage = _PaxFtyVornReadPhyEepromImage;
    s.ReadThermalData = ThermalSlot;
    s.VornSetLineLoopback = _PaxFtyVornSetLineLoopback;
    s.VornGetFecMode = GetFecSlot;
    s.VornSetFecMode = SetFecSlot;
}
