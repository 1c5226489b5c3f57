// A templates asset: reads its templates into the builder's shared template map and remembers
// their names, so that unloading the asset removes exactly the templates it added.
#pragma once
#include "architecture/low_level/assets/QeDSTAsset.h"
#include "base/core/containers/QeArray.h"
#include "engine/systems/world/QeGameObjectDefinitions.h"

#include <cstdint>

namespace qevo {

class QeIXmlReader;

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
    // Removes every listed template from the map and destroys it.
    void removeTemplates(QeTemplateNameList& list);

    QeTemplateNameList names;

private:
    QEerrno readTemplate(QeIXmlReader& reader, QeTemplateNameList& list);
    QEerrno readComponents(QeIXmlReader& reader, QeGameObjectTemplate& objectTemplate, int32_t parent, uint32_t depth);

    QeGameObjectDefinitions* definitions;
};

} // namespace qevo
