// The TLV messages of the switch host's mailboxes on any bytes: a message taken whole, as its
// header describes it (the mailbox passes on nothing else), is parsed and dispatched through the
// PF's and the VF's message tables without reading past its end, and is left as it was.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "chipcode/swq/swq_pf.h"
#include "chipcode/swq/swq_tlv.h"
#include "chipcode/swq/swq_type.h"
#include "chipcode/swq/swq_vf.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

int32_t Sent(swq_hw*, swq_mbx_info*, const uint32_t* msg) {
    Require((msg[0] & SWQ_TLV_FLAG_MESSAGE) != 0);
    return SWQ_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t header = 0;
    std::memcpy(&header, data, 4);
    const size_t words = swq_tlv_dword_len(header);
    if (size < 4 * words) return 0;
    // A buffer of exactly the message, so a read past its end is seen.
    std::vector<uint32_t> msg(words);
    std::memcpy(msg.data(), data, 4 * words);
    const std::vector<uint32_t> original = msg;

    // The PF's side of a VF's mailbox with a VF whose logical port is up, so that its messages
    // get past the first checks (a hardware record without a device: registers read 0).
    const swq_msg_handler* tables[] = {swq_pf_msg_table, swq_vf_msg_table, swq_pf_vf_msg_table};
    for (const swq_msg_handler* table : tables) {
        swq_hw hw{};
        hw.mac.dglort_map = table == swq_pf_vf_msg_table ? 0 : 0xFFFF;
        hw.mbx.ops.enqueue_tx = Sent;
        hw.iov.num_vfs = 1;
        swq_vf_info vf{};
        vf.mbx.ops.enqueue_tx = Sent;
        vf.vf_flags = 0xFF;
        swq_tlv_msg_parse(&hw, msg.data(), &vf.mbx, table);
    }
    // What the parser hands out lies inside the message.
    uint32_t* results[SWQ_TLV_MAX_ATTR];
    if (swq_tlv_attr_parse(msg.data(), results, swq_tlv_msg_test_attr) == SWQ_SUCCESS) {
        for (uint32_t* attr : results) {
            if (attr == nullptr) continue;
            Require(attr > msg.data() && attr < msg.data() + words);
            Require(attr + swq_tlv_dword_len(attr[0]) <= msg.data() + words);
        }
    }
    Require(msg == original);
    return 0;
}
