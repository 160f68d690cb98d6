/*
 * Simulates a small register device that tests can drive, and builds the machine descriptions it
 * lives in. Register writes act at once: the DMA address and length are stored first, then a
 * command copies between `buffer` and the host's DMA memory and leaves its result in `status_`.
 * RegisterTestProbe gives the simulator a factory for the device, ProbeMachine describes two
 * functions that use it, and WriteMachine puts such a description on disk with its memory files.
 * The public counters let a test see how many accesses arrived and by which path.
 */
#include "tests/platform/sim/test_model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace testsupport {

uint32_t TestProbe::MemRead(int bar, uint64_t offset, unsigned width) {
    // Counted before the BAR check, so a read of another BAR shows up here although it returns 0.
    // IoRead adds to the same counter.
    ++reads;
    if (bar != 0) return 0;
    uint32_t v = 0;
    // Registers are picked by their aligned dword; the byte lane is taken out after the switch.
    switch (offset & ~3ull) {
        case 0x00:
            v = kProbeId;
            break;
        case 0x04:
            v = scratch_;
            break;
        case 0x10:
            v = uint32_t(dmaAddress_);
            break;
        case 0x14:
            v = uint32_t(dmaAddress_ >> 32);
            break;
        case 0x18:
            v = dmaLength_;
            break;
        case 0x20:
            v = status_;
            break;
        default:
            // The whole access has to fit: 4 bytes at 0x1FE would end at 0x202, so they read as 0.
            // A hit returns at once because the copy already starts at the requested byte and must
            // not be shifted again.
            if (offset >= 0x100 && offset + width <= 0x200) {
                std::memcpy(&v, buffer + (offset - 0x100), width);
                return v;
            }
    }
    // Moves the addressed byte to the bottom. A one-byte read at 0x02 takes kProbeId 0x50524F42,
    // shifts it by 16 to 0x5052 and masks it to 0x52.
    v >>= 8 * (offset & 3);
    // Width 4 skips the mask because shifting a 32-bit value by 32 is undefined.
    return width == 4 ? v : v & ((1u << (8 * width)) - 1);
}

void TestProbe::MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) {
    ++writes;
    if (bar != 0) return;
    if (offset >= 0x100 && offset + width <= 0x200) {
        std::memcpy(buffer + (offset - 0x100), &value, width);
        return;
    }
    switch (offset) {
        case 0x04:
            // With the fault on, the write is still counted but the register keeps its old value.
            if (!stuck_) scratch_ = value;
            break;
        case 0x08:
            ctx_.host->RaiseInterrupt();
            break;
        case 0x0C:
            ctx_.host->RaiseVector(value);
            break;
        case 0x10:
            // Each half leaves the other alone, so the two may be written in either order: 1 to
            // 0x14 and 0x2000 to 0x10 give 0x100002000.
            dmaAddress_ = (dmaAddress_ & ~0xFFFFFFFFull) | value;
            break;
        case 0x14:
            dmaAddress_ = (dmaAddress_ & 0xFFFFFFFFull) | uint64_t(value) << 32;
            break;
        case 0x18:
            // Clamping here keeps every later DMA command inside `buffer`: a length of 0x1000 is
            // stored as 256.
            dmaLength_ = std::min<uint32_t>(value, sizeof buffer);
            break;
        case 0x1C: {
            // The copy is finished before the write returns, so the next read of 0x20 already has
            // its result. Address and length must be set beforehand.
            bool ok = value == 1 ? ctx_.host->DmaRead(dmaAddress_, buffer, dmaLength_)
                                 : ctx_.host->DmaWrite(dmaAddress_, buffer, dmaLength_);
            status_ = ok ? 1 : 2;
            break;
        }
    }
}

// Offers the scratch register for BAR 0 only; for other BARs the outputs stay untouched.
bool TestProbe::HotDwordWrite(int bar, uint64_t* offset, DwordWrite* write) {
    if (bar != 0) return false;
    *offset = 0x04;
    *write = [](sim::Device* device, uint32_t value) -> uint8_t {
        // The lambda captures nothing, so the probe has to come in through the device pointer.
        auto* probe = static_cast<TestProbe*>(device);
        ++probe->hotWrites;
        // Going through MemWrite keeps the stuck fault and the `writes` count in force, so a hot
        // write raises both counters.
        probe->MemWrite(0, 0x04, 4, value);
        return 1;
    };
    return true;
}

uint32_t TestProbe::IoRead(int, uint32_t offset, unsigned) {
    ++reads;
    return offset == 0 ? kProbeIoId : ioScratch_;
}

void TestProbe::IoWrite(int, uint32_t offset, unsigned, uint32_t value) {
    ++writes;
    if (offset != 0) ioScratch_ = value;
}

void TestProbe::ConfigWritten(uint32_t offset, unsigned, uint32_t) {
    configWrites.push_back(offset);
}

bool TestProbe::InjectFault(const std::string& spec, std::string* error) {
    if (spec == "stuck-scratch") {
        // Nothing clears this again. When the fault comes from the model context it is set at
        // creation, so scratch reads 0 for the probe's whole life.
        stuck_ = true;
        return true;
    }
    // Callers may pass null when they don't want the message.
    if (error) *error = "unknown fault \"" + spec + "\"";
    return false;
}

void RegisterTestProbe() {
    // Makes repeated calls harmless, so every test can call this without caring who came first.
    if (sim::FindModel("test-probe")) return;
    sim::ModelInfo info;
    info.name = "test-probe";
    info.create = [](const sim::ModelContext& ctx,
                     std::string* error) -> std::unique_ptr<sim::Device> {
        auto probe = std::make_unique<TestProbe>(ctx);
        // Faults are applied before the probe is handed out. The first refused one ends creation
        // with its message in `error`, and the half-prepared probe is freed.
        for (const auto& f : ctx.faults)
            if (!probe->InjectFault(f, error)) return nullptr;
        return probe;
    };
    info.example = [] {
        return nlohmann::json{{"vendor", "0x7A5C"},
                              {"device", "0x5150"},
                              {"class", "0x020000"},
                              {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", "0x1000"}}}},
                              {"memories", {{"nvm", {{"size", 4096}}}}}};
    };
    info.makeImage = [](const std::string& memory, const nlohmann::json&,
                        std::vector<uint8_t>* image, std::string* error) {
        if (memory != "nvm") {
            if (error) *error = "no memory " + memory;
            return false;
        }
        image->resize(4096);
        // Each byte is the low byte of its offset, so 0x123 holds 0x23 and the pattern repeats
        // every 256 bytes.
        for (size_t i = 0; i < image->size(); ++i) (*image)[i] = uint8_t(i);
        return true;
    };
    sim::RegisterModel(std::move(info));
}

bool WriteMachine(const std::string& dir, const nlohmann::json& d) {
    namespace fs = std::filesystem;
    // A description without "functions" yields an empty array, and only machine.json is written.
    for (const auto& f : d.value("functions", nlohmann::json::array())) {
        if (!f.is_object() || !f.contains("memories") || !f["memories"].is_object()) continue;
        for (const auto& [name, m] : f["memories"].items()) {
            // Entries without a usable file name and size are passed over, not treated as
            // failures.
            if (!m.is_object() || !m.contains("file") || !m["file"].is_string() ||
                !m.contains("size") || !m["size"].is_number_integer())
                continue;
            fs::path p = fs::path(dir) / m["file"].get<std::string>();
            // An existing file is kept, so a test can put its own image there before calling.
            if (fs::exists(p)) continue;
            std::error_code ec;
            // The error code is not examined here: if the directory can't be made, the stream
            // fails to open and the flush below returns false.
            fs::create_directories(p.parent_path(), ec);
            std::ofstream out(p, std::ios::binary);
            std::string bytes(m["size"].get<size_t>(), '\xFF');
            out << bytes;
            if (!out.flush()) return false;
        }
    }
    // Rewritten on every call, unlike the memory files. The stream creates no directories, so
    // `dir` must exist by now.
    std::ofstream out(dir + "/machine.json");
    out << d.dump(2);
    // Flushing first brings out write errors that would otherwise stay hidden in the buffer until
    // the destructor.
    return static_cast<bool>(out.flush());
}

// The bridge's secondary bus 3 is what puts the functions at 0000:03:00.x behind it, so those
// numbers have to change together. Only the first probe function has a memory, so WriteMachine
// creates one file for this machine, nvm/probe0.bin with 4096 bytes.
nlohmann::json ProbeMachine() {
    using nlohmann::json;
    // nlohmann::json makes a brace list an object when every element is a pair starting with a
    // string, otherwise an array. The extra braces around BARs and capabilities therefore matter:
    // they give arrays of objects.
    return json{{"functions",
                 {{{"location", "0000:00:00.0"},
                   {"vendor", "0x5A7E"},
                   {"device", "0x0001"},
                   {"class", "0x060000"}},
                  {{"location", "0000:00:1c.0"},
                   {"vendor", "0x5A7E"},
                   {"device", "0x0002"},
                   {"class", "0x060400"},
                   {"header_type", 1},
                   {"bridge", {{"primary", 0}, {"secondary", 3}, {"subordinate", 3}}},
                   {"capabilities",
                    {{{"type", "pcie"}, {"port_type", "root-port"}, {"slot_cap", "0x00080000"}}}}},
                  {{"location", "0000:03:00.0"},
                   {"vendor", "0x7A5C"},
                   {"device", "0x5150"},
                   {"subsystem_vendor", "0x7A5C"},
                   {"subsystem", "0x0001"},
                   {"revision", 2},
                   {"class", "0x020000"},
                   {"bars",
                    {{{"index", 0}, {"kind", "mem32"}, {"size", "0x20000"}},
                     {{"index", 2}, {"kind", "mem64"}, {"size", "0x4000"}, {"prefetchable", true}},
                     {{"index", 4}, {"kind", "io"}, {"size", 32}}}},
                   {"capabilities",
                    {{{"type", "pm"}},
                     {{"type", "msi"}, {"vectors", 4}},
                     {{"type", "pcie"}, {"link_cap", "0x0000F442"}},
                     {{"type", "msix"},
                      {"table_size", 16},
                      {"table_bar", 2},
                      {"pba_bar", 2},
                      {"pba_offset", "0x2000"}},
                     {{"type", "vpd"}}}},
                   {"extended_capabilities",
                    {{{"type", "dsn"}, {"serial", "0x0011223344556677"}},
                     {{"type", "ari"}, {"next_function", 1}},
                     {{"type", "sriov"},
                      {"total_vfs", 8},
                      {"vf_device", "0x5151"},
                      {"vf_bars", {{{"index", 0}, {"kind", "mem64"}, {"size", "0x4000"}}}}}}},
                   {"interrupt", {{"line", 11}, {"pin", "A"}}},
                   {"model", "test-probe"},
                   {"params", {{"mac", "00:11:22:33:44:55"}}},
                   {"memories", {{"nvm", {{"file", "nvm/probe0.bin"}, {"size", 4096}}}}}},
                  {{"location", "0000:03:00.1"},
                   {"vendor", "0x7A5C"},
                   {"device", "0x5150"},
                   {"class", "0x020000"},
                   {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", "0x20000"}}}},
                   {"interrupt", {{"pin", "B"}}},
                   {"model", "test-probe"}}}}};
}

}  // namespace testsupport
