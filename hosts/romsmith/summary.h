// romsmith summary: what an update changed, per adapter, from the discovery file written before
// it and the one written after it (and the logs of the passes, for their error and warning
// lines); and the table of one discovery file that `romsmith discover` shows. They read files
// only; no library is loaded.
#pragma once

#include <string>
#include <vector>

namespace romsmith {

// The table on standard output; false with the reason when a discovery file cannot be read.
bool PrintSummary(const std::string& before, const std::string& after,
                  const std::vector<std::string>& logs, std::string* why);

// What a discovery file offers, as a table on standard output: a row per module of each adapter
// with its installed and offered version and its action (a row of "-" for an adapter the
// package offers nothing for). False with the reason when the file cannot be read as one.
bool PrintDiscovery(const std::string& path, std::string* why);

}  // namespace romsmith
