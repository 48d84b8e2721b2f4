// The reference the program's start-up and idle cost are measured against: a bare Qt program
// that shows one frameless, always-on-top window of the program's size, and nothing else.
// --timer adds a timer that fires every millisecond, as the program's clock did; --text adds a
// line of text and an empty text box, the least a window that shows words must load fonts for.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    window.setWindowTitle(QStringLiteral("Bare Qt window"));
    window.setFixedSize(312, 396);
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto *label = new QLabel(QStringLiteral("Vantorix Pro Version 2"), &window);
        label->move(24, 3);
        (new QLineEdit(&window))->setGeometry(130, 80, 161, 16);
    }
    QTimer timer;
    if (argc > 1 && std::strcmp(argv[1], "--timer") == 0) {
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, &window, [] {});
        timer.start(1);
    }
    window.show();
    return QApplication::exec();
}
