// The car's damage pages: the items of each page in the order the tool lists them.
#include "engine/systems/vehicle/QeCarDamagePages.h"

#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"
#include "engine/systems/debug/exposure/QeExposureManager.h"
#include "engine/systems/vehicle/QeCarDamage.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace qevo {

namespace {

// Puts a car's damage data on four pages of the development tool and takes them off again.
// QeCarDamagePages::expose opens a PageWriter per page, which registers an instance, and hands it
// to exposeTweaks, exposeLevels, exposeEffects or exposeTemplate. These give the exposure manager
// the addresses of live values, so the values must stay in place until withdraw unregisters the
// pages by owner address. The template page also carries a save call, which goes through
// qeCarSaveDamageDocument to a file in the user data folder.
const char* const kPageTitles[QE_CAR_PAGES] = {"Damage exposure tweaks", "Vehicle damage:instance",
                                               "Vehicle damage:effect", "Vehicle damage:template"};

// Indexed by the wheel number w that also offsets the wheel, suspension and brake levels and the
// per-wheel effect arrays. The rear pair comes first, left before right; a change here would
// relabel the values without moving them.
const char* const kWheelUnits[4] = {"Rear left wheel unit", "Rear right wheel unit", "Front left wheel unit",
                                    "Front right wheel unit"};

// A slider's range; a zero step means the item has no parameter string.
struct Range {
    // Held as double so that one type serves both kinds of item: real() prints the bounds as
    // decimals, integer() cuts them to int.
    double min;
    double max;
    double step;
};
constexpr Range kNoRange{0.0, 0.0, 0.0};
constexpr Range kFraction{0.0, 1.0, 0.01};
// For int items used as switches: integer() turns it into "MIN=0,MAX=1,STEP=1", which leaves two
// values to choose from.
constexpr Range kSwitch{0.0, 1.0, 1.0};

// The tool's display type and edit element of an item.
struct Look {
    QeExposedItemType display;
    QeExposureUIElement ui;
};
// The display type comes first, the edit element second. kEditable and kFineEditable share display
// type 1 and differ in the edit element alone.
constexpr Look kEditable{1, 1};
constexpr Look kFineEditable{1, 0}; // values the tool's slider cannot step sensibly
constexpr Look kShown{2, 2};
constexpr Look kCheckBox{0, 4};

// The call that writes the template page's values, as a damage document, to the user data folder.
class SaveDocumentFunction : public QeExposedFunction {
public:
    // The parameters are held by address, so a save writes the values as they are when the tool
    // calls, with the edits made since the page was set up.
    SaveDocumentFunction(QeIAllocPool& pool, const QeCarDamageParams& params)
        : QeExposedFunction(pool, "Save to exposure.hdm", ""), params(&params)
    {
    }
    QEerrno deserialise(const Qevo__Proto__Exposure__ClassItemChanged&) override
    {
        // The content of the message is ignored: a change to this item is itself the request to
        // save. No path is wanted back, hence the null, and the error code goes straight to the
        // caller.
        return qeCarSaveDamageDocument(*params, nullptr, 0);
    }

private:
    const QeCarDamageParams* params; // the car's; the pages go before the car
};

// One page being filled: its instance and the manager.
class PageWriter {
public:
    // Registers the page at once, so the writer can take items as soon as it exists. There is no
    // matching destructor: the instance outlives the writer and stays until withdraw() unregisters
    // its owner, so a writer can be a short-lived local.
    PageWriter(const void* owner, const char* title) : exposure(QeExposureManager::instance())
    {
        // Receives the address of id, the handle that the later calls of this writer pass on, so
        // this has to run before anything is exposed.
        exposure.registerInstance(&id, owner, title);
        // A failed look-up costs the page its instance name and nothing else; items are still
        // exposed.
        if (QeExposedInstance* instance = exposure.findInstance(id))
            instance->setInstanceName("Instance");
    }

    void real(float* value, const char* name, const char* description, Range range, Look look = kEditable)
    {
        char hint[96] = "";
        // The letter f after each %f is printed as it stands: kFraction gives
        // "MIN=0.000000f,MAX=1.000000f,STEP=0.010000f". Six decimals are enough for the finest
        // step used here, 0.0001, which is printed as 0.000100f.
        if (range.step != 0.0)
            std::snprintf(hint, sizeof hint, "MIN=%ff,MAX=%ff,STEP=%ff", range.min, range.max, range.step);
        exposure.exposeFloat(id, value, name, description, hint, look.display, look.ui);
    }
    void integer(int32_t* value, const char* name, const char* description, Range range, Look look = kEditable)
    {
        char hint[64];
        // The casts cut towards zero, so an int item needs a range of whole numbers: a step of 0.1
        // would be printed as STEP=0. Three ints of up to 11 characters and 15 characters of fixed
        // text fit the buffer.
        std::snprintf(hint, sizeof hint, "MIN=%d,MAX=%d,STEP=%d", int(range.min), int(range.max), int(range.step));
        exposure.exposeInt(id, value, name, description, hint, look.display, look.ui);
    }
    // A bool has no range, so its parameter string is empty. The look has no default here: callers
    // pass kCheckBox for a value to set and kShown for one to read.
    void flag(bool* value, const char* name, const char* description, Look look)
    {
        exposure.exposeBool(id, value, name, description, "", look.display, look.ui);
    }
    // begin and end make the same call with true and false, bracketing the items exposed between
    // them. In the functions below a group is closed with the same text before the next one
    // starts, so groups do not nest.
    void begin(const char* group) { exposure.addGroup(id, group, true); }
    void end(const char* group) { exposure.addGroup(id, group, false); }
    // The tool's "Save to exposure.hdm".
    void saveFunction(const QeCarDamageParams& params)
    {
        // The item is allocated from the manager's own pool and also gets that pool for its base.
        // Without a pool the page is set up without the save item rather than failing.
        if (QeIAllocPool* pool = exposure.getPool())
            exposure.addItem(id, qeNewFromPool<SaveDocumentFunction>(pool, *pool, params));
    }

private:
    QeExposureManager& exposure;
    uint32_t id = 0;
};

// The three render switches are int32_t and not bool, so they go through integer() with kSwitch.
// The other values are floats, and the defaults from setDefaults() lie inside the ranges given
// here; keep that so when changing either.
void exposeTweaks(PageWriter& page, QeCarDamageTweaks& t)
{
    page.real(&t.componentDetachSpeed, "Component detach speed", "Multiplier", {0, 10, 0.1});
    page.real(&t.terminalDamageSpeed, "Terminal damage speed", "Multiplier", {0, 10, 0.1});
    page.real(&t.squashability, "Squashability", "Multiplier", {0, 20, 0.1});
    page.real(&t.femsLimits, "FEMS limits", "Multiplier", {0, 20, 0.1});
    page.real(&t.femsWheelLimits, "FEMS wheel limits", "Multiplier", {0, 20, 0.1});
    page.integer(&t.renderFemsMesh, "Render FEMS mesh", "1=on 0 = off", kSwitch);

    // As the item texts describe it, the effect starts at the scale threshold and is full one
    // acceleration range above it. With the defaults 7 and 15 that is from 7 up to 7 + 15 = 22.
    page.begin("Random AngularVelocity Change");
    page.real(&t.triggerVelocityThreshold, "Trigger velocity threshold",
              "Linear velocity the car must be below after collision", {0, 10, 0.1});
    page.real(&t.scaleThreshold, "Scale threshold", "Minimum deacceleration to trigger effect", {1, 20, 0.1});
    page.real(&t.accelerationRange, "Acceleration range the effect scales into",
              "Deacceleration above the threshold at which the effect is full", {1, 50, 0.1});
    page.real(&t.angularVelocityChange, "Angular velocity change", "Largest change of angular velocity",
              {1, 20, 0.1});
    page.end("Random AngularVelocity Change");

    page.begin("ShockWave");
    page.integer(&t.renderSpreadImpulses, "Render spread impulses", "1=on 0 = off", kSwitch);
    page.real(&t.spreadTerminalityThreshold, "Impulse spread Terminality threshold", "", {0, 1, 0.1});
    page.real(&t.spreadTerminalityMultiply, "Impulse spread Terminality multiply", "", {0, 10, 0.1});
    page.real(&t.spreadRadius, "Impulse spread radius", "", {0.1, 2, 0.1});
    page.real(&t.spreadDistance, "Impulse spread distance", "", {0.1, 5, 0.1});
    page.real(&t.spreadImpulseMagnitude, "Impulse spread individual impulse magnitude", "", {0, 2, 0.1});
    // The upper end is about a quarter turn; the default of 0.5708 is about 32.7 degrees.
    page.real(&t.spreadAngleVariance, "Impulse spread angle variance", "radians", {0, 1.57, 0.1});
    page.end("ShockWave");

    page.begin("Impact debugging");
    page.integer(&t.renderImpactedCells, "Render impacted cells", "1=on 0 = off", kSwitch);
    page.end("Impact debugging");

    page.begin("Dynamic Ambient Occlusion Fade-out Overrides");
    page.real(&t.frontFadeoutStart, "Front fadeout start distance", "", {0, 2, 0.1});
    page.real(&t.frontFadeoutLength, "Front fadeout length", "", {0, 2, 0.1});
    page.real(&t.backFadeoutStart, "Back fadeout start distance", "", {0, 2, 0.1});
    page.real(&t.backFadeoutLength, "Back fadeout length", "", {0, 2, 0.1});
    page.end("Dynamic Ambient Occlusion Fade-out Overrides");
}

// The levels are editable, so damage can be set by hand from the tool. The items point into
// d.levels itself, not at copies made for the page.
void exposeLevels(PageWriter& page, QeCarDamage& d)
{
    page.flag(&d.boxDisplay, "Box display", "Displays the boxes used for positional damage", kCheckBox);
    page.begin("General parts");
    page.real(&d.globalDamageScale, "Global damage scale", "Global damage scale", {0.01, 5, 0.1});
    // Pairs a level index with its texts, so the order on the page follows the table below and not
    // the numbering of the levels.
    struct Part {
        uint32_t level;
        const char* name;
        const char* description;
    };
    const Part parts[] = {
        {QE_DAMAGE_DRIVE_SHAFT, "Drive shaft damage", "Percentage of damage on the drive shaft"},
        {QE_DAMAGE_TURBO, "Turbo damage", "Percentage of damage on the turbo"},
        {QE_DAMAGE_RADIATOR, "Radiator damage", "Percentage of damage on the radiator"},
        {QE_DAMAGE_ENGINE, "Engine damage", "Percentage of damage on the engine"},
        {QE_DAMAGE_EXHAUST, "Exhaust damage", "Percentage of damage on the exhaust"},
        {QE_DAMAGE_GEARBOX, "Gearbox damage", "Percentage of damage on the gearbox"},
    };
    for (const Part& p : parts)
        page.real(&d.levels[p.level], p.name, p.description, kFraction);
    page.end("General parts");
    // The three runs of levels hold four entries each in wheel order, so FIRST + w names the same
    // wheel in each run. For w = 2 that is the front left wheel.
    for (uint32_t w = 0; w < 4; ++w) {
        page.begin(kWheelUnits[w]);
        page.real(&d.levels[QE_DAMAGE_WHEEL_FIRST + w], "Wheel damage", "Percentage of damage on the wheel", kFraction);
        page.real(&d.levels[QE_DAMAGE_SUSPENSION_FIRST + w], "Suspension damage",
                  "Percentage of damage on the suspension", kFraction);
        page.real(&d.levels[QE_DAMAGE_BRAKE_FIRST + w], "Brake damage", "Percentage of damage on the brake", kFraction);
        page.end(kWheelUnits[w]);
    }
}

// These values are results of the damage, not inputs, so they are shown with kShown, and kNoRange
// leaves the parameter string of the floats empty. To alter an effect, change a level or a
// parameter on the other pages.
void exposeEffects(PageWriter& page, QeCarDamageEffects& e)
{
    page.begin("General parts");
    page.real(&e.enginePowerFraction, "Percentage of maximum engine power", "", kNoRange, kShown);
    page.real(&e.farWheelPowerScale, "Power scale to wheels furthest from engine", "", kNoRange, kShown);
    page.real(&e.steeringWobbleScale, "Random steering wobble scale", "", kNoRange, kShown);
    // Two entries, left then right, unlike the four-entry arrays in the wheel loop below.
    page.real(&e.lockScale[0], "Left wheel lock scale", "", kNoRange, kShown);
    page.real(&e.lockScale[1], "Right wheel lock scale", "", kNoRange, kShown);
    page.real(&e.cutoutFrequency, "Frequency of engine cutouts", "", kNoRange, kShown);
    page.real(&e.downforceScale, "Downforce scale", "", kNoRange, kShown);
    page.real(&e.gearboxEffect, "Gearbox effect", "", kNoRange, kShown);
    page.flag(&e.stalled, "Stalled", "", kShown);
    page.end("General parts");
    for (uint32_t w = 0; w < 4; ++w) {
        page.begin(kWheelUnits[w]);
        page.real(&e.springScale[w], "Suspension spring scale", "", kNoRange, kShown);
        page.real(&e.rotationalResistance[w], "Rotational resistance", "", kNoRange, kShown);
        page.real(&e.wobbleAngle[w], "Wobble angle", "", kNoRange, kShown);
        page.real(&e.misalignAngle[w], "Misalignment angle", "", kNoRange, kShown);
        page.real(&e.brakeScale[w], "Brake scale", "", kNoRange, kShown);
        page.end(kWheelUnits[w]);
    }
}

// A part's strength: its damage scale and the chances of minor and major damage, from `first`.
void exposeStrength(PageWriter& page, QeCarDamageParams& p, uint32_t first)
{
    // Relies on the three parameters lying side by side in this order: the caller names the first,
    // and the next two are taken without a check. A parameter inserted between them would show up
    // under the wrong name.
    page.real(&p.values[first], "Damage scale", "Scale to apply to the input damage", kFraction);
    page.real(&p.values[first + 1], "Minor damage chance", "Percent probability of minor damage", kFraction);
    page.real(&p.values[first + 2], "Major damage chance", "Percent probability of major damage", kFraction);
}

// An item over parameter `value`.
struct ParamItem {
    // Index into QeCarDamageParams::values, one of the QE_DP_ constants.
    uint32_t value;
    const char* name;
    const char* description;
    Range range;
    // Has to be given in each table entry. The default of real() does not apply here, and an entry
    // that left it out would get zeros for both members.
    Look look;
};

void exposeParams(PageWriter& page, const ParamItem* items, uint32_t count, QeCarDamageParams& p)
{
    // Items are added in table order. The names and descriptions are string literals, which
    // outlive the tables, so the tables can be locals of exposeTemplate.
    for (uint32_t i = 0; i < count; ++i)
        page.real(&p.values[items[i].value], items[i].name, items[i].description, items[i].range, items[i].look);
}

// Takes the table by reference so that N comes from the table itself and cannot fall out of step
// when an entry is added. The four arguments of the inner call select the plain overload.
template <uint32_t N>
void exposeParams(PageWriter& page, const ParamItem (&items)[N], QeCarDamageParams& p)
{
    exposeParams(page, items, N, p);
}

void exposeTemplate(PageWriter& page, QeCarDamageParams& p)
{
    // Comes before the first group, so the save item stands outside the groups.
    page.saveFunction(p);

    // The first seven entries step by 0.01 over a range of 10 or 100, which makes 1,000 or 10,000
    // steps, so they use kFineEditable. The terminal speed has ten stops, from 10 to 100, and
    // keeps the slider.
    const ParamItem general[] = {
        {QE_DP_MIN_COLLISION, "Min collision", "Minimum collision acceleration necessary to cause damage",
         {0, 100, 0.01}, kFineEditable},
        {QE_DP_MAX_COLLISION, "Max collision", "Maximum collision acceleration necessary to cause damage",
         {0, 100, 0.01}, kFineEditable},
        {QE_DP_MIN_LANDING, "Min land", "Minimum landing acceleration necessary to cause damage", {0, 100, 0.01},
         kFineEditable},
        {QE_DP_MAX_LANDING, "Max land", "Maximum landing acceleration necessary to cause damage", {0, 100, 0.01},
         kFineEditable},
        {QE_DP_IMPACT_RADIUS, "Impact sphere radius", "Radius of the impact sphere", {0, 10, 0.01}, kFineEditable},
        {QE_DP_MAJOR_SCALE, "Major damage", "Scale to apply to damage designated major", {0, 100, 0.01},
         kFineEditable},
        {QE_DP_MINOR_SCALE, "Minor damage", "Scale to apply to damage designated minor", {0, 100, 0.01},
         kFineEditable},
        {QE_DP_TERMINAL_SPEED, "Terminal damage speed", "Terminal damage speed (mph)", {10, 100, 10}, kEditable},
    };
    page.begin("General");
    exposeParams(page, general, p);
    page.end("General");

    page.begin("Suspension");
    exposeStrength(page, p, QE_DP_SUSPENSION_STRENGTH);
    page.real(&p.values[QE_DP_SUSPENSION_SPRING_LOSS], "Spring scale", "Max scale applied to the suspension springs",
              kFraction);
    // The parameters themselves: the damage step draws the wheels' lock scales again when they change.
    page.real(&p.values[QE_DP_SUSPENSION_LOCK_SCALE], "Max wheel lock scale", "Maximum VX9 style wheel lock scale",
              kFraction);
    page.real(&p.values[QE_DP_SUSPENSION_START], "Damage to start effect",
              "Minimum damage necessary to start the suspension effects", kFraction);
    page.end("Suspension");

    // One object for the whole program and not part of p: a threshold edited on one car's page
    // changes for the other cars as well.
    QeCarDamageZones& zones = qeCarDamageZones();
    // By the item texts, the physical effect sets in at the QE_DP_WHEEL_START damage with the
    // QE_DP_WHEEL_MIN_EFFECT amount and is full from QE_DP_WHEEL_FULL on, so tune these three
    // together.
    const ParamItem wheels[] = {
        {QE_DP_WHEEL_VISUAL_ANGLE, "Degrees of deformation considered as 100% damage[deg]", "", {0, 90, 1}, kEditable},
        {QE_DP_WHEEL_VISUAL_DISPLACEMENT, "Amount of displacement considered as 100% damage[meters]", "", {0, 1, 1},
         kEditable},
        {QE_DP_WHEEL_START, "Min damage required causing ANY physical effect",
         "Minimum damage necessary to start the wheel wobble effects etc.", kFraction, kEditable},
        {QE_DP_WHEEL_MIN_EFFECT, "Amount of physical effect at start", "", kFraction, kEditable},
        {QE_DP_WHEEL_FULL, "Damage to cause full physical effect",
         "Full scale of physical effects reached at this level and above", kFraction, kEditable},
        {QE_DP_WHEEL_TERMINAL, "Percentage of damage causing terminal damage", "", {100, 300, 1}, kEditable},
        {QE_DP_WHEEL_STEER_WOBBLE, "Maximum steer wobble scale", "Maximum scale to apply to the VX9 style wobble",
         kFraction, kEditable},
        {QE_DP_WHEEL_RESISTANCE, "Maximum rotational resistance", "Rotational resistance applied to the wheel",
         kFraction, kEditable},
        {QE_DP_WHEEL_WOBBLE, "Maximum wobble angle", "Maximum angle to wobble the wheel", kFraction, kEditable},
    };
    page.begin("Wheels");
    page.real(&zones.yellow, "Threshold of yellow zone", "", kFraction);
    page.real(&zones.orange, "Threshold of orange zone", "", kFraction);
    page.real(&zones.red, "Threshold of red zone", "", kFraction);
    exposeParams(page, wheels, p);
    page.real(&p.values[QE_DP_WHEEL_MISALIGN], "Maximum misalignment angle", "Maximum misalignment angle", kFraction);
    page.end("Wheels");

    page.begin("Rear spoiler");
    page.real(&p.values[QE_DP_REAR_SPOILER_DOWNFORCE_LOSS], "Downforce loss", "Loss in downforce", kFraction);
    page.end("Rear spoiler");
    page.begin("Front spoiler");
    page.real(&p.values[QE_DP_FRONT_SPOILER_TEMPERATURE], "Engine temperature addition", "Addition to the goal engine temperature", kFraction);
    page.end("Front spoiler");

    page.begin("Drive shaft");
    exposeStrength(page, p, QE_DP_DRIVESHAFT_STRENGTH);
    page.real(&p.values[QE_DP_DRIVESHAFT_POWER_LOSS], "Maximum power loss percent",
              "Max percent drop in power to wheels furthest from engine", kFraction);
    page.real(&p.values[QE_DP_DRIVESHAFT_START], "Damage to start effect",
              "Minimum damage necessary to start the power loss", kFraction);
    page.end("Drive shaft");

    page.begin("Turbo");
    exposeStrength(page, p, QE_DP_TURBO_STRENGTH);
    page.real(&p.values[QE_DP_TURBO_LOSS], "Maximum power loss percent", "Max percent drop in power from engine",
              kFraction);
    page.real(&p.values[QE_DP_TURBO_START], "Damage to start effect", "Minimum damage necessary to start the power loss",
              kFraction);
    page.end("Turbo");

    page.begin("Radiator");
    exposeStrength(page, p, QE_DP_RADIATOR_STRENGTH);
    page.real(&p.values[QE_DP_RADIATOR_TEMPERATURE], "Engine temperature addition",
              "Addition to the goal engine temperature", kFraction);
    page.real(&p.values[QE_DP_RADIATOR_START], "Damage to start effect",
              "Minimum damage necessary to start the temperature rise", kFraction);
    page.end("Radiator");

    // Cutting out has a start level of its own, apart from the one for the other effects, so the
    // two can set in at different damage. The heat rate has 10,000 steps between 0 and 1, hence
    // the fine editing.
    const ParamItem engine[] = {
        {QE_DP_ENGINE_HEAT_RATE, "Engine temperature increase rate", "Rate for the engine to reach its goal temperature",
         {0, 1, 0.0001}, kFineEditable},
        {QE_DP_ENGINE_POWER_LOSS, "Maximum engine power loss", "Engine power loss", kFraction, kEditable},
        {QE_DP_ENGINE_CUTOUT, "Engine cutout scale", "The scale applied to the VX9 style engine cutout", kFraction,
         kEditable},
        {QE_DP_ENGINE_CUTOUT_START, "Damage to start cutout", "Minimum damage necessary to start cutting out",
         kFraction, kEditable},
        {QE_DP_ENGINE_START, "Damage to start other effects", "Minimum damage necessary to start the other effects",
         kFraction, kEditable},
    };
    page.begin("Engine");
    exposeParams(page, engine, p);
    page.end("Engine");

    page.begin("Exhaust");
    exposeStrength(page, p, QE_DP_EXHAUST_STRENGTH);
    page.real(&p.values[QE_DP_EXHAUST_LOSS], "Maximum power loss", "Maximum engine power loss", kFraction);
    page.real(&p.values[QE_DP_EXHAUST_START], "Damage to start effect",
              "Minimum damage necessary to start the power loss", kFraction);
    page.end("Exhaust");

    // Three entries need fine editing: 0 to 60 by 0.01 is 6,000 steps, and the two damage amounts
    // have 10,000 each.
    const ParamItem gearbox[] = {
        {QE_DP_GEARBOX_VULNERABLE_TIME, "Time vulnerable", "Time the gearbox is vulnerable after a gear change",
         {0, 60, 0.01}, kFineEditable},
        {QE_DP_GEARBOX_PER_CHANGE, "Gear change damage", "Damage caused by a gear change", {0, 1, 0.0001},
         kFineEditable},
        {QE_DP_GEARBOX_START, "Damage to start effect", "Minimum damage necessary to start the effects", kFraction,
         kEditable},
        {QE_DP_GEARBOX_OVERREV, "Overreving damage", "Damage caused by overreving", {0, 1, 0.0001}, kFineEditable},
        {QE_DP_GEARBOX_MAX_EFFECT, "Max gearbox effect", "Maximum VX9 style effect", kFraction, kEditable},
    };
    page.begin("Gearbox");
    exposeStrength(page, p, QE_DP_GEARBOX_STRENGTH);
    exposeParams(page, gearbox, p);
    page.end("Gearbox");

    const ParamItem brakes[] = {
        {QE_DP_BRAKE_LOSS, "Brake loss percent", "Maximum brake loss percent", kFraction, kEditable},
        {QE_DP_BRAKE_MIN_FORCE, "Min force necessary to cause damage", "Minimum force necessary to start damaging the brakes",
         {0, 100000, 1}, kFineEditable},
        {QE_DP_BRAKE_MAX_FORCE, "Max force necessary to cause damage", "Maximum force necessary to start damaging the brakes",
         {0, 100000, 1}, kFineEditable},
        {QE_DP_BRAKE_START, "Damage to start effect", "Minimum damage necessary to start the brake loss", kFraction,
         kEditable},
    };
    page.begin("Brakes general");
    exposeParams(page, brakes, p);
    page.end("Brakes general");
}

} // namespace

// expose() calls this before it registers the page, because the struct has no initialisers and the
// tool would otherwise show indeterminate values. The five multipliers at the top start at 1, the
// neutral factor, and the render switches start off.
void QeCarDamageTweaks::setDefaults()
{
    componentDetachSpeed = 1.0f;
    terminalDamageSpeed = 1.0f;
    squashability = 1.0f;
    femsLimits = 1.0f;
    femsWheelLimits = 1.0f;
    renderFemsMesh = 0;
    triggerVelocityThreshold = 6.4f;
    scaleThreshold = 7.0f;
    accelerationRange = 15.0f;
    angularVelocityChange = 1.98f;
    renderSpreadImpulses = 0;
    spreadTerminalityThreshold = 0.5f;
    spreadTerminalityMultiply = 5.0f;
    spreadRadius = 1.0f;
    spreadDistance = 1.5f;
    spreadImpulseMagnitude = 0.15f;
    spreadAngleVariance = 0.5708f;
    renderImpactedCells = 0;
    frontFadeoutStart = 0.1f;
    frontFadeoutLength = 0.1f;
    backFadeoutStart = 0.1f;
    backFadeoutLength = 0.1f;
}

QEerrno qeCarDamageDocumentPath(char* path, uint32_t size)
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    int written;
    // An absolute XDG_DATA_HOME wins, then an absolute HOME; an empty or relative value counts as
    // unset. With /data in the first, the path is /data/tumblewheel/exposure.hdm. With neither,
    // the bare file name is used, which is relative to the working directory.
    if (xdg != nullptr && xdg[0] == '/')
        written = std::snprintf(path, size, "%s/tumblewheel/%s", xdg, QE_CAR_DAMAGE_DOCUMENT_FILE);
    else if (home != nullptr && home[0] == '/')
        written = std::snprintf(path, size, "%s/.local/share/tumblewheel/%s", home, QE_CAR_DAMAGE_DOCUMENT_FILE);
    else
        written = std::snprintf(path, size, "%s", QE_CAR_DAMAGE_DOCUMENT_FILE);
    // snprintf returns the length the full path needs without its end zero, so a result equal to
    // size already means a cut path: 20 characters need a size of 21.
    if (written < 0 || uint32_t(written) >= size)
        return qeSetErrno(QE_ENAMETOOLONG);
    return QE_OK;
}

QEerrno qeCarSaveDamageDocument(const QeCarDamageParams& params, char* pathOut, uint32_t pathSize)
{
    char path[1024];
    QEerrno err = qeCarDamageDocumentPath(path, sizeof path);
    if (err != QE_OK)
        return err;
    char text[16384]; // the whole document is about 3 KB
    uint32_t length = 0;
    // The text is made in memory before the file is opened. Opening with "wb" empties an existing
    // file, so a failure here leaves an earlier document as it was.
    err = params.write(text, sizeof text, &length);
    if (err != QE_OK)
        return err;
    std::error_code ignored;
    // The error is dropped because fopen decides: a folder that could not be made shows up as a
    // failed open. The error_code overload reports through its argument instead of throwing. A
    // bare file name has an empty parent path and needs no folder.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FILE* file = std::fopen(path, "wb");
    const bool saved = file != nullptr && std::fwrite(text, 1, length, file) == length;
    // Buffered bytes may not reach the file until it is closed, so a failed fclose counts as a
    // failed save even when fwrite took everything. The file is closed after a short write too.
    if (file != nullptr && std::fclose(file) != 0)
        err = QE_EIO;
    if (!saved || err != QE_OK) {
        qeTraceChannel("VEHICLE", "Damage parameters not saved to %s\n", path);
        return qeSetErrno(QE_EIO);
    }
    qeTraceChannel("VEHICLE", "Damage parameters saved to %s\n", path);
    // Filled after the save has succeeded, so on an error the caller's buffer is unchanged.
    if (pathOut != nullptr && pathSize > 0)
        std::snprintf(pathOut, pathSize, "%s", path);
    return QE_OK;
}

QeCarDamageZones& qeCarDamageZones()
{
    // Built on the first call with the thresholds from the struct's initialisers and kept until
    // the program ends, so the addresses given to the pages stay valid. Setting up another car
    // does not reset it.
    static QeCarDamageZones zones;
    return zones;
}

const char* qeCarDamagePageTitle(uint32_t page)
{
    // The index is unsigned, so one comparison covers every bad value.
    return page < QE_CAR_PAGES ? kPageTitles[page] : nullptr;
}

void QeCarDamagePages::expose(QeCarDamageTweaks& tweaks, QeCarDamage& damage)
{
    // The new pages use the same owner addresses as the old ones, so an earlier set has to go
    // first.
    withdraw();
    // Discards tweak edits made through an earlier set of pages; the damage levels and parameters
    // are not reset.
    tweaks.setDefaults();
    // The address of the owners entry identifies the page to the manager. It lies inside this
    // object, so the object must not move while the pages are up; copying is deleted for that
    // reason too.
    PageWriter tweakPage(&owners[QE_CAR_PAGE_TWEAKS], kPageTitles[QE_CAR_PAGE_TWEAKS]);
    exposeTweaks(tweakPage, tweaks);
    PageWriter levelPage(&owners[QE_CAR_PAGE_INSTANCE], kPageTitles[QE_CAR_PAGE_INSTANCE]);
    exposeLevels(levelPage, damage);
    PageWriter effectPage(&owners[QE_CAR_PAGE_EFFECT], kPageTitles[QE_CAR_PAGE_EFFECT]);
    exposeEffects(effectPage, damage.effects);
    PageWriter templatePage(&owners[QE_CAR_PAGE_TEMPLATE], kPageTitles[QE_CAR_PAGE_TEMPLATE]);
    exposeTemplate(templatePage, damage.params);
    exposed = true;
}

void QeCarDamagePages::withdraw()
{
    // expose() and the destructor call this whether or not pages exist. An object that has none
    // returns here without touching the manager.
    if (!exposed)
        return;
    QeExposureManager& exposure = QeExposureManager::instance();
    // Unregistering goes by owner address, so the ids held by the PageWriters need not be kept.
    for (const Owner& owner : owners)
        exposure.unregisterInstance(&owner);
    exposed = false;
}

} // namespace qevo
