/*
 * Checks the building blocks of the pages: date text, cards, pills, buttons, the page backdrop,
 * card shadows, cached rounded boxes and the floating scroll bar. Widgets are sized by hand and
 * then inspected through their properties, their geometry or a rendered image. The drawing
 * shortcuts for shadows and boxes are compared pixel by pixel with a direct rendering of the same
 * shape. Where geometry depends on a layout, the events are processed before it is read.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "styles/app_theme.h"
#include "ui_test_support.h"
#include "widgets/app_backdrop.h"
#include "widgets/format_date.h"
#include "widgets/overlay_scroll_area.h"
#include "widgets/rounded_box.h"
#include "widgets/surface_shadow.h"
#include "widgets/surfaces.h"

namespace quorvane::ui {
namespace {

using core::DateTime;

// The text comes from the date's own clock fields, so the same fields give the same text whether
// the value is UTC or local. Seconds are cut off, not rounded: 09:05:59.999 stays 09:05.
TEST(FormatDate, Table) {
    struct Row {
        std::optional<DateTime> date;
        QString expected;
    };
    const std::vector<Row> rows = {
        {std::nullopt, "Not available"},
        {DateTime::utc(2025, 3, 7, 9, 5, 59, 999), "2025-03-07 09:05"},
        {DateTime::local(2025, 3, 7, 9, 5), "2025-03-07 09:05"},
        {DateTime::utc(2025, 12, 31, 23, 59), "2025-12-31 23:59"},
        // Years below 1000 are not padded.
        {DateTime::utc(999, 1, 2, 3, 4), "999-01-02 03:04"},
        {DateTime::utc(45, 6, 7, 0, 0), "45-06-07 00:00"},
        // Just before a minute turns: the earlier minute, also before 1970.
        {DateTime::utc(1969, 12, 31, 23, 59, 59, 999, 999), "1969-12-31 23:59"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(formatDate(row.date), row.expected) << row.expected.toStdString();
    }
}

TEST(FormatDate, ShowsAServiceDateWithUtcDesignatorInUtcClockTime) {
    // Whatever the machine's zone, a value read as UTC shows UTC clock time; the same instant
    // held as local time shows the local clock.
    const auto parsed = DateTime::parseIso8601("2025-03-07T09:05:00Z");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(formatDate(parsed), "2025-03-07 09:05");
    // The expected text is worked out through QDateTime from the same instant, so the test holds
    // in whatever time zone the machine uses.
    const QString local =
        QDateTime::fromMSecsSinceEpoch(parsed->millisecondsSinceEpoch(), Qt::LocalTime)
            .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    EXPECT_EQ(formatDate(parsed->toLocal()), local);
}

TEST(HeroCard, WithoutActionAndContentShowsOnlyTitleAndSubtitle) {
    HeroCard card("标题", "副标题");
    card.resize(400, 200);
    card.show();
    const auto labels = card.findChildren<QLabel*>();
    // The labels are indexed next, so the count has to be asserted first.
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->text(), "标题");
    EXPECT_EQ(labels[1]->text(), "副标题");
    EXPECT_EQ(card.action(), nullptr);
    EXPECT_EQ(card.content(), nullptr);
    // A layout counts its spacers as items too, so the gap is one of the three. An empty slot kept
    // for a missing action or content would raise the number.
    EXPECT_EQ(card.layout()->count(), 3);  // title, gap, subtitle
}

TEST(HeroCard, KeepsActionAboveContentWhicheverComesFirst) {
    HeroCard card("t", "s");
    auto* content = new QLabel("content");
    auto* action = new QPushButton("action");
    // The content is set before the action on purpose: the position must follow from the role and
    // not from the order of the calls.
    card.setContent(content);
    card.setAction(action);
    card.resize(400, 300);
    card.show();
    // One pass of the event loop lets the pending layout run; before that the geometries need not
    // be the final ones.
    QTest::qWait(0);
    EXPECT_LT(action->geometry().top(), content->geometry().top());
    // Replacing the action deletes the old one and keeps the order.
    QPointer<QPushButton> old = action;
    auto* replacement = new QPushButton("again");
    card.setAction(replacement);
    // QPointer turns null when its object is destroyed. No events run between the replacement and
    // this check, so the old button must be deleted at once and not through deleteLater.
    EXPECT_TRUE(old.isNull());
    card.adjustSize();
    QTest::qWait(0);
    EXPECT_LT(replacement->geometry().top(), content->geometry().top());
    // Passing null removes the action together with its gap, which leaves five items in the
    // layout.
    card.setAction(nullptr);
    EXPECT_EQ(card.layout()->count(), 5);  // title, gap, subtitle, gap, content
}

TEST(SectionAndMetricCards, ShowTheirTexts) {
    SectionCard section("套餐", "当前订阅", new QLabel("body"));
    EXPECT_EQ(section.title(), "套餐");
    EXPECT_EQ(section.subtitle(), "当前订阅");
    MetricCard metric("延迟", "42 ms", "刚刚测试");
    EXPECT_EQ(metric.label(), "延迟");
    EXPECT_EQ(metric.value(), "42 ms");
    EXPECT_EQ(metric.caption(), "刚刚测试");
    EXPECT_EQ(metric.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(StatusPill, FillsWithItsBackgroundAndWritesInItsForeground) {
    StatusPill pill("在线", QColor::fromRgba(0xFFE7F8F2), QColor::fromRgba(0xFF0EBD8B));
    // No layout sizes the pill here, so it gets its preferred size by hand before it is drawn.
    pill.resize(pill.sizeHint());
    const QImage image = pill.grab().toImage();
    // The middle of the left cap is background; somewhere in the label is foreground-ish.
    EXPECT_EQ(image.pixelColor(8, image.height() / 2).rgb(), QColor::fromRgba(0xFFE7F8F2).rgb());
    bool sawInk = false;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        // The thresholds separate the two colours. The foreground has red 14 and green 189, and
        // 189 > 74 with 14 < 120 passes; the background has red 231 and green 248, and 248 > 291
        // fails. Partly covered edge pixels may count too, so no fully covered pixel is needed.
        sawInk = sawInk || (c.green() > c.red() + 60 && c.red() < 120);
    }
    EXPECT_TRUE(sawInk);
}

TEST(CapsuleButton, TheWholeCapsuleIsTheTapTarget) {
    CapsuleButton button("移除");
    button.resize(button.sizeHint());
    QSignalSpy clicks(&button, &QAbstractButton::clicked);
    // Both points lie close to the rim and away from the text: the first 3 pixels in from the left
    // end, the second near the bottom right corner, where the outline curves away. Each must
    // produce a click.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(3, button.height() / 2));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(button.width() - 4, button.height() - 3));
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(button.text(), "移除");
}

TEST(AppBackdrop, GlowsSitWhereTheyReachPastTheEdges) {
    const auto glows = backdropGlows(QSizeF(430, 860));
    // Worked through for a 430 by 860 page: the first glow starts at x 200 and ends at 500, 70
    // past the right edge. The third starts at (200, 730) and ends at (440, 970), 10 past the
    // right edge and 110 past the bottom. The second begins 60 left of the page.
    EXPECT_EQ(glows[0].bounds, QRectF(430 + 70 - 300, -120, 300, 300));
    EXPECT_EQ(glows[1].bounds, QRectF(-60, 160, 200, 200));
    EXPECT_EQ(glows[2].bounds, QRectF(430 + 10 - 240, 860 + 110 - 240, 240, 240));
    EXPECT_EQ(glows[0].color.rgb(), QColor::fromRgba(0xFFB6CBFF).rgb());
    // rgb() leaves out the opacity, so that is checked separately. The tolerance is a little more
    // than one step of an 8-bit alpha channel, 1/255 or about 0.004.
    EXPECT_NEAR(glows[0].color.alphaF(), 0.20, 0.005);
    EXPECT_NEAR(glows[1].color.alphaF(), 0.08, 0.005);
    EXPECT_NEAR(glows[2].color.alphaF(), 0.08, 0.005);
}

TEST(AppBackdrop, RulesALineEvery42UnitsUnderTheContent) {
    AppBackdrop backdrop;
    backdrop.resize(430, 860);
    const QImage image = backdrop.grab().toImage();
    // On a ruled line the page is a touch darker than just below it, all the way across.
    for (int y : {42, 84, 420, 798}) {
        for (int x : {5, 215, 425}) {
            const int onLine = qGray(image.pixel(x, y));
            // The lines are 42 apart, so 20 rows further down is nearly midway to the next one and
            // clear of both.
            const int between = qGray(image.pixel(x, y + 20));
            EXPECT_LT(onLine, between) << x << "," << y;
        }
    }
    // Top left is lighter than bottom right (the diagonal wash).
    EXPECT_GT(qGray(image.pixel(10, 30)), qGray(image.pixel(420, 700)));
}

TEST(SurfaceShadow, ATallCardsShadowIsTheShortOneStretched) {
    // The soft and the light shadow of the cards, for cards just past the stretching point and
    // well past it; every pixel matches the shadow blurred over the whole card.
    const ShadowSpec soft{QColor::fromRgba(0x14131E31), 18, QPointF(0, 10), 22};
    const ShadowSpec light{QColor::fromRgba(0x08131E31), 10, QPointF(0, 6), 20};
    for (const ShadowSpec& spec : {soft, light}) {
        for (const QSize size : {QSize(120, 140), QSize(200, 900)}) {
            const QImage stretched = renderShadow(size, spec);
            const QImage exact = renderShadowExactly(size, spec);
            // The loops below read both images at the same coordinates, so a difference in size
            // has to stop the test here.
            ASSERT_EQ(stretched.size(), exact.size());
            int worst = 0;
            for (int y = 0; y < exact.height(); ++y) {
                for (int x = 0; x < exact.width(); ++x) {
                    // Only the opacity is compared. The largest difference is collected and
                    // checked once per size, so a mismatch gives one message instead of thousands.
                    worst = std::max(
                        worst, std::abs(qAlpha(stretched.pixel(x, y)) - qAlpha(exact.pixel(x, y))));
                }
            }
            // One level out of 255 is allowed for rounding.
            EXPECT_LE(worst, 1) << size.width() << "x" << size.height();
        }
    }
}

TEST(SurfaceShadow, PaintingFromThePatternGivesTheStretchedShadowsPixels) {
    // A short card, and tall ones that share one pattern: what lands on the page is the
    // stretched shadow's image, pixel for pixel, at the card's place and offset.
    const ShadowSpec soft{QColor::fromRgba(0x14131E31), 18, QPointF(0, 10), 22};
    // This pattern is made for a card 900 high and used again for the one 2400 high. The 900 high
    // card itself makes its own, because the test below asks for more than 900.
    const QImage tallPattern = shadowPattern(QSize(160, 900), soft);
    for (const QSize size : {QSize(160, 120), QSize(160, 900), QSize(160, 2400)}) {
        const QImage pattern = size.height() > 900 ? tallPattern : shadowPattern(size, soft);
        ASSERT_TRUE(patternFits(pattern, size, soft)) << size.height();
        // The card is placed at (100, 100), so the extra 200 leaves a margin of 100 on every side
        // for the shadow to spread into.
        const QSize page(size.width() + 200, size.height() + 200);
        QImage painted(page, QImage::Format_ARGB32_Premultiplied);
        painted.fill(Qt::white);
        // The copy is taken after the fill, so both pages start from the same white. QImage shares
        // its data until one side is painted on, so the two drawings stay separate.
        QImage expected = painted;
        {
            // The inner scope ends the painter before the image is compared.
            QPainter painter(&painted);
            paintShadow(painter, QPointF(100, 100), size, soft, pattern);
        }
        {
            QPainter painter(&expected);
            // The shadow image is larger than the card by the padding on each side. Its corner
            // therefore goes to the card's corner less the padding, plus the offset: (100 - pad,
            // 110 - pad) here.
            const int pad = shadowPadding(soft);
            painter.drawImage(QPointF(100 - pad, 100 - pad) + soft.offset,
                              renderShadow(size, soft));
        }
        EXPECT_EQ(painted, expected) << size.height();
    }
    // A pattern from a tall card must be refused for a card too short to be stretched, and for a
    // card of another width, since only the height may vary.
    EXPECT_FALSE(patternFits(tallPattern, QSize(160, 120), soft));
    EXPECT_FALSE(patternFits(tallPattern, QSize(180, 900), soft));
}

TEST(RoundedBox, PaintsWhatTheRoundedOutlineWouldAtEverySize) {
    // A region tile, a pill and the region badge, each as drawn directly and from the kept
    // corners, at both pixel ratios; painted twice so the second comes from the cache.
    struct Case {
        QSize size;
        double radius;
        QColor fill;
        QColor border;
    };
    // The last case asks for a radius of 20 on a box of 30 by 12, more than half of either side.
    // The radius has to be limited there, and the box must come out as drawRoundedRect, which
    // limits it too, would draw it.
    const QList<Case> cases = {
        {QSize(380, 104), 20, QColor::fromRgba(0xFFEAF1FF), QColor::fromRgba(0xFF8CAEFF)},
        {QSize(86, 28), 13.5, QColor::fromRgba(0xFFE7FBF4), withOpacity(QColor(0xFF157A55), 0.08)},
        {QSize(46, 46), 14, Qt::white, QColor::fromRgba(0xFFE5EBF3)},
        {QSize(30, 12), 20, Qt::white, QColor::fromRgba(0xFFE5EBF3)},
    };
    for (const Case& c : cases) {
        for (const double ratio : {1.0, 2.0}) {
            // The image is allocated in device pixels but painted in logical units: the first case
            // at ratio 2 gives 800 by 248 pixels, while the box still goes to (10, 10).
            auto canvas = [&] {
                QImage image(QSize(c.size.width() + 20, c.size.height() + 20) * ratio,
                             QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(ratio);
                image.fill(Qt::white);
                return image;
            };
            QImage expected = canvas();
            {
                QPainter painter(&expected);
                painter.setRenderHint(QPainter::Antialiasing);
                painter.setPen(QPen(c.border, 1));
                painter.setBrush(c.fill);
                // A pen 1 wide is centred on its path, so the path is drawn half a unit inside the
                // box to keep the border's outer edge on the box's edge.
                painter.drawRoundedRect(
                    QRectF(QPointF(10, 10), QSizeF(c.size)).adjusted(0.5, 0.5, -0.5, -0.5),
                    c.radius, c.radius);
            }
            for (int pass = 0; pass < 2; ++pass) {
                QImage painted = canvas();
                {
                    QPainter painter(&painted);
                    painter.setRenderHint(QPainter::Antialiasing);
                    paintRoundedBox(painter, QRect(QPoint(10, 10), c.size), c.radius, c.fill,
                                    c.border);
                }
                int worst = 0;
                for (int y = 0; y < expected.height(); ++y) {
                    for (int x = 0; x < expected.width(); ++x) {
                        const QRgb a = expected.pixel(x, y);
                        const QRgb b = painted.pixel(x, y);
                        // Both canvases are filled with opaque white first, so the colour channels
                        // carry the whole difference and alpha can be left out.
                        worst = std::max({worst, std::abs(qRed(a) - qRed(b)),
                                          std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
                    }
                }
                // The rasteriser's coverage of a curve moves by a level or two with the outline's
                // length; nothing more.
                EXPECT_LE(worst, 2) << c.size.width() << "x" << c.size.height() << " at " << ratio;
            }
        }
    }
}

TEST(AppBackdrop, PaintsTheShadowOfACardBeneathIt) {
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(40, 40, 40, 40);
    auto* card = new SectionCard("t", "s");
    card->setFixedHeight(120);
    layout->addWidget(card);
    layout->addStretch();
    AppBackdrop backdrop(column);
    backdrop.resize(430, 400);
    backdrop.show();
    // The card has no final geometry until the layout has run, and the sample rows below are
    // derived from it.
    QTest::qWait(0);
    const QImage image = backdrop.grab().toImage();
    // The card's geometry is relative to the column, yet it is used as a position in the
    // backdrop's image. This holds as long as the column starts at the backdrop's top left corner.
    const int belowCard = card->geometry().bottom() + 8;
    const int x = 215;
    const int shaded = qGray(image.pixel(x, belowCard));
    const int plain = qGray(image.pixel(x, belowCard + 60));
    EXPECT_LT(shaded, plain);
}

TEST(AppBackdrop, RulingLinesAreEquallyThickAtEveryScaleTable) {
    struct Row {
        double ratio;
        int thickness;  // device pixels
    };
    // The thickness is the ratio rounded to whole device pixels: 1.25 gives 1, while 1.5 and 1.75
    // give 2.
    const std::vector<Row> rows = {{1, 1}, {1.25, 1}, {1.5, 2}, {1.75, 2}, {2, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ratio);
        AppBackdrop backdrop;
        backdrop.resize(430, 860);
        // The cast cuts off fractions: 430 * 1.25 is 537.5 and gives 537 columns.
        const QSize device(static_cast<int>(430 * row.ratio), static_cast<int>(860 * row.ratio));
        QImage image(device, QImage::Format_RGB32);
        image.setDevicePixelRatio(row.ratio);
        backdrop.render(&image);
        const auto lines = backdropRules(QSizeF(430, 860), row.ratio);
        // Lines at 0, 42 and so on up to 840 fit into 860, which makes 21.
        ASSERT_EQ(lines.size(), 21u);
        // Down a column away from the glows, each line is a run of darker device rows of the
        // same height, with the plain page right above and below it.
        const int x = device.width() / 2;
        for (const QRectF& line : lines) {
            const int top = static_cast<int>(std::lround(line.top() * row.ratio));
            // Each line must start on a whole device row. At ratio 1.25 the line at 42 would fall
            // on 52.5 and be smeared over its neighbours, so its position has to be moved to a
            // whole row.
            EXPECT_NEAR(line.top() * row.ratio, top, 1e-6);
            EXPECT_NEAR(line.height() * row.ratio, row.thickness, 1e-6);
            // A line at the very top has no row above it and one at the very bottom none below, so
            // there is nothing to compare it with.
            if (top == 0 || top + row.thickness >= device.height()) {
                continue;
            }
            const int above = qGray(image.pixel(x, top - 1));
            const int below = qGray(image.pixel(x, top + row.thickness));
            for (int y = top; y < top + row.thickness; ++y) {
                // Subtracting 1 demands a difference of at least two grey levels, so a rounding
                // step alone does not pass for a line.
                EXPECT_LT(qGray(image.pixel(x, y)), std::min(above, below) - 1) << "row " << y;
            }
        }
    }
}

TEST(OverlayScrollArea, TheBarFloatsOverTheContentAndScrollsIt) {
    OverlayScrollArea area;
    area.resize(300, 400);
    auto* content = new QWidget;
    // The content needs less than the 400 available, so there is nothing to scroll and the bar
    // must stay hidden.
    content->setMinimumHeight(200);
    area.setWidget(content);
    area.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
    QScrollBar* bar = area.overlayScrollBar();
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(content->width(), 300);

    content->setMinimumHeight(1000);
    // The new minimum height takes effect through the event loop, so the bar appears some time
    // after the call.
    ASSERT_TRUE(testing::waitUntil([&] { return bar->isVisible(); }));
    // The content keeps the full width; the bar lies over its right edge.
    EXPECT_EQ(content->width(), 300);
    // QRect::right() is the last column inside the rectangle, 299 for an area 300 wide.
    EXPECT_EQ(bar->geometry().right(), 299);
    EXPECT_EQ(bar->maximum(), area.verticalScrollBar()->maximum());
    // The two bars must stay in step both ways. Setting the floating one moves the area's own bar
    // and the content, and setting the area's own bar moves the floating one.
    bar->setValue(250);
    EXPECT_EQ(area.verticalScrollBar()->value(), 250);
    EXPECT_EQ(content->y(), -250);
    area.verticalScrollBar()->setValue(100);
    EXPECT_EQ(bar->value(), 100);

    content->setMinimumHeight(100);
    // The bar must also disappear again once the content fits, not only start out hidden.
    ASSERT_TRUE(testing::waitUntil([&] { return !bar->isVisible(); }));
}

}  // namespace
}  // namespace quorvane::ui
