#include "ui/RowDetailsPane.h"

#include "results/RowDetails.h"
#include "results/StringGridUtil.h"
#include "ui/FormBuilder.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace FormBuilder;

RowDetailsPane::RowDetailsPane(ResultsModel& rows, QWidget* parent) :
    QGroupBox(QStringLiteral("Row details"), parent), m_rows(rows)
{
    setObjectName(QStringLiteral("GroupBoxRowDetails"));
    auto* matchesCaption = makeLabel("LabelMatches", QStringLiteral("Matches"), this);
    m_matches = named("MemoMatches", new QPlainTextEdit(this));
    m_matches->setReadOnly(true);
    // Read-only still selects and copies with the keyboard.
    m_matches->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_matches->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_matches->setAccessibleName(QStringLiteral("Matches"));
    matchesCaption->setBuddy(m_matches);
    m_copy = makeButton("ButtonCopyMatches", QStringLiteral("Copy matches"),
        QStringLiteral("Copy the row's matches, one per line"), this);
    connect(m_copy, &QPushButton::clicked, this, &RowDetailsPane::copyMatches);

    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* top = new QHBoxLayout;
    top->addWidget(matchesCaption);
    top->addStretch(1);
    top->addWidget(m_copy);
    left->addLayout(top);
    left->addWidget(m_matches, 1);

    // Two pairs a line, the long texts alone on theirs: the pane stays low enough for the window's
    // minimum height.
    m_facts = new QGridLayout;
    m_facts->setVerticalSpacing(2);
    m_facts->setColumnStretch(1, 1);
    m_facts->setColumnStretch(3, 1);
    m_outcome = addField("EditRowOutcome", QStringLiteral("Outcome"), 0, 0, 3);
    m_count = addField("EditRowCount", QStringLiteral("Count"), 1, 0);
    m_attempts = addField("EditRowAttempts", QStringLiteral("Attempts"), 1, 2);
    m_status = addField("EditRowStatus", QStringLiteral("HTTP status"), 2, 0);
    m_time = addField("EditRowTime", QStringLiteral("Time"), 2, 2);
    m_bytes = addField("EditRowBytes", QStringLiteral("Bytes"), 3, 0);
    m_charset = addField("EditRowCharset", QStringLiteral("Charset"), 4, 0, 3);
    m_finalUrl = addField("EditRowFinalUrl", QStringLiteral("Final URL"), 5, 0, 3);

    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left, 3);
    layout->addLayout(m_facts, 2);

    // Refreshed while a run writes the row; a new list of rows leaves nothing to show.
    connect(&m_rows, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& tl, const QModelIndex& br) {
        if (m_row >= tl.row() && m_row <= br.row())
            refresh();
    });
    connect(&m_rows, &QAbstractItemModel::modelReset, this, [this] { showRow(-1); });
    connect(&m_rows, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_row >= m_rows.rowCount())
            showRow(-1);
    });
    refresh();
}

QLineEdit* RowDetailsPane::addField(const char* name, const QString& caption, int row, int column, int span)
{
    auto* field = named(name, new QLineEdit(this));
    field->setReadOnly(true);
    auto* label = new QLabel(caption, this);
    label->setBuddy(field);
    field->setAccessibleName(caption);
    m_facts->addWidget(label, row, column);
    m_facts->addWidget(field, row, column + 1, 1, span);
    return field;
}

void RowDetailsPane::showRow(int row)
{
    m_row = row >= 0 && row < m_rows.rowCount() ? row : -1;
    refresh();
}

void RowDetailsPane::refresh()
{
    // A run's batches name ranges of rows, so the row is often refreshed unchanged: its matches (up
    // to megabytes) are made and set again only when they changed, which also keeps the user's
    // selection. Row -1 gives the result of a row not run.
    const RowResult& result = m_rows.result(m_row);
    const bool newMatches = m_shownRow != m_row || !(m_shownValues == result.values);
    const RowDetails d = m_row >= 0 ? RowDetails::of(result, newMatches) : RowDetails();
    if (newMatches) {
        m_matches->setPlainText(d.matches);
        m_shownRow = m_row;
        m_shownValues = result.values;
    }
    const std::pair<QLineEdit*, const QString*> fields[] = { { m_count, &d.count }, { m_outcome, &d.outcome },
        { m_attempts, &d.attempts }, { m_status, &d.httpStatus }, { m_finalUrl, &d.finalUrl },
        { m_charset, &d.charset }, { m_bytes, &d.bytes }, { m_time, &d.time } };
    for (auto [field, text] : fields) {
        if (field->text() != *text) {
            field->setText(*text);
            field->setCursorPosition(0);
        }
    }
    m_copy->setEnabled(m_row >= 0 && !m_rows.result(m_row).values.isEmpty());
}

void RowDetailsPane::copyMatches() const
{
    if (m_row >= 0)
        QApplication::clipboard()->setText(matchLines(m_rows.result(m_row).values));
}
