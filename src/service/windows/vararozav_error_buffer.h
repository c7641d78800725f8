#pragma once
// The error buffer window: how full the controller's ring of firmware error
// messages is, and the messages themselves, fetched oldest first, runs of
// identical ones folded into one line with their count, and the ring emptied
// on the controller once they are all here.
#include "error_buffer_records.h"
#include "service/protocol/terminal_context.h"

#include <QStringList>
#include <QWidget>

#include <cstdint>

class QCheckBox;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

class TVArarozav_ErrorBufferForm : public QWidget
{
    Q_OBJECT
  public:
    // form: the service main window, whose log and command layer every command uses.
    explicit TVArarozav_ErrorBufferForm(ServiceTerminalForm* form, QWidget* parent = nullptr);

    void Command_SynchronizeBtnClick();
    void Command_InfoLoadBtnClick();

    const T_info_array& records() const { return info_; }
    QStringList logLines() const { return lines_; }

    // The ring as the last synchronization found it.
    uint32_t waiting = 0;
    uint32_t oldest = 0;
    uint32_t capacity = 0;
    uint32_t messageBytes = 0;
    uint32_t messageAddress = 0;

    QPushButton* Command_SynchronizeBtn = nullptr;
    QPushButton* Command_InfoLoadBtn = nullptr;
    QPlainTextEdit* LogMemo = nullptr;
    QCheckBox* LogMemo_clear_before_load = nullptr;
    QCheckBox* ErrorBuffer_clear_after_load = nullptr;
    QProgressBar* ProgressBar1 = nullptr;

  private:
    bool synchronize();
    void load();
    // False, with the reason in MemoTotal, for ring parameters that no fetch can follow.
    bool ringUsable();
    void refreshLog();
    void setLines(const QStringList& lines);
    void logError(const QString& text);

    ServiceTerminalForm* form_;
    T_info_array info_;
    QStringList lines_;
};
