// What the client tells the site about the machine: an identifier (the first disk's serial,
// else a network adapter's MAC address), the code of the Windows version in the statistics
// pings, and the processor count and clock in the upload check.
//
// On Linux the disk serial comes from sysfs and the udev database, the MAC address from
// /sys/class/net, the clock from cpufreq or /proc/cpuinfo. The Windows version that the layer
// reports is its setting (platform/version.h). Each reader answers "" or 0 when the system
// offers nothing; none keeps state beyond one call. Tests point the readers at a folder that
// plays the system's root with SetSystemRoot.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace core {

class MachineIdentity {
 public:
  // The first disk's serial with blanks trimmed at both ends; "" when no disk answered.
  std::wstring GetDiskSerial();
  // Fills `serial` and `diskSerial` from the first two disks (a later answer overwrites an
  // earlier one); true when a disk answered.
  bool ReadIdeSerial();
  // Twelve lower-case hex digits of the last adapter (in the system's order) that has an
  // address; "" when there is none.
  std::wstring GetMacAddress();

  // Where the readers find "/sys", "/proc" and "/run/udev" ("" is the real root).
  static void SetSystemRoot(const std::string& root);

  std::string serial;       // the raw serial as read
  std::wstring diskSerial;  // the same serial
  std::wstring macAddress;  // twelve lower-case hex digits or ""
};

// The serial text of IDENTIFY DEVICE data: words 10 to 19, high byte first, trailing blanks
// removed (all but the first character).
std::string FormatIdentifySerial(const win::WORD* identify);

// 1 NT 4, 2 2000, 3 XP, 4 Server 2003, 5 Vista, 6 Windows 7, 7 Windows 8; 0 otherwise.
int GetWindowsVersionCode();
int GetCpuCount();
int GetCpuMhz();

}  // namespace core
