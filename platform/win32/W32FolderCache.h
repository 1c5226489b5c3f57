// Name lookup for the file layer: '\' becomes '/', and a component not found exactly is looked
// up without regard to case in a cached listing of its folder. A folder's listing is kept while
// its stamp does not change, so a folder that changes is listed again. A name missing from the
// kept listing of a settled folder is known missing after one stat of that folder.
#pragma once
#include <cstdint>
#include <string>

namespace w32 {

struct FileAttributeData;

std::string toSystemPath(const char* path);
// Finds `path` on disc. allowMissingLast: the last component may be absent (its name kept as
// given; the folders before it must exist). On failure the Win32 error is in *error.
// attributes, when given, receives what the final stat of the path found, or
// kInvalidFileAttributes when the path was not statted as it is returned.
bool locate(const char* path, bool allowMissingLast, std::string* out, uint32_t* error,
            FileAttributeData* attributes = nullptr);

} // namespace w32
