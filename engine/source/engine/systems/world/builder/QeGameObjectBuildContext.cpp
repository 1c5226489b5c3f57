// Scope chain look-ups and typed getters. Values come from documents, so a value whose type does
// not match the getter is refused rather than copied past its end.
#include "engine/systems/world/builder/QeGameObjectBuildContext.h"

#include "base/core/QeTrace.h"
#include "base/core/text/QeString.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"
#include "engine/systems/world/builder/QeGameObjectTemplate.h"

#include <cstring>

namespace qevo {

// Finds a component's properties in up to three scope tables and copies them out with a check of
// their type or size. enterScope points the chain at one component's scopes, so it has to run
// before that component's getters; until then all links are null and nothing is found. The getters
// go through find, which takes the first scope that has the property, and a missing table or scope
// is a null link that it skips.
static QeComponentScopeTable* scopeOf(QeComponentScopeTable* table, const char* name)
{
    return table != nullptr ? table->getChild(name) : nullptr;
}

// The trace cuts the property name at 15 characters, the length on which names are matched.
static QEerrno wrongType(const char* propertyId, const QeTypedValue& value, const char* wanted)
{
    qeTrace("QeGameObject: property %.15s is %s, not %s\n", propertyId, value.type()->getName(), wanted);
    return qeSetErrno(QE_EINVAL);
}

// Copies exactly `size` bytes when the value has that size.
static QEerrno copySized(const QeGameObjectScopeChain& chain, const char* propertyId, void* out, uint32_t size,
                         const char* wanted)
{
    // A missing property is neither traced nor recorded, and `out` keeps what the caller put
    // there, so a default can be set beforehand.
    QeTypedValue* value = chain.find(propertyId);
    if (value == nullptr)
        return QE_ENOATTR;
    // Text is refused even when the size fits, because its data is a string object and not plain
    // bytes. For getMatrix a 16-byte vector is refused here; copying it would read 48 bytes past
    // its end.
    if (value->type()->isText() || value->type()->size() != size)
        return wrongType(propertyId, *value, wanted);
    memcpy(out, value->data(), size);
    return QE_OK;
}

QeTypedValue* QeGameObjectScopeChain::find(const char* propertyId) const
{
    // The order decides which value wins: spawn-time values hide the instance's overrides, and
    // those hide the template's defaults.
    QeComponentScopeTable* const scopes[3] = {extraScopes, overrides, defaults};
    for (QeComponentScopeTable* scope : scopes) {
        if (scope == nullptr)
            continue;
        QeTypedValue* value = scope->getValue(propertyId);
        if (value != nullptr)
            return value;
    }
    return nullptr;
}

QEerrno QeGameObjectScopeChain::getValue(const char* propertyId, void* out16) const
{
    // The size is the sole test besides text, so getValue and getVector accept the same values and
    // differ in the traced wording.
    return copySized(*this, propertyId, out16, 16, "a 16-byte value");
}

QEerrno QeGameObjectScopeChain::getFloat(const char* propertyId, float* out) const
{
    QeTypedValue* value = find(propertyId);
    if (value == nullptr)
        return QE_ENOATTR;
    // Compares the type itself and not its size, so another 4-byte type is refused instead of
    // having its bits taken for a float.
    if (value->type() != qeValueTypeFloat())
        return wrongType(propertyId, *value, "float");
    memcpy(out, value->data(), sizeof(float));
    return QE_OK;
}

QEerrno QeGameObjectScopeChain::getVector(const char* propertyId, void* out16) const
{
    return copySized(*this, propertyId, out16, 16, "a vector");
}

QEerrno QeGameObjectScopeChain::getMatrix(const char* propertyId, float* out16) const
{
    // 16 floats of 4 bytes make the 64 bytes.
    return copySized(*this, propertyId, out16, 64, "matrix4");
}

QEerrno QeGameObjectScopeChain::getSized(const char* propertyId, void* out, uint32_t size) const
{
    return copySized(*this, propertyId, out, size, "a value of that size");
}

QEerrno QeGameObjectScopeChain::getText(const char* propertyId, QeString& out) const
{
    QeTypedValue* value = find(propertyId);
    if (value == nullptr)
        return QE_ENOATTR;
    if (!value->type()->isText())
        return wrongType(propertyId, *value, "text");
    const char* text = static_cast<const QeStringBase*>(value->data())->c_str();
    // A string without a buffer gives "" instead of a null pointer; the result is the code of the
    // assignment.
    return out.assign(text != nullptr ? text : "");
}

QEerrno QeGameObjectScopeChain::getTextReported(const char* propertyId, QeString& out) const
{
    QEerrno err = getText(propertyId, out);
    // Other errors are passed on as they are; wrongType has already traced and recorded a type
    // mismatch.
    if (err == QE_ENOATTR)
        return QeGameObjectBuildContext::reportMissing(QE_ENOATTR, propertyId, "dstring");
    return err;
}

QEerrno QeGameObjectScopeChain::forward(const char* propertyId, const QeScopeValuePair& pair) const
{
    // The property is looked up before the destination is checked, so a missing property gives
    // QE_ENOATTR even with a null pair.value.
    QeTypedValue* value = find(propertyId);
    if (value == nullptr)
        return QE_ENOATTR;
    if (pair.value == nullptr)
        return qeSetErrno(QE_EINVAL);
    return pair.value->assign(*value);
}

QeGameObjectBuildContext::QeGameObjectBuildContext()
    : objectTemplate(nullptr), templateGeneration(0), overrides(nullptr), extraScopes(nullptr), flags(0), objectId(nullptr), instanceName(nullptr), scopeChain{}
{
}

QeGameObjectBuildContext::~QeGameObjectBuildContext() {}

const char* QeGameObjectBuildContext::getInstanceName() const
{
    return "";
}

QEerrno QeGameObjectBuildContext::enterScope(const QeValueName& name)
{
    // All three links are replaced together, null included, so no scope of the component before
    // can leak into this one.
    scopeChain.defaults = scopeOf(objectTemplate != nullptr ? objectTemplate->defaults : nullptr, name.text());
    scopeChain.overrides = scopeOf(overrides, name.text());
    scopeChain.extraScopes = scopeOf(extraScopes, name.text());
    return QE_OK;
}

QEerrno QeGameObjectBuildContext::reportMissing(QEerrno code, const char* propertyId, const char* valueType)
{
    qeTrace("QeGameObject: required %s property %.15s is missing\n", valueType, propertyId);
    return qeSetErrno(code);
}

} // namespace qevo
