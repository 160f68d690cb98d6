// Files that must outlast a crash or a power cut of the computer, not only the end of their
// process: a record a program keeps while it changes a device's NVM, which the next run reads
// to finish that change. What the file system keeps across a power cut is only what was flushed
// to the disk, so each step here is flushed before the next one begins.
#pragma once

#include <string>

namespace plat {

// Writes the whole file through "<path>.tmp": the temporary file is written and flushed
// (fsync), renamed over the path, and the directory flushed; so after a crash at any moment the
// path holds all of the new text, or what it held before (nothing, for a new file). A kill
// point lies between the flushed temporary file and the rename. False when a step fails: the
// temporary file is removed and the path holds what it held before, unless only the last flush
// failed (the path then holds the new text, which a power cut may still take back).
bool WriteFileDurably(const std::string& path, const std::string& text);

// Removes a file and flushes its directory, a kill point first. True when no file of that name
// is left (none was there, too); false for a name that is no regular file or that cannot be
// removed.
bool RemoveFileDurably(const std::string& path);

}  // namespace plat
