// Folders of the local platform's per-user files, shared by its parts.
#pragma once
#include <cstddef>
#include <string>

namespace steam {

// $XDG_DATA_HOME/tumblewheel (XDG_DATA_HOME only when absolute, else ~/.local/share); empty
// when there is no home.
std::string TumblewheelDataHome();
// mkdir -p with private folders; true when `path` ends up a directory, else errno says why.
bool MakeFolders(const std::string& path);
// Outside text (a setting or a caller may give it) as a plain file name: letters, digits, '-'
// and '_' stand, every other byte becomes %XX ("%" for no text), so no name reaches another
// folder or a hidden file.
std::string EncodeFileName(const char* text);
// 0 with the file in *image, ENOENT when absent, another errno when unreadable; a file over
// `limit` bytes comes back with more than `limit` so its parser calls it damaged.
int ReadFileImage(const std::string& path, size_t limit, std::string* image);
// A private temporary file in the same folder, synced, then renamed over `path`: readers see
// the old file or the new one.
bool ReplaceFile(const std::string& path, const std::string& text);
// Removes every file in `folder` and the folder; true when it is gone (or never was), else
// errno says why (ENOTDIR: `folder` is a file).
bool RemoveFolderAndFiles(const std::string& folder);

} // namespace steam
