// The MechEditor service: selection, materials, telemetry and handling for the edited car.
#include "engine/systems/vehicle/QeMechEditorService.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QeAllocPool.h"
#include "base/core/streams/QeMemoryStream.h"
#include "base/core/xml/QeXmlDocument.h"
#include "base/core/xml/QeXmlReader.h"
#include "engine/systems/vehicle/QeCar.h"
#include "engine/systems/vehicle/QeCarHandling.h"
#include "engine/systems/vehicle/QeMechEditorLink.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <cstdio>
#include <cstring>

namespace qevo {

namespace {

// Applies what the link has collected to the edited car, in one service call per update. A call
// takes the damage selection first, then materials and telemetry, and handling last, because that
// may run the caller's rebuild callback. Pending documents are released whether or not they could
// be used, so a bad one is reported once and not tried again. The selected damage kind is kept
// between calls.
constexpr float kLevelPerPercent = 0.01f;
const char kTooOldName[] = "!! Game to old for editor !!";

// Compares bits and not values: a NaN equals an identical NaN, where == would report a change
// every time, and 0.0 differs from -0.0.
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

// Goes field by field because a memcmp of the whole struct could also compare padding bytes. A
// field added to QeCarHandling must be added here, or an edit to it alone would not trigger a
// rebuild.
bool qeSameCarHandling(const QeCarHandling& a, const QeCarHandling& b)
{
    return std::memcmp(a.values, b.values, sizeof a.values) == 0 && std::memcmp(a.ints, b.ints, sizeof a.ints) == 0 &&
           a.version == b.version && std::memcmp(a.carName, b.carName, sizeof a.carName) == 0 &&
           std::memcmp(a.secondName, b.secondName, sizeof a.secondName) == 0 && a.driveLayout == b.driveLayout &&
           a.engineLayout == b.engineLayout && std::memcmp(a.maskA, b.maskA, sizeof a.maskA) == 0 &&
           std::memcmp(a.maskB, b.maskB, sizeof a.maskB) == 0 &&
           std::memcmp(a.steeringTable, b.steeringTable, sizeof a.steeringTable) == 0 &&
           sameBits(a.steeringTableScale, b.steeringTableScale) &&
           std::memcmp(a.powerCurve, b.powerCurve, sizeof a.powerCurve) == 0 &&
           sameBits(a.powerCurveStep, b.powerCurveStep) && sameBits(a.tyreDampingFront, b.tyreDampingFront) &&
           sameBits(a.tyreDampingRear, b.tyreDampingRear) && sameBits(a.peakTorque, b.peakTorque) &&
           sameBits(a.unitValue, b.unitValue) && a.wheelspinSign == b.wheelspinSign &&
           std::memcmp(a.spare, b.spare, sizeof a.spare) == 0;
}

void QeMechEditorService::applyMaterials(QeMechEditorLink& link, QePhysicsMaterialList* materials)
{
    uint32_t bytes = 0;
    const uint8_t* document = link.pendingMaterials(&bytes);
    if (document == nullptr)
        return;
    if (materials == nullptr) {
        qeTraceChannel("VEHICLE", "MechEditor materials dropped: no material table\n");
    } else {
        // The stream is given the link's own buffer, so the document is freed only after parsing
        // ends.
        QeMemoryReadStream in(document, bytes);
        QeXmlReader reader(&in, pool, 1024);
        QeXmlDocument parsed(*pool, reader, 65536);
        // A running game has read its table: the editor's entries are read again in place.
        if (materials->isClosed())
            materials->reload(parsed);
        else if (materials->read(parsed) != QE_OK)
            qeTraceChannel("VEHICLE", "MechEditor materials refused\n");
    }
    link.freePendingMaterials();
}

// Returns true only when the callback rebuilt the car. Refused, unchanged or unallocated data all
// give false, and the pending words are freed in each case.
bool QeMechEditorService::applyHandling(QeMechEditorLink& link, QeCar& car, RebuildCar rebuild, void* owner)
{
    uint32_t words = 0;
    const uint32_t* data = link.pendingHandling(&words);
    if (data == nullptr)
        return false;
    bool rebuilt = false;
    // The words are little-endian on the wire and host order here: the reader takes bytes.
    const uint32_t bytes = words * 4;
    uint8_t* stream = static_cast<uint8_t*>(pool->allocate(bytes, 4));
    QeCarHandling* incoming = static_cast<QeCarHandling*>(pool->allocate(sizeof(QeCarHandling), 16));
    if (stream != nullptr && incoming != nullptr) {
        // Undoes the link's conversion to host order: 0x11223344 becomes the bytes 44 33 22 11.
        for (uint32_t i = 0; i < words; ++i)
            for (uint32_t b = 0; b < 4; ++b)
                stream[4 * i + b] = uint8_t(data[i] >> (8 * b));
        QeCarHandlingReader reader(stream, bytes);
        QEerrno err = reader.open();
        // Data newer than this reader knows is not parsed. The car's current handling is copied
        // and only its name replaced by the message, which differs from the old name and so goes
        // through the normal rebuild. Once the name is in place, the same request changes nothing.
        if (err == QE_OK && reader.getVersion() > kNewestEditorVersion) {
            *incoming = car.handling();
            std::snprintf(incoming->carName, sizeof incoming->carName, "%s", kTooOldName);
        } else if (err == QE_OK) {
            err = incoming->read(reader);
        }
        if (err != QE_OK) {
            qeTraceChannel("VEHICLE", "MechEditor handling refused (%d): the car keeps its handling\n", int(err));
        } else if (!qeSameCarHandling(*incoming, car.handling())) {
            // The new handling is freed below, so the callback must copy what it wants to keep.
            // The car is not used after this call, which leaves the callback free to replace it.
            err = rebuild(owner, *incoming);
            if (err == QE_OK) {
                ++rebuilds;
                rebuilt = true;
            } else {
                qeTraceChannel("VEHICLE", "MechEditor handling not applied: the car cannot be rebuilt (%d)\n",
                               int(err));
            }
        }
    }
    if (stream != nullptr)
        pool->deallocate(stream);
    if (incoming != nullptr)
        pool->deallocate(incoming);
    link.freePendingHandling();
    return rebuilt;
}

bool QeMechEditorService::service(QeMechEditorLink& link, QeCar* car, RebuildCar rebuild, void* owner,
                                  QePhysicsMaterialList* materials)
{
    // Returns before anything is taken from the link, so requests wait there until a car exists.
    if (car == nullptr || pool == nullptr)
        return false;
    const int32_t selection = link.takeSelection();
    // A stored 150 sets the selected kind to 0.5. Stepping wraps both ways, and adding
    // kDamageKinds - 1 steps back without going negative, so kind 0 goes to the last.
    if (selection >= QE_MEC_SELECT_LEVEL_BASE)
        car->damageModel().setLevel(selectedKind, float(selection - QE_MEC_SELECT_LEVEL_BASE) * kLevelPerPercent);
    else if (selection == QE_MEC_SELECT_NEXT)
        selectedKind = (selectedKind + 1) % kDamageKinds;
    else if (selection == QE_MEC_SELECT_PREVIOUS)
        selectedKind = (selectedKind + kDamageKinds - 1) % kDamageKinds;
    applyMaterials(link, materials);
    car->releaseSpentTelemetry();
    // The request is cleared before the start is tried, so a failed start is traced once and the
    // editor has to ask again.
    if (link.takeTelemetryRequest() && car->startTelemetry(link) != QE_OK)
        qeTraceChannel("VEHICLE", "MechEditor telemetry cannot start: out of memory\n");
    return applyHandling(link, *car, rebuild, owner);
}

} // namespace qevo
