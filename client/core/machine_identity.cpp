#include "client/core/machine_identity.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

#include "platform/codepage.h"
#include "platform/version.h"

namespace core {
namespace {

std::mutex& RootMutex() {
  static std::mutex m;
  return m;
}
std::string& RootSetting() {
  static std::string root;
  return root;
}
std::string Root() {
  std::lock_guard<std::mutex> lock(RootMutex());
  return RootSetting();
}

bool ReadText(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

std::string FirstLine(const std::string& text) {
  std::string line = text.substr(0, text.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The disks of the machine in name order: block devices backed by a device (no loop, RAM or
// compressed-RAM disks, no partitions, no mapper devices).
std::vector<std::string> Disks(const std::string& root) {
  std::vector<std::string> disks;
  for (const std::string& name : ListDir(root + "/sys/block")) {
    if (Exists(root + "/sys/block/" + name + "/device")) disks.push_back(name);
  }
  return disks;
}

// The serial of a disk: the udev database's ID_SERIAL_SHORT, else what sysfs offers.
std::string DiskSerialOf(const std::string& root, const std::string& disk) {
  std::string text;
  if (ReadText(root + "/sys/block/" + disk + "/dev", text)) {
    std::string data;
    if (ReadText(root + "/run/udev/data/b" + FirstLine(text), data)) {
      std::istringstream lines(data);
      std::string line;
      static const std::string kKey = "E:ID_SERIAL_SHORT=";
      while (std::getline(lines, line)) {
        if (line.compare(0, kKey.size(), kKey) == 0) return FirstLine(line.substr(kKey.size()));
      }
    }
  }
  for (const char* file : {"/device/serial", "/serial"}) {
    if (ReadText(root + "/sys/block/" + disk + file, text)) return FirstLine(text);
  }
  return "";
}

// Trailing blanks go, down to the second character (a lone blank stays).
void DropTrailingBlanks(std::string& text) {
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
}

std::wstring Trim(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L' ');
  if (first == std::wstring::npos) return L"";
  const size_t last = text.find_last_not_of(L' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

void MachineIdentity::SetSystemRoot(const std::string& root) {
  std::lock_guard<std::mutex> lock(RootMutex());
  RootSetting() = root;
}

std::string FormatIdentifySerial(const win::WORD* identify) {
  std::string text;
  if (!identify) return text;
  for (int word = 10; word <= 19; ++word) {
    text += static_cast<char>(identify[word] >> 8);
    text += static_cast<char>(identify[word] & 0xFF);
  }
  text = text.c_str();  // a zero byte ends the text
  DropTrailingBlanks(text);
  return text;
}

bool MachineIdentity::ReadIdeSerial() {
  const std::string root = Root();
  const std::vector<std::string> disks = Disks(root);
  bool answered = false;
  // Drives 0 and 1, in order: a later answer overwrites an earlier one.
  for (size_t drive = 0; drive < 2 && drive < disks.size(); ++drive) {
    std::string text = DiskSerialOf(root, disks[drive]);
    if (text.size() > 20) text.resize(20);  // an IDENTIFY serial holds at most 20 characters
    DropTrailingBlanks(text);
    if (text.empty()) continue;
    serial = text;
    diskSerial = win::FromCodePage(win::CP_THREAD_ACP, text);
    answered = true;
  }
  return answered;
}

std::wstring MachineIdentity::GetDiskSerial() {
  win::OSVERSIONINFOEXW version;
  version.dwOSVersionInfoSize = 284;
  if (!win::GetVersionExW(&version) || version.dwPlatformId != win::VER_PLATFORM_WIN32_NT) {
    return L"";
  }
  ReadIdeSerial();
  diskSerial = Trim(diskSerial);
  return diskSerial;
}

std::wstring MachineIdentity::GetMacAddress() {
  const std::string root = Root();
  const std::string net = root + "/sys/class/net/";
  struct Adapter {
    long index;
    std::string name;
  };
  std::vector<Adapter> adapters;
  for (const std::string& name : ListDir(net)) {
    std::string text;
    long index = 0;
    if (ReadText(net + name + "/ifindex", text)) index = std::atol(text.c_str());
    adapters.push_back({index, name});
  }
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const Adapter& a, const Adapter& b) { return a.index < b.index; });
  for (const Adapter& adapter : adapters) {
    std::string type;
    if (ReadText(net + adapter.name + "/type", type) && std::atoi(type.c_str()) == 772) {
      continue;  // the loopback device is no adapter
    }
    std::string address;
    if (!ReadText(net + adapter.name + "/address", address)) continue;
    unsigned bytes[6] = {};
    if (std::sscanf(address.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &bytes[0], &bytes[1], &bytes[2],
                    &bytes[3], &bytes[4], &bytes[5]) != 6) {
      continue;
    }
    if (std::all_of(bytes, bytes + 6, [](unsigned b) { return b == 0; })) continue;
    wchar_t text[13];
    std::swprintf(text, 13, L"%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                  bytes[4], bytes[5]);
    macAddress = text;  // the last adapter that answers wins
  }
  return macAddress;
}

int GetWindowsVersionCode() {
  win::OSVERSIONINFOEXW version;
  version.dwOSVersionInfoSize = 284;
  if (!win::GetVersionExW(&version)) return 0;
  struct Row {
    win::DWORD major, minor;
    int code;
  };
  static const Row kCodes[] = {{4, 0, 1}, {5, 0, 2}, {5, 1, 3}, {5, 2, 4},
                               {6, 0, 5}, {6, 1, 6}, {6, 2, 7}};
  for (const Row& row : kCodes) {
    if (row.major == version.dwMajorVersion && row.minor == version.dwMinorVersion) {
      return row.code;
    }
  }
  return 0;
}

int GetCpuCount() {
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<int>(count) : 1;
}

int GetCpuMhz() {
  const std::string root = Root();
  std::string text;
  // The rated clock, as the system's processor description gives it.
  if (ReadText(root + "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", text)) {
    const long khz = std::atol(text.c_str());
    if (khz > 0) return static_cast<int>(khz / 1000);
  }
  if (ReadText(root + "/proc/cpuinfo", text)) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 7, "cpu MHz") == 0) {
        const size_t colon = line.find(':');
        if (colon != std::string::npos)
          return static_cast<int>(std::atof(line.c_str() + colon + 1) + 0.5);
      }
    }
  }
  return 0;
}

}  // namespace core
