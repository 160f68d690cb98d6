// The pcap writer and the process's captures by file (capture.h).
#include "platform/sim/capture.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <map>

#include "platform/base/regular_file.h"

namespace sim {

PcapWriter::~PcapWriter() {
    Close();
}

bool PcapWriter::Open(const std::string& path, std::string* error) {
    Close();
    dead_ = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, static_cast<int>(kSnapLength),
                                                 PCAP_TSTAMP_PRECISION_NANO);
    if (dead_ == nullptr) {
        if (error) *error = path + ": libpcap cannot start a capture";
        return false;
    }
    // Opened as every file a program writes: a FIFO without a reader would hold the port's
    // first frame in the open for good.
    std::string why;
    std::FILE* file = plat::OpenRegularFile(path, "wb", &why);
    dumper_ = file != nullptr ? pcap_dump_fopen(dead_, file) : nullptr;
    if (dumper_ == nullptr) {
        if (error)
            *error =
                file == nullptr ? why : path + ": cannot be written (" + pcap_geterr(dead_) + ")";
        if (file != nullptr) std::fclose(file);
        pcap_close(dead_);
        dead_ = nullptr;
        return false;
    }
    return true;
}

bool PcapWriter::Write(const uint8_t* frame, size_t length, uint64_t ns) {
    if (dumper_ == nullptr) return false;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    // In a file of nanosecond precision this field holds the nanoseconds.
    header.ts.tv_usec = static_cast<suseconds_t>(ns % 1'000'000'000);
    const size_t kept = length < kSnapLength ? length : kSnapLength;
    header.caplen = static_cast<bpf_u_int32>(kept);
    header.len = static_cast<bpf_u_int32>(length);
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame);
    // On disk at once: a process that is killed part-way leaves the frames it sent.
    return pcap_dump_flush(dumper_) == 0;
}

void PcapWriter::Close() {
    if (dumper_ != nullptr) pcap_dump_close(dumper_);
    if (dead_ != nullptr) pcap_close(dead_);
    dumper_ = nullptr;
    dead_ = nullptr;
}

namespace {

// The captures of the process by file. Never destroyed: models of the process machine outlive
// the statics.
struct Captures {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FrameCapture>> byPath;
};
Captures& AllCaptures() {
    static Captures* captures = new Captures;
    return *captures;
}

}  // namespace

std::shared_ptr<FrameCapture> FrameCapture::Attach(const std::string& path,
                                                   const std::string& location) {
    Captures& all = AllCaptures();
    std::lock_guard<std::mutex> hold(all.mutex);
    std::erase_if(all.byPath, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<FrameCapture> capture = all.byPath[path].lock();
    if (!capture) {
        capture = std::make_shared<FrameCapture>(path);
        all.byPath[path] = capture;
    }
    std::lock_guard<std::mutex> own(capture->mutex_);
    capture->ports_.insert(location);
    return capture;
}

void FrameCapture::Detach(const std::string& location) {
    std::lock_guard<std::mutex> hold(mutex_);
    auto it = ports_.find(location);
    if (it != ports_.end()) ports_.erase(it);
}

bool FrameCapture::HeldBy(const std::string& location) {
    std::lock_guard<std::mutex> hold(mutex_);
    return ports_.count(location) != 0;
}

void FrameCapture::Record(const std::vector<uint8_t>& frame, uint64_t ns) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (failed_) return;
    if (!writer_.open()) {
        std::string error;
        if (!writer_.Open(path_, &error)) {
            failed_ = true;
            std::fprintf(stderr, "capture %s; its frames are not recorded\n", error.c_str());
            return;
        }
    }
    if (!writer_.Write(frame.data(), frame.size(), ns)) {
        failed_ = true;
        std::fprintf(stderr, "capture %s: a frame could not be written; the rest are not\n",
                     path_.c_str());
    }
}

bool CaptureHeld(const std::string& path, const std::string& location) {
    Captures& all = AllCaptures();
    std::lock_guard<std::mutex> hold(all.mutex);
    auto it = all.byPath.find(path);
    if (it == all.byPath.end()) return false;
    std::shared_ptr<FrameCapture> capture = it->second.lock();
    return capture && capture->HeldBy(location);
}

}  // namespace sim
