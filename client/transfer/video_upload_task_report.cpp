// The error reports of a video upload to the upload API.
#include <string>

#include "client/core/md5.h"
#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/transfer/upload_errors.h"
#include "client/transfer/video_upload_task.h"
#include "client/transfer/video_upload_task_internal.h"

namespace transfer {

void VUploadData::ReportError(int code, const std::wstring& text) {
  if (code >= 0) return;
  const std::wstring reportText = text.empty() ? GetUploadErrorText(code) : text;
  const std::wstring member = core::LoginSession::MemberId();
  if (member.empty()) return;

  const std::wstring time = std::to_wstring(logTime);
  const std::wstring chosen = host;
  const std::wstring hostText = chosen.empty() ? L"0" : chosen;
  // The token is over the host as it is; the form carries it URL-encoded, as the member id,
  // so that neither can add fields of its own.
  const std::wstring token =
      core::Md5HexOfText(core::Utf8ToWide(core::SiteConfig::Key(L"error_salt")) + time + hostText);
  if (token.empty()) return;
  const std::string body =
      "mode=Kivoclient&user_id=" + core::UrlEncode(core::CStringToStd(member)) +
      "&msg=" + core::UrlEncode(core::AnsiToUtf8(core::CStringToStd(reportText))) +
      "&err_type=" + std::to_string(code) + "&t=" + core::WideToUtf8(time) +
      "&h=" + (chosen.empty() ? std::string("0") : core::UrlEncode(core::CStringToStd(chosen))) +
      "&token=" + core::WideToUtf8(token);

  core::HttpClient client;
  core::HttpRequest request;
  request.url = internal::UploadApiUrl(kUploadErrorPath);
  request.isPost = 1;
  request.postData = core::Utf8ToWide(body);
  if (client.Perform(request) != 0 || request.status == 404) {
    SendStatistics(core::kStatRequestFailed);
  }
}

}  // namespace transfer
