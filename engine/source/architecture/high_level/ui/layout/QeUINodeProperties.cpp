// What a logic node reads of its layout record: identity, flags, its element and its bound data.
#include "architecture/high_level/ui/QeUINodeBase.h"

#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"

namespace qevo {

QEerrno QeUINodeBase::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    if (recordType != typeTag())
        return qeSetErrno(QE_EIO);
    uint32_t value = 0;
    if (reader.getUInt("id", &value) == QE_OK)
        setId(value);
    if (reader.getUInt("nameId", &value) == QE_OK)
        nameId = value;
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
        if (reader.getBool(property.key, &on) == QE_OK)
            setFlag(property.bit, on);
    }
    if (reader.getUInt("elementId", &value) == QE_OK)
        bindElementId(value);
    QeUIPropertyReader settings(reader.getPackage(), reader.getDict());
    QeUISystem* system = owner != nullptr ? owner->getSystem() : nullptr;
    if (reader.readPropertySet("property", &settings) == QE_OK && system != nullptr && system->getMarshals() != nullptr) {
        QeUIDataBinding* binding = qeUIReadDataBinding(qeUIBoundDataRegistry(), *system->getMarshals(), settings);
        uint32_t context = 0;
        settings.getUInt("context", &context);
        if (binding != nullptr && setBoundData(binding, context) != QE_OK)
            qeUIBoundDataRegistry().releaseBinding(binding);
    }
    if ((flags & keepElementVisibility) == 0 && elementBinding != nullptr && elementBinding->owner == this)
        updateElementVisibility();
    return QE_OK;
}

} // namespace qevo
