/*
 * Walks the script once and keeps the current terminator in term. Between statements it skips
 * blanks and comments and recognises a SET TERM line, which changes term and adds nothing to the
 * output; otherwise it scans to the next terminator outside quotes and comments and appends the
 * trimmed text.
 */
#include "db/fbclient/sqlscript.h"

#include "platform/rtl/sqltext.h"

#include <QRegularExpression>

namespace fb {

QStringList splitSqlScript(const QString &script)
{
    QStringList out;
    QString term = QStringLiteral(";");
    const qsizetype n = script.size();
    qsizetype i = 0;
    while (i < n) {
        // Skip blanks and comments between statements.
        if (script[i].isSpace()) {
            ++i;
            continue;
        }
        if (script[i] == QLatin1Char('-') || script[i] == QLatin1Char('/')) {
            // A nonzero result is the length of the comment starting at i; zero means none starts
            // there, so a lone '-' or '/' goes on to statement scanning.
            if (const qsizetype skip = SqlText::skipQuotedOrComment(script, i)) {
                i += skip;
                continue;
            }
        }
        // SET TERM <new> <current>
        const QRegularExpression setTerm(QStringLiteral("SET\\s+TERM\\s+(\\S+?)\\s*")
                                             + QRegularExpression::escape(term),
                                         QRegularExpression::CaseInsensitiveOption);
        const auto m = setTerm.match(script, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            i = m.capturedEnd(0);
            term = m.captured(1);
            continue;
        }
        // A plain statement up to the terminator.
        qsizetype j = i;
        QString stmt;
        bool ended = false;
        while (j < n) {
            // Quoted text and comments are skipped whole, so a terminator inside them does not end
            // the statement.
            if (const qsizetype skip = SqlText::skipQuotedOrComment(script, j)) {
                j += skip;
                continue;
            }
            if (QStringView(script).mid(j).startsWith(term)) {
                stmt = script.mid(i, j - i).trimmed();
                j += term.size();
                ended = true;
                break;
            }
            ++j;
        }
        // Text after the last terminator is still returned as a statement, while empty pieces such
        // as the one between ";;" are dropped.
        if (!ended)
            stmt = script.mid(i).trimmed();
        if (!stmt.isEmpty())
            out.append(stmt);
        i = j;
    }
    return out;
}

} // namespace fb
