/*
 * Sends error texts to a modal critical box, or to a hook installed for tests, and runs callables
 * so that an exception escaping them ends up there.
 */
#include "errorbox.h"

#include "platform/rtl/exception.h"

#include <QApplication>
#include <QMessageBox>

namespace {
std::function<void(const QString &)> &hook()
{
    static std::function<void(const QString &)> h;
    return h;
}
} // namespace

void ErrorBox::show(const QString &text)
{
    if (hook()) {
        hook()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tolvani - Corvastela Win"), text, QMessageBox::Ok);
    box.exec();
}

void ErrorBox::setHook(std::function<void(const QString &)> h)
{
    hook() = std::move(h);
}

bool runShowingErrors(const std::function<void()> &fn)
{
    try {
        fn();
        return true;
    } catch (const EAbort &) {
        return false;
    } catch (const std::exception &e) {
        ErrorBox::show(exceptionText(e));
        return false;
    }
}
