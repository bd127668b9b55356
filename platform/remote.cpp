// Windows of other processes of the same user.
//
// Every process with a top-level window answers on a Unix socket "win-<pid>.sock" in the
// private runtime folder (platform/named.h); the folder itself is the index of the processes.
// A request is one connection: a fixed header (and, for WM_COPYDATA, the bytes), answered by
// one reply. Both sides check the other's credentials (SO_PEERCRED): a peer of another user
// is neither answered nor asked, and the socket's owner must be the process its name says.
// Sockets left by a process that died are removed by the next process that finds them dead.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/message.h"
#include "platform/named.h"
#include "platform/window.h"
#include "platform/window_internal.h"

namespace win {

namespace {

constexpr std::uint32_t kMagic = 0x314E5751;  // "QWN1"
// Bounds on what a peer may make us read.
constexpr std::uint32_t kMaxCopyData = 64u << 20;
constexpr std::uint32_t kMaxText = 32768;
constexpr std::uint32_t kMaxEntries = 4096;
// How long a query (not a send) may take before the peer counts as gone.
constexpr int kQueryTimeoutMs = 5000;
// How long the process's exit waits for the answers to requests it has already acted on.
constexpr int kExitAnswerWaitMs = 2000;

struct RequestHeader {
  std::uint32_t magic = kMagic;
  std::uint32_t op = 0;
  std::uint64_t hwnd = 0;
  std::int64_t arg = 0;
  std::uint32_t message = 0;
  std::uint32_t cbData = 0;
  std::uint64_t wParam = 0;
  std::int64_t lParam = 0;
  std::uint64_t dwData = 0;
};

struct ReplyHeader {
  std::uint32_t magic = kMagic;
  std::uint32_t error = 0;
  std::int64_t result = 0;
  std::int32_t rect[4] = {0, 0, 0, 0};
  std::uint32_t textUnits = 0;  // wchar_t units that follow
  std::uint32_t entries = 0;    // kList: entries that follow
};

struct EntryHeader {
  std::uint64_t hwnd = 0;
  std::uint32_t threadId = 0;
  std::uint32_t style = 0;
  std::uint32_t classUnits = 0;
  std::uint32_t titleUnits = 0;
};

std::string SocketPath(const std::string& folder, DWORD pid) {
  return folder + "/win-" + std::to_string(pid) + ".sock";
}

// Waits for the descriptor; false on timeout or error. A negative timeout waits forever.
bool WaitFd(int fd, short events, int timeoutMs) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r > 0) return true;
    if (r == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size, int timeoutMs) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    if (!WaitFd(fd, POLLIN, timeoutMs)) return false;
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteText(int fd, const std::wstring& s) {
  return s.empty() || WriteAll(fd, s.data(), s.size() * sizeof(wchar_t));
}

bool ReadText(int fd, std::uint32_t units, std::wstring* s, int timeoutMs) {
  if (units > kMaxText) return false;
  s->assign(units, L'\0');
  return units == 0 || ReadAll(fd, &(*s)[0], units * sizeof(wchar_t), timeoutMs);
}

// The peer's credentials: it must run as our user (and, when `pid` is given, be that process).
bool PeerAllowed(int fd, DWORD pid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  if (static_cast<DWORD>(cred.uid) != detail::RequiredPeerUid()) return false;
  return pid == 0 || static_cast<DWORD>(cred.pid) == pid;
}

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

bool ProcessGone(DWORD pid) { return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Connects to the process's socket; -1 (with *error) when it is gone or not of our user.
int ConnectTo(DWORD pid, DWORD* error) {
  *error = ERROR_INVALID_WINDOW_HANDLE;
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return -1;
  const std::string path = SocketPath(folder, pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int e = errno;
    ::close(fd);
    if ((e == ECONNREFUSED || e == ENOENT) && ProcessGone(pid)) ::unlink(path.c_str());
    return -1;
  }
  if (!PeerAllowed(fd, pid)) {
    ::close(fd);
    *error = ERROR_ACCESS_DENIED;
    return -1;
  }
  return fd;
}

// One exchange: the request (and its bytes), then the reply header; the caller reads the rest.
bool Exchange(int fd, const RequestHeader& req, const void* data, ReplyHeader* reply,
              int timeoutMs) {
  if (!WriteAll(fd, &req, sizeof req)) return false;
  if (req.cbData && !WriteAll(fd, data, req.cbData)) return false;
  if (!ReadAll(fd, reply, sizeof *reply, timeoutMs)) return false;
  return reply->magic == kMagic;
}

std::vector<DWORD> PeerProcesses() {
  std::vector<DWORD> pids;
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return pids;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return pids;
  const DWORD me = detail::CurrentProcessId();
  while (dirent* e = ::readdir(dir)) {
    const char* n = e->d_name;
    if (std::strncmp(n, "win-", 4) != 0) continue;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(n + 4, &end, 10);
    if (!end || std::strcmp(end, ".sock") != 0 || pid == 0 || pid >= 0x80000000ul) continue;
    if (static_cast<DWORD>(pid) != me) pids.push_back(static_cast<DWORD>(pid));
  }
  ::closedir(dir);
  return pids;
}

// --- The answering side ---

HWND LocalHandle(std::uint64_t value) {
  HWND h = reinterpret_cast<HWND>(static_cast<UINT_PTR>(value));
  return detail::ProcessOfWindow(h) == detail::CurrentProcessId() ? h : nullptr;
}

bool IsTopLevelOfOurs(HWND h) {
  for (const auto& i : detail::LocalTopLevelWindows()) {
    if (i.hwnd == h) return true;
  }
  return false;
}

// Plain integer messages may cross processes; others carry pointers. WM_COMMAND's lParam is a
// control's handle, which a remote sender leaves 0 (a command, as a menu sends it).
bool CrossesProcesses(UINT message) {
  return message == WM_NULL || message == WM_CLOSE || message == WM_COMMAND ||
         message == WM_SYSCOMMAND || message >= WM_USER;
}

// Requests read and not yet answered. A request may end the process before its answer is
// written (a posted WM_CLOSE ends the message loop, and main returns); the exit waits for them
// so that the peer learns its request was carried out. Never destroyed: threads that are still
// detached at exit use it.
struct Answering {
  std::mutex mutex;
  std::condition_variable idle;
  int count = 0;
};

Answering& PendingAnswers() {
  static Answering* a = new Answering;
  return *a;
}

class AnswerScope {
 public:
  AnswerScope() {
    std::lock_guard<std::mutex> lock(PendingAnswers().mutex);
    ++PendingAnswers().count;
  }
  ~AnswerScope() {
    std::lock_guard<std::mutex> lock(PendingAnswers().mutex);
    if (--PendingAnswers().count == 0) PendingAnswers().idle.notify_all();
  }
  AnswerScope(const AnswerScope&) = delete;
  AnswerScope& operator=(const AnswerScope&) = delete;
};

void Serve(int raw) {
  Fd fd(raw);
  if (!PeerAllowed(fd.get(), 0)) return;  // another user's process: no answer at all
  RequestHeader req;
  if (!ReadAll(fd.get(), &req, sizeof req, kQueryTimeoutMs) || req.magic != kMagic) return;
  const AnswerScope answering;
  ReplyHeader reply;
  std::wstring text;
  std::vector<detail::WindowInfo> list;
  const auto op = static_cast<detail::RemoteOp>(req.op);

  if (op == detail::RemoteOp::kList) {
    list = detail::LocalTopLevelWindows();
    if (list.size() > kMaxEntries) list.resize(kMaxEntries);
    reply.entries = static_cast<std::uint32_t>(list.size());
    reply.result = 1;
  } else {
    // Every other request names one of our top-level windows.
    HWND h = LocalHandle(req.hwnd);
    if (!h || !IsTopLevelOfOurs(h)) {
      if (req.cbData > kMaxCopyData) return;
      reply.error = ERROR_INVALID_WINDOW_HANDLE;
      if (!WriteAll(fd.get(), &reply, sizeof reply)) return;
      return;
    }
    switch (op) {
      case detail::RemoteOp::kIsWindow:
        reply.result = 1;
        break;
      case detail::RemoteOp::kIsVisible:
        reply.result = IsWindowVisible(h);
        break;
      case detail::RemoteOp::kIsIconic:
        reply.result = IsIconic(h);
        break;
      case detail::RemoteOp::kIsZoomed:
        reply.result = IsZoomed(h);
        break;
      case detail::RemoteOp::kIsEnabled:
        reply.result = IsWindowEnabled(h);
        break;
      case detail::RemoteOp::kGetText: {
        const int n = GetWindowTextLength(h);
        std::vector<wchar_t> buf(static_cast<size_t>(n) + 1);
        GetWindowText(h, buf.data(), n + 1);
        text.assign(buf.data());
        if (text.size() > kMaxText) text.resize(kMaxText);
        reply.result = 1;
        break;
      }
      case detail::RemoteOp::kGetClass: {
        wchar_t buf[257] = {};
        GetClassName(h, buf, 257);
        text = buf;
        reply.result = 1;
        break;
      }
      case detail::RemoteOp::kGetRect: {
        RECT r;
        reply.result = GetWindowRect(h, &r);
        reply.rect[0] = r.left;
        reply.rect[1] = r.top;
        reply.rect[2] = r.right;
        reply.rect[3] = r.bottom;
        break;
      }
      case detail::RemoteOp::kGetThreadProcess:
        reply.result = GetWindowThreadProcessId(h, nullptr);
        break;
      case detail::RemoteOp::kShow:
        reply.result = ShowWindow(h, static_cast<int>(req.arg));
        break;
      case detail::RemoteOp::kSetForeground:
        reply.result = SetForegroundWindow(h);
        break;
      case detail::RemoteOp::kBringToTop:
        reply.result = BringWindowToTop(h);
        break;
      case detail::RemoteOp::kEnable:
        reply.result = EnableWindow(h, req.arg ? TRUE : FALSE);
        break;
      case detail::RemoteOp::kPost:
      case detail::RemoteOp::kSend:
        if (!CrossesProcesses(req.message)) {
          reply.error = ERROR_INVALID_PARAMETER;
        } else if (op == detail::RemoteOp::kPost) {
          reply.result = PostMessage(h, req.message, req.wParam, req.lParam);
        } else {
          SetLastError(ERROR_SUCCESS);
          reply.result = SendMessage(h, req.message, req.wParam, req.lParam);
          reply.error = GetLastError();
        }
        break;
      case detail::RemoteOp::kCopyData: {
        if (req.cbData > kMaxCopyData) return;
        std::vector<char> bytes(req.cbData);
        if (req.cbData && !ReadAll(fd.get(), bytes.data(), bytes.size(), kQueryTimeoutMs)) return;
        COPYDATASTRUCT cds;
        cds.dwData = static_cast<ULONG_PTR>(req.dwData);
        cds.cbData = req.cbData;
        cds.lpData = req.cbData ? bytes.data() : nullptr;
        SetLastError(ERROR_SUCCESS);
        reply.result = SendMessage(h, WM_COPYDATA, static_cast<WPARAM>(req.wParam),
                                   reinterpret_cast<LPARAM>(&cds));
        reply.error = GetLastError();
        break;
      }
      default:
        reply.error = ERROR_INVALID_PARAMETER;
        break;
    }
  }
  reply.textUnits = static_cast<std::uint32_t>(text.size());
  if (!WriteAll(fd.get(), &reply, sizeof reply) || !WriteText(fd.get(), text)) return;
  for (const auto& i : list) {
    EntryHeader e;
    e.hwnd = reinterpret_cast<UINT_PTR>(i.hwnd);
    e.threadId = i.threadId;
    e.style = i.style;
    const std::wstring cls = i.className.substr(0, kMaxText);
    const std::wstring title = i.title.substr(0, kMaxText);
    e.classUnits = static_cast<std::uint32_t>(cls.size());
    e.titleUnits = static_cast<std::uint32_t>(title.size());
    if (!WriteAll(fd.get(), &e, sizeof e) || !WriteText(fd.get(), cls) ||
        !WriteText(fd.get(), title)) {
      return;
    }
  }
}

void AcceptLoop(int listener) {
  for (;;) {
    const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      return;
    }
    try {
      std::thread(Serve, c).detach();
    } catch (const std::system_error&) {
      ::close(c);
    }
  }
}

std::string& ListenerPath() {
  static std::string* path = new std::string;
  return *path;
}

// At exit: no new peer finds us, and the requests already acted on get their answers (a send
// whose window procedure never returns is given up after a while).
void LeaveAtExit() {
  if (!ListenerPath().empty()) ::unlink(ListenerPath().c_str());
  Answering& a = PendingAnswers();
  std::unique_lock<std::mutex> lock(a.mutex);
  a.idle.wait_for(lock, std::chrono::milliseconds(kExitAnswerWaitMs), [&] { return a.count == 0; });
}

void StartListener() {
  const std::string folder = PrivateRuntimeFolder();
  if (folder.empty()) return;  // no private folder: our windows are not seen by others
  const std::string path = SocketPath(folder, detail::CurrentProcessId());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ::unlink(path.c_str());  // a socket of an earlier process with our pid
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 32) != 0) {
    ::close(fd);
    return;
  }
  ListenerPath() = path;
  std::atexit(LeaveAtExit);
  try {
    std::thread(AcceptLoop, fd).detach();
  } catch (const std::system_error&) {
    ::close(fd);
    LeaveAtExit();
  }
}

// Sends a request that needs no window procedure of ours while it waits.
detail::RemoteReply Query(HWND hwnd, detail::RemoteOp op, LONG_PTR arg) {
  detail::RemoteReply out;
  DWORD error = 0;
  Fd fd(ConnectTo(detail::ProcessOfWindow(hwnd), &error));
  if (fd.get() < 0) {
    SetLastError(error);
    return out;
  }
  RequestHeader req;
  req.op = static_cast<std::uint32_t>(op);
  req.hwnd = reinterpret_cast<UINT_PTR>(hwnd);
  req.arg = arg;
  ReplyHeader reply;
  if (!Exchange(fd.get(), req, nullptr, &reply, kQueryTimeoutMs) ||
      !ReadText(fd.get(), reply.textUnits, &out.text, kQueryTimeoutMs)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return out;
  }
  out.ok = true;
  out.result = static_cast<LRESULT>(reply.result);
  out.error = reply.error;
  out.rect.left = reply.rect[0];
  out.rect.top = reply.rect[1];
  out.rect.right = reply.rect[2];
  out.rect.bottom = reply.rect[3];
  if (reply.error) SetLastError(reply.error);
  return out;
}

}  // namespace

void detail::EnsureWindowListener() {
  static std::once_flag once;
  std::call_once(once, StartListener);
}

std::vector<detail::WindowInfo> detail::RemoteTopLevelWindows() {
  std::vector<WindowInfo> out;
  for (DWORD pid : PeerProcesses()) {
    DWORD error = 0;
    Fd fd(ConnectTo(pid, &error));
    if (fd.get() < 0) continue;
    RequestHeader req;
    req.op = static_cast<std::uint32_t>(RemoteOp::kList);
    ReplyHeader reply;
    std::wstring ignored;
    if (!Exchange(fd.get(), req, nullptr, &reply, kQueryTimeoutMs) || reply.entries > kMaxEntries ||
        !ReadText(fd.get(), reply.textUnits, &ignored, kQueryTimeoutMs)) {
      continue;
    }
    for (std::uint32_t k = 0; k < reply.entries; ++k) {
      EntryHeader e;
      WindowInfo i;
      if (!ReadAll(fd.get(), &e, sizeof e, kQueryTimeoutMs) ||
          !ReadText(fd.get(), e.classUnits, &i.className, kQueryTimeoutMs) ||
          !ReadText(fd.get(), e.titleUnits, &i.title, kQueryTimeoutMs)) {
        break;
      }
      i.hwnd = reinterpret_cast<HWND>(static_cast<UINT_PTR>(e.hwnd));
      if (ProcessOfWindow(i.hwnd) != pid) continue;  // a peer names only its own windows
      i.processId = pid;
      i.threadId = e.threadId;
      i.style = e.style;
      out.push_back(std::move(i));
    }
  }
  return out;
}

detail::RemoteReply detail::RemoteCall(HWND hwnd, RemoteOp op, LONG_PTR arg) {
  return Query(hwnd, op, arg);
}

BOOL detail::RemotePost(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!CrossesProcesses(message)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD error = 0;
  Fd fd(ConnectTo(ProcessOfWindow(hwnd), &error));
  if (fd.get() < 0) {
    SetLastError(error);
    return FALSE;
  }
  RequestHeader req;
  req.op = static_cast<std::uint32_t>(RemoteOp::kPost);
  req.hwnd = reinterpret_cast<UINT_PTR>(hwnd);
  req.message = message;
  req.wParam = wParam;
  req.lParam = lParam;
  ReplyHeader reply;
  if (!Exchange(fd.get(), req, nullptr, &reply, kQueryTimeoutMs)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (reply.error) SetLastError(reply.error);
  return reply.result ? TRUE : FALSE;
}

LRESULT detail::RemoteSend(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  RequestHeader req;
  req.hwnd = reinterpret_cast<UINT_PTR>(hwnd);
  req.message = message;
  req.wParam = wParam;
  req.lParam = lParam;
  std::vector<char> bytes;
  if (message == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (!cds || cds->cbData > kMaxCopyData || (cds->cbData && !cds->lpData)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    req.op = static_cast<std::uint32_t>(RemoteOp::kCopyData);
    req.dwData = cds->dwData;
    req.cbData = cds->cbData;
    req.lParam = 0;
    // Exactly cbData bytes are copied now: the sender's buffer is not read afterwards.
    bytes.assign(static_cast<const char*>(cds->lpData),
                 static_cast<const char*>(cds->lpData) + cds->cbData);
  } else if (CrossesProcesses(message)) {
    req.op = static_cast<std::uint32_t>(RemoteOp::kSend);
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  DWORD error = 0;
  const int raw = ConnectTo(ProcessOfWindow(hwnd), &error);
  if (raw < 0) {
    SetLastError(error);
    return 0;
  }
  // The exchange runs on a helper thread, so that the calling thread keeps handling the
  // messages other threads (and, through our listener, other processes) send to it.
  std::shared_ptr<PendingReply> pending = NewPendingReply();
  try {
    std::thread([raw, req, bytes = std::move(bytes), pending] {
      Fd fd(raw);
      ReplyHeader reply;
      std::wstring ignored;
      const bool ok = Exchange(fd.get(), req, bytes.data(), &reply, -1) &&
                      ReadText(fd.get(), reply.textUnits, &ignored, kQueryTimeoutMs);
      CompletePendingReply(pending, ok ? static_cast<LRESULT>(reply.result) : 0,
                           ok ? reply.error : ERROR_INVALID_WINDOW_HANDLE, ok);
    }).detach();
  } catch (const std::system_error&) {
    ::close(raw);
    CompletePendingReply(pending, 0, ERROR_NOT_ENOUGH_MEMORY, false);
  }
  LRESULT result = 0;
  WaitPendingReply(pending, &result);
  return result;
}

}  // namespace win
