// The Sabri parts of the gigabit controller model (MAC types 31 and 32): the registers in front of
// their NVM (gqb_sabri_nvm.h), the flash window in BAR0, the PHY reset workaround's registers and
// the power-state trip that ends it, and the family's faults.
//
// Registers (besides the felko family's):
//   0x0010 EECD     bits 4-5 and 20 stored; RO: 8 NVM present, 9 auto-read done, 11-14 size
//                   code 5 (2048 words), 19 a flash is fitted, 25 the active bank is bank 1,
//                   26 no commit running (set at power-up); a written 1 in bit 23 commits the
//                   shadow RAM to the flash (the bit reads 0)
//   0x0014 EERD     bit 0 start, 1 done (1 us later), 2-15 word, 16-31 data: the shadow RAM;
//                   both bits read 1 after a reset until software starts a read
//   0x001C FLA      RO: bit 6 restricted flash mode (param "flash_mode"), bits 17-19 the flash's
//                   size code; other bits stored
//   0x103C FLOP     stored
//   0x12010         RO: the NVM as the Shadow RAM's users see it: bit 6 a flash is fitted, 22 a
//                   commit runs (or the last one failed), 25 the active bank is bank 1
//   0x12018 SRWR    bit 0 start, 1 done (2 us later), 2-15 word, 16-31 data: a shadow-RAM write
//   0x1201C         the flash's bit-banged lines: 0 clock, 1 chip select (1 = deselected), 2 data
//                   to the flash, 3 data from it (RO), 4 request, 5 grant (RO; given while no
//                   commit runs, never in the restricted mode or under flash.no-grant)
//   0x12024         stored; its word (bits 16-31) with bit 4 set at the end of a trip through
//                   D3 makes the PHY's PLL lock (below)
//   0x12044         stored (no effect)
//   0x12048/0x1204C/0x12050  the software flash registers (swflash.h, with the whole-part erase)
//   0x12068         RO: the flash's JEDEC id, capacity << 24 | type << 16 | maker << 8 | 0x01;
//                   0xFFFFFFFF without flash
//   0x12108         firmware update: a written 1 in bit 31 asks the firmware to take the image in
//                   the free area; RO bit 29 done, bit 30 refused (bit 29 set at power-up unless
//                   "fw_previous_update": "failed")
//   0x12114         RO bit 0: OTP protection (param "otp_protected")
//   0x12120 + 4i    the iNVM dwords (64); a write while 0x12324 holds the unlock value programs
//                   the dword (sets its bits)
//   0x12220 + 4i    the lock bits (32), bit 0; a written 1 while unlocked sets it
//   0x12324         OTP control: stored; reads bit 0 ready (no programming running) and bit 2
//                   error (the last programming was refused: a locked block, a refused command)
//   0x2508 DMACR    stored: bit 31 DMA coalescing on, bits 13:0 its watchdog time; 0x3F1C RO,
//                   clear on read: the frames the port sent while it was on (each a stretch of
//                   DMA it coalesced)
//   0x5800          stored; 0x5BFC RO: the flash window, size code << 8 | 0x2000 (0 without
//                   flash); 0x5B54 FWSM bit 15: the firmware is valid
// BAR0 is 256 KiB: 0x20000-0x3FFFF is the flash window (flash_window.h; reads only, writes are
// dropped).
//
// PHY reset workaround of the parts without flash: with "phy_pll_stuck": n the PHY's PLL
// register (page 0xFC, register 14) reads 0x00FF until n trips through D3 (PCI power-state bits
// 0-1 of configuration word 0x44 set to 3, then 0) have ended while register 0x12024's word had
// bit 4 set. The trip back to D0 resets the device (registers to their reset values; the shadow
// RAM and the NVM are kept).
//
// params (Sabri, all optional): "flash_mode": "normal" | "restricted"; "fw_authentication":
//   "verify" | "accept" | "refuse" | "silent"; "fw_previous_update": "succeeded" | "failed";
//   "otp_protected": false; "phy_pll_stuck": 0; the image maker's "mac", "image_version",
//   "etrack", "firmware_version", "invm_version".
// memories: "flash" {"part": <spi_flash_parts.cpp name>} (MAC type 31 only; without it the part
//   has no flash), "otp" (the iNVM, 288 bytes). An "eeprom" is taken as on the other MAC types
//   but nothing of the NVM paths reaches it.
// faults: "flash." the part's faults, interface-busy (the software flash registers and the
//   commit never finish), refuse-command (the software flash registers accept nothing), no-grant
//   (the firmware holds the NVM resource and the bit-banged lines are not granted);
//   "shadow-ram.interface-busy" (EERD and SRWR never finish); "otp." the part's and the
//   interface's faults; "firmware.refuse-command" (every image is refused),
//   "firmware.interface-busy" (the firmware never answers an update).
#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/gqb/gqb_device_ids.h"
#include "platform/sim/devices/gqb/gqb_sabri_nvm.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint32_t kEecd = 0x0010;
constexpr uint32_t kEerd = 0x0014;
constexpr uint32_t kNvmControl = 0x12010;
constexpr uint32_t kFla = 0x001C;
constexpr uint32_t kFlop = 0x103C;
constexpr uint32_t kBitBang = 0x1201C;
constexpr uint32_t kAutoloadOverride = 0x12024;
constexpr uint32_t kFlswConfig = 0x12044;
constexpr uint32_t kFlswControl = 0x12048;
constexpr uint32_t kFlswData = 0x1204C;
constexpr uint32_t kFlswCount = 0x12050;
constexpr uint32_t kFlashId = 0x12068;
constexpr uint32_t kFirmwareUpdate = 0x12108;
constexpr uint32_t kWuc = 0x5800;
constexpr uint32_t kDmacControl = 0x2508;
constexpr uint32_t kDmacCount = 0x3F1C;
constexpr uint32_t kFlashWindowInfo = 0x5BFC;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kSwFwSync = 0x5B5C;
constexpr uint32_t kRa = 0x5400;

constexpr uint32_t kEecdWritable = 0x30 | 0x100000;
constexpr uint32_t kEecdPresent = 0x100;
constexpr uint32_t kEecdAutoReadDone = 0x200;
constexpr uint32_t kEecdSizeCode = 5u << 11;
constexpr uint32_t kEecdFlash = 0x80000;
constexpr uint32_t kEecdUpdate = 0x800000;
constexpr uint32_t kEecdBank1 = 0x2000000;
constexpr uint32_t kEecdUpdateDone = 0x4000000;
constexpr uint32_t kNvmFlashFitted = 0x40;
constexpr uint32_t kNvmCommitRunning = 0x400000;
constexpr uint32_t kFlaRestricted = 0x40;
constexpr uint32_t kFlaSizeShift = 17;
constexpr uint32_t kStart = 0x1;
constexpr uint32_t kDone = 0x2;
constexpr uint32_t kFwsmValid = 0x8000;
constexpr uint32_t kFirmwareUpdateStart = 0x80000000;
constexpr uint32_t kOtpReady = 0x1;
constexpr uint32_t kOtpError = 0x4;
constexpr uint32_t kPmcsr = 0x44;
constexpr uint32_t kPllWorkaroundBit = 0x10;
constexpr uint8_t kPhyPageSelect = 22;
constexpr uint16_t kPhyPllPage = 0xFC;
constexpr uint8_t kPhyPllRegister = 14;
constexpr uint32_t kRahValid = 1u << 31;

bool Choice(const nlohmann::json& params, const char* key, std::initializer_list<const char*> names,
            int* out, std::string* error) {
    if (!params.is_object() || !params.contains(key)) return true;
    const nlohmann::json& v = params[key];
    int i = 0;
    for (const char* name : names) {
        if (v.is_string() && v.get<std::string>() == name) {
            *out = i;
            return true;
        }
        ++i;
    }
    std::string list;
    for (const char* name : names) list += (list.empty() ? "" : ", ") + std::string(name);
    *error = std::string("gqb-controller: params.") + key + " is " + v.dump() + " (" + list + ")";
    return false;
}

}  // namespace

bool GqbController::Sabri() const {
    return macType_ == gqbm::kMacSabri || macType_ == gqbm::kMacSabriOtp;
}

uint32_t GqbController::Bar0Size() const {
    const bool flashWindow = macFlash_ && gqbm::FlashWindowBar(macType_) == 0;
    return Sabri() || flashWindow ? gqbm::kSabriBar0Size : gqbm::kBar0Size;
}

bool GqbController::ConfigureSabri(const ModelContext& ctx, std::string* error) {
    const nlohmann::json& params = ctx.params;
    int mode = 0, authentication = 0, previous = 0;
    if (!Choice(params, "flash_mode", {"normal", "restricted"}, &mode, error) ||
        !Choice(params, "fw_authentication", {"verify", "accept", "refuse", "silent"},
                &authentication, error) ||
        !Choice(params, "fw_previous_update", {"succeeded", "failed"}, &previous, error))
        return false;
    sabriRestricted_ = mode == 1;
    uint64_t stuck = 0;
    if (!OptionalNumber(params, "phy_pll_stuck", 1000, &stuck, "gqb-controller params", error))
        return false;
    sabriPllStuck_ = static_cast<uint32_t>(stuck);
    if (params.is_object() && params.contains("otp_protected")) {
        if (!params["otp_protected"].is_boolean()) {
            *error = "gqb-controller: params.otp_protected is not true or false";
            return false;
        }
        sabriOtpProtected_ = params["otp_protected"].get<bool>();
    }

    const SpiFlashPart* part = nullptr;
    std::string flashPath, otpPath;
    for (const auto& [name, file] : ctx.memories) {
        if (name == "flash") {
            if (macType_ == gqbm::kMacSabriOtp) {
                *error = "gqb-controller: this Sabri part has no flash (its NVM is the iNVM)";
                return false;
            }
            const std::string partName =
                file.spec.is_object() ? file.spec.value("part", std::string()) : std::string();
            part = FindSpiFlashPart(partName);
            if (part == nullptr) {
                *error = "gqb-controller memory 'flash': unknown part '" + partName + "'";
                return false;
            }
            flashPath = file.path;
        } else if (name == "otp") {
            otpPath = file.path;
        }
    }
    SabriNvm::Settings settings;
    settings.authentication = static_cast<SabriAuthentication>(authentication);
    settings.previousUpdateFailed = previous == 1;
    settings.deviceId = deviceId_;
    settings.checking = ctx.checking;
    std::string why;
    sabri_ = SabriNvm::Create(part, flashPath, otpPath, settings, &why);
    if (!sabri_) {
        *error = "gqb-controller: " + why;
        return false;
    }
    if (SoftwareFlashRegisters* flsw = sabri_->flsw())
        flsw->SetOwnership([this] { return (regs_.Get(kSwFwSync) & 1) != 0; });
    sabri_->SetViolationSink([this](const char* what) { Violation(what); });
    return true;
}

bool GqbController::SabriLinesGrantable() const {
    return !sabriRestricted_ && !sabriNoGrant_;
}

void GqbController::AddSabriRegisters() {
    SabriNvm& nvm = *sabri_;
    auto plain = [this](uint32_t offset, const char* name, uint32_t reset = 0) {
        regs_.Add({.offset = offset, .name = name, .reset = reset});
    };
    regs_.Add({.offset = kEecd,
               .name = "EECD",
               .readOnly = ~kEecdWritable,
               .selfClear = kEecdUpdate,
               .onRead =
                   [this, &nvm](uint32_t stored) {
                       uint32_t v = (stored & kEecdWritable) | kEecdPresent | kEecdSizeCode;
                       if (Clock::NowNs() >= autoReadDoneNs_) v |= kEecdAutoReadDone;
                       if (nvm.flash()) v |= kEecdFlash;
                       if (nvm.activeBank() == 1) v |= kEecdBank1;
                       if (nvm.CommitDone()) v |= kEecdUpdateDone;
                       return v;
                   },
               .onWrite =
                   [&nvm](const RegisterWrite& w, uint32_t*) {
                       if (w.written & kEecdUpdate) nvm.Commit();
                   }});
    regs_.Add(
        {.offset = kNvmControl, .name = "NVM_CONTROL", .readOnly = ~0u, .onRead = [&nvm](uint32_t) {
             uint32_t v = nvm.flash() ? kNvmFlashFitted : 0u;
             if (!nvm.CommitDone()) v |= kNvmCommitRunning;
             if (nvm.activeBank() == 1) v |= kEecdBank1;
             return v;
         }});
    // After a reset the register shows the hardware's own auto-read: start and done set, until
    // software starts a read of its own.
    regs_.Add({.offset = kEerd,
               .name = "EERD",
               .reset = kStart | kDone,
               .onRead =
                   [&nvm](uint32_t stored) {
                       if ((stored & (kStart | kDone)) == (kStart | kDone)) return stored;
                       uint16_t value = 0;
                       if (!nvm.ReadDone(&value)) return stored & 0xFFFCu;
                       return (stored & 0xFFFCu) | kDone | uint32_t{value} << 16;
                   },
               .onWrite =
                   [this, &nvm](const RegisterWrite&, uint32_t* stored) {
                       if (!(*stored & kStart)) return;
                       ++stats_.eerdReads;
                       nvm.StartRead((*stored >> 2) & 0x3FFF);
                       *stored &= 0xFFFC;
                   }});
    regs_.Add(
        {.offset = sabri::kRegShadowWrite,
         .name = "SRWR",
         .onRead =
             [&nvm](uint32_t stored) { return (stored & ~kDone) | (nvm.WriteDone() ? kDone : 0); },
         .onWrite =
             [&nvm](const RegisterWrite&, uint32_t* stored) {
                 if (!(*stored & kStart)) return;
                 nvm.StartWrite((*stored >> 2) & 0x3FFF, static_cast<uint16_t>(*stored >> 16));
                 *stored &= ~(kStart | kDone);
             }});
    regs_.Add({.offset = kFla,
               .name = "FLA",
               .reset = (sabriRestricted_ ? kFlaRestricted : 0) | nvm.SizeCode() << kFlaSizeShift,
               .readOnly = kFlaRestricted | 7u << kFlaSizeShift});
    plain(kFlop, "FLOP");
    auto driveLines = [this, &nvm](uint32_t v) {
        nvm.DriveLines((v & 0x10) != 0, (v & 0x2) != 0, (v & 0x1) != 0, (v & 0x4) != 0,
                       SabriLinesGrantable());
    };
    regs_.Add(
        {.offset = kBitBang,
         .name = "FLSW_BITBANG",
         .reset = 0x2,
         .readOnly = 0x28,
         .onRead =
             [&nvm, driveLines](uint32_t stored) {
                 driveLines(stored);  // a request waits for the end of a commit
                 return (stored & ~0x28u) | (nvm.DataFromPart() ? 0x8u : 0u) |
                        (nvm.Granted() ? 0x20u : 0u);
             },
         .onWrite = [driveLines](const RegisterWrite&, uint32_t* stored) { driveLines(*stored); }});
    plain(kAutoloadOverride, "INVM_AUTOLOAD");
    plain(kFlswConfig, "FLSW_CONFIG");
    if (SoftwareFlashRegisters* flsw = nvm.flsw()) {
        if (!lom_ && !macFlash_ && macType_ != gqbm::kMacDornu && kFlswControl < bar0Size_ &&
            kFlswControl < gqbm::kSabriFlashWindow) {
            flswControl_ = flsw;
            flswControlOffset_ = kFlswControl;
            flswControlLive_ = ~StuckBits(stuckBits_, kFlswControl, 4);
        }
        regs_.Add(
            {.offset = kFlswControl,
             .name = "FLSW_CTL",
             .onRead = [flsw](uint32_t) { return flsw->ReadControl(); },
             .onWrite = [flsw](const RegisterWrite&, uint32_t* s) { flsw->WriteControl(*s); }});
        regs_.Add({.offset = kFlswData,
                   .name = "FLSW_DATA",
                   .onRead = [flsw](uint32_t) { return flsw->ReadData(); },
                   .onWrite = [flsw](const RegisterWrite&, uint32_t* s) { flsw->WriteData(*s); }});
        regs_.Add({.offset = kFlswCount,
                   .name = "FLSW_CNT",
                   .onRead = [flsw](uint32_t) { return flsw->ReadCount(); },
                   .onWrite = [flsw](const RegisterWrite&, uint32_t* s) { flsw->WriteCount(*s); }});
    }
    regs_.Add({.offset = kFlashId, .name = "FLASH_ID", .readOnly = ~0u, .onRead = [&nvm](uint32_t) {
                   return nvm.FlashIdRegister();
               }});
    regs_.Add(
        {.offset = kFlashWindowInfo,
         .name = "FLASH_WINDOW",
         .readOnly = ~0u,
         .onRead = [&nvm](uint32_t) { return nvm.flash() ? nvm.SizeCode() << 8 | 0x2000u : 0u; }});
    regs_.Add({.offset = kFirmwareUpdate,
               .name = "FW_UPDATE",
               .readOnly = ~kFirmwareUpdateStart,
               .selfClear = kFirmwareUpdateStart,
               .onRead = [&nvm](uint32_t) { return nvm.FirmwareUpdateStatus(); },
               .onWrite =
                   [&nvm](const RegisterWrite& w, uint32_t*) {
                       if (w.written & kFirmwareUpdateStart) nvm.StartFirmwareUpdate();
                   }});
    regs_.Add({.offset = sabri::kRegOtpProtection,
               .name = "OTP_PROTECTION",
               .reset = sabriOtpProtected_ ? 1u : 0u,
               .readOnly = ~0u});
    OtpBlock* otp = nvm.otp();
    auto unlocked = [this] { return regs_.Get(sabri::kRegOtpControl) == sabri::kOtpUnlock; };
    for (uint32_t i = 0; i < sabri::kInvmDwords; ++i) {
        regs_.Add({.offset = sabri::kRegInvmData + 4 * i,
                   .name = "INVM_DATA",
                   .onRead = [otp, i](uint32_t) { return otp ? otp->Word(i) : 0u; },
                   .onWrite =
                       [otp, i, unlocked](const RegisterWrite&, uint32_t* stored) {
                           if (otp && unlocked()) {
                               otp->WriteData(*stored);
                               otp->WriteControl(otp::kStart | otp::kOpProgram << otp::kOpShift |
                                                 i);
                           }
                           *stored = 0;
                       }});
    }
    for (uint32_t i = 0; i < sabri::kInvmDwords / sabri::kInvmDwordsPerLock; ++i) {
        regs_.Add({.offset = sabri::kRegOtpLock + 4 * i,
                   .name = "OTP_LOCK",
                   .onRead = [otp, i](uint32_t) { return otp && otp->Locked(i) ? 1u : 0u; },
                   .onWrite =
                       [otp, i, unlocked](const RegisterWrite&, uint32_t* stored) {
                           if (otp && unlocked() && (*stored & 1))
                               otp->WriteControl(otp::kStart | otp::kOpLock << otp::kOpShift | i);
                           *stored = 0;
                       }});
    }
    regs_.Add(
        {.offset = sabri::kRegOtpControl, .name = "OTP_CONTROL", .onRead = [otp](uint32_t stored) {
             const uint32_t control = otp ? otp->ReadControl() : 0;
             const bool ready = otp != nullptr && !(control & otp::kStart);
             const bool failed = otp == nullptr || (control & otp::kError);
             return (stored & ~(kOtpReady | kOtpError)) | (ready ? kOtpReady : 0) |
                    (failed ? kOtpError : 0);
         }});
    plain(kWuc, "WUC");
    plain(kDmacControl, "DMACR");
    regs_.Add({.offset = kDmacCount, .name = "DMAC", .readOnly = ~0u, .readClear = ~0u});
    regs_.Add({.offset = kFwsm,
               .name = "FWSM",
               .reset = FwsmReset(),
               .readOnly = ~0u,
               .onRead = [this, &nvm](uint32_t) {
                   SettleFirmware();
                   return (regs_.Get(kFwsm) & ~kFwsmValid) | (nvm.FirmwareValid() ? kFwsmValid : 0);
               }});
}

void GqbController::SabriAutoRead() {
    const std::vector<uint16_t>& w = sabri_->shadow();
    regs_.Set(kRa, uint32_t{w[0]} | uint32_t{w[1]} << 16);
    regs_.Set(kRa + 4, uint32_t{w[2]} | kRahValid);
}

void GqbController::SabriReset() {
    sabri_->DriveLines(false, true, false, false, false);
}

uint32_t GqbController::SabriWindowRead(uint64_t offset, unsigned width) {
    FlashWindow* window = sabri_->window();
    if (window == nullptr) return width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    return window->Read(static_cast<uint32_t>(offset - gqbm::kSabriFlashWindow), width);
}

void GqbController::SabriWindowWrite(uint64_t offset, unsigned width, uint32_t value) {
    if (FlashWindow* window = sabri_->window())
        window->Write(static_cast<uint32_t>(offset - gqbm::kSabriFlashWindow), width, value);
}

void GqbController::SabriConfigWritten(uint32_t offset, unsigned width) {
    if (config_ == nullptr || offset > kPmcsr || offset + width <= kPmcsr) return;
    std::lock_guard<ModelLock> lock(mutex_);
    const uint32_t state = config_->Read(kPmcsr, 2) & 3;
    if (state == 3) {
        sabriInD3_ = true;
        return;
    }
    if (state != 0 || !sabriInD3_) return;
    sabriInD3_ = false;
    // Back in D0: the device resets and the PHY takes the word the autoload register holds.
    const uint32_t word = regs_.Get(kAutoloadOverride) >> 16;
    if ((word & kPllWorkaroundBit) && sabriPllStuck_ > 0) --sabriPllStuck_;
    DeviceReset();
}

uint16_t GqbController::SabriPhyRead(uint8_t address, uint8_t reg, uint16_t value) {
    if (reg == kPhyPllRegister && sabriPhyPage_[address & 31] == kPhyPllPage && sabriPllStuck_ > 0)
        return 0x00FF;
    return value;
}

void GqbController::SabriPhyWrite(uint8_t address, uint8_t reg, uint16_t value) {
    if (reg == kPhyPageSelect) sabriPhyPage_[address & 31] = value;
}

bool GqbController::ApplySabriFault(const Fault& f, const std::string& spec, std::string* error) {
    auto refuse = [&](const std::string& why) {
        *error = "fault '" + spec + "': " + why;
        return false;
    };
    SabriNvm& nvm = *sabri_;
    if (f.memory == "flash") {
        if (!nvm.flash()) return refuse("this Sabri part has no flash");
        switch (f.kind) {
            case FaultKind::kInterfaceBusy:
                nvm.flsw()->faults().Apply(f.kind);
                nvm.commitFaults().Apply(f.kind);
                return true;
            case FaultKind::kRefuseCommand:
                nvm.flsw()->faults().Apply(f.kind);
                return true;
            case FaultKind::kNoGrant:
                sabriNoGrant_ = true;
                SetFirmwareHolds("swfw-nvm", true);
                return true;
            default:
                return nvm.part()->faults().Apply(f.kind, f.count, error);
        }
    }
    if (f.memory == "shadow-ram") {
        const KindFlag shadow[] = {{FaultKind::kInterfaceBusy, &nvm.shadowFaults().busy}};
        return TakeKind(shadow, f.kind, "the shadow RAM takes", error) || refuse(*error);
    }
    if (f.memory == "otp") {
        if (nvm.otp() == nullptr) return refuse("this Sabri part has no otp memory");
        if (nvm.otp()->interfaceFaults().Apply(f.kind)) return true;
        return nvm.otp()->partFaults().Apply(f.kind, f.count, error);
    }
    if (f.memory == "firmware")
        return TakeKind(nvm.firmwareFaults().Rows(), f.kind, "the firmware takes", error) ||
               refuse(*error);
    return refuse(
        "this Sabri part has the memories flash, shadow-ram, otp, firmware, phy and frames");
}

}  // namespace sim::dev
