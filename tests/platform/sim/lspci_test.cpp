// The simulated machine's configuration space as a real PCI tool reads it. The core's discovery
// code and the device models are ours alike, so a misreading of a capability layout shared by
// both would pass every other test; Debian's lspci is an outside reader of the same bytes.
// `simctl config` writes every function's configuration space as `lspci -xxxx` does, the real
// `lspci -n -D -vvv -F` decodes it, and each function must show what machine.json declares.
// The machines: the example machine (one function of every registered model that has an example,
// so the families' models join as they come) and that machine with functions that carry every
// BAR kind, capability and port type the simulator offers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "platform/sim/roots.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

using nlohmann::json;

namespace {

// Builds the expected text with printf rules. The buffer holds 255 characters and the terminating
// null, and vsnprintf cuts longer text there, so a pattern that must match in full has to stay
// within that length.
std::string Format(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Functions with every BAR kind, capability and PCI Express port type, beside the example's.
json CapabilityFunctions() {
    // A description may name a model only if it is registered, so the root port and the downstream
    // port get one only when the lookup succeeds. Otherwise they stay plain described functions,
    // and the layout checks are the same either way.
    const bool bridgeModel = sim::FindModel("pcie-bridge") != nullptr;
    // The bridges form one nested chain: this port leads to bus 0x50, the upstream port there to
    // 0x51, the downstream port to 0x52 and the PCI bridge to 0x53. Each one's primary is the bus
    // it sits on and each subordinate is 0x53, so a change to one bus number has to be carried
    // through the others. The link_cap 0x01000043 is to be shown as port 1, 8GT/s, x4.
    json rootPort = {{"location", "0000:00:1c.0"},
                     {"vendor", "0x7A5C"},
                     {"device", "0x7E10"},
                     {"class", "0x060400"},
                     {"header_type", 1},
                     {"bridge", {{"primary", 0}, {"secondary", 0x50}, {"subordinate", 0x53}}},
                     {"bars", {{{"index", 0}, {"kind", "mem64"}, {"size", "0x8000"}}}},
                     {"capabilities",
                      {{{"type", "pcie"},
                        {"port_type", "root-port"},
                        {"slot_cap", "0x00080060"},
                        {"link_cap", "0x01000043"}},
                       {{"type", "msi"}},
                       {{"type", "pm"}}}},
                     {"interrupt", {{"line", 10}, {"pin", "A"}}}};
    // Its slot_cap differs from the root port's so that the two slot numbers differ: 0x00100000 >>
    // 19 is slot 2, while 0x00080060 >> 19 is slot 1.
    json downstream = {
        {"location", "0000:51:00.0"},
        {"vendor", "0x7A5C"},
        {"device", "0x7E12"},
        {"class", "0x060400"},
        {"header_type", 1},
        {"bridge", {{"primary", 0x51}, {"secondary", 0x52}, {"subordinate", 0x53}}},
        {"capabilities",
         {{{"type", "pcie"}, {"port_type", "downstream"}, {"slot_cap", "0x00100000"}}}}};
    if (bridgeModel) rootPort["model"] = downstream["model"] = "pcie-bridge";
    // The first function packs in most kinds at once. Its 64-bit BAR at index 2 also takes
    // register 3, which is why the next index is 4. The MSI-X table (64 entries of 16 bytes, 0x400
    // in all) and the pending bits at 0x2000 share BAR 5 without overlapping. The last function
    // sits in domain 0001, so the domain part of a location is exercised too.
    return json::array({
        {{"location", "0000:40:00.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E01"},
         {"subsystem_vendor", "0x7A5C"},
         {"subsystem", "0x0101"},
         {"revision", 3},
         {"class", "0x020000"},
         {"bars",
          {{{"index", 0}, {"kind", "mem32"}, {"size", "0x20000"}},
           {{"index", 1}, {"kind", "mem32"}, {"size", "0x1000"}, {"prefetchable", true}},
           {{"index", 2}, {"kind", "mem64"}, {"size", "0x4000"}, {"prefetchable", true}},
           {{"index", 4}, {"kind", "io"}, {"size", 32}},
           {{"index", 5}, {"kind", "mem32"}, {"size", "0x4000"}}}},
         {"capabilities",
          {{{"type", "pm"}, {"pmc", "0xC9C3"}},
           {{"type", "msi"}, {"vectors", 8}, {"64bit", true}, {"masking", true}},
           {{"type", "msix"},
            {"table_size", 64},
            {"table_bar", 5},
            {"table_offset", 0},
            {"pba_bar", 5},
            {"pba_offset", "0x2000"}},
           {{"type", "pcie"},
            {"port_type", "endpoint"},
            {"link_cap", "0x00000042"},
            {"device_cap", "0x00008001"},
            {"link_cap2", "0x6"}},
           {{"type", "vpd"}}}},
         {"extended_capabilities",
          {{{"type", "dsn"}, {"serial", "0x0011223344556677"}},
           {{"type", "ari"}, {"next_function", 1}},
           {{"type", "sriov"},
            {"total_vfs", 8},
            {"initial_vfs", 8},
            {"num_vfs", 2},
            {"vf_offset", 128},
            {"vf_stride", 2},
            {"vf_device", "0x7E02"},
            {"vf_bars",
             {{{"index", 0}, {"kind", "mem64"}, {"size", "0x4000"}},
              {{"index", 2}, {"kind", "mem32"}, {"size", "0x1000"}, {"prefetchable", true}},
              {{"index", 3}, {"kind", "mem32"}, {"size", "0x2000"}}}}}}},
         {"interrupt", {{"line", 11}, {"pin", "A"}}}},
        {{"location", "0000:40:00.1"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E01"},
         {"class", "0x020000"},
         {"bars", {{{"index", 0}, {"kind", "mem64"}, {"size", "0x100000"}}}},
         {"capabilities",
          {{{"type", "msi"}, {"vectors", 32}, {"64bit", false}, {"masking", true}},
           {{"type", "pcie"}, {"port_type", "legacy-endpoint"}}}},
         {"interrupt", {{"pin", "B"}}}},
        rootPort,
        {{"location", "0000:50:00.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E11"},
         {"class", "0x060400"},
         {"header_type", 1},
         {"bridge", {{"primary", 0x50}, {"secondary", 0x51}, {"subordinate", 0x53}}},
         {"bars", {{{"index", 0}, {"kind", "mem32"}, {"size", "0x4000"}}}},
         {"capabilities", {{{"type", "pcie"}, {"port_type", "upstream"}}}}},
        downstream,
        {{"location", "0000:52:00.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E13"},
         {"class", "0x060400"},
         {"header_type", 1},
         {"bridge", {{"primary", 0x52}, {"secondary", 0x53}, {"subordinate", 0x53}}},
         {"capabilities", {{{"type", "pcie"}, {"port_type", "pcie-to-pci"}}}}},
        {{"location", "0000:00:1d.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E20"},
         {"class", "0x088000"},
         {"capabilities", {{{"type", "pcie"}, {"port_type", "integrated"}}}}},
        {{"location", "0000:00:1e.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E21"},
         {"class", "0x080700"},
         {"capabilities", {{{"type", "pcie"}, {"port_type", "event-collector"}}}}},
        {{"location", "0001:00:00.0"},
         {"vendor", "0x7A5C"},
         {"device", "0x7E30"},
         {"class", "0x058000"},
         {"revision", "0x10"},
         {"bars", {{{"index", 0}, {"kind", "io"}, {"size", 256}}}}},
    });
}

// lspci's text of every function, by location.
std::map<std::string, std::string> Blocks(const std::string& text) {
    // The pattern needs the four-digit domain, which lspci prints for certain only with -D. Detail
    // lines are indented and therefore never match, so they fall to the function whose header came
    // last.
    static const std::regex header("^([0-9a-f]{4}:[0-9a-f]{2}:[0-9a-f]{2}\\.[0-7]) ");
    std::map<std::string, std::string> blocks;
    std::string current;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts as a line.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        std::smatch m;
        if (std::regex_search(line, m, header)) current = m[1];
        // Text ahead of the first header belongs to no function and is dropped. The newline is put
        // back on each line because Lines and SizedBars step from newline to newline and need a
        // block to end in one.
        if (!current.empty()) blocks[current] += line + "\n";
        start = end + 1;
    }
    return blocks;
}

// The text of a block with its lines' leading tabs removed, one line each.
std::vector<std::string> Lines(const std::string& block) {
    // The block must end in a newline, as those from Blocks do. An empty block gives an empty
    // vector, so callers must check before they use front().
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        std::string line = block.substr(start, end - start);
        // Only leading tabs go; tabs inside a line stay, which is why patterns such as
        // "LnkCap:\tPort" contain one. For a blank line the search returns npos, and erase then
        // leaves the empty string as it is.
        line.erase(0, line.find_first_not_of('\t'));
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A line matches when it begins with the prefix; rfind with position 0 tries only the start of the
// line. Text that lspci adds after the prefix is ignored, and so is the place of the line within
// the block.
bool HasLine(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

// The argument is the port type code of the PCI Express capability, and the names are spelled as
// lspci prints them, since they go into the expected line unchanged.
const char* PortName(unsigned type) {
    switch (type) {
        case 0:
            return "Endpoint";
        case 1:
            return "Legacy Endpoint";
        case 4:
            return "Root Port";
        case 5:
            return "Upstream Port";
        case 6:
            return "Downstream Port";
        case 7:
            return "PCI-Express to PCI/PCI-X Bridge";
        case 9:
            return "Root Complex Integrated Endpoint";
        case 10:
            return "Root Complex Event Collector";
        default:
            return "?";
    }
}

// The code is a four-bit field of the link registers, so it can reach 15 while the table ends at
// 6; the bound keeps larger codes from reading past it. For example 0x01000043 & 0xF is 3, which
// gives "8GT/s".
const char* LinkSpeed(uint32_t code) {
    static const char* const kSpeeds[] = {"?",      "2.5GT/s", "5GT/s", "8GT/s",
                                          "16GT/s", "32GT/s",  "64GT/s"};
    return code < 7 ? kSpeeds[code] : "?";
}

// What lspci must show of the header and of every capability of one function.
void CheckFunction(const sim::FunctionDesc& f, uint16_t command, const std::string& block) {
    // The traces name the function, and further down the capability, in each failure message,
    // since the same checks run for many functions.
    SCOPED_TRACE(f.location);
    // This has to be fatal: lines.front() below needs at least one line. It returns from this
    // function only, so the caller goes on with the next one.
    ASSERT_FALSE(block.empty()) << "lspci does not list the function";
    EXPECT_EQ(block.find("<BAD>"), std::string::npos) << block;
    EXPECT_EQ(block.find("<?>"), std::string::npos) << block;
    EXPECT_EQ(block.find("chain"), std::string::npos) << block;  // broken or looped lists
    const std::vector<std::string> lines = Lines(block);
    const std::string& head = lines.front();
    // The header shows the class without its programming interface, hence the shift: 0x060400
    // appears as 0604.
    EXPECT_EQ(head.rfind(Format("%s %04x: %04x:%04x", f.location.c_str(), f.classCode >> 8,
                                f.vendor, f.device),
                         0),
              0u)
        << head;
    // A zero revision is not looked for, because lspci prints the field only when it is nonzero.
    if (f.revision != 0) {
        EXPECT_NE(head.find(Format("(rev %02x)", f.revision)), std::string::npos) << head;
    }
    // The low byte of the class code is the programming interface. The pattern leaves out the
    // closing parenthesis, so text after the number is accepted.
    if ((f.classCode & 0xFF) != 0) {
        EXPECT_NE(head.find(Format("(prog-if %02x", f.classCode & 0xFF)), std::string::npos);
    }
    // A bridge's type 1 header has no subsystem registers where a type 0 header keeps them, so
    // only ordinary functions are checked here.
    if (!f.bridge && f.subsystemVendor != 0) {
        EXPECT_TRUE(HasLine(lines, Format("Subsystem: %04x:%04x", f.subsystemVendor, f.subsystem)));
    }
    if (f.bridge) {
        EXPECT_TRUE(HasLine(lines, Format("Bus: primary=%02x, secondary=%02x, subordinate=%02x",
                                          f.primaryBus, f.secondaryBus, f.subordinateBus)));
    }
    // Pin 0 means that the function uses no interrupt line; 1 to 4 stand for A to D, so pin 2
    // gives 'A' + 2 - 1, which is 'B'.
    if (f.interruptPin != 0) {
        EXPECT_TRUE(HasLine(lines, Format("Interrupt: pin %c routed to IRQ %u",
                                          'A' + f.interruptPin - 1, f.interruptLine)));
    }
    for (const sim::BarDesc& b : f.bars) {
        std::string where = Format("Region %d: ", b.index);
        std::string region;
        if (b.kind == sim::BarKind::kIo)
            region = Format("I/O ports at %04llx", (unsigned long long)b.address);
        else
            region = Format("Memory at %08llx (%s, %sprefetchable)", (unsigned long long)b.address,
                            b.kind == sim::BarKind::kMem64 ? "64-bit" : "32-bit",
                            b.prefetchable ? "" : "non-");
        // Bit 0 of the command register turns on I/O decoding and bit 1 memory decoding. With the
        // matching bit clear, lspci marks the region as disabled, so the expected text follows the
        // command value the machine holds after loading.
        bool decodes = command & (b.kind == sim::BarKind::kIo ? 1 : 2);
        EXPECT_TRUE(HasLine(lines, where + region + (decodes ? "" : " [disabled]")))
            << where + region << "\n"
            << block;
    }

    size_t capabilities = 0;
    // Classic and extended capabilities both start their line this way. Comparing the total
    // catches an entry lspci finds beyond the declared ones, which the loops below would not
    // notice.
    for (const auto& l : lines) capabilities += l.rfind("Capabilities: [", 0) == 0;
    EXPECT_EQ(capabilities, f.caps.size() + f.extCaps.size()) << block;
    for (const sim::CapDesc& c : f.caps) {
        SCOPED_TRACE(c.type);
        std::string at = Format("Capabilities: [%02x] ", c.offset);
        if (c.type == "pm") {
            // The low three bits of the register hold the version: 0xC9C3 & 7 is 3.
            EXPECT_TRUE(HasLine(lines, at + Format("Power Management version %u", c.pmc & 7)));
        } else if (c.type == "msi") {
            // Nothing has enabled MSI in a freshly loaded machine, so one vector of those offered
            // is in use. The function with 8 vectors must read "Enable- Count=1/8 Maskable+
            // 64bit+", the one with 32 "Count=1/32 Maskable+ 64bit-".
            EXPECT_TRUE(HasLine(
                lines, at + Format("MSI: Enable- Count=1/%u Maskable%c 64bit%c", c.msiVectors,
                                   c.msiMasking ? '+' : '-', c.msi64 ? '+' : '-')));
        } else if (c.type == "msix") {
            EXPECT_TRUE(
                HasLine(lines, at + Format("MSI-X: Enable- Count=%u Masked-", c.msixTableSize)));
            EXPECT_TRUE(HasLine(lines, Format("Vector table: BAR=%d offset=%08x", c.msixTableBar,
                                              c.msixTableOffset)));
            EXPECT_TRUE(
                HasLine(lines, Format("PBA: BAR=%d offset=%08x", c.msixPbaBar, c.msixPbaOffset)));
        } else if (c.type == "pcie") {
            std::string name = PortName(c.portType);
            // Only root ports (4) and downstream ports (6) can have a slot, so only their names
            // carry the slot mark. The comma that ends the pattern below keeps a name from
            // matching as the start of a longer one.
            if (c.portType == 4 || c.portType == 6) name += c.slot ? " (Slot+)" : " (Slot-)";
            EXPECT_TRUE(HasLine(lines, at + "Express (v2) " + name + ",")) << block;
            // Integrated endpoints (9) and event collectors (10) sit inside the root complex and
            // have no link, so no link lines are expected of them.
            if (c.portType != 9 && c.portType != 10) {
                EXPECT_TRUE(
                    HasLine(lines, Format("LnkCap:\tPort #%u, Speed %s, Width x%u", c.linkCap >> 24,
                                          LinkSpeed(c.linkCap & 0xF), (c.linkCap >> 4) & 0x3F)));
                EXPECT_TRUE(
                    HasLine(lines, Format("LnkSta:\tSpeed %s", LinkSpeed(c.linkStatus & 0xF))));
            }
            if (c.slot) {
                EXPECT_TRUE(HasLine(lines, "SltCap:"));
                // The slot number starts at bit 19 of the register. It is searched for in the
                // whole block because it does not stand at the start of a line.
                EXPECT_NE(block.find(Format("Slot #%u,", c.slotCap >> 19)), std::string::npos);
            }
        } else if (c.type == "vpd") {
            EXPECT_TRUE(HasLine(lines, at + "Vital Product Data"));
        } else {
            // An unknown kind fails instead of passing unchecked, so a capability added to the
            // simulator needs its expected text here as well.
            ADD_FAILURE() << "a capability kind this test does not know: " << c.type;
        }
    }
    for (const sim::CapDesc& c : f.extCaps) {
        SCOPED_TRACE(c.type);
        std::string at = Format("Capabilities: [%03x v1] ", c.offset);
        if (c.type == "dsn") {
            std::string serial;
            // The serial number is printed from its highest byte down, with dashes between bytes:
            // 0x0011223344556677 becomes 00-11-22-33-44-55-66-77.
            for (int i = 7; i >= 0; --i)
                serial += Format(i == 0 ? "%02x" : "%02x-", unsigned(c.serial >> (8 * i)) & 0xFF);
            EXPECT_TRUE(HasLine(lines, at + "Device Serial Number " + serial));
        } else if (c.type == "ari") {
            EXPECT_TRUE(HasLine(lines, at + "Alternative Routing-ID Interpretation (ARI)"));
            EXPECT_TRUE(
                HasLine(lines, Format("ARICap:\tMFVC- ACS-, Next Function: %u", c.nextFunction)));
        } else if (c.type == "sriov") {
            EXPECT_TRUE(HasLine(lines, at + "Single Root I/O Virtualization (SR-IOV)"));
            EXPECT_TRUE(HasLine(lines, Format("Initial VFs: %u, Total VFs: %u, Number of VFs: %u",
                                              c.initialVfs, c.totalVfs, c.numVfs)));
            EXPECT_TRUE(HasLine(lines, Format("VF offset: %u, stride: %u, Device ID: %04x",
                                              c.vfOffset, c.vfStride, c.vfDevice)));
        } else {
            ADD_FAILURE() << "an extended capability kind this test does not know: " << c.type;
        }
    }
}

// A BAR's kind and size as lspci decodes the register a host reads after writing all ones: the
// address bits that stay zero are the size.
struct Sized {
    std::string kind;  // "io", "mem32", "mem64"
    bool prefetchable = false;
    uint64_t size = 0;
};

// The BARs of a block of the sizing dump by index; the VF BARs of SR-IOV (indented one more)
// separately.
void SizedBars(const std::string& block, std::map<int, Sized>* bars, std::map<int, Sized>* vfBars) {
    // The groups are the leading tabs (1), the index (2), the memory address (3), its width (4),
    // "non-" when present (5) and the I/O address (6). A match fills either group 3 or group 6,
    // and that tells memory from I/O.
    static const std::regex region(
        "^(\t+)Region ([0-5]): (?:Memory at ([0-9a-f]+) \\((32|64)-bit, (non-)?prefetchable\\)|"
        "I/O ports at ([0-9a-f]+))");
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        std::string line = block.substr(start, end - start);
        start = end + 1;
        std::smatch m;
        // A region line in another form is skipped here too; a declared BAR shown that way then
        // turns up as missing in CheckSizes.
        if (!std::regex_search(line, m, region)) continue;
        Sized s;
        uint64_t mask = std::stoull(m[3].matched ? m[3].str() : m[6].str(), nullptr, 16);
        s.kind = m[6].matched ? "io" : m[4] == "64" ? "mem64" : "mem32";
        // I/O regions have no "non-" either, so the memory group must have matched before its
        // absence means prefetchable.
        s.prefetchable = m[3].matched && !m[5].matched;
        // Keeps the lowest set bit of the address: 0xfffe0000 gives 0x20000, and the 64-bit
        // 0xffffffffffffc000 gives 0x4000. The same step serves both widths, and an address of
        // zero gives size 0.
        s.size = mask & (~mask + 1);
        (m[1].length() == 1 ? bars : vfBars)->emplace(std::stoi(m[2]), s);
    }
}

// Compares the sizing dump with the declared BARs, those of the function itself and those of its
// virtual functions apart, since both use the same index range.
void CheckSizes(const sim::FunctionDesc& f, const std::string& block) {
    SCOPED_TRACE(f.location);
    std::map<int, Sized> bars, vfBars;
    SizedBars(block, &bars, &vfBars);
    auto check = [](const std::vector<sim::BarDesc>& declared, const std::map<int, Sized>& shown,
                    const char* what) {
        // Equal counts together with the lookup of each declared index below mean that nothing is
        // missing and nothing extra is shown. A 64-bit BAR counts once, under its lower index.
        EXPECT_EQ(shown.size(), declared.size()) << what;
        for (const sim::BarDesc& b : declared) {
            auto it = shown.find(b.index);
            if (it == shown.end()) {
                ADD_FAILURE() << what << " " << b.index << " is not shown";
                // Moves on to the next BAR, as there is no entry to compare.
                continue;
            }
            const char* kind = b.kind == sim::BarKind::kIo      ? "io"
                               : b.kind == sim::BarKind::kMem64 ? "mem64"
                                                                : "mem32";
            EXPECT_EQ(it->second.kind, kind) << what << " " << b.index;
            EXPECT_EQ(it->second.prefetchable, b.prefetchable) << what << " " << b.index;
            EXPECT_EQ(it->second.size, b.size) << what << " " << b.index;
        }
    };
    check(f.bars, bars, "BAR");
    std::vector<sim::BarDesc> declaredVf;
    // Without an SR-IOV capability the list stays empty, and the check then requires that no VF
    // BAR is shown.
    for (const sim::CapDesc& c : f.extCaps)
        if (c.type == "sriov") declaredVf = c.vfBars;
    check(declaredVf, vfBars, "VF BAR");
}

// Runs the built simctl and the installed lspci on a machine root in a temporary directory. A test
// makes the root and hands it to CheckRoot, which gets both dumps through Read and compares them
// function by function.
class Lspci : public ::testing::Test {
  protected:
    void SetUp() override {
        lspci_ = testsupport::FindProgram("lspci");
        // Skipping in SetUp keeps the test body from running, so the other members can count on a
        // path in lspci_.
        if (lspci_.empty())
            GTEST_SKIP() << "lspci is not installed (Debian package pciutils; scripts/bootstrap "
                            "installs it): the configuration space is not checked by an outside "
                            "reader";
    }

    std::string Simctl(const std::vector<std::string>& args) {
        std::vector<std::string> all{testsupport::BuildDir() + "/bin/simctl"};
        all.insert(all.end(), args.begin(), args.end());
        testsupport::ProgramResult r = testsupport::RunProgram(all, tmp_.path());
        // Not fatal, because the ASSERT macros need a function that returns void. After a failure
        // the output is still returned, and later checks may fail as well.
        EXPECT_EQ(r.status, 0) << r.err;
        return r.out;
    }

    // lspci's reading of `simctl config` (with --sizing when asked), by location.
    std::map<std::string, std::string> Read(const std::string& root, bool sizing) {
        std::vector<std::string> args{"config", root};
        if (sizing) args.push_back("--sizing");
        // The two dumps get different names, so the second does not overwrite the first.
        const std::string dump = tmp_.file(sizing ? "sized.txt" : "dump.txt");
        EXPECT_TRUE(testsupport::WriteFile(dump, Simctl(args)));
        // With -F lspci reads the dump and not the host's own devices. -n keeps the IDs numeric,
        // -D prints the domain that Blocks looks for, and -vvv adds the capability details.
        testsupport::ProgramResult r =
            testsupport::RunProgram({lspci_, "-n", "-D", "-vvv", "-F", dump}, tmp_.path());
        EXPECT_EQ(r.status, 0) << r.err;
        return Blocks(r.out);
    }

    void CheckRoot(const std::string& root) {
        std::string error;
        // This load supplies the expected values, while simctl reads the same root in its own
        // process. Addresses and capability offsets therefore have to come out the same in both.
        std::unique_ptr<sim::Machine> m = sim::Machine::Load(root + "/machine.json", &error);
        ASSERT_TRUE(m) << error;
        const auto blocks = Read(root, false);
        const auto sized = Read(root, true);
        // The loop below finds declared functions that lspci leaves out; this count finds listed
        // ones that nobody declared.
        EXPECT_EQ(blocks.size(), m->description().functions.size());
        for (const sim::FunctionDesc& f : m->description().functions) {
            auto it = blocks.find(f.location);
            // A function that is absent gets an empty block, which CheckFunction reports under its
            // location. Offset 0x04 is the command register, which decides whether regions are
            // shown as disabled.
            CheckFunction(f, uint16_t(m->ConfigRead(f.address, 0x04, 2)),
                          it == blocks.end() ? "" : it->second);
            auto s = sized.find(f.location);
            CheckSizes(f, s == sized.end() ? "" : s->second);
        }
    }

    testsupport::TempDir tmp_;
    std::string lspci_;
};

// Here the simctl program itself makes the root, so its create command is covered along with
// config.
TEST_F(Lspci, DecodesTheExampleMachineAsDeclared) {
    const std::string root = tmp_.file("example");
    Simctl({"create", root, "--example"});
    CheckRoot(root);
}

TEST_F(Lspci, DecodesEveryBarKindCapabilityAndPortType) {
    const std::string root = tmp_.file("every");
    std::string error;
    ASSERT_TRUE(sim::CreateExampleRoot(root, &error)) << error;
    json machine = json::parse(testsupport::ReadFile(root + "/machine.json"));
    for (const json& f : CapabilityFunctions()) machine["functions"].push_back(f);
    // The extended description must be on disk before CheckRoot, since both the load there and
    // simctl start from the file.
    ASSERT_TRUE(testsupport::WriteFile(root + "/machine.json", machine.dump(2)));
    CheckRoot(root);
}

// The text form itself, as lspci -F reads it back: a header line per function, offsets of two
// and three digits, sixteen bytes a line, all 4096 of them.
TEST(SimctlConfig, WritesTheTextFormOfLspci) {
    // Uses the library call and not the lspci fixture, so the text form is checked even where
    // lspci is not installed.
    testsupport::TempDir tmp;
    const std::string root = tmp.file("root");
    std::string error;
    ASSERT_TRUE(sim::CreateExampleRoot(root, &error)) << error;
    std::string text;
    ASSERT_TRUE(sim::ConfigSpaceText(root, false, &text, &error)) << error;
    // The header gives vendor and device as numbers, the dump gives bytes in little-endian order:
    // 5a7e:0001 has to appear as 7e 5a 01 00.
    EXPECT_EQ(text.rfind("0000:00:00.0 0600: 5a7e:0001\n00: 7e 5a 01 00 ", 0), 0u)
        << text.substr(0, 80);
    // A blank line ends each function's text, so the first one found closes the first function.
    const size_t second = text.find("\n\n");
    ASSERT_NE(second, std::string::npos);
    // The extra character keeps the newline of the last data line, so that line is counted too:
    // one header and 4096 / 16 = 256 data lines.
    const std::string first = text.substr(0, second + 1);
    EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 1 + 256);
    // The three offsets lie around the change of width and at the end: f0 is the last with two
    // digits, 100 the first with three, and ff0 starts the last sixteen bytes.
    EXPECT_NE(first.find("\nf0: "), std::string::npos);
    EXPECT_NE(first.find("\n100: "), std::string::npos);
    EXPECT_NE(first.find("\nff0: "), std::string::npos);
    // A root that does not exist must give false and an error that names the file it lacks.
    EXPECT_FALSE(sim::ConfigSpaceText(tmp.file("nowhere"), false, &text, &error));
    EXPECT_NE(error.find("machine.json"), std::string::npos) << error;
}

}  // namespace
