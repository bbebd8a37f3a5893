// A client copy for the self-update test: the data module's version check at start, with the
// update window answered by itself. Writes what happens to $CORV_UPDATE_LOG; the data server's
// port is $CORV_UPDATE_PORT.
#include "client/app/application.h"
#include "client/data/u_DM.h"
#include "client/dialogs/u_frmAtualizacao.h"
#include "client/lib/u_Biblioteca.h"

#include <QFile>
#include <QPushButton>
#include <QTimer>

namespace {

void note(const QString &line)
{
    QFile log(qEnvironmentVariable("CORV_UPDATE_LOG"));
    if (log.open(QIODevice::Append))
        log.write((line + QLatin1Char('\n')).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    CorvastelaApplication app(argc, argv);
    note(QStringLiteral("start %1 %2")
             .arg(ObtemVersaoArquivo(QCoreApplication::applicationFilePath()))
             .arg(QCoreApplication::applicationPid()));
    TDM::windows.showError = [](TDM &, const QString &titulo, const QString &mensagem) {
        note(QStringLiteral("error %1: %2").arg(titulo, mensagem));
    };
    const auto offer = TDM::windows.offerUpdate;
    TDM::windows.offerUpdate = [offer](const QString &local, const QString &remota, const QString &link) {
        note(QStringLiteral("offer %1 -> %2").arg(local, remota));
        // Press "Atualizar" as soon as the window is up.
        // The window is modal: the timer lives as long as this call.
        QTimer press;
        press.setInterval(50);
        QObject::connect(&press, &QTimer::timeout, [&press] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto frm = qobject_cast<TfrmAtualizacao *>(w); frm && frm->isVisible()) {
                    press.stop();
                    frm->butAtualizar->click();
                    return;
                }
        });
        press.start();
        offer(local, remota, link);
    };
    const auto restart = TfrmAtualizacao::restart;
    TfrmAtualizacao::restart = [restart](const QString &executable) {
        note(QStringLiteral("restart %1").arg(executable));
        restart(executable);
    };
    TDM dm;
    const quint16 port = quint16(qEnvironmentVariableIntValue("CORV_UPDATE_PORT"));
    dm.DwConexao.setPoolerPort(port);
    dm.RESTClientPooler1.setPort(port);
    dm.AtualizaSistema();
    note(QStringLiteral("running %1").arg(ObtemVersaoArquivo(QCoreApplication::applicationFilePath())));
    return 0;
}
