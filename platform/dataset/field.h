#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

class Dataset;

// Column types as the data server reports them.
enum class FieldType {
    String, // QString, with a size in characters
    Integer, // qint64
    Double, // double
    Float, // single precision, held as double
    Date, // QDate
    Time, // QTime
    DateTime, // QDateTime (local time)
    Memo, // QString (text blob)
    Blob, // QByteArray (binary blob)
    Boolean, // bool (local fields only)
};

// The wire name of a type ("string", "integer", ..., "timestamp" for DateTime).
QString fieldTypeName(FieldType type);
// Throws Exception for an unknown name.
FieldType fieldTypeFromName(const QString &name);
// Converts a value to the type's own variant type; a null or empty-for-the-type value gives a
// null QVariant. Throws Exception when the value cannot be converted.
QVariant convertValue(const QVariant &value, FieldType type);

// One column of a dataset: its definition (name, type, caption, format, flags) and typed access
// to its value in the dataset's current row (or in the row being edited).
class Field
{
public:
    Field(Dataset *dataset, QString name, FieldType type, int size = 0, bool calculated = false);

    Dataset *DataSet() const { return m_dataset; }
    const QString &FieldName() const { return m_name; }
    FieldType DataType() const { return m_type; }
    int Size() const { return m_size; }
    bool Calculated() const { return m_calculated; }
    int Index() const; // position among the dataset's fields

    // Definition; a caption left empty reads as the field's name.
    QString DisplayLabel() const { return m_displayLabel.isEmpty() ? m_name : m_displayLabel; }
    void setDisplayLabel(const QString &label) { m_displayLabel = label; }
    const QString &DisplayFormat() const { return m_displayFormat; }
    void setDisplayFormat(const QString &format) { m_displayFormat = format; }
    Qt::Alignment Alignment() const; // numbers right, everything else left, unless set
    void setAlignment(Qt::Alignment alignment)
    {
        m_alignment = alignment;
        m_alignmentSet = true;
    }
    bool Required() const { return m_required; }
    void setRequired(bool required) { m_required = required; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool Visible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool Persistent() const { return m_persistent; }

    // Value of the current row (the edit buffer while editing or inserting).
    QVariant Value() const; // null QVariant for SQL null
    QVariant OldValue() const; // the value the row had before the pending edit
    bool IsNull() const { return Value().isNull(); }
    QString AsString() const; // null gives ""
    qint64 AsInteger() const; // null gives 0; a text that is no number raises an Exception
    double AsFloat() const;
    QDateTime AsDateTime() const; // null gives an invalid QDateTime
    QDate AsDate() const { return AsDateTime().date(); }
    bool AsBoolean() const;
    QByteArray AsBytes() const;
    // The value shown to the user: formatted with DisplayFormat when set, otherwise the
    // general text of its type (dates in the short date format, date-times with the long time
    // left out at midnight); null gives "".
    QString DisplayText() const;

    // Setters go through the dataset: it must be in edit or insert state (or the field
    // calculated, inside OnCalcFields); otherwise an Exception is raised.
    void setValue(const QVariant &value);
    void setAsString(const QString &value);
    void setAsInteger(qint64 value);
    void setAsFloat(double value);
    void setAsDateTime(const QDateTime &value);
    void setAsDate(const QDate &value);
    void setAsBoolean(bool value);
    void setAsBytes(const QByteArray &value);
    void Clear(); // sets null

    // Text of a value of this field's type, formatted as DisplayText would show it.
    QString displayTextOf(const QVariant &value) const;

private:
    friend class Dataset;

    Dataset *m_dataset = nullptr;
    QString m_name;
    FieldType m_type = FieldType::String;
    int m_size = 0;
    bool m_calculated = false;
    bool m_persistent = false;
    QString m_displayLabel;
    QString m_displayFormat;
    Qt::Alignment m_alignment;
    bool m_alignmentSet = false;
    bool m_required = false;
    bool m_readOnly = false;
    bool m_visible = true;
    int m_column = -1; // slot in the row's values
};
