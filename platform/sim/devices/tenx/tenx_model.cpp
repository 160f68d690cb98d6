/*
 * Emulates a 10 GbE controller's register interface with its NVM, PHY, module bus and semaphores.
 * Create reads the configuration, adds the registers, loads the NVM and then applies faults, in an
 * order where later steps use what earlier ones set up. MemRead and MemWrite take the model's
 * lock, call Advance and route the access by offset. Slow operations record a request with a
 * finish time, and AdvanceWork completes them on a later call. The Shadow RAM in shadow_ is shared
 * by EERD, EEWR, the host commands and the commit, which copies it to the flash bank not in use.
 */
#include "platform/sim/devices/tenx/tenx_model.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/sim/clock.h"
#include "platform/sim/devices/model_params.h"
#include "platform/sim/devices/tenx/tenx_device_ids.h"
#include "platform/sim/devices/tenx/tenx_vf_model.h"
#include "platform/sim/devices/test_adapter.h"

namespace sim::dev::tenx {

namespace {

// An end time that never comes. The hold functions test for it before adding a duration to the
// present time, because the sum would wrap: now plus the maximum is now - 1, a hold that is
// already over.
constexpr uint64_t kForever = std::numeric_limits<uint64_t>::max();
constexpr uint32_t kMasterDisable = 0x4;
constexpr uint32_t kStatusGioMaster = 0x80000;
// Both bits clear themselves after a write, but only kCtrlDeviceReset, the 0x4000000 of this
// 0x4000008, makes the CTRL handler reset anything.
constexpr uint32_t kCtrlResetBits = 0x4000008;
constexpr uint32_t kCtrlDeviceReset = 0x4000000;
constexpr uint32_t kSmbi = 0x1, kSwesmbi = 0x2, kRegsmp = 0x80000000;
constexpr uint32_t kNvmFirmwareBit = 0x20;
constexpr uint32_t kFirmwareResetCount = 0x15F40;
constexpr uint32_t kFwsmThermal = 0x1, kFwsmModeManageability = 0x4, kFwsmFirmwareValid = 0x8000;
constexpr uint32_t kMancRcvTco = 0x20000;
constexpr uint32_t kMscaStart = 0x40000000;
constexpr uint32_t kMscaClause22 = 0x10000000;
constexpr uint64_t kMdioNs = 20'000;
constexpr uint64_t kShadowAccessNs = 1'000;
constexpr uint64_t kEepromReadNs = 20'000;
constexpr uint64_t kHostCommandNs = 20'000;
constexpr uint64_t kDriverVersionNs = 200'000;
// The commit erases kSector bytes and programs kFlashPage bytes at a time, so a profile's
// bankBytes must be a multiple of both. A bank of 4096 bytes takes one erase and at most 16 page
// programs before its signature byte, one of 16384 takes four and 64.
constexpr uint32_t kFlashPage = 256;
constexpr uint32_t kSector = 4096;
constexpr const char* kDefaultMac = "02:7a:5c:30:00:00";

constexpr const char* kModuleTypes =
    "sfp-sr, sfp-lr, sfp-er, sfp-da-passive, sfp-da-active, sfp-1g-sx, sfp-1g-lx, sfp-1g-t, "
    "qsfp-sr, qsfp-lr, qsfp-da-passive, qsfp-active";

uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}
uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// SW_FW_SYNC: the firmware bit of each software resource bit.
uint32_t FirmwareOf(uint32_t software) {
    // Resource bits 0-3 move up by 5 and bits 11-12 by 2: software bit 0x1 maps to 0x20, which is
    // kNvmFirmwareBit, and 0x800 maps to 0x2000. Other bits map to 0, which WriteSync relies on
    // when it walks through the bits up to 0x1000.
    return ((software & 0xF) << 5) | ((software & 0x1800) << 2);
}

// Entries with opcode 0 are skipped. ResolveNvm turns away a flash part for which this returns
// null, and so StepCommit can use the opcode without a test of its own.
const SpiEraseOp* SectorErase(const SpiFlashPart& part) {
    for (const SpiEraseOp& op : part.erases)
        if (op.opcode != 0 && op.size == kSector) return &op;
    return nullptr;
}

// An SPI command: opcode, `addressBytes` address bytes (most significant first), data.
std::vector<uint8_t> SpiCommand(uint8_t opcode, uint32_t address, unsigned addressBytes,
                                const uint8_t* data = nullptr, size_t length = 0) {
    // The address goes out most significant byte first: address 0x012345 with three address bytes
    // after opcode 0x02 gives 02 01 23 45, then the data. With no data the loop below does not run
    // and data may stay null.
    std::vector<uint8_t> v(1 + addressBytes + length);
    v[0] = opcode;
    for (unsigned i = 0; i < addressBytes; ++i)
        v[1 + i] = static_cast<uint8_t>(address >> (8 * (addressBytes - 1 - i)));
    for (size_t i = 0; i < length; ++i) v[1 + addressBytes + i] = data[i];
    return v;
}

// The READ or WRITE command of an SPI EEPROM word; parts with one address byte take address
// bit 8 in bit 3 of the opcode.
std::vector<uint8_t> EepromCommand(const SpiEepromPart& part, uint8_t opcode, uint32_t byte,
                                   const uint8_t* data = nullptr, size_t length = 0) {
    // The ninth address bit travels in the opcode: READ (0x03) of byte 0x1A4 becomes opcode 0x0B
    // with address byte 0xA4. The address byte alone would reach only the first 256 bytes of the
    // part.
    if (part.addressBytes == 1)
        return SpiCommand(static_cast<uint8_t>(opcode | ((byte >> 8) & 1) << 3), byte & 0xFF, 1,
                          data, length);
    return SpiCommand(opcode, byte, part.addressBytes, data, length);
}

// Rounds down: 2048 gives 11 and 3000 gives 11 as well. For 0 the result is 0, as the loop is
// never entered.
uint32_t Log2(uint32_t v) {
    uint32_t n = 0;
    while ((1u << (n + 1)) <= v) ++n;
    return n;
}

// Gives a JSON null for a missing key and also when j is no object, so that calls can be nested
// and callers need a single is_null test. A key that is present with the value null therefore
// counts as absent.
nlohmann::json Get(const nlohmann::json& j, const char* key) {
    if (j.is_object() && j.contains(key)) return j[key];
    return nullptr;
}

// An absent or null "mac" selects kDefaultMac; a value of another type is an error and does not
// fall back to the default. The text is parsed in both cases, so *mac is filled by the same path.
bool MacParam(const nlohmann::json& params, std::array<uint8_t, 6>* mac, std::string* error) {
    std::string text = kDefaultMac;
    const nlohmann::json v = Get(params, "mac");
    if (v.is_string()) text = v.get<std::string>();
    if (!v.is_null() && !v.is_string()) {
        *error = "params.mac is not a string";
        return false;
    }
    if (!ParseMacAddress(text, mac)) {
        *error = "bad MAC address '" + text + "'";
        return false;
    }
    return true;
}

// The NVM part of a function: the memory's "part" or the model's default.
std::string PartOf(const Profile& p, const nlohmann::json& spec) {
    // A "part" that is not a string is passed over in favour of the default. The name is not
    // checked here; ResolveNvm looks it up.
    if (spec.is_object() && spec.contains("part") && spec["part"].is_string())
        return spec["part"].get<std::string>();
    return p.defaultPart;
}

// On success exactly one of *eeprom and *flash is set, chosen by the profile's NvmKind and not by
// the part's name, and *bytes holds the part's size. Callers use the null one to tell which kind
// of memory they have.
bool ResolveNvm(const Profile& p, const std::string& part, const SpiEepromPart** eeprom,
                const SpiFlashPart** flash, uint64_t* bytes, std::string* error) {
    *eeprom = nullptr;
    *flash = nullptr;
    if (p.nvm == NvmKind::kSpiEeprom) {
        *eeprom = FindSpiEepromPart(part);
        if (*eeprom == nullptr) {
            *error = std::string(p.model) + ": unknown SPI EEPROM part '" + part + "'";
            return false;
        }
        *bytes = (*eeprom)->size;
        return true;
    }
    *flash = FindSpiFlashPart(part);
    if (*flash == nullptr) {
        *error = std::string(p.model) + ": unknown SPI flash part '" + part + "'";
        return false;
    }
    if (SectorErase(**flash) == nullptr || (*flash)->program != SpiProgramScheme::kPage) {
        *error = std::string(p.model) + ": part '" + part +
                 "' has no 4 KiB erase and page program, which the firmware's commit uses";
        return false;
    }
    // The limit is four banks: a profile with 16384-byte banks needs a part of at least 65536
    // bytes. The commit itself works in the first two banks.
    if ((*flash)->size < 4 * p.bankBytes) {
        *error = std::string(p.model) + ": part '" + part + "' is too small for the NVM";
        return false;
    }
    *bytes = (*flash)->size;
    return true;
}

// Fields are written one after another, so a failure can leave *content partly updated;
// MakeImageFor gives it up in that case. The MAC is parsed first.
bool ContentParams(const nlohmann::json& function, NvmContent* content, std::string* error) {
    const nlohmann::json params = Get(function, "params");
    if (!MacParam(params, &content->mac, error)) return false;
    // The field's present value goes into v before each call and v is stored back afterwards, so
    // the defaults of NvmContent are what OptionalNumber starts from. Without the reload a call
    // would be handed the previous field's number. The limit passed along keeps the narrowing
    // casts from losing bits.
    uint64_t v = content->etrack;
    if (!OptionalNumber(params, "etrack", 0xFFFFFFFF, &v, "params", error)) return false;
    content->etrack = static_cast<uint32_t>(v);
    v = content->version;
    if (!OptionalNumber(params, "version", 0xFFFF, &v, "params", error)) return false;
    content->version = static_cast<uint16_t>(v);
    v = content->deviceCaps;
    if (!OptionalNumber(params, "device_caps", 0xFFFF, &v, "params", error)) return false;
    content->deviceCaps = static_cast<uint16_t>(v);
    v = content->firmwareVersion;
    if (!OptionalNumber(params, "firmware_version", 0xFFFF, &v, "params", error)) return false;
    content->firmwareVersion = static_cast<uint16_t>(v);
    v = content->securityRevision;
    if (!OptionalNumber(params, "security_revision", 0xFFFFFFFF, &v, "params", error)) return false;
    content->securityRevision = static_cast<uint32_t>(v);
    v = content->setupWord;
    if (!OptionalNumber(params, "setup_word", 0xFFFF, &v, "params", error)) return false;
    content->setupWord = static_cast<uint16_t>(v);
    const nlohmann::json serial = Get(params, "serial");
    if (!serial.is_null()) {
        // The type test has to come first, since get<std::string> throws on a JSON value that is
        // not a string.
        if (!serial.is_string() || serial.get<std::string>().empty() ||
            serial.get<std::string>().size() > 24) {
            *error = "params.serial: must be a text of 1 to 24 characters";
            return false;
        }
        content->serial = serial.get<std::string>();
    }
    return true;
}

// Builds the NVM contents for a function from its configuration alone, without opening a device.
// *image is assigned only after every check has passed, so a failed call leaves it as it was.
bool MakeImageFor(const Profile& p, const std::string& memory, const nlohmann::json& function,
                  std::vector<uint8_t>* image, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (memory != NvmMemoryOf(p)) {
        *error = std::string(p.model) + " has no memory '" + memory + "' (it has " +
                 NvmMemoryOf(p) + ")";
        return false;
    }
    // Both lookups may miss: without "memories", or without this memory in it, spec is null and
    // PartOf takes the profile's default part.
    const nlohmann::json spec = Get(Get(function, "memories"), memory.c_str());
    const SpiEepromPart* eeprom;
    const SpiFlashPart* flash;
    uint64_t bytes = 0;
    if (!ResolveNvm(p, PartOf(p, spec), &eeprom, &flash, &bytes, error)) return false;
    NvmContent content;
    if (!ContentParams(function, &content, error)) return false;
    // Only the number's range is checked here. Whether the id belongs to the model's MAC type is
    // decided elsewhere, by Open when the device is created and by the imageDevice callback in
    // TenxModels.
    uint64_t device = p.defaultDevice;
    if (function.is_object() && function.contains("device") &&
        !ParseNumber(function["device"], 0xFFFF, &device)) {
        *error = "device is not a number";
        return false;
    }
    content.deviceId = static_cast<uint16_t>(device);
    *image = MakeNvmImage(LayoutOf(p, static_cast<uint32_t>(bytes)), content, bytes);
    return true;
}

}  // namespace

// ---- Profiles ----------------------------------------------------------------------------

const std::vector<Profile>& Profiles() {
    // The table is built once and lives until the program ends, because FindProfile hands out
    // pointers to its entries and the callbacks made in TenxModels keep such pointers.
    static const std::vector<Profile> profiles = {
        {"tenx-tarka", kMacTarka, 0x3A02, NvmKind::kSpiEeprom, "25640", 0, false, false, 0x10010,
         0x1001C, 0x10150, 0x10140, 0x10160, 0x10148, 0, 0},
        {"tenx-tarke", kMacTarke, 0x3A1A, NvmKind::kSpiEeprom, "25128", 0, true, false, 0x10010,
         0x1001C, 0x10150, 0x10140, 0x10160, 0x10148, 0, 0x4},
        {"tenx-yimda", kMacYimda, 0x3A30, NvmKind::kShadowRamRegisters, "mx-25l-family-2m", 4096,
         true, false, 0x10010, 0x1001C, 0x10150, 0x10140, 0x10160, 0x10148, 0x03A1B420, 0},
        {"tenx-yorva", kMacYorva, 0x3A40, NvmKind::kShadowRamHostInterface, "mx-25l-family-4m",
         16384, true, true, 0x10010, 0x1001C, 0x10150, 0x10140, 0x10160, 0x10148, 0x01540220, 0},
        {"tenx-yorvaem-x", kMacYorvaEmX, 0x3A4C, NvmKind::kShadowRamHostInterface,
         "mx-25l-family-4m", 16384, true, true, 0x10010, 0x1001C, 0x10150, 0x10140, 0x10160,
         0x10148, 0, 0x1},
        {"tenx-yorvaem-a", kMacYorvaEmA, 0x3A57, NvmKind::kShadowRamHostInterface,
         "mx-25l-family-4m", 16384, true, true, 0x15FF8, 0x15F68, 0x15FEC, 0x15F70, 0x15F78,
         0x15F74, 0, 0x1},
    };
    return profiles;
}

// The model name must match exactly, case included; null tells the caller that there is no such
// profile.
const Profile* FindProfile(const std::string& model) {
    for (const Profile& p : Profiles())
        if (model == p.model) return &p;
    return nullptr;
}

// Depends on the order of the MAC type constants: kMacYorva and the types numbered above it get
// 0x40000, those below it 0x20000. A new type has to be placed in that order with this in mind.
uint32_t RegisterWindowOf(const Profile& p) {
    return p.macType >= kMacYorva ? 0x40000 : 0x20000;
}

// The name is a key in several places: the "memories" object of a function, the files Open accepts
// and the memory part of a fault spec are all compared with it.
const char* NvmMemoryOf(const Profile& p) {
    return p.nvm == NvmKind::kSpiEeprom ? "eeprom" : "flash";
}

// Describes where the checksummed words lie. For an EEPROM they span the whole part: 8192 bytes
// give 4096 words. For a flash they span one bank, so a 4096-byte bank gives 2048 words whatever
// the size of the part, which goes into flashBytes.
NvmLayout LayoutOf(const Profile& p, uint32_t nvmBytes) {
    NvmLayout layout;
    layout.macType = p.macType;
    if (p.nvm == NvmKind::kSpiEeprom) {
        layout.rule = ChecksumRule::kGeneric;
        layout.words = nvmBytes / 2;
        layout.flash = false;
        layout.bankBytes = 0;
    } else {
        layout.rule =
            p.nvm == NvmKind::kShadowRamRegisters ? ChecksumRule::kYimda : ChecksumRule::kYorva;
        layout.words = p.bankBytes / 2;
        layout.flash = true;
        layout.bankBytes = p.bankBytes;
        layout.flashBytes = nvmBytes;
    }
    return layout;
}

// ---- Creation ----------------------------------------------------------------------------

std::unique_ptr<TenxController> TenxController::Create(const Profile& profile,
                                                       const ModelContext& ctx,
                                                       std::string* error) {
    // Callers may pass a null error; the local string then takes the messages, so the steps below
    // can write and prefix them without testing the pointer.
    std::string scratch;
    if (!error) error = &scratch;
    std::unique_ptr<TenxController> dev(new TenxController(profile));
    dev->config_ = ctx.config;
    dev->location_ = ctx.location;
    // The checks run before any register exists. On failure the half-built device is destroyed
    // with dev, and the message gets the model and location in front.
    if (!dev->Open(ctx, error) || !dev->ParseHealthParams(ctx.params, error)) {
        *error = std::string(profile.model) + " " + ctx.location + ": " + *error;
        return nullptr;
    }
    // Has to follow Open: reset values and writable bits are computed from the opened memory, the
    // firmware flags and the port.
    dev->AddRegisters();
    if (dev->window_) {
        // Asked at every byte the window programs: the semaphore's stored word, found once
        // (an absent register reads 0).
        const uint32_t* sync = dev->regs_.StoredValue(profile.swfwSync);
        dev->window_->SetOwnership([sync] { return sync != nullptr && (*sync & 0x1) != 0; });
    }
    if (!MailboxRegister(profile.eec)) dev->keptEec_ = dev->regs_.Keep(profile.eec);
    if (!MailboxRegister(profile.fla)) dev->keptFla_ = dev->regs_.Keep(profile.fla);
    // PowerUp comes after AddRegisters, since it may clear the valid bit in FWSM, and before the
    // faults, so that a configured fault acts on a device that has already loaded its NVM.
    dev->PowerUp();
    if (!ApplyModelFaults(dev.get(), &TenxController::ApplyFault, ctx, profile.model, error))
        return nullptr;
    dev->regs_.ShareLayout();  // one for the ports of a kind
    return dev;
}

// Parses the function's settings and builds the parts behind the registers. The order carries
// dependencies: the device row supplies board and flags, "firmware" is read before
// "manageability", the cable before the loopback plug, the PHY address before the manageability
// selection, and the module comes last.
bool TenxController::Open(const ModelContext& ctx, std::string* error) {
    uint64_t device = profile_.defaultDevice;
    if (ctx.function.contains("device") && !ParseNumber(ctx.function["device"], 0xFFFF, &device)) {
        *error = "device is not a number";
        return false;
    }
    const DeviceIdRow* row = FindDeviceId(static_cast<uint16_t>(device));
    // The id must be known and belong to the profile's MAC type. From here on row is not null, and
    // its board and flags decide the PHY, the shared QSFP bus and the extra chips.
    if (row == nullptr || row->macType != profile_.macType) {
        *error = "device id " + std::to_string(device) + " is not one of this model's";
        return false;
    }
    deviceId_ = static_cast<uint16_t>(device);
    // A function without "revision" counts as revision 0, so a tarka with no revision given gets
    // the complemented descriptors.
    uint64_t revision = 0;
    if (ctx.function.contains("revision") &&
        !ParseNumber(ctx.function["revision"], 0xFF, &revision)) {
        *error = "revision is not a number";
        return false;
    }
    // The first revision of tarka reads and writes its ring descriptors complemented.
    complementedRings_ = profile_.macType == kMacTarka && revision == 0;
    host_ = ctx.host;
    const nlohmann::json& params = ctx.params;
    if (!MacParam(params, &mac_, error)) return false;
    uint64_t v = 0;
    if (!OptionalNumber(params, "port", 1, &v, "params", error)) return false;
    port_ = static_cast<uint32_t>(v);
    const nlohmann::json firmware = Get(params, "firmware");
    if (firmware.is_boolean()) firmwareRunning_ = firmware.get<bool>();
    // The default follows the NVM kind: flash behind the host interface is kept from the direct
    // registers. "direct" lifts that, while "host" only confirms the model's default.
    hostOnlyFlash_ = profile_.nvm == NvmKind::kShadowRamHostInterface;
    const nlohmann::json access = Get(params, "flash_access");
    if (access.is_string() && access == "direct")
        hostOnlyFlash_ = false;
    else if (access.is_string() && access != "host") {
        *error = "params.flash_access must be \"host\" or \"direct\"";
        return false;
    }
    const nlohmann::json valid = Get(params, "firmware_valid");
    if (valid.is_boolean()) firmwareValid_ = valid.get<bool>();
    if (!OptionalNumber(params, "update_behavior", 0xFF, &v, "params", error)) return false;
    updateBehavior_ = static_cast<uint8_t>(v);
    const nlohmann::json mng = Get(params, "manageability");
    // Manageability needs running firmware: with "firmware" false it stays off even when asked
    // for. firmwareRunning_ must therefore already be final at this point.
    if (mng.is_boolean()) manageability_ = mng.get<bool>() && firmwareRunning_;
    // The member is touched only when the key is present, because AddRegisters lets a value of 0
    // or more replace the size code it computes from the part.
    if (params.is_object() && params.contains("eeprom_size_code")) {
        if (!OptionalNumber(params, "eeprom_size_code", 15, &v, "params", error)) return false;
        eecSizeCode_ = static_cast<int>(v);
    }
    if (!cable_.Configure(ctx.location, params, error)) return false;
    const nlohmann::json plug = Get(params, "loopback_plug");
    if (!plug.is_null()) {
        if (!plug.is_boolean()) {
            *error = "params.loopback_plug is not true or false";
            return false;
        }
        loopbackPlug_ = plug.get<bool>();
        // cable_ has been configured just above, so cabled() is meaningful here. A port is either
        // wired to a peer or looped onto itself, not both.
        if (loopbackPlug_ && cable_.cabled()) {
            *error = "params.loopback_plug and params.peer exclude each other";
            return false;
        }
        // Speed code 3 is 10G in the table below. The plug fixes it here because a "link" object,
        // which would otherwise choose the speed, is refused together with the plug.
        if (loopbackPlug_) linkSpeedCode_ = 3;
    }
    if (!ParseStuckBits(params, kBar0Size - 4, &stuckBits_, profile_.model, error)) return false;
    const nlohmann::json link = Get(params, "link");
    if (loopbackPlug_ && link.is_object()) {
        *error = "params.loopback_plug and params.link exclude each other";
        return false;
    }
    if (link.is_object()) {
        // An object without "up" describes a port whose link is down; a missing "speed" means 10G.
        linkUp_ = link.value("up", false);
        const std::string speed = link.value("speed", "10G");
        // The two-bit code cannot tell all speeds apart: 2.5G shares 3 with 10G, and 5G shares 1
        // with 100M. The flag separates them and Links shows it in a bit of its own.
        static const struct {
            const char* text;
            uint32_t code;
            bool nonStandard;
        } speeds[] = {{"10G", 3, false},  {"2.5G", 3, true}, {"1G", 2, false},
                      {"100M", 1, false}, {"5G", 1, true},   {"10M", 0, false}};
        bool known = false;
        for (const auto& s : speeds) {
            if (speed != s.text) continue;
            linkSpeedCode_ = s.code;
            linkNonStandard_ = s.nonStandard;
            known = true;
        }
        if (!known) {
            *error = "params.link.speed '" + speed + "' is not one of 10G, 5G, 2.5G, 1G, 100M, 10M";
            return false;
        }
    }

    const std::string memory = NvmMemoryOf(profile_);
    for (const auto& [name, file] : ctx.memories) {
        if (name != memory) {
            *error = "has no memory '" + name + "' (it has " + memory + ")";
            return false;
        }
        const SpiEepromPart* eepromPart;
        const SpiFlashPart* flashPart;
        uint64_t bytes = 0;
        if (!ResolveNvm(profile_, PartOf(profile_, file.spec), &eepromPart, &flashPart, &bytes,
                        error))
            return false;
        // A size of 0 means that none was given. Otherwise it must equal the part's size exactly,
        // so that a file made for another part is refused before it is opened.
        if (file.size != 0 && file.size != bytes) {
            *error = "memory '" + name + "' holds " + std::to_string(bytes) + " bytes, not " +
                     std::to_string(file.size);
            return false;
        }
        if (eepromPart != nullptr) {
            eeprom_ = SpiEeprom::Open(*eepromPart, file.path, error);
            if (!eeprom_) return false;
            // The callbacks in this block capture this. That holds because Create keeps the
            // controller on the heap behind a unique_ptr and hands on the pointer, not a moved
            // object.
            eeprom_->SetViolationSink([this](const char* what) { Violation(what); });
            // The bit-serial front end works on a raw pointer to the part. eeprom_ must therefore
            // not be replaced without rebuilding eepromLines_; the same goes for flash_ with
            // flashLines_ and window_.
            eepromLines_ = std::make_unique<SpiBitSerial>(eeprom_.get());
        } else {
            flash_ = SpiFlash::Open(*flashPart, file.path, error);
            if (!flash_) return false;
            flash_->SetViolationSink([this](const char* what) { Violation(what); });
            flashLines_ = std::make_unique<SpiBitSerial>(flash_.get());
            window_ =
                std::make_unique<FlashWindow>(flash_.get(), static_cast<uint32_t>(flash_->size()));
            // The controller's flash logic cannot reach a part whose lines software holds, nor
            // one that the firmware keeps for itself.
            window_->SetBlocked([this] { return flashGranted_ || hostOnlyFlash_; });
            window_->SetViolationSink([this](const char* what) { Violation(what); });
        }
    }

    const Board board = row->board;
    uint32_t phyId = profile_.phyId;
    bool gigabit = false;
    // The copper devices of the embedded types carry their own external PHY.
    if (profile_.macType == kMacYorvaEmX || profile_.macType == kMacYorvaEmA) {
        // Two of the boards carry a gigabit PHY, which is modelled by another class and reached
        // with other MDIO frames; the flag decides between the two further down. The remaining
        // copper devices only get a different PHY id.
        if (board == Board::kEmaCopper2 || board == Board::kEmaCopper3) {
            phyId = board == Board::kEmaCopper2 ? 0x01410DD0 : 0x01410EA0;
            gigabit = true;
        } else if ((row->flags & kIdCopper) != 0) {
            phyId = 0x01540240;
        }
        if (profile_.macType == kMacYorvaEmA && (row->flags & kIdCopper) != 0) phyAddress_ = 1;
    }
    Cable cable;
    if (!ParseCable(params, &cable, error)) return false;
    CopperPhyConfig phyConfig;
    const nlohmann::json phy = Get(params, "phy");
    if (phy.is_string() && phy == "none") {
        // An id of 0 stands for no PHY: neither PHY object is made below, and MDIO reads then
        // return 0xFFFF.
        phyId = 0;
    } else if (phy.is_object()) {
        uint64_t id = phyId, address = 0, ability = phyConfig.extendedAbility;
        if (!OptionalNumber(phy, "id", 0xFFFFFFFF, &id, "params.phy", error) ||
            !OptionalNumber(phy, "address", 31, &address, "params.phy", error) ||
            !OptionalNumber(phy, "extended_ability", 0xFFFF, &ability, "params.phy", error))
            return false;
        phyId = static_cast<uint32_t>(id);
        phyAddress_ = static_cast<uint32_t>(address);
        phyConfig.extendedAbility = static_cast<uint16_t>(ability);
    } else if (!phy.is_null()) {
        *error = "params.phy must be an object or \"none\"";
        return false;
    }
    // At most one of the two PHY objects exists. WriteMdioCommand sends Clause 22 frames to
    // gigabitPhy_ and Clause 45 frames to phy_; most loopback and speed helpers look at phy_
    // alone, so a gigabit board counts there as having no copper PHY.
    if (phyId != 0 && gigabit) {
        gigabitPhy_ = std::make_unique<GigabitPhy>(phyId);
    } else if (phyId != 0) {
        phyConfig.id = phyId;
        phy_ = std::make_unique<CopperPhy>(phyConfig);
        phy_->SetCable(cable);
        // The NL PHY reads the module EEPROM for the MAC.
        phy_->SetModuleBridge([this](uint8_t address, uint8_t offset, uint8_t* byte) {
            // The module is looked up at each call instead of being captured, so the PHY follows
            // PlugModule and UnplugModule. The byte is taken straight from the page: the device's
            // own pointer and the bus counters stay untouched. With no module, or at another
            // address, the callback returns false.
            I2cByteDevice* page = address == 0xA0   ? moduleA0_.get()
                                  : address == 0xA2 ? moduleA2_.get()
                                                    : nullptr;
            if (page == nullptr) return false;
            *byte = page->bytes()[offset];
            return true;
        });
    }

    // Manageability interface selection of the embedded types, by device.
    switch (board) {
        case Board::kEmaBackplane1:
        case Board::kEmaBackplane2:
            nwMngIfSel_ = 0x00000500;
            break;
        case Board::kEmaFiber1:
            nwMngIfSel_ = 0x20000001;
            break;
        case Board::kEmaFiber4:
            nwMngIfSel_ = 0x290020FB;
            break;
        default:
            // The PHY address goes in from bit 3: address 1 gives 0x2 | 0x8 = 0xA. The "phy"
            // settings above may have changed the address, so this has to run after them.
            if (profile_.macType == kMacYorvaEmA && (row->flags & kIdCopper) != 0)
                nwMngIfSel_ = 0x2 | (phyAddress_ << 3);
            break;
    }
    if (params.is_object() && params.contains("nw_mng_if_sel")) {
        // Comes after the switch so that a configured value replaces the one derived from the
        // board.
        if (!OptionalNumber(params, "nw_mng_if_sel", 0xFFFFFFFF, &v, "params", error)) return false;
        nwMngIfSel_ = static_cast<uint32_t>(v);
    }

    const nlohmann::json bypass = Get(params, "bypass");
    if (bypass.is_boolean() && bypass.get<bool>()) {
        // The two families wire the bypass controller to different register bits, hence the
        // separate Pins. Asking for it on another model is an error and is not ignored.
        if (profile_.macType == kMacTarke)
            bypass_ = std::make_unique<BypassController>(
                BypassController::Pins{0x80, 0x8000, 0x1, 0x100, 0x40});
        else if (profile_.macType == kMacYimda)
            bypass_ = std::make_unique<BypassController>(
                BypassController::Pins{0x4, 0x400, 0x1, 0x100, 0x2});
        else {
            *error = "params.bypass: only tarke and Yimda boards carry a bypass controller";
            return false;
        }
    }
    qsfpSharedBus_ = (row->flags & kIdQsfpSharedBus) != 0;
    if (board == Board::kEmxFiber1) {
        cs4227_ = std::make_unique<Cs4227>();
        // The expander keeps working with the Cs4227 through the raw pointer it is given, so the
        // chip is created first. Both also answer on the module bus, at their own addresses beside
        // the module's.
        expander_ = std::make_unique<PortExpander>(cs4227_.get());
        i2c_.Attach(0xBE, cs4227_.get());
        i2c_.Attach(0xE0, expander_.get());
        const nlohmann::json retimer = Get(params, "cs4227");
        if (retimer.is_object()) {
            uint64_t scratch = 0;
            if (!OptionalNumber(retimer, "scratch", 0xFFFF, &scratch, "params.cs4227", error))
                return false;
            cs4227_->SetRegister(0x0002, static_cast<uint16_t>(scratch));
        }
    }

    if (profile_.macType == kMacTarke) {
        thermal_ = std::make_unique<I2cByteDevice>();
        thermal_->bytes()[0x00] = 0x2E;
        thermal_->bytes()[0x01] = 0x31;
        // The whole range is opened to writes: a device starts with no writable byte, and writes
        // to it would be acknowledged and dropped.
        thermal_->SetWritable(0x00, 0xFF);
        i2c_.Attach(0xF8, thermal_.get());
    }
    const nlohmann::json module = Get(params, "module");
    // The module goes in last, after the other devices have been attached, and an error in its
    // description fails the whole creation.
    if (!module.is_null() && !PlugModule(module, error)) return false;
    return true;
}

// Builds the EEPROM contents in two local devices and swaps them in only at the end. A bad type,
// OUI or byte override returns early and leaves the module that is plugged in where it is.
bool TenxController::PlugModule(const nlohmann::json& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (!spec.is_object() || !spec.contains("type") || !spec["type"].is_string()) {
        *error = std::string("params.module needs a \"type\" (") + kModuleTypes + ")";
        return false;
    }
    const std::string type = spec["type"].get<std::string>();
    // The prefix selects the memory map. The map is not proof of a valid type: an unknown name in
    // either family is caught by the last else of its chain.
    const bool qsfp = type.rfind("qsfp-", 0) == 0;
    auto a0 = std::make_unique<I2cByteDevice>();
    auto a2 = std::make_unique<I2cByteDevice>();
    std::array<uint8_t, 256>& b = a0->bytes();
    uint64_t oui = 0x007A5C;
    if (!OptionalNumber(spec, "oui", 0xFFFFFF, &oui, "params.module", error)) return false;
    const char* vendor = "ROMSMITH OPTICS ";
    if (!qsfp) {
        b[0] = 0x03;
        b[1] = 0x04;
        b[2] = 0x07;
        if (type == "sfp-sr")
            b[3] = 0x10;
        else if (type == "sfp-lr")
            b[3] = 0x20;
        else if (type == "sfp-er")
            b[3] = 0x80;
        else if (type == "sfp-da-passive")
            b[8] = 0x04, b[2] = 0x21;
        else if (type == "sfp-da-active")
            b[8] = 0x08, b[60] = 0x04, b[2] = 0x21;
        else if (type == "sfp-1g-sx")
            b[6] = 0x01;
        else if (type == "sfp-1g-lx")
            b[6] = 0x02;
        else if (type == "sfp-1g-t")
            b[6] = 0x08;
        else {
            *error = "params.module.type '" + type + "' is not one of " + kModuleTypes;
            return false;
        }
        // The text is padded with a space to exactly 16 characters, and memcpy copies just those,
        // leaving out the terminating zero. A shorter text would need its own padding.
        std::memcpy(&b[20], vendor, 16);
        // The OUI is stored most significant byte first: 0x007A5C becomes 00, 7A, 5C in bytes 37
        // to 39.
        b[37] = static_cast<uint8_t>(oui >> 16);
        b[38] = static_cast<uint8_t>(oui >> 8);
        b[39] = static_cast<uint8_t>(oui);
        std::memcpy(&b[40], "TX-SFP-0001     ", 16);
        // Diagnostics: rate selects and the user area are writable.
        a2->bytes()[96] = 0x28;
        // These ranges, 110, 118 and 128 to 247, are all that software can change on the second
        // page; bytes written elsewhere are acknowledged and dropped.
        a2->SetWritable(110, 110);
        a2->SetWritable(118, 118);
        a2->SetWritable(128, 247);
    } else {
        b[0] = 0x0D;
        b[130] = 0x07;
        if (type == "qsfp-sr")
            b[131] = 0x10;
        else if (type == "qsfp-lr")
            b[131] = 0x20;
        else if (type == "qsfp-da-passive")
            b[131] = 0x08, b[130] = 0x23, b[146] = 3;
        else if (type == "qsfp-active")
            b[131] = 0x01, b[130] = 0x23, b[146] = 5;
        else {
            *error = "params.module.type '" + type + "' is not one of " + kModuleTypes;
            return false;
        }
        std::memcpy(&b[148], vendor, 16);
        b[165] = static_cast<uint8_t>(oui >> 16);
        b[166] = static_cast<uint8_t>(oui >> 8);
        b[167] = static_cast<uint8_t>(oui);
        // Only byte 127 takes writes. There is no second device for this kind: a2 is dropped when
        // the function returns, and address 0xA2 stays without an answer.
        a0->SetWritable(127, 127);
    }
    const nlohmann::json bytes = Get(spec, "bytes");
    if (bytes.is_object()) {
        // The overrides are applied after the type's own bytes, so a configuration can bend any of
        // them. They reach the 0xA0 page only, with decimal or other number texts as keys as far
        // as ParseNumber takes them, up to 255.
        for (const auto& [key, value] : bytes.items()) {
            uint64_t offset = 0, byte = 0;
            if (!ParseNumber(key, 255, &offset) || !ParseNumber(value, 255, &byte)) {
                *error = "params.module.bytes: \"" + key + "\": offsets and values are bytes";
                return false;
            }
            b[offset] = static_cast<uint8_t>(byte);
        }
    }
    // From here nothing can fail. The old module is detached first, which also clears address
    // 0xA2, so an SFP's second page does not outlive a change to a QSFP module.
    UnplugModule();
    moduleA0_ = std::move(a0);
    i2c_.Attach(0xA0, moduleA0_.get());
    if (!qsfp) {
        moduleA2_ = std::move(a2);
        i2c_.Attach(0xA2, moduleA2_.get());
    }
    return true;
}

void TenxController::UnplugModule() {
    // The bus keeps raw pointers in its address map, so the entries go before the objects they
    // point to are destroyed.
    i2c_.Attach(0xA0, nullptr);
    i2c_.Attach(0xA2, nullptr);
    moduleA0_.reset();
    moduleA2_.reset();
}

// ---- Power-up ----------------------------------------------------------------------------

void TenxController::PowerUp() {
    if (flash_) {
        // Starts as erased flash. If neither bank passes the checks below the words stay 0xFFFF
        // and bank_ stays 0, so the first commit then goes to bank 1.
        shadow_.assign(profile_.bankBytes / 2, 0xFFFF);
        const uint8_t* data = flash_->data();
        const NvmLayout layout = LayoutOf(profile_, static_cast<uint32_t>(flash_->size()));
        bank_ = 0;
        bool valid = false;
        // The first bank with its signature whose checksum holds: a bank whose sum is wrong
        // was never committed whole.
        for (uint32_t bank = 0; bank < 2 && !valid; ++bank) {
            // The bank's first byte must have 01 in bits 7-6. An erased 0xFF gives 0xC0 and fails,
            // and so does a bank that StepCommit has retired, since programming 0x3F over its byte
            // leaves those bits 00.
            if ((data[bank * profile_.bankBytes] & 0xC0) != 0x40) continue;
            std::vector<uint16_t> words(shadow_.size());
            const uint8_t* b = data + bank * profile_.bankBytes;
            for (size_t i = 0; i < words.size(); ++i)
                words[i] = static_cast<uint16_t>(b[2 * i] | (b[2 * i + 1] << 8));
            // The checksum is taken over the words just read, in the layout of this family, and
            // compared with the word stored at nvm::kChecksum. A mismatch moves on to the other
            // bank.
            if (words[nvm::kChecksum] != NvmChecksum(layout, words)) continue;
            bank_ = bank;
            valid = true;
            shadow_ = std::move(words);
        }
        // Yimda's firmware runs only from a whole firmware module.
        if (profile_.macType == kMacYimda && !YimdaFirmwareIntact(data, flash_->size(), shadow_))
            regs_.Set(profile_.fwsm, regs_.Get(profile_.fwsm) & ~kFwsmFirmwareValid);
    }
    // Reads through NvmWord and so needs the Shadow RAM filled in above. The registers set after
    // it depend on the family and on the settings parsed in Open.
    LoadAddress();
    plain_[kRxpbsize] = profile_.macType == kMacYimda ? 0x60000 : 0x80000;
    plain_[kManc] = manageability_ ? kMancRcvTco : 0;
    plain_[kNwMngIfSel] = nwMngIfSel_;
}

// The section pointer leads to three words with the low byte first: 02:7a:5c:30:00:00 is stored as
// 0x7A02, 0x305C, 0x0000 and gives RAL0 0x305C7A02 and RAH0 0x80000000, whose top bit is set
// whatever the address. With an empty NVM the pointer reads 0xFFFF, the words past the end read
// 0xFFFF too, and the address comes out as all ones.
void TenxController::LoadAddress() {
    // The hardware loads the port's MAC address from its LAN core section.
    const uint16_t core = NvmWord(port_ == 0 ? nvm::kLanCore0 : nvm::kLanCore1);
    uint8_t mac[6];
    for (int i = 0; i < 3; ++i) {
        const uint16_t w = NvmWord(uint32_t{core} + 1 + i);
        mac[2 * i] = static_cast<uint8_t>(w);
        mac[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }
    plain_[kRal0] = mac[0] | mac[1] << 8 | mac[2] << 16 | uint32_t{mac[3]} << 24;
    plain_[kRah0] = static_cast<uint32_t>(mac[4] | mac[5] << 8) | 0x80000000u;
}

// One view of the NVM for both kinds: the EEPROM is read from its cells, a flash model from the
// Shadow RAM, so words not yet committed are already seen. A word past the end reads 0xFFFF, like
// erased memory, and is no error.
uint16_t TenxController::NvmWord(uint32_t word) {
    if (eeprom_) {
        if (2 * word + 1 >= eeprom_->size()) return 0xFFFF;
        return static_cast<uint16_t>(eeprom_->data()[2 * word] |
                                     (eeprom_->data()[2 * word + 1] << 8));
    }
    return word < shadow_.size() ? shadow_[word] : 0xFFFF;
}

// ---- Registers ---------------------------------------------------------------------------

void TenxController::AddRegisters() {
    const Profile& p = profile_;
    regs_.Add({.offset = kCtrl,
               .name = "CTRL",
               .selfClear = kCtrlResetBits,
               .onWrite = [this](const RegisterWrite& w, uint32_t* stored) {
                   // Only the device reset bit acts here. The reset reloads the address and
                   // restarts the link timing, while the Shadow RAM, a commit in progress and the
                   // semaphores keep their state.
                   if (!(w.written & kCtrlDeviceReset)) return;
                   // A device reset: control back to its reset value, the address reloaded.
                   *stored = 0;
                   ++stats_.resets;
                   LoadAddress();
                   RestartLinkTiming();
               }});
    regs_.Add({.offset = kStatus, .name = "STATUS", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   // The port number sits at bit 2: port 1 with master access enabled reads
                   // 0x80004, plus the health bits. The master bit follows CTRL at once, so a
                   // driver that sets kMasterDisable and polls sees it drop on the next read.
                   uint32_t status = port_ << 2 | HealthStatusBits();
                   if (!(regs_.Get(kCtrl) & kMasterDisable)) status |= kStatusGioMaster;
                   return status;
               }});
    regs_.Add({.offset = kEsdp,
               .name = "ESDP",
               .readOnly = p.modulePresentBit,
               .onRead = [this](uint32_t stored) { return ReadEsdp(stored); },
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteEsdp(stored); }});
    // A register the running firmware locks: the adapter module writes it to learn whether it
    // may work without the semaphores.
    regs_.Add(
        {.offset = kFirmwareLocked, .name = "FWLOCKED", .readOnly = firmwareRunning_ ? ~0u : 0u});
    regs_.Add({.offset = kLinks, .name = "LINKS", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   return Links();
               }});

    // EEC, FLA.
    uint32_t eecReset = kEecAutoRd;
    uint32_t eecWritable = 0;
    if (p.nvm == NvmKind::kSpiEeprom) {
        eecWritable = kEecSk | kEecCs | kEecDi | kEecReq;
        eecReset |= kEecCs;
        if (eeprom_) {
            // The code stands for 2^(code + 6) words: an 8192-byte EEPROM has 4096 words, Log2
            // gives 12 and the code is 6.
            const uint32_t code = Log2(static_cast<uint32_t>(eeprom_->size() / 2)) - 6;
            eecReset |= kEecPres | (code << kEecSizeShift) |
                        (eeprom_->part().addressBytes >= 2 ? kEecAddrSize : 0);
        }
    } else {
        eecWritable = 0x30 | kEecFlup;
        if (flash_) eecReset |= kEecPres;
        // Here the code describes one bank and not the flash part: 4096 bytes are 2048 words, code
        // 5, and 16384 bytes give code 7.
        eecReset |= (Log2(p.bankBytes / 2) - 6) << kEecSizeShift;
    }
    // A configured code replaces only its own four bits; the other reset bits stay as computed
    // from the memory.
    if (eecSizeCode_ >= 0)
        eecReset =
            (eecReset & ~(0xFu << kEecSizeShift)) | (uint32_t(eecSizeCode_) << kEecSizeShift);
    regs_.Add({.offset = p.eec,
               .name = "EEC",
               .reset = eecReset,
               .readOnly = ~eecWritable,
               .selfClear = p.nvm == NvmKind::kSpiEeprom ? 0 : kEecFlup,
               .onRead = [this](uint32_t stored) { return ReadEec(stored); },
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteEec(stored); }});
    // Without an opened flash the register is not added at all. WriteFla can therefore use
    // flashLines_ without testing it.
    if (flash_) {
        regs_.Add(
            {.offset = p.fla,
             .name = "FLA",
             .reset = kFlaCs,
             .readOnly = ~(kFlaSck | kFlaCs | kFlaDi | kFlaReq | kFlaBlock | kFlaBlockErase |
                           kFlaDeviceErase),
             .selfClear = kFlaBlockErase | kFlaDeviceErase,
             .onRead = [this](uint32_t stored) { return ReadFla(stored); },
             .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteFla(stored); }});
    }
    regs_.Add({.offset = kEerd,
               .name = "EERD",
               .onRead =
                   [this](uint32_t) {
                       // Builds the whole value from the request's state and ignores what was
                       // written. Word 0x10 with data 0xABCD reads 0xABCD0042 once done and
                       // 0xABCD0040 before.
                       return uint32_t{eerd_.data} << 16 | (eerd_.word << 2) |
                              (eerd_.done ? 2u : 0u);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t*) {
                       // Bit 0 starts a read. A write without it leaves the last result and its
                       // done bit in place.
                       if (w.written & 1) StartEerd(w.written);
                   }});
    regs_.Add({.offset = kEewr,
               .name = "EEWR",
               .onRead =
                   [this](uint32_t) {
                       return uint32_t{eewr_.data} << 16 | (eewr_.word << 2) |
                              (eewr_.done ? 2u : 0u);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t*) {
                       if (w.written & 1) StartEewr(w.written);
                   }});

    // Semaphores.
    regs_.Add(
        {.offset = p.swsm,
         .name = "SWSM",
         .readOnly = ~(kSmbi | kSwesmbi),
         .readSet = kSmbi,
         .onRead = [this](uint32_t stored) { return ReadSwsm(stored); },
         .onWrite = [this](const RegisterWrite& w, uint32_t* stored) { WriteSwsm(w, stored); }});
    regs_.Add(
        {.offset = p.swfwSync,
         .name = "SW_FW_SYNC",
         .readSet = kRegsmp,
         .onRead = [this](uint32_t stored) { return ReadSync(stored); },
         .onWrite = [this](const RegisterWrite& w, uint32_t* stored) { WriteSync(w, stored); }});
    uint32_t fwsm = manageability_ ? kFwsmModeManageability : 0;
    // The value is fixed from the settings when the register is added. PowerUp may still take the
    // valid bit away from Yimda after looking at the flash contents.
    if (p.macType == kMacYimda && firmwareRunning_) fwsm |= kFwsmThermal;
    if (firmwareRunning_ && firmwareValid_) fwsm |= kFwsmFirmwareValid;
    regs_.Add({.offset = p.fwsm, .name = "FWSM", .reset = fwsm, .readOnly = ~0u});
    // The embedded parts count their firmware's starts since power-up: one while it runs.
    if (p.macType == kMacYorvaEmX || p.macType == kMacYorvaEmA)
        regs_.Add({.offset = kFirmwareResetCount,
                   .name = "FWRESETCNT",
                   .reset = firmwareRunning_ ? 1u : 0u,
                   .readOnly = ~0u});

    // Host interface.
    regs_.Add({.offset = kHicr,
               .name = "HICR",
               .readOnly = kHicrEn | kHicrSv,
               .onRead =
                   [this](uint32_t) {
                       // The bits come from the state of the host command: kHicrC while one is
                       // pending, and kHicrSv only after it has finished with a status other than
                       // 0. A new command sets hostStatus_ back to 0.
                       uint32_t v = 0;
                       if (profile_.hostInterface && firmwareRunning_) v |= kHicrEn;
                       if (hostPending_) v |= kHicrC;
                       if (!hostPending_ && hostStatus_ != 0) v |= kHicrSv;
                       return v;
                   },
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteHicr(stored); }});

    // MDIO.
    regs_.Add(
        {.offset = kMsca,
         .name = "MSCA",
         .onRead =
             [this](uint32_t stored) {
                 // The start bit is computed from the time and not stored, so it falls by itself
                 // when the MDIO operation is over, without any help from AdvanceWork.
                 const bool busy = Clock::NowNs() < mdioBusyUntilNs_;
                 return (stored & ~kMscaStart) | (busy ? kMscaStart : 0);
             },
         .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteMdioCommand(*stored); }});
    regs_.Add({.offset = kMsrwd, .name = "MSRWD"});

    // Module bus.
    const uint32_t i2cReset = p.yorvaI2c ? (0x200 | 0x400 | 0x800 | 0x2000) : (0x2 | 0x8);
    const uint32_t i2cIn = p.yorvaI2c ? (0x4000 | 0x1000) : (0x1 | 0x4);
    AddFlashRegisters();
    regs_.Add({.offset = p.yorvaI2c ? kI2cCtlNew : kI2cCtlOld,
               .name = "I2CCTL",
               .reset = i2cReset,
               .readOnly = i2cIn,
               .onRead = [this](uint32_t stored) { return ReadI2c(stored); },
               .onWrite = [this](const RegisterWrite&, uint32_t* stored) { WriteI2c(stored); }});
    AddFamilyRegisters();
    AddPacketRegisters();
    AddOffloadRegisters();
    AddEngineRegisters();
    AddInterruptRegisters();
    AddHealthRegisters();
}

// Asks the copper PHY model only; with a gigabit PHY or none the answer is false.
bool TenxController::ExternalLoopbackSetUp() const {
    return phy_ != nullptr && (phy_->Register(1, 0xE400) & 0x8000) != 0;
}

// A port without phy_ links as soon as the plug is configured. With one, the link comes and goes
// as the driver changes the PHY's register, since nothing is stored here.
bool TenxController::PlugLinked() const {
    if (!loopbackPlug_) return false;
    // A copper PHY links to the plug only in its external loopback set-up.
    return phy_ == nullptr || ExternalLoopbackSetUp();
}

// Two conditions must hold: the MAC loopback bit is on and the link is forced up. Types below
// kMacYimda are asked for the force bit in AUTOC, later ones in register 0x4330, so setting the
// wrong register for the family gives no link.
bool TenxController::ForcedLoopbackLink() const {
    constexpr uint32_t kMacLoopbackControl = 0x4240, kLoopbackOn = 0x8000;
    constexpr uint32_t kAutoc = 0x42A0, kAutocForceLinkUp = 0x1, kForceLinkUp = 0x4330;
    if ((plain_.Get(kMacLoopbackControl) & kLoopbackOn) == 0) return false;
    if (profile_.macType < kMacYimda) return (regs_.Get(kAutoc) & kAutocForceLinkUp) != 0;
    return (plain_.Get(kForceLinkUp) & 1) != 0;
}

// Either of two PHY registers can turn the loop on, and one is enough. The short circuit keeps the
// registers from being asked when there is no copper PHY.
bool TenxController::PhyLooped() const {
    return phy_ != nullptr &&
           ((phy_->Register(3, 0x0) & 0x4000) != 0 || (phy_->Register(30, 0xC47A) & 0x800) != 0);
}

// Uses phy_ without a test, so callers must know that PhyLooped is true. The fastest advertised
// speed wins: ability 0x11 gives code 3, 0x10 gives 2, and with neither bit the answer is 1.
uint32_t TenxController::PhyLoopSpeedCode() const {
    const uint16_t ability = phy_->Register(1, 0x4);
    return (ability & 0x1) ? 3 : (ability & 0x10) ? 2 : 1;
}

// The cases are tried in order of precedence: a partner's link or the plug, then a link forced up
// for the MAC loopback, then a PHY loopback. With none of them the configured code is returned,
// which matters little to Links, as it has reported no link by then.
uint32_t TenxController::SpeedCode() const {
    if (LinkUp() || PlugLinked()) return linkSpeedCode_;
    // Without a partner's link, a PHY loopback runs at the PHY's own speed: its frames never
    // reach the cable, so neither does the line they run at (it ran at the 10 Mb/s of no link).
    if (!ForcedLoopbackLink()) return PhyLooped() ? PhyLoopSpeedCode() : linkSpeedCode_;
    // A link forced up for the MAC loopback runs at 10 Gb/s, or at 1 Gb/s where the link mode
    // of the older MACs' AUTOC (bits 13-15) asks for it.
    constexpr uint32_t kAutoc = 0x42A0, kLinkModeMask = 0xE000;
    if (profile_.macType < kMacYimda && (regs_.Get(kAutoc) & kLinkModeMask) == 0) return 2;
    return 3;
}

// At 10G the result is 0xF0000000, at 2.5G 0xF8000000 and at 1G 0xE0000000. Tarka reports 10G as
// 0xE0000000 and anything slower as 0xC0000000, so the value can only be read together with the
// MAC type. Without a link or loop every bit is 0.
uint32_t TenxController::Links() const {
    if (!LinkUp() && !PlugLinked() && !ForcedLoopbackLink() && !PhyLooped()) return 0;
    const uint32_t code = SpeedCode();
    // The flag belongs to the configured speed. If a loopback runs at another code it is left out;
    // otherwise a 1G loop on a port set to 5G would carry it.
    const bool nonStandard = linkNonStandard_ && code == linkSpeedCode_;
    // Tarka has one speed bit: 10 Gb/s, else 1 Gb/s.
    if (profile_.macType == kMacTarka)
        return 0x80000000u | 0x40000000u | (code == 3 ? 0x20000000u : 0);
    return 0x80000000u | 0x40000000u | (code << 28) | (nonStandard ? 0x08000000u : 0);
}

// ---- EEC, FLA and the bit-banged lines ----------------------------------------------------

uint32_t TenxController::ReadEec(uint32_t stored) {
    if (profile_.nvm == NvmKind::kSpiEeprom) {
        // Without a grant the data line reads high, as an undriven line would, and the part is not
        // asked.
        const bool out = eepromGranted_ ? eepromLines_->DataFromPart() : true;
        return (stored & ~(kEecDo | kEecGnt)) | (out ? kEecDo : 0) | (eepromGranted_ ? kEecGnt : 0);
    }
    uint32_t v = stored & ~(kEecBank | kEecFludone);
    if (bank_ == 1) v |= kEecBank;
    // Done means that nothing is going on, so the bit also reads 1 before the first commit. It
    // drops as soon as StartCommit leaves kIdle, and a busy NVM interface holds it at 0.
    if (commit_.phase == CommitPhase::kIdle && !nvmInterface_.busy) v |= kEecFludone;
    return v;
}

void TenxController::WriteEec(uint32_t* stored) {
    if (profile_.nvm == NvmKind::kSpiEeprom) {
        // A grant lasts until software drops the request; keeping the request set does not ask
        // again. It is refused while the firmware holds the NVM, and the driver sees that only by
        // the grant bit staying 0.
        const bool req = *stored & kEecReq;
        if (!req)
            eepromGranted_ = false;
        else if (!eepromGranted_ && !firmwareHoldsNvm_ && eeprom_)
            eepromGranted_ = true;
        DriveEepromLines();
        return;
    }
    // Only the pattern 10 in bits 5-4 enables writes through the window; 00, 01 and 11 all disable
    // them. The bits are evaluated at every write to EEC, so a write that leaves them out switches
    // writing off again.
    if (window_) window_->SetWriteEnabled((*stored & 0x30) == 0x20);
    if (*stored & kEecFlup) StartCommit();
}

// Without a grant the lines are parked with chip select high, clock and data low, so a command cut
// off by the loss of the grant ends and register bits cannot reach the part.
void TenxController::DriveEepromLines() {
    if (!eepromLines_) return;
    const uint32_t v = regs_.Get(profile_.eec);
    if (eepromGranted_)
        eepromLines_->Drive(v & kEecCs, v & kEecSk, v & kEecDi);
    else
        eepromLines_->Drive(true, false, false);
}

// The grant is settled first and written back into the register, then the erase bits are handled,
// and the lines are driven last. Dropping the request parks the lines in the same write, so no
// separate deselect is needed to end a command.
void TenxController::WriteFla(uint32_t* stored) {
    const bool req = *stored & kFlaReq;
    if (!req)
        flashGranted_ = false;
    else if (!flashGranted_ && !firmwareHoldsNvm_)
        flashGranted_ = true;
    *stored = (*stored & ~kFlaGnt) | (flashGranted_ ? kFlaGnt : 0);
    if (*stored & (kFlaBlockErase | kFlaDeviceErase)) StartFlaErase(*stored);
    if (flashGranted_)
        flashLines_->Drive(*stored & kFlaCs, *stored & kFlaSck, *stored & kFlaDi);
    else
        flashLines_->Drive(true, false, false);
}

// ---- EERD / EEWR -------------------------------------------------------------------------

void TenxController::StartEerd(uint32_t value) {
    // A start during a running read is ignored, and the first request keeps its word address.
    // Software has to wait for the done bit, which this start clears.
    if (eerd_.pending) return;
    eerd_.pending = true;
    eerd_.done = false;
    // The address field is 14 bits wide, so words up to 0x3FFF can be named. A read beyond the
    // memory is allowed and gives 0xFFFF on the Shadow RAM.
    eerd_.word = (value >> 2) & 0x3FFF;
    eerd_.notBeforeNs = Clock::NowNs() + (eeprom_ ? kEepromReadNs : kShadowAccessNs);
}

void TenxController::StartEewr(uint32_t value) {
    // Word and data are captured now, so later register writes cannot change a write under way. As
    // with EERD a second start is ignored while one is pending.
    if (eewr_.pending) return;
    eewr_.pending = true;
    eewr_.done = false;
    eewr_.started = false;
    eewr_.word = (value >> 2) & 0x3FFF;
    eewr_.data = static_cast<uint16_t>(value >> 16);
    eewr_.notBeforeNs = Clock::NowNs() + kShadowAccessNs;
}

// ---- Semaphores --------------------------------------------------------------------------

uint32_t TenxController::FirmwareHeldBits() const {
    // The union of the NVM flag and all current holds; several holds may name the same bit.
    // WriteSync uses it to find out whether software cleared a bit that was not its own.
    uint32_t bits = firmwareHoldsNvm_ ? kNvmFirmwareBit : 0;
    for (const Hold& h : syncHolds_) bits |= h.bits;
    return bits;
}

uint32_t TenxController::ReadSwsm(uint32_t stored) {
    ++stats_.swsmAccesses;
    // While another driver is simulated, SMBI always reads as taken. The SWESMBI bit works the
    // other way round: it reads back 0, so a driver that sets it and checks finds that it did not
    // get it.
    if (Clock::NowNs() < smbiUntilNs_) stored |= kSmbi;
    if (Clock::NowNs() < swesmbiUntilNs_) stored &= ~kSwesmbi;
    // Stored as well as returned, so that a later look at the register, such as write.previous in
    // WriteSwsm, sees the same bits.
    regs_.Set(profile_.swsm, stored);
    return stored;
}

void TenxController::WriteSwsm(const RegisterWrite& write, uint32_t* stored) {
    ++stats_.swsmAccesses;
    // Counts only a real change from 1 to 0 during the hold. The write is carried out and the hold
    // ends with it, so the driver that forced the semaphore can take it afterwards.
    if (Clock::NowNs() < smbiUntilNs_ && !(*stored & kSmbi) && (write.previous & kSmbi)) {
        // The other driver's semaphore is broken.
        ++stats_.smbiForced;
        Violation("SMBI cleared while another driver held it");
        smbiUntilNs_ = 0;
    }
    if (Clock::NowNs() < swesmbiUntilNs_) *stored &= ~kSwesmbi;
}

uint32_t TenxController::ReadSync(uint32_t stored) {
    // During the hold the bit is set again on each read, so that a driver polling for it to clear
    // keeps finding it taken.
    if (Clock::NowNs() < regsmpUntilNs_) {
        stored |= kRegsmp;
        regs_.Set(profile_.swfwSync, stored);
    }
    return stored;
}

void TenxController::WriteSync(const RegisterWrite& write, uint32_t* stored) {
    const uint32_t held = FirmwareHeldBits();
    // A bit counts when it was set, is now clear and belongs to the firmware: with 0x21 stored and
    // 0x20 held, writing 0x01 clears 0x20 and is reported. The write itself still takes effect.
    const uint32_t cleared = write.previous & ~*stored & held;
    stats_.firmwareBitsCleared += std::popcount(cleared);
    if (cleared != 0) Violation("SW_FW_SYNC: a bit the firmware held cleared");
    stats_.phySyncReleases += std::popcount(write.previous & ~*stored & 0x6u);
    // Only bits that this write newly sets are looked at, and only the software ones. Writing a
    // value back with a bit that was already set is therefore no second taking.
    const uint32_t taken = *stored & ~write.previous & (0xF | 0x1800);
    for (uint32_t bit = 1; bit != 0 && bit <= 0x1000; bit <<= 1)
        if ((taken & bit) && (write.previous & FirmwareOf(bit))) {
            // The conflict is judged by the register as it stood before the write, so clearing the
            // firmware bit and taking the resource in one write is still counted. The resource is
            // not refused; the counter and the violation record it.
            ++stats_.takenWhileFirmwareHeld;
            Violation("SW_FW_SYNC: a resource taken while the firmware held it");
        }
    if (Clock::NowNs() < regsmpUntilNs_) *stored |= kRegsmp;
}

// Called from outside a register access, so it takes the lock itself. The bits also go into the
// register at once, since software reads them there; AdvanceWork clears them when the time is up.
void TenxController::HoldSync(uint32_t firmwareBits, uint64_t forNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    const uint64_t now = Clock::NowNs();
    syncHolds_.push_back({firmwareBits, forNs == kForever ? kForever : now + forNs});
    regs_.Set(profile_.swfwSync, regs_.Get(profile_.swfwSync) | firmwareBits);
}

// Sets bits without a hold behind them: no end time applies, and software clearing them is not
// reported unless a hold covers them too.
void TenxController::SetSyncBits(uint32_t bits) {
    std::lock_guard<ModelLock> lock(mutex_);
    regs_.Set(profile_.swfwSync, regs_.Get(profile_.swfwSync) | bits);
}

void TenxController::HoldSmbi(uint64_t forNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    smbiUntilNs_ = forNs == kForever ? kForever : Clock::NowNs() + forNs;
    regs_.Set(profile_.swsm, regs_.Get(profile_.swsm) | kSmbi);
}

// Leaves the register alone, as the bit is masked out in ReadSwsm and WriteSwsm for as long as the
// time has not come. For the same reason AdvanceWork has nothing to clean up afterwards.
void TenxController::HoldSwesmbi(uint64_t forNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    swesmbiUntilNs_ = forNs == kForever ? kForever : Clock::NowNs() + forNs;
}

void TenxController::HoldRegsmp(uint64_t forNs) {
    std::lock_guard<ModelLock> lock(mutex_);
    regsmpUntilNs_ = forNs == kForever ? kForever : Clock::NowNs() + forNs;
}

// ---- Work that completes on the virtual clock ---------------------------------------------

void TenxController::AdvanceWork() {
    const uint64_t now = Clock::NowNs();
    // The link's delay and flaps are noticed here; the time-sync clock catches up lazily.
    TrackLinkChanges(now);
    // Holds that end: the holder clears its bits.
    for (size_t i = 0; i < syncHolds_.size();) {
        if (now >= syncHolds_[i].untilNs) {
            const uint32_t still = FirmwareHeldBits() & ~syncHolds_[i].bits;
            const uint32_t release = syncHolds_[i].bits & ~still;
            regs_.Set(profile_.swfwSync, regs_.Get(profile_.swfwSync) & ~release);
            syncHolds_.erase(syncHolds_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    // Here 0 means that there is no hold, which keeps this from clearing an SMBI that the driver
    // under test has taken itself.
    if (smbiUntilNs_ != 0 && now >= smbiUntilNs_) {
        regs_.Set(profile_.swsm, regs_.Get(profile_.swsm) & ~kSmbi);
        smbiUntilNs_ = 0;
    }

    if (nvmInterface_.refuse && !nvmInterface_.busy) {
        // A refused command finishes at once without reaching the NVM: a read's data field
        // keeps what it held, a write changes nothing.
        if (eerd_.pending) {
            eerd_.pending = false;
            eerd_.done = true;
        }
        if (eewr_.pending) {
            eewr_.pending = false;
            eewr_.done = true;
        }
    }
    // Three things can delay the read: the interface is marked busy, its time has not come, or,
    // with an EEPROM, the part is busy or its lines are granted to software. It then simply stays
    // pending.
    if (eerd_.pending && !nvmInterface_.busy && now >= eerd_.notBeforeNs) {
        if (!eeprom_) {
            eerd_.data = NvmWord(eerd_.word);
            eerd_.pending = false;
        } else if (!eeprom_->Busy() && !eepromGranted_) {
            // The part is addressed in bytes, hence the word times two, and sends the low byte
            // first: 0x34 0x12 is the word 0x1234.
            const std::vector<uint8_t> tx = EepromCommand(eeprom_->part(), 0x03, eerd_.word * 2);
            const std::vector<uint8_t> rx = SpiTransfer(*eeprom_, tx, 2);
            eerd_.data = static_cast<uint16_t>(rx[0] | (rx[1] << 8));
            eerd_.pending = false;
        }
        if (!eerd_.pending) {
            eerd_.done = true;
            ++stats_.eerdReads;
        }
    }
    if (eewr_.pending && !nvmInterface_.busy && now >= eewr_.notBeforeNs) {
        if (!eeprom_) {
            // A word past the Shadow RAM's end is no write: it never reports done.
            eewr_.refused = eewr_.word >= shadow_.size();
            if (!eewr_.refused) shadow_[eewr_.word] = eewr_.data;
            eewr_.pending = false;
        } else if (!eeprom_->Busy() && !eepromGranted_) {
            // An EEPROM write takes two visits: the first sends the write enable and the data, and
            // a later one, reached once the part is no longer busy, reports done. Without the
            // started flag the command would be sent again on every visit.
            if (!eewr_.started) {
                const uint8_t data[2] = {static_cast<uint8_t>(eewr_.data),
                                         static_cast<uint8_t>(eewr_.data >> 8)};
                const std::vector<uint8_t> tx =
                    EepromCommand(eeprom_->part(), 0x02, eewr_.word * 2, data, 2);
                SpiTransfer(*eeprom_, {0x06});
                SpiTransfer(*eeprom_, tx);
                eewr_.started = true;
            } else {
                eewr_.pending = false;
            }
        }
        // A refused write ends without the done bit, which StartEewr cleared, so software polling
        // for it runs into its own timeout.
        if (!eewr_.pending && eewr_.refused) {
            eewr_.refused = false;
            Violation("a Shadow RAM write past its end");
        } else if (!eewr_.pending) {
            eewr_.done = true;
            ++stats_.eewrWrites;
        }
    }

    // The commit and the flash job go before the host command's end is tested, because a commit
    // that completes here answers its host command itself.
    StepCommit();
    StepFlashJob();
    StepFirmware();
    if (hostPending_ && !commit_.forHost && !flashJob_.active && now >= hostDoneNs_)
        FinishHostCommand();
}

// ---- Commit of the Shadow RAM --------------------------------------------------------------

void TenxController::StartCommit() {
    // A refused commit finishes at once and programs nothing.
    if (!flash_ || commit_.phase != CommitPhase::kIdle || nvmInterface_.refuse) return;
    // The commit works on a copy taken now. Words written to the Shadow RAM while it runs stay out
    // of this bank and need another commit.
    commit_.bytes.resize(profile_.bankBytes);
    for (size_t i = 0; i < shadow_.size(); ++i) {
        commit_.bytes[2 * i] = static_cast<uint8_t>(shadow_[i]);
        commit_.bytes[2 * i + 1] = static_cast<uint8_t>(shadow_[i] >> 8);
    }
    // The target is the bank not in use: with 4096-byte banks and bank_ 1 it is offset 0, with
    // bank_ 0 it is 4096. The bank in use is not touched until the new one is complete.
    commit_.target = (bank_ ^ 1) * profile_.bankBytes;
    commit_.next = 0;
    commit_.phase = CommitPhase::kErase;
}

void TenxController::StepCommit() {
    if (commit_.phase == CommitPhase::kIdle || nvmInterface_.busy) return;
    SpiFlash& part = *flash_;
    // Goes on for as long as the part accepts commands: moving from one phase to the next takes no
    // time, while an erase or program makes the part busy and ends the loop until a later call.
    while (commit_.phase != CommitPhase::kIdle && !part.Busy()) {
        if (part.faults().powerLost()) return;  // the firmware waits for a part that never answers
        switch (commit_.phase) {
            case CommitPhase::kErase:
                if (commit_.next < profile_.bankBytes) {
                    // Opcode 0x06 enables writing and is sent ahead of each erase and each
                    // program, since SPI flash drops the enable after every such command.
                    SpiTransfer(part, {0x06});
                    SpiTransfer(part, SpiCommand(SectorErase(part.part())->opcode,
                                                 commit_.target + commit_.next, 3));
                    commit_.next += kSector;
                } else {
                    commit_.phase = CommitPhase::kProgram;
                    commit_.next = 0;
                }
                break;
            case CommitPhase::kProgram: {
                // The bank's signature byte is written last, once the rest reads back right, so
                // that a bank cut short by a power loss is never taken for a valid one.
                while (commit_.next < profile_.bankBytes) {
                    // Pages that are all 0xFF need no program, as the erase has left them so. On
                    // page 0 the test starts at byte 1: the signature byte is written on its own
                    // later and must not make an otherwise empty page count as used.
                    const uint8_t* page = commit_.bytes.data() + commit_.next;
                    bool erased = true;
                    for (uint32_t i = commit_.next == 0 ? 1 : 0; i < kFlashPage && erased; ++i)
                        erased = page[i] == 0xFF;
                    if (!erased) break;
                    commit_.next += kFlashPage;
                }
                if (commit_.next < profile_.bankBytes) {
                    uint8_t page[kFlashPage];
                    std::memcpy(page, commit_.bytes.data() + commit_.next, kFlashPage);
                    // Programming 0xFF changes no bit, so the signature place stays erased and can
                    // still take its value in a second program.
                    if (commit_.next == 0) page[0] = 0xFF;
                    SpiTransfer(part, {0x06});
                    SpiTransfer(
                        part, SpiCommand(0x02, commit_.target + commit_.next, 3, page, kFlashPage));
                    commit_.next += kFlashPage;
                    break;
                }
                // Read back: a bank that did not take the data is not switched to.
                const bool written =
                    std::memcmp(part.data() + commit_.target + 1, commit_.bytes.data() + 1,
                                profile_.bankBytes - 1) == 0;
                if (!written) {
                    // At this point the old bank is still valid and bank_ still names it, so a
                    // failed commit costs nothing but the new data's place in flash.
                    FailCommit();
                    return;
                }
                SpiTransfer(part, {0x06});
                SpiTransfer(part, SpiCommand(0x02, commit_.target, 3, commit_.bytes.data(), 1));
                commit_.phase = CommitPhase::kSignature;
                break;
            }
            case CommitPhase::kSignature: {
                // The signature is checked by itself, as the comparison above left out byte 0.
                // Only when it reads back right is the old bank given up.
                if (part.data()[commit_.target] != commit_.bytes[0]) {
                    FailCommit();
                    return;
                }
                const uint8_t invalid = 0x3F;  // clears the old bank's signature bits 7-6
                // Programming only clears bits, so an old first byte of 0x5A becomes 0x1A. A power
                // cut before this command leaves two valid banks, and PowerUp then takes bank 0.
                SpiTransfer(part, {0x06});
                SpiTransfer(part, SpiCommand(0x02, bank_ * profile_.bankBytes, 3, &invalid, 1));
                commit_.phase = CommitPhase::kInvalidate;
                break;
            }
            case CommitPhase::kInvalidate:
                // The switch happens once the invalidating program has finished. forHost is
                // cleared before the answer so that the next commit, which may come from EEC, does
                // not answer a host command.
                bank_ ^= 1;
                commit_.phase = CommitPhase::kIdle;
                ++stats_.commits;
                if (commit_.forHost) {
                    hostStatus_ = kHiDone;
                    commit_.forHost = false;
                    FinishHostCommand();
                }
                return;
            case CommitPhase::kIdle:
                return;
        }
    }
}

// bank_ and the Shadow RAM stay as they are, so the words are still readable and a new commit can
// be started. Only a commit that came from the host interface has a command to answer.
void TenxController::FailCommit() {
    commit_.phase = CommitPhase::kIdle;
    ++stats_.failedCommits;
    if (commit_.forHost) {
        hostStatus_ = kHiRefused;
        commit_.forHost = false;
        FinishHostCommand();
    }
}

// ---- Host interface ----------------------------------------------------------------------

void TenxController::WriteHicr(uint32_t* stored) {
    const bool start = *stored & kHicrC;
    *stored &= ~(kHicrC | kHicrEn | kHicrSv);
    // A start is dropped without any sign when a command is pending, the model has no host
    // interface or the firmware is not running. Software must wait for kHicrC to clear before it
    // sends the next.
    if (!start || hostPending_ || !profile_.hostInterface || !firmwareRunning_) return;
    // The first 16 bytes are copied out of the shared RAM, low byte of each dword first.
    // FinishHostCommand needs them later, when the driver may have overwritten the buffer.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t word = HiRamWord(i);
        for (uint32_t b = 0; b < 4; ++b)
            hostCommand_[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
    }
    hostPending_ = true;
    hostStatus_ = 0;
    if (nvmInterface_.busy) {
        // With the interface busy the command is accepted and not run: kHicrC stays set, since
        // AdvanceWork never reaches this end time.
        hostDoneNs_ = kForever;
        return;
    }
    uint64_t duration = kHostCommandNs;
    // The command's effect on the Shadow RAM or the reply buffer happens now and only the answer
    // waits. A command that starts flash work returns before that work is done.
    hostStatus_ = RunHostCommand(hostCommand_, &duration);
    hostDoneNs_ = Clock::NowNs() + duration;
}

uint8_t TenxController::RunHostCommand(const std::array<uint8_t, 16>& c, uint64_t* durationNs) {
    *durationNs = kHostCommandNs;
    hostReplyLength_ = 0;
    if (nvmInterface_.refuse) return kHiRefused;
    const bool shadowCommands = profile_.nvm == NvmKind::kShadowRamHostInterface;
    const uint8_t code = c[0];
    const uint32_t words = static_cast<uint32_t>(shadow_.size());
    switch (code) {
        case 0xDD: {
            // Driver version: the generic header, checksummed over header and payload.
            if (c[1] != 5) return kHiBadHeader;
            uint8_t sum = 0;
            // Four header and five payload bytes must add up to 0 modulo 256: 0xDD and 0x05 with
            // zeros elsewhere need the checksum 0x1E.
            for (int i = 0; i < 9; ++i) sum = static_cast<uint8_t>(sum + c[i]);
            if (sum != 0) return kHiBadHeader;
            *durationNs = kDriverVersionNs;
            return kHiDone;
        }
        case 0x31: {
            if (!shadowCommands) break;
            if (c[3] != 0xFF || Be16(&c[1]) != 6) return kHiBadHeader;
            if (!HostOwnsNvm()) {
                ++stats_.unownedCommands;
                Violation("a Shadow RAM read without the NVM's ownership");
                return kHiRefused;
            }
            const uint32_t byteAddress = Be32(&c[4]);
            const uint32_t count = Be16(&c[8]);
            // Address and count are in bytes and must be even. A request runs up to 1024 bytes; it
            // may pass the end of the Shadow RAM, where the words read 0xFFFF.
            if ((byteAddress & 1) || (count & 1) || count == 0 || count > 1024) return kHiRefused;
            const uint32_t first = byteAddress / 2;
            // Two words share a dword, the lower address in the low half, starting at dword 3
            // behind the header and the address. Six bytes fill dwords 3 and 4, and the upper half
            // of the second holds one word more than was asked for.
            for (uint32_t k = 0; k < count / 2; k += 2) {
                const uint32_t a = first + k, b = first + k + 1;
                const uint32_t lo = a < words ? shadow_[a] : 0xFFFF;
                const uint32_t hi = b < words ? shadow_[b] : 0xFFFF;
                SetHiRamWord(3 + k / 2, lo | hi << 16);
            }
            *durationNs = kHostCommandNs + 50ull * count / 2;
            return kHiDone;
        }
        case 0x33: {
            if (!shadowCommands) break;
            if (c[3] != 0xFF || Be16(&c[1]) != 0x0A || Be16(&c[8]) != 2) return kHiBadHeader;
            if (!HostOwnsNvm()) {
                ++stats_.unownedCommands;
                Violation("a Shadow RAM write without the NVM's ownership");
                return kHiRefused;
            }
            // The address is a byte address in big-endian order, while the data word at bytes 12
            // and 13 has its low byte first. Unlike a read, a write past the end is refused.
            const uint32_t word = Be32(&c[4]) / 2;
            if (word >= words) return kHiRefused;
            shadow_[word] = static_cast<uint16_t>(c[12] | (c[13] << 8));
            return kHiDone;
        }
        // Status 0 keeps the command open: while commit_.forHost is set AdvanceWork does not
        // answer it, and StepCommit or FailCommit does so with the real outcome.
        case 0x36:
            if (!shadowCommands) break;
            if (c[3] != 0xFF || Be16(&c[1]) != 0) return kHiBadHeader;
            if (!flash_) return kHiRefused;
            StartCommit();
            commit_.forHost = true;
            return 0;  // answered when the commit is done
        default: {
            bool known = false;
            // The family's commands get the first look at a code not handled above, and known
            // tells whether the status is an answer. Otherwise, and for a Shadow RAM command on a
            // model without them, the code falls through to the flash commands.
            const uint8_t status = RunFamilyCommand(c, &known);
            if (known) return status;
            break;
        }
    }
    return RunFlashCommand(c, durationNs);
}

void TenxController::FinishHostCommand() {
    const uint8_t header[4] = {hostCommand_[0], hostReplyLength_, hostStatus_, 0};
    // Makes the four reply bytes add up to 0: code 0x33, length 0 and a status of 1 sum to 0x34,
    // so the checksum is 0xCC. It covers the header alone.
    const uint8_t checksum = static_cast<uint8_t>(0 - (header[0] + header[1] + header[2]));
    SetHiRamWord(0,
                 header[0] | header[1] << 8 | uint32_t{header[2]} << 16 | uint32_t{checksum} << 24);
    // The reply header is in place before the command stops being pending, which is the sign the
    // driver waits for.
    hostPending_ = false;
    hostCommands_.push_back({hostCommand_, hostStatus_});
}

// ---- MDIO --------------------------------------------------------------------------------

void TenxController::WriteMdioCommand(uint32_t value) {
    // A command needs the start bit and an idle bus; one issued while the last still counts as
    // busy is lost. The operation itself is done at once, and only the busy time is simulated.
    if (!(value & kMscaStart) || Clock::NowNs() < mdioBusyUntilNs_) return;
    if (value & kMscaClause22) {
        const uint32_t op = (value >> 26) & 3;
        const uint32_t address = (value >> 21) & 0x1F;
        const uint8_t reg = static_cast<uint8_t>((value >> 16) & 0x1F);
        const bool here = gigabitPhy_ && address == phyAddress_;
        if (op == 1 && here) gigabitPhy_->Write22(reg, static_cast<uint16_t>(regs_.Get(kMsrwd)));
        if (op == 2) {
            // With no PHY at the address nobody drives the line and the read gives 0xFFFF. The
            // result goes into the upper half of MSRWD, leaving the write data in the lower half
            // as it was.
            const uint16_t data = here ? gigabitPhy_->Read22(reg) : 0xFFFF;
            regs_.Set(kMsrwd, (regs_.Get(kMsrwd) & 0xFFFF) | uint32_t{data} << 16);
        }
        mdioBusyUntilNs_ = Clock::NowNs() + kMdioNs;
        return;
    }
    const uint32_t op = (value >> 26) & 3;
    const uint32_t address = (value >> 21) & 0x1F;
    const uint8_t device = static_cast<uint8_t>((value >> 16) & 0x1F);
    const uint16_t field = static_cast<uint16_t>(value & 0xFFFF);
    const bool here = phy_ && address == phyAddress_;
    switch (op) {
        case 0:
            // Clause 45 needs two commands: this one latches the register number for the device,
            // and a later read or write uses it. The latch is kept per device number and is set
            // whichever PHY address the frame names.
            mdioAddress_[device] = field;
            break;
        case 1:
            if (here)
                phy_->Write45(device, mdioAddress_[device],
                              static_cast<uint16_t>(regs_.Get(kMsrwd)));
            break;
        default: {
            uint16_t data = 0xFFFF;
            // Each op other than 0 and 1 counts as a read. The value is set to 0xFFFF again on
            // failure, so nothing that Read45 may have put there gets out.
            if (!here || !phy_->Read45(device, mdioAddress_[device], &data)) data = 0xFFFF;
            regs_.Set(kMsrwd, (regs_.Get(kMsrwd) & 0xFFFF) | uint32_t{data} << 16);
            break;
        }
    }
    mdioBusyUntilNs_ = Clock::NowNs() + kMdioNs;
}

// ---- Module bus --------------------------------------------------------------------------

void TenxController::WriteI2c(uint32_t* stored) {
    const uint32_t v = *stored;
    bool clock, data;
    // On these parts both lines are released unless 0x100 is set. With it, a line is low only when
    // both of its bits are 0: for the clock 0x2000 and 0x200, for data 0x800 and 0x400. The older
    // parts use one bit per line.
    if (profile_.yorvaI2c) {
        const bool bitBang = v & 0x100;
        clock = !bitBang || (v & 0x2000) || (v & 0x200);
        data = !bitBang || (v & 0x800) || (v & 0x400);
    } else {
        clock = v & 0x2;
        data = v & 0x8;
    }
    i2c_.Drive(clock, data);
}

// Data is the level on the wire, master and device together, which is how the driver sees an
// acknowledge or read data. The clock is the master's own level, as no device here holds it.
uint32_t TenxController::ReadI2c(uint32_t stored) {
    const uint32_t clockIn = profile_.yorvaI2c ? 0x4000 : 0x1;
    const uint32_t dataIn = profile_.yorvaI2c ? 0x1000 : 0x4;
    return (stored & ~(clockIn | dataIn)) | (i2c_.Clock() ? clockIn : 0) |
           (i2c_.Data() ? dataIn : 0);
}

// ---- Link and raw registers ---------------------------------------------------------------

void TenxController::SetLink(bool up, uint32_t speedCode, bool nonStandard) {
    std::lock_guard<ModelLock> lock(mutex_);
    linkUp_ = up;
    // Keeps the code within the two bits that Links has room for.
    linkSpeedCode_ = speedCode & 3;
    linkNonStandard_ = nonStandard;
}

void TenxController::SetRegister(uint32_t offset, uint32_t value) {
    std::lock_guard<ModelLock> lock(mutex_);
    if (regs_.Has(offset)) {
        regs_.Set(offset, value);
    } else {
        // Must run before the value changes. The alias is another offset for the same setting, so
        // both copies are kept equal, here as in PlainWrite.
        BeforePlainWrite(offset);
        plain_[offset] = value;
        if (const uint32_t alias = BufferControlAlias(offset)) plain_[alias] = value;
    }
}

// Reads the stored value without advancing the pending work, so it shows the state as of the last
// access or step.
uint32_t TenxController::RegisterValue(uint32_t offset) {
    std::lock_guard<ModelLock> lock(mutex_);
    return regs_.Has(offset) ? regs_.Get(offset) : plain_.Get(offset);
}

// Bits of the plain registers that read 0 whatever is written: the low seven bits of the rings'
// base addresses (rings are 128-byte aligned) and the reserved bits of Yimda's 0x11010.
uint32_t TenxController::ReservedBits(uint64_t offset, unsigned width) const {
    const uint32_t dword = static_cast<uint32_t>(offset & ~uint64_t{3});
    uint32_t reserved = 0;
    const bool ring = (dword >= 0x6000 && dword < 0x6000 + 0x40 * 128) ||
                      (dword >= 0x1000 && dword < 0x1000 + 0x40 * 64) ||
                      (dword >= 0xD000 && dword < 0xD000 + 0x40 * 64);
    // Rings are 0x40 bytes apart and only the first dword of each holds the low base address.
    // Writing 0x1234567F to 0x1000 therefore stores 0x12345600, while 0x1004 takes every bit.
    if (ring && (dword & 0x3F) == 0) reserved = 0x7F;
    if (dword == 0x11010 && profile_.macType == kMacYimda) reserved = ~0xF80000FFu;
    if (reserved == 0) return 0;
    // Shifts the mask to the bytes being written: for 0x11010 the reserved bits are 0x07FFFF00,
    // and a 16-bit write at 0x11012 sees 0x07FF. Four bytes are a case apart because shifting a
    // 32-bit value by 32 is undefined.
    const uint32_t lanes = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    return (reserved >> (8 * (offset & 3))) & lanes;
}

void TenxController::PlainWrite(uint64_t offset, unsigned width, uint32_t value) {
    // Odd widths and misaligned offsets are ignored, so an accepted write lies within one dword.
    if ((width != 1 && width != 2 && width != 4) || offset % width != 0) return;
    const uint32_t shift = 8 * static_cast<uint32_t>(offset & 3);
    const uint32_t lanes = (width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1) << shift;
    BeforePlainWrite(static_cast<uint32_t>(offset & ~uint64_t{3}));
    uint32_t& dword = plain_[static_cast<uint32_t>(offset & ~uint64_t{3})];
    // Replaces only the bytes written: 0xAB as a byte to offset 2 of a dword holding 0x11223344
    // gives 0x11AB3344. Reserved bits were already removed by MemWrite.
    dword = (dword & ~lanes) | ((value << shift) & lanes);
    if (const uint32_t alias = BufferControlAlias(static_cast<uint32_t>(offset & ~uint64_t{3})))
        plain_[alias] = dword;
}

uint32_t TenxController::MemRead(int bar, uint64_t offset, unsigned width) {
    // Outside BAR 0 a read gives all ones in the access's width, 0xFF for one byte, like a read
    // that no device answers.
    if (bar != 0 || offset + width > kBar0Size)
        return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    std::lock_guard<ModelLock> lock(mutex_);
    // Work that has come due is finished before the register is looked at, so a driver's polling
    // loop is itself what moves the model forward.
    Advance();
    const uint32_t window = registerWindow_;
    if (offset >= window) return WindowRead(static_cast<uint32_t>(offset - window), width);
    uint32_t value = 0;
    if (width == 4) {
        // Full-width accesses try the registers kept by pointer first, then the mailbox, and then
        // the general lookup. The stuck bits are masked out of kept, added and plain registers; a
        // value from MailboxRead goes back as it is.
        if (RegisterFile::Kept reg = Kept(offset))
            return RegisterFile::ReadWord(reg) & ~StuckBits(stuckBits_, offset, width);
        if (MailboxRead(static_cast<uint32_t>(offset), &value)) return value;
    }
    if (regs_.Has(static_cast<uint32_t>(offset & ~uint64_t{3})))
        value = regs_.Read(offset, width);
    else
        value = PlainRead(offset, width);
    return value & ~StuckBits(stuckBits_, offset, width);
}

void TenxController::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    if (bar != 0 || offset + width > kBar0Size) return;
    // A unique_lock, since the lock has to be given up before the request hook and the cable are
    // called.
    std::unique_lock<ModelLock> lock(mutex_);
    Advance();
    const uint32_t window = registerWindow_;
    if (offset >= window) return WindowWrite(static_cast<uint32_t>(offset - window), width, value);
    RegisterFile::Kept kept = width == 4 ? Kept(offset) : nullptr;
    uint32_t request = kNoRequest;
    if (kept != nullptr) {
        RegisterFile::WriteWord(kept, value);
    } else if (width == 4 && MailboxWrite(static_cast<uint32_t>(offset), value, &request)) {
        if (request != kNoRequest) {
            // Only a mailbox request copies the hook (most writes carry none).
            RequestHook hook = requestHook_;
            const bool quiet = cable_.Quiet();
            lock.unlock();
            // Outside the model's lock: the hook may drive the PF side of the mailbox at once.
            if (hook) hook(request);
            // Flushed after a hook even if the cable was quiet before, because quiet was read
            // before the hook ran and the hook may have caused traffic.
            if (hook || !quiet) cable_.Flush(mutex_, host_, this);
            return;
        }
    } else if (regs_.Has(static_cast<uint32_t>(offset & ~uint64_t{3}))) {
        regs_.Write(offset, width, value);
    } else {
        // Reserved bits are cleared from the value and not kept from the old one, so they read 0
        // after any write.
        PlainWrite(offset, width, value & ~ReservedBits(offset, width));
    }
    // Read while the lock is still held. Flush is given the mutex itself, so it is called with the
    // lock released.
    const bool quiet = cable_.Quiet();
    lock.unlock();
    if (!quiet) cable_.Flush(mutex_, host_, this);
}

// ---- Faults ------------------------------------------------------------------------------

bool TenxController::InjectFault(const std::string& spec, std::string* error) {
    std::lock_guard<ModelLock> lock(mutex_);
    return ApplyFault(spec, error);
}

bool TenxController::ApplyFault(const std::string& spec, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // The handlers are asked in turn, the special ones before the general syntax, so ParseFault
    // sees only what none of them recognised. For health faults the return value says that the
    // spec was theirs and taken says whether it was applied.
    if (cable_.ApplyFault(spec)) return true;
    if (spec == "mailbox.no-message") return mailboxSilent_ = true;
    if (ApplySwitchFault(spec)) return true;
    if (spec.rfind("interrupt.", 0) == 0) return interruptFaults_.Apply(spec, error);
    bool taken = false;
    if (ApplyHealthFault(spec, &taken, error)) return taken;
    Fault f;
    if (!ParseFault(spec, &f, error)) return false;
    // Its checksum engines insert on transmit and judge on receive; its address filters choose
    // what it takes, its steering rules where it places them.
    constexpr uint32_t kOffloads =
        FrameFaults::kVlanOffloads | FrameFaults::kChecksumInsertion |
        FrameFaults::kChecksumVerdicts | FrameFaults::kQueueSteering |
        FrameFaults::kCmTagInsertion | FrameFaults::kSecurityEngines | FrameFaults::kCoalescing |
        FrameFaults::kFcoeRedirection | FrameFaults::kAddressFilters | FrameFaults::kRss |
        FrameFaults::kFiveTuple | FrameFaults::kSteerwell | FrameFaults::kTunnels;
    if (f.memory == "frames") {
        if (frameFaults_.Apply(f) || frameFaults_.ApplyOffload(f, kOffloads)) return true;
        *error = "fault '" + spec + "': frames take " + FrameFaults::Taken(kOffloads);
        return false;
    }
    const std::string memory = NvmMemoryOf(profile_);
    // Besides a wrong name this catches a device created without its memory file: the name may
    // match, yet there is no part to carry the fault.
    if (f.memory != memory || (!eeprom_ && !flash_)) {
        *error = "fault '" + spec + "': this " + profile_.model + " has no memory '" + f.memory +
                 "'" + ((eeprom_ || flash_) ? " (its NVM is '" + memory + "')" : "");
        return false;
    }
    PartFaults& part = eeprom_ ? eeprom_->faults() : flash_->faults();
    switch (f.kind) {
        case FaultKind::kStuckBusy:
        case FaultKind::kRefuseWriteEnable:
        case FaultKind::kProgramNoEffect:
        case FaultKind::kPowerCut:
            return part.Apply(f.kind, f.count, error);
        case FaultKind::kNoGrant:
            // Blocks future grants through the flag and takes back the present ones, so a driver
            // in the middle of a transfer loses the lines as well. The sync bit shows the firmware
            // as the holder.
            firmwareHoldsNvm_ = true;
            regs_.Set(profile_.swfwSync, regs_.Get(profile_.swfwSync) | kNvmFirmwareBit);
            eepromGranted_ = false;
            flashGranted_ = false;
            return true;
        case FaultKind::kSemaphoreStuck:
            // Pushed directly, as the lock is already held when InjectFault calls. Only the
            // semaphore bit is taken here: firmwareHoldsNvm_ is unchanged, and the line requests
            // are still granted.
            syncHolds_.push_back({kNvmFirmwareBit, kForever});
            regs_.Set(profile_.swfwSync, regs_.Get(profile_.swfwSync) | kNvmFirmwareBit);
            return true;
        case FaultKind::kInterfaceBusy:
        case FaultKind::kRefuseCommand:
            nvmInterface_.Apply(f.kind);
            return true;
        default:
            *error = "fault '" + spec + "': this " + profile_.model + " takes no fault '" +
                     FaultName(f.kind) + "'";
            return false;
    }
}

// ---- Registry ----------------------------------------------------------------------------

nlohmann::json TenxExampleFunction(const Profile& p, const char* location, const char* mac) {
    // The models with an EEPROM take its size from the EEPROM part.
    const SpiEepromPart* eeprom = nullptr;
    const SpiFlashPart* flash = nullptr;
    uint64_t nvmBytes = 0;
    std::string error;
    // Called for the size that goes into the "memories" entry. The result is not tested: with an
    // unknown default part nvmBytes would stay 0.
    ResolveNvm(p, p.defaultPart, &eeprom, &flash, &nvmBytes, &error);
    char device[8];
    // Six characters and the terminating zero need 7 of the 8 bytes, as a 16-bit id has at most
    // four digits.
    std::snprintf(device, sizeof device, "0x%04X", p.defaultDevice);
    // The MSI-X table and its pending bits share BAR 1: 64 vectors of 16 bytes end at 0x400, well
    // below the pending bits at 0x2000.
    return {
        {"location", location},
        {"model", p.model},
        {"vendor", "0x7A5C"},
        {"device", device},
        {"subsystem_vendor", "0x7A5C"},
        {"subsystem", "0x0001"},
        {"revision", 1},
        {"class", "0x020000"},
        {"bars",
         {{{"index", 0}, {"kind", "mem32"}, {"size", kBar0Size}},
          {{"index", 1}, {"kind", "mem32"}, {"size", 0x4000}}}},
        {"capabilities",
         {{{"type", "pm"}, {"offset", "0x40"}},
          {{"type", "msi"}, {"offset", "0x50"}, {"vectors", 1}, {"64bit", true}, {"masking", true}},
          {{"type", "msix"},
           {"offset", "0x70"},
           {"table_size", 64},
           {"table_bar", 1},
           {"table_offset", 0},
           {"pba_bar", 1},
           {"pba_offset", "0x2000"}},
          {{"type", "pcie"}, {"offset", "0xA0"}, {"port_type", "endpoint"}}}},
        {"params", {{"mac", mac}}},
        {"memories", {{NvmMemoryOf(p), {{"part", p.defaultPart}, {"size", nvmBytes}}}}},
    };
}

std::vector<ModelInfo> TenxModels() {
    std::vector<ModelInfo> models;
    for (const Profile& p : Profiles()) {
        ModelInfo info;
        info.name = p.model;
        // The callbacks outlive this loop, so they capture a pointer to the entry in the static
        // table and not the loop's reference.
        const Profile* profile = &p;
        info.create = [profile](const ModelContext& ctx,
                                std::string* error) -> std::unique_ptr<Device> {
            return TenxController::Create(*profile, ctx, error);
        };
        info.makeImage = [profile](const std::string& memory, const nlohmann::json& function,
                                   std::vector<uint8_t>* image, std::string* error) {
            return MakeImageFor(*profile, memory, function, image, error);
        };
        // The device ids of the model's MAC type, as a function of this model takes them.
        info.imageDevice = [profile](uint16_t device, std::string* error) {
            // The same test as in Open, so that an image is not made for an id the model would
            // refuse to start with.
            const DeviceIdRow* row = FindDeviceId(device);
            if (row == nullptr || row->macType != profile->macType) {
                *error = "not a device id of this model";
                return false;
            }
            return true;
        };
        // The example machine has one flash-backed adapter of each update road: Yimda's
        // register Shadow RAM and the Yorva firmware's host interface.
        if (p.macType == kMacYimda)
            info.example = [profile] {
                return TenxExampleFunction(*profile, "0000:10:00.0", "02:7a:5c:30:03:00");
            };
        if (p.macType == kMacYorva)
            info.example = [profile] {
                return TenxExampleFunction(*profile, "0000:11:00.0", "02:7a:5c:30:04:00");
            };
        models.push_back(std::move(info));
    }
    // The virtual function's model comes from its own factory and joins the list behind the
    // profiles, which all share TenxController.
    models.push_back(TenxVfModel());
    return models;
}

}  // namespace sim::dev::tenx
