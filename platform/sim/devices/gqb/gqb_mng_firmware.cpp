// The manageability firmware's side of the gigabit controller model: the host-interface control
// register, the host-interface memory (which is also the flex area), the buffer-base register of
// firmware loading, the firmware status register, the manageability mode in the firmware
// semaphore register, and the DHCP cookie the firmware keeps in the host-interface memory.
//
// params:
//   "mng_firmware": absent or null: no management firmware (mode 0, host interface disabled,
//   nothing ever answers). Otherwise an object, all keys optional:
//     "mode": 2          manageability mode (firmware semaphore bits 1-3)
//     "host_interface": true   the host interface is enabled (control bit 0)
//     "memory_base": false     the memory base for firmware loading is enabled (control bit 9)
//     "answers": true    the firmware takes commands; false: a firmware that has stopped
//     "command_ms": 2    how long a command takes
//     "cookie": "valid" | "bad-checksum" | "none"   the DHCP cookie (default valid)
//     "keep_tx_filtering": true   status bit 0 of the cookie
//     "engine": false    the controller has the management engine (register 0x34 bit 27)
//     "self_test": 0x0119   the result word the engine's self test (command 0x42) writes into
//                        the low half of register 0x5B6C, `self_test_ms` (300) after the command
//                        completes; 0: the self test never reports
//     "hangs_after_self_test": false   the firmware answers nothing after its first self test
//     "reset_loop": false   the firmware keeps resetting: semaphore bits 18:16 count every 100 ms
//     "clock_runs": true    the firmware clock (register 0x8F14, microseconds) runs
//     "state": 0         the firmware state in semaphore bits 24:19
// A command (control bit 1 set by the host) completes `command_ms` later: the firmware clears bit
// 1, sets status valid (bit 2) and answers in place: header byte 3 becomes 1 when the bytes of the
// header and of the `command_length` data bytes after it add to 0 modulo 256, else 2. A firmware
// reset (control bits 6 and 7) sets firmware status bit 18 after 5 ms and shows a loaded firmware
// (mode 4, valid bit 15) 10 ms after that; the command that starts a loaded image completes like
// any other. The firmware itself (what a command does, the image it loads) is not modelled.
#include "platform/sim/clock.h"
#include "platform/sim/devices/gqb/gqb_controller.h"
#include "platform/sim/devices/model_params.h"

namespace sim::dev {

namespace {

constexpr uint32_t kHicr = 0x8F00;
constexpr uint32_t kHibba = 0x8F40;
constexpr uint32_t kHostIf = 0x8800;
constexpr uint32_t kHostIfEnd = 0x9000;
constexpr uint32_t kFwsts = 0x1500;
constexpr uint32_t kFactps = 0x5B30;
constexpr uint32_t kFwsm = 0x5B54;
constexpr uint32_t kSelfTest = 0x5B6C;
constexpr uint32_t kFirmwareClock = 0x8F14;
constexpr uint8_t kSelfTestCommand = 0x42;
constexpr uint32_t kResetCounterShift = 16, kStateShift = 19;

constexpr uint32_t kHicrEn = 0x1;
constexpr uint32_t kHicrC = 0x2;
constexpr uint32_t kHicrSv = 0x4;
constexpr uint32_t kHicrFwReset = 0xC0;
constexpr uint32_t kHicrMemoryBase = 0x200;
constexpr uint32_t kFwstsResetDone = 0x40000;
constexpr uint32_t kFwsmValid = 0x8000;
constexpr uint32_t kCookieOffset = 0x6F0;
constexpr uint32_t kCookieSignature = 0x544D4149;
constexpr uint64_t kMs = 1'000'000;

uint64_t Now() {
    return Clock::NowNs();
}

}  // namespace

bool GqbController::ConfigureManageability(const nlohmann::json& params, std::string* error) {
    if (!params.is_object() || !params.contains("mng_firmware") || params["mng_firmware"].is_null())
        return true;
    const nlohmann::json& f = params["mng_firmware"];
    if (!f.is_object()) {
        *error = "gqb-controller: params.mng_firmware is neither an object nor null";
        return false;
    }
    MngFirmware m;
    m.present = true;
    uint64_t mode = 2, commandMs = 2, selfTest = m.selfTestResult, selfTestMs = 300, state = 0;
    auto flag = [&](const char* key, bool* out) {
        if (!f.contains(key)) return true;
        if (!f[key].is_boolean()) {
            *error =
                std::string("gqb-controller: params.mng_firmware.") + key + " is not true or false";
            return false;
        }
        *out = f[key].get<bool>();
        return true;
    };
    if (!OptionalNumber(f, "mode", 7, &mode, "params.mng_firmware", error) ||
        !OptionalNumber(f, "command_ms", 60'000, &commandMs, "params.mng_firmware", error) ||
        !flag("host_interface", &m.hostInterface) || !flag("memory_base", &m.memoryBase) ||
        !flag("answers", &m.answers) || !flag("keep_tx_filtering", &m.keepTxFiltering) ||
        !flag("engine", &m.engine) || !flag("hangs_after_self_test", &m.hangsAfterSelfTest) ||
        !flag("reset_loop", &m.resetLoop) || !flag("clock_runs", &m.clockRuns) ||
        !OptionalNumber(f, "self_test", 0xFFFF, &selfTest, "params.mng_firmware", error) ||
        !OptionalNumber(f, "self_test_ms", 60'000, &selfTestMs, "params.mng_firmware", error) ||
        !OptionalNumber(f, "state", 0x3F, &state, "params.mng_firmware", error))
        return false;
    m.selfTestResult = static_cast<uint32_t>(selfTest);
    m.selfTestNs = selfTestMs * kMs;
    m.state = static_cast<uint32_t>(state);
    m.mode = static_cast<uint32_t>(mode);
    m.commandNs = commandMs * kMs;
    const std::string cookie = f.value("cookie", std::string("valid"));
    if (cookie != "valid" && cookie != "bad-checksum" && cookie != "none") {
        *error = "gqb-controller: params.mng_firmware.cookie is '" + cookie +
                 "' (valid, bad-checksum, none)";
        return false;
    }
    m.cookie = cookie;
    mng_ = m;
    return true;
}

void GqbController::WriteCookie() {
    if (!mng_.present || mng_.cookie == "none") return;
    uint8_t bytes[16] = {};
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(kCookieSignature >> (8 * i));
    bytes[4] = mng_.keepTxFiltering ? 1 : 0;
    bytes[6] = 0x12;  // VLAN id 0x0012
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    bytes[15] = static_cast<uint8_t>(0 - sum);
    if (mng_.cookie == "bad-checksum") bytes[15] ^= 0x5A;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t dword = uint32_t{bytes[4 * i]} | uint32_t{bytes[4 * i + 1]} << 8 |
                               uint32_t{bytes[4 * i + 2]} << 16 | uint32_t{bytes[4 * i + 3]} << 24;
        regs_.Set(kHostIf + kCookieOffset + 4 * i, dword);
    }
}

void GqbController::SettleFirmware() {
    if (!mng_.present || !mng_.answers) return;
    const uint64_t now = Now();
    if (mng_.resetLoop)
        regs_.Set(kFwsm, (regs_.Get(kFwsm) & ~(7u << kResetCounterShift)) |
                             static_cast<uint32_t>((now / (100 * kMs)) & 7) << kResetCounterShift);
    if (mng_.selfTestDoneNs != 0 && now >= mng_.selfTestDoneNs) {
        mng_.selfTestDoneNs = 0;
        regs_.Set(kSelfTest, (regs_.Get(kSelfTest) & 0xFFFF0000u) | mng_.selfTestResult);
    }
    if (mng_.hung) return;
    if (mng_.resetStartNs != 0) {
        if (now >= mng_.resetStartNs + 5 * kMs)
            regs_.Set(kFwsts, regs_.Get(kFwsts) | kFwstsResetDone);
        if (now >= mng_.resetStartNs + 15 * kMs) {
            regs_.Set(kFwsm, (4u << 1) | kFwsmValid);
            mng_.resetStartNs = 0;
        }
    }
    if (!mng_.commandPending || now < mng_.commandDoneNs) return;
    mng_.commandPending = false;
    // The answer: header byte 3 says whether header and data add up.
    const uint32_t header0 = regs_.Get(kHostIf);
    const uint32_t length = regs_.Get(kHostIf + 4) >> 16;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < 8 + length && i < 0x700; ++i)
        sum = static_cast<uint8_t>(sum + (regs_.Get(kHostIf + (i & ~3u)) >> (8 * (i & 3))));
    regs_.Set(kHostIf, (header0 & 0x00FFFFFF) | (sum == 0 ? 1u : 2u) << 24);
    if ((header0 & 0xFF) == kSelfTestCommand && sum == 0) {
        if (mng_.selfTestResult != 0) mng_.selfTestDoneNs = now + mng_.selfTestNs;
        mng_.hung = mng_.hangsAfterSelfTest;
    }
    ++stats_.hostCommands;
    regs_.Set(kHicr, (regs_.Get(kHicr) & ~kHicrC) | kHicrSv);
}

void GqbController::AddHostInterfaceRegisters() {
    const uint32_t enable = (mng_.present && mng_.hostInterface ? kHicrEn : 0) |
                            (mng_.present && mng_.memoryBase ? kHicrMemoryBase : 0);
    regs_.Add({.offset = kHicr,
               .name = "HICR",
               .reset = enable,
               .readOnly = kHicrEn | kHicrSv | kHicrMemoryBase,
               .onRead =
                   [this](uint32_t) {
                       SettleFirmware();
                       return regs_.Get(kHicr);
                   },
               .onWrite =
                   [this](const RegisterWrite& w, uint32_t* stored) {
                       if ((w.written & kHicrFwReset) == kHicrFwReset && mng_.present) {
                           mng_.resetStartNs = Now();
                           regs_.Set(kFwsts, regs_.Get(kFwsts) & ~kFwstsResetDone);
                       }
                       *stored &= ~kHicrFwReset;
                       if ((w.written & kHicrC) && !(w.previous & kHicrC)) {
                           *stored &= ~kHicrSv;
                           mng_.commandPending = mng_.present;
                           mng_.commandDoneNs = Now() + mng_.commandNs;
                       }
                   }});
    regs_.Add({.offset = kHibba, .name = "HIBBA"});
    // Beside the command area, before the rest of the window is filled with plain memory.
    regs_.Add({.offset = kSelfTest, .name = "RMX_SELF_TEST", .onRead = [this](uint32_t) {
                   SettleFirmware();
                   return regs_.Get(kSelfTest);
               }});
    regs_.Add({.offset = kFirmwareClock,
               .name = "FW_CLOCK",
               .readOnly = ~0u,
               .onRead = [this](uint32_t stored) {
                   const bool runs = mng_.present && mng_.answers && mng_.clockRuns;
                   return runs ? static_cast<uint32_t>(Now() / 1000) : stored;
               }});
    for (uint32_t offset = kHostIf; offset < kHostIfEnd; offset += 4)
        if (!regs_.Has(offset)) regs_.Add({.offset = offset, .name = "HOST_IF"});
    regs_.Add({.offset = kFwsts, .name = "FWSTS", .readOnly = ~0u, .onRead = [this](uint32_t) {
                   SettleFirmware();
                   return regs_.Get(kFwsts);
               }});
    if (!regs_.Has(kFactps)) regs_.Add({.offset = kFactps, .name = "FACTPS"});
    WriteCookie();
}

uint32_t GqbController::FwsmReset() const {
    const uint32_t lom = Lom() ? LomFwsm() : 0;
    return (mng_.present ? (mng_.mode & 7) << 1 | kFwsmValid | mng_.state << kStateShift : 0) | lom;
}

}  // namespace sim::dev
