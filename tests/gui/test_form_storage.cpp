// Stored window properties: what each kind of control writes, and what a
// restore gives back (the way a user would set it, so its change signal runs).
#include "platform/ini_file.h"
#include "platform/widgets/controls.h"
#include "platform/widgets/form_storage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// One window with one control of every kind the storage knows.
struct Form {
    // Declared first because the controls below take its address as parent. It also owns them, so
    // the plain pointers need no delete.
    QWidget w;
    QLineEdit* edit = new QLineEdit(&w);
    TFilenameEdit* file = new TFilenameEdit(&w);
    TDirectoryEdit* dir = new TDirectoryEdit(&w);
    QComboBox* choice = new QComboBox(&w);
    QComboBox* typed = new QComboBox(&w);
    TRadioGroup* radio = new TRadioGroup(QStringLiteral("Rate"), {"A", "B", "C"}, 1, &w);
    QCheckBox* check = new QCheckBox(QStringLiteral("On"), &w);
    QDoubleSpinBox* real = new QDoubleSpinBox(&w);
    QSpinBox* number = new QSpinBox(&w);
    QLabel* label = new QLabel(&w);
    QGroupBox* group = new QGroupBox(&w);
    QTabWidget* tabs = new QTabWidget(&w);
    QPlainTextEdit* memo = new QPlainTextEdit(&w);
    QListWidget* list = new QListWidget(&w);
    QTimer* timer = new QTimer(&w);

    // The storage finds a control by its object name and builds the ini key from it, as in
    // Edit1_Text. A changed name here must be changed in the tables below too.
    Form()
    {
        w.setObjectName("Form1");
        edit->setObjectName("Edit1");
        file->setObjectName("FileEdit");
        dir->setObjectName("DirEdit");
        choice->setObjectName("Choice");
        choice->addItems({"9600", "19200", "57600"});
        typed->setObjectName("Typed");
        typed->setEditable(true);
        radio->setObjectName("Radio");
        check->setObjectName("Check");
        real->setObjectName("Real");
        real->setDecimals(3);
        // A QDoubleSpinBox starts with the range 0 to 99.99, which would clamp the -2.5 of the
        // table to 0.
        real->setRange(-100, 100);
        number->setObjectName("Number");
        // The default range of 0 to 99 would likewise turn -77 into 0.
        number->setRange(-1000, 1000);
        label->setObjectName("Label1");
        group->setObjectName("Group1");
        tabs->setObjectName("Tabs");
        for (const char* name : {"Page0", "Page1", "Page2"}) {
            // Created without a parent because addTab takes ownership. The pages need object
            // names, since the active page is stored by name and not by number.
            auto* page = new QWidget;
            page->setObjectName(name);
            tabs->addTab(page, name);
        }
        memo->setObjectName("Memo");
        list->setObjectName("List");
        timer->setObjectName("Timer1");
    }
};

// One row of the round trip: how to change a control, where and how the value is stored, and how
// to read it back. Values of every kind are read as text, so one loop can compare them.
struct Case {
    const char* component;
    const char* property;
    std::function<void(Form&)> change; // sets the value that is saved
    const char* key;                   // the ini entry it is saved as ("section|key")
    const char* stored;                // ... and its text
    std::function<QString(Form&)> read;
    // It goes with sender: both are set, or both are null where no signal is checked.
    const char* signal; // the change signal a restore runs, or nullptr
    std::function<QObject*(Form&)> sender;
};

QString number(int n)
{
    return QString::number(n);
}

// A single value lies in section S under Component_Property. A list gets a section of its own,
// S.Component_Property, with Count and entries numbered from Item0. A text that already looks like
// the encoded form is encoded once more, so that a restore gives it back literally and does not
// decode it.
const std::vector<Case>& cases()
{
    static const std::vector<Case> all = {
        {"Edit1", "Text", [](Form& f) { f.edit->setText("abc def"); }, "S|Edit1_Text", "abc def",
         [](Form& f) { return f.edit->text(); }, SIGNAL(textChanged(QString)),
         [](Form& f) { return f.edit; }},
        {"FileEdit", "FileName", [](Form& f) { f.file->setFileName("/tmp/a b.hex"); }, "S|FileEdit_FileName",
         "/tmp/a b.hex", [](Form& f) { return f.file->text(); }, SIGNAL(textChanged(QString)),
         [](Form& f) { return f.file; }},
        {"FileEdit", "InitialDir", [](Form& f) { f.file->setInitialDir("/opt/fw"); }, "S|FileEdit_InitialDir",
         "/opt/fw", [](Form& f) { return f.file->initialDir(); }, nullptr, nullptr},
        {"DirEdit", "Text", [](Form& f) { f.dir->setText("/var/dump"); }, "S|DirEdit_Text", "/var/dump",
         [](Form& f) { return f.dir->text(); }, SIGNAL(textChanged(QString)), [](Form& f) { return f.dir; }},
        {"DirEdit", "InitialDir", [](Form& f) { f.dir->setInitialDir("/home"); }, "S|DirEdit_InitialDir",
         "/home", [](Form& f) { return f.dir->initialDir(); }, nullptr, nullptr},
        {"Choice", "ItemIndex", [](Form& f) { f.choice->setCurrentIndex(2); }, "S|Choice_ItemIndex", "2",
         [](Form& f) { return number(f.choice->currentIndex()); }, SIGNAL(currentIndexChanged(int)),
         [](Form& f) { return f.choice; }},
        {"Typed", "Text", [](Form& f) { f.typed->setEditText("COM7"); }, "S|Typed_Text", "COM7",
         [](Form& f) { return f.typed->currentText(); }, SIGNAL(editTextChanged(QString)),
         [](Form& f) { return f.typed; }},
        {"Typed", "Items",
         [](Form& f) {
             // Two items are enough to show the numbering: "y" is the second and is stored as
             // Item1.
             f.typed->addItems({"x", "y"});
         },
         "S.Typed_Items|Item1", "y", [](Form& f) { return f.typed->itemText(0) + f.typed->itemText(1); },
         nullptr, nullptr},
        {"Radio", "ItemIndex", [](Form& f) { f.radio->setItemIndex(1); }, "S|Radio_ItemIndex", "1",
         [](Form& f) { return number(f.radio->itemIndex()); }, SIGNAL(itemIndexChanged(int)),
         [](Form& f) { return f.radio; }},
        {"Radio", "Caption", [](Form& f) { f.radio->setTitle("Скорость"); }, "S|Radio_Caption", "Скорость",
         [](Form& f) { return f.radio->title(); }, nullptr, nullptr},
        {"Check", "Checked", [](Form& f) { f.check->setChecked(true); }, "S|Check_Checked", "True",
         [](Form& f) { return QString(f.check->isChecked() ? "yes" : "no"); }, SIGNAL(toggled(bool)),
         [](Form& f) { return f.check; }},
        {"Check", "Caption", [](Form& f) { f.check->setText("Off"); }, "S|Check_Caption", "Off",
         [](Form& f) { return f.check->text(); }, nullptr, nullptr},
        {"Real", "Value", [](Form& f) { f.real->setValue(-2.5); }, "S|Real_Value", "-2.5",
         [](Form& f) { return QString::number(f.real->value()); }, SIGNAL(valueChanged(double)),
         [](Form& f) { return f.real; }},
        {"Number", "Value", [](Form& f) { f.number->setValue(-77); }, "S|Number_Value", "-77",
         [](Form& f) { return number(f.number->value()); }, SIGNAL(valueChanged(int)),
         [](Form& f) { return f.number; }},
        {"Label1", "Caption", [](Form& f) { f.label->setText("12 V"); }, "S|Label1_Caption", "12 V",
         [](Form& f) { return f.label->text(); }, nullptr, nullptr},
        // Texts Windows-1251 cannot hold are kept as UTF-8, so they come back whole.
        {"Label1", "Caption", [](Form& f) { f.label->setText("/opt/Настройка ñ.csv"); }, "S|Label1_Caption",
         "=?utf-8?b?L29wdC/QndCw0YHRgtGA0L7QudC60LAgw7EuY3N2?=", [](Form& f) { return f.label->text(); },
         nullptr, nullptr},
        {"FileEdit", "InitialDir", [](Form& f) { f.file->setInitialDir("=?utf-8?b?AA==?="); },
         "S|FileEdit_InitialDir", "=?utf-8?b?PT91dGYtOD9iP0FBPT0/PQ==?=",
         [](Form& f) { return f.file->initialDir(); }, nullptr, nullptr},
        {"List", "Items",
         [](Form& f) {
             // Here the second item needs the encoded form while the first is plain, so the choice
             // is made for each entry and not for the whole list.
             f.list->addItems({"a", "名前"});
         },
         "S.List_Items|Item1", "=?utf-8?b?5ZCN5YmN?=",
         [](Form& f) { return f.list->count() == 2 ? f.list->item(1)->text() : QString(); }, nullptr,
         nullptr},
        {"Group1", "Caption", [](Form& f) { f.group->setTitle("Inputs"); }, "S|Group1_Caption", "Inputs",
         [](Form& f) { return f.group->title(); }, nullptr, nullptr},
        {"Tabs", "ActivePage", [](Form& f) { f.tabs->setCurrentIndex(2); }, "S|Tabs_ActivePage", "Page2",
         [](Form& f) { return number(f.tabs->currentIndex()); }, SIGNAL(currentChanged(int)),
         [](Form& f) { return f.tabs; }},
        {"Memo", "Lines", [](Form& f) { f.memo->setPlainText("one\ntwo"); }, "S.Memo_Lines|Count", "2",
         [](Form& f) { return f.memo->toPlainText(); }, nullptr, nullptr},
        {"List", "Items",
         [](Form& f) {
             f.list->addItems({"p", "q", "r"});
         },
         "S.List_Items|Item2", "r",
         [](Form& f) {
             QStringList items;
             // The items are joined in order, so a lost, doubled or swapped entry changes the text
             // that is compared.
             for (int i = 0; i < f.list->count(); ++i)
                 items << f.list->item(i)->text();
             return items.join(',');
         },
         nullptr, nullptr},
        {"Timer1", "Interval", [](Form& f) { f.timer->setInterval(250); }, "S|Timer1_Interval", "250",
         [](Form& f) { return number(f.timer->interval()); }, nullptr, nullptr},
        {"Timer1", "Enabled", [](Form& f) { f.timer->start(); }, "S|Timer1_Enabled", "True",
         [](Form& f) { return QString(f.timer->isActive() ? "yes" : "no"); }, nullptr, nullptr},
    };
    return all;
}

// Each test has its own temporary directory and so its own ini file.
class FormStorageTest : public ::testing::Test
{
  protected:
    QTemporaryDir dir;
    QString ini() const { return dir.filePath("form.ini"); }
    // Splits the key of the table into section and entry. The fallback text differs from every
    // stored value, so an absent entry cannot pass for a right one.
    static QString entry(const TIniFile& file, const char* key)
    {
        const QStringList parts = QString::fromUtf8(key).split('|');
        return file.readString(parts[0], parts[1], "<missing>");
    }
};

} // namespace

TEST_F(FormStorageTest, EveryKindOfControlIsSavedAndRestoredAsAUserWouldSetIt)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(std::string(c.component) + "_" + c.property);
        // The file is shared by all rows of the loop. An entry left from an earlier row, such as
        // another Label1_Caption, could hide a save that wrote nothing.
        QFile::remove(ini());
        QString saved;
        {
            Form f;
            TFormStorage s(&f.w, ini(), "S");
            // Only properties registered like this are saved or restored, which is why both
            // storages add the same one.
            s.addProperty(c.component, c.property);
            c.change(f);
            saved = c.read(f);
            s.save();
        }
        EXPECT_EQ(entry(TIniFile(ini()), c.key), QString::fromUtf8(c.stored));

        // A second window with its controls at their defaults; the restore has to bring the value
        // back.
        Form f;
        TFormStorage s(&f.w, ini(), "S");
        s.addProperty(c.component, c.property);
        const QString before = c.read(f);
        std::unique_ptr<QSignalSpy> spy;
        // The spy must exist before the restore, or the signal it is to count would already be
        // over.
        if (c.signal)
            spy = std::make_unique<QSignalSpy>(c.sender(f), c.signal);
        s.restore();
        // Guards the next check: if the new window already held the saved value, equality would
        // prove nothing about the restore.
        EXPECT_NE(before, saved);
        EXPECT_EQ(c.read(f), saved);
        if (spy) {
            // At least one, not exactly one, since setting a value may pass through more than one
            // change.
            EXPECT_GE(spy->count(), 1);
        }
    }
}

// A key that is missing, or holds no value of the control's kind, leaves the
// control as it is; a choice that is not there chooses nothing.
TEST_F(FormStorageTest, StoredValuesThatDoNotFitLeaveOrClearTheControl)
{
    // The key has no section here because all rows lie in S. The expected text is what the control
    // holds after the restore.
    struct Bad {
        const char* component;
        const char* property;
        const char* key;
        const char* text;
        std::function<QString(Form&)> read;
        const char* expected;
    };
    // "12x" is no number and leaves the 5, while "$10" is read as hex 16 and "1,25" with a decimal
    // comma as 1.25. An index past the end clears a combo box or radio group to -1 but leaves the
    // tabs where they were. Page names match without regard to case, and a property that the
    // control does not have is ignored.
    const std::vector<Bad> bad = {
        {"Check", "Checked", "Check_Checked", "maybe",
         [](Form& f) { return QString::number(f.check->isChecked()); }, "1"},
        {"Check", "Checked", "Check_Checked", "0",
         [](Form& f) { return QString::number(f.check->isChecked()); }, "0"},
        {"Number", "Value", "Number_Value", "12x", [](Form& f) { return QString::number(f.number->value()); },
         "5"},
        {"Number", "Value", "Number_Value", "$10", [](Form& f) { return QString::number(f.number->value()); },
         "16"},
        {"Real", "Value", "Real_Value", "1,25", [](Form& f) { return QString::number(f.real->value()); },
         "1.25"},
        {"Choice", "ItemIndex", "Choice_ItemIndex", "7",
         [](Form& f) { return QString::number(f.choice->currentIndex()); }, "-1"},
        {"Choice", "Text", "Choice_Text", "19200",
         [](Form& f) { return QString::number(f.choice->currentIndex()); }, "1"},
        {"Choice", "Text", "Choice_Text", "4800",
         [](Form& f) { return QString::number(f.choice->currentIndex()); }, "-1"},
        {"Radio", "ItemIndex", "Radio_ItemIndex", "3",
         [](Form& f) { return QString::number(f.radio->itemIndex()); }, "-1"},
        {"Tabs", "TabIndex", "Tabs_TabIndex", "9",
         [](Form& f) { return QString::number(f.tabs->currentIndex()); }, "1"},
        {"Tabs", "ActivePage", "Tabs_ActivePage", "page0",
         [](Form& f) { return QString::number(f.tabs->currentIndex()); }, "0"},
        {"Edit1", "Checked", "Edit1_Checked", "True", [](Form& f) { return f.edit->text(); }, "kept"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::string(b.key) + "=" + b.text);
        QFile::remove(ini());
        // Written directly to the file, because a storage would save only values that a control
        // can hold.
        TIniFile(ini()).writeString("S", b.key, QString::fromUtf8(b.text));
        Form f;
        // The starting values are not the defaults, so a control that was left alone can be told
        // from one that was reset. Each also differs from the result wherever the row expects a
        // change.
        f.check->setChecked(true);
        f.number->setValue(5);
        f.choice->setCurrentIndex(0);
        f.radio->setItemIndex(2);
        f.tabs->setCurrentIndex(1);
        f.edit->setText("kept");
        TFormStorage s(&f.w, ini(), "S");
        s.addProperty(b.component, b.property);
        s.restore();
        EXPECT_EQ(b.read(f), QString::fromUtf8(b.expected));
    }
}

// A spin edit's decimals are only what it shows: a stored real keeps its
// fraction through a restore, a look at the field and a save, and goes out
// rounded halves to even; only a value the user enters replaces it.
TEST_F(FormStorageTest, ASpinEditKeepsTheRealItWasGivenAndShowsItRoundedHalvesToEven)
{
    // The same stored real is seen in two ways: as the text in the field, rounded to its decimals,
    // and as a whole number. 0.125 with two decimals shows 0.12 but gives the integer 0.
    struct Case {
        int decimals;
        const char* stored;
        const char* shown;
        int asInteger;
    };
    // The fractions are sums of powers of two, so a double holds them exactly and the ties are
    // real ones. 2.5 goes to 2 and 3.5 to 4; rounding halves upward would give 3 for the first.
    const Case cases[] = {
        {0, "2.5", "2", 2},          {0, "3.5", "4", 4},      {0, "1000.5", "1000", 1000},
        {0, "1001.5", "1002", 1002}, {0, "-2.5", "-2", -2},   {0, "-3.5", "-4", -4},
        {2, "0.125", "0.12", 0},     {2, "1.375", "1.38", 1}, {0, "7", "7", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " with " + std::to_string(c.decimals) + " decimals");
        QFile::remove(ini());
        TIniFile(ini()).writeString("S", "Spin_Value", c.stored);
        QWidget w;
        w.setObjectName("Form1");
        auto* spin = new TRxSpinEdit(-32768, 32767, 0, c.decimals, &w);
        spin->setObjectName("Spin");
        // Fixes the point as decimal sign, so the shown texts do not depend on the settings of the
        // machine.
        spin->setLocale(QLocale::c());
        // A second field to move the focus to, so that the spin edit really loses it.
        auto* other = new QLineEdit(&w);
        TFormStorage s(&w, ini(), "S");
        s.addProperty("Spin", "Value");
        s.restore();
        w.show();
        EXPECT_EQ(spin->text(), QString::fromUtf8(c.shown));
        EXPECT_EQ(spin->asInteger(), c.asInteger);

        // Confirming or leaving the field unchanged is no change.
        spin->setFocus();
        // Return and the loss of focus are the two moments at which a spin box takes over its
        // text. Taking the shown "2" here would turn the stored 2.5 into 2.
        QTest::keyClick(spin, Qt::Key_Return);
        other->setFocus();
        s.save();
        EXPECT_EQ(TIniFile(ini()).readString("S", "Spin_Value", ""), QString::fromUtf8(c.stored));

        // A step keeps the fraction, as the field always added its increment.
        spin->stepBy(1);
        // The step starts from the kept value: 2.5 becomes 3.5, where a step from the shown 2
        // would give 3.
        EXPECT_DOUBLE_EQ(spin->value(), QString::fromUtf8(c.stored).toDouble() + 1);

        // What the user types replaces it.
        spin->setFocus();
        // Without the selection the digits would be added to the text already there.
        spin->selectAll();
        QTest::keyClicks(spin, "12");
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_DOUBLE_EQ(spin->value(), 12);
        s.save();
        // The value goes out as "12" for each number of decimals, so the stored text does not take
        // over the format of the field.
        EXPECT_EQ(TIniFile(ini()).readString("S", "Spin_Value", ""), "12");
    }
}

// A stored placement keeps the window within the screen's available area:
// a size larger than the screen is reduced to it, and a window partly off
// the screen is moved back onto it; what is saved is what was shown.
TEST_F(FormStorageTest, AStoredPlacementKeepsTheWindowOnTheScreen)
{
    // Screen sizes differ between machines, so each case is laid out relative to this area instead
    // of in fixed coordinates.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* name;
        QRect stored;
        QRect shown;
    };
    // QRect's right() is left + width - 1, so right() + 1 - 300 puts a window 300 wide exactly
    // against the edge. A size below 100 is raised to 100, even a height of 0. A window as wide as
    // the area has one possible place, so its left moves from 40 to 0 within the area.
    const Case cases[] = {
        {"fits", QRect(area.left() + 20, area.top() + 30, 300, 200),
         QRect(area.left() + 20, area.top() + 30, 300, 200)},
        {"larger than the screen", QRect(area.left(), area.top(), 100000, 100000), area},
        {"wider than the screen", QRect(area.left() + 40, area.top() + 10, 100000, 150),
         QRect(area.left(), area.top() + 10, area.width(), 150)},
        {"past the right and bottom edges", QRect(area.right() - 50, area.bottom() - 20, 300, 200),
         QRect(area.right() + 1 - 300, area.bottom() + 1 - 200, 300, 200)},
        {"above and left of the screen", QRect(area.left() - 20, area.top() - 10, 300, 200),
         QRect(area.left(), area.top(), 300, 200)},
        {"too small", QRect(area.left() + 5, area.top() + 5, 10, 0),
         QRect(area.left() + 5, area.top() + 5, 100, 100)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(ini());
        {
            TIniFile file(ini());
            file.writeInteger("S", "Left", c.stored.x());
            file.writeInteger("S", "Top", c.stored.y());
            file.writeInteger("S", "Width", c.stored.width());
            file.writeInteger("S", "Height", c.stored.height());
        }
        QWidget w;
        w.setObjectName("Form1");
        TFormStorage s(&w, ini(), "S");
        // Placement is not among the named properties; it has to be switched on, and before the
        // restore.
        s.setStorePlacement(true);
        s.restore();
        EXPECT_EQ(QRect(w.pos(), w.size()), c.shown);
        // The corrected rectangle now replaces the stored one, so the next start no longer meets
        // the bad values.
        s.save();
        TIniFile file(ini());
        // A missing width or height would read as -1, which no expected rectangle has.
        EXPECT_EQ(QRect(file.readInteger("S", "Left", -1), file.readInteger("S", "Top", -1),
                        file.readInteger("S", "Width", -1), file.readInteger("S", "Height", -1)),
                  c.shown);
    }
}
