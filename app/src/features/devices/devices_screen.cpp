/*
 * Builds the devices page once and then updates it in place. The constructor creates the hero,
 * current-device and list cards; from then on sync turns each new set of inputs into texts,
 * visibility and button states, with the decisions left to the functions of devices_rules.h.
 * Clicks go the other way: registering and removing run as keyed actions in _pending, whose change
 * signal leads to _syncBusy, so buttons react without a new sync. The name lives in the shared
 * _deviceName, and edits on either side pass through it. _syncTiles keeps a tile per listed device
 * and reuses it across updates.
 */
#include "features/devices/devices_screen.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "core/session_controller.h"
#include "features/devices/devices_rules.h"
#include "features/shell/choice_controls.h"
#include "features/shell/home_rules.h"
#include "features/shell/page_controls.h"
#include "styles/app_theme.h"
#include "widgets/filled_button.h"
#include "widgets/flow_layout.h"
#include "widgets/focus_successor.h"
#include "widgets/labels.h"
#include "widgets/surfaces.h"
#include "widgets/text_field.h"
#include "widgets/text_value.h"

namespace quorvane::ui::devices {

namespace {

// The colours of this page beyond the shared palette.
const QColor kUsedFill = QColor::fromRgba(0xFFEAF1FF);
// The values are 0xAARRGGBB, and fromRgba keeps the leading alpha byte; FF means opaque.
const QColor kFreeFill = QColor::fromRgba(0xFFE7FBF4);
const QColor kFreeText = QColor::fromRgba(0xFF157A55);
const QColor kFullFill = QColor::fromRgba(0xFFFFF4E2);
const QColor kFullText = QColor::fromRgba(0xFF9A6200);
const QColor kPlatformsFill = QColor::fromRgba(0xFFF1F5FB);
const QColor kNoticeFill = QColor::fromRgba(0xFFFFF4E2);
const QColor kNoticeBorder = QColor::fromRgba(0xFFFFD9A7);
const QColor kNoticeText = QColor::fromRgba(0xFF7A4B00);
const QColor kInfoFill = QColor::fromRgba(0xFFF1F5FB);
const QColor kTileFill = QColor::fromRgba(0xFFF8FBFF);
const QColor kTileBorder = QColor::fromRgba(0xFFE2EAF5);
const QColor kIconFill = QColor::fromRgba(0xFFEAF1FF);

// HexArgb writes alpha first, the order Qt style sheets read in an eight-digit colour: kNoticeFill
// becomes "#fffff4e2".
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// A rounded box of text in the given colours.
QLabel* boxLabel(const QColor& fill, const QColor& border, const QColor& text) {
    // Starts with an empty text; the caller sets it, once for the notice and at each sync for the
    // information box.
    QLabel* label = makeLabel(QString(), TextRole::BodyMedium, Weight::SemiBold, text);
    label->setObjectName(QStringLiteral("box"));
    label->setContentsMargins(14, 12, 14, 12);
    // The #box selector ties the rule to labels with this object name, so the border and fill do
    // not spread to other widgets below it.
    label->setStyleSheet(QStringLiteral("QLabel#box { background: %1; border: 1px solid %2;"
                                        " border-radius: 14px; color: %3; }")
                             .arg(css(fill), css(border), css(text)));
    return label;
}

// Since sync runs again and again with mostly equal values, a label whose text already matches is
// left alone.
void setTextIfChanged(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

void setPillLabel(StatusPill* pill, const QString& text) {
    if (pill->label() != text) {
        pill->setLabel(text);
    }
}

// Draws on a 24 by 24 grid centred on 12, 12; the caller moves the origin first. It sets its own
// pen and brush, because the caller leaves NoPen and a fill behind.
void paintLaptop(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(4.5, 5, 15, 10.5), 1.6, 1.6);
    QPainterPath base;
    base.moveTo(2, 18.5);
    base.lineTo(22, 18.5);
    painter.drawPath(base);
}

// Same grid and pen as paintLaptop, so both glyphs have equal weight: the body spans 7 to 17
// across and 2.5 to 21.5 down, which centres it on 12, 12.
void paintPhone(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(7, 2.5, 10, 19), 2.2, 2.2);
    painter.drawLine(QPointF(10.5, 18.5), QPointF(13.5, 18.5));
}

}  // namespace

DeviceIcon::DeviceIcon(QWidget* parent) : QWidget(parent) {
    setFixedSize(44, 44);
    // Mouse events over the icon go to the widget beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DeviceIcon::setPhone(bool phone) {
    if (_phone != phone) {
        _phone = phone;
        update();
    }
}

void DeviceIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kIconFill);
    painter.drawRoundedRect(QRectF(rect()), 14, 14);
    // Centres the 24-unit glyph in the 44-pixel square: 10 + 24 + 10 = 44.
    painter.translate(10, 10);
    if (_phone) {
        paintPhone(painter, palette::kAccent);
    } else {
        paintLaptop(painter, palette::kAccent);
    }
}

// Builds an empty tile; nothing useful shows, and deviceId() is empty, until setDevice has run.
DeviceTile::DeviceTile(QWidget* parent) : QWidget(parent) {
    _icon = new DeviceIcon;
    _name = makeLabel(QString(), TextRole::TitleSmall, Weight::Bold, palette::kInk);
    _activity = makeLabel(QString(), TextRole::BodySmall, Weight::Medium, palette::kMuted);
    _fingerprint = makeLabel(QString(), TextRole::BodySmall, std::nullopt, palette::kMuted);
    _remove = new CapsuleButton(QStringLiteral("移除"));
    home::activateOnEnter(_remove);
    // The id is read at the click, not captured here, so a tile that was given another record asks
    // for the removal of the device it shows now.
    connect(_remove, &QAbstractButton::clicked, this, [this] { emit removeRequested(_deviceId); });

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(3);
    texts->addWidget(_name);
    texts->addWidget(_activity);
    texts->addWidget(_fingerprint);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 14, 14, 14);
    row->setSpacing(12);
    row->addWidget(_icon, 0, Qt::AlignTop);
    // The texts take all the spare width, which keeps the remove button at the right edge.
    row->addLayout(texts, 1);
    row->addWidget(_remove, 0, Qt::AlignVCenter);
}

void DeviceTile::setDevice(const core::DeviceRecord& device) {
    _deviceId = device.id;
    _icon->setPhone(isPhonePlatform(device.devicePlatform));
    setTextIfChanged(_name, device.deviceName);
    setTextIfChanged(_activity, deviceActivityLine(device));
    setTextIfChanged(_fingerprint, deviceFingerprintLine(device));
    // Every tile has the same visible button text, so the device name is added for screen readers
    // to tell the buttons apart.
    const QString accessible = QStringLiteral("移除 ") + device.deviceName;
    if (_remove->accessibleName() != accessible) {
        _remove->setAccessibleName(accessible);
    }
}

void DeviceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kTileBorder, 1));
    painter.setBrush(kTileFill);
    // A 1-pixel pen is centred on its path. Moving the path in by half a pixel keeps the whole
    // border inside the widget: at width 300 it runs from 0.5 to 299.5 and the stroke covers 0 to
    // 300.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
}

// The session and both text values are kept as references, so they must outlive this widget. Cards
// show placeholder states until the first sync.
DevicesScreen::DevicesScreen(core::SessionController& session, TextValue& deviceName,
                             TextValue& fingerprint,
                             std::function<void(const QString&)> setPlatform, QWidget* parent)
    : QWidget(parent),
      _session(session),
      _deviceName(deviceName),
      _fingerprint(fingerprint),
      _setPlatform(std::move(setPlatform)),
      _pending(new PendingActions(this)) {
    // A request that starts or ends updates the buttons through this connection, using the
    // permissions stored by the last sync.
    connect(_pending, &PendingActions::changed, this, &DevicesScreen::_syncBusy);
    // 1. The hero card with the seat pills.
    auto* heroContent = new QWidget;
    auto* pills = new FlowLayout(heroContent, 8, 8);
    pills->setContentsMargins(0, 4, 0, 0);
    _usedPill = new StatusPill(QString(), kUsedFill, palette::kAccent);
    _freePill = new StatusPill(QString(), kFreeFill, kFreeText);
    // The text is fixed; sync only shows or hides this pill.
    _fullPill = new StatusPill(QStringLiteral("席位已满"), kFullFill, kFullText);
    _platformsPill =
        new StatusPill(QStringLiteral("支持 Android / Windows"), kPlatformsFill, palette::kMuted);
    pills->addWidget(_usedPill);
    pills->addWidget(_freePill);
    pills->addWidget(_fullPill);
    pills->addWidget(_platformsPill);
    _hero = new HeroCard(
        QStringLiteral("设备管理"),
        QStringLiteral("统一管理当前账号的设备席位，切换新手机或新电脑时也能一眼看清。"), nullptr,
        heroContent);

    // 2. This installation.
    auto* currentContent = new QWidget;
    auto* currentColumn = new QVBoxLayout(currentContent);
    currentColumn->setContentsMargins(0, 4, 0, 0);
    currentColumn->setSpacing(14);
    _fullNotice = boxLabel(kNoticeFill, kNoticeBorder, kNoticeText);
    _fullNotice->setText(
        QStringLiteral("当前设备席位已全部占用，请先在下方移除旧设备，再登记新的设备。"));
    currentColumn->addWidget(_fullNotice);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(12);
    _currentIcon = new DeviceIcon;
    _displayName = makeLabel(QString(), TextRole::TitleSmall, Weight::Bold, palette::kInk);
    _summary = makeLabel(QString(), TextRole::BodySmall, Weight::Medium, palette::kMuted);
    auto* summaryTexts = new QVBoxLayout;
    summaryTexts->setContentsMargins(0, 0, 0, 0);
    summaryTexts->setSpacing(3);
    summaryTexts->addWidget(_displayName);
    summaryTexts->addWidget(_summary);
    summaryRow->addWidget(_currentIcon, 0, Qt::AlignVCenter);
    summaryRow->addLayout(summaryTexts, 1);
    currentColumn->addLayout(summaryRow);

    _nameField = new TextField(QStringLiteral("设备名称"));
    _nameField->setText(_deviceName.text());
    // Both ways without an echo: each side is written only when it differs.
    connect(_nameField, &TextField::textEdited, this,
            [this](const QString& text) { _deviceName.setText(text); });
    // Typed text also reaches the heading this way: the field writes _deviceName, whose signal
    // then refreshes the display name.
    connect(&_deviceName, &TextValue::textChanged, this, [this](const QString& text) {
        if (_nameField->text() != text) {
            _nameField->setText(text);
        }
        _syncDisplayName();
    });
    currentColumn->addWidget(_nameField);

    _platformDropdown = new home::LabeledDropdown(QStringLiteral("设备平台"), QString());
    _platformDropdown->setItems({{QStringLiteral("android"), QStringLiteral("Android")},
                                 {QStringLiteral("windows"), QStringLiteral("Windows")}},
                                _platform);
    connect(_platformDropdown, &home::LabeledDropdown::valueChosen, this,
            &DevicesScreen::_choosePlatform);
    currentColumn->addWidget(_platformDropdown);

    // The border gets the fill colour, so this box has the notice's shape and size but no visible
    // frame.
    _information = boxLabel(kInfoFill, kInfoFill, palette::kInk);
    currentColumn->addWidget(_information);

    _registerButton = new FilledButton(registerButtonLabel(false));
    home::activateOnEnter(_registerButton);
    connect(_registerButton, &QPushButton::clicked, this, &DevicesScreen::_register);
    currentColumn->addWidget(_registerButton);
    // The unregistered wording is a starting value; sync replaces it once the dashboard is known.
    _currentCard =
        new SectionCard(currentDeviceTitle(false), currentDeviceSubtitle(false), currentContent);

    // 3. Every device of the account.
    auto* listContent = new QWidget;
    auto* listColumn = new QVBoxLayout(listContent);
    listColumn->setContentsMargins(0, 4, 0, 0);
    listColumn->setSpacing(10);
    _emptyList = makeLabel(
        QStringLiteral("还没有绑定设备。点击上方“登记当前设备”后，这台设备会出现在这里。"),
        TextRole::BodyMedium, std::nullopt, palette::kMuted);
    listColumn->addWidget(_emptyList);
    // Tiles have a layout of their own, so _syncTiles can empty it completely without losing the
    // empty-list text above.
    _tileLayout = new QVBoxLayout;
    _tileLayout->setContentsMargins(0, 0, 0, 0);
    _tileLayout->setSpacing(10);
    listColumn->addLayout(_tileLayout);
    _listCard = new SectionCard(QStringLiteral("已登记设备"), QString(), listContent);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(_hero);
    column->addWidget(_currentCard);
    column->addWidget(_listCard);
    // Takes the spare height, so the cards stay at the top and keep their natural size.
    column->addStretch(1);

    // The inner editor and combo box are named because they are the widgets that take the focus.
    // _syncTiles continues this chain from the register button.
    setTabOrder(_nameField->editor(), _platformDropdown->comboBox());
    setTabOrder(_platformDropdown->comboBox(), _registerButton);
    _syncDisplayName();
}

void DevicesScreen::_choosePlatform(const QString& platform) {
    _setPlatform(platform);
    // Must be set before the name changes: the textChanged handler calls _syncDisplayName, which
    // reads _platform.
    _platform = platform;
    // With "windows" replaced by "android", "Windows 设备" becomes "Android 设备", while "My PC" stays
    // as it is.
    _deviceName.setText(nameAfterPlatformChange(_deviceName.text(), platform));
    // Needed when the name stays the same: the icon still has to change, and so does the default
    // name shown for an empty field.
    _syncDisplayName();
}

// The heading and icon depend on both the name and the platform, so each path that changes one of
// them ends here.
void DevicesScreen::_syncDisplayName() {
    setTextIfChanged(_displayName, displayName(_deviceName.text(), _platform));
    _currentIcon->setPhone(isPhonePlatform(_platform));
}

// Applies a complete set of inputs and may be called repeatedly. The stored flags and the tiles
// are brought up to date first, and _syncBusy closes the pass by combining them with the running
// requests.
void DevicesScreen::sync(const DevicesScreenInputs& inputs) {
    // Comes first because the heading, the dropdown and a later registration all read the member.
    _platform = inputs.platform;
    const DeviceSeats seats = deviceSeats(inputs.dashboard);
    // Whether this installation holds a seat is found by its fingerprint text, not taken from the
    // inputs.
    const bool registered = home::isCurrentDeviceRegistered(inputs.dashboard, _fingerprint.text());

    setPillLabel(_usedPill, usedPillText(seats));
    setPillLabel(_freePill, freePillText(seats));
    // The pill depends on the seats alone, the notice below also on registration: with 3 of 3
    // seats used and one of them held here, the pill shows and the notice stays hidden.
    _fullPill->setVisible(seats.remaining == 0);

    _currentCard->setTitle(currentDeviceTitle(registered));
    _currentCard->setSubtitle(currentDeviceSubtitle(registered));
    _fullNotice->setVisible(showsFullNotice(seats, registered));
    _syncDisplayName();
    setTextIfChanged(_summary, summaryLine(inputs.fingerprintReady, registered));
    if (_nameField->text() != _deviceName.text()) {
        _nameField->setText(_deviceName.text());
    }
    _platformDropdown->setItems({{QStringLiteral("android"), QStringLiteral("Android")},
                                 {QStringLiteral("windows"), QStringLiteral("Windows")}},
                                _platform);
    setTextIfChanged(_information, informationText(inputs.fingerprintReady, registered));
    // A fingerprint that is ready outweighs a reported failure, so the button offers a retry only
    // while there is nothing to register with.
    _fingerprintFailed = inputs.fingerprintFailed && !inputs.fingerprintReady;
    _registerButton->setLabel(_fingerprintFailed ? QStringLiteral("重新读取设备标识")
                                                 : registerButtonLabel(registered));
    // A retry takes no seat, so it is allowed even with none left or during a refresh. Otherwise
    // registerEnabled decides.
    _registerAllowed =
        _fingerprintFailed || registerEnabled(inputs.fingerprintReady, seats.remaining, registered,
                                              _session.isRefreshing());
    _registeringAutomatically = inputs.registeringAutomatically;

    _listCard->setSubtitle(deviceListSubtitle(seats));
    _emptyList->setVisible(seats.activeDevices.isEmpty());
    _syncTiles(seats.activeDevices);
    // Has to come last: it reads _registerAllowed and _registeringAutomatically, and tiles just
    // created need their button state too.
    _syncBusy();
}

// Covers only the request sent from this page; _syncBusy adds the automatic one separately.
bool DevicesScreen::isRegistering() const {
    return _pending->isRunning(QStringLiteral("register"));
}

// One button serves two purposes: after a failed fingerprint read it asks for another read,
// otherwise it registers.
void DevicesScreen::_register() {
    if (_fingerprintFailed) {
        emit identityRetryRequested();
        return;
    }
    // Keeps a click from sending a second registration beside the automatic one; _syncBusy
    // disables the button for the same period.
    if (_registeringAutomatically) {
        return;
    }
    // The key must stay equal to the one in isRegistering, or the button would not show this
    // request as running.
    _pending->start(QStringLiteral("register"), [this] {
        // The name goes as typed: an empty one stays empty here, unlike the automatic
        // registration, so the service keeps whatever it makes of it.
        return _session.registerDevice(_fingerprint.text().trimmed(), _deviceName.text().trimmed(),
                                       _platform);
    });
}

// The key contains the device id, so a running removal disables only that device's button. The id
// is captured by value because the reference belongs to a tile, which _syncTiles may delete before
// the request ends.
void DevicesScreen::_remove(const QString& deviceId) {
    // No confirmation: the seat is freed at once and the list refreshes after it.
    _pending->start(QStringLiteral("remove:") + deviceId,
                    [this, deviceId] { return _session.revokeDevice(deviceId); });
}

void DevicesScreen::_syncBusy() {
    // Either kind of registration makes the button busy, and a busy button is disabled whatever
    // the last sync allowed.
    const bool registering = isRegistering() || _registeringAutomatically;
    _registerButton->setBusy(registering);
    _registerButton->setEnabled(_registerAllowed && !registering);
    for (DeviceTile* tile : std::as_const(_tiles)) {
        // Looks up the device id rather than the tile's key in _tileIds, so two tiles that show
        // the same id are disabled together.
        const bool removing = _pending->isRunning(QStringLiteral("remove:") + tile->deviceId());
        tile->removeButton()->setEnabled(!removing);
    }
}

// Matches the new records to the existing tiles by key, creates the ones needed, deletes the rest,
// and rebuilds the layout only if the keys or their order changed. Reuse keeps the focus on a
// button whose device remains.
void DevicesScreen::_syncTiles(const QList<core::DeviceRecord>& devices) {
    QList<QString> ids;
    ids.reserve(devices.size());
    QHash<QString, int> seen;
    for (const core::DeviceRecord& device : devices) {
        // Repeated ids get distinct keys, or two tiles would share one hash entry: a, b, a gives
        // "a", "b" and "a", NUL, "1". The NUL keeps the made key apart from a real id such as
        // "a1".
        const int count = seen.value(device.id, 0);
        seen.insert(device.id, count + 1);
        ids.append(count == 0 ? device.id : device.id + QChar(0) + QString::number(count));
    }
    QHash<QString, DeviceTile*> existing;
    // _tileIds and _tiles run in parallel: the key at i belongs to the tile at i.
    for (int i = 0; i < _tiles.size(); ++i) {
        existing.insert(_tileIds[i], _tiles[i]);
    }
    QList<DeviceTile*> tiles;
    tiles.reserve(devices.size());
    for (int i = 0; i < devices.size(); ++i) {
        // take removes the entry it returns, so after the loop existing holds just the tiles whose
        // device is gone. A missing key gives nullptr.
        DeviceTile* tile = existing.take(ids[i]);
        if (tile == nullptr) {
            tile = new DeviceTile;
            // No confirmation: the seat is freed at once and the list refreshes after it.
            connect(tile, &DeviceTile::removeRequested, this, &DevicesScreen::_remove);
        }
        // Reused tiles are updated as well, since name, activity or platform can change under the
        // same id.
        tile->setDevice(devices[i]);
        tiles.append(tile);
    }
    const QList<DeviceTile*> leavingTiles = existing.values();
    // Must run before the deletion, while the old tiles and the focused button still exist. The
    // list card is passed as the fallback.
    const QPointer<QWidget> refocus = focusSuccessor<DeviceTile>(
        _tiles, QSet<DeviceTile*>(leavingTiles.begin(), leavingTiles.end()),
        [](DeviceTile* tile) -> QWidget* { return tile->removeButton(); }, _listCard);
    for (DeviceTile* gone : std::as_const(existing)) {
        delete gone;
    }
    // With the same keys in the same order, layout and tab order are still right and stay
    // untouched.
    if (ids != _tileIds) {
        while (_tileLayout->count() > 0) {
            // Deletes only the layout item; the tile is owned by its parent widget and is added
            // again below.
            delete _tileLayout->takeAt(0);
        }
        // Each remove button follows the one before it in tab order, starting after the register
        // button, so the keyboard moves through the list from top to bottom.
        QWidget* previous = _registerButton;
        for (DeviceTile* tile : tiles) {
            _tileLayout->addWidget(tile);
            // A new tile is created without a parent and hidden; it gets its parent from the
            // layout and is shown here at once, before focus may be set.
            tile->show();
            setTabOrder(previous, tile->removeButton());
            previous = tile->removeButton();
        }
    }
    // Both lists are replaced together to keep their indexes matched for the next call.
    _tiles = tiles;
    _tileIds = ids;
    // The QPointer is null when no focus has to move or when its target has been destroyed.
    if (refocus) {
        refocus->setFocus(Qt::TabFocusReason);
    }
}

}  // namespace quorvane::ui::devices
