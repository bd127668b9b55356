// The player control on a screen: the movie's picture is a gtksink widget, with the movie's
// controls below it (play/pause, the position, the time, the volume, the screen button, open)
// and its message over the picture, all on the movie's background colour. The backend places
// it over the host's rectangle (windowkit/gtk/control_widget.h); the sound goes to the
// desktop's sound output (autoaudiosink, which falls back to nothing when there is none).
#pragma once

namespace reelvia::player {

// Installs the control's factory for the player's class id with this view. Call on the
// user-interface thread once the GTK backend is in use (DuiLib::SelectDisplayBackend).
void InstallGtkPlayer();

}  // namespace reelvia::player
