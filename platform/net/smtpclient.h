#pragma once

#include "mailmessage.h"

#include <QString>

// Submission of one message over SMTP with STARTTLS required and login, as a blocking call.
class SmtpClient
{
public:
    struct Settings
    {
        QString host;
        int port = 587;
        QString user;
        QString password;
        QString caFile;
        int attempts = 3;
        int connectTimeout = 30;
    };

    explicit SmtpClient(Settings settings)
        : m_settings(std::move(settings))
    { }

    const Settings &settings() const { return m_settings; }

    // Sends the message to every address of message.to; tries up to settings().attempts times
    // and raises Exception with the last failure.
    void send(const MailMessage &message) const;

private:
    Settings m_settings;
};
