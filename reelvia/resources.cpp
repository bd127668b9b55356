#include "reelvia/resources.h"

#include "platform/menu.h"
#include "reelvia/reelvia_dlg.h"

// Generated from the movies at build time (qiro_resources in CMakeLists.txt).
void RegisterReelviaMovies();

namespace reelvia {

namespace {

using win::MF_END;
using win::MF_GRAYED;
using win::MF_POPUP;
using win::MF_SEPARATOR;
using win::MF_STRING;

// Menu 144. The texts that name the site are completed with its brand when the menu is set.
const win::MENUITEMTEMPLATE kMenu144[] = {
    {MF_POPUP, 0, L"文件"},
    {MF_STRING, kMenuOpen, L"打开文件"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, kMenuExit, L"退出"},
    {MF_POPUP, 0, L"显示"},
    {MF_STRING, kMenuFullScreen, L"全屏显示"},
    {MF_STRING, kMenuOriginalSize, L"原始大小"},
    {MF_STRING, kMenuDoubleSize, L"双倍大小"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_STRING | MF_END, kMenuTopmost, L"前端显示"},
    {MF_POPUP | MF_END, 0, L"功能"},
    {MF_STRING | MF_GRAYED, kMenuUpload, L"上传本视频到"},
    {MF_STRING, kMenuAssociate, L"关联FLV文件"},
    {MF_STRING | MF_END, kMenuHomePage, L"首页"},
};

}  // namespace

void RegisterReelviaResources() {
  static const bool registered = [] {
    win::detail::RegisterMenuResource(kMenuResource, kMenu144);
    RegisterReelviaMovies();
    return true;
  }();
  (void)registered;
}

}  // namespace reelvia
