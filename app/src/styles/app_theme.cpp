/*
 * Builds the application's look as one value of colours, sizes and text styles, and carries it
 * into Qt as fonts, a palette and a style sheet. The shared theme is built at its first use and
 * its fonts are cached, while other themes make theirs afresh. Applied to a root widget, the theme
 * reaches the children by Qt's inheritance; single labels then get the font and colour of a text
 * role. Some colours come straight from the palette constants, so a changed theme does not change
 * those.
 */
#include "styles/app_theme.h"

#include <QHash>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace quorvane::ui {

// Replaces the alpha instead of multiplying it: 0.40 on a colour that is already half transparent
// gives 0.40. `opacity` runs from 0 to 1.
QColor withOpacity(const QColor& color, double opacity) {
    QColor result = color;
    result.setAlphaF(static_cast<float>(opacity));
    return result;
}

// Alpha is written as a whole number from 0 to 255, which Qt's style sheets accept, not as the
// fraction of web CSS: an opaque colour ends in 255, one with opacity 0.5 in 128.
QString cssColor(const QColor& color) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

namespace {

TextTheme buildTextTheme() {
    // Sizes follow the usual type scale; weights are the scale's own.
    TextTheme theme;
    // A role given std::nullopt has no colour of its own, and textColor() then returns the
    // caller's fallback. A spacing left at 0 makes _makeFont() leave the font's spacing alone.
    auto set = [&theme](TextRole role, int size, Weight weight, std::optional<QColor> color,
                        double letterSpacing = 0) {
        theme[role] = TextStyle{size, weight, std::move(color), letterSpacing};
    };
    const QColor ink = palette::kInk;
    set(TextRole::DisplayLarge, 57, Weight::Regular, ink, -0.25);
    set(TextRole::DisplayMedium, 45, Weight::Regular, ink);
    set(TextRole::DisplaySmall, 36, Weight::Regular, ink);
    set(TextRole::HeadlineLarge, 32, Weight::Regular, ink);
    set(TextRole::HeadlineMedium, 28, Weight::Regular, ink);
    set(TextRole::HeadlineSmall, 24, Weight::Regular, ink);
    set(TextRole::TitleLarge, 22, Weight::Regular, ink);
    set(TextRole::TitleMedium, 16, Weight::Medium, ink, 0.15);
    set(TextRole::TitleSmall, 14, Weight::Medium, std::nullopt, 0.1);
    set(TextRole::BodyLarge, 16, Weight::Regular, ink, 0.5);
    set(TextRole::BodyMedium, 14, Weight::Regular, ink, 0.25);
    set(TextRole::BodySmall, 12, Weight::Regular, palette::kMuted, 0.4);
    set(TextRole::LabelLarge, 14, Weight::Medium, ink, 0.1);
    set(TextRole::LabelMedium, 12, Weight::Medium, std::nullopt, 0.5);
    set(TextRole::LabelSmall, 11, Weight::Medium, std::nullopt, 0.5);
    return theme;
}

}  // namespace

// Returns the same object at each call, which AppTheme::font() relies on: it tells the shared
// theme from others by its address.
const AppTheme& appTheme() {
    static const AppTheme theme = buildAppTheme();
    return theme;
}

// Makes a separate theme at each call, which can be altered without touching the shared one.
AppTheme buildAppTheme() {
    // fromRgba() reads the top byte as alpha, so the leading FF makes both colours opaque.
    const QColor white = QColor::fromRgba(0xFFFFFFFF);
    const QColor black = QColor::fromRgba(0xFF000000);

    AppTheme theme;
    theme.title = QStringLiteral("quorvane");
    theme.lightBrightness = true;
    // Designated initialisers have to follow the order in which the members are declared, here and
    // in the structures below.
    theme.colorScheme = ColorScheme{
        .primary = palette::kAccent,
        .onPrimary = white,
        .secondary = palette::kSuccess,
        .onSecondary = black,
        .tertiary = palette::kTertiary,
        .error = palette::kDanger,
        .onError = white,
        .surface = white,
        .onSurface = palette::kInk,
        .background = white,
        .onBackground = black,
    };
    theme.screenBackground = palette::kScreen;
    theme.fontFamily = QStringLiteral("PingFang SC");
    // Qt tries the families in this order and takes the first one installed. _makeFont() reads
    // this list and not `fontFamily`, so a new first choice has to be entered in both.
    theme.fontFamilies = {QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei UI"),
                          QStringLiteral("Noto Sans CJK SC")};
    theme.textTheme = buildTextTheme();
    theme.titleBar = TitleBarTheme{palette::kScreen, palette::kInk, 0, std::nullopt, false};
    theme.snack = SnackTheme{palette::kInk, white, Weight::SemiBold, true, 18};
    theme.navigationBar = NavigationBarTheme{
        .height = 74,
        .background = withOpacity(white, 0.97),
        .indicator = withOpacity(palette::kAccent, 0.10),
        .selectedWeight = Weight::Heavy,
        .selectedLabel = palette::kAccent,
        .unselectedWeight = Weight::SemiBold,
        .unselectedLabel = palette::kMuted,
        .letterSpacing = -0.2,
    };
    theme.filledButton = FilledButtonTheme{palette::kAccent, white, Weight::Heavy, true, 54, 18, 0};
    theme.outlinedButton = OutlinedButtonTheme{palette::kInk, true, 52, 18, 1, palette::kLine};
    theme.card = CardTheme{white, 0, 0, 24};
    theme.input = InputTheme{
        .filled = true,
        .fillColor = white,
        .padding = 16,
        .labelColor = palette::kMuted,
        .hintColor = palette::kMuted,
        .cornerRadius = 16,
        .idleBorder = BorderSide{1, palette::kLine},
        .focusedBorder = BorderSide{1.3, withOpacity(palette::kAccent, 0.40)},
        .errorBorder = BorderSide{1, palette::kDanger},
        .focusedErrorBorder = BorderSide{1.3, palette::kDanger},
        .errorText = palette::kDanger,
        .floatingLabelAuto = true,
    };
    theme.divider = DividerTheme{palette::kLine, 1, 1};
    theme.listRow = ListRowTheme{palette::kInk, palette::kInk, 0};
    theme.themeAnimationMs = 200;
    // applyAppTheme() sets this on the root, so widgets that format by their own locale use US
    // English whatever the system is set to.
    theme.locale = QLocale(QLocale::English, QLocale::UnitedStates);
    theme.showDebugMarker = false;
    return theme;
}

QFont AppTheme::font(TextRole role, std::optional<Weight> weight) const {
    // The key below does not name the theme. Another theme, even an altered copy of the shared
    // one, would be handed the shared theme's fonts, so it skips the table.
    if (this != &appTheme()) {
        return _makeFont(role, weight);
    }
    // The application's own theme hands out one font per style and weight, made once and then
    // shared: widgets that ask at every paint get the same font, with the text engines Qt found
    // for it the first time, instead of a new one to resolve again. Bounded by the text roles
    // times the weights.
    static QHash<int, QFont> made;
    // Role and weight share one number: role 3 at weight 700 gives 3700, and role 3 without a
    // weight gives 3000. Keys stay distinct as long as weights lie between 1 and 999. Nothing
    // locks the table, so calls have to stay on one thread.
    const int key = static_cast<int>(role) * 1000 + (weight ? static_cast<int>(*weight) : 0);
    const auto found = made.constFind(key);
    if (found != made.constEnd()) {
        return *found;
    }
    // The result is a copy, so a later insertion that moves the table's entries does not affect
    // fonts already handed out.
    return *made.insert(key, _makeFont(role, weight));
}

QFont AppTheme::_makeFont(TextRole role, std::optional<Weight> weight) const {
    const TextStyle& style = textTheme[role];
    QFont font;
    font.setFamilies(fontFamilies);
    font.setPixelSize(style.pixelSize);
    // The number is passed to Qt unchanged, so the values of Weight have to be on QFont's own
    // scale. A weight from the caller wins over the role's.
    font.setWeight(static_cast<QFont::Weight>(weight.value_or(style.weight)));
    if (style.letterSpacing != 0) {
        font.setLetterSpacing(QFont::AbsoluteSpacing, style.letterSpacing);
    }
    font.setStyleStrategy(QFont::PreferAntialias);
    return font;
}

QColor AppTheme::textColor(TextRole role, const QColor& fallback) const {
    return textTheme[role].color.value_or(fallback);
}

// The rules pick widgets by the dynamic properties `variant` and `role`; a button without a
// `variant` gets none of the button rules. Qt matches them when it polishes a widget, so a
// property changed later takes effect only after the widget is polished again.
QString AppTheme::styleSheet() const {
    // Fonts come from the widgets' own fonts (applyAppTheme sets the family on the root), so
    // the sheet never overrides a label's chosen size or weight. Buttons take the label style
    // of the type scale, in the weight their theme names (none for outlined buttons).
    const TextStyle& buttonLabel = textTheme[TextRole::LabelLarge];
    // Each arg() fills the lowest-numbered marker still left, wherever it occurs, so the calls
    // have to follow the numbers; a call with several strings fills as many markers at once. For
    // the filled buttons the first call fills %1 and %2, the next four %3 to %6, and the last %7
    // to %10. A marker added in the middle shifts the values of those after it.
    QString css;
    // Filled buttons: the main action of a form or card.
    css += QStringLiteral(
               "QPushButton[variant=\"filled\"] { background: %1; color: %2; border: none;"
               " border-radius: %3px; min-height: %4px; font-weight: %5; font-size: %6px;"
               " padding: 0 20px; }\n"
               "QPushButton[variant=\"filled\"]:hover { background: %7; }\n"
               "QPushButton[variant=\"filled\"]:pressed { background: %8; }\n"
               "QPushButton[variant=\"filled\"]:disabled { background: %9; color: %10; }\n")
               .arg(cssColor(filledButton.background), cssColor(filledButton.foreground))
               .arg(filledButton.cornerRadius)
               .arg(filledButton.minimumHeight)
               .arg(static_cast<int>(filledButton.weight))
               .arg(buttonLabel.pixelSize)
               .arg(cssColor(filledButton.background.lighter(108)),
                    cssColor(filledButton.background.darker(110)),
                    cssColor(withOpacity(filledButton.background, 0.55)),
                    cssColor(withOpacity(filledButton.foreground, 0.92)));
    // In a style sheet min-height measures the content without the border, so both borders are
    // taken off: a minimum of 52 with a border of 1 is written as 50 and the button still comes
    // out at least 52 high.
    css += QStringLiteral(
               "QPushButton[variant=\"outlined\"] { background: transparent; color: %1;"
               " border: %2px solid %3; border-radius: %4px; min-height: %5px;"
               " font-weight: %6; font-size: %7px; padding: 0 20px; }\n"
               "QPushButton[variant=\"outlined\"]:hover { background: %8; }\n"
               "QPushButton[variant=\"outlined\"]:disabled { color: %9; }\n")
               .arg(cssColor(outlinedButton.foreground))
               .arg(outlinedButton.borderWidth)
               .arg(cssColor(outlinedButton.borderColor))
               .arg(outlinedButton.cornerRadius)
               .arg(outlinedButton.minimumHeight - 2 * outlinedButton.borderWidth)
               .arg(static_cast<int>(buttonLabel.weight))
               .arg(buttonLabel.pixelSize)
               .arg(cssColor(withOpacity(palette::kAccent, 0.05)),
                    cssColor(withOpacity(outlinedButton.foreground, 0.4)));
    // Scroll bars float over the page (see OverlayScrollArea), so they take no layout width.
    css += QStringLiteral(
               "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent;"
               " border: none; }\n"
               "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }\n"
               "QScrollBar::handle:vertical { background: %1; border-radius: 2px;"
               " min-height: 32px; }\n"
               "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
               "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"
               "\n")
               .arg(cssColor(withOpacity(palette::kInk, 40 / 255.0)));
    // The labelled drop-downs (regions, platforms).
    css += QStringLiteral(
               "QComboBox[role=\"dropdown\"] { background: white; color: %1;"
               " border: %2px solid %3; border-radius: %4px; min-height: 52px; padding: 0 %5px; }\n"
               "QComboBox[role=\"dropdown\"]:focus { border: %6px solid %7; }\n"
               "QComboBox[role=\"dropdown\"]::drop-down { border: none; width: 36px; }\n"
               "QComboBox[role=\"dropdown\"] QAbstractItemView { background: white; color: %1;"
               " border: 1px solid %3; selection-background-color: %8; selection-color: %1;"
               " outline: none; }\n")
               .arg(cssColor(palette::kInk))
               .arg(input.idleBorder.width)
               .arg(cssColor(input.idleBorder.color))
               .arg(input.cornerRadius)
               .arg(input.padding)
               .arg(input.focusedBorder.width)
               .arg(cssColor(input.focusedBorder.color))
               .arg(cssColor(withOpacity(palette::kAccent, 0.10)));
    // The maximum height holds the line to its thickness even when a layout offers the frame more
    // room.
    css += QStringLiteral(
               "QFrame[role=\"divider\"] { background: %1; max-height: %2px; border: none; }\n")
               .arg(cssColor(divider.color))
               .arg(divider.thickness);
    return css;
}

// Starts from the root's own palette, so roles not set here keep their colours. Palette, font and
// locale pass down to child widgets that set none of their own, and the style sheet covers the
// whole tree. WindowText, ButtonText and ToolTipBase use the palette constant for ink, not the
// theme passed in.
void applyAppTheme(QWidget* root, const AppTheme& theme) {
    QPalette pal = root->palette();
    pal.setColor(QPalette::Window, theme.screenBackground);
    pal.setColor(QPalette::WindowText, palette::kInk);
    pal.setColor(QPalette::Base, theme.colorScheme.surface);
    pal.setColor(QPalette::Text, theme.colorScheme.onSurface);
    pal.setColor(QPalette::Button, theme.colorScheme.surface);
    pal.setColor(QPalette::ButtonText, palette::kInk);
    pal.setColor(QPalette::Highlight, theme.colorScheme.primary);
    pal.setColor(QPalette::HighlightedText, theme.colorScheme.onPrimary);
    pal.setColor(QPalette::PlaceholderText, theme.input.hintColor);
    pal.setColor(QPalette::ToolTipBase, palette::kInk);
    pal.setColor(QPalette::ToolTipText, theme.colorScheme.onPrimary);
    root->setPalette(pal);
    root->setFont(theme.font(TextRole::BodyMedium));
    root->setLocale(theme.locale);
    root->setStyleSheet(theme.styleSheet());
}

// Reads the shared theme, even under a root that was given another one. An explicit `color` comes
// first, then the role's own colour, then the default fallback of textColor().
void styleLabel(QLabel* label, TextRole role, std::optional<Weight> weight,
                std::optional<QColor> color) {
    const AppTheme& theme = appTheme();
    label->setFont(theme.font(role, weight));
    QPalette pal = label->palette();
    // WindowText is the palette role a QLabel draws its text with; the other colours stay as they
    // were.
    pal.setColor(QPalette::WindowText, color.value_or(theme.textColor(role)));
    label->setPalette(pal);
}

}  // namespace quorvane::ui
