#include "ui/stats_page.h"

namespace sporalyx
{

StatsPage::StatsPage(TAppState &state, QWidget *parent)
    : TPage(state, "Statistics", 153, parent)
{
    ctStats = new TPictureView(Box()->Content());
    ctStats->setObjectName("ctStats");
    Group()->setObjectName("grpStatsControls");
    Box()->setObjectName("boxStats");
}

} // namespace sporalyx
