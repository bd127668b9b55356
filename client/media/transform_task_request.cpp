// The conversion task's request for a command made for its file (get_climbl_convert_cmd).
#include "client/core/app_dir.h"
#include "client/core/conversion_server.h"
#include "client/core/machine_identity.h"
#include "client/core/net/json_reply.h"
#include "client/core/text.h"
#include "client/media/transform_task.h"

namespace media {

const core::ResponseKey ConvertCmdResponseKeys[kConvertCmdResponseKeyCount] = {
    {true, "result"},    {true, "errormsg"},      {true, "retry"},     {true, "retry_interval"},
    {true, "trans_msg"}, {true, "normalize_msg"}, {true, "signature"},
};

namespace {

constexpr const wchar_t* kCommandPath = L"/vup/api/get_climbl_convert_cmd.php?";

// The member's text as the server receives it (GBK); false when it is empty (also for a text
// GBK cannot write).
bool PutRequired(Json::Value& request, const char* name, const std::wstring& value) {
  const std::string text = core::WideToMbString(value);
  if (text.empty()) return false;
  request[name] = text;
  return true;
}

// The same with "0" in place of an empty text.
void PutOrZero(Json::Value& request, const char* name, const std::wstring& value) {
  const std::string text = core::WideToMbString(value);
  request[name] = text.empty() ? std::string("0") : text;
}

const Json::Value* StringMember(const Json::Value& reply, const char* name) {
  const Json::Value* member = core::FindMember(reply, name);
  return member && member->isString() ? member : nullptr;
}

}  // namespace

int TakeConvertCommandReply(const std::string& body, std::wstring* trans, std::wstring* normalize,
                            int* retryIntervalMs) {
  Json::Value reply;
  if (core::CheckConversionReply(body, ConvertCmdResponseKeys, kConvertCmdResponseKeyCount,
                                 &reply) != 0) {
    return -1;
  }
  const Json::Value* result = StringMember(reply, "result");
  if (!result || result->asString() != "1")
    return core::ConversionRetryAnswer(reply, retryIntervalMs);
  const Json::Value* ffmpeg = StringMember(reply, "trans_msg");
  const Json::Value* mp4box = StringMember(reply, "normalize_msg");
  if (!ffmpeg || !mp4box) return -1;
  const std::wstring ffmpegText = core::Utf8ToWide(ffmpeg->asString());
  const std::wstring mp4boxText = core::Utf8ToWide(mp4box->asString());
  // Plain HTTP brings them: they run only when they are what a conversion needs and no more.
  if (!AcceptServerFFmpegOptions(ffmpegText) || !AcceptServerMp4BoxOptions(mp4boxText)) return -1;
  *trans = ffmpegText;
  *normalize = mp4boxText;
  return 0;
}

bool VTransformData::BuildConvertCommandRequest(Json::Value* out) {
  Json::Value request(Json::objectValue);
  const MediaVideoInfo& video = media.video;
  const MediaAudioInfo& audio = media.audio;
  std::wstring extension;
  {
    core::ScopedLock hold(lock);
    extension = files.extension;
  }
  request["src_filesize"] = std::to_string(sourceSize.load());
  if (!PutRequired(request, "overall_bitrate", media.general.overallBitRate) ||
      !PutRequired(request, "ext_name", extension) ||
      !PutRequired(request, "v_duration", video.duration) ||
      !PutRequired(request, "v_format", video.format)) {
    return false;
  }
  request["v_interlaced"] = video.scanType == L"Interlaced" ? 1 : 0;
  if (!PutRequired(request, "v_bitrate", video.bitRate) ||
      !PutRequired(request, "v_width", video.width) ||
      !PutRequired(request, "v_height", video.height) ||
      !PutRequired(request, "v_par", video.pixelAspectRatio) ||
      !PutRequired(request, "v_framerate", video.frameRate)) {
    return false;
  }
  PutOrZero(request, "a_format", audio.format);
  PutOrZero(request, "a_channels", audio.channels);
  PutOrZero(request, "a_bitrate", audio.bitRate);
  PutOrZero(request, "a_samplerate", audio.samplingRate);
  if (!PutRequired(request, "container_type", params.formatKey) ||
      !PutRequired(request, "video_type", params.sizeKey)) {
    return false;
  }
  request["version"] = std::to_string(core::GetVersionNumber());
  const int cores = core::GetDebugCpuNum();
  const int clock = core::GetDebugCpuHz();
  Json::Value machine(Json::objectValue);
  machine["cpu_cores"] = std::to_string(cores != -1 ? cores : core::GetCpuCount());
  machine["cpu_hz"] = std::to_string(clock != -1 ? clock : core::GetCpuMhz());
  request["machine_attr"] = machine;
  *out = request;
  return true;
}

int VTransformData::RequestConvertCommand(std::wstring* trans, std::wstring* normalize,
                                          int* retryIntervalMs) {
  Json::Value request;
  if (!BuildConvertCommandRequest(&request)) return -1;
  std::string body;
  if (core::PostToConversionServer(kCommandPath, request, /*onUiThread=*/false, &body) != 0) {
    return -1;
  }
  return TakeConvertCommandReply(body, trans, normalize, retryIntervalMs);
}

}  // namespace media
