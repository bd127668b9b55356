// The player's resources: menu 144 (a table here) and the two movies of type "FLV_PLAYER",
// 158 the player movie and 159 the skin movie (SWF files that the build makes and compiles
// in, see CMakeLists.txt). The icon 152 is a number only: icons are not drawn here.
#pragma once

namespace reelvia {

// Registers them with the platform's resource table once; later calls do nothing.
void RegisterReelviaResources();

}  // namespace reelvia
