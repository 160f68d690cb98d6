#include "installer/Source/CmpLog.h"

#include <cstring>
#include <filesystem>

#include "installer/Source/Utilities.h"
#include "platform/base/regular_file.h"

namespace fs = std::filesystem;

namespace {

constexpr const char16_t* kLogDirectory = u"%systemdrive%\\qtzsystem\\log\\";
constexpr const char16_t* kSetupLogName = u"qtzsetup.log";
constexpr const char16_t* kRule =
    u"===========================================================================\r\n";

const char16_t* SeverityMarker(int severity) {
    switch (severity) {
        case LOG_SEV_WARNING:
            return u"**WARNING** - ";
        case LOG_SEV_ERROR:
            return u"**ERROR** - ";
        case LOG_SEV_CRITICAL:
            return u"**CRITICAL** - ";
        default:
            return u"";
    }
}

std::u16string NameAndExtension(const char16_t* path) {
    if (path == nullptr) return {};
    std::u16string_view p(path);
    size_t cut = p.find_last_of(u"\\/");
    return std::u16string(cut == std::u16string_view::npos ? p : p.substr(cut + 1));
}

bool MakeRecord(LogFileRecord& r, const char16_t* directory, const char16_t* name) {
    std::memset(&r, 0, sizeof r);
    if (ExpandEnvironmentText(directory, r.directory, 260) == 0) return false;
    qtz::CopyTruncated(r.fileName, 256, name);
    return true;
}

std::FILE* OpenShared(const std::u16string& path) {
    return plat::OpenRegularFile(NativePath(path.c_str()).c_str(), "a+b");
}

}  // namespace

CCmpLog::CCmpLog(const char16_t* verboseFileName, const char16_t* verboseDirectory) {
    files_.reserve(2);
    LogFileRecord setup;
    if (!MakeRecord(setup, kLogDirectory, kSetupLogName)) {
        status_ = CMPLOG_PATH_TOO_LONG;
        return;
    }
    files_.push_back(setup);

    char16_t name[256] = {};
    if (verboseFileName != nullptr && *verboseFileName != 0)
        qtz::CopyTruncated(name, 256, verboseFileName);
    else
        MakeTempFileName(u"_QZ", name, 256);
    const char16_t* dir =
        (verboseDirectory != nullptr && *verboseDirectory != 0) ? verboseDirectory : kLogDirectory;
    LogFileRecord verbose;
    if (!MakeRecord(verbose, dir, name)) {
        status_ = CMPLOG_PATH_TOO_LONG;
        return;
    }
    files_.push_back(verbose);
}

CCmpLog::~CCmpLog() = default;

LogFileRecord* CCmpLog::Record(size_t index) {
    return index < files_.size() ? &files_[index] : nullptr;
}

const LogFileRecord* CCmpLog::Record(size_t index) const {
    return index < files_.size() ? &files_[index] : nullptr;
}

std::u16string CCmpLog::RecordPath(size_t index) const {
    const LogFileRecord* r = Record(index);
    if (r == nullptr) return {};
    return std::u16string(r->directory) + r->fileName;
}

bool CCmpLog::OpenRecord(LogFileRecord& r) {
    if (r.open && r.handle != nullptr) return true;
    std::u16string path = std::u16string(r.directory) + r.fileName;
    CreateDirectoryChain(path.c_str());
    r.handle = OpenShared(path);
    if (r.handle == nullptr) return false;
    r.open = 1;
    return true;
}

int CCmpLog::Open() {
    if (verbose_) {
        LogFileRecord* v = Record(1);
        if (v == nullptr || !OpenRecord(*v)) return CMPLOG_OPEN_FAILED;
    }
    LogFileRecord* s = Record(0);
    if (s == nullptr || !OpenRecord(*s)) return CMPLOG_OPEN_FAILED;
    return 0;
}

int CCmpLog::Close() {
    int result = 0;
    auto closeOne = [&](LogFileRecord* r) {
        if (r == nullptr || !r->open || r->handle == nullptr) return;
        if (std::fclose(r->handle) != 0) result = CMPLOG_CLOSE_FAILED;
        r->handle = nullptr;
        r->open = 0;
    };
    if (verbose_) closeOne(Record(1));
    closeOne(Record(0));
    return result;
}

void CCmpLog::WriteFormatted(LogFileRecord* r, const std::u16string& text) {
    if (r == nullptr || !r->open || r->handle == nullptr || text.empty()) return;
    std::string bytes = qtz::ToAnsi(text);
    std::fseek(r->handle, 0, SEEK_END);
    std::fwrite(bytes.data(), 1, bytes.size(), r->handle);
    std::fflush(r->handle);
}

void CCmpLog::Write(int target, int severity, const char16_t* source, int line,
                    const char16_t* format, const qtz::FmtArg* args, size_t count) {
    std::u16string text;
    qtz::FormatArgs(text, format, args, count);
    if (text.empty()) return;
    const char16_t* marker = SeverityMarker(severity);

    if (target == LOG_SETUP || target == LOG_BOTH || target == LOG_BOTH_CONTINUE) {
        LogFileRecord* s = Record(0);
        if (s != nullptr && s->open) {
            WriteFormatted(s, marker);
            WriteFormatted(s, text);
        }
    }
    if (target >= LOG_VERBOSE && target <= LOG_BOTH_CONTINUE && verbose_) {
        LogFileRecord* v = Record(1);
        if (v == nullptr || !v->open) return;
        if (target == LOG_VERBOSE || target == LOG_BOTH) {
            if (severity >= LOG_SEV_NONE && severity <= LOG_SEV_CRITICAL) {
                char16_t now[256] = {};
                GetTimeText(now, 256);
                WriteFormatted(v, qtz::Format(u"[%s]::%s[%d] %s", now, NameAndExtension(source),
                                              line, marker));
            }
        } else {
            WriteFormatted(v, marker);
        }
        WriteFormatted(v, text);
    }
}

void CCmpLog::WriteHeader() {
    char16_t date[255] = {};
    GetDateTimeText(date, 255);
    char16_t source[QTZ_MAX_PATH] = {};
    GetHostModuleName(source);
    char16_t version[QTZ_MAX_PATH] = {};
    GetHostVersionText(version, QTZ_MAX_PATH);
    LogFileRecord* v = Record(1);
    if (verbose_ && v != nullptr && v->open) {
        WriteFormatted(v, qtz::Format(u"%sSource:          %s\r\nVersion:         %s\r\n"
                                      u"Stub Version:    %s\r\nLog Date:        %s\r\n\r\n"
                                      u"Verbose Log Session Start ...\r\n\r\n",
                                      kRule, source, version, stubVersion_, date));
    }
    LogFileRecord* s = Record(0);
    if (s != nullptr && s->open) {
        WriteFormatted(s, qtz::Format(u"%sSource:          %s\r\nVersion:         %s\r\n"
                                      u"Log Date:        %s\r\n\r\nLog Session Start...\r\n\r\n",
                                      kRule, source, version, date));
    }
}

void CCmpLog::WriteFooter(int returnCode) {
    char16_t now[256] = {};
    GetTimeText(now, 256);
    std::u16string text = qtz::Format(
        u"\r\n\r\nLog Session End. [%s]\r\nReturn Code (%d)\r\n%s\r\n", now, returnCode, kRule);
    LogFileRecord* v = Record(1);
    if (verbose_ && v != nullptr && v->open) WriteFormatted(v, text);
    LogFileRecord* s = Record(0);
    if (s != nullptr && s->open) WriteFormatted(s, text);
}

void CCmpLog::EnableVerbose(int flag) {
    verbose_ = flag;
}

const char16_t* CCmpLog::GetVerboseFileName() const {
    const LogFileRecord* v = Record(1);
    return v ? v->fileName : u"";
}

const char16_t* CCmpLog::GetVerboseDirectory() const {
    const LogFileRecord* v = Record(1);
    return v ? v->directory : u"";
}

void CCmpLog::MoveVerboseLog(const char16_t* newName, const char16_t* newDirectory) {
    LogFileRecord* v = Record(1);
    if (v == nullptr || newName == nullptr || *newName == 0) return;
    const char16_t* dir = newDirectory ? newDirectory : u"";
    if (qtz::Length(newName) >= 256 || qtz::Length(dir) >= 260) return;
    if (std::u16string_view(newName) == v->fileName && std::u16string_view(dir) == v->directory)
        return;
    std::u16string target = std::u16string(dir) + newName;
    std::u16string current = std::u16string(v->directory) + v->fileName;
    std::string nativeTarget = NativePath(target.c_str());
    std::error_code ec;
    if (!fs::exists(nativeTarget, ec)) {
        if (v->open && v->handle != nullptr) std::fclose(v->handle);
        v->handle = nullptr;
        v->open = 0;
        fs::rename(NativePath(current.c_str()), nativeTarget, ec);
        if (!ec) {
            qtz::CopyTruncated(v->fileName, 256, newName);
            qtz::CopyTruncated(v->directory, 260, dir);
        }
        v->handle = OpenShared(target);
        v->open = v->handle != nullptr ? 1 : 0;
        return;
    }
    if (!v->open || v->handle == nullptr) return;
    std::FILE* t = OpenShared(target);
    if (t == nullptr) return;
    std::string content;
    std::fseek(v->handle, 0, SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, v->handle)) > 0) content.append(buf, n);
    if (content.empty()) {
        std::fclose(t);
        return;
    }
    std::fseek(t, 0, SEEK_END);
    std::fwrite(content.data(), 1, content.size(), t);
    std::fflush(t);
    std::fclose(v->handle);
    fs::remove(NativePath(current.c_str()), ec);
    v->handle = t;
    v->open = 1;
}

CLogPrefix::CLogPrefix(CCmpLog* log) : log_(log) {
    prefix_[0] = 0;
}

void CLogPrefix::Bind(CCmpLog* log, const char16_t* prefix) {
    log_ = log;
    qtz::CopyTruncated(prefix_, 64, prefix ? prefix : u"");
}

void CLogPrefix::Emit(int target, const char16_t* source, int line, std::u16string text) {
    if (log_ == nullptr) return;
    if (text.size() > 1023) text.resize(1023);
    if (target == LOG_VERBOSE) text = std::u16string(prefix_) + u" " + text;
    log_->WriteF(target, LOG_SEV_NONE, source, line, u"%s", text);
}

void CLogPrefix::LogToSetupV(const char16_t* source, int line, const char16_t* format,
                             const qtz::FmtArg* args, size_t count) {
    std::u16string text;
    qtz::FormatArgs(text, format, args, count);
    Emit(LOG_SETUP, source, line, std::move(text));
}

void CLogPrefix::LogToVerboseV(const char16_t* source, int line, const char16_t* format,
                               const qtz::FmtArg* args, size_t count) {
    std::u16string text;
    qtz::FormatArgs(text, format, args, count);
    Emit(LOG_VERBOSE, source, line, std::move(text));
}

void CLogPrefix::LogToSetupAV(const char* source, int line, const char* format,
                              const qtz::FmtArg* args, size_t count) {
    std::u16string text;
    std::u16string wideFormat = qtz::FromAnsi(format ? format : "");
    qtz::FormatArgs(text, wideFormat.c_str(), args, count);
    std::u16string wideSource = qtz::FromAnsi(source ? source : "");
    Emit(LOG_SETUP, wideSource.c_str(), line, std::move(text));
}

void CLogPrefix::LogToVerboseAV(const char* source, int line, const char* format,
                                const qtz::FmtArg* args, size_t count) {
    std::u16string text;
    std::u16string wideFormat = qtz::FromAnsi(format ? format : "");
    qtz::FormatArgs(text, wideFormat.c_str(), args, count);
    std::u16string wideSource = qtz::FromAnsi(source ? source : "");
    Emit(LOG_VERBOSE, wideSource.c_str(), line, std::move(text));
}

int LanguageIndex(const char16_t* code) {
    if (code == nullptr) return 0;
    if (qtz::CompareNoCase(code, u"fr") == 0) return 1;
    if (qtz::CompareNoCase(code, u"it") == 0) return 2;
    if (qtz::CompareNoCase(code, u"de") == 0) return 3;
    if (qtz::CompareNoCase(code, u"es") == 0) return 4;
    if (qtz::CompareNoCase(code, u"ja") == 0) return 5;
    return 0;
}

const char16_t* LocalizedText(const char16_t* const table[6], const char16_t* code) {
    if (table == nullptr) return u"";
    if (LanguageIndex(code) == 5 && table[5] != nullptr && *table[5] != 0) return table[5];
    return table[0] ? table[0] : u"";
}
