// The error codes of a video upload that the upload API hears about, and their texts.
//
// A video upload that fails in its file check, its check request or its confirmation reports a
// negative code to the upload API (VUploadData::ReportError, video_upload_task.h). A report
// without a text of its own carries the table's text for its code. A refusal by the server is
// reported with the server's own "result" number and "errormsg", which need not be in the
// table.
#pragma once

#include <string>

namespace transfer {

enum UploadErrorCode : int {
  kUploadErrorFileMissing = -1101,
  kUploadErrorFileMd5 = -1102,
  kUploadErrorFileTooSmall = -1103,  // reported by the file check, with the table's text
  kUploadErrorFileTooLarge = -1104,  // reported by the file check, with the table's text
  kUploadErrorMediaInfo = -1105,
  kUploadErrorCheckNetwork = -1201,    // check_video: network failure or 404
  kUploadErrorCheckReply = -1202,      // check_video: unreadable or incomplete reply
  kUploadErrorCheckSignature = -1203,  // check_video: the reply's signature is wrong
  kUploadErrorCheckRefused = -1204,
  kUploadErrorCheckHosts = -1205,
  kUploadErrorFtpDirect = -1301,
  kUploadErrorConvert = -1302,
  kUploadErrorFtpConverted = -1303,
  kUploadErrorSnapshot = -1304,
  kUploadErrorSnapshotUpload = -1305,
  kUploadErrorSaveNetwork = -1401,    // save_videoinfo: network failure or 404
  kUploadErrorSaveReply = -1402,      // save_videoinfo: unreadable or incomplete reply
  kUploadErrorSaveSignature = -1403,  // save_videoinfo: the reply's signature is wrong
  kUploadErrorSaveRefused = -1404,
};

struct UploadError {
  int code;
  const wchar_t* text;
};

// The 19 codes with their texts, in the order of the codes above.
constexpr int kUploadErrorCount = 19;
extern const UploadError UploadErrorTable[kUploadErrorCount];

// The table's text for a code; "" for a code that is not negative or not in the table.
std::wstring GetUploadErrorText(int code);

}  // namespace transfer
