// A car's four damage pages for a development tool, through the exposure manager: the car's
// damage tweak values ("Damage exposure tweaks"), its damage levels ("Vehicle damage:instance"),
// the effect values computed from them ("Vehicle damage:effect") and the damage parameters
// ("Vehicle damage:template"). Each page is an instance named "Instance" whose owner is the page's
// own object inside the car, so every car has four. Set up and withdrawn on the thread that
// creates and destroys the car; the tool's changes arrive through the manager's update.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

class QeCarDamage;

// Values kept per car for tools only; nothing of the simulation reads them.
struct QeCarDamageTweaks {
    float componentDetachSpeed;
    float terminalDamageSpeed;
    float squashability;
    float femsLimits;
    float femsWheelLimits;
    int32_t renderFemsMesh;
    float triggerVelocityThreshold;
    float scaleThreshold;
    float accelerationRange;
    float angularVelocityChange;
    int32_t renderSpreadImpulses;
    float spreadTerminalityThreshold;
    float spreadTerminalityMultiply;
    float spreadRadius;
    float spreadDistance;
    float spreadImpulseMagnitude;
    float spreadAngleVariance; // rad
    int32_t renderImpactedCells;
    float frontFadeoutStart;
    float frontFadeoutLength;
    float backFadeoutStart;
    float backFadeoutLength;

    void setDefaults();
};

// The wheel damage zone thresholds, shared by every car.
struct QeCarDamageZones {
    float yellow = 0.3f;
    float orange = 0.65f;
    float red = 0.8f;
};
QeCarDamageZones& qeCarDamageZones();

// The page titles, in the order the pages are set up.
enum QeCarDamagePage : uint32_t {
    QE_CAR_PAGE_TWEAKS = 0,
    QE_CAR_PAGE_INSTANCE = 1,
    QE_CAR_PAGE_EFFECT = 2,
    QE_CAR_PAGE_TEMPLATE = 3,
    QE_CAR_PAGES = 4,
};
const char* qeCarDamagePageTitle(uint32_t page); // null past the last

struct QeCarDamageParams;
static constexpr const char* QE_CAR_DAMAGE_DOCUMENT_FILE = "exposure.hdm";
// Where "Save to exposure.hdm" writes: the user data folder ($XDG_DATA_HOME/tumblewheel, else
// ~/.local/share/tumblewheel). 63 when it does not fit `size`.
QEerrno qeCarDamageDocumentPath(char* path, uint32_t size);
// Writes the parameters as a damage document there (making the folder), with a trace line
// either way; the path into `pathOut` when given. 5 when the file cannot be written.
QEerrno qeCarSaveDamageDocument(const QeCarDamageParams& params, char* pathOut, uint32_t pathSize);

class QeCarDamagePages {
public:
    QeCarDamagePages() = default;
    ~QeCarDamagePages() { withdraw(); }
    QeCarDamagePages(const QeCarDamagePages&) = delete;
    QeCarDamagePages& operator=(const QeCarDamagePages&) = delete;

    // Sets the tweaks' defaults, then registers the four pages with their items (any pages of an
    // earlier set-up are withdrawn first). The tweaks and the damage model must outlive the pages.
    void expose(QeCarDamageTweaks& tweaks, QeCarDamage& damage);
    void withdraw();

    // The owner object of a page's instance (for the exposure manager's look-ups).
    const void* pageOwner(uint32_t page) const { return page < QE_CAR_PAGES ? &owners[page] : nullptr; }

private:
    struct Owner {
        uint8_t tag;
    };
    Owner owners[QE_CAR_PAGES]{};
    bool exposed = false;
};

} // namespace qevo
