#include "dataset.h"

#include "datasource.h"
#include "platform/rtl/exception.h"

#include <QMutexLocker>
#include <QRegularExpression>

namespace {

QString rtrimmed(const QString &s)
{
    int n = s.size();
    while (n > 0 && s.at(n - 1).isSpace())
        --n;
    return s.left(n);
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    return a == b;
}

// Restores a flag when a handler throws.
template<typename T> class ValueGuard
{
public:
    ValueGuard(T &ref, T value)
        : m_ref(ref)
        , m_old(ref)
    {
        m_ref = value;
    }
    ~ValueGuard() { m_ref = m_old; }

private:
    T &m_ref;
    T m_old;
};

// Column names as the fields get them: a name already taken gets _1, _2, ...
QStringList columnNames(const ResultSet &result)
{
    QStringList names;
    for (const auto &c : result.columns) {
        QString name = c.name;
        for (int k = 1; names.contains(name, Qt::CaseInsensitive); ++k)
            name = c.name + QLatin1Char('_') + QString::number(k);
        names << name;
    }
    return names;
}

} // namespace

Dataset::Dataset(QString name)
    : m_name(std::move(name))
{ }

Dataset::~Dataset()
{
    QList<DataSource *> sources;
    {
        QMutexLocker lock(&m_sourcesMutex);
        sources = m_sources;
        m_sources.clear();
    }
    for (DataSource *s : sources)
        s->datasetDestroyed();
}

// Fields ------------------------------------------------------------------------------------

Field &Dataset::addField(const QString &name, FieldType type, int size)
{
    if (Active())
        throw Exception(QStringLiteral("Cannot add field '%1' to an open dataset").arg(name));
    if (FindField(name))
        throw Exception(QStringLiteral("Duplicate field name '%1'").arg(name));
    auto field = std::make_unique<Field>(this, name, type, size, false);
    field->m_persistent = true;
    field->m_column = int(m_fields.size());
    m_fields.push_back(std::move(field));
    m_slotCount = int(m_fields.size());
    return *m_fields.back();
}

Field &Dataset::addCalculatedField(const QString &name, FieldType type, int size)
{
    Field &f = addField(name, type, size);
    f.m_calculated = true;
    return f;
}

Field &Dataset::Fields(int index) const
{
    if (index < 0 || index >= FieldCount())
        throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
    return *m_fields[size_t(index)];
}

Field *Dataset::FindField(const QString &name) const
{
    for (const auto &f : m_fields)
        if (f->m_name.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

Field &Dataset::FieldByName(const QString &name) const
{
    if (Field *f = FindField(name))
        return *f;
    throw Exception(m_name.isEmpty() ? QStringLiteral("Field '%1' not found").arg(name)
                                     : QStringLiteral("%1: Field '%2' not found").arg(m_name, name));
}

QStringList Dataset::fieldNames() const
{
    QStringList names;
    for (const auto &f : m_fields)
        names << f->m_name;
    return names;
}

Dataset::Misfit Dataset::fitResult(ResultSet &result) const
{
    const QStringList names = columnNames(result);
    const int columns = int(names.size());
    const bool stored = columns > 0 && result.data.columnCount() == columns;
    const int rows = result.rowCount();
    for (const auto &f : m_fields) {
        if (!f->m_persistent || f->m_calculated)
            continue;
        int c = 0;
        while (c < columns && f->m_name.compare(names[c], Qt::CaseInsensitive) != 0)
            ++c;
        if (c == columns)
            return { f->m_name, -1, FieldType::String,
                     m_name.isEmpty() ? QStringLiteral("Field '%1' not found").arg(f->m_name)
                                      : QStringLiteral("%1: Field '%2' not found").arg(m_name, f->m_name) };
        RowStore::Column converted(f->m_type);
        const FieldType from = stored ? result.data.column(c).type() : result.columns[c].type;
        if (from == f->m_type
            || (RowStore::Column(from).kind() == RowStore::Kind::Text
                && converted.kind() == RowStore::Kind::Text))
            continue;
        converted.reserve(rows);
        int r = 0;
        try {
            for (; r < rows; ++r) {
                if (stored)
                    converted.append(result.data.column(c).value(r));
                else
                    converted.append(c < result.rows[r].size() ? result.rows[r][c] : QVariant());
            }
        } catch (const Exception &e) {
            return { f->m_name, r, result.columns[c].type, e.message().left(200) };
        }
        // Rows made in code are converted again as they are stored; the check is all they need.
        if (stored)
            result.data.column(c) = std::move(converted);
    }
    return {};
}

void Dataset::requireFit(ResultSet &result) const
{
    if (const Misfit misfit = fitResult(result); !misfit.field.isEmpty())
        throw Exception(misfit.detail);
}

void Dataset::buildFields(const ResultSet &result, std::vector<int> &columnSlot)
{
    const QStringList names = columnNames(result);

    bool hasPersistentData = false;
    for (const auto &f : m_fields)
        if (f->m_persistent && !f->m_calculated)
            hasPersistentData = true;

    std::vector<std::unique_ptr<Field>> persistent, dynamic, old;
    for (auto &f : m_fields) {
        if (f->m_persistent)
            persistent.push_back(std::move(f));
        else
            old.push_back(std::move(f));
    }
    m_fields.clear();

    columnSlot.assign(size_t(result.columns.size()), -1);
    std::vector<int> persistentColumn(persistent.size(), -1);
    for (int c = 0; c < names.size(); ++c) {
        bool matched = false;
        for (size_t p = 0; p < persistent.size(); ++p)
            if (!persistent[p]->m_calculated && persistentColumn[p] < 0
                && persistent[p]->m_name.compare(names[c], Qt::CaseInsensitive) == 0) {
                persistentColumn[p] = c;
                matched = true;
                break;
            }
        if (matched)
            continue;
        std::unique_ptr<Field> field;
        for (auto &o : old)
            if (o && o->m_name.compare(names[c], Qt::CaseInsensitive) == 0) {
                field = std::move(o);
                break;
            }
        const auto &col = result.columns[c];
        if (!field)
            field = std::make_unique<Field>(this, names[c], col.type, col.size, false);
        field->m_type = col.type;
        field->m_size = col.size;
        field->m_column = c; // temporary: the column it reads
        dynamic.push_back(std::move(field));
    }
    auto place = [&](std::unique_ptr<Field> f, int column) {
        const int slot = int(m_fields.size());
        f->m_column = slot;
        if (column >= 0)
            columnSlot[size_t(column)] = slot;
        m_fields.push_back(std::move(f));
    };
    if (hasPersistentData) {
        for (size_t p = 0; p < persistent.size(); ++p)
            place(std::move(persistent[p]), persistentColumn[p]);
        for (auto &d : dynamic) {
            const int column = d->m_column;
            place(std::move(d), column);
        }
    } else {
        for (auto &d : dynamic) {
            const int column = d->m_column;
            place(std::move(d), column);
        }
        for (size_t p = 0; p < persistent.size(); ++p)
            place(std::move(persistent[p]), -1);
    }
    m_slotCount = int(m_fields.size());
}

// Open and close -----------------------------------------------------------------------------

ResultSet Dataset::fetch()
{
    ResultSet empty;
    for (const auto &f : m_fields)
        if (!f->m_calculated)
            empty.columns.append({ f->m_name, f->m_type, f->m_size });
    return empty;
}

void Dataset::changePosted(const RowChange &)
{ }

void Dataset::Open()
{
    if (Active())
        return;
    openWith(fetch());
}

void Dataset::setActive(bool active)
{
    if (active)
        Open();
    else
        Close();
}

void Dataset::openWith(ResultSet result)
{
    requireFit(result);
    if (Active())
        Close();
    notify(Notice::AboutToReset);
    try {
        resetRows();
        m_state = DatasetState::Browse;
        loadRows(result);
    } catch (...) {
        resetRows();
        m_state = DatasetState::Inactive;
        notify(Notice::Reset);
        throw;
    }
    m_current = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    notify(Notice::Reset);
    notify(Notice::StateChanged);
    notify(Notice::Scrolled, m_current);
    if (AfterOpen)
        AfterOpen(*this);
}

void Dataset::loadRows(ResultSet &result)
{
    std::vector<int> columnSlot;
    buildFields(result, columnSlot);
    const int columns = int(result.columns.size());
    std::vector<int> columnOfSlot(size_t(m_slotCount), -1);
    for (int c = 0; c < columns; ++c)
        columnOfSlot[size_t(columnSlot[size_t(c)])] = c;
    const bool stored = columns > 0 && result.data.columnCount() == columns;
    const int rows = result.rowCount();

    // Columns read in the field's own type are taken over as they are; the others converted.
    RowStore store;
    for (int slot = 0; slot < m_slotCount; ++slot) {
        const FieldType type = m_fields[size_t(slot)]->m_type;
        const int c = columnOfSlot[size_t(slot)];
        RowStore::Column column(type);
        if (c >= 0 && stored) {
            const RowStore::Column &source = result.data.column(c);
            if (source.type() == type
                || (source.kind() == RowStore::Kind::Text && column.kind() == RowStore::Kind::Text)) {
                store.addColumn(result.data.takeColumn(c));
                continue;
            }
        }
        column.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            if (c < 0)
                column.appendNull();
            else if (stored)
                column.append(result.data.column(c).value(r));
            else
                column.append(c < result.rows[r].size() ? result.rows[r][c] : QVariant());
        }
        store.addColumn(std::move(column));
    }
    result.rows.clear();
    result.data.clear();
    m_store = std::move(store);
    m_rows.resize(size_t(rows));
    for (int r = 0; r < rows; ++r)
        m_rows[size_t(r)] = r;
    calcAllRows();
    rebuildView();
}

void Dataset::calcAllRows()
{
    std::vector<int> calcSlots;
    for (const auto &f : m_fields)
        if (f->m_calculated)
            calcSlots.push_back(f->m_column);
    if (calcSlots.empty() || !OnCalcFields)
        return;
    for (int id : m_rows) {
        QVector<QVariant> values = m_store.row(id);
        computeCalcFields(values);
        for (int slot : calcSlots)
            m_store.column(slot).set(id, values[slot]);
    }
}

void Dataset::resetRows()
{
    m_store.clear();
    m_rows.clear();
    m_view.clear();
    m_current = -1;
    m_buffer.clear();
    m_modified = false;
    m_insertedRow = -1;
    m_bof = m_eof = true;
}

void Dataset::Close()
{
    if (!Active())
        return;
    notify(Notice::AboutToReset);
    resetRows();
    m_state = DatasetState::Inactive;
    notify(Notice::Reset);
    notify(Notice::StateChanged);
    notify(Notice::Scrolled, -1);
    afterClose();
}

void Dataset::Refresh()
{
    checkActive();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        Cancel();
    // Where we are: the key values when known, otherwise the position.
    const QStringList keys = refreshKeyFields();
    QVariantList keyValues;
    const int position = m_current;
    if (m_current >= 0)
        for (const QString &k : keys)
            if (Field *f = FindField(k))
                keyValues << f->Value();
    ResultSet result = fetch(); // a failure leaves the rows as they were
    requireFit(result); // and so does a result that does not fit the fields

    notify(Notice::AboutToReset);
    try {
        m_rows.clear();
        m_view.clear();
        loadRows(result);
    } catch (...) {
        resetRows();
        m_state = DatasetState::Inactive;
        notify(Notice::Reset);
        notify(Notice::StateChanged);
        throw;
    }
    m_current = -1;
    if (!keyValues.isEmpty() && keyValues.size() == keys.size()) {
        for (int r = 0; r < int(m_view.size()) && m_current < 0; ++r) {
            bool all = true;
            for (int k = 0; k < keys.size() && all; ++k) {
                const Field *f = FindField(keys[k]);
                all = f && sameValue(m_store.value(storeRow(r), f->m_column), keyValues[k]);
            }
            if (all)
                m_current = r;
        }
    }
    if (m_current < 0 && !m_view.empty())
        m_current = std::clamp(position, 0, int(m_view.size()) - 1);
    m_bof = m_current <= 0;
    m_eof = m_view.empty();
    notify(Notice::Reset);
    notify(Notice::Scrolled, m_current);
}

void Dataset::checkActive() const
{
    if (!Active())
        throw Exception(
            m_name.isEmpty()
                ? QStringLiteral("Cannot perform this operation on a closed dataset")
                : QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(m_name));
}

void Dataset::checkEditing() const
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        throw Exception(m_name.isEmpty()
                            ? QStringLiteral("Dataset not in edit or insert mode")
                            : QStringLiteral("%1: Dataset not in edit or insert mode").arg(m_name));
}

// Values -------------------------------------------------------------------------------------

QVariant Dataset::fieldValue(const Field &field) const
{
    const int slot = field.m_column;
    if (m_calcValues)
        return slot < m_calcValues->size() ? m_calcValues->at(slot) : QVariant();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return slot < m_buffer.size() ? m_buffer.at(slot) : QVariant();
    if (m_current < 0 || m_current >= int(m_view.size()))
        return {};
    return slot < m_store.columnCount() ? m_store.value(storeRow(m_current), slot) : QVariant();
}

QVariant Dataset::fieldOldValue(const Field &field) const
{
    if (m_state == DatasetState::Insert || m_current < 0 || m_current >= int(m_view.size()))
        return {};
    return field.m_column < m_store.columnCount() ? m_store.value(storeRow(m_current), field.m_column)
                                                  : QVariant();
}

void Dataset::setFieldValue(Field &field, const QVariant &value)
{
    if (m_calcValues) {
        if (!field.m_calculated)
            throw Exception(QStringLiteral("Field '%1' cannot be modified").arg(field.m_name));
        (*m_calcValues)[field.m_column] = value;
        return;
    }
    checkActive();
    checkEditing();
    if (field.m_readOnly)
        throw Exception(QStringLiteral("Field '%1' cannot be modified").arg(field.m_name));
    if (field.m_calculated) {
        m_buffer[field.m_column] = value;
    } else {
        QVariant stored = value;
        // Text longer than its column is cut to the column's size, as the database would refuse it.
        if (field.m_type == FieldType::String && field.m_size > 0 && stored.typeId() == QMetaType::QString
            && stored.toString().size() > field.m_size)
            stored = stored.toString().left(field.m_size);
        m_buffer[field.m_column] = stored;
        m_modified = true;
        computeCalcFields(m_buffer);
    }
    notify(Notice::RowChanged, m_current);
}

void Dataset::computeCalcFields(QVector<QVariant> &values)
{
    bool any = false;
    for (const auto &f : m_fields)
        if (f->m_calculated) {
            any = true;
            if (f->m_column < values.size())
                values[f->m_column] = QVariant();
        }
    if (!any || !OnCalcFields)
        return;
    ValueGuard<QVector<QVariant> *> rowGuard(m_calcValues, &values);
    ValueGuard<DatasetState> stateGuard(m_state, DatasetState::CalcFields);
    OnCalcFields(*this);
}

// Cursor -------------------------------------------------------------------------------------

int Dataset::RecordCount() const
{
    return int(m_view.size());
}

int Dataset::RecNo() const
{
    return m_current + 1;
}

void Dataset::moveTo(int row)
{
    CheckBrowseMode();
    if (m_view.empty()) {
        m_current = -1;
        m_bof = m_eof = true;
        return;
    }
    row = std::clamp(row, 0, int(m_view.size()) - 1);
    const bool moved = row != m_current;
    m_current = row;
    if (moved)
        notify(Notice::Scrolled, m_current);
}

void Dataset::First()
{
    checkActive();
    moveTo(0);
    m_bof = true;
    m_eof = m_view.empty();
}

void Dataset::Last()
{
    checkActive();
    moveTo(int(m_view.size()) - 1);
    m_eof = true;
    m_bof = m_view.empty();
}

void Dataset::Next()
{
    checkActive();
    CheckBrowseMode();
    if (m_current + 1 < int(m_view.size())) {
        moveTo(m_current + 1);
        m_bof = m_eof = false;
    } else
        m_eof = true;
}

void Dataset::Prior()
{
    checkActive();
    CheckBrowseMode();
    if (m_current > 0) {
        moveTo(m_current - 1);
        m_bof = m_eof = false;
    } else
        m_bof = true;
}

void Dataset::MoveBy(int distance)
{
    checkActive();
    CheckBrowseMode();
    const int target = m_current + distance;
    if (target < 0) {
        moveTo(0);
        m_bof = true;
        m_eof = m_view.empty();
    } else if (target >= int(m_view.size())) {
        moveTo(int(m_view.size()) - 1);
        m_eof = true;
        m_bof = m_view.empty();
    } else {
        moveTo(target);
        m_bof = m_eof = false;
    }
}

void Dataset::setCurrentRow(int row)
{
    checkActive();
    if (row < 0 || row >= int(m_view.size()))
        return;
    moveTo(row);
    m_bof = m_eof = false;
}

bool Dataset::Locate(const QString &fieldNames, const QVariant &values, int options)
{
    checkActive();
    CheckBrowseMode();
    const QStringList names = fieldNames.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVariantList wanted;
    if (names.size() == 1)
        wanted << (values.metaType().id() == QMetaType::QVariantList && values.toList().size() == 1
                       ? values.toList().first()
                       : values);
    else
        wanted = values.toList();
    if (wanted.size() != names.size())
        throw Exception(
            QStringLiteral("Locate: %1 fields but %2 values").arg(names.size()).arg(wanted.size()));
    std::vector<const Field *> fields;
    for (int i = 0; i < names.size(); ++i) {
        const Field &f = FieldByName(names[i].trimmed());
        fields.push_back(&f);
        wanted[i] = convertValue(wanted[i], f.m_type == FieldType::Memo ? FieldType::String : f.m_type);
    }
    const Qt::CaseSensitivity cs = options & LocateCaseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (int r = 0; r < int(m_view.size()); ++r) {
        const int id = storeRow(r);
        bool all = true;
        for (size_t i = 0; i < fields.size() && all; ++i) {
            const QVariant v = m_store.value(id, fields[i]->m_column);
            const QVariant &w = wanted[int(i)];
            if (v.isNull() || w.isNull()) {
                all = v.isNull() && w.isNull();
            } else if (fields[i]->m_type == FieldType::String || fields[i]->m_type == FieldType::Memo) {
                const QString a = rtrimmed(v.toString());
                const QString b = rtrimmed(w.toString());
                all = options & LocatePartialKey ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
            } else {
                all = v == w;
            }
        }
        if (all) {
            moveTo(r);
            m_bof = m_eof = false;
            return true;
        }
    }
    return false;
}

// Editing ------------------------------------------------------------------------------------

void Dataset::setState(DatasetState state)
{
    if (m_state == state)
        return;
    m_state = state;
    notify(Notice::StateChanged);
}

void Dataset::Edit()
{
    checkActive();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return;
    if (m_view.empty()) {
        Append();
        return;
    }
    m_buffer = m_store.row(storeRow(m_current));
    m_modified = false;
    setState(DatasetState::Edit);
}

void Dataset::Append()
{
    beginNew(true);
}

void Dataset::Insert()
{
    beginNew(false);
}

void Dataset::beginNew(bool append)
{
    checkActive();
    CheckBrowseMode();
    const int viewPos = append || m_current < 0 ? int(m_view.size()) : m_current;
    const int rowPos = viewPos < int(m_view.size()) ? m_view[size_t(viewPos)] : int(m_rows.size());
    notify(Notice::AboutToInsert, viewPos);
    m_rows.insert(m_rows.begin() + rowPos, m_store.appendRow());
    for (int &v : m_view)
        if (v >= rowPos)
            ++v;
    m_view.insert(m_view.begin() + viewPos, rowPos);
    m_insertedRow = rowPos;
    m_current = viewPos;
    m_bof = m_eof = false;
    m_buffer = QVector<QVariant>(m_slotCount);
    m_modified = false;
    m_state = DatasetState::Insert;
    computeCalcFields(m_buffer);
    notify(Notice::Inserted, viewPos);
    notify(Notice::StateChanged);
    notify(Notice::Scrolled, m_current);
    if (AfterInsert)
        AfterInsert(*this);
}

void Dataset::Post()
{
    checkActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    if (BeforePost)
        BeforePost(*this); // an exception here leaves the row in edit or insert state
    computeCalcFields(m_buffer);

    const int id = storeRow(m_current);
    const QVector<QVariant> stored = m_store.row(id);
    RowChange change;
    bool queue = true;
    if (m_state == DatasetState::Insert) {
        change.kind = RowChange::Kind::Insert;
        for (const auto &f : m_fields)
            if (!f->m_calculated && !m_buffer[f->m_column].isNull())
                change.values.append({ f->m_name, f->m_type, m_buffer[f->m_column] });
    } else {
        change.kind = RowChange::Kind::Update;
        for (const auto &f : m_fields) {
            if (f->m_calculated)
                continue;
            change.old.append({ f->m_name, f->m_type, stored[f->m_column] });
            if (!sameValue(stored[f->m_column], m_buffer[f->m_column]))
                change.values.append({ f->m_name, f->m_type, m_buffer[f->m_column] });
        }
        queue = !change.values.isEmpty();
    }
    m_store.setRow(id, m_buffer);
    m_buffer.clear();
    m_insertedRow = -1;
    m_modified = false;
    m_state = DatasetState::Browse;
    if (queue)
        changePosted(change);
    notify(Notice::RowChanged, m_current);
    notify(Notice::StateChanged);
    if (AfterPost)
        AfterPost(*this);
}

void Dataset::Cancel()
{
    if (m_state == DatasetState::Edit) {
        m_buffer.clear();
        m_modified = false;
        m_state = DatasetState::Browse;
        notify(Notice::RowChanged, m_current);
        notify(Notice::StateChanged);
    } else if (m_state == DatasetState::Insert) {
        const int viewPos = m_current;
        notify(Notice::AboutToRemove, viewPos);
        const int rowPos = m_view[size_t(viewPos)];
        m_rows.erase(m_rows.begin() + rowPos);
        m_view.erase(m_view.begin() + viewPos);
        for (int &v : m_view)
            if (v > rowPos)
                --v;
        m_buffer.clear();
        m_modified = false;
        m_insertedRow = -1;
        m_state = DatasetState::Browse;
        m_current = m_view.empty() ? -1 : std::min(viewPos, int(m_view.size()) - 1);
        m_bof = m_current <= 0;
        m_eof = m_view.empty();
        notify(Notice::Removed, viewPos);
        notify(Notice::StateChanged);
        notify(Notice::Scrolled, m_current);
    }
}

void Dataset::Delete()
{
    checkActive();
    if (m_state == DatasetState::Insert) {
        Cancel();
        return;
    }
    if (m_view.empty())
        throw Exception(QStringLiteral("Cannot perform this operation on an empty dataset"));
    if (BeforeDelete)
        BeforeDelete(*this); // an exception here deletes nothing
    if (m_state == DatasetState::Edit) {
        m_buffer.clear();
        m_modified = false;
        m_state = DatasetState::Browse;
    }
    const int viewPos = m_current;
    const int rowPos = m_view[size_t(viewPos)];
    RowChange change;
    change.kind = RowChange::Kind::Delete;
    for (const auto &f : m_fields)
        if (!f->m_calculated)
            change.old.append({ f->m_name, f->m_type, m_store.value(m_rows[size_t(rowPos)], f->m_column) });
    notify(Notice::AboutToRemove, viewPos);
    m_rows.erase(m_rows.begin() + rowPos);
    m_view.erase(m_view.begin() + viewPos);
    for (int &v : m_view)
        if (v > rowPos)
            --v;
    m_current = m_view.empty() ? -1 : std::min(viewPos, int(m_view.size()) - 1);
    m_bof = m_current <= 0;
    m_eof = m_view.empty();
    changePosted(change);
    notify(Notice::Removed, viewPos);
    notify(Notice::StateChanged);
    notify(Notice::Scrolled, m_current);
}

void Dataset::CheckBrowseMode()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        if (m_modified)
            Post();
        else
            Cancel();
    }
}

QVariant Dataset::valueAt(int row, int fieldIndex) const
{
    if (row < 0 || row >= int(m_view.size()) || fieldIndex < 0 || fieldIndex >= int(m_fields.size()))
        return {};
    const int slot = m_fields[size_t(fieldIndex)]->m_column;
    if (row == m_current && (m_state == DatasetState::Edit || m_state == DatasetState::Insert))
        return slot < m_buffer.size() ? m_buffer.at(slot) : QVariant();
    return slot < m_store.columnCount() ? m_store.value(storeRow(row), slot) : QVariant();
}

void Dataset::setValueAt(int row, int fieldIndex, const QVariant &value)
{
    checkActive();
    Field &field = Fields(fieldIndex);
    if (row != m_current)
        setCurrentRow(row);
    if (m_state == DatasetState::Browse)
        Edit();
    field.setValue(value);
}

// Filter -------------------------------------------------------------------------------------

void Dataset::setFilter(const QString &filter)
{
    if (filter == m_filter)
        return;
    if (Active() && m_filtered) {
        CheckBrowseMode();
        const QString previous = m_filter;
        m_filter = filter;
        try {
            parseFilter();
        } catch (...) {
            m_filter = previous;
            throw;
        }
        notify(Notice::AboutToReset);
        rebuildView();
        m_current = m_view.empty() ? -1 : 0;
        m_bof = true;
        m_eof = m_view.empty();
        notify(Notice::Reset);
        notify(Notice::Scrolled, m_current);
    } else
        m_filter = filter;
}

void Dataset::setFiltered(bool filtered)
{
    if (filtered == m_filtered)
        return;
    if (!Active()) {
        m_filtered = filtered;
        return;
    }
    CheckBrowseMode();
    if (filtered)
        parseFilter(); // reports a bad filter before anything changes
    m_filtered = filtered;
    notify(Notice::AboutToReset);
    rebuildView();
    m_current = m_view.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_view.empty();
    notify(Notice::Reset);
    notify(Notice::Scrolled, m_current);
}

std::vector<Dataset::Condition> Dataset::parseFilter() const
{
    std::vector<Condition> conditions;
    const QString text = m_filter.trimmed();
    if (text.isEmpty())
        return conditions;
    int i = 0;
    const int n = text.size();
    auto skipBlanks = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    auto fail = [&]() -> void {
        throw Exception(QStringLiteral("Filter expression incorrectly formatted: %1").arg(m_filter));
    };
    while (true) {
        skipBlanks();
        const int nameStart = i;
        while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('_')))
            ++i;
        const QString name = text.mid(nameStart, i - nameStart);
        if (name.isEmpty())
            fail();
        skipBlanks();
        if (i >= n || text.at(i) != QLatin1Char('='))
            fail();
        ++i;
        skipBlanks();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == QLatin1Char('\'')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('\'')) {
                        value += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += text.at(i++);
            }
            if (!closed)
                fail();
        } else {
            const int start = i;
            while (i < n && !text.at(i).isSpace())
                ++i;
            value = text.mid(start, i - start);
            if (value.isEmpty())
                fail();
        }
        const Field &field = FieldByName(name);
        conditions.push_back({ field.Index(), value });
        skipBlanks();
        if (i >= n)
            break;
        static const QRegularExpression andWord(QStringLiteral("\\Gand\\b"),
                                                QRegularExpression::CaseInsensitiveOption);
        const auto m = andWord.match(text, i);
        if (!m.hasMatch())
            fail();
        i = m.capturedEnd();
    }
    return conditions;
}

bool Dataset::rowMatches(int id, const std::vector<Condition> &conditions) const
{
    for (const auto &c : conditions) {
        const Field &f = *m_fields[size_t(c.field)];
        const QVariant v = m_store.value(id, f.m_column);
        if (v.isNull())
            return false;
        if (f.m_type == FieldType::String || f.m_type == FieldType::Memo) {
            if (rtrimmed(v.toString()) != rtrimmed(c.value))
                return false;
        } else {
            QVariant w;
            try {
                w = convertValue(c.value, f.m_type);
            } catch (const Exception &) {
                return false;
            }
            if (!sameValue(v, w))
                return false;
        }
    }
    return true;
}

void Dataset::rebuildView()
{
    m_view.clear();
    m_view.reserve(m_rows.size());
    if (m_filtered && !m_filter.trimmed().isEmpty()) {
        const auto conditions = parseFilter();
        for (int r = 0; r < int(m_rows.size()); ++r)
            if (rowMatches(m_rows[size_t(r)], conditions))
                m_view.push_back(r);
    } else {
        for (int r = 0; r < int(m_rows.size()); ++r)
            m_view.push_back(r);
    }
}

// Controls -----------------------------------------------------------------------------------

void Dataset::DisableControls()
{
    ++m_disableCount;
}

void Dataset::EnableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0) {
        notify(Notice::Reset);
        notify(Notice::StateChanged);
        notify(Notice::Scrolled, m_current);
    }
}

QList<DataSource *> Dataset::dataSources() const
{
    QMutexLocker lock(&m_sourcesMutex);
    return m_sources;
}

void Dataset::attach(DataSource *source)
{
    QMutexLocker lock(&m_sourcesMutex);
    if (!m_sources.contains(source))
        m_sources.append(source);
}

void Dataset::detach(DataSource *source)
{
    QMutexLocker lock(&m_sourcesMutex);
    m_sources.removeAll(source);
}

void Dataset::notify(Notice notice, int row)
{
    if (m_disableCount > 0)
        return;
    const QList<DataSource *> sources = dataSources();
    for (DataSource *s : sources) {
        switch (notice) {
        case Notice::AboutToReset:
            emit s->aboutToReset();
            break;
        case Notice::Reset:
            emit s->reset();
            break;
        case Notice::AboutToInsert:
            emit s->aboutToInsertRow(row);
            break;
        case Notice::Inserted:
            emit s->rowInserted(row);
            break;
        case Notice::AboutToRemove:
            emit s->aboutToRemoveRow(row);
            break;
        case Notice::Removed:
            emit s->rowRemoved(row);
            break;
        case Notice::RowChanged:
            emit s->rowChanged(row);
            break;
        case Notice::StateChanged:
            emit s->stateChanged();
            break;
        case Notice::Scrolled:
            emit s->scrolled(row);
            break;
        }
    }
}
