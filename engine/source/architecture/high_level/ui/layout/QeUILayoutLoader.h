// Reads a layout document into an element tree one element per step, so the UI system can spread
// a layout over frames within its time budget; the work stack keeps the walk between steps. The
// order is depth first, children in document order, and a parent is attached before its children
// are read. A loader owns what it has built until its tree is taken: a failed load frees every
// element it made. References are checked before they are followed: an element dictionary outside
// the document, one that is also one of its own ancestors, one nested deeper than
// QE_UI_MAX_DOCUMENT_DEPTH, or more element dictionaries than the document could hold stop the
// load with 5. Update thread only.
#pragma once
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIParamMap.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "base/core/QeErrno.h"
#include "base/core/containers/QeArray.h"

#include <cstdint>

namespace qevo {

class QeUIElementBase;
class QeUIElementFactoryRegistry;
class QeUIOverrideTable;
class QeUIOwner;

class QeUILayoutLoader {
public:
    // Sees every element once its properties are read (its name lives only that long).
    typedef void (*ReadHook)(void* context, const QeUILayoutElementReader& reader);

    // The package must stay loaded while the loader lives. Overrides go to `overrides` when given.
    QeUILayoutLoader(QeUIOwner& owner, QeUIElementFactoryRegistry& factories, QeUIOverrideTable* overrides,
                     const QeValuePackage& package);
    ~QeUILayoutLoader(); // frees a tree not taken
    QeUILayoutLoader(const QeUILayoutLoader&) = delete;
    QeUILayoutLoader& operator=(const QeUILayoutLoader&) = delete;

    // The root and its child list: 0 tree complete, 35 more steps needed, another code on
    // failure (3 a required key missing, 5 a malformed document, 12 out of memory).
    QEerrno begin();
    // Reads one element: the same results. An element whose reader answers 87 is left out with
    // its subtree (and destroyed); any other failure ends the load and frees the tree.
    QEerrno step();
    bool isComplete() const { return complete; }
    void setReadHook(ReadHook hook, void* context)
    {
        readHook = hook;
        readHookContext = context;
    }
    uint32_t getElementsRead() const { return elementsRead; }
    // After a complete load: the root, initialised; the caller owns it from then on (and hands it
    // back through the element factories). Null before completion or after a failure.
    QeUIElementBase* takeRoot();

private:
    struct Entry {
        uint32_t item;
        QeUIElementBase* parent;
        uint32_t depth;
    };
    QEerrno pushChildren(const QeUIDocList& children, QeUIElementBase* parent, uint32_t depth);
    QEerrno readElement(const Entry& entry, QeUIElementBase** out);
    QEerrno readLayoutParams(const QeUIDocList& params);
    uint32_t paramNameHash(uint32_t word, const char* name, uint32_t length);
    QEerrno fail(QEerrno code);
    void destroyElement(QeUIElementBase* element);

    QeUIOwner* owner;
    QeUIElementFactoryRegistry* factories;
    QeUIOverrideTable* overrides;
    const QeValuePackage* package;
    QeUIDocDict rootDict{};
    QeArray<Entry> stack;
    QeUIParamMap params;
    // The element being read: kept from step to step, since clearing a fresh one costs more
    // than setting its fields.
    QeUILayoutElementReader reader;
    QeUIElementBase* root = nullptr;
    // Parameter names hashed so far, by the value word naming them: layouts name the same few
    // parameters on every element. An entry is the word with bit 32 set, 0 when empty.
    static constexpr uint32_t kNameHashSlots = 64;
    uint64_t nameHashWords[kNameHashSlots] = {};
    uint32_t nameHashes[kNameHashSlots] = {};
    // The package's names of the element and parameter keys, once seen (qeUIDictScan).
    uint32_t elementKeyNames[16];
    uint32_t paramKeyNames[2];
    uint32_t path[QE_UI_MAX_DOCUMENT_DEPTH] = {}; // dictionary offsets of the current element's ancestors
    uint32_t elementsRead = 0;
    uint32_t elementBudget;
    ReadHook readHook = nullptr;
    void* readHookContext = nullptr;
    bool bound = false;
    bool complete = false;
};

} // namespace qevo
