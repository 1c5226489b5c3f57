// Folders of the local platform's per-user files, shared by its parts.
#pragma once
#include <string>

namespace steam {

// $XDG_DATA_HOME/tumblewheel (XDG_DATA_HOME only when absolute, else ~/.local/share); empty
// when there is no home.
std::string TumblewheelDataHome();
// mkdir -p with private folders; true when `path` ends up a directory, else errno says why.
bool MakeFolders(const std::string& path);

} // namespace steam
