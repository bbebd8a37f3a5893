/*
 * Maps the connection settings to one INI section and back, each value stored as the Base64 of its
 * bytes in the system's 8-bit code page; read decodes every key and write encodes every field.
 */
#include "conexaoparams.h"

#include "client/lib/u_Biblioteca.h"
#include "platform/rtl/ansicodepage.h"
#include "platform/rtl/inifile.h"

namespace {
const QString kSection = QStringLiteral("CONEXAO");
}

QString codificaParametro(const QString &text)
{
    // The text becomes code-page bytes, those bytes become Base64, and the Base64 comes back as a
    // QString; decodificaParametro runs the same chain in reverse.
    return AnsiCodePage::toUnicode(CodificaBase64(AnsiCodePage::fromUnicode(text)));
}

QString decodificaParametro(const QString &value)
{
    return AnsiCodePage::toUnicode(DecodificaBase64(AnsiCodePage::fromUnicode(value)));
}

ConexaoParams ConexaoParams::read(const QString &file)
{
    IniFile ini(file);
    const auto value = [&](const char *key) {
        return decodificaParametro(ini.ReadString(kSection, QString::fromLatin1(key)));
    };
    // The braces follow the struct's member order (base, ip, usuario, senha), not the order in
    // which write puts the keys in the file.
    return { value("BASE"), value("IP"), value("USUARIO"), value("SENHA") };
}

void ConexaoParams::write(const QString &file) const
{
    IniFile ini(file);
    ini.setOwnerOnly(true); // the data server's password
    ini.WriteString(kSection, QStringLiteral("IP"), codificaParametro(ip));
    ini.WriteString(kSection, QStringLiteral("BASE"), codificaParametro(base));
    ini.WriteString(kSection, QStringLiteral("USUARIO"), codificaParametro(usuario));
    ini.WriteString(kSection, QStringLiteral("SENHA"), codificaParametro(senha));
}
