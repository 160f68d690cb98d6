#include "pax/adapters/module7/hqd_controlq.h"

#include <cstring>

#include "pax/adapters/module7/hqd_common.h"
#include "pax/adapters/module7/hqd_osdep.h"
#include "pax/src/paxdebug.h"

namespace {

constexpr uint64_t kDumpMask = 0x8000000;
constexpr uint32_t kHandshakeTries = 10;
constexpr uint32_t kHandshakeDelayMs = 100;
constexpr uint32_t kSlowDeviceDelayMs = 10;

hqd_aq_desc* RingDesc(hqd_ctl_q_ring* ring, uint16_t index) {
    return static_cast<hqd_aq_desc*>(ring->desc_buf.va) + index;
}

uint16_t ArmFlags(const hqd_ctl_q_info* q) {
    return static_cast<uint16_t>(
        HQD_AQ_FLAG_BUF | (q->receive_buffer_size > HQD_AQ_LARGE_BUFFER ? HQD_AQ_FLAG_LB : 0));
}

// Hands one receive slot back to the hardware: an empty descriptor naming its buffer.
void ArmReceiveSlot(hqd_ctl_q_info* q, uint16_t index) {
    hqd_ctl_q_ring* ring = &q->receive_ring;
    hqd_aq_desc desc{};
    desc.flags = ArmFlags(q);
    desc.datalen = static_cast<uint16_t>(ring->bufs[index].size);
    desc.addr_high = static_cast<uint32_t>(ring->bufs[index].pa >> 32);
    desc.addr_low = static_cast<uint32_t>(ring->bufs[index].pa);
    hqd_osdep_copy(RingDesc(ring, index), &desc, sizeof desc, HQD_NONDMA_TO_DMA);
}

void FreeBuffers(hqd_hw* hw, hqd_ctl_q_ring* ring, uint16_t count) {
    if (ring->bufs != nullptr)
        for (uint16_t i = 0; i < count; ++i) hqd_osdep_free_dma(hw, &ring->bufs[i]);
    hqd_heap_free(ring->dma_head);
    ring->dma_head = ring->bufs = nullptr;
}

// The descriptor ring, the buffer records and one DMA buffer per entry.
int32_t AllocRing(hqd_hw* hw, hqd_ctl_q_ring* ring, uint16_t entries, uint16_t buffer_size,
                  bool details) {
    if (hqd_osdep_alloc_dma(hw, &ring->desc_buf, entries * uint32_t{sizeof(hqd_aq_desc)}, 0) ==
        nullptr)
        return HQD_ERR_NO_MEMORY;
    hqd_osdep_set(ring->desc_buf.va, 0, ring->desc_buf.size, HQD_DMA_MEM);
    if (details) {
        ring->details = static_cast<hqd_sq_cmd_details*>(
            hqd_heap_alloc(entries * uint32_t{sizeof(hqd_sq_cmd_details)}));
        if (ring->details == nullptr) {
            hqd_osdep_free_dma(hw, &ring->desc_buf);
            return HQD_ERR_NO_MEMORY;
        }
    }
    ring->dma_head =
        static_cast<hqd_dma_mem*>(hqd_heap_alloc(entries * uint32_t{sizeof(hqd_dma_mem)}));
    ring->bufs = ring->dma_head;
    bool ok = ring->bufs != nullptr;
    for (uint16_t i = 0; ok && i < entries; ++i) {
        if (hqd_osdep_alloc_dma(hw, &ring->bufs[i], buffer_size, 0) == nullptr) {
            FreeBuffers(hw, ring, i);
            ok = false;
        }
    }
    if (!ok) {
        hqd_heap_free(ring->details);
        ring->details = nullptr;
        hqd_heap_free(ring->dma_head);
        ring->dma_head = ring->bufs = nullptr;
        hqd_osdep_free_dma(hw, &ring->desc_buf);
        return HQD_ERR_NO_MEMORY;
    }
    return HQD_SUCCESS;
}

int32_t ProgramRegs(hqd_hw* hw, hqd_ctl_q_ring* ring, uint16_t entries, bool receive) {
    hqd_wr32(hw, ring->head, 0);
    hqd_wr32(hw, ring->tail, 0);
    hqd_wr32(hw, ring->len, entries | HQD_AQ_LEN_ENABLE);
    hqd_wr32(hw, ring->bal, static_cast<uint32_t>(ring->desc_buf.pa));
    hqd_wr32(hw, ring->bah, static_cast<uint32_t>(ring->desc_buf.pa >> 32));
    if (receive) hqd_wr32(hw, ring->tail, entries - 1u);
    if (hqd_rd32(hw, ring->bal) != static_cast<uint32_t>(ring->desc_buf.pa))
        return HQD_ERR_ADMIN_QUEUE_ERROR;
    return HQD_SUCCESS;
}

void SetAdminQueueRegisters(hqd_ctl_q_info* q) {
    hqd_ctl_q_ring& sq = q->send_ring;
    sq.head = HQD_PF_ATQH;
    sq.tail = HQD_PF_ATQT;
    sq.len = HQD_PF_ATQLEN;
    sq.bah = HQD_PF_ATQBAH;
    sq.bal = HQD_PF_ATQBAL;
    sq.len_mask = HQD_AQ_LEN_MASK;
    sq.len_ena_mask = HQD_AQ_LEN_ENABLE;
    sq.head_mask = HQD_AQ_HEAD_MASK;
    hqd_ctl_q_ring& rq = q->receive_ring;
    rq.head = HQD_PF_ARQH;
    rq.tail = HQD_PF_ARQT;
    rq.len = HQD_PF_ARQLEN;
    rq.bah = HQD_PF_ARQBAH;
    rq.bal = HQD_PF_ARQBAL;
    rq.len_mask = HQD_AQ_LEN_MASK;
    rq.len_ena_mask = HQD_AQ_LEN_ENABLE;
    rq.head_mask = HQD_AQ_HEAD_MASK;
}

void Reprogram(hqd_hw* hw, hqd_ctl_q_info* q) {
    q->send_ring.next_to_use = q->send_ring.next_to_clean = 0;
    q->receive_ring.next_to_use = q->receive_ring.next_to_clean = 0;
    ProgramRegs(hw, &q->send_ring, q->send_entries, false);
    ProgramRegs(hw, &q->receive_ring, q->receive_entries, true);
}

int32_t CheckFirmware(hqd_hw* hw, hqd_ctl_q_info* q) {
    int32_t status = HQD_ERR_ADMIN_QUEUE_TIMEOUT;
    for (uint32_t attempt = 0; attempt < kHandshakeTries; ++attempt) {
        if (attempt != 0) {
            hqd_msec_delay(kHandshakeDelayMs);
            Reprogram(hw, q);
        }
        status = hqd_aq_get_version(hw, nullptr);
        if (status != HQD_ERR_ADMIN_QUEUE_TIMEOUT) break;
    }
    if (status != HQD_SUCCESS) return status;
    if (hw->skip_api_check != 0 || hw->api_major == 0) return HQD_SUCCESS;
    return HQD_ERR_FIRMWARE_API_VERSION;
}

// Stops one queue under its lock: the registers cleared (a PF's only), the buffers and the
// descriptor ring freed, and the send queue's command details with them.
int32_t StopRing(hqd_hw* hw, hqd_ctl_q_ring* ring, hqd_lock* lock, bool hasDetails) {
    hqd_osdep_acquire_lock(lock);
    if (ring->count == 0) {
        hqd_osdep_release_lock(lock);
        return HQD_ERR_NOT_READY;
    }
    if (hw->is_vf == 0) {
        hqd_wr32(hw, ring->head, 0);
        hqd_wr32(hw, ring->tail, 0);
        hqd_wr32(hw, ring->len, 0);
        hqd_wr32(hw, ring->bal, 0);
        hqd_wr32(hw, ring->bah, 0);
    }
    const uint16_t count = ring->count;
    ring->count = 0;
    FreeBuffers(hw, ring, count);
    if (hasDetails) {
        hqd_heap_free(ring->details);
        ring->details = nullptr;
    }
    hqd_osdep_free_dma(hw, &ring->desc_buf);
    hqd_osdep_release_lock(lock);
    return HQD_SUCCESS;
}

}  // namespace

void hqd_desc_init_direct(hqd_aq_desc* desc, uint16_t opcode) {
    std::memset(desc, 0, sizeof *desc);
    desc->opcode = opcode;
    desc->flags = HQD_AQ_FLAG_SI;
}

int32_t hqd_sq_start(hqd_hw* hw, hqd_ctl_q_info* q) {
    hqd_ctl_q_ring* ring = &q->send_ring;
    if (ring->count != 0) return HQD_ERR_NOT_READY;
    if (q->send_entries == 0 || q->send_buffer_size == 0) return HQD_ERR_CONFIG;
    ring->next_to_use = ring->next_to_clean = 0;
    int32_t status = AllocRing(hw, ring, q->send_entries, q->send_buffer_size, true);
    if (status != HQD_SUCCESS) return status;
    status = ProgramRegs(hw, ring, q->send_entries, false);
    if (status != HQD_SUCCESS) {
        FreeBuffers(hw, ring, q->send_entries);
        hqd_heap_free(ring->details);
        ring->details = nullptr;
        hqd_osdep_free_dma(hw, &ring->desc_buf);
        return status;
    }
    ring->count = q->send_entries;
    return HQD_SUCCESS;
}

int32_t hqd_rq_start(hqd_hw* hw, hqd_ctl_q_info* q) {
    hqd_ctl_q_ring* ring = &q->receive_ring;
    if (ring->count != 0) return HQD_ERR_NOT_READY;
    if (q->receive_entries == 0 || q->receive_buffer_size == 0) return HQD_ERR_CONFIG;
    ring->next_to_use = ring->next_to_clean = 0;
    int32_t status = AllocRing(hw, ring, q->receive_entries, q->receive_buffer_size, false);
    if (status != HQD_SUCCESS) return status;
    for (uint16_t i = 0; i < q->receive_entries; ++i) ArmReceiveSlot(q, i);
    status = ProgramRegs(hw, ring, q->receive_entries, true);
    if (status != HQD_SUCCESS) {
        FreeBuffers(hw, ring, q->receive_entries);
        hqd_osdep_free_dma(hw, &ring->desc_buf);
        return status;
    }
    ring->count = q->receive_entries;
    return HQD_SUCCESS;
}

int32_t hqd_sq_stop(hqd_hw* hw, hqd_ctl_q_info* q) {
    return StopRing(hw, &q->send_ring, &q->send_lock, true);
}

int32_t hqd_rq_stop(hqd_hw* hw, hqd_ctl_q_info* q) {
    return StopRing(hw, &q->receive_ring, &q->receive_lock, false);
}

int32_t hqd_ctrlq_start(hqd_hw* hw, hqd_ctl_q_info* q) {
    if (q->receive_entries == 0 || q->send_entries == 0 || q->receive_buffer_size == 0 ||
        q->send_buffer_size == 0)
        return HQD_ERR_CONFIG;
    hqd_osdep_init_lock(&q->send_lock);
    hqd_osdep_init_lock(&q->receive_lock);
    q->send_timeout = HQD_SEND_TIMEOUT_POLLS;
    int32_t status = hqd_sq_start(hw, q);
    if (status == HQD_SUCCESS) {
        status = hqd_rq_start(hw, q);
        if (status != HQD_SUCCESS) hqd_sq_stop(hw, q);
    }
    if (status != HQD_SUCCESS) {
        hqd_osdep_destroy_lock(&q->send_lock);
        hqd_osdep_destroy_lock(&q->receive_lock);
    }
    return status;
}

int32_t hqd_init_all_ctrlq(hqd_hw* hw) {
    if (hw->device_id == HQD_DEV_ID_EARLY_B) return HQD_SUCCESS;
    hqd_ctl_q_info* q = &hw->adminq;
    SetAdminQueueRegisters(q);
    int32_t status = hqd_ctrlq_start(hw, q);
    if (status != HQD_SUCCESS) return status;
    status = CheckFirmware(hw, q);
    if (status != HQD_SUCCESS) {
        hqd_rq_stop(hw, q);
        hqd_sq_stop(hw, q);
        hqd_osdep_destroy_lock(&q->send_lock);
        hqd_osdep_destroy_lock(&q->receive_lock);
    }
    return status;
}

void hqd_third_ctrlq_registers(hqd_hw* hw) {
    if (hw->device_id == HQD_DEV_ID_EARLY_B) return;
    hqd_ctl_q_ring& sq = hw->third_q.send_ring;
    sq.bal = HQD_THIRD_SQ_BAL;
    sq.bah = HQD_THIRD_SQ_BAH;
    sq.len = HQD_THIRD_SQ_LEN;
    sq.head = HQD_THIRD_SQ_HEAD;
    sq.tail = HQD_THIRD_SQ_TAIL;
    sq.len_mask = HQD_AQ_LEN_MASK;
    hqd_ctl_q_ring& rq = hw->third_q.receive_ring;
    rq.bal = HQD_THIRD_RQ_BAL;
    rq.bah = HQD_THIRD_RQ_BAH;
    rq.len = HQD_THIRD_RQ_LEN;
    rq.head = HQD_THIRD_RQ_HEAD;
    rq.tail = HQD_THIRD_RQ_TAIL;
    rq.len_mask = HQD_AQ_LEN_MASK;
    rq.head_mask = HQD_AQ_HEAD_MASK;
}

int32_t hqd_shutdown_all_ctrlq(hqd_hw* hw) {
    if (hw->device_id == HQD_DEV_ID_EARLY_B) return HQD_SUCCESS;
    hqd_ctl_q_info* q = &hw->adminq;
    hqd_sq_stop(hw, q);
    hqd_rq_stop(hw, q);
    hqd_osdep_destroy_lock(&q->send_lock);
    hqd_osdep_destroy_lock(&q->receive_lock);
    return HQD_SUCCESS;
}

uint16_t hqd_clean_sq(hqd_hw* hw, hqd_ctl_q_info* q) {
    hqd_ctl_q_ring* ring = &q->send_ring;
    if (ring->count == 0) return 0;
    uint16_t ntc = ring->next_to_clean;
    while (hqd_rd32(hw, ring->head) != ntc) {
        hqd_osdep_debug_print(hw, 0, "ntc %d head %d.\n", ntc, hqd_rd32(hw, ring->head));
        hqd_sq_cmd_details* details = &ring->details[ntc];
        if (details->routine != nullptr) {
            hqd_aq_desc copy;
            hqd_osdep_copy(&copy, RingDesc(ring, ntc), sizeof copy, HQD_DMA_TO_NONDMA);
            details->routine(hw, &copy);
        }
        hqd_osdep_set(RingDesc(ring, ntc), 0, sizeof(hqd_aq_desc), HQD_DMA_MEM);
        std::memset(details, 0, sizeof *details);
        if (++ntc == ring->count) ntc = 0;
    }
    ring->next_to_clean = ntc;
    return static_cast<uint16_t>((ring->next_to_clean > ring->next_to_use ? 0 : ring->count) +
                                 ring->next_to_clean - ring->next_to_use - 1);
}

int32_t hqd_sq_send_cmd(hqd_hw* hw, hqd_ctl_q_info* q, hqd_aq_desc* desc, void* buffer,
                        uint16_t buffer_size, const hqd_sq_cmd_details* details) {
    hqd_ctl_q_ring* ring = &q->send_ring;
    hqd_osdep_acquire_lock(&q->send_lock);
    q->send_last_retval = 0;
    int32_t status = HQD_SUCCESS;
    if (ring->count == 0) {
        hqd_osdep_debug_print(hw, 0, "Control Send queue not initialized.\n");
        hqd_osdep_release_lock(&q->send_lock);
        return HQD_ERR_QUEUE_EMPTY;
    }
    const uint32_t head = hqd_rd32(hw, ring->head);
    if (head >= q->send_entries) {
        hqd_osdep_debug_print(hw, 0, "head overrun at %d in the Control Send Queue ring\n", head);
        hqd_osdep_release_lock(&q->send_lock);
        return HQD_ERR_QUEUE_EMPTY;
    }
    hqd_sq_cmd_details* slot = &ring->details[ring->next_to_use];
    if (details != nullptr)
        *slot = *details;
    else
        std::memset(slot, 0, sizeof *slot);
    if (buffer_size > q->send_buffer_size) {
        hqd_osdep_debug_print(hw, 0, "Invalid buffer size for Control Send queue: %d.\n",
                              buffer_size);
        hqd_osdep_release_lock(&q->send_lock);
        return HQD_ERR_INVALID_SIZE;
    }
    if (hqd_clean_sq(hw, q) == 0) {
        hqd_osdep_debug_print(hw, 0, "Error: Control Send Queue is full.\n");
        hqd_osdep_release_lock(&q->send_lock);
        return HQD_ERR_ADMIN_QUEUE_FULL;
    }
    const uint16_t index = ring->next_to_use;
    hqd_aq_desc* onRing = RingDesc(ring, index);
    hqd_osdep_copy(onRing, desc, sizeof *desc, HQD_NONDMA_TO_DMA);
    hqd_dma_mem* dma = &ring->bufs[index];
    if (buffer != nullptr) {
        hqd_osdep_copy(dma->va, buffer, buffer_size, HQD_NONDMA_TO_DMA);
        hqd_aq_desc placed;
        hqd_osdep_copy(&placed, onRing, sizeof placed, HQD_DMA_TO_NONDMA);
        placed.datalen = buffer_size;
        placed.addr_high = static_cast<uint32_t>(dma->pa >> 32);
        placed.addr_low = static_cast<uint32_t>(dma->pa);
        hqd_osdep_copy(onRing, &placed, sizeof placed, HQD_NONDMA_TO_DMA);
    }
    hqd_osdep_debug_print(hw, 0, "Control Send queue desc and buffer:\n");
    hqd_debug_cq(hw, kDumpMask, onRing, buffer, buffer_size);
    if (hw->slow_device != 0) hqd_msec_delay(kSlowDeviceDelayMs);
    if (++ring->next_to_use == ring->count) ring->next_to_use = 0;
    hqd_wr32(hw, ring->tail, ring->next_to_use);

    bool done = false;
    hqd_aq_desc written{};
    for (uint32_t polls = 0; polls < q->send_timeout; ++polls) {
        hqd_osdep_copy(&written, onRing, sizeof written, HQD_DMA_TO_NONDMA);
        if (hqd_rd32(hw, ring->head) == ring->next_to_use) {
            done = true;
            break;
        }
        hqd_msec_delay(1);
    }
    if (done) {
        hqd_osdep_copy(&written, onRing, sizeof written, HQD_DMA_TO_NONDMA);
        *desc = written;
        if (buffer != nullptr) hqd_osdep_copy(buffer, dma->va, buffer_size, HQD_DMA_TO_NONDMA);
        uint32_t retval = written.retval;
        if (retval != 0) {
            hqd_osdep_debug_print(hw, 0, "Control Send Queue command completed with error 0x%X.\n",
                                  retval);
            retval &= 0xFF;
        }
        status = retval == 0 ? HQD_SUCCESS : HQD_ERR_ADMIN_QUEUE_ERROR;
        q->send_last_retval = retval;
    }
    hqd_osdep_debug_print(hw, 0, "AQTX: desc and buffer writeback:\n");
    hqd_debug_cq(hw, kDumpMask, onRing, buffer, buffer_size);
    if (slot->wb_desc != nullptr)
        hqd_osdep_copy(slot->wb_desc, onRing, sizeof(hqd_aq_desc), HQD_DMA_TO_NONDMA);
    if (!done) {
        hqd_osdep_debug_print(hw, 0, "Control Send Queue Writeback timeout.\n");
        status = HQD_ERR_ADMIN_QUEUE_TIMEOUT;
    }
    hqd_osdep_release_lock(&q->send_lock);
    return status;
}

int32_t hqd_clean_rq_elem(hqd_hw* hw, hqd_ctl_q_info* q, hqd_rq_event_info* event,
                          uint16_t* pending) {
    hqd_ctl_q_ring* ring = &q->receive_ring;
    std::memset(&event->desc, 0, sizeof event->desc);
    hqd_osdep_acquire_lock(&q->receive_lock);
    if (ring->count == 0) {
        hqd_osdep_debug_print(hw, 0, "Control Receive queue not initialized.\n");
        hqd_osdep_release_lock(&q->receive_lock);
        return HQD_ERR_QUEUE_EMPTY;
    }
    int32_t status = HQD_SUCCESS;
    const uint16_t ntu = static_cast<uint16_t>(hqd_rd32(hw, ring->head) & ring->head_mask);
    if (ntu == ring->next_to_clean) {
        status = HQD_ERR_ADMIN_QUEUE_NO_WORK;
    } else {
        const uint16_t index = ring->next_to_clean;
        hqd_aq_desc desc;
        hqd_osdep_copy(&desc, RingDesc(ring, index), sizeof desc, HQD_DMA_TO_NONDMA);
        if ((desc.flags & HQD_AQ_FLAG_ERR) != 0) {
            status = HQD_ERR_ADMIN_QUEUE_ERROR;
            q->receive_last_retval = desc.retval;
            hqd_osdep_debug_print(hw, 0, "Control Receieve Queue Event received with error 0x%X.\n",
                                  desc.retval);
        }
        event->desc = desc;
        uint16_t length = desc.datalen < event->buf_len ? desc.datalen : event->buf_len;
        // The hardware cannot hand over more than the slot's buffer holds.
        if (length > ring->bufs[index].size) length = static_cast<uint16_t>(ring->bufs[index].size);
        event->msg_len = length;
        if (event->msg_buf != nullptr && length != 0)
            hqd_osdep_copy(event->msg_buf, ring->bufs[index].va, length, HQD_DMA_TO_NONDMA);
        hqd_osdep_debug_print(hw, 0, "AQRX: desc and buffer:\n");
        hqd_debug_cq(hw, kDumpMask, &desc, event->msg_buf, length);
        ArmReceiveSlot(q, index);
        hqd_wr32(hw, ring->tail, index);
        if (++ring->next_to_clean == q->receive_entries) ring->next_to_clean = 0;
        ring->next_to_use = ntu;
    }
    if (pending != nullptr)
        *pending = static_cast<uint16_t>((ntu < ring->next_to_clean ? ring->count : 0) + ntu -
                                         ring->next_to_clean);
    hqd_osdep_release_lock(&q->receive_lock);
    return status;
}

void hqd_debug_cq(hqd_hw* hw, uint64_t mask, const hqd_aq_desc* desc, const void* buffer,
                  uint16_t buffer_length) {
    if ((mask & hw->debug_mask) == 0 || desc == nullptr) return;
    hqd_aq_desc d;
    hqd_osdep_copy(&d, desc, sizeof d, HQD_NONDMA_TO_NONDMA);
    hqd_osdep_debug_print(hw, 0,
                          "CQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
                          d.opcode, d.flags, d.datalen, d.retval);
    hqd_osdep_debug_print(hw, 0, "\tcookie (h,l) 0x%08X 0x%08X\n", d.cookie_high, d.cookie_low);
    hqd_osdep_debug_print(hw, 0, "\tparam (0,1)  0x%08X 0x%08X\n", d.param0, d.param1);
    hqd_osdep_debug_print(hw, 0, "\taddr (h,l)   0x%08X 0x%08X\n", d.addr_high, d.addr_low);
    if (buffer == nullptr || d.datalen == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint16_t length = d.datalen < buffer_length ? d.datalen : buffer_length;
    hqd_osdep_debug_print(hw, 0, "CQ CMD Buffer:\n");
    for (uint32_t at = 0; at < length; at += 16) {
        uint8_t line[16] = {};
        const uint32_t n = length - at < 16 ? length - at : 16;
        std::memcpy(line, bytes + at, n);
        hqd_osdep_debug_print(hw, 0,
                              "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                              "%02X %02X %02X %02X %02X \n",
                              at, line[0], line[1], line[2], line[3], line[4], line[5], line[6],
                              line[7], line[8], line[9], line[10], line[11], line[12], line[13],
                              line[14], line[15]);
    }
}
