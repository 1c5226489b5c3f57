// Render interfaces: game-side objects that never touch the render thread. Each owns a proxy and
// turns every request into a command record {command, size, proxy, payload} that the published
// proxy manager reserves in the display list; the render thread executes the records later, in
// order. Command 0 creates the render-side object, 1 destroys it, 2 and up belong to the kind
// (the operations below name the kinds that read them). Interfaces are used from the update
// thread only. An interface without a proxy (no renderer published, or no memory) posts nothing.
#pragma once
#include "base/core/QeErrno.h"
#include "renderer/scene/interfaces/QeRnProxyObjectManager.h"

#include <cstdint>

namespace qevo {

class QeObjectTypeInfo;
struct QeMatrix4;
struct QeVector4;

enum QeRnCommand : uint32_t {
    QE_RN_COMMAND_CREATE = 0,
    QE_RN_COMMAND_DESTROY = 1,
};

// The render mask that postNodeVisible sends for a visible node; the new-model plugin replaces
// it with the union of the player scene bits once it has resolved them.
void qeRnSetAllPlayersMask(uint32_t mask);
uint32_t qeRnGetAllPlayersMask(); // 15 until set
static constexpr uint32_t QE_RN_HIDDEN_MASK = 0;

// Base of the interface kinds. The constructor takes a proxy of the kind; the destructor posts
// the destroy record, after which the interface's memory is free while the render side lives on.
class QeIRnInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "RnInterface", no parent

    virtual const QeObjectTypeInfo* getTypeInfo() const;
    virtual ~QeIRnInterface();
    QeIRnInterface(const QeIRnInterface&) = delete;
    QeIRnInterface& operator=(const QeIRnInterface&) = delete;

    QeRnProxyObject* getProxy() const { return proxy; }

    // Cameras.
    void postVector2(const void* name16);                           // 2: 16-byte name block
    void postMatrix3(const QeMatrix4& cameraToWorld);               // 3: rows right, up, direction, position
    void postVec3(float fovDegrees, float nearClip, float farClip); // 5

    // Lights and mesh groups.
    void postFlag(bool enabled);                                                  // 2: one byte
    void postVectors(uint32_t firstRegister, uint32_t count, const QeVector4* v); // 3: 16 + 16 x count
    void postBlock48(const void* keyLight48);                                     // 4
    void postBlock96(const void* spot96);                                         // 6
    void postBlock80b(const void* point80);                                       // 7
    void postBlock80(const void* projective80);                                   // 8

    // Models and new models; `other` may be null (its proxy is then null).
    void postInt5(const QeIRnInterface* child); // 5: attach
    void postInt6(const QeIRnInterface* child); // 6: detach
    // 3: count values, then the register offset times 16.
    void postPartVectors(const QeVector4* values, uint32_t count, uint32_t registerOffset);
    void postNodeMask(uint32_t nodeIndex, uint32_t mask);    // 5
    void postNodeVisible(uint32_t nodeIndex, bool visible);  // 5: all-players or hidden mask
    void postNamedValue(const char* passName, bool enable);  // 6: name, NUL, one byte
    void postTwoNames9(const char* stage0, const char* stage1); // 9: both names with their NULs
    void postBytePair11(uint8_t firstLevel, uint8_t lastLevel); // 11

    // Particle effects.
    void postSetup40(const void* setup40); // 2; sets the dirty flag
    void postClear3();                     // 3; clears the dirty flag
    void show();                           // 5
    void hide();                           // 8
    void postReset();                      // 9
    void setTransform(const QeMatrix4& world); // 10
    void postMatrix11(const QeMatrix4& world); // 11
    // 12; operation 0 add, 1 multiply, 2 set.
    void postVector(float value, uint32_t emitter, uint32_t parameterKind, uint32_t operation);
    void postInt13(uint32_t viewFlags); // 13; bits 0-3 the player views
    bool isDirty() const { return dirty; }

protected:
    // Takes a proxy of `kind` and posts the create record with `payloadBytes` of zeroes for the
    // caller to fill (null: nothing posted).
    QeIRnInterface(const QeObjectTypeInfo* kind, uint32_t payloadBytes);
    // The payload of a new record on this interface's proxy; null when nothing can be posted.
    void* post(uint32_t command, uint32_t payloadBytes);
    // Posts `bytes` copied from `payload`.
    void postCopy(uint32_t command, const void* payload, uint32_t bytes);
    // The create record's payload, null when none was posted.
    void* getCreatePayload() const { return createPayload; }

    QeRnProxyObject* proxy; // null while no renderer is published or no proxy could be had
    bool dirty = false;     // particle effects: set-up changed since the last clear

private:
    void* createPayload = nullptr; // valid only inside the kind's constructor
};

} // namespace qevo
