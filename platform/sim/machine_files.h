// The files a simulated machine keeps in its directory (the state root), which no file the
// simulator writes for its user may name: a capture of a port's frames written over one of them
// would destroy the machine. They are
//   - its description machine.json and every memory file the description names;
//   - the state files of the root (settings.json, services.json, registry.json,
//     driverstore.json, driver-state.json, netdriver.json) and the models' violations log, and
//     the "<name>.tmp" each is written through;
//   - the root's locks, journals, shared records and the repair programs' kept saves: every name
//     directly in it that begins with '.', and every "<name>.lock" there;
//   - everything below its NVM directory nvm/ and below its drive tree (C/, and the directory
//     of every other drive letter), whether it exists yet or not.
// A name is judged as the system would open it: every link on its way followed (a dangling one
// too, since an open would create its target), ".." taken after them. An existing file is also
// judged by its identity, so that a hard link elsewhere to one of them is found as well, and a
// name whose directory lies below the root by another path (a bind mount of the root or of one of
// its directories) is judged as the same name in the root.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace sim {

// What `file` is of the files the machine in `dir` keeps, with `description` its machine.json
// (for the memory files it names; entries it cannot read are passed over), as a phrase that
// follows "<file> is ...": "memory flash of 0000:03:00.0", "the machine's description", ...
// Empty when it is none of them.
std::string MachineFileAt(const std::string& dir, const nlohmann::json& description,
                          const std::string& file);

// What the existing file of this device and inode is of the files the machine in `dir` keeps,
// as MachineFileAt says it ("the same file as <path> (<what>)"); empty when none. For a file
// already opened: whatever name led to it, a second path to the root (a bind mount) or a hard
// link, the file itself is judged.
std::string MachineFileIdentity(const std::string& dir, const nlohmann::json& description,
                                uint64_t device, uint64_t inode);

// The sentence a refusal gives for such a file: "<file> is <what>: a capture never writes a file
// the machine keeps".
std::string KeptFileRefusal(const std::string& file, const std::string& what);

}  // namespace sim
