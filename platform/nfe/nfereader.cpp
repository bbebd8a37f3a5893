#include "nfereader.h"

#include <QFile>
#include <QHash>
#include <QStringList>

#include <cstring>

#include <pugixml.hpp>

namespace {

// NF-e files use a default namespace, but a prefixed one is valid XML too.
const char *localName(const pugi::xml_node &node)
{
    const char *name = node.name();
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node &node, const char *name)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(localName(c), name) == 0)
            return c;
    return {};
}

QList<pugi::xml_node> children(const pugi::xml_node &node, const char *name)
{
    QList<pugi::xml_node> found;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && std::strcmp(localName(c), name) == 0)
            found.append(c);
    return found;
}

QString text(const pugi::xml_node &node, const char *name)
{
    return QString::fromUtf8(child(node, name).child_value()).trimmed();
}

// The first element among the children, in the order given, that is present.
QString firstOf(const pugi::xml_node &node, std::initializer_list<const char *> names)
{
    for (const char *name : names)
        if (pugi::xml_node c = child(node, name))
            return QString::fromUtf8(c.child_value()).trimmed();
    return {};
}

NFeAddress address(const pugi::xml_node &n)
{
    return { text(n, "xLgr"), text(n, "nro"), text(n, "xCpl"), text(n, "xBairro"),
             text(n, "xMun"), text(n, "UF"),  text(n, "CEP"),  text(n, "fone") };
}

NFeParty party(const pugi::xml_node &n, const char *addressName)
{
    NFeParty p;
    p.document = firstOf(n, { "CNPJ", "CPF", "idEstrangeiro" });
    p.name = text(n, "xNome");
    p.tradeName = text(n, "xFant");
    p.stateRegistration = text(n, "IE");
    p.stateRegistrationSt = text(n, "IEST");
    p.municipalRegistration = text(n, "IM");
    p.address = address(child(n, addressName));
    return p;
}

// ICMS and IPI come in one of several groups (ICMS00, ICMSSN102, IPITrib, ...).
pugi::xml_node onlyGroup(const pugi::xml_node &n)
{
    for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

NFeItem item(const pugi::xml_node &det)
{
    NFeItem it;
    it.number = QString::fromUtf8(det.attribute("nItem").value());
    const pugi::xml_node prod = child(det, "prod");
    it.code = text(prod, "cProd");
    it.description = text(prod, "xProd");
    it.ncm = text(prod, "NCM");
    it.cfop = text(prod, "CFOP");
    it.unit = text(prod, "uCom");
    it.quantity = text(prod, "qCom");
    it.unitValue = text(prod, "vUnCom");
    it.value = text(prod, "vProd");
    it.discount = text(prod, "vDesc");
    it.extra = text(det, "infAdProd");
    const pugi::xml_node tax = child(det, "imposto");
    if (const pugi::xml_node icms = onlyGroup(child(tax, "ICMS"))) {
        const QString cst = firstOf(icms, { "CST", "CSOSN" });
        it.cst = text(icms, "orig") + cst;
        it.icmsBase = text(icms, "vBC");
        it.icms = text(icms, "vICMS");
        it.icmsRate = text(icms, "pICMS");
    }
    if (const pugi::xml_node ipi = child(child(tax, "IPI"), "IPITrib")) {
        it.ipi = text(ipi, "vIPI");
        it.ipiRate = text(ipi, "pIPI");
    }
    return it;
}

NFeNote note(const pugi::xml_node &nfe)
{
    NFeNote n;
    const pugi::xml_node inf = child(nfe, "infNFe");
    QString id = QString::fromUtf8(inf.attribute("Id").value()).trimmed();
    n.documentKey = id.startsWith(QLatin1String("NFe")) ? id.mid(3) : id;

    const pugi::xml_node ide = child(inf, "ide");
    n.operation = text(ide, "natOp");
    n.model = text(ide, "mod");
    n.series = text(ide, "serie");
    n.number = text(ide, "nNF");
    n.issueDate = firstOf(ide, { "dhEmi", "dEmi" });
    n.exitDate = firstOf(ide, { "dhSaiEnt", "dSaiEnt" });
    n.direction = text(ide, "tpNF");
    n.environment = text(ide, "tpAmb");
    n.emissionType = text(ide, "tpEmis");
    n.contingencyDate = text(ide, "dhCont");
    n.contingencyReason = text(ide, "xJust");

    n.issuer = party(child(inf, "emit"), "enderEmit");
    n.recipient = party(child(inf, "dest"), "enderDest");

    const pugi::xml_node cobr = child(inf, "cobr");
    const pugi::xml_node fat = child(cobr, "fat");
    n.invoiceNumber = text(fat, "nFat");
    n.invoiceOriginal = text(fat, "vOrig");
    n.invoiceDiscount = text(fat, "vDesc");
    n.invoiceNet = text(fat, "vLiq");
    for (const pugi::xml_node &dup : children(cobr, "dup"))
        n.installments.append({ text(dup, "nDup"), text(dup, "dVenc"), text(dup, "vDup") });

    const pugi::xml_node tot = child(child(inf, "total"), "ICMSTot");
    NFeTotals &t = n.totals;
    t.icmsBase = text(tot, "vBC");
    t.icms = text(tot, "vICMS");
    t.icmsRelief = text(tot, "vICMSDeson");
    t.fcp = text(tot, "vFCP");
    t.icmsStBase = text(tot, "vBCST");
    t.icmsSt = text(tot, "vST");
    t.products = text(tot, "vProd");
    t.freight = text(tot, "vFrete");
    t.insurance = text(tot, "vSeg");
    t.discount = text(tot, "vDesc");
    t.importTax = text(tot, "vII");
    t.ipi = text(tot, "vIPI");
    t.pis = text(tot, "vPIS");
    t.cofins = text(tot, "vCOFINS");
    t.otherCosts = text(tot, "vOutro");
    t.total = text(tot, "vNF");
    t.approxTaxes = text(tot, "vTotTrib");

    const pugi::xml_node transp = child(inf, "transp");
    NFeTransport &tr = n.transport;
    tr.freightMode = text(transp, "modFrete");
    const pugi::xml_node carrier = child(transp, "transporta");
    tr.document = firstOf(carrier, { "CNPJ", "CPF" });
    tr.name = text(carrier, "xNome");
    tr.stateRegistration = text(carrier, "IE");
    tr.address = text(carrier, "xEnder");
    tr.city = text(carrier, "xMun");
    tr.state = text(carrier, "UF");
    const pugi::xml_node vehicle = child(transp, "veicTransp");
    tr.plate = text(vehicle, "placa");
    tr.plateState = text(vehicle, "UF");
    tr.rntc = text(vehicle, "RNTC");
    const pugi::xml_node vol = child(transp, "vol");
    tr.volumes = text(vol, "qVol");
    tr.kind = text(vol, "esp");
    tr.brand = text(vol, "marca");
    tr.numbering = text(vol, "nVol");
    tr.netWeight = text(vol, "pesoL");
    tr.grossWeight = text(vol, "pesoB");

    for (const pugi::xml_node &det : children(inf, "det"))
        n.items.append(item(det));

    const pugi::xml_node adic = child(inf, "infAdic");
    n.fiscoInfo = text(adic, "infAdFisco");
    n.complementaryInfo = text(adic, "infCpl");

    // The protocol sits beside the NF-e in its "nfeProc".
    const pugi::xml_node parent = nfe.parent();
    if (parent.type() == pugi::node_element && std::strcmp(localName(parent), "nfeProc") == 0) {
        const pugi::xml_node prot = child(child(parent, "protNFe"), "infProt");
        n.protocolKey = text(prot, "chNFe");
        n.protocolNumber = text(prot, "nProt");
        n.protocolDate = text(prot, "dhRecbto");
        n.protocolStatus = text(prot, "cStat");
        n.protocolReason = text(prot, "xMotivo");
        // 150: authorised after the usual term.
        static const QStringList authorised = { QStringLiteral("100"), QStringLiteral("150") };
        static const QStringList denial = { QStringLiteral("110"), QStringLiteral("205"), QStringLiteral("301"),
                                            QStringLiteral("302"), QStringLiteral("303") };
        if (authorised.contains(n.protocolStatus))
            n.accessKey = n.protocolKey;
        n.denied = denial.contains(n.protocolStatus);
    }
    return n;
}

void collect(const pugi::xml_node &node, QList<NFeNote> &notes)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (std::strcmp(localName(c), "NFe") == 0 && child(c, "infNFe"))
            notes.append(note(c));
        else
            collect(c, notes);
    }
}

struct Cancellation
{
    QString protocol, date;
};

// Registered cancellations by key: the authority's answer (retEvento) to a cancellation event,
// wherever the file holds it (procEventoNFe beside the nfeProc, or a wrapper of both).
void collectCancellations(const pugi::xml_node &node, QHash<QString, Cancellation> &found)
{
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (std::strcmp(localName(c), "retEvento") == 0) {
            const pugi::xml_node inf = child(c, "infEvento");
            const QString status = text(inf, "cStat");
            // 135: registered; 155: registered after the usual term. Both cancel the note.
            if (text(inf, "tpEvento") == QLatin1String("110111")
                && (status == QLatin1String("135") || status == QLatin1String("155")))
                found.insert(text(inf, "chNFe"), { text(inf, "nProt"), text(inf, "dhRegEvento") });
        } else {
            collectCancellations(c, found);
        }
    }
}

bool hasDoctype(const pugi::xml_document &doc)
{
    for (pugi::xml_node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_doctype)
            return true;
    return false;
}

// The parser's own descriptions are English; the clerk reads why in Portuguese.
QString motivo(pugi::xml_parse_status status)
{
    switch (status) {
    case pugi::status_no_document_element:
        return QStringLiteral("o arquivo não tem nenhum elemento XML (está vazio ou é só texto)");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("uma tag não foi fechada ou fecha outra que não a aberta (o arquivo pode estar "
                              "cortado)");
    case pugi::status_bad_start_element:
        return QStringLiteral("tag de abertura malformada");
    case pugi::status_bad_end_element:
        return QStringLiteral("tag de fechamento malformada");
    case pugi::status_bad_attribute:
        return QStringLiteral("atributo malformado");
    case pugi::status_bad_pcdata:
        return QStringLiteral("texto malformado");
    case pugi::status_bad_cdata:
        return QStringLiteral("seção CDATA malformada");
    case pugi::status_bad_comment:
        return QStringLiteral("comentário malformado");
    case pugi::status_bad_pi:
        return QStringLiteral("declaração XML ou instrução de processamento malformada");
    case pugi::status_bad_doctype:
        return QStringLiteral("declaração DOCTYPE malformada");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("marcação não reconhecida");
    case pugi::status_out_of_memory:
        return QStringLiteral("memória insuficiente para ler o arquivo");
    default:
        return QStringLiteral("o arquivo não pôde ser lido como XML");
    }
}

} // namespace

QList<NFeNote> NFeReader::read(const QByteArray &xml)
{
    m_error.clear();
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(
        xml.constData(), size_t(xml.size()), pugi::parse_default | pugi::parse_doctype, pugi::encoding_auto);
    if (!result) {
        m_error = QStringLiteral("XML inválido (posição %1): %2.").arg(result.offset).arg(motivo(result.status));
        return {};
    }
    // Entity declarations are never expanded here, so a note would print their names
    // ("&xxe;") as its data; NF-e files carry no DOCTYPE at all.
    if (hasDoctype(doc)) {
        m_error = QStringLiteral("O XML tem uma declaração DOCTYPE, que arquivos de NF-e não têm.");
        return {};
    }
    QList<NFeNote> notes;
    collect(doc, notes);
    if (notes.isEmpty()) {
        m_error = QStringLiteral("Nenhuma NF-e encontrada no XML.");
        return notes;
    }
    QHash<QString, Cancellation> cancellations;
    collectCancellations(doc, cancellations);
    for (NFeNote &n : notes) {
        const auto c = cancellations.constFind(n.documentKey);
        if (c == cancellations.cend())
            continue;
        n.canceled = true;
        n.cancelProtocol = c->protocol;
        n.cancelDate = c->date;
    }
    return notes;
}

QList<NFeNote> NFeReader::readFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = file.errorString();
        return {};
    }
    return read(file.readAll());
}
