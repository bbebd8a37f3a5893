#pragma once

#include <QApplication>

// The application object: the one place where an exception that no operation caught is shown,
// in the default error box captioned with the application title; the silent abort is ignored.
class CorvastelaApplication : public QApplication
{
    Q_OBJECT
public:
    CorvastelaApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
