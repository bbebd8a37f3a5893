#include "conexaocmd.h"

#include "client/data/conexaoparams.h"
#include "platform/rtl/exception.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QTextStream>

#include <cstring>

namespace {
const char *const kOption = "--conexao";
}

bool ConexaoCmd::requested(int argc, char **argv)
{
    return argc > 1 && std::strcmp(argv[1], kOption) == 0;
}

int ConexaoCmd::run(const QStringList &arguments, const QString &paramFile, QTextStream &input,
                    QTextStream &out, QTextStream &err)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Grava a seção CONEXAO do Param.cfg."));
    const QCommandLineOption conexao(QStringLiteral("conexao"), QStringLiteral("Grava a conexão e sai."));
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("Servidor de dados (nome ou endereço)."),
                                QStringLiteral("host"));
    const QCommandLineOption base(
        QStringLiteral("base"),
        QStringLiteral("Base de dados: host|caminho (host vazio: arquivo do servidor)."),
        QStringLiteral("host|caminho"));
    const QCommandLineOption usuario(QStringLiteral("usuario"), QStringLiteral("Login no servidor de dados."),
                                     QStringLiteral("login"));
    const QCommandLineOption senha(QStringLiteral("senha"), QStringLiteral("Senha no servidor de dados."),
                                   QStringLiteral("senha"));
    const QCommandLineOption senhaStdin(QStringLiteral("senha-stdin"),
                                        QStringLiteral("Lê a senha da primeira linha da entrada padrão."));
    parser.addOptions({ conexao, ip, base, usuario, senha, senhaStdin });
    if (!parser.parse(arguments)) {
        err << parser.errorText() << Qt::endl << parser.helpText();
        return 2;
    }
    if (!parser.isSet(conexao) || !parser.positionalArguments().isEmpty()
        || (parser.isSet(senha) && parser.isSet(senhaStdin))) {
        err << parser.helpText();
        return 2;
    }

    // Keys that are not given keep what the file holds.
    ConexaoParams params = ConexaoParams::read(paramFile);
    if (parser.isSet(ip))
        params.ip = parser.value(ip);
    if (parser.isSet(base)) {
        params.base = parser.value(base);
        if (!params.base.contains(QLatin1Char('|'))) {
            err << QStringLiteral("--base espera host|caminho (por exemplo \"|/srv/vendas.fdb\").")
                << Qt::endl;
            return 2;
        }
    }
    if (parser.isSet(usuario))
        params.usuario = parser.value(usuario);
    if (parser.isSet(senha))
        params.senha = parser.value(senha);
    if (parser.isSet(senhaStdin))
        params.senha = input.readLine();
    try {
        params.write(paramFile);
    } catch (const std::exception &e) {
        err << exceptionText(e) << Qt::endl;
        return 1;
    }
    out << QStringLiteral("Conexão gravada em %1").arg(QFileInfo(paramFile).absoluteFilePath()) << Qt::endl;
    return 0;
}
