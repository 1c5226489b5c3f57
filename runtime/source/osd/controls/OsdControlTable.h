// The 98 HUD control classes the HUD layouts name by type code, and their registration.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeUIFactoryRegistry;
class QeUIModule;
class QeUIOwner;
} // namespace qevo
namespace ui {
struct ControlRow;
}

namespace game {

// The rows in registration order.
const ui::ControlRow* osdControlRows(uint32_t* count);
// Registers every built class with the UI module; failures are traced and do not stop the
// others. The number refused.
uint32_t registerOsdControls(qevo::QeUIModule& module);
// The HUD's marshal "OsdMarshalDefault": its providers answer every getter with the default (the
// HUD controls read their element records themselves). The registry's answer.
qevo::QEerrno registerOsdMarshal(qevo::QeUIModule& module);
// The same for a UI system that runs without the UI module (the HUD picture programs): each
// built class's factory from the owner's allocator, added to `registry`. The number refused.
uint32_t addOsdControlFactories(qevo::QeUIOwner& owner, qevo::QeUIFactoryRegistry& registry);

} // namespace game
