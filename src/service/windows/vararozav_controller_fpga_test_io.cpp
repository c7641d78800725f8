/*
 * Runs the IO test of the controller FPGA from one button and shows its outcome. TestBtnClick()
 * flashes the test image, reloads the FPGA, runs the test and decodes the result, each step only
 * if the one before it succeeded; showImage() then fills the grid and the decoded messages go to
 * the report. cell() and setCell() hide that the titles live in the table's headers, so the rest
 * of the code counts them as column 0 and row 0. The file names are restored when the window is
 * shown and saved when it closes.
 */
#include "vararozav_controller_fpga_test_io.h"

#include "platform/app_error.h"
#include "platform/dialogs.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/screen_fit.h"
#include "service/model/controller_fpga_test_io.h"
#include "service/model/terminal_project.h"
#include "service/protocol/xbasic_functions.h"
#include "vararozav_form.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

namespace
{

// Title i names planes[i]: FormCreate() puts it in column i + 1, where showImage() puts plane i.
// The order therefore has to follow the planes, and the count has to stay at kColumns - 1, which
// is 10.
const char* const kColumnTitles[] = {
    "buf1, TK(7:0)",
    "buf2, TK(15:8)",
    "buf3, DS(7:0)",
    "buf4, SO(7:0)",
    "buf5, SDO(7:0)",
    "buf6, SDI(7:0)",
    "buf7, ER(6:1) & SDI(9:8)",
    "buf8, P(7:0)",
    "buf9, P(12:8) & SDO(9:8)",
    "ER0 & SCLK",
};

// Samples 0..8: the states before the line test.
const char* const kPowerUpTitles[] = {
    "kvo Off, buffers Off, на входах contr 0 ?",
    "kvo Off, buffers On, buffers In, на входах contr 0 ?",
    "... contr: er0_out => 1, er0_in == 0 ?",
    "... contr: er0_out => 0, er0_in == 1 ?",
    "... contr: er0_out => 1, меняем clks, er0_in == 0 ?",
    "... contr: er0_out => 0, меняем clks, er0_in == 1 ?",
    "kvo On,  buffers On, на входах contr 0 ?",
    "... contr: er0_out => 0, clks => 1, er0_in == 1 ?",
    "отклик: contr: er0_out => 0, clks => 1, er0_in == 0 ?",
};

// Samples 157..164: the level tests.
const char* const kLevelTitles[] = {
    "тест 2.1: \"```\\___тута___/```\", kvo -> contr",   "тест 2.2: \"```\\___тута___/```\", kvo -> kvo",
    "тест 3.1: \"___/```тута```\\___\", kvo -> contr",   "тест 3.2: \"___/```тута```\\___\", kvo -> kvo",
    "тест 4.1: \"```\\___тута___/```\", contr -> contr", "тест 4.2: \"```\\___тута___/```\", contr -> kvo",
    "тест 5.1: \"___/```тута```\\___\", contr -> contr", "тест 5.2: \"___/```тута```\\___\", contr -> kvo",
};

// Captions and patterns alternate, parted by bars, so an added file type needs both halves.
const QString kFilterController = QStringLiteral("Hex|*.mcs|Bin|*.bin|All|*.*");
const QString kFilterKvo = QStringLiteral("Hex|*.mcs|Bin|*.bin|Rev|*.rev|All|*.*");

TFilenameEdit* fileEdit(QWidget* parent, const char* name, const QString& filter)
{
    auto* e = new TFilenameEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFilter(filter);
    return e;
}

// A plane byte as the engineers read it: bit 7 first, every zero as "_".
QString planeCell(uint8_t b)
{
    // The replacement runs over the finished text, separators included, so a separator must not
    // contain a zero. For 0x81 a one stands at each end with six underscores between them.
    return IntToBinStrSep(b, 8, QStringLiteral("  ")).replace(QLatin1Char('0'), QLatin1Char('_'));
}

} // namespace

TVArarozav_ControllerFpgaTestIOForm::TVArarozav_ControllerFpgaTestIOForm(const QString& iniPath,
                                                                         QWidget* parent)
    : QWidget(parent, Qt::Window),
      FormStorage1(this, iniPath, QStringLiteral("VArarozav_ControllerFpgaTestIO"))
{
    setObjectName(QStringLiteral("VArarozav_ControllerFpgaTestIOForm"));
    setWindowTitle(QString());

    auto* files = new QGridLayout;
    ControllerFpga_FileName = fileEdit(this, "ControllerFpga_FileName", kFilterController);
    KvoFpgaTestIO_FileName = fileEdit(this, "KvoFpgaTestIO_FileName", kFilterKvo);
    ControllerFpgaTestIO_FileName = fileEdit(this, "ControllerFpgaTestIO_FileName", kFilterController);
    // TestBtnClick() reads only the third file name. These two cannot be edited here, yet their
    // texts are saved and restored with the form like the third.
    ControllerFpga_FileName->setEnabled(false);
    KvoFpgaTestIO_FileName->setEnabled(false);
    const std::pair<const char*, TFilenameEdit*> rows[] = {
        {"файл прошивки для controller.fpga", ControllerFpga_FileName},
        {"файл прошивки для kvo.fpga test io", KvoFpgaTestIO_FileName},
        {"файл прошивки для controller.fpga test io", ControllerFpgaTestIO_FileName},
    };
    int r = 0;
    for (const auto& [caption, edit] : rows) {
        files->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 0);
        files->addWidget(edit, r, 1);
        ++r;
    }
    TestBtn = new QPushButton(QStringLiteral("Test"), this);
    TestBtn->setObjectName(QStringLiteral("TestBtn"));
    files->addWidget(TestBtn, 0, 2, 3, 1);
    files->setColumnStretch(1, 1);

    // One row and one column fewer than the grid the engineers address, because its row 0 and
    // column 0 are the table's headers: 165 by 10 cells.
    MemoryLog = new QTableWidget(kRows - 1, kColumns - 1, this);
    MemoryLog->setObjectName(QStringLiteral("MemoryLog"));
    MemoryLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemoryLog->horizontalHeader()->setDefaultSectionSize(130);
    MemoryLog->horizontalHeader()->setFixedHeight(30);
    MemoryLog->verticalHeader()->setDefaultSectionSize(20);
    MemoryLog->verticalHeader()->setMinimumSectionSize(20);
    MemoryLog->verticalHeader()->setFixedWidth(260);
    MemoryLog->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    MemoryLog->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    Report = new QPlainTextEdit(this);
    Report->setObjectName(QStringLiteral("Report"));
    Report->setPlainText(QStringLiteral("Report"));

    auto* column = new QVBoxLayout(this);
    // The grid is 30 pixels narrower than the window, whatever its size.
    column->setContentsMargins(15, 8, 15, 8);
    column->addLayout(files);
    column->addWidget(MemoryLog, 3);
    column->addWidget(Report, 1);
    ResizeWithinScreen(this, QSize(1500, 800));

    // The storage is given object names, so these strings must match the names passed to
    // fileEdit() above.
    FormStorage1.addProperty(QStringLiteral("ControllerFpga_FileName"), QStringLiteral("Text"));
    FormStorage1.addProperty(QStringLiteral("KvoFpgaTestIO_FileName"), QStringLiteral("Text"));
    FormStorage1.addProperty(QStringLiteral("ControllerFpgaTestIO_FileName"), QStringLiteral("Text"));

    // Connected without RunGuarded() because TestBtnClick() sets up its own guard.
    connect(TestBtn, &QPushButton::clicked, this, [this] { TestBtnClick(); });
    // Has to come after MemoryLog is created, since it writes the titles into it.
    FormCreate();
}

TVArarozav_ControllerFpgaTestIOForm::~TVArarozav_ControllerFpgaTestIOForm() = default;

void TVArarozav_ControllerFpgaTestIOForm::FormCreate()
{
    for (int c = 1; c < kColumns; ++c)
        setCell(c, 0, QString::fromUtf8(kColumnTitles[c - 1]));
    // Only the first nine rows have fixed titles; the bound of 9 is the length of kPowerUpTitles.
    // The others get an empty title, because a header without an item would show Qt's own row
    // number. showImage() names them later.
    for (int row = 1; row < kRows; ++row)
        setCell(0, row, row <= 9 ? QString::fromUtf8(kPowerUpTitles[row - 1]) : QString());
}

QString TVArarozav_ControllerFpgaTestIOForm::cell(int column, int row) const
{
    // The corner (0, 0) belongs to neither header, so it reads as empty, just like an address
    // outside the grid.
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows || (column == 0 && row == 0))
        return {};
    QTableWidgetItem* item = row == 0      ? MemoryLog->horizontalHeaderItem(column - 1)
                             : column == 0 ? MemoryLog->verticalHeaderItem(row - 1)
                                           : MemoryLog->item(row - 1, column - 1);
    return item ? item->text() : QString();
}

void TVArarozav_ControllerFpgaTestIOForm::setCell(int column, int row, const QString& text)
{
    // Addresses outside the grid and the corner are dropped silently, so callers need no range
    // check of their own.
    if (column < 0 || column >= kColumns || row < 0 || row >= kRows || (column == 0 && row == 0))
        return;
    // The table takes ownership of the items. Headers get a new item each time, while an existing
    // body cell keeps its item and only changes its text.
    if (row == 0)
        MemoryLog->setHorizontalHeaderItem(column - 1, new QTableWidgetItem(text));
    else if (column == 0)
        MemoryLog->setVerticalHeaderItem(row - 1, new QTableWidgetItem(text));
    else if (QTableWidgetItem* item = MemoryLog->item(row - 1, column - 1))
        item->setText(text);
    else
        MemoryLog->setItem(row - 1, column - 1, new QTableWidgetItem(text));
}

void TVArarozav_ControllerFpgaTestIOForm::clearCells()
{
    // Starts at 1 in both directions, so the titles survive. Cells that never held an item are
    // skipped, as they are already blank.
    for (int row = 1; row < kRows; ++row)
        for (int c = 1; c < kColumns; ++c)
            if (QTableWidgetItem* item = MemoryLog->item(row - 1, c - 1))
                item->setText(QString());
}

void TVArarozav_ControllerFpgaTestIOForm::addReport(const QString& line)
{
    Report->appendPlainText(line);
}

// Sample s goes to row s + 1 and plane p to column p + 1, because row 0 and column 0 are titles.
// Io must have been decoded before.
void TVArarozav_ControllerFpgaTestIOForm::showImage(const T_Controller_Fpga_Test_Io& io)
{
    // Repainting is held back while the whole grid is filled and must be switched on again at the
    // end, or the table stays frozen.
    MemoryLog->setUpdatesEnabled(false);
    for (int s = 0; s < kIoSamples; ++s)
        for (int p = 0; p < kIoPlanes; ++p)
            setCell(p + 1, s + 1, planeCell(io.planes[size_t(p)][size_t(s)]));
    for (int n = 0; n < kIoLines; ++n) {
        const QString name = T_Controller_Fpga_Test_Io::LineName(n);
        setCell(0, 10 + 2 * n, QStringLiteral("тест 1 на линии ") + name + QStringLiteral(", kvo -> contr"));
        setCell(0, 11 + 2 * n, QStringLiteral("тест 1 на линии ") + name + QStringLiteral(", kvo -> kvo"));
    }
    for (int i = 0; i < 8; ++i)
        setCell(0, 158 + i, QString::fromUtf8(kLevelTitles[i]));
    MemoryLog->setUpdatesEnabled(true);
}

void TVArarozav_ControllerFpgaTestIOForm::TestBtnClick()
{
    // The guard is outermost so that the AppError thrown below, from inside the busy rule, does
    // not escape into Qt's event loop.
    RunGuarded([this] {
        RunUnderBusyRule([this] {
            // The old results go first, so that a run which stops early does not leave the
            // previous diagnosis on screen.
            Report->clear();
            clearCells();
            if (!TerminalProject)
                throw AppError(QStringLiteral("Сервисный терминал не открыт"));
            T_Controller_Fpga& fpga = *TerminalProject->controller->fpga;
            // The test image stays in the FPGA's flash afterwards: the
            // controller's own image has to be flashed back by hand.
            const QString image = ControllerFpgaTestIO_FileName->text().remove(QLatin1Char('"'));
            // Order matters: the FPGA picks up the test image only by reloading from flash, and a
            // failed write skips the reload.
            if (!fpga.LoadFirmwareToFlash(image) || !fpga.ReloadFromFlash())
                return;
            uint32_t code = 0;
            if (!fpga.io->Run(code))
                return;
            addReport(QStringLiteral("тест вернул код ") + QString::number(code));
            // The code is reported first, then the run ends before Decode(), so the grid stays
            // blank when there is no link to the board.
            if (code == kIoNoBoardCode) {
                addReport(QStringLiteral("Ошибка установки связи с платой kvo!"));
                return;
            }
            if (!fpga.io->Decode())
                return;
            showImage(*fpga.io);
            for (const QString& m : fpga.io->messages)
                addReport(m);
        });
    });
}

void TVArarozav_ControllerFpgaTestIOForm::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // A spontaneous event comes from the window system, for example after minimising. Restoring
    // then would overwrite file names typed since the window was opened.
    if (e->spontaneous())
        return;
    if (!centred_) {
        CentreOnScreen(this);
        centred_ = true;
    }
    RunGuarded([this] { FormStorage1.restore(); });
}

void TVArarozav_ControllerFpgaTestIOForm::closeEvent(QCloseEvent* e)
{
    // A refused close leaves the window open, saves nothing and does not emit closed().
    if (TVArarozav_form::InUse()) {
        dialogs().message(TVArarozav_form::CloseRefusedText());
        e->ignore();
        return;
    }
    // Saving comes before the signal, so whoever listens to closed() finds the file names already
    // stored.
    RunGuarded([this] { FormStorage1.save(); });
    e->accept();
    emit closed();
}
