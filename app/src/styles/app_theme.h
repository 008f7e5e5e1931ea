#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

class QLabel;
class QWidget;

namespace quorvane::ui {

// The colours that recur across the surfaces and pages.
namespace palette {
inline const QColor kInk = QColor::fromRgba(0xFF152033);
inline const QColor kMuted = QColor::fromRgba(0xFF6B768A);
inline const QColor kLine = QColor::fromRgba(0xFFE5EBF3);
inline const QColor kAccent = QColor::fromRgba(0xFF3B73FF);
inline const QColor kSuccess = QColor::fromRgba(0xFF0EBD8B);
inline const QColor kDanger = QColor::fromRgba(0xFFE45D6C);
inline const QColor kScreen = QColor::fromRgba(0xFFF5F7FB);
inline const QColor kTertiary = QColor::fromRgba(0xFFFFC466);
// The hero card's gradient, top to bottom.
inline const QColor kHeroTop = QColor::fromRgba(0xFFF7FAFF);
inline const QColor kHeroBottom = QColor::fromRgba(0xFFEAF1FF);
// The backdrop's diagonal wash, top left to bottom right, and its blue glow.
inline const QColor kWashStart = QColor::fromRgba(0xFFF7F9FD);
inline const QColor kWashMiddle = QColor::fromRgba(0xFFF2F5FB);
inline const QColor kWashEnd = QColor::fromRgba(0xFFEEF3FA);
inline const QColor kGlow = QColor::fromRgba(0xFFB6CBFF);
// Recessed tracks (the mode switch) and pressed light controls.
inline const QColor kTrack = QColor::fromRgba(0xFFEEF2F8);
// Light controls under the pointer.
inline const QColor kHover = QColor::fromRgba(0xFFF6F8FC);
// The thin border of the hero card's feature chips.
inline const QColor kChipBorder = QColor::fromRgba(0xFFD9E3F3);
// Shadows: the same deep ink at the strengths the surfaces use.
inline const QColor kShadowSoft = QColor::fromRgba(0x14131E31);
inline const QColor kShadowLight = QColor::fromRgba(0x08131E31);
inline const QColor kShadowRaised = QColor::fromRgba(0x1F131E31);
inline const QColor kShadowFloating = QColor::fromRgba(0x33131E31);
}  // namespace palette

// The colour as a style sheet writes it: "rgba(r, g, b, a)".
QString cssColor(const QColor& color);

// Returns the colour with its alpha replaced by the given opacity (0 to 1).
QColor withOpacity(const QColor& color, double opacity);

// Font weights as the theme names them (CSS scale).
enum class Weight { Regular = 400, Medium = 500, SemiBold = 600, Bold = 700, Heavy = 800 };

struct ColorScheme {
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor tertiary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    bool operator==(const ColorScheme&) const = default;
};

enum class TextRole {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
};
inline constexpr std::size_t kTextRoleCount = 15;

struct TextStyle {
    int pixelSize = 14;
    Weight weight = Weight::Regular;
    // None keeps the platform's default colour.
    std::optional<QColor> color;
    double letterSpacing = 0;
    bool operator==(const TextStyle&) const = default;
};

struct TextTheme {
    std::array<TextStyle, kTextRoleCount> styles;
    const TextStyle& operator[](TextRole role) const {
        return styles[static_cast<std::size_t>(role)];
    }
    TextStyle& operator[](TextRole role) { return styles[static_cast<std::size_t>(role)]; }
    bool operator==(const TextTheme&) const = default;
};

struct TitleBarTheme {
    QColor background;
    QColor foreground;
    double elevation = 0;
    std::optional<QColor> surfaceTint;  // none: no tint
    bool centerTitle = false;
    bool operator==(const TitleBarTheme&) const = default;
};

struct SnackTheme {
    QColor background;
    QColor foreground;
    Weight weight = Weight::SemiBold;
    bool floating = true;
    double cornerRadius = 18;
    bool operator==(const SnackTheme&) const = default;
};

struct NavigationBarTheme {
    double height = 74;
    QColor background;
    QColor indicator;
    Weight selectedWeight = Weight::Heavy;
    QColor selectedLabel;
    Weight unselectedWeight = Weight::SemiBold;
    QColor unselectedLabel;
    double letterSpacing = -0.2;
    bool operator==(const NavigationBarTheme&) const = default;
};

struct FilledButtonTheme {
    QColor background;
    QColor foreground;
    Weight weight = Weight::Heavy;
    bool fullWidth = true;
    double minimumHeight = 54;
    double cornerRadius = 18;
    double elevation = 0;
    bool operator==(const FilledButtonTheme&) const = default;
};

struct OutlinedButtonTheme {
    QColor foreground;
    bool fullWidth = true;
    double minimumHeight = 52;
    double cornerRadius = 18;
    double borderWidth = 1;
    QColor borderColor;
    bool operator==(const OutlinedButtonTheme&) const = default;
};

struct CardTheme {
    QColor color;
    double elevation = 0;
    double margin = 0;
    double cornerRadius = 24;
    bool operator==(const CardTheme&) const = default;
};

struct BorderSide {
    double width = 1;
    QColor color;
    bool operator==(const BorderSide&) const = default;
};

struct InputTheme {
    bool filled = true;
    QColor fillColor;
    double padding = 16;
    QColor labelColor;
    QColor hintColor;
    double cornerRadius = 16;
    BorderSide idleBorder;
    BorderSide focusedBorder;
    BorderSide errorBorder;
    BorderSide focusedErrorBorder;
    QColor errorText;
    // The label floats above the text when the field has content or focus.
    bool floatingLabelAuto = true;
    bool operator==(const InputTheme&) const = default;
};

struct DividerTheme {
    QColor color;
    double thickness = 1;
    double space = 1;
    bool operator==(const DividerTheme&) const = default;
};

struct ListRowTheme {
    QColor iconColor;
    QColor textColor;
    double contentPadding = 0;
    bool operator==(const ListRowTheme&) const = default;
};

// The one theme every screen inherits: colours, type, and the look of the standard controls.
struct AppTheme {
    QString title;
    bool lightBrightness = true;
    ColorScheme colorScheme;
    QColor screenBackground;
    QString fontFamily;
    // The family first, then what stands in for it where it is not installed.
    QStringList fontFamilies;
    TextTheme textTheme;
    TitleBarTheme titleBar;
    SnackTheme snack;
    NavigationBarTheme navigationBar;
    FilledButtonTheme filledButton;
    OutlinedButtonTheme outlinedButton;
    CardTheme card;
    InputTheme input;
    DividerTheme divider;
    ListRowTheme listRow;
    int themeAnimationMs = 200;
    QLocale locale;
    bool showDebugMarker = false;

    bool operator==(const AppTheme&) const = default;

    // A font of the theme's families for one text role, optionally heavier than the role's.
    QFont font(TextRole role, std::optional<Weight> weight = std::nullopt) const;
    // The role's colour, or the fallback where the role keeps the platform default.
    QColor textColor(TextRole role, const QColor& fallback = palette::kInk) const;
    // The style sheet that gives the standard Qt controls the theme's look.
    QString styleSheet() const;

private:
    QFont _makeFont(TextRole role, std::optional<Weight> weight) const;
};

AppTheme buildAppTheme();

// The theme every widget draws with, built once.
const AppTheme& appTheme();

// Gives a widget tree the theme's palette, font and style sheet.
void applyAppTheme(QWidget* root, const AppTheme& theme);

// Styles a label with a text role of the theme; colour and weight may be overridden.
void styleLabel(QLabel* label, TextRole role, std::optional<Weight> weight = std::nullopt,
                std::optional<QColor> color = std::nullopt);

}  // namespace quorvane::ui
