// The helpers' status words and their texts.
#include "xvr/xvrstatus.h"

#include "pax/src/paxstatus.h"

#define XVR_STATUS_ROW(name, word, text) {word, text},
const XvrStatusText XvrStatusTable[XVR_STATUS_COUNT] = {XVR_STATUS_LIST(XVR_STATUS_ROW)};
#undef XVR_STATUS_ROW

PaxStatus XvrStatus(PaxStatus word) {
    for (const XvrStatusText& row : XvrStatusTable) {
        if (row.Word == word)
            return PaxMakeStatusCode(PAX_SEVERITY_ERROR, PAX_FACILITY_OPROM, word & 0xFFFF,
                                     row.Text);
    }
    return word;
}
