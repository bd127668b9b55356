#include "windowkit/builder.h"

#include <tinyxml.h>

#include <cwctype>
#include <map>

#include "windowkit/activex.h"
#include "windowkit/attributes.h"
#include "windowkit/container.h"
#include "windowkit/edit.h"
#include "windowkit/label.h"
#include "windowkit/list.h"
#include "windowkit/paint_manager.h"
#include "windowkit/xml_text.h"

namespace DuiLib {

namespace {

std::wstring Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? Utf8ToWide(v) : std::wstring();
}

bool IsSettingElement(const std::wstring& tag) {
  return EqualsNoCase(tag, L"Font") || EqualsNoCase(tag, L"Default") ||
         EqualsNoCase(tag, L"Image") || EqualsNoCase(tag, L"Include");
}

}  // namespace

CDialogBuilder::CDialogBuilder() = default;
CDialogBuilder::~CDialogBuilder() = default;

bool CDialogBuilder::IsLoaded() const { return document_ != nullptr; }

std::wstring CDialogBuilder::GetLastErrorMessage() const { return error_; }

CControlUI* CDialogBuilder::CreateKitControl(const std::wstring& tag) {
  struct Entry {
    const wchar_t* tag;
    CControlUI* (*make)();
  };
  static const Entry kControls[] = {
      {L"Control", [] { return static_cast<CControlUI*>(new CControlUI); }},
      {L"Container", [] { return static_cast<CControlUI*>(new CContainerUI); }},
      {L"VerticalLayout", [] { return static_cast<CControlUI*>(new CVerticalLayoutUI); }},
      {L"HorizontalLayout", [] { return static_cast<CControlUI*>(new CHorizontalLayoutUI); }},
      {L"TabLayout", [] { return static_cast<CControlUI*>(new CTabLayoutUI); }},
      {L"Label", [] { return static_cast<CControlUI*>(new CLabelUI); }},
      {L"Text", [] { return static_cast<CControlUI*>(new CTextUI); }},
      {L"Button", [] { return static_cast<CControlUI*>(new CButtonUI); }},
      {L"Option", [] { return static_cast<CControlUI*>(new COptionUI); }},
      {L"CheckBox", [] { return static_cast<CControlUI*>(new CCheckBoxUI); }},
      {L"Edit", [] { return static_cast<CControlUI*>(new CEditUI); }},
      {L"RichEdit", [] { return static_cast<CControlUI*>(new CRichEditUI); }},
      {L"Combo", [] { return static_cast<CControlUI*>(new CComboUI); }},
      {L"List", [] { return static_cast<CControlUI*>(new CListUI); }},
      {L"ListContainerElement",
       [] { return static_cast<CControlUI*>(new CListContainerElementUI); }},
      {L"ListLabelElement", [] { return static_cast<CControlUI*>(new CListLabelElementUI); }},
      {L"Progress", [] { return static_cast<CControlUI*>(new CProgressUI); }},
      {L"ActiveX", [] { return static_cast<CControlUI*>(new CActiveXUI); }},
      {L"WebBrowser", [] { return static_cast<CControlUI*>(new CWebBrowserUI); }},
  };
  for (const Entry& e : kControls) {
    if (EqualsNoCase(tag, e.tag)) return e.make();
  }
  return nullptr;
}

CControlUI* CDialogBuilder::Create(const std::wstring& layout, IDialogBuilderCallback* callback,
                                   CPaintManagerUI* manager, CControlUI* parent) {
  error_.clear();
  std::string xml;
  std::wstring source;
  size_t first = 0;
  while (first < layout.size() && std::iswspace(layout[first])) ++first;
  if (first < layout.size() && layout[first] == L'<') {
    xml = WideToUtf8(layout);
    source = L"layout text";
  } else {
    source = layout;
    std::wstring why;
    if (layout.empty() || !CPaintManagerUI::LoadResource(layout, xml, &why)) {
      document_.reset();
      error_ = layout.empty() ? L"no layout named" : why;
      return nullptr;
    }
  }
  auto doc = std::make_unique<TiXmlDocument>();
  ParseXmlText(*doc, xml, TIXML_ENCODING_UTF8);
  if (doc->Error() || !doc->RootElement()) {
    document_.reset();
    error_ = source + L": " +
             (doc->Error() ? Utf8ToWide(doc->ErrorDesc()) : std::wstring(L"no element")) +
             L" (row " + std::to_wstring(doc->ErrorRow()) + L", column " +
             std::to_wstring(doc->ErrorCol()) + L")";
    return nullptr;
  }
  if (!TopElement(doc->RootElement())) {
    document_.reset();
    error_ = source + L": the layout holds no control";
    return nullptr;
  }
  document_ = std::move(doc);
  return Build(callback, manager, parent);
}

const TiXmlElement* CDialogBuilder::TopElement(const TiXmlElement* root) {
  if (!EqualsNoCase(Utf8ToWide(root->Value()), L"Window")) return root;
  for (const TiXmlElement* e = root->FirstChildElement(); e; e = e->NextSiblingElement()) {
    if (!IsSettingElement(Utf8ToWide(e->Value()))) return e;
  }
  return nullptr;
}

CControlUI* CDialogBuilder::Create(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                   CControlUI* parent) {
  error_.clear();
  if (!document_) {
    error_ = L"no layout was parsed";
    return nullptr;
  }
  return Build(callback, manager, parent);
}

CControlUI* CDialogBuilder::Build(IDialogBuilderCallback* callback, CPaintManagerUI* manager,
                                  CControlUI* parent) {
  const TiXmlElement* root = document_->RootElement();
  if (EqualsNoCase(Utf8ToWide(root->Value()), L"Window")) ApplyWindow(root, manager);
  const TiXmlElement* top = TopElement(root);
  CControlUI* control = top ? Parse(top, callback, manager) : nullptr;
  if (!control) {
    if (error_.empty()) error_ = L"the layout holds no control";
    return nullptr;
  }
  if (parent) {
    auto* container = static_cast<CContainerUI*>(parent->GetInterface(L"Container"));
    if (!container || !container->Add(control)) {
      delete control;
      error_ = L"the parent takes no children";
      return nullptr;
    }
  }
  return control;
}

void CDialogBuilder::ApplyWindow(const TiXmlElement* window, CPaintManagerUI* manager) {
  if (!manager) return;
  RECT rc{};
  SIZE sz{};
  if (ParseSize(Attr(window, "size"), sz)) manager->SetInitSize(sz.cx, sz.cy);
  if (ParseRect(Attr(window, "caption"), rc)) manager->SetCaptionRect(rc);
  if (ParseRect(Attr(window, "sizebox"), rc)) manager->SetSizeBox(rc);
  if (ParseSize(Attr(window, "roundcorner"), sz)) manager->SetRoundCorner(sz.cx, sz.cy);
  if (ParseSize(Attr(window, "mininfo"), sz)) manager->SetMinInfo(sz.cx, sz.cy);
  if (ParseSize(Attr(window, "maxinfo"), sz)) manager->SetMaxInfo(sz.cx, sz.cy);
  for (const TiXmlElement* e = window->FirstChildElement(); e; e = e->NextSiblingElement()) {
    const std::wstring tag = Utf8ToWide(e->Value());
    if (EqualsNoCase(tag, L"Font")) {
      TFontInfo font;
      int id = -1;
      bool flag = false;
      if (!ParseInt(Attr(e, "id"), id)) id = -1;
      if (e->Attribute("name")) font.face = Attr(e, "name");
      ParseInt(Attr(e, "size"), font.size);
      if (ParseBool(Attr(e, "bold"), flag)) font.bold = flag;
      if (ParseBool(Attr(e, "underline"), flag)) font.underline = flag;
      if (ParseBool(Attr(e, "italic"), flag)) font.italic = flag;
      bool isDefault = false;
      ParseBool(Attr(e, "default"), isDefault);
      manager->AddFont(id, font, isDefault);
    } else if (EqualsNoCase(tag, L"Default")) {
      manager->AddDefaultAttributeList(Attr(e, "name"), Attr(e, "value"));
    }
  }
}

CControlUI* CDialogBuilder::Parse(const TiXmlElement* element, IDialogBuilderCallback* callback,
                                  CPaintManagerUI* manager) {
  const std::wstring tag = Utf8ToWide(element->Value());
  CControlUI* control = CreateKitControl(tag);
  if (!control && callback) control = callback->CreateControl(tag);
  if (!control) {
    error_ = L"unknown element <" + tag + L"> left out";
    return nullptr;
  }
  if (manager) {
    control->SetManager(manager, nullptr, true);
    const std::wstring defaults = manager->GetDefaultAttributeList(tag);
    if (!defaults.empty()) control->SetAttributeList(defaults);
  }
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
    control->SetAttribute(Utf8ToWide(a->Name()), Utf8ToWide(a->Value()));
  }
  auto* container = static_cast<CContainerUI*>(control->GetInterface(L"Container"));
  if (container) {
    for (const TiXmlElement* e = element->FirstChildElement(); e; e = e->NextSiblingElement()) {
      if (CControlUI* child = Parse(e, callback, manager)) container->Add(child);
    }
  }
  return control;
}

}  // namespace DuiLib
