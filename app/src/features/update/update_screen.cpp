/*
 * Shows one of three views, waiting, failed or the releases, according to a single state value. A
 * check switches to the waiting view and starts a coroutine that asks for the manifest; its answer
 * is stored as a manifest or a failure text, and a manifest also clears old downloads and rebuilds
 * the cards. A generation counter ties an answer to its request, so a late one changes nothing.
 * sync() brings the views in line and has to run after the state or the manifest changes.
 */
#include "features/update/update_screen.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

#include "core/api_client.h"
#include "core/errors.h"
#include "core/failure_texts.h"
#include "core/session_controller.h"
#include "features/shell/page_controls.h"
#include "features/shell/page_rules.h"
#include "features/update/update_rules.h"
#include "styles/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/progress_ring.h"
#include "widgets/surfaces.h"

namespace quorvane::ui::update {

UpdateScreen::UpdateScreen(bool forced, UpdateScreenOptions options, QWidget* parent)
    : QWidget(parent),
      _forced(forced),
      _options(std::make_shared<const UpdateScreenOptions>(withDefaults(std::move(options)))) {
    // 1. Waiting for the manifest: a spinner, nothing else.
    _pending = new QWidget;
    auto* pendingRow = new QHBoxLayout(_pending);
    pendingRow->setContentsMargins(0, 48, 0, 48);
    _spinner = new ProgressRing(32, palette::kAccent, 3);
    pendingRow->addStretch(1);
    pendingRow->addWidget(_spinner);
    pendingRow->addStretch(1);

    // 2. The request failed.
    _retry = new home::TonalButton(QStringLiteral("重新检查"));
    connect(_retry, &QPushButton::clicked, this, &UpdateScreen::check);
    auto* retryHolder = new QWidget;
    auto* retryRow = new QVBoxLayout(retryHolder);
    retryRow->setContentsMargins(0, 8, 0, 0);
    retryRow->addWidget(_retry);
    _failedCard = new SectionCard(QStringLiteral("检查失败"), QString(), retryHolder);

    // 3. The releases: the header, then one card per channel.
    auto* pillHolder = new QWidget;
    auto* flow = new FlowLayout(pillHolder, 8, 8);
    flow->setContentsMargins(0, 4, 0, 0);
    for (const home::PillColors& colors : {home::pills::kBlue, home::pills::kGrey}) {
        auto* pill = new StatusPill(QString(), colors.background, colors.foreground);
        flow->addWidget(pill);
        _headerPills.append(pill);
    }
    // Pill 0 stays without a label until sync() has a manifest whose date it can show.
    _headerPills[1]->setLabel(QStringLiteral("可复制下载地址"));
    _header = new HeroCard(headerTitle(_forced), headerText(_forced), nullptr, pillHolder);
    _cardsHolder = new QWidget;
    auto* cardsColumn = new QVBoxLayout(_cardsHolder);
    cardsColumn->setContentsMargins(0, 0, 0, 0);
    cardsColumn->setSpacing(16);
    _done = new QWidget;
    auto* doneColumn = new QVBoxLayout(_done);
    doneColumn->setContentsMargins(0, 0, 0, 0);
    doneColumn->setSpacing(16);
    doneColumn->addWidget(_header);
    doneColumn->addWidget(_cardsHolder);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_pending);
    layout->addWidget(_failedCard);
    layout->addWidget(_done);
    layout->addStretch(1);

    // Has to come last: check() calls sync(), which uses the three views built above.
    check();
}

// Raising the counter makes earlier requests stale. The returned task can be dropped, since a
// QCoro task starts at once and runs on without its handle.
void UpdateScreen::check() {
    _state = State::Pending;
    sync();
    (void)_fetch(++_generation);
}

QCoro::Task<void> UpdateScreen::_fetch(int generation) {
    const QPointer<UpdateScreen> self(this);
    // A new client for every request; it lives until its answer is in.
    const auto client = std::make_shared<core::ApiClient>(_options->baseUrl);
    std::optional<core::ReleaseManifest> manifest;
    std::exception_ptr failure;
    try {
        auto pending = client->releases();
        manifest = co_await std::move(pending);
    } catch (...) {
        // Kept rather than handled here, so that the failure of a stale request is dropped by the
        // same test as its answer.
        failure = std::current_exception();
    }
    // `self` is tested first, because reading _generation would touch a widget that may be gone
    // after the wait. If a second check starts before the first is answered, the first returns
    // with 1 against 2 and ends here without emitting checked().
    if (!self || generation != _generation) {
        co_return;
    }
    if (failure) {
        _state = State::Failed;
        _failure = core::showFailure(failure, core::FailureSite::UpdateCheck);
    } else {
        _state = State::Done;
        // Stored before the next two calls, which both read *_manifest.
        _manifest = std::move(manifest);
        _removeUnneededDownloads();
        _rebuildCards();
    }
    sync();
    emit checked();
}

void UpdateScreen::_removeUnneededDownloads() {
    // Before any card of this manifest downloads: what it needs is kept. Best effort: a file
    // that cannot go now (an installer still running holds it) goes at a later visit.
    QString folder;
    try {
        folder = _options->downloadFolder();
    } catch (const std::runtime_error&) {
        // Without a folder there is nothing to clear, and the cards are still built.
        return;
    }
    QDir updates(folder);
    const QStringList files = updates.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name :
         unneededDownloads(files, *_manifest, QString::fromLatin1(core::appVersion))) {
        QFile::remove(updates.filePath(name));
    }
}

void UpdateScreen::_rebuildCards() {
    // deleteLater() leaves the old cards in the layout until the event loop runs, so they are
    // hidden first; otherwise old and new ones would show together.
    for (ReleaseCard* card : _cards) {
        card->hide();
        card->deleteLater();
    }
    _cards.clear();
    for (const core::ReleaseChannel& channel : _manifest->channels) {
        auto* card = new ReleaseCard(channel, _options);
        _cards.append(card);
        _cardsHolder->layout()->addWidget(card);
    }
}

void UpdateScreen::sync() {
    _pending->setVisible(_state == State::Pending);
    _failedCard->setVisible(_state == State::Failed);
    _done->setVisible(_state == State::Done);
    if (_state == State::Failed) {
        _failedCard->setSubtitle(_failure);
    }
    // Depends on the manifest, not on the state: a manifest from an earlier check stays through a
    // new request or a failure.
    if (_manifest) {
        _headerPills[0]->setLabel(publishedLabel(*_manifest));
    }
}

}  // namespace quorvane::ui::update
