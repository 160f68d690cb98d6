// The debug-print options screen: one mark per debug class of the core, the output mode (the
// debugger, a log file or the system log) and its switch.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "olm/src/olm.h"
#include "olm/src/olmcontl.h"
#include "olm/src/olmcontl_shared.h"
#include "olm/src/olmui.h"
#include "pax/src/pax.h"
#include "platform/base/root.h"

using namespace olmcontl;

// ---- Debug-print options ----------------------------------------------------------------------

namespace {

constexpr uint32_t kDebuggerOutput = 0x2, kFileOutput = 0x8, kSyslogOutput = 0x10;
enum OutputMode : uint32_t { kToDebugger = 0, kToFile = 1, kToSyslog = 2 };

const OLM_DEBUG_OPTION kDebugOptions[] = {
    {"Application Prints", 0x00000001},    {"MAC Register Reads", 0x00000002},
    {"MAC Register Writes", 0x00000004},   {"Transmit Setup Flow", 0x00000008},
    {"Receive Setup Flow", 0x00000010},    {"TX/RX Looping Flow", 0x00000020},
    {"Shared Code", 0x00000040},           {"PHY Register Reads", 0x00000080},
    {"PHY Register Writes", 0x00000100},   {"Initialization Flow", 0x00000200},
    {"Adapter Release Flow", 0x00000400},  {"Adapter Reset Flow", 0x00000800},
    {"Link Reset Flow", 0x00001000},       {"Get Link Flow", 0x00002000},
    {"OS Specific Trace", 0x00004000},     {"App Function Trace", 0x00008000},
    {"SDK Function Trace", 0x00010000},    {"Kernel Level Debug", 0x00020000},
    {"EEPROM Access Flow", 0x00040000},    {"Flash Access Flow", 0x00080000},
    {"Diagnostic Test Debug", 0x00100000}, {"Memory Allocation Debug", 0x00200000},
    {"Bus Scan Flow", 0x00400000},         {"Diagnostic Failures", 0x00800000},
    {"Timesync SV Test Logs", 0x01000000}, {"Reserved For User", 0x80000000},
};

struct DebugScreen {
    std::string path;
    uint32_t mode;
    uint32_t capabilities;
    std::vector<OLM_CONTROL> options;
    OLM_CONTROL f6, f7;
    bool hasF7;
};

DebugScreen* g_debugScreen = nullptr;

void DrawMark(const OLM_CONTROL& option) {
    const bool on = (PaxGetDebugMask() & static_cast<uint32_t>(option.Value)) != 0;
    const int32_t fg = OlmGetForegroundColor(), bg = OlmGetBackgroundColor();
    OlmSetForegroundColor(OlmGetHighlightForeground());
    OlmSetBackgroundColor(OlmGetHighlightBackground());
    OlmPrintAt(option.Row, static_cast<uint8_t>(option.Column - 3), "%s", on ? "*" : " ");
    OlmSetForegroundColor(fg);
    OlmSetBackgroundColor(bg);
}

// The mode F7 switches to from a mode, by what the platform offers; the mode itself when none.
uint32_t NextMode(uint32_t mode, uint32_t caps) {
    switch (mode) {
        case kToDebugger:
            return (caps & kFileOutput)     ? kToFile
                   : (caps & kSyslogOutput) ? kToSyslog
                                            : kToDebugger;
        case kToFile:
            return (caps & kSyslogOutput)     ? kToSyslog
                   : (caps & kDebuggerOutput) ? kToDebugger
                                              : kToFile;
        default:
            return (caps & kDebuggerOutput) ? kToDebugger
                   : (caps & kFileOutput)   ? kToFile
                                            : kToSyslog;
    }
}

void DrawModeLines(const DebugScreen& d) {
    static const char* const kModeLines[] = {
        "[ESC]   - Exit with current options. (Mode: Output to Debugger)         ",
        nullptr,
        "[ESC]   - Exit with current options. (Mode: Output to Syslog)           ",
    };
    if (d.mode == kToFile) {
        // The line stays inside the window: a long path shows its end.
        constexpr size_t kRoom = 14;
        const std::string shown =
            d.path.size() <= kRoom ? d.path : "..." + d.path.substr(d.path.size() - (kRoom - 3));
        OlmPrintAt(19, 4, "[ESC]   - Exit with current options. (Mode: Output to File %-*s",
                   static_cast<int>(kRoom + 1), (shown + ")").c_str());
    } else
        OlmPrintAt(19, 4, "%s", kModeLines[d.mode]);
    if (d.hasF7) {
        static const char* const kSwitchLines[] = {
            "- Send debug output to debugger                               ",
            "- Send debug output to file                                   ",
            "- Send debug output to syslog                                 ",
        };
        OlmPrintAt(22, 12, "%s", kSwitchLines[NextMode(d.mode, d.capabilities)]);
    }
}

// Opens the log file for file mode; a file that does not open keeps the mode as it was.
bool OpenLogFile(const DebugScreen& d) {
    if (PaxOpenDebugLogFile(d.path.c_str()) == PAX_SUCCESS) return true;
    OlmShowError("The debug log file cannot be opened; the output stays where it was:\n%.200s",
                 d.path.c_str());
    return false;
}

void SwitchMode(DebugScreen& d) {
    const uint32_t caps = d.capabilities;
    switch (d.mode) {
        case kToDebugger:
            if (caps & kFileOutput) {
                if (OpenLogFile(d)) d.mode = kToFile;
            } else if (caps & kSyslogOutput) {
                PaxSetDebugPrintMode(1);
                d.mode = kToSyslog;
            } else {
                OlmMessageBox("Only output to debug console is supported", 0, 0);
            }
            break;
        case kToFile:
            if (caps & kSyslogOutput) {
                PaxCloseDebugLogFile();
                PaxSetDebugPrintMode(1);
                d.mode = kToSyslog;
            } else if (caps & kDebuggerOutput) {
                PaxCloseDebugLogFile();
                d.mode = kToDebugger;
            } else {
                OlmMessageBox("Only output to file is supported", 0, 0);
            }
            break;
        default:
            if (caps & kDebuggerOutput) {
                PaxSetDebugPrintMode(0);
                d.mode = kToDebugger;
            } else if (caps & kFileOutput) {
                if (OpenLogFile(d)) {
                    PaxSetDebugPrintMode(0);
                    d.mode = kToFile;
                }
            } else {
                OlmMessageBox("Only output to Syslog is supported", 0, 0);
            }
            break;
    }
    DrawModeLines(d);
}

void ToggleOption(OLM_CONTROL* option) {
    const uint32_t mask = static_cast<uint32_t>(option->Value);
    const uint32_t current = PaxGetDebugMask();
    PaxSetDebugMask((current & mask) != 0 ? current & ~mask : current | mask);
    DrawMark(*option);
    OlmSetFocusedControl(option);
}

void ToggleAll(OLM_CONTROL* control) {
    PaxSetDebugMask(PaxGetDebugMask() == 0 ? 0xFFFFFFFFu : 0);
    for (const OLM_CONTROL& o : g_debugScreen->options) DrawMark(o);
    OlmSetFocusedControl(control);
}

void SwitchModeButton(OLM_CONTROL* control) {
    SwitchMode(*g_debugScreen);
    OlmSetFocusedControl(control);
}

void DebugKey(OLM_CONTROL* control, int32_t keyResult) {
    OlmSetFocusedControl(control);
    if (keyResult == OLM_RESULT_KEY_F1 + 5) {
        ToggleAll(control);
    } else if (keyResult == OLM_RESULT_KEY_F1 + 6) {
        // The key works without its button too: on a platform that offers only the file, it
        // says that nothing else is supported.
        SwitchMode(*g_debugScreen);
    }
}

void DebugEscape(OLM_CONTROL* control) {
    OlmSetActionCode(kMemoryEscape);
    OlmLeaveButton(control);
}

}  // namespace

PaxStatus OlmShowDebugPrintOptions(const char* logPath, uint8_t* fileMode,
                                   const OLM_DEBUG_OPTION* options, uint32_t count) {
    DebugScreen d;
    d.mode = fileMode != nullptr && *fileMode != 0 ? kToFile : kToDebugger;
    d.path = logPath != nullptr && logPath[0] != '\0' ? logPath : "debuglog.log";
    d.capabilities = 0;
    PaxGetDebugOutputCapabilities(&d.capabilities);
    if (PaxIsDebugLogFileOpen()) PaxCloseDebugLogFile();
    if ((d.capabilities & (kDebuggerOutput | kSyslogOutput)) == 0) d.mode = kToFile;
    if (d.mode == kToFile && PaxOpenDebugLogFile(d.path.c_str()) != PAX_SUCCESS) {
        // Without its file, file mode would print nothing: the debugger (or the system log)
        // takes the output, and the screen says so.
        if (d.capabilities & (kDebuggerOutput | kSyslogOutput)) {
            d.mode = (d.capabilities & kDebuggerOutput) ? kToDebugger : kToSyslog;
            OlmShowError(
                "The debug log file cannot be opened; the output stays where it was:\n%.200s",
                d.path.c_str());
        }
    }
    d.hasF7 = (d.capabilities & (kDebuggerOutput | kSyslogOutput)) != 0;
    try {
        d.options.resize(options != nullptr ? count : 0);
    } catch (const std::bad_alloc&) {
        OlmMessageBox("Could not allocate memory for Screen Controls", 0, 0);
        if (fileMode != nullptr) *fileMode = d.mode == kToFile ? 1 : 0;
        return 0;
    }
    g_debugScreen = &d;
    OlmPrepareScreen();
    OLM_WINDOW w{};
    w.Top = 0;
    w.Left = 0;
    w.Bottom = 23;
    w.Right = 78;
    w.UseScheme = 1;
    w.Title = "[Debug Print Options]";
    OlmDrawWindow(&w);
    const uint32_t n = static_cast<uint32_t>(d.options.size());
    const bool twoColumns = n > 15;
    const uint32_t half = twoColumns ? n / 2 : n;
    for (uint32_t i = 0; i < n; ++i) {
        OLM_CONTROL& o = d.options[i];
        OlmInitControl(&o, OLM_CONTROL_BUTTON, 1);
        std::snprintf(o.Text, sizeof o.Text, "%s", options[i].Name);
        o.Width = static_cast<uint8_t>(std::strlen(o.Text));
        o.Value = static_cast<int32_t>(options[i].Mask);
        o.Value2 = static_cast<int32_t>(i);
        const bool second = i >= half;
        o.Column = second ? 48 : 8;
        o.Row = static_cast<uint8_t>(2 + (second ? i - half : i));
        o.OnEnter = ToggleOption;
        o.OnEscape = DebugEscape;
        o.OnKey = DebugKey;
        OlmPrintAt(o.Row, static_cast<uint8_t>(o.Column - 4), "( ) ");
    }
    OlmPrintAt(20, 4, "[ENTER] - Toggle debug print option On/Off (On = *)");
    OlmPrintAt(21, 4, "[F6]    - Toggle all options On/Off");
    InitButton(&d.f6, "[F6]", 21, 4, 0);
    d.f6.OnEnter = ToggleAll;
    d.f6.OnEscape = DebugEscape;
    d.f6.OnKey = DebugKey;
    if (d.hasF7) {
        InitButton(&d.f7, "[F7]", 22, 4, 0);
        d.f7.OnEnter = SwitchModeButton;
        d.f7.OnEscape = DebugEscape;
        d.f7.OnKey = DebugKey;
    }
    // Up and Down through each column and the buttons; Left and Right across the columns.
    std::vector<OLM_CONTROL*> ring;
    for (uint32_t i = 0; i < half; ++i) ring.push_back(&d.options[i]);
    ring.push_back(&d.f6);
    if (d.hasF7) ring.push_back(&d.f7);
    for (size_t i = 0; i < ring.size(); ++i) {
        ring[i]->Down = ring[(i + 1) % ring.size()];
        ring[i]->Up = ring[(i + ring.size() - 1) % ring.size()];
    }
    for (uint32_t i = half; i < n; ++i) {
        OLM_CONTROL& o = d.options[i];
        o.Up = &d.options[i > half ? i - 1 : n - 1];
        o.Down = &d.options[i + 1 < n ? i + 1 : half];
        OLM_CONTROL* beside = &d.options[std::min(i - half, half - 1)];
        o.Left = o.Right = beside;
        if (i - half < half) beside->Left = beside->Right = &o;
    }
    for (OLM_CONTROL& o : d.options) {
        o.Draw(&o);
        DrawMark(o);
    }
    d.f6.Draw(&d.f6);
    if (d.hasF7) d.f7.Draw(&d.f7);
    DrawModeLines(d);
    OlmSetFocusedControl(n > 0 ? &d.options[0] : &d.f6);
    OlmSetActionCode(OLM_ACTION_NONE);
    while (OlmGetActionCode() != kMemoryEscape) {
        OLM_CONTROL* focused = OlmGetFocusedControl();
        OlmRunDialog(focused != nullptr ? focused : &d.f6);
    }
    g_debugScreen = nullptr;
    if (fileMode != nullptr) *fileMode = d.mode == kToFile ? 1 : 0;
    return 0;
}

PaxStatus OlmDebugPrintOptions(const char* logPath, uint8_t* fileMode) {
    return OlmShowDebugPrintOptions(logPath, fileMode, kDebugOptions,
                                    sizeof kDebugOptions / sizeof kDebugOptions[0]);
}
