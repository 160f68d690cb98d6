// The families' update roads as rows of one table, for the tests that run whole updates under
// faults (power cuts, two processes at once): on a copy of the example machine, the romsmith host
// drives the update library's exports against one adapter of the road, and the test compares
// the adapter's memory afterwards with the expected image and the adapter's own data with what
// it held before.
//
// Adding a road is adding a row to NvmRoads() (nvm_roads.cpp): the model of the example
// machine's function to update, the memory of it that the update writes and the fault cuts
// (with which of the model's functions that have such a memory, when there are several), the
// package, the spans of the adapter's own data that must survive (or a function that compares
// them), the cut points the hardware cannot come back from, if any, and how the memory reads
// against the image an update wrote (with the params of the road's second image). The machine is
// the example machine kept to the road's adapter (the functions that share its memory file, and the
// bridges). The expected image is not written down: it is what a clean update of the same
// starting image leaves, so a row stays right when its package changes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"
#include "tests/support/sanitized.h"

namespace e2e {

// The sanitizer build leaves the slowest walks of the roads to the plain build to stay within
// the CI budget.
using testsupport::kSanitizedBuild;

// Data of the adapter that an update keeps, in 16-bit little-endian words of the memory: Words
// words from Offset, or from Offset past the word address that the pointer word Pointer holds
// (the pointer as the starting image has it).
struct OwnSpan {
    const char* what;
    int32_t pointer;  // word index of a pointer word, or -1: Offset is absolute
    uint32_t offset;
    uint32_t words;
    uint16_t mask = 0xFFFF;  // the bits of each word that are the device's
};

// How a road's memory must read after an update, word for word against the image the update
// wrote: every word is the image's, but the device's own data (kept from before the first
// update, found through the pointers of the memory read), the words the update computes
// (checksums) and, for modules that take turns with a free area, the pointer words (the modules
// are compared where each image's pointer says; the free area holds no module's contents).
// A memory with Shadow RAM banks is read through its valid bank; beyond the banks, byte for byte.
struct ImageLayout {
    const char* file;          // the package's image for the adapter
    bool words;                // a text image of hexadecimal words, else the memory's bytes
    uint32_t bank;             // bytes of each of the two Shadow RAM banks at the start; 0: none
    uint32_t signature;        // the valid bank's byte with bits 7:6 = 01
    std::vector<OwnSpan> own;  // a pointer of 0 or 0xFFFF points to nothing
    std::vector<uint16_t> computed;
    std::vector<uint16_t> modules;  // pointer words of modules that move, or empty
    uint16_t freeArea;              // the free area's pointer word (when modules move)
    uint32_t moduleBytes;           // the bytes of each such module and of the free area
    // Further words of the device's own that only the memory's own structures name (the values
    // of a feature list): for each, its index in the device's words and in the words now; null
    // when none.
    std::vector<std::pair<uint32_t, uint32_t>> (*ownWords)(const std::vector<uint16_t>& device,
                                                           const std::vector<uint16_t>& now);
    // The pointer word of a flash area past the banks (its size in 4 KiB units in the word
    // after it) whose modules keep data of the device's through structures the layout does not
    // name: that area is left out of the comparison, the rest past the banks is compared byte
    // for byte. 0: none.
    uint16_t keepingArea;
    // The second image of the road: params of the model's image maker (simctl image), the
    // package's EEPID of the first image and the second's.
    const char* secondParams;
    const char* firstEepid;
    const char* secondEepid;
    // Instead of the comparison above, for a memory laid out otherwise: where it differs from
    // the image but for the device's own data, "" when nowhere.
    std::string (*differs)(const std::string& image, const std::string& after);
};

struct NvmRoad {
    const char* name;     // names the road in test output ("gigabit-eeprom")
    const char* model;    // the model of the function in machine.json
    uint32_t instance;    // which of the functions of that model with the memory, in order
    const char* memory;   // the memory the update writes and the fault names ("eeprom", "flash")
    const char* package;  // the package directory, relative to the build directory
    int completed;        // the host's exit code for a completed update (1: reboot needed)
    std::vector<OwnSpan> own;
    // Instead of the spans, for a memory whose own data the spans cannot name (flash modules
    // found through the image's own structures): what of it differs, "" when nothing.
    std::string (*ownChanged)(const std::string& before, const std::string& after);
    // Instead of byte equality, for a memory that two equal updates may leave laid out apart
    // (a Shadow RAM whose banks take turns): where the memory differs from the expected, "" when
    // it does not.
    std::string (*differs)(const std::string& expected, const std::string& after);
    // For a cut after `cut` of the update's `operations` program and erase operations from which
    // the hardware gives no way back: why. Null (or a null answer) when the point is survived.
    // The matrix checks only that such a cut pass fails, and names the point with the why.
    const char* (*lost)(uint64_t cut, uint64_t operations);
    // An update of minutes under a sanitizer (a million single-byte programs): its power-cut
    // matrix runs in the plain build only, to keep the sanitizer run within the CI budget.
    bool slow;
    ImageLayout image;
    // The operations (of the update's `operations`, from 0) that erase the only copy of some of
    // the adapter's data, which the update keeps elsewhere first: the matrix cuts at each of
    // them besides its spread points. Null when there are none.
    std::vector<uint64_t> (*critical)(uint64_t operations) = nullptr;
};

const std::vector<NvmRoad>& NvmRoads();
// The row of that name ("gigabit-eeprom"); the first row when there is none.
const NvmRoad& FindRoad(const std::string& name);
// The road's name as a test name ("gigabit_eeprom"); its name in test output.
std::string TestName(const NvmRoad& road);
void PrintTo(const NvmRoad& road, std::ostream* out);

// One road on a fresh copy of the example machine with the family adapters: the function's
// memory file, its faults, and the host's discovery and update passes through the exports.
class RoadMachine {
  public:
    explicit RoadMachine(const NvmRoad& road);
    bool ok() const { return error_.empty(); }
    // The example machine has no such adapter (the tests of the road then skip).
    bool absent() const { return absent_; }
    const std::string& error() const { return error_; }
    const Machine& machine() const { return machine_; }
    const std::string& location() const { return location_; }  // of the function to update

    std::string Memory() const;  // the memory file's bytes
    bool SetMemory(const std::string& bytes) const;
    bool SetFaults(const std::vector<std::string>& faults) const;  // empty: none

    // Discovery into the run directory (discovery.xml); false with the host's output in *why.
    bool Discover(std::string* why);
    std::string Discovery() const { return machine_.RunFile("discovery.xml"); }
    std::string Package() const;
    // The package the passes that follow use (a directory of the test's own); the road's by
    // default.
    void UsePackage(const std::string& directory) { package_ = directory; }
    // romsmith --log <a new log> flash-with-file --discovery <discovery> --package <package>,
    // with extra environment variables.
    Output Update(const std::vector<std::pair<std::string, std::string>>& env = {});
    // The arguments of that update without its log (for passes a test starts itself).
    std::vector<std::string> UpdateArgs() const;
    std::string LogText() const { return testsupport::ReadFile(log_); }

    // What of the road's own data differs between the two images ("" when nothing).
    std::string OwnDataChanged(const std::string& before, const std::string& after) const;

  private:
    const NvmRoad& road_;
    Machine machine_{Machine::kFamilies};
    std::string location_, memory_, log_, error_, package_;
    bool absent_ = false;
    int runs_ = 0;
};

// Where two flash images with two Shadow RAM banks of `bank` bytes at the start differ, each read
// through its valid bank (the one whose byte `signature` has bits 7:6 = 01), and beyond the
// banks byte for byte: "" when nowhere.
std::string BankedDifference(const std::string& expected, const std::string& after, uint32_t bank,
                             uint32_t signature);
// A flash whose Shadow RAM banks take turns (two banks of `bank` bytes at the start, the valid one
// with bits 7:6 = 01 in its byte `signature`) and whose modules take turns with a free area: an
// update writes a module into the free area and swaps the two pointer words, so two equal
// updates may leave a module in either place. A pointer word with bit 15 set counts 4 KiB units
// in bits 14:0, otherwise it is the byte offset.
struct MovingModules {
    uint32_t bank;
    uint32_t signature;
    std::vector<uint16_t> modules;  // the pointer words of the modules that move
    uint16_t freeArea;              // the free area's pointer word: its contents are no module's
    uint32_t moduleBytes;           // the bytes of each module and of the free area
    uint16_t checksum;              // the Shadow RAM's checksum word, which follows the pointers
};
// Where the images differ, read through their pointers: the valid banks word for word but the
// pointer words (and the checksum word when the pointers differ), each module where each image's
// pointer says, and the rest of the flash byte for byte. "" when nowhere.
std::string MovedDifference(const std::string& expected, const std::string& after,
                            const MovingModules& layout);

// The words of the valid Shadow RAM bank of a banked flash (empty when neither bank is valid).
std::vector<uint16_t> ValidBank(const std::string& image, uint32_t bank, uint32_t signature);
// What of the spans differs between two word images, each span's pointer read from the image it
// is looked for in ("" when nothing).
std::string SpansChanged(const std::vector<OwnSpan>& spans, const std::vector<uint16_t>& before,
                         const std::vector<uint16_t>& after);

// Where the memory `after` differs from what an update with `image` leaves on a device that
// held `before` when the update began, read as the road's layout says: "" when nowhere.
std::string ImageDifference(const ImageLayout& layout, const std::string& image,
                            const std::string& before, const std::string& after);
// The image as the memory holds it: a text image of words read into its bytes.
std::string ImageBytes(const ImageLayout& layout, const std::string& file);

// The first difference as a text, "" when none.
std::string PlainDifference(const std::string& expected, const std::string& after);

// Word i of a little-endian memory image (0xFFFF past its end).
uint16_t WordAt(const std::string& bytes, uint32_t index);
// The first word index at which the images differ, or -1.
int64_t FirstDifference(const std::string& a, const std::string& b);

}  // namespace e2e
