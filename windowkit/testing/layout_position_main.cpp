// layout_position: prints where a layout of a packed skin puts a control in a window of a
// given size, as "LEFT TOP RIGHT BOTTOM" in client coordinates
// (windowkit/testing/layout_position.h).
//
//   layout_position SKIN_FILE LAYOUT WIDTH HEIGHT CONTROL [show=NAME] [hide=NAME] [page=TAB:N]...
//
// Exit code 0 with the place, 1 when the control has no place in that state (the message says
// why), 2 on a wrong call.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "windowkit/testing/layout_position.h"
#include "windowkit/uilib.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: layout_position SKIN_FILE LAYOUT WIDTH HEIGHT CONTROL "
               "[show=NAME] [hide=NAME] [page=TAB:N]...\n");
  return 2;
}

bool ReadNumber(const std::string& text, long least, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && value >= least && value < 100000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return Usage();
  const std::string skin = argv[1];
  const size_t slash = skin.find_last_of('/');
  long width = 0;
  long height = 0;
  if (!ReadNumber(argv[3], 1, width) || !ReadNumber(argv[4], 1, height)) return Usage();
  DuiLib::testing::LayoutState state;
  for (int i = 6; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return Usage();
    const std::string key = arg.substr(0, eq);
    const std::wstring value = win::Utf8ToWide(arg.substr(eq + 1));
    if (key == "show") {
      state.shown.push_back(value);
    } else if (key == "hide") {
      state.hidden.push_back(value);
    } else if (key == "page") {
      const size_t colon = value.rfind(L':');
      long index = 0;
      if (colon == std::wstring::npos ||
          !ReadNumber(win::WideToUtf8(value.substr(colon + 1)), 0, index)) {
        return Usage();
      }
      state.pages[value.substr(0, colon)] = static_cast<int>(index);
    } else {
      return Usage();
    }
  }
  DuiLib::CPaintManagerUI::SetResourcePath(
      win::Utf8ToWide(slash == std::string::npos ? "." : skin.substr(0, slash)));
  DuiLib::CPaintManagerUI::SetResourceZip(
      win::Utf8ToWide(slash == std::string::npos ? skin : skin.substr(slash + 1)));
  DuiLib::RECT place{};
  std::string error;
  if (!DuiLib::testing::FindLayoutPosition(
          win::Utf8ToWide(argv[2]),
          DuiLib::SIZE{static_cast<win::LONG>(width), static_cast<win::LONG>(height)},
          win::Utf8ToWide(argv[5]), state, place, error)) {
    std::fprintf(stderr, "layout_position: %s\n", error.c_str());
    return 1;
  }
  std::printf("%ld %ld %ld %ld\n", static_cast<long>(place.left), static_cast<long>(place.top),
              static_cast<long>(place.right), static_cast<long>(place.bottom));
  return 0;
}
