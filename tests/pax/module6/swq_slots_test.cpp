// The switch host's slot filler's rows against the filler they replaced, kept here as it stood:
// for every open flag alone, none and all, from an empty record and from a full one, both leave
// the same slots. The filler reads no MAC type: its PF and VF get the same slots.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pax/adapters/module6/swq_i.h"
#include "pax/src/paxgenericpci.h"
#include "pax/src/paxverify.h"
#include "tests/pax/paxslotcompare.h"

namespace {

// The filler as it stood before its rows.
void ReferenceFill(PaxDispatchSlots& s) {
    // No assignment here tests a flag, so each slot named below is expected to hold the same
    // function whatever the open flags. A slot not named keeps what the starting record held,
    // which lets the comparison notice a row that puts something else there. A row changed on
    // purpose needs the same change here, or the test fails.
    s.InitializeAdapter = _PaxSwqInitializeAdapterSlot;
    s.ReleaseAdapter = _PaxSwqReleaseAdapter;
    s.StartAdapter = _PaxSwqStartAdapter;
    s.StopAdapter = _PaxSwqStopAdapter;
    s.ResetAdapter = _PaxSwqResetAdapter;
    s.SetFunctionPointers = _PaxSwqSetFunctionPointers;
    s.GetAdapterModuleNumber = _PaxSwqGetAdapterModuleNumber;

    s.GetAdapterMemoryAddress = _PaxSwqGetAdapterMemoryAddress;
    s.ReadMacRegister32 = _PaxSwqReadMacRegister32;
    s.WriteMacRegister32 = _PaxSwqWriteMacRegister32;
    s.GetMsixBarSize = _PaxSwqGetMsixBarSize;
    // The three MSI-X accessors from here, and VerifyFlash further down, take the shared
    // PaxGeneric functions; the other slots take the family's own.
    s.ReadMsixBar32 = PaxGenericReadMsixBar32;
    s.WriteMsixBar32 = PaxGenericWriteMsixBar32;
    s.GetMsixTableAddress = PaxGenericGetMsixTableAddress;
    s.GetInterruptCauseMask = _PaxSwqGetInterruptCauseMask;
    // The cached number goes here and GetPepNumber takes a different function, so the two slots
    // are not interchangeable.
    s.GetHostInterfaceByte = _PaxSwqGetCachedPepNumber;
    s.GetPepNumber = _PaxSwqGetPepNumber;

    s.GetFlashId = _PaxSwqGetFlashId;
    s.GetFlashSize = _PaxSwqGetFlashSize;
    s.GetFlashInfo = _PaxSwqGetFlashInfo;
    s.AcquireFlashOwnership = _PaxSwqAcquireFlashOwnership;
    s.ReleaseFlashOwnership = _PaxSwqReleaseFlashOwnership;
    s.FlashWriteEnable = _PaxSwqFlashWriteEnable;
    s.FlashWriteDisable = _PaxSwqFlashWriteDisable;
    s.SerialFlashWriteStatusRegister = _PaxSwqWriteStatusRegister;
    s.ReadFlash32 = _PaxSwqReadFlash32;
    s.ReadFlash16 = _PaxSwqReadFlash16;
    s.ReadFlash8 = _PaxSwqReadFlash8;
    s.ReadFlashImage = _PaxSwqReadFlashImage;
    s.WriteFlash32 = _PaxSwqWriteFlash32;
    s.WriteFlash16 = _PaxSwqWriteFlash16;
    s.WriteFlash8 = _PaxSwqWriteFlash8;
    s.EraseFlashImage = _PaxSwqEraseFlashImage;
    s.EraseFlashRegion = _PaxSwqEraseFlashRegion;
    s.WriteFlashRegion = _PaxSwqWriteFlashRegion;
    s.WriteFlashRegionEx = _PaxSwqWriteFlashRegionEx;
    s.VerifyFlash = PaxGenericVerifyFlash;
    s.ReadETrackId = _PaxSwqReadETrackId;
    s.WriteETrackId = _PaxSwqWriteETrackId;
    s.GetNvmVersionString = _PaxSwqGetNvmVersionString;

    s.ResetLink = _PaxSwqResetLink;
    s.GetLinkState = _PaxSwqGetLinkState;
    s.GetLinkSettings = _PaxSwqGetLinkSettings;
    // With no usable link, such as three lanes in the port tests, the public call fails with
    // PAX_PCI_CAPABILITY_NOT_FOUND and a capability of 0, while GetLinkState still succeeds and
    // reports the link as down.
    s.GetLinkCapabilities = _PaxSwqGetLinkCapabilities;
    s.HasLinkChanged = _PaxSwqHasLinkChanged;
    s.GetLinkMode = _PaxSwqGetLinkMode;
    s.SetLinkMode = _PaxSwqSetLinkMode;
    s.GetSupportedLinkMode = _PaxSwqGetSupportedLinkMode;
    s.GetMediaType = _PaxSwqGetMediaType;

    s.FillSupportedFeatures = _PaxSwqFillSupportedFeatures;
    // The port tests expect mask 0x1000004 to turn RSS on, 0x4 to turn it off, and 0x80000000 to
    // be refused with PAX_INVALID_PARAMETER.
    s.SetEnabledFeatures = _PaxSwqSetEnabledFeatures;
    s.HasFeature20000 = _PaxSwqHasFeature20000;
    s.IsVlanEnabled = _PaxSwqIsVlanEnabled;
    s.SetVlanFiltering = _PaxSwqSetVlanFiltering;
    s.GetRssHwSpecs = _PaxSwqGetRssHwSpecs;
    s.GetRssRedirectionEntry = _PaxSwqGetRssRedirectionEntry;
    s.SetOffloadSettings = _PaxSwqSetTransmitOffload;
    s.GetAdapterStatistics = _PaxSwqGetAdapterStatistics;
    // A caller that wants to count from the clear has to read the statistics once before sending:
    // in the port tests one frame sent before that read counts 0, and the three sent after it
    // count 3.
    s.ClearAdapterStatistics = _PaxSwqClearAdapterStatistics;
    s.SetMacAddressFilter = _PaxSwqSetMacAddressFilter;
    s.SetInterrupts = _PaxSwqSetInterrupts;
    s.GetPhyId = _PaxSwqGetPhyId;
    s.ResetPhy = _PaxSwqResetPhy;
    s.SetPromiscuousMode = _PaxSwqSetPromiscuousMode;

    s.AllocateTransmitResources = _PaxSwqAllocateTransmitResources;
    s.AllocateAllReceiveResources = _PaxSwqAllocateAllReceiveResources;
    s.FreeTransmitResources = _PaxSwqFreeTransmitResources;
    s.FreeReceiveResources = _PaxSwqFreeReceiveResources;
    s.DisableRxQueue = _PaxSwqDisableRxQueue;
    s.SetTransmitUnit = _PaxSwqSetTransmitUnit;
    s.SetReceiveUnit = _PaxSwqSetReceiveUnit;
    s.GetTransmitResourceCountOnQueue = _PaxSwqGetTransmitResourceCountOnQueue;
    s.GetReceiveResourceCountOnQueue = _PaxSwqGetReceiveResourceCountOnQueue;
    s.GetTxMode = _PaxSwqGetTxMode;
    s.SetTxMode = _PaxSwqSetTxMode;
    s.SetRxDescriptorType = _PaxSwqSetRxDescriptorType;
    s.GetRxDescriptorType = _PaxSwqGetRxDescriptorType;
    s.SetResourceCalculationMethod = _PaxSwqSetResourceCalculationMethod;
    s.GetSupportedResourceCalculationMethods = _PaxSwqGetSupportedResourceCalculationMethods;
    s.GetCurrentReceiveQueueInfo = _PaxSwqGetCurrentReceiveQueueInfo;
    s.GetReceiveQueueInfo = _PaxSwqGetReceiveQueueInfo;
    s.GetCurrentTransmitQueueInfo = _PaxSwqGetCurrentTransmitQueueInfo;
    s.GetTransmitQueueInfo = _PaxSwqGetTransmitQueueInfo;
    s.SetCurrentTxQueue = _PaxSwqSetCurrentTxQueue;
    // Choosing a receive queue can also create it: in the port tests queue 5 has a null Ring until
    // it is made current, even though the adapter is already started.
    s.SetCurrentRxQueue = _PaxSwqSetCurrentRxQueue;
    s.GetCurrentTransmitQueue = _PaxSwqGetCurrentTransmitQueue;
    s.GetCurrentReceiveQueue = _PaxSwqGetCurrentReceiveQueue;
    s.GetTransmitQueueCount = _PaxSwqGetTransmitQueueCount;
    s.GetReceiveQueueCount = _PaxSwqGetReceiveQueueCount;
    s.IsQueueEnabled = _PaxSwqIsQueueEnabled;
    s.GetTransmitRingSize = _PaxSwqGetTransmitRingSize;
    s.GetReceiveRingSize = _PaxSwqGetReceiveRingSize;
    s.GetTransmitDescriptorCountOnQueue = _PaxSwqGetTransmitDescriptorCountOnQueue;
    s.UpdatePacketCounts = _PaxSwqUpdatePacketCounts;
    s.TransmitDataOnQueue = _PaxSwqTransmitDataOnQueue;
    s.TransmitDataOnQueueAndConfirm = _PaxSwqTransmitDataOnQueueAndConfirm;
    s.TransmitDataAndDescriptorOnQueueAndConfirm =
        _PaxSwqTransmitDataAndDescriptorOnQueueAndConfirm;
    s.TransmitDescriptorOnQueue = _PaxSwqTransmitDescriptorOnQueue;
    s.TransmitDataAndDescriptorOnQueue = _PaxSwqTransmitDataAndDescriptorOnQueue;
    s.ReceiveDataOnQueue = _PaxSwqReceiveDataOnQueue;
    s.ReceiveDataAndDescriptorOnQueue = _PaxSwqReceiveDataAndDescriptorOnQueue;
    s.LoadPackets = _PaxSwqLoadPackets;
    s.TransmitPackets = _PaxSwqTransmitPackets;
    s.GetMaximumFrameSize = _PaxSwqGetMaximumFrameSize;
    s.SetStoreBadPacket = _PaxSwqSetStoreBadPacket;
    s.GetHwStatFailures = _PaxSwqGetHwStatFailures;

    s.ReadAdapterMacAddress = _PaxSwqReadAdapterMacAddress;

    s.IsFlashModuleSupported = _PaxSwqIsFlashModuleSupported;
    s.GetFlashModuleSize = _PaxSwqGetFlashModuleSize;
    s.GetFlashModuleSizeFromBuffer = _PaxSwqGetFlashModuleSizeFromBuffer;
    s.GetModuleFromComboImage = _PaxSwqGetModuleFromComboImage;
    s.GetFlashModulePointer = _PaxSwqGetFlashModulePointer;
    s.GetFlashModuleOffset = _PaxSwqGetFlashModuleOffset;
    s.ReadFlashModule = _PaxSwqReadFlashModule;
    s.UpdateFlashModuleChecksum = _PaxSwqUpdateFlashModuleChecksum;
    // The EEPROM checksum slots work on the checksums of the flash modules, so validation can fail
    // after a single-module update: the update tests enlarge module 19 and then get
    // PAX_FLASH_IMAGE_BAD.
    s.UpdateEepromChecksum = _PaxSwqUpdateAllModuleChecksums;
    s.ValidateEepromChecksum = _PaxSwqValidateModuleChecksums;

    s.UpdateFlashModule = _PaxSwqUpdateFlashModule;
    s.WriteSharedFlashImageEx = _PaxSwqWriteSharedFlashImageEx;
    s.WriteFlashImage = _PaxSwqWriteFlashImage;
    s.WriteFlashImageEx = _PaxSwqWriteFlashImageEx;
    s.VerifyNvm = _PaxSwqVerifyNvm;
    // VerifyNvm reaches the module comparisons through this slot: the verification test swaps in a
    // recorder on an open adapter and sees five calls from one PaxVerifyNvm.
    s.VerifyNvmModule = _PaxSwqVerifyNvmModule;
    s.ValidateImageForUpdate = _PaxSwqValidateImageForUpdate;
}

TEST(SwqSlotRules, LeaveTheSlotsTheFillerTheyReplacedLeft) {
    // No flag and all flags, then each of the 32 bits alone: 34 values, so a row that depends on
    // one bit is met with that bit set and with it clear.
    std::vector<uint32_t> flags = {0, 0xFFFFFFFF};
    // The unsigned 1u matters for the last bit, where the shift gives 0x80000000, a value a signed
    // int cannot hold.
    for (uint32_t bit = 0; bit < 32; ++bit) flags.push_back(1u << bit);
    for (uint32_t f : flags) {
        // Both records are needed: a row that wrongly clears a slot leaves no trace in an empty
        // record and shows only in a full one.
        for (int start : {0, 1}) {
            PaxDispatchSlots expected = paxslottest::StartingSlots(start);
            // The copy has to come before ReferenceFill. Taken after it, the actual record would
            // already hold the expected functions, and a missing row would pass.
            PaxDispatchSlots actual = expected;
            ReferenceFill(expected);
            _PaxSwqApplySlotRules({f}, &actual);
            // EXPECT lets the loop go on after a mismatch, so one run covers all 68 combinations
            // and reports each that differs. The hex format also applies to the start number,
            // which reads the same for 0 and 1.
            EXPECT_EQ(paxslottest::DifferingSlots(expected, actual), "")
                << "flags 0x" << std::hex << f << " from record " << start;
        }
    }
}

}  // namespace
