// The main window of the conversion tests: the harness's options with the real conversion list
// in place of its double (the other lists stay doubles).
#pragma once

#include <memory>

#include "client/core/ui/tests/main_wnd_support.h"
#include "client/media/ui/transform_list.h"

namespace media_test {

// `options` whose conversion list is a real one over `database`; `list` is set to it when the
// window makes its lists.
inline core::MainWndOptions WithTransformList(core::MainWndOptions options, core::LocalDb* database,
                                              media::CVideoTransformList** list) {
  auto others = options.lists;
  options.lists = [others, database, list](DuiLib::CPaintManagerUI& owner) {
    core::ListControllers lists = others(owner);
    auto made = std::make_unique<media::CVideoTransformList>(&owner, database);
    *list = made.get();
    lists.transform = std::move(made);
    return lists;
  };
  return options;
}

}  // namespace media_test
