// CDialogBuilder: makes a control tree from a layout (see skin/README.md for the format).
//
// Create takes a layout's file name in the skin (read through CPaintManagerUI::LoadResource)
// or, when the text begins with '<', the XML itself. It answers the root control, attached
// under `parent` when one is given, or null when the layout is missing, is not well-formed XML
// or holds no control (GetLastErrorMessage tells which). With a paint manager the controls are
// made for it (FindControl knows their names from then on, until they are removed from a tree
// or destroyed) and the <Window> element's settings (size, caption, sizebox, roundcorner,
// mininfo, maxinfo) and its <Font> and <Default> elements go to it.
//
// A builder keeps the layout it parsed: Create without a layout makes another, independent
// tree from it, as lists do for each new row.
//
// The callback makes the controls of elements the kit does not know; without one (or when it
// answers null) such an element and its children are left out.
#pragma once

#include <memory>
#include <string>

#include "windowkit/control.h"

class TiXmlDocument;
class TiXmlElement;

namespace DuiLib {

class IDialogBuilderCallback {
 public:
  virtual CControlUI* CreateControl(const std::wstring& className) = 0;

 public:
  virtual ~IDialogBuilderCallback() = default;
};

class CDialogBuilder {
 public:
  CDialogBuilder();
  CDialogBuilder(const CDialogBuilder&) = delete;
  CDialogBuilder& operator=(const CDialogBuilder&) = delete;
  ~CDialogBuilder();

  CControlUI* Create(const std::wstring& layout, IDialogBuilderCallback* callback = nullptr,
                     CPaintManagerUI* manager = nullptr, CControlUI* parent = nullptr);
  // Another tree from the layout parsed before; null when none was.
  CControlUI* Create(IDialogBuilderCallback* callback = nullptr, CPaintManagerUI* manager = nullptr,
                     CControlUI* parent = nullptr);
  // Whether a layout is kept.
  bool IsLoaded() const;
  std::wstring GetLastErrorMessage() const;

  // The kit's control for an element name ("Button", "VerticalLayout", ...), or null.
  static CControlUI* CreateKitControl(const std::wstring& elementName);

 private:
  CControlUI* Build(IDialogBuilderCallback* callback, CPaintManagerUI* manager, CControlUI* parent);
  CControlUI* Parse(const TiXmlElement* element, IDialogBuilderCallback* callback,
                    CPaintManagerUI* manager);
  // The element of the root control: the document element, or the first control inside
  // <Window>; null when there is none.
  static const TiXmlElement* TopElement(const TiXmlElement* root);
  void ApplyWindow(const TiXmlElement* window, CPaintManagerUI* manager);

  std::unique_ptr<TiXmlDocument> document_;
  std::wstring error_;
};

}  // namespace DuiLib
