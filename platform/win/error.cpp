#include "platform/win/error.h"

#include <utility>

namespace win {

namespace {

struct LastError {
    uint32_t code = 0;
    std::string detail;
};

LastError& ThreadLastError() {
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
