// Interface of components that follow their object's world matrix. A component implements it by
// returning its listener sub-object from queryInterface(&QeITransformListener::typeInfo).
#pragma once

namespace qevo {

class QeObjectTypeInfo;

class QeITransformListener {
public:
    static const QeObjectTypeInfo typeInfo; // interface record "ITransListener", no parent
    virtual ~QeITransformListener();
    // The object's new world matrix: 16 floats by rows, translation in the last row.
    virtual void onTransformChanged(const float* worldMatrix) = 0;
};

} // namespace qevo
