// The video information form of an upload row: the title, the introduction, up to five tags,
// a channel and the privacy that the site shows with the video.
//
// Every row of the video upload list (video_upload_list.h) carries the form ("expend" in
// "videoupload_item.xml"). Its values live in the task's UploadVideoInfo record, which the
// list makes and frees; the channel's category id, which the site receives, in the task's
// channelCode. This file holds what the form is made of and needs no list:
//
//   UploadVideoInfo, LastUsedInfo     the row's values and the values last used
//   VideoCategoryTable                the 17 channels: option code, category id
//   VisibilityCodeTable               the two privacy options, "gk" (public) and "sy"
//   VideoInfoForm                     the form's controls of one row: hints, filling, checks,
//                                     the option groups and reading it back
//   BuildVideoInfoJson                the signed request of update_videoinfo
//   ReadVideoInfoReply                its reply
//   table v_saveRecord                the last used values of the machine (one row, id 1)
//
// Hints: an empty text field shows a grey hint ("请填写标题", "请写视频简介", "请填写标签"; tags
// 2 to 5 have none). The hint colour 0xFF727272 is what marks a field as empty, for the checks
// and for reading the form back, so the hint itself is never taken as a value.
//
// Threads: the form's controls are changed on the user-interface thread, or on a worker when a
// finished upload opens its form; every change holds the kit lock and sends no notification.
// The v_saveRecord statements run under the list's row lock (the caller's).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "client/core/local_db.h"
#include "client/core/net/signing.h"
#include "windowkit/uilib.h"

namespace transfer {

constexpr int kTagCount = 5;
using UploadTags = std::array<std::wstring, kTagCount>;

// A row's values. Made with the file's title by the list; freed with the task.
struct UploadVideoInfo {
  std::wstring title;
  std::wstring introduction;
  int secret = 0;  // 0 public ("gk"), 1 private ("sy")
  UploadTags tags;
  int channel = -1;  // index into VideoCategoryTable, -1 when none is chosen

  bool HasAnyTag() const;
  // A tag, a title, a privacy and a channel: the row may be cleared ("clear") once finished.
  bool IsInfoComplete() const;
};

// The values last used (a "lastUse" click takes them over); the title is not among them.
struct LastUsedInfo {
  std::wstring introduction;
  UploadTags tags;
  int channel = -1;
  int secret = 0;

  // Empty texts, no channel, public.
  void Clear();
};

// A channel: its index, the name of its option in the form, the id the site receives.
struct VideoCategory {
  int index;
  const wchar_t* code;
  int categoryId;
};
constexpr int kVideoCategoryCount = 17;
extern const VideoCategory VideoCategoryTable[kVideoCategoryCount];

// A privacy option: 0 "gk" public, 1 "sy" private.
struct VisibilityCode {
  int index;
  const wchar_t* code;
};
constexpr int kVisibilityCodeCount = 2;
extern const VisibilityCode VisibilityCodeTable[kVisibilityCodeCount];

// The members of the update_videoinfo reply (all required): "result", "errormsg", "retry",
// "retry_interval", "signature".
constexpr int kVideoInfoResponseKeyCount = 5;
extern const core::ResponseKey VideoInfoResponseKeys[kVideoInfoResponseKeyCount];

// The script on the upload host (or the upload API host) that takes a video's information.
constexpr const wchar_t* kUpdateVideoInfoPath = L"/vup/api/update_videoinfo.php";
// The text of a row whose information the site refused.
constexpr const wchar_t* kVideoInfoRefusedText = L"保存信息失败";

// Text colours of a form field: entered text, a hint, a field being reset.
constexpr win::DWORD kEnteredTextColor = 0xFF323232;
constexpr win::DWORD kHintTextColor = 0xFF727272;
constexpr win::DWORD kResetTextColor = 0xFF000000;
// Border colours of a form field: while it has the focus, and after.
constexpr win::DWORD kFocusedBorderColor = 0xFFFF9B03;
constexpr win::DWORD kUnfocusedBorderColor = 0xFFBDBDBD;

constexpr const wchar_t* kTitleHint = L"请填写标题";
constexpr const wchar_t* kIntroductionHint = L"请写视频简介";
constexpr const wchar_t* kTagHint = L"请填写标签";
constexpr const wchar_t* kNoTagText = L"请填写标签";
constexpr const wchar_t* kShortTagText = L"标签必须大于2个字符";

// The form's text fields: "videoname", "introduction", "key1" to "key5".
bool IsFormTextField(const std::wstring& name);
// The hint of a form field by its name ("" for tags 2 to 5 and other names).
std::wstring HintOfField(const std::wstring& name);
// An option the form reacts to: a channel, "gk", "sy" and "wl" (which enables the save
// without being a channel).
bool IsFormOption(const std::wstring& name);

// Shows `text` in a field of class "EditUI" or "RichEditUI" (nothing for others):
//   1. with `resetFirst`: the field emptied, text colour 0xFF000000;
//   2. a non-empty text: a field that shows the hint colour is emptied, any other shows the
//      text; colour 0xFF323232;
//   3. an empty text with a hint: the hint in 0xFF727272;
//   4. otherwise an empty field in 0xFF323232.
// Filling uses it with `resetFirst`; a focus change without it and with the field's own text,
// so a field showing its hint is emptied when it gets the focus, and an emptied field shows
// its hint again when it loses it.
void ApplyHint(DuiLib::CControlUI* field, const std::wstring& text, const std::wstring& hint,
               bool resetFirst);
// The field's text unless it shows the hint colour ("" then).
std::wstring EnteredText(DuiLib::CControlUI* field);

// The form of the rows of one paint manager (the main window's). A row is the
// "videoupload_item" element; its controls are found by name inside it.
class VideoInfoForm {
 public:
  explicit VideoInfoForm(DuiLib::CPaintManagerUI* manager) : manager_(manager) {}

  // The fields, options and hints from the record, when "introduction", "key1" to "key5",
  // "gk" and "sy" are all there: the title ("videoname", when there) with its hint, the
  // introduction with its hint, tag 1 with its hint, tags 2 to 5, the channel and privacy
  // options (new groups).
  void Fill(DuiLib::CControlUI* row, const UploadVideoInfo& info);
  // The last used values into the form (the title stays): introduction and tag 1 with their
  // hints, tags 2 to 5, the channel, "sy" when its secret is 1, else "gk".
  void FillFromLastUsed(DuiLib::CControlUI* row, const LastUsedInfo& last);

  // A title is there (not the hint): "videoname" gets the plain background; else the red one.
  bool ValidateTitle(DuiLib::CControlUI* row);
  // Tag rules, shown in "keytip" and by "key1"'s background: at least one tag, and no given
  // tag of 2 GBK bytes or fewer ("ab" and "长" fail, "abc" and "长城" pass).
  bool ValidateTags(DuiLib::CControlUI* row);
  // A channel is selected; else "classTip" shows.
  bool ValidateChannel(DuiLib::CControlUI* row);
  // 0 when "gk" is selected, 1 when "sy" is, otherwise `secret` unchanged.
  int ReadPrivacy(DuiLib::CControlUI* row, int secret);
  // The index of the first selected channel option in table order, -1 when none (or no row).
  int GetSelectedChannel(DuiLib::CControlUI* row);
  // The row's channel options become a new radio group (a number of its own) and the option of
  // `index` is selected (then ValidateChannel); any other index unselects them all.
  void SetChannelOptions(DuiLib::CControlUI* row, int index);
  // The same with "gk" (0) and "sy" (1).
  void SetPrivacyOptions(DuiLib::CControlUI* row, int index);

  // Reads the form back into `info` and `channelCode`: the title when "videoname" holds one
  // (else the field gets the record's title back), the introduction and tags as entered (a
  // hint is empty), the privacy, and the selected channel with its category id ("3", and the
  // record's channel kept, when none is selected). False, and nothing read, when a field is
  // missing.
  bool Read(DuiLib::CControlUI* row, UploadVideoInfo& info, std::wstring& channelCode);

  // A named control of the row, or null.
  DuiLib::CControlUI* Find(DuiLib::CControlUI* row, const wchar_t* name) const;

 private:
  void SelectOnly(DuiLib::CControlUI* row, const wchar_t* const* codes, int count, int index);

  DuiLib::CPaintManagerUI* manager_;
  int groupCounter_ = 0;  // under the kit lock: the next group's number
};

// The "json=" value of update_videoinfo: a JSON object of strings ("collaborator"
// "Kivoclient", "vid", "author" "y", "public" "n" for privacy 1 else "y", "channel",
// "content", "subject", "tags0" to "tags4" as UTF-8, "timestamp"), signed (core::SignRequest),
// written styled with its line breaks, URL-encoded.
std::string BuildVideoInfoJson(std::int64_t videoId, const UploadVideoInfo& info,
                               const std::wstring& channelCode);

enum class VideoInfoReply {
  kMalformed,  // not a JSON object, a member missing or not text, or a wrong signature
  kAccepted,   // "result" 1
  kRefused,    // any other "result"
};
// The reply's body as it came (UTF-8): parsed, its members checked, its signature verified,
// its "result" read.
VideoInfoReply ReadVideoInfoReply(const std::string& body);

// ---- table v_saveRecord ----
//
//   id integer primary key (always 1), itype integer (channel), strKey1 ... strKey5
//   varchar(256) (tags), strIntroduct varchar(256), secret integer (added to a table of an
//   older version that has 8 columns)
//
// Values go in as quoted literals with their single quotes doubled. Failures write the
// database's error text and a line feed to the debugger output.
extern const wchar_t* const kCreateSaveRecordTableSql;
// Stores the values into row 1 (an update, or an insert when there is none), only when the
// introduction is not empty. False when nothing was stored.
bool SaveLastUsedInfo(core::LocalDb& db, const LastUsedInfo& last);
// Reads row 1 into `last` (channel, tags, introduction, and the secret of a 9-column row);
// nothing changes without a row. The table is made when missing.
void LoadLastUsedInfo(core::LocalDb& db, LastUsedInfo& last);

}  // namespace transfer
