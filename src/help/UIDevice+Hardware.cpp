/*
 * Reads the machine name, system name and release from uname(2), with one call per getter. Any
 * field that is empty, or all of them when the call fails, comes back as "Unknown".
 */
#include "help/UIDevice+Hardware.h"

#include <sys/utsname.h>

namespace {

utsname deviceHardwareNames() {
    utsname names{};
    // On failure an all-zero struct is returned, so every field is empty and takes the fallback.
    if (uname(&names) != 0) return utsname{};
    return names;
}

std::string deviceHardwareOr(const char* text, const char* fallback) { return text[0] ? text : fallback; }

}  // namespace

namespace UIDeviceHardware {

std::string platformString() { return deviceHardwareOr(deviceHardwareNames().machine, "Unknown"); }
std::string systemName() { return deviceHardwareOr(deviceHardwareNames().sysname, "Unknown"); }
std::string systemRelease() { return deviceHardwareOr(deviceHardwareNames().release, "Unknown"); }

}  // namespace UIDeviceHardware
