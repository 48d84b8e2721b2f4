#include "Fakes.h"
#include "Mainwin.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

using namespace vx;

namespace {

struct Expected {
    const char *name;
    const char *className;
    const char *container;
    QRect geometry; // pixels at 15 twips per pixel
    const char *caption;
};

// clang-format off
const Expected kControls[] = {
        {"Timer1", "QTimer", "Mainwin", {0, 0, 0, 0}, ""},
        {"Picture1", "vx::PictureBox", "Mainwin", {126, 28, 170, 85}, ""},
        {"UMapList", "vx::FileListBox", "Picture1", {2, 2, 161, 46}, ""},
        {"txtMapDate", "vx::TextBox", "Picture1", {2, 47, 161, 16}, ""},
        {"txtMapSize", "vx::TextBox", "Picture1", {2, 62, 161, 16}, ""},
        {"Frame2", "vx::MenuFrame", "Mainwin", {12, 200, 289, 97}, ""},
        {"Label14", "vx::Label", "Frame2", {8, 56, 73, 17}, "Domination"},
        {"Label10", "vx::Label", "Frame2", {8, 72, 73, 17}, "Map Information"},
        {"Label11", "vx::Label", "Frame2", {8, 40, 73, 17}, "Capture The Flag"},
        {"Label12", "vx::Label", "Frame2", {8, 24, 65, 17}, "Assault"},
        {"Label13", "vx::Label", "Frame2", {8, 8, 65, 17}, "DeathMatch"},
        {"Label29", "vx::Label", "Frame2", {7, 7, 65, 17}, "DeathMatch"},
        {"Label28", "vx::Label", "Frame2", {9, 9, 65, 17}, "DeathMatch"},
        {"Label31", "vx::Label", "Frame2", {7, 23, 65, 17}, "Assault"},
        {"Label30", "vx::Label", "Frame2", {9, 25, 65, 17}, "Assault"},
        {"Label33", "vx::Label", "Frame2", {7, 39, 73, 17}, "Capture The Flag"},
        {"Label32", "vx::Label", "Frame2", {9, 41, 73, 17}, "Capture The Flag"},
        {"Label35", "vx::Label", "Frame2", {7, 55, 73, 17}, "Domination"},
        {"Label34", "vx::Label", "Frame2", {9, 57, 73, 17}, "Domination"},
        {"Label37", "vx::Label", "Frame2", {7, 71, 73, 17}, "Map Information"},
        {"Label36", "vx::Label", "Frame2", {9, 73, 73, 17}, "Map Information"},
        {"shit", "QPushButton", "Mainwin", {8, 376, 297, 17}, "Shit"},
        {"ControlHolder", "vx::PictureBox", "Mainwin", {4, 20, 301, 109}, ""},
        {"Frame1", "vx::MenuFrame", "ControlHolder", {8, 0, 289, 97}, ""},
        {"Label6", "vx::Label", "Frame1", {8, 8, 65, 17}, "DeathMatch"},
        {"Label7", "vx::Label", "Frame1", {8, 24, 65, 17}, "DarkMatch"},
        {"Label8", "vx::Label", "Frame1", {8, 40, 73, 17}, "Capture The Flag"},
        {"Label9", "vx::Label", "Frame1", {8, 72, 73, 17}, "Map Information"},
        {"Label27", "vx::Label", "Frame1", {7, 7, 65, 17}, "DeathMatch"},
        {"Label20", "vx::Label", "Frame1", {9, 9, 65, 17}, "DeathMatch"},
        {"Label26", "vx::Label", "Frame1", {7, 23, 65, 17}, "DarkMatch"},
        {"Label21", "vx::Label", "Frame1", {9, 25, 65, 17}, "DarkMatch"},
        {"Label25", "vx::Label", "Frame1", {7, 39, 73, 17}, "Capture The Flag"},
        {"Label22", "vx::Label", "Frame1", {9, 41, 73, 17}, "Capture The Flag"},
        {"Label24", "vx::Label", "Frame1", {7, 71, 73, 17}, "Map Information"},
        {"Label23", "vx::Label", "Frame1", {9, 73, 73, 17}, "Map Information"},
        {"Label2", "vx::Label", "ControlHolder", {256, 96, 41, 17}, "Options..."},
        {"Label17", "vx::Label", "ControlHolder", {8, 96, 289, 17}, "Unreal Maps Selected"},
        {"DropHolder", "vx::PictureBox", "Mainwin", {8, 131, 297, 70}, ""},
        {"btnUp", "vx::ArrowButton", "DropHolder", {273, 49, 11, 11}, "t"},
        {"Label19", "vx::Label", "DropHolder", {192, 0, 57, 17}, "Gaming Links"},
        {"Label16", "vx::Label", "DropHolder", {160, 40, 97, 17}, "Vantorix Setup"},
        {"Label15", "vx::Label", "DropHolder", {200, 53, 57, 17}, "Join Server"},
        {"Label5", "vx::Label", "DropHolder", {13, 24, 113, 17}, "Unreal Tournament Maps"},
        {"Label4", "vx::Label", "DropHolder", {11, 39, 65, 17}, "Unreal Maps"},
        {"Label1", "vx::Label", "DropHolder", {10, 53, 73, 17}, "DudiDoze Maps"},
        {"DropBitHider", "vx::PictureBox", "Mainwin", {8, 84, 297, 67}, ""},
        {"SetupPic", "vx::PictureBox", "Mainwin", {8, 304, 297, 70}, ""},
        {"Command3", "QPushButton", "SetupPic", {248, 37, 17, 17}, "..."},
        {"Command2", "QPushButton", "SetupPic", {248, 21, 17, 17}, "..."},
        {"UnrealTournamentPath", "vx::TextBox", "SetupPic", {120, 37, 129, 16}, "c:\\unrealtournament\\system\\unrealtournament.exe"},
        {"UnrealPath", "vx::TextBox", "SetupPic", {120, 21, 129, 17}, "c:\\unreal\\system\\unreal.exe"},
        {"Command1", "vx::ArrowButton", "SetupPic", {273, 49, 11, 11}, "t"},
        {"Label40", "vx::Label", "SetupPic", {184, 54, 73, 17}, "Options Menu"},
        {"Label38", "vx::Label", "SetupPic", {24, 54, 177, 9}, "Date and Time"},
        {"Label42", "vx::Label", "SetupPic", {8, 42, 97, 17}, "Unreal Executable :"},
        {"Label41", "vx::Label", "SetupPic", {8, 27, 105, 17}, "Tournament Executable :"},
        {"Label3", "vx::Label", "Mainwin", {24, 3, 201, 17}, "Vantorix Pro Version 2"},
        {"TempHolder", "vx::ImageBox", "Mainwin", {212, 0, 17, 17}, ""},
        {"CloseHolder", "vx::ImageBox", "Mainwin", {244, 0, 16, 14}, ""},
        {"MinHolder", "vx::ImageBox", "Mainwin", {228, 0, 16, 14}, ""},
        {"Min", "vx::ImageBox", "Mainwin", {262, 3, 16, 14}, ""},
        {"CloseB", "vx::ImageBox", "Mainwin", {280, 3, 16, 14}, ""},
        {"Label18", "vx::Label", "Mainwin", {25, 5, 201, 17}, "Vantorix Pro Version 2"},};
// clang-format on

QString captionOf(QObject *object)
{
    if (auto *label = qobject_cast<Label *>(object))
        return label->caption();
    if (auto *text = qobject_cast<TextBox *>(object))
        return text->text();
    if (auto *button = qobject_cast<QPushButton *>(object))
        return button->text();
    return {};
}

int stackIndex(QWidget *widget)
{
    return int(widget->parentWidget()->children().indexOf(widget));
}

class Layout : public ::testing::Test {
protected:
    test::FakeScreen screen;
};

} // namespace

TEST_F(Layout, EveryControlHasItsNameKindContainerPlaceAndCaption)
{
    Mainwin form(screen);
    EXPECT_EQ(form.controlNames().size(), 64);
    EXPECT_EQ(form.size(), QSize(312, 396));
    for (const Expected &expected : kControls) {
        SCOPED_TRACE(expected.name);
        QObject *object = form.control(QString::fromLatin1(expected.name));
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(object->metaObject()->className(), expected.className);
        EXPECT_EQ(object->parent()->objectName(), QString::fromLatin1(expected.container));
        if (auto *widget = qobject_cast<QWidget *>(object)) {
            EXPECT_EQ(widget->geometry(), expected.geometry);
        }
        EXPECT_EQ(captionOf(object), QString::fromUtf8(expected.caption));
    }
}

TEST_F(Layout, NestedControlsFollowTheScreenWhileTheWindowsOwnChildrenStayInPixels)
{
    screen.tppX = screen.tppY = 12;
    Mainwin form(screen);
    EXPECT_EQ(form.size(), QSize(390, 495));
    const struct {
        const char *name;
        QRect geometry;
    } cases[] = {
        {"Picture1", {126, 28, 170, 85}}, {"DropHolder", {8, 131, 297, 70}},  {"Label6", {10, 10, 81, 21}},
        {"Label20", {11, 11, 81, 21}},    {"UMapList", {2, 2, 201, 58}},      {"Label5", {17, 30, 141, 21}},
        {"btnUp", {341, 61, 14, 14}},     {"UnrealPath", {150, 26, 161, 21}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(form.control<QWidget>(QString::fromLatin1(c.name))->geometry(), c.geometry) << c.name;
}

TEST_F(Layout, ListedFirstIsInFrontAndWindowedControlsAboveLabels)
{
    Mainwin form(screen);
    const auto w = [&](const char *name) { return form.control<QWidget>(QString::fromLatin1(name)); };
    const std::pair<const char *, const char *> inFront[] = {
        {"Picture1", "ControlHolder"},
        {"Picture1", "Frame2"},
        {"ControlHolder", "DropHolder"},
        {"DropBitHider", "SetupPic"},
        {"DropHolder", "DropBitHider"},
        {"SetupPic", "Label3"},
        {"Label3", "Label18"},
        {"Min", "Label18"},
        {"Label6", "Label27"},
        {"Label6", "Label20"},
        {"Label9", "Label23"},
        {"Label13", "Label28"},
        {"btnUp", "Label19"},
        {"Label2", "Label17"},
        {"UnrealPath", "Label41"},
    };
    for (const auto &[front, back] : inFront)
        EXPECT_GT(stackIndex(w(front)), stackIndex(w(back))) << front << " over " << back;
}

TEST_F(Layout, EngravingTwinsLetTheMouseThroughToTheirLabel)
{
    Mainwin form(screen);
    for (int twin = 20; twin <= 37; ++twin)
        EXPECT_TRUE(form.label(twin)->testAttribute(Qt::WA_TransparentForMouseEvents)) << twin;
    for (int menu : {6, 7, 8, 9, 10, 11, 12, 13, 14, 2, 1, 4, 5, 15, 16, 19})
        EXPECT_FALSE(form.label(menu)->testAttribute(Qt::WA_TransparentForMouseEvents)) << menu;
    // The light twin is white, the dark one grey, each offset by one pixel.
    EXPECT_EQ(form.label(27)->foreColor(), 0xFFFFFFu);
    EXPECT_EQ(form.label(20)->foreColor(), 0x808080u);
    EXPECT_EQ(form.label(27)->caption(), form.label(6)->caption());
}

TEST_F(Layout, ColoursAndTheWindowsLook)
{
    Mainwin form(screen);
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vantorix Pro"));
    EXPECT_EQ(form.label(3)->foreColor(), 0xC0FFFFu);
    EXPECT_EQ(form.label(18)->foreColor(), 0x282C2Du);
    EXPECT_EQ(form.label(17)->foreColor(), 0x282C2Du);
    EXPECT_EQ(form.label(17)->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(form.label(19)->alignment(), Qt::AlignRight);
    EXPECT_EQ(form.pictureBox("Picture1")->backColor(), 0x404040u);
    EXPECT_EQ(form.pictureBox("ControlHolder")->backColor(), 0xC0C0C0u);
    EXPECT_EQ(form.pictureBox("DropHolder")->picture().size(), QSize(297, 70));
    EXPECT_EQ(form.pictureBox("SetupPic")->picture(), form.pictureBox("DropHolder")->picture());
    EXPECT_EQ(form.pictureBox("DropBitHider")->picture().size(), QSize(297, 67));
    EXPECT_EQ(form.control<ImageBox>(QStringLiteral("Min"))->picture().size(), QSize(16, 14));
    EXPECT_NE(form.control<ImageBox>(QStringLiteral("Min"))->picture(),
              form.control<ImageBox>(QStringLiteral("MinHolder"))->picture());
    EXPECT_TRUE(form.control<ImageBox>(QStringLiteral("TempHolder"))->picture().isNull());
    for (const char *hidden : {"TempHolder", "CloseHolder", "MinHolder"})
        EXPECT_TRUE(form.control<QWidget>(QString::fromLatin1(hidden))->isHidden()) << hidden;
    EXPECT_EQ(form.timer()->interval(), 1);
    EXPECT_EQ(form.mapList()->palette().color(QPalette::Base), QColor(0xE0, 0xE0, 0xE0));
}

TEST_F(Layout, EveryCaptionFitsItsControl)
{
    Mainwin form(screen);
    for (const QString &name : form.controlNames()) {
        auto *label = form.control<Label>(name);
        if (!label)
            continue;
        const QFontMetrics metrics(label->font());
        const QRect ink = metrics.tightBoundingRect(label->caption());
        EXPECT_LE(metrics.horizontalAdvance(label->caption()), label->width()) << name.toStdString();
        EXPECT_LE(ink.height(), label->height()) << name.toStdString();
    }
    // The clock line is nine pixels high and must hold a whole date and time.
    const QFontMetrics clock(form.label(38)->font());
    EXPECT_LE(clock.horizontalAdvance(QStringLiteral("September 30, 2000     :     12:59 PM")),
              form.label(38)->width());
    EXPECT_LE(clock.tightBoundingRect(QStringLiteral("September 30, 2000 : 12:59 PM")).height(), 9);
}

TEST_F(Layout, KeyboardOrderStartsAtTheDropPanelWhichHoldsTheFocus)
{
    Mainwin form(screen);
    form.show();
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.control<QWidget>(QStringLiteral("DropHolder")));
    QStringList order;
    QWidget *widget = form.control<QWidget>(QStringLiteral("DropHolder"));
    for (int i = 0; i < 15; ++i) {
        order << widget->objectName();
        widget = widget->nextInFocusChain();
        while (widget->focusPolicy() == Qt::NoFocus || widget->objectName().isEmpty())
            widget = widget->nextInFocusChain();
    }
    EXPECT_EQ(
        order.join(QLatin1Char(',')),
        QStringLiteral("DropHolder,DropBitHider,btnUp,ControlHolder,shit,Picture1,UMapList,SetupPic,"
                       "Command1,UnrealPath,UnrealTournamentPath,Command2,Command3,txtMapDate,txtMapSize"));
}
