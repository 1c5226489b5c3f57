// Surface mechanics reader and the process-wide slot of the block.
#include "engine/systems/vehicle/QeSurfaceMechanics.h"

#include "base/core/xml/QeXmlTreeNode.h"
#include "physics/world/world/QePhysicsMaterial.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace qevo {

namespace {

// Written once at the module's start, before any car job reads them.
std::atomic<void*> s_world{nullptr};
// Stays at -1 until a block is registered; a negative value makes qeCarSurfaceOf return null.
std::atomic<int32_t> s_slot{-1};
// Bytes from the start of a material entry to the block. Zero does not mark a missing block; only
// s_slot tells that.
std::atomic<uint32_t> s_offset{0};

// strtof takes the longest valid start of the text: "0.5x" stores 0.5, "x" stores nothing, and
// "nan" or "inf" are accepted as numbers.
void readFloat(const QeIXmlTreeNode& e, const char* name, float* out)
{
    const char* text = e.getAttributeValue(name);
    if (text == nullptr)
        return;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    if (end != text)
        *out = value; // a malformed number leaves the field
}

// Takes only the words "true" and "false", in any letter case. Other text, "1" included, leaves
// the value already in the field.
void readFlag(const QeIXmlTreeNode& e, const char* name, uint8_t* out)
{
    const char* text = e.getAttributeValue(name);
    if (text != nullptr && strcasecmp(text, "true") == 0)
        *out = 1;
    else if (text != nullptr && strcasecmp(text, "false") == 0)
        *out = 0;
}

void setDefaults(QeSurfaceMechanics& m)
{
    m.grip = 1.0f;
    m.waterDepth = 0.0f;
    m.bumpsTimeBased = 1;
    m.bumpsWavelength = 0.05f;
    m.bumpsMagnitude = 0.0f;
    m.minimumSpeedForSlowdown = 20.0f;
    m.speedForMaximumSlowdown = 40.0f;
    m.slowdown = 0.0f;
    m.cameraFactor = 0.0f;
    m.roughness = 0.0f;
    // Six bytes: the five question marks and the terminating zero.
    std::memcpy(m.name, "?????", 6);
    m.hardness = 1.0f;
    m.heat = 1.0f;
    m.wear = 1.0f;
    m.dirtBuildUp = 0;
    m.ffbSurface = 0;
}

// Makes the two speeds of each ramp differ and the wavelength nonzero, so none of these
// differences or lengths is zero. Steering moves its upper end (5 and 5 become 5 and 5.1), while
// the car ramp moves its "No" end (5 and 5 become 5.1 and 5).
void keepShakeRampsApart(QeSurfaceMechanics& m)
{
    if (m.shakeSteerSpeedNo == m.shakeSteerSpeedFull)
        m.shakeSteerSpeedFull += 0.1f;
    if (m.shakeCarSpeedNo == m.shakeCarSpeedFull)
        m.shakeCarSpeedNo += 0.1f;
    if (m.shakeWavelength == 0.0f)
        m.shakeWavelength = 0.01f;
}

} // namespace

// The position in the list is the returned kind, TARMAC being 0 and METAL 10, so the order must
// not change and the bound 12 must follow the list's length. A null or unknown name gives
// QE_SURFACE_DEFAULT.
int32_t qeSurfaceKindFromName(const char* name)
{
    static const char* const names[] = {"TARMAC", "RUMBLESTRIP", "CONCRETE", "ROCK",        "GRAVEL", "MUD",
                                        "SAND",   "GRASS",       "WATER",    "COBBLESTONE", "METAL",  "DEFAULT"};
    for (int32_t i = 0; name != nullptr && i < 12; ++i)
        if (strcasecmp(name, names[i]) == 0)
            return i;
    return QE_SURFACE_DEFAULT;
}

void readSurfaceMechanics(void* block, const QeIXmlTreeNode* material)
{
    QeSurfaceMechanics& m = *static_cast<QeSurfaceMechanics*>(block);
    setDefaults(m);
    const QeIXmlTreeNode* e = material != nullptr ? material->firstChildElement("MECHANICS") : nullptr;
    if (e == nullptr)
        return;
    // These four are not part of setDefaults; they are written only when the element exists.
    m.shakeAmplitude = 0.0f;
    m.bumpsRealProportion = 0.0f;
    m.bumpsProportionCarDependent = 0.0f;
    m.depth = 0.0f;
    const char* name = e->getAttributeValue("name");
    // Limited to one less than the array, so the zero below fits and a longer name is cut. An
    // element without a name gives length 0 and so an empty name, not the question marks.
    const size_t length = name != nullptr ? strnlen(name, sizeof m.name - 1) : 0;
    if (length > 0)
        std::memcpy(m.name, name, length);
    m.name[length] = 0;
    struct FloatField { const char* attribute; float QeSurfaceMechanics::*field; };
    // Pairs each attribute with its member; a new float attribute needs only a row here, plus a
    // default.
    static const FloatField floats[] = {
        {"grip", &QeSurfaceMechanics::grip},
        {"m_waterDepth", &QeSurfaceMechanics::waterDepth},
        {"ls_cs_full", &QeSurfaceMechanics::shakeCarSpeedFull},
        {"ls_cs_no", &QeSurfaceMechanics::shakeCarSpeedNo},
        {"ls_ss_no", &QeSurfaceMechanics::shakeSteerSpeedNo},
        {"ls_ss_full", &QeSurfaceMechanics::shakeSteerSpeedFull},
        {"ls_amp", &QeSurfaceMechanics::shakeAmplitude},
        {"ls_wavelen", &QeSurfaceMechanics::shakeWavelength},
        {"bumpswavelength", &QeSurfaceMechanics::bumpsWavelength},
        {"bumpsmagnitude", &QeSurfaceMechanics::bumpsMagnitude},
        {"bumpsrealproportion", &QeSurfaceMechanics::bumpsRealProportion},
        {"bumpsproportionCarDependent", &QeSurfaceMechanics::bumpsProportionCarDependent},
        {"depth", &QeSurfaceMechanics::depth},
        {"minimumSpeedForSlowdown", &QeSurfaceMechanics::minimumSpeedForSlowdown},
        {"speedForMaximumSlowdown", &QeSurfaceMechanics::speedForMaximumSlowdown},
        {"slowdown", &QeSurfaceMechanics::slowdown},
        {"camera_factor", &QeSurfaceMechanics::cameraFactor},
        {"roughness", &QeSurfaceMechanics::roughness},
        {"hardness", &QeSurfaceMechanics::hardness},
        {"heat", &QeSurfaceMechanics::heat},
        {"wear", &QeSurfaceMechanics::wear},
    };
    for (const FloatField& f : floats)
        readFloat(*e, f.attribute, &(m.*f.field));
    readFlag(*e, "bumpstimebased", &m.bumpsTimeBased);
    readFlag(*e, "dirt_build_up", &m.dirtBuildUp);
    // Replaces the 0 from setDefaults, so an element without ffb_surface counts as
    // QE_SURFACE_DEFAULT.
    m.ffbSurface = QE_SURFACE_DEFAULT;
    if (const char* kind = e->getAttributeValue("ffb_surface"))
        m.ffbSurface = qeSurfaceKindFromName(kind);
    // Clamped so a bad value (NaN included) cannot scale the bumps beyond their real size.
    m.bumpsRealProportion = m.bumpsRealProportion >= 0.0f ? (m.bumpsRealProportion <= 1.0f ? m.bumpsRealProportion : 1.0f)
                                                          : 0.0f;
    // Has to follow the attribute reads, because the values read can themselves make two speeds
    // equal.
    keepShakeRampsApart(m);
}

// The same reader serves as both callbacks. A negative slot, when the list refuses the block, is
// stored and returned as it is, with offset 0.
int32_t qeCarRegisterUserBlock(QePhysicsMaterialList& list, void* world)
{
    const int32_t slot = list.registerUserBlock(QE_SURFACE_MECHANICS_BLOCK, &readSurfaceMechanics, &readSurfaceMechanics);
    s_world.store(world);
    s_offset.store(slot >= 0 ? list.getOffset(slot) : 0);
    // Stored last, so a thread that sees a valid slot also sees the offset that belongs to it.
    s_slot.store(slot);
    return slot;
}

// Either output may be null when it is not wanted. With nothing registered the results are -1, 0
// and a null world.
void* qeCarUserBlockSlot(int32_t* slotOut, uint32_t* offsetOut)
{
    if (slotOut != nullptr)
        *slotOut = s_slot.load();
    if (offsetOut != nullptr)
        *offsetOut = s_offset.load();
    return s_world.load();
}

// Clears the slot first, the reverse of registering, so later lookups stop at the slot test before
// they use the cleared offset.
void qeCarForgetUserBlock()
{
    s_slot.store(-1);
    s_offset.store(0);
    s_world.store(nullptr);
}

// Gives null for a null entry or while no block is registered, so callers have to test the result.
const QeSurfaceMechanics* qeCarSurfaceOf(const void* materialEntry)
{
    if (materialEntry == nullptr || s_slot.load() < 0)
        return nullptr;
    // The offset counts bytes, hence the cast before adding: with offset 64 the block starts 64
    // bytes into the entry.
    return reinterpret_cast<const QeSurfaceMechanics*>(static_cast<const uint8_t*>(materialEntry) + s_offset.load());
}

} // namespace qevo
