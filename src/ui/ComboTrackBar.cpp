/*
 * A line edit holding one integer kept between a minimum and a maximum and, with a frequency above
 * 0, on a multiple of it, with a slider in a popup frame as a second input. Setters, the slider,
 * arrow keys and committed typing all end in showText, which updates the box, resyncs the slider
 * and emits Change only when the shown text differs from the last.
 */
#include "ui/ComboTrackBar.h"

#include "app/MainWindowRules.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>

#include <algorithm>
#include <cmath>

ComboTrackBar::ComboTrackBar(QWidget* parent) :
    QLineEdit(parent), m_popup(new QFrame(this, Qt::Popup)), m_slider(new QSlider(Qt::Horizontal, m_popup))
{
    // What a number can be typed with: digits, a sign and a decimal separator. Anything of these is
    // acceptable while typing, so leaving the box always commits.
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[+-]?\\d*[.,]?\\d*")), this));
    m_shown = QString::number(m_value);
    setText(m_shown);

    m_popup->setFrameShape(QFrame::StyledPanel);
    auto* popupLayout = new QHBoxLayout(m_popup);
    popupLayout->setContentsMargins(6, 4, 6, 4);
    popupLayout->addWidget(m_slider);
    m_slider->setObjectName(QStringLiteral("Slider"));
    syncSlider();
    connect(m_slider, &QSlider::valueChanged, this, &ComboTrackBar::setValue);

    QAction* drop = addAction(QIcon(QStringLiteral(":/icons/dropdown.png")), QLineEdit::TrailingPosition);
    drop->setToolTip(QStringLiteral("Slider"));
    connect(drop, &QAction::triggered, this, &ComboTrackBar::showSlider);
    connect(this, &QLineEdit::editingFinished, this, &ComboTrackBar::commitTyped);
}

void ComboTrackBar::setMinimum(int minimum)
{
    m_minimum = minimum;
    // The maximum is raised so that minimum <= maximum holds; setValue then re-snaps the current
    // value into the new range.
    m_maximum = std::max(m_maximum, m_minimum);
    setValue(m_value);
}

void ComboTrackBar::setMaximum(int maximum)
{
    m_maximum = std::max(maximum, m_minimum);
    setValue(m_value);
}

void ComboTrackBar::setFrequency(int frequency)
{
    // A negative frequency counts as 0, which turns snapping and ticks off.
    m_frequency = std::max(frequency, 0);
    setValue(m_value);
}

int ComboTrackBar::snapped(int value) const
{
    // Clamped, rounded to the nearest multiple, then clamped again because the multiple can fall
    // outside: range 2..8 with frequency 10 turns 8 into 10 and back to 8; range 0..100 with
    // frequency 30 turns 95 into 90.
    value = std::clamp(value, m_minimum, m_maximum);
    if (m_frequency > 0)
        value = int(std::nearbyint(double(value) / m_frequency)) * m_frequency;
    return std::clamp(value, m_minimum, m_maximum);
}

void ComboTrackBar::setValue(int value)
{
    m_value = snapped(value);
    showText(QString::number(m_value));
}

void ComboTrackBar::showText(const QString& text)
{
    // Change follows the shown text, not m_value, so a re-snap that leaves the number as it was
    // emits nothing.
    const bool changed = text != m_shown;
    m_shown = text;
    if (QLineEdit::text() != text)
        setText(text);
    syncSlider();
    if (changed)
        Q_EMIT Change();
}

void ComboTrackBar::syncSlider()
{
    // Blocked, so setting the range and value here does not loop back through valueChanged into
    // setValue.
    const QSignalBlocker quiet(m_slider);
    const int step = std::max(m_frequency, 1);
    m_slider->setRange(m_minimum, m_maximum);
    m_slider->setSingleStep(step);
    m_slider->setPageStep(step);
    m_slider->setTickInterval(m_frequency);
    m_slider->setTickPosition(m_frequency > 0 ? QSlider::TicksBelow : QSlider::NoTicks);
    m_slider->setValue(m_value);
}

void ComboTrackBar::commitTyped()
{
    if (isReadOnly())
        return;
    const MainWindowRules::TypedCommit commit
        = MainWindowRules::commitTypedNumber(text(), { m_minimum, m_maximum, m_frequency });
    // A rejected entry puts back the last shown text and leaves the value as it was.
    if (!commit.accepted) {
        setText(m_shown);
        return;
    }
    bool whole = false;
    // A whole number is snapped and shown as the value; any other accepted text is shown as
    // commitTypedNumber gave it, and m_value keeps its old number.
    const int value = commit.shown.toInt(&whole);
    if (whole)
        m_value = snapped(value);
    showText(whole ? QString::number(m_value) : commit.shown);
}

void ComboTrackBar::setTypingAllowed(bool allowed)
{
    setReadOnly(!allowed);
    // NoFocus keeps a read-only box out of the tab order; a click then opens the slider instead.
    setFocusPolicy(allowed ? Qt::StrongFocus : Qt::NoFocus);
}

void ComboTrackBar::showSlider()
{
    // At least 160 pixels wide and placed right under the box in screen coordinates; the slider
    // takes focus so keys move it at once.
    m_popup->resize(std::max(width(), 160), m_popup->sizeHint().height());
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
    m_slider->setFocus();
}

void ComboTrackBar::keyPressEvent(QKeyEvent* event)
{
    // Up and Down step by one frequency, or by 1 when it is 0, and still go through snapping.
    const int step = std::max(m_frequency, 1);
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) {
        setValue(m_value + (event->key() == Qt::Key_Up ? step : -step));
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void ComboTrackBar::mousePressEvent(QMouseEvent* event)
{
    // A box that cannot be typed into opens its slider on a click anywhere.
    if (isReadOnly() && event->button() == Qt::LeftButton) {
        showSlider();
        return;
    }
    QLineEdit::mousePressEvent(event);
}
