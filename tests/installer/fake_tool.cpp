// A stand-in for a vendor firmware-update tool, for the installer tests. Copied into a package
// folder under a vendor tool's file name, it reads its plan from "<own path>.plan" (JSON):
//
//   { "exit_code": 1026,               the 32-bit exit code (default 0)
//     "exit_codes": {"/N": 6},         the exit code of a run whose first argument is the key
//                                      (other runs: exit_code)
//     "exit_code_file": true,          report it through PARADOR_EXIT_CODE_FILE (default true);
//                                      the 8-bit status is always its low byte
//     "wait_for_file": "/path",        before anything else, wait until this file exists
//     "messages": [ { "flags": 3, "text": "...",
//                     "tag": n, "class": "...", "title": "...",   overrides (default: the
//                                                                 component's)
//                     "chars": n } ] }                            send only the first n characters,
//                                                                 without a terminator
//
// and appends one JSON line per run to "<own path>.record": its arguments, current directory,
// the environment variables the component gives it, and whether each message was delivered.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "installer/component/ToolInterface.h"
#include "platform/win/msgchannel.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

int main(int argc, char** argv) {
    std::string self = plat::CurrentProgramPath();
    nlohmann::json plan = nlohmann::json::object();
    {
        std::ifstream in(self + ".plan");
        if (in) plan = nlohmann::json::parse(in, nullptr, false);
        if (plan.is_discarded() || !plan.is_object()) plan = nlohmann::json::object();
    }
    if (plan.contains("wait_for_file")) {
        std::string path = plan["wait_for_file"].get<std::string>();
        // The test lets the tool end by creating the file; give up after a generous bound.
        for (int i = 0; i < 20000 && !std::filesystem::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    nlohmann::json record;
    record["argv"] = nlohmann::json::array();
    for (int i = 0; i < argc; ++i) record["argv"].push_back(argv[i]);
    record["cwd"] = std::filesystem::current_path().string();
    auto env = [](const char* name) -> nlohmann::json {
        const char* v = std::getenv(name);
        return v ? nlohmann::json(v) : nlohmann::json(nullptr);
    };
    record["console_title"] = env(plat::kConsoleTitleEnv);
    record["pkghost_version"] = env("PKGHOST_VERSION");
    record["has_exit_code_file"] = std::getenv(PARADOR_EXIT_CODE_FILE_ENV) != nullptr;
    record["has_channel"] = std::getenv(plat::kWindowChannelEnv) != nullptr;

    record["delivered"] = nlohmann::json::array();
    const char* channel = std::getenv(plat::kWindowChannelEnv);
    if (plan.contains("messages")) {
        for (const auto& m : plan["messages"]) {
            std::u16string text = win::Utf8ToUtf16(m.value("text", std::string()));
            std::u16string cls =
                win::Utf8ToUtf16(m.value("class", win::Utf16ToUtf8(PARADOR_LOG_WINDOW_CLASS)));
            std::u16string title =
                win::Utf8ToUtf16(m.value("title", win::Utf16ToUtf8(PARADOR_LOG_WINDOW_TITLE)));
            uint32_t tag = m.value("tag", PARADOR_TOOL_TAG);
            uint32_t bytes = static_cast<uint32_t>(2 * (text.size() + 1));
            if (m.contains("chars")) bytes = 2 * m["chars"].get<uint32_t>();
            plat::COPYDATASTRUCT cds{m.value("flags", 0u), bytes, text.c_str()};
            plat::LRESULT result = -1;
            bool ok = channel != nullptr &&
                      plat::SendCopyData(channel, cls.c_str(), title.c_str(), tag, cds, &result);
            record["delivered"].push_back(ok);
        }
    }
    {
        std::ofstream out(self + ".record", std::ios::app);
        out << record.dump() << "\n";
    }

    int64_t code = plan.value("exit_code", int64_t{0});
    if (argc > 1 && plan.contains("exit_codes") && plan["exit_codes"].is_object() &&
        plan["exit_codes"].contains(argv[1]))
        code = plan["exit_codes"][argv[1]].get<int64_t>();
    if (plan.value("exit_code_file", true)) {
        if (const char* file = std::getenv(PARADOR_EXIT_CODE_FILE_ENV)) {
            std::ofstream out(file);
            out << code;
        }
    }
    return static_cast<int>(static_cast<uint32_t>(code) & 0xFF);
}
