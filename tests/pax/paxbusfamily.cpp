#include "tests/pax/paxbusfamily.h"

#include <fstream>

#include "pax/src/paxadapter.h"
#include "pax/src/paxaquantia.h"
#include "pax/src/paxcortina.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxstatus.h"
#include "platform/base/root.h"
#include "platform/driver/windows.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/devices/test_adapter.h"
#include "platform/sim/machine.h"
#include "tests/pax/paxtestfamily.h"
#include "tests/support/temp_root.h"

namespace paxtest {

namespace {

namespace ta = sim::dev::ta;

BusSlots g_slots;
uint32_t g_phyAddress = 0;
OwnershipCounts g_ownership;
uint32_t g_held = 0;
bool g_recording = false;
std::vector<RegisterWrite> g_writes;

constexpr uint32_t kStart = 1u << 31;
constexpr uint32_t kPolls = 200;
constexpr uint32_t kPollUs = 10;

uint32_t Reg(PaxAdapterHandle h, uint32_t offset) {
    uint32_t value = 0;
    PaxReadMacRegister32(h, offset, &value);
    return value;
}

void SetReg(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(h, offset, value);
}

// Starts a command of a bus master or the OTP and waits until its busy bit clears.
PaxStatus Run(PaxAdapterHandle h, uint32_t commandRegister, uint32_t command, uint32_t* after) {
    SetReg(h, commandRegister, command | kStart);
    for (uint32_t poll = 0; poll < kPolls; ++poll) {
        uint32_t value = Reg(h, commandRegister);
        if ((value & kStart) == 0) {
            if (after != nullptr) *after = value;
            return PAX_SUCCESS;
        }
        PaxSleepMicroseconds(kPollUs);
    }
    return PAX_TIMEOUT_ERROR;
}

// ---- MDIO and I2C -------------------------------------------------------------------------

PaxStatus Mdio(PaxAdapterHandle h, uint32_t device, uint32_t reg, bool write, uint16_t* value) {
    if (write) {
        SetReg(h, ta::kMdioData, *value);
        if (g_recording) g_writes.push_back({(device << 16) | (reg & 0xFFFF), *value});
    }
    uint32_t command = (reg & 0xFFFF) | (device & 0x1F) << 16 | (g_phyAddress & 0x1F) << 21 |
                       (write ? 1u << 26 : 0);
    PaxStatus status = Run(h, ta::kMdioCmd, command, nullptr);
    if (status == PAX_SUCCESS && !write) *value = static_cast<uint16_t>(Reg(h, ta::kMdioData));
    return status;
}

PaxStatus ReadPhy45(PaxAdapterHandle h, uint32_t device, uint32_t reg, uint16_t* value) {
    return Mdio(h, device, reg, false, value);
}

PaxStatus WritePhy45(PaxAdapterHandle h, uint32_t device, uint32_t reg, uint16_t value) {
    return Mdio(h, device, reg, true, &value);
}

PaxStatus SetPhyAddress(PaxAdapterHandle, uint32_t address) {
    g_phyAddress = address & 0x1F;
    return PAX_SUCCESS;
}

uint32_t GetPhyAddress(PaxAdapterHandle) {
    return g_phyAddress;
}

PaxStatus GetPhyId(PaxAdapterHandle h, uint32_t* id) {
    uint16_t high = 0;
    uint16_t low = 0;
    PaxStatus status = ReadPhy45(h, 1, 2, &high);
    if (status == PAX_SUCCESS) status = ReadPhy45(h, 1, 3, &low);
    if (status == PAX_SUCCESS) *id = static_cast<uint32_t>(high) << 16 | low;
    return status;
}

PaxStatus I2c(PaxAdapterHandle h, uint16_t reg, bool write, uint16_t* value, uint8_t address) {
    if (write) {
        SetReg(h, ta::kI2cData, *value);
        if (g_recording) g_writes.push_back({reg, *value});
    }
    uint32_t command = reg | static_cast<uint32_t>(address & 0xFE) << 16 | (write ? 1u << 24 : 0);
    uint32_t after = 0;
    PaxStatus status = Run(h, ta::kI2cCmd, command, &after);
    if (status != PAX_SUCCESS) return status;
    if ((after & (1u << 30)) != 0) return PAX_HARDWARE_FAILURE;  // nobody acknowledged
    if (!write) *value = static_cast<uint16_t>(Reg(h, ta::kI2cData));
    return PAX_SUCCESS;
}

PaxStatus ReadI2c(PaxAdapterHandle h, uint16_t reg, uint16_t* value, uint8_t address) {
    return I2c(h, reg, false, value, address);
}

PaxStatus WriteI2c(PaxAdapterHandle h, uint16_t reg, uint16_t value, uint8_t address) {
    return I2c(h, reg, true, &value, address);
}

// The EEPROM PHY's ownership: a family semaphore that only counts here.
PaxStatus AcquireEeprom(PaxAdapterHandle) {
    ++g_ownership.acquires;
    if (++g_held > g_ownership.deepest) g_ownership.deepest = g_held;
    return PAX_SUCCESS;
}

PaxStatus ReleaseEeprom(PaxAdapterHandle) {
    ++g_ownership.releases;
    if (g_held > 0) --g_held;
    return PAX_SUCCESS;
}

// ---- OTP ----------------------------------------------------------------------------------

PaxStatus OtpCommand(PaxAdapterHandle h, uint32_t address, uint32_t op, uint32_t* data) {
    uint32_t after = 0;
    PaxStatus status = Run(h, ta::kOtpCtl, (address & 0xFFFF) | op << 16, &after);
    if (status != PAX_SUCCESS) return status;
    if ((after & (1u << 30)) != 0) return PAX_OTP_ACCESS_FAILED;
    if (data != nullptr) *data = Reg(h, ta::kOtpData);
    return PAX_SUCCESS;
}

PaxStatus DetectOtp(PaxAdapterHandle h) {
    uint32_t info = Reg(h, ta::kOtpInfo);
    PaxOtpInfo& otp = PaxGetAdapterStructure(h)->OtpInfo;
    otp.BytesPerWord = static_cast<uint8_t>(info >> 24);
    otp.WordCount = static_cast<uint16_t>(info);
    otp.WordsPerLockBit = static_cast<uint8_t>(info >> 16);
    otp.ProgramTiming = 10;
    return PAX_SUCCESS;
}

PaxStatus IsOtpAvailable(PaxAdapterHandle h, bool* available) {
    *available = PaxGetAdapterStructure(h)->OtpInfo.WordCount != 0;
    return PAX_SUCCESS;
}

uint32_t BlockOf(PaxAdapterHandle h, uint32_t byteOffset) {
    const PaxOtpInfo& otp = PaxGetAdapterStructure(h)->OtpInfo;
    return byteOffset / (static_cast<uint32_t>(otp.BytesPerWord) * otp.WordsPerLockBit);
}

PaxStatus ReadOtpWord(PaxAdapterHandle h, uint32_t offset, uint32_t* value) {
    return OtpCommand(h, offset / 4, 0, value);
}

PaxStatus WriteOtpWord(PaxAdapterHandle h, uint32_t offset, uint32_t value) {
    SetReg(h, ta::kOtpData, value);
    return OtpCommand(h, offset / 4, 1, nullptr);
}

PaxStatus GetLockBit(PaxAdapterHandle h, uint32_t offset, bool* set) {
    uint32_t data = 0;
    PaxStatus status = OtpCommand(h, BlockOf(h, offset), 2, &data);
    if (status == PAX_SUCCESS) *set = (data & 1) != 0;
    return status;
}

PaxStatus SetLockBit(PaxAdapterHandle h, uint32_t offset, bool set) {
    if (!set) return PAX_SUCCESS;
    return OtpCommand(h, BlockOf(h, offset), 3, nullptr);
}

// ---- The filler ---------------------------------------------------------------------------

void FillBusSlots(PaxAdapterHandle h) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(h);
    PaxDispatchSlots& s = adapter->Slots;
    g_phyAddress = g_slots.phyAddress;
    s.ReadPhyRegister16Ex = ReadPhy45;
    s.WritePhyRegister16Ex = WritePhy45;
    s.SetPhyAddress = SetPhyAddress;
    s.GetPhyAddress = GetPhyAddress;
    s.GetPhyId = GetPhyId;
    s.ReadI2CCombined = ReadI2c;
    s.WriteI2CCombined = WriteI2c;

    switch (g_slots.phyNvm) {
        case PhyNvm::kNone:
            break;
        case PhyNvm::kFlash:
            adapter->PhyNvmType = PAX_PHY_NVM_FLASH;
            s.AcquirePhyFlashOwnership = _PaxAquantiaPreparePhyFlash;
            s.ReleasePhyFlashOwnership = _PaxAquantiaReleasePhyFlash;
            s.GetPhyFlashInfo = _PaxAquantiaDetectPhyFlash;
            s.ReadPhyFlash8 = _PaxAquantiaReadPhyFlash8;
            s.WritePhyFlash8 = _PaxAquantiaWritePhyFlash8;
            s.ReadPhyFlash16 = _PaxReadPhyFlash16;
            s.ReadPhyFlash32 = _PaxReadPhyFlash32;
            s.WritePhyFlash16 = _PaxWritePhyFlash16;
            s.WritePhyFlash32 = _PaxWritePhyFlash32;
            s.ReadPhyFlashImage = _PaxAquantiaReadPhyFlashImage;
            s.WritePhyFlashImage = _PaxAquantiaWritePhyFlashImage;
            s.ErasePhyFlash = _PaxAquantiaErasePhyFlash;
            s.GetExternalPhyFirmwareVersion = _PaxAquantiaGetExternalPhyFirmwareVersion;
            s.ResetPhy = _PaxCortinaResetPhy;
            break;
        case PhyNvm::kEepromMdio:
        case PhyNvm::kEepromI2c: {
            bool i2c = g_slots.phyNvm == PhyNvm::kEepromI2c;
            adapter->PhyNvmType = PAX_PHY_NVM_EEPROM;
            s.AcquirePhyFlashOwnership = AcquireEeprom;
            s.ReleasePhyFlashOwnership = ReleaseEeprom;
            s.ReadPhyRegister16 =
                i2c ? _PaxCortinaReadPhyRegister16I2C : _PaxCortinaReadPhyRegister16Mdio;
            s.WritePhyRegister16 =
                i2c ? _PaxCortinaWritePhyRegister16I2C : _PaxCortinaWritePhyRegister16Mdio;
            if (i2c) s.GetPhyAddress = _PaxCortinaGetPhyAddress;
            s.GetPhyEepromInfo =
                i2c ? _PaxCortinaDetectI2CPhyEeprom : _PaxCortinaDetectMdioPhyEeprom;
            s.ReadPhyEeprom8 = _PaxCortinaReadPhyEeprom8;
            s.WritePhyEeprom8 = _PaxCortinaWritePhyEeprom8;
            s.ReadPhyEepromImage = _PaxCortinaReadPhyEepromImage;
            s.WritePhyEepromImage = _PaxCortinaWritePhyEepromImage;
            s.ErasePhyEeprom = _PaxCortinaErasePhyEeprom;
            s.GetExternalPhyFirmwareVersion = _PaxCortinaGetPhyFirmwareVersion;
            break;
        }
    }

    if (g_slots.otp) {
        s.DetectOtp = DetectOtp;
        s.IsOtpAvailable = IsOtpAvailable;
        s.ReadOtp32 = ReadOtpWord;
        s.WriteOtp32 = WriteOtpWord;
        s.GetOtpLockBit = GetLockBit;
        s.SetOtpLockBit = SetLockBit;
        s.GetOtpSize = _PaxGetOtpSize;
        s.ReadOtp = _PaxReadOtp;
        s.WriteOtp = _PaxWriteOtp;
        s.GetAvailableOtpSize = _PaxGetAvailableOtpSize;
        DetectOtp(h);
    }
}

}  // namespace

void UseBusSlots(const BusSlots& slots) {
    g_slots = slots;
    g_ownership = {};
    g_held = 0;
    g_writes.clear();
    g_recording = false;
    TestFamily::SetSlotFiller(FillBusSlots);
}

OwnershipCounts EepromOwnership() {
    return g_ownership;
}

void RecordPhyWrites(bool on) {
    g_recording = on;
    if (on) g_writes.clear();
}

const std::vector<RegisterWrite>& PhyWrites() {
    return g_writes;
}

bool AddTestAdapterMemory(const Root& root, const std::string& memory, nlohmann::json spec,
                          const nlohmann::json& params, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    std::string path = root.path() + "/machine.json";
    nlohmann::json machine;
    if (!sim::ReadMachineJson(path, &machine, error)) return false;
    sim::RegisterBuiltinModels();
    const sim::ModelInfo* model = sim::FindModel("test-adapter");
    if (model == nullptr) {
        *error = "no test-adapter model";
        return false;
    }
    for (nlohmann::json& f : machine["functions"]) {
        if (f.value("model", "") != "test-adapter") continue;
        std::string file = "nvm/test-" + memory + ".bin";
        spec["file"] = file;
        f["memories"][memory] = spec;
        for (auto& [key, value] : params.items()) f["params"][key] = value;
        std::vector<uint8_t> image;
        if (!model->makeImage(memory, f, &image, error)) return false;
        if (!testsupport::WriteFile(root.path() + "/" + file,
                                    std::string(image.begin(), image.end()))) {
            *error = "cannot write " + file;
            return false;
        }
        std::ofstream(path) << machine.dump(2);
        return true;
    }
    *error = "the machine has no test adapter";
    return false;
}

bool InjectLiveFault(uint32_t locationWord, const std::string& spec, std::string* error) {
    std::string scratch;
    if (error == nullptr) error = &scratch;
    sim::Machine* machine = pdrv::detail::WindowMachine();
    sim::Device* device =
        machine != nullptr ? machine->Model(sim::FromLocationWord(locationWord)) : nullptr;
    if (device == nullptr) {
        *error = "no running model at that location";
        return false;
    }
    return device->InjectFault(spec, error);
}

}  // namespace paxtest
