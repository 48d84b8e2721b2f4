#include "Fakes.h"
#include "FormAccess.h"
#include "Mainwin.h"
#include "Shapes.h"
#include "Skin.h"
#include "Slides.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace vx;

namespace {

class Slides : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<Mainwin>(fake.screen);
        placeDropPanel(*form);
        shapeWindow(*form);
        connectSkin(*form, fake.services);
        form->show();
    }

    int dropTop() const { return form->controlTop(test::controlNamed(*form, "DropHolder")); }
    int setupTop() const { return form->controlTop(test::controlNamed(*form, "SetupPic")); }
    Region panelAt(int offset) const
    {
        return form->baseRgn()->united(Region::roundRect(12, 120 + offset, 300, 200 + offset, 34, 34));
    }
    void click(int label) { QTest::mouseClick(test::labelNumber(*form, label), Qt::LeftButton); }
    void clickButton(const char *name)
    {
        QTest::mouseClick(test::controlNamed<QWidget>(*form, name), Qt::LeftButton);
    }

    // One of the panel states (closed, open, setup): the Tops of the drop panel and the setup
    // panel, and the window's shape.
    void expectState(int drop, int setup, const Region &shape)
    {
        EXPECT_EQ(dropTop(), drop);
        EXPECT_EQ(setupTop(), setup);
        EXPECT_EQ(form->mask(), shape.qRegion());
    }

    test::FakeServices fake;
    std::unique_ptr<Mainwin> form;
};

} // namespace

TEST_F(Slides, EachFrameMovesThePanelAndRebuildsTheShape)
{
    QList<int> tops;
    fake.processes.onProcessEvents = [&] {
        tops << dropTop();
        EXPECT_EQ(form->workRgn(), panelAt(dropTop() - 131));
        EXPECT_EQ(form->mask(), form->workRgn().qRegion());
    };
    SlidePanelDown(*form, fake.processes);
    EXPECT_EQ(tops, (QList<int>{67, 72, 77, 82, 87, 92, 97, 102, 107, 112, 117, 122, 127}));
    // Each frame is held what remains of one refresh of the screen (60 times a second here) once
    // it is drawn.
    ASSERT_EQ(fake.processes.holds.size(), 13);
    for (const auto hold : fake.processes.holds) {
        EXPECT_LE(hold.count(), 16667);
        EXPECT_GE(hold.count(), 0);
    }
    tops.clear();
    SlidePanelUp(*form, fake.processes);
    EXPECT_EQ(tops, (QList<int>{131, 123, 115, 107, 99, 91, 83, 75, 67}));
    EXPECT_EQ(form->workRgn(), panelAt(-64));
}

TEST_F(Slides, TheStateTableHoldsAfterEveryTransition)
{
    expectState(71, 304, *form->baseRgn());

    click(2); // "Options..."
    expectState(127, 5000, panelAt(-4));
    EXPECT_EQ(form->workRgn(), panelAt(-4));
    EXPECT_EQ(form->focusWidget(), form->ui().focusSink);
    click(16); // "Vantorix Setup"
    expectState(127, 127, panelAt(-4));
    click(40); // "Options Menu" replays the opening slide under the setup panel, then hides it
    expectState(127, 5000, panelAt(-4));
    clickButton("btnUp");
    expectState(67, 5000, panelAt(-64));
    click(2);
    click(16);
    clickButton("Command1");
    expectState(67, 5000, panelAt(-64));
    click(2);
    click(2); // "Options..." on an open panel replays the whole slide
    expectState(127, 5000, panelAt(-4));
    EXPECT_EQ(fake.processes.eventPasses, 13 * 5 + 9 * 2);
}

TEST_F(Slides, AClickDuringASlideRunsItsOwnSlideAndTheFirstSlideEndsLast)
{
    int frames = 0;
    fake.processes.onProcessEvents = [&] {
        if (++frames == 3)
            clickButton("btnUp"); // the arrow, pressed while the panel is still coming out
    };
    click(2);
    EXPECT_EQ(frames, 13 + 9);
    expectState(127, 5000, panelAt(-4));

    frames = 0;
    fake.processes.onProcessEvents = [&] {
        if (++frames == 2)
            click(2);
    };
    clickButton("btnUp");
    EXPECT_EQ(frames, 9 + 13);
    expectState(67, 5000, panelAt(-64));
}

TEST_F(Slides, ManyClicksDuringSlidesEndInAStateOfTheTable)
{
    int frames = 0;
    fake.processes.onProcessEvents = [&] {
        ++frames;
        if (frames % 7 == 0 && frames < 200)
            frames % 2 ? click(2) : clickButton("btnUp");
    };
    click(2);
    EXPECT_TRUE(dropTop() == 127 || dropTop() == 67) << dropTop();
    EXPECT_EQ(form->workRgn(), panelAt(dropTop() - 131));
}

TEST_F(Slides, StartUpPutsTheDropPanelBehindEveryOtherPanel)
{
    const QObjectList &stack = form->children();
    const auto index = [&](const char *name) {
        return stack.indexOf(test::controlNamed<QWidget>(*form, name));
    };
    for (const char *panel : {"SetupPic", "DropBitHider", "ControlHolder", "Picture1", "Frame2"})
        EXPECT_LT(index("DropHolder"), index(panel)) << panel;
    EXPECT_LT(index("SetupPic"), index("DropBitHider"));
}

TEST(SlidePace, EachFrameIsHeldForOneRefreshOfTheScreen)
{
    for (const double rate : {60.0, 75.0, 144.0}) {
        test::FakeServices fake;
        fake.screen.rate = rate;
        Mainwin form(fake.screen);
        placeDropPanel(form);
        shapeWindow(form);
        SlidePanelUp(form, fake.processes);
        ASSERT_EQ(fake.processes.holds.size(), 9);
        for (const auto hold : fake.processes.holds) {
            EXPECT_LE(double(hold.count()), 1e6 / rate + 1.0) << rate;
            EXPECT_GE(hold.count(), 0) << rate;
        }
    }
}
