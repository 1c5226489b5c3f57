// Dynamic labels and overrides: bound data turned into text every frame while shown.
#include "architecture/high_level/ui/QeUINodeClasses.h"

#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "architecture/high_level/ui/elements/QeUITextElement.h"
#include "architecture/high_level/ui/layout/QeUIPropertyReader.h"

namespace qevo {

// Turns bound data into text for display, pulled afresh rather than pushed. While a node is shown,
// its update asks the binding's marshal to write into the node's text, which is then handed out as
// a string, localised if wanted, or as a hash. A refresh empties that text until the next shown
// update fills it again. The scrolling variant also starts and stops a ticker on its text element
// as link events arrive.
static constexpr uint32_t kEmptyTextHash = 5381;

// Multiplies by 33 and adds each byte, in wrapping 32-bit arithmetic: "a" gives 5381 * 33 + 97 =
// 177670. Null and empty text both give 5381.
static uint32_t djb2(const char* text)
{
    uint32_t hash = kEmptyTextHash;
    for (const char* c = text; c != nullptr && *c != 0; ++c)
        hash = hash * 33 + uint8_t(*c);
    return hash;
}

// The bound data's marshal when it can be asked for a value.
static QeUIDataSource* usableMarshal(const QeUIBoundDataRef* ref)
{
    if (ref == nullptr || ref->binding == nullptr)
        return nullptr;
    return ref->binding->getMarshal();
}

QeUIDynamicLabel::QeUIDynamicLabel(QeUIOwner* owner) : QeUIControl(owner)
{
    setFlag(highlightOnFocus | highlightChildren, true);
}

QEerrno QeUIDynamicLabel::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIControl::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    bool on = false;
    // The setting is read only for a label with bound data; when it is absent the member keeps its
    // value.
    if (getBoundData() != nullptr && reader.getBool("localiseString", &on) == QE_OK)
        localiseString = on ? 1 : 0;
    return QE_OK;
}

void QeUIDynamicLabel::update(float frameTime)
{
    QeUIControl::update(frameTime);
    // A hidden label costs no marshal call and keeps the text it last read.
    if (!isShown())
        return;
    QeUIBoundDataRef* ref = getBoundData();
    if (QeUIDataSource* marshal = usableMarshal(ref))
        marshal->getText(text, *ref->binding, ref->context);
}

bool QeUIDynamicLabel::getDisplayText(QeUIString& out) const
{
    // Text that is not empty serves as the lookup key. A key without a translation, or a label
    // without an owner, shows the key in brackets: MENU_OK becomes <MENU_OK>. Empty text skips
    // this, so it does not appear as <>.
    if (text.length() != 0 && localiseString != 0) {
        const char* localised = owner != nullptr ? owner->localise(text.c_str()) : nullptr;
        if (localised != nullptr)
            out.assign(localised);
        else
            out.format("<%s>", text.c_str());
        return true;
    }
    out.copy(text);
    if (text.length() == 0)
        out.assign("");
    return true;
}

void QeUIDynamicLabel::refreshChildren()
{
    QeUIControl::refreshChildren();
    text.assign("");
}

void QeUIDynamicLabel::resetChildren()
{
    QeUIControl::resetChildren();
    text.release();
}

void QeUIDynamicLabel::release()
{
    text.release();
    QeUIControl::release();
}

QEerrno QeUIScrollingDynamicLabel::readProperties(const QeUIPropertyReader& reader, uint32_t recordType)
{
    const QEerrno err = QeUIDynamicLabel::readProperties(reader, recordType);
    if (err != QE_OK)
        return err;
    float speed = 0.0f;
    if (reader.getFloat("scrollSpeed", &speed) == QE_OK)
        scrollSpeed = speed;
    return QE_OK;
}

void QeUIScrollingDynamicLabel::onLinkEvent(const QeUIPin& signal, QeUINodeBase* sender, QeUINodeBase* node,
                                            uint32_t sourceSignal)
{
    QeUIDynamicLabel::onLinkEvent(signal, sender, node, sourceSignal);
    QeUIElementBinding* binding = getElementBinding();
    QeUIElementBase* element = binding != nullptr ? static_cast<QeUIElementBase*>(binding->element) : nullptr;
    // The tag check must come before the cast below, since the bound element may be of another
    // type.
    if (element == nullptr || element->typeTag() != QeUITextElement::kTag)
        return;
    QeUITextElement* textElement = static_cast<QeUITextElement*>(element);
    // Compares the id of the link that fired, not the signal the pin hands to this node.
    if (sourceSignal == qeUISignal::enabled.hash)
        textElement->startTicker(scrollSpeed);
    else if (sourceSignal == qeUISignal::disabled.hash)
        textElement->stopTicker();
}

QeUIDynamicOverride::QeUIDynamicOverride(QeUIOwner* owner) : QeUIControl(owner)
{
    setFlag(highlightOnFocus | highlightChildren, true);
}

void QeUIDynamicOverride::update(float frameTime)
{
    QeUIControl::update(frameTime);
    if (!isShown())
        return;
    QeUIBoundDataRef* ref = getBoundData();
    if (QeUIDataSource* marshal = usableMarshal(ref)) {
        // A failed read leaves the text empty, not last frame's.
        text.assign("");
        marshal->getText(text, *ref->binding, ref->context);
    }
}

// Answers true even with no bound data, when the hash is that of empty text.
bool QeUIDynamicOverride::getBoundObject(uint32_t* out) const
{
    if (out != nullptr)
        *out = djb2(text.c_str());
    return true;
}

void QeUIDynamicOverride::refreshChildren()
{
    QeUIControl::refreshChildren();
    text.assign("");
}

void QeUIDynamicOverride::release()
{
    text.release();
    QeUIControl::release();
}

} // namespace qevo
