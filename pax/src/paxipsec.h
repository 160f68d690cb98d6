// IP-security defaults of an adapter (its default security-association table and the current
// SA), the copy of its transmit offload settings, indexed MAC addresses and the default
// configuration word. The feature wrappers of the area are rows of the slot table.
#pragma once

#include <cstdint>

#include "pax/src/paxadaptertypes.h"
#include "pax/src/paxtypes.h"

// One entry of an adapter's SA table. An entry whose key is all zero is not programmed.
struct PaxIpSecSaEntry {
    uint8_t Key[16];
    uint32_t Salt;
    uint8_t IpAddress[16];  // an IPv4 address in the last four bytes
    uint32_t Spi;
    uint32_t Mode;  // 0 authentication header, else ESP (1, 2: trailer made in software)
    uint32_t TcpSequenceNumber;
    uint32_t PacketSequenceNumber;
    uint8_t Direction;  // 1 transmit, 0 receive
    uint8_t Flag;
    uint8_t Reserved[2];
};
static_assert(sizeof(PaxIpSecSaEntry) == 56);

// The test key and salt of the default SA. They are settings of the state root, "ipsec_test_key"
// (a string of 32 hexadecimal digits, the key's bytes in order) and "ipsec_test_salt" (a
// number, or a string of hexadecimal digits with or without "0x"); these are their defaults.
constexpr uint8_t PAX_DEFAULT_IPSEC_TEST_KEY[16] = {0x4B, 0x6F, 0x72, 0x76, 0x61, 0x73, 0x68, 0x2D,
                                                    0x54, 0x65, 0x73, 0x74, 0x2D, 0x53, 0x41, 0x30};
constexpr uint32_t PAX_DEFAULT_IPSEC_TEST_SALT = 0x5A17C0DE;

// The key and salt in force: the settings, or the defaults where a setting is absent.
// PAX_INVALID_PARAMETER (outputs untouched) when a setting is present but malformed.
PaxStatus _PaxReadIpSecTestKeyOs(uint8_t key[16], uint32_t* salt);

// The 32-bit pattern of the default Lanseal keys (every key word): the state root's setting
// "lanseal_test_key" (a number, or a string of hexadecimal digits with or without "0x"), else
// this default. PAX_INVALID_PARAMETER (output untouched) for a malformed setting.
constexpr uint32_t PAX_DEFAULT_LANSEAL_TEST_KEY = 0x5EA1C0DE;
PaxStatus _PaxReadLansealTestKeyOs(uint32_t* key);

// Configures the adapter's IPsec record with a default SA table: entry 0 with the test key and
// salt, address 255.255.255.255, SPI 1, receive; all other entries zero. The status of
// PaxSetIpSecConfiguration; PAX_RESOURCE_ALLOCATION_FAILED or the settings' refusal leave the
// adapter's configuration as it was.
PaxStatus _PaxSetupDefaultIpSecSaTable(PaxAdapterHandle handle);
// Copies the current SA into *entry and returns its index. The handle is not validated; an
// adapter without an SA table leaves *entry untouched.
uint8_t PaxGetCurrentIpSecSa(PaxAdapterHandle handle, PaxIpSecSaEntry* entry);
// Makes index the current SA and copies it into *entry (both must be present); always 0.
PaxStatus PaxSetCurrentIpSecSa(PaxAdapterHandle handle, uint8_t index, PaxIpSecSaEntry* entry);
// The adapter's offload settings; PAX_INVALID_ADAPTER_HANDLE for a bad handle, 1 for a null out.
PaxStatus PaxGetOffloadSettings(PaxAdapterHandle handle, PaxOffloadSettings* settings);
// base with index added to byte 2 (modulo 256); 1 for an index of 255 or more or a null address.
PaxStatus PaxMakeIndexedMacAddress(const uint8_t* base, uint32_t index, uint8_t* out);
// Stores 560 as the adapter's configuration word.
PaxStatus _PaxSetDefaultAdapterConfigWord(PaxAdapterHandle handle);
constexpr uint32_t PAX_DEFAULT_ADAPTER_CONFIG_WORD = 0x230;
