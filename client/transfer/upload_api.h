// The upload API of a video upload: what its requests answer and the tables and texts they
// use. The requests themselves are operations of the task (video_upload_task.h).
//
// The upload API host (site.ini [hosts] upload_api, or debugon.ini's checkvideohost for the
// check) answers the host list, the check, the upload statistic and the error report; the
// confirmation goes to the upload host the video went to. The check and the confirmation
// send a signed JSON object in a "json=" form field and answer a signed JSON object whose
// members the client reads as texts (core::VerifySignature, core::CheckRequiredMembers).
#pragma once

#include <string>

#include "client/core/net/signing.h"

namespace transfer {

// The scripts of the upload API.
constexpr const wchar_t* kConvertHostsPath = L"/vup/api/get_conv_ip_list.php";
constexpr const wchar_t* kCheckVideoPath = L"/vup/api/check_video.php";
constexpr const wchar_t* kSaveVideoInfoPath = L"/vup/api/save_videoinfo.php";
constexpr const wchar_t* kUploadStatPath = L"/vup/api/user_upload_stat.php";
constexpr const wchar_t* kUploadErrorPath = L"/vup/api/upload_error.php?";

// The reasons of a failed check or confirmation (CheckVideoResult::errorText); a refusal
// brings the server's own "errormsg" instead.
constexpr const wchar_t* kCheckNetworkText = L"上传失败：网络异常";
constexpr const wchar_t* kBadReplyText = L"上传失败：请求数据失败";
constexpr const wchar_t* kConfirmNetworkText = L"确认失败：网络异常";
constexpr const wchar_t* kConfirmSignatureText = L"确认失败：签名不正确";

// The members of the check reply (all required): "result", "trans_type", "trans_msg",
// "conv_hosts", "signature", "errormsg", "retry", "retry_interval", "video_type".
constexpr int kCheckVideoResponseKeyCount = 9;
extern const core::ResponseKey CheckVideoResponseKeys[kCheckVideoResponseKeyCount];
// The members of the confirmation reply (all required): "result", "retry", "retry_interval",
// "vid", "signature", "errormsg".
constexpr int kSaveVideoInfoResponseKeyCount = 6;
extern const core::ResponseKey SaveVideoInfoResponseKeys[kSaveVideoInfoResponseKeyCount];

// What the check of one run answered, and what the confirmation sends back. One per run of
// the task; the constructor resets it.
struct CheckVideoResult {
  CheckVideoResult() { Reset(); }
  void Reset();
  // errorText as wide text (it is kept in the ANSI code page).
  std::wstring ErrorText() const;

  int transType;          // the task's upload type, set just before the confirmation
  std::string transMsg;   // "trans_msg" of the accepting check reply, bytes as received
  std::string videoType;  // "video_type" of the accepting check reply, sent back
  // Why the last check or confirmation failed, in the ANSI code page: the server's
  // "errormsg" or one of the texts above.
  std::string errorText;
  int retryCount;     // "retry" of the last refusing reply (3 after Reset)
  int retryInterval;  // "retry_interval" of the last refusing reply, seconds (30 after Reset)
};

}  // namespace transfer
