#include "platform/win/debugout.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/win/text.h"

namespace win {

struct DebugOutputCapture::State {
    mutable std::mutex mutex;
    std::string text;
};

namespace {

struct Sinks {
    std::mutex mutex;
    std::set<DebugOutputCapture*> captures;
};

Sinks& TheSinks() {
    static Sinks* sinks = new Sinks;  // never destroyed: output may come at process exit
    return *sinks;
}

bool ToStandardError() {
    const char* mode = std::getenv("ROMSMITH_DEBUG_OUTPUT");
    return mode != nullptr && std::strcmp(mode, "stderr") == 0;
}

}  // namespace

DebugOutputCapture::DebugOutputCapture() : state_(new State) {
    Sinks& sinks = TheSinks();
    std::lock_guard<std::mutex> lock(sinks.mutex);
    sinks.captures.insert(this);
}

DebugOutputCapture::~DebugOutputCapture() {
    {
        Sinks& sinks = TheSinks();
        std::lock_guard<std::mutex> lock(sinks.mutex);
        sinks.captures.erase(this);
    }
    delete state_;
}

std::string DebugOutputCapture::Text() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->text;
}

void DebugOutputCapture::Clear() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->text.clear();
}

void DebugOutputCapture::Append(const std::string& text) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->text += text;
}

void OutputDebugString(const char* text) {
    if (text == nullptr) return;
    std::string s(text);
    {
        Sinks& sinks = TheSinks();
        std::lock_guard<std::mutex> lock(sinks.mutex);
        for (DebugOutputCapture* c : sinks.captures) c->Append(s);
    }
    if (ToStandardError()) {
        std::fputs(text, stderr);
        std::fflush(stderr);
    }
}

void OutputDebugStringW(const char16_t* text) {
    if (text == nullptr) return;
    std::string narrow = Utf16ToUtf8(std::u16string_view(text, WideLength(text)));
    OutputDebugString(narrow.c_str());
}

}  // namespace win
