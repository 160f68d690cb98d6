/*
 * Holds one constant table that ties each device id to its MAC type, board wiring and flags, and
 * offers it in two ways: whole, as a span for callers that walk the family, and by id, as a
 * pointer to a single row. Both give views into the same static rows, so nothing is copied,
 * nothing needs setting up first, and the results stay valid for the whole run.
 */
#include "platform/sim/devices/tenx/tenx_device_ids.h"

namespace sim::dev::tenx {

namespace {

// Rows ascend by id and by MAC type, and no id appears twice. The ids have gaps (0x3A0B is
// followed by 0x3A10), so an id cannot serve as an index. Board and flags are independent: 0x3A5A
// has a board of its own and is a copper port too, while the virtual function rows carry neither.
// A board other than kPlain appears only under the two embedded MAC types, and on one id each.
constexpr DeviceIdRow kRows[] = {
    {0x3A00, kMacTarka, Board::kPlain, 0},
    {0x3A01, kMacTarka, Board::kPlain, 0},
    {0x3A02, kMacTarka, Board::kPlain, 0},
    {0x3A03, kMacTarka, Board::kPlain, 0},
    {0x3A04, kMacTarka, Board::kPlain, 0},
    {0x3A05, kMacTarka, Board::kPlain, 0},
    {0x3A06, kMacTarka, Board::kPlain, 0},
    {0x3A07, kMacTarka, Board::kPlain, 0},
    {0x3A08, kMacTarka, Board::kPlain, kIdCopper},
    {0x3A09, kMacTarka, Board::kPlain, kIdCopper},
    {0x3A0A, kMacTarka, Board::kPlain, 0},
    {0x3A0B, kMacTarka, Board::kPlain, 0},
    {0x3A10, kMacTarke, Board::kPlain, 0},
    {0x3A11, kMacTarke, Board::kPlain, 0},
    {0x3A12, kMacTarke, Board::kPlain, 0},
    {0x3A13, kMacTarke, Board::kPlain, 0},
    {0x3A14, kMacTarke, Board::kPlain, 0},
    {0x3A15, kMacTarke, Board::kPlain, 0},
    {0x3A16, kMacTarke, Board::kPlain, 0},
    {0x3A17, kMacTarke, Board::kPlain, 0},
    {0x3A18, kMacTarke, Board::kPlain, kIdCopper},
    {0x3A19, kMacTarke, Board::kPlain, kIdCopper},
    {0x3A1A, kMacTarke, Board::kPlain, 0},
    {0x3A1B, kMacTarke, Board::kPlain, 0},
    {0x3A1C, kMacTarke, Board::kPlain, 0},
    {0x3A1D, kMacTarke, Board::kPlain, 0},
    {0x3A1E, kMacTarke, Board::kPlain, 0},
    {0x3A1F, kMacTarke, Board::kPlain, 0},
    {0x3A20, kMacTarke, Board::kPlain, 0},
    {0x3A21, kMacTarke, Board::kPlain, 0},
    {0x3A22, kMacTarke, Board::kPlain, kIdQsfpSharedBus},
    {0x3A23, kMacTarke, Board::kPlain, 0},
    {0x3A28, kMacTarkeVf, Board::kPlain, 0},
    {0x3A29, kMacTarkeVf, Board::kPlain, 0},
    {0x3A30, kMacYimda, Board::kPlain, kIdCopper},
    {0x3A31, kMacYimda, Board::kPlain, kIdCopper},
    {0x3A32, kMacYimda, Board::kPlain, kIdCopper},
    {0x3A33, kMacYimda, Board::kPlain, kIdCopper},
    {0x3A34, kMacYimda, Board::kPlain, kIdCopper},
    {0x3A38, kMacYimdaVf, Board::kPlain, 0},
    {0x3A39, kMacYimdaVf, Board::kPlain, 0},
    {0x3A40, kMacYorva, Board::kPlain, kIdCopper},
    {0x3A41, kMacYorva, Board::kPlain, kIdCopper},
    {0x3A42, kMacYorva, Board::kPlain, kIdCopper},
    {0x3A43, kMacYorva, Board::kPlain, kIdCopper},
    {0x3A48, kMacYorvaEmX, Board::kPlain, 0},
    {0x3A49, kMacYorvaEmX, Board::kPlain, 0},
    {0x3A4A, kMacYorvaEmX, Board::kPlain, 0},
    {0x3A4B, kMacYorvaEmX, Board::kPlain, 0},
    {0x3A4C, kMacYorvaEmX, Board::kEmxFiber1, 0},
    {0x3A4D, kMacYorvaEmX, Board::kPlain, kIdCopper},
    {0x3A4E, kMacYorvaEmX, Board::kPlain, kIdCopper},
    {0x3A50, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A51, kMacYorvaEmA, Board::kEmaBackplane1, 0},
    {0x3A52, kMacYorvaEmA, Board::kEmaBackplane2, 0},
    {0x3A53, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A54, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A55, kMacYorvaEmA, Board::kEmaFiber1, 0},
    {0x3A56, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A57, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A58, kMacYorvaEmA, Board::kEmaFiber4, 0},
    {0x3A59, kMacYorvaEmA, Board::kPlain, kIdCopper},
    {0x3A5A, kMacYorvaEmA, Board::kEmaCopper2, kIdCopper},
    {0x3A5B, kMacYorvaEmA, Board::kEmaCopper3, kIdCopper},
    {0x3A5C, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A5D, kMacYorvaEmA, Board::kPlain, 0},
    {0x3A60, kMacYorvaVf, Board::kPlain, 0},
    {0x3A61, kMacYorvaVf, Board::kPlain, 0},
    {0x3A62, kMacYorvaEmXVf, Board::kPlain, 0},
    {0x3A63, kMacYorvaEmXVf, Board::kPlain, 0},
    {0x3A64, kMacYorvaEmAVf, Board::kPlain, 0},
    {0x3A65, kMacYorvaEmAVf, Board::kPlain, 0},
};

}  // namespace

// The span takes its length from the array, so a new row reaches callers without a count to
// update.
std::span<const DeviceIdRow> DeviceIdRows() {
    return kRows;
}

// Callers must check for null before reading the row: 0x3A0C, which lies in a gap, gives null,
// while 0x3A22 gives the row with kIdQsfpSharedBus.
const DeviceIdRow* FindDeviceId(uint16_t deviceId) {
    // The loop must bind by reference, since the address of a copied row would dangle after the
    // return.
    for (const DeviceIdRow& row : kRows)
        if (row.deviceId == deviceId) return &row;
    return nullptr;
}

}  // namespace sim::dev::tenx
