#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "ui_test_support.h"
#include "widgets/text_field.h"

namespace quorvane::ui {
namespace {

using testing::waitUntil;

// The colour a translucent colour shows over white.
QColor overWhite(const QColor& color) {
    const double a = color.alphaF();
    auto mix = [a](int channel) {
        return static_cast<int>(std::lround(channel * a + 255 * (1 - a)));
    };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

int distance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// The darkest pixel of a region: the fully covered part of the text drawn there.
QColor darkestIn(const QImage& image, const QRect& region) {
    QColor darkest = Qt::white;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qGray(pixel.rgb()) < qGray(darkest.rgb())) {
                darkest = pixel;
            }
        }
    }
    return darkest;
}

TEST(TextField, BorderAndLabelOfEveryStateTable) {
    const InputTheme& input = appTheme().input;
    struct Row {
        const char* state;
        bool focused;
        bool error;
        BorderSide border;
    };
    const std::vector<Row> rows = {
        {"idle", false, false, input.idleBorder},
        {"focused", true, false, input.focusedBorder},
        {"error", false, true, input.errorBorder},
        {"focused with error", true, true, input.focusedErrorBorder},
    };
    QWidget window;
    window.resize(320, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new TextField(QStringLiteral("邮箱"));
    auto* other = new TextField(QStringLiteral("密码"));
    layout->addWidget(field);
    layout->addWidget(other);
    layout->addStretch();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        field->setError(row.error ? std::optional<QString>(QStringLiteral("请输入正确的邮箱地址"))
                                  : std::nullopt);
        (row.focused ? field : other)->editor()->setFocus();
        ASSERT_EQ(field->editor()->hasFocus(), row.focused);
        ASSERT_TRUE(waitUntil([&] { return !field->isAnimating(); }));

        QImage image(field->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        field->render(&image);
        // Half-way down the box's left edge: the border's first pixel column shows its colour;
        // the second is still the white fill for a 1-unit border and tinted for a 1.3-unit one.
        const int middle = 8 + TextField::kBoxHeight / 2;
        EXPECT_LE(distance(image.pixelColor(0, middle), overWhite(row.border.color)), 20)
            << image.pixelColor(0, middle).name().toStdString();
        const bool wide = row.border.width > 1;
        EXPECT_EQ(distance(image.pixelColor(1, middle), Qt::white) > 6, wide)
            << image.pixelColor(1, middle).name().toStdString();

        // The label rests in the middle of the box, or floats on its top border with focus; in
        // every state it keeps the muted colour, an error notwithstanding.
        const int labelCenter = row.focused ? 8 : middle;
        const QColor label = darkestIn(image, QRect(16, labelCenter - 7, 32, 14));
        EXPECT_LT(distance(label, input.labelColor), distance(label, input.errorText))
            << label.name().toStdString();
        EXPECT_LE(distance(label, input.labelColor), 60) << label.name().toStdString();
    }
}

}  // namespace
}  // namespace quorvane::ui
