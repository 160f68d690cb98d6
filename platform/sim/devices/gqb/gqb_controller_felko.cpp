// The felko family's part of the gigabit controller model (MAC types 26 and up): the link mode of
// the extended control register, the MDIO configuration of an external SGMII PHY, the
// software/firmware semaphore with the firmware's half, the NVM access-error flags, the
// manageability configuration-done bits, the PCS link of SerDes ports, the bit-banged I2C bus
// with its thermal sensor and the internal thermal registers, and the registers the family's
// reset, initialisation, EEE and pool helpers write (kept as plain storage). It also makes the
// family's EEPROM image.
//
// params (felko family, all optional):
//   "link_mode": "copper" | "serdes" | "sgmii" | "sfp"  (default from "media")
//   "nvm_access_errors": <EECD bits 15-17 set at power-on>
//   "mng_config_done": true       the firmware's configuration cycle has run (register 0x1010)
//   "pcs_2500": false             the PCS link shows the 2.5 Gb/s indication in STATUS
//   "thermal": {"temperature": 40, "caution": 90, "max_op": 105}  the internal sensor
//             (the temperature -256..255), with "ignores_hysteresis": true its alarms clearing
//             as soon as the temperature is back at their threshold
//   "thermal_sensor": {"temperatures": [t0, t1, t2, t3]} or true: the external sensor at 0xF8
// The internal sensor's registers: 0x8100 the temperature (bits 8:0, two's complement), the
// override 0x811C's (bit 31 on) or the sensor's; 0x8104, 0x8108 and 0x810C the low, middle and
// high alarm thresholds (bits 7:0 the threshold, 23:16 the hysteresis; they reset to max_op, 0
// and caution); 0x8110 RO the alarms (bit 30 low, 1 middle, 0 high): an alarm rises above its
// threshold and falls below the threshold less the hysteresis.
// EEE (Telva and later): with 0x0E30 bits 16-18 all set and the link up with EEE negotiated
// (0x0E38 bit 2 or 3 advertised to a link partner, or in PHY or MAC loopback forced by 0x0E30
// bit 28), the link rests in low power idle from 50 us after the last frame the port sent or
// received: 0x0E30 bits 30 and 31 (read only) show it, bit 29 the negotiation. The EEE
// registers keep their values across a device reset. Faults eee.no-lpi (the link never enters
// LPI) and eee.stuck-lpi (traffic does not take it out of LPI).
// An SGMII PHY on the external MDIO (link mode "sgmii", phy.bus "mdio") is announced in MDICNFG
// (bit 31 and the address in bits 21-25) or, on felko and felku, in MDIC bit 31 and its address
// field.
#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint32_t kCtrlExtLinkSerdes = 0x400000;
constexpr uint32_t kCtrlExtLinkSgmii = 0x800000;
constexpr uint32_t kCtrlExtLinkSfp = 0xC00000;
constexpr uint32_t kMdicnfg = 0x0E04;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kMngCfgStatus = 0x1010;
constexpr uint32_t kAllPortsConfigured = 0x3C0000;
constexpr uint32_t kI2cParams = 0x102C;
constexpr uint32_t kPcsLctl = 0x4208;
constexpr uint32_t kPcsAnEnable = 0x10000;
constexpr uint64_t kPcsAutonegNs = 20'000'000;

// I2C parameter register
constexpr uint32_t kI2cClkOut = 0x200;
constexpr uint32_t kI2cDataOut = 0x400;
constexpr uint32_t kI2cDataOeN = 0x800;
constexpr uint32_t kI2cDataIn = 0x1000;
constexpr uint32_t kI2cClkIn = 0x4000;

// Plain registers the family's routines write and read back.
constexpr uint32_t kFelkoPlain[] = {
    0x0404,                          // extended transmit control
    0x0E14, 0x0E30, 0x0E34, 0x0E38,  // PHY power management, EEE
    0x4200,                          // PCS configuration
    0x5004, 0x5008, 0x581C, 0x5B30,  // flush helpers, pool control, function state
    0x3500, 0x5ACC,                  // per-function switch registers
};
constexpr uint32_t kCtrl8Registers[] = {0x5B44, 0x5B48, 0x5B4C};
constexpr uint32_t kThermalStatus = 0x8100;
constexpr uint32_t kThermalLow = 0x8104;
constexpr uint32_t kThermalMiddle = 0x8108;
constexpr uint32_t kThermalHigh = 0x810C;
constexpr uint32_t kThermalAlarms = 0x8110;
constexpr uint32_t kThermalOverride = 0x811C;
constexpr uint32_t kThermalOverrideOn = 1u << 31;
constexpr uint32_t kThermalReading = 0x1FF;
constexpr uint32_t kEeeControl = 0x0E30;
constexpr uint32_t kEeeEnable = 0x70000, kEeeForced = 1u << 28, kEeeNegotiated = 1u << 29;
constexpr uint32_t kEeeLpi = 3u << 30, kEeeStatusBits = kEeeNegotiated | kEeeLpi;
constexpr uint32_t kEeeAdvertise = 0x0E38, kEeeAdvertised = 0xC;
constexpr uint64_t kLpiEntryNs = 50'000;
constexpr uint32_t kRctlLoopbackModes = 3u << 6;

uint64_t Now() {
    return Clock::NowNs();
}

}  // namespace

bool GqbController::Felko() const {
    return macType_ >= gqbm::kMacFelko;
}

void GqbController::SetFirmwareSwfw(uint16_t resources) {
    std::lock_guard<ModelLock> lock(mutex_);
    fwSwfw_ = resources;
}

void GqbController::SetFwsm(uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    regs_.Set(0x5B54, value);
}

uint32_t GqbController::AutoReadSection() const {
    if (macType_ < gqbm::kMacFelme || macType_ > gqbm::kMacTelvo) return 0;
    return gqbm::FelkoSection(lanFunction_);
}

bool GqbController::ConfigureFelko(const nlohmann::json& params, std::string* error) {
    std::string linkMode = media_ == Media::kCopper ? "copper" : "serdes";
    if (params.is_object() && params.contains("link_mode")) {
        if (!params["link_mode"].is_string()) {
            *error = "gqb-controller: params.link_mode is not a string";
            return false;
        }
        linkMode = params["link_mode"].get<std::string>();
    }
    if (linkMode == "copper")
        ctrlExtReset_ = 0;
    else if (linkMode == "serdes")
        ctrlExtReset_ = kCtrlExtLinkSerdes;
    else if (linkMode == "sgmii")
        ctrlExtReset_ = kCtrlExtLinkSgmii;
    else if (linkMode == "sfp")
        ctrlExtReset_ = kCtrlExtLinkSfp;
    else {
        *error =
            "gqb-controller: params.link_mode is '" + linkMode + "' (copper, serdes, sgmii, sfp)";
        return false;
    }
    if (linkMode == "sgmii" && phy_ && !phyOnI2c_) {
        const uint32_t address = uint32_t{phy_->address()} << 21;
        if (macType_ <= gqbm::kMacFelku) {
            mdicDest_ = 0x80000000 | address;
        } else {
            mdicnfgReset_ = 0x80000000 | address;
        }
    }
    uint64_t errors = 0;
    if (!OptionalNumber(params, "nvm_access_errors", 0x38000, &errors, "gqb-controller params",
                        error))
        return false;
    eecdErrors_ = static_cast<uint32_t>(errors) & 0x38000;
    auto flag = [&](const char* key, bool* out) {
        if (!params.is_object() || !params.contains(key)) return true;
        if (!params[key].is_boolean()) {
            *error = std::string("gqb-controller: params.") + key + " is not true or false";
            return false;
        }
        *out = params[key].get<bool>();
        return true;
    };
    if (!flag("mng_config_done", &mngConfigDone_) || !flag("pcs_2500", &pcs2500_)) return false;

    if (params.is_object() && params.contains("thermal")) {
        const nlohmann::json& t = params["thermal"];
        static constexpr const char* kKeys[3] = {"temperature", "caution", "max_op"};
        const bool below = t.is_object() && t.contains("temperature") &&
                           t["temperature"].is_number_integer() &&
                           t["temperature"].get<int64_t>() < 0;
        for (int i = below ? 1 : 0; i < 3; ++i) {
            uint64_t v = thermal_[i];
            if (!OptionalNumber(t, kKeys[i], 0xFF, &v, "params.thermal", error)) return false;
            thermal_[i] = static_cast<uint32_t>(v);
        }
        if (below) {
            const int64_t v = t["temperature"].get<int64_t>();
            if (v < -256) {
                *error = "gqb-controller: params.thermal.temperature is below -256";
                return false;
            }
            thermal_[0] = static_cast<uint32_t>(v) & kThermalReading;
        }
        if (t.is_object() && t.contains("ignores_hysteresis")) {
            if (!t["ignores_hysteresis"].is_boolean()) {
                *error = "gqb-controller: params.thermal.ignores_hysteresis is not true or false";
                return false;
            }
            thermalNoHysteresis_ = t["ignores_hysteresis"].get<bool>();
        }
    }
    bool sensor = false;
    nlohmann::json temperatures = nlohmann::json::array();
    if (params.is_object() && params.contains("thermal_sensor")) {
        const nlohmann::json& s = params["thermal_sensor"];
        if (s.is_boolean()) {
            sensor = s.get<bool>();
        } else if (s.is_object()) {
            sensor = true;
            temperatures = s.value("temperatures", nlohmann::json::array());
        } else {
            *error = "gqb-controller: params.thermal_sensor is neither true, false nor an object";
            return false;
        }
    }
    i2cBus_ = std::make_unique<I2cBitBangBus>(sensor);
    static constexpr uint8_t kTemperatureOffsets[4] = {0x00, 0x01, 0x23, 0x2A};
    if (!temperatures.is_array() || temperatures.size() > 4) {
        *error = "gqb-controller: params.thermal_sensor.temperatures is not a list of up to 4";
        return false;
    }
    for (size_t i = 0; i < temperatures.size(); ++i) {
        uint64_t v = 0;
        if (!ParseNumber(temperatures[i], 0xFF, &v)) {
            *error = "gqb-controller: params.thermal_sensor.temperatures holds a bad value";
            return false;
        }
        i2cBus_->sensor()[kTemperatureOffsets[i]] = static_cast<uint8_t>(v);
    }
    return true;
}

uint32_t GqbController::Temperature() const {
    const uint32_t override = regs_.Get(kThermalOverride);
    return (override & kThermalOverrideOn) != 0 ? override & kThermalReading : thermal_[0];
}

// The alarms follow the temperature whenever software looks at them or moves the override; each
// keeps its state between its threshold and the threshold less its hysteresis.
uint32_t GqbController::ThermalAlarms() {
    const uint32_t raw = Temperature();
    const int32_t t =
        (raw & 0x100) != 0 ? static_cast<int32_t>(raw) - 0x200 : static_cast<int32_t>(raw);
    static constexpr struct {
        uint32_t offset;
        uint32_t alarm;
    } kAlarms[] = {{kThermalLow, 1u << 30}, {kThermalMiddle, 1u << 1}, {kThermalHigh, 1u << 0}};
    for (const auto& a : kAlarms) {
        const uint32_t threshold = regs_.Get(a.offset);
        const int32_t level = static_cast<int32_t>(threshold & 0xFF);
        const int32_t hysteresis =
            thermalNoHysteresis_ ? 0 : static_cast<int32_t>(threshold >> 16 & 0xFF);
        if (t > level)
            thermalAlarms_ |= a.alarm;
        else if (t < level - hysteresis || (thermalNoHysteresis_ && t <= level))
            thermalAlarms_ &= ~a.alarm;
    }
    return thermalAlarms_;
}

bool GqbController::PcsLinkUp() {
    if (media_ != Media::kSerdes || !Signal()) return false;
    if ((regs_.Get(kPcsLctl) & kPcsAnEnable) == 0) return true;
    return partner_.autoneg && Now() >= pcsChangeNs_ + kPcsAutonegNs;
}

uint32_t GqbController::EeeStatus(uint32_t control) {
    if ((control & kEeeEnable) != kEeeEnable || !(Status() & 0x2)) return 0;
    const bool loopback =
        (regs_.Get(0x0100) & kRctlLoopbackModes) != 0 || (phy_ != nullptr && phy_->Loopback());
    const bool negotiated =
        loopback ? (control & kEeeForced) != 0 : (regs_.Get(kEeeAdvertise) & kEeeAdvertised) != 0;
    if (!negotiated) return 0;
    const bool idle = Now() - lastTrafficNs_ >= kLpiEntryNs;
    if (eeeNoLpi_ || !(idle || eeeStuckLpi_)) return kEeeNegotiated;
    return kEeeNegotiated | kEeeLpi;
}

void GqbController::AddFelkoRegisters() {
    auto plain = [this](uint32_t offset, const char* name, uint32_t reset = 0) {
        regs_.Add({.offset = offset, .name = name, .reset = reset});
    };
    // Added first, so the plain block below leaves it as it is.
    if (macType_ >= gqbm::kMacTelva && !MailboxVf())
        regs_.Add({.offset = kEeeControl,
                   .name = "EEER",
                   .readOnly = kEeeStatusBits,
                   .onRead = [this](uint32_t stored) { return stored | EeeStatus(stored); }});
    for (uint32_t offset : kFelkoPlain) plain(offset, "FELKO");
    if (macType_ == gqbm::kMacFelko) {
        // The circuit-breaker registers keep only their fields' bits (a bit that reads 1 and
        // takes no write, in the two mode registers); added first, so the plain blocks below
        // leave them as they are.
        const struct {
            uint32_t first, count, writable, fixed;
        } kBreakerFields[] = {
            {0xA87C, 1, 0xE, 0x1},       {0xAC7C, 1, 0xE, 0x1},       {0xA040, 32, 0x1003, 0},
            {0xA800, 31, 0x0303037F, 0}, {0xAC00, 31, 0x0303037F, 0}, {0xA940, 31, 0x8000003F, 0},
            {0xAD40, 31, 0x8000003F, 0}, {0xAA40, 31, 0xFF, 0},       {0xAE40, 31, 0xFF, 0},
            {0xAAC0, 31, 0x3F, 0},       {0xAEC0, 31, 0x3F, 0},       {0xAB40, 31, 0xFFF, 0},
            {0xAF40, 31, 0xFFF, 0},
        };
        for (const auto& f : kBreakerFields)
            for (uint32_t i = 0; i < f.count; ++i)
                regs_.Add({.offset = f.first + 4 * i,
                           .name = "CB",
                           .reset = f.fixed,
                           .readOnly = ~f.writable});
    }
    plain(0xA000, "UTA", macType_ == gqbm::kMacFelko && breakerOn_ ? 3 : 0);
    for (uint32_t i = 1; i < 128; ++i) plain(0xA000 + 4 * i, "UTA");
    // The rest of felko's circuit-breaker block (gqb_packet_engine.h), and its capability bit.
    if (macType_ == gqbm::kMacFelko) {
        for (uint32_t offset = 0xA800; offset < 0xB000; offset += 4) plain(offset, "CB");
        regs_.Add({.offset = 0x5B84, .name = "MNG_CAP", .reset = 0x8, .readOnly = ~0u});
    }
    for (uint32_t offset = 0x4100; offset < 0x4140; offset += 4)
        regs_.Add({.offset = offset, .name = "STATISTIC", .readOnly = ~0u, .readClear = ~0u});
    regs_.Add({.offset = 0x4228, .name = "STATISTIC", .readOnly = ~0u, .readClear = ~0u});
    plain(kMdicnfg, "MDICNFG", mdicnfgReset_);
    for (uint32_t offset : kCtrl8Registers)
        regs_.Add({.offset = offset, .name = "CTRL8", .onRead = [](uint32_t stored) {
                       return stored | 0x80000000u;
                   }});
    AddSwFwRegisters();
    regs_.Add(
        {.offset = kThermalStatus, .name = "THERMAL", .readOnly = ~0u, .onRead = [this](uint32_t) {
             return Temperature();
         }});
    plain(kThermalLow, "THERMAL", thermal_[2]);
    plain(kThermalMiddle, "THERMAL");
    plain(kThermalHigh, "THERMAL", thermal_[1]);
    regs_.Add(
        {.offset = kThermalAlarms, .name = "THERMAL", .readOnly = ~0u, .onRead = [this](uint32_t) {
             return ThermalAlarms();
         }});
    regs_.Add({.offset = kThermalOverride,
               .name = "THERMAL",
               .onWrite = [this](const RegisterWrite&, uint32_t*) { ThermalAlarms(); }});
    regs_.Add({.offset = kI2cParams,
               .name = "I2CPARAMS",
               .readOnly = kI2cDataIn | kI2cClkIn,
               .onRead =
                   [this](uint32_t stored) {
                       return (stored & ~(kI2cDataIn | kI2cClkIn)) |
                              (i2cBus_->Data() ? kI2cDataIn : 0) |
                              (i2cBus_->Clock() ? kI2cClkIn : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       const bool data = (*stored & kI2cDataOeN) || (*stored & kI2cDataOut);
                       i2cBus_->Drive((*stored & kI2cClkOut) != 0, data);
                   }});
}

// The software/firmware semaphore (with the firmware's half) and the manageability
// configuration-done bits, which the gravlan and felka families use as well.
void GqbController::AddSwFwRegisters() {
    regs_.Add({.offset = kSwFwSync,
               .name = "SW_FW_SYNC",
               .readOnly = 0xFFFF0000,
               .onRead = [this](uint32_t stored) { return stored | uint32_t{fwSwfw_} << 16; },
               .onWrite = [this](const RegisterWrite&, uint32_t*) { ++stats_.swfwWrites; }});
    regs_.Add({.offset = kMngCfgStatus,
               .name = "MNG_CFG_STATUS",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) { return mngConfigDone_ ? kAllPortsConfigured : 0u; }});
}

// ---- The image ----------------------------------------------------------------------------------

namespace gqbm {

bool MakeFelkoImage(uint32_t macType, const std::array<uint8_t, 6>& mac,
                    const nlohmann::json& params, std::vector<uint16_t>* words,
                    std::string* error) {
    std::vector<uint16_t>& w = *words;
    if (w.size() < kFelkoImageWords) {
        *error = "gqb-controller: a felko-family image needs an EEPROM of at least " +
                 std::to_string(kFelkoImageWords) + " words";
        return false;
    }
    uint64_t version = kFelkoImageVersion, etrack = kFelkoImageEtrack;
    if (!OptionalNumber(params, "image_version", 0xFFFF, &version, "params", error) ||
        !OptionalNumber(params, "etrack", 0xFFFFFFFF, &etrack, "params", error))
        return false;

    const bool perPort = macType >= gqbm::kMacFelme;
    const uint32_t ports = perPort ? 4 : 1;
    for (uint32_t port = 0; port < 4; ++port) {
        const uint16_t s = FelkoSection(port);
        std::array<uint8_t, 6> address = mac;
        address[5] = static_cast<uint8_t>(address[5] + port);
        for (int i = 0; i < 3; ++i)
            w[s + i] = static_cast<uint16_t>(address[2 * i] | address[2 * i + 1] << 8);
        w[s + 0x24] = 0x0080;  // initialisation control 3 of the port
        if (port == 0) continue;
        w[s + 0x03] = 0x0000;
        w[s + 0x04] = 0x8911;  // LED configuration of the port
        w[s + 0x0F] = kImageInitControl2;
    }
    w[0x03] = perPort ? 0x8000 : 0x0000;  // every port section is checksummed
    w[0x04] = 0x8911;                     // LED configuration
    w[0x05] = static_cast<uint16_t>(version);
    w[0x08] = kImagePba0;
    w[0x09] = kImagePba1;
    w[0x0A] = 0x4A08;  // initialisation control 1
    w[kSignatureWord12] = WithNvmSignature(kSignatureWord12, w[kSignatureWord12]);
    w[0x0F] = kImageInitControl2;
    w[0x14] = 0x0480;
    for (uint32_t i = 0x30; i <= 0x36; ++i) w[i] = static_cast<uint16_t>(0x0100 + i);  // boot
    for (uint32_t i = 0x38; i <= 0x3B; ++i) w[i] = static_cast<uint16_t>(0x0200 + i);
    w[0x37] = 0xFFFF;  // no alternate MAC addresses
    w[0x3C] = 0xFFFF;
    // The combined-version block: its length in bytes in word 1, the option-ROM version at
    // words 0x83 and 0x84 of it.
    w[0x3D] = kFelkoComboPointer;
    w[kFelkoComboPointer] = 0x0001;
    w[kFelkoComboPointer + 1] = 0x0110;
    for (uint32_t i = 2; i < 0x88; ++i) w[kFelkoComboPointer + i] = 0x0000;
    w[kFelkoComboPointer + 0x83] = 0x0110;
    w[kFelkoComboPointer + 0x84] = 0x0203;
    // Telva's thermal sensors: two fitted, a low-threshold delta of 5.
    if (macType == gqbm::kMacTelva) {
        w[0x3E] = kFelkoThermalPointer;
        w[kFelkoThermalPointer] = 0x0142;
        w[kFelkoThermalPointer + 1] = 0x045A;  // index 0, location 1, limit 90
        w[kFelkoThermalPointer + 2] = 0x095F;  // index 1, location 2, limit 95
    } else {
        w[0x3E] = 0xFFFF;
    }
    w[0x42] = static_cast<uint16_t>(etrack);
    w[0x43] = static_cast<uint16_t>(etrack >> 16);
    for (uint32_t port = 0; port < ports; ++port) {
        const uint16_t s = FelkoSection(port);
        uint16_t sum = 0;
        for (uint32_t i = 0; i < 0x3F; ++i) sum = static_cast<uint16_t>(sum + w[s + i]);
        w[s + 0x3F] = static_cast<uint16_t>(0xBABA - sum);
    }
    return true;
}

}  // namespace gqbm

}  // namespace sim::dev
