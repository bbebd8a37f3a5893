#pragma once

#include <QByteArray>
#include <QString>

// The system's 8-bit ("ANSI") code page of the settings files: Windows-1252. Characters it
// cannot represent become its default character "?".
class AnsiCodePage
{
public:
    static QByteArray fromUnicode(const QString &text);
    static QString toUnicode(const QByteArray &bytes);
};
