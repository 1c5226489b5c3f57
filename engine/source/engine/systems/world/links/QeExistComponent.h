// The presence component ("Exist"): marks its object present under its 128-bit id, joins the
// event links that name that id, and holds the object's tag ids. Links are declared by object
// ids, before either object need exist; a link is live exactly while both objects are present.
// The world-object module owns the link table and the tag table and hands them to every Exist
// component through the factory. Components of a link's source object that offer the part-link
// interface hear of the target object coming and going. Update thread.
#pragma once
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/systems/world/components/QeGameComponent.h"
#include "engine/systems/world/links/QeEventTargetInterface.h"

#include <cstdint>

namespace qevo {

class QeExistComponent;
class QeTagTable;

struct QeEventLinkTable {
    struct Pending {
        uint8_t source[16];
        uint8_t target[16];
        QeEventLinkWords words;
    };
    struct Live {
        QeExistComponent* source;
        QeExistComponent* target;
        QeEventLinkWords words;
    };
    explicit QeEventLinkTable(QeIAllocPool& pool) : presentObjects(pool), pendingLinks(pool), liveLinks(pool) {}
    QeExistComponent* findPresent(const uint8_t id[16]) const; // null when absent

    QeArray<QeExistComponent*> presentObjects;
    QeArray<Pending> pendingLinks;
    QeArray<Live> liveLinks;
};

class QeExistComponent : public QeGameComponent, public QeEventTargetInterface {
public:
    static const QeObjectTypeInfo typeInfo; // "Exist", parent "GameComp"
    const QeObjectTypeInfo* getTypeInfo() const override;

    // Both tables and the pool must outlive the component.
    QeExistComponent(QeEventLinkTable& links, QeTagTable& tags, QeIAllocPool& pool);
    ~QeExistComponent() override;

    void* queryInterface(const QeObjectTypeInfo* type) override; // the event-target interface
    // The base's initialise; then the object id and, when the property "tag" holds a key that is
    // not all zeros, its tag id.
    QEerrno initialise(QeGameObjectBuildContext& context, QeGameObjectAssetResolver& resolver) override;
    // 17 when another present object has the id (nothing linked); else present, and the pending
    // links that can go live do (the first error of a link).
    QEerrno onActivate() override;
    // Every live link of the object returns to pending; the listeners are told and dropped.
    QEerrno onDeactivate() override;

    // Forwarded to every other component of the object that offers the interface; the last error.
    QEerrno connect(QeEventTargetInterface* target, const QeEventLinkWords& words) override;
    QEerrno disconnect(QeEventTargetInterface* target, const QeEventLinkWords& words) override;
    // 17 when the triple is listed already; else listed and forwarded.
    QEerrno addListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2) override;
    // 2 when not listed; else removed (later entries keep their order) and forwarded.
    QEerrno removeListener(QeEventTargetInterface* source, uint64_t value1, uint64_t value2) override;

    // A link from this object to the target object's id; pending until both are present.
    QEerrno addEventLink(const uint8_t targetId[16], const QeEventLinkWords& words);
    QEerrno removeEventLink(const uint8_t targetId[16], const QeEventLinkWords& words);
    // A named link to the target object: an event link whose words are the 16-byte name. While
    // it is live the linkable components of this object hear onLinked (and onUnlinked when it
    // ends) with the target's root component. The results are addEventLink's and removeEventLink's.
    QEerrno link(const uint8_t targetId[16], const char name[16]);
    QEerrno unlink(const uint8_t targetId[16], const char name[16]);
    bool hasTag(uint32_t tagId) const;
    uint32_t tagIdOf(const uint8_t key[16]); // interned in the tag table

    // Every operation that needs the object answers 14 while there is none (before initialise).
    const uint8_t* getObjectId() const { return hasObject ? objectId : nullptr; }
    uint32_t listenerCount() const { return listeners.size(); }
    uint32_t tagCount() const { return tagIds.size(); }

private:
    struct Listener {
        QeEventTargetInterface* source;
        uint64_t value1;
        uint64_t value2;
    };
    enum Operation : uint32_t { OpConnect, OpDisconnect, OpAddListener, OpRemoveListener };
    // Runs the operation on every other component of the object offering the interface.
    QEerrno forward(Operation op, QeEventTargetInterface* other, const QeEventLinkWords& words);
    QEerrno forwardIn(QeGameComponent& component, Operation op, QeEventTargetInterface* other,
                      const QeEventLinkWords& words);
    QEerrno resolvePending();
    static QEerrno breakLink(const QeEventLinkTable::Live& link);
    // A watching component's part-link and linkable interfaces hear of the watched object (the
    // link's target).
    QEerrno tellPartLink(QeGameComponent& component, bool linked, QeEventTargetInterface* other,
                         const QeEventLinkWords& words);

    QeEventLinkTable* links;
    QeTagTable* tags;
    QeIAllocPool* pool;
    uint8_t objectId[16];
    bool hasObject;
    QeArray<Listener> listeners;
    QeArray<uint32_t> tagIds;
};

// The factory the world-object module registers; every component gets the module's tables.
class QeExistComponentFactory : public QeComponentFactory {
public:
    QeExistComponentFactory() : QeComponentFactory("Exist") {}
    void setTables(QeEventLinkTable* linkTable, QeTagTable* tagTable)
    {
        links = linkTable;
        tags = tagTable;
    }
    QeGameComponent* create() override; // null without tables
    QEerrno destroy(QeGameComponent* component) override;

private:
    QeEventLinkTable* links = nullptr;
    QeTagTable* tags = nullptr;
};

} // namespace qevo
