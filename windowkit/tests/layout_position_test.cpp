// Where a layout puts a control in a window of a given size and state, for scripts that click.
#include <gtest/gtest.h>

#include "windowkit/testing/layout_position.h"

namespace DuiLib::testing {
namespace {

// A title bar like the main window's: a stretching space, two login views (one hidden), a
// fixed button; below it a tab layout with a button on its second page.
const wchar_t* const kLayout =
    LR"(<Window size="400,300">
  <VerticalLayout>
    <HorizontalLayout height="30" inset="10,0,4,0">
      <Control/>
      <HorizontalLayout name="loginNo" width="60"><Button name="login" width="28"/></HorizontalLayout>
      <HorizontalLayout name="loginOk" width="90" visible="false"><Button name="logout" width="32"/></HorizontalLayout>
      <Button name="close" width="30"/>
    </HorizontalLayout>
    <TabLayout name="switch">
      <Control name="page0"/>
      <VerticalLayout name="page1" inset="0,10,0,0"><Button name="add" height="20" width="50"/></VerticalLayout>
    </TabLayout>
  </VerticalLayout>
</Window>)";

std::string Place(SIZE window, const wchar_t* control, const LayoutState& state = {}) {
  RECT r{};
  std::string error;
  if (!FindLayoutPosition(kLayout, window, control, state, r, error)) return error;
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

TEST(LayoutPosition, ControlsSitWhereTheWindowsSizeAndStatePutThem) {
  const struct {
    const char* what;
    SIZE window;
    const wchar_t* control;
    LayoutState state;
    std::string place;
  } cases[] = {
      {"right-aligned by the stretching space", {400, 300}, L"login", {}, "306,0,334,30"},
      {"a wider window moves it", {600, 300}, L"login", {}, "506,0,534,30"},
      {"hidden in the layout", {400, 300}, L"logout", {}, "\"logout\" is not shown"},
      {"shown by the program",
       {400, 300},
       L"logout",
       {{L"loginOk"}, {L"loginNo"}, {}},
       "276,0,308,30"},
      {"its neighbour gone, the button moves",
       {400, 300},
       L"close",
       {{}, {L"loginNo"}, {}},
       "366,0,396,30"},
      {"on a page not shown", {400, 300}, L"add", {}, "\"add\" is not shown"},
      {"on the page shown", {400, 300}, L"add", {{}, {}, {{L"switch", 1}}}, "0,40,50,60"},
      {"no such control", {400, 300}, L"nothing", {}, "no control \"nothing\" in the layout"},
      {"no such state control",
       {400, 300},
       L"login",
       {{L"ghost"}, {}, {}},
       "no control \"ghost\" in the layout"},
      {"no such page",
       {400, 300},
       L"add",
       {{}, {}, {{L"switch", 5}}},
       "no page 5 of a tab layout \"switch\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Place(c.window, c.control, c.state), c.place);
  }
}

}  // namespace
}  // namespace DuiLib::testing
