// Override sets of spawned objects.
#include "gameplay/spawning/SpawnOverrides.h"

#include "base/core/maths/QeVector.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueMap.h"
#include "base/core/values/QeValueType.h"

namespace game {

using namespace qevo;

// Builds a two-level value tree: one child under root per component name, each holding that
// component's property values. The typed setters all go through set, and err latches there, so
// later calls do nothing once one has failed. A caller can therefore make its calls unchecked and
// test only what take returns.
OverrideSet::OverrideSet(QeIAllocPool& from) : pool(from), root(QeValueMap::create(from)), err(root != nullptr ? QE_OK : QE_ENOMEM)
{
}

OverrideSet::~OverrideSet()
{
    if (root != nullptr)
        root->destroy();
}

void OverrideSet::set(const char* component, const char* property, const QeValueType* type, const void* data)
{
    // Also covers a root that could not be created: the constructor then stored QE_ENOMEM, so root
    // is not null past this point.
    if (err != QE_OK)
        return;
    QeIValueTree* child = root->getChild(component);
    if (child == nullptr) {
        if ((err = root->createChild(4, 0, &child)) != QE_OK)
            return;
        if ((err = root->addChild(component, child)) != QE_OK)
            return;
    }
    err = child->addValue(property, QeValuePointer(type, data));
}

void OverrideSet::transform(const QeMatrix4& matrix)
{
    set("WorldObject", "transform", qeValueTypeMatrix4(), &matrix);
}

void OverrideSet::asset(const char* component, const char* property, uint64_t id)
{
    set(component, property, qeValueTypeAssetGuid(), &id);
}

void OverrideSet::text(const char* component, const char* property, const char* value)
{
    const QeString copy(pool, value != nullptr ? value : "");
    set(component, property, qeValueTypeDString(), &copy);
}

QeIValueTree* OverrideSet::take()
{
    // Clearing root hands the tree over; after a failure root stays set and the destructor frees
    // the partial tree.
    QeIValueTree* out = err == QE_OK ? root : nullptr;
    if (out != nullptr)
        root = nullptr;
    return out;
}

} // namespace game
