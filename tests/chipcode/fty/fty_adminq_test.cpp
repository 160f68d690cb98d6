// The admin queue against the model: set-up and shut-down on each register set, each command's
// descriptor and answer, buffers in both directions, details (cookies, write-back copy,
// callbacks), a full queue, a firmware that times out or answers an error, and events.
#include "chipcode/fty/fty_adminq.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "tests/chipcode/fty/ftyfixture.h"

namespace {

using ftytest::Adapter;
using ftytest::FtyFixture;
using ftytest::NowMs;
using ftytest::Wait;

class AdminQueue : public FtyFixture {
  protected:
    // The last command the firmware took with this opcode.
    const fty_aq_desc* Last(const std::vector<fty_aq_desc>& commands, uint16_t opcode) {
        // Searches from the newest command back, so a repeated opcode yields its latest use. The
        // pointer leads into the caller's vector and is good only as long as that vector lives.
        for (auto it = commands.rbegin(); it != commands.rend(); ++it)
            if (it->opcode == opcode) return &*it;
        return nullptr;
    }
    // Takes events until one arrives (the firmware finishes on the virtual clock).
    int32_t AwaitEvent(fty_arq_event_info* event, uint16_t* pending, uint32_t limit_ms = 120000) {
        int32_t status = FTY_ERR_AQ_NO_WORK;
        // Polls before it waits, so an event already there costs no virtual time. The limit counts
        // virtual milliseconds in steps of 10.
        for (uint32_t waited = 0; waited <= limit_ms; waited += 10) {
            status = fty_aq_receive_event(hw(), event, pending);
            // Errors end the wait as well as successes, which lets a caller expect a failed event.
            // Running out of time returns FTY_ERR_AQ_NO_WORK.
            if (status != FTY_ERR_AQ_NO_WORK) return status;
            Wait(10);
        }
        return status;
    }
};

// Runs a whole life cycle per row: open, start, compare what set-up learned, shut down, close. The
// row's register set is then read directly to show which registers the queue really used.
TEST_F(AdminQueue, SetUpAndShutDownOnEachRegisterSet) {
    struct Case {
        const char* name;
        uint16_t device;
        bool tools;
        fty_aq_register_set asq;
        uint32_t nvmReads;  // Shadow RAM words the set-up reads through the queue
    };
    const Case cases[] = {
        {"Zorva, PF queue", FTY_DEVID_ZORVA_SFP, false, FTY_PF_ASQ, 0},
        {"Zorva, tools queue", FTY_DEVID_ZORVA_SFP, true, FTY_TOOLS_ASQ, 0},
        {"Kelvane, PF queue", FTY_DEVID_KELVANE_SFP, false, FTY_PF_ASQ, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Adapter adapter;
        adapter.deviceId = c.device;
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(c.tools), FTY_SUCCESS);
        EXPECT_EQ(hw()->aq.asq.len, c.asq.len);
        EXPECT_EQ(hw()->aq.asq_timeout_ms, FTY_ASQ_TIMEOUT_MS);
        // The length register carries the ring size of 32 descriptors together with the enable
        // bit.
        EXPECT_EQ(fty_rd32(hw(), c.asq.len), 32u | FTY_AQ_LEN_ENABLE);
        EXPECT_EQ(hw()->aq.fw_major, 4);
        EXPECT_EQ(hw()->aq.fw_minor, 53);
        EXPECT_EQ(hw()->aq.api_major, 1);
        EXPECT_EQ(hw()->aq.api_minor, 5);
        // The NVM words, read through the control register or, on Kelvane, the queue.
        EXPECT_EQ(hw()->nvm_version, 0x0453);
        EXPECT_EQ(hw()->etrack_id, 0x80001A2Bu);
        EXPECT_EQ(hw()->oem_version, 0x01020300u);
        const std::vector<fty_aq_desc> commands = NewCommands();
        ASSERT_FALSE(commands.empty());
        // Set-up begins by asking for the versions and ends by giving back a resource, so nothing
        // stays held for the commands that follow.
        EXPECT_EQ(commands.front().opcode, FTY_AQC_QUERY_VERSIONS);
        EXPECT_EQ(commands.back().opcode, FTY_AQC_RELEASE_RESOURCE);
        uint32_t reads = 0;
        // The comparison adds 1 for an NVM read and 0 for anything else.
        for (const fty_aq_desc& d : commands) reads += d.opcode == FTY_AQC_NVM_READ;
        EXPECT_EQ(reads, c.nvmReads);

        // Shut-down tells the firmware and clears the registers, except on the tools queue,
        // which the operating system's driver may still use.
        EXPECT_EQ(fty_aq_shutdown_queues(hw()), FTY_SUCCESS);
        // A count of zero is what marks a queue as not set up, and the second shut-down below is
        // refused on that state.
        EXPECT_EQ(hw()->aq.asq.count, 0);
        EXPECT_EQ(hw()->aq.arq.count, 0);
        // The vector is a temporary that dies at the end of this statement, so the pointer is
        // compared here and not kept.
        const bool noticed = Last(NewCommands(), FTY_AQC_SHUTDOWN_NOTICE) != nullptr;
        EXPECT_EQ(noticed, !c.tools);
        // On the tools queue the length register must stay nonzero after the shut-down; on the PF
        // queue it must read zero.
        EXPECT_EQ(fty_rd32(hw(), c.asq.len) != 0, c.tools);
        EXPECT_EQ(fty_aq_shutdown_send_queue(hw()), FTY_ERR_WRONG_STATE);
        Close();
    }
}

TEST_F(AdminQueue, SizesMustBeSetAndQueuesSetUpOnce) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    // Prepares the hardware record without creating the queues, which leaves room to spoil a size
    // first. StartChipCode would already have set them up.
    ASSERT_EQ(fty_init_shared_code(hw()), FTY_SUCCESS);
    hw()->aq.arq_buf_size = 0;
    EXPECT_EQ(fty_aq_init_queues(hw()), FTY_ERR_CONFIG);
    hw()->aq.arq_buf_size = 4096;
    // The same call succeeds once the size is back, so the refused attempt left nothing behind
    // that blocks a retry.
    ASSERT_EQ(fty_aq_init_queues(hw()), FTY_SUCCESS);
    // The call above set up both queues, so setting up either one again is a state error.
    EXPECT_EQ(fty_aq_init_send_queue(hw()), FTY_ERR_WRONG_STATE);
    EXPECT_EQ(fty_aq_init_receive_queue(hw()), FTY_ERR_WRONG_STATE);
}

// Each row sends one command through its wrapper and then inspects the descriptor as the firmware
// took it. The rows share one adapter and run in order, so a row that takes a resource has to give
// it back.
TEST_F(AdminQueue, WrappersSendTheirDescriptors) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // Drops the commands of the set-up, so that the first row sees its own.
    NewCommands();
    // Static, so the lambdas in the table can use the buffers without capturing them.
    static uint8_t buffer[4096];
    // Two filter entries of 16 bytes.
    static uint8_t filters[32];
    struct Case {
        const char* name;
        std::function<int32_t(fty_hw*)> send;
        uint16_t opcode;
        // In the rows below 0x2000 is set throughout, 0x1000 goes with an attached buffer, 0x0400
        // with data the firmware reads, and 0x0200 with a buffer of more than 512 bytes. The row
        // for command 0104 has a length but no 0x1000.
        uint16_t flags;  // the command flags the chip code sets
        uint16_t datalen;
        std::function<void(const fty_aq_desc&)> check;
        // What the firmware answers: 0; "not supported" (3) for the commands the model's
        // firmware does not carry out; "no such element" (2) for what it does not hold. The
        // wrapper reports either as an admin-queue error.
        uint16_t retval = FTY_AQ_RC_OK;
    };
    const Case cases[] = {
        {"NVM read of 512 bytes",
         [](fty_hw* hw) { return fty_aq_read_nvm(hw, 0, 0, 512, buffer, true, nullptr); },
         FTY_AQC_NVM_READ, 0x3000, 512,
         [](const fty_aq_desc& d) {
             // The command's parameters start at byte 16. Here that byte is 1 for the true
             // argument, byte 17 is the module, 18 the length and 20 the offset.
             EXPECT_EQ(fty_aq_get8(&d, 16), 1);
             EXPECT_EQ(fty_aq_get8(&d, 17), 0);
             EXPECT_EQ(fty_aq_get16(&d, 18), 512);
             EXPECT_EQ(fty_aq_get32(&d, 20), 0u);
         }},
        {"NVM read of 514 bytes at the last offset below 16 MiB",
         [](fty_hw* hw) { return fty_aq_read_nvm(hw, 0x46, 0x4000, 514, buffer, false, nullptr); },
         FTY_AQC_NVM_READ, 0x3200, 514,
         [](const fty_aq_desc& d) {
             // The flag argument is false this time, so the byte is 0. The two bytes beyond 512
             // are what add 0x0200 to the expected flags.
             EXPECT_EQ(fty_aq_get8(&d, 16), 0);
             EXPECT_EQ(fty_aq_get8(&d, 17), 0x46);
             EXPECT_EQ(fty_aq_get32(&d, 20), 0x4000u);
         }},
        {"NVM update carries its data to the firmware",
         [](fty_hw* hw) {
             // The firmware answers an update without ownership with FTY_AQ_RC_EPERM, so the NVM
             // is taken for writing first. The release is sent after the update, which is why the
             // row is looked up by opcode and not by position.
             fty_acquire_nvm(hw, FTY_RESOURCE_WRITE);
             uint16_t word = 0x1234;
             // The status is kept before the release, so the row reports on the update itself.
             int32_t status = fty_aq_update_nvm(hw, 0, 0x200, 2, &word, false, nullptr);
             fty_release_nvm(hw);
             return status;
         },
         FTY_AQC_NVM_UPDATE, 0x3400, 2, [](const fty_aq_desc&) {}},
        {"request of the NVM for reading",
         [](fty_hw* hw) {
             // Comes back as the time the firmware grants, compared with the model's own constant.
             uint64_t time = 0;
             int32_t status = fty_aq_request_resource(hw, FTY_NVM_RESOURCE_ID, FTY_RESOURCE_READ, 0,
                                                      &time, nullptr);
             EXPECT_EQ(time, sim::dev::fty::kReadGrantMs);
             // Gives the resource back so that later rows do not run while it is held.
             fty_aq_release_resource(hw, FTY_NVM_RESOURCE_ID, 0, nullptr);
             return status;
         },
         FTY_AQC_REQUEST_RESOURCE, 0x2000, 0,
         [](const fty_aq_desc& d) {
             EXPECT_EQ(fty_aq_get16(&d, 16), 1);
             EXPECT_EQ(fty_aq_get16(&d, 18), 1);
             EXPECT_EQ(fty_aq_get32(&d, 24), 0u);
         }},
        {"receive-only promiscuous mode on interface 1.5",
         [](fty_hw* hw) { return fty_aq_set_promisc_bit0(hw, 5, true, nullptr, true); },
         FTY_AQC_SET_PROMISC, 0x2000, 0,
         [](const fty_aq_desc& d) {
             // The first word holds the new values and the second the bits to change. Bit 0 turns
             // the mode on, and 0x8000 is present in both because of the receive-only argument.
             EXPECT_EQ(fty_aq_get16(&d, 16), 0x8001);
             EXPECT_EQ(fty_aq_get16(&d, 18), 0x8001);
             EXPECT_EQ(fty_aq_get16(&d, 20), 5);
         }},
        {"VLAN promiscuous mode names its VLAN",
         [](fty_hw* hw) { return fty_aq_set_vlan_promisc_bit1(hw, 5, false, 100, nullptr); },
         FTY_AQC_SET_PROMISC, 0x2000, 0,
         [](const fty_aq_desc& d) {
             // Turning the mode off leaves the value word 0 while the mask still names bit 1.
             // Without the mask the firmware could not tell "off" from "leave as it is".
             EXPECT_EQ(fty_aq_get16(&d, 16), 0);
             EXPECT_EQ(fty_aq_get16(&d, 18), 0x0002);
             // 0x8000 marks the VLAN number as present, so 100 is sent as 0x8064.
             EXPECT_EQ(fty_aq_get16(&d, 22), 0x8000 | 100);
         }},
        {"a VEB of the default port without statistics",
         [](fty_hw* hw) {
             uint16_t seid = 0;
             int32_t status = fty_aq_create_veb(hw, 0, 0, 3, false, &seid, false, nullptr);
             // The new element's number comes back in the firmware's answer; zero would mean the
             // wrapper never stored it.
             EXPECT_NE(seid, 0);
             return status;
         },
         FTY_AQC_CREATE_VEB, 0x2000, 0,
         [](const fty_aq_desc& d) {
             EXPECT_EQ(fty_aq_get16(&d, 20), 0x1 | 0x4 | 0x10);
             EXPECT_EQ(fty_aq_get8(&d, 22), 3);
         }},
        {"a MAC address most significant byte first",
         [](fty_hw* hw) {
             const uint8_t mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
             return fty_aq_mac_address_write(hw, 0x4000, mac, nullptr);
         },
         FTY_AQC_MAC_ADDRESS_WRITE, 0x2000, 0,
         [](const fty_aq_desc& d) {
             EXPECT_EQ(fty_aq_get16(&d, 16), 0x4000);
             // Bytes 02 11 become 0x0211 and the remaining four 0x22334455, so the address reads
             // from left to right inside the two numbers.
             EXPECT_EQ(fty_aq_get16(&d, 18), 0x0211);
             EXPECT_EQ(fty_aq_get32(&d, 20), 0x22334455u);
         },
         FTY_AQ_RC_ENOSYS},
        {"MAC/VLAN filters mark their multicast entries",
         [](fty_hw* hw) {
             std::memset(filters, 0, sizeof filters);
             // Bit 0 of the first address byte marks a multicast address. The wrapper writes its
             // mark, 0x10, into byte 8 of that entry in the caller's own buffer, and the second
             // entry, all zero, stays unmarked.
             filters[0] = 0x01;  // a multicast address
             int32_t status = fty_aq_add_mac_vlan_filters(hw, 7, filters, 2, nullptr);
             EXPECT_EQ(filters[8], 0x10);
             EXPECT_EQ(filters[16 + 8], 0);
             return status;
         },
         FTY_AQC_ADD_MAC_VLAN_FILTERS, 0x3400, 32,
         [](const fty_aq_desc& d) {
             EXPECT_EQ(fty_aq_get16(&d, 16), 2);
             // Element 7 with 0x8000 set beside it.
             EXPECT_EQ(fty_aq_get16(&d, 18), 0x8007);
         }},
        {"MAC configuration with CRC and pacing",
         [](fty_hw* hw) { return fty_aq_apply_mac_config(hw, 9000, true, 5, nullptr); },
         FTY_AQC_APPLY_MAC_CONFIG, 0x2000, 0,
         [](const fty_aq_desc& d) {
             EXPECT_EQ(fty_aq_get16(&d, 16), 9000);
             // The pacing value 5 sits from bit 3 up and the CRC request is bit 2: 40 + 4 = 44.
             EXPECT_EQ(fty_aq_get8(&d, 18), (5 << 3) | 0x04);
         }},
        {"link information with link-status events",
         [](fty_hw* hw) { return fty_aq_get_link_info(hw, true, nullptr, nullptr); },
         FTY_AQC_GET_LINK_INFO, 0x2000, 0,
         [](const fty_aq_desc& d) { EXPECT_EQ(fty_aq_get16(&d, 16), 3); }},
        {"the driver's identity text stops at the first non-text byte",
         [](fty_hw* hw) {
             // The first four bytes travel in the descriptor as 0x04030201 and the text starts
             // after them. It ends before 0x80, so "rom" gives a length of 3 and the s is never
             // sent.
             static const uint8_t data[] = {1, 2, 3, 4, 'r', 'o', 'm', 0x80, 's'};
             return fty_aq_send_id_string(hw, data, nullptr);
         },
         FTY_AQC_SEND_ID_STRING, 0x3400, 3,
         [](const fty_aq_desc& d) { EXPECT_EQ(fty_aq_get32(&d, 16), 0x04030201u); },
         FTY_AQ_RC_ENOSYS},
        {"a buffer that travels without the buffer flag",
         [](fty_hw* hw) { return fty_aq_op_0104(hw, buffer, nullptr); }, FTY_AQC_0104, 0x2000, 20,
         [](const fty_aq_desc&) {}, FTY_AQ_RC_ENOSYS},
        {"deleting a switch element the firmware never made",
         [](fty_hw* hw) { return fty_aq_switch_element_delete(hw, 0x7777, nullptr); },
         FTY_AQC_SWITCH_ELEMENT_DELETE, 0x2000, 0,
         [](const fty_aq_desc& d) { EXPECT_EQ(fty_aq_get16(&d, 16), 0x7777); }, FTY_AQ_RC_ENOENT},
        {"removing a UDP tunnel filter never added",
         [](fty_hw* hw) { return fty_aq_udp_tunnel_remove(hw, 9, nullptr); },
         FTY_AQC_UDP_TUNNEL_REMOVE, 0x2000, 0,
         [](const fty_aq_desc& d) { EXPECT_EQ(fty_aq_get8(&d, 18), 9); }, FTY_AQ_RC_ENOENT},
        {"the post-update command",
         [](fty_hw* hw) { return fty_aq_post_update_hook(hw, 0, 0, nullptr); },
         FTY_AQC_NVM_POST_UPDATE, 0x2000, 0, [](const fty_aq_desc&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Whatever code the firmware answers, the wrapper returns the one general error; the exact
        // code is found in asq_last_status.
        EXPECT_EQ(c.send(hw()), c.retval == FTY_AQ_RC_OK ? FTY_SUCCESS : FTY_ERR_AQ_ERROR);
        EXPECT_EQ(hw()->aq.asq_last_status, c.retval);
        const std::vector<fty_aq_desc> commands = NewCommands();
        const fty_aq_desc* d = Last(commands, c.opcode);
        // Fatal, because the checks below read through the pointer.
        ASSERT_NE(d, nullptr);
        // Masks the flags down to those the sender sets, since the firmware adds its own, such as
        // done and error.
        EXPECT_EQ(d->flags & (FTY_AQ_FLAG_SI | FTY_AQ_FLAG_BUF | FTY_AQ_FLAG_RD | FTY_AQ_FLAG_LB),
                  c.flags);
        EXPECT_EQ(d->datalen, c.datalen);
        c.check(*d);
    }
    // Values outside the checked range are refused without sending.
    EXPECT_EQ(fty_aq_read_nvm(hw(), 0, 0x1000000, 2, buffer, true, nullptr), FTY_ERR_PARAM);
    // One of the two switch elements is named and the other is zero, which is refused; the row
    // above that gave zero for both was accepted.
    EXPECT_EQ(fty_aq_create_veb(hw(), 1, 0, 0, false, nullptr, true, nullptr), FTY_ERR_PARAM);
    EXPECT_EQ(fty_aq_add_mac_vlan_filters(hw(), 7, filters, 0, nullptr), FTY_ERR_PARAM);
    EXPECT_EQ(fty_aq_query_capabilities(hw(), buffer, 64, nullptr, 0x000C, nullptr), FTY_ERR_PARAM);
    // None of the four refused calls reached the firmware.
    EXPECT_TRUE(NewCommands().empty());
}

TEST_F(AdminQueue, IndirectBuffersGoBothWays) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    // 129 dwords: the firmware reads 516 bytes, so the large-buffer flag is set.
    std::vector<uint32_t> out(129), in(129, 0);
    // Each dword differs from its neighbours, so a shifted or repeated part would show up in the
    // comparison.
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = 0xA5000000u | i;
    ASSERT_EQ(fty_aq_alt_write_indirect(hw(), 0x40, 129, out.data()), FTY_SUCCESS);
    ASSERT_EQ(fty_aq_alt_read_indirect(hw(), 0x40, 129, in.data()), FTY_SUCCESS);
    EXPECT_EQ(in, out);
    const std::vector<fty_aq_desc> commands = NewCommands();
    ASSERT_EQ(commands.size(), 2u);
    // 0x3600 is the sum of 0x2000, 0x1000, 0x0400 and 0x0200: a large buffer that the firmware
    // reads.
    EXPECT_EQ(commands[0].flags & 0x3600, 0x3600);
    EXPECT_EQ(commands[0].datalen, 516);
    // A buffer the firmware fills: 4096 bytes is the largest the queue takes.
    std::vector<uint32_t> big(1024);
    EXPECT_EQ(fty_aq_alt_read_indirect(hw(), 0x40, 1024, big.data()), FTY_SUCCESS);
    EXPECT_EQ(big[0], out[0]);
    EXPECT_EQ(big[128], out[128]);
    // The write covered dwords 0 to 128, so the first one past it still reads zero.
    EXPECT_EQ(big[129], 0u);
}

TEST_F(AdminQueue, RequestsTheQueueCannotTakeAreRefusedBeforeTheRing) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    NewCommands();
    // Remembered to show that the refusals leave the ring position unchanged, not merely that no
    // command arrived.
    const uint16_t next = hw()->aq.asq.next_to_use;
    std::vector<uint8_t> big(4097);
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_ALT_READ_INDIRECT);
    // One byte above the 4096 that a queue buffer holds.
    EXPECT_EQ(fty_aq_send_and_wait(hw(), &desc, big.data(), 4097, nullptr), FTY_ERR_INVALID_SIZE);
    fty_asq_cmd_details postpone{};
    // Postponing without also asking for an asynchronous command is refused, since async stays 0
    // here.
    postpone.postpone = 1;
    EXPECT_EQ(fty_aq_send_and_wait(hw(), &desc, nullptr, 0, &postpone), FTY_ERR_PARAM);
    EXPECT_TRUE(NewCommands().empty());
    EXPECT_EQ(hw()->aq.asq.next_to_use, next);
    // A queue that is not set up.
    fty_aq_shutdown_queues(hw());
    // Sending and receiving both report the missing queue with a status of its own instead of
    // touching the ring.
    EXPECT_EQ(fty_aq_send_and_wait(hw(), &desc, nullptr, 0, nullptr), FTY_ERR_QUEUE_NOT_SET_UP);
    fty_arq_event_info event{};
    EXPECT_EQ(fty_aq_receive_event(hw(), &event, nullptr), FTY_ERR_QUEUE_NOT_SET_UP);
}

TEST_F(AdminQueue, DetailsGiveCookiesAWriteBackCopyAndACallback) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    fty_aq_desc written_back{};
    fty_asq_cmd_details details{};
    details.cookie = 0x1122334455667788ull;
    details.wb_desc = &written_back;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_QUERY_VERSIONS);
    ASSERT_EQ(fty_aq_send_and_wait(hw(), &desc, nullptr, 0, &details), FTY_SUCCESS);
    // The 64-bit cookie is split into its upper and lower halves.
    EXPECT_EQ(desc.cookie_high, 0x11223344u);
    EXPECT_EQ(desc.cookie_low, 0x55667788u);
    // The caller's descriptor is overwritten with the firmware's answer, so it now shows the done
    // and complete flags. The copy asked for in wb_desc must match it byte for byte.
    EXPECT_EQ(desc.flags & (FTY_AQ_FLAG_DD | FTY_AQ_FLAG_CMP), FTY_AQ_FLAG_DD | FTY_AQ_FLAG_CMP);
    EXPECT_EQ(std::memcmp(&written_back, &desc, sizeof desc), 0);

    // An asynchronous command returns at once; its callback runs when its slot is reclaimed.
    static int calls = 0;
    static uint16_t seen = 0;
    // Statics outlive the test body, so a repeated run in the same process has to start from zero
    // again.
    calls = 0;
    fty_asq_cmd_details async{};
    async.async = 1;
    async.callback = [](fty_hw*, fty_aq_desc* d) {
        ++calls;
        seen = d->opcode;
    };
    fty_aq_prepare_descriptor(&desc, FTY_AQC_QUERY_VERSIONS);
    ASSERT_EQ(fty_aq_send_and_wait(hw(), &desc, nullptr, 0, &async), FTY_SUCCESS);
    // Sending does not run the callback, not even on success; that is left to the reclaim below.
    EXPECT_EQ(calls, 0);
    // Lets the virtual clock move so that the firmware can finish the command.
    Wait(1);
    // Returns the free slots. Of 32 descriptors one stays unused, so that a full ring can be told
    // from an empty one, and 31 means everything has been reclaimed.
    EXPECT_EQ(fty_aq_reclaim_send_slots(hw()), 31);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen, FTY_AQC_QUERY_VERSIONS);
}

TEST_F(AdminQueue, AFirmwareThatNeverAnswersTimesOutUntilTheRingIsFull) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    ASSERT_TRUE(InjectFault("firmware.interface-busy"));
    const uint64_t start = NowMs();
    EXPECT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FTY_ERR_AQ_TIMEOUT);
    const uint64_t took = NowMs() - start;
    // The time-out is 250 ms, and the upper bound leaves room for the polling steps.
    EXPECT_GE(took, 250u);
    EXPECT_LT(took, 300u);
    // Each timed-out command keeps its slot; the ring holds 31 of them.
    for (int i = 1; i < 31; ++i)
        ASSERT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  FTY_ERR_AQ_TIMEOUT);
    // The first query and the 30 in the loop hold all 31 usable slots. The next is refused for
    // lack of a slot instead of timing out.
    EXPECT_EQ(fty_aq_query_versions(hw(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              FTY_ERR_AQ_FULL);
}

TEST_F(AdminQueue, BoardsWithTheLongTimeOutWaitFortySeconds) {
    Adapter adapter;
    adapter.deviceId = FTY_DEVID_ZORVA_QSFP;
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    // The board type chosen above is what selects the longer limit during set-up.
    EXPECT_EQ(hw()->aq.asq_timeout_ms, FTY_ASQ_LONG_TIMEOUT_MS);
    ASSERT_TRUE(InjectFault("firmware.interface-busy"));
    const uint64_t start = NowMs();
    EXPECT_EQ(fty_aq_shutdown_notice(hw(), false), FTY_ERR_AQ_TIMEOUT);
    // Virtual milliseconds, so the test does not really take forty seconds.
    EXPECT_GE(NowMs() - start, 40000u);
}

TEST_F(AdminQueue, SetUpGivesUpAfterTenVersionQueries) {
    Adapter adapter;
    // Given to the adapter before it opens, because the version query that has to fail is part of
    // the set-up.
    adapter.faults = {"firmware.interface-busy"};
    ASSERT_EQ(Open(adapter), PAX_SUCCESS);
    const uint64_t start = NowMs();
    EXPECT_EQ(StartChipCode(), FTY_ERR_AQ_TIMEOUT);
    // Ten waits of 250 ms and nine pauses of 100 ms.
    const uint64_t took = NowMs() - start;
    // At least 2500 + 900 = 3400 ms. The upper bound allows 10 ms more per wait and per pause:
    // 2600 + 990 = 3590.
    EXPECT_GE(took, 10 * 250u + 9 * 100u);
    EXPECT_LT(took, 10 * 260u + 9 * 110u);
    // A failed set-up takes both queues down again and leaves their length registers at zero.
    EXPECT_EQ(hw()->aq.asq.count, 0);
    EXPECT_EQ(hw()->aq.arq.count, 0);
    EXPECT_EQ(fty_rd32(hw(), FTY_PF_ASQ.len), 0u);
    EXPECT_EQ(fty_rd32(hw(), FTY_PF_ARQ.len), 0u);
}

// The first two rows differ in the permission alone: interface 2.0 is refused without it and
// accepted with it.
TEST_F(AdminQueue, InterfaceVersionRules) {
    struct Case {
        const char* fw;
        const char* api;
        bool allowNewer;
        int32_t result;
        uint16_t apiMinor;
    };
    const Case cases[] = {
        {"4.53", "2.0", false, FTY_ERR_API_VERSION, 0},
        {"4.53", "2.0", true, FTY_SUCCESS, 0},
        {"4.2", "1.1", false, FTY_SUCCESS, 2},  // firmware 4.2 speaks 1.2 while it says 1.1
        {"4.1", "1.1", false, FTY_SUCCESS, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fw) + " " + c.api);
        Adapter adapter;
        adapter.params = {{"fw_version", c.fw}, {"api_version", c.api}};
        ASSERT_EQ(Open(adapter), PAX_SUCCESS);
        // Stops short of the queues so that the permission can be set before the version check
        // runs inside fty_aq_init_queues.
        ASSERT_EQ(fty_init_shared_code(hw()), FTY_SUCCESS);
        hw()->aq.allow_newer_api = c.allowNewer ? 1 : 0;
        EXPECT_EQ(fty_aq_init_queues(hw()), c.result);
        if (c.result == FTY_SUCCESS) {
            EXPECT_EQ(hw()->aq.api_minor, c.apiMinor);
        } else {
            // The version is read through the queue itself, so a refusal has to take down a queue
            // that was already working.
            EXPECT_EQ(hw()->aq.asq.count, 0);
        }
        Close();
    }
}

// Pairs the status a caller gets with the code kept in asq_last_status. Most rows give the general
// error; the missing post-update command is turned into FTY_ERR_NOT_IMPLEMENTED while the
// firmware's own code stays readable.
TEST_F(AdminQueue, FirmwareReturnCodesAreReported) {
    struct Case {
        const char* name;
        Adapter adapter;
        const char* fault;
        std::function<int32_t(fty_hw*)> send;
        int32_t result;
        uint32_t lastStatus;
    };
    Adapter plain;
    Adapter noPostUpdate;
    noPostUpdate.params = {{"post_update", false}};
    const Case cases[] = {
        {"a firmware that answers busy", plain, "firmware.refuse-command",
         [](fty_hw* hw) {
             return fty_aq_query_versions(hw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
         },
         FTY_ERR_AQ_ERROR, FTY_AQ_RC_EBUSY},
        {"a release of a resource not held", plain, nullptr,
         [](fty_hw* hw) { return fty_aq_release_resource(hw, FTY_NVM_RESOURCE_ID, 0, nullptr); },
         FTY_ERR_AQ_ERROR, FTY_AQ_RC_EPERM},
        {"an opcode the firmware does not know", plain, nullptr,
         [](fty_hw* hw) {
             fty_aq_desc desc;
             fty_aq_prepare_descriptor(&desc, 0x7777);
             int32_t status = fty_aq_send_and_wait(hw, &desc, nullptr, 0, nullptr);
             // The caller's descriptor carries the code and the error flag too, not just the
             // hardware record.
             EXPECT_EQ(desc.retval, FTY_AQ_RC_ENOSYS);
             EXPECT_NE(desc.flags & FTY_AQ_FLAG_ERR, 0);
             return status;
         },
         FTY_ERR_AQ_ERROR, FTY_AQ_RC_ENOSYS},
        {"a post-update the firmware does not implement", noPostUpdate, nullptr,
         [](fty_hw* hw) { return fty_aq_post_update_hook(hw, 0, 0, nullptr); },
         FTY_ERR_NOT_IMPLEMENTED, FTY_AQ_RC_ENOSYS},
        {"an NVM update without ownership", plain, nullptr,
         [](fty_hw* hw) {
             // The same update as in the wrapper table, but without fty_acquire_nvm before it.
             uint16_t word = 0;
             return fty_aq_update_nvm(hw, 0, 0x200, 2, &word, false, nullptr);
         },
         FTY_ERR_AQ_ERROR, FTY_AQ_RC_EPERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Open(c.adapter), PAX_SUCCESS);
        ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
        // Injected after the start, since a firmware that refuses commands from the beginning
        // would make the set-up itself fail.
        if (c.fault != nullptr) {
            ASSERT_TRUE(InjectFault(c.fault));
        }
        EXPECT_EQ(c.send(hw()), c.result);
        EXPECT_EQ(hw()->aq.asq_last_status, c.lastStatus);
        Close();
    }
}

TEST_F(AdminQueue, EventsArriveOnTheReceiveQueue) {
    ASSERT_EQ(Open(), PAX_SUCCESS);
    ASSERT_EQ(StartChipCode(), FTY_SUCCESS);
    fty_arq_event_info event{};
    // Starts at a value the call would not return, so the 0 below proves that it is written even
    // when no event is there.
    uint16_t pending = 99;
    EXPECT_EQ(fty_aq_receive_event(hw(), &event, &pending), FTY_ERR_AQ_NO_WORK);
    EXPECT_EQ(pending, 0);

    // Two Shadow RAM updates: two completion events, taken one by one.
    ASSERT_EQ(fty_acquire_nvm(hw(), FTY_RESOURCE_WRITE), FTY_SUCCESS);
    uint16_t word = 0x5A5A;
    // Success here means that the firmware accepted the update; its completion comes later as an
    // event.
    ASSERT_EQ(fty_aq_update_nvm(hw(), 0, 0x200, 2, &word, false, nullptr), FTY_SUCCESS);
    ASSERT_EQ(fty_aq_update_nvm(hw(), 0, 0x202, 2, &word, false, nullptr), FTY_SUCCESS);
    ASSERT_EQ(AwaitEvent(&event, &pending), FTY_SUCCESS);
    EXPECT_EQ(event.desc.opcode, FTY_AQC_NVM_UPDATE);
    // The event repeats the command's offset, which tells the two updates apart and shows that
    // they arrive in order.
    EXPECT_EQ(fty_aq_get32(&event.desc, 20), 0x200u);
    // Counts the events still waiting behind the one just taken, hence 1 and then 0.
    EXPECT_EQ(pending, 1);
    ASSERT_EQ(fty_aq_receive_event(hw(), &event, &pending), FTY_SUCCESS);
    EXPECT_EQ(fty_aq_get32(&event.desc, 20), 0x202u);
    EXPECT_EQ(pending, 0);

    // An erase whose part never finishes: the firmware gives up and reports it in the event.
    // (A module pointer's erase runs at once; an FPA's waits for the writes.)
    ASSERT_TRUE(InjectFault("flash.stuck-busy"));
    // The command is accepted although the flash is stuck, so the failure can be seen only in the
    // event.
    ASSERT_EQ(fty_aq_erase_nvm(hw(), 0x4D, 0, FTY_NVM_ERASE_WHOLE, true, nullptr), FTY_SUCCESS);
    EXPECT_EQ(AwaitEvent(&event, &pending), FTY_ERR_AQ_ERROR);
    // The event is filled in even though the call returns an error, so the caller can still tell
    // which command failed.
    EXPECT_EQ(event.desc.opcode, FTY_AQC_NVM_ERASE);
    // Codes that arrive with events are kept apart from asq_last_status, which belongs to the send
    // queue.
    EXPECT_EQ(hw()->aq.arq_last_status, FTY_AQ_RC_EIO);
}

}  // namespace
