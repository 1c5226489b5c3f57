// The HUD's control classes in registration order: type code, class name, the short name its type
// record keeps, the parent and the instance pool of each, with the registration of every class
// that is built.
#include "osd/controls/OsdControlTable.h"

#include "base/core/QeObjectTypeInfo.h"
#include "osd/controls/OsdControlsBadges.h"
#include "osd/controls/OsdControlsBoard.h"
#include "osd/controls/OsdControlsGauges.h"
#include "osd/controls/OsdControlsMarkers.h"
#include "osd/controls/OsdControlsMessages.h"
#include "osd/controls/OsdControlsPills.h"
#include "osd/controls/OsdControlsRace.h"
#include "osd/controls/OsdControlsScoring.h"
#include "osd/controls/OsdControlsTeam.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/ControlTable.h"
#include "ui/controls/MarshalFactory.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"
#include "architecture/high_level/ui/QeUIFactory.h"

namespace game {

using qevo::qeFourCC;

namespace {

// Registers the HUD's control classes with the UI system by one of two routes. With a UI module,
// registerOsdControls wraps the rows of kOsdControls in a ControlTable and has it register them
// all. Without one, addOsdControlFactories walks kBuiltControls, and addFactory makes one factory
// per class from the owner's allocator and hands it to the registry. The two lists name the same
// 98 classes in different orders, and neither is derived from the other. registerOsdMarshal is a
// separate step that registers the HUD's marshal class under its name.
const ui::ControlRow kOsdControls[] = {
    {qeFourCC("OSDC"), "OsdControl", "OsdControl", "UIControl", 0, &ui::registerControlClass<OsdControl>},
    {qeFourCC("OSDP"), "OsdControlPause", "OsdControlPause", "OsdControl", 0, &ui::registerControlClass<OsdControlPause>},
    {qeFourCC("OPLC"), "OsdControlLeftPill", "OsdControlLeftPill", "OsdControl", 0, &ui::registerControlClass<OsdControlLeftPill>},
    {qeFourCC("OPLT"), "OsdControlLeftPillText", "OsdControlLeftPillText", "OsdControl", 0, &ui::registerControlClass<OsdControlLeftPillText>},
    {qeFourCC("OPLP"), "OsdControlLeftPillBg", "OsdControlLeftPillBg", "OsdControl", 0, &ui::registerControlClass<OsdControlLeftPillBg>},
    {qeFourCC("OPRC"), "OsdControlRightPill", "OsdControlRightPill", "OsdControl", 0, &ui::registerControlClass<OsdControlRightPill>},
    {qeFourCC("OPRP"), "OsdControlRightPillBg", "OsdControlRightPillBg", "OsdControl", 0, &ui::registerControlClass<OsdControlRightPillBg>},
    {qeFourCC("OPRG"), "OsdControlRightPillGroup", "OsdControlRightPillGroup", "OsdControl", 0, &ui::registerControlClass<OsdControlRightPillGroup>},
    {qeFourCC("OPRI"), "OsdControlRightPillImage", "OsdControlRightPillImage", "OsdControl", 0, &ui::registerControlClass<OsdControlRightPillImage>},
    {qeFourCC("OPRT"), "OsdControlRightPillText", "OsdControlRightPillText", "OsdControl", 0, &ui::registerControlClass<OsdControlRightPillText>},
    {qeFourCC("OMSC"), "OsdControlMessageSystem", "OsdControlMessageSystem", "OsdControl", 0, &ui::registerControlClass<OsdControlMessageSystem>},
    {qeFourCC("OMSO"), "OsdControlMessageSystemObject", "OsdControlMessageSystemObject", "OsdControl", 0, &ui::registerControlClass<OsdControlMessageSystemObject>},
    {qeFourCC("OMSA"), "OsdControlMessageSystemAnim", "OsdControlMessageSystemAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlMessageSystemAnim>},
    {qeFourCC("OMST"), "OsdControlMessageSystemText", "OsdControlMessageSystemText", "OsdControl", 0, &ui::registerControlClass<OsdControlMessageSystemText>},
    {qeFourCC("ORLC"), "OsdControlRacingLine", "OsdControlRacingLine", "OsdControl", 0, &ui::registerControlClass<OsdControlRacingLine>},
    {qeFourCC("ORLO"), "OsdControlRacingLineObject", "OsdControlRacingLineObject", "OsdControl", 0, &ui::registerControlClass<OsdControlRacingLineObject>},
    {qeFourCC("ORLA"), "OsdControlRacingLineAnim", "OsdControlRacingLineAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlRacingLineAnim>},
    {qeFourCC("ORLT"), "OsdControlRacingLineText", "OsdControlRacingLineText", "OsdControl", 0, &ui::registerControlClass<OsdControlRacingLineText>},
    {qeFourCC("OTIC"), "OsdControlTeamIcon", "OsdControlTeamIcon", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamIcon>},
    {qeFourCC("OTIN"), "OsdControlTeamIconNode", "OsdControlTeamIconNode", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamIconNode>},
    {qeFourCC("OSFC"), "OsdControlScreenFade", "OsdControlScreenFade", "OsdControl", 0, &ui::registerControlClass<OsdControlScreenFade>},
    {qeFourCC("OWPC"), "ui::OsdControlPowerupWarningBase", "OsdPowerupWarning", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPowerupWarningBase>},
    {qeFourCC("OCPW"), "ui::OsdControlPowerupWarning", "OsdPowerupWarning", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPowerupWarning>},
    {qeFourCC("OPWR"), "ui::OsdControlPowerupWarningRing", "OsdPowerupWarnRing", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPowerupWarningRing>},
    {qeFourCC("OPWI"), "ui::OsdControlPowerupWarningIcon", "OsdPowerupWarnIcon", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPowerupWarningIcon>},
    {qeFourCC("OPIC"), "OsdControlPowerup", "OsdControlPowerup", "OsdControl", 0, &ui::registerControlClass<OsdControlPowerup>},
    {qeFourCC("OPII"), "OsdControlPowerupIcon", "OsdControlPowerupIcon", "OsdControl", 0, &ui::registerControlClass<OsdControlPowerupIcon>},
    {qeFourCC("OSLC"), "OsdControlStartingLights", "OsdControlStartingLights", "OsdControl", 0, &ui::registerControlClass<OsdControlStartingLights>},
    {qeFourCC("OSLO"), "OsdControlStartingLightsObject", "OsdControlStartingLightsObject", "OsdControl", 0, &ui::registerControlClass<OsdControlStartingLightsObject>},
    {qeFourCC("OSLA"), "OsdControlStartingLightsAnim", "OsdControlStartingLightsAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlStartingLightsAnim>},
    {qeFourCC("OPBC"), "OsdControlProgressBar", "OsdControlProgressBar", "OsdControl", 0, &ui::registerControlClass<OsdControlProgressBar>},
    {qeFourCC("OPBN"), "OsdControlProgressBarNode", "OsdControlProgressBarNode", "OsdControl", 0, &ui::registerControlClass<OsdControlProgressBarNode>},
    {qeFourCC("OPBS"), "OsdControlProgressBarSafetyCar", "OsdControlProgressBarSafetyCar", "OsdControl", 0, &ui::registerControlClass<OsdControlProgressBarSafetyCar>},
    {qeFourCC("OPBO"), "OsdControlProgressBarObject", "OsdControlProgressBarObject", "OsdControl", 0, &ui::registerControlClass<OsdControlProgressBarObject>},
    {qeFourCC("OPBZ"), "OsdControlProgressBarAiDot", "OsdControlProgressBarAiDot", "OsdControlProgressBarObject", 0, &ui::registerControlClass<OsdControlProgressBarAiDot>},
    {qeFourCC("OPBX"), "OsdControlProgressBarBigHead", "OsdControlProgressBarBigHead", "OsdControlProgressBarObject", 0, &ui::registerControlClass<OsdControlProgressBarBigHead>},
    {qeFourCC("OPBY"), "OsdControlProgressBarSmallHead", "OsdControlProgressBarSmallHead", "OsdControlProgressBarObject", 0, &ui::registerControlClass<OsdControlProgressBarSmallHead>},
    {qeFourCC("OPBI"), "OsdControlProgressBarIcon", "OsdControlProgressBarIcon", "OsdControl", 75, &ui::registerControlClass<OsdControlProgressBarIcon>},
    {qeFourCC("OIDC"), "OsdControlIngameIdBase", "OsdControlIngameIdBase", "OsdControl", 0, &ui::registerControlClass<OsdControlIngameIdBase>},
    {qeFourCC("OSID"), "OsdControlIngameId", "OsdIngameIdentification", "OsdControl", 0, &ui::registerControlClass<OsdControlIngameId>},
    {qeFourCC("OIDP"), "OsdControlIngameIdPin", "OsdIngameIdPin", "OsdControl", 0, &ui::registerControlClass<OsdControlIngameIdPin>},
    {qeFourCC("OIDT"), "OsdControlIngameIdText", "OsdIngameIdText", "OsdControl", 0, &ui::registerControlClass<OsdControlIngameIdText>},
    {qeFourCC("OIDI"), "OsdControlIngameIdIcon", "OsdControlIngameIdIcon", "OsdControl", 0, &ui::registerControlClass<OsdControlIngameIdIcon>},
    {qeFourCC("OIDB"), "OsdControlIngameIdTextBg", "OsdIngameIdTextBg", "OsdControl", 100, &ui::registerControlClass<OsdControlIngameIdTextBg>},
    {qeFourCC("OABC"), "OsdControlAwardBadges", "OsdControlAwardBadges", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadges>},
    {qeFourCC("OABN"), "OsdControlAwardBadgesNode", "OsdControlAwardBadgesNode", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadgesNode>},
    {qeFourCC("OABO"), "OsdControlAwardBadgesObject", "OsdControlAwardBadgesObject", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadgesObject>},
    {qeFourCC("OABA"), "OsdControlAwardBadgesAnim", "OsdControlAwardBadgesAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadgesAnim>},
    {qeFourCC("OABI"), "OsdControlAwardBadgesImage", "OsdControlAwardBadgesImage", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadgesImage>},
    {qeFourCC("OABT"), "OsdControlAwardBadgesText", "OsdControlAwardBadgesText", "OsdControl", 0, &ui::registerControlClass<OsdControlAwardBadgesText>},
    {qeFourCC("OLPC"), "OsdControlLivePosition", "OsdControlLivePosition", "OsdControl", 0, &ui::registerControlClass<OsdControlLivePosition>},
    {qeFourCC("OLPN"), "OsdControlLivePositionNode", "OsdControlLivePositionNode", "OsdControl", 0, &ui::registerControlClass<OsdControlLivePositionNode>},
    {qeFourCC("OLPO"), "OsdControlLivePositionObject", "OsdControlLivePositionObject", "OsdControl", 0, &ui::registerControlClass<OsdControlLivePositionObject>},
    {qeFourCC("OLPT"), "OsdControlLivePositionText", "OsdControlLivePositionText", "OsdControl", 240, &ui::registerControlClass<OsdControlLivePositionText>},
    {qeFourCC("OLPB"), "OsdControlLivePositionBackground", "OsdControlLivePositionBackground", "OsdControl", 195, &ui::registerControlClass<OsdControlLivePositionBackground>},
    {qeFourCC("OLPS"), "OsdControlLivePositionStacker", "OsdControlLivePositionStacker", "OsdControl", 290, &ui::registerControlClass<OsdControlLivePositionStacker>},
    {qeFourCC("OLPD"), "OsdControlLivePositionDriver", "OsdControlLivePositionDriver", "OsdControl", 290, &ui::registerControlClass<OsdControlLivePositionDriver>},
    {qeFourCC("OTMC"), "OsdControlTeamModifier", "OsdControlTeamModifier", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamModifier>},
    {qeFourCC("OTMO"), "OsdControlTeamModifierObject", "OsdControlTeamModifierObject", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamModifierObject>},
    {qeFourCC("OTMI"), "OsdControlTeamModifierIcon", "OsdControlTeamModifierIcon", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamModifierIcon>},
    {qeFourCC("OTMT"), "OsdControlTeamModifierText", "OsdControlTeamModifierText", "OsdControl", 0, &ui::registerControlClass<OsdControlTeamModifierText>},
    {qeFourCC("OPWC"), "ui::OsdControlPitWarning", "OsdPitWarning", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPitWarning>},
    {qeFourCC("OPWA"), "ui::OsdControlPitWarningAnimation", "OsdControlPitWarningAnimation", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPitWarningAnimation>},
    {qeFourCC("OPWV"), "ui::OsdControlPitWarningVisibility", "OsdControlPitWarningVisibility", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlPitWarningVisibility>},
    {qeFourCC("OCFR"), "OsdControlFuel", "OsdControlFuel", "OsdControl", 0, &ui::registerControlClass<OsdControlFuel>},
    {qeFourCC("OCFO"), "OsdControlFuelOverlay", "OsdControlFuelOverlay", "OsdControl", 0, &ui::registerControlClass<OsdControlFuelOverlay>},
    {qeFourCC("OCFP"), "OsdControlFuelParameter", "OsdControlFuelParameter", "OsdControl", 0, &ui::registerControlClass<OsdControlFuelParameter>},
    {qeFourCC("OCFG"), "OsdControlFuelGeometry", "OsdControlFuelBackground", "OsdControl", 0, &ui::registerControlClass<OsdControlFuelGeometry>},
    {qeFourCC("OKSC"), "OsdControlKingOfScreen", "OsdControlKingOfScreen", "OsdControl", 0, &ui::registerControlClass<OsdControlKingOfScreen>},
    {qeFourCC("OKSL"), "OsdControlKingOfScreenLevel", "OsdControlKingOfTheScreenLevel", "OsdControl", 0, &ui::registerControlClass<OsdControlKingOfScreenLevel>},
    {qeFourCC("OTTC"), "OsdControlTimeTrial", "OsdControlTimeTrial", "OsdControl", 0, &ui::registerControlClass<OsdControlTimeTrial>},
    {qeFourCC("OTTO"), "OsdControlTimeTrialObject", "OsdControlTimeTrialObject", "OsdControl", 0, &ui::registerControlClass<OsdControlTimeTrialObject>},
    {qeFourCC("OTTP"), "OsdControlTimeTrialPill", "OsdControlTimeTrialPill", "OsdControl", 0, &ui::registerControlClass<OsdControlTimeTrialPill>},
    {qeFourCC("OTTA"), "OsdControlTimeTrialAnim", "OsdControlTimeTrialAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlTimeTrialAnim>},
    {qeFourCC("OTTT"), "OsdControlTimeTrialText", "OsdControlTimeTrialText", "OsdControl", 0, &ui::registerControlClass<OsdControlTimeTrialText>},
    {qeFourCC("OSWG"), "ui::OsdControlScoringWidgetGlobal", "OsdScoringWidgetGlobal", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetGlobal>},
    {qeFourCC("OSWA"), "ui::OsdControlScoringWidgetAnimation", "OsdControlScoringWidgetAnimation", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetAnimation>},
    {qeFourCC("OSWO"), "ui::OsdControlScoringWidgetOrbit", "OsdScoringWidgetOrbit", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetOrbit>},
    {qeFourCC("OWOT"), "ui::OsdControlScoringWidgetOrbitText", "OsdControlScoringWidgetOrbitText", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetOrbitText>},
    {qeFourCC("OWOR"), "ui::OsdControlScoringWidgetOrbitRing", "OsdControlScoringWidgetOrbitRing", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetOrbitRing>},
    {qeFourCC("OWOA"), "ui::OsdControlScoringWidgetOrbitTextAnimation", "OsdControlScoringWidgetOrbitTextAnimation", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetOrbitTextAnimation>},
    {qeFourCC("OWOG"), "ui::OsdControlScoringWidgetOrbitGate", "OsdControlScoringWidgetOrbitGate", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetOrbitGate>},
    {qeFourCC("OWGC"), "ui::OsdControlScoringWidgetGateColour", "OsdControlScoringWidgetGateColour", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetGateColour>},
    {qeFourCC("OWER"), "ui::OsdControlScoringWidgetRampTimer", "OsdControlScoringWidgetRampTimer", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlScoringWidgetRampTimer>},
    {qeFourCC("OSFT"), "ui::OsdControlFlyingText", "OsdControlFlyingText", "OsdControl", 0, &ui::registerControlClass<ui::OsdControlFlyingText>},
    {qeFourCC("OSFI"), "ui::OsdControlFlyingTextInstance", "OsdControlFlyingTextInstance", "OsdControlFlyingTextInstanceBase", 0, &ui::registerControlClass<ui::OsdControlFlyingTextInstance>},
    {qeFourCC("OSFA"), "ui::OsdControlFlyingTextAnimation", "OsdControlFlyingTextAnimation", "OsdControlFlyingTextInstanceBase", 0, &ui::registerControlClass<ui::OsdControlFlyingTextAnimation>},
    {qeFourCC("OSFS"), "ui::OsdControlFlyingTextString", "OsdControlScoringWidgetCenterText", "OsdControlFlyingTextInstanceBase", 0, &ui::registerControlClass<ui::OsdControlFlyingTextString>},
    {qeFourCC("OBRC"), "OsdControlBadgeResults", "OsdControlBadgeResults", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResults>},
    {qeFourCC("OBRN"), "OsdControlBadgeResultsNode", "OsdControlBadgeResultsNode", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsNode>},
    {qeFourCC("OBRZ"), "OsdControlBadgeResultsMainAnim", "OsdControlBadgeResultsMainAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsMainAnim>},
    {qeFourCC("OBRY"), "OsdControlBadgeResultsMainText", "OsdControlBadgeResultsMainText", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsMainText>},
    {qeFourCC("OBRO"), "OsdControlBadgeResultsObject", "OsdControlBadgeResultsObject", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsObject>},
    {qeFourCC("OBRA"), "OsdControlBadgeResultsAnim", "OsdControlBadgeResultsAnim", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsAnim>},
    {qeFourCC("OBRI"), "OsdControlBadgeResultsImage", "OsdControlBadgeResultsImage", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsImage>},
    {qeFourCC("OBRT"), "OsdControlBadgeResultsText", "OsdControlBadgeResultsText", "OsdControl", 0, &ui::registerControlClass<OsdControlBadgeResultsText>},
    {qeFourCC("OSCC"), "OsdControlSafetyCar", "OsdControlSafetyCar", "OsdControl", 0, &ui::registerControlClass<OsdControlSafetyCar>},
    {qeFourCC("OSCN"), "OsdControlSafetyCarNode", "OsdControlSafetyCarNode", "OsdControl", 0, &ui::registerControlClass<OsdControlSafetyCarNode>},
};

// Makes the factory for one control class and gives it to the registry. It is a template so that
// each instance has the same plain signature, which lets kBuiltControls hold them all as
// FactoryAdder pointers. It ends in one of three ways: no memory, with nothing added; refused by
// the registry, with the factory given back; or accepted, with the factory left alive for the
// registry to use.
template <class Control>
qevo::QEerrno addFactory(qevo::QeUIOwner& owner, qevo::QeUIFactoryRegistry& registry)
{
    // The factory's memory comes from the owner's allocator, so that allocator has to outlive the
    // registry's use of the factory. The owner itself is passed on as well. The last argument is 0
    // for every class: the pool column of kOsdControls is not read on this route, so the 75 in the
    // OPBI row has no effect on what is made here.
    auto* factory = qevo::qeNewFromPool<ui::QeUIControlFactory<Control>>(&owner.getAllocator(), &owner, 0u);
    // Running out of memory is reported as an ordinary refusal. The registry has not been touched
    // at this point, so there is nothing to undo.
    if (factory == nullptr)
        return qevo::QE_ENOMEM;
    // The answer is kept in a local because it is needed twice: to decide whether the factory must
    // be given back, and then as the result, after the factory may already be gone.
    const qevo::QEerrno err = registry.add(factory);
    // A refused factory is referenced by nobody else, so it is returned here, to the same
    // allocator it was taken from; without this each refusal would leak one factory. An accepted
    // one must not be deleted here, since the registry now holds the pointer.
    if (err != qevo::QE_OK)
        qevo::qeDeleteFromPool(&owner.getAllocator(), factory);
    // Passes on the registry's own error unchanged, so a caller can tell a refusal from QE_ENOMEM
    // unless the registry answers with that code too.
    return err;
}

// The HUD's data source for marshalled values. It overrides nothing but its name, so every other
// behaviour is the one inherited from QeUIDataSource. A HUD control that needs live values has to
// take them from its record, as the badge controls do through resolve and parentRecord; a getter
// added here would change the answer for everything bound through this marshal.
class OsdMarshalDefault final : public qevo::QeUIDataSource {
public:
    // Returns the same text that registerOsdMarshal registers the class under. The two literals
    // are separate, so a rename has to change both to keep them equal.
    const char* typeName() const override { return "OsdMarshalDefault"; }
};

// The common signature of the addFactory instances. A plain function pointer is enough because the
// class is fixed by the template argument and everything else an adder needs arrives through its
// two parameters, so the table below carries no state.
typedef qevo::QEerrno (*FactoryAdder)(qevo::QeUIOwner& owner, qevo::QeUIFactoryRegistry& registry);
// The classes for the route without a UI module, in the order their factories are added. That
// order is not the one of kOsdControls: OsdControlScreenFade is sixth here and twenty-first there,
// so an index into one list means nothing in the other. A new control needs a row above and an
// entry here, because nothing ties the lists together at compile time; with only one of them the
// class would be registered on one route and absent on the other. An entry here carries no type
// code, name, parent or pool.
const FactoryAdder kBuiltControls[] = {
    &addFactory<OsdControl>,
    &addFactory<OsdControlPause>,
    &addFactory<OsdControlLeftPillText>,
    &addFactory<OsdControlRightPillGroup>,
    &addFactory<OsdControlRightPillText>,
    &addFactory<OsdControlScreenFade>,
    &addFactory<OsdControlStartingLights>,
    &addFactory<OsdControlStartingLightsObject>,
    &addFactory<OsdControlStartingLightsAnim>,
    &addFactory<OsdControlTimeTrial>,
    &addFactory<OsdControlTimeTrialObject>,
    &addFactory<OsdControlTimeTrialAnim>,
    &addFactory<OsdControlTimeTrialText>,
    &addFactory<OsdControlTimeTrialPill>,
    &addFactory<OsdControlAwardBadges>,
    &addFactory<OsdControlAwardBadgesNode>,
    &addFactory<OsdControlAwardBadgesObject>,
    &addFactory<OsdControlAwardBadgesAnim>,
    &addFactory<OsdControlAwardBadgesImage>,
    &addFactory<OsdControlAwardBadgesText>,
    &addFactory<OsdControlBadgeResults>,
    &addFactory<OsdControlBadgeResultsNode>,
    &addFactory<OsdControlBadgeResultsMainAnim>,
    &addFactory<OsdControlBadgeResultsMainText>,
    &addFactory<OsdControlBadgeResultsObject>,
    &addFactory<OsdControlBadgeResultsAnim>,
    &addFactory<OsdControlBadgeResultsImage>,
    &addFactory<OsdControlBadgeResultsText>,
    &addFactory<OsdControlSafetyCar>,
    &addFactory<OsdControlSafetyCarNode>,
    &addFactory<OsdControlLivePosition>,
    &addFactory<OsdControlLivePositionNode>,
    &addFactory<OsdControlLivePositionObject>,
    &addFactory<OsdControlLivePositionText>,
    &addFactory<OsdControlLivePositionBackground>,
    &addFactory<OsdControlLivePositionStacker>,
    &addFactory<OsdControlLivePositionDriver>,
    &addFactory<OsdControlProgressBar>,
    &addFactory<OsdControlProgressBarNode>,
    &addFactory<OsdControlProgressBarSafetyCar>,
    &addFactory<OsdControlProgressBarObject>,
    &addFactory<OsdControlProgressBarAiDot>,
    &addFactory<OsdControlProgressBarBigHead>,
    &addFactory<OsdControlProgressBarSmallHead>,
    &addFactory<OsdControlProgressBarIcon>,
    &addFactory<OsdControlTeamIcon>,
    &addFactory<OsdControlTeamIconNode>,
    &addFactory<OsdControlTeamModifier>,
    &addFactory<OsdControlTeamModifierObject>,
    &addFactory<OsdControlTeamModifierIcon>,
    &addFactory<OsdControlTeamModifierText>,
    &addFactory<OsdControlLeftPill>,
    &addFactory<OsdControlLeftPillBg>,
    &addFactory<OsdControlRightPill>,
    &addFactory<OsdControlRightPillBg>,
    &addFactory<OsdControlMessageSystem>,
    &addFactory<OsdControlMessageSystemAnim>,
    &addFactory<OsdControlMessageSystemObject>,
    &addFactory<OsdControlMessageSystemText>,
    &addFactory<OsdControlFuel>,
    &addFactory<OsdControlFuelOverlay>,
    &addFactory<OsdControlFuelParameter>,
    &addFactory<OsdControlFuelGeometry>,
    &addFactory<OsdControlKingOfScreen>,
    &addFactory<OsdControlKingOfScreenLevel>,
    &addFactory<OsdControlRacingLine>,
    &addFactory<OsdControlRacingLineObject>,
    &addFactory<OsdControlRacingLineAnim>,
    &addFactory<OsdControlRacingLineText>,
    &addFactory<OsdControlPowerup>,
    &addFactory<OsdControlPowerupIcon>,
    &addFactory<ui::OsdControlPowerupWarningBase>,
    &addFactory<ui::OsdControlPowerupWarning>,
    &addFactory<ui::OsdControlPowerupWarningIcon>,
    &addFactory<ui::OsdControlPowerupWarningRing>,
    &addFactory<OsdControlIngameIdBase>,
    &addFactory<OsdControlIngameId>,
    &addFactory<OsdControlIngameIdPin>,
    &addFactory<OsdControlIngameIdText>,
    &addFactory<OsdControlIngameIdIcon>,
    &addFactory<OsdControlIngameIdTextBg>,
    &addFactory<ui::OsdControlPitWarning>,
    &addFactory<ui::OsdControlPitWarningAnimation>,
    &addFactory<ui::OsdControlPitWarningVisibility>,
    &addFactory<OsdControlRightPillImage>,
    &addFactory<ui::OsdControlScoringWidgetGlobal>,
    &addFactory<ui::OsdControlScoringWidgetAnimation>,
    &addFactory<ui::OsdControlScoringWidgetOrbit>,
    &addFactory<ui::OsdControlScoringWidgetOrbitText>,
    &addFactory<ui::OsdControlScoringWidgetOrbitRing>,
    &addFactory<ui::OsdControlScoringWidgetOrbitTextAnimation>,
    &addFactory<ui::OsdControlScoringWidgetOrbitGate>,
    &addFactory<ui::OsdControlScoringWidgetGateColour>,
    &addFactory<ui::OsdControlScoringWidgetRampTimer>,
    &addFactory<ui::OsdControlFlyingText>,
    &addFactory<ui::OsdControlFlyingTextInstance>,
    &addFactory<ui::OsdControlFlyingTextAnimation>,
    &addFactory<ui::OsdControlFlyingTextString>,
};

} // namespace

// Gives access to the rows without exposing the array, whose name is local to this source. The
// count is written without a check, so the caller must pass a valid pointer. It is worked out from
// the array's size, the whole divided by one row, which gives 98 now and follows by itself when
// rows are added or removed.
const ui::ControlRow* osdControlRows(uint32_t* count)
{
    *count = uint32_t(sizeof(kOsdControls) / sizeof(kOsdControls[0]));
    // The array has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it. The rows are const and shared by all callers.
    return kOsdControls;
}

// The route for a program that has the UI module. It does not use kBuiltControls or addFactory:
// each row carries its own registration function, and the table works from the rows alone. The
// module is used only for the call and is not stored here, while the table built on the first call
// stays.
uint32_t registerOsdControls(qevo::QeUIModule& module)
{
    uint32_t count = 0;
    // Goes through the public accessor so that the rows registered here and the rows handed to
    // other callers are the same array with the same count.
    const ui::ControlRow* rows = osdControlRows(&count);
    // Being a local static, the table is built on the first call only, and later calls reuse it.
    // That is sound because the rows and the count are the same each time. It also means the table
    // outlives this function, so a pointer to it kept during registration does not dangle, which
    // it would if the table were an ordinary local.
    static ui::ControlTable table(rows, count); // kept for the registry listing
    // Runs on every call, unlike the construction above, so calling this function twice sends all
    // the rows to the given module twice.
    return table.registerAll(module);
}

} // namespace game

namespace game {

// Independent of the control registration: it touches neither the rows nor the factories, and a
// failure here is not included in the number registerOsdControls returns. The caller has to look
// at this result separately.
qevo::QEerrno registerOsdMarshal(qevo::QeUIModule& module)
{
    // The class is given as a template argument and the name as text, so the compiler does not
    // check that they belong together.
    return ui::registerMarshalClass<OsdMarshalDefault>(module, "OsdMarshalDefault");
}

// The route for a program without a UI module. Each adder is tried once, in table order, and a
// failure does not end the loop, so one refused class leaves the others usable. The sum tells how
// many failed but not which ones or why. Factories added before a failure stay in the registry;
// nothing is rolled back. The result is 0 when all 98 were added and 98 when none was, for
// instance when the allocator has no room for even one factory.
uint32_t addOsdControlFactories(qevo::QeUIOwner& owner, qevo::QeUIFactoryRegistry& registry)
{
    uint32_t refused = 0;
    // The comparison and the choice of 1 or 0 are made before the addition, so the error code
    // itself is never added to the sum. If the third adder answers QE_ENOMEM and the tenth is
    // refused by the registry, the sum goes from 0 to 1 to 2 while the other 96 classes are added
    // as usual.
    for (FactoryAdder add : kBuiltControls)
        refused += add(owner, registry) != qevo::QE_OK ? 1u : 0u;
    // A result other than 0 means that some classes have no factory from this call; it is a count
    // and must not be read as a QEerrno.
    return refused;
}

} // namespace game
