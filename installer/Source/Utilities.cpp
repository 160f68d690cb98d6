#include "installer/Source/Utilities.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

#include "installer/Source/QtzText.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/loader.h"
#include "platform/win/osinfo.h"
#include "platform/win/process.h"
#include "platform/win/registry.h"
#include "platform/win/services.h"
#include "platform/win/strtable.h"

namespace fs = std::filesystem;

namespace {

const void* g_module = nullptr;

std::u16string BaseNameOf(std::u16string_view path) {
    size_t cut = path.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? path : path.substr(cut + 1));
}

// Splits a Windows command line into arguments by the rules of the C run-time start-up code:
// blanks and tabs separate, double quotes group, backslashes escape a quote only when they
// precede one.
std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> args;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
        if (i >= line.size()) break;
        std::u16string arg;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            size_t slashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++slashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                arg.append(slashes / 2, u'\\');
                if (slashes % 2 == 1) {
                    arg.push_back(u'"');
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                arg.append(slashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
                    arg.push_back(line[i]);
                    ++i;
                }
            }
        }
        args.push_back(arg);
    }
    return args;
}

std::mutex& TimeLock() {
    static std::mutex m;
    return m;
}

bool LocalNow(std::tm* out) {
    std::time_t now = std::time(nullptr);
    std::lock_guard<std::mutex> l(TimeLock());
    std::tm* t = std::localtime(&now);
    if (t == nullptr) return false;
    *out = *t;
    return true;
}

// The system default locale's short date and 24-hour time (United States English).
std::u16string DatePart(const std::tm& t) {
    return qtz::Format(u"%d/%d/%d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
}
std::u16string TimePart(const std::tm& t) {
    return qtz::Format(u"%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
}

int CopyOut(char16_t* out, size_t size, const std::u16string& text) {
    if (out == nullptr || size == 0) return 0;
    qtz::CopyTruncated(out, size, text);
    return 1;
}

}  // namespace

void SetModuleInstance(const void* module) {
    g_module = module;
}

const void* GetModuleInstance() {
    return g_module;
}

int ModuleDirectory(char16_t* out, size_t count) {
    char16_t name[QTZ_MAX_PATH] = {};
    win::GetModuleFileNameW(const_cast<void*>(g_module), name, QTZ_MAX_PATH);
    std::u16string path = name;
    size_t cut = path.find_last_of(u"\\/");
    path = cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
    qtz::CopyTruncated(out, count, path);
    return 1;
}

int SystemLanguageCode(char16_t* out) {
    if (out == nullptr) return 0;
    const char16_t* code = u"en";
    switch (plat::UiLanguage() & 0x3FF) {
        case 0x0C:
            code = u"fr";
            break;
        case 0x0A:
            code = u"es";
            break;
        case 0x07:
            code = u"de";
            break;
        case 0x10:
            code = u"it";
            break;
        case 0x11:
            code = u"ja";
            break;
        default:
            break;
    }
    qtz::CopyTruncated(out, 3, code);
    return 1;
}

uint16_t LanguageIdFromCode(const char16_t* code) {
    if (code == nullptr) return 0x0809;
    if (qtz::CompareNoCase(code, u"fr") == 0) return 0x080C;
    if (qtz::CompareNoCase(code, u"es") == 0) return 0x080A;
    if (qtz::CompareNoCase(code, u"de") == 0) return 0x0807;
    if (qtz::CompareNoCase(code, u"it") == 0) return 0x0810;
    if (qtz::CompareNoCase(code, u"ja") == 0) return 0x0811;
    return 0x0809;
}

int RunProcessAndWait(const char16_t* commandLine, const char16_t* directory, uint32_t* exitCode,
                      uint32_t timeoutMs) {
    if (commandLine == nullptr || directory == nullptr || exitCode == nullptr) return 0;
    // The command line is split into its arguments; the program is its first one, taken as a
    // path (relative to the working directory when it is not absolute), never searched for.
    std::vector<std::u16string> args = SplitCommandLine(commandLine);
    if (args.empty()) return 0;
    plat::ProcessSpec spec;
    std::u16string program = args[0];
    bool absolute = (program.size() >= 2 && program[1] == u':') ||
                    (!program.empty() && (program[0] == u'\\' || program[0] == u'/'));
    if (!absolute && *directory != 0) program = std::u16string(directory) + u"\\" + program;
    spec.program = qtz::ToAnsi(program);
    for (const auto& a : args) spec.args.push_back(qtz::ToAnsi(a));
    spec.cwd = qtz::ToAnsi(directory);
    spec.stdio = plat::ChildStdio::kInherit;
    plat::Process process;
    if (!process.Start(spec, nullptr)) return 0;
    if (timeoutMs != 0 && process.Wait(timeoutMs))
        *exitCode = process.ExitCode();
    else
        *exitCode = 0xFFFFFFFFu;
    return 1;
}

int FileExists(const char16_t* path) {
    if (path == nullptr || *path == 0) return 0;
    std::error_code ec;
    fs::file_status st = fs::status(NativePath(path), ec);
    return !ec && fs::exists(st) && !fs::is_directory(st) ? 1 : 0;
}

int PathExists(const char16_t* path) {
    if (path == nullptr) return 0;
    std::string ansi = qtz::ToAnsi(path);
    if (ansi.size() >= QTZ_MAX_PATH) return 0;
    std::error_code ec;
    return fs::exists(NativePath(path), ec) ? 1 : 0;
}

uint64_t GetFreeDiskSpace(const char16_t* directory) {
    std::u16string root;
    if (directory != nullptr) {
        root = std::u16string(directory) + u"\\";
    } else {
        std::u16string sysRoot =
            qtz::FromAnsi(plat::GetEnvironmentVariable("SystemRoot").value_or("C:\\Windows"));
        root = sysRoot.substr(0, 3);
    }
    std::error_code ec;
    fs::space_info info = fs::space(NativePath(root.c_str()), ec);
    return ec ? 0 : static_cast<uint64_t>(info.available);
}

int IsTerminalServicesSuite() {
    uint32_t version = win::GetVersion();
    if ((version & 0x80000000u) != 0 || (version & 0xFF) < 5) return 0;
    using SetMaskFn = uint64_t (*)(uint64_t, uint32_t, uint8_t);
    using VerifyFn = bool (*)(const win::OsVersionInfo*, uint32_t, uint64_t);
    win::Module ntdll = win::GetModuleHandle("ntdll.dll");
    win::Module kernel = win::GetModuleHandle("KERNEL32.DLL");
    auto setMask = reinterpret_cast<SetMaskFn>(
        ntdll ? win::GetProcAddress(ntdll, "VerSetConditionMask") : nullptr);
    auto verify = reinterpret_cast<VerifyFn>(
        kernel ? win::GetProcAddress(kernel, "VerifyVersionInfoA") : nullptr);
    if (setMask == nullptr || verify == nullptr) return 0;
    win::OsVersionInfo info = {};
    info.suiteMask = win::VER_SUITE_TERMINAL;
    uint64_t mask = setMask(0, win::VER_SUITENAME, win::VER_AND);
    return verify(&info, win::VER_SUITENAME, mask) ? 1 : 0;
}

int IsProductSuite(const char* suiteName) {
    if (suiteName == nullptr) return 0;
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE,
                          "System\\CurrentControlSet\\Control\\ProductOptions", 0,
                          win::KEY_QUERY_VALUE, &key) != win::ERROR_SUCCESS)
        return 0;
    int found = 0;
    uint32_t type = 0, size = 0;
    if (win::RegQueryValueEx(key, "ProductSuite", &type, nullptr, &size) == win::ERROR_SUCCESS &&
        type == win::REG_MULTI_SZ && size > 0) {
        std::vector<uint8_t> data(size);
        if (win::RegQueryValueEx(key, "ProductSuite", &type, data.data(), &size) ==
            win::ERROR_SUCCESS) {
            std::string all(reinterpret_cast<const char*>(data.data()), size);
            size_t i = 0;
            while (i < all.size() && all[i] != 0) {
                size_t end = all.find('\0', i);
                if (end == std::string::npos) end = all.size();
                if (all.compare(i, end - i, suiteName) == 0) found = 1;
                i = end + 1;
            }
        }
    }
    win::RegCloseKey(key);
    return found;
}

int IsMiniNT() {
    win::RegKey key;
    if (win::RegOpenKeyEx(win::HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\MiniNT", 0,
                          win::KEY_QUERY_VALUE | win::KEY_WOW64_32KEY, &key) != win::ERROR_SUCCESS)
        return 0;
    win::RegCloseKey(key);
    return 1;
}

int IsWmiServiceRunning(const char16_t* machineName) {
    win::ScHandle manager =
        win::OpenSCManagerW(machineName, u"ServicesActive", win::SC_MANAGER_CONNECT);
    if (!manager) return 0;
    int running = 0;
    win::ScHandle service = win::OpenServiceW(manager, u"winmgmt", win::SERVICE_QUERY_STATUS);
    if (service) {
        win::ServiceStatusProcess status = {};
        uint32_t needed = 0;
        if (win::QueryServiceStatusEx(service, win::SC_STATUS_PROCESS_INFO,
                                      reinterpret_cast<uint8_t*>(&status), sizeof status,
                                      &needed) &&
            status.currentState == win::SERVICE_RUNNING)
            running = 1;
        win::CloseServiceHandle(service);
    }
    win::CloseServiceHandle(manager);
    return running;
}

void FormatPciHardwareId(CStr& out, const char16_t* packedId) {
    std::u16string id = packedId ? packedId : u"";
    std::u16string text;
    if (id.size() == 7) {
        text = qtz::Format(u"*%s", id);
    } else if (id.size() == 8) {
        text = qtz::Format(u"PCI\\VEN_%s&DEV_%s", id.substr(0, 4), id.substr(4, 4));
    } else if (id.size() == 16) {
        text = qtz::Format(u"PCI\\VEN_%s&DEV_%s&SUBSYS_%s%s", id.substr(0, 4), id.substr(4, 4),
                           id.substr(12, 4), id.substr(8, 4));
    }
    out.Assign(text.c_str());
}

int GetHostModuleName(char16_t* out) {
    if (out == nullptr) return 0;
    qtz::CopyTruncated(out, QTZ_MAX_PATH, BaseNameOf(qtz::FromAnsi(plat::CurrentProgramPath())));
    return 1;
}

int GetHostVersionText(char16_t* out, size_t size) {
    if (out == nullptr || size < 10) return 0;
    std::string host = plat::CurrentProgramPath();
    uint32_t ignored = 0;
    uint32_t length = win::GetFileVersionInfoSize(host.c_str(), &ignored);
    if (length == 0) return 0;
    std::vector<uint8_t> block(length);
    if (!win::GetFileVersionInfo(host.c_str(), 0, length, block.data())) return 0;
    win::FixedFileInfo* fixed = nullptr;
    uint32_t fixedLength = 0;
    if (!win::VerQueryValue(block.data(), "\\", reinterpret_cast<void**>(&fixed), &fixedLength) ||
        fixed == nullptr)
        return 0;
    qtz::FormatBounded(out, size, u"%d.%d.%d.%d", fixed->fileVersionMS >> 16,
                       fixed->fileVersionMS & 0xFFFF, fixed->fileVersionLS >> 16,
                       fixed->fileVersionLS & 0xFFFF);
    return 1;
}

int GetDateTimeText(char16_t* out, size_t size) {
    std::tm t;
    if (!LocalNow(&t)) return 0;
    return CopyOut(out, size, qtz::Format(u"%s %s", DatePart(t), TimePart(t)));
}

int GetDateText(char16_t* out, size_t size) {
    std::tm t;
    if (!LocalNow(&t)) return 0;
    return CopyOut(out, size, DatePart(t));
}

int GetTimeText(char16_t* out, size_t size) {
    std::tm t;
    if (!LocalNow(&t)) return 0;
    return CopyOut(out, size, TimePart(t));
}

void MakeTempFileName(const char16_t* prefix, char16_t* out, size_t size) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    unsigned number = static_cast<unsigned>(std::rand()) & 0xFFFFu;
    std::u16string pre = prefix ? std::u16string(prefix).substr(0, 3) : std::u16string();
    if (number != 0) {
        qtz::CopyTruncated(out, size, qtz::Format(u"%s%X.TMP", pre, number));
        return;
    }
    // A drawn 0 asks for a name that is unique in the directory: the file is made to claim it.
    unsigned start = static_cast<unsigned>(std::time(nullptr)) & 0xFFFFu;
    for (unsigned k = 0; k < 0x10000u; ++k) {
        unsigned n = (start + k) & 0xFFFFu;
        if (n == 0) continue;
        std::u16string name = qtz::Format(u"%s%X.TMP", pre, n);
        std::FILE* f = plat::OpenRegularFile(qtz::ToAnsi(name).c_str(), "wx");
        if (f == nullptr) continue;
        std::fclose(f);
        qtz::CopyTruncated(out, size, name);
        return;
    }
}

void CreateDirectoryChain(const char16_t* path) {
    if (path == nullptr || *path == 0) return;
    std::u16string p = path;
    size_t cut = p.find_last_of(u"\\/");
    if (cut == std::u16string::npos) return;
    std::error_code ec;
    fs::create_directories(NativePath(p.substr(0, cut).c_str()), ec);
}

int WrapText(char16_t* out, size_t capacity, const char16_t* text, int width,
             const char16_t* separators) {
    if (out == nullptr || text == nullptr || separators == nullptr || width < 30 || capacity < 1)
        return 0;
    size_t len = qtz::Length(text);
    if (static_cast<double>(capacity) < 1.5 * static_cast<double>(len)) return 0;
    std::u16string result;
    std::u16string seps = separators;
    auto append = [&](std::u16string_view piece) {
        result.append(piece);
        result += seps;
    };
    std::u16string_view all(text);
    size_t i = 0;
    while (i <= all.size()) {
        size_t end = all.find_first_of(seps, i);
        if (end == std::u16string_view::npos) end = all.size();
        std::u16string_view token = all.substr(i, end - i);
        if (!token.empty()) {
            while (token.size() > static_cast<size_t>(width)) {
                size_t blank = token.substr(0, static_cast<size_t>(width) + 1).find_last_of(u' ');
                if (blank == std::u16string_view::npos || blank == 0) {
                    append(token.substr(0, static_cast<size_t>(width)));
                    token.remove_prefix(static_cast<size_t>(width));
                } else {
                    append(token.substr(0, blank));
                    token.remove_prefix(blank + 1);
                }
            }
            append(token);
        }
        if (end >= all.size()) break;
        i = end + 1;
    }
    qtz::CopyTruncated(out, capacity, result);
    return 1;
}

char16_t* TrimRight(char16_t* text) {
    if (text == nullptr) return text;
    size_t n = qtz::Length(text);
    if (n > 254) n = 254;  // the trim buffer holds 255 characters with its terminator
    text[n] = 0;
    while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\t' || text[n - 1] == u'\n' ||
                     text[n - 1] == u'\r'))
        text[--n] = 0;
    return text;
}

int FindOption(const char16_t* text, const char16_t* option) {
    if (text == nullptr || option == nullptr) return -1;
    size_t tl = qtz::Length(text), ol = qtz::Length(option);
    if (ol == 0 || ol > tl) return -1;
    for (size_t i = 0; i + ol <= tl; ++i) {
        if (qtz::EqualsNoCase(std::u16string_view(text + i, ol), std::u16string_view(option, ol)))
            return static_cast<int>(i);
    }
    return -1;
}

bool AttachConsole() {
    // The process's standard streams are its console here; they are made unbuffered and the
    // standard streams library is synchronised with them.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return std::ios::sync_with_stdio(true);
}

size_t ExpandEnvironmentText(const char16_t* text, char16_t* out, size_t capacity) {
    if (text == nullptr) return 0;
    std::u16string expanded = qtz::FromAnsi(plat::ExpandEnvironmentStrings(qtz::ToAnsi(text)));
    if (!qtz::CopyIfFits(out, capacity, expanded)) return 0;
    return expanded.size() + 1;
}

bool GetEnvironmentText(const char16_t* name, std::u16string* value) {
    if (name == nullptr) return false;
    auto v = plat::GetEnvironmentVariable(qtz::ToAnsi(name));
    if (!v) return false;
    if (value) *value = qtz::FromAnsi(*v);
    return true;
}

std::u16string HostCommandLine() {
    return qtz::FromAnsi(plat::GetCommandLine());
}

std::string NativePath(const char16_t* windowsPath) {
    return plat::MapPath(qtz::ToAnsi(windowsPath ? windowsPath : u""));
}

void CDeviceHandle::Open(const char16_t* deviceName) {
    Close();
    handle_ = win::CreateFileW(deviceName, win::GENERIC_READ | win::GENERIC_WRITE,
                               win::FILE_SHARE_READ | win::FILE_SHARE_WRITE, win::OPEN_EXISTING, 0);
}

bool CDeviceHandle::IsValid() const {
    return !(handle_ == win::INVALID_HANDLE_VALUE);
}

void CDeviceHandle::Close() {
    if (IsValid() && !(handle_ == win::NULL_HANDLE)) win::CloseHandle(handle_);
    handle_ = win::INVALID_HANDLE_VALUE;
}

int CDeviceHandle::IoControl(uint32_t code, void* out, uint32_t outSize, void* in,
                             uint32_t inSize) {
    uint32_t returned = 0;
    return IoControlEx(code, out, outSize, in, inSize, &returned);
}

int CDeviceHandle::IoControlEx(uint32_t code, void* out, uint32_t outSize, void* in,
                               uint32_t inSize, uint32_t* returned) {
    if (returned) *returned = 0;
    if (!IsValid()) return 0;
    return win::DeviceIoControl(handle_, code, in, inSize, out, outSize, returned) ? 1 : 0;
}
