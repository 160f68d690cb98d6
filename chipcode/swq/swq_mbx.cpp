// The switch host's mailboxes: FIFOs, CRC, index arithmetic, the PF/VF mailbox with its
// connect handshake, and the switch-manager mailbox with its version negotiation.
//
// Indexes into the mailbox memory count positions 1 to 2 x window_len - 2 (position 0 and the
// last are never produced); a position maps to the window word position & (window_len - 1),
// word 0 (the header) being skipped. The caller serialises all use of one mailbox; ordering
// against the peer comes from writing the data words before the header and the control bits last.
#include "chipcode/swq/swq_mbx.h"

#include <cstring>

#include "chipcode/swq/swq_devids.h"
#include "chipcode/swq/swq_io.h"
#include "chipcode/swq/swq_tlv.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kEntryMask = 0x10000;

// PF/VF header: type in bits 0-3, tail 4-7, head 8-11, reserved 12-15, CRC / size / error 16-31.
constexpr uint32_t kTypeData = 8;
constexpr uint32_t kTypeConnect = 12;
constexpr uint32_t kTypeDisconnect = 13;
constexpr uint32_t kTypeError = 14;

// Control register bits written by this side.
constexpr uint32_t kCtrlRequest = 0x02;
constexpr uint32_t kCtrlAck = 0x04;
constexpr uint32_t kCtrlRequestInterrupt = 0x08;
constexpr uint32_t kCtrlConnect = 0x38;
constexpr uint32_t kCtrlReadDone = 0x18;
constexpr uint32_t kCtrlDisconnect = 0x42;
constexpr uint32_t kCtrlEmulatedNotify = 0x100;

constexpr uint32_t kConnectTimeout = 2000;
constexpr uint32_t kRetryDelayUs = 500;
constexpr uint16_t kPfVfWindow = 8;
constexpr uint16_t kSmWindow = 512;
constexpr uint16_t kMaxSize = 127;
constexpr uint32_t kDisconnectBudgetUs = 500;
constexpr uint32_t kDisconnectStepUs = 19;

// The PF/VF mailboxes of a PF: control 0x18800 + n, memory 0x18000 + 16n; of a VF: 0x10, 0x28.
constexpr uint32_t kPfVfControl = 0x18800;
constexpr uint32_t kPfVfMemory = 0x18000;
constexpr uint32_t kVfControl = 0x10;
constexpr uint32_t kVfMemory = 0x28;
constexpr uint32_t kMaxVfs = 64;

using swqio::Read;
using swqio::Write;

uint16_t Mask(const swq_mbx_info* mbx) {
    return static_cast<uint16_t>(2 * mbx->window_len - 1);
}

bool IsSwitchManager(const swq_mbx_info* mbx) {
    return mbx->window_len == kSmWindow;
}

uint32_t HdrType(uint32_t h) {
    return h & 0xF;
}
uint16_t HdrTail(uint32_t h) {
    return (h >> 4) & 0xF;
}
uint16_t HdrHead(uint32_t h) {
    return (h >> 8) & 0xF;
}
uint16_t SmTail(uint32_t h) {
    return h & 0xFFF;
}
uint16_t SmVersion(uint32_t h) {
    return (h >> 12) & 0xF;
}
uint16_t SmHead(uint32_t h) {
    return (h >> 16) & 0xFFF;
}
uint16_t SmError(uint32_t h) {
    return static_cast<uint16_t>(h >> 28);
}

// The head field of the header last read, in the format of this mailbox.
uint16_t PeerHead(const swq_mbx_info* mbx) {
    return IsSwitchManager(mbx) ? SmHead(mbx->hdr_word) : HdrHead(mbx->hdr_word);
}

const uint16_t* CrcTable() {
    static uint16_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int b = 0; b < 8; ++b) c = (c & 1) != 0 ? (c >> 1) ^ 0xAC9A : c >> 1;
            table[i] = static_cast<uint16_t>(c);
        }
        made = true;
    }
    return table;
}

// The operations of a mailbox: its own connect, disconnect and process, the shared rest.
void InstallOps(swq_mbx_info* mbx, int32_t (*connect)(swq_hw*, swq_mbx_info*),
                void (*disconnect)(swq_hw*, swq_mbx_info*),
                int32_t (*process)(swq_hw*, swq_mbx_info*)) {
    mbx->ops.connect = connect;
    mbx->ops.disconnect = disconnect;
    mbx->ops.rx_ready = swq_mbx_rx_ready;
    mbx->ops.tx_ready = swq_mbx_tx_ready;
    mbx->ops.tx_complete = swq_mbx_tx_complete;
    mbx->ops.enqueue_tx = swq_mbx_enqueue_tx;
    mbx->ops.process = process;
    mbx->ops.register_handlers = swq_mbx_register_handlers;
}

void InitFifos(swq_mbx_info* mbx) {
    swq_fifo_init(&mbx->tx, mbx->buffer, SWQ_MBX_TX_WORDS);
    swq_fifo_init(&mbx->rx, mbx->buffer + SWQ_MBX_TX_WORDS, SWQ_MBX_RX_WORDS);
}

}  // namespace

// ---- FIFOs --------------------------------------------------------------------------------------

void swq_fifo_init(swq_mbx_fifo* fifo, uint32_t* buffer, uint16_t size) {
    fifo->buffer = buffer;
    fifo->head = 0;
    fifo->tail = 0;
    fifo->size = size;
}

uint16_t swq_fifo_used(const swq_mbx_fifo* fifo) {
    return static_cast<uint16_t>(fifo->tail - fifo->head);
}

uint16_t swq_fifo_unused(const swq_mbx_fifo* fifo) {
    return static_cast<uint16_t>(fifo->size + fifo->head - fifo->tail);
}

bool swq_fifo_empty(const swq_mbx_fifo* fifo) {
    return fifo->head == fifo->tail;
}

uint16_t swq_fifo_head_offset(const swq_mbx_fifo* fifo, uint16_t offset) {
    return static_cast<uint16_t>((fifo->head + offset) & (fifo->size - 1));
}

uint16_t swq_fifo_tail_offset(const swq_mbx_fifo* fifo, uint16_t offset) {
    return static_cast<uint16_t>((fifo->tail + offset) & (fifo->size - 1));
}

uint16_t swq_fifo_head_len(const swq_mbx_fifo* fifo) {
    if (swq_fifo_empty(fifo)) return 0;
    return static_cast<uint16_t>(swq_tlv_dword_len(fifo->buffer[swq_fifo_head_offset(fifo, 0)]));
}

uint16_t swq_fifo_head_drop(swq_mbx_fifo* fifo) {
    const uint16_t len = swq_fifo_head_len(fifo);
    fifo->head = static_cast<uint16_t>(fifo->head + len);
    return len;
}

void swq_fifo_drop_all(swq_mbx_fifo* fifo) {
    fifo->head = fifo->tail;
}

void swq_fifo_write(swq_mbx_fifo* fifo, const uint32_t* msg, uint16_t tail_offset, uint16_t len) {
    const uint16_t start = swq_fifo_tail_offset(fifo, tail_offset);
    const uint16_t left = static_cast<uint16_t>(fifo->size - start);
    if (left < len) {
        std::memcpy(fifo->buffer, msg + left, (len - left) * sizeof(uint32_t));
        len = left;
    }
    std::memcpy(fifo->buffer + start, msg, len * sizeof(uint32_t));
}

int32_t swq_fifo_enqueue(swq_mbx_fifo* fifo, const uint32_t* msg) {
    const uint32_t size = swq_tlv_dword_len(msg[0]);
    if (size > fifo->size) return SWQ_MBX_ERR_SIZE;
    if (size > swq_fifo_unused(fifo)) return SWQ_MBX_ERR_NO_SPACE;
    swq_fifo_write(fifo, msg, 0, static_cast<uint16_t>(size));
    fifo->tail = static_cast<uint16_t>(fifo->tail + size);
    return SWQ_SUCCESS;
}

// ---- Indexes ------------------------------------------------------------------------------------

uint16_t swq_mbx_index_len(const swq_mbx_info* mbx, uint16_t head, uint16_t tail) {
    uint16_t d = static_cast<uint16_t>(tail - head);
    if (tail < d) d = static_cast<uint16_t>(d - 2);  // the ring wrapped past its two gaps
    return d & Mask(mbx);
}

uint16_t swq_mbx_tail_add(const swq_mbx_info* mbx, uint16_t offset) {
    const uint16_t t = static_cast<uint16_t>((mbx->tail + offset + 1) & Mask(mbx));
    return static_cast<uint16_t>(t > mbx->tail ? t - 1 : t + 1);
}

uint16_t swq_mbx_tail_sub(const swq_mbx_info* mbx, uint16_t offset) {
    const uint16_t t = static_cast<uint16_t>((mbx->tail - offset - 1) & Mask(mbx));
    return static_cast<uint16_t>(t < mbx->tail ? t + 1 : t - 1);
}

uint16_t swq_mbx_head_add(const swq_mbx_info* mbx, uint16_t offset) {
    const uint16_t t = static_cast<uint16_t>((mbx->head + offset + 1) & Mask(mbx));
    return static_cast<uint16_t>(t > mbx->head ? t - 1 : t + 1);
}

uint16_t swq_mbx_head_sub(const swq_mbx_info* mbx, uint16_t offset) {
    const uint16_t t = static_cast<uint16_t>((mbx->head - offset - 1) & Mask(mbx));
    return static_cast<uint16_t>(t < mbx->head ? t + 1 : t - 1);
}

uint16_t swq_mbx_partial_len(const swq_mbx_info* mbx) {
    if (mbx->rx_partial == 0) return 0;
    return static_cast<uint16_t>(
        swq_tlv_dword_len(mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, 0)]));
}

// ---- CRC ----------------------------------------------------------------------------------------

uint16_t swq_mbx_crc16(const uint32_t* words, uint16_t seed, uint16_t len) {
    const uint16_t* table = CrcTable();
    uint32_t r = seed;
    if (len == 0) return seed;
    for (;;) {
        r ^= *words++;
        r = (r >> 8) ^ table[r & 0xFF];
        r = (r >> 8) ^ table[r & 0xFF];
        if (--len == 0) break;
        r = (r >> 8) ^ table[r & 0xFF];
        r = (r >> 8) ^ table[r & 0xFF];
        if (--len == 0) break;
    }
    return static_cast<uint16_t>(r);
}

uint16_t swq_fifo_crc(const swq_mbx_fifo* fifo, uint16_t offset, uint16_t len, uint16_t seed) {
    offset = static_cast<uint16_t>(offset & (fifo->size - 1));
    const uint16_t first =
        static_cast<uint16_t>(len < fifo->size - offset ? len : fifo->size - offset);
    if (first != 0)
        seed = swq_mbx_crc16(fifo->buffer + offset, seed, static_cast<uint16_t>(2 * first));
    if (len > first)
        seed = swq_mbx_crc16(fifo->buffer, seed, static_cast<uint16_t>(2 * (len - first)));
    return seed;
}

void swq_mbx_update_local_crc(swq_mbx_info* mbx, uint16_t head) {
    const uint16_t n =
        static_cast<uint16_t>(mbx->tx_in_flight - swq_mbx_index_len(mbx, head, mbx->tail));
    mbx->local =
        swq_fifo_crc(&mbx->tx, swq_fifo_head_offset(&mbx->tx, mbx->tx_acked), n, mbx->local);
}

int32_t swq_mbx_verify_remote_crc(swq_mbx_info* mbx) {
    if (mbx->rx_last_len != 0)
        mbx->remote =
            swq_fifo_crc(&mbx->rx,
                         static_cast<uint16_t>(swq_fifo_tail_offset(&mbx->rx, mbx->rx_partial) -
                                               mbx->rx_last_len),
                         mbx->rx_last_len, mbx->remote);
    return swq_mbx_crc16(&mbx->hdr_word, mbx->remote, 1) != 0 ? SWQ_MBX_ERR_CRC : SWQ_SUCCESS;
}

// ---- Register window ----------------------------------------------------------------------------

int32_t swq_mbx_read(swq_hw* hw, swq_mbx_info* mbx) {
    if (mbx->hdr_word != 0) return SWQ_MBX_ERR_BUSY;
    if ((Read(hw, mbx->ctrl_reg) & kCtrlRequestInterrupt) != 0) mbx->ctrl_bits = kCtrlAck;
    Write(hw, mbx->ctrl_reg, kCtrlReadDone);
    mbx->hdr_word = Read(hw, mbx->window_reg ^ mbx->window_len);
    return SWQ_SUCCESS;
}

void swq_mbx_write(swq_hw* hw, swq_mbx_info* mbx) {
    // A PF without a switch manager answers for it: the manager's tail stays, its version
    // follows ours and its head takes everything sent.
    if (hw->sm_emulated != 0 && mbx->ctrl_reg == SWQ_SM_MBX_CTRL) {
        const uint32_t version = SmVersion(mbx->hdr_word);
        const uint32_t tail = SmTail(mbx->hdr_word);
        const uint32_t peer = Read(hw, SWQ_SM_MBX_PEER);
        const uint32_t head = version != 0 ? SmTail(peer) : 1;
        Write(hw, SWQ_SM_MBX_PEER, (head & 0xFFF) | version << 12 | tail << 16);
        if ((mbx->ctrl_bits & kCtrlRequest) != 0) Write(hw, mbx->ctrl_reg, kCtrlEmulatedNotify);
    }
    Write(hw, mbx->window_reg, mbx->hdr_word);
    if (mbx->ctrl_bits != 0) Write(hw, mbx->ctrl_reg, mbx->ctrl_bits);
    mbx->ctrl_bits = 0;
    mbx->hdr_word = 0;
}

void swq_mbx_pull_head(swq_hw* hw, swq_mbx_info* mbx, uint16_t head) {
    const uint16_t ack = swq_mbx_index_len(mbx, head, mbx->tail);
    mbx->tx_acked = static_cast<uint16_t>(mbx->tx_acked + mbx->tx_in_flight - ack);
    uint16_t len = static_cast<uint16_t>(swq_fifo_used(&mbx->tx) - mbx->tx_acked);
    if (len > mbx->window_len - 1) len = static_cast<uint16_t>(mbx->window_len - 1);
    mbx->tail = swq_mbx_tail_add(mbx, static_cast<uint16_t>(len - ack));
    mbx->tx_in_flight = len;
    for (uint16_t size = swq_fifo_head_len(&mbx->tx); size != 0 && size <= mbx->tx_acked;
         size = swq_fifo_head_len(&mbx->tx)) {
        swq_fifo_head_drop(&mbx->tx);
        mbx->tx_acked = static_cast<uint16_t>(mbx->tx_acked - size);
        ++mbx->tx_messages;
        mbx->tx_dwords += size;
    }
    swq_mbx_write_copy(hw, mbx);
}

void swq_mbx_write_copy(swq_hw* hw, swq_mbx_info* mbx) {
    if (mbx->tx_in_flight == 0) return;
    const uint16_t words = static_cast<uint16_t>(mbx->window_len - 1);
    uint32_t t = swq_mbx_tail_sub(mbx, mbx->tx_in_flight);
    if (t > words) ++t;
    for (uint16_t i = 0; i < mbx->tx_in_flight; ++i) {
        const uint32_t word =
            mbx->tx
                .buffer[swq_fifo_head_offset(&mbx->tx, static_cast<uint16_t>(mbx->tx_acked + i))];
        Write(hw, mbx->window_reg + (t & words), word);
        ++mbx->tx_window_words;
        ++t;
        if ((t & words) == 0) ++t;  // word 0 is the header
    }
}

void swq_mbx_read_copy(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t len = mbx->rx_last_len;
    const uint16_t words = static_cast<uint16_t>(mbx->window_len - 1);
    uint32_t h = swq_mbx_head_sub(mbx, len);
    if (h >= mbx->window_len) ++h;
    const uint32_t peer = mbx->window_reg ^ mbx->window_len;
    for (uint16_t i = 0; i < len; ++i) {
        mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, static_cast<uint16_t>(mbx->rx_partial + i))] =
            Read(hw, peer + (h & words));
        ++mbx->rx_window_words;
        ++h;
        if ((h & words) == 0) ++h;
    }
}

int32_t swq_mbx_push_tail(swq_hw* hw, swq_mbx_info* mbx, uint16_t tail) {
    const uint16_t seq = swq_mbx_index_len(mbx, mbx->head, tail);
    const uint16_t room = static_cast<uint16_t>(swq_fifo_unused(&mbx->rx) - mbx->rx_partial);
    const uint16_t len = seq < room ? seq : room;
    mbx->head = swq_mbx_head_add(mbx, len);
    mbx->rx_last_len = len;
    if (len == 0) return SWQ_SUCCESS;
    swq_mbx_read_copy(hw, mbx);
    if (swq_mbx_validate_msg_size(mbx, len) != 0) return SWQ_MBX_ERR_SIZE;
    mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial + len);
    for (uint16_t size = static_cast<uint16_t>(
             swq_tlv_dword_len(mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, 0)]));
         mbx->rx_partial != 0 && size <= mbx->rx_partial;
         size = static_cast<uint16_t>(
             swq_tlv_dword_len(mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, 0)]))) {
        mbx->rx.tail = static_cast<uint16_t>(mbx->rx.tail + size);
        mbx->rx_partial = static_cast<uint16_t>(mbx->rx_partial - size);
        ++mbx->rx_messages;
        mbx->rx_dwords += size;
    }
    return SWQ_SUCCESS;
}

uint16_t swq_mbx_validate_msg_size(swq_mbx_info* mbx, uint16_t len) {
    const uint32_t arrived = uint32_t{len} + mbx->rx_partial;
    uint32_t total = 0;
    uint32_t size = 0;
    do {
        size = swq_tlv_dword_len(
            mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, static_cast<uint16_t>(total))]);
        total += size;
    } while (total < arrived);
    // A message that continues beyond what arrived is fine while it is no larger than the peer
    // may send.
    if (arrived < total && size <= mbx->max_size) return 0;
    return static_cast<uint16_t>(arrived < total ? arrived : arrived - total);
}

uint16_t swq_mbx_dequeue_rx(swq_hw* hw, swq_mbx_info* mbx) {
    uint16_t count = 0;
    while (!swq_fifo_empty(&mbx->rx)) {
        const int32_t err = swq_tlv_msg_parse(
            hw, &mbx->rx.buffer[swq_fifo_head_offset(&mbx->rx, 0)], mbx, mbx->msg_table);
        if (err < 0) ++mbx->rx_parse_errors;
        swq_fifo_head_drop(&mbx->rx);
        ++count;
    }
    // The part of a message still arriving moves to the start of the buffer.
    uint32_t partial[SWQ_MBX_RX_WORDS];
    for (uint16_t i = 0; i < mbx->rx_partial && i < SWQ_MBX_RX_WORDS; ++i)
        partial[i] = mbx->rx.buffer[swq_fifo_tail_offset(&mbx->rx, i)];
    for (uint16_t i = 0; i < mbx->rx_partial && i < SWQ_MBX_RX_WORDS; ++i)
        mbx->rx.buffer[i] = partial[i];
    mbx->rx.tail = static_cast<uint16_t>(mbx->rx.tail - mbx->rx.head);
    mbx->rx.head = 0;
    return count;
}

// ---- PF/VF headers ------------------------------------------------------------------------------

int32_t swq_mbx_validate_msg_hdr(swq_mbx_info* mbx) {
    const uint32_t hdr = mbx->hdr_word;
    const uint16_t head = HdrHead(hdr);
    const uint16_t tail = HdrTail(hdr);
    if ((hdr & 0xF000) != 0) return SWQ_MBX_ERR_RSVD0;
    switch (HdrType(hdr)) {
        case kTypeDisconnect:
            if (tail != mbx->head) return SWQ_MBX_ERR_TAIL;
            [[fallthrough]];
        case kTypeData:
            if (head == 0 || head == 15 ||
                swq_mbx_index_len(mbx, head, mbx->tail) > mbx->tx_in_flight)
                return SWQ_MBX_ERR_HEAD;
            if (tail == 0 || tail == 15 ||
                swq_mbx_index_len(mbx, mbx->head, tail) >= mbx->window_len)
                return SWQ_MBX_ERR_TAIL;
            return SWQ_SUCCESS;
        case kTypeConnect: {
            const uint32_t size = hdr >> 16;
            if (size < 7 || (size & (size + 1)) != 0) return SWQ_MBX_ERR_SIZE;
            [[fallthrough]];
        }
        case kTypeError:
            if (head == 0 || head == 15) return SWQ_MBX_ERR_HEAD;
            if (tail != 0) return SWQ_MBX_ERR_TAIL;
            return SWQ_SUCCESS;
        default:
            return SWQ_MBX_ERR_TYPE;
    }
}

namespace {

// The header's low half with the CRC of it, seeded, in the high half.
uint32_t WithCrc(uint32_t low, uint16_t seed) {
    return low | uint32_t{swq_mbx_crc16(&low, seed, 1)} << 16;
}

}  // namespace

void swq_mbx_create_connect_hdr(swq_mbx_info* mbx) {
    mbx->ctrl_bits |= kCtrlRequest;
    mbx->hdr_word = kTypeConnect | uint32_t{mbx->head} << 8 | uint32_t(mbx->rx.size - 1) << 16;
}

void swq_mbx_create_data_hdr(swq_mbx_info* mbx) {
    const uint32_t low = kTypeData | uint32_t{mbx->tail} << 4 | uint32_t{mbx->head} << 8;
    if (mbx->tx_in_flight != 0) mbx->ctrl_bits |= kCtrlRequest;
    const uint16_t seed = swq_fifo_crc(&mbx->tx, swq_fifo_head_offset(&mbx->tx, mbx->tx_acked),
                                       mbx->tx_in_flight, mbx->local);
    mbx->hdr_word = WithCrc(low, seed);
}

void swq_mbx_create_disconnect_hdr(swq_mbx_info* mbx) {
    const uint32_t low = kTypeDisconnect | uint32_t{mbx->tail} << 4 | uint32_t{mbx->head} << 8;
    mbx->hdr_word = WithCrc(low, mbx->local);
    mbx->ctrl_bits |= kCtrlAck;
}

void swq_mbx_create_peer_disconnect_hdr(swq_mbx_info* mbx) {
    const uint32_t low = kTypeDisconnect | uint32_t{mbx->head} << 4 | uint32_t{mbx->tail} << 8;
    mbx->hdr_word = WithCrc(low, mbx->local);
    mbx->ctrl_bits |= kCtrlAck;
}

void swq_mbx_create_error_msg(swq_mbx_info* mbx, int32_t err) {
    switch (err) {
        case SWQ_MBX_ERR_TAIL:
        case SWQ_MBX_ERR_HEAD:
        case SWQ_MBX_ERR_TYPE:
        case SWQ_MBX_ERR_SIZE:
        case SWQ_MBX_ERR_RSVD0:
        case SWQ_MBX_ERR_CRC:
            mbx->ctrl_bits |= kCtrlRequest;
            mbx->hdr_word =
                kTypeError | uint32_t{mbx->head} << 8 | (static_cast<uint32_t>(err) & 0xFFFF) << 16;
            break;
        default:
            break;
    }
}

void swq_mbx_create_reply(swq_hw* hw, swq_mbx_info* mbx, uint16_t head) {
    switch (mbx->state) {
        case SWQ_MBX_STATE_OPEN:
        case SWQ_MBX_STATE_DISCONNECT:
            swq_mbx_update_local_crc(mbx, head);
            swq_mbx_pull_head(hw, mbx, head);
            if (mbx->tx_in_flight != 0 || mbx->state == SWQ_MBX_STATE_OPEN)
                swq_mbx_create_data_hdr(mbx);
            else
                swq_mbx_create_disconnect_hdr(mbx);
            break;
        case SWQ_MBX_STATE_CONNECT:
            swq_mbx_create_connect_hdr(mbx);
            break;
        default:
            swq_mbx_create_disconnect_hdr(mbx);
            break;
    }
}

void swq_mbx_reset_work(swq_mbx_info* mbx) {
    mbx->max_size = static_cast<uint16_t>(mbx->rx.size - 1);
    mbx->tx_acked = static_cast<uint16_t>(mbx->tx_acked + mbx->tx_in_flight -
                                          swq_mbx_index_len(mbx, PeerHead(mbx), mbx->tail));
    // What the peer took is gone; the rest is sent again after the reset.
    for (uint16_t size = swq_fifo_head_len(&mbx->tx); size != 0 && mbx->tx_acked != 0;
         size = swq_fifo_head_len(&mbx->tx)) {
        swq_fifo_head_drop(&mbx->tx);
        ++mbx->tx_dropped;
        mbx->tx_acked = size > mbx->tx_acked ? 0 : static_cast<uint16_t>(mbx->tx_acked - size);
    }
    mbx->rx_partial = 0;
    mbx->tx_acked = 0;
    mbx->tx_in_flight = 0;
    mbx->rx_last_len = 0;
    mbx->rx.head = 0;
    mbx->rx.tail = 0;
}

void swq_mbx_update_max_size(swq_mbx_info* mbx, uint16_t size) {
    mbx->max_size = size;
    for (uint16_t len = swq_fifo_head_len(&mbx->tx); len > size;
         len = swq_fifo_head_len(&mbx->tx)) {
        swq_fifo_head_drop(&mbx->tx);
        ++mbx->tx_dropped;
    }
}

void swq_mbx_connect_reset(swq_mbx_info* mbx) {
    swq_mbx_reset_work(mbx);
    mbx->local = 0xFFFF;
    mbx->remote = 0xFFFF;
    mbx->state = mbx->state == SWQ_MBX_STATE_OPEN ? SWQ_MBX_STATE_CONNECT : SWQ_MBX_STATE_CLOSED;
}

int32_t swq_mbx_process_connect(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t head = HdrHead(mbx->hdr_word);
    const uint16_t size = static_cast<uint16_t>(mbx->hdr_word >> 16);
    if (mbx->state == SWQ_MBX_STATE_OPEN || mbx->state == SWQ_MBX_STATE_DISCONNECT) {
        swq_mbx_connect_reset(mbx);
    } else if (mbx->state == SWQ_MBX_STATE_CONNECT) {
        if (size > mbx->rx.size) {
            mbx->max_size = static_cast<uint16_t>(mbx->rx.size - 1);
        } else {
            mbx->state = SWQ_MBX_STATE_OPEN;
            swq_mbx_update_max_size(mbx, size);
        }
    }
    mbx->tail = head;
    swq_mbx_create_reply(hw, mbx, head);
    return SWQ_SUCCESS;
}

int32_t swq_mbx_process_data(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t head = HdrHead(mbx->hdr_word);
    const uint16_t tail = HdrTail(mbx->hdr_word);
    if (mbx->state == SWQ_MBX_STATE_CONNECT) {
        mbx->tail = head;
        mbx->state = SWQ_MBX_STATE_OPEN;
    }
    int32_t err = swq_mbx_push_tail(hw, mbx, tail);
    if (err < 0) return err;
    err = swq_mbx_verify_remote_crc(mbx);
    if (err != 0) return err;
    swq_mbx_dequeue_rx(hw, mbx);
    swq_mbx_create_reply(hw, mbx, head);
    return SWQ_SUCCESS;
}

int32_t swq_mbx_process_disconnect(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t head = HdrHead(mbx->hdr_word);
    if (mbx->rx_partial != 0) return SWQ_MBX_ERR_TAIL;
    mbx->rx_last_len = 0;
    const int32_t err = swq_mbx_verify_remote_crc(mbx);
    if (err != 0) return err;
    if (mbx->state == SWQ_MBX_STATE_OPEN || mbx->state == SWQ_MBX_STATE_DISCONNECT) {
        if (swq_fifo_empty(&mbx->tx)) {
            if (head != mbx->tail) return SWQ_MBX_ERR_HEAD;
            swq_mbx_connect_reset(mbx);
        }
    }
    swq_mbx_create_reply(hw, mbx, head);
    return SWQ_SUCCESS;
}

int32_t swq_mbx_process_error(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t head = HdrHead(mbx->hdr_word);
    if (mbx->state == SWQ_MBX_STATE_OPEN || mbx->state == SWQ_MBX_STATE_DISCONNECT) {
        swq_mbx_reset_work(mbx);
        mbx->local = 0xFFFF;
        mbx->remote = 0xFFFF;
        mbx->tail = head;
        if (mbx->state == SWQ_MBX_STATE_OPEN) {
            mbx->state = SWQ_MBX_STATE_CONNECT;
            swq_mbx_create_reply(hw, mbx, mbx->tail);
        } else {
            swq_mbx_create_connect_hdr(mbx);
        }
        return SWQ_SUCCESS;
    }
    swq_mbx_create_reply(hw, mbx, mbx->tail);
    return SWQ_SUCCESS;
}

// ---- PF/VF operations ---------------------------------------------------------------------------

int32_t swq_mbx_process(swq_hw* hw, swq_mbx_info* mbx) {
    if (mbx->state == SWQ_MBX_STATE_CLOSED) return SWQ_SUCCESS;
    int32_t err = swq_mbx_read(hw, mbx);
    if (err != 0) return err;
    err = swq_mbx_validate_msg_hdr(mbx);
    if (err == 0) {
        switch (HdrType(mbx->hdr_word)) {
            case kTypeConnect:
                err = swq_mbx_process_connect(hw, mbx);
                break;
            case kTypeData:
                err = swq_mbx_process_data(hw, mbx);
                break;
            case kTypeDisconnect:
                err = swq_mbx_process_disconnect(hw, mbx);
                break;
            case kTypeError:
                err = swq_mbx_process_error(hw, mbx);
                break;
            default:
                err = SWQ_MBX_ERR_TYPE;
                break;
        }
    }
    if (err < 0) swq_mbx_create_error_msg(mbx, err);
    swq_mbx_write(hw, mbx);
    return err;
}

// A message that does not fit the transmit FIFO within the retry budget is dropped, counted in
// tx_busy and reported: the caller learns that nothing will reach the peer.
int32_t swq_mbx_enqueue_tx(swq_hw* hw, swq_mbx_info* mbx, const uint32_t* msg) {
    if (mbx->state == SWQ_MBX_STATE_CLOSED || mbx->state == SWQ_MBX_STATE_DISCONNECT)
        return SWQ_MBX_ERR_NO_MBX;
    int32_t err = swq_fifo_enqueue(&mbx->tx, msg);
    for (uint32_t budget = mbx->timeout; err != 0 && budget != 0; --budget) {
        PaxSleepMicroseconds(mbx->retry_delay);
        mbx->ops.process(hw, mbx);
        err = swq_fifo_enqueue(&mbx->tx, msg);
    }
    if (err != 0) {
        mbx->timeout = 0;
        ++mbx->tx_busy;
    }
    if (mbx->tx_in_flight == 0) mbx->ops.process(hw, mbx);
    return err;
}

bool swq_mbx_rx_ready(swq_mbx_info* mbx) {
    const uint16_t len = swq_fifo_head_len(&mbx->rx);
    return len != 0 && swq_fifo_used(&mbx->rx) >= len;
}

bool swq_mbx_tx_ready(swq_mbx_info* mbx, uint16_t size) {
    return mbx->state == SWQ_MBX_STATE_OPEN && swq_fifo_unused(&mbx->tx) >= size;
}

bool swq_mbx_tx_complete(swq_mbx_info* mbx) {
    return swq_fifo_empty(&mbx->tx);
}

int32_t swq_mbx_connect(swq_hw* hw, swq_mbx_info* mbx) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_mbx_connect");
    if (mbx->rx.buffer == nullptr) return SWQ_MBX_ERR_NO_SPACE;
    if (mbx->state != SWQ_MBX_STATE_CLOSED) return SWQ_MBX_ERR_BUSY;
    mbx->timeout = kConnectTimeout;
    mbx->state = SWQ_MBX_STATE_CONNECT;
    swq_mbx_reset_work(mbx);
    // Until the peer writes its own header, its window reads as a disconnect.
    swq_mbx_create_peer_disconnect_hdr(mbx);
    Write(hw, mbx->window_reg ^ mbx->window_len, mbx->hdr_word);
    mbx->ctrl_bits = kCtrlConnect;
    swq_mbx_create_connect_hdr(mbx);
    swq_mbx_write(hw, mbx);
    return SWQ_SUCCESS;
}

namespace {

// Runs `process` in 19-microsecond steps while the mailbox is not closed: for 500 microseconds
// while the mailbox has not timed out, else once.
void DrainUntilClosed(swq_hw* hw, swq_mbx_info* mbx) {
    int32_t budget = mbx->timeout != 0 ? static_cast<int32_t>(kDisconnectBudgetUs) : 0;
    do {
        PaxSleepMicroseconds(kDisconnectStepUs);
        mbx->ops.process(hw, mbx);
        if (budget - static_cast<int32_t>(kDisconnectStepUs) <= 0) break;
        budget -= static_cast<int32_t>(kDisconnectStepUs);
    } while (mbx->state != SWQ_MBX_STATE_CLOSED);
}

}  // namespace

void swq_mbx_disconnect(swq_hw* hw, swq_mbx_info* mbx) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_mbx_disconnect");
    mbx->state = SWQ_MBX_STATE_DISCONNECT;
    Write(hw, mbx->ctrl_reg, kCtrlDisconnect);
    DrainUntilClosed(hw, mbx);
    swq_mbx_connect_reset(mbx);
    swq_fifo_drop_all(&mbx->tx);
    Write(hw, mbx->window_reg, 0);
}

int32_t swq_mbx_validate_handlers(const swq_msg_handler* data) {
    if (data == nullptr) return SWQ_SUCCESS;
    uint32_t previous = 0;
    bool first = true;
    for (;; ++data) {
        if (data->func == nullptr) return SWQ_ERR_INVALID_ARGUMENT;
        if (data->id == SWQ_TLV_TABLE_END) return SWQ_SUCCESS;
        if (!first && data->id <= previous) return SWQ_ERR_INVALID_ARGUMENT;
        if (data->attr != nullptr) {
            uint32_t last = 0;
            bool firstAttr = true;
            const swq_tlv_attr* a = data->attr;
            for (; a->id != SWQ_TLV_TABLE_END; ++a) {
                if (a->id >= SWQ_TLV_MAX_ATTR || (!firstAttr && a->id <= last))
                    return SWQ_ERR_INVALID_ARGUMENT;
                last = a->id;
                firstAttr = false;
            }
        }
        previous = data->id;
        first = false;
    }
}

int32_t swq_mbx_register_handlers(swq_mbx_info* mbx, const swq_msg_handler* data) {
    if (swq_mbx_validate_handlers(data) != 0) return SWQ_ERR_INVALID_ARGUMENT;
    mbx->msg_table = data;
    return SWQ_SUCCESS;
}

int32_t swq_pfvf_mbx_init(swq_hw* hw, swq_mbx_info* mbx, const swq_msg_handler* data, uint8_t id) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_pfvf_mbx_init");
    if (hw->mac.type == SWQ_MAC_TYPE_PF) {
        if (id >= kMaxVfs) return SWQ_MBX_ERR_NO_MBX;
        mbx->ctrl_reg = kPfVfControl + id;
        mbx->window_reg = kPfVfMemory + 16u * id;
    } else if (hw->mac.type == SWQ_MAC_TYPE_VF) {
        mbx->ctrl_reg = kVfControl;
        mbx->window_reg = kVfMemory;
    } else {
        return SWQ_MBX_ERR_NO_MBX;
    }
    mbx->state = SWQ_MBX_STATE_CLOSED;
    if (swq_mbx_validate_handlers(data) != 0) return SWQ_ERR_INVALID_ARGUMENT;
    mbx->msg_table = data;
    mbx->timeout = 0;
    mbx->retry_delay = kRetryDelayUs;
    mbx->tail = 1;
    mbx->head = 1;
    mbx->local = 0xFFFF;
    mbx->remote = 0xFFFF;
    mbx->max_size = kMaxSize;
    mbx->window_len = kPfVfWindow;
    InitFifos(mbx);
    InstallOps(mbx, swq_mbx_connect, swq_mbx_disconnect, swq_mbx_process);
    return SWQ_SUCCESS;
}

// ---- The switch-manager mailbox -----------------------------------------------------------------

int32_t swq_sm_mbx_init(swq_hw* /*hw*/, swq_mbx_info* mbx, const swq_msg_handler* msg_table) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_sm_mbx_init");
    mbx->ctrl_reg = SWQ_SM_MBX_CTRL;
    mbx->window_reg = SWQ_SM_MBX_WINDOW;
    mbx->state = SWQ_MBX_STATE_CLOSED;
    if (swq_mbx_validate_handlers(msg_table) != 0) return SWQ_ERR_INVALID_ARGUMENT;
    mbx->msg_table = msg_table;
    mbx->timeout = 0;
    mbx->retry_delay = kRetryDelayUs;
    mbx->max_size = kMaxSize;
    mbx->window_len = kSmWindow;
    InitFifos(mbx);
    InstallOps(mbx, swq_sm_mbx_connect, swq_sm_mbx_disconnect, swq_sm_mbx_process);
    return SWQ_SUCCESS;
}

void swq_sm_mbx_create_data_hdr(swq_mbx_info* mbx) {
    if (mbx->tx_in_flight != 0) mbx->ctrl_bits |= kCtrlRequest;
    mbx->hdr_word = mbx->tail | uint32_t{mbx->remote} << 12 | uint32_t{mbx->head} << 16;
}

void swq_sm_mbx_create_connect_hdr(swq_mbx_info* mbx, uint8_t err) {
    if (mbx->local != 0) mbx->ctrl_bits |= kCtrlRequest;
    mbx->hdr_word =
        mbx->tail | uint32_t{mbx->remote} << 12 | uint32_t{mbx->head} << 16 | uint32_t{err} << 28;
}

void swq_sm_mbx_connect_reset(swq_mbx_info* mbx) {
    swq_mbx_reset_work(mbx);
    mbx->local = 1;
    mbx->remote = 0;
    mbx->tail = 1;
    mbx->head = 1;
    mbx->state = SWQ_MBX_STATE_CONNECT;
}

int32_t swq_sm_mbx_connect(swq_hw* hw, swq_mbx_info* mbx) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_sm_mbx_connect");
    if (mbx->rx.buffer == nullptr) return SWQ_MBX_ERR_NO_SPACE;
    if (mbx->state != SWQ_MBX_STATE_CLOSED) return SWQ_MBX_ERR_BUSY;
    mbx->timeout = kConnectTimeout;
    mbx->state = SWQ_MBX_STATE_CONNECT;
    mbx->max_size = kMaxSize;
    swq_sm_mbx_connect_reset(mbx);
    mbx->ctrl_bits = kCtrlConnect;
    swq_sm_mbx_create_connect_hdr(mbx, 0);
    swq_mbx_write(hw, mbx);
    return SWQ_SUCCESS;
}

void swq_sm_mbx_disconnect(swq_hw* hw, swq_mbx_info* mbx) {
    PaxPrintDebugMessage(kEntryMask, "Entering %s\n", "swq_sm_mbx_disconnect");
    mbx->state = SWQ_MBX_STATE_DISCONNECT;
    Write(hw, mbx->ctrl_reg, kCtrlDisconnect);
    DrainUntilClosed(hw, mbx);
    mbx->state = SWQ_MBX_STATE_CLOSED;
    mbx->remote = 0;
    swq_mbx_reset_work(mbx);
    swq_fifo_drop_all(&mbx->tx);
    Write(hw, SWQ_SM_MBX_WINDOW, 0);
}

int32_t swq_sm_mbx_validate_fifo_hdr(swq_mbx_info* mbx) {
    const uint32_t hdr = mbx->hdr_word;
    switch (SmVersion(hdr)) {
        case 0:
            return SWQ_SUCCESS;
        case 1: {
            uint16_t head = SmHead(hdr);
            uint16_t tail = SmTail(hdr);
            if (head == 0 || head >= kSmWindow) return SWQ_MBX_ERR_HEAD;
            if (tail == 0 || tail >= kSmWindow) return SWQ_MBX_ERR_TAIL;
            if (mbx->tail < head) head = static_cast<uint16_t>(head + mbx->window_len - 1);
            if (tail < mbx->head) tail = static_cast<uint16_t>(tail + mbx->window_len - 1);
            if (swq_mbx_index_len(mbx, head, mbx->tail) > mbx->tx_in_flight)
                return SWQ_MBX_ERR_HEAD;
            return swq_mbx_index_len(mbx, mbx->head, tail) < mbx->window_len ? SWQ_SUCCESS
                                                                             : SWQ_MBX_ERR_TAIL;
        }
        default:
            return SWQ_MBX_ERR_SRC;
    }
}

void swq_sm_mbx_process_error(swq_mbx_info* mbx) {
    switch (mbx->state) {
        case SWQ_MBX_STATE_DISCONNECT:
            mbx->remote = 0;
            break;
        case SWQ_MBX_STATE_OPEN:
            swq_sm_mbx_connect_reset(mbx);
            break;
        case SWQ_MBX_STATE_CONNECT:
            if (mbx->remote != 0) {
                mbx->local = 1;
                mbx->remote = 0;
            }
            break;
        default:
            break;
    }
    swq_sm_mbx_create_connect_hdr(mbx, 0);
}

void swq_sm_mbx_create_error_msg(swq_mbx_info* mbx, int32_t err) {
    switch (err) {
        case SWQ_MBX_ERR_TAIL:
        case SWQ_MBX_ERR_HEAD:
        case SWQ_MBX_ERR_SRC:
        case SWQ_MBX_ERR_SIZE:
        case SWQ_MBX_ERR_RSVD0:
            swq_sm_mbx_process_error(mbx);
            swq_sm_mbx_create_connect_hdr(mbx, 1);
            break;
        default:
            break;
    }
}

int32_t swq_sm_mbx_receive(swq_hw* hw, swq_mbx_info* mbx, uint16_t tail) {
    if (tail < mbx->head) tail = static_cast<uint16_t>(tail + mbx->window_len - 1);
    const int32_t err = swq_mbx_push_tail(hw, mbx, tail);
    if (err < 0) return err;
    swq_mbx_dequeue_rx(hw, mbx);
    // A message that arrived in part is read again, whole, with the next exchange.
    mbx->head = swq_mbx_head_sub(mbx, mbx->rx_partial);
    mbx->rx_partial = 0;
    if (mbx->head > mbx->window_len - 1)
        mbx->head = static_cast<uint16_t>(mbx->head - (mbx->window_len - 1));
    return SWQ_SUCCESS;
}

void swq_sm_mbx_transmit(swq_hw* hw, swq_mbx_info* mbx, uint16_t head) {
    if (mbx->tail < head) head = static_cast<uint16_t>(head + mbx->window_len - 1);
    swq_mbx_pull_head(hw, mbx, head);
    // A transfer ends on a message boundary.
    uint16_t prefix = 0;
    for (uint16_t offset = 0; offset < swq_fifo_used(&mbx->tx);) {
        const uint16_t size = static_cast<uint16_t>(
            swq_tlv_dword_len(mbx->tx.buffer[swq_fifo_head_offset(&mbx->tx, offset)]));
        if (prefix + size > mbx->tx_in_flight || prefix + size >= mbx->window_len - 1) break;
        prefix = static_cast<uint16_t>(prefix + size);
        offset = static_cast<uint16_t>(offset + size);
    }
    if (mbx->tx_in_flight > prefix) {
        mbx->tail = swq_mbx_tail_sub(mbx, static_cast<uint16_t>(mbx->tx_in_flight - prefix));
        mbx->tx_in_flight = prefix;
    }
    if (mbx->tail > mbx->window_len - 1)
        mbx->tail = static_cast<uint16_t>(mbx->tail - (mbx->window_len - 1));
}

void swq_sm_mbx_create_reply(swq_hw* hw, swq_mbx_info* mbx, uint16_t head) {
    switch (mbx->state) {
        case SWQ_MBX_STATE_OPEN:
        case SWQ_MBX_STATE_DISCONNECT:
            swq_sm_mbx_transmit(hw, mbx, head);
            if (mbx->tx_in_flight != 0 || mbx->state == SWQ_MBX_STATE_OPEN) {
                swq_sm_mbx_create_data_hdr(mbx);
            } else {
                mbx->remote = 0;
                swq_sm_mbx_create_connect_hdr(mbx, 0);
            }
            break;
        default:
            swq_sm_mbx_create_connect_hdr(mbx, 0);
            break;
    }
}

void swq_sm_mbx_process_reset(swq_hw* hw, swq_mbx_info* mbx) {
    switch (mbx->state) {
        case SWQ_MBX_STATE_CONNECT:
            mbx->remote = mbx->local;
            break;
        case SWQ_MBX_STATE_OPEN:
            swq_sm_mbx_connect_reset(mbx);
            break;
        case SWQ_MBX_STATE_DISCONNECT:
            mbx->state = SWQ_MBX_STATE_CLOSED;
            mbx->remote = 0;
            mbx->local = 0;
            break;
        default:
            break;
    }
    swq_sm_mbx_create_reply(hw, mbx, mbx->tail);
}

int32_t swq_sm_mbx_process_data(swq_hw* hw, swq_mbx_info* mbx) {
    const uint16_t head = SmHead(mbx->hdr_word);
    const uint16_t tail = SmTail(mbx->hdr_word);
    if (mbx->state == SWQ_MBX_STATE_CONNECT) {
        if (mbx->remote == 0) {
            swq_sm_mbx_create_reply(hw, mbx, head);
            return SWQ_SUCCESS;
        }
        if (mbx->remote != 1) return SWQ_MBX_ERR_SRC;
        mbx->state = SWQ_MBX_STATE_OPEN;
    }
    const int32_t err = swq_sm_mbx_receive(hw, mbx, tail);
    if (err < 0) return err;
    swq_sm_mbx_create_reply(hw, mbx, head);
    return SWQ_SUCCESS;
}

int32_t swq_sm_mbx_process(swq_hw* hw, swq_mbx_info* mbx) {
    if (mbx->state == SWQ_MBX_STATE_CLOSED) return SWQ_SUCCESS;
    int32_t err = swq_mbx_read(hw, mbx);
    if (err != 0) return err;
    err = swq_sm_mbx_validate_fifo_hdr(mbx);
    if (err >= 0) {
        if (SmError(mbx->hdr_word) != 0) {
            swq_sm_mbx_process_error(mbx);
        } else if (SmVersion(mbx->hdr_word) == 0) {
            swq_sm_mbx_process_reset(hw, mbx);
        } else {
            err = swq_sm_mbx_process_data(hw, mbx);
        }
    }
    if (err < 0) swq_sm_mbx_create_error_msg(mbx, err);
    swq_mbx_write(hw, mbx);
    return err;
}
