/*
 * Turns the workspace option into a checked byte count and reader errors into messages, one of
 * which points back to that option.
 */
#include "QeToolXmlReader.h"

#include "QeToolNumber.h"

#include <cstdio>

namespace qetool {

bool parseXmlWorkspace(const char* tool, const char* text, uint32_t* out)
{
    uint64_t bytes = 0;
    // The upper bound, 64 MiB, fits in 32 bits, so the narrowing cast below loses nothing.
    if (!parseWholeNumber(text, kXmlWorkspaceMin, kXmlWorkspaceMax, &bytes)) {
        fprintf(stderr, "%s: -workspace wants a number of bytes from %u to %u, not \"%s\"\n", tool, kXmlWorkspaceMin,
                kXmlWorkspaceMax, text);
        return false;
    }
    *out = uint32_t(bytes);
    return true;
}

std::string xmlReadError(qevo::QEerrno err, uint32_t workspace)
{
    if (err == qevo::QE_ENOMEM)
        return "the document needs more than the " + std::to_string(workspace) +
               "-byte reader workspace; raise -workspace (error 12)";
    return "cannot read the document (error " + std::to_string(int(err)) + ")";
}

} // namespace qetool
