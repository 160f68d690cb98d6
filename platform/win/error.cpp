#include "platform/win/error.h"

#include <utility>

namespace win {

namespace {

struct LastError {
    uint32_t code = 0;
    std::string detail;
    ~LastError();
};

// Set once the thread's record is destroyed. A library's detach at process exit runs after the
// thread's objects are gone and still sets errors: it gets a record that is never destroyed.
constinit thread_local bool t_lastErrorGone = false;

LastError::~LastError() {
    t_lastErrorGone = true;
}

LastError& ThreadLastError() {
    if (t_lastErrorGone) {
        static LastError* atExit = new LastError;
        return *atExit;
    }
    thread_local LastError last;
    return last;
}

}  // namespace

uint32_t GetLastError() {
    return ThreadLastError().code;
}

void SetLastError(uint32_t error) {
    LastError& last = ThreadLastError();
    last.code = error;
    last.detail.clear();
}

void SetLastErrorWithDetail(uint32_t error, std::string detail) {
    LastError& last = ThreadLastError();
    last.code = error;
    last.detail = std::move(detail);
}

const std::string& LastErrorDetail() {
    return ThreadLastError().detail;
}

}  // namespace win
