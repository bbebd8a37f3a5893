// Parcel tracking of the orders screen: one request to the postal service per listed code.
#include "ufrmORC.h"

#include "client/data/u_DM.h"
#include "platform/net/httpget.h"
#include "platform/rtl/exception.h"
#include "platform/rtl/formatting.h"
#include "platform/rtl/inifile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString secao = QStringLiteral("RASTREIO");

// "Param.cfg" [RASTREIO]: API (the service's base address), CERTIFICADOCA (a CA file to trust
// instead of the system's store, relative to the program's folder) and TEMPOLIMITE (seconds one
// request may take in all).
HttpGetOptions trackingOptions(QByteArray &baseAddress)
{
    IniFile ini(TDM::paramFile());
    QString base
        = ini.ReadString(secao, QStringLiteral("API"), QStringLiteral("https://proxyapp.correios.com.br"))
              .trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    baseAddress = base.toUtf8();

    HttpGetOptions options;
    options.headers = { "Accept: text/html, */*", "User-Agent: Mozilla/3.0 (compatible; IndyLibrary)",
                        "Content-Type: application/x-www-form-urlencoded" };
    options.caFile = ini.ReadString(secao, QStringLiteral("CERTIFICADOCA")).trimmed();
    if (!options.caFile.isEmpty() && QFileInfo(options.caFile).isRelative())
        options.caFile = QDir(TDM::applicationFolder()).filePath(options.caFile);
    options.connectTimeout = TfrmORC::trackingConnectTimeout;
    options.stallTimeout = TfrmORC::trackingReadTimeout;
    const int limit = ini.ReadInteger(secao, QStringLiteral("TEMPOLIMITE"), TfrmORC::trackingTotalTimeout);
    options.totalTimeout = limit > 0 ? limit : TfrmORC::trackingTotalTimeout;
    return options;
}

// The service's list of objects; empty (and false) when the answer is not the service's JSON at
// all: a proxy's page, a cut or endlessly nested text.
bool serviceObjects(const QByteArray &reply, QJsonArray &objetos)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(reply, &error);
    const QJsonValue list = doc.object().value(QLatin1String("objetos"));
    if (error.error != QJsonParseError::NoError || !doc.isObject() || !list.isArray())
        return false;
    objetos = list.toArray();
    return true;
}

// The first event of the first object; throws when the answer does not have that shape.
QString firstEvent(const QJsonArray &objetos)
{
    if (objetos.isEmpty() || !objetos.at(0).isObject())
        throw Exception(QStringLiteral("Resposta sem objetos"));
    const QJsonArray eventos = objetos.at(0).toObject().value(QLatin1String("eventos")).toArray();
    if (eventos.isEmpty() || !eventos.at(0).isObject())
        throw Exception(QStringLiteral("Resposta sem eventos"));
    const QJsonObject evento = eventos.at(0).toObject();
    const QJsonValue dtHrCriado = evento.value(QLatin1String("dtHrCriado"));
    const QJsonValue descricao = evento.value(QLatin1String("descricao"));
    if (!evento.value(QLatin1String("unidade")).isObject() || !dtHrCriado.isString() || !descricao.isString())
        throw Exception(QStringLiteral("Evento incompleto"));
    const QDateTime quando = TfrmORC::JSONDate_To_Datetime(dtHrCriado.toString());
    return descricao.toString() + QStringLiteral(" - ") + DateTimeToStr(quando);
}

} // namespace

QDateTime TfrmORC::JSONDate_To_Datetime(const QString &JSONDate)
{
    // Positions counted from 1: yyyy-mm-ddThh:nn:ss; whatever follows the seconds is left out.
    const auto piece = [&JSONDate](int from, int length) {
        const QString text = JSONDate.mid(from - 1, length);
        bool ok = text.size() == length;
        for (const QChar c : text)
            ok = ok && c.isDigit() && c.unicode() < 128;
        if (!ok)
            throw Exception(QStringLiteral("'%1' não é uma data válida").arg(JSONDate));
        return text.toInt();
    };
    const QDate date(piece(1, 4), piece(6, 2), piece(9, 2));
    const int hour = piece(12, 2), minute = piece(15, 2), second = piece(18, 2);
    if (!date.isValid() || !QTime::isValid(hour, minute, second, 0))
        throw Exception(QStringLiteral("'%1' não é uma data válida").arg(JSONDate));
    return QDateTime(date, QTime(hour, minute, second));
}

QString TfrmORC::RastreiaObjetoCorreios(const QString &objeto, bool *failed)
{
    if (failed)
        *failed = false;
    DM->ExibeStatus(QStringLiteral("Rastreando ") + objeto);

    QByteArray base;
    const HttpGetOptions options = trackingOptions(base);
    HttpGet get(base + "/v1/sro-rastro/" + objeto.toUtf8(), options);
    const auto fail = [&](const QString &why) {
        DM->EscondeStatus();
        DM->Alerta(QStringLiteral("Erro"), QStringLiteral("Erro ao rastrear objeto : ") + why);
        if (failed)
            *failed = true;
        return QString();
    };
    QByteArray reply;
    if (!get.toMemory(reply))
        return fail(get.errorText());

    QString result;
    QJsonArray objetos;
    if (QString::fromUtf8(reply).contains(
            QStringLiteral("Objeto não encontrado na base de dados dos Correios"))) {
        result = QStringLiteral("Objeto nao localizado");
    } else if (!serviceObjects(reply, objetos)) {
        // Whoever answered (a proxy, a captive portal) is not the service: the stored status
        // stays as it was rather than being wiped.
        return fail(QStringLiteral("a resposta recebida não é a do serviço de rastreio"));
    } else {
        try {
            result = firstEvent(objetos);
        } catch (const Exception &) {
            // An answer of the service without a usable event keeps the empty text.
        }
    }
    DM->EscondeStatus();
    return result;
}

void TfrmORC::RastrearObjetosCorreios()
{
    RestQuery *orc = DM->qryCADORC;
    orc->First();
    while (!orc->Eof()) {
        const QString codigo = orc->FieldByName(QStringLiteral("QZ_RASTREIO")).AsString();
        if (!codigo.isEmpty()) {
            bool failed = false;
            QString status = RastreiaObjetoCorreios(codigo, &failed);
            // A request that did not get through keeps what the order showed before.
            if (!failed) {
                Field &campo = orc->FieldByName(QStringLiteral("QZ_CORREIOS_STATUS"));
                if (campo.Size() > 0)
                    status.truncate(campo.Size());
                orc->Edit();
                campo.setAsString(status);
                orc->Post();
            }
        }
        orc->Next();
    }
}
