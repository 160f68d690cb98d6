// romsmith summary: what an update changed, per adapter, from the discovery file written before
// it and the one written after it (and the logs of the passes, for their error and warning
// lines). It reads files only; no library is loaded.
#pragma once

#include <string>
#include <vector>

namespace romsmith {

// The table on standard output; false with the reason when a discovery file cannot be read.
bool PrintSummary(const std::string& before, const std::string& after,
                  const std::vector<std::string>& logs, std::string* why);

}  // namespace romsmith
