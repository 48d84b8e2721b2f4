// Every test program lives in a sandbox of its own and, unless it drives a real display
// itself, draws on the offscreen platform.
#include "Sandbox.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    static vx::test::Sandbox sandbox;
    sandbox.enter();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
