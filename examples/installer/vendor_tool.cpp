// A stand-in for the vendor firmware-update tool that the example installer package carries as
// ZeboRomSmith.exe. The installer component finds it beside the package definition and runs it
// with the command lines a vendor tool gets; it answers with the exit codes such a tool gives,
// sends one line of log text to the component's hidden log window and appends the same line to
// zeboromsmith.log in its current directory. It touches no adapter. A file name may be a
// Windows path (C:\...), which names the machine's drive, as the tool would see it.
//
//   /N               version query: 5, the installed firmware is the package's version
//   /v               version report: 1
//   /d FILE          discovery: writes an empty discovery document to FILE: 1; 4 when it cannot
//   /u FILE          update from a discovery document: 3 (all up to date) when FILE can be read,
//                    4 when it cannot
//   [/s] [/f] ...    install: 3 (up to date), or 1 (installed) when forced with /f
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "installer/component/ToolInterface.h"
#include "platform/base/root.h"
#include "platform/win/msgchannel.h"
#include "platform/win/text.h"

namespace {

void Log(const std::string& line) {
    std::ofstream("zeboromsmith.log", std::ios::app) << line << "\n";
    const char* channel = std::getenv(plat::kWindowChannelEnv);
    if (channel == nullptr) return;
    std::u16string text = win::Utf8ToUtf16("ZeboRomSmith stand-in: " + line + "\r\n");
    plat::COPYDATASTRUCT data{PARADOR_LOG_SETUP_AND_VERBOSE,
                              static_cast<uint32_t>(2 * (text.size() + 1)), text.c_str()};
    plat::LRESULT result = 0;
    plat::SendCopyData(channel, PARADOR_LOG_WINDOW_CLASS, PARADOR_LOG_WINDOW_TITLE,
                       PARADOR_TOOL_TAG, data, &result);
}

bool Readable(const std::string& path) {
    std::ifstream in(plat::MapPath(path));
    return static_cast<bool>(in);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const std::string job = args.empty() ? "" : args[0];
    if (job == "/N") return 5;
    if (job == "/v") {
        Log("version report: firmware 1.28.1 on every adapter");
        return 1;
    }
    if (job == "/d") {
        if (args.size() < 2) return 4;
        std::ofstream out(plat::MapPath(args[1]));
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<zebo_rom_discovery version=\"2.0.0.0\"/>\n";
        if (!out.flush()) {
            Log("discovery: cannot write " + args[1]);
            return 4;
        }
        Log("discovery written to " + args[1]);
        return 1;
    }
    if (job == "/u") {
        if (args.size() < 2 || !Readable(args[1])) {
            Log("update: cannot read " + (args.size() < 2 ? std::string("(no file)") : args[1]));
            return 4;
        }
        Log("update from " + args[1] + ": all firmware is up to date");
        return 3;
    }
    bool forced = false;
    for (const auto& a : args) forced = forced || a == "/f";
    Log(forced ? "install: firmware 1.28.1 written" : "install: all firmware is up to date");
    return forced ? 1 : 3;
}
