// The interface base and its posting operations. Payload layouts are those the render-side
// objects read; each operation writes every byte of its payload.
#include "renderer/scene/interfaces/QeRenderInterface.h"

#include "base/core/QeObjectTypeInfo.h"
#include "base/core/maths/QeVector.h"

#include <atomic>
#include <cstring>

namespace qevo {

// Turns calls on a render interface into numbered commands for its proxy object. The constructor
// obtains the proxy and posts the create record, the operations post their payloads, and the
// destructor posts the destroy record. They all go through post, which does nothing without a
// proxy or manager. Command numbers repeat with different payloads (2 carries a name, a flag or a
// 40-byte set-up), so callers must use the operations that suit the proxy's kind.
const QeObjectTypeInfo QeIRnInterface::typeInfo("RnInterface", "QeIRnInterface", &QeObjectTypeInfo::nullClass);

namespace {
std::atomic<uint32_t> s_allPlayersMask{15};
} // namespace

// A new mask affects later postNodeVisible calls only; masks already posted keep their value.
void qeRnSetAllPlayersMask(uint32_t mask) { s_allPlayersMask.store(mask, std::memory_order_relaxed); }
uint32_t qeRnGetAllPlayersMask() { return s_allPlayersMask.load(std::memory_order_relaxed); }

QeIRnInterface::QeIRnInterface(const QeObjectTypeInfo* kind, uint32_t payloadBytes) : proxy(nullptr)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    // Without a manager the proxy stays null for the object's whole life, so later posts are
    // dropped even if a manager appears.
    if (manager == nullptr)
        return;
    proxy = manager->createProxy(kind);
    createPayload = post(QE_RN_COMMAND_CREATE, payloadBytes);
    // Zeroed so that bytes nobody fills in afterwards are still defined.
    if (createPayload != nullptr && payloadBytes != 0)
        memset(createPayload, 0, payloadBytes);
}

QeIRnInterface::~QeIRnInterface() { post(QE_RN_COMMAND_DESTROY, 0); }

const QeObjectTypeInfo* QeIRnInterface::getTypeInfo() const { return &typeInfo; }

void* QeIRnInterface::post(uint32_t command, uint32_t payloadBytes)
{
    QeRnProxyObjectManager* manager = qeRnGetProxyObjectManager();
    if (proxy == nullptr || manager == nullptr)
        return nullptr;
    return manager->postCommand(command, proxy, payloadBytes);
}

// The payload is copied before returning, so callers may pass locals. A refused post is dropped
// without notice.
void QeIRnInterface::postCopy(uint32_t command, const void* payload, uint32_t bytes)
{
    void* out = post(command, bytes);
    if (out != nullptr && bytes != 0)
        memcpy(out, payload, bytes);
}

void QeIRnInterface::postVector2(const void* name16) { postCopy(2, name16, 16); }
void QeIRnInterface::postMatrix3(const QeMatrix4& cameraToWorld) { postCopy(3, &cameraToWorld, sizeof(QeMatrix4)); }

void QeIRnInterface::postVec3(float fovDegrees, float nearClip, float farClip)
{
    const float values[3] = {fovDegrees, nearClip, farClip};
    postCopy(5, values, sizeof(values));
}

void QeIRnInterface::postFlag(bool enabled)
{
    const uint8_t byte = enabled ? 1 : 0;
    postCopy(2, &byte, 1);
}

void QeIRnInterface::postVectors(uint32_t firstRegister, uint32_t count, const QeVector4* v)
{
    // A 16-byte head comes first, then the vectors: two vectors take 48 bytes and start at offset
    // 16. The two spare head words are written as 0.
    uint8_t* out = static_cast<uint8_t*>(post(3, 16 + 16 * count));
    if (out == nullptr)
        return;
    const uint32_t head[4] = {firstRegister, count, 0, 0};
    memcpy(out, head, sizeof(head));
    if (count != 0)
        memcpy(out + 16, v, 16 * static_cast<size_t>(count));
}

void QeIRnInterface::postBlock48(const void* keyLight48) { postCopy(4, keyLight48, 48); }
void QeIRnInterface::postBlock96(const void* spot96) { postCopy(6, spot96, 96); }
void QeIRnInterface::postBlock80b(const void* point80) { postCopy(7, point80, 80); }
void QeIRnInterface::postBlock80(const void* projective80) { postCopy(8, projective80, 80); }

void QeIRnInterface::postInt5(const QeIRnInterface* child)
{
    // The payload is the proxy pointer itself, not what it points at; a null child posts a null
    // pointer.
    QeRnProxyObject* other = child != nullptr ? child->getProxy() : nullptr;
    postCopy(5, &other, sizeof(other));
}

void QeIRnInterface::postInt6(const QeIRnInterface* child)
{
    QeRnProxyObject* other = child != nullptr ? child->getProxy() : nullptr;
    postCopy(6, &other, sizeof(other));
}

void QeIRnInterface::postPartVectors(const QeVector4* values, uint32_t count, uint32_t registerOffset)
{
    // Here the vectors come first and the offset last, in bytes: 3 vectors at register 5 take 52
    // bytes, with the value 80 at offset 48.
    uint8_t* out = static_cast<uint8_t*>(post(3, 16 * count + 4));
    if (out == nullptr)
        return;
    if (count != 0)
        memcpy(out, values, 16 * static_cast<size_t>(count));
    const uint32_t byteOffset = registerOffset * 16;
    memcpy(out + 16 * static_cast<size_t>(count), &byteOffset, 4);
}

void QeIRnInterface::postNodeMask(uint32_t nodeIndex, uint32_t mask)
{
    const uint32_t words[2] = {nodeIndex, mask};
    postCopy(5, words, sizeof(words));
}

void QeIRnInterface::postNodeVisible(uint32_t nodeIndex, bool visible)
{
    // Visibility is sent as a node mask, so showing a node replaces whatever mask was posted for
    // it before.
    postNodeMask(nodeIndex, visible ? qeRnGetAllPlayersMask() : QE_RN_HIDDEN_MASK);
}

void QeIRnInterface::postNamedValue(const char* passName, bool enable)
{
    const size_t length = strlen(passName);
    // Name, NUL, flag byte and three zero bytes: "main" takes 9 bytes with the flag at offset 5.
    uint8_t* out = static_cast<uint8_t*>(post(6, static_cast<uint32_t>(length + 5)));
    if (out == nullptr)
        return;
    memset(out, 0, length + 5);
    memcpy(out, passName, length);
    out[length + 1] = enable ? 1 : 0;
}

void QeIRnInterface::postTwoNames9(const char* stage0, const char* stage1)
{
    // Both lengths include the NUL, which is what separates the names: "ab" and "c" take 5 bytes,
    // the second starting at offset 3.
    const size_t a = strlen(stage0) + 1;
    const size_t b = strlen(stage1) + 1;
    uint8_t* out = static_cast<uint8_t*>(post(9, static_cast<uint32_t>(a + b)));
    if (out == nullptr)
        return;
    memcpy(out, stage0, a);
    memcpy(out + a, stage1, b);
}

void QeIRnInterface::postBytePair11(uint8_t firstLevel, uint8_t lastLevel)
{
    const uint8_t bytes[2] = {firstLevel, lastLevel};
    postCopy(11, bytes, 2);
}

void QeIRnInterface::postSetup40(const void* setup40)
{
    // Set even when the post is dropped, and reset by postClear3.
    dirty = true;
    postCopy(2, setup40, 40);
}

void QeIRnInterface::postClear3()
{
    dirty = false;
    post(3, 0);
}

void QeIRnInterface::show() { post(5, 0); }
void QeIRnInterface::hide() { post(8, 0); }
void QeIRnInterface::postReset() { post(9, 0); }
void QeIRnInterface::setTransform(const QeMatrix4& world) { postCopy(10, &world, sizeof(QeMatrix4)); }
void QeIRnInterface::postMatrix11(const QeMatrix4& world) { postCopy(11, &world, sizeof(QeMatrix4)); }

void QeIRnInterface::postVector(float value, uint32_t emitter, uint32_t parameterKind, uint32_t operation)
{
    uint32_t words[4];
    // Copies the float's bits without converting them: 1.0 is posted as 0x3F800000, not as the
    // integer 1.
    memcpy(&words[0], &value, 4);
    words[1] = emitter;
    words[2] = parameterKind;
    words[3] = operation;
    postCopy(12, words, sizeof(words));
}

void QeIRnInterface::postInt13(uint32_t viewFlags) { postCopy(13, &viewFlags, 4); }

} // namespace qevo
