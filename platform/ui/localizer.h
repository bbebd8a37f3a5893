#pragma once

#include <QHash>
#include <QString>

// Translations of the built-in texts of our own widgets, read from "TradDev.ini":
// one section per locale id ([1046]) holding key=text lines, UTF-8.
class Localizer
{
public:
    static Localizer &instance();

    // Reads the file and makes the section of the locale current. A missing or unreadable
    // file leaves no translations (every text falls back to its default) and answers false.
    bool load(const QString &iniPath, int locale = 1046);
    QString translate(const QString &key, const QString &defaultText) const;

    QString fileName() const { return m_fileName; }
    int locale() const { return m_locale; }
    bool isLoaded() const { return m_loaded; }

    // Parses INI text into sections of key=text; exposed for the fragment merge checks.
    static QHash<QString, QHash<QString, QString>> parse(const QByteArray &content);

private:
    Localizer() = default;

    QString m_fileName;
    int m_locale = 1046;
    bool m_loaded = false;
    QHash<QString, QString> m_texts;
};
