// Named groups of bundles from the asset-groups documents: a group's global entries load into
// the global bundle set; its per-scene entries, keyed by {group, scene id}, load into the manual
// set. A group of n bundles is n entries; group names are kept lower-cased, bundle paths as
// written. Packages add their own document on mount and take it out again on unmount. Not
// locked: the update thread and the package code must not use it at the same time.
#pragma once
#include "architecture/low_level/assets/QeBundleRequest.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeBundleSet;
class QeIAllocPool;
class QeIXmlReader;
struct QeAssetGroupMap;

enum QeAssetGroupMode : uint32_t { QE_ASSET_GROUPS_ADD = 0, QE_ASSET_GROUPS_REMOVE = 1 };

class QeAssetGroupTable {
public:
    static constexpr uint32_t kNameSize = 64;  // group names: 63 characters and terminator
    static constexpr uint32_t kPathSize = 260; // bundle paths: 259 characters and terminator
    static constexpr uint32_t kMaxEntries = 65535; // per map

    // Both sets belong to the caller (the world control module) and must outlive the table.
    QeAssetGroupTable(QeIAllocPool& pool, QeBundleSet& manual, QeBundleSet& global);
    ~QeAssetGroupTable();
    QeAssetGroupTable(const QeAssetGroupTable&) = delete;
    QeAssetGroupTable& operator=(const QeAssetGroupTable&) = delete;
    bool isValid() const { return globalGroups != nullptr && sceneGroups != nullptr; }

    // Reads a document (reader not yet opened): children "group" of any root, each with "name"
    // (missing: the reader's code, 83), holding "bundle" children (global entries) and
    // "scenesettings" children with "guid" (0x-hexadecimal or decimal, 64-bit; malformed: 86)
    // whose children give scene entries. Mode add inserts (28 when a map is full); mode remove
    // takes each listed entry's first match of the group (and scene), whatever its path (2 when
    // none). 63 for a name or path over its size. Stops at the first error; what was done before
    // it stays.
    QEerrno readDocument(QeIXmlReader& reader, uint32_t mode);

    // The group's global bundles into the global set when it has any, else its bundles of
    // `sceneId` into the manual set (2 when neither exists). With `handles` the loads start as one
    // batch and the new handles are appended; without, each path is requested alone. A path held
    // already only gains a reference. The last error met, else 0.
    QEerrno loadGroup(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles);
    // The same with the releases.
    QEerrno unloadGroup(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles);

    // Append the group name of every entry (pointers to the stored names, valid until the entry
    // goes). 12 when the list is full.
    QEerrno listGlobalGroups(QeArray<const char*>& list) const;
    QEerrno listSceneGroups(QeArray<const char*>& list) const;
    uint32_t getGlobalEntryCount() const;
    uint32_t getSceneEntryCount() const;

private:
    QEerrno readGroup(QeIXmlReader& reader, const char* group, uint32_t mode);
    QEerrno readSceneSettings(QeIXmlReader& reader, const char* group, uint64_t sceneId, uint32_t mode);
    QEerrno apply(QeAssetGroupMap& map, const char* group, uint64_t sceneId, const char* path, uint32_t mode);
    QEerrno change(const char* name, uint64_t sceneId, QeArray<QeBundleRequestRef>* handles, bool load);

    QeIAllocPool* pool;
    QeBundleSet* manual;
    QeBundleSet* global;
    QeAssetGroupMap* globalGroups; // scene id always 0
    QeAssetGroupMap* sceneGroups;
};

// Parses a scene guid: "0x" or "0X" and 1 to 16 hexadecimal digits, or 1 to 20 decimal digits
// that fit 64 bits. 86 otherwise.
QEerrno qeParseSceneGuid(const char* text, uint64_t* out);

} // namespace qevo
