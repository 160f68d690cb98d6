// Register access of a 10 GbE port through its PCI configuration window, for a port whose
// register BAR cannot be mapped: the family sets the window's parameters and proves that the
// window works by two EEPROM reads through it before the open goes on. The accesses themselves
// are the core's window routines.
#include "pax/adapters/module3/tenx_i.h"
#include "pax/adapters/module3/tenx_i_port.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"

namespace {

constexpr uint32_t kEerd = 0x10014;
constexpr uint32_t kEerdStart = 0x1;
constexpr uint32_t kEerdDone = 0x2;
constexpr uint32_t kPcieGeneralConfigWord = 6;

// One EEPROM read through the window: written once, read back once, judged by its completion
// bits only.
bool TrialRead(PaxAdapterHandle handle, uint32_t request, uint32_t* value, const char* writeError,
               const char* readError) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Set #%08x in #%08x CSR reg\n", request, kEerd);
    PaxStatus status = PaxWriteMacRegister32(handle, kEerd, request);
    if (status != PAX_SUCCESS) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, writeError, status);
        return false;
    }
    *value = 0;
    status = PaxReadMacRegister32(handle, kEerd, value);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "CSR via PCI I/O: PCIe Gen Config #%08X\n",
                         *value);
    if (status != PAX_SUCCESS || !(*value & kEerdDone) || (*value & kEerdStart)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, readError, status);
        return false;
    }
    return true;
}

}  // namespace

PaxStatus _PaxTenxConfigureCsrAccessViaConfigSpace(PaxAdapterHandle handle) {
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    if (adapter->MacType < PAX_MAC_TENX_YIMDA) return PAX_RESOURCE_UNAVAILABLE;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Configure registers for Access to the CSR via PCI I/O Configuration "
                         "Space\n");
    adapter->ConfigWindowAddressDword = PAX_CONFIG_WINDOW_ADDRESS_DWORD;
    adapter->ConfigWindowDataDword = PAX_CONFIG_WINDOW_DATA_DWORD;
    adapter->ConfigWindowEnableFlag = PAX_CONFIG_WINDOW_ENABLE;
    return PAX_SUCCESS;
}

bool _PaxTenxIsIoCsrAccessAllowed(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Checking if the access to CSR via PCI I/O Configuration Space is "
                         "allowed\n");
    if (_PaxTenxConfigureCsrAccessViaConfigSpace(handle) == PAX_RESOURCE_UNAVAILABLE) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to CSR vis I/O PCI is not supported for this device\n");
        return false;
    }
    uint32_t value = 0;
    if (!TrialRead(handle, kPcieGeneralConfigWord << 2 | kEerdStart, &value,
                   "CSR via PCI I/O: PCIe Gen Config WR error #%08x\n",
                   "CSR via PCI I/O: PCIe Gen Config RD error #%08x\n"))
        return false;
    const uint32_t next = ((value >> 16) + 2) << 2 | kEerdStart;
    return TrialRead(handle, next, &value, "CSR via PCI I/O: PCIe Config Word 2 WR error #%08x\n",
                     "CSR via PCI I/O: PCIe Config Word 2 RD error (#%08x)\n");
}
