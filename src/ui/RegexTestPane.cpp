/*
 * Builds the trial pane and keeps its results current: each change of entry, source radio, text or
 * duplicate option restarts a single-shot debounce timer, and runTrial reads the entry's pattern
 * and replacement and the text box, then fills the count label and the matches box. A fetch runs
 * fetchRowPage on m_fetch's thread and returns through fetchDone, which puts the page in the text
 * box as own text and so schedules a trial. m_showingExample marks text filled in from the entry,
 * so that fill is not taken as the user's typing.
 */
#include "ui/RegexTestPane.h"

#include "collector/MatchCollector.h"
#include "engine/RunSettings.h"
#include "engine/UrlJob.h"
#include "fetch/HttpUtilC.h"
#include "fetch/IdentityLists.h"
#include "text/FileUtil.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

RegexTestPane::RegexTestPane(const RunSettings& settings, const IdentityLists& lists, QWidget* parent) :
    QWidget(parent),
    RadioTestExample(new QRadioButton(QStringLiteral("The entry's example"), this)),
    RadioTestOwnText(new QRadioButton(QStringLiteral("Own text"), this)),
    MemoTestText(new QPlainTextEdit(this)),
    ChkTestRemoveDuplicated(new QCheckBox(QStringLiteral("Remove duplicated"), this)),
    TextFieldTestUrl(new QLineEdit(this)),
    ButtonTestFetch(new QPushButton(QStringLiteral("Fetch"), this)),
    LabelFetchStatus(new QLabel(this)),
    LabelTestResult(new QLabel(this)),
    MemoTestMatches(new QPlainTextEdit(this)),
    m_settings(settings),
    m_lists(lists)
{
    setObjectName(QStringLiteral("PanelRegexTest"));
    RadioTestExample->setObjectName(QStringLiteral("RadioTestExample"));
    RadioTestExample->setToolTip(QStringLiteral("Try the pattern on the example of the current entry"));
    RadioTestExample->setChecked(true);
    RadioTestOwnText->setObjectName(QStringLiteral("RadioTestOwnText"));
    RadioTestOwnText->setToolTip(QStringLiteral("Try the pattern on text you type, paste or fetch"));
    MemoTestText->setObjectName(QStringLiteral("MemoTestText"));
    MemoTestText->setPlaceholderText(QStringLiteral("Paste a page or fetch one from a URL"));
    ChkTestRemoveDuplicated->setObjectName(QStringLiteral("ChkTestRemoveDuplicated"));
    ChkTestRemoveDuplicated->setToolTip(
        QStringLiteral("Remove duplicated matches, as a run with this option does"));
    TextFieldTestUrl->setObjectName(QStringLiteral("TextFieldTestUrl"));
    TextFieldTestUrl->setPlaceholderText(QStringLiteral("https://"));
    TextFieldTestUrl->setClearButtonEnabled(true);
    ButtonTestFetch->setObjectName(QStringLiteral("ButtonTestFetch"));
    ButtonTestFetch->setToolTip(QStringLiteral("Fetch the page as a run would and try the pattern on it"));
    // Not auto-default, so Enter in a dialog holding the pane does not click it; Enter in the URL
    // box fetches through returnPressed.
    ButtonTestFetch->setAutoDefault(false);
    LabelFetchStatus->setObjectName(QStringLiteral("LabelFetchStatus"));
    LabelFetchStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelTestResult->setObjectName(QStringLiteral("LabelTestResult"));
    LabelTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelTestResult->setWordWrap(true);
    MemoTestMatches->setObjectName(QStringLiteral("MemoTestMatches"));
    MemoTestMatches->setReadOnly(true);
    MemoTestMatches->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoTestMatches->setAccessibleName(QStringLiteral("Matches"));

    auto* labelSource = new QLabel(QStringLiteral("Try on:"), this);
    auto* labelUrl = new QLabel(QStringLiteral("&URL:"), this);
    // The buddies make the & mnemonics of the labels move focus to the URL box and the text box.
    labelUrl->setBuddy(TextFieldTestUrl);
    auto* labelText = new QLabel(QStringLiteral("&Text:"), this);
    labelText->setBuddy(MemoTestText);

    auto* top = new QHBoxLayout;
    top->addWidget(labelSource);
    top->addWidget(RadioTestExample);
    top->addWidget(RadioTestOwnText);
    top->addSpacing(12);
    top->addWidget(labelUrl);
    top->addWidget(TextFieldTestUrl, 1);
    top->addWidget(ButtonTestFetch);
    top->addSpacing(12);
    top->addWidget(ChkTestRemoveDuplicated);

    auto* grid = new QGridLayout;
    auto* textCaption = new QHBoxLayout;
    textCaption->addWidget(labelText);
    textCaption->addWidget(LabelFetchStatus, 1);
    grid->addLayout(textCaption, 0, 0);
    grid->addWidget(LabelTestResult, 0, 1);
    grid->addWidget(MemoTestText, 1, 0);
    grid->addWidget(MemoTestMatches, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addLayout(grid, 1);

    m_debounce.setSingleShot(true);
    // Single-shot and restarted by each scheduleTrial, so a trial runs DebounceMs (300 ms) after
    // the last of a burst of changes.
    m_debounce.setInterval(DebounceMs);
    connect(&m_debounce, &QTimer::timeout, this, &RegexTestPane::runTrial);
    // Checking the example loads the current entry's example; each toggle, on or off, schedules a
    // trial.
    connect(RadioTestExample, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            showExample();
        scheduleTrial();
    });
    connect(MemoTestText, &QPlainTextEdit::textChanged, this, [this] {
        // Fills made by showExample set m_showingExample and are ignored here, so they neither
        // flip the radio nor schedule a second trial.
        if (m_showingExample)
            return;
        // Typing over the example makes it the user's own text; the entry's example is not changed.
        if (RadioTestExample->isChecked())
            RadioTestOwnText->setChecked(true);
        scheduleTrial();
    });
    connect(ChkTestRemoveDuplicated, &QCheckBox::toggled, this, &RegexTestPane::scheduleTrial);
    connect(ButtonTestFetch, &QPushButton::clicked, this, &RegexTestPane::ButtonFetchClick);
    connect(TextFieldTestUrl, &QLineEdit::returnPressed, this, &RegexTestPane::ButtonFetchClick);

    // A first trial with no entry yet, so the result label reads "No entry to try" from the start.
    runTrial();
}

RegexTestPane::~RegexTestPane() = default;

void RegexTestPane::setEntry(const std::optional<RegexLibraryEntry>& entry)
{
    // An equal entry returns early, so setting the current row again neither reloads the example
    // nor restarts the timer.
    if (entry == m_entry)
        return;
    m_entry = entry;
    // With own text chosen, the text is kept and only tried against the new entry.
    if (RadioTestExample->isChecked())
        showExample();
    scheduleTrial();
}

void RegexTestPane::runPendingTrial()
{
    // Only a trial that is due runs; with no timer running, the shown results are already current.
    if (m_debounce.isActive()) {
        m_debounce.stop();
        runTrial();
    }
}

QString RegexTestPane::resultText() const
{
    return LabelTestResult->text();
}

void RegexTestPane::scheduleTrial()
{
    m_debounce.start();
}

void RegexTestPane::showExample()
{
    const QString example = m_entry ? m_entry->example.value_or(QString()) : QString();
    // An unchanged text is left alone, so no textChanged is emitted for it.
    if (MemoTestText->toPlainText() == example)
        return;
    m_showingExample = true;
    MemoTestText->setPlainText(example);
    m_showingExample = false;
}

void RegexTestPane::runTrial()
{
    // Stopping the timer here keeps a trial forced by runPendingTrial from running again when the
    // timer would have fired.
    m_debounce.stop();
    // Count and matches are reset first, so every failure shows 0 and an empty list.
    m_count = 0;
    m_matches.clear();
    QString failure;
    const QString pattern = m_entry ? m_entry->regex_pattern.value_or(QString()) : QString();
    // Checked in order: no entry, an empty pattern, a pattern that does not compile; only then is
    // the text collected.
    if (!m_entry) {
        failure = QStringLiteral("No entry to try");
    } else if (pattern.isEmpty()) {
        failure = QStringLiteral("The entry has no pattern to try");
    } else if (const QString error = patternCompileError(pattern); !error.isEmpty()) {
        failure = QStringLiteral("The pattern does not compile: ") + error;
    } else {
        QString matchesStrings;
        ApplyRegexToHtml(MemoTestText->toPlainText(), pattern, m_entry->regex_replacement.value_or(QString()),
            m_count, matchesStrings, ChkTestRemoveDuplicated->isChecked());
        // The lines the export would write for this page.
        if (!matchesStrings.isEmpty())
            m_matches = splitFields(matchesStrings, FieldSeparator);
    }
    if (failure.isEmpty()) {
        // 1 gives "1 match", while 0 or 2 give "0 matches" or "2 matches"; the empty style sheet
        // drops the red of an earlier failure.
        LabelTestResult->setText(
            m_count == 1 ? QStringLiteral("1 match") : QStringLiteral("%1 matches").arg(m_count));
        LabelTestResult->setStyleSheet(QString());
    } else {
        LabelTestResult->setText(failure);
        LabelTestResult->setStyleSheet(QStringLiteral("color: #b00020;"));
    }
    MemoTestMatches->setPlainText(m_matches.join(QLatin1Char('\n')));
    Q_EMIT trialFinished();
}

void RegexTestPane::ButtonFetchClick()
{
    // A fetch already running ignores a second click or Enter.
    if (m_fetching)
        return;
    const QString url = TextFieldTestUrl->text().trimmed();
    if (url.isEmpty()) {
        LabelFetchStatus->setText(QStringLiteral("Enter the address of a page to fetch"));
        return;
    }
    // The same identity and proxy a job of a run would take.
    if (!proxyRefusal(m_settings, m_lists).isEmpty()) {
        LabelFetchStatus->setText(noProxyOutcome());
        return;
    }
    struct Fetched {
        QString page;
        RowOutcome outcome;
    };
    // If start throws, its text goes to the status label and the pane stays idle, since m_fetching
    // is set only after start returns.
    try {
        // The settings and lists belong to the workspace, which outlives every window.
        m_fetch.start(
            this,
            [&settings = m_settings, &lists = m_lists, url](std::stop_token stop) {
                Fetched fetched;
                try {
                    // The stop token handed over by m_fetch goes to the HTTP client; url is
                    // captured by copy, the settings and lists by reference.
                    HttpUtil HttpClient(settings.TimeoutThreads, nullptr, std::move(stop));
                    const RowFetch row = fetchRowPage(settings, lists, url, HttpClient);
                    // fromUtf8 reads invalid sequences as U+FFFD itself.
                    fetched.page = QString::fromUtf8(row.page.data(), qsizetype(row.page.size()));
                    fetched.outcome = row.outcome;
                } catch (const std::exception& e) {
                    fetched.outcome.kind = OutcomeKind::FetchFailed;
                    fetched.outcome.text = QString::fromUtf8(e.what());
                } catch (...) {
                    fetched.outcome.kind = OutcomeKind::FetchFailed;
                    fetched.outcome.text = QStringLiteral("Unknown error");
                }
                return fetched;
            },
            [this](Fetched& fetched) { fetchDone(fetched.page, fetched.outcome); });
    } catch (const std::exception& e) {
        LabelFetchStatus->setText(QString::fromUtf8(e.what()));
        return;
    }
    m_fetching = true;
    ButtonTestFetch->setEnabled(false);
    LabelFetchStatus->setText(QStringLiteral("Fetching page..."));
}

void RegexTestPane::fetchDone(const QString& page, const RowOutcome& outcome)
{
    // The flag and the button are reset first, on success and on failure alike.
    m_fetching = false;
    ButtonTestFetch->setEnabled(true);
    if (!outcome.failed()) {
        // Own text is checked first; the textChanged from the new page then schedules a trial on
        // it, and a page of 1234 characters reads "1234 characters fetched".
        RadioTestOwnText->setChecked(true);
        MemoTestText->setPlainText(page);
        LabelFetchStatus->setText(QStringLiteral("%1 characters fetched").arg(page.size()));
    } else {
        LabelFetchStatus->setText(QStringLiteral("Fetch failed: ") + outcome.text);
    }
    Q_EMIT fetchFinished();
}
