// Whole-document walks over an open reader: the binary "BXML" form of a document, and a
// token trace (one line per token) by which two forms of one document can be compared.
// Both read to the end and close the reader; the result is the first failure, the close's
// included, or 0.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeIXmlReader;
class QeStream;

// byteOrder 1 writes little-endian records, 0 big-endian. Comments reach the output only when
// the reader was told not to skip them. 84 when a record would exceed 65535 bytes.
QEerrno qeXmlWriteBinary(QeIXmlReader& reader, QeStream& out, uint8_t byteOrder);

// Lines: two spaces per level, then `element name a="1"`, `text "..."`, `cdata "..."`,
// `comment "..."`, `pi target a="1"` or `end` (after an element's children); texts escaped
// (\n \r \t \\ \" and \xNN below 0x20); last `close <code>`.
QEerrno qeXmlWriteTrace(QeIXmlReader& reader, QeStream& out);

} // namespace qevo
