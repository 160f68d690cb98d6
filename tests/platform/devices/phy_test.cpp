// External PHYs behind the test adapter's MDIO and I2C masters, driven as the core's PHY-NVM
// routines drive them: the NVR interface in front of the PHY's flash (SPI NOR and DataFlash
// variants) and the EEPROM command registers, with reloads, resets, faults and persistence.
#include "platform/sim/devices/phy.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/devices/adapter_fixture.h"

namespace {

using sim::Clock;
using namespace sim::dev;

// Drives the PHY through the adapter's registers only. BuildNvr creates the device, Prepare takes
// over the flash interface, the flash routines run, and Release starts the firmware again. All of
// them follow phy_ for the MDIO address and dataflash_ for the command set, so both must be right
// before Prepare.
class PhyTest : public devtest::AdapterFixture {
  protected:
    // ---- the family's register access
    uint16_t Mdio(uint8_t phy, uint8_t device, uint16_t reg) {
        Wr(ta::kMdioCmd, mdio::kStart | uint32_t{phy} << mdio::kPhyShift |
                             uint32_t{device} << mdio::kDeviceShift | reg);
        // The data register is read only after the start bit has cleared, when the transfer is
        // over.
        EXPECT_TRUE(Poll(ta::kMdioCmd, mdio::kStart, 0, 100, 10));
        return static_cast<uint16_t>(Rd(ta::kMdioData));
    }
    void Mdio(uint8_t phy, uint8_t device, uint16_t reg, uint16_t value) {
        // The value goes in first, because the command write below starts the transfer that sends
        // it.
        Wr(ta::kMdioData, value);
        Wr(ta::kMdioCmd, mdio::kStart | mdio::kWrite | uint32_t{phy} << mdio::kPhyShift |
                             uint32_t{device} << mdio::kDeviceShift | reg);
        EXPECT_TRUE(Poll(ta::kMdioCmd, mdio::kStart, 0, 100, 10));
    }
    // False on a NACK.
    bool I2c(uint8_t address, uint16_t reg, uint16_t* value) {
        Wr(ta::kI2cCmd, i2c::kStart | uint32_t{address} << i2c::kAddressShift | reg);
        EXPECT_TRUE(Poll(ta::kI2cCmd, i2c::kStart, 0, 100, 50));
        *value = static_cast<uint16_t>(Rd(ta::kI2cData));
        // The value is stored even without an acknowledge; the caller then sees what the bus
        // returned, 0xFFFF in the tests below.
        return !(Rd(ta::kI2cCmd) & i2c::kNack);
    }

    // ---- the NVR routines, PHY at address 0, device 30
    uint16_t R(uint16_t reg) { return Mdio(phy_, 30, reg); }
    void W(uint16_t reg, uint16_t v) { Mdio(phy_, 30, reg, v); }
    // Sets how many data, dummy and address bytes the next flash command has, leaving the other
    // bits of 0xC450 alone. Shape(4, 1, 3) puts 0x0413 under the mask 0x0773. The setting stays
    // until the next call, and Status() changes it.
    void Shape(unsigned data, unsigned dummy, unsigned address) {
        W(0xC450, static_cast<uint16_t>((R(0xC450) & ~0x0773) | data << 8 | dummy << 4 | address));
    }
    // True once all bits of the mask are clear, false when the polls run out. Callers that fetch
    // data pass 0x8100 to wait for bit 0x0100 as well.
    bool WaitCommand(uint16_t mask = 0x8000, int polls = 1000, uint64_t waitUs = 0) {
        for (int i = 0; i < polls; ++i) {
            if (!(R(0x0100) & mask)) return true;
            Clock::AdvanceUs(waitUs);
        }
        return false;
    }
    bool WaitForNvr() {
        // 300 polls 10 ms apart give up after 3 s of simulated time, the span the busy-interface
        // test measures.
        for (int i = 0; i < 300; ++i) {
            if (!(R(0x0100) & 0x0100)) return true;
            Clock::AdvanceUs(10'000);
        }
        return false;
    }
    // Takes the flash for the host and stalls the PHY's processor, whose firmware version then
    // reads 0. False means that the flash must not be used: the interface stayed busy, or a
    // DataFlash still has its 264-byte pages.
    bool Prepare() {
        if (!WaitForNvr()) return false;
        W(0xC452, 3);
        W(0x0100, R(0x0100) | 0x2000);
        W(0xC001, 0x41);
        if (R(0xC006) == 0) W(0xC006, 0x4000);
        W(0x0000, R(0x0000) | 0x8000);
        if (R(0x0000) & 0x8000) W(0x0000, R(0x0000) & ~0x8000);
        Clock::AdvanceUs(100'000);
        if (R(0xC006) & 0x4000) W(0xC006, R(0xC006) & ~0x4000);
        W(0xC451, 0x1FF);
        // Bit 0 of the DataFlash status tells power-of-two pages. Without it the bytes 3D 2A 80 A6
        // are sent to configure them. The part follows only at its next power-up, so this run has
        // to stop here.
        if (dataflash_ && !(Status() & 1)) {
            Shape(3, 0, 0);
            W(0x0105, 0x802A);
            W(0x0104, 0x00A6);
            W(0x0100, 0xC03D);
            return false;
        }
        return true;
    }
    // Undoes Prepare in order. The 200 ms pass before the last write to 0xC001, so they do not
    // count towards the firmware load: the tests still read version 0 right after this returns.
    void Release() {
        W(0xC001, 0x41);
        W(0xC001, 0x8041);
        Clock::AdvanceUs(200'000);
        W(0xC001, 0x40);
        W(0x0100, R(0x0100));
        W(0xC452, 0);
    }
    uint8_t Status() {
        Shape(1, 0, 0);
        // The low byte is the flash's own status opcode, 0xD7 for DataFlash and 0x05 for SPI NOR.
        // Bit 0x8000 starts the command and is what WaitCommand watches.
        W(0x0100, dataflash_ ? 0x80D7 : 0x8005);
        WaitCommand();
        return static_cast<uint8_t>(R(0x0105));
    }
    // The two kinds have opposite senses: DataFlash sets bit 7 when ready, SPI NOR sets bit 0
    // while busy.
    bool FlashBusy() { return dataflash_ ? !(Status() & 0x80) : (Status() & 1); }
    // Sends write enable (0x06) or write disable (0x04), then reads bit 1 of the status to see
    // whether the latch followed. A flash that ignores the command is found out here, before an
    // erase or a program is tried.
    bool WriteLatch(bool on) {
        Shape(0, 0, 0);
        W(0x0100, on ? 0xC006 : 0xC004);
        WaitCommand();
        return ((Status() >> 1) & 1) == (on ? 1 : 0);
    }
    // The upper half goes to 0x0102 and the lower to 0x0103: address 0x012300 is written as 0x0001
    // and 0x2300.
    void Address(uint32_t a) {
        W(0x0102, static_cast<uint16_t>(a >> 16));
        W(0x0103, static_cast<uint16_t>(a));
    }
    // Detection: manufacturer and device id; the size as the core derives it.
    uint32_t Detect(uint8_t* manufacturer = nullptr, uint16_t* device = nullptr) {
        Shape(4, 0, 0);
        W(0x0100, 0x809F);
        // Up to 500 polls 1 ms apart; a command that never ends is reported like an unknown flash,
        // as size 0.
        if (!WaitCommand(0x8100, 500, 1000)) return 0;
        uint16_t low = R(0x0105), high = R(0x0104);
        uint8_t m = low & 0xFF;
        // Data arrives low byte first. For the id bytes C2 20 13, low is 0x20C2 and the low byte
        // of high is 0x13, which gives manufacturer 0xC2 and device 0x2013.
        uint16_t d = static_cast<uint16_t>((low & 0xFF00) | (high & 0xFF));
        if (manufacturer) *manufacturer = m;
        if (device) *device = d;
        if (m == 0x1F) {
            // For this manufacturer the density is in the low five bits of the second id byte:
            // 0x24 gives 4, so 0x80000 bytes.
            switch ((d >> 8) & 0x1F) {
                case 3:
                    return 0x40000;
                case 4:
                    return 0x80000;
                case 5:
                    return 0x100000;
                case 6:
                    return 0x200000;
            }
        } else if (m == 0x20 || m == 0xC2 || m == 0xEF) {
            if ((d & 0xFF) == 0xFF) return 0x200000;
            if ((d & 0xFF) == 0x13) return 0x80000;
        }
        return 0;
    }
    // Erases the whole chip. DataFlash takes the four bytes C7 94 80 9A and no write enable; SPI
    // NOR takes C7 alone but needs the latch set first.
    bool Erase() {
        if (dataflash_) {
            Shape(3, 0, 0);
            W(0x0105, 0x8094);
            W(0x0104, 0x009A);
        } else {
            if (!WriteLatch(true)) return false;
            // WriteLatch ends with a status read, which leaves the shape at one data byte; the
            // erase has none.
            Shape(0, 0, 0);
        }
        W(0x0100, 0xC0C7);
        WaitCommand();
        for (int i = 0; i < 150; ++i) {
            // Once ready, bit 5 of the status decides between success and a failed erase. Up to
            // 150 polls 100 ms apart allow 15 s.
            if (!FlashBusy()) return !(Status() & 0x20);
            Clock::AdvanceUs(100'000);
        }
        return false;
    }
    // Programs from address 0 in pages of 256 bytes, on a flash that is already erased. An image
    // of 257 bytes takes two pages; an empty one writes nothing and succeeds.
    bool WriteImage(const std::vector<uint8_t>& image) {
        const uint16_t command = dataflash_ ? 0xC082 : 0xC002;
        for (size_t k = 0; k * 256 < image.size(); ++k) {
            // SPI NOR drops the latch after each page program, so it is set again for every page.
            if (!dataflash_ && !WriteLatch(true)) return false;
            // Set for each page, as the status reads in between changed the shape.
            Shape(4, 0, 3);
            Address(static_cast<uint32_t>(256 * k));
            for (size_t j = 0; j < 256; j += 4) {
                uint8_t b[4];
                for (size_t i = 0; i < 4; ++i) {
                    size_t at = 256 * k + j + i;
                    // The rest of the last page is filled with 0xFF, which leaves erased bytes as
                    // they are.
                    b[i] = at < image.size() ? image[at] : 0xFF;
                }
                W(0x0105, static_cast<uint16_t>(b[1] << 8 | b[0]));
                W(0x0104, static_cast<uint16_t>(b[3] << 8 | b[2]));
                // Bit 0x400 says that more data follows. The 63 dwords before the last carry it,
                // so that the flash sees one page program and not 64.
                W(0x0100, j == 252 ? command : command | 0x400);
                WaitCommand();
            }
            int polls = 0;
            while (FlashBusy() && ++polls < 60) Clock::AdvanceUs(100);
            if (FlashBusy()) return false;
        }
        if (!dataflash_) WriteLatch(false);
        return true;
    }
    std::vector<uint8_t> ReadImage(size_t length) {
        std::vector<uint8_t> out;
        Shape(4, 1, 3);
        // The address is given once. Each further read command goes on where the last one ended.
        Address(0);
        for (size_t j = 0; j < length; j += 4) {
            W(0x0100, 0x800B);
            WaitCommand(0x8100);
            uint16_t lo = R(0x0105), hi = R(0x0104);
            uint8_t b[4] = {uint8_t(lo), uint8_t(lo >> 8), uint8_t(hi), uint8_t(hi >> 8)};
            // A length that is no multiple of four drops the surplus bytes: 5 reads two dwords and
            // keeps one byte of the second.
            for (size_t i = 0; i < 4 && j + i < length; ++i) out.push_back(b[i]);
        }
        return out;
    }
    uint8_t ReadByte(uint32_t offset) {
        Shape(1, 1, 3);
        Address(offset);
        W(0x0100, 0x800B);
        WaitCommand(0x8100);
        return static_cast<uint8_t>(R(0x0105));
    }

    // Creates the device on the described flash. A second call after dev_ is gone stands for the
    // next process, which finds the contents the first one left.
    void BuildNvr(const char* part, uint64_t size) {
        Memory("phy_flash", {{"part", part}, {"size", size}});
        dataflash_ = std::string(part) == kDataFlashPartName;
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
    }

    uint8_t phy_ = 0;
    bool dataflash_ = false;
};

// A firmware image of `version`, as long as it needs to be (its header's length).
std::vector<uint8_t> Firmware(uint16_t version) {
    std::vector<uint8_t> full = MakePhyFirmware(1 << 16, version);
    // Only the header and the payload are kept, 256 bytes together, so the image fills exactly one
    // flash page.
    return std::vector<uint8_t>(full.begin(),
                                full.begin() + phyfw::kHeaderSize + phyfw::kExamplePayload);
}

TEST_F(PhyTest, NvrFlashImageRoundTripAndFirmwareReload) {
    BuildNvr("mx-25l-family-512k", 0x80000);
    EXPECT_EQ(R(0x0020), ta::kPhyFirmwareVersion) << "the image of makeImage runs at power-up";
    EXPECT_EQ(Mdio(phy_, 1, 2) << 16 | Mdio(phy_, 1, 3), nvr::kDefaultPhyId);
    EXPECT_EQ(Mdio(phy_, 7, 0), 0xFFFF) << "a device the PHY does not have floats";
    EXPECT_EQ(Mdio(9, 30, 0x20), 0xFFFF) << "nobody at address 9";

    ASSERT_TRUE(Prepare());
    EXPECT_EQ(R(0x0020), 0) << "the processor is stalled";
    uint8_t m = 0;
    uint16_t d = 0;
    EXPECT_EQ(Detect(&m, &d), 0x80000u);
    EXPECT_EQ(m, 0xC2);
    EXPECT_EQ(d, 0x2013);

    ASSERT_TRUE(Erase());
    // 257 bytes: two pages, the second of byte 256 and 255 bytes of 0xFF.
    std::vector<uint8_t> image = Firmware(0x0203);
    image.push_back(0x77);
    ASSERT_EQ(image.size(), 257u);
    ASSERT_TRUE(WriteImage(image));
    // Reads past the image to the end of the second page, so that the padding is checked too.
    std::vector<uint8_t> back = ReadImage(512);
    std::vector<uint8_t> want = image;
    want.resize(512, 0xFF);
    EXPECT_EQ(back, want);
    EXPECT_EQ(ReadByte(256), 0x77);
    EXPECT_EQ(File("phy_flash").substr(0, 257), std::string(image.begin(), image.end()));

    Release();
    EXPECT_EQ(R(0x0020), 0) << "loading for 50 ms";
    Clock::AdvanceUs(50'000);
    EXPECT_EQ(R(0x0020), 0x0203);
    // No flash command was sent while the PHY's processor was running; this holds only if Prepare
    // stalls it first and Release comes last.
    EXPECT_EQ(dev_->nvrPhy()->stats().whileRunning, 0u);

    // The next process finds the new firmware; an erased flash gives none.
    dev_.reset();
    BuildNvr("mx-25l-family-512k", 0x80000);
    EXPECT_EQ(R(0x0020), 0x0203);
    ASSERT_TRUE(Prepare());
    ASSERT_TRUE(Erase());
    Release();
    Clock::AdvanceUs(100'000);
    EXPECT_EQ(R(0x0020), 0);
    EXPECT_FALSE(dev_->nvrPhy()->firmwareValid());
}

TEST_F(PhyTest, DataFlashVariant) {
    // As shipped (264-byte pages) the core asks for power-of-two pages and stops.
    BuildNvr(kDataFlashPartName, 2048 * 264);
    EXPECT_FALSE(Prepare());
    EXPECT_TRUE(dev_->nvrPhy()->dataflash()->powerOfTwoConfigured());
    // Gives the configuration command time to finish, so that the unchanged bit below is not just
    // a part still busy.
    Clock::AdvanceUs(20'000);
    EXPECT_EQ(Status() & 1, 0) << "takes effect at the next power-up only";
    uint8_t m = 0;
    uint16_t d = 0;
    EXPECT_EQ(Detect(&m, &d), 0x80000u);
    EXPECT_EQ(d, 0x2400);

    Reset();
    BuildNvr(kDataFlashPartName, 2048 * 256);
    ASSERT_TRUE(Prepare());
    EXPECT_EQ(Status(), 0x9D) << "ready, density 0111, power-of-two pages";
    ASSERT_TRUE(Erase());
    std::vector<uint8_t> image = Firmware(0x0311);
    ASSERT_TRUE(WriteImage(image));
    EXPECT_EQ(ReadImage(image.size()), image);
    // The 64 dwords of WriteImage must arrive as a single program, which is what the continue bit
    // is for.
    EXPECT_EQ(dev_->nvrPhy()->dataflash()->stats().programs, 1u) << "one 256-byte page";
    Release();
    Clock::AdvanceUs(300'000);
    EXPECT_EQ(R(0x0020), 0x0311);
}

TEST_F(PhyTest, NvrFaultsAndAnInterfaceTheHostDoesNotHold) {
    BuildNvr("mx-25l-family-512k", 0x80000);
    // Without provisioning the interface to the host, commands do not reach the flash.
    EXPECT_EQ(Detect(), 0u);
    EXPECT_GT(dev_->nvrPhy()->stats().unowned, 0u);
    EXPECT_EQ(dev_->nvrPhy()->stats().commands, 0u);

    std::string error;
    ASSERT_TRUE(Prepare());
    ASSERT_TRUE(dev_->InjectFault("phy_flash.refuse-write-enable", &error)) << error;
    EXPECT_FALSE(WriteLatch(true)) << "the latch does not follow";
    ASSERT_TRUE(dev_->InjectFault("phy_flash.refuse-command", &error)) << error;
    // A refused command leaves the data registers as they were, so old id bytes there could pass
    // for a detected flash. They are cleared first.
    W(0x0105, 0);
    W(0x0104, 0);
    EXPECT_EQ(Detect(), 0u);
    ASSERT_TRUE(dev_->InjectFault("phy_flash.interface-busy", &error)) << error;
    const uint64_t start = Clock::NowNs();
    EXPECT_FALSE(WaitForNvr());
    EXPECT_GE(Clock::NowNs() - start, 3'000'000'000u);
    EXPECT_FALSE(dev_->InjectFault("phy_flash.no-grant", &error));
}

TEST_F(PhyTest, PhyResetTakesItsTimeAndReloads) {
    struct Case {
        uint32_t resetMs;
        // Reads fall at 0, 100, 200 ms and so on. A reset of 250 ms is first seen finished at 300
        // ms, after 3 waits; 15 reads reach only 1400 ms, so one of 2000 ms times out.
        int waits;  // of the core's reset loop (15 reads, 100 ms apart); -1: timed out
    } cases[] = {{250, 3}, {0, 0}, {2000, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resetMs);
        Reset();
        function_["params"]["phy_flash"] = {{"reset_ms", c.resetMs}, {"mdio_address", 4}};
        phy_ = 4;
        BuildNvr("mx-25l-family-512k", 0x80000);
        // Bit 15 of register 0 in device 1 is the reset bit. The PHY clears it itself when the
        // reset is over, which is what the loop watches.
        Mdio(phy_, 1, 0, Mdio(phy_, 1, 0) | 0x8000);
        int waits = -1;
        for (int i = 0; i < 15; ++i) {
            if (!(Mdio(phy_, 1, 0) & 0x8000)) {
                waits = i;
                break;
            }
            EXPECT_EQ(R(0x0020), 0) << "no firmware during the reset";
            Clock::AdvanceUs(100'000);
        }
        EXPECT_EQ(waits, c.waits);
        if (waits >= 0) {
            // No further wait is needed: the firmware is loaded again by the time the reset bit
            // clears.
            EXPECT_EQ(R(0x0020), ta::kPhyFirmwareVersion);
        }
    }
    phy_ = 0;
}

// ---------------------------------------------------------------------- the EEPROM PHY

class EepromPhyTest : public PhyTest {
  protected:
    void Build(nlohmann::json params = nlohmann::json::object()) {
        Memory("phy_eeprom", {{"size", 65536}});
        function_["params"]["phy_eeprom"] = std::move(params);
        std::string error;
        dev_ = Create(&error);
        ASSERT_TRUE(dev_) << error;
    }
    // Register access through whichever bus the PHY was found on.
    uint16_t Reg(uint16_t reg) {
        uint16_t v = 0xFFFF;
        // The I2C address wins whenever it is set, so a test that moves from one bus to the other
        // must put it back to -1.
        if (i2cAddress_ >= 0)
            I2c(static_cast<uint8_t>(i2cAddress_), reg, &v);
        else
            v = Mdio(static_cast<uint8_t>(mdioAddress_), 0, reg);
        return v;
    }
    void Reg(uint16_t reg, uint16_t v) {
        if (i2cAddress_ >= 0) {
            Wr(ta::kI2cData, v);
            Wr(ta::kI2cCmd,
               i2c::kStart | i2c::kWrite | uint32_t(i2cAddress_) << i2c::kAddressShift | reg);
            EXPECT_TRUE(Poll(ta::kI2cCmd, i2c::kStart, 0, 100, 50));
        } else {
            Mdio(static_cast<uint8_t>(mdioAddress_), 0, reg, v);
        }
    }
    bool DetectI2c() {
        uint16_t v;
        // The usual address is tried first, then all even ones from 0 to 254. The PHY is known by
        // 0x03E5 in register 0.
        if (I2c(0xBE, 0, &v) && v == 0x03E5) return i2cAddress_ = 0xBE, true;
        for (int a = 0; a < 256; a += 2)
            if (I2c(static_cast<uint8_t>(a), 0, &v) && v == 0x03E5) return i2cAddress_ = a, true;
        return false;
    }
    bool DetectMdio() {
        for (int a = 0; a < 32; ++a)
            if (Mdio(static_cast<uint8_t>(a), 0, 0) == 0x03E5) return mdioAddress_ = a, true;
        return false;
    }
    // Bit 0 of 0x5006 tells that the last EEPROM command is done. 500 polls 1 ms apart give up
    // after half a second.
    bool Poll5006() {
        for (int i = 0; i < 500; ++i) {
            if (Reg(0x5006) & 1) return true;
            Clock::AdvanceUs(1000);
        }
        return false;
    }
    bool WriteByte(uint16_t a, uint8_t v) {
        Reg(0x5007, a);
        Reg(0x5009, v);
        // Address and data must be in place before this write, which starts the command: 2 writes
        // a byte, 1 reads one.
        Reg(0x5005, 2);
        return Poll5006();
    }
    // Returns an int so that -1 for a command that never finished differs from a stored 0xFF.
    int ReadByte(uint16_t a) {
        Reg(0x5007, a);
        Reg(0x5005, 1);
        if (!Poll5006()) return -1;
        return Reg(0x5008) & 0xFF;
    }
    // Byte 0 is cleared first and gets its real value last. An image whose byte 0 is zero is not
    // loaded, so a write that breaks off half way leaves nothing the PHY would start.
    bool WriteImage(const std::vector<uint8_t>& image) {
        Reg(0x0011, 1);
        WriteByte(0, 0);
        for (size_t i = 1; i < image.size(); ++i)
            if (!WriteByte(static_cast<uint16_t>(i), image[i])) return false;
        if (!WriteByte(0, image[0])) return false;
        Reg(0x0011, 0);
        Reg(0x0014, 0xD232);
        return true;
    }
    // Asks the PHY to load its firmware again. New EEPROM contents show in the version register
    // only after this or a power-up.
    void Reload() {
        Clock::AdvanceUs(100'000);
        Reg(0x000D, 0xDEAD);
        Clock::AdvanceUs(500'000);
    }
    int i2cAddress_ = -1;
    int mdioAddress_ = -1;
};

TEST_F(EepromPhyTest, FoundOnEitherBus) {
    struct Case {
        nlohmann::json params;
        bool i2c;
        int address;
    } cases[] = {{nlohmann::json::object(), true, 0xBE},
                 {{{"i2c_address", "0x20"}}, true, 0x20},
                 {{{"i2c_address", "none"}, {"mdio_address", 5}}, false, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params.dump());
        Reset();
        // Both addresses are forgotten, or Reg would keep using the bus of the case before.
        i2cAddress_ = mdioAddress_ = -1;
        Build(c.params);
        if (c.i2c) {
            EXPECT_TRUE(DetectI2c());
            EXPECT_EQ(i2cAddress_, c.address);
        } else {
            uint16_t v;
            EXPECT_FALSE(I2c(0xBE, 0, &v)) << "no acknowledge";
            EXPECT_EQ(v, 0xFFFF);
            EXPECT_TRUE(DetectMdio());
            EXPECT_EQ(mdioAddress_, c.address);
        }
        EXPECT_EQ(Reg(0x0022), ta::kPhyFirmwareVersion);
    }
}

TEST_F(EepromPhyTest, ImageWriteReloadEraseAndPersistence) {
    Build();
    ASSERT_TRUE(DetectI2c());
    std::vector<uint8_t> image = Firmware(0x0304);
    ASSERT_TRUE(WriteImage(image));
    EXPECT_EQ(File("phy_eeprom").substr(0, image.size()), std::string(image.begin(), image.end()));
    EXPECT_EQ(Reg(0x0014), 0xD232);
    EXPECT_EQ(ReadByte(17), image[17]);
    EXPECT_EQ(Reg(0x0022), ta::kPhyFirmwareVersion) << "still the firmware loaded before";
    Reload();
    EXPECT_EQ(Reg(0x0022), 0x0304);

    // Erasing clears byte 0 only; the image is then no longer loaded.
    ASSERT_TRUE(WriteByte(0, 0));
    EXPECT_EQ(ReadByte(1), image[1]);
    Reload();
    EXPECT_EQ(Reg(0x0022), 0);

    dev_.reset();
    Build();
    // Byte 1 is still there, so the image as a whole survived and the cleared byte 0 alone keeps
    // it from loading.
    EXPECT_EQ(File("phy_eeprom")[1], char(image[1]));
    EXPECT_EQ(Reg(0x0022), 0) << "nor at the next power-up";
}

TEST_F(EepromPhyTest, CommandsThatNeverFinishOrDoNothing) {
    struct Case {
        const char* fault;
        bool done;     // the write shows done within the core's 500 polls
        uint8_t byte;  // what byte 700 holds afterwards (0xFF: unchanged)
    } cases[] = {{"phy_eeprom.stuck-busy", false, 0x12},
                 {"phy_eeprom.interface-busy", false, 0xFF},
                 {"phy_eeprom.refuse-command", true, 0xFF},
                 {"phy_eeprom.refuse-write-enable", true, 0xFF},
                 {"phy_eeprom.power-cut=0", true, 0xF2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Reset();
        // Set by hand to the default address, so the test does not rely on detection.
        i2cAddress_ = 0xBE;
        Build();
        std::string error;
        ASSERT_TRUE(dev_->InjectFault(c.fault, &error)) << error;
        EXPECT_EQ(WriteByte(700, 0x12), c.done);
        // Looks into the memory file, because a read through the PHY would also fail while it is
        // stuck. After the power cut 0xF2 has the low four bits of 0x12 and the high four of the
        // erased byte.
        EXPECT_EQ(uint8_t(File("phy_eeprom")[700]), c.byte);
    }
}

}  // namespace
