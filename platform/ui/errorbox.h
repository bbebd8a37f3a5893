#pragma once

#include <QString>

#include <concepts>
#include <functional>

// The default error box: the last stop of an exception that no operation caught, a message box
// captioned with the application title. The silent abort never reaches it.
class ErrorBox
{
public:
    static void show(const QString &text);
    // Tests collect the texts instead of answering a modal box.
    static void setHook(std::function<void(const QString &)> hook);
};

// Runs fn; an exception is shown in the default error box (the silent abort is ignored) and
// ends only fn. Returns false when fn ended with an exception.
bool runShowingErrors(const std::function<void()> &fn);

// A slot that runs slot the same way: its exception stops here, never unwinding through Qt's
// widget code, which frees nothing on the way (the event it was handling would leak).
//   connect(button, &QPushButton::clicked, this, showingErrors([this] { save(); }));
template <typename Slot>
auto showingErrors(Slot slot)
{
    return [slot = std::move(slot)]<typename... Args>(Args &&...args)
        requires std::invocable<const Slot &, Args...>
    {
        runShowingErrors([&] { slot(std::forward<Args>(args)...); });
    };
}
