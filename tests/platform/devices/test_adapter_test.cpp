/*
 * Drives the simulated adapter purely through register reads and writes, simulated time and its
 * memory files, and checks what a driver would see. A fixture holds the function's JSON
 * description; a test edits that first, then creates the device from it, since the edits take
 * effect only at creation. Small hosts then toggle clock, select and data bits in the two line
 * registers to talk to the flash and EEPROM parts behind them. Parts take time to program, so a
 * test has to advance the shared simulated clock before it expects a write to be done. Results are
 * checked twice where it matters: read back over the lines, and in the file that backs the memory.
 */
#include "platform/sim/devices/test_adapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "platform/driver/driver.h"
#include "platform/sim/clock.h"
#include "tests/platform/devices/adapter_fixture.h"
#include "tests/platform/devices/spi_master.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using namespace sim::dev;

using devtest::FakeConfig;
using devtest::FakeHost;

// Each test starts from a reset clock and a fresh copy of the model's example description in
// function_. The device that Create returns is a local of the test body, so it is destroyed before
// the config, host and temporary directory it was given.
class TestAdapterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Clock::ResetForTests();
        sim::RegisterBuiltinModels();
        info_ = sim::FindModel("test-adapter");
        // A fatal failure in SetUp keeps the test body from running, so the tests use info_
        // without checking it again.
        ASSERT_TRUE(info_);
        function_ = info_->example();
    }

    // Writes each memory's image as the machine would, then creates the function.
    std::unique_ptr<sim::Device> Create(std::string* error = nullptr, bool images = true) {
        // The context is rebuilt from function_ on each call, so one test can create several
        // devices and change faults or parts in between.
        sim::ModelContext ctx;
        ctx.location = "0000:03:00.0";
        ctx.function = function_;
        ctx.params = function_.value("params", nlohmann::json::object());
        for (const auto& f : function_.value("faults", nlohmann::json::array()))
            ctx.faults.push_back(f.get<std::string>());
        // On a description without "memories" the non-const operator[] puts a null there, and a
        // null has no items, so the loop does nothing and the device is created without parts.
        for (const auto& [name, spec] : function_["memories"].items()) {
            sim::MemoryFile file;
            // Two devices created under one prefix get the same file names. A test that compares
            // what each device stored must change filePrefix_ between the calls.
            file.path = dir_.file(filePrefix_ + name + ".bin");
            // The machine takes integers or texts ("0x100000").
            if (spec.contains("size"))
                file.size = spec["size"].is_string()
                                ? std::strtoull(spec["size"].get<std::string>().c_str(), nullptr, 0)
                                : spec["size"].get<uint64_t>();
            file.spec = spec;
            std::vector<uint8_t> image;
            std::string why;
            // A failed image is not reported here: no file is written and creation still runs, so
            // the error a caller sees is the one from create.
            if (images && info_->makeImage(name, function_, &image, &why)) {
                // The stream is a temporary, so it is flushed and closed at the end of this
                // statement, and the whole image is on disk before the device is created.
                std::ofstream(file.path, std::ios::binary)
                    .write(reinterpret_cast<const char*>(image.data()), image.size());
            }
            ctx.memories[name] = file;
        }
        ctx.config = &config_;
        ctx.host = &host_;
        std::string scratch;
        // The model gets a valid place for its error text even when the caller asked for none;
        // that text is then dropped.
        return info_->create(ctx, error ? error : &scratch);
    }

    const sim::ModelInfo* info_ = nullptr;
    nlohmann::json function_;
    std::string filePrefix_;  // of the memory files, for two functions side by side
    testsupport::TempDir dir_;
    FakeConfig config_;
    FakeHost host_;
};

TEST_F(TestAdapterTest, RegisteredOnceWithItsExample) {
    // SetUp has already registered the models, so this second call checks that registering again
    // adds no duplicate name.
    sim::RegisterBuiltinModels();
    auto names = sim::ModelNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "test-adapter"), 1);
    EXPECT_EQ(std::stoul(function_["vendor"].get<std::string>(), nullptr, 16), pdrv::kDeviceType);
    EXPECT_EQ(function_["class"], "0x020000");
    EXPECT_EQ(function_["bars"][0]["size"], "0x20000");
    EXPECT_EQ(function_["bars"][0]["kind"], "mem32");
    EXPECT_EQ(function_["capabilities"][0]["type"], "pm");
    EXPECT_EQ(function_["capabilities"][1]["type"], "pcie");
    EXPECT_TRUE(FindSpiFlashPart(function_["memories"]["flash"]["part"]));
    EXPECT_TRUE(FindMicrowirePart(function_["memories"]["eeprom"]["part"]));
    EXPECT_FALSE(function_.contains("location"));
}

TEST_F(TestAdapterTest, ImagesCarryAHeaderAndTheMacWithItsChecksum) {
    function_["params"]["mac"] = "00:1b:21:0a:0b:0c";
    std::vector<uint8_t> flash, eeprom;
    std::string error;
    ASSERT_TRUE(info_->makeImage("flash", function_, &flash, &error)) << error;
    ASSERT_EQ(flash.size(), 1u << 20);
    TestAdapterFlashHeader h;
    std::memcpy(&h, flash.data(), sizeof(h));
    EXPECT_EQ(std::memcmp(h.magic, "TAFL", 4), 0);
    EXPECT_EQ(h.imageSize, 1u << 20);
    // The header's first four 32-bit words must add up to zero modulo 2^32, so a change to one
    // field needs a matching change to the checksum.
    uint32_t dw[4];
    std::memcpy(dw, &h, sizeof(dw));
    EXPECT_EQ(dw[0] + dw[1] + dw[2] + dw[3], 0u);
    // 0xFF is the erased state of flash, so everything behind the header can be programmed without
    // an erase.
    EXPECT_TRUE(
        std::all_of(flash.begin() + sizeof(h), flash.end(), [](uint8_t b) { return b == 0xFF; }));

    // The size is given as text here, to check that makeImage reads it: 0x200 is 512 bytes, or 256
    // words.
    function_["memories"]["eeprom"]["size"] = "0x200";
    ASSERT_TRUE(info_->makeImage("eeprom", function_, &eeprom, &error)) << error;
    ASSERT_EQ(eeprom.size(), 512u);
    auto word = [&](size_t i) {
        // Words are stored low byte first: the MAC bytes 00 1b give 0x1B00, 21 0a give 0x0A21 and
        // 0b 0c give 0x0C0B.
        return static_cast<uint16_t>(eeprom[2 * i] | eeprom[2 * i + 1] << 8);
    };
    EXPECT_EQ(word(0), 0x1B00);
    EXPECT_EQ(word(1), 0x0A21);
    EXPECT_EQ(word(2), 0x0C0B);
    EXPECT_EQ(word(ta::kEepromDeviceIdWord), ta::kDeviceId);
    uint16_t sum = 0;
    // The sum includes the checksum word itself and wraps at 16 bits, so that word has to make up
    // whatever the words before it lack to 0xBABA.
    for (size_t i = 0; i <= ta::kEepromChecksumWord; ++i)
        sum = static_cast<uint16_t>(sum + word(i));
    EXPECT_EQ(sum, 0xBABA);

    struct Bad {
        const char* memory;
        const char* part;
        const char* says;
    } bad[] = {{"nvram", nullptr, "no memory 'nvram'"},
               {"flash", "no-such-part", "unknown part"},
               {"eeprom", "mx-25l-family-1m", "unknown part"}};
    // Each case edits its own copy of the description. A null part leaves it unchanged, because
    // "nvram" is refused by the memory's name before a part matters.
    for (const auto& b : bad) {
        nlohmann::json f = function_;
        if (b.part) f["memories"][b.memory]["part"] = b.part;
        std::vector<uint8_t> image;
        EXPECT_FALSE(info_->makeImage(b.memory, f, &image, &error));
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

TEST_F(TestAdapterTest, PlainRegisters) {
    function_["params"]["mac"] = "02:7a:5c:11:22:33";
    auto dev = Create();
    ASSERT_TRUE(dev);
    EXPECT_EQ(dev->MemRead(0, ta::kId, 4), ta::kIdValue);
    // The write must have no effect; the two-byte read that follows also checks that a narrow read
    // returns the low half.
    dev->MemWrite(0, ta::kId, 4, 0);
    EXPECT_EQ(dev->MemRead(0, ta::kId, 2), ta::kIdValue & 0xFFFF);
    EXPECT_EQ(dev->MemRead(0, ta::kScratch, 4), 0u);
    dev->MemWrite(0, ta::kScratch, 4, 0x12345678);
    // A one-byte write at offset 2 replaces bits 16 to 23 only: 0x12345678 becomes 0x12AB5678.
    dev->MemWrite(0, ta::kScratch + 2, 1, 0xAB);
    EXPECT_EQ(dev->MemRead(0, ta::kScratch, 4), 0x12AB5678u);
    // The first MAC byte sits in the lowest bits: 02 7a 5c 11 reads as 0x115C7A02, and the last
    // two, 22 33, as 0x3322.
    EXPECT_EQ(dev->MemRead(0, ta::kMacLo, 4), 0x115C7A02u);
    EXPECT_EQ(dev->MemRead(0, ta::kMacHi, 4), 0x3322u);
    // At rest the flash select is high, which means deselected, while the Microwire EEPROM below
    // rests with its select low. Neither shows a grant, as nothing was requested.
    EXPECT_EQ(dev->MemRead(0, ta::kFlash, 4), ta::kCs | ta::kDo | ta::kPres);
    EXPECT_EQ(dev->MemRead(0, ta::kEeprom, 4), ta::kDo | ta::kPres | (8u << ta::kAbitsShift));
    // A BAR that does not exist and an offset past the end of BAR 0 read as all ones in the width
    // asked for; an offset inside BAR 0 with no register behind it reads as zero.
    EXPECT_EQ(dev->MemRead(1, 0, 4), 0xFFFFFFFFu);
    EXPECT_EQ(dev->MemRead(0, ta::kBar0Size, 2), 0xFFFFu);
    EXPECT_EQ(dev->MemRead(0, 0x100, 4), 0u);
}

// A whole-word write of the flash line register takes the same rule and hook as byte writes: only
// the line bits are written, the grant follows the request.
TEST_F(TestAdapterTest, TheFlashLineRegisterTakesWordAndByteWritesAlike) {
    // The values also set bits the host does not own. The last one writes a one to the grant bit
    // without a request, and the grant must still read as zero; the value 0 must not clear the
    // present bit.
    for (uint32_t value : {0xFFFFFFFFu, 0u, ta::kReq | ta::kSck, ~(ta::kReq | ta::kCs)}) {
        auto byWord = Create();
        auto byByte = Create();
        ASSERT_TRUE(byWord && byByte);
        byWord->MemWrite(0, ta::kFlash, 4, value);
        for (unsigned b = 0; b < 4; ++b)
            byByte->MemWrite(0, ta::kFlash + b, 1, (value >> (8 * b)) & 0xFF);
        const uint32_t read = byWord->MemRead(0, ta::kFlash, 4);
        EXPECT_EQ(read, byByte->MemRead(0, ta::kFlash, 4)) << std::hex << value;
        EXPECT_EQ(read & ta::kPres, ta::kPres) << std::hex << value;
        EXPECT_EQ(read & ta::kGnt, (value & ta::kReq) ? ta::kGnt : 0u) << std::hex << value;
    }
}

// The core's serial engine on TA_FLASH.
devtest::BitBangMaster FlashMaster(sim::Device& dev) {
    // The device is captured by reference and must outlive the master. The request bit is read
    // back and kept on every line write, so the test itself decides, by writing the register,
    // whether the part is granted.
    return devtest::BitBangMaster(
        [&dev](bool cs, bool clk, bool d) {
            uint32_t v = dev.MemRead(0, ta::kFlash, 4) & ta::kReq;
            v |= (cs ? ta::kCs : 0) | (clk ? ta::kSck : 0) | (d ? ta::kDi : 0);
            dev.MemWrite(0, ta::kFlash, 4, v);
        },
        [&dev] { return (dev.MemRead(0, ta::kFlash, 4) & ta::kDo) != 0; });
}

// Nearly every whole-word line write and read takes a quick way (a write: a granted, selected
// part whose clock or data line moves inside a byte); byte accesses take the register file's
// way. Both leave the lines, the part and every read alike: through commands, a program, a
// select with the clock high, a chip select and a request dropped inside a byte, and with the
// grant withheld.
TEST_F(TestAdapterTest, FlashLineWritesActAlikeByWordAndByByte) {
    // The script: TA_FLASH values, and kTick to let the part's program time pass.
    constexpr uint32_t kTick = ~0u;
    std::vector<uint32_t> script;
    uint32_t request = ta::kReq;
    // This master has no device behind it: each line change is recorded as a register value. The
    // sampled bit is constant, which is harmless because received data never influences the lines.
    devtest::BitBangMaster m(
        [&](bool cs, bool clk, bool d) {
            script.push_back(request | (cs ? ta::kCs : 0) | (clk ? ta::kSck : 0) |
                             (d ? ta::kDi : 0));
        },
        [] { return true; });
    // Clocks out only the top bits of a byte with the select held low, and does not deselect. With
    // a count of 5 it sends bits 7 to 3, which lets the script stop inside a byte.
    auto bits = [&](uint8_t byte, int count) {
        for (int i = 7; i > 7 - count; --i) {
            const uint32_t d = (byte >> i) & 1 ? ta::kDi : 0;
            script.insert(script.end(), {ta::kReq | d, ta::kReq | d | ta::kSck, ta::kReq | d});
        }
    };
    script.push_back(ta::kReq | ta::kCs);
    m.Command({0x9F}, 3);
    m.Command({0x06});
    m.Command({0x02, 0x00, 0x20, 0x00, 0x12, 0x34, 0x56, 0x78});
    // Lets the program of four bytes at 0x2000 finish, so that the status and data reads after it
    // meet an idle part.
    script.push_back(kTick);
    m.Command({0x05}, 2);
    m.Command({0x03, 0x00, 0x20, 0x00}, 4);
    // Selected with the clock high: the first falling edge drives no bit.
    script.insert(script.end(), {ta::kReq | ta::kCs | ta::kSck, ta::kReq | ta::kSck, ta::kReq});
    bits(0x03, 8);
    bits(0x00, 8);
    bits(0x20, 8);
    bits(0x00, 8);
    bits(0x00, 8);
    script.push_back(ta::kReq | ta::kCs);
    // A write enable and a program cut inside a byte by chip select, then by the request.
    m.Command({0x06});
    script.push_back(ta::kReq);
    bits(0x02, 5);
    script.push_back(ta::kReq | ta::kCs);
    m.Command({0x06});
    script.push_back(ta::kReq);
    bits(0x02, 8);
    bits(0x00, 3);
    // Drops the request while the select is still low, after the opcode and three address bits;
    // the next entry requests again with the part deselected.
    script.push_back(0);
    script.push_back(ta::kReq | ta::kCs);
    m.Command({0x05}, 1);
    script.push_back(ta::kCs);

    for (const char* fault : {"", "flash.no-grant"}) {
        function_["faults"] = nlohmann::json::array();
        if (*fault) function_["faults"].push_back(fault);
        // Separate files for each fault and each access width keep the final comparison from
        // reading one device's data for both.
        filePrefix_ = std::string(fault) + "word-";
        auto byWord = Create();
        filePrefix_ = std::string(fault) + "byte-";
        auto byByte = Create();
        ASSERT_TRUE(byWord && byByte);
        for (size_t i = 0; i < script.size(); ++i) {
            // The marker is never written to a device. The clock is shared, so one step moves time
            // for both.
            if (script[i] == kTick) {
                Clock::AdvanceUs(10'000);
                continue;
            }
            byWord->MemWrite(0, ta::kFlash, 4, script[i]);
            // Only the low byte is written here, so each line the script uses must lie in that
            // byte for the two devices to agree.
            byByte->MemWrite(0, ta::kFlash, 1, script[i]);
            uint32_t bytes = 0;
            for (unsigned b = 0; b < 4; ++b)
                bytes |= (byByte->MemRead(0, ta::kFlash + b, 1) & 0xFF) << (8 * b);
            // Comparing after every write, and stopping at the first difference, names the script
            // entry where the two ways part.
            ASSERT_EQ(byWord->MemRead(0, ta::kFlash, 4), bytes)
                << fault << " after write " << i << " of " << std::hex << script[i];
        }
        const std::string word =
            testsupport::ReadFile(dir_.file(std::string(fault) + "word-flash.bin"));
        EXPECT_EQ(word, testsupport::ReadFile(dir_.file(std::string(fault) + "byte-flash.bin")))
            << fault;
        // With the grant withheld the bytes stay erased. The right side is a C string, so an
        // expected pattern must not contain a zero byte.
        EXPECT_EQ(word.substr(0x2000, 4), *fault ? "\xFF\xFF\xFF\xFF" : "\x12\x34\x56\x78")
            << fault << ": only the whole program reached the part";
    }
}

// Reads the status until bit 0, the busy bit, is clear, and returns the last status even if the
// part is still busy. The master never moves the clock, so time passes here, before each read.
// With no polls the result is 0xFF, which reads as busy.
uint8_t PollStatus(devtest::BitBangMaster& m, int polls, uint64_t waitUs) {
    uint8_t s = 0xFF;
    for (int i = 0; i < polls; ++i) {
        Clock::AdvanceUs(waitUs);
        s = m.Command({0x05}, 1)[0];
        if ((s & 1) == 0) break;
    }
    return s;
}

TEST_F(TestAdapterTest, SerialFlashThroughTheLineRegister) {
    auto dev = Create();
    ASSERT_TRUE(dev);
    auto m = FlashMaster(*dev);
    EXPECT_EQ(m.Command({0x9F}, 3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF})) << "not granted";

    // Requests with the select high, so the grant arrives without starting a command.
    dev->MemWrite(0, ta::kFlash, 4, ta::kReq | ta::kCs);
    ASSERT_EQ(dev->MemRead(0, ta::kFlash, 4) & ta::kGnt, ta::kGnt);
    devtest::Identified id = devtest::CoreIdentify(m);
    EXPECT_TRUE(id.found);
    EXPECT_EQ(id.id, 0xC220);
    EXPECT_EQ(id.size, 1u << 20);
    EXPECT_EQ(m.Command({0x03, 0, 0, 0}, 4), (std::vector<uint8_t>{'T', 'A', 'F', 'L'}));

    m.Command({0x06});
    m.Command({0x01, 0x02});
    Clock::AdvanceUs(10'000);
    // The status write uses up the first write enable, so the program needs one of its own.
    m.Command({0x06});
    m.Command({0x02, 0x00, 0x10, 0x00, 0x12, 0x34, 0x56});
    // The limit is 1000 polls of 5 us, or 5 ms. The mask also covers bit 1, the write enable
    // latch, which must be clear again once the program ends.
    EXPECT_EQ(PollStatus(m, 1000, 5) & 0x03, 0) << "done within the core's 1000 polls";
    EXPECT_EQ(m.Command({0x03, 0x00, 0x10, 0x00}, 3), (std::vector<uint8_t>{0x12, 0x34, 0x56}));
    // The file is read while the device still exists, so a finished program must already be in it.
    std::string file = testsupport::ReadFile(dir_.file("flash.bin"));
    EXPECT_EQ(file.substr(0x1000, 3), "\x12\x34\x56");

    // Without the grant the lines do not reach the part.
    dev->MemWrite(0, ta::kFlash, 4, ta::kCs);
    EXPECT_EQ(dev->MemRead(0, ta::kFlash, 4) & ta::kGnt, 0u);
    // FlashMaster keeps the request bit as it finds it, here clear, so this write enable is lost
    // and the latch read below stays 0.
    m.Command({0x06});
    dev->MemWrite(0, ta::kFlash, 4, ta::kReq | ta::kCs);
    EXPECT_EQ(m.Command({0x05}, 1)[0] & 0x02, 0);

    // Dropping the request ends a command in progress, as deselecting would.
    m.Select();
    // Eight bits are sent but the select is never raised. A write enable takes effect only when
    // the command ends, so the latch seen below proves that dropping the request ended it.
    m.Send(0x06);
    dev->MemWrite(0, ta::kFlash, 4, 0);
    dev->MemWrite(0, ta::kFlash, 4, ta::kReq | ta::kCs);
    EXPECT_EQ(m.Command({0x05}, 1)[0] & 0x02, 0x02);
}

// The gigabit code's Microwire routines on TA_EEPROM (50 us per step).
class MicrowireHost {
  public:
    explicit MicrowireHost(sim::Device& dev) : dev_(dev) {}
    uint32_t Read() { return dev_.MemRead(0, ta::kEeprom, 4); }
    void Write(uint32_t v) { dev_.MemWrite(0, ta::kEeprom, 4, v); }
    void Wait() { Clock::AdvanceUs(50); }
    // Changes the caller's copy of the register as well, so a sequence of edges goes on from the
    // same value without reading the register again.
    void Raise(uint32_t& v) {
        v |= ta::kSck;
        Write(v);
        Wait();
    }
    void Lower(uint32_t& v) {
        v &= ~ta::kSck;
        Write(v);
        Wait();
    }
    // Sends the low count bits, highest first: 0x6 with a count of 3 gives 1, 1, 0. Data is set
    // while the clock is low and then pulsed in. A count of 0 sends nothing, and the data line
    // ends low.
    void ShiftOut(uint32_t data, unsigned count) {
        uint32_t v = Read();
        for (unsigned i = count; i-- > 0;) {
            v = (data >> i) & 1 ? v | ta::kDi : v & ~ta::kDi;
            Write(v);
            Wait();
            Raise(v);
            Lower(v);
        }
        Write(v & ~ta::kDi);
    }
    // Samples after each rising edge, highest bit first. The data-out bit is masked from the copy
    // because it is the part's line, not the host's.
    uint16_t ShiftIn16() {
        uint32_t v = Read() & ~(ta::kDo | ta::kDi);
        uint16_t r = 0;
        for (int i = 0; i < 16; ++i) {
            Raise(v);
            r = static_cast<uint16_t>((r << 1) | ((Read() & ta::kDo) ? 1 : 0));
            Lower(v);
        }
        return r;
    }
    // Polls for up to 1000 steps of 5 us, 5 ms in all. On failure it withdraws the request, so the
    // caller has nothing to release.
    bool Acquire() {
        Write(Read() | ta::kReq);
        for (int i = 0; i < 1000; ++i) {
            if (Read() & ta::kGnt) return true;
            Clock::AdvanceUs(5);
        }
        Write(Read() & ~ta::kReq);
        return false;
    }
    // Drops the select to end the instruction, then raises it again for the next one. After a
    // write instruction the falling select starts the programming, and the raised select lets
    // data-out show busy or ready.
    void Standby() {
        uint32_t v = Read() & ~(ta::kCs | ta::kSck);
        Write(v);
        Wait();
        Raise(v);
        v |= ta::kCs;
        Write(v);
        Wait();
        Lower(v);
    }
    // Clock and data go low before the select rises, so the part does not take a stray edge as a
    // start bit.
    void Ready() {
        uint32_t v = Read() & ~(ta::kDi | ta::kSck);
        Write(v);
        Write(v | ta::kCs);
    }
    void Release() {
        uint32_t v = Read() & ~(ta::kCs | ta::kDi);
        Write(v);
        Raise(v);
        Lower(v);
        // The request goes last, so that the deselect and the closing clock pulse are sent while
        // the host still holds the lines.
        Write(Read() & ~ta::kReq);
    }
    uint16_t ReadWord(unsigned a, uint32_t address) {
        Acquire();
        Ready();
        // Binary 110: the start bit, then opcode 10 for read. The word address follows in as many
        // bits as the part takes.
        ShiftOut(0x6, 3);
        ShiftOut(address, a);
        uint16_t w = ShiftIn16();
        Standby();
        Release();
        return w;
    }
    bool WriteWord(unsigned a, uint32_t address, uint16_t value) {
        if (!Acquire()) return false;
        Ready();
        // Binary 10011: start bit, opcode 00 and 11 for write enable. These use the top two
        // address bits, so a - 2 filler bits follow; with a = 8 the instruction has 3 + 8 = 11
        // bits.
        ShiftOut(0x13, 5);
        ShiftOut(0, a - 2);
        Standby();
        ShiftOut(0x5, 3);
        ShiftOut(address, a);
        ShiftOut(value, 16);
        Standby();
        bool ready = false;
        // Data-out stays low while the part is busy. After 200 polls of 50 us, 10 ms, the wait
        // ends, and the write disable (binary 10000) is still sent before the result is returned.
        for (int i = 0; i < 200 && !ready; ++i) {
            ready = (Read() & ta::kDo) != 0;
            if (!ready) Clock::AdvanceUs(50);
        }
        Standby();
        ShiftOut(0x10, 5);
        ShiftOut(0, a - 2);
        Release();
        return ready;
    }

  private:
    sim::Device& dev_;
};

TEST_F(TestAdapterTest, MicrowireEepromThroughTheLineRegister) {
    auto dev = Create();
    ASSERT_TRUE(dev);
    MicrowireHost host(*dev);
    // The host takes the address width from the register, as the instruction length depends on it.
    // 8 bits address 256 words, the 512 bytes of the example's part.
    const unsigned a = (dev->MemRead(0, ta::kEeprom, 4) & ta::kAbitsMask) >> ta::kAbitsShift;
    ASSERT_EQ(a, 8u);
    EXPECT_EQ(host.ReadWord(a, 0), 0x7A02) << "the MAC of the image";
    EXPECT_TRUE(host.WriteWord(a, 0x40, 0xBEEF));
    EXPECT_EQ(host.ReadWord(a, 0x40), 0xBEEF);
    std::string file = testsupport::ReadFile(dir_.file("eeprom.bin"));
    // Word 0x40 is at byte 0x80, low byte first, so 0xBEEF is stored as EF BE.
    EXPECT_EQ(file.substr(0x80, 2), "\xEF\xBE");
    EXPECT_EQ(dev->MemRead(0, ta::kEeprom, 4) & (ta::kReq | ta::kGnt), 0u);
}

TEST_F(TestAdapterTest, SpiEepromBehindTheSameRegister) {
    // Replaces the whole entry, so nothing of the Microwire part's description remains.
    function_["memories"]["eeprom"] = {{"part", "25640"}, {"size", 8192}};
    auto dev = Create();
    ASSERT_TRUE(dev);
    uint32_t reg = dev->MemRead(0, ta::kEeprom, 4);
    EXPECT_EQ(reg & (ta::kTypeSpi | ta::kCs), ta::kTypeSpi | ta::kCs) << "SPI, deselected";
    EXPECT_EQ((reg & ta::kAbitsMask) >> ta::kAbitsShift, 16u);
    dev->MemWrite(0, ta::kEeprom, 4, ta::kReq | ta::kCs);
    devtest::BitBangMaster m(
        [&](bool cs, bool clk, bool d) {
            // Sets the request on every write instead of reading it back, so the grant is held for
            // the whole test.
            dev->MemWrite(0, ta::kEeprom, 4,
                          ta::kReq | (cs ? ta::kCs : 0) | (clk ? ta::kSck : 0) | (d ? ta::kDi : 0));
        },
        [&] { return (dev->MemRead(0, ta::kEeprom, 4) & ta::kDo) != 0; });
    // SPI returns bytes in address order, so the MAC starts 02 7A, where the Microwire read of the
    // same image gives the word 0x7A02.
    EXPECT_EQ(m.Command({0x03, 0x00, 0x00}, 2), (std::vector<uint8_t>{0x02, 0x7A}));
    m.Command({0x06});
    m.Command({0x02, 0x00, 0x10, 0xAA, 0x55});
    Clock::AdvanceUs(5000);
    EXPECT_EQ(m.Command({0x03, 0x00, 0x10}, 2), (std::vector<uint8_t>{0xAA, 0x55}));
}

TEST_F(TestAdapterTest, FaultsByDescriptionAndAtRunTime) {
    function_["faults"] = {"flash.no-grant"};
    auto dev = Create();
    ASSERT_TRUE(dev);
    dev->MemWrite(0, ta::kFlash, 4, ta::kReq | ta::kCs);
    // A full simulated second shows that the grant is withheld, not merely late.
    Clock::AdvanceUs(1'000'000);
    EXPECT_EQ(dev->MemRead(0, ta::kFlash, 4) & ta::kGnt, 0u);

    std::string error;
    // The flash fault came with the description; this one is added to the running device and
    // concerns the other memory only.
    ASSERT_TRUE(dev->InjectFault("eeprom.stuck-busy", &error)) << error;
    MicrowireHost host(*dev);
    EXPECT_FALSE(host.WriteWord(8, 0x40, 0x1234)) << "the write never shows ready";
    EXPECT_TRUE(dev->InjectFault("eeprom.power-cut=3", &error)) << error;

    // A fault is named as memory, dot, fault, with a count after "=" where it takes one. The cases
    // break each of these in turn.
    struct Bad {
        const char* spec;
        const char* says;
    } bad[] = {{"flash.melt", "unknown fault 'melt'"},
               {"otp.stuck-busy", "no memory 'otp'"},
               {"flash.power-cut=x", "needs a decimal count"}};
    for (const auto& b : bad) {
        EXPECT_FALSE(dev->InjectFault(b.spec, &error)) << b.spec;
        EXPECT_NE(error.find(b.says), std::string::npos) << error;
    }
}

TEST_F(TestAdapterTest, BadDescriptionsAreRefused) {
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        const char* says;
    } cases[] = {
        {"unknown flash part", [](auto& f) { f["memories"]["flash"]["part"] = "nope"; },
         "unknown part 'nope'"},
        {"size not the part's", [](auto& f) { f["memories"]["flash"]["size"] = 4096; },
         "holds 1048576 bytes, not 4096"},
        {"size as text, not the part's", [](auto& f) { f["memories"]["eeprom"]["size"] = "0x100"; },
         "holds 512 bytes, not 256"},
        {"no part", [](auto& f) { f["memories"]["eeprom"].erase("part"); }, "names no part"},
        {"unknown memory",
         [](auto& f) {
             f["memories"]["nvram"] = {{"part", "93c46"}};
         },
         "no memory 'nvram'"},
        {"bad MAC", [](auto& f) { f["params"]["mac"] = "02:7a:5c:00:00"; }, "bad MAC address"},
        {"bad fault", [](auto& f) { f["faults"] = {"flash.stuck"}; }, "unknown fault 'stuck'"},
        {"fault of an absent memory",
         [](auto& f) {
             f["memories"].erase("eeprom");
             // Leaving out a memory is allowed in itself, so the refusal has to come from the
             // fault that names it.
             f["faults"] = {"eeprom.stuck-busy"};
         },
         "no memory 'eeprom'"},
    };
    for (const auto& c : cases) {
        // Starts again from the example, so that one case's change cannot cause the next case's
        // error.
        function_ = info_->example();
        c.change(function_);
        std::string error;
        // No image files are written, so the refusal must come from the description alone.
        EXPECT_FALSE(Create(&error, /*images=*/false)) << c.what;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    }
}

TEST_F(TestAdapterTest, WithoutMemoriesTheLinesFloat) {
    function_.erase("memories");
    auto dev = Create();
    ASSERT_TRUE(dev);
    // Requests with the select low, which would select a flash part. With none there, data-out
    // still reads high and the present bit stays clear.
    dev->MemWrite(0, ta::kFlash, 4, ta::kReq);
    EXPECT_EQ(dev->MemRead(0, ta::kFlash, 4) & (ta::kDo | ta::kPres), ta::kDo);
    EXPECT_EQ(dev->MemRead(0, ta::kEeprom, 4) & (ta::kDo | ta::kPres), ta::kDo);
}

}  // namespace
