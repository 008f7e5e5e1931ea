#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "core/models.h"
#include "features/update/release_card.h"

class QLabel;
class QPushButton;

namespace quorvane::ui {
class HeroCard;
class ProgressRing;
class SectionCard;
class StatusPill;
}  // namespace quorvane::ui

namespace quorvane::ui::update {

// The releases the account service publishes, one card per channel, from which this platform's
// installer is downloaded, checked and started. Opened from the settings page, or as the whole
// application when the service requires a newer version (`forced`). Each opening asks the
// service afresh.
class UpdateScreen : public QWidget {
    Q_OBJECT
public:
    enum class State { Pending, Failed, Done };

    explicit UpdateScreen(bool forced, UpdateScreenOptions options = {}, QWidget* parent = nullptr);

    bool forced() const { return _forced; }
    State state() const { return _state; }

    ProgressRing* spinner() const { return _spinner; }
    SectionCard* failedCard() const { return _failedCard; }
    QPushButton* retryButton() const { return _retry; }
    HeroCard* header() const { return _header; }
    const QList<StatusPill*>& headerPills() const { return _headerPills; }
    // One card per channel of the manifest, in its order.
    const QList<ReleaseCard*>& cards() const { return _cards; }

    // Asks the service for the manifest with a new client; the answer of an earlier request
    // that is still out is dropped.
    void check();

    void sync();

signals:
    // The manifest request ended, either way.
    void checked();

private:
    QCoro::Task<void> _fetch(int generation);
    void _rebuildCards();
    void _removeUnneededDownloads();

    bool _forced;
    std::shared_ptr<const UpdateScreenOptions> _options;
    State _state = State::Pending;
    int _generation = 0;
    std::optional<core::ReleaseManifest> _manifest;
    QString _failure;

    QWidget* _pending = nullptr;
    ProgressRing* _spinner = nullptr;
    SectionCard* _failedCard = nullptr;
    QPushButton* _retry = nullptr;
    QWidget* _done = nullptr;
    HeroCard* _header = nullptr;
    QList<StatusPill*> _headerPills;
    QWidget* _cardsHolder = nullptr;
    QList<ReleaseCard*> _cards;
};

}  // namespace quorvane::ui::update
