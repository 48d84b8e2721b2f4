// The controls' own events, as the handlers rely on them.
#include "Controls.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx;

TEST(LabelControl, AClickIsAPressAndAReleaseOverTheLabel)
{
    QWidget window;
    Label label(&window);
    label.setGeometry(10, 10, 80, 17);
    window.resize(200, 100);
    window.show();
    QSignalSpy clicks(&label, &Label::clicked);
    const struct {
        QPoint releasedAt;
        int clicks;
    } cases[] = {
        {{5, 5}, 1},    // released where it was pressed
        {{79, 16}, 1},  // anywhere over the label
        {{80, 5}, 0},   // just off its right edge: the click is cancelled
        {{5, -1}, 0},   // above it
        {{-30, 40}, 0}, // far outside
    };
    for (const auto &c : cases) {
        clicks.clear();
        QTest::mousePress(&label, Qt::LeftButton, {}, QPoint(5, 5));
        QTest::mouseRelease(&label, Qt::LeftButton, {}, c.releasedAt);
        EXPECT_EQ(clicks.count(), c.clicks) << c.releasedAt.x() << "," << c.releasedAt.y();
    }
    // A release with no press before it is no click either.
    clicks.clear();
    QTest::mouseRelease(&label, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(clicks.count(), 0);
}
