// Texts from the reader live only until their element is left, so every name is interned (its
// id lives for the process) before the reader moves on.
#include "input/system/QeInputActionMapDocument.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeNumberText.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTextValueReader.h"
#include "base/core/xml/QeXmlReader.h"
#include "input/system/QeInputActionMap.h"

#include <cmath>
#include <cstdlib>

namespace qevo {

namespace {

// Leaves the rejected element with a trace line naming where it was; returns code, recorded.
QEerrno reject(QeIXmlReader& reader, QEerrno code, const char* element, const char* why)
{
    qeTrace("ActionMap: %s at line %u rejected: %s (%d)\n", element, reader.lineNumber(), why, int(code));
    reader.leaveElement();
    return qeSetErrno(code);
}

// Enters the next element of the current level, passing over text and comments. 22 (the
// element left) when it is not called `name`; the reader's code when none is left.
QEerrno enterElement(QeIXmlReader& reader, const char* name, QeXmlToken* token)
{
    for (;;) {
        QEerrno err = reader.nextToken(token);
        if (err != QE_OK)
            return err;
        if (token->type == QE_XML_ELEMENT_START)
            break;
        reader.leaveElement();
    }
    if (qeStringCompare(token->text, name) != 0)
        return reject(reader, QE_EINVAL, token->text, "another element was expected here");
    return QE_OK;
}

// A whole decimal float; anything else (or a value that is not finite) does not parse.
bool parseFloat(const char* text, float* out)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    const float value = strtof(text, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t'))
        ++end;
    if (end == text || end == nullptr || *end != '\0' || !std::isfinite(value))
        return false;
    *out = value;
    return true;
}

// A signed decimal or "0x" hexadecimal number, kept as its 32-bit pattern.
bool parsePriority(const char* text, uint32_t* out)
{
    QeTextValueReader value(nullptr, text);
    if (text != nullptr && text[0] == '-') {
        int32_t negative = 0;
        if (value.readInt(&negative) != QE_OK)
            return false;
        *out = uint32_t(negative);
        return true;
    }
    return value.readUInt(out) == QE_OK;
}

// Reads one "Axis" into the prepared binding. 22 for another element, 87 without "axisName".
QEerrno readAxis(QeIXmlReader& reader, QeInputBinding* binding)
{
    QeXmlToken token;
    QEerrno err = enterElement(reader, "Axis", &token);
    if (err != QE_OK)
        return err;
    const char* axisName = nullptr;
    const char* type = nullptr;
    QeInputResponseCurve& curve = binding->curve;
    QeTextValueReader pair;
    reader.firstAttribute();
    while (reader.nextAttribute(&pair) == QE_OK) {
        if (qeStringCompare(pair.name, "axisName") == 0)
            axisName = pair.value;
        else if (qeStringCompare(pair.name, "type") == 0)
            type = pair.value;
        else if (qeStringCompare(pair.name, "deadZone") == 0)
            parseFloat(pair.value, &curve.deadZone);
        else if (qeStringCompare(pair.name, "saturation") == 0)
            parseFloat(pair.value, &curve.saturation);
        else if (qeStringCompare(pair.name, "threshold") == 0)
            parseFloat(pair.value, &curve.threshold);
    }
    if (axisName == nullptr)
        return reject(reader, QE_ENOATTR, "Axis", "no axisName");
    binding->control = QeInputActionIdWrapper(axisName);
    if (type != nullptr)
        curve.type = QeInputResponseCurve::typeFromName(type);
    curve.setUp();
    reader.leaveElement();
    return QE_OK;
}

// Reads one "Action" into the map. 22 for another element, 87 without "actionName"; a failed
// Axis only ends the action's axes.
QEerrno readAction(QeIXmlReader& reader, QeInputActionMap& map, QeInputBindingList& list)
{
    QeXmlToken token;
    QEerrno err = enterElement(reader, "Action", &token);
    if (err != QE_OK)
        return err;
    QeInputActionIdWrapper id;
    bool named = false;
    QeTextValueReader pair;
    reader.firstAttribute();
    while (reader.nextAttribute(&pair) == QE_OK) {
        if (qeStringCompare(pair.name, "actionName") == 0) {
            id = QeInputActionIdWrapper(pair.value);
            named = true;
        }
    }
    if (!named)
        return reject(reader, QE_ENOATTR, "Action", "no actionName");
    list.clear();
    const QeArray<QeInputActionIdWrapper>& kinds = map.getDeviceKinds();
    for (;;) {
        QeInputBinding binding;
        binding.source.kind = kinds.size() > 0 ? kinds[0] : QeInputActionIdWrapper();
        binding.source.index = 0;
        if (readAxis(reader, &binding) != QE_OK)
            break;
        if (list.findSame(binding) >= 0)
            continue;
        if (list.append(binding) != QE_OK)
            break;
    }
    reader.leaveElement();
    // An action with an empty name is dropped.
    if (!id.isNull())
        map.addAction(id, list);
    return QE_OK;
}

} // namespace

QEerrno qeInputReadActionMap(QeIXmlReader& reader, QeInputActionMap& map)
{
    QeXmlToken token;
    QEerrno err = enterElement(reader, "ActionMap", &token);
    if (err != QE_OK)
        return err;
    QeInputActionIdWrapper name;
    QeInputActionIdWrapper kinds[QE_INPUT_MAX_DEVICE_KINDS];
    uint32_t kindCount = 0;
    uint32_t priority = 0;
    bool hasPriority = false;
    QeTextValueReader pair;
    reader.firstAttribute();
    while (reader.nextAttribute(&pair) == QE_OK) {
        if (qeStringCompare(pair.name, "actionMapName") == 0) {
            name = QeInputActionIdWrapper(pair.value);
        } else if (qeStringStartsWith(pair.name, "deviceName")) {
            // An empty kind could never match a device; the seventh and later are ignored.
            const QeInputActionIdWrapper kind(pair.value);
            if (!kind.isNull() && kindCount < QE_INPUT_MAX_DEVICE_KINDS)
                kinds[kindCount++] = kind;
        } else if (qeStringCompare(pair.name, "priority") == 0) {
            hasPriority = parsePriority(pair.value, &priority);
        }
    }
    // A nameless preset could never be applied or told apart from another.
    if (!token.hasAttributes || name.isNull() || kindCount == 0 || !hasPriority)
        return reject(reader, QE_ENOATTR, "ActionMap", "no actionMapName, deviceName or well-formed priority");
    map.setName(name);
    for (uint32_t i = 0; i < kindCount; ++i)
        map.addDeviceKind(kinds[i]);
    map.setPriority(priority);
    QeInputBindingList scratch(map.getPool());
    while (readAction(reader, map, scratch) == QE_OK) {
    }
    reader.leaveElement();
    return QE_OK;
}

} // namespace qevo
