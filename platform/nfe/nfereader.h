#pragma once

// Reads the NF-e found in an XML text: a bare "NFe", an "nfeProc" with its authorisation
// protocol, or any wrapper holding several of them, one note per NF-e in document order.

#include "nfenote.h"

#include <QByteArray>
#include <QList>
#include <QString>

class NFeReader
{
public:
    // The notes found; empty when the text is no XML or holds no NF-e (error() says why).
    QList<NFeNote> read(const QByteArray &xml);
    QList<NFeNote> readFile(const QString &fileName);
    const QString &error() const { return m_error; }

private:
    QString m_error;
};
