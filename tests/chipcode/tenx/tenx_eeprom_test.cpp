// The generic EEPROM routines on the SPI EEPROM of the tarke controller: parameters from EEC,
// words read through EERD and bit-banged, bit-banged writes with the page-size detection, the
// checksum rule and the part number.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "chipcode/tenx/tenx_api.h"
#include "chipcode/tenx/tenx_common.h"
#include "tests/chipcode/tenx/tenx_fixture.h"

namespace tenxtest {
namespace {

class GenericEeprom : public TenxFixture {
  protected:
    bool OpenTarke(const char* part, nlohmann::json params = nlohmann::json::object(),
                   std::vector<std::string> faults = {}, const char* model = "tenx-tarke") {
        PortSpec spec;
        spec.model = model;
        if (part != nullptr)
            spec.memories = {{"eeprom", {{"part", part}}}};
        else
            spec.memories = nlohmann::json::object();
        spec.params = std::move(params);
        spec.faults = std::move(faults);
        return Open(spec);
    }
    // A word of the EEPROM file (little-endian words).
    uint16_t FileWord(uint32_t word) const {
        const std::vector<uint8_t> nvm = machine_.Nvm();
        return static_cast<uint16_t>(nvm[2 * word] | (nvm[2 * word + 1] << 8));
    }
};

// On tarka, whose start-up keeps the generic EEPROM table (tarke installs its own reads).
TEST_F(GenericEeprom, ParametersFollowThePart) {
    const struct {
        const char* part;
        uint32_t type;
        uint32_t words;
        uint16_t bits;
    } cases[] = {
        {"25040", tenx_eeprom_spi, 256, 8},
        {"25640", tenx_eeprom_spi, 4096, 16},
        {"25128", tenx_eeprom_spi, 8192, 16},
        {nullptr, tenx_eeprom_none, 0, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part != nullptr ? c.part : "no EEPROM");
        ASSERT_TRUE(OpenTarke(c.part, nlohmann::json::object(), {}, "tenx-tarka"));
        ASSERT_EQ(tenx_init_eeprom_params(hw()), TENX_SUCCESS);
        EXPECT_EQ(hw()->eeprom.type, c.type);
        EXPECT_EQ(hw()->eeprom.word_size, c.words);
        EXPECT_EQ(hw()->eeprom.address_bits, c.bits);
        uint16_t word = 0;
        if (c.part == nullptr) {
            // Without EEC bit 8 the reads are bit-banged, and there is nothing to read.
            EXPECT_EQ(hw()->eeprom.ops.read, tenx_read_eeprom_bit_bang_generic);
            EXPECT_EQ(tenx_read_eeprom(hw(), 0, &word), TENX_ERR_EEPROM);
        } else {
            EXPECT_EQ(hw()->eeprom.ops.read, tenx_read_eerd_generic);
            EXPECT_EQ(hw()->eeprom.ops.write, tenx_write_eeprom_generic);
        }
        Close();
    }
}

// The size field reaches 2^21 words; the record must not cut that down.
TEST_F(GenericEeprom, LargestSizeCodeKeepsItsWordCount) {
    ASSERT_TRUE(OpenTarke("25128", {{"eeprom_size_code", 15}}));
    ASSERT_EQ(tenx_init_eeprom_params(hw()), TENX_SUCCESS);
    EXPECT_EQ(hw()->eeprom.word_size, 1u << 21);
    uint16_t word = 0;
    EXPECT_EQ(tenx_read_eeprom(hw(), 0x3F, &word), TENX_SUCCESS);
    EXPECT_EQ(word, FileWord(0x3F));
}

TEST_F(GenericEeprom, BitBangedAndRegisterReadsAgreeAcrossTheNinthAddressBit) {
    ASSERT_TRUE(OpenTarke("25040"));
    // 8-bit addressing: words from 128 on need the opcode's address bit.
    uint16_t banged[16] = {};
    ASSERT_EQ(tenx_read_eeprom_buffer_bit_bang_generic(hw(), 120, 16, banged), TENX_SUCCESS);
    for (uint16_t i = 0; i < 16; ++i) {
        uint16_t viaRegister = 0;
        ASSERT_EQ(tenx_read_eeprom(hw(), static_cast<uint16_t>(120 + i), &viaRegister),
                  TENX_SUCCESS);
        EXPECT_EQ(banged[i], FileWord(120 + i)) << i;
        EXPECT_EQ(viaRegister, banged[i]) << i;
    }
    uint16_t word = 0;
    EXPECT_EQ(tenx_read_eeprom_buffer_bit_bang_generic(hw(), 250, 7, banged), TENX_ERR_EEPROM);
    EXPECT_EQ(tenx_read_eeprom_buffer_bit_bang_generic(hw(), 0, 0, banged),
              TENX_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(tenx_read_eeprom(hw(), 256, &word), TENX_ERR_EEPROM);
}

TEST_F(GenericEeprom, BitBangedWritesDetectThePageAndReachThePart) {
    ASSERT_TRUE(OpenTarke("25640"));  // 32-byte pages: 16 words
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x3F0, 0xA55A), TENX_SUCCESS);
    EXPECT_EQ(FileWord(0x3F0), 0xA55A);
    EXPECT_EQ(hw()->eeprom.word_page_size, 0);  // one word needs no page size

    std::vector<uint16_t> data(129);
    for (uint16_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint16_t>(0x4000 + 3 * i);
    ASSERT_EQ(
        tenx_write_eeprom_buffer(hw(), 0x400, static_cast<uint16_t>(data.size()), data.data()),
        TENX_SUCCESS);
    EXPECT_EQ(hw()->eeprom.word_page_size, 16);
    for (uint16_t i = 0; i < data.size(); ++i) EXPECT_EQ(FileWord(0x400 + i), data[i]) << i;
    EXPECT_EQ(tenx_write_eeprom(hw(), 4096, 0), TENX_ERR_EEPROM);
}

TEST_F(GenericEeprom, ChecksumIsValidatedAndUpdated) {
    ASSERT_TRUE(OpenTarke("25640"));
    uint16_t computed = 0;
    ASSERT_EQ(tenx_validate_eeprom_checksum(hw(), &computed), TENX_SUCCESS);
    EXPECT_EQ(computed, FileWord(0x3F));
    // A word of a pointed section is covered.
    const uint16_t section = FileWord(0x0B);
    ASSERT_EQ(tenx_write_eeprom(hw(), static_cast<uint16_t>(section + 2), 0x1111), TENX_SUCCESS);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), &computed), TENX_ERR_EEPROM_CHECKSUM);
    EXPECT_NE(computed, FileWord(0x3F));
    ASSERT_EQ(tenx_update_eeprom_checksum(hw()), TENX_SUCCESS);
    EXPECT_EQ(FileWord(0x3F), computed);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_SUCCESS);
}

TEST_F(GenericEeprom, PartNumberInStringAndNumberFormat) {
    ASSERT_TRUE(OpenTarke("25640"));
    uint8_t text[16] = {};
    uint32_t number = 0;
    EXPECT_EQ(tenx_read_pba_string(hw(), text, 10), TENX_ERR_NO_SPACE);
    ASSERT_EQ(tenx_read_pba_string(hw(), text, 11), TENX_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "K98127-005");
    EXPECT_EQ(tenx_read_pba_num(hw(), &number), TENX_NOT_IMPLEMENTED);
    uint16_t size = 0;
    EXPECT_EQ(tenx_get_pba_block_size(hw(), nullptr, 0, &size), TENX_SUCCESS);
    EXPECT_EQ(size, 6);

    ASSERT_EQ(tenx_write_eeprom(hw(), 0x15, 0x1234), TENX_SUCCESS);
    ASSERT_EQ(tenx_write_eeprom(hw(), 0x16, 0x5678), TENX_SUCCESS);
    ASSERT_EQ(tenx_read_pba_string(hw(), text, 11), TENX_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "123456-078");
    ASSERT_EQ(tenx_read_pba_num(hw(), &number), TENX_SUCCESS);
    EXPECT_EQ(number, 0x12345678u);
    EXPECT_EQ(tenx_read_pba_string(hw(), nullptr, 11), TENX_ERR_INVALID_ARGUMENT);
}

TEST(PartNumberBlock, CopiedBetweenImages) {
    tenx_hw hw;
    std::memset(&hw, 0, sizeof hw);
    std::vector<uint16_t> from(64, 0), to(64, 0xFFFF);
    from[0x15] = 0xFAFA;
    from[0x16] = 0x20;
    const uint16_t block[] = {4, 0x4B39, 0x3831, 0x3237};
    std::memcpy(&from[0x20], block, sizeof block);
    uint16_t words[8] = {};
    tenx_pba pba{{0, 0}, words};
    EXPECT_EQ(tenx_read_pba_raw(&hw, from.data(), 22, 8, &pba), TENX_ERR_PARAM);
    EXPECT_EQ(tenx_read_pba_raw(&hw, from.data(), 64, 3, &pba), TENX_ERR_PARAM);  // too long
    ASSERT_EQ(tenx_read_pba_raw(&hw, from.data(), 64, 8, &pba), TENX_SUCCESS);
    EXPECT_EQ(words[3], 0x3237);
    EXPECT_EQ(tenx_write_pba_raw(&hw, to.data(), 0x22, &pba), TENX_ERR_PARAM);  // block outside
    ASSERT_EQ(tenx_write_pba_raw(&hw, to.data(), 64, &pba), TENX_SUCCESS);
    EXPECT_EQ(to[0x15], 0xFAFA);
    EXPECT_EQ(std::memcmp(&to[0x20], block, sizeof block), 0);
    uint16_t size = 0;
    EXPECT_EQ(tenx_get_pba_block_size(&hw, to.data(), 64, &size), TENX_SUCCESS);
    EXPECT_EQ(size, 4);
    to[0x20] = 0xFFFF;
    EXPECT_EQ(tenx_get_pba_block_size(&hw, to.data(), 64, &size), TENX_ERR_PBA_SECTION);
}

TEST_F(GenericEeprom, HungReadRegisterIsATimeoutNotData) {
    ASSERT_TRUE(OpenTarke("25640", nlohmann::json::object(), {"eeprom.interface-busy"}));
    uint16_t word = 0x1234;
    EXPECT_EQ(tenx_read_eeprom(hw(), 0, &word), TENX_ERR_EEPROM);
    EXPECT_EQ(tenx_validate_eeprom_checksum(hw(), nullptr), TENX_ERR_EEPROM);
}

}  // namespace
}  // namespace tenxtest
