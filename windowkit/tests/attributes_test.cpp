#include "windowkit/attributes.h"

#include <gtest/gtest.h>

#include "windowkit/uilib.h"

namespace DuiLib {
namespace {

TEST(Attributes, ColoursKeepTheExactArgb) {
  struct Case {
    const wchar_t* text;
    bool ok;
    DWORD colour;
  } cases[] = {
      {L"#FFE3E3E3", true, 0xFFE3E3E3},
      {L"#00000000", true, 0x00000000},
      {L"#ffa1a1a1", true, 0xFFA1A1A1},
      {L"#A1A1A1", true, 0xFFA1A1A1},
      {L"0xFF323232", true, 0xFF323232},
      {L" #80112233 ", true, 0x80112233},
      {L"FFE3E3E3", false, 0},
      {L"#FFE3E3E", false, 0},
      {L"#GG000000", false, 0},
      {L"#", false, 0},
      {L"", false, 0},
      {L"#FFE3E3E3E3", false, 0},
  };
  for (const Case& c : cases) {
    DWORD colour = 0x12345678;
    EXPECT_EQ(ParseColor(c.text, colour), c.ok) << c.text;
    EXPECT_EQ(colour, c.ok ? c.colour : 0x12345678u) << c.text;
  }
  EXPECT_EQ(FormatColor(0x00A1B2C3), L"#00A1B2C3");
}

TEST(Attributes, ListsSplitIntoPairsOrAreRefusedWhole) {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  ASSERT_TRUE(
      ParseAttributeList(L" height=\"25\"  inset=\"0,0,0,0\" text='say \"hi\"' empty=\"\"", pairs));
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0], (std::pair<std::wstring, std::wstring>{L"height", L"25"}));
  EXPECT_EQ(pairs[1].second, L"0,0,0,0");
  EXPECT_EQ(pairs[2].second, L"say \"hi\"");
  EXPECT_EQ(pairs[3].second, L"");
  for (const wchar_t* bad : {L"height=25", L"height=\"25", L"=\"1\"", L"a \"1\""}) {
    pairs = {{L"kept", L"kept"}};
    EXPECT_FALSE(ParseAttributeList(bad, pairs)) << bad;
    EXPECT_EQ(pairs.size(), 1u) << bad;
  }
  ASSERT_TRUE(ParseAttributeList(L"   ", pairs));
  EXPECT_TRUE(pairs.empty());
}

TEST(Attributes, ControlsReadBackWhatTheAttributeListSet) {
  CComboUI combo;
  ASSERT_TRUE(combo.SetAttributeList(
      L"bordercolor=\"#FFE3E3E3\" focusbordercolor=\"#FFE3E3E3\" bkcolor=\"#00FFFFFF\""));
  EXPECT_EQ(combo.GetBorderColor(), 0xFFE3E3E3u);
  EXPECT_EQ(combo.GetFocusBorderColor(), 0xFFE3E3E3u);
  EXPECT_EQ(combo.GetBkColor(), 0x00FFFFFFu);

  CEditUI edit;
  ASSERT_TRUE(edit.SetAttributeList(L"textcolor=\"#00000000\" text=\"如:\" maxchar=\"20\""));
  EXPECT_EQ(edit.GetTextColor(), 0x00000000u);
  edit.SetAttribute(L"textcolor", L"#FFA1A1A1");
  EXPECT_EQ(edit.GetTextColor(), 0xFFA1A1A1u);
  EXPECT_EQ(edit.GetText(), L"如:");
  EXPECT_EQ(edit.GetMaxChar(), 20u);

  CListContainerElementUI row;
  ASSERT_TRUE(row.SetAttributeList(L"height=\"25\" inset=\"0,0,0,0\" padding=\"2,0,2,0\""));
  EXPECT_EQ(row.GetFixedHeight(), 25);
  EXPECT_EQ(row.GetPadding().left, 2);
  EXPECT_EQ(row.GetPadding().right, 2);

  CLabelUI label;
  ASSERT_TRUE(label.SetAttributeList(L"mouse=\"false\" align=\"center\" width=\"80\""));
  EXPECT_FALSE(label.IsMouseEnabled());
  EXPECT_TRUE(label.GetTextStyle() & DT_CENTER);
  EXPECT_EQ(label.GetFixedWidth(), 80);

  // A malformed list changes nothing; an unknown attribute is kept as a custom one.
  EXPECT_FALSE(label.SetAttributeList(L"width=\"10\" height=\"5"));
  EXPECT_EQ(label.GetFixedWidth(), 80);
  label.SetAttribute(L"flavour", L"salty");
  EXPECT_EQ(label.GetCustomAttribute(L"flavour"), L"salty");
  // A value that does not parse leaves the property as it was.
  label.SetAttribute(L"bkcolor", L"red");
  EXPECT_EQ(label.GetBkColor(), 0u);
}

TEST(Attributes, TagHoldsAPointer) {
  CControlUI control;
  int task = 0;
  control.SetTag(reinterpret_cast<UINT_PTR>(&task));
  EXPECT_EQ(reinterpret_cast<int*>(control.GetTag()), &task);
}

TEST(Attributes, Utf8RoundTripsAndReplacesBadBytes) {
  const std::wstring text = L"qiro 上传 \U0001F600";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  // One replacement per maximal invalid part, as the platform's code pages do.
  EXPECT_EQ(Utf8ToWide("a\xC3(b\xE4\xB8"), L"a\xFFFD(b\xFFFD");
}

}  // namespace
}  // namespace DuiLib
