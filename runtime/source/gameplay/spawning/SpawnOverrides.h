// An override set under construction for a spawned object: one child per component (addressed
// by the component's short name), values copied in. The first failure is kept and the set is
// then dropped by its builder; the set taken is the spawned object's to keep for its life.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeIAllocPool;
class QeIValueTree;
class QeValueMap;
class QeValueType;
struct QeMatrix4;
} // namespace qevo

namespace game {

class OverrideSet {
public:
    explicit OverrideSet(qevo::QeIAllocPool& pool);
    ~OverrideSet(); // destroys a set not taken
    OverrideSet(const OverrideSet&) = delete;
    OverrideSet& operator=(const OverrideSet&) = delete;

    void set(const char* component, const char* property, const qevo::QeValueType* type, const void* data);
    void transform(const qevo::QeMatrix4& matrix); // "WorldObject" "transform"
    void asset(const char* component, const char* property, uint64_t id);
    void text(const char* component, const char* property, const char* value); // a "dstring"
    qevo::QeIValueTree* take(); // null when building failed

private:
    qevo::QeIAllocPool& pool;
    qevo::QeValueMap* root;
    qevo::QEerrno err;
};

} // namespace game
