// The data sources of the results, driver-select, event, track, content-pack, statistics, unlock,
// badge and time-trial screens, registered with the UI module in one call by whoever owns their factories.
#pragma once
#include <cstdint>

namespace qevo {
class QeUIMarshalFactory;
class QeUIModule;
} // namespace qevo

namespace ui {

inline constexpr uint32_t kScreenMarshalCount = 23;
// Each factory made goes to `made` (null where a registration was refused, which is traced); the
// caller removes and deletes them as it does its other marshal factories.
void registerScreenMarshals(qevo::QeUIModule& module, qevo::QeUIMarshalFactory* (&made)[kScreenMarshalCount]);
// The names they register, in the same order.
const char* screenMarshalName(uint32_t index); // null past the last

} // namespace ui
