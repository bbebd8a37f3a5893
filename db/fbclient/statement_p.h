#pragma once

// Internal to corv_fbclient: what a prepared statement holds.

#include "db/fbclient/inputmessage_p.h"
#include "db/fbclient/ref_p.h"
#include "db/fbclient/statement.h"

#include <firebird/Interface.h>

namespace fb {

struct Statement::Data
{
    Ref<Firebird::IStatement> stmt;
    Ref<Firebird::IMessageMetadata> inMeta;
    Ref<Firebird::IMessageMetadata> outMeta;
    QList<Column> columns;
    QList<Column> params;
    QString sql;
    StatementType type = StatementType::Other;
    Firebird::IAttachment *att = nullptr;
    QVariantList returned;
    InputCache inputCache;
};

// The statement type for IStatement::getType's answer.
StatementType statementTypeOf(unsigned t);

} // namespace fb
