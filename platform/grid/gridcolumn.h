#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// What a footer cell shows under a column.
struct GridSummary
{
    enum Kind { None, Count, Sum };
    Kind kind = None;
    QString format; // Delphi-style pattern; empty shows the plain number
};

// One entry of an image column: a field value, the image it shows and an optional text.
struct GridImageItem
{
    QVariant value;
    int imageIndex = -1;
    QString text;
};

// A column of a grid view as the screen declares it. A hidden column still carries its field,
// so that hooks and exports can read it.
struct GridColumn
{
    QString fieldName;
    QString caption;
    int width = 0; // 0: a default width
    bool visible = true;
    Qt::Alignment headerAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    std::optional<Qt::Alignment> alignment; // unset: the field's own alignment
    bool bold = false;
    QColor background; // invalid: the row's colour
    QString displayFormat; // optional pattern for numbers; unset uses the field's display text

    // Image column: the value picks an image of imageList; showImageText adds the item's text.
    QList<QIcon> imageList;
    QList<GridImageItem> imageItems;
    bool showImageText = false;

    bool editable = false;
    bool sortable = true;
    bool filterable = true;
    bool groupable = true;

    GridSummary summary;

    bool isImageColumn() const { return !imageItems.isEmpty(); }
    const GridImageItem *imageItemFor(const QVariant &value) const;
};
