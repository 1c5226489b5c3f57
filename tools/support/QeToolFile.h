// Whole-file reads and writes for the content tools; none of them streams, so each takes or gives
// the file's bytes in one piece.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qetool {
// Replaces *out with the file's bytes; false when it cannot be opened or a read fails.
bool readFile(const char* path, std::vector<uint8_t>* out);
bool readFile(const char* path, std::string* out);
// Creates or truncates the file and writes size bytes; false when it cannot be opened, the write
// comes up short or the close fails (the file is closed in every case).
bool writeFile(const char* path, const void* data, size_t size);
// A name that stays under the folder it is joined to: not empty, not absolute, no drive and no
// empty, "." or ".." step (either separator). Tools refuse names from their sources otherwise.
bool isSafeRelativeName(const std::string& name);
// Joins a safe relative `name` to `folder` into *path when the file it names, links followed, lies
// inside the folder (links followed too); false for an unsafe name or a link that leads out.
bool resolveInside(const std::string& folder, const std::string& name, std::string* path);
// False when any step of `name` under `folder` exists as a symbolic link, so writing through it
// cannot land outside the folder.
bool hasNoLinkedStep(const std::string& folder, const std::string& name);
} // namespace qetool
