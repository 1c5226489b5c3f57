// A UI system on a test pool, its owner, and a record of every signal the dispatcher sees
// (through a hook: queued signals at the drain, immediate ones as they fire). Shared by the
// ui_core suites; tearing it down checks that every block went back to the pool.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIContext.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUINodeClasses.h"
#include "architecture/high_level/ui/QeUIOwner.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "architecture/high_level/ui/QeUISystem.h"
#include "base/core/memory/QePoolNew.h"
#include "base/core/text/QeString.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace uicore {

// Brings up a UI system on a counting pool for each test and takes it down again. SetUp gives
// strings their pool, initialises the system, registers a factory for probe nodes and adds a hook
// that appends what it sees to `fired`. Tests make nodes, link them and emit signals, then compare
// `fired`, or what a probe received, with what they expect. TearDown destroys the remaining roots
// and shuts the system down before it counts live blocks, so a test must have returned its own by
// then.
struct Fired {
    uint32_t sender;
    uint32_t signal;
    bool operator==(const Fired& o) const { return sender == o.sender && signal == o.signal; }
};

// A marshal's settings as a layout's property set gives them.
class MapSettings final : public qevo::QeUIPropertySet {
public:
    std::map<std::string, std::string> values;
    // Leaves `out` as it was when the key is absent.
    bool getText(const char* key, char* out, uint32_t capacity) const override
    {
        auto it = values.find(key);
        if (it == values.end())
            return false;
        qevo::qeFixedStringCopy(out, capacity, it->second.c_str());
        return true;
    }
    // std::stod throws on text that does not start with a number, so a value read this way has to
    // be numeric.
    bool getNumber(const char* key, double* out) const override
    {
        auto it = values.find(key);
        if (it == values.end())
            return false;
        *out = std::stod(it->second);
        return true;
    }
};

// Hands out the same pool for objects and for strings, so one live count covers both.
class TestOwner final : public qevo::QeUIOwner {
public:
    explicit TestOwner(qetest::QeTestPool& p) : pool(&p) {}
    qevo::QeIAllocPool& getAllocator() override { return *pool; }
    qevo::QeIAllocPool& getStringPool() override { return *pool; }
    qevo::QeUISystem* getSystem() override { return system; }
    qevo::QeUIInputContext* getInputContext() override { return input != nullptr ? input : QeUIOwner::getInputContext(); }
    qetest::QeTestPool* pool;
    qevo::QeUISystem* system = nullptr;
    qevo::QeUIInputContext* input = nullptr; // what scenes made from now on read
};

// A node of the test class "TSTN": counts its updates and records the signals it receives.
class ProbeNode final : public qevo::QeUIControl {
public:
    static constexpr uint32_t kTag = qevo::qeFourCC("TSTN");
    explicit ProbeNode(qevo::QeUIOwner* o) : QeUIControl(o) {}
    const char* className() const override { return "ProbeNode"; }
    uint32_t typeTag() const override { return kTag; }
    void update(float frameTime) override
    {
        ++updates;
        QeUIControl::update(frameTime);
    }
    void onLinkEvent(const qevo::QeUIPin& pin, qevo::QeUINodeBase* sender, qevo::QeUINodeBase* node,
                     uint32_t source) override
    {
        received.push_back(pin.toPin);
        if (log != nullptr)
            log->push_back(getId());
        // Inside a drain this signal is delivered at once, before the next queued entry. A link
        // that brought echoWith back as echoOn would therefore recurse without end.
        if (pin.toPin == echoOn)
            emitSignal(echoWith);
        QeUIControl::onLinkEvent(pin, sender, node, source);
    }
    int updates = 0;
    std::vector<uint32_t> received;
    std::vector<uint32_t>* log = nullptr; // shared order of deliveries
    uint32_t echoOn = 0;                  // receiving this fires echoWith
    uint32_t echoWith = 0;
};

class UICore : public ::testing::Test {
protected:
    void SetUp() override
    {
        qevo::qeUIStringSetPool(&pool);
        // The owner is handed to initialise, so it has to know its system first.
        owner.system = &system;
        ASSERT_EQ(system.initialise(owner, 0, nullptr), qevo::QE_OK);
        // The factory gets the size of a probe along with makeProbe, which constructs the node in
        // storage it is given. Nothing here deletes the factory; the system's shutdown has to, or
        // the live count would not come back to 0.
        probes = qevo::qeNewFromPool<qevo::QePooledNodeFactory>(&pool, &owner, ProbeNode::kTag,
                                                                uint32_t(sizeof(ProbeNode)), 8u, &makeProbe);
        ASSERT_EQ(system.getControlFactories()->add(probes), qevo::QE_OK);
        ASSERT_EQ(events().addHook(&record, this), qevo::QE_OK);
    }
    void TearDown() override
    {
        // Children are not listed in `roots`, so releasing a root has to take care of its tree.
        for (qevo::QeUINodeBase* root : roots) {
            root->release();
            qevo::QeFactory* f = system.getControlFactories()->find(root->typeTag());
            f->destroyNode(root);
        }
        system.shutdown();
        qevo::qeUIContextReset();
        qevo::qeUIStringSetPool(nullptr);
        EXPECT_EQ(pool.getLiveCount(), 0) << "blocks not returned";
    }
    static qevo::QeUINodeBase* makeProbe(void* place, qevo::QeUIOwner* o) { return new (place) ProbeNode(o); }
    // A static function, so the fixture comes back as the `self` given to addHook. A vetoed signal
    // is recorded too: `fired` tells what was sent, not what arrived.
    static bool record(void* self, qevo::QeUINodeBase* sender, qevo::QeUILink*, uint32_t signal)
    {
        UICore* rig = static_cast<UICore*>(self);
        rig->fired.push_back(Fired{sender->getId(), signal});
        return rig->veto;
    }
    qevo::QeUIEventDispatcher& events() { return *system.getDispatcher(); }
    // A node of the factory `tag` named `name`; a root is released and destroyed at tear-down.
    qevo::QeUINodeBase* make(uint32_t tag, const char* name, qevo::QeUINodeBase* parent = nullptr)
    {
        qevo::QeUINodeBase* node = system.getControlFactories()->find(tag)->create();
        EXPECT_NE(node, nullptr);
        node->setId(qevo::qeUIHashName(name));
        if (parent != nullptr)
            EXPECT_EQ(parent->attachChild(node), qevo::QE_OK);
        else
            roots.push_back(node);
        return node;
    }
    ProbeNode* probe(const char* name, qevo::QeUINodeBase* parent = nullptr)
    {
        // The cast holds because the factory registered for this tag builds its nodes with
        // makeProbe.
        return static_cast<ProbeNode*>(make(ProbeNode::kTag, name, parent));
    }
    // Queued signals are counted once they have been drained, so call this after drain().
    int count(const char* sender, const qevo::QeStringId& signal) const
    {
        int n = 0;
        for (const Fired& f : fired)
            n += f.sender == qevo::qeUIHashName(sender) && f.signal == signal.hash;
        return n;
    }

    // Declared before the owner and the system, which refer to it, so that it is destroyed after
    // them.
    qetest::QeTestPool pool;
    TestOwner owner{pool};
    qevo::QeUISystem system{pool};
    qevo::QePooledNodeFactory* probes = nullptr;
    std::vector<qevo::QeUINodeBase*> roots;
    std::vector<Fired> fired;
    // The hook's answer for each signal; true keeps it from the pins.
    bool veto = false;
};

} // namespace uicore
