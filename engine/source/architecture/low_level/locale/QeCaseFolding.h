// Parser of the case-folding table "system/ui_case_folding.txt", in the line format of the
// Unicode Character Database's CaseFolding file: "code; status; mapping; # comment" with code
// and mapping in hexadecimal. Only entries of status C (common) and S (simple) are kept.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

typedef QEerrno (*QeCaseFoldingEntryFn)(uint32_t code, uint32_t folded, void* context);

// Calls `entry` for each kept line in file order. Empty lines, one-character lines and lines
// starting with "#" are skipped, as are entries of other statuses. 79 (recorded, with a trace
// line naming the line) for a line whose code, status or mapping is not well formed or whose
// code points lie beyond U+10FFFF; an error from `entry` stops the parse and is returned.
QEerrno qeCaseFoldingParse(const char* text, uint32_t size, QeCaseFoldingEntryFn entry, void* context);

} // namespace qevo
