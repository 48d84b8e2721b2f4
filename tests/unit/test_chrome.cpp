#include "Chrome.h"
#include "Fakes.h"
#include "FormAccess.h"
#include "Mainwin.h"
#include "Skin.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx;

namespace {

class Chrome : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<Mainwin>(fake.screen);
        connectSkin(*form, fake.services);
        form->show();
    }
    ImageBox *image(const char *name) { return test::controlNamed<ImageBox>(*form, name); }

    test::FakeServices fake;
    std::unique_ptr<Mainwin> form;
};

} // namespace

TEST_F(Chrome, TheImageButtonsLookPressedWhileHeldThenMinimiseOrClose)
{
    const QImage raisedMin = image("Min")->picture();
    for (const Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton}) {
        QTest::mousePress(image("Min"), button);
        EXPECT_EQ(image("Min")->picture(), image("MinHolder")->picture());
        EXPECT_EQ(image("TempHolder")->picture(), raisedMin);
        EXPECT_EQ(form->focusWidget(), form->ui().focusSink);
        // The release minimises wherever the pointer is by then.
        QTest::mouseRelease(image("Min"), button, {}, QPoint(200, 200));
        EXPECT_EQ(image("Min")->picture(), raisedMin);
    }
    EXPECT_EQ(fake.windows.minimised, 2);

    const QImage raisedClose = image("CloseB")->picture();
    QSignalSpy unloading(form.get(), &Mainwin::unloading);
    QTest::mousePress(image("CloseB"), Qt::LeftButton);
    EXPECT_EQ(image("CloseB")->picture(), image("CloseHolder")->picture());
    EXPECT_TRUE(form->isVisible());
    QTest::mouseRelease(image("CloseB"), Qt::LeftButton);
    EXPECT_EQ(image("CloseB")->picture(), raisedClose);
    EXPECT_EQ(unloading.count(), 1);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Chrome, TheTitleAndTheTopNineteenRowsStartADrag)
{
    const struct {
        QWidget *target;
        QPoint at;
        Qt::MouseButton button;
        int moves;
    } cases[] = {
        {test::labelNumber(*form, 3), {5, 5}, Qt::LeftButton, 1},
        {test::labelNumber(*form, 3), {5, 5}, Qt::RightButton, 1},
        {form.get(), {240, 0}, Qt::LeftButton, 1},
        {form.get(), {240, 18}, Qt::MiddleButton, 1},
        {form.get(), {240, 19}, Qt::LeftButton, 0},
        {form.get(), {2, 100}, Qt::LeftButton, 0},
        {test::labelNumber(*form, 18), {200, 15}, Qt::LeftButton, 0}, // the shadow has no events of its own
    };
    for (const auto &c : cases) {
        const int before = fake.windows.moves;
        QTest::mousePress(c.target, c.button, {}, c.at);
        QTest::mouseRelease(c.target, c.button, {}, c.at);
        EXPECT_EQ(fake.windows.moves - before, c.moves)
            << c.target->objectName().toStdString() << " " << c.at.y();
    }
}

TEST_F(Chrome, WhereTheWindowSystemWillNotMoveItTheWindowFollowsThePointer)
{
    fake.windows.moveAccepted = false;
    const QPoint start = form->pos();
    QTest::mousePress(test::labelNumber(*form, 3), Qt::LeftButton, {}, QPoint(10, 5));
    const QPoint grabbed = test::labelNumber(*form, 3)->mapToGlobal(QPoint(10, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 35), QPointF(grabbed + QPoint(30, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(test::labelNumber(*form, 3), &move);
    QTest::mouseRelease(test::labelNumber(*form, 3), Qt::LeftButton, {}, QPoint(40, 35));
    EXPECT_EQ(form->pos() - start, QPoint(30, 30));
    // After the release the window stays put.
    QMouseEvent later(QEvent::MouseMove, QPointF(90, 90), QPointF(grabbed + QPoint(90, 90)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(test::labelNumber(*form, 3), &later);
    EXPECT_EQ(form->pos() - start, QPoint(30, 30));
}
