// Test helper: drives serial flash lines the way the core's bit-banged engine does (commands
// MSB first; put the bit on data-out, raise the clock, lower it; the first bit of the first
// byte after a command is sampled without a clock pulse, every further bit after raising and
// lowering the clock).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace devtest {

class BitBangMaster {
  public:
    using Drive = std::function<void(bool csHigh, bool clock, bool dataOut)>;
    using Sample = std::function<bool()>;
    BitBangMaster(Drive drive, Sample sample)
        : drive_(std::move(drive)), sample_(std::move(sample)) {}

    void Select() {
        cs_ = false;
        Apply();
        firstAfterCommand_ = true;
    }
    void Deselect() {
        cs_ = true;
        clock_ = false;
        data_ = false;
        Apply();
    }
    void Send(uint8_t byte) {
        for (int i = 7; i >= 0; --i) {
            data_ = (byte >> i) & 1;
            Apply();
            clock_ = true;
            Apply();
            clock_ = false;
            Apply();
        }
        firstAfterCommand_ = true;
    }
    uint8_t Receive() {
        uint8_t v = 0;
        for (int i = 0; i < 8; ++i) {
            if (i > 0 || !firstAfterCommand_) {
                clock_ = true;
                Apply();
                clock_ = false;
                Apply();
            }
            v = static_cast<uint8_t>((v << 1) | (sample_() ? 1 : 0));
        }
        firstAfterCommand_ = false;
        return v;
    }
    std::vector<uint8_t> Command(const std::vector<uint8_t>& tx, size_t rx = 0) {
        Select();
        for (uint8_t b : tx) Send(b);
        std::vector<uint8_t> in;
        for (size_t i = 0; i < rx; ++i) in.push_back(Receive());
        Deselect();
        return in;
    }

  private:
    void Apply() { drive_(cs_, clock_, data_); }
    Drive drive_;
    Sample sample_;
    bool cs_ = true;
    bool clock_ = false;
    bool data_ = false;
    bool firstAfterCommand_ = false;
};

// The id and size columns of the core's flash-part table (rows 0 to 60), and its serial
// identification: JEDEC id first (with the narrowing of the 0x2020 and 0x2080 families), then
// the older id commands 0x90, 0xAB and 0x15.
struct CoreRow {
    uint16_t id;
    uint32_t size;
};
inline const std::vector<CoreRow>& CoreFlashTable() {
    static const std::vector<CoreRow> rows = {
        {0xFDFD, 0},         {0x1F65, 0x10000},  {0x1F60, 0x20000},  {0x1F63, 0x40000},
        {0x1F64, 0x80000},   {0x1F66, 0},        {0x1F43, 0x40000},  {0x1F44, 0x80000},
        {0x1F45, 0x100000},  {0x1F46, 0x200000}, {0x1F47, 0x400000}, {0x1F27, 0x10000},
        {0x9D7B, 0x10000},   {0x9D7C, 0x20000},  {0x9D7D, 0x40000},  {0x9D7E, 0x80000},
        {0x9D13, 0x100000},  {0x9D14, 0x200000}, {0xC220, 0},        {0xC224, 0x200000},
        {0x2020, 0},         {0x20FC, 0x10000},  {0x20FD, 0x20000},  {0x20FE, 0},
        {0x2040, 0},         {0x2080, 0},        {0x20FB, 0x200000}, {0x2071, 0},
        {0x20BA, 0x400000},  {0x20BB, 0x800000}, {0xEF10, 0x20000},  {0xEF11, 0x40000},
        {0xEF12, 0x80000},   {0xEF40, 0},        {0xEF30, 0},        {0x0102, 0x400000},
        {0x0120, 0x1000000}, {0x0140, 0x800000}, {0xBF41, 0x200000}, {0xBF4A, 0x400000},
        {0xBF8D, 0x80000},   {0xBF8E, 0x100000}, {0xBF80, 0x100000}, {0xBF44, 0x80000},
        {0xBF43, 0x40000},   {0xBF49, 0x20000},  {0x1F86, 0},        {0xBF86, 0},
        {0xC286, 0},         {0x9D86, 0},        {0x2086, 0},        {0xBF00, 0},
        {0x9D00, 0},         {0x2000, 0},        {0x1C30, 0},        {0x1C70, 0x200000},
        {0xF832, 0x200000},  {0x3730, 0x80000},  {0x8C30, 0x80000},  {0xFAFA, 0},
        {0xFEFE, 0},
    };
    return rows;
}

inline const CoreRow* CoreLookup(uint16_t id) {
    for (const CoreRow& r : CoreFlashTable())
        if (r.id == id) return &r;
    return nullptr;
}

struct Identified {
    bool found = false;
    uint16_t id = 0;
    uint32_t size = 0;
};

inline Identified CoreIdentify(BitBangMaster& m) {
    Identified out;
    std::vector<uint8_t> j = m.Command({0x9F}, 3);
    uint16_t id = static_cast<uint16_t>(j[0] << 8 | j[1]);
    if (CoreLookup(id)) {
        if (id == 0x2020) {
            if (j[2] == 0x10)
                id = 0x20FC;
            else if (j[2] == 0x11)
                id = 0x20FD;
            else if (j[2] >= 0x12 && j[2] <= 0x17)
                id = 0x20FE;
        } else if (id == 0x2080 && j[2] == 0x15) {
            id = 0x20FB;
        }
        const CoreRow* row = CoreLookup(id);
        out.found = true;
        out.id = id;
        out.size = row->size ? row->size : (j[0] == 0x1F ? j[2] * 0x20000u : (1u << (j[2] & 31)));
        return out;
    }
    const std::vector<std::vector<uint8_t>> legacy = {{0x90, 0, 0, 0}, {0xAB, 0, 0, 0}, {0x15}};
    for (const auto& cmd : legacy) {
        std::vector<uint8_t> r = m.Command(cmd, 2);
        uint16_t lid = static_cast<uint16_t>(r[0] << 8 | r[1]);
        if (const CoreRow* row = CoreLookup(lid)) {
            out.found = true;
            out.id = lid;
            out.size = row->size;
            return out;
        }
    }
    return out;
}

}  // namespace devtest
