#include "chipcode/fty/fty_adminq.h"

#include <cstring>

#include "chipcode/fty/fty_common.h"
#include "chipcode/fty/fty_nvm.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_osdep.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"

namespace {

fty_aq_desc* RingSlot(const fty_adminq_ring& ring, uint16_t index) {
    return static_cast<fty_aq_desc*>(ring.desc_buf.va) + index;
}

fty_asq_cmd_details* DetailsSlot(const fty_adminq_ring& ring, uint16_t index) {
    return static_cast<fty_asq_cmd_details*>(ring.cmd_buf.va) + index;
}

void SetBufferAddress(fty_aq_desc* desc, uint64_t pa) {
    fty_aq_set32(desc, 24, static_cast<uint32_t>(pa >> 32));
    fty_aq_set32(desc, 28, static_cast<uint32_t>(pa));
}

// Frees what the ring holds; buffers with physical address 0 were never had when
// `skip_unallocated` is set.
void FreeRing(fty_hw* hw, fty_adminq_ring* ring, bool skip_unallocated) {
    if (ring->bufs != nullptr) {
        for (uint16_t i = 0; i < ring->dma_head.size / sizeof(fty_dma_mem); ++i) {
            fty_dma_mem* buf = &ring->bufs[i];
            if (buf->va == nullptr || (skip_unallocated && buf->pa == 0)) continue;
            fty_osdep_free_dma(hw, buf);
        }
    }
    if (ring->cmd_buf.va != nullptr) fty_osdep_free(hw, &ring->cmd_buf);
    if (ring->desc_buf.va != nullptr) fty_osdep_free_dma(hw, &ring->desc_buf);
    if (ring->dma_head.va != nullptr) fty_osdep_free(hw, &ring->dma_head);
    ring->bufs = nullptr;
}

// Ring memory: the descriptor ring and one buffer record per slot, each with its DMA buffer.
int32_t AllocateRing(fty_hw* hw, fty_adminq_ring* ring, uint16_t entries, uint16_t buf_size,
                     bool details) {
    int32_t status = fty_osdep_alloc_dma(hw, &ring->desc_buf, 0,
                                         uint64_t{entries} * sizeof(fty_aq_desc), FTY_AQ_ALIGNMENT);
    if (status != FTY_SUCCESS) return status;
    if (details) {
        status = fty_osdep_alloc(hw, &ring->cmd_buf, entries * sizeof(fty_asq_cmd_details));
        if (status != FTY_SUCCESS) {
            FreeRing(hw, ring, false);
            return status;
        }
    }
    status = fty_osdep_alloc(hw, &ring->dma_head, entries * sizeof(fty_dma_mem));
    if (status != FTY_SUCCESS) {
        FreeRing(hw, ring, false);
        return status;
    }
    ring->bufs = static_cast<fty_dma_mem*>(ring->dma_head.va);
    for (uint16_t i = 0; i < entries; ++i) {
        status = fty_osdep_alloc_dma(hw, &ring->bufs[i], 0, buf_size, FTY_AQ_ALIGNMENT);
        if (status != FTY_SUCCESS) {
            FreeRing(hw, ring, false);
            return status;
        }
    }
    return FTY_SUCCESS;
}

void ProgramRing(fty_hw* hw, const fty_adminq_ring& ring, uint16_t entries) {
    fty_wr32(hw, ring.head, 0);
    fty_wr32(hw, ring.tail, 0);
    fty_wr32(hw, ring.len, entries | FTY_AQ_LEN_ENABLE);
    fty_wr32(hw, ring.bal, static_cast<uint32_t>(ring.desc_buf.pa));
    fty_wr32(hw, ring.bah, static_cast<uint32_t>(ring.desc_buf.pa >> 32));
}

bool BaseReadsBack(fty_hw* hw, const fty_adminq_ring& ring) {
    return fty_rd32(hw, ring.bal) == static_cast<uint32_t>(ring.desc_buf.pa);
}

// Hands receive slot `index` to the firmware: an empty descriptor naming the slot's buffer.
void ArmReceiveSlot(fty_hw* hw, uint16_t index) {
    const fty_adminq_ring& arq = hw->aq.arq;
    fty_aq_desc desc{};
    desc.flags = FTY_AQ_FLAG_BUF;
    if (hw->aq.arq_buf_size > FTY_AQ_LARGE_BUF) desc.flags |= FTY_AQ_FLAG_LB;
    desc.datalen = static_cast<uint16_t>(arq.bufs[index].size);
    SetBufferAddress(&desc, arq.bufs[index].pa);
    fty_osdep_copy(RingSlot(arq, index), &desc, sizeof desc, FTY_COPY_TO_DMA);
}

bool HeadReached(fty_hw* hw) {
    return fty_rd32(hw, hw->aq.asq.head) == hw->aq.asq.next_to_use;
}

int32_t SendLocked(fty_hw* hw, fty_aq_desc* desc, void* buffer, uint16_t buffer_size,
                   fty_asq_cmd_details* details) {
    fty_adminq_info& aq = hw->aq;
    fty_adminq_ring& asq = aq.asq;
    aq.asq_last_status = 0;
    if (asq.count == 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQTX: Admin queue not initialized.\n");
        return FTY_ERR_QUEUE_NOT_SET_UP;
    }
    const uint32_t head = fty_rd32(hw, asq.head);
    if (head >= aq.asq_entries) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQTX: head overrun at %d\n", head);
        return FTY_ERR_QUEUE_NOT_SET_UP;
    }
    fty_asq_cmd_details* slot_details = DetailsSlot(asq, asq.next_to_use);
    if (details != nullptr) {
        *slot_details = *details;
        if (details->cookie != 0) {
            desc->cookie_high = static_cast<uint32_t>(details->cookie >> 32);
            desc->cookie_low = static_cast<uint32_t>(details->cookie);
        }
        desc->flags =
            static_cast<uint16_t>((desc->flags & ~details->flags_off) | details->flags_on);
    } else {
        std::memset(slot_details, 0, sizeof *slot_details);
    }
    if (buffer_size > aq.asq_buf_size) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQTX: Invalid buffer size: %d.\n",
                              buffer_size);
        return FTY_ERR_INVALID_SIZE;
    }
    const bool async = details != nullptr && details->async != 0;
    const bool postpone = details != nullptr && details->postpone != 0;
    if (postpone && !async) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                              "AQTX: Async flag not set along with postpone flag");
        return FTY_ERR_PARAM;
    }
    if (fty_aq_reclaim_send_slots(hw) == 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQTX: Error queue is full.\n");
        return FTY_ERR_AQ_FULL;
    }

    const uint16_t index = asq.next_to_use;
    fty_aq_desc* ring_slot = RingSlot(asq, index);
    fty_aq_desc local{};
    fty_osdep_copy(ring_slot, desc, sizeof *desc, FTY_COPY_TO_DMA);
    fty_osdep_copy(&local, ring_slot, sizeof local, FTY_COPY_FROM_DMA);
    fty_dma_mem* slot_buffer = &asq.bufs[index];
    if (buffer != nullptr) {
        fty_osdep_copy(slot_buffer->va, buffer, buffer_size, FTY_COPY_TO_DMA);
        local.datalen = buffer_size;
        SetBufferAddress(&local, slot_buffer->pa);
        fty_osdep_copy(ring_slot, &local, sizeof local, FTY_COPY_TO_DMA);
    }
    fty_osdep_debug_print(hw, FTY_DEBUG_AQ_DUMP, "AQTX: desc and buffer:\n");
    fty_aq_dump_descriptor(hw, FTY_DEBUG_AQ_DUMP, &local, buffer, buffer_size);

    if (hw->slow_platform) PaxSleepMilliseconds(FTY_AQ_SLOW_DOORBELL_MS);
    asq.next_to_use = static_cast<uint16_t>(asq.next_to_use + 1);
    if (asq.next_to_use == asq.count) asq.next_to_use = 0;
    if (!postpone) fty_wr32(hw, asq.tail, asq.next_to_use);

    if (!async && !postpone) {
        for (uint32_t poll = 0; poll < aq.asq_timeout_ms; ++poll) {
            fty_osdep_copy(&local, ring_slot, sizeof local, FTY_COPY_FROM_DMA);
            if (HeadReached(hw)) break;
            PaxSleepMilliseconds(1);
        }
    }

    int32_t status = FTY_SUCCESS;
    const bool completed = HeadReached(hw);
    if (completed) {
        fty_osdep_copy(desc, ring_slot, sizeof *desc, FTY_COPY_FROM_DMA);
        if (buffer != nullptr)
            fty_osdep_copy(buffer, slot_buffer->va, buffer_size, FTY_COPY_FROM_DMA);
        uint32_t retval = desc->retval;
        if (retval != 0) {
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS,
                                  "AQTX: Command completed with error 0x%X.\n", retval);
            retval &= 0xFF;
        }
        status = retval == 0 ? FTY_SUCCESS : FTY_ERR_AQ_ERROR;
        aq.asq_last_status = retval;
    }
    fty_osdep_debug_print(hw, FTY_DEBUG_AQ_DUMP, "AQTX: desc and buffer writeback:\n");
    fty_aq_dump_descriptor(hw, FTY_DEBUG_AQ_DUMP, desc, buffer, buffer_size);
    if (details != nullptr && details->wb_desc != nullptr) {
        if (completed)
            fty_osdep_copy(details->wb_desc, ring_slot, sizeof *ring_slot, FTY_COPY_FROM_DMA);
        else
            *details->wb_desc = local;
    }
    if (!completed && !async && !postpone) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQTX: Writeback timeout.\n");
        status = FTY_ERR_AQ_TIMEOUT;
    }
    return status;
}

}  // namespace

// ---- Queues --------------------------------------------------------------------------------

void fty_aq_set_register_offsets(fty_hw* hw) {
    const fty_aq_register_set* send = &FTY_PF_ASQ;
    const fty_aq_register_set* receive = &FTY_PF_ARQ;
    if (fty_hw_is_vf_type(hw)) {
        send = &FTY_VF_ASQ;
        receive = &FTY_VF_ARQ;
    } else if (hw->aq.use_tools_queue) {
        send = &FTY_TOOLS_ASQ;
        receive = &FTY_TOOLS_ARQ;
    }
    auto apply = [](fty_adminq_ring* ring, const fty_aq_register_set* set) {
        ring->head = set->head;
        ring->tail = set->tail;
        ring->len = set->len;
        ring->bah = set->bah;
        ring->bal = set->bal;
    };
    apply(&hw->aq.asq, send);
    apply(&hw->aq.arq, receive);
}

int32_t fty_aq_init_send_queue(fty_hw* hw) {
    fty_adminq_info& aq = hw->aq;
    fty_adminq_ring& asq = aq.asq;
    if (asq.count != 0) return FTY_ERR_WRONG_STATE;
    if (aq.asq_entries == 0 || aq.asq_buf_size == 0) return FTY_ERR_CONFIG;
    asq.next_to_use = 0;
    asq.next_to_clean = 0;
    int32_t status = AllocateRing(hw, &asq, aq.asq_entries, aq.asq_buf_size, true);
    if (status != FTY_SUCCESS) return status;
    ProgramRing(hw, asq, aq.asq_entries);
    if (!BaseReadsBack(hw, asq)) {
        FreeRing(hw, &asq, false);
        return FTY_ERR_AQ_ERROR;
    }
    asq.count = aq.asq_entries;
    return FTY_SUCCESS;
}

int32_t fty_aq_init_receive_queue(fty_hw* hw) {
    fty_adminq_info& aq = hw->aq;
    fty_adminq_ring& arq = aq.arq;
    if (arq.count != 0) return FTY_ERR_WRONG_STATE;
    if (aq.arq_entries == 0 || aq.arq_buf_size == 0) return FTY_ERR_CONFIG;
    arq.next_to_use = 0;
    arq.next_to_clean = 0;
    int32_t status = AllocateRing(hw, &arq, aq.arq_entries, aq.arq_buf_size, false);
    if (status != FTY_SUCCESS) return status;
    for (uint16_t i = 0; i < aq.arq_entries; ++i) ArmReceiveSlot(hw, i);
    ProgramRing(hw, arq, aq.arq_entries);
    fty_wr32(hw, arq.tail, aq.arq_entries - 1u);
    if (!BaseReadsBack(hw, arq)) {
        FreeRing(hw, &arq, false);
        return FTY_ERR_AQ_ERROR;
    }
    arq.count = aq.arq_entries;
    return FTY_SUCCESS;
}

namespace {

int32_t ShutdownRing(fty_hw* hw, fty_adminq_ring* ring, bool send) {
    if (ring->count == 0) return FTY_ERR_WRONG_STATE;
    if (!hw->aq.use_tools_queue) {
        fty_wr32(hw, ring->head, 0);
        fty_wr32(hw, ring->tail, 0);
        fty_wr32(hw, ring->len, 0);
        fty_wr32(hw, ring->bal, 0);
        fty_wr32(hw, ring->bah, 0);
    }
    ring->count = 0;
    FreeRing(hw, ring, send);
    return FTY_SUCCESS;
}

}  // namespace

int32_t fty_aq_shutdown_send_queue(fty_hw* hw) {
    return ShutdownRing(hw, &hw->aq.asq, true);
}

int32_t fty_aq_shutdown_receive_queue(fty_hw* hw) {
    return ShutdownRing(hw, &hw->aq.arq, false);
}

int32_t fty_aq_init_queues(fty_hw* hw) {
    fty_adminq_info& aq = hw->aq;
    if (aq.arq_entries == 0 || aq.asq_entries == 0 || aq.arq_buf_size == 0 || aq.asq_buf_size == 0)
        return FTY_ERR_CONFIG;
    fty_osdep_init_lock(&aq.asq_lock);
    fty_osdep_init_lock(&aq.arq_lock);
    fty_aq_set_register_offsets(hw);
    aq.asq_timeout_ms =
        fty_has_long_timeout(hw->device_id) ? FTY_ASQ_LONG_TIMEOUT_MS : FTY_ASQ_TIMEOUT_MS;
    auto destroy_locks = [&] {
        fty_osdep_destroy_lock(&aq.asq_lock);
        fty_osdep_destroy_lock(&aq.arq_lock);
    };
    int32_t status = fty_aq_init_send_queue(hw);
    if (status == FTY_SUCCESS) {
        status = fty_aq_init_receive_queue(hw);
        if (status != FTY_SUCCESS) fty_aq_shutdown_send_queue(hw);
    }
    if (status != FTY_SUCCESS) {
        destroy_locks();
        return status;
    }
    auto shutdown_both = [&] {
        fty_aq_shutdown_receive_queue(hw);
        fty_aq_shutdown_send_queue(hw);
        destroy_locks();
    };

    uint32_t queries = 1;
    status = fty_aq_query_versions(hw, &aq.fw_major, &aq.fw_minor, &aq.fw_build, &aq.api_major,
                                   &aq.api_minor, nullptr);
    while (status == FTY_ERR_AQ_TIMEOUT && queries < FTY_AQ_VERSION_QUERIES) {
        ++queries;
        PaxSleepMilliseconds(FTY_AQ_RETRY_WAIT_MS);
        fty_aq_reprogram_queues(hw);
        status = fty_aq_query_versions(hw, &aq.fw_major, &aq.fw_minor, &aq.fw_build, &aq.api_major,
                                       &aq.api_minor, nullptr);
    }
    if (status != FTY_SUCCESS) {
        shutdown_both();
        return status;
    }

    uint16_t word = 0;
    fty_read_nvm_word(hw, FTY_SR_NVM_VERSION, &hw->nvm_version);
    fty_read_nvm_word(hw, FTY_SR_ETRACK_LOW, &word);
    uint16_t high = 0;
    fty_read_nvm_word(hw, FTY_SR_ETRACK_HIGH, &high);
    hw->etrack_id = uint32_t{high} << 16 | word;
    uint16_t section = 0;
    fty_read_nvm_word(hw, FTY_SR_OEM_SECTION, &section);
    high = word = 0;
    fty_read_nvm_word(hw, static_cast<uint16_t>(section + FTY_SR_OEM_VERSION_HIGH), &high);
    fty_read_nvm_word(hw, static_cast<uint16_t>(section + FTY_SR_OEM_VERSION_LOW), &word);
    hw->oem_version = uint32_t{high} << 16 | word;

    if (!aq.allow_newer_api && aq.api_major > 1) {
        shutdown_both();
        return FTY_ERR_API_VERSION;
    }
    fty_aq_release_resource(hw, FTY_NVM_RESOURCE_ID, 0, nullptr);
    return FTY_SUCCESS;
}

int32_t fty_aq_shutdown_queues(fty_hw* hw) {
    if (!hw->aq.use_tools_queue && fty_aq_queue_enabled(hw)) fty_aq_shutdown_notice(hw, true);
    fty_aq_shutdown_send_queue(hw);
    fty_aq_shutdown_receive_queue(hw);
    fty_osdep_destroy_lock(&hw->aq.asq_lock);
    fty_osdep_destroy_lock(&hw->aq.arq_lock);
    return FTY_SUCCESS;
}

void fty_aq_reprogram_queues(fty_hw* hw) {
    fty_adminq_info& aq = hw->aq;
    aq.asq.next_to_use = aq.asq.next_to_clean = 0;
    aq.arq.next_to_use = aq.arq.next_to_clean = 0;
    ProgramRing(hw, aq.asq, aq.asq_entries);
    ProgramRing(hw, aq.arq, aq.arq_entries);
    fty_wr32(hw, aq.arq.tail, aq.arq_entries - 1u);
}

void fty_aq_disable_queues(fty_hw* hw) {
    fty_wr32(hw, hw->aq.asq.len, 0);
    fty_wr32(hw, hw->aq.arq.len, 0);
    PaxSleepMilliseconds(2);
}

bool fty_aq_queue_enabled(fty_hw* hw) {
    return hw->aq.asq.len != 0 && (fty_rd32(hw, hw->aq.asq.len) & FTY_AQ_LEN_ENABLE) != 0;
}

// ---- One command, one event ----------------------------------------------------------------

fty_aq_desc* fty_aq_prepare_descriptor(fty_aq_desc* desc, uint16_t opcode) {
    std::memset(desc, 0, sizeof *desc);
    desc->opcode = opcode;
    desc->flags = FTY_AQ_FLAG_SI;
    return desc;
}

int32_t fty_aq_send_and_wait(fty_hw* hw, fty_aq_desc* desc, void* buffer, uint16_t buffer_size,
                             fty_asq_cmd_details* details) {
    fty_osdep_acquire_lock(&hw->aq.asq_lock);
    int32_t status = SendLocked(hw, desc, buffer, buffer_size, details);
    fty_osdep_release_lock(&hw->aq.asq_lock);
    return status;
}

uint16_t fty_aq_reclaim_send_slots(fty_hw* hw) {
    fty_adminq_ring& asq = hw->aq.asq;
    uint16_t ntc = asq.next_to_clean;
    // At most every slot once: a head register that never matches must not keep us here.
    for (uint16_t n = 0; n < asq.count; ++n) {
        const uint32_t head = fty_rd32(hw, asq.head);
        if (head == ntc) break;
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "ntc %d head %d.\n", ntc, head);
        fty_asq_cmd_details* details = DetailsSlot(asq, ntc);
        if (details->callback != nullptr) {
            fty_aq_desc copy{};
            fty_osdep_copy(&copy, RingSlot(asq, ntc), sizeof copy, FTY_COPY_FROM_DMA);
            details->callback(hw, &copy);
        }
        fty_osdep_fill(RingSlot(asq, ntc), 0, sizeof(fty_aq_desc), FTY_FILL_DMA);
        fty_osdep_fill(details, 0, sizeof *details, FTY_FILL_PLAIN);
        ntc = static_cast<uint16_t>(ntc + 1);
        if (ntc == asq.count) ntc = 0;
    }
    asq.next_to_clean = ntc;
    return static_cast<uint16_t>((ntc > asq.next_to_use ? 0 : asq.count) + ntc - asq.next_to_use -
                                 1);
}

int32_t fty_aq_receive_event(fty_hw* hw, fty_arq_event_info* event, uint16_t* pending) {
    fty_adminq_info& aq = hw->aq;
    fty_adminq_ring& arq = aq.arq;
    std::memset(&event->desc, 0, sizeof event->desc);
    fty_osdep_acquire_lock(&aq.arq_lock);
    if (arq.count == 0) {
        fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQRX: Admin queue not initialized.\n");
        fty_osdep_release_lock(&aq.arq_lock);
        return FTY_ERR_QUEUE_NOT_SET_UP;
    }
    int32_t status = FTY_SUCCESS;
    const uint16_t head = static_cast<uint16_t>(fty_rd32(hw, arq.head) & FTY_AQ_HEAD_MASK);
    const uint16_t index = arq.next_to_clean;
    if (head == index) {
        status = FTY_ERR_AQ_NO_WORK;
    } else {
        fty_aq_desc local{};
        fty_osdep_copy(&local, RingSlot(arq, index), sizeof local, FTY_COPY_FROM_DMA);
        if ((local.flags & FTY_AQ_FLAG_ERR) != 0) {
            status = FTY_ERR_AQ_ERROR;
            aq.arq_last_status = local.retval;
            fty_osdep_debug_print(hw, FTY_DEBUG_STATUS, "AQRX: Event received with error 0x%X.\n",
                                  local.retval);
        }
        event->desc = local;
        event->msg_len = local.datalen < event->buf_len ? local.datalen : event->buf_len;
        if (event->msg_buf != nullptr && event->msg_len > 0)
            fty_osdep_copy(event->msg_buf, arq.bufs[index].va, event->msg_len, FTY_COPY_FROM_DMA);
        fty_osdep_debug_print(hw, FTY_DEBUG_AQ_DUMP, "AQRX: desc and buffer:\n");
        fty_aq_dump_descriptor(hw, FTY_DEBUG_AQ_DUMP, &event->desc, event->msg_buf,
                               aq.arq_buf_size);
        ArmReceiveSlot(hw, index);
        fty_wr32(hw, arq.tail, index);
        arq.next_to_clean = static_cast<uint16_t>(index + 1 == aq.arq_entries ? 0 : index + 1);
        arq.next_to_use = head;
    }
    if (pending != nullptr)
        *pending = static_cast<uint16_t>((head < arq.next_to_clean ? arq.count : 0) + head -
                                         arq.next_to_clean);
    fty_osdep_release_lock(&aq.arq_lock);
    return status;
}

void fty_aq_dump_descriptor(fty_hw* hw, uint32_t mask, const fty_aq_desc* desc, const void* buffer,
                            uint16_t buffer_length) {
    if ((mask & hw->debug_mask) == 0 || desc == nullptr || !fty_osdep_debug_printing()) return;
    fty_osdep_debug_print(hw, mask,
                          "AQ CMD: opcode 0x%04X, flags 0x%04X, datalen 0x%04X, retval 0x%04X\n",
                          desc->opcode, desc->flags, desc->datalen, desc->retval);
    fty_osdep_debug_print(hw, mask, "\tcookie (h,l) 0x%08X 0x%08X\n", desc->cookie_high,
                          desc->cookie_low);
    fty_osdep_debug_print(hw, mask, "\tparam (0,1)  0x%08X 0x%08X\n", fty_aq_get32(desc, 16),
                          fty_aq_get32(desc, 20));
    fty_osdep_debug_print(hw, mask, "\taddr (h,l)   0x%08X 0x%08X\n", fty_aq_get32(desc, 24),
                          fty_aq_get32(desc, 28));
    if (buffer == nullptr || desc->datalen == 0) return;
    fty_osdep_debug_print(hw, mask, "AQ CMD Buffer:\n");
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const uint16_t length = desc->datalen < buffer_length ? desc->datalen : buffer_length;
    for (uint16_t line = 0; line < length; line = static_cast<uint16_t>(line + 16)) {
        uint8_t b[16] = {};
        for (uint16_t i = 0; i < 16 && line + i < length; ++i) b[i] = bytes[line + i];
        fty_osdep_debug_print(hw, mask,
                              "\t0x%04X  %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                              "%02X %02X %02X %02X %02X\n",
                              line, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9],
                              b[10], b[11], b[12], b[13], b[14], b[15]);
    }
}

// ---- Wrappers of queue set-up and NVM access -----------------------------------------------

namespace {

int32_t Send(fty_hw* hw, fty_aq_desc* desc, void* buffer = nullptr, uint16_t size = 0,
             fty_asq_cmd_details* details = nullptr) {
    return fty_osdep_send_aq_command(hw, desc, buffer, size, details);
}

// The three NVM commands share their parameter layout.
int32_t NvmCommand(fty_hw* hw, uint16_t opcode, uint8_t module_pointer, uint32_t offset,
                   uint16_t length, void* data, bool last_command, fty_asq_cmd_details* details,
                   bool firmware_reads) {
    if (offset >= FTY_NVM_OFFSET_LIMIT) return FTY_ERR_PARAM;
    if (opcode != FTY_AQC_NVM_ERASE && data == nullptr) return FTY_ERR_PARAM;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, opcode);
    fty_aq_set8(&desc, 16, last_command ? FTY_NVM_LAST_CMD : 0);
    fty_aq_set8(&desc, 17, module_pointer);
    fty_aq_set16(&desc, 18, length);
    fty_aq_set32(&desc, 20, offset);
    if (opcode == FTY_AQC_NVM_ERASE) return Send(hw, &desc, nullptr, 0, details);
    fty_aq_attach_buffer(&desc, length, firmware_reads);
    return Send(hw, &desc, data, length, details);
}

}  // namespace

int32_t fty_aq_query_versions(fty_hw* hw, uint16_t* fw_major, uint16_t* fw_minor,
                              uint32_t* fw_build, uint16_t* api_major, uint16_t* api_minor,
                              fty_asq_cmd_details* details) {
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_QUERY_VERSIONS);
    int32_t status = Send(hw, &desc, nullptr, 0, details);
    if (status != FTY_SUCCESS) return status;
    if (fw_build != nullptr) *fw_build = fty_aq_get32(&desc, 20);
    if (fw_major != nullptr) *fw_major = fty_aq_get16(&desc, 24);
    if (fw_minor != nullptr) *fw_minor = fty_aq_get16(&desc, 26);
    if (api_major != nullptr) *api_major = fty_aq_get16(&desc, 28);
    if (api_minor != nullptr) *api_minor = fty_aq_get16(&desc, 30);
    // Firmware 4.2 and newer speaks interface 1.2 while it still reports 1.1.
    if (fw_major != nullptr && fw_minor != nullptr && api_major != nullptr &&
        api_minor != nullptr && *api_major == 1 && *api_minor == 1 &&
        (*fw_major > 4 || (*fw_major == 4 && *fw_minor >= 2)))
        *api_minor = 2;
    return FTY_SUCCESS;
}

int32_t fty_aq_shutdown_notice(fty_hw* hw, bool unloading) {
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_SHUTDOWN_NOTICE);
    if (unloading) fty_aq_set32(&desc, 16, 1);
    return Send(hw, &desc);
}

int32_t fty_aq_request_resource(fty_hw* hw, uint16_t resource, uint16_t access, uint8_t number,
                                uint64_t* timeout, fty_asq_cmd_details* details) {
    FTY_ENTER();
    if (timeout == nullptr) return FTY_ERR_PARAM;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_REQUEST_RESOURCE);
    fty_aq_set16(&desc, 16, resource);
    fty_aq_set16(&desc, 18, access);
    fty_aq_set32(&desc, 24, number);
    int32_t status = Send(hw, &desc, nullptr, 0, details);
    if (status == FTY_SUCCESS || hw->aq.asq_last_status == FTY_AQ_RC_EOWNED)
        *timeout = fty_aq_get32(&desc, 20);
    return status;
}

int32_t fty_aq_release_resource(fty_hw* hw, uint16_t resource, uint8_t number,
                                fty_asq_cmd_details* details) {
    FTY_ENTER();
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_RELEASE_RESOURCE);
    fty_aq_set16(&desc, 16, resource);
    fty_aq_set32(&desc, 24, number);
    return Send(hw, &desc, nullptr, 0, details);
}

int32_t fty_aq_read_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                        void* data, bool last_command, fty_asq_cmd_details* details) {
    FTY_ENTER();
    return NvmCommand(hw, FTY_AQC_NVM_READ, module_pointer, offset, length, data, last_command,
                      details, false);
}

int32_t fty_aq_erase_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                         bool last_command, fty_asq_cmd_details* details) {
    FTY_ENTER();
    return NvmCommand(hw, FTY_AQC_NVM_ERASE, module_pointer, offset, length, nullptr, last_command,
                      details, false);
}

int32_t fty_aq_update_nvm(fty_hw* hw, uint8_t module_pointer, uint32_t offset, uint16_t length,
                          void* data, bool last_command, fty_asq_cmd_details* details) {
    FTY_ENTER();
    return NvmCommand(hw, FTY_AQC_NVM_UPDATE, module_pointer, offset, length, data, last_command,
                      details, true);
}

int32_t fty_aq_nvm_config_read(fty_hw* hw, uint8_t command_flags, uint32_t field_id, void* data,
                               uint16_t length, uint16_t* element_count,
                               fty_asq_cmd_details* details) {
    if (data == nullptr || element_count == nullptr) return FTY_ERR_PARAM;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_NVM_CONFIG_READ);
    fty_aq_set16(&desc, 16, command_flags);
    fty_aq_set16(&desc, 20, static_cast<uint16_t>(field_id));
    fty_aq_set16(
        &desc, 22,
        (command_flags & FTY_NVM_CONFIG_DEFAULTS) != 0 ? static_cast<uint16_t>(field_id >> 16) : 0);
    fty_aq_attach_buffer(&desc, length, false);
    int32_t status = Send(hw, &desc, data, length, details);
    if (status == FTY_SUCCESS) *element_count = fty_aq_get16(&desc, 18);
    return status;
}

int32_t fty_aq_nvm_config_write(fty_hw* hw, uint8_t command_flags, void* data, uint16_t length,
                                uint16_t element_count, fty_asq_cmd_details* details) {
    if (data == nullptr) return FTY_ERR_PARAM;
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_NVM_CONFIG_WRITE);
    fty_aq_set16(&desc, 16, command_flags);
    fty_aq_set16(&desc, 18, element_count);
    fty_aq_attach_buffer(&desc, length, true);
    return Send(hw, &desc, data, length, details);
}

int32_t fty_aq_post_update_hook(fty_hw* hw, uint32_t, uint32_t, fty_asq_cmd_details* details) {
    fty_aq_desc desc;
    fty_aq_prepare_descriptor(&desc, FTY_AQC_NVM_POST_UPDATE);
    int32_t status = Send(hw, &desc, nullptr, 0, details);
    if (status != FTY_SUCCESS && desc.retval == FTY_AQ_RC_ENOSYS) return FTY_ERR_NOT_IMPLEMENTED;
    return status;
}
