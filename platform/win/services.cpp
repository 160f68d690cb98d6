/*
 * Simulates the Windows service manager on a table kept in the state root, shared by all processes
 * that use the root. Each operation first checks its handle in a per-process map, then runs a
 * function through WithTable, which locks the table, reads it, lets the function change it and
 * writes it back whole if it did. Changes to a service's definition also queue registry updates,
 * which run after the write while the lock is still held. Handles hold a copy of the service's
 * name and serial rather than a pointer, since the table is read afresh on each call. No program
 * is ever run: starting and stopping a service only changes its stored state. The wide functions
 * convert their text and call the 8-bit ones.
 */
#include "platform/win/services.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "platform/base/json_text.h"
#include "platform/base/regular_file.h"
#include "platform/base/root.h"
#include "platform/win/error.h"
#include "platform/win/osinfo.h"
#include "platform/win/registry.h"
#include "platform/win/security.h"
#include "platform/win/text.h"

namespace win {

namespace {

using Json = nlohmann::json;

constexpr const char* kServicesFile = "services.json";
constexpr const char* kServicesLock = ".services.lock";
// Ends with the separator, so a service name can be appended directly; CreateService refuses names
// with a backslash, which would otherwise reach a deeper key.
constexpr const char* kServicesKey = "System\\CurrentControlSet\\Services\\";

// Folds ASCII letters only and does not depend on the locale. Bytes of other UTF-8 characters pass
// unchanged, so names that differ in the case of such a letter are different names.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    // The size test must come first: for a shorter s, substr would give fewer characters than the
    // prefix has.
    return s.size() >= prefix.size() && EqualNoCase(s.substr(0, prefix.size()), prefix);
}

// One entry of the table, stored field by field by TableToText and read back by TableFromText; a
// new field needs a line in both, or it is lost at the next write. The defaults here are what a
// field missing from the file gets.
struct Service {
    std::string name;
    std::string displayName;
    std::string binaryPath;
    std::string group;
    std::string account;
    std::vector<std::string> dependencies;
    uint32_t type = 0;
    uint32_t startType = 0;
    uint32_t errorControl = 0;
    uint32_t state = SERVICE_STOPPED;
    // Set when a running service is deleted. The entry then stays in the table until
    // ControlService stops the service.
    bool markedForDelete = false;
    // Tells apart services that bore the same name one after the other: one deleted with serial 5
    // and created again gets, say, 6, and handles holding 5 no longer match.
    uint64_t serial = 0;
};

// Lives in the table and not in memory, so that other processes see who holds it. It is separate
// from the file lock that WithTable takes for the length of one call.
struct DatabaseLock {
    int64_t pid = 0;  // 0: not locked
    std::string owner;
    int64_t since = 0;  // seconds of the real-time clock
};

struct Table {
    uint64_t nextSerial = 1;
    std::vector<Service> services;
    DatabaseLock lock;

    // The pointer leads into the vector and is good only until a service is added or removed.
    Service* Find(std::string_view name) {
        for (Service& s : services)
            if (EqualNoCase(s.name, name)) return &s;
        return nullptr;
    }
    // Takes the serial by value, so a caller may pass s->serial although the entry s points to is
    // erased here. A serial that is not found changes nothing.
    void Remove(uint64_t serial) {
        for (auto it = services.begin(); it != services.end(); ++it) {
            if (it->serial == serial) {
                services.erase(it);
                return;
            }
        }
    }
};

// A missing key counts as an empty list, but one element that is not a string makes the whole
// table invalid.
bool ReadStrings(const Json& j, const char* key, std::vector<std::string>* out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_array()) return false;
    for (const Json& e : *it) {
        if (!e.is_string()) return false;
        out->push_back(e.get<std::string>());
    }
    return true;
}

// A missing key leaves *out as it was, so the default of the struct stands; a present key of the
// wrong kind is an error. The kind is tested before get, which would convert some mismatches, such
// as a fraction to an integer, without complaint.
template <typename T>
bool ReadField(const Json& j, const char* key, T* out) {
    auto it = j.find(key);
    if (it == j.end()) return true;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) return false;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!it->is_boolean()) return false;
    } else {
        if (!it->is_number_integer()) return false;
    }
    *out = it->get<T>();
    return true;
}

// On failure the table may already be partly filled, so the caller has to drop it. WithTable does
// so and leaves the file untouched, which keeps a damaged table from being overwritten by an empty
// one.
bool TableFromText(const std::string& text, Table* t) {
    Json j = plat::ParseJson(text);
    if (j.is_discarded() || !j.is_object()) return false;
    if (!ReadField(j, "next_serial", &t->nextSerial)) return false;
    if (auto it = j.find("services"); it != j.end()) {
        if (!it->is_array()) return false;
        for (const Json& e : *it) {
            if (!e.is_object()) return false;
            Service s;
            // The duplicate test stands last because Find needs the name that the first ReadField
            // fetched. Names that differ only in ASCII case count as duplicates, since lookups
            // could never reach the second one.
            if (!ReadField(e, "name", &s.name) || s.name.empty() ||
                !ReadField(e, "display_name", &s.displayName) ||
                !ReadField(e, "binary_path", &s.binaryPath) || !ReadField(e, "group", &s.group) ||
                !ReadField(e, "account", &s.account) ||
                !ReadStrings(e, "dependencies", &s.dependencies) ||
                !ReadField(e, "type", &s.type) || !ReadField(e, "start_type", &s.startType) ||
                !ReadField(e, "error_control", &s.errorControl) ||
                !ReadField(e, "state", &s.state) ||
                !ReadField(e, "marked_for_delete", &s.markedForDelete) ||
                !ReadField(e, "serial", &s.serial) || t->Find(s.name) != nullptr)
                return false;
            // Keeps new serials above all those in use, even if the stored counter lags behind:
            // next_serial 3 with a service of serial 7 gives 8.
            t->nextSerial = std::max(t->nextSerial, s.serial + 1);
            t->services.push_back(std::move(s));
        }
    }
    if (auto it = j.find("lock"); it != j.end()) {
        if (!it->is_object() || !ReadField(*it, "pid", &t->lock.pid) ||
            !ReadField(*it, "owner", &t->lock.owner) || !ReadField(*it, "since", &t->lock.since))
            return false;
    }
    return true;
}

std::string TableToText(const Table& t) {
    Json j = Json::object();
    j["next_serial"] = t.nextSerial;
    Json list = Json::array();
    for (const Service& s : t.services) {
        Json e = Json::object();
        e["name"] = s.name;
        e["display_name"] = s.displayName;
        e["binary_path"] = s.binaryPath;
        e["group"] = s.group;
        e["account"] = s.account;
        e["dependencies"] = s.dependencies;
        e["type"] = s.type;
        e["start_type"] = s.startType;
        e["error_control"] = s.errorControl;
        e["state"] = s.state;
        e["marked_for_delete"] = s.markedForDelete;
        e["serial"] = s.serial;
        list.push_back(std::move(e));
    }
    j["services"] = std::move(list);
    // An unlocked table has no "lock" entry at all; reading it back leaves pid at 0, which means
    // the same.
    if (t.lock.pid != 0)
        j["lock"] = {{"pid", t.lock.pid}, {"owner", t.lock.owner}, {"since", t.lock.since}};
    // With the replace handler, text that is not valid UTF-8 is written with replacement
    // characters; by default dump would throw on it.
    return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// Registry changes that follow a change of the table: those of the WithTable call running on
// this thread. The list lives in that call, not in a per-thread object, so that a service can
// still be changed at process exit (a library's detach), after the thread's objects are gone.
constinit thread_local std::vector<std::function<void()>>* t_pendingMirrors = nullptr;
// May be called only from a function that WithTable is running, on the same thread; elsewhere the
// pointer is null.
std::vector<std::function<void()>>& PendingMirrors() {
    return *t_pendingMirrors;
}

// Runs fn on the table under the root's service lock; fn returns false (with the last error
// set) for a failure and sets *dirty when it changed the table, which is then written.
template <typename Fn>
bool WithTable(Fn&& fn) {
    if (!plat::HaveRoot()) {
        SetLastErrorWithDetail(ERROR_DATABASE_DOES_NOT_EXIST, plat::NoRootMessage());
        return false;
    }
    // Stays false unless fn succeeds, so the early returns in the locked part need only set the
    // last error and leave.
    bool ok = false;
    bool locked = plat::WithRootLock(kServicesLock, [&] {
        std::string file = plat::RootFile(kServicesFile);
        Table table;
        std::string text;
        const plat::FileRead read = plat::ReadRegularFile(file, &text);
        // Being unable to read the file is an error, not an empty table: going on would let the
        // next change replace services that are still there.
        if (read == plat::FileRead::kNotRegular || read == plat::FileRead::kFailed) {
            SetLastErrorWithDetail(ERROR_INVALID_DATA,
                                   "the service table " + plat::FileReadProblem(file, read));
            return;
        }
        // Without text that was read, the table stays empty, and the file comes into being with
        // the first change.
        if (read == plat::FileRead::kRead) {
            if (!TableFromText(text, &table)) {
                SetLastErrorWithDetail(ERROR_INVALID_DATA,
                                       "the service table " + file + " is not valid");
                return;
            }
        }
        bool dirty = false;
        std::vector<std::function<void()>> pending;
        // Puts back the previous list on every way out, exceptions included, so the thread's
        // pointer never refers to a list that is gone. It must be constructed before the next
        // line, since it saves the old pointer.
        struct Scope {
            std::vector<std::function<void()>>* previous = t_pendingMirrors;
            ~Scope() { t_pendingMirrors = previous; }
        } scope;
        t_pendingMirrors = &pending;
        ok = fn(table, &dirty);
        // The file is written only after success with a change. A query costs no write, and when
        // fn fails, whatever it did to the table in memory is dropped.
        if (ok && dirty && !plat::WriteFileAtomically(file, TableToText(table))) {
            SetLastErrorWithDetail(ERROR_WRITE_FAULT, "cannot write the service table " + file);
            ok = false;
        }
        // The registry follows the table once the table is written, still under its lock.
        if (ok)
            for (const std::function<void()>& mirror : pending) mirror();
    });
    // fn has not run in this case. The lock failure is reported here because nothing inside the
    // locked part could set an error.
    if (!locked) {
        SetLastErrorWithDetail(ERROR_DATABASE_DOES_NOT_EXIST,
                               "cannot lock the service table of " + plat::RootDir());
        return false;
    }
    return ok;
}

// The registry key Windows keeps for a service, written beside the table.
void MirrorService(const Service& s) {
    std::string key = kServicesKey + s.name;
    RegistryEdit edit(HKEY_LOCAL_MACHINE);
    // Starts from an empty key, so optional values of an earlier service with this name, such as
    // Group or DependOnService, do not survive. All steps go into one Commit: a reader of the
    // registry does not meet a half-filled key.
    edit.DeleteTree(key)
        .SetValue(key, "Type", RegData::Dword(s.type))
        .SetValue(key, "Start", RegData::Dword(s.startType))
        .SetValue(key, "ErrorControl", RegData::Dword(s.errorControl))
        .SetValue(key, "ImagePath", RegData::ExpandString(s.binaryPath));
    if (!s.displayName.empty()) edit.SetValue(key, "DisplayName", RegData::String(s.displayName));
    if (!s.group.empty()) edit.SetValue(key, "Group", RegData::String(s.group));
    if (!s.dependencies.empty())
        edit.SetValue(key, "DependOnService", RegData::MultiString(s.dependencies));
    if (!s.account.empty()) edit.SetValue(key, "ObjectName", RegData::String(s.account));
    if (s.markedForDelete) edit.SetValue(key, "DeleteFlag", RegData::Dword(1));
    edit.Commit();  // the table is what counts; its mirror follows it as well as it can
}

void UnmirrorService(const std::string& name) {
    RegistryEdit(HKEY_LOCAL_MACHINE).DeleteTree(kServicesKey + name).Commit();
}

// Adds one value and leaves the rest of the key alone. MirrorService would instead delete the tree
// first, and with it whatever else was stored below the service's key.
void MarkDeleteFlag(const std::string& name) {
    RegistryEdit(HKEY_LOCAL_MACHINE)
        .SetValue(kServicesKey + name, "DeleteFlag", RegData::Dword(1))
        .Commit();
}

// ---------------------------------------------------------------------------------------------
// The process's handles.

enum class Kind { kManager, kService, kLock };

// What a handle value stands for in this process. It is kept by value, so it remains usable
// whatever happens to the table; ServiceOf finds the service again through name and serial.
struct ScObject {
    Kind kind = Kind::kManager;
    std::string file;  // the service table the handle belongs to
    uint32_t access = 0;
    std::string name;     // service
    uint64_t serial = 0;  // service
    uint32_t type = 0;    // service, for a status after it is gone
};

struct Handles {
    std::mutex mutex;
    std::map<uintptr_t, ScObject> objects;
    uintptr_t next = 0x2000;
};

Handles& TheHandles() {
    static Handles* handles = new Handles;  // never destroyed: closed at process exit too
    return *handles;
}

uintptr_t NewObject(ScObject object) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    // Values go up in steps of 4, 0x2000, 0x2004, 0x2008, and a closed one is not handed out
    // again, so a stale handle is not mistaken for a newer object.
    uintptr_t value = h.next;
    h.next += 4;
    h.objects.emplace(value, std::move(object));
    return value;
}

// Copies the object out and releases the mutex, so a handle closed meanwhile by another thread
// does no harm to the call in progress. The mutex is thereby never held while WithTable waits for
// the table's lock.
bool Lookup(uintptr_t value, Kind kind, ScObject* out) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    auto it = h.objects.find(value);
    // The file comparison makes a handle invalid once another state root is in use; its serial
    // would mean nothing in that root's table.
    if (it == h.objects.end() || it->second.kind != kind ||
        it->second.file != plat::RootFile(kServicesFile)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    *out = it->second;
    return true;
}

bool NeedAccess(const ScObject& o, uint32_t rights) {
    // All the rights asked for must be there, not just one of them.
    if ((o.access & rights) == rights) return true;
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
}

// A service handle's service in the table; null (ERROR_SERVICE_MARKED_FOR_DELETE) once it is
// gone: a handle outlives the deletion of its service, as on Windows.
Service* ServiceOf(Table& t, const ScObject& o) {
    Service* s = t.Find(o.name);
    // Finding the name is not enough: a service created anew under it has another serial, and an
    // old handle must not act on it.
    if (s == nullptr || s->serial != o.serial) {
        SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
        return nullptr;
    }
    return s;
}

bool IsDriver(uint32_t type) {
    return (type & (SERVICE_KERNEL_DRIVER | SERVICE_FILE_SYSTEM_DRIVER)) != 0;
}

ServiceStatus StatusOf(uint32_t type, uint32_t state) {
    ServiceStatus st{};
    st.serviceType = type;
    st.currentState = state;
    // Only a running service accepts a stop, and it is the only control ever announced. The fields
    // not set here stay zero.
    st.controlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    return st;
}

bool ProcessAlive(int64_t pid) {
    // For kill, zero and negative numbers mean process groups, not one process, so they are sorted
    // out first.
    if (pid <= 0) return false;
    // Signal 0 delivers nothing and only tests whether the process exists. Another error, such as
    // EPERM for a process of another user, still means that it is there; only ESRCH means it is
    // gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Rights a caller who is not an administrator may have.
constexpr uint32_t kReadControl = 0x00020000;
constexpr uint32_t kGenericRead = 0x80000000u;
// An access mask with a bit outside these sets needs an administrator. OpenSCManager and
// OpenService test this at opening, so the later calls only have to look at the access stored in
// the handle.
constexpr uint32_t kManagerUserRights = SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE |
                                        SC_MANAGER_QUERY_LOCK_STATUS | kReadControl | kGenericRead;
constexpr uint32_t kServiceUserRights = SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS |
                                        SERVICE_ENUMERATE_DEPENDENTS | SERVICE_INTERROGATE |
                                        SERVICE_USER_DEFINED_CONTROL | kReadControl | kGenericRead;

std::string Text(const char* s) {
    return s == nullptr ? std::string() : std::string(s);
}

std::string Narrow(const char16_t* s) {
    return s == nullptr ? std::string() : Utf16ToUtf8(std::u16string_view(s, WideLength(s)));
}

// A list of zero-terminated names that ends with an empty one.
std::vector<std::string> ListFrom(const char* multi) {
    std::vector<std::string> list;
    if (multi == nullptr) return list;
    while (*multi != '\0') {
        list.emplace_back(multi);
        // Steps over the name and its terminator to the beginning of the next one.
        multi += list.back().size() + 1;
    }
    return list;
}

// Builds the 8-bit form of such a list, each name with its zero and one more at the end. The
// result has zeros inside, so it must be read with ListFrom and not as a single C string.
std::string MultiFromWide(const char16_t* multi) {
    std::string out;
    if (multi == nullptr) return out;
    while (*multi != 0) {
        size_t n = WideLength(multi);
        out += Utf16ToUtf8(std::u16string_view(multi, n));
        out += '\0';
        multi += n + 1;
    }
    out += '\0';
    return out;
}

}  // namespace

// Resolves the forms in which a service names its file and hands the result to MapPath. The
// driver's "System32\drivers\a.sys" and "\SystemRoot\System32\drivers\a.sys" both become
// WindowsDirectory() + "\System32\drivers\a.sys".
std::string ServiceBinaryFile(const char* binaryPath, uint32_t serviceType) {
    std::string p = Text(binaryPath);
    // Goes first, since the path behind this prefix can itself have one of the forms below.
    if (p.rfind("\\??\\", 0) == 0) p.erase(0, 4);
    if (StartsWithNoCase(p, "\\SystemRoot\\")) {
        // Cuts off one character less than was compared, so the backslash after SystemRoot remains
        // as the separator.
        p = WindowsDirectory() + p.substr(std::strlen("\\SystemRoot"));
    } else if (StartsWithNoCase(p, "%SystemRoot%")) {
        // The drive letter test keeps "C:\a.sys" from being taken as relative. Relative paths of
        // services that are not drivers are left as they are.
        p = WindowsDirectory() + p.substr(std::strlen("%SystemRoot%"));
    } else if (IsDriver(serviceType) && !p.empty() && p[0] != '\\' && p[0] != '/' &&
               !(p.size() >= 2 && p[1] == ':')) {
        p = WindowsDirectory() + "\\" + p;
    }
    return plat::MapPath(p);
}

ScHandle OpenSCManager(const char* machine, const char* database, uint32_t access) {
    std::string m = Text(machine);
    if (!m.empty() && !EqualNoCase(m, "\\\\localhost") && m != "\\\\." && m != ".") {
        SetLastError(ERROR_BAD_NETPATH);
        return {};
    }
    // Null means the default database, but an empty string is a name that does not match and is
    // refused.
    if (database != nullptr && !EqualNoCase(database, SERVICES_ACTIVE_DATABASE)) {
        SetLastError(ERROR_DATABASE_DOES_NOT_EXIST);
        return {};
    }
    if ((access & ~kManagerUserRights) != 0 && !IsUserAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    // The table must be readable: a manager of a computer without one cannot be opened.
    if (!WithTable([](Table&, bool*) { return true; })) return {};
    ScObject o;
    o.kind = Kind::kManager;
    o.file = plat::RootFile(kServicesFile);
    o.access = access;
    return ScHandle{NewObject(std::move(o))};
}

ScHandle CreateService(ScHandle manager, const char* name, const char* displayName, uint32_t access,
                       uint32_t serviceType, uint32_t startType, uint32_t errorControl,
                       const char* binaryPath, const char* loadOrderGroup, uint32_t* /*tagId*/,
                       const char* dependencies, const char* serviceStartName,
                       const char* /*password*/) {
    ScObject m;
    // No separate administrator check is needed: SC_MANAGER_CREATE_SERVICE is outside
    // kManagerUserRights, so only an administrator can have opened such a manager.
    if (!Lookup(manager.value, Kind::kManager, &m) || !NeedAccess(m, SC_MANAGER_CREATE_SERVICE))
        return {};
    std::string serviceName = Text(name);
    if (serviceName.empty() || serviceName.size() > 256 ||
        serviceName.find_first_of("/\\") != std::string::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    // Without the interactive flag the type must equal exactly one of the four below, so a
    // combination such as a kernel driver that is also a Win32 service is refused. The flag itself
    // is allowed only for services that are not drivers.
    uint32_t baseType = serviceType & ~SERVICE_INTERACTIVE_PROCESS;
    bool typeOk = baseType == SERVICE_KERNEL_DRIVER || baseType == SERVICE_FILE_SYSTEM_DRIVER ||
                  baseType == SERVICE_WIN32_OWN_PROCESS || baseType == SERVICE_WIN32_SHARE_PROCESS;
    // The start types below SERVICE_AUTO_START are left to drivers; other services take automatic,
    // on demand or disabled.
    bool startOk =
        startType <= SERVICE_DISABLED && (IsDriver(baseType) || startType >= SERVICE_AUTO_START);
    if (!typeOk || !startOk || errorControl > SERVICE_ERROR_CRITICAL ||
        (IsDriver(baseType) && (serviceType & SERVICE_INTERACTIVE_PROCESS) != 0) ||
        binaryPath == nullptr || *binaryPath == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return {};
    }
    Service created;
    bool ok = WithTable([&](Table& t, bool* dirty) {
        // A service marked for deletion still occupies its name: it can be created again only
        // after the old one has stopped and left the table.
        if (Service* existing = t.Find(serviceName)) {
            SetLastError(existing->markedForDelete ? ERROR_SERVICE_MARKED_FOR_DELETE
                                                   : ERROR_SERVICE_EXISTS);
            return false;
        }
        Service s;
        s.name = serviceName;
        s.displayName = Text(displayName);
        s.binaryPath = binaryPath;
        s.group = Text(loadOrderGroup);
        s.account = Text(serviceStartName);
        if (s.account.empty() && !IsDriver(baseType)) s.account = "LocalSystem";
        s.dependencies = ListFrom(dependencies);
        s.type = serviceType;
        s.startType = startType;
        s.errorControl = errorControl;
        // Taken from the counter in the table and under its lock, so two processes never give out
        // the same serial.
        s.serial = t.nextSerial++;
        t.services.push_back(s);
        created = s;
        *dirty = true;
        // Captures a copy because the update runs after this function has returned and its local s
        // is gone.
        PendingMirrors().push_back([s] { MirrorService(s); });
        return true;
    });
    // The handle is made only after the table is on disk, so no handle exists for a service that
    // could not be stored.
    if (!ok) return {};
    ScObject o;
    o.kind = Kind::kService;
    o.file = m.file;
    o.access = access;
    o.name = created.name;
    o.serial = created.serial;
    o.type = created.type;
    return ScHandle{NewObject(std::move(o))};
}

ScHandle OpenService(ScHandle manager, const char* name, uint32_t access) {
    ScObject m;
    if (!Lookup(manager.value, Kind::kManager, &m) || !NeedAccess(m, SC_MANAGER_CONNECT)) return {};
    if (name == nullptr || *name == '\0') {
        SetLastError(ERROR_INVALID_NAME);
        return {};
    }
    if ((access & ~kServiceUserRights) != 0 && !IsUserAdministrator()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return {};
    }
    ScObject o;
    bool ok = WithTable([&](Table& t, bool*) {
        Service* s = t.Find(name);
        if (s == nullptr) {
            SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
            return false;
        }
        o.kind = Kind::kService;
        o.file = m.file;
        o.access = access;
        // Takes the spelling stored in the table, which may differ in case from the name asked
        // for.
        o.name = s->name;
        o.serial = s->serial;
        o.type = s->type;
        return true;
    });
    if (!ok) return {};
    return ScHandle{NewObject(std::move(o))};
}

bool CloseServiceHandle(ScHandle handle) {
    Handles& h = TheHandles();
    std::lock_guard<std::mutex> guard(h.mutex);
    auto it = h.objects.find(handle.value);
    // A database lock is not closed here: only UnlockServiceDatabase also clears its entry in the
    // table. The file of the object is not compared, so handles of an earlier state root can still
    // be closed.
    if (it == h.objects.end() || it->second.kind == Kind::kLock) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    h.objects.erase(it);
    return true;
}

bool StartService(ScHandle service, uint32_t /*argc*/, const char** /*argv*/) {
    ScObject o;
    if (!Lookup(service.value, Kind::kService, &o) || !NeedAccess(o, SERVICE_START)) return false;
    return WithTable([&](Table& t, bool* dirty) {
        Service* s = ServiceOf(t, o);
        if (s == nullptr) return false;
        // The order of the tests decides which error is reported: a service that is both running
        // and marked for deletion answers with the deletion.
        if (s->markedForDelete) {
            SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
            return false;
        }
        if (s->state == SERVICE_RUNNING) {
            SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
            return false;
        }
        if (s->startType == SERVICE_DISABLED) {
            SetLastError(ERROR_SERVICE_DISABLED);
            return false;
        }
        // Only a driver's file is looked for. stat follows symbolic links, so a link to a regular
        // file will do, while a directory counts as missing.
        if (IsDriver(s->type)) {
            std::string file = ServiceBinaryFile(s->binaryPath.c_str(), s->type);
            struct stat st;
            if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                SetLastErrorWithDetail(
                    ERROR_FILE_NOT_FOUND,
                    "the driver file " + file + " of service " + s->name + " does not exist");
                return false;
            }
        }
        // No registry update is queued, because the running state is not among the values
        // MirrorService writes.
        s->state = SERVICE_RUNNING;
        *dirty = true;
        return true;
    });
}

bool ControlService(ScHandle service, uint32_t control, ServiceStatus* status) {
    ScObject o;
    // The right needed depends on the control, so NeedAccess follows once the control is known; an
    // unknown control is refused before the table is touched.
    if (!Lookup(service.value, Kind::kService, &o)) return false;
    if (control == SERVICE_CONTROL_STOP) {
        if (!NeedAccess(o, SERVICE_STOP)) return false;
    } else if (control == SERVICE_CONTROL_INTERROGATE) {
        if (!NeedAccess(o, SERVICE_INTERROGATE)) return false;
    } else {
        SetLastError(ERROR_INVALID_SERVICE_CONTROL);
        return false;
    }
    return WithTable([&](Table& t, bool* dirty) {
        Service* s = ServiceOf(t, o);
        if (s == nullptr) return false;
        if (s->state != SERVICE_RUNNING) {
            // The status is filled in although the call fails, so the caller learns the present
            // state along with ERROR_SERVICE_NOT_ACTIVE.
            if (status != nullptr) *status = StatusOf(s->type, s->state);
            SetLastError(ERROR_SERVICE_NOT_ACTIVE);
            return false;
        }
        if (control == SERVICE_CONTROL_STOP) {
            s->state = SERVICE_STOPPED;
            *dirty = true;
        }
        if (status != nullptr) *status = StatusOf(s->type, s->state);
        // Completes a deletion that DeleteService had to put off. It must come after the status is
        // written, since s is no longer valid once Remove has run, and the name is copied first
        // for the same reason.
        if (s->state == SERVICE_STOPPED && s->markedForDelete) {
            std::string name = s->name;
            t.Remove(s->serial);
            PendingMirrors().push_back([name] { UnmirrorService(name); });
        }
        return true;
    });
}

bool DeleteService(ScHandle service) {
    ScObject o;
    if (!Lookup(service.value, Kind::kService, &o) || !NeedAccess(o, SERVICE_DELETE)) return false;
    return WithTable([&](Table& t, bool* dirty) {
        Service* s = ServiceOf(t, o);
        if (s == nullptr) return false;
        if (s->markedForDelete) {
            SetLastError(ERROR_SERVICE_MARKED_FOR_DELETE);
            return false;
        }
        *dirty = true;
        // A running service is only marked. It stays visible and can still be queried and stopped,
        // but not started or deleted again, and the stop removes it.
        if (s->state == SERVICE_RUNNING) {
            s->markedForDelete = true;
            std::string name = s->name;
            PendingMirrors().push_back([name] { MarkDeleteFlag(name); });
            return true;
        }
        std::string name = s->name;
        t.Remove(s->serial);
        PendingMirrors().push_back([name] { UnmirrorService(name); });
        return true;
    });
}

bool QueryServiceStatus(ScHandle service, ServiceStatus* status) {
    ScObject o;
    if (!Lookup(service.value, Kind::kService, &o) || !NeedAccess(o, SERVICE_QUERY_STATUS))
        return false;
    if (status == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return WithTable([&](Table& t, bool*) {
        // Does not use ServiceOf, which would fail for a vanished service; the type remembered in
        // the handle completes the answer.
        Service* s = t.Find(o.name);
        // A service deleted while the handle was open reads as stopped.
        if (s == nullptr || s->serial != o.serial)
            *status = StatusOf(o.type, SERVICE_STOPPED);
        else
            *status = StatusOf(s->type, s->state);
        return true;
    });
}

bool QueryServiceStatusEx(ScHandle service, uint32_t level, uint8_t* buffer, uint32_t bufferSize,
                          uint32_t* bytesNeeded) {
    if (level != SC_STATUS_PROCESS_INFO || bytesNeeded == nullptr) {
        SetLastError(level != SC_STATUS_PROCESS_INFO ? ERROR_INVALID_LEVEL
                                                     : ERROR_INVALID_PARAMETER);
        return false;
    }
    *bytesNeeded = sizeof(ServiceStatusProcess);
    ServiceStatus st{};
    if (!QueryServiceStatus(service, &st)) return false;
    if (buffer == nullptr || bufferSize < sizeof(ServiceStatusProcess)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    ServiceStatusProcess p{};
    p.serviceType = st.serviceType;
    p.currentState = st.currentState;
    p.controlsAccepted = st.controlsAccepted;
    p.win32ExitCode = st.win32ExitCode;
    // Copied bytewise from a local struct, so the caller's buffer needs no particular alignment;
    // fields not taken over above are zero.
    std::memcpy(buffer, &p, sizeof p);
    return true;
}

bool QueryServiceConfig(ScHandle service, ServiceConfig* config, uint32_t bufferSize,
                        uint32_t* bytesNeeded) {
    ScObject o;
    if (!Lookup(service.value, Kind::kService, &o) || !NeedAccess(o, SERVICE_QUERY_CONFIG))
        return false;
    if (bytesNeeded == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    Service copy;
    if (!WithTable([&](Table& t, bool*) {
            Service* s = ServiceOf(t, o);
            // Copies the service while the table is locked; the sizes and texts below come from
            // this one state, even if another process changes the service meanwhile.
            if (s != nullptr) copy = *s;
            return s != nullptr;
        }))
        return false;
    std::string deps;
    // Rebuilds the list form that ListFrom reads: {"a", "bc"} takes 2 + 3 + 1 = 6 bytes, an empty
    // list a single zero byte.
    for (const std::string& d : copy.dependencies) deps += d + '\0';
    deps += '\0';
    const std::string* texts[] = {&copy.binaryPath, &copy.group, &copy.account, &copy.displayName};
    // The struct, the four texts with their terminators and the dependency list, all in one block.
    // The texts counted here must be the same ones that put writes below, or the copying would run
    // past the size checked.
    size_t need = sizeof(ServiceConfig) + deps.size();
    for (const std::string* t : texts) need += t->size() + 1;
    *bytesNeeded = static_cast<uint32_t>(need);
    if (config == nullptr || bufferSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    char* out = reinterpret_cast<char*>(config) + sizeof(ServiceConfig);
    // Appends a text with its terminator, moves out behind it and returns where the text begins.
    // The pointers in config therefore lead into the caller's buffer and hold only while it stays
    // in place.
    auto put = [&out](const std::string& s) {
        char* at = out;
        std::memcpy(out, s.data(), s.size());
        out[s.size()] = '\0';
        out += s.size() + 1;
        return at;
    };
    config->serviceType = copy.type;
    config->startType = copy.startType;
    config->errorControl = copy.errorControl;
    config->tagId = 0;
    config->binaryPathName = put(copy.binaryPath);
    config->loadOrderGroup = put(copy.group);
    config->serviceStartName = put(copy.account);
    config->displayName = put(copy.displayName);
    config->dependencies = out;
    std::memcpy(out, deps.data(), deps.size());
    return true;
}

ScLock LockServiceDatabase(ScHandle manager) {
    ScObject m;
    if (!Lookup(manager.value, Kind::kManager, &m) || !NeedAccess(m, SC_MANAGER_LOCK)) return {};
    int64_t pid = ::getpid();
    bool ok = WithTable([&](Table& t, bool* dirty) {
        // A lock whose process has ended without unlocking does not block anyone: it is taken
        // over. While the process lives the lock is refused to all, a second request of the owner
        // included.
        if (t.lock.pid != 0 && ProcessAlive(t.lock.pid)) {
            SetLastError(ERROR_SERVICE_DATABASE_LOCKED);
            return false;
        }
        t.lock.pid = pid;
        t.lock.owner = "process " + std::to_string(pid);
        t.lock.since = NowSeconds();
        *dirty = true;
        return true;
    });
    if (!ok) return {};
    ScObject o;
    o.kind = Kind::kLock;
    o.file = m.file;
    return ScLock{NewObject(std::move(o))};
}

bool UnlockServiceDatabase(ScLock lock) {
    {
        Handles& h = TheHandles();
        std::lock_guard<std::mutex> guard(h.mutex);
        auto it = h.objects.find(lock.value);
        if (it == h.objects.end() || it->second.kind != Kind::kLock) {
            SetLastError(ERROR_INVALID_SERVICE_LOCK);
            return false;
        }
        // Erased under the mutex before the table is touched, so of two threads unlocking with the
        // same handle only one gets further.
        h.objects.erase(it);
    }
    int64_t pid = ::getpid();
    return WithTable([&](Table& t, bool* dirty) {
        // Another process may have taken the lock over in the table; its entry must not be cleared
        // here.
        if (t.lock.pid != pid) {
            SetLastError(ERROR_INVALID_SERVICE_LOCK);
            return false;
        }
        t.lock = DatabaseLock{};
        *dirty = true;
        return true;
    });
}

bool QueryServiceLockStatus(ScHandle manager, ServiceLockStatus* status, uint32_t bufferSize,
                            uint32_t* bytesNeeded) {
    ScObject m;
    if (!Lookup(manager.value, Kind::kManager, &m) || !NeedAccess(m, SC_MANAGER_QUERY_LOCK_STATUS))
        return false;
    if (bytesNeeded == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    DatabaseLock lock;
    if (!WithTable([&](Table& t, bool*) {
            // A lock left behind by a dead process is reported as not locked. The entry itself
            // stays in the table until somebody locks again, as a query writes nothing.
            if (t.lock.pid != 0 && ProcessAlive(t.lock.pid)) lock = t.lock;
            return true;
        }))
        return false;
    // Without a lock the owner is an empty text, which still needs one byte for its terminator.
    size_t need = sizeof(ServiceLockStatus) + lock.owner.size() + 1;
    *bytesNeeded = static_cast<uint32_t>(need);
    if (status == nullptr || bufferSize < need) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    char* text = reinterpret_cast<char*>(status) + sizeof(ServiceLockStatus);
    std::memcpy(text, lock.owner.c_str(), lock.owner.size() + 1);
    status->isLocked = lock.pid != 0 ? 1 : 0;
    status->lockOwner = text;
    // The clock can be set back, so a negative span counts as 0: locked at 100, the answer is 60
    // at 160 and 0 at 90.
    status->lockDuration =
        lock.pid != 0 ? static_cast<uint32_t>(std::max<int64_t>(0, NowSeconds() - lock.since)) : 0;
    return true;
}

ScHandle OpenSCManagerW(const char16_t* machine, const char16_t* database, uint32_t access) {
    std::string m = Narrow(machine), d = Narrow(database);
    // Null has to be passed on as null, since Narrow makes an empty string of it, and an empty
    // database name is refused where null is accepted. The strings live until the call returns,
    // which keeps the pointers good.
    return OpenSCManager(machine ? m.c_str() : nullptr, database ? d.c_str() : nullptr, access);
}

ScHandle CreateServiceW(ScHandle manager, const char16_t* name, const char16_t* displayName,
                        uint32_t access, uint32_t serviceType, uint32_t startType,
                        uint32_t errorControl, const char16_t* binaryPath,
                        const char16_t* loadOrderGroup, uint32_t* tagId,
                        const char16_t* dependencies, const char16_t* serviceStartName,
                        const char16_t* /*password*/) {
    std::string n = Narrow(name), dn = Narrow(displayName), bp = Narrow(binaryPath),
                g = Narrow(loadOrderGroup), deps = MultiFromWide(dependencies),
                acct = Narrow(serviceStartName);
    // deps holds zeros between its names; c_str passes the whole buffer, and ListFrom reads on to
    // the empty name at its end.
    return CreateService(manager, name ? n.c_str() : nullptr, displayName ? dn.c_str() : nullptr,
                         access, serviceType, startType, errorControl,
                         binaryPath ? bp.c_str() : nullptr, loadOrderGroup ? g.c_str() : nullptr,
                         tagId, dependencies ? deps.c_str() : nullptr,
                         serviceStartName ? acct.c_str() : nullptr, nullptr);
}

ScHandle OpenServiceW(ScHandle manager, const char16_t* name, uint32_t access) {
    std::string n = Narrow(name);
    return OpenService(manager, name ? n.c_str() : nullptr, access);
}

bool StartServiceW(ScHandle service, uint32_t /*argc*/, const char16_t** /*argv*/) {
    return StartService(service, 0, nullptr);
}

}  // namespace win
