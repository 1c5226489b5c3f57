// The front end's control classes in registration order: type code, names, parent and pool size
// of each, and the registration function of every class that is built (a row without one names a
// class the layouts may ask for but no factory makes yet). The UI manager registers the table once
// the UI system is up; the results are kept for "fe_registry", which lists the rows and the
// layout nodes the UI refused.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeUIFactoryRegistry;
class QeUIModule;
} // namespace qevo

namespace ui {

typedef qevo::QEerrno (*ControlRegistrar)(qevo::QeUIModule& module, uint32_t blockCount);

struct ControlRow {
    uint32_t code; // four characters, the first in the lowest byte
    const char* className;
    const char* shortName; // as the type record holds it: the first 15 characters count
    const char* parent;
    uint32_t blocks; // the instance pool's blocks
    ControlRegistrar registrar; // null until the class is built
};

// Pool sizes of the two classes that keep their controls in blocks.
inline constexpr uint32_t kPopupInterfaceBlocks = 770;
inline constexpr uint32_t kTeamSelectPlayerBlocks = 180;

// The 109 rows of the front end's catalogue.
const ControlRow* frontEndControlRows(uint32_t* count);

typedef void (*ControlTableLine)(void* context, const char* line);

class ControlTable {
public:
    static constexpr uint32_t kMaxRows = 128;
    // A row that has no registration function yet.
    static constexpr qevo::QEerrno kNotBuilt = qevo::QE_ENOSYS;

    ControlTable(const ControlRow* rows, uint32_t count); // rows past kMaxRows are ignored
    // Registers every row that has a function, in order; each result is kept. Returns how many
    // rows were refused (rows not built are not counted).
    uint32_t registerAll(qevo::QeUIModule& module);
    bool isRegistered() const { return registered; }
    qevo::QEerrno resultAt(uint32_t row) const;
    uint32_t size() const { return count; }
    // "fe_registry": a line per row (code, names, parent, state, blocks, live controls), then one
    // per type code whose layout nodes were refused, from the registry given (may be null).
    void describe(const qevo::QeUIFactoryRegistry* registry, ControlTableLine line, void* context) const;

private:
    const ControlRow* rows;
    uint32_t count;
    qevo::QEerrno results[kMaxRows];
    bool registered = false;
};

// Writes a type code as its four characters (non-printing ones as '?') and a terminating zero.
void formatTypeCode(uint32_t code, char (&out)[5]);

} // namespace ui
