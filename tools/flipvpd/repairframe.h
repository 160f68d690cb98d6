// The frame the two VPD repair programs share: the start-up and shutdown of the adapter library
// with its three failures, the banner, the operating-system check, the table of supported
// adapters and the test that picks out the one board a program repairs.
//
// Output goes to standard output; the failures to open an adapter and the unsupported system
// go to standard error. Every adapter is opened through the adapter list with the open flags of
// the repair programs (EEPROM and flash access), once for its row and once for its check, and
// held with the driver's in-use mark while it is open, as an update pass holds it: a program
// waits for an adapter that another process holds (saying so on standard error) for at most the
// adapter wait of the core, and then takes it as one that does not open.
#pragma once

#include <cstdint>

#include "dgn/src/dgn.h"
#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"
#include "platform/base/root.h"

// Exit codes: the run went through (whatever it found); the adapter library did not start; a
// board that needed repair was not repaired; the command line named no usable machine (as for
// every program of the port, a code none of the others means).
constexpr int REPAIR_EXIT_DONE = 0;
constexpr int REPAIR_EXIT_NO_START = 1;
constexpr int REPAIR_EXIT_NOT_REPAIRED = 2;
constexpr int REPAIR_EXIT_BAD_MACHINE = plat::kUnusableRootExit;

constexpr uint32_t REPAIR_OPEN_FLAGS = 0x60000000;

// The one board a program looks for: its PCI ids at function 0, and its name in the texts.
struct RepairBoard {
    uint16_t VendorId;
    uint16_t DeviceId;
    uint16_t SubsystemVendorId;
    uint16_t SubsystemId;
    const char* Name;
};

// How a program reads an adapter's MAC address for the table and the candidate line.
typedef PaxStatus (*RepairMacReader)(PaxAdapterHandle handle, uint8_t* macAddress);

// The programs' process entry: takes the simulated computer from --root DIR (the rest of the
// command line is ignored, as the programs take no arguments), then runs the program.
// REPAIR_EXIT_BAD_MACHINE, with the reason after the program's name on standard error, for a
// --root without a usable machine.
int RunRepairProcess(const char* program, int argc, char** argv, int (*toolMain)());

// Starts the adapter library, runs the repair and shuts the library down: REPAIR_EXIT_NO_START
// after the start-up failure's message (driver not reachable, system not supported, no
// administrator rights), else the repair's result. Other start-up failures let the run go on.
int RunRepairTool(int (*repairMain)());

// "\n", the version line, the notice, the purpose line and "\n".
void PrintRepairBanner(const char* versionLine, const char* purposeLine);

// The operating-system check, the adapter list and the table of its adapters. False (the caller
// goes on to CloseRepairRun) on an unsupported system or when no supported adapter is listed.
bool ListRepairAdapters(RepairMacReader readMac, DGN_ADAPTER_LIST_ELEMENT** list);
// One row of the table: number, vendor and device id, MAC address and branding text; nothing
// for a missing record, "Cannot intialize adapter." when it does not open.
void PrintRepairAdapterRow(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index, RepairMacReader readMac);

// The record at `index`, opened, when it is the board at PCI function 0 (with its location word
// out); else null: a record that did not open ("Cannot initialize adapter.") or is not the
// board (released again). An opened candidate goes back with ReleaseRepairAdapter.
DGN_ADAPTER_NODE* OpenRepairCandidate(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index,
                                      const RepairBoard& board, uint32_t* locationWord);
// Releases an adapter this frame opened and gives its in-use mark back.
void ReleaseRepairAdapter(DGN_ADAPTER_NODE* node);
// The 12 upper-case hexadecimal digits of a MAC address (text holds 13 characters).
void FormatRepairMacText(const uint8_t* macAddress, char* text);
// "Candidate device found at BUS/DEVICE/0, MAC ..." with the MAC read by readMac.
void PrintRepairCandidate(DGN_ADAPTER_NODE* node, uint32_t locationWord, RepairMacReader readMac,
                          char* macText);
// Frees the list and, when no candidate was seen, says that none of the board was found.
void CloseRepairRun(DGN_ADAPTER_LIST_ELEMENT** list, bool found, const char* boardName);
