/*
 * Builds a label, a combo box of row modes and a URL text box in one row, and forwards a change of
 * either control as filterChanged, after which a listener reads the choice through filter().
 */
#include "ui/ResultsFilterBar.h"

#include "ui/FormBuilder.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

using namespace FormBuilder;

ResultsFilterBar::ResultsFilterBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelFilter"));
    auto* caption = makeLabel("LabelShow", QStringLiteral("Show"), this);
    m_mode = named("ComboBoxShow", new QComboBox(this));
    // In the order of RowFilterMode.
    m_mode->addItems({ QStringLiteral("All rows"), QStringLiteral("Failed rows"),
        QStringLiteral("Rows with matches"), QStringLiteral("Rows without matches") });
    m_mode->setToolTip(QStringLiteral("Which rows the grid shows"));
    // Qt on Linux does not give a combo box's own name to assistive technology; its buddy does.
    caption->setBuddy(m_mode);
    m_url = named("EditFilterUrls", new QLineEdit(this));
    m_url->setPlaceholderText(QStringLiteral("Filter URLs"));
    m_url->setAccessibleName(QStringLiteral("Filter URLs"));
    m_url->setToolTip(QStringLiteral("Show only the rows whose URL holds this text (Ctrl+L)"));
    m_url->setClearButtonEnabled(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 2, 0, 2);
    row->addWidget(caption);
    row->addWidget(m_mode);
    row->addWidget(m_url, 1);

    connect(m_mode, &QComboBox::currentIndexChanged, this, &ResultsFilterBar::filterChanged);
    connect(m_url, &QLineEdit::textChanged, this, &ResultsFilterBar::filterChanged);
}

RowFilter ResultsFilterBar::filter() const
{
    // The combo index is cast to RowFilterMode by position; -1, which QComboBox gives with no
    // current item, falls back to 0, "All rows".
    return RowFilter(RowFilterMode(std::max(m_mode->currentIndex(), 0)), m_url->text());
}

void ResultsFilterBar::focusUrlFilter()
{
    m_url->setFocus(Qt::ShortcutFocusReason);
    // The text is selected so that typing replaces the old filter.
    m_url->selectAll();
}
