// The world archive file's own records: the file header and the chunk "rbdl" with the world's
// name. The rest of the file is written by its owners (the bundle sets' "brmg", the world
// objects' "wobs", the input module's "inpt"). Every read is checked against the stream's end
// and the field sizes, so a damaged file gives a code, never a read past the data.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeBundlePathList;
class QeLengthValueSerialiser;

// The header: tag "qwar" and the format version, checked on read (5 when either differs).
QEerrno qeWorldArchiveHeader(QeLengthValueSerialiser& archive);
// The chunk "rbdl": the tag, the name as a text of at most size - 1 characters, the tag. Reading
// fills name (terminated) or gives 5 or the stream's code.
QEerrno qeWorldArchiveName(QeLengthValueSerialiser& archive, char* name, uint32_t size);
// The part of a world archive read before any bundle is requested: header, name and the two
// bundle path lists. For tools and the fuzz target; the loader reads the same records in steps.
QEerrno qeWorldArchiveReadPreamble(QeLengthValueSerialiser& archive, char* name, uint32_t size,
                                   QeBundlePathList& manual, QeBundlePathList& streaming);
// A path the save and the restore accept: relative after its leading separators are dropped
// (as the file layer does), at most 259 characters, no ".." component, no control characters.
bool qeWorldArchivePathIsSafe(const char* path);

} // namespace qevo
