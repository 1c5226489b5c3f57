// ui_layout_dump: loads a layout document ('UILD') through the engine's layout loader and prints
// its element tree depth first: kind, name, element id, flags, pass, stage, layer, player context
// and off-screen slots, as the UI system holds them after loading.
//   ui_layout_dump <layout.uild>
#include "QeToolFile.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"
#include "base/core/memory/QeMemoryHeap.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace qevo;

// Opens a document file, steps the layout loader until it finishes and prints the resulting tree
// recursively. The names come from a map keyed by element address, which a read hook fills while
// the loader runs and the printing later searches. Those addresses mean something only while the
// tree lives, so printing comes before the tree is destroyed, and the tree goes before the UI
// system is shut down.
static void recordName(void* context, const QeUILayoutElementReader& reader)
{
    auto* names = static_cast<std::map<const QeUIElementBase*, std::string>*>(context);
    (*names)[reader.element] = std::string(reader.name, reader.nameLength);
}

// Writes the element's own line first, then calls itself for its children in index order with
// depth + 1. An element at depth 3 is indented by 6 spaces.
static void print(const QeUIElementBase& element, const std::map<const QeUIElementBase*, std::string>& names,
                  uint32_t depth)
{
    const auto found = names.find(&element);
    // An element the read hook never reported has no entry and prints as "(root)".
    const std::string name = found != names.end() ? found->second : std::string("(root)");
    printf("%*s%s \"%s\" id=%u flags=0x%08x pass=%u stage=%u layer=%u context=%u in=%u out=%u\n", int(depth * 2), "",
           element.className(), name.c_str(), element.getElementId(), element.getFlags(), element.getPass(),
           element.getStage(), element.getLayer(), element.getPlayerContext(), element.getInputSlot(),
           element.getOutputSlot());
    for (uint32_t i = 0; i < element.getChildCount(); ++i)
        print(*element.getChild(i), names, depth + 1);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ui_layout_dump <layout.uild>\n");
        return 2;
    }
    std::vector<uint8_t> data;
    if (!qetool::readFile(argv[1], &data) || data.size() > QE_PACKAGE_MAX_SIZE) {
        fprintf(stderr, "ui_layout_dump: cannot read %s\n", argv[1]);
        return 1;
    }
    // The heap works inside this 64 MiB buffer, so the buffer is declared first and is destroyed
    // after the heap.
    std::vector<uint8_t> range(64u << 20);
    QeMemoryHeap heap(range.data(), uint32_t(range.size()), QeHeapDesc(QeAllocDesc("ui_layout_dump"), 32));
    // Kept outside the inner block so that the loader, the package and the system are destroyed,
    // in that order, before the result is returned.
    int status = 0;
    {
        QeUISystem system(heap);
        if (system.initialise(heap, 0, nullptr) != QE_OK) {
            fprintf(stderr, "ui_layout_dump: the UI system did not start\n");
            return 1;
        }
        QeValuePackage package;
        if (qeUIOpenDocument(data.data(), uint32_t(data.size()), &package) != QE_OK) {
            fprintf(stderr, "ui_layout_dump: %s is no UI document\n", argv[1]);
            return 1;
        }
        std::map<const QeUIElementBase*, std::string> names;
        QeUIOwner* owner = system.getOwner();
        QeUILayoutLoader loader(*owner, *system.getElementFactories(), system.getOverrides(), package);
        loader.setReadHook(&recordName, &names);
        QEerrno err = loader.begin();
        // QE_EAGAIN means that loading has more to do; another value ends the loop, as success or
        // as the error printed below.
        while (err == QE_EAGAIN)
            err = loader.step();
        QeUIElementBase* root = err == QE_OK ? loader.takeRoot() : nullptr;
        if (root == nullptr) {
            fprintf(stderr, "ui_layout_dump: %s did not load (%d)\n", argv[1], int(err));
            status = 1;
        } else {
            root->applyInheritedSettings();
            root->raiseTextLayers();
            print(*root, names, 0);
            // takeRoot left the tree with this function, so it is given back to the factories
            // while the system that holds them is still running.
            system.getElementFactories()->destroyTree(root);
        }
        system.shutdown();
    }
    return status;
}
