// Lattice state records on arbitrary bytes: a refused record leaves the lattice as it was; an
// accepted one gives a lattice within its bounds that writes the same bytes again (up to the
// record's own length; the origin's fourth component is always written as 1) and reads back.
#include "engine/systems/vehicle/QeCarLattice.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

using namespace qevo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > QE_LATTICE_RECORD_MAX_BYTES + 64)
        return 0;
    // The exact length, so reads past the input are caught.
    std::vector<uint8_t> bytes(data, data + size);
    auto lattice = std::make_unique<QeCarLattice>();
    if (lattice->build(2, 1, 1, 1.0f, QeVector4{0.0f, 0.0f, 0.0f, 1.0f}) != QE_OK)
        __builtin_trap();
    if (lattice->readRecord(bytes.data(), uint32_t(bytes.size())) != QE_OK) {
        if (lattice->nodeCount() != 2 || lattice->isEnabled())
            __builtin_trap();
        return 0;
    }
    if (lattice->nodeCount() == 0) {
        if (lattice->isEnabled())
            __builtin_trap();
        return 0;
    }
    if (lattice->nodeCount() > QE_LATTICE_MAX_NODES || lattice->linkCount() > QE_LATTICE_MAX_LINKS ||
        !lattice->isEnabled())
        __builtin_trap();
    for (uint32_t l = 0; l < lattice->linkCount(); ++l)
        if (lattice->link(l).a >= lattice->nodeCount() || lattice->link(l).b >= lattice->nodeCount())
            __builtin_trap();
    const QeVector4 moved = lattice->displace(QeVector4{0.3f, -2.0f, 7.0f, 1.0f});
    (void)moved;
    std::vector<uint8_t> again(QE_LATTICE_RECORD_MAX_BYTES);
    uint32_t written = 0;
    const uint32_t originW = 36;
    if (lattice->writeRecord(again.data(), uint32_t(again.size()), &written) != QE_OK || written > size ||
        std::memcmp(again.data(), bytes.data(), originW) != 0 ||
        std::memcmp(again.data() + originW + 4, bytes.data() + originW + 4, written - originW - 4) != 0)
        __builtin_trap();
    auto second = std::make_unique<QeCarLattice>();
    if (second->readRecord(again.data(), written) != QE_OK || second->nodeCount() != lattice->nodeCount())
        __builtin_trap();
    return 0;
}
