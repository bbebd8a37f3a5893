#include "platform/report/report.h"
#include "platform/report/reportpreview.h"
#include "platform/report/reportsystem.h"

#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

#include <cstdio>

namespace {

constexpr char childVariable[] = "CORV_PREVIEW_CHILD";

// In the child, on a bare X server: shows the preview of a one-page report and prints where
// it stands and the screen's free area, "x y w h x y w h".
int showPreview(int argc, char **argv)
{
    QApplication app(argc, argv);
    Report report;
    report.setRegion(QRectF(10, 10, 190, 277));
    report.addBand(20).addText(QStringLiteral("Página"), ReportFont { QStringLiteral("Arial"), 10 },
                               Qt::AlignLeft, 0, 0, 80);
    ReportSystem system;
    system.showOptions = false;
    int waited = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto preview = qobject_cast<ReportPreview *>(QApplication::activeModalWidget());
        // The X server answers the mapping a little later.
        if (!preview || !preview->isVisible() || ++waited < 25)
            return;
        poll.stop();
        const QRect f = preview->frameGeometry();
        const QRect s = preview->screen()->availableGeometry();
        std::printf("%d %d %d %d %d %d %d %d\n", f.x(), f.y(), f.width(), f.height(), s.x(), s.y(), s.width(),
                    s.height());
        std::fflush(stdout);
        preview->accept();
    });
    poll.start(20);
    system.execute(report);
    return 0;
}

} // namespace

// The preview on an X server without a window manager (what run.sh's own Xvfb gives): there
// only the program itself can make a window fill the screen.
class TestPreviewScreen : public QObject
{
    Q_OBJECT

private slots:
    void previewFillsTheScreenWithoutWindowManager()
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            QSKIP("Xvfb is not installed");
        QProcess server;
        // Xvfb picks a free display and writes its number on the descriptor given.
        server.start(xvfb,
                     { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x960x24"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp") });
        QVERIFY(server.waitForStarted(10000));
        QByteArray number;
        while (!number.contains('\n') && server.waitForReadyRead(10000))
            number += server.readAllStandardOutput();
        const QString display = u':' + QString::fromLatin1(number.trimmed());
        QVERIFY2(display.size() > 1, qPrintable(server.readAllStandardError()));

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        const bool finished = child.waitForFinished(30000);
        server.terminate();
        server.waitForFinished(5000);
        QVERIFY2(finished, "the preview did not close");
        const QStringList v
            = QString::fromLatin1(child.readAllStandardOutput()).split(u' ', Qt::SkipEmptyParts);
        QVERIFY2(v.size() == 8, qPrintable(child.readAllStandardError()));
        const QRect shown(v[0].toInt(), v[1].toInt(), v[2].toInt(), v[3].toInt());
        const QRect screen(v[4].toInt(), v[5].toInt(), v[6].toInt(), v[7].toInt());
        QCOMPARE(screen, QRect(0, 0, 1280, 960));
        QCOMPARE(shown, screen);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(childVariable))
        return showPreview(argc, argv);
    QCoreApplication app(argc, argv);
    TestPreviewScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_previewscreen.moc"
