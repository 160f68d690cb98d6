// Models "tenx-tarka", "tenx-tarke", "tenx-yimda", "tenx-yorva", "tenx-yorvaem-x" and
// "tenx-yorvaem-a": one port of a 10 GbE controller, at the depth its chip code's NVM,
// semaphore, host-interface, PHY and module paths reach it.
//
// What it models:
// - PCI: vendor 0x7A5C, a device id of the model's MAC type from the family's device-id table
//   (tenx_device_ids.h), class 0x020000, BAR0 of 8 MiB: the registers below in its
//   first 128 KiB (256 KiB on the Yorva family), the flash window right after them.
// - NVM. tarka and tarke: an SPI EEPROM ("eeprom", a 25xxx part of spi_eeprom.h), read by the
//   hardware through EERD, written through EEWR (the part's write cycle), and bit-banged through
//   EEC (request/grant, then the part's lines). Yimda and the Yorva family: an SPI NOR flash
//   ("flash", a part of spi_flash_parts.cpp with a 4 KiB erase) whose first two banks hold the
//   Shadow RAM (Yimda 4 KiB each, Yorva 16 KiB). At power-up the first valid bank (its first
//   byte & 0xC0 == 0x40 and its checksum word right) is loaded into the Shadow RAM and EEC
//   bit 25 tells which one. A commit
//   (Yimda: EEC bit 23; Yorva: host-interface command 0x36) runs in the firmware on the virtual
//   clock: it erases the other bank, programs the Shadow RAM into it but for the signature byte,
//   reads it back, programs the signature, clears the old bank's signature and switches banks;
//   EEC bit 26 is clear while it runs. A bank that does not read back is not switched to (a
//   host-interface commit then answers "refused"); a power cut leaves the old bank valid. EERD/EEWR
//   reach the Shadow RAM on every Shadow RAM model; an EEWR past its end never reports done. FLA
//   bits 0-5 are the flash's bit-banged lines with request/grant.
// - Semaphores. SWSM bit 0 (SMBI) is taken by a read that finds it clear; bit 1 (SWESMBI)
//   sticks when software writes it unless the firmware holds it. SW_FW_SYNC is a plain register
//   whose bit 31 (REGSMP) is taken by a read that finds it clear; the firmware sets its own
//   resource bits while it holds a resource (HoldSync, the no-grant fault) and clears them when
//   it is done. Software that clears a bit the firmware holds, or takes a resource whose
//   firmware bit is set, is counted (Stats): a sound chip code never does either.
// - Host interface (tarke, Yimda, Yorva family, while the firmware runs): HICR bit 0 enabled,
//   bit 1 written 1 starts the command in RAM 0x15800-0x15EFF, bit 2 status valid. The firmware
//   answers 0xDD (driver version, checksummed header), 0x31/0x33/0x36 (Shadow RAM read, write,
//   flash update; Yorva family) after datasheet-like times; its answer header in RAM word 0 is
//   {command, 0, status (1 done, 2 refused, 3 bad header, 4 unknown command), checksum}, the
//   words a read returns from 0x1580C on. The Shadow RAM commands need the host's NVM
//   ownership (SW_FW_SYNC bit 0), as the flash commands do.
// - MDIO: the MAC's clause-45 master (0x425C command with address, write and read cycles,
//   0x4260 data) with a copper PHY (tenx_phy_model.h) on the copper models.
// - Module bus: the I2C control register (0x28, or 0x15F5C with output enables and bit-bang
//   enable on the Yorva family) drives an open-drain bus (tenx_i2c.h) with the plugged SFP+
//   (0xA0 identification, 0xA2 diagnostics with writable rate selects) or QSFP+ (0xA0) module,
//   and the tarke board's thermal sensor at 0xF8. ESDP shows the module present (tarke bit 2,
//   YorvaEM bit 0).
// - Flash (Shadow RAM models). The window (flash_window.h) reads the part and, while EEC bits
//   5-4 are 10b, programs it byte by byte; it shows all ones while software holds the FLA lines
//   or the firmware keeps the flash (FLA bit 6). FLA bit 29 erases the 4 KiB block of bits
//   20-28, bit 31 the whole part, with the opcodes of FLOP (0x1013C, bits 7-0 and 15-8; the
//   part's own when 0) and only while EEC bits 5-4 are 00b; bit 30 is busy while the part is
//   (and for good once it has lost power). The size strapping reads 64 KiB << n (0x110F4 bits
//   10-8 with bit 13, Yorva 0x11048 bits 8-6 with bit 2). FWSM bit 15: the firmware is valid
//   ("firmware_valid"); on Yimda only while the module at the firmware pointer is whole (its
//   header and CRC, tenx_nvm_image.h) at power-up. The embedded Yorva parts' FWRESETCNT (0x15F40,
//   read-only) reads 1 while the firmware runs ("firmware"), else 0. Params "stuck_bits":
//   {"0x0810": "0x2"} bits of a register that always read 0; the rings' base addresses keep their
//   low seven bits 0, as does Yimda's 0x11010 its reserved bits.
// - Violations: every refused or counted break of these rules (and those of the flash part) is
//   also told to the machine (Host::Violation), so that a test of a whole pass sees it.
// - The Yorva firmware's flash commands (host interface, FLA bit 6 set unless "flash_access" is
//   "direct"): 0x37 identify (size and id), 0x30 read (up to 1024 bytes, data from RAM dword 3),
//   0x32 write (a partial last dword holds its bytes in its top end) and 0x35 erase of 1 or 3
//   blocks, done page by page or block by block as the part becomes idle and answered when the
//   result reads back (else "refused"); all three need the host's NVM ownership (SW_FW_SYNC bit 0).
//   0x34 authenticates the module of a firmware module number in the free area (descriptor,
//   signature, key, device id, security revision not below the active module's unless
//   "update_behavior" is 3; see tenx_nvm_image.h): a taken module's pointer word changes places
//   with the free area's and the Shadow RAM is committed; the check also leaves the Shadow RAM's
//   LAN address words at the part's factory address. 0x38 applies an authenticated firmware:
//   0x15F40 counts up 50 ms later. 0x39 answers "update_behavior". A part that loses power leaves
//   the firmware waiting for it: the command never completes.
// - CTRL: bit 2 master disable (STATUS bit 19 clears at once: no requests are ever pending),
//   bit 26 device reset (done at once: CTRL back to 0, RAR0 reloaded; the Shadow RAM is kept).
// - Link status LINKS from the "link" parameter (tarka: bit 29 alone tells 10 Gb/s from 1 Gb/s),
//   or up without a partner while the MAC loopback runs with its link forced up (AUTOC bit 0,
//   0x4330 bit 0 from Yimda on; 10 Gb/s, or 1 Gb/s for an AUTOC link mode of 0) or while the
//   copper PHY loops the frames back (at the PHY's fastest speed);
//   RAR0 loaded from the NVM's LAN-core MAC at power-up; 0x5010 read-only while the firmware
//   runs (writable without firmware). Every other register of BAR0 is stored as written (reset 0):
//   the receive-address, pool, multicast, unicast and VLAN tables, flow control, packet buffers,
//   DMA coalescing, pruning and the like.
// - Interrupts (tenx_interrupt_model.cpp): EICS sets causes in EICR (read-clear, write-1-clear);
//   EIMS sets and EIMC clears the mask; an unmasked cause raises the function's interrupt (MSI or
//   the line), or with GPIE bit 4 (MSI-X mode) queue cause b raises vector b, the others vector
//   0, and the causes of EIAC leave EICR. Faults: interrupt.dead-cause=<bit>,
//   interrupt.masked-vector=<v>, interrupt.no-message (interrupt_faults.h).
// - Statistics: a few counters (0x4000, 0x4074, 0x4080, 0x41A4, 0xCF60, 0x1030, 0x8700) clear
//   when read. The receive security path (0x8D00 bit 1) reports ready (0x8D04 bit 0) at once.
// - Link control 0x42A0: a write with the restart bit (0x1000) completes negotiation in the
//   state field of 0x42B0 (bits 16-19), unless HoldAutoneg. Analog registers (tarke 0x14F00,
//   tarka 0x4800): a write of register << 8 | value stores the byte; with bit 16 the window
//   reads the register's byte back in its low byte.
// - SDP pins (ESDP 0x20): with "bypass": true (tarke, Yimda) the bypass controller of
//   tenx_bypass_model.h on the pins of the model; on the tarke QSFP+ device the shared module
//   bus is granted (bit 1) when requested (bit 0), unless HoldSharedI2cBus.
// - Yorva family: the sideband bus (0x11144 control, 0x11148 data: a control write selects a
//   register and loads it into the data register, a data write stores it; busy for 2 us) with
//   the internal link's registers stored (restart bits 31 of 0x420C and 0x5054 clear themselves
//   and are counted; 0x4200 bit 28 shows negotiation complete while the link is up); host
//   commands 0x0A (PHY token: granted, or busy while AnswerTokenBusy has answers left), 0x0B
//   (sideband read and write) and 0xDE (receive disable); NW_MNG_IF_SEL (0x11178) with the value
//   of the device; clause-22 MDIO (bit 28 of 0x425C) to the 1 Gb/s PHY of the YorvaEM_a SGMII
//   devices; the CS4227 retimer and its port expander (tenx_retimer.h) on the module bus of the
//   YorvaEM_x fibre device.
// - Receive steering (every MAC type but tarka): 0xEE00 reports its table initialised (bit 3)
//   at once; 0xEE2C carries out add (1), remove (2) and query (3, answering bit 2) on a table
//   of filters by the value of 0xEE28, and bit 8 clears the table; HoldFdir keeps either busy.
// - PF/VF mailbox (every MAC type but tarka): 64 mailboxes, the PF's control registers
//   0x4C00 + 4 x VF, buffers 0x13000 + 64 x VF, notifications 0x710-0x71C (written 1 to clear),
//   function-level-reset events (tarke 0x600/0x1C0, others 0x700/0x704; cleared at 0x700/0x704);
//   the VF side is the "tenx-vf" model (tenx_vf_model.h). A buffer write without the writer's
//   lock is dropped and counted. The PF's control register of a VF also shows the VF's own bits
//   (0x10 message, 0x20 acknowledgement, 0x40/0x80 reset), for a VF driven through the PF's
//   window: a write with 0x4 (the VF's lock) and without 0x8 (the PF's) is the VF's, one with
//   neither belongs to whichever side holds the lock; a read clears the VF's message,
//   acknowledgement and reset-done bits unless the PF holds the lock. A VF request, either way,
//   calls the request hook (SetVfRequestHook). Fault mailbox.no-message: the PF's message bit
//   never reaches the VF (its words are still written). The window 0x11088 (0x80000000
//   enable, VF number in bits 16-23, configuration offset in bits 0-11) and 0x1108C (data)
//   reaches the dword of the VF's configuration space, while the VF is a function of the
//   machine (SR-IOV enabled).
// - Bypass event log: the controller's EEPROM page also answers the newest log entry's index in
//   bits 20-27 (tenx_bypass_model.h).
//
// - Configuration window (Yimda and later): a dword write to configuration offset 0x98 with
//   bit 31 set selects register (value & 0x3FFFC); while selected, 0x9C reads and writes that
//   register as BAR0 would (tenx_model_window.cpp).
//
// - Packet engine (tenx_model_packets.cpp): transmit rings (0x6000 + 0x40 x q: ring address,
//   length, head, tail, queue enable bit 25 of +0x28, head write-back at +0x38/+0x3C with bit 0
//   enabling it) are processed when software writes a tail, while the queue and (but on tarka)
//   the transmit DMA (0x4A80 bit 0) are enabled: legacy and advanced data descriptors are read
//   with their buffers until end of packet, context descriptors skipped, and a descriptor that
//   asks for status gets its done bit (w3 bit 0). A frame goes to the wire (counted) or, in a
//   loopback (MAC 0x4240 bit 15; PHY: PHY register 3.0 bit 14 or 30.0xC47A bit 11; transceiver:
//   tarke analog 0x86 bit 1, tarka analog 0x24 bit 0, the Yorva family's sideband 0x4E08
//   bit 17 or the type-1 sideband 0x4000 bit 5, 0x4000 higher for port 1; external: a loopback plug
//   in the port ("loopback_plug", to which a copper PHY links in its external loopback set-up,
//   PHY register 1.0xE400 bit 15; in that set-up it has no link to a partner), back to
//   the first enabled receive queue (0x1000 + 0x40 x q, from 64 at 0xD000) while receive is
//   enabled (0x3000 bit 0): into the descriptor at the head when the head is not the tail, cut
//   to the buffer size of the queue's buffer-size control, written back in the legacy form or,
//   with descriptor type 1 in bits 25-27, the advanced one (done and end of packet, length).
//   No free descriptor: the frame is missed (0x3FA0). Counters: good packets and octets
//   transmitted (0x4080, 0x4090/0x4094) and received (0x4074, 0x4088/0x408C), per queue
//   (0x6030 + 0x40 x q, 0x1030 + 0x40 x q); all clear when read. VLAN tags: a legacy transmit
//   descriptor with VLE (w2 bit 30) has w3's tag (bits 16-31) inserted behind the addresses with
//   the ethertype of VLNCTRL (0x5088 bits 0-15); a received frame with that ethertype is dropped
//   (counted as filtered) under VLNCTRL bit 30 unless its ID's bit is set in the VLAN table
//   (0xA000), and its tag is stripped (tarka: VLNCTRL bit 31; later chips: the queue's control
//   bit 30) into the write-back (status bit 3, legacy w3 bits 16-31, advanced w3 bits 16-31).
//   frames.no-vlan-strip and frames.vlan-leak break them. Checksums: an advanced data descriptor
//   (w3 bit 8 IP, bit 9 L4) has the IPv4 header, TCP or UDP checksum, or (tarke on) the SCTP
//   CRC-32C, filled in as the queue's last advanced context descriptor (header lengths, IPv4 and
//   L4 type) says; every received IPv4 frame's checks are reported: status IPCS (bit 6) and L4CS
//   (bit 5), errors IPE (bit 7) and TCPE (bit 6) in the legacy errors byte or bits 31 and 30 of
//   the advanced status word, and the advanced write-back's packet type (w0 bit 4 IPv4, 8 TCP,
//   9 UDP, 10 SCTP), behind up to two VLAN tags and a custom tag header the tag registers enable:
//   CTSL2 (0x5B84 bit 31, its ethertype in bits 0-15, 0x5B80 bits 18-22 the words it carries
//   before the next ethertype) and SIA (0x5B04 bit 31 and ethertype; 0x5B00 bits 18-22 the
//   words skipped, bit 16 a copy of the outer IP header with a 4-byte GRE header of protocol
//   0x5B00 bits 0-15 in front of them, bit 17 no next ethertype: the IP header follows).
//   frames.no-checksum-insert and frames.checksum-blind break them. Qsplit
//   pools pick a frame's receive queue by its destination (tenx_rx_pools.cpp). No other
//   offloads or filters, and no interrupt causes of its own. The first revision of tarka
//   (revision id 0) keeps its ring descriptors complemented: every word is read as the
//   complement of what memory holds and every word written back is written complemented.
//
// - Time-sync clock and IP-security tables (tenx_model_offloads.cpp): the system time counts on
//   the virtual clock by the increment register and takes adjustments; latched time stamps are
//   released by reading their high half; the transmit and receive security-association tables
//   are stored and loaded through their index registers.
//
// What it does not model: packet engines beyond that, interrupt causes the hardware sets itself
// (only EICS sets them), flash commands on Yimda and tarke (they answer "unknown command"),
// module 16 of the embedded Yorva variants in the authentication, the hardware bit 0x10 of
// SW_FW_SYNC, a second port sharing the NVM, reset side effects beyond the reset bits reading
// clear.
//
// machine.json (function):
//   "memories": {"eeprom": {"part": "25128"}} or {"flash": {"part": "mx-25l-family-2m"}}
//   "params": "mac" (port 0's address; port 1 has the next), "port" (0 or 1), "link"
//     ({"up": true, "speed": "10G" | "5G" | "2.5G" | "1G" | "100M" | "10M"}), "peer" and "cable_m"
//     (the cable, wire.h, which takes the faults wire.drop, wire.corrupt and cable.unplugged; a
//     frame that leaves takes its wire time), "phy" ({"id": ...,
//     "address": 0..31, "extended_ability": register 0xB of device 1} or "none"), "cable" (the
//     copper cable the PHY's cable test measures, cable.h), "module" ({"type": "sfp-sr" | "sfp-lr"
//     | "sfp-er" | "sfp-da-passive" | "sfp-da-active" | "sfp-1g-sx" | "sfp-1g-lx" | "sfp-1g-t" |
//     "qsfp-sr" | "qsfp-lr" | "qsfp-da-passive" | "qsfp-active", "oui": 24-bit number, "bytes":
//     {"<offset>": value}}), "firmware" (false: no firmware runs: no host interface, no
//     manageability), "manageability" (true: firmware mode 4 and MANC receive enabled),
//     "device_caps", "etrack", "version", "firmware_version", "security_revision", "setup_word" and
//     "serial" (the VPD's serial number) (NVM contents of the image maker), "eeprom_size_code" (EEC
//     size field strapped to another value than the part's), "flash_access", "firmware_valid",
//     "update_behavior" (above), "loopback_plug" (true: a loopback plug in place of a cable: the
//     link is up while the port can link to it and every frame sent comes back; excludes "link").
//   "faults" (faults.h), on the NVM memory ("eeprom" or "flash"): the part's faults;
//     no-grant: the firmware holds the NVM resource (SW_FW_SYNC 0x20) from then on and EEC
//     grants no bit-banged access; interface-busy: EERD, EEWR, the commit and host-interface
//     commands never complete; refuse-command: host-interface commands are answered "refused"
//     and change nothing, EERD and EEWR finish at once without reaching the NVM (a read's data
//     field keeps what it held) and a commit programs nothing. "frames." takes the receive path's
//     frame faults (frame_faults.h); a CRC error is reported in the errors byte (legacy) or bit 24
//     of the status (advanced).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sim/device.h"
#include "platform/sim/devices/faults.h"
#include "platform/sim/devices/flash_window.h"
#include "platform/sim/devices/frame_checksums.h"
#include "platform/sim/devices/frame_faults.h"
#include "platform/sim/devices/interrupt_faults.h"
#include "platform/sim/devices/model_lock.h"
#include "platform/sim/devices/plain_words.h"
#include "platform/sim/devices/register_file.h"
#include "platform/sim/devices/spi.h"
#include "platform/sim/devices/spi_eeprom.h"
#include "platform/sim/devices/spi_flash.h"
#include "platform/sim/devices/tenx/tenx_bypass_model.h"
#include "platform/sim/devices/tenx/tenx_i2c.h"
#include "platform/sim/devices/tenx/tenx_nvm_image.h"
#include "platform/sim/devices/tenx/tenx_phy_model.h"
#include "platform/sim/devices/tenx/tenx_retimer.h"
#include "platform/sim/devices/wire.h"

namespace sim::dev::tenx {
#include "platform/sim/devices/wire.h"

constexpr uint16_t kVendorId = 0x7A5C;
constexpr uint32_t kClassCode = 0x020000;
// BAR0: the register window (128 KiB, 256 KiB on the Yorva family), then the flash window.
constexpr uint32_t kBar0Size = 8 * 1024 * 1024;

// Registers at fixed offsets.
constexpr uint32_t kCtrl = 0x00000;
constexpr uint32_t kStatus = 0x00008;
constexpr uint32_t kEsdp = 0x00020;
constexpr uint32_t kI2cCtlOld = 0x00028;
constexpr uint32_t kRxpbsize = 0x03C00;
constexpr uint32_t kMsca = 0x0425C;
constexpr uint32_t kMsrwd = 0x04260;
constexpr uint32_t kLinks = 0x042A4;
constexpr uint32_t kRal0 = 0x05400;
constexpr uint32_t kRah0 = 0x05404;
constexpr uint32_t kManc = 0x05820;
constexpr uint32_t kFirmwareLocked = 0x05010;
constexpr uint32_t kEerd = 0x10014;
constexpr uint32_t kEewr = 0x10018;
constexpr uint32_t kHiRam = 0x15800;
constexpr uint32_t kHiRamBytes = 1792;
constexpr uint32_t kHicr = 0x15F00;
constexpr uint32_t kI2cCtlNew = 0x15F5C;
constexpr uint32_t kNwMngIfSel = 0x11178;

// EEC bits.
constexpr uint32_t kEecSk = 0x1, kEecCs = 0x2, kEecDi = 0x4, kEecDo = 0x8;
constexpr uint32_t kEecReq = 0x40, kEecGnt = 0x80, kEecPres = 0x100, kEecAutoRd = 0x200;
constexpr uint32_t kEecAddrSize = 0x400;
constexpr unsigned kEecSizeShift = 11;
constexpr uint32_t kEecFlup = 0x800000, kEecBank = 0x2000000, kEecFludone = 0x4000000;
// FLA bits.
constexpr uint32_t kFlaSck = 0x1, kFlaCs = 0x2, kFlaDi = 0x4, kFlaDo = 0x8;
constexpr uint32_t kFlaReq = 0x10, kFlaGnt = 0x20, kFlaHostOnly = 0x40;
constexpr uint32_t kFlaBlock = 0x1FFu << 20, kFlaBlockErase = 1u << 29, kFlaBusy = 1u << 30;
constexpr uint32_t kFlaDeviceErase = 1u << 31;
// HICR bits and answer statuses.
constexpr uint32_t kHicrEn = 0x1, kHicrC = 0x2, kHicrSv = 0x4;
constexpr uint8_t kHiDone = 1, kHiRefused = 2, kHiBadHeader = 3, kHiUnknown = 4;

enum class NvmKind { kSpiEeprom, kShadowRamRegisters, kShadowRamHostInterface };

// One MAC type's hardware.
struct Profile {
    const char* model;
    uint32_t macType;
    uint16_t defaultDevice;
    NvmKind nvm;
    const char* defaultPart;
    uint32_t bankBytes;  // Shadow RAM models
    bool hostInterface;
    bool yorvaI2c;  // I2C lines with output enables at 0x15F5C
    uint32_t eec, fla, factps, swsm, swfwSync, fwsm;
    uint32_t phyId;             // the copper PHY of the default device; 0 none
    uint32_t modulePresentBit;  // ESDP bit that shows a plugged module; 0 none
};
const std::vector<Profile>& Profiles();
const Profile* FindProfile(const std::string& model);
NvmLayout LayoutOf(const Profile& profile, uint32_t nvmBytes);
const char* NvmMemoryOf(const Profile& profile);
// Where BAR0's flash window starts.
uint32_t RegisterWindowOf(const Profile& profile);

class TenxController : public Device, public CabledPort {
  public:
    static std::unique_ptr<TenxController> Create(const Profile& profile, const ModelContext& ctx,
                                                  std::string* error);

    uint32_t MemRead(int bar, uint64_t offset, unsigned width) override;
    void MemWrite(int bar, uint64_t offset, unsigned width, uint32_t value) override;
    bool InjectFault(const std::string& spec, std::string* error) override;
    // The register window in configuration space (Yimda and later; tenx_model_window.cpp).
    void ConfigWritten(uint32_t offset, unsigned width, uint32_t value) override;
    // The cable (wire.h): a frame from the peer port, the fastest link.
    void FromCable(const std::vector<uint8_t>& frame, uint64_t arrivalNs) override;
    uint32_t FastestMbps() const override { return 10000; }
    Wire* CableEnd() override { return &cable_; }
    bool ConfigRead(uint32_t offset, unsigned width, uint32_t* value) override;
    // Register accesses that came through the configuration window.
    uint64_t windowAccesses() const { return windowAccesses_; }

    const Profile& profile() const { return profile_; }
    // What the packet engine moved: frames sent, looped back, received and dropped.
    struct PacketStats {
        uint64_t transmitted = 0;
        uint64_t looped = 0;
        uint64_t received = 0;
        uint64_t missed = 0;    // looped frames without a free receive descriptor
        uint64_t filtered = 0;  // frames the VLAN or address filters dropped
    };
    const PacketStats& packetStats() const { return packets_; }
    SpiEeprom* eeprom() { return eeprom_.get(); }
    SpiFlash* flash() { return flash_.get(); }
    CopperPhy* phy() { return phy_.get(); }
    const std::vector<uint16_t>& shadowRam() const { return shadow_; }
    uint32_t activeBank() const { return bank_; }
    const I2cBitBus& moduleBus() const { return i2c_; }

    // Other agents holding shared resources, for `forNs` of virtual time (UINT64_MAX: for good).
    void HoldSync(uint32_t firmwareBits, uint64_t forNs);  // the firmware's SW_FW_SYNC bits
    void SetSyncBits(uint32_t bits);   // bits another driver left set in SW_FW_SYNC
    void HoldSmbi(uint64_t forNs);     // another driver holds SMBI
    void HoldSwesmbi(uint64_t forNs);  // the firmware holds SWESMBI
    void HoldRegsmp(uint64_t forNs);   // the firmware holds REGSMP
    // Plugs a module of a machine.json "module" description, or pulls it.
    bool PlugModule(const nlohmann::json& spec, std::string* error);
    void UnplugModule();
    I2cByteDevice* moduleEeprom() { return moduleA0_.get(); }
    I2cByteDevice* moduleDiagnostics() { return moduleA2_.get(); }
    I2cByteDevice* thermalSensor() { return thermal_.get(); }
    void SetLink(bool up, uint32_t speedCode, bool nonStandard);
    BypassController* bypass() { return bypass_.get(); }
    Cs4227* retimer() { return cs4227_.get(); }
    GigabitPhy* gigabitPhy() { return gigabitPhy_.get(); }
    void HoldSharedI2cBus(bool held);
    void HoldAutoneg(bool held);
    void HoldSecurityPath(bool held);
    // The next `count` PHY-token requests are answered busy.
    void AnswerTokenBusy(uint32_t count);
    bool TokenHeld();
    // The internal link's registers on the sideband bus (device type, address).
    uint32_t Sideband(uint32_t type, uint32_t address);
    void SetSideband(uint32_t type, uint32_t address, uint32_t value);
    // Native sideband accesses report this error code (0: none).
    void SetSidebandError(uint8_t code);
    uint8_t AnalogRegister(uint8_t reg);
    // The receive-steering filters by hash register value, with their commands.
    std::map<uint32_t, uint32_t> FdirFilters();
    // The steering table does not finish its initialisation; commands stay busy.
    void HoldFdir(bool init, bool command);

    // The VF side of the mailbox of VF `vf`, for the "tenx-vf" model: its control register
    // (0x2FC) and buffer (0x200-0x23C), and its function-level reset.
    uint32_t VfMailboxRead(uint32_t vf, uint32_t offset);
    void VfMailboxWrite(uint32_t vf, uint32_t offset, uint32_t value);
    void VfFunctionReset(uint32_t vf);
    // Called (outside the model's lock) with the VF's number whenever a VF raises its request,
    // through its own window or the PF's: a PF driver's stand-in answers from it.
    using RequestHook = std::function<void(uint32_t vf)>;
    void SetVfRequestHook(RequestHook hook);
    uint32_t LinkStatus();
    // A register's stored value, without its rules (what a test sets up as the hardware's state).
    void SetRegister(uint32_t offset, uint32_t value);
    uint32_t RegisterValue(uint32_t offset);
    // The time-sync clock now, and the adjustments written to it.
    uint64_t SystemTime();
    uint64_t timeAdjustments() const { return timeAdjustments_; }
    // Entries of the IP-security tables: transmit {salt, key 0-3}; receive IP {address words},
    // SPI {SPI, IP index}, key {key 0-3, salt, mode}.
    std::array<uint32_t, 5> IpSecTxEntry(uint32_t index);
    std::array<uint32_t, 4> IpSecRxIpEntry(uint32_t index);
    std::array<uint32_t, 2> IpSecRxSpiEntry(uint32_t index);
    std::array<uint32_t, 6> IpSecRxKeyEntry(uint32_t index);

    struct Stats {
        uint64_t swsmAccesses = 0;
        uint64_t firmwareBitsCleared = 0;     // software cleared a bit the firmware held
        uint64_t takenWhileFirmwareHeld = 0;  // software set a bit whose firmware bit was set
        uint64_t smbiForced = 0;              // SMBI cleared while another driver held it
        uint64_t commits = 0;                 // Shadow RAM commits completed
        uint64_t failedCommits = 0;           // commits whose bank did not read back right
        uint64_t eerdReads = 0;
        uint64_t eewrWrites = 0;
        uint64_t resets = 0;            // device resets (CTRL bit 26)
        uint64_t flaErases = 0;         // erases started through FLA
        uint64_t flashCommands = 0;     // firmware flash commands that changed the flash
        uint64_t unownedCommands = 0;   // flash commands refused: the host held no NVM ownership
        uint64_t authentications = 0;   // modules the firmware took
        uint64_t refusedModules = 0;    // modules the firmware refused
        uint64_t phySyncReleases = 0;   // PHY resource bits software cleared in SW_FW_SYNC
        uint64_t autonegRestarts = 0;   // link control writes with the restart bit
        uint64_t sidebandRestarts = 0;  // restarts of the internal link on the sideband bus
        uint64_t sidebandAccesses = 0;
        uint64_t analogWrites = 0;
        uint64_t tokenGrants = 0;
        uint64_t tokenPuts = 0;
        uint64_t mailboxViolations = 0;  // buffer writes without the writer's lock
        uint64_t vfResets = 0;
    };
    const Stats& stats() const { return stats_; }

    struct HostCommand {
        std::array<uint8_t, 16> bytes;
        uint8_t status;  // the answer's status byte
    };
    const std::vector<HostCommand>& hostCommands() const { return hostCommands_; }
    FlashWindow* flashWindow() { return window_.get(); }
    // Times the firmware has started a new firmware image (register 0x15F40).
    uint32_t firmwareApplies() const { return firmwareApplies_; }

  private:
    explicit TenxController(const Profile& profile)
        : profile_(profile), registerWindow_(RegisterWindowOf(profile)) {}
    bool Open(const ModelContext& ctx, std::string* error);
    bool ApplyFault(const std::string& spec, std::string* error);
    void AddRegisters();
    void PowerUp();
    void LoadAddress();
    // Catches up on the work that completes on the virtual clock, at every access. Inline: most
    // accesses find nothing under way and return before reading the clock.
    void Advance() {
        if (syncHolds_.empty() && smbiUntilNs_ == 0 && !eerd_.pending && !eewr_.pending &&
            commit_.phase == CommitPhase::kIdle && !flashJob_.active && applyAtNs_ == 0 &&
            !hostPending_ && linkDelayNs_ == 0 && linkFlaps_ == 0)
            return;
        AdvanceWork();
    }
    void AdvanceWork();

    uint32_t ReadEec(uint32_t stored);
    void WriteEec(uint32_t* stored);
    void WriteFla(uint32_t* stored);
    void DriveEepromLines();
    void StartEerd(uint32_t value);
    void StartEewr(uint32_t value);
    uint16_t NvmWord(uint32_t word);
    void WriteSync(const RegisterWrite& write, uint32_t* stored);
    uint32_t ReadSync(uint32_t stored);
    uint32_t ReadSwsm(uint32_t stored);
    void WriteSwsm(const RegisterWrite& write, uint32_t* stored);
    void WriteHicr(uint32_t* stored);
    void FinishHostCommand();
    uint8_t RunHostCommand(const std::array<uint8_t, 16>& cmd, uint64_t* durationNs);
    void StartCommit();
    void StepCommit();
    void FailCommit();
    void WriteMdioCommand(uint32_t value);
    void WriteI2c(uint32_t* stored);
    uint32_t ReadI2c(uint32_t stored);
    uint32_t Links() const;
    void AddFamilyRegisters();
    void WriteEsdp(uint32_t* stored);
    uint32_t ReadEsdp(uint32_t stored);
    void WriteAnalog(uint32_t* stored);
    void WriteFdirCommand(uint32_t written, uint32_t* stored);
    void WriteSidebandControl(uint32_t value);
    void WriteSidebandData(uint32_t value);
    uint32_t SidebandRead(uint32_t key);
    void SidebandWrite(uint32_t key, uint32_t value);
    uint8_t RunFamilyCommand(const std::array<uint8_t, 16>& cmd, bool* known);
    bool MailboxRead(uint32_t offset, uint32_t* value);
    // `*request` is set to the VF whose request a write raised.
    bool MailboxWrite(uint32_t offset, uint32_t value, uint32_t* request);
    // Whether an offset is one the mailbox reads or writes answer (on some MAC type).
    static bool MailboxRegister(uint32_t offset);
    // The NVM registers a flash update reads and writes for every byte it programs (EEC, FLA),
    // kept: a whole-word access of one takes the register file's rules and hooks without the
    // mailbox's checks or the look-up. Null when absent.
    RegisterFile::Kept keptEec_ = nullptr;
    RegisterFile::Kept keptFla_ = nullptr;
    RegisterFile::Kept Kept(uint64_t offset) const {
        if (offset == profile_.eec) return keptEec_;
        if (offset == profile_.fla) return keptFla_;
        return nullptr;
    }

    // Flash path (tenx_flash_model.cpp).
    void AddFlashRegisters();
    uint32_t ReadFla(uint32_t stored);
    void StartFlaErase(uint32_t value);
    uint32_t WindowRead(uint32_t offset, unsigned width);
    void WindowWrite(uint32_t offset, unsigned width, uint32_t value);
    uint8_t RunFlashCommand(const std::array<uint8_t, 16>& cmd, uint64_t* durationNs);
    uint8_t Authenticate(uint8_t module, uint64_t* durationNs);
    void StepFlashJob();
    void StepFirmware();
    bool HostOwnsNvm();
    // Tells the machine of a rule of the hardware its driver broke (counted in Stats as well).
    void Violation(const char* what) {
        if (host_ != nullptr) host_->Violation(what);
    }

    // Inline: the receive path reads its filters' registers for every frame.
    uint32_t PlainRead(uint64_t offset, unsigned width) const {
        const uint32_t ones = width >= 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        if ((width != 1 && width != 2 && width != 4) || offset % width != 0) return ones;
        const uint32_t dword = plain_.Get(static_cast<uint32_t>(offset & ~uint64_t{3}));
        return (dword >> (8 * (offset & 3))) & ones;
    }
    uint32_t ReservedBits(uint64_t offset, unsigned width) const;
    void PlainWrite(uint64_t offset, unsigned width, uint32_t value);
    uint32_t HiRamWord(uint32_t index) const { return plain_.Get(kHiRam + 4 * index); }
    void SetHiRamWord(uint32_t index, uint32_t value) { plain_[kHiRam + 4 * index] = value; }

    const Profile& profile_;
    const uint32_t registerWindow_;  // RegisterWindowOf(profile_), looked at by every access
    ModelLock mutex_;
    RegisterFile regs_;
    PlainWords plain_;
    std::map<uint32_t, uint32_t> stuckBits_;  // params "stuck_bits": bits that always read 0
    std::array<uint8_t, 6> mac_{};
    uint32_t port_ = 0;
    bool firmwareRunning_ = true;
    bool manageability_ = false;
    int eecSizeCode_ = -1;

    // NVM.
    std::unique_ptr<SpiEeprom> eeprom_;
    std::unique_ptr<SpiBitSerial> eepromLines_;
    std::unique_ptr<SpiFlash> flash_;
    std::unique_ptr<SpiBitSerial> flashLines_;
    std::vector<uint16_t> shadow_;
    uint32_t bank_ = 0;
    bool eepromGranted_ = false;
    bool flashGranted_ = false;
    InterfaceFaults nvmInterface_;
    FrameFaults frameFaults_;
    InterruptFaults interruptFaults_;
    bool firmwareHoldsNvm_ = false;

    // EERD / EEWR.
    struct WordAccess {
        bool pending = false;
        bool done = true;
        uint64_t notBeforeNs = 0;
        uint32_t word = 0;
        uint16_t data = 0;
        bool started = false;  // EEWR: the part's write has been sent
        bool refused = false;  // EEWR: the word lies past the Shadow RAM's end
    };
    WordAccess eerd_, eewr_;

    // Commit.
    enum class CommitPhase { kIdle, kErase, kProgram, kSignature, kInvalidate };
    struct Commit {
        CommitPhase phase = CommitPhase::kIdle;
        std::vector<uint8_t> bytes;
        uint32_t target = 0;
        uint32_t next = 0;
        bool forHost = false;  // completes a host-interface command
    } commit_;

    // Semaphores.
    struct Hold {
        uint32_t bits = 0;
        uint64_t untilNs = 0;
    };
    std::vector<Hold> syncHolds_;
    uint64_t smbiUntilNs_ = 0;
    uint64_t swesmbiUntilNs_ = 0;
    uint64_t regsmpUntilNs_ = 0;
    uint32_t FirmwareHeldBits() const;

    // Host interface.
    bool hostPending_ = false;
    uint64_t hostDoneNs_ = 0;
    uint8_t hostStatus_ = 0;
    std::array<uint8_t, 16> hostCommand_{};
    std::vector<HostCommand> hostCommands_;

    // MDIO.
    std::unique_ptr<CopperPhy> phy_;
    uint32_t phyAddress_ = 0;
    std::array<uint16_t, 32> mdioAddress_{};
    uint64_t mdioBusyUntilNs_ = 0;

    // Module bus.
    I2cBitBus i2c_;
    std::unique_ptr<I2cByteDevice> moduleA0_, moduleA2_, thermal_;

    // Flash window, register erase and the firmware's flash commands.
    std::unique_ptr<FlashWindow> window_;
    uint16_t deviceId_ = 0;
    bool complementedRings_ = false;  // ring descriptors held as the complement of their words
    std::array<TxOffloadContext, 128> txContexts_{};  // each transmit queue's last offload context
    bool hostOnlyFlash_ = false;                      // FLA bit 6: the flash is the firmware's
    bool firmwareValid_ = true;
    uint8_t updateBehavior_ = 0;
    uint8_t hostReplyLength_ = 0;
    uint32_t firmwareApplies_ = 0;
    uint64_t applyAtNs_ = 0;
    bool firmwareReady_ = false;  // an authenticated firmware module waits to be applied
    struct FlashOp {
        bool erase = false;
        uint8_t opcode = 0;
        uint32_t address = 0;
        std::vector<uint8_t> data;
    };
    struct FlashJob {
        bool active = false;
        std::vector<FlashOp> ops;
        size_t next = 0;
        uint32_t checkAt = 0;  // what the flash must hold afterwards
        std::vector<uint8_t> expected;
    } flashJob_;
    // SDP pins, analog registers.
    std::unique_ptr<BypassController> bypass_;
    bool qsfpSharedBus_ = false;
    bool sharedBusHeld_ = false;
    bool autonegHeld_ = false;
    bool securityPathHeld_ = false;
    std::array<uint8_t, 256> analog_{};
    std::map<uint32_t, uint32_t> fdirFilters_;
    // What a perfect-match filter compares, as its add command found the input registers.
    struct FdirFlow {
        uint32_t source = 0, destination = 0, ports = 0, command = 0;
        // A tunnelled-frame filter's inner MAC (two words), TNI/VNI, VLAN and the masks.
        uint32_t innerMacLow = 0, innerMacHigh = 0, tni = 0, vlan = 0;
        uint32_t tunnelMask = 0, fieldMask = 0;
    };
    std::map<uint32_t, FdirFlow> fdirFlows_;  // by the filter's hash, as fdirFilters_
    // The plain (not tunnelled) flows the receive steering matches every frame against, by what
    // the frame must carry: L4 type, addresses and (with an L4 type) ports; each key's hashes in
    // order, the first the filter a walk of fdirFlows_ meets first (tenx_rx_steering.cpp).
    struct FlowKey {
        uint32_t l4 = 0, source = 0, destination = 0, ports = 0;
        auto operator<=>(const FlowKey&) const = default;
    };
    std::map<FlowKey, std::set<uint32_t>> fdirFlowIndex_;
    static bool PlainFlowKey(const FdirFlow& flow, FlowKey* key);
    void PutFdirFlow(uint32_t hash, const FdirFlow& flow);
    void EraseFdirFlow(uint32_t hash);
    bool fdirInitHeld_ = false;
    bool fdirBusy_ = false;

    // Yorva family.
    std::unique_ptr<Cs4227> cs4227_;
    std::unique_ptr<PortExpander> expander_;
    std::unique_ptr<GigabitPhy> gigabitPhy_;
    std::unordered_map<uint32_t, uint32_t> sideband_;
    uint32_t sidebandKey_ = 0;
    uint64_t sidebandBusyUntilNs_ = 0;
    uint8_t sidebandError_ = 0;
    uint32_t tokenBusyAnswers_ = 0;
    bool tokenHeld_ = false;
    uint32_t nwMngIfSel_ = 0;

    // PF/VF mailboxes.
    struct VfMailbox {
        std::array<uint32_t, 16> words{};
        bool pfLock = false, vfLock = false;
        bool vfReq = false, vfAck = false;               // the PF's notifications
        bool pfSts = false, pfAck = false, rstd = true;  // the VF's, cleared when read
        bool resetPending = false;
        uint64_t resetUntilNs = 0;
        bool flr = false;
    };
    std::array<VfMailbox, 64> vfs_;
    bool mailboxSilent_ = false;  // mailbox.no-message: the PF's message bit never reaches a VF
    // The window into the VFs' configuration space (0x11088 address, 0x1108C data), through the
    // host (host_, below).
    ConfigSpace* config_ = nullptr;
    std::string location_;
    ConfigSpace* VfConfig(uint32_t address);
    static constexpr uint32_t kNoRequest = 0xFFFFFFFF;
    RequestHook requestHook_;
    // The VF's view of its mailbox control; `consume` clears what a VF's read clears.
    uint32_t VfView(VfMailbox& m, bool consume);
    void WriteVfControl(VfMailbox& m, uint32_t value);

    // Link: the "link" param's, and a partner on the cable (wire.h).
    bool linkUp_ = false;
    bool loopbackPlug_ = false;
    // The port linked to its loopback plug.
    bool PlugLinked() const;
    // MAC loopback with the link forced up: LINKS shows a link at SpeedCode() without partner.
    bool ForcedLoopbackLink() const;
    // The copper PHY in one of its loopbacks towards the MAC (PCS 3.0 bit 14, or the system
    // interface's 30.0xC47A bit 11): its system side carries the MAC's own frames back, so the
    // MAC has a link at the PHY's fastest speed whatever the cable holds.
    bool PhyLooped() const;
    uint32_t PhyLoopSpeedCode() const;
    uint32_t SpeedCode() const;   // of LINKS bits 28-29: the partner's link, or the forced one
    uint32_t linkSpeedCode_ = 0;  // 3 (10 Gb/s) with a loopback plug
    bool linkNonStandard_ = false;

    Stats stats_;
    Wire cable_;
    // A copper PHY in its external loopback set-up links only to a loopback plug: a partner's
    // signal is not its own coming back.
    bool LinkUp() const {
        return linkUp_ && cable_.PartnerPresent() && !LinkHeldDown() && !ExternalLoopbackSetUp();
    }
    bool ExternalLoopbackSetUp() const;
    uint32_t LinkMbps() const;

    // The configuration window: the address dword as written last, and its use.
    uint32_t windowAddress_ = 0;
    uint64_t windowAccesses_ = 0;

    // The packet engine (tenx_model_packets.cpp).
    void AddPacketRegisters();
    void Transmit(uint32_t queue);
    bool Looped();
    // A frame turned back to the port, through the frame faults.
    void Receive(const std::vector<uint8_t>& frame);
    void ReceiveOne(const std::vector<uint8_t>& frame, bool crcError);
    // The VFs' pools (tenx_vf_switch.cpp): the pool a destination address belongs to (-1 for
    // none), whether a queue's frame is switched to another pool, the receive queues a frame may
    // take, and the other address of an aliased receive buffer control (0 for none).
    int DestinationPool(const std::vector<uint8_t>& frame);
    bool SwitchedToAnotherPool(uint32_t queue, const std::vector<uint8_t>& frame);
    void PoolQueues(const std::vector<uint8_t>& frame, uint32_t* first, uint32_t* end);
    static uint32_t BufferControlAlias(uint32_t dword);
    bool ApplySwitchFault(const std::string& spec);
    bool poolsIgnored_ = false;
    // The queue a receive filter picks for the frame, -1 when none does (tenx_rx_pools.cpp).
    int32_t SteeredQueue(const std::vector<uint8_t>& frame);
    int32_t PoolQueue(const std::vector<uint8_t>& frame);
    // The queues of one pool in the layout MRQC chooses.
    uint32_t QueuesPerPool();
    int32_t EthertypeFilter(const std::vector<uint8_t>& frame);
    // The advanced write-back's word-0 bits that name the ethertype filter the frame matched.
    uint32_t EthertypeFilterBits(const std::vector<uint8_t>& frame);
    // The congestion-management tag of the queue, when the port inserts one.
    void InsertCmTag(std::vector<uint8_t>* frame, uint32_t queue);
    // The NFS bit of the advanced write-back's first word, when the frame is one.
    uint32_t NfsPacketType(const std::vector<uint8_t>& frame);
    int32_t TrafficClass(const std::vector<uint8_t>& frame);
    // The receive checksum checks' status and errors-byte bits and the advanced write-back's
    // packet type for a frame.
    struct ChecksumBits {
        uint32_t status = 0, errors = 0, packetType = 0;
    };
    ChecksumBits Checksums(const std::vector<uint8_t>& frame);
    // Where a received frame's IPv4 header starts behind its VLAN tags and the custom L2 tag
    // (CTSL2) or SIA header the tag registers describe; 0 when no IPv4 header follows.
    size_t IpHeaderOffset(const std::vector<uint8_t>& frame);
    // The same for an IPv4 or IPv6 header: its offset and ethertype (0x0800 or 0x86DD), or 0
    // and 0 when neither follows.
    size_t L3HeaderOffset(const std::vector<uint8_t>& frame, uint16_t* type);
    // Writes a frame into the next descriptor of receive queue q (a full ring counts it missed);
    // extra: the write-back's security and coalescing bits (advanced descriptors only).
    struct ReceiveExtra {
        uint32_t packetType = 0, status = 0, coalesced = 0;
        uint32_t rssType = 0, rssHash = 0;  // rssType 0: no RSS hash in the write-back
    };
    void Deliver(uint32_t q, const std::vector<uint8_t>& frame, bool crcError,
                 const ReceiveExtra& extra);
    // Receive classification (tenx_rx_steering.cpp): whether the address filters take a frame,
    // and the queue the five-tuple, Steerwell or RSS rules pick for it (none: not picked).
    bool AddressAccepted(const std::vector<uint8_t>& frame);
    struct RxSteering {
        bool picked = false;
        uint32_t queue = 0;
        uint32_t rssHash = 0, rssType = 0;  // rssType 0: no RSS hash
        bool rssReported = false;           // the write-back carries the hash
    };
    RxSteering SteerReceive(const std::vector<uint8_t>& frame);
    // Tunnelled frames (tenx_tunnels.cpp): the queue of the cloud filter that takes a received
    // one, the checks of its inner frame in place of the outer one's, and the inner checksums a
    // transmitted one's descriptors ask for. Each answers false for a frame it does not concern.
    bool TunnelQueue(const std::vector<uint8_t>& frame, uint32_t* queue);
    bool TunnelChecksums(const std::vector<uint8_t>& frame, ChecksumBits* bits);
    bool FillTunnelChecksums(std::vector<uint8_t>* frame, uint32_t command, uint32_t options);
    Host* host_ = nullptr;

    // The engines that work on whole frames and flows (tenx_model_engines.cpp): segmentation,
    // MAC and IP security, the FC CRC on transmit; the security checks, FCoE redirection and
    // receive coalescing on receive.
    struct TxFrame {
        uint32_t command = 0, options = 0;  // the data descriptors' words 2 and 3, ORed
        std::array<uint32_t, 4> context{};  // the queue's offload context
    };
    std::vector<std::vector<uint8_t>> TransmitEngines(std::vector<uint8_t> frame,
                                                      const TxFrame& tx);
    ReceiveExtra SecurityChecks(const std::vector<uint8_t>& frame);
    // The queue FCoE redirection gives the frame, or -1 when it takes no part.
    int32_t FcoeQueue(const std::vector<uint8_t>& frame);
    // True when the frame joined (or opened) a coalescing context of queue q.
    bool Coalesce(uint32_t q, const std::vector<uint8_t>& frame);
    void FlushCoalesced();
    void AddEngineRegisters();
    std::array<std::array<uint32_t, 4>, 128> txContextWords_{};
    bool securedInFlight_ = false;  // the frame turned back went out through MAC security
    struct CoalescingContext {
        uint32_t queue = 0;
        std::vector<uint8_t> frame;
        uint32_t nextSequence = 0;
        uint32_t segments = 0;
    };
    std::vector<CoalescingContext> coalescing_;
    PacketStats packets_;

    // The time-sync clock and the IP-security tables (tenx_model_offloads.cpp).
    void AddOffloadRegisters();
    void AddInterruptRegisters();  // tenx_interrupt_model.cpp
    // The clock counts only when something sees it or changes how it counts: its registers
    // catch it up when they are read or written, and so does a write to its increment or its
    // stop bit, first, so the time before the write counts at the old rate.
    void AdvanceSystemTime(uint64_t now);
    void BeforePlainWrite(uint32_t dword);
    uint64_t systim_ = 0;
    uint64_t systimNs_ = 0;     // virtual time the clock has counted to
    uint64_t systimTicks_ = 0;  // ticks of the period under way
    uint32_t systimHighLatch_ = 0;
    uint64_t timeAdjustments_ = 0;
    std::array<std::array<uint32_t, 5>, 1024> ipsecTx_{};
    std::array<std::array<uint32_t, 4>, 128> ipsecRxIp_{};
    std::array<std::array<uint32_t, 2>, 1024> ipsecRxSpi_{};
    std::array<std::array<uint32_t, 6>, 1024> ipsecRxKey_{};

    // The fan and over-temperature inputs, the packet buffers with their ECC switch, the
    // wake-up filters, the time stamps and the link's timing (tenx_model_health.cpp).
    bool ParseHealthParams(const nlohmann::json& params, std::string* error);
    // True when the fault is one of these; *taken: it was well formed and is in place.
    bool ApplyHealthFault(const std::string& spec, bool* taken, std::string* error);
    void AddHealthRegisters();
    uint32_t ReadFanPin(uint32_t esdp, uint32_t stored) const;
    uint32_t HealthStatusBits() const;
    void PacketBufferCommand(bool transmit, uint32_t control);
    void StampFrame(const std::vector<uint8_t>& frame, bool transmit);
    struct BufferWord {
        uint32_t value;
        bool ecc;  // written with the ECC switch on
    };
    std::unordered_map<uint32_t, BufferWord> packetBuffer_[2];  // receive, transmit
    bool hasFan_ = false, fanFailed_ = false, fanPinOutput_ = false;
    bool overheated_ = false;
    uint32_t bufferStuckBits_ = 0;
    bool eccIgnored_ = false, noRxStamp_ = false;
    bool txNeverDone_ = false;  // the transmitter takes no descriptor
    void WakeUpOnFrame(const std::vector<uint8_t>& frame);
    bool wakeAllFilters_ = false, wakeNone_ = false;
    // The link's delay after a reset and its flaps.
    uint32_t LinkChangesBy(uint64_t now) const;
    bool LinkHeldDown() const;
    void RestartLinkTiming();
    void TrackLinkChanges(uint64_t now);
    uint64_t linkDelayNs_ = 0, linkResetNs_ = 0;
    uint32_t linkFlaps_ = 0, linkChangesSeen_ = 0;
};

// A function of the model for a machine description, as the example machine holds it.
nlohmann::json TenxExampleFunction(const Profile& profile, const char* location, const char* mac);

// The registry entries of the models (create, makeImage, example).
std::vector<ModelInfo> TenxModels();

}  // namespace sim::dev::tenx
