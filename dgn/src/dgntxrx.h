// The parameter record that drives every transmit/receive test of the diagnostics, and the two
// public ways to get one and to build a test frame from it.
//
// One record per run: the test entry points make it (zero-filled, or with the defaults of
// DgnAllocateTxrxParameters), the engines read it, the packet builder takes its frame layout,
// payload pattern and sizes from it.
#pragma once

#include <cstdint>

#include "pax/src/paxtypes.h"

struct DGN_ADAPTER_NODE;

// A descriptor template the sender may put in front of its frames.
struct DGN_TX_DESCRIPTOR_TEMPLATE {
    uint64_t DataDescriptor[2];     // the low 16 bits of word 1, when not zero, give the length
    uint64_t ContextDescriptor[2];  // sent ahead of the frame when either word is not zero
    uint8_t UseTxDescriptorTemplate;
};

// PacketsToSend / PacketsToReceive: no limit.
constexpr uint64_t DGN_NO_PACKET_LIMIT = 0xFFFFFFFFu;
// TxQueueNumber / RxQueueNumber: round robin over the queues.
constexpr uint32_t DGN_ROUND_ROBIN_QUEUE = 0xFFFFFFFFu;

struct DGN_TXRX_PARAMETERS {
    uint64_t PacketCountLimit;
    uint64_t PacketsToSend;
    uint64_t PacketsToReceive;
    DGN_TX_DESCRIPTOR_TEMPLATE TxDescriptorTemplate;
    uint32_t PacketSize;
    int32_t MinRandomPacketSize;
    uint32_t MaxRandomPacketSize;
    uint32_t HwStatErrorThreshold;
    uint32_t PacketPacingMicrosecondValue;
    uint32_t TxQueueNumber;
    uint32_t RxQueueNumber;
    uint32_t TxFifoCfg;
    uint32_t RxFifoCfg;
    uint8_t ExpectedSourceAddress[6];  // all zero: any source
    uint32_t NumberOfDestinationAddresses;
    uint32_t DiagTestMaxMissingPackets;
    uint32_t EnableOffloads;  // handed to PaxSetEnabledFeatures
    // Bits 16-23 the frame layout, bits 0-15 the payload pattern (dgnpacket.h).
    uint32_t PacketFormat;
    uint32_t PacketVerifyPercentage;
    int32_t BytesPerTransmit;
    uint32_t Threads;
    uint32_t TestComplexity;
    uint8_t ClearStatsCounts;
    uint8_t StopOnDescWbError;
    uint8_t IgnoreLinkStatus;
    uint8_t UseDgnHardwareStats;
    uint8_t ContinueAfterVerifyError;
    uint8_t ConfirmEveryTransmit;
    uint8_t DontResetAdapter;
    uint8_t DontStartAdapter;
    uint8_t ContinueOnMissingPacket;
    uint8_t AcceptBroadcastPackets;
    uint8_t CalculatePacketDataCrc;
    uint8_t GenerateRandomPacketData;
    uint8_t GenerateRandomPayloadData;
    uint8_t GenerateRandomPacketSize;
    uint8_t GenerateRandomPayloadSize;
    uint8_t SmartEchoDisabled;
    uint8_t TxPacketPacingDisabled;
    uint8_t StopOnHwStatError;
    uint8_t VlanStrippingEnabled;
    uint8_t VlanFilteringEnabled;
    uint8_t AddFabricTag;
    uint8_t EnableCustomProtocolInfo;
    uint8_t VerifyHwGeneratedCrc;
    uint8_t VerifyPacketDataCrc;
    uint8_t VerifyReceiveData;
    uint8_t RestrictToExpectedSource;
    uint8_t EnableThreadedTxrx;
    uint8_t DropBadPackets;
    uint8_t LineLoopback;
    uint8_t DisableK1;
};

// The stamped diagnostic frame with the incrementing payload: what a record allocated with
// defaults sends.
constexpr uint32_t DGN_DEFAULT_PACKET_FORMAT = 0xFF020000;

// A zero-filled record from PaxAllocateMemory, null when memory ran out; with defaults 1 also
// ClearStatsCounts 1 and PacketFormat 0xFF020000. Freed with PaxFreeAllocatedMemory.
DGN_TXRX_PARAMETERS* DgnAllocateTxrxParameters(uint8_t defaults);

// Builds the next test frame of the parameters into `frame` (at most DGN_MAX_FRAME_SIZE bytes):
// its length, 0 when the record, the parameters or the frame is null or the build failed. A
// null destination is the broadcast address; a payload length above 16384 is cut to 16384.
uint16_t DgnBuildTestPacket(DGN_ADAPTER_NODE* node, DGN_TXRX_PARAMETERS* params,
                            const uint8_t* destination, uint16_t payloadLength,
                            const void* payloadBuffer, uint8_t* frame);
// Builds one frame of the given layout, pattern and size (a parameter record of its own): its
// length, 0 when the record or the frame is null or the build failed.
uint16_t DgnBuildTestPacketWithFormat(DGN_ADAPTER_NODE* node, const uint8_t* destination,
                                      uint32_t format, uint32_t pattern, uint32_t size,
                                      const void* payloadBuffer, uint16_t payloadLength,
                                      uint8_t* frame);
