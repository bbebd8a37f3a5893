#include <QTest>
class TestSaving : public QObject
{
    Q_OBJECT
};
QTEST_MAIN(TestSaving)
#include "tst_saving.moc"
