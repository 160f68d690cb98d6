#include "installer/Source/CStr.h"

#include <new>

#include "installer/Source/QtzText.h"

CStr::CStr() = default;

CStr::CStr(const char16_t* text) : text_(text ? text : u"") {}

CStr::CStr(const CStr& other) : text_(other.text_) {}

CStr& CStr::operator=(const CStr& other) {
    Assign(other);
    return *this;
}

CStr::~CStr() {
    delete[] scratch_;
}

void CStr::Assign(const CStr& other) {
    if (&other != this) text_ = other.text_;
}

void CStr::Assign(const char16_t* text) {
    text_ = text ? text : u"";
}

CStr CStr::Mid(size_t start, size_t count) const {
    CStr out;
    if (start <= text_.size()) out.text_ = text_.substr(start, count);
    return out;
}

void CStr::TrimLeft() {
    size_t i = 0;
    while (i < text_.size() && qtz::IsSpace(text_[i])) ++i;
    if (i != 0) text_.erase(0, i);
}

void CStr::TrimRight() {
    size_t n = text_.size();
    while (n > 0 && qtz::IsSpace(text_[n - 1])) --n;
    text_.resize(n);
}

char16_t* CStr::GetBuffer(int32_t n) {
    delete[] scratch_;
    scratch_ = nullptr;
    scratchLength_ = 0;
    if (n < 0) return nullptr;
    if (n == 0) n = static_cast<int32_t>(text_.size()) + 1;
    scratch_ = new (std::nothrow) char16_t[static_cast<size_t>(n)];
    if (scratch_ == nullptr) return nullptr;
    scratchLength_ = n;
    qtz::CopyTruncated(scratch_, static_cast<size_t>(n), text_);
    return scratch_;
}

void CStr::ReleaseBuffer(int32_t n) {
    if (scratch_ == nullptr) return;
    if (n > 0) {
        size_t keep = static_cast<size_t>(n) < static_cast<size_t>(scratchLength_)
                          ? static_cast<size_t>(n)
                          : static_cast<size_t>(scratchLength_);
        text_.assign(scratch_, keep);
    } else {
        size_t len = 0;
        while (len < static_cast<size_t>(scratchLength_) && scratch_[len] != 0) ++len;
        if (len == static_cast<size_t>(scratchLength_))
            len = static_cast<size_t>(scratchLength_ - 1);
        text_.assign(scratch_, len);
    }
    delete[] scratch_;
    scratch_ = nullptr;
    scratchLength_ = 0;
}

void CStr::MakeUpper() {
    for (auto& c : text_) c = qtz::ToUpper(c);
}

void CStr::MakeLower() {
    for (auto& c : text_) c = qtz::ToLower(c);
}

int CStr::CompareNoCase(const char16_t* text) const {
    if (text == nullptr) return 1;
    return qtz::CompareNoCase(text_.c_str(), text);
}

int CStr::Find(const char16_t* text) const {
    if (text == nullptr) return -1;
    std::u16string hay = text_, needle = text;
    for (auto& c : hay) c = qtz::ToLower(c);
    for (auto& c : needle) c = qtz::ToLower(c);
    size_t pos = hay.find(needle);
    return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
}
