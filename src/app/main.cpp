#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvo"));
    QMainWindow w;
    w.setWindowTitle(QStringLiteral("Tarvo"));
    w.show();
    return app.exec();
}
