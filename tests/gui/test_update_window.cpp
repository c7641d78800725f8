// The self-update window offscreen: where it opens, the times of its progress
// window, and the question that no stray Enter answers with Yes.
#include "mainwindow/update47.h"
#include "mainwindow/web_copy.h"
#include "platform/widgets/qt_dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

static void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace
{

TEST(UpdateWindow, OpensCentredOverTheMainWindow)
{
    QTemporaryDir dir;
    QWidget main;
    main.setGeometry(120, 80, 900, 640);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main, 10000));
    TFormUpdate47 form(dir.path() + '/', &main);
    form.resize(300, 140);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form, 10000));
    const QRect g = main.frameGeometry();
    EXPECT_EQ(form.pos(), QPoint(g.left() + g.width() / 2 - form.width() / 2,
                                 g.top() + g.height() / 2 - form.height() / 2));
    // Again from wherever it was moved, each time it is shown.
    form.hide();
    form.move(0, 0);
    main.move(200, 150);
    form.show();
    const QRect h = main.frameGeometry();
    EXPECT_EQ(form.pos(), QPoint(h.left() + h.width() / 2 - form.width() / 2,
                                 h.top() + h.height() / 2 - form.height() / 2));
    form.close();
}

TEST(UpdateWindow, TimesTurnToMinutesFromTheSixtiethSecond)
{
    const std::vector<std::pair<qint64, QString>> cases = {
        {0, "0 сек."},
        {59999, "59 сек."},
        {60000, "1 мин. 0 сек."},
        {125400, "2 мин. 5 сек."},
        {3600000, "60 мин. 0 сек."},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(WebCopy::TimeText(ms), text) << ms;
}

// The real message box: which button Enter and Esc press.
TEST(QtQuestions, EnterAndEscOnTheDefaultNoQuestionBothAnswerNo)
{
    QtDialogs real;
    struct Case {
        const char* name;
        bool defaultNo;
        Qt::Key key;
        Dialogs::Answer expected;
    };
    const std::vector<Case> cases = {
        {"default No, Enter", true, Qt::Key_Return, Dialogs::Answer::No},
        {"default No, Esc", true, Qt::Key_Escape, Dialogs::Answer::No},
        {"plain question, Enter", false, Qt::Key_Return, Dialogs::Answer::Yes},
        {"plain question, Esc", false, Qt::Key_Escape, Dialogs::Answer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool defaultIsNo = false;
        bool pressed = false;
        // Answers the box once it is up; gives up (leaving the box to the
        // fallback below) rather than waiting for ever.
        std::function<void(int)> press = [&](int tries) {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                if (tries > 0)
                    QTimer::singleShot(20, [&press, tries] { press(tries - 1); });
                return;
            }
            defaultIsNo = box->defaultButton() == box->button(QMessageBox::No);
            QTest::keyClick(box, c.key);
            pressed = true;
        };
        QTimer::singleShot(0, [&press] { press(250); });
        const Dialogs::Answer a =
            c.defaultNo ? real.yesNoDefaultNo("Установить?") : real.yesNo("Установить?");
        ASSERT_TRUE(pressed);
        EXPECT_EQ(a, c.expected);
        EXPECT_EQ(defaultIsNo, c.defaultNo);
    }
}

} // namespace
