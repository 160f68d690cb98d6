// Making and inspecting state roots: what `simctl` does, kept here so tests can make example
// roots without running the program. Every function takes the root directory explicitly and
// leaves ROMSMITH_ROOT as it found it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The vendor id of the machine's own parts (the host bridge).
constexpr uint16_t kPlatformVendorId = 0x5A7E;

// The example machine: a host bridge at 0000:00:00.0 and, on buses 1, 2, ... (or at the
// "location" an example gives), the functions of every registered model whose ModelInfo has an
// `example` (one, or an array of them), each memory named
// "nvm/<location with '-' for ':'>-<memory>.bin". Memory files are not written.
nlohmann::json ExampleDescription();

// Makes `dir` (created when missing; refused when it already holds a machine.json) a root with
// the example machine: machine.json, every memory file (the model's makeImage, else erased to
// 0xFF), settings.json with "administrator": true, and the Windows installation's drivers
// directory and driver-store tool (platform/driverstore). Checks the result by loading it.
// On failure nothing of it is left behind.
bool CreateExampleRoot(const std::string& dir, std::string* error);

// The boards the VPD repair programs look for, as a machine can hold them: gigabit ports of the
// example's kind (gqb-controller, device 0xE1B0) with the board's subsystem ids and VPD.
//   "fennick-plain"  subsystem 0x7A5C:0xF3A1, the board whose VPD flipvpd turns round
//   "vornak"         subsystem 0x7A5C:0xB07A, the board whose VPD remakeid rebuilds
// and the states its VPD can be in:
//   "good"                the VPD as the board is shipped
//   "swapped"             the same VPD with the two bytes of every EEPROM word exchanged
//   "undecodable"         the same VPD with its first read-only keyword overwritten by 0xFF
//   "placeholder-serial"  the VPD with the serial number "~QX-SER--~"
// A board is named "BOARD:STATE" ("vornak" alone is a good one).
struct RepairBoardSpec {
    std::string board;
    std::string vpd;
};
bool ParseRepairBoard(const std::string& text, RepairBoardSpec* out, std::string* error);
// The VPD area's bytes of the n-th board of its kind on a machine (n from 0), as the EEPROM
// holds them: what the root's board gets.
bool RepairBoardVpd(const RepairBoardSpec& spec, uint32_t n, std::vector<uint8_t>* bytes,
                    std::string* error);
// The n-th board's MAC address, "02:7a:5c:XX:00:NN".
std::string RepairBoardMac(const RepairBoardSpec& spec, uint32_t n);

// Makes `dir` a root as CreateExampleRoot does, with the example's functions when `example`
// is set (else only the host bridge) and, on the buses after them, one function per board.
bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                std::string* error);
// The same, and with `cabledPair` two more gigabit ports on the buses after those, of the
// example's EEPROM-only kind (MAC addresses kCabledPairMacs), cabled to each other (wire.h): the
// pair the diagnostics' two-port tests run on.
bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                bool cabledPair, std::string* error);
inline const char* const kCabledPairMacs[2] = {"02:7a:5c:d1:00:01", "02:7a:5c:d1:00:02"};
// The same, and with `diagnostics` one adapter of each family of DiagnosticsFunctions() whose
// model the machine does not hold already, on the buses after those.
bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                bool cabledPair, bool diagnostics, std::string* error);
// The diagnostics machine's adapters: the switch host, a first-generation 10 GbE, an iWARP and
// a 10/100 adapter, machine.json function entries (the switch host's with its location, the
// others without). Made by the device models' library; empty without it.
nlohmann::json DiagnosticsFunctions();

// The image of one memory of a model's example function, as the model's image maker writes it
// for that function (of several, the first with that memory) with `params` (an object) merged
// over the example's params: the files an
// update package carries for the example machine are made this way. False with a message when
// the model has no example, the example no such memory, or the model no image maker.
bool MakeExampleImage(const std::string& model, const std::string& memory,
                      const nlohmann::json& params, std::vector<uint8_t>* image,
                      std::string* error);
// The same for a function of device id `device` (none: the example's): the example function of
// that id with the memory, else the first with the memory, given that id. False with a message,
// too, when the model makes no images of that device (ModelInfo::imageDevice; a model without
// it, of other ids than its example functions').
bool MakeExampleImage(const std::string& model, const std::string& memory,
                      const nlohmann::json& params, std::optional<uint16_t> device,
                      std::vector<uint8_t>* image, std::string* error);

struct MemorySummary {
    std::string name;
    std::string file;  // relative to the root
    uint64_t size = 0;
};

struct FunctionSummary {
    std::string location;
    uint16_t vendor = 0, device = 0, subsystemVendor = 0, subsystem = 0;
    uint8_t revision = 0;
    uint32_t classCode = 0;
    std::string model;
    std::vector<MemorySummary> memories;
    std::vector<std::string> faults;
};

// The functions of the root's machine (which must be valid), in location order.
bool ListRoot(const std::string& dir, std::vector<FunctionSummary>* out, std::string* error);

// Copies one memory of a function to `file` / from `file`, which must then hold exactly the
// memory's size. The memory file is written in place, so a running machine sees the change.
bool DumpMemory(const std::string& dir, const std::string& location, const std::string& memory,
                const std::string& file, std::string* error);
bool WriteMemory(const std::string& dir, const std::string& location, const std::string& memory,
                 const std::string& file, std::string* error);

// Makes the port at `location` capture the frames its cable and loopback carry into `file`
// (platform/sim/capture.h): the function's param "capture" with the file's absolute path, taken
// only when its model has a port that takes it (checked by loading the machine with it) and the
// file is none the machine keeps (machine_files.h); the path it stored in `stored`. The file is
// made by the next process that sends a frame.
bool SetCapture(const std::string& dir, const std::string& location, const std::string& file,
                std::string* stored, std::string* error);
// Takes the param away again; `file` gets the file it named (empty: the port captured nothing).
bool ClearCapture(const std::string& dir, const std::string& location, std::string* file,
                  std::string* error);

// Every function's configuration space as a host reads it, in the text form `lspci -xxxx` prints
// and `lspci -F` reads back: per function a line "SSSS:BB:DD.F CCSS: VVVV:DDDD (rev RR)" (class,
// subclass, ids, revision; lower-case hexadecimal), then all 4096 bytes, 16 to a line after
// their offset ("00: ...", "100: ..."), and an empty line. With `sizing` every BAR register (and
// every VF BAR register of an SR-IOV capability) is first written with all ones, as a host does to
// size them, so the dump shows the size masks instead of the addresses.
bool ConfigSpaceText(const std::string& dir, bool sizing, std::string* text, std::string* error);

// Checks the fault by giving it to a fresh instance of the function's model (InjectFault), then
// appends it to the function's "faults" in machine.json.
bool AddFault(const std::string& dir, const std::string& location, const std::string& spec,
              std::string* error);
// Takes the fault `named` (every fault when it is empty) out of the function's "faults" in
// machine.json; `cleared` gets what was taken out. A named fault the function does not have is
// an error, and nothing changes.
bool ClearFaults(const std::string& dir, const std::string& location, const std::string& named,
                 std::vector<std::string>* cleared, std::string* error);

}  // namespace sim
