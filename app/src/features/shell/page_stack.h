#pragma once

#include <QList>
#include <QPointer>
#include <QStackedWidget>
#include <QWidget>

class QLabel;
class QShortcut;

namespace quorvane::ui::home {

class IconButton;

// The title bar of a page opened on top: the back arrow, then the page title.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit PageTitleBar(const QString& title, QWidget* parent = nullptr);

    QLabel* titleLabel() const { return _title; }
    IconButton* backButton() const { return _back; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconButton* _back;
    QLabel* _title;
};

// A page opened on top of the shell: its title bar over the backdrop, the page in a scrolling
// column of at most the page width.
class PageOnTop : public QWidget {
    Q_OBJECT
public:
    PageOnTop(const QString& title, QWidget* page, QWidget* parent = nullptr);

    QString title() const;
    PageTitleBar* titleBar() const { return _titleBar; }
    QWidget* page() const { return _page; }

private:
    PageTitleBar* _titleBar;
    QWidget* _page;
};

// The shell with the pages opened on top of it, the newest in front. Going back closes the
// front page: its back arrow, Esc, Alt+Left or the mouse's back button. The pages belong to the
// stack and go with it.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget* base, QWidget* parent = nullptr);

    // Shows `page` in front under `title`; the stack takes it over.
    PageOnTop* open(const QString& title, QWidget* page);
    // Closes the front page; false when only the base is showing.
    bool back();
    // Closes every page on top at once.
    void closeAll();

    int depth() const { return static_cast<int>(_pages.size()); }
    PageOnTop* front() const { return _pages.isEmpty() ? nullptr : _pages.last(); }
    QWidget* base() const { return _base; }

signals:
    void depthChanged(int depth);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _updateShortcuts();

    QWidget* _base;
    QList<PageOnTop*> _pages;
    // Where the focus was when each page opened, to return it there on the way back.
    QList<QPointer<QWidget>> _openers;
    QList<QShortcut*> _backShortcuts;
};

}  // namespace quorvane::ui::home
