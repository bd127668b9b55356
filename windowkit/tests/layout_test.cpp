// Layout engine and hit testing, on trees without a window.
#include <gtest/gtest.h>

#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Str(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
         "," + std::to_string(r.bottom);
}

#define EXPECT_RECT(control, l, t, r, b)                                                         \
  EXPECT_TRUE(Same((control)->GetPos(), RECT{l, t, r, b}))                                       \
      << #control " at " << Str((control)->GetPos()) << ", wanted " << l << "," << t << "," << r \
      << "," << b

CControlUI* Build(const wchar_t* xml, CPaintManagerUI* pm = nullptr) {
  CDialogBuilder builder;
  CControlUI* root = builder.Create(xml, nullptr, pm);
  EXPECT_NE(root, nullptr) << std::string(builder.GetLastErrorMessage().begin(),
                                          builder.GetLastErrorMessage().end());
  return root;
}

TEST(Layout, VerticalSharesTheRestAmongStretchingChildren) {
  CPaintManagerUI pm;
  pm.AttachDialog(
      Build(LR"(
    <VerticalLayout name="root" inset="10,5,10,5" childpadding="4">
      <Label name="title" height="30"/>
      <Label name="a" padding="2,1,3,1"/>
      <Label name="hidden" height="50" visible="false"/>
      <Label name="b" width="60"/>
      <Label name="capped" maxheight="10"/>
    </VerticalLayout>)",
            &pm));
  pm.GetRoot()->SetPos({0, 0, 200, 200});
  // Inner 180 x 190; fixed 30 + paddings 2 + gaps 3 x 4 = 44; the rest 146 goes in three parts.
  EXPECT_RECT(pm.FindControl(L"title"), 10, 5, 190, 35);
  EXPECT_RECT(pm.FindControl(L"a"), 12, 40, 187, 88);
  EXPECT_RECT(pm.FindControl(L"b"), 10, 93, 70, 141);
  EXPECT_RECT(pm.FindControl(L"capped"), 10, 145, 190, 155);
}

TEST(Layout, HorizontalAndTabLayouts) {
  CPaintManagerUI pm;
  pm.AttachDialog(
      Build(LR"(
    <HorizontalLayout>
      <Button name="left" width="40"/>
      <TabLayout name="tabs" selectedid="1" inset="1,1,1,1">
        <Container name="page0"/>
        <Container name="page1"><Label name="inside"/></Container>
      </TabLayout>
      <Button name="right" width="40" height="20"/>
    </HorizontalLayout>)",
            &pm));
  pm.GetRoot()->SetPos({0, 0, 300, 100});
  EXPECT_RECT(pm.FindControl(L"left"), 0, 0, 40, 100);
  EXPECT_RECT(pm.FindControl(L"right"), 260, 0, 300, 20);
  auto* tabs = static_cast<CTabLayoutUI*>(pm.FindControl(L"tabs")->GetInterface(L"TabLayout"));
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->GetCurSel(), 1);
  EXPECT_FALSE(pm.FindControl(L"page0")->IsVisible());
  EXPECT_TRUE(pm.FindControl(L"inside")->IsVisible());
  EXPECT_RECT(pm.FindControl(L"inside"), 41, 1, 259, 99);

  ASSERT_TRUE(tabs->SelectItem(0));
  EXPECT_TRUE(pm.FindControl(L"page0")->IsVisible());
  EXPECT_FALSE(pm.FindControl(L"inside")->IsVisible());
  // Its own flag stays: it shows again with its page.
  EXPECT_TRUE(pm.FindControl(L"inside")->IsOwnVisible());
  EXPECT_FALSE(tabs->SelectItem(2));
  EXPECT_EQ(tabs->GetCurSel(), 0);
}

TEST(Layout, FloatingChildSitsAtItsOffset) {
  CPaintManagerUI pm;
  pm.AttachDialog(
      Build(LR"(
    <VerticalLayout>
      <Label name="flow" height="20"/>
      <Button name="badge" float="true" pos="50,10,70,30"/>
    </VerticalLayout>)",
            &pm));
  pm.GetRoot()->SetPos({100, 100, 300, 300});
  EXPECT_RECT(pm.FindControl(L"flow"), 100, 100, 300, 120);
  EXPECT_RECT(pm.FindControl(L"badge"), 150, 110, 170, 130);
}

TEST(HitTest, FindsTheInnermostControlThatTakesTheMouse) {
  CPaintManagerUI pm;
  pm.AttachDialog(
      Build(LR"(
    <VerticalLayout name="root">
      <HorizontalLayout name="bar" height="40">
        <Button name="ok" width="50"/>
        <Label name="passive" width="50" mouse="false"/>
        <HorizontalLayout name="closed" width="50" mousechild="false"><Button name="under"/></HorizontalLayout>
      </HorizontalLayout>
      <List name="list">
        <ListContainerElement name="row" height="30"><Label name="cell" mouse="false"/></ListContainerElement>
      </List>
    </VerticalLayout>)",
            &pm));
  pm.GetRoot()->SetPos({0, 0, 200, 100});
  struct Case {
    POINT pt;
    const wchar_t* name;
  } cases[] = {
      {{10, 10}, L"ok"},  {{49, 39}, L"ok"},   {{50, 10}, L"bar"},   {{120, 10}, L"closed"},
      {{10, 50}, L"row"}, {{10, 75}, L"list"}, {{199, 99}, L"list"},
  };
  for (const Case& c : cases) {
    CControlUI* hit = pm.FindControl(c.pt);
    ASSERT_NE(hit, nullptr) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(hit->GetName(), c.name) << c.pt.x << "," << c.pt.y;
  }
  EXPECT_EQ(pm.FindControl(POINT{200, 10}), nullptr);
  EXPECT_EQ(pm.FindControl(POINT{-1, 10}), nullptr);
  pm.FindControl(L"ok")->SetVisible(false);
  pm.GetRoot()->SetPos({0, 0, 200, 100});
  // The passive label now sits there, and the mouse goes through it to the bar.
  EXPECT_EQ(pm.FindControl(POINT{10, 10})->GetName(), L"bar");
}

TEST(HitTest, ScrolledRowsAreHitWhereTheyAreShown) {
  CPaintManagerUI pm;
  auto* list = new CListUI;
  pm.AttachDialog(list);
  for (int i = 0; i < 10; ++i) {
    auto* row = new CListContainerElementUI;
    row->SetName(L"row" + std::to_wstring(i));
    row->SetFixedHeight(20);
    list->Add(row);
  }
  list->SetPos({0, 0, 100, 50});
  EXPECT_EQ(list->GetScrollRange().cy, 150);
  list->SetScrollPos({0, 45});
  EXPECT_EQ(pm.FindControl(POINT{5, 0})->GetName(), L"row2");
  EXPECT_EQ(pm.FindControl(POINT{5, 49})->GetName(), L"row4");
  // Rows scrolled out above the list are not under a point above it.
  EXPECT_EQ(pm.FindControl(POINT{5, -10}), nullptr);
  list->SetScrollPos({0, 1000});
  EXPECT_EQ(list->GetScrollPos().cy, 150);
}

TEST(Tree, ContainersFindAndRemoveChildren) {
  CPaintManagerUI pm;
  CDialogBuilder builder;
  pm.AttachDialog(
      Build(LR"(
    <VerticalLayout name="root">
      <List name="list"/>
      <Label name="same"/>
      <Label name="same"/>
    </VerticalLayout>)",
            &pm));
  auto* list = static_cast<CListUI*>(pm.FindControl(L"list")->GetInterface(L"List"));
  ASSERT_NE(list, nullptr);
  auto* row = new CListContainerElementUI;
  auto* button = new CButtonUI;
  button->SetName(L"deleteitem");
  row->Add(button);
  ASSERT_TRUE(list->Add(row));
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(list->GetItemAt(0), row);
  EXPECT_EQ(list->GetItemAt(1), nullptr);
  EXPECT_EQ(button->GetParent(), row);
  EXPECT_EQ(pm.FindSubControlByName(row, L"deleteitem"), button);
  EXPECT_EQ(pm.FindControl(L"deleteitem"), button);
  EXPECT_EQ(pm.FindSubControlByClass(pm.GetRoot(), L"labelui", 1)->GetClass(),
            std::wstring(L"LabelUI"));

  // A removed row is no longer found and is destroyed later (with the paint manager here).
  ASSERT_TRUE(list->Remove(row));
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(pm.FindControl(L"deleteitem"), nullptr);
  EXPECT_FALSE(list->Remove(row));

  // Two controls of one name: the first is found until it goes, then the other.
  CControlUI* first = pm.FindControl(L"same");
  auto* root = static_cast<CContainerUI*>(pm.GetRoot()->GetInterface(L"Container"));
  EXPECT_EQ(first, root->GetItemAt(1));
  root->Remove(first);
  EXPECT_EQ(pm.FindControl(L"same"), root->GetItemAt(1));
  // Renaming moves a control in the name index.
  root->GetItemAt(1)->SetName(L"renamed");
  EXPECT_EQ(pm.FindControl(L"same"), nullptr);
  EXPECT_EQ(pm.FindControl(L"renamed"), root->GetItemAt(1));
}

TEST(Tree, HidingAContainerHidesItsChildrenWithoutTheirFlags) {
  CVerticalLayoutUI outer;
  auto* inner = new CLabelUI;
  outer.Add(inner);
  outer.SetVisible(false);
  EXPECT_FALSE(inner->IsVisible());
  EXPECT_TRUE(inner->IsOwnVisible());
  outer.SetVisible(true);
  EXPECT_TRUE(inner->IsVisible());
  inner->SetVisible(false);
  inner->SetInternVisible(true);
  EXPECT_FALSE(inner->IsVisible());
}

TEST(Controls, OptionsOfAGroupSelectOneAtATime) {
  CPaintManagerUI pm;
  pm.AttachDialog(
      Build(LR"(
    <HorizontalLayout>
      <Option name="a" group="g" selected="true"/>
      <Option name="b" group="g"/>
      <Option name="solo"/>
      <CheckBox name="check"/>
    </HorizontalLayout>)",
            &pm));
  auto option = [&](const wchar_t* n) {
    return static_cast<COptionUI*>(pm.FindControl(n)->GetInterface(L"Option"));
  };
  EXPECT_TRUE(option(L"a")->IsSelected());
  option(L"b")->Selected(true);
  EXPECT_FALSE(option(L"a")->IsSelected());
  EXPECT_TRUE(option(L"b")->IsSelected());
  // A new group: each call of the client makes one, and its members follow it.
  option(L"a")->SetGroup(L"h");
  option(L"a")->Selected(true);
  EXPECT_TRUE(option(L"b")->IsSelected());
  auto* check = static_cast<CCheckBoxUI*>(pm.FindControl(L"check")->GetInterface(L"CheckBox"));
  check->SetCheck(true);
  EXPECT_TRUE(check->GetCheck());
  EXPECT_EQ(check->GetClass(), std::wstring(L"CheckBoxUI"));
}

TEST(Controls, ProgressKeepsItsValueInRange) {
  CProgressUI progress;
  progress.SetValue(150);
  EXPECT_EQ(progress.GetValue(), 100);
  progress.SetValue(-5);
  EXPECT_EQ(progress.GetValue(), 0);
  progress.SetAttributeList(L"min=\"10\" max=\"20\" value=\"15\"");
  EXPECT_EQ(progress.GetValue(), 15);
}

}  // namespace
}  // namespace DuiLib
