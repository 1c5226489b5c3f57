// A templates asset: reads its templates into the builder's shared template map and remembers
// their names, so that unloading the asset removes exactly the templates it added.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/builder/QeComponentPropertyTable.h"
#include "engine/systems/world/builder/QeGameObjectDefinitions.h"

#include <cstdint>

namespace qevo {

class QeIXmlReader;
struct QeBoundPackage;
struct QeValuePackage;

typedef QeArray<QeTemplateName> QeTemplateNameList;

class QeGameObjectTemplatesAsset : public QeDSTAsset {
public:
    static const QeObjectTypeInfo typeInfo; // "TemplatesAsset", parent "DSTAsset"
    const QeObjectTypeInfo* getTypeInfo() const override { return &typeInfo; }

    // Names come from `namePool`; templates go into `definitions`, which must outlive the asset.
    QeGameObjectTemplatesAsset(QeGameObjectDefinitions& definitions, QeIAllocPool& namePool);
    ~QeGameObjectTemplatesAsset() override; // removes its templates

    // Reads a text templates document from an open reader (at the top level). 5 when the root is
    // not "templates" or a component list holds another element, 88 for a malformed template, 2
    // for a component without name or type, 22 for a type without a factory, 12 when a template
    // has more components than its "size" or a pool is exhausted. Templates read before a failure
    // stay. A template whose name is already in the map is dropped with a trace line.
    QEerrno readTemplates(QeIXmlReader& reader, QeTemplateNameList& names);
    QEerrno readTemplates(QeIXmlReader& reader) { return readTemplates(reader, names); }
    // Reads a templates package (checked by qeLoadPackage; it must stay loaded while the asset
    // lives) into the map: its values go into this asset's own property table. 14 when the root
    // is not a list of templates or the package cannot be bound, 12 without memory. A template
    // that fails is skipped, its code kept in templateError (and recorded): 14 for a block or
    // reference that is not what the layout says (a component list of an odd word count among
    // them), 3 for a name or type that is no readable text, 22 for a type without a factory, 12.
    QEerrno readEntries(const QeValuePackage& package, QeTemplateNameList& names);
    QEerrno readEntries(const QeValuePackage& package) { return readEntries(package, names); }
    // Removes every listed template from the map and destroys it.
    void removeTemplates(QeTemplateNameList& list);

    QeTemplateNameList names;
    QEerrno templateError = QE_OK; // the first template the last package read skipped; 0 when none

private:
    QEerrno readEntry(const QeValuePackage& package, const QeBoundPackage& bound, uint32_t reference,
                      QeTemplateNameList& list);
    QEerrno addToMap(QeGameObjectTemplate* objectTemplate, QeTemplateNameList& list);
    QEerrno readTemplate(QeIXmlReader& reader, QeTemplateNameList& list);
    QEerrno readComponents(QeIXmlReader& reader, QeGameObjectTemplate& objectTemplate, int32_t parent, uint32_t depth);

    QeGameObjectDefinitions* definitions;
    // Values of this asset's packaged templates: each asset keeps its own, so packages that use
    // the same value ids for different values do not overwrite each other.
    QeComponentPropertyTable properties;
};

} // namespace qevo
