/*
 * Sends made-up mouse moves to the controls of a main window and reads the text colours of its
 * numbered labels afterwards. The fixture builds the form on fake services, connects the hover
 * handling and paints the watched labels in a marker colour. A label still in that colour after a
 * move was left alone. Two tests check which labels a move changes or leaves, and the last checks
 * where a move lands when one widget covers another.
 */
#include "Fakes.h"
#include "FormAccess.h"
#include "Hover.h"
#include "Mainwin.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

using namespace vx;

namespace {

// Differs from black and from the colours in the rows below, so a label left alone can be told
// from one set to 0.
constexpr quint32 kUntouched = 0x123456;
const int kMenuLabels[] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19};

// sendEvent runs the handlers before it returns, so the colours can be read straight after the
// call.
void moveOver(QWidget *widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
}

class Hover : public ::testing::Test {
protected:
    void SetUp() override
    {
        form = std::make_unique<Mainwin>(fake.screen);
        connectHover(*form);
        for (const int label : kMenuLabels)
            test::labelNumber(*form, label)->setForeColor(kUntouched);
    }

    // Declared before form, which is built on fake.screen: members go in reverse order, so the
    // form is destroyed first.
    test::FakeServices fake;
    std::unique_ptr<Mainwin> form;
};

struct Row {
    const char *over;
    // 0 means that no label lights up, since kMenuLabels holds no 0.
    int lit;
    quint32 colour;
    QList<int> black;
};

} // namespace

TEST_F(Hover, EachControlLightsItsLabelAndBlackensItsNeighbours)
{
    const Row rows[] = {
        {"Label2", 2, 0xFF0000, {}},
        {"ControlHolder", 2, 0x800000, {}},
        {"Label6", 6, 0x0000C0, {7}},
        {"Label7", 7, 0x0000C0, {6, 8}},
        {"Label8", 8, 0x0000C0, {6, 7, 9}},
        {"Label9", 9, 0x0000C0, {6, 7, 8}},
        {"Frame1", 0, 0, {1, 2, 4, 5, 6, 7, 8, 9, 15, 16, 19}},
        {"Label13", 13, 0x0000C0, {10, 11, 12, 14}},
        {"Label12", 12, 0x0000C0, {10, 11, 13, 14}},
        {"Label11", 11, 0x0000C0, {10, 12, 13, 14}},
        {"Label14", 14, 0x0000C0, {10, 11, 12, 13}},
        {"Label10", 10, 0x0000C0, {11, 12, 13, 14}},
        {"Frame2", 0, 0, {10, 11, 12, 13, 14}},
        {"Label5", 5, 0xFF0000, {1, 2, 4}},
        {"Label4", 4, 0xFF0000, {1, 2, 5}},
        {"Label1", 1, 0xFF0000, {2, 4, 5}},
        {"Label15", 15, 0xFF0000, {16}},
        {"Label16", 16, 0xFF0000, {15, 19}},
        {"Label19", 19, 0xFF0000, {15, 16}},
        {"Picture1", 0, 0, {1, 2, 4, 5}},
        {"DropHolder", 0, 0, {1, 2, 4, 5, 15, 16, 19}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.over);
        for (const int label : kMenuLabels)
            test::labelNumber(*form, label)->setForeColor(kUntouched);
        moveOver(test::controlNamed<QWidget>(*form, row.over), QPoint(1, 1));
        // For Label7, label 7 must be 0x0000C0, 6 and 8 must be 0, and 9 must still be kUntouched.
        for (const int label : kMenuLabels) {
            quint32 expected = kUntouched;
            if (label == row.lit)
                expected = row.colour;
            else if (row.black.contains(label))
                expected = 0;
            EXPECT_EQ(test::labelNumber(*form, label)->foreColor(), expected) << "Label" << label;
        }
    }
}

TEST_F(Hover, ControlsWithoutARowChangeNothing)
{
    for (const char *name :
         {"DropBitHider", "Label3", "Label17", "Label40", "SetupPic", "Label38", "Label18"})
        moveOver(test::controlNamed<QWidget>(*form, name), QPoint(1, 1));
    for (const int label : kMenuLabels)
        EXPECT_EQ(test::labelNumber(*form, label)->foreColor(), kUntouched) << label;
}

TEST_F(Hover, TheMapListAndTheEngravingTwinsRouteAsWindowsWould)
{
    // The list has a window of its own: moving over it is not moving over the map box.
    moveOver(form->ui().mapList->viewport(), QPoint(5, 5));
    EXPECT_EQ(test::labelNumber(*form, 2)->foreColor(), kUntouched);
    // A twin lets the mouse through to the frame behind it.
    form->show();
    QWidget *twin = test::labelNumber(*form, 27);
    const QPoint inFrame = twin->mapTo(test::controlNamed<QWidget>(*form, "Frame1"), QPoint(0, 0));
    // childAt finds visible children only, so the form must be shown or nullptr would prove
    // nothing.
    EXPECT_EQ(test::controlNamed<QWidget>(*form, "Frame1")->childAt(inFrame), nullptr);
}
