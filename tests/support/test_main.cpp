// Every test program lives in a sandbox of its own and, unless it drives a real display
// itself, draws on the offscreen platform.
#include "Mainwin.h"
#include "Sandbox.h"
#include "SkinResources.h"

#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

namespace {

QtMessageHandler g_defaultHandler = nullptr;

// The offscreen platform keeps masks on the widgets but cannot shape windows; it says so on
// every shape change, which would bury the tests' own output.
void quietHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.contains(QLatin1String("does not support setting window masks")))
        return;
    g_defaultHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    g_defaultHandler = qInstallMessageHandler(quietHandler);
    ::testing::InitGoogleTest(&argc, argv);
    static vx::test::Sandbox sandbox;
    sandbox.enter();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::prepareApplicationForMainwin();
    vx::initSkinResources();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    return RUN_ALL_TESTS();
}
