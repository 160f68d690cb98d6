// The iWARP cluster adapter's EEPROM test: the checksum of the MAC section, then the signature
// word of each of the EEPROM's sections.
#include "dgn/src/dgnstatus.h"
#include "pax/adapters/module4/wrp_diag.h"
#include "pax/adapters/module4/wrp_eeprom.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kLine = PAX_DEBUG_DIAGNOSTIC;
constexpr uint32_t kFailure = PAX_DEBUG_DIAGNOSTIC | PAX_DEBUG_DIAGNOSTIC_FAILURE;
constexpr uint32_t kSignatures = 5;

}  // namespace

PaxStatus _DgnWrpTestEeprom(DGN_ADAPTER_NODE* node) {
    if (node == nullptr || node->AdapterHandle == nullptr) return PAX_INVALID_PARAMETER;
    const PaxAdapterHandle h = node->AdapterHandle;
    const PaxStatus failed = _DgnMakeStatus(DGN_EEPROM_TEST_FAILED);
    PaxPrintDebugMessage(kLine, "Verifying EEPROM Checksum\n");
    if (_PaxWrpVerifyEepromChecksum(h) != PAX_SUCCESS) {
        // The result word alone does not say which check failed.
        PaxPrintDebugMessage(kFailure, "EEPROM Checksum check failed (the MAC section's)\n");
        return failed;
    }
    PaxPrintDebugMessage(kLine, "EEPROM Checksum check passed\n");
    PaxPrintDebugMessage(kLine, "Validating EEPROM signature\n");
    for (uint32_t signature = 1; signature <= kSignatures; ++signature) {
        if (_PaxWrpVerifyEepromSignature(h, signature) != PAX_SUCCESS) {
            PaxPrintDebugMessage(kFailure, "EEPROM Signature check failed\n");
            return failed;
        }
    }
    PaxPrintDebugMessage(kLine, "EEPROM Signature check passed\n");
    return PAX_SUCCESS;
}
