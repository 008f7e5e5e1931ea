#include "features/shell/page_stack.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "features/shell/home_chrome.h"
#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/app_backdrop.h"
#include "widgets/overlay_scroll_area.h"

namespace quorvane::ui::home {

namespace {

// The page centred in a column of at most the page width, scrolling when taller than the window.
QWidget* scrollingColumn(QWidget* page) {
    auto* area = new OverlayScrollArea;
    area->setWidget(pageColumn(page));
    return area;
}

}  // namespace

PageTitleBar::PageTitleBar(const QString& title, QWidget* parent) : QWidget(parent) {
    _back = new IconButton(Icon::BackArrow, QStringLiteral("返回"));
    _title = new QLabel(title);
    styleLabel(_title, TextRole::TitleLarge, Weight::Heavy, appTheme().titleBar.foreground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 12, 20, 12);
    row->setSpacing(6);
    row->addWidget(_back, 0, Qt::AlignVCenter);
    row->addWidget(_title, 1, Qt::AlignVCenter);
}

void PageTitleBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), appTheme().titleBar.background);
}

PageOnTop::PageOnTop(const QString& title, QWidget* page, QWidget* parent)
    : QWidget(parent), _titleBar(new PageTitleBar(title)), _page(page) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_titleBar);
    layout->addWidget(new AppBackdrop(scrollingColumn(page)), 1);
}

QString PageOnTop::title() const {
    return _titleBar->titleLabel()->text();
}

PageStack::PageStack(QWidget* base, QWidget* parent) : QStackedWidget(parent), _base(base) {
    addWidget(_base);
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { back(); });
        _backShortcuts.append(shortcut);
    }
    _updateShortcuts();
    // The mouse's back button may be pressed over any child, most of which do not pass the
    // press on; watching the application's presses finds it wherever it lands in this stack.
    qApp->installEventFilter(this);
}

PageOnTop* PageStack::open(const QString& title, QWidget* page) {
    auto* onTop = new PageOnTop(title, page);
    connect(onTop->titleBar()->backButton(), &QAbstractButton::clicked, this, [this] { back(); });
    _pages.append(onTop);
    _openers.append(QApplication::focusWidget());
    addWidget(onTop);
    setCurrentWidget(onTop);
    onTop->titleBar()->backButton()->setFocus(Qt::OtherFocusReason);
    _updateShortcuts();
    emit depthChanged(depth());
    return onTop;
}

bool PageStack::back() {
    if (_pages.isEmpty()) {
        return false;
    }
    PageOnTop* closing = _pages.takeLast();
    QPointer<QWidget> opener = _openers.takeLast();
    setCurrentWidget(_pages.isEmpty() ? _base : static_cast<QWidget*>(_pages.last()));
    removeWidget(closing);
    // Hidden at once, deleted once control is back in the event loop: the back arrow that
    // closes the page is still inside its own click.
    closing->hide();
    closing->deleteLater();
    if (opener && opener->isVisible()) {
        opener->setFocus(Qt::OtherFocusReason);
    }
    _updateShortcuts();
    emit depthChanged(depth());
    return true;
}

void PageStack::closeAll() {
    while (back()) {
    }
}

bool PageStack::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress && !_pages.isEmpty()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::BackButton && widget != nullptr &&
            (widget == this || isAncestorOf(widget))) {
            // The press is still on its way through the widget that goes away.
            QMetaObject::invokeMethod(
                this, [this] { back(); }, Qt::QueuedConnection);
            return true;
        }
    }
    return QStackedWidget::eventFilter(watched, event);
}

void PageStack::_updateShortcuts() {
    for (QShortcut* shortcut : _backShortcuts) {
        shortcut->setEnabled(!_pages.isEmpty());
    }
}

}  // namespace quorvane::ui::home
