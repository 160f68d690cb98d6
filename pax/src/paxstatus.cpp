// The status-word registry: one text per word, shared by every layer of the process.
#include "pax/src/paxstatus.h"

#include <atomic>
#include <mutex>

namespace {

#define PAX_STATUS_ROW(name, word, text) {1, word, text},
// Constant-initialised: the core's texts are there before any code of the process runs.
PaxStatusTextEntry g_statusTexts[PAX_STATUS_TEXT_ROWS] = {PAX_CORE_STATUS_LIST(PAX_STATUS_ROW)};
#undef PAX_STATUS_ROW

#define PAX_STATUS_COUNT_ONE(name, word, text) +1
static_assert(0 PAX_CORE_STATUS_LIST(PAX_STATUS_COUNT_ONE) == PAX_CORE_STATUS_COUNT,
              "the pre-filled rows and their count disagree");
#undef PAX_STATUS_COUNT_ONE

// Registrations are serialised; lookups run without the lock and see a row only after its
// code and text are in place (the used flag is published last).
std::mutex g_registerLock;

bool RowUsed(PaxStatusTextEntry& row) {
    return std::atomic_ref<uint8_t>(row.Used).load(std::memory_order_acquire) == 1;
}

}  // namespace

PaxStatus PaxMakeStatusCode(uint32_t severity, uint32_t facility, uint32_t code, const char* text) {
    severity &= 0x3;
    facility &= 0xF;
    code &= 0xFFFF;
    if (severity == 0 && code == 0) return PAX_SUCCESS;
    PaxStatus word = (severity << 30) | 0x08600000u | (facility << 16) | code;

    std::lock_guard<std::mutex> guard(g_registerLock);
    int freeRow = -1;
    for (uint32_t i = 0; i < PAX_STATUS_TEXT_ROWS; ++i) {
        PaxStatusTextEntry& row = g_statusTexts[i];
        bool used = RowUsed(row);
        if (!used && freeRow < 0) freeRow = static_cast<int>(i);
        if (used && row.Code == word) return word;  // known already: the first text stays
        if (!used) break;  // rows fill from 0 upwards, so nothing is registered past this one
    }
    if (freeRow >= 0) {
        PaxStatusTextEntry& row = g_statusTexts[freeRow];
        row.Code = word;
        row.Text = text;
        std::atomic_ref<uint8_t>(row.Used).store(1, std::memory_order_release);
    }
    return word;
}

const char* PaxGetStatusCodeText(PaxStatus status) {
    if (status == PAX_SUCCESS) return "Success";
    if (status == PAX_INVALID_PARAMETER) return "A parameter was invalid";
    for (uint32_t i = 0; i < PAX_STATUS_TEXT_ROWS; ++i) {
        PaxStatusTextEntry& row = g_statusTexts[i];
        if (!RowUsed(row)) return nullptr;
        if (row.Code == status) return row.Text;
    }
    return nullptr;
}
