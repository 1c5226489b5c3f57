// Kart contacts: "KART"-coded geometries are made by KartPhysics with its own contact callback and
// block as callback data, which is what lets the callback reach the kart's contact response from
// the record alone.
#include "kart/physics/KartContactCallback.h"

#include "kart/component/Kart.h"
#include "physics/world/collision/QePhysicsContact.h"
#include "physics/world/shapes/QePhysicsGeom.h"
#include "physics/world/shapes/QePhysicsGeometry.h"
#include "physics/world/world/QePhysicsMaterial.h"

namespace game {

using namespace qevo;

static QePhysicsMaterialCode codeOf(const QePhysicsMaterial* material)
{
    return material != nullptr ? material->code : 0;
}

void kartContactCallback(QePhysicsContact* contact)
{
    static const QePhysicsMaterialCode kart = qePhysicsReadMaterialCode("KART");
    static const QePhysicsMaterialCode trap = qePhysicsReadMaterialCode("TRAP");
    if (contact == nullptr)
        return;
    const QePhysicsMaterialCode codeA = codeOf(contact->materialA);
    const QePhysicsMaterialCode codeB = codeOf(contact->materialB);
    if (codeA == codeB)
        return;
    const bool kartIsB = codeB == kart;
    QePhysicsGeometry* self = kartIsB ? contact->geomB : contact->geomA;
    QePhysicsGeometry* other = kartIsB ? contact->geomA : contact->geomB;
    if (self == nullptr)
        return;
    if (other != nullptr && (kartIsB ? codeA : codeB) == trap)
        contact->flags |= QE_PHYSICS_CONTACT_LEFT_OUT;
    const Kart* owner = KartPhysics::kartOfGeometry(self->handle);
    if (owner != nullptr && owner->physics.contactResponse != nullptr)
        contact->response = *owner->physics.contactResponse;
}

} // namespace game
