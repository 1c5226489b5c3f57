// The material contact callback of karts ("KART"): runs inside the physics step, on the thread
// that steps the world, while islands are built; it reads and writes the contact record only.
#pragma once

namespace qevo {
struct QePhysicsContact;
}

namespace game {

// Nothing when both materials have one code. Otherwise the kart side is the second geometry
// when its code is "KART", else the first; against a "TRAP" the contact is consumed (left out
// of the islands); a kart side whose geometry is one of a kart's body gets the kart's contact
// response copied into the record's response values.
void kartContactCallback(qevo::QePhysicsContact* contact);

} // namespace game
