// Screens of the console layer, the windows and the dialogs.
//
//   desktop                 the desktop in the colour scheme, with a panel; any key leaves
//   keys                    every key the library returns, one line each; F5 is a hot key whose
//                           routine counts its runs; a break (Ctrl+C) is shown; ESC leaves
//   message [--type N] [--color K] TEXT
//                           the desktop, then after a key the message box of type N (0 OK,
//                           1 OK/CANCEL, 2 YES/NO, 3 YES/NO/CANCEL, 4 ABORT/RETRY,
//                           5 ABORT/RETRY/CANCEL) over it; after one more key it prints
//                           "answer N", the box's dialog result
//   input [--mode N] PROMPT the input box (mode 0 a decimal number, 2 any text); prints
//                           "entry 'TEXT'", what the box gave back
//   window TOP LEFT BOTTOM RIGHT [TITLE]
//                           a window of the scheme at that rectangle; the status line says what
//                           drawing it answered
#include <cstdio>
#include <string>

#include "hosts/console-host/screens.h"
#include "olm/src/olmui.h"

namespace consolehost {

namespace {

bool NoArguments(const std::vector<std::string>& args, std::string* why) {
    if (args.empty()) return true;
    *why = "this screen takes no arguments";
    return false;
}

void DrawBackdrop(const char* title) {
    OlmPrepareScreen();
    OlmPrintCentered(2, "romsmith console");
    OlmDrawBottomPanel(title);
}

void RunDesktop(const std::vector<std::string>&, const Options&, Result*) {
    DrawBackdrop("[Desktop]");
    OlmPrintStatus("Press any key to leave");
    OlmWaitForKeystroke(nullptr);
}

// ---- keys ---------------------------------------------------------------------------------------

uint32_t g_hotKeyRuns = 0;

void CountHotKey(uint32_t row) {
    ++g_hotKeyRuns;
    OlmPrintAt(static_cast<uint8_t>(row), 4, "F5 routine ran %u time(s)", g_hotKeyRuns);
}

void RunKeys(const std::vector<std::string>&, const Options&, Result*) {
    DrawBackdrop("[Keys]");
    OLM_WINDOW w{};
    w.Top = 4;
    w.Left = 2;
    w.Bottom = 18;
    w.Right = 60;
    w.UseScheme = 1;
    w.Title = "[ Keys read ]";
    OlmDrawWindow(&w);
    const uint8_t hotKeyRow = 20;
    OlmPrintAt(hotKeyRow, 4, "F5 routine ran 0 time(s)");
    OlmRegisterHotKey(OLM_SCAN_F1 + 4, CountHotKey, hotKeyRow);
    OlmPrintStatus("ESC leaves");
    uint32_t count = 0;
    OLM_KEY key{};
    for (;;) {
        // The key as every screen of the library takes it: a wait gives one.
        OlmWaitForKeystroke(&key);
        if (OlmIsBreakRequested()) {
            OlmPrintAt(hotKeyRow + 1, 4, "Break requested");
            OlmClearBreakRequest();
        }
        if (key.IsCharacter == 0 && key.Code == OLM_KEY_CODE_ESCAPE) break;
        ++count;
        uint8_t row = static_cast<uint8_t>(5 + (count - 1) % 13);
        OlmPrintAt(row, 4, "%3u: code %3u character %u   ", count, key.Code, key.IsCharacter);
        OlmPrintAt(static_cast<uint8_t>(5 + count % 13), 4, "%-40s", "");
    }
    OlmUnregisterHotKey(OLM_SCAN_F1 + 4);
}

// ---- message ------------------------------------------------------------------------------------

struct MessageArgs {
    unsigned long type = 0, color = 0;
    std::string text;
};

bool ParseMessage(const std::vector<std::string>& args, MessageArgs* out, std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        if ((args[i] == "--type" || args[i] == "--color") && i + 1 < args.size()) {
            unsigned long* field = args[i] == "--type" ? &out->type : &out->color;
            if (!ParseNumber(args[++i], field)) {
                *why = args[i - 1] + " needs a number";
                return false;
            }
        } else if (out->text.empty()) {
            out->text = args[i];
        } else {
            *why = "message takes one text";
            return false;
        }
    }
    if (out->text.empty()) {
        *why = "message needs a text";
        return false;
    }
    return true;
}

bool CheckMessage(const std::vector<std::string>& args, std::string* why) {
    MessageArgs m;
    return ParseMessage(args, &m, why);
}

void RunMessage(const std::vector<std::string>& args, const Options&, Result* result) {
    MessageArgs m;
    std::string why;
    ParseMessage(args, &m, &why);
    DrawBackdrop("[Message]");
    OlmPrintStatus("Press a key for the box");
    OlmWaitForKeystroke(nullptr);
    int32_t answer = 0;
    if (m.type == 0 && m.color == 0)
        answer = OlmShowMessage("%s", m.text.c_str());
    else if (m.type == 0 && m.color == 1)
        answer = OlmShowError("%s", m.text.c_str());
    else
        answer = OlmMessageBox(m.text.c_str(), static_cast<uint32_t>(m.type),
                               static_cast<uint32_t>(m.color));
    // The box is answered: the status line no longer asks for the key that shows it.
    OlmPrintStatus("Answered: press a key to end");
    OlmWaitForKeystroke(nullptr);
    result->lines.push_back("answer " + std::to_string(answer));
}

// ---- input --------------------------------------------------------------------------------------

bool ParseInput(const std::vector<std::string>& args, unsigned long* mode, std::string* prompt,
                std::string* why) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--mode" && i + 1 < args.size()) {
            if (!ParseNumber(args[++i], mode)) {
                *why = "--mode needs a number";
                return false;
            }
        } else if (prompt->empty()) {
            *prompt = args[i];
        } else {
            *why = "input takes one prompt";
            return false;
        }
    }
    if (prompt->empty()) *why = "input needs a prompt";
    return !prompt->empty();
}

bool CheckInput(const std::vector<std::string>& args, std::string* why) {
    unsigned long mode = 2;
    std::string prompt;
    return ParseInput(args, &mode, &prompt, why);
}

void RunInput(const std::vector<std::string>& args, const Options&, Result* result) {
    unsigned long mode = 2;
    std::string prompt, why;
    ParseInput(args, &mode, &prompt, &why);
    DrawBackdrop("[Input]");
    const char* entry = OlmInputBox(prompt.c_str(), "", static_cast<uint32_t>(mode), 0);
    result->lines.push_back(std::string("entry '") + entry + "'");
}

// ---- window -------------------------------------------------------------------------------------

bool CheckWindow(const std::vector<std::string>& args, std::string* why) {
    if (args.size() < 4 || args.size() > 5) {
        *why = "window needs TOP LEFT BOTTOM RIGHT [TITLE]";
        return false;
    }
    for (size_t i = 0; i < 4; ++i) {
        unsigned long v = 0;
        if (!ParseNumber(args[i], &v) || v > 255) {
            *why = "window: " + args[i] + " is not a number from 0 to 255";
            return false;
        }
    }
    return true;
}

void RunWindow(const std::vector<std::string>& args, const Options&, Result* result) {
    unsigned long v[4] = {};
    for (size_t i = 0; i < 4; ++i) ParseNumber(args[i], &v[i]);
    OlmPrepareScreen();
    OLM_WINDOW w{};
    w.Top = static_cast<uint8_t>(v[0]);
    w.Left = static_cast<uint8_t>(v[1]);
    w.Bottom = static_cast<uint8_t>(v[2]);
    w.Right = static_cast<uint8_t>(v[3]);
    w.UseScheme = 1;
    std::string title = args.size() > 4 ? args[4] : "";
    w.Title = title.empty() ? nullptr : title.c_str();
    PaxStatus status = OlmDrawWindow(&w);
    char text[64];
    std::snprintf(text, sizeof text, "drawing answered 0x%08X", status);
    OlmPrintStatus("%s", text);
    OlmWaitForKeystroke(nullptr);
    result->lines.push_back(text);
}

}  // namespace

void AddConsoleScreens(std::vector<Screen>* screens) {
    screens->push_back(
        {"desktop", "desktop", "the desktop in the colour scheme", false, NoArguments, RunDesktop});
    screens->push_back({"keys", "keys", "every key read; F5 is a hot key; ESC leaves", false,
                        NoArguments, RunKeys});
    screens->push_back({"message", "message [--type N] [--color K] TEXT",
                        "a message box over the desktop; prints its answer", false, CheckMessage,
                        RunMessage});
    screens->push_back({"input", "input [--mode N] PROMPT",
                        "the input box; prints what it gave back", false, CheckInput, RunInput});
    screens->push_back({"window", "window TOP LEFT BOTTOM RIGHT [TITLE]",
                        "a window of the colour scheme", false, CheckWindow, RunWindow});
}

}  // namespace consolehost
