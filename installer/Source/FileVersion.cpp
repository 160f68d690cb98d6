#include "installer/Source/FileVersion.h"

#include <ctime>
#include <mutex>
#include <vector>

#include "installer/Source/QtzText.h"
#include "installer/Source/Utilities.h"
#include "platform/win/files.h"
#include "platform/win/fileversion.h"
#include "platform/win/handle.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kEpochDifference = 11644473600LL;  // 1601-01-01 to 1970-01-01, seconds

std::mutex& TimeLock() {
    static std::mutex m;
    return m;
}

// The local time's offset from UTC at the given moment, in seconds.
int64_t LocalOffset(std::time_t at) {
    std::lock_guard<std::mutex> l(TimeLock());
    std::tm* utc = std::gmtime(&at);
    if (utc == nullptr) return 0;
    std::tm u = *utc;
    u.tm_isdst = -1;
    std::time_t asLocal = std::mktime(&u);
    return asLocal == static_cast<std::time_t>(-1) ? 0 : static_cast<int64_t>(at - asLocal);
}

bool Rooted(const char16_t* path) {
    return path[0] == u'\\' || path[0] == u'/';
}

}  // namespace

CFileVersion::CFileVersion() {
    Reset();
}

CFileVersion::CFileVersion(const char16_t* path) {
    Reset();
    path_.Assign(path);
    if (path != nullptr && path[0] != 0 && path[1] != u':' && !Rooted(path)) {
        char16_t directory[QTZ_MAX_PATH] = {};
        ModuleDirectory(directory, QTZ_MAX_PATH);
        path_.Assign((std::u16string(directory) + u"\\" + path).c_str());
    }
    ReadFileVersion();
}

CFileVersion::CFileVersion(uint32_t productMS, uint32_t productLS, uint32_t fileMS, uint32_t fileLS,
                           uint32_t timeHigh, uint32_t timeLow, const char16_t* companyName,
                           int32_t extra, uint32_t fileSize)
    : companyName_(companyName),
      fileMS_(fileMS),
      fileLS_(fileLS),
      productMS_(productMS),
      productLS_(productLS),
      timeHigh_(timeHigh),
      timeLow_(timeLow),
      extra_(extra),
      fileSize_(fileSize) {}

void CFileVersion::Reset() {
    for (CStr* s : {&path_, &productVersion_, &fileVersion_, &companyName_, &internalName_,
                    &fileDate_, &fileTime_})
        s->Assign(u"");
    fileMS_ = fileLS_ = productMS_ = productLS_ = timeHigh_ = timeLow_ = 0;
    extra_ = 0;
    fileSize_ = 0;
}

int CFileVersion::ReadFileVersion() {
    if (path_.IsEmpty()) return 0;
    win::Handle file = win::CreateFileW(path_.GetString(), win::GENERIC_READ, win::FILE_SHARE_READ,
                                        win::OPEN_EXISTING, 0);
    if (!(file == win::INVALID_HANDLE_VALUE)) {
        fileSize_ = win::GetFileSize(file, nullptr);
        win::FileTime written{0, 0};
        if (win::GetFileTime(file, nullptr, nullptr, &written)) {
            int64_t ticks =
                static_cast<int64_t>(uint64_t(written.highDateTime) << 32 | written.lowDateTime);
            std::time_t unix = static_cast<std::time_t>(ticks / kTicksPerSecond - kEpochDifference);
            ticks += LocalOffset(unix) * kTicksPerSecond;
            timeHigh_ = static_cast<uint32_t>(static_cast<uint64_t>(ticks) >> 32);
            timeLow_ = static_cast<uint32_t>(ticks);
        }
        win::CloseHandle(file);
    }
    uint32_t ignored = 0;
    uint32_t size = win::GetFileVersionInfoSizeW(path_.GetString(), &ignored);
    if (size == 0) return 0;
    std::vector<uint8_t> block(size);
    if (win::GetFileVersionInfoW(path_.GetString(), 0, size, block.data())) {
        win::FixedFileInfo* fixed = nullptr;
        uint32_t length = 0;
        if (win::VerQueryValueW(block.data(), u"\\", reinterpret_cast<void**>(&fixed), &length) &&
            fixed != nullptr) {
            fileMS_ = fixed->fileVersionMS;
            fileLS_ = fixed->fileVersionLS;
            productMS_ = fixed->productVersionMS;
            productLS_ = fixed->productVersionLS;
        }
        char16_t* text = nullptr;
        if (win::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\CompanyName",
                                reinterpret_cast<void**>(&text), &length) &&
            text != nullptr)
            companyName_.Assign(text);
        text = nullptr;
        if (win::VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\InternalName",
                                reinterpret_cast<void**>(&text), &length) &&
            text != nullptr)
            internalName_.Assign(text);
        BuildVersionTexts();
    }
    return 1;
}

void CFileVersion::BuildVersionTexts() {
    productVersion_.Assign(qtz::Format(u"%d.%d.%d.%d", productMS_ >> 16, productMS_ & 0xFFFF,
                                       productLS_ >> 16, productLS_ & 0xFFFF)
                               .c_str());
    fileVersion_.Assign(qtz::Format(u"%d.%d.%d.%d", fileMS_ >> 16, fileMS_ & 0xFFFF, fileLS_ >> 16,
                                    fileLS_ & 0xFFFF)
                            .c_str());
    // The stored time is local already; the system default locale is United States English.
    int64_t ticks = static_cast<int64_t>(uint64_t(timeHigh_) << 32 | timeLow_);
    std::time_t t = static_cast<std::time_t>(ticks / kTicksPerSecond - kEpochDifference);
    std::lock_guard<std::mutex> l(TimeLock());
    std::tm* tm = std::gmtime(&t);
    if (tm == nullptr) return;
    fileDate_.Assign(
        qtz::Format(u"%d/%d/%d", tm->tm_mon + 1, tm->tm_mday, tm->tm_year + 1900).c_str());
    int hour = tm->tm_hour % 12 == 0 ? 12 : tm->tm_hour % 12;
    fileTime_.Assign(
        qtz::Format(u"%d:%02d %s", hour, tm->tm_min, tm->tm_hour < 12 ? u"AM" : u"PM").c_str());
}

bool CFileVersion::HasVersion() const {
    return fileMS_ != 0 || fileLS_ != 0 || productMS_ != 0 || productLS_ != 0 || timeHigh_ != 0 ||
           timeLow_ != 0;
}

CStr CFileVersion::GetProductVersionText() const {
    return HasVersion() ? productVersion_ : CStr(u"");
}

CStr CFileVersion::GetFileVersionText() const {
    return HasVersion() ? fileVersion_ : CStr(u"");
}

bool CFileVersion::IsSameVersion(const CFileVersion& other) const {
    return fileMS_ == other.fileMS_ && fileLS_ == other.fileLS_;
}

bool CFileVersion::IsNewerThan(const CFileVersion& other) const {
    if (IsSameVersion(other)) return false;
    return fileMS_ != other.fileMS_ ? fileMS_ > other.fileMS_ : fileLS_ > other.fileLS_;
}

bool CFileVersion::IsOlderThan(const CFileVersion& other) const {
    if (IsSameVersion(other)) return false;
    return fileMS_ != other.fileMS_ ? fileMS_ < other.fileMS_ : fileLS_ < other.fileLS_;
}
