/*
 * Shows a ready-made global mode notice as a selectable text with an optional button, and reports
 * a click on it as remedyRequested() without acting itself.
 */
#include "features/connect/global_mode_notice_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "widgets/labels.h"

namespace quorvane::ui::connect {

GlobalModeNoticeView::GlobalModeNoticeView(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    _text = makeLabel(QString(), TextRole::BodyMedium, Weight::SemiBold, palette::kDanger);
    _text->setAlignment(Qt::AlignHCenter);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(_text);
    _button = new QPushButton;
    _button->setProperty("variant", "outlined");
    _button->setCursor(Qt::PointingHandCursor);
    connect(_button, &QPushButton::clicked, this, &GlobalModeNoticeView::remedyRequested);
    column->addWidget(_button);
    // Hidden until show() receives a visible notice, so an empty line takes no room on the page.
    setVisible(false);
}

// This overload hides QWidget::show() for callers using this type. An empty label means no button,
// and an invisible notice hides the button too, whatever its label.
void GlobalModeNoticeView::show(const GlobalModeNotice& notice) {
    setVisible(notice.visible);
    _text->setText(notice.text);
    _button->setVisible(notice.visible && !notice.buttonLabel.isEmpty());
    _button->setText(notice.buttonLabel);
    _button->setAccessibleName(notice.buttonLabel);
    _button->setEnabled(notice.buttonEnabled);
}

}  // namespace quorvane::ui::connect
