// The signed-module check: the library's own RSA public-key operation and PKCS#1 v1.5 check
// against keys and signatures made by the openssl command-line tool (a flipped byte in the
// signature, the padding, the DigestInfo or the digest is refused), and the check of a signed
// flash module on the test adapter, against the key expected for its MAC type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pax/src/pax.h"
#include "pax/src/paxdebug.h"
#include "platform/win/debugout.h"
#include "tests/support/temp_root.h"
#include "tests/vpd/vpdtestsupport.h"
#include "yrb/yrb.h"
#include "yrb/yrbcore.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Quote(const std::string& path) {
    return "'" + path + "'";
}

bool Run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveOpenssl() {
    static const bool have = Run("openssl version");
    return have;
}

// An RSA-2048 key made by openssl, and signatures made with it.
class OpensslKey {
  public:
    explicit OpensslKey(const std::string& name) : key_(dir_.file(name + ".pem")) {
        ok_ = Run("openssl genrsa -out " + Quote(key_) + " 2048");
        const std::string out = dir_.file("modulus");
        ok_ = ok_ && Run("openssl rsa -in " + Quote(key_) + " -noout -modulus -out " + Quote(out));
        std::string text = testsupport::ReadFile(out);
        const size_t eq = text.find('=');
        if (!ok_ || eq == std::string::npos) {
            ok_ = false;
            return;
        }
        for (size_t i = eq + 1; i + 1 < text.size() && std::isxdigit(uint8_t(text[i])); i += 2)
            modulus_.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
        ok_ = modulus_.size() == 256;
    }
    bool ok() const { return ok_; }
    // The public key as the library keeps it: least significant byte first.
    YrbPublicKey Public() const {
        YrbPublicKey key = {};
        std::reverse_copy(modulus_.begin(), modulus_.end(), key.Modulus);
        key.Exponent = 65537;
        return key;
    }
    // A PKCS#1 v1.5 SHA-256 signature, least significant byte first.
    Bytes Sign(const Bytes& data) {
        return Openssl(data, [&](const std::string& in, const std::string& out) {
            return "dgst -sha256 -sign " + Quote(key_) + " -out " + Quote(out) + " " + Quote(in);
        });
    }
    // The private-key operation on a block of our own (no padding), least significant first.
    Bytes Raw(const Bytes& block) {
        return Openssl(block, [&](const std::string& in, const std::string& out) {
            return "pkeyutl -decrypt -inkey " + Quote(key_) +
                   " -pkeyopt rsa_padding_mode:none -in " + Quote(in) + " -out " + Quote(out);
        });
    }

  private:
    template <typename Command>
    Bytes Openssl(const Bytes& input, Command command) {
        const std::string in = dir_.file("in"), out = dir_.file("out");
        testsupport::WriteFile(in, std::string(input.begin(), input.end()));
        std::remove(out.c_str());
        if (!Run("openssl " + command(in, out))) return {};
        const std::string s = testsupport::ReadFile(out);
        return Bytes(s.rbegin(), s.rend());
    }
    testsupport::TempDir dir_;
    std::string key_;
    Bytes modulus_;
    bool ok_ = false;
};

// The SHA-256 DigestInfo block of PKCS#1 v1.5, most significant byte first, over the data.
Bytes EncodedMessage(const Bytes& data) {
    static const uint8_t kPrefix[19] = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                                        0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
    uint8_t digest[32];
    _YrbEncryptSha256(data.data(), uint32_t(data.size()), digest);
    Bytes em(256, 0xFF);
    em[0] = 0x00;
    em[1] = 0x01;
    em[256 - 52] = 0x00;
    std::copy(kPrefix, kPrefix + 19, em.begin() + 256 - 51);
    std::reverse_copy(digest, digest + 32, em.begin() + 256 - 32);
    return em;
}

// Two keys, made once for the whole program and removed with their directories at its exit.
struct KeyPair {
    OpensslKey signer{"signer"};
    OpensslKey other{"other"};
};

KeyPair* TheKeys() {
    static const std::unique_ptr<KeyPair> keys(HaveOpenssl() ? new KeyPair : nullptr);
    return keys != nullptr && keys->signer.ok() && keys->other.ok() ? keys.get() : nullptr;
}

#define YRB_NEED_OPENSSL()    \
    if (TheKeys() == nullptr) \
    GTEST_SKIP() << "the openssl command-line tool is missing (Debian package openssl)"

class Keys : public ::testing::Test {
  protected:
    void SetUp() override {
        YRB_NEED_OPENSSL();
        signer_ = &TheKeys()->signer;
        other_ = &TheKeys()->other;
    }
    OpensslKey* signer_ = nullptr;
    OpensslKey* other_ = nullptr;
};

TEST(RsaOperation, SmallValuesAndTheOrderOfTheSteps) {
    YrbRsaContext rsa;
    const uint8_t n[2] = {0xA1, 0x0C};  // 3233 = 61 * 53
    const uint8_t e[1] = {17};
    const uint8_t x[1] = {65};
    ASSERT_EQ(_YrbRsaInit(&rsa, YRB_RSA_PUBLIC, 32), YRB_RSA_OK);
    EXPECT_EQ(_YrbRsaSetExponent(&rsa, e, 1), YRB_RSA_STATE) << "the modulus comes first";
    ASSERT_EQ(_YrbRsaSetModulus(&rsa, n, 2), YRB_RSA_OK);
    ASSERT_EQ(_YrbRsaSetExponent(&rsa, e, 1), YRB_RSA_OK);
    EXPECT_EQ(_YrbRsaSetX(&rsa, x, 1), YRB_RSA_STATE) << "x needs its room";
    ASSERT_EQ(_YrbRsaInitX(&rsa), YRB_RSA_OK);
    ASSERT_EQ(_YrbRsaInitY(&rsa), YRB_RSA_OK);
    EXPECT_EQ(_YrbRsaSetX(&rsa, x, 0), YRB_RSA_NO_LENGTH);
    const uint8_t wide[8] = {0, 0, 0, 0, 1};
    EXPECT_EQ(_YrbRsaSetX(&rsa, wide, 8), YRB_RSA_TOO_LONG);
    ASSERT_EQ(_YrbRsaSetX(&rsa, x, 1), YRB_RSA_OK);
    ASSERT_EQ(_YrbRsaEncrypt(&rsa), YRB_RSA_OK);
    uint8_t y[4] = {};
    ASSERT_EQ(_YrbRsaGetY(&rsa, y, 4), YRB_RSA_OK);
    EXPECT_EQ(y[0] | y[1] << 8, 2790);

    EXPECT_EQ(_YrbRsaInit(&rsa, YRB_RSA_PUBLIC, 16), YRB_RSA_KEY_SIZE);
    EXPECT_EQ(_YrbRsaInit(&rsa, YRB_RSA_PUBLIC, 4097), YRB_RSA_KEY_SIZE);
    EXPECT_EQ(_YrbRsaInit(&rsa, 1, 2048), YRB_RSA_UNSUPPORTED);
    EXPECT_EQ(_YrbRsaInit(nullptr, YRB_RSA_PUBLIC, 2048), YRB_RSA_MISSING);
    ASSERT_EQ(_YrbRsaInit(&rsa, YRB_RSA_PUBLIC, 32), YRB_RSA_OK);
    const uint8_t even[2] = {0xA2, 0x0C};
    EXPECT_EQ(_YrbRsaSetModulus(&rsa, even, 2), YRB_RSA_FAILED) << "no Montgomery constant";
}

TEST_F(Keys, OpensslSignaturesAreAcceptedAndAFlippedByteIsNot) {
    Bytes data(1500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 37 + 11);
    const YrbPublicKey key = signer_->Public();
    const Bytes signature = signer_->Sign(data);
    ASSERT_EQ(signature.size(), 256u);
    EXPECT_EQ(_YrbVerifyRsaSignature(&key, signature.data(), data.data(), uint32_t(data.size())),
              YRB_SUCCESS);
    // Our own encoding of the same block, raised by openssl: the same signature.
    EXPECT_EQ(signer_->Raw(EncodedMessage(data)), signature);

    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC_FAILURE);
    Bytes flipped = signature;
    flipped[100] ^= 0x01;
    EXPECT_EQ(_YrbVerifyRsaSignature(&key, flipped.data(), data.data(), uint32_t(data.size())),
              YRB_VERIFICATION_FAILED);
    Bytes otherData = data;
    otherData[3] ^= 0x80;
    EXPECT_EQ(_YrbVerifyRsaSignature(&key, signature.data(), otherData.data(),
                                     uint32_t(otherData.size())),
              YRB_VERIFICATION_FAILED);
    const YrbPublicKey otherKey = other_->Public();
    EXPECT_EQ(
        _YrbVerifyRsaSignature(&otherKey, signature.data(), data.data(), uint32_t(data.size())),
        YRB_VERIFICATION_FAILED);

    // A block with one byte flipped in each part of the encoding, raised by openssl.
    const struct {
        const char* part;
        size_t at;  // most significant byte first
        const char* message;
    } kCases[] = {
        {"the block type", 1, "Decrypted signature id incorrect"},
        {"the separator", 256 - 52, "Decrypted signature id incorrect"},
        {"the padding", 100, "Decrypted signature padding incorrect"},
        {"the DigestInfo", 256 - 40, "Decrypted signature Hash id incorrect"},
        {"the digest", 255, "Decrypted signature Hash does not match valid data"},
    };
    for (const auto& c : kCases) {
        Bytes em = EncodedMessage(data);
        em[c.at] ^= 0x10;
        const Bytes raised = signer_->Raw(em);
        ASSERT_EQ(raised.size(), 256u) << c.part;
        capture.Clear();
        EXPECT_EQ(_YrbVerifyRsaSignature(&key, raised.data(), data.data(), uint32_t(data.size())),
                  YRB_VERIFICATION_FAILED)
            << c.part;
        EXPECT_NE(capture.Text().find(c.message), std::string::npos)
            << c.part << ": " << capture.Text();
    }
    PaxSetDebugMask(0);
}

// ---- A signed flash module on the test adapter --------------------------------------------------

constexpr uint32_t kModule = 1;  // signed on MAC type 0x50001, its header 660 bytes before the end
constexpr uint32_t kModuleOffset = 0x10000;
constexpr uint32_t kModuleSize = 0x800;
constexpr uint32_t kHeaderAt = kModuleSize - 660;

class SignedModule : public vpdtest::AdapterFixture {
  protected:
    void SetUp() override {
        YRB_NEED_OPENSSL();
        signer_ = &TheKeys()->signer;
        other_ = &TheKeys()->other;
        ASSERT_EQ(Open("93c66", paxtest::kNvmFamilyIndex, 1,
                       {{"flash", {{"part", "mx-25l-family-1m"}, {"frontend", "bitbang"}}}}),
                  PAX_SUCCESS);
        handle_ = handle();
        adapter()->MacType = 0x50001;
        adapter()->Slots.GetFlashMode = [](PaxAdapterHandle) { return 0u; };
        for (uint32_t i = 0; i < YRB_EXPECTED_KEY_COUNT; ++i) keys_[i] = signer_->Public();
        _YrbUseExpectedKeys(keys_);
    }
    void TearDown() override {
        _YrbUseExpectedKeys(nullptr);
        AdapterFixture::TearDown();
    }
    YrbCssHeader Header(OpensslKey& key) const {
        YrbCssHeader h = {};
        h.ModuleType = 6;
        h.HeaderLength = 161;
        h.Vendor = PAX_VENDOR_ID;
        h.ModuleSize = kModuleSize / 4;
        h.KeySize = h.ModulusSize = 64;
        h.ExponentSize = 1;
        h.FirmwareCodePoint = 644 / 2;
        const YrbPublicKey pub = key.Public();
        std::memcpy(h.Modulus, pub.Modulus, 256);
        h.Exponent = pub.Exponent;
        return h;
    }
    // The module with the header, signed by `key` over the signed data of its type.
    void Store(YrbCssHeader h, OpensslKey& key, bool sign = true) {
        Bytes module(kModuleSize);
        for (uint32_t i = 0; i < kModuleSize; ++i) module[i] = uint8_t(i * 13 + 5);
        Bytes signedData(reinterpret_cast<uint8_t*>(&h), reinterpret_cast<uint8_t*>(&h) + 128);
        signedData.insert(signedData.end(), module.end() - 16, module.end());
        signedData.insert(signedData.end(), module.begin(), module.begin() + kHeaderAt);
        if (sign) {
            const Bytes signature = key.Sign(signedData);
            std::copy(signature.begin(), signature.end(), h.Signature);
        }
        std::memcpy(module.data() + kHeaderAt, &h, sizeof(h));
        std::vector<uint8_t> flash = machine_.Memory("flash");
        std::copy(module.begin(), module.end(), flash.begin() + kModuleOffset);
        ASSERT_TRUE(machine_.SetMemory("flash", flash));
    }
    YrbAdapterContext* Context(uint8_t load = 1) {
        YrbAdapterContext* context = nullptr;
        EXPECT_EQ(YrbInitializeAdapterCtx(handle_, load, &context), YRB_SUCCESS);
        return context;
    }

    OpensslKey* signer_ = nullptr;
    OpensslKey* other_ = nullptr;
    PaxAdapterHandle handle_ = nullptr;
    YrbPublicKey keys_[YRB_EXPECTED_KEY_COUNT] = {};
};

TEST_F(SignedModule, AModuleSignedWithTheExpectedKeyPassesEveryCheck) {
    Store(Header(*signer_), *signer_);
    for (uint8_t load : {uint8_t(1), uint8_t(0)}) {
        SCOPED_TRACE(load);
        YrbAdapterContext* context = Context(load);
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(YrbVerifyModuleManifest(context, kModule), YRB_SUCCESS);
        EXPECT_EQ(YrbVerifyPublicKey(context, kModule), YRB_SUCCESS);
        EXPECT_EQ(YrbVerifySignature(context, kModule), YRB_SUCCESS);
        uint8_t header[YRB_CSS_HEADER_SIZE];
        ASSERT_EQ(YrbGetModuleManifest(context, kModule, header), YRB_SUCCESS);
        uint32_t moduleType = 0;
        std::memcpy(&moduleType, header, 4);
        EXPECT_EQ(moduleType, 6u);
        EXPECT_EQ(YrbVerifySignature(context, 16), YRB_INVALID_PARAMETER) << "a module not signed";
        EXPECT_EQ(YrbReleaseAdapterCtx(context), YRB_SUCCESS);
    }
}

TEST_F(SignedModule, AKeyInTheHeaderIsComparedNeverTrusted) {
    // Signed with another key that the header carries: the signature is sound for that key.
    Store(Header(*other_), *other_);
    YrbAdapterContext* context = Context();
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC_FAILURE);
    EXPECT_EQ(YrbVerifyModuleManifest(context, kModule), YRB_SUCCESS);
    EXPECT_EQ(YrbVerifyPublicKey(context, kModule), YRB_VERIFICATION_FAILED);
    EXPECT_EQ(YrbVerifySignature(context, kModule), YRB_VERIFICATION_FAILED);
    EXPECT_NE(capture.Text().find("Public Key Modulus verification failed."), std::string::npos);
    YrbReleaseAdapterCtx(context);

    // The expected modulus with another exponent.
    YrbCssHeader h = Header(*signer_);
    h.Exponent = 3;
    Store(h, *signer_);
    context = Context();
    capture.Clear();
    EXPECT_EQ(YrbVerifyPublicKey(context, kModule), YRB_VERIFICATION_FAILED);
    EXPECT_NE(capture.Text().find("Public Key Exponent verification failed."), std::string::npos);
    YrbReleaseAdapterCtx(context);
    PaxSetDebugMask(0);
}

TEST_F(SignedModule, TheHeaderRules) {
    const struct {
        const char* name;
        void (*change)(YrbCssHeader&);
        const char* message;  // null: the rules hold
    } kCases[] = {
        {"another module type", [](YrbCssHeader& h) { h.ModuleType = 5; },
         "Invalid CSS Header module type 5"},
        {"a header of 160 words", [](YrbCssHeader& h) { h.HeaderLength = 160; },
         "Invalid CSS Header lenght 160 DWORDS"},
        {"another key size", [](YrbCssHeader& h) { h.KeySize = 32; },
         "Invalid CSS Header key size 32 DWORDS"},
        {"another vendor", [](YrbCssHeader& h) { h.Vendor = 0x1234; },
         "Unexpected CSS Header vendor 0x00001234"},
        {"a module larger than read", [](YrbCssHeader& h) { h.ModuleSize = kModuleSize / 4 + 1; },
         "Module size from CSS Header 0x00000804 is greater than max expected 0x00000800"},
        {"a firmware code point of 321", [](YrbCssHeader& h) { h.FirmwareCodePoint = 321; },
         "Invalid CSS Header, firmware code point outside of module"},
        {"a flash code point past the module",
         [](YrbCssHeader& h) { h.FlashCodePoint = kModuleSize / 2 + 1; },
         "Invalid CSS Header, flash code point outside of module"},
        {"a flash code point at the module's end",
         [](YrbCssHeader& h) { h.FlashCodePoint = kModuleSize / 2; }, nullptr},
    };
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_DIAGNOSTIC_FAILURE);
    for (const auto& c : kCases) {
        YrbCssHeader h = Header(*signer_);
        c.change(h);
        Store(h, *signer_, false);
        YrbAdapterContext* context = Context();
        capture.Clear();
        EXPECT_EQ(YrbVerifyModuleManifest(context, kModule),
                  c.message != nullptr ? YRB_VERIFICATION_FAILED : YRB_SUCCESS)
            << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(capture.Text().find(c.message), std::string::npos)
                << c.name << ": " << capture.Text();
        }
        YrbReleaseAdapterCtx(context);
    }
    // A module size of 0 is refused before any signature is computed.
    YrbCssHeader h = Header(*signer_);
    h.ModuleSize = 0;
    Store(h, *signer_, false);
    YrbAdapterContext* context = Context();
    EXPECT_EQ(YrbVerifySignature(context, kModule), YRB_VERIFICATION_FAILED);
    YrbReleaseAdapterCtx(context);
    PaxSetDebugMask(0);
}

TEST_F(SignedModule, WhichAdaptersHaveSignedModules) {
    YrbAdapterContext* context = nullptr;
    adapter()->Slots.GetFlashMode = [](PaxAdapterHandle) { return 1u; };
    EXPECT_EQ(YrbInitializeAdapterCtx(handle_, 1, &context), YRB_SECURITY_NOT_ACTIVE);
    adapter()->Slots.GetFlashMode = [](PaxAdapterHandle) { return 0u; };
    win::DebugOutputCapture capture;
    PaxSetDebugMask(PAX_DEBUG_USER);
    adapter()->MacType = 20;  // its modules carry no header
    EXPECT_EQ(YrbInitializeAdapterCtx(handle_, 1, &context), YRB_NOT_SUPPORTED);
    EXPECT_NE(capture.Text().find("No modules with crypto header found on this device."),
              std::string::npos);
    PaxSetDebugMask(0);
    adapter()->InitFlags = 0;
    EXPECT_EQ(YrbInitializeAdapterCtx(handle_, 1, &context), YRB_INSUFFICIENT_INIT);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(YrbReleaseAdapterCtx(nullptr), YRB_INVALID_PARAMETER);
    EXPECT_EQ(YrbVerifySignature(nullptr, kModule), YRB_INVALID_PARAMETER);
    EXPECT_STREQ(YrbGetStatusText(YRB_SECURITY_NOT_ACTIVE), "Security not active");
    EXPECT_STREQ(YrbGetStatusText(0), "Success");
    EXPECT_EQ(YrbGetStatusText(0xC86D0009), nullptr);
    const YrbPublicKey* key = nullptr;
    EXPECT_EQ(_YrbGetExpectedKey(0x30003, &key), YRB_NOT_SUPPORTED);
}

}  // namespace
