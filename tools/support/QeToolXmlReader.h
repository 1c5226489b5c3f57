// What the XML tools share about the document reader: its workspace (the token it is on, a name,
// attribute or text run, must fit) taken from "-workspace", and its read errors in words.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>
#include <string>

namespace qetool {
constexpr uint32_t kXmlWorkspaceDefault = 65536;
constexpr uint32_t kXmlWorkspaceMin = 256;
constexpr uint32_t kXmlWorkspaceMax = 64u << 20;

// "-workspace"'s value; false, with a line on stderr naming `tool`, when it is not a whole
// number of bytes in range.
bool parseXmlWorkspace(const char* tool, const char* text, uint32_t* out);
// What a read error means to the person running the tool.
std::string xmlReadError(qevo::QEerrno err, uint32_t workspace);
} // namespace qetool
