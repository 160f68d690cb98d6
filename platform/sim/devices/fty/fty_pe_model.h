// The protocol engine (PE) of the 40 GbE model: the iWARP engine inside the controller as the
// RDMA engine's shared code sees it through the register BAR and DMA memory. Its control side is
// fty_pe_model.cpp, its data side (QPs, memory regions, connections, VF functions)
// fty_pe_data_model.cpp.
//
// What it models:
// - The PE enable register (0xB81A0 bit 0). The PE doorbell check reads the flash BAR register
//   (0xBE484 bits 4..5), which the controller model shows as the flash window's place.
// - The control QP: the host-context address registers (high, then low: non-zero creates the
//   CQP from its 64-byte host context, zero destroys it), the status register, the doorbell
//   written with the ring head and the tail register (bits 0..10 the next WQE the engine takes,
//   bit 31 an error, cleared when read) with the error-codes register. A doorbell makes the
//   engine take the 64-byte WQEs from its tail while their valid bit matches the pass's polarity
//   (1 on the first pass, flipped at each wrap). Every control command completes at the
//   doorbell; once the CCQ exists each one writes a 64-byte completion there carrying the CQP
//   record word of the host context, the WQE index, the operation's return value and, for a
//   refused command, the error bit with major and minor codes; before that a refused command
//   sets the tail's error bit.
// - QUERY_FPM and COMMIT_FPM_VALUES: the object limits and sizes of the 15 HMC object types,
//   sized so that what the RDMA engine asks for at bring-up fits the machine's DMA memory
//   (a few hundred KB of contexts plus the page-list region, in at most pe_max_sd_count 2 MB
//   segments); the commit lays the types out one after another on 512-byte bases and answers
//   count and base of each; counts above a type's limit are refused.
// - The PE's segment table per HMC function, programmed by UPDATE_PE_SDS (entries in the WQE and
//   in the CQP's SD buffer): paged SDs name a PD page, direct SDs a 2 MB page. The PDs the engine
//   reads through a paged SD are cached until software invalidates them through the PF (0xC0300)
//   or VF (0xC82C0 + 4 x function) PD-invalidate register; an SD cleared keeps its cached PDs
//   until then. SHMC_PAGES_ALLOCATED makes the engine take every page of the static objects (all
//   types but the page lists): a page that is not backed refuses the command.
// - CEQ and AEQ create and destroy, the CCQ and data CQs (their contexts stored in the HMC), the
//   ARP cache, the local MAC/IP table with each entry's MAC address (the request carries no IP
//   address), the accelerated ports, the quad hash entries with their 4-tuples, STag allocation and
//   non-shared and shared memory regions with their PD, key and length, and the VF side of HMC
//   functions (MANAGE_HMC_PM_FUNC gives VF n the function 16 + n, up to pe_vf_functions VFs).
// - Data QPs created from their 248-byte host context (stored in the HMC QP object): the WQE
//   doorbell (0x4E3000) makes the engine take SQ WQEs (32-byte quanta, valid bit by polarity,
//   quantum 0 never used) and write its SQ tail to the QP's shadow area. A send gathers its
//   fragments through their STags (index << 8 | key, the QP's PD, within the region) and goes to
//   the peer QP that its host context names (the QP whose local and remote ports are this QP's
//   remote and local ones, at another remote address) when both QPs' ARP entries name a MAC of
//   the local MAC/IP table and a VSI has RDMA and loopback enabled: it fills the peer's next RQ WQE
//   through that WQE's STags and completes there with the bytes received; the sender's signaled WQE
//   completes on its send CQ. CQEs carry the QP's completion context, the WQE index (SQ quantum; RQ
//   WQE index in 32-byte units) and the valid bit of the CQ's pass; a CQ that is full drops the
//   CQE.
//
// What it does not model: CEQ and AEQ entries, CQ arming and interrupts, RDMA writes and reads,
// inline data, memory windows and page-listed (virtually mapped) queues and regions (commands
// that use them are refused), QP flushes, TCP itself, push pages, or the PE's state across
// resets.
//
// machine.json params: "pe_enabled" (default true), "pe_max_sd_count" (default 12),
// "pe_refuse_opcode": a CQP opcode the engine refuses, "pe_vf_functions" (default 31).
// Faults: pe.refuse-command  every control command is refused
//         pe.interface-busy  the CQP never becomes ready and no doorbell is taken
//         pe.drop=<n>        the n-th send the engine places is lost on its way: the sender's
//                            WQE completes, the peer's receive stays posted
//         pe.corrupt=<n>     the n-th send arrives with its byte 60 inverted
//         (sends counted from 1 as frames are, frame_faults.h)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/frame_faults.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/register_file.h"

namespace sim::dev {

// What the control and the data side of the engine share.
namespace fty_pe {
// Error codes of refused commands (major; minor = the opcode or a detail).
constexpr uint16_t kRefused = 0x8001;
constexpr uint16_t kBadArgument = 0x8002;
constexpr uint16_t kNotBacked = 0x8003;
constexpr uint16_t kNoObject = 0x8004;
constexpr uint16_t kUnsupported = 0x8005;
constexpr uint16_t kCcqFull = 0x8006;
// Completion errors of sends.
constexpr uint16_t kBadStag = 0x0011;
constexpr uint16_t kNoReceive = 0x0012;
constexpr uint32_t kFirstVfFunction = 16;

// The HMC object types as this engine sizes them: limit and log2 of the object size (the words
// of the FPM query buffer); type 5 has none, types 8 and 10 carry a block size instead.
struct FpmType {
    uint32_t max;
    uint32_t log2;
};
constexpr FpmType kFpm[15] = {
    {512, 8}, {1024, 6}, {64, 6},   {4096, 5}, {16, 9}, {1, 13}, {4096, 6},    {512, 6},
    {64, 64}, {8192, 4}, {256, 64}, {64, 10},  {16, 6}, {16, 6}, {0x80000, 3},
};
constexpr uint32_t kBlockSize = 64;  // of types 8 and 10
constexpr uint32_t kMaxCeqs = 64;
constexpr uint32_t kHashMultiplier = 4;
constexpr uint32_t kTimerMultiplier = 16;

constexpr uint64_t Field(uint64_t word, unsigned lsb, unsigned width) {
    return width >= 64 ? word >> lsb : (word >> lsb) & ((uint64_t{1} << width) - 1);
}
constexpr uint64_t ObjectSize(uint32_t type) {
    return type == 8 || type == 10 ? 4 : type == 14 ? 8 : uint64_t{1} << kFpm[type].log2;
}
}  // namespace fty_pe

class FtyPeModel {
  public:
    struct Settings {
        bool enabled = true;
        uint32_t maxSds = 12;
        int refuseOpcode = -1;
        uint32_t vfFunctions = 31;
    };
    // Reads the PE params of a function.
    static bool ParseParams(const nlohmann::json& params, Settings* settings, std::string* error);

    FtyPeModel(ModelLock* mutex, Host* host, RegisterFile* regs,
               std::function<uint32_t(uint32_t)> regRead, uint32_t pf, const Settings& settings);
    void AddRegisters();
    bool Fault(const sim::dev::Fault& fault, std::string* error);

    // ---- For tests (each takes the adapter's lock) -------------------------------------------
    // Valid SDs of every HMC function, and the PDs the engine holds.
    size_t ValidSegments();
    size_t CachedPageDescriptors();
    bool CqpReady();
    // The CCQ, data CQs, CEQs, the AEQ and data QPs that exist.
    size_t LiveQueues();
    size_t MemoryRegions();
    // Control commands the engine took, by opcode.
    uint64_t Commands(uint8_t opcode);
    // Stops refusing the opcode of "pe_refuse_opcode" (a test that saw the refusal cleans up).
    void StopRefusing();

  private:
    struct Sd {
        bool valid = false;
        bool direct = false;
        uint64_t pa = 0;
    };
    struct Layout {
        std::array<uint64_t, 15> base{};
        std::array<uint32_t, 15> count{};
        bool committed = false;
    };
    struct Cq {
        uint64_t ringPa = 0, shadowPa = 0;
        uint32_t size = 0, write = 0;
        uint8_t polarity = 1;
        uint32_t stride = 32;
        uint64_t overflows = 0;
    };
    struct Qp {
        uint32_t id = 0;
        uint64_t sqPa = 0, rqPa = 0, shadowPa = 0, context = 0;
        uint32_t sqQuanta = 0, sqTail = 1;
        uint8_t sqPolarity = 1;
        uint32_t rqEntries = 0, rqTail = 0, rqShift = 0;
        uint8_t rqPolarity = 1;
        uint16_t pd = 0;
        uint32_t sendCq = 0, recvCq = 0;
        // The connection as the host context's TCP part gives it.
        uint16_t localPort = 0, remotePort = 0, arpIndex = 0;
        uint32_t remoteIp = 0;
    };
    struct Mr {
        bool registered = false;
        uint8_t key = 0;
        uint16_t pd = 0;
        uint64_t pa = 0, va = 0, length = 0;
    };
    struct QuadHash {
        uint32_t qp = 0;
        uint32_t localIp = 0, remoteIp = 0;
        uint16_t localPort = 0, remotePort = 0;
    };
    struct Result {
        bool ok = true;
        uint32_t retval = 0;
        uint16_t major = 0, minor = 0;
    };

    void CqpContextLow(uint32_t low);
    void CqpDoorbell(uint32_t head);
    Result Execute(uint8_t opcode, const std::array<uint64_t, 8>& w);
    // The data side (fty_pe_data_model.cpp): its registers, and the control commands of QPs,
    // memory regions, the connection tables and VF functions (false: not one of them).
    void AddDataRegisters();
    bool DataCommand(uint8_t opcode, const std::array<uint64_t, 8>& w, Result* result);
    Result QueryFpm(const std::array<uint64_t, 8>& w);
    Result CommitFpm(const std::array<uint64_t, 8>& w);
    Result UpdateSds(const std::array<uint64_t, 8>& w);
    Result StaticPages(const std::array<uint64_t, 8>& w);
    Result CreateQp(const std::array<uint64_t, 8>& w);
    Result CreateCq(const std::array<uint64_t, 8>& w);
    Result MemoryRegion(uint8_t opcode, const std::array<uint64_t, 8>& w);
    Result Tables(uint8_t opcode, const std::array<uint64_t, 8>& w);
    void PostCcq(uint32_t index, const Result& r);
    bool PostCqe(uint32_t cqId, const std::array<uint64_t, 4>& cqe);
    bool WriteCqe(Cq* cq, const std::array<uint64_t, 4>& cqe);
    // An address of the function's HMC space as a bus address, through its SDs and PDs.
    bool Translate(uint32_t fn, uint64_t address, uint64_t* pa);
    bool WriteHmc(uint32_t fn, uint64_t address, const void* data, uint32_t length);
    bool ObjectAddress(uint32_t type, uint32_t index, uint64_t* address);
    void QpDoorbell(uint32_t qpId);
    // A WQE fragment's bus address through its STag, or false (a fragment the QP cannot use).
    bool Fragment(const Qp& qp, uint64_t at, uint64_t* pa, uint32_t* length);
    // A send's bytes, gathered from the WQE's fragments, or false (a fragment the QP cannot use).
    bool Gather(const Qp& qp, uint64_t wqe, uint32_t fragments, std::vector<uint8_t>* data);
    bool Scatter(const Qp& qp, uint64_t wqe, uint32_t fragments, const std::vector<uint8_t>& data);
    Qp* Peer(const Qp& qp);
    bool LoopbackEnabled();
    uint64_t Read64(uint64_t pa);
    void Write64(uint64_t pa, uint64_t value);

    ModelLock* mutex_;
    Host* host_;
    RegisterFile* regs_;
    std::function<uint32_t(uint32_t)> regRead_;
    uint32_t pf_;
    Settings settings_;
    bool refuseAll_ = false;
    bool stalled_ = false;
    FrameFaults sendFaults_;  // drop and corrupt, on the sends the engine places

    // The CQP.
    bool cqpReady_ = false;
    uint32_t ctxHigh_ = 0;
    uint64_t cqpRing_ = 0, cqpRecord_ = 0;
    uint32_t cqpSize_ = 0, cqpTail_ = 0;
    uint8_t cqpPolarity_ = 1;
    bool tailError_ = false;
    uint32_t errorCodes_ = 0;
    std::map<uint8_t, uint64_t> commands_;

    bool hasCcq_ = false;
    Cq ccq_;
    std::map<uint32_t, Cq> cqs_;
    std::set<uint32_t> ceqs_;
    bool aeq_ = false;
    std::map<uint32_t, Qp> qps_;
    std::map<uint32_t, Layout> layouts_;              // by HMC function
    std::map<uint32_t, std::map<uint32_t, Sd>> sds_;  // HMC function -> SD index
    std::map<uint64_t, uint64_t> pdCache_;            // function, SD and PD -> page
    std::map<uint32_t, Mr> mrs_;                      // by STag index
    std::map<uint16_t, std::array<uint8_t, 6>> arp_;
    std::map<uint8_t, std::array<uint8_t, 6>> localMacs_;  // MAC/IP entry -> its MAC
    std::set<uint8_t> ipEntries_;                          // allocated MAC/IP entries
    std::set<uint16_t> ports_;
    std::vector<QuadHash> quadHash_;
    std::map<uint32_t, uint32_t> vfFunctions_;  // VF index -> HMC function
};

}  // namespace sim::dev
