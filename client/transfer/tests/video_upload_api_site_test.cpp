// The video upload task's requests against the site emulator's upload API and upload hosts:
// what goes out (as the emulator recorded it) and what each answer makes of the task.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "client/core/md5.h"
#include "client/core/net/login_session.h"
#include "client/core/net/tests/net_site_fixture.h"
#include "client/core/text.h"
#include "client/transfer/tests/upload_task_support.h"
#include "client/transfer/upload_errors.h"
#include "client/transfer/video_upload_task.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace transfer {
namespace {

using devsite::Fault;
using testing::CheckReply;
using testing::kCheckPath;
using testing::kHostsPath;
using testing::kSavePath;
using testing::ReadBytes;
using testing::RecordingOwner;
using testing::TaskFolders;
using testing::WriteBytes;

constexpr std::size_t kNone = std::string::npos;

// A loopback port nobody listens on.
std::string ClosedHost() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

std::wstring Wide(const std::string& utf8) { return core::Utf8ToWide(utf8); }

// "27,2" of {27, 2}.
std::string Join(const std::vector<int>& codes) {
  std::string text;
  for (int code : codes) text += (text.empty() ? "" : ",") + std::to_string(code);
  return text;
}

// A task with a logged-in member, its log open, its list, and the media facts of a clip.
class UploadApiSiteTest : public core::testing::NetSiteTest {
 protected:
  void SetUp() override {
    NetSiteTest::SetUp();
    core::LoginSession::SetMemberId(L"member01");
    Prepare(task, owner);
  }

  void Prepare(VUploadData& t, RecordingOwner& list) {
    t.owner = &list;
    ASSERT_TRUE(t.AllocateMessageBuffer());
    t.BuildLogPath();
    ASSERT_TRUE(t.log.Open(t.logPath));
    t.md5 = L"0123456789abcdef0123456789abcdef";
    t.title = L"我的视频";
    t.extension = L"mp4";
    t.transfer.localSize = 123456;
    t.media.video = {L"320",  L"240",   L"299.86",      L"25.0", L"AVC",
                     L"4000", L"1.000", L"Progressive", true};
    t.media.audio = {L"128", L"2", L"44100", L"AAC", L"4000", true};
    t.media.general = {L"430.5", L"4000", L"1", true};
  }

  std::vector<Json::Value> Records(const std::string& name) {
    std::vector<Json::Value> records;
    for (const std::string& line : Site().RecordLines(name)) {
      records.push_back(core::testing::ParseJson(line));
    }
    return records;
  }
  // The codes of the error reports the emulator received, in order.
  std::vector<int> Reports() {
    std::vector<int> codes;
    for (const Json::Value& report : Records("upload_error")) {
      for (const Json::Value& field : report["fields"]) {
        if (field[0].asString() == "err_type") codes.push_back(std::stoi(field[1].asString()));
      }
    }
    return codes;
  }
  std::string Log(VUploadData& t) {
    t.log.CloseFile();
    return ReadBytes(core::PathToOs(t.logPath));
  }

  TaskFolders folders;
  RecordingOwner owner;
  VUploadData task{L""};
};

TEST_F(UploadApiSiteTest, TheCheckGoesAsGbkWithoutLineBreaksAndSignsTheMachine) {
  folders.DebugOn("cpunum=3\ncpuhz=2400\n");
  task.extension = L"视频";  // a text that reaches the site as GBK bytes
  CheckVideoResult result;
  ASSERT_EQ(task.CheckVideo(result), 1) << Log(task);

  const auto records = Records("check_video");
  ASSERT_EQ(records.size(), 1u);
  const std::string body = records[0]["body"].asString();
  EXPECT_EQ(body.rfind("json=", 0), 0u);
  EXPECT_EQ(body.find("%0A"), kNone);
  EXPECT_EQ(body.find("%0D"), kNone);
  EXPECT_NE(body.find("%CA%D3%C6%B5"), kNone) << "视频 in GBK";
  // The emulator's digest covers "machine_attr" too: a check that left it out fails.
  EXPECT_TRUE(records[0]["verified"].asBool());
  const Json::Value& fields = records[0]["fields"];
  EXPECT_EQ(fields["ext_name"].asString(), "视频");
  EXPECT_EQ(fields["machine_attr"]["cpu_cores"].asString(), "3");
  EXPECT_EQ(fields["machine_attr"]["cpu_hz"].asString(), "2400");
  EXPECT_EQ(fields["version"].asString(), "20900");
  EXPECT_EQ(fields["collaborator"].asString(), "Kivoclient");
  EXPECT_EQ(fields["src_filesize"].asString(), "123456");
  EXPECT_EQ(fields["v_md5"].asString(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(fields["v_interlaced"].asString(), "Progressive");
  EXPECT_EQ(fields["a_samplerate"].asString(), "44100");
  EXPECT_EQ(fields.size(), 22u) << "20 media members, machine_attr and the signature";

  EXPECT_EQ(task.uploadType, 1);
  EXPECT_EQ(result.transMsg, "直接上传");
  EXPECT_EQ(result.videoType, "flv");
  EXPECT_TRUE(Reports().empty());
}

TEST_F(UploadApiSiteTest, CheckReplies) {
  // Statistics and reports as "27,27"; uploadType -1: not accepted.
  struct Case {
    const char* name;
    std::string reply;  // served in place of the emulator's; "" keeps it
    int notFound;       // this many checks answer 404 first
    bool badSignature;
    int uploadType;
    int checks;
    long long waitedSeconds;
    const char* statistics;
    const char* reports;
    const wchar_t* failure;  // the list's failure text; null: none
    const char* logLine;
  };
  const char* const fourBadReplies = "-1202,-1202,-1202,-1202";
  const Case cases[] = {
      {"no conv_hosts",
       R"({"result": "1", "trans_type": "1", "trans_msg": "", "errormsg": "", "retry": "0", )"
       R"("retry_interval": "0", "video_type": ""})",
       0, false, -1, 4, 90, "14", fourBadReplies, kBadReplyText, "Access Json Data Fail."},
      {"bad signature", "", 0, true, -1, 4, 90, "14", "-1203,-1203,-1203,-1203", kBadReplyText,
       "Decrypt Json Fail."},
      {"refused without retries", CheckReply(R"("result": "-1204", "errormsg": "服务器拒绝上传")"),
       0, false, -1, 1, 0, "14", "-1204", L"服务器拒绝上传", "Video Check Fail.Reason:"},
      {"refused, two retries 5 s apart",
       CheckReply(R"("result": "-1204", "errormsg": "稍后再试", "retry": "2", )"
                  R"("retry_interval": "5")"),
       0, false, -1, 3, 10, "14", "-1204,-1204,-1204", L"稍后再试", "Video Check Result 0."},
      {"two 404s, then accepted", "", 2, false, 1, 3, 30, "27,27", "-1201,-1201", nullptr,
       "Video Check Fail, With Curl Return 0, Http Statue Code 404."},
      {"type 0", CheckReply(R"("trans_type": "0")"), 0, false, 0, 1, 0, "38", "", nullptr,
       "Upload Type 0."},
      {"type 1", "", 0, false, 1, 1, 0, "39", "", nullptr, "Video Check Result 1."},
      {"type 2", CheckReply(R"("trans_type": "2")"), 0, false, 2, 1, 0, "34", "", nullptr,
       "Upload Type 2."},
      {"not an object", "[1]", 0, false, -1, 4, 90, "14", fourBadReplies, kBadReplyText,
       "Access Json Data Fail."},
      {"a number where a text is read", CheckReply(R"("result": 1)"), 0, false, -1, 4, 90, "14",
       fourBadReplies, kBadReplyText, "Access Json Data Fail."},
      {"no JSON", "<html>busy</html>", 0, false, -1, 4, 90, "14", fourBadReplies, kBadReplyText,
       "Parse Json Fail, Reason:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::remove(Site().ServedPath("upload_api", kCheckPath).c_str());
    if (!c.reply.empty()) {
      ASSERT_TRUE(Site().ServeFile("upload_api", kCheckPath, c.reply));
    }
    if (c.notFound) {
      ASSERT_GT(Site().SetFault(Fault::Status("upload_api", kCheckPath, 404).Times(c.notFound)), 0);
    }
    if (c.badSignature) {
      ASSERT_GT(Site().SetFault(Fault::BadSignature("upload_api", kCheckPath)), 0);
    }
    RecordingOwner list;
    VUploadData one(L"");
    Prepare(one, list);
    win::ManualClock clock;
    win::ScopedClock useClock(clock);
    const auto start = clock.Now();
    CheckVideoResult result;
    EXPECT_EQ(one.CheckVideoWithRetry(result), c.uploadType != -1);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(clock.Now() - start).count(),
              c.waitedSeconds);
    EXPECT_EQ(one.uploadType, c.uploadType);
    int checks = 0;
    for (const auto& request : Site().Requests()) checks += request.path == kCheckPath;
    EXPECT_EQ(checks, c.checks);
    EXPECT_EQ(Join(list.statistics()), c.statistics);
    EXPECT_EQ(Join(Reports()), c.reports);
    EXPECT_EQ(list.failures(),
              c.failure ? std::vector<std::wstring>{c.failure} : std::vector<std::wstring>{});
    const std::string log = Log(one);
    EXPECT_NE(log.find(c.logLine), kNone) << log;
  }
}

struct RetryArgs {
  VUploadData* task;
  bool answer;
};

// A stop ends the waits between the checks, and no check follows it.
TEST_F(UploadApiSiteTest, AStopEndsTheWaitsBetweenChecks) {
  ASSERT_TRUE(Site().ServeFile("upload_api", kCheckPath,
                               CheckReply(R"("result": "-1204", "retry": "5", )"
                                          R"("retry_interval": "3600")")));
  RetryArgs args{&task, true};
  win::HANDLE thread = win::CreateThread(
      nullptr, 0,
      [](void* p) -> win::DWORD {
        auto* a = static_cast<RetryArgs*>(p);
        CheckVideoResult result;
        a->answer = a->task->CheckVideoWithRetry(result);
        return 0;
      },
      &args, 0, nullptr);
  ASSERT_TRUE(thread);
  const auto checks = [&] {
    int count = 0;
    for (const auto& request : Site().Requests()) count += request.path == kCheckPath;
    return count;
  };
  // The second check is followed by an hour's wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (checks() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(checks(), 2);
  EXPECT_TRUE(win::TerminateThread(thread, 0));
  win::CloseHandle(thread);
  EXPECT_FALSE(args.answer);
  EXPECT_EQ(checks(), 2);
}

// A refusal's own text and number go to the upload API as they came.
TEST_F(UploadApiSiteTest, ARefusalIsReportedWithTheServersNumberAndText) {
  ASSERT_TRUE(Site().ServeFile("upload_api", kCheckPath,
                               CheckReply(R"("result": "-1204", "errormsg": "文件格式不支持")")));
  CheckVideoResult result;
  EXPECT_EQ(task.CheckVideo(result), 0);
  EXPECT_EQ(result.ErrorText(), L"文件格式不支持");
  const auto reports = Records("upload_error");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["fields"][2][1].asString(), "文件格式不支持");
  EXPECT_EQ(reports[0]["fields"][3][1].asString(), "-1204");

  ASSERT_TRUE(Site().Reset());
  ASSERT_TRUE(Site().ServeFile("upload_api", kCheckPath, CheckReply(R"("result": "3")")));
  EXPECT_EQ(task.CheckVideo(result), 0);
  EXPECT_TRUE(Records("upload_error").empty()) << "only negative numbers are reported";
}

TEST_F(UploadApiSiteTest, Confirmations) {
  const std::string host1 = Site().Host("upload_host1");
  const std::string closed = ClosedHost();
  const std::string others = Site().Host("upload_host2") + "," + Site().Host("upload_host3");
  // Statistics and reports as "27,2"; convertHosts as "a,b".
  struct Case {
    const char* name;
    std::string host;
    std::string convertHosts;
    int type;
    std::int64_t fileOnHost;  // bytes of "v.mp4" on upload_host1; -1: none
    std::string reply;        // served on upload_host1; "" keeps the emulator's
    bool badSignature;
    bool confirmed;
    const char* answeredBy;  // the upload host that recorded the confirmation; "": none
    std::wstring reason;     // errorText; "*": any
    const char* statistics;
    const char* reports;
  };
  const std::string signedReply =
      R"({"retry": "0", "retry_interval": "0", "vid": "", "errormsg": "", )";
  const Case cases[] = {
      {"type 2", host1, "", 2, -1, "", false, true, "upload_host1", L"", "", ""},
      {"type 2, the first host down", closed, closed + "," + others, 2, -1, "", false, true,
       "upload_host2", L"", "", ""},
      {"type 1, the whole file", host1, "", 1, 123456, "", false, true, "upload_host1", L"", "",
       ""},
      {"type 1, a partial file", host1, "", 1, 123455, "", false, false, "upload_host1",
       L"文件不完整", "", "-3"},
      {"wrong signature", host1, "", 2, -1, "", true, false, "upload_host1", kConfirmSignatureText,
       "", "-1403"},
      {"a Chinese refusal", host1, "", 2, -1,
       signedReply + R"("result": "-1404", "errormsg": "视频已被删除"})", false, false, "",
       L"视频已被删除", "", "-1404"},
      {"no JSON", host1, "", 2, -1, "Internal error", false, false, "", L"*", "13", "-1402"},
      {"incomplete", host1, "", 2, -1, R"({"result": "1", "vid": "1"})", false, false, "",
       kBadReplyText, "", "-1402"},
      {"type 1, the host down", closed, others, 1, -1, "", false, false, "", kConfirmNetworkText,
       "27", "-1401"},
      // Not an object, or a member read as text that is none: incomplete, not badly signed.
      {"not an object", host1, "", 2, -1, "[1]", false, false, "", kBadReplyText, "", "-1402"},
      {"a number where a text is read", host1, "", 2, -1, signedReply + R"("result": 1})", false,
       false, "", kBadReplyText, "", "-1402"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::remove(Site().ServedPath("upload_host1", kSavePath).c_str());
    std::remove(Site().ReceivedPath("upload_host1", "upload", "/v.mp4").c_str());
    if (!c.reply.empty()) {
      ASSERT_TRUE(Site().ServeFile("upload_host1", kSavePath, c.reply));
    }
    if (c.fileOnHost >= 0) {
      WriteBytes(Site().ReceivedPath("upload_host1", "upload", "/v.mp4"),
                 std::string(static_cast<std::size_t>(c.fileOnHost), 'v'));
    }
    if (c.badSignature) {
      ASSERT_GT(Site().SetFault(Fault::BadSignature("upload_host1", kSavePath)), 0);
    }
    RecordingOwner list;
    VUploadData one(L"");
    Prepare(one, list);
    one.host = Wide(c.host);
    core::SplitWide(one.convertHosts, Wide(c.convertHosts), L",");
    one.uploadType = c.type;
    CheckVideoResult result;
    result.transType = c.type;
    result.videoType = "flv";
    EXPECT_EQ(one.SaveVideoInfo(result, L"v.mp4"), c.confirmed ? 1 : 0) << Log(one);
    if (c.reason == L"*") {
      EXPECT_FALSE(result.errorText.empty());
    } else {
      EXPECT_EQ(result.ErrorText(), c.reason);
    }
    EXPECT_EQ(Join(list.statistics()), c.statistics);
    EXPECT_EQ(Join(Reports()), c.reports);
    const auto saves = Records("save_videoinfo");
    if (*c.answeredBy) {
      ASSERT_FALSE(saves.empty());
      EXPECT_EQ(saves.back()["role"].asString(), c.answeredBy);
      EXPECT_TRUE(saves.back()["verified"].asBool());
    }
    if (c.confirmed) {
      EXPECT_GT(one.videoId, 4294967296) << "a 64-bit id";
      EXPECT_NE(Log(one).find("Confirm Upload Success, Return ID " + std::to_string(one.videoId)),
                kNone);
    } else {
      EXPECT_EQ(one.videoId, 0);
    }
  }
}

TEST_F(UploadApiSiteTest, TheConfirmationKeepsItsLineBreaksAndTheIdComesWhole) {
  ASSERT_TRUE(Site().ServeFile(
      "upload_host1", kSavePath,
      R"({"result": "1", "vid": "123456789012", "retry": "0", "retry_interval": "0", )"
      R"("errormsg": ""})"));
  task.host = Wide(Site().Host("upload_host1"));
  task.uploadType = 2;
  CheckVideoResult result;
  result.transType = 2;
  result.videoType = "flv";
  ASSERT_EQ(task.SaveVideoInfo(result, L"远程.mp4"), 1);
  EXPECT_EQ(task.videoId, 123456789012);

  const auto saves = Records("save_videoinfo");
  ASSERT_EQ(saves.size(), 1u);
  const std::string body = saves[0]["body"].asString();
  EXPECT_NE(body.find("%0A"), kNone) << "the styled text's line breaks stay";
  EXPECT_EQ(body.find_first_not_of("json=ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                   "0123456789%"),
            kNone);
  EXPECT_TRUE(saves[0]["verified"].asBool());
  const Json::Value& fields = saves[0]["fields"];
  EXPECT_EQ(fields["subject"].asString(), "我的视频");
  EXPECT_EQ(fields["v_file"].asString(), "远程.mp4");
  EXPECT_EQ(fields["trans_type"].asString(), "2");
  EXPECT_EQ(fields["video_type"].asString(), "flv");
  EXPECT_EQ(fields["v_md5"].asString(), "0123456789abcdef0123456789abcdef");
}

TEST_F(UploadApiSiteTest, UploadHosts) {
  const std::string hosts[] = {Site().Host("upload_host1"), Site().Host("upload_host2"),
                               Site().Host("upload_host3")};
  struct Case {
    const char* name;
    std::string reply;  // "" keeps the emulator's
    std::vector<std::string> expected;
    int logLines;  // lines the reading added to the log
  };
  const Case cases[] = {
      {"the emulator's", "", {hosts[0], hosts[1], hosts[2]}, 0},
      {"two, null, one",
       R"({"result": 1, "idc_data": [{"ip": ["a.test:21", "b.test"]}, {"ip": null}, )"
       R"({"ip": ["c.test"]}]})",
       {"a.test:21", "b.test", "c.test"},
       1},
      {"a null entry stays empty",
       R"({"result": 1, "idc_data": [{"ip": ["a", null]}]})",
       {"a", ""},
       0},
      {"an entry that is no host",
       R"({"result": 1, "idc_data": [{"ip": ["a/b?", "c", 5]}]})",
       {"c"},
       2},
      {"an empty array", "[]", {}, 1},
      {"an empty object", "{}", {}, 1},
      {"result 0", R"({"result": 0, "idc_data": [{"ip": ["a"]}]})", {}, 0},
      {"result as text", R"({"result": "1", "idc_data": [{"ip": ["a"]}]})", {}, 0},
      {"idc_data not an array", R"({"result": 1, "idc_data": {"ip": ["a"]}})", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    std::remove(Site().ServedPath("upload_api", kHostsPath).c_str());
    if (!c.reply.empty()) {
      ASSERT_TRUE(Site().ServeFile("upload_api", kHostsPath, c.reply));
    }
    RecordingOwner list;
    VUploadData one(L"");
    Prepare(one, list);
    std::vector<std::wstring> got;
    one.GetConvertHosts(got);
    std::vector<std::wstring> expected;
    for (const std::string& h : c.expected) expected.push_back(Wide(h));
    EXPECT_EQ(got, expected);
    const std::string log = Log(one);  // it held no line before
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), c.logLines) << log;
  }
  folders.DebugOn("userip=10.1.2.3\n");
  std::vector<std::wstring> got;
  task.GetConvertHosts(got);
  const auto asked = Records("get_conv_ip_list");
  ASSERT_FALSE(asked.empty());
  EXPECT_EQ(asked.back()["ip"].asString(), "10.1.2.3");
}

TEST_F(UploadApiSiteTest, TheErrorReportsFieldsInOrderWithTheToken) {
  core::LoginSession::SetMemberId(L"mem&ber=1");
  struct Case {
    const char* name;
    std::wstring host;
    std::wstring text;
    int code;
    std::string hostField;
    std::string message;
  };
  const Case cases[] = {
      {"no host, the table's text", L"", L"", kUploadErrorFileTooSmall, "0", "视频文件小于50k"},
      {"a host and a text of its own", L"127.0.0.1:2121", L"服务器拒绝&x=1",
       kUploadErrorCheckRefused, "127%2E0%2E0%2E1%3A2121", "服务器拒绝&x=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    task.host = c.host;
    task.ReportError(c.code, c.text);
    const auto reports = Records("upload_error");
    ASSERT_EQ(reports.size(), 1u);
    const std::string t = std::to_string(task.logTime);
    const std::string token =
        core::Md5HexOfString(Site().IniValue("keys", "error_salt") + t +
                             core::WideToUtf8(c.host.empty() ? L"0" : c.host));
    EXPECT_EQ(reports[0]["body"].asString(),
              "mode=Kivoclient&user_id=mem%26ber%3D1&msg=" + core::UrlEncode(c.message) +
                  "&err_type=" + std::to_string(c.code) + "&t=" + t + "&h=" + c.hostField +
                  "&token=" + token);
    EXPECT_EQ(reports[0]["target"].asString(), "/vup/api/upload_error.php?");
    EXPECT_TRUE(reports[0]["verified"].asBool());
    EXPECT_EQ(reports[0]["fields"][1][1].asString(), "mem&ber=1");
  }
  task.ReportError(5, L"not an error");
  task.ReportError(0, L"");
  EXPECT_EQ(Records("upload_error").size(), 1u) << "only negative codes";
}

// Without a member nothing is reported, so no failed report is counted either.
TEST_F(UploadApiSiteTest, AFileTooSmallIsReportedForAMemberOnly) {
  ASSERT_GT(Site().SetFault(Fault::Status("upload_api", "/vup/api/upload_error.php", 404)), 0);
  for (const bool member : {true, false}) {
    SCOPED_TRACE(member ? "a member" : "no member");
    if (!member) core::LoginSession::Clear();
    RecordingOwner list;
    VUploadData one(folders.File("small.mp4", 1000));
    Prepare(one, list);
    EXPECT_FALSE(one.GetFileInfo());
    EXPECT_EQ(list.statistics(), (member ? std::vector<int>{27, 2} : std::vector<int>{2}));
  }
  int reports = 0;
  for (const auto& request : Site().Requests()) {
    reports += request.path == "/vup/api/upload_error.php";
  }
  EXPECT_EQ(reports, 1);

  ASSERT_TRUE(Site().ClearFaults());
  core::LoginSession::SetMemberId(L"member01");
  VUploadData one(folders.File("small.mp4", 1000));
  RecordingOwner list;
  Prepare(one, list);
  EXPECT_FALSE(one.GetFileInfo());
  const auto recorded = Records("upload_error");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0]["fields"][2][1].asString(), "视频文件小于50k");
  EXPECT_EQ(recorded[0]["fields"][3][1].asString(), "-1103");
}

TEST_F(UploadApiSiteTest, TheUploadStatisticHasItsOwnKeyAndThirtyTwoBitNumbers) {
  win::ManualClock clock;
  win::ScopedClock useClock(clock);
  task.host = L"127.0.0.1:2121";
  task.transfer.localSize = 6000000000;
  task.uploadTimeUsed = 100;
  task.md5Seconds = 7;
  task.addedTime = 5000000000;  // beyond 32 bits: its low 32 bits as a signed number
  task.ReportStats();
  const auto stats = Records("user_upload_stat");
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_TRUE(stats[0]["verified"].asBool());
  EXPECT_NE(stats[0]["body"].asString().find("%0A"), kNone);
  const Json::Value& fields = stats[0]["fields"];
  EXPECT_EQ(fields["file_size"].asString(), "6000000000");
  EXPECT_EQ(fields["upload_times"].asString(), "100");
  EXPECT_EQ(fields["upload_speed"].asString(), "60000000");
  EXPECT_EQ(fields["md5_times"].asString(), "7");
  EXPECT_EQ(fields["upload_start_time"].asString(), "705032704");
  EXPECT_EQ(fields["server_ip"].asString(), "127.0.0.1:2121");
  EXPECT_EQ(fields["timestamp"].asString(), fields["upload_end_time"].asString());
  EXPECT_FALSE(fields.isMember("collaborator"));
}

TEST_F(UploadApiSiteTest, TheLogLandsInErrorlog) {
  task.log.Print(L"Begin Upload Local File: %ls.\r\n", L"/videos/a.mp4");
  task.UploadLogFile();
  const std::wstring name = task.logPath.substr(task.logPath.rfind(L'/') + 1);
  const std::string received = Site().Received("log", "/errorlog/" + core::WideToUtf8(name));
  EXPECT_NE(received.find("Begin Upload Local File: /videos/a.mp4.\r\n"), kNone) << received;
}

}  // namespace
}  // namespace transfer
