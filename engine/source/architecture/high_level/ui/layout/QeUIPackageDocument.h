// A UI package document ("PackageName", "Screens", "Stages") read into node trees: one screen per
// call, then the stages. A node record is a list of four items: its properties, its children, its
// command links and its event links. Every node is made by the control factory of its "type"
// tag; a tag no factory has makes a label. A record nested deeper than QE_UI_MAX_DOCUMENT_DEPTH,
// one that is also one of its own ancestors, or more records than the document could hold make
// the read fail with 5, and nothing of that tree is left behind.
#pragma once
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"

#include <cstdint>

namespace qevo {

class QeUIFactoryRegistry;
class QeUINodeBase;
class QeUIOwner;

// Reads one node record and its subtree through the control factories. 0 with *out set; 87 when
// the node's reader asked to skip it (the node is destroyed); 5 a malformed record; 12 out of
// memory; or the node reader's code.
QEerrno qeUIReadNodeRecord(QeUIOwner& owner, QeUIFactoryRegistry& factories, const QeValuePackage& package,
                           uint32_t item, QeUINodeBase** out);

class QeUIPackageDocument final : public QeUIPackageReader {
public:
    static constexpr uint32_t kMaxPackageName = 32;

    // Checks the document (5 from open when it is none); the data must outlive the reader.
    QeUIPackageDocument(QeUIOwner& owner, QeUIFactoryRegistry& factories);
    QEerrno open(const void* data, uint32_t size);

    const char* packageName() const override;
    uint32_t screenCount() const override { return hasLists ? screens.size() : 0; }
    uint32_t stageCount() const override { return hasLists ? stages.size() : 0; }
    QEerrno buildScreen(uint32_t index, QeUINodeBase** out) override;
    QEerrno buildStage(uint32_t index, QeUINodeBase** out) override;

private:
    QeUIOwner* owner;
    QeUIFactoryRegistry* factories;
    QeValuePackage package{};
    QeUIDocList screens{};
    QeUIDocList stages{};
    char name[kMaxPackageName + 1] = {};
    bool hasLists = false;
};

} // namespace qevo
