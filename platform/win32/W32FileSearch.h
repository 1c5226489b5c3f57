// Folder search in the platform's shape: a pattern's matches listed at once, then walked.
#pragma once
#include <cstdint>

namespace w32 {

struct FindData; // W32File.h
struct Find;
typedef Find* FindHandle; // null: invalid

// pattern: a folder and a last component with '*' and '?' (matched without regard to case);
// "." and ".." are never listed. Nothing matched: null with kErrorFileNotFound.
FindHandle findFirstFile(const char* pattern, FindData* data);
bool findNextFile(FindHandle find, FindData* data); // false with kErrorNoMoreFiles at the end
bool findClose(FindHandle find);

} // namespace w32
