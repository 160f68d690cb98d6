/*
 * Simulates the register interface of a range of gigabit network controllers, with their EEPROM,
 * PHY, link state and firmware semaphores. Create first runs Configure, which parses the
 * parameters and opens the memories, and then AddRegisters, whose definitions and callbacks depend
 * on what Configure set up. Bus accesses come in through the memory and I/O read and write
 * methods, which take the shared mutex, sync the cable and then reach a flash window or the
 * register file. Slow commands run on no timer: the write stores a completion time, and a later
 * read compares it with the clock and finishes the work. A device reset restores the register
 * defaults and then loads the station address from the NVM again.
 */
#include "platform/sim/devices/gqb/gqb_controller.h"

#include <algorithm>
#include <cstdio>

#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev {

namespace {

// Registers.
constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kEecd = 0x0010;
constexpr uint32_t kEerd = 0x0014;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kMdic = 0x0020;
constexpr uint32_t kMphyCtrl = 0x0024;
constexpr uint32_t kTmsn = 0x0034;
constexpr uint32_t kIcr = 0x00C0;
constexpr uint32_t kIcs = 0x00C8;
constexpr uint32_t kIms = 0x00D0;
constexpr uint32_t kImc = 0x00D8;
constexpr uint32_t kTxcw = 0x0178;
constexpr uint32_t kRxcw = 0x0180;
constexpr uint32_t kLedctl = 0x0E00;
constexpr uint32_t kMphyData = 0x0E10;
constexpr uint32_t kExtcnf = 0x0F00;
constexpr uint32_t kI2ccmd = 0x1028;
constexpr uint32_t kEewr = 0x102C;
constexpr uint32_t kPcsLctl = 0x4208;
constexpr uint32_t kPcsLstat = 0x420C;
constexpr uint32_t kPcsAnadv = 0x4218;
constexpr uint32_t kPcsLpab = 0x421C;
constexpr uint32_t kMta = 0x5200;
constexpr uint32_t kRa = 0x5400;
constexpr uint32_t kRa2 = 0x54E0;
constexpr uint32_t kVfta = 0x5600;
constexpr uint32_t kManc = 0x5820;
constexpr uint32_t kGcr = 0x5B00;
constexpr uint32_t kSwsm = 0x5B50;
constexpr uint32_t kFwsm = 0x5B54;

// CTRL
constexpr uint32_t kCtrlFd = 1u << 0;
constexpr uint32_t kCtrlLinkReset = 1u << 3;
constexpr uint32_t kCtrlAsde = 1u << 5;
constexpr uint32_t kCtrlSetLinkUp = 1u << 6;
constexpr uint32_t kCtrlSpeedMask = 3u << 8;
constexpr uint32_t kCtrlSpeed1000 = 2u << 8;
constexpr uint32_t kCtrlForceSpeed = 1u << 11;
constexpr uint32_t kCtrlForceDuplex = 1u << 12;
constexpr uint32_t kCtrlSwdpin1 = 1u << 19;
constexpr uint32_t kCtrlMdioData = 1u << 20;
constexpr uint32_t kCtrlMdc = 1u << 21;
// Bit 24 has two meanings, so the CTRL write callback must choose: with mdio_ present it is the
// direction of the data pin, otherwise, on a Quessel PHY, it is the power-down line.
constexpr uint32_t kCtrlMdioDir = 1u << 24;
constexpr uint32_t kCtrlPhyPowerDown = 1u << 24;  // where the PHY is the Quessel one
constexpr uint32_t kCtrlDeviceReset = 1u << 26;
constexpr uint32_t kCtrlPhyReset = 1u << 31;

// STATUS
constexpr uint32_t kStatusFd = 1u << 0;
constexpr uint32_t kStatusLinkUp = 1u << 1;
constexpr uint32_t kStatusSpeed100 = 1u << 6;
constexpr uint32_t kStatusSpeed1000 = 1u << 7;

// EECD
constexpr uint32_t kEecdSk = 1u << 0;
constexpr uint32_t kEecdCs = 1u << 1;
constexpr uint32_t kEecdDi = 1u << 2;
constexpr uint32_t kEecdDo = 1u << 3;
constexpr uint32_t kEecdReq = 1u << 6;
constexpr uint32_t kEecdGnt = 1u << 7;
// The mask covers the two-bit field at bits 4 and 5; kEecdFlashWritesOff below is the value 01 in
// that same field.
constexpr uint32_t kEecdFlashWrite = 0x30;         // write control of a flash behind the MAC
constexpr uint32_t kEecdFlashWritesOff = 1u << 4;  // the later parts' flash write enable: 01

// EERD / EEWR
constexpr uint32_t kEeStart = 1u << 0;
constexpr uint32_t kEeDone = 1u << 1;

// MDIC
constexpr uint32_t kMdicReady = 1u << 28;
constexpr uint32_t kMdicError = 1u << 30;

// I2CCMD
constexpr uint32_t kI2cRead = 1u << 27;
constexpr uint32_t kI2cReady = 1u << 29;
constexpr uint32_t kI2cError = 1u << 31;

constexpr uint32_t kTxcwAutoneg = 1u << 31;
constexpr uint32_t kRxcwConfig = 1u << 29;
constexpr uint32_t kRxcwSynch = 1u << 30;
constexpr uint32_t kSwsmSmbi = 1u << 0;
constexpr uint32_t kSwsmSwesmbi = 1u << 1;
constexpr uint32_t kExtcnfSwFlag = 1u << 5;
constexpr uint32_t kMancBlockPhyReset = 1u << 18;
constexpr uint32_t kRahValid = 1u << 31;

// The MPHY callbacks index with the address masked by 0xFFFF, so the array must hold at least this
// many words.
constexpr uint32_t kMphyWords = 0x10000;
// Configure and MakeImage both fall back to this address, so that a port without a configured one
// has the same address in mac_ and in its NVM image.
constexpr const char* kDefaultMac = "02:7a:5c:00:10:00";

uint64_t Now() {
    return Clock::NowNs();
}

// Turns a list of mode names into a bit mask. The mask is cleared first, so an empty list means no
// speed at all rather than the default, and a name given twice does no harm because the bits are
// ORed. For example, ["100f", "1000f"] gives k100Full | k1000Full. After a failure *speeds may
// hold the modes read so far.
bool ParseSpeeds(const nlohmann::json& list, uint16_t* speeds, std::string* error) {
    static constexpr struct {
        const char* name;
        uint16_t bit;
    } kNames[] = {{"10h", gphy::k10Half},   {"10f", gphy::k10Full},     {"100h", gphy::k100Half},
                  {"100f", gphy::k100Full}, {"1000h", gphy::k1000Half}, {"1000f", gphy::k1000Full}};
    if (!list.is_array()) {
        *error = "link_partner.speeds is not a list";
        return false;
    }
    *speeds = 0;
    for (const nlohmann::json& s : list) {
        bool known = false;
        for (const auto& n : kNames) {
            if (s.is_string() && s.get<std::string>() == n.name) {
                *speeds |= n.bit;
                known = true;
            }
        }
        if (!known) {
            *error = "link_partner.speeds: unknown speed " + s.dump() +
                     " (10h, 10f, 100h, 100f, 1000h, 1000f)";
            return false;
        }
    }
    return true;
}

// A missing key, or an `object` that is no JSON object, counts as success and leaves *out alone,
// so the caller sets the default before the call. A key that is present with null is an error,
// since null is not a boolean.
bool OptionalBool(const nlohmann::json& object, const char* key, bool* out,
                  const std::string& where, std::string* error) {
    if (!object.is_object() || !object.contains(key)) return true;
    if (!object[key].is_boolean()) {
        *error = where + "." + key + " is not true or false";
        return false;
    }
    *out = object[key].get<bool>();
    return true;
}

// Three cases: without the key the partner keeps its defaults, null unplugs it, and an object
// overrides just the fields it names. So an empty object changes nothing, while null leaves the
// other fields in place and clears `present`.
bool ParsePartner(const nlohmann::json& params, LinkPartner* partner, std::string* error) {
    if (!params.is_object() || !params.contains("link_partner")) return true;
    const nlohmann::json& p = params["link_partner"];
    if (p.is_null()) {
        partner->present = false;
        return true;
    }
    if (!p.is_object()) {
        *error = "params.link_partner is neither an object nor null";
        return false;
    }
    const std::string where = "params.link_partner";
    if (p.contains("speeds") && !ParseSpeeds(p["speeds"], &partner->speeds, error)) return false;
    return OptionalBool(p, "pause", &partner->pause, where, error) &&
           OptionalBool(p, "asym_pause", &partner->asymPause, where, error) &&
           OptionalBool(p, "autoneg", &partner->autoneg, where, error) &&
           OptionalBool(p, "mdix", &partner->mdix, where, error) &&
           OptionalBool(p, "polarity_reversed", &partner->polarityReversed, where, error) &&
           OptionalBool(p, "downshift", &partner->downshift, where, error);
}

// The PHY a port of the MAC type carries unless params.phy names another.
const char* DefaultPhyKind(uint32_t macType) {
    if (macType == gqbm::kMacFelka || macType == gqbm::kMacFelka2) return "rimb2";
    if (macType == gqbm::kMacFelki || macType == gqbm::kMacFelmo) return "qm2";
    if (macType == gqbm::kMacGravlan) return "gorlu";
    // The range test relies on the numeric order of the MAC type constants, as do the many
    // comparisons with < and >= further down; a new type has to be numbered within its family.
    if (macType >= gqbm::kMacUvarlan && macType <= gqbm::kMacUvazlan) return "qm";
    if (macType == gqbm::kMacWendallan) return "felma";
    if (macType == gqbm::kMacWendixlan) return "vzk11";
    if (macType == gqbm::kMacKosplan || macType == gqbm::kMacKosrlan) return "vzk12";
    if (macType == gqbm::kMacSabri || macType == gqbm::kMacSabriOtp) return "sabri";
    return "m88";
}

// The EEPROM part a memory entry names, one of the two kinds.
bool EepromPart(const nlohmann::json& spec, const MicrowirePart** mw, const SpiEepromPart** spi,
                std::string* error) {
    // Looks the name up in both part tables. On success at least one of *mw and *spi is set, and
    // the callers test mw first and take spi when it is null.
    if (!spec.is_object() || !spec.contains("part") || !spec["part"].is_string()) {
        *error = "gqb-controller memory 'eeprom' names no part";
        return false;
    }
    const std::string part = spec["part"].get<std::string>();
    *mw = FindMicrowirePart(part);
    *spi = FindSpiEepromPart(part);
    if (*mw == nullptr && *spi == nullptr) {
        *error = "gqb-controller memory 'eeprom': unknown part '" + part + "'";
        return false;
    }
    return true;
}

// Rounds down: 256 gives 8 and 300 gives 8 too, while 0 and 1 both give 0. The value must be below
// 2^31, as the loop would otherwise shift by 32.
uint32_t Log2(uint32_t value) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= value) ++n;
    return n;
}

// Builds the initial content of one memory. The tests go from the special families to the general
// case: the Sabri memories other than the EEPROM, the platform flash of the LAN-on-motherboard
// types, the flash behind the MAC, and last the EEPROM, which has one layout for felko to telvo
// and a simpler one for the rest.
bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    const uint32_t type = gqbm::MacTypeOfDevice(DeviceIdOf(function));
    // A Sabri EEPROM is not caught here: it falls through to the common EEPROM code at the end.
    if ((type == gqbm::kMacSabri || type == gqbm::kMacSabriOtp) && memory != "eeprom") {
        const nlohmann::json memories = function.value("memories", nlohmann::json::object());
        return sabri::MakeImage(memory, function, memories.contains("flash"), image, error);
    }
    if (memory == "flash" && type >= gqbm::kMacUvarlan && type <= gqbm::kMacKosrlan) {
        std::array<uint8_t, 6> mac{};
        if (!MacParam(function.value("params", nlohmann::json::object()), kDefaultMac,
                      "gqb-controller", &mac, error))
            return false;
        return gqbm::MakeLomImage(type, mac, function, image, error);
    }
    if (memory == "flash" && gqbm::FlashWindowBar(type) >= 0) {
        // The flash behind the MAC holds what software writes into it: it comes erased.
        const nlohmann::json memories = function.value("memories", nlohmann::json::object());
        const nlohmann::json spec = memories.value("flash", nlohmann::json::object());
        const SpiFlashPart* part =
            FindSpiFlashPart(spec.is_object() ? spec.value("part", std::string()) : std::string());
        if (part == nullptr) {
            *error = "gqb-controller memory 'flash' names no SPI flash part";
            return false;
        }
        image->assign(part->size, 0xFF);
        return true;
    }
    if (memory != "eeprom") {
        *error = "gqb-controller has no memory '" + memory + "' (it has eeprom)";
        return false;
    }
    const nlohmann::json memories = function.value("memories", nlohmann::json::object());
    const MicrowirePart* mw = nullptr;
    const SpiEepromPart* spi = nullptr;
    if (!EepromPart(memories.value("eeprom", nlohmann::json()), &mw, &spi, error)) return false;
    const uint32_t bytes = mw ? mw->words * 2 : spi->size;
    std::array<uint8_t, 6> mac{};
    if (!MacParam(function.value("params", nlohmann::json::object()), kDefaultMac, "gqb-controller",
                  &mac, error))
        return false;
    // Starting from 0xFFFF, the erased state, leaves the words that neither layout fills looking
    // unprogrammed.
    std::vector<uint16_t> words(bytes / 2, 0xFFFF);
    const uint32_t macType = gqbm::MacTypeOfDevice(DeviceIdOf(function));
    if (macType >= gqbm::kMacFelko && macType <= gqbm::kMacTelvo) {
        const nlohmann::json params = function.value("params", nlohmann::json::object());
        if (!gqbm::MakeFelkoImage(macType, mac, params, &words, error) ||
            !gqbm::AddExampleLayout(macType, params, &words, error))
            return false;
        image->assign(bytes, 0xFF);
        // Words go into the image low byte first, so 0x1234 becomes the bytes 34 12. AutoReadWord
        // puts the bytes of an SPI part together in the same order, so the two must change
        // together.
        for (size_t i = 0; i < words.size(); ++i) {
            (*image)[2 * i] = static_cast<uint8_t>(words[i]);
            (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        }
        return true;
    }
    // The address takes the first three words, its earlier byte in the low half: 02:7a:5c:00:10:00
    // becomes 0x7A02, 0x005C and 0x0010. AutoRead copies these words into the receive address
    // registers without swapping.
    for (int i = 0; i < 3; ++i) words[i] = static_cast<uint16_t>(mac[2 * i] | mac[2 * i + 1] << 8);
    words[3] = 0x0000;
    // A negative result means that the type has no signature word here. The signature has to be in
    // place before the checksum below is summed, and without it AutoRead would refuse the image
    // and leave the port with no address.
    const int signature = gqbm::NvmSignatureWord(macType);
    if (signature >= 0 && static_cast<size_t>(signature) < words.size())
        words[signature] = gqbm::WithNvmSignature(signature, words[signature]);
    words[5] = gqbm::kImageVersion;
    words[8] = gqbm::kImagePba0;
    words[9] = gqbm::kImagePba1;
    words[0x0F] = gqbm::kImageInitControl2;
    // The checksum word makes words 0 to 0x3F add up to 0xBABA modulo 65536. If the first 63 words
    // sum to 0xC000, word 0x3F becomes 0xFABA, as 0xC000 + 0xFABA = 0x1BABA. A later change to one
    // of the summed words needs a new checksum.
    uint16_t sum = 0;
    for (uint32_t i = 0; i < 0x3F && i < words.size(); ++i)
        sum = static_cast<uint16_t>(sum + words[i]);
    if (words.size() > 0x3F) words[0x3F] = static_cast<uint16_t>(0xBABA - sum);
    image->assign(bytes, 0xFF);
    for (size_t i = 0; i < words.size(); ++i) {
        (*image)[2 * i] = static_cast<uint8_t>(words[i]);
        (*image)[2 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
    }
    return true;
}

}  // namespace

// The order of the steps counts. AddRegisters creates engine_, which ConfigureClock and the "qav."
// faults use, and Configure opens the EEPROM that other faults act on. The layout is shared last,
// once all registers are in. On failure the result is null with the reason in *error; a null
// `error` is allowed and is replaced by a local string.
std::unique_ptr<GqbController> GqbController::Create(const ModelContext& ctx, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    std::unique_ptr<GqbController> dev(new GqbController());
    if (!dev->Configure(ctx, error)) return nullptr;
    dev->AddRegisters();
    if (!dev->engine_->ConfigureClock(ctx.params, error)) {
        *error = "gqb-controller: " + *error;
        return nullptr;
    }
    if (!ApplyModelFaults(dev.get(), &GqbController::ApplyFault, ctx, "gqb-controller", error))
        return nullptr;
    dev->regs_.ShareLayout();  // one for the ports of a kind
    return dev;
}

bool GqbController::Configure(const ModelContext& ctx, std::string* error) {
    location_ = ctx.location;
    config_ = ctx.config;
    checking_ = ctx.checking;
    // The function number is the last digit of the location, so one that ends in ".1" gives 1. An
    // empty location gives 0, and the mask keeps the result within 0 to 7.
    function_ = static_cast<uint8_t>(ctx.location.empty() ? 0 : (ctx.location.back() - '0') & 7);
    deviceId_ = DeviceIdOf(ctx.function);
    // Set early because the steps below choose by it, such as the default PHY kind and whether a
    // port that is not copper still gets a PHY.
    macType_ = gqbm::MacTypeOfDevice(deviceId_);
    if (macType_ == gqbm::kMacNone) {
        *error = "gqb-controller: device id 0x" + [&] {
            char b[8];
            std::snprintf(b, sizeof b, "%04X", deviceId_);
            return std::string(b);
        }() + " is not a gigabit device id";
        return false;
    }
    const nlohmann::json& params = ctx.params;
    if (!MacParam(params, kDefaultMac, "gqb-controller", &mac_, error)) return false;

    media_ = DefaultMedia();
    if (params.is_object() && params.contains("media")) {
        const nlohmann::json& m = params["media"];
        if (m == "copper")
            media_ = Media::kCopper;
        else if (m == "fiber")
            media_ = Media::kFiber;
        else if (m == "serdes")
            media_ = Media::kSerdes;
        else {
            *error = "gqb-controller: params.media is " + m.dump() + " (copper, fiber, serdes)";
            return false;
        }
    }
    if (!ParsePartner(params, &partner_, error)) return false;
    if (!ParseStuckBits(params, gqbm::kSabriBar0Size - 4, &stuckBits_, "gqb-controller", error))
        return false;
    if (!wire_.Configure(ctx.location, params, error)) {
        *error = "gqb-controller: " + *error;
        return false;
    }
    Cable cable;
    if (!ParseCable(params, &cable, error)) {
        *error = "gqb-controller: " + *error;
        return false;
    }
    if (!OptionalBool(params, "loopback_plug", &loopbackPlug_, "gqb-controller params", error))
        return false;
    if (loopbackPlug_ && (params.contains("link_partner") || wire_.cabled())) {
        *error =
            "gqb-controller: params.loopback_plug excludes params.link_partner and params.peer";
        return false;
    }

    // Defaults to the low two bits of the PCI function, so function 5 gives LAN function 1. The
    // limit of 3 fits the two-bit field that Status places at bits 2 and 3; AutoRead also adds the
    // number to the last byte of a shared address.
    uint64_t lanFunction = function_ & 3u;
    if (!OptionalNumber(params, "lan_function", 3, &lanFunction, "gqb-controller params", error))
        return false;
    lanFunction_ = static_cast<uint8_t>(lanFunction);

    uint64_t autonegMs = gphy::kDefaultAutonegMs;
    if (!OptionalNumber(params, "autoneg_ms", 600'000, &autonegMs, "gqb-controller params", error))
        return false;
    bool sfp = false;
    uint64_t sfpIdentifier = 0x03, sfpEthFlags = 0;  // an SFP module
    // "sfp" is either an object, which implies a module and may set its bytes, or a plain boolean.
    // With true the module gets the identifier 0x03 and no Ethernet flags.
    if (params.is_object() && params.contains("sfp") && params["sfp"].is_object()) {
        sfp = true;
        if (!OptionalNumber(params["sfp"], "identifier", 0xFF, &sfpIdentifier, "params.sfp",
                            error) ||
            !OptionalNumber(params["sfp"], "eth_flags", 0xFF, &sfpEthFlags, "params.sfp", error))
            return false;
    } else if (!OptionalBool(params, "sfp", &sfp, "gqb-controller params", error)) {
        return false;
    }
    if (!OptionalBool(params, "phy_reset_blocked", &phyResetBlocked_, "gqb-controller params",
                      error))
        return false;
    if (!OptionalBool(params, "breaker_on", &breakerOn_, "gqb-controller params", error))
        return false;
    if (sfp) {
        // The remaining bytes of the module read as zero. An empty sfp_ is how I2cComplete sees
        // that there is no module, so the vector must stay empty when `sfp` is false.
        sfp_.assign(gqbm::kSfpBytes, 0);
        sfp_[0] = static_cast<uint8_t>(sfpIdentifier);
        sfp_[6] = static_cast<uint8_t>(sfpEthFlags);
    }

    if (params.is_object() && params.contains("firmware_holds")) {
        const nlohmann::json& holds = params["firmware_holds"];
        if (!holds.is_array()) {
            *error = "gqb-controller: params.firmware_holds is not a list";
            return false;
        }
        // The string test comes before get, which would throw on another JSON type. One unknown
        // name fails the whole configuration, and a repeated name just sets the same flag again.
        for (const nlohmann::json& h : holds) {
            if (!h.is_string() || !SetFirmwareHolds(h.get<std::string>(), true)) {
                *error = "gqb-controller: params.firmware_holds: unknown semaphore " + h.dump() +
                         " (smbi, swesmbi, swflag, swfw-nvm, swfw-phy0..swfw-phy3)";
                return false;
            }
        }
    }

    if (params.is_object() && params.contains("bus")) {
        const nlohmann::json& bus = params["bus"];
        bool pcix = false, m66 = false, width64 = false;
        uint64_t speed = 0;
        if (!OptionalBool(bus, "pcix", &pcix, "params.bus", error) ||
            !OptionalBool(bus, "m66", &m66, "params.bus", error) ||
            !OptionalBool(bus, "width64", &width64, "params.bus", error) ||
            !OptionalNumber(bus, "pcix_speed", 3, &speed, "params.bus", error))
            return false;
        // These are ready-made STATUS bits, which Status ORs into each value. A 64-bit PCI-X bus
        // with pcix_speed 2 gives 0x1000 | 0x2000 | 0x8000 = 0xB000. The limit of 3 on the speed
        // keeps it within bits 14 and 15.
        busBits_ = (m66 ? 1u << 11 : 0) | (width64 ? 1u << 12 : 0) | (pcix ? 1u << 13 : 0) |
                   static_cast<uint32_t>(speed) << 14;
    }

    // The PHY of a copper port.
    nlohmann::json phy =
        params.is_object() && params.contains("phy") ? params["phy"] : nlohmann::json::object();
    // The dorma family answers the PHY management bus on every port.
    const bool managed = media_ == Media::kCopper ||
                         (macType_ >= gqbm::kMacDorma && macType_ <= gqbm::kMacDorpoRev2);
    // Where this block is skipped phy_ stays null, and the rest of the code must allow for that:
    // Status then shows no copper link, and an MDIC read ends with 0xFFFF and the error bit.
    if (managed && !MailboxVf() && !(phy.is_string() && phy == "none")) {
        if (!phy.is_object()) {
            *error = "gqb-controller: params.phy is neither an object nor \"none\"";
            return false;
        }
        const std::string kindName = phy.value("kind", std::string(DefaultPhyKind(macType_)));
        const GigPhyKind* kind = FindGigPhyKind(kindName);
        if (kind == nullptr) {
            *error = "gqb-controller: params.phy.kind: unknown PHY kind '" + kindName + "'";
            return false;
        }
        // The kind supplies the identifier unless params.phy.id overrides it, so a port can report
        // another id while it keeps the behaviour of the named kind.
        uint64_t id = kind->id, address = 1;
        if (!OptionalNumber(phy, "id", 0xFFFFFFFF, &id, "params.phy", error) ||
            !OptionalNumber(phy, "address", 31, &address, "params.phy", error))
            return false;
        const std::string bus = phy.value("bus", std::string("mdio"));
        if (bus != "mdio" && bus != "i2c") {
            *error = "gqb-controller: params.phy.bus is '" + bus + "' (mdio, i2c)";
            return false;
        }
        phyOnI2c_ = bus == "i2c";
        // An I2C command has three bits for the device, hence the limit of 7. I2cComplete gives
        // devices 0 and 1 to the SFP module when there is one, so a PHY at address 1 beside a
        // module would never be reached.
        if (phyOnI2c_ && (address > 7 || (sfp && address < 2))) {
            *error =
                "gqb-controller: params.phy.address: an I2C PHY sits at 1-7 (2-7 beside an SFP)";
            return false;
        }
        phy_ = std::make_unique<CopperPhy>(*kind, static_cast<uint32_t>(id),
                                           static_cast<uint8_t>(address),
                                           static_cast<uint32_t>(autonegMs));
        // On a port that is not copper the PHY answers management only, so it is shown no partner
        // and its link stays apart from the fiber side. partnerShown_ records what the PHY was
        // told, for ShowCablePartner to compare with.
        partnerShown_ = media_ == Media::kCopper ? CablePartner() : LinkPartner{.present = false};
        phy_->SetPartner(partnerShown_);
        phy_->SetCable(cable);
        bool ignoresPowerDown = false;
        if (!OptionalBool(phy, "ignores_power_down", &ignoresPowerDown, "params.phy", error))
            return false;
        phy_->SetIgnoresPowerDown(ignoresPowerDown);
        // Only this type reaches its PHY through the CTRL pins, and a non-null mdio_ is what
        // switches those pins on in the CTRL callbacks. It is given the raw pointer, so phy_ must
        // not be replaced while mdio_ exists.
        if (macType_ == gqbm::kMacDorpa) mdio_ = std::make_unique<MdioBitBang>(phy_.get());
    }

    // The family steps run before the loop over the memories, which skips a flash entry when
    // macFlash_ shows that it has already been handled. Moved below the loop, they would make a
    // valid flash entry fail as an unknown memory.
    if (Felko() && !ConfigureFelko(params, error)) return false;
    if (Sabri() && !ConfigureSabri(ctx, error)) return false;
    if (Lom() && !ConfigureLom(ctx, error)) return false;
    if (FelkaGravlan() && !ConfigureFelka(params, error)) return false;
    if (!Sabri() && !Lom() && !ConfigureMacFlash(ctx, error)) return false;
    bar0Size_ = Bar0Size();
    if (!ConfigureManageability(params, error) || !ConfigureMailbox(ctx, error)) return false;

    for (const auto& [name, file] : ctx.memories) {
        if (Sabri() && (name == "flash" || name == "otp")) continue;  // ConfigureSabri's
        if (name == "flash" && Lom()) continue;      // the platform flash (ConfigureLom)
        if (name == "flash" && macFlash_) continue;  // the flash behind the MAC
        if (name != "eeprom") {
            *error = "gqb-controller has no memory '" + name + "' (it has eeprom)";
            return false;
        }
        const MicrowirePart* mw = nullptr;
        const SpiEepromPart* spi = nullptr;
        if (!EepromPart(file.spec, &mw, &spi, error)) return false;
        // One EEPROM object exists at a time, microwire or SPI. The SPI part also needs spiLines_,
        // which turns the single pin changes of EECD into transfers.
        if (mw) {
            microwire_ = MicrowireEeprom::Open(*mw, file.path, error);
            if (!microwire_) return false;
        } else {
            spiEeprom_ = SpiEeprom::Open(*spi, file.path, error);
            if (!spiEeprom_) return false;
            spiEeprom_->SetViolationSink([this](const char* what) { Violation(what); });
            spiLines_ = std::make_unique<SpiBitSerial>(spiEeprom_.get());
        }
        eepromWords_ = std::make_unique<EepromWordAccess>(microwire_.get(), spiEeprom_.get());
        // The predicate is true while software holds the EECD grant on a type that has the
        // handshake. GrantNeeded is tested as well because the EECD callback sets granted_ from
        // the request bit on the older types too, where it means nothing.
        eepromWords_->SetBlocked([this] { return GrantNeeded() && granted_; });
    }
    return true;
}

// Sets or clears one firmware-held semaphore by its name, and returns false for a name it does not
// know. The first three are flags of their own; the "swfw" ones share one mask. With fwSwfw_ at
// 0x3, releasing swfw-phy0 leaves 0x1. The masks are not consecutive: phy2 and phy3 use 0x20 and
// 0x40.
bool GqbController::SetFirmwareHolds(const std::string& semaphore, bool holds) {
    if (semaphore == "smbi")
        fwSmbi_ = holds;
    else if (semaphore == "swesmbi")
        fwSwesmbi_ = holds;
    else if (semaphore == "swflag")
        fwSwflag_ = holds;
    else {
        static constexpr struct {
            const char* name;
            uint16_t mask;
        } kSwfw[] = {{"swfw-nvm", 0x1},
                     {"swfw-phy0", 0x2},
                     {"swfw-phy1", 0x4},
                     {"swfw-phy2", 0x20},
                     {"swfw-phy3", 0x40}};
        for (const auto& r : kSwfw) {
            if (semaphore != r.name) continue;
            fwSwfw_ = static_cast<uint16_t>(holds ? fwSwfw_ | r.mask : fwSwfw_ & ~r.mask);
            return true;
        }
        return false;
    }
    return true;
}

// Says whether sent frames come back through a loopback plug. On fiber and serdes the plug alone
// is enough; on copper the PHY must have its link up as well, so a missing PHY returns nothing.
bool GqbController::PlugReturns() {
    if (!loopbackPlug_) return false;
    if (media_ != Media::kCopper) return true;
    return phy_ != nullptr && phy_->CurrentLink().up;
}

// partner_ has to be stored before CablePartner is called, which starts from it. The new time
// stamp restarts the fiber autonegotiation, so a fiber link that negotiates drops and returns
// after kFiberAutonegNs.
void GqbController::SetLinkPartner(const LinkPartner& partner) {
    std::lock_guard<ModelLock> lock(mutex_);
    partner_ = partner;
    partnerShown_ = CablePartner();
    if (phy_) phy_->SetPartner(partnerShown_);
    fiberChangeNs_ = Now();
}

// Gives the configured partner as the wire lets it appear. It works on a copy, so partner_ keeps
// its full set of speeds and they return once the wire allows them. With a wire limit of 100 Mb/s
// the gigabit modes go; with 10 the 100 Mb/s modes go as well and the 10 Mb/s ones remain.
LinkPartner GqbController::CablePartner() {
    LinkPartner p = partner_;
    if (!wire_.PartnerPresent()) p.present = false;
    const uint32_t mbps = wire_.LinkMbps(1000, host_);
    if (mbps < 1000) p.speeds &= static_cast<uint16_t>(~(gphy::k1000Full | gphy::k1000Half));
    if (mbps < 100) p.speeds &= static_cast<uint16_t>(~(gphy::k100Full | gphy::k100Half));
    return p;
}

// Tells the PHY about the partner only when something changed. Comparing `present` and `speeds` is
// enough, as these are the two fields CablePartner alters. The caller must know that phy_ exists.
void GqbController::ShowCablePartner() {
    const LinkPartner p = CablePartner();
    if (p.present == partnerShown_.present && p.speeds == partnerShown_.speeds) return;
    partnerShown_ = p;
    phy_->SetPartner(p);
}

// The cable is synced before the link is judged, so a frame is measured against the current state
// of the partner. A frame that arrives while the link is down is dropped.
void GqbController::FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    SyncCable();
    if (Status() & 0x2) engine_->FromCable(frame, arrivalNs);  // STATUS bit 1: link up
}

// Get returns the stored value without running the read callback; the FWSM callback relies on that
// when it calls Get on its own offset. So looking at SWSM through this method does not take the
// SMBI semaphore, while registers computed on reading, such as STATUS, do not show their live
// value here.
uint32_t GqbController::Register(uint32_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    return regs_.Get(offset);
}

// ---- EEPROM lines -------------------------------------------------------------------------------

bool GqbController::GrantNeeded() const {
    // Types before dorma have no request and grant handshake: software drives the EEPROM pins at
    // will. From dorma on the pins reach the part only after the request bit in EECD has been
    // granted.
    return macType_ >= gqbm::kMacDorma;
}

bool GqbController::Granted() const {
    return !GrantNeeded() || granted_;
}

void GqbController::DriveEeprom() {
    // Passes the stored EECD pins on to the part. Without the grant the part sees an idle bus, and
    // the idle select level differs: a microwire part is selected by a high level and so gets
    // false, an SPI part by a low level and so gets true. Swapping them would select a part that
    // nobody addresses.
    const uint32_t v = regs_.Get(kEecd);
    if (microwire_) {
        if (Granted())
            microwire_->Drive(v & kEecdCs, v & kEecdSk, v & kEecdDi);
        else
            microwire_->Drive(false, false, false);
    } else if (spiLines_) {
        if (Granted())
            spiLines_->Drive(v & kEecdCs, v & kEecdSk, v & kEecdDi);
        else
            spiLines_->Drive(true, false, false);
    }
}

bool GqbController::EepromDataOut() const {
    // A line that nothing drives reads as 1, which covers both a missing grant and a missing
    // EEPROM.
    if (!Granted()) return true;
    if (microwire_) return microwire_->DataOut();
    if (spiLines_) return spiLines_->DataFromPart();
    return true;
}

uint32_t GqbController::EecdInfo() const {
    // Computes the EECD bits that describe the part, whose meaning changes with the MAC type: the
    // oldest types show nothing, the next ones flag a microwire part with 8 or more address bits,
    // and those before felka also tell SPI from microwire. The tests run upwards through the type
    // numbers, so each range begins where the one before it ended.
    const bool present = microwire_ || spiEeprom_;
    const uint32_t addressBits = microwire_ ? microwire_->part().addressBits : 0;
    const uint32_t addressBytes = spiEeprom_ ? spiEeprom_->part().addressBytes : 0;
    if (Lom()) return LomEecd();
    if (macType_ < gqbm::kMacDorma) return 0;
    if (macType_ < gqbm::kMacDorne) return addressBits >= 8 ? 0x200 : 0;
    if (macType_ < gqbm::kMacFelka) {
        uint32_t info = spiEeprom_ ? 0x2000 : 0;
        if (spiEeprom_ ? addressBytes >= 2 : addressBits >= 8) info |= 0x400;
        return info;
    }
    // Bit 9 says that the auto-read is done. It appears once the clock reaches the time AutoRead
    // stored, even when no EEPROM is fitted; bit 8 adds that a part is present.
    uint32_t info = Now() >= autoReadDoneNs_ ? 0x200 : 0;
    if (!present) return info;
    info |= 0x100;
    if (addressBytes >= 2) info |= 0x400;
    const uint32_t words =
        microwire_ ? microwire_->part().words : static_cast<uint32_t>(spiEeprom_->size() / 2);
    const uint32_t exponent = Log2(words);
    // The size field holds log2 of the word count minus 6, in bits 11 to 14. A part of 16384 words
    // has the exponent 14, so the field is 8 and the bits are 0x4000. The clamp to 6 to 21 keeps
    // the field within 0 to 15 for very small and very large parts.
    info |= (std::clamp<uint32_t>(exponent, 6, 21) - 6) << 11 & 0x7800;
    return info;
}

namespace gqbm {

// Returns the index of the word with the validity signature, or -1 when there is none to write or
// check. MakeImage and AutoRead both ask here, which keeps the generated image and the check on it
// in step.
int NvmSignatureWord(uint32_t macType) {
    if (macType == gqbm::kMacDornu) return -1;
    if (macType < gqbm::kMacFelka) return kSignatureWord0A;
    if (macType >= gqbm::kMacUvarlan && macType <= gqbm::kMacKosrlan)
        return -1;  // the flash bank's own
    if (macType == gqbm::kMacSabri || macType == gqbm::kMacSabriOtp) return -1;  // the shadow's own
    return kSignatureWord12;
}

}  // namespace gqbm

// The word of the EEPROM the auto-read reads, or 0xFFFF past its end (an erased part).
uint16_t GqbController::AutoReadWord(uint32_t word) const {
    // An SPI part is read as bytes, low byte first: word 3 comes from bytes 6 and 7. The test on 2
    // * word + 1 makes sure that the second byte also lies inside the part.
    if (microwire_ && word < microwire_->part().words) return microwire_->Word(word);
    if (spiEeprom_ && 2 * word + 1 < spiEeprom_->size())
        return static_cast<uint16_t>(spiEeprom_->data()[2 * word] | spiEeprom_->data()[2 * word + 1]
                                                                        << 8);
    return 0xFFFF;
}

void GqbController::AutoRead() {
    // Loads the NVM contents into the registers. The reload is counted even when the NVM turns out
    // to be invalid, and the Sabri and LAN-on-motherboard types leave for loaders of their own
    // before the signature check.
    ++stats_.nvmReloads;
    // The load itself happens at once; only the done bit in EECD waits for this time, so that
    // software polling it sees a reload in progress.
    autoReadDoneNs_ = Now() + gqbm::kAutoReadNs;
    if (Sabri()) {
        SabriAutoRead();
        return;
    }
    if (Lom()) {
        LomLoad();
        return;
    }
    // An NVM without the validity signature is not loaded: the registers keep their defaults.
    const int signature = gqbm::NvmSignatureWord(macType_);
    if (signature >= 0 && (AutoReadWord(static_cast<uint32_t>(signature)) & gqbm::kSignatureMask) !=
                              gqbm::kSignatureValid) {
        // Clearing the upper register also clears the address-valid bit, so a port with an invalid
        // NVM has no station address until software sets one.
        regs_.Set(kRa, 0);
        regs_.Set(kRa + 4, 0);
        return;
    }
    uint16_t w[3] = {};
    const uint32_t section = AutoReadSection();
    // If one of the three words lies past the end of the part, the load ends here and the address
    // registers keep what they held.
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t word = section + i;
        if (microwire_ && word < microwire_->part().words)
            w[i] = microwire_->Word(word);
        else if (spiEeprom_ && 2 * word + 1 < spiEeprom_->size())
            w[i] = static_cast<uint16_t>(spiEeprom_->data()[2 * word] |
                                         spiEeprom_->data()[2 * word + 1] << 8);
        else
            return;
    }
    // One address for the device, the LAN function added; or one address per port section.
    const uint32_t added = section == 0 ? uint32_t{lanFunction_} << 8 : 0;
    // The LAN function goes into the last address byte, which is the high half of the third word.
    // With the words 0x7A02, 0x005C, 0x0010 and LAN function 1 the registers become 0x005C7A02 and
    // 0x80000110, the address 02:7a:5c:00:10:01. The cast to 16 bits makes a last byte of 0xFF
    // wrap to 0x00 without a carry into the rest.
    const uint16_t last = static_cast<uint16_t>((w[2] & 0xFF00) + added);
    regs_.Set(kRa, uint32_t{w[0]} | uint32_t{w[1]} << 16);
    regs_.Set(kRa + 4, (w[2] & 0x00FFu) | last | kRahValid);
}

// Returns the device to its state after reset. The register file goes first, then the state kept
// outside it, and the NVM load comes last because it writes the station address into registers the
// reset has just cleared.
void GqbController::DeviceReset() {
    ++stats_.deviceResets;
    // The EEE settings are not the reset's (the power-management block keeps them).
    constexpr uint32_t kEee[] = {0x0E30, 0x0E34, 0x0E38};
    // Saved before the register file is reset, which would wipe them. Has is asked because not
    // each type defines these registers; a missing one is neither read nor restored.
    uint32_t eee[3] = {};
    for (int i = 0; i < 3; ++i) eee[i] = regs_.Has(kEee[i]) ? regs_.Get(kEee[i]) : 0;
    regs_.Reset();
    if (engine_) engine_->security().Reset();
    if (Felko())
        for (int i = 0; i < 3; ++i)
            if (regs_.Has(kEee[i])) regs_.Set(kEee[i], eee[i]);
    // The grant is dropped before the lines are driven again, so a part that was in the middle of
    // a transfer is deselected on the types with the handshake. The other types drive the lines
    // from the EECD value that was just reset.
    granted_ = false;
    DriveEeprom();
    // A management command still in flight is forgotten: with the busy flags down, the settle
    // methods do nothing and the command never reaches the PHY or the module.
    mdicBusy_ = i2cBusy_ = false;
    swSmbi_ = false;
    mdic_ = i2ccmd_ = 0;
    eerdStarted_ = eewrStarted_ = false;
    // Both link timers start again, so a negotiated fiber or serdes link has to come up anew after
    // a reset.
    fiberChangeNs_ = pcsChangeNs_ = Now();
    if (phy_) phy_->SetResetLine(false);
    if (QuesselPhy()) phy_->SetPowerDownLine(false);
    if (Sabri()) SabriReset();
    if (Lom()) LomPhyReset();
    mng_.commandPending = false;
    thermalAlarms_ = 0;
    mng_.resetStartNs = 0;
    WriteCookie();
    // A virtual function also reports its reset to the physical function, which keeps state for it
    // under vfIndex_. If there is no physical function, only the registers here are reset.
    if (MailboxVf()) {
        if (GqbController* pf = Pf()) pf->VfFunctionReset(vfIndex_);
    }
    AutoRead();
}

// ---- Link ---------------------------------------------------------------------------------------

bool GqbController::FiberLinkUp() {
    // There are two ways to a link. With autonegotiation on in TXCW, the partner must negotiate
    // too and kFiberAutonegNs must have passed since the last change. With it off, the set-link-up
    // bit of CTRL decides, whatever the partner does. A missing signal or a held link reset rules
    // out both.
    const uint32_t ctrl = regs_.Get(kCtrl);
    if (!Signal() || (ctrl & kCtrlLinkReset)) return false;
    if (regs_.Get(kTxcw) & kTxcwAutoneg)
        return partner_.autoneg && Now() >= fiberChangeNs_ + gqbm::kFiberAutonegNs;
    return (ctrl & kCtrlSetLinkUp) != 0;
}

uint32_t GqbController::Rxcw() {
    // With a signal the synch bit is set, and the config bit joins it only for a partner that
    // negotiates. Software can thus recognise a partner with a forced link and force its own side.
    if (!Signal()) return 0;
    return kRxcwSynch | (partner_.autoneg ? kRxcwConfig : 0);
}

uint32_t GqbController::Status() {
    // STATUS is worked out anew on each read, and the first case that fits ends it: a virtual
    // function shows the link of its physical function, then come the MAC loopback, the fiber
    // side, and last the copper PHY. The bus and LAN function bits are there in all cases.
    uint32_t status = uint32_t{lanFunction_} << 2 | busBits_;
    if (MailboxVf()) {
        GqbController* pf = Pf();
        return status | (pf != nullptr ? pf->PfLinkStatus() : 0);
    }
    if (Lom()) status |= LomStatus();
    const uint32_t ctrl = regs_.Get(kCtrl);
    // The MAC loopback with the speed forced: the MAC's link is up at once at that speed,
    // whatever the PHY or the fiber side has, as the hardware shows it.
    constexpr uint32_t kRctl = 0x0100, kRctlLoopbackBits = 3u << 6, kRctlMacLoopback = 1u << 6;
    if (!Lom() && (regs_.Get(kRctl) & kRctlLoopbackBits) == kRctlMacLoopback &&
        (ctrl & kCtrlForceSpeed)) {
        // Speed field 0 means 10 Mb/s and shows neither speed bit, 1 shows 100 Mb/s, and 2 and 3
        // both show 1000. Duplex reads as full unless it is forced with the FD bit clear.
        const uint32_t field = (ctrl & kCtrlSpeedMask) >> 8;
        status |= kStatusLinkUp | (field == 0   ? 0
                                   : field == 1 ? kStatusSpeed100
                                                : kStatusSpeed1000);
        if (!(ctrl & kCtrlForceDuplex) || (ctrl & kCtrlFd)) status |= kStatusFd;
        return status;
    }
    if (Fiber()) {
        // A fiber link has one form, 1000 Mb/s full duplex, so the force bits of CTRL play no part
        // here. The 2.5 Gb/s bit comes on top of the gigabit bit and only while the link is up.
        const bool up = Felko() ? PcsLinkUp() : FiberLinkUp();
        if (up) status |= kStatusLinkUp | kStatusFd | kStatusSpeed1000;
        if (up && pcs2500_) status |= 0x1000;  // the 2.5 Gb/s indication of Telvo
        return status;
    }
    if (!phy_) return status;
    const CopperPhy::Link link = phy_->CurrentLink();
    if (!link.up) return status;
    status |= kStatusLinkUp;
    uint16_t speed = link.speed;
    // The forced settings replace what the PHY resolved, but they do not bring up a link, since
    // that test has already passed. If the PHY has 1000 Mb/s full duplex and CTRL forces speed
    // field 1 and duplex with FD clear, STATUS reports 100 Mb/s half duplex.
    if (ctrl & kCtrlForceSpeed) {
        const uint32_t field = (ctrl & kCtrlSpeedMask) >> 8;
        speed = field == 0 ? 10 : field == 1 ? 100 : 1000;
    }
    const bool full = (ctrl & kCtrlForceDuplex) ? (ctrl & kCtrlFd) != 0 : link.fullDuplex;
    if (speed == 1000) status |= kStatusSpeed1000;
    if (speed == 100) status |= kStatusSpeed100;
    if (full) status |= kStatusFd;
    return status;
}

// ---- Management registers -----------------------------------------------------------------------

void GqbController::SettleMdic() {
    // Finishes a pending MDIC command once its time has passed; until then, and under the busy
    // fault without end, the ready bit stays 0. The flag is cleared before the work, so one
    // command acts on the PHY once however often MDIC is read afterwards.
    if (!mdicBusy_ || mgmtFaults_.busy || Now() < mdicDoneNs_) return;
    mdicBusy_ = false;
    // The refuse fault completes the command with an error before it gets to the PHY, so a refused
    // write changes nothing.
    if (mgmtFaults_.refuse) {
        mdic_ |= kMdicReady | kMdicError;
        return;
    }
    // The command holds data in bits 0 to 15, the register in 16 to 20, the PHY address in 21 to
    // 25 and the operation in 26 and 27. For example, 0x08210000 is operation 2, a read of
    // register 1 at address 1.
    const uint32_t op = (mdic_ >> 26) & 3;
    const uint8_t reg = static_cast<uint8_t>((mdic_ >> 16) & 0x1F);
    const uint8_t address = static_cast<uint8_t>((mdic_ >> 21) & 0x1F);
    // A PHY on the I2C bus does not answer here, even when the address matches; it is reached
    // through I2CCMD.
    const bool there = phy_ && !phyOnI2c_ && phy_->Answers(address);
    if (op == 2) {
        uint16_t data = there ? phy_->Read(address, reg) : 0xFFFF;
        // On the Sabri types the value just read passes through SabriPhyRead, which can replace
        // it; a write is likewise made known to SabriPhyWrite after the PHY has taken it.
        if (there && Sabri()) data = SabriPhyRead(address, reg, data);
        mdic_ = (mdic_ & ~0xFFFFu) | data | kMdicReady | (there ? 0 : kMdicError);
    } else if (op == 1) {
        if (there) phy_->Write(address, reg, static_cast<uint16_t>(mdic_));
        if (there && Sabri()) SabriPhyWrite(address, reg, static_cast<uint16_t>(mdic_));
        mdic_ |= kMdicReady;
    } else {
        mdic_ |= kMdicReady | kMdicError;
    }
}

void GqbController::I2cComplete(uint32_t command) {
    // Carries out one I2C command. The low half of the command holds the data, bits 16 and up the
    // offset or register, bits 24 to 26 the device, and bit 27 marks a read. If no device answers,
    // the result is 0xFFFF with the error bit.
    const bool read = (command & kI2cRead) != 0;
    const uint32_t device = (command >> 24) & 7;
    uint16_t data = static_cast<uint16_t>(command);
    bool ack = false;
    if (!sfp_.empty() && device <= 1) {
        const uint32_t offset = (command >> 16) & 0x1FF;
        // The module is accessed two bytes at a time, the byte at `offset` in the low half. The
        // second byte wraps, so the last byte is paired with byte 0. The offset can reach 0x1FF,
        // so kSfpBytes must be at least 512 for sfp_ to be indexed within its bounds.
        const uint32_t next = (offset + 1) % gqbm::kSfpBytes;
        if (read) {
            data = static_cast<uint16_t>(sfp_[offset] | sfp_[next] << 8);
        } else {
            sfp_[offset] = static_cast<uint8_t>(data);
            sfp_[next] = static_cast<uint8_t>(data >> 8);
        }
        ack = true;
    } else if (phy_ && phyOnI2c_ && device == phy_->address()) {
        const uint8_t reg = static_cast<uint8_t>((command >> 16) & 0xFF);
        // PHY registers cross the I2C bus high byte first, while the command keeps the first byte
        // in its low half, so both directions swap: a register value of 0x1234 shows up as 0x3412.
        auto swap = [](uint16_t v) { return static_cast<uint16_t>(v >> 8 | v << 8); };
        if (read)
            data = swap(phy_->Read(phy_->address(), reg));
        else
            phy_->Write(phy_->address(), reg, swap(data));
        ack = true;
    }
    i2ccmd_ = (command & ~0xFFFFu) | (ack ? data : 0xFFFF) | kI2cReady | (ack ? 0 : kI2cError);
}

void GqbController::SettleI2c() {
    // Works like SettleMdic: nothing happens before the time is up or under the busy fault, and
    // the refuse fault ends the command without reaching a device.
    if (!i2cBusy_ || mgmtFaults_.busy || Now() < i2cDoneNs_) return;
    i2cBusy_ = false;
    if (mgmtFaults_.refuse) {
        i2ccmd_ |= kI2cReady | kI2cError;
        return;
    }
    I2cComplete(i2ccmd_);
}

// ---- Registers ----------------------------------------------------------------------------------

void GqbController::AddRegisters() {
    // Adds a register without behaviour of its own: it keeps what is written. Other code can still
    // act on it through regs_.Get, as Status does with RCTL.
    auto plain = [this](uint32_t offset, const char* name, uint32_t reset = 0) {
        regs_.Add({.offset = offset, .name = name, .reset = reset});
    };
    // The Sabri parts define some registers their own way (the EEPROM control and read
    // registers, the firmware status): added first, they keep their offsets, and the generic
    // definitions below of the same offsets are refused by the register file.
    if (Sabri()) AddSabriRegisters();
    // The 64-bit chip value of the newer parts (felko and later MAC types), read-only: its second
    // bit group (bits 2-5, reversed) is 9, a value the chip-information record takes as valid.
    if (macType_ >= gqbm::kMacFelko) {
        regs_.Add({.offset = gqbm::kChipValueLow,
                   .name = "CHIP_VALUE_L",
                   .reset = 0x12345624u,
                   .readOnly = 0xFFFFFFFFu});
        regs_.Add({.offset = gqbm::kChipValueHigh,
                   .name = "CHIP_VALUE_H",
                   .reset = 0x0001BEEFu,
                   .readOnly = 0xFFFFFFFFu});
    }

    regs_.Add({.offset = kCtrl,
               .name = "CTRL",
               .reset = kCtrlAsde | kCtrlSetLinkUp | (Felko() ? kCtrlSpeed1000 : 0),
               .selfClear = kCtrlDeviceReset,
               .onRead =
                   [this](uint32_t stored) {
                       // While the direction bit is clear, the data bit shows the line as the PHY
                       // drives it. With the bit set software drives the line itself and reads
                       // back its own value.
                       if (mdio_ && !(stored & kCtrlMdioDir))
                           stored = (stored & ~kCtrlMdioData) | (mdio_->Data() ? kCtrlMdioData : 0);
                       if (!Fiber()) return stored;
                       // The first two controllers report a lost signal, the later ones a
                       // present one.
                       const bool pin = macType_ <= gqbm::kMacDorpe ? !Signal() : Signal();
                       return (stored & ~kCtrlSwdpin1) | (pin ? kCtrlSwdpin1 : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       // A device reset overrides the other bits of the same write. The PHY reset
                       // bit is saved first because DeviceReset puts the whole register file back
                       // to its defaults. CTRL is then read again from the file, so the defaults
                       // win over what was written, and the reset bit is added for the
                       // self-clearing.
                       if (*stored & kCtrlDeviceReset) {
                           const bool phyReset = (*stored & kCtrlPhyReset) != 0;
                           DeviceReset();
                           // The LAN-on-motherboard global reset resets the PHY with it when
                           // asked (the PHY is a separate device on the platform).
                           if (phyReset && Lom() && phy_) {
                               // Raising and then dropping the line gives the PHY one complete
                               // reset pulse within this write.
                               phy_->SetResetLine(true);
                               phy_->SetResetLine(false);
                           }
                           *stored = regs_.Get(kCtrl) | kCtrlDeviceReset;
                           return;
                       }
                       // Only a change of these bits restarts the fiber timer; writing CTRL again
                       // with the same values leaves a link that is up alone.
                       if ((w.previous ^ *stored) & (kCtrlLinkReset | kCtrlSetLinkUp))
                           fiberChangeNs_ = Now();
                       // With mdio_ the pins go to the bit-bang interface, and the PHY's reset
                       // comes from CTRL_EXT instead. Otherwise bit 31 is the reset line as a
                       // level: the PHY stays in reset until software clears the bit.
                       if (mdio_)
                           mdio_->Pins(*stored & kCtrlMdc, *stored & kCtrlMdioData,
                                       *stored & kCtrlMdioDir);
                       else if (phy_)
                           phy_->SetResetLine((*stored & kCtrlPhyReset) != 0);
                       if (!mdio_ && QuesselPhy())
                           phy_->SetPowerDownLine((*stored & kCtrlPhyPowerDown) != 0);
                       if (*stored & kCtrlPhyReset) LomPhyReset();
                   }});
    // No written bit is stored, but the write callback still runs, so the LAN-on-motherboard types
    // can act on the raw value.
    regs_.Add({.offset = kStatus,
               .name = "STATUS",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) { return Status(); },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t*) {
                       if (Lom()) LomStatusWritten(w.written);
                   }});
    // With a flash behind the MAC, bits 4-5 are its write control.
    const uint32_t eecdStored =
        kEecdSk | kEecdCs | kEecdDi | kEecdReq | (macFlash_ ? kEecdFlashWrite : 0u);
    // Only the bits that software drives are stored. The grant, the data line, the size
    // information and the error flags are added on each read, so they cannot go stale when the
    // part or the clock moves on.
    regs_.Add({.offset = kEecd,
               .name = "EECD",
               .readOnly = ~eecdStored,
               .onRead =
                   [this, eecdStored](uint32_t stored) {
                       return (stored & eecdStored) | (Granted() && GrantNeeded() ? kEecdGnt : 0) |
                              (EepromDataOut() ? kEecdDo : 0) | EecdInfo() | eecdErrors_ |
                              // A flash behind the MAC keeps its write control as written.
                              (Felko() && !macFlash_ ? kEecdFlashWritesOff : 0) |
                              (FelkaGravlan() ? FelkaEecd() : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       // The access-error flags: Telva clears them all with bit 18, felme its
                       // one flag by writing it.
                       if (macType_ == gqbm::kMacTelva && (w.written & 0x40000)) eecdErrors_ = 0;
                       // The clearing bits are looked for in w.written and not in *stored, because
                       // they are outside eecdStored and the register does not keep them.
                       if (macType_ == gqbm::kMacFelme) eecdErrors_ &= ~(w.written & 0x8000);
                       if (FelkaGravlan()) FelkaEecdWritten(w.written);
                       if (macFlash_) MacFlashEecdWritten(*stored);
                       // The grant follows the request at once, unless the no-grant fault is set,
                       // and goes away when the request does. DriveEeprom has to come after it, so
                       // that the part sees the new pins under the new grant.
                       const bool req = (*stored & kEecdReq) != 0;
                       if (!req)
                           granted_ = false;
                       else if (!granted_ && !noGrant_)
                           granted_ = true;
                       DriveEeprom();
                   }});

    // Fixed when the registers are added, so Configure must have opened the EEPROM by then. If it
    // is false, EERD and EEWR store what is written but start nothing and never report done.
    const bool words = macType_ >= gqbm::kMacFelka && eepromWords_;
    regs_.Add({.offset = kEerd,
               .name = "EERD",
               .onRead =
                   [this, words](uint32_t stored) {
                       // The mask 0xFFFC keeps the address field and hides the start and done
                       // bits. Before the first command after a reset there is no result, so done
                       // stays 0.
                       if (!words || !eerdStarted_) return stored & 0xFFFCu;
                       const uint32_t control = eepromWords_->ReadControl();
                       if (control & (eeword::kStart | eeword::kError)) return stored & 0xFFFCu;
                       // The data appears in the upper half together with the done bit. To read
                       // word 3 software writes 0x0000000D; if the word is 0xABCD, the finished
                       // register reads 0xABCD000E. After an error done stays 0, and software has
                       // to rely on its own timeout.
                       return (stored & 0xFFFCu) | kEeDone | eepromWords_->ReadData() << 16;
                   },
               .onWrite =
                   [this, words](const RegisterWrite&, uint32_t* stored) {
                       if (!words || !(*stored & kEeStart)) return;
                       ++stats_.eerdReads;
                       eepromWords_->WriteControl(((*stored >> 2) & 0x3FFF) | eeword::kStart);
                       eerdStarted_ = true;
                       *stored &= 0xFFFC;
                   }});
    if (!Felko())
        regs_.Add({.offset = kEewr,
                   .name = "EEWR",
                   .onRead =
                       [this, words](uint32_t stored) {
                           // Done reads 1 while no write is in progress (idle, or finished).
                           if (!words) return stored & ~kEeDone;
                           if (!eewrStarted_) return stored | kEeDone;
                           const uint32_t control = eepromWords_->ReadControl();
                           if (control & (eeword::kStart | eeword::kError))
                               return stored & ~kEeDone;
                           return stored | kEeDone;
                       },
                   .onWrite =
                       [this, words](const RegisterWrite&, uint32_t* stored) {
                           if (!words || !(*stored & kEeStart)) return;
                           // The data must be handed over before the control word, whose start bit
                           // sets off the write. The value 0x12340015 writes 0x1234 to word 5: the
                           // data is in the upper half, the address from bit 2 up and the start
                           // bit in bit 0.
                           eepromWords_->WriteData(*stored >> 16);
                           eepromWords_->WriteControl(((*stored >> 2) & 0x3FFF) | eeword::kWrite |
                                                      eeword::kStart);
                           eewrStarted_ = true;
                           *stored &= ~(kEeStart | kEeDone);
                       }});
    regs_.Add({.offset = kCtrlExt,
               .name = "CTRL_EXT",
               .reset = ctrlExtReset_,
               .selfClear = 1u << 13,
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   // Bit 13 reloads the NVM without a device reset, so the link timers and pending
                   // commands carry on. The bit then clears itself.
                   if (*stored & (1u << 13)) AutoRead();
                   // dorpa's PHY reset pin: software pin 4, held low as an output.
                   if (mdio_ && phy_) phy_->SetResetLine((*stored & 0x110) == 0x100);
               }});
    regs_.Add({.offset = kMdic,
               .name = "MDIC",
               .onRead =
                   [this](uint32_t) {
                       // The command and its result live in mdic_, not in the stored register,
                       // which is why `stored` is ignored. Reading is what completes a command, so
                       // software has to poll this register.
                       SettleMdic();
                       return mdic_ | mdicDest_;
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       ++stats_.mdicCommands;
                       // Ready and error are stripped from the written value, or software that
                       // writes back an old result would see the new command finished at once.
                       // This callback does not settle an earlier command, so writing over a
                       // pending one replaces it.
                       mdic_ = *stored & ~(kMdicReady | kMdicError);
                       mdicBusy_ = true;
                       mdicDoneNs_ = Now() + gqbm::kMdicNs;
                   }});
    regs_.Add({.offset = kI2ccmd,
               .name = "I2CCMD",
               .onRead =
                   [this](uint32_t) {
                       SettleI2c();
                       return i2ccmd_;
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       ++stats_.i2cCommands;
                       // Follows the same scheme as MDIC, with its own state and delay, so a
                       // command on each bus can be pending at the same time.
                       i2ccmd_ = *stored & ~(kI2cReady | kI2cError);
                       i2cBusy_ = true;
                       i2cDoneNs_ = Now() + gqbm::kI2cNs;
                   }});
    // Bit 27 says the controller has a management engine.
    regs_.Add({.offset = kTmsn,
               .name = "TMSN",
               .reset = mng_.present && mng_.engine ? 1u << 27 : 0,
               .readOnly = 1u << 27,
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   // One register serves as a window onto the tmsn_ array: bits 16 to 20 choose
                   // the entry and bit 21 marks a read. Writing 0x00031234 stores 0x1234 in entry
                   // 3, and writing 0x00230000 then leaves that value in the low half for the next
                   // read.
                   const uint32_t reg = (*stored >> 16) & 0x1F;
                   if (*stored & 0x200000)
                       *stored = (*stored & ~0xFFFFu) | tmsn_[reg];
                   else
                       tmsn_[reg] = *stored & 0xFFFF;
               }});
    regs_.Add({.offset = kMphyCtrl, .name = "MPHY_ADDR_CTRL", .readOnly = 0x10000});
    regs_.Add(
        {.offset = kMphyData,
         .name = "MPHY_DATA",
         .onRead =
             [this](uint32_t) { return mphy_.empty() ? 0u : mphy_[regs_.Get(kMphyCtrl) & 0xFFFF]; },
         .onWrite =
             [this](const RegisterWrite&, uint32_t* stored) {
                 // The array is allocated by the first write of a value other than zero. Until
                 // then reads give 0 anyway, so a zero needs no memory, which keeps devices that
                 // never use this window small.
                 if (mphy_.empty() && *stored == 0) return;
                 if (mphy_.empty()) mphy_.assign(kMphyWords, 0);
                 mphy_[regs_.Get(kMphyCtrl) & 0xFFFF] = *stored;
             }});
    // The later parts come out of reset with the pause frames' address, type and VLAN ether
    // type in place.
    plain(0x0028, "FCAL", Felko() ? 0x00C28001 : 0);
    plain(0x002C, "FCAH", Felko() ? 0x00000100 : 0);
    plain(0x0030, "FCT", Felko() ? 0x00008808 : 0);
    if (Felko()) plain(0x0038, "VET", 0x81008100);
    regs_.Add({.offset = kIcr, .name = "ICR", .readClear = ~0u});
    AddInterruptRouting();
    // A cause set through ICS reaches ICR and, while its mask bit is set, the function's
    // interrupt (or the vector its routing names); IMS sets and reads the mask, IMC clears it.
    AddCauseSetAndMask(regs_, {kIcr, kIcs, kIms, kImc, "ICS", "IMS", "IMC"}, interruptFaults_,
                       [this](uint32_t raised) { RaiseCauses(raised); });
    plain(0x0100, "RCTL");
    plain(0x0170, "FCTTV");
    // Any write restarts the fiber autonegotiation timer, even one that repeats the old value.
    regs_.Add({.offset = kTxcw, .name = "TXCW", .onWrite = [this](const RegisterWrite&, uint32_t*) {
                   fiberChangeNs_ = Now();
               }});
    regs_.Add({.offset = kRxcw, .name = "RXCW", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   return Rxcw();
               }});
    plain(0x0400, "TCTL");
    plain(0x0458, "AIT");
    plain(kLedctl, "LEDCTL", gqbm::kLedctlReset);
    regs_.Add({.offset = kExtcnf, .name = "EXTCNF_CTRL", .onRead = [this](uint32_t stored) {
                   if (!fwSwflag_) return stored;
                   // The MDIO ownership of felke, felki and felmo does not stick while the
                   // firmware owns it; the LAN-on-motherboard flag reads as taken.
                   if (macType_ >= gqbm::kMacFelke && macType_ <= gqbm::kMacFelmo)
                       return stored & ~kExtcnfSwFlag;
                   return stored | kExtcnfSwFlag;
               }});
    plain(0x2160, "FCRTL");
    plain(0x2168, "FCRTH");
    // These are 64 counters, from 0x4000 to 0x40FC. Software cannot write them, but its read
    // returns the count and sets it back to 0.
    for (uint32_t offset = 0x4000; offset < 0x4100; offset += 4)
        regs_.Add({.offset = offset, .name = "STATISTIC", .readOnly = ~0u, .readClear = ~0u});
    regs_.Add({.offset = kPcsLctl,
               .name = "PCS_LCTL",
               .selfClear = 0x20000,  // autonegotiation restart
               .onWrite = [this](const RegisterWrite& w, uint32_t* stored) {
                   // The serdes negotiation starts over when the enable bit, bit 16, changes in
                   // either direction or when the restart bit, bit 17, is written as 1. Other
                   // changes leave the link alone.
                   if (((w.previous ^ *stored) & 0x10000) || (*stored & 0x20000))
                       pcsChangeNs_ = Now();
               }});
    regs_.Add(
        {.offset = kPcsLstat, .name = "PCS_LSTAT", .readOnly = ~0u, .onRead = [this](uint32_t) {
             if (media_ != Media::kSerdes) return 0u;
             if (Felko()) {
                 // Link, 1000 Mb/s, full duplex, and autonegotiation complete.
                 if (!PcsLinkUp()) return 0u;
                 const bool an = (regs_.Get(kPcsLctl) & 0x10000) != 0;
                 return 0xDu | (an ? 0x10000u : 0u);
             }
             if (!FiberLinkUp()) return 0u;
             return 0x1u | (partner_.autoneg ? 0x10000u : 0u);
         }});
    plain(kPcsAnadv, "PCS_ANADV", 0x1A0);
    regs_.Add({.offset = kPcsLpab, .name = "PCS_LPAB", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   // The partner's pause abilities show only while the link is up. A partner with
                   // both gives 0x180.
                   if (media_ != Media::kSerdes || !(Felko() ? PcsLinkUp() : FiberLinkUp()))
                       return 0u;
                   return (partner_.pause ? 0x80u : 0u) | (partner_.asymPause ? 0x100u : 0u);
               }});
    // Each table has 128 words, so MTA ends at 0x53FC, just below the receive addresses at 0x5400,
    // and VFTA at 0x57FC.
    for (uint32_t i = 0; i < 128; ++i) {
        plain(kMta + 4 * i, "MTA");
        plain(kVfta + 4 * i, "VFTA");
    }
    for (uint32_t i = 0; i < 32; ++i) plain(kRa + 4 * i, "RA");
    for (uint32_t i = 0; i < 32; ++i) plain(kRa2 + 4 * i, "RA2");
    plain(kManc, "MANC", phyResetBlocked_ ? kMancBlockPhyReset : 0);
    plain(kGcr, "GCR");
    // SMBI: a read that finds it free returns 0 and takes it for software; a read while the
    // firmware holds it returns 1 and takes nothing.
    regs_.Add({.offset = kSwsm,
               .name = "SWSM",
               .onRead =
                   [this](uint32_t stored) {
                       const bool held = swSmbi_ || fwSmbi_;
                       // The read itself takes the semaphore: the first one returns bit 0 clear
                       // and the next ones return it set, until software writes it as 0.
                       if (!held) swSmbi_ = true;
                       return (stored & ~kSwsmSmbi) | (held ? kSwsmSmbi : 0);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       // Any write with bit 0 clear gives the semaphore up, even one meant for
                       // another bit, so software that wants to keep it must write the bit as 1.
                       // If the firmware was the holder, its hold stays and the write is counted
                       // and reported as a violation.
                       if ((w.written & kSwsmSmbi) == 0) {
                           swSmbi_ = false;
                           if (fwSmbi_) {
                               ++stats_.foreignSmbiClears;
                               Violation("SMBI cleared while the firmware held it");
                           }
                       }
                       // The bit does not stick while the firmware holds it. Software learns
                       // whether it got the semaphore by writing the bit and reading it back.
                       if (fwSwesmbi_ || noGrant_) *stored &= ~kSwsmSwesmbi;
                   }});
    regs_.Add({.offset = kFwsm,
               .name = "FWSM",
               .reset = FwsmReset(),
               .readOnly = ~0u,
               .onRead = [this](uint32_t) {
                   // The firmware state is brought up to date first, and the value is then fetched
                   // again with Get, because the value passed in was read before that step.
                   SettleFirmware();
                   return regs_.Get(kFwsm);
               }});
    if (macFlash_) AddMacFlashRegisters();
    if (Felko()) AddFelkoRegisters();
    if (macType_ < gqbm::kMacFelka) AddEarlyRegisters();
    AddHostInterfaceRegisters();
    AddMailboxRegisters();
    if (macType_ >= gqbm::kMacFelka && !Felko()) AddPacketBufferRegister();
    if (Lom()) AddLomRegisters();
    if (FelkaGravlan()) AddFelkaRegisters();
    // The engine comes after the register groups because it adds its own registers to the same
    // file, and an offset that is already taken keeps its first definition.
    engine_ = std::make_unique<GqbPacketEngine>(*this);
    engine_->AddRegisters();
    // The auto-read writes the address registers, so it can run only once they exist. A device
    // made just to check its configuration leaves the NVM unread.
    if (!checking_) AutoRead();
    autoReadDoneNs_ = 0;  // power-on: the auto-read is long done
}

bool GqbController::ReturnsVfFrame(uint32_t n) {
    std::lock_guard<ModelLock> lock(mutex_);
    return engine_->ReturnsVfFrame(n);
}

// Tries the quick path for the software-flash control register first and takes the general one
// when that does not apply. `value` is used only after the quick path has returned true.
uint32_t GqbController::MemRead(int bar, uint64_t offset, unsigned width) {
    uint32_t value;
    if (offset == flswControlOffset_ && width == 4 && bar == 0 && QuickFlswControlRead(&value))
        return value;
    return MemReadWhole(bar, offset, width);
}

inline bool GqbController::QuickFlswControlRead(uint32_t* value) {
    // try_lock keeps this path from waiting: when another thread holds the mutex, the caller falls
    // back to the read that blocks. The value counts only if the cable is in sync, the qav side is
    // idle and the register has settled; otherwise those steps have to run first, which
    // MemReadWhole does.
    if (flswControl_ == nullptr || !mutex_.try_lock()) return false;
    const bool quick =
        CableSynced() && engine_->qav().Idle() && flswControl_->ReadControlSettled(value);
    mutex_.unlock();
    // The mask takes out the stuck bits here too, so that both paths return the same value for the
    // same register.
    if (quick) *value &= flswControlLive_;
    return quick;
}

uint32_t GqbController::MemReadWhole(int bar, uint64_t offset, unsigned width) {
    // A software-flash pass polls the control register millions of times: a whole-word read takes
    // the register's rule here (its live value; it sets and clears nothing), without the register
    // file's general path, and with everything else a read does on this part (its stuck bits
    // found once).
    if (offset == flswControlOffset_ && width == 4 && bar == 0 && flswControl_ != nullptr) {
        std::lock_guard<ModelLock> lock(mutex_);
        SyncCable();
        engine_->qav().CatchUp(false);
        return flswControl_->ReadControl() & flswControlLive_;
    }
    return MemReadOther(bar, offset, width);
}

uint32_t GqbController::MemReadOther(int bar, uint64_t offset, unsigned width) {
    // All ones in the width of the access: 0xFF for one byte, 0xFFFF for two. Width 4 is treated
    // apart because shifting a 32-bit value by 32 is undefined.
    const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::lock_guard<ModelLock> lock(mutex_);
    SyncCable();
    // The windows' own checks only on the parts that have them: a completion poll makes
    // millions of reads.
    if (lom_ && LomFlashWindow(bar, &offset)) return LomFlashRead(offset, width);
    if (macFlash_ && MacFlashWindow(bar, &offset)) return MacFlashRead(offset, width);
    // An access outside BAR 0 reads as all ones, as on a PCI bus where no device answers. The
    // flash windows are tried before this because they may lie in another BAR.
    if (bar != 0 || offset >= bar0Size_) return ones;
    // The range check above lets an offset get here only when BAR 0 extends past the start of this
    // window.
    if (offset >= gqbm::kSabriFlashWindow) return SabriWindowRead(offset, width);
    if (macType_ == gqbm::kMacDornu && !DornuRemap(&offset)) return 0;
    engine_->qav().CatchUp(false);
    const uint32_t value = regs_.Read(offset, width);
    if (stuckBits_.empty()) return value;
    // A stuck bit always reads as 0. It is removed from the result after the read, so the register
    // itself and its side effects are unaffected.
    return value & ~StuckBits(stuckBits_, offset, width);
}

void GqbController::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    // Holds whether the wire has nothing to send. It is read inside the locked block and used
    // after it, since the flush must run without the lock.
    bool quiet = false;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        SyncCable();
        if (lom_ && LomFlashWindow(bar, &offset)) return LomFlashWrite(offset, width, value);
        if (macFlash_ && MacFlashWindow(bar, &offset)) return MacFlashWrite(offset, width, value);
        if (bar != 0 || offset >= bar0Size_) return;
        if (offset >= gqbm::kSabriFlashWindow) {
            SabriWindowWrite(offset, width, value);
            return;
        }
        if (macType_ == gqbm::kMacDornu && !DornuRemap(&offset)) return;
        engine_->qav().CatchUp(false);
        regs_.Write(offset, width, value);
        // The second call lets the engine react to the register just written, while the first
        // brought it up to the present under the old settings.
        engine_->qav().CatchUp(true);
        quiet = wire_.Quiet();
    }
    // Flush is handed the mutex itself, so it is called after the lock is released; delivering
    // frames to another device while holding it could end in a deadlock.
    if (!quiet) wire_.Flush(mutex_, host_, this);
}

uint32_t GqbController::IoRead(int bar, uint32_t offset, unsigned width) {
    (void)bar;
    std::lock_guard<ModelLock> lock(mutex_);
    SyncCable();
    uint32_t byte = 0;
    if (MacFlashIoByte(offset, &byte)) return MacFlashRead(byte, width);
    if (width != 4) return width == 2 ? 0xFFFF : 0xFF;
    // I/O space is a pair of an address and a data port: write 0x8 to offset 0, and a read of
    // offset 4 returns STATUS. Only 32-bit accesses work, and a register address beyond kBar0Size
    // reads as all ones.
    if (offset == 0) return ioAddress_;
    if (offset == 4)
        return ioAddress_ < gqbm::kBar0Size
                   ? regs_.Read(ioAddress_, 4) & ~StuckBits(stuckBits_, ioAddress_, 4)
                   : 0xFFFFFFFFu;
    return 0xFFFFFFFFu;
}

void GqbController::IoWrite(int bar, uint32_t offset, unsigned width, uint32_t value) {
    (void)bar;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        SyncCable();
        uint32_t byte = 0;
        if (MacFlashIoByte(offset, &byte)) return MacFlashWrite(byte, width, value);
        if (width != 4) return;
        // Selecting an address has no bounds check; the data port checks it on each access and
        // ignores a write through an address that is too large.
        if (offset == 0)
            ioAddress_ = value;
        else if (offset == 4 && ioAddress_ < gqbm::kBar0Size) {
            ++stats_.ioWrites;
            regs_.Write(ioAddress_, 4, value);
        }
    }
    wire_.Flush(mutex_, host_, this);
}

namespace {

constexpr uint32_t kPciCommand = 0x04;
constexpr uint32_t kPciCommandMwi = 0x10;

// True when a configuration access of `width` bytes at `offset` covers the command register's
// low byte; *shift is that byte's place in the access.
bool CoversCommand(uint32_t offset, unsigned width, unsigned* shift) {
    // The access has to begin at or before offset 4 and end after it. Four bytes at offset 4 give
    // a shift of 0, four bytes at offset 2 give 16, and two bytes at offset 2 end just before the
    // register and do not count.
    if (offset > kPciCommand || offset + width <= kPciCommand) return false;
    *shift = 8 * (kPciCommand - offset);
    return true;
}

}  // namespace

void GqbController::ConfigWritten(uint32_t offset, unsigned width, uint32_t value) {
    if (Sabri()) {
        SabriConfigWritten(offset, width);
        return;
    }
    unsigned shift = 0;
    if (macType_ >= gqbm::kMacFelka || !CoversCommand(offset, width, &shift)) return;
    std::lock_guard<ModelLock> lock(mutex_);
    // The model remembers the memory-write-invalidate bit itself, so that ConfigRead can put it
    // into the value of the configuration space.
    mwi_ = ((value >> shift) & kPciCommandMwi) != 0;
}

bool GqbController::ConfigRead(uint32_t offset, unsigned width, uint32_t* value) {
    unsigned shift = 0;
    if (macType_ >= gqbm::kMacFelka || config_ == nullptr || !CoversCommand(offset, width, &shift))
        return false;
    std::lock_guard<ModelLock> lock(mutex_);
    // The bit is cleared in the value from the configuration space and then set from mwi_, so the
    // remembered state wins. Both steps use `shift`, because the register may sit in the middle of
    // a wider access.
    uint32_t v = config_->Read(offset, width) & ~(kPciCommandMwi << shift);
    if (mwi_) v |= kPciCommandMwi << shift;
    *value = v;
    return true;
}

// Takes the lock for a device in use. ApplyFault itself takes none, so that Create can call it
// before the device is handed out.
bool GqbController::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ApplyFault(spec, error);
}

bool GqbController::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // The named faults and those with a prefix are tried before ParseFault, since they do not
    // follow its form of a memory and a kind. What remains is sorted by memory, and the EEPROM
    // comes last.
    if (wire_.ApplyFault(spec)) return true;
    if (spec.rfind("interrupt.", 0) == 0) return interruptFaults_.Apply(spec, error);
    if (spec.rfind("qav.", 0) == 0) return engine_->qav().ApplyFault(spec, error);
    const NamedFlag named[] = {{"tx.never-done", &txNeverDone_},
                               {"wakeup.all-filters", &wakeAllFilters_},
                               {"wakeup.none", &wakeNone_}};
    if (TakeNamed(named, spec)) return true;
    const std::string stuck = "fifo.stuck-bit=";
    if (spec.rfind(stuck, 0) == 0) {
        const std::string n = spec.substr(stuck.size());
        if (macType_ != gqbm::kMacFelku && macType_ < gqbm::kMacFelme) {
            *error =
                "fault '" + spec + "': this gqb-controller has no FIFO window to its packet buffer";
            return false;
        }
        // At most two digits are let through before stoi, so it cannot overflow or throw.
        // "fifo.stuck-bit=7" adds 0x80 to the mask, and several such faults add up.
        if (n.empty() || n.size() > 2 || n.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(n) > 31) {
            *error = "fault '" + spec + "': the bit is a number from 0 to 31";
            return false;
        }
        fifoStuckBits_ |= 1u << std::stoi(n);
        return true;
    }
    if (spec == "eee.no-lpi" || spec == "eee.stuck-lpi") {
        if (macType_ < gqbm::kMacTelva || MailboxVf()) {
            *error = "fault '" + spec + "': this gqb-controller has no EEE";
            return false;
        }
        (spec == "eee.no-lpi" ? eeeNoLpi_ : eeeStuckLpi_) = true;
        return true;
    }
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    // Puts the fault's text before the reason and returns false, so that it can end a return
    // statement. Passing *error itself as the reason works, because the new string is complete
    // before it is assigned.
    auto refuse = [&](const std::string& why) {
        *error = "fault '" + spec + "': " + why;
        return false;
    };
    // Its checksum engines insert on transmit and judge on receive; its address filters choose
    // what it takes; felku puts congestion tags into what it sends and has security engines;
    // felme on spreads by RSS and five-tuple filters.
    constexpr uint32_t kOffloads = FrameFaults::kVlanOffloads | FrameFaults::kChecksumInsertion |
                                   FrameFaults::kChecksumVerdicts | FrameFaults::kQueueSteering |
                                   FrameFaults::kAddressFilters | FrameFaults::kCmTagInsertion |
                                   FrameFaults::kRss | FrameFaults::kFiveTuple |
                                   FrameFaults::kSecurityEngines;
    if (f.memory == "frames") {
        if (!frameFaults_.Apply(f) && !frameFaults_.ApplyOffload(f, kOffloads))
            return refuse("frames take " + FrameFaults::Taken(kOffloads));
        return true;
    }
    if (f.memory == "phy")
        return TakeKind(mgmtFaults_.Rows(), f.kind, "the PHY's management registers take", error) ||
               refuse(*error);
    if (Sabri()) return ApplySabriFault(f, spec, error);
    if (f.memory == "flash" && Lom()) {
        if (!LomFault(f, error)) return refuse(*error);
        return true;
    }
    if (f.memory == "flash" && macFlash_) {
        if (!MacFlashFault(f, error)) return refuse(*error);
        return true;
    }
    if (f.memory != "eeprom")
        return refuse(Lom() ? "this gqb-controller has the memories flash, phy and frames"
                            : "this gqb-controller has the memories eeprom, phy and frames");
    if (!microwire_ && !spiEeprom_) return refuse("this gqb-controller has no EEPROM");
    switch (f.kind) {
        // A grant already given is withdrawn as well, and driving the lines again deselects the
        // part in the middle of a transfer.
        case FaultKind::kNoGrant:
            noGrant_ = true;
            granted_ = false;
            DriveEeprom();
            return true;
        // These two act on the word interface behind EERD and EEWR, while the group below acts on
        // the EEPROM part itself and so also shows when software drives the pins.
        case FaultKind::kInterfaceBusy:
        case FaultKind::kRefuseCommand:
            eepromWords_->faults().Apply(f.kind);
            return true;
        case FaultKind::kStuckBusy:
        case FaultKind::kRefuseWriteEnable:
        case FaultKind::kProgramNoEffect:
        case FaultKind::kPowerCut:
            return (microwire_ ? microwire_->faults() : spiEeprom_->faults())
                .Apply(f.kind, f.count, error);
        default: {
            constexpr FaultKind kTaken[] = {
                FaultKind::kNoGrant,   FaultKind::kInterfaceBusy,     FaultKind::kRefuseCommand,
                FaultKind::kStuckBusy, FaultKind::kRefuseWriteEnable, FaultKind::kProgramNoEffect,
                FaultKind::kPowerCut};
            return refuse("the EEPROM takes " + NamesOf(kTaken));
        }
    }
}

ModelInfo GqbControllerModel() {
    // The test in madeWhenUsed has to agree with ConfigRead, which answers only for types before
    // felka. If ConfigRead ever answers for a later type, this limit must move with it, or such a
    // device would not exist yet when it is asked.
    ModelInfo info;
    info.name = gqbm::kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return GqbController::Create(ctx, error);
    };
    // The configuration space answers every configuration read but the command register of the
    // MAC types before felka, whose memory-write-invalidate bit the model keeps.
    info.madeWhenUsed = [](const nlohmann::json& function) {
        return gqbm::MacTypeOfDevice(DeviceIdOf(function)) >= gqbm::kMacFelka;
    };
    info.makeImage = MakeImage;
    // Every gigabit device id but a virtual function's, which has no NVM of its own.
    info.imageDevice = [](uint16_t device, std::string* error) {
        const uint32_t type = gqbm::MacTypeOfDevice(device);
        if (type == gqbm::kMacNone) {
            *error = "not a gigabit device id";
            return false;
        }
        if (gqbm::IsVirtualFunction(type)) {
            *error = "a virtual function has no NVM of its own";
            return false;
        }
        return true;
    };
    info.example = gqbm::ExampleFunction;
    return info;
}

}  // namespace sim::dev
