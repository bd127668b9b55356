// The window kit in one include: controls, containers, lists, the browser host, the dialog
// builder, the paint manager, windows and the drawing backend. See windowkit/README.md.
#pragma once

#include "windowkit/activex.h"
#include "windowkit/attributes.h"
#include "windowkit/backend.h"
#include "windowkit/builder.h"
#include "windowkit/container.h"
#include "windowkit/control.h"
#include "windowkit/edit.h"
#include "windowkit/kit_types.h"
#include "windowkit/label.h"
#include "windowkit/list.h"
#include "windowkit/paint_manager.h"
#include "windowkit/window_wnd.h"
