// The plugin's editor as a program: `thudly --lv2-editor FD WINDOW`, started
// by the plugin's UI in the host with its end of the link as descriptor FD
// and the container window the host gave it (0: none).
#pragma once

#include "qt/editor/kick_editor.h"

namespace thudly {

// Shows the editor inside the container, or as a window of its own when
// there is none or it cannot be used; runs until the link or the window
// closes.
int RunKickEditor(int& argc, char** argv, int linkFd, unsigned long container,
                  KickEditor::Paths paths);

}  // namespace thudly
