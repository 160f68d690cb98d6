// simctl: creates, inspects and damages simulated machines.
//
//   simctl create DIR --example               a new root with the example machine
//   simctl create DIR [--example] --board BOARD[:STATE]...
//                                             a new root with boards of the VPD repair
//                                             programs (fennick-plain, vornak) whose VPD is
//                                             good, swapped, undecodable or
//                                             placeholder-serial, after the example's functions
//                                             when --example is given
//   simctl create DIR [--example] [--board ...] --cabled-pair
//                                             and two gigabit ports cabled to each other after
//                                             those, for the diagnostics' two-port tests
//   simctl create DIR [--example] [--board ...] [--cabled-pair] --diagnostics
//                                             and one adapter of each family the example
//                                             leaves out but the diagnostics test (first-
//                                             generation 10 GbE, iWARP, 10/100) and the switch
//                                             host (unless --example brought it) after those
//   simctl list DIR                           its functions, one line each
//   simctl dump DIR LOCATION MEMORY FILE      copies an adapter memory to FILE
//   simctl write DIR LOCATION MEMORY FILE     writes FILE (of the memory's size) into it
//   simctl fault DIR LOCATION FAULT           adds a fault to the function's model
//   simctl fault DIR LOCATION                 lists the faults set on the function
//   simctl fault DIR LOCATION --clear [FAULT] takes that fault (every fault) off again
//   simctl capture DIR LOCATION FILE          the port's cable and loopback write every frame
//                                             they carry to FILE (pcap, nanosecond stamps of the
//                                             machine's clock), made anew by each process that
//                                             sends one; never a file the machine keeps
//   simctl capture DIR LOCATION --clear       stops that again
//   simctl os DIR MAJOR.MINOR                 the Windows version the machine reports
//   simctl driver DIR SERVICE                 installs and starts a vendor's network driver
//                                             (SERVICE.sys, its service and registry key)
//   simctl config DIR [--sizing]              every function's configuration space in the text
//                                             form of `lspci -xxxx` (for `lspci -F`); --sizing:
//                                             the BARs as they read after writing all ones
//   simctl image MODEL MEMORY FILE [--device ID] [--params JSON] [--words]
//                                             writes the image of a memory of the model's
//                                             example function (of device id ID if given, such
//                                             as 0x1533; its params replaced by those given),
//                                             binary or as a text EEPROM image
//
// create makes a new machine in a new or empty directory only, with the kernel driver's file of
// this build (build/lib/kzdw32.sys and its version) in its drivers directory. --json (anywhere)
// gives machine-readable output. Exit 0 only on success; errors on stderr: 1 it could not be
// done, 2 a bad command line, 64 a DIR that does not exist or cannot be used (the line every
// program gives).
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/root.h"
#include "platform/sim/description.h"
#include "platform/sim/roots.h"
#include "platform/win/process.h"
#include "platform/win/services.h"

namespace {

constexpr const char* kUsage =
    "usage: simctl [--json] create DIR --example\n"
    "       simctl [--json] create DIR [--example] --board BOARD[:STATE]...\n"
    "       simctl [--json] create DIR [--example] [--board BOARD[:STATE]...] --cabled-pair\n"
    "       simctl [--json] create DIR [--example] [--board ...] [--cabled-pair] --diagnostics\n"
    "       simctl [--json] list DIR\n"
    "       simctl [--json] dump DIR LOCATION MEMORY FILE\n"
    "       simctl [--json] write DIR LOCATION MEMORY FILE\n"
    "       simctl [--json] fault DIR LOCATION [FAULT | --clear [FAULT]]\n"
    "       simctl [--json] capture DIR LOCATION FILE | --clear\n"
    "       simctl [--json] os DIR MAJOR.MINOR\n"
    "       simctl [--json] driver DIR SERVICE\n"
    "       simctl [--json] config DIR [--sizing]\n"
    "       simctl [--json] image MODEL MEMORY FILE [--device ID] [--params JSON] [--words]\n"
    "       simctl --help\n";

int Usage(const std::string& why) {
    std::cerr << "simctl: " << why << "\n" << kUsage;
    return 2;
}

int Fail(const std::string& why) {
    std::cerr << "simctl: " << why << "\n";
    return 1;
}

// The machine a command acts on, checked as every program checks its state root: 0, or the
// exit status after the line every program gives for a root that is missing or cannot be used.
int RefusedRoot(const std::string& dir) {
    std::string why;
    if (plat::CheckRootDirectory(dir, true, false, &why)) return 0;
    std::cerr << "simctl: " << why << "\n";
    return plat::kUnusableRootExit;
}

// The kernel driver's files of this build (build/lib beside build/bin), which a new machine gets
// in its drivers directory, as a computer with the driver installed has them: the VPD repair
// programs and dgn-host install none, and the update library and console-host use the one they
// find.
const char* const kDriverFiles[] = {"kzdw32.sys", "kzdw32.sys.version"};

std::filesystem::path DriverSource() {
    return std::filesystem::path(plat::CurrentProgramPath()).parent_path().parent_path() / "lib";
}

bool PlaceDriver(const std::string& dir, std::string* error) {
    const std::filesystem::path drivers =
        std::filesystem::path(dir) / "C" / "Windows" / "System32" / "drivers";
    std::error_code ec;
    std::filesystem::create_directories(drivers, ec);
    for (const char* name : kDriverFiles) {
        if (!std::filesystem::copy_file(DriverSource() / name, drivers / name,
                                        std::filesystem::copy_options::overwrite_existing, ec)) {
            *error = "cannot put the kernel driver's file " + (DriverSource() / name).string() +
                     " into the machine: " + ec.message();
            return false;
        }
    }
    return true;
}

std::string Hex(unsigned v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, v);
    return buf;
}

nlohmann::json ToJson(const sim::FunctionSummary& f) {
    nlohmann::json memories = nlohmann::json::array();
    for (const auto& m : f.memories)
        memories.push_back({{"name", m.name}, {"file", m.file}, {"size", m.size}});
    return {{"location", f.location},
            {"vendor", "0x" + Hex(f.vendor, 4)},
            {"device", "0x" + Hex(f.device, 4)},
            {"subsystem_vendor", "0x" + Hex(f.subsystemVendor, 4)},
            {"subsystem", "0x" + Hex(f.subsystem, 4)},
            {"revision", "0x" + Hex(f.revision, 2)},
            {"class", "0x" + Hex(f.classCode, 6)},
            {"model", f.model},
            {"memories", memories},
            {"faults", f.faults}};
}

std::string ToLine(const sim::FunctionSummary& f) {
    std::string line = f.location + "  " + Hex(f.vendor, 4) + ":" + Hex(f.device, 4) + " sub " +
                       Hex(f.subsystemVendor, 4) + ":" + Hex(f.subsystem, 4) + " rev " +
                       Hex(f.revision, 2) + "  class " + Hex(f.classCode, 6) + "  " +
                       (f.model.empty() ? "-" : f.model);
    for (const auto& m : f.memories)
        line += "  " + m.name + "=" + m.file + " (" + std::to_string(m.size) + " bytes)";
    for (const auto& fault : f.faults) line += "  fault=" + fault;
    return line;
}

int List(const std::string& dir, bool json) {
    std::vector<sim::FunctionSummary> functions;
    std::string error;
    if (!sim::ListRoot(dir, &functions, &error)) return Fail(error);
    if (json) {
        nlohmann::json out = {{"root", dir}, {"functions", nlohmann::json::array()}};
        for (const auto& f : functions) out["functions"].push_back(ToJson(f));
        std::cout << out.dump(2) << "\n";
    } else {
        for (const auto& f : functions) std::cout << ToLine(f) << "\n";
    }
    return 0;
}

void Done(bool json, nlohmann::json result, const std::string& text) {
    if (json) {
        result["ok"] = true;
        std::cout << result.dump(2) << "\n";
    } else {
        std::cout << text << "\n";
    }
}

// A PCI device id as machine.json and the pages write it: 0x and one to four hexadecimal digits.
std::optional<uint16_t> ParseDeviceId(const std::string& text) {
    if (text.size() < 3 || text.size() > 6 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    for (size_t i = 2; i < text.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    return static_cast<uint16_t>(std::stoul(text.substr(2), nullptr, 16));
}

// simctl image MODEL MEMORY FILE [--device ID] [--params JSON] [--words]
int Image(const std::vector<std::string>& args, bool json) {
    nlohmann::json params = nlohmann::json::object();
    bool words = false;
    std::optional<uint16_t> device;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--words") {
            words = true;
        } else if (args[i] == "--device") {
            if (i + 1 >= args.size()) return Usage("--device needs a device id such as 0x1533");
            device = ParseDeviceId(args[++i]);
            if (!device) return Usage("--device needs a device id such as 0x1533, not " + args[i]);
        } else if (args[i] == "--params") {
            if (i + 1 >= args.size()) return Usage("--params needs a JSON object");
            params = plat::ParseJson(args[++i], sim::kMaxDescriptionDepth);
            if (params.is_discarded() || !params.is_object())
                return Usage("--params needs a JSON object, not " + args[i]);
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3) return Usage("image needs MODEL MEMORY FILE");
    std::vector<uint8_t> image;
    std::string error;
    if (!sim::MakeExampleImage(positional[0], positional[1], params, device, &image, &error))
        return Fail(error);
    if (words && image.size() % 2 != 0) return Fail("an image of odd length has no 16-bit words");
    // Only a regular file (or a new one): a FIFO would hold the open, a device take the image.
    std::error_code ec;
    if (std::filesystem::exists(positional[2], ec) &&
        !std::filesystem::is_regular_file(positional[2], ec))
        return Fail(positional[2] + ": not a regular file");
    std::ofstream out(positional[2], std::ios::binary | std::ios::trunc);
    if (!out) return Fail(positional[2] + ": cannot be written");
    if (words) {
        // The text form the update library reads: hexadecimal words, eight a line.
        out << "; " << positional[0] << " " << positional[1] << " image, made by simctl\n";
        for (size_t i = 0; i < image.size() / 2; ++i) {
            const unsigned word = image[2 * i] | image[2 * i + 1] << 8;
            out << Hex(word, 4) << ((i % 8 == 7) ? "\n" : " ");
        }
        if ((image.size() / 2) % 8 != 0) out << "\n";
    } else {
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
    }
    out.close();
    if (!out) return Fail(positional[2] + ": cannot be written");
    nlohmann::json result = {{"model", positional[0]},
                             {"memory", positional[1]},
                             {"file", positional[2]},
                             {"bytes", image.size()}};
    if (device) result["device"] = "0x" + Hex(*device, 4);
    Done(json, result,
         "wrote " + positional[0] + " " + positional[1] + " image to " + positional[2]);
    return 0;
}

// The faults set on one function, as machine.json holds them.
int ListFaults(const std::string& dir, const std::string& location, bool json) {
    std::vector<sim::FunctionSummary> functions;
    std::string error;
    if (!sim::ListRoot(dir, &functions, &error)) return Fail(error);
    for (const auto& f : functions) {
        if (strcasecmp(f.location.c_str(), location.c_str()) != 0) continue;
        if (json) {
            std::cout << nlohmann::json{{"location", f.location}, {"faults", f.faults}}.dump(2)
                      << "\n";
        } else if (f.faults.empty()) {
            std::cout << f.location << " has no faults\n";
        } else {
            for (const auto& fault : f.faults) std::cout << fault << "\n";
        }
        return 0;
    }
    return Fail("the machine has no function at " + location);
}

// simctl os DIR MAJOR.MINOR: the root setting "os" with that version, its other fields kept.
int SetOs(const std::string& dir, const std::string& version, bool json) {
    std::string error;
    unsigned major = 0, minor = 0;
    char end = 0;
    if (std::sscanf(version.c_str(), "%u.%u%c", &major, &minor, &end) != 2 || major > 99 ||
        minor > 99)
        return Usage("os needs a version MAJOR.MINOR such as 6.0, not " + version);
    ::setenv("ROMSMITH_ROOT", dir.c_str(), 1);
    nlohmann::json os = nlohmann::json::object();
    if (auto text = plat::RootSetting("os")) {
        nlohmann::json old = plat::ParseJson(*text, sim::kMaxDescriptionDepth);
        if (old.is_object()) os = old;
    }
    os["major"] = major;
    os["minor"] = minor;
    if (!plat::SetRootSetting("os", os.dump())) return Fail(dir + ": cannot write its settings");
    Done(json, {{"os", os}}, dir + " reports Windows " + version);
    return 0;
}

// simctl driver DIR SERVICE: the driver file System32\drivers\SERVICE.sys and a kernel-driver
// service of that name, started, as a vendor's network driver setup leaves them.
int InstallDriver(const std::string& dir, const std::string& service, bool json) {
    if (service.empty() || service.find_first_of("\\/:.") != std::string::npos ||
        service.size() > 64)
        return Usage("driver needs a service name (no path), not " + service);
    const std::string drivers = dir + "/C/Windows/System32/drivers";
    std::error_code ec;
    std::filesystem::create_directories(drivers, ec);
    std::ofstream file(drivers + "/" + service + ".sys", std::ios::binary | std::ios::trunc);
    file << "driver";
    file.close();
    if (!file) return Fail(drivers + "/" + service + ".sys: cannot be written");
    ::setenv("ROMSMITH_ROOT", dir.c_str(), 1);
    win::ScHandle scm = win::OpenSCManager(nullptr, nullptr, win::SC_MANAGER_ALL_ACCESS);
    if (!scm)
        return Fail(dir + ": the service manager refuses (error " +
                    std::to_string(win::GetLastError()) +
                    "); the machine's settings.json must say \"administrator\": true");
    const std::string binary = "System32\\drivers\\" + service + ".sys";
    win::ScHandle svc = win::CreateService(
        scm, service.c_str(), service.c_str(), win::SERVICE_ALL_ACCESS, win::SERVICE_KERNEL_DRIVER,
        win::SERVICE_DEMAND_START, win::SERVICE_ERROR_NORMAL, binary.c_str(), nullptr, nullptr,
        nullptr, nullptr, nullptr);
    if (!svc) svc = win::OpenService(scm, service.c_str(), win::SERVICE_ALL_ACCESS);
    bool started = svc && (win::StartService(svc, 0, nullptr) ||
                           win::GetLastError() == win::ERROR_SERVICE_ALREADY_RUNNING);
    const uint32_t why = win::GetLastError();
    if (svc) win::CloseServiceHandle(svc);
    win::CloseServiceHandle(scm);
    if (!started)
        return Fail(service + ": the driver service cannot be started (error " +
                    std::to_string(why) + ")");
    Done(json, {{"service", service}, {"running", true}},
         "installed and started the driver service " + service);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--json")
            json = true;
        else
            args.push_back(a);
    }
    if (std::find(args.begin(), args.end(), "--help") != args.end()) {
        std::cout << kUsage;
        return 0;
    }
    if (args.empty()) return Usage("no command");
    const std::string& cmd = args[0];
    if (args.size() > 1 && args[1].empty()) return Usage(cmd + " needs DIR, not an empty name");
    std::string error;
    if (cmd == "create") {
        bool example = false, pair = false, diagnostics = false;
        std::vector<sim::RepairBoardSpec> boards;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--example") {
                example = true;
            } else if (args[i] == "--cabled-pair") {
                pair = true;
            } else if (args[i] == "--diagnostics") {
                diagnostics = true;
            } else if (args[i] == "--board" && i + 1 < args.size()) {
                sim::RepairBoardSpec board;
                if (!sim::ParseRepairBoard(args[++i], &board, &error)) return Usage(error);
                boards.push_back(board);
            } else {
                return Usage("create needs DIR --example and/or --board BOARD[:STATE], not " +
                             args[i]);
            }
        }
        if (args.size() < 2 || (!example && boards.empty() && !pair && !diagnostics))
            return Usage(
                "create needs DIR --example, --board BOARD[:STATE], --cabled-pair or "
                "--diagnostics");
        // Something there (or what cannot even be looked at) must be a usable directory.
        std::error_code ec;
        if (std::filesystem::status(args[1], ec).type() != std::filesystem::file_type::not_found) {
            std::string why;
            if (!plat::CheckRootDirectory(args[1], false, false, &why)) {
                std::cerr << "simctl: " << why << "\n";
                return plat::kUnusableRootExit;
            }
        }
        for (const char* name : kDriverFiles)
            if (!std::filesystem::is_regular_file(DriverSource() / name, ec))
                return Fail("the kernel driver's file " + (DriverSource() / name).string() +
                            " is missing: build it (the build's pax_driver_files)");
        // A machine's files among others would be hard to tell apart, and a later remove of
        // the machine would take the others with it.
        if (!std::filesystem::exists(args[1] + "/machine.json", ec) &&
            std::filesystem::exists(args[1], ec) && !std::filesystem::is_empty(args[1], ec))
            return Fail(args[1] +
                        " is not empty: create makes a machine in a new or empty "
                        "directory");
        if (!sim::CreateRoot(args[1], example, boards, pair, diagnostics, &error) ||
            !PlaceDriver(args[1], &error))
            return Fail(error);
        if (!json) {
            std::cout << "created " << args[1] << "\n";
            return 0;
        }
        return List(args[1], true);
    }
    if (cmd == "list") {
        if (args.size() != 2) return Usage("list needs DIR");
        if (int refused = RefusedRoot(args[1])) return refused;
        return List(args[1], json);
    }
    if (cmd == "dump" || cmd == "write") {
        if (args.size() != 5) return Usage(cmd + " needs DIR LOCATION MEMORY FILE");
        if (int refused = RefusedRoot(args[1])) return refused;
        bool ok = cmd == "dump" ? sim::DumpMemory(args[1], args[2], args[3], args[4], &error)
                                : sim::WriteMemory(args[1], args[2], args[3], args[4], &error);
        if (!ok) return Fail(error);
        Done(json, {{"location", args[2]}, {"memory", args[3]}, {"file", args[4]}},
             (cmd == "dump" ? "dumped " : "wrote ") + args[2] + " " + args[3] +
                 (cmd == "dump" ? " to " : " from ") + args[4]);
        return 0;
    }
    if (cmd == "fault") {
        if (args.size() < 3) return Usage("fault needs DIR LOCATION [FAULT | --clear [FAULT]]");
        if (int refused = RefusedRoot(args[1])) return refused;
        if (args.size() == 3) return ListFaults(args[1], args[2], json);
        if (args.size() >= 4 && args[3] == "--clear") {
            if (args.size() > 5) return Usage("fault needs DIR LOCATION --clear [FAULT]");
            const std::string fault = args.size() == 5 ? args[4] : "";
            std::vector<std::string> cleared;
            if (!sim::ClearFaults(args[1], args[2], fault, &cleared, &error)) return Fail(error);
            std::string text = cleared.empty() ? args[2] + " had no faults" : "cleared";
            if (!cleared.empty()) {
                for (const auto& f : cleared) text += " " + f;
                text += " from " + args[2];
            }
            Done(json, {{"location", args[2]}, {"cleared", cleared}}, text);
            return 0;
        }
        if (args.size() != 4) return Usage("fault needs DIR LOCATION [FAULT | --clear [FAULT]]");
        if (!sim::AddFault(args[1], args[2], args[3], &error)) return Fail(error);
        Done(json, {{"location", args[2]}, {"fault", args[3]}},
             "added fault " + args[3] + " to " + args[2]);
        return 0;
    }
    if (cmd == "capture") {
        if (args.size() != 4)
            return Usage("capture needs DIR LOCATION FILE or DIR LOCATION --clear");
        if (int refused = RefusedRoot(args[1])) return refused;
        if (args[3] == "--clear") {
            std::string file;
            if (!sim::ClearCapture(args[1], args[2], &file, &error)) return Fail(error);
            Done(json, {{"location", args[2]}, {"cleared", file}},
                 file.empty() ? args[2] + " captured nothing"
                              : args[2] + " no longer captures into " + file);
            return 0;
        }
        std::string file;
        if (!sim::SetCapture(args[1], args[2], args[3], &file, &error)) return Fail(error);
        Done(json, {{"location", args[2]}, {"capture", file}},
             args[2] + " captures its frames into " + file);
        return 0;
    }
    if (cmd == "os") {
        if (args.size() != 3) return Usage("os needs DIR MAJOR.MINOR");
        if (int refused = RefusedRoot(args[1])) return refused;
        return SetOs(args[1], args[2], json);
    }
    if (cmd == "driver") {
        if (args.size() != 3) return Usage("driver needs DIR SERVICE");
        if (int refused = RefusedRoot(args[1])) return refused;
        return InstallDriver(args[1], args[2], json);
    }
    if (cmd == "image") return Image(args, json);
    if (cmd == "config") {
        bool sizing = args.size() == 3 && args[2] == "--sizing";
        if (args.size() != 2 && !sizing) return Usage("config needs DIR [--sizing]");
        if (int refused = RefusedRoot(args[1])) return refused;
        std::string text;
        if (!sim::ConfigSpaceText(args[1], sizing, &text, &error)) return Fail(error);
        if (json)
            std::cout << nlohmann::json{{"root", args[1]}, {"dump", text}, {"ok", true}}.dump(2)
                      << "\n";
        else
            std::cout << text;
        return 0;
    }
    return Usage("unknown command " + cmd);
}
