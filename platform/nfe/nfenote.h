#pragma once

// The parts of one NF-e (model 55, layout 4.00) that its DANFE prints. Values are kept as the
// XML text gives them (amounts with a dot, dates in ISO form); the DANFE formats them.

#include <QList>
#include <QString>

struct NFeAddress
{
    QString street; // xLgr
    QString number; // nro
    QString complement; // xCpl
    QString district; // xBairro
    QString city; // xMun
    QString state; // UF
    QString zip; // CEP
    QString phone; // fone
};

struct NFeParty
{
    QString document; // CNPJ, CPF or idEstrangeiro
    QString name; // xNome
    QString tradeName; // xFant
    QString stateRegistration; // IE
    QString stateRegistrationSt; // IEST
    QString municipalRegistration; // IM
    NFeAddress address;
};

struct NFeInstallment
{
    QString number; // nDup
    QString dueDate; // dVenc
    QString value; // vDup
};

struct NFeTotals
{
    QString icmsBase, icms, icmsStBase, icmsSt, products, freight, insurance, discount, otherCosts, ipi,
        total, approxTaxes, icmsRelief, fcp, pis, cofins, importTax;
};

struct NFeTransport
{
    QString freightMode; // modFrete
    QString document, name, stateRegistration, address, city, state;
    QString plate, plateState, rntc;
    QString volumes, kind, brand, numbering, netWeight, grossWeight;
};

struct NFeItem
{
    QString number; // nItem
    QString code; // cProd
    QString description; // xProd
    QString ncm, cst, cfop, unit;
    QString quantity; // qCom
    QString unitValue; // vUnCom
    QString value; // vProd
    QString discount; // vDesc
    QString icmsBase, icms, ipi, icmsRate, ipiRate;
    QString extra; // infAdProd
};

struct NFeNote
{
    // protNFe/infProt/chNFe when the protocol authorises the note's use (cStat 100 or 150);
    // empty without a protocol, and for a denied or refused note.
    QString accessKey;
    QString protocolKey; // protNFe/infProt/chNFe, whatever the protocol says
    QString documentKey; // infNFe/@Id without its "NFe" prefix: what the DANFE prints
    QString protocolNumber; // nProt
    QString protocolDate; // dhRecbto
    QString protocolStatus; // cStat
    QString protocolReason; // xMotivo
    // The protocol denies the note's use (cStat 110, 205, 301, 302 or 303): the number is
    // taken, but the note covers nothing.
    bool denied = false;
    // The file also holds the registered cancellation event (110111) of this note's key.
    bool canceled = false;
    QString cancelProtocol; // the event's nProt
    QString cancelDate; // dhRegEvento

    QString operation; // natOp
    QString model, series, number;
    QString issueDate; // dhEmi
    QString exitDate; // dhSaiEnt
    QString direction; // tpNF: "0" entry, "1" exit
    QString environment; // tpAmb: "1" production, "2" homologation
    QString emissionType; // tpEmis
    QString contingencyDate; // dhCont
    QString contingencyReason; // xJust

    NFeParty issuer;
    NFeParty recipient;
    QString invoiceNumber, invoiceOriginal, invoiceDiscount, invoiceNet; // fat
    QList<NFeInstallment> installments;
    NFeTotals totals;
    NFeTransport transport;
    QList<NFeItem> items;
    QString fiscoInfo; // infAdFisco
    QString complementaryInfo; // infCpl
};
