// The client's command-line vocabulary and the hand-over between instances
// (client/core/ui/command_line.h). Any web page can start the client with a kivoqiro: address,
// and any process of the user can send the running client a WM_COPYDATA.
//
// The input is used twice: as the received WM_COPYDATA bytes of a hostile sender (any cbData),
// and as a command line the system gave a second instance (bytes, file names need not be
// UTF-8), handed over and read back. Either way the parser's answers keep its rules.
#include <cstring>

#include "client/core/text.h"
#include "client/core/ui/command_line.h"
#include "fuzz/fuzz_support.h"
#include "platform/shell.h"
#include "platform/utf8.h"

namespace {

bool UpdaterRuns() { return true; }

// The rules of a request's value: a list is its entries, each followed by "|", none empty (a
// photo list of "/" entries only is empty: the photo picker opens); no value runs past the
// next "&".
void CheckRequest(const core::CommandLineRequest& request) {
  using Kind = core::CommandLineRequest::Kind;
  const std::wstring& value = request.value;
  FUZZ_CHECK(value.find(L'&') == std::wstring::npos);
  switch (request.kind) {
    case Kind::kUploadVideos:
    case Kind::kUploadPhotos:
      if (request.kind == Kind::kUploadPhotos && value.empty()) break;
      FUZZ_CHECK(!value.empty() && value.back() == L'|' && value.front() != L'|');
      FUZZ_CHECK(value.find(L"||") == std::wstring::npos);
      if (request.kind == Kind::kUploadPhotos) {
        FUZZ_CHECK(value.find(L"|/|") == std::wstring::npos && value.rfind(L"/|", 0) != 0);
      }
      break;
    case Kind::kDownload:
      FUZZ_CHECK(!value.empty() && win::PathIsURLW(value.c_str()));
      break;
    case Kind::kDisableByUpdater:
    case Kind::kNothing:
      FUZZ_CHECK(value.empty());
      break;
  }
}

// Reads a received buffer as the main window does, and checks what it reads.
std::wstring Receive(const void* bytes, std::size_t count) {
  win::COPYDATASTRUCT data;
  data.dwData = 0;
  data.cbData = static_cast<win::DWORD>(count);
  data.lpData = const_cast<void*>(bytes);
  const std::wstring text = core::ReadCopyDataText(&data);
  FUZZ_CHECK(text.size() <= count / 2);
  FUZZ_CHECK(text.find(L'\0') == std::wstring::npos);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A hostile sender's bytes. What was read can be handed over again unchanged.
  const std::wstring received = Receive(data, size);
  CheckRequest(core::ParseCommandLine(received, UpdaterRuns));
  const std::vector<char> again = core::BuildCopyDataBuffer(received);
  if (!again.empty()) {
    FUZZ_CHECK(again.size() == core::kCopyDataBytes);
    FUZZ_CHECK(Receive(again.data(), again.size()) == received);
  }

  // A second instance's command line: what the first instance reads names the same bytes.
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  const std::string given = bytes.substr(0, bytes.find('\0'));
  const std::wstring commandLine = win::detail::FromUtf8(given);
  const std::vector<char> buffer = core::BuildCopyDataBuffer(commandLine);
  if (!buffer.empty()) {
    const std::wstring arrived = Receive(buffer.data(), buffer.size());
    FUZZ_CHECK(arrived == commandLine);
    FUZZ_CHECK(core::PathToOs(arrived) == given);
    CheckRequest(core::ParseCommandLine(arrived, UpdaterRuns));
  }
  return 0;
}
