// What a logic node reads of its layout record: identity, flags, its element and its bound data.
#include "architecture/high_level/ui/QeUINodeBase.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIRenderPlugin.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"

namespace qevo {

// One rig set (normal or orthographic cameras) of a node: the header and three lights, each
// stored only when it names something.
static void readLightRigSet(const QeUIPropertyReader& reader, QeUILightRigStore& rigs, uint32_t rigId, bool orthographic)
{
    // The flag picks the row, so both camera sets share this code and differ only in their key
    // names.
    static const char* const kHeaders[2] = {"lightrig", "osdlightrig"};
    static const char* const kLights[2][3] = {{"light0", "light1", "light2"}, {"osdlight0", "osdlight1", "osdlight2"}};
    uint32_t word = 0;
    // Bound to the node's own record only until readPropertySet points it at the nested set.
    QeUIPropertyReader header(reader.getPackage(), reader.getDict());
    if (reader.find(kHeaders[orthographic ? 1 : 0], &word) == QE_OK &&
        reader.readPropertySet(kHeaders[orthographic ? 1 : 0], &header) == QE_OK) {
        QeVector4 position{0, 0, 0, 1}, rotation{0, 0, 0, 1}, ambient{1, 1, 1, 1};
        // In the lines below the read stands left of "|| any", so a vector already found does not
        // short-circuit the later reads.
        bool any = header.getVector("position", &position) == QE_OK;
        any = header.getVector("rotation", &rotation) == QE_OK || any;
        any = header.getVector("ambientColour", &ambient) == QE_OK || any;
        bool absolute = false;
        header.getBool("absolutevalues", &absolute);
        // The w component carries the mode, 0 for absolute values and 1 otherwise. It is set after
        // the reads so that it replaces whatever w the document stored.
        position.w = rotation.w = absolute ? 0.0f : 1.0f;
        // A header with none of the three vectors is not passed on, even when it stores
        // absolutevalues.
        if (any)
            rigs.setRigHeader(rigId, orthographic, position, rotation, ambient);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        QeUIPropertyReader light(reader.getPackage(), reader.getDict());
        // Each light stands alone: a node that stores only light2 still sets index 2.
        if (reader.find(kLights[orthographic ? 1 : 0][i], &word) != QE_OK ||
            reader.readPropertySet(kLights[orthographic ? 1 : 0][i], &light) != QE_OK)
            continue;
        QeVector4 direction{0, 0, 0, 0}, position{0, 0, 0, 0}, colour{0, 0, 0, 0}, attenuation{0, 0, 0, 0},
            cone{0, 0, 0, 0};
        // Missing vectors are passed on as zeros, so these bits are what tells a stored zero from
        // an absent value.
        uint32_t present = 0;
        present |= light.getVector("direction", &direction) == QE_OK ? kQeUILightHasDirection : 0u;
        present |= light.getVector("position", &position) == QE_OK ? kQeUILightHasPosition : 0u;
        present |= light.getVector("colour", &colour) == QE_OK ? kQeUILightHasColour : 0u;
        present |= light.getVector("attenuation", &attenuation) == QE_OK ? kQeUILightHasAttenuation : 0u;
        present |= light.getVector("cone", &cone) == QE_OK ? kQeUILightHasCone : 0u;
        bool absolute = false;
        light.getBool("absolutevalues", &absolute);
        // Written even when neither vector was stored; present still marks them as missing.
        position.w = direction.w = absolute ? 0.0f : 1.0f;
        rigs.setRigLight(rigId, orthographic, i, present, direction, position, colour, attenuation, cone);
    }
}

// A key that is absent leaves the node's current value alone. Only a record of the wrong type
// fails; problems with bound data or lights are passed over and the answer is still QE_OK.
QEerrno QeUINodeBase::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    // Tested before anything is written, so a record of another type leaves the node untouched.
    if (recordType != typeTag())
        return qeSetErrno(QE_EIO);
    uint32_t value = 0;
    if (reader.getUInt("id", &value) == QE_OK)
        setId(value);
    if (reader.getUInt("nameId", &value) == QE_OK)
        nameId = value;
    // The old number is cleared and only the low eight bits of the new one are kept, so 258 is
    // stored as 2. The flags sharing this word are preserved.
    if (reader.getUInt("instanceNumber", &value) == QE_OK)
        flags = (flags & ~kInstanceMask) | ((value & 0xFFu) << kInstanceShift);
    struct FlagProperty {
        const char* key;
        uint32_t bit;
    };
    static const FlagProperty kFlags[] = {
        {"enabled", enabled},           {"visible", visible},
        {"focusable", focusable},       {"consumeInput", consumeInput},
        {"highlightable", highlightable}, {"autoHLOnFocus", highlightOnFocus},
        {"autoHLChildren", highlightChildren}, {"allowAutoHL", ignoreAutoHighlight},
        {"InputOnActPrt", inputOnFocusedParent}, {"debugRender", debugRender},
        {"invisToElem", keepElementVisibility}, {"autoNavigation", autoNavigation},
        {"forceUpdate", forceUpdate},
    };
    for (const FlagProperty& property : kFlags) {
        bool on = false;
        // A stored false is applied as well as a stored true; only a missing or mistyped key keeps
        // the current flag.
        if (reader.getBool(property.key, &on) == QE_OK)
            setFlag(property.bit, on);
    }
    if (reader.getUInt("elementId", &value) == QE_OK)
        bindElementId(value);
    QeUIPropertyReader settings(reader.getPackage(), reader.getDict());
    // A node with no owner or no system still reads its own fields, and skips bound data and
    // lights.
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    if (reader.readPropertySet("property", &settings) == QE_OK && system != nullptr && system->getMarshals() != nullptr) {
        QeUIDataBinding* binding = qeUIReadDataBinding(qeUIBoundDataRegistry(), *system->getMarshals(), settings);
        uint32_t context = 0;
        settings.getUInt("context", &context);
        // Once setBoundData succeeds the node has the binding. When it refuses, the binding is
        // still held here and must go back to the registry.
        if (binding != nullptr && setBoundData(binding, context) != QE_OK)
            qeUIBoundDataRegistry().releaseBinding(binding);
    }
    if (system != nullptr && system->getRenderPlugin() != nullptr) {
        // The node's own id is the default rig, so the id key has to be applied before this point.
        // rigCameraId replaces it when stored.
        uint32_t rigId = getId();
        reader.getUInt("rigCameraId", &rigId);
        readLightRigSet(reader, system->getRenderPlugin()->getLightRigs(), rigId, false);
        readLightRigSet(reader, system->getRenderPlugin()->getLightRigs(), rigId, true);
    }
    // Comes last because it depends on the flags and the element binding read above. A node that
    // does not own the binding leaves the element's visibility alone.
    if ((flags & keepElementVisibility) == 0 && elementBinding != nullptr && elementBinding->owner == this)
        updateElementVisibility();
    return QE_OK;
}

} // namespace qevo
