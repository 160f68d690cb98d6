// iWARP connections on the example machine's 40 GbE adapter, through the adapter module's
// protocol-engine routines: two connections whose send arrives in the other's receive region,
// what the routines refuse, and the engine's virtual channel between a PF and a VF device.
#include "pax/adapters/module5/fty_iwarp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_device.h"
#include "chipcode/fqw/fqw_vchnl.h"
#include "pax/src/pax.h"
#include "platform/sim/devices/fty/fty_pe_model.h"
#include "platform/sim/machine.h"
#include "platform/win/debugout.h"
#include "tests/pax/module5/ftymodulefixture.h"

namespace {

using ftymodule::ModuleFixture;
using ftytest::Adapter;

// Length in bytes of each registered region and of each message, so one send fills the whole
// receive region and bytes_xfered must equal it.
constexpr uint32_t kRegion = 1024;

// Opens the example board before each test and keeps what the tests compare against: the adapter's
// MAC address and the DMA use from before the protocol engine is started.
class FtyIwarp : public ModuleFixture {
  protected:
    void SetUp() override {
        Adapter adapter;
        adapter.deviceId = FTY_DEVID_ZORVA_QSFP;  // the example machine's board
        ASSERT_EQ(OpenAdapter(adapter), PAX_SUCCESS);
        ASSERT_EQ(PaxReadAdapterMacAddress(handle(), mac_), PAX_SUCCESS);
        // Read last, after the adapter is open, so the adapter's own allocations belong to the
        // baseline. A test that releases the engine can then demand exactly this number again.
        dmaBefore_ = sim::ProcessMachine()->DmaBytesInUse();
    }
    fqw_sc_dev* dev() { return _PaxFtyProtocolEngineOf(handle()); }
    sim::dev::FtyPeModel* pe() { return model()->pe(); }
    // Queue n of the loopback pair: 192.168.1.n talks to the other address, both on port 1234.
    PaxFtyIwarpConfig Config(uint32_t n) const {
        PaxFtyIwarpConfig c{};
        c.MacAddress = mac_;
        c.ArpIndex = static_cast<uint16_t>(n);
        c.LocalIpv4 = 0xC0A80100 + n;
        c.RemoteIpv4 = 0xC0A80100 + (3 - n);
        c.LocalPort = 1234;
        c.RemotePort = 1234;
        // Both connections use protection domain 0. That lets a region registered under one
        // connection's Pd be posted on the other; a region of another domain is refused with
        // PAX_PROTECTION_DOMAIN_MISMATCH.
        c.PdId = 0;
        // The queue pair and completion queue ids follow n, so the two connections share neither,
        // and a completion's qp_id tells which connection it belongs to.
        c.QpId = n;
        c.CqId = n;
        return c;
    }
    uint8_t mac_[6] = {};
    uint64_t dmaBefore_ = 0;
};

// Sends from connection 1 to connection 2 forty times, then takes everything down step by step and
// checks that regions, queues, segments and DMA memory all return to their starting counts.
TEST_F(FtyIwarp, ASendOnOneConnectionArrivesInTheOthersReceiveRegion) {
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    PaxFtyIwarpResources q1{}, q2{};
    const PaxFtyIwarpConfig c1 = Config(1), c2 = Config(2);
    ASSERT_EQ(_PaxFtyInitializeIwarpResources(handle(), &c1, &q1), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtyInitializeIwarpResources(handle(), &c2, &q2), PAX_SUCCESS);
    // The 3 are the engine's own queues, which exist before any connection: the CCQ, the CCEQ and
    // the AEQ.
    EXPECT_EQ(pe()->LiveQueues(), 3u + 4u);  // and two CQs, two QPs

    PaxFtyPeStag send{}, receive{};
    ASSERT_EQ(_PaxFtyRegisterPeSteeringTag(handle(), &q1.Pd, 1, kRegion, 0, &send), PAX_SUCCESS);
    // The receive region is registered under q1's domain too, although it is posted on q2 below.
    // This works because both configurations name the same PdId.
    ASSERT_EQ(_PaxFtyRegisterPeSteeringTag(handle(), &q1.Pd, 2, kRegion, 0, &receive), PAX_SUCCESS);
    fqw_cq_poll_info info{};
    // More round trips than the receive ring and the CQs hold: every ring wraps.
    for (uint32_t round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint8_t> pattern(kRegion);
        // The byte depends on the round as well as the position, so data left over from an earlier
        // round cannot pass for a new arrival. Byte 10 is 70 in round 0 and 71 in round 1.
        for (uint32_t i = 0; i < kRegion; ++i) pattern[i] = static_cast<uint8_t>(i * 7 + round);
        PaxCopyToKernelMemory(send.Buffer, pattern.data(), kRegion);
        // The receive is posted before the send so that a buffer is waiting when the message
        // arrives.
        ASSERT_EQ(_PaxFtyPostWorkRequestToIwarpReceiveQueue(&receive, &q2, 0x20 + round, 0x2),
                  PAX_SUCCESS);
        // Nothing has arrived yet.
        EXPECT_EQ(_PaxFtyGetWorkQueueCompletion(&q2, &info), PAX_INITIALIZATION_FAILED);
        ASSERT_EQ(_PaxFtyPostWorkRequestToIwarpSendQueue(&send, &q1, 0x10 + round, 0x1),
                  PAX_SUCCESS);

        ASSERT_EQ(_PaxFtyGetWorkQueueCompletion(&q1, &info), PAX_SUCCESS);
        // The last two arguments of the post come back as the low and high halves of wr_id: 0x10 +
        // round and 0x1 give 0x100000010 in round 0 and 0x100000037 in round 39.
        EXPECT_EQ(info.wr_id, 0x100000010u + round);
        EXPECT_EQ(info.op_type, FQW_OP_SEND);
        EXPECT_EQ(info.comp_status, FQW_COMPL_STATUS_SUCCESS);
        EXPECT_EQ(info.qp_handle, &q1.Qp.qp_uk);
        ASSERT_EQ(_PaxFtyGetWorkQueueCompletion(&q2, &info), PAX_SUCCESS);
        EXPECT_EQ(info.wr_id, 0x200000020u + round);
        EXPECT_EQ(info.op_type, FQW_OP_RECEIVE);
        EXPECT_EQ(info.comp_status, FQW_COMPL_STATUS_SUCCESS);
        EXPECT_EQ(info.bytes_xfered, kRegion);
        EXPECT_EQ(info.qp_id, 2u);
        std::vector<uint8_t> arrived(kRegion);
        PaxCopyFromKernelMemory(arrived.data(), receive.Buffer, kRegion);
        ASSERT_EQ(arrived, pattern);
    }

    // Connections and tags are given back while the engine is still up, because these routines
    // work through its control queue. The engine itself goes last.
    EXPECT_EQ(_PaxFtyFreeIwarpResources(handle(), &q2), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyFreeIwarpResources(handle(), &q1), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyFreePeSteeringTag(handle(), &send), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyFreePeSteeringTag(handle(), &receive), PAX_SUCCESS);
    EXPECT_EQ(pe()->MemoryRegions(), 0u);
    // Only the engine's own three queues remain once both connections are freed.
    EXPECT_EQ(pe()->LiveQueues(), 3u);
    EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
    EXPECT_EQ(pe()->LiveQueues(), 0u);
    EXPECT_EQ(pe()->ValidSegments(), 0u);
    EXPECT_EQ(sim::ProcessMachine()->DmaBytesInUse(), dmaBefore_);
}

TEST_F(FtyIwarp, WhatTheRoutinesRefuse) {
    // Before the engine is up there is no CQP to take a request.
    fqw_sc_pd pd{};
    PaxFtyPeStag stag{};
    uint8_t index = 64;
    const uint32_t ipv6[4] = {1, 0, 0, 0};
    // These three calls have usable arguments, so the missing control queue is the only ground for
    // refusing them.
    EXPECT_EQ(_PaxFtyManagePeArpTable(handle(), mac_, 1), PAX_QUEUE_ENABLE_FAILED);
    EXPECT_EQ(_PaxFtyCreateProtectionDomain(handle(), 0, &pd), PAX_QUEUE_ENABLE_FAILED);
    EXPECT_EQ(_PaxFtyRegisterPeSteeringTag(handle(), &pd, 1, kRegion, 0, &stag),
              PAX_QUEUE_ENABLE_FAILED);
    // Arguments no request can carry.
    EXPECT_EQ(
        _PaxFtyManagePeIpTable(handle(), nullptr, 0, nullptr, PAX_FTY_IP_TABLE_DELETE, &index), 1u);
    // Both table calls return 1 even though the engine is down, not PAX_QUEUE_ENABLE_FAILED, so
    // the arguments are checked before the queue is looked for.
    EXPECT_EQ(_PaxFtyManagePeIpTable(handle(), mac_, 0, ipv6, PAX_FTY_IP_TABLE_ADD, &index), 1u);

    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    PaxFtyIwarpResources q1{};
    const PaxFtyIwarpConfig c1 = Config(1);
    ASSERT_EQ(_PaxFtyInitializeIwarpResources(handle(), &c1, &q1), PAX_SUCCESS);
    // A region of another PD is not posted.
    fqw_sc_pd other{};
    // Domain 5 differs from the domain 0 that Config gives q1, so the tag itself is valid but does
    // not belong to this queue pair.
    ASSERT_EQ(_PaxFtyCreateProtectionDomain(handle(), 5, &other), PAX_SUCCESS);
    ASSERT_EQ(_PaxFtyRegisterPeSteeringTag(handle(), &other, 3, kRegion, 0, &stag), PAX_SUCCESS);
    // Kept to show that a refused post leaves the send ring as it was. A head that moved would
    // mean a slot was taken with no valid request in it.
    const uint32_t head = q1.Qp.qp_uk.sq_ring.head;
    EXPECT_EQ(_PaxFtyPostWorkRequestToIwarpSendQueue(&stag, &q1, 1, 0),
              PAX_PROTECTION_DOMAIN_MISMATCH);
    EXPECT_EQ(q1.Qp.qp_uk.sq_ring.head, head);
    // A push page index beyond the header's 10 bits is refused before it takes a slot.
    fqw_sc_cqp* cqp = dev()->cqp;
    const uint32_t cqpHead = cqp->sq_ring.head;
    fqw_manage_push_page_info push{1024, 0, 0};
    EXPECT_EQ(fqw_sc_manage_push_page(cqp, &push, 0, true), FQW_ERR_PUSH_PAGE_INDEX);
    EXPECT_EQ(cqp->sq_ring.head, cqpHead);
    // 1023 is the largest value 10 bits hold, so the limit is tested on both sides: 1024 is
    // refused and 1023 goes through to the engine.
    push.push_idx = 1023;
    ASSERT_EQ(fqw_sc_manage_push_page(cqp, &push, 0, true), FQW_SUCCESS);
    // The command is posted without waiting, so its completion has to be collected here before the
    // test goes on to commands of its own.
    EXPECT_EQ(fqw_sc_poll_for_cqp_op_done(cqp, FQW_CQP_OP_MANAGE_PUSH_PAGES, nullptr), FQW_SUCCESS);

    EXPECT_EQ(_PaxFtyFreePeSteeringTag(handle(), &stag), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyFreeIwarpResources(handle(), &q1), PAX_SUCCESS);
    EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
    EXPECT_EQ(sim::ProcessMachine()->DmaBytesInUse(), dmaBefore_);
}

// Reads the request straight out of the control queue's memory to see which fields the engine is
// given, then shows that the quad hash routine reports success without posting a request.
TEST_F(FtyIwarp, ALocalAddressEntryNamesTheMacAndIndexAndTheQuadHashStepPostsNothing) {
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    fqw_sc_cqp* cqp = dev()->cqp;
    const uint32_t ipv6[4] = {0x20010DB8, 1, 0, 2};
    struct Case {
        uint32_t ipv4;
        const uint32_t* ipv6;
    };
    // One IPv4 and one IPv6 address. Both must produce the same form of request, since the address
    // itself does not appear in it.
    for (const Case& c : {Case{0xC0A80101, nullptr}, Case{0, ipv6}}) {
        SCOPED_TRACE(c.ipv4);
        uint8_t index = 0xFF;
        ASSERT_EQ(
            _PaxFtyManagePeIpTable(handle(), mac_, c.ipv4, c.ipv6, PAX_FTY_IP_TABLE_ADD, &index),
            PAX_SUCCESS);
        // The head is the next slot to fill, so the request just posted lies one before it. Adding
        // the size first handles a head that has wrapped to 0: with 8 slots, (0 + 8 - 1) % 8 is 7.
        const uint32_t slot = (cqp->sq_ring.head + cqp->sq_ring.size - 1) % cqp->sq_ring.size;
        const uint8_t* wqe = cqp->sq_base + uint64_t{slot} * FQW_CQP_WQE_SIZE;
        uint64_t w[8];
        std::memcpy(w, wqe, sizeof w);
        uint64_t macWord = 0;
        // Packs the address with its first byte highest: 00:11:22:33:44:55 becomes 0x001122334455.
        for (const uint8_t byte : mac_) macWord = macWord << 8 | byte;
        // Bit 63 is left out of the comparison. The rest of the word must be exactly the table
        // index in the low bits and the opcode from bit 32 up.
        EXPECT_EQ(w[3] & ~(uint64_t{1} << 63),
                  index | uint64_t{FQW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE} << 32);
        EXPECT_EQ(w[4], macWord);
        for (const int word : {0, 1, 2, 5, 6, 7}) EXPECT_EQ(w[word], 0u) << "word " << word;
        // Deleting needs only the index that the add used; neither the MAC nor the IP address is
        // passed.
        EXPECT_EQ(
            _PaxFtyManagePeIpTable(handle(), nullptr, 0, nullptr, PAX_FTY_IP_TABLE_DELETE, &index),
            PAX_SUCCESS);
    }
    const uint64_t qhash = pe()->Commands(FQW_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY);
    const uint32_t head = cqp->sq_ring.head;
    for (const uint8_t add : {1, 0})
        EXPECT_EQ(_PaxFtyManagePeQuadHashEntry(handle(), 1, 1, 0, 0xC0A80101, 0xC0A80102, 1234,
                                               1234, add),
                  PAX_SUCCESS);
    // An unchanged head shows that nothing was queued, and the unchanged command count below shows
    // that the engine saw nothing either.
    EXPECT_EQ(cqp->sq_ring.head, head);
    EXPECT_EQ(pe()->Commands(FQW_CQP_OP_MANAGE_QUAD_HASH_TABLE_ENTRY), qhash);
    EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
}

// ---- The virtual channel ----------------------------------------------------------------------

// The transport between the two devices of this process: the VF's messages reach the PF as
// coming from VF g_vfId, and the PF's answers to that VF reach the VF device.
fqw_sc_dev* g_pf = nullptr;
fqw_sc_dev* g_vf = nullptr;
// Read at the moment a message is passed on, so changing it makes the same VF device speak as a
// different VF. It has to be set before the request is made.
uint32_t g_vfId = 0;

// Delivers by a direct call, so the PF has handled the message by the time the VF's send returns.
// The device and id arguments are ignored; the sender is whatever g_vfId says.
int32_t VfToPf(fqw_sc_dev*, uint32_t, uint8_t* msg, uint16_t len) {
    return fqw_vchnl_recv_pf(g_pf, g_vfId, msg, len);
}

// An answer addressed to any VF other than the current one is refused, so a wrong destination
// shows up as an error instead of reaching the VF device.
int32_t PfToVf(fqw_sc_dev*, uint32_t vf, uint8_t* msg, uint16_t len) {
    return vf == g_vfId ? fqw_vchnl_recv_vf(g_vf, vf, msg, len) : FQW_ERR_PARAM;
}

size_t VfRecords(const fqw_sc_dev* pf) {
    size_t n = 0;
    for (const fqw_vf_device* vf : pf->vf_dev) n += vf != nullptr ? 1 : 0;
    return n;
}

int32_t SendFails(fqw_sc_dev*, uint32_t, uint8_t*, uint16_t) {
    return FQW_ERR_PARAM;
}

// Runs five requests over a transport that fails and expects the same error back from each, with
// one log line from the function that sends and one from its caller.
TEST_F(FtyIwarp, AFailedVirtualChannelSendIsLoggedByItsSenderAndCallerAndReturned) {
    auto vf = std::make_unique<fqw_sc_dev>();
    vf->vchnl_send = SendFails;
    uint32_t version = 0;
    uint16_t function = 0;
    uint8_t stats[FQW_VCHNL_STATS_BYTES] = {};
    // A sender's log line starts with its name and then carries a text of its own. The two are
    // kept apart because they are not the same in every row.
    const struct {
        const char* sender;
        const char* text;
        const char* caller;
        std::function<int32_t()> request;
    } cases[] = {
        {"vchnl_vf_send_get_ver_req", "vchnl_send_get_hmc_fcn_req", "fqw_vchnl_vf_get_ver",
         [&] { return fqw_vchnl_vf_get_ver(vf.get(), &version); }},
        {"vchnl_vf_send_get_hmc_fcn_req", "vchnl_send_get_hmc_fcn_req", "fqw_vchnl_vf_get_hmc_fcn",
         [&] { return fqw_vchnl_vf_get_hmc_fcn(vf.get(), &function); }},
        {"vchnl_vf_send_add_hmc_objs_req", "vchnl_vf_send_add_hmc_objs_req",
         "fqw_vchnl_vf_add_hmc_objs",
         [&] { return fqw_vchnl_vf_add_hmc_objs(vf.get(), 14, 0, 8); }},
        {"vchnl_vf_send_del_hmc_objs_req", "vchnl_vf_send_add_hmc_objs_req",
         "fqw_vchnl_vf_del_hmc_obj", [&] { return fqw_vchnl_vf_del_hmc_obj(vf.get(), 14, 0, 8); }},
        {"vchnl_vf_send_get_pe_stats_req", "vchnl_vf_send_get_pe_stats_req",
         "fqw_vchnl_vf_get_pe_stats", [&] { return fqw_vchnl_vf_get_pe_stats(vf.get(), stats); }},
    };
    // The debug mask outlives the test, so it is saved here and put back after each request.
    const uint32_t mask = PaxGetDebugMask();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caller);
        // A new capture for each case, so the text searched below holds only what this request
        // logged.
        win::DebugOutputCapture capture;
        PaxSetDebugMask(0xFFFFFFFF);
        EXPECT_EQ(c.request(), FQW_ERR_PARAM);
        PaxSetDebugMask(mask);
        const std::string text = capture.Text();
        // FQW_ERR_PARAM is negative and is logged as 32 bits in hex, 0xfffffffb, which is -5.
        EXPECT_NE(text.find(std::string(c.sender) + ": " + c.text +
                            ": virt channel send failed 0xfffffffb\n"),
                  std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string(c.caller) + " Send message failed 0xfffffffb\n"),
                  std::string::npos)
            << text;
    }
}

// Joins a PF and a VF device in one process and follows the VF's requests through both: function
// assignment up to the engine's limit, a repeated request, an answer that matches no open request,
// and the release.
TEST_F(FtyIwarp, AVfDeviceLearnsItsVersionAndHmcFunctionFromThePf) {
    ASSERT_EQ(_PaxFtyInitializeProtocolEngine(handle(), 0, 1), PAX_SUCCESS);
    g_pf = dev();
    g_pf->vchnl_send = PfToVf;  // the transport this process gives the PF
    auto vf = std::make_unique<fqw_sc_dev>();
    g_vf = vf.get();
    fqw_hw vfHw{nullptr, handle(), 0};
    fqw_device_init_info info{};
    info.hw = &vfHw;
    info.vchnl_send = VfToPf;
    // Marks the device as a VF. Its initialization gets the HMC function from the PF over the
    // channel, so both transports, g_pf, g_vf and g_vfId must be set before fqw_device_init.
    info.is_pf = 0;
    g_vfId = 0;
    ASSERT_EQ(fqw_device_init(g_vf, &info), FQW_SUCCESS);
    EXPECT_EQ(g_vf->hmc_fn_id, 16u);
    // Starts at a value other than the expected one, so the 0 checked below must have come from
    // the answer.
    uint32_t version = 99;
    EXPECT_EQ(fqw_vchnl_vf_get_ver(g_vf, &version), FQW_SUCCESS);
    EXPECT_EQ(version, 0u);

    // The engine gives 31 VFs a function each (16 to 46); the next one is refused.
    for (g_vfId = 1; g_vfId < 31; ++g_vfId) {
        uint16_t function = 0;
        ASSERT_EQ(fqw_vchnl_vf_get_hmc_fcn(g_vf, &function), FQW_SUCCESS) << g_vfId;
        EXPECT_EQ(function, 16 + g_vfId);
    }
    // A marker value: a failed request must leave the caller's variable untouched.
    uint16_t function = 0xBEEF;
    EXPECT_EQ(fqw_vchnl_vf_get_hmc_fcn(g_vf, &function), FQW_ERR_CQP_COMPL_ERROR);
    EXPECT_EQ(function, 0xBEEF);
    // VFs 0 to 30 have a record; the refused VF 31 leaves none behind.
    EXPECT_EQ(VfRecords(g_pf), 31u);
    // A VF the PF knows is answered from its record, without asking the engine again.
    const uint64_t asked = pe()->Commands(FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE);
    g_vfId = 5;
    ASSERT_EQ(fqw_vchnl_vf_get_hmc_fcn(g_vf, &function), FQW_SUCCESS);
    // VF 5 was given 16 + 5 = 21 in the loop, and the repeated request must return the same
    // function.
    EXPECT_EQ(function, 21u);
    EXPECT_EQ(pe()->Commands(FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE), asked);

    // The VF takes an answer only for the request it has in flight, not one naming another.
    uint16_t inFlightDest = 0, staleDest = 0;
    // The result starts at -1 and the destination at 0, so an answer that was wrongly accepted
    // would show in either of them.
    fqw_vchnl_pending inFlight{g_vf, g_vf->vchnl_msg, &inFlightDest, 2, -1};
    fqw_vchnl_pending stale{g_vf, g_vf->vchnl_msg, &staleDest, 2, -1};
    g_vf->vchnl_pending = &inFlight;
    uint8_t answer[18] = {};
    // The answer names its request by address in its first 8 bytes. It names stale here, while the
    // device has inFlight open.
    const uint64_t context = reinterpret_cast<uintptr_t>(&stale);
    std::memcpy(answer, &context, 8);
    answer[8] = sizeof answer;
    // First byte after the 16-byte header. It is not zero, so copying it to a destination would be
    // noticed.
    answer[16] = 0x34;
    // An answer that does not match is dropped and still reported as success, so only the
    // untouched fields show that it was ignored.
    EXPECT_EQ(fqw_vchnl_recv_vf(g_vf, 5, answer, sizeof answer), FQW_SUCCESS);
    EXPECT_EQ(stale.result, -1);
    EXPECT_EQ(staleDest, 0u);
    EXPECT_EQ(inFlight.result, -1);
    EXPECT_EQ(inFlightDest, 0u);
    // inFlight is a local variable, so the device must not keep pointing at it.
    g_vf->vchnl_pending = nullptr;
    // A device without a transport asks nothing.
    auto lone = std::make_unique<fqw_sc_dev>();
    EXPECT_EQ(fqw_vchnl_vf_get_ver(lone.get(), &version), FQW_ERR_IN_USE);

    EXPECT_EQ(_PaxFtyReleaseProtocolEngine(handle()), PAX_SUCCESS);
    // Releasing the engine also drops the PF's records of its VFs.
    EXPECT_EQ(VfRecords(g_pf), 0u);
}

}  // namespace
