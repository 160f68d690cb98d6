// The 40 GbE adapter module's protocol-engine routines (fty_iwarp.h).
#include "pax/adapters/module5/fty_iwarp.h"

#include <cstring>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_device.h"
#include "chipcode/fqw/fqw_hmc.h"
#include "chipcode/fqw/fqw_pble.h"
#include "chipcode/fqw/fqw_vchnl.h"
#include "pax/adapters/module5/fty_i.h"
#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxos.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr const char* kFile = "..\\adapters\\module5\\fty_iwarp";
constexpr uint32_t kEntryMask = 0x10000;
constexpr uint32_t kBringUpMask = FQW_DEBUG_BRINGUP;
constexpr uint32_t kEngineMask = FQW_DEBUG_FAILURE;
constexpr PaxStatus kBadArgument = 1;

#define FTY_PE_ENTER() PaxPrintDebugMessage(kEntryMask, "Entering %s\n", __func__)

uint32_t Reg(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

}  // namespace

bool _PaxFtyPeAllocateDma(PaxAdapterHandle handle, uint32_t size, uint32_t alignment, void** va,
                          uint64_t* pa) {
    *va = PaxAllocateDmaMemory(handle, size, alignment, pa, kFile, __LINE__);
    if (*va == nullptr) return false;
    PaxSetKernelMemory(*va, 0, size);
    return true;
}

void _PaxFtyPeFreeDma(PaxAdapterHandle handle, void** va) {
    if (*va != nullptr) PaxReleaseDmaMemory(handle, *va, kFile, __LINE__);
    *va = nullptr;
}

void* _PaxFtyPeAllocateHost(uint32_t size) {
    return PaxAllocateMemory(size, kFile, __LINE__);
}

void _PaxFtyPeFreeHost(void** p) {
    if (*p != nullptr) PaxFreeAllocatedMemory(*p, kFile, __LINE__);
    *p = nullptr;
}

PaxStatus _PaxFtyPeRefused(const char* operation, int32_t status) {
    PaxPrintDebugMessage(FQW_DEBUG_FAILURE, "%s returned error 0x%x \n", operation,
                         static_cast<uint32_t>(status));
    return PAX_INITIALIZATION_FAILED;
}

PaxStatus _PaxFtyPeWaitFor(fqw_sc_dev* dev, uint8_t opcode, fqw_ccq_cqe_info* info) {
    const int32_t status = fqw_sc_poll_for_cqp_op_done(dev->cqp, opcode, info);
    return status == FQW_SUCCESS ? PAX_SUCCESS : _PaxFtyPeRefused("poll_for_cqp_op_done", status);
}

fqw_sc_dev* _PaxFtyPeStarted(PaxAdapterHandle handle) {
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    return dev != nullptr && dev->cqp != nullptr ? dev : nullptr;
}

fqw_sc_dev* _PaxFtyProtocolEngineOf(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle) || _PaxFtyGetAdapterModuleNumber(handle) != PAX_FTY_MODULE_NUMBER)
        return nullptr;
    PaxFtyAdapter* p = _PaxFtyPrivateOf(handle);
    return p == nullptr ? nullptr : p->ProtocolEngineBlock;
}

// ---- Bring-up steps ------------------------------------------------------------------------

bool _PaxFtyIsProtocolEngineEnabled(PaxAdapterHandle handle, uint32_t pf) {
    FTY_PE_ENTER();
    if (pf != 1) return false;
    return (Reg(handle, PAX_FTY_PE_ENABLE_REGISTER) & 1) != 0;
}

PaxStatus _PaxFtyInitializeProtocolEngineSharedCodeDevice(PaxAdapterHandle handle, uint32_t pf) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    void* commit = nullptr;
    void* query = nullptr;
    uint64_t commitPa = 0, queryPa = 0;
    if (!_PaxFtyPeAllocateDma(handle, FQW_FPM_BUF_SIZE, 4, &commit, &commitPa))
        return PAX_NOT_ENOUGH_SPACE;
    if (!_PaxFtyPeAllocateDma(handle, FQW_FPM_BUF_SIZE, 4, &query, &queryPa)) {
        _PaxFtyPeReleaseDma(handle, commit);
        return PAX_NOT_ENOUGH_SPACE;
    }
    fqw_device_init_info info{};
    info.fpm_query_buf_pa = queryPa;
    info.fpm_query_buf = static_cast<uint64_t*>(query);
    info.fpm_commit_buf_pa = commitPa;
    info.fpm_commit_buf = static_cast<uint64_t*>(commit);
    info.hw = _PaxFtyPrivateOf(handle)->ProtocolEngineHw;
    info.bar0 = static_cast<uint8_t*>(_PaxFtyAdapterOf(handle)->RegisterAddress);
    info.vchnl_send = nullptr;
    info.qs_handle = 0;
    info.second_queue = 0;
    info.hmc_fn_id = _PaxFtyGetPfId(handle);
    info.is_pf = static_cast<uint8_t>(pf);
    info.debug_mask = 0;
    if (fqw_device_init(dev, &info) != FQW_SUCCESS) {
        _PaxFtyPeReleaseDma(handle, query);
        _PaxFtyPeReleaseDma(handle, commit);
        dev->fpm_query_buf = nullptr;
        dev->fpm_query_buf_pa = 0;
        dev->fpm_commit_buf = nullptr;
        dev->fpm_commit_buf_pa = 0;
        return PAX_INITIALIZATION_FAILED;
    }
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyFreeProtocolEngineSharedCodeDevice(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_SUCCESS;
    _PaxFtyPeReleaseDma(handle, dev->fpm_query_buf);
    _PaxFtyPeReleaseDma(handle, dev->fpm_commit_buf);
    dev->fpm_query_buf_pa = 0;
    dev->fpm_commit_buf_pa = 0;
    // The records of VFs the engine served are its own too.
    if (dev->hw != nullptr) fqw_vchnl_free_vf_records(dev);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyEnableProtocolEngineForVsi(PaxAdapterHandle handle, uint16_t vsi, uint8_t rdma,
                                            uint8_t uda) {
    FTY_PE_ENTER();
    if (vsi >= PAX_FTY_PE_VSI_COUNT) return kBadArgument;
    const uint32_t reg = PAX_FTY_VSI_PE_CONTROL + 4u * vsi;
    uint32_t v = Reg(handle, reg);
    v = rdma == 1 ? v | PAX_FTY_VSI_PE_RDMA : v & ~PAX_FTY_VSI_PE_RDMA;
    v = uda == 1 ? v | PAX_FTY_VSI_PE_UDA : v & ~PAX_FTY_VSI_PE_UDA;
    PaxWriteMacRegister32(handle, reg, v);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyEnableVsiLoopback(PaxAdapterHandle handle, uint16_t vsi, uint8_t enable) {
    FTY_PE_ENTER();
    if (vsi >= PAX_FTY_PE_VSI_COUNT) return kBadArgument;
    const uint32_t reg = PAX_FTY_VSI_LOOPBACK_CONTROL + 4u * vsi;
    const uint32_t v = Reg(handle, reg);
    PaxWriteMacRegister32(handle, reg,
                          enable == 1 ? v | PAX_FTY_VSI_LOOPBACK : v & ~PAX_FTY_VSI_LOOPBACK);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyInitializePeControlQueuePair(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    auto* scratch = _PaxFtyPeHost<uint64_t>(PAX_FTY_CQP_SLOTS * sizeof(uint64_t));
    auto* cqp = _PaxFtyPeHost<fqw_sc_cqp>();
    void* ring = nullptr;
    void* ctx = nullptr;
    uint64_t ringPa = 0, ctxPa = 0;
    PaxStatus status = PAX_SUCCESS;
    if (scratch == nullptr || cqp == nullptr ||
        !_PaxFtyPeAllocateDma(handle, PAX_FTY_CQP_SLOTS * FQW_CQP_WQE_SIZE, 128, &ring, &ringPa) ||
        !_PaxFtyPeAllocateDma(handle, FQW_CQP_HOST_CTX_SIZE, 128, &ctx, &ctxPa)) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        dev->cqp = cqp;
        fqw_cqp_init_info info{};
        info.host_ctx_pa = ctxPa;
        info.sq_pa = ringPa;
        info.dev = dev;
        info.sq = static_cast<uint8_t*>(ring);
        info.host_ctx = static_cast<uint64_t*>(ctx);
        info.scratch_array = scratch;
        info.sq_size = PAX_FTY_CQP_SLOTS;
        uint16_t major = 0, minor = 0;
        if (dev->cqp_ops->cqp_init(cqp, &info) != FQW_SUCCESS ||
            dev->cqp_ops->cqp_create(cqp, false, &major, &minor) != FQW_SUCCESS)
            status = PAX_INITIALIZATION_FAILED;
    }
    if (status != PAX_SUCCESS) {
        _PaxFtyPeRelease(cqp);
        _PaxFtyPeRelease(scratch);
        _PaxFtyPeReleaseDma(handle, ring);
        _PaxFtyPeReleaseDma(handle, ctx);
        dev->cqp = nullptr;
    }
    return status;
}

PaxStatus _PaxFtyInitializePeControlCompletionQueue(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (dev->cqp == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    auto* ccq = _PaxFtyPeHost<fqw_sc_cq>();
    void* ring = nullptr;
    void* shadow = nullptr;
    uint64_t ringPa = 0, shadowPa = 0;
    PaxStatus status = PAX_SUCCESS;
    if (ccq == nullptr ||
        !_PaxFtyPeAllocateDma(handle, PAX_FTY_CCQ_ENTRIES * 64, 128, &ring, &ringPa) ||
        !_PaxFtyPeAllocateDma(handle, 64, 128, &shadow, &shadowPa)) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        fqw_ccq_init_info info{};
        info.cq_pa = ringPa;
        info.shadow_area_pa = shadowPa;
        info.dev = dev;
        info.cq_base = static_cast<uint8_t*>(ring);
        info.shadow_area = static_cast<uint64_t*>(shadow);
        info.num_elem = PAX_FTY_CCQ_ENTRIES;
        info.avoid_mem_cflct = 1;
        info.pbl_chunk_size = 1;
        if (dev->ccq_ops->ccq_init(ccq, &info) != FQW_SUCCESS ||
            dev->ccq_ops->ccq_create(ccq, 0, true, true) != FQW_SUCCESS)
            status = PAX_INITIALIZATION_FAILED;
    }
    if (status != PAX_SUCCESS) {
        _PaxFtyPeRelease(ccq);
        _PaxFtyPeReleaseDma(handle, ring);
        _PaxFtyPeReleaseDma(handle, shadow);
        dev->ccq = nullptr;
    }
    return status;
}

PaxStatus _PaxFtyInitializePeControlCompletionEventQueue(PaxAdapterHandle handle,
                                                         uint32_t entries) {
    FTY_PE_ENTER();
    if (entries < 1 || entries > 0x1FFFF) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (dev->cqp == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    auto* ceq = _PaxFtyPeHost<fqw_sc_ceq>();
    void* ring = nullptr;
    uint64_t ringPa = 0;
    PaxStatus status = PAX_SUCCESS;
    if (ceq == nullptr || !_PaxFtyPeAllocateDma(handle, entries * 64, 255, &ring, &ringPa)) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        fqw_ceq_init_info info{};
        info.ceqe_pa = ringPa;
        info.dev = dev;
        info.ceqe_base = static_cast<uint8_t*>(ring);
        info.elem_cnt = entries;
        info.ceq_id = 0;
        if (dev->ceq_ops->ceq_init(ceq, &info) != FQW_SUCCESS ||
            dev->ceq_ops->cceq_create(ceq, 0) != FQW_SUCCESS)
            status = PAX_INITIALIZATION_FAILED;
    }
    if (status != PAX_SUCCESS) {
        _PaxFtyPeRelease(ceq);
        _PaxFtyPeReleaseDma(handle, ring);
        dev->ceq[0] = nullptr;
    }
    return status;
}

PaxStatus _PaxFtyInitializePeAsynchronousEventQueue(PaxAdapterHandle handle, uint32_t entries) {
    FTY_PE_ENTER();
    if (entries < 1 || entries > 0x7FFFF) return kBadArgument;
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (dev->cqp == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    auto* aeq = _PaxFtyPeHost<fqw_sc_aeq>();
    void* ring = nullptr;
    uint64_t ringPa = 0;
    PaxStatus status = PAX_SUCCESS;
    if (aeq == nullptr || !_PaxFtyPeAllocateDma(handle, entries * 128, 255, &ring, &ringPa)) {
        status = PAX_NOT_ENOUGH_SPACE;
    } else {
        fqw_aeq_init_info info{};
        info.aeq_elem_pa = ringPa;
        info.dev = dev;
        info.aeqe_base = static_cast<uint8_t*>(ring);
        info.elem_cnt = entries;
        if (dev->aeq_ops->aeq_init(aeq, &info) != FQW_SUCCESS ||
            dev->aeq_ops->aeq_create(aeq, 0, true) != FQW_SUCCESS ||
            dev->aeq_ops->aeq_create_done(aeq) != FQW_SUCCESS)
            status = PAX_INITIALIZATION_FAILED;
    }
    if (status != PAX_SUCCESS) {
        _PaxFtyPeRelease(aeq);
        _PaxFtyPeReleaseDma(handle, ring);
        dev->aeq = nullptr;
    }
    return status;
}

// ---- The HMC -------------------------------------------------------------------------------

PaxStatus _PaxFtyAllocateHmcForProtocolEngine(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    if (dev->cqp == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    PaxStatus status = PAX_SUCCESS;
    auto fail = [&](PaxStatus s) {
        _PaxFtyFreeHmcForProtocolEngine(handle);
        return s;
    };
    dev->hmc_info = _PaxFtyPeHost<fqw_hmc_info>();
    if (dev->hmc_info == nullptr) return fail(PAX_NOT_ENOUGH_SPACE);
    dev->hmc_info->signature = FQW_HMC_SIGNATURE;
    dev->hmc_info->hmc_obj =
        _PaxFtyPeHost<fqw_hmc_obj_info>(FQW_HMC_IW_MAX * sizeof(fqw_hmc_obj_info));
    if (dev->hmc_info->hmc_obj == nullptr) return fail(PAX_NOT_ENOUGH_SPACE);

    int32_t engine = fqw_config_fpm_values(dev, PAX_FTY_PE_QP_COUNT);
    if (engine != FQW_SUCCESS) {
        PaxPrintDebugMessage(kEngineMask, "Init PE HMC FPM failed 0x%X\n",
                             static_cast<uint32_t>(engine));
        return fail(PAX_INITIALIZATION_FAILED);
    }
    fqw_hmc_obj_info* obj = dev->hmc_info->hmc_obj;
    for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type) {
        if (obj[type].cnt == 0) continue;
        fqw_hmc_create_obj_info info{dev->hmc_info,     type, 0, obj[type].cnt,
                                     FQW_SD_TYPE_PAGED, 1,    0};
        engine = dev->hmc_ops->create_hmc_object(dev, &info);
        if (engine != FQW_SUCCESS) {
            PaxPrintDebugMessage(
                kEngineMask, "Create_hmc_object returned error 0x%x for type 0x%X, count 0x%X\n",
                static_cast<uint32_t>(engine), type, obj[type].cnt);
            return fail(PAX_INITIALIZATION_FAILED);
        }
    }
    engine = dev->cqp_misc_ops->static_hmc_pages_allocated(dev->cqp, 0, dev->hmc_fn_id, true, true);
    if (engine != FQW_SUCCESS) {
        PaxPrintDebugMessage(kEngineMask, "static_hmc_pages_allocated returned error 0x%x \n",
                             static_cast<uint32_t>(engine));
        return fail(PAX_INITIALIZATION_FAILED);
    }
    PaxPrintDebugMessage(kBringUpMask, "PBLE hmc initialization \n");
    const uint32_t pbles = obj[FQW_HMC_IW_PBLE].cnt;
    dev->pble_info = _PaxFtyPeHost<fqw_pble_info>();
    if (dev->pble_info == nullptr) return fail(PAX_NOT_ENOUGH_SPACE);
    const uint32_t counts[2] = {pbles >> 6, pbles >> 10};
    for (uint32_t t = 0; t < 2; ++t) {
        if (counts[t] == 0) continue;
        dev->pble_info->type_info[t].chunks =
            _PaxFtyPeHost<fqw_chunk>(counts[t] * static_cast<uint32_t>(sizeof(fqw_chunk)));
        if (dev->pble_info->type_info[t].chunks == nullptr) return fail(PAX_NOT_ENOUGH_SPACE);
    }
    engine = dev->hmc_ops->pf_init_pble(dev);
    if (engine != FQW_SUCCESS) {
        PaxPrintDebugMessage(kEngineMask, "pf_hmc_init_pble returned error 0x%x \n",
                             static_cast<uint32_t>(engine));
        return fail(PAX_INITIALIZATION_FAILED);
    }
    uint32_t chunk = 0;
    engine = dev->hmc_ops->pf_alloc_pble(dev, FQW_CHUNK_4K, &chunk);
    if (engine != FQW_SUCCESS) {
        PaxPrintDebugMessage(kEngineMask, "pf_hmc_allocate_pble returned error 0x%x \n",
                             static_cast<uint32_t>(engine));
        return fail(PAX_INITIALIZATION_FAILED);
    }
    return status;
}

PaxStatus _PaxFtyFreeHmcForProtocolEngine(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr || dev->hmc_info == nullptr) return kBadArgument;
    fqw_hmc_info* info = dev->hmc_info;
    if (info->hmc_obj != nullptr && info->sd_table.sd_entry != nullptr && dev->cqp != nullptr) {
        for (uint32_t type = 0; type < FQW_HMC_IW_MAX; ++type) {
            const uint32_t count = info->hmc_obj[type].cnt;
            if (count == 0) continue;
            fqw_hmc_del_obj_info del{info, type, 0, count, 1, 0};
            const int32_t engine = dev->hmc_ops->del_hmc_object(dev, &del);
            if (engine != FQW_SUCCESS)
                PaxPrintDebugMessage(kEngineMask,
                                     "delete_hmc_object returned error 0x%x for type 0x%X, count "
                                     "0x%X\n",
                                     static_cast<uint32_t>(engine), type, count);
        }
        dev->hmc_ops->pf_del_pble_objects(dev, dev->hmc_fn_id);
    }
    if (info->sd_table.addr.va != nullptr) {
        PaxFreeAllocatedMemory(info->sd_table.addr.va, kFile, __LINE__);
        info->sd_table = {};
    }
    if (dev->pble_info != nullptr) {
        for (fqw_chunk_type_info& t : dev->pble_info->type_info) _PaxFtyPeRelease(t.chunks);
        _PaxFtyPeRelease(dev->pble_info);
    }
    _PaxFtyPeRelease(info->hmc_obj);
    _PaxFtyPeRelease(dev->hmc_info);
    return PAX_SUCCESS;
}

// ---- Destroying the queues -------------------------------------------------------------------

PaxStatus _PaxFtyDestroyPeAsynchronousEventQueue(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr || dev->aeq == nullptr || dev->cqp == nullptr)
        return PAX_QUEUE_ENABLE_FAILED;
    fqw_sc_aeq* aeq = dev->aeq;
    if (dev->aeq_ops->aeq_destroy(aeq, 0, true) != FQW_SUCCESS ||
        dev->aeq_ops->aeq_destroy_done(aeq) != FQW_SUCCESS)
        return PAX_QUEUE_DISABLE_FAILED;
    _PaxFtyPeReleaseDma(handle, aeq->aeqe_base);
    _PaxFtyPeRelease(dev->aeq);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDestroyPeControlCompletionEventQueue(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr || dev->ceq[0] == nullptr || dev->cqp == nullptr)
        return PAX_QUEUE_ENABLE_FAILED;
    fqw_sc_ceq* ceq = dev->ceq[0];
    if (dev->ceq_ops->ceq_destroy(ceq, 0, true) != FQW_SUCCESS ||
        dev->ceq_ops->cceq_destroy_done(ceq) != FQW_SUCCESS)
        return PAX_QUEUE_DISABLE_FAILED;
    _PaxFtyPeReleaseDma(handle, ceq->ceqe_base);
    _PaxFtyPeRelease(dev->ceq[0]);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDestroyPeControlCompletionQueuePair(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr || dev->ccq == nullptr || dev->cqp == nullptr)
        return PAX_QUEUE_ENABLE_FAILED;
    fqw_sc_cq* ccq = dev->ccq;
    if (dev->ccq_ops->ccq_destroy(ccq, 0, true) != FQW_SUCCESS) return PAX_QUEUE_DISABLE_FAILED;
    _PaxFtyPeReleaseDma(handle, ccq->cq_uk.cqe_base);
    _PaxFtyPeReleaseDma(handle, ccq->cq_uk.shadow_area);
    _PaxFtyPeRelease(dev->ccq);
    return PAX_SUCCESS;
}

PaxStatus _PaxFtyDestroyPeControlQueuePair(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr || dev->cqp == nullptr) return PAX_QUEUE_ENABLE_FAILED;
    fqw_sc_cqp* cqp = dev->cqp;
    if (dev->cqp_ops->cqp_destroy(cqp) != FQW_SUCCESS) return PAX_QUEUE_DISABLE_FAILED;
    _PaxFtyPeReleaseDma(handle, cqp->sq_base);
    _PaxFtyPeReleaseDma(handle, cqp->host_ctx);
    _PaxFtyPeRelease(cqp->scratch_array);
    _PaxFtyPeRelease(dev->cqp);
    return PAX_SUCCESS;
}

// ---- The spine -------------------------------------------------------------------------------

PaxStatus _PaxFtyInitializeProtocolEngine(PaxAdapterHandle handle, uint16_t vsi, uint32_t pf) {
    FTY_PE_ENTER();
    if (_PaxFtyProtocolEngineOf(handle) == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    const char* failure = nullptr;
    if (vsi >= PAX_FTY_PE_VSI_COUNT) {
        status = kBadArgument;
    } else if (!_PaxFtyIsProtocolEngineEnabled(handle, pf)) {
        status = PAX_INITIALIZATION_FAILED;
        failure = "Protocol Engine is disabled";
    } else if ((status = _PaxFtyInitializeProtocolEngineSharedCodeDevice(handle, pf)) != 0) {
        failure = "Protocol Engine is disabled";
    } else if ((status = _PaxFtyEnableProtocolEngineForVsi(handle, vsi, 1, 1)) != 0) {
        failure = "Can't enable RDMA and UDA for corresponding VSI";
    } else if ((status = _PaxFtyEnableVsiLoopback(handle, vsi, 1)) != 0) {
        failure = "Can't enable VSI loopback";
    } else if ((status = _PaxFtyInitializePeControlQueuePair(handle)) != 0) {
        failure = "Failed to initialize CQP";
    } else if ((status = _PaxFtyAllocateHmcForProtocolEngine(handle)) != 0) {
        failure = "Failed to setup HMC for Protocol Engine";
    } else if ((status = _PaxFtyInitializePeControlCompletionQueue(handle)) != 0) {
        failure = "Failed to initialize CCQ/CQ0";
    } else if ((status = _PaxFtyInitializePeControlCompletionEventQueue(handle, 1)) != 0) {
        failure = "Failed to initialize CCEQ/CEQ0";
    } else if ((status = _PaxFtyInitializePeAsynchronousEventQueue(handle, 1)) != 0) {
        failure = "Failed to initialize AEQ";
    }
    if (status == PAX_SUCCESS) {
        PaxPrintDebugMessage(kBringUpMask,
                             "Protocol Engine initialization completed successfully\n");
        return PAX_SUCCESS;
    }
    if (failure != nullptr)
        PaxPrintDebugMessage(kBringUpMask, "Failed to initialize PE: %s\n", failure);
    // The queues already created stay for the release; the HMC pages do not.
    _PaxFtyFreeHmcForProtocolEngine(handle);
    return status;
}

PaxStatus _PaxFtyReleaseProtocolEngine(PaxAdapterHandle handle) {
    FTY_PE_ENTER();
    fqw_sc_dev* dev = _PaxFtyProtocolEngineOf(handle);
    if (dev == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    PaxStatus status = PAX_SUCCESS;
    if (dev->aeq != nullptr && (status = _PaxFtyDestroyPeAsynchronousEventQueue(handle)) != 0) {
        PaxPrintDebugMessage(kBringUpMask, "Failed to deinitialize PE: Failed to destroy AEQ\n");
        return status;
    }
    if (dev->ceq[0] != nullptr &&
        (status = _PaxFtyDestroyPeControlCompletionEventQueue(handle)) != 0) {
        PaxPrintDebugMessage(kBringUpMask, "Failed to deinitialize PE: Failed to destroy CCEQ\n");
        return status;
    }
    if (dev->ccq != nullptr && (status = _PaxFtyDestroyPeControlCompletionQueuePair(handle)) != 0) {
        PaxPrintDebugMessage(kBringUpMask, "Failed to deinitialize PE: Failed to destroy CCQ\n");
        return status;
    }
    if (_PaxFtyFreeHmcForProtocolEngine(handle) != PAX_SUCCESS)
        PaxPrintDebugMessage(kBringUpMask, "Failed to free HMC structure\n");
    if (dev->cqp != nullptr && (status = _PaxFtyDestroyPeControlQueuePair(handle)) != 0) {
        PaxPrintDebugMessage(kBringUpMask, "Failed to deinitialize PE: Failed to destroy CQP\n");
        return status;
    }
    if (_PaxFtyFreeProtocolEngineSharedCodeDevice(handle) != PAX_SUCCESS)
        PaxPrintDebugMessage(kBringUpMask, "Failed to destroy Shared Code device structure\n");
    return PAX_SUCCESS;
}
