// The vendor tool runner and the hidden log window that receives the tools' log text.
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "installer/component/Component.h"
#include "installer/component/ToolInterface.h"
#include "platform/win/error.h"
#include "platform/win/handle.h"
#include "platform/win/msgchannel.h"
#include "platform/win/process.h"
#include "platform/win/threads.h"

namespace {

plat::HWND g_logWindow = nullptr;

struct ConsoleTitle {
    const char16_t* tool;
    const char16_t* title;
};
constexpr ConsoleTitle kConsoleTitles[] = {
    {u"ZeboNxFlash.exe", u"Zebo KD-Series NetXen P3 Parador Utility for Windows"},
    {u"ZeboQLFlash.exe", u"Zebo KD-Series Broadcom Parador Utility for Windows"},
    {u"ZeboRomSmith.exe", u"Zebo KD-Series Korvash Parador Utility for Windows"},
    {u"ZeboKindler.exe", u"Zebo KD-Series Korvash Parador Utility for Windows"},
    {u"BcmNicFwUpg.exe", u"Zebo KD-Series Broadcom Parador Utility for Windows"},
    {u"QlNicFwUpg.exe", u"Zebo KD-Series QLogic NX2 Parador Utility for Windows"},
    {u"QLBBFWUpg.exe", u"ZeboE QLogic FastLinQ Parador Utility for Windows Server"},
};

plat::LRESULT LogWindowProc(plat::HWND hwnd, uint32_t message, plat::WPARAM wParam,
                            plat::LPARAM lParam) {
    switch (message) {
        case plat::WM_COPYDATA: {
            if (wParam != PARADOR_TOOL_TAG || lParam == 0 || g_logChannel == nullptr) return 0;
            const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lParam);
            // The text ends at its terminator or at the end of the data, whichever comes first.
            std::u16string text;
            const auto* bytes = static_cast<const unsigned char*>(data->lpData);
            for (uint32_t i = 0; bytes != nullptr && 2 * i + 1 < data->cbData; ++i) {
                char16_t c = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
                if (c == 0) break;
                text.push_back(c);
            }
            if (data->dwData & PARADOR_LOG_SETUP_AND_VERBOSE) {
                g_logChannel->LogToSetup(QTZ_FILE, __LINE__, u"%s\r\n", text);
                g_logChannel->LogToVerbose(QTZ_FILE, __LINE__, u"%s\r\n", text);
            }
            if (data->dwData & PARADOR_LOG_VERBOSE)
                g_logChannel->LogToVerbose(QTZ_FILE, __LINE__, u"%s\r\n", text);
            // PARADOR_LOG_DEBUG_TRACE: debug traces are not written.
            return 0;
        }
        case plat::WM_DESTROY:
            plat::PostQuitMessage(0);
            return 0;
        default:
            return plat::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// Hand-over between the runner and the window thread: the runner starts the tool only once the
// window exists (or is known to be missing), so the window it closes is the one the thread made.
struct WindowThreadStart {
    std::mutex m;
    std::condition_variable cv;
    bool settled = false;
    plat::HWND window = nullptr;
};

uint32_t LogWindowThread(void* arg) {
    auto* start = static_cast<WindowThreadStart*>(arg);
    auto settle = [&](plat::HWND w) {
        std::lock_guard<std::mutex> l(start->m);
        start->window = w;
        start->settled = true;
        start->cv.notify_all();
    };
    uint32_t error = 0;
    // The class stays registered after a run; a later run of this process uses it again.
    if (!plat::RegisterWindowClass(PARADOR_LOG_WINDOW_CLASS, LogWindowProc, &error) &&
        error != plat::kErrorClassAlreadyExists) {
        settle(nullptr);
        return 0;
    }
    plat::HWND w =
        plat::CreateHiddenWindow(PARADOR_LOG_WINDOW_CLASS, PARADOR_LOG_WINDOW_TITLE, &error);
    g_logWindow = w;
    settle(w);
    if (w == nullptr) return 0;
    plat::MSG msg{};
    while (plat::GetMessage(&msg) > 0) {
        plat::TranslateMessage(&msg);
        plat::DispatchMessage(&msg);
    }
    plat::DestroyWindow(w);
    return static_cast<uint32_t>(msg.wParam);
}

std::u16string DirectoryOf(const char16_t* path) {
    std::u16string_view p(path ? path : u"");
    size_t cut = p.find_last_of(u"\\/");
    return cut == std::u16string_view::npos ? std::u16string(u".")
                                            : std::u16string(p.substr(0, cut));
}

}  // namespace

std::string ToolProgramFile(const std::u16string& program) {
    return NativePath((DirectoryOf(g_toolPathCopy) + u"\\" + program).c_str());
}

const char16_t* ToolConsoleTitle(const char16_t* toolPath) {
    for (const auto& t : kConsoleTitles)
        if (qtz::Contains(toolPath, t.tool)) return t.title;
    return nullptr;
}

uint32_t CComponent::do_command(const ToolCommand& command, int detached) {
    WindowThreadStart start;
    win::Handle thread = win::CreateThread(LogWindowThread, &start, nullptr);
    plat::HWND window = nullptr;
    if (thread == win::NULL_HANDLE) {
        g_logChannel->LogToVerbose(QTZ_FILE, __LINE__,
                                   u"CreateThread (CreateMessageWindow) failed with 0x%x.\r\n",
                                   win::GetLastError());
        g_logChannel->LogToVerbose(
            QTZ_FILE, __LINE__, u"Logging from firmware update utilities will not be enabled.\r\n");
    } else {
        std::unique_lock<std::mutex> l(start.m);
        start.cv.wait(l, [&] { return start.settled; });
        window = start.window;
    }

    uint32_t exitCode = PARADOR_START_FAILED;
    if (!command.args.empty() && !command.args[0].empty()) {
        plat::ProcessSpec spec;
        // The tool is started from the package's tool directory by its full path; it is never
        // looked for along a search order.
        spec.program = ToolProgramFile(command.args[0]);
        for (const auto& a : command.args) spec.args.push_back(qtz::ToAnsi(a));
        spec.stdio = detached ? plat::ChildStdio::kNull : plat::ChildStdio::kInherit;
        spec.exitCodeFileEnv = PARADOR_EXIT_CODE_FILE_ENV;
        if (const char16_t* title = ToolConsoleTitle(g_toolPathCopy))
            spec.consoleTitle = qtz::ToAnsi(title);
        if (window != nullptr)
            spec.extraEnv.emplace_back(plat::kWindowChannelEnv, plat::WindowChannelPath(window));
        plat::Process process;
        if (process.Start(spec, nullptr)) {
            if (plat::ThreadHasMessageQueue()) {
                // A window thread of the host keeps its messages flowing while the tool runs.
                for (;;) {
                    plat::WaitOutcome w = plat::MsgWaitForProcess(process, plat::kInfinite);
                    if (w == plat::WaitOutcome::kProcessEnded || w == plat::WaitOutcome::kFailed)
                        break;
                    plat::MSG msg;
                    while (plat::PeekMessage(&msg, true)) {
                        plat::TranslateMessage(&msg);
                        plat::DispatchMessage(&msg);
                    }
                }
            }
            process.Wait(plat::kInfinite);
            exitCode = process.ExitCode();
        }
    }

    if (thread != win::NULL_HANDLE) {
        if (window != nullptr) plat::SendMessage(window, plat::WM_CLOSE, 0, 0);
        // The window is gone once the close returns; its thread ends right after.
        win::WaitForSingleObject(thread, win::INFINITE);
        win::CloseHandle(thread);
    }
    return exitCode;
}

void ShowErrorBox(void*, int errorCode, int suppress) {
    if (suppress) return;
    char16_t text[260];
    qtz::FormatBounded(text, 260, u"An error has occurred, error code = %d", errorCode);
    std::fprintf(stderr, "%s: %s\n", "Zebo Server Adapter Firmware Upgrade for Windows",
                 qtz::ToAnsi(text).c_str());
}
