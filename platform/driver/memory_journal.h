// Journals of a device's persistent memories: what a program that is about to run work that may
// write a device's NVM keeps, so that the device boots what it held before that work if the
// program is killed part-way (a diagnostic test that writes patterns into the NVM, commits a
// changed Shadow RAM and restores it).
//
// A journal is one file of the root, <root>/.journal.<location> (":" made "-"): a line of JSON
// naming the process that wrote it and each memory of the location's function (name and size),
// then the bytes of those memories in that order. It is written beside (".tmp") and renamed into
// place once whole, so a journal is there whole or not at all. It is written while its process
// holds the location's in-use mark and removed before it gives the mark up; so a process that
// takes the mark and finds the journal of another process there knows that one ended holding it,
// and writes the memories back before it looks at the device. Only the memories the machine
// describes for that location, of the sizes it gives them, are written back.
#pragma once

#include <cstdint>
#include <string>

#include "platform/sim/machine.h"

namespace pdrv::detail {

// Writes this process's journal of the location (none for a function without memories); false
// (nothing left behind) when the machine has no such function or the journal cannot be written.
bool WriteMemoryJournal(const std::string& root, const sim::Machine& machine, uint32_t word);
// Removes this process's journal of the location (another process's stays).
void RemoveMemoryJournal(const std::string& root, uint32_t word);
// For a process that has just taken the location's mark: when another process's journal of it is
// there, writes the memories it holds back into their files and removes it. True when a memory
// was written back (the device's models must then be made afresh).
bool RollBackMemoryJournal(const std::string& root, const sim::Machine& machine, uint32_t word);

}  // namespace pdrv::detail
