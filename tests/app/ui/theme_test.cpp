/*
 * Pins down the look of the application: colours, text styles, component measurements and fonts.
 * Most tests build a fresh theme and compare it with literal values, so a change to a design value
 * has to be repeated here on purpose. The others check that the shared theme equals a fresh one,
 * and that real buttons end up with the fonts it describes.
 */
#include <gtest/gtest.h>

#include <QPushButton>

#include "styles/app_theme.h"
#include "widgets/filled_button.h"

namespace quorvane::ui {
namespace {

// Keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor argb(QRgb value) {
    return QColor::fromRgba(value);
}

TEST(AppTheme, IsTheSameOnEveryBuild) {
    // Equality here covers what the theme's comparison covers, so two builds must not differ
    // through any state left behind by the first.
    EXPECT_EQ(buildAppTheme(), buildAppTheme());
}

TEST(AppTheme, EveryWidgetDrawsWithTheOneBuiltTheme) {
    // Comparing addresses shows that each call returns the same object and not an equal copy.
    EXPECT_EQ(&appTheme(), &appTheme());
    EXPECT_EQ(appTheme(), buildAppTheme());
}

TEST(AppTheme, ButtonsUseTheLabelStyleOfTheScaleInTheWeightsTheThemeNames) {
    QWidget root;
    // The theme is applied to the parent before the buttons exist, so they have to pick it up as
    // its children.
    applyAppTheme(&root, appTheme());
    auto* outlined = new QPushButton(QStringLiteral("退出登录"), &root);
    // The variant is a dynamic property that tells two stock buttons apart. It is set before the
    // button is polished, so that the styling finds it.
    outlined->setProperty("variant", "outlined");
    auto* filledStock = new QPushButton(QStringLiteral("继续"), &root);
    filledStock->setProperty("variant", "filled");
    auto* filled = new FilledButton(QStringLiteral("登录"), &root);
    const TextStyle& label = appTheme().textTheme[TextRole::LabelLarge];
    struct Row {
        const char* what;
        QWidget* button;
        Weight weight;
    };
    const std::vector<Row> rows = {
        {"outlined: the label style's own weight", outlined, label.weight},
        {"stock filled", filledStock, appTheme().filledButton.weight},
        {"filled", filled, appTheme().filledButton.weight},
    };
    for (const Row& row : rows) {
        // The window is never shown, so polishing has to be forced; without it the fonts could
        // still be the defaults.
        row.button->ensurePolished();
        EXPECT_EQ(row.button->font().pixelSize(), label.pixelSize) << row.what;
        // The weights are compared as plain numbers, so the Weight values have to match those
        // QFont uses.
        EXPECT_EQ(row.button->font().weight(), static_cast<int>(row.weight)) << row.what;
    }
}

TEST(AppTheme, ColourSchemeAndScreen) {
    const AppTheme theme = buildAppTheme();
    EXPECT_TRUE(theme.lightBrightness);
    EXPECT_EQ(theme.title, "quorvane");
    const ColorScheme& scheme = theme.colorScheme;
    const std::vector<std::pair<QColor, QRgb>> rows = {
        {scheme.primary, 0xFF3B73FF},      {scheme.onPrimary, 0xFFFFFFFF},
        {scheme.secondary, 0xFF0EBD8B},    {scheme.onSecondary, 0xFF000000},
        {scheme.tertiary, 0xFFFFC466},     {scheme.error, 0xFFE45D6C},
        {scheme.onError, 0xFFFFFFFF},      {scheme.surface, 0xFFFFFFFF},
        {scheme.onSurface, 0xFF152033},    {scheme.background, 0xFFFFFFFF},
        {scheme.onBackground, 0xFF000000}, {theme.screenBackground, 0xFFF5F7FB},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // rgba() includes the opacity, so a colour that turned translucent fails as well. The row
        // number in the message finds the entry, since the pairs carry no names.
        EXPECT_EQ(rows[i].first.rgba(), rows[i].second) << "row " << i;
    }
    EXPECT_EQ(theme.fontFamily, "PingFang SC");
    EXPECT_EQ(theme.fontFamilies.first(), "PingFang SC");
    EXPECT_EQ(theme.themeAnimationMs, 200);
    EXPECT_EQ(theme.locale.name(), "en_US");
    EXPECT_FALSE(theme.showDebugMarker);
}

TEST(AppTheme, TextColours) {
    const AppTheme theme = buildAppTheme();
    const QRgb ink = 0xFF152033;
    // An empty entry means that the role sets no colour of its own. That differs from having the
    // ink colour, so a role must not gain a colour unnoticed.
    const std::vector<std::pair<TextRole, std::optional<QRgb>>> rows = {
        {TextRole::DisplayLarge, ink},        {TextRole::DisplayMedium, ink},
        {TextRole::DisplaySmall, ink},        {TextRole::HeadlineLarge, ink},
        {TextRole::HeadlineMedium, ink},      {TextRole::HeadlineSmall, ink},
        {TextRole::TitleLarge, ink},          {TextRole::TitleMedium, ink},
        {TextRole::TitleSmall, std::nullopt}, {TextRole::BodyLarge, ink},
        {TextRole::BodyMedium, ink},          {TextRole::BodySmall, 0xFF6B768A},
        {TextRole::LabelLarge, ink},          {TextRole::LabelMedium, std::nullopt},
        {TextRole::LabelSmall, std::nullopt},
    };
    for (const auto& [role, expected] : rows) {
        const auto& color = theme.textTheme[role].color;
        // Both sides must agree on whether there is a colour before it is read; the ASSERT keeps
        // the optional from being dereferenced while empty.
        ASSERT_EQ(color.has_value(), expected.has_value()) << static_cast<int>(role);
        if (expected) {
            EXPECT_EQ(color->rgba(), *expected) << static_cast<int>(role);
        }
    }
}

TEST(AppTheme, ComponentThemes) {
    const AppTheme theme = buildAppTheme();
    EXPECT_EQ(theme.titleBar.background, argb(0xFFF5F7FB));
    EXPECT_EQ(theme.titleBar.foreground, argb(0xFF152033));
    EXPECT_EQ(theme.titleBar.elevation, 0);
    EXPECT_FALSE(theme.titleBar.surfaceTint.has_value());
    EXPECT_FALSE(theme.titleBar.centerTitle);

    EXPECT_EQ(theme.snack.background, argb(0xFF152033));
    EXPECT_EQ(theme.snack.foreground, argb(0xFFFFFFFF));
    EXPECT_EQ(theme.snack.weight, Weight::SemiBold);
    EXPECT_TRUE(theme.snack.floating);
    EXPECT_EQ(theme.snack.cornerRadius, 18);

    EXPECT_EQ(theme.navigationBar.height, 74);
    // Colours with an opacity are checked in two steps: rgb() compares the hue with the alpha left
    // out, and alphaF() is compared with a tolerance. An opacity such as 0.97 has no exact
    // counterpart in an integer channel, so exact equality would be too strict.
    EXPECT_EQ(theme.navigationBar.background.rgb(), argb(0xFFFFFFFF).rgb());
    EXPECT_NEAR(theme.navigationBar.background.alphaF(), 0.97, 0.005);
    EXPECT_EQ(theme.navigationBar.indicator.rgb(), argb(0xFF3B73FF).rgb());
    EXPECT_NEAR(theme.navigationBar.indicator.alphaF(), 0.10, 0.005);
    EXPECT_EQ(theme.navigationBar.selectedWeight, Weight::Heavy);
    EXPECT_EQ(theme.navigationBar.selectedLabel, argb(0xFF3B73FF));
    EXPECT_EQ(theme.navigationBar.unselectedWeight, Weight::SemiBold);
    EXPECT_EQ(theme.navigationBar.unselectedLabel, argb(0xFF6B768A));
    EXPECT_DOUBLE_EQ(theme.navigationBar.letterSpacing, -0.2);

    EXPECT_EQ(theme.filledButton.background, argb(0xFF3B73FF));
    EXPECT_EQ(theme.filledButton.foreground, argb(0xFFFFFFFF));
    EXPECT_EQ(theme.filledButton.weight, Weight::Heavy);
    EXPECT_TRUE(theme.filledButton.fullWidth);
    EXPECT_EQ(theme.filledButton.minimumHeight, 54);
    EXPECT_EQ(theme.filledButton.cornerRadius, 18);
    EXPECT_EQ(theme.filledButton.elevation, 0);

    EXPECT_EQ(theme.outlinedButton.foreground, argb(0xFF152033));
    EXPECT_TRUE(theme.outlinedButton.fullWidth);
    EXPECT_EQ(theme.outlinedButton.minimumHeight, 52);
    EXPECT_EQ(theme.outlinedButton.cornerRadius, 18);
    EXPECT_EQ(theme.outlinedButton.borderWidth, 1);
    EXPECT_EQ(theme.outlinedButton.borderColor, argb(0xFFE5EBF3));

    EXPECT_EQ(theme.card.color, argb(0xFFFFFFFF));
    EXPECT_EQ(theme.card.elevation, 0);
    EXPECT_EQ(theme.card.margin, 0);
    EXPECT_EQ(theme.card.cornerRadius, 24);

    const InputTheme& input = theme.input;
    EXPECT_TRUE(input.filled);
    EXPECT_EQ(input.fillColor, argb(0xFFFFFFFF));
    EXPECT_EQ(input.padding, 16);
    EXPECT_EQ(input.labelColor, argb(0xFF6B768A));
    EXPECT_EQ(input.hintColor, argb(0xFF6B768A));
    EXPECT_EQ(input.cornerRadius, 16);
    // BorderSide is compared as a whole, so width and colour are both covered; the extra
    // parentheses keep the commas of the braces from splitting the macro's arguments.
    EXPECT_EQ(input.idleBorder, (BorderSide{1, argb(0xFFE5EBF3)}));
    EXPECT_EQ(input.focusedBorder.width, 1.3);
    // The focused border is taken apart because its colour is translucent. The error border with
    // focus is opaque and can be compared in one go.
    EXPECT_EQ(input.focusedBorder.color.rgb(), argb(0xFF3B73FF).rgb());
    EXPECT_NEAR(input.focusedBorder.color.alphaF(), 0.40, 0.005);
    EXPECT_EQ(input.errorBorder, (BorderSide{1, argb(0xFFE45D6C)}));
    EXPECT_EQ(input.focusedErrorBorder, (BorderSide{1.3, argb(0xFFE45D6C)}));
    EXPECT_TRUE(input.floatingLabelAuto);

    EXPECT_EQ(theme.divider.color, argb(0xFFE5EBF3));
    EXPECT_EQ(theme.divider.thickness, 1);
    EXPECT_EQ(theme.divider.space, 1);

    EXPECT_EQ(theme.listRow.iconColor, argb(0xFF152033));
    EXPECT_EQ(theme.listRow.textColor, argb(0xFF152033));
    EXPECT_EQ(theme.listRow.contentPadding, 0);
}

TEST(AppTheme, FontsFallBackToInstalledCjkFamilies) {
    const AppTheme theme = buildAppTheme();
    const QFont font = theme.font(TextRole::BodyMedium, Weight::Heavy);
    // The whole list is compared, so the order of the fallbacks counts as well as their presence.
    EXPECT_EQ(font.families(), theme.fontFamilies);
    EXPECT_TRUE(theme.fontFamilies.contains("Noto Sans CJK SC"));
    // The theme's Heavy corresponds to ExtraBold in Qt, which is 800 and not Bold's 700.
    EXPECT_EQ(font.weight(), QFont::ExtraBold);
    EXPECT_EQ(font.pixelSize(), 14);
}

TEST(AppTheme, TheSharedFontsAreTheOnesTheThemeDescribes) {
    // The application's theme hands out fonts made once; each is the font a fresh theme makes,
    // whatever was asked for before it.
    const AppTheme fresh = buildAppTheme();
    // The second pass repeats each request after all the others have been made. A font kept under
    // the wrong role or weight would then show up, even if the first pass returned a correct one.
    for (int pass = 0; pass < 2; ++pass) {
        for (TextRole role : {TextRole::DisplayLarge, TextRole::TitleSmall, TextRole::BodySmall,
                              TextRole::LabelMedium}) {
            // An empty weight asks for the role's own. It has to be kept apart from the explicit
            // weights, or a request for Heavy could change what a later plain request gets.
            for (std::optional<Weight> weight :
                 {std::optional<Weight>(), std::optional(Weight::Medium),
                  std::optional(Weight::Heavy)}) {
                const QFont shared = appTheme().font(role, weight);
                EXPECT_EQ(shared, fresh.font(role, weight)) << static_cast<int>(role);
                EXPECT_EQ(shared.pixelSize(), fresh.textTheme[role].pixelSize);
            }
        }
    }
}

}  // namespace
}  // namespace quorvane::ui
