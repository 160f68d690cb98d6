// Opening the 10 GbE controllers through the core's module 3: MAC types, the open flags the
// family rewrites or refuses, the register window, and the firmware-status, version, thermal
// and sideband operations.
#include <algorithm>
#include <cstring>
#include <string>

#include "chipcode/tenx/tenx_mbx.h"
#include "pax/adapters/module3/tenx_i.h"
#include "pax/src/paxbranding.h"
#include "pax/src/paxmodule.h"
#include "tests/pax/module3/tenx_module_fixture.h"
#include "tests/support/temp_root.h"

namespace tenxtest {
namespace {

using OpenTest = TenxModuleTest;

struct ModelCase {
    const char* model;
    PaxMacType macType;
    uint32_t flashBytes;  // 0: no flash
};

TEST_F(OpenTest, ModuleThreeClaimsEachControllerAndOpensItAsTheUpdateLibraryDoes) {
    const ModelCase cases[] = {
        {"tenx-tarke", PAX_MAC_TENX_TARKE, 0},
        {"tenx-yimda", PAX_MAC_TENX_YIMDA, 2 * 1024 * 1024},
        {"tenx-yorva", PAX_MAC_TENX_YORVA, 4 * 1024 * 1024},
        {"tenx-yorvaem-x", PAX_MAC_TENX_YORVAEM_X, 4 * 1024 * 1024},
        {"tenx-yorvaem-a", PAX_MAC_TENX_YORVAEM_A, 4 * 1024 * 1024},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.model);
        PortSpec spec;
        spec.model = c.model;
        ASSERT_TRUE(Open(spec));
        PaxDeviceLocation location = machine_.Location();
        EXPECT_EQ(PaxGetMacTypeFromLocation(&location), c.macType);
        EXPECT_EQ(PaxGetDeviceModuleNumber(&location), 3);
        EXPECT_EQ(PaxGetAdapterMacType(handle()), c.macType);
        EXPECT_EQ(PaxGetAdapterModuleNumber(handle()), 3u);
        // The physical function's side of the VF mailboxes is set up.
        EXPECT_EQ(hw()->mbx.size, TENX_VFMAILBOX_SIZE);
        EXPECT_NE(hw()->mbx.ops.check_for_msg, nullptr);
        uint32_t size = 0;
        uint16_t id = 0;
        if (c.flashBytes == 0) {
            EXPECT_EQ(PaxGetFlashSize(handle(), &size), PAX_FLASH_DOES_NOT_EXIST);
            continue;
        }
        EXPECT_EQ(PaxGetFlashSize(handle(), &size), PAX_SUCCESS);
        EXPECT_EQ(size, c.flashBytes);
        EXPECT_EQ(PaxGetFlashId(handle(), &id), PAX_SUCCESS);
        EXPECT_EQ(id, 0xC220);
        uint32_t words = 0;
        EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
        EXPECT_EQ(words, c.macType == PAX_MAC_TENX_YIMDA ? 2048u : 8192u);
        EXPECT_EQ(PaxValidateEepromChecksum(handle()), PAX_SUCCESS);
    }
}

TEST_F(OpenTest, FlagsTheFamilyRewritesOrRefuses) {
    PortSpec yimda;
    ASSERT_TRUE(machine_.Configure(yimda));
    // Both register windows at once is no way to reach the registers.
    EXPECT_EQ(TryOpen(PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_IO_PORT_REGISTERS),
              PAX_INVALID_PARAMETER);
    // On the Shadow RAM controllers EEPROM access brings the flash with it.
    ASSERT_EQ(TryOpen(PAX_INIT_EEPROM), PAX_SUCCESS);
    uint32_t flags = 0;
    ASSERT_EQ(PaxGetInitFlags(handle(), &flags), PAX_SUCCESS);
    EXPECT_EQ(flags & (PAX_INIT_EEPROM | PAX_INIT_FLASH), PAX_INIT_EEPROM | PAX_INIT_FLASH);
    uint16_t id = 0;
    EXPECT_EQ(PaxGetFlashId(handle(), &id), PAX_SUCCESS);
    EXPECT_EQ(id, 0xC220);

    // tarke has no configuration-window register access.
    PortSpec tarke;
    tarke.model = "tenx-tarke";
    ASSERT_TRUE(machine_.Configure(tarke));
    EXPECT_EQ(TryOpen(PAX_INIT_CONFIG_SPACE_REGISTERS | PAX_INIT_EEPROM), PAX_ADAPTER_INIT_FAILED);
    // Without EEPROM access there are no words to reach.
    ASSERT_EQ(TryOpen(PAX_INIT_FLASH), PAX_SUCCESS);
    uint32_t words = 1;
    EXPECT_EQ(PaxGetEepromSize(handle(), &words), PAX_SUCCESS);
    EXPECT_EQ(words, 0u);
    uint16_t word = 0;
    EXPECT_EQ(PaxReadEeprom16(handle(), 0, &word), PAX_EEPROM_INDEX_OUT_OF_RANGE);
    EXPECT_EQ(PaxReadEepromBuffer16(handle(), 0, 1, &word), PAX_INVALID_PARAMETER);
    uint32_t etrack = 0;
    EXPECT_EQ(PaxReadETrackId(handle(), &etrack), PAX_EEPROM_INDEX_OUT_OF_RANGE);
}

TEST_F(OpenTest, RegistersOutsideTheWindowAreRefused) {
    struct Case {
        const char* model;
        uint32_t window;
    } cases[] = {{"tenx-yimda", 0x20000}, {"tenx-yorva", 0x40000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        PortSpec spec;
        spec.model = c.model;
        ASSERT_TRUE(Open(spec));
        uint32_t value = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), c.window - 4, &value), PAX_SUCCESS);
        EXPECT_EQ(PaxReadMacRegister32(handle(), c.window, &value), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxWriteMacRegister32(handle(), c.window, 0), PAX_INVALID_MAC_REGISTER);
        EXPECT_EQ(PaxReadMacRegister32(handle(), 0, nullptr), PAX_INVALID_PARAMETER);
    }
}

TEST_F(OpenTest, FirmwareStatusAndVersions) {
    struct Case {
        const char* model;
        bool valid;
        uint32_t status;
        const char* version;
        uint32_t mode;
    } cases[] = {
        {"tenx-yimda", true, 0, "DATE:21-3-20 REV:1.3", 3},
        {"tenx-yorva", true, 0, "REV:1.3", 0},
        // A Yorva whose firmware is corrupted keeps its flash window: direct access only.
        {"tenx-yorva", false, 1, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.valid ? "" : " corrupted"));
        PortSpec spec;
        spec.model = c.model;
        spec.params = {{"firmware_valid", c.valid}};
        if (!c.valid) spec.params["flash_access"] = "direct";
        ASSERT_TRUE(Open(spec));
        uint32_t status = 7;
        EXPECT_EQ(PaxGetFirmwareStatus(handle(), &status), PAX_SUCCESS);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(PaxGetFlashMode(handle()), c.mode);
        if (c.version == nullptr) continue;
        char text[32] = {};
        EXPECT_EQ(PaxGetFirmwareVersion(handle(), text), PAX_SUCCESS);
        EXPECT_STREQ(text, c.version);
    }
    EXPECT_EQ(PaxGetFirmwareStatus(handle(), nullptr), PAX_INVALID_PARAMETER);
}

// The Yimda's firmware runs only from a whole module, and a bank is loaded only with its
// checksum right: a module whose bytes no longer match its CRC (an update that wrote over an
// unerased area) makes the firmware invalid at the next power-up; a bank 0 whose checksum word
// is wrong is passed over for a valid bank 1.
TEST_F(OpenTest, AYimdaRunsOnlyAWholeFirmwareModuleAndLoadsOnlyABankWhoseChecksumHolds) {
    PortSpec spec;
    spec.model = "tenx-yimda";
    ASSERT_TRUE(Open(spec));
    const sim::dev::tenx::Profile* profile = sim::dev::tenx::FindProfile("tenx-yimda");
    const uint32_t bank = profile->bankBytes;
    const uint32_t module = (ShadowWord(0x0F) & 0x7FFFu) * 4096;
    std::vector<uint8_t> whole = Nvm();
    ASSERT_LT(module + 0x100u, whole.size());
    // Bank 1 a copy of bank 0.
    std::copy(whole.begin(), whole.begin() + bank, whole.begin() + bank);
    struct Case {
        const char* what;
        uint32_t byte;      // flipped in the flash, or none
        uint32_t firmware;  // the firmware status after a power-up
        bool bankOne;       // the bank loaded
    } cases[] = {
        {"nothing", 0xFFFFFFFF, 0, false},
        {"a byte of the module's code", module + 0x100, 1, false},
        {"the checksum word of bank 0", 2 * 0x3F, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> flash = whole;
        if (c.byte < flash.size()) flash[c.byte] ^= 0x01;
        Close();
        ASSERT_TRUE(
            testsupport::WriteFile(machine_.NvmPath(), std::string(flash.begin(), flash.end())));
        ASSERT_TRUE(Reopen());
        uint32_t status = 7;
        EXPECT_EQ(PaxGetFirmwareStatus(handle(), &status), PAX_SUCCESS);
        EXPECT_EQ(status, c.firmware);
        uint32_t eec = 0;
        EXPECT_EQ(PaxReadMacRegister32(handle(), profile->eec, &eec), PAX_SUCCESS);
        EXPECT_EQ((eec & sim::dev::tenx::kEecBank) != 0, c.bankOne);
    }
}

TEST_F(OpenTest, ThermalVxlanAndSidebandOperations) {
    PortSpec spec;
    spec.model = "tenx-yorvaem-x";
    ASSERT_TRUE(Open(spec));
    // Only the low 16 bits are a port.
    EXPECT_EQ(PaxSetVxlanUdpPort(handle(), static_cast<uint16_t>(0x12345)), PAX_SUCCESS);
    EXPECT_EQ(model()->RegisterValue(0x507C), 0x2345u);
    uint32_t value = 0;
    EXPECT_EQ(PaxReadSbXfabRegister32(handle(), 0x10000, 0, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxReadSbXfabRegister32(handle(), 0x100, 8, &value), PAX_INVALID_PARAMETER);
    EXPECT_EQ(PaxWriteSbXfabRegister32(handle(), 0x100, 8, 1), PAX_INVALID_PARAMETER);
    // A record of 12 bytes or "Not Implemented" when the part has no sensor.
    uint8_t record[12];
    const PaxStatus thermal = PaxReadThermalData(handle(), record);
    EXPECT_TRUE(thermal == PAX_SUCCESS || thermal == PAX_NOT_IMPLEMENTED) << std::hex << thermal;
    EXPECT_FALSE(PaxIsPhyResetBlocked(handle()));
}

TEST_F(OpenTest, BrandingByControllerAndMediaFromTheFamilysTable) {
    PortSpec spec;
    spec.model = "tenx-yorva";
    ASSERT_TRUE(Open(spec));
    char text[64];
    uint32_t length = sizeof text;
    PaxDeviceLocation location = machine_.Location();
    EXPECT_EQ(PaxGetDeviceBrandingString(&location, text, &length), PAX_SUCCESS);
    EXPECT_STREQ(text, "Korvash Ethernet Controller Yorva 10GBASE-T");
    const struct {
        uint16_t vendor, device;
        const char* text;
        PaxStatus status;
    } cases[] = {
        {PAX_VENDOR_ID, 0x3A30, "Korvash Ethernet Controller Yimda 10GBASE-T", PAX_SUCCESS},
        {PAX_VENDOR_ID, 0x3A1C, "Korvash 10GbE Tarke SFP+ Adapter", PAX_SUCCESS},
        {PAX_VENDOR_ID, 0x3A61, "Korvash 10GbE Virtual Function", PAX_SUCCESS},
        {PAX_VENDOR_ID, 0x3A4C, "Korvash Ethernet Connection Yorva-EM-X SFP+", PAX_SUCCESS},
        // An id of another family's module: module 3's lookup gives its default row.
        {PAX_VENDOR_ID, 0x1583, PAX_UNKNOWN_DEVICE_TEXT, PAX_SUCCESS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        PaxPciIdRecord ids = {c.vendor, c.device, PAX_VENDOR_ID, 1, 1};
        length = sizeof text;
        EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 3), c.status);
        EXPECT_STREQ(text, c.text);
        EXPECT_EQ(length, std::strlen(c.text));
    }
    // A short buffer: the text cut, the length the caller needs.
    PaxPciIdRecord ids = {PAX_VENDOR_ID, 0x3A40, PAX_VENDOR_ID, 1, 1};
    length = 8;
    EXPECT_EQ(PaxModuleGetBrandingStringByIds(&ids, text, &length, 3), PAX_NOT_ENOUGH_SPACE);
    EXPECT_STREQ(text, "Korvash");
    EXPECT_EQ(length, std::strlen("Korvash Ethernet Controller Yorva 10GBASE-T"));
}

}  // namespace
}  // namespace tenxtest
