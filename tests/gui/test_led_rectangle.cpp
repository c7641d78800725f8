// The lamps' centre texts stay readable on every colour a window gives a lamp,
// lit or dark, enabled or not.
#include "platform/widgets/led_rectangle.h"

#include <QImage>

#include <gtest/gtest.h>

TEST(LedRectangle, LuminanceAndContrastFollowTheWcagFormulas)
{
    struct Case {
        QColor a, b;
        double ratio;
    };
    const Case cases[] = {
        {Qt::black, Qt::white, 21.0},         {Qt::white, Qt::white, 1.0},
        {QColor(0, 255, 0), Qt::black, 15.3}, // 0.7152 luminance
        {QColor(0, 255, 0), Qt::white, 1.37}, // the white "Off" that could not be read
        {QColor(255, 0, 0), Qt::white, 4.0},  {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.01) << c.a.name().toStdString();
        EXPECT_NEAR(ContrastRatio(c.b, c.a), c.ratio, 0.01);
    }
    EXPECT_DOUBLE_EQ(RelativeLuminance(Qt::black), 0.0);
    EXPECT_DOUBLE_EQ(RelativeLuminance(Qt::white), 1.0);
}

TEST(LedRectangle, TheTextReadsAtLeastFourAndAHalfToOneOnEveryLampColour)
{
    // The colours the service windows give their lamps, and a few in between.
    const QColor colours[] = {
        Qt::green,
        QColor(0, 0x55, 0),
        Qt::red,
        QColor(0, 230, 0),
        QColor(0, 80, 0),
        Qt::darkGreen,
        Qt::yellow,
        Qt::blue,
        Qt::gray,
        QColor(0x76, 0x76, 0x76),
        QColor(0x77, 0x77, 0x77),
        Qt::black,
        Qt::white,
    };
    for (const QColor& colour : colours) {
        for (bool enabled : {true, false}) {
            SCOPED_TRACE(colour.name().toStdString() + (enabled ? " enabled" : " disabled"));
            TiLedRectangle lamp;
            lamp.setActiveColor(colour);
            lamp.setActive(true);
            lamp.setCenterText("Off");
            lamp.setEnabled(enabled);
            lamp.resize(40, 20);
            EXPECT_GE(ContrastRatio(lamp.textColor(), lamp.shownColor()), 4.5);

            // ...and the text is painted in that colour.
            const QImage shot = lamp.grab().toImage();
            bool found = false;
            for (int y = 0; y < shot.height() && !found; ++y)
                for (int x = 0; x < shot.width() && !found; ++x)
                    found = shot.pixelColor(x, y) == lamp.textColor();
            EXPECT_TRUE(found);
        }
    }
}
