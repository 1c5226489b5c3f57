// Element factories and their registry.
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"

#include "architecture/high_level/ui/QeUIBlockPool.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/elements/QeUIElementKinds.h"
#include "base/core/QeTrace.h"
#include "base/core/memory/QePoolNew.h"

#include <new>

namespace qevo {

// Makes, counts and frees UI elements, with one factory per kind, found by tag. create() builds an
// element in a block from the kind's pool, or from the owner's allocator when the pool gives none.
// On the way back the registry asks the element for its typeTag() to find the factory that takes
// it. Pool blocks and allocator blocks share the same rounded size and this alignment, which must
// stay a power of two for the rounding mask to work.
static constexpr uint32_t kElementAlignment = 16;

// The stored size is the object size rounded up to a multiple of 16: 100 becomes (100 + 15) & ~15
// = 112, and 112 stays 112.
QeUIElementFactory::QeUIElementFactory(QeUIOwner* uiOwner, uint32_t kindTag, uint32_t objectSize, uint32_t capacity,
                                       QeUIElementConstructor constructor)
    : owner(uiOwner), pool(nullptr), construct(constructor), tag(kindTag),
      size((objectSize + kElementAlignment - 1) & ~(kElementAlignment - 1))
{
    // With capacity 0, or when the pool cannot be had, pool stays null and create() draws every
    // element from the allocator.
    if (capacity != 0)
        pool = qeNewFromPool<QeUIBlockPool>(&owner->getAllocator(), owner->getAllocator(), size, capacity,
                                            QeAllocDesc("UI elements"));
}

QeUIElementFactory::~QeUIElementFactory()
{
    qeDeleteFromPoolAndNull(&owner->getAllocator(), pool);
}

QeUIElementBase* QeUIElementFactory::create()
{
    void* place = pool != nullptr ? pool->allocate(size, kElementAlignment) : nullptr;
    if (place == nullptr)
        place = owner->getAllocator().allocate(size, kElementAlignment);
    if (place == nullptr) {
        qeSetErrno(QE_ENOMEM);
        return nullptr;
    }
    ++live;
    return construct(place, owner);
}

void QeUIElementFactory::destroyElement(QeUIElementBase* element)
{
    if (element == nullptr)
        return;
    // The virtual destroy() needs the whole object, so it runs before the destructor, and the
    // memory goes back last. The base pointer doubles as the block's address, so a kind must keep
    // its base at offset zero.
    element->destroy();
    element->~QeUIElementBase();
    if (pool != nullptr)
        pool->deallocate(element); // an address from the allocator goes back to it
    else
        owner->getAllocator().deallocate(element);
    --live;
}

QeUIElementFactoryRegistry::QeUIElementFactoryRegistry(QeUIOwner& uiOwner) : owner(&uiOwner) {}

QeUIElementFactoryRegistry::~QeUIElementFactoryRegistry()
{
    // Elements must be handed back before this, since each factory deletes its pool with itself.
    for (uint32_t i = 0; i < count; ++i)
        qeDeleteFromPoolAndNull(&owner->getAllocator(), factories[i]);
}

QEerrno QeUIElementFactoryRegistry::add(QeUIElementFactory* factory)
{
    // A refused factory stays the caller's to delete; ownership passes only with QE_OK. A taken
    // tag is reported ahead of a full table.
    if (factory == nullptr || factory->getTag() == 0)
        return qeSetErrno(QE_EINVAL);
    if (find(factory->getTag()) != nullptr)
        return qeSetErrno(QE_EALREADY);
    if (count == kCapacity)
        return qeSetErrno(QE_ENOMEM);
    tags[count] = factory->getTag();
    factories[count++] = factory;
    return QE_OK;
}

QeUIElementFactory* QeUIElementFactoryRegistry::find(uint32_t tag) const
{
    for (uint32_t i = 0; i < count; ++i) {
        if (tags[i] == tag)
            return factories[i];
    }
    return nullptr;
}

template <class Kind>
static QeUIElementBase* constructKind(void* place, QeUIOwner* owner)
{
    return new (place) Kind(owner);
}

struct ElementKind {
    uint32_t tag;
    uint32_t size;
    uint32_t capacity; // blocks carved up front (the UI's configuration); more come from the allocator
    QeUIElementConstructor construct;
};

template <class Kind>
static constexpr ElementKind kind(uint32_t capacity)
{
    return ElementKind{Kind::kTag, uint32_t(sizeof(Kind)), capacity, &constructKind<Kind>};
}

QEerrno QeUIElementFactoryRegistry::addEngineKinds()
{
    static const ElementKind kKinds[] = {
        kind<QeUIGenericElement>(6270), kind<QeUISceneElement>(4),     kind<QeUICameraElement>(35),
        kind<QeUITextElement>(1000),    kind<QeUIXrefElement>(0),      kind<QeUIScalerElement>(5),
        kind<QeUIStackerElement>(25),   kind<QeUIBoundlessElement>(0), kind<QeUIPointElement>(20),
        kind<QeUIScrollerElement>(20),  kind<QeUICentreElement>(20),   kind<QeUIMaskElement>(0),
    };
    // A failure keeps the kinds already added, so once the first kind is in, calling this again
    // stops there with QE_EALREADY.
    for (const ElementKind& k : kKinds) {
        QeUIElementFactory* factory =
            qeNewFromPool<QeUIElementFactory>(&owner->getAllocator(), owner, k.tag, k.size, k.capacity, k.construct);
        if (factory == nullptr)
            return qeSetErrno(QE_ENOMEM);
        const QEerrno err = add(factory);
        if (err != QE_OK) {
            qeDeleteFromPool(&owner->getAllocator(), factory);
            return err;
        }
    }
    return QE_OK;
}

void QeUIElementFactoryRegistry::destroyElement(QeUIElementBase* element)
{
    if (element == nullptr)
        return;
    if (QeUIElementFactory* factory = find(element->typeTag())) {
        factory->destroyElement(element);
        return;
    }
    qeTraceChannel("UI", "Element of kind %08x has no factory to go back to\n", element->typeTag());
    element->destroy();
}

void QeUIElementFactoryRegistry::destroyTree(QeUIElementBase* root)
{
    if (root == nullptr)
        return;
    // The children go back to their factories here, while the root still holds them;
    // destroyElement() deals with a single element.
    root->release();
    destroyElement(root);
}

uint32_t QeUIElementFactoryRegistry::liveElements() const
{
    uint32_t total = 0;
    for (uint32_t i = 0; i < count; ++i)
        total += factories[i]->count();
    return total;
}

} // namespace qevo
