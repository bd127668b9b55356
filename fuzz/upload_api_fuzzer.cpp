// The upload API replies of a video upload (client/transfer/video_upload_task.h): the host
// list, the check, the confirmation and the answer to the video's information
// (video_info_form.h). All four come over plain http. The input is a reply
// body; an object reply is also handed over signed with the key, so that its members reach
// the task. No member is logged in, so no failure is reported anywhere.
#include "client/core/net/json_reply.h"
#include "client/core/net/signing.h"
#include "client/transfer/video_info_form.h"
#include "client/transfer/video_upload_task.h"
#include "fuzz/fuzz_site.h"

namespace {

// Every host the list gives is empty (a null entry) or a host name with its port, never a
// text that changes an address it goes into.
void CheckHosts(const std::vector<std::wstring>& hosts) {
  for (const std::wstring& host : hosts) {
    FUZZ_CHECK(host.find_first_of(L"/?#@\\ ") == std::wstring::npos);
  }
}

// The check, the confirmation and the information's answer accept only a reply whose signature is
// right, and change the task only when they accept it.
void CheckReplies(transfer::VUploadData& task, const std::string& body) {
  Json::Value reply;
  const bool object = core::ParseJsonReply(body, &reply);
  const bool verified = object && core::VerifySignature(reply);

  task.uploadType = -1;
  transfer::CheckVideoResult check;
  const int accepted = task.ReadCheckVideoReply(body, check);
  FUZZ_CHECK(accepted == 0 || accepted == 1);
  FUZZ_CHECK(accepted == 0 || verified);
  if (!accepted) {
    FUZZ_CHECK(task.uploadType == -1);
  }

  task.videoId = 0;
  transfer::CheckVideoResult save;
  const int confirmed = task.ReadSaveVideoInfoReply(body, save);
  FUZZ_CHECK(confirmed == 0 || confirmed == 1);
  FUZZ_CHECK(confirmed == 0 || verified);
  if (!confirmed) {
    FUZZ_CHECK(task.videoId == 0);
  }

  // The information's answer: accepted or refused only when its signature is right.
  FUZZ_CHECK(transfer::ReadVideoInfoReply(body) == transfer::VideoInfoReply::kMalformed ||
             verified);

  std::vector<std::wstring> hosts;
  task.ReadConvertHosts(body, hosts);
  CheckHosts(hosts);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qiro_fuzz::UseFuzzSiteIni();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static transfer::VUploadData task(L"");
  const std::string bytes = qiro_fuzz::Bytes(data, size);
  CheckReplies(task, bytes);

  Json::Value reply;
  if (!core::ParseJsonReply(bytes, &reply)) return 0;
  CheckReplies(task, qiro_fuzz::ResignedReply(reply));
  return 0;
}
