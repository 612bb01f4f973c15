/*
 * Takes the base style first, then gives rows whose FailedRole is true the disabled text colour
 * and italics.
 */
#include "ui/FailedRowDelegate.h"

#include "results/StringGridUtil.h"

bool FailedRowDelegate::isFailed(const QModelIndex& index)
{
    return index.data(ResultsModel::FailedRole).toBool();
}

void FailedRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (!isFailed(index))
        return;
    option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
    option->font.setItalic(true);
}
