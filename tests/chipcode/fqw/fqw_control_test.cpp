// The RDMA engine's control path on a CQP ring in plain memory: ring sizes and the full ring,
// the checks of the WQE builders, an SD update too long for one WQE, a completion naming another
// record; the FPM commit answer, SD programming in groups, and the PBLE chunk split.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_hmc.h"
#include "chipcode/fqw/fqw_osdep.h"
#include "chipcode/fqw/fqw_pble.h"

namespace {

// Reads eight bytes at a byte offset, in host byte order. The copy lets the tests read WQE words
// out of plain byte arrays without an aligned or typed pointer.
uint64_t Word(const uint8_t* base, uint32_t offset) {
    uint64_t v = 0;
    std::memcpy(&v, base + offset, 8);
    return v;
}

// All the memory the CQP is given. The ring comes first so that it gets the struct's 256-byte
// alignment, and it has room for 16 slots of 64 bytes, so no test may initialise a larger ring
// that would be accepted. The 128 bytes of sdbuf hold eight SD entries of 16 bytes each.
struct alignas(256) CqpMemory {
    uint8_t ring[16 * 64];
    uint8_t sdbuf[128];
    uint64_t ctx[8];
    uint64_t scratch[16];
};

// A device with a CQP of `slots` slots that nothing posts.
struct CqpRig {
    std::unique_ptr<CqpMemory> m = std::make_unique<CqpMemory>();
    std::unique_ptr<fqw_sc_dev> dev = std::make_unique<fqw_sc_dev>();
    fqw_sc_cqp cqp{};
    // Clears the memory, sets the device signature and runs the real CQP init, whose status goes
    // back to the caller so that a test can also expect a refusal. After success the device points
    // at this rig's cqp member, so the rig must stay where it is while the device is in use.
    int32_t Init(uint32_t slots) {
        std::memset(m.get(), 0, sizeof *m);
        dev->dev_uk.signature = FQW_DEV_SIGNATURE;
        fqw_cqp_init_info info{0x9000, 0x8000, dev.get(), m->ring, m->ctx, m->scratch,
                               slots,  0,      0,         0,       0};
        const int32_t status = fqw_sc_cqp_init(&cqp, &info);
        // The SD buffer gets a made-up device address, 0x7700, beside its host pointer. The low
        // eight bits of that address are zero, which leaves room for the function id that an SD
        // update puts into the same word.
        cqp.sdbuf = {m->sdbuf, 0x7700, sizeof m->sdbuf};
        return status;
    }
    // Slots are 64 bytes apart, so slot 2 begins at byte 128 of the ring.
    const uint8_t* Slot(uint32_t i) const { return m->ring + 64 * i; }
};

// Sizes 2, 6 and 4096 are refused, while 4 is taken. A ring of 4 hands out three slots and then
// null: one slot stays free so that a full ring can be told from an empty one, where head equals
// tail.
TEST(FqwControl, CqpRingSizesAndTheSlotThatStaysFree) {
    for (uint32_t size : {2u, 6u, 4096u}) {
        CqpRig rig;
        EXPECT_EQ(rig.Init(size), FQW_ERR_SIZE) << size;
    }
    CqpRig rig;
    ASSERT_EQ(rig.Init(4), FQW_SUCCESS);
    EXPECT_EQ(rig.dev->cqp, &rig.cqp);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_NE(fqw_sc_cqp_get_next_send_wqe(&rig.cqp, i), nullptr);
    EXPECT_EQ(fqw_sc_cqp_get_next_send_wqe(&rig.cqp, 3), nullptr);
    EXPECT_EQ(rig.cqp.polarity, 1u);  // flipped when slot 0 was taken
    // The second argument of the third call was 2, and it is kept under the index of the slot
    // taken, also 2.
    EXPECT_EQ(rig.m->scratch[2], 2u);
}

// Each limit is tried at its last accepted value and at the one after it. A refusal must come
// before a slot is taken, since a slot taken and left unfilled would stay in the ring as a stale
// WQE.
TEST(FqwControl, BuildersRefuseWhatTheirFieldsCannotHoldWithoutTakingASlot) {
    struct Case {
        const char* name;
        std::function<int32_t(fqw_sc_cqp*)> build;
        int32_t status;
    };
    // The lambdas capture these two records by reference and set the index only when they run, so
    // the records must outlive the table and each case has to write its own value.
    fqw_add_arp_cache_entry_info arp{};
    fqw_manage_push_page_info push{};
    const Case cases[] = {
        {"ARP index 4095",
         [&](fqw_sc_cqp* c) {
             arp.arp_index = 4095;
             return fqw_sc_add_arp_cache_entry(c, &arp, 0, false);
         },
         FQW_SUCCESS},
        {"ARP index 4096",
         [&](fqw_sc_cqp* c) {
             arp.arp_index = 4096;
             return fqw_sc_add_arp_cache_entry(c, &arp, 0, false);
         },
         FQW_ERR_ARP_INDEX},
        {"ARP delete 4096",
         [](fqw_sc_cqp* c) { return fqw_sc_del_arp_cache_entry(c, 0, 4096, false); },
         FQW_ERR_ARP_INDEX},
        {"HMC PM VF 126",
         [](fqw_sc_cqp* c) { return fqw_sc_manage_hmc_pm_func_table(c, 0, 126, false, false); },
         FQW_SUCCESS},
        {"HMC PM VF 127",
         [](fqw_sc_cqp* c) { return fqw_sc_manage_hmc_pm_func_table(c, 0, 127, false, false); },
         FQW_ERR_VF_INDEX},
        {"push page 1023",
         [&](fqw_sc_cqp* c) {
             push.push_idx = 1023;
             return fqw_sc_manage_push_page(c, &push, 0, false);
         },
         FQW_SUCCESS},
        {"push page 1024",
         [&](fqw_sc_cqp* c) {
             push.push_idx = 1024;
             return fqw_sc_manage_push_page(c, &push, 0, false);
         },
         FQW_ERR_PUSH_PAGE_INDEX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case makes the head start at 0, so 1 afterwards means exactly one
        // slot was taken and slot 0 holds the WQE.
        CqpRig rig;
        ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
        EXPECT_EQ(c.build(&rig.cqp), c.status);
        EXPECT_EQ(rig.cqp.sq_ring.head, c.status == FQW_SUCCESS ? 1u : 0u);
        if (c.status == FQW_SUCCESS) {
            // Bit 63 of the word at byte 24 is the valid bit. It is 1 here because taking slot 0
            // flips the polarity from 0 to 1.
            EXPECT_EQ(fqw_get_field(Word(rig.Slot(0), 24), 63, 1), 1u);
        }
    }
    // The header of an accepted push page carries the index in its 10 bits.
    CqpRig rig;
    ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
    push.push_idx = 1023;
    ASSERT_EQ(fqw_sc_manage_push_page(&rig.cqp, &push, 0, false), FQW_SUCCESS);
    EXPECT_EQ(fqw_get_field(Word(rig.Slot(0), 24), 0, 32), 1023u);
}

// A second flush of the same receive queue still answers success but posts nothing, so the head
// stays at 1. The ready-to-receive part then writes straight into the queue's own send memory, not
// into the CQP ring.
TEST(FqwControl, AQueueIsFlushedOnceAndReadToRemoteCarriesItsMarks) {
    CqpRig rig;
    ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
    alignas(128) uint8_t sq[128] = {};
    fqw_sc_qp qp{};
    qp.dev = rig.dev.get();
    qp.qp_uk.qp_id = 5;
    qp.qp_uk.sq_base = sq;
    // This polarity ends up in bit 63 of the send WQE's last word, checked at the end of the test.
    qp.qp_uk.swqe_polarity = 1;
    fqw_qp_flush_info flush{};
    flush.rq = 1;
    ASSERT_EQ(fqw_sc_qp_flush_wqes(&qp, &flush, 0, false), FQW_SUCCESS);
    EXPECT_EQ(rig.cqp.sq_ring.head, 1u);
    EXPECT_EQ(fqw_get_field(Word(rig.Slot(0), 24), 61, 1), 1u);
    ASSERT_EQ(fqw_sc_qp_flush_wqes(&qp, &flush, 0, false), FQW_SUCCESS);
    EXPECT_EQ(rig.cqp.sq_ring.head, 1u);
    fqw_sc_send_rtr(&qp, true);
    EXPECT_EQ(Word(sq, 8), uint64_t{0xABCD} << 32);
    EXPECT_EQ(Word(sq, 24), 0x1234 | uint64_t{FQW_OP_RDMA_READ} << 32 | uint64_t{1} << 63);
}

// Three of the eleven entries fit in the WQE itself, at bytes 0, 32 and 48, and the other eight
// fill the 128-byte buffer exactly.
TEST(FqwControl, AnSdUpdateOfElevenEntriesPutsEightInTheBuffer) {
    CqpRig rig;
    ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
    fqw_update_sds_info info{};
    info.cnt = 11;
    info.hmc_fn_id = 3;
    for (uint32_t i = 0; i < 11; ++i)
        fqw_fill_sd_set_entry(0x100000 * (i + 1), i, FQW_SD_TYPE_PAGED, &info.entry[i]);
    ASSERT_EQ(fqw_sc_update_pe_sds(rig.dev.get(), &info, 0), FQW_SUCCESS);
    const uint8_t* wqe = rig.Slot(0);
    EXPECT_EQ(Word(wqe, 0), 0x80008000u);
    // The data word is the entry's address joined with its low flag bits: entry 0 has 0x100000 and
    // 0x801, giving 0x100801.
    EXPECT_EQ(Word(wqe, 8), 0x100000u | 0x801);
    // Entries 1 and 2 carry bit 63 in their command words here, while entry 0 and the buffered
    // entries do not.
    EXPECT_EQ(Word(wqe, 32), (0x80008001u | uint64_t{1} << 63));
    EXPECT_EQ(Word(wqe, 48), (0x80008002u | uint64_t{1} << 63));
    // The buffer's device address shares this word with the function id: 0x7700 and 3 give 0x7703.
    EXPECT_EQ(Word(wqe, 16), 0x7700u | 3);
    // The low four bits of the header count only the buffered entries, 11 - 3 = 8.
    EXPECT_EQ(fqw_get_field(Word(wqe, 24), 0, 4), 8u);
    EXPECT_EQ(fqw_get_field(Word(wqe, 24), 32, 6), FQW_CQP_OP_UPDATE_PE_SDS);
    for (uint32_t i = 0; i < 8; ++i) {
        // Buffer position i holds entry i + 3. Position 0 therefore has index 3 and address
        // 0x400000, and position 7 has index 10 and address 0xB00000.
        EXPECT_EQ(Word(rig.m->sdbuf, 16 * i), 0x80008000u | (i + 3));
        EXPECT_EQ(Word(rig.m->sdbuf, 16 * i + 8), 0x100000u * (i + 4) | 0x801);
    }
}

// Twelve entries would leave nine for the buffer, 144 bytes where it has 128. Both the builder and
// the call above it must refuse that before touching the ring.
TEST(FqwControl, AnSdUpdateOfMoreEntriesThanTheBufferHoldsIsRefusedWithoutASlot) {
    CqpRig rig;
    ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
    const std::vector<uint8_t> sdbuf(rig.m->sdbuf, rig.m->sdbuf + sizeof rig.m->sdbuf);
    for (const uint32_t count : {12u, 18u}) {
        SCOPED_TRACE(count);
        fqw_update_sds_info info{};
        info.cnt = count;
        EXPECT_EQ(fqw_sc_update_pe_sds(rig.dev.get(), &info, 0), FQW_ERR_PARAM);
        EXPECT_EQ(fqw_update_pe_sds(rig.dev.get(), &info, 0), FQW_ERR_PARAM);
        EXPECT_EQ(rig.cqp.sq_ring.head, 0u);
    }
    EXPECT_EQ(std::vector<uint8_t>(rig.m->sdbuf, rig.m->sdbuf + sizeof rig.m->sdbuf), sdbuf);
}

// The completion carries the address of the CQP record it belongs to, and the check is on that
// address, not on the contents: a byte-for-byte copy of the right record is still refused.
TEST(FqwControl, ACompletionNamingAnotherRecordIsNotTaken) {
    CqpRig rig;
    ASSERT_EQ(rig.Init(4), FQW_SUCCESS);
    alignas(64) uint8_t ring[4 * 64] = {};
    uint64_t shadow[8] = {};
    fqw_sc_cq ccq{};
    fqw_ccq_init_info info{};
    info.dev = rig.dev.get();
    info.cq_base = ring;
    info.shadow_area = shadow;
    info.num_elem = 4;
    info.avoid_mem_cflct = 1;
    ASSERT_EQ(fqw_sc_ccq_init(&ccq, &info), FQW_SUCCESS);
    fqw_sc_cqp other = rig.cqp;  // a record that looks right but is not the device's CQP
    // The record's address is at byte 8 of the entry and the valid bit is bit 63 of the word at
    // byte 24. Without the valid bit the entry would not count as a completion at all.
    const uint64_t words[4] = {0, reinterpret_cast<uintptr_t>(&other), 0, uint64_t{1} << 63};
    std::memcpy(ring, words, sizeof words);
    fqw_ccq_cqe_info got{};
    EXPECT_EQ(fqw_sc_ccq_get_cqe_info(&ccq, &got), FQW_ERR_BAD_PTR);
    // The refused entry is not consumed, so the same entry can be corrected in place and read
    // again below.
    EXPECT_EQ(ccq.cq_uk.cq_ring.head, 0u);
    const uint64_t mine = reinterpret_cast<uintptr_t>(&rig.cqp);
    std::memcpy(ring + 8, &mine, 8);
    EXPECT_EQ(fqw_sc_ccq_get_cqe_info(&ccq, &got), FQW_SUCCESS);
    EXPECT_EQ(ccq.cq_uk.cq_ring.head, 1u);
}

TEST(FqwControl, ACommitAnswerOfCountZeroKeepsTheHostsCount) {
    fqw_hmc_obj_info obj[FQW_HMC_IW_MAX] = {};
    // A starting count of 40 tells a count that was kept from one overwritten with the answer's
    // zero.
    for (auto& o : obj) o.cnt = 40;
    uint64_t buf[16] = {};
    buf[0] = uint64_t{2} << 32 | 128;  // base 2 x 512, count 128
    buf[1] = uint64_t{8} << 32;        // base 8 x 512, count kept
    ASSERT_EQ(fqw_sc_parse_fpm_commit_buf(buf, obj), FQW_SUCCESS);
    EXPECT_EQ(obj[0].cnt, 128u);
    EXPECT_EQ(obj[0].base, 1024u);
    EXPECT_EQ(obj[1].cnt, 40u);
    EXPECT_EQ(obj[1].base, 4096u);
}

// The hook is a plain function pointer and can't capture, so the counts go into a global that has
// to be cleared before each run.
std::vector<uint32_t> g_requests;
int32_t RecordRequest(fqw_sc_dev*, fqw_update_sds_info* info) {
    g_requests.push_back(info->cnt);
    return FQW_SUCCESS;
}

// One request takes at most eleven SDs, three in the WQE and eight in the buffer, so 23 become 11
// + 11 + 1. The last, partly filled group must be sent too.
TEST(FqwControl, TwentyThreeSdsAreProgrammedInRequestsOfElevenElevenAndOne) {
    CqpRig rig;
    ASSERT_EQ(rig.Init(16), FQW_SUCCESS);
    // Replaces the request hook after init, so the grouping is seen without anything being posted
    // to the ring.
    rig.cqp.process_cqp_sds = RecordRequest;
    std::vector<fqw_hmc_sd_entry> sds(23);
    for (auto& sd : sds) {
        sd.valid = 1;
        sd.entry_type = FQW_SD_TYPE_PAGED;
    }
    auto info = std::make_unique<fqw_hmc_info>();
    info->sd_table.sd_cnt = 23;
    info->sd_table.sd_entry = sds.data();
    g_requests.clear();
    ASSERT_EQ(fqw_hmc_sd_grp(rig.dev.get(), info.get(), 0, 23, true), FQW_SUCCESS);
    EXPECT_EQ(g_requests, (std::vector<uint32_t>{11, 11, 1}));
    g_requests.clear();
    ASSERT_EQ(fqw_hmc_sd_grp(rig.dev.get(), info.get(), 0, 23, false), FQW_SUCCESS);
    EXPECT_TRUE(g_requests.empty());  // a clear takes only SDs no longer valid
}

// A 4 KB chunk is 512 entries of 8 bytes and must begin on a 4 KB boundary. Base 0x10800 is entry
// 8448, which is 256 past a multiple of 512, so the first 4 KB chunk begins 256 entries in. The
// smaller chunks follow the last 4 KB one, at entry 256 + 512 = 768 in that case and at 1024 when
// the base is 0.
TEST(FqwControl, PageListEntriesSplitIntoChunksOfBothSizes) {
    struct Case {
        uint32_t count;
        uint64_t base;
        int32_t status;
        uint32_t chunks4k, chunks256, first4k;
    };
    for (const Case c :
         {Case{2048, 0, FQW_SUCCESS, 2, 32, 0}, Case{2048, 0x10800, FQW_SUCCESS, 1, 32, 256},
          Case{1536, 0, FQW_ERR_SIZE, 0, 0, 0}, Case{1000, 0, FQW_ERR_SIZE, 0, 0, 0}}) {
        SCOPED_TRACE(c.count);
        auto dev = std::make_unique<fqw_sc_dev>();
        dev->dev_uk.signature = FQW_DEV_SIGNATURE;
        fqw_hmc_obj_info obj[FQW_HMC_IW_MAX] = {};
        obj[FQW_HMC_IW_PBLE] = {c.base, 0, c.count, 8};
        auto info = std::make_unique<fqw_hmc_info>();
        info->signature = FQW_HMC_SIGNATURE;
        info->hmc_obj = obj;
        fqw_pble_info pble{};
        dev->hmc_info = info.get();
        dev->pble_info = &pble;
        ASSERT_EQ(fqw_sc_pf_hmc_init_pble(dev.get()), c.status);
        // A refused count has no split to look at.
        if (c.status != FQW_SUCCESS) continue;
        EXPECT_EQ(pble.type_info[FQW_CHUNK_4K].max_chunk_cnt, c.chunks4k);
        EXPECT_EQ(pble.type_info[FQW_CHUNK_4K].first_fpm_idx, c.first4k);
        EXPECT_EQ(pble.type_info[FQW_CHUNK_256].max_chunk_cnt, c.chunks256);
        EXPECT_EQ(pble.type_info[FQW_CHUNK_256].first_fpm_idx, c.first4k + 512 * c.chunks4k);
        // Chunk indexes begin at 0, so -1 means that none has been added yet.
        EXPECT_EQ(pble.type_info[FQW_CHUNK_4K].last_added_chunk, -1);
        // A chunk index at the maximum is refused.
        EXPECT_EQ(fqw_sc_pfvf_hmc_free_pble(dev.get(), FQW_CHUNK_4K, c.chunks4k),
                  FQW_ERR_PBL_INDEX);
    }
}

}  // namespace
