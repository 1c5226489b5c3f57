// The "SplineAnimation" component: its two properties, its document looked up by id, and the
// spline it reads from it (knots authored z-up, evaluated y-up).
#include "animation/SplineAnimationComponent.h"

#include "architecture/low_level/assets/QeXmlAsset.h"
#include "engine/systems/world/components/QeComponentFactory.h"
#include "engine/source/engine/systems/world/rendering/QeRenderComponentTestSupport.h"
#include "support/QeTestPool.h"

#include <gtest/gtest.h>

#include <string>

using namespace qevo;
using qetest::QeTestPool;
using game::SplineAnimationComponent;

namespace {

// The middle knot has different values on all three axes, so a swapped axis or a lost sign shows:
// (4, 2, 1) has to come out as (4, 1, -2).
const std::string kDocument = "<IXOAsset><ResourceData><Spline name=\"jump\" count=\"3\" closed=\"false\">"
                              "<Knot x=\"0\" y=\"0\" z=\"0\"/><Knot x=\"4\" y=\"2\" z=\"1\"/>"
                              "<Knot x=\"8\" y=\"4\" z=\"2\"/></Spline></ResourceData></IXOAsset>";
constexpr uint64_t kSplineId = 0x51;

// Everything one component needs to be built from a document. A test fills in the properties and
// the resolver first and calls initialise() after that, since both are read during that call.
struct SplineObject {
    SplineObject() : component(pool), props(pool) { qetest::qeNameComponent(component); }
    // The component is released here, in the destructor's body, while the factories, the document
    // and the pool are all still alive.
    ~SplineObject() { component.release(factories); }

    QeTestPool pool;
    // Declared before the document, whose data block points at this string's bytes; it must not be
    // changed or destroyed while the document is in use.
    std::string text = kDocument;
    QeXmlAsset document{QeDataBlock{text.data(), uint32_t(text.size())}, &pool, 2048};
    SplineAnimationComponent component;
    qetest::QeComponentProps props;
    qetest::QeTableResolver resolver;
    QeComponentFactoryList factories;

    QEerrno initialise() { return component.initialise(props.context, resolver); }
};

} // namespace

TEST(SplineAnimationComponent, ReadsItsDocumentAndEvaluatesTheSplineYUp)
{
    SplineObject object;
    // The document is found through the id given in the SplineAsset property, so the two must use
    // the same key.
    object.resolver.assets[kSplineId] = &object.document;
    object.props.setU64("SplineAsset", kSplineId).set("Interpolation", qeValueTypeShortName(), "linear");
    ASSERT_EQ(object.initialise(), QE_OK);
    const game::PathSpline& spline = object.component.getSpline();
    ASSERT_EQ(spline.getPointCount(), 3u);
    EXPECT_EQ(spline.getInterpolation(), game::PathSpline::kLinear);
    // Three knots put the middle one at 0.5.
    QeVector4 middle = {};
    spline.evaluate(0.5f, &middle);
    EXPECT_FLOAT_EQ(middle.x, 4.0f);
    EXPECT_FLOAT_EQ(middle.y, 1.0f);  // the knot's z
    EXPECT_FLOAT_EQ(middle.z, -2.0f); // minus the knot's y
    EXPECT_EQ(object.component.getSplineAsset(), kSplineId);
}

TEST(SplineAnimationComponent, MissingPropertiesOrDocumentFailTheBuild)
{
    struct Case {
        const char* what;
        bool asset, interpolation, documentThere;
        QEerrno expected;
    };
    // The first three cases have the document in place, so only the missing property can fail
    // them, with QE_ENOATTR. The last has both properties and no document, and the failed lookup
    // gives QE_ENOENT.
    const Case cases[] = {
        {"no SplineAsset", false, true, true, QE_ENOATTR},
        {"no Interpolation", true, false, true, QE_ENOATTR},
        {"neither", false, false, true, QE_ENOATTR},
        {"an id naming nothing", true, true, false, QE_ENOENT},
    };
    for (const Case& c : cases) {
        // A new object for each case, so no property or spline is left over from the one before.
        SplineObject object;
        if (c.documentThere)
            object.resolver.assets[kSplineId] = &object.document;
        if (c.asset)
            object.props.setU64("SplineAsset", kSplineId);
        if (c.interpolation)
            object.props.set("Interpolation", qeValueTypeShortName(), "catmull rom");
        EXPECT_EQ(object.initialise(), c.expected) << c.what;
        // A failed build must leave the spline empty, not partly loaded.
        EXPECT_EQ(object.component.getSpline().getPointCount(), 0u) << c.what;
    }
}

TEST(SplineAnimationComponent, RegistersUnderItsShortName)
{
    QeTestPool pool;
    QeComponentFactoryList list;
    ASSERT_EQ(game::registerSplineAnimationComponentType(list, pool), QE_OK);
    QeComponentFactory* factory = list.find("SplineAnimation");
    ASSERT_NE(factory, nullptr);
    QeGameComponent* made = factory->create();
    ASSERT_NE(made, nullptr);
    // Compares the address of the type information, which tells that the factory made this very
    // type and not just some component.
    EXPECT_EQ(made->getTypeInfo(), &SplineAnimationComponent::typeInfo);
    // The component goes back through the factory that created it.
    EXPECT_EQ(factory->destroy(made), QE_OK);
    // Counted while the factory list still exists, so at this point neither the component nor its
    // registration may hold anything from the pool.
    EXPECT_EQ(pool.getLiveCount(), 0);
}
