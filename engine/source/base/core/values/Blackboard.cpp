// Blackboard. Every failure of a set leaves the board as it was: a value that cannot be made or
// stored is never represented by a key without a value.
#include "base/core/values/Blackboard.h"

#include "base/core/text/QeString.h"
#include "base/core/text/QeStringUtil.h"
#include "base/core/values/QeTypedValue.h"
#include "base/core/values/QeValueType.h"

#include <cstring>

namespace qevo {

// Stores values of mixed types under short keys, each in its own box from the pool, with the map
// holding only the pointers. The number, flag and name setters meet in setFixed, which either
// makes a new box or overwrites bytes in the one already there; setText does the same for strings.
// New boxes go through insertNew, so the map sees a box only once it is filled. The getters copy
// out of the stored value and never hand out its memory.
void BlackboardKey::set(const char* text)
{
    memset(words, 0, sizeof(words));
    qeStringCopy(reinterpret_cast<char*>(words), text, sizeof(words));
}

Blackboard::Blackboard(QeIAllocPool& ownerPool, uint32_t indexEntries, uint32_t maxEntries)
    : pool(&ownerPool), values(ownerPool, indexEntries, maxEntries, 4.0f, false)
{
}

Blackboard::~Blackboard()
{
    // The map would drop only the pointers, so the boxes are destroyed here, before the members
    // go. The cast holds because insertEntry takes nothing but a QeValueBox. Destroying the box
    // leaves its node intact for next().
    for (ValueMap::Node* n = values.first(); n != values.end(); n = ValueMap::next(n))
        QeValueBox::destroy(static_cast<QeValueBox*>(n->value.value));
}

QEerrno Blackboard::insertEntry(const BlackboardKey& key, QeValueBox* value)
{
    // Setters and getters dereference a found entry's value without a check, so a null must not
    // get in.
    if (value == nullptr)
        return qeSetErrno(QE_EINVAL);
    return values.insert(key, value);
}

// Takes over the box whatever happens: the board owns it on success, and it is destroyed here on
// failure, so setters must not touch it after this call.
QEerrno Blackboard::insertNew(const BlackboardKey& key, QeValueBox* box)
{
    QEerrno err = insertEntry(key, box);
    if (err != 0) {
        QeValueBox::destroy(box);
        return qeSetErrno(err);
    }
    return QE_OK;
}

// size must be the byte size of type, as the new box is filled with exactly that many bytes; the
// callers pass matching pairs such as uint32 and 4.
QEerrno Blackboard::setFixed(const BlackboardKey& key, const QeValueType* type, const void* bytes, uint32_t size)
{
    ValueMap::Node* n = values.find(key);
    if (n == values.end()) {
        QeValueBox* box = type->createValue(*pool);
        if (box == nullptr)
            return qeSetErrno(QE_ENOMEM);
        memcpy(box->mutableData(), bytes, size);
        return insertNew(key, box);
    }
    QeTypedValue* stored = n->value.value;
    if (stored->type()->isText())
        return qeSetErrno(QE_EFTYPE);
    uint32_t storedSize = stored->type()->size();
    // The smaller size wins, so neither buffer is overrun. On a uint8 key setInt(300) copies one
    // byte, and the value becomes 44 on a little-endian machine.
    memcpy(stored->mutableData(), bytes, size < storedSize ? size : storedSize);
    return QE_OK;
}

QEerrno Blackboard::setInt(const BlackboardKey& key, uint32_t value)
{
    return setFixed(key, qeValueTypeUInt32(), &value, 4);
}

QEerrno Blackboard::setByte(const BlackboardKey& key, uint8_t value)
{
    return setFixed(key, qeValueTypeUInt8(), &value, 1);
}

QEerrno Blackboard::setBool(const BlackboardKey& key, bool value)
{
    uint8_t byte = value ? 1 : 0;
    return setFixed(key, qeValueTypeBool(), &byte, 1);
}

QEerrno Blackboard::setShortName(const BlackboardKey& key, const void* name16)
{
    return setFixed(key, qeValueTypeShortName(), name16, 16);
}

QEerrno Blackboard::setText(const BlackboardKey& key, const QeStringBase& text)
{
    ValueMap::Node* n = values.find(key);
    if (n != values.end()) {
        QeTypedValue* stored = n->value.value;
        if (!stored->type()->isText())
            return qeSetErrno(QE_EFTYPE);
        return stored->set(&text);
    }
    QeValueBox* box = qeValueTypeDString()->createValue(*pool);
    if (box == nullptr)
        return qeSetErrno(QE_ENOMEM);
    // The text is copied before the key is inserted, so a failed copy has only the box to undo.
    QEerrno err = box->set(&text);
    if (err != 0) {
        QeValueBox::destroy(box);
        return err;
    }
    return insertNew(key, box);
}

bool Blackboard::getBytes(const BlackboardKey& key, void* out, uint32_t size)
{
    ValueMap::Node* n = values.find(key);
    if (n == values.end())
        return false;
    const QeTypedValue* stored = n->value.value;
    if (stored->type()->isText())
        return false;
    // Holds the largest request, 16 bytes, so size must not exceed that. Starting from zero does
    // the widening: getInt on a uint8 holding 7 copies one byte over four zero bytes and yields 7.
    uint8_t bytes[16] = {};
    uint32_t storedSize = stored->type()->size();
    memcpy(bytes, stored->data(), size < storedSize ? size : storedSize);
    memcpy(out, bytes, size);
    return true;
}

bool Blackboard::getInt(const BlackboardKey& key, uint32_t* out)
{
    return getBytes(key, out, 4);
}

bool Blackboard::getShortName(const BlackboardKey& key, void* out16)
{
    return getBytes(key, out16, 16);
}

bool Blackboard::getText(const BlackboardKey& key, QeString* out)
{
    ValueMap::Node* n = values.find(key);
    if (n == values.end())
        return false;
    const QeTypedValue* stored = n->value.value;
    if (!stored->type()->isText())
        return false;
    const QeStringBase* text = static_cast<const QeStringBase*>(stored->data());
    // out grows only when its capacity is the smaller one; otherwise it keeps its buffer.
    if (out->getCapacity() < text->getCapacity() && out->reserve(text->getCapacity()) != 0)
        return false;
    qeStringCopy(out->getBuffer(), text->c_str(), out->getCapacity());
    return true;
}

} // namespace qevo
