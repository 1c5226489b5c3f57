// Binary "BXML" form of the document reader: pre-tokenised records read one field at a time,
// with no text scanning. Layout: byte-order byte (1 little-endian, 0 big-endian), "BXML",
// then records {16-bit size = 4 + payload length, type, open flag, 16-bit attribute count,
// payload}; a size of 0 or a type-6 record ends the document. Every payload is checked
// before use: terminated, its texts matching the attribute count, sizes 1 to 3 refused (86).
#pragma once
#include "base/core/xml/QeXmlReaderCore.h"

namespace qevo {

class QeXmlBinaryReader : public QeXmlReaderCore {
public:
    static const uint32_t kReaderBytes = 104; // of the workspace budget kept for the reader itself

    QeXmlBinaryReader(QeStream* stream, QeIAllocPool* pool, uint32_t workspaceBytes);

    // Reads the 5-byte header: fewer bytes 86 (not recorded); a bad magic or a byte-order
    // byte other than 0 and 1 gives 5.
    QEerrno open() override;
    uint32_t lineNumber() const override;   // 0: records have no lines
    uint32_t columnNumber() const override; // 0
    uint32_t byteOffset() const override;   // the stream's position
    // Opens after the caller has read the header: byte order 1 little-endian, else big-endian.
    QEerrno openWithByteOrder(uint8_t byteOrder);

protected:
    QEerrno readToken() override;
    bool endMatches(const char* elementName, const char* endText) const override;
    QEerrno malformed() override; // prints the entry stack first
    void resetInput() override;

private:
    QEerrno refuse(const char* why); // malformed record: trace, reset, 86

    bool bigEndian;
};

} // namespace qevo
