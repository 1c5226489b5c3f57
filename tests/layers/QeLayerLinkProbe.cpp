// Calls a function of the graphics device (qevo_renderer_core) from a program that links only the
// engine base: the link must fail, as every call from a layer to one above it does.
#include <cstdint>

namespace qevo {
const char* qeGfxVertexSemanticName(uint32_t semantic);
}

int main()
{
    return qevo::qeGfxVertexSemanticName(0) != nullptr ? 0 : 1;
}
