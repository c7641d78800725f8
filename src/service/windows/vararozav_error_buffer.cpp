/*
 * Fetches firmware error messages from a ring on the controller and shows them in a log, with a
 * bar for how full the ring is. Both buttons run their work through BoardAction. synchronize reads
 * the ring's state into the public members, ringUsable checks it, and load walks the slots from
 * it, handing each message to info_. refreshLog then brings lines_ and the visible memo into step
 * with info_. The ring is cleared only after every waiting message has been fetched, so an early
 * return leaves the messages on the controller.
 */
#include "vararozav_error_buffer.h"

#include "board_window_common.h"
#include "platform/widgets/screen_fit.h"
#include "service/model/terminal_project.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <array>

using namespace board_windows;

// Qt::Window makes this a separate top-level window even though it has a parent, which still owns
// it. The form pointer is only borrowed and may be null for logError.
TVArarozav_ErrorBufferForm::TVArarozav_ErrorBufferForm(ServiceTerminalForm* form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form)
{
    setObjectName(QStringLiteral("VArarozav_ErrorBufferForm"));
    setWindowTitle(QStringLiteral("Буффер ошибок ..."));

    auto* grid = new QGridLayout(this);
    auto* ringBox = new QGroupBox(QStringLiteral("Буффер ошибок"), this);
    auto* ringLayout = new QVBoxLayout(ringBox);
    ProgressBar1 = new QProgressBar(ringBox);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setOrientation(Qt::Vertical);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ringLayout->addWidget(ProgressBar1, 1, Qt::AlignHCenter);
    Command_SynchronizeBtn = new QPushButton(QStringLiteral("Синхронизировать"), ringBox);
    Command_SynchronizeBtn->setObjectName(QStringLiteral("Command_SynchronizeBtn"));
    ringLayout->addWidget(Command_SynchronizeBtn);
    grid->addWidget(ringBox, 0, 0, 3, 1);

    auto* middle = new QVBoxLayout;
    LogMemo_clear_before_load =
        new QCheckBox(QStringLiteral("перед загрузкой очистить автоматически "), this);
    LogMemo_clear_before_load->setObjectName(QStringLiteral("LogMemo_clear_before_load"));
    middle->addWidget(LogMemo_clear_before_load);
    Command_InfoLoadBtn = new QPushButton(QStringLiteral(" ->Загрузить ->"), this);
    Command_InfoLoadBtn->setObjectName(QStringLiteral("Command_InfoLoadBtn"));
    middle->addWidget(Command_InfoLoadBtn);
    auto* clearBox = new QGroupBox(QStringLiteral("после загрузки"), this);
    auto* clearLayout = new QVBoxLayout(clearBox);
    ErrorBuffer_clear_after_load = new QCheckBox(QStringLiteral("очистить автоматически "), clearBox);
    ErrorBuffer_clear_after_load->setObjectName(QStringLiteral("ErrorBuffer_clear_after_load"));
    // On by default: a completed load empties the fetched messages from the controller unless the
    // user unticks this first.
    ErrorBuffer_clear_after_load->setChecked(true);
    clearLayout->addWidget(ErrorBuffer_clear_after_load);
    middle->addWidget(clearBox);
    middle->addStretch();
    grid->addLayout(middle, 0, 1, 3, 1);

    grid->addWidget(new QLabel(QStringLiteral("Лог сообщений"), this), 0, 2);
    LogMemo = new QPlainTextEdit(this);
    LogMemo->setObjectName(QStringLiteral("LogMemo"));
    LogMemo->setReadOnly(true);
    LogMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    grid->addWidget(LogMemo, 1, 2, 2, 1);
    grid->setColumnStretch(2, 1);
    // Not through setLines: messages must not run while the owner is still being made.
    lines_ = QStringList{QStringLiteral("Memo1")};
    LogMemo->setPlainText(lines_.first());
    ResizeWithinScreen(this, QSize(700, 400));

    connect(Command_SynchronizeBtn, &QPushButton::clicked, this, [this] { Command_SynchronizeBtnClick(); });
    connect(Command_InfoLoadBtn, &QPushButton::clicked, this, [this] { Command_InfoLoadBtnClick(); });
}

void TVArarozav_ErrorBufferForm::Command_SynchronizeBtnClick()
{
    BoardAction([this] { synchronize(); });
}

void TVArarozav_ErrorBufferForm::Command_InfoLoadBtnClick()
{
    BoardAction([this] { load(); });
}

// Command 11/1 fills the four ring members from one answer; they keep their old values if it
// fails. The message size arrives halved, so 64 in word 4 means 128 bytes. The doubling is done in
// 64 bits and capped, as 0x80000000 would otherwise wrap to 0.
bool TVArarozav_ErrorBufferForm::synchronize()
{
    return RunServiceCommand(form_, 11, 1, {}, [this](const T_ExtendBiosVar& r) {
        waiting = r.data_in[0];
        oldest = r.data_in[1];
        capacity = r.data_in[3];
        messageBytes = uint32_t(std::min<uint64_t>(2ull * r.data_in[4], 0xFFFFFFFFull));
        // A bar with no range shows a busy animation, not an empty ring.
        ProgressBar1->setRange(0, int(std::clamp<uint32_t>(capacity, 1, 0x7FFFFFFF)));
        // The range has to be set first, because QProgressBar ignores a value outside its current
        // range.
        ProgressBar1->setValue(int(std::min<uint32_t>(waiting, 0x7FFFFFFF)));
    });
}

void TVArarozav_ErrorBufferForm::logError(const QString& text)
{
    if (ServiceMemo* memo = form_ ? form_->memoTotal() : nullptr)
        memo->addLine(text);
}

bool TVArarozav_ErrorBufferForm::ringUsable()
{
    // Following such a ring would read past the message buffer or loop over
    // slots that do not exist; nothing is cleared, so no message is lost.
    if (capacity == 0 || waiting > capacity || messageBytes == 0 || messageBytes > kMaxErrorMessage) {
        logError(QStringLiteral(
                     "Error buffer: wrong ring parameters (waiting %1, capacity %2, message %3 bytes)! ")
                     .arg(waiting)
                     .arg(capacity)
                     .arg(messageBytes));
        return false;
    }
    return true;
}

// Each message takes three steps: its length and count, the address of its text, then the text
// from controller RAM. A failure in any of them ends the load, keeping what is already in the log.
void TVArarozav_ErrorBufferForm::load()
{
    if (LogMemo_clear_before_load->isChecked()) {
        setLines({});
        info_.clear();
    }
    if (!synchronize() || waiting == 0 || !ringUsable())
        return;

    // The ring is copied into locals because refreshLog lets events run, and the members change
    // with each synchronization. The whole loop must follow one view of the ring.
    const uint32_t found = waiting;
    const uint32_t first = oldest;
    const uint32_t ringSize = capacity;
    const uint32_t size = messageBytes;
    for (uint32_t k = 0; k < found; ++k) {
        // Slots wrap at the end of the ring: with first 6 and a ring of 8, k = 3 gives slot 1. The
        // 64-bit sum keeps a large first from overflowing before the modulo.
        const uint32_t slot = uint32_t((uint64_t(first) + k) % ringSize);
        uint16_t length = 0, reserved = 0;
        uint32_t count = 0;
        if (!RunServiceCommand(form_, 11, 2, {slot}, [&](const T_ExtendBiosVar& r) {
                length = uint16_t(r.data_in[0]);
                count = r.data_in[1];
                reserved = uint16_t(r.data_in[2]);
            }))
            return;
        if (!RunServiceCommand(form_, 11, 3, {slot},
                               [&](const T_ExtendBiosVar& r) { messageAddress = r.data_in[0]; }))
            return;
        // ringUsable has already limited size to kMaxErrorMessage, so reading a full slot fits
        // this buffer.
        std::array<uint8_t, kMaxErrorMessage> buffer{};
        if (!TerminalProject ||
            !TerminalProject->controller->ram->Read(messageAddress, size, buffer.data(), {}))
            return;
        if (length > size) {
            logError(
                QStringLiteral("Error buffer: message of slot %1 is %2 bytes, longer than its slot (%3)! ")
                    .arg(slot)
                    .arg(length)
                    .arg(size));
            return;
        }
        if (info_.append(length, count, reserved, buffer.data()))
            refreshLog();
    }

    // Sends the number of messages fetched, not the number waiting by now. The last synchronize
    // then brings the bar up to date.
    if (ErrorBuffer_clear_after_load->isChecked() && !RunServiceCommand(form_, 11, 4, {found}))
        return;
    synchronize();
}

void TVArarozav_ErrorBufferForm::refreshLog()
{
    const int n = info_.count();
    if (n == 0) {
        setLines({});
        return;
    }
    if (n == 1) {
        setLines({info_[0].text});
        return;
    }
    QStringList lines = lines_;
    // The newest two lines are the ones a fold may have changed.
    for (int i = n - 1; i >= n - 2; --i)
        if (i < lines.size())
            lines.removeAt(i);
    lines << info_[n - 2].text << info_[n - 1].text;
    setLines(lines);
}

// lines_ is the master copy and the memo is rewritten from it. Other handlers can run before this
// returns, so callers must not rely on members staying unchanged across it.
void TVArarozav_ErrorBufferForm::setLines(const QStringList& lines)
{
    lines_ = lines;
    LogMemo->setPlainText(lines_.join(QLatin1Char('\n')));
    // A long load repaints its log as it goes.
    QCoreApplication::processEvents();
}
