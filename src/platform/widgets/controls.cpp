#include "controls.h"

#include "platform/dialogs.h"
#include "platform/ticks.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QRadioButton>

#include <algorithm>
#include <cmath>

// ---- TRadioGroup

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent)
    : QGroupBox(caption, parent), items_(items), columns_(columns < 1 ? 1 : columns),
      group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        setItemIndex(id);
        emit itemClicked(id);
    });
    new QGridLayout(this);
    rebuild();
}

void TRadioGroup::rebuild()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    for (QAbstractButton* b : group_->buttons()) {
        group_->removeButton(b);
        delete b;
    }
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(0);
    const int rows = (int(items_.size()) + columns_ - 1) / columns_;
    for (int i = 0; i < items_.size(); ++i) {
        auto* b = new QRadioButton(items_[i], this);
        group_->addButton(b, i);
        // Items run down the first column, then the next, as the bench's groups show them.
        grid->addWidget(b, rows ? i % rows : 0, rows ? i / rows : 0);
        if (i == index_)
            b->setChecked(true);
    }
}

void TRadioGroup::setItemIndex(int index)
{
    if (index < -1 || index >= items_.size())
        index = -1;
    if (index == index_) {
        // A click on the chosen item changes nothing; keep its button down.
        if (QAbstractButton* b = group_->button(index))
            b->setChecked(true);
        return;
    }
    index_ = index;
    if (index_ < 0) {
        group_->setExclusive(false);
        for (QAbstractButton* b : group_->buttons())
            b->setChecked(false);
        group_->setExclusive(true);
    } else if (QAbstractButton* b = group_->button(index_)) {
        b->setChecked(true);
    }
    emit itemIndexChanged(index_);
}

// ---- TRxSpinEdit

TRxSpinEdit::TRxSpinEdit(double min, double max, double value, int decimals, QWidget* parent)
    : QDoubleSpinBox(parent), shown_(std::clamp(decimals, 0, kKeptDecimals))
{
    // The spin box rounds every value to its decimals, half away from zero;
    // it gets enough of them that no value a user or a file gives is changed.
    QDoubleSpinBox::setDecimals(kKeptDecimals);
    setRange(min, max);
    setValue(value);
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
}

int TRxSpinEdit::asInteger() const
{
    return int(RoundHalfEven(value()));
}

void TRxSpinEdit::setDecimals(int decimals)
{
    shown_ = std::clamp(decimals, 0, kKeptDecimals);
    // Shows the value anew with the new digits; the value stays as it is.
    setSpecialValueText(specialValueText());
}

void TRxSpinEdit::setIntegerKind(bool on)
{
    integer_ = on;
    if (on) {
        shown_ = 0;
        setValue(value());
    }
}

void TRxSpinEdit::setValue(double value)
{
    QDoubleSpinBox::setValue(integer_ && std::isfinite(value) ? RoundHalfEven(value) : value);
}

QValidator::State TRxSpinEdit::validate(QString& text, int& pos) const
{
    if (integer_ && text.contains(locale().decimalPoint()))
        return QValidator::Invalid;
    return QDoubleSpinBox::validate(text, pos);
}

QString TRxSpinEdit::textFromValue(double value) const
{
    // Shown as it goes out: rounded halves to even at the digits shown.
    QString text = locale().toString(RoundHalfEvenTo(value, shown_), 'f', shown_);
    if (!isGroupSeparatorShown())
        text.remove(locale().groupSeparator());
    return text;
}

double TRxSpinEdit::valueFromText(const QString& text) const
{
    // The text shown for the value stands for the value itself, so leaving
    // or confirming a field the user did not change keeps its fraction.
    if (text == textFromValue(value()))
        return value();
    return QDoubleSpinBox::valueFromText(text);
}

// ---- TRxLabel

TRxLabel::TRxLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}

void TRxLabel::mouseReleaseEvent(QMouseEvent* e)
{
    QLabel::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        emit clicked();
}

// ---- TFileDirEdit, TFilenameEdit, TDirectoryEdit

namespace
{
QString unquoted(QString s)
{
    s = s.trimmed();
    if (s.size() >= 2 && s.startsWith('"') && s.endsWith('"'))
        s = s.mid(1, s.size() - 2);
    return s;
}
} // namespace

TFileDirEdit::TFileDirEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this))
{
    button_->setText(QStringLiteral("..."));
    button_->setFocusPolicy(Qt::NoFocus);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    row->addWidget(edit_, 1);
    row->addWidget(button_);
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &TFileDirEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, [this] { browse(); });
}

QString TFileDirEdit::text() const
{
    return edit_->text();
}
void TFileDirEdit::setText(const QString& text)
{
    edit_->setText(text);
}

TFilenameEdit::TFilenameEdit(QWidget* parent) : TFileDirEdit(parent) {}

QString TFilenameEdit::fileName() const
{
    return unquoted(edit_->text());
}

void TFilenameEdit::setFileName(const QString& name)
{
    // A name with blanks is shown quoted, so it stays one argument when copied.
    if (name.contains(' ') && !name.startsWith('"'))
        edit_->setText('"' + name + '"');
    else
        edit_->setText(name);
}

void TFilenameEdit::browse()
{
    QString start = fileName();
    if (start.isEmpty() || !QFileInfo(start).absoluteDir().exists())
        start = initialDir_;
    if (auto chosen = dialogs().openFileName({.fileName = start, .filter = filter_})) {
        setFileName(*chosen);
        emit fileChosen(*chosen);
    }
}

TDirectoryEdit::TDirectoryEdit(QWidget* parent) : TFileDirEdit(parent) {}

void TDirectoryEdit::browse()
{
    QString start = edit_->text();
    if (start.isEmpty() || !QFileInfo(start).isDir())
        start = initialDir_;
    if (auto chosen = dialogs().directory(QString(), start))
        edit_->setText(*chosen);
}
