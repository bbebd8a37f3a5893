#include "client/support/clienttestmain.h"
#include "platform/rtl/exception.h"
#include "platform/ui/errorbox.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>

enum class Throws { Exception, StdException, Abort };
Q_DECLARE_METATYPE(Throws)

namespace {
[[noreturn]] void raise(Throws kind, const QString &text)
{
    switch (kind) {
    case Throws::Exception:
        throw Exception(text);
    case Throws::StdException:
        throw std::runtime_error(text.toStdString());
    case Throws::Abort:
        Abort();
    }
    throw Exception(text);
}

// Records and closes every message box that comes up while a test runs.
class BoxWatcher : public QObject
{
public:
    BoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                seen << box->windowTitle() + QLatin1Char('|') + box->text();
                box->accept();
            }
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QTimer m_timer;
};
} // namespace

// An exception that no operation caught is shown in the default error box and ends only the
// event that raised it; the silent abort shows nothing. A click's slot stops it itself (Qt's
// widget code frees nothing while an exception passes); a queued call leaves it to the
// application object.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    // Qt's own dialogs speak Portuguese: the message box's standard buttons and the file
    // dialog's labels and buttons.
    void qtDialogsSpeakPortuguese()
    {
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("&Sim"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("&Não"));

        QFileDialog dialog(nullptr, QString(), QDir::tempPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"))->text(),
                 QStringLiteral("Procurar em:"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("fileNameLabel"))->text(),
                 QStringLiteral("&Nome do arquivo:"));
        auto *buttons = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        QCOMPARE(buttons->button(QDialogButtonBox::Open)->text(), QStringLiteral("&Abrir"));
        QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Cancelar"));
    }

    void uncaughtExceptionShowsTheErrorBoxAndGoesOn_data()
    {
        QTest::addColumn<Throws>("kind");
        QTest::addColumn<bool>("queued");
        QTest::addColumn<QStringList>("boxes");
        const QStringList box { QStringLiteral("Tolvani - Corvastela Win|Falha ao gravar o pedido") };
        QTest::newRow("program error, click") << Throws::Exception << false << box;
        QTest::newRow("library error, click") << Throws::StdException << false << box;
        QTest::newRow("silent abort, click") << Throws::Abort << false << QStringList();
        QTest::newRow("program error, queued call") << Throws::Exception << true << box;
        QTest::newRow("silent abort, queued call") << Throws::Abort << true << QStringList();
    }

    void uncaughtExceptionShowsTheErrorBoxAndGoesOn()
    {
        QFETCH(Throws, kind);
        QFETCH(bool, queued);
        QFETCH(QStringList, boxes);
        QVERIFY(qobject_cast<CorvastelaApplication *>(qApp));

        QWidget screen;
        auto failing = new QPushButton(QStringLiteral("Gravar"), &screen);
        auto working = new QPushButton(QStringLiteral("Atualizar"), &screen);
        working->move(0, 40);
        int clicks = 0;
        const QString text = QStringLiteral("Falha ao gravar o pedido");
        connect(failing, &QPushButton::clicked, &screen, showingErrors([&] {
                    ++clicks;
                    raise(kind, text);
                }));
        connect(working, &QPushButton::clicked, &screen, [&] { ++clicks; });
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));

        BoxWatcher watcher;
        if (queued) {
            QMetaObject::invokeMethod(
                &screen, [&] { raise(kind, text); }, Qt::QueuedConnection);
            ++clicks;
        } else {
            QTest::mouseClick(failing, Qt::LeftButton);
        }
        QTRY_COMPARE(watcher.seen, boxes);
        if (boxes.isEmpty())
            QTest::qWait(100);
        QCOMPARE(watcher.seen, boxes);

        // The program goes on: the same screen still answers.
        QTest::mouseClick(working, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QVERIFY(screen.isVisible());
    }
};

CORV_CLIENT_TEST_MAIN(TestApplication)

#include "tst_application.moc"
