#include "gridcolumn.h"

const GridImageItem *GridColumn::imageItemFor(const QVariant &value) const
{
    if (value.isNull())
        return nullptr;
    const QString text = value.toString().trimmed();
    for (const GridImageItem &item : imageItems) {
        if (item.value.toString() == text)
            return &item;
    }
    return nullptr;
}
