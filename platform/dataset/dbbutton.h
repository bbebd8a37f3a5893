#pragma once

#include <QPointer>
#include <QPushButton>

#include <functional>

class DataSource;

// A push button that runs one dataset action (append, post, cancel, delete) on its data source
// and enables itself by the dataset's state; post also sends changes left pending by a failed send. The click
// handler runs first; beforeAction may refuse; afterAction runs after the action whether it worked or failed,
// and the action's exception goes no further (the dataset's own handlers report what went wrong).
class DBButton : public QPushButton
{
    Q_OBJECT
public:
    enum class Action { Append, Post, Cancel, Delete };

    explicit DBButton(Action action, const QString &text, QWidget *parent = nullptr);

    Action action() const { return m_action; }
    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);

    std::function<void()> onClick;
    std::function<bool()> beforeAction;
    std::function<void()> afterAction;

    // Runs the click as the user would (tests, keys).
    void execute();
    // Re-reads the dataset's state.
    void updateEnabled();

private:
    Action m_action;
    QPointer<DataSource> m_source;
    QList<QMetaObject::Connection> m_connections;
};
