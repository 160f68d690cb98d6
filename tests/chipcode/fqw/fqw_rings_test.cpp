// The RDMA engine's QP and CQ rings and the QP host context, on rings in plain memory: where
// WQEs go and how they are padded, what the ring layer refuses, how completions are taken
// (flushed ones once per outstanding WQE), when the SQ doorbell is rung, and which words the
// host context writes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_uk.h"

namespace {

// Copies the eight bytes instead of casting the pointer, so the byte offset needs no alignment.
// The value comes back in the host's byte order.
uint64_t Word(const uint8_t* base, uint32_t offset) {
    uint64_t v = 0;
    std::memcpy(&v, base + offset, 8);
    return v;
}

void PutWord(uint8_t* base, uint32_t offset, uint64_t v) {
    std::memcpy(base + offset, &v, 8);
}

// One QP's rings and arrays, 128-byte aligned as the engine's DMA memory is.
struct alignas(128) QpMemory {
    // 16384 quanta of 32 bytes. A WQE with room for four fragments takes four quanta, so 4096 of
    // them fill this array exactly.
    uint8_t sq[16384 * 32];
    uint8_t rq[32 * 128];
    uint64_t shadow[8];
    // Indexed by the quantum a WQE starts at, not by its number: 32 WQEs of four quanta need 128
    // entries.
    uint64_t sqIds[128];
    uint64_t rqIds[32];
    uint32_t doorbell;
};

// The rings sit on the heap, which keeps half a megabyte off the stack and their addresses fixed.
// The QP record points into them and must not be used after the rig is gone.
struct QpRig {
    std::unique_ptr<QpMemory> m = std::make_unique<QpMemory>();
    fqw_qp_ring qp{};
    QpRig() { std::memset(m.get(), 0, sizeof *m); }
    // Hands the status back so that a test can expect a refusal. The initializer goes by position
    // and must follow the member order of the info record. The 9 is the value the doorbell test
    // later finds in the doorbell word.
    int32_t Init(uint32_t sqSize, uint8_t sqFrags, uint8_t rqFrags = 4) {
        fqw_qp_ring_init_info info{m->sq,    m->rq,   &m->doorbell, m->shadow, m->sqIds,
                                   m->rqIds, nullptr, nullptr,      9,         sqSize,
                                   32,       sqFrags, rqFrags};
        return fqw_qp_ring_init(&qp, &info);
    }
    // The word at byte 24 of a quantum holds the opcode at bit 32 and the valid bit at 63.
    // Header(3), for example, reads the eight bytes from 120.
    uint64_t Header(uint32_t quantum) const { return Word(m->sq, 32 * quantum + 24); }
};

// At four quanta per WQE, 4096 entries need 16384 quanta and pass, while 8192 would need 32768.
// The last two rows have a good size, so their refusal can come from the fragment counts alone.
TEST(FqwRings, QpRingSizesAndFragmentLimits) {
    struct Case {
        uint32_t sqSize;
        uint8_t sqFrags, rqFrags;
        int32_t status;
    };
    for (const Case c :
         {Case{32, 4, 4, FQW_SUCCESS}, Case{4096, 4, 4, FQW_SUCCESS},
          Case{8192, 4, 4, FQW_ERR_SIZE}, Case{6, 1, 1, FQW_ERR_SIZE}, Case{2, 1, 1, FQW_ERR_SIZE},
          Case{32, 8, 4, FQW_ERR_FRAGMENT_COUNT}, Case{32, 4, 8, FQW_ERR_FRAGMENT_COUNT}}) {
        SCOPED_TRACE(c.sqSize);
        QpRig rig;
        EXPECT_EQ(rig.Init(c.sqSize, c.sqFrags, c.rqFrags), c.status);
    }
}

TEST(FqwRings, WqesStartAtQuantumOneAndNeverCrossABlock) {
    QpRig rig;
    // Stale ones everywhere, valid bits included, so the clear valid bit expected at quantum 2
    // below must have been written by the ring code.
    std::memset(rig.m->sq, 0xFF, sizeof rig.m->sq);
    ASSERT_EQ(rig.Init(32, 4), FQW_SUCCESS);
    ASSERT_EQ(fqw_qp_post_nop(&rig.qp, 7, true, false), FQW_SUCCESS);
    EXPECT_EQ(fqw_get_field(rig.Header(1), 32, 6), FQW_OP_NOP);
    EXPECT_EQ(fqw_get_field(rig.Header(1), 63, 1), 1u);
    EXPECT_EQ(fqw_get_field(rig.Header(2), 63, 1), 0u);  // the next quantum: not valid
    EXPECT_EQ(rig.m->sqIds[1], 7u);
    ASSERT_EQ(fqw_qp_post_nop(&rig.qp, 8, true, false), FQW_SUCCESS);
    // A 64-byte send at quantum 3 would cross into the next block: a padding NOP goes first.
    fqw_sge frags[2] = {{0, 16, 0x100}, {0, 16, 0x200}};
    // Blocks are four quanta long. The two NOPs used quanta 1 and 2, and quantum 3 is the last of
    // its block, so a two-quantum send cannot start there.
    fqw_post_info send{};
    send.wr_id = 9;
    send.op_type = FQW_OP_SEND;
    send.signaled = 1;
    send.op.rdma_write = {frags, 2, {}};
    ASSERT_EQ(fqw_qp_post_send(&rig.qp, &send, 0, false), FQW_SUCCESS);
    EXPECT_EQ(fqw_get_field(rig.Header(3), 32, 6), FQW_OP_NOP);
    EXPECT_EQ(fqw_get_field(rig.Header(3), 62, 1), 0u);
    EXPECT_EQ(fqw_get_field(rig.Header(4), 32, 6), FQW_OP_SEND);
    // Two fragments are stored as 1, the number beyond the first.
    EXPECT_EQ(fqw_get_field(rig.Header(4), 38, 3), 1u);
    EXPECT_EQ(Word(rig.m->sq, 4 * 32 + 40), uint64_t{0x200} << 32 | 16);  // fragment 1 at 32 + 8
    EXPECT_EQ(rig.m->sqIds[4], 9u);
    // From 1: two NOPs make 3, the padding makes 4, and the two quanta of the send make 6.
    EXPECT_EQ(rig.qp.sq_ring.head, 6u);
}

// The head is read after the refusals to tell those that leave the ring alone from the one that
// uses up a slot.
TEST(FqwRings, WhatThePostsRefuse) {
    QpRig rig;
    ASSERT_EQ(rig.Init(32, 4), FQW_SUCCESS);
    uint8_t data[113] = {};
    // No byte is zero, so data that was never copied cannot match the zeroed ring.
    for (uint32_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i + 1);
    fqw_post_info inline_write{};
    inline_write.op.inline_rdma = {data, 113, {0x40, 0, 0x300}};
    EXPECT_EQ(fqw_qp_post_inline_rdma_write(&rig.qp, &inline_write, false), FQW_ERR_INLINE_DATA);
    EXPECT_EQ(rig.qp.sq_ring.head, 1u);
    // 17 bytes take 64: the first 16 at offset 0, the rest from offset 32.
    inline_write.op.inline_rdma.len = 17;
    ASSERT_EQ(fqw_qp_post_inline_rdma_write(&rig.qp, &inline_write, false), FQW_SUCCESS);
    EXPECT_EQ(std::memcmp(rig.m->sq + 32, data, 16), 0);
    // The WQE starts at byte 32, so its offset 32 is byte 64 of the ring, and data[16] holds 17.
    EXPECT_EQ(rig.m->sq[64], 17);
    EXPECT_EQ(fqw_get_field(rig.Header(1), 48, 7), 17u);
    EXPECT_EQ(fqw_get_field(rig.Header(1), 57, 1), 1u);
    // 64 bytes are two quanta, so the head moves from 1 to 3.
    EXPECT_EQ(rig.qp.sq_ring.head, 3u);
    // An RDMA write without a remote STag: the slot is taken, its header never written.
    fqw_sge frag{0, 8, 0x100};
    fqw_post_info write{};
    write.op.rdma_write = {&frag, 1, {0x1000, 8, 0}};
    EXPECT_EQ(fqw_qp_post_rdma_write(&rig.qp, &write, false), FQW_ERR_NO_REMOTE_STAG);
    EXPECT_EQ(rig.qp.sq_ring.head, 4u);
    EXPECT_EQ(fqw_get_field(rig.Header(3), 63, 1), 0u);
    // Too many fragments is the first refusal, before the message length.
    fqw_sge many[5] = {{0, 0x40000000, 0x100},
                       {0, 0x40000000, 0x100},
                       {0, 8, 0x100},
                       {0, 8, 0x100},
                       {0, 8, 0x100}};
    // The two large fragments alone add up to 2^31 bytes, so this request breaks both limits and
    // shows which is tested first. With four fragments the count is allowed and the length is what
    // fails.
    write.op.rdma_write = {many, 5, {0x1000, 8, 0x300}};
    EXPECT_EQ(fqw_qp_post_rdma_write(&rig.qp, &write, false), FQW_ERR_FRAGMENT_COUNT);
    write.op.rdma_write.num_sges = 4;
    EXPECT_EQ(fqw_qp_post_rdma_write(&rig.qp, &write, false), FQW_ERR_MSG_TOO_LONG);
    // Still 4: unlike the missing STag, these two refusals come before a slot is taken.
    EXPECT_EQ(rig.qp.sq_ring.head, 4u);
}

TEST(FqwRings, TheSqDoorbellRingsOnlyWhenTheEngineCaughtUp) {
    QpRig rig;
    ASSERT_EQ(rig.Init(32, 1), FQW_SUCCESS);
    rig.m->shadow[0] = 1;  // the engine waits at quantum 1
    ASSERT_EQ(fqw_qp_post_nop(&rig.qp, 1, true, true), FQW_SUCCESS);
    EXPECT_EQ(rig.m->doorbell, 9u);
    // Cleared because a second ring would write the same 9 and could not be told from the first.
    rig.m->doorbell = 0;
    // This NOP goes to quantum 2 while the engine's position still reads 1, so the engine has work
    // left and needs no doorbell.
    ASSERT_EQ(fqw_qp_post_nop(&rig.qp, 2, true, true), FQW_SUCCESS);  // still busy at 1
    EXPECT_EQ(rig.m->doorbell, 0u);
    // The next NOP goes to quantum 3, exactly where the engine now stands, so it has to be woken.
    rig.m->shadow[0] = 3;  // it took both
    ASSERT_EQ(fqw_qp_post_nop(&rig.qp, 3, true, true), FQW_SUCCESS);
    EXPECT_EQ(rig.m->doorbell, 9u);
}

struct alignas(64) CqMemory {
    uint8_t cqes[8 * 32];
    uint64_t shadow[8];
    uint32_t doorbell;
};

TEST(FqwRings, CompletionsAreTakenOnceAndFlushedOnesPerOutstandingWqe) {
    QpRig rig;
    ASSERT_EQ(rig.Init(32, 4), FQW_SUCCESS);
    auto m = std::make_unique<CqMemory>();
    std::memset(m.get(), 0, sizeof *m);
    fqw_cq_ring cq{};
    fqw_cq_ring_init_info info{&m->doorbell, m->cqes, m->shadow, 8, 4, 0};
    ASSERT_EQ(fqw_cq_ring_init(&cq, &info), FQW_SUCCESS);
    fqw_cq_poll_info got{};
    // A zeroed entry has no valid bit, so the poll reports an empty queue and leaves the head
    // where it was.
    EXPECT_EQ(iw_cq_poll_completion(&cq, &got, true), FQW_ERR_QUEUE_EMPTY);
    EXPECT_EQ(cq.cq_ring.head, 0u);

    fqw_sge frag{0, 64, 0x100};
    for (uint64_t id : {10, 11, 12}) {
        fqw_post_rq_info receive{id, &frag, 1};
        ASSERT_EQ(fqw_qp_post_receive(&rig.qp, &receive), FQW_SUCCESS);
    }
    // One flushed RQ completion for three outstanding receives.
    PutWord(m->cqes, 8, reinterpret_cast<uintptr_t>(&rig.qp));
    // The poll finds the QP through the record address stored at byte 8. Bit 63 makes the entry
    // valid, and the one with bit 55 set is answered as flushed.
    PutWord(m->cqes, 24, uint64_t{1} << 55 | uint64_t{1} << 63);
    for (uint64_t id : {10, 11, 12}) {
        SCOPED_TRACE(id);
        ASSERT_EQ(iw_cq_poll_completion(&cq, &got, true), FQW_SUCCESS);
        EXPECT_EQ(got.wr_id, id);
        EXPECT_EQ(got.comp_status, FQW_COMPL_STATUS_FLUSHED);
        EXPECT_EQ(got.op_type, FQW_OP_RECEIVE);
        // The head stays on the flushed entry while receives are outstanding, so the same entry
        // answers again. The poll that returns the last one, 12, moves on.
        EXPECT_EQ(cq.cq_ring.head, id == 12 ? 1u : 0u);
    }
    EXPECT_EQ(m->shadow[0], 1u);
    EXPECT_EQ(iw_cq_poll_completion(&cq, &got, true), FQW_ERR_QUEUE_EMPTY);
    // A completion naming no QP record is taken and answered as such.
    PutWord(m->cqes, 32 + 8, 0);
    PutWord(m->cqes, 32 + 24, uint64_t{1} << 62 | uint64_t{1} << 63);
    EXPECT_EQ(iw_cq_poll_completion(&cq, &got, true), FQW_ERR_QP_CONTEXT);
    // The entry is used up despite the error, so it cannot block the completions behind it.
    EXPECT_EQ(cq.cq_ring.head, 2u);
}

TEST(FqwRings, TheHostContextWritesOnlyWhatItsRecordHolds) {
    fqw_sc_dev dev{};
    dev.qs_handle = 0x155;
    fqw_sc_pd pd{};
    fqw_sc_pd_init(&dev, &pd, 7);
    QpRig rig;
    struct Case {
        uint8_t rqFrags;
        // With virtualMap set this is judged as a page-list index instead of an address, and 2^32
        // is refused.
        uint64_t sqPa;
        uint8_t virtualMap;
        int32_t status;
        uint8_t rqWqeCode;
    };
    for (const Case c : {Case{4, 0x1000, 0, FQW_SUCCESS, 2}, Case{1, 0x1000, 0, FQW_SUCCESS, 0},
                         Case{8, 0x1000, 0, FQW_ERR_FRAGMENT_COUNT, 0},
                         Case{4, uint64_t{1} << 32, 1, FQW_ERR_PBL_INDEX, 0}}) {
        SCOPED_TRACE(int{c.rqFrags});
        fqw_sc_qp qp{};
        fqw_qp_init_info info{};
        info.qp_uk_init_info = {rig.m->sq,
                                rig.m->rq,
                                nullptr,
                                rig.m->shadow,
                                rig.m->sqIds,
                                rig.m->rqIds,
                                nullptr,
                                nullptr,
                                3,
                                32,
                                32,
                                4,
                                c.rqFrags};
        info.pd = &pd;
        info.sq_pa = c.sqPa;
        info.virtual_map = c.virtualMap;
        ASSERT_EQ(fqw_sc_qp_init(&qp, &info), c.status);
        // A refused QP has no context to write, so the rqWqeCode of those rows is not looked at.
        if (c.status != FQW_SUCCESS) continue;
        EXPECT_EQ(qp.qp_uk.rq_wqe_size, c.rqWqeCode);
        // 32 WQEs of four quanta make the 128, and 5 is the base-2 logarithm of 128 / 4.
        EXPECT_EQ(qp.hw_sq_size, 5u);  // 128 quanta
        // A marker no expected word equals, so a word that still holds it was left alone by
        // fqw_sc_qp_setctx.
        std::vector<uint64_t> ctx(31, 0xABABABABABABABABull);
        fqw_qp_host_ctx_info setup{};
        setup.qp_compl_ctx = 0x123456789ull;
        setup.send_cq_num = 1;
        setup.rcv_cq_num = 2;
        ASSERT_EQ(fqw_sc_qp_setctx(&qp, ctx.data(), &setup), FQW_SUCCESS);
        for (uint32_t w : {4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 23, 24})
            EXPECT_EQ(ctx[w], 0xABABABABABABABABull) << w;
        EXPECT_EQ(ctx[0], fqw_field(c.rqWqeCode, 8, 2));
        EXPECT_EQ(ctx[1], c.sqPa);
        EXPECT_EQ(ctx[7], 0u);  // no PD id without the iWARP record
        // The receive CQ number is in the upper half and the send CQ number in the lower.
        EXPECT_EQ(ctx[17], uint64_t{2} << 32 | 1);
        EXPECT_EQ(ctx[21], 0x123456789ull);
        EXPECT_EQ(ctx[22], uint64_t{0x155} << 16);
    }
}

}  // namespace
