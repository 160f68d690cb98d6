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
//   simctl list DIR                           its functions, one line each
//   simctl dump DIR LOCATION MEMORY FILE      copies an adapter memory to FILE
//   simctl write DIR LOCATION MEMORY FILE     writes FILE (of the memory's size) into it
//   simctl fault DIR LOCATION FAULT            adds a fault to the function's model
//   simctl config DIR [--sizing]              every function's configuration space in the text
//                                             form of `lspci -xxxx` (for `lspci -F`); --sizing:
//                                             the BARs as they read after writing all ones
//   simctl image MODEL MEMORY FILE [--params JSON] [--words]
//                                             writes the image of a memory of the model's
//                                             example function (its params replaced by those
//                                             given), binary or as a text EEPROM image
//
// --json (anywhere) gives machine-readable output. Exit 0 only on success; errors on stderr.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/sim/description.h"
#include "platform/sim/roots.h"
#include "platform/win/json_text.h"

namespace {

constexpr const char* kUsage =
    "usage: simctl [--json] create DIR --example\n"
    "       simctl [--json] create DIR [--example] --board BOARD[:STATE]...\n"
    "       simctl [--json] create DIR [--example] [--board BOARD[:STATE]...] --cabled-pair\n"
    "       simctl [--json] list DIR\n"
    "       simctl [--json] dump DIR LOCATION MEMORY FILE\n"
    "       simctl [--json] write DIR LOCATION MEMORY FILE\n"
    "       simctl [--json] fault DIR LOCATION FAULT\n"
    "       simctl [--json] config DIR [--sizing]\n"
    "       simctl [--json] image MODEL MEMORY FILE [--params JSON] [--words]\n";

int Usage(const std::string& why) {
    std::cerr << "simctl: " << why << "\n" << kUsage;
    return 2;
}

int Fail(const std::string& why) {
    std::cerr << "simctl: " << why << "\n";
    return 1;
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

// simctl image MODEL MEMORY FILE [--params JSON] [--words]
int Image(const std::vector<std::string>& args, bool json) {
    nlohmann::json params = nlohmann::json::object();
    bool words = false;
    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--words") {
            words = true;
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
    if (!sim::MakeExampleImage(positional[0], positional[1], params, &image, &error))
        return Fail(error);
    if (words && image.size() % 2 != 0) return Fail("an image of odd length has no 16-bit words");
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
    Done(json, {{"model", positional[0]}, {"memory", positional[1]}, {"file", positional[2]},
                {"bytes", image.size()}},
         "wrote " + positional[0] + " " + positional[1] + " image to " + positional[2]);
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
    if (args.empty()) return Usage("no command");
    const std::string& cmd = args[0];
    if (args.size() > 1 && args[1].empty()) return Usage(cmd + " needs DIR, not an empty name");
    std::string error;
    if (cmd == "create") {
        bool example = false, pair = false;
        std::vector<sim::RepairBoardSpec> boards;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "--example") {
                example = true;
            } else if (args[i] == "--cabled-pair") {
                pair = true;
            } else if (args[i] == "--board" && i + 1 < args.size()) {
                sim::RepairBoardSpec board;
                if (!sim::ParseRepairBoard(args[++i], &board, &error)) return Usage(error);
                boards.push_back(board);
            } else {
                return Usage("create needs DIR --example and/or --board BOARD[:STATE], not " +
                             args[i]);
            }
        }
        if (args.size() < 2 || (!example && boards.empty() && !pair))
            return Usage("create needs DIR --example, --board BOARD[:STATE] or --cabled-pair");
        if (!sim::CreateRoot(args[1], example, boards, pair, &error)) return Fail(error);
        if (!json) {
            std::cout << "created " << args[1] << "\n";
            return 0;
        }
        return List(args[1], true);
    }
    if (cmd == "list") {
        if (args.size() != 2) return Usage("list needs DIR");
        return List(args[1], json);
    }
    if (cmd == "dump" || cmd == "write") {
        if (args.size() != 5) return Usage(cmd + " needs DIR LOCATION MEMORY FILE");
        bool ok = cmd == "dump" ? sim::DumpMemory(args[1], args[2], args[3], args[4], &error)
                                : sim::WriteMemory(args[1], args[2], args[3], args[4], &error);
        if (!ok) return Fail(error);
        Done(json, {{"location", args[2]}, {"memory", args[3]}, {"file", args[4]}},
             (cmd == "dump" ? "dumped " : "wrote ") + args[2] + " " + args[3] +
                 (cmd == "dump" ? " to " : " from ") + args[4]);
        return 0;
    }
    if (cmd == "fault") {
        if (args.size() != 4) return Usage("fault needs DIR LOCATION FAULT");
        if (!sim::AddFault(args[1], args[2], args[3], &error)) return Fail(error);
        Done(json, {{"location", args[2]}, {"fault", args[3]}},
             "added fault " + args[3] + " to " + args[2]);
        return 0;
    }
    if (cmd == "image") return Image(args, json);
    if (cmd == "config") {
        bool sizing = args.size() == 3 && args[2] == "--sizing";
        if (args.size() != 2 && !sizing) return Usage("config needs DIR [--sizing]");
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
