// The front end's UI test rig: built in the order the UI module needs its links, taken down
// with the hook off before the module goes.
#include "runtime/source/ui/controls/FrontEndRig.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIEventDispatcher.h"
#include "architecture/high_level/ui/QeUIFactory.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "architecture/high_level/ui/QeUISystem.h"

using namespace qevo;

namespace uitest {

void FrontEndRig::SetUp()
{
    heaps.setUp({"IXO_UI", "IXO_UI_STRING"}, "32M");
    application.setMemoryContexts(&heaps.table);
    system.modules = {{"Application", &application}, {"UIModule", &module}};
    links.addTo(system);
    ASSERT_EQ(module.resolveDependencies(system), QE_OK);
    ASSERT_EQ(module.initialise(), QE_OK);
    if (withControls) {
        uint32_t count = 0;
        table = std::make_unique<ui::ControlTable>(ui::frontEndControlRows(&count), count);
        EXPECT_EQ(table->registerAll(module), 0u);
    }
    dispatcher = module.getUISystem()->getDispatcher();
    ASSERT_NE(dispatcher, nullptr);
    ASSERT_EQ(dispatcher->addHook(&record, this), QE_OK);
    hooked = true;
}

void FrontEndRig::TearDown()
{
    if (hooked)
        dispatcher->removeHook(&record, this);
    hooked = false;
    EXPECT_EQ(module.shutdown(), QE_OK);
}

QeUINodeBase* FrontEndRig::create(uint32_t tag)
{
    QeFactory* factory = module.getUISystem()->getControlFactories()->find(tag);
    EXPECT_NE(factory, nullptr) << "no class under " << tag;
    return factory != nullptr ? factory->create() : nullptr;
}

void FrontEndRig::destroy(QeUINodeBase* node, uint32_t tag)
{
    QeFactory* factory = module.getUISystem()->getControlFactories()->find(tag);
    ASSERT_NE(factory, nullptr);
    factory->destroyNode(node);
}

void FrontEndRig::send(QeUINodeBase& to, uint32_t signal, QeUINodeBase* sender)
{
    QeUIPin pin;
    pin.set(signal, to.getId());
    to.onLinkEvent(pin, sender, &to, 0);
}

void FrontEndRig::send(QeUINodeBase& to, const char* name, QeUINodeBase* sender)
{
    send(to, qeUIHashName(name), sender);
}

bool FrontEndRig::record(void* self, QeUINodeBase* sender, QeUILink*, uint32_t signal)
{
    static_cast<FrontEndRig*>(self)->fired.push_back({sender, signal});
    return false;
}

std::vector<FrontEndRig::Fired> FrontEndRig::takeFired()
{
    dispatcher->drain();
    std::vector<Fired> out;
    out.swap(fired);
    return out;
}

std::vector<uint32_t> FrontEndRig::takeSignals()
{
    std::vector<uint32_t> out;
    for (const Fired& one : takeFired())
        out.push_back(one.signal);
    return out;
}

std::vector<std::string> FrontEndRig::heard(std::initializer_list<const char*> names)
{
    std::vector<std::string> out;
    for (const Fired& one : takeFired())
        for (const char* name : names)
            if (qeUIHashName(name) == one.signal)
                out.emplace_back(name);
    return out;
}

long FrontEndRig::count(const char* name)
{
    long n = 0;
    for (const Fired& one : takeFired())
        n += one.signal == qeUIHashName(name) ? 1 : 0;
    return n;
}

} // namespace uitest
