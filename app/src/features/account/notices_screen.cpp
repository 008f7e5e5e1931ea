/*
 * Builds a page of two stacked cards from a dashboard: a header with a count pill, and a list with
 * one box per announcement. The constructor reads the announcements once, turns them into labels
 * and boxes, and keeps pointers to the parts that the accessors hand out. The page stores no
 * reference to the dashboard, so that object need not outlive it.
 */
#include "features/account/notices_screen.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "features/account/plans_rules.h"
#include "features/shell/page_rules.h"
#include "styles/app_theme.h"
#include "widgets/format_date.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::notices {

namespace {

// One announcement in a light box with a thin border.
class NoticeBox : public QWidget {
public:
    explicit NoticeBox(const core::AnnouncementRecord& notice) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 12, 14, 12);
        column->setSpacing(6);
        column->addWidget(
            makeLabel(notice.title, TextRole::TitleSmall, Weight::Bold, palette::kInk));
        column->addWidget(
            makeLabel(notice.body, TextRole::BodyMedium, std::nullopt, palette::kInk));
        column->addWidget(makeLabel(formatDate(notice.publishedAt), TextRole::BodySmall,
                                    std::nullopt, palette::kMuted));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(palette::kLine, 1));
        painter.setBrush(palette::kHover);
        // The half-pixel inset keeps the 1-pixel border inside the widget, since a pen is centred
        // on its path. For a 100 x 60 box the path runs from 0.5 to 99.5 and from 0.5 to 59.5, so
        // no edge is cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    }
};

}  // namespace

NoticesScreen::NoticesScreen(const core::DashboardState& dashboard, QWidget* parent)
    : QWidget(parent) {
    const auto& announcements = dashboard.announcements;
    _count = new StatusPill(countLabel(static_cast<int>(announcements.size())),
                            home::pills::kBlue.background, home::pills::kBlue.foreground);
    auto* pillHolder = new QWidget;
    auto* pillRow = new QHBoxLayout(pillHolder);
    pillRow->setContentsMargins(0, 4, 0, 0);
    pillRow->addWidget(_count);
    // The stretch takes the spare width, so the pill keeps its natural size at the left.
    pillRow->addStretch(1);
    _hero =
        new HeroCard(QStringLiteral("服务更新"),
                     QStringLiteral("公告、维护通知和账号级提示会集中放在这里，不打断主连接流程。"),
                     nullptr, pillHolder);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(12);
    // With no announcements the loop below adds nothing, so the card holds either this text or
    // boxes. Otherwise _empty stays null, which callers of emptyLabel() must expect.
    if (announcements.isEmpty()) {
        _empty = makeLabel(QStringLiteral("当前没有新的服务更新。"), TextRole::BodyMedium,
                           std::nullopt, palette::kMuted);
        column->addWidget(_empty);
    }
    for (const core::AnnouncementRecord& notice : announcements) {
        auto* box = new NoticeBox(notice);
        _items.append(box);
        column->addWidget(box);
    }
    _list = new SectionCard(QStringLiteral("最新更新"),
                            QStringLiteral("系统消息集中保留在这里，主页只显示最必要的信息。"),
                            content);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(_hero);
    layout->addWidget(_list);
    layout->addStretch(1);
}

}  // namespace quorvane::ui::notices
