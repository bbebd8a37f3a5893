#pragma once

#include <QString>

#include <exception>
#include <string>

// The program's error: an exception that carries the message shown to the user.
class Exception : public std::exception
{
public:
    explicit Exception(QString message)
        : m_message(std::move(message))
        , m_utf8(m_message.toStdString())
    { }

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_message;
    std::string m_utf8;
};

// The silent abort: ends the current operation without a message of its own.
class EAbort : public Exception
{
public:
    EAbort()
        : Exception(QStringLiteral("Operation aborted"))
    { }
};

// Raises the silent abort.
[[noreturn]] inline void Abort()
{
    throw EAbort();
}

// The text of any exception, as shown to the user.
inline QString exceptionText(const std::exception &e)
{
    if (auto ex = dynamic_cast<const Exception *>(&e))
        return ex->message();
    return QString::fromUtf8(e.what());
}
