// The RDMA engine's virtual channel (fqw_vchnl.h).
#include "chipcode/fqw/fqw_vchnl.h"

#include <cstring>

#include "chipcode/fqw/fqw_ctrl.h"
#include "chipcode/fqw/fqw_device.h"
#include "chipcode/fqw/fqw_hmc.h"
#include "chipcode/fqw/fqw_osdep.h"

namespace {

// Request lengths by opcode.
constexpr uint16_t kRequestLength[] = {17, 17, 28, 28, 296};
// An answer without data is sent one byte longer than the 16-byte header, so the receiver always
// gets more than a bare header. Respond picks this length when data_length is 0.
constexpr uint16_t kErrorLength = 17;

// The Get and Put helpers copy through memcpy because message fields sit at arbitrary places in a
// byte buffer, where a cast pointer could be misaligned. Values keep the host's byte order;
// nothing is swapped.
uint16_t Get16(const uint8_t* p) {
    uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, 8);
    return v;
}
void Put16(uint8_t* p, uint16_t v) {
    std::memcpy(p, &v, 2);
}
void Put32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}
void Put64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// ---- The VF side -----------------------------------------------------------------------------

struct Request {
    // Doubles as the index into kRequestLength, so it must lie between 0 and 4.
    uint16_t opcode;
    // Borrowed for the length of the Send call; may be null when data_length is 0, because the
    // copy is then skipped.
    const uint8_t* data;
    uint16_t data_length;
    void* dest;
    // Bytes of data the answer must carry after its header. With any other length
    // fqw_vchnl_recv_vf leaves dest untouched.
    uint16_t expected;
    const char* sender;  // the routine that builds and sends the request
    const char* text;    // the name its failure line carries after it
    const char* caller;
};

// Builds the request in the device's one message buffer, sends it and waits for the answer. The
// buffer and vchnl_pending exist once per device, so a second request must not start before the
// first has returned. The result is the transport's error if sending fails, else the code that
// fqw_vchnl_recv_vf stored in the pending record.
int32_t Send(fqw_sc_dev* dev, const Request& r) {
    // A device without a transport cannot ask anything.
    if (dev->vchnl_send == nullptr) return FQW_ERR_IN_USE;
    // The record lives on this stack frame and its address travels as the message context. It
    // therefore has to be unhooked from the device before each return below, or a later answer
    // would be matched against a dead frame.
    fqw_vchnl_pending pending{dev, dev->vchnl_msg, r.dest, r.expected, 0};
    uint8_t* msg = dev->vchnl_msg;
    const uint16_t length = kRequestLength[r.opcode];
    std::memset(msg, 0, r.opcode == FQW_VCHNL_OP_GET_STATS ? 17 : length);
    // Header layout: opcode at byte 0, a zero at 2, total length at 4, context at 8, and data from
    // byte 16. An add request with its 12 data bytes thus has length 28.
    Put16(msg, r.opcode);
    Put16(msg + 2, 0);
    Put16(msg + 4, length);
    Put64(msg + 8, reinterpret_cast<uintptr_t>(&pending));
    if (r.data_length != 0) std::memcpy(msg + FQW_VCHNL_HEADER, r.data, r.data_length);
    // Set before the send, so that an answer delivered while vchnl_send is still running already
    // finds its request.
    dev->vchnl_pending = &pending;
    const int32_t status = dev->vchnl_send(dev, 0, msg, length);
    if (status != FQW_SUCCESS) {
        pending.result = static_cast<int16_t>(status);
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: %s: virt channel send failed 0x%x\n", r.sender,
                        r.text, static_cast<uint32_t>(status));
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s Send message failed 0x%0x\n", r.caller,
                        static_cast<uint32_t>(status));
        dev->vchnl_pending = nullptr;
        return status;
    }
    // The answer arrives through fqw_vchnl_recv_vf, which fills in the pending result and the
    // caller's destination before this function reads the result.
    fqw_vchnl_wait_hook(dev);
    dev->vchnl_pending = nullptr;
    return pending.result;
}

// Packs the range for the add and delete requests: type as 16 bits at byte 0, two zero bytes,
// start at 4, count at 8. fqw_vchnl_pf_add_hmc_objs and fqw_vchnl_pf_del_hmc_objs read the same
// offsets, so both sides must change together. No data is expected back, just the result code.
int32_t HmcObjects(fqw_sc_dev* dev, uint16_t opcode, uint32_t type, uint32_t start, uint32_t count,
                   const char* sender, const char* caller) {
    uint8_t data[12] = {};
    Put16(data, static_cast<uint16_t>(type));
    Put32(data + 4, start);
    Put32(data + 8, count);
    return Send(dev, {opcode, data, sizeof data, nullptr, 0, sender,
                      "vchnl_vf_send_add_hmc_objs_req", caller});
}

// ---- The PF side -----------------------------------------------------------------------------

int32_t Respond(fqw_sc_dev* dev, uint32_t vf_id, const uint8_t* request, int16_t code,
                const void* data, uint16_t data_length, const char* sender) {
    // Answers from the PF to one VF. The layout differs from a request: the context moves to byte
    // 0, the length sits at 8 and the code at 10, with data still from byte 16. The buffer is
    // sized for the largest answer, the statistics, so data_length must not exceed
    // FQW_VCHNL_STATS_BYTES.
    uint8_t msg[FQW_VCHNL_HEADER + FQW_VCHNL_STATS_BYTES] = {};
    // A two-byte function index gives 16 + 2 = 18 bytes; an answer with no data gives 17.
    const uint16_t length =
        data_length == 0 ? kErrorLength : static_cast<uint16_t>(FQW_VCHNL_HEADER + data_length);
    // Echoes the context the VF put at byte 8 of its request. The PF never interprets it, but
    // without it the VF could not match the answer to its pending record.
    std::memcpy(msg, request + 8, 8);
    Put16(msg + 8, length);
    // The code travels as 16 bits and the VF sign-extends it again: -29 goes out as 0xFFE3 and is
    // read back as -29.
    Put16(msg + 10, static_cast<uint16_t>(code));
    if (data_length != 0) std::memcpy(msg + FQW_VCHNL_HEADER, data, data_length);
    const int32_t status = dev->vchnl_send(dev, vf_id, msg, length);
    if (status != FQW_SUCCESS)
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: %s: virt channel send failed 0x%x\n", sender,
                        sender, static_cast<uint32_t>(status));
    return status;
}

// Sends a code without data. Despite its name it also reports success: the add and delete workers
// pass their status through here, 0 included.
void ErrorResponse(fqw_sc_dev* dev, uint32_t vf_id, const uint8_t* request, int32_t code) {
    Respond(dev, vf_id, request, static_cast<int16_t>(code), nullptr, 0,
            "vchnl_send_unsupported_resp");
}

// Opens the VF's channel for its next request. Accepts null, because an invalid opcode can come
// from a VF that has no record, and does not let the count drop below zero.
void MessageDone(fqw_vf_device* vf) {
    if (vf != nullptr && vf->msg_count > 0) --vf->msg_count;
}

// Rebuilds the memory descriptor from the record's address and size, since the one filled at
// allocation in fqw_vchnl_recv_pf was a local and is gone.
void FreeVfRecord(fqw_sc_dev* dev, fqw_vf_device* vf) {
    fqw_virt_mem mem{vf, static_cast<uint32_t>(sizeof(fqw_vf_device))};
    fqw_free_virt_mem(dev->hw, &mem);
}

// The control-QP request that gives a new VF its HMC function, waited for on the CCQ; its
// completion (or failure) goes to fqw_vchnl_pf_hmc_fcn_done.
void IssueHmcFunction(fqw_sc_dev* dev, fqw_vf_device* vf) {
    fqw_ccq_cqe_info done{};
    int32_t status = FQW_ERR_BAD_PTR;
    // The request takes an 8-bit index, so a larger id has to be stopped before the cast: 0x101
    // would turn into 1 and name another VF. Ids from 127 to 255 pass here but are refused by
    // fqw_sc_manage_hmc_pm_func_table, and end in the same failure path.
    if (dev->cqp != nullptr && vf->vf_id <= 0xFF) {
        status = fqw_sc_manage_hmc_pm_func_table(dev->cqp, 0, static_cast<uint8_t>(vf->vf_id),
                                                 false, true);
        if (status == FQW_SUCCESS)
            status =
                fqw_sc_poll_for_cqp_op_done(dev->cqp, FQW_CQP_OP_MANAGE_HMC_PM_FUNC_TABLE, &done);
    }
    // A completion error leaves the details from the poll in place for the handler to print. For
    // other failures there may be no completion, so a plain error is made up to send the handler
    // down its failure path.
    if (status != FQW_SUCCESS && status != FQW_ERR_CQP_COMPL_ERROR) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "VF%u error CQP HMC Function operation.\n",
                        vf->vf_id);
        done = {};
        done.error = 1;
    }
    // May free vf, so nothing may touch the record after this call.
    fqw_vchnl_pf_hmc_fcn_done(dev, vf, &done);
}

}  // namespace

// The version is four bytes, so the matching answer is 20 bytes long. The PF replies to this
// request without needing a record for the VF, which allows it to be the first one sent.
int32_t fqw_vchnl_vf_get_ver(fqw_sc_dev* dev, uint32_t* version) {
    return Send(dev, {FQW_VCHNL_OP_GET_VER, nullptr, 0, version, 4, "vchnl_vf_send_get_ver_req",
                      "vchnl_send_get_hmc_fcn_req", "fqw_vchnl_vf_get_ver"});
}

// On the PF this request creates the VF's record. Add, delete and statistics requests from a VF
// without a record get no answer, so it has to come before them.
int32_t fqw_vchnl_vf_get_hmc_fcn(fqw_sc_dev* dev, uint16_t* hmc_fcn) {
    return Send(dev,
                {FQW_VCHNL_OP_GET_HMC_FCN, nullptr, 0, hmc_fcn, 2, "vchnl_vf_send_get_hmc_fcn_req",
                 "vchnl_send_get_hmc_fcn_req", "fqw_vchnl_vf_get_hmc_fcn"});
}

int32_t fqw_vchnl_vf_add_hmc_objs(fqw_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index,
                                  uint32_t rsrc_count) {
    return HmcObjects(dev, FQW_VCHNL_OP_ADD_HMC_OBJ_RANGE, rsrc_type, start_index, rsrc_count,
                      "vchnl_vf_send_add_hmc_objs_req", "fqw_vchnl_vf_add_hmc_objs");
}

int32_t fqw_vchnl_vf_del_hmc_obj(fqw_sc_dev* dev, uint32_t rsrc_type, uint32_t start_index,
                                 uint32_t rsrc_count) {
    return HmcObjects(dev, FQW_VCHNL_OP_DEL_HMC_OBJ_RANGE, rsrc_type, start_index, rsrc_count,
                      "vchnl_vf_send_del_hmc_objs_req", "fqw_vchnl_vf_del_hmc_obj");
}

// The destination must have room for FQW_VCHNL_STATS_BYTES. It receives pairs of 32-bit halves,
// low half first, in the order fqw_vchnl_recv_pf lays them out.
int32_t fqw_vchnl_vf_get_pe_stats(fqw_sc_dev* dev, uint8_t* stats) {
    return Send(dev, {FQW_VCHNL_OP_GET_STATS, nullptr, 0, stats, FQW_VCHNL_STATS_BYTES,
                      "vchnl_vf_send_get_pe_stats_req", "vchnl_vf_send_get_pe_stats_req",
                      "fqw_vchnl_vf_get_pe_stats"});
}

int32_t fqw_vchnl_recv_vf(fqw_sc_dev* dev, uint32_t, uint8_t* msg, uint16_t len) {
    if (dev == nullptr || msg == nullptr || len < FQW_VCHNL_HEADER) return FQW_ERR_PARAM;
    // Only the answer to the request in flight is taken: the context is its pending record.
    fqw_vchnl_pending* pending = dev->vchnl_pending;
    // The context is compared as a number and not followed as a pointer, so a foreign value cannot
    // lead to a bad access. An unmatched message is logged and still counts as handled.
    if (pending == nullptr || Get64(msg) != reinterpret_cast<uintptr_t>(pending)) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: answer to no request in flight\n",
                        "fqw_vchnl_recv_vf");
        return FQW_SUCCESS;
    }
    // Taken before the length check, so an answer that carries just an error code still delivers
    // it. For a version request, which expects 20 bytes, a 17-byte refusal sets the result and
    // leaves the destination unchanged.
    pending->result = static_cast<int16_t>(Get16(msg + 10));
    if (len == pending->expected_size + FQW_VCHNL_HEADER) {
        if (pending->data_dest != nullptr && pending->expected_size != 0)
            std::memcpy(pending->data_dest, msg + FQW_VCHNL_HEADER, pending->expected_size);
        fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: Got response, data size %u\n",
                        "fqw_vchnl_recv_vf", pending->expected_size);
    } else {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "%s: error length on response, Got %u, expected %u\n", "fqw_vchnl_recv_vf",
                        len, pending->expected_size + FQW_VCHNL_HEADER);
    }
    return FQW_SUCCESS;
}

int32_t fqw_vchnl_recv_pf(fqw_sc_dev* dev, uint32_t vf_id, uint8_t* msg, uint16_t len) {
    if (dev == nullptr || msg == nullptr || len == 0) return FQW_ERR_PARAM;
    if (dev->vchnl_send == nullptr) return FQW_ERR_IN_USE;
    // A message shorter than its header carries no request to read.
    if (len < FQW_VCHNL_HEADER) return FQW_ERR_PARAM;
    const uint16_t opcode = Get16(msg);
    // Answered ahead of the record lookup, so it works for an unknown VF and also while another
    // request of the same VF is still in progress.
    if (opcode == FQW_VCHNL_OP_GET_VER) {
        const uint32_t version = FQW_VCHNL_CHNL_VER;
        Respond(dev, vf_id, msg, 0, &version, sizeof version, "vchnl_pf_send_get_ver_resp");
        return FQW_SUCCESS;
    }
    fqw_vf_device* vf = nullptr;
    int32_t free_slot = -1;
    // Finds the VF's record and the lowest empty slot in one pass. The loop does not stop at an
    // empty slot, since records can sit behind it: with slot 0 free and the VF in slot 2, both are
    // found.
    for (uint32_t i = 0; i < FQW_MAX_VF_PER_PF; ++i) {
        if (dev->vf_dev[i] == nullptr) {
            if (free_slot < 0) free_slot = static_cast<int32_t>(i);
        } else if (dev->vf_dev[i]->vf_id == vf_id) {
            vf = dev->vf_dev[i];
        }
    }
    if (vf != nullptr) {
        // One request per VF at a time, because the worker reads it from the single vf_msg_buffer.
        // A second one is dropped with no answer; overwriting the buffer would change the request
        // under the worker.
        if (vf->msg_count > 0) {
            fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                            "VF%u already has a channel message in progress.\n", vf_id);
            return FQW_SUCCESS;
        }
        // Held until MessageDone. Each path below must reach it once, here or in the worker, or
        // the VF's later requests would be dropped as in progress.
        ++vf->msg_count;
    }
    // Caps the copy into the record's message buffer.
    const uint16_t kept = len < FQW_VCHNL_MAX_MSG_SIZE ? len : FQW_VCHNL_MAX_MSG_SIZE;
    switch (opcode) {
        case FQW_VCHNL_OP_GET_HMC_FCN: {
            if (vf != nullptr) {
                // A repeated request is answered from the index already stored, with no second
                // control-QP operation.
                const uint16_t function = vf->pmf_index;
                Respond(dev, vf_id, msg, 0, &function, sizeof function,
                        "vchnl_send_get_hmc_fcn_resp");
                MessageDone(vf);
                return FQW_SUCCESS;
            }
            if (free_slot < 0) {
                ErrorResponse(dev, vf_id, msg, FQW_ERR_NO_VF_RECORD);
                return FQW_SUCCESS;
            }
            fqw_virt_mem mem{};
            if (fqw_allocate_virt_mem(dev->hw, &mem, sizeof(fqw_vf_device)) != FQW_SUCCESS) {
                fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                                "VF%u Unable to allocate a VF device structure.\n", vf_id);
                ErrorResponse(dev, vf_id, msg, FQW_ERR_NO_VF_RECORD);
                return FQW_SUCCESS;
            }
            vf = static_cast<fqw_vf_device*>(mem.va);
            vf->pf_dev = dev;
            vf->vf_id = vf_id;
            vf->iw_vf_idx = static_cast<uint16_t>(free_slot);
            // The record did not exist when the count was raised above, so the request in progress
            // is counted here. fqw_vchnl_pf_hmc_fcn_done takes it back.
            vf->msg_count = 1;
            vf->hmc_info.hmc_obj = vf->hmc_obj;
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "vf_dev %p, hmc_info %p, hmc_obj %p\n",
                            static_cast<void*>(vf), static_cast<void*>(&vf->hmc_info),
                            static_cast<void*>(vf->hmc_obj));
            // The answer is sent from the completion handler, which has the record but not msg,
            // and needs the context bytes kept here.
            std::memcpy(vf->vf_msg_buffer, msg, kept);
            vf->vf_msg_len = kept;
            // The record is complete before its request is issued: a refused request frees it.
            if (fqw_device_init_pestat(&vf->pestat) != FQW_SUCCESS)
                fqw_debug_print(dev, FQW_DEBUG_ENGINE, "VF%u - fqw_device_init_pestat failed\n",
                                vf_id);
            fqw_hw_stat_init(&vf->pestat, static_cast<uint8_t>(vf_id), dev->hw, false);
            vf->stats_initialized = 1;
            vf->valid = 1;
            // Published before the request is issued, because the failure path clears this slot
            // through iw_vf_idx and then frees the record.
            dev->vf_dev[free_slot] = vf;
            IssueHmcFunction(dev, vf);
            return FQW_SUCCESS;
        }
        case FQW_VCHNL_OP_ADD_HMC_OBJ_RANGE:
        case FQW_VCHNL_OP_DEL_HMC_OBJ_RANGE:
            if (vf == nullptr) return FQW_SUCCESS;
            std::memcpy(vf->vf_msg_buffer, msg, kept);
            vf->vf_msg_len = kept;
            // The worker answers the VF and calls MessageDone, so the request stays in progress
            // after this function has returned.
            fqw_queue_work_hook(dev, vf,
                                opcode == FQW_VCHNL_OP_ADD_HMC_OBJ_RANGE
                                    ? fqw_vchnl_pf_add_hmc_objs
                                    : fqw_vchnl_pf_del_hmc_objs);
            return FQW_SUCCESS;
        case FQW_VCHNL_OP_GET_STATS: {
            if (vf == nullptr) return FQW_SUCCESS;
            uint64_t values[FQW_HW_STAT_COUNT] = {};
            // The lock belongs to the PF device's own statistics, not to the VF's; it covers just
            // the reading, not the answer.
            fqw_acquire_lock(&dev->dev_pestat.stats_lock);
            fqw_hw_stat_read_all(&vf->pestat, values);
            fqw_release_lock(&dev->dev_pestat.stats_lock);
            for (uint32_t i = 0; i < FQW_HW_STAT_COUNT; ++i) {
                // Splits each counter into two 32-bit values, low half first: 0x100000002 is
                // stored as 2, then 1.
                vf->pestat_area[2 * i] = static_cast<uint32_t>(values[i]);
                vf->pestat_area[2 * i + 1] = static_cast<uint32_t>(values[i] >> 32);
            }
            Respond(dev, vf_id, msg, 0, vf->pestat_area, FQW_VCHNL_STATS_BYTES,
                    "vchnl_pf_send_get_pe_stats_resp");
            MessageDone(vf);
            return FQW_SUCCESS;
        }
        default:
            fqw_debug_print(dev, FQW_DEBUG_ENGINE, "%s: fqw_vchnl_recv_pf: Invalid OpCode 0x%x\n",
                            "fqw_vchnl_recv_pf", opcode);
            ErrorResponse(dev, vf_id, msg, FQW_ERR_OPCODE);
            MessageDone(vf);
            return FQW_SUCCESS;
    }
}

// Finishes the request begun in fqw_vchnl_recv_pf: on success it stores the function index and
// answers, on error it withdraws the record. After an error vf is no longer valid for the caller.
void fqw_vchnl_pf_hmc_fcn_done(fqw_sc_dev* dev, fqw_vf_device* vf, const fqw_ccq_cqe_info* info) {
    if (info->error) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "CQP Completion Error on Get HMC Function.  Maj = 0x%04x, Minor = 0x%04x\n",
                        info->maj_err_code, info->min_err_code);
        // The slot is emptied first so that no lookup finds the dying record. The answer must
        // precede the free, since it reads the request bytes inside the record.
        dev->vf_dev[vf->iw_vf_idx] = nullptr;
        ErrorResponse(dev, vf->vf_id, vf->vf_msg_buffer, FQW_ERR_CQP_COMPL_ERROR);
        FreeVfRecord(dev, vf);
        return;
    }
    fqw_debug_print(dev, FQW_DEBUG_ENGINE, "CQP Completion Operation Return information = 0x%08x\n",
                    info->op_ret_val);
    vf->pmf_index = static_cast<uint16_t>(info->op_ret_val);
    const uint16_t function = vf->pmf_index;
    Respond(dev, vf->vf_id, vf->vf_msg_buffer, 0, &function, sizeof function,
            "vchnl_send_get_hmc_fcn_resp");
    MessageDone(vf);
}

void fqw_vchnl_pf_add_hmc_objs(fqw_vf_device* vf) {
    fqw_sc_dev* dev = vf->pf_dev;
    const uint8_t* data = vf->vf_msg_buffer + FQW_VCHNL_HEADER;
    const uint32_t type = Get16(data);
    const uint32_t start = Get32(data + 4);
    const uint32_t count = Get32(data + 8);
    int32_t status = FQW_SUCCESS;
    // The VF's HMC is set up on its first add request. If that fails the flag stays clear, so the
    // next add request tries again.
    if (!vf->pf_hmc_initialized) {
        status = fqw_pf_init_vfhmc(dev, static_cast<uint8_t>(vf->pmf_index), nullptr);
        if (status != FQW_SUCCESS) {
            ErrorResponse(dev, vf->vf_id, vf->vf_msg_buffer, status);
            MessageDone(vf);
            return;
        }
        vf->pf_hmc_initialized = 1;
    }
    // The type comes from the VF's message and indexes hmc_obj below, so it is checked before use.
    if (type < FQW_HMC_IW_MAX) {
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "FQW_VCHNL_OP_ADD_HMC_OBJ_RANGE.  Add %u type %u objects\n", count, type);
        fqw_hmc_create_obj_info info{
            &vf->hmc_info,
            type,
            start,
            count,
            type == FQW_HMC_IW_PBLE ? FQW_SD_TYPE_PAGED : FQW_SD_TYPE_DIRECT,
            0,
            0};
        status = fqw_sc_create_hmc_obj(dev, &info);
        // Records the count of this request, not a running total, and leaves the old count if
        // creation failed.
        if (status == FQW_SUCCESS) vf->hmc_obj[type].cnt = count;
    } else {
        status = FQW_ERR_PARAM;
    }
    ErrorResponse(dev, vf->vf_id, vf->vf_msg_buffer, status);
    MessageDone(vf);
}

void fqw_vchnl_pf_del_hmc_objs(fqw_vf_device* vf) {
    fqw_sc_dev* dev = vf->pf_dev;
    int32_t status = FQW_SUCCESS;
    // Before a first successful add there is nothing to delete, so the request is answered with
    // success and no work.
    if (vf->pf_hmc_initialized) {
        const uint8_t* data = vf->vf_msg_buffer + FQW_VCHNL_HEADER;
        const uint32_t type = Get16(data);
        const uint32_t start = Get32(data + 4);
        const uint32_t count = Get32(data + 8);
        fqw_debug_print(dev, FQW_DEBUG_ENGINE,
                        "FQW_VCHNL_OP_DEL_HMC_OBJ_RANGE.  Delete %u type %u objects\n", count,
                        type);
        if (type < FQW_HMC_IW_MAX) {
            fqw_hmc_del_obj_info info{&vf->hmc_info, type, start, count, 0, 0};
            status = fqw_sc_del_hmc_obj(dev, &info);
        } else {
            status = FQW_ERR_PARAM;
        }
    }
    ErrorResponse(dev, vf->vf_id, vf->vf_msg_buffer, status);
    MessageDone(vf);
}

void fqw_vchnl_free_vf_records(fqw_sc_dev* dev) {
    // Iterates by reference so that the slot itself is cleared; a second call then finds nothing
    // to free.
    for (fqw_vf_device*& vf : dev->vf_dev) {
        if (vf == nullptr) continue;
        // The segment table's memory is separate from the record, but its descriptor lies inside
        // it, so the table has to go first.
        if (vf->hmc_info.sd_table.addr.va != nullptr)
            fqw_free_virt_mem(dev->hw, &vf->hmc_info.sd_table.addr);
        FreeVfRecord(dev, vf);
        vf = nullptr;
    }
}
