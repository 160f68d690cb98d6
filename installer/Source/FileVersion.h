// CFileVersion reads the version resource, size and last-write time of one file and keeps them as
// numbers and texts; two objects compare by file version only.
#pragma once

#include <cstdint>

#include "installer/Source/CStr.h"

class CFileVersion {
  public:
    CFileVersion();
    // A path that is neither drive-qualified nor rooted is taken relative to the component's
    // directory.
    explicit CFileVersion(const char16_t* path);
    CFileVersion(uint32_t productMS, uint32_t productLS, uint32_t fileMS, uint32_t fileLS,
                 uint32_t timeHigh, uint32_t timeLow, const char16_t* companyName, int32_t extra,
                 uint32_t fileSize);

    void Reset();
    void SetPath(const char16_t* path) { path_.Assign(path); }
    int ReadFileVersion();
    bool HasVersion() const;

    CStr GetProductVersionText() const;
    CStr GetFileVersionText() const;
    const CStr& GetCompanyName() const { return companyName_; }
    const CStr& GetInternalName() const { return internalName_; }
    const CStr& GetFileDateText() const { return fileDate_; }
    const CStr& GetFileTimeText() const { return fileTime_; }
    uint32_t GetFileSize() const { return fileSize_; }
    int32_t GetExtraValue() const { return extra_; }
    uint32_t GetFileVersionMS() const { return fileMS_; }
    uint32_t GetFileVersionLS() const { return fileLS_; }
    const CStr& GetPath() const { return path_; }

    bool IsSameVersion(const CFileVersion& other) const;
    bool IsNewerThan(const CFileVersion& other) const;
    bool IsOlderThan(const CFileVersion& other) const;

  private:
    void BuildVersionTexts();

    CStr path_;
    CStr productVersion_;
    CStr fileVersion_;
    CStr companyName_;
    CStr internalName_;
    CStr fileDate_;
    CStr fileTime_;
    uint32_t fileMS_ = 0;
    uint32_t fileLS_ = 0;
    uint32_t productMS_ = 0;
    uint32_t productLS_ = 0;
    uint32_t timeHigh_ = 0;
    uint32_t timeLow_ = 0;
    int32_t extra_ = 0;
    uint32_t fileSize_ = 0;
};
