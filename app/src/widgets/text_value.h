#pragma once

#include <QObject>
#include <QString>

namespace quorvane::ui {

// An editable text owned by the shell and shared with the page that edits it, so the automatic
// registration and the devices page read one value.
class TextValue : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    const QString& text() const { return _text; }
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};

}  // namespace quorvane::ui
