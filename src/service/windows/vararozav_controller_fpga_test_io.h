#pragma once
// The 96-pin IO test window: stores the test image in the controller's FPGA
// flash, reloads the FPGA from it, runs the test, reads the result image and
// shows its raw samples in a grid and the diagnosis in a report. It uses the
// service main window's model and command layer, which live as long as it.
#include "platform/widgets/form_storage.h"

#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TFilenameEdit;
class T_Controller_Fpga_Test_Io;

class TVArarozav_ControllerFpgaTestIOForm : public QWidget
{
    Q_OBJECT
  public:
    // iniPath: "VArarozav.ini" of the application folder.
    explicit TVArarozav_ControllerFpgaTestIOForm(const QString& iniPath, QWidget* parent = nullptr);
    ~TVArarozav_ControllerFpgaTestIOForm() override;

    void FormCreate();
    void TestBtnClick();

    // The grid the way engineers address it: column 0 and row 0 are the titles.
    QString cell(int column, int row) const;
    static constexpr int kColumns = 11;
    static constexpr int kRows = 166;

    TFormStorage FormStorage1;
    TFilenameEdit* ControllerFpga_FileName = nullptr;
    TFilenameEdit* KvoFpgaTestIO_FileName = nullptr;
    TFilenameEdit* ControllerFpgaTestIO_FileName = nullptr;
    QPushButton* TestBtn = nullptr;
    QTableWidget* MemoryLog = nullptr;
    QPlainTextEdit* Report = nullptr;

  signals:
    // The window was closed (not merely hidden by its owner going away).
    void closed();

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void setCell(int column, int row, const QString& text);
    void clearCells();
    void showImage(const T_Controller_Fpga_Test_Io& io);
    void addReport(const QString& line);
    bool centred_ = false;
};
