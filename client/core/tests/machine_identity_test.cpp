#include "client/core/machine_identity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/version.h"

namespace core {
namespace {

// A folder that plays the system's root: sysfs, the udev database and /proc.
class FakeSystem {
 public:
  FakeSystem() {
    char pattern[] = "/tmp/qiro-identity-XXXXXX";
    root_ = ::mkdtemp(pattern);
    MachineIdentity::SetSystemRoot(root_);
  }
  ~FakeSystem() {
    MachineIdentity::SetSystemRoot("");
    std::system(("rm -rf '" + root_ + "'").c_str());
  }
  void Write(const std::string& path, const std::string& text) {
    std::string full = root_ + path;
    std::system(("mkdir -p '" + full.substr(0, full.rfind('/')) + "'").c_str());
    std::ofstream(full) << text;
  }
  // A disk with a device behind it; its serial in udev's database or in sysfs.
  void Disk(const std::string& name, const std::string& dev, const std::string& udevSerial,
            const std::string& sysfsSerial = "") {
    Write("/sys/block/" + name + "/device/model", "disk\n");
    Write("/sys/block/" + name + "/dev", dev + "\n");
    if (!udevSerial.empty()) {
      Write("/run/udev/data/b" + dev, "S:disk/by-id/x\nE:ID_SERIAL_SHORT=" + udevSerial + "\n");
    }
    if (!sysfsSerial.empty()) Write("/sys/block/" + name + "/device/serial", sysfsSerial + "\n");
  }
  void Adapter(const std::string& name, int index, const std::string& address, int type = 1) {
    Write("/sys/class/net/" + name + "/ifindex", std::to_string(index) + "\n");
    Write("/sys/class/net/" + name + "/type", std::to_string(type) + "\n");
    Write("/sys/class/net/" + name + "/address", address + "\n");
  }

 private:
  std::string root_;
};

TEST(MachineIdentityTest, FormatIdentifySerialSwapsBytesAndDropsTrailingBlanks) {
  win::WORD identify[256] = {};
  const std::string text = "  WD-WMAV12345678    ";  // 2 leading, 4 trailing blanks
  for (int i = 0; i < 10; ++i) {
    identify[10 + i] = static_cast<win::WORD>((static_cast<unsigned char>(text[2 * i]) << 8) |
                                              static_cast<unsigned char>(text[2 * i + 1]));
  }
  EXPECT_EQ(FormatIdentifySerial(identify), "  WD-WMAV12345678");
  win::WORD blanks[256] = {};
  for (int i = 10; i < 20; ++i) blanks[i] = 0x2020;
  EXPECT_EQ(FormatIdentifySerial(blanks), " ");
}

TEST(MachineIdentityTest, DiskSerialTrimmedAndSecondDriveWins) {
  FakeSystem system;
  system.Disk("sda", "8:0", "  WD-WMAV12345678    ");
  MachineIdentity first;
  EXPECT_EQ(first.GetDiskSerial(), L"WD-WMAV12345678");
  EXPECT_EQ(first.serial, "  WD-WMAV12345678");

  system.Disk("sdb", "8:16", "", "SECOND-DISK");  // sysfs serial when udev has none
  system.Write("/sys/block/loop0/dev", "7:0\n");  // no device behind it: not a disk
  MachineIdentity both;
  EXPECT_EQ(both.GetDiskSerial(), L"SECOND-DISK");
}

TEST(MachineIdentityTest, NoDiskMeansEmptySerialAndTheMacFallback) {
  FakeSystem system;
  system.Adapter("lo", 1, "00:00:00:00:00:00", 772);
  system.Adapter("eth0", 2, "52:54:00:AB:cd:01");
  system.Adapter("wlan0", 3, "02:11:22:33:44:55");
  system.Adapter("dummy0", 4, "00:00:00:00:00:00");  // answers nothing
  MachineIdentity identity;
  EXPECT_EQ(identity.GetDiskSerial(), L"");
  EXPECT_FALSE(identity.ReadIdeSerial());
  EXPECT_EQ(identity.GetMacAddress(), L"021122334455");  // the last adapter that answered
}

TEST(MachineIdentityTest, WindowsVersionCodes) {
  struct Case {
    win::DWORD major, minor;
    int code;
  } cases[] = {{4, 0, 1}, {5, 0, 2}, {5, 1, 3}, {5, 2, 4},  {6, 0, 5},
               {6, 1, 6}, {6, 2, 7}, {6, 3, 0}, {10, 0, 0}, {3, 51, 0}};
  for (const Case& c : cases) {
    win::SetReportedVersion(c.major, c.minor);
    EXPECT_EQ(GetWindowsVersionCode(), c.code) << c.major << "." << c.minor;
  }
  win::SetReportedVersion(6, 1, 7601);
  win::OSVERSIONINFOEXW wrongSize;
  wrongSize.dwOSVersionInfoSize = 12;
  EXPECT_FALSE(win::GetVersionExW(&wrongSize));
}

TEST(MachineIdentityTest, ProcessorFacts) {
  EXPECT_GE(GetCpuCount(), 1);
  FakeSystem system;
  EXPECT_EQ(GetCpuMhz(), 0);
  system.Write("/proc/cpuinfo", "processor\t: 0\nmodel name\t: x\ncpu MHz\t\t: 2596.6\n");
  EXPECT_EQ(GetCpuMhz(), 2597);
  system.Write("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000\n");
  EXPECT_EQ(GetCpuMhz(), 3400);
}

}  // namespace
}  // namespace core
