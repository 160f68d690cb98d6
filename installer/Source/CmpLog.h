// The component's logs: the shared setup log "qtzsetup.log", which collects short result lines of
// every component run on the machine, and the component's verbose log, written only when the
// host runs with /verbose_log, with time, source file and line on each entry. CLogPrefix is the
// log channel of the firmware component; it puts "[Parador]" before verbose entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "installer/Source/QtzText.h"

// Write targets.
enum : int {
    LOG_SETUP = 0,             // setup log entry
    LOG_VERBOSE = 1,           // verbose line with its prefix
    LOG_VERBOSE_CONTINUE = 2,  // verbose continuation
    LOG_BOTH = 3,              // setup entry and verbose line
    LOG_BOTH_CONTINUE = 4,     // setup entry and verbose continuation
};

// Severities.
enum : int { LOG_SEV_NONE = 0, LOG_SEV_WARNING = 1, LOG_SEV_ERROR = 2, LOG_SEV_CRITICAL = 3 };

// Results of Open, Close and the constructor.
constexpr int CMPLOG_CLOSE_FAILED = 102;
constexpr int CMPLOG_OPEN_FAILED = 103;
constexpr int CMPLOG_PATH_TOO_LONG = 104;

struct LogFileRecord {
    char16_t directory[260];  // ends with a backslash
    char16_t fileName[256];
    int32_t open;
    std::FILE* handle;
};

class CCmpLog {
  public:
    CCmpLog(const char16_t* verboseFileName = nullptr, const char16_t* verboseDirectory = nullptr);
    virtual ~CCmpLog();
    virtual int Open();
    virtual int Close();
    virtual void WriteHeader();
    virtual void Write(int target, int severity, const char16_t* source, int line,
                       const char16_t* format, const qtz::FmtArg* args, size_t count);
    virtual void WriteFooter(int returnCode);
    virtual void EnableVerbose(int flag);

    template <typename... A>
    void WriteF(int target, int severity, const char16_t* source, int line, const char16_t* format,
                const A&... args) {
        if constexpr (sizeof...(A) == 0) {
            Write(target, severity, source, line, format, nullptr, 0);
        } else {
            const qtz::FmtArg list[] = {qtz::FmtArg(args)...};
            Write(target, severity, source, line, format, list, sizeof...(A));
        }
    }

    void MoveVerboseLog(const char16_t* newName, const char16_t* newDirectory);
    int IsVerboseEnabled() const { return verbose_; }
    const char16_t* GetVerboseFileName() const;
    const char16_t* GetVerboseDirectory() const;
    int GetConstructionStatus() const { return status_; }

    // The path of a record (0 setup, 1 verbose) as the system names it; empty when it is left out.
    std::u16string RecordPath(size_t index) const;

  private:
    LogFileRecord* Record(size_t index);
    const LogFileRecord* Record(size_t index) const;
    bool OpenRecord(LogFileRecord& record);
    void WriteFormatted(LogFileRecord* record, const std::u16string& text);

    const char16_t* stubVersion_ = u"";
    int32_t status_ = 0;
    std::vector<LogFileRecord> files_;
    int32_t verbose_ = 0;
};

// The log channel.
class CLogPrefix {
  public:
    explicit CLogPrefix(CCmpLog* log);

    void Bind(CCmpLog* log, const char16_t* prefix);
    CCmpLog* GetLog() const { return log_; }
    const char16_t* GetPrefix() const { return prefix_; }

    void LogToSetupV(const char16_t* source, int line, const char16_t* format,
                     const qtz::FmtArg* args, size_t count);
    void LogToVerboseV(const char16_t* source, int line, const char16_t* format,
                       const qtz::FmtArg* args, size_t count);
    void LogToSetupAV(const char* source, int line, const char* format, const qtz::FmtArg* args,
                      size_t count);
    void LogToVerboseAV(const char* source, int line, const char* format, const qtz::FmtArg* args,
                        size_t count);

    template <typename... A>
    void LogToSetup(const char16_t* source, int line, const char16_t* format, const A&... args) {
        Dispatch(&CLogPrefix::LogToSetupV, source, line, format, args...);
    }
    template <typename... A>
    void LogToVerbose(const char16_t* source, int line, const char16_t* format, const A&... args) {
        Dispatch(&CLogPrefix::LogToVerboseV, source, line, format, args...);
    }
    template <typename... A>
    void LogToSetupA(const char* source, int line, const char* format, const A&... args) {
        Dispatch(&CLogPrefix::LogToSetupAV, source, line, format, args...);
    }
    template <typename... A>
    void LogToVerboseA(const char* source, int line, const char* format, const A&... args) {
        Dispatch(&CLogPrefix::LogToVerboseAV, source, line, format, args...);
    }
    template <typename... A>
    void DebugTrace(const char16_t*, int, const char16_t*, const A&...) {}

  private:
    template <typename Fn, typename C, typename... A>
    void Dispatch(Fn fn, const C* source, int line, const C* format, const A&... args) {
        if constexpr (sizeof...(A) == 0) {
            (this->*fn)(source, line, format, nullptr, 0);
        } else {
            const qtz::FmtArg list[] = {qtz::FmtArg(args)...};
            (this->*fn)(source, line, format, list, sizeof...(A));
        }
    }
    void Emit(int target, const char16_t* source, int line, std::u16string text);

    CCmpLog* log_;
    char16_t prefix_[64];
};

// Language helpers of the localized text tables.
int LanguageIndex(const char16_t* languageCode);  // 1 fr, 2 it, 3 de, 4 es, 5 ja, 0 otherwise
// table: English, French, Italian, German, Spanish, Japanese.
const char16_t* LocalizedText(const char16_t* const table[6], const char16_t* languageCode);

// Traces entry and exit of a function through the channel's debug trace (which writes nothing).
class FunctionTracker {
  public:
    explicit FunctionTracker(const char16_t* name) : name_(name) {}
    ~FunctionTracker() = default;
    const char16_t* Name() const { return name_; }

  private:
    const char16_t* name_;
};
