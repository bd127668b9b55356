// The video information form on rows of the program's skin: hints, the checks, the option
// groups, reading the form back, the update_videoinfo request and reply, and v_saveRecord.
#include "client/transfer/video_info_form.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <fstream>

#include "client/core/site_config.h"
#include "client/core/text.h"
#include "client/core/ui/tests/ui_test_support.h"

namespace transfer {
namespace {

constexpr win::DWORD kEntered = kEnteredTextColor;
constexpr win::DWORD kHint = kHintTextColor;

class InfoForm : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::UseProgramSkin();
    std::ofstream(folder_.Path("site.ini")) << "[keys]\nsigning=qiro-devsite-signing-key-2090\n";
    core::SiteConfig::SetPath(folder_.WidePath("site.ini"));
    root_ = new DuiLib::CVerticalLayoutUI;
    ASSERT_TRUE(manager_.AttachDialog(root_));
    row_ = AddRow();
  }
  void TearDown() override { core::SiteConfig::SetPath(L""); }

  DuiLib::CControlUI* AddRow() {
    DuiLib::CControlUI* row =
        builder_.IsLoaded() ? builder_.Create(nullptr, &manager_, root_)
                            : builder_.Create(L"videoupload_item.xml", nullptr, &manager_, root_);
    EXPECT_NE(row, nullptr);
    root_->Add(row);
    return row;
  }
  DuiLib::CControlUI* Field(const wchar_t* name, DuiLib::CControlUI* row = nullptr) {
    return form_.Find(row ? row : row_, name);
  }
  DuiLib::CLabelUI* Label(const wchar_t* name) {
    return static_cast<DuiLib::CLabelUI*>(Field(name)->GetInterface(L"Label"));
  }
  bool Selected(const wchar_t* name, DuiLib::CControlUI* row = nullptr) {
    return static_cast<DuiLib::COptionUI*>(Field(name, row)->GetInterface(L"Option"))->IsSelected();
  }
  void SetField(const wchar_t* name, const std::wstring& text, win::DWORD colour = kEntered) {
    Label(name)->SetText(text);
    Label(name)->SetTextColor(colour);
  }

  uitest::TempFolder folder_;
  DuiLib::CPaintManagerUI manager_;
  DuiLib::CDialogBuilder builder_;
  DuiLib::CContainerUI* root_ = nullptr;
  DuiLib::CControlUI* row_ = nullptr;
  VideoInfoForm form_{&manager_};
};

TEST_F(InfoForm, ApplyHintShowsTextOrItsGreyHint) {
  const struct {
    const char* name;
    std::wstring shown;  // what the field shows before
    win::DWORD colour;
    std::wstring text;
    std::wstring hint;
    bool reset;
    std::wstring expected;
    win::DWORD expectedColour;
  } cases[] = {
      {"filled", L"old", kEntered, L"标题", kTitleHint, true, L"标题", kEntered},
      {"filled over a hint", kTitleHint, kHint, L"标题", kTitleHint, true, L"标题", kEntered},
      {"empty with a hint", L"old", kEntered, L"", kTitleHint, true, kTitleHint, kHint},
      {"empty without a hint", L"old", kEntered, L"", L"", true, L"", kEntered},
      // A focus change passes the field's own text: its hint goes when it gets the focus,
      {"focus on a hint", kTitleHint, kHint, kTitleHint, kTitleHint, false, L"", kEntered},
      // an emptied field shows its hint again when it loses it, and a text stays.
      {"focus off an emptied field", L"", kEntered, L"", kTitleHint, false, kTitleHint, kHint},
      {"focus off a text", L"abc", kEntered, L"abc", kTitleHint, false, L"abc", kEntered},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetField(L"videoname", c.shown, c.colour);
    ApplyHint(Field(L"videoname"), c.text, c.hint, c.reset);
    EXPECT_EQ(Label(L"videoname")->GetText(), c.expected);
    EXPECT_EQ(Label(L"videoname")->GetTextColor(), c.expectedColour);
  }
  // The grey hint is no text of the member's.
  SetField(L"videoname", kTitleHint, kHint);
  EXPECT_EQ(EnteredText(Field(L"videoname")), L"");
  // Only edits take hints.
  SetField(L"keytip", L"x");
  ApplyHint(Field(L"keytip"), L"", kTagHint, true);
  EXPECT_EQ(Label(L"keytip")->GetText(), L"x");
}

TEST_F(InfoForm, TagsNeedOneOfMoreThanTwoBytes) {
  const wchar_t* wrong = L"qiro20_inputbra_notoutline_smallb.png";
  const wchar_t* right = L"qiro20_inputbra_notoutline_small.png";
  const struct {
    const char* name;
    std::vector<std::wstring> tags;  // "" for key1: its hint
    bool passes;
    std::wstring tip;
  } cases[] = {
      {"none", {L"", L"", L"", L"", L""}, false, kNoTagText},
      {"two letters", {L"ab"}, false, kShortTagText},
      {"three letters", {L"abc"}, true, L""},
      {"one Chinese character", {L"长"}, false, kShortTagText},
      {"two Chinese characters", {L"长城"}, true, L""},
      {"a short third tag", {L"abc", L"", L"x"}, false, kShortTagText},
      {"only a second tag", {L"", L"风景"}, true, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadVideoInfo info;
    info.title = L"t";
    for (size_t i = 0; i < c.tags.size(); ++i) info.tags[i] = c.tags[i];
    form_.Fill(row_, info);
    EXPECT_EQ(form_.ValidateTags(row_), c.passes);
    EXPECT_EQ(Field(L"keytip")->IsVisible(), !c.passes);
    if (!c.passes) {
      EXPECT_EQ(Label(L"keytip")->GetText(), c.tip);
    }
    EXPECT_EQ(Field(L"key1")->GetBkImage(), c.passes ? right : wrong);
  }
}

TEST_F(InfoForm, TitleAndChannelChecks) {
  UploadVideoInfo info;
  info.title = L"演示";
  form_.Fill(row_, info);
  EXPECT_TRUE(form_.ValidateTitle(row_));
  EXPECT_EQ(Field(L"videoname")->GetBkImage(), L"qiro20_inputbra_notoutline.png");
  info.title.clear();
  form_.Fill(row_, info);  // the hint shows: no title
  EXPECT_FALSE(form_.ValidateTitle(row_));
  EXPECT_EQ(Field(L"videoname")->GetBkImage(), L"qiro20_inputbra_outline_red.png");

  EXPECT_EQ(form_.GetSelectedChannel(row_), -1);
  EXPECT_FALSE(form_.ValidateChannel(row_));
  EXPECT_TRUE(Field(L"classTip")->IsVisible());
  form_.SetChannelOptions(row_, 5);
  EXPECT_TRUE(Selected(L"ly"));
  EXPECT_EQ(form_.GetSelectedChannel(row_), 5);
  EXPECT_FALSE(Field(L"classTip")->IsVisible());
  form_.SetChannelOptions(row_, 17);  // no channel of the table: none selected
  EXPECT_EQ(form_.GetSelectedChannel(row_), -1);
  EXPECT_EQ(form_.ReadPrivacy(row_, 7), 0);  // "gk" from the filling
  form_.SetPrivacyOptions(row_, 1);
  EXPECT_EQ(form_.ReadPrivacy(row_, 7), 1);
  form_.SetPrivacyOptions(row_, -1);
  EXPECT_EQ(form_.ReadPrivacy(row_, 7), 7);
}

// Each row's options are groups of their own: a choice in one row leaves the other's.
TEST_F(InfoForm, RowsChooseTheirChannelsApart) {
  DuiLib::CControlUI* second = AddRow();
  form_.SetChannelOptions(row_, 0);
  form_.SetChannelOptions(second, 1);
  form_.SetPrivacyOptions(row_, 1);
  form_.SetPrivacyOptions(second, 0);
  EXPECT_TRUE(Selected(L"yc"));
  EXPECT_TRUE(Selected(L"yx", second));
  EXPECT_TRUE(Selected(L"sy"));
  EXPECT_TRUE(Selected(L"gk", second));
  // A click on an option of a group selects it and unselects the others of its row only.
  auto* option = static_cast<DuiLib::COptionUI*>(Field(L"dm")->GetInterface(L"Option"));
  option->Selected(true, false);
  EXPECT_FALSE(Selected(L"yc"));
  EXPECT_TRUE(Selected(L"yx", second));
}

TEST_F(InfoForm, ReadingTheFormBack) {
  UploadVideoInfo info;
  info.title = L"文件名";
  info.tags[2] = L"旧标签";
  info.channel = 4;
  form_.Fill(row_, info);
  SetField(L"videoname", L"Bob's 视频");
  SetField(L"key1", L"长城");
  form_.SetChannelOptions(row_, 8);
  form_.SetPrivacyOptions(row_, 1);
  std::wstring code;
  ASSERT_TRUE(form_.Read(row_, info, code));
  EXPECT_EQ(info.title, L"Bob's 视频");
  EXPECT_EQ(info.introduction, L"");  // its hint is no introduction
  EXPECT_EQ(info.tags[0], L"长城");
  EXPECT_EQ(info.tags[2], L"旧标签");
  EXPECT_EQ(info.channel, 8);
  EXPECT_EQ(code, L"46");
  EXPECT_EQ(info.secret, 1);
  EXPECT_TRUE(info.IsInfoComplete());

  // No channel chosen: the site gets "3" and the record keeps its channel; an emptied title
  // (its hint showing) keeps the record's and shows it again.
  form_.SetChannelOptions(row_, -1);
  ApplyHint(Field(L"videoname"), L"", kTitleHint, true);
  ASSERT_TRUE(form_.Read(row_, info, code));
  EXPECT_EQ(code, L"3");
  EXPECT_EQ(info.channel, 8);
  EXPECT_EQ(info.title, L"Bob's 视频");
  EXPECT_EQ(Label(L"videoname")->GetText(), L"Bob's 视频");
  EXPECT_EQ(Label(L"videoname")->GetTextColor(), kEntered);
}

TEST_F(InfoForm, ClearedLastUsedValuesEmptyTheForm) {
  UploadVideoInfo info;
  info.title = L"标题";
  info.introduction = L"简介";
  info.tags = {L"a1", L"b2", L"c3", L"d4", L"e5"};
  info.channel = 3;
  info.secret = 1;
  form_.Fill(row_, info);
  LastUsedInfo last;
  last.introduction = L"x";
  last.Clear();
  form_.FillFromLastUsed(row_, last);
  EXPECT_EQ(Label(L"introduction")->GetText(), kIntroductionHint);
  EXPECT_EQ(Label(L"key1")->GetText(), kTagHint);
  EXPECT_EQ(Label(L"key2")->GetText(), L"");
  EXPECT_EQ(form_.GetSelectedChannel(row_), -1);
  EXPECT_TRUE(Selected(L"gk"));
  EXPECT_EQ(Label(L"videoname")->GetText(), L"标题");  // the title is not among them
}

// The request as the site reads it: "json=" decoded from its escapes, a signed object of
// UTF-8 strings, written styled (line breaks kept).
Json::Value DecodedRequest(const std::string& encoded, std::string* text = nullptr) {
  const std::string styled = core::UrlDecode(encoded);
  if (text) *text = styled;
  Json::Value object;
  std::istringstream in(styled);
  in >> object;
  return object;
}

TEST_F(InfoForm, RequestMembers) {
  const struct {
    const char* name;
    int secret;
    std::wstring channelCode;
    const char* isPublic;
  } cases[] = {
      {"public", 0, L"46", "y"},
      {"private", 1, L"3", "n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadVideoInfo info;
    info.title = L"Bob's \"视频\"";
    info.introduction = L"第一行\r\n第二行";
    info.tags = {L"长城", L"", L"abc", L"", L"e'5"};
    info.secret = c.secret;
    std::string styled;
    Json::Value got =
        DecodedRequest(BuildVideoInfoJson(5000000001LL, info, c.channelCode), &styled);
    EXPECT_NE(styled.find('\n'), std::string::npos);
    EXPECT_EQ(got["vid"].asString(), "5000000001");
    EXPECT_EQ(got["public"].asString(), c.isPublic);
    EXPECT_EQ(got["channel"].asString(), core::WideToUtf8(c.channelCode));
    EXPECT_EQ(got["author"].asString(), "y");
    EXPECT_EQ(got["collaborator"].asString(), "Kivoclient");
    EXPECT_EQ(got["subject"].asString(), core::WideToUtf8(info.title));
    EXPECT_EQ(got["content"].asString(), core::WideToUtf8(info.introduction));
    for (int i = 0; i < kTagCount; ++i) {
      EXPECT_EQ(got["tags" + std::to_string(i)].asString(), core::WideToUtf8(info.tags[i]));
    }
    EXPECT_FALSE(got["timestamp"].asString().empty());
    EXPECT_TRUE(core::VerifySignature(got));
  }
}

std::string SignedReply(Json::Value reply, bool rightKey = true) {
  core::SignRequestWithKey(rightKey ? "qiro-devsite-signing-key-2090" : "wrong", reply);
  return Json::FastWriter().write(reply);
}

TEST_F(InfoForm, RepliesOfTheSite) {
  Json::Value accepted(Json::objectValue);
  accepted["result"] = "1";
  accepted["errormsg"] = "";
  accepted["retry"] = "0";
  accepted["retry_interval"] = "0";
  Json::Value refused = accepted;
  refused["result"] = "2";
  refused["errormsg"] = "标题含有敏感词";
  Json::Value missing = accepted;
  missing.removeMember("retry");
  Json::Value numeric = accepted;
  numeric["result"] = 1;
  Json::Value nullMessage = accepted;
  nullMessage["errormsg"] = Json::Value::null;
  const struct {
    const char* name;
    std::string body;
    VideoInfoReply expected;
  } cases[] = {
      {"accepted", SignedReply(accepted), VideoInfoReply::kAccepted},
      {"refused in Chinese", SignedReply(refused), VideoInfoReply::kRefused},
      {"null message", SignedReply(nullMessage), VideoInfoReply::kAccepted},
      {"wrong signature", SignedReply(accepted, false), VideoInfoReply::kMalformed},
      {"a member missing", SignedReply(missing), VideoInfoReply::kMalformed},
      {"result not text", SignedReply(numeric), VideoInfoReply::kMalformed},
      {"not JSON", "<html>", VideoInfoReply::kMalformed},
      {"not an object", "[1]", VideoInfoReply::kMalformed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadVideoInfoReply(c.body), c.expected);
  }
}

class SaveRecord : public ::testing::Test {
 protected:
  core::DbRows Rows() {
    core::DbRows rows;
    EXPECT_TRUE(db_.Query(L"select * from v_saveRecord;", rows));
    return rows;
  }
  uitest::TempFolder folder_;
  core::LocalDb db_{folder_.WidePath()};
};

TEST_F(SaveRecord, LastUsedValuesRoundTrip) {
  LastUsedInfo last;
  EXPECT_FALSE(SaveLastUsedInfo(db_, last));  // no introduction: nothing is stored
  last.introduction = L"it's 简介";
  last.tags = {L"o'ne", L"二", L"", L"", L"5"};
  last.channel = 12;
  last.secret = 1;
  ASSERT_TRUE(SaveLastUsedInfo(db_, last));
  last.channel = 13;
  ASSERT_TRUE(SaveLastUsedInfo(db_, last));  // the same row again
  EXPECT_EQ(Rows(),
            (core::DbRows{{L"1", L"13", L"o'ne", L"二", L"", L"", L"5", L"it's 简介", L"1"}}));
  LastUsedInfo loaded;
  LoadLastUsedInfo(db_, loaded);
  EXPECT_EQ(loaded.introduction, last.introduction);
  EXPECT_EQ(loaded.tags, last.tags);
  EXPECT_EQ(loaded.channel, 13);
  EXPECT_EQ(loaded.secret, 1);
}

// A table of the version before the privacy (8 columns) gains it, with or without its row.
TEST_F(SaveRecord, OldTablesGainTheSecretColumn) {
  const std::wstring oldTable =
      L"create table v_saveRecord(id integer primary key,itype integer,strKey1 varchar(256),"
      L"strKey2 varchar(256),strKey3 varchar(256),strKey4 varchar(256),strKey5 varchar(256),"
      L"strIntroduct varchar(256));";
  for (bool withRow : {true, false}) {
    SCOPED_TRACE(withRow ? "with its row" : "empty");
    ASSERT_TRUE(db_.Exec(L"drop table if exists v_saveRecord;"));
    ASSERT_TRUE(db_.Exec(oldTable));
    if (withRow) {
      ASSERT_TRUE(db_.Exec(L"insert into v_saveRecord values(1,2,'a','b','c','d','e','old');"));
      LastUsedInfo old;
      old.secret = 1;
      LoadLastUsedInfo(db_, old);  // 8 columns: the secret is left as it was
      EXPECT_EQ(old.introduction, L"old");
      EXPECT_EQ(old.channel, 2);
      EXPECT_EQ(old.secret, 1);
    }
    LastUsedInfo last;
    last.introduction = L"新";
    last.secret = 1;
    ASSERT_TRUE(SaveLastUsedInfo(db_, last)) << core::WideToUtf8(db_.GetLastError());
    const core::DbRows rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(rows[0].size(), 9u);
    EXPECT_EQ(rows[0][7], L"新");
    EXPECT_EQ(rows[0][8], L"1");
  }
}

}  // namespace
}  // namespace transfer
