#include "platform/rtl/exception.h"
#include "platform/rtl/localzone.h"
#include "server/dataserver.h"
#include "server/serverconfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>

int main(int argc, char *argv[])
{
    LocalZone::pin(); // the log stamps every request in local time; no thread runs yet
    // SIGTERM and SIGINT reach the server only through the event loop: blocked here, before any
    // thread starts, they stay blocked in every thread. Otherwise the Firebird client's own handler
    // shuts the engine down on a thread of its own while the workers are still detaching.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvastela-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Corvastela data server"));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("config"), QStringLiteral("The settings file."), QStringLiteral("file"),
                       QStringLiteral("server.ini") });
    parser.addOption({ QStringLiteral("hash-password"),
                       QStringLiteral("Prints a salted login value for the [logins] section and exits."),
                       QStringLiteral("password") });
    parser.process(app);

    if (parser.isSet(QStringLiteral("hash-password"))) {
        std::printf("%s\n",
                    qPrintable(ServerConfig::hashPassword(parser.value(QStringLiteral("hash-password")))));
        return 0;
    }

    try {
        DataServer server(ServerConfig::load(parser.value(QStringLiteral("config"))));
        const quint16 port = server.listen();
        std::fprintf(stderr, "corvastela-server listening on %s:%u\n",
                     qPrintable(server.config().address.toString()), unsigned(port));
        std::fflush(stderr);

        // SIGTERM/SIGINT end the event loop, so the workers detach from the databases cleanly.
        const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
        if (signalFd < 0)
            throw Exception(QStringLiteral("Cannot watch for SIGTERM: %1").arg(qt_error_string()));
        auto notifier = new QSocketNotifier(signalFd, QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        std::signal(SIGPIPE, SIG_IGN);
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvastela-server: %s\n", qPrintable(exceptionText(e)));
        return 1;
    }
}
