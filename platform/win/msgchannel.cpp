#include "platform/win/msgchannel.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace plat {

namespace {

// Wire format of the channel. Every frame is one SOCK_SEQPACKET record.
constexpr uint32_t kMagic = 0x43575352;  // "RSWC"
constexpr uint32_t kKindFind = 1;
constexpr uint32_t kKindSend = 2;
constexpr uint32_t kMaxData = 64 * 1024;
constexpr uint32_t kMaxNameChars = 256;

#pragma pack(push, 1)
struct FindFrame {
    uint32_t magic;
    uint32_t kind;
    uint32_t classChars;
    uint32_t titleChars;
};
struct SendFrame {
    uint32_t magic;
    uint32_t kind;
    uint32_t message;
    uint32_t cbData;
    uint64_t wParam;
    uint64_t dwData;
};
struct ReplyFrame {
    uint32_t magic;
    uint32_t ok;
    int64_t result;
};
#pragma pack(pop)
static_assert(sizeof(FindFrame) == 16);
static_assert(sizeof(SendFrame) == 32);
static_assert(sizeof(ReplyFrame) == 16);

std::u16string Lower(const char16_t* s) {
    std::u16string out;
    for (; s != nullptr && *s != 0; ++s) {
        char16_t c = *s;
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        out.push_back(c);
    }
    return out;
}

struct ThreadQueue;

struct Connection {
    int fd = -1;
    bool found = false;  // the peer has named this window's class and title
};

}  // namespace

struct Window {
    std::u16string classKey;
    std::u16string title;
    WNDPROC proc = nullptr;
    std::shared_ptr<ThreadQueue> owner;
    std::string dir;
    std::string socketPath;
    int listenFd = -1;
    std::vector<Connection> conns;
};

namespace {

struct SentMessage {
    HWND hwnd;
    uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

struct ThreadQueue {
    std::mutex m;
    std::condition_variable cv;
    std::deque<MSG> posted;
    std::deque<SentMessage*> sent;
    bool quit = false;
    int quitCode = 0;
    bool alive = true;
    int wakeFd = -1;
    std::vector<HWND> windows;  // touched by the owner thread only

    ThreadQueue() { wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }
    ~ThreadQueue() {
        if (wakeFd >= 0) ::close(wakeFd);
    }
    void Wake() {
        uint64_t one = 1;
        if (wakeFd >= 0) (void)!::write(wakeFd, &one, sizeof one);
    }
    void ClearWake() {
        uint64_t v;
        if (wakeFd >= 0) (void)!::read(wakeFd, &v, sizeof v);
    }
};

std::mutex& GlobalLock() {
    static std::mutex m;
    return m;
}
std::map<std::u16string, WNDPROC>& Classes() {
    static std::map<std::u16string, WNDPROC> c;
    return c;
}
std::set<HWND>& Windows() {
    static std::set<HWND> w;
    return w;
}

void FreeWindowResources(Window* w) {
    for (auto& c : w->conns)
        if (c.fd >= 0) ::close(c.fd);
    w->conns.clear();
    if (w->listenFd >= 0) ::close(w->listenFd);
    w->listenFd = -1;
    std::error_code ec;
    if (!w->dir.empty()) std::filesystem::remove_all(w->dir, ec);
}

// The calling thread's queue. Its holder ends the queue with the thread: senders waiting on it
// are released and the thread's windows are freed.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> q;
    ~QueueHolder() {
        if (!q) return;
        std::vector<HWND> mine;
        {
            std::lock_guard<std::mutex> g(GlobalLock());
            for (HWND h : q->windows) {
                if (Windows().erase(h) != 0) mine.push_back(h);
            }
        }
        for (HWND h : mine) {
            FreeWindowResources(h);
            delete h;
        }
        std::lock_guard<std::mutex> l(q->m);
        q->alive = false;
        for (SentMessage* s : q->sent) s->done = true;
        q->sent.clear();
        q->cv.notify_all();
    }
};
thread_local QueueHolder tQueue;

ThreadQueue& MyQueue() {
    if (!tQueue.q) tQueue.q = std::make_shared<ThreadQueue>();
    return *tQueue.q;
}

std::shared_ptr<ThreadQueue> OwnerOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(GlobalLock());
    if (Windows().count(hwnd) == 0) return nullptr;
    return hwnd->owner;
}

void Reply(int fd, bool ok, LRESULT result) {
    ReplyFrame r{kMagic, ok ? 1u : 0u, static_cast<int64_t>(result)};
    (void)::send(fd, &r, sizeof r, MSG_NOSIGNAL | MSG_DONTWAIT);
}

bool PeerIsSameUser(int fd) {
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

// One frame from a peer of the window. False when the connection is to be closed.
bool HandleFrame(HWND hwnd, Connection& c) {
    std::vector<unsigned char> buf(sizeof(SendFrame) + kMaxData + 1);
    struct iovec iov = {buf.data(), buf.size()};
    struct msghdr mh = {};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    ssize_t n = ::recvmsg(c.fd, &mh, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    if (n <= 0) return false;
    if ((mh.msg_flags & MSG_TRUNC) != 0 || static_cast<size_t>(n) < 8) {
        Reply(c.fd, false, 0);
        return false;
    }
    uint32_t magic, kind;
    std::memcpy(&magic, buf.data(), 4);
    std::memcpy(&kind, buf.data() + 4, 4);
    if (magic != kMagic) {
        Reply(c.fd, false, 0);
        return false;
    }
    if (kind == kKindFind) {
        FindFrame f;
        if (static_cast<size_t>(n) < sizeof f) return Reply(c.fd, false, 0), false;
        std::memcpy(&f, buf.data(), sizeof f);
        if (f.classChars > kMaxNameChars || f.titleChars > kMaxNameChars ||
            static_cast<size_t>(n) != sizeof f + 2ull * (f.classChars + f.titleChars)) {
            Reply(c.fd, false, 0);
            return false;
        }
        std::u16string cls(f.classChars, u'\0'), title(f.titleChars, u'\0');
        std::memcpy(cls.data(), buf.data() + sizeof f, 2ull * f.classChars);
        std::memcpy(title.data(), buf.data() + sizeof f + 2ull * f.classChars, 2ull * f.titleChars);
        bool match = Lower(cls.c_str()) == hwnd->classKey && title == hwnd->title;
        Reply(c.fd, match, 0);
        c.found = match;
        return match;
    }
    if (kind != kKindSend || !c.found) {
        Reply(c.fd, false, 0);
        return false;
    }
    SendFrame s;
    if (static_cast<size_t>(n) < sizeof s) return Reply(c.fd, false, 0), false;
    std::memcpy(&s, buf.data(), sizeof s);
    if (s.message != WM_COPYDATA || s.cbData > kMaxData ||
        static_cast<size_t>(n) != sizeof s + s.cbData) {
        Reply(c.fd, false, 0);
        return false;
    }
    COPYDATASTRUCT cds{static_cast<uintptr_t>(s.dwData), s.cbData,
                       s.cbData ? buf.data() + sizeof s : nullptr};
    LRESULT r = hwnd->proc(hwnd, WM_COPYDATA, static_cast<WPARAM>(s.wParam),
                           reinterpret_cast<LPARAM>(&cds));
    if (!IsWindow(hwnd)) return false;  // the procedure destroyed it; its connections are closed
    Reply(c.fd, true, r);
    return true;
}

// Runs the messages sent from other threads. True when it ran any.
bool RunSentMessages(ThreadQueue& q) {
    bool any = false;
    for (;;) {
        SentMessage* s = nullptr;
        {
            std::lock_guard<std::mutex> l(q.m);
            if (q.sent.empty()) break;
            s = q.sent.front();
            q.sent.pop_front();
        }
        any = true;
        LRESULT r = 0;
        if (IsWindow(s->hwnd)) r = s->hwnd->proc(s->hwnd, s->message, s->wParam, s->lParam);
        std::lock_guard<std::mutex> l(q.m);
        s->result = r;
        s->done = true;
        q.cv.notify_all();
    }
    return any;
}

bool HavePosted(ThreadQueue& q) {
    std::lock_guard<std::mutex> l(q.m);
    return !q.posted.empty() || q.quit;
}

bool HaveSent(ThreadQueue& q) {
    std::lock_guard<std::mutex> l(q.m);
    return !q.sent.empty();
}

// Waits up to timeoutMs for activity on the thread's windows or its wake-up descriptor (and on
// extraFd when it is not -1) and handles what the windows received. Returns true when extraFd
// became readable.
bool PollAndHandle(ThreadQueue& q, int timeoutMs, int extraFd, bool* inputSeen) {
    struct Item {
        HWND hwnd;
        int fd;
        bool listening;
    };
    std::vector<Item> items;
    std::vector<pollfd> fds;
    fds.push_back({q.wakeFd, POLLIN, 0});
    if (extraFd >= 0) fds.push_back({extraFd, POLLIN, 0});
    size_t first = fds.size();
    for (HWND h : q.windows) {
        if (h->listenFd >= 0) {
            items.push_back({h, h->listenFd, true});
            fds.push_back({h->listenFd, POLLIN, 0});
        }
        for (auto& c : h->conns) {
            items.push_back({h, c.fd, false});
            fds.push_back({c.fd, POLLIN, 0});
        }
    }
    int r = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeoutMs);
    if (r <= 0) return false;
    bool extraReady = extraFd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    if (fds[0].revents != 0) {
        q.ClearWake();
        if (inputSeen) *inputSeen = true;
    }
    for (size_t i = 0; i < items.size(); ++i) {
        if (fds[first + i].revents == 0) continue;
        if (inputSeen) *inputSeen = true;
        HWND h = items[i].hwnd;
        if (!IsWindow(h)) continue;  // destroyed by an earlier message of this round
        if (items[i].listening) {
            int fd = ::accept4(items[i].fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd < 0) continue;
            if (!PeerIsSameUser(fd)) {
                ::close(fd);
                continue;
            }
            h->conns.push_back({fd, false});
            continue;
        }
        for (size_t k = 0; k < h->conns.size(); ++k) {
            if (h->conns[k].fd != items[i].fd) continue;
            Connection c = h->conns[k];
            bool keep = HandleFrame(h, c);
            if (!IsWindow(h)) break;
            // The procedure may have changed the list; find the connection again.
            for (size_t j = 0; j < h->conns.size(); ++j) {
                if (h->conns[j].fd != c.fd) continue;
                if (keep) {
                    h->conns[j] = c;
                } else {
                    ::close(c.fd);
                    h->conns.erase(h->conns.begin() + static_cast<long>(j));
                }
                break;
            }
            break;
        }
    }
    return extraReady;
}

bool TakePosted(ThreadQueue& q, MSG* msg, bool remove) {
    std::lock_guard<std::mutex> l(q.m);
    if (!q.posted.empty()) {
        if (msg) *msg = q.posted.front();
        if (remove) q.posted.pop_front();
        return true;
    }
    if (q.quit) {
        if (msg) *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0};
        if (remove) q.quit = false;
        return true;
    }
    return false;
}

std::string MakeChannelDir() {
    const char* tmp = std::getenv("TMPDIR");
    for (std::string base : {std::string(tmp && *tmp ? tmp : "/tmp"), std::string("/tmp")}) {
        std::string pattern = base + "/romsmith-wnd-XXXXXX";
        // The socket path must fit sockaddr_un.
        if (pattern.size() + 9 >= sizeof(sockaddr_un::sun_path)) continue;
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) return buf.data();  // mode 0700
    }
    return {};
}

}  // namespace

bool RegisterWindowClass(const char16_t* className, WNDPROC proc, uint32_t* error) {
    uint32_t dummy;
    if (error == nullptr) error = &dummy;
    *error = 0;
    if (className == nullptr || *className == 0 || proc == nullptr) {
        *error = kErrorInvalidParameter;
        return false;
    }
    std::lock_guard<std::mutex> g(GlobalLock());
    if (!Classes().emplace(Lower(className), proc).second) {
        *error = kErrorClassAlreadyExists;
        return false;
    }
    return true;
}

bool UnregisterWindowClass(const char16_t* className) {
    std::lock_guard<std::mutex> g(GlobalLock());
    return Classes().erase(Lower(className)) != 0;
}

HWND CreateHiddenWindow(const char16_t* className, const char16_t* title, uint32_t* error) {
    uint32_t dummy;
    if (error == nullptr) error = &dummy;
    *error = 0;
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> g(GlobalLock());
        auto it = Classes().find(Lower(className));
        if (it != Classes().end()) proc = it->second;
    }
    if (proc == nullptr) {
        *error = kErrorClassDoesNotExist;
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->classKey = Lower(className);
    w->title = title ? title : u"";
    w->proc = proc;
    w->dir = MakeChannelDir();
    if (w->dir.empty()) {
        *error = kErrorAccessDenied;
        return nullptr;
    }
    w->socketPath = w->dir + "/channel";
    w->listenFd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, w->socketPath.c_str(), w->socketPath.size() + 1);
    if (w->listenFd < 0 ||
        ::bind(w->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(w->listenFd, 16) != 0) {
        FreeWindowResources(w.get());
        *error = kErrorAccessDenied;
        return nullptr;
    }
    ThreadQueue& q = MyQueue();
    w->owner = tQueue.q;
    HWND h = w.release();
    {
        std::lock_guard<std::mutex> g(GlobalLock());
        Windows().insert(h);
    }
    q.windows.push_back(h);
    return h;
}

bool IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> g(GlobalLock());
    return hwnd != nullptr && Windows().count(hwnd) != 0;
}

bool DestroyWindow(HWND hwnd) {
    auto owner = OwnerOf(hwnd);
    if (!owner || owner != tQueue.q) return false;  // only the owning thread destroys
    hwnd->proc(hwnd, WM_DESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> g(GlobalLock());
        if (Windows().erase(hwnd) == 0) return false;  // destroyed while handling WM_DESTROY
    }
    auto& list = owner->windows;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == hwnd) {
            list.erase(list.begin() + static_cast<long>(i));
            break;
        }
    }
    FreeWindowResources(hwnd);
    delete hwnd;
    return true;
}

LRESULT DefWindowProc(HWND hwnd, uint32_t message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}

int GetMessage(MSG* msg) {
    ThreadQueue& q = MyQueue();
    for (;;) {
        RunSentMessages(q);
        if (TakePosted(q, msg, true)) return msg->message == WM_QUIT ? 0 : 1;
        PollAndHandle(q, -1, -1, nullptr);
    }
}

bool PeekMessage(MSG* msg, bool remove) {
    ThreadQueue& q = MyQueue();
    RunSentMessages(q);
    PollAndHandle(q, 0, -1, nullptr);
    RunSentMessages(q);
    return TakePosted(q, msg, remove);
}

void TranslateMessage(const MSG*) {}

LRESULT DispatchMessage(const MSG* msg) {
    if (msg == nullptr || !IsWindow(msg->hwnd)) return 0;
    return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    ThreadQueue& q = MyQueue();
    std::lock_guard<std::mutex> l(q.m);
    q.quit = true;
    q.quitCode = exitCode;
}

bool PostMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto owner = OwnerOf(hwnd);
    if (!owner) return false;
    {
        std::lock_guard<std::mutex> l(owner->m);
        if (!owner->alive) return false;
        owner->posted.push_back(MSG{hwnd, message, wParam, lParam});
    }
    owner->Wake();
    return true;
}

LRESULT SendMessage(HWND hwnd, uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto owner = OwnerOf(hwnd);
    if (!owner) return 0;
    if (owner == tQueue.q) return hwnd->proc(hwnd, message, wParam, lParam);
    SentMessage s{hwnd, message, wParam, lParam};
    std::unique_lock<std::mutex> l(owner->m);
    if (!owner->alive) return 0;
    owner->sent.push_back(&s);
    owner->Wake();
    owner->cv.wait(l, [&] { return s.done; });
    return s.result;
}

bool ThreadHasMessageQueue() {
    return static_cast<bool>(tQueue.q);
}

WaitOutcome MsgWaitForProcess(Process& process, uint32_t timeoutMs) {
    ThreadQueue& q = MyQueue();
    if (process.Ended()) return WaitOutcome::kProcessEnded;
    if (!process.Running()) return WaitOutcome::kFailed;
    if (HaveSent(q) || HavePosted(q)) return WaitOutcome::kInput;
    int fd = process.WaitDescriptor();
    int slice = fd >= 0 ? -1 : 10;
    int timeout = timeoutMs == kInfinite ? slice : static_cast<int>(timeoutMs);
    if (slice > 0 && (timeout < 0 || timeout > slice)) timeout = slice;
    for (;;) {
        bool input = false;
        bool ended = PollAndHandle(q, timeout, fd, &input);
        if (ended || process.Reap()) {
            process.Reap();
            return WaitOutcome::kProcessEnded;
        }
        if (input || HaveSent(q) || HavePosted(q)) return WaitOutcome::kInput;
        if (timeoutMs != kInfinite) return WaitOutcome::kTimeout;
    }
}

std::string WindowChannelPath(HWND hwnd) {
    std::lock_guard<std::mutex> g(GlobalLock());
    if (Windows().count(hwnd) == 0) return {};
    return hwnd->socketPath;
}

bool SendCopyData(const std::string& channelPath, const char16_t* className, const char16_t* title,
                  WPARAM tag, const COPYDATASTRUCT& data, LRESULT* result) {
    if (channelPath.empty() || channelPath.size() >= sizeof(sockaddr_un::sun_path) ||
        data.cbData > kMaxData || (data.cbData != 0 && data.lpData == nullptr))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, channelPath.c_str(), channelPath.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;

    auto exchange = [&](const std::vector<unsigned char>& frame, ReplyFrame* reply) {
        if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame.size()))
            return false;
        ssize_t n;
        do {
            n = ::recv(fd, reply, sizeof *reply, 0);
        } while (n < 0 && errno == EINTR);
        return n == static_cast<ssize_t>(sizeof *reply) && reply->magic == kMagic && reply->ok == 1;
    };

    std::u16string cls = className ? className : u"";
    std::u16string ttl = title ? title : u"";
    if (cls.size() > kMaxNameChars || ttl.size() > kMaxNameChars) return false;
    FindFrame f{kMagic, kKindFind, static_cast<uint32_t>(cls.size()),
                static_cast<uint32_t>(ttl.size())};
    std::vector<unsigned char> frame(sizeof f + 2 * (cls.size() + ttl.size()));
    std::memcpy(frame.data(), &f, sizeof f);
    std::memcpy(frame.data() + sizeof f, cls.data(), 2 * cls.size());
    std::memcpy(frame.data() + sizeof f + 2 * cls.size(), ttl.data(), 2 * ttl.size());
    ReplyFrame reply;
    if (!exchange(frame, &reply)) return false;

    SendFrame s{kMagic,
                kKindSend,
                WM_COPYDATA,
                data.cbData,
                static_cast<uint64_t>(tag),
                static_cast<uint64_t>(data.dwData)};
    frame.assign(sizeof s + data.cbData, 0);
    std::memcpy(frame.data(), &s, sizeof s);
    if (data.cbData) std::memcpy(frame.data() + sizeof s, data.lpData, data.cbData);
    if (!exchange(frame, &reply)) return false;
    if (result) *result = static_cast<LRESULT>(reply.result);
    return true;
}

}  // namespace plat
