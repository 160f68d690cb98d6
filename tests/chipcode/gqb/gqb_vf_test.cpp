// The mailbox between a physical function and its virtual function, both opened on the simulated
// machine, and the virtual function's chip code against the model's stand-in for the physical
// function's driver.
#include "chipcode/gqb/gqb_vf.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "pax/src/paxos.h"
#include "tests/chipcode/gqb/gqbtest.h"

namespace {

using gqbtest::Device;
using gqbtest::DeviceOf;
using gqbtest::GqbFixture;

// Equals kLocationBase plus function number 0 in gqbtest.cpp, the location the fixture gives the
// first device of OpenPair. The virtual function's model finds its partner through this string, so
// the two must change together.
constexpr const char* kPfLocation = "0000:30:00.0";
// Ends up as the last digit of the virtual function's location, 0000:30:00.4, and has to differ
// from the physical function's 0.
constexpr uint8_t kVfFunction = 4;

// Opens the two functions on one simulated machine, so a test can play either side of the mailbox
// by picking Pf() or Vf(). With a "pf_driver" entry in the physical function's params the model
// answers the requests itself; without it the test has to do so.
class GqbMailbox : public GqbFixture {
  protected:
    // A felku physical function (0) with `pf` params and its virtual function (1), both set up.
    void OpenPair(nlohmann::json pf = nlohmann::json::object(),
                  nlohmann::json vf = {{"pf", kPfLocation}}) {
        // Overwrites a "phy" entry from the caller, so the physical function has this copper PHY
        // in each test. A null `pf`, as from OpenPair({}, ...), turns into an object here.
        pf["phy"] = {{"kind", "rimb3"}};
        // The order fixes the indexes that Pf(), Vf() and PfModel() use. The virtual function has
        // neither an EEPROM nor an I/O BAR.
        ASSERT_EQ(OpenAll({{.deviceId = DeviceOf(gqb_felku), .params = pf, .eeprom = "25640"},
                           {.deviceId = DeviceOf(gqb_felku_vf),
                            .params = vf,
                            .function = kVfFunction,
                            .ioBar = false}}),
                  PAX_SUCCESS);
        // Opening the adapters with the test module fills in just the addresses and ids of the
        // record. The function tables the tests call through come from these two calls.
        ASSERT_EQ(gqb_setup_init_funcs(Pf(), true), GQB_SUCCESS);
        ASSERT_EQ(gqb_setup_init_funcs(Vf(), true), GQB_SUCCESS);
        // The link test later expects false here. Starting from true shows that the link check
        // cleared it, and that it is not the zero the record was allocated with.
        Vf()->mac.get_link_status = true;
    }
    // Looked up anew on each call, because a second OpenPair in the same test frees the old
    // records. A pointer kept from before it would dangle.
    gqb_hw* Pf() const { return hw(0); }
    gqb_hw* Vf() const { return hw(1); }
    sim::dev::GqbController* PfModel() const { return model(0); }
};

TEST_F(GqbMailbox, BothSidesAreSetUpForTheirMacTypes) {
    ASSERT_NO_FATAL_FAILURE(OpenPair());
    EXPECT_EQ(Pf()->mbx.ops.write, gqb_write_mbx_pf);
    EXPECT_EQ(Pf()->mbx.ops.check_for_rst, gqb_check_for_rst_pf);
    EXPECT_EQ(Pf()->mbx.usec_delay, 0u);
    EXPECT_EQ(Vf()->mbx.ops.write, gqb_write_mbx_vf);
    EXPECT_EQ(Vf()->mbx.usec_delay, 500u);
    for (gqb_hw* h : {Pf(), Vf()}) {
        EXPECT_EQ(h->mbx.size, 16);
        // A timeout of 0 means the posted calls are switched off. The virtual function gets its
        // 2000 from a successful reset, the physical function's stays 0 until a test sets it.
        EXPECT_EQ(h->mbx.timeout, 0u);
        EXPECT_EQ(h->mbx.ops.read_posted, gqb_read_posted_mbx);
    }
    // felme has no virtual functions: its mailbox keeps the generic table.
    gqb_hw felme{};
    // A bare record with no device mapped behind it, which is enough because these calls choose by
    // MAC type and fill in pointers without a register access.
    felme.mac.type = gqb_felme;
    gqb_init_mbx_ops_generic(&felme);
    EXPECT_EQ(gqb_init_mbx_params_pf(&felme), GQB_SUCCESS);
    EXPECT_EQ(felme.mbx.ops.read, gqb_null_mbx_transact);
}

TEST_F(GqbMailbox, MessagesBothWays) {
    ASSERT_NO_FATAL_FAILURE(OpenPair());
    uint32_t up[3] = {0x11, 0x22, 0x33};
    // The last argument is the mailbox number. On the physical function's side it selects the
    // virtual function, here 0, the first one.
    ASSERT_EQ(gqb_write_mbx(Vf(), up, 3, 0), GQB_SUCCESS);
    EXPECT_EQ(gqb_check_for_msg(Pf(), 1), GQB_ERR_MBX);  // not from virtual function 1
    ASSERT_EQ(gqb_check_for_msg(Pf(), 0), GQB_SUCCESS);
    EXPECT_EQ(gqb_check_for_msg(Pf(), 0), GQB_ERR_MBX);  // consumed
    uint32_t got[3] = {};
    ASSERT_EQ(gqb_read_mbx(Pf(), got, 3, 0), GQB_SUCCESS);
    EXPECT_EQ(got[2], 0x33u);
    // This acknowledge was raised by the physical function's read just above.
    ASSERT_EQ(gqb_check_for_ack(Vf(), 0), GQB_SUCCESS);

    uint32_t down[2] = {0xAA, 0xBB};
    ASSERT_EQ(gqb_write_mbx(Pf(), down, 2, 0), GQB_SUCCESS);
    ASSERT_EQ(gqb_check_for_msg(Vf(), 0), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_mbx(Vf(), got, 2, 0), GQB_SUCCESS);
    EXPECT_EQ(got[0], 0xAAu);
    EXPECT_EQ(got[1], 0xBBu);
    ASSERT_EQ(gqb_check_for_ack(Pf(), 0), GQB_SUCCESS);
    EXPECT_EQ(Pf()->mbx.stats.msgs_tx, 1u);
    EXPECT_EQ(Pf()->mbx.stats.msgs_rx, 1u);
    // Successful checks are what counts here: one message seen and one acknowledge seen by the
    // virtual function.
    EXPECT_EQ(Vf()->mbx.stats.reqs, 1u);
    EXPECT_EQ(Vf()->mbx.stats.acks, 1u);

    // Sizes: a read is cut to the mailbox, a write refused.
    uint32_t big[20];
    for (uint32_t& w : big) w = 0xC0FFEE;
    ASSERT_EQ(gqb_write_mbx(Pf(), big, 16, 0), GQB_SUCCESS);
    EXPECT_EQ(gqb_write_mbx(Pf(), big, 20, 0), GQB_ERR_MBX);
    // Cleared so that old contents cannot pass for a result. The read of 20 words is cut to 16, so
    // it fills indexes 0 to 15 and leaves index 16 at zero.
    for (uint32_t& w : big) w = 0;
    ASSERT_EQ(gqb_read_mbx(Vf(), big, 20, 0), GQB_SUCCESS);
    EXPECT_EQ(big[15], 0xC0FFEEu);
    EXPECT_EQ(big[16], 0u);
}

TEST_F(GqbMailbox, AnAcknowledgeSeenWhileLookingForAMessageIsKeptForTheNextCheck) {
    ASSERT_NO_FATAL_FAILURE(OpenPair());
    uint32_t word = 1;
    ASSERT_EQ(gqb_write_mbx(Vf(), &word, 1, 0), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_mbx(Pf(), &word, 1, 0), GQB_SUCCESS);   // acknowledges
    ASSERT_EQ(gqb_write_mbx(Pf(), &word, 1, 0), GQB_SUCCESS);  // and sends
    ASSERT_EQ(gqb_check_for_msg(Vf(), 0), GQB_SUCCESS);        // reads both bits, which then clear
    EXPECT_EQ(gqb_check_for_ack(Vf(), 0), GQB_SUCCESS);
    // The kept bit is used up by the check before, so one acknowledge is reported once.
    EXPECT_EQ(gqb_check_for_ack(Vf(), 0), GQB_ERR_MBX);
}

TEST_F(GqbMailbox, ABusyOrMissingPeerFailsTheTransfer) {
    ASSERT_NO_FATAL_FAILURE(OpenPair());
    uint32_t word = 7;
    // The physical function holds the buffer: the virtual function's eleven tries fail.
    ASSERT_EQ(gqb_obtain_mbx_lock_pf(Pf(), 0), GQB_SUCCESS);
    uint64_t start = NowUs();
    EXPECT_EQ(gqb_write_mbx(Vf(), &word, 1, 0), GQB_ERR_MBX);
    // Simulated time, not wall time: eleven tries at 1,000 microseconds each make the 11,000.
    EXPECT_GE(NowUs() - start, 11'000u);
    // Reading needs the buffer lock as much as writing does.
    EXPECT_EQ(gqb_read_mbx(Vf(), &word, 1, 0), GQB_ERR_MBX);
    ASSERT_EQ(gqb_write_mbx(Pf(), &word, 1, 0), GQB_SUCCESS);  // sending gives it back
    ASSERT_EQ(gqb_read_mbx(Vf(), &word, 1, 0), GQB_SUCCESS);
    // And the other way round.
    ASSERT_EQ(gqb_obtain_mbx_lock_vf(Vf()), GQB_SUCCESS);
    EXPECT_EQ(gqb_write_mbx(Pf(), &word, 1, 0), GQB_ERR_MBX);

    // Nobody answers a posted write: the poll runs out and switches the posted calls off.
    Pf()->mbx.timeout = 5;
    Pf()->mbx.usec_delay = 100;
    ASSERT_EQ(gqb_write_mbx(Vf(), &word, 1, 0), GQB_SUCCESS);  // releases the buffer
    EXPECT_EQ(gqb_write_posted_mbx(Pf(), &word, 1, 0), GQB_ERR_MBX);
    EXPECT_EQ(Pf()->mbx.timeout, 0u);
    // An unchanged count after the second posted write shows that it returned before it reached
    // the mailbox.
    const uint32_t before = Pf()->mbx.stats.msgs_tx;
    EXPECT_EQ(gqb_write_posted_mbx(Pf(), &word, 1, 0), GQB_ERR_MBX);  // without any access
    EXPECT_EQ(Pf()->mbx.stats.msgs_tx, before);
    EXPECT_EQ(gqb_poll_for_msg(Pf(), 0), GQB_ERR_MBX);

    // A virtual function whose physical function is not in the machine.
    ASSERT_NO_FATAL_FAILURE(OpenPair({}, {{"pf", "0000:31:00.0"}}));
    start = NowUs();
    EXPECT_EQ(gqb_write_mbx(Vf(), &word, 1, 0), GQB_ERR_MBX);
    EXPECT_EQ(gqb_reset_hw(Vf()), GQB_ERR_MBX);  // the reply never comes
    // The bound covers the failed write and the reset together; nearly all of it is the wait for
    // the reply.
    EXPECT_GE(NowUs() - start, 1'000'000u);
}

TEST_F(GqbMailbox, AVirtualFunctionResetSignalsBothSides) {
    ASSERT_NO_FATAL_FAILURE(OpenPair());
    gqb_write_reg(Vf(), GQB_CTRL, 0x4000000);
    EXPECT_EQ(gqb_check_for_rst(Vf(), 0), GQB_SUCCESS);  // in progress
    // Moves the simulated clock past the end of the reset, so the next check sees it done. The
    // virtual function thus gets two signals from one reset, the physical function one.
    PaxSleepMicroseconds(60);
    EXPECT_EQ(gqb_check_for_rst(Vf(), 0), GQB_SUCCESS);  // done, read once
    EXPECT_EQ(gqb_check_for_rst(Vf(), 0), GQB_ERR_MBX);
    EXPECT_EQ(gqb_check_for_rst(Pf(), 0), GQB_SUCCESS);
    EXPECT_EQ(gqb_check_for_rst(Pf(), 0), GQB_ERR_MBX);
    // The second, failing check on the physical function's side is not counted.
    EXPECT_EQ(Pf()->mbx.stats.rsts, 1u);
}

// ---- The virtual function's chip code -----------------------------------------------------------

TEST_F(GqbMailbox, TheVirtualFunctionResetsAndGetsItsAddress) {
    ASSERT_NO_FATAL_FAILURE(
        OpenPair({{"pf_driver", nlohmann::json::object()}, {"mac", "02:7a:5c:00:20:00"}}));
    const gqb_hw& vf = *Vf();
    EXPECT_EQ(vf.phy.type, gqb_phy_vf);
    EXPECT_EQ(vf.nvm.type, GQB_NVM_NONE);
    EXPECT_EQ(vf.mac.rar_entry_count, 1);
    EXPECT_FALSE(vf.mac.arc_subsystem_valid);
    EXPECT_EQ(gqb_acquire_phy(Vf()), GQB_ERR_PHY);
    EXPECT_EQ(Vf()->nvm.ops.acquire(Vf()), GQB_ERR_PHY);
    ASSERT_EQ(gqb_get_bus_info(Vf()), GQB_SUCCESS);
    EXPECT_EQ(vf.bus.type, GQB_BUS_TYPE_RESERVED);
    EXPECT_EQ(vf.bus.speed, GQB_BUS_SPEED_2500);

    ASSERT_EQ(gqb_reset_hw(Vf()), GQB_SUCCESS);
    // The physical function's address ends in 00, and virtual function 0 is handed the same
    // address with 0x10 as its last byte.
    const uint8_t expected[6] = {0x02, 0x7A, 0x5C, 0x00, 0x20, 0x10};
    EXPECT_EQ(std::vector<uint8_t>(vf.mac.perm_addr, vf.mac.perm_addr + 6),
              std::vector<uint8_t>(expected, expected + 6));
    // Was 0 after set-up. The answered reset switches the posted calls on.
    EXPECT_EQ(Vf()->mbx.timeout, 2000u);
    ASSERT_EQ(gqb_read_mac_addr(Vf()), GQB_SUCCESS);
    EXPECT_EQ(vf.mac.addr[5], 0x10);

    // A station address of its own is accepted.
    Vf()->mac.addr[5] = 0x77;
    ASSERT_EQ(gqb_init_hw(Vf()), GQB_SUCCESS);
    EXPECT_EQ(vf.mac.addr[5], 0x77);
    EXPECT_EQ(PfModel()->LastVfRequest(0)[0], GQB_VF_SET_MAC_ADDR);
    // Word 0 is the command and the address follows from word 1, four bytes to a word with the
    // lowest first. Byte 5 is therefore bits 8 to 15 of word 2.
    EXPECT_EQ(PfModel()->LastVfRequest(0)[2] >> 8 & 0xFF, 0x77u);

    // The link, once the physical function's copper link is up and the reset was answered.
    PaxSleepMilliseconds(2000);
    EXPECT_EQ(gqb_check_for_link(Vf()), GQB_SUCCESS);
    EXPECT_FALSE(vf.mac.get_link_status);
    uint16_t speed = 0, duplex = 0;
    ASSERT_EQ(gqb_get_speed_and_duplex(Vf(), &speed, &duplex), GQB_SUCCESS);
    EXPECT_EQ(speed, GQB_SPEED_1000);
    EXPECT_EQ(duplex, GQB_FULL_DUPLEX);
}

TEST_F(GqbMailbox, RefusalsAndAResetThatNeverEnds) {
    ASSERT_NO_FATAL_FAILURE(
        OpenPair({{"pf_driver", {{"refuse_mac", true}, {"refuse_promiscuous", true}}}}));
    ASSERT_EQ(gqb_reset_hw(Vf()), GQB_SUCCESS);
    ASSERT_EQ(gqb_read_mac_addr(Vf()), GQB_SUCCESS);
    Vf()->mac.addr[5] = 0x77;
    // A refused address does not fail the initialization. The caller finds out by looking at
    // mac.addr again.
    EXPECT_EQ(gqb_init_hw(Vf()), GQB_SUCCESS);
    EXPECT_EQ(Vf()->mac.addr[5], Vf()->mac.perm_addr[5]);  // refused: the permanent one again
    // Mode 1 is accepted in the requests test below, so this error comes from the refusal and not
    // from the mode.
    EXPECT_EQ(gqb_set_promiscuous_vf(Vf(), 1), GQB_ERR_MAC_INIT);

    ASSERT_NO_FATAL_FAILURE(OpenPair({{"pf_driver", {{"reset_stuck", true}}}}));
    const uint64_t start = NowUs();
    EXPECT_EQ(gqb_reset_hw(Vf()), GQB_ERR_MAC_INIT);
    EXPECT_GE(NowUs() - start, 1'000u);  // 200 polls, 5 us apart
    // Far below the second that waiting for a missing reply takes, so the reset gives up at its
    // own polling and does not go on to the mailbox.
    EXPECT_LT(NowUs() - start, 10'000u);
}

TEST_F(GqbMailbox, RequestsOfTheVirtualFunction) {
    ASSERT_NO_FATAL_FAILURE(OpenPair({{"pf_driver", nlohmann::json::object()}}));
    ASSERT_EQ(gqb_reset_hw(Vf()), GQB_SUCCESS);

    // 31 multicast addresses: 30 hashes and the overflow bit.
    std::vector<uint8_t> addresses(31 * 6);
    for (uint32_t i = 0; i < 31; ++i) {
        addresses[6 * i] = 0x01;
        addresses[6 * i + 4] = static_cast<uint8_t>(i);
        addresses[6 * i + 5] = 0x5E;
    }
    ASSERT_EQ(gqb_update_mc_addr_list_vf(Vf(), addresses.data(), 31), GQB_SUCCESS);
    std::array<uint32_t, 16> request = PfModel()->LastVfRequest(0);
    // The count sits from bit 16 up and stops at 30: one command word and fifteen words of two
    // hashes fill the 16-word mailbox.
    EXPECT_EQ(request[0], GQB_VF_SET_MULTICAST | 30u << 16 | GQB_VF_MULTICAST_OVERFLOW);
    EXPECT_EQ(request[1] & 0xFFFF, gqb_hash_mc_addr_vf(Vf(), &addresses[0]));
    // Hash 29 goes to word 1 + 29 / 2 = 15, and being odd it takes the upper half.
    EXPECT_EQ(request[15] >> 16, gqb_hash_mc_addr_vf(Vf(), &addresses[6 * 29]));
    gqb_update_mc_addr_list(Vf(), addresses.data(), 2);  // through the table
    EXPECT_EQ(PfModel()->LastVfRequest(0)[0], GQB_VF_SET_MULTICAST | 2u << 16);

    ASSERT_EQ(gqb_set_vlan_vf(Vf(), 100, true), GQB_SUCCESS);
    request = PfModel()->LastVfRequest(0);
    EXPECT_EQ(request[0], GQB_VF_SET_VLAN | GQB_VF_SET_VLAN_ADD);
    EXPECT_EQ(request[1], 100u);
    ASSERT_EQ(gqb_set_vlan_vf(Vf(), 100, false), GQB_SUCCESS);
    // Removal is the same command without the add flag.
    EXPECT_EQ(PfModel()->LastVfRequest(0)[0], GQB_VF_SET_VLAN);
    ASSERT_EQ(gqb_set_max_frame_size_vf(Vf(), 9018), GQB_SUCCESS);
    EXPECT_EQ(PfModel()->LastVfRequest(0)[1], 9018u);

    // The mode number sits from bit 16 up over the same low bits: mode 2 gives 0x20006. Mode 4 is
    // the first one refused.
    const uint32_t modes[4] = {0x6, 0x10006, 0x20006, 0x30006};
    for (uint32_t mode = 0; mode < 4; ++mode) {
        ASSERT_EQ(gqb_set_promiscuous_vf(Vf(), mode), GQB_SUCCESS);
        EXPECT_EQ(PfModel()->LastVfRequest(0)[0], modes[mode]);
    }
    EXPECT_EQ(gqb_set_promiscuous_vf(Vf(), 4), GQB_ERR_MAC_INIT);
}

}  // namespace
