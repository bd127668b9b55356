// The requests of a video upload to the upload API: the upload hosts, the check, the
// confirmation and the upload statistic.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "client/core/app_dir.h"
#include "client/core/machine_identity.h"
#include "client/core/net/http_client.h"
#include "client/core/net/json_reply.h"
#include "client/core/net/signing.h"
#include "client/core/site_config.h"
#include "client/core/statistics.h"
#include "client/core/text.h"
#include "client/transfer/upload_errors.h"
#include "client/transfer/video_upload_task.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/debug.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {

const core::ResponseKey CheckVideoResponseKeys[kCheckVideoResponseKeyCount] = {
    {true, "result"},     {true, "trans_type"},     {true, "trans_msg"},
    {true, "conv_hosts"}, {true, "signature"},      {true, "errormsg"},
    {true, "retry"},      {true, "retry_interval"}, {true, "video_type"},
};

const core::ResponseKey SaveVideoInfoResponseKeys[kSaveVideoInfoResponseKeyCount] = {
    {true, "result"}, {true, "retry"},     {true, "retry_interval"},
    {true, "vid"},    {true, "signature"}, {true, "errormsg"},
};

void CheckVideoResult::Reset() {
  transType = -1;
  transMsg.clear();
  videoType.clear();
  errorText.clear();
  retryCount = 3;
  retryInterval = 30;
}

std::wstring CheckVideoResult::ErrorText() const {
  return core::Utf8ToWide(core::AnsiToUtf8(errorText));
}

namespace {

using internal::LeadingNumber;
using internal::ReplyText;

int LeadingInt(const std::string& text) {
  return static_cast<int>(std::clamp<long long>(LeadingNumber(text), INT_MIN, INT_MAX));
}

// A text of the reply in the ANSI code page, as errorText keeps it.
std::string AnsiOfUtf8(const std::string& utf8) { return core::Utf8ToAnsi(utf8); }

// Whether an upload host's text names a host and nothing more ("name", "name:port",
// "[v6]:port"): it becomes part of the upload's and the confirmation's addresses.
bool IsHostText(const std::wstring& text) {
  return !text.empty() && text.find_first_not_of(
                              L"abcdefghijklmnopqrstuvwxyz"
                              L"ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                              L"0123456789.-_:[]") == std::wstring::npos;
}

// "%ld": the low 32 bits of the number as a signed one.
std::string Decimal32(std::int64_t value) {
  return std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(value)));
}

// Up to `seconds` of the platform clock (a stop ends it early).
void WaitSeconds(int seconds) {
  const long long ms = std::clamp<long long>(static_cast<long long>(seconds) * 1000, 0,
                                             static_cast<long long>(win::INFINITE) - 1);
  win::Sleep(static_cast<win::DWORD>(ms));
}

}  // namespace

// ---- upload hosts ----

void VUploadData::GetConvertHosts(std::vector<std::wstring>& hosts) {
  core::HttpClient client;
  core::HttpRequest request;
  request.url = internal::UploadApiUrl(kConvertHostsPath);
  const std::wstring ip = core::GetUserIp();
  if (!ip.empty()) request.url += L"?ip=" + ip;
  if (client.Perform(request) != 0) return;  // the status is not looked at
  ReadConvertHosts(request.body, hosts);
}

void VUploadData::ReadConvertHosts(const std::string& body, std::vector<std::wstring>& hosts) {
  Json::Value reply;
  if (!core::ParseJsonReply(body, &reply) || reply.empty()) {
    log.Print(L"Get Convert Host Fail. Reason: Parse Json Fail. Json Data: %ls\r\n",
              core::Utf8ToWide(body).c_str());
    return;
  }
  const Json::Value* result = core::FindMember(reply, "result");
  if (!result || !result->isNumeric() || result->asDouble() != 1.0) return;
  const Json::Value* idcData = core::FindMember(reply, "idc_data");
  if (!idcData || !idcData->isArray()) {
    log.Print(L"Get Convert Host Fail.Reason: IDC Data Is NULL or Is Not Array.\r\n");
    return;
  }
  for (const Json::Value& idc : *idcData) {
    const Json::Value* ips = core::FindMember(idc, "ip");
    if (!ips || !ips->isArray()) {
      log.Print(L"Ip List Is NULL or Not Array, Skip.\r\n");
      continue;
    }
    for (const Json::Value& ip : *ips) {
      if (ip.isNull()) {
        hosts.emplace_back();  // an empty entry, which the speed test skips
        continue;
      }
      const std::wstring text = ip.isString() ? core::Utf8ToWide(ip.asString()) : L"";
      if (!IsHostText(text)) {
        log.Print(L"Ip Is Not A Host, Skip.\r\n");
        continue;
      }
      hosts.push_back(text);
    }
  }
}

// ---- request bodies ----

Json::Value VUploadData::MediaParamsJson(bool* writable) {
  bool ok = true;
  const auto gbk = [&ok](const std::wstring& text) { return internal::GbkBytes(text, &ok); };
  core::MachineIdentity identity;
  std::wstring machine = identity.GetDiskSerial();
  if (machine.empty()) machine = identity.GetMacAddress();

  Json::Value object(Json::objectValue);
  object["v_md5"] = gbk(md5);
  object["version"] = std::to_string(core::GetVersionNumber());
  object["collaborator"] = "Kivoclient";
  object["timestamp"] = std::to_string(internal::NowSeconds());
  object["machine_id"] = gbk(machine);
  object["src_filesize"] = std::to_string(transfer.localSize);
  object["overall_bitrate"] = gbk(media.general.overallBitRate);
  object["ext_name"] = gbk(extension);
  object["v_duration"] = gbk(media.general.duration);
  object["v_format"] = gbk(media.video.format);
  object["v_interlaced"] = gbk(media.video.scanType);
  object["v_bitrate"] = gbk(media.video.bitRate);
  object["v_width"] = gbk(media.video.width);
  object["v_height"] = gbk(media.video.height);
  object["v_par"] = gbk(media.video.pixelAspectRatio);
  object["v_framerate"] = gbk(media.video.frameRate);
  object["a_format"] = gbk(media.audio.format);
  object["a_channels"] = gbk(media.audio.channels);
  object["a_bitrate"] = gbk(media.audio.bitRate);
  object["a_samplerate"] = gbk(media.audio.samplingRate);
  if (writable) *writable = ok;
  return object;
}

std::string VUploadData::CheckVideoJson() {
  bool writable = true;
  Json::Value object = MediaParamsJson(&writable);
  if (!writable) return "";
  const int cpus = core::GetDebugCpuNum();
  const int mhz = core::GetDebugCpuHz();
  Json::Value machine(Json::objectValue);
  machine["cpu_cores"] = std::to_string(cpus != -1 ? cpus : core::GetCpuCount());
  machine["cpu_hz"] = std::to_string(mhz != -1 ? mhz : core::GetCpuMhz());
  object["machine_attr"] = machine;
  core::SignRequest(object);
  std::wstring text = core::StdToCString(core::StyledJsonText(object));
  text.erase(
      std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\n' || c == L'\r'; }),
      text.end());
  return core::UrlEncodeToString(text);
}

std::string VUploadData::SaveInfoJson(const CheckVideoResult& result,
                                      const std::wstring& remoteName) {
  bool writable = true;
  Json::Value object = MediaParamsJson(&writable);
  if (!writable) return "";
  object["subject"] = core::WideToUtf8(title);
  object["v_file"] = core::WideToUtf8(remoteName);
  object["trans_type"] = std::to_string(result.transType);
  object["video_type"] = result.videoType;
  core::SignRequest(object);
  const std::string encoded = core::UrlEncode(core::StyledJsonText(object));
  win::OutputDebugStringA(encoded.c_str());
  return encoded;
}

// ---- check ----

int VUploadData::CheckVideo(CheckVideoResult& result) {
  core::HttpClient client;
  core::HttpRequest request;
  request.url = internal::UploadApiUrl(kCheckVideoPath);
  const std::wstring configured = core::GetCheckVideoHost();
  if (!configured.empty()) {
    log.Print(L"Configure Set Check Video Host: %ls.\r\n", configured.c_str());
    request.url = L"http://" + configured + kCheckVideoPath;
  }
  const std::string json = CheckVideoJson();
  request.isPost = 1;
  request.postData = L"json=" + core::Utf8ToWide(json);
  // A text GBK cannot write is not sent, as the HTTP client refuses such a body.
  const int code = json.empty() ? core::kUnwritableFormCode : client.Perform(request);
  if (code != 0 || request.status == 404) {
    log.Print(L"Video Check Fail, With Curl Return %d, Http Statue Code %d.\r\n", code,
              json.empty() ? 0 : request.status);
    result.errorText = core::WideToAnsi(kCheckNetworkText);
    SendStatistics(core::kStatRequestFailed);
    ReportError(kUploadErrorCheckNetwork, L"");
    return 0;
  }
  return ReadCheckVideoReply(request.body, result);
}

int VUploadData::ReadCheckVideoReply(const std::string& body, CheckVideoResult& result) {
  Json::Value reply;
  std::string errors;
  const bool object = core::ParseJsonReply(body, &reply, &errors);
  if (!object && !errors.empty()) {
    log.Print(L"Parse Json Fail, Reason: %ls. Json Data Is: %ls.\r\n",
              core::Utf8ToWide(errors).c_str(), core::Utf8ToWide(body).c_str());
    ReportError(kUploadErrorCheckReply, L"");
    result.errorText = core::WideToAnsi(kBadReplyText);
    return 0;
  }
  std::string resultText, transType, transMsg, videoType, retry, interval, errorMessage;
  if (!object ||
      !core::CheckRequiredMembers(CheckVideoResponseKeys, reply, kCheckVideoResponseKeyCount) ||
      !ReplyText(reply, "result", &resultText) || !ReplyText(reply, "trans_type", &transType) ||
      !ReplyText(reply, "trans_msg", &transMsg) || !ReplyText(reply, "video_type", &videoType) ||
      !ReplyText(reply, "retry", &retry) || !ReplyText(reply, "retry_interval", &interval) ||
      !ReplyText(reply, "errormsg", &errorMessage)) {
    log.Print(L"Access Json Data Fail.\r\n");
    result.errorText = core::WideToAnsi(kBadReplyText);
    ReportError(kUploadErrorCheckReply, L"");
    return 0;
  }
  const long long n = LeadingNumber(resultText);
  if (!core::VerifySignature(reply)) {
    log.Print(L"Decrypt Json Fail.\r\n");
    result.errorText = core::WideToAnsi(kBadReplyText);
    ReportError(kUploadErrorCheckSignature, L"");
    return 0;
  }
  if (n == 1) {
    // "conv_hosts" must be there, but the upload hosts come from the host list.
    result.transMsg = transMsg;
    uploadType = LeadingInt(transType);
    result.videoType = videoType;
    return 1;
  }
  result.retryCount = LeadingInt(retry);
  result.retryInterval = LeadingInt(interval);
  result.errorText = AnsiOfUtf8(errorMessage);
  log.Print(L"Check Video Fail, Reason: %ls.\r\n", result.ErrorText().c_str());
  ReportError(static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)),
              core::Utf8ToWide(errorMessage));
  return 0;
}

bool VUploadData::CheckVideoWithRetry(CheckVideoResult& result) {
  int accepted = CheckVideo(result);
  if (accepted == 1) {
    const int type = uploadType;
    log.Print(L"Upload Type %d.\r\n", type);
    if (type == 0) SendStatistics(core::kStatUploadCheckType0);
    if (type == 1) SendStatistics(core::kStatUploadCheckType1);
    if (type == 2) SendStatistics(core::kStatOsWindows7);  // 34: type 2
    log.Print(L"Video Check Result %d.\r\n", accepted);
    return true;
  }
  // As the first failure left them: later replies do not change the running loop.
  const int tries = result.retryCount;
  const int wait = result.retryInterval;
  log.Print(L"Video Check Fail, Retrying...\r\n");
  if (tries == 0) {
    log.Print(L"Video Check Fail.Reason:\t%ls\r\n", result.ErrorText().c_str());
    SendStatistics(core::kStatUploadCheckFailed);
    NotifyOwner(L"process_error_noretry", result.ErrorText());
    return false;
  }
  for (int i = 0; i < tries && accepted != 1; ++i) {
    accepted = CheckVideo(result);
    if (accepted == 1) break;
    WaitSeconds(wait);
    if (win::ThisThreadShouldStop()) return false;  // a stopped task asks no more
  }
  if (accepted == 1) {
    log.Print(L"Video Check Result %d.\r\n", 1);
    return true;
  }
  SendStatistics(core::kStatUploadCheckFailed);
  log.Print(L"Video Check Result %d.\r\n", 0);
  NotifyOwner(L"process_error_noretry", result.ErrorText());
  return false;
}

// ---- confirmation ----

int VUploadData::SaveVideoInfo(CheckVideoResult& result, const std::wstring& remoteName) {
  const std::string json = SaveInfoJson(result, remoteName);
  core::HttpClient client;
  core::HttpRequest request;
  const auto post = [&](const std::wstring& to) {
    request.Reset();
    request.url = L"http://" + to + kSaveVideoInfoPath;
    request.isPost = 1;
    request.postData = L"json=" + core::Utf8ToWide(json);
    return json.empty() ? core::kUnwritableFormCode : client.Perform(request);
  };
  int code = post(host);
  if (code != 0 && uploadType == 2) {
    for (const std::wstring& other : convertHosts) {
      code = post(other);
      if (code == 0) break;
    }
  }
  if (code != 0 || request.status == 404) {
    log.Print(L"Call Confirm Interface Error:Http Statue %d.\r\n", code);
    SendStatistics(core::kStatRequestFailed);
    result.errorText = core::WideToAnsi(kConfirmNetworkText);
    ReportError(kUploadErrorSaveNetwork, L"");
    return 0;
  }
  return ReadSaveVideoInfoReply(request.body, result);
}

int VUploadData::ReadSaveVideoInfoReply(const std::string& body, CheckVideoResult& result) {
  // The bytes as they came: a Chinese "errormsg" turned into GBK and back would no longer
  // match its signature.
  Json::Value reply;
  std::string errors;
  const bool object = core::ParseJsonReply(body, &reply, &errors);
  if (!object && !errors.empty()) {
    result.errorText = AnsiOfUtf8(errors);
    ReportError(kUploadErrorSaveReply, L"");
    SendStatistics(core::kStatVideoInfoSaveFailed);
    return 0;
  }
  if (object && !core::VerifySignature(reply)) {
    log.Print(L"Decrypt Json Data Error.\r\n");
    result.errorText = core::WideToAnsi(kConfirmSignatureText);
    ReportError(kUploadErrorSaveSignature, L"");
    return 0;
  }
  std::string resultText, retry, interval, vid, errorMessage;
  if (!object ||
      !core::CheckRequiredMembers(SaveVideoInfoResponseKeys, reply,
                                  kSaveVideoInfoResponseKeyCount) ||
      !ReplyText(reply, "result", &resultText) || !ReplyText(reply, "retry", &retry) ||
      !ReplyText(reply, "retry_interval", &interval) || !ReplyText(reply, "vid", &vid) ||
      !ReplyText(reply, "errormsg", &errorMessage)) {
    log.Print(L"Can't Access Json Data, Some Section Lose.\r\n");
    result.errorText = core::WideToAnsi(kBadReplyText);
    ReportError(kUploadErrorSaveReply, L"");
    return 0;
  }
  const long long n = LeadingNumber(resultText);
  if (n != 1) {
    result.retryCount = LeadingInt(retry);
    result.retryInterval = LeadingInt(interval);
    result.errorText = AnsiOfUtf8(errorMessage);
    log.Print(L"Confirm Error, Error Message: %ls.\r\n", result.ErrorText().c_str());
    ReportError(static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX)),
                core::Utf8ToWide(errorMessage));
    return 0;
  }
  videoId = LeadingNumber(vid);
  log.Print(L"Confirm Upload Success, Return ID %lld.\r\n", static_cast<long long>(videoId));
  return 1;
}

// ---- upload statistic ----

void VUploadData::ReportStats() {
  const std::int64_t now = internal::NowSeconds();
  const std::int64_t size = transfer.localSize;
  bool writable = true;
  Json::Value object(Json::objectValue);
  object["file_size"] = std::to_string(size);
  object["upload_times"] = Decimal32(uploadTimeUsed);
  object["upload_speed"] = Decimal32(uploadTimeUsed > 0 ? size / uploadTimeUsed : 0);
  object["md5_times"] = Decimal32(md5Seconds);
  object["upload_start_time"] = Decimal32(addedTime);
  object["upload_end_time"] = Decimal32(now);
  object["server_ip"] = internal::GbkBytes(host, &writable);
  object["timestamp"] = Decimal32(now);
  if (!writable) return;
  core::SignRequestWithKey(core::SiteConfig::Key(L"upload_stat"), object);

  core::HttpClient client;
  core::HttpRequest request;
  request.url = internal::UploadApiUrl(kUploadStatPath);
  request.isPost = 1;
  request.postData = L"json=" + core::Utf8ToWide(core::UrlEncode(core::StyledJsonText(object)));
  client.Perform(request);  // the answer and any failure are not looked at
}

}  // namespace transfer
