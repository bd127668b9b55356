#include "client/transfer/upload_errors.h"

namespace transfer {

const UploadError UploadErrorTable[kUploadErrorCount] = {
    {kUploadErrorFileMissing, L"视频文件找不到"},
    {kUploadErrorFileMd5, L"获取视频文件MD5失败"},
    {kUploadErrorFileTooSmall, L"视频文件小于50k"},
    {kUploadErrorFileTooLarge, L"视频文件大于20G"},
    {kUploadErrorMediaInfo, L"获取视频文件视频音频参数失败"},
    {kUploadErrorCheckNetwork, L"check_video.php请求出现网络异常"},
    {kUploadErrorCheckReply, L"check_video.php返回json不合法"},
    {kUploadErrorCheckSignature, L"check_video.php返回数据签名失效"},
    {kUploadErrorCheckRefused, L"check_video.php返回服务器拒绝上传文件"},
    {kUploadErrorCheckHosts, L"check_video.php返回无效的服务器列表"},
    {kUploadErrorFtpDirect, L"直接上传文件过程出现网络问题"},
    {kUploadErrorConvert, L"转换后上传过程中转换失败"},
    {kUploadErrorFtpConverted, L"转换后上传过程中上传出现网络问题"},
    {kUploadErrorSnapshot, L"上传视频过程截图失败"},
    {kUploadErrorSnapshotUpload, L"上传视频过程上传截图失败"},
    {kUploadErrorSaveNetwork, L"save_videoinfo.php请求出现网络异常"},
    {kUploadErrorSaveReply, L"save_videoinfo.php返回json不合法"},
    {kUploadErrorSaveSignature, L"save_videoinfo.php返回数据签名失效"},
    {kUploadErrorSaveRefused, L"save_videoinfo.php返回服务器拒绝上传的文件"},
};

std::wstring GetUploadErrorText(int code) {
  if (code >= 0) return L"";
  for (const UploadError& row : UploadErrorTable) {
    if (row.code == code) return row.text;
  }
  return L"";
}

}  // namespace transfer
