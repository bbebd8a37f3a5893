#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// A settings file of sections and "key=value" lines. Reads the whole file when created and
// writes it back at every change, as plain UTF-8 text without escaping; section and key names
// compare without regard to case and keep the order in which they first appeared.
class IniFile
{
public:
    explicit IniFile(QString fileName);

    const QString &FileName() const { return m_fileName; }
    // The file holds a secret: every save leaves it readable and writable by its owner only
    // (0600), also when it was wider before.
    void setOwnerOnly(bool on) { m_ownerOnly = on; }

    QString ReadString(const QString &section, const QString &key, const QString &defaultValue = {}) const;
    int ReadInteger(const QString &section, const QString &key, int defaultValue = 0) const;
    bool ReadBool(const QString &section, const QString &key, bool defaultValue = false) const;

    // Each write saves the file; a file that cannot be written raises an Exception.
    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSections() const;
    QStringList ReadSection(const QString &section) const; // the keys of a section
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

private:
    struct Line
    {
        QString key; // empty for a comment or blank line kept as it was
        QString value; // the value, or the raw text of a kept line
    };
    struct Section
    {
        QString name;
        std::vector<Line> lines;
    };

    void load();
    void save() const;
    const Section *findSection(const QString &name) const;
    Section *findSection(const QString &name);
    static const Line *findLine(const Section &section, const QString &key);

    QString m_fileName;
    bool m_ownerOnly = false;
    std::vector<Line> m_header; // lines before the first section
    std::vector<Section> m_sections;
};
