// A list of arrays, each under a 32-bit key. Every entry's array has its own storage: dropping
// an entry (erase, clear, a smaller capacity) frees that array, and copying an entry
// copy-constructs its array, so a copy that runs out of memory is an error, not an empty array.
#pragma once
#include "base/core/containers/QeArray.h"
#include "base/core/containers/QeList.h"

namespace qevo {

template <class T>
struct QeKeyedArray {
    QeKeyedArray(uint32_t k, QeIAllocPool& arrayPool) : key(k), array(arrayPool) {}
    uint32_t key;
    QeArray<T> array;
};

template <class T>
class QeArrayList : public QeList<QeKeyedArray<T>> {
public:
    typedef QeList<QeKeyedArray<T>> Base;
    typedef typename Base::Node Node;

    explicit QeArrayList(QeIAllocPool& owner) : Base(owner) {}
    QeArrayList(const QeArrayList&) = delete; // use assign: a copy can run out of memory

    // Appends an entry whose array is empty, on `arrayPool` (without a maximum); *out is that
    // array. 12 when the list cannot grow.
    QEerrno add(uint32_t key, QeIAllocPool& arrayPool, QeArray<T>** out)
    {
        QEerrno err = this->pushBack(QeKeyedArray<T>(key, arrayPool)); // an empty array copies nothing
        if (err != QE_OK)
            return err;
        *out = &this->last()->value.array;
        return QE_OK;
    }
    // The array of the first entry with the key, or null.
    QeArray<T>* find(uint32_t key)
    {
        for (Node* n = this->first(); n != this->end(); n = Base::next(n))
            if (n->value.key == key)
                return &n->value.array;
        return nullptr;
    }
    // 22 on self-assignment; otherwise empties this list and appends copies of all the
    // source's entries, stopping at the first error.
    QEerrno assign(const QeArrayList& source)
    {
        if (&source == this)
            return qeSetErrno(QE_EINVAL);
        this->clear();
        return appendFrom(source.first(), source.end());
    }
    // Copies of the entries from `from` up to `to`, appended in order. An entry whose array
    // cannot be copied is not kept: 12, and the entries before it stay.
    QEerrno appendFrom(const Node* from, const Node* to)
    {
        for (; from != to; from = Base::next(from)) {
            QEerrno err = this->pushBack(from->value);
            if (err != QE_OK)
                return err;
            if (this->last()->value.array.getCapacity() != from->value.array.getCapacity()) {
                this->popBack();
                return qeSetErrno(QE_ENOMEM);
            }
        }
        return QE_OK;
    }
};

} // namespace qevo
