// remakeid: finds the Vornak boards of the computer whose VPD is damaged in one of the two known
// ways and writes each a new VPD built from the board's values below and its own MAC address.
// It takes no arguments and asks nothing; what it finds and does is printed.
//
//   scenario #1  the VPD the EEPROM's pointer word names does not decode;
//   scenario #2  it decodes, but its read-only serial number is the placeholder "~QX-SER--~".
//
// The exit code is 0 when the run got past start-up and every damaged board was rebuilt (or
// none needed it), 1 when the adapter library did not start, and 2 when a rebuild was attempted
// and failed (a step of building the new VPD, or its save): the board still needs the repair;
// 2 also when a board's VPD could not be read, so that it could not be checked.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "dgn/src/dgn.h"
#include "pax/src/pax.h"
#include "pax/src/paxslots.h"
#include "tools/flipvpd/repairframe.h"
#include "tools/remakeid/remakeid_vpd.h"

using namespace remakeid;

namespace {

// The board, by the ids its makers gave it.
constexpr RepairBoard kVornak = {PAX_VENDOR_ID, 0xE1B0, PAX_VENDOR_ID, 0xB07A, "Vornak"};

constexpr const char* kPlaceholderSerial = "~QX-SER--~";
constexpr uint16_t kNewVpdBytes = 256;
// The board's controller keeps its own words at the start of the EEPROM: the MAC address, its
// settings, the VPD pointer word (0x2F) and the checksum word (0x3F), which closes words 0 to
// 0x3F.
constexpr uint16_t kControllerWords = 0x40;

// Where a row's value comes from: the table, or the board's MAC text (all of it, or without its
// first two digits).
enum class Source { kValue, kMacTail, kMac };

struct VpdRow {
    uint32_t Kind;
    char Keyword[3];
    Source From;
    const char* Value;
};

// The new VPD, in order; the identifier string first.
constexpr VpdRow kNewVpd[] = {
    {VPD_FIELD_STRING, "", Source::kValue, "Vornak Gigabit Server Adapter 2 Ports"},
    {VPD_FIELD_READ_KEY, "PN", Source::kValue, "640125-001"},
    {VPD_FIELD_READ_KEY, "EC", Source::kValue, "A-5120"},
    {VPD_FIELD_READ_KEY, "SN", Source::kMacTail, nullptr},
    {VPD_FIELD_READ_KEY, "V0", Source::kValue, "2-port Gigabit Server Adapter LP"},
    {VPD_FIELD_READ_KEY, "V2", Source::kValue, "5230"},
    {VPD_FIELD_READ_KEY, "V4", Source::kMac, nullptr},
    {VPD_FIELD_READ_KEY, "V5", Source::kValue, "0A"},
    {VPD_FIELD_WRITE_KEY, "V1", Source::kValue, "1.2.05"},
    {VPD_FIELD_WRITE_KEY, "V3", Source::kValue, "4.0.12"},
    {VPD_FIELD_WRITE_KEY, "V6", Source::kValue, "2.1.30"},
    {VPD_FIELD_WRITE_KEY, "YA", Source::kValue, "N/A"},
    {VPD_FIELD_WRITE_KEY, "YB", Source::kValue, "xxxxxxxxxxxxxxxx"},
    {VPD_FIELD_WRITE_KEY, "YC", Source::kValue, "xxxxxxxxxxxxxxxx"},
};

PaxStatus ReadMacFromEeprom(PaxAdapterHandle handle, uint8_t* mac) {
    return PaxReadMacAddressFromEeprom(handle, 0, mac);
}

void FillRow(const VpdRow& row, const char* macText, VPDFieldData* field) {
    const char* value = row.From == Source::kValue ? row.Value
                        : row.From == Source::kMac ? macText
                                                   : macText + 2;
    field->Kind = row.Kind;
    field->Keyword[0] = row.Keyword[0];
    field->Keyword[1] = row.Keyword[1];
    field->Length = static_cast<uint16_t>(std::strlen(value));
    std::memset(field->Data, 0, sizeof field->Data);
    std::memcpy(field->Data, value, field->Length);
}

// Builds the new VPD in the record at the address the pointer word holds; the first failing
// step's result.
VPDResult BuildNewVpd(PaxAdapterHandle handle, const char* macText, VPDImage* vpd) {
    VPDResult status = CreateVPDAtPointer(handle, VPD_DEFAULT_POINTER_WORD, 0, kNewVpdBytes, vpd);
    if (status != VPD_OK) {
        std::printf("Could not create new VPD: code %d.\n", static_cast<int>(status));
        return status;
    }
    // A pointer word that names one of the controller's own words is damage of its own: a VPD
    // written there would overwrite the MAC address, the settings and the pointer word itself,
    // and the checksum update would then rewrite one of its words, all of it reported saved.
    if (vpd->VpdWord < kControllerWords) {
        std::printf(
            "The VPD pointer word names word %04X, among the controller's own words (0000 to "
            "%04X), which a new VPD there would overwrite: nothing was written.\n",
            static_cast<unsigned>(vpd->VpdWord), static_cast<unsigned>(kControllerWords - 1));
        return VPD_NO_SPACE;
    }
    VPDFieldData field = {};
    FindVPDField(vpd, VPD_FIELD_STRING, nullptr, &field);
    FillRow(kNewVpd[0], macText, &field);
    status = ModifyVPDField(vpd, &field);
    for (size_t i = 1; i < sizeof kNewVpd / sizeof kNewVpd[0] && status == VPD_OK; ++i) {
        FillRow(kNewVpd[i], macText, &field);
        status = CreateVPDField(vpd, &field);
    }
    return status;
}

}  // namespace

void PrintAdapterRow(DGN_ADAPTER_LIST_ELEMENT* list, int32_t index) {
    PrintRepairAdapterRow(list, index, ReadMacFromEeprom);
}

int VpdRebuildMain() {
    PrintRepairBanner("remakeid 1.0.2\n", "A tool to repair damaged Vornak VPD regions\n");

    DGN_ADAPTER_LIST_ELEMENT* list = nullptr;
    bool found = false;
    int exitCode = REPAIR_EXIT_DONE;
    if (ListRepairAdapters(ReadMacFromEeprom, &list)) {
        const uint32_t count = DgnGetAdapterCount(list);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t location = 0;
            DGN_ADAPTER_NODE* node =
                OpenRepairCandidate(list, static_cast<int32_t>(i), kVornak, &location);
            if (node == nullptr) continue;
            found = true;
            const PaxAdapterHandle handle = _DgnGetAdapterHandle(node);
            char macText[13];
            PrintRepairCandidate(node, location, ReadMacFromEeprom, macText);

            VPDImage vpd;
            bool damaged = false;
            std::printf("Checking for scenario #1... ");
            VPDResult status = LoadVPDDefault(handle, &vpd);
            if (status == VPD_DECODE_ERROR) {
                damaged = true;
                std::printf("CONFIRMED!\n");
            } else if (status == VPD_EEPROM_READ) {
                // A VPD that cannot be read was never checked: "does not need fixing" would send
                // the user away from a board that may well need the rebuild.
                std::printf("not found.\n");
                std::printf("The VPD could not be read from EEPROM: the device was not checked.\n");
                exitCode = REPAIR_EXIT_NOT_REPAIRED;
                ReleaseRepairAdapter(node);
                continue;
            } else {
                std::printf("not found.\n");
                std::printf("Checking for scenario #2... ");
                VPDFieldData serial = {};
                status = FindVPDField(&vpd, VPD_FIELD_READ_KEY, "SN", &serial);
                if (status != VPD_OK) {
                    std::printf("Error looking for 'SN' field.\n");
                } else if (std::strcmp(reinterpret_cast<const char*>(serial.Data),
                                       kPlaceholderSerial) == 0) {
                    damaged = true;
                    std::printf("CONFIRMED!\n");
                } else {
                    std::printf("not found.\n");
                }
            }
            if (!damaged) {
                std::printf("Device does not need fixing.\n");
            } else {
                // What confirmed the damage is a finding, not a failure of the rebuild.
                status = BuildNewVpd(handle, macText, &vpd);
                bool saved = false;
                if (status == VPD_OK) {
                    std::printf("New VPD synthesized correctly.\n");
                    std::printf("Saving new VPD... ");
                    saved = SaveAlignedVPD(&vpd) == VPD_OK;
                    std::printf(saved ? "Saved!\n" : "Failed.\n");
                }
                if (status != VPD_OK) std::printf("Failure code: %d\n", static_cast<int>(status));
                if (!saved) exitCode = REPAIR_EXIT_NOT_REPAIRED;
            }
            ReleaseRepairAdapter(node);
        }
    }
    CloseRepairRun(&list, found, kVornak.Name);
    return exitCode;
}

int ToolMain() {
    return RunRepairTool(VpdRebuildMain);
}

int main(int argc, char** argv) {
    return RunRepairProcess("remakeid", argc, argv, ToolMain);
}
