// The store of the game-object builder: the component factory list, the map of every loaded
// template by name (names are global across templates assets) and the asset system components
// resolve assets through. Update thread; not locked.
#pragma once
#include "base/core/QeErrno.h"
#include "base/core/containers/QeHashMap.h"
#include "base/core/text/QeString.h"
#include "engine/systems/world/components/QeComponentFactory.h"

#include <cstdint>

namespace qevo {

class QeDSTAssetSystem;
class QeGameComponent;
class QeGameComponentHierarchy;
class QeGameObjectInstance;
class QeIAllocPool;
struct QeGameObjectTemplate;

typedef QeFixedString<32> QeTemplateName;

class QeGameObjectDefinitions {
public:
    // `pool` is "IXO_GAME_OBJECT_DEFS"; templates, entries and defaults come from it.
    QeGameObjectDefinitions(QeIAllocPool& pool, QeDSTAssetSystem* assets);
    ~QeGameObjectDefinitions(); // destroys every template left in the map
    QeGameObjectDefinitions(const QeGameObjectDefinitions&) = delete;
    QeGameObjectDefinitions& operator=(const QeGameObjectDefinitions&) = delete;

    // A new empty template named `name` (cut to 31 characters) with room for `entries` entries;
    // null (12 recorded) when the pool is exhausted.
    QeGameObjectTemplate* createTemplate(const char* name, uint32_t entries);
    // Frees the template's entries, its defaults and the template itself.
    void destroyTemplate(QeGameObjectTemplate* objectTemplate);
    // 17 when a template of that name is in the map, 28 at 65535 templates, 12 without memory.
    QEerrno insertTemplate(QeGameObjectTemplate* objectTemplate);
    QeGameObjectTemplate* findTemplate(const char* name);
    // Removes the map's template of that name and destroys it; 2 when none.
    QEerrno removeTemplate(const char* name);
    void destroyAllTemplates();
    uint32_t getTemplateCount() const { return templates.size(); }

    // Builds the instance's component tree from its template (resolved by name on the first build
    // and kept while no template has been removed since; after a removal it is looked up again, so
    // an instance never follows a template that is gone) and initialises it with the instance as build context. 88 for an unknown template,
    // 12 for an exhausted pool, 1 for an entry with children whose component is not a hierarchy,
    // 88 for a template whose entries do not form a tree; initialise's code after the tree has
    // been released. A tree whose creation fails half-way is released too.
    QEerrno buildObject(QeGameObjectInstance& instance, QeGameComponent** root);

    QeComponentFactoryList factories;
    QeIAllocPool& getPool() const { return *pool; }

private:
    QEerrno createTree(const QeGameObjectTemplate& objectTemplate, uint32_t* entry, QeGameComponentHierarchy* parent,
                       uint32_t slot, uint32_t depth, QeGameComponent** out);

    QeIAllocPool* pool;
    QeDSTAssetSystem* assets;
    QeHashMap<QeTemplateName, QeGameObjectTemplate*> templates;
    uint32_t removals; // templates taken out of the map so far: resolved templates older than this may be gone
};

} // namespace qevo
