// The front end's control table and its listing.
#include "ui/controls/ControlTable.h"

#include "architecture/high_level/ui/QeUIFactory.h"
#include "base/core/QeTrace.h"
#include "base/core/values/QeValueType.h"
#include "gameplay/players/DriverSelectControl.h"
#include "engine/systems/services/QeUIModule.h"
#include "ui/controls/AgentBlocker.h"
#include "ui/controls/BootDecisions.h"
#include "ui/controls/CareerControls.h"
#include "ui/controls/ChampionshipSelectControls.h"
#include "ui/controls/ContentPackControls.h"
#include "ui/controls/ControlFactory.h"
#include "ui/controls/DriverSelectControls.h"
#include "ui/controls/EventDefinitionControls.h"
#include "ui/controls/EventControls.h"
#include "ui/controls/FxEmitter.h"
#include "ui/controls/HelpTextControls.h"
#include "ui/controls/LeaderboardControls.h"
#include "ui/controls/MultiUserControls.h"
#include "ui/controls/OptionsControls.h"
#include "ui/controls/PlayerListControls.h"
#include "ui/controls/PopupControls.h"
#include "ui/controls/RaceSideControls.h"
#include "ui/controls/ResultsControls.h"
#include "ui/controls/RichPresenceControl.h"
#include "ui/controls/ScreenFade.h"
#include "ui/controls/SequencerNode.h"
#include "ui/controls/SignInControls.h"
#include "ui/controls/SkipFE.h"
#include "ui/controls/SpawnPoint.h"
#include "ui/controls/StatsControls.h"
#include "ui/controls/TeamSelectControls.h"
#include "ui/controls/TimeTrialControls.h"
#include "ui/controls/UnlockStampControls.h"
#include "ui/controls/VideoPlayerControl.h"

#include <cstdio>

namespace ui {

using qevo::qeFourCC;

namespace {

// Registration order; the classes' registration functions join their rows as they are built.
const ControlRow kFrontEndControls[] = {
    {qeFourCC("PLES"), "PreLobbyEventSetup", "PLES", "QeUIControl", 0, nullptr},
    {qeFourCC("BFLS"), "BootFileLoadSync", "BootFileLoadSync", "QeUIControl", 0, &BootFileLoadSync::registerClass},
    {qeFourCC("RPAL"), "RemovePlayersApartFromLead", "RemovePlayersApartFromLead", "QeUIControl", 0, nullptr},
    {qeFourCC("AGDS"), "AllowGhostDownloads", "AGDL", "QeUIControl", 0, nullptr},
    {qeFourCC("DECL"), "DefineEventControl", "DefineEventControl", "QeUIControl", 0, &DefineEventControl::registerClass},
    {qeFourCC("ECDL"), "UIEventCardControl", "UIEventCardControl", "QeUIControl", 0, &UIEventCardControl::registerClass},
    {qeFourCC("FSFM"), "UIFullScreenControl", "UIFullScreenControl", "QeUIControl", 0, &UIFullScreenControl::registerClass},
    {qeFourCC("AVBT"), "ToggleAvatarButton", "ToggleAvatarButton", "QeUIButton", 0, &ToggleAvatarButton::registerClass},
    {qeFourCC("CCBT"), "StartChampionshipCareerButton", "StartChampionshipCareerButton", "QeUIButton", 0, &StartChampionshipCareerButton::registerClass},
    {qeFourCC("UIVP"), "QeUIVideoPlayer", "VideoPlayer", "QeUIControl", 0, &QeUIVideoPlayer::registerClass},
    {qeFourCC("SIGN"), "SignIn", "SignIn", "QeUIControl", 0, &SignIn::registerClass},
    {qeFourCC("RACE"), "Racing", "Racing", "QeUIControl", 0, &Racing::registerClass},
    {qeFourCC("AGBL"), "AgentBlocker", "AgentBlocker", "QeUIControl", 0, &AgentBlocker::registerClass},
    {qeFourCC("PRSL"), "ProfileSelect", "ProfileSelect", "QeUIControl", 0, &ProfileSelect::registerClass},
    {qeFourCC("SIPR"), "SignedInProfile", "SignedInProfile", "QeUILabel", 0, &SignedInProfile::registerClass},
    {qeFourCC("SFCN"), "SingleFireControl", "SingleFireControl", "QeUIControl", 0, &SingleFireControl::registerClass},
    {qeFourCC("GMBT"), "GameModeButton", "GameModeButton", "QeUIButton", 0, &GameModeButton::registerClass},
    {qeFourCC("GMDE"), "GameModeDecision", "GameModeDecision", "QeUIControl", 0, &GameModeDecision::registerClass},
    {qeFourCC("NMDE"), "NetworkModeDecision", "NetworkModeDecision", "QeUIControl", 0, nullptr},
    {qeFourCC("NJDE"), "NetworkJoinTypeDecision", "NetworkJoinTypeDecision", "QeUIControl", 0, nullptr},
    {qeFourCC("TSDE"), "TeamSizeDecision", "TeamSizeDecision", "QeUIControl", 0, &TeamSizeDecision::registerClass},
    {qeFourCC("ADGC"), "AdvantageGiftingControl", "AdvantageGiftingControl", "QeUIControl", 0, nullptr},
    {qeFourCC("AGDE"), "AdvantageGiftingDecision", "AdvantageGiftingDecision", "QeUIControl", 0, nullptr},
    {qeFourCC("NEWS"), "NewsFeedControl", "NewsFeedControl", "QeUIControl", 0, nullptr},
    {qeFourCC("NFBC"), "NewsFeedBarControl", "NewsFeedBarControl", "QeUIControl", 0, nullptr},
    {qeFourCC("RMDE"), "RaceModeDecision", "RaceModeDecision", "QeUIControl", 0, &RaceModeDecision::registerClass},
    {qeFourCC("SPDE"), "SpectatorDecision", "SpectatorDecision", "QeUIControl", 0, &SpectatorDecision::registerClass},
    {qeFourCC("SAVE"), "Save", "Save", "QeUIControl", 0, &Save::registerClass},
    {qeFourCC("NSYP"), "NetworkSyncPoint", "NetworkSyncPoint", "QeUIControl", 0, nullptr},
    {qeFourCC("JSBT"), "JoinSessionButton", "JoinSessionButton", "QeUIControl", 0, nullptr},
    {qeFourCC("PBBC"), "PopulateBlackboardControl", "populate_blackboard", "QeUIControl", 0, nullptr},
    {qeFourCC("SKIP"), "SkipFE", "SkipFE", "QeUIControl", 0, &SkipFE::registerClass},
    {qeFourCC("ERRH"), "InterruptPopupHandler", "ErrorHandler", "QeUIControl", 0, &InterruptPopupHandler::registerClass},
    {qeFourCC("POPI"), "PopupInterface", "PopupInterface", "QeUIControl", kPopupInterfaceBlocks, &PopupInterface::registerClass},
    {qeFourCC("POPU"), "Popup", "Popup", "QeUIControl", 0, &Popup::registerClass},
    {qeFourCC("LBFE"), "LeaderboardFetchEntry", "LBFetchEntry", "QeUIControl", 0, &LeaderboardFetchEntry::registerClass},
    {qeFourCC("LBPO"), "LeaderboardPopulateControl", "LBPopulate", "QeUIControl", 0, &LeaderboardPopulateControl::registerClass},
    {qeFourCC("LBLT"), "LeaderboardListControl", "LBList", "QeUIList", 0, &LeaderboardListControl::registerClass},
    {qeFourCC("PLPO"), "PlayerListPopulate", "PLPopulate", "QeUIControl", 0, &PlayerListPopulate::registerClass},
    {qeFourCC("PLSC"), "PlaylistSelectControl", "PlaylistSelect", "QeUINodeBase", 0, nullptr},
    {qeFourCC("GMNE"), "GoToNextEventDecision", "GoToNextEventDecision", "QeUIControl", 0, &GoToNextEventDecision::registerClass},
    {qeFourCC("CCGD"), "CustomChampionshipGrid", "ui::CustomChampionshipGrid", "QeUIGrid", 0,
     &CustomChampionshipGrid::registerClass},
    {qeFourCC("CUTG"), "CustomTypeToggle", "CustomTypeToggle", "QeUIToggle", 0, &CustomTypeToggle::registerClass},
    {qeFourCC("CTTC"), "CareerTeamTexture", "CareerTeamTexture", "QeUIButton", 0, &CareerTeamTexture::registerClass},
    {qeFourCC("SCBT"), "StartChampionshipButton", "StartChampionshipButton", "QeUIButton", 0, &StartChampionshipButton::registerClass},
    {qeFourCC("LPLT"), "LobbyPlayerListControl", "LobButHandler", "QeUIList", 0, nullptr},
    {qeFourCC("LRBT"), "LobbyReadyButton", "LobbyReadyButton", "QeUIButton", 0, nullptr},
    {qeFourCC("LTSH"), "LobbyTeamSelectHandler", "LobbyTeamSelectHandler", "QeUIControl", 0, nullptr},
    {qeFourCC("TSCN"), "TeamSelectControl", "TeamSelectControl", "MultiUserGrid", 0, &TeamSelectControl::registerClass},
    {qeFourCC("TSPL"), "TeamSelectPlayerControl", "TeamSelectPlayerControl", "QeUIControl", kTeamSelectPlayerBlocks,
     &TeamSelectPlayerControl::registerClass},
    {qeFourCC("PRTY"), "PartyDecision", "PartyDecision", "QeUIControl", 0, &PartyDecision::registerClass},
    {qeFourCC("SDST"), "DriverSelectControl", "DriverSelectControl", "QeUIControl", 0, &game::DriverSelectControl::registerClass},
    {qeFourCC("DSTT"), "DriverSelectTrioToggle", "DriverSelectTrioToggle", "MultiUserToggle", 0,
     &DriverSelectTrioToggle::registerClass},
    {qeFourCC("CDCT"), "UICountdownControl", "UICountdown", "QeUIDynamicLabel", 0, nullptr},
    {qeFourCC("GPPO"), "GamePlaylistsPopulateControl", "GPPopulate", "QeUIControl", 0, nullptr},
    {qeFourCC("FLLD"), "FileLoader", "FileLoader", "QeUIControl", 0, &FileLoader::registerClass},
    {qeFourCC("NOLP"), "NumberOfLocalPlayers", "NumberOfLocalPlayers", "QeUIControl", 0, &NumberOfLocalPlayers::registerClass},
    {qeFourCC("LIBT"), "LobbyInviteButton", "LobbyInviteButton", "QeUIButton", 0, nullptr},
    {qeFourCC("CNWA"), "CheckNetworkAvailable", "CheckNetworkAvailable", "QeUIControl", 0, nullptr},
    {qeFourCC("TIME"), "TimerControl", "UITimerControl", "QeUINodeBase", 0, &TimerControl::registerClass},
    {qeFourCC("RESC"), "ResultsControl", "UIResultsControl", "QeUIList", 0, &ResultsControl::registerClass},
    {qeFourCC("RTPC"), "ResultsTeamPill", "UIResultsTeamPill", "QeUIXAnimNode", 0, &ResultsTeamPill::registerClass},
    {qeFourCC("TTRC"), "TimeTrialResultsControl", "UITimeTrialResultsControl", "QeUIControl", 0, &TimeTrialResultsControl::registerClass},
    {qeFourCC("SEQU"), "SequencerControl", "Sequencer", "QeUIControl", 0, &SequencerNode::registerClass},
    {qeFourCC("RFMC"), "RaceFlowMessageControl", "RaceFlowMessage", "QeUIControl", 0, &RaceFlowMessageControl::registerClass},
    {qeFourCC("INCT"), "UIIxonetConnect", "IxoNetConnect", "QeUIControl", 0, nullptr},
    {qeFourCC("PWSI"), "PitwireSignin", "PitwireSignin", "QeUIControl", 0, nullptr},
    {qeFourCC("INSR"), "WorldwideStatsRequest", "WorldwideStatsRequest", "QeUIControl", 0, nullptr},
    {qeFourCC("HDMD"), "HDModeDecision", "HDModeDecision", "QeUIControl", 0, &HDModeDecision::registerClass},
    {qeFourCC("DLCW"), "DLCEnumerationWait", "DLCEnumWait", "QeUIControl", 0, &DLCEnumerationWait::registerClass},
    {qeFourCC("DMPR"), "DLCMarketplaceRead", "DLCMkplRead", "QeUIControl", 0, &DLCMarketplaceRead::registerClass},
    {qeFourCC("SPPT"), "SpawnPoint", "SpawnPoint", "QeUIControl", 0, &SpawnPoint::registerClass},
    {qeFourCC("MUKL"), "MultiUserKeyListener", "MultiUserKeyListener", "QeUIKeyListener", 0,
     &MultiUserKeyListener::registerClass},
    {qeFourCC("PIKL"), "PartyInviteKeyListener", "PartyInviteKeyListener", "MultiUserKeyListener", 0,
     &PartyInviteKeyListener::registerClass},
    {qeFourCC("MUBT"), "MultiUserButton", "MultiUserButton", "QeUIButton", 0, &MultiUserButton::registerClass},
    {qeFourCC("MUGD"), "MultiUserGrid", "MultiUserGrid", "QeUIGrid", 0, &MultiUserGrid::registerClass},
    {qeFourCC("MUTG"), "MultiUserToggle", "MultiUserToggle", "QeUIToggle", 0, &MultiUserToggle::registerClass},
    {qeFourCC("GMCT"), "CareerTeamToggle", "CareerTeamToggle", "QeUIControl", 0, &CareerTeamToggle::registerClass},
    {qeFourCC("PODE"), "PodiumDecision", "PodiumDecision", "QeUIControl", 0, &PodiumDecision::registerClass},
    {qeFourCC("HPTX"), "HelpText", "HelpText", "QeUIList", 0, &HelpText::registerClass},
    {qeFourCC("ITDE"), "InputTypeDecision", "InputTypeDecision", "QeUIControl", 0, &InputTypeDecision::registerClass},
    {qeFourCC("OPTS"), "OptionsControl", "OptsControl", "QeUIControl", 0, &OptionsControl::registerClass},
    {qeFourCC("DLCL"), "DLCControl", "DLCList", "QeUIList", 0, &DLCControl::registerClass},
    {qeFourCC("PCBT"), "ProfileCheckButton", "ProfileCheckButton", "QeUIButton", 0, &ProfileCheckButton::registerClass},
    {qeFourCC("HPTI"), "HelpTextInterface", "HelpTextInterface", "QeUIControl", 0, &HelpTextInterface::registerClass},
    {qeFourCC("SLIH"), "ScreenLoadInterruptHandler", "ScreenLoadInterruptHandler", "QeUIControl", 0,
     &ScreenLoadInterruptHandler::registerClass},
    {qeFourCC("RICH"), "RichPresenceControl", "UIRichPresenceControl", "QeUINodeBase", 0, &RichPresenceControl::registerClass},
    {qeFourCC("PBTG"), "PlayerBannerToggle", "PlayerBannerToggle", "QeUIToggle", 0,
     &PlayerBannerToggle::registerClass},
    {qeFourCC("FXEM"), "FxEmitter", "FxEmitter", "QeUIControl", 0, &FxEmitter::registerClass},
    {qeFourCC("CCCP"), "CCClassPicker", "CCClassPicker", "QeUIControl", 0, &CCClassPicker::registerClass},
    {qeFourCC("STAT"), "StatsControl", "StatsControl", "QeUINodeBase", 0, &StatsControl::registerClass},
    {qeFourCC("STLR"), "StatsListRow", "StatsListRow", "QeUIListRow", 0, &StatsListRow::registerClass},
    {qeFourCC("CORP"), "CustomOrPreset", "CustomOrPreset", "QeUIControl", 0, &CustomOrPreset::registerClass},
    {qeFourCC("UNST"), "UnlockStampControl", "UIUnlockStampControl", "QeUINodeBase", 0,
     &UnlockStampControl::registerClass},
    {qeFourCC("PIVA"), "PlayerIdViewportAnim", "UIPlayerIdViewportAnim", "QeUIXAnimNode", 0,
     &PlayerIdViewportAnim::registerClass},
    {qeFourCC("URMC"), "RaceModifierControl", "RaceModifierControl", "QeUIControl", 0, &RaceModifierControl::registerClass},
    {qeFourCC("BLUR"), "Blur", "Blur", "QeUIControl", 0, &Blur::registerClass},
    {qeFourCC("SILT"), "SingleUserListControl", "SingleUserList", "QeUIList", 0,
     &SingleUserListControl::registerClass},
    {qeFourCC("VACA"), "VoiceAgeCheckControl", "voice_age_check", "QeUIControl", 0, nullptr},
    {qeFourCC("TTPB"), "TimeTrialPostBestLap", "TTPostBstLap", "QeUIControl", 0, &TimeTrialPostBestLap::registerClass},
    {qeFourCC("UPBC"), "UiControlProgressBar", "UiControlProgressBar", "QeUIGroup", 0, nullptr},
    {qeFourCC("UPBN"), "UiControlProgressBarNode", "UiControlProgressBarNode", "QeUIGroup", 0, nullptr},
    {qeFourCC("UPBZ"), "UiControlProgressBarAiDot", "UiControlProgressBarAiDot", "UiControlProgressBarObject", 0, nullptr},
    {qeFourCC("UPBY"), "UiControlProgressBarSmallHead", "UiControlProgressBarSmallHead", "UiControlProgressBarObject", 0, nullptr},
    {qeFourCC("UPBX"), "UiControlProgressBarBigHead", "UiControlProgressBarBigHead", "UiControlProgressBarObject", 0, nullptr},
    {qeFourCC("UPBO"), "UiControlProgressBarObject", "UiControlProgressBarObject", "QeUIDynamicLabel", 0, nullptr},
    {qeFourCC("UPBI"), "UiControlProgressBarIcon", "UiControlProgressBarIcon", "QeUIDynamicLabel", 0, nullptr},
    {qeFourCC("SINV"), "ShowInvitesControl", "ShowInvitesControl", "QeUIControl", 0, nullptr},
    {qeFourCC("LOCA"), "LocaleDecision", "LocaleDecision", "QeUIControl", 0, &LocaleDecision::registerClass},
};

} // namespace

// Hands out the catalogue as a pointer and a length; `count` is written without a test, so it must
// point at storage. The length is computed from the array itself, so adding or removing a row
// needs no second edit here. Array order is registration order, since ControlTable walks the rows
// from index 0. A row's parent plays no part in that order: TSCN names MultiUserGrid as its parent
// and comes well before the MUGD row.
const ControlRow* frontEndControlRows(uint32_t* count)
{
    *count = static_cast<uint32_t>(sizeof(kFrontEndControls) / sizeof(kFrontEndControls[0]));
    // The array has static storage, so the pointer stays valid for the life of the program.
    // ControlTable relies on that, because it keeps the pointer and copies no rows.
    return kFrontEndControls;
}

// Turns a packed code back into text for the traces and for `describe`. The lowest byte becomes
// the first character, so "SAVE", held as 0x45564153, gives 0x53 'S', 0x41 'A', 0x56 'V' and 0x45
// 'E' in that order. Taking the buffer as a reference to char[5] makes the compiler reject an
// array of another size.
void formatTypeCode(uint32_t code, char (&out)[5])
{
    for (uint32_t i = 0; i < 4; ++i) {
        // Shifts of 0, 8, 16 and 24 bring each byte down in turn. The code is unsigned, so the
        // shift brings in zeros, and the mask leaves one byte before the cast.
        const char c = static_cast<char>((code >> (8 * i)) & 0xFF);
        out[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    // The loop fills only the four characters, and the callers print the result with %s, which
    // needs the terminator.
    out[4] = '\0';
}

// `registerControlClass` calls this on both of its failure paths: when no factory could be made,
// and when the registry refused one, which by then has been destroyed. It therefore takes the tag
// and the name as plain values and needs no factory. `className` goes straight to %s, so it must
// be a terminated string.
void traceRefusedRegistration(uint32_t tag, const char* className, qevo::QEerrno code)
{
    char text[5];
    formatTypeCode(tag, text);
    qevo::qeTraceChannel("UI", "Control class %s ('%s') was not registered: %d\n", className, text,
                         static_cast<int>(code));
}

// Keeps the caller's array by pointer, so the rows must outlive the table. The count is capped at
// the size of `results`, which every later loop and lookup relies on: with 200 rows passed in,
// only the first 128 are registered, listed or counted by `size`.
ControlTable::ControlTable(const ControlRow* tableRows, uint32_t rowCount)
    : rows(tableRows), count(rowCount < kMaxRows ? rowCount : kMaxRows)
{
    // Fills the whole array, including entries past `count`, so `resultAt` and `describe` read a
    // defined value even before `registerAll` has run.
    for (qevo::QEerrno& result : results)
        result = kNotBuilt;
}

// Goes through the rows once and does not stop at a refusal, so one class that fails leaves the
// later ones to be tried. Calling it again would run every registrar again and replace the kept
// results with those of the second attempt, so the listing would no longer show the first outcome.
// A return of 0 means that no registrar failed, not that every row has a factory.
uint32_t ControlTable::registerAll(qevo::QeUIModule& module)
{
    uint32_t refused = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // A row without a function must be skipped before the call below, which would otherwise go
        // through a null pointer. It leaves `refused` alone, so unbuilt classes do not look like
        // failures to the caller.
        if (rows[i].registrar == nullptr) {
            results[i] = kNotBuilt;
            continue;
        }
        // The row's block count becomes the size of the factory's pool: 770 for POPI and 180 for
        // TSPL, while 0 in the other rows leaves every control to the UI allocator. The registrar
        // traces its own refusal and destroys the refused factory, so only the code has to be kept
        // here.
        results[i] = rows[i].registrar(module, rows[i].blocks);
        // Any code other than QE_OK counts, including QE_ENOSYS coming from a registrar. That is
        // the same value as kNotBuilt, so `describe` lists such a row as "not registered" rather
        // than "refused", although it is counted here.
        if (results[i] != qevo::QE_OK)
            ++refused;
    }
    // Set once the walk is over, whatever the results were: it says that registration was
    // attempted, not that it succeeded. Until then `describe` does not report any row as
    // registered or refused.
    registered = true;
    return refused;
}

// Answers for a single row by its index in the table, not by its type code. Before `registerAll`
// each valid row gives kNotBuilt.
qevo::QEerrno ControlTable::resultAt(uint32_t row) const
{
    // An index at or past `count` gives QE_EINVAL without touching the array. A registrar can
    // return the same code for a valid row, so a caller that must tell the two apart should
    // compare the index with `size` first.
    return row < count ? results[row] : qevo::QE_EINVAL;
}

// Builds each line in a local buffer and passes it to `line`, which is called without a test and
// so must not be null. With a null registry the rows still show their kept results, but live
// counts read 0 and no refusals follow. The summary line is sent in every case, so even an empty
// table produces one line.
void ControlTable::describe(const qevo::QeUIFactoryRegistry* registry, ControlTableLine line, void* context) const
{
    // One buffer serves all the lines. A row at its nominal column widths takes 95 characters plus
    // at most 47 of state, 142 in all, and snprintf cuts anything longer than 191 instead of
    // overrunning.
    char text[192];
    char code[5];
    for (uint32_t i = 0; i < count; ++i) {
        const ControlRow& row = rows[i];
        formatTypeCode(row.code, code);
        // The longest state, "registered, 4294967295 live", has 27 characters.
        char state[48];
        // Looked up by type code on each listing, so the live count is current rather than the one
        // at registration. The result may be null, and the last branch below then prints 0.
        qevo::QeFactory* factory = registry != nullptr ? registry->find(row.code) : nullptr;
        // The order of the tests matters. A row that has not been through registration must be
        // caught first, since its result is still kNotBuilt and would otherwise print as
        // "refused". Within this branch a null registrar tells a class with no function from one
        // that was not registered. A row refused because its code was already taken stops at the
        // second test, so it does not show the live count of the factory that holds the code.
        if (!registered || results[i] == kNotBuilt)
            std::snprintf(state, sizeof(state), "%s", row.registrar == nullptr ? "not built" : "not registered");
        else if (results[i] != qevo::QE_OK)
            std::snprintf(state, sizeof(state), "refused %d", static_cast<int>(results[i]));
        else
            std::snprintf(state, sizeof(state), "registered, %u live", factory != nullptr ? factory->count() : 0u);
        // The precision of 15 cuts the short name to the characters that count in the type record,
        // and the width of 16 keeps a space after it: "ScreenLoadInterruptHandler" prints as
        // "ScreenLoadInter". The other widths are minimums, so the 26 letters of
        // "UiControlProgressBarObject" push the rest of their line two places to the right.
        std::snprintf(text, sizeof(text), "%3u %s %-30s %-16.15s %-24s %4u blocks  %s", i, code, row.className,
                      row.shortName, row.parent, row.blocks, state);
        // The next row overwrites `text`, so a receiver that keeps lines must copy them before it
        // returns.
        line(context, text);
    }
    // Zero for a null registry also keeps the loop below from running, which is why its body can
    // use `registry` without another test.
    const uint32_t refusals = registry != nullptr ? registry->getRefusalCount() : 0;
    // The number is of distinct type codes, not of nodes: one code refused five times reads "1
    // type code" here and "5 times" on its own line. Only 1 takes the singular, so 0 reads "0 type
    // codes".
    std::snprintf(text, sizeof(text), "refused layout nodes: %u type code%s", refusals, refusals == 1 ? "" : "s");
    line(context, text);
    for (uint32_t i = 0; i < refusals; ++i) {
        const qevo::QeUIFactoryRegistry::Refusal refusal = registry->getRefusal(i);
        formatTypeCode(refusal.tag, code);
        // The hexadecimal value is printed beside the text because formatTypeCode turns each
        // non-printing byte into '?', so different codes can look alike. The digits run from the
        // highest byte down, the reverse of the text: 'SAVE' is shown with 45564153.
        std::snprintf(text, sizeof(text), "  '%s' (%08x) %u time%s", code, refusal.tag, refusal.count,
                      refusal.count == 1 ? "" : "s");
        line(context, text);
    }
}

} // namespace ui

namespace ui {

// The counterpart of `traceRefusedRegistration` for marshals, which are identified by name alone.
// A null name is replaced because passing null to %s is undefined.
void traceRefusedMarshal(const char* name, qevo::QEerrno code)
{
    qevo::qeTraceChannel("UI", "Marshal %s was not registered: %d\n", name != nullptr ? name : "(null)",
                         static_cast<int>(code));
}

} // namespace ui
