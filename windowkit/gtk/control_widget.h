// Hosted controls that show themselves as GTK widgets (a control of windowkit/activex.h made
// by a factory of a program's own, such as the FLV player's picture and buttons).
//
// A control registers its widget here while it lives; at each paint of the window that holds
// the control's ActiveX host, the GTK backend places the widget over the host's rectangle
// (inside its border), as it places the browser's page, and hides it while the host is not
// painted (not shown). The widget takes the window's mouse input over its rectangle; keys stay
// with the window.
#pragma once

#include <gtk/gtk.h>

#include "platform/com.h"

namespace DuiLib {

// Registers `widget` (a reference is kept) for `control`; null removes the registration and
// takes the widget out of the window it was placed in. User-interface thread.
void SetControlWidget(win::IDispatch* control, GtkWidget* widget);

}  // namespace DuiLib
