// The harness proves itself: the fixture starts and stops the emulator, HTTP ranges resume a
// cut download byte for byte, FTP uploads cut at byte N resume to the same bytes, SIZE of a
// missing file answers 550, the faults do what they say, and only loopback is ever bound.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "devsite/fixture/devsite.h"

namespace {

namespace fs = std::filesystem;
using devsite::Emulator;
using devsite::Fault;

std::string RandomBytes(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(size, '\0');
  for (auto& byte : bytes) byte = static_cast<char>(generator() & 0xff);
  return bytes;
}

bool Listening(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// The command lines of the processes holding a listening TCP socket on `port`. Other tests
// run beside this one and may be given a port a stopped emulator has just freed, so the
// check after a stop asks who listens there, not only whether something does.
std::vector<std::string> ListenerCommandLines(int port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const auto colon = local.rfind(':');
      if (state == "0A" && colon != std::string::npos &&
          std::stoi(local.substr(colon + 1), nullptr, 16) == port) {
        inodes.push_back("socket:[" + inode + "]");
      }
    }
  }
  std::vector<std::string> owners;
  if (inodes.empty()) return owners;
  std::error_code error;
  for (const auto& process : fs::directory_iterator("/proc", error)) {
    std::error_code fd_error;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", fd_error)) {
      std::error_code link_error;
      const auto target = fs::read_symlink(fd.path(), link_error).string();
      if (std::find(inodes.begin(), inodes.end(), target) == inodes.end()) continue;
      std::ifstream cmdline(process.path() / "cmdline");
      std::string text((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
      std::replace(text.begin(), text.end(), '\0', ' ');
      owners.push_back(text);
    }
  }
  return owners;
}

// A value of the installation's site.ini, which the emulator's own copies.
std::string InstallationValue(const std::string& section, const std::string& key) {
  std::ifstream in(QIRO_SOURCE_DIR "/config/site.ini");
  std::string current;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') current = line.substr(1, line.find(']') - 1);
    const auto equals = line.find('=');
    if (current == section && equals != std::string::npos && line.substr(0, equals) == key) {
      return line.substr(equals + 1);
    }
  }
  return "";
}

// Gone means no such process, or a zombie nobody has reaped yet (its parent died).
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto paren = text.rfind(')');
  return text.empty() || (paren != std::string::npos && text.compare(paren + 2, 1, "Z") == 0);
}

bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

size_t AppendTo(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

struct Reply {
  CURLcode code = CURLE_OK;
  long status = 0;
  std::string headers;
  std::string body;
};

// A GET through libcurl: `range` as CURLOPT_RANGE, `resume_from` as CURLOPT_RESUME_FROM_LARGE.
Reply Get(const std::string& url, const std::string& range = "", long long resume_from = 0,
          bool path_as_is = false) {
  Reply reply;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reply.headers);
  curl_easy_setopt(curl, CURLOPT_PATH_AS_IS, path_as_is ? 1L : 0L);
  if (!range.empty()) curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
  if (resume_from > 0) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{resume_from});
  reply.code = curl_easy_perform(curl);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
  curl_easy_cleanup(curl);
  return reply;
}

struct Source {
  const std::string* data;
  size_t offset;
};

size_t ReadFrom(char* buffer, size_t size, size_t count, void* source) {
  auto* from = static_cast<Source*>(source);
  const size_t n = std::min(size * count, from->data->size() - from->offset);
  std::memcpy(buffer, from->data->data() + from->offset, n);
  from->offset += n;
  return n;
}

enum class Resume { kNone, kAppend, kRestStor };

// Uploads `data` from `offset` on: STOR, APPE (CURLOPT_APPEND) or REST offset + STOR.
CURLcode Upload(const std::string& url, const std::string& data, size_t offset, Resume resume) {
  Source source{&data, offset};
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadFrom);
  curl_easy_setopt(curl, CURLOPT_READDATA, &source);
  curl_easy_setopt(curl, CURLOPT_FTP_CREATE_MISSING_DIRS, 1L);
  curl_easy_setopt(curl, CURLOPT_APPEND, resume == Resume::kAppend ? 1L : 0L);
  const std::string rest = "REST " + std::to_string(offset);
  curl_slist* prequote = nullptr;
  if (resume == Resume::kRestStor) {
    prequote = curl_slist_append(prequote, rest.c_str());
    curl_easy_setopt(curl, CURLOPT_PREQUOTE, prequote);
  }
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  curl_slist_free_all(prequote);
  return code;
}

// The size probe the client makes: NOBODY + HEADER, "Content-Length" read from the headers.
CURLcode FtpSize(const std::string& url, long long* size) {
  std::string headers;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &headers);
  const CURLcode code = curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  const auto at = headers.find("Content-Length: ");
  *size = at == std::string::npos ? -1 : std::stoll(headers.substr(at + 16));
  return code;
}

// A plain FTP control connection, for replies libcurl does not show as such.
class FtpControl {
 public:
  explicit FtpControl(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) ReadReply();
  }
  ~FtpControl() { close(fd_); }

  // Sends one command; answers the reply line ("550 ..."), without CRLF.
  std::string Command(const std::string& line) {
    const std::string text = line + "\r\n";
    send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    return ReadReply();
  }

 private:
  std::string ReadReply() {
    std::string line;
    char c;
    while (recv(fd_, &c, 1, 0) == 1) {
      if (c == '\n') {
        if (line.size() >= 4 && line[3] == ' ') break;  // last line of a reply
        line.clear();
        continue;
      }
      if (c != '\r') line += c;
    }
    return line;
  }
  int fd_ = -1;
};

TEST(EmulatorLifecycle, StartsServesEveryHostAndStopsLeavingNothing) {
  pid_t pid = -1;
  std::vector<int> ports;
  std::string root;
  {
    Emulator site;
    ASSERT_TRUE(site.Start()) << site.LastError();
    pid = site.Pid();
    root = fs::path(site.StateDir()).parent_path().string();
    for (const char* role :
         {"main", "member", "config", "upload_api", "stats", "update", "feedback_ftp", "upload_ftp",
          "upload_host1", "upload_host2", "upload_host3"}) {
      ASSERT_NE(site.Port(role), 0) << role;
      EXPECT_EQ(site.IniValue("hosts", role), "127.0.0.1:" + std::to_string(site.Port(role)));
      EXPECT_TRUE(Listening(site.Port(role))) << role;
      const auto owners = ListenerCommandLines(site.Port(role));
      EXPECT_TRUE(std::any_of(owners.begin(), owners.end(), [&](const std::string& owner) {
        return owner.find(root) != std::string::npos;
      })) << role;
      ports.push_back(site.Port(role));
    }
    // The two FTP hosts share a port in the installation's settings, and so here.
    EXPECT_EQ(site.Port("feedback_ftp"), site.Port("upload_ftp"));
    EXPECT_FALSE(InstallationValue("keys", "signing").empty());
    EXPECT_EQ(site.IniValue("keys", "signing"), InstallationValue("keys", "signing"));
    EXPECT_NE(Get(site.HttpUrl("update", "/__devsite/ping")).body.find("\"role\": \"update\""),
              std::string::npos);

    site.Stop();
    EXPECT_FALSE(site.Running());
    EXPECT_EQ(kill(pid, 0), -1) << "stopped and reaped";
    for (int port : ports) {
      for (const auto& owner : ListenerCommandLines(port)) {
        EXPECT_EQ(owner.find(root), std::string::npos) << port << " still held by " << owner;
      }
    }

    ASSERT_TRUE(site.Start()) << site.LastError();  // a stopped emulator starts again
    pid = site.Pid();
  }  // the destructor stops it and removes its folder
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_FALSE(fs::exists(root));
}

TEST(EmulatorLifecycle, EndsByItselfWhenTheTestProcessDies) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  if (child == 0) {  // a test process that dies without stopping its emulator
    close(pipe_fds[0]);
    auto* site = new Emulator;
    const pid_t pid = site->Start() ? site->Pid() : -1;
    const std::string line = std::to_string(pid) + " " + site->StateDir() + "\n";
    if (write(pipe_fds[1], line.data(), line.size()) < 0) _exit(2);
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string line;
  char c;
  while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(pipe_fds[0]);
  waitpid(child, nullptr, 0);
  const pid_t pid = std::atoi(line.c_str());
  ASSERT_GT(pid, 0) << line;
  EXPECT_TRUE(WaitUntil([pid] { return ProcessGone(pid); }));
  fs::remove_all(fs::path(line.substr(line.find(' ') + 1)).parent_path());
}

TEST(EmulatorLifecycle, RefusesEveryHostThatIsNotLoopback) {
  const fs::path dir =
      fs::temp_directory_path() / ("qiro-devsite-refusal-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    const char* role;
    const char* host;
  } cases[] = {
      {"main", "0.0.0.0:17380"},       {"update", "192.0.2.7:17381"},  {"member", "[::]:17382"},
      {"upload_ftp", "0.0.0.0:17383"}, {"stats", "example.com:17384"},  // names are refused, never
                                                                        // looked up
  };
  for (const auto& c : cases) {
    const fs::path ini = dir / "site.ini";
    std::ofstream(ini) << "[hosts]\nconfig=127.0.0.1:17390\n" << c.role << "=" << c.host << "\n";
    std::string output;
    const int code = Emulator::RunToEnd(ini.string(), (dir / "state").string(), 30000, &output);
    EXPECT_EQ(code, 2) << c.host << ": " << output;
    EXPECT_NE(output.find(c.host), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(dir / "state" / "ready.json"));
  }
  fs::remove_all(dir);
}

class HttpHarness : public devsite::EmulatorTest {};

TEST_F(HttpHarness, RangedGetResumesADownloadCutByTheServer) {
  const std::string file = RandomBytes(200000, 1);
  ASSERT_TRUE(Site().ServeFile("main", "/video/clip.flv", file));
  ASSERT_GT(Site().SetFault(Fault::CloseAt("main", "/video/clip.flv", 70001).Once()), 0);

  const Reply first = Get(Site().HttpUrl("main", "/video/clip.flv"));
  EXPECT_EQ(first.code, CURLE_PARTIAL_FILE);
  ASSERT_EQ(first.body.size(), 70001u);
  EXPECT_EQ(first.body, file.substr(0, 70001));

  const Reply rest = Get(Site().HttpUrl("main", "/video/clip.flv"), "", 70001);
  ASSERT_EQ(rest.code, CURLE_OK);
  EXPECT_EQ(rest.status, 206);
  EXPECT_NE(rest.headers.find("Content-Range: bytes 70001-199999/200000"), std::string::npos);
  EXPECT_EQ(first.body + rest.body, file);

  const auto log = Site().Requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1].headers.at("Range"), "bytes=70001-");
  EXPECT_EQ(log[1].status, 206);
}

TEST_F(HttpHarness, RangesAnswerTheirPartOr416) {
  const std::string file = RandomBytes(1000, 2);
  ASSERT_TRUE(Site().ServeFile("update", "/pkg.bin", file));
  const struct {
    const char* range;
    long status;
    std::string body;
    const char* content_range;
  } cases[] = {
      {"0-9", 206, file.substr(0, 10), "bytes 0-9/1000"},
      {"990-", 206, file.substr(990), "bytes 990-999/1000"},
      {"-5", 206, file.substr(995), "bytes 995-999/1000"},
      {"500-5000", 206, file.substr(500), "bytes 500-999/1000"},
      {"1000-", 416, "", "bytes */1000"},
      {"4000-4999", 416, "", "bytes */1000"},
  };
  for (const auto& c : cases) {
    const Reply reply = Get(Site().HttpUrl("update", "/pkg.bin"), c.range);
    EXPECT_EQ(reply.status, c.status) << c.range;
    EXPECT_EQ(reply.body, c.body) << c.range;
    EXPECT_NE(reply.headers.find(std::string("Content-Range: ") + c.content_range),
              std::string::npos)
        << c.range << "\n"
        << reply.headers;
  }
  ASSERT_GT(Site().SetFault(Fault::IgnoreRange("update", "/pkg.bin").Once()), 0);
  const Reply ignored = Get(Site().HttpUrl("update", "/pkg.bin"), "10-19");
  EXPECT_EQ(ignored.status, 200);
  EXPECT_EQ(ignored.body, file);
  EXPECT_EQ(Get(Site().HttpUrl("update", "/pkg.bin"), "10-19").status, 206) << "used up";
}

TEST_F(HttpHarness, StatusAndDelayFaults) {
  ASSERT_TRUE(Site().ServeFile("config", "/conf.txt", "servers"));
  const std::string url = Site().HttpUrl("config", "/conf.txt");

  const int status = Site().SetFault(Fault::Status("config", "/conf.txt", 503));
  ASSERT_GT(status, 0);
  EXPECT_EQ(Get(url).status, 503);
  EXPECT_EQ(Get(url).status, 503) << "a fault without a count stays until cleared";
  EXPECT_EQ(Get(Site().HttpUrl("main", "/conf.txt")).status, 404) << "other hosts unaffected";
  ASSERT_TRUE(Site().ClearFault(status));
  EXPECT_EQ(Get(url).body, "servers");

  ASSERT_GT(Site().SetFault(Fault::Status("config", "/conf.txt", 500).Times(2)), 0);
  EXPECT_EQ(Get(url).status, 500);
  EXPECT_EQ(Get(url).status, 500);
  EXPECT_EQ(Get(url).status, 200);

  ASSERT_GT(Site().SetFault(Fault::Delay("config", "/conf.txt", 400).Once()), 0);
  const auto start = std::chrono::steady_clock::now();
  const Reply delayed = Get(url);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(delayed.body, "servers");

  Fault unknown;
  unknown.kind = "no_such_fault";
  EXPECT_EQ(Site().SetFault(unknown), -1);
}

TEST_F(HttpHarness, LogKeepsWhatWasSentAndStaticFilesStayInTheirFolder) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_slist* headers = curl_slist_append(nullptr, "X-Qiro-Test: 1");
  curl_easy_setopt(curl, CURLOPT_URL, Site().HttpUrl("upload_api", "/check.php?a=1&b=%41").c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "json=%7B%7D");
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendTo);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);

  const auto log = Site().Requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].role, "upload_api");
  EXPECT_EQ(log[0].method, "POST");
  EXPECT_EQ(log[0].path, "/check.php");
  EXPECT_EQ(log[0].query, "a=1&b=%41");
  EXPECT_EQ(log[0].status, 405) << "static files take GET and HEAD only";
  EXPECT_EQ(log[0].headers.at("X-Qiro-Test"), "1");
  EXPECT_EQ(log[0].body, "json=%7B%7D");
  EXPECT_EQ(log[0].body_length, 11);

  // site.ini lies three folders above the main host's files.
  EXPECT_EQ(Get(Site().HttpUrl("main", "/../../../site.ini"), "", 0, true).status, 404);
  EXPECT_EQ(Get(Site().HttpUrl("main", "/%2e%2e/%2e%2e/%2e%2e/site.ini")).status, 404);
}

class FtpHarness : public devsite::EmulatorTest {};

TEST_F(FtpHarness, UploadCutAtByteNResumesToTheSameBytes) {
  const std::string file = RandomBytes(300000, 3);
  for (const Resume resume : {Resume::kAppend, Resume::kRestStor}) {
    const std::string path = resume == Resume::kAppend ? "/video/appe.mp4" : "/video/rest.mp4";
    const std::string url = Site().FtpUrl("upload_ftp", "upload", path);
    ASSERT_GT(Site().SetFault(Fault::CloseAt("upload_ftp", path, 100003).Once()), 0);

    EXPECT_NE(Upload(url, file, 0, Resume::kNone), CURLE_OK);
    ASSERT_EQ(Site().Received("upload", path), file.substr(0, 100003)) << path;

    long long size = 0;
    ASSERT_EQ(FtpSize(url, &size), CURLE_OK);
    ASSERT_EQ(size, 100003);
    ASSERT_EQ(Upload(url, file, static_cast<size_t>(size), resume), CURLE_OK) << path;
    EXPECT_EQ(Site().Received("upload", path), file) << path;
  }
  bool appended = false, rest = false;
  for (const auto& entry : Site().Requests()) {
    appended |= entry.method == "APPE" && entry.path == "/video/appe.mp4";
    rest |= entry.method == "REST" && entry.path == "100003";
    if (entry.transfer_end && entry.path == "/video/appe.mp4" && entry.method == "STOR") {
      EXPECT_FALSE(entry.completed);
      EXPECT_EQ(entry.body_length, 100003);
    }
  }
  EXPECT_TRUE(appended);
  EXPECT_TRUE(rest);
}

TEST_F(FtpHarness, SizeAnswers213OrForAMissingFile550) {
  ASSERT_TRUE(Upload(Site().FtpUrl("feedback_ftp", "log", "/errorlog/a.log"), "0123456789", 0,
                     Resume::kNone) == CURLE_OK);
  long long size = 0;
  EXPECT_EQ(FtpSize(Site().FtpUrl("feedback_ftp", "log", "/errorlog/none.log"), &size),
            CURLE_REMOTE_FILE_NOT_FOUND);

  FtpControl ftp(Site().Port("feedback_ftp"));
  EXPECT_EQ(ftp.Command("USER " + Site().IniValue("ftp", "log_user")).substr(0, 3), "331");
  EXPECT_EQ(ftp.Command("PASS " + Site().IniValue("ftp", "log_password")).substr(0, 3), "230");
  EXPECT_EQ(ftp.Command("TYPE I").substr(0, 3), "200");
  EXPECT_EQ(ftp.Command("SIZE /errorlog/a.log"), "213 10");
  EXPECT_EQ(ftp.Command("SIZE /errorlog/none.log").substr(0, 3), "550");
  EXPECT_EQ(ftp.Command("CWD /errorlog").substr(0, 3), "250");
  EXPECT_EQ(ftp.Command("SIZE a.log"), "213 10");
}

TEST_F(FtpHarness, EveryAccountLogsInToItsOwnFolder) {
  for (const char* account : {"log", "photo", "crash", "upload"}) {
    const std::string data = std::string("from ") + account;
    EXPECT_EQ(Upload(Site().FtpUrl("feedback_ftp", account, "/in/f.bin"), data, 0, Resume::kNone),
              CURLE_OK)
        << account;
    EXPECT_EQ(Site().Received(account, "/in/f.bin"), data) << account;
  }
  CURL* curl = curl_easy_init();
  const std::string url =
      "ftp://" + Site().IniValue("ftp", "log_user") + ":wrong@" + Site().Host("feedback_ftp") + "/";
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  EXPECT_EQ(curl_easy_perform(curl), CURLE_LOGIN_DENIED);
  curl_easy_cleanup(curl);
}

TEST_F(FtpHarness, StatusAndDelayFaultsOnTransfers) {
  const std::string url = Site().FtpUrl("upload_ftp", "upload", "/video/f.mp4");
  ASSERT_GT(Site().SetFault(Fault::Status("upload_ftp", "/video/f.mp4", 452).Once()), 0);
  EXPECT_EQ(Upload(url, "abc", 0, Resume::kNone), CURLE_UPLOAD_FAILED);
  EXPECT_FALSE(fs::exists(Site().ReceivedPath("upload", "/video/f.mp4")));

  ASSERT_GT(Site().SetFault(Fault::Delay("upload_ftp", "/video/f.mp4", 400).Once()), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Upload(url, "abc", 0, Resume::kNone), CURLE_OK);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(Site().Received("upload", "/video/f.mp4"), "abc");
}

// A fault set on one upload host acts on that host's transfers only: the speed test and the
// run tell the hosts apart by them.
TEST_F(FtpHarness, AnFtpFaultOnOneUploadHostLeavesTheOthersAlone) {
  using Clock = std::chrono::steady_clock;
  const std::string file = RandomBytes(100000, 7);
  struct Case {
    const char* name;
    Fault fault;
    bool fails;                         // the faulted upload fails
    std::chrono::milliseconds atLeast;  // the faulted upload takes at least this long
  };
  const Case cases[] = {
      {"close_at", Fault::CloseAt("upload_host2", "", 1000), true, {}},
      {"status", Fault::Status("upload_host2", "", 452), true, {}},
      {"delay", Fault::Delay("upload_host2", "", 300), false, std::chrono::milliseconds(300)},
      {"throttle", Fault::Throttle("upload_host2", 200000), false, std::chrono::milliseconds(400)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    ASSERT_GT(Site().SetFault(c.fault), 0);
    for (const char* role : {"upload_host1", "upload_host2", "upload_host3"}) {
      SCOPED_TRACE(role);
      const bool faulted = std::string(role) == "upload_host2";
      const std::string path = std::string("/") + c.name + ".mp4";
      const auto start = Clock::now();
      const CURLcode code = Upload(Site().FtpUrl(role, "upload", path), file, 0, Resume::kNone);
      EXPECT_EQ(code != CURLE_OK, faulted && c.fails) << code;
      EXPECT_EQ(Site().Received(role, "upload", path) == file, !(faulted && c.fails));
      if (faulted) {
        EXPECT_GE(Clock::now() - start, c.atLeast);
      }
    }
  }
}

// The client names an upload host by one text for both "ftp://...@host/" and
// "http://host/vup/api/...": each port greets a silent peer as FTP and answers one that speaks
// first as HTTP, and the video-upload account has a folder of its own on every host.
TEST_F(FtpHarness, EachUploadHostSpeaksFtpAndHttpOnOnePort) {
  for (const char* role : {"upload_host1", "upload_host2", "upload_host3"}) {
    SCOPED_TRACE(role);
    const std::string data = std::string("video for ") + role;
    ASSERT_EQ(Upload(Site().FtpUrl(role, "upload", "/v.mp4"), data, 0, Resume::kNone), CURLE_OK);
    EXPECT_EQ(Site().Received(role, "upload", "/v.mp4"), data);
    EXPECT_NE(Get(Site().HttpUrl(role, "/__devsite/ping")).body.find(role), std::string::npos);

    FtpControl ftp(Site().Port(role));  // connects and waits for the greeting
    EXPECT_EQ(ftp.Command("USER " + Site().IniValue("ftp", "log_user")).substr(0, 3), "331");
    EXPECT_EQ(ftp.Command("PASS " + Site().IniValue("ftp", "log_password")).substr(0, 3), "530")
        << "only the video-upload account logs in on an upload host";
  }
  EXPECT_FALSE(fs::exists(Site().ReceivedPath("upload", "/v.mp4")));
  EXPECT_EQ(Site().Received("upload_ftp", "upload", "/v.mp4"), "") << "the account's own folder";
  int stored = 0;
  for (const auto& entry : Site().Requests()) {
    stored += entry.method == "STOR" && !entry.transfer_end &&
              entry.role.rfind("upload_host", 0) == 0 && entry.path == "/v.mp4";
  }
  EXPECT_EQ(stored, 3);
}

}  // namespace
