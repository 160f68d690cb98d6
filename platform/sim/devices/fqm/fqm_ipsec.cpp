// The IP-security engine of model "fqm-vanta" (see fqm_model.h): command 8 of the command byte
// hands it the control block at the general pointer, and it ciphers or digests the block's data
// at once, as the part's engine does between two register accesses.
//
// Control block (host memory): +8 the security association's address, +12 the address of a
// buffer descriptor {data address, data length} or 0 (the data then sits at +32), +16 the data
// length (16 bits), +18 the offset of the part to cipher (16 bits); the engine writes the block's
// status word (+0) complete and OK. Security association: +0 the control word (bits 2-0 the
// algorithm: 0 DES, 1 triple DES (EDE, three keys), 2 MD-5, 3 SHA1, 4 SHA1 with HMAC; bit 10
// encrypt, clear decrypt), +2 the key length in bytes, +8 the result address, +12 the digest
// address, +16 the key. The result gets the data with the ciphered part processed (whole 8-byte
// blocks in ECB mode from the offset; a shorter tail stays as it is), the digest its 16 or 20
// bytes, and the result's byte 148 the completion status 9. Triple DES needs the engine kind
// with it; an algorithm the engine lacks, or a key too short for it, completes without result.
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/sim/devices/fqm/fqm_model.h"

namespace sim::dev::fqm {

namespace {

constexpr uint32_t kDataArea = 32;
constexpr uint32_t kMaxData = 128;
constexpr uint32_t kStatusOffset = 148;
constexpr uint8_t kDoneStatus = 9;
constexpr uint16_t kEncrypt = 0x0400;
constexpr uint16_t kComplete = 0x8000 | 0x2000;
enum Algorithm : uint16_t { kDes = 0, kTripleDes = 1, kMd5 = 2, kSha1 = 3, kHmacSha1 = 4 };

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Ciphers whole blocks of `part` in place; false for a key the cipher cannot take.
bool Cipher(uint16_t algorithm, bool encrypt, const uint8_t* key, uint32_t keyLength, uint8_t* part,
            size_t length) {
    const size_t blocks = length / DES_BLOCK_SIZE * DES_BLOCK_SIZE;
    if (algorithm == kDes) {
        if (keyLength < DES_KEY_SIZE) return false;
        des_ctx ctx;
        des_set_key(&ctx, key);
        (encrypt ? des_encrypt : des_decrypt)(&ctx, blocks, part, part);
        return true;
    }
    if (keyLength < DES3_KEY_SIZE) return false;
    des3_ctx ctx;
    des3_set_key(&ctx, key);
    (encrypt ? des3_encrypt : des3_decrypt)(&ctx, blocks, part, part);
    return true;
}

std::vector<uint8_t> Digest(uint16_t algorithm, const uint8_t* key, uint32_t keyLength,
                            const uint8_t* data, size_t length) {
    if (algorithm == kMd5) {
        std::vector<uint8_t> out(MD5_DIGEST_SIZE);
        md5_ctx ctx;
        md5_init(&ctx);
        md5_update(&ctx, length, data);
        md5_digest(&ctx, out.size(), out.data());
        return out;
    }
    std::vector<uint8_t> out(SHA1_DIGEST_SIZE);
    if (algorithm == kSha1) {
        sha1_ctx ctx;
        sha1_init(&ctx);
        sha1_update(&ctx, length, data);
        sha1_digest(&ctx, out.size(), out.data());
        return out;
    }
    hmac_sha1_ctx ctx;
    hmac_sha1_set_key(&ctx, keyLength, key);
    hmac_sha1_update(&ctx, length, data);
    hmac_sha1_digest(&ctx, out.size(), out.data());
    return out;
}

}  // namespace

void FqmController::RunIpsec(uint32_t ipcb) {
    if (host_ == nullptr || (ipsec_ & kIpsecPresent) == 0 || ipsecIdle_) return;
    std::array<uint8_t, kDataArea> header{};
    if (!host_->DmaRead(ipcb, header.data(), header.size())) return;
    const uint32_t saAddress = Le32(&header[8]);
    const uint32_t descriptor = Le32(&header[12]);
    uint32_t dataAddress = ipcb + kDataArea;
    uint32_t length = Le16(&header[16]);
    if (descriptor != 0) {
        uint8_t d[8];
        if (!host_->DmaRead(descriptor, d, sizeof d)) return;
        dataAddress = Le32(d);
        length = Le32(d + 4);
    }
    const uint32_t offset = Le16(&header[18]);
    std::array<uint8_t, 16 + 96> sa{};
    if (length > kMaxData || saAddress == 0 || !host_->DmaRead(saAddress, sa.data(), sa.size()))
        return;
    std::vector<uint8_t> data(length);
    if (!host_->DmaRead(dataAddress, data.data(), data.size())) return;
    const uint16_t control = Le16(&sa[0]);
    const uint16_t algorithm = control & 0x7;
    const uint32_t keyLength = std::min<uint32_t>(Le16(&sa[2]), sa.size() - 16);
    const uint8_t* key = &sa[16];
    const uint32_t result = Le32(&sa[8]);
    const uint32_t digestAddress = Le32(&sa[12]);
    bool done = false;
    if (algorithm == kDes || (algorithm == kTripleDes && (ipsec_ & 0x30) == 0x30)) {
        if (offset <= length && Cipher(algorithm, (control & kEncrypt) != 0, key, keyLength,
                                       data.data() + offset, length - offset)) {
            host_->DmaWrite(result, data.data(), data.size());
            done = true;
        }
    } else if (algorithm == kMd5 || algorithm == kSha1 || algorithm == kHmacSha1) {
        const std::vector<uint8_t> digest = Digest(algorithm, key, keyLength, data.data(), length);
        host_->DmaWrite(result, data.data(), data.size());
        if (!ipsecNoDigest_) host_->DmaWrite(digestAddress, digest.data(), digest.size());
        done = true;
    }
    if (done) {
        host_->DmaWrite(uint64_t{result} + kStatusOffset, &kDoneStatus, 1);
        host_->DmaWrite(ipcb, &kComplete, 2);
    }
}

}  // namespace sim::dev::fqm
