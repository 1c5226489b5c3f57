// UI documents for the layout and package suites: sources compiled with the project's UI document
// writer, loaded through the UI system of the ui_core rig, and a test element kind whose reader
// asks to be skipped.
#pragma once
#include "QeUICoreRig.h"
#include "QeUIDocumentWriter.h"
#include "architecture/high_level/ui/elements/QeUIElement.h"
#include "architecture/high_level/ui/elements/QeUIElementFactory.h"
#include "architecture/high_level/ui/elements/QeUILayoutElementReader.h"
#include "architecture/high_level/ui/elements/QeUIParamMap.h"
#include "architecture/high_level/ui/layout/QeUIDocument.h"
#include "architecture/high_level/ui/layout/QeUILayoutLoader.h"

#include <string>
#include <vector>

namespace uicore {

// Compiles a source; an empty document (with the failure reported) when it does not compile.
inline std::vector<uint8_t> compileUI(const std::string& xml)
{
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_TRUE(qetool::buildUIDocument(xml.data(), xml.size(), &out, &error)) << error;
    return out;
}

// "eSkip": the base properties, then 87 when its parameter "skip" is "yes".
class SkipElement final : public qevo::QeUIElementBase {
public:
    static constexpr uint32_t kTag = qevo::qeUIHashName("eSkip");
    explicit SkipElement(qevo::QeUIOwner* o) : QeUIElementBase(o) {}
    const char* className() const override { return "SkipElement"; }
    uint32_t typeTag() const override { return kTag; }
    qevo::QEerrno readProperties(qevo::QeUILayoutElementReader& reader, qevo::QeUIOwner& o) override
    {
        const qevo::QEerrno err = QeUIElementBase::readProperties(reader, o);
        const char* skip = reader.params->find("skip");
        return err == qevo::QE_OK && skip != nullptr && std::string(skip) == "yes" ? qevo::QE_ENOATTR : err;
    }
};

class UIDocs : public UICore {
protected:
    void SetUp() override
    {
        UICore::SetUp();
        skips = qevo::qeNewFromPool<qevo::QeUIElementFactory>(&pool, &owner, SkipElement::kTag,
                                                              uint32_t(sizeof(SkipElement)), 4u, &makeSkip);
        ASSERT_EQ(system.getElementFactories()->add(skips), qevo::QE_OK);
    }
    static qevo::QeUIElementBase* makeSkip(void* place, qevo::QeUIOwner* o) { return new (place) SkipElement(o); }

    // Loads a layout document to the end; its code, the root in *root (the test destroys it).
    qevo::QEerrno load(std::vector<uint8_t>& bytes, qevo::QeUIElementBase** root, uint32_t* steps = nullptr,
                       std::vector<std::string>* order = nullptr)
    {
        *root = nullptr;
        qevo::QeValuePackage package;
        qevo::QEerrno err = qevo::qeUIOpenDocument(bytes.data(), uint32_t(bytes.size()), &package);
        if (err != qevo::QE_OK)
            return err;
        qevo::QeUILayoutLoader loader(owner, *system.getElementFactories(), system.getOverrides(), package);
        if (order != nullptr)
            loader.setReadHook(&recordName, order);
        err = loader.begin();
        uint32_t count = 0;
        for (; err == qevo::QE_EAGAIN && count < 100000; ++count)
            err = loader.step();
        if (steps != nullptr)
            *steps = count;
        if (err == qevo::QE_OK) {
            *root = loader.takeRoot();
            (*root)->applyInheritedSettings();
            (*root)->raiseTextLayers();
        }
        return err;
    }
    static void recordName(void* context, const qevo::QeUILayoutElementReader& reader)
    {
        static_cast<std::vector<std::string>*>(context)->push_back(std::string(reader.name, reader.nameLength));
    }
    void destroy(qevo::QeUIElementBase* root) { system.getElementFactories()->destroyTree(root); }
    // The element at a path of child indexes under the root.
    static qevo::QeUIElementBase* at(qevo::QeUIElementBase* root, std::initializer_list<uint32_t> path)
    {
        for (uint32_t index : path)
            root = root != nullptr ? root->getChild(index) : nullptr;
        return root;
    }

    qevo::QeUIElementFactory* skips = nullptr;
};

} // namespace uicore
