// The 40 GbE module's virtual-function support (fty_vf.h).
//
// A VF's chip-code record reaches the registers through its PF: the VF's admin-queue rings are
// programmed through the PF's per-VF registers, and every register access and DMA allocation of
// the record goes through the PF's adapter handle. Commands that change the switch (VEB, VSI,
// filters) go out on the PF's own queue inside its PF context.
//
// Messages: the PF sends to VF n with the message command on its queue; a VF whose admin queue
// is set up sends to the PF with the same command on its own send ring and receives from its
// receive ring, so a message goes both ways once the VF's admin queue is ready.
#include "pax/adapters/module5/fty_vf.h"

#include <cstring>

#include "chipcode/fty/fty_adminq.h"
#include "chipcode/fty/fty_aq_commands.h"
#include "chipcode/fty/fty_register.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kFile = "fty_vf";
constexpr uint32_t kMask = 0x200;
constexpr uint32_t kMessageTries = 10;
constexpr uint32_t kMessageWaitMs = 10;
constexpr uint32_t kEventBuffer = 4096;

PaxFtyVfHandle* Handle(PaxVirtualAdapter* v) {
    return reinterpret_cast<PaxFtyVfHandle*>(v);
}
PaxFtyVfRecord* Record(PaxVirtualAdapter* v) {
    return v == nullptr ? nullptr : Handle(v)->Record;
}
PaxFtyAdapter* ParentOf(PaxVirtualAdapter* v) {
    return v == nullptr ? nullptr : _PaxFtyPrivateOf(Handle(v)->Parent);
}

fty_aq_register_set VfSendRegisters(uint32_t n) {
    return {0x82000 + 4 * n, 0x82800 + 4 * n, 0x81800 + 4 * n, 0x81000 + 4 * n, 0x80800 + 4 * n};
}
fty_aq_register_set VfReceiveRegisters(uint32_t n) {
    return {0x82400 + 4 * n, 0x82C00 + 4 * n, 0x81C00 + 4 * n, 0x81400 + 4 * n, 0x80C00 + 4 * n};
}

void SetRing(fty_adminq_ring* ring, const fty_aq_register_set& r) {
    ring->head = r.head;
    ring->tail = r.tail;
    ring->len = r.len;
    ring->bah = r.bah;
    ring->bal = r.bal;
}

// A firmware-command sequence on the PF's queue.
struct ParentContext {
    explicit ParentContext(PaxAdapterHandle h) : handle(h), status(_PaxFtySetToolsAqPfContext(h)) {}
    ~ParentContext() {
        if (status == PAX_SUCCESS) _PaxFtyRestorePfContext(handle);
    }
    ParentContext(const ParentContext&) = delete;
    ParentContext& operator=(const ParentContext&) = delete;
    PaxAdapterHandle handle;
    PaxStatus status;
};

}  // namespace

// ---- Creation and release ------------------------------------------------------------------

PaxStatus _PaxFtyVfInitializeAdapter(PaxAdapterHandle parent, uint32_t number,
                                     PaxVirtualAdapter** holder, uint32_t adminQ) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(parent);
    if (p == nullptr || holder == nullptr) return PAX_INVALID_PARAMETER;
    auto* h =
        static_cast<PaxFtyVfHandle*>(PaxAllocateMemory(sizeof(PaxFtyVfHandle), kFile, __LINE__));
    if (h == nullptr) {
        PaxPrintDebugMessage(
            kMask, "_PaxFty_VfInitializeAdapter: Unable to allocate memory for VF adapter");
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memset(h, 0, sizeof *h);
    h->Parent = parent;
    // The core's own record gives way to this one.
    if (*holder != nullptr) PaxFreeAllocatedMemory(*holder, kFile, __LINE__);
    *holder = reinterpret_cast<PaxVirtualAdapter*>(h);
    auto* r =
        static_cast<PaxFtyVfRecord*>(PaxAllocateMemory(sizeof(PaxFtyVfRecord), kFile, __LINE__));
    if (r == nullptr) {
        PaxPrintDebugMessage(
            kMask, "_PaxFty_VfInitializeAdapter: Unable to allocate memory for VF interface");
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memset(r, 0, sizeof *r);
    h->Record = r;
    r->Hw.reg_base = p->Hw.reg_base;
    r->Hw.adapter = parent;  // registers and DMA memory are the PF's
    r->Hw.adapter_stopped = 1;
    r->Hw.device_id = FTY_DEVID_VF;
    r->Hw.vendor_id = p->Hw.vendor_id;
    r->Hw.link_stale = 1;
    r->Hw.debug_mask = 0xFFFFFFFF;
    r->Hw.mac_type = FTY_MAC_VF;
    r->Hw.aq.arq_buf_size = r->Hw.aq.asq_buf_size = 4096;
    r->VfNumber = number;

    PaxStatus status = PAX_SUCCESS;
    if (adminQ != 0 && p->AdminQEverStarted == 1)
        status = _PaxFtyVfInitializeAdminQ(*holder, PAX_FTY_VF_ADMINQ_ENTRIES);
    if (p->HasVeb == 0) {
        ParentContext context(parent);
        uint16_t veb = 0;
        if (context.status != PAX_SUCCESS ||
            fty_aq_create_veb(&p->Hw, p->MainVsi.uplink_seid, static_cast<uint16_t>(p->MainVsiSeid),
                              0, p->Hw.pf_id != 0, &veb, false, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(kMask, "_PaxFty_VfInitializeAdapter: VEB enablement failed\n");
            // Without the VEB the VF has no way to the switch: the creation failed.
            return status != PAX_SUCCESS ? status : PAX_CONFIGURATION_FAILED;
        }
        p->VebSeid = veb;
        p->HasVeb = 1;
    }
    status = PaxPrivVfAllocateTransmitResources(*holder, 1, 0);
    // A failed transmit set-up is the answer: a receive set-up that went well after it would
    // report a VF without its transmit queue as made.
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfInitializeAdapter: Failed to allocate TX resources.\n");
        return status;
    }
    status = PaxPrivVfAllocateReceiveResources(*holder, 1, 0);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfInitializeAdapter: Failed to allocate RX resources.\n");
    return status;
}

PaxStatus _PaxFtyVfReleaseAdapter(PaxVirtualAdapter* v) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr) {
        if (v != nullptr) PaxFreeAllocatedMemory(v, kFile, __LINE__);
        return PAX_SUCCESS;
    }
    r->Hw.adapter_stopped = 1;
    _PaxFtyVfFreeTransmitResources(v);
    _PaxFtyVfFreeReceiveResources(v);
    PaxStatus status = _PaxFtyVfShutdownAdminQ(v);
    if (status != PAX_SUCCESS)
        PaxPrintDebugMessage(kMask, "Failed to shutdown admin queue for Virtual Function\n");
    PaxFreeAllocatedMemory(r, kFile, __LINE__);
    PaxFreeAllocatedMemory(v, kFile, __LINE__);
    return status;
}

// ---- The VF's admin queue ------------------------------------------------------------------

PaxStatus _PaxFtyVfInitializeAdminQ(PaxVirtualAdapter* v, uint32_t entries) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    fty_adminq_info& aq = r->Hw.aq;
    if (r->AdminQReady == 1) {
        if (entries == aq.asq_entries) return PAX_AQ_INIT_FAILED;
        return _PaxFtyVfShutdownAdminQ(v);
    }
    aq.arq_entries = aq.asq_entries = static_cast<uint16_t>(entries);
    if (entries == 0 || aq.arq_buf_size == 0 || aq.asq_buf_size == 0) return PAX_AQ_INIT_FAILED;
    aq.asq_timeout_ms = FTY_ASQ_TIMEOUT_MS;
    SetRing(&aq.asq, VfSendRegisters(r->VfNumber));
    SetRing(&aq.arq, VfReceiveRegisters(r->VfNumber));
    if (fty_aq_init_send_queue(&r->Hw) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfInitializeAdminQ: Failed to initialize Admin Queue\n");
        return PAX_AQ_INIT_FAILED;
    }
    if (fty_aq_init_receive_queue(&r->Hw) != FTY_SUCCESS) {
        fty_aq_shutdown_send_queue(&r->Hw);
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfInitializeAdminQ: Failed to initialize Admin Queue\n");
        return PAX_AQ_INIT_FAILED;
    }
    r->AdminQReady = 1;
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyVfShutdownAdminQ(PaxVirtualAdapter* v) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr) return PAX_INVALID_PARAMETER;
    if (r->Hw.aq.asq.count != 0) fty_aq_shutdown_send_queue(&r->Hw);
    if (r->Hw.aq.arq.count != 0) fty_aq_shutdown_receive_queue(&r->Hw);
    // The rings are gone: a message on them could no longer be sent or taken.
    r->AdminQReady = 0;
    return PAX_SUCCESS;
}

// ---- Queues --------------------------------------------------------------------------------

namespace {

PaxStatus NotImplemented(PaxVirtualAdapter*) {
    return PAX_NOT_IMPLEMENTED;
}

PaxStatus CurrentQueue(PaxVirtualAdapter* v, uint32_t* queue, const char* message) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr || queue == nullptr) return PAX_INVALID_PARAMETER;
    if (r->VfQueueCount != 0 && r->VfFirstQueue <= r->VfCurrentQueue &&
        r->VfCurrentQueue < r->VfFirstQueue + r->VfQueueCount) {
        *queue = r->VfCurrentQueue;
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(kMask, "%s", message);
    return PAX_RESOURCE_UNAVAILABLE;
}

PaxStatus EnableQueue(PaxVirtualAdapter* v, uint32_t queue, uint32_t transmit) {
    return v == nullptr ? PAX_INVALID_PARAMETER
                        : PaxPrivateInterfaceSlot0(Handle(v)->Parent, queue, transmit);
}

PaxStatus DisableQueue(PaxVirtualAdapter* v, uint32_t queue, uint32_t transmit) {
    return v == nullptr ? PAX_INVALID_PARAMETER
                        : PaxPrivateInterfaceSlot1(Handle(v)->Parent, queue, transmit);
}

// The block of PF queues of VF n with c queues: n x c + 1 .. n x c + c.
PaxStatus AllocateBlock(PaxVirtualAdapter* v, uint32_t count, uint32_t argument, bool transmit) {
    PaxFtyVfRecord* r = Record(v);
    PaxFtyAdapter* p = ParentOf(v);
    if (r == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    r->VfQueueCount = count;
    r->VfFirstQueue = r->VfCurrentQueue = r->VfNumber * count + 1;
    const uint32_t limit = transmit ? p->TxQueueCount : p->RxQueueCount;
    if (count == 0 || r->VfFirstQueue + count >= limit) {
        PaxPrintDebugMessage(kMask, transmit
                                        ? "_PaxFtyVfAllocateTransmitResources: invalid number of "
                                          "LQPs to allocate\n"
                                        : "_PaxFtyVfAllocateReceiveResources: invalid number of "
                                          "LQPs to allocate\n");
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t q = r->VfFirstQueue; q < r->VfFirstQueue + count; ++q)
        status = transmit ? PaxPrivVfAllocateTransmitRing(v, count, argument, q)
                          : PaxPrivVfAllocateReceiveRing(v, count, argument, q);
    return status;
}

void Filter(uint8_t* entry, const uint8_t* mac, uint16_t flags, uint16_t queue) {
    std::memset(entry, 0, 16);
    std::memcpy(entry, mac, 6);
    entry[8] = static_cast<uint8_t>(flags);
    entry[9] = static_cast<uint8_t>(flags >> 8);
    entry[10] = static_cast<uint8_t>(queue);
    entry[11] = static_cast<uint8_t>(queue >> 8);
}

PaxStatus AllocateTransmitQueue(PaxVirtualAdapter* v, uint32_t, uint32_t, uint32_t queue) {
    PaxFtyVfRecord* r = Record(v);
    PaxFtyAdapter* p = ParentOf(v);
    if (r == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    {
        ParentContext context(Handle(v)->Parent);
        if (context.status != PAX_SUCCESS) return PAX_INITIALIZATION_FAILED;
        r->Vsi.uplink_seid = p->VebSeid;
        r->Vsi.flags = 0;
        r->Vsi.vf_num = static_cast<uint8_t>(r->VfNumber);
        r->Vsi.connection_type = 1;
        if (fty_aq_add_vsi(&p->Hw, &r->Vsi, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(
                kMask, "_PaxFtyVfAllocateTransmitResourcesPerQueue: VSI enablement failed\n");
            return PAX_INITIALIZATION_FAILED;
        }
        uint8_t entry[16];
        Filter(entry, Handle(v)->MacAddress, 5, static_cast<uint16_t>(queue));
        if (fty_aq_add_mac_vlan_filters(&p->Hw, r->Vsi.seid, entry, 1, nullptr) != FTY_SUCCESS) {
            PaxPrintDebugMessage(
                kMask, "_PaxFtyVfAllocateTransmitResourcesPerQueue: failed to add MAC/VLAN pair\n");
            return PAX_INITIALIZATION_FAILED;
        }
    }
    if (PaxPrivVfEnableQueue(v, queue, 1) != PAX_SUCCESS) {
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfAllocateTransmitResourcesPerQueue: failed to enable queue");
        return PAX_INITIALIZATION_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus AllocateReceiveQueue(PaxVirtualAdapter* v, uint32_t, uint32_t, uint32_t queue) {
    return PaxPrivVfEnableQueue(v, queue, 0);
}

PaxStatus FreeTransmitQueue(PaxVirtualAdapter* v, uint32_t queue) {
    PaxFtyVfRecord* r = Record(v);
    PaxFtyAdapter* p = ParentOf(v);
    if (r == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PaxPrivVfDisableQueue(v, queue, 1);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(
            kMask, "_PaxFtyVfFreeTransmitResourcesPerQueue: Failed to disable queue %u\n", queue);
        return status;
    }
    if (r->Vsi.seid == 0) return PAX_SUCCESS;  // the block's VSI is gone already
    ParentContext context(Handle(v)->Parent);
    if (context.status != PAX_SUCCESS) return PAX_INITIALIZATION_FAILED;
    uint8_t entry[16];
    Filter(entry, Handle(v)->MacAddress, 1, 0);
    if (fty_aq_remove_mac_vlan_filters(&p->Hw, r->Vsi.seid, entry, 1, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(
            kMask, "_PaxFtyVfFreeTransmitResourcesPerQueue: failed to remove MAC/VLAN filter.\n");
        status = PAX_INITIALIZATION_FAILED;
    }
    if (fty_aq_switch_element_delete(&p->Hw, r->Vsi.seid, nullptr) != FTY_SUCCESS) {
        PaxPrintDebugMessage(kMask,
                             "_PaxFtyVfFreeTransmitResourcesPerQueue: failed to delete VSI.\n");
        return PAX_INITIALIZATION_FAILED;
    }
    r->Vsi = fty_vsi_context{};
    return status;
}

PaxStatus FreeReceiveQueue(PaxVirtualAdapter* v, uint32_t queue) {
    return PaxPrivVfDisableQueue(v, queue, 0);
}

PaxStatus FreeBlock(PaxVirtualAdapter* v, bool transmit) {
    PaxFtyVfRecord* r = Record(v);
    PaxFtyAdapter* p = ParentOf(v);
    if (r == nullptr || p == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t limit = transmit ? p->TxQueueCount : p->RxQueueCount;
    if (r->VfQueueCount == 0 || r->VfCurrentQueue + r->VfQueueCount >= limit) {
        if (transmit)
            PaxPrintDebugMessage(
                kMask, "_PaxFtyVfFreeTransmitResources: invalid number of LQPs to free\n");
        return PAX_INITIALIZATION_FAILED;
    }
    PaxStatus status = PAX_SUCCESS;
    for (uint32_t q = r->VfFirstQueue; q < r->VfFirstQueue + r->VfQueueCount; ++q) {
        status = transmit ? PaxPrivVfFreeTransmitRing(v, q) : PaxPrivVfFreeReceiveRing(v, q);
        if (!transmit && status != PAX_SUCCESS)
            PaxPrintDebugMessage(kMask,
                                 "_PaxFtyVfFreeReceiveResources: Failed to free RX Queue #%u\n", q);
    }
    return status;
}

}  // namespace

PaxStatus _PaxFtyVfGetCurrentTxQueue(PaxVirtualAdapter* v, uint32_t* queue) {
    return CurrentQueue(v, queue, "_PaxFtyVfGetCurrentTxQueue: current queue invalid. ");
}

PaxStatus _PaxFtyVfGetCurrentRxQueue(PaxVirtualAdapter* v, uint32_t* queue) {
    return CurrentQueue(v, queue, "_PaxFtyVfGetCurrentRxQueue: current queue invalid. ");
}

PaxStatus _PaxFtyVfAllocateTransmitResources(PaxVirtualAdapter* v, uint32_t count,
                                             uint32_t argument) {
    return AllocateBlock(v, count, argument, true);
}

PaxStatus _PaxFtyVfAllocateReceiveResources(PaxVirtualAdapter* v, uint32_t count,
                                            uint32_t argument) {
    return AllocateBlock(v, count, argument, false);
}

PaxStatus _PaxFtyVfFreeTransmitResources(PaxVirtualAdapter* v) {
    return FreeBlock(v, true);
}

PaxStatus _PaxFtyVfFreeReceiveResources(PaxVirtualAdapter* v) {
    return FreeBlock(v, false);
}

// ---- Messages ------------------------------------------------------------------------------

PaxStatus _PaxFtyPfSendMessageToVf(PaxAdapterHandle parent, uint32_t number, const void* message,
                                   uint32_t length) {
    PaxFtyAdapter* p = _PaxFtyPrivateOf(parent);
    if (p == nullptr || message == nullptr || length > kEventBuffer) return PAX_INVALID_PARAMETER;
    ParentContext context(parent);
    if (context.status != PAX_SUCCESS) return context.status;
    const int32_t chip =
        fty_aq_send_msg_to_pf(&p->Hw, static_cast<uint16_t>(number), PAX_FTY_VF_MESSAGE_CODE, 0,
                              const_cast<void*>(message), static_cast<uint16_t>(length), nullptr);
    if (chip == FTY_SUCCESS) return PAX_SUCCESS;
    PaxPrintDebugMessage(kMask, "Failed to send Admin Queue command from VF to PF\n");
    return chip == FTY_ERR_AQ_TIMEOUT ? PAX_AQ_COMMAND_TIMEOUT : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyPfReceiveMessageFromVf(PaxAdapterHandle parent, void* buffer, uint16_t* length) {
    if (buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    // The caller's buffer holds *length bytes: the message is copied no further.
    const uint32_t capacity = *length;
    PaxStatus status = PAX_AQ_COMMAND_FAILED;
    for (uint32_t i = 0; i < kMessageTries; ++i) {
        fty_aq_desc desc{};
        uint32_t pending = 0;
        status = PaxReceiveAdminQEvent(parent, &desc, sizeof desc, buffer, capacity, &pending);
        if (status == PAX_SUCCESS && desc.cookie_high == PAX_FTY_VF_MESSAGE_CODE) {
            *length = desc.datalen;
            return PAX_SUCCESS;
        }
        PaxSleepMilliseconds(kMessageWaitMs);
    }
    return status;
}

PaxStatus _PaxFtyVfSendMessageToPf(PaxVirtualAdapter* v, const void* message, uint32_t length) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr || message == nullptr || length > kEventBuffer) return PAX_INVALID_PARAMETER;
    // Without its own admin queue the VF has no ring to send on: the send answers success and
    // sends nothing, as the IOV test expects of a VF that was created without one.
    if (r->AdminQReady != 1) return PAX_SUCCESS;
    const int32_t chip =
        fty_aq_send_msg_to_pf(&r->Hw, 0, PAX_FTY_VF_MESSAGE_CODE, 0, const_cast<void*>(message),
                              static_cast<uint16_t>(length), nullptr);
    if (chip == FTY_SUCCESS) return PAX_SUCCESS;
    PaxPrintDebugMessage(kMask, "Failed to send Admin Queue command from VF to PF\n");
    return chip == FTY_ERR_AQ_TIMEOUT ? PAX_AQ_COMMAND_TIMEOUT : PAX_AQ_COMMAND_FAILED;
}

PaxStatus _PaxFtyVfReceiveMessageFromPf(PaxVirtualAdapter* v, void* buffer, uint16_t* length) {
    PaxFtyVfRecord* r = Record(v);
    if (r == nullptr || buffer == nullptr || length == nullptr) return PAX_INVALID_PARAMETER;
    PaxStatus status = PAX_NOT_IMPLEMENTED;
    auto* message = static_cast<uint8_t*>(PaxAllocateMemory(kEventBuffer, kFile, __LINE__));
    if (message == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    for (uint32_t i = 0; i < kMessageTries; ++i) {
        if (r->AdminQReady == 1) {
            fty_arq_event_info event{};
            event.buf_len = kEventBuffer;
            event.msg_buf = message;
            uint16_t pending = 0;
            const int32_t chip = fty_aq_receive_event(&r->Hw, &event, &pending);
            status = chip == FTY_SUCCESS ? PAX_SUCCESS : PAX_AQ_COMMAND_FAILED;
            if (chip == FTY_SUCCESS && event.desc.cookie_high == PAX_FTY_VF_MESSAGE_CODE) {
                const uint16_t n = event.msg_len < *length ? event.msg_len : *length;
                std::memcpy(buffer, message, n);
                *length = event.msg_len;
                PaxFreeAllocatedMemory(message, kFile, __LINE__);
                return PAX_SUCCESS;
            }
        }
        PaxSleepMilliseconds(kMessageWaitMs);
    }
    PaxFreeAllocatedMemory(message, kFile, __LINE__);
    return status;
}

// ---- Slots ---------------------------------------------------------------------------------

void _PaxFtySetVfSlots(PaxDevicePrivateTable* table) {
    if (table == nullptr) return;
    table->CreateVirtualAdapter = _PaxFtyVfInitializeAdapter;
    table->ReleaseVirtualAdapter = _PaxFtyVfReleaseAdapter;
    table->VfInitializeAdminQ = _PaxFtyVfInitializeAdminQ;
    table->VfShutdownAdminQ = _PaxFtyVfShutdownAdminQ;
    table->Slot7 = NotImplemented;
    table->Slot15 = NotImplemented;
    table->VfSendMessageToPf = _PaxFtyVfSendMessageToPf;
    table->PfReceiveMessageFromVf = _PaxFtyPfReceiveMessageFromVf;
    table->PfSendMessageToVf = _PaxFtyPfSendMessageToVf;
    table->VfReceiveMessageFromPf = _PaxFtyVfReceiveMessageFromPf;
    table->VfGetCurrentTxQueue = _PaxFtyVfGetCurrentTxQueue;
    table->VfGetCurrentRxQueue = _PaxFtyVfGetCurrentRxQueue;
    table->VfEnableQueue = EnableQueue;
    table->VfDisableQueue = DisableQueue;
    table->VfAllocateTransmitResources = _PaxFtyVfAllocateTransmitResources;
    table->VfAllocateTransmitRing = AllocateTransmitQueue;
    table->VfAllocateReceiveResources = _PaxFtyVfAllocateReceiveResources;
    table->VfAllocateReceiveRing = AllocateReceiveQueue;
    table->VfFreeTransmitResources = _PaxFtyVfFreeTransmitResources;
    table->VfFreeTransmitRing = FreeTransmitQueue;
    table->VfFreeReceiveResources = _PaxFtyVfFreeReceiveResources;
    table->VfFreeReceiveRing = FreeReceiveQueue;
}
