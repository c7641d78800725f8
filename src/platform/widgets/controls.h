#pragma once
// Small stand-ins for controls the bench's windows were designed with and Qt
// has no direct equivalent of. Each emits its change signal whenever its
// value changes, whether the user or the program changed it (a handler that
// must run only on a user's choice connects to the user signal instead).
#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>

// A titled group of radio buttons with an item index (-1: none chosen).
class TRadioGroup : public QGroupBox
{
    Q_OBJECT
  public:
    explicit TRadioGroup(const QString& caption, const QStringList& items = {}, int columns = 1,
                         QWidget* parent = nullptr);

    QStringList items() const { return items_; }
    int columns() const { return columns_; }

    int itemIndex() const { return index_; }
    // Out-of-range indices choose nothing (-1). Setting the index it already
    // has emits nothing.
    void setItemIndex(int index);
    QString itemText() const { return index_ >= 0 ? items_.value(index_) : QString(); }

  signals:
    void itemIndexChanged(int index); // user or program
    void itemClicked(int index);      // user only

  private:
    void rebuild();

    QStringList items_;
    int columns_ = 1;
    int index_ = -1;
    QButtonGroup* group_;
};

// A spin edit with a real value. Its decimals are only how many digits it
// shows: the value keeps the fraction it was given (a setting of 1000.5 in a
// field that shows no decimals stays 1000.5, is shown as 1000 and goes out
// as 1000), and is changed only when the user types or steps another one.
class TRxSpinEdit : public QDoubleSpinBox
{
    Q_OBJECT
  public:
    explicit TRxSpinEdit(double min = 0, double max = 100, double value = 0, int decimals = 0,
                         QWidget* parent = nullptr);
    int asInteger() const; // the value rounded, halves to even

    // Digits shown after the decimal point; the value keeps its own (the
    // base class's setDecimals would round it to them).
    int decimals() const { return shown_; }
    void setDecimals(int decimals);

    // A field of integer kind holds whole numbers only: a typed fraction is
    // refused, and a value given with one (by a settings file, say) is taken
    // to the nearest integer, halves to even.
    void setIntegerKind(bool on);
    bool integerKind() const { return integer_; }
    // Hides the spin box's own: the integer kind rounds first.
    void setValue(double value);

    QString textFromValue(double value) const override;
    double valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

    // Fraction digits the value keeps: beyond what a settings file writes.
    static constexpr int kKeptDecimals = 15;

  private:
    int shown_ = 0;
    bool integer_ = false;
};

// A label that reports clicks (the bench uses one as a hidden switch).
class TRxLabel : public QLabel
{
    Q_OBJECT
  public:
    explicit TRxLabel(const QString& text = {}, QWidget* parent = nullptr);
  signals:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override;
};

// An edit with a "..." button that picks a name through the program's dialogs;
// the file and the folder edits differ only in what the button asks for.
class TFileDirEdit : public QWidget
{
    Q_OBJECT
  public:
    QString text() const;
    void setText(const QString& text);
    QString initialDir() const { return initialDir_; }
    void setInitialDir(const QString& dir) { initialDir_ = dir; }

    QLineEdit* edit() const { return edit_; }
    QToolButton* button() const { return button_; }

    // What the button does.
    virtual void browse() = 0;

  signals:
    void textChanged(const QString& text);

  protected:
    explicit TFileDirEdit(QWidget* parent);

    QLineEdit* edit_;
    QToolButton* button_;
    QString initialDir_;
};

// An edit with a button that picks a file.
class TFilenameEdit : public TFileDirEdit
{
    Q_OBJECT
  public:
    explicit TFilenameEdit(QWidget* parent = nullptr);

    // The file name: the text without the double quotes a name with blanks may carry.
    QString fileName() const;
    void setFileName(const QString& name);
    // "Name|*.ext|All|*.*", as the bench's filters are written
    void setFilter(const QString& filter) { filter_ = filter; }
    QString filter() const { return filter_; }

    // The open-file dialog, starting at the current file's folder, else at InitialDir.
    void browse() override;

  signals:
    // A file was chosen in the dialog (after the text took it): the name as chosen.
    void fileChosen(const QString& name);

  private:
    QString filter_ = QStringLiteral("All|*.*");
};

// An edit with a button that picks a folder.
class TDirectoryEdit : public TFileDirEdit
{
    Q_OBJECT
  public:
    explicit TDirectoryEdit(QWidget* parent = nullptr);
    void browse() override;
};
