#include "platform/win/shell.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/base/root.h"
#include "platform/win/fileops.h"
#include "platform/win/process.h"
#include "platform/win/text.h"

namespace win {

namespace {

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

class ShellLink : public IShellLinkW {
  public:
    HRESULT SetDescription(const char16_t* text) override { return Set("description", text); }
    HRESULT SetPath(const char16_t* path) override { return Set("target", path); }
    HRESULT SetArguments(const char16_t* arguments) override { return Set("arguments", arguments); }
    HRESULT SetWorkingDirectory(const char16_t* directory) override {
        return Set("working_directory", directory);
    }
    HRESULT Save(const char16_t* fileName, bool) override {
        std::string name = Narrow(fileName);
        if (name.empty()) return E_INVALIDARG;
        std::string native = plat::MapPath(name);
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(native).parent_path();
        if (!parent.empty() && !std::filesystem::is_directory(parent, ec))
            return STG_E_PATHNOTFOUND;
        return plat::WriteFileAtomically(native, fields_.dump(2) + "\n") ? S_OK : E_FAIL;
    }

  private:
    HRESULT Set(const char* field, const char16_t* value) {
        if (value == nullptr) return E_INVALIDARG;
        fields_[field] = Narrow(value);
        return S_OK;
    }
    nlohmann::json fields_ = {
        {"target", ""}, {"arguments", ""}, {"working_directory", ""}, {"description", ""}};
};

}  // namespace

HRESULT CreateShellLink(IShellLinkW** link) {
    if (link == nullptr) return E_POINTER;
    *link = nullptr;
    if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
    *link = new ShellLink();
    return S_OK;
}

bool SHGetSpecialFolderPathW(void*, char16_t* path, int csidl, bool create) {
    if (path == nullptr || csidl != CSIDL_COMMON_PROGRAMS) return false;
    std::string base = plat::GetEnvironmentVariable("ALLUSERSPROFILE")
                           .value_or("C:\\Documents and Settings\\All Users");
    std::u16string folder = Utf8ToUtf16(base + "\\Start Menu\\Programs");
    if (folder.size() >= 260) return false;
    if (create) CreateDirectoryChainW(folder.c_str());
    std::copy(folder.begin(), folder.end(), path);
    path[folder.size()] = 0;
    return true;
}

intptr_t ShellExecuteW(void*, const char16_t* verb, const char16_t* file,
                       const char16_t* parameters, const char16_t* directory, int) {
    std::string v = Narrow(verb);
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!v.empty() && v != "open") return SE_ERR_NOASSOC;
    std::string f = Narrow(file);
    if (f.empty()) return SE_ERR_FNF;
    std::string native = plat::MapPath(f);
    struct stat st;
    if (::stat(native.c_str(), &st) != 0) {
        std::filesystem::path parent = std::filesystem::path(native).parent_path();
        std::error_code ec;
        return parent.empty() || std::filesystem::is_directory(parent, ec) ? SE_ERR_FNF
                                                                           : SE_ERR_PNF;
    }
    if (!S_ISREG(st.st_mode) || ::access(native.c_str(), X_OK) != 0) return SE_ERR_NOASSOC;
    plat::ProcessSpec spec;
    spec.program = native;
    spec.args.push_back(native);
    // Parameters as a command line: blanks separate, double quotes group.
    std::string p = Narrow(parameters);
    std::string arg;
    bool quoted = false, any = false;
    for (char c : p) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any || !arg.empty()) spec.args.push_back(arg);
            arg.clear();
            any = false;
        } else {
            arg.push_back(c);
        }
    }
    if (any || !arg.empty()) spec.args.push_back(arg);
    std::string d = Narrow(directory);
    if (!d.empty()) spec.cwd = plat::MapPath(d);
    spec.stdio = plat::ChildStdio::kNull;
    plat::Process process;
    uint32_t error = 0;
    if (!process.Start(spec, &error))
        return error == plat::kErrorAccessDenied ? SE_ERR_ACCESSDENIED : SE_ERR_FNF;
    return 42;  // the program runs on by itself
}

}  // namespace win
