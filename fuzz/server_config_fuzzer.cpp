// The upload-server configuration (client/core/server_config.h): the get_servers_qiro text,
// the get_allowed_list reply and the filters built from it. Both replies come over plain
// http. The input is a reply body; an object reply is also handed over signed with the key,
// so that its lists reach the filters.
#include "client/core/net/json_reply.h"
#include "client/core/server_config.h"
#include "client/core/text.h"
#include "fuzz/fuzz_site.h"

namespace {

using namespace std::string_literals;

constexpr std::size_t kBufferSizes[] = {0, 1, 2, 3, 4, 5, 8, 16, 512, 1024};

void CheckDialogFilter(const std::wstring& form, std::size_t units) {
  if (units >= 3) {
    FUZZ_CHECK(core::Utf16Units(form) + 1 <= units);
    FUZZ_CHECK(form.size() >= 2 && form.compare(form.size() - 2, 2, L"\0\0"s) == 0);
  } else {
    FUZZ_CHECK(form.empty() || core::Utf16Units(form) + 1 <= units);
  }
}

// Every extension of the list that can be one pattern is found in the drop text.
void CheckExtensions(const std::wstring& list, const std::wstring& filterText) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(L',', start);
    if (end == std::wstring::npos) end = list.size();
    const std::wstring extension = list.substr(start, end - start);
    if (!extension.empty() && extension.find_first_of(L";\\*"s + L'\0') == std::wstring::npos) {
      FUZZ_CHECK(core::FilterTextHasExtension(filterText, L"." + extension));
    }
    start = end + 1;
  }
}

core::ServerConfigTargets CheckingTargets(core::FileFilterTexts* texts) {
  core::ServerConfigTargets targets;
  targets.setPhotoFileFilter = [](const std::wstring& f) {
    CheckDialogFilter(f, core::kPhotoFilterUnits);
  };
  targets.setVideoFileFilter = [](const std::wstring& f) {
    CheckDialogFilter(f, core::kVideoFilterUnits);
  };
  targets.setSpeedTestSeconds = [](long long) {};
  targets.filterTexts = texts;
  targets.showMessage = [](win::HWND, const std::wstring&, const std::wstring&, int, int) {};
  return targets;
}

void CheckFilters(const std::wstring& list) {
  const std::wstring text = core::BuildFilterText(list, core::kPhotoFilterName);
  FUZZ_CHECK(text.rfind(core::kPhotoFilterName, 0) == 0);
  CheckExtensions(list, text);
  for (std::size_t units : kBufferSizes)
    CheckDialogFilter(core::ToDialogFilter(text, units), units);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qiro_fuzz::UseFuzzSiteIni();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  const std::wstring text = win::detail::FromUtf8(bytes);

  core::PhotoServer server;
  if (core::ParseServersReply(text, &server)) {
    FUZZ_CHECK(server.ftpHost.find(L':') == std::wstring::npos);
  }
  CheckFilters(text);

  core::FileFilterTexts texts;
  core::ApplyAllowedListReply(bytes, CheckingTargets(&texts));

  Json::Value reply;
  if (!core::ParseJsonReply(bytes, &reply)) return 0;
  core::FileFilterTexts signedTexts;
  core::ApplyAllowedListReply(qiro_fuzz::ResignedReply(reply), CheckingTargets(&signedTexts));
  for (const char* member : {"picture_list", "video_list"}) {
    const Json::Value* list = core::FindMember(reply, member);
    const std::wstring drop = *member == 'p' ? signedTexts.Photo() : signedTexts.Video();
    if (list && list->isString() && !drop.empty()) {
      CheckExtensions(core::Utf8ToWide(list->asString()), drop);
    }
  }
  return 0;
}
