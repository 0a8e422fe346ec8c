#pragma once
// Memory figures of the benchmark process, from /proc/self: the resident set now, and its peak
// since the last reset (so each benchmark reports its own peak, not an earlier one's).

#include <fstream>
#include <string>

namespace bench {

// A "VmRSS:"-style line of /proc/self/status, in kilobytes; 0 when it is not there.
inline long procStatusKilobytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == key) {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

inline long residentKilobytes() { return procStatusKilobytes("VmRSS:"); }
inline long peakResidentKilobytes() { return procStatusKilobytes("VmHWM:"); }

// Starts the peak afresh from the present resident set.
inline void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
