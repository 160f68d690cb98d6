// Objects that the processes of one machine (one state root) share by name.
//
// Named mutexes, as Windows names them machine-wide ("Global\Name"; "Name" is the same mutex):
// CreateMutex gives a handle to the root's mutex of that name, WaitForSingleObject (handle.h)
// takes it, recursively for the thread that holds it, ReleaseMutex gives it back once per wait,
// and CloseHandle drops the handle (the mutex goes with its last handle in the process). A
// process that ends gives up what it holds, as Windows abandons a mutex. Each is an advisory
// lock on <root>/.mutex.<Name>; mutexes need a root.
//
// Shared records: a small text that a process leaves for the other processes of the machine,
// and a count of the processes that use it ("the driver file that a load installed, and its
// package name", used by every process that attached to it). CreateSharedRecord writes the
// record and begins this process's use of it, OpenSharedRecord begins a use of the record that
// exists, CloseSharedRecord ends a use and, when no other process holds one, removes the record.
// A process that ends without closing stops counting. Callers serialise the three with a named
// mutex, so that no use begins while another ends. Each record is <root>/.shared.<Name>.
#pragma once

#include <string>

#include "platform/win/handle.h"

namespace win {

// attributes: unused (may be null). initialOwner: the calling thread takes the mutex at once.
// Null with ERROR_INVALID_NAME (no name) or ERROR_PATH_NOT_FOUND (no state root); the last
// error ERROR_ALREADY_EXISTS when the process already had the mutex open.
Handle CreateMutex(const void* attributes, bool initialOwner, const char* name);
// False with ERROR_NOT_OWNER when the calling thread does not hold the mutex.
bool ReleaseMutex(Handle mutex);

}  // namespace win

namespace plat {

// Null on failure (no root, the record cannot be written) with the last error set.
win::Handle CreateSharedRecord(const char* name, const std::string& text);
// Null with ERROR_FILE_NOT_FOUND when there is no such record.
win::Handle OpenSharedRecord(const char* name, std::string* text);
// True when no other process holds a use of the record this use is of (false for a handle that
// is no use of a record).
bool IsOnlySharedRecordUse(win::Handle use);
// Replaces the text of the record this use is of. False for a handle that is no use of a record,
// or when the text cannot be written.
bool RewriteSharedRecord(win::Handle use, const std::string& text);
// Ends the use (and closes the handle); *lastUse tells whether it was the last, in which case
// the record is gone. False for a handle that is no use of a record.
bool CloseSharedRecord(win::Handle use, bool* lastUse);

}  // namespace plat
