// The 100 GbE slot filler's rows against the filler they replaced, kept here as it stood: for
// every open flag that it reads (and each flag alone), every flash mode and a mapped or an
// unmapped flash, from an empty record and from a full one, both leave the same slots. The
// family has one MAC type, which the filler does not read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pax/adapters/module7/hqd_i.h"
#include "pax/src/paxflash.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxinit.h"
#include "pax/src/paxslots.h"
#include "pax/src/paxverify.h"
#include "tests/pax/paxslotcompare.h"

namespace {

constexpr uint32_t kAnyAccessFlags = 0xF0000000;

// The filler as it stood before its rows, with the facts it read handed in.
void ReferenceFill(PaxDispatchSlots& s, uint32_t flags, uint32_t mode, bool mapped) {
    const bool spi = mode == PAX_HQD_FLASH_MODE_BLANK || mode == PAX_HQD_FLASH_MODE_DEBUG;
    const bool modules = mode == PAX_HQD_FLASH_MODE_NORMAL || mode == PAX_HQD_FLASH_MODE_DEBUG;

    s.SetFunctionPointers = _PaxHqdSetFunctionPointers;
    s.InitializeAdapter = _PaxHqdInitializeAdapterSlot;
    s.ReleaseAdapter = _PaxHqdReleaseAdapter;
    s.StartAdapter = _PaxHqdStartAdapter;
    s.StopAdapter = _PaxHqdStopAdapter;
    s.ResetAdapter = _PaxHqdResetAdapter;
    s.GetAdapterModuleNumber = _PaxHqdGetModuleIndex;
    s.GetAdapterMemoryAddress = _PaxHqdGetRegisterSetAddress;
    s.ReadMacRegister32 = _PaxHqdReadMacRegister32;
    s.WriteMacRegister32 = _PaxHqdWriteMacRegister32;
    s.ReadMsixBar32 = PaxGenericReadMsixBar32;
    s.WriteMsixBar32 = PaxGenericWriteMsixBar32;

    if ((flags & kAnyAccessFlags) != 0) {
        s.InitializeAdminQ = _PaxHqdInitializeAdminQ;
        s.ShutdownAdminQ = _PaxHqdShutdownAdminQ;
        s.SendAdminQCommand = _PaxHqdSendAdminQCommand;
        s.CleanAdminQ = _PaxHqdCleanAdminQ;
        s.ReceiveAdminQEvent = _PaxHqdReceiveAdminQEvent;
    }
    if ((flags & PAX_INIT_EEPROM) != 0) {
        s.GetEepromSize = _PaxHqdGetShadowRamSize;
        s.GetNvmVersionString = _PaxHqdGetVersionString;
        s.IsFlashModulePresent = _PaxHqdIsShadowRamPointerWord;
        s.ReadETrackId = _PaxHqdGetEtrackId;
        s.ReadPartNumberString = _PaxHqdReadPbaString;
        s.ReadEeprom16 = _PaxHqdReadShadowRam16;
        s.ReadEepromBuffer16 = _PaxHqdReadShadowRamBuffer;
        s.WriteEeprom16 = _PaxHqdWriteShadowRam16;
        s.UpdateEepromChecksum = _PaxHqdUpdateShadowRamSwChecksum;
        s.WriteETrackId = _PaxHqdSetEtrackId;
        s.WriteEepromImage = _PaxHqdWriteEepromImage;
        s.WriteSharedShadowRamImage = _PaxHqdWriteSharedShadowRamImage;
        s.ValidateEepromChecksum = _PaxHqdVerifyShadowRamSwChecksum;
        s.CalculateShadowRamSwChecksum = _PaxHqdCalculateShadowRamSwChecksum;
    }
    s.GetFlashMode = _PaxHqdGetFlashMode;
    if ((flags & PAX_INIT_FLASH) == 0) return;
    s.AcquireFlashOwnership = _PaxHqdAcquireFlashOwnership;
    s.ReleaseFlashOwnership = _PaxHqdReleaseFlashOwnership;
    s.ReadFlashImage = _PaxHqdReadFlashImage;
    if (mapped) {
        s.ReadFlash8 = PaxMemReadFlash8;
        s.ReadFlash16 = PaxMemReadFlash16;
        s.ReadFlash32 = PaxMemReadFlash32;
    } else if (spi) {
        s.ReadFlash8 = _PaxHqdReadFlash8;
        s.ReadFlash16 = _PaxHqdReadFlash16;
        s.ReadFlash32 = _PaxHqdReadFlash32;
    } else {
        s.ReadFlash8 = _PaxHqdReadNvm8;
        s.ReadFlash16 = _PaxHqdReadNvm16;
        s.ReadFlash32 = _PaxHqdReadNvm32;
    }
    if (spi) {
        s.GetFlashSize = _PaxHqdSpiGetFlashSize;
        s.EraseFlashImage = _PaxHqdSpiEraseFlashImage;
        s.WriteFlashImage = _PaxHqdSpiWriteFlashImage;
        s.WriteFlashImageEx = _PaxHqdSpiWriteFlashImageEx;
    }
    if (modules) {
        s.IsFlashModuleSupported = _PaxHqdIsFlashModuleSupported;
        s.GetFlashModuleSize = _PaxHqdGetFlashModuleSize;
        s.GetFlashModuleSizeFromBuffer = _PaxHqdGetFlashModuleSizeFromBuffer;
        s.GetModuleFromComboImage = _PaxHqdGetModuleFromComboImage;
        s.GetFlashModulePointer = _PaxHqdGetModulePointerWord;
        s.GetFlashModuleOffset = _PaxHqdGetFlashModuleOffset;
        s.ReadFlashModule = _PaxHqdReadFlashModule;
        s.UpdateFlashModule = _PaxHqdUpdateFlashModule;
        s.WriteSharedFlashImageEx = _PaxHqdWriteSharedFlashImageEx;
        s.VerifyNvm = _PaxHqdVerifyNvm;
        s.VerifyNvmModule = _PaxGenericVerifyNvmModule;
    }
}

// Every combination of the flags the filler reads, each of the 32 flags alone and all of them.
std::vector<uint32_t> OpenFlags() {
    const uint32_t read[] = {0x10000000, 0x80000000, PAX_INIT_EEPROM, PAX_INIT_FLASH};
    std::vector<uint32_t> flags = {0xFFFFFFFF};
    for (uint32_t set = 0; set < 16; ++set) {
        uint32_t f = 0;
        for (uint32_t i = 0; i < 4; ++i)
            if ((set >> i & 1) != 0) f |= read[i];
        flags.push_back(f);
    }
    for (uint32_t bit = 0; bit < 32; ++bit) flags.push_back(1u << bit);
    return flags;
}

TEST(HqdSlotRules, LeaveTheSlotsTheFillerTheyReplacedLeft) {
    const uint32_t modes[] = {PAX_HQD_FLASH_MODE_NORMAL,
                              PAX_HQD_FLASH_MODE_DEBUG,
                              2,
                              PAX_HQD_FLASH_MODE_UNKNOWN,
                              PAX_HQD_FLASH_MODE_BLANK,
                              5,
                              0xFFFFFFFF};
    int compared = 0;
    for (uint32_t flags : OpenFlags()) {
        for (uint32_t mode : modes) {
            for (bool mapped : {false, true}) {
                for (int start : {0, 1}) {
                    PaxDispatchSlots expected = paxslottest::StartingSlots(start);
                    PaxDispatchSlots actual = expected;
                    ReferenceFill(expected, flags, mode, mapped);
                    _PaxHqdApplySlotRules({flags, mode, mapped}, &actual);
                    EXPECT_EQ(paxslottest::DifferingSlots(expected, actual), "")
                        << "flags 0x" << std::hex << flags << " mode " << mode << " mapped "
                        << mapped << " from record " << start;
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(compared, 49 * 7 * 2 * 2);
}

}  // namespace
