#pragma once

#include "client/app/application.h"

#include <QTest>

// QTEST_MAIN under the program's own application object: an exception that no operation caught
// goes to the default error box as in the program, and the data module has its windows.
#define CORV_CLIENT_TEST_MAIN(TestObject)                                                                    \
    int main(int argc, char **argv)                                                                          \
    {                                                                                                        \
        CorvastelaApplication app(argc, argv);                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                             \
        TestObject tc;                                                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                                                           \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
