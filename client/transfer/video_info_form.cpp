#include "client/transfer/video_info_form.h"

#include <json/json.h>

#include <cwchar>
#include <string>

#include "client/core/net/json_reply.h"
#include "client/core/text.h"
#include "client/core/ui/duilist.h"
#include "client/transfer/video_upload_task_internal.h"
#include "platform/debug.h"

namespace transfer {

const VideoCategory VideoCategoryTable[kVideoCategoryCount] = {
    {0, L"yc", 3},  {1, L"yx", 26},  {2, L"yl", 1},  {3, L"my", 34},  {4, L"qc", 28},
    {5, L"ly", 27}, {6, L"ds", 35},  {7, L"nx", 11}, {8, L"gg", 46},  {9, L"ty", 14},
    {10, L"dm", 8}, {11, L"kj", 10}, {12, L"rd", 2}, {13, L"dy", 25}, {14, L"yy", 41},
    {15, L"gx", 4}, {16, L"zy", 45},
};

const VisibilityCode VisibilityCodeTable[kVisibilityCodeCount] = {{0, L"gk"}, {1, L"sy"}};

const core::ResponseKey VideoInfoResponseKeys[kVideoInfoResponseKeyCount] = {
    {true, "result"},         {true, "errormsg"},  {true, "retry"},
    {true, "retry_interval"}, {true, "signature"},
};

const wchar_t* const kCreateSaveRecordTableSql =
    L"create table v_saveRecord(id integer primary key,itype integer,strKey1 varchar(256),"
    L"strKey2 varchar(256),strKey3 varchar(256),strKey4 varchar(256),strKey5 varchar(256),"
    L"strIntroduct varchar(256),secret integer);";

namespace {

constexpr const wchar_t* kTagFields[kTagCount] = {L"key1", L"key2", L"key3", L"key4", L"key5"};
constexpr const wchar_t* kTitleField = L"videoname";
constexpr const wchar_t* kIntroductionField = L"introduction";

constexpr const wchar_t* kTitleImage = L"qiro20_inputbra_notoutline.png";
constexpr const wchar_t* kTitleMissingImage = L"qiro20_inputbra_outline_red.png";
constexpr const wchar_t* kTagImage = L"qiro20_inputbra_notoutline_small.png";
constexpr const wchar_t* kTagWrongImage = L"qiro20_inputbra_notoutline_smallb.png";

// A text field of the form: an edit or a rich edit.
DuiLib::CLabelUI* TextField(DuiLib::CControlUI* control) {
  if (!control) return nullptr;
  const std::wstring cls = control->GetClass();
  if (cls != L"EditUI" && cls != L"RichEditUI") return nullptr;
  return static_cast<DuiLib::CLabelUI*>(control->GetInterface(L"Label"));
}

DuiLib::COptionUI* AsOption(DuiLib::CControlUI* control) {
  return control ? static_cast<DuiLib::COptionUI*>(control->GetInterface(L"Option")) : nullptr;
}

bool IsSelected(DuiLib::CControlUI* control) {
  DuiLib::COptionUI* option = AsOption(control);
  return option && option->IsSelected();
}

void Show(DuiLib::CControlUI* control, bool shown) {
  if (!control) return;
  control->SetVisible(shown);
  control->SetInternVisible(shown);
}

// The site takes the texts of the information as UTF-8.
std::string Utf8(const std::wstring& text) { return core::WideToUtf8(text); }

void ReportDbError(core::LocalDb& db) {
  win::OutputDebugStringW((db.GetLastError() + L"\n").c_str());
}

}  // namespace

// ---- the records ----

bool UploadVideoInfo::HasAnyTag() const {
  for (const std::wstring& tag : tags) {
    if (!tag.empty()) return true;
  }
  return false;
}

bool UploadVideoInfo::IsInfoComplete() const {
  return HasAnyTag() && !title.empty() && secret != -1 && channel != -1;
}

void LastUsedInfo::Clear() {
  introduction.clear();
  for (std::wstring& tag : tags) tag.clear();
  channel = -1;
  secret = 0;
}

// ---- fields ----

bool IsFormTextField(const std::wstring& name) {
  if (name == kTitleField || name == kIntroductionField) return true;
  for (const wchar_t* tag : kTagFields) {
    if (name == tag) return true;
  }
  return false;
}

std::wstring HintOfField(const std::wstring& name) {
  if (name == kTitleField) return kTitleHint;
  if (name == kIntroductionField) return kIntroductionHint;
  if (name == kTagFields[0]) return kTagHint;
  return L"";
}

bool IsFormOption(const std::wstring& name) {
  if (name == L"gk" || name == L"sy" || name == L"wl") return true;
  for (const VideoCategory& category : VideoCategoryTable) {
    if (name == category.code) return true;
  }
  return false;
}

void ApplyHint(DuiLib::CControlUI* control, const std::wstring& text, const std::wstring& hint,
               bool resetFirst) {
  DuiLib::CKitLock lock;
  DuiLib::CLabelUI* field = TextField(control);
  if (!field) return;
  if (resetFirst) {
    field->SetText(L"");
    field->SetTextColor(kResetTextColor);
  }
  if (!text.empty()) {
    field->SetText(field->GetTextColor() == kHintTextColor ? std::wstring() : text);
    field->SetTextColor(kEnteredTextColor);
  } else if (!hint.empty()) {
    field->SetText(hint);
    field->SetTextColor(kHintTextColor);
  } else {
    field->SetText(L"");
    field->SetTextColor(kEnteredTextColor);
  }
}

std::wstring EnteredText(DuiLib::CControlUI* control) {
  DuiLib::CKitLock lock;
  DuiLib::CLabelUI* field = TextField(control);
  if (!field || field->GetTextColor() == kHintTextColor) return L"";
  return field->GetText();
}

// ---- the form of a row ----

DuiLib::CControlUI* VideoInfoForm::Find(DuiLib::CControlUI* row, const wchar_t* name) const {
  return row && manager_ ? manager_->FindSubControlByName(row, name) : nullptr;
}

void VideoInfoForm::Fill(DuiLib::CControlUI* row, const UploadVideoInfo& info) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* introduction = Find(row, kIntroductionField);
  DuiLib::CControlUI* tags[kTagCount];
  bool complete = introduction && Find(row, L"gk") && Find(row, L"sy");
  for (int i = 0; i < kTagCount; ++i) {
    tags[i] = Find(row, kTagFields[i]);
    complete = complete && tags[i];
  }
  if (!complete) return;
  if (DuiLib::CControlUI* title = Find(row, kTitleField)) {
    ApplyHint(title, info.title, kTitleHint, true);
  }
  ApplyHint(introduction, info.introduction, kIntroductionHint, true);
  for (int i = 0; i < kTagCount; ++i) {
    ApplyHint(tags[i], info.tags[i], i == 0 ? kTagHint : L"", true);
  }
  SetChannelOptions(row, info.channel);
  SetPrivacyOptions(row, info.secret);
}

void VideoInfoForm::FillFromLastUsed(DuiLib::CControlUI* row, const LastUsedInfo& last) {
  DuiLib::CKitLock lock;
  ApplyHint(Find(row, kIntroductionField), last.introduction, kIntroductionHint, true);
  for (int i = 0; i < kTagCount; ++i) {
    ApplyHint(Find(row, kTagFields[i]), last.tags[i], i == 0 ? kTagHint : L"", true);
  }
  SetChannelOptions(row, last.channel);
  SetPrivacyOptions(row, last.secret == 1 ? 1 : 0);
}

bool VideoInfoForm::ValidateTitle(DuiLib::CControlUI* row) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* title = Find(row, kTitleField);
  DuiLib::CLabelUI* field = TextField(title);
  const bool given = field && field->GetTextColor() != kHintTextColor;
  if (title) title->SetBkImage(given ? kTitleImage : kTitleMissingImage);
  return given;
}

bool VideoInfoForm::ValidateTags(DuiLib::CControlUI* row) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* tags[kTagCount];
  for (int i = 0; i < kTagCount; ++i) {
    tags[i] = Find(row, kTagFields[i]);
    if (!tags[i]) return false;
  }
  DuiLib::CControlUI* tip = Find(row, L"keytip");
  if (!tip) return false;
  const auto refuse = [&](const wchar_t* text) {
    tip->SetText(text);
    Show(tip, true);
    tags[0]->SetBkImage(kTagWrongImage);
    return false;
  };
  bool any = !EnteredText(tags[0]).empty();
  for (int i = 1; i < kTagCount && !any; ++i) any = !tags[i]->GetText().empty();
  if (!any) return refuse(kNoTagText);
  for (DuiLib::CControlUI* tag : tags) {
    const std::wstring text = tag->GetText();
    if (!text.empty() && core::AnsiLength(text) <= 2) return refuse(kShortTagText);
  }
  tags[0]->SetBkImage(kTagImage);
  Show(tip, false);
  return true;
}

bool VideoInfoForm::ValidateChannel(DuiLib::CControlUI* row) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* tip = Find(row, L"classTip");
  if (!tip) return false;
  const bool chosen = GetSelectedChannel(row) >= 0;
  Show(tip, !chosen);
  return chosen;
}

int VideoInfoForm::ReadPrivacy(DuiLib::CControlUI* row, int secret) {
  DuiLib::CKitLock lock;
  if (IsSelected(Find(row, VisibilityCodeTable[0].code))) return 0;
  if (IsSelected(Find(row, VisibilityCodeTable[1].code))) return 1;
  return secret;
}

int VideoInfoForm::GetSelectedChannel(DuiLib::CControlUI* row) {
  if (!row) return -1;
  DuiLib::CKitLock lock;
  for (const VideoCategory& category : VideoCategoryTable) {
    if (IsSelected(Find(row, category.code))) return category.index;
  }
  return -1;
}

void VideoInfoForm::SelectOnly(DuiLib::CControlUI* row, const wchar_t* const* codes, int count,
                               int index) {
  const std::wstring group = std::to_wstring(groupCounter_++);
  for (int i = 0; i < count; ++i) {
    if (DuiLib::COptionUI* option = AsOption(Find(row, codes[i]))) option->SetGroup(group);
  }
  for (int i = 0; i < count; ++i) {
    DuiLib::COptionUI* option = AsOption(Find(row, codes[i]));
    if (option && i != index) option->Selected(false, false);
  }
  if (index >= 0 && index < count) {
    if (DuiLib::COptionUI* option = AsOption(Find(row, codes[index])))
      option->Selected(true, false);
  }
}

void VideoInfoForm::SetChannelOptions(DuiLib::CControlUI* row, int index) {
  DuiLib::CKitLock lock;
  const wchar_t* codes[kVideoCategoryCount];
  for (int i = 0; i < kVideoCategoryCount; ++i) codes[i] = VideoCategoryTable[i].code;
  SelectOnly(row, codes, kVideoCategoryCount, index);
  if (index >= 0 && index < kVideoCategoryCount) ValidateChannel(row);
}

void VideoInfoForm::SetPrivacyOptions(DuiLib::CControlUI* row, int index) {
  DuiLib::CKitLock lock;
  const wchar_t* codes[kVisibilityCodeCount] = {VisibilityCodeTable[0].code,
                                                VisibilityCodeTable[1].code};
  SelectOnly(row, codes, kVisibilityCodeCount, index);
}

bool VideoInfoForm::Read(DuiLib::CControlUI* row, UploadVideoInfo& info,
                         std::wstring& channelCode) {
  DuiLib::CKitLock lock;
  DuiLib::CControlUI* title = Find(row, kTitleField);
  DuiLib::CControlUI* introduction = Find(row, kIntroductionField);
  DuiLib::CControlUI* tags[kTagCount];
  bool complete = title && introduction;
  for (int i = 0; i < kTagCount; ++i) {
    tags[i] = Find(row, kTagFields[i]);
    complete = complete && tags[i];
  }
  if (!complete) return false;
  const std::wstring entered = EnteredText(title);
  if (!entered.empty()) {
    info.title = entered;
  } else {
    ApplyHint(title, info.title, kTitleHint, true);
  }
  info.introduction = EnteredText(introduction);
  for (int i = 0; i < kTagCount; ++i) info.tags[i] = EnteredText(tags[i]);
  info.secret = ReadPrivacy(row, info.secret);
  const int channel = GetSelectedChannel(row);
  if (channel >= 0) {
    info.channel = channel;
    channelCode = std::to_wstring(VideoCategoryTable[channel].categoryId);
  } else {
    channelCode = L"3";
  }
  return true;
}

// ---- the request and its reply ----

std::string BuildVideoInfoJson(std::int64_t videoId, const UploadVideoInfo& info,
                               const std::wstring& channelCode) {
  Json::Value object(Json::objectValue);
  object["collaborator"] = "Kivoclient";
  object["vid"] = std::to_string(videoId);
  object["author"] = "y";
  object["public"] = info.secret == 1 ? "n" : "y";
  object["channel"] = Utf8(channelCode);
  object["content"] = Utf8(info.introduction);
  object["subject"] = Utf8(info.title);
  for (int i = 0; i < kTagCount; ++i) object["tags" + std::to_string(i)] = Utf8(info.tags[i]);
  object["timestamp"] = std::to_string(internal::NowSeconds());
  core::SignRequest(object);
  return core::UrlEncode(core::StyledJsonText(object));
}

VideoInfoReply ReadVideoInfoReply(const std::string& body) {
  Json::Value reply;
  std::string result, ignored;
  if (!core::ParseJsonReply(body, &reply) ||
      !core::CheckRequiredMembers(VideoInfoResponseKeys, reply, kVideoInfoResponseKeyCount) ||
      !internal::ReplyText(reply, "result", &result) ||
      !internal::ReplyText(reply, "errormsg", &ignored) || !core::VerifySignature(reply)) {
    return VideoInfoReply::kMalformed;
  }
  return internal::LeadingNumber(result) == 1 ? VideoInfoReply::kAccepted
                                              : VideoInfoReply::kRefused;
}

// ---- v_saveRecord ----

namespace {

// "itype=3,strKey1='a',...,secret='0'" or the matching column and value lists of an insert.
std::wstring SaveRecordAssignments(const LastUsedInfo& last) {
  std::wstring text = L"itype=" + std::to_wstring(last.channel);
  for (int i = 0; i < kTagCount; ++i) {
    text += L",strKey" + std::to_wstring(i + 1) + L"=" + core::SqlQuoted(last.tags[i]);
  }
  return text + L",strIntroduct=" + core::SqlQuoted(last.introduction) + L",secret=" +
         core::SqlQuoted(std::to_wstring(last.secret));
}

std::wstring SaveRecordInsert(const LastUsedInfo& last) {
  std::wstring values = L"1," + std::to_wstring(last.channel);
  for (const std::wstring& tag : last.tags) values += L"," + core::SqlQuoted(tag);
  values += L"," + core::SqlQuoted(last.introduction) + L"," +
            core::SqlQuoted(std::to_wstring(last.secret));
  return L"insert into v_saveRecord(id,itype,strKey1,strKey2,strKey3,strKey4,strKey5,"
         L"strIntroduct,secret) values(" +
         values + L");";
}

bool EnsureSaveRecordTable(core::LocalDb& db) {
  if (db.TableExists(L"v_saveRecord")) return true;
  if (db.Exec(kCreateSaveRecordTableSql)) return true;
  ReportDbError(db);
  return false;
}

}  // namespace

bool SaveLastUsedInfo(core::LocalDb& db, const LastUsedInfo& last) {
  if (last.introduction.empty() || !EnsureSaveRecordTable(db)) return false;
  core::DbRows rows;
  if (!db.Query(L"select * from v_saveRecord where id=1;", rows)) {
    ReportDbError(db);
    return false;
  }
  if (!rows.empty() && rows[0].size() == 8) db.Exec(L"alter table v_saveRecord add secret int;");
  const std::wstring statement =
      rows.empty() ? SaveRecordInsert(last)
                   : L"update v_saveRecord set " + SaveRecordAssignments(last) + L" where id=1;";
  if (db.Exec(statement)) return true;
  if (db.GetLastError() != L"table v_saveRecord has no column named secret") return false;
  db.Exec(L"alter table v_saveRecord add secret int;");
  return db.Exec(statement) != 0;
}

void LoadLastUsedInfo(core::LocalDb& db, LastUsedInfo& last) {
  if (!EnsureSaveRecordTable(db)) return;
  core::DbRows rows;
  if (!db.Query(L"select * from v_saveRecord where id=1;", rows)) {
    ReportDbError(db);
    return;
  }
  if (rows.empty() || rows[0].size() < 8) return;
  const core::DbRow& row = rows[0];
  last.channel = static_cast<int>(uibase::StoredNumber(row[1]));
  for (int i = 0; i < kTagCount; ++i) last.tags[i] = row[2 + i];
  last.introduction = row[7];
  if (row.size() == 9) last.secret = static_cast<int>(uibase::StoredNumber(row[8]));
}

}  // namespace transfer
