// The element kinds' type records and property readers.
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"

#include "architecture/high_level/ui/elements/QeUIElementParams.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIParamMap.h"
#include "base/core/QeObjectTypeInfo.h"

#include <cstdio>
#include <cstring>

namespace qevo {

// Gives the element kinds their type records and names, and fills their own fields from a layout
// record. Each reader also runs the base reader, which handles what all elements share, such as
// the transform; some run it first and stop if it fails, others read their own parameters before
// it. Most values come from the reader's parameter map, while the camera takes its values from the
// reader's dictionary. Optional values fall back to a default or are skipped without an error.
const QeObjectTypeInfo QeUIGenericElement::typeInfo("UIGenericElement", "QeUIGenericElement");
const QeObjectTypeInfo QeUISceneElement::typeInfo("UISceneElement", "QeUISceneElement");
const QeObjectTypeInfo QeUIXrefElement::typeInfo("UIxrefElement", "QeUIXrefElement");
const QeObjectTypeInfo QeUIBoundlessElement::typeInfo("UIBoundlessElement", "QeUIBoundlessElement");
const QeObjectTypeInfo QeUIPointElement::typeInfo("UIPointElement", "QeUIPointElement");
const QeObjectTypeInfo QeUICentreElement::typeInfo("UICentreElement", "QeUICentreElement");
const QeObjectTypeInfo QeUICameraElement::typeInfo("UICameraElement", "QeUICameraElement", &QeUIElementBase::typeInfo);
const QeObjectTypeInfo QeUIMaskElement::typeInfo("UIMaskElement", "QeUIMaskElement", &QeUIElementBase::typeInfo);
const QeObjectTypeInfo QeUIScalerElement::typeInfo("UIScalerElement", "QeUIScalerElement", &QeUIElementBase::typeInfo);
const QeObjectTypeInfo QeUIStackerElement::typeInfo("UIStackerElement", "QeUIStackerElement", &QeUIElementBase::typeInfo);
const QeObjectTypeInfo QeUIScrollerElement::typeInfo("UIScrollerElement", "QeUIScrollerElement");

// The unqualified typeInfo is resolved in the scope of the class that defines the body, so each
// kind needs its own override: an inherited body would return the record of the class it was
// written for.
const QeObjectTypeInfo* QeUIGenericElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUISceneElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIXrefElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIBoundlessElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIPointElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUICentreElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUICameraElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIMaskElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIScalerElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIStackerElement::getTypeInfo() const { return &typeInfo; }
const QeObjectTypeInfo* QeUIScrollerElement::getTypeInfo() const { return &typeInfo; }

// These strings repeat the second argument of the type records above; change both together.
const char* QeUIGenericElement::className() const { return "QeUIGenericElement"; }
const char* QeUISceneElement::className() const { return "QeUISceneElement"; }
const char* QeUIXrefElement::className() const { return "QeUIXrefElement"; }
const char* QeUIBoundlessElement::className() const { return "QeUIBoundlessElement"; }
const char* QeUIPointElement::className() const { return "QeUIPointElement"; }
const char* QeUICentreElement::className() const { return "QeUICentreElement"; }
const char* QeUICameraElement::className() const { return "QeUICameraElement"; }
const char* QeUIMaskElement::className() const { return "QeUIMaskElement"; }
const char* QeUIScalerElement::className() const { return "QeUIScalerElement"; }
const char* QeUIStackerElement::className() const { return "QeUIStackerElement"; }
const char* QeUIScrollerElement::className() const { return "QeUIScrollerElement"; }

// A boolean parameter that is false unless it reads as true.
static bool flagParam(const QeUIParamMap& params, const QeStringId& name)
{
    bool value = false;
    // The result is tested first, so a missing or unreadable parameter gives false whatever was
    // left in value.
    return params.getBool(name, &value) && value;
}

QEerrno QeUIMaskElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    // Any base failure is reported as QE_EIO here, so the caller does not see the base's own code.
    if (QeUIElementBase::readProperties(reader, uiOwner) != QE_OK)
        return qeSetErrno(QE_EIO);
    const QeUIParamMap& params = *reader.params;
    // The fallback name takes eight bytes with its terminator, which viewportTarget must have room
    // for.
    if (!params.getText(qeUIParam::maskViewportTarget, viewportTarget, sizeof(viewportTarget)))
        strcpy(viewportTarget, "camera0");
    useCustomClipMask = flagParam(params, qeUIParam::maskUseCustomClip);
    clip[0] = clip[1] = 0.0f;
    clip[2] = clip[3] = 1.0f;
    const char* custom = params.find(qeUIParam::maskCustomClip);
    // Parsing goes to a scratch array so that a partial read cannot leave clip half changed: "0.1,
    // 0.2" converts two numbers and clip stays 0, 0, 1, 1, while "0.1, 0.2, 0.8, 0.9" converts
    // four and replaces it. The string is ignored unless the custom flag is set.
    float parsed[4];
    if (useCustomClipMask && custom != nullptr &&
        sscanf(custom, " %f , %f , %f , %f ", &parsed[0], &parsed[1], &parsed[2], &parsed[3]) == 4)
        memcpy(clip, parsed, sizeof(clip));
    return QE_OK;
}

QEerrno QeUIScalerElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    const QEerrno err = QeUIElementBase::readProperties(reader, uiOwner);
    if (err != QE_OK)
        return err;
    // The position in this list is the index into margins: left 0, right 1, top 2, bottom 3, in 4,
    // out 5. Reordering it would move values to other margins.
    static const QeStringId* const kMargins[] = {&qeUIParam::leftMargin, &qeUIParam::rightMargin, &qeUIParam::topMargin,
                                                &qeUIParam::bottomMargin, &qeUIParam::inMargin, &qeUIParam::outMargin};
    for (uint32_t i = 0; i < 6; ++i)
        reader.params->getFloat(*kMargins[i], &margins[i]);
    static const QeStringId* const kAxes[] = {&qeUIParam::scaleX, &qeUIParam::scaleY, &qeUIParam::scaleZ};
    for (uint32_t i = 0; i < 3; ++i)
        scaleAxis[i] = flagParam(*reader.params, *kAxes[i]);
    return QE_OK;
}

QEerrno QeUIStackerElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    const QEerrno err = QeUIElementBase::readProperties(reader, uiOwner);
    if (err != QE_OK)
        return err;
    struct Row {
        char first;
        uint8_t axis;
        bool reversed;
        QeVector4 direction;
        QeVector4 cross;
    };
    // Each row ties a first letter to an axis, a unit direction that is negative when reversed,
    // and a mask with 1 on the two other axes. A type starting with 't' gives axis 1, reversed,
    // direction (0, -1, 0) and mask (1, 0, 1).
    static const Row kRows[] = {
        {'l', 0, false, {1, 0, 0, 0}, {0, 1, 1, 0}},  {'n', 0, false, {1, 0, 0, 0}, {0, 1, 1, 0}},
        {'r', 0, true, {-1, 0, 0, 0}, {0, 1, 1, 0}},  {'b', 1, false, {0, 1, 0, 0}, {1, 0, 1, 0}},
        {'t', 1, true, {0, -1, 0, 0}, {1, 0, 1, 0}},  {'i', 2, false, {0, 0, 1, 0}, {1, 1, 0, 0}},
        {'o', 2, true, {0, 0, -1, 0}, {1, 1, 0, 0}},
    };
    const char* type = reader.params->find(qeUIParam::stackerType);
    // These values stand when the type is absent, empty or starts with an unlisted letter; case
    // matters. They differ from the 'l' row only in the cross mask, which is all zero here.
    axis = 0;
    reversed = false;
    direction = QeVector4{1, 0, 0, 0};
    crossMask = QeVector4{0, 0, 0, 0};
    // The letters are distinct, so at most one row matches and the loop needs no early exit.
    for (const Row& row : kRows) {
        if (type != nullptr && type[0] == row.first) {
            axis = row.axis;
            reversed = row.reversed;
            direction = row.direction;
            crossMask = row.cross;
        }
    }
    reader.params->getFloat(qeUIParam::gap, &gap);
    return QE_OK;
}

QEerrno QeUIScrollerElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    const char* type = reader.params->find(qeUIParam::scrollerType);
    // The whole string must be "h", unlike the stacker's first-letter match; otherwise
    // scrollerType and direction keep the values they had.
    if (type != nullptr && strcmp(type, "h") == 0) {
        scrollerType = 1;
        direction = QeVector4{1, 0, 0, 0};
    }
    reader.params->getFloat(qeUIParam::length, &length);
    reader.params->getFloat(qeUIParam::width, &width);
    const QEerrno err = QeUIElementBase::readProperties(reader, uiOwner);
    // This has to follow the base reader, which fills the transform whose translation row is
    // copied here. The copy is made even when that reader fails, and its code is still returned.
    restPosition = QeVector4{transform.row[3].x, transform.row[3].y, transform.row[3].z, 0.0f};
    return err;
}

QEerrno QeUICameraElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    QeUIElementBase::readProperties(reader, uiOwner);
    // The field of view, aspect and orthographic flag are all required: the first one that fails
    // ends the chain, the later ones are not read, and its code is returned.
    QEerrno err = qeUIDictGetFloat(reader.dict, "fov", &fieldOfView);
    if (err == QE_OK)
        err = qeUIDictGetFloat(reader.dict, "aspect", &aspect);
    if (err == QE_OK)
        err = qeUIDictGetBool(reader.dict, "isortho", &orthographic);
    if (err != QE_OK)
        return err;
    // The target matrix is optional; failing to read it only clears hasTarget.
    hasTarget = qeUIDictGetMatrix(reader.dict, "targtrans", &targetTransform) == QE_OK;
    return QE_OK;
}

QEerrno QeUICentreElement::readProperties(QeUILayoutElementReader& reader, QeUIOwner& uiOwner)
{
    // Each flag becomes a 1 or 0 factor for its axis, with w fixed at 0: centreX and centreZ set
    // without centreY give (1, 0, 1, 0). The mask is stored whether or not the base reader then
    // succeeds.
    centringMask = QeVector4{flagParam(*reader.params, qeUIParam::centreX) ? 1.0f : 0.0f,
                             flagParam(*reader.params, qeUIParam::centreY) ? 1.0f : 0.0f,
                             flagParam(*reader.params, qeUIParam::centreZ) ? 1.0f : 0.0f, 0.0f};
    return QeUIElementBase::readProperties(reader, uiOwner);
}

} // namespace qevo
