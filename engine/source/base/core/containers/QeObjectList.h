// A record holding a pool, two words for its owner and a list of objects that it owns, each
// allocated from that pool. Clearing or destroying the record destroys and frees the objects.
#pragma once
#include "base/core/containers/QeList.h"
#include "base/core/memory/QePoolNew.h"

#include <utility>

namespace qevo {

template <class T>
class QeObjectList {
public:
    explicit QeObjectList(QeIAllocPool& owner) : ownerWords{0, 0}, pool(&owner), objects(owner) {}
    QeObjectList(const QeObjectList&) = delete;
    QeObjectList& operator=(const QeObjectList&) = delete;
    ~QeObjectList() { clear(); }

    // Constructs T(args...) in the pool and appends it; *out is the object. 12 with nothing
    // constructed when the list cannot grow or the pool refuses.
    template <class... Args>
    QEerrno create(T** out, Args&&... args)
    {
        if (objects.size() == objects.getCapacity()) {
            QEerrno err = objects.reserveMore(1);
            if (err != QE_OK)
                return err;
        }
        T* object = qeNewFromPool<T>(pool, std::forward<Args>(args)...);
        if (object == nullptr)
            return qeSetErrno(QE_ENOMEM);
        objects.pushBack(object); // a node is free: cannot fail
        *out = object;
        return QE_OK;
    }
    // Destroys the object and frees it; 2 when it is not in this list.
    QEerrno destroyObject(T* object)
    {
        QEerrno err = objects.remove(object);
        if (err == QE_OK)
            qeDeleteFromPool(pool, object);
        return err;
    }
    // Destroys and frees every object; the list keeps its node capacity.
    void clear()
    {
        for (auto* n = objects.first(); n != objects.end(); n = objects.next(n))
            qeDeleteFromPool(pool, n->value);
        objects.clear();
    }
    uint32_t size() const { return objects.size(); }
    QeList<T*>& getList() { return objects; }
    QeIAllocPool& getPool() const { return *pool; }

    uint32_t ownerWords[2]; // the owner's to use; zero at construction

private:
    QeIAllocPool* pool;
    QeList<T*> objects;
};

} // namespace qevo
