// Vehicle description documents and material MECHANICS blocks (text or binary) on arbitrary
// bytes: the description reader, the cage measurement, the lattice record made for the
// description and the parts and window panes set up from it stay inside their tables, and every
// pool block goes back.
#include "QeFuzzHeap.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "base/core/xml/QeXmlTreeNode.h"
#include "engine/systems/vehicle/QeCarDescription.h"
#include "engine/systems/vehicle/QeCarLattice.h"
#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    qefuzz::FuzzHeap<(4u << 20), 64> pool;
    static QeCarDescription description;
    {
        QeMemoryReadStream in(data, uint32_t(size));
        QeXmlReader reader(&in, &pool, 768);
        QeXmlDocument document(pool, reader, 16384);
        const QeIXmlTreeNode* root = document.rootElement();
        if (root != nullptr) {
            if (description.read(*root) == QE_OK) {
                if (description.planeCount > QE_CAR_MAX_PLANES || description.hullTriangleCount > QE_CAR_MAX_HULL_TRIANGLES ||
                    description.hullPointCount > QE_CAR_MAX_HULL_POINTS ||
                    description.strengthBoxCount > QE_CAR_MAX_STRENGTH_BOXES ||
                    description.detachablePartCount > QE_CAR_MAX_DETACHABLE_PARTS ||
                    description.windowCount > QE_CAR_MAX_WINDOWS)
                    __builtin_trap();
                // The parts and panes a car sets up from it, judged on a lattice at rest.
                static QeCarParts parts;
                static QeCarLattice lattice;
                parts.setUp(description);
                if (lattice.build(2, 2, 2, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}) == QE_OK) {
                    lattice.setEnabled(true);
                    if (parts.update(lattice, false) != 0 || parts.windowCount() > QE_CAR_MAX_WINDOW_PANES)
                        __builtin_trap();
                }
                // The lattice a creator may make for the description: its box and strength
                // boxes come from the document, the record stays within its room.
                static uint8_t record[QE_LATTICE_RECORD_MAX_BYTES];
                uint32_t written = 0;
                if (qeCarLatticeRecordFromDescription(description, 0.4f, record, sizeof record, &written) == QE_OK &&
                    written > sizeof record)
                    __builtin_trap();
                for (uint32_t t = 0; t < description.hullTriangleCount; ++t)
                    for (uint32_t k = 0; k < 3; ++k)
                        if (description.hullTriangles[t][k] >= description.hullPointCount)
                            __builtin_trap();
            }
            alignas(16) uint8_t block[QE_SURFACE_MECHANICS_BLOCK + 16];
            std::memset(block, 0, sizeof block);
            for (const QeIXmlTreeNode* e = root->firstChildElement("MATERIAL"); e != nullptr;
                 e = e->nextSiblingElement("MATERIAL")) {
                readSurfaceMechanics(block, e);
                const QeSurfaceMechanics& m = *reinterpret_cast<const QeSurfaceMechanics*>(block);
                if (std::memchr(m.name, 0, sizeof m.name) == nullptr || m.ffbSurface < 0 || m.ffbSurface > 11 ||
                    !(m.bumpsRealProportion >= 0.0f && m.bumpsRealProportion <= 1.0f))
                    __builtin_trap();
            }
        }
    }
    if (pool.getUsedBytes() != 0)
        __builtin_trap();
    return 0;
}
