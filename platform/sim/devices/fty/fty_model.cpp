/*
 * Simulates one PCI function of a 40 GbE adapter, with its registers, flash, MDIO buses and
 * firmware, on a virtual clock. Create parses the params, opens the memories, loads the shadow RAM
 * from the flash and then describes the registers, whose hooks carry the side effects. Memory
 * accesses take mutex_, let the firmware work that has come due happen, and then go to the flash
 * window, a described register or the plain store. No thread runs the firmware: SettleWork catches
 * up from stored due times, starting commands from the send queues, completing them and advancing
 * the flash job that NVM updates leave behind. A reset drops that work and loads the firmware's
 * view from the flash again.
 */
#include "platform/sim/devices/fty/fty_model.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/description.h"
#include "platform/sim/devices/fty/fty_device_ids.h"
#include "platform/sim/devices/fty/fty_pe_model.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev {

using namespace fty;

namespace {

// A due time the clock does not reach. Stuck resets, stalled MDIO commands and a permanent NVM
// ownership store it, so the ordinary comparisons with the clock need no extra flag.
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// One millisecond in the nanoseconds that the virtual clock counts.
constexpr uint64_t kMs = 1'000'000;
constexpr uint32_t kPhyIdHigh = 0x7A5C;

// The result points into kLayouts, and an unknown name gives null, which ImageSettings turns into
// an error.
const Layout* FindLayout(const std::string& name) {
    for (const Layout& l : kLayouts)
        if (name == l.name) return &l;
    return nullptr;
}

// "4.53" as major and minor.
bool ParseVersion(const nlohmann::json& v, uint16_t* major, uint16_t* minor) {
    // The outputs are written only after the whole text has been accepted, so a refused version
    // leaves the caller's defaults as they were.
    if (!v.is_string()) return false;
    unsigned a = 0, b = 0;
    char tail = 0;
    // The trailing %c catches leftover text: "4.53" converts two fields and passes, "4.53x"
    // converts three and is refused, and "4" converts one and is refused as well.
    if (std::sscanf(v.get<std::string>().c_str(), "%u.%u%c", &a, &b, &tail) != 2 || a > 0xFFFF ||
        b > 0xFFFF)
        return false;
    *major = static_cast<uint16_t>(a);
    *minor = static_cast<uint16_t>(b);
    return true;
}

// An absent key is a success that leaves *out alone, so callers set the default beforehand. A
// value of another type is an error rather than being converted.
bool OptionalBool(const nlohmann::json& params, const char* key, bool* out, std::string* error) {
    if (!params.contains(key)) return true;
    if (!params[key].is_boolean()) {
        *error = std::string("fty-40g: params.") + key + " must be true or false";
        return false;
    }
    *out = params[key].get<bool>();
    return true;
}

bool IsKelvane(uint16_t deviceId) {
    return MacTypeOfDevice(deviceId) == MacType::kKelvane;
}

// Gives a copy of the member, or an empty object when j is no object or the member is absent or of
// another type. Nested look-ups such as function, memories, flash can therefore be chained without
// a test at each level.
nlohmann::json Object(const nlohmann::json& j, const char* key) {
    if (j.is_object() && j.contains(key) && j[key].is_object()) return j[key];
    return nlohmann::json::object();
}

// The part decides the size of the image and of the opened flash, so ImageSettings and Configure
// both ask here and get the same answer, including the default.
std::string FlashPartName(const nlohmann::json& function) {
    const nlohmann::json flash = Object(Object(function, "memories"), "flash");
    if (flash.contains("part") && flash["part"].is_string()) return flash["part"];
    return kDefaultFlashPart;
}

// The image fields a function's params name.
bool ImageSettings(const nlohmann::json& function, NvmImageSettings* nvm, std::string* error) {
    const nlohmann::json params = Object(function, "params");
    // The device id comes first because the MAC type derived from it chooses the defaults of the
    // structure version and the layout below.
    nvm->deviceId = DeviceIdOf(function);
    nvm->kelvane = IsKelvane(nvm->deviceId);
    nvm->module9 = nvm->deviceId == kDevIdModule9First || nvm->deviceId == kDevIdModule9Second;
    const SpiFlashPart* part = FindSpiFlashPart(FlashPartName(function));
    if (part == nullptr) {
        *error = "fty-40g memory 'flash': unknown part '" + FlashPartName(function) + "'";
        return false;
    }
    nvm->flashBytes = part->size;
    const std::string mac = params.value("mac", std::string(kDefaultMac));
    if (!ParseMacAddress(mac, &nvm->mac)) {
        *error = "fty-40g: bad MAC address '" + mac + "'";
        return false;
    }
    const std::string where = "fty-40g: params";
    // From here on v is loaded with a setting's default before each OptionalNumber and stored back
    // after it, so an absent param keeps the default. The limit passed in matches the field's
    // width, which keeps the narrowing casts lossless.
    uint64_t v = nvm->srSizeCode;
    // The code scales the shadow RAM as 512 << code words: 0 gives 512 words and the limit of 7
    // gives 65536 words, or 128 KB a bank.
    if (!OptionalNumber(params, "sr_size_code", 7, &v, where, error)) return false;
    nvm->srSizeCode = static_cast<uint32_t>(v);
    v = static_cast<uint64_t>(nvm->bank);
    if (!OptionalNumber(params, "bank", 1, &v, where, error)) return false;
    nvm->bank = static_cast<int>(v);
    v = nvm->nvmVersion;
    if (!OptionalNumber(params, "nvm_version", 0xFFFF, &v, where, error)) return false;
    nvm->nvmVersion = static_cast<uint16_t>(v);
    v = nvm->etrackId;
    if (!OptionalNumber(params, "etrack", 0xFFFFFFFF, &v, where, error)) return false;
    nvm->etrackId = static_cast<uint32_t>(v);
    v = nvm->oemVersion;
    if (!OptionalNumber(params, "oem_version", 0xFFFFFFFF, &v, where, error)) return false;
    nvm->oemVersion = static_cast<uint32_t>(v);
    v = nvm->securityRevision;
    if (!OptionalNumber(params, "security_revision", 0xFFFFFFFF, &v, where, error)) return false;
    nvm->securityRevision = static_cast<uint32_t>(v);
    v = nvm->contentSeed;
    if (!OptionalNumber(params, "content_seed", 0xFFFFFFFF, &v, where, error)) return false;
    nvm->contentSeed = static_cast<uint32_t>(v);
    v = nvm->mapVersion;
    if (!OptionalNumber(params, "map_version", 0xFFFF, &v, where, error)) return false;
    nvm->mapVersion = static_cast<uint16_t>(v);
    // Each 40 GbE type keeps its NVM in its own layout, named by the structure version word.
    v = nvm->kelvane ? kKelvaneStructureVersion : nvm->structureVersion;
    if (!OptionalNumber(params, "structure_version", 0xFFFF, &v, where, error)) return false;
    nvm->structureVersion = static_cast<uint16_t>(v);
    v = nvm->oemTechnology;
    if (!OptionalNumber(params, "oem_technology", 0xFFFF, &v, where, error)) return false;
    nvm->oemTechnology = static_cast<uint16_t>(v);
    if (params.contains("pf_allocation")) {
        const nlohmann::json& a = params["pf_allocation"];
        // The list replaces the whole allocation, so a shorter or longer one is refused instead of
        // being filled up or cut.
        if (!a.is_array() || a.size() != nvm->pfAllocation.size()) {
            *error = "fty-40g: params.pf_allocation must be an array of 4 words";
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            uint64_t word = 0;
            if (!ParseNumber(a[i], 0xFFFF, &word)) {
                *error = "fty-40g: params.pf_allocation holds a word that is not one";
                return false;
            }
            nvm->pfAllocation[i] = static_cast<uint16_t>(word);
        }
    }
    if (params.contains("features")) {
        // {"0x0010": 1, ...}: the value of each feature identifier.
        const nlohmann::json& f = params["features"];
        if (!f.is_object()) {
            *error = "fty-40g: params.features must map feature identifiers to values";
            return false;
        }
        // A given map replaces the default features instead of adding to them, so an empty object
        // leaves the image without features.
        nvm->features.clear();
        for (const auto& [key, value] : f.items()) {
            uint64_t id = 0, word = 0;
            // JSON keys are texts, so the key is wrapped as a JSON value and goes through the same
            // number parser as the value beside it.
            if (!ParseNumber(nlohmann::json(key), 0xFFFF, &id) ||
                !ParseNumber(value, 0xFFFF, &word)) {
                *error = "fty-40g: params.features: '" + key + "' is no feature word";
                return false;
            }
            nvm->features.emplace_back(static_cast<uint16_t>(id), static_cast<uint16_t>(word));
        }
    }
    if (params.contains("pba")) {
        // The part number of the PBA block and of the VPD's PN field; the maker checks its size.
        if (!params["pba"].is_string()) {
            *error = "fty-40g: params.pba must be a text";
            return false;
        }
        nvm->pba = params["pba"].get<std::string>();
    }
    if (params.contains("fw_version") &&
        !ParseVersion(params["fw_version"], &nvm->fwMajor, &nvm->fwMinor)) {
        *error = "fty-40g: params.fw_version must be \"major.minor\"";
        return false;
    }
    const Layout* layout = FindLayout(params.value("layout", nvm->kelvane ? "2x25" : "4x10"));
    if (layout == nullptr) {
        *error = "fty-40g: unknown params.layout";
        return false;
    }
    nvm->ports = layout->ports;
    // One PCI function exists for each partition of each port: 4 ports with 2 partitions make 8
    // functions.
    nvm->pfCount = static_cast<uint8_t>(layout->ports * layout->partitions);
    return true;
}

// Builds the initial contents of a memory from the same params that Configure reads, through
// ImageSettings, so that the image and the device opened on it agree. Only the flash is made here;
// another memory name is refused.
bool MakeImage(const std::string& memory, const nlohmann::json& function,
               std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (memory != "flash") {
        *error = "fty-40g has no memory '" + memory + "' (it has flash)";
        return false;
    }
    NvmImageSettings nvm;
    if (!ImageSettings(function, &nvm, error)) return false;
    return MakeNvmImage(nvm, image, error);
}

// The common head of a SPI flash command: the opcode and a 24-bit address, high byte first.
// Address 0x012345 gives the bytes 01 23 45 after the opcode; address bits above 23 are dropped.
std::vector<uint8_t> Command3(uint8_t opcode, uint32_t address) {
    return {opcode, static_cast<uint8_t>(address >> 16), static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address)};
}

}  // namespace

// ---- Creation ------------------------------------------------------------------------------

std::unique_ptr<FtyAdapter> FtyAdapter::Create(const ModelContext& ctx, std::string* error) {
    // A caller may pass no error text; the scratch string lets everything below write its reason
    // without testing the pointer.
    std::string scratch;
    if (!error) error = &scratch;
    std::unique_ptr<FtyAdapter> dev(new FtyAdapter());
    // Configure has to come before AddRegisters, which reads the layout, the open flash part, the
    // window's size and the MAC type. The faults come after both, because some of them act on the
    // flash or PHY objects that Configure opens. On a failure the half-built device is destroyed
    // and null is returned.
    if (!dev->Configure(ctx, error)) return nullptr;
    dev->AddRegisters();
    if (!ApplyModelFaults(dev.get(), &FtyAdapter::ApplyFault, ctx, "fty-40g", error))
        return nullptr;
    dev->regs_.ShareLayout();  // one for the ports of a kind
    return dev;
}

bool FtyAdapter::Configure(const ModelContext& ctx, std::string* error) {
    location_ = ctx.location;
    host_ = ctx.host;
    checking_ = ctx.checking;
    deviceId_ = DeviceIdOf(ctx.function);
    kelvane_ = IsKelvane(deviceId_);
    const nlohmann::json& params = ctx.params;
    const std::string where = "fty-40g: params";
    NvmImageSettings image;
    // The settings the image was made from are parsed again here, so the MAC address, shadow RAM
    // size and firmware version start out equal to the image's. An unknown flash part is refused
    // here too, which is why the later look-up of the part is used without a test.
    if (!ImageSettings(ctx.function, &image, error)) return false;
    mac_ = image.mac;
    srSizeCode_ = image.srSizeCode;
    fwMajor_ = image.fwMajor;
    fwMinor_ = image.fwMinor;
    if (params.contains("api_version") &&
        !ParseVersion(params["api_version"], &apiMajor_, &apiMinor_)) {
        *error = "fty-40g: params.api_version must be \"major.minor\"";
        return false;
    }
    uint64_t v = fwBuild_;
    if (!OptionalNumber(params, "fw_build", 0xFFFFFFFF, &v, where, error)) return false;
    fwBuild_ = static_cast<uint32_t>(v);
    layout_ = FindLayout(params.value("layout", kelvane_ ? "2x25" : "4x10"));
    PciAddress address;
    // The function number defaults to the one in the PCI location, or 0 when the location does not
    // parse, and the "pf" param overrides it.
    pf_ = ParseLocation(ctx.location, &address) ? address.function : 0;
    v = pf_;
    if (!OptionalNumber(params, "pf", 15, &v, where, error)) return false;
    pf_ = static_cast<uint32_t>(v);
    // A conventional PCI function number has three bits, so a number above 7 implies ARI. The
    // param may still set it either way.
    ari_ = pf_ > 7;
    if (!OptionalBool(params, "ari", &ari_, error)) return false;
    // By default the ports the layout lacks are disabled: with 2 ports, 0xF << 2 masked to four
    // bits is 0xC, so ports 2 and 3 are off; with 4 ports the mask is 0.
    v = (0xFu << layout_->ports) & 0xF;
    if (!OptionalNumber(params, "disabled_ports", 0xF, &v, where, error)) return false;
    disabledPorts_ = static_cast<uint32_t>(v);
    phyType_ = kelvane_ ? 20 : 25;
    v = phyType_;
    if (!OptionalNumber(params, "phy_type", 0xFF, &v, where, error)) return false;
    phyType_ = static_cast<uint8_t>(v);
    v = 0;
    if (!OptionalNumber(params, "phy_abilities_failures", 0xFFFF, &v, where, error)) return false;
    phyAbilityFailures_ = static_cast<uint32_t>(v);
    v = writeGrantMs_;
    if (!OptionalNumber(params, "write_grant_ms", 0xFFFFFFFF, &v, where, error)) return false;
    writeGrantMs_ = static_cast<uint32_t>(v);
    v = 0;
    if (!OptionalNumber(params, "extra_capabilities", 0xFFFF, &v, where, error)) return false;
    extraCapabilities_ = static_cast<uint32_t>(v);
    bool debugMode = false;
    if (!OptionalBool(params, "link_up", &linkUp_, error) ||
        !OptionalBool(params, "sec_rev_check", &secRevCheck_, error) ||
        !OptionalBool(params, "post_update", &postUpdate_, error) ||
        !OptionalBool(params, "debug_mode", &debugMode, error) ||
        !OptionalBool(params, "loopback_plug", &loopbackPlug_, error))
        return false;
    // A loopback plug feeds the port its own signal and so needs a link; a description asking for
    // both a plug and no link is refused rather than settled one way.
    if (loopbackPlug_ && !linkUp_) {
        *error = "fty-40g " + ctx.location +
                 ": params.loopback_plug and link_up false exclude each other";
        return false;
    }
    if (!ConfigurePort(params, error)) return false;
    if (!ConfigureClock(params, where, error)) return false;
    if (!cable_.Configure(ctx.location, params, error)) return false;

    auto memory = ctx.memories.find("flash");
    if (memory == ctx.memories.end()) {
        *error = "fty-40g " + ctx.location + " needs a \"flash\" memory";
        return false;
    }
    // An unknown memory name is an error, so that a misspelt name in a machine description shows
    // at creation.
    for (const auto& [name, file] : ctx.memories)
        if (name != "flash" && name != "phy_eeprom") {
            *error = "fty-40g has no memory '" + name + "' (it has flash and phy_eeprom)";
            return false;
        }
    if (!ConfigureVorn(ctx, error) || !ConfigurePhyEeprom(ctx, error)) return false;
    cableDiagnostic_ = vorn_ || deviceId_ == kDevIdPhyFlash2;
    if (cableDiagnostic_ && !ParseCable(ctx.params, &copperCable_, error)) return false;
    const SpiFlashPart* part = FindSpiFlashPart(FlashPartName(ctx.function));
    flash_ = SpiFlash::Open(*part, memory->second.path, error);
    if (!flash_) return false;
    // The window shows the start of the part and is cut at kFlashWindowOffset bytes; what a larger
    // part holds beyond that is reached through the flash registers instead.
    window_ = std::make_unique<FlashWindow>(
        flash_.get(), static_cast<uint32_t>(std::min<uint64_t>(part->size, kFlashWindowOffset)));
    lines_ = std::make_unique<SpiBitSerial>(flash_.get());
    // While software has requested the serial lines, the window is blocked. The callback reads
    // linesRequested_ anew on each call, so the FLASH_ACCESS write hook has nothing to tell the
    // window.
    window_->SetBlocked([this] { return linesRequested_; });
    eraseArmed_.assign(flash_->size() / kSectorBytes, false);
    debugMode_ = debugMode;
    // The register sets have to be in place before AddRegisters describes them and before
    // IsSendQueueRegister or the scheduler compares against them.
    queues_[kPfQueue] = {{kPfAsq}, {kPfArq}};
    queues_[kToolsQueue] = {{kToolsAsq}, {kToolsArq}};
    // debugMode_ is already set and LoadShadowRam decides blank_, so the window's write access can
    // be worked out only after both.
    LoadShadowRam();
    UpdateWindowAccess();
    // The NVM configuration fields of the port's and the PCIe serial address.
    const std::array<uint8_t, 6> portMac =
        MacPlus(mac_, 0x30 + (layout_->ports == 0 ? 0 : pf_ % layout_->ports));
    const std::array<uint8_t, 6> serialMac = MacPlus(mac_, 0x40);
    // Three words carry the six address bytes, the earlier byte in the low half: an address
    // starting 02:11 makes word 60 0x1102. Of the serial address, only its last two bytes go into
    // a field here.
    for (uint16_t i = 0; i < 3; ++i)
        nvmConfig_[static_cast<uint16_t>(60 + i)] =
            static_cast<uint16_t>(portMac[2 * i] | portMac[2 * i + 1] << 8);
    nvmConfig_[63] = static_cast<uint16_t>(serialMac[4] | serialMac[5] << 8);
    // The external PHYs, one a port, at MDIO address port + 1.
    for (uint8_t port = 0; port < kPortCountMax; ++port) {
        // The key port + 1 has to agree with the addresses that MDIO_PHY_ADDRESSES reports in
        // AddRegisters, since a driver finds its PHY through that register.
        ExternalPhy& phy = phys_[static_cast<uint8_t>(port + 1)];
        // Clause 22 registers 2 and 3 hold the PHY identifier, and clause 45 repeats it in
        // registers 2 and 3 of device 1. The clause 45 key is device << 16 | register, so these
        // are 0x10002 and 0x10003, the same form that MdioCommand builds.
        phy.c22[2] = kPhyIdHigh;
        phy.c22[3] = static_cast<uint16_t>(0x4000 | port);
        phy.c45[1u << 16 | 2] = kPhyIdHigh;
        phy.c45[1u << 16 | 3] = static_cast<uint16_t>(0x4000 | port);
        phy.c45[uint32_t{kPhyLedDevice} << 16 | kPhyLedRegister] = 0x0000;
        phy.c45[uint32_t{kPhyLedDevice} << 16 | (kPhyLedRegister + 1)] = 0x0020;
        phy.c45[uint32_t{kPhyLedDevice} << 16 | (kPhyLedRegister + 2)] = 0x0000;
        // 25 degrees with a 50 degree alarm threshold, as the Vorn PHY starts.
        phy.c45[31u << 16 | 0xF707] = 0x7D64;
    }
    regs_.Add({.offset = kRegFwStatus,
               .name = "FW_STATUS",
               .reset = debugMode ? kFwStatusDebugMode : 0u});
    return ConfigurePe(ctx, error);
}

void FtyAdapter::LoadShadowRam() {
    // The flash starts with two banks of this size. With code 6 a bank has 32768 words, or 65536
    // bytes, so bank 0 lies at byte 0 and bank 1 at byte 65536.
    const uint32_t words = 512u << srSizeCode_;
    const uint64_t bankBytes = uint64_t{words} * 2;
    auto control = [&](uint64_t bank) {
        const uint8_t* d = flash_->data() + bank;
        return static_cast<uint16_t>(d[0] | d[1] << 8);
    };
    // The words read as erased flash until a whole bank is found, so a blank device answers 0xFFFF
    // for its entire shadow RAM.
    sr_.assign(words, 0xFFFF);
    blank_ = false;
    // The size test comes before the banks are looked at, because the control word and checksum
    // are read straight from the flash's bytes. A device made just for checking stays blank as
    // well.
    if (checking_ || 2 * bankBytes > flash_->size()) {
        blank_ = true;
        return;
    }
    // A bank counts only when its control word says valid and its checksum holds.
    auto whole = [&](uint64_t bank) {
        return BankValid(control(bank)) && BankChecksumHolds(flash_->data() + bank, words);
    };
    // Bank 0 wins when both banks are whole; bank 1 is tried only after bank 0 has failed.
    if (whole(0))
        activeBank_ = 0;
    else if (whole(bankBytes))
        activeBank_ = 1;
    else {
        blank_ = true;
        return;
    }
    const uint8_t* d = flash_->data() + activeBank_ * bankBytes;
    for (uint32_t i = 0; i < words; ++i)
        sr_[i] = static_cast<uint16_t>(d[2 * i] | d[2 * i + 1] << 8);
    // Follows the copy because it looks up the firmware image through a pointer word in sr_. In
    // blank mode it is not reached, and the firmware version stays what it was.
    LoadFirmwareVersion();
}

// Without valid firmware data (blank mode) or in debug mode the MAC's flash logic lets software
// program the part through the window.
void FtyAdapter::UpdateWindowAccess() {
    // The window is given the result rather than asking for it, so this has to run again after
    // anything that changes blank_ or debugMode_, as Reset does after loading the shadow RAM.
    window_->SetWriteEnabled(blank_ || debugMode_);
}

// The firmware runs the EMP image of the flash: its version word (minor << 16 | major).
void FtyAdapter::LoadFirmwareVersion() {
    uint64_t at = 0;
    // Without a usable pointer, or with a version word reaching past the part's end, the version
    // from the params stays in force.
    if (!PointerOffset(sr_[kEmpImagePointer], &at) || at + kEmpVersionOffset + 4 > flash_->size())
        return;
    const uint8_t* d = flash_->data() + at + kEmpVersionOffset;
    const uint16_t major = static_cast<uint16_t>(d[0] | d[1] << 8);
    const uint16_t minor = static_cast<uint16_t>(d[2] | d[3] << 8);
    // Erased flash reads as all ones, which is taken as no image rather than as version
    // 65535.65535.
    if (major == 0xFFFF && minor == 0xFFFF) return;
    const uint8_t* header = flash_->data() + at;
    // The key and security revision are copied out, so they remain those of the running firmware
    // while an update rewrites the flash. The next load of the shadow RAM replaces them.
    runningKey_.assign(header + kKeyOffset, header + kKeyOffset + kKeyBytes);
    runningSecurityRevision_ = Le32At(header + kSecurityRevisionOffset);
    fwMajor_ = major;
    fwMinor_ = minor;
}

// ---- Registers -----------------------------------------------------------------------------

void FtyAdapter::AddQueueRegisters(const AqRegisters& set, int agent, bool send) {
    regs_.Add(
        {.offset = set.head, .name = send ? "ASQ_HEAD" : "ARQ_HEAD", .readOnly = ~kAqHeadMask});
    regs_.Add({.offset = set.tail,
               .name = send ? "ASQ_TAIL" : "ARQ_TAIL",
               .readOnly = ~kAqHeadMask,
               .onWrite = [this, agent, send](const RegisterWrite&, uint32_t*) {
                   // The time of the tail write orders the two send queues in StartNextCommand and
                   // is the earliest time at which a command may start. The queue is looked up
                   // when the hook runs, so replacing the entry in queues_ would not leave a stale
                   // pointer.
                   Queue& q = send ? queues_[agent].asq : queues_[agent].arq;
                   q.doorbellNs = Clock::NowNs();
               }});
    regs_.Add({.offset = set.len,
               .name = send ? "ASQ_LEN" : "ARQ_LEN",
               .readOnly = ~(kAqLenMask | kAqLenEnable)});
    regs_.Add({.offset = set.bah, .name = send ? "ASQ_BAH" : "ARQ_BAH"});
    regs_.Add({.offset = set.bal, .name = send ? "ASQ_BAL" : "ARQ_BAL"});
}

void FtyAdapter::AddRegisters() {
    // Functions go round the ports: with 4 ports, function 5 sits on port 1. The test for zero
    // ports avoids a division by zero.
    const uint32_t port = layout_->ports == 0 ? 0 : pf_ % layout_->ports;
    const uint32_t pfCount = uint32_t{layout_->ports} * layout_->partitions;
    // For values settled at creation: the number is fixed as the reset value and writes do not
    // change it. Registers that follow live state, such as NVM_STATUS with blank_, need an onRead
    // hook instead.
    auto constant = [this](uint32_t offset, const char* name, uint32_t value) {
        regs_.Add({.offset = offset, .name = name, .reset = value, .readOnly = ~0u});
    };
    constant(kRegPortNumber, "PORT_NUMBER", port);
    constant(kRegPciCaps, "PCI_CAPS", ari_ ? kPciCapsAri : 0);
    constant(kRegPfFunction, "PF_FUNCTION", pf_);
    constant(kRegVectorCounts, "VECTOR_COUNTS", (129u << 2) | (5u << 13));
    // The 1536 queues are shared out evenly: with 4 functions each gets 384, and function 1
    // reports first queue 384 and last queue 767, the last one in the upper half.
    const uint32_t queuesPerPf = pfCount == 0 ? 0 : 1536 / pfCount;
    const uint32_t firstQueue = pf_ * queuesPerPf;
    constant(kRegQueueRange, "QUEUE_RANGE",
             kRangeValid | firstQueue | (firstQueue + queuesPerPf - 1) << 16);
    // Each function has a block of 8 VF numbers, so function 1 reports 8 to 15.
    constant(kRegVfRange, "VF_RANGE", kRangeValid | (pf_ * 8) | (pf_ * 8 + 7) << 8);
    constant(kRegPfCount, "PF_COUNT", pfCount);
    constant(kRegMfpStatus, "MFP_STATUS", layout_->partitions > 1 ? kMfpStatusEnabled : 0);
    constant(kRegFilterSpace, "FILTER_SPACE", 0x00008800);
    regs_.Add({.offset = kRegNvmStatus,
               .name = "NVM_STATUS",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) {
                   return srSizeCode_ << kNvmStatusSrSizeShift |
                          (blank_ ? 0 : kNvmStatusPresent | kNvmStatusAutoloadDone);
               }});
    // The part's id as the FLASHID register shows it: high byte first.
    const uint16_t partId = flash_->part().tableId;
    constant(kRegFlashId, "FLASH_ID", static_cast<uint32_t>(partId >> 8 | (partId & 0xFF) << 8));
    if (kelvane_)
        AddSpiControllerRegisters();
    else
        AddDirectFlashRegisters();
    // One register a port, each taking its bit of the mask: with 0xC, ports 2 and 3 read 1.
    for (uint32_t i = 0; i < kPortCountMax; ++i)
        constant(kRegPortDisable + 4 * i, "PORT_DISABLE", (disabledPorts_ >> i) & 1);
    uint32_t addresses = 0;
    // Packs a five-bit PHY address for each port from bit 5 upwards: port 0 has address 1 at bit
    // 5, port 1 has address 2 at bit 10. These are the keys Configure gave phys_.
    for (uint32_t n = 0; n < kPortCountMax; ++n) addresses |= (n + 1) << (5 * n + 5);
    for (uint32_t p = 0; p < kMdioPortCount; ++p)
        constant(kRegMdioPhyAddresses + 4 * p, "MDIO_PHY_ADDRESSES", addresses);
    // The code is the smallest n for which 64 KB << n covers the window: a window of 8 MB gives 7,
    // one of 4 MB gives 6.
    uint32_t windowCode = 0;
    while ((0x10000u << windowCode) < window_->size()) ++windowCode;
    // Bits 4..5: the window lies 8 MB into the BAR (the protocol engine reads them as its
    // doorbell's).
    constant(fty::kFlashBarRegister, "FLASH_BAR", 0x8 | windowCode << 6 | 2u << 4);
    // From pin 22 on, pins go in pairs whose index is in the low bits: pin 22 starts as 0x1000,
    // pin 23 as 0xD000 and pin 24 as 0x1001. Lower pins start at 0.
    for (uint32_t pin = 0; pin < kPinCount; ++pin) {
        uint32_t value = 0;
        if (pin >= 22) value = ((pin - 22) / 2) | ((pin % 2 == 0 ? 1u : 13u) << 12);
        regs_.Add({.offset = kRegPinControl + 4 * pin, .name = "PIN_CONTROL", .reset = value});
    }

    // Reset takes this in units of 100 ms for an EMP reset, so the starting value of 20 stands for
    // 2 seconds.
    regs_.Add({.offset = kRegResetDelay, .name = "RESET_DELAY", .reset = 0x14});
    // Busy is worked out from the clock at each read, so no event has to clear it. With a stuck
    // reset the end time is kNever and the bit stays set.
    regs_.Add({.offset = kRegResetStatus,
               .name = "RESET_STATUS",
               .readOnly = kResetStatusBusy,
               .onRead = [this](uint32_t stored) {
                   return (stored & ~kResetStatusBusy) |
                          (Clock::NowNs() < resetBusyUntilNs_ ? 1u : 0u);
               }});
    // The trigger bits clear themselves, and a write may carry several; Reset receives all of them
    // and settles which one decides.
    regs_.Add({.offset = kRegResetTrigger,
               .name = "RESET_TRIGGER",
               .selfClear = 0x7,
               .onWrite = [this](const RegisterWrite& w, uint32_t*) {
                   if (w.written & 0x7) Reset(w.written & 0x7, Clock::NowNs());
               }});
    // Both done bits appear together when the firmware is ready, which is later than the end of
    // RESET_STATUS: after a core reset, 300 ms against 100 ms.
    regs_.Add({.offset = kGlnvmUld, .name = "NVM_ULD", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   return Clock::NowNs() >= firmwareReadyNs_ ? kUldCoreDone | kUldGlobalDone : 0u;
               }});
    regs_.Add({.offset = kRegPfControl,
               .name = "PF_CONTROL",
               .onRead =
                   [this](uint32_t stored) {
                       return (stored & ~kPfControlReset) |
                              (Clock::NowNs() < pfResetUntilNs_ ? kPfControlReset : 0u);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       *stored &= ~kPfControlReset;
                       // A function reset is much narrower than Reset: it empties this function's
                       // own queues and gives back the NVM if this queue holds it. The tools
                       // queue, the running flash job and the shadow RAM are left alone.
                       if ((w.written & kPfControlReset) == 0) return;
                       pfResetUntilNs_ = Clock::NowNs() + kPfResetNs;
                       ResetQueues(kPfQueue);
                       if (owner_.agent == kPfQueue) owner_ = {};
                   }});
    regs_.Add({.offset = kGlnvmSrctl,
               .name = "SRCTL",
               .readOnly = kSrctlDone,
               .onRead =
                   [this](uint32_t stored) {
                       // Done shows once the access time has passed. The other stored bits, such
                       // as the word address, read back as written.
                       return stored | (Clock::NowNs() >= srReadyNs_ ? kSrctlDone : 0u);
                   },
               .onWrite =
                   [this](const RegisterWrite&, uint32_t* stored) {
                       // The word is fetched when the start bit is written and held in srData_, so
                       // a change of the shadow RAM before the done bit shows does not alter it. A
                       // word address beyond the shadow RAM reads 0xFFFF.
                       if ((*stored & kSrctlStart) == 0) return;
                       *stored &= ~kSrctlStart;
                       const uint32_t word = (*stored >> kSrctlAddrShift) & kSrctlAddrMask;
                       const uint16_t value = word < sr_.size() ? sr_[word] : 0xFFFF;
                       srData_ = uint32_t{value} << kSrDataShift;
                       srReadyNs_ = Clock::NowNs() + kSrctlNs;
                   }});
    regs_.Add(
        {.offset = kRegSrData, .name = "SR_DATA", .readOnly = ~0u, .onRead = [this](uint32_t) {
             return srData_;
         }});
    // Microseconds in 32 bits, which wrap to 0 after about 71.6 minutes, so users have to compare
    // differences.
    regs_.Add({.offset = kRegTimerUs, .name = "TIMER_US", .readOnly = ~0u, .onRead = [](uint32_t) {
                   return static_cast<uint32_t>(Clock::NowNs() / 1000);
               }});
    // The hooks capture p by value, because they run long after the loop's variable is gone.
    for (uint32_t p = 0; p < kMdioPortCount; ++p) {
        // The command is carried out in full inside the write hook; the busy bit is then shown
        // until doneNs to give it its duration.
        regs_.Add({.offset = kRegMdioCommand + 4 * p,
                   .name = "MDIO_COMMAND",
                   .onRead =
                       [this, p](uint32_t stored) {
                           return Clock::NowNs() >= mdio_[p].doneNs ? stored & ~kMdioBusy
                                                                    : stored | kMdioBusy;
                       },
                   .onWrite = [this, p](const RegisterWrite&,
                                        uint32_t* stored) { MdioCommand(p, *stored); }});
        // The register holds two separate halves: what was last read from a PHY and what the next
        // write command will send. Write data has to be stored here before the command, which
        // takes it at once.
        regs_.Add({.offset = kRegMdioData + 4 * p,
                   .name = "MDIO_DATA",
                   .onRead =
                       [this, p](uint32_t) {
                           return uint32_t{mdio_[p].readData} << kMdioReadShift |
                                  mdio_[p].writeData;
                       },
                   .onWrite =
                       [this, p](const RegisterWrite&, uint32_t* stored) {
                           mdio_[p].writeData = static_cast<uint16_t>(*stored);
                       }});
    }
    AddQueueRegisters(kPfAsq, kPfQueue, true);
    AddQueueRegisters(kPfArq, kPfQueue, false);
    AddQueueRegisters(kToolsAsq, kToolsQueue, true);
    AddQueueRegisters(kToolsArq, kToolsQueue, false);
    AddPortRegisters();
    AddClockRegisters();
    AddInterruptRegisters();
}

// A SPI flash accepts a program or erase only after a write enable (0x06), and drops the latch
// again afterwards, so the enable is sent before every one. Nothing here checks that the latch was
// set: a part that refused it ignores the command.
void FtyAdapter::PartWrite(const std::vector<uint8_t>& command) {
    SpiTransfer(*flash_, {0x06});
    SpiTransfer(*flash_, command);
}

// The Zorva parts' direct flash paths: the bit-banged serial lines with their software request
// and grant, sector and device erase and the busy bit in the flash access register, and the EMP
// engine that programs one byte.
void FtyAdapter::AddDirectFlashRegisters() {
    constexpr uint32_t kLines = kFlashAccessClock | kFlashAccessChipSelect | kFlashAccessDataOut;
    constexpr uint32_t kSector = kFlashAccessSectorMask << kFlashAccessSectorShift;
    regs_.Add({.offset = kRegFlashAccess,
               .name = "FLASH_ACCESS",
               .readOnly = ~(kLines | kFlashAccessRequest | kSector | kFlashAccessSectorErase |
                             kFlashAccessDeviceErase),
               .selfClear = kFlashAccessSectorErase | kFlashAccessDeviceErase,
               .onRead =
                   [this](uint32_t stored) {
                       // Grant and data-in are worked out anew and cleared first, so a value
                       // software stored in them cannot show. The part's output is visible only
                       // while the request is held.
                       uint32_t v = stored & ~(kFlashAccessDataIn | kFlashAccessGrant);
                       if (!blank_) v |= kFlashAccessNvmValid;
                       if (linesRequested_) {
                           v |= kFlashAccessGrant;
                           if (lines_->DataFromPart()) v |= kFlashAccessDataIn;
                       }
                       if (flash_->Busy()) v |= kFlashAccessBusy;
                       return v;
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       // The request is granted at once; dropping it makes the window available
                       // again, because the window's blocking callback reads the same flag.
                       linesRequested_ = (*stored & kFlashAccessRequest) != 0;
                       // Without the grant the lines do not reach the part: it stays deselected.
                       if (linesRequested_)
                           lines_->Drive((*stored & kFlashAccessChipSelect) != 0,
                                         (*stored & kFlashAccessClock) != 0,
                                         (*stored & kFlashAccessDataOut) != 0);
                       else
                           lines_->Drive(true, false, false);
                       // The erase bits are taken from the written value, as they clear
                       // themselves, whereas the line levels above come from the stored one. If
                       // both erase bits are set, the device erase (0xC7) is the one carried out.
                       if ((w.written & kFlashAccessDeviceErase) != 0) {
                           PartWrite({0xC7});
                       } else if ((w.written & kFlashAccessSectorErase) != 0) {
                           // The field holds a sector number, not an address: sector 3 is erased
                           // at byte 3 * kSectorBytes.
                           const uint32_t sector =
                               (*stored >> kFlashAccessSectorShift) & kFlashAccessSectorMask;
                           PartWrite(Command3(0x20, sector * kSectorBytes));
                       }
                   }});
    regs_.Add({.offset = kRegEmpFlashData,
               .name = "EMP_FLASH_DATA",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) { empData_ = *stored; }});
    regs_.Add(
        {.offset = kRegEmpFlashControl,
         .name = "EMP_FLASH_CONTROL",
         .readOnly = kEmpFlashDone | kEmpFlashNotReady,
         .onRead =
             [this](uint32_t stored) {
                 // Done is simply the part no longer being busy, so it also reads set before a
                 // first program.
                 return (stored & kEmpFlashAddressMask) | (flash_->Busy() ? 0 : kEmpFlashDone);
             },
         .onWrite =
             [this](const RegisterWrite& w, uint32_t*) {
                 // All bits of the start pattern have to be set. The byte to program has to be in
                 // EMP_FLASH_DATA beforehand; its low eight bits are used, at the address in the
                 // same control word.
                 if ((w.written & kEmpFlashStart) != kEmpFlashStart) return;
                 std::vector<uint8_t> program = Command3(0x02, w.written & kEmpFlashAddressMask);
                 program.push_back(static_cast<uint8_t>(empData_));
                 PartWrite(program);
             }});
}

// The Kelvane parts' SPI controller: operation, address and count registers, a write and a read
// data FIFO of up to 64 bytes, the command register with its busy bit and the result register.
// It refuses (SPI failure) what reaches beyond the part, which a bare part would wrap.
void FtyAdapter::AddSpiControllerRegisters() {
    regs_.Add({.offset = kRegFlashAccess,
               .name = "FLASH_ACCESS",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) { return blank_ ? 0 : kFlashAccessNvmValid; }});
    regs_.Add({.offset = kRegSpiOperation, .name = "SPI_OPERATION"});
    regs_.Add({.offset = kRegSpiAddress, .name = "SPI_ADDRESS"});
    regs_.Add({.offset = kRegSpiCount, .name = "SPI_COUNT"});
    regs_.Add({.offset = kRegSpiResult, .name = "SPI_RESULT", .readOnly = ~0u});
    regs_.Add({.offset = kRegSpiWriteData,
               .name = "SPI_WRITE_DATA",
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) {
                   // A dword goes in low byte first: writing 0x44332211 queues 11 22 33 44. Bytes
                   // arriving when the FIFO holds kSpiMaxBytes + 4 are dropped.
                   for (int i = 0; i < 4 && spiWriteFifo_.size() < kSpiMaxBytes + 4; ++i)
                       spiWriteFifo_.push_back(static_cast<uint8_t>(*stored >> 8 * i));
               }});
    regs_.Add({.offset = kRegSpiReadData,
               .name = "SPI_READ_DATA",
               .readOnly = ~0u,
               .onRead = [this](uint32_t) {
                   uint32_t v = 0;
                   // Reading consumes up to four bytes, low byte first, and fills up with 0xFF:
                   // after a 6-byte read, the second dword carries bytes 5 and 6 and then two 0xFF
                   // bytes.
                   for (int i = 0; i < 4; ++i) {
                       uint8_t b = 0xFF;
                       if (!spiReadFifo_.empty()) {
                           b = spiReadFifo_.front();
                           spiReadFifo_.pop_front();
                       }
                       v |= uint32_t{b} << 8 * i;
                   }
                   return v;
               }});
    regs_.Add({.offset = kRegSpiCommand,
               .name = "SPI_COMMAND",
               .readOnly = kSpiCommandBusy,
               .onRead =
                   [this](uint32_t stored) {
                       return (stored & ~kSpiCommandBusy) | (flash_->Busy() ? kSpiCommandBusy : 0u);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t*) {
                       // The busy bit serves as the start bit; a write without it stores the value
                       // and starts nothing.
                       if ((w.written & kSpiCommandBusy) != 0) SpiControllerCommand(w.written);
                   }});
}

// Runs what the operation, address and count registers describe at this moment, so they have to be
// written before the command. The outcome goes to SPI_RESULT, where 0 stands for success; the
// part's own busy time then shows through the command register.
void FtyAdapter::SpiControllerCommand(uint32_t command) {
    const uint32_t operation = regs_.Get(kRegSpiOperation);
    const uint32_t address = regs_.Get(kRegSpiAddress);
    const uint32_t count = regs_.Get(kRegSpiCount);
    uint32_t result = 0;
    // An erase needs only its first byte inside the part, since it is rounded to a sector, while
    // the others need the whole range. The sum is 64 bits wide so that an address near 4 GB cannot
    // wrap round and appear to fit.
    const bool inside =
        uint64_t{address} + (operation == kSpiOperationErase ? 1 : count) <= flash_->size();
    if (flash_->Busy() || !inside) {
        result = kSpiResultFailed;
    } else if (operation == kSpiOperationErase && command == kSpiCommandStartWrite) {
        // Clearing the low bits rounds the address down to its sector: with 4096-byte sectors,
        // 0x1234 erases from 0x1000.
        PartWrite(Command3(0x20, address & ~(kSectorBytes - 1)));
    } else if (operation == kSpiOperationWrite && command == kSpiCommandStartWrite) {
        // Fewer queued bytes than the count is a mismatch. More are allowed, as data comes in
        // dwords: a 5-byte write finds 8 bytes queued and programs the first 5.
        if (spiWriteFifo_.size() < count) {
            result = kSpiResultSizeMismatch;
        } else {
            std::vector<uint8_t> program = Command3(0x02, address);
            program.insert(program.end(), spiWriteFifo_.begin(), spiWriteFifo_.begin() + count);
            PartWrite(program);
        }
    } else if (operation == kSpiOperationRead &&
               (command & ~(0xFFu << kSpiCommandDwordsShift)) == kSpiCommandStartRead) {
        // The command names the transfer's length in dwords, which has to cover the byte count: 10
        // bytes need at least 3.
        const uint32_t dwords = (command >> kSpiCommandDwordsShift) & 0xFF;
        if (dwords * 4 < count) {
            result = kSpiResultSizeMismatch;
        } else {
            // Bytes left from an earlier read are discarded, so the FIFO starts with this read's
            // first byte.
            spiReadFifo_.clear();
            const std::vector<uint8_t> data = SpiTransfer(*flash_, Command3(0x03, address), count);
            spiReadFifo_.insert(spiReadFifo_.end(), data.begin(), data.end());
        }
    } else {
        result = kSpiResultFailed;
    }
    // The write FIFO is emptied whatever the outcome, so after a refused write the data has to be
    // queued again.
    spiWriteFifo_.clear();
    regs_.Set(kRegSpiResult, result);
}

// Offsets are rounded down to their dword. Described registers run their hooks; the rest comes
// from the plain store.
uint32_t FtyAdapter::RegRead(uint32_t offset) {
    offset &= ~3u;
    if (regs_.Has(offset)) return regs_.Read(offset, 4);
    return plain_.Get(offset);
}

void FtyAdapter::RegWrite(uint32_t offset, uint32_t value) {
    offset &= ~3u;
    // A write to a send queue register may hand over a command, so the scheduler has to look at
    // the queues again.
    if (IsSendQueueRegister(offset)) sendQueuesIdle_ = false;
    if (regs_.Has(offset)) {
        regs_.Write(offset, 4, value);
    } else {
        // For a plain register, bits listed as stuck are removed from what is stored and therefore
        // read 0.
        auto stuck = stuckBits_.find(offset);
        plain_[offset] = stuck == stuckBits_.end() ? value : value & ~stuck->second;
    }
}

// A PHY EEPROM's update drives the bit-banged I2C lines' register millions of times: kept
// (keptLines_), a whole-word access of it takes the register file's rules and hooks without the
// look-ups, the queue registers' test and the window's.
uint32_t FtyAdapter::MemRead(int bar, uint64_t offset, unsigned width) {
    std::lock_guard<ModelLock> lock(mutex_);
    // Work due by now is settled first, so that a driver polling a queue head or the NVM state
    // sees completions up to this moment.
    Settle();
    if (offset == keptLinesOffset_ && width == 4 && bar == 0 && keptLines_ != nullptr)
        return RegisterFile::ReadWord(keptLines_);
    // Other BARs and accesses reaching past the end of BAR 0 read as 0.
    if (bar != 0 || offset + width > kBar0Size) return 0;
    if (offset >= kFlashWindowOffset) {
        const uint64_t at = offset - kFlashWindowOffset;
        // Past the end of the window the read gives all ones at the access's width, 0xFFFF for two
        // bytes. Four bytes are a case of their own, since shifting a 32-bit value by 32 is
        // undefined.
        if (at + width > window_->size()) return width == 4 ? 0xFFFFFFFFu : (1u << 8 * width) - 1;
        return window_->Read(static_cast<uint32_t>(at), width);
    }
    const uint32_t reg = static_cast<uint32_t>(offset);
    if (regs_.Has(reg & ~3u)) return regs_.Read(reg, width);
    if (width == 4 && reg % 4 == 0) return RegRead(reg);
    // A narrow read of a plain register cuts its bytes out of the dword: two bytes at offset 2 are
    // the dword shifted right by 16.
    const uint32_t dword = RegRead(reg & ~3u);
    return (dword >> 8 * (reg % 4)) & (width == 4 ? ~0u : (1u << 8 * width) - 1);
}

void FtyAdapter::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    bool quiet = false;
    {
        std::lock_guard<ModelLock> lock(mutex_);
        // Settling before the write lets earlier commands finish against the old register values;
        // settling again after it lets a command the write has just handed over be started in the
        // same access.
        Settle();
        if (offset == keptLinesOffset_ && width == 4 && bar == 0 && keptLines_ != nullptr) {
            // The shortcut keeps the same record of written registers as WriteRegisters, so
            // RegisterWritten answers alike for both routes.
            if (keptLinesOffset_ != lastWritten_) written_.insert(keptLinesOffset_);
            lastWritten_ = keptLinesOffset_;
            RegisterFile::WriteWord(keptLines_, value);
        } else if (!WriteRegisters(bar, offset, width, value)) {
            return;
        }
        Settle();
        quiet = cable_.Quiet();
    }
    // Flush is handed the mutex, so it is called after the block above has released the lock.
    if (!quiet) cable_.Flush(mutex_, host_, this);
}

// Returns true when the access went to the registers. False means the flash window or an address
// outside BAR 0, for which MemWrite skips the second settling and the cable.
bool FtyAdapter::WriteRegisters(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset + width > kBar0Size) return false;
    if (offset >= kFlashWindowOffset) {
        const uint64_t at = offset - kFlashWindowOffset;
        if (at + width <= window_->size()) window_->Write(static_cast<uint32_t>(at), width, value);
        return false;
    }
    const uint32_t reg = static_cast<uint32_t>(offset);
    if (IsSendQueueRegister(reg & ~3u)) sendQueuesIdle_ = false;
    if (regs_.Has(reg & ~3u)) {
        // Bit-banged lines write one register many times in a row: it is in the set already.
        if ((reg & ~3u) != lastWritten_) written_.insert(reg & ~3u);
        lastWritten_ = reg & ~3u;
        regs_.Write(reg, width, value);
    } else if (width == 4 && reg % 4 == 0) {
        // A register without a description takes aligned whole dwords; narrower or unaligned
        // writes to it have no effect.
        RegWrite(reg, value);
    }
    return true;
}

// ---- Resets --------------------------------------------------------------------------------

bool FtyAdapter::IsSendQueueRegister(uint32_t reg) const {
    // Receive queue registers are left out, as writing them hands over buffers for events and
    // cannot make a command ready.
    for (const QueuePair& pair : queues_) {
        const AqRegisters& r = pair.asq.regs;
        if (reg == r.head || reg == r.tail || reg == r.len || reg == r.bah || reg == r.bal)
            return true;
    }
    return false;
}

// Zeroing the length also clears its enable bit, which stops both queues until the driver sets
// them up again. A command of this agent still in flight is dropped without a completion; one of
// the other agent goes on.
void FtyAdapter::ResetQueues(int agent) {
    sendQueuesIdle_ = false;
    for (const AqRegisters* set : {&queues_[agent].asq.regs, &queues_[agent].arq.regs}) {
        regs_.Set(set->head, 0);
        regs_.Set(set->tail, 0);
        regs_.Set(set->len, 0);
        regs_.Set(set->bah, 0);
        regs_.Set(set->bal, 0);
    }
    if (inFlight_.active && inFlight_.agent == agent) inFlight_.active = false;
}

// now is the moment the reset was due, which may lie before the current clock when SettleWork
// catches up, so the end times do not depend on when a register was next accessed.
void FtyAdapter::Reset(uint32_t kind, uint64_t now) {
    // Later tests override earlier ones, so EMP decides when several bits are set. With the delay
    // register at 20, an EMP reset is busy for 2 s and the firmware ready after 2.2 s; a global
    // one takes 200 and 500 ms, a core one 100 and 300 ms.
    uint64_t busy = 100 * kMs, ready = 300 * kMs;
    if (kind & kResetTriggerGlobal) busy = 200 * kMs, ready = 500 * kMs;
    if (kind & kResetTriggerEmp) {
        busy = (regs_.Get(kRegResetDelay) & kResetDelayMask) * 100 * kMs;
        ready = busy + 200 * kMs;
    }
    resetBusyUntilNs_ = resetStuck_ ? kNever : now + busy;
    firmwareReadyNs_ = resetStuck_ ? kNever : now + ready;
    ResetQueues(kPfQueue);
    ResetQueues(kToolsQueue);
    // Flash steps not yet carried out are lost, and the job's bank is not switched to. What the
    // steps already wrote stays in the flash and is judged by LoadShadowRam below.
    job_ = {};
    inFlight_ = {};
    empResetAtNs_ = 0;
    // Ownership is given up, except the firmware's endless one: that is the injected no-grant
    // fault, which has to outlive resets.
    if (owner_.agent != kFirmware || owner_.untilNs != kNever) owner_ = {};
    // The firmware starts again from what the flash holds.
    LoadShadowRam();
    UpdateWindowAccess();
    // Sectors armed for erasing are forgotten, so arming does not carry over a reset.
    std::fill(eraseArmed_.begin(), eraseArmed_.end(), false);
    // A global reset takes its own auto-load list even if the core bit is set too; an EMP reset
    // alone loads neither.
    if (kind & kResetTriggerGlobal)
        ApplyAutoLoad(fty::kSrGlobalResetAutoLoad);
    else if (kind & kResetTriggerCore)
        ApplyAutoLoad(fty::kSrCoreResetAutoLoad);
}

// Applies the list of register values that the shadow RAM keeps for one kind of reset. The pointer
// word names the module, whose first word is its length; typed records follow, and each says how
// many words it occupies.
void FtyAdapter::ApplyAutoLoad(uint16_t pointerWord) {
    if (blank_ || pointerWord >= sr_.size()) return;
    const uint32_t start = sr_[pointerWord];
    if (start == fty::kNoModule || start == 0xFFFF || start >= sr_.size()) return;
    // The length comes from the flash's contents, so it is cut at the end of the shadow RAM. Words
    // at or beyond the end read as 0xFFFF instead of being looked up.
    const uint32_t end = std::min<uint32_t>(start + sr_[start], static_cast<uint32_t>(sr_.size()));
    auto word = [&](uint32_t at) -> uint32_t { return at < end ? sr_[at] : 0xFFFFu; };
    // Values are stored low word first: the words 0x5678 and 0x1234 make 0x12345678.
    auto value = [&](uint32_t at) { return word(at) | word(at + 1) << 16; };
    // The hardware loads a register as a write would, without the write's side effects.
    auto load = [this](uint32_t address, uint32_t v) {
        address &= ~3u;
        if (regs_.Has(address)) {
            regs_.Set(address, v);
            return;
        }
        auto stuck = stuckBits_.find(address);
        plain_[address] = stuck == stuckBits_.end() ? v : v & ~stuck->second;
    };
    // A run of registers selects its address step in bytes from the first four entries with two
    // bits. The stepped-over record types use all eight entries with three bits, as a factor of
    // their length.
    constexpr uint32_t kStride[8] = {4, 32, 128, 0, 2, 4, 8, 16};
    uint32_t at = start + 1;
    while (at + 2 < end) {
        const uint32_t header = value(at);
        // The header's low four bits are the record type and the rest is the register address:
        // 0x00B81401 is type 1 at 0xB8140.
        const uint32_t address = header >> 4;
        const uint32_t control = word(at + 2);
        const uint32_t count = control >> 5;
        switch (header & 0xF) {
            // A single register: two words of header and two of value, so four words in all.
            case 1:
                load(address, value(at + 2));
                at += 4;
                break;
            // A run of values with one control word. Control 0x0068 means 3 values, 32 bytes
            // apart, so they go to address, address + 32 and address + 64, and the record takes 3
            // + 2 * 3 = 9 words.
            case 2:
                for (uint32_t k = 0; k < count && at + 4 + 2 * k <= end; ++k)
                    load(address + k * kStride[(control >> 3) & 3], value(at + 3 + 2 * k));
                at += 3 + 2 * count;
                break;
            // Records of types 3 and 4 load nothing here; their length is still worked out so that
            // the records behind them are found.
            case 3:
                at += 3 + 2 * count * kStride[control & 7];
                break;
            case 4:
                at += 3 + 2 * count * kStride[control & 7] + 4 * count;
                break;
            // An unknown type is passed over by the three words of its head. Every branch moves on
            // by at least three words, so the loop ends whatever the contents are.
            default:
                at += 3;
                break;
        }
    }
}

// ---- Faults --------------------------------------------------------------------------------

bool FtyAdapter::InjectFault(const std::string& spec, std::string* error) {
    // Takes the lock for a fault injected into a running device. Create hands ApplyFault itself to
    // the model helper, as nobody else can reach the device yet.
    std::lock_guard<ModelLock> lock(mutex_);
    return ApplyFault(spec, error);
}

bool FtyAdapter::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // Faults with names of their own are tried first, because ParseFault takes only the general
    // form of a memory and a kind and would refuse them with an error.
    if (cable_.ApplyFault(spec) || VfFault(spec) || SwitchFault(spec)) return true;
    if (spec.rfind("interrupt.", 0) == 0) return interruptFaults_.Apply(spec, error);
    const NamedFlag named[] = {{"wakeup.none", &wakeNone_},
                               {"udp-tunnel.refused", &tunnelsRefused_},
                               {"timesync.no-tx-stamp", &noTxStamp_},
                               {"timesync.no-rx-stamp", &noRxStamp_}};
    if (TakeNamed(named, spec)) return true;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    auto refuse = [&](const std::string& why) {
        *error = "fault '" + spec + "': " + why;
        return false;
    };
    // Its checksum engines insert on transmit and judge on receive; its address filters choose
    // what it takes.
    constexpr uint32_t kOffloads = FrameFaults::kVlanOffloads | FrameFaults::kChecksumInsertion |
                                   FrameFaults::kChecksumVerdicts | FrameFaults::kQueueSteering |
                                   FrameFaults::kAddressFilters | FrameFaults::kTunnels |
                                   FrameFaults::kRss;
    // Its memories and what each does with a fault, once: a fault goes to its memory's row, and
    // one on a memory it lacks is refused with the rows' names.
    const auto flash = [&] {
        // The first three kinds act in the firmware: NVM commands are not started, are answered
        // busy, or find the resource owned by the firmware for good. The remaining kinds belong to
        // the SPI part and go to its own fault state.
        switch (f.kind) {
            case FaultKind::kInterfaceBusy:
                nvmStalled_ = true;
                return true;
            case FaultKind::kRefuseCommand:
                nvmBusy_ = true;
                return true;
            case FaultKind::kNoGrant:
                owner_ = {kFirmware, kResourceWrite, kNever};
                return true;
            case FaultKind::kStuckBusy:
            case FaultKind::kRefuseWriteEnable:
            case FaultKind::kProgramNoEffect:
            case FaultKind::kPowerCut:
                return flash_->faults().Apply(f.kind, f.count, error);
            default: {
                // This list feeds the error text, so it has to name the same kinds as the cases
                // above.
                constexpr FaultKind kTaken[] = {
                    FaultKind::kInterfaceBusy,     FaultKind::kRefuseCommand,
                    FaultKind::kNoGrant,           FaultKind::kStuckBusy,
                    FaultKind::kRefuseWriteEnable, FaultKind::kProgramNoEffect,
                    FaultKind::kPowerCut};
                return refuse("the flash takes " + NamesOf(kTaken));
            }
        }
    };
    const auto phyEeprom = [&] {
        // Two boards have a memory of this name. Only the one with the external EEPROM PHY has
        // phyEeprom_, which PhyEepromFault uses without a test.
        return phyEeprom_ ? PhyEepromFault(f, error) : VornFault(f.kind, error);
    };
    const auto firmware = [&] {
        // A stalled firmware starts no commands, a busy one answers EBUSY to each, and a stuck one
        // shows from the next Reset on, which then does not end.
        const KindFlag rows[] = {{FaultKind::kInterfaceBusy, &firmwareStalled_},
                                 {FaultKind::kRefuseCommand, &firmwareBusy_},
                                 {FaultKind::kStuckBusy, &resetStuck_}};
        return TakeKind(rows, f.kind, "the firmware takes", error) || refuse(*error);
    };
    const auto mdio = [&] {
        const KindFlag rows[] = {{FaultKind::kInterfaceBusy, &mdioStalled_}};
        return TakeKind(rows, f.kind, "the MDIO masters take", error) || refuse(*error);
    };
    const auto pe = [&] { return pe_->Fault(f, error); };
    const auto frames = [&] {
        // A fault may be one of the general frame faults or one of the offloads listed above; it
        // is refused only when neither takes it.
        if (!frameFaults_.Apply(f) && !frameFaults_.ApplyOffload(f, kOffloads))
            return refuse("frames take " + FrameFaults::Taken(kOffloads));
        return true;
    };
    const std::pair<const char*, std::function<bool()>> memories[] = {
        {"flash", flash}, {"phy_eeprom", phyEeprom}, {"firmware", firmware}, {"mdio", mdio},
        {"pe", pe},       {"frames", frames},
    };
    std::vector<std::string> names;
    // The names are gathered during the search, so the refusal lists exactly the rows that were
    // compared.
    for (const auto& [name, apply] : memories) {
        if (f.memory == name) return apply();
        names.push_back(name);
    }
    return refuse("fty-40g has the memories " + ListOf(names) + ", not '" + f.memory + "'");
}

// ---- For tests -----------------------------------------------------------------------------

std::vector<uint16_t> FtyAdapter::ShadowRam() {
    std::lock_guard<ModelLock> lock(mutex_);
    // Without settling, a command whose time has passed would not yet show in the copy returned.
    Settle();
    return sr_;
}

FtyAdapter::Ownership FtyAdapter::NvmOwnership() {
    std::lock_guard<ModelLock> lock(mutex_);
    Settle();
    // An ownership that has run out stays in owner_ until it is looked at, so it is expired here
    // before being reported.
    ExpireOwnership(Clock::NowNs());
    return owner_;
}

// Posts a link event to the tools queue at this interval, the first one interval from now. An
// interval of 0 stops them.
void FtyAdapter::PostLinkEvents(uint32_t ms) {
    std::lock_guard<ModelLock> lock(mutex_);
    linkEventEveryNs_ = uint64_t{ms} * kMs;
    nextLinkEventNs_ = Clock::NowNs() + linkEventEveryNs_;
}

void FtyAdapter::HoldNvmResource(uint64_t ms) {
    std::lock_guard<ModelLock> lock(mutex_);
    owner_ = {kFirmware, kResourceWrite, Clock::NowNs() + ms * kMs};
}

// The hold itself ends after ms, as in the form above; namedMs is stored beside it as a second
// time and does not alter that end.
void FtyAdapter::HoldNvmResource(uint64_t ms, uint64_t namedMs) {
    std::lock_guard<ModelLock> lock(mutex_);
    const uint64_t now = Clock::NowNs();
    owner_ = {kFirmware, kResourceWrite, now + ms * kMs, now + namedMs * kMs};
}

// The descriptors as fetched from the rings, in the order they were started. One that a reset
// dropped before its completion is therefore in the list too.
std::vector<AqDesc> FtyAdapter::Commands() {
    std::lock_guard<ModelLock> lock(mutex_);
    return commands_;
}

uint64_t FtyAdapter::DroppedEvents() {
    std::lock_guard<ModelLock> lock(mutex_);
    return droppedEvents_;
}

// Registers without a description are tracked by the plain store and described ones by written_,
// so both have to be asked.
bool FtyAdapter::RegisterWritten(uint32_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    return plain_.Written(offset & ~3u) || written_.count(offset & ~3u) != 0;
}

// ---- MDIO ----------------------------------------------------------------------------------

FtyAdapter::ExternalPhy* FtyAdapter::PhyAt(uint8_t address) {
    auto it = phys_.find(address);
    return it == phys_.end() ? nullptr : &it->second;
}

void FtyAdapter::MdioCommand(uint32_t port, uint32_t value) {
    MdioMasterState& m = mdio_[port];
    // The busy bit starts the command; a write without it is just stored.
    if ((value & kMdioBusy) == 0) return;
    // A stalled master stays busy for good and does not touch the PHY or the read data.
    m.doneNs = mdioStalled_ ? kNever : Clock::NowNs() + kMdioNs;
    if (mdioStalled_) return;
    ExternalPhy* phy = PhyAt(static_cast<uint8_t>((value >> kMdioPhyShift) & 0x1F));
    const uint32_t field = (value >> kMdioDeviceShift) & 0x1F;
    const uint32_t op = value & kMdioOpMask;
    // In clause 22 the device field is the register number itself, so one command suffices. An
    // address without a PHY reads 0xFFFF, as an undriven bus would.
    if ((value & kMdioClause22) != 0) {
        if (op == kMdioOpReadC22)
            m.readData = phy ? phy->c22[field] : 0xFFFF;
        else if (op == kMdioOpWrite && phy)
            phy->c22[field] = m.writeData;
        return;
    }
    if ((value & kMdioClause45) == 0 || phy == nullptr) {
        if (op == kMdioOpRead) m.readData = 0xFFFF;
        return;
    }
    // Clause 45 takes two commands: an address command stores the register number for a device,
    // and later reads and writes use it. Device 1 with address 2 gives key 0x10002. The tests that
    // follow let registers with behaviour of their own answer before the plain storage below.
    const uint32_t key = field << 16 | phy->addresses[field];
    // The Marl PHY's loopback status (fty_port_model.cpp).
    if (op == kMdioOpRead && deviceId_ == kDevIdCopper2 &&
        MarlStatus(*phy, field, phy->addresses[field], &m.readData))
        return;
    // The temperature alarm of every PHY (fty_port_model.cpp).
    if ((op == kMdioOpRead || op == kMdioOpWrite) && field == 31 &&
        phy->addresses[field] == 0xF705 &&
        PhyTemperatureAlarm(*phy, op == kMdioOpWrite, m.writeData, &m.readData))
        return;
    // The copper PHY's cable diagnostic (fty_vorn_model.cpp).
    if ((op == kMdioOpRead || op == kMdioOpWrite) && field == 30 && cableDiagnostic_ &&
        CableDiagnosticRegister(phy->addresses[field], op == kMdioOpWrite, m.writeData,
                                &m.readData))
        return;
    // The Vorn PHY's microcontroller, SBus and EEPROM interface (fty_vorn_model.cpp).
    if (op != kMdioOpAddress && vorn_ &&
        VornRegister(field, phy->addresses[field], op == kMdioOpWrite, m.writeData, &m.readData))
        return;
    switch (op) {
        case kMdioOpAddress:
            phy->addresses[field] = value & kMdioAddressMask;
            break;
        case kMdioOpWrite:
            phy->c45[key] = m.writeData;
            break;
        case kMdioOpRead: {
            // The look-up uses find, so reading a register nobody has written gives 0 without
            // creating an entry.
            auto it = phy->c45.find(key);
            m.readData = it == phy->c45.end() ? 0 : it->second;
            break;
        }
        default:
            break;
    }
}

// ---- The firmware on the virtual clock -----------------------------------------------------

bool FtyAdapter::IsNvmCommand(uint16_t opcode) const {
    // Relies on the NVM opcodes being contiguous. What falls in this range waits for a running
    // flash job and is subject to the NVM faults.
    return opcode >= kOpNvmRead && opcode <= kOpNvmConfigWrite;
}

// A fixed cost, plus the transfer time of an attached buffer, plus extra for capability queries.
// An NVM read also pays for each flash byte, taking its length from bytes 18 and 19 of the
// descriptor, when byte 17 is not 0.
uint64_t FtyAdapter::CommandDuration(const AqDesc& desc) const {
    uint64_t ns = kCommandNs;
    if ((desc.flags & kFlagBuf) != 0) ns += uint64_t{desc.datalen} * kDmaByteNs;
    if (desc.opcode == kOpQueryFuncCaps || desc.opcode == kOpQueryDevCaps) ns += kCapabilitiesNs;
    if (desc.opcode == kOpNvmRead && DescGet8(&desc, 17) != 0)
        ns += uint64_t{DescGet16(&desc, 18)} * kSpiByteNs;
    return ns;
}

void FtyAdapter::SettleWork() {
    const uint64_t now = Clock::NowNs();
    if (linkEventEveryNs_ != 0) {
        AqDesc event{};
        event.opcode = kOpGetLinkInfo;
        // Posts one event for each interval that has passed: if the clock jumped by five
        // intervals, five events go out, as far as the receive queue has slots.
        for (; nextLinkEventNs_ <= now; nextLinkEventNs_ += linkEventEveryNs_)
            PostEvent(kToolsQueue, event, nextLinkEventNs_);
    }
    // The due time is cleared before acting, so the reset happens once. If a new flash job is
    // running at that point, the reset is not carried out.
    if (empResetAtNs_ != 0 && now >= empResetAtNs_) {
        const uint64_t at = empResetAtNs_;
        empResetAtNs_ = 0;
        if (!job_.active) Reset(kResetTriggerEmp, at);
    }
    // Each pass makes progress (a step, a completion or a start); the bound only guards
    // against a mistake turning into a hang.
    for (int pass = 0; pass < 1'000'000; ++pass) {
        // The job and a command in flight are separate, so ordinary commands are answered while a
        // flash update runs. AdvanceJob returns true when it has finished a job, which may let a
        // waiting NVM command start.
        if (job_.active && AdvanceJob(now)) continue;
        if (inFlight_.active) {
            if (inFlight_.doneNs > now) return;
            CompleteCommand();
            continue;
        }
        // StartNextCommand's own first test, here: every register access comes this way.
        if (firmwareStalled_ || now < firmwareReadyNs_ || sendQueuesIdle_) return;
        if (!StartNextCommand(now)) return;
    }
}

// Returns true when a command was put in flight. The ring's head does not move until
// CompleteCommand, so a false return leaves the descriptor in place for a later attempt.
bool FtyAdapter::StartNextCommand(uint64_t now) {
    if (firmwareStalled_ || now < firmwareReadyNs_ || sendQueuesIdle_) return false;
    int best = -1;
    for (int agent : {kPfQueue, kToolsQueue}) {
        const Queue& q = queues_[agent].asq;
        const uint32_t len = regs_.Get(q.regs.len);
        const uint32_t count = len & kAqLenMask;
        const uint32_t head = regs_.Get(q.regs.head);
        const uint32_t tail = regs_.Get(q.regs.tail);
        // A queue takes part when it is enabled, has a length and has head and tail inside the
        // ring; equal head and tail mean it is empty. The range test keeps a bad index from
        // addressing memory beyond the ring.
        if ((len & kAqLenEnable) == 0 || count == 0 || head >= count || tail >= count ||
            head == tail)
            continue;
        // The queue whose tail was written earlier goes first; on equal times the function's own
        // queue does, as it is looked at first.
        if (best < 0 || q.doorbellNs < queues_[best].asq.doorbellNs) best = agent;
    }
    if (best < 0) {
        // Remembered so that later register accesses skip the scan. A write to a send queue
        // register, a queue reset and a completion clear the flag again; a new way of filling a
        // queue would have to do so as well.
        sendQueuesIdle_ = true;
        return false;
    }
    const Queue& q = queues_[best].asq;
    const uint16_t slot = static_cast<uint16_t>(regs_.Get(q.regs.head));
    const uint64_t base = uint64_t{regs_.Get(q.regs.bah)} << 32 | regs_.Get(q.regs.bal);
    AqDesc desc{};
    if (!host_->DmaRead(base + uint64_t{slot} * sizeof desc, &desc, sizeof desc)) return false;
    // Start times come from the model's own history, not from now: a doorbell at 100 with the
    // firmware free at 150 starts at 150, however late the access that noticed it.
    uint64_t start = std::max(firmwareFreeNs_, q.doorbellNs);
    if (IsNvmCommand(desc.opcode)) {
        // One NVM job runs at a time, so the next NVM command waits, and the other queue waits
        // behind it. The idle flag stays clear, so later accesses try again.
        if (job_.active || nvmStalled_) return false;
        start = std::max(start, lastJobEndNs_);
    }
    inFlight_ = {true, best, slot, desc, start + CommandDuration(desc)};
    commands_.push_back(desc);
    return true;
}

void FtyAdapter::CompleteCommand() {
    // Works on a copy, and the slot is freed at once, so what Execute does to the scheduler's
    // state does not change the command being completed.
    InFlight cmd = inFlight_;
    inFlight_.active = false;
    const Queue& q = queues_[cmd.agent].asq;
    const uint32_t count = regs_.Get(q.regs.len) & kAqLenMask;
    const uint64_t base = uint64_t{regs_.Get(q.regs.bah)} << 32 | regs_.Get(q.regs.bal);
    AqDesc desc = cmd.desc;
    const bool buffered = (desc.flags & kFlagBuf) != 0;
    const uint64_t bufferAddress = uint64_t{DescGet32(&desc, 24)} << 32 | DescGet32(&desc, 28);
    std::vector<uint8_t> in;
    if (buffered && desc.datalen != 0) {
        in.resize(desc.datalen);
        // A failed transfer leaves the buffer empty, so the size test below answers EINVAL. A
        // command with a zero length has equal sizes and is executed.
        if (!host_->DmaRead(bufferAddress, in.data(), in.size())) in.clear();
    }
    Reply reply;
    if (firmwareBusy_ || (nvmBusy_ && IsNvmCommand(desc.opcode)))
        reply.retval = kRcEbusy;
    else if (buffered && in.size() != desc.datalen)
        reply.retval = kRcEinval;
    else
        reply = Execute(cmd.agent, &desc, in, cmd.doneNs);
    if (buffered && !reply.data.empty()) {
        // The reply is cut to the length the driver offered. That is taken from cmd.desc, because
        // Execute is given desc to change.
        const size_t n = std::min<size_t>(reply.data.size(), cmd.desc.datalen);
        host_->DmaWrite(bufferAddress, reply.data.data(), n);
        if (reply.dataLength) desc.datalen = static_cast<uint16_t>(n);
    }
    // When the buffer was too small, the length field reports the size needed, so the driver can
    // try again with that much.
    if (reply.dataLength && reply.retval == kRcEnomem) desc.datalen = reply.needed;
    desc.flags |= kFlagDd | kFlagCmp;
    if (reply.retval != kRcOk) desc.flags |= kFlagErr;
    desc.retval = reply.retval;
    // The reply data was written before this descriptor, and the head moves after it, so a driver
    // that sees the done flag or the new head finds the data in place.
    host_->DmaWrite(base + uint64_t{cmd.slot} * sizeof desc, &desc, sizeof desc);
    // The head wraps at the ring's length: slot 31 of 32 is followed by 0. The test avoids a
    // division by zero if the length was cleared meanwhile.
    regs_.Set(q.regs.head, count == 0 ? 0 : (cmd.slot + 1u) % count);
    sendQueuesIdle_ = false;
    // The firmware counts as free from when the command was due to end, not from when that was
    // noticed, so a backlog keeps its timing.
    firmwareFreeNs_ = cmd.doneNs;
}

void FtyAdapter::PostEvent(int agent, const AqDesc& event, uint64_t) {
    const Queue& q = queues_[agent].arq;
    const uint32_t len = regs_.Get(q.regs.len);
    const uint32_t count = len & kAqLenMask;
    const uint32_t head = regs_.Get(q.regs.head);
    const uint32_t tail = regs_.Get(q.regs.tail);
    // The driver moves the tail to hand over empty slots, so equal head and tail mean none is
    // left. Events are not kept for later: without a slot they are counted and lost.
    if ((len & kAqLenEnable) == 0 || count == 0 || head >= count || head == tail) {
        ++droppedEvents_;
        return;
    }
    const uint64_t base = uint64_t{regs_.Get(q.regs.bah)} << 32 | regs_.Get(q.regs.bal);
    const uint64_t at = base + uint64_t{head} * sizeof(AqDesc);
    // The slot holds the driver's buffer address and buffer flags, which have to survive, so it is
    // read before being overwritten.
    AqDesc slot{};
    if (!host_->DmaRead(at, &slot, sizeof slot)) {
        ++droppedEvents_;
        return;
    }
    AqDesc out = event;
    out.flags = static_cast<uint16_t>(kFlagDd | kFlagCmp | (slot.flags & (kFlagBuf | kFlagLb)) |
                                      (event.retval != 0 ? kFlagErr : 0));
    out.datalen = 0;
    std::memcpy(out.params + 8, slot.params + 8, 8);  // the slot's buffer address stays
    host_->DmaWrite(at, &out, sizeof out);
    regs_.Set(q.regs.head, (head + 1) % count);
}

// ---- The NVM engine ------------------------------------------------------------------------

bool FtyAdapter::AdvanceJob(uint64_t now) {
    while (job_.active) {
        if (job_.steps.empty()) {
            // With no steps left, the job ends when its last operation has; until then false tells
            // SettleWork that there is nothing more to do for it.
            if (job_.atNs > now) return false;
            // The other bank becomes the active one only after every step has succeeded, so a
            // failed update leaves the previous bank in use.
            if (job_.commitBank && !job_.failed) activeBank_ = job_.newBank;
            const bool refused = job_.activateFirmware && !job_.failed && !FirmwareImageSigned();
            // The activation's reset is scheduled from the job's end, and not at all if a step
            // failed or the signature check refused the image.
            if (job_.activateFirmware && !job_.failed && !refused)
                empResetAtNs_ = job_.atNs + kActivationNs;
            job_.event.retval = job_.failed ? kRcEio : refused ? kRcEfail : kRcOk;
            lastJobEndNs_ = job_.atNs;
            job_.active = false;
            PostEvent(job_.agent, job_.event, lastJobEndNs_);
            return true;
        }
        if (job_.atNs > now) return false;
        const FlashStep step = std::move(job_.steps.front());
        job_.steps.pop_front();
        const uint64_t t = job_.atNs;
        // The part is told to act at the step's own time, since the clock may already be further
        // on; ActAt(0) below returns it to the current time.
        flash_->ActAt(t);
        SpiTransfer(*flash_, {0x06});
        // Status bit 1 is the write enable latch. If the part did not take the enable, the command
        // is not sent and the job fails.
        const bool latched = (flash_->Status() & 0x02) != 0;
        if (latched) {
            std::vector<uint8_t> tx(4 + step.data.size());
            const std::vector<uint8_t> command =
                Command3(step.erase ? step.opcode : 0x02, step.address);
            std::copy(command.begin(), command.end(), tx.begin());
            std::copy(step.data.begin(), step.data.end(), tx.begin() + 4);
            SpiTransfer(*flash_, tx);
        }
        // Read before the part returns to the current time, while it still reflects the operation
        // just started.
        const uint64_t until = flash_->busyUntilNs();
        flash_->ActAt(0);
        const uint64_t bus = (4 + step.data.size()) * kSpiByteNs;
        const uint64_t limit = t + uint64_t{kFlashOpLimitMs} * kMs;
        if (!latched || flash_->faults().powerLost()) job_.failed = true;
        if (until > limit) {
            // The part never finished: the firmware gives up on the whole operation.
            job_.failed = true;
            job_.steps.clear();
            job_.atNs = limit;
            continue;
        }
        // The next step starts when both the bus transfer and the part are done: with 256 data
        // bytes the transfer takes 260 byte times, including the four of the command.
        job_.atNs = std::max(t + bus, until);
        // After a failure the rest is dropped, and the next turn of the loop ends the job with an
        // error event.
        if (job_.failed) job_.steps.clear();
    }
    return false;
}

// Clears the bank and activation flags, so a caller that wants either has to set it after this
// call. The steps are not touched.
void FtyAdapter::StartJob(int agent, const AqDesc& event, uint64_t atNs) {
    job_.active = true;
    job_.agent = agent;
    job_.event = event;
    job_.atNs = atNs;
    job_.failed = false;
    job_.commitBank = false;
    job_.activateFirmware = false;
}

// An empty result means that the part was busy or without power at that time, so a caller asking
// for bytes has to check the size.
std::vector<uint8_t> FtyAdapter::ReadFlash(uint64_t address, uint32_t length, uint64_t atNs) {
    flash_->ActAt(atNs);
    const bool busy = flash_->Busy();
    std::vector<uint8_t> data;
    if (!busy && !flash_->faults().powerLost())
        data = SpiTransfer(*flash_, Command3(0x03, static_cast<uint32_t>(address)), length);
    flash_->ActAt(0);
    return data;
}

// ---- The registry --------------------------------------------------------------------------

nlohmann::json FtyExampleFunction(uint16_t deviceId) {
    char device[8];
    std::snprintf(device, sizeof device, "0x%04X", deviceId);
    const bool kelvane = IsKelvane(deviceId);
    // The vector table and the pending bits share BAR 3: 129 entries of 16 bytes take 0x810 bytes,
    // well below the pending bits at 0x4000. The count of 129 agrees with the one in the
    // VECTOR_COUNTS register.
    return {
        {"model", kModelName},
        {"vendor", "0x7A5C"},
        {"device", device},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", kelvane ? "0x0002" : "0x0001"},
        {"revision", 0},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem64"}, {"size", kBar0Size}},
          {{"index", 3}, {"kind", "mem64"}, {"size", kMsixBarSize}}}},
        {"capabilities",
         {{{"type", "pm"}},
          {{"type", "msix"},
           {"table_size", 129},
           {"table_bar", 3},
           {"table_offset", 0},
           {"pba_bar", 3},
           {"pba_offset", "0x4000"}},
          {{"type", "pcie"}, {"port_type", "endpoint"}, {"link_cap", "0x83"}},
          {{"type", "msi"}, {"vectors", 1}, {"64bit", true}, {"masking", true}}}},
        {"params", {{"mac", kDefaultMac}}},
        {"memories",
         {{"flash",
           {{"part", kDefaultFlashPart}, {"size", FindSpiFlashPart(kDefaultFlashPart)->size}}}}},
    };
}

// The registry's entry for the model: create makes the running device and makeImage its flash
// contents, and both read the same function description.
ModelInfo FtyModel() {
    ModelInfo info;
    info.name = kModelName;
    info.create = [](const ModelContext& ctx, std::string* error) -> std::unique_ptr<Device> {
        return FtyAdapter::Create(ctx, error);
    };
    // Its configuration space answers every configuration read.
    info.madeWhenUsed = [](const nlohmann::json&) { return true; };
    info.makeImage = MakeImage;
    // Images of every board of the two 40 GbE types, each in its type's layout.
    info.imageDevice = [](uint16_t device, std::string* error) {
        // Device ids of other adapters have no MAC type here and are refused before an image is
        // attempted.
        if (MacTypeOfDevice(device) == MacType::kNone) {
            *error = "not a device id of this model";
            return false;
        }
        return true;
    };
    // The example machine's 40 GbE adapter: a Zorva QSFP+ board.
    info.example = [] { return FtyExampleFunction(kDevIdZorvaQsfp); };
    return info;
}

}  // namespace sim::dev
