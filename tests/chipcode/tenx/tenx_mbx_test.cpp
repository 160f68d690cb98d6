// The PF/VF mailbox between a controller and one of its virtual functions, each opened as an
// adapter of its own: messages both ways with their locks and notifications, the size rule,
// posted operations and their polling, reset events; the VF operations, answered by a PF driver
// stand-in that runs the PF side of the chip code when the VF raises its request; and the VF
// register translator.
#include "chipcode/tenx/tenx_mbx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "chipcode/tenx/tenx_osdep.h"
#include "chipcode/tenx/tenx_vf.h"
#include "pax/src/paxadapter.h"
#include "platform/sim/clock.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

// Has to differ from the port's own location, because AddVf removes whatever function is already
// configured at the one it is given.
constexpr const char* kVfLocation = "0000:20:10.0";

class Mailbox : public TenxFixture {
  protected:
    // The VF is released before the base class closes the port it belongs to. The handle is null
    // if a test has already released the VF, which prevents a second release.
    void TearDown() override {
        if (vfHandle_ != nullptr) PaxReleaseAdapter(vfHandle_);
        vfHandle_ = nullptr;
        TenxFixture::TearDown();
    }

    bool OpenPair(const char* pfModel, uint16_t vfDevice, uint32_t vf,
                  nlohmann::json params = nlohmann::json::object()) {
        PortSpec spec;
        spec.model = pfModel;
        spec.params = std::move(params);
        // The port comes first and the VF second, both while the driver is closed. Reopen then
        // loads the new description before the VF is opened through the same entry point as any
        // adapter.
        if (!machine_.Configure(spec) || !machine_.AddVf(kVfLocation, vfDevice, vf)) {
            ADD_FAILURE() << machine_.error();
            return false;
        }
        if (!Reopen()) return false;
        if (PaxInitializeAdapter(TenxMachine::LocationOf(kVfLocation), nullptr, &vfHandle_, 0) !=
            PAX_SUCCESS) {
            ADD_FAILURE() << "the VF did not open";
            return false;
        }
        // Points into the VF's adapter, so it is of use only while vfHandle_ is open.
        vf_ = HardwareOf(vfHandle_);
        vfNumber_ = static_cast<uint16_t>(vf);
        return true;
    }

    // The PF driver's stand-in: it answers a VF request as soon as the VF raises it.
    void AnswerRequests() {
        // The hook sees the VF's register writes and picks out those that raise a request in the
        // mailbox register. The answer is therefore written during the VF's own write, before the
        // VF starts to poll for it.
        TenxTestModule::SetVfWriteHook([this](uint32_t offset, uint32_t value) {
            if (offset != TENX_VFMAILBOX || !(value & TENX_VFMAILBOX_REQ)) return;
            if (tenx_check_for_msg(hw(), vfNumber_) != TENX_SUCCESS) return;
            uint32_t msg[16] = {};
            if (tenx_read_mbx(hw(), msg, 16, vfNumber_) != TENX_SUCCESS) return;
            // All 16 words are kept whatever the message's length, so a test should look only at
            // the words its request defines.
            requests_.push_back(std::vector<uint32_t>(msg, msg + 16));
            uint32_t reply[4] = {};
            uint16_t words = 1;
            // The low byte is the message type. The bits above it carry arguments, such as the
            // count of multicast hashes from bit 16 on, and have to be masked off.
            switch (msg[0] & 0xFF) {
                case TENX_VF_RESET:
                    reply[0] = TENX_VF_RESET | resetAnswer_;
                    // The six address bytes fill word 1 and half of word 2, the filter type is
                    // word 3, and so the reply is four words long.
                    std::memcpy(&reply[1], vfAddress_, 6);
                    reply[3] = 2;  // the multicast filter type
                    words = 4;
                    break;
                case TENX_VF_SET_MULTICAST:
                    return;  // no answer
                default:
                    // The reply repeats the request's first word and adds the verdict and
                    // clear-to-send, which lets the VF match an answer to what it asked.
                    reply[0] = msg[0] | answer_ | TENX_VT_MSGTYPE_CTS;
                    break;
            }
            tenx_write_mbx(hw(), reply, words, vfNumber_);
        });
    }

    PaxAdapterHandle vfHandle_ = nullptr;
    tenx_hw* vf_ = nullptr;
    uint16_t vfNumber_ = 0;
    std::vector<std::vector<uint32_t>> requests_;
    uint32_t answer_ = TENX_VT_MSGTYPE_ACK;
    // Kept apart from answer_, so a test can refuse later requests without affecting the reset, or
    // the other way round.
    uint32_t resetAnswer_ = TENX_VT_MSGTYPE_ACK;
    uint8_t vfAddress_[6] = {0x02, 0x7A, 0x5C, 0x77, 0x00, 0x05};
};

TEST_F(Mailbox, MessagesTravelBothWaysUnderTheLock) {
    ASSERT_TRUE(OpenPair("tenx-tarke", 0x3A28, 5));
    ASSERT_EQ(vf_->mbx.size, 16);
    ASSERT_EQ(hw()->mbx.size, 16);
    uint32_t out[3] = {0x11, 0x22, 0x33};
    ASSERT_EQ(tenx_write_mbx(vf_, out, 3, 0), TENX_SUCCESS);
    EXPECT_EQ(tenx_check_for_msg(hw(), 4), TENX_ERR_MBX);  // another VF's mailbox
    ASSERT_EQ(tenx_check_for_msg(hw(), 5), TENX_SUCCESS);
    EXPECT_EQ(tenx_check_for_msg(hw(), 5), TENX_ERR_MBX);  // the notification is consumed
    uint32_t in[16] = {};
    ASSERT_EQ(tenx_read_mbx(hw(), in, 16, 5), TENX_SUCCESS);
    EXPECT_EQ(in[0], 0x11u);
    EXPECT_EQ(in[2], 0x33u);
    // No call sends this acknowledgement: it is a side effect of the PF's tenx_read_mbx. The same
    // holds in the other direction below.
    ASSERT_EQ(tenx_check_for_ack(vf_, 0), TENX_SUCCESS);

    uint32_t back[2] = {0xAB, 0xCD};
    ASSERT_EQ(tenx_write_mbx(hw(), back, 2, 5), TENX_SUCCESS);
    ASSERT_EQ(tenx_check_for_msg(vf_, 0), TENX_SUCCESS);
    ASSERT_EQ(tenx_read_mbx(vf_, in, 2, 0), TENX_SUCCESS);
    EXPECT_EQ(in[0], 0xABu);
    EXPECT_EQ(in[1], 0xCDu);
    ASSERT_EQ(tenx_check_for_ack(hw(), 5), TENX_SUCCESS);
    EXPECT_EQ(hw()->mbx.stats.msgs_tx, 1u);
    EXPECT_EQ(hw()->mbx.stats.msgs_rx, 1u);
    EXPECT_EQ(vf_->mbx.stats.acks, 1u);
    EXPECT_EQ(model()->stats().mailboxViolations, 0u);
}

TEST_F(Mailbox, SizeRuleAndMissingOperations) {
    ASSERT_TRUE(OpenPair("tenx-yimda", 0x3A38, 2));
    uint32_t words[17];
    for (uint32_t i = 0; i < 17; ++i) words[i] = 0x100 + i;
    // The size rule differs by direction: a write that is too long is refused whole, while a read
    // is shortened to 16 words.
    EXPECT_EQ(tenx_write_mbx(vf_, words, 17, 0), TENX_ERR_MBX);
    EXPECT_EQ(tenx_check_for_msg(hw(), 2), TENX_ERR_MBX);  // nothing reached the hardware
    ASSERT_EQ(tenx_write_mbx(vf_, words, 16, 0), TENX_SUCCESS);
    uint32_t in[17] = {};
    // A marker just past the mailbox size. It survives if the read stops at 16 words.
    in[16] = 0xFEED;
    ASSERT_EQ(tenx_read_mbx(hw(), in, 17, 2), TENX_SUCCESS);
    EXPECT_EQ(in[15], 0x10Fu);
    EXPECT_EQ(in[16], 0xFEEDu);  // cut to the mailbox size
    // The PF table has no poll count: its posted operations refuse at once.
    EXPECT_EQ(tenx_write_posted_mbx(hw(), words, 1, 2), TENX_ERR_MBX);
    EXPECT_EQ(tenx_check_for_msg(vf_, 0), TENX_ERR_MBX);
    // A table without operations.
    tenx_hw empty;
    std::memset(&empty, 0, sizeof empty);
    // The size has to be set, since one word against a size of 0 would already fail the size rule.
    // With it, a write without an operation reports success, while a read and a reset check report
    // an error.
    empty.mbx.size = 16;
    EXPECT_EQ(tenx_read_mbx(&empty, words, 1, 0), TENX_ERR_MBX);
    EXPECT_EQ(tenx_write_mbx(&empty, words, 1, 0), TENX_SUCCESS);
    EXPECT_EQ(tenx_check_for_rst(&empty, 0), TENX_ERR_MBX);
}

TEST_F(Mailbox, PollingCountsAndDelays) {
    ASSERT_TRUE(OpenPair("tenx-yorva", 0x3A60, 1));
    // A count of 1 means one check and no delay: the call gives up in less than the 1 ms a single
    // delay would take. With a count of 5 below, four delays lie between five checks, hence at
    // least 4 ms.
    vf_->mbx.timeout = 1;
    vf_->mbx.usec_delay = 1000;
    uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_poll_for_msg(vf_, 0), TENX_ERR_MBX);
    EXPECT_LT(sim::Clock::NowNs() - before, 1'000'000ull);
    vf_->mbx.timeout = 5;
    before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_poll_for_ack(vf_, 0), TENX_ERR_MBX);
    EXPECT_GE(sim::Clock::NowNs() - before, 4'000'000ull);
    uint32_t word = 7;
    ASSERT_EQ(tenx_write_mbx(hw(), &word, 1, 1), TENX_SUCCESS);
    before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_poll_for_msg(vf_, 0), TENX_SUCCESS);
    // A message that is already waiting is found by the first check, before any delay.
    EXPECT_LT(sim::Clock::NowNs() - before, 1'000'000ull);
    // A count of 0 refuses at once. It is the state the PF table is in, which is why its posted
    // operations fail.
    vf_->mbx.timeout = 0;
    EXPECT_EQ(tenx_poll_for_msg(vf_, 0), TENX_ERR_MBX);
}

TEST_F(Mailbox, FunctionResetsAreSeenOnBothSides) {
    const struct {
        const char* pf;
        uint16_t device;
        uint32_t vf;
    } cases[] = {{"tenx-tarke", 0x3A28, 40}, {"tenx-yimda", 0x3A38, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pf);
        ASSERT_TRUE(OpenPair(c.pf, c.device, c.vf));
        // A fresh VF reports its reset done once.
        EXPECT_EQ(tenx_check_for_rst(vf_, 0), TENX_SUCCESS);
        EXPECT_EQ(tenx_check_for_rst(vf_, 0), TENX_ERR_MBX);
        EXPECT_EQ(tenx_check_for_rst(hw(), static_cast<uint16_t>(c.vf)), TENX_ERR_MBX);
        // Asks for a reset through the VF's control register. The VF sees it in progress, and the
        // PF gets one notification, which its first check uses up.
        tenx_write_reg(vf_, TENX_VFCTRL, 0x4000000);
        EXPECT_EQ(tenx_check_for_rst(vf_, 0), TENX_SUCCESS);  // in progress
        ASSERT_EQ(tenx_check_for_rst(hw(), static_cast<uint16_t>(c.vf)), TENX_SUCCESS);
        EXPECT_EQ(tenx_check_for_rst(hw(), static_cast<uint16_t>(c.vf)), TENX_ERR_MBX);
        // The PF checked three times and one check found a reset; the misses are not counted.
        EXPECT_EQ(hw()->mbx.stats.rsts, 1u);
        // The VF goes before its parent, as in TearDown, and the handle is cleared so that
        // TearDown does not release it again.
        PaxReleaseAdapter(vfHandle_);
        vfHandle_ = nullptr;
        Close();
    }
}

TEST_F(Mailbox, VfResetLearnsItsAddressFromThePf) {
    ASSERT_TRUE(OpenPair("tenx-yorva", 0x3A60, 6));
    AnswerRequests();
    ASSERT_EQ(tenx_reset_hw(vf_), TENX_SUCCESS);
    // The reset gives the VF its poll count, without which posted requests would be refused. The
    // tests that send VF requests therefore reset the VF first.
    EXPECT_EQ(vf_->mbx.timeout, 2000u);
    EXPECT_EQ(std::memcmp(vf_->mac.perm_addr, vfAddress_, 6), 0);
    EXPECT_EQ(vf_->mac.mc_filter_type, 2u);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0][0], TENX_VF_RESET);
    ASSERT_EQ(tenx_init_hw(vf_), TENX_SUCCESS);
    EXPECT_EQ(std::memcmp(vf_->mac.addr, vfAddress_, 6), 0);
    EXPECT_EQ(vf_->adapter_stopped, 0);
    // A refused reset keeps the old address but takes the filter type.
    resetAnswer_ = TENX_VT_MSGTYPE_NACK;
    const uint8_t old[6] = {0x02, 0x7A, 0x5C, 0x77, 0x00, 0x05};
    // The PF now offers another address, so the comparison with the old one shows whether a
    // refused reset took it. The filter type is cleared for the same reason: the 2 can then come
    // only from the reply.
    vfAddress_[5] = 0x99;
    vf_->mac.mc_filter_type = 0;
    ASSERT_EQ(tenx_reset_hw(vf_), TENX_SUCCESS);
    EXPECT_EQ(std::memcmp(vf_->mac.perm_addr, old, 6), 0);
    EXPECT_EQ(vf_->mac.mc_filter_type, 2u);
    // Neither answer: no address.
    resetAnswer_ = 0;
    // The reply arrives but carries neither verdict, which is an error of its own, unlike a
    // refusal, after which the reset still succeeds.
    EXPECT_EQ(tenx_reset_hw(vf_), TENX_ERR_INVALID_MAC_ADDR);
    // No PF driver: the reply never comes.
    TenxTestModule::SetVfWriteHook(nullptr);
    // Without the hook nobody answers, and the VF polls for at least one second of simulated time
    // before it gives up.
    const uint64_t before = sim::Clock::NowNs();
    EXPECT_EQ(tenx_reset_hw(vf_), TENX_ERR_MBX);
    EXPECT_GE(sim::Clock::NowNs() - before, 1'000'000'000ull);
    EXPECT_EQ(model()->stats().mailboxViolations, 0u);
}

TEST_F(Mailbox, VfStopReachesTheVfsOwnRegisters) {
    ASSERT_TRUE(OpenPair("tenx-yorva", 0x3A61, 7));
    // The stop has to clear the 0x2000000 bit and keep the rest, so 0x2000005 is expected back as
    // 0x5.
    tenx_write_reg(vf_, TENX_VFRXDCTL0, 0x2000005);
    ASSERT_EQ(tenx_stop_adapter(vf_), TENX_SUCCESS);
    EXPECT_EQ(vf_->adapter_stopped, 1);
    EXPECT_EQ(tenx_read_reg(vf_, TENX_VFEIMC), 0x7u);
    EXPECT_EQ(tenx_read_reg(vf_, TENX_VFTXDCTL0), 0x4000000u);
    EXPECT_EQ(tenx_read_reg(vf_, TENX_VFRXDCTL0), 0x5u);
    // Nothing went to where the parent keeps another VF's registers.
    EXPECT_EQ(tenx_read_reg(vf_, 0x0E00), 0u);
}

TEST_F(Mailbox, VfRequestsAndThePfsAnswers) {
    ASSERT_TRUE(OpenPair("tenx-yimda", 0x3A38, 1));
    AnswerRequests();
    ASSERT_EQ(tenx_reset_hw(vf_), TENX_SUCCESS);
    uint8_t address[6] = {0x02, 0x10, 0x20, 0x30, 0x40, 0x50};
    EXPECT_EQ(tenx_set_rar(vf_, 0, address, 0, 1), TENX_SUCCESS);
    EXPECT_EQ(requests_.back()[0], TENX_VF_SET_MAC_ADDR);
    // The address follows from word 1 on, lowest byte first: 02 10 20 30 becomes 0x30201002.
    EXPECT_EQ(requests_.back()[1], 0x30201002u);
    EXPECT_EQ(tenx_set_vfta(vf_, 300, 0, true, false), TENX_SUCCESS);
    // Bit 16 says that the VLAN is to be added, and the VLAN id travels in the next word.
    EXPECT_EQ(requests_.back()[0], TENX_VF_SET_VLAN | 0x10000u);
    EXPECT_EQ(requests_.back()[1], 300u);
    EXPECT_EQ(tenx_negotiate_api_version_vf(vf_, 2), TENX_SUCCESS);
    EXPECT_EQ(vf_->api_version, 2u);
    EXPECT_EQ(tenx_set_max_frame_vf(vf_, 9000), TENX_SUCCESS);
    EXPECT_EQ(requests_.back()[1], 9000u);

    // Refusals.
    answer_ = TENX_VT_MSGTYPE_NACK;
    // The current address is wiped first. After the refusal it has to equal the permanent one,
    // which shows that the VF falls back to that and does not keep the address it asked for.
    std::memset(vf_->mac.addr, 0, 6);
    EXPECT_EQ(tenx_set_rar(vf_, 0, address, 0, 1), TENX_ERR_MBX);
    EXPECT_EQ(std::memcmp(vf_->mac.addr, vf_->mac.perm_addr, 6), 0);
    EXPECT_EQ(vf_->mac.ops.set_uc_addr(vf_, 3, address), TENX_ERR_PF_REFUSED);
    EXPECT_EQ(requests_.back()[0], (3u << 16) | TENX_VF_SET_MACVLAN);
    // This refusal comes back as the message bit itself and not as one of the TENX_ERR codes, so a
    // caller should compare with success rather than look for a particular error.
    EXPECT_EQ(tenx_set_vfta(vf_, 300, 0, false, false), static_cast<int32_t>(TENX_VT_MSGTYPE_NACK));
    EXPECT_EQ(tenx_negotiate_api_version_vf(vf_, 3), TENX_ERR_INVALID_ARGUMENT);
    // A refused version leaves the one agreed before in force.
    EXPECT_EQ(vf_->api_version, 2u);
    EXPECT_EQ(tenx_set_max_frame_vf(vf_, 9000), TENX_ERR_MBX);
}

TEST_F(Mailbox, VfMulticastListSendsAtMostThirtyHashes) {
    ASSERT_TRUE(OpenPair("tenx-tarke", 0x3A29, 9));
    AnswerRequests();
    ASSERT_EQ(tenx_reset_hw(vf_), TENX_SUCCESS);
    std::vector<uint8_t> list;
    // Shifting i by four and cutting to a byte repeats the addresses after 16 entries. Duplicates
    // are not removed, since the message still counts 30 hashes.
    for (uint32_t i = 0; i < 40; ++i) {
        const uint8_t a[6] = {0x01, 0x00, 0x5E, 0x00, static_cast<uint8_t>(i << 4), 0x10};
        list.insert(list.end(), a, a + 6);
    }
    // The iterator hands out the current address and moves the cursor on by the six bytes of one
    // entry; the update relies on it to walk the list.
    auto next = [](tenx_hw*, uint8_t** cursor, uint32_t*) {
        uint8_t* a = *cursor;
        *cursor += 6;
        return a;
    };
    ASSERT_EQ(tenx_update_mc_addr_list(vf_, list.data(), 40, next, true), TENX_SUCCESS);
    const std::vector<uint32_t>& msg = requests_.back();
    EXPECT_EQ(msg[0], TENX_VF_SET_MULTICAST | (30u << 16));
    // Filter type 2 from the reset: (b4 >> 2) | (b5 << 6); two hashes a word.
    EXPECT_EQ(msg[1], (0x400u) | ((0x404u) << 16));
    // Hash 29 is the last one sent and sits in the upper half of word 1 + 29 / 2 = 15. Its byte is
    // (29 << 4) & 0xFF = 0xD0, so the hash is 0x34 | 0x400 = 0x434.
    EXPECT_EQ(msg[15] >> 16, (uint32_t{(29 << 4) & 0xFF} >> 2) | 0x400u);
}

TEST_F(Mailbox, VfLinkFollowsThePfAndHearsWhetherItTalks) {
    ASSERT_TRUE(OpenPair("tenx-yimda", 0x3A39, 4));
    AnswerRequests();
    ASSERT_EQ(tenx_reset_hw(vf_), TENX_SUCCESS);
    uint32_t speed = 0;
    bool up = true;
    ASSERT_EQ(tenx_check_link(vf_, &speed, &up, false), TENX_SUCCESS);
    EXPECT_FALSE(up);  // the PF's link is down
    model()->SetLink(true, 2, false);
    // The last word of the PF is clear to send: the VF's link is up.
    uint32_t word = TENX_VT_MSGTYPE_CTS;
    ASSERT_EQ(tenx_write_mbx(hw(), &word, 1, 4), TENX_SUCCESS);
    ASSERT_EQ(tenx_check_link(vf_, &speed, &up, false), TENX_SUCCESS);
    EXPECT_TRUE(up);
    EXPECT_EQ(speed, TENX_LINK_SPEED_1GB_FULL);
    // A refusal without clear-to-send means the PF no longer talks to the VF.
    vf_->mac.get_link_status = 1;
    word = TENX_VT_MSGTYPE_NACK;
    ASSERT_EQ(tenx_write_mbx(hw(), &word, 1, 4), TENX_SUCCESS);
    // The result is a bare -1 and the link counts as down, although the PF's own link is still up.
    EXPECT_EQ(tenx_check_link(vf_, &speed, &up, false), -1);
    EXPECT_FALSE(up);
}

TEST(VfRegisters, TranslatedToTheParentsWindow) {
    // A VF has four queues, so queue 3 of VF 15 is the parent's queue 63 at 0x1FE8, and queue 0 of
    // VF 16 is queue 64, where a second range starts at 0xD028. The mailbox is 64 bytes per VF
    // from 0x13000: 0x023C is its last word, and 0x0240, just past it, is returned unchanged like
    // other offsets that have no translation.
    const struct {
        uint32_t offset, vf, parent;
    } cases[] = {
        {0x02FC, 5, 0x4C14},
        {0x0000, 3, 0x030C},
        {0x0010, 9, 0x42A4},
        {0x0200, 2, 0x13080},
        {0x020C, 2, 0x1308C},
        {0x0210, 2, 0x13090},
        {0x023C, 0, 0x1303C},
        {0x0240, 0, 0x0240},
        {0x1028 + 3 * 64, 15, 0x1FE8},
        {0x1028, 16, 0xD028},
        {0x2018 + 64, 1, 0x6000 + 64 * 5 + 0x18},
        {0x2014, 1, 0x2014},
        {0x1028 + 4 * 64, 0, 0x1128},  // queue 4: not the VF's
        {0x1034, 2, 0xD01C + 128},
        {0x2024, 3, 0x8404 + 24},
        {0x0300, 1, 0xEA04},
    };
    for (const auto& c : cases)
        EXPECT_EQ(_PaxTenxVirtTranslateVfRegister(c.offset, c.vf), c.parent)
            << std::hex << c.offset << " VF " << c.vf;
}

}  // namespace
}  // namespace tenxtest
