/*
 * Keeps an INI file in memory as header lines plus a list of sections, each a vector of Line
 * entries where an empty key marks a comment or blank line that is written back unchanged. The
 * constructor loads once. Reads search the vectors with names matched without regard to case, and
 * every change calls save(), which rebuilds the whole text and replaces the file. Pointers from
 * findSection point into m_sections, so any push_back or erase there invalidates them.
 */
#include "inifile.h"

#include "exception.h"

#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>

IniFile::IniFile(QString fileName)
    : m_fileName(std::move(fileName))
{
    load();
}

void IniFile::load()
{
    QFile file(m_fileName);
    // A missing or unreadable file leaves the object empty; the first write creates the file.
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    // Plain UTF-8; a file written by an older tool in an 8-bit code page is read as Latin-1.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // One invalid byte sequence anywhere is enough to switch the whole file to Latin-1, which
    // cannot fail to decode.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    // Dropping the byte order mark keeps it out of the first header line or section name.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    Section *current = nullptr;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // Text ending in a newline splits into a last empty element; skipping it keeps each load
        // and save round trip from adding a blank line.
        if (i == lines.size() - 1 && line.isEmpty())
            break;
        const QString trimmed = line.trimmed();
        // Picked before the section test, so a kept line goes to the section open at that point,
        // or to the header before any section.
        auto &target = current ? current->lines : m_header;
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.contains(QLatin1Char(']'))) {
            // "[ Main ] ; note" gives "Main": the text between the first "[" and the first "]",
            // trimmed, with anything after it dropped.
            const QString name = trimmed.mid(1, trimmed.indexOf(QLatin1Char(']')) - 1).trimmed();
            // A repeated section name reopens the earlier section, so the lines of both are merged
            // under the first and the name is written once on save.
            current = findSection(name);
            if (!current) {
                m_sections.push_back({ name, {} });
                current = &m_sections.back();
            }
            continue;
        }
        const int eq = line.indexOf(QLatin1Char('='));
        // Blank lines, ";" comments, lines without "=", and lines whose part before "=" is empty
        // or only spaces are kept raw with an empty key.
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')) || eq <= 0
            || line.left(eq).trimmed().isEmpty()) {
            target.push_back({ QString(), line });
            continue;
        }
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // With no section open yet, a key line is not kept at all.
        if (current) {
            bool found = false;
            for (auto &l : current->lines)
                if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
                    found = true; // the first occurrence wins, as on read
                    break;
                }
            // A later duplicate key is dropped here, so the next save writes only the first value.
            if (!found)
                current->lines.push_back({ key, value });
        }
    }
}

void IniFile::save() const
{
    QString text;
    for (const auto &l : m_header)
        text += l.value + QLatin1Char('\n');
    for (const auto &s : m_sections) {
        text += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto &l : s.lines)
            text += (l.key.isEmpty() ? l.value : l.key + QLatin1Char('=') + l.value) + QLatin1Char('\n');
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // save leaves the old file whole.
    QSaveFile file(m_fileName);
    // The new copy takes the old one's mode when it opens; a secret is narrowed before any byte.
    const bool opened = file.open(QIODevice::WriteOnly)
        && (!m_ownerOnly || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    // The caller's change stays in memory even when this throws.
    if (!opened || file.write(text.toUtf8()) < 0 || !file.commit())
        throw Exception(QStringLiteral("Unable to write to %1").arg(m_fileName));
}

const IniFile::Section *IniFile::findSection(const QString &name) const
{
    for (const auto &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

IniFile::Section *IniFile::findSection(const QString &name)
{
    for (auto &s : m_sections)
        if (s.name.compare(name, Qt::CaseInsensitive) == 0)
            return &s;
    return nullptr;
}

// Kept lines have empty keys and are skipped, so an empty key is never found.
const IniFile::Line *IniFile::findLine(const Section &section, const QString &key)
{
    for (const auto &l : section.lines)
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0)
            return &l;
    return nullptr;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const Section *s = findSection(section);
    const Line *l = s ? findLine(*s, key) : nullptr;
    if (!l)
        return defaultValue;
    // "a b" and 'a b' both read as a b; a single quote character or a mismatched pair such as "x'
    // is returned as it is.
    QString value = l->value;
    // A value in matching quotes reads without them.
    if (value.size() >= 2
        && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            || (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
        value = value.mid(1, value.size() - 2);
    return value;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    QString text = ReadString(section, key).trimmed();
    bool ok = false;
    int value = 0;
    // "0x1F" and "$1F" both give 31; a missing key gives empty text, which fails toInt and returns
    // the default, as do "12abc" and numbers out of int range.
    if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        value = text.mid(2).toInt(&ok, 16);
    else if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else
        value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any nonzero integer reads true; text such as "true" is not an integer and gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    // A new section is appended after all existing ones.
    Section *s = findSection(section);
    if (!s) {
        m_sections.push_back({ section, {} });
        s = &m_sections.back();
    }
    bool found = false;
    for (auto &l : s->lines)
        if (!l.key.isEmpty() && l.key.compare(key, Qt::CaseInsensitive) == 0) {
            l.value = value;
            found = true;
            break;
        }
    if (!found) {
        // New keys go after the section's last key, before trailing blank lines.
        auto pos = s->lines.end();
        // For lines [a=1, ";x", "", ""] the walk stops at ";x", so the new key lands after the
        // comment and before both blank lines; only blank kept lines are stepped over.
        while (pos != s->lines.begin() && std::prev(pos)->key.isEmpty()
               && std::prev(pos)->value.trimmed().isEmpty())
            --pos;
        s->lines.insert(pos, { key, value });
    }
    // Every write rewrites the whole file, so a run of writes costs one save each.
    save();
}

void IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    WriteString(section, key, QString::number(value));
}

void IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::SectionExists(const QString &section) const
{
    return findSection(section) != nullptr;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    const Section *s = findSection(section);
    return s && findLine(*s, key);
}

QStringList IniFile::ReadSections() const
{
    QStringList names;
    for (const auto &s : m_sections)
        names << s.name;
    return names;
}

QStringList IniFile::ReadSection(const QString &section) const
{
    QStringList keys;
    if (const Section *s = findSection(section))
        for (const auto &l : s->lines)
            if (!l.key.isEmpty())
                keys << l.key;
    return keys;
}

// Only the first match is erased, and load merges repeated names, so there is one; nothing is
// saved when no section matches.
void IniFile::EraseSection(const QString &section)
{
    for (auto it = m_sections.begin(); it != m_sections.end(); ++it)
        if (it->name.compare(section, Qt::CaseInsensitive) == 0) {
            m_sections.erase(it);
            save();
            return;
        }
}

// A missing section or key changes nothing and does not save.
void IniFile::DeleteKey(const QString &section, const QString &key)
{
    Section *s = findSection(section);
    if (!s)
        return;
    for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
        if (!it->key.isEmpty() && it->key.compare(key, Qt::CaseInsensitive) == 0) {
            s->lines.erase(it);
            save();
            return;
        }
}
