#include "platform/rtl/exception.h"
#include "platform/rtl/localzone.h"
#include "server/dataserver.h"
#include "server/serverconfig.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {
int signalPipe[2] = { -1, -1 };

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}
} // namespace

int main(int argc, char *argv[])
{
    LocalZone::pin(); // the log stamps every request in local time; no thread runs yet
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
        if (::pipe(signalPipe) == 0) {
            auto notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
            std::signal(SIGTERM, onSignal);
            std::signal(SIGINT, onSignal);
        }
        std::signal(SIGPIPE, SIG_IGN);
        return app.exec();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "corvastela-server: %s\n", qPrintable(exceptionText(e)));
        return 1;
    }
}
