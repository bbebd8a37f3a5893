#include "db/fbclient/status_p.h"

using namespace Firebird;

namespace fb {

IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

IUtil *util()
{
    static IUtil *u = master()->getUtilInterface();
    return u;
}

Error errorFrom(IStatus *status)
{
    char buf[4096];
    buf[0] = 0;
    util()->formatStatus(buf, sizeof buf, status);
    QString text = QString::fromUtf8(buf).trimmed();
    const ISC_STATUS *v = status->getErrors();
    int sqlCode = 0;
    qint64 gds = 0;
    QString state;
    if (v && v[0] == isc_arg_gds) {
        gds = v[1];
        sqlCode = int(isc_sqlcode(v));
        char s[6] = { 0 };
        fb_sqlstate(s, v);
        state = QString::fromLatin1(s);
    }
    if (text.isEmpty())
        text = QStringLiteral("Firebird error %1").arg(gds);
    return Error(text, sqlCode, gds, state);
}

} // namespace fb
