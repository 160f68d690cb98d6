// NVM access against the model: the Shadow RAM size and mode, words read through the control
// register and through the queue, the limits of one queue access, writes with the checksum and
// the dump into the other bank, and ownership while another agent holds the NVM.
#include "chipcode/fty/fty_nvm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_register.h"
#include "pax/src/paxdebug.h"
#include "platform/sim/clock.h"
#include "platform/sim/devices/fty/fty_nvm_image.h"
#include "platform/win/debugout.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::NowMs;
using ftytest::Wait;
namespace fm = sim::dev::fty;

class Nvm : public FtyFixture {
  protected:
    std::vector<uint16_t> Opcodes() {
        std::vector<uint16_t> ops;
        for (const fty_aq_desc& d : NewCommands()) ops.push_back(d.opcode);
        return ops;
    }
    uint32_t Requests() {
        uint32_t n = 0;
        for (const fty_aq_desc& d : NewCommands()) n += d.opcode == FTY_AQC_REQUEST_RESOURCE;
        return n;
    }
};

TEST_F(Nvm, ShadowRamSizeFromTheSizeCode) {
    const struct {
        uint32_t code;
        uint32_t words;
    } cases[] = {{2, 2048}, {6, 32768}, {7, 65536}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Kelvane reads the Shadow RAM through the queue; the control register's 15-bit
        // address reaches only the first 32768 words.
        Adapter adapter;
        adapter.deviceId = FTY_DEVID_KELVANE_SFP;
        adapter.params = {{"sr_size_code", c.code}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        EXPECT_EQ(hw()->nvm.sr_words, c.words);
        EXPECT_EQ(hw()->nvm.owner_timeout_ms, FTY_NVM_OWNER_TIMEOUT_MS);
        // The checksum walks every word, the largest Shadow RAM too.
        uint16_t checksum = 0;
        EXPECT_EQ(fty_validate_nvm_checksum(hw(), &checksum), FTY_SUCCESS);
        EXPECT_EQ(checksum, model()->ShadowRam()[FTY_SR_SW_CHECKSUM_WORD]);
        Close();
    }
}

TEST_F(Nvm, AShadowRamSmallerThanASectorIsSummedAsFarAsItGoes) {
    // 1024 words: a bank of 2 KB, the two left-out areas beyond it.
    std::vector<uint16_t> sr(1024, 0x1111);
    sr[fm::kSrControl] = fm::kControlValid;
    sr[fm::kSrVpd] = 0x0400;
    sr[fm::kSrPcieAlt] = 0x0600;
    sr[fm::kSrChecksum] = fm::ShadowRamChecksum(sr);
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_KELVANE_SFP;
    adapter.params = {{"sr_size_code", 1}};
    adapter.image.assign(sim::dev::FindSpiFlashPart(sim::dev::fty::kDefaultFlashPart)->size, 0xFF);
    for (size_t i = 0; i < sr.size(); ++i) {
        adapter.image[2 * i] = static_cast<uint8_t>(sr[i]);
        adapter.image[2 * i + 1] = static_cast<uint8_t>(sr[i] >> 8);
    }
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    EXPECT_EQ(hw()->nvm.sr_words, 1024u);
    uint16_t checksum = 0;
    EXPECT_EQ(fty_validate_nvm_checksum(hw(), &checksum), FTY_SUCCESS);
    EXPECT_EQ(checksum, sr[fm::kSrChecksum]);
}

TEST_F(Nvm, BlankModeIsRefusedAndOwnershipDoesNothing) {
    Adapter adapter;
    adapter.image.assign(sim::dev::FindSpiFlashPart(sim::dev::fty::kDefaultFlashPart)->size, 0xFF);
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    EXPECT_EQ(fty_init_shared_code(hw()), FTY_ERR_BLANK_MODE);
    EXPECT_EQ(hw()->nvm.blank_mode, 1);
    EXPECT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    fty_release_nvm(hw());
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(Nvm, WordsReadThroughTheControlRegisterOrTheQueue) {
    // Zorva: the Shadow RAM control register, no command.
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    uint16_t word = 0;
    ASSERT_EQ(fty_read_nvm_word(hw(), FTY_SR_NVM_VERSION, &word), FTY_SUCCESS);
    EXPECT_EQ(word, 0x0453);
    std::vector<uint16_t> words(10);
    uint16_t count = 10;
    ASSERT_EQ(fty_read_nvm_buffer(hw(), 0x40, &count, words.data()), FTY_SUCCESS);
    EXPECT_EQ(count, 10);
    const std::vector<uint16_t> sr = model()->ShadowRam();
    EXPECT_EQ(words, std::vector<uint16_t>(sr.begin() + 0x40, sr.begin() + 0x4A));
    EXPECT_TRUE(NewCommands().empty());
    EXPECT_EQ(fty_read_nvm_word(hw(), static_cast<uint16_t>(hw()->nvm.sr_words), &word),
              FTY_ERR_PARAM);
    Close();

    // Kelvane: read ownership, one two-byte read at byte 0x30 marked last, the release.
    Adapter kelvane;
    kelvane.deviceId = FTY_DEVID_KELVANE_SFP;
    ASSERT_EQ(Open(kelvane), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    ASSERT_EQ(fty_read_nvm_word(hw(), FTY_SR_NVM_VERSION, &word), FTY_SUCCESS);
    EXPECT_EQ(word, 0x0453);
    const std::vector<fty_aq_desc> commands = NewCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].opcode, FTY_AQC_REQUEST_RESOURCE);
    EXPECT_EQ(fty_aq_get16(&commands[0], 18), FTY_RESOURCE_READ);
    EXPECT_EQ(commands[1].opcode, FTY_AQC_NVM_READ);
    EXPECT_EQ(fty_aq_get8(&commands[1], 16), FTY_NVM_LAST_CMD);
    EXPECT_EQ(fty_aq_get16(&commands[1], 18), 2);
    EXPECT_EQ(fty_aq_get32(&commands[1], 20), 0x30u);
    EXPECT_EQ(commands[2].opcode, FTY_AQC_RELEASE_RESOURCE);

    // A read across a 4 KB sector goes in two pieces; only the second is the last.
    words.assign(20, 0);
    count = 20;
    ASSERT_EQ(__fty_read_nvm_buffer(hw(), 2040, &count, words.data()), FTY_SUCCESS);
    EXPECT_EQ(count, 20);
    const std::vector<uint16_t> kelvaneSr = model()->ShadowRam();
    EXPECT_EQ(words, std::vector<uint16_t>(kelvaneSr.begin() + 2040, kelvaneSr.begin() + 2060));
    const std::vector<fty_aq_desc> pieces = NewCommands();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(fty_aq_get16(&pieces[0], 18), 16);
    EXPECT_EQ(fty_aq_get8(&pieces[0], 16), 0);
    EXPECT_EQ(fty_aq_get32(&pieces[1], 20), 4096u);
    EXPECT_EQ(fty_aq_get16(&pieces[1], 18), 24);
    EXPECT_EQ(fty_aq_get8(&pieces[1], 16), FTY_NVM_LAST_CMD);
}

TEST_F(Nvm, OneQueueAccessStaysInsideOneSectorOfTheShadowRam) {
    Adapter kelvane;
    kelvane.deviceId = FTY_DEVID_KELVANE_SFP;
    ASSERT_EQ(Open(kelvane), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    const uint32_t last = hw()->nvm.sr_words - 1;
    const struct {
        uint32_t offset;
        uint16_t words;
        int32_t result;
    } cases[] = {
        {last, 1, FTY_SUCCESS},     {last + 1, 1, FTY_ERR_GENERAL}, {2047, 2, FTY_ERR_GENERAL},
        {0, 2049, FTY_ERR_GENERAL}, {2048, 2048, FTY_SUCCESS},
    };
    std::vector<uint16_t> buffer(2049);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        NewCommands();
        EXPECT_EQ(fty_read_nvm_aq(hw(), 0, c.offset, c.words, buffer.data(), true), c.result);
        EXPECT_EQ(fty_write_nvm_aq(hw(), 0, c.offset, c.words, buffer.data(), false), c.result);
        EXPECT_EQ(NewCommands().size(), c.result == FTY_SUCCESS ? 2u : 0u);
    }
}

TEST_F(Nvm, WritesReachTheFlashWithTheChecksum) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    constexpr uint16_t kWord = 0x0150;  // inside the checksummed OEM section
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    uint16_t value = 0xBEEF;
    ASSERT_EQ(__fty_write_nvm_word(hw(), kWord, &value), FTY_SUCCESS);
    uint16_t word = 0;
    ASSERT_EQ(fty_read_nvm_word(hw(), kWord, &word), FTY_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    uint16_t computed = 0;
    EXPECT_EQ(fty_validate_nvm_checksum(hw(), &computed), FTY_ERR_NVM_CHECKSUM);
    EXPECT_EQ(computed, fm::ShadowRamChecksum(model()->ShadowRam()));

    // The checksum update is the last command: the firmware dumps the Shadow RAM into the
    // other bank.
    ASSERT_EQ(fty_update_nvm_checksum(hw()), FTY_SUCCESS);
    EXPECT_EQ(fty_validate_nvm_checksum(hw(), nullptr), FTY_SUCCESS);
    Wait(2000);
    fty_release_nvm(hw());
    const std::vector<uint8_t> flash = Flash();
    const uint32_t bank = hw()->nvm.sr_words * 2;
    EXPECT_FALSE(fm::BankValid(static_cast<uint16_t>(flash[0] | flash[1] << 8)));
    EXPECT_TRUE(fm::BankValid(static_cast<uint16_t>(flash[bank] | flash[bank + 1] << 8)));

    // A module write between two dumps changes nothing of the banks: the second dump goes
    // back into the first bank.
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    ASSERT_EQ(fty_aq_erase_nvm(hw(), 0x09, 0, 4096, true, nullptr), FTY_SUCCESS);
    Wait(500);
    value = 0xCAFE;
    ASSERT_EQ(__fty_write_nvm_word(hw(), kWord + 1, &value), FTY_SUCCESS);
    ASSERT_EQ(fty_update_nvm_checksum(hw()), FTY_SUCCESS);
    Wait(2000);
    fty_release_nvm(hw());
    const std::vector<uint8_t> again = Flash();
    EXPECT_TRUE(fm::BankValid(static_cast<uint16_t>(again[0] | again[1] << 8)));
    EXPECT_FALSE(fm::BankValid(static_cast<uint16_t>(again[bank] | again[bank + 1] << 8)));

    // After a power cycle the firmware loads the bank it wrote last.
    Close();
    ASSERT_EQ(Reopen(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    ASSERT_EQ(fty_read_nvm_word(hw(), kWord, &word), FTY_SUCCESS);
    EXPECT_EQ(word, 0xBEEF);
    ASSERT_EQ(fty_read_nvm_word(hw(), kWord + 1, &word), FTY_SUCCESS);
    EXPECT_EQ(word, 0xCAFE);
    EXPECT_EQ(fty_validate_nvm_checksum(hw(), nullptr), FTY_SUCCESS);
}

TEST_F(Nvm, ValidatingTheChecksumEndsTheCallersOwnershipAndReadsTheStoredWordUnderItsOwn) {
    // Kelvane: the sums under the caller's ownership, its release, then the stored word with a
    // read ownership of its own. Zorva reads through the control register: no command at all.
    for (const bool kelvane : {true, false}) {
        SCOPED_TRACE(kelvane ? "Kelvane" : "Zorva");
        Adapter adapter;
        if (kelvane) adapter.deviceId = FTY_DEVID_KELVANE_SFP;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_READ), FTY_SUCCESS);
        NewCommands();
        uint16_t checksum = 0;
        EXPECT_EQ(fty_validate_nvm_checksum(hw(), &checksum), FTY_SUCCESS);
        EXPECT_EQ(checksum, model()->ShadowRam()[FTY_SR_SW_CHECKSUM_WORD]);
        std::vector<uint16_t> ops = Opcodes();
        if (kelvane) {
            ASSERT_GE(ops.size(), 5u);
            const std::vector<uint16_t> tail(ops.end() - 4, ops.end());
            EXPECT_EQ(tail,
                      (std::vector<uint16_t>{FTY_AQC_RELEASE_RESOURCE, FTY_AQC_REQUEST_RESOURCE,
                                             FTY_AQC_NVM_READ, FTY_AQC_RELEASE_RESOURCE}));
            for (size_t i = 0; i + 4 < ops.size(); ++i) EXPECT_EQ(ops[i], FTY_AQC_NVM_READ) << i;
            EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kNoAgent);
        } else {
            EXPECT_TRUE(ops.empty());
            EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kPfQueue);
        }
        fty_release_nvm(hw());
        // Without ownership (as the diagnostics' NVM test calls it) it works as well.
        EXPECT_EQ(fty_validate_nvm_checksum(hw(), nullptr), FTY_SUCCESS);
        Close();
    }
}

TEST_F(Nvm, OwnershipWaitsForTheOtherOwner) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    model()->HoldNvmResource(5000);
    // The firmware names the time the present owner keeps the NVM.
    uint64_t left = 0;
    EXPECT_EQ(
        fty_aq_request_resource(hw(), FTY_NVM_RESOURCE_ID, FTY_RESOURCE_WRITE, 0, &left, nullptr),
        FTY_ERR_AQ_ERROR);
    EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_EOWNED);
    EXPECT_GT(left, 4900u);
    EXPECT_LE(left, 5000u);
    NewCommands();
    const uint64_t start = NowMs();
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    const uint64_t took = NowMs() - start;
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 5100u);
    // About one request every 10 ms, each with its own wait for the write-back.
    const uint32_t requests = Requests();
    EXPECT_GT(requests, 400u);
    EXPECT_LT(requests, 520u);
    const uint64_t timer = fty_rd32(hw(), FTY_REG_TIMER_US);
    EXPECT_GT(hw()->nvm.owner_deadline, timer + 179000ull * 1000);
    EXPECT_LE(hw()->nvm.owner_deadline, timer + 180000ull * 1000);
    EXPECT_EQ(model()->NvmOwnership().agent, sim::dev::fty::kPfQueue);
}

// An owner that names no more waiting time ends the wait: when that happens during the retry,
// the acquire says it timed out with the 0 it was given; when the first answer names none, the
// acquire fails at once without a retry.
TEST_F(Nvm, AnOwnerNamingNoMoreTimeEndsTheWait) {
    const std::string timedOut = "NVM acquire timed out, wait 0 ms before trying again. status=" +
                                 std::to_string(FTY_ERR_AQ_ERROR) +
                                 " aq_err=" + std::to_string(FTY_AQ_RC_EOWNED) + "\n";
    const struct {
        uint64_t namedMs;
        bool logged;
        uint32_t minRequests, maxRequests;
    } cases[] = {
        {100, true, 9, 12},
        {0, false, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.namedMs);
        ASSERT_EQ(Open(), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        model()->HoldNvmResource(5000, c.namedMs);
        NewCommands();
        hw()->nvm.owner_deadline = 12345;
        win::DebugOutputCapture capture;
        PaxSetDebugMask(FTY_DEBUG_STATUS);
        EXPECT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_ERR_AQ_ERROR);
        PaxSetDebugMask(0);
        EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_EOWNED);
        EXPECT_EQ(hw()->nvm.owner_deadline, 0u);
        const uint32_t requests = Requests();
        EXPECT_GE(requests, c.minRequests);
        EXPECT_LE(requests, c.maxRequests);
        EXPECT_EQ(capture.Text().find(timedOut) != std::string::npos, c.logged) << capture.Text();
        Close();
    }
}

TEST_F(Nvm, AnOwnerThatNeverLetsGoEndsTheWaitAfterTheTimeOut) {
    // The second case starts one second before the 32-bit microsecond timer wraps: the window
    // is measured in elapsed time, so it still ends after 18 s.
    for (bool nearWrap : {false, true}) {
        SCOPED_TRACE(nearWrap ? "timer about to wrap" : "timer far from its wrap");
        Adapter adapter;
        adapter.faults = {"flash.no-grant"};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        if (nearWrap) {
            const uint64_t wrapUs = uint64_t{1} << 32;
            const uint64_t nowUs = sim::Clock::NowNs() / 1000;
            uint64_t targetUs = (nowUs / wrapUs) * wrapUs + wrapUs - 1'000'000;
            if (targetUs <= nowUs) targetUs += wrapUs;
            sim::Clock::AdvanceNs((targetUs - nowUs) * 1000);
        }
        NewCommands();
        hw()->nvm.owner_deadline = 12345;
        const uint64_t start = NowMs();
        EXPECT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_ERR_AQ_ERROR);
        const uint64_t took = NowMs() - start;
        EXPECT_GE(took, 18000u);
        EXPECT_LT(took, 18500u);
        EXPECT_EQ(hw()->aq.asq_last_status, FTY_AQ_RC_EOWNED);
        EXPECT_EQ(hw()->nvm.owner_deadline, 0u);
        EXPECT_LE(Requests(), FTY_NVM_OWNER_TIMEOUT_MS / FTY_NVM_ACQUIRE_RETRY_MS + 2);
        Close();
    }
}

}  // namespace
