// The headless screens' statistics screen: the front end's player's list from the statistics
// manager, its tabs moved by Left and Right.
#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUINodeBase.h"
#include "base/core/QeTrace.h"
#include "ui/HeadlessScreens.h"

#include <cstdio>

namespace ui {

// Shows the player's statistics through one block object: opening fills it from the services
// found, then every later step reads the tab and rows back from it. A press moves the tab in the
// blocks first, and only a move that succeeds sends the highlight signal and traces the new rows.
// The blocks are refreshed on each follow call, moved or not.
void HeadlessScreens::openStatistics()
{
    openFrontEndScreen(kStatisticsScreen);
    StatsScreenServices services; // none without the game module: an empty list
    findStatsScreenServices(&services);
    statsBlocks.open(services);
    highlightStatisticsTab();
    traceStatisticsTab();
}

void HeadlessScreens::highlightStatisticsTab()
{
    char signal[16];
    // Tab 2 gives "highlight_2". The ten characters of the prefix, five digits and the end fill
    // the sixteen bytes exactly.
    std::snprintf(signal, sizeof signal, "highlight_%u", unsigned(statsBlocks.getTab()));
    if (qevo::QeUINodeBase* screen = ui != nullptr ? ui->findScreen(kStatisticsScreen) : nullptr)
        screen->emitSignal(qevo::qeUIHashName(signal));
}

void HeadlessScreens::followStatistics(bool leftPressed, bool rightPressed)
{
    // Left and Right pressed together cancel out, so neither a move nor a trace happens.
    if (leftPressed != rightPressed) {
        if (statsBlocks.moveTab(rightPressed)) {
            highlightStatisticsTab();
            traceStatisticsTab();
        } else {
            qevo::qeTraceChannel("UI", "Statistics: no tab %s\n", rightPressed ? "after the last" : "before the first");
        }
    }
    statsBlocks.refresh();
}

void HeadlessScreens::traceStatisticsTab() const
{
    qevo::qeTraceChannel("UI", "Statistics: tab %u, %u rows\n", unsigned(statsBlocks.getTab()), unsigned(statsBlocks.getRowCount()));
    for (uint32_t row = 0; row < statsBlocks.getRowCount(); ++row) {
        char title[StatsBlocks::kTextBytes];
        char value[StatsBlocks::kTextBytes];
        statsBlocks.rowText(row, StatsBlocks::kColumnTitle, title, sizeof title);
        statsBlocks.rowText(row, StatsBlocks::kColumnValue, value, sizeof value);
        qevo::qeTraceChannel("UI", "Statistics row %u: %s | %s\n", unsigned(row + 1), title, value);
    }
}

} // namespace ui
