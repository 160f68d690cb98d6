// Running tshark over a capture and reading what it decoded (dgntshark.h).
#include "tests/dgn/dgntshark.h"

#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/temp_root.h"

namespace dgntshark {

const std::vector<std::string> kFields = {
    "frame.protocols",
    "frame.len",
    "eth.dst",
    "eth.type",
    "eth.len",
    "vlan.id",
    "vlan.priority",
    "vlan.etype",
    "llc.type",
    "ip.len",
    "ip.proto",
    "ip.checksum.status",
    "ipv6.plen",
    "ipv6.nxt",
    "tcp.srcport",
    "tcp.dstport",
    "tcp.hdr_len",
    "tcp.len",
    "tcp.checksum.status",
    "udp.srcport",
    "udp.dstport",
    "udp.length",
    "udp.checksum.status",
    "sctp.srcport",
    "sctp.dstport",
    "sctp.chunk_type",
    "sctp.chunk_length",
    "sctp.checksum.status",
    "ah.spi",
    "esp.spi",
    "gre.proto",
    "gre.key",
    "vxlan.vni",
    "ptp.v2.messagetype",
    "ptp.v2.messagelength",
    "ptp.v2.versionptp",
    "fcoe.sof",
    "fcoe.eof",
    "fcoe.crc.status",
    "fc.r_ctl",
    "fc.d_id",
    "fc.s_id",
    "macc.opcode",
    "macc.pause_time",
    "macc.cbfc.enbv",
    "rpc.msgtyp",
    "_ws.malformed",
    "_ws.expert.severity",
    "_ws.expert.message",
};

namespace {

const std::string kEmpty;

// The checksum and CRC verdicts tshark gives (1: good, 0: bad, 2: not verified).
const char* const kChecksumFields[] = {"ip.checksum.status", "tcp.checksum.status",
                                       "udp.checksum.status", "sctp.checksum.status",
                                       "fcoe.crc.status"};
// The expert infos of error severity (a bad checksum, a malformed packet).
constexpr long kErrorSeverity = 0x00800000;

std::vector<std::string> Split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by)) parts.push_back(part);
    if (!text.empty() && text.back() == by) parts.push_back("");
    return parts;
}

}  // namespace

const std::string& Decoded::operator[](const std::string& name) const {
    auto it = fields.find(name);
    return it == fields.end() ? kEmpty : it->second;
}

std::string Tshark(std::string* why) {
    const std::string path = testsupport::FindProgram("tshark");
    if (path.empty()) {
        *why =
            "tshark is not installed (scripts/bootstrap installs it): the frames are not read back";
        return "";
    }
    testsupport::TempDir scratch;
    const testsupport::ProgramResult r =
        testsupport::RunProgram({path, "--version"}, scratch.path());
    if (r.status != 0) {
        *why = "tshark does not run here (" + r.err + "): the frames are not read back";
        return "";
    }
    return path;
}

bool Decode(const std::string& tshark, const std::string& capture,
            const std::vector<std::string>& decodeAs, std::vector<Decoded>* frames,
            std::string* why) {
    // No name resolution, no FCS (the capture carries none), every checksum tshark knows
    // verified, no TCP sequence analysis (test frames are no connection), and what the offload
    // frames send to TCP port 23 is their payload pattern, not a terminal session. Nor is a TCP or
    // UDP payload of 535 bytes of the incrementing pattern a classic STUN message, which is what
    // tshark guesses when no dissector owns the ports: its first bytes 00 01 02 03 read as a
    // binding request whose length field (0x0203) counts the 515 bytes behind a 20-byte header,
    // and the pattern after them, read as attributes, runs past the datagram's end and has tshark
    // call a well-formed frame malformed.
    std::vector<std::string> args = {tshark,
                                     "-r",
                                     capture,
                                     "-n",
                                     "-o",
                                     "eth.fcs:Never",
                                     "-o",
                                     "ip.check_checksum:TRUE",
                                     "-o",
                                     "tcp.check_checksum:TRUE",
                                     "-o",
                                     "udp.check_checksum:TRUE",
                                     "-o",
                                     "sctp.checksum:CRC 32c",
                                     "-o",
                                     "tcp.analyze_sequence_numbers:FALSE",
                                     "--disable-protocol",
                                     "telnet",
                                     "--disable-heuristic",
                                     "classicstun_udp",
                                     "--disable-heuristic",
                                     "classicstun_tcp",
                                     "-T",
                                     "fields",
                                     "-E",
                                     "separator=/t",
                                     "-E",
                                     "occurrence=a",
                                     "-E",
                                     "aggregator=,"};
    for (const std::string& rule : decodeAs) {
        args.push_back("-d");
        args.push_back(rule);
    }
    for (const std::string& field : kFields) {
        args.push_back("-e");
        args.push_back(field);
    }
    testsupport::TempDir scratch;
    const testsupport::ProgramResult r = testsupport::RunProgram(args, scratch.path());
    if (r.status != 0) {
        *why = "tshark failed (" + std::to_string(r.status) + "): " + r.err;
        return false;
    }
    frames->clear();
    for (const std::string& line : Split(r.out, '\n')) {
        if (line.empty()) continue;
        const std::vector<std::string> values = Split(line, '\t');
        Decoded d;
        for (size_t i = 0; i < kFields.size(); ++i)
            d.fields[kFields[i]] = i < values.size() ? values[i] : "";
        frames->push_back(std::move(d));
    }
    return true;
}

std::string Verdicts(const Decoded& frame, bool partialChecksums) {
    std::string failures;
    if (!frame["_ws.malformed"].empty() ||
        frame["frame.protocols"].find("_ws.malformed") != std::string::npos)
        failures += "tshark finds the frame malformed\n";
    const std::vector<std::string> severities = Split(frame["_ws.expert.severity"], ',');
    const std::vector<std::string> messages = Split(frame["_ws.expert.message"], ',');
    for (size_t i = 0; i < severities.size(); ++i) {
        if (std::strtol(severities[i].c_str(), nullptr, 0) < kErrorSeverity) continue;
        const std::string message = i < messages.size() ? messages[i] : "?";
        // The checksums the adapter is still to fill in are judged by the caller.
        if (partialChecksums && (message.find("checksum") != std::string::npos ||
                                 message.find("Checksum") != std::string::npos))
            continue;
        failures += "tshark: " + message + "\n";
    }
    if (partialChecksums) return failures;
    for (const char* field : kChecksumFields)
        for (const std::string& status : Split(frame[field], ','))
            if (!status.empty() && status != "1" && status != "2")
                failures += std::string(field) + " is " + status + " (bad)\n";
    return failures;
}

std::string Mismatches(const Decoded& frame, const std::map<std::string, std::string>& expected) {
    std::string failures;
    for (const auto& [name, value] : expected) {
        // "A,...": the first occurrences are these, others may follow.
        const size_t open = value.size() >= 4 && value.compare(value.size() - 4, 4, ",...") == 0
                                ? value.size() - 4
                                : std::string::npos;
        if (open != std::string::npos && frame[name].compare(0, open, value, 0, open) == 0 &&
            (frame[name].size() == open || frame[name][open] == ','))
            continue;
        if (frame[name] != value)
            failures += name + " is \"" + frame[name] + "\", not \"" + value + "\"\n";
    }
    return failures;
}

}  // namespace dgntshark
