// The cable of the packet engines: a frame's wire time at the link's speed, what crosses to the
// peer and when it arrives there, a pulled cable, which both ends see for as long as the end
// that pulled it lives, and the capture files of what a cable carries, read back here by hand
// from the pcap format.
#include "platform/sim/devices/wire.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/sim/capture.h"
#include "platform/sim/clock.h"
#include "tests/support/temp_root.h"

namespace {

using sim::Clock;
using sim::dev::CabledPort;
using sim::dev::Wire;

// A port that keeps what arrives; its machine finds ports by location.
struct Port : sim::Device, CabledPort {
    uint32_t MemRead(int, uint64_t, unsigned) override { return 0; }
    void MemWrite(int, uint64_t, unsigned, uint32_t) override {}
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override {
        frames.push_back(frame);
        arrivals.push_back(arrivalNs);
    }
    uint32_t FastestMbps() const override { return fastest; }
    Wire* CableEnd() override { return end; }
    uint32_t fastest = 1000;
    Wire* end = nullptr;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint64_t> arrivals;
};

struct Host : sim::Host {
    std::map<std::string, sim::Device*> ports;
    bool DmaRead(uint64_t, void*, size_t) override { return false; }
    bool DmaWrite(uint64_t, const void*, size_t) override { return false; }
    void RaiseInterrupt() override {}
    sim::Device* Peer(const std::string& location) override {
        auto it = ports.find(location);
        return it == ports.end() ? nullptr : it->second;
    }
};

std::unique_ptr<Wire> Cable(const std::string& self, const std::string& peer, uint64_t metres) {
    auto w = std::make_unique<Wire>();
    std::string error;
    EXPECT_TRUE(w->Configure(self, {{"peer", peer}, {"cable_m", metres}}, &error)) << error;
    return w;
}

TEST(Wire, AFrameTakesItsBytesPreambleFcsAndGapAtTheLinkSpeed) {
    struct Case {
        size_t bytes;
        uint32_t mbps;
        uint64_t ns;
    } cases[] = {
        {1008, 1000, (8 + 1008 + 4 + 12) * 8},       {1008, 100, (8 + 1008 + 4 + 12) * 80},
        {20, 1000, (8 + 60 + 4 + 12) * 8},  // short frames are padded to 60 bytes
        {1500, 10000, (8 + 1500 + 4 + 12) * 8 / 10}, {1500, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bytes) + " bytes at " + std::to_string(c.mbps));
        EXPECT_EQ(Wire::FrameNs(c.bytes, c.mbps), c.ns);
    }
}

TEST(Wire, WhatLeavesArrivesAtThePeerAtTheCommonSpeedAfterTheCablesDelay) {
    Clock::ResetForTests();
    Host host;
    Port a, b;
    b.fastest = 100;  // the peer can do no more
    host.ports = {{"0000:01:00.0", &a}, {"0000:02:00.0", &b}};
    auto wire = Cable("0000:01:00.0", "0000:02:00.0", 10);
    std::mutex lock;
    const std::vector<uint8_t> frame(100, 0x5A);
    const uint64_t frameNs = Wire::FrameNs(frame.size(), 100);
    // Two frames back to back: the second starts when the first is off the link.
    const uint64_t first = wire->Transmit(frame, 1000, &host);
    const uint64_t second = wire->Transmit(frame, 1000, &host);
    EXPECT_EQ(first, Wire::PreambleNs(100));
    EXPECT_EQ(second, first + frameNs);
    EXPECT_EQ(Clock::NowNs(), 0u);
    EXPECT_TRUE(b.frames.empty());  // handed over only once the sender let go of its lock
    // The write that sent them returns once the last has started.
    wire->Flush(lock, &host, &a);
    EXPECT_EQ(Clock::NowNs(), frameNs);
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[1], frame);
    EXPECT_EQ(b.arrivals[0], first + 10 * Wire::kNsPerMetre);
    EXPECT_EQ(b.arrivals[1], second + 10 * Wire::kNsPerMetre);
    // No link: nothing leaves.
    EXPECT_EQ(wire->Transmit(frame, 0, &host), 0u);
    wire->Flush(lock, &host, &a);
    EXPECT_EQ(b.frames.size(), 2u);
}

TEST(Wire, APulledCableTakesThePartnerFromBothEndsWhileThatEndLives) {
    Host host;
    Port a, b;
    host.ports = {{"0000:01:00.0", &a}, {"0000:02:00.0", &b}};
    auto near = Cable("0000:01:00.0", "0000:02:00.0", 2);
    auto far = Cable("0000:02:00.0", "0000:01:00.0", 2);
    EXPECT_TRUE(near->PartnerPresent() && far->PartnerPresent());
    EXPECT_TRUE(far->ApplyFault("cable.unplugged"));
    EXPECT_FALSE(near->PartnerPresent());
    EXPECT_FALSE(far->PartnerPresent());
    std::mutex lock;
    EXPECT_EQ(near->Transmit(std::vector<uint8_t>(64, 1), 1000, &host), 0u);
    near->Flush(lock, &host, &a);
    EXPECT_TRUE(b.frames.empty());
    far.reset();  // the next machine starts with the cable in
    EXPECT_TRUE(near->PartnerPresent());
    // A port without a cable keeps its partner outside the machine, until its cable is pulled.
    Wire loose;
    EXPECT_FALSE(loose.cabled());
    EXPECT_TRUE(loose.PartnerPresent());
    EXPECT_TRUE(loose.ApplyFault("cable.unplugged"));
    EXPECT_FALSE(loose.PartnerPresent());
    EXPECT_EQ(loose.Transmit(std::vector<uint8_t>(64, 1), 1000, &host), 0u);
}

TEST(Wire, TheCableParamsAreChecked) {
    const nlohmann::json bad[] = {
        {{"peer", 5}}, {{"peer", "0000:01:00.0"}}, {{"peer", "0000:02:00.0"}, {"cable_m", 5000}}};
    for (const auto& params : bad) {
        SCOPED_TRACE(params.dump());
        Wire w;
        std::string error;
        EXPECT_FALSE(w.Configure("0000:01:00.0", params, &error));
        EXPECT_FALSE(error.empty());
    }
}

// ---- Capture files --------------------------------------------------------------------------

struct Captured {
    uint64_t ns;
    std::vector<uint8_t> frame;
};

// The records of a pcap file, read by hand from its format: the nanosecond magic, version 2.4
// and the Ethernet link type in the file header, then per frame its seconds, nanoseconds, kept
// and original lengths and bytes. A file of another form fails the test.
std::vector<Captured> ReadCapture(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    std::vector<Captured> frames;
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_GE(bytes.size(), 24u) << path;
    if (bytes.size() < 24) return frames;
    EXPECT_EQ(u32(0), 0xA1B23C4Du);  // nanosecond time stamps
    EXPECT_EQ(u32(4), 0x00040002u);
    EXPECT_EQ(u32(20), 1u);  // Ethernet
    size_t at = 24;
    while (at + 16 <= bytes.size()) {
        const uint64_t ns = uint64_t{u32(at)} * 1'000'000'000 + u32(at + 4);
        EXPECT_LT(u32(at + 4), 1'000'000'000u);
        const uint32_t kept = u32(at + 8);
        EXPECT_EQ(kept, u32(at + 12));
        EXPECT_LE(at + 16 + kept, bytes.size());
        if (at + 16 + kept > bytes.size()) break;
        const auto* data = reinterpret_cast<const uint8_t*>(bytes.data() + at + 16);
        frames.push_back({ns, std::vector<uint8_t>(data, data + kept)});
        at += 16 + kept;
    }
    EXPECT_EQ(at, bytes.size());
    return frames;
}

std::unique_ptr<Wire> CapturingCable(const std::string& self, const std::string& peer,
                                     const std::string& file) {
    auto w = std::make_unique<Wire>();
    std::string error;
    EXPECT_TRUE(w->Configure(self, {{"peer", peer}, {"cable_m", 100}, {"capture", file}}, &error))
        << error;
    return w;
}

// Each end's file holds what it sent, stamped as it left, and what arrived, stamped as it
// arrived; two ends in one file give each frame once, as it left. Lost frames are not on the
// cable, corrupted ones are as corrupted. A process that sends nothing makes no file.
TEST(Wire, ACaptureHoldsWhatTheCableCarriedBothWaysAtItsTimes) {
    testsupport::TempDir dir;
    const std::string a = "0000:01:00.0", b = "0000:02:00.0";
    const uint64_t delay = 100 * Wire::kNsPerMetre;
    struct Case {
        const char* name;
        std::string fileA, fileB;
    } cases[] = {
        {"own files", dir.file("a.pcap"), dir.file("b.pcap")},
        {"one file", dir.file("ab.pcap"), dir.file("ab.pcap")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Clock::ResetForTests();
        Clock::AdvanceNs(3'000'000'123);  // past a second: the seconds field counts too
        Host host;
        Port pa, pb;
        host.ports = {{a, &pa}, {b, &pb}};
        auto wa = CapturingCable(a, b, c.fileA);
        auto wb = CapturingCable(b, a, c.fileB);
        pa.end = wa.get();
        pb.end = wb.get();
        EXPECT_FALSE(sim::CaptureHeld(c.fileA, "0000:09:00.0"));
        EXPECT_TRUE(sim::CaptureHeld(c.fileA, a));
        EXPECT_TRUE(testsupport::ReadFile(c.fileA).empty());  // made by the first frame
        const std::vector<uint8_t> one(64, 0x11), two(1500, 0x22), three(80, 0x33);
        const uint64_t leftOne = wa->Transmit(one, 1000, &host);
        const uint64_t leftTwo = wb->Transmit(two, 1000, &host);
        ASSERT_TRUE(wa->ApplyFault("wire.drop"));
        wa->Transmit(three, 1000, &host);  // lost: never on the cable
        ASSERT_TRUE(wb->ApplyFault("wire.corrupt"));
        const uint64_t leftFour = wb->Transmit(three, 1000, &host);
        std::vector<uint8_t> corrupted = three;
        corrupted[Wire::kCorruptedByte] = static_cast<uint8_t>(~corrupted[Wire::kCorruptedByte]);
        wa.reset();
        wb.reset();

        const std::vector<Captured> atA = ReadCapture(c.fileA);
        const std::vector<Captured> atB = ReadCapture(c.fileB);
        const bool shared = c.fileA == c.fileB;
        const std::vector<Captured> wantA = {{leftOne, one},
                                             {shared ? leftTwo : leftTwo + delay, two},
                                             {shared ? leftFour : leftFour + delay, corrupted}};
        const std::vector<Captured> wantB = {
            {shared ? leftOne : leftOne + delay, one}, {leftTwo, two}, {leftFour, corrupted}};
        ASSERT_EQ(atA.size(), 3u);
        ASSERT_EQ(atB.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(atA[i].ns, wantA[i].ns);
            EXPECT_EQ(atA[i].frame, wantA[i].frame);
            EXPECT_EQ(atB[i].ns, wantB[i].ns);
            EXPECT_EQ(atB[i].frame, wantB[i].frame);
        }
        EXPECT_GT(leftOne, 3'000'000'000u);
    }
}

// What a port's loopback turns back is in its capture, each frame as it would have left, one
// after the other at the link's speed.
TEST(Wire, ACaptureHoldsTheLoopbacksFrames) {
    testsupport::TempDir dir;
    Clock::ResetForTests();
    const std::string file = dir.file("loop.pcap");
    {
        Wire w;
        std::string error;
        ASSERT_TRUE(w.Configure("0000:01:00.0", {{"capture", file}}, &error)) << error;
        const std::vector<uint8_t> one(100, 0x11), two(60, 0x22);
        w.Loop(one, 1000);
        w.Loop(two, 1000);
    }
    const std::vector<Captured> frames = ReadCapture(file);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].ns, Wire::PreambleNs(1000));
    EXPECT_EQ(frames[1].ns, Wire::FrameNs(100, 1000) + Wire::PreambleNs(1000));
    EXPECT_EQ(frames[1].frame, std::vector<uint8_t>(60, 0x22));
}

TEST(Wire, ACaptureParamMustBeAnAbsoluteFileName) {
    for (const nlohmann::json& capture :
         {nlohmann::json(5), nlohmann::json(""), nlohmann::json("relative.pcap")}) {
        SCOPED_TRACE(capture.dump());
        Wire w;
        std::string error;
        EXPECT_FALSE(w.Configure("0000:01:00.0", {{"capture", capture}}, &error));
        EXPECT_NE(error.find("params.capture"), std::string::npos) << error;
    }
}

// A capture is taken as it is checked: whatever its name leads to when the first frame crosses
// (a link or a hard link to a file the machine keeps, a FIFO, put there while a pass waited for
// its port) is never written, nor waited on. An existing capture gets the frames wherever it has
// gone; a missing one is made only where nothing has taken its name.
TEST(Wire, ACaptureWritesOnlyTheFileItTookWhateverItsNameLeadsToLater) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        bool existed;  // the capture was there when it was taken
        void (*swap)(const std::string& capture, const std::string& kept);
        bool madeAway;  // the frame is in capture + ".away"
    } kCases[] = {
        {"made a link to a kept file", false,
         [](const std::string& c, const std::string& k) { fs::create_symlink(k, c); }, false},
        {"made a hard link to a kept file", false,
         [](const std::string& c, const std::string& k) { fs::create_hard_link(k, c); }, false},
        {"made a FIFO", false,
         [](const std::string& c, const std::string&) { ASSERT_EQ(::mkfifo(c.c_str(), 0600), 0); },
         false},
        {"moved away, a link to a kept file in its place", true,
         [](const std::string& c, const std::string& k) {
             fs::rename(c, c + ".away");
             fs::create_symlink(k, c);
         },
         true},
        {"moved away, a hard link to a kept file in its place", true,
         [](const std::string& c, const std::string& k) {
             fs::rename(c, c + ".away");
             fs::create_hard_link(k, c);
         },
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string capture = dir.file("frames.pcap"), kept = dir.file("machine.json");
        ASSERT_TRUE(testsupport::WriteFile(kept, "{\"functions\": []}\n"));
        if (c.existed) {
            ASSERT_TRUE(testsupport::WriteFile(capture, "an older capture"));
        }
        std::string error;
        std::shared_ptr<sim::FrameCapture> taken = sim::FrameCapture::Take(capture, &error);
        ASSERT_TRUE(taken) << error;
        c.swap(capture, kept);
        {
            std::shared_ptr<sim::FrameCapture> port =
                sim::FrameCapture::Attach(capture, "0000:01:00.0");
            ASSERT_EQ(port, taken);
            port->Record(std::vector<uint8_t>(60, 0x5A), 1000);
            port->Detach("0000:01:00.0");
        }
        taken.reset();
        EXPECT_EQ(testsupport::ReadFile(kept), "{\"functions\": []}\n");
        if (c.madeAway) {
            const std::vector<Captured> frames = ReadCapture(capture + ".away");
            ASSERT_EQ(frames.size(), 1u);
            EXPECT_EQ(frames[0].frame, std::vector<uint8_t>(60, 0x5A));
        }
    }
    // What cannot be taken so is refused by its name: a link, a FIFO, a directory's name.
    testsupport::TempDir dir;
    fs::create_symlink(dir.file("elsewhere.pcap"), dir.file("link.pcap"));
    ASSERT_EQ(::mkfifo(dir.file("fifo.pcap").c_str(), 0600), 0);
    for (const auto& [name, says] : std::map<std::string, std::string>{
             {"link.pcap", "is a symbolic link, which a capture never writes through"},
             {"fifo.pcap", "is not a regular file"},
             {"missing/frames.pcap", "its directory cannot be opened"}}) {
        std::string error;
        EXPECT_FALSE(sim::FrameCapture::Take(dir.file(name), &error)) << name;
        EXPECT_EQ(error.rfind(dir.file(name), 0), 0u) << error;
        EXPECT_NE(error.find(says), std::string::npos) << error;
    }
    EXPECT_FALSE(fs::exists(dir.file("elsewhere.pcap")));
}

// A capture file that is a FIFO by the time the first frame crosses (made after the machine was
// loaded) is refused with its name: opened for writing without a reader, it would hold the port's
// first frame for good.
TEST(Wire, ACaptureFileThatIsNoRegularFileIsRefusedNotWaitedOn) {
    testsupport::TempDir dir;
    const std::string fifo = dir.file("frames.pcap");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    sim::PcapWriter writer;
    std::string error;
    EXPECT_FALSE(writer.Open(fifo, &error));
    EXPECT_NE(error.find(fifo + ": not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(writer.open());
}

}  // namespace
