/*
 * Loads key=text translations for one locale from an INI-style file into a process-wide instance.
 * parse() splits the text into sections, load() keeps only the section named by the locale number,
 * and translate() looks keys up there.
 */
#include "localizer.h"

#include <QFile>

Localizer &Localizer::instance()
{
    static Localizer localizer;
    return localizer;
}

QHash<QString, QHash<QString, QString>> Localizer::parse(const QByteArray &content)
{
    QHash<QString, QHash<QString, QString>> sections;
    QByteArray bytes = content;
    // A leading UTF-8 byte order mark is dropped so that the first line parses.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes);

    QString section;
    const auto lines = QStringView(text).split(u'\n');
    for (QStringView raw : lines) {
        // Trimming also drops the carriage return of CRLF lines.
        const QStringView line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2).trimmed().toString();
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Lines without "=" or with nothing before it are skipped. Only the first "=" splits, so
        // "a=b=c" gives key a and text "b=c"; a repeated key keeps its last text.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed().toString();
        // Texts keep inner blanks; "\n" stands for a line break inside a text.
        QString value = line.mid(eq + 1).trimmed().toString();
        value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
        sections[section].insert(key, value);
    }
    return sections;
}

bool Localizer::load(const QString &iniPath, int locale)
{
    m_fileName = iniPath;
    m_locale = locale;
    // State is reset before the file is opened, so a failed load leaves no translations behind.
    m_texts.clear();
    m_loaded = false;

    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto sections = parse(file.readAll());
    m_texts = sections.value(QString::number(locale));
    m_loaded = true;
    return true;
}

QString Localizer::translate(const QString &key, const QString &defaultText) const
{
    const auto it = m_texts.constFind(key);
    // An empty text counts as untranslated and yields the default.
    if (it == m_texts.constEnd() || it->isEmpty())
        return defaultText;
    return *it;
}
