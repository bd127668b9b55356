#include "client/core/statistics.h"

#include <string>

#include "client/core/machine_identity.h"
#include "client/core/net/http_client.h"
#include "client/core/site_config.h"
#include "platform/message.h"

namespace core {

namespace {

// One ping: a GET without the member's cookies; its result and reply are not looked at.
void Ping(HttpClient& client, HttpRequest& request, int code) {
  request.url = StatisticsPingUrl(code);
  request.sendCookie = 0;
  client.Perform(request);
  request.Reset();
}

}  // namespace

win::UINT StatisticsMessageId() {
  static const win::UINT id = win::RegisterWindowMessage(L"Statistics");
  return id;
}

int OperatingSystemStatisticsCode() {
  switch (GetWindowsVersionCode()) {
    case 5:
      return kStatOsVista;
    case 6:
      return kStatOsWindows7;
    default:
      return kStatOsOther;
  }
}

std::wstring StatisticsPingUrl(int code) {
  return L"http://" + SiteConfig::Host(L"stats") + L"/player.htm?s=qiro2_" + std::to_wstring(code);
}

win::DWORD StatisticsThread(void* parameter) {
  const auto* context = static_cast<const StatisticsContext*>(parameter);
  if (!context) return 1;
  const win::UINT statistics = StatisticsMessageId();

  FetchServerConfig(context->config);
  const int osCode = OperatingSystemStatisticsCode();

  HttpClient client;
  HttpRequest request;
  Ping(client, request, osCode);
  Ping(client, request, kStatThreadStarted);

  win::MSG message;
  while (win::GetMessage(&message, nullptr, 0, 0) > 0) {
    if (message.message == statistics) Ping(client, request, static_cast<int>(message.wParam));
  }
  client.Close();
  return 0;
}

bool PostStatistics(win::DWORD statisticsThreadId, int code) {
  if (statisticsThreadId == 0) return false;
  return win::PostThreadMessage(statisticsThreadId, StatisticsMessageId(),
                                static_cast<win::WPARAM>(code), 0) != 0;
}

}  // namespace core
