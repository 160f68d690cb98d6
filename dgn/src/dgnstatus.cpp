#include "dgn/src/dgnstatus.h"

#include "dgn/src/dgnteststatus.h"

namespace {

struct DgnStatusRow {
    PaxStatus Word;
    uint32_t Severity;
    uint32_t Code;
    const char* Text;
};

#define DGN_STATUS_ROW(name, severity, code, text) {name, severity, code, text},
constexpr DgnStatusRow kStatusRows[] = {DGN_STATUS_LIST(DGN_STATUS_ROW)
                                            DGN_TEST_STATUS_LIST(DGN_STATUS_ROW)};
#undef DGN_STATUS_ROW

}  // namespace

PaxStatus _DgnMakeStatus(PaxStatus word) {
    for (const DgnStatusRow& row : kStatusRows)
        if (row.Word == word)
            return PaxMakeStatusCode(row.Severity, PAX_FACILITY_DIAGNOSTICS, row.Code, row.Text);
    return word;
}

void _DgnRegisterStatusTexts() {
    for (const DgnStatusRow& row : kStatusRows) _DgnMakeStatus(row.Word);
}
