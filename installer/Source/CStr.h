// The component's UTF-16 string. It keeps its text in a standard wide string and lends a scratch
// buffer to calls that write into a raw character array (GetBuffer, then ReleaseBuffer).
#pragma once

#include <cstdint>
#include <string>

class CStr {
  public:
    CStr();
    CStr(const char16_t* text);
    CStr(const CStr& other);
    CStr& operator=(const CStr& other);
    virtual ~CStr();

    void Assign(const CStr& other);
    void Assign(const char16_t* text);
    const char16_t* GetString() const { return text_.c_str(); }
    const std::u16string& Text() const { return text_; }
    size_t GetLength() const { return text_.size(); }
    bool IsEmpty() const { return text_.empty(); }

    CStr Mid(size_t start, size_t count) const;
    void TrimLeft();
    void TrimRight();
    char16_t* GetBuffer(int32_t n);
    void ReleaseBuffer(int32_t n);
    void MakeUpper();
    void MakeLower();
    int CompareNoCase(const char16_t* text) const;
    int Find(const char16_t* text) const;

  private:
    std::u16string text_;
    char16_t* scratch_ = nullptr;
    int32_t scratchLength_ = 0;
};
