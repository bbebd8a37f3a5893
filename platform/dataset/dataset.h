#pragma once

#include "field.h"
#include "resultset.h"
#include "rowstore.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class DataSource;

enum class DatasetState { Inactive, Browse, Edit, Insert, CalcFields };

// An in-memory table with a cursor: fields, rows, the browse/edit/insert states, a local
// filter, calculated fields and the events a data module binds. Query classes derive from it
// and supply the rows (fetch) and take the posted changes (changePosted).
//
// Threads: a dataset is used by one thread at a time. It may be opened on a pool thread while
// no view reads it; attached data sources then receive their notifications on that thread.
class Dataset
{
public:
    using Event = std::function<void(Dataset &)>;

    enum LocateOption { LocateCaseInsensitive = 0x1, LocatePartialKey = 0x2 };

    explicit Dataset(QString name = {});
    virtual ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    const QString &Name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

    // Persistent fields, defined before the first open; they keep their settings across opens.
    // Result columns without a definition get fields of their own when the dataset opens; a
    // second column with a name already taken is named NAME_1 (then NAME_2, ...).
    Field &addField(const QString &name, FieldType type, int size = 0);
    Field &addCalculatedField(const QString &name, FieldType type, int size = 0);
    int FieldCount() const { return int(m_fields.size()); }
    Field &Fields(int index) const; // throws Exception when out of range
    Field &FieldByName(const QString &name) const; // throws Exception "Field 'X' not found"
    Field *FindField(const QString &name) const;
    QStringList fieldNames() const;

    // Open and close. An open raises the fetch's exception and leaves the dataset closed. A
    // result that does not fit the persistent fields (see fitResult) is refused before anything
    // changes: a refresh keeps the rows it had.
    void Open();
    void Close(); // drops a pending edit
    bool Active() const { return m_state != DatasetState::Inactive; }
    void setActive(bool active);
    void Refresh(); // drops a pending edit, reads again, keeps the position
    void openWith(ResultSet result); // opens on the given rows
    DatasetState State() const { return m_state; }
    // Posted changes not yet sent; a dataset that sends nothing has none.
    virtual int PendingChanges() const { return 0; }

    // Cursor over the rows that pass the filter; moving posts a pending edit first.
    int RecordCount() const;
    int RecNo() const; // 1-based, 0 when empty
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return RecordCount() == 0; }
    void First();
    void Next();
    void Prior();
    void Last();
    void MoveBy(int distance);
    // fieldNames separated by ";"; values: one value, or a QVariantList with one per field.
    bool Locate(const QString &fieldNames, const QVariant &values, int options = 0);

    // Editing. Append and Insert add a new row (at the end, before the current row); Post
    // stores the edit buffer; Cancel drops it; Delete removes the current row.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void CheckBrowseMode(); // posts a pending edit
    bool Modified() const { return m_modified; }

    // Local filter "FIELD = 'value'" (a quote inside the value doubled); several conditions may
    // be joined with "and". Trailing blanks are not significant, as in the database.
    const QString &Filter() const { return m_filter; }
    void setFilter(const QString &filter);
    bool Filtered() const { return m_filtered; }
    void setFiltered(bool filtered);

    // While disabled, data sources hear nothing; enabling again tells them that all changed.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return m_disableCount > 0; }

    // Events; each receives this dataset. An exception in BeforePost or BeforeDelete cancels
    // the operation (the row stays in edit or insert state for a post) and reaches the caller;
    // one in AfterPost reaches the poster with the row posted.
    Event BeforePost;
    Event AfterPost;
    Event AfterInsert;
    Event BeforeDelete;
    Event AfterOpen;
    Event OnCalcFields;

    // Row access for views (row: 0-based among the rows that pass the filter). The current
    // row shows its edit buffer while editing.
    int currentRow() const { return m_current; } // -1 when empty or closed
    void setCurrentRow(int row); // moves the cursor (posting a pending edit)
    QVariant valueAt(int row, int fieldIndex) const;
    // Sets one value as a typing user would: moves to the row, puts it into edit (unless
    // inserting) and sets the field.
    void setValueAt(int row, int fieldIndex, const QVariant &value);

    // Data sources attached to this dataset.
    QList<DataSource *> dataSources() const;

    // Direct reading of the stored rows, for sums and benchmarks: the store (one column per
    // field, at the field's slot) and the store's row of a shown row. Edits in progress are
    // not in the store.
    const RowStore &store() const { return m_store; }
    // What a row costs a dataset beside its cells: its place in the order and in the view.
    static constexpr qint64 rowListBytes = 2 * qint64(sizeof(int));
    int storeRow(int row) const { return m_rows[size_t(m_view[size_t(row)])]; }
    int fieldSlot(int fieldIndex) const { return m_fields[size_t(fieldIndex)]->m_column; }

protected:
    // What keeps a result from opening on the persistent fields.
    struct Misfit
    {
        QString field; // empty: the result fits
        int row = -1; // the row whose value the field cannot take; -1: the field has no column
        FieldType columnType = FieldType::String;
        QString detail; // the technical text
    };
    // Checks a result against the persistent data fields, each of which needs its column and
    // every value of it in the field's type; a stored column of another type is converted here,
    // once per result, so that nothing can fail once the dataset starts to change.
    Misfit fitResult(ResultSet &result) const;

    // The rows to open on; the base class opens an empty table of its persistent fields.
    virtual ResultSet fetch();
    // A posted insert or update, or a delete; the base class keeps nothing.
    virtual void changePosted(const RowChange &change);
    // The dataset was closed (its rows dropped).
    virtual void afterClose() { }
    // Key fields used to find the current row again after a refresh (empty: by position).
    virtual QStringList refreshKeyFields() const { return {}; }
    // The pending changes were sent or dropped: controls that offer to send them look again.
    void pendingChanged() { notify(Notice::StateChanged); }

private:
    friend class Field;
    friend class DataSource;

    struct Condition
    {
        int field = -1;
        QString value;
    };

    void attach(DataSource *source);
    void detach(DataSource *source);
    void requireFit(ResultSet &result) const;
    void buildFields(const ResultSet &result, std::vector<int> &columnSlot);
    void loadRows(ResultSet &result);
    void calcAllRows();
    void rebuildView();
    void computeCalcFields(QVector<QVariant> &values);
    void checkActive() const;
    void checkEditing() const;
    void setFieldValue(Field &field, const QVariant &value);
    QVariant fieldValue(const Field &field) const;
    QVariant fieldOldValue(const Field &field) const;
    void moveTo(int row);
    void beginNew(bool append);
    void resetRows();
    bool rowMatches(int storeRow, const std::vector<Condition> &conditions) const;
    std::vector<Condition> parseFilter() const;
    void setState(DatasetState state);

    enum class Notice {
        AboutToReset,
        Reset,
        AboutToInsert,
        Inserted,
        AboutToRemove,
        Removed,
        RowChanged,
        StateChanged,
        Scrolled
    };
    void notify(Notice notice, int row = -1);

    QString m_name;
    std::vector<std::unique_ptr<Field>> m_fields;
    int m_slotCount = 0; // values per row (data and calculated fields)
    RowStore m_store; // every row read or posted, also deleted ones
    std::vector<int> m_rows; // the store's rows of the dataset, in order
    std::vector<int> m_view; // rows that pass the filter, in order
    int m_current = -1; // index into m_view
    bool m_eof = true;
    bool m_bof = true;
    DatasetState m_state = DatasetState::Inactive;
    QVector<QVariant> m_buffer; // the row being edited or inserted
    bool m_modified = false;
    int m_insertedRow = -1; // m_rows index of a row being inserted, not yet posted
    QString m_filter;
    bool m_filtered = false;
    int m_disableCount = 0;
    QVector<QVariant> *m_calcValues = nullptr; // the row whose calculated fields are being set
    mutable QMutex m_sourcesMutex;
    QList<DataSource *> m_sources;
};
