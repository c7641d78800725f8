#pragma once
// A log memo: a list of lines with stable handles, so an action can add its
// head line and later append its outcome to that same line even when other
// lines were added or the log was trimmed meanwhile.
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>

class LogMemo : public QPlainTextEdit
{
    Q_OBJECT
  public:
    using LineHandle = int64_t;
    explicit LogMemo(QWidget* parent = nullptr);

    LineHandle addLine(const QString& text);
    // Appends to the line; a line that was trimmed away is added again with
    // its text, so an outcome is never lost.
    void appendToLine(LineHandle line, const QString& text);
    void appendToLast(const QString& text);
    void clearLines();
    int lineCount() const { return int(lines_.size()); }
    QString lineText(int index) const;
    QStringList allLines() const;

    // A change that leaves more than this many lines clears the log (the
    // main window keeps 200, the stands 100); 0 keeps every line.
    void setLineLimit(int lines) { lineLimit_ = lines; }
    // A double click on the log clears it.
    void setClearOnDoubleClick(bool on) { clearOnDoubleClick_ = on; }

  protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    struct Line {
        LineHandle handle;
        QString text;
    };
    // A change shown in place: a long log is not redrawn for every line.
    void changed(int fromIndex = -1, bool appendedOnly = false);
    void render();
    void showLine(int index);
    void holdRepaint();
    void releaseRepaint();
    std::deque<Line> lines_;
    LineHandle next_ = 1;
    // A cleared log keeps the texts of the lines it dropped, so the request in
    // progress can still append its outcome to its head line.
    std::map<LineHandle, QString> cleared_;
    int lineLimit_ = 0;
    bool clearOnDoubleClick_ = false;
    // Repaints are let through at most once per kRepaintIntervalMs: a log
    // taking a line per exchange was redrawn more often than the exchanges
    // took on the wire.
    QTimer repaintWindow_;
    bool repaintHeld_ = false;
};
