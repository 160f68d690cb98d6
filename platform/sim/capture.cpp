// The pcap writer and the process's captures by file (capture.h).
#include "platform/sim/capture.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/base/regular_file.h"

namespace sim {

PcapWriter::~PcapWriter() {
    Close();
}

bool PcapWriter::Open(const std::string& path, std::string* error) {
    // Opened as every file a program writes: a FIFO without a reader would hold the port's
    // first frame in the open for good.
    std::string why;
    std::FILE* file = plat::OpenRegularFile(path, "wb", &why);
    if (file == nullptr) {
        // The other Open closes the previous capture itself; closing here as well means a failed
        // Open leaves the writer closed on either route.
        Close();
        if (error) *error = why;
        return false;
    }
    return Open(file, path, error);
}

bool PcapWriter::Open(std::FILE* file, const std::string& path, std::string* error) {
    Close();
    std::string why;
    // A handle without a device behind it: it only carries the link type, snap length and time
    // stamp precision that pcap_dump_fopen puts in the file header.
    dead_ = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, static_cast<int>(kSnapLength),
                                                 PCAP_TSTAMP_PRECISION_NANO);
    if (dead_ == nullptr) {
        if (error) *error = path + ": libpcap cannot start a capture";
        if (file != nullptr) std::fclose(file);
        return false;
    }
    if (file == nullptr) why = path + ": cannot be written";
    dumper_ = file != nullptr ? pcap_dump_fopen(dead_, file) : nullptr;
    if (dumper_ == nullptr) {
        // The text of pcap_geterr lives inside dead_, so the message is built before pcap_close.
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

// With ns = 1'500'000'000 the stamp is tv_sec 1 and tv_usec 500'000'000.
bool PcapWriter::Write(const uint8_t* frame, size_t length, uint64_t ns) {
    if (dumper_ == nullptr) return false;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    // In a file of nanosecond precision this field holds the nanoseconds.
    header.ts.tv_usec = static_cast<suseconds_t>(ns % 1'000'000'000);
    // A frame longer than kSnapLength is cut to it, while len still tells its full length.
    const size_t kept = length < kSnapLength ? length : kSnapLength;
    header.caplen = static_cast<bpf_u_int32>(kept);
    header.len = static_cast<bpf_u_int32>(length);
    // pcap_dump returns nothing, so a failed write shows only in the result of the flush below.
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, frame);
    // On disk at once: a process that is killed part-way leaves the frames it sent.
    return pcap_dump_flush(dumper_) == 0;
}

// Closing the dumper also closes the stream it was given. The null pointers make a second Close
// harmless, which Open and the destructor rely on.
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
    // Guards byPath. Where both are needed, this mutex is taken before a capture's own mutex_; the
    // opposite order could deadlock. The map holds weak pointers, so an entry does not keep its
    // capture alive.
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<FrameCapture>> byPath;
};
Captures& AllCaptures() {
    static Captures* captures = new Captures;
    return *captures;
}

}  // namespace

FrameCapture::~FrameCapture() {
    if (file_ >= 0) ::close(file_);
    if (directory_ >= 0) ::close(directory_);
}

// Success leaves just one descriptor open: file_ for an existing file, directory_ for a missing
// one. Failure can leave either open, for the destructor or Attach to close.
bool FrameCapture::TakeFile(std::string* error) {
    const size_t slash = path_.rfind('/');
    if (path_.empty() || path_[0] != '/' || slash + 1 >= path_.size()) {
        *error = path_ + ": not the absolute path of a file";
        return false;
    }
    // "/tmp/a.pcap" gives "/tmp" and "a.pcap", and "/a.pcap" gives "/" and "a.pcap". A path ending
    // in a slash was refused above, as it leaves no name.
    const std::string dir = slash == 0 ? "/" : path_.substr(0, slash);
    name_ = path_.substr(slash + 1);
    directory_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory_ < 0) {
        *error = path_ + ": its directory cannot be opened (" + std::strerror(errno) + ")";
        return false;
    }
    // Neither waiting for a FIFO's reader nor following a link; the file is not changed yet.
    file_ = ::openat(directory_, name_.c_str(),
                     O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (file_ < 0) {
        // directory_ stays open here, and StartFile makes the file relative to it, even if the
        // path leads elsewhere by then.
        if (errno == ENOENT) return true;  // made with the first frame
        // A FIFO without a reader answers ENXIO to a write open that does not wait.
        *error = path_ + (errno == ELOOP    ? std::string(" is a symbolic link, which a capture "
                                                             "never writes through")
                          : errno == ENXIO  ? std::string(" is not a regular file")
                          : errno == EISDIR ? std::string(" is a directory")
                                            : ": cannot be opened for writing (" +
                                                  std::string(std::strerror(errno)) + ")");
        return false;
    }
    // A FIFO that has a reader opens without an error, so the type is checked too, on the
    // descriptor and not the path, which could name another file by now.
    struct stat st {};
    if (::fstat(file_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = path_ + " is not a regular file";
        return false;
    }
    const int flags = ::fcntl(file_, F_GETFL);
    // O_NONBLOCK was wanted for the open alone; it is cleared before anything is written.
    if (flags != -1) ::fcntl(file_, F_SETFL, flags & ~O_NONBLOCK);
    ::close(directory_);
    directory_ = -1;
    return true;
}

// Asks the held descriptor, so a later rename does not change the answer. It stays false for a
// file made at the first frame, as StartFile does not store that descriptor in file_.
bool FrameCapture::Identity(uint64_t* device, uint64_t* inode) const {
    struct stat st {};
    if (file_ < 0 || ::fstat(file_, &st) != 0) return false;
    *device = st.st_dev;
    *inode = st.st_ino;
    return true;
}

std::FILE* FrameCapture::StartFile(std::string* error) {
    int fd = -1;
    // Emptying the file waits until here, so taking it does not destroy the old capture. The
    // stream gets a duplicate, so closing it leaves file_ open for Identity. A duplicate shares
    // its offset with the original, hence the lseek.
    if (file_ >= 0) {
        // The file as it was taken, made anew.
        if (::ftruncate(file_, 0) != 0 || ::lseek(file_, 0, SEEK_SET) != 0 ||
            (fd = ::fcntl(file_, F_DUPFD_CLOEXEC, 0)) < 0) {
            *error = path_ + ": cannot be written (" + std::strerror(errno) + ")";
            return nullptr;
        }
    } else if (directory_ >= 0) {
        // Only a name nothing has taken since the check: whatever appeared there (a link to a
        // file the machine keeps, a hard link, a FIFO) is another's file.
        fd = ::openat(directory_, name_.c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
        if (fd < 0) {
            *error = errno == EEXIST ? path_ +
                                           " was made by another since the machine was "
                                           "loaded, and is not written"
                                     : path_ + ": cannot be made (" + std::strerror(errno) + ")";
            return nullptr;
        }
    } else {
        *error = takeError_.empty() ? path_ + ": cannot be written" : takeError_;
        return nullptr;
    }
    // fdopen does not truncate, whatever the mode says: the file is already empty or new. On
    // success the stream owns fd.
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        *error = path_ + ": cannot be written (" + std::strerror(errno) + ")";
        ::close(fd);
    }
    return file;
}

std::shared_ptr<FrameCapture> FrameCapture::Take(const std::string& path, std::string* error) {
    Captures& all = AllCaptures();
    std::lock_guard<std::mutex> hold(all.mutex);
    // Entries of captures that are gone are dropped here, or the map would grow with each new
    // path.
    std::erase_if(all.byPath, [](const auto& entry) { return entry.second.expired(); });
    // operator[] adds an empty entry for an unknown path, which the failure branch below erases
    // again.
    if (std::shared_ptr<FrameCapture> capture = all.byPath[path].lock()) return capture;
    auto capture = std::make_shared<FrameCapture>(path);
    std::string why;
    if (!capture->TakeFile(&why)) {
        if (error) *error = why;
        all.byPath.erase(path);
        return nullptr;
    }
    all.byPath[path] = capture;
    return capture;
}

// Never returns null: when the file cannot be taken, the reason is kept in takeError_, and Record
// prints it when the first frame arrives.
std::shared_ptr<FrameCapture> FrameCapture::Attach(const std::string& path,
                                                   const std::string& location) {
    Captures& all = AllCaptures();
    std::lock_guard<std::mutex> hold(all.mutex);
    std::erase_if(all.byPath, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<FrameCapture> capture = all.byPath[path].lock();
    if (!capture) {
        capture = std::make_shared<FrameCapture>(path);
        if (!capture->TakeFile(&capture->takeError_)) {
            // Both descriptors must be -1 for StartFile to reach its takeError_ branch; with
            // directory_ left open it would try to make the file. It also keeps the destructor
            // from closing them twice.
            if (capture->file_ >= 0) ::close(capture->file_);
            if (capture->directory_ >= 0) ::close(capture->directory_);
            capture->file_ = capture->directory_ = -1;
        }
        all.byPath[path] = capture;
    }
    std::lock_guard<std::mutex> own(capture->mutex_);
    capture->ports_.insert(location);
    return capture;
}

// Erasing by iterator removes one entry of the multiset. A location attached twice is therefore
// still held after one Detach, where erasing by value would drop both.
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
    // failed_ is never reset, so a capture prints one message at most and later frames are dropped
    // without another attempt.
    if (failed_) return;
    if (!writer_.open()) {
        std::string error;
        std::FILE* file = StartFile(&error);
        // writer_.Open closes the stream itself when it fails, so nothing is left to close here.
        if (file == nullptr || !writer_.Open(file, path_, &error)) {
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
    // find, unlike operator[], adds no entry for a path that is merely asked about.
    auto it = all.byPath.find(path);
    if (it == all.byPath.end()) return false;
    std::shared_ptr<FrameCapture> capture = it->second.lock();
    return capture && capture->HeldBy(location);
}

}  // namespace sim
