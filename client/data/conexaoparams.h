#pragma once

#include <QString>

// The "CONEXAO" section of "Param.cfg" (database selector, server address, connection login),
// each value kept as the Base64 of its 8-bit code page text. The one place that reads or writes it.
struct ConexaoParams
{
    QString base;
    QString ip;
    QString usuario;
    QString senha;

    // Missing keys read as empty texts.
    static ConexaoParams read(const QString &file);
    void write(const QString &file) const;
};

// The Base64 of a text in the system's 8-bit code page, as "Param.cfg" keeps its values.
QString codificaParametro(const QString &text);
QString decodificaParametro(const QString &value);
