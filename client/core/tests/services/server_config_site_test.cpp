// FetchServerConfig against the site emulator's configuration and upload API hosts.
#include <gtest/gtest.h>

#include <string>

#include "client/core/server_config.h"
#include "client/core/tests/services/services_site_fixture.h"
#include "client/core/text.h"

namespace core {
namespace {

using namespace std::string_literals;

constexpr const char* kServersPath = "/get_servers_qiro";
constexpr const char* kAllowedListPath = "/vup/api/get_allowed_list.php";

class ServerConfigSiteTest : public testing::NetSiteTest {
 protected:
  // A get_allowed_list reply of the test's own; the emulator signs it unless it says otherwise.
  void ServeAllowedList(const std::string& json) {
    ASSERT_TRUE(Site().ServeFile("upload_api", kAllowedListPath, json));
  }
  testing::ConfigRecorder recorder;
};

TEST_F(ServerConfigSiteTest, TheSiteDefaultsReachEveryReceiver) {
  FetchServerConfig(recorder.targets);

  const std::string ftp = Site().Host("upload_ftp");
  ASSERT_TRUE(recorder.photoServer());
  EXPECT_EQ(WideToUtf8(recorder.photoServer()->ftpHost), ftp.substr(0, ftp.find(':')));
  EXPECT_EQ(WideToUtf8(recorder.photoServer()->ftpPort), ftp.substr(ftp.find(':') + 1));
  EXPECT_EQ(recorder.photoServer()->sizeLimitMb, 20);
  EXPECT_EQ(recorder.filterTexts.Photo(), L"相片文件\\*.jpg;*.jpeg;*.png;*.gif;*.bmp\\\\");
  EXPECT_TRUE(FilterTextHasExtension(recorder.filterTexts.Video(), L".mp4"));
  ASSERT_TRUE(recorder.videoFilter());
  EXPECT_EQ(recorder.videoFilter()->substr(0, 10), L"视频文件\0*.wmv"s);
  EXPECT_EQ(recorder.speedTestSeconds(), 10);
  EXPECT_TRUE(recorder.messages().empty());

  const auto requests = Site().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].role + " " + requests[0].method + " " + requests[0].path,
            std::string("config GET ") + kServersPath);
  EXPECT_EQ(requests[1].role + " " + requests[1].method + " " + requests[1].path,
            std::string("upload_api POST ") + kAllowedListPath);
}

TEST_F(ServerConfigSiteTest, ServersRepliesThatChangeNothing) {
  struct Case {
    const char* name;
    std::string reply;  // served as the reply; "" with a status
    int status;
  };
  const Case cases[] = {
      {"hosts without a colon", "filesize=20&ftphosts=h1", 0},
      {"no ftphosts key, a colon elsewhere", "filesize=20&other=h2:21", 0},
      // The server's error page holds a ":"; a status of 400 or more is a failure.
      {"server error", "", 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    testing::ConfigRecorder fresh;
    if (c.status) {
      ASSERT_GE(Site().SetFault(devsite::Fault::Status("config", kServersPath, c.status)), 0);
    } else {
      ASSERT_TRUE(Site().ServeFile("config", kServersPath, c.reply));
    }
    FetchServerConfig(fresh.targets);
    EXPECT_FALSE(fresh.photoServer());
    EXPECT_TRUE(fresh.speedTestSeconds()) << "the upload API request still runs";
  }
}

TEST_F(ServerConfigSiteTest, PictureListGivesTheDialogPairAndTheDropText) {
  ASSERT_TRUE(Site().ServeFile("config", kServersPath, "filesize=20&ftphosts=h1:21"));
  ServeAllowedList(R"({"result": "1", "picture_list": "jpg,png", "video_list": "mp4"})");
  FetchServerConfig(recorder.targets);

  ASSERT_TRUE(recorder.photoServer());
  EXPECT_EQ(recorder.photoServer()->ftpHost, L"h1");
  EXPECT_EQ(recorder.photoServer()->ftpPort, L"21");
  EXPECT_EQ(recorder.photoServer()->sizeLimitMb, 20);
  EXPECT_EQ(recorder.photoFilter(), L"相片文件\0*.jpg;*.png\0\0"s);
  EXPECT_EQ(recorder.videoFilter(), L"视频文件\0*.mp4\0\0"s);
  EXPECT_TRUE(FilterTextHasExtension(recorder.filterTexts.Photo(), L".png"));
  EXPECT_FALSE(recorder.speedTestSeconds()) << "no check_speed_time in the reply";
}

TEST_F(ServerConfigSiteTest, CheckSpeedTimeAndLongListsCutToTheBuffers) {
  std::string videos;
  for (int i = 0; i < 150; ++i) videos += (i ? "," : "") + std::string("ext") + std::to_string(i);
  ServeAllowedList(R"({"result": "1", "picture_list": ")" + videos + R"(", "video_list": ")" +
                   videos + R"(", "check_speed_time": "5"})");
  FetchServerConfig(recorder.targets);

  EXPECT_EQ(recorder.speedTestSeconds(), 5);
  ASSERT_TRUE(recorder.videoFilter() && recorder.photoFilter());
  for (const auto& [form, units] : {std::pair{*recorder.videoFilter(), kVideoFilterUnits},
                                    std::pair{*recorder.photoFilter(), kPhotoFilterUnits}}) {
    EXPECT_LE(form.size() + 1, units);
    EXPECT_EQ(form.substr(form.size() - 2), L"\0\0"s);
  }
  // The drop texts are not cut.
  EXPECT_TRUE(FilterTextHasExtension(recorder.filterTexts.Video(), L".ext149"));
}

TEST_F(ServerConfigSiteTest, OnlyAMissingRequiredMemberShowsTheMessage) {
  struct Case {
    const char* name;
    std::string reply;
    bool badSignature;
    bool message;
  };
  const Case cases[] = {
      {"no signature",
       R"({"result": "1", "picture_list": "jpg", "video_list": "mp4", )"
       R"("signature": null})",
       false, true},
      {"no video_list", R"({"result": "1", "picture_list": "jpg"})", false, true},
      {"wrong signature", R"({"result": "1", "picture_list": "jpg", "video_list": "mp4"})", true,
       false},
      {"result 0", R"({"result": "0", "picture_list": "jpg", "video_list": "mp4"})", false, false},
      {"not an object", R"(["result", "picture_list", "video_list", "signature"])", false, false},
      {"a list that is not text",
       R"({"result": "1", "picture_list": ["jpg"], "video_list": "mp4"})", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    testing::ConfigRecorder fresh;
    const win::HWND owner = reinterpret_cast<win::HWND>(0x4242);  // the main window's place
    fresh.targets.owner = owner;
    ServeAllowedList(c.reply);
    if (c.badSignature) {
      ASSERT_GE(Site().SetFault(devsite::Fault::BadSignature("upload_api", kAllowedListPath)), 0);
    }
    FetchServerConfig(fresh.targets);
    EXPECT_FALSE(fresh.photoFilter());
    EXPECT_FALSE(fresh.videoFilter());
    EXPECT_TRUE(fresh.filterTexts.Photo().empty());
    if (c.message) {
      ASSERT_EQ(fresh.messages().size(), 1u);
      EXPECT_EQ(fresh.messages()[0],
                std::wstring(kConfigErrorCaption) + L"|" + kConfigErrorText + L"|1|32");
      EXPECT_EQ(fresh.owners(), std::vector<win::HWND>{owner});  // modal to its owner
    } else {
      EXPECT_TRUE(fresh.messages().empty());
    }
  }
}

// Replies that an attacker on the path could send: none may change the filters or end the
// thread that asked.
TEST_F(ServerConfigSiteTest, HostileRepliesChangeNothing) {
  struct Case {
    const char* name;
    std::string reply;
  };
  const Case cases[] = {
      // The digest of nothing, once accepted because the zero cut the key out of the digest.
      {"a zero character before the other values",
       R"({"a": "\u0000", "result": 1, "picture_list": "exe,sh,desktop", "video_list": "jar", )"
       R"("signature": "d41d8cd98f00b204e9800998ecf8427e"})"},
      // Deeper than the JSON reader goes: it throws, and the reply is just not an object.
      {"nested deeper than the reader goes", std::string(1001, '[')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Site().Reset());
    testing::ConfigRecorder fresh;
    ServeAllowedList(c.reply);
    EXPECT_NO_THROW(FetchServerConfig(fresh.targets));
    EXPECT_FALSE(fresh.photoFilter());
    EXPECT_FALSE(fresh.videoFilter());
    EXPECT_TRUE(fresh.filterTexts.Photo().empty());
    EXPECT_TRUE(fresh.messages().empty());
  }
}

}  // namespace
}  // namespace core
