// Capture files of the simulated wire: the frames a port's cable or loopback carries, each with
// the virtual-clock time it crossed, in the pcap format packet analysers read (Ethernet link
// type, nanosecond time stamps, no FCS: the models do not carry it). Written through libpcap,
// which nothing else includes.
//
// A function's "capture" parameter names the file (wire.h). Every port of a process that names
// the same file writes into one capture; the file is made anew when the first frame crosses in
// the process, so a process that carries no frame (simctl list, a test that sends nothing)
// leaves the last capture as it was. The file is taken when it is checked, as the machine loads:
// an existing one is opened then (never through a link, and only a regular file), a missing one
// is made at the first frame in the directory opened then, only where nothing has appeared by
// that name meanwhile. What the name leads to later (a link to machine.json put there while a
// pass waits for its port) is never written. The time stamps are the machine's clock, which starts
// at 0 with each process: the first frame shows close to 1970-01-01 00:00:00.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct pcap;
struct pcap_dumper;

namespace sim {

// One pcap file being written; every frame is on disk when Write returns.
class PcapWriter {
  public:
    static constexpr uint32_t kSnapLength = 262144;  // whole frames, the largest a test builds

    PcapWriter() = default;
    ~PcapWriter();
    PcapWriter(const PcapWriter&) = delete;
    PcapWriter& operator=(const PcapWriter&) = delete;

    // Creates the file (an existing one is replaced); false with a message naming it.
    bool Open(const std::string& path, std::string* error);
    // The same into a stream opened for writing at its start, which the writer then owns (closed
    // on failure as well); `path` names it in the message.
    bool Open(std::FILE* file, const std::string& path, std::string* error);
    // One frame, stamped `ns` nanoseconds after the clock's start; false when it was not written.
    bool Write(const uint8_t* frame, size_t length, uint64_t ns);
    void Close();
    bool open() const { return dumper_ != nullptr; }

  private:
    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
};

// The capture of the ports of this process that name one file.
class FrameCapture {
  public:
    // The capture into `path` (absolute) of this process, taken as it stands now: the file held
    // open when it exists (a regular file, not a link), else its directory, in which it is made
    // with the first frame. A capture of this process into `path` already is taken as it is.
    // Null with a message naming the file when it cannot be taken so. The caller keeps it for
    // as long as ports may attach to it.
    static std::shared_ptr<FrameCapture> Take(const std::string& path, std::string* error);
    // The file's device and inode when it was there as it was taken.
    bool Identity(uint64_t* device, uint64_t* inode) const;
    // The capture into `path` (absolute), shared with the other ports that name it, for the port
    // at `location`; Detach when the port goes. One taken before (Take) is used as it was taken;
    // else it is taken now (a failure is reported at its first frame, as the file is then not
    // written).
    static std::shared_ptr<FrameCapture> Attach(const std::string& path,
                                                const std::string& location);
    void Detach(const std::string& location);
    bool HeldBy(const std::string& location);
    // A frame that crossed at `ns`. A file that cannot be made is reported once on standard
    // error; its frames are then not recorded.
    void Record(const std::vector<uint8_t>& frame, uint64_t ns);
    const std::string& path() const { return path_; }

    explicit FrameCapture(std::string path) : path_(std::move(path)) {}
    ~FrameCapture();
    FrameCapture(const FrameCapture&) = delete;
    FrameCapture& operator=(const FrameCapture&) = delete;

  private:
    bool TakeFile(std::string* error);
    // The stream the first frame starts the file on; null with a message.
    std::FILE* StartFile(std::string* error);
    std::string path_;
    int file_ = -1;       // the file as taken, when it was there
    int directory_ = -1;  // else the directory it is made in
    std::string name_;    // its name there
    std::string takeError_;
    std::mutex mutex_;
    std::multiset<std::string> ports_;
    PcapWriter writer_;
    bool failed_ = false;
};

// Whether a port at `location` of this process holds the capture into `path`: how simctl tells
// that the function's model carries frames.
bool CaptureHeld(const std::string& path, const std::string& location);

}  // namespace sim
