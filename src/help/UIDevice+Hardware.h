#pragma once
// The device-model lookup: a readable name of the machine and its system, from uname(2).

#include <string>

namespace UIDeviceHardware {

// The machine's hardware name ("x86_64", "aarch64").
std::string platformString();
// The running system's name and release ("Linux", "6.1.0-18-amd64").
std::string systemName();
std::string systemRelease();

}  // namespace UIDeviceHardware
