#include "log_memo.h"

#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace
{
// Lines that a clear took away, kept so a late outcome can still be shown.
constexpr size_t kClearedKept = 1000;
constexpr int kRepaintIntervalMs = 50;
} // namespace

LogMemo::LogMemo(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    repaintWindow_.setSingleShot(true);
    repaintWindow_.setInterval(kRepaintIntervalMs);
    connect(&repaintWindow_, &QTimer::timeout, this, &LogMemo::releaseRepaint);
}

LogMemo::LineHandle LogMemo::addLine(const QString& text)
{
    // A text with line breaks becomes several lines; its handle is the first one's.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QStringList parts = text.split(breaks);
    const LineHandle first = next_;
    const int from = int(lines_.size());
    for (const QString& p : parts)
        lines_.push_back({next_++, p});
    changed(from, true);
    return first;
}

void LogMemo::appendToLine(LineHandle line, const QString& text)
{
    for (size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].handle == line) {
            lines_[i].text += text;
            changed(int(i));
            return;
        }
    }
    auto it = cleared_.find(line);
    if (it == cleared_.end())
        return; // a handle this log never gave out
    lines_.push_back({line, it->second + text});
    cleared_.erase(it);
    changed(int(lines_.size()) - 1, true);
}

void LogMemo::appendToLast(const QString& text)
{
    if (lines_.empty()) {
        addLine(text);
        return;
    }
    lines_.back().text += text;
    changed(int(lines_.size()) - 1);
}

void LogMemo::clearLines()
{
    for (Line& l : lines_)
        cleared_[l.handle] = std::move(l.text);
    while (cleared_.size() > kClearedKept)
        cleared_.erase(cleared_.begin());
    lines_.clear();
    changed();
}

QString LogMemo::lineText(int index) const
{
    if (index < 0 || index >= int(lines_.size()))
        return {};
    return lines_[size_t(index)].text;
}

QStringList LogMemo::allLines() const
{
    QStringList out;
    for (const Line& l : lines_)
        out << l.text;
    return out;
}

void LogMemo::changed(int fromIndex, bool appendedOnly)
{
    holdRepaint();
    const QTextDocument* doc = document();
    const bool inStep = fromIndex >= 0 && !lines_[size_t(fromIndex)].text.contains(QLatin1Char('\n')) &&
                        !lines_[size_t(fromIndex)].text.contains(QLatin1Char('\r'));
    if (inStep && appendedOnly && fromIndex == (doc->isEmpty() ? 0 : doc->blockCount())) {
        for (size_t i = size_t(fromIndex); i < lines_.size(); ++i)
            appendPlainText(lines_[i].text);
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    } else if (inStep && !appendedOnly && fromIndex < doc->blockCount() &&
               int(lines_.size()) == doc->blockCount()) {
        showLine(fromIndex);
    } else {
        render();
    }
    // The lines cleared here keep their texts, so the request in progress
    // still appends its outcome to its head line.
    if (lineLimit_ > 0 && int(lines_.size()) > lineLimit_)
        clearLines();
}

void LogMemo::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!clearOnDoubleClick_) {
        QPlainTextEdit::mouseDoubleClickEvent(e);
        return;
    }
    clearLines();
    e->accept();
}

void LogMemo::showLine(int index)
{
    QTextCursor c(document()->findBlockByNumber(index));
    c.movePosition(QTextCursor::StartOfBlock);
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(lines_[size_t(index)].text);
}

void LogMemo::render()
{
    setPlainText(allLines().join('\n'));
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogMemo::holdRepaint()
{
    // The first change after a quiet spell is shown at once; the ones that
    // follow it within the interval are shown together when it ends. The
    // document itself always holds every change.
    if (!repaintWindow_.isActive()) {
        repaintWindow_.start();
        return;
    }
    if (!repaintHeld_) {
        repaintHeld_ = true;
        setUpdatesEnabled(false);
    }
}

void LogMemo::releaseRepaint()
{
    if (!repaintHeld_)
        return;
    repaintHeld_ = false;
    setUpdatesEnabled(true);
    // What was held is shown now; later changes wait for the next interval.
    repaintWindow_.start();
}
