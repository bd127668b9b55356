// qiro_demo_login: logs the demo member in on the site emulator's login page, as the login
// dialog's page does when its form is sent, so that scripts/demo shows the client logged in.
// The cookies land in the cookie store the client reads (XDG_DATA_HOME decides where).
//
//   qiro_demo_login SITE_INI [MEMBER] [NICKNAME]
//
// Exit code 0 when the store then holds the member's id, 1 otherwise.
#include <cstdio>
#include <string>

#include "client/core/net/http_client.h"
#include "client/core/net/login_session.h"
#include "client/core/site_config.h"
#include "client/core/text.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qiro_demo_login SITE_INI [MEMBER] [NICKNAME]\n");
    return 1;
  }
  core::SiteConfig::SetPath(core::Utf8ToWide(argv[1]));
  const std::string member = argc > 2 ? argv[2] : "demo";
  const std::string nickname = argc > 3 ? argv[3] : "演示用户";
  core::HttpClient client;
  core::HttpRequest login;
  login.url = L"http://" + core::SiteConfig::Host(L"main") + L"/qiro/login.php";
  login.isPost = 1;
  login.postData =
      core::Utf8ToWide("member=" + core::UrlEncode(member) +
                       "&domain=devsite.qiro&nickname=" + core::UrlEncode(nickname) + "&next=stay");
  const int rc = client.Perform(login);
  const std::wstring id = core::GetMemberId();
  if (rc != 0 || id.empty()) {
    std::fprintf(stderr, "qiro_demo_login: the login failed (libcurl %d, status %d)\n", rc,
                 login.status);
    return 1;
  }
  std::printf("logged in as %s (%s)\n", core::WideToUtf8(id).c_str(), nickname.c_str());
  return 0;
}
