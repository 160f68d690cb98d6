// The 10/100 family's flash: where the parallel flash of a card is (its second memory BAR; on a
// mini-PCI card only once the expansion ROM register is enabled; on a LAN-on-motherboard part
// only when the EEPROM says the port has one), its mapping and identification, and the flash
// write-enable slots. Reading, erasing and writing are the core's memory-mapped routines.
#include <algorithm>
#include <iterator>

#include "pax/adapters/module1/fqm_i.h"
#include "pax/src/paxdebug.h"
#include "pax/src/paxeeprom.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxflashinfo.h"
#include "pax/src/paxos.h"
#include "pax/src/paxslots.h"

namespace {

constexpr uint32_t kBar2Dword = 6;
constexpr uint32_t kExpansionRomDword = 12;
constexpr uint32_t kRomEnable = 0x1;
constexpr uint32_t kRomEnableWaitMs = 100;
constexpr uint32_t kLomWord = 3;
constexpr uint16_t kLomFlashBit = 0x0800;
// The first mapping reaches the parallel-flash command address 0x5555 (that byte included).
constexpr uint32_t kIdentifyWindow = 0x5556;
constexpr uint8_t kFlashWriteEnable = 0x01;
constexpr uint8_t kFlashWriteDisable = 0x02;

constexpr uint16_t kMiniPciSubsystems[] = {0x2010, 0x2012, 0x2013, 0x2014, 0x2017, 0x2019,
                                           0x2200, 0x2201, 0x2202, 0x2205, 0x2206, 0x2207,
                                           0x2208, 0x3013, 0x3014, 0x3016};

PaxStatus Map(FlashInfo& flash, uint32_t length) {
    void* mapped = nullptr;
    uint32_t size = length;
    const PaxStatus status =
        PaxMapPhysicalAddress(&mapped, static_cast<uint32_t>(flash.FlashBarAddress),
                              static_cast<uint32_t>(flash.FlashBarAddress >> 32), &size);
    if (status != PAX_SUCCESS || mapped == nullptr) return PAX_MEMORY_MAPPING_FAILED;
    flash.FlashAddress = mapped;
    flash.FlashSize = size;
    return PAX_SUCCESS;
}

void Unmap(FlashInfo& flash) {
    if (flash.FlashAddress == nullptr) return;
    PaxUnmapPhysicalAddress(flash.FlashAddress, static_cast<uint32_t>(flash.FlashBarAddress),
                            static_cast<uint32_t>(flash.FlashBarAddress >> 32), flash.FlashSize);
    flash.FlashAddress = nullptr;
}

PaxStatus SetFlashControl(PaxAdapterHandle handle, uint8_t set, uint8_t clear) {
    uint8_t control = 0;
    PaxReadMacRegister8(handle, PAX_FQM_CSR_FLASH_CONTROL, &control);
    PaxWriteMacRegister8(handle, PAX_FQM_CSR_FLASH_CONTROL,
                         static_cast<uint8_t>((control & ~clear) | set));
    return PAX_SUCCESS;
}

}  // namespace

bool _PaxFqmIsMiniPciAdapter(PaxAdapterStructure* adapter) {
    return std::find(std::begin(kMiniPciSubsystems), std::end(kMiniPciSubsystems),
                     adapter->SubsystemId) != std::end(kMiniPciSubsystems);
}

PaxStatus _PaxFqmDetectFlash(PaxAdapterStructure* adapter, const PAX_DEVICE* device) {
    FlashInfo& flash = adapter->Flash;
    flash.RomBarEnabled = 0;
    if (_PaxFqmIsMiniPciAdapter(adapter)) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "_PaxFqmDetectFlash - Mini PCI Flash ROM detection\n");
        if (adapter->InitFlags & PAX_INIT_SETUP_PCI_COMMAND) {
            PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Reading PCI expansion BAR\n");
            uint32_t rom = 0;
            PaxReadPciConfig32(adapter->Location, kExpansionRomDword, &rom);
            flash.SavedRomBar = rom;
            if ((rom & kRomEnable) == 0) {
                flash.RomBarEnabled = 1;
                uint32_t bar2 = 0;
                PaxReadPciConfig32(adapter->Location, kBar2Dword, &bar2);
                PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Writing PCI expansion BAR\n");
                PaxWritePciConfig32(adapter->Location, kExpansionRomDword, bar2 | kRomEnable);
                PaxSleepMilliseconds(kRomEnableWaitMs);
            }
        }
    }
    const uint64_t bar = PaxGetBarAddress(device, 1, PAX_RESOURCE_MEMORY);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "Reading EEPROM for LOM mode\n");
    uint16_t word = 0;
    PaxReadEeprom16(adapter, kLomWord, &word);
    uint64_t address = bar;
    if (word & kLomFlashBit) {
        PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                             "_PaxFqmDetectFlash - Flash LOM detection\n");
        uint32_t rom = 0;
        PaxReadPciConfig32(adapter->Location, kExpansionRomDword, &rom);
        address = bar != 0 && (rom & ~kRomEnable) != 0 ? bar : 0;
    }
    flash.FlashBarAddress = address;
    return address != 0 ? PAX_SUCCESS : PAX_FLASH_DOES_NOT_EXIST;
}

PaxStatus _PaxFqmMapAndIdFlash(PaxAdapterStructure* adapter) {
    FlashInfo& flash = adapter->Flash;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "_PaxFqmMapAndIdFlash: FlashAddress = %x\n",
                         static_cast<uint32_t>(flash.FlashBarAddress));
    if (flash.FlashBarAddress == 0) return PAX_FLASH_DOES_NOT_EXIST;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "_PaxFqmMapAndIdFlash: Mapping Flash\n");
    if (Map(flash, kIdentifyWindow) != PAX_SUCCESS) {
        flash.FlashId = 0;
        flash.FlashSize = 0;
        flash.FlashChipSize = 0;
        return PAX_MEMORY_MAPPING_FAILED;
    }
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "_PaxFqmMapAndIdFlash: Get Flash ID & Size\n");
    uint32_t size = 0;
    uint16_t id = 0;
    _PaxGetFlashIdAndSize(adapter, &size, &id);
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION, "_PaxFqmMapAndIdFlash: UnMapping Flash\n");
    Unmap(flash);
    flash.FlashSize = 0;
    // The whole part is mapped, as large as it was identified: the core's parallel-flash erase,
    // blank check and program reach only the mapped bytes, so a window cut to 64 KB would leave
    // the upper part of a larger flash unerased and an image beyond 64 KB unwritable.
    flash.FlashChipSize = size;
    PaxPrintDebugMessage(PAX_DEBUG_INITIALIZATION,
                         "_PaxFqmMapAndIdFlash: ReMapping Flash for size %d\n",
                         static_cast<int>(size));
    if (size != 0 && Map(flash, size) == PAX_SUCCESS) {
        flash.FlashId = id;
        flash.FlashPartValid = 0;
    } else {
        flash.FlashId = 0;
        flash.FlashSize = 0;
    }
    return PAX_SUCCESS;
}

void _PaxFqmReleaseFlash(PaxAdapterStructure* adapter) {
    FlashInfo& flash = adapter->Flash;
    Unmap(flash);
    if (flash.RomBarEnabled) {
        PaxWritePciConfig32(adapter->Location, kExpansionRomDword, flash.SavedRomBar & ~kRomEnable);
        flash.RomBarEnabled = 0;
    }
}

PaxStatus _PaxFqmFlashWriteEnable(PaxAdapterHandle handle) {
    return SetFlashControl(handle, kFlashWriteEnable, kFlashWriteDisable);
}

PaxStatus _PaxFqmFlashWriteDisable(PaxAdapterHandle handle) {
    return SetFlashControl(handle, kFlashWriteDisable, kFlashWriteEnable);
}
