// The fqm-vanta model's IP-security engine against published known answers: the DES key
// 01 23 45 67 89 AB CD EF over "Now is the time for all " (and as three equal keys for triple
// DES), MD-5 and SHA1 of "abc", the SHA1 HMAC of "Hi There" under 20 bytes of 0x0B.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sim/clock.h"
#include "platform/sim/devices/fqm/fqm_model.h"

namespace {

// Host memory of 16 KiB from address 0.
class RamHost : public sim::Host {
  public:
    bool DmaRead(uint64_t phys, void* dst, size_t len) override {
        if (phys + len > ram.size()) return false;
        std::memcpy(dst, ram.data() + phys, len);
        return true;
    }
    bool DmaWrite(uint64_t phys, const void* src, size_t len) override {
        if (phys + len > ram.size()) return false;
        std::memcpy(ram.data() + phys, src, len);
        return true;
    }
    void RaiseInterrupt() override {}
    sim::Device* Peer(const std::string&) override { return nullptr; }
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x4000, 0);
};

constexpr uint32_t kIpcb = 0x1000, kSa = 0x2000, kResult = 0x3000;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[3];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

TEST(FqmIpsecEngine, TheEngineGivesThePublishedAnswers) {
    const std::vector<uint8_t> des = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    std::vector<uint8_t> triple;
    for (int i = 0; i < 3; ++i) triple.insert(triple.end(), des.begin(), des.end());
    const std::vector<uint8_t> hmac(20, 0x0B);
    const std::string desAnswer = "3fa40e8a984d48156a271787ab8883f9893d51ec4b563b53";
    struct Case {
        uint16_t algorithm;
        std::string data;
        std::vector<uint8_t> key;
        uint32_t at;  // the result's place of the answer
        std::string answer;
    } cases[] = {
        {0, "Now is the time for all ", des, 0, desAnswer},
        {1, "Now is the time for all ", triple, 0, desAnswer},
        {2, "abc", {}, 128, "900150983cd24fb0d6963f7d28e17f72"},
        {3, "abc", {}, 128, "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {4, "Hi There", hmac, 128, "b617318655057264e28bc0b6fb378c8ef146be00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.algorithm);
        sim::Clock::ResetForTests();
        RamHost host;
        sim::ModelContext ctx;
        ctx.location = "0000:32:00.0";
        ctx.params = {{"ipsec", "full"}};
        ctx.host = &host;
        std::string error;
        auto model = sim::dev::fqm::FqmController::Create(ctx, &error);
        ASSERT_TRUE(model) << error;
        uint8_t* ipcb = host.ram.data() + kIpcb;
        Put32(ipcb + 8, kSa);
        Put16(ipcb + 16, static_cast<uint32_t>(c.data.size()));
        std::memcpy(ipcb + 32, c.data.data(), c.data.size());
        uint8_t* sa = host.ram.data() + kSa;
        Put16(sa, c.algorithm | (c.algorithm <= 1 ? 0x400 : 0));
        Put16(sa + 2, static_cast<uint32_t>(c.key.size()));
        Put32(sa + 8, kResult);
        Put32(sa + 12, kResult + 128);
        if (!c.key.empty()) std::memcpy(sa + 16, c.key.data(), c.key.size());
        model->MemWrite(0, 0x04, 4, kIpcb);
        model->MemWrite(0, 0x02, 1, 0x80);
        EXPECT_EQ(model->MemRead(0, 0x1D, 1), 0x78u);  // engine present, idle, with triple DES
        EXPECT_EQ(Hex(host.ram.data() + kResult + c.at, c.answer.size() / 2), c.answer);
        EXPECT_EQ(host.ram[kResult + 148], 9);
        if (c.algorithm <= 1) {
            // Decrypted again, the clear data comes back.
            std::memcpy(ipcb + 32, host.ram.data() + kResult, c.data.size());
            Put16(sa, c.algorithm);
            sim::Clock::AdvanceUs(5);  // the unit took the first command: the byte is free
            model->MemWrite(0, 0x02, 1, 0x80);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(host.ram.data() + kResult),
                                  c.data.size()),
                      c.data);
        }
    }
}

}  // namespace
