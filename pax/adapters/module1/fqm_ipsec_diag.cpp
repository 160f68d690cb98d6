// The 10/100 family's IP-security known-answer test: each record of a test table (built in, one
// per engine generation, or the caller's) puts clear data, a control header and a security
// association with its key into three DMA blocks and hands the control block to the adapter's
// engine; a cipher record must come back changed and decrypt to the clear data again, an
// authentication record must come back with its completion status and a whole digest.
//
// The built-in records carry published test keys: the DES key 01 23 45 67 89 AB CD EF over "Now
// is the time for all ", the same key three times for triple DES, and the 20 bytes of 0x0B that
// key the SHA1 HMAC over "Hi There".
#include <cstring>
#include <string>
#include <vector>

#include "dgn/src/dgnengine.h"
#include "dgn/src/dgnteststatus.h"
#include "pax/adapters/module1/fqm_diag.h"
#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxadapter.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;

constexpr uint32_t kIpcbBytes = 184, kSaBytes = 108, kResultBytes = 168;
constexpr uint32_t kDataArea = 32, kDataBytes = 128, kDescriptorAt = 160;
constexpr uint32_t kHeaderBytes = 32, kMaxSaBytes = 106;
constexpr uint32_t kDigestAt = 128, kStatusAt = 148;
constexpr uint8_t kDoneStatus = 9;
constexpr uint16_t kEncrypt = 0x0400;
constexpr uint8_t kEngineCommand = 0x80;
// The command issue's wait for the command byte (_PaxFqmIssueScbCommand).
constexpr uint32_t kCommandPolls = 100, kCommandPollUs = 5;
constexpr uint8_t kTableARevision = 12, kTableBRevision = 9;

enum TestType : uint16_t { kDes = 0, kTripleDes = 1, kMd5 = 2, kSha1 = 3, kHmacSha1 = 4 };
enum Capability : uint32_t { kNoEngine = 20, kFullEngine = 21, kNoTripleDes = 22 };

// ---- The built-in tables ------------------------------------------------------------------------

struct Record {
    const char* Description;
    uint16_t DescriptionBytes;  // with the terminating zero and any padding
    uint16_t Type;
    std::string Clear;
    uint16_t EncryptedOffset;
    std::vector<uint8_t> Key;
    uint16_t SaBytes;
};

void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

// Clear data of `bytes`: `text` from `at`, the rest a counting pattern.
std::string ClearData(size_t bytes, size_t at, const std::string& text) {
    std::string data(bytes, 0);
    for (size_t i = 0; i < bytes; ++i) data[i] = static_cast<char>(0x30 + i % 64);
    data.replace(at, std::min(text.size(), bytes - at), text.substr(0, bytes - at));
    return data;
}

std::vector<uint8_t> BuildTable(uint16_t adapterType, const std::vector<Record>& records) {
    std::vector<uint8_t> t;
    Put16(&t, adapterType);
    Put16(&t, static_cast<uint32_t>(records.size()));
    for (const Record& r : records) {
        Put16(&t, r.DescriptionBytes);
        std::vector<uint8_t> text(r.DescriptionBytes, 0);
        std::memcpy(text.data(), r.Description, std::strlen(r.Description));
        t.insert(t.end(), text.begin(), text.end());
        Put16(&t, r.Type);
        Put16(&t, static_cast<uint32_t>(r.Clear.size()));
        t.insert(t.end(), r.Clear.begin(), r.Clear.end());
        const bool cipher = r.Type == kDes || r.Type == kTripleDes;
        if (cipher) Put16(&t, r.EncryptedOffset);
        // The control header: the engine's data length and cipher offset at +16 and +18; the
        // security association's address (+8) and, for the older engine, the buffer
        // descriptor's (+12) are placed by the run.
        std::vector<uint8_t> header(kHeaderBytes, 0);
        header[16] = static_cast<uint8_t>(r.Clear.size());
        header[18] = static_cast<uint8_t>(r.EncryptedOffset);
        Put16(&t, kHeaderBytes);
        t.insert(t.end(), header.begin(), header.end());
        // The security association: algorithm and direction, key length, the result addresses
        // (placed by the run), the key.
        std::vector<uint8_t> sa(r.SaBytes, 0);
        const uint16_t control = static_cast<uint16_t>(r.Type | (cipher ? kEncrypt : 0));
        sa[0] = static_cast<uint8_t>(control);
        sa[1] = static_cast<uint8_t>(control >> 8);
        sa[2] = static_cast<uint8_t>(r.Key.size());
        if (!r.Key.empty()) std::memcpy(&sa[16], r.Key.data(), r.Key.size());
        Put16(&t, r.SaBytes);
        t.insert(t.end(), sa.begin(), sa.end());
    }
    return t;
}

const std::vector<uint8_t> kDesKey = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const std::string kDesText = "Now is the time for all ";

std::vector<uint8_t> TripleKey() {
    std::vector<uint8_t> key;
    for (int i = 0; i < 3; ++i) key.insert(key.end(), kDesKey.begin(), kDesKey.end());
    return key;
}

std::vector<Record> Records(const uint16_t lengths[5], uint16_t offset, uint16_t lastPadding) {
    const std::vector<uint8_t> hmacKey(20, 0x0B);
    return {
        {"DES encryption and decryption", 30, kDes, ClearData(lengths[0], offset, kDesText), offset,
         kDesKey, 28},
        {"Triple DES encryption and decryption", 37, kTripleDes,
         ClearData(lengths[1], offset, kDesText), offset, TripleKey(), 44},
        {"MD-5 authentication", 20, kMd5, ClearData(lengths[2], 0, "abc"), 0, {}, 28},
        {"SHA1 authentication", 20, kSha1, ClearData(lengths[3], 0, "abc"), 0, {}, 28},
        {"SHA1 authentication with HMAC", lastPadding, kHmacSha1,
         ClearData(lengths[4], 0, "Hi There"), 0, hmacKey, 68},
    };
}

const std::vector<uint8_t>& TableA() {
    static const uint16_t lengths[5] = {88, 88, 96, 96, 96};
    static const std::vector<uint8_t> table = BuildTable(1, Records(lengths, 52, 36));
    return table;
}

const std::vector<uint8_t>& TableB() {
    static const uint16_t lengths[5] = {96, 96, 96, 96, 94};
    static const std::vector<uint8_t> table = BuildTable(0, Records(lengths, 50, 36));
    return table;
}

// ---- Reading a table ----------------------------------------------------------------------------

struct Reader {
    const uint8_t* At;
    void Word(uint16_t* v) {
        *v = static_cast<uint16_t>(At[0] | At[1] << 8);
        At += 2;
    }
};

// A length-prefixed part of a record into `out`; false when it is empty or longer than `most`.
bool ReadPart(Reader* r, uint32_t most, uint8_t* out, uint16_t* length) {
    r->Word(length);
    PaxPrintDebugMessage(kLine, "ReadSize = %d\n", *length);
    if (*length == 0 || *length > most) return false;
    std::memcpy(out, r->At, *length);
    r->At += *length;
    return true;
}

struct DmaBlock {
    uint8_t* Virtual = nullptr;
    uint64_t Physical = 0;
    bool Allocate(uint32_t bytes) {
        Virtual = static_cast<uint8_t*>(
            PaxAllocateKernelMemory(bytes, 4096, &Physical, __FILE__, __LINE__));
        if (Virtual != nullptr) PaxSetKernelMemory(Virtual, 0, bytes);
        return Virtual != nullptr;
    }
    void Release() {
        if (Virtual != nullptr) PaxFreeKernelMemory(Virtual, __FILE__, __LINE__);
        Virtual = nullptr;
    }
};

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// The state of one record while it runs.
struct DgnFqmIpSecRecordState {
    char Description[256];
    uint16_t Type;
    uint16_t DataLength;
    uint16_t EncryptedOffset;
    uint8_t Clear[kDataBytes];
};

uint32_t _DgnFqmIsIpSecTestable(DGN_ADAPTER_NODE* node) {
    uint8_t value = 0;
    PaxReadMacRegister8(node->AdapterHandle, PAX_FQM_CSR_BYTE_1D, &value);
    PaxPrintDebugMessage(kLine, "_DgnFqmIsIpSecTestable reading from CSR %08x value: %02x\n",
                         PAX_FQM_CSR_BYTE_1D, value);
    if ((value & 0x08) == 0) return kNoEngine;
    return (value & 0x30) == 0x30 ? kFullEngine : kNoTripleDes;
}

PaxStatus _DgnFqmConfigureIpSecTest(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    static const uint8_t kBlock[32] = {0x16, 0x44, 0x00, 0x00, 0x00, 0x00, 0xA2, 0x02,
                                       0x01, 0x00, 0x2E, 0x00, 0x60, 0x00, 0xF2, 0xC8,
                                       0x00, 0x20, 0xF2, 0x80, 0x3F, 0x05};
    PaxFqmStartAdapter(h);
    uint32_t size = 0;
    _PaxFqmGetConfigurationByteMap(h, nullptr, &size);
    auto* map = static_cast<uint8_t*>(PaxAllocateMemory(size, __FILE__, __LINE__));
    if (map == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_DIAGNOSTIC_FAILURE | PAX_DEBUG_SDK_FUNCTION,
                             "_DgnFqmConfigureIpSecTest: Failed to allocate memory\n");
        return PAX_INVALID_PARAMETER;
    }
    _PaxFqmGetConfigurationByteMap(h, map, &size);
    std::memcpy(map, kBlock, sizeof kBlock);
    PaxPrintDebugMessage(kLine, "_DgnFqmConfigureIpSecTest: Setting PHY LB Mode\n");
    PaxLinkSettings loop{};
    loop.Size = sizeof loop;
    loop.LoopbackMode = PAX_LOOPBACK_MODE_PHY;
    _PaxFqmSetLoopbackMode(h, &loop);
    map[19] |= 0x40;
    map[10] |= 0x08;
    map[10] = static_cast<uint8_t>((map[10] & ~0x30) | 0x20);
    map[10] |= 0xC0;
    _PaxFqmSetConfigurationByteMap(h, map, &size);
    PaxSleepMilliseconds(100);
    PaxFreeAllocatedMemory(map, __FILE__, __LINE__);
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmRestoreConfigFromIpSecState(DGN_ADAPTER_NODE* node) {
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxPrintDebugMessage(kLine, "_DgnFqmRestoreConfigFromIpSecState: Returning from PHY LB Mode\n");
    PaxLinkSettings none{};
    none.Size = sizeof none;
    none.LoopbackMode = PAX_LOOPBACK_MODE_NONE;
    _PaxFqmSetLoopbackMode(h, &none);
    _PaxFqmSetupDefaultConfigByteMap(h);
    PaxResetAdapter(h);
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmParseIpSecTestRecord(DgnFqmIpSecRecordState* state, const uint8_t** record,
                                      uint8_t* ipcb, uint8_t* sa, uint64_t ipcbPhysical,
                                      uint64_t saPhysical, uint64_t resultPhysical,
                                      uint16_t adapterType) {
    Reader r{*record};
    uint16_t n = 0;
    r.Word(&n);
    PaxPrintDebugMessage(kLine, "Description Length = %d\n", n);
    const size_t keep = n < sizeof state->Description ? n : sizeof state->Description - 1;
    std::memcpy(state->Description, r.At, keep);
    state->Description[keep] = 0;
    r.At += n;
    PaxPrintDebugMessage(kLine, "Description = %s\n", state->Description);
    r.Word(&state->Type);
    PaxPrintDebugMessage(kLine, "Test Type = %d\n", state->Type);
    if (!ReadPart(&r, kDataBytes, state->Clear, &state->DataLength)) return PAX_INVALID_PARAMETER;
    PaxCopyToKernelMemory(ipcb + kDataArea, state->Clear, state->DataLength);
    state->EncryptedOffset = 0;
    if (state->Type == kDes || state->Type == kTripleDes) {
        r.Word(&state->EncryptedOffset);
        PaxPrintDebugMessage(kLine, "EncryptedOffset at %d\n", state->EncryptedOffset);
    }
    uint16_t k = 0;
    uint8_t header[kHeaderBytes] = {};
    if (!ReadPart(&r, kHeaderBytes, header, &k)) return PAX_INVALID_PARAMETER;
    // The engine reaches the key material through the control header.
    Put32(&header[8], static_cast<uint32_t>(saPhysical));
    if (adapterType == 0) {
        uint8_t descriptor[8];
        Put32(descriptor, static_cast<uint32_t>(ipcbPhysical + kDataArea));
        Put32(descriptor + 4, state->DataLength);
        PaxCopyToKernelMemory(ipcb + kDescriptorAt, descriptor, sizeof descriptor);
        Put32(&header[12], static_cast<uint32_t>(ipcbPhysical + kDescriptorAt));
    }
    PaxCopyToKernelMemory(ipcb, header, k > 16 ? k : 16);
    uint16_t s = 0;
    uint8_t association[kMaxSaBytes] = {};
    if (!ReadPart(&r, kMaxSaBytes, association, &s)) return PAX_INVALID_PARAMETER;
    Put32(&association[8], static_cast<uint32_t>(resultPhysical));
    Put32(&association[12], static_cast<uint32_t>(resultPhysical + kDigestAt));
    PaxCopyToKernelMemory(sa, association, s > 16 ? s : 16);
    *record = r.At;
    return PAX_SUCCESS;
}

PaxStatus _DgnFqmTransmitIpSec(DGN_ADAPTER_NODE* node, uint16_t /*adapterType*/, uint8_t* ipcb,
                               uint64_t physical) {
    if (node == nullptr || ipcb == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    PaxWriteMacRegister32(h, PAX_FQM_CSR_GENERAL_POINTER, static_cast<uint32_t>(physical));
    // The engine's command goes in as every command does, once the command byte is free, and the
    // block is handed over once the unit has taken it: the byte reads 0 again within the command
    // issue's wait. The unit takes a command a few microseconds after it was written, so a read
    // at once may still find it there.
    if (_PaxFqmIssueScbCommand(h, kEngineCommand, 0) != PAX_SUCCESS) return PAX_TIMEOUT_ERROR;
    bool taken = false;
    for (uint32_t i = 0; i < kCommandPolls && !taken; ++i) {
        uint8_t command = 0;
        PaxReadMacRegister8(h, PAX_FQM_CSR_SCB_COMMAND, &command);
        taken = command == 0;
        if (!taken) PaxSleepMicroseconds(kCommandPollUs);
    }
    if (!taken) return PAX_TIMEOUT_ERROR;
    return _PaxFqmWaitCsrByte1DBit6(h) != 0 ? PAX_SUCCESS : PAX_TIMEOUT_ERROR;
}

PaxStatus _DgnFqmPerformIpSecurityTest(DGN_ADAPTER_NODE* node, const void* table) {
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_IP_SECURITY_TEST_FAILED);
    const uint32_t capability = _DgnFqmIsIpSecTestable(node);
    if (capability == kNoEngine) {
        PaxPrintDebugMessage(kFailure,
                             "_DgnFqmPerformIpSecurityTest: Security features are not available "
                             "on this adapter.\n");
        return failed;
    }
    PaxPciIdRecord ids{};
    PaxGetVendorInformation(h, &ids);
    const uint8_t* t = static_cast<const uint8_t*>(table);
    if (t == nullptr) {
        if (ids.RevisionId >= kTableARevision) {
            t = TableA().data();
        } else if (ids.RevisionId == kTableBRevision) {
            t = TableB().data();
        } else {
            PaxPrintDebugMessage(kFailure, "_DgnFqmPerformIpSecurityTest: Invalid IPSec data.\n");
            return PAX_NOT_IMPLEMENTED;
        }
    }
    Reader r{t};
    uint16_t adapterType = 0, tests = 0;
    r.Word(&adapterType);
    r.Word(&tests);
    PaxPrintDebugMessage(kLine, "AdapterType=%d\n", adapterType);
    PaxPrintDebugMessage(kLine, "NumTests=%d\n", tests);
    PaxStatus result = failed;
    DmaBlock ipcb, sa, res;
    if (tests == 0 || (adapterType == 0 && ids.RevisionId != kTableBRevision)) {
        PaxPrintDebugMessage(kFailure, "Adapter Does not support IPSec Testing.\n");
        result = PAX_NOT_IMPLEMENTED;
    } else {
        _DgnFqmConfigureIpSecTest(node);
        if (adapterType == 0) _PaxFqmSetCsrByte1CBit2(h);
        if (!ipcb.Allocate(kIpcbBytes)) {
            PaxPrintDebugMessage(kFailure, "IPCB resource allocation failed.\n");
        } else if (!sa.Allocate(kSaBytes)) {
        } else if (!res.Allocate(kResultBytes)) {
            PaxPrintDebugMessage(kFailure, "Security Record resource allocation failed.\n");
        } else {
            DgnFqmIpSecRecordState state{};
            uint32_t digestWords = 0;
            uint8_t out[kResultBytes];
            for (uint16_t i = 0; i < tests; ++i) {
                PaxPrintDebugMessage(kLine, "Test # %d\n", i);
                if (_DgnFqmParseIpSecTestRecord(&state, &r.At, ipcb.Virtual, sa.Virtual,
                                                ipcb.Physical, sa.Physical, res.Physical,
                                                adapterType) != PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure,
                                         "Invalid data doesn't allow runnung IPSec test.\n");
                    result = PAX_INVALID_PARAMETER;
                    break;
                }
                if (state.Type == kTripleDes && capability == kNoTripleDes) continue;
                PaxPrintDebugMessage(kLine, "_DgnFqmPerformIpSecurityTest: %s\n",
                                     state.Description);
                if (_DgnFqmTransmitIpSec(node, adapterType, ipcb.Virtual, ipcb.Physical) !=
                    PAX_SUCCESS) {
                    PaxPrintDebugMessage(kFailure, "Failed to send IPCB block.\n");
                    result = failed;
                    break;
                }
                PaxCopyFromKernelMemory(out, res.Virtual, kResultBytes);
                const uint32_t length = state.DataLength, offset = state.EncryptedOffset;
                if (state.Type == kDes || state.Type == kTripleDes) {
                    if (offset <= length &&
                        std::memcmp(out + offset, state.Clear + offset, length - offset) == 0) {
                        PaxPrintDebugMessage(kFailure, "Encryption probably didn't work.\n");
                        result = failed;
                        break;
                    }
                    const uint8_t zero[2] = {};
                    PaxCopyToKernelMemory(ipcb.Virtual, zero, 2);
                    uint8_t control[2];
                    PaxCopyFromKernelMemory(control, sa.Virtual, 2);
                    control[1] &= static_cast<uint8_t>(~(kEncrypt >> 8));
                    PaxCopyToKernelMemory(sa.Virtual, control, 2);
                    PaxSetKernelMemory(ipcb.Virtual + kDataArea, 0, kDataBytes);
                    PaxCopyToKernelMemory(ipcb.Virtual + kDataArea, out, kDataBytes);
                    PaxPrintDebugMessage(kLine, "Calling _DgnFqmTransmitIpSec to decrypt\n");
                    if (_DgnFqmTransmitIpSec(node, adapterType, ipcb.Virtual, ipcb.Physical) !=
                        PAX_SUCCESS) {
                        PaxPrintDebugMessage(kFailure, "Failed to send IPCB block.\n");
                        result = failed;
                        break;
                    }
                    PaxCopyFromKernelMemory(out, res.Virtual, kResultBytes);
                    if (length < 2 || std::memcmp(out, state.Clear, length - 2) != 0) {
                        PaxPrintDebugMessage(kFailure, "Decryption probably didn't work.\n");
                        result = failed;
                        break;
                    }
                } else {
                    if (out[kStatusAt] != kDoneStatus) {
                        PaxPrintDebugMessage(kFailure, "Authentication probably didn't work.\n");
                        result = failed;
                        break;
                    }
                    if (state.Type == kMd5) digestWords = 4;
                    if (state.Type == kSha1) digestWords = 5;
                    bool whole = true;
                    for (uint32_t w = 0; w < digestWords; ++w) {
                        uint32_t word;
                        std::memcpy(&word, out + kDigestAt + 4 * w, 4);
                        whole = whole && word != 0;
                    }
                    if (!whole) {
                        PaxPrintDebugMessage(kFailure, "Signature failed.\n");
                        result = failed;
                        break;
                    }
                }
                PaxPrintDebugMessage(kLine, "Test PASSED.\n");
                result = PAX_SUCCESS;
            }
        }
    }
    _DgnFqmRestoreConfigFromIpSecState(node);
    res.Release();
    sa.Release();
    ipcb.Release();
    return result;
}

PaxStatus _DgnFqmTestIpSecurity(DGN_ADAPTER_NODE* node, const void* table) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(kLine, "Entering the _DgnFqmTestIpSecurity\n");
    DgnClearStatistics(node);
    PaxStopAdapter(node->AdapterHandle);
    const PaxStatus result = _DgnFqmPerformIpSecurityTest(node, table);
    PaxStopAdapter(node->AdapterHandle);
    return result;
}

size_t _DgnFqmBuiltInIpSecTableSize(uint8_t revision) {
    return revision >= kTableARevision   ? TableA().size()
           : revision == kTableBRevision ? TableB().size()
                                         : 0;
}
