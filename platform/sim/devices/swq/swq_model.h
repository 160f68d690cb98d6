// Model "swq-host": one PCIe function of the chip maker's switch host interface, as the
// switch-host adapter module sees it.
//
// What it models:
// - PCI: vendor 0x7A5C, device 0x3D40, 0x3D41 or 0x3D42 (the PF on a PEP of QSFP, SFP or backplane
//   ports) or 0x3D48 (the VF), class 0x020000; memory BARs
//   in this order: the register BAR (4 MiB), the MSI-X BAR (8 KiB, which the module maps and
//   the model leaves empty) and the switch's global window BAR4 (64 MiB); the PCIe capability
//   at 0x70 (its link words where the chip code reads them: the trained link follows
//   "link_status" of the description), the MSI-X capability at 0xB0 and a VPD capability.
// - MSI-X: 256 vectors, their table among the registers at 0x11000 (4 registers a vector:
//   address low and high, data, vector control), their pending bits at 0x11400; the machine
//   holds both (interrupts.h). Each vector has a moderator register (0x12400 + v, 768 of
//   them): writing it with bit 31 set raises the vector at once (a software interrupt), the
//   rest of the word is kept. Faults: interrupt.no-message (nothing is raised) and
//   interrupt.masked-vector=<v> (vector v, 0..31, is never raised). Nothing else raises an
//   interrupt: the queues, the mailboxes and the switch do not.
// - The register BAR (register numbers; swq_regs_model.cpp): register 0 bit 2 set (read only)
//   when the function may use the global window; register 1 bit 2 the switch loopback; the MAC
//   address words 0x28/0x29 the switch manager leaves (param "mac"; none without it); the three
//   fault blocks (8, 16, 28: address low and high, detail, function word with bit 15 valid, bit 14
//   the PF, the type in bits 0-7), freed by writing bit 15 of the function word; DMA control 0x20C3
//   (bit 0 transmit unit, bit 4 receive unit, 0x20000000 the data-path reset, which clears every
//   queue's registers); 0x20C4 bit 13 (the switch is ready for the host); 0x13000 bit 8 (the
//   chip left reset); register 0x1886A nonzero when the switch manager is emulated. Every other
//   register holds what is written to it.
// - The DMA engine (swq_queues_model.cpp), 256 queues, 64 registers apart: transmit ring at
//   0x8000/0x8001, length 0x8002, head 0x8004, tail 0x8005, descriptor control 0x8006 (bit 14
//   enable, bit 28 push mode), owner 0x8007 (bits 0-6), cache location 0x800C (from reset
//   (q << 3) | 0x50000); receive ring at 0x4000/0x4001, length 0x4002, head 0x4004, tail 0x4005,
//   queue control 0x4006 (bit 0 enable), buffer size 0x4009 (bits 0-7 x 256 bytes); source glorts
//   0x400E and 0x800D. The ring bases keep bits 31-7 (bits 6-0 reserved, read 0), the ring lengths
//   bits 19-7, the source glorts bits 15-0; the counters below are read only. A tail
//   write (or an enable of the unit or the queue) sends every 16-byte descriptor from the head
//   to the tail at once: one descriptor is one frame (bytes 0-7 buffer, 8-9 length, 10-11 a VLAN
//   tag), written back with the done bit (byte 15 bit 7); byte 15 bit 2 fills in an IPv4 frame's
//   header and TCP/UDP checksums, bit 3 cuts a TCP frame into segments of the MSS of bytes 12-13
//   (frame_segmentation.h; frames.no-checksum-insert: neither). With the switch loopback on the
//   frame comes back to the receive queue of the same number, otherwise it goes on to the switch
//   (and down the cable of "peer"; frames from the cable arrive on receive queue 0). A frame
//   fills the 32-byte descriptor at the receive head while the head is not the tail and the unit
//   and the queue are on: status bit 0 done, bit 1 end of packet, bit 3 an IPv4 header checksum
//   checked, bit 15 that checksum bad or a CRC error (frames.checksum-blind: every checked
//   checksum reported good); bytes
//   12-13 the length, 14-15 the VLAN (the tag is not in the frame; frames.no-vlan-strip leaves it
//   there and writes back none). A tagged frame whose VLAN bit of the VLAN table (0x14000)
//   is clear is refused (frames.vlan-leak: none is). In push mode (bit 28) the tail is not looked
//   at: writing the fourth word of descriptor i in the queue's window (0x40000 + 1024q + 4i to + 3,
//   i below 256) sends it at once, the done bit going to the ring's descriptor i. A descriptor or
//   buffer that is not memory is recorded in fault block 8 (type 1 read, 2 write; detail the
//   queue). Counters, free-running: per queue transmit packets 0x8009 and bytes 0x800A/0x800B (48
//   bits), receive packets 0x400A, drops 0x400B and bytes 0x400C/0x400D; eight global counters
//   0x3800-0x3807 (swq_host.h names them).
// - Receive-side scaling (swq_rx_steering.cpp): with RSS control 0x2100 on, a PF frame's
//   Toeplitz hash under the key 0x800-0x809 picks its receive queue from the redirection table
//   0x1000-0x101F, and its hash and RSS type go into the write-back (bytes 4-7, bits 0-3 of
//   byte 0); frames.rss-wrong-queue puts it one queue further on.
// - The mailboxes (swq_mailbox_model.cpp): the PF/VF mailbox of VF n (control 0x18800 + n,
//   memory 0x18000 + 16n) and the switch-manager mailbox (control 0x18842, the PF's window at
//   0x18600, the switch manager's at 0x18400), with the switch manager behind it answering the
//   PF's version negotiation and its requests (the logical-port map of param "glort_map");
//   faults "sm.malformed", "sm.error" and "sm.bad-version" make it answer badly once.
// - A virtual function (swq_vf_model.cpp): a function of the VF device id with params "pf" (the
//   PF's location) and "vf" (its number) whose registers map onto the PF's: its mailbox, its
//   loopback, and its queues, the PF queues the PF assigned to it; a VF reset sets the PF's reset
//   event bit of the VF. Fault "mailbox.corrupt" damages the words it writes into its mailbox.
// - The SPI controller of the global window (data out 0xC26, data in 0xC27, header 0xC28,
//   control 0xC29, register numbers): a control write with a command shifts the header (1, 2
//   or 4 bytes, most significant first), then data bytes full duplex (1, 2 or 4; the first byte
//   out is the most significant of those used, the first byte in lands likewise), and releases
//   chip select when asked. Behind it a generic SPI NOR part (spi_flash.h) on the memory
//   "flash" when the function has one.
// - The controller's busy bit (control bit 21): a command takes its setup time and its bytes
//   on the SPI clock (params "spi_clock_mhz", default 25); data shifted in shows in the data-in
//   register once it is done; a command written while the controller is busy is lost, and so is
//   one written while the host does not hold the flash semaphore (both a violation, Host).
// - The flash semaphore 0x800 (bit 0), shared with the switch's own agent: params
//   "flash_agent" {"period_ms", "hold_ms", "first_ms"} make the agent take it for hold_ms in
//   every period_ms (from first_ms after the machine loads, default period_ms) when it is free
//   or as soon as the host gives it back; a host claim (writing 1) while the agent holds it does
//   not take it. The agent does not touch the flash.
// - Every other register of the global window, the mask pair 0x442/0x443 among them, holds what
//   is written to it.
// - VPD: the capability's address/flag and data dwords; a read of a dword (flag clear) completes
//   at once with the dword of the VPD image and the flag set. Writes through VPD are ignored.
// - Faults (machine.json "faults", simctl fault) on the memory "flash": the part's stuck-busy,
//   refuse-write-enable, program-no-effect, power-cut=<n> and kill=<n> (the process that
//   updates it is killed after its n-th program or erase); no-grant (the agent holds the
//   semaphore for good); interface-busy (the controller stays busy and runs nothing more);
//   refuse-command (commands complete at once without reaching the part). The receive path
//   takes the "frames." faults (frame_faults.h: the frame faults, checksum-blind,
//   no-checksum-insert, no-vlan-strip, vlan-leak and rss-wrong-queue), the cable "wire.drop"
//   and "wire.corrupt";
//   "dma.busy" shows DMA pending in DMA control for good, "reset.stuck" keeps the chip in its
//   reset (0x13000 bit 8 clear), "queue.stuck" keeps an enabled queue enabled (transmit
//   descriptor control bit 14, receive queue control bit 0); "link.down" takes the PCIe link
//   down (width and speed 0) and "link.up" trains it again, as the next open reads it.
//   params "stuck_bits" (model_params.h): bits of register-BAR registers that always read 0.
// - Images (makeImage "flash", simctl image swq-host flash FILE): the switch NVM of
//   swq_nvm_image.h from the function's params. The example function (at 0000:21:00.0) is PEP 0's
//   PF with a 1 MiB MX25L part.
//
// What it does not model: the controller's clock field (the SPI clock is a parameter),
// interrupt causes (queue and mailbox interrupts), the moderators' timing, the PVID updates a
// switch manager may send on its own, L4 checksum checks, the head write-back word (no register
// gives the chip its address), receive filters by address, and what the switch does with the
// parked mask pair. Frames take their wire time at the fabric's rate, in the switch loopback too.
//
// machine.json:
//   memories: "flash": {"part": <SPI flash part>} (optional)
//   params:   "mac", "etrack", "nvm_version", ... of swq_nvm_image.h (for makeImage)
//             "spi_clock_mhz", "flash_agent" (above)
//             "bar4": the function may use the global window (default true)
//             "sm_emulated": value of register 0x1886A (default 0)
//             "peer": the location of the port at the other end of the cable
//             "glort_map": the switch manager's logical-port map for the PF (default 0xFFC05000)
//             "pf", "vf": a virtual function's PF and number (above)
//             "vpd": the VPD image as a hex string (default: an identifier, VP "0"+0, and an end
//             tag)
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>

#include "platform/sim/device.h"

namespace sim::dev {

namespace swq {
constexpr const char* kModelName = "swq-host";
constexpr uint32_t kRegisterBarSize = 4u << 20;
constexpr uint32_t kMsixBarSize = 8u << 10;
constexpr uint32_t kMsixVectors = 256;
constexpr uint32_t kGlobalBarSize = 64u << 20;
// The switch host interface's functions, as the hardware's description gives them: the PF on a
// PEP with QSFP, SFP or backplane ports, and the virtual function.
constexpr uint16_t kDevicePfQsfp = 0x3D40;
constexpr uint16_t kDevicePfSfp = 0x3D41;
constexpr uint16_t kDevicePfBackplane = 0x3D42;
constexpr uint16_t kDeviceVf = 0x3D48;
}  // namespace swq

// A function entry of this model for a machine.json, without its location and memories.
nlohmann::json SwqExampleFunction(uint16_t deviceId);
// The flash part of a function of this model (null for another model or without flash).
class SpiFlash;
SpiFlash* SwqFlash(Device* device);
ModelInfo SwqModel();

}  // namespace sim::dev
