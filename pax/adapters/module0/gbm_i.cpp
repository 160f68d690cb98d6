// The 1 GbE adapter module: entry, MAC types, slot filler, open/start/stop/reset/release, and the
// register, PHY and MAC-address access of the family.
#include "pax/adapters/module0/gbm_i.h"

#include <cstring>

#include "chipcode/gqb/gqb_api.h"
#include "chipcode/gqb/gqb_felko.h"
#include "chipcode/gqb/gqb_ids.h"
#include "chipcode/gqb/gqb_mac.h"
#include "chipcode/gqb/gqb_mbx.h"
#include "chipcode/gqb/gqb_nvm.h"
#include "chipcode/gqb/gqb_osdep.h"
#include "chipcode/gqb/gqb_phy.h"
#include "pax/adapters/module0/gbm_device.h"
#include "pax/adapters/module0/gbm_eeprom.h"
#include "pax/adapters/module0/gbm_features.h"
#include "pax/adapters/module0/gbm_flash.h"
#include "pax/adapters/module0/gbm_link.h"
#include "pax/adapters/module0/gbm_txrx.h"
#include "pax/adapters/module0/gbm_virt.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxipsec.h"
#include "pax/src/paxos.h"
#include "pax/src/paxotp.h"
#include "pax/src/paxprivate.h"
#include "pax/src/paxqueue.h"
#include "pax/src/paxslotrules.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxtxbuffers.h"
#include "pax/src/paxverify.h"

namespace {

// ---- Constants ----------------------------------------------------------------------------------

constexpr uint32_t kRegisterWindowSize = 0x20000;
constexpr uint32_t kMsixWindowSize = 0x4000;
// Length used when the flash window of the LAN-on-motherboard parts is unmapped; the other parts
// use their flash size there.
constexpr uint32_t kLomFlashWindowSize = 160;
constexpr uint32_t kMaximumFrameCap = 0x4000;
// 0x3FEF is kMaximumFrameCap less 17, the same 17 bytes that _PaxGbmGetMaximumFrameSize takes off
// a limit set by the packet buffer.
constexpr uint32_t kFrameSizeStart = 0x3FEF;
constexpr uint32_t kJumboCap = 9216;
constexpr uint32_t kStandardFrame = 1500;

// Registers.
constexpr uint32_t kCtrl = 0x0000;
constexpr uint32_t kStatus = 0x0008;
constexpr uint32_t kCtrlExt = 0x0018;
constexpr uint32_t kDeviceControl24 = 0x0024;
constexpr uint32_t kIms = 0x00D0;
constexpr uint32_t kImc = 0x00D8;
constexpr uint32_t kPba = 0x1000;
constexpr uint32_t kEitrMask = 0x1528;
constexpr uint32_t kGpie = 0x1514;
constexpr uint32_t kIvar0 = 0x1700;
constexpr uint32_t kIvar1 = 0x1704;
constexpr uint32_t kIvarMisc = 0x1740;
constexpr uint32_t kErt = 0x2008;
constexpr uint32_t kPcsLctl = 0x4208;
constexpr uint32_t kRal0 = 0x5400;
constexpr uint32_t kRah0 = 0x5404;
constexpr uint32_t kSwsm = 0x5B50;
constexpr uint32_t kIndirectCommand = 0x5B60;
constexpr uint32_t kIndirectOffset = 0x5B64;
constexpr uint32_t kIndirectReadData = 0x5B68;
constexpr uint32_t kIndirectWriteData = 0x5B6C;
// The same offset as kIndirectReadData. The two do not meet: the indirect window is used on the
// LAN-on-motherboard parts, this mask on felko, felki and the types from felku on.
constexpr uint32_t kEiamMask = 0x5B68;
constexpr uint32_t kManc5820 = 0x5820;
constexpr uint32_t kRxdctl0 = 0xC028;
constexpr uint32_t kTxdctl0 = 0xE028;
// First and last 32-bit word of the FIFO window that a gravlan reset fills with zeroes. The last
// one is included, which makes 0x2000 words or 32 KB.
constexpr uint32_t kFifoFirst = 0x10000;
constexpr uint32_t kFifoLast = 0x17FFC;

constexpr uint32_t kCtrlExtEepromReload = 1u << 13;
constexpr uint32_t kCtrlExtPhyPower = 0xF10;
constexpr uint32_t kCtrlExtSgmii = 1u << 25;
constexpr uint32_t kIndirectRead = 1;
constexpr uint32_t kIndirectWrite = 3;
constexpr uint32_t kIndirectDone = 1u << 2;
// With kIndirectPollUs this bounds the wait for an indirect command at 50 polls of 2 microseconds,
// about 100 microseconds plus the register reads.
constexpr uint32_t kIndirectPolls = 50;
constexpr uint32_t kIndirectPollUs = 2;

constexpr uint32_t kPmControlDword = 0x33;  // power-management control at byte 0xCC

constexpr uint32_t kPhyId88 = 0x01410DC0;
constexpr uint32_t kPhyIdM88Polarity = 0x01410CD0;
constexpr uint32_t kPhyDetectTries = 1000;

// Both ends are included.
bool InRange(uint32_t value, uint32_t first, uint32_t last) {
    return value >= first && value <= last;
}

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// Dereferences the adapter without a check, so the handle must have been validated by the caller.
uint32_t MacTypeOf(PaxAdapterHandle handle) {
    return AdapterOf(handle)->MacType;
}

// The I/O-port base of a checked adapter, or the status that refuses the access.
PaxStatus IoWindow(PaxAdapterHandle handle, uint32_t offset, uint32_t* base) {
    uint32_t io = AdapterOf(handle)->IoPortBase;
    // A base of 0 means the open found no I/O ports, or did not look for them because it went
    // through the configuration space.
    if (io == 0) return PAX_IO_FAILURE;
    // 0x1FFFF is the last byte of the 128 KB register window, the same limit kRegisterWindowSize
    // sets for the memory path.
    if (offset > 0x1FFFF) return PAX_INVALID_MAC_REGISTER;
    *base = io;
    return PAX_SUCCESS;
}

// The offset a memory-path access uses, or false when it is outside the valid ranges.
bool MemoryOffset(uint32_t macType, uint32_t offset, uint32_t* actual) {
    // The translation comes before the range check, so the limits below apply to the offset that
    // is really accessed and not to the one the caller gave.
    if (macType == GQB_LIB_DORNU) offset = _PaxGbmTranslateRegisterOffset(offset);
    // From dorpe on the whole 128 KB window is valid. The older parts have a hole between 0x5800
    // and 0xFFFF: offset 0x5800 is refused there but accepted on dorpe.
    if (macType >= GQB_LIB_DORPE) {
        if (offset >= kRegisterWindowSize) return false;
    } else if (!(offset <= 0x57FF || InRange(offset, 0x10000, 0x1FFFF))) {
        return false;
    }
    *actual = offset;
    return true;
}

// Goes through the adapter-level call rather than the memory path, because the register path may
// be memory, I/O ports or the configuration space, depending on how the adapter was opened.
uint32_t ReadRegister(PaxAdapterHandle handle, uint32_t offset) {
    return PaxGetMacRegister32(handle, offset);
}

void WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxWriteMacRegister32(handle, offset, value);
}

// A read followed by a separate write. Nothing here keeps another writer of the same register out
// between the two, so callers that share a register must arrange that themselves.
void SetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    WriteRegister(handle, offset, ReadRegister(handle, offset) | bits);
}

void ClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    WriteRegister(handle, offset, ReadRegister(handle, offset) & ~bits);
}

// A pushed debug mask around a call into the chip code.
struct PushedMask {
    // The push stores its index here and the destructor pops that same index. The braces around
    // the calls below therefore decide how long the mask holds; a copy of the object would pop it
    // twice.
    PushedMask() { PaxPushDebugMask(0, 0, &index, 1); }
    ~PushedMask() { PaxPopDebugMask(0, index); }
    uint32_t index = 0;
};

// Accepts a null pointer, in which case nothing is stored and the call still succeeds.
PaxStatus StoreZero(uint32_t* value) {
    if (value != nullptr) *value = 0;
    return PAX_SUCCESS;
}

// Does nothing for a null address and clears the pointer after unmapping. That makes a second call
// harmless, which the release relies on: it unmaps the MSI-X window itself and then again through
// FreeAdapterResources. The length must match the one the window was mapped with.
void UnmapWindow(void** address, uint64_t physical, uint32_t length) {
    if (*address == nullptr) return;
    PaxUnmapPhysicalAddress(*address, static_cast<uint32_t>(physical),
                            static_cast<uint32_t>(physical >> 32), length);
    *address = nullptr;
}

}  // namespace

PaxGbmPrivateBlock* _PaxGbmPrivate(PaxAdapterHandle handle) {
    return static_cast<PaxGbmPrivateBlock*>(AdapterOf(handle)->PrivateData);
}

// Valid only while the private block exists, that is from its allocation in OpenAdapter until
// FreeAdapterResources clears PrivateData. There is no check here.
gqb_hw* _PaxGbmHw(PaxAdapterHandle handle) {
    return &_PaxGbmPrivate(handle)->Hw;
}

// ---- Entry and MAC types ------------------------------------------------------------------------

uint32_t _PaxGbmRead(PaxAdapterHandle handle, uint32_t offset) {
    return ReadRegister(handle, offset);
}

void _PaxGbmWrite(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    WriteRegister(handle, offset, value);
}

void _PaxGbmSetBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    SetBits(handle, offset, bits);
}

void _PaxGbmClearBits(PaxAdapterHandle handle, uint32_t offset, uint32_t bits) {
    ClearBits(handle, offset, bits);
}

// The counterpart of the local PushedMask for the family's other sources: the mask is pushed for
// the lifetime of the object.
PaxGbmPushedMask::PaxGbmPushedMask() {
    PaxPushDebugMask(0, 0, &Index, 1);
}

PaxGbmPushedMask::~PaxGbmPushedMask() {
    PaxPopDebugMask(0, Index);
}

// Passing no chip record makes the lookup work on a temporary one, so this can be asked before an
// adapter exists. A MAC type of 0 means the device id is not known.
bool _PaxGbmIsDeviceSupported(const PCI_DEVICE* header) {
    if (header == nullptr) return false;
    return header->VendorId == PAX_VENDOR_ID && _PaxGbmGetMacIdFromPci(header, nullptr) != 0;
}

// Copies the PCI ids into a chip record, lets the chip code derive its chip type and translates
// that into the library's MAC type. With a caller's record the ids and the chip type stay in it,
// which is how an open fills the record of its private block; without one a temporary record is
// used and freed. Returns 0 for a null header, for failed memory or for an unknown device.
PaxMacType _PaxGbmGetMacIdFromPci(const PCI_DEVICE* header, gqb_hw* hw) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION, "Entering _PaxGbmGetMacIdFromPci\n");
    if (header == nullptr) return 0;
    gqb_hw* record = hw;
    if (record == nullptr) {
        record = static_cast<gqb_hw*>(PaxAllocateMemory(sizeof(gqb_hw), __FILE__, __LINE__));
        if (record == nullptr) {
            PaxPrintDebugMessage(PAX_DEBUG_MEMORY, "Failed to allocate memory\n");
            return 0;
        }
        // Fresh memory has no defined type. Starting at gqb_undefined makes a device that the chip
        // code does not recognise end up as 0 below.
        record->mac.type = gqb_undefined;
    }
    uint16_t deviceId = header->DeviceId;
    // The replacement affects the record only; the header keeps the id the device reported.
    if (deviceId == GQB_DEV_ID_ALIAS_1) deviceId = GQB_DEV_ID_ALIAS_1_TARGET;
    if (deviceId == GQB_DEV_ID_ALIAS_2) deviceId = GQB_DEV_ID_ALIAS_2_TARGET;
    record->device_id = deviceId;
    record->revision_id = header->RevisionId;
    record->vendor_id = header->VendorId;
    record->subsystem_device_id = header->SubsystemId;
    record->subsystem_vendor_id = header->SubsystemVendorId;
    gqb_set_mac_type(record);
    const uint32_t chipType = record->mac.type;
    // The range check guards the table index: the undefined type and values from gqb_num_macs on
    // give 0 instead of reading outside the table.
    const PaxMacType macType = chipType > gqb_undefined && chipType < gqb_num_macs
                                   ? gqb_mac_type_infos()[chipType].library_mac_type
                                   : 0;
    // Frees only the temporary record. A record passed in belongs to the caller.
    if (hw == nullptr) PaxFreeAllocatedMemory(record, __FILE__, __LINE__);
    return macType;
}

// Rebuilds a PCI header from the ids kept in the adapter. When the private block exists its chip
// record is filled on the way, so in an open the block must be allocated and stored before this
// call. Returns false when the device has no MAC type.
bool _PaxGbmSetMacTypeFromIds(PaxAdapterStructure* adapter) {
    PCI_DEVICE header{};
    header.VendorId = adapter->VendorId;
    header.DeviceId = adapter->DeviceId;
    header.SubsystemVendorId = adapter->SubsystemVendorId;
    header.SubsystemId = adapter->SubsystemId;
    header.RevisionId = adapter->RevisionId;
    auto* block = static_cast<PaxGbmPrivateBlock*>(adapter->PrivateData);
    adapter->MacType = _PaxGbmGetMacIdFromPci(&header, block != nullptr ? &block->Hw : nullptr);
    return adapter->MacType != 0;
}

bool _PaxGbmIsVirtualFunction(uint16_t deviceId) {
    return gqb_device_in_list(GQB_LIST_VIRTUAL_FUNCTION, deviceId);
}

// ---- Slot filler --------------------------------------------------------------------------------

namespace {

// The private table's family-constant entry: 0.
PaxStatus FamilyValueZero(uint32_t* value) {
    return StoreZero(value);
}

// What the slot rules branch on.
struct GbmSlotFacts {
    uint32_t Mac;
    uint32_t Flags;
    bool IoFlashWindow;    // flash bytes through the I/O window
    bool NoFlash;          // known only after the first table: see the filler
    bool VirtualFunction;  // a virtual function opened through this path
};
using GbmSlotRule = PaxSlotRule<GbmSlotFacts>;

// The MAC types and open flags the rows name.
bool ConfigSpaceRegisters(const GbmSlotFacts& f) {
    // The masked comparison asks for this path alone; with both path bits set it fails. The flag
    // is honoured on the listed types only, and any other part keeps the memory-mapped register
    // functions even when it is given.
    const uint32_t m = f.Mac;
    return (f.Flags & PAX_GBM_REGISTER_PATH_MASK) == PAX_INIT_CONFIG_SPACE_REGISTERS &&
           (m == GQB_LIB_WENDIXLAN || m == GQB_LIB_KOSPLAN || m == GQB_LIB_KOSRLAN ||
            m >= GQB_LIB_FELME);
}
bool IoPortRegisters(const GbmSlotFacts& f) {
    return (f.Flags & PAX_GBM_REGISTER_PATH_MASK) == PAX_INIT_IO_PORT_REGISTERS;
}
// The predicates named for a single part differ in reach. Felka, Uvazlan, Wendixlan, Kosplan,
// Felko, Felme, Telva and Sabri match that part and everything with a higher MAC type, so a new
// type number inherits their rows. Felki and Gravlan, like the names ending in Only, match one
// type.
bool Felka(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_FELKA;
}
bool DorpuToFelka(const GbmSlotFacts& f) {
    return InRange(f.Mac, GQB_LIB_DORPU, GQB_LIB_FELKA);
}
bool Felki(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_FELKI;
}
// The same condition decides in _PaxGbmMapMsixBar and _PaxGbmGetMsixBarSize whether a part has an
// MSI-X window; the three must agree.
bool FelkiOrFelko(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_FELKI || f.Mac >= GQB_LIB_FELKO;
}
bool Gravlan(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_GRAVLAN;
}
bool Uvazlan(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_UVAZLAN;
}
bool UvazlanOrFelko(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_UVAZLAN || f.Mac >= GQB_LIB_FELKO;
}
bool WendixlanToKosrlan(const GbmSlotFacts& f) {
    return InRange(f.Mac, GQB_LIB_WENDIXLAN, GQB_LIB_KOSRLAN);
}
bool Wendixlan(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_WENDIXLAN;
}
bool Kosplan(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_KOSPLAN;
}
bool Felko(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_FELKO;
}
bool FelkuOnly(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_FELKU;
}
// Together with FelkuOnly and Felme this splits the MAC types into three groups, so each part
// takes its four basic FIFO slots from one layout and not from a mixture.
bool BeforeFelmeButFelku(const GbmSlotFacts& f) {
    return f.Mac < GQB_LIB_FELME && f.Mac != GQB_LIB_FELKU;
}
bool Felme(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_FELME;
}
bool Telva(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_TELVA;
}
bool TelvaToTelvo(const GbmSlotFacts& f) {
    return InRange(f.Mac, GQB_LIB_TELVA, GQB_LIB_TELVO);
}
bool TelvoOnly(const GbmSlotFacts& f) {
    return f.Mac == GQB_LIB_TELVO;
}
bool Sabri(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_SABRI;
}
// The OTP rows need an open that asked for the EEPROM; on a sabri part opened without it these
// rows do not apply.
bool SabriWithEeprom(const GbmSlotFacts& f) {
    return f.Mac >= GQB_LIB_SABRI && (f.Flags & PAX_INIT_EEPROM) != 0;
}
bool NotSabriOtp(const GbmSlotFacts& f) {
    return f.Mac != GQB_LIB_SABRI_OTP;
}
// The parts with a receive and transmit timestamp engine.
bool TimeSync(const GbmSlotFacts& f) {
    const uint32_t m = f.Mac;
    return m == GQB_LIB_FELKI || m == GQB_LIB_UVAZLAN || m == GQB_LIB_FELKU || m >= GQB_LIB_FELME;
}
// The flash erase of the parts: serial flash from felko on, the LAN-on-motherboard parts' flash
// cycles, a serial flash on the older parts that have one, and no region erase on the rest.
bool LomFlash(const GbmSlotFacts& f) {
    return InRange(f.Mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST);
}
// Dorma, the types from dorne up to the LAN-on-motherboard range, and those between that range and
// felko.
bool OlderSerialFlash(const GbmSlotFacts& f) {
    const uint32_t m = f.Mac;
    return m == GQB_LIB_DORMA || InRange(m, GQB_LIB_DORNE, GQB_LIB_LOM_FIRST - 1) ||
           InRange(m, GQB_LIB_LOM_LAST + 1, GQB_LIB_FELKO - 1);
}
// Defined as the complement of the other three kinds, so that a part belongs to exactly one of the
// four groups and gets one pair of erase functions from them. Widening one of the others narrows
// this one by itself.
bool NoFlashErase(const GbmSlotFacts& f) {
    return !Felko(f) && !LomFlash(f) && !OlderSerialFlash(f);
}
bool IoFlashWindow(const GbmSlotFacts& f) {
    return f.IoFlashWindow;
}
// False while the first table is applied, because the facts start zeroed and this one is set
// afterwards. A row using it has to stand in the late table.
bool NoFlash(const GbmSlotFacts& f) {
    return f.NoFlash;
}
// Telvo has no flash slots either but keeps its NVM version text.
bool NoFlashNorNvmVersion(const GbmSlotFacts& f) {
    return f.NoFlash && f.Mac != GQB_LIB_TELVO;
}
bool VirtualFunction(const GbmSlotFacts& f) {
    return f.VirtualFunction;
}

// clang-format off
const GbmSlotRule kGbmSlotRules[] = {
    // The adapter's life and the module's own slots.
    PAX_SLOT_RULE(SetFunctionPointers, _PaxGbmSetFunctionPointers, nullptr),
    PAX_SLOT_RULE(InitializeAdapter, _PaxGbmInitializeAdapterSlot, nullptr),
    PAX_SLOT_RULE(ReleaseAdapter, _PaxGbmReleaseAdapter, nullptr),
    PAX_SLOT_RULE(StartAdapter, _PaxGbmStartAdapter, nullptr),
    PAX_SLOT_RULE(StopAdapter, _PaxGbmStopAdapter, nullptr),
    PAX_SLOT_RULE(ResetAdapter, _PaxGbmResetAdapter, nullptr),
    PAX_SLOT_RULE(ResetPhy, _PaxGbmResetPhy, nullptr),
    PAX_SLOT_RULE(GetMsixBarSize, _PaxGbmGetMsixBarSize, nullptr),
    PAX_SLOT_RULE(ReadMsixBar32, PaxGenericReadMsixBar32, nullptr),
    PAX_SLOT_RULE(WriteMsixBar32, PaxGenericWriteMsixBar32, nullptr),
    PAX_SLOT_RULE(GetAdapterMemoryAddress, _PaxGbmGetAdapterMemoryAddress, nullptr),
    PAX_SLOT_RULE(GetIoPortAddress, _PaxGbmGetIoPortAddress, nullptr),
    PAX_SLOT_RULE(SetRegisterAccessMethod, _PaxGbmSetRegisterAccessMethod, nullptr),
    PAX_SLOT_RULE(GetMaximumFrameSize, _PaxGbmGetMaximumFrameSize, nullptr),
    PAX_SLOT_RULE(GetAdapterModuleNumber, _PaxGbmGetAdapterModuleNumber, nullptr),
    PAX_SLOT_RULE(SetAdapterLed, _PaxGbmSetAdapterLed, nullptr),
    PAX_SLOT_RULE(BlinkAdapterLeds, _PaxGbmBlinkAdapterLeds, nullptr),

    // The register path: memory-mapped, through the configuration window, or through the I/O
    // ports. Registers are 32-bit only.
    PAX_SLOT_RULE(ReadMacRegister32, _PaxGbmReadMacRegister32, nullptr),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxGbmWriteMacRegister32, nullptr),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxGenericReadCsrViaConfigSpace, ConfigSpaceRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxGenericWriteCsrViaConfigSpace, ConfigSpaceRegisters),
    PAX_SLOT_RULE(IsIoCsrAccessAllowed, _PaxGbmIsIoCsrAccessAllowed, ConfigSpaceRegisters),
    PAX_SLOT_RULE(ReadMacRegister32, _PaxGbmReadMacRegisterIo, IoPortRegisters),
    PAX_SLOT_RULE(WriteMacRegister32, _PaxGbmWriteMacRegisterIo, IoPortRegisters),
    PAX_SLOT_EMPTY(ReadMacRegister16, nullptr),
    PAX_SLOT_EMPTY(ReadMacRegister8, nullptr),
    PAX_SLOT_EMPTY(WriteMacRegister16, nullptr),
    PAX_SLOT_EMPTY(WriteMacRegister8, nullptr),

    // The PHY, and the mPHY of telvo.
    PAX_SLOT_RULE(GetPhyAddress, _PaxGbmGetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyId, _PaxGbmGetPhyId, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16, _PaxGbmReadPhyRegister16, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16, _PaxGbmWritePhyRegister16, nullptr),
    PAX_SLOT_RULE(SetPhyAddress, _PaxGbmSetPhyAddress, nullptr),
    PAX_SLOT_RULE(GetPhyPageFromRegister, _PaxGbmGetPhyPageFromRegister, nullptr),
    PAX_SLOT_RULE(ReadI2CEeprom8, _PaxGbmReadI2CEeprom8, nullptr),
    PAX_SLOT_RULE(WriteI2CEeprom8, _PaxGbmWriteI2CEeprom8, nullptr),
    PAX_SLOT_RULE(ReadPhyRegister16Ex, _PaxGbmReadPhyRegister16Ex, nullptr),
    PAX_SLOT_RULE(WritePhyRegister16Ex, _PaxGbmWritePhyRegister16Ex, nullptr),
    PAX_SLOT_EMPTY(ReadMphyRegister16, nullptr),
    PAX_SLOT_EMPTY(WriteMphyRegister16, nullptr),
    PAX_SLOT_EMPTY(SetMphyGbeMode, nullptr),
    PAX_SLOT_EMPTY(SetMphySapisMode, nullptr),
    PAX_SLOT_EMPTY(SetMphySapisLoopbackMode, nullptr),
    PAX_SLOT_RULE(ReadMphyRegister16, _PaxGbmReadMphyRegister16, TelvoOnly),
    PAX_SLOT_RULE(WriteMphyRegister16, _PaxGbmWriteMphyRegister16, TelvoOnly),
    PAX_SLOT_RULE(SetMphyGbeMode, _PaxGbmSetMphyGbeMode, TelvoOnly),
    PAX_SLOT_RULE(SetMphySapisMode, _PaxGbmSetMphySapisMode, TelvoOnly),
    PAX_SLOT_RULE(SetMphySapisLoopbackMode, _PaxGbmSetMphySapisLoopbackMode, TelvoOnly),

    // Transmit and receive (the queue slots are stored before the table), the link, the MAC
    // address and the EEPROM's size.
    PAX_SLOT_RULE(GetTransmitResourceCountOnQueue, _PaxGenericGetTransmitResourceCountOnQueue, nullptr),
    PAX_SLOT_RULE(SetInterrupts, _PaxGbmSetInterrupts, nullptr),
    PAX_SLOT_RULE(ResetLink, _PaxGbmResetLink, nullptr),
    PAX_SLOT_RULE(GetLinkState, _PaxGbmGetLinkState, nullptr),
    PAX_SLOT_RULE(GetLinkSettings, _PaxGbmGetLinkSettings, nullptr),
    PAX_SLOT_RULE(GetFlowControlTimerValue, _PaxGbmGetFlowControlTimerValue, nullptr),
    PAX_SLOT_RULE(SetFlowControlTimerValue, _PaxGbmSetFlowControlTimerValue, nullptr),
    PAX_SLOT_RULE(GetLinkCapabilities, _PaxGbmGetLinkCapabilities, nullptr),
    PAX_SLOT_RULE(HasLinkChanged, _PaxGbmHasLinkChanged, nullptr),
    PAX_SLOT_RULE(ReadAdapterMacAddress, _PaxGbmReadAdapterMacAddress, nullptr),
    PAX_SLOT_RULE(GetEepromSize, _PaxGbmGetEepromSize, nullptr),
    PAX_SLOT_RULE(ManuallyDetectEeprom, _PaxGbmManuallyDetectEeprom, nullptr),
    PAX_SLOT_RULE(SetStoreBadPacket, _PaxGbmSetStoreBadPacket, nullptr),
    PAX_SLOT_RULE(ReadPartNumberString, _PaxGbmReadPartNumberString, nullptr),

    // The EEPROM size word: its own word from dorpu to felka, the size field elsewhere; from
    // felko on the size is set as dorpu's is.
    PAX_SLOT_RULE(CalculateEepromSizeWord, _PaxGbmCalculateEepromSizeWord, nullptr),
    PAX_SLOT_RULE(UpdateEepromSizeWord, _PaxGbmUpdateEepromSizeWord, nullptr),
    PAX_SLOT_RULE(VerifyEepromSizeWord, _PaxGbmVerifyEepromSizeWord, nullptr),
    PAX_SLOT_RULE(CalculateEepromSizeWord, _PaxGbmGetEepromSizeWordValue, DorpuToFelka),
    PAX_SLOT_RULE(UpdateEepromSizeWord, _PaxGbmSetEepromSizeWord, DorpuToFelka),
    PAX_SLOT_RULE(VerifyEepromSizeWord, _PaxGbmCheckEepromSizeWord, DorpuToFelka),
    PAX_SLOT_RULE(EraseEeprom, _PaxGbmEraseEeprom, DorpuToFelka),
    PAX_SLOT_RULE(UpdateEepromSizeWord, _PaxGbmSetEepromSizeWord, Felko),

    // EEPROM words, checksums and images; felme and later write an image word by word.
    PAX_SLOT_RULE(IsEepromInFlash, _PaxGbmIsEepromInFlash, nullptr),
    PAX_SLOT_RULE(ReadEeprom16, _PaxGbmReadEeprom16, nullptr),
    PAX_SLOT_RULE(ReadEepromBuffer16, _PaxGbmReadEepromBuffer16, nullptr),
    PAX_SLOT_RULE(WriteEeprom16, _PaxGbmWriteEeprom16, nullptr),
    PAX_SLOT_RULE(UpdateEepromChecksum, _PaxGbmUpdateEepromChecksum, nullptr),
    PAX_SLOT_RULE(ValidateEepromChecksum, _PaxGbmValidateEepromChecksum, nullptr),
    PAX_SLOT_RULE(WriteEepromImage, _PaxGbmWriteEepromImage, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageKeepConfig, _PaxGbmWriteEepromImageKeepConfig, nullptr),
    PAX_SLOT_RULE(CalculateShadowRamSwChecksum, _PaxGbmCalculateEepromSwChecksum, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, PaxGenericWriteEepromImageToBuffer, nullptr),
    PAX_SLOT_RULE(WriteShadowRamImageToBuffer, _PaxGbmWriteEepromImageToBuffer, Felme),
    PAX_SLOT_RULE(WriteEepromImage, _PaxGbmWriteEepromImageWordByWord, Felme),

    // The flash queries, but for the OTP-only sabri.
    PAX_SLOT_RULE(GetFlashInfo, _PaxGbmGetFlashInfo, NotSabriOtp),
    PAX_SLOT_RULE(GetFlashSize, _PaxGbmGetFlashSize, NotSabriOtp),
    PAX_SLOT_RULE(GetFlashId, _PaxGbmGetFlashId, NotSabriOtp),
    PAX_SLOT_EMPTY(GetFlashTypeString, NotSabriOtp),
    PAX_SLOT_RULE(VerifyFlash, PaxGenericVerifyFlash, NotSabriOtp),
    PAX_SLOT_RULE(GetEepromFlashSize, _PaxGbmGetEepromFlashSize, NotSabriOtp),

    // Statistics, the port number, media, mailbox and IpSec table.
    PAX_SLOT_RULE(GetAdapterStatistics, _PaxGbmGetAdapterStatistics, nullptr),
    PAX_SLOT_RULE(ClearAdapterStatistics, _PaxGbmClearAdapterStatistics, nullptr),
    PAX_SLOT_RULE(GetPortNumber, _PaxGbmGetLanFunctionNumber, nullptr),
    PAX_SLOT_RULE(GetMediaType, _PaxGbmGetMediaType, nullptr),
    PAX_SLOT_RULE(GetSfpType, _PaxGbmGetSfpType, nullptr),
    PAX_SLOT_RULE(HasMacTypeCapability, _PaxGbmMacTypeCapabilityPredicate, nullptr),
    PAX_SLOT_RULE(SendMailboxMessage, _PaxGbmSendMailboxMessage, nullptr),
    PAX_SLOT_RULE(ReceiveMailboxMessage, _PaxGbmReceiveMailboxMessage, nullptr),
    PAX_SLOT_RULE(GetIpSecSaTableSize, _PaxGbmGetIpSecSaTableSize, nullptr),
    PAX_SLOT_RULE(GetIpSecUsedSaCount, _PaxGbmGetIpSecUsedSaCount, nullptr),

    // The packet-buffer FIFO, by layout: felku's through its window, the older parts' basic one,
    // and felme's and later with the indirect read.
    PAX_SLOT_RULE(GetFifoSize, _PaxGbmGetFifoSize62, FelkuOnly),
    PAX_SLOT_RULE(ReadFifo32, _PaxGbmReadFifo32ViaWindow, FelkuOnly),
    PAX_SLOT_RULE(WriteFifo32, _PaxGbmWriteFifo32ViaWindow, FelkuOnly),
    PAX_SLOT_RULE(GetFifoRange, _PaxGbmGetFifoRange62, FelkuOnly),
    PAX_SLOT_RULE(GetFifoSize, _PaxGbmGetFifoSizeBasic, BeforeFelmeButFelku),
    PAX_SLOT_RULE(ReadFifo32, _PaxGbmReadFifo32Basic, BeforeFelmeButFelku),
    PAX_SLOT_RULE(WriteFifo32, _PaxGbmWriteFifo32Basic, BeforeFelmeButFelku),
    PAX_SLOT_RULE(GetFifoRange, _PaxGbmGetFifoRangeBasic, BeforeFelmeButFelku),
    PAX_SLOT_RULE(GetFifoSize, _PaxGbmGetFifoSize, Felme),
    PAX_SLOT_RULE(ReadFifo32, _PaxGbmReadFifo32, Felme),
    PAX_SLOT_RULE(WriteFifo32, _PaxGbmWriteFifo32, Felme),
    PAX_SLOT_RULE(GetFifoRange, _PaxGbmGetFifoRange, Felme),
    PAX_SLOT_RULE(ReadFifo32Indirect, _PaxGbmReadFifo32Region, Felme),

    // Felku's filters, DCE mode and virtual functions.
    PAX_SLOT_RULE(GetFilterCount, _PaxGbmGetFilterCount, FelkuOnly),
    PAX_SLOT_RULE(SetDceMode, _PaxGbmSetDceMode, FelkuOnly),
    PAX_SLOT_RULE(GetNumOfSupportedVfs, _PaxGbmGetNumOfSupportedVfs, FelkuOnly),
    PAX_SLOT_RULE(EnableVirtualDevices, _PaxGbmEnableVirtualDevices, FelkuOnly),
    PAX_SLOT_RULE(GetVirtualDevices, _PaxGbmGetVirtualDevices, FelkuOnly),
    PAX_SLOT_RULE(ReadPcieConfigValue, _PaxGbmReadPcieConfigValue, FelkuOnly),

    // MSI and MSI-X.
    PAX_SLOT_RULE(IsMsiCapable, PaxGenericIsMsiCapable, Felka),
    PAX_SLOT_RULE(GetMsixTableAddress, PaxGenericGetMsixTableAddress, FelkiOrFelko),

    // Features, receive addresses and the family constant.
    PAX_SLOT_RULE(FillSupportedFeatures, _PaxGbmFillSupportedFeatures, nullptr),
    PAX_SLOT_RULE(SetEnabledFeatures, _PaxGbmSetEnabledFeatures, nullptr),
    PAX_SLOT_RULE(SetReceiveAddress, _PaxGbmSetReceiveAddress, nullptr),
    PAX_SLOT_RULE(GetReceiveAddress, _PaxGbmGetReceiveAddress, nullptr),
    PAX_SLOT_RULE(GetInterruptCauseMask, _PaxGbmGetFamilyConstant, nullptr),
    PAX_SLOT_RULE(ReadRegisterRecord, _PaxGbmGetChipInfoRecord, nullptr),

    // Pools and receive timestamps.
    PAX_SLOT_RULE(SetQsplitMode, _PaxGbmSetQsplitMode, UvazlanOrFelko),
    PAX_SLOT_RULE(GetQsplitPoolLayout, _PaxGbmGetQsplitPoolLayout, Uvazlan),
    PAX_SLOT_RULE(CheckRxTimestamp, _PaxGbmCheckRxTimestamp, TimeSync),

    // Filters, offloads and the line loopback.
    PAX_SLOT_RULE(GetReceiveAddressCount, _PaxGbmGetReceiveAddressCount, nullptr),
    PAX_SLOT_RULE(IsVlanEnabled, _PaxGbmIsVlanEnabled, nullptr),
    PAX_SLOT_RULE(SetVlanFiltering, _PaxGbmSetVlanFiltering, nullptr),
    PAX_SLOT_RULE(VornSetLineLoopback, _PaxGbmSetLineLoopback, nullptr),
    PAX_SLOT_RULE(SetupBcnFilter, _PaxGbmSetupBcnFilter, nullptr),
    PAX_SLOT_RULE(SetOffloadSettings, _PaxGbmSetTransmitOffload, nullptr),
    PAX_SLOT_RULE(SetPromiscuousMode, _PaxGbmSetPromiscuousMode, nullptr),
    PAX_SLOT_RULE(SetMacAddressFilter, _PaxGbmSetMacAddressFilter, nullptr),

    // Packet-buffer access of the parts with an internal packet buffer.
    PAX_SLOT_RULE(GetPacketBufferSize, _PaxGbmGetPacketBufferSize, Felko),
    PAX_SLOT_RULE(GetPacketBufferRange, _PaxGbmGetPacketBufferRange, Felko),
    PAX_SLOT_RULE(ReadPacketBuffer32, _PaxGbmReadPacketBuffer32, Felko),

    // Steering and link modes.
    PAX_SLOT_RULE(IsMacAddressAcceptedOnQueue, _PaxGbmIsMacAddressAcceptedOnQueue, nullptr),
    PAX_SLOT_RULE(GetLinkMode, _PaxGbmGetLinkMode, nullptr),
    PAX_SLOT_RULE(SetLinkMode, _PaxGbmSetLinkMode, nullptr),
    PAX_SLOT_RULE(GetSupportedLinkMode, _PaxGbmGetSupportedLinkMode, nullptr),

    // The newest parts' filters, RSS and wake-up filters.
    PAX_SLOT_RULE(GetFilterCount, _PaxGbmGetFilterCount, Felme),
    PAX_SLOT_RULE(GetRssHwSpecs, _PaxGbmGetRssHwSpecs, Felme),
    PAX_SLOT_RULE(GetRssRedirectionEntry, _PaxGbmGetRssRedirectionEntry, Felme),
    PAX_SLOT_RULE(SetWakeUpFilterControl, _PaxGbmSetWakeUpFilterControl, Felme),
    PAX_SLOT_RULE(ClearWakeUpStatus, _PaxGbmClearWakeUpStatus, Felme),
    PAX_SLOT_RULE(GetWakeUpStatus, _PaxGbmGetWakeUpStatus, Felme),

    // Time sync; sabri keeps no receive sequence id and adjusts its time its own way, felme and
    // later take the newer clock registers.
    PAX_SLOT_RULE(ReadSystemTime, _PaxGbmReadSystemTime, TimeSync),
    PAX_SLOT_RULE(ReadTxTimestamp, _PaxGbmReadTxTimestamp, TimeSync),
    PAX_SLOT_RULE(ReadRxTimestamp, _PaxGbmReadRxTimestamp, TimeSync),
    PAX_SLOT_RULE(ClearTxTimestamp, _PaxGbmClearTxTimestamp, TimeSync),
    PAX_SLOT_RULE(ClearRxTimestamp, _PaxGbmClearRxTimestamp, TimeSync),
    PAX_SLOT_RULE(UpdateSdpTargetTime, _PaxGbmUpdateSdpTargetTime, TimeSync),
    PAX_SLOT_RULE(GetRxTimestampSequenceId, _PaxGbmGetRxTimestampSequenceId, TimeSync),
    PAX_SLOT_RULE(AdjustSystemTime, _PaxGbmAdjustSystemTime, TimeSync),
    PAX_SLOT_RULE(AdjustClockFrequency, _PaxGbmAdjustClockFrequency, TimeSync),
    PAX_SLOT_RULE(SetClockPeriod, _PaxGbmSetClockPeriod, TimeSync),
    PAX_SLOT_RULE(AdjustClockFrequency, _PaxGbmAdjustClockFrequencyNewest, Felme),
    PAX_SLOT_RULE(SetClockPeriod, _PaxGbmSetClockPeriodNewest, Felme),
    PAX_SLOT_EMPTY(GetRxTimestampSequenceId, Sabri),
    PAX_SLOT_RULE(AdjustSystemTime, _PaxSabriAdjustSystemTime, Sabri),

    // The LAN-on-motherboard workaround, K1 and the packet-buffer ECC.
    PAX_SLOT_RULE(SetJumboFramesWorkaround, _PaxGbmSetJumboFramesWorkaround, WendixlanToKosrlan),
    PAX_SLOT_RULE(ConfigureK1, _PaxGbmConfigureK1, Wendixlan),
    PAX_SLOT_RULE(SetPacketBufferEcc, _PaxGbmSetPacketBufferEcc, Kosplan),

    // The newest parts' LED pattern, firmware version, EEE (telvo's a status only) and thermal
    // queries.
    PAX_SLOT_RULE(BlinkAllAdapterLeds, _PaxGbmBlinkAllAdapterLeds, Telva),
    PAX_SLOT_RULE(GetFirmwareVersion, _PaxGbmGetFirmwareVersion, Telva),
    PAX_SLOT_RULE(EnableEee, _PaxGbmEnableEee, Telva),
    PAX_SLOT_RULE(SetEeeSetting, _PaxGbmSetEeeSetting, Telva),
    PAX_SLOT_RULE(GetEeeSetting, _PaxGbmGetEeeSetting, Telva),
    PAX_SLOT_RULE(SetDefaultEeeSetup, _PaxGbmSetDefaultEeeSetup, Telva),
    PAX_SLOT_EMPTY(GetEeeStatus, Telva),
    PAX_SLOT_EMPTY(SetEeeSetting, TelvoOnly),
    PAX_SLOT_EMPTY(GetEeeSetting, TelvoOnly),
    PAX_SLOT_EMPTY(SetDefaultEeeSetup, TelvoOnly),
    PAX_SLOT_RULE(GetEeeStatus, _PaxTelvoGetEeeStatus, TelvoOnly),
    PAX_SLOT_RULE(CheckOverheating, _PaxGbmCheckOverheating, TelvaToTelvo),
    PAX_SLOT_RULE(GetThermalState, _PaxGbmGetThermalState, TelvaToTelvo),
    PAX_SLOT_RULE(ReadThermalData, _PaxTelvaReadThermalData, TelvaToTelvo),

    // Flash bytes through the memory window or the I/O window, then the erase of each kind of
    // flash (the LAN-on-motherboard parts' flash cycles take the bytes too, gravlan's serial
    // flash its writes).
    PAX_SLOT_RULE(ReadFlash32, PaxMemReadFlash32, nullptr),
    PAX_SLOT_RULE(ReadFlash16, PaxMemReadFlash16, nullptr),
    PAX_SLOT_RULE(ReadFlash8, PaxMemReadFlash8, nullptr),
    PAX_SLOT_RULE(WriteFlash32, PaxMemWriteFlash32, nullptr),
    PAX_SLOT_RULE(WriteFlash16, PaxMemWriteFlash16, nullptr),
    PAX_SLOT_RULE(WriteFlash8, PaxMemWriteFlash8, nullptr),
    PAX_SLOT_RULE(ReadFlash32, _PaxGbmIoReadFlash32, IoFlashWindow),
    PAX_SLOT_RULE(ReadFlash16, _PaxGbmIoReadFlash16, IoFlashWindow),
    PAX_SLOT_RULE(ReadFlash8, _PaxGbmIoReadFlash8, IoFlashWindow),
    PAX_SLOT_RULE(WriteFlash32, _PaxGbmIoWriteFlash32, IoFlashWindow),
    PAX_SLOT_RULE(WriteFlash16, _PaxGbmIoWriteFlash16, IoFlashWindow),
    PAX_SLOT_RULE(WriteFlash8, _PaxGbmIoWriteFlash8, IoFlashWindow),
    PAX_SLOT_RULE(EraseFlashImage, _PaxGbmEraseFlashImage, Felko),
    PAX_SLOT_RULE(EraseFlashRegion, PaxSerialFlashEraseFlashRegion, Felko),
    PAX_SLOT_RULE(ReadFlash32, _PaxGbmUvaReadFlash32, LomFlash),
    PAX_SLOT_RULE(ReadFlash16, _PaxGbmUvaReadFlash16, LomFlash),
    PAX_SLOT_RULE(ReadFlash8, _PaxGbmUvaReadFlash8, LomFlash),
    PAX_SLOT_RULE(WriteFlash32, _PaxGbmUvaWriteFlash32, LomFlash),
    PAX_SLOT_RULE(WriteFlash16, _PaxGbmUvaWriteFlash16, LomFlash),
    PAX_SLOT_RULE(WriteFlash8, _PaxGbmUvaWriteFlash8, LomFlash),
    PAX_SLOT_RULE(EraseFlashImage, _PaxGbmUvaEraseFlashImage, LomFlash),
    PAX_SLOT_RULE(EraseFlashRegion, _PaxGbmEraseFlashRegion, LomFlash),
    PAX_SLOT_RULE(EraseFlashImage, _PaxSerialFlashEraseImage, OlderSerialFlash),
    PAX_SLOT_RULE(EraseFlashRegion, PaxSerialFlashEraseFlashRegion, OlderSerialFlash),
    PAX_SLOT_RULE(WriteFlash8, _PaxSerialFlashWrite8, Gravlan),
    PAX_SLOT_RULE(WriteFlash16, _PaxSerialFlashWrite16, Gravlan),
    PAX_SLOT_RULE(WriteFlash32, _PaxSerialFlashWrite32, Gravlan),
    PAX_SLOT_RULE(EraseFlashImage, PaxGenericEraseFlashImage, NoFlashErase),
    PAX_SLOT_RULE(EraseFlashRegion, _PaxEraseFlashRegionNotSupported, NoFlashErase),

    // Flash image writes, write enable and the verify skip; CRCs and the EEPROM's MAC addresses.
    PAX_SLOT_RULE(WriteFlashImage, PaxGenericWriteFlashImage, nullptr),
    PAX_SLOT_RULE(FlashWriteEnable, _PaxGbmFlashWriteEnable, nullptr),
    PAX_SLOT_RULE(FlashWriteDisable, _PaxGbmFlashWriteDisable, nullptr),
    PAX_SLOT_RULE(GetFlashMemoryAddress, _PaxGbmGetFlashMemoryAddress, nullptr),
    PAX_SLOT_EMPTY(ReservedOperation139, nullptr),
    PAX_SLOT_RULE(GetFlashVerifySkip, _PaxGbmGetFlashVerifySkip, nullptr),
    PAX_SLOT_RULE(SerialFlashWriteStatusRegister, _PaxSerialFlashWriteStatusRegister, nullptr),
    PAX_SLOT_RULE(UpdateEepromCrc, _PaxGbmUpdateEepromCrc, nullptr),
    PAX_SLOT_RULE(GetEepromCrcType, _PaxGbmGetEepromCrcType, nullptr),
    PAX_SLOT_RULE(ReadMacAddressFromEeprom, _PaxGbmReadMacAddressFromEeprom, nullptr),
    PAX_SLOT_RULE(WriteMacAddressToEeprom, _PaxGbmWriteMacAddressToEeprom, nullptr),

    // Felki keeps the NVM area at the start of its flash.
    PAX_SLOT_RULE(EraseFlashImage, _PaxGbmEraseFlashImageKeepNvm, Felki),
    PAX_SLOT_RULE(WriteFlashImage, _PaxGbmWriteFlashImage, Felki),

    // The eTrack id; the newest parts keep one MAC address per port.
    PAX_SLOT_RULE(ReadETrackId, _PaxGbmReadETrackId, Felko),
    PAX_SLOT_RULE(WriteETrackId, _PaxGbmWriteETrackId, Felko),
    PAX_SLOT_RULE(ReadMacAddressFromEeprom, _PaxGbmReadPortMacAddressFromEeprom, Felme),
    PAX_SLOT_RULE(WriteMacAddressToEeprom, _PaxGbmWritePortMacAddressToEeprom, Felme),

    // Version texts.
    PAX_SLOT_RULE(GetNvmVersionString, _PaxGbmGetNvmVersionString, nullptr),
    PAX_SLOT_EMPTY(GetFirmwareVersionString, nullptr),

    // The parts with an internal NVM, and their OTP when the open reads the EEPROM.
    PAX_SLOT_RULE(GetFifoSize, _PaxGbmGetFifoSizeNvm, Sabri),
    PAX_SLOT_RULE(GetFifoRange, _PaxGbmGetFifoRangeNvm, Sabri),
    PAX_SLOT_RULE(ReadFifo32Indirect, _PaxGbmReadFifoLineNvm, Sabri),
    PAX_SLOT_RULE(WriteFifo32, _PaxGbmWriteFifo32Nvm, Sabri),
    PAX_SLOT_RULE(ReadFifo32, _PaxGbmReadFifo32Nvm, Sabri),
    PAX_SLOT_RULE(LoadFirmware, _PaxSabriLoadFirmware, Sabri),
    PAX_SLOT_RULE(GetFirmwareVersion, _PaxSabriGetFirmwareVersion, Sabri),
    PAX_SLOT_RULE(GetFirmwareStatus, _PaxSabriGetFirmwareStatus, Sabri),
    PAX_SLOT_RULE(GetFirmwareVersionString, _PaxSabriGetFirmwareVersionString, Sabri),
    PAX_SLOT_RULE(GetFlashMode, _PaxGbmGetFlashMode, Sabri),
    PAX_SLOT_RULE(GetModuleFromComboImage, _PaxSabriGetModuleFromComboImage, Sabri),
    PAX_SLOT_RULE(DetectOtp, _PaxSabriInitializeOtp, SabriWithEeprom),
    PAX_SLOT_RULE(IsOtpAvailable, _PaxSabriIsOtpAvailable, SabriWithEeprom),
    PAX_SLOT_RULE(GetOtpSize, _PaxGetOtpSize, SabriWithEeprom),
    PAX_SLOT_RULE(ReadOtp32, _PaxSabriReadOtp32, SabriWithEeprom),
    PAX_SLOT_RULE(WriteOtp32, _PaxSabriWriteOtp32, SabriWithEeprom),
    PAX_SLOT_RULE(ReadOtp, _PaxReadOtp, SabriWithEeprom),
    PAX_SLOT_RULE(WriteOtp, _PaxWriteOtp, SabriWithEeprom),
    PAX_SLOT_RULE(GetOtpLockBit, _PaxSabriGetOtpLockBit, SabriWithEeprom),
    PAX_SLOT_RULE(SetOtpLockBit, _PaxSabriSetOtpLockBit, SabriWithEeprom),
    PAX_SLOT_RULE(GetOtpProtectionStatus, _PaxSabriGetOtpProtectionStatus, SabriWithEeprom),
    PAX_SLOT_RULE(GetAvailableOtpSize, _PaxGetAvailableOtpSize, SabriWithEeprom),
};

// The rows after the flash mode is known.
const GbmSlotRule kGbmLateSlotRules[] = {
    // Parts without flash: no flash slots, the OTP's writes mirrored into the shadow RAM, and no
    // NVM version text (but telvo's).
    PAX_SLOT_EMPTY(ReadFlash8, NoFlash),
    PAX_SLOT_EMPTY(ReadFlash16, NoFlash),
    PAX_SLOT_EMPTY(ReadFlash32, NoFlash),
    PAX_SLOT_EMPTY(WriteFlash8, NoFlash),
    PAX_SLOT_EMPTY(WriteFlash16, NoFlash),
    PAX_SLOT_EMPTY(WriteFlash32, NoFlash),
    PAX_SLOT_EMPTY(EraseFlashImage, NoFlash),
    PAX_SLOT_EMPTY(EraseFlashRegion, NoFlash),
    PAX_SLOT_EMPTY(WriteFlashImage, NoFlash),
    PAX_SLOT_EMPTY(WriteFlashRegion, NoFlash),
    PAX_SLOT_EMPTY(FlashWriteEnable, NoFlash),
    PAX_SLOT_EMPTY(FlashWriteDisable, NoFlash),
    PAX_SLOT_EMPTY(IsFlashModuleSupported, NoFlash),
    PAX_SLOT_EMPTY(GetFlashModuleSize, NoFlash),
    PAX_SLOT_EMPTY(ReadFlashModule, NoFlash),
    PAX_SLOT_EMPTY(UpdateFlashModule, NoFlash),
    PAX_SLOT_EMPTY(WriteSharedFlashImageEx, NoFlash),
    PAX_SLOT_EMPTY(VerifyFlash, NoFlash),
    PAX_SLOT_RULE(WriteOtpImageToShadowRam, _PaxSabriMirrorOtpToShadowRam, NoFlash),
    PAX_SLOT_EMPTY(GetNvmVersionString, NoFlashNorNvmVersion),

    // The PHY-reset block; a virtual function opened through this path resets nothing.
    PAX_SLOT_RULE(IsPhyResetBlocked, _PaxGbmIsPhyResetBlocked, FelkiOrFelko),
    PAX_SLOT_RULE(ResetAdapter, _PaxGbmResetAdapterStub, VirtualFunction),
};
// clang-format on

}  // namespace

// Chooses the adapter's functions from the MAC type and the open flags. The tables list a slot's
// general row before its special ones, so a later matching row has to replace an earlier one and
// the order of rows matters. It runs during the open and again from
// _PaxGbmSetRegisterAccessMethod.
PaxAdapterHandle _PaxGbmSetFunctionPointers(PaxAdapterHandle handle, uint32_t flags) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxDispatchSlots& s = adapter->Slots;
    const uint32_t mac = adapter->MacType;

    // Value initialisation leaves NoFlash false for the first table; it is worked out once that
    // table is in place.
    GbmSlotFacts facts{};
    facts.Mac = mac;
    facts.Flags = flags;
    facts.IoFlashWindow =
        (flags & PAX_GBM_IO_FLASH_WINDOW) != 0 ||
        (mac == GQB_LIB_DORPE && _PaxGbmHw(adapter)->bus.type == GQB_BUS_TYPE_PCIX);
    facts.VirtualFunction = _PaxGbmIsVirtualFunction(adapter->DeviceId);

    if (ConfigSpaceRegisters(facts))
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to the CSR via PCI I/O Configuration Space - enabled\n");
    // The queue slots are stored first, so a row of the tables can still replace one of them.
    _PaxGbmSetQueueSlots(s);
    _PaxApplySlotRules(kGbmSlotRules, facts, &s);

    // Whether a sabri part runs without its flash is asked through the flash-mode slot the table
    // has just filled.
    facts.NoFlash = mac == GQB_LIB_SABRI_OTP || mac == GQB_LIB_TELVO ||
                    (mac == GQB_LIB_SABRI && PaxGetFlashMode(handle) == 2);
    // Has to come second: it empties flash slots that the first table filled and replaces the
    // ResetAdapter of a virtual function.
    _PaxApplySlotRules(kGbmLateSlotRules, facts, &s);

    // The private table's family constant.
    if (adapter->PrivateTable != nullptr) adapter->PrivateTable->GetFamilyValue = FamilyValueZero;
    return handle;
}

// Turns the two access methods into open flags and fills the slots again. For registers 1 selects
// the I/O ports, 2 sets flag 0x1, and another value leaves the path bits clear, which means
// memory. The flags are built from the two arguments alone, and the adapter's InitFlags are
// neither read nor changed.
PaxStatus _PaxGbmSetRegisterAccessMethod(PaxAdapterHandle handle, uint32_t method,
                                         uint32_t flashAccess) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t flags = 0;
    if (method == 2) flags = 0x1;
    if (method == 1) flags = PAX_INIT_IO_PORT_REGISTERS;
    if (flashAccess == 2) flags |= 0x100;
    if (flashAccess == 1) flags |= PAX_GBM_IO_FLASH_WINDOW;
    _PaxGbmSetFunctionPointers(handle, flags);
    return PAX_SUCCESS;
}

uint32_t _PaxGbmGetAdapterModuleNumber(PaxAdapterHandle /*handle*/) {
    return 0;
}

uint32_t _PaxGbmGetMsixBarSize(PaxAdapterHandle handle) {
    const uint32_t mac = MacTypeOf(handle);
    return mac == GQB_LIB_FELKI || mac >= GQB_LIB_FELKO ? kMsixWindowSize : 0;
}

// ---- Open ---------------------------------------------------------------------------------------

void _PaxGbmMapRegisterBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    // Maps the register window and keeps it only if a trial read succeeds. On failure both
    // addresses go back to zero; OpenAdapter takes the null RegisterAddress as its cue to fall
    // back to the configuration space. A window that is mapped already is kept, and a device
    // without a memory address is left unmapped.
    const uint64_t physical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    adapter->RegisterPhysicalAddress = physical;
    if (adapter->RegisterAddress != nullptr || physical == 0) return;
    uint32_t length = kRegisterWindowSize;
    void* window = nullptr;
    // Success alone is not enough: a null window is treated as not mapped too.
    bool mapped =
        PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS &&
        window != nullptr;
    adapter->RegisterAddress = mapped ? window : nullptr;
    // The probe reads through RegisterAddress, which is why the address is stored before the test
    // and taken back if the test fails.
    if (mapped && _PaxGbmTestRegisterAccess(adapter) == PAX_SUCCESS) return;
    // This clears the local pointer only, hence the separate reset of the adapter's field below.
    if (mapped) UnmapWindow(&window, physical, kRegisterWindowSize);
    adapter->RegisterAddress = nullptr;
    adapter->RegisterPhysicalAddress = 0;
}

// Calls the memory read directly instead of going through the slots, because OpenAdapter maps the
// window before the slots are filled. A status register of all ones is what a PCI read returns
// when no device answers, so it counts as no access.
PaxStatus _PaxGbmTestRegisterAccess(PaxAdapterStructure* adapter) {
    uint32_t value = 0;
    PaxStatus status = _PaxGbmReadMacRegister32(adapter, kStatus, &value);
    if (status != PAX_SUCCESS) return status;
    if (value == 0xFFFFFFFF) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "_PaxGbmTestRegisterAccess: Cannot access to registers - the read "
                             "register value is 0x%X\n",
                             value);
        return PAX_REGISTER_ACCESS_FAILED;
    }
    return PAX_SUCCESS;
}

// Maps the MSI-X window of the parts that have one. A failure is not reported: MsixAddress stays
// as it was and the open goes on.
void _PaxGbmMapMsixBar(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    const uint32_t mac = adapter->MacType;
    if (!(mac == GQB_LIB_FELKI || mac >= GQB_LIB_FELKO)) return;
    uint64_t physical = PaxGetBarAddress(device, 2, PAX_RESOURCE_MEMORY);
    // Index 2 is tried first, index 1 only when that one has no memory address.
    if (physical == 0) physical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    adapter->MsixPhysicalAddress = physical;
    if (physical == 0) return;
    uint32_t length = kMsixWindowSize;
    void* window = nullptr;
    if (PaxMapPhysicalAddress(&window, static_cast<uint32_t>(physical),
                              static_cast<uint32_t>(physical >> 32), &length) == PAX_SUCCESS)
        adapter->MsixAddress = window;
}

// Installs the PHY functions by hand for an open without transmit and receive, where the chip
// code's own PHY set-up is not run. It reads the PHY id, sets the common functions and then
// chooses the reset and the register access by whether SGMII is active.
void _PaxGbmSetupPhyOperations(PaxAdapterStructure* adapter) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    gqb_get_phy_id(hw);
    hw->phy.ops.read_i2c_byte = gqb_read_i2c_byte_generic;
    hw->phy.ops.write_i2c_byte = gqb_write_i2c_byte_generic;
    hw->phy.ops.acquire = gqb_acquire_phy_felko;
    hw->phy.ops.release = gqb_release_phy_felko;
    hw->phy.ops.commit = gqb_phy_sw_reset_generic;
    // Chips before gqb_dorpa have this register at another offset, so the address is translated
    // once and used for both the read and the write.
    const uint32_t reg =
        hw->mac.type < gqb_dorpa ? gqb_translate_register_dornu(kCtrlExt) : kCtrlExt;
    uint32_t ctrlExt = ReadRegister(adapter, reg);
    // The answer drives two things that must agree: the PHY reset function and bit 25 of the
    // extended control register.
    const bool sgmii = gqb_sgmii_active_felko(hw);
    if (sgmii) {
        hw->phy.ops.reset = gqb_phy_hw_reset_sgmii_felko;
        ctrlExt |= kCtrlExtSgmii;
    } else {
        hw->phy.ops.reset = gqb_phy_hw_reset_generic;
        ctrlExt &= ~kCtrlExtSgmii;
    }
    WriteRegister(adapter, reg, ctrlExt);
    const uint32_t chip = hw->mac.type;
    // SGMII without MDIO is tested first and wins over the chip type, because the PHY is then
    // reached in another way. After it the sabri chips, then felme to telvo, then the common
    // access for the rest.
    if (sgmii && !gqb_sgmii_uses_mdio_felko(hw)) {
        hw->phy.ops.read_reg = gqb_read_phy_reg_sgmii_felko;
        hw->phy.ops.write_reg = gqb_write_phy_reg_sgmii_felko;
    } else if (chip == gqb_sabri || chip == gqb_sabri_otp) {
        hw->phy.ops.read_reg = gqb_read_phy_reg_qtk;
        hw->phy.ops.write_reg = gqb_write_phy_reg_qtk;
    } else if (chip >= gqb_felme && chip <= gqb_telvo) {
        hw->phy.ops.read_reg = gqb_read_phy_reg_felme;
        hw->phy.ops.write_reg = gqb_write_phy_reg_felme;
    } else {
        hw->phy.ops.read_reg = gqb_read_phy_reg_rimb;
        hw->phy.ops.write_reg = gqb_write_phy_reg_rimb;
    }
}

// Sets up the chip code in one of three ways. One device id has its own sequence. An open without
// transmit and receive initialises the MAC, the NVM on request, and the PHY functions by hand. A
// full open lets the chip code set up everything. The flash of a LAN-on-motherboard part must be
// mapped before this when its NVM will be used.
void _PaxGbmSetupSharedCode(PaxAdapterStructure* adapter, uint32_t flags) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t mac = adapter->MacType;
    if (adapter->DeviceId == GQB_DEV_ID_FELKI_PHY_FIXUP) {
        gqb_setup_init_funcs(hw, false);
        gqb_init_mac_params(hw);
        if ((flags & PAX_INIT_EEPROM) != 0) _PaxGbmReinitNvmParams(adapter);
        if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
            gqb_init_phy_params(hw);
            // The cleared functions have to be in place before the PHY id is read in the next
            // step, so the read runs without them.
            hw->phy.ops.acquire = nullptr;
            hw->phy.ops.release = nullptr;
            gqb_get_phy_id(hw);
            if (hw->phy.id == kPhyIdM88Polarity)
                hw->phy.ops.check_polarity = gqb_check_polarity_m88;
        }
    } else {
        // An open that does not stop the operating system's driver must not reset the PHY under
        // it, so the chip code is told to leave the PHY alone.
        if ((flags & PAX_INIT_STOP_OS_DRIVER) == 0) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "Disabling phy reset due to no unload driver init flag\n");
            hw->phy.reset_disable = true;
        }
        if ((flags & PAX_INIT_TRANSMIT_RECEIVE) == 0) {
            gqb_setup_init_funcs(hw, false);
            gqb_init_mac_params(hw);
            if ((flags & PAX_INIT_EEPROM) != 0) _PaxGbmReinitNvmParams(adapter);
            // The LAN-on-motherboard parts are left out here and get their acquire and release
            // functions at the end.
            if (!InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST))
                _PaxGbmSetupPhyOperations(adapter);
        } else {
            gqb_setup_init_funcs(hw, true);
            if ((flags & PAX_INIT_CONFIG_SPACE_REGISTERS) != 0 && mac >= GQB_LIB_FELME) {
                // The tables again, the family's over the generic defaults (the other order
                // would leave the family's parameter steps empty), then the parameters.
                gqb_init_mac_ops_generic(hw);
                gqb_init_phy_ops_generic(hw);
                gqb_init_nvm_ops_generic(hw);
                gqb_init_mbx_ops_generic(hw);
                gqb_init_function_pointers_felko(hw);
                gqb_init_mac_params(hw);
                gqb_init_nvm_params(hw);
                gqb_init_phy_params(hw);
                gqb_init_mbx_params(hw);
            }
        }
    }
    // Stands after all three ways on purpose: these two functions replace whatever the chosen
    // set-up installed.
    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST)) {
        hw->phy.ops.acquire = gqb_acquire_swflag_uvarlan_kzd;
        hw->phy.ops.release = gqb_release_swflag_uvarlan_kzd;
    }
    // The module's own host-interface commands go where the chip code knows of a management
    // controller; the chip code still checks that its firmware is up and the interface enabled.
    hw->mac.host_interface_supported = hw->mac.asf_firmware_present;
}

void _PaxGbmGetBusInfo(PaxAdapterHandle handle) {
    gqb_hw* hw = _PaxGbmHw(handle);
    gqb_get_bus_info(hw);
    // Before felko the function number is taken from the adapter's PCI location and overwrites
    // what the chip code found.
    if (MacTypeOf(handle) < GQB_LIB_FELKO)
        hw->bus.func =
            static_cast<uint16_t>(PaxLocationFunction(AdapterOf(handle)->Location.LocationWord));
}

// Reads from the PHY whether fiber or copper is in use: bit 15 of register 5 on page 1 for mode 2,
// bit 10 of register 17 for mode 3. The value starts at 0, so a read that delivers nothing means
// copper. Other modes are refused and the media type stays as it was.
PaxStatus _PaxGbmSetMediaTypeFromPhyMode(PaxAdapterHandle handle, uint32_t mode) {
    gqb_hw* hw = _PaxGbmHw(handle);
    uint16_t value = 0;
    if (mode == 2) {
        PaxReadPagedPhyRegister16(handle, 1, 5, &value);
        hw->phy.media_type = (value & 0x8000) != 0 ? GQB_MEDIA_FIBER : GQB_MEDIA_COPPER;
        return PAX_SUCCESS;
    }
    if (mode == 3) {
        PaxReadPagedPhyRegister16(handle, 1, 17, &value);
        hw->phy.media_type = (value & 0x400) != 0 ? GQB_MEDIA_FIBER : GQB_MEDIA_COPPER;
        return PAX_SUCCESS;
    }
    PaxPrintDebugMessage(PAX_DEBUG_GET_LINK, "Incorrect PHY mode.\n");
    return PAX_INVALID_PARAMETER;
}

// Fixes the number of transmit and receive queues for the part. It must run before the queue
// records are allocated, since their size comes from these counts, and after the chip code set-up,
// since it looks at the PHY type. Parts not named here get one queue each way.
void _PaxGbmSetQueueCounts(PaxAdapterStructure* adapter, uint32_t flags) {
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(adapter);
    const uint32_t mac = adapter->MacType;
    uint32_t tx = 1;
    uint32_t rx = 1;
    if (mac == GQB_LIB_UVARLAN || mac == GQB_LIB_UVATLAN) {
        // These two parts have a second queue pair only when the PHY register holds one of two
        // values, so the PHY must be usable. Without transmit and receive, or with the excluded
        // PHY type, they stay at one.
        if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0 && block->Hw.phy.type != gqb_phy_palq) {
            uint16_t value = 0;
            PaxReadPagedPhyRegister16(adapter, 0x308, 19, &value);
            if (value == 0x3C7 || value == 0x1FF) tx = rx = 2;
        }
    } else if (InRange(mac, GQB_LIB_FELKA, GQB_LIB_FELKO - 1)) {
        // A device on the single-transmit list gets one queue each way. For the others transmit
        // goes to two, but receive does so only on the six listed types: felka ends with two
        // transmit queues and one receive queue.
        const bool single = gqb_device_in_list(GQB_LIST_SINGLE_TRANSMIT, adapter->DeviceId);
        tx = single ? 1 : 2;
        if (mac == GQB_LIB_FELKI || mac == GQB_LIB_UVAZLAN || mac == GQB_LIB_WENDALLAN ||
            mac == GQB_LIB_WENDIXLAN || mac == GQB_LIB_KOSPLAN || mac == GQB_LIB_KOSRLAN)
            rx = single ? 1 : 2;
    } else if (mac == GQB_LIB_FELKO || mac == GQB_LIB_SABRI) {
        tx = rx = 4;
    } else if (mac == GQB_LIB_FELKU) {
        tx = rx = 16;
    } else if (mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA || mac == GQB_LIB_TELVO) {
        tx = rx = 8;
    } else if (mac == GQB_LIB_SABRI_OTP) {
        tx = rx = 2;
    }
    block->TxQueueCount = tx;
    block->RxQueueCount = rx;
}

namespace {

// Declared ahead because the open below uses it to clean up; the definition stands with the
// release.
void FreeAdapterResources(PaxAdapterStructure* adapter);

// Does the whole open in a fixed order: private block, MAC type, register access, slots, chip
// code, media and link defaults, flash, queues, and for a transmit and receive open the packet
// buffer and features. It returns at the first failure without undoing anything, and
// _PaxGbmInitializeAdapter frees what was gathered so far.
PaxStatus OpenAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                      PaxAdapterHandle* handle, uint32_t flags) {
    if (handle == nullptr || device == nullptr) return PAX_INVALID_PARAMETER;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  DeviceInfo      = 0x%p\n",
                         static_cast<const void*>(device));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Handle          = 0x%p\n",
                         static_cast<void*>(handle));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  InitFlags       = 0x%08X\n", flags);
    // A virtual function keeps the low byte of the flags only, which drops every request encoded
    // above bit 7.
    if (_PaxGbmIsVirtualFunction(device->DeviceId)) flags &= 0xFF;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    if (adapter == nullptr) return PAX_INVALID_ADAPTER_HANDLE;
    // The two register paths exclude each other, so asking for both is an error.
    if ((flags & PAX_GBM_REGISTER_PATH_MASK) == PAX_GBM_REGISTER_PATH_MASK)
        return PAX_INVALID_PARAMETER;
    (void)location;

    auto* block = static_cast<PaxGbmPrivateBlock*>(
        PaxAllocateMemory(sizeof(PaxGbmPrivateBlock), __FILE__, __LINE__));
    if (block == nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Failed to allocate memory for adapter interface\n");
        return PAX_RESOURCE_ALLOCATION_FAILED;
    }
    // The zeroes matter beyond the counters: when the open fails early, FreeAdapterResources reads
    // the queue pointers of this block and must find null there.
    std::memset(block, 0, sizeof *block);
    // Stored at once, so that the MAC type lookup can fill the block's chip record and the
    // clean-up after a failure can find the block.
    adapter->PrivateData = block;

    if (!_PaxGbmSetMacTypeFromIds(adapter)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Device appears to not be a supported 1gb device\n");
        return PAX_ADAPTER_INIT_FAILED;
    }
    const uint32_t mac = adapter->MacType;
    if (mac == GQB_LIB_KOSPLAN) {
        // The low two bits of the power-management control word are the power state, and 0 is D0.
        // A value such as 3, D3, refuses the open before a register is touched. If the
        // configuration read itself fails, the open goes on.
        uint32_t pm = 0;
        if (PaxReadPciConfig32(adapter->Location, kPmControlDword, &pm) == PAX_SUCCESS &&
            (pm & 0x3) != 0) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Resources not available - D3 state\n");
            return PAX_PCI_DEVICE_IN_D3;
        }
    }
    if ((flags & PAX_INIT_SETUP_PCI_COMMAND) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting up command register through PCI\n");
        // The second argument is true only when this process may use I/O ports and the part is
        // dorpe or later.
        PaxEnablePciDevice(&adapter->Location, PaxCanAccessIoPorts() && mac >= GQB_LIB_DORPE);
    }
    // On this path nothing is mapped: the register address and the I/O base keep their earlier
    // values, and the slots filled below reach the registers through the configuration space.
    if ((flags & PAX_INIT_CONFIG_SPACE_REGISTERS) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to the CSR via PCI I/O Configuration Space is forced\n");
    } else {
        _PaxGbmMapRegisterBar(adapter, device);
        uint32_t port = 0;
        PaxGetDeviceIoPortAddress(adapter, device, &port);
        adapter->IoPortBase = port;
        _PaxGbmMapMsixBar(adapter, device);
    }
    // The fallback exchanges the two path bits instead of adding one, because a mask with both
    // bits set matches neither path's predicate.
    if ((flags & PAX_INIT_IO_PORT_REGISTERS) != 0 && adapter->IoPortBase == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Device could not get PortIO address, try CSR via PCI I/O access.\n");
        flags = (flags & ~PAX_INIT_IO_PORT_REGISTERS) | PAX_INIT_CONFIG_SPACE_REGISTERS;
    } else if ((flags & PAX_INIT_CONFIG_SPACE_REGISTERS) == 0 &&
               adapter->RegisterAddress == nullptr) {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION,
            "Device could not get mapped memory address, try CSR via PCI I/O access.\n");
        flags |= PAX_INIT_CONFIG_SPACE_REGISTERS;
    }
    // Kept after the fallbacks, so that start, reset and release see the flags that are really in
    // force.
    adapter->InitFlags = flags;

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting up default function mappings ...\n");
    _PaxGbmSetFunctionPointers(adapter, flags);
    // More than a question: _PaxGbmIsIoCsrAccessAllowed also records the configuration window's
    // registers in the adapter. It therefore has to run after the slots are filled and before the
    // first register access.
    if ((flags & PAX_INIT_CONFIG_SPACE_REGISTERS) != 0 && !PaxIsIoCsrAccessAllowed(adapter))
        return PAX_ADAPTER_INIT_FAILED;

    _PaxGbmGetFlashPhysicalAddress(adapter, device);
    PaxDetectOtp(adapter);

    std::memset(block->Statistics, 0, sizeof block->Statistics);
    gqb_hw& hw = block->Hw;
    // Ties the chip record to this adapter: the mapped window, which is null on the
    // configuration-space path, the I/O base, and the pointer back to the adapter structure.
    hw.hw_addr = adapter->RegisterAddress;
    hw.io_base = adapter->IoPortBase;
    hw.back = adapter;
    hw.mac.get_link_status = false;
    std::memset(hw.mac.addr, 0, sizeof hw.mac.addr);
    if (mac == GQB_LIB_DORNU && (flags & PAX_INIT_SETUP_PCI_COMMAND) != 0) {
        uint32_t dword = 0;
        // Dword 1 of the configuration space holds the command register in its low half and the
        // status register in its high half; the cast keeps the command.
        PaxReadPciConfig32(adapter->Location, 1, &dword);
        hw.bus.pci_cmd_word = static_cast<uint16_t>(dword);
    }

    // A freshly opened adapter counts as stopped. Otherwise _PaxGbmStartAdapter would take it for
    // running and return at once.
    adapter->Stopped = 1;
    if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        // Transmit and receive imply the flash set-up. InitFlags is stored a second time so that
        // it carries the added flag.
        flags |= PAX_INIT_FLASH;
        adapter->InitFlags = flags;
    }

    // The LAN-on-motherboard parts reach their NVM through the flash controller: it is mapped
    // before the chip code is set up. An open without flash access (0x40000000) skips this: the
    // mapping refuses such an open as "Flash does not exist" though the flash is there, and the
    // open would fail for a reason that is not so.
    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST) && (flags & PAX_INIT_FLASH) != 0 &&
        (flags & (PAX_INIT_EEPROM | PAX_INIT_TRANSMIT_RECEIVE)) != 0) {
        // A mapping failure ends the open here; the caller's clean-up unmaps what exists.
        PaxStatus mapped = PaxGbmMapAndIdFlash(adapter);
        if (mapped != PAX_SUCCESS) return mapped;
    }
    _PaxGbmSetupSharedCode(adapter, flags);
    _PaxGbmGetBusInfo(adapter);

    // The PHY of MAC type 67 reports in its media mode whether copper or fiber is in use.
    if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0 && mac == GQB_LIB_TELVO &&
        hw.phy.id == GQB_M88E_ID_C90) {
        uint16_t control = 0;
        PaxReadPagedPhyRegister16(adapter, 2, 16, &control);
        // The mode is the three-bit field at bits 7 to 9: a control value of 0x0100 gives 2 and
        // 0x0180 gives 3. Mode 1 is refused, modes 2 and 3 ask the PHY for the media, and the
        // others leave the media type alone.
        const uint32_t mode = (control >> 7) & 0x7;
        if (mode == 1) return PAX_PHY_MODE_NOT_SUPPORTED;
        if (mode == 2 || mode == 3) {
            const PaxStatus media = _PaxGbmSetMediaTypeFromPhyMode(adapter, mode);
            if (media != PAX_SUCCESS) return media;
        }
    }
    // The defaults go into the adapter first and from there into the chip record, so both describe
    // the same link. The reset repeats this pair.
    _PaxGbmGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _PaxGbmApplyLinkSettingsToHw(&adapter->LinkSettings, &hw);

    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST) &&
        (flags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        uint32_t words = 0;
        PaxGetEepromSize(adapter, &words);
    }

    // Read before the branch, because the part that skips identification writes it back and the
    // debug output below prints it in both cases.
    const uint64_t flashBar = adapter->Flash.FlashBarAddress;
    if ((flags & PAX_INIT_FLASH) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "FLASH init specified. Detecting FLASH registers\n");
        _PaxGbmSetBitBangFlashRegisters(adapter);
        _PaxSabriSetFlswRegisters(adapter);
        uint32_t size = 0;
        _PaxGbmGetFlashSize(adapter, &size);
        if (mac == GQB_LIB_SABRI) _PaxSabriInstallFlashOps(adapter);
    } else {
        PaxPrintDebugMessage(
            PAX_DEBUG_INITIALIZATION, "Skipping flash identification. FLASH BAR = 0x%08X'%08X.\n",
            static_cast<uint32_t>(flashBar >> 32), static_cast<uint32_t>(flashBar));
        // Without flash access the id and sizes are cleared and the window pointer is null, so the
        // release finds no flash window to unmap. The physical address alone is kept.
        adapter->Flash.FlashId = 0;
        adapter->Flash.FlashSize = 0;
        adapter->Flash.FlashChipSize = 0;
        adapter->Flash.FlashAddress = nullptr;
        adapter->Flash.FlashBarAddress = flashBar;
    }

    // The counts must be known here: the two allocations below multiply them by the record sizes.
    // Both arrays belong to the private block and are freed in FreeAdapterResources.
    _PaxGbmSetQueueCounts(adapter, flags);
    block->TxQueues = static_cast<PaxGbmTxQueue*>(
        PaxAllocateMemory(block->TxQueueCount * PAX_GBM_TX_QUEUE_RECORD_SIZE, __FILE__, __LINE__));
    block->RxQueues = static_cast<PaxGbmRxQueue*>(
        PaxAllocateMemory(block->RxQueueCount * PAX_GBM_RX_QUEUE_RECORD_SIZE, __FILE__, __LINE__));

    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  PCI-X mode = %s\n",
                         hw.bus.type == GQB_BUS_TYPE_PCIX ? "TRUE" : "FALSE");
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Memory BAR = 0x%08X'%08X\n",
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress >> 32),
                         static_cast<uint32_t>(adapter->RegisterPhysicalAddress));
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  IO BAR     = 0x%04X\n", adapter->IoPortBase);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "  Flash BAR  = 0x%08X'%08X\n",
                         static_cast<uint32_t>(flashBar >> 32), static_cast<uint32_t>(flashBar));

    // A first value, the smaller of the largest DMA buffer and 16 KB. A transmit and receive open
    // replaces it below, when the packet buffer allocation works out the frame size for the part.
    uint32_t largest = PaxGetMaxDmaBufferSize();
    adapter->MaximumFrameSize = largest < kMaximumFrameCap ? largest : kMaximumFrameCap;

    if ((flags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        _PaxGbmSetDriverLoadedBit(adapter, true);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "TXRX init flag specified. Repartitioning FIFO\n");
        {
            // The braces end the pushed mask right after the repartition.
            PushedMask pushed;
            _PaxGbmSetPacketBufferAllocation(adapter, 0);
        }
        if (mac == GQB_LIB_GRAVLAN) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "Storing EXT Status register for Tamsin loopback restoration\n");
            // The buffer holds the extended control register as it was at the open. It belongs to
            // the adapter through FamilyBuffer and is freed in FreeAdapterResources. If memory
            // fails, the whole open fails.
            auto* saved = static_cast<uint32_t*>(PaxAllocateMemory(8, __FILE__, __LINE__));
            if (saved == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
            std::memset(saved, 0, 8);
            *saved = ReadRegister(adapter, kCtrlExt);
            adapter->FamilyBuffer = saved;
        }
        // The supported features come first, because the default set-up asks for each feature
        // whether it is supported.
        _PaxGbmFillSupportedFeatures(adapter);
        _PaxGbmSetupDefaultFeatures(adapter);
    }
    // The mPHY starts in the GbE mode its NVM script programs.
    if (mac == GQB_LIB_TELVO) _PaxGbmSetMphyGbeMode(adapter);
    return PAX_SUCCESS;
}

}  // namespace

// Opens the adapter and, if that fails at whatever step, frees what was allocated and mapped. The
// clean-up copes with a half-built adapter: windows not mapped and a block not allocated are null
// there.
PaxStatus _PaxGbmInitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                                   PaxAdapterHandle* handle, uint32_t flags) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_INITIALIZATION,
                         "Entering _PaxGbmInitializeAdapter\n");
    const PaxStatus result = OpenAdapter(location, device, handle, flags);
    // A refused open leaves nothing behind: the core frees only the adapter structure.
    if (result != PAX_SUCCESS && handle != nullptr) {
        PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
        if (adapter != nullptr) FreeAdapterResources(adapter);
    }
    return result;
}

// Reopens an adapter by its stored PCI location. The device information is read anew, since the
// adapter does not keep the structure that the open needs, and the stored location is passed on
// with it.
PaxStatus _PaxGbmInitializeAdapterSlot(PaxAdapterHandle handle, uint32_t flags) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(handle);
    // An adapter that holds its private block is open already: opening it again would lose
    // the block and its windows.
    if (adapter->PrivateData != nullptr) return PAX_SUCCESS;
    PAX_DEVICE device{};
    PaxStatus status = PaxGetDeviceInformation(adapter->Location, &device);
    if (status != PAX_SUCCESS) return status;
    return _PaxGbmInitializeAdapter(adapter->Location, &device, &handle, flags);
}

// ---- Helpers of start, reset and release --------------------------------------------------------

PaxStatus _PaxGbmGetMaximumFrameSize(PaxAdapterHandle handle, uint32_t* size) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    uint32_t start = PaxGetMaxDmaBufferSize();
    if (start > kFrameSizeStart) start = kFrameSizeStart;
    adapter->MaximumFrameSize = start;
    bool ert = false;
    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST))
        ert = (ReadRegister(handle, kErt) & 0x1FFF) != 0;
    if (mac < GQB_LIB_FELKU) {
        const uint32_t pba = ReadRegister(handle, kPba);
        // The register gives both halves in KB, receive in the low bits and transmit in the high
        // half. For 0x00120006 that is 6144 and 18432 bytes. The products are kept in 16 bits,
        // which is enough up to 63 KB.
        const uint16_t rxBuffer = static_cast<uint16_t>((pba & 0x3FF) * 1024);
        const uint16_t txBuffer = static_cast<uint16_t>((pba >> 16) * 1024);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "RxPba is 0x%x, TxPba is 0x%x\n", rxBuffer,
                             txBuffer);
        // Normally the smaller half decides: 6144 and 18432 bytes give a frame of 6144 - 17 =
        // 6127. With the early receive threshold set the transmit half alone counts; 18432 is
        // above the starting value, so the frame is then held down by the 9216 cap where that
        // applies.
        const uint32_t limit = ert ? txBuffer : (rxBuffer < txBuffer ? rxBuffer : txBuffer);
        if (limit < adapter->MaximumFrameSize) adapter->MaximumFrameSize = limit - 17;
    }
    if (mac >= GQB_LIB_UVARLAN && adapter->MaximumFrameSize > kJumboCap)
        adapter->MaximumFrameSize = kJumboCap;
    if (InRange(mac, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST) &&
        _PaxGbmHw(handle)->phy.type == gqb_phy_palq && adapter->MaximumFrameSize > kStandardFrame)
        adapter->MaximumFrameSize = kStandardFrame;
    if (size != nullptr) *size = start;
    return PAX_SUCCESS;
}

namespace {

// One part's default split of the packet buffer. The value is the receive share in KB, as written
// to the register; the text printed with it names both shares.
struct PbaRow {
    uint32_t macType;
    uint32_t value;
    const char* text;
};

constexpr PbaRow kPbaRows[] = {
    {3, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {6, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {7, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {11, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {8, 40, "Setting PBA to 40k Rx, 24k TX.\n"},
    {13, 24, "Setting PBA to 24k Rx, 16k TX.\n"},
    {20, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {40, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {60, 32, "Setting PBA to 32k Rx, 16k TX.\n"},
    {30, 16, "Setting PBA to 16k Rx, 16k TX.\n"},
    {31, 20, "Setting PBA to 20k Rx, 20k TX.\n"},
    {50, 10, "Setting PBA to 10k Rx, 10k TX - enabling ERT @ 2k segments\n"},
    {51, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {52, 6, "Setting PBA to 6k Rx, 18k TX - enabling ERT @ 2k segments\n"},
    {54, 18, "Setting PBA to 18k Rx, 14k TX.\n"},
    {55, 18, "Setting PBA to 18k Rx, 14k TX.\n"},
    {57, 19, "Setting PBA to 19k Rx, 13k TX.\n"},
};

}  // namespace

// Splits the packet buffer between receive and transmit. Mode 1 gives receive 8 KB, mode 2 gives
// it all but 8 KB, and another mode takes the part's row of the table. The frame size depends on
// the split and is worked out again at the end. The reset repeats this with mode 0 for a transmit
// and receive open.
PaxStatus _PaxGbmSetPacketBufferAllocation(PaxAdapterHandle handle, uint32_t mode) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    uint32_t ignored = 0;
    // From felku on this register is not written; just the frame size is worked out.
    if (mac >= GQB_LIB_FELKU)
        return _PaxGbmGetMaximumFrameSize(handle, &ignored) == PAX_SUCCESS ? PAX_SUCCESS
                                                                           : PAX_SUCCESS;
    if (mode == 1) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting PBA to 0x%08x RX Min\n", 8u);
        WriteRegister(handle, kPba, 8);
    } else if (mode == 2) {
        const uint32_t fifo = PaxGetFifoSize(handle);
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Part has a 0x%08x sized FIFO\n", fifo);
        // Without this check a size of 0 would wrap in the subtraction below and write 0xFFFFFFF8.
        // The register keeps its value instead.
        if (fifo == 0) {
            PaxPrintDebugMessage(
                PAX_DEBUG_INITIALIZATION,
                "ERROR: FIFO Size not set in _PaxGbmGetFifoSize, not changing PBA\n");
        } else {
            // In KB: a FIFO of 0x10000 bytes gives 64 - 8 = 56 for receive and leaves 8 for
            // transmit.
            const uint32_t value = fifo / 1024 - 8;
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Setting PBA to 0x%08x RX Max\n", value);
            WriteRegister(handle, kPba, value);
        }
    } else {
        const PbaRow* row = nullptr;
        // The rows are searched to the end, so their order is free; if a type had two rows, the
        // last one would count.
        for (const PbaRow& r : kPbaRows)
            if (r.macType == mac) row = &r;
        if (row != nullptr && mac == GQB_LIB_DORPI && adapter->IoPortBase == 0) {
            // The 8 group repartitions only with an I/O port.
        } else if (row == nullptr) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                                 "PBA no match for mactype, leaving at default.\n");
        } else {
            // Written before the split. On a LAN-on-motherboard part the nonzero threshold also
            // makes the frame size calculation at the end look at the transmit half alone.
            if (mac == GQB_LIB_UVATLAN || mac == GQB_LIB_UVAZLAN)
                WriteRegister(handle, kErt, 0x100);
            WriteRegister(handle, kPba, row->value);
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "%s", row->text);
        }
    }
    // Must follow the register writes, because the calculation reads the new split back from the
    // hardware.
    _PaxGbmGetMaximumFrameSize(handle, &ignored);
    return PAX_SUCCESS;
}

// Sets or clears the bit that marks the hardware as taken by a driver. It is bit 28 of the
// extended control register on most parts, bit 27 of register 0x5820 on dorne and dorpu, and bit 3
// of 0x5B50 on felke and felki; five older parts have none and are left alone. It is set at a
// transmit and receive open and after a reset, and cleared by the release.
void _PaxGbmSetDriverLoadedBit(PaxAdapterHandle handle, bool on) {
    const uint32_t mac = MacTypeOf(handle);
    uint32_t reg = kCtrlExt;
    uint32_t bit = 1u << 28;
    if (mac == GQB_LIB_DORNU || mac == GQB_LIB_DORPA || mac == GQB_LIB_DORPE ||
        mac == GQB_LIB_DORMA || mac == GQB_LIB_DORPI)
        return;
    if (mac == GQB_LIB_DORNE || mac == GQB_LIB_DORPU) {
        reg = kManc5820;
        bit = 1u << 27;
    } else if (mac == GQB_LIB_FELKE || mac == GQB_LIB_FELKI) {
        reg = kSwsm;
        bit = 1u << 3;
    }
    if (on)
        SetBits(handle, reg, bit);
    else
        ClearBits(handle, reg, bit);
}

// Composes the feature mask from the MAC type. The steps only add bits, so a part may pass several
// of them: felme starts at 0x2055, gains 0x8010000, 0x5600000 and 0x40000, and ends at 0xD652055.
// Parts before felka have no features; the call says so and leaves the stored mask untouched.
PaxStatus _PaxGbmFillSupportedFeatures(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    if (mac < GQB_LIB_FELKA) return PAX_NOT_IMPLEMENTED;
    uint32_t mask = (mac == GQB_LIB_UVAZLAN || mac == GQB_LIB_WENDALLAN ||
                     mac == GQB_LIB_WENDIXLAN || mac == GQB_LIB_FELKU)
                        ? 0x6055
                        : 0x2055;
    if (mac == GQB_LIB_FELKU) mask |= 0x88000;
    if (mac == GQB_LIB_FELKI || mac == GQB_LIB_UVAZLAN) mask |= 0x10000;
    if (mac == GQB_LIB_FELKU || mac >= GQB_LIB_FELME) mask |= 0x8010000;
    if (mac >= GQB_LIB_FELME) mask |= 0x5600000;
    if (mac == GQB_LIB_FELME || mac == GQB_LIB_TELVA || mac == GQB_LIB_TELVO) mask |= 0x40000;
    adapter->SupportedFeatures = mask;
    return PAX_SUCCESS;
}

// Gives each supported feature its default configuration. It depends on the mask that
// _PaxGbmFillSupportedFeatures stored, so that call has to come first.
void _PaxGbmSetupDefaultFeatures(PaxAdapterHandle handle) {
    if (PaxIsFeatureSupported(handle, 0x2000)) _PaxSetDefaultAdapterConfigWord(handle);
    if (PaxIsFeatureSupported(handle, 0x4000)) _PaxGbmSetDefaultLansealConfiguration(handle);
    if (PaxIsFeatureSupported(handle, 0x8000)) _PaxSetupDefaultIpSecSaTable(handle);
    if (PaxIsFeatureSupported(handle, 0x4000000)) _PaxGbmSetDefaultTupleFilterConfiguration(handle);
    if (PaxIsFeatureSupported(handle, 0x10000)) _PaxGbmSetDefaultTimeSyncConfiguration(handle);
}

void _PaxGbmInitializePhyParams(PaxAdapterStructure* adapter) {
    gqb_hw* hw = _PaxGbmHw(adapter);
    // Detection runs until both the id and the type are known and is skipped from then on. That
    // keeps the call cheap enough to stand before each PHY access and inside the retry loop of the
    // reset.
    if (hw->phy.id != 0 && hw->phy.type != 0) return;
    gqb_init_phy_params(hw);
}

// Applies to gravlan with one PHY type; other adapters return at once. _PaxGbmInitHardware runs it
// after the chip code's own initialisation.
void _PaxGbmApplyPhyInitScript(PaxAdapterHandle handle) {
    if (MacTypeOf(handle) != GQB_LIB_GRAVLAN || _PaxGbmHw(handle)->phy.type != gqb_phy_rimb_3)
        return;
    struct Write {
        uint16_t reg;
        uint16_t value;
    };
    // The writes go out in table order. Register 0 appears three times with three different
    // values, so the entries must not be sorted or merged.
    static constexpr Write kScript[] = {
        {0x0000, 0x8000}, {0x2F5B, 0x9018}, {0x2F52, 0x0000}, {0x2FB1, 0x8B24}, {0x2FB2, 0xF8F0},
        {0x2010, 0x10B0}, {0x2011, 0x0000}, {0x20DD, 0x249A}, {0x20DE, 0x00D3}, {0x28B4, 0x04CE},
        {0x2F70, 0x29E4}, {0x001F, 0x0000}, {0x0000, 0x0140}, {0x1F30, 0x1606}, {0x1F31, 0xB814},
        {0x1F35, 0x012A}, {0x1F3E, 0x0067}, {0x1F54, 0x0065}, {0x1F55, 0x002A}, {0x1F56, 0x002A},
        {0x1F72, 0x3FB0}, {0x1F76, 0xC0FF}, {0x1F78, 0xF9EF}, {0x1F79, 0x0210}, {0x1895, 0x0003},
        {0x1796, 0x0008}, {0x1F98, 0xD008}, {0x187A, 0x0800}, {0x001F, 0x0000}, {0x0000, 0x1340},
    };
    for (const Write& w : kScript) PaxWritePhyRegister16(handle, w.reg, w.value);
}

// Resets the MAC and restores what the driver needs afterwards: transmit indexes, the packet
// buffer split and the driver-loaded bit. With afterRelease set the EEPROM is reloaded even if the
// hardware counts as initialised. The PHY is looked for before the reset on the parts that need
// it.
PaxStatus _PaxGbmPerformHardwareReset(PaxAdapterStructure* adapter, bool afterRelease) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering _PaxGbmPerformHardwareReset\n");
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t mac = adapter->MacType;
    if (mac == GQB_LIB_GRAVLAN && hw->phy.type == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Entering mersk-torquin PHY detection.\n");
        {
            PushedMask pushed;
            _PaxGbmInitializePhyParams(adapter);
        }
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Ending mersk-torquin PHY detection, phy type = %d.\n", hw->phy.type);
    }
    if (mac == GQB_LIB_WENDALLAN || mac == GQB_LIB_WENDIXLAN || mac == GQB_LIB_KOSPLAN ||
        mac == GQB_LIB_KOSRLAN) {
        // Up to 1000 attempts with a millisecond between them, so an adapter whose PHY does not
        // answer is held here for a second or more. The loop ends as soon as a type is known, and
        // the reset goes ahead in either case.
        for (uint32_t tries = 0; hw->phy.type == 0 && tries < kPhyDetectTries; ++tries) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "Wendal Phy not detected, detect try #%d\n", tries);
            _PaxGbmInitializePhyParams(adapter);
            PaxSleepMilliseconds(1);
        }
    }
    {
        PushedMask pushed;
        gqb_reset_hw(hw);
    }
    // The software's indexes are put back together with the hardware, so that both start from the
    // same place.
    _PaxGbmResetTransmitBufferIndexes(adapter);
    // The reset comes first because the split and the bit live in registers it may clear. An open
    // without transmit and receive uses neither.
    if ((adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        _PaxGbmSetPacketBufferAllocation(adapter, 0);
        _PaxGbmSetDriverLoadedBit(adapter, true);
    }
    // The reload happens on the way out and on the first initialisation, when the flag is still 0;
    // a plain reset of initialised hardware skips it, and so does felko. The pause gives the
    // reload time before the next register access.
    if ((afterRelease || _PaxGbmHardwareInitialized(adapter) == 0) && mac != GQB_LIB_FELKO) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Performing EEPROM reload using extended ctrl register\n");
        SetBits(adapter, kCtrlExt, kCtrlExtEepromReload);
        PaxSleepMilliseconds(10);
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Updating the EECD register for EEPROM type after the reset\n");
    _PaxGbmUpdateEecdEepromType(adapter);
    return PAX_SUCCESS;
}

// Brings the hardware up once. The flag checked here is set at the very end and cleared by
// _PaxGbmResetAdapter and by the release, so a second start without a reset in between skips
// everything below.
bool _PaxGbmInitHardware(PaxAdapterStructure* adapter) {
    PaxPrintDebugMessage(PAX_DEBUG_SDK_FUNCTION | PAX_DEBUG_ADAPTER_RESET,
                         "Entering _PaxGbmInitHardware\n");
    if (_PaxGbmHardwareInitialized(adapter) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Initialization skipped because NIC is already initialized.\n");
        return true;
    }
    gqb_hw* hw = _PaxGbmHw(adapter);
    const uint32_t mac = adapter->MacType;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Reading MAC Address from shared code\n");
    // The address is read before the hardware reset further down.
    _PaxGbmReadAdapterMacAddress(adapter, hw->mac.perm_addr);
    if ((adapter->InitFlags & PAX_INIT_SETUP_PCI_COMMAND) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Enabling PCI command register (PCI writes)\n");
        PaxEnablePciDevice(&adapter->Location, mac >= GQB_LIB_DORPE);
    }
    _PaxGbmGetBusInfo(adapter);
    // The flag is still 0 at this point, so this reset includes the EEPROM reload. Setting the
    // flag any earlier would suppress it.
    _PaxGbmPerformHardwareReset(adapter, false);
    PaxSleepMilliseconds(5);
    {
        PushedMask pushed;
        gqb_init_hw(hw);
    }
    if (hw->phy.id == kPhyId88) gqb_power_up_phy(hw);
    // Receiving stays off here; the receive structures do not exist until the start sets them up.
    _PaxGbmSetReceiveUnit(adapter, false);
    _PaxGbmApplyPhyInitScript(adapter);
    if (hw->phy.media_type == GQB_MEDIA_FIBER && mac > GQB_LIB_DORMA)
        _PaxGbmInitializePhyParams(adapter);
    // Set last, so that it stands only after each of the steps above has run.
    _PaxGbmHardwareInitialized(adapter) = 1;
    return true;
}

// ---- Start, stop, reset, release ----------------------------------------------------------------

PaxStatus _PaxGbmStartAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    // The open and the stop leave this at 1, so a start goes through once and a repeated one
    // returns without touching the hardware.
    if (adapter->Stopped == 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Adapter is already started, exiting _PaxGbmStartAdapter\n");
        return PAX_SUCCESS;
    }
    // The adapter is quietened before its hardware and rings are set up, which costs the stop's
    // half-second pause.
    _PaxGbmStopAdapter(handle);
    const uint32_t top = adapter->InitFlags & 0xFF000000u;
    // Compares the top byte of the flags as a whole. With 0, 0xD0 or 0x80 there the hardware is
    // not initialised; another value, for example 0xC0, does initialise it.
    const bool initialize = top != 0 && top != 0xD0000000u && top != 0x80000000u;
    if (initialize) _PaxGbmInitHardware(adapter);
    const bool transmitReceive = (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0;
    if (transmitReceive) {
        // Transmit resources, receive resources, workaround and receive structures follow in this
        // order. A failure returns at once with Stopped still at 1, so the adapter is not taken
        // for running and a later start tries again.
        PaxStatus status = _PaxGbmAllocateAllTransmitResources(handle, PAX_GBM_DEFAULT_COUNT, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmStartAdapter failed to allocate TX resources\n");
            return status;
        }
        status = _PaxGbmAllocateAllReceiveResources(handle, PAX_GBM_DEFAULT_COUNT, 0);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmStartAdapter failed to allocate RX resources\n");
            return status;
        }
        _PaxGbmApplyStartWorkaround(adapter);
        status = _PaxGbmSetupReceiveStructures(handle);
        if (status != PAX_SUCCESS) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "_PaxGbmStartAdapter setup TX and RX resources\n");
            return status;
        }
    }
    // The register defaults need both an initialised adapter and its rings, hence the two
    // conditions.
    if (initialize && transmitReceive) {
        PaxPrintDebugMessage(
            PAX_DEBUG_ADAPTER_RESET,
            "Setting up tx/rx defaults by writing to several tx and rx registers\n");
        _PaxGbmSetupTxDefaults(handle);
        _PaxGbmSetupRxDefaults(handle);
    }
    adapter->Stopped = 0;
    return PAX_SUCCESS;
}

// Turns off transmit, then receive, then the interrupts, marks the adapter stopped and waits half
// a second for work in progress to end. Start, reset and release all begin with it, so it must
// work on an adapter that is stopped already.
PaxStatus _PaxGbmStopAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                         "Stopping the transmit unit, receive unit, and masking off interrupts\n");
    _PaxGbmSetTransmitUnit(handle, false);
    _PaxGbmSetReceiveUnit(handle, false);
    _PaxGbmSetInterrupts(handle, 0);
    AdapterOf(handle)->Stopped = 1;
    PaxSleepMilliseconds(500);
    return PAX_SUCCESS;
}

// Accepts 1 for on and 0 for off; another value changes nothing and still returns success.
// Switching on writes the basic mask register alone, whereas switching off also masks the extended
// causes of the newer parts.
PaxStatus _PaxGbmSetInterrupts(PaxAdapterHandle handle, uint32_t on) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    const uint32_t mac = MacTypeOf(handle);
    if (on == 1) {
        WriteRegister(handle, kIms, 0xFFFFFFFF);
        return PAX_SUCCESS;
    }
    if (on != 0) return PAX_SUCCESS;
    // On dornu bit 3 is left out of the value written.
    WriteRegister(handle, kImc, mac == GQB_LIB_DORNU ? 0xFFFFFFF7 : 0xFFFFFFFF);
    // The width of the second mask differs: 10 bits on felko, 5 on felki, 25 from felku on. Felko
    // has to be tested before the open-ended range at the end.
    if (mac == GQB_LIB_FELKO) {
        WriteRegister(handle, kEitrMask, 0xFFFFFFFF);
        WriteRegister(handle, kEiamMask, 0x3FF);
    } else if (mac == GQB_LIB_FELKI) {
        WriteRegister(handle, kEiamMask, 0x1F);
    } else if (mac >= GQB_LIB_FELKU) {
        WriteRegister(handle, kEitrMask, 0xFFFFFFFF);
        WriteRegister(handle, kEiamMask, 0x1FFFFFF);
    }
    return PAX_SUCCESS;
}

// Returns the adapter to its defaults and starts it again: stop, PHY reset, default features,
// queue 0, default link, no loopback, then a full start. Settings made since the open are lost.
// The workarounds after the start are applied even if the start failed, and the start's status is
// what the caller gets.
PaxStatus _PaxGbmResetAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    gqb_hw* hw = _PaxGbmHw(handle);
    const uint32_t mac = adapter->MacType;
    _PaxGbmStopAdapter(handle);
    // An id of 0 means no PHY was found, so there is nothing to reset. Felka without copper gets a
    // register write in its place.
    if (hw->phy.id != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Calling into shared code to reset the PHY\n");
        PushedMask pushed;
        gqb_phy_hw_reset(hw);
    } else if (mac == GQB_LIB_FELKA && hw->phy.media_type != GQB_MEDIA_COPPER) {
        WriteRegister(handle, kDeviceControl24, 0x400);
    }
    adapter->EnabledFeatures = 0x50;
    PaxSetCurrentTxQueue(handle, 0);
    PaxSetCurrentRxQueue(handle, 0);
    _PaxGbmGetDefaultLinkSettings(adapter, &adapter->LinkSettings);
    _PaxGbmApplyLinkSettingsToHw(&adapter->LinkSettings, hw);
    hw->mac.get_link_status = false;
    // Without this the start would take the hardware for initialised, and _PaxGbmInitHardware
    // would skip the reset and set-up.
    _PaxGbmHardwareInitialized(adapter) = 0;
    _PaxGbmPrivate(handle)->LoopbackMode = PAX_LOOPBACK_MODE_NONE;

    // The stop above has set Stopped to 1, so this start does not return early.
    const PaxStatus result = PaxStartAdapter(handle);
    if (mac == GQB_LIB_GRAVLAN) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                             "Zeroing MERSK FIFO by writing zeroes through all of it\n");
        // 8192 register writes, from 0x10000 to 0x17FFC in steps of 4.
        for (uint32_t reg = kFifoFirst; reg <= kFifoLast; reg += 4) WriteRegister(handle, reg, 0);
    }
    // Felme with bit 23 of the extended control register set: bit 18 of the PCS link control is
    // cleared and bit 16 set, the other bits are kept. It stands after the start, whose
    // initialisation would otherwise come on top of it.
    if (mac == GQB_LIB_FELME && (ReadRegister(handle, kCtrlExt) & (1u << 23)) != 0) {
        uint32_t value = ReadRegister(handle, kPcsLctl);
        value = (value & ~(1u << 18)) | (1u << 16);
        WriteRegister(handle, kPcsLctl, value);
    }
    // Revision 0 of sabri and later. The three interrupt vector registers are read and reported if
    // they are not 0, but not changed.
    if (mac >= GQB_LIB_SABRI && adapter->RevisionId == 0) {
        SetBits(handle, kGpie, 1u << 4);
        if (ReadRegister(handle, kIvar0) != 0)
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "[HRBY WO]  IVAR0 not set to 0\n");
        if (ReadRegister(handle, kIvar1) != 0)
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "[HRBY WO]  IVAR1 not set to 0\n");
        if (ReadRegister(handle, kIvarMisc) != 0)
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET,
                                 "[HRBY WO]  MISC IVAR_MISC not set to 0\n");
        // The five-bit field at bits 16 to 20 of both queue 0 control registers is set to 2 and
        // the rest is kept: 0x02100000 becomes 0x02020000.
        for (uint32_t reg : {kTxdctl0, kRxdctl0})
            WriteRegister(handle, reg, (ReadRegister(handle, reg) & 0xFFE0FFFF) | 0x20000);
    }
    return result;
}

// Takes the reset slot of a virtual function, so that a reset request succeeds without touching
// the hardware.
PaxStatus _PaxGbmResetAdapterStub(PaxAdapterHandle /*handle*/) {
    return PAX_SUCCESS;
}

// Resets the PHY alone and leaves the MAC and the adapter's settings as they are. Without a
// detected PHY the handle is refused.
PaxStatus _PaxGbmResetPhy(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    gqb_hw* hw = _PaxGbmHw(handle);
    if (hw->phy.id == 0) return PAX_INVALID_ADAPTER_HANDLE;
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RESET, "Calling into shared code to reset the PHY\n");
    int32_t ret = 0;
    {
        PushedMask pushed;
        ret = gqb_phy_hw_reset(hw);
    }
    if (ret == GQB_SUCCESS) return PAX_SUCCESS;
    // Both signs are accepted, because a chip code function may return the constant itself or its
    // negative. Either way the caller learns that the reset is not available rather than that it
    // failed.
    if (ret == GQB_NOT_IMPLEMENTED || ret == -GQB_NOT_IMPLEMENTED) return PAX_NOT_IMPLEMENTED;
    return PAX_ADAPTER_RESET_FAILED;
}

namespace {

// What an open allocated and mapped: the queue records, the windows, the private block and the
// family's tables. The release frees it after its hardware steps, a failed open at once.
void FreeAdapterResources(PaxAdapterStructure* adapter) {
    // In a release this window is gone already and the call does nothing; after a failed open this
    // is where it is unmapped.
    UnmapWindow(&adapter->MsixAddress, adapter->MsixPhysicalAddress, kMsixWindowSize);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
    PaxFreeAllocatedMemory(adapter->TupleFilterConfiguration.Table, __FILE__, __LINE__);
    adapter->TupleFilterConfiguration.Table = nullptr;
    auto* block = static_cast<PaxGbmPrivateBlock*>(adapter->PrivateData);
    // The block is null when its allocation failed or when the open ended before it.
    if (block != nullptr) {
        PaxFreeAllocatedMemory(block->TxQueues, __FILE__, __LINE__);
        PaxFreeAllocatedMemory(block->RxQueues, __FILE__, __LINE__);
        block->TxQueues = nullptr;
        block->RxQueues = nullptr;
    }
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Unmapping registerset and flash\n");
    UnmapWindow(&adapter->RegisterAddress, adapter->RegisterPhysicalAddress, kRegisterWindowSize);
    // The unmap must name the length of the mapping, which on the LAN-on-motherboard parts is a
    // fixed 160 bytes and not the flash size.
    const uint32_t flashLength = InRange(adapter->MacType, GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST)
                                     ? kLomFlashWindowSize
                                     : adapter->Flash.FlashSize;
    UnmapWindow(&adapter->Flash.FlashAddress, adapter->Flash.FlashBarAddress, flashLength);
    // Freed after the queue arrays that it points to. Clearing PrivateData is what lets
    // _PaxGbmInitializeAdapterSlot open the adapter again, since it takes a non-null block for an
    // open adapter.
    PaxFreeAllocatedMemory(block, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    if (adapter->IpSecConfiguration.SaTable != nullptr) {
        PaxFreeAllocatedMemory(adapter->IpSecConfiguration.SaTable, __FILE__, __LINE__);
        adapter->IpSecConfiguration.SaTable = nullptr;
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freed up IpSec SA Info structures.\n");
    }
    // On gravlan this holds the extended control register saved at the open.
    PaxFreeAllocatedMemory(adapter->FamilyBuffer, __FILE__, __LINE__);
    adapter->FamilyBuffer = nullptr;
}

}  // namespace

// Shuts the hardware down while its registers are still mapped, then frees the rings and last the
// windows and the block. Reversing these groups would make the register steps use an unmapped
// window. An adapter opened without transmit and receive skips the hardware part.
PaxStatus _PaxGbmReleaseAdapter(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    PaxGbmPrivateBlock* block = _PaxGbmPrivate(handle);
    PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "_PaxGbmReleaseAdapter: Begin ");
    UnmapWindow(&adapter->MsixAddress, adapter->MsixPhysicalAddress, kMsixWindowSize);
    if (block != nullptr && (adapter->InitFlags & PAX_INIT_TRANSMIT_RECEIVE) != 0) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Stopping the adapter\n");
        _PaxGbmStopAdapter(handle);
        PaxSleepMilliseconds(10);
        if (block->Hw.phy.id != 0) {
            PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Resetting the PHY\n");
            gqb_phy_hw_reset(&block->Hw);
        }
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Resetting the hardware\n");
        // The second argument asks for the EEPROM reload even though the hardware is initialised,
        // so the adapter is left as its EEPROM describes it.
        _PaxGbmPerformHardwareReset(adapter, true);
        _PaxGbmHardwareInitialized(adapter) = 0;
        // Must follow the reset, which sets the bit again for an open with transmit and receive.
        _PaxGbmSetDriverLoadedBit(handle, false);
        if (adapter->MacType == GQB_LIB_FELKU) gqb_shutdown_fiber_serdes_link(&block->Hw);
    }
    if (block != nullptr) {
        PaxPrintDebugMessage(PAX_DEBUG_ADAPTER_RELEASE, "Freeing tx/rx resources\n");
        // Takes the handle and needs the block and its queue records, so it runs before
        // FreeAdapterResources frees them.
        _PaxGbmFreeTransmitResources(handle);
        _PaxGbmFreeReceiveResources(handle);
    }
    FreeAdapterResources(adapter);
    return PAX_SUCCESS;
}

// ---- Register access ----------------------------------------------------------------------------

uint32_t _PaxGbmTranslateRegisterOffset(uint32_t offset) {
    // Maps a register offset to the one dornu uses; the access functions apply it to that MAC type
    // alone.
    return gqb_translate_register_dornu(offset);
}

namespace {

// The memory-path read of a checked handle's register, `value` not null.
PaxStatus ReadMemoryRegisterAt(PaxAdapterStructure* adapter, uint32_t offset, uint32_t* value) {
    uint32_t actual = 0;
    // A refused offset leaves the caller's value untouched.
    if (!MemoryOffset(adapter->MacType, offset, &actual)) return PAX_INVALID_MAC_REGISTER;
    *value = PaxMmioRead32(static_cast<uint8_t*>(adapter->RegisterAddress) + actual);
    return PAX_SUCCESS;
}

[[gnu::noinline]] PaxStatus ReadTranslatedRegister(PaxAdapterStructure* adapter, uint32_t offset,
                                                   uint32_t* value) {
    return ReadMemoryRegisterAt(adapter, offset, value);
}

inline PaxStatus ReadMemoryRegister(PaxAdapterStructure* adapter, uint32_t offset,
                                    uint32_t* value) {
    // Checked here once for both ways below, since neither repeats it.
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    // The offsets of MAC type 1 go through the chip code's translation, a call: out of line, so
    // that the read of every other part keeps nothing but the value pointer across its own call.
    if (adapter->MacType == GQB_LIB_DORNU) return ReadTranslatedRegister(adapter, offset, value);
    return ReadMemoryRegisterAt(adapter, offset, value);
}

// The slower way in, for a handle that is not the one checked last: it validates the handle in
// full and then reads as the short way does. Kept out of line so that its cost does not burden the
// common read.
[[gnu::noinline]] PaxStatus ReadMemoryRegisterCheckingHandle(PaxAdapterHandle handle,
                                                             uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return ReadMemoryRegister(AdapterOf(handle), offset, value);
}

}  // namespace

// A completion poll reads a register millions of times, nearly always through the handle
// checked last: that read keeps only the value pointer across its call.
PaxStatus _PaxGbmReadMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    // The comparison replaces the full validation only for the handle that passed it last; another
    // handle goes through the checking function.
    if (PaxIsLastValidHandle(handle)) return ReadMemoryRegister(AdapterOf(handle), offset, value);
    return ReadMemoryRegisterCheckingHandle(handle, offset, value);
}

// Writes have no shortcut: the handle is validated each time. The offset rules are the same as for
// reading.
PaxStatus _PaxGbmWriteMacRegister32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    uint32_t actual = 0;
    if (!MemoryOffset(adapter->MacType, offset, &actual)) return PAX_INVALID_MAC_REGISTER;
    PaxMmioWrite32(static_cast<uint8_t*>(adapter->RegisterAddress) + actual, value);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmReadMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t base = 0;
    PaxStatus status = IoWindow(handle, offset, &base);
    if (status != PAX_SUCCESS) return status;
    // Access by index and data port: the offset goes to the base, the value is then read 4 bytes
    // further on. The two steps must stay in this order and together, because another access
    // through the same ports would move the index.
    PaxPortWrite32(base, offset);
    *value = PaxPortRead32(base + 4);
    return PAX_SUCCESS;
}

PaxStatus _PaxGbmWriteMacRegisterIo(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    uint32_t base = 0;
    PaxStatus status = IoWindow(handle, offset, &base);
    if (status != PAX_SUCCESS) return status;
    // The offset selects the register and must be written before the value.
    PaxPortWrite32(base, offset);
    PaxPortWrite32(base + 4, value);
    return PAX_SUCCESS;
}

void* _PaxGbmGetAdapterMemoryAddress(PaxAdapterHandle handle, uint64_t* physicalAddress) {
    // Cleared before the handle is checked, so a refused handle leaves 0 and not an old address.
    if (physicalAddress != nullptr) *physicalAddress = 0;
    if (!PAX_VALID_HANDLE(handle)) return nullptr;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (physicalAddress != nullptr) *physicalAddress = adapter->RegisterPhysicalAddress;
    // Null when the registers are not mapped, for example on the configuration-space path.
    return adapter->RegisterAddress;
}

uint32_t _PaxGbmGetIoPortAddress(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0;
    return AdapterOf(handle)->IoPortBase;
}

// Decides whether the registers can be reached through the PCI configuration space and prepares
// that path on the way: the window's address, data and enable values are stored in the adapter.
// OpenAdapter fails when the answer is no. The parts admitted are the ones named by
// ConfigSpaceRegisters.
bool _PaxGbmIsIoCsrAccessAllowed(PaxAdapterHandle handle) {
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Checking if the access to CSR via PCI I/O Configuration Space is "
                         "allowed\n");
    if (!PAX_VALID_HANDLE(handle)) return false;
    PaxAdapterStructure* adapter = AdapterOf(handle);
    const uint32_t mac = adapter->MacType;
    if (mac < GQB_LIB_FELME && !InRange(mac, GQB_LIB_WENDIXLAN, GQB_LIB_KOSRLAN)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "Access to CSR via I/O PCI is not supported for this device\n");
        return false;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "Registers for access to the CSR via PCI I/O Configuration Space - "
                         "configured\n");
    // Stored before the trial read below, which goes through this very window when the slots are
    // set for it.
    adapter->ConfigWindowAddressDword = PAX_CONFIG_WINDOW_ADDRESS_DWORD;
    adapter->ConfigWindowDataDword = PAX_CONFIG_WINDOW_DATA_DWORD;
    adapter->ConfigWindowEnableFlag = PAX_CONFIG_WINDOW_ENABLE;
    uint32_t status = 0;
    PaxStatus read = PaxReadMacRegister32(handle, kStatus, &status);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "CSR via PCI I/O: STATUS #%08X\n", status);
    // A status of 0 or of all ones does not count as an answer, even if the read itself reported
    // success.
    if (read == PAX_SUCCESS && status != 0 && status != 0xFFFFFFFF) return true;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "CSR via PCI I/O: STATUS RD error (#%08x)\n",
                         read);
    return false;
}

namespace {

// The indirect window of the LAN-on-motherboard parts: the command given, completion awaited.
PaxStatus IndirectCommand(PaxAdapterHandle handle, uint32_t command) {
    // Writing the command starts the transfer, so the offset, and for a write the data, must be in
    // their registers already. Completion shows as bit 2 of the same register; if it does not
    // appear within the polls the caller gets a timeout.
    WriteRegister(handle, kIndirectCommand, command);
    for (uint32_t poll = 0; poll < kIndirectPolls; ++poll) {
        if ((ReadRegister(handle, kIndirectCommand) & kIndirectDone) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(kIndirectPollUs);
    }
    return PAX_TIMEOUT_ERROR;
}

}  // namespace

// On parts outside the LAN-on-motherboard range this is an ordinary register read, so callers need
// not tell the parts apart. On a timeout the caller's value stays unchanged.
PaxStatus _PaxGbmReadIndirectMacRegister32(PaxAdapterHandle handle, uint32_t offset,
                                           uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!InRange(MacTypeOf(handle), GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST))
        return PaxReadMacRegister32(handle, offset, value);
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    WriteRegister(handle, kIndirectOffset, offset);
    PaxStatus status = IndirectCommand(handle, kIndirectRead);
    if (status != PAX_SUCCESS) return status;
    *value = ReadRegister(handle, kIndirectReadData);
    return PAX_SUCCESS;
}

// Offset and data first, the command last. The status is that of the completion poll, so success
// means the device reported the write as done.
PaxStatus _PaxGbmWriteIndirectMacRegister32(PaxAdapterHandle handle, uint32_t offset,
                                            uint32_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (!InRange(MacTypeOf(handle), GQB_LIB_LOM_FIRST, GQB_LIB_LOM_LAST))
        return PaxWriteMacRegister32(handle, offset, value);
    WriteRegister(handle, kIndirectOffset, offset);
    WriteRegister(handle, kIndirectWriteData, value);
    return IndirectCommand(handle, kIndirectWrite);
}

// ---- PHY ----------------------------------------------------------------------------------------

uint32_t _PaxGbmGetPhyAddress(PaxAdapterHandle handle) {
    if (!PAX_VALID_HANDLE(handle)) return 0xFFFFFFFF;
    // The address is meaningful only after detection, so that is tried first. If there is still no
    // id, all ones is returned, the same answer as for a bad handle.
    _PaxGbmInitializePhyParams(AdapterOf(handle));
    const gqb_hw* hw = _PaxGbmHw(handle);
    return hw->phy.id != 0 ? hw->phy.addr : 0xFFFFFFFF;
}

PaxStatus _PaxGbmSetPhyAddress(PaxAdapterHandle handle, uint32_t address) {
    // PHY addresses on the management bus have five bits, hence 0 to 31. The new address is used
    // by later accesses; nothing is checked on the bus.
    if (!PAX_VALID_HANDLE(handle) || address >= 32) return PAX_INVALID_PARAMETER;
    _PaxGbmHw(handle)->phy.addr = address;
    return PAX_SUCCESS;
}

// Tries detection before answering. An adapter without a PHY still gives success, with an id of 0.
PaxStatus _PaxGbmGetPhyId(PaxAdapterHandle handle, uint32_t* phyId) {
    if (!PAX_VALID_HANDLE(handle) || phyId == nullptr) return PAX_INVALID_PARAMETER;
    _PaxGbmInitializePhyParams(AdapterOf(handle));
    *phyId = _PaxGbmHw(handle)->phy.id;
    return PAX_SUCCESS;
}

// Tells whether a PHY register selects a page and, if so, reduces the value written to it to the
// page number. Which register it is depends on the PHY type: 22 or 29 on the m88 type, 22 on
// sabri, 31 on the others. For a register that selects no page the value is left alone.
bool _PaxGbmGetPhyPageFromRegister(PaxAdapterHandle handle, uint16_t reg, uint32_t* value) {
    if (!PAX_VALID_HANDLE(handle) || value == nullptr) return false;
    const uint32_t type = _PaxGbmHw(handle)->phy.type;
    if (type == gqb_phy_m88) {
        if (reg == 22) {
            *value &= 0xFF;
            return true;
        }
        if (reg == 29) {
            *value &= 0x3F;
            return true;
        }
        return false;
    }
    if (type == gqb_phy_sabri) return reg == 22;
    // The page stands above the low five bits: a value of 0x6100 means page 0x308.
    if (reg == 31) {
        *value >>= 5;
        return true;
    }
    return false;
}

namespace {

// Readies the PHY for one access. Parts before dorpe get their extended control bits set each
// time, then detection runs if the PHY is not known yet. It must precede the chip code call in
// both the read and the write.
void PreparePhyAccess(PaxAdapterHandle handle) {
    if (MacTypeOf(handle) < GQB_LIB_DORPE) SetBits(handle, kCtrlExt, kCtrlExtPhyPower);
    _PaxGbmInitializePhyParams(AdapterOf(handle));
}

}  // namespace

// Whatever the chip code reports, the caller sees success or a hardware failure and nothing finer.
PaxStatus _PaxGbmReadPhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    PreparePhyAccess(handle);
    return gqb_read_phy_reg(_PaxGbmHw(handle), reg, value) == GQB_SUCCESS ? PAX_SUCCESS
                                                                          : PAX_HARDWARE_FAILURE;
}

PaxStatus _PaxGbmWritePhyRegister16(PaxAdapterHandle handle, uint32_t reg, uint16_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    PreparePhyAccess(handle);
    return gqb_write_phy_reg(_PaxGbmHw(handle), reg, value) == GQB_SUCCESS ? PAX_SUCCESS
                                                                           : PAX_HARDWARE_FAILURE;
}

PaxStatus _PaxGbmReadI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t* value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (value == nullptr) return PAX_INVALID_PARAMETER;
    // Only the low byte of the offset is used: 0x105 reads byte 5. A caller must keep to 0 to 255
    // itself.
    return gqb_read_sfp_data_byte(_PaxGbmHw(handle), static_cast<uint16_t>(offset & 0xFF), value) ==
                   GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_SFP_EEPROM_ACCESS_FAILED;
}

PaxStatus _PaxGbmWriteI2CEeprom8(PaxAdapterHandle handle, uint32_t offset, uint8_t value) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    return gqb_write_sfp_data_byte(_PaxGbmHw(handle), static_cast<uint16_t>(offset & 0xFF),
                                   value) == GQB_SUCCESS
               ? PAX_SUCCESS
               : PAX_SFP_EEPROM_ACCESS_FAILED;
}

// ---- MAC address --------------------------------------------------------------------------------

PaxStatus _PaxGbmReadAdapterMacAddress(PaxAdapterHandle handle, uint8_t* macAddress) {
    if (!PAX_VALID_HANDLE(handle)) return PAX_INVALID_ADAPTER_HANDLE;
    if (macAddress == nullptr) return PAX_INVALID_PARAMETER;
    uint32_t low = ReadRegister(handle, kRal0);
    // An address of all zeroes means the register was not loaded from the EEPROM. One reload is
    // tried; if the address is still zero afterwards it is returned as it is, with success.
    if (low == 0 && (ReadRegister(handle, kRah0) & 0xFFFF) == 0) {
        _PaxGbmReloadEeprom(AdapterOf(handle));
        low = ReadRegister(handle, kRal0);
    }
    const uint32_t high = ReadRegister(handle, kRah0);
    // The address is stored lowest byte first. A low register of 0x33221100 and a high one of
    // 0x80005544 give 00 11 22 33 44 55; the upper half of the high register is not part of the
    // address.
    for (uint32_t i = 0; i < 4; ++i) macAddress[i] = static_cast<uint8_t>(low >> (8 * i));
    macAddress[4] = static_cast<uint8_t>(high);
    macAddress[5] = static_cast<uint8_t>(high >> 8);
    // The chip record keeps the address twice, as the current and as the permanent one, and both
    // follow what the register holds now.
    gqb_hw* hw = _PaxGbmHw(handle);
    std::memcpy(hw->mac.addr, macAddress, GQB_ETH_ADDR_LEN);
    std::memcpy(hw->mac.perm_addr, macAddress, GQB_ETH_ADDR_LEN);
    return PAX_SUCCESS;
}
