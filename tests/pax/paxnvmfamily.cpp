/*
 * Registers a module with the adapter core that opens the simulated test adapter, maps its
 * registers and fills the core's dispatch slots to match the hardware it finds. An open checks the
 * PCI ids, maps BAR0, confirms the id register, installs the register and EEPROM slots and, if
 * asked, sets up flash. The slot functions get from the adapter handle back to the mapped
 * registers through the adapter structure. The options, counters and extra slot filler are
 * file-wide and are reset whenever a family object is made, so options must be set after
 * construction and before the open they are meant for.
 */
#include "tests/pax/paxnvmfamily.h"

#include <cstring>

#include "pax/src/paxadapter.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxos.h"
#include "pax/src/paxpci.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxstatus.h"
#include "pax/src/paxverify.h"
#include "platform/sim/devices/test_adapter.h"
#include "tests/pax/paxstubmodule.h"

namespace paxtest {

namespace {

namespace ta = sim::dev::ta;

// The pause between polls decides the real limit: about 100 us in BeginLines, which waits 1 us a
// turn, and about 1 ms in AcquireOwnership, which waits 10 us.
constexpr uint32_t kGrantPolls = 100;
constexpr uint32_t kEepromPolls = 100000;  // 1 us apart: longer than any write cycle
// These bits share the EEPROM control register with the word offset in the low bits. Writing word
// 0x10 sends 0x10 | 0x10000 | 0x80000000 = 0x80010010.
constexpr uint32_t kEeWrite = 1u << 16;
constexpr uint32_t kEeError = 1u << 30;
constexpr uint32_t kEeStart = 1u << 31;

// Mappings owned by one open adapter. Address and length are kept beside each pointer because
// unmapping needs all three.
struct Private {
    void* registers;
    uint32_t registerLength;
    uint64_t registerPhysical;
    void* window;  // BAR1, when the window is there
    uint32_t windowLength;
    uint64_t windowPhysical;
};

// State shared by the module functions, which are plain functions without an object to carry it. A
// second NvmFamily made while one is alive resets these values for both.
uint32_t g_index = kNvmFamilyIndex;
NvmFamily::Options g_options;
uint32_t g_acquires = 0;
uint32_t g_releases = 0;
NvmFamily::SlotFiller g_slotFiller = nullptr;

PaxAdapterStructure* AdapterOf(PaxAdapterHandle handle) {
    return PaxGetAdapterStructure(handle);
}

// Valid only between the allocation in InitializeAdapter and FreePrivate; outside that span
// PrivateData is null and the helpers below would dereference it.
Private* PrivateOf(PaxAdapterHandle handle) {
    return static_cast<Private*>(AdapterOf(handle)->PrivateData);
}

uint32_t Read32(PaxAdapterHandle handle, uint32_t offset) {
    return PaxMmioRead32(static_cast<uint8_t*>(PrivateOf(handle)->registers) + offset);
}

void Write32(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    PaxMmioWrite32(static_cast<uint8_t*>(PrivateOf(handle)->registers) + offset, value);
}

// Used by Release and by the failure paths of an open. The unmapping comes first because the
// addresses are stored in the block being freed, and PrivateData is cleared so that a second call
// returns at once.
void FreePrivate(PaxAdapterStructure* adapter) {
    auto* p = static_cast<Private*>(adapter->PrivateData);
    if (p == nullptr) return;
    paxtest::UnmapWindow(p->registers, p->registerPhysical, p->registerLength);
    paxtest::UnmapWindow(p->window, p->windowPhysical, p->windowLength);
    PaxFreeAllocatedMemory(p, __FILE__, __LINE__);
    adapter->PrivateData = nullptr;
    // Both pointers may lead into the mappings just removed; FlashAddress does so even without
    // BAR1, since the window can lie inside the register mapping.
    adapter->RegisterAddress = nullptr;
    adapter->Flash.FlashAddress = nullptr;
}

// ---- Registers and the flash logic of the adapter -----------------------------------------

// The register slots reach the mapping through the structure's copy of it (set with the slots,
// cleared with the private data): one load fewer than through the private data, on the tens of
// millions of accesses of a bit-banged or software-flash pass.
PaxStatus ReadRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t* value) {
    return paxtest::ReadMappedRegister(AdapterOf(handle)->RegisterAddress, ta::kBar0Size, offset,
                                       value);
}

PaxStatus WriteRegister(PaxAdapterHandle handle, uint32_t offset, uint32_t value) {
    return paxtest::WriteMappedRegister(AdapterOf(handle)->RegisterAddress, ta::kBar0Size, offset,
                                        value);
}

// The serial lines are the adapter's to give: ask for them, leave them idle.
PaxStatus BeginLines(void* adapter) {
    // The chip-select bit is written along with the request, and EndLines writes it alone, so the
    // request is dropped while chip select keeps its level.
    Write32(adapter, ta::kFlash, ta::kReq | ta::kCs);
    for (uint32_t poll = 0; poll < kGrantPolls; ++poll) {
        if ((Read32(adapter, ta::kFlash) & ta::kGnt) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TIMEOUT_ERROR;
}

PaxStatus EndLines(void* adapter) {
    Write32(adapter, ta::kFlash, ta::kCs);
    return PAX_SUCCESS;
}

// Counts attempts, not grants: the counter moves before the request is made, so a timeout is
// counted too. The bool argument is ignored.
PaxStatus AcquireOwnership(PaxAdapterHandle handle, bool) {
    ++g_acquires;
    Write32(handle, ta::kFlashOwn, ta::kOwnReq);
    for (uint32_t poll = 0; poll < kGrantPolls; ++poll) {
        if ((Read32(handle, ta::kFlashOwn) & ta::kOwnGnt) != 0) return PAX_SUCCESS;
        PaxSleepMicroseconds(10);
    }
    // Withdraws the request, so that a grant arriving later does not leave ownership with a caller
    // that was told it failed.
    Write32(handle, ta::kFlashOwn, 0);
    return PAX_TIMEOUT_ERROR;
}

PaxStatus ReleaseOwnership(PaxAdapterHandle handle) {
    ++g_releases;
    Write32(handle, ta::kFlashOwn, 0);
    return PAX_SUCCESS;
}

// The whole flash in one read command through the lines, as a family without a flash window
// reads it.
PaxStatus ReadFlashImageThroughLines(PaxAdapterHandle handle, void* buffer, uint32_t* length,
                                     PaxProgressCallback progress) {
    // A null buffer or a short length turns the call into a size query: the needed size is stored
    // in length and PAX_NOT_ENOUGH_SPACE returned. For a 0x100000-byte part, a caller passing
    // 0x80000 gets 0x100000 back and no data is read.
    if (length == nullptr) return PAX_INVALID_PARAMETER;
    const uint32_t size = AdapterOf(handle)->Flash.FlashChipSize;
    if (buffer == nullptr || *length < size) {
        *length = size;
        return PAX_NOT_ENOUGH_SPACE;
    }
    *length = size;
    return PaxSerialReadFlashImageFromOffset(handle, size, buffer, 0, progress, 0);
}

PaxStatus WindowWriteEnable(PaxAdapterHandle handle) {
    // Read, change and write back, because the same register also holds the window's presence,
    // type, BAR and size fields that FindFrontends reads.
    Write32(handle, ta::kFlashWin, Read32(handle, ta::kFlashWin) | ta::kWinWe);
    return PAX_SUCCESS;
}

PaxStatus WindowWriteDisable(PaxAdapterHandle handle) {
    Write32(handle, ta::kFlashWin, Read32(handle, ta::kFlashWin) & ~ta::kWinWe);
    return PAX_SUCCESS;
}

// ---- EEPROM words ---------------------------------------------------------------------------

PaxStatus EepromCommand(PaxAdapterHandle handle, uint32_t command) {
    // Setting the start bit launches the command, and the adapter clears it when done. The error
    // bit is looked at only after that, as it says nothing about a command still running.
    Write32(handle, ta::kEeCtl, command | kEeStart);
    for (uint32_t poll = 0; poll < kEepromPolls; ++poll) {
        uint32_t control = Read32(handle, ta::kEeCtl);
        if ((control & kEeStart) == 0)
            return (control & kEeError) != 0 ? PAX_EEPROM_READ_FAILED : PAX_SUCCESS;
        PaxSleepMicroseconds(1);
    }
    return PAX_TIMEOUT_ERROR;
}

// Declared early because EepromWords, which the word accesses below rely on, has to call it.
PaxStatus GetEepromSize(PaxAdapterHandle handle, uint32_t* words);

// The size is known before the first word access, as a family knows it from its open.
uint32_t EepromWords(PaxAdapterHandle handle) {
    uint32_t words = AdapterOf(handle)->EepromInfo.SizeInWords;
    // The status is dropped here. If words is still 0 afterwards, each offset fails the range
    // check of the caller, so no command is started.
    if (words == 0) GetEepromSize(handle, &words);
    return words;
}

// The data register is read only after the command has finished; on an error or a timeout value is
// left untouched.
PaxStatus ReadEeprom(PaxAdapterHandle handle, uint32_t offset, uint16_t* value) {
    if (offset >= EepromWords(handle)) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    PaxStatus status = EepromCommand(handle, offset);
    if (status != PAX_SUCCESS) return status;
    *value = static_cast<uint16_t>(Read32(handle, ta::kEeData));
    return PAX_SUCCESS;
}

PaxStatus WriteEeprom(PaxAdapterHandle handle, uint32_t offset, uint16_t value) {
    if (offset >= EepromWords(handle)) return PAX_EEPROM_INDEX_OUT_OF_RANGE;
    // The data has to be in place before the command starts, since the start bit makes the adapter
    // take it.
    Write32(handle, ta::kEeData, value);
    PaxStatus status = EepromCommand(handle, offset | kEeWrite);
    // EepromCommand reports the error bit as a read failure for both directions, so it is renamed
    // here; a timeout passes through unchanged.
    return status == PAX_EEPROM_READ_FAILED ? PAX_EEPROM_WRITE_FAILURE : status;
}

// Goes word by word through ReadEeprom, so the range is checked for each word. On failure the
// words before the failing one are already in the buffer; a count of 0 succeeds without touching
// the adapter.
PaxStatus ReadEepromBuffer(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                           uint16_t* buffer) {
    for (uint32_t i = 0; i < count; ++i) {
        PaxStatus status = ReadEeprom(handle, offset + i, &buffer[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// Stops at the first failing word, and the words written before it stay written. A range running
// past the end therefore changes the EEPROM up to its last word before the error comes back.
PaxStatus WriteEepromBuffer(PaxAdapterHandle handle, uint32_t offset, uint32_t count,
                            const uint16_t* buffer) {
    for (uint32_t i = 0; i < count; ++i) {
        PaxStatus status = WriteEeprom(handle, offset + i, buffer[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// Detects once and then answers from EepromInfo, with a size of 0 meaning not yet known.
PaxStatus GetEepromSize(PaxAdapterHandle handle, uint32_t* words) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    if (adapter->EepromInfo.SizeInWords == 0) {
        adapter->EepromInfo.Kind = g_options.eepromKind;
        PaxStatus status = _PaxGenericDetectEepromSize(adapter, words);
        // The configured size replaces the detected one only after a successful detection. It is
        // stored in the structure as well, so the range checks in ReadEeprom and WriteEeprom
        // follow the reported size and not the part's.
        if (status == PAX_SUCCESS && g_options.eepromWords != 0)
            *words = adapter->EepromInfo.SizeInWords = g_options.eepromWords;
        return status;
    }
    *words = adapter->EepromInfo.SizeInWords;
    return PAX_SUCCESS;
}

// Calls the generic detection even when a size is already stored, and hands back only the status.
PaxStatus DetectEeprom(PaxAdapterHandle handle) {
    uint32_t words = 0;
    return _PaxGenericDetectEepromSize(AdapterOf(handle), &words);
}

// ---- Flash modules --------------------------------------------------------------------------

const NvmModule* FindModule(PaxAdapterHandle handle, uint32_t module) {
    for (const NvmModule& m : kNvmModules)
        if (m.number == module && m.offset + m.size <= AdapterOf(handle)->Flash.FlashChipSize)
            return &m;
    return nullptr;
}

bool IsModuleSupported(PaxAdapterHandle handle, uint32_t module) {
    return FindModule(handle, module) != nullptr;
}

PaxStatus GetModuleSize(PaxAdapterHandle handle, uint32_t module, uint32_t* size) {
    const NvmModule* m = FindModule(handle, module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    *size = m->size;
    return PAX_SUCCESS;
}

// Hands out a pointer into the caller's image without copying, so data is valid only as long as
// the image is. The image may be shorter than the chip but must reach the end of the module:
// 0x10800 bytes for module 1.
PaxStatus GetModuleFromImage(PaxAdapterHandle handle, uint32_t module, const void* image,
                             uint32_t imageSize, const void** data, uint32_t* size) {
    const NvmModule* m = FindModule(handle, module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    if (m->offset + m->size > imageSize) return PAX_FLASH_IMAGE_BAD;
    *data = static_cast<const uint8_t*>(image) + m->offset;
    *size = m->size;
    return PAX_SUCCESS;
}

PaxStatus ReadModule(PaxAdapterHandle handle, uint32_t module, uint32_t offset, void* buffer,
                     uint32_t size) {
    const NvmModule* m = FindModule(handle, module);
    if (m == nullptr) return PAX_WRONG_MODULE_FOR_DEVICE;
    // The offset is relative to the module, and the read may not run on into the flash behind it.
    if (offset + size > m->size) return PAX_INVALID_PARAMETER;
    const FlashInfo& flash = AdapterOf(handle)->Flash;
    // With a mapped window or serial lines the read goes out as one block. With the software flash
    // registers alone neither field is set, and the bytes are fetched one at a time through the
    // flash slot.
    if (flash.FlashAddress != nullptr || flash.SpiControlRegister != 0)
        return PaxMemReadFlashData(handle, m->offset + offset, size, buffer, nullptr);
    auto* bytes = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < size; ++i) {
        PaxStatus status = PaxReadFlash8(handle, m->offset + offset + i, &bytes[i]);
        if (status != PAX_SUCCESS) return status;
    }
    return PAX_SUCCESS;
}

// ---- Flash set-up ---------------------------------------------------------------------------

struct Frontends {
    bool lines = false;
    bool swflash = false;
    bool window = false;
    bool parallel = false;
    bool bar1 = false;
    uint32_t windowSize = 0;
};

Frontends FindFrontends(PaxAdapterHandle handle) {
    Frontends f;
    f.lines = (Read32(handle, ta::kFlash) & ta::kPres) != 0;
    // One register describes the whole window: its presence, the kind of part behind it, the BAR
    // it is in and its size.
    const uint32_t window = Read32(handle, ta::kFlashWin);
    f.window = (window & ta::kWinPres) != 0;
    f.parallel = (window & ta::kWinParallel) != 0;
    f.bar1 = (window & ta::kWinBar1) != 0;
    f.windowSize = window & ta::kWinSizeMask;
    // Fitted registers show the command state; absent ones read 0.
    f.swflash = (Read32(handle, ta::kFlswCtl) & (PAX_FLSW_BUSY | PAX_FLSW_DONE)) != 0;
    return f;
}

// Needs the register mapping in place, because without BAR1 the window is just a range inside it.
// In that case p->window stays null, as there is no second mapping to own.
PaxStatus MapWindow(PaxAdapterHandle handle, const PAX_DEVICE* device, const Frontends& f) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    Private* p = PrivateOf(handle);
    if (!f.bar1) {
        adapter->Flash.FlashAddress = static_cast<uint8_t*>(p->registers) + ta::kWindowBase;
        adapter->Flash.FlashBarAddress = p->registerPhysical + ta::kWindowBase;
        return PAX_SUCCESS;
    }
    p->windowPhysical = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    p->windowLength = f.windowSize;  // what the window shows without repeating
    // The 64-bit bus address is passed as its low and high halves.
    if (PaxMapPhysicalAddress(&p->window, static_cast<uint32_t>(p->windowPhysical),
                              static_cast<uint32_t>(p->windowPhysical >> 32),
                              &p->windowLength) != PAX_SUCCESS) {
        // Cleared so that FreePrivate, which runs when this failure ends the open, does not take a
        // leftover value for a mapping.
        p->window = nullptr;
        return PAX_MEMORY_MAPPING_FAILED;
    }
    adapter->Flash.FlashAddress = p->window;
    adapter->Flash.FlashBarAddress = p->windowPhysical;
    return PAX_SUCCESS;
}

// Later blocks overwrite slots set by earlier ones, so the order sets the precedence: lines first,
// then the window, then the software flash registers. A slot that a later block does not name
// keeps the earlier engine, which is how a windowed serial part is read through memory but erased
// through the lines.
PaxStatus SetUpFlash(PaxAdapterHandle handle, const PAX_DEVICE* device) {
    PaxAdapterStructure* adapter = AdapterOf(handle);
    FlashInfo& flash = adapter->Flash;
    PaxDispatchSlots& s = adapter->Slots;
    const Frontends f = FindFrontends(handle);
    if (f.window) {
        // The mapping has to exist before the part is identified, since a parallel part is asked
        // for its id through the window.
        PaxStatus mapped = MapWindow(handle, device, f);
        if (mapped != PAX_SUCCESS) return mapped;
        s.FlashWriteEnable = WindowWriteEnable;
        s.FlashWriteDisable = WindowWriteDisable;
    }
    s.VerifyFlash = PaxGenericVerifyFlash;

    // A parallel part shares nothing with the serial set-up below, so this branch finishes the job
    // and returns. The module slots at the end are not installed for it.
    if (f.parallel) {
        flash.FlashSize = f.windowSize;
        s.ReadFlash8 = PaxMemReadFlash8;
        s.WriteFlash8 = PaxMemWriteFlash8;
        s.EraseFlashImage = PaxGenericEraseFlashImage;
        s.WriteFlashImage = PaxGenericWriteFlashImage;
        s.WriteFlashImageEx = PaxGenericWriteFlashImageEx;
        uint32_t size = 0;
        uint16_t id = 0;
        // The size goes into a plain local and is stored as the chip size, while FlashSize keeps
        // the window's size; the two differ when the window shows less than the chip.
        _PaxGetFlashIdAndSize(handle, &size, &id);
        flash.FlashId = id;
        flash.FlashChipSize = size;
        return PAX_SUCCESS;
    }

    if (f.lines) {
        // Control and data are the same register here, with the masks telling the lines apart.
        flash.SpiControlRegister = ta::kFlash;
        flash.SpiDataRegister = ta::kFlash;
        flash.SpiClockMask = ta::kSck;
        flash.SpiChipSelectMask = ta::kCs;
        flash.SpiDataOutMask = ta::kDi;
        flash.SpiDataInMask = ta::kDo;
        flash.SpiDataInShift = 3;
        flash.BeginSerialAccess = BeginLines;
        flash.EndSerialAccess = EndLines;
        s.SerialFlashWriteStatusRegister = _PaxSerialFlashWriteStatusRegister;
        s.ReadFlash8 = _PaxSerialFlashRead8;
        s.ReadFlash16 = _PaxSerialFlashRead16;
        s.ReadFlash32 = _PaxSerialFlashRead32;
        s.WriteFlash8 = _PaxSerialFlashWrite8;
        s.WriteFlash16 = _PaxSerialFlashWrite16;
        s.WriteFlash32 = _PaxSerialFlashWrite32;
        s.ReadFlashImage = ReadFlashImageThroughLines;
        s.EraseFlashImage = _PaxSerialFlashEraseImage;
        s.EraseFlashRegion = PaxSerialFlashEraseFlashRegion;
        s.WriteFlashImage = PaxGenericWriteFlashImage;
        s.WriteFlashImageEx = PaxGenericWriteFlashImageEx;
        s.WriteFlashRegion = PaxGenericWriteFlashRegion;
        s.WriteFlashRegionEx = PaxGenericWriteFlashRegionEx;
        // Comes after the Spi fields and the access hooks, which describe to the serial engine how
        // to reach the part. It also provides the FlashChipSize copied below.
        PaxStatus identified = PaxSerialFlashIdentify(adapter);
        if (identified != PAX_SUCCESS) return identified;
        flash.FlashSize = flash.FlashChipSize;
    }
    if (f.window) {
        // Replaces the size set by the lines block: FlashSize is now what the window shows, while
        // FlashChipSize still holds the size of the identified part.
        flash.FlashSize = f.windowSize;
        const bool own = g_options.semaphoreWindow;
        // The choice covers only the single accesses; the whole-flash read below takes the
        // semaphore variant either way.
        s.ReadFlash8 = own ? PaxMemReadFlash8WithSemaphore : PaxMemReadFlash8;
        s.ReadFlash16 = own ? PaxMemReadFlash16WithSemaphore : PaxMemReadFlash16;
        s.ReadFlash32 = own ? PaxMemReadFlash32WithSemaphore : PaxMemReadFlash32;
        s.WriteFlash8 = own ? PaxMemWriteFlash8WithSemaphore : PaxMemWriteFlash8;
        s.WriteFlash16 = own ? PaxMemWriteFlash16WithSemaphore : PaxMemWriteFlash16;
        s.WriteFlash32 = own ? PaxMemWriteFlash32WithSemaphore : PaxMemWriteFlash32;
        s.ReadFlashImage = PaxMemReadFlashImageWithSemaphore;
    }
    // With lines fitted, these registers take over only on request; without lines they are used
    // regardless of the option.
    if (f.swflash && (g_options.preferSwFlash || !f.lines)) {
        flash.FlswControlRegister = ta::kFlswCtl;
        flash.FlswDataRegister = ta::kFlswData;
        flash.FlswCountRegister = ta::kFlswCnt;
        // With lines the part has already been identified, so the configured id and size are
        // needed only when the lines are missing.
        if (!f.lines) {
            uint16_t id = g_options.swFlashId;
            const PaxFlashIdEntry* row = nullptr;
            PaxGetFlashInfoById(&id, &row);
            PaxSetFlashInfo(adapter, row, g_options.swFlashSize);
            flash.FlashSize = g_options.swFlashSize;
        }
        s.ReadFlash8 = _PaxFlswReadFlash8;
        s.ReadFlash16 = _PaxFlswReadFlash16;
        s.ReadFlash32 = _PaxFlswReadFlash32;
        s.WriteFlash8 = _PaxFlswWriteFlash8;
        s.WriteFlash16 = _PaxFlswWriteFlash16;
        s.WriteFlash32 = _PaxFlswWriteFlash32;
        s.EraseFlashRegion = PaxFlswEraseFlashRegion;
        s.ReadFlashImage = _PaxFlswReadFlashImage;
        s.WriteFlashRegion = _PaxFlswWriteFlashRegion;
        // These replace the window's write-enable functions where a window was set up too.
        s.FlashWriteEnable = _PaxFlswFlashWriteEnable;
        s.FlashWriteDisable = _PaxFlswFlashWriteDisable;
    }
    s.IsFlashModuleSupported = IsModuleSupported;
    s.GetFlashModuleSize = GetModuleSize;
    s.GetModuleFromComboImage = GetModuleFromImage;
    s.ReadFlashModule = ReadModule;
    return PAX_SUCCESS;
}

// ---- The module ---------------------------------------------------------------------------

PaxStatus Release(PaxAdapterHandle handle) {
    FreePrivate(AdapterOf(handle));
    return PAX_SUCCESS;
}

// The vendor has to match before any device id counts, including the extra ids from the options. A
// device claimed through an extra id still has to pass the id register check when it is opened.
bool Claims(uint16_t vendor, uint16_t device) {
    if (vendor != ta::kVendorId) return false;
    if (device == ta::kDeviceId) return true;
    for (uint16_t other : g_options.otherDeviceIds)
        if (other == device) return true;
    return false;
}

bool Supports(const PCI_DEVICE* header) {
    return Claims(header->VendorId, header->DeviceId);
}

// With index 9 and no configured type this gives (9 << 16) | 2 = 0x90002. The index in the upper
// half keeps the default types of different families apart.
PaxMacType MacType() {
    return g_options.macType != 0 ? g_options.macType : (g_index << 16) | 2;
}

constexpr uint32_t kFlashETrackByte = 0x54;

// The flash variant reads all 32 bits at once. The EEPROM variant joins two words, low half first:
// 0x1234 followed by 0x8000 gives 0x80001234. The result is stored only if both reads succeed.
PaxStatus ReadETrackId(PaxAdapterHandle handle, uint32_t* eTrackId) {
    if (g_options.eTrackInFlash) return PaxReadFlash32(handle, kFlashETrackByte, eTrackId);
    uint16_t low = 0, high = 0;
    PaxStatus status = ReadEeprom(handle, g_options.eTrackWord, &low);
    if (status == PAX_SUCCESS) status = ReadEeprom(handle, g_options.eTrackWord + 1, &high);
    if (status == PAX_SUCCESS) *eTrackId = uint32_t{high} << 16 | low;
    return status;
}

bool IsDeviceSupported(const PaxDeviceLocation* location) {
    // The header image is an allocation this function has to free, so the answer is worked out
    // before the block is released.
    PCI_DEVICE* header = _PaxModuleGetHeaderImage(location);
    if (header == nullptr) return false;
    bool supported = Supports(header);
    PaxFreeAllocatedMemory(header, __FILE__, __LINE__);
    return supported;
}

bool IsDeviceSupportedByIds(const PaxPciIdRecord* ids) {
    return Claims(ids->VendorId, ids->DeviceId);
}

// The location is not looked at: one type is answered for all devices of the family.
PaxStatus GetMacType(const PaxDeviceLocation*, PaxMacType* macType) {
    *macType = MacType();
    return PAX_SUCCESS;
}

// Expects *handle to refer to an adapter structure already, since it only fills that structure in.
// A failure after the allocation ends in FreePrivate, so nothing stays mapped when an error is
// returned.
PaxStatus InitializeAdapter(PaxDeviceLocation location, const PAX_DEVICE* device,
                            PaxAdapterHandle* handle, uint32_t flags) {
    if (!IsDeviceSupported(&location)) return PAX_WRONG_MODULE_FOR_DEVICE;
    PaxAdapterStructure* adapter = PaxGetAdapterStructure(*handle);
    auto* p = static_cast<Private*>(PaxAllocateMemory(sizeof(Private), __FILE__, __LINE__));
    if (p == nullptr) return PAX_RESOURCE_ALLOCATION_FAILED;
    // Zeroing matters for the failure paths: FreePrivate reads the window fields even if no window
    // was ever mapped.
    std::memset(p, 0, sizeof *p);
    adapter->PrivateData = p;
    p->registerPhysical = PaxGetBarAddress(device, 0, PAX_RESOURCE_MEMORY);
    p->registerLength = ta::kBar0Size;
    if (PaxMapPhysicalAddress(&p->registers, static_cast<uint32_t>(p->registerPhysical),
                              static_cast<uint32_t>(p->registerPhysical >> 32),
                              &p->registerLength) != PAX_SUCCESS) {
        // Keeps FreePrivate from treating whatever the failed call left behind as a mapping.
        p->registers = nullptr;
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    // A function the family claims by its id but that has not the test adapter's registers.
    if (Read32(*handle, ta::kId) != ta::kIdValue) {
        FreePrivate(adapter);
        return PAX_MEMORY_MAPPING_FAILED;
    }
    adapter->MacType = MacType();
    // The register slots installed below work through this pointer, so it is set before the flash
    // set-up begins.
    adapter->RegisterAddress = p->registers;
    adapter->RegisterPhysicalAddress = p->registerPhysical;

    PaxDispatchSlots& s = adapter->Slots;
    s.ReleaseAdapter = Release;
    s.ReadMacRegister32 = ReadRegister;
    s.WriteMacRegister32 = WriteRegister;
    // Without the option the two slots are left as they were, and the counters stay at 0 unless
    // something else calls these functions.
    if (g_options.ownership) {
        s.AcquireFlashOwnership = AcquireOwnership;
        s.ReleaseFlashOwnership = ReleaseOwnership;
    }
    s.GetEepromSize = GetEepromSize;
    s.ManuallyDetectEeprom = DetectEeprom;
    s.ReadEeprom16 = ReadEeprom;
    s.WriteEeprom16 = WriteEeprom;
    s.ReadEepromBuffer16 = ReadEepromBuffer;
    s.WriteEepromBuffer16 = WriteEepromBuffer;
    // Word 0 stands for no eTrack id, so the slot is filled only when a word or the flash location
    // is configured.
    if (g_options.eTrackWord != 0 || g_options.eTrackInFlash) s.ReadETrackId = ReadETrackId;
    if ((flags & PAX_INIT_FLASH) != 0) {
        PaxStatus status = SetUpFlash(*handle, device);
        if (status != PAX_SUCCESS) {
            FreePrivate(adapter);
            return status;
        }
    }
    // Runs last, so it can replace any slot set above, and it is skipped when the open fails.
    if (g_slotFiller != nullptr) g_slotFiller(*handle);
    return PAX_SUCCESS;
}

PaxStatus GetBrandingString(const PaxDeviceLocation*, char* buffer, uint32_t* length) {
    // Nothing can be written in these cases, yet the call still counts as a success.
    if (buffer == nullptr || length == nullptr || *length == 0) return PAX_SUCCESS;
    const std::string& name = g_options.branding;
    // The terminator is counted: a name of 3 characters needs a length of 4, and a shorter buffer
    // gets that 4 back in length. An empty name still needs 1 byte.
    if (name.size() + 1 > *length) {
        *length = static_cast<uint32_t>(name.size() + 1);
        return PAX_NOT_ENOUGH_SPACE;
    }
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return PAX_SUCCESS;
}

PaxStatus GetBrandingStringByIds(const PaxPciIdRecord*, char* buffer, uint32_t* length) {
    return GetBrandingString(nullptr, buffer, length);
}

uint32_t GetModuleKey() {
    return PaxModuleKeyTable[g_index];
}

// The core is given the address of this object, so it has static storage and outlives each
// NvmFamily that registers it.
const PaxModuleInterface kNvmModule =
    StubModule(IsDeviceSupported, IsDeviceSupportedByIds, GetMacType, InitializeAdapter,
               GetModuleKey, GetBrandingString, GetBrandingStringByIds);

}  // namespace

// Clears what an earlier object left behind before the module becomes visible to the core, so the
// first open already sees fresh defaults.
NvmFamily::NvmFamily(uint32_t index) : index_(index) {
    g_index = index;
    g_options = Options{};
    g_acquires = 0;
    g_releases = 0;
    g_slotFiller = nullptr;
    _PaxSetModuleInterfaceForTests(index, &kNvmModule);
}

// Unregisters under the object's own index, not g_index, which a later object may have changed.
// The counters are left alone and can still be read afterwards.
NvmFamily::~NvmFamily() {
    _PaxSetModuleInterfaceForTests(index_, nullptr);
    g_options = Options{};
}

void NvmFamily::SetOptions(const Options& options) {
    g_options = options;
}

uint32_t NvmFamily::Acquires() {
    return g_acquires;
}

uint32_t NvmFamily::Releases() {
    return g_releases;
}

void NvmFamily::SetSlotFiller(SlotFiller filler) {
    g_slotFiller = filler;
}

}  // namespace paxtest
