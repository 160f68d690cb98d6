// What the programs a benchmark ran and waited for have used so far: processor time (user and
// system) and the largest peak memory of any of them.
#pragma once

#include <sys/resource.h>

namespace bench {

struct ChildUsage {
    double cpuSeconds = 0;
    double peakMiB = 0;
};

inline ChildUsage Children() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) / 1024.0};
}

}  // namespace bench
