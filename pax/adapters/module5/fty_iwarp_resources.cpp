// The 40 GbE adapter module's iWARP connection resources and work requests (fty_iwarp.h): the
// ARP, local MAC/IP, accelerated-port and quad hash entries of one connection, its PD, CQ and
// QP, memory regions, and the work requests and completions of the loopback test.
#include <cstring>
#include <initializer_list>

#include "chipcode/fqw/fqw_ctrl.h"
#include "pax/adapters/module5/fty_iwarp.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kBringUpMask = FQW_DEBUG_BRINGUP;
constexpr PaxStatus kBadArgument = 1;

#define FTY_PE_ENTER() PaxPrintDebugMessage(kEntryMask, "Entering %s\n", __func__)

}  // namespace

// ---- Tables ----------------------------------------------------------------------------------

void _PaxFtySetDefaultTcpContext(fqw_tcp_offload_info* tcp) {
    *tcp = {};
    tcp->f1 = tcp->f2 = tcp->f6 = 1;
    tcp->f8 = 255;
    tcp->f18 = 1482;
    for (uint32_t field : {29u, 31u, 37u, 40u}) tcp->f26_40[field - 26] = 1482;
    tcp->f26_40[35 - 26] = 50;
    tcp->f41 = 50;
}

void _PaxFtySetDefaultIwarpContext(fqw_iwarp_offload_info* iwarp, uint16_t pdId) {
    *iwarp = {};
    iwarp->f6 = 4;
    iwarp->f8 = iwarp->f9 = iwarp->f10 = iwarp->f11 = iwarp->f12 = iwarp->f13 = iwarp->f14 = 1;
    iwarp->f15 = 1;
    iwarp->f17 = 1;
    iwarp->f3_pd_id = pdId;
}

PaxStatus _PaxFtyManagePeArpTable(PaxAdapterHandle handle, const uint8_t* mac, uint16_t index) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    int32_t engine = FQW_SUCCESS;
    if (mac != nullptr) {
        fqw_add_arp_cache_entry_info info{};
        std::memcpy(info.mac_addr, mac, 6);
        info.reach_max = 0xFFFFFFFF;
        info.arp_index = index;
        info.permanent = 1;
        engine = dev->cqp_misc_ops->add_arp_cache_entry(dev->cqp, &info, 0, true);
        if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("add_arp_cache_entry", engine);
    } else {
        engine = dev->cqp_misc_ops->del_arp_cache_entry(dev->cqp, 0, index, true);
        if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("delete_arp_cache_entry", engine);
    }
    return _PaxFtyPeWaitFor(dev, FQW_CQP_OP_MANAGE_ARP);
}

PaxStatus _PaxFtyAllocatePeIpTableEntry(PaxAdapterHandle handle, uint8_t* index) {
    FTY_PE_ENTER();
    if (index == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    const int32_t engine = dev->cqp_misc_ops->alloc_local_mac_ipaddr_table_entry(dev->cqp, 0, true);
    if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("alloc_local_mac_ipaddr_entry", engine);
    fqw_ccq_cqe_info done{};
    const PaxStatus status =
        _PaxFtyPeWaitFor(dev, FQW_CQP_OP_ALLOCATE_LOC_MAC_IP_TABLE_ENTRY, &done);
    if (status == PAX_SUCCESS) *index = static_cast<uint8_t>(done.op_ret_val);
    return status;
}

PaxStatus _PaxFtyManagePeIpTable(PaxAdapterHandle handle, const uint8_t* mac, uint32_t ipv4,
                                 const uint32_t* ipv6, uint32_t action, uint8_t* index) {
    FTY_PE_ENTER();
    if (index == nullptr) return kBadArgument;
    if (action == PAX_FTY_IP_TABLE_ALLOCATE) return _PaxFtyAllocatePeIpTableEntry(handle, index);
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (action == PAX_FTY_IP_TABLE_ADD) {
        const bool v6 =
            ipv6 != nullptr && (ipv6[0] != 0 || ipv6[1] != 0) && (ipv6[2] != 0 || ipv6[3] != 0);
        if (mac == nullptr || (ipv4 == 0 && !v6)) return kBadArgument;
        PaxStatus status = _PaxFtyAllocatePeIpTableEntry(handle, index);
        if (status != PAX_SUCCESS) return status;
        fqw_local_mac_ipaddr_entry_info info{};
        std::memcpy(info.mac_addr, mac, 6);
        info.entry_idx = *index;  // the addresses only decide whether an entry is made
        const int32_t engine =
            dev->cqp_misc_ops->add_local_mac_ipaddr_entry(dev->cqp, &info, 0, true);
        if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("add_local_mac_ipaddr_entry", engine);
    } else if (action == PAX_FTY_IP_TABLE_DELETE) {
        if (*index >= 64) return kBadArgument;
        if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
        const int32_t engine =
            dev->cqp_misc_ops->del_local_mac_ipaddr_entry(dev->cqp, 0, *index, 0, true);
        if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("delete_local_ipaddr_entry", engine);
    } else {
        return kBadArgument;
    }
    return _PaxFtyPeWaitFor(dev, FQW_CQP_OP_MANAGE_LOC_MAC_IP_TABLE);
}

PaxStatus _PaxFtyManageAcceleratedPortBitVectorTable(PaxAdapterHandle handle, uint16_t port,
                                                     uint8_t add) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    fqw_apbvt_info info{port, add};
    const int32_t engine = dev->cqp_misc_ops->manage_apbvt_entry(dev->cqp, &info, 0, true);
    if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("manage_apbvt_entry", engine);
    return _PaxFtyPeWaitFor(dev, FQW_CQP_OP_MANAGE_APBVT);
}

// The connection's quad-hash step posts nothing: the engine pairs the loopback connections by
// their QP host contexts.
PaxStatus _PaxFtyManagePeQuadHashEntry(PaxAdapterHandle, uint8_t, uint32_t, uint16_t, uint32_t,
                                       uint32_t, uint16_t, uint16_t, uint8_t) {
    FTY_PE_ENTER();
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyCreateProtectionDomain(PaxAdapterHandle handle, uint16_t pdId, fqw_sc_pd* pd) {
    FTY_PE_ENTER();
    if (pd == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    dev->iw_pd_ops->pd_init(dev, pd, pdId);
    return PAX_SUCCESS;
}

// ---- QPs and CQs -----------------------------------------------------------------------------

namespace {

void FreeQpMemory(PaxAdapterHandle handle, fqw_sc_qp* qp) {
    _PaxFtyPeReleaseDma(handle, qp->q2_buf);
    _PaxFtyPeReleaseDma(handle, qp->hw_host_ctx);
    _PaxFtyPeReleaseDma(handle, qp->qp_uk.shadow_area);
    _PaxFtyPeReleaseDma(handle, qp->qp_uk.sq_base);
    _PaxFtyPeReleaseDma(handle, qp->qp_uk.rq_base);
    _PaxFtyPeRelease(qp->qp_uk.sq_wrtrk_array);
    _PaxFtyPeRelease(qp->qp_uk.rq_wrid_array);
}

}  // namespace

PaxStatus _PaxFtyInitializePeQueuePair(PaxAdapterHandle handle, fqw_sc_pd* pd,
                                       fqw_qp_host_ctx_info* setup, uint32_t qpId, fqw_sc_qp* qp) {
    FTY_PE_ENTER();
    if (pd == nullptr || setup == nullptr || qp == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    const uint32_t ringBytes = PAX_FTY_CONN_WQES * PAX_FTY_CONN_WQE_BYTES;
    void *shadow = nullptr, *aux = nullptr, *ctx = nullptr, *sq = nullptr, *rq = nullptr;
    uint64_t shadowPa = 0, auxPa = 0, ctxPa = 0, sqPa = 0, rqPa = 0;
    // The ring layer keeps one id per 32-byte quantum of the send ring (128), not per WQE.
    auto* sqIds = _PaxFtyPeHost<uint64_t>(ringBytes / FQW_QP_WQE_MIN_SIZE * sizeof(uint64_t));
    auto* rqIds = _PaxFtyPeHost<uint64_t>(PAX_FTY_CONN_WQES * sizeof(uint64_t));
    const bool memory = sqIds != nullptr && rqIds != nullptr &&
                        _PaxFtyPeAllocateDma(handle, 64, 128, &shadow, &shadowPa) &&
                        _PaxFtyPeAllocateDma(handle, PAX_FTY_CONN_AUX_BYTES, 128, &aux, &auxPa) &&
                        _PaxFtyPeAllocateDma(handle, FQW_QP_HOST_CTX_SIZE, 128, &ctx, &ctxPa) &&
                        _PaxFtyPeAllocateDma(handle, ringBytes, 128, &sq, &sqPa) &&
                        _PaxFtyPeAllocateDma(handle, ringBytes, 128, &rq, &rqPa);
    *qp = {};
    qp->qp_uk.sq_base = static_cast<uint8_t*>(sq);
    qp->qp_uk.rq_base = static_cast<uint8_t*>(rq);
    qp->qp_uk.shadow_area = static_cast<uint64_t*>(shadow);
    qp->qp_uk.sq_wrtrk_array = sqIds;
    qp->qp_uk.rq_wrid_array = rqIds;
    qp->hw_host_ctx = static_cast<uint64_t*>(ctx);
    qp->q2_buf = aux;
    if (!memory) {
        FreeQpMemory(handle, qp);
        return PAX_NOT_ENOUGH_SPACE;
    }
    fqw_qp_init_info info{};
    info.qp_uk_init_info = {static_cast<uint8_t*>(sq),
                            static_cast<uint8_t*>(rq),
                            nullptr,
                            static_cast<uint64_t*>(shadow),
                            sqIds,
                            rqIds,
                            nullptr,
                            nullptr,
                            qpId,
                            PAX_FTY_CONN_WQES,
                            PAX_FTY_CONN_WQES,
                            PAX_FTY_CONN_FRAGMENTS,
                            PAX_FTY_CONN_FRAGMENTS};
    info.pd = pd;
    info.host_ctx = static_cast<uint64_t*>(ctx);
    info.q2 = aux;
    info.sq_pa = sqPa;
    info.rq_pa = rqPa;
    info.host_ctx_pa = ctxPa;
    info.q2_pa = auxPa;
    info.shadow_area_pa = shadowPa;
    PaxStatus status = PAX_SUCCESS;
    int32_t engine = dev->iw_priv_qp_ops->qp_init(qp, &info);
    if (engine != FQW_SUCCESS) {
        status = _PaxFtyPeRefused("iwarp_qp_init", engine);
    } else {
        dev->iw_priv_qp_ops->qp_setctx(qp, qp->hw_host_ctx, setup);
        fqw_create_qp_info create{};
        create.byte3 = 1;  // header bit 47
        engine = dev->iw_priv_qp_ops->qp_create(qp, &create, 0, true);
        status = engine != FQW_SUCCESS ? _PaxFtyPeRefused("iwarp_qp_create", engine)
                                       : _PaxFtyPeWaitFor(dev, FQW_CQP_OP_CREATE_QP);
    }
    if (status != PAX_SUCCESS) FreeQpMemory(handle, qp);
    return status;
}

PaxStatus _PaxFtyDestroyPeQueuePair(PaxAdapterHandle handle, fqw_sc_qp* qp) {
    FTY_PE_ENTER();
    if (qp == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    const int32_t engine = dev->iw_priv_qp_ops->qp_destroy(qp, 0, false, false, true);
    const PaxStatus status = engine != FQW_SUCCESS ? _PaxFtyPeRefused("iwarp_qp_destroy", engine)
                                                   : _PaxFtyPeWaitFor(dev, FQW_CQP_OP_DESTROY_QP);
    if (status != PAX_SUCCESS) {
        // The engine may still reach the rings and context of a QP it did not destroy, so that
        // DMA memory stays until the adapter closes; the work-request ids are the host's alone.
        _PaxFtyPeRelease(qp->qp_uk.sq_wrtrk_array);
        _PaxFtyPeRelease(qp->qp_uk.rq_wrid_array);
        return status;
    }
    FreeQpMemory(handle, qp);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyInitializePeCompletionQueue(PaxAdapterHandle handle, uint32_t cqId,
                                             fqw_sc_cq* cq) {
    FTY_PE_ENTER();
    if (cq == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    void *shadow = nullptr, *ring = nullptr;
    uint64_t shadowPa = 0, ringPa = 0;
    if (!_PaxFtyPeAllocateDma(handle, 64, 128, &shadow, &shadowPa) ||
        !_PaxFtyPeAllocateDma(handle, PAX_FTY_CONN_CQ_ENTRIES * 64, 128, &ring, &ringPa)) {
        _PaxFtyPeReleaseDma(handle, shadow);
        _PaxFtyPeReleaseDma(handle, ring);
        return PAX_NOT_ENOUGH_SPACE;
    }
    fqw_cq_init_info info{};
    info.dev = dev;
    info.cq_base_pa = ringPa;
    info.shadow_area_pa = shadowPa;
    info.cq_uk_init_info.cq_base = static_cast<uint8_t*>(ring);
    info.cq_uk_init_info.shadow_area = static_cast<uint64_t*>(shadow);
    info.cq_uk_init_info.cq_size = PAX_FTY_CONN_CQ_ENTRIES;
    info.cq_uk_init_info.cq_id = cqId;
    *cq = {};
    PaxStatus status = PAX_SUCCESS;
    int32_t engine = dev->iw_priv_cq_ops->cq_init(cq, &info);
    if (engine != FQW_SUCCESS) {
        status = _PaxFtyPeRefused("iwarp_cq_init", engine);
    } else {
        engine = dev->iw_priv_cq_ops->cq_create(cq, 0, true, true);
        status = engine != FQW_SUCCESS ? _PaxFtyPeRefused("iwarp_cq_create", engine)
                                       : _PaxFtyPeWaitFor(dev, FQW_CQP_OP_CREATE_CQ);
    }
    if (status != PAX_SUCCESS) {
        _PaxFtyPeReleaseDma(handle, shadow);
        _PaxFtyPeReleaseDma(handle, ring);
        *cq = {};
    }
    return status;
}

PaxStatus _PaxFtyDestroyPeCompletionQueue(PaxAdapterHandle handle, fqw_sc_cq* cq) {
    FTY_PE_ENTER();
    if (cq == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    const int32_t engine = dev->iw_priv_cq_ops->cq_destroy(cq, 0, true);
    if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("iwarp_cq_destroy", engine);
    const PaxStatus status = _PaxFtyPeWaitFor(dev, FQW_CQP_OP_DESTROY_CQ);
    if (status != PAX_SUCCESS) return status;
    _PaxFtyPeReleaseDma(handle, cq->cq_uk.cqe_base);
    _PaxFtyPeReleaseDma(handle, cq->cq_uk.shadow_area);
    return PAX_SUCCESS;
}

// ---- Memory regions --------------------------------------------------------------------------

PaxStatus _PaxFtyRegisterPeSteeringTag(PaxAdapterHandle handle, fqw_sc_pd* pd, uint32_t stagIndex,
                                       uint32_t length, uint16_t rights, PaxFtyPeStag* stag) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    if (pd == nullptr || stag == nullptr || length == 0) return kBadArgument;
    fqw_allocate_stag_info alloc{};
    alloc.total_len = length;
    alloc.stag_idx = stagIndex;
    alloc.pd_id = pd->pd_id;
    alloc.bit53 = 1;
    alloc.bit61 = 1;
    int32_t engine = dev->mr_ops->alloc_stag(dev, &alloc, 0, true);
    if (engine != FQW_SUCCESS) return _PaxFtyPeRefused("alloc_stag", engine);
    PaxStatus status = _PaxFtyPeWaitFor(dev, FQW_CQP_OP_ALLOC_STAG);
    if (status != PAX_SUCCESS) return status;
    // A region that is not registered gives its STag back, which no caller could free.
    auto giveBack = [&] {
        fqw_dealloc_stag_info info{stagIndex, pd->pd_id, 0};
        if (dev->mr_ops->dealloc_stag(dev, &info, 0, true) == FQW_SUCCESS)
            _PaxFtyPeWaitFor(dev, FQW_CQP_OP_DEALLOC_STAG);
    };
    void* buffer = nullptr;
    uint64_t bufferPa = 0;
    if (!_PaxFtyPeAllocateDma(handle, length, 0, &buffer, &bufferPa)) {
        giveBack();
        return PAX_NOT_ENOUGH_SPACE;
    }
    fqw_reg_ns_stag_info reg{};
    reg.reg_addr_pa = bufferPa;
    reg.va = 0;
    reg.total_len = length;
    reg.bit46 = 4096;  // only its bit 0 reaches the request
    reg.stag_idx = stagIndex;
    reg.access_rights = rights;
    reg.pd_id = pd->pd_id;
    reg.stag_key = 0;
    reg.bit61 = 1;
    engine = dev->mr_ops->mr_reg_non_shared(dev, &reg, 0, true);
    status = engine != FQW_SUCCESS ? _PaxFtyPeRefused("mr_reg_non_shared", engine)
                                   : _PaxFtyPeWaitFor(dev, FQW_CQP_OP_REG_MR);
    if (status != PAX_SUCCESS) {
        _PaxFtyPeReleaseDma(handle, buffer);
        giveBack();
        return status;
    }
    *stag = {buffer, bufferPa, length, pd, stagIndex, rights, 0};
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyFreePeSteeringTag(PaxAdapterHandle handle, PaxFtyPeStag* stag) {
    FTY_PE_ENTER();
    if (stag == nullptr) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyPeStarted(handle);
    if (dev == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    fqw_dealloc_stag_info info{stag->StagIndex, stag->Pd != nullptr ? stag->Pd->pd_id : uint16_t{0},
                               0};
    const int32_t engine = dev->mr_ops->dealloc_stag(dev, &info, 0, true);
    if (engine != FQW_SUCCESS)
        _PaxFtyPeRefused("dealloc_stag", engine);
    else
        _PaxFtyPeWaitFor(dev, FQW_CQP_OP_DEALLOC_STAG);
    _PaxFtyPeReleaseDma(handle, stag->Buffer);
    *stag = {};
    return PAX_SUCCESS;
}

// ---- One connection --------------------------------------------------------------------------

PaxStatus _PaxFtyInitializeIwarpResources(PaxAdapterHandle handle, const PaxFtyIwarpConfig* config,
                                          PaxFtyIwarpResources* resources) {
    FTY_PE_ENTER();
    if (config == nullptr || resources == nullptr || config->MacAddress == nullptr)
        return kBadArgument;
    auto* setup = _PaxFtyPeHost<fqw_qp_host_ctx_info>();
    fqw_tcp_offload_info* tcp = config->TcpContext;
    fqw_iwarp_offload_info* iwarp = config->IwarpContext;
    fqw_tcp_offload_info* ownTcp = nullptr;
    fqw_iwarp_offload_info* ownIwarp = nullptr;
    if (tcp == nullptr) tcp = ownTcp = _PaxFtyPeHost<fqw_tcp_offload_info>();
    if (iwarp == nullptr) iwarp = ownIwarp = _PaxFtyPeHost<fqw_iwarp_offload_info>();
    PaxStatus status = PAX_SUCCESS;
    auto done = [&](PaxStatus s, const char* message) {
        if (message != nullptr) PaxPrintDebugMessage(kBringUpMask, "%s", message);
        _PaxFtyPeRelease(setup);
        _PaxFtyPeRelease(ownTcp);
        _PaxFtyPeRelease(ownIwarp);
        return s;
    };
    if (setup == nullptr || tcp == nullptr || iwarp == nullptr)
        return done(PAX_NOT_ENOUGH_SPACE, nullptr);
    if (ownTcp != nullptr) _PaxFtySetDefaultTcpContext(ownTcp);
    if (ownIwarp != nullptr) _PaxFtySetDefaultIwarpContext(ownIwarp, config->PdId);

    status = _PaxFtyManagePeArpTable(handle, config->MacAddress, config->ArpIndex);
    if (status != PAX_SUCCESS) return done(status, "Failed to initialize ARP Table entry\n");
    resources->ArpIndex = config->ArpIndex;
    std::memcpy(resources->MacAddress, config->MacAddress, 6);

    status = _PaxFtyManagePeIpTable(handle, config->MacAddress, config->LocalIpv4, nullptr,
                                    PAX_FTY_IP_TABLE_ADD, &resources->IpTableIndex);
    if (status != PAX_SUCCESS) {
        resources->IpTableIndex = 0;
        return done(status, "Failed to initialize IP Table entry\n");
    }
    resources->LocalIpv4 = config->LocalIpv4;

    status = _PaxFtyManageAcceleratedPortBitVectorTable(handle, config->LocalPort, 1);
    if (status != PAX_SUCCESS) return done(status, "Failed to initialize APBVT entry\n");
    resources->LocalPort = config->LocalPort;

    status = _PaxFtyCreateProtectionDomain(handle, config->PdId, &resources->Pd);
    if (status != PAX_SUCCESS) {
        resources->Pd = {};
        return done(status, "Failed to initialize Protection Domain\n");
    }
    status = _PaxFtyInitializePeCompletionQueue(handle, config->CqId, &resources->Cq);
    if (status != PAX_SUCCESS) return done(status, "Failed to initialize Completion Queue\n");

    tcp->f12_src_port = resources->LocalPort;
    tcp->f13_dst_port = config->RemotePort;
    tcp->f17_dest_ip3 = config->RemoteIpv4;
    tcp->f20_arp_idx = config->ArpIndex;
    tcp->f23 = 0;
    for (uint32_t field : {28u, 30u, 33u, 38u, 39u}) tcp->f26_40[field - 26] = 0;
    tcp->f26_40[32 - 26] = tcp->f26_40[28 - 26];
    iwarp->f3_pd_id = config->PdId;
    // The QP's completions name its record: the engine takes it from the context.
    setup->qp_compl_ctx = reinterpret_cast<uintptr_t>(&resources->Qp);
    setup->tcp_info = tcp;
    setup->iwarp_info = iwarp;
    setup->send_cq_num = resources->Cq.cq_uk.cq_id;
    setup->rcv_cq_num = resources->Cq.cq_uk.cq_id;
    setup->tcp_info_valid = 1;
    setup->iwarp_info_valid = 1;
    status =
        _PaxFtyInitializePeQueuePair(handle, &resources->Pd, setup, config->QpId, &resources->Qp);
    if (status != PAX_SUCCESS) return done(status, "Failed to initialize Queue Pair\n");

    status =
        _PaxFtyManagePeQuadHashEntry(handle, 1, config->QpId, 0, config->LocalIpv4,
                                     config->RemoteIpv4, config->LocalPort, config->RemotePort, 1);
    if (status != PAX_SUCCESS) return done(status, "Failed to initialize Quad Hash entry\n");
    resources->RemoteIpv4 = config->RemoteIpv4;
    resources->RemotePort = config->RemotePort;
    return done(PAX_SUCCESS, nullptr);
}

PaxStatus _PaxFtyFreeIwarpResources(PaxAdapterHandle handle, PaxFtyIwarpResources* resources) {
    FTY_PE_ENTER();
    if (resources == nullptr) return kBadArgument;
    PaxStatus status = PAX_SUCCESS;
    if (resources->RemoteIpv4 != 0) {
        status = _PaxFtyManagePeQuadHashEntry(handle, 1, resources->Qp.qp_uk.qp_id, 0,
                                              resources->LocalIpv4, resources->RemoteIpv4,
                                              resources->LocalPort, resources->RemotePort, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kBringUpMask, "Failed to free Quad Hash entry\n");
            return status;
        }
        resources->RemoteIpv4 = 0;
        resources->RemotePort = 0;
    }
    if (resources->Qp.qp_uk.sq_base != nullptr) {
        status = _PaxFtyDestroyPeQueuePair(handle, &resources->Qp);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kBringUpMask, "Failed to free Queue Pair\n");
            return status;
        }
    }
    if (resources->Cq.cq_uk.cqe_base != nullptr) {
        status = _PaxFtyDestroyPeCompletionQueue(handle, &resources->Cq);
        if (status != PAX_SUCCESS) return status;
    }
    if (resources->LocalPort != 0) {
        status = _PaxFtyManageAcceleratedPortBitVectorTable(handle, resources->LocalPort, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kBringUpMask, "Failed to delete APBVT entry\n");
            return status;
        }
        resources->LocalPort = 0;
    }
    if (resources->LocalIpv4 != 0) {
        status = _PaxFtyManagePeIpTable(handle, nullptr, 0, nullptr, PAX_FTY_IP_TABLE_DELETE,
                                        &resources->IpTableIndex);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(kBringUpMask, "Failed to delete IP Table entry\n");
            return status;
        }
        resources->LocalIpv4 = 0;
        resources->IpTableIndex = 0;
    }
    status = _PaxFtyManagePeArpTable(handle, nullptr, resources->ArpIndex);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(kBringUpMask, "Failed to delete ARP Table entry\n");
        return status;
    }
    std::memset(resources->MacAddress, 0, sizeof resources->MacAddress);
    resources->ArpIndex = 0;
    return PAX_SUCCESS;
}

// ---- Work requests ---------------------------------------------------------------------------

namespace {

PaxStatus CheckPost(PaxFtyPeStag* stag, PaxFtyIwarpResources* resources) {
    if (stag == nullptr || resources == nullptr) return kBadArgument;
    if (resources->Qp.qp_uk.sq_base == nullptr || resources->Cq.cq_uk.cqe_base == nullptr ||
        stag->Pd == nullptr)
        return PAX_FEATURE_NOT_ENABLED_IN_HW;
    if (resources->Pd.pd_id != stag->Pd->pd_id) return PAX_PROTECTION_DOMAIN_MISMATCH;
    return PAX_SUCCESS;
}

// The one fragment of a work request: the whole region, named by its STag (index and key 0).
fqw_sge* Fragment(const PaxFtyPeStag* stag) {
    auto* sge = _PaxFtyPeHost<fqw_sge>();
    if (sge != nullptr) *sge = {0, stag->Length, stag->StagIndex << 8};
    return sge;
}

}  // namespace

PaxStatus _PaxFtyPostWorkRequestToIwarpSendQueue(PaxFtyPeStag* stag,
                                                 PaxFtyIwarpResources* resources, uint32_t wrIdLow,
                                                 uint32_t wrIdHigh) {
    FTY_PE_ENTER();
    PaxStatus status = CheckPost(stag, resources);
    if (status != PAX_SUCCESS) return status;
    fqw_sge* sge = Fragment(stag);
    if (sge == nullptr) return PAX_NOT_ENOUGH_SPACE;
    fqw_post_info info{};
    info.wr_id = uint64_t{wrIdHigh} << 32 | wrIdLow;
    info.op_type = FQW_OP_SEND;
    info.signaled = 1;
    info.op.rdma_write.sg_list = sge;
    info.op.rdma_write.num_sges = 1;
    fqw_qp_ring* qp = &resources->Qp.qp_uk;
    if (qp->ops.qp_post_send(qp, &info, 0, true) != FQW_SUCCESS) status = PAX_INITIALIZATION_FAILED;
    _PaxFtyPeRelease(sge);
    return status;
}

PaxStatus _PaxFtyPostWorkRequestToIwarpReceiveQueue(PaxFtyPeStag* stag,
                                                    PaxFtyIwarpResources* resources,
                                                    uint32_t wrIdLow, uint32_t wrIdHigh) {
    FTY_PE_ENTER();
    PaxStatus status = CheckPost(stag, resources);
    if (status != PAX_SUCCESS) return status;
    fqw_sge* sge = Fragment(stag);
    if (sge == nullptr) return PAX_NOT_ENOUGH_SPACE;
    fqw_post_rq_info info{uint64_t{wrIdHigh} << 32 | wrIdLow, sge, 1};
    fqw_qp_ring* qp = &resources->Qp.qp_uk;
    if (qp->ops.qp_post_receive(qp, &info) != FQW_SUCCESS) status = PAX_INITIALIZATION_FAILED;
    _PaxFtyPeRelease(sge);
    return status;
}

PaxStatus _PaxFtyGetWorkQueueCompletion(PaxFtyIwarpResources* resources, fqw_cq_poll_info* info) {
    FTY_PE_ENTER();
    if (resources == nullptr || info == nullptr) return kBadArgument;
    fqw_cq_ring* cq = &resources->Cq.cq_uk;
    if (cq->cqe_base == nullptr) return PAX_FEATURE_NOT_ENABLED_IN_HW;
    const int32_t engine = cq->ops.cq_poll_completion(cq, info, true);
    return engine == FQW_SUCCESS ? PAX_SUCCESS : _PaxFtyPeRefused("iw_cq_poll_completion", engine);
}
