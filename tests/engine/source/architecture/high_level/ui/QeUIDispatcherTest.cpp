// Signal delivery: queued outside the drain and immediate inside it, hooks that veto, pins in
// read order, pins reaching a node created again under the same id, attribute blocks, and the
// ring that drops the newest signals when a frame queues more than it holds.
#include "QeUICoreRig.h"

#include "architecture/high_level/ui/QeUIAttributes.h"
#include "architecture/high_level/ui/QeUISignals.h"
#include "base/core/hashing/QeHash.h"

#include <cstring>

using namespace qevo;
using uicore::ProbeNode;

namespace {

// Follows a signal from emitSignal through the dispatcher's ring and the hook to the nodes its
// pins name. Outside a drain a signal waits in the ring; one fired while the drain runs is
// delivered on the spot. The tests link probes, emit, drain, and compare the hook's record with
// what the probes received. Others check name hashes, the use count of element bindings and the
// layout of attribute blocks.
class ui_core_Dispatcher : public uicore::UICore {};

// In the tests ping is what a sender emits, pong what the target receives and echo what a probe
// fires in reply, so the records tell sending from receiving.
constexpr QeStringId ping{"ping"};
constexpr QeStringId pong{"pong"};
constexpr QeStringId echo{"echo"};

} // namespace

TEST_F(ui_core_Dispatcher, SignalIdsAreTheEngineNameHashes)
{
    // The last name has bytes above 0x7f, where hashing signed and unsigned characters can give
    // different results.
    for (const char* name : {"nav_down", "focusFirstAvailable", "", "\xe9t\xe9"})
        EXPECT_EQ(qeUIHashName(name), QeNameHash(name).value) << "djb2 over signed characters: " << name;
    // The first letter is the lowest byte: U is 0x55, I 0x49, B 0x42 and T 0x54.
    EXPECT_EQ(QeUIButton::kTag, 0x54424955u) << "\"UIBT\" read as a little-endian word";
}

TEST_F(ui_core_Dispatcher, QueuedOutsideTheDrainImmediateInside)
{
    ProbeNode* sender = probe("sender");
    ProbeNode* target = probe("target");
    target->echoOn = pong.hash;
    target->echoWith = echo.hash;
    ASSERT_EQ(events().addEventLink(sender, ping.hash, target, pong.hash), QE_OK);
    sender->emitSignal(ping.hash);
    sender->emitSignal(qeUISignal::complete.hash); // no link: still one entry
    EXPECT_EQ(events().getQueuedCount(), 2u);
    EXPECT_TRUE(fired.empty()) << "nothing is delivered before the drain";
    EXPECT_TRUE(target->received.empty());
    events().drain();
    EXPECT_EQ(target->received, std::vector<uint32_t>{pong.hash});
    const std::vector<uicore::Fired> expect = {{sender->getId(), ping.hash},
                                               {target->getId(), echo.hash},
                                               {sender->getId(), qeUISignal::complete.hash}};
    EXPECT_EQ(fired, expect) << "the echo fired in the drain is delivered before the next entry";
    EXPECT_EQ(events().getQueuedCount(), 0u);
}

TEST_F(ui_core_Dispatcher, AVetoStopsEveryPinAndPinsKeepTheirOrder)
{
    ProbeNode* sender = probe("sender");
    ProbeNode* first = probe("first");
    ProbeNode* second = probe("second");
    std::vector<uint32_t> order;
    first->log = &order;
    second->log = &order;
    // Linked in the opposite order to the one the nodes were made in, so the expected order can
    // come from the links alone.
    ASSERT_EQ(events().addEventLink(sender, ping.hash, second, pong.hash), QE_OK);
    ASSERT_EQ(events().addEventLink(sender, ping.hash, first, pong.hash), QE_OK);
    veto = true;
    sender->emitSignal(ping.hash);
    events().drain();
    EXPECT_TRUE(order.empty()) << "a hook answering true stops all pins";
    veto = false;
    sender->emitSignal(ping.hash);
    events().drain();
    // One delivery per pin: the signal vetoed earlier was used up by its drain and does not come
    // back.
    EXPECT_EQ(order, (std::vector<uint32_t>{second->getId(), first->getId()}));
}

TEST_F(ui_core_Dispatcher, PinsReachANodeCreatedAgainUnderTheSameId)
{
    ProbeNode* sender = probe("sender");
    QeFactory* factory = system.getControlFactories()->find(ProbeNode::kTag);
    // Made by the factory directly, because probe() would list the node in `roots` and TearDown
    // would destroy it again.
    ProbeNode* old = static_cast<ProbeNode*>(factory->create());
    old->setId(qeUIHashName("target"));
    ASSERT_EQ(events().addEventLink(sender, ping.hash, old, pong.hash), QE_OK);
    sender->emitSignal(ping.hash);
    old->release();
    factory->destroyNode(old);
    events().drain(); // the pin finds no node and delivers nothing
    ProbeNode* fresh = static_cast<ProbeNode*>(factory->create());
    fresh->setId(qeUIHashName("target"));
    sender->emitSignal(ping.hash);
    events().drain();
    // One pong, not two: the signal drained while no node had the id was not kept for the new
    // node.
    EXPECT_EQ(fresh->received, std::vector<uint32_t>{pong.hash});
    fresh->release();
    factory->destroyNode(fresh);
}

TEST_F(ui_core_Dispatcher, AQueuedSenderThatGoesAwayIsForgotten)
{
    QeFactory* factory = system.getControlFactories()->find(ProbeNode::kTag);
    ProbeNode* brief = static_cast<ProbeNode*>(factory->create());
    brief->setId(qeUIHashName("brief"));
    ProbeNode* target = probe("target");
    ASSERT_EQ(events().addEventLink(brief, ping.hash, target, pong.hash), QE_OK);
    brief->emitSignal(ping.hash);
    // The entry in the ring still refers to this node. Unless its release cancels the entry, the
    // drain would hand the hook a destroyed sender, and the hook reads its id.
    brief->release();
    factory->destroyNode(brief);
    events().drain();
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(target->received.empty());
}

TEST_F(ui_core_Dispatcher, AnElementIdTakesAtMost127BindingsAndRefusesTheNextWithoutWrapping)
{
    constexpr uint32_t kId = 4242;
    QeUINodeBase* node = probe("node");
    // Takes 126 uses with no node behind them, so that the node's own binding below is the one
    // that fills the count.
    for (uint32_t i = 1; i < QeUIElementBinding::kCountMask; ++i)
        ASSERT_NE(events().bindElement(kId, nullptr), nullptr) << i;
    ASSERT_EQ(node->bindElementId(kId), QE_OK) << "the 127th";
    QeUIElementBinding* binding = events().findBinding(kId);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->useCount(), QeUIElementBinding::kCountMask);
    QeUINodeBase* late = probe("late");
    EXPECT_EQ(late->bindElementId(kId), QE_ENOMEM) << "the 128th";
    EXPECT_EQ(events().bindElement(kId, nullptr), nullptr);
    EXPECT_EQ(binding->useCount(), QeUIElementBinding::kCountMask) << "the count did not wrap to 0";
    // The use count and the shown bit share `state`, so an unchecked step past 127 would spill out
    // of the count's bits.
    EXPECT_NE(binding->state & QeUIElementBinding::kShownBit, 0u) << "nor carry into the shown bit";
    EXPECT_EQ(binding->owner, node) << "the first node bound owns it";
    EXPECT_EQ(late->getElementBinding(), nullptr);
    for (uint32_t i = 1; i < QeUIElementBinding::kCountMask; ++i)
        events().unbindElement(kId);
    EXPECT_EQ(events().findBinding(kId)->useCount(), 1u) << "the node's own use is left";
}

TEST_F(ui_core_Dispatcher, AnFp32AttributeBlockIsSixteenBytes)
{
    const uint32_t id = qeUIHashName("alpha");
    const QeUIAttributeType type = QeUIAttributeType::fp32;
    uint8_t* block = nullptr;
    ASSERT_EQ(qeUIBuildAttributes(pool, &id, &type, 1, &block), QE_OK);
    const float value = 0.5f;
    ASSERT_EQ(qeUISetAttribute(block, id, type, &value), QE_OK);
    // Four words make the 16 bytes: the block's size, the entry's id, its type word and the value.
    uint32_t words[4];
    memcpy(words, block, sizeof(words));
    EXPECT_EQ(qeUIAttributesSize(block), 16u);
    EXPECT_EQ(words[0], 16u);
    EXPECT_EQ(words[1], id);
    // In numbers, 9 << 23 is 0x04800000, and the top bit makes it 0x84800000.
    EXPECT_EQ(words[2], 9u << 23 | 0x80000000u) << "code 9, last entry";
    float read = 0;
    EXPECT_EQ(qeUIGetFloatAttribute(block, id, &read), QE_OK);
    EXPECT_EQ(read, 0.5f);
    uint32_t wrongType = 0;
    // A read with another type is refused, not converted, and so is an id that the block does not
    // hold.
    EXPECT_EQ(qeUIGetUIntAttribute(block, id, &wrongType), QE_EINVAL);
    EXPECT_EQ(qeUIGetFloatAttribute(block, id + 1, &read), QE_EINVAL);

    // A pin owns its block: it is freed with the pin.
    ProbeNode* sender = probe("sender");
    // From here the pin frees the block, so the test must not; the live count at tear-down would
    // show a leak. The target is given by id, and no node of that name has to exist.
    ASSERT_EQ(events().addPin(sender->getEventLinks(), QeUILink::Kind::event, ping.hash, pong.hash,
                              qeUIHashName("target"), block),
              QE_OK);
}

TEST_F(ui_core_Dispatcher, AFullRingDropsTheNewestAndCountsThem)
{
    ProbeNode* sender = probe("sender");
    ProbeNode* target = probe("target");
    ASSERT_EQ(events().addEventLink(sender, ping.hash, target, pong.hash), QE_OK);
    // One slot stays unused, as in a ring that tells full from empty by its two ends alone.
    const uint32_t held = QeUIEventDispatcher::kRingCapacity - 1;
    for (uint32_t i = 0; i < held + 6; ++i)
        sender->emitSignal(ping.hash);
    EXPECT_EQ(events().getQueuedCount(), held);
    EXPECT_EQ(events().getDroppedCount(), 6u);
    events().drain();
    EXPECT_EQ(fired.size(), held) << "the queue survived whole";
    EXPECT_EQ(target->received.size(), held);
    sender->emitSignal(ping.hash);
    events().drain();
    // One more than before: the ring takes signals again after the drain, and the six dropped ones
    // do not turn up late.
    EXPECT_EQ(target->received.size(), held + 1) << "the next frame queues again";
}
