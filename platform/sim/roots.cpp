/*
 * Creates a machine's directory and later lists, dumps, writes and edits what is in it. Creation
 * builds a JSON description in memory from the registered models' examples, writes an image for
 * each memory it names, then machine.json, and loads the result as a Machine before the settings
 * and the system files are added. Edits of machine.json run under one named lock with
 * ROMSMITH_ROOT pointing at the directory, and read, change and rewrite the file whole. Adding a
 * fault or a capture also loads the edited machine, and puts the old bytes back when that fails.
 * Failures come back as false, with the reason in `error` when the caller passes one.
 */
#include "platform/sim/roots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/driverstore/driverstore.h"
#include "platform/sim/capture.h"
#include "platform/sim/description.h"
#include "platform/sim/device.h"
#include "platform/sim/machine.h"
#include "platform/sim/machine_files.h"

namespace fs = std::filesystem;

namespace sim {

namespace {

// AddFault, EditFunction and ClearFaults take the lock by this one name, so that their read,
// change and write of machine.json cannot interleave. The leading dot also puts a file of this
// name directly in the root among those that KeptByName reports as the machine's own.
constexpr const char* kMachineLock = ".machine.lock";

// Makes `dir` the process's root for the lifetime of the object.
class ScopedRoot {
  public:
    // The environment belongs to the whole process, so other threads see the changed root too
    // while the object lives.
    explicit ScopedRoot(const std::string& dir) {
        // Copied into a string before the setenv below, which may invalidate the pointer that
        // getenv returned.
        if (const char* p = std::getenv("ROMSMITH_ROOT")) previous_ = p;
        ::setenv("ROMSMITH_ROOT", dir.c_str(), 1);
    }
    ~ScopedRoot() {
        // A variable that was unset before is unset again, not left as an empty string.
        if (previous_)
            ::setenv("ROMSMITH_ROOT", previous_->c_str(), 1);
        else
            ::unsetenv("ROMSMITH_ROOT");
    }

  private:
    // Empty when ROMSMITH_ROOT was not set at all, which differs from set to an empty value.
    std::optional<std::string> previous_;
};

// Two upper-case digits for the low byte, so 5 gives "05". CreateRoot joins these into the "vpd"
// parameter, where the fixed width is what keeps the bytes apart.
std::string Hex2(unsigned v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Meant for 16-bit values: 0xF3A1 gives "0xF3A1", six characters and the terminator, which fit the
// eight bytes. snprintf would cut a text longer than seven characters.
std::string Hex4(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", v);
    return buf;
}

// Writes beside the target and renames over it, so a reader that opens `path` finds the old
// contents or the new ones, not a part. The target's inode changes with this, which is why
// WriteMemory does not use it for memories that may be mapped.
bool WriteWholeFile(const std::string& path, const void* data, size_t len, std::string* error) {
    std::string tmp = path + ".tmp";
    // O_NOFOLLOW: a link in the temporary file's place (a machine directory handed over with
    // machine.json.tmp leading elsewhere) is not written through; the new contents would land
    // outside the machine's directory, and the rename would leave machine.json that link.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    bool ok = fd >= 0;
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    // write may take fewer bytes than asked: of 10000 bytes, a first call that takes 4096 leaves
    // the next to start at offset 4096 with 5904 to go. An interrupted call is repeated from the
    // same place.
    while (ok && done < len) {
        ssize_t n = ::write(fd, p + done, len - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure too, since `done` would not move and the loop would not end.
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    // Some file systems report a failed write first at close, so its result decides whether the
    // rename may happen.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    // Last, when the contents are complete; a failure before this leaves `path` as it was.
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(tmp.c_str());
        if (error) *error = path + ": cannot be written: " + std::strerror(errno);
    }
    return ok;
}

// `out` is replaced on success and left alone on failure. The two messages tell a path of the
// wrong kind, such as a FIFO, from one that could not be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out, std::string* error) {
    std::string text;
    const plat::FileRead read = plat::ReadRegularFile(path, &text);
    if (read != plat::FileRead::kRead) {
        if (error)
            *error = path + (read == plat::FileRead::kNotRegular ? ": not a regular file"
                                                                 : ": cannot be read");
        return false;
    }
    out->assign(text.begin(), text.end());
    return true;
}

// Gives both forms of machine.json: the JSON as read and the parsed Description. Callers may rely
// on either only after true, since a description that fails to parse has already filled `json`.
bool LoadDescription(const std::string& dir, nlohmann::json* json, Description* desc,
                     std::string* error) {
    std::string path = dir + "/machine.json";
    if (!ReadMachineJson(path, json, error)) return false;
    std::string why;
    // ParseDescription's reason gets the path put before it here, while ReadMachineJson above is
    // handed the caller's `error` directly.
    if (!ParseDescription(*json, dir, desc, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}

// Goes from the directory to the description, the function at the location and the memory by name,
// with a message of its own for each step that fails. The result is a copy, because the
// Description it comes from is local and ends with the call.
bool FindMemory(const std::string& dir, const std::string& location, const std::string& memory,
                MemoryFile* out, std::string* error) {
    nlohmann::json json;
    Description d;
    if (!LoadDescription(dir, &json, &d, error)) return false;
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    const FunctionDesc* f = d.Find(a);
    if (!f) {
        if (error) *error = "the machine has no function at " + location;
        return false;
    }
    auto it = f->memories.find(memory);
    if (it == f->memories.end()) {
        // The names the function does have go into the message, as "flash, eeprom", or "none" when
        // the map is empty.
        std::string names;
        for (const auto& [n, m] : f->memories) names += (names.empty() ? "" : ", ") + n;
        if (error)
            *error = location + " has no memory \"" + memory +
                     "\" (it has: " + (names.empty() ? "none" : names) + ")";
        return false;
    }
    *out = it->second;
    return true;
}

}  // namespace

// The description of a machine with one host bridge and the example functions of each registered
// model that has them. The bridge must stay the first entry: CreateRoot takes functions[0] for it
// when it makes a machine without the examples.
nlohmann::json ExampleDescription() {
    RegisterBuiltinModels();
    nlohmann::json functions = nlohmann::json::array();
    functions.push_back({{"location", "0000:00:00.0"},
                         {"vendor", Hex4(kPlatformVendorId)},
                         {"device", "0x0001"},
                         {"class", "0x060000"}});
    // The next free bus for functions that do not place themselves; bus 0 holds the bridge. A
    // function with a location of its own does not advance it.
    int bus = 1;
    // The test adapter first: it stays the machine's first network function (bus 1, the first
    // connection name) whatever family models join the example.
    std::vector<std::string> names = ModelNames();
    // ModelNames returns the names in the order of a sorted map, and a stable partition keeps that
    // order for the rest. Bus numbers therefore follow from the set of models, not from the order
    // in which they were registered.
    std::stable_partition(names.begin(), names.end(),
                          [](const std::string& n) { return n == "test-adapter"; });
    for (const auto& name : names) {
        const ModelInfo* info = FindModel(name);
        if (!info || !info->example) continue;
        // A model's example is one function, or several (each on a bus of its own).
        nlohmann::json examples = info->example();
        // A single example becomes an array of one, so the loop below handles both forms; a value
        // that is neither object nor array is passed over.
        if (examples.is_object()) examples = nlohmann::json::array({examples});
        if (!examples.is_array()) continue;
        for (nlohmann::json f : examples) {
            if (!f.is_object()) continue;
            // A model may place its function itself; the others take the next bus.
            PciAddress a;
            if (!f.contains("location") || !ParseLocation(f["location"].get<std::string>(), &a)) {
                // Cleared first, since a ParseLocation that failed may have left parts of an
                // address in it.
                a = PciAddress{};
                a.bus = uint8_t(bus++);
            }
            // Written back in the canonical form, also when the model gave the location itself.
            f["location"] = FormatLocation(a);
            f["model"] = name;
            // The file name is built from the location and the memory's name: "flash" at
            // 0000:01:00.0 becomes nvm/0000-01-00.0-flash.bin. Functions at different locations so
            // get different files, and a "file" the model's example may carry is overwritten.
            if (auto mem = f.find("memories"); mem != f.end() && mem->is_object()) {
                std::string stem = FormatLocation(a);
                for (char& c : stem)
                    if (c == ':') c = '-';
                for (auto it = mem->begin(); it != mem->end(); ++it)
                    (*it)["file"] = "nvm/" + stem + "-" + it.key() + ".bin";
            }
            functions.push_back(f);
        }
    }
    return {{"dma_ram_mb", kDefaultDmaRamMiB},
            {"firmware", {{"acpi", true}, {"mcfg", true}, {"smbios", true}}},
            {"functions", functions}};
}

namespace {

// The device id of a machine.json function entry ("0x1533" or a number), if it has one.
std::optional<uint16_t> DeviceIdOfEntry(const nlohmann::json& f) {
    // Text is read as hexadecimal with or without the prefix, so "0x1533" and "1533" both give
    // 0x1533, while the JSON number 1533 is the decimal value 0x05FD. What does not fit 16 bits
    // gives no id.
    const auto it = f.find("device");
    if (it == f.end()) return std::nullopt;
    if (it->is_number_unsigned() && it->get<uint64_t>() <= 0xFFFF)
        return static_cast<uint16_t>(it->get<uint64_t>());
    if (!it->is_string()) return std::nullopt;
    const std::string text = it->get<std::string>();
    char* end = nullptr;
    // strtoul reports an overflow through errno and leaves it alone on success, so an old value
    // must not remain.
    errno = 0;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    // An empty text needs its own test, because there `end` already points at the terminator.
    // Trailing characters, as in "0x1533z", leave `end` on the first of them and are refused.
    if (text.empty() || *end != '\0' || errno != 0 || value > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(value);
}

}  // namespace

bool MakeExampleImage(const std::string& model, const std::string& memory,
                      const nlohmann::json& params, std::vector<uint8_t>* image,
                      std::string* error) {
    // Without a device id the first example function that has the memory is used as it stands,
    // with its own id.
    return MakeExampleImage(model, memory, params, std::nullopt, image, error);
}

// Picks an example function of the model, puts the wanted device id and the caller's params into a
// copy of it, and lets the model make the image from that entry. No machine directory is needed or
// touched.
bool MakeExampleImage(const std::string& model, const std::string& memory,
                      const nlohmann::json& params, std::optional<uint16_t> device,
                      std::vector<uint8_t>* image, std::string* error) {
    RegisterBuiltinModels();
    const ModelInfo* info = FindModel(model);
    if (info == nullptr || !info->example) {
        if (error) *error = "no model \"" + model + "\" with an example function";
        return false;
    }
    if (!info->makeImage) {
        if (error) *error = "model \"" + model + "\" makes no images";
        return false;
    }
    if (!params.is_object()) {
        if (error) *error = "the params are not a JSON object";
        return false;
    }
    nlohmann::json examples = info->example();
    if (!examples.is_array()) examples = nlohmann::json::array({examples});
    // Of several example functions, the first that has the memory; given a device id, the first
    // of that id that has it, if there is one.
    const auto hasMemory = [&](const nlohmann::json& e) {
        // The tests for presence come first: operator[] on a const JSON object must not be given a
        // key that is absent.
        return e.is_object() && e.contains("memories") && e["memories"].is_object() &&
               e["memories"].contains(memory);
    };
    // Starts as an empty object, which has no memories, so the same test after the loop tells
    // whether an example was found.
    nlohmann::json f = nlohmann::json::object();
    for (const nlohmann::json& e : examples)
        if (hasMemory(e)) {
            f = e;
            break;
        }
    if (!hasMemory(f)) {
        if (error) *error = "the example of \"" + model + "\" has no memory \"" + memory + "\"";
        return false;
    }
    if (device) {
        char id[8];
        std::snprintf(id, sizeof id, "0x%04X", *device);
        // Set by an example function with the wanted id even when it lacks the memory, since it
        // answers whether the model knows the id, not which entry is used.
        bool example = false;
        for (const nlohmann::json& e : examples) {
            // An entry without a readable id compares as an empty optional and so never equals the
            // wanted one.
            if (DeviceIdOfEntry(e) != device) continue;
            example = true;
            if (hasMemory(e)) {
                // When no entry of this id has the memory, `f` stays the first choice from above
                // and takes the new id below.
                f = e;
                break;
            }
        }
        std::string why;
        // A model with an imageDevice function decides by it alone, so it can accept ids that none
        // of its examples carry. For other models the id must be one of an example: with examples
        // of 0x1533 alone, 0x1534 is refused.
        if (info->imageDevice ? !info->imageDevice(*device, &why) : !example) {
            if (error) {
                *error = "model \"" + model + "\" makes no image of device " + id;
                if (!why.empty()) *error += ": " + why;
            }
            return false;
        }
        // Replaces the entry's own id, so that the image maker sees the one that was asked for.
        f["device"] = id;
    }
    if (!f.contains("params") || !f["params"].is_object()) f["params"] = nlohmann::json::object();
    // Merged key by key: a caller's value wins over the example's, and the example's other params
    // stay.
    for (auto it = params.begin(); it != params.end(); ++it) f["params"][it.key()] = it.value();
    std::string why;
    // Stays false when makeImage throws, so a wrong type ends in the same message as a refusal.
    // Exceptions other than the JSON library's pass through to the caller.
    bool made = false;
    try {
        made = info->makeImage(memory, f, image, &why);
    } catch (const nlohmann::json::exception& e) {
        // A params value of another type than the image maker reads (simctl image --params
        // '{"mac": 1}') is refused as a model refuses it (machine.cpp), not thrown on.
        why = WrongTypeMessage(e);
    }
    if (!made) {
        if (error) *error = model + " memory " + memory + ": " + why;
        return false;
    }
    return true;
}

namespace {

// ---- The repair programs' boards ----------------------------------------------------------

struct BoardModel {
    const char* name;
    // Goes into the function's "subsystem" entry through Hex4, so 0xB07A is stored as the text
    // "0xB07A".
    uint16_t subsystem;
    uint8_t macByte;  // the fourth byte of the boards' MAC addresses
};
// A new board needs more than a row here: ParseRepairBoard spells the names out in its message,
// and RepairBoardVpd treats whatever is not fennick-plain as a vornak.
constexpr BoardModel kBoards[] = {
    {"fennick-plain", 0xF3A1, 0xF3},
    {"vornak", 0xB07A, 0xB0},
};
// "placeholder-serial" changes a value before the VPD is built, so its checksum still holds.
// "swapped" and "undecodable" alter the finished bytes, and "good" leaves them alone. The message
// in ParseRepairBoard repeats this list.
constexpr const char* kVpdStates[] = {"good", "swapped", "undecodable", "placeholder-serial"};
// Ten characters, as long as a vornak serial, so that board's layout does not move. A
// fennick-plain serial has twelve, which makes its VPD two bytes shorter in this state.
constexpr const char* kPlaceholderSerial = "~QX-SER--~";

// An exact, case-sensitive match. The pointer leads into the constant table and stays valid for
// the life of the program; null means the name is unknown.
const BoardModel* FindBoard(const std::string& name) {
    for (const BoardModel& b : kBoards)
        if (name == b.name) return &b;
    return nullptr;
}

// A VPD of the PCI format: the identifier string, the read-only keywords with "RV" (one
// checksum byte), the read-write keywords, the end tag. `firstReadOnly` is set to the offset
// of the first read-only keyword.
using Keywords = std::vector<std::pair<std::string, std::string>>;
// The order of the steps matters, because the checksum in "RV" covers what stands before it and so
// must be computed before the read-write part is added. `firstReadOnly` must not be null.
std::vector<uint8_t> BuildVpd(const std::string& name, const Keywords& readOnly,
                              const Keywords& readWrite, size_t* firstReadOnly) {
    std::vector<uint8_t> b;
    // The header of a large item: the tag, then the length as 16 bits with the low byte first, so
    // 101 is stored as 65 00 in hexadecimal.
    auto item = [&](uint8_t tag, size_t length) {
        b.push_back(tag);
        b.push_back(static_cast<uint8_t>(length));
        b.push_back(static_cast<uint8_t>(length >> 8));
    };
    // The keyword's two characters, one length byte and the value. With a single length byte a
    // value may hold at most 255 bytes; a longer one would have its length cut here while `length`
    // below counted it whole.
    auto keywords = [&](const Keywords& list) {
        for (const auto& [keyword, value] : list) {
            b.push_back(static_cast<uint8_t>(keyword[0]));
            b.push_back(static_cast<uint8_t>(keyword[1]));
            b.push_back(static_cast<uint8_t>(value.size()));
            b.insert(b.end(), value.begin(), value.end());
        }
    };
    // Three bytes of header for each keyword besides its value: "PN" with the 11 characters of
    // "FP1-0042-00" takes 14.
    auto length = [](const Keywords& list) {
        size_t n = 0;
        for (const auto& kv : list) n += 3 + kv.second.size();
        return n;
    };
    item(0x82, name.size());
    b.insert(b.end(), name.begin(), name.end());
    // The 4 is the "RV" entry: two letters, its length byte and the checksum. For a good
    // fennick-plain board this is 36 + 4 = 40.
    item(0x90, length(readOnly) + 4);
    *firstReadOnly = b.size();
    keywords(readOnly);
    // The 1 is the length of RV's value. It has to be in place before the sum is taken, since the
    // sum includes it.
    b.insert(b.end(), {'R', 'V', 1});
    uint8_t sum = 0;
    for (uint8_t byte : b) sum = static_cast<uint8_t>(sum + byte);
    // The negated sum makes the bytes from the first tag through this one add up to zero modulo
    // 256: a sum of 0x3C gives 0xC4.
    b.push_back(static_cast<uint8_t>(-sum));
    item(0x91, length(readWrite));
    keywords(readWrite);
    b.push_back(0x78);
    return b;
}

// "02:7a:5c:b0:00:01" becomes "027A5CB00001". The cast is needed because toupper is undefined for
// negative char values.
std::string MacDigits(const std::string& mac) {
    std::string digits;
    for (char c : mac)
        if (c != ':') digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return digits;
}

}  // namespace

// Splits "board" or "board:state" at the first colon. `out` is filled before the checks, so after
// false it holds the refused names.
bool ParseRepairBoard(const std::string& text, RepairBoardSpec* out, std::string* error) {
    const size_t colon = text.find(':');
    // Without a colon the position is npos and substr takes the whole text: "vornak" means a good
    // VPD. "vornak:" gives an empty state, which matches none and is refused.
    out->board = text.substr(0, colon);
    out->vpd = colon == std::string::npos ? "good" : text.substr(colon + 1);
    if (FindBoard(out->board) == nullptr) {
        if (error) *error = "no board \"" + out->board + "\" (boards: fennick-plain, vornak)";
        return false;
    }
    for (const char* state : kVpdStates)
        if (out->vpd == state) return true;
    if (error)
        *error = "no VPD state \"" + out->vpd +
                 "\" (states: good, swapped, undecodable, placeholder-serial)";
    return false;
}

// `n` counts boards of one kind from zero and the last byte is n + 1, so the first fennick-plain
// gets 02:7a:5c:f3:00:01. That byte wraps, so the addresses of one kind are distinct for the first
// 256 boards.
std::string RepairBoardMac(const RepairBoardSpec& spec, uint32_t n) {
    const BoardModel* board = FindBoard(spec.board);
    char mac[32];
    std::snprintf(mac, sizeof mac, "02:7a:5c:%02x:00:%02x", board != nullptr ? board->macByte : 0,
                  static_cast<unsigned>(n + 1) & 0xFF);
    return mac;
}

// Builds the contents for the board from its kind and number, then damages them as the state asks.
// The same spec and `n` give the same bytes, and the address in them is the one RepairBoardMac
// returns.
bool RepairBoardVpd(const RepairBoardSpec& spec, uint32_t n, std::vector<uint8_t>* bytes,
                    std::string* error) {
    // The spec may have been filled in by hand, so it goes through the parser once more; the
    // result itself is not used. This has to come first, because the branches below take a name
    // other than fennick-plain for a vornak.
    RepairBoardSpec checked;
    if (!ParseRepairBoard(spec.board + ":" + spec.vpd, &checked, error)) return false;
    // The vornak puts these twelve digits into V4 and, without the first two, into SN:
    // 027A5CB00001 gives the serial 7A5CB00001.
    const std::string mac = MacDigits(RepairBoardMac(spec, n));
    const bool placeholder = spec.vpd == "placeholder-serial";
    size_t firstReadOnly = 0;
    if (spec.board == "fennick-plain") {
        // As shipped, its items are not laid out on 4-byte units.
        char serial[16];
        // Three letters and nine digits, as in FPL000000001 for the first board. Even a ten-digit
        // number would fit the buffer with its terminator.
        std::snprintf(serial, sizeof serial, "FPL%09u", n + 1);
        *bytes = BuildVpd("Fennick Plain Gigabit Server Adapter",
                          {{"PN", "FP1-0042-00"},
                           {"EC", "B-03"},
                           {"SN", placeholder ? kPlaceholderSerial : serial}},
                          {{"V3", "2.4"}, {"YA", "N/A"}}, &firstReadOnly);
    } else {
        // As its maker lays it out: every item a whole number of 4-byte units.
        *bytes = BuildVpd("Vornak Gigabit Server Adapter 2 Ports",
                          {{"PN", "640125-001"},
                           {"EC", "A-5120"},
                           {"SN", placeholder ? kPlaceholderSerial : mac.substr(2)},
                           {"V0", "2-port Gigabit Server Adapter LP"},
                           {"V2", "5230"},
                           {"V4", mac},
                           {"V5", "0A"}},
                          {{"V1", "1.2.05"},
                           {"V3", "4.0.12"},
                           {"V6", "2.1.30"},
                           {"YA", "N/A"},
                           {"YB", "xxxxxxxxxxxxxxxx"},
                           {"YC", std::string("xxxxxxxxxxxxxxxx\0\0", 18)}},
                          &firstReadOnly);
    }
    // Eight bytes from the first read-only keyword on become 0xFF: its name, its length and five
    // bytes of its value. The tags and lengths of the items around it stay, but a reader of the
    // keywords meets a length of 255, more than the section holds.
    if (spec.vpd == "undecodable")
        std::fill_n(bytes->begin() + static_cast<std::ptrdiff_t>(firstReadOnly), 8, 0xFF);
    // Exchanges the two bytes of each 16-bit word: a fennick-plain starts with 82 24 00 46 and
    // becomes 24 82 46 00.
    if (spec.vpd == "swapped") {
        // The last byte needs a partner: a good vornak VPD has 221 bytes and is padded to 222.
        if (bytes->size() % 2 != 0) bytes->push_back(0x00);
        for (size_t i = 0; i + 1 < bytes->size(); i += 2) std::swap((*bytes)[i], (*bytes)[i + 1]);
    }
    return true;
}

bool CreateExampleRoot(const std::string& dir, std::string* error) {
    return CreateRoot(dir, true, {}, error);
}

bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                std::string* error) {
    return CreateRoot(dir, example, boards, false, error);
}

bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                bool cabledPair, std::string* error) {
    return CreateRoot(dir, example, boards, cabledPair, false, error);
}

// Builds the description in memory, writes the memory images, then machine.json, then checks that
// the machine loads, and adds the settings and the system files last. From the creation of the
// directories on, failures go through `fail`, which takes back what was made.
bool CreateRoot(const std::string& dir, bool example, const std::vector<RepairBoardSpec>& boards,
                bool cabledPair, bool diagnostics, std::string* error) {
    std::error_code ec;
    // An empty name would put the machine's files at the file system's root.
    if (dir.empty()) {
        if (error) *error = "the root needs a directory, not an empty name";
        return false;
    }
    // A directory that already holds a machine is refused before anything is created or written.
    if (fs::exists(dir + "/machine.json", ec)) {
        if (error) *error = dir + " already holds a machine (machine.json)";
        return false;
    }
    // Both answers must be taken before create_directories below makes the directories, or `fail`
    // could not tell which of them it may remove.
    bool existed = fs::exists(dir, ec);
    bool nvmExisted = fs::exists(dir + "/nvm", ec);
    fs::create_directories(dir + "/nvm", ec);
    if (ec) {
        if (error) *error = dir + ": cannot be created: " + ec.message();
        return false;
    }
    std::vector<std::string> made;
    // Removes the files written so far, then nvm/ if this call made it, and the whole directory if
    // that was new. It returns false so that callers can write `return fail(...)`. A path has to
    // be added to `made` once its file is written, or it stays behind in a directory that existed
    // before.
    auto fail = [&](const std::string& message) {
        for (const auto& p : made) fs::remove(p, ec);
        if (!nvmExisted) fs::remove(dir + "/nvm", ec);
        if (!existed) fs::remove_all(dir, ec);
        if (error) *error = message;
        return false;
    };

    // This call also registers the built-in models, which the FindModel calls below depend on.
    nlohmann::json desc = ExampleDescription();
    if (!example) {
        // Copied out first, since the assignment on the next line destroys the array it stands in.
        nlohmann::json bridge = desc["functions"][0];
        desc["functions"] = nlohmann::json::array({bridge});
    }
    {
        // Null when no such model is registered. That matters just for boards and the cabled pair,
        // which then fail with a message; other machines are made without it.
        const ModelInfo* gigabit = FindModel("gqb-controller");
        // Raised to the highest bus in use, so that added functions go behind it: with the bridge
        // alone it stays 0 and the first board gets bus 1.
        int bus = 0;
        for (const auto& f : desc["functions"]) {
            PciAddress a;
            if (ParseLocation(f["location"].get<std::string>(), &a))
                bus = std::max(bus, int(a.bus));
        }
        // An EEPROM-only port of the model's example functions (the one whose NVM is an
        // EEPROM), on the next bus with its memory files named after it; null when none.
        auto eepromOnlyPort = [&]() -> nlohmann::json {
            if (gigabit == nullptr || !gigabit->example) return nullptr;
            nlohmann::json f = gigabit->example();
            if (f.is_array()) {
                // Stays null when no function of the array qualifies. The null is returned before
                // a bus number is taken, and the callers turn it into a failure.
                nlohmann::json chosen;
                for (const auto& e : f)
                    if (e.contains("memories") && e["memories"].contains("eeprom") &&
                        !e["memories"].contains("flash")) {
                        chosen = e;
                        break;
                    }
                f = chosen;
            }
            if (f.is_null()) return f;
            PciAddress a;
            // Each call takes a bus of its own, so the order of the calls decides the locations.
            a.bus = uint8_t(++bus);
            f["location"] = FormatLocation(a);
            f["model"] = "gqb-controller";
            std::string stem = FormatLocation(a);
            for (char& c : stem)
                if (c == ':') c = '-';
            for (auto it = f["memories"].begin(); it != f["memories"].end(); ++it)
                (*it)["file"] = "nvm/" + stem + "-" + it.key() + ".bin";
            return f;
        };
        // Counts the boards of each kind. Inside this block the name hides the list of written
        // files, but `fail` was defined outside and still works on that list.
        std::map<std::string, uint32_t> made;
        for (const RepairBoardSpec& spec : boards) {
            const BoardModel* board = FindBoard(spec.board);
            if (gigabit == nullptr || !gigabit->example || board == nullptr)
                return fail("no gigabit model for the board " + spec.board);
            // Numbered per kind from zero: fennick-plain, fennick-plain, vornak get 0, 1 and 0.
            // The two zeros do not clash, since the kinds differ in the fourth byte of the MAC
            // address.
            const uint32_t n = made[spec.board]++;
            std::vector<uint8_t> vpd;
            std::string why;
            if (!RepairBoardVpd(spec, n, &vpd, &why)) return fail(why);
            std::string hex;
            // Two digits a byte, so the 98 bytes of a good fennick-plain VPD become a text of 196
            // characters.
            for (uint8_t byte : vpd) hex += Hex2(byte);
            // The boards are EEPROM-only ports.
            nlohmann::json f = eepromOnlyPort();
            if (f.is_null()) return fail("no EEPROM-only gigabit port for " + spec.board);
            f["subsystem_vendor"] = "0x7A5C";
            f["subsystem"] = Hex4(board->subsystem);
            // From the same spec and number as the VPD above, so that the port's address agrees
            // with the one a vornak VPD carries in V4.
            f["params"]["mac"] = RepairBoardMac(spec, n);
            f["params"]["vpd"] = hex;
            desc["functions"].push_back(f);
        }
        if (cabledPair) {
            // The elements of a braced list are evaluated in order, so the first port has the
            // lower bus.
            nlohmann::json pair[2] = {eepromOnlyPort(), eepromOnlyPort()};
            if (pair[0].is_null() || pair[1].is_null())
                return fail("no EEPROM-only gigabit port for the cabled pair");
            // Both ports must exist before this loop, as each one names the other's location as
            // its peer. With the bridge and the pair alone these are 0000:01:00.0 and
            // 0000:02:00.0, and the serials end in 1 and 2.
            for (int i = 0; i < 2; ++i) {
                pair[i]["params"]["mac"] = kCabledPairMacs[i];
                pair[i]["params"]["serial"] = std::string("KV62D100000") + char('1' + i);
                pair[i]["params"]["peer"] = pair[1 - i]["location"];
            }
            desc["functions"].push_back(pair[0]);
            desc["functions"].push_back(pair[1]);
        }
        if (diagnostics) {
            // The models are gathered once and not added to below, so several diagnostic functions
            // of one new model are all taken. The bridge has no model and enters as an empty name,
            // so a diagnostic function without a model is passed over.
            std::set<std::string> models, locations;
            for (const auto& f : desc["functions"]) {
                models.insert(f.value("model", ""));
                locations.insert(f["location"].get<std::string>());
            }
            for (nlohmann::json f : DiagnosticsFunctions()) {
                // One adapter of a family: the example's own switch host stays the only one.
                if (models.count(f.value("model", "")) != 0) continue;
                PciAddress a;
                if (!f.contains("location") ||
                    !ParseLocation(f["location"].get<std::string>(), &a) ||
                    locations.count(f["location"].get<std::string>()) != 0) {
                    // The function's own place is missing, unreadable or taken, so it moves to the
                    // next bus.
                    a = PciAddress{};
                    a.bus = uint8_t(++bus);
                }
                f["location"] = FormatLocation(a);
                // Noted at once, so that a later function of the list that asks for the same place
                // is moved.
                locations.insert(FormatLocation(a));
                std::string stem = FormatLocation(a);
                for (char& c : stem)
                    if (c == ':') c = '-';
                if (f.contains("memories"))
                    for (auto it = f["memories"].begin(); it != f["memories"].end(); ++it)
                        (*it)["file"] = "nvm/" + stem + "-" + it.key() + ".bin";
                desc["functions"].push_back(f);
            }
        }
    }
    // Writes a file for each memory in the description, whichever step above added its function.
    // The bridge has no memories and is passed over.
    for (const auto& f : desc["functions"]) {
        auto mem = f.find("memories");
        if (mem == f.end()) continue;
        const ModelInfo* info = FindModel(f.value("model", ""));
        for (auto it = mem->begin(); it != mem->end(); ++it) {
            std::string where = f["location"].get<std::string>() + " memory " + it.key();
            // The size may be a number or a text. Base 0 lets the text choose its own base, so
            // "0x200" and "512" both give 512. Whatever yields no size stays 0 and is refused
            // below.
            uint64_t size = 0;
            const auto& s = (*it)["size"];
            if (s.is_number_integer() && s.get<int64_t>() > 0)
                size = s.get<uint64_t>();
            else if (s.is_string())
                size = std::strtoull(s.get<std::string>().c_str(), nullptr, 0);
            // The upper limit is 16 GiB. It is tested before the image is made, so a wild size
            // does not turn into an allocation.
            if (size == 0 || size > (1ull << 34))
                return fail(where + ": the model's example has no size");
            std::vector<uint8_t> image;
            std::string why;
            // A model that makes images must return exactly the stated size, which is what
            // DumpMemory and WriteMemory later hold the file to. Without an image maker the memory
            // starts as 0xFF throughout.
            if (info && info->makeImage) {
                if (!info->makeImage(it.key(), f, &image, &why)) return fail(where + ": " + why);
                if (image.size() != size)
                    return fail(where + ": the model made an image of " +
                                std::to_string(image.size()) + " bytes, not " +
                                std::to_string(size));
            } else {
                image.assign(size, 0xFF);
            }
            std::string path = dir + "/" + (*it)["file"].get<std::string>();
            if (!WriteWholeFile(path, image.data(), image.size(), &why)) return fail(why);
            // Added after the write succeeded; WriteWholeFile removes its own temporary file when
            // it fails.
            made.push_back(path);
        }
    }
    // Written after the images, so the load below finds the files that the description names.
    std::string text = desc.dump(2) + "\n";
    std::string why;
    if (!WriteWholeFile(dir + "/machine.json", text.data(), text.size(), &why)) return fail(why);
    made.push_back(dir + "/machine.json");
    // The loaded machine is dropped at once; the call is there to prove that the description and
    // the images fit together.
    if (!Machine::Load(dir + "/machine.json", &why))
        return fail("the example machine does not load: " + why);
    {
        // SetRootSetting takes no directory and works on the process's root, so that has to be
        // this one for the call. The block ends the change before the system files, which are
        // given `dir` directly.
        ScopedRoot root(dir);
        if (!plat::SetRootSetting("administrator", "true"))
            return fail(dir + "/settings.json: cannot be written");
    }
    // From here on a failure has to take the settings file back as well.
    made.push_back(dir + "/settings.json");
    // The Windows installation of the machine: the drivers directory and the driver-store tool.
    bool cExisted = fs::exists(dir + "/C", ec);
    // A failed installation may leave part of the tree, which is removed when C/ was not there
    // before this call.
    if (!driverstore::InstallSystemFiles(dir, &why)) {
        if (!cExisted) fs::remove_all(dir + "/C", ec);
        return fail(why);
    }
    return true;
}

// Works from the description alone, without loading a Machine, so no model is created. `out` is
// cleared once the description has been read; a failure leaves the caller's old list.
bool ListRoot(const std::string& dir, std::vector<FunctionSummary>* out, std::string* error) {
    nlohmann::json json;
    Description d;
    if (!LoadDescription(dir, &json, &d, error)) return false;
    out->clear();
    for (const auto& f : d.functions) {
        FunctionSummary s;
        s.location = f.location;
        s.vendor = f.vendor;
        s.device = f.device;
        s.subsystemVendor = f.subsystemVendor;
        s.subsystem = f.subsystem;
        s.revision = f.revision;
        s.classCode = f.classCode;
        s.model = f.model;
        s.faults = f.faults;
        // The file name is given as machine.json states it, not as the resolved path that
        // DumpMemory opens.
        for (const auto& [name, m] : f.memories)
            s.memories.push_back({name, m.spec.value("file", ""), m.size});
        out->push_back(std::move(s));
    }
    return true;
}

// Prints the 4096 bytes of configuration space of each function, in the form of a hexadecimal
// lspci dump. It works on a Machine of its own that it loads here, and `sizing` writes to that
// one's registers before they are read.
bool ConfigSpaceText(const std::string& dir, bool sizing, std::string* text, std::string* error) {
    std::unique_ptr<Machine> m = Machine::Load(dir + "/machine.json", error);
    if (!m) return false;
    text->clear();
    char buf[64];
    for (const PciAddress& a : m->Functions()) {
        const FunctionDesc* f = m->description().Find(a);
        if (sizing) {
            // A bridge header has two base address registers, at 0x10 and 0x14, where an ordinary
            // function has six, up to 0x24. What follows the two in a bridge is its bus numbers
            // and windows, which must not be overwritten. Writing all ones makes a register show
            // its size mask when read.
            const uint32_t bars = f->bridge ? 2 : 6;
            for (uint32_t i = 0; i < bars; ++i) m->ConfigWrite(a, 0x10 + 4 * i, 4, 0xFFFFFFFF);
            // The SR-IOV capability holds six more registers for the virtual functions, from 0x24
            // after its start: with the capability at 0x160 these are 0x184 to 0x198.
            for (const CapDesc& c : f->extCaps)
                if (c.type == "sriov")
                    for (uint32_t i = 0; i < 6; ++i)
                        m->ConfigWrite(a, c.offset + 0x24 + 4 * i, 4, 0xFFFFFFFF);
        }
        uint8_t bytes[4096];
        for (uint32_t o = 0; o < sizeof bytes; o += 4) {
            uint32_t v = m->ConfigRead(a, o, 4);
            // On a little-endian host this puts the low byte of each register at the lowest
            // offset, so bytes[1] and bytes[0] are the high and low byte of the vendor id.
            std::memcpy(bytes + o, &v, 4);
        }
        // Address, class, then vendor and device, with the high byte of each printed first. The
        // example's bridge, of class 0x060000, shows 0600 here.
        std::snprintf(buf, sizeof buf, "%04x:%02x:%02x.%x %02x%02x: %02x%02x:%02x%02x", a.segment,
                      a.bus, a.device, a.function, bytes[0x0B], bytes[0x0A], bytes[1], bytes[0],
                      bytes[3], bytes[2]);
        *text += buf;
        // Revision zero is left out, as lspci does.
        if (bytes[0x08] != 0) {
            std::snprintf(buf, sizeof buf, " (rev %02x)", bytes[0x08]);
            *text += buf;
        }
        *text += "\n";
        // The width is a minimum, so the offsets run from 00 and f0 on to 100 and ff0 without
        // being cut.
        for (uint32_t o = 0; o < sizeof bytes; o += 16) {
            std::snprintf(buf, sizeof buf, "%02x:", o);
            *text += buf;
            for (uint32_t i = 0; i < 16; ++i) {
                std::snprintf(buf, sizeof buf, " %02x", bytes[o + i]);
                *text += buf;
            }
            *text += "\n";
        }
        *text += "\n";
    }
    return true;
}

// Copies a memory's file out of the machine's directory, after checking that it has the size the
// description gives it.
bool DumpMemory(const std::string& dir, const std::string& location, const std::string& memory,
                const std::string& file, std::string* error) {
    MemoryFile m;
    if (!FindMemory(dir, location, memory, &m, error)) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(m.path, &data, error)) return false;
    if (data.size() != m.size) {
        if (error)
            *error = m.path + ": holds " + std::to_string(data.size()) + " bytes, not " +
                     std::to_string(m.size);
        return false;
    }
    // Only a regular file (or a new one), as simctl image takes: the dump is renamed into place,
    // which would put a regular file in the place of a FIFO or a device (/dev/full, as root).
    std::error_code ec;
    // Both tests follow links. A link to a regular file therefore passes, and the rename then
    // replaces the link itself and leaves the file it led to alone.
    if (fs::exists(file, ec) && !fs::is_regular_file(file, ec)) {
        if (error) *error = file + ": not a regular file";
        return false;
    }
    return WriteWholeFile(file, data.data(), data.size(), error);
}

// Replaces the contents of a memory with those of `file`, which must be a regular file of exactly
// the memory's size. The sizes are compared before the memory is opened for writing, so a wrong
// file changes nothing.
bool WriteMemory(const std::string& dir, const std::string& location, const std::string& memory,
                 const std::string& file, std::string* error) {
    MemoryFile m;
    if (!FindMemory(dir, location, memory, &m, error)) return false;
    std::vector<uint8_t> data;
    if (!ReadWholeFile(file, &data, error)) return false;
    if (data.size() != m.size) {
        if (error)
            *error = file + " holds " + std::to_string(data.size()) + " bytes, but memory \"" +
                     memory + "\" of " + location + " holds " + std::to_string(m.size);
        return false;
    }
    // In place: a process that has the memory mapped sees the new contents.
    int fd = ::open(m.path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = m.path + ": cannot be opened: " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        // Each call names its offset, so a short write is continued at `done` whatever the
        // descriptor's own position is.
        ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += size_t(n);
    }
    if (::close(fd) != 0) ok = false;
    if (!ok && error) *error = m.path + ": cannot be written: " + std::strerror(errno);
    return ok;
}

namespace {

// The entry of machine.json's "functions" at that location; null when there is none.
nlohmann::json* FunctionAt(nlohmann::json* json, const PciAddress& a) {
    if (!json->contains("functions") || !(*json)["functions"].is_array()) return nullptr;
    // Compares parsed addresses, not texts, so two spellings of one location match. Entries that
    // cannot be read are passed over. The pointer leads into `json` and holds as long as the array
    // is not changed in size.
    for (auto& f : (*json)["functions"]) {
        PciAddress fa;
        if (f.is_object() && f.contains("location") && f["location"].is_string() &&
            ParseLocation(f["location"].get<std::string>(), &fa) && fa == a)
            return &f;
    }
    return nullptr;
}

}  // namespace

// Tries the fault on a loaded machine first, then records it in machine.json, then loads the
// machine again with it. A fault that the model refuses never reaches the file.
bool AddFault(const std::string& dir, const std::string& location, const std::string& spec,
              std::string* error) {
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    // The locked function returns nothing, so its early returns report through this: it stays
    // false until the whole edit has succeeded.
    bool ok = false;
    // Before the lock is taken, because WithRootLock is given a name and no directory. It also
    // outlives the lock, so the root does not change while the lock is held.
    ScopedRoot root(dir);
    bool locked = plat::WithRootLock(kMachineLock, [&] {
        std::string path = dir + "/machine.json";
        auto machine = Machine::Load(path, error);
        if (!machine) return;
        if (!machine->Config(a)) {
            if (error) *error = "the machine has no function at " + location;
            return;
        }
        Device* device = machine->Front(a);
        // Model(a) is only tested for being there; the fault itself goes to the device that
        // Front(a) returned.
        if (!machine->Model(a)) {
            if (error) *error = location + " has no model, so it takes no faults";
            return;
        }
        std::string why;
        if (!device->InjectFault(spec, &why)) {
            // A model may refuse without a reason, in which case the message names the fault
            // instead.
            if (error)
                *error =
                    location + ": " + (why.empty() ? "the model refuses the fault " + spec : why);
            return;
        }
        // The trial machine ends before machine.json is rewritten, so the load further down starts
        // from the files alone.
        machine.reset();
        nlohmann::json json;
        if (!ReadMachineJson(path, &json, error)) return;
        if (nlohmann::json* found = FunctionAt(&json, a)) {
            nlohmann::json& f = *found;
            if (!f.contains("faults")) f["faults"] = nlohmann::json::array();
            f["faults"].push_back(spec);
            std::string text = json.dump(2) + "\n";
            std::string before;
            {
                // The raw bytes, not the parsed JSON, so that putting them back also restores the
                // file's own layout.
                std::ifstream in(path, std::ios::binary);
                before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
            if (!WriteWholeFile(path, text.data(), text.size(), error)) return;
            // The machine must still load with the fault in its description; else put it back.
            std::string why;
            if (!Machine::Load(path, &why)) {
                // No error is asked for here, so that the reason the load failed stays the one
                // reported.
                WriteWholeFile(path, before.data(), before.size(), nullptr);
                if (error) *error = "the machine does not load with this fault: " + why;
                return;
            }
            ok = true;
            return;
        }
        if (error) *error = "the machine has no function at " + location;
    });
    // The reasons set inside the locked function apply when the lock was taken; this covers the
    // case where it was not.
    if (!locked && error) *error = dir + ": cannot take the machine's lock";
    return locked && ok;
}

namespace {

// Runs `change` on the function's entry in machine.json under the machine's lock and writes the
// result; `check` (may be empty) then judges the machine it loads, and when it refuses (or the
// machine does not load) machine.json is put back as it was.
bool EditFunction(
    const std::string& dir, const std::string& location,
    const std::function<bool(nlohmann::json& f, std::string* error)>& change,
    const std::function<bool(Machine& m, const std::string& canonical, std::string* error)>& check,
    std::string* error) {
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    bool ok = false;
    ScopedRoot root(dir);
    bool locked = plat::WithRootLock(kMachineLock, [&] {
        const std::string path = dir + "/machine.json";
        nlohmann::json json;
        if (!ReadMachineJson(path, &json, error)) return;
        nlohmann::json* f = FunctionAt(&json, a);
        if (f == nullptr) {
            if (error) *error = "the machine has no function at " + location;
            return;
        }
        // Read under the same lock as the JSON above, so both describe the same state of the file.
        std::string before;
        {
            std::ifstream in(path, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        // A refused change ends here, with machine.json not yet written.
        if (!change(*f, error)) return;
        const std::string text = json.dump(2) + "\n";
        if (!WriteWholeFile(path, text.data(), text.size(), error)) return;
        // Without a check the edited machine is not loaded at all, so ClearCapture also works on a
        // machine that does not load.
        if (check) {
            std::string why;
            auto machine = Machine::Load(path, &why);
            // The check gets the location in its canonical form, which can differ from the
            // caller's spelling of it.
            if (!machine || !check(*machine, FormatLocation(a), &why)) {
                WriteWholeFile(path, before.data(), before.size(), nullptr);
                if (error) *error = why;
                return;
            }
        }
        ok = true;
    });
    if (!locked && error) *error = dir + ": cannot take the machine's lock";
    return locked && ok;
}

}  // namespace

// Checks the file name first, then stores it as the function's "capture" parameter, and keeps the
// edit only if the loaded machine really holds the capture.
bool SetCapture(const std::string& dir, const std::string& location, const std::string& file,
                std::string* stored, std::string* error) {
    std::error_code ec;
    if (file.empty()) {
        if (error) *error = "capture needs a file name";
        return false;
    }
    // Made absolute so that the name does not depend on the directory a later process runs in.
    // Dots are resolved in the text: "caps/../out.pcap" given in /work becomes /work/out.pcap.
    const std::filesystem::path path = std::filesystem::absolute(file, ec).lexically_normal();
    // The file itself need not exist yet, but its directory must, and the name must not be that of
    // a directory.
    if (ec || !std::filesystem::is_directory(path.parent_path(), ec) ||
        std::filesystem::is_directory(path, ec)) {
        if (error) *error = file + ": not a file in an existing directory";
        return false;
    }
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        if (error) *error = file + ": not a regular file (a FIFO or a device is never written)";
        return false;
    }
    // This one text is judged, stored and later asked of CaptureHeld, so the three cannot mean
    // different names.
    const std::string absolute = path.string();
    {
        // Never over a file the machine keeps (its description, state, NVM or drive).
        nlohmann::json json;
        if (!ReadMachineJson(dir + "/machine.json", &json, error)) return false;
        const std::string what = MachineFileAt(dir, json, absolute);
        if (!what.empty()) {
            if (error) *error = KeptFileRefusal(file, what);
            return false;
        }
    }
    auto change = [&](nlohmann::json& f, std::string* why) {
        // A function without a model, such as the example's bridge, is refused before the file is
        // touched.
        if (!f.contains("model")) {
            if (why) *why = location + " has no model, so it carries no frames";
            return false;
        }
        if (!f.contains("params") || !f["params"].is_object())
            f["params"] = nlohmann::json::object();
        f["params"]["capture"] = absolute;
        return true;
    };
    auto check = [&](Machine& machine, const std::string& canonical, std::string* why) {
        // A model made when its function is first used is made now: its port takes the file.
        PciAddress a;
        // Called for its effect and not its result.
        if (ParseLocation(canonical, &a)) machine.Model(a);
        // Loading alone proves nothing, since a model may ignore the parameter. When the capture
        // is not held for this location, EditFunction puts machine.json back.
        if (CaptureHeld(absolute, canonical)) return true;
        if (why) *why = location + ": its model has no port whose frames could be captured";
        return false;
    };
    if (!EditFunction(dir, location, change, check, error)) return false;
    if (stored) *stored = absolute;
    return true;
}

// Succeeds also when no capture was set, and then hands back an empty name.
bool ClearCapture(const std::string& dir, const std::string& location, std::string* file,
                  std::string* error) {
    std::string had;
    auto change = [&](nlohmann::json& f, std::string*) {
        if (f.contains("params") && f["params"].is_object() && f["params"].contains("capture")) {
            const nlohmann::json& named = f["params"]["capture"];
            // A value that is not a string is handed back as its JSON text, so the number 5 is
            // reported as "5".
            had = named.is_string() ? named.get<std::string>() : named.dump();
            f["params"].erase("capture");
        }
        return true;
    };
    if (!EditFunction(dir, location, change, nullptr, error)) return false;
    if (file) *file = had;
    return true;
}

// Removes the faults whose text equals `named`, or the whole list when `named` is empty. It does
// not load the machine, so it can also free one that its faults keep from loading.
bool ClearFaults(const std::string& dir, const std::string& location, const std::string& named,
                 std::vector<std::string>* cleared, std::string* error) {
    PciAddress a;
    if (!ParseLocation(location, &a)) {
        if (error) *error = "\"" + location + "\" is not a location of the form SSSS:BB:DD.F";
        return false;
    }
    bool ok = false;
    ScopedRoot root(dir);
    bool locked = plat::WithRootLock(kMachineLock, [&] {
        std::string path = dir + "/machine.json";
        nlohmann::json json;
        if (!ReadMachineJson(path, &json, error)) return;
        if (nlohmann::json* found = FunctionAt(&json, a)) {
            nlohmann::json& f = *found;
            nlohmann::json kept = nlohmann::json::array();
            std::vector<std::string> gone;
            if (f.contains("faults") && f["faults"].is_array()) {
                for (const auto& fault : f["faults"]) {
                    // An entry that is not a string counts as an empty text: it goes when the
                    // whole list is cleared, and stays when one fault is named.
                    const std::string text = fault.is_string() ? fault.get<std::string>() : "";
                    // Equal entries go together: clearing "a" from a, b, a reports a, a and keeps
                    // b.
                    if (named.empty() || text == named)
                        gone.push_back(text);
                    else
                        kept.push_back(fault);
                }
            }
            // A named fault that is not there is an error, while clearing a list that is already
            // empty succeeds.
            if (!named.empty() && gone.empty()) {
                if (error) *error = location + " has no fault " + named;
                return;
            }
            // With nothing removed the file is not rewritten. When the last fault goes, its key
            // goes too, so no empty list is left.
            if (!gone.empty()) {
                if (kept.empty())
                    f.erase("faults");
                else
                    f["faults"] = kept;
                std::string text = json.dump(2) + "\n";
                if (!WriteWholeFile(path, text.data(), text.size(), error)) return;
            }
            // Set after the write, so the caller is not told of faults that are still in the file.
            if (cleared) *cleared = gone;
            ok = true;
            return;
        }
        if (error) *error = "the machine has no function at " + location;
    });
    if (!locked && error) *error = dir + ": cannot take the machine's lock";
    return locked && ok;
}

}  // namespace sim
